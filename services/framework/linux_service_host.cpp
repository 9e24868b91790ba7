#include "linux_service_host.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "framework/app_info.h"
#include "framework/application_context.h"
#include "framework/report_event.h"
#include "framework/service_state.h"
#include "notification_window.h"
#include "platform/system/system.h"

namespace qvx_service {
namespace {

namespace svc = platform::service;

// Win32 exit codes of a stopped state that is not a clean stop: the stop event could not be made,
// or the run ended with an exception instead of a stop.
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;

// The service state record: one per process, shared by the service main thread and the control
// handler on the dispatcher thread, so every access goes through the lock.
struct service_record {
    std::mutex lock;
    svc::service_status status;
    std::unique_ptr<basic_service_state> stop_event;
    bool stop_requested = false;  // a stop came while starting, before the stop event existed
    bool failed = false;          // the run ended with a failure: the process exits with 1
};

service_record& record() {
    static service_record r;
    return r;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Sets the state and reports it; the caller holds the record's lock.
bool set_state_locked(service_record& r, std::uint32_t state, std::uint32_t controls, std::uint32_t exit_code,
                      std::uint32_t check_point) {
    r.status.controls_accepted = controls;
    r.status.current_state = state;
    r.status.win32_exit_code = exit_code;
    r.status.check_point = check_point;
    return svc::set_status(r.status);
}

void control_handler(std::uint32_t control) {
    if (control != svc::SERVICE_CONTROL_STOP) return;
    service_record& r = record();
    bool reported = false;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // A stop while the service starts is kept for the server, which stops as soon as it runs;
        // a second stop, or one that comes after the worker has ended, is ignored.
        const bool starting = r.status.current_state == svc::SERVICE_START_PENDING;
        if (r.status.current_state != svc::SERVICE_RUNNING && !starting) return;
        if (starting && r.stop_requested) return;
        if (!r.stop_event) {
            if (!starting) return;
            r.stop_requested = true;
        }
        reported = set_state_locked(r, svc::SERVICE_STOP_PENDING, 0, 0, 4);
        if (r.stop_event) r.stop_event->request_stop();
    }
    if (reported) {
        report_event("The service is stopped.", notice_event_id, event_type::information);
    } else {
        report_event("The service control manager's status update to 'SERVICE_STOP_PENDING' error.");
    }
}

// The body of the worker thread: initialise, serve until stopped, stop. What it throws is reported
// as start reports start-up failures; false then.
bool run_worker() {
    const std::function<void()>& run = application_context::instance().run_callback;
    if (!run) {
        report_event("Internal application error.");
        return false;
    }
    try {
        run();
        return true;
    } catch (const logger::exception& e) {
        report_event("exception: " + e.message());
    } catch (const configuration_exception& e) {
        report_event("exception: Configuration file is invalid: " + std::string(e.what()));
    } catch (const std::exception& e) {
        report_event("exception: " + std::string(e.what()));
    } catch (...) {
        report_event("exception: unknown exception");
    }
    return false;
}

void service_main() {
    application_context& context = application_context::instance();
    service_record& r = record();

    if (!svc::register_control_handler(control_handler)) {
        report_event("RegisterServiceCtrlHandler getting error.");
        return;
    }

    bool reported;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.status = svc::service_status{};
        r.status.service_type = svc::SERVICE_WIN32_OWN_PROCESS;
        r.stop_requested = false;
        r.failed = false;
        reported = set_state_locked(r, svc::SERVICE_START_PENDING, svc::SERVICE_ACCEPT_STOP, 0, 0);
    }
    if (!reported) report_event("The service control manager's status update to 'SERVICE_START_PENDING' error.");

    bool event_made = true;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        try {
            r.stop_event = std::make_unique<basic_service_state>();
            if (r.stop_requested) r.stop_event->request_stop();
        } catch (const std::bad_alloc&) {
            event_made = false;
        }
    }
    if (!event_made) {
        report_event("Stop event creation error.");
        std::lock_guard<std::mutex> guard(r.lock);
        r.failed = true;
        if (!set_state_locked(r, svc::SERVICE_STOPPED, 0, ERROR_NOT_ENOUGH_MEMORY, 1))
            report_event("The service control manager's status update to 'SERVICE_STOPPED' error.");
        return;
    }
    context.service_state_ptr = r.stop_event.get();

    // Running is reported once the server listens (the run calls back): the manager must not
    // send clients, or start units that need this one, before the service can answer them.
    context.ready_callback = [&r] {
        bool running_reported;
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (r.status.current_state != svc::SERVICE_START_PENDING) return;  // a stop came first
            running_reported = set_state_locked(r, svc::SERVICE_RUNNING, svc::SERVICE_ACCEPT_STOP, 0, 0);
        }
        if (running_reported) {
            report_event("The service is started.", notice_event_id, event_type::information);
        } else {
            report_event("The service control manager's status update to 'SERVICE_RUNNING' error.");
        }
    };

    bool finished = false;
    std::thread worker([&finished] { finished = run_worker(); });
    worker.join();

    std::lock_guard<std::mutex> guard(r.lock);
    context.ready_callback = nullptr;
    context.service_state_ptr = nullptr;
    r.stop_event.reset();
    r.failed = !finished;
    if (!set_state_locked(r, svc::SERVICE_STOPPED, 0, finished ? 0 : ERROR_SERVICE_SPECIFIC_ERROR, 3))
        report_event("The service control manager's status update to 'SERVICE_STOPPED' error.");
}

// Texts of the Windows codes the service stand-in answers with.
const char* windows_message(std::uint32_t code) {
    switch (code) {
        case svc::ERROR_SERVICE_ALREADY_RUNNING: return "An instance of the service is already running.";
        case svc::ERROR_SERVICE_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
        case svc::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
            return "The service process could not connect to the service controller.";
        case svc::ERROR_SERVICE_EXISTS: return "The specified service already exists.";
        default: return nullptr;
    }
}

}  // namespace

std::string format_system_error(const platform::error& error) {
    if (error.code == 0) return {};
    std::string text;
    if (error.domain == platform::error_domain::windows) {
        const char* message = windows_message(static_cast<std::uint32_t>(error.code));
        if (message == nullptr) return {};
        text = message;
    } else {
        text = std::generic_category().message(error.code);
    }
    return "System error " + std::to_string(error.code) + ": " + text + "\n";
}

linux_service_host::linux_service_host(platform::service::unit_settings settings) : settings_(std::move(settings)) {}

platform::service::unit_settings linux_service_host::settings_from_environment() {
    platform::service::unit_settings settings;
    // Set and not empty, it is taken as given: a relative path is refused when registering, never
    // replaced by the live unit tree.
    const char* root = std::getenv("QVX_UNIT_ROOT");
    if (root != nullptr && root[0] != '\0') settings.root = root;
    return settings;
}

int linux_service_host::run_as_service() {
    const std::string name = get_app_info("app_service_name");
    auto ran = svc::run_dispatcher(name, service_main);
    if (!ran && ran.err().code != 0) {
        report_event("StartServiceCtrlDispatcher: " + format_system_error(ran.err()));
        report_event("Possibly an attempt is made to start the service from command line. Use \"systemctl start " +
                     svc::unit_name(name) + "\" instead.");
        return 0;
    }
    // A run that failed (a start-up failure such as a port in use, or an exception on the service
    // thread) ends the process with 1, so that the service manager marks the unit failed.
    std::lock_guard<std::mutex> guard(record().lock);
    return record().failed ? 1 : 0;
}

int linux_service_host::register_service(const option_table& options, const configuration& config) {
    const int code = options.reg.value_or(2);
    const std::string config_name = config.get_file_name();
    svc::start_type type;
    switch (code) {
        case 2: type = svc::start_type::automatic; break;
        case 3: type = svc::start_type::demand; break;
        case 1: type = svc::start_type::disabled; break;
        default: return 0;
    }
    std::error_code ec;
    const std::string program = platform::system::program_path(ec);
    if (ec || program.empty()) {
        char line[64];
        std::snprintf(line, sizeof line, "GetModuleFileName failed w/err 0x%08x\n",
                      static_cast<unsigned>(ec ? ec.value() : ENOENT));
        print(line);
        return 0;
    }
    const std::string name = get_app_info("app_service_name");
    // The configuration name goes into the unit whole: one systemd cannot take is refused there,
    // never cut to fit.
    auto installed = svc::install(settings_, name, program, config_name, type);
    if (installed) {
        print(name + " is installed.\n");
    } else {
        report_event("Service registration failure: " + format_system_error(installed.err()));
    }
    return 0;
}

int linux_service_host::unregister_service() {
    const std::string name = get_app_info("app_service_name");
    auto removed = svc::remove(settings_, name, [&name](svc::stop_progress progress) {
        switch (progress) {
            case svc::stop_progress::stopping: print("Stopping " + name + "."); break;
            case svc::stop_progress::still_pending: print("."); break;
            case svc::stop_progress::stopped: print("\n" + name + " is stopped.\n"); break;
            case svc::stop_progress::failed_to_stop: print("\n" + name + " failed to stop.\n"); break;
        }
    });
    if (removed) {
        print(name + " is removed.\n");
    } else {
        report_event("Service un-registering failure: " + format_system_error(removed.err()));
    }
    return 1;
}

std::unique_ptr<console_notifier> linux_service_host::create_console_notifier(logger::task_logger& root) {
    return std::make_unique<notification_window>(root);
}

}  // namespace qvx_service
