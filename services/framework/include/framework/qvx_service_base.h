#pragma once
// The class every conversion service derives from: the operations through which the framework
// drives the service, and the service's application name table.

#include <functional>
#include <string>

#include "framework/app_info.h"
#include "framework/configuration.h"
#include "framework/exception.h"
#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace qvx_service {

class qvx_service_base {
public:
    // Takes the request's result; call it exactly once, from any thread.
    using completion = std::function<void(request_handler_result)>;

    virtual ~qvx_service_base() = default;

    // Called once per run after the log file and the root task logger exist and before the server
    // is built; the service starts its engine. The result is not examined: a service that cannot
    // initialise reports or logs that itself.
    virtual bool initialize(logger::task_logger& root) = 0;
    // Called first when the run stops. An asynchronous service finishes or abandons its work here:
    // no completion may be called after it has returned.
    virtual void uninitialize(logger::task_logger& root) = 0;
    // Called by the program entry before start; sets the five names with app_info_table::set.
    virtual void register_app_info(app_info_table& table) = 0;

    // A synchronous service's route handler, called on any worker thread, concurrently with itself.
    // `route` is the path after the prefix, `body` the request body up to its first NUL byte. A
    // failure is returned as an error result; an exception becomes the framework's internal error.
    virtual request_handler_result handle_request(const std::string& route, const std::string& body,
                                                  logger::task_logger& task);
    // An asynchronous service's route handler: returns at once and calls `done` once, from any
    // thread, when the result is ready. `task` stays valid until then; `route` and `body` only
    // during the call, so the work copies what it needs.
    virtual void handle_request_async(const std::string& route, const std::string& body, logger::task_logger& task,
                                      completion done);
    // Which of the two handlers the framework binds.
    virtual bool is_async() const;
    // The number of server worker threads: "threadCount" by default.
    virtual int thread_count(const configuration& config) const;
    // Checks the service's own configuration keys (through get_configuration); false stops the start.
    virtual bool validate_configuration();
    // Writes a text to the report channel as an error.
    virtual void report_error(const std::string& text);

    app_info_table& app_info() { return app_info_; }
    const app_info_table& app_info() const { return app_info_; }

private:
    app_info_table app_info_;
};

}  // namespace qvx_service
