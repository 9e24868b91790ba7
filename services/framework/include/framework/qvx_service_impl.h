#pragma once
// The application object: runs a service from its command line and configuration file.

#include <memory>
#include <string>

#include "framework/httpserver/server.h"
#include "framework/logger.h"
#include "framework/qvx_service_base.h"
#include "framework/service_host.h"

namespace qvx_service {

class qvx_service_impl {
public:
    explicit qvx_service_impl(qvx_service_base& service, service_host& host = default_service_host());
    ~qvx_service_impl();

    qvx_service_impl(const qvx_service_impl&) = delete;
    qvx_service_impl& operator=(const qvx_service_impl&) = delete;

    // Runs the whole program; returns the exit status: 0 after a finished console run and the
    // "daemon" report, the host's status for the service-manager modes, 1 after a usage print or
    // any start-up failure (reported on the report channel).
    int start(int argc, const char* const* argv);

    // Opens the log file, creates the root task logger, starts the service's engine and builds the
    // server. Throws what start-up throws.
    void initialize();
    // initialize, run the server until it stops, stop: the body of a service-manager run.
    void run();
    // Stops the service's engine, the console notifier, the server and the root task logger.
    void stop();

    request_handler_result process_request(const std::string& route, const std::string& body,
                                           logger::task_logger& task);
    void process_request_async(const std::string& route, const std::string& body, logger::task_logger& task,
                               qvx_service_base::completion done);

private:
    qvx_service_base& service_;
    service_host& host_;
    std::unique_ptr<httpserver::server> server_;
    std::unique_ptr<logger::task_logger> root_task_logger_;
    std::unique_ptr<console_notifier> notifier_;
};

// The pattern of every service's program entry: publishes the service's name table, lets the
// service register its names, and runs start. Returns start's status, which the entry returns as
// the process exit code.
int run_service_program(qvx_service_base& service, int argc, const char* const* argv,
                        service_host& host = default_service_host());

// Handlers for SIGINT and SIGTERM that only note the signal, so that a stop requested while the
// service is still starting is raised again once the server listens. Optional for a service.
void install_pending_signal_handlers();

}  // namespace qvx_service
