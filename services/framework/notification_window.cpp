#include "notification_window.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/exception.h"
#include "platform/sync/sync.h"
#include "platform/user/user.h"

namespace qvx_service {

struct notification_window::record {
    logger::task_logger* task_logger = nullptr;
    win::HINSTANCE module = nullptr;
    std::atomic<win::HWND> window{nullptr};
    platform::sync::semaphore ready{0, 1};
    // Set when the window thread's loop has ended, so that teardown can wait for it with a limit.
    platform::sync::event finished{true, false};
};

namespace {

const char* message_name(win::UINT message) {
    switch (message) {
        case win::WM_CREATE: return "WM_CREATE";
        case win::WM_DESTROY: return "WM_DESTROY";
        case win::WM_CLOSE: return "WM_CLOSE";
        default: return "other";
    }
}

void log_message(const notification_window::record& r, win::HWND hwnd, win::UINT message) {
    // The handle's low 32 bits as a signed number.
    const auto handle = static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd)));
    const std::string text = R"({"hwnd":)" + std::to_string(handle) + R"(,"messageId":)" + std::to_string(message) +
                             R"(,"messageName":")" + message_name(message) + "\"}";
    try {
        r.task_logger->log_json(20, text);
    } catch (...) {
        // The window thread has no one to hand a failure to; the logger's failure observer has
        // reported the outage.
    }
}

win::LRESULT window_procedure(win::HWND hwnd, win::UINT message, win::WPARAM wparam, win::LPARAM lparam) {
    if (message == win::WM_CREATE) {
        const auto* create = reinterpret_cast<const win::CREATESTRUCTA*>(lparam);
        win::SetWindowLongPtrA(hwnd, 0, reinterpret_cast<win::LONG_PTR>(create->lpCreateParams));
    }
    const auto* r = reinterpret_cast<const notification_window::record*>(win::GetWindowLongPtrA(hwnd, 0));
    switch (message) {
        case win::WM_CREATE:
            if (r) log_message(*r, hwnd, message);
            break;
        case win::WM_DESTROY:
            if (r) log_message(*r, hwnd, message);
            win::PostQuitMessage(0);
            break;
        case win::WM_CLOSE:
            if (r) log_message(*r, hwnd, message);
            // To the process, not this thread: whichever thread does not block SIGINT takes it,
            // and the server's signal handling turns it into a stop.
            ::kill(::getpid(), SIGINT);
            break;
        default: break;
    }
    return win::DefWindowProcA(hwnd, message, wparam, lparam);
}

void window_thread(std::shared_ptr<notification_window::record> r) {
    win::HWND hwnd = win::CreateWindowExA(0, notification_window_class, nullptr, 0, 0, 0, 0, 0, win::HWND_MESSAGE,
                                          nullptr, r->module, r.get());
    if (hwnd == nullptr) {
        // The creator gives up after its wait: the semaphore is never released.
        r->finished.set();
        return;
    }
    r->window.store(hwnd);
    r->ready.release();
    win::MSG msg{};
    for (;;) {
        const win::BOOL got = win::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        win::TranslateMessage(&msg);
        win::DispatchMessageA(&msg);
    }
    r->finished.set();
}

}  // namespace

notification_window::notification_window(logger::task_logger& task_logger) : record_(std::make_shared<record>()) {
    record_->task_logger = &task_logger;
    record_->module = win::GetModuleHandleA(nullptr);

    win::WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.cbWndExtra = sizeof(void*);
    window_class.hInstance = record_->module;
    window_class.lpszClassName = notification_window_class;
    if (win::RegisterClassA(&window_class) == 0) throw exception("Failed to register window class");

    thread_ = std::thread(window_thread, record_);
    if (!record_->ready.wait(notification_window_wait_ms) || record_->window.load() == nullptr) {
        // A thread that ended has taken its windows with it, so the class can go; one that still
        // runs keeps the record alive through its own reference.
        if (record_->finished.wait(0)) {
            thread_.join();
            win::UnregisterClassA(notification_window_class, record_->module);
        } else {
            thread_.detach();
        }
        throw exception("Failed to create notification window");
    }
}

notification_window::~notification_window() {
    // After WM_CLOSE the window is gone already and the send answers at once.
    win::SendMessageA(record_->window.load(), win::WM_DESTROY, 0, 0);
    if (record_->finished.wait(notification_window_wait_ms)) {
        thread_.join();
    } else {
        thread_.detach();
    }
    win::UnregisterClassA(notification_window_class, record_->module);
}

}  // namespace qvx_service
