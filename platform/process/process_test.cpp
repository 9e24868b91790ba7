/*
 * Starts real programs through spawn() and checks what the kernel and those programs report back,
 * so it relies on Linux's /proc and the usual tools in /bin and /usr/bin. The fixture gives each
 * test a fresh folder, where capture files, pid files and links carry results from the child to
 * the test. A typical test checks the result of spawn(), waits for the child and only then reads
 * its files. Tests that need a process still running poll a file or /proc for a bounded time, then
 * end it with kill_group() or end_tree().
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::process::child;
using platform::process::spawn;
using platform::process::spawn_options;

namespace {

class ProcessSpawn : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvx-process-XXXXXX").string();
        // mkdtemp writes the generated name over the XXXXXX in place, so it needs a writable
        // buffer, and dir_ can be taken from pattern only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A file that does not exist reads as an empty string rather than an error. The loops that
    // wait for a pid file depend on that: atoi of the empty text gives 0, which means "not written
    // yet".
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs /bin/sh -c script to completion with both streams captured.
    struct outcome {
        // -1 stands for a child that did not start or has no exit code; a real exit status lies in
        // 0 to 255, so the two cannot be confused.
        int code;
        std::string out, err;
    };
    // Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. The
    // files are read after wait(), when the shell has finished writing them.
    outcome run_sh(const std::string& script) {
        auto c = spawn({"/bin/sh", {"-c", script}, (dir_ / "out").string(), (dir_ / "err").string()});
        EXPECT_TRUE(c.ok()) << (c.ok() ? "" : platform::describe(c.err()));
        if (!c.ok()) return {-1, {}, {}};
        EXPECT_TRUE(c->wait().ok());
        return {c->exit_code().value_or(-1), read(dir_ / "out"), read(dir_ / "err")};
    }

    fs::path dir_;
};

TEST_F(ProcessSpawn, ExitCodesAndBothStreams) {
    // 0 and 255 are the ends of the range an exit status can hold. The four rounds reuse the same
    // two capture files, so the exact comparisons also show that spawn() replaces earlier content
    // and does not append to it.
    for (int code : {0, 1, 7, 255}) {
        auto r = run_sh("echo to-out; echo to-err >&2; exit " + std::to_string(code));
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.out, "to-out\n");
        EXPECT_EQ(r.err, "to-err\n");
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "out").c_str(), &st), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // Captured output must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ProcessSpawn, ArgumentsArePassedUnquotedAndNeverThroughAShell) {
    // printf receives each argument as one word; a shell would split, expand or run them.
    auto c = spawn({"/usr/bin/printf",
                    {"[%s]", "a b", "$HOME", "\"q\"", "x;touch pwned", "*"},
                    (dir_ / "out").string(),
                    std::nullopt});
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->wait().ok());
    // printf applies its format again for each remaining argument, so five arguments give exactly
    // five bracketed words. A split at the space in "a b" would show as a sixth.
    EXPECT_EQ(read(dir_ / "out"), "[a b][$HOME][\"q\"][x;touch pwned][*]");
}

TEST_F(ProcessSpawn, NullDeviceWhenNoCaptureFile) {
    auto c = spawn({"/bin/sleep", {"10"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(c.ok());
    // The child's descriptors as the kernel shows them; execve has happened once exe is sleep.
    fs::path proc = "/proc/" + std::to_string(c->pid());
    // Right after the fork the exe link still names the test binary, and the descriptors may not
    // be in place. The wait is at most 500 rounds of 2 ms, about a second.
    for (int i = 0; i < 500 && fs::read_symlink(proc / "exe").filename() != "sleep"; ++i)
        std::this_thread::sleep_for(2ms);
    for (int fd : {0, 1, 2}) EXPECT_EQ(fs::read_symlink(proc / "fd" / std::to_string(fd)), "/dev/null") << fd;
    ASSERT_TRUE(c->kill_group().ok());
    ASSERT_TRUE(c->wait().ok());
}

TEST_F(ProcessSpawn, KillGroupEndsChildAndGrandchild) {
    // The shell prints $!, the pid of its background sleep, which is how the test learns the
    // grandchild's pid. The second sleep keeps the shell's side running until the group is killed.
    auto c = spawn({"/bin/sh", {"-c", "sleep 100 & echo $!; sleep 100"}, (dir_ / "out").string(), std::nullopt});
    ASSERT_TRUE(c.ok());
    std::this_thread::sleep_for(100ms);
    pid_t grandchild = 0;
    for (int i = 0; i < 200 && grandchild == 0; ++i) {
        grandchild = std::atoi(read(dir_ / "out").c_str());
        if (grandchild == 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(grandchild, 0);
    // try_wait() answers false for a child that still runs, and no exit code exists until the
    // child has been reaped.
    auto done = c->try_wait();
    ASSERT_TRUE(done.ok());
    EXPECT_FALSE(*done);
    EXPECT_FALSE(c->exit_code().has_value());

    ASSERT_TRUE(c->kill_group().ok());
    ASSERT_TRUE(c->wait().ok());
    EXPECT_EQ(c->term_signal(), SIGKILL);
    EXPECT_EQ(c->exit_code(), 0);  // a terminate at the time-out reports 0
    EXPECT_TRUE(c->kill_group().ok()) << "a reaped child is no error";

    // The orphaned grandchild goes to a reaper that may never reap it: gone or a zombie both count.
    auto alive = [&] {
        // The line has the form "123 (sleep) Z 1 ...". The name in parentheses may itself hold
        // spaces or parentheses, so the state is found from the last ')': here that is at index 10
        // and the state letter at 12. An empty read means the process is gone.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        if (text.empty()) return false;
        auto close = text.rfind(')');
        return close == std::string::npos || text.compare(close + 2, 1, "Z") != 0;
    };
    bool still = true;
    for (int i = 0; i < 200 && (still = alive()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(still) << "grandchild " << grandchild << " survived";
}

TEST_F(ProcessSpawn, SignalDeathReports128PlusSignal) {
    // The shell kills itself with signal 15, so the expected code is 143. This differs from a
    // child ended by kill_group(), whose exit code is 0.
    auto r = run_sh("kill -TERM $$");
    EXPECT_EQ(r.code, 128 + SIGTERM);
}

TEST_F(ProcessSpawn, ProgramsThatCannotStart) {
    struct {
        std::string program;
        int error;
    } cases[] = {
        {(dir_ / "missing").string(), ENOENT},
        {dir_.string(), EACCES},  // a folder
        {"sh", EINVAL},           // relative: never searched
        {"", EINVAL},
    };
    // Each failure must come back from spawn() itself as the matching errno, not as a started
    // child that exits with some code of its own.
    for (const auto& k : cases) {
        auto c = spawn({k.program, {}, std::nullopt, std::nullopt});
        ASSERT_FALSE(c.ok()) << k.program;
        EXPECT_EQ(c.err(), platform::posix_error(k.error)) << k.program << ": " << platform::describe(c.err());
    }
}

TEST_F(ProcessSpawn, CaptureFileMustBeARegularFile) {
    // The link's target does not exist. ELOOP together with the target still missing afterwards
    // shows that the link was refused and not followed to create a file elsewhere.
    fs::create_symlink(dir_ / "target", dir_ / "link");
    auto c = spawn({"/bin/true", {}, (dir_ / "link").string(), std::nullopt});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.err(), platform::posix_error(ELOOP));
    EXPECT_FALSE(fs::exists(dir_ / "target"));
    c = spawn({"/bin/true", {}, std::nullopt, dir_.string()});
    EXPECT_FALSE(c.ok());
    // Nobody reads from this FIFO, so a plain open for writing would wait for a reader for ever. A
    // non-blocking open for writing fails with ENXIO instead, which is the error expected below.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    c = spawn({"/bin/true", {}, (dir_ / "fifo").string(), std::nullopt});  // must not block
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.err(), platform::posix_error(ENXIO));
}

TEST_F(ProcessSpawn, ChildGetsCleanDescriptorsAndSignals) {
    // A descriptor without CLOEXEC, a blocked signal and an ignored SIGPIPE in the parent must not
    // reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are set up anew in the child, so a lower number would be present there
    // whether or not the parent's descriptor had leaked.
    ASSERT_GE(leaked, 3);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
    auto old_pipe = ::signal(SIGPIPE, SIG_IGN);

    auto r =
        run_sh("if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo fd-present; else echo fd-absent; fi");
    // grep reads its own status: the state execve handed to it, not a shell's.
    auto g =
        spawn({"/bin/grep", {"-E", "^(SigBlk|SigIgn):", "/proc/self/status"}, (dir_ / "sig").string(), std::nullopt});
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(g->wait().ok());
    r.out += read(dir_ / "sig");

    ::signal(SIGPIPE, old_pipe);
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::close(leaked);

    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("fd-absent"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SigBlk:\t0000000000000000"), std::string::npos) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("SigIgn:\\t([0-9a-f]+)"))) << r.out;
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so bit 12, or 0x1000, must be clear. Other
    // ignored signals are left out of the check.
    EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << r.out;
}

TEST_F(ProcessSpawn, ChildLeadsItsOwnGroup) {
    // A process leads its group when its group id equals its own pid. ps pads the number with
    // blanks, which tr removes so that the two lines compare as text.
    auto r = run_sh("ps -o pgid= -p $$ | tr -d ' '; echo $$");
    std::istringstream lines(r.out);
    std::string pgid, pid;
    std::getline(lines, pgid);
    std::getline(lines, pid);
    if (pgid.empty()) GTEST_SKIP() << "ps not available";
    EXPECT_EQ(pgid, pid);
    EXPECT_NE(pgid, std::to_string(::getpgrp()));
}

TEST_F(ProcessSpawn, TempFilesAreExclusiveAndPrivate) {
    auto a = platform::process::make_temp_file(dir_.string(), "0-");
    // The same folder with a trailing slash: the [^/]/ in the pattern below fails if the name were
    // joined with a second one.
    auto b = platform::process::make_temp_file(dir_.string() + "/", "1-");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(std::regex_match(*a, std::regex(".*/0-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}"))) << *a;
    EXPECT_TRUE(std::regex_match(*b, std::regex(".*[^/]/1-[0-9a-f]{4}(-[0-9a-f]{4}){3}"))) << *b;
    struct stat st {};
    ASSERT_EQ(::stat(a->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    auto missing = platform::process::make_temp_file((dir_ / "no-such").string(), "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.err(), platform::posix_error(ENOENT));
    EXPECT_FALSE(platform::process::make_temp_file(dir_.string(), "a/b").ok());

    // The launcher's path: a temp file made first, then handed to the child as its stdout.
    auto c = spawn({"/bin/echo", {"hello"}, *a, std::nullopt});
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->wait().ok());
    EXPECT_EQ(read(*a), "hello\n");
}

// Whether the process is gone or a zombie (an orphan whose reaper has not collected it yet).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty()) return true;
    auto close = text.rfind(')');
    return close != std::string::npos && text.compare(close + 2, 1, "Z") == 0;
}

// Polls for at most 300 rounds of 10 ms, about three seconds, because the end of a process that is
// not our child cannot be waited for directly.
bool ends_soon(pid_t pid) {
    for (int i = 0; i < 300; ++i) {
        if (ended(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Descendants that leave the child's process group or session, or outlive the child, still end
// with it: in a cgroup of its own, and with this process as their subreaper.
TEST_F(ProcessSpawn, EndTreeReachesEveryDescendant) {
    using platform::process::tree_mode;
    struct test_case {
        const char* name;
        std::string script;  // writes the descendant's pid to $1, then runs on or ends
        // True when the child exits by itself with 0 and leaves the descendant behind; false when
        // it runs on as a sleep and end_tree() has to kill it as well.
        bool child_ends;
    };
    // The descendant writes its pid, then sleeps; the child waits until the pid is written.
    const std::string wait_for_pid = "while [ ! -s \"$1\" ]; do /bin/sleep 0.01; done; ";
    // In each script $1 is the pid file. The descendant writes $$ and then uses exec, which keeps
    // the pid, so the number in the file stays that of the long sleep.
    const std::vector<test_case> cases = {
        {"setsid grandchild, child ends",
         "/usr/bin/setsid /bin/sh -c 'echo $$ > \"$1\"; exec /bin/sleep 100' sh \"$1\" & " + wait_for_pid + "exit 0",
         true},
        {"background child, child ends",
         "/bin/sh -c 'echo $$ > \"$1\"; exec /bin/sleep 100' sh \"$1\" & " + wait_for_pid + "exit 0", true},
        {"double fork with setsid, child ends",
         "( /usr/bin/setsid /bin/sh -c 'echo $$ > \"$1\"; exec /bin/sleep 100' sh \"$1\" & ); " + wait_for_pid +
             "exit 0",
         true},
        {"setsid grandchild, child killed",
         "/usr/bin/setsid /bin/sh -c 'echo $$ > \"$1\"; exec /bin/sleep 100' sh \"$1\" & " + wait_for_pid +
             "exec /bin/sleep 100",
         false},
    };
    std::vector<tree_mode> modes = {tree_mode::subreaper};
    if (platform::process::cgroups_available())
        modes.push_back(tree_mode::cgroup);
    else
        std::printf("no cgroup of our own here: cgroup mode not tried\n");
    int n = 0;
    for (tree_mode mode : modes) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (mode == tree_mode::cgroup ? " (cgroup)" : " (subreaper)"));
            // The running number gives each case its own file; a pid left by an earlier case would
            // otherwise be read at once and taken for the new descendant.
            const std::string pid_file = (dir_ / ("pid" + std::to_string(n++))).string();
            spawn_options options{"/bin/sh", {"-c", k.script, "sh", pid_file}, std::nullopt, std::nullopt};
            options.tree = mode;
            auto c = spawn(options);
            ASSERT_TRUE(c.ok()) << platform::describe(c.err());
            EXPECT_EQ(c->mode(), mode);
            pid_t descendant = 0;
            for (int i = 0; i < 500 && descendant == 0; ++i) {
                descendant = std::atoi(read(pid_file).c_str());
                if (descendant == 0) std::this_thread::sleep_for(10ms);
            }
            ASSERT_GT(descendant, 0);
            if (k.child_ends) {
                ASSERT_TRUE(c->wait().ok());
                EXPECT_EQ(c->exit_code(), 0);
            }
            std::this_thread::sleep_for(50ms);
            // Without this check a descendant that had died by itself would make the test pass
            // although end_tree() did nothing.
            ASSERT_FALSE(ended(descendant)) << "the descendant should still run before end_tree";
            ASSERT_TRUE(c->end_tree().ok());
            EXPECT_TRUE(ends_soon(descendant)) << "descendant " << descendant << " survived";
            if (!k.child_ends) {
                EXPECT_EQ(c->term_signal(), SIGKILL);
                EXPECT_EQ(c->exit_code(), 0);
            }
            EXPECT_TRUE(c->end_tree().ok()) << "a second call is no error";
        }
    }
}

TEST_F(ProcessSpawn, AutomaticModeAndOrphansNotOurs) {
    using platform::process::tree_mode;
    spawn_options options{"/bin/true", {}, std::nullopt, std::nullopt};
    options.tree = tree_mode::automatic;
    auto c = spawn(options);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->mode(), platform::process::cgroups_available() ? tree_mode::cgroup : tree_mode::subreaper);
    ASSERT_TRUE(c->wait().ok());
    ASSERT_TRUE(c->end_tree().ok());

    // A child another subreaper child's end sweeps up must not be one spawn() still owns.
    options = {"/bin/sleep", {"100"}, std::nullopt, std::nullopt};
    options.tree = tree_mode::subreaper;
    auto owned = spawn(options);
    ASSERT_TRUE(owned.ok());
    options = {"/bin/true", {}, std::nullopt, std::nullopt};
    options.tree = tree_mode::subreaper;
    auto quick = spawn(options);
    ASSERT_TRUE(quick.ok());
    ASSERT_TRUE(quick->wait().ok());
    ASSERT_TRUE(quick->end_tree().ok());
    // Ending quick's tree must leave owned alone, although both are children of this process and
    // in subreaper mode orphans become its children too.
    auto running = owned->try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(*running) << "an owned child was taken for an orphan";
    ASSERT_TRUE(owned->end_tree().ok());
    EXPECT_EQ(owned->exit_code(), 0);
}

TEST_F(ProcessSpawn, AddressSpaceLimitIsSetBeforeTheProgramRuns) {
    spawn_options options{"/bin/sh", {"-c", "ulimit -v"}, (dir_ / "out").string(), std::nullopt};
    options.address_space_limit = 300ull << 20;
    auto c = spawn(options);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->wait().ok());
    // The limit is given in bytes and ulimit prints KiB: 300 << 20 is 314572800 bytes, which is
    // 307200 KiB.
    EXPECT_EQ(read(dir_ / "out"), std::to_string(300 << 10) + "\n");  // in KiB
    // Zero means that no limit is set, not a limit of nothing, so the shell sees what it inherits
    // from this process.
    options.address_space_limit = 0;
    c = spawn(options);
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c->wait().ok());
    EXPECT_EQ(read(dir_ / "out"), "unlimited\n");
}

}  // namespace
