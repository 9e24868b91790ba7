#include "framework/logger.h"

#include <fcntl.h>
#include <pthread.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/system/system.h"

namespace qvx_service {
namespace {

using json_writer = rapidjson::Writer<rapidjson::StringBuffer>;

struct civil_date {
    int year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
civil_date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), m, d};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// year * 400 + month * 31 + day of the UTC date: changes exactly when the date does.
int date_key(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    const civil_date date = civil_from_days(floor_div(seconds, 86400));
    return date.year * 400 + static_cast<int>(date.month) * 31 + static_cast<int>(date.day);
}

int open_log_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Writes all of the text, going on after short writes.
bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at the start of `s` (shortest form, no surrogates, at
// most U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return s.size() >= 2 && (b(1) & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (s.size() < 3 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (s.size() < 4 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

// Appends the text with every byte that does not start a well-formed UTF-8 sequence replaced by
// U+FFFD. Such bytes are never ASCII, so the JSON structure of a record line is kept.
void append_utf8(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, the usual content, are copied in one piece.
        std::size_t j = i;
        // Eight bytes at a time while none of them has its high bit set.
        for (std::uint64_t word; j + sizeof word <= text.size(); j += sizeof word) {
            std::memcpy(&word, text.data() + j, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
        }
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
        out.append(text.data() + i, j - i);
        i = j;
        if (i == text.size()) break;
        const std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
}

void write_string(json_writer& w, std::string_view text) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void write_key(json_writer& w, std::string_view key) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

// The text as a JSON string, quotes included, exactly as the records' writer writes it.
std::string json_string(std::string_view text) {
    // Made for every task: the buffer and the writer's stack are kept by the thread.
    thread_local rapidjson::StringBuffer buffer;
    thread_local json_writer w;
    buffer.Clear();
    w.Reset(buffer);
    write_string(w, text);
    std::string quoted(buffer.GetString(), buffer.GetSize());
    if (buffer.GetSize() > 65536) {
        buffer.Clear();
        buffer.ShrinkToFit();
    }
    return quoted;
}

void put_text(rapidjson::StringBuffer& buffer, std::string_view text) {
    std::memcpy(buffer.Push(text.size()), text.data(), text.size());
}

template <class Number>
void put_number(rapidjson::StringBuffer& buffer, Number n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    put_text(buffer, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void write_members(json_writer& w, const rapidjson::Value& object) {
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        w.Key(it->name.GetString(), it->name.GetStringLength());
        it->value.Accept(w);
    }
}

// A JSON value written compactly into at most `limit` bytes: once the next piece would not fit, a
// string is cut at a character boundary, every member and element after the cut is left out, and
// the arrays and objects still open are closed, so the text stays JSON. The pieces come in the
// order a whole copy writes them, so the whole copy's size less this one's is what was left out.
// Bytes that are not UTF-8 are written as U+FFFD here already, as write_line would.
class bounded_json {
public:
    explicit bounded_json(std::size_t limit) : limit_(limit) {}

    void value(const rapidjson::Value& v) {
        if (cut_) return;
        switch (v.GetType()) {
            case rapidjson::kNullType: piece("null"); break;
            case rapidjson::kFalseType: piece("false"); break;
            case rapidjson::kTrueType: piece("true"); break;
            case rapidjson::kStringType: string(std::string_view(v.GetString(), v.GetStringLength())); break;
            case rapidjson::kNumberType: {
                rapidjson::StringBuffer number;
                json_writer w(number);
                v.Accept(w);
                piece(std::string_view(number.GetString(), number.GetSize()));
                break;
            }
            case rapidjson::kObjectType: {
                if (!open('{')) return;
                bool first = true;
                for (auto it = v.MemberBegin(); it != v.MemberEnd() && !cut_; ++it) {
                    const std::size_t member_start = out_.size();
                    if (!first && !piece(",")) break;
                    first = false;
                    string(std::string_view(it->name.GetString(), it->name.GetStringLength()));
                    if (!cut_) piece(":");
                    const std::size_t value_start = out_.size();
                    if (!cut_) value(it->value);
                    // A key without the beginning of its value is no JSON: the member goes whole.
                    if (cut_ && out_.size() == value_start) out_.resize(member_start);
                }
                close('}');
                break;
            }
            case rapidjson::kArrayType: {
                if (!open('[')) return;
                bool first = true;
                for (auto it = v.Begin(); it != v.End() && !cut_; ++it) {
                    const std::size_t element_start = out_.size();
                    if (!first && !piece(",")) break;
                    first = false;
                    const std::size_t value_start = out_.size();
                    value(*it);
                    if (cut_ && out_.size() == value_start) out_.resize(element_start);
                }
                close(']');
                break;
            }
        }
    }

    bool cut() const { return cut_; }
    const std::string& text() const { return out_; }

private:
    // Room for a piece, keeping back what closes the arrays and objects open around it.
    bool fits(std::size_t n) const { return out_.size() + open_ + n <= limit_; }

    bool piece(std::string_view text) {
        if (cut_ || !fits(text.size())) {
            cut_ = true;
            return false;
        }
        out_.append(text);
        return true;
    }

    bool open(char bracket) {
        if (!piece(std::string_view(&bracket, 1))) return false;
        ++open_;
        return true;
    }

    void close(char bracket) {
        --open_;
        out_.push_back(bracket);
    }

    // A string with its quotes; cut where the next character would not fit, keeping room for the
    // closing quote.
    void string(std::string_view s) {
        if (!piece("\"")) return;
        ++open_;
        std::size_t i = 0;
        while (i < s.size()) {
            const auto c = static_cast<unsigned char>(s[i]);
            char escaped[8];
            std::string_view next;
            std::size_t taken = 1;
            if (c < 0x80) {
                if (c == '"' || c == '\\') {
                    escaped[0] = '\\';
                    escaped[1] = static_cast<char>(c);
                    next = std::string_view(escaped, 2);
                } else if (c < 0x20) {
                    static constexpr char short_forms[] = "btn\0fr";
                    if (c >= '\b' && c <= '\r' && c != '\v') {
                        escaped[0] = '\\';
                        escaped[1] = short_forms[c - '\b'];
                        next = std::string_view(escaped, 2);
                    } else {
                        std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                        next = std::string_view(escaped, 6);
                    }
                } else {
                    next = s.substr(i, 1);
                }
            } else if (const std::size_t n = utf8_sequence_length(s.substr(i)); n != 0) {
                next = s.substr(i, n);
                taken = n;
            } else {
                next = "\xEF\xBF\xBD";
            }
            if (!piece(next)) break;
            i += taken;
        }
        close('"');
    }

    std::size_t limit_;
    std::size_t open_ = 0;  // bytes that close what is open
    bool cut_ = false;
    std::string out_;
};

}  // namespace

namespace {

// The 24 characters of the log time. The part up to the seconds changes once a second, so each
// thread keeps the last one it formatted; records come many to a second.
void format_log_time_to(std::chrono::system_clock::time_point time, char (&out)[24]) {
    thread_local std::int64_t cached_seconds = INT64_MIN;
    thread_local char cached[20];
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    const std::int64_t seconds = floor_div(micros, 1000000);
    const auto millis = static_cast<int>((micros - seconds * 1000000) / 1000);
    if (seconds != cached_seconds) {
        const std::int64_t days = floor_div(seconds, 86400);
        const auto second_of_day = static_cast<int>(seconds - days * 86400);
        const civil_date date = civil_from_days(days);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", date.year, date.month, date.day,
                      second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
        std::memcpy(cached, text, sizeof cached);
        cached_seconds = seconds;
    }
    std::memcpy(out, cached, sizeof cached);
    out[19] = '.';
    out[20] = static_cast<char>('0' + millis / 100);
    out[21] = static_cast<char>('0' + millis / 10 % 10);
    out[22] = static_cast<char>('0' + millis % 10);
    out[23] = 'Z';
}

}  // namespace

std::string format_log_time(std::chrono::system_clock::time_point time) {
    char text[24];
    format_log_time_to(time, text);
    return std::string(text, sizeof text);
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace {

struct scratch_buffer {
    alignas(8) char bytes[8192];
    bool busy = false;
};

scratch_buffer& thread_scratch() {
    thread_local scratch_buffer buffer;
    return buffer;
}

}  // namespace

// The parser's first stack, the size a document starts with by default.
constexpr std::size_t parse_stack_bytes = 1024;

scratch_document::scratch_document() {
    scratch_buffer& scratch = thread_scratch();
    if (!scratch.busy) {
        scratch.busy = true;
        holds_buffer_ = true;
        pool_.emplace(scratch.bytes, sizeof scratch.bytes);
        document_.emplace(&*pool_, parse_stack_bytes, &stack_allocator_);
    } else {
        document_.emplace(nullptr, parse_stack_bytes, &stack_allocator_);
    }
}

scratch_document::~scratch_document() {
    document_.reset();
    pool_.reset();
    if (holds_buffer_) thread_scratch().busy = false;
}

// ---------------------------------------------------------------------------------------------------
// logger

logger& logger::instance() {
    // Never destroyed: worker and service threads may still log while the process exits.
    static logger* const the_logger = new logger;
    return *the_logger;
}

logger::~logger() {
    if (fd_ >= 0) ::close(fd_);
}

void logger::open(const std::string& path, int level, const std::string& name) {
    std::lock_guard<std::mutex> guard(write_lock_);
    if (opened_) return;
    path_ = path;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;  // a folder that cannot be made shows up as a failed open below
        std::filesystem::create_directories(folder, ignored);
    }
    int fd = open_log_file(path);
    if (fd < 0) throw io_exception("Can't create or open log file.");
    if (level < 10 || level > 60) {
        ::close(fd);
        throw invalid_parameter_exception("Log level is incorrect.");
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    name_ = name;
    name_json_ = json_string(name);
    threshold_.store(level, std::memory_order_relaxed);
    healthy_ = true;
    opened_ = true;
}

void logger::set_failure_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> guard(write_lock_);
    failure_observer_ = std::move(observer);
}

std::chrono::system_clock::time_point logger::now() const {
    clock_function clock = clock_.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : std::chrono::system_clock::now();
}

std::uint64_t logger::next_task_id() { return next_task_id_.fetch_add(1, std::memory_order_relaxed); }

bool logger::reopen_locked() {
    if (fd_ >= 0) return true;
    fd_ = open_log_file(path_);
    return fd_ >= 0;
}

void logger::fail_locked(const std::string& message) {
    if (!healthy_) return;
    healthy_ = false;
    if (failure_observer_) {
        try {
            failure_observer_(message);
        } catch (...) {
            // Reporting the outage must not turn into another failure of the record.
        }
    }
}

void logger::rotate_locked() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Missing files are simply skipped.
    ::unlink((path_ + ".7").c_str());
    for (int n = 6; n >= 1; --n) {
        ::rename((path_ + "." + std::to_string(n)).c_str(), (path_ + "." + std::to_string(n + 1)).c_str());
    }
    ::rename(path_.c_str(), (path_ + ".1").c_str());
    reopen_locked();
}

void logger::append_locked(std::unique_lock<std::mutex>& guard, std::string_view text) {
    thread_local std::string line;
    line.clear();
    append_utf8(line, text);
    line.push_back('\n');
    append_prepared_locked(guard, line, 1);
    if (line.capacity() > 65536) std::string().swap(line);
}

void logger::append_prepared_locked(std::unique_lock<std::mutex>& guard, std::string_view lines, std::uint64_t count) {
    if (!opened_) throw not_initialized_exception("Logger is not initialized.");
    const int key = date_key(now());
    if (last_date_key_ != -1 && key != last_date_key_) {
        // The lines queued before the date changed belong to the file being rotated away.
        written_.wait(guard, [this] { return !writing_; });
        // A failure loses them, as it would lose records written one by one; the observer hears.
        if (!pending_.empty()) write_pending_locked();
        rotate_locked();
    }
    last_date_key_ = key;
    pending_.append(lines);
    queued_ += count;
}

bool logger::write_pending_locked() {
    batch_.clear();
    batch_.swap(pending_);
    bool written = false;
    if (!reopen_locked()) {
        fail_locked("Can't create or open log file.");
    } else if (!write_all(fd_, batch_)) {
        // The next record reopens the file instead of giving up on the log for good.
        ::close(fd_);
        fd_ = -1;
        fail_locked("Can't write to log file.");
    } else {
        healthy_ = true;
        written = true;
    }
    // Written or lost with a failure, these lines are done with.
    done_.store(queued_, std::memory_order_release);
    written_.notify_all();
    return written;
}

void logger::flush_pending(std::unique_lock<std::mutex>& guard) {
    writing_ = true;
    while (!pending_.empty()) {
        batch_.clear();
        batch_.swap(pending_);
        const std::uint64_t batch_end = queued_;
        bool open = reopen_locked();
        const int fd = fd_;
        guard.unlock();
        // Only the writing thread touches the descriptor and the batch meanwhile: rotation and
        // synchronous writes wait for it to finish.
        const bool written = open && write_all(fd, batch_);
        guard.lock();
        if (!open) {
            fail_locked("Can't create or open log file.");
        } else if (!written) {
            ::close(fd_);
            fd_ = -1;
            fail_locked("Can't write to log file.");
        } else {
            healthy_ = true;
        }
        done_.store(batch_end, std::memory_order_release);
        written_.notify_all();
    }
    writing_ = false;
    written_.notify_all();
}

void logger::write_line(std::string_view text) {
    std::unique_lock<std::mutex> guard(write_lock_);
    if (!opened_) throw not_initialized_exception("Logger is not initialized.");
    written_.wait(guard, [this] { return !writing_; });
    append_locked(guard, text);
    const bool was_open = reopen_locked();
    if (!write_pending_locked()) {
        throw io_exception(was_open ? "Can't write to log file." : "Can't create or open log file.");
    }
}

std::uint64_t logger::post_lines(std::string_view lines) {
    // The lines are made valid UTF-8 before the lock is taken, so that the other threads posting
    // wait only for the copy into the queue.
    thread_local std::string prepared;
    prepared.clear();
    // A line end is never part of a UTF-8 sequence, so the lines are prepared in one pass; the
    // last one gets its line end if it has none.
    append_utf8(prepared, lines);
    // Line by line with memchr: a byte at a time costs more than the rest of the post.
    std::uint64_t count = 0;
    for (const char *p = lines.data(), *end = p + lines.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        ++count;
    if (!lines.empty() && lines.back() != '\n') {
        prepared.push_back('\n');
        ++count;
    }
    struct shrink_when_large {
        std::string& s;
        ~shrink_when_large() {
            if (s.capacity() > 65536) std::string().swap(s);
        }
    } shrink{prepared};
    std::unique_lock<std::mutex> guard(write_lock_);
    if (count == 0) return queued_;
    append_prepared_locked(guard, prepared, count);
    const std::uint64_t number = queued_;
    if (writing_) return number;  // the writing thread takes these lines with its next batch
    flush_pending(guard);
    return number;
}

std::uint64_t logger::post_line(std::string_view text) {
    std::unique_lock<std::mutex> guard(write_lock_);
    append_locked(guard, text);
    const std::uint64_t number = queued_;
    if (writing_) return number;  // the writing thread takes this line with its next batch
    flush_pending(guard);
    return number;
}

void logger::wait_written(std::uint64_t number) {
    if (done_.load(std::memory_order_acquire) >= number) return;
    // A batch takes a few microseconds to write: look again for a moment before sleeping.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        if (done_.load(std::memory_order_acquire) >= number) return;
    }
    std::unique_lock<std::mutex> guard(write_lock_);
    written_.wait(guard, [&] { return done_.load(std::memory_order_acquire) >= number; });
}

// ---------------------------------------------------------------------------------------------------
// task_logger

namespace {

// A task is made for every request: the id is asked of the system once per process (again in a
// forked child, whose id differs).
std::uint64_t current_process_id() {
    static std::atomic<std::uint64_t> cached{0};
    static const bool reset_in_children = [] {
        ::pthread_atfork(nullptr, nullptr, [] { cached.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)reset_in_children;
    std::uint64_t id = cached.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<std::uint64_t>(::getpid());
        cached.store(id, std::memory_order_relaxed);
    }
    return id;
}

}  // namespace

logger::task_logger::task_logger(identity, std::string gid, std::string task_name, std::string parent_name,
                                 std::uint64_t parent_pid, std::uint64_t parent_task_id, write_failure on_write_failure,
                                 bool hold)
    : gid_(std::move(gid)),
      gid_json_(json_string(gid_)),
      task_name_(std::move(task_name)),
      parent_name_(std::move(parent_name)),
      parent_pid_(parent_pid),
      parent_task_id_(parent_task_id),
      task_id_(logger::instance().next_task_id()),
      process_id_(current_process_id()),
      on_write_failure_(on_write_failure),
      hold_(hold && on_write_failure == write_failure::ignore),
      // Not begun yet: a constructor that fails before its begin record leaves no end record.
      ended_(true) {}

logger::task_logger::task_logger(std::string gid, std::string task_name, std::string parent_name,
                                 std::uint64_t parent_pid, std::uint64_t parent_task_id,
                                 std::optional<std::string_view> accepted_request, write_failure on_write_failure,
                                 bool hold)
    : task_logger(identity{}, std::move(gid), std::move(task_name), std::move(parent_name), parent_pid, parent_task_id,
                  on_write_failure, hold) {
    scratch_document scratch;
    rapidjson::Document& accepted = scratch.get();
    if (accepted_request) {
        accepted.Parse(accepted_request->data(), accepted_request->size());
        if (accepted.HasParseError() || !accepted.IsObject()) {
            throw invalid_parameter_exception("RequestAccepted JSON string is invalid.");
        }
    }
    write_begin(accepted_request ? &accepted : nullptr, {});
    ended_ = false;
}

logger::task_logger::task_logger(std::string gid, std::string task_name, std::string parent_name,
                                 std::uint64_t parent_pid, std::uint64_t parent_task_id, accepted_members accepted,
                                 write_failure on_write_failure, bool hold)
    : task_logger(identity{}, std::move(gid), std::move(task_name), std::move(parent_name), parent_pid, parent_task_id,
                  on_write_failure, hold) {
    write_begin(nullptr, accepted.json);
    ended_ = false;
}

void logger::task_logger::write_begin(const rapidjson::Value* accepted, std::string_view raw_accepted) {
    write_record(
        30,
        [&](json_writer& w) {
            write_key(w, "taskBegin");
            w.Bool(true);
            write_key(w, "taskName");
            write_string(w, task_name_);
            write_key(w, "parent");
            w.StartObject();
            write_key(w, "name");
            write_string(w, parent_name_);
            write_key(w, "pid");
            w.Uint64(parent_pid_);
            write_key(w, "taskid");
            w.Uint64(parent_task_id_);
            w.EndObject();
            if (accepted != nullptr) write_members(w, *accepted);
        },
        raw_accepted);
}

namespace {

constexpr std::string_view task_end_member = R"("taskEnd":true)";

}  // namespace

logger::task_logger::~task_logger() {
    if (ended_) return;
    try {
        write_record(
            30, [](json_writer&) {}, task_end_member);
        post_held();
    } catch (...) {
        // A destructor reports nothing: the logger's failure observer has seen the outage.
    }
}

void logger::task_logger::take_held(std::string& out) {
    out.append(held_);
    held_.clear();
}

void logger::task_logger::end_into(std::string& out) {
    write_record(
        30, [](json_writer&) {}, task_end_member);
    ended_ = true;
    take_held(out);
}

void logger::task_logger::post_held() {
    if (held_.empty()) return;
    try {
        last_posted_ = logger::instance().post_lines(held_);
    } catch (const logger::exception&) {
        // Held records belong to a task whose failed writes go unnoticed.
    }
    held_.clear();
    if (held_.capacity() > 65536) held_.shrink_to_fit();
}

template <class Members>
void logger::task_logger::write_record(int level, Members&& members, std::string_view raw_members) {
    logger& log = logger::instance();
    if (!log.enabled(level)) return;
    // One buffer per thread, kept between records: most records are a few hundred bytes.
    thread_local rapidjson::StringBuffer buffer;
    buffer.Clear();
    struct shrink_when_large {
        rapidjson::StringBuffer& b;
        ~shrink_when_large() {
            if (b.GetSize() > 65536) {
                b.Clear();
                b.ShrinkToFit();
            }
        }
    } shrink{buffer};
    // The writer's own stack is kept between records too.
    thread_local json_writer w;
    w.Reset(buffer);
    w.StartObject();
    // The members every record starts with go in as text, their strings written as JSON once;
    // the writer takes over with the last of them, so that it separates the members after it.
    put_text(buffer, R"("gid":)");
    put_text(buffer, gid_json_);
    put_text(buffer, R"(,"name":)");
    put_text(buffer, log.name_json_.empty() ? std::string_view(R"("")") : std::string_view(log.name_json_));
    put_text(buffer, R"(,"time":")");
    char time_text[24];
    format_log_time_to(log.now(), time_text);
    put_text(buffer, std::string_view(time_text, sizeof time_text));
    put_text(buffer, R"(","pid":)");
    put_number(buffer, process_id_);
    put_text(buffer, R"(,"level":)");
    put_number(buffer, level);
    put_text(buffer, R"(,"tid":)");
    put_number(buffer, platform::system::thread_id());
    buffer.Put(',');
    write_key(w, "taskid");
    w.Uint64(task_id_);
    members(w);
    w.EndObject();
    if (!raw_members.empty()) {
        // The record's other members come first, so the closing brace goes after these.
        buffer.Pop(1);
        buffer.Put(',');
        put_text(buffer, raw_members);
        buffer.Put('}');
    }
    if (hold_) {
        held_.append(buffer.GetString(), buffer.GetSize());
        held_.push_back('\n');
        if (held_.size() > 65536) post_held();
        return;
    }
    try {
        const std::string_view line(buffer.GetString(), buffer.GetSize());
        if (on_write_failure_ == write_failure::ignore) {
            last_posted_ = log.post_line(line);
        } else {
            log.write_line(line);
        }
    } catch (const logger::io_exception&) {
        if (on_write_failure_ == write_failure::raise) throw;
    } catch (const logger::not_initialized_exception&) {
        if (on_write_failure_ == write_failure::raise) throw;
    }
}

void logger::task_logger::wait_until_written() {
    post_held();
    if (last_posted_ != 0) logger::instance().wait_written(last_posted_);
}

void logger::task_logger::log_message(int level, std::string_view text) {
    write_record(level, [&](json_writer& w) {
        write_key(w, "msg");
        write_string(w, text);
    });
}

void logger::task_logger::log_json(int level, std::string_view json_text) {
    if (!logger::instance().enabled(level)) return;
    // The record copies the value recursively: a text nested beyond any real record is refused.
    if (json_nesting_exceeds(json_text)) throw invalid_parameter_exception("Incoming JSON string is invalid.");
    scratch_document scratch;
    rapidjson::Document& document = scratch.get();
    document.Parse<rapidjson::kParseIterativeFlag>(json_text.data(), json_text.size());
    if (document.HasParseError() || !document.IsObject()) {
        throw invalid_parameter_exception("Incoming JSON string is invalid.");
    }
    log_value(document, level);
}

void logger::task_logger::log_value(const rapidjson::Value& object, int level) {
    if (!object.IsObject()) throw invalid_parameter_exception("Incoming JSON string is invalid.");
    write_record(level, [&](json_writer& w) { write_members(w, object); });
}

void logger::task_logger::parse_process_output(std::string_view text) {
    constexpr int max_lines = 10;
    constexpr std::string_view white = " \t\n\v\f\r";
    int written = 0;
    std::size_t pos = 0;
    while (pos < text.size() && written < max_lines) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(pos, end - pos);
        pos = end + 1;
        if (piece.empty()) continue;
        ++written;
        const std::size_t first = piece.find_first_not_of(white);
        std::string line;
        if (first != std::string_view::npos) {
            const std::size_t last = piece.find_last_not_of(white);
            line.assign(piece.substr(first, last - first + 1));
            for (char& c : line) {
                if (c == '\t') c = ' ';
            }
        }
        write_record(20, [&](json_writer& w) {
            write_key(w, "processOutput");
            write_string(w, line);
            write_key(w, "processOutputLineLimit");
            w.Int(1000);
            write_key(w, "kind");
            write_string(w, "stderr");
        });
    }
}

void logger::task_logger::log_service_version(std::string_view version) {
    write_record(30, [&](json_writer& w) {
        write_key(w, "serviceVersion");
        write_string(w, version);
    });
}

void logger::task_logger::log_request_input(const rapidjson::Value& data) {
    if (!logger::instance().enabled(30)) return;
    bounded_json shown(max_logged_input_bytes);
    shown.value(data);
    std::uint64_t left_out = 0;
    if (shown.cut()) {
        bounded_json whole(SIZE_MAX);
        whole.value(data);
        left_out = whole.text().size() - shown.text().size();
    }
    write_record(30, [&](json_writer& w) {
        write_key(w, "reqInput");
        w.RawValue(shown.text().data(), shown.text().size(), rapidjson::kObjectType);
        if (left_out == 0) return;
        write_key(w, "reqInputBytesLeftOut");
        w.Uint64(left_out);
    });
}

namespace {

void write_response_output(json_writer& w, const rapidjson::Value& body) {
    write_key(w, "resOutput");
    w.StartObject();
    if (body.IsObject()) write_members(w, body);
    w.EndObject();
}

}  // namespace

void logger::task_logger::log_response_output(const rapidjson::Value& body) {
    write_record(30, [&](json_writer& w) { write_response_output(w, body); });
}

std::string logger::task_logger::response_output_member(const rapidjson::Value& body) {
    rapidjson::StringBuffer buffer;
    json_writer w(buffer);
    w.StartObject();
    write_response_output(w, body);
    w.EndObject();
    // The member without the braces of the object written around it.
    return std::string(buffer.GetString() + 1, buffer.GetSize() - 2);
}

void logger::task_logger::log_response_output_member(std::string_view member) {
    write_record(
        30, [](json_writer&) {}, member);
}

void logger::task_logger::log_response_sent_part(int status, std::string_view message) {
    write_record(30, [&](json_writer& w) {
        write_key(w, "resSentPart");
        w.StartObject();
        write_key(w, "statusCode");
        w.Int(status);
        write_key(w, "message");
        write_string(w, message);
        w.EndObject();
    });
}

void logger::task_logger::log_response_sent() {
    write_record(
        30, [](json_writer&) {}, R"("resSent":true)");
}

}  // namespace qvx_service
