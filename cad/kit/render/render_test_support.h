#pragma once
// Running cadkit-render and the peer tools as programs, for the renderer tests (their folders come
// from cadkit::testing::TestHost).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cadkit::render::testing {

struct ProgramRun {
    int exit = -1;  // -1: did not finish within its deadline
    std::string out, err;
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user and system time of the program
};

// Runs an absolute program path with the arguments (never a shell), ending it after `deadline`.
// `addressSpace` bytes limits its memory (0: unchanged).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::seconds deadline = std::chrono::seconds(60), std::uint64_t addressSpace = 0);

std::string readFile(const std::string& path);
// Whether an absolute program path exists (peer tools are skipped when missing).
bool have(const char* program);
// Pixels that differ by more than 10 % between two images of the same size (ImageMagick's
// compare); -1 when compare fails.
long differingPixels(const std::string& a, const std::string& b);
void write(const std::string& path, const std::string& bytes);

// Names in a folder (a test host's root).
struct Folder {
    std::string root;
    std::string file(const std::string& name) const { return root + "/" + name; }
    const std::string& path() const { return root; }
};

}  // namespace cadkit::render::testing
