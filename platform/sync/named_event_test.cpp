/*
 * Exercises named events between forked processes and between several handles in one process,
 * watching the backing file under /dev/shm to see whether a name exists. The long test depends on
 * its order: create, fork the waiters, set, count the freed, then shift handles by move to show
 * which of them removes the name. The other tests cover how names are encoded, opening a missing
 * name and an object owned by another user.
 */
#include "platform/sync/named_event.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

using platform::sync::named_event;

namespace {

// The process id keeps test runs going on at the same time from meeting on one object.
std::string unique_name(const char* what) { return std::string("qvx-test-") + what + "-" + std::to_string(::getpid()); }

// glibc keeps the semaphore /x in /dev/shm/sem.x, so the leading slash of the object name is cut
// off before the prefix goes on.
std::string shm_file(const std::string& name) { return "/dev/shm/sem." + named_event::object_name(name).substr(1); }

TEST(SyncNamedEvent, ObjectNames) {
    const std::string uid = std::to_string(::geteuid());
    struct {
        const char* name;
        std::string object;
    } cases[] = {
        {"Stop_1.x-y", "/qvx-ev." + uid + ".Stop_1.x-y"},
        {"Global\\svc stop", "/qvx-ev." + uid + ".svc%20stop"},
        {"Local\\a/b%", "/qvx-ev." + uid + ".a%2Fb%25"},
        {"Other\\x", "/qvx-ev." + uid + ".Other%5Cx"},
    };
    // The Global and Local prefixes vanish, while Other stays with its backslash escaped as %5C. A
    // percent sign becomes %25, which keeps a literal one apart from an escape.
    for (const auto& c : cases) EXPECT_EQ(named_event::object_name(c.name), c.object) << c.name;
}

TEST(SyncNamedEvent, ForkedWaitersManualFreesAllAutoFreesOne) {
    for (bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        const std::string name = unique_name(manual ? "manual" : "auto");
        // Starts as true so that the check below proves create wrote false.
        bool existed = true;
        auto made = named_event::create(name, manual, false, &existed);
        ASSERT_TRUE(made.ok()) << platform::describe(made.err());
        EXPECT_FALSE(existed);
        struct stat st {};
        ASSERT_EQ(::stat(shm_file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        std::vector<pid_t> waiters;
        for (int i = 0; i < 3; ++i) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Each child opens its own handle and reports through its exit code. _exit skips
                // the destructors, so the child's copy of made does not clean up the name.
                auto mine = named_event::open_existing(name, manual);
                ::_exit(mine.ok() && mine->wait(1000) ? 0 : 1);
            }
            waiters.push_back(pid);
        }
        ::usleep(100 * 1000);
        ASSERT_TRUE(made->set());
        int freed = 0;
        for (pid_t pid : waiters) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++freed;
        }
        // With auto-reset one child takes the event, and the other two run out their 1000 ms and
        // exit with 1.
        EXPECT_EQ(freed, manual ? 3 : 1);
        EXPECT_EQ(made->wait(0), manual) << "a manual-reset event stays set";
        ASSERT_TRUE(made->reset());
        EXPECT_FALSE(made->wait(0));

        // An opener's handle outlives the maker's; the name goes with the maker's.
        auto opened = named_event::open_existing(name);
        ASSERT_TRUE(opened.ok());
        auto again = named_event::create(name, manual, false, &existed);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(existed);
        again = platform::error{};  // a handle that did not make the name leaves it
        EXPECT_TRUE(std::filesystem::exists(shm_file(name)));
        named_event moved = std::move(*made);
        made = platform::error{};  // the moved-from handle owns nothing
        EXPECT_TRUE(std::filesystem::exists(shm_file(name)));
        moved = std::move(*opened);  // closes the maker's handle
        opened = std::move(moved);
        EXPECT_FALSE(std::filesystem::exists(shm_file(name)));
        // The handle that was moved away and back still works although its name is gone.
        EXPECT_TRUE(opened->set());
        EXPECT_TRUE(opened->wait(0));
    }
}

TEST(SyncNamedEvent, OpenExistingNeverCreates) {
    const std::string name = unique_name("missing");
    auto opened = named_event::open_existing(name);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.err(), platform::windows_error(named_event::error_not_found));
    EXPECT_FALSE(std::filesystem::exists(shm_file(name)));
}

TEST(SyncNamedEvent, AnotherUsersObjectIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand an object to another user";
    const std::string name = unique_name("foreign");
    auto made = named_event::create(name, true, false);
    ASSERT_TRUE(made.ok());
    // The test runs as uid 0 here, so giving the file another owner is enough to make both
    // open_existing and create refuse it.
    ASSERT_EQ(::chown(shm_file(name).c_str(), 65534, 65534), 0);
    auto opened = named_event::open_existing(name);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.err(), platform::windows_error(named_event::error_access_denied));
    auto created = named_event::create(name, true, false);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.err(), platform::windows_error(named_event::error_access_denied));
    EXPECT_TRUE(std::filesystem::exists(shm_file(name))) << "a refused create must not remove the name";
}

}  // namespace
