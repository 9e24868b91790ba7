#pragma once
// What the execution modes that involve a service manager ("-r service", "register", "unregister")
// and the console's outside stop channel need from the platform. The framework reaches them only
// through this interface, so a host for a service manager can be plugged in without touching the
// start-up sequence.

#include <memory>

#include "framework/application_context.h"
#include "framework/logger.h"

namespace qvx_service {

// Lives while a console run lasts and lets an outside process stop it (it raises SIGINT). Its
// destructor takes it down.
class console_notifier {
public:
    virtual ~console_notifier() = default;
};

class service_host {
public:
    virtual ~service_host() = default;

    // "-r service": runs under the service manager until the service stops. The host's service
    // main sets application_context::service_state_ptr and calls application_context::run_callback
    // on a thread of its own (catching what it throws). Returns start's exit status.
    virtual int run_as_service() = 0;
    // "-r register": installs the service so that the manager starts the program again with
    // "-r service -c <configuration file name>". Returns start's exit status.
    virtual int register_service(const option_table& options, const configuration& config) = 0;
    // "-r unregister": stops and removes the service. No configuration is read. Returns start's exit
    // status.
    virtual int unregister_service() = 0;
    // Console mode: an outside stop channel beside the signals, or null for none.
    virtual std::unique_ptr<console_notifier> create_console_notifier(logger::task_logger& root) = 0;
};

// The host the program entry uses unless it is given another: systemd for the service-manager
// modes, and the hidden notification window as the console's outside stop channel.
service_host& default_service_host();

}  // namespace qvx_service
