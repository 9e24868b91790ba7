#pragma once
// The console run's outside stop channel: a hidden message-only window of the class
// "QVXServiceNotificationWindow" on a thread of its own. WM_CLOSE sent to it raises SIGINT, which
// stops the server as Ctrl+C does. The messages it handles are logged through the root task logger.

#include <memory>
#include <thread>

#include "framework/logger.h"
#include "framework/service_host.h"

namespace qvx_service {

inline constexpr const char* notification_window_class = "QVXServiceNotificationWindow";
// How long creation waits for the window and teardown for its thread.
inline constexpr std::uint32_t notification_window_wait_ms = 20000;

class notification_window : public console_notifier {
public:
    // Registers the class, starts the window thread and waits until the window exists. Throws
    // qvx_service::exception "Failed to register window class" or "Failed to create notification
    // window".
    explicit notification_window(logger::task_logger& task_logger);
    // Sends WM_DESTROY (the thread then ends), waits for the thread, unregisters the class.
    ~notification_window() override;

    notification_window(const notification_window&) = delete;
    notification_window& operator=(const notification_window&) = delete;

    struct record;

private:
    // Shared with the window thread, which may outlive a creation that gave up waiting for it.
    std::shared_ptr<record> record_;
    std::thread thread_;
};

}  // namespace qvx_service
