// classic-tables: prints classic_tables.inc, the conversion's finetune and volume tables computed
// from the player's own pitch and volume tables (scripts/classic-tables.sh writes the file).
#include <cstdio>

#include "hosts/classic_module/calibration.h"

int main() {
    std::fputs(classic_module::tables_source(classic_module::compute_tables()).c_str(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}
