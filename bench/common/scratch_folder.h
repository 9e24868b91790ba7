// A private folder under /tmp for a benchmark's peer files, removed with everything in it when the
// program ends (the pictures run to a few hundred megabytes).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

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

private:
    std::string path_;
};

}  // namespace bench_picture
