// The previews camera files carry, loaded into a real page: the Minolta 640 x 480 preview (its
// first byte left out by the camera) and the CIFF heap's thumbnail, compared with djpeg's decode
// of the same JPEG streams.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ciff_testing.h"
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

struct picture {
    int64_t width = 0, height = 0;
    bytes rgb;
};

// A JPEG that ImageMagick writes (4:4:4, so that no chroma filter differs), and djpeg's pixels of
// it. The library's fixed-point transform lands within 3 of djpeg's.
constexpr int kTolerance = 3;
bool make_jpeg(const io_test::temp_dir& dir, const std::string& size, bytes* jpeg, picture* peer) {
    const std::string jpg = dir.file("p.jpg"), ppm = dir.file("p.ppm");
    if (!pxcore_testing::run("convert -size " + size + " gradient:red-blue -sampling-factor 1x1 -quality 92 " + jpg) ||
        !pxcore_testing::run("djpeg -ppm -outfile " + ppm + " " + jpg))
        return false;
    *jpeg = io_test::read_file(jpg);
    const bytes p = io_test::read_file(ppm);
    // A binary PPM from djpeg: "P6\n<w> <h>\n255\n" then the samples.
    size_t at = 0;
    int fields = 0;
    int64_t values[3] = {};
    at = 2;
    while (fields < 3 && at < p.size()) {
        while (at < p.size() && std::isspace(p[at])) ++at;
        int64_t v = 0;
        while (at < p.size() && std::isdigit(p[at])) v = v * 10 + (p[at++] - '0');
        values[fields++] = v;
    }
    ++at;
    peer->width = values[0];
    peer->height = values[1];
    peer->rgb.assign(p.begin() + static_cast<std::ptrdiff_t>(at), p.end());
    return true;
}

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

int largest_difference(const bytes& a, const bytes& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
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

TEST_F(Previews, MinoltaPreviewLoadsAsTheJpegItHolds) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "640x480", &jpeg, &peer));
    ASSERT_LE(jpeg.size(), size_t{MRW_PREVIEW_BYTES});
    // The file: 100 bytes in front, the preview with its first byte cleared, padding to its size.
    bytes file(100, 0x55);
    bytes stored = jpeg;
    stored[0] = 0;
    stored.resize(MRW_PREVIEW_BYTES, 0);
    file.insert(file.end(), stored.begin(), stored.end());
    int32_t status = -1;
    const picture ours = load_with(file, &status, [](IO_context* io) { return minolta_preview_read(io, 100); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ours.width, 640);
    EXPECT_EQ(ours.height, 480);
    EXPECT_LE(largest_difference(ours.rgb, peer.rgb), kTolerance);
}

// The DiMAGE previews come in the camera's white balance: each channel times its gain over the
// smallest, truncated and kept to 255.
TEST_F(Previews, MinoltaPreviewIsScaledByTheWhiteBalance) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "640x480", &jpeg, &peer));
    bytes file = jpeg;
    file[0] = 0;
    file.resize(MRW_PREVIEW_BYTES, 0);
    DCRaw_state s{};
    s.camera_multipliers[0] = 3.0;
    s.camera_multipliers[1] = 1.5;
    s.camera_multipliers[2] = 2.25;
    double gains[3] = {};
    preview_white_balance_gains(&s, gains);
    EXPECT_DOUBLE_EQ(gains[0], 2.0);
    EXPECT_DOUBLE_EQ(gains[1], 1.0);
    EXPECT_DOUBLE_EQ(gains[2], 1.5);
    int32_t status = -1;
    const picture ours = load_with(file, &status, [&](IO_context* io) { return minolta_preview_read(io, 0, gains); });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(ours.rgb.size(), peer.rgb.size());
    // The peer's samples scaled the same way; the decoders' rounding grows with the gain.
    int worst = 0;
    for (size_t i = 0; i < ours.rgb.size(); ++i) {
        const int expected = std::min(255, static_cast<int>(peer.rgb[i] * gains[i % 3]));
        worst = std::max(worst, std::abs(int{ours.rgb[i]} - expected));
    }
    EXPECT_LE(worst, 2 * kTolerance);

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

TEST_F(Previews, MinoltaPreviewOfAnotherSizeOrCutShortIsNotDelivered) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "320x240", &jpeg, &peer));
    bytes file = jpeg;
    file.resize(MRW_PREVIEW_BYTES, 0);
    int32_t status = 0;
    const picture other = load_with(file, &status, [](IO_context* io) { return minolta_preview_read(io, 0); });
    EXPECT_EQ(status, KR_E_INVALID_IMAGE_FORMAT) << "a preview must be 640 x 480 x 3 bytes";
    EXPECT_EQ(other.width, 0);
    KR_error_clear();
    bytes cut = jpeg;
    const picture none = load_with(cut, &status, [](IO_context* io) { return minolta_preview_read(io, 0); });
    EXPECT_EQ(status, 0) << "a preview that is not there in full is no error";
    EXPECT_EQ(none.width, 0);
}

TEST_F(Previews, CiffThumbnailPrefersThumbnailImageToJpgFromRaw) {
    bytes small, large;
    picture small_peer, large_peer;
    ASSERT_TRUE(make_jpeg(dir, "48x32", &small, &small_peer));
    ASSERT_TRUE(make_jpeg(dir, "96x64", &large, &large_peer));
    using namespace ciff_testing;
    bytes file = crw_file(heap({record::in_heap(0x2007, large), record::in_heap(0x2008, small)}));
    int32_t status = -1;
    const picture thumb = load_with(file, &status, [](IO_context* io) { return CIFF_thumbnail_read(io, 1); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(thumb.width, 48);
    EXPECT_EQ(thumb.height, 32);
    EXPECT_LE(largest_difference(thumb.rgb, small_peer.rgb), kTolerance);

    bytes only_raw = crw_file(heap({record::in_heap(0x2007, large)}));
    const picture from_raw = load_with(only_raw, &status, [](IO_context* io) { return CIFF_thumbnail_read(io, 1); });
    EXPECT_EQ(from_raw.width, 96);
    EXPECT_LE(largest_difference(from_raw.rgb, large_peer.rgb), kTolerance);

    bytes none = crw_file(heap({record::in_heap(0x1031, words({0, 1, 2, 3}))}));
    load_with(none, &status, [](IO_context* io) { return CIFF_thumbnail_read(io, 1); });
    EXPECT_EQ(status, KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL);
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
