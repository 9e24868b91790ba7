// The stand-in family's rows: a file cut in its samples fails with the reader's code; a whole one
// gives its samples back.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <iterator>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

// Builds small files in memory and uses them twice: one cut short joins the shared table of
// damaged files, and a whole one is loaded through the public interface and compared sample by
// sample. The samples step by 7 modulo 256, so the expected value follows from the position alone.
bytes stub_file(int width, int height) {
    bytes f = {'Q', 'S', 'T', 'B', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)};
    for (int i = 0; i < width * height; ++i) f.push_back(uint8_t(i * 7));
    return f;
}

// The whole file is 8 + 45 = 53 bytes; cutting 3 leaves the header intact and only the last row
// short.
const damaged_row kDamaged[] = {
    {"cut.stb", nullptr, [](bytes& f) { f = stub_file(9, 5); f.resize(f.size() - 3); return true; }, -2051, 0, "", ""},
};

std::vector<damaged_row> stub_damaged_rows() { return {std::begin(kDamaged), std::end(kDamaged)}; }

const rows_registration kRegistration{{"stub", nullptr, stub_damaged_rows}};

TEST(StubLoad, SamplesComeBack) {
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    temp_dir dir;
    const std::string path = dir.file("whole.stb");
    write_file(path, stub_file(9, 5));
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
    int64_t size = 0;
    ASSERT_EQ(PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
    std::vector<uint8_t> row(static_cast<size_t>(size));
    for (int y = 0; y < 5; ++y) {
        ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        // The cast wraps as the generator's does: x 1 in row 4 is sample 37, and 259 is stored as
        // 3.
        for (int x = 0; x < 9; ++x) EXPECT_EQ(row[size_t(x)], uint8_t((y * 9 + x) * 7));
    }
    PX_image_delete(image);
}

}  // namespace
