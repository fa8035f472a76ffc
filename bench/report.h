// What every benchmark prints: wall time, machine time, their ratio, and peak memory.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace bench {

inline double peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

class Stopwatch {
public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

inline void report(const char* name, double machine_seconds, double wall_seconds) {
    std::printf("%-28s machine %8.2f s  wall %7.3f s  real-time factor %8.1f  peak memory %7.1f MiB\n", name,
                machine_seconds, wall_seconds, wall_seconds > 0 ? machine_seconds / wall_seconds : 0.0,
                peak_memory_mib());
}

}  // namespace bench
