// Hosting a program as a system service: a systemd unit (Type=notify) stands for the service
// entry, $NOTIFY_SOCKET datagrams for status reports and SIGTERM for the stop control.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/common/result.h"

namespace platform::service {

// Service states, controls and error codes with the values the service code compares.
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;

inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr std::uint32_t ERROR_SERVICE_EXISTS = 1073;

struct unit_settings {
    // anything else: an offline tree (systemctl --root), no running-state steps; install and remove
    // refuse a root that is not an absolute path (EINVAL)
    std::string root = "/";
    std::string unit_dir = "/usr/local/lib/systemd/system";
    std::string systemctl = "/usr/bin/systemctl";
};

// auto: enabled (WantedBy=multi-user.target); demand: the unit file only; disabled: masked.
enum class start_type { automatic = 2, demand = 3, disabled = 4 };

enum class stop_progress {
    stopping,       // the stop was requested (print "Stopping <name>.")
    still_pending,  // one more second in the stopping state (print ".")
    stopped,        // the service has stopped
    failed_to_stop  // it left the stopping state without stopping
};

// "Quorvex PDF Conversion Service" -> "quorvex-pdf-conversion-service.service": ASCII letters
// lowered, digits, '_' and '-' kept, every other byte '-'.
std::string unit_name(std::string_view service_name);

// The unit text install() writes. Fails with EINVAL for paths systemd cannot take (relative, a
// control character, or in the program path any of $ " ' \, which systemd refuses in an executable
// name) and ENAMETOOLONG for a path of PATH_MAX bytes or more: never a cut path.
result<std::string> unit_text(std::string_view service_name, std::string_view program, std::string_view config);

// Writes the unit (Windows error 1073 when it exists already) and applies the start type.
result<void> install(const unit_settings& settings, std::string_view service_name, std::string_view program,
                     std::string_view config, start_type type);

// Stops the service when it runs (reporting progress once a second), disables and unmasks it and
// deletes the unit. Windows error 1060 when there is no unit.
result<void> remove(const unit_settings& settings, std::string_view service_name,
                    const std::function<void(stop_progress)>& progress);

// Runs the service: needs $NOTIFY_SOCKET (else Windows error 1063, as outside a service
// manager). Call it before the process starts any thread: it blocks SIGTERM first, so that every
// later thread inherits the block, runs service_main on a new thread and turns each SIGTERM into
// the control SERVICE_CONTROL_STOP for the registered handler, on the calling thread. Returns
// once service_main has returned.
result<void> run_dispatcher(std::string_view service_name, std::function<void()> service_main);

// The handler for controls; only while run_dispatcher runs (else Windows error 1063).
result<void> register_control_handler(std::function<void(std::uint32_t control)> handler);

struct service_status {
    std::uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
    std::uint32_t current_state = 0;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    std::uint32_t service_specific_exit_code = 0;
    std::uint32_t check_point = 0;
    std::uint32_t wait_hint = 0;
};

// Reports the state to the service manager: start pending "STATUS=starting", running "READY=1",
// stop pending "STOPPING=1", stopped "STATUS=stopped" (with "ERRNO=<code>" for a non-zero Win32
// exit code). False when nothing was sent (no dispatcher, unknown state, send failure).
bool set_status(const service_status& status);

}  // namespace platform::service
