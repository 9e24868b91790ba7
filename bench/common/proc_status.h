// A process's memory figures as Linux reports them in /proc/<pid>/status, and the reset of its
// resident high-water mark, for benchmarks that show how much memory a run took.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench_picture {

// The value in KiB of a line of /proc/<process>/status ("VmHWM:", "VmRSS:"); `process` is a pid or
// "self". -1 when the line is not there.
inline long status_kib(const std::string& process, const char* key) {
    std::ifstream in("/proc/" + process + "/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

// Resets the process's resident high-water mark (VmHWM) to its present resident size.
inline void peak_reset(const std::string& process) { std::ofstream("/proc/" + process + "/clear_refs") << "5"; }

}  // namespace bench_picture
