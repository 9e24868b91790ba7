/*
 * Checks px_frame::run and the px_frame guards by what a call leaves behind: the status it
 * returned and the records on the error stack. codes_on_stack turns that stack into a vector, so a
 * test can compare all of it at once. The stack, the API lock and the live-object registry outlive
 * a single test, so tests clear old records where they would disturb the count, and put the lock
 * and the registry back as they were.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kr_err.h"
#include "live_objects.h"
#include "px_exception.h"

namespace {

using namespace std::chrono_literals;

// Asks for the code alone and passes null for the other outputs. Index 0 is the oldest record, so
// the vector is in the order of recording.
std::vector<int64_t> codes_on_stack() {
    std::vector<int64_t> codes;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        int64_t code = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        codes.push_back(code);
    }
    return codes;
}

TEST(Frame, StatusCountsOnlyTheCallsOwnErrors) {
    struct row {
        const char* name;
        int errors;
        int warnings;
        int32_t expected;
    };
    const row rows[] = {
        {"nothing recorded", 0, 0, 0},
        {"only a warning", 0, 1, 0},
        {"two errors and a warning", 2, 1, 2},
    };
    for (const row& r : rows) {
        // Records of an earlier call are gone before the routine runs.
        KR_ERR(-1, 0, 0);
        // With default options the status is the number of errors, leaving warnings out. Two
        // errors and one warning give status 2 while the stack holds 3 records.
        const int32_t status = px_frame::run({}, [&] {
            for (int i = 0; i < r.errors; ++i) KR_ERR(-401, i, 0);
            for (int i = 0; i < r.warnings; ++i) KR_WARN(-4751, 0, 0, nullptr);
        });
        EXPECT_EQ(status, r.expected) << r.name;
        EXPECT_EQ(KR_err_count_get(), r.errors + r.warnings) << r.name;
    }
}

TEST(Frame, UnclearedFormCountsEarlierRecordsToo) {
    KR_error_clear();
    for (int call = 1; call <= 2; ++call) {
        // Without clearing, the first call's record is still there when the second ends, so the
        // statuses are 1 and then 2.
        const int32_t status = px_frame::run({.clear = false}, [] { KR_ERR(-6517, 0, 0); });
        EXPECT_EQ(status, call);
    }
}

TEST(Frame, RoutineResultFormPassesTheResultThrough) {
    // In this form the recorded error does not change the status: 17 comes back although one error
    // is on the stack.
    const int32_t status = px_frame::run({.form = px_frame::result::routine}, [] {
        KR_ERR(-401, 0, 0);
        return 17;
    });
    EXPECT_EQ(status, 17);
}

TEST(Frame, NullChecksReturnTheCodeWithOneRecord) {
    KR_error_clear();
    EXPECT_EQ(px_frame::null_handle(__FILE__, __LINE__), -3380);
    EXPECT_EQ(px_frame::null_output(__FILE__, __LINE__), -3330);
    EXPECT_EQ(codes_on_stack(), (std::vector<int64_t>{-3380, -3330}));
    char text[128];
    KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
    EXPECT_STREQ(text, "Pointer passed to a function parameter is NULL. A valid pointer to an object is expected.");
}

TEST(Frame, HandleCheckAsksTheRegistry) {
    // The registry is asked about addresses only, so two plain ints can stand for an image and a
    // dib_info.
    int object = 0;
    int other = 0;
    EXPECT_FALSE(px_frame::live(KR_object_kind::image, &object));
    KR_live_insert(&object, KR_object_kind::image);
    KR_live_insert(&other, KR_object_kind::dib_info);
    EXPECT_TRUE(px_frame::live(KR_object_kind::image, &object));
    EXPECT_FALSE(px_frame::live(KR_object_kind::image, &object, &other));  // wrong kind
    EXPECT_FALSE(px_frame::live(KR_object_kind::image, static_cast<int*>(nullptr)));
    // Both addresses belong to this stack frame and must leave the registry before they can be
    // reused by something else.
    KR_live_erase(&object);
    KR_live_erase(&other);
    EXPECT_FALSE(px_frame::live(KR_object_kind::image, &object));
}

TEST(Frame, LockThatCannotBeTakenSkipsTheRoutine) {
    ASSERT_EQ(ORb_api_lock_done(), 1);
    bool called = false;
    const int32_t status = px_frame::run({.lock_mode = px_frame::lock::read}, [&] { called = true; });
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(called);
    EXPECT_EQ(codes_on_stack(), std::vector<int64_t>{-2903});
    // Takes the lock back into service, as later tests run with lock modes that need it.
    ASSERT_EQ(ORb_api_lock_init(), 0);
}

TEST(Frame, FailedReleaseAddsOne) {
    // A routine that gives up the frame's hold itself makes the frame's release fail.
    const int32_t status = px_frame::run({.lock_mode = px_frame::lock::read}, [] { ORr_unlock_ext(0); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(codes_on_stack(), std::vector<int64_t>{-2904});
    const int32_t routine_status =
        px_frame::run({.lock_mode = px_frame::lock::write, .form = px_frame::result::routine}, [] {
            // The argument matches the hold being given up: 1 for the write lock here, 0 for the
            // read lock above. The failed release adds one to the routine's own 5.
            ORr_unlock_ext(1);
            return 5;
        });
    EXPECT_EQ(routine_status, 6);
}

TEST(Frame, ExceptionsAreRecordedNotThrown) {
    // In the routine form an exception's code becomes the status itself. In the counting form
    // below, the bad_alloc is one record with code -1000, so the status is 1.
    const int32_t status = px_frame::run({.form = px_frame::result::routine},
                                         [] { PX_raise_error(-401, "Matrix must be square.", 2, 3, "m.cpp", 9); });
    EXPECT_EQ(status, -401);
    const int32_t counted = px_frame::run({}, [] { throw std::bad_alloc(); });
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(codes_on_stack(), std::vector<int64_t>{-1000});
}

TEST(Frame, WriteLockedCallsRunAlone) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const bool write = (i + t) % 10 == 0;
                const int32_t status =
                    px_frame::run({.lock_mode = write ? px_frame::lock::write : px_frame::lock::read}, [&] {
                        // A writer adds 1000 and a reader 1. With six threads at most five readers
                        // can be inside, so 1000 or more means a writer is present. A writer must
                        // find 0; finding 2, for example, means two readers overlap with it.
                        const int before = inside.fetch_add(write ? 1000 : 1);
                        if (write ? before != 0 : before >= 1000) overlaps++;
                        inside.fetch_sub(write ? 1000 : 1);
                    });
                // A lock that could not be taken or released also gives a non-zero status, and is
                // counted as a failure too.
                if (status != 0) overlaps++;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
