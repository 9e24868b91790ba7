#include "child_tools.h"

#include <filesystem>
#include <system_error>

#include "framework/process_provider.h"

namespace pagepress {

std::string tool_path(std::string_view relative) {
    return qvx_service::process_provider::get_module_directory() + std::string(relative);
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

}  // namespace pagepress
