#include "request_paths.h"

#include <filesystem>
#include <system_error>

namespace pixelpress {

namespace fs = std::filesystem;

namespace {

bool status_of(const std::string& path, fs::file_status& status) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code ec;
    status = fs::status(fs::path(path), ec);
    return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

}  // namespace

bool source_exists(const std::string& path) {
    fs::file_status status;
    return status_of(path, status);
}

bool source_is_readable_kind(const std::string& path) {
    fs::file_status status;
    if (!status_of(path, status)) return false;
    return status.type() == fs::file_type::regular || status.type() == fs::file_type::directory;
}

bool prepare_destination_folder(const std::string& path) {
    std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) separator = path.rfind('\\');
    if (separator == std::string::npos || separator == 0) return true;
    const std::string folder = path.substr(0, separator);
    if (folder.find('\0') != std::string::npos) return false;
    std::error_code ec;
    fs::create_directories(fs::path(folder), ec);
    return !ec;
}

}  // namespace pixelpress
