/*
 * Answers a request for the page count of a PDF: the JSON body is checked, the info tool is run on
 * the source file, and the number found in its output is put into a fixed JSON reply. Bad input
 * returns an error result at once, before a folder is made or a child started. Later failures
 * arrive either as the state of the finished run or as exceptions, and the handler turns both into
 * error results.
 */
#include "document_attributes_request_handler.h"

#include <rapidjson/document.h>

#include <charconv>
#include <vector>

#include "child_tools.h"
#include "framework/path_checks.h"
#include "framework/process_provider.h"
#include "pdf_errors.h"

namespace pagepress {

using qvx_service::process_argument;
using qvx_service::process_provider;
using qvx_service::process_result;
using qvx_service::request_handler_result;

// Takes the number after "Pages" at the start of a line; the newline in the search text keeps the
// same word inside a title from matching. For "\nPages:   12\n" the search for a digit starts at
// the colon, six characters on, and the result is 12. Throws when there is no such line or number.
int parse_page_count(std::string_view text) {
    constexpr std::string_view not_found = "Can't find page count in pdfinfo output";
    const auto line = text.find("\nPages");
    if (line == std::string_view::npos) throw document_attributes_request_handler::exception(std::string(not_found));
    const auto first = text.find_first_of("0123456789", line + 6);
    if (first == std::string_view::npos) throw document_attributes_request_handler::exception(std::string(not_found));
    // White space must follow the digits, so a number that ends the text, perhaps cut short,
    // counts as not found.
    const auto end = text.find_first_of(" \t\n\r", first);
    if (end == std::string_view::npos) throw document_attributes_request_handler::exception(std::string(not_found));
    int count = 0;
    const char* begin = text.data() + first;
    const char* stop = text.data() + end;
    const auto r = std::from_chars(begin, stop, count);
    // Both checks are needed: the error code catches a number too large for int, the end pointer
    // catches trailing characters, as in "12x".
    if (r.ec != std::errc() || r.ptr != stop)
        throw document_attributes_request_handler::exception("Can't parse page count");
    return count;
}

// Only the count varies, and an integer needs no JSON escaping, so plain concatenation is enough
// here.
request_handler_result make_document_attributes_reply(int page_count) {
    return request_handler_result::success("{\"data\":{\"pageCount\":" + std::to_string(page_count) +
                                           ",\"confidence\":100,\"password\":null,\"contentType\":[\"svg\","
                                           "\"svga\",\"svgb\",\"png\",\"jpeg\",\"tiff\"]}}");
}

request_handler_result document_attributes_request_handler::handle(const std::string& body,
                                                                   qvx_service::logger::task_logger& task,
                                                                   const std::string& temp_folder, int budget_ms,
                                                                   std::uint64_t child_memory_limit) {
    rapidjson::Document request;
    request.Parse(body.data(), body.size());
    // FindMember may only be called on an object, so the type is checked first, here and again for
    // "data".
    if (request.HasParseError() || !request.IsObject()) return qvx_service::invalid_json_error();
    const auto data_it = request.FindMember("data");
    if (data_it == request.MemberEnd()) return qvx_service::parameter_missing_error("data");
    if (!data_it->value.IsObject()) return qvx_service::parameter_type_error("data");
    const rapidjson::Value& data = data_it->value;

    const auto src_it = data.FindMember("src");
    if (src_it == data.MemberEnd()) return qvx_service::parameter_missing_error("src");
    if (!src_it->value.IsString()) return qvx_service::parameter_type_error("src");
    const auto confidence_it = data.FindMember("confidence");
    if (confidence_it == data.MemberEnd()) return qvx_service::parameter_missing_error("confidence");
    if (!confidence_it->value.IsInt()) return qvx_service::parameter_type_error("confidence");
    const auto password_it = data.FindMember("password");
    if (password_it == data.MemberEnd()) return qvx_service::parameter_missing_error("password");
    // The member must be present, but null is accepted and later treated like an empty password.
    if (!password_it->value.IsNull() && !password_it->value.IsString()) {
        return qvx_service::parameter_type_error("password");
    }

    if (auto error = qvx_service::check_absolute_path(src_it->value.GetString(), "src")) return *error;
    const std::string src = path_for_child(src_it->value.GetString());
    if (!source_is_regular_file(src)) return qvx_service::source_file_not_found_error();
    const std::string password = password_it->value.IsString() ? password_it->value.GetString() : "";

    // The tool's capture files go to a folder of the request's own, like every child's, so that they
    // never mix with another request's and go with the folder whatever way the request ends.
    const request_folder work(temp_folder);
    if (!work.made()) {
        task.log_message(50, work.failure());
        return child_process_start_error();
    }

    // The tool's path is built inside the try block because tool_path itself can throw the
    // provider's exception.
    try {
        std::vector<process_argument> args = {tool_path(info_tool)};
        if (!password.empty()) {
            args.emplace_back("-upw");
            args.emplace_back(password, true);
        }
        args.emplace_back(src);

        process_result run;
        process_provider(work.path(), budget_ms, child_memory_limit).run(run, task, args);
        task.parse_process_output(run.stderr_text());

        if (run.state() == process_result::killed) return child_process_timeout_error();
        if (run.state() != process_result::ended) return child_process_start_error();
        // Looked for before the exit code, since a non-zero code would otherwise report a refused
        // password as a general processing error.
        if (run.stderr_text().find("Incorrect password") != std::string::npos) {
            return qvx_service::invalid_credentials_error();
        }
        if (run.exit_code() != 0) return image_processing_error();
        // An exception from the parser ends in the second handler below and becomes a processing
        // error.
        return make_document_attributes_reply(parse_page_count(run.stdout_text()));
    } catch (const process_provider::exception& e) {
        task.log_message(50, e.message());
        return child_process_start_error();
    } catch (const exception& e) {
        task.log_message(50, e.message());
        return image_processing_error();
    }
}

}  // namespace pagepress
