// The service side of a Type=notify unit: status datagrams to $NOTIFY_SOCKET, SIGTERM as the stop
// control.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/unique_fd.h"
#include "platform/service/service.h"
#include "platform/service/testing.h"
#include "service_internal.h"

namespace platform::service {

// Runs a service body on its own thread while the calling thread waits for SIGTERM or for the body
// to end. One shared state, guarded by a mutex, holds the notify socket and the control handler.
// run_dispatcher fills it before the service thread starts and clears it after that thread is
// joined, so handlers can be registered and status sent only in between. A stop request merely
// calls the handler; the service body itself must return for the dispatcher to finish.
hooks& testing_hooks() {
    static hooks h{[](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    return h;
}

namespace testing {
// An empty function puts the real sleep back.
void set_sleep(std::function<void(int ms)> sleep) {
    testing_hooks().sleep_ms =
        sleep ? std::move(sleep) : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}
}  // namespace testing

namespace {

// The mutex guards the other three members. notify is valid only while running is true.
struct dispatcher_state {
    std::mutex mutex;
    bool running = false;
    unique_fd notify;
    std::function<void(std::uint32_t)> handler;
};

dispatcher_state& state() {
    static dispatcher_state s;
    return s;
}

// A datagram socket connected to $NOTIFY_SOCKET ('/' a path, '@' an abstract name).
result<unique_fd> connect_notify_socket() {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || (name[0] != '/' && name[0] != '@')) return windows_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::size_t length = std::strlen(name);
    // Leaves room for the closing zero: with the 108 bytes Linux gives sun_path, a name of 107
    // fits and one of 108 is refused.
    if (length >= sizeof addr.sun_path) return windows_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    std::memcpy(addr.sun_path, name, length);
    if (name[0] == '@') addr.sun_path[0] = '\0';
    unique_fd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return last_posix_error();
    // A path counts its closing zero; an abstract name must not, as its length is part of the
    // name. With sun_path at offset 2, "/run/n" gives 2 + 6 + 1 = 9 and "@abc" gives 2 + 4 = 6.
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), size) != 0)
        return windows_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return fd;
}

}  // namespace

result<void> run_dispatcher(std::string_view, std::function<void()> service_main) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.running) return windows_error(ERROR_SERVICE_ALREADY_RUNNING);
    }
    // Done before the signal mask is touched, so a failure here has nothing to undo.
    auto notify = connect_notify_socket();
    if (!notify) return notify.err();

    // Blocked before the service thread exists, so no thread ever takes SIGTERM's default action;
    // the signalfd below receives it instead.
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // pthread_sigmask returns its error code and does not set errno, hence posix_error(rc).
    if (int rc = ::pthread_sigmask(SIG_BLOCK, &term, &previous); rc != 0) return posix_error(rc);
    auto restore_mask = [&] { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); };
    unique_fd signals(::signalfd(-1, &term, SFD_CLOEXEC));
    unique_fd finished(::eventfd(0, EFD_CLOEXEC));
    if (!signals.valid() || !finished.valid()) {
        // Taken before restore_mask(), whose call could change errno.
        error e = last_posix_error();
        restore_mask();
        return e;
    }
    {
        std::lock_guard lock(s.mutex);
        // Set before the thread starts, so that service_main can register its handler and report
        // status from its first line.
        s.running = true;
        s.notify = std::move(*notify);
        s.handler = nullptr;
    }

    std::exception_ptr failure;
    std::thread service_thread([&] {
        try {
            service_main();
        } catch (...) {
            // An exception leaving a thread's function would end the process. It is kept here, and
            // read only after join(), which makes the access orderly without a lock.
            failure = std::current_exception();
        }
        // Reached after a normal return and after an exception alike; without this write the poll
        // below would wait forever.
        std::uint64_t one = 1;
        while (::write(finished.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    });

    for (;;) {
        pollfd fds[2] = {{signals.get(), POLLIN, 0}, {finished.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // cannot happen with valid descriptors; wait for the service thread below
        }
        // Looked at before the finished event, so a SIGTERM that arrives together with the end of
        // the service still reaches the handler.
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                std::function<void(std::uint32_t)> handler;
                {
                    std::lock_guard lock(s.mutex);
                    // Copied so that the call runs without the mutex: a handler usually reports
                    // SERVICE_STOP_PENDING, and set_status takes the same lock.
                    handler = s.handler;
                }
                if (handler) handler(SERVICE_CONTROL_STOP);
            }
        }
        if (fds[1].revents & POLLIN) break;
    }
    service_thread.join();

    {
        std::lock_guard lock(s.mutex);
        s.running = false;
        // Closed under the mutex, so set_status cannot be sending on the descriptor at that
        // moment.
        s.notify.reset();
        s.handler = nullptr;
    }
    restore_mask();
    // Rethrown last, when the state is cleared and the mask restored, so the caller can run the
    // dispatcher again.
    if (failure) std::rethrow_exception(failure);
    return {};
}

// A later call replaces the earlier handler.
result<void> register_control_handler(std::function<void(std::uint32_t control)> handler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.running) return windows_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    s.handler = std::move(handler);
    return {};
}

bool set_status(const service_status& status) {
    std::string text;
    switch (status.current_state) {
        case SERVICE_START_PENDING: text = "STATUS=starting"; break;
        case SERVICE_RUNNING: text = "READY=1"; break;
        case SERVICE_STOP_PENDING: text = "STOPPING=1"; break;
        case SERVICE_STOPPED:
            text = "STATUS=stopped";
            // Exit code 5 gives two lines in one datagram, "STATUS=stopped" and "ERRNO=5".
            if (status.win32_exit_code != 0) text += "\nERRNO=" + std::to_string(status.win32_exit_code);
            break;
        default: return false;
    }
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.notify.valid()) return false;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a vanished receiver into an error return and not a SIGPIPE that could
        // end the service.
        sent = ::send(s.notify.get(), text.data(), text.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(text.size());
}

}  // namespace platform::service
