// The photometric the EXIF structure writer gives a page: its base colour space decides, with or
// without alpha (straight or premultiplied) and extra channels; anything else is refused.
#include <gtest/gtest.h>

#include <cstdint>

#include "io/fltrm_manager.h"
#include "io/fltr_scopes.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "xifread.h"
#include "xifwrite.h"

namespace {

TEST(XifWritePhotometric, ColourSpaceWordGivesPhotometricOrIsRefused) {
    struct word_case {
        int32_t word;
        int64_t channels;
        int32_t compression;
        int32_t photometric;  // -200: refused
    };
    const word_case cases[] = {
        {0x001, 3, 0, 2},    {0x101, 4, 0, 2},    {0x201, 4, 0, 2},    {0x401, 4, 0, 2},
        {0x501, 5, 0, 2},    {0x601, 5, 0, 2},    {0x001, 3, 6, 6},    {0x101, 4, 6, 6},
        {0x002, 1, 0, 1},    {0x102, 2, 0, 1},    {0x202, 2, 0, 1},    {0x402, 2, 0, 1},
        {0x602, 3, 0, 1},    {0x009, 4, 0, 5},    {0x109, 5, 0, 5},    {0x209, 5, 0, 5},
        {0x409, 5, 0, 5},    {0x006, 3, 0, 8},    {0x106, 4, 0, 8},    {0x406, 4, 0, 8},
        {0x003, 1, 0, 3},    {0x000, 1, 0, 0},    {0x103, 2, 0, -200}, {0x403, 2, 0, -200},
        {0x100, 1, 0, -200}, {0x00A, 3, 0, -200}, {0x004, 3, 0, -200}, {0x00C, 3, 0, -200},
        {0x801, 3, 0, -200}, {0x1001, 3, 0, -200},
    };
    // The JFIF filter's SAVE_TYPE 0 (sequential) lets compression 6 pick YCbCr.
    ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 21, "SAVE_TYPE", 0, 4);
    for (const word_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word << " compression " << std::dec
                                        << c.compression);
        KR_error_clear();
        PXDIB* dib = nullptr;
        // Words the page model itself refuses never reach the writer.
        const bool made = DIB_info_create_equal_channels(&dib, 4, 4, c.word, c.channels, 8) == 0 && dib;
        fltr_info_scope held{dib};
        if (!made) {
            KR_error_clear();
            continue;
        }
        ASSERT_EQ(DIB_colorspace_get(dib), c.word);
        fltr_tag_scope tag;
        XIF_IMAGE_INFO image{};
        const int32_t status = XIF_photometric_set(tag.tag, dib, c.compression, &image);
        if (c.photometric < 0) {
            EXPECT_EQ(status, c.photometric);
            EXPECT_NE(KR_error_check(), 0);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(image.photometric, c.photometric);
            EXPECT_EQ(image.samples, c.channels);
        }
        KR_error_clear();
    }
}

}  // namespace
