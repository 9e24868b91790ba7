// What the tests of the finished library ask the peer tools: a command's output, a number it
// prints, ImageMagick's comparison of two files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace peer_testing {

// Standard output and error of a shell command.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The number a command prints ("inf" as 1e9); a test failure when it prints none.
inline double number_of(const std::string& command) {
    const std::string text = output_of(command);
    if (text.rfind("inf", 0) == 0) return 1e9;
    try {
        return std::stod(text);
    } catch (...) {
        ADD_FAILURE() << command << " said: " << text;
        return -1;
    }
}

// ImageMagick's comparison of two files: differing pixels (AE) or PSNR in dB (1e9 when equal).
inline double metric(const std::string& metric, const std::string& a, const std::string& b) {
    return number_of("compare -metric " + metric + " '" + a + "' '" + b + "' null:");
}

}  // namespace peer_testing
