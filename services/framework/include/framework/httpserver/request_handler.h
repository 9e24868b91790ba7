#pragma once
// Turns a complete request into a call of the service's route handler and the handler's result into
// the reply: acceptance (POST and the caller's tracking headers), the request's task logger, the
// route prefix and route, and the request- and result-side log records.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/httpserver/reply.h"
#include "framework/httpserver/request.h"
#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace qvx_service::httpserver {

using completion_function = std::function<void(request_handler_result)>;
using sync_handler_function =
    std::function<request_handler_result(const std::string& route, const std::string& body, logger::task_logger&)>;
using async_handler_function = std::function<void(const std::string& route, const std::string& body,
                                                  logger::task_logger&, completion_function completion)>;

class request_handler {
public:
    // Exactly one of the two handler functions is set. `route_prefix` is the first path segment
    // that every request must carry (the service's "app_srv_prefix").
    request_handler(std::string route_prefix, sync_handler_function sync_handler, async_handler_function async_handler);

    bool is_async() const { return static_cast<bool>(async_handler_); }

    // Whether the request is for a control route ("info"), which answers from what the service
    // keeps at hand and so must not wait behind conversions. Any thread; reads only the request
    // line, and keeps its decoded route on the request for handle_request, which it still goes
    // through like any other.
    bool is_control_request(request& req) const;

    // On a worker thread: fills the reply and the route (from req.route, or decoded here when it
    // was not) and opens the task logger into `task`. A body
    // nested deeper than max_json_depth (logger.h) gets invalid_json_error without reaching the
    // handler.
    // Never throws: a failure on the way (an exception of the handler or of the logger) is
    // reported and logged, and the reply becomes the framework's internal error.
    void handle_request(const request& req, reply& rep, std::string& route,
                        std::unique_ptr<logger::task_logger>& task) const;

    // On a worker thread, for an asynchronous service. `continuation` starts the write of the reply
    // and is called exactly once: here when the request ends before the service is asked, or by the
    // completion on the thread that calls it. A second call of the completion is ignored. Never
    // throws; `rep` and `task` must live until the continuation has run.
    void handle_request_async(const request& req, reply& rep, std::string& route,
                              std::unique_ptr<logger::task_logger>& task, std::function<void()> continuation) const;

private:
    // Acceptance, task logger and route. False when `rep` already holds the final reply.
    bool prepare(const request& req, reply& rep, std::string& route, std::unique_ptr<logger::task_logger>& task) const;

    std::string route_prefix_;
    sync_handler_function sync_handler_;
    async_handler_function async_handler_;
};

// Whether the route decoded on the request (none when not yet decoded) is the control route "info".
bool names_control_route(const request& req);

// Opens the request's task, whose failed log writes never reach the request's code: "Request" for
// an accepted request (POST with non-empty
// "Zentrova-Parent-Name", "Zentrova-Parent-Pid" and "Zentrova-Parent-Taskid"), with the request
// input record; "Connection" otherwise. Returns whether the request was accepted.
bool open_task_logger(const request& req, std::unique_ptr<logger::task_logger>& task);

// {"reqAccepted":true,"req":{"method":...,"port":...,"path":...}}
std::string make_request_accepted_record(const request& req, unsigned port, std::string_view path);

// The 480 reply that names why a request was not accepted: 480000002 with the detail that only POST
// is accepted, or 480000004 naming the first missing required tracking header.
reply make_invalid_request_reply(logger::task_logger& task, const request& req);

// Percent-decoding with '+' as a blank. False at a malformed escape; `out` then holds what was
// decoded before it.
bool url_decode(std::string_view in, std::string& out);

// The route of "/<prefix>/<route>"; none when the path's first segment is not `prefix`.
std::optional<std::string_view> route_of(std::string_view path, std::string_view prefix);

// The route of a URI: percent-decoded, then split as route_of does.
request_route decode_route(std::string_view uri, std::string_view prefix);

// Logs the result (error record, "resOutput", "resSentPart") and builds its reply. A result body
// that is not a JSON object raises logger::invalid_parameter_exception
// "Incoming JSON string is invalid.".
reply make_result_reply(logger::task_logger& task, const request_handler_result& result);

// Reports "exception: <what>", logs the failure and builds the internal error reply. `task` may be
// null when the failure came before the task was opened.
reply make_failure_reply(logger::task_logger* task, std::string_view what);

}  // namespace qvx_service::httpserver
