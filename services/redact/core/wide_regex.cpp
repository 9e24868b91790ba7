#include "redact/core/wide_regex.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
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
#include <string>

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

// In a child process: bounds its address space to what it maps now plus the allowance, so that a
// runaway allocation fails there instead of taking the machine's memory. Only system calls.
void limit_child_memory() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return;
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages * page_size + child_memory_allowance);
    ::setrlimit(RLIMIT_AS, &limit);
}

// Waits for a child until the deadline (then kills it). The child's exit code, or -1 when it
// ended otherwise (a signal, its memory exhausted), or -2 when the deadline passed.
int wait_child(pid_t child, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (unsigned delay_us = 50;; delay_us = std::min(delay_us * 2, 5000u)) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        ::usleep(delay_us);
    }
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

// Runs search_from in a child process, which gets the compiled pattern and the text with its copy
// of memory and sends back its status and matches through a pipe; the child is killed when the
// deadline passes first. Only async-signal-safe work and the matcher's own allocations happen in
// the child.
int search_isolated(const regex_t& re, const std::wstring& wide, std::vector<text_match>& list,
                    std::chrono::steady_clock::time_point deadline) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return regex_out_of_memory;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return regex_out_of_memory;
    }
    if (child == 0) {
        ::close(channel[0]);
        limit_child_memory();
        std::vector<text_match> found;
        const int status = search_from(re, wide, found, std::chrono::steady_clock::time_point::max());
        const std::uint64_t count = found.size();
        const bool ok = write_all(channel[1], &status, sizeof status) && write_all(channel[1], &count, sizeof count) &&
                        write_all(channel[1], found.data(), found.size() * sizeof(text_match));
        ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    std::string received;
    bool timed_out = false;
    char buffer[1 << 16];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{channel[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (timed_out) ::kill(child, SIGKILL);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return regex_time_budget_spent;

    int status = 0;
    std::uint64_t count = 0;
    if (received.size() < sizeof status + sizeof count) return regex_unexpected;
    std::memcpy(&status, received.data(), sizeof status);
    std::memcpy(&count, received.data() + sizeof status, sizeof count);
    const std::size_t header = sizeof status + sizeof count;
    if (count > (received.size() - header) / sizeof(text_match) ||
        received.size() - header != count * sizeof(text_match))
        return regex_unexpected;
    if (count == 0) return status;
    const std::size_t first = list.size();
    list.resize(first + count);
    std::memcpy(list.data() + first, received.data() + header, count * sizeof(text_match));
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
    thread_ctype_scope ctype;
    // The trial compile in a child with bounded memory and time; only what passes it is compiled here.
    const pid_t child = ::fork();
    if (child < 0) return regex_out_of_memory;
    if (child == 0) {
        limit_child_memory();
        regex_t trial;
        const int trial_rc = tre_regwncomp(&trial, wide.data(), wide.size(), REG_EXTENDED);
        ::_exit(trial_rc >= 0 && trial_rc < 64 ? trial_rc : 64);
    }
    const int trial = wait_child(child, deadline);
    if (trial == -2) return regex_time_budget_spent;
    if (trial < 0) return regex_out_of_memory;
    if (trial != REG_OK) return map_regex_error(trial);
    const int rc = tre_regwncomp(&impl_->re, wide.data(), wide.size(), REG_EXTENDED);
    if (rc != REG_OK) return map_regex_error(rc);
    impl_->compiled = true;
    impl_->back_references = estimate_pattern_cost(pattern).back_references;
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
    const std::wstring wide = widen(text);
    thread_ctype_scope ctype;
    if (impl_->back_references && deadline != std::chrono::steady_clock::time_point::max())
        return search_isolated(impl_->re, wide, list, deadline);
    return search_from(impl_->re, wide, list, deadline);
}

}  // namespace redact
