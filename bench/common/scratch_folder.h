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

private:
    std::string path_;
};

}  // namespace bench_picture
