/*
 * Checks the service's settings, finds out at start what the renderer can do, and passes each
 * request to the handler for its route. validate_configuration makes the checks the rest relies
 * on: initialize and handle_request turn seconds into milliseconds without testing the range
 * again. initialize runs the renderer once on a tiny built-in document and keeps the outcome in
 * renderer_, which handle_request hands to conversions. Settings are read again for each request,
 * but the probe's outcome is not renewed between requests.
 */
#include "pdf_conversion_service.h"

#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "child_tools.h"
#include "document_attributes_request_handler.h"
#include "framework/application_context.h"
#include "framework/process_provider.h"
#include "platform/process/process.h"

namespace pagepress {
namespace {

using qvx_service::request_handler_result;

// The largest "processingTimeout" whose milliseconds still fit the budget's int.
constexpr int max_processing_timeout = INT_MAX / 1000;

// Each child's address space in MiB when "childMemoryLimit" is not given: far above what real pages
// need (an A0 page at the renderer's 150 dpi takes about 140 MB), well below what a hostile page
// can ask for (the largest page a PDF allows comes to about 3.6 GB).
constexpr int default_child_memory_limit = 2048;

// Gives the limit in bytes. The value is widened before the shift because the default already
// overflows an int: 2048 << 20 is 2147483648. A negative setting would turn into a huge limit
// here; validate_configuration refuses it. 0 stays 0, which stands for no limit.
std::uint64_t child_memory_limit(const qvx_service::configuration& config) {
    const int mib = config.has("childMemoryLimit") ? config.get_int("childMemoryLimit") : default_child_memory_limit;
    return static_cast<std::uint64_t>(mib) << 20;
}

// A valid one-page document with an empty page, for the renderer probe.
std::string probe_document() {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte. The header line takes 9 bytes, so object 1 starts at 9; object 1 takes 49 bytes,
        // so object 2 starts at 58.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count includes entry 0, the head of the free list, so three objects give "0 4". The
    // trailer's /Size must be the same number.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // Each entry must be exactly 20 bytes, as PDF readers find entries by position. Offset 9
        // becomes "0000000009 00000 n " and a line feed; the space before the line feed is part of
        // the length.
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The ending brings the closing quote itself: "processingTimeout" with "' is required" gives
// "Parameter 'processingTimeout' is required".
std::string parameter_message(const char* key, const std::string& ending) {
    return std::string("Parameter '") + key + ending;
}

}  // namespace

// Judges by the exit code alone. The document is valid and its page empty, so a non-zero exit is
// taken to mean that the option was refused.
renderer_probe probe_image_size_limit(const std::string& renderer, const std::string& temp_folder, int timeout_ms,
                                      qvx_service::logger::task_logger& task) {
    auto document = platform::process::make_temp_file(temp_folder, "probe-");
    if (!document) return renderer_probe::not_run;
    const std::string output = *document + ".svg";
    {
        // The inner block closes the stream, which flushes the document to disk before the
        // renderer opens it.
        std::ofstream out(*document, std::ios::binary | std::ios::trunc);
        out << probe_document();
    }
    qvx_service::process_result run;
    qvx_service::process_provider(temp_folder, timeout_ms)
        .run(run, task, {renderer, "-svg", "-svgMaxImageSize", "8000", *document, output});
    ::unlink(document->c_str());
    ::unlink(output.c_str());
    // Both files are removed before this test, so a run that timed out is cleaned up too. The exit
    // code counts only for a child that ended by itself.
    if (run.state() != qvx_service::process_result::ended) return renderer_probe::not_run;
    return run.exit_code() == 0 ? renderer_probe::accepted : renderer_probe::refused;
}

bool pdf_conversion_service::initialize(qvx_service::logger::task_logger& root) {
    const qvx_service::configuration& config = qvx_service::get_configuration();
    const std::string temp_folder = config.get_path("tempFileLocation");
    const int budget = config.get_int("processingTimeout") * 1000;
    renderer_probe probe = renderer_probe::not_run;
    // An exception leaves probe at not_run, so it is logged and start-up goes on without the size
    // limit.
    try {
        probe = probe_image_size_limit(tool_path(renderer_tool), temp_folder, budget, root);
    } catch (const qvx_service::process_provider::exception& e) {
        root.log_message(50, e.message());
    }
    // Only a proven success turns the option on; refused and not_run both leave it off and differ
    // just in the message logged.
    renderer_.image_size_limit = probe == renderer_probe::accepted;
    if (probe == renderer_probe::refused) {
        root.log_message(30,
                         "The renderer does not accept -svgMaxImageSize: pages are rendered without an image "
                         "size limit");
    } else if (probe == renderer_probe::not_run) {
        root.log_message(50,
                         "The renderer could not be probed for -svgMaxImageSize: pages are rendered without "
                         "an image size limit");
    }
    return false;
}

void pdf_conversion_service::uninitialize(qvx_service::logger::task_logger&) {}

void pdf_conversion_service::register_app_info(qvx_service::app_info_table& table) {
    // The info reply uses the same constant, so both report one version.
    table.set("app_file_version", service_version);
    table.set("app_build_version", service_version);
    table.set("app_srv_prefix", "RERAV");
    table.set("app_exe_name", "Pagepress");
    table.set("app_service_name", "Quorvex PDF Conversion Service");
}

// Stops at the first fault, reports it and returns false. For each key, presence and type are
// tested before the value is read. The optional keys may be absent, while "processingTimeout" and
// "tempFileLocation" must be there. As a side effect the temporary folder is created if it does
// not exist.
bool pdf_conversion_service::validate_configuration() {
    const qvx_service::configuration& config = qvx_service::get_configuration();

    if (config.has("svgMaxImageSize")) {
        if (!config.is_int("svgMaxImageSize")) {
            report_error(parameter_message("svgMaxImageSize", "' value has unexpected non integer type"));
            return false;
        }
        const int limit = config.get_int("svgMaxImageSize");
        if (limit < 0) {
            report_error(parameter_message("svgMaxImageSize", "' invalid value " + std::to_string(limit)));
            return false;
        }
    }
    if (config.has("childMemoryLimit")) {
        if (!config.is_int("childMemoryLimit")) {
            report_error(parameter_message("childMemoryLimit", "' value has unexpected non integer type"));
            return false;
        }
        const int limit = config.get_int("childMemoryLimit");
        // 0 passes, since it switches the limit off.
        if (limit < 0) {
            report_error(parameter_message("childMemoryLimit", "' invalid value " + std::to_string(limit)));
            return false;
        }
    }
    if (config.has("useCropBox") && !config.is_bool("useCropBox")) {
        report_error(parameter_message("useCropBox", "' value has unexpected non bool type"));
        return false;
    }
    if (!config.has("processingTimeout")) {
        report_error(parameter_message("processingTimeout", "' is required"));
        return false;
    }
    if (!config.is_int("processingTimeout")) {
        report_error(parameter_message("processingTimeout", "' value has unexpected non integer type"));
        return false;
    }
    // The largest value accepted is 2147483, which gives 2147483000 ms; 2147484 would exceed
    // INT_MAX once multiplied by 1000.
    const int timeout = config.get_int("processingTimeout");
    // Also refused: a time-out whose milliseconds do not fit the request's budget.
    if (timeout <= 0 || timeout > max_processing_timeout) {
        report_error(parameter_message("processingTimeout", "' invalid value " + std::to_string(timeout)));
        return false;
    }
    if (!config.has("tempFileLocation")) {
        report_error(parameter_message("tempFileLocation", "' not found in the configuration file"));
        return false;
    }
    if (!config.is_string("tempFileLocation")) {
        report_error(parameter_message("tempFileLocation", "' value has unexpected non string type"));
        return false;
    }

    std::string folder = config.get_path("tempFileLocation");
    // One trailing slash is cut, so "/tmp/pp/" becomes "/tmp/pp". create_directories can return
    // false for a path ending in a slash even though it made the folder, and false counts as a
    // failure below.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        std::error_code ec;
        const bool created = std::filesystem::create_directories(folder, ec);
        if (ec || !created) {
            report_error("Cant't create directory(ies): " + folder);
            return false;
        }
    }
    return true;
}

// Routes are compared whole and with case, and an unknown one gets a bare 404. The budget and the
// memory limit are worked out afresh here, so a new handler should take them as arguments as the
// present ones do.
request_handler_result pdf_conversion_service::handle_request(const std::string& route, const std::string& body,
                                                              qvx_service::logger::task_logger& task) {
    const qvx_service::configuration& config = qvx_service::get_configuration();
    const std::string temp_folder = config.get_path("tempFileLocation");
    const int budget = config.get_int("processingTimeout") * 1000;

    if (route == "info") return info_request_handler(body);
    if (route == "documentAttributes") {
        return document_attributes_request_handler::handle(body, task, temp_folder, budget, child_memory_limit(config));
    }
    if (route == "convert") {
        // The type test comes first, so get_bool is called only on a bool and any other case means
        // false.
        const bool use_crop_box = config.is_bool("useCropBox") && config.get_bool("useCropBox");
        const int limit = config.has("svgMaxImageSize") ? config.get_int("svgMaxImageSize") : 8000;
        return convert_request_handler(body, task, temp_folder, use_crop_box, budget, limit, renderer_,
                                       child_memory_limit(config));
    }
    request_handler_result not_found;
    not_found.status = 404;
    return not_found;
}

// Checks from the outside in, so the first missing or mistyped level decides the error. The
// caller's version must be a string, but its value is not used.
request_handler_result info_request_handler(const std::string& body) {
    rapidjson::Document request;
    // The length is passed along, so parsing does not depend on a terminating null.
    request.Parse(body.data(), body.size());
    if (request.HasParseError() || !request.IsObject()) return qvx_service::invalid_json_error();
    const auto data = request.FindMember("data");
    if (data == request.MemberEnd()) return qvx_service::parameter_missing_error("data");
    if (!data->value.IsObject()) return qvx_service::parameter_type_error("data");
    const auto version = data->value.FindMember("qvxisVersion");
    if (version == data->value.MemberEnd()) return qvx_service::parameter_missing_error("qvxisVersion");
    if (!version->value.IsString()) return qvx_service::parameter_type_error("qvxisVersion");
    // The version is inserted without JSON escaping, so service_version must not contain quotes or
    // backslashes.
    return request_handler_result::success(std::string("{\"data\":{\"reravVersion\":\"") + service_version + "\"}}");
}

}  // namespace pagepress
