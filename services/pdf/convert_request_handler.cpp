#include "convert_request_handler.h"

#include <fcntl.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "child_tools.h"
#include "framework/path_checks.h"
#include "framework/process_provider.h"
#include "pdf_errors.h"
#include "platform/common/unique_fd.h"
#include "platform/fs/staged_file.h"
#include "platform/process/process.h"

namespace pagepress {
namespace {

using qvx_service::process_argument;
using qvx_service::process_provider;
using qvx_service::process_result;
using qvx_service::request_handler_result;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The compact JSON writer with numbers that are not integers written as "%g" does (six significant
// digits), independent of the locale.
class watermark_writer : public rapidjson::Writer<rapidjson::StringBuffer> {
public:
    using Writer::Writer;
    bool Double(double d) {
        std::array<char, 64> text{};
        const auto r = std::to_chars(text.data(), text.data() + text.size(), d, std::chars_format::general, 6);
        return RawValue(text.data(), static_cast<std::size_t>(r.ptr - text.data()), rapidjson::kNumberType);
    }
};

// Decides what one child's run means; the renderer also looks for a refused password.
request_handler_result judge(const process_result& run, bool check_password, int elapsed, int& budget_ms) {
    if (run.state() == process_result::killed) return child_process_timeout_error();
    if (run.state() != process_result::ended) return child_process_start_error();
    if (check_password && run.stderr_text().find("Incorrect password") != std::string::npos) {
        return qvx_service::invalid_credentials_error();
    }
    if (run.exit_code() != 0) return image_processing_error();
    budget_ms -= elapsed;
    return {};
}

// The renderer can end with 0 after its drawing surface could not be allocated (under the memory
// cap, a huge page): it then writes an empty image and says so on its error output.
bool ran_out_of_memory(const process_result& run) {
    return run.state() == process_result::ended && run.stderr_text().find("out of memory") != std::string::npos;
}

// Copies `from` to a new temporary file beside `to` and renames it onto `to` (a link named `to` is
// replaced, never followed); the temporary file is gone again on every failure.
bool copy_onto(const std::string& from, const std::string& to, std::string& failure) {
    platform::unique_fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in.valid()) {
        failure = std::strerror(errno);
        return false;
    }
    auto staged = platform::fs::staged_file::create(to, {.tag = "pagepress"});
    if (!staged) {
        failure = std::strerror(staged.err().code);
        return false;
    }
    auto done = staged->copy_from(in.get());
    if (done) done = staged->commit();
    if (!done) {
        failure = std::strerror(done.err().code);
        return false;
    }
    return true;
}

// Moves the finished file from the request's folder onto "dest", replacing what was there (a link
// named "dest" is replaced, never followed). Across file systems the file is copied beside "dest"
// first, so that "dest" only ever changes in one step.
bool move_to(const std::string& from, const std::string& to, qvx_service::logger::task_logger& task) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    std::string failure = std::strerror(error);
    if (error == EXDEV && copy_onto(from, to, failure)) return true;
    task.log_message(50, "Can't rename " + from + " to " + to + ": " + failure);
    return false;
}

// Folders made above "dest" for a request; removed again (when still empty) unless the request
// delivers its file.
class created_folders {
public:
    ~created_folders() {
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
    }
    std::vector<std::string>& list() { return folders_; }
    void keep() { folders_.clear(); }

private:
    std::vector<std::string> folders_;
};

// Writes the watermark options to a new file with a random name in the temporary folder. A file
// that cannot be written is still handed to the post-processor, which then reports the failure.
std::string write_watermark_file(const std::string& temp_folder, const std::string& text,
                                 qvx_service::logger::task_logger& task) {
    std::string folder = temp_folder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    const std::string path = folder + platform::process::random_name("") + "_watermarks.json";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) task.log_message(50, "Can't write watermark options file " + path);
    return path;
}

bool is_format(const std::string& format) {
    for (const char* known : {"svg", "svga", "svgb", "png", "jpeg", "tiff"}) {
        if (format == known) return true;
    }
    return false;
}

}  // namespace

std::string make_watermark_options(const rapidjson::Value& watermarks) {
    rapidjson::StringBuffer buffer;
    watermark_writer writer(buffer);
    watermarks.Accept(writer);
    return std::string("{ \"watermarks\": ") + std::string(buffer.GetString(), buffer.GetSize()) + " }";
}

bool create_destination_folders(const std::string& path) { return create_destination_folders(path, nullptr); }

bool create_destination_folders(const std::string& path, std::vector<std::string>* created) {
    auto separator = path.rfind('/');
    if (separator == std::string::npos) separator = path.rfind('\\');
    if (separator == std::string::npos || separator == 0) return true;
    // The missing folders, from the deepest up to the first that exists, made top down.
    std::vector<std::string> missing;
    std::string folder = path.substr(0, separator);
    struct stat st {};
    while (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        missing.push_back(folder);
        const auto up = folder.rfind('/');
        if (up == std::string::npos || up == 0) break;
        folder.resize(up);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0) {
            if (errno == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return false;
        }
        if (created) created->push_back(*it);
    }
    std::error_code ec;
    return std::filesystem::is_directory(path.substr(0, separator), ec);
}

request_handler_result render_pdf_page(const std::string& source, const std::string& output,
                                       const std::string& renderer_format, int size, int page_number,
                                       const std::string& password, qvx_service::logger::task_logger& task,
                                       const std::string& temp_folder, bool use_crop_box, int& budget_ms,
                                       int image_size_limit, const renderer_features& features,
                                       std::uint64_t child_memory_limit) {
    const bool raster = renderer_format != "svg";
    // The page number is zero-based here and one-based for the renderer; widened so that the
    // largest page number still reads as a number.
    const std::string page = std::to_string(static_cast<long long>(page_number) + 1);

    std::vector<process_argument> args = {tool_path(renderer_tool), "-" + renderer_format};
    if (renderer_format == "tiff") {
        args.emplace_back("-tiffcompression");
        args.emplace_back("lzw");
    }
    if (raster) {
        args.emplace_back("-scale-to");
        args.emplace_back(std::to_string(size));
    }
    args.emplace_back("-f");
    args.emplace_back(page);
    if (raster) {
        args.emplace_back("-singlefile");
    } else {
        args.emplace_back("-l");
        args.emplace_back(page);
    }
    if (!password.empty()) {
        args.emplace_back("-upw");
        args.emplace_back(password, true);
    }
    if (use_crop_box && raster) args.emplace_back("-cropbox");
    if (!use_crop_box && !raster) args.emplace_back("-nocrop");
    if (image_size_limit != 0 && features.image_size_limit) {
        args.emplace_back("-svgMaxImageSize");
        args.emplace_back(std::to_string(image_size_limit));
    }
    args.emplace_back(source);
    args.emplace_back(output);

    process_result run;
    int elapsed = 0;
    process_provider(temp_folder, budget_ms, child_memory_limit).run(run, task, args, &elapsed);
    task.parse_process_output(run.stderr_text());
    request_handler_result judged = judge(run, true, elapsed, budget_ms);
    if (judged.status == 200 && ran_out_of_memory(run)) {
        task.log_message(50, "The renderer ran out of memory");
        return image_processing_error();
    }
    return judged;
}

request_handler_result post_process_svg(const std::string& source, const std::string& target,
                                        qvx_service::logger::task_logger& task, const std::string& temp_folder,
                                        const std::string& dest_format, const std::optional<std::string>& watermarks,
                                        int& budget_ms, std::uint64_t child_memory_limit) {
    std::vector<process_argument> args = {tool_path(post_processor_tool), source, target};
    std::string watermark_file;
    if (watermarks) {
        watermark_file = write_watermark_file(temp_folder, *watermarks, task);
        args.emplace_back("-watermark");
        args.emplace_back(watermark_file);
    }
    if (dest_format == "svga") args.emplace_back("-svga");
    if (dest_format == "svgb") args.emplace_back("-svgb");

#if defined(__SANITIZE_ADDRESS__)
    // A post-processor built with AddressSanitizer reserves terabytes of address space for its
    // shadow memory and cannot start under any cap.
    child_memory_limit = 0;
#endif
    process_result run;
    int elapsed = 0;
    process_provider(temp_folder, budget_ms, child_memory_limit).run(run, task, args, &elapsed);
    task.parse_process_output(run.stderr_text());
    if (!watermark_file.empty() && ::unlink(watermark_file.c_str()) != 0 && errno != ENOENT) {
        task.log_message(40, "Can't delete watermark options file " + watermark_file);
    }
    return judge(run, false, elapsed, budget_ms);
}

request_handler_result convert_request_handler(const std::string& body, qvx_service::logger::task_logger& task,
                                               const std::string& temp_folder, bool use_crop_box, int budget_ms,
                                               int image_size_limit, const renderer_features& features,
                                               std::uint64_t child_memory_limit) {
    rapidjson::Document request;
    request.Parse(body.data(), body.size());
    if (request.HasParseError() || !request.IsObject()) return qvx_service::invalid_json_error();
    const auto data_it = request.FindMember("data");
    if (data_it == request.MemberEnd()) return qvx_service::parameter_missing_error("data");
    if (!data_it->value.IsObject()) return qvx_service::parameter_type_error("data");
    const rapidjson::Value& data = data_it->value;

    struct member_rule {
        const char* name;
        bool (*accepts)(const rapidjson::Value&);
    };
    static const member_rule required[] = {
        {"src", [](const rapidjson::Value& v) { return v.IsString(); }},
        {"destFormat", [](const rapidjson::Value& v) { return v.IsString(); }},
        {"dest", [](const rapidjson::Value& v) { return v.IsString(); }},
        {"pageNumber", [](const rapidjson::Value& v) { return v.IsInt(); }},
        {"password", [](const rapidjson::Value& v) { return v.IsNull() || v.IsString(); }},
    };
    for (const auto& rule : required) {
        const auto it = data.FindMember(rule.name);
        if (it == data.MemberEnd()) return qvx_service::parameter_missing_error(rule.name);
        if (!rule.accepts(it->value)) return qvx_service::parameter_type_error(rule.name);
    }

    const auto limit_it = data.FindMember("svgMaxImageSize");
    const bool limit_given = limit_it != data.MemberEnd() && !limit_it->value.IsNull();
    if (limit_given) {
        if (!limit_it->value.IsInt()) return qvx_service::parameter_type_error("svgMaxImageSize");
        if (limit_it->value.GetInt() < 0) return qvx_service::parameter_value_error("svgMaxImageSize");
    }

    const std::string raw_src = data["src"].GetString();
    if (auto error = qvx_service::check_absolute_path(raw_src, "src")) return *error;
    const std::string src = path_for_child(raw_src);
    if (!source_is_regular_file(src)) return qvx_service::source_file_not_found_error();

    const auto size_it = data.FindMember("size");
    if (size_it != data.MemberEnd() && !size_it->value.IsNull() && !size_it->value.IsInt()) {
        return qvx_service::parameter_type_error("size");
    }

    const std::string dest_format = data["destFormat"].GetString();
    if (!is_format(dest_format)) return qvx_service::parameter_value_error("destFormat");

    const int limit = limit_given ? limit_it->value.GetInt() : image_size_limit;
    const int page_number = data["pageNumber"].GetInt();
    const int size = size_it != data.MemberEnd() && size_it->value.IsInt() ? size_it->value.GetInt() : 0;
    const std::string password = data["password"].IsString() ? data["password"].GetString() : "";

    // Negative, or too large for its one-based form to be a page number the renderer can read.
    if (page_number < 0 || page_number > max_page_number) return qvx_service::parameter_value_error("pageNumber");

    // The page only ever replaces a regular file or a link named "dest": a folder, FIFO, socket or
    // device there, a path without a file name and a relative one are refused before any work.
    const std::string raw_dest = data["dest"].GetString();
    if (auto error = qvx_service::check_destination_path(raw_dest)) return *error;
    const std::string dest = path_for_child(raw_dest);
    created_folders made;
    if (!create_destination_folders(dest, &made.list())) return qvx_service::destination_path_error();

    const bool raster = dest_format == "png" || dest_format == "jpeg" || dest_format == "tiff";
    const std::string renderer_format = raster ? dest_format : "svg";

    request_folder work(temp_folder);
    if (!work.made()) {
        task.log_message(50, work.failure());
        return child_process_start_error();
    }
    // The renderer names a raster page itself by adding the format's extension.
    const std::string renderer_output = raster ? work.file("page") : work.file("page.unoptimized");

    try {
        request_handler_result rendered =
            render_pdf_page(src, renderer_output, renderer_format, size, page_number, password, task, work.path(),
                            use_crop_box, budget_ms, limit, features, child_memory_limit);
        if (rendered.status != 200) return rendered;

        if (raster) {
            const char* extension = dest_format == "png" ? ".png" : dest_format == "jpeg" ? ".jpg" : ".tif";
            const std::string written = renderer_output + extension;
            if (!exists(written)) return image_processing_error();
            if (!move_to(written, dest, task)) return image_processing_error();
            made.keep();
            return rendered;
        }

        const std::string unoptimized = renderer_output;
        const std::string optimized = work.file("page.optimized");
        if (!exists(unoptimized)) return image_processing_error();

        std::optional<std::string> watermarks;
        const auto marks = data.FindMember("watermarks");
        if (marks != data.MemberEnd() && marks->value.IsArray() && !marks->value.Empty()) {
            watermarks = make_watermark_options(marks->value);
        }

        request_handler_result processed = post_process_svg(unoptimized, optimized, task, work.path(), dest_format,
                                                            watermarks, budget_ms, child_memory_limit);
        // The post-processor's exit code alone does not prove that it wrote anything.
        if (!exists(optimized)) return image_processing_error();
        if (!move_to(optimized, dest, task)) return image_processing_error();
        made.keep();
        return processed;
    } catch (const process_provider::exception& e) {
        task.log_message(50, e.message());
        return child_process_start_error();
    }
}

}  // namespace pagepress
