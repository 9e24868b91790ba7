/*
 * Checks the budget rules on both sides of each limit, and that measuring a stream leaves its
 * position alone.
 */
#include "io_budget.h"

#include <gtest/gtest.h>

#include <vector>

#include "io_testing.h"
#include "runtime/kr_err.h"

namespace {

TEST(IoBudget, RefusesWhatTheStreamCannotFillOrThePassesCeiling) {
    constexpr int64_t MiB = int64_t{1} << 20;
    struct budget_case {
        int64_t bytes, needed, length, ceiling;
        bool allowed;
    };
    // The cases go in pairs around a limit: one byte over the floor with 1001 bytes needed from a
    // stream of 1000 is refused, with 1000 it passes. Negative sizes and needs are refused too.
    const budget_case cases[] = {
        {16 * MiB, 1 << 30, 10, PX_RASTER_BYTES_MAX, true},      // the floor passes whatever the stream
        {16 * MiB + 1, 1001, 1000, PX_RASTER_BYTES_MAX, false},  // above it the stream must be long enough
        {16 * MiB + 1, 1000, 1000, PX_RASTER_BYTES_MAX, true},
        {4 * MiB, 0, 1 << 20, 2 * MiB, false},         // the ceiling holds below the floor too
        {-1, 0, 1 << 20, PX_RASTER_BYTES_MAX, false},  // an overflowed size
        {32 * MiB, -1, 1 << 30, PX_RASTER_BYTES_MAX, false},
    };
    for (const budget_case& c : cases) {
        // Each case starts with no records, so that exactly one can be expected after a refusal.
        KR_error_clear();
        const int32_t r = IO_alloc_budget_check(c.bytes, c.needed, c.length, c.ceiling);
        EXPECT_EQ(r == 0, c.allowed) << c.bytes << " " << c.needed << " " << c.length;
        if (!c.allowed) {
            EXPECT_EQ(r, -2051);
            const auto rec = io_test::records();
            ASSERT_EQ(rec.size(), 1u);
            EXPECT_EQ(rec[0].value1, c.bytes);
            EXPECT_EQ(rec[0].value2, c.length);
        }
    }
    KR_error_clear();
}

TEST(IoBudget, StreamLengthLeavesThePositionAlone) {
    std::vector<uint8_t> data(777, 1);
    IO_context_scope io;
    ASSERT_EQ(IO_mem_IO_set(io.get(), data.data(), 777, 777), 1);
    // A position away from both 0 and the end shows that it was really restored.
    IO_seek(io.get(), 100, 0);
    EXPECT_EQ(IO_stream_length_get(io.get()), 777);
    EXPECT_EQ(IO_tell(io.get()), 100);
    EXPECT_EQ(IO_stream_length_get(nullptr), -1);
}

}  // namespace
