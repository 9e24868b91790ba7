// Saves fed by caller callbacks, through the test PNM writer.
#include "save_adapters.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_testing.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "pnm_test_filter_testing.h"

namespace {

using io_test::records;

// A caller's image: 5 x 2 pixels, described as a Windows bitmap of 24 or 4 bits, or as 8-bit grey.
struct caller_image {
    int32_t bits = 24;
    // Counted by row_of alone; direct_row_of leaves it as it is.
    int rows_asked = 0;
    // The outer index is the row number the callbacks receive. A row number outside the image
    // makes at() throw instead of reading stray memory.
    std::vector<std::vector<uint8_t>> rows;  // Windows layout, 4-byte padded
    PXRGBQuad palette[16] = {};
};

// The palette is written at 4 bits only, all 16 entries at once. At 24 bits the pixels hold their
// own colours and the palette argument is left alone.
int32_t header_of(void* user, void* header, void* palette) {
    auto* c = static_cast<caller_image*>(user);
    YTDIB h{};
    YTDIB_header_init(&h, 5, 2, c->bits, 0, 3780, 3780);
    std::memcpy(header, &h, sizeof(h));
    if (c->bits == 4) std::memcpy(palette, c->palette, sizeof(c->palette));
    return 0;
}

int32_t grey_info_of(void*, PXDIB** info) { return DIB_info_create_equal_channels(info, 5, 2, 2, 1, 8); }

// Copies the smaller of the stored row and the requested byte count, so a padded row of 8 bytes
// neither overruns a shorter buffer nor is read past its end.
int32_t row_of(void* user, void* row, int64_t r, int64_t n) {
    auto* c = static_cast<caller_image*>(user);
    ++c->rows_asked;
    const auto& source = c->rows.at(static_cast<size_t>(r));
    std::memcpy(row, source.data(), std::min<size_t>(source.size(), static_cast<size_t>(n)));
    return 0;
}

// Returns the caller's own storage without a copy. Whatever is written through the pointer would
// change the image, which the check on rows[0][0] below looks for.
void* direct_row_of(void* user, int64_t r, int64_t, int32_t* error) {
    auto* c = static_cast<caller_image*>(user);
    *error = 0;
    return c->rows.at(static_cast<size_t>(r)).data();
}

int32_t failing_row(void*, void*, int64_t, int64_t) { return -77; }

std::vector<uint8_t> pnm(const char* head, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(head, head + std::strlen(head));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

class SaveAdapters : public io_test::io_fixture {
protected:
    // A fixture object is built for each test, so the registration lasts exactly as long as one
    // test.
    pnm_test::registration filter_{pnm_test::info, pnm_test::kFormat};
};

TEST_F(SaveAdapters, WindowsRowsReachTheWriterInItsLayout) {
    caller_image rgb;
    rgb.bits = 24;
    // Blue, green, red per pixel, as the caller keeps them.
    rgb.rows = {{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 0},
                {30, 20, 10, 60, 50, 40, 90, 80, 70, 120, 110, 100, 150, 140, 130, 0}};
    // The header text takes 11 bytes and the two rows 15 each, 41 in all. The sixteenth byte of
    // each source row is padding and must not appear.
    const std::vector<uint8_t> rgb_out =
        pnm("P6\n5 2\n255\n", {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  15,
                               10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150});
    caller_image nibbles;
    nibbles.bits = 4;
    for (int i = 0; i < 16; ++i) {
        // The three channels follow different formulas, so swapped channels give a wrong body
        // instead of passing by chance.
        nibbles.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(16 * i), static_cast<uint8_t>(200 - i), 0};
    }
    // The high nibble is the left pixel: 0x01 0x23 0x40 reads as 0, 1, 2, 3, 4. Five pixels fill
    // two and a half bytes, so the last low nibble is unused.
    nibbles.rows = {{0x01, 0x23, 0x40, 0}, {0xFE, 0xDC, 0xB0, 0}};
    std::vector<uint8_t> nibble_body;
    for (int v : {0, 1, 2, 3, 4, 15, 14, 13, 12, 11}) {
        // Palette entries are blue, green, red, but the file wants red first: index 1 becomes 199,
        // 16, 1.
        nibble_body.insert(nibble_body.end(),
                           {static_cast<uint8_t>(200 - v), static_cast<uint8_t>(16 * v), static_cast<uint8_t>(v)});
    }
    const std::vector<uint8_t> nibble_out = pnm("P6\n5 2\n255\n", nibble_body);

    struct adapter_case {
        const char* what;
        caller_image* image;
        int32_t form;
        const std::vector<uint8_t>* expected;
    };
    // Both forms run on the same image object, so a first save that altered the rows would also
    // spoil the second.
    const adapter_case cases[] = {
        {"24 bits", &rgb, 0, &rgb_out},
        {"24 bits, direct rows", &rgb, 2, &rgb_out},
        {"4 bits", &nibbles, 0, &nibble_out},
        {"4 bits, direct rows", &nibbles, 2, &nibble_out},
    };
    for (const adapter_case& c : cases) {
        KR_error_clear();
        // The block is larger than the output, so the reported size has to be the data length and
        // not the capacity.
        std::vector<uint8_t> block(200, 0xEE);
        int64_t size = 0;
        // The pointer loses its type here and the form alone tells the adapter which signature to
        // call, so the two must be chosen together.
        void* row = c.form == 2 ? reinterpret_cast<void*>(direct_row_of) : reinterpret_cast<void*>(row_of);
        ASSERT_EQ(iPX_save_CB(0, block.data(), 0, 200, 1, 1, pnm_test::kFormat, row, reinterpret_cast<void*>(header_of),
                              c.image, c.form, &size),
                  0)
            << c.what;
        ASSERT_EQ(size, static_cast<int64_t>(c.expected->size())) << c.what;
        EXPECT_TRUE(std::equal(c.expected->begin(), c.expected->end(), block.begin())) << c.what;
        // The caller's rows are left as they were.
        EXPECT_EQ(c.image->rows[0][0], c.image == &rgb ? 3 : 0x01) << c.what;
    }
}

TEST_F(SaveAdapters, DibInformationRowsPassUnchangedToAHandle) {
    caller_image grey;
    grey.rows = {{10, 20, 30, 40, 50, 0, 0, 0}, {60, 70, 80, 90, 100, 0, 0, 0}};
    io_test::temp_dir dir;
    const std::string path = dir.file("grey.pgm");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // A null address selects the handle, and no size is asked for because only the memory forms
    // report one.
    ASSERT_EQ(iPX_save_CB(fd, nullptr, 0, 0, 1, 1, pnm_test::kFormat, reinterpret_cast<void*>(row_of),
                          reinterpret_cast<void*>(grey_info_of), &grey, 1, nullptr),
              0);
    ::close(fd);
    EXPECT_EQ(io_test::read_file(path), pnm("P5\n5 2\n255\n", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(SaveAdapters, FailuresStopTheSave) {
    caller_image grey;
    grey.rows = {{1, 2, 3, 4, 5, 0, 0, 0}, {6, 7, 8, 9, 10, 0, 0, 0}};
    // A block one byte too small: an error, and the caller's block keeps its bytes.
    std::vector<uint8_t> block(21, 0xEE);
    // Starts at -1 so that the 0 expected below shows that the failed save set it.
    int64_t size = -1;
    // The complete file is 21 bytes, 11 of header and 10 of pixels, and the capacity given is 20.
    EXPECT_GT(iPX_save_CB(0, block.data(), 0, 20, 1, 1, pnm_test::kFormat, reinterpret_cast<void*>(row_of),
                          reinterpret_cast<void*>(grey_info_of), &grey, 1, &size),
              0);
    EXPECT_EQ(records().front().code, -2393);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block, std::vector<uint8_t>(21, 0xEE));
    EXPECT_EQ(grey.rows_asked, 2) << "each row is asked once";

    // The checks read the first record, so errors of the previous save must go before the next
    // one.
    KR_error_clear();
    // The capacity now fits; the format word of 0 is what makes this save fail.
    EXPECT_GT(iPX_save_CB(0, block.data(), 0, 21, 1, 1, 0, reinterpret_cast<void*>(row_of),
                          reinterpret_cast<void*>(grey_info_of), &grey, 1, &size),
              0);
    EXPECT_EQ(records().front().code, -2110);

    // A caller's error code stops the writer and fails the save.
    KR_error_clear();
    // Format and capacity are both good here, which leaves the row callback as the cause.
    EXPECT_GT(iPX_save_CB(0, block.data(), 0, 21, 1, 1, pnm_test::kFormat, reinterpret_cast<void*>(failing_row),
                          reinterpret_cast<void*>(grey_info_of), &grey, 1, &size),
              0);
    EXPECT_EQ(records().front().code, -77);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block, std::vector<uint8_t>(21, 0xEE));
}

}  // namespace
