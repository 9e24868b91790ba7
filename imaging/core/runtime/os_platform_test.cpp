/*
 * Exercises the platform layer through its calls: heap and text helpers, the formatter, files,
 * events, critical sections, named mutexes and file mappings. Tests that touch the disk work
 * inside a temp_dir, whose destructor removes the folder, and tests that open handles close them
 * again. Failures are read from return values and, for the checking opens and the mapping, also
 * from the error record, which is cleared just before the failing call. Where blocking matters, a
 * thread is started, given a short sleep and then released, so the test sees both the blocked and
 * the released state.
 */
#include "os_platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kr_err.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct temp_dir {
    fs::path path;
    temp_dir() {
        std::string templ = (fs::temp_directory_path() / "pxcore-os-XXXXXX").string();
        // mkdtemp rewrites the six X's in place, so the template has to be a writable string; path
        // copies the result before templ goes away.
        path = ::mkdtemp(templ.data());
    }
    ~temp_dir() {
        // The error_code form keeps a failed cleanup from throwing out of a destructor, which
        // would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Counts direct children only; a default-built directory_iterator is the end of the range.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
};

TEST(OsHeap, MemoryAndTextHelpers) {
    char a[4] = {'x', 'x', 'x', 'x'};
    // A zero length returns null instead of the destination, unlike std::memcpy, and leaves the
    // buffer alone.
    EXPECT_EQ(OS_memcpy(a, "abc", 0), nullptr);
    EXPECT_EQ(a[0], 'x');
    EXPECT_EQ(OS_memcpy(a, "ab", 2), a);
    EXPECT_EQ(OS_memcmp("ab", "ac", 2) < 0, true);
    EXPECT_EQ(OS_memcmp("ab", "ab", 2), 0);
    char b[4] = {'x', 'x', 'x', 'x'};
    OS_strncpy(b, "abcdef", 3);
    EXPECT_EQ(std::string(b, 4), "abcx");  // no terminator when the source is n or longer

    void* block = OS_alloc(10);
    ASSERT_NE(block, nullptr);
    block = OS_realloc(block, 1000);
    ASSERT_NE(block, nullptr);
    // Null is the success result here.
    EXPECT_EQ(OS_free(block), nullptr);

    uint32_t out = 0;
    // One call delivers the tick both ways, so the comparison cannot be upset by the clock moving
    // on.
    const uint32_t tick = OS_tick_count_get(&out);
    EXPECT_EQ(out, tick);
    // 19 characters and the terminator fill the buffer exactly; the positions below show colons
    // inside the date as well as in the time.
    char when[20];
    OS_local_time_string_get(when);
    ASSERT_EQ(std::strlen(when), 19u);
    EXPECT_EQ(when[4], ':');
    EXPECT_EQ(when[7], ':');
    EXPECT_EQ(when[10], ' ');
    EXPECT_EQ(when[13], ':');
}

TEST(OsFormat, FollowsTheSystemFormatterRules) {
    // Keeps a copy of the produced text, because each call overwrites the same buffer.
    struct row {
        std::string expected;
        std::string produced;
    };
    char buffer[1100];
    std::vector<row> rows;
    // The OS_sprintf call is an argument of add, so the buffer is already filled when the body
    // copies it.
    auto add = [&](const char* expected, int32_t length) {
        rows.push_back({expected, buffer});
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(buffer)));
    };
    // The l prefix takes 32-bit arguments here, even where long has 64 bits: 0xFFFFFFFF prints as
    // 4294967295, and 64-bit values need I64.
    add("-1", OS_sprintf(buffer, "%ld", -1));
    add("4294967295", OS_sprintf(buffer, "%lu", 0xFFFFFFFFu));
    add("_PX_MUTEX_1F", OS_sprintf(buffer, "_PX_MUTEX_%I64X", static_cast<uint64_t>(31)));
    add("-9000000000", OS_sprintf(buffer, "%I64d", static_cast<int64_t>(-9000000000LL)));
    // The precision first cuts the text to "abc", then the width of 5 puts two spaces in front.
    add("  abc|", OS_sprintf(buffer, "%5.3s|", "abcdef"));
    add("007|7  |", OS_sprintf(buffer, "%03d|%-3d|", 7, 7));
    add("0x1f|%|c", OS_sprintf(buffer, "%#x|%%|%c", 31u, 'c'));
    add("f", OS_sprintf(buffer, "%f", 1));  // no floating-point conversions
    for (const row& r : rows) EXPECT_EQ(r.produced, r.expected);

    const std::string long_text(2000, 'a');
    // Output stops at 1024 characters plus the terminator, and the result is the count written,
    // not the 2000 that snprintf would report.
    EXPECT_EQ(OS_sprintf(buffer, "%s", long_text.c_str()), 1024);
    EXPECT_EQ(std::strlen(buffer), 1024u);
}

TEST(OsFile, CreateWriteSeekReadAndSetSize) {
    temp_dir dir;
    const std::string name = (dir.path / "data.bin").string();
    const OS_file f = OS_file_create_A(name.c_str());
    ASSERT_NE(f, OS_INVALID_FILE);
    std::vector<char> data(200, 'z');
    EXPECT_EQ(OS_file_write(f, data.data(), 200), 200);
    EXPECT_EQ(OS_file_seek(f, 50, OS_SEEK_BEGIN), 50);
    // Shrinks the file while the position stands at 50, inside what remains. Success is 0 here,
    // whereas closing returns 1.
    EXPECT_EQ(OS_file_size_set(f, 131), 0);
    EXPECT_EQ(OS_file_seek(f, 0, OS_SEEK_CURRENT), 50);  // the position is kept
    EXPECT_EQ(fs::file_size(name), 131u);
    EXPECT_EQ(OS_file_seek(f, 0, OS_SEEK_END), 131);
    // An unknown origin and a target before the start both give -1.
    EXPECT_EQ(OS_file_seek(f, 0, 7), -1);
    EXPECT_EQ(OS_file_seek(f, -5, OS_SEEK_BEGIN), -1);
    // From 100 to the new end at 131 there are 31 bytes, fewer than the 64 asked for below.
    EXPECT_EQ(OS_file_seek(f, 100, OS_SEEK_BEGIN), 100);
    char back[64];
    EXPECT_EQ(OS_file_read(f, back, 64), 31);  // a short count at the end
    EXPECT_EQ(OS_file_close(f), 1);

    // Creating again truncates; read-only opens need an existing file.
    const OS_file again = OS_file_create_A(name.c_str());
    // Measured while the handle is still open: the old content goes at creation, not at close.
    EXPECT_EQ(fs::file_size(name), 0u);
    OS_file_close(again);
    EXPECT_EQ(OS_file_open_A((dir.path / "missing").c_str(), OS_ACCESS_READ), OS_INVALID_FILE);
    // With write access added, opening a missing name creates the file.
    const OS_file made = OS_file_open_A((dir.path / "made").c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE);
    EXPECT_NE(made, OS_INVALID_FILE);
    OS_file_close(made);
    EXPECT_TRUE(fs::exists(dir.path / "made"));
}

TEST(OsFile, WideNamesAndTheCheckingForms) {
    temp_dir dir;
    // Both characters lie outside ASCII, so the file is found under this name only if the UTF-16
    // text was converted properly.
    const std::u16string wide = (dir.path / "bild-\u00e4\u20ac.tif").u16string();
    OS_file f = OS_INVALID_FILE;
    // The checking forms return 0 for success and 1 for failure and hand the file back through the
    // pointer.
    ASSERT_EQ(OS_create_check_W(reinterpret_cast<const PX_wchar*>(wide.c_str()), &f), 0);
    OS_file_close(f);
    EXPECT_TRUE(fs::exists(dir.path / "bild-\u00e4\u20ac.tif"));

    KR_error_clear();
    const std::u16string missing = (dir.path / "none").u16string();
    // f still holds the closed file from above, so the check after this one proves that a failed
    // open overwrites it.
    EXPECT_EQ(OS_open_check_W(reinterpret_cast<const PX_wchar*>(missing.c_str()), OS_ACCESS_READ, &f), 1);
    EXPECT_EQ(f, OS_INVALID_FILE);
    int64_t code = 0;
    int64_t value2 = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, &value2, nullptr, 0);
    EXPECT_EQ(code, -2030);
    EXPECT_EQ(value2, -1);
    // A lone surrogate cannot name a file.
    const PX_wchar broken[] = {u'a', 0xD800, 0};
    // 0xD800 opens a surrogate pair that the terminator cuts short, so it has no valid UTF-8 form.
    EXPECT_EQ(OS_open_W(broken, OS_ACCESS_WRITE), OS_INVALID_FILE);
}

TEST(OsEvent, ManualResetReleasesEveryWaiter) {
    OS_handle event = nullptr;
    ASSERT_EQ(OS_event_create(&event, 0), 1);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            OS_event_wait(event);
            woken++;
        });
    }
    // Gives the threads time to reach the wait. A slow machine only weakens the check below; it
    // cannot make it fail.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken.load(), 0);
    EXPECT_EQ(OS_event_set(event), 1);
    // Joining first guarantees that the increments are finished before the count is read.
    for (auto& w : waiters) w.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(OS_event_wait(event), 1);  // stays set
    EXPECT_EQ(OS_event_reset(event), 1);
    EXPECT_EQ(OS_handle_close(event), 1);
    EXPECT_EQ(OS_handle_close(event), 0);  // no longer a live handle
    EXPECT_EQ(OS_event_set(event), 0);
}

TEST(OsSync, CriticalSectionsAreReentrant) {
    OS_cs cs = nullptr;
    ASSERT_EQ(OS_mem_sync_cs_allocate(&cs), 1);
    OS_sync_cs_enter(cs);
    // The second entry by the same thread would block forever on a plain mutex; each entry needs
    // its own leave.
    OS_sync_cs_enter(cs);
    OS_sync_cs_leave(cs);
    OS_sync_cs_leave(cs);
    OS_sync_cs_enter(nullptr);  // ignored
    EXPECT_EQ(OS_mem_sync_cs_free(cs), 1);
    // A null section succeeds whatever the tag, because the tag is not looked at.
    EXPECT_EQ(OS_sync_cs_free(123, nullptr), 1);
}

TEST(OsMutex, NamesCountFromZero) {
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(OS_mutex_ID_allocate(&first), 0);
    ASSERT_EQ(OS_mutex_ID_allocate(&second), 0);
    // The exact names assume that nothing in this process has taken an ID before this test.
    EXPECT_STREQ(first, "_PX_MUTEX_0");
    EXPECT_STREQ(second, "_PX_MUTEX_1");
    EXPECT_EQ(OS_mutex_ID_free(first), 0);
    EXPECT_EQ(OS_mutex_ID_free(second), 0);
}

TEST(OsMutex, AHeldMutexTimesOutAnotherThread) {
    OS_mutex held = nullptr;
    ASSERT_EQ(OS_mutex_open("_PX_MUTEX_test", 0, &held), 1);
    OS_mutex again = nullptr;
    ASSERT_EQ(OS_mutex_open("_PX_MUTEX_test", 0, &again), 1);  // re-entrant for its owner
    // Gives back one of two holds; the mutex stays owned through held, which the threads below
    // depend on.
    EXPECT_EQ(OS_mutex_release(again), 1);

    std::thread other([] {
        // Starts as a non-null dummy, so the null check proves that a timeout clears the handle.
        OS_mutex h = reinterpret_cast<OS_mutex>(1);
        EXPECT_EQ(OS_mutex_open("_PX_MUTEX_test", 30, &h), 0);
        EXPECT_EQ(h, nullptr);
        OS_mutex unrelated = nullptr;
        EXPECT_EQ(OS_mutex_open("_PX_MUTEX_other", 30, &unrelated), 1);
        EXPECT_EQ(OS_mutex_release(unrelated), 1);
    });
    other.join();

    std::atomic<bool> got{false};
    std::thread waiter([&] {
        OS_mutex h = nullptr;
        // 0xFFFFFFFF waits without limit, so got turns true only after held is released.
        if (OS_mutex_open("_PX_MUTEX_test", 0xFFFFFFFFu, &h) == 1) got = true;
        OS_mutex_release(h);
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got.load());
    EXPECT_EQ(OS_mutex_release(held), 1);
    waiter.join();
    EXPECT_TRUE(got.load());

    OS_mutex absent = reinterpret_cast<OS_mutex>(1);
    // A null name counts as success, and so does releasing a null mutex.
    EXPECT_EQ(OS_mutex_open(nullptr, 0, &absent), 1);
    EXPECT_EQ(OS_mutex_release(nullptr), 1);
}

TEST(OsMapping, ViewOverAnUnnamedTemporaryFile) {
    temp_dir dir;
    // The hook is a plain function pointer and its lambda cannot capture, so the folder needs
    // static storage.
    static std::string folder;
    folder = dir.path.string();
    OS_file_mapping_path_hook_set([](char* buffer, uint32_t size) -> int32_t {
        std::snprintf(buffer, size, "%s", folder.c_str());
        return 1;
    });
    OS_handle mapping = nullptr;
    OS_file file = OS_INVALID_FILE;
    // 12388 bytes: three blocks of 4096 and a partial fourth, so the end of the view is not on a
    // block boundary.
    const uint64_t size = 3 * 4096 + 100;
    auto* view = static_cast<unsigned char*>(OS_file_mapping_create(size, &mapping, &file));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(mapping, nullptr);
    EXPECT_NE(file, OS_INVALID_FILE);
    EXPECT_EQ(dir.entries(), 0u);  // nothing left with a name
    view[0] = 1;
    view[size - 1] = 2;
    EXPECT_EQ(OS_view_flush(view, 0), 1);
    // 5000 lies 904 bytes into the second block: the address need be neither the start of the view
    // nor aligned.
    EXPECT_EQ(OS_memory_unlock(view + 5000, 0), 1);
    unsigned char last = 0;
    EXPECT_EQ(OS_file_seek(file, static_cast<int64_t>(size - 1), OS_SEEK_BEGIN), static_cast<int64_t>(size - 1));
    EXPECT_EQ(OS_file_read(file, &last, 1), 1);
    EXPECT_EQ(last, 2);  // the view writes through to the file
    EXPECT_EQ(OS_view_unmap(view), 1);
    EXPECT_EQ(OS_view_unmap(view), 0);
    EXPECT_EQ(OS_handle_close(mapping), 1);
    EXPECT_EQ(OS_file_close(file), 1);

    // The hook reads folder when it is called, so this redirects the next mapping to a directory
    // that does not exist.
    folder = (dir.path / "missing").string();
    KR_error_clear();
    EXPECT_EQ(OS_file_mapping_create(size, &mapping, &file), nullptr);
    char text[128];
    int64_t code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof(text));
    EXPECT_EQ(code, -2434);
    EXPECT_STREQ(text, "Directory specified in DIB.FILE_MAPPING.PATH does not exist.");
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
    // Without this, later mappings in the process would still be sent to this test's folder.
    OS_file_mapping_path_hook_set(nullptr);
}

}  // namespace
