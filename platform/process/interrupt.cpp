// Ctrl+C for a console process: SIGINT through a pidfd, then a wait on the same pidfd, so that a
// pid reused meanwhile is never signalled or waited for.
#include <poll.h>
#include <signal.h>
#include <unistd.h>
extern "C" {  // glibc 2.36 declares the pidfd calls without C linkage
#include <sys/pidfd.h>
}

#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/common/unique_fd.h"
#include "platform/process/process.h"

namespace platform::process {
namespace {

constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_invalid_parameter = 87;
constexpr std::uint32_t error_timeout = 1460;

error signal_failure(int e) {
    // EINVAL or ENOENT (the kernel's answer varies): a thread id rather than a process id.
    if (e == ESRCH || e == EINVAL || e == ENOENT) return windows_error(error_invalid_parameter);
    if (e == EPERM) return windows_error(error_access_denied);
    return posix_error(e);
}

// Whether the process behind the pidfd ends within the time-out (0 tests once, wait_forever waits
// without limit). poll takes at most INT_MAX ms at a time, so a longer wait is taken in steps.
result<bool> ends_within(int pidfd, std::uint32_t timeout_ms) {
    using clock = std::chrono::steady_clock;
    const bool forever = timeout_ms == wait_forever;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int step = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            step = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        pollfd p{pidfd, POLLIN, 0};
        const int n = ::poll(&p, 1, step);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return last_posix_error();
        if (n == 0 && step == 0) return false;
    }
}

}  // namespace

result<void> interrupt(pid_t pid, std::uint32_t timeout_ms) {
    // 0 and negative pids would name process groups (or everything) to kill(2).
    if (pid <= 0) return windows_error(error_invalid_parameter);
    if (pid == ::getpid()) return windows_error(error_access_denied);
    unique_fd pidfd(::pidfd_open(pid, 0));
    if (!pidfd.valid()) return signal_failure(errno);
    // The group is read first: when the pidfd shows the target alive after that, the pid had not
    // passed to another process when it was read. An ended process that nobody has reaped yet has
    // nothing left to interrupt.
    const pid_t group = ::getpgid(pid);
    auto ended = ends_within(pidfd.get(), 0);
    if (!ended) return ended.err();
    if (*ended) return {};
    // The group of this process is never signalled, whoever leads it.
    if (group == pid && group != ::getpgrp()) {
        if (::killpg(group, SIGINT) != 0) return signal_failure(errno);
    } else if (::pidfd_send_signal(pidfd.get(), SIGINT, nullptr, 0) != 0) {
        return signal_failure(errno);
    }
    ended = ends_within(pidfd.get(), timeout_ms);
    if (!ended) return ended.err();
    if (!*ended) return windows_error(error_timeout);
    return {};
}

}  // namespace platform::process
