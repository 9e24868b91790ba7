#pragma once
// The child-process launcher: runs an outside program with its standard output and error captured
// in fresh temporary files (or discarded), waits for it with a time-out, kills it when the time-out
// expires, and hands back the exit code and both outputs. Deciding what an exit code, a time-out or
// an error text means is the caller's job: the launcher never fails a request itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/logger.h"

namespace qvx_service {

class process_result {
public:
    static constexpr int ended = 0;        // the child ended by itself before the time-out
    static constexpr int not_started = 1;  // the child was never started
    static constexpr int killed = 2;       // the child was killed at the time-out

    process_result() = default;
    process_result(std::uint32_t exit_code, int state, std::string stdout_text, std::string stderr_text)
        : exit_code_(exit_code),
          state_(state),
          stdout_text_(std::move(stdout_text)),
          stderr_text_(std::move(stderr_text)) {}

    // 0-255 as the child ended (128 + the signal when a signal ended it); 0 when it was not started
    // or was killed at the time-out.
    std::uint32_t exit_code() const { return exit_code_; }
    int state() const { return state_; }
    // Each output is complete up to twice process_provider::capture_keep_bytes; a longer one holds
    // its beginning, a line "[N bytes left out]" and its end.
    const std::string& stdout_text() const { return stdout_text_; }
    std::string stderr_text() const { return stderr_text_; }

private:
    std::uint32_t exit_code_ = 0;
    int state_ = not_started;
    std::string stdout_text_;
    std::string stderr_text_;
};

// One argument of a child's command line, handed to the child as it stands (no shell, no quoting).
// A confidential argument (a password) is shown as asterisks in the log.
struct process_argument {
    process_argument(std::string value, bool is_confidential = false)
        : text(std::move(value)), confidential(is_confidential) {}
    process_argument(const char* value) : text(value) {}

    std::string text;
    bool confidential = false;
};

class process_provider {
public:
    // Not derived from std::exception: catchers name it apart from standard exceptions.
    class exception {
    public:
        explicit exception(std::string message) : message_(std::move(message)) {}
        const std::string& message() const noexcept { return message_; }

    private:
        std::string message_;
    };

    // `output_location` is the folder for the capture files ("/" is appended when missing), or
    // exactly "NUL" to discard both outputs. `timeout_ms` is how long the child may run; 0 or less
    // kills it at once. `memory_limit` caps the child's address space in bytes (0: no cap).
    process_provider(std::string output_location, int timeout_ms, std::uint64_t memory_limit = 0);

    bool discards_output() const { return output_location_ == "NUL"; }
    const std::string& output_location() const { return output_location_; }
    int timeout() const { return timeout_ms_; }
    std::uint64_t memory_limit() const { return memory_limit_; }

    // How much of each captured output is kept: its first and its last this many bytes; what lies
    // between is left out and counted in the log.
    static constexpr std::size_t capture_keep_bytes = 64 * 1024;

    // Runs arguments[0] (an absolute program path) with the other arguments and blocks until the
    // child has ended or been killed and its outputs are collected. `elapsed`, when given, receives
    // the milliseconds waited, counted in 25 ms polls. The child and everything it started (in a
    // cgroup of its own where this process may make one, else with this process as their
    // subreaper) are ended before run returns, whether the child ended by itself or was killed.
    // Raises only what the task logger raises.
    void run(process_result& result, logger::task_logger& task, const std::vector<process_argument>& arguments,
             int* elapsed = nullptr) const;

    // The absolute path of the running program; raises exception "GetModuleFileName failed".
    static std::string get_module_file_name();
    // get_module_file_name up to and including its last '/'; raises exception
    // "Unexpected application path" when there is none.
    static std::string get_module_directory();

private:
    std::string output_location_;
    int timeout_ms_;
    std::uint64_t memory_limit_;
};

// The command line as the log shows it: each argument preceded by one blank, quoted when it would
// not read as one argument, confidential ones as asterisks.
std::string command_line_for_log(const std::vector<process_argument>& arguments);

}  // namespace qvx_service
