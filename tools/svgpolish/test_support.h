#pragma once
// Helpers shared by the Svgpolish tests: private temporary folders, files, and running programs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace svgpolish::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void writeText(const std::string& path, const std::string& text);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string readText(const std::string& path);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The program's peak resident memory. A child starts as a copy of this process, so this is at
    // least the caller's own peak: keep the caller small where it matters.
    long peakMemoryKiB = 0;
    double seconds = 0;  // wall-clock time until it ended
};

// Runs a program (absolute path) with arguments in cwd (empty: the current folder), capturing its
// two output streams; a program still running after timeoutSeconds is killed.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& cwd = {}, int timeoutSeconds = 120);

// The absolute path of a tool on PATH, or empty.
std::string findTool(const std::string& name);

}  // namespace svgpolish::testing
