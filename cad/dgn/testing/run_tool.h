#pragma once
// A program run as a test's outside oracle (xmllint, python3): what it printed on standard output,
// then "rc=" and its exit status.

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

}  // namespace dgn::testing
