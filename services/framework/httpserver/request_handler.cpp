#include "framework/httpserver/request_handler.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "framework/report_event.h"

namespace qvx_service::httpserver {
namespace {

constexpr std::string_view password_mask = "********";

// The body as the handler sees it: the content up to its first NUL byte (copied only when it has
// one).
const std::string& body_text(const request& req, std::string& cut) {
    const std::size_t nul = req.content.find('\0');
    if (nul == std::string::npos) return req.content;
    cut = req.content.substr(0, nul);
    return cut;
}

std::uint64_t header_number(const std::string& text) {
    // The caller's numbers are read as atoi does; a negative one keeps its two's-complement bits.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(parse_c_int(text)));
}

// The request-input record: the body's "data" object, with "password" members masked.
void log_request_input(logger::task_logger& task, const std::string& body) {
    if (!logger::instance().enabled(30)) return;
    if (json_nesting_exceeds(body)) return;  // refused before the handler; nothing to show
    scratch_document scratch;
    rapidjson::Document& document = scratch.get();
    document.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (document.HasParseError() || !document.IsObject()) return;
    auto data = document.FindMember("data");
    if (data == document.MemberEnd() || !data->value.IsObject()) return;
    for (auto it = data->value.MemberBegin(); it != data->value.MemberEnd(); ++it) {
        if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == "password") {
            it->value.SetString(password_mask.data(), static_cast<rapidjson::SizeType>(password_mask.size()));
        }
    }
    task.log_request_input(data->value);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads two escape bytes as a formatted hexadecimal stream read does: optional white space and a
// sign, then the hexadecimal digits from their start ("4G" reads as 4). False without a digit.
bool read_escape(char a, char b, unsigned char& out) {
    const char bytes[2] = {a, b};
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < 2 && is_space(bytes[i])) ++i;
    bool negative = false;
    if (i < 2 && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    if (i == 2 || hex_digit(bytes[i]) < 0) return false;
    int value = 0;
    for (; i < 2 && hex_digit(bytes[i]) >= 0; ++i) value = value * 16 + hex_digit(bytes[i]);
    if (negative) value = -value;
    out = static_cast<unsigned char>(value & 0xFF);
    return true;
}

struct async_reply_state {
    async_reply_state(reply& r, std::unique_ptr<logger::task_logger>& t, std::function<void()> c)
        : rep(r), task(t), continuation(std::move(c)) {}

    // The first caller gets to fill the reply and start its write; everyone after it gets false.
    bool claim() { return !claimed.exchange(true); }

    std::atomic<bool> claimed{false};
    reply& rep;
    std::unique_ptr<logger::task_logger>& task;
    std::function<void()> continuation;
};

void fail_async(async_reply_state& state, std::string_view what) {
    if (!state.claim()) {
        report_event("exception: " + std::string(what));
        return;
    }
    state.rep = make_failure_reply(state.task.get(), what);
    state.continuation();
}

void complete_async(async_reply_state& state, const request_handler_result& result) {
    if (!state.claim()) return;
    try {
        state.rep = make_result_reply(*state.task, result);
    } catch (const std::exception& e) {
        state.rep = make_failure_reply(state.task.get(), e.what());
    } catch (const logger::exception& e) {
        state.rep = make_failure_reply(state.task.get(), e.message());
    } catch (...) {
        state.rep = make_failure_reply(state.task.get(), "unknown exception");
    }
    state.continuation();
}

// A 404 reply with an empty body.
reply make_not_found_reply(logger::task_logger& task) {
    request_handler_result not_found;
    not_found.status = 404;
    return make_result_reply(task, not_found);
}

}  // namespace

bool names_control_route(const request& req) {
    return req.route && req.route->status == request_route::found && req.route->route == "info";
}

request_handler::request_handler(std::string route_prefix, sync_handler_function sync_handler,
                                 async_handler_function async_handler)
    : route_prefix_(std::move(route_prefix)),
      sync_handler_(std::move(sync_handler)),
      async_handler_(std::move(async_handler)) {}

bool request_handler::prepare(const request& req, reply& rep, std::string& route,
                              std::unique_ptr<logger::task_logger>& task) const {
    if (!open_task_logger(req, task)) {
        rep = make_invalid_request_reply(*task, req);
        return false;
    }
    std::optional<request_route> decoded_here;
    const request_route& decoded = req.route ? *req.route : decoded_here.emplace(decode_route(req.uri, route_prefix_));
    switch (decoded.status) {
        case request_route::malformed_escape: rep = make_result_reply(*task, invalid_request_error()); return false;
        case request_route::other_prefix: rep = make_not_found_reply(*task); return false;
        case request_route::found: route = decoded.route; break;
    }
    if (json_nesting_exceeds(req.content)) {
        rep = make_result_reply(*task, invalid_json_error());
        return false;
    }
    return true;
}

bool request_handler::is_control_request(request& req) const {
    if (!req.route) req.route = decode_route(req.uri, route_prefix_);
    return names_control_route(req);
}

void request_handler::handle_request(const request& req, reply& rep, std::string& route,
                                     std::unique_ptr<logger::task_logger>& task) const {
    try {
        if (!prepare(req, rep, route, task)) return;
        std::string cut;
        const request_handler_result result = sync_handler_(route, body_text(req, cut), *task);
        rep = make_result_reply(*task, result);
    } catch (const std::exception& e) {
        rep = make_failure_reply(task.get(), e.what());
    } catch (const logger::exception& e) {
        rep = make_failure_reply(task.get(), e.message());
    } catch (...) {
        rep = make_failure_reply(task.get(), "unknown exception");
    }
}

void request_handler::handle_request_async(const request& req, reply& rep, std::string& route,
                                           std::unique_ptr<logger::task_logger>& task,
                                           std::function<void()> continuation) const {
    auto state = std::make_shared<async_reply_state>(rep, task, std::move(continuation));
    try {
        if (!prepare(req, rep, route, task)) {
            if (state->claim()) state->continuation();
            return;
        }
        std::string cut;
        async_handler_(route, body_text(req, cut), *task,
                       [state](request_handler_result result) { complete_async(*state, result); });
    } catch (const std::exception& e) {
        fail_async(*state, e.what());
    } catch (const logger::exception& e) {
        fail_async(*state, e.message());
    } catch (...) {
        fail_async(*state, "unknown exception");
    }
}

bool open_task_logger(const request& req, std::unique_ptr<logger::task_logger>& task) {
    using write_failure = logger::task_logger::write_failure;
    const std::string& gid = req.get_header("Zentrova-Gid");
    const std::string& parent_name = req.get_header("Zentrova-Parent-Name");
    const std::string& parent_pid = req.get_header("Zentrova-Parent-Pid");
    const std::string& parent_task_id = req.get_header("Zentrova-Parent-Taskid");
    const bool accepted =
        req.method == "POST" && !parent_name.empty() && !parent_pid.empty() && !parent_task_id.empty();
    if (!accepted) {
        task = std::make_unique<logger::task_logger>("", "Connection", "", 0, 0, std::nullopt, write_failure::ignore);
        return false;
    }
    const std::string record = make_request_accepted_record(req, req.host_port(), req.uri);
    // The record is this writer's own JSON object: its members go into the begin record as they are.
    const std::string_view members = std::string_view(record).substr(1, record.size() - 2);
    // A control request (its route decoded by the network side) takes microseconds: its records
    // go out together, with its reply and at its end. Any other request's go out as they come, for
    // its handler may run for minutes.
    const bool control = names_control_route(req);
    task = std::make_unique<logger::task_logger>(
        gid, "Request", parent_name, header_number(parent_pid), header_number(parent_task_id),
        logger::task_logger::accepted_members{members}, write_failure::ignore, control);
    std::string cut;
    log_request_input(*task, body_text(req, cut));
    return true;
}

std::string make_request_accepted_record(const request& req, unsigned port, std::string_view path) {
    // Made for every request: the buffer and the writer's stack are kept by the thread.
    thread_local rapidjson::StringBuffer buffer;
    thread_local rapidjson::Writer<rapidjson::StringBuffer> w;
    buffer.Clear();
    w.Reset(buffer);
    w.StartObject();
    w.Key("reqAccepted");
    w.Bool(true);
    w.Key("req");
    w.StartObject();
    w.Key("method");
    w.String(req.method.data(), static_cast<rapidjson::SizeType>(req.method.size()));
    w.Key("port");
    w.Uint(port);
    w.Key("path");
    w.String(path.data(), static_cast<rapidjson::SizeType>(path.size()));
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

reply make_invalid_request_reply(logger::task_logger& task, const request& req) {
    request_handler_result result;
    if (req.method != "POST") {
        result = http_method_error("only POST is accepted");
    } else {
        // Only the headers that acceptance needs are named: "Zentrova-Gid" may be left out, so
        // naming it would send the caller after the wrong header.
        static constexpr const char* required_headers[] = {"Zentrova-Parent-Name", "Zentrova-Parent-Pid",
                                                           "Zentrova-Parent-Taskid"};
        for (const char* name : required_headers) {
            if (req.get_header(name).empty()) {
                result = parameter_missing_error(name);
                break;
            }
        }
    }
    return make_result_reply(task, result);
}

bool url_decode(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            unsigned char decoded = 0;
            if (in.size() - i < 3 || !read_escape(in[i + 1], in[i + 2], decoded)) return false;
            out.push_back(static_cast<char>(decoded));
            i += 2;
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

std::optional<std::string_view> route_of(std::string_view path, std::string_view prefix) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::size_t second = path.find('/', 1);
    if (second == std::string_view::npos || path.substr(1, second - 1) != prefix) return std::nullopt;
    return path.substr(second + 1);
}

request_route decode_route(std::string_view uri, std::string_view prefix) {
    request_route decoded;
    std::string path;
    if (!url_decode(uri, path)) {
        decoded.status = request_route::malformed_escape;
    } else if (const auto found = route_of(path, prefix)) {
        decoded.status = request_route::found;
        decoded.route.assign(*found);
    }
    return decoded;
}

namespace {

// A service's body must be one JSON object, bounded like a request's: the records copy it
// recursively.
void parse_result_body(const std::string& text, rapidjson::Document& body) {
    if (json_nesting_exceeds(text)) throw logger::invalid_parameter_exception("Incoming JSON string is invalid.");
    body.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (body.HasParseError() || !body.IsObject()) {
        throw logger::invalid_parameter_exception("Incoming JSON string is invalid.");
    }
}

// The last successful body a thread checked, and the member of the output record it makes.
struct checked_body {
    std::string text;
    std::string output_member;
};

// Bodies up to this size are kept: a successful reply repeats (info's, for one).
constexpr std::size_t max_kept_body_bytes = 4096;

}  // namespace

reply make_result_reply(logger::task_logger& task, const request_handler_result& result) {
    const std::string& line = status_line(result.status);
    if (result.status == 200 && !result.body.empty() && result.body.size() <= max_kept_body_bytes) {
        // The same text is checked and written as JSON once, however many replies carry it.
        thread_local checked_body last;
        if (result.body != last.text) {
            last.text.clear();  // until the member below belongs to the new text
            scratch_document scratch;
            rapidjson::Document& body = scratch.get();
            parse_result_body(result.body, body);
            last.output_member = logger::task_logger::response_output_member(body);
            last.text = result.body;
        }
        task.log_response_output_member(last.output_member);
        task.log_response_sent_part(result.status, line);
        return make_json_reply(result.status, result.body);
    }
    scratch_document scratch;
    rapidjson::Document& body = scratch.get();
    if (!result.body.empty()) parse_result_body(result.body, body);
    if (result.status != 200) {
        if (!result.body.empty()) {
            task.log_value(body, 50);
        } else {
            task.log_message(50, line);
        }
    }
    if (!result.body.empty()) task.log_response_output(body);
    task.log_response_sent_part(result.status, line);
    return make_json_reply(result.status, result.body);
}

reply make_failure_reply(logger::task_logger* task, std::string_view what) {
    const std::string text = "exception: " + std::string(what);
    report_event(text);
    const request_handler_result result = internal_error();
    if (task == nullptr) return make_json_reply(result.status, result.body);
    try {
        task->log_message(50, text);
        return make_result_reply(*task, result);
    } catch (...) {
        return make_json_reply(result.status, result.body);
    }
}

}  // namespace qvx_service::httpserver
