#include "child_tools.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "framework/process_provider.h"

namespace pagepress {

std::string tool_path(std::string_view relative) {
    return qvx_service::process_provider::get_module_directory() + std::string(relative);
}

bool source_is_regular_file(const std::string& path) {
    struct stat st {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string path_for_child(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    // Without a current folder the path cannot be resolved at all; "./" still keeps it from
    // reading as an option.
    if (ec) return "./" + path;
    return (current / path).string();
}

request_folder::request_folder(const std::string& temp_folder) {
    std::string pattern = temp_folder;
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/request-XXXXXX";
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
    else
        failure_ = "Can't create a request folder in " + temp_folder + ": " + std::strerror(errno);
}

request_folder::~request_folder() {
    // Every child of the request has ended with all it started (the launcher sees to it), so
    // nothing writes here any more.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace pagepress
