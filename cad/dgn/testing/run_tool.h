#pragma once
// Programs run as a test's outside oracles (xmllint, python3, ogrinfo): what they printed on
// standard output, with or without "rc=" and the exit status after it.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace dgn::testing {

inline std::string runTool(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    return out + "rc=" + std::to_string(WEXITSTATUS(pclose(p)));
}

// What a program printed on standard output; empty when it could not be started.
inline std::string runOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

}  // namespace dgn::testing
