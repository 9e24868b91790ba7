// HLDCRAW's loaders over a stream that ends before its stated length (a file cut while it is read):
// the filter records the short read (-2051) and ends, for both layouts; without a control block
// it reads the sensor data as stored too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dcraw_testing.h"
#include "hldcraw.h"

namespace {

// One stream whose end lies at `claimed` while only `held` bytes can be read.
struct cut_stream {
    int64_t claimed = 0, held = 0, at = 0;
} g_cut;

int64_t cut_seek(int64_t, int64_t offset, int32_t origin) {
    const int64_t base = origin == 2 ? g_cut.claimed : origin == 1 ? g_cut.at : 0;
    g_cut.at = std::max<int64_t>(0, base + offset);
    return g_cut.at;
}

int32_t cut_read(int64_t, void* buffer, int32_t count) {
    const int64_t n = std::clamp<int64_t>(g_cut.held - g_cut.at, 0, count);
    std::memset(buffer, 0x5A, static_cast<size_t>(n));
    g_cut.at += n;
    return static_cast<int32_t>(n);
}

int32_t drop_row(void*, const void*, int64_t, int64_t) { return 0; }

TEST(HldcrawRead, ShortReadsAreRecorded) {
    struct row {
        const char* camera;
        int64_t length, held;
        bool block;  // a control block with "RECONSTRUCT_COLORS" off, or none
    };
    const row rows[] = {
        {"PowerShot A460, 10-bit words", 6553440, 1000 * 3330, true},
        {"QV-R51, 12-bit pairs", 7530816, 1000 * 3904, true},
        {"QV-R51, cut inside a row", 7530816, 3904 * 5 + 100, true},
        {"PowerShot A620 without a control block", 9219600, 100 * 3940, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.camera);
        g_cut = {r.length, r.held, 0};
        IO_context_scope io;
        io->handle = 1;
        io->seek_cb = cut_seek;
        io->read_cb = cut_read;
        io->DIB_create_cb = nullptr;
        io->raster_set_cb = drop_row;
        KR_error_clear();
        DcrawControlBlock controls = HLDCRAW_control_defaults();
        controls.reconstruct_colors = 0;
        HLDCRAW_read(io.get(), r.block ? &controls : nullptr, 1, 0, nullptr);
        EXPECT_EQ(dcraw_testing::first_error(), KR_E_CANT_READ_PIXEL_DATA);
    }
}

}  // namespace
