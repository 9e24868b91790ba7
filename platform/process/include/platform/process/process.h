// Child processes started from an absolute program path with an argument vector (never a shell).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace platform::process {

// How a child's descendants are kept together so that end_tree() reaches every one of them.
enum class tree_mode {
    // Only the child's process group: a descendant that calls setsid or setpgid escapes.
    group,
    // A fresh cgroup (version 2) when this process may create one below its own, else subreaper.
    automatic,
    // A fresh cgroup below this process's own; every descendant stays in it whatever it does.
    cgroup,
    // This process becomes the subreaper of everything it starts: a descendant whose parent ends is
    // handed to this process, which ends it (see end_orphans).
    subreaper,
};

struct spawn_options {
    std::string program;                     // absolute path; never searched in PATH
    std::vector<std::string> args;           // arguments after the program name, passed unquoted
    std::optional<std::string> stdout_file;  // nullopt: /dev/null
    std::optional<std::string> stderr_file;  // nullopt: /dev/null
    // The child's address-space limit in bytes (RLIMIT_AS, set in the child before it runs the
    // program); 0: unchanged.
    std::uint64_t address_space_limit = 0;
    tree_mode tree = tree_mode::group;
};

// A started child. It leads its own process group, so kill_group() reaches whatever it started and
// did not move to a group of its own. Destroying a child that has not been reaped kills it (and,
// unless its mode is `group`, its whole tree) and reaps it.
class child {
public:
    child() = default;
    child(child&& other) noexcept;
    child& operator=(child&& other) noexcept;
    child(const child&) = delete;
    child& operator=(const child&) = delete;
    ~child();

    pid_t pid() const { return pid_; }
    // The mode actually in use (`automatic` resolves to `cgroup` or `subreaper`).
    tree_mode mode() const { return mode_; }

    // Non-blocking: true once the child has ended, false while it runs. In `group` mode the child is
    // reaped here; in the other modes it stays a zombie until end_tree(), which keeps its process
    // group id from being reused while its group is killed.
    result<bool> try_wait();
    // Blocks until the child has ended.
    result<void> wait();
    // SIGKILL to the child's whole process group (and, in `cgroup` mode, to everything in its
    // cgroup). After the child has been reaped this does nothing (its group id may belong to someone
    // else by then); no error either way.
    result<void> kill_group();
    // Ends the child (when it still runs) and every descendant it started, however far they moved
    // away (setsid, double fork), waits until none is left, reaps the child and releases its cgroup.
    // In `group` mode only the process group is reached. Safe to call more than once.
    result<void> end_tree();

    bool finished() const { return finished_; }
    // Exit status 0-255 once finished. A child that kill_group() or end_tree() ended reports 0 (the
    // code the launcher's terminate asks for); one ended by another signal reports 128 + the signal.
    std::optional<int> exit_code() const;
    // The signal that ended the child, 0 when it exited normally or still runs.
    int term_signal() const { return signal_; }
    // Whether this side ended the child (kill_group or end_tree while it ran).
    bool killed_by_us() const { return killed_by_us_; }

private:
    friend result<child> spawn(const spawn_options&);
    child(pid_t pid, tree_mode mode, std::string cgroup) : pid_(pid), mode_(mode), cgroup_(std::move(cgroup)) {}
    void record(int status);
    void record(int code, int cld_code);
    result<void> reap();
    void release();

    pid_t pid_ = -1;
    tree_mode mode_ = tree_mode::group;
    std::string cgroup_;  // the child's own cgroup folder, `cgroup` mode only
    bool finished_ = false;
    bool reaped_ = false;
    bool killed_by_us_ = false;
    int code_ = 0;
    int signal_ = 0;
};

// Starts the program with stdin on /dev/null and stdout/stderr on the given files (created 0600
// when missing, truncated when present; a symbolic link or a non-regular file is refused), in a
// process group of its own, with an empty signal mask, default signal dispositions and no file
// descriptors above 2. Fails when the program cannot be executed (missing, a folder, no rights).
// The capture files are left in place on failure: the caller owns them.
result<child> spawn(const spawn_options& options);

// Whether `automatic` would place children in a cgroup of their own (decided once per process).
bool cgroups_available();

// Once a child has run in `subreaper` mode: kills and reaps every child of this process that is not
// one spawn() started and has not reaped yet (the orphans handed over from children's trees, and
// their own children in turn), until none is left. end_tree() calls it in `subreaper` mode. Does
// nothing before the first `subreaper` child.
void end_orphans();

// A console Ctrl+C for a process, then a wait for it to end. SIGINT goes to the target's whole
// process group when the target leads one that is not this process's own group, else to the
// target alone; this process and its own group are never signalled, and this process's own SIGINT
// handling is left as it is. Waits up to `timeout_ms` for the target to end (0 tests once,
// `wait_forever` waits without limit); no lock is held, so several calls may wait at once.
// Windows errors: 87 for a pid of 0 or less or one with no process, 5 for this process itself or a
// process it may not signal, 1460 when the time-out expired (the target is left running).
inline constexpr std::uint32_t wait_forever = 0xFFFFFFFF;
result<void> interrupt(pid_t pid, std::uint32_t timeout_ms);

// Creates a new empty file "<folder>/<prefix>xxxx-xxxx-xxxx-xxxx" (random lowercase hex digits from
// the kernel's random source) exclusively with mode 0600 and returns its path.
result<std::string> make_temp_file(std::string_view folder, std::string_view prefix);

// "<prefix>xxxx-xxxx-xxxx-xxxx" with 16 random lowercase hex digits; empty when the random
// source fails.
std::string random_name(std::string_view prefix);

}  // namespace platform::process
