// A private folder under /tmp for a benchmark's peer files, removed with everything in it when the
// program ends (the pictures run to a few hundred megabytes).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench_picture {

class scratch_folder {
public:
    // `name` is the folder name's start; an empty path() means the folder could not be made.
    explicit scratch_folder(const std::string& name) {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~scratch_folder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }

    // Writes `bytes` to the file `name` in the folder (left short or missing if that fails: the
    // peer reading it then fails and its benchmark is skipped); the file's path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = path_ + "/" + name;
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }

    // Writes an 8-bit RGB picture as the binary PPM `name`, row y taken from row(y) (3 x width
    // bytes); the file's path.
    template <class Row>
    std::string write_ppm(const std::string& name, int64_t width, int64_t height, Row&& row) const {
        const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        std::vector<uint8_t> bytes(head.begin(), head.end());
        bytes.reserve(bytes.size() + static_cast<size_t>(width * height * 3));
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* r = row(y);
            bytes.insert(bytes.end(), r, r + width * 3);
        }
        return write(name, bytes);
    }

private:
    std::string path_;
};

}  // namespace bench_picture
