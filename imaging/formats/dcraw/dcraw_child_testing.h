// The family's hostile-input tests run each step in a forked child with 1 GiB of address space and
// a watchdog: what the step answered, the records left on the child's error stack, how long it
// took, and whether the child ended by itself.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "runtime/child_testing.h"
#include "runtime/kr_err.h"

namespace dcraw_testing {

struct child_result {
    int32_t answer = -1, records = -1;
    bool exited = false;
    double seconds = 0;
};

inline child_result in_child(const std::function<int32_t()>& step) {
    child_result out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return out;
    if (child == 0) {
        test_child::limit_address_space(uint64_t{1} << 30);
        ::alarm(20);
        KR_error_clear();
        const int32_t answer = step();
        const int32_t result[2] = {answer, KR_err_count_get()};
        (void)!::write(fds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(fds[1]);
    int32_t got[2] = {-1, -1};
    const ssize_t n = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == static_cast<ssize_t>(sizeof got);
    out.answer = got[0];
    out.records = got[1];
    return out;
}

}  // namespace dcraw_testing
