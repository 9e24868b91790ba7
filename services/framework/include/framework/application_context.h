#pragma once
// The process-wide record that ties the loaded configuration, the command-line options, the run
// callback and the service-manager state together, for code with no reference to the application
// object (service-manager callbacks, a service's own handlers).

#include <functional>
#include <optional>
#include <string>

#include "framework/configuration.h"
#include "framework/service_state.h"

namespace qvx_service {

// What the command line set (a later occurrence of an option overwrites an earlier one).
struct option_table {
    // 0 print the usage, 1 "console", 2 "service", 3 "register", 4 "unregister", 5 "daemon"
    std::optional<int> run;
    // The argument that followed -c.
    std::optional<std::string> cfg;
    // Service start mode for registration: 2 "auto", 3 "demand", 1 "disabled".
    std::optional<int> reg;
};

class application_context {
public:
    static application_context& instance();

    // Set by the service-manager host while the process runs under a service manager; else null.
    service_state* service_state_ptr = nullptr;
    // Set by start for the rest of the run.
    const option_table* options = nullptr;
    // Set by start: initialise, run the server until it stops, stop. A service-manager host calls it
    // on its worker thread; it may throw what start-up throws.
    std::function<void()> run_callback;
    // Set by start; valid until start returns.
    const configuration* config = nullptr;
    // Set by a service-manager host before it calls run_callback; the run calls it once the server
    // listens (and the service's engine has started), before it serves. Empty: nothing is called.
    std::function<void()> ready_callback;

private:
    application_context() = default;
};

// The loaded configuration; only while start runs.
const configuration& get_configuration();

}  // namespace qvx_service
