#include "framework/process_provider.h"

#include <fcntl.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/common/unique_fd.h"
#include "platform/process/process.h"
#include "platform/system/system.h"

namespace qvx_service {
namespace {

constexpr int poll_interval_ms = 25;
constexpr std::string_view confidential_mask = "********";

// Capture file names: a process-wide count, a hyphen and random digits. The count keeps the names
// of one process apart at a glance in the log; the random digits and the exclusive creation keep
// them apart from everything else in the folder.
std::mutex name_count_lock;
std::uint64_t name_count = 0;

std::string next_name_prefix() {
    std::lock_guard<std::mutex> guard(name_count_lock);
    return std::to_string(name_count++) + "-";
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void log_members(logger::task_logger& task, int level,
                 std::initializer_list<std::pair<const char*, rapidjson::Value>> members) {
    if (!logger::instance().enabled(level)) return;
    rapidjson::Document record(rapidjson::kObjectType);
    auto& alloc = record.GetAllocator();
    for (const auto& [name, value] : members) {
        rapidjson::Value copy(value, alloc);
        record.AddMember(rapidjson::StringRef(name), copy, alloc);
    }
    task.log_value(record, level);
}

rapidjson::Value text_value(const std::string& text) {
    return rapidjson::Value(rapidjson::StringRef(text.data(), static_cast<rapidjson::SizeType>(text.size())));
}

// Removes the capture files on every way out of run(); the normal path removes them itself first
// so that it can log a failure.
class capture_files {
public:
    capture_files() = default;
    capture_files(const capture_files&) = delete;
    capture_files& operator=(const capture_files&) = delete;
    ~capture_files() {
        for (const auto& name : names_) ::unlink(name.c_str());
    }
    void add(std::string name) { names_.push_back(std::move(name)); }
    void release() { names_.clear(); }

private:
    std::vector<std::string> names_;
};

// CR LF read as LF.
std::string text_from(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

std::string read_at(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

struct captured {
    std::string text;
    std::uint64_t dropped = 0;  // bytes between the kept beginning and end
};

// Reads a capture file as text: all of it when it is short, else its first and last
// capture_keep_bytes with a line in between that says how much was left out. A file that cannot be
// opened gives "".
captured read_capture(const std::string& path) {
    constexpr std::size_t keep = process_provider::capture_keep_bytes;
    platform::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size <= 2 * keep) return {text_from(read_at(fd.get(), 0, static_cast<std::size_t>(size))), 0};
    captured out;
    out.dropped = size - 2 * keep;
    out.text = text_from(read_at(fd.get(), 0, keep)) + "\n[" + std::to_string(out.dropped) + " bytes left out]\n" +
               text_from(read_at(fd.get(), size - keep, keep));
    return out;
}

// Frees the disk space of what read_capture will leave out, while the child still writes: the
// middle of a growing capture file becomes a hole (the file keeps its size, so the child's writes
// land where they would have). Where the file system cannot make holes, the file simply grows.
class capture_trimmer {
public:
    explicit capture_trimmer(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {}

    void trim() {
        constexpr std::uint64_t block = 4096;
        constexpr std::uint64_t step = 1024 * 1024;
        if (!fd_.valid()) return;
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t keep = process_provider::capture_keep_bytes;
        if (size < 2 * keep + step || size < punched_ + step) return;
        const std::uint64_t begin = std::max<std::uint64_t>((keep + block - 1) / block * block, punched_);
        const std::uint64_t end = (size - keep) / block * block;
        if (end <= begin) return;
        if (::fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(begin),
                        static_cast<off_t>(end - begin)) != 0) {
            fd_.reset();
            return;
        }
        punched_ = end;
    }

private:
    platform::unique_fd fd_;
    std::uint64_t punched_ = 0;
};

// Waits up to one poll interval for the child to end. Waking as soon as it ends (through its
// pidfd) keeps a short child from paying for a whole interval; without a pidfd it simply sleeps.
void wait_one_interval(int pidfd) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, poll_interval_ms);
        } while (rc < 0 && errno == EINTR);
        if (rc >= 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_interval_ms));
}

bool needs_quotes(const std::string& text) {
    return text.empty() || text.find_first_of(" \t\n\v\"") != std::string::npos;
}

// Quotes by the usual command-line rules: backslashes are doubled only in front of a quotation
// mark or the closing quote, a quotation mark gets a backslash.
std::string quote(const std::string& text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

std::string command_line_for_log(const std::vector<process_argument>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        line += ' ';
        if (argument.confidential) {
            line += confidential_mask;
        } else {
            line += needs_quotes(argument.text) ? quote(argument.text) : argument.text;
        }
    }
    return line;
}

process_provider::process_provider(std::string output_location, int timeout_ms, std::uint64_t memory_limit)
    : output_location_(std::move(output_location)), timeout_ms_(timeout_ms), memory_limit_(memory_limit) {
    if (!discards_output() && (output_location_.empty() || output_location_.back() != '/')) output_location_ += '/';
}

void process_provider::run(process_result& result, logger::task_logger& task,
                           const std::vector<process_argument>& arguments, int* elapsed) const {
    result = process_result(0, process_result::not_started, {}, {});
    if (elapsed) *elapsed = 0;
    const std::string program = arguments.empty() ? std::string() : arguments.front().text;

    struct stat status {};
    if (program.empty() || ::stat(program.c_str(), &status) != 0) {
        log_members(
            task, 30,
            {{"msg", text_value("Can't find application to start a child process")}, {"path", text_value(program)}});
        return;
    }

    capture_files files;
    std::string stdout_name;
    std::string stderr_name;
    if (!discards_output()) {
        // Created exclusively and empty here, so no other file can be planted under the name.
        auto out = platform::process::make_temp_file(output_location_, next_name_prefix());
        if (out) {
            stdout_name = *out;
            files.add(stdout_name);
            task.log_message(20, "Child process stdout file name: " + base_name(stdout_name));
        }
        auto err = platform::process::make_temp_file(output_location_, next_name_prefix());
        if (err) {
            stderr_name = *err;
            files.add(stderr_name);
            task.log_message(20, "Child process stderr file name: " + base_name(stderr_name));
        }
        if (stdout_name.empty() || stderr_name.empty()) return;
    }

    platform::process::spawn_options options;
    options.program = program;
    for (std::size_t i = 1; i < arguments.size(); ++i) options.args.push_back(arguments[i].text);
    if (!discards_output()) {
        options.stdout_file = stdout_name;
        options.stderr_file = stderr_name;
    }
    options.address_space_limit = memory_limit_;
    options.tree = platform::process::tree_mode::automatic;
    auto spawned = platform::process::spawn(options);
    if (!spawned) {
        log_members(task, 50,
                    {{"msg", text_value("Unable to create child process")},
                     {"errorCode", rapidjson::Value(spawned.err().code)}});
        return;
    }
    platform::process::child& child = *spawned;

    log_members(
        task, 30,
        {{"msg", text_value("Run child process")}, {"commandLine", text_value(command_line_for_log(arguments))}});

    platform::unique_fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)));

    std::vector<capture_trimmer> trimmers;
    if (!discards_output()) {
        trimmers.emplace_back(stdout_name);
        trimmers.emplace_back(stderr_name);
    }

    int remaining = timeout_ms_;
    bool finished = false;
    std::uint32_t exit_code = 0;
    while (remaining > 0) {
        auto done = child.try_wait();
        if (done && *done) {
            finished = true;
            break;
        }
        wait_one_interval(pidfd.get());
        remaining -= poll_interval_ms;
        for (auto& trimmer : trimmers) trimmer.trim();
    }
    if (elapsed) *elapsed = timeout_ms_ > 0 ? timeout_ms_ - remaining : 0;

    int state = process_result::ended;
    if (!finished) {
        auto killed = child.kill_group();
        if (!killed) {
            log_members(task, 50,
                        {{"msg", text_value("Terminating child process error")},
                         {"errorCode", rapidjson::Value(killed.err().code)}});
        }
        state = process_result::killed;
    }
    // Whatever the child started goes with it, also when the child ended by itself: nothing of a
    // request outlives it, and nothing writes into its capture files any more.
    auto ended = child.end_tree();
    if (!child.finished()) {
        log_members(task, 50,
                    {{"msg", text_value("Unable to get process exit code")},
                     {"errorCode", rapidjson::Value(ended ? ECHILD : ended.err().code)}});
    } else if (!ended) {
        log_members(task, 50,
                    {{"msg", text_value("Unable to end the child's processes")},
                     {"errorCode", rapidjson::Value(ended.err().code)}});
    }
    if (auto code = child.exit_code()) exit_code = static_cast<std::uint32_t>(*code);
    if (child.term_signal() != 0 && !child.killed_by_us()) {
        // Killed by something else: a crash, or an allocation refused under the memory cap.
        log_members(task, 50,
                    {{"msg", text_value("Child process ended by a signal")},
                     {"signal", rapidjson::Value(child.term_signal())}});
    }

    if (discards_output()) {
        result = process_result(exit_code, state, {}, {});
        return;
    }

    trimmers.clear();
    captured out = read_capture(stdout_name);
    captured err = read_capture(stderr_name);
    for (const auto& [text, what] : {std::pair{&out, "stdout"}, std::pair{&err, "stderr"}}) {
        if (text->dropped == 0) continue;
        log_members(task, 30,
                    {{"msg", text_value("Child process output cut")},
                     {"stream", rapidjson::Value(rapidjson::StringRef(what))},
                     {"droppedBytes", rapidjson::Value(static_cast<std::uint64_t>(text->dropped))}});
    }
    files.release();
    for (const auto& [name, what] : {std::pair{stdout_name, "stdout"}, std::pair{stderr_name, "stderr"}}) {
        if (::unlink(name.c_str()) != 0) {
            const int code = errno;
            log_members(task, 30,
                        {{"msg", text_value(std::string("Error on ") + what + " child process file deletion")},
                         {"fileName", text_value(name)},
                         {"errorCode", rapidjson::Value(code)}});
        }
    }
    result = process_result(exit_code, state, std::move(out.text), std::move(err.text));
}

std::string process_provider::get_module_file_name() {
    std::error_code ec;
    std::string path = platform::system::program_path(ec);
    if (ec || path.empty()) throw exception("GetModuleFileName failed");
    return path;
}

std::string process_provider::get_module_directory() {
    const std::string path = get_module_file_name();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) throw exception("Unexpected application path");
    return path.substr(0, slash + 1);
}

}  // namespace qvx_service
