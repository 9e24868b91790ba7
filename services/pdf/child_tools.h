#pragma once
// Where the service finds the outside tools it runs, and how paths reach their command lines.

#include <string>
#include <string_view>

namespace pagepress {

// Beside the service, relative to the folder of its program (the install tree's layout).
inline constexpr std::string_view renderer_tool = "../modules/poppler/pdftocairo";
inline constexpr std::string_view info_tool = "../modules/poppler/pdfinfo";
inline constexpr std::string_view post_processor_tool = "../modules/Svgpolish";

// The tool's path under the service's folder; raises qvx_service::process_provider::exception when
// that folder cannot be determined.
std::string tool_path(std::string_view relative);

// A path as it is put on a child's command line: relative paths (and so every path beginning with
// '-') are made absolute against the current folder, so that no path is ever read as an option
// and the child sees the same file the service checked. "" stays "".
std::string path_for_child(const std::string& path);

}  // namespace pagepress
