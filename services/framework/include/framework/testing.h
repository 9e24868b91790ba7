#pragma once
// Test seams of the framework. Production code never includes this header.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "framework/logger.h"
#include "framework/report_event.h"

namespace qvx_service::testing {

// Closes the log file and puts the process's logger back to its state before open: not opened,
// task ids from 1, no date seen, the system clock, no failure observer.
void reset_logger();

// Replaces the logger's clock (null: the system clock). Set it while no other thread logs.
void set_logger_clock(logger::clock_function clock);

// Makes the next writes of the open log file fail (its descriptor is pointed at /dev/full) until the
// logger reopens the file.
void break_log_file();

// While it holds, the records that request tasks post queue up unwritten, as behind a log disk
// that has stopped answering, and a reply that waits for its records waits with them. release()
// (or the destructor) writes what queued and lets the waiting go on.
class log_write_hold {
public:
    log_write_hold();
    ~log_write_hold();
    log_write_hold(const log_write_hold&) = delete;
    log_write_hold& operator=(const log_write_hold&) = delete;

    void release();

private:
    bool held_ = true;
};

struct reported_event {
    std::string text;
    std::uint32_t event_id;
    event_type type;
};

// While it lives, report_event records its reports here instead of writing them anywhere.
class report_capture {
public:
    report_capture();
    ~report_capture();
    report_capture(const report_capture&) = delete;
    report_capture& operator=(const report_capture&) = delete;

    std::vector<reported_event> events() const;
    std::vector<std::string> texts() const;
};

}  // namespace qvx_service::testing
