// Test helpers: a private temporary folder, running the peer tools, reading files and PNM images.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace jpeg_test {

// The lookup runs in the shell that std::system starts, where `command -v` exits with 0 only if it
// finds the name. The name goes in unquoted, so it has to be a plain word.
inline bool tool_present(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline bool tools_present() { return tool_present("cjpeg") && tool_present("djpeg") && tool_present("convert"); }

class temp_dir {
public:
    temp_dir() {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and pattern then
        // holds the name of the folder created. On failure path_ stays empty, which the destructor
        // checks before it removes anything.
        std::string pattern = (std::filesystem::temp_directory_path() / "pxjpeg_XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~temp_dir() {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// True only for exit status 0. Standard output is discarded, so a command has to write its result
// to a file it names itself.
inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct pnm {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint8_t> pixels;
};

// Reads binary grey (P5) and colour (P6) images with one byte a sample. When it returns false,
// fields of out may already have been set.
inline bool read_pnm(const std::string& path, pnm* out) {
    const std::vector<uint8_t> data = read_file(path);
    size_t pos = 0;
    // Skips white space and # comments, then takes the bytes up to the next white space. At the
    // end of the data the token is empty, which atoi turns into 0.
    auto token = [&]() {
        while (pos < data.size() && (std::isspace(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n') ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t += static_cast<char>(data[pos++]);
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    out->channels = magic == "P5" ? 1 : 3;
    out->width = std::atoi(token().c_str());
    out->height = std::atoi(token().c_str());
    out->maxval = std::atoi(token().c_str());
    // Exactly one white space byte separates maxval from the samples. Skipping more would swallow
    // first samples whose values happen to be white space codes, such as 10 or 32.
    ++pos;
    const size_t n = static_cast<size_t>(out->width) * out->height * out->channels;
    // A maxval above 255 means two bytes a sample, which pixels does not hold. Bytes after the
    // last sample are ignored.
    if (out->maxval > 255 || data.size() < pos + n) return false;
    out->pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return true;
}

// Peak signal-to-noise ratio of two 8-bit sample sets in dB (99 when equal, 0 when not comparable).
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
    // The mean squared error is se / size, so this is 10 log10(255² / mean). If every sample is
    // off by one, the mean is 1 and the result about 48.1 dB.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / se);
}

}  // namespace jpeg_test
