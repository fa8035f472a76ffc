#include "assets/assets.h"

namespace assets {

const char StartupLine[STARTUP_LINE_SIZE] = "\r\nINITIALIZING GUS SOUND SYSTEM.....$";

// Each credit line is 27 characters: the role, a dot leader, the handle flush at column 27.
const char CreditsText[CREDITS_TEXT_SIZE] =
    "\r\n"
    "Credits:\r\n"
    "\r\n"
    "Code:...............Szikrax\r\n"
    "Font:...............Betuvet\r\n"
    "Gfx:.............Pixelmaszk\r\n"
    "Ray-Trace:..........Fenysug\r\n"
    "Zax:................Dobvers\r\n"
    "$";

const char InfoFileName[INFO_FILE_NAME_SIZE] = "mrvel1_1.nfo";

}  // namespace assets
