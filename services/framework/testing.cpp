#include "framework/testing.h"

#include <fcntl.h>
#include <unistd.h>

namespace qvx_service::testing {

struct logger_access {
    static void reset(logger& log) {
        std::unique_lock<std::mutex> guard(log.write_lock_);
        log.written_.wait(guard, [&log] { return !log.writing_; });
        log.pending_.clear();
        log.done_.store(log.queued_);
        if (log.fd_ >= 0) ::close(log.fd_);
        log.fd_ = -1;
        log.opened_ = false;
        log.healthy_ = true;
        log.name_.clear();
        log.path_.clear();
        log.threshold_.store(0);
        log.last_date_key_ = -1;
        log.failure_observer_ = nullptr;
        log.clock_.store(nullptr);
        std::lock_guard<std::mutex> ids(log.task_id_lock_);
        log.next_task_id_ = 1;
    }
    static void set_clock(logger& log, logger::clock_function clock) { log.clock_.store(clock); }
    static void break_file(logger& log) {
        std::lock_guard<std::mutex> guard(log.write_lock_);
        if (log.fd_ < 0) return;
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0) return;
        ::dup3(full, log.fd_, O_CLOEXEC);
        ::close(full);
    }
};

void reset_logger() { logger_access::reset(logger::instance()); }

void set_logger_clock(logger::clock_function clock) { logger_access::set_clock(logger::instance(), clock); }

void break_log_file() { logger_access::break_file(logger::instance()); }

}  // namespace qvx_service::testing
