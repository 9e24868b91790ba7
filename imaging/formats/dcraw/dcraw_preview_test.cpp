// The previews camera files carry, read into a real page in the process: the white balance of the
// Minolta previews, the place of the Fuji preview, and bytes that are no camera file. The previews
// the JFIF family decodes go through the finished library (dcraw_preview_sotest.cpp).
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ciff_testing.h"
#include "dcraw_preview_testing.h"
#include "dcraw_decode.h"
#include "dcraw_pvt.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_testing.h"
#include "io/load_callbacks.h"
#include "io/load_roads.h"
#include "model/px_dib.h"

namespace {

using bytes = std::vector<uint8_t>;
using dcraw_testing::picture;

// Runs a read into a new page; the page's pixels, or none.
template <class Read>
picture load_with(bytes& file, int32_t* status, Read read) {
    picture out;
    void* image = nullptr;
    {
        IO_context_scope io;
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
        load_CB_data data;
        ORr_load_CB_data_init(&data, &image);
        IO_load_CB_data_attach(io.get(), &data);
        *status = read(io.get());
        ORr_load_CB_data_done(&data);
    }
    if (!image) return out;
    auto* page = static_cast<HIORRA>(image);
    PXDIB* info = nullptr;
    if (PX_image_DIB_info_get(page, &info) == 0 && info) {
        out.width = info->WidthGet();
        out.height = info->HeightGet();
        for (int64_t y = 0; y < out.height; ++y) {
            void* row = nullptr;
            if (PX_image_DIB_raster_pntr_get(page, y, &row) != 0 || !row) break;
            const auto* p = static_cast<const uint8_t*>(row);
            out.rgb.insert(out.rgb.end(), p, p + out.width * 3);
        }
    }
    PX_image_delete(page);
    return out;
}

class Previews : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("convert") || !pxcore_testing::tool_available("djpeg"))
            GTEST_SKIP() << "ImageMagick or djpeg is missing";
        KR_error_clear();
        // The library's own pages take the loads.
        const bytes one = {0};
        HIORRA warm = nullptr;
        iPX_load_mem_param(FMT_JPG, one.data(), 1, 1, 0, &warm, nullptr, nullptr);
        KR_error_clear();
    }
    void TearDown() override { KR_error_clear(); }
    io_test::temp_dir dir;
};

// The DiMAGE previews come in the camera's white balance: each channel times its gain over the
// smallest (the scaled pixels: dcraw_preview_sotest.cpp).
TEST(PreviewWhiteBalance, GainsAreEachChannelsOverTheSmallest) {
    DCRaw_state s{};
    s.camera_multipliers[0] = 3.0;
    s.camera_multipliers[1] = 1.5;
    s.camera_multipliers[2] = 2.25;
    double gains[3] = {};
    preview_white_balance_gains(&s, gains);
    EXPECT_DOUBLE_EQ(gains[0], 2.0);
    EXPECT_DOUBLE_EQ(gains[1], 1.0);
    EXPECT_DOUBLE_EQ(gains[2], 1.5);

    // Without multipliers the white-balance ratios say it; neutral ratios leave the pre-multipliers.
    DCRaw_state r{};
    r.wb_rationals[0] = {1, 2};
    r.wb_rationals[1] = {1, 1};
    r.wb_rationals[2] = {1, 4};
    preview_white_balance_gains(&r, gains);
    EXPECT_DOUBLE_EQ(gains[0], 2.0);
    EXPECT_DOUBLE_EQ(gains[1], 1.0);
    EXPECT_DOUBLE_EQ(gains[2], 4.0);
    r.wb_rationals[0] = r.wb_rationals[1] = r.wb_rationals[2] = {1, 1};
    r.pre_multipliers[0] = 1.25;
    r.pre_multipliers[1] = 1.0;
    r.pre_multipliers[2] = 2.5;
    preview_white_balance_gains(&r, gains);
    EXPECT_DOUBLE_EQ(gains[0], 1.25);
    EXPECT_DOUBLE_EQ(gains[1], 1.0);
    EXPECT_DOUBLE_EQ(gains[2], 2.5);
}

// The Fuji preview begins where the third directory of the TIFF structure at the base offset
// ends (its entries, its link and its values); a second directory past the end is a short read.
TEST_F(Previews, FujiPreviewFollowsTheThirdDirectory) {
    const auto directory = [](bytes& b, uint32_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value,
                              uint32_t next) {
        b.resize(std::max<size_t>(b.size(), at + 18), 0);
        bytes d;
        ciff_testing::put16(d, 1);
        ciff_testing::put16(d, tag);
        ciff_testing::put16(d, type);
        ciff_testing::put32(d, count);
        ciff_testing::put32(d, value);
        ciff_testing::put32(d, next);
        std::copy(d.begin(), d.end(), b.begin() + at);
    };
    constexpr uint32_t kBase = 64;
    struct fuji_case {
        const char* what;
        uint32_t second;  // the second directory, from the base
        int64_t error;    // what the search records
        int64_t preview;  // the offset it finds
    } cases[] = {
        {"three directories", 40, 0, kBase + 80 + 18 + 20},
        {"a second directory past the end", 4000, KR_E_CANT_READ_HEADER, 0},
    };
    for (const fuji_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes file(kBase, 0x55);
        const bytes header = {'I', 'I', 42, 0, 8, 0, 0, 0};
        file.insert(file.end(), header.begin(), header.end());
        directory(file, kBase + 8, 256, 3, 1, 16, c.second);
        if (c.second < 1000) {
            directory(file, kBase + c.second, 257, 3, 1, 16, 80);
            directory(file, kBase + 80, 270, 2, 20, 80 + 18, 0);
            const std::string text = "a description here.";
            file.resize(kBase + 80 + 18, 0);
            file.insert(file.end(), text.begin(), text.end());
            file.push_back(0);
            file.insert(file.end(), {0xFF, 0xD8, 0xFF, 0xD9});
        }
        DCRaw_state* s = DCRaw_state_create();
        ASSERT_NE(s, nullptr);
        s->base_offset = kBase;
        IO_context_scope io;
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
        KR_error_clear();
        const int32_t r = DCRAW_fuji_thumbnail_locate(io.get(), s->memory_tag, s);
        const int64_t found = s->thumbnail_offset;
        DCRaw_state_delete(s);
        if (c.error) {
            EXPECT_NE(r, 0);
            EXPECT_EQ(io_test::first_error(), c.error);
        } else {
            EXPECT_EQ(r, 0);
            // Directories without a page the TIFF reader could describe: their tags are reported
            // as far as they go, with a warning.
            const std::vector<int64_t> warnings = io_test::codes(1);
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), KR_E_INVALID_TIFF_IFD), warnings.end());
            EXPECT_EQ(found, c.preview);
            EXPECT_EQ(file[static_cast<size_t>(found)], 0xFF);
        }
        KR_error_clear();
    }
}

}  // namespace

// The thumbnail read of bytes that are no camera file ends with an error and no page; it never
// answers success with nothing delivered.
TEST_F(Previews, BytesThatAreNoCameraFileGiveNoThumbnailAndAnError) {
    for (bytes file : {bytes(64, 0), bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}}) {
        int32_t status = 0;
        const picture got =
            load_with(file, &status, [](IO_context* io) { return DCRAW_thumbnail_read(io, nullptr, 0, 0); });
        EXPECT_NE(status, 0);
        EXPECT_EQ(got.width, 0);
        KR_error_clear();
    }
}
