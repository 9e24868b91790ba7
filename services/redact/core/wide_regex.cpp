#include "redact/core/wide_regex.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tre/tre.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/common/unique_fd.h"

namespace redact {
namespace {

constexpr std::array<std::string_view, 18> kMessages = {
    "No error",
    "No match found",
    "Invalid regexp",
    "Unknown collating element",
    "Unknown character class name",
    "Trailing backslash",
    "Invalid back reference",
    R"("[]" imbalance)",
    R"x("\(\)" or "()" imbalance)x",
    R"("\{\}" or "{}" imbalance)",
    "Invalid content of {}",
    "Invalid use of range operator",
    "Out of memory",
    "Invalid use of repetition operators",
    "Regex matches empty string only and REG_NOEMPTY_ONLY was given",
    "Unexpected error code",
    "Regex pattern is not initialized",
    "Regex pattern is empty",
};

// Character classes ([[:alpha:]] and the like) are looked up through the calling thread's C locale.
// The plain "C" locale classifies ASCII only, so the compile and every match run under a UTF-8 ctype
// locale set for this thread alone; the process-wide locale is never touched. The locale is made once
// and kept for the life of the process.
locale_t unicode_ctype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

class thread_ctype_scope {
public:
    thread_ctype_scope() {
        if (locale_t loc = unicode_ctype()) previous_ = uselocale(loc);
    }
    ~thread_ctype_scope() {
        if (previous_) uselocale(previous_);
    }
    thread_ctype_scope(const thread_ctype_scope&) = delete;
    thread_ctype_scope& operator=(const thread_ctype_scope&) = delete;

private:
    locale_t previous_ = nullptr;
};

std::wstring widen(std::u16string_view units) {
    std::wstring wide(units.size(), L'\0');
    for (std::size_t i = 0; i < units.size(); ++i) wide[i] = static_cast<wchar_t>(units[i]);
    return wide;
}

constexpr std::uint64_t kCostCap = std::uint64_t{1} << 40;

std::uint64_t capped(std::uint64_t v) { return std::min(v, kCostCap); }

// Searches one text from `start` on, appending matches, until the end, a failure or the deadline.
int search_from(const regex_t& re, const std::wstring& wide, std::vector<text_match>& list,
                std::chrono::steady_clock::time_point deadline) {
    const auto length = static_cast<std::int64_t>(wide.size());
    std::int64_t start = 0;
    while (start < length) {
        if (std::chrono::steady_clock::now() >= deadline) return regex_time_budget_spent;
        regmatch_t match[1];
        const int rc = tre_regwnexec(&re, wide.data() + start, static_cast<std::size_t>(length - start), 1, match, 0);
        if (rc == REG_NOMATCH) return regex_ok;
        if (rc != REG_OK) return map_regex_error(rc);
        const std::int64_t so = match[0].rm_so;
        const std::int64_t eo = match[0].rm_eo;
        if (so < 0 || eo > length - start) return regex_unexpected;
        if (eo - so > 0) {
            list.push_back({static_cast<std::int32_t>(start + so), static_cast<std::int32_t>(eo - so)});
            start += eo;
        } else {
            start += so + 1;
        }
    }
    return regex_ok;
}

// In the child: bounds its address space to what it maps now (its input read) plus the allowance,
// so that a runaway allocation fails there instead of taking the machine's memory.
bool limit_child_memory() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * page_size + child_memory_allowance);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What the parent sends the child on its standard input: the header, then the pattern's and the
// text's UTF-16 units. The child answers on its standard output with its status (a table index)
// and, for a search, the count of matches and the matches.
enum class child_task : std::uint32_t { compile = 1, search = 2 };
struct child_header {
    child_task task;
    std::uint32_t pattern_units;
    std::uint64_t text_units;
};

// The program the parent starts for each compile and isolated search, next to the running program
// in an installed tree, else where the build put it.
const std::string& regex_child_program() {
    static const std::string program = [] {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const auto beside = self.parent_path() / regex_child_name;
            if (::access(beside.c_str(), X_OK) == 0) return beside.string();
        }
        return std::string(REDACT_REGEX_CHILD);
    }();
    return program;
}

// Moves a descriptor above 2, so that setting up the child's 0 and 1 never overwrites the other
// end (a daemon may run with 0-2 closed).
int above_2(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// A started child with the write end of its standard input and the read end of its output.
struct running_child {
    pid_t pid = -1;
    platform::unique_fd input;
    platform::unique_fd output;
};

// posix_spawn shares this process's memory with the child until its exec instead of copying the
// page tables, so a start costs the same however large the service has grown, and it never holds
// the memory map's lock against the other threads for long.
std::optional<running_child> start_child() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    platform::unique_fd child_in(above_2(in[0])), parent_in(in[1]), parent_out(out[0]), child_out(above_2(out[1]));
    if (!child_in.valid() || !child_out.valid()) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, child_in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string& program = regex_child_program();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char* envp[] = {nullptr};
    running_child child;
    const int rc = ::posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return std::nullopt;
    ::fcntl(parent_in.get(), F_SETFL, O_NONBLOCK);
    child.input = std::move(parent_in);
    child.output = std::move(parent_out);
    return child;
}

int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max()) return 1000;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

struct child_outcome {
    enum { answered, not_started, timed_out } how = answered;
    std::string answer;  // empty when the child ended without one (its memory ran out, say)
};

// A child that ends before it has read all of its task would end this process through SIGPIPE on
// the next write, and not every program that runs searches ignores it: the signal is held on this
// thread while the task goes out, and one that the writes raised is taken before it is let go.
class sigpipe_held {
public:
    sigpipe_held() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~sigpipe_held() {
        sigset_t pending;
        if (!sigismember(&old_, SIGPIPE) && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec now{};
            ::sigtimedwait(&pipe_, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    sigpipe_held(const sigpipe_held&) = delete;
    sigpipe_held& operator=(const sigpipe_held&) = delete;

private:
    sigset_t pipe_{}, old_{};
};

// Hands the task to a child and collects its answer, killing it when the deadline passes first.
child_outcome run_child(child_task task, std::u16string_view pattern_units, std::u16string_view text,
                        std::chrono::steady_clock::time_point deadline) {
    auto started = start_child();
    if (!started) return {child_outcome::not_started, {}};
    running_child& child = *started;
    const child_header header{task, static_cast<std::uint32_t>(pattern_units.size()), text.size()};
    // The input goes out while the answer is read, so neither side waits on a full pipe.
    const std::string_view pieces[] = {
        std::string_view(reinterpret_cast<const char*>(&header), sizeof header),
        std::string_view(reinterpret_cast<const char*>(pattern_units.data()), pattern_units.size() * 2),
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2)};
    std::size_t piece = 0, offset = 0;
    std::string received;
    bool timed_out = false;
    const sigpipe_held held;
    char buffer[1 << 16];
    for (;;) {
        while (piece < std::size(pieces) && offset == pieces[piece].size()) {
            ++piece;
            offset = 0;
        }
        if (piece == std::size(pieces) && child.input.valid()) child.input.reset();
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        pollfd p[2] = {{child.output.get(), POLLIN, 0}, {child.input.valid() ? child.input.get() : -1, POLLOUT, 0}};
        const int ready = ::poll(p, 2, milliseconds_left(deadline));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (p[1].revents & (POLLERR | POLLHUP)) {
            child.input.reset();  // the child stopped reading: its answer says why
            piece = std::size(pieces);
        } else if (p[1].revents & POLLOUT) {
            const ssize_t n = ::write(child.input.get(), pieces[piece].data() + offset, pieces[piece].size() - offset);
            if (n > 0) offset += static_cast<std::size_t>(n);
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(child.output.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    child.input.reset();
    child.output.reset();
    if (timed_out) ::kill(child.pid, SIGKILL);
    int wait_status = 0;
    while (::waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return {child_outcome::timed_out, {}};
    return {child_outcome::answered, std::move(received)};
}

}  // namespace

int run_regex_child() {
    child_header header{};
    if (!read_all(0, &header, sizeof header)) return 2;
    if (header.task != child_task::compile && header.task != child_task::search) return 2;
    if (header.pattern_units == 0 || header.text_units > static_cast<std::uint64_t>(INT32_MAX)) return 2;
    std::u16string pattern(header.pattern_units, u'\0');
    std::u16string text(static_cast<std::size_t>(header.text_units), u'\0');
    if (!read_all(0, pattern.data(), pattern.size() * 2) || !read_all(0, text.data(), text.size() * 2)) return 2;
    const std::wstring wide_pattern = widen(pattern);
    const std::wstring wide_text = widen(text);
    std::u16string().swap(text);
    // The work begins only under the bound.
    if (!limit_child_memory()) return 3;
    thread_ctype_scope ctype;
    regex_t re;
    const int rc = tre_regwncomp(&re, wide_pattern.data(), wide_pattern.size(), REG_EXTENDED);
    std::int32_t status = rc == REG_OK ? regex_ok : map_regex_error(rc);
    if (header.task == child_task::compile) return write_all(1, &status, sizeof status) ? 0 : 1;
    std::vector<text_match> found;
    if (rc == REG_OK) status = search_from(re, wide_text, found, std::chrono::steady_clock::time_point::max());
    const std::uint64_t count = found.size();
    const bool ok = write_all(1, &status, sizeof status) && write_all(1, &count, sizeof count) &&
                    write_all(1, found.data(), found.size() * sizeof(text_match));
    return ok ? 0 : 1;
}

namespace {

// Runs the search in a child process, which gets the pattern and the text and sends back its
// status and matches; the child is killed when the deadline passes first.
int search_isolated(std::u16string_view pattern, std::u16string_view text, std::vector<text_match>& list,
                    std::chrono::steady_clock::time_point deadline) {
    const child_outcome outcome = run_child(child_task::search, pattern, text, deadline);
    if (outcome.how == child_outcome::timed_out) return regex_time_budget_spent;
    // A child that could not be started says nothing of the pattern's memory.
    if (outcome.how == child_outcome::not_started) return regex_unexpected;
    const std::string* received = &outcome.answer;
    std::int32_t status = 0;
    std::uint64_t count = 0;
    if (received->size() < sizeof status + sizeof count) return regex_unexpected;
    std::memcpy(&status, received->data(), sizeof status);
    std::memcpy(&count, received->data() + sizeof status, sizeof count);
    const std::size_t header = sizeof status + sizeof count;
    if (count > (received->size() - header) / sizeof(text_match) ||
        received->size() - header != count * sizeof(text_match))
        return regex_unexpected;
    if (count == 0) return status;
    const std::size_t first = list.size();
    list.resize(first + count);
    std::memcpy(list.data() + first, received->data() + header, count * sizeof(text_match));
    return status;
}

}  // namespace

std::uint64_t pattern_cost::matcher_bytes() const {
    // Per position: two reach-set entries and two tag arrays of one offset per tag; the compiler
    // makes up to three tags per group (an alternative inside one takes two more) plus two.
    return capped(capped(positions + 1) * capped(32 + 16 * capped(3 * groups + 2)));
}

pattern_cost estimate_pattern_cost(std::u16string_view p) {
    // One frame per open group: the positions of its finished alternatives, of the branch being
    // read, and of the last atom (which a repetition that follows multiplies).
    struct frame {
        std::uint64_t alternatives = 0;
        std::uint64_t branch = 0;
        std::uint64_t last = 0;
    };
    std::vector<frame> stack(1);
    pattern_cost cost;
    const auto atom = [&](std::uint64_t size) {
        stack.back().branch = capped(stack.back().branch + size);
        stack.back().last = size;
    };
    std::size_t i = 0;
    while (i < p.size()) {
        const char16_t c = p[i];
        if (c == u'(') {
            ++cost.groups;
            stack.emplace_back();
            ++i;
        } else if (c == u')' && stack.size() > 1) {
            const frame f = stack.back();
            stack.pop_back();
            atom(capped(f.alternatives + f.branch));
            ++i;
        } else if (c == u'|') {
            stack.back().alternatives = capped(stack.back().alternatives + stack.back().branch);
            stack.back().branch = 0;
            stack.back().last = 0;
            ++i;
        } else if (c == u'*' || c == u'?') {
            ++i;
        } else if (c == u'+') {
            // Compiled as the atom followed by its starred copy.
            stack.back().branch = capped(stack.back().branch + stack.back().last);
            ++i;
        } else if (c == u'{') {
            std::size_t j = i + 1;
            std::uint64_t low = 0, high = 0;
            bool digits = false, comma = false, high_digits = false;
            for (; j < p.size() && p[j] >= u'0' && p[j] <= u'9'; ++j) {
                low = capped(low * 10 + (p[j] - u'0'));
                digits = true;
            }
            if (j < p.size() && p[j] == u',') {
                comma = true;
                for (++j; j < p.size() && p[j] >= u'0' && p[j] <= u'9'; ++j) {
                    high = capped(high * 10 + (p[j] - u'0'));
                    high_digits = true;
                }
            }
            if (digits && j < p.size() && p[j] == u'}') {
                // {m} takes m copies, {m,n} n, and {m,} m plus a starred one.
                const std::uint64_t copies = std::max<std::uint64_t>(1, !comma        ? low
                                                                        : high_digits ? std::max(low, high)
                                                                                      : low + 1);
                frame& f = stack.back();
                f.branch = capped(f.branch - std::min(f.branch, f.last) + capped(f.last * copies));
                f.last = capped(f.last * copies);
                i = j + 1;
            } else {
                atom(1);  // an ordinary '{'
                ++i;
            }
        } else if (c == u'[') {
            // A bracket expression: at most one position per character inside it.
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == u'^') ++j;
            if (j < p.size() && p[j] == u']') ++j;
            while (j < p.size() && p[j] != u']') {
                if (p[j] == u'[' && j + 1 < p.size() && (p[j + 1] == u':' || p[j + 1] == u'.' || p[j + 1] == u'=')) {
                    const char16_t close = p[j + 1];
                    std::size_t k = j + 2;
                    while (k + 1 < p.size() && !(p[k] == close && p[k + 1] == u']')) ++k;
                    j = k + 2;
                } else {
                    ++j;
                }
            }
            atom(std::max<std::uint64_t>(1, j > i + 1 ? j - i - 1 : 1));
            i = std::min(j + 1, p.size());
        } else if (c == u'\\') {
            atom(1);
            i += 2;
        } else if (c == u'^' || c == u'$') {
            ++i;
        } else {
            atom(1);
            ++i;
        }
    }
    while (stack.size() > 1) {
        const frame f = stack.back();
        stack.pop_back();
        atom(capped(f.alternatives + f.branch));
    }
    cost.positions = capped(stack.back().alternatives + stack.back().branch);
    // A backslash before a digit, anywhere (even where it may be read as something else), counts:
    // the compiler takes a backslash and any digit, 0 included, as a back-reference, and taking one
    // too many only costs a child process.
    for (std::size_t k = 0; k + 1 < p.size(); ++k) {
        if (p[k] == u'\\' && p[k + 1] >= u'0' && p[k + 1] <= u'9') cost.back_references = true;
    }
    return cost;
}

std::string_view regex_error_text(int index) {
    if (index < 0 || index >= static_cast<int>(kMessages.size())) return "Unknown code";
    return kMessages[static_cast<std::size_t>(index)];
}

int map_regex_error(int code) {
    if (code >= 0 && code <= 13) return code;
    if (code == 15) return 14;
    return regex_unexpected;  // 14, anything above 15, and negative codes
}

struct wide_regex::impl {
    regex_t re{};
    bool compiled = false;
    bool back_references = false;
    std::u16string pattern;  // for the child that searches with it

    ~impl() {
        if (compiled) tre_regfree(&re);
    }
};

wide_regex::wide_regex() : impl_(std::make_unique<impl>()) {}
wide_regex::~wide_regex() = default;

bool wide_regex::compiled() const { return impl_->compiled; }

int wide_regex::compile(std::u16string_view pattern, std::chrono::steady_clock::time_point deadline) {
    if (impl_->compiled) {
        tre_regfree(&impl_->re);
        impl_->compiled = false;
    }
    if (pattern.empty()) return regex_pattern_empty;
    const std::wstring wide = widen(pattern);
    // The trial compile in a child with bounded memory and time; only what passes it is compiled here.
    const child_outcome trial = run_child(child_task::compile, pattern, {}, deadline);
    if (trial.how == child_outcome::timed_out) return regex_time_budget_spent;
    if (trial.how == child_outcome::not_started) return regex_unexpected;
    std::int32_t trial_status = 0;
    // Ended without an answer: its bound on memory ended it.
    if (trial.answer.size() != sizeof trial_status) return regex_out_of_memory;
    std::memcpy(&trial_status, trial.answer.data(), sizeof trial_status);
    if (trial_status < 0 || trial_status >= static_cast<std::int32_t>(kMessages.size())) return regex_unexpected;
    if (trial_status != regex_ok) return trial_status;
    thread_ctype_scope ctype;
    const int rc = tre_regwncomp(&impl_->re, wide.data(), wide.size(), REG_EXTENDED);
    if (rc != REG_OK) return map_regex_error(rc);
    impl_->compiled = true;
    impl_->back_references = estimate_pattern_cost(pattern).back_references;
    impl_->pattern.assign(pattern);
    return regex_ok;
}

int wide_regex::find_all(std::u16string_view text, std::vector<text_match>& list) const {
    return find_all(text, list, std::chrono::steady_clock::time_point::max());
}

int wide_regex::find_all(std::u16string_view text, std::vector<text_match>& list,
                         std::chrono::steady_clock::time_point deadline) const {
    if (!impl_->compiled) return regex_not_initialized;
    // Match offsets are 32-bit; a longer text cannot be searched.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return regex_out_of_memory;
    if (impl_->back_references && deadline != std::chrono::steady_clock::time_point::max())
        return search_isolated(impl_->pattern, text, list, deadline);
    const std::wstring wide = widen(text);
    thread_ctype_scope ctype;
    return search_from(impl_->re, wide, list, deadline);
}

}  // namespace redact
