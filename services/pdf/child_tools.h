#pragma once
// Where the service finds the outside tools it runs, how paths reach their command lines, and the
// folder each request's children work in.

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

// True when the path leads (through links) to a regular file. A FIFO would hold the children's
// reads until a writer came, a device would be read without end, and a folder is no document:
// none of them is a source.
bool source_is_regular_file(const std::string& path);

// The request's own folder under the temporary folder (mode 0700, a fresh name): the children's
// intermediate files, capture files and watermark options live there, and it goes with all it
// holds when the request ends, so that nothing but "dest" is ever made beside "dest" and no
// request's files mix with another's.
class request_folder {
public:
    // Not made (made() false, failure() saying why) when the folder cannot be created.
    explicit request_folder(const std::string& temp_folder);
    ~request_folder();
    request_folder(const request_folder&) = delete;
    request_folder& operator=(const request_folder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const char* name) const { return path_ + "/" + name; }
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    std::string failure_;
};

}  // namespace pagepress
