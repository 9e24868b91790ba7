#pragma once
// The service's log file: one compact JSON object per line, written through task loggers.
//
// Every record starts with "gid", "name", "time", "pid", "level", "tid", "taskid" and goes on with
// the record's own members. A record is written when its level is at least the threshold given to
// open (10 to 60). The file is rotated to ".1" ... ".7" on the first record written after the UTC
// date has changed since the previous record of the process.

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvx_service {

namespace testing {
struct logger_access;
}

class logger {
public:
    // Not derived from std::exception: catchers name these apart from standard exceptions.
    class exception {
    public:
        explicit exception(std::string message) : message_(std::move(message)) {}
        virtual ~exception() = default;
        const std::string& message() const noexcept { return message_; }

    private:
        std::string message_;
    };
    class io_exception : public exception {
    public:
        using exception::exception;
    };
    class invalid_parameter_exception : public exception {
    public:
        using exception::exception;
    };
    class not_initialized_exception : public exception {
    public:
        using exception::exception;
    };

    class task_logger;

    using clock_function = std::chrono::system_clock::time_point (*)();

    static logger& instance();

    // Opens the log file for appending, creating missing folders. Raises io_exception
    // "Can't create or open log file." or invalid_parameter_exception "Log level is incorrect.".
    // A second call after a successful one does nothing.
    void open(const std::string& path, int level, const std::string& name);

    // Writes one finished record line (without its line end) under the write lock, rotating first
    // when the UTC date has changed. A failed write raises io_exception; the next record tries
    // again, reopening the file. Bytes that are not UTF-8 are written as U+FFFD, so that every
    // line stays one JSON text however hostile the strings a record carries.
    void write_line(std::string_view text);

    // As write_line, for a caller that does not wait to learn how the write went: the line joins
    // the lines of other threads that the thread writing at the moment writes in one go (or this
    // thread writes them, when no other is). Records keep the order in which they are posted. A
    // failed write is reported to the failure observer only. Returns the line's number for
    // wait_written.
    std::uint64_t post_line(std::string_view text);
    // As post_line for several lines, each ended by '\n', written in one go with the others.
    std::uint64_t post_lines(std::string_view lines);

    // Returns once the line post_line numbered, and every line before it, has been written (or
    // lost to a failed write).
    void wait_written(std::uint64_t number);
    // Whether wait_written(number) would return at once.
    bool written(std::uint64_t number) const { return done_.load(std::memory_order_acquire) >= number; }

    std::uint64_t next_task_id();

    bool enabled(int level) const { return level >= threshold_.load(std::memory_order_relaxed); }
    const std::string& name() const { return name_; }
    const std::string& file_path() const { return path_; }

    // Called (under the write lock) on the first failed write after a working state, so that an
    // outage is reported once, not once per record.
    void set_failure_observer(std::function<void(const std::string&)> observer);

    std::chrono::system_clock::time_point now() const;

    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

private:
    logger() = default;
    ~logger();

    bool reopen_locked();
    void rotate_locked();
    void fail_locked(const std::string& message);
    // Queues the line, rotating first when the date has changed (after the lines queued before).
    void append_locked(std::unique_lock<std::mutex>& guard, std::string_view text);
    // As append_locked for `count` lines already valid UTF-8, each with its line end.
    void append_prepared_locked(std::unique_lock<std::mutex>& guard, std::string_view lines, std::uint64_t count);
    // Writes the queued lines; the caller holds the lock and is the only writer. False on failure.
    bool write_pending_locked();
    // Writes queued lines until none are left, releasing the lock while each batch is written.
    void flush_pending(std::unique_lock<std::mutex>& guard);

    friend struct testing::logger_access;

    std::mutex write_lock_;
    bool healthy_ = true;  // false from a failed write until the next successful one
    bool opened_ = false;
    std::string path_;
    int fd_ = -1;
    int last_date_key_ = -1;
    std::string pending_;                 // lines queued for the writing thread, each with its line end
    std::string batch_;                   // the lines being written (reused between batches)
    bool writing_ = false;                // a thread is writing queued lines with the lock released
    std::uint64_t queued_ = 0;            // lines queued so far
    std::atomic<std::uint64_t> done_{0};  // lines written (or lost to a failure) so far
    std::condition_variable written_;
    std::function<void(const std::string&)> failure_observer_;

    // Counted without a lock: every request takes one. On a cache line of its own, as the
    // members that every record reads are: the network threads change this one (and the
    // writers the ones above) for every request.
    alignas(64) std::atomic<std::uint64_t> next_task_id_{1};

    alignas(64) std::atomic<int> threshold_{0};
    std::atomic<clock_function> clock_{nullptr};
    std::string name_;
    std::string name_json_;  // the name as a JSON string, quotes included, as every record has it
};

// One logging context: stamps its records with the task's identifiers, writes "taskBegin" when
// made and "taskEnd" when deleted. Used by one thread at a time.
class logger::task_logger {
public:
    // What a failed write of one of the task's records does: raise logger::io_exception (or
    // not_initialized_exception) to the caller, or go unnoticed by the caller, the logger's failure
    // observer having reported the outage. Request tasks ignore them: a logging failure must never
    // fail a request. Text that is not JSON raises either way.
    enum class write_failure { raise, ignore };

    // `accepted_request`, when given, is a JSON object whose members follow "parent" in the begin
    // record; a text that is not one raises invalid_parameter_exception
    // "RequestAccepted JSON string is invalid." whatever the threshold.
    task_logger(std::string gid, std::string task_name, std::string parent_name, std::uint64_t parent_pid,
                std::uint64_t parent_task_id, std::optional<std::string_view> accepted_request = std::nullopt,
                write_failure on_write_failure = write_failure::raise, bool hold = false);
    // Members the caller wrote as JSON itself: the text of an object without its braces.
    struct accepted_members {
        std::string_view json;
    };
    // As above, with members known to be JSON (made by the caller's own writer), which the begin
    // record takes as they are instead of parsing them again.
    task_logger(std::string gid, std::string task_name, std::string parent_name, std::uint64_t parent_pid,
                std::uint64_t parent_task_id, accepted_members accepted, write_failure on_write_failure,
                bool hold = false);
    // Writes the "taskEnd" record; never throws.
    ~task_logger();

    task_logger(const task_logger&) = delete;
    task_logger& operator=(const task_logger&) = delete;

    void log_message(int level, std::string_view text);
    // The members of `json_text`, which must be one JSON object ("Incoming JSON string is invalid.").
    void log_json(int level, std::string_view json_text);
    // The members of an in-memory JSON object.
    void log_value(const rapidjson::Value& object, int level = 30);

    // Writes the first 10 lines of a child's error output as level-20 "processOutput" records.
    void parse_process_output(std::string_view text);

    void log_service_version(std::string_view version);
    // {"reqInput": data}; a "data" longer than max_logged_input_bytes as compact JSON is shown cut
    // to that size (still JSON), with "reqInputBytesLeftOut": the bytes not shown.
    void log_request_input(const rapidjson::Value& data);
    void log_response_output(const rapidjson::Value& body);
    // The "resOutput" member of log_response_output's record for `body`, as JSON text, for a
    // caller that writes the same output for many requests; log_response_output_member writes
    // the record with it.
    static std::string response_output_member(const rapidjson::Value& body);
    void log_response_output_member(std::string_view member);
    void log_response_sent_part(int status, std::string_view message);
    void log_response_sent();

    // Returns once every record of this task so far is in the file (request tasks post their
    // records; the reply waits for them so that a client who got it finds them there).
    void wait_until_written();

    // A task whose failed writes go unnoticed may hold its records (`hold`, its begin record
    // among them) and post them together, in one write: at the next wait_until_written and at
    // its end.
    bool holds_records() const { return hold_; }
    // For a holding task's owner that posts the records of several tasks in one write: appends
    // the records held so far to `out` (each with its line end) and holds none.
    void take_held(std::string& out);
    // As take_held after the "taskEnd" record, which the destructor then no longer writes.
    void end_into(std::string& out);

    const std::string& gid() const { return gid_; }
    const std::string& task_name() const { return task_name_; }
    std::uint64_t task_id() const { return task_id_; }

private:
    // The task's identifiers only, its begin record still to be written by the caller.
    struct identity {};
    task_logger(identity, std::string gid, std::string task_name, std::string parent_name, std::uint64_t parent_pid,
                std::uint64_t parent_task_id, write_failure on_write_failure, bool hold);

    // A record of the task with `members`, then `raw_members` (JSON members, without braces).
    template <class Members>
    void write_record(int level, Members&& members, std::string_view raw_members = {});
    void write_begin(const rapidjson::Value* accepted, std::string_view raw_accepted);

    std::string gid_;
    std::string gid_json_;  // the gid as a JSON string, quotes included, as every record has it
    std::string task_name_;
    std::string parent_name_;
    std::uint64_t parent_pid_;
    std::uint64_t parent_task_id_;
    std::uint64_t task_id_;
    std::uint64_t process_id_;
    write_failure on_write_failure_;
    std::uint64_t last_posted_ = 0;
    bool hold_ = false;
    bool ended_ = false;
    std::string held_;  // held records, each with its line end

    void post_held();
};

// A document for a parse that lives only as long as the caller's scope: its values go into a
// per-thread buffer of the calling thread while no other such document there holds it, so that
// the small bodies of the request path cost no block of their own (larger ones grow into blocks
// as any document's do).
class scratch_document {
public:
    scratch_document();
    ~scratch_document();
    scratch_document(const scratch_document&) = delete;
    scratch_document& operator=(const scratch_document&) = delete;

    rapidjson::Document& get() { return *document_; }

private:
    bool holds_buffer_ = false;
    // The parser's stack allocates through this one instead of one it would allocate itself.
    rapidjson::CrtAllocator stack_allocator_;
    std::optional<rapidjson::MemoryPoolAllocator<>> pool_;
    std::optional<rapidjson::Document> document_;
};

// Outside JSON (request bodies, texts given to log_json) nested deeper than this, arrays and
// objects within each other, is refused before any parse: the parsers of the services and the
// writers that copy values into the log work recursively, and a few hundred kilobytes of '['
// would exhaust a thread's stack.
inline constexpr std::size_t max_json_depth = 1000;

// How much of a request's input its task log shows: a request of megabytes must not make a log
// line of megabytes.
inline constexpr std::size_t max_logged_input_bytes = 4096;

// True when the text, read as JSON, opens more than `limit` arrays or objects within each other
// (brackets inside strings do not count). Looks at the bracket structure only: a text that is not
// JSON may pass.
bool json_nesting_exceeds(std::string_view text, std::size_t limit = max_json_depth);

// Formats a time as the log's 24-character UTC text with milliseconds (cut, not rounded) and a
// trailing Z, as in 2016-02-17T11:11:23.123Z.
std::string format_log_time(std::chrono::system_clock::time_point time);

}  // namespace qvx_service
