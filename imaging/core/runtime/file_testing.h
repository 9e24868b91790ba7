#pragma once
// File helpers of the library's and the codecs' tests: a private temporary folder that goes away
// with the test, whole-file reads and writes, and whether a peer tool is on this machine.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pxcore_testing {

class temp_dir {
public:
    explicit temp_dir(const std::string& prefix = "pxtest") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, bytes.data(), bytes.size());
}

inline bool tool_available(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// What a command prints on standard output (its errors dropped); empty when it cannot start.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Runs a command quietly; whether it succeeded.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A path as one shell word: in single quotes, each single quote inside closed, escaped and reopened.
inline std::string shell_quote(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// ImageMagick's count of pixels of two images ("file" or "file[page]") that differ by more than
// fuzz_percent; -1 when it cannot compare them (a file unreadable, the sizes not the same).
inline long differing_pixels(const std::string& a, const std::string& b, double fuzz_percent = 0) {
    // compare prints the count on its standard error.
    const std::string out = output_of("{ /usr/bin/compare -metric AE -fuzz " + std::to_string(fuzz_percent) + "% " +
                                      shell_quote(a) + " " + shell_quote(b) + " null: 2>&1; }");
    char* end = nullptr;
    const double n = std::strtod(out.c_str(), &end);
    return end == out.c_str() ? -1 : static_cast<long>(n);
}

// The number of pages (directories) tiffinfo lists in a TIFF file; 0 when it reads none.
inline int tiff_pages(const std::string& path) {
    const std::string out = output_of("/usr/bin/tiffinfo " + shell_quote(path));
    int n = 0;
    for (size_t at = out.find("TIFF Directory at offset"); at != std::string::npos;
         at = out.find("TIFF Directory at offset", at + 1))
        ++n;
    return n;
}

}  // namespace pxcore_testing
