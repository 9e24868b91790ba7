#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/common/unique_fd.h"

extern char** environ;

namespace platform::process {
namespace {

using namespace std::chrono_literals;

// Moves a descriptor above 2, so that the child's dup2 onto 0-2 never overwrites another of them
// (a daemon may run with 0-2 closed).
result<unique_fd> above_2(unique_fd fd) {
    if (fd.get() > 2) return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return last_posix_error();
    return unique_fd(moved);
}

// Opens a capture file for the child: created 0600 when missing, truncated when present.
result<unique_fd> open_capture(const std::optional<std::string>& path) {
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; it is cleared once the
    // file is known to be a regular one.
    int fd = path ? ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                           0600)
                  : ::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return last_posix_error();
    unique_fd owned(fd);
    if (path) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return last_posix_error();
        if (!S_ISREG(st.st_mode)) return posix_error(EINVAL);
        if (::fcntl(fd, F_SETFL, O_WRONLY) != 0) return last_posix_error();
    }
    return above_2(std::move(owned));
}

// ---- children this process started and still owns ------------------------------------------------

// Every child spawn() started that its `child` object has not reaped yet. A multiset: a pid reaped
// on one thread may be handed to a new child on another before the first thread removes it.
std::mutex owned_lock;
std::multiset<pid_t> owned_children;
bool subreaper_on = false;  // under owned_lock

void disown(pid_t pid) {
    std::lock_guard<std::mutex> guard(owned_lock);
    auto it = owned_children.find(pid);
    if (it != owned_children.end()) owned_children.erase(it);
}

// This process's children as /proc shows them: each thread's list of children where the kernel
// keeps one, else every process whose parent id is ours.
std::vector<pid_t> children_of_this_process() {
    std::vector<pid_t> found;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        bool listed = true;
        while (dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream children(std::string("/proc/self/task/") + entry->d_name + "/children");
            if (!children) {
                listed = false;
                break;
            }
            long pid = 0;
            while (children >> pid) found.push_back(static_cast<pid_t>(pid));
        }
        ::closedir(tasks);
        if (listed) return found;
        found.clear();
    }
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') continue;
        std::ifstream stat(std::string("/proc/") + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses, so read after the
        // last ')'.
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
        if (ppid == self) found.push_back(static_cast<pid_t>(std::atol(name)));
    }
    ::closedir(proc);
    return found;
}

// ---- cgroups ---------------------------------------------------------------------------------------

// "\040" and the like in /proc/self/mountinfo paths.
std::string unescape_mount_path(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The folder of this process's own cgroup in the version-2 hierarchy; "" when there is none.
std::string own_cgroup_folder() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line, relative;
    bool found = false;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) == 0) {
            relative = line.substr(3);
            found = true;
            break;
        }
    }
    if (!found || relative.empty() || relative.front() != '/') return {};
    std::ifstream mounts("/proc/self/mountinfo");
    while (std::getline(mounts, line)) {
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        // id parent major:minor root mount-point ...
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, mount_point;
        if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
        root = unescape_mount_path(root);
        mount_point = unescape_mount_path(mount_point);
        if (root != "/") {
            if (relative.compare(0, root.size(), root) != 0) continue;
            relative = relative.substr(root.size());
        }
        if (relative == "/") relative.clear();
        return mount_point + relative;
    }
    return {};
}

std::mutex cgroup_lock;
bool cgroup_decided = false;  // under cgroup_lock
std::string cgroup_base;      // under cgroup_lock; "" when children cannot get cgroups

// Decides once whether children can get cgroups of their own below ours: a trial folder must be
// created and removed again.
std::string cgroup_parent() {
    std::lock_guard<std::mutex> guard(cgroup_lock);
    if (!cgroup_decided) {
        cgroup_decided = true;
        const std::string base = own_cgroup_folder();
        if (!base.empty()) {
            const std::string trial = base + "/" + random_name("qvx-trial-");
            struct stat st {};
            if (::mkdir(trial.c_str(), 0755) == 0) {
                if (::stat((trial + "/cgroup.procs").c_str(), &st) == 0) cgroup_base = base;
                ::rmdir(trial.c_str());
            }
        }
    }
    return cgroup_base;
}

void forget_cgroups() {
    std::lock_guard<std::mutex> guard(cgroup_lock);
    cgroup_base.clear();
}

bool write_text(const std::string& path, const char* text) {
    unique_fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    const std::size_t n = std::strlen(text);
    return ::write(fd.get(), text, n) == static_cast<ssize_t>(n);
}

bool cgroup_populated(const std::string& folder) {
    std::ifstream events(folder + "/cgroup.events");
    std::string key;
    int value = 0;
    while (events >> key >> value) {
        if (key == "populated") return value != 0;
    }
    return false;
}

// SIGKILL to everything in the cgroup: at once through cgroup.kill, or, on kernels without it, by
// freezing the group (so that nothing forks meanwhile) and killing each member.
void kill_cgroup(const std::string& folder) {
    if (write_text(folder + "/cgroup.kill", "1")) return;
    const bool frozen = write_text(folder + "/cgroup.freeze", "1");
    std::ifstream procs(folder + "/cgroup.procs");
    long pid = 0;
    while (procs >> pid) ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (frozen) write_text(folder + "/cgroup.freeze", "0");
}

// ---- spawning --------------------------------------------------------------------------------------

// What a child that could not run its program reports through the error pipe.
struct start_failure {
    int stage;  // 1: joining its cgroup, 2: anything else
    int error;
};

// The forked child makes raw system calls only: it may have been made by clone3, without the C
// library's own fork bookkeeping, and must not take any lock another thread held at the fork.
long raw(long number, long a = 0, long b = 0, long c = 0, long d = 0) { return ::syscall(number, a, b, c, d); }

[[noreturn]] void fail_in_child(int pipe_fd, int stage) {
    const start_failure failure{stage, errno};
    raw(SYS_write, pipe_fd, reinterpret_cast<long>(&failure), sizeof failure);
    raw(SYS_exit_group, 127);
    __builtin_unreachable();
}

[[noreturn]] void start_in_child(const char* program, char* const* argv, int stdin_fd, int stdout_fd, int stderr_fd,
                                 int cgroup_procs_fd, std::uint64_t address_space_limit, int pipe_fd) {
    // Default dispositions for every signal (an all-zero kernel sigaction is SIG_DFL).
    const unsigned long default_action[8] = {};
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) raw(SYS_rt_sigaction, sig, reinterpret_cast<long>(default_action), 0, 8);
    }
    if (cgroup_procs_fd >= 0 && raw(SYS_write, cgroup_procs_fd, reinterpret_cast<long>("0"), 1) != 1) {
        fail_in_child(pipe_fd, 1);
    }
    if (raw(SYS_setpgid, 0, 0) != 0) fail_in_child(pipe_fd, 2);
    if (address_space_limit != 0) {
        const rlimit limit{static_cast<rlim_t>(address_space_limit), static_cast<rlim_t>(address_space_limit)};
        if (raw(SYS_prlimit64, 0, RLIMIT_AS, reinterpret_cast<long>(&limit), 0) != 0) fail_in_child(pipe_fd, 2);
    }
    // Every descriptor here is above 2, so none of these replaces another.
    if (raw(SYS_dup3, stdin_fd, 0, 0) < 0 || raw(SYS_dup3, stdout_fd, 1, 0) < 0 || raw(SYS_dup3, stderr_fd, 2, 0) < 0) {
        fail_in_child(pipe_fd, 2);
    }
    // Nothing above 2 reaches the program: descriptors this process opened without O_CLOEXEC (a
    // listening socket, say) are closed at exec.
    if (raw(SYS_close_range, 3, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) != 0) {
        rlimit files{};
        rlim_t last =
            raw(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&files)) == 0 ? files.rlim_cur : 1024;
        if (last > 65536) last = 65536;
        for (long fd = 3; fd < static_cast<long>(last); ++fd) raw(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
    }
    const unsigned long empty_mask = 0;
    raw(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&empty_mask), 0, 8);
    raw(SYS_execve, reinterpret_cast<long>(program), reinterpret_cast<long>(argv), reinterpret_cast<long>(environ));
    fail_in_child(pipe_fd, 2);
}

// A fork whose child starts in the cgroup of `cgroup_folder_fd` (clone3 with CLONE_INTO_CGROUP):
// no migration afterwards, which would wait for the kernel to quiesce every thread group (tens of
// milliseconds on a busy machine). -1 with errno as clone3 set it.
pid_t fork_into_cgroup(int cgroup_folder_fd) {
    struct {
        std::uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls, set_tid, set_tid_size,
            cgroup;
    } args{};
    args.flags = 0x200000000ULL;  // CLONE_INTO_CGROUP
    args.exit_signal = SIGCHLD;
    args.cgroup = static_cast<std::uint64_t>(cgroup_folder_fd);
    return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
}

}  // namespace

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      mode_(other.mode_),
      cgroup_(std::move(other.cgroup_)),
      finished_(other.finished_),
      reaped_(other.reaped_),
      killed_by_us_(other.killed_by_us_),
      code_(other.code_),
      signal_(other.signal_) {
    other.cgroup_.clear();
}

child& child::operator=(child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        mode_ = other.mode_;
        cgroup_ = std::move(other.cgroup_);
        other.cgroup_.clear();
        finished_ = other.finished_;
        reaped_ = other.reaped_;
        killed_by_us_ = other.killed_by_us_;
        code_ = other.code_;
        signal_ = other.signal_;
    }
    return *this;
}

child::~child() { release(); }

void child::release() {
    if (pid_ <= 0) return;
    if (mode_ != tree_mode::group) {
        (void)end_tree();
    } else if (!reaped_) {
        if (!finished_) (void)kill_group();
        (void)reap();
    }
}

void child::record(int status) {
    if (WIFEXITED(status)) {
        record(WEXITSTATUS(status), CLD_EXITED);
    } else if (WIFSIGNALED(status)) {
        record(WTERMSIG(status), CLD_KILLED);
    }
}

void child::record(int code, int cld_code) {
    finished_ = true;
    if (cld_code == CLD_EXITED) {
        code_ = code;
        signal_ = 0;
    } else {
        signal_ = code;
        code_ = killed_by_us_ && signal_ == SIGKILL ? 0 : 128 + signal_;
    }
}

// Collects the ended child for good, blocking until it has ended.
result<void> child::reap() {
    if (reaped_) return {};
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return last_posix_error();
    reaped_ = true;
    if (!finished_) record(status);
    disown(pid_);
    return {};
}

result<bool> child::try_wait() {
    if (pid_ <= 0) return posix_error(ECHILD);
    if (finished_) return true;
    if (mode_ == tree_mode::group) {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return last_posix_error();
        if (got == 0) return false;
        reaped_ = true;
        record(status);
        disown(pid_);
        return true;
    }
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return last_posix_error();
    if (info.si_pid == 0) return false;
    record(info.si_status, info.si_code);
    return true;
}

result<void> child::wait() {
    if (pid_ <= 0) return posix_error(ECHILD);
    if (finished_) return {};
    if (mode_ == tree_mode::group) return reap();
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return last_posix_error();
    record(info.si_status, info.si_code);
    return {};
}

result<void> child::kill_group() {
    if (pid_ <= 0) return posix_error(ESRCH);
    // The child leads its group (pgid == pid) and its pid stays reserved until it is reaped. Once
    // reaped the number may be handed to a stranger's group, so nothing is signalled any more.
    if (reaped_) return {};
    const bool was_running = !finished_;
    if (was_running) killed_by_us_ = true;
    if (!cgroup_.empty()) kill_cgroup(cgroup_);
    if (::killpg(pid_, SIGKILL) != 0 && errno != ESRCH) {
        if (was_running) killed_by_us_ = false;
        return last_posix_error();
    }
    return {};
}

result<void> child::end_tree() {
    if (pid_ <= 0) return posix_error(ESRCH);
    result<void> outcome;
    if (!reaped_) {
        if (auto killed = kill_group(); !killed) outcome = killed;
        if (auto reaped = reap(); !reaped && outcome) outcome = reaped;
    }
    if (mode_ == tree_mode::cgroup && !cgroup_.empty()) {
        // Everything in the group is killed again until none is left (a member may have been forking
        // while the first kill went out), then the folder goes.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        bool removed = false;
        for (int round = 0;; ++round) {
            if (!cgroup_populated(cgroup_) && ::rmdir(cgroup_.c_str()) == 0) {
                removed = true;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            if (round % 20 == 0) kill_cgroup(cgroup_);
            std::this_thread::sleep_for(2ms);
        }
        if (!removed && outcome) outcome = posix_error(EBUSY);
        cgroup_.clear();
    }
    if (mode_ == tree_mode::subreaper) end_orphans();
    return outcome;
}

std::optional<int> child::exit_code() const {
    if (!finished_) return std::nullopt;
    return code_;
}

bool cgroups_available() { return !cgroup_parent().empty(); }

void end_orphans() {
    std::lock_guard<std::mutex> guard(owned_lock);
    if (!subreaper_on) return;
    // Killing an orphan hands its own children to this process: go round until none is left.
    for (int round = 0; round < 10000; ++round) {
        std::vector<pid_t> orphans;
        for (pid_t pid : children_of_this_process()) {
            if (owned_children.count(pid) == 0) orphans.push_back(pid);
        }
        if (orphans.empty()) return;
        // Each is this process's own unreaped child, so its number cannot have been reused.
        for (pid_t pid : orphans) ::kill(pid, SIGKILL);
        for (pid_t pid : orphans) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

result<child> spawn(const spawn_options& options) {
    if (options.program.empty() || options.program.front() != '/') return posix_error(EINVAL);

    auto out = open_capture(options.stdout_file);
    if (!out) return out.err();
    auto err = open_capture(options.stderr_file);
    if (!err) return err.err();
    auto in = above_2(unique_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY)));
    if (!in) return in.err();

    tree_mode mode = options.tree;
    std::string cgroup;
    unique_fd cgroup_folder;
    if (mode == tree_mode::automatic || mode == tree_mode::cgroup) {
        const std::string parent = cgroup_parent();
        if (!parent.empty()) {
            const std::string folder = parent + "/" + random_name("qvx-child-");
            if (::mkdir(folder.c_str(), 0755) == 0) {
                auto opened = above_2(unique_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
                if (opened) {
                    cgroup_folder = std::move(*opened);
                    cgroup = folder;
                } else {
                    ::rmdir(folder.c_str());
                }
            }
        }
        if (cgroup.empty()) {
            if (mode == tree_mode::cgroup) return posix_error(ENOTSUP);
            mode = tree_mode::subreaper;
        } else {
            mode = tree_mode::cgroup;
        }
    }

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        if (!cgroup.empty()) ::rmdir(cgroup.c_str());
        return last_posix_error();
    }
    unique_fd pipe_read(pipe_fds[0]);
    auto pipe_write = above_2(unique_fd(pipe_fds[1]));
    if (!pipe_write) {
        if (!cgroup.empty()) ::rmdir(cgroup.c_str());
        return pipe_write.err();
    }

    std::vector<char*> argv;
    argv.reserve(options.args.size() + 2);
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    {
        // Signals stay blocked from the fork until the child has put back the default dispositions, so
        // that none of this process's handlers runs in the child.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        // Registered before anyone can look: end_orphans must never take a fresh child for an orphan.
        std::lock_guard<std::mutex> guard(owned_lock);
        if (mode == tree_mode::subreaper && !subreaper_on) {
            subreaper_on = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
        }
        // Joining the cgroup by writing to its cgroup.procs is the fallback for kernels without
        // CLONE_INTO_CGROUP.
        unique_fd cgroup_procs;
        if (cgroup_folder.valid()) {
            pid = fork_into_cgroup(cgroup_folder.get());
            if (pid < 0 && (errno == ENOSYS || errno == E2BIG || errno == EINVAL)) {
                auto procs = above_2(unique_fd(::openat(cgroup_folder.get(), "cgroup.procs", O_WRONLY | O_CLOEXEC)));
                if (procs) {
                    cgroup_procs = std::move(*procs);
                    pid = ::fork();
                }
            }
        } else {
            pid = ::fork();
        }
        if (pid == 0) {
            start_in_child(options.program.c_str(), argv.data(), in->get(), out->get(), err->get(),
                           cgroup_procs.valid() ? cgroup_procs.get() : -1, options.address_space_limit,
                           pipe_write->get());
        }
        const int fork_error = errno;
        if (pid > 0) owned_children.insert(pid);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = fork_error;
    }
    if (pid < 0) {
        const error e = last_posix_error();
        if (!cgroup.empty()) ::rmdir(cgroup.c_str());
        if (!cgroup.empty() && options.tree == tree_mode::automatic) {
            // The cgroup could be made but not entered: children go without cgroups from now on.
            forget_cgroups();
            spawn_options again = options;
            again.tree = tree_mode::subreaper;
            return spawn(again);
        }
        return e;
    }
    pipe_write->reset();
    cgroup_folder.reset();

    start_failure failure{};
    ssize_t got;
    do {
        got = ::read(pipe_read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return child(pid, mode, std::move(cgroup));

    // The program never ran: collect the child and say why.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    disown(pid);
    if (!cgroup.empty()) ::rmdir(cgroup.c_str());
    if (failure.stage == 1 && options.tree == tree_mode::automatic) {
        // The cgroup could be made but not joined: children go without cgroups from now on.
        forget_cgroups();
        spawn_options again = options;
        again.tree = tree_mode::subreaper;
        return spawn(again);
    }
    return posix_error(failure.error);
}

std::string random_name(std::string_view prefix) {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(prefix);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i > 0 && i % 2 == 0) name += '-';
        name += digits[bytes[i] >> 4];
        name += digits[bytes[i] & 0x0F];
    }
    return name;
}

result<std::string> make_temp_file(std::string_view folder, std::string_view prefix) {
    if (prefix.find('/') != std::string_view::npos) return posix_error(EINVAL);
    if (folder.empty()) return posix_error(EINVAL);
    std::string base(folder);
    if (base.back() != '/') base += '/';
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = random_name(prefix);
        if (name.empty()) return last_posix_error();
        std::string path = base + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return last_posix_error();
    }
    return posix_error(EEXIST);
}

}  // namespace platform::process
