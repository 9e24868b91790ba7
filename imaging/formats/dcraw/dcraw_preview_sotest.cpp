// The previews camera files carry, through the finished library's thumbnail read (whose JFIF
// family decodes them): the Minolta 640 x 480 preview (its first byte left out by the camera),
// plain and in the camera's white balance, and the CIFF heap's thumbnail, compared with djpeg's
// decode of the same JPEG streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ciff_testing.h"
#include "dcraw_decode.h"
#include "dcraw_library_testing.h"
#include "dcraw_preview_testing.h"
#include "dcraw_pvt.h"
#include "runtime/kr_err_codes.h"

namespace {

using bytes = std::vector<uint8_t>;
using ciff_testing::put16;
using ciff_testing::put32;
using dcraw_testing::kPreviewTolerance;
using dcraw_testing::largest_difference;
using dcraw_testing::make_jpeg;
using dcraw_testing::picture;

const pxcore_testing::pxcore_exports& library() {
    static const pxcore_testing::pxcore_exports px;
    return px;
}

// The library's thumbnail read of the file: the page's pixels, or none; status is the first
// error it recorded, or 0.
picture thumbnail_of(const bytes& file, int32_t* status) {
    const pxcore_testing::pxcore_exports& px = library();
    picture out;
    HIORRA image = nullptr;
    px.PX_load_thumbnail_mem(file.data(), static_cast<int64_t>(file.size()), &image, 0);
    *status = static_cast<int32_t>(dcraw_testing::library_first_error(px));
    if (!image) return out;
    int64_t bits = 0;
    if (px.PX_image_dimensions_get(image, &out.width, &out.height, &bits) == 0) {
        for (int64_t y = 0; y < out.height; ++y) {
            void* row = nullptr;
            if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) break;
            const auto* p = static_cast<const uint8_t*>(row);
            out.rgb.insert(out.rgb.end(), p, p + out.width * 3);
        }
    }
    px.PX_image_delete(image);
    return out;
}

// One entry of a big-endian TIFF directory.
void entry(bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(b, tag, true);
    put16(b, type, true);
    put32(b, count, true);
    put32(b, value, true);
}

// A Minolta MRW file: its PRD block (the sensor's size), its WBG block (the camera's multipliers,
// red, green, green, blue) and its TTW block, a TIFF structure that names the camera and whose
// maker note ("MLT0") gives the preview's offset from the TIFF start, the stored preview after it.
bytes mrw_file(const std::string& model, const uint16_t wb[4], const bytes& preview,
               const std::string& make = "KONICA MINOLTA") {
    bytes tiff = {'M', 'M', 0, 42};
    put32(tiff, 8, true);
    constexpr uint32_t kStrings = 8 + 2 + 3 * 12 + 4;
    const auto make_at = kStrings, model_at = kStrings + static_cast<uint32_t>(make.size()) + 1;
    const uint32_t exif_at = (model_at + static_cast<uint32_t>(model.size()) + 1 + 1) & ~1u;
    const uint32_t note_at = exif_at + 2 + 12 + 4, preview_at = note_at + 2 + 2 * 12 + 4;
    put16(tiff, 3, true);
    entry(tiff, 271, 2, static_cast<uint32_t>(make.size()) + 1, make_at);
    entry(tiff, 272, 2, static_cast<uint32_t>(model.size()) + 1, model_at);
    entry(tiff, 34665, 4, 1, exif_at);
    put32(tiff, 0, true);
    for (const std::string* s : {&make, &model}) {
        tiff.insert(tiff.end(), s->begin(), s->end());
        tiff.push_back(0);
    }
    tiff.resize(exif_at, 0);
    put16(tiff, 1, true);
    entry(tiff, 37500, 7, preview_at - note_at, note_at);
    put32(tiff, 0, true);
    put16(tiff, 2, true);
    entry(tiff, 0, 7, 4, 0x4D4C5430);  // "MLT0"
    entry(tiff, 136, 4, 1, preview_at);
    put32(tiff, 0, true);
    tiff.insert(tiff.end(), preview.begin(), preview.end());

    bytes blocks = {0, 'P', 'R', 'D'};
    put32(blocks, 24, true);
    blocks.resize(blocks.size() + 8, 0);
    put16(blocks, 480, true);
    put16(blocks, 640, true);
    blocks.resize(8 + 24, 0);
    blocks.insert(blocks.end(), {0, 'W', 'B', 'G'});
    put32(blocks, 12, true);
    blocks.insert(blocks.end(), {0, 0, 0, 0});
    for (int k = 0; k < 4; ++k) put16(blocks, wb[k], true);
    blocks.insert(blocks.end(), {0, 'T', 'T', 'W'});
    put32(blocks, static_cast<uint32_t>(tiff.size()), true);
    blocks.insert(blocks.end(), tiff.begin(), tiff.end());
    bytes file = {0, 'M', 'R', 'M'};
    put32(file, static_cast<uint32_t>(blocks.size()), true);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

constexpr uint16_t kNeutral[4] = {256, 256, 256, 256};

// The stored form of a preview: its first byte cleared, padded to the preview's size.
bytes stored_preview(bytes jpeg) {
    jpeg[0] = 0;
    jpeg.resize(MRW_PREVIEW_BYTES, 0);
    return jpeg;
}

class LibraryPreviews : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("convert") || !pxcore_testing::tool_available("djpeg"))
            GTEST_SKIP() << "ImageMagick or djpeg is missing";
        ASSERT_TRUE(library().ok());
    }
    io_test::temp_dir dir;
};

TEST_F(LibraryPreviews, MinoltaPreviewLoadsAsTheJpegItHolds) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "640x480", &jpeg, &peer));
    ASSERT_LE(jpeg.size(), size_t{MRW_PREVIEW_BYTES});
    // The older cameras name their maker "Minolta Co., Ltd.": their model, which begins "DiMAGE",
    // puts the directories at the TIFF structure's start as well.
    for (const char* make : {"KONICA MINOLTA", "Minolta Co., Ltd."}) {
        SCOPED_TRACE(make);
        const bytes file = mrw_file("DiMAGE A1", kNeutral, stored_preview(jpeg), make);
        int32_t status = -1;
        const picture ours = thumbnail_of(file, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ours.width, 640);
        EXPECT_EQ(ours.height, 480);
        EXPECT_LE(largest_difference(ours.rgb, peer.rgb), kPreviewTolerance);
    }
}

// The DiMAGE 5 and 7 previews come in the camera's white balance: each channel times its gain
// over the smallest, truncated and kept to 255.
TEST_F(LibraryPreviews, MinoltaPreviewIsScaledByTheWhiteBalance) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "640x480", &jpeg, &peer));
    const uint16_t wb[4] = {12, 6, 6, 9};
    const bytes file = mrw_file("DiMAGE 7", wb, stored_preview(jpeg));
    // The gains of those multipliers (red, green, blue: 2, 1, 1.5).
    DCRaw_state s{};
    s.camera_multipliers[0] = wb[0];
    s.camera_multipliers[1] = wb[1];
    s.camera_multipliers[2] = wb[3];
    double gains[3] = {};
    preview_white_balance_gains(&s, gains);
    int32_t status = -1;
    const picture ours = thumbnail_of(file, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(ours.rgb.size(), peer.rgb.size());
    // The peer's samples scaled the same way; the decoders' rounding grows with the gain.
    int worst = 0;
    for (size_t i = 0; i < ours.rgb.size(); ++i) {
        const int expected = std::min(255, static_cast<int>(peer.rgb[i] * gains[i % 3]));
        worst = std::max(worst, std::abs(int{ours.rgb[i]} - expected));
    }
    EXPECT_LE(worst, 2 * kPreviewTolerance);
}

TEST_F(LibraryPreviews, MinoltaPreviewOfAnotherSizeOrCutShortIsNotDelivered) {
    bytes jpeg;
    picture peer;
    ASSERT_TRUE(make_jpeg(dir, "320x240", &jpeg, &peer));
    int32_t status = 0;
    const picture other = thumbnail_of(mrw_file("DiMAGE A1", kNeutral, stored_preview(jpeg)), &status);
    EXPECT_EQ(status, KR_E_INVALID_IMAGE_FORMAT) << "a preview must be 640 x 480 x 3 bytes";
    EXPECT_EQ(other.width, 0);
    bytes cut = jpeg;
    cut[0] = 0;
    const picture none = thumbnail_of(mrw_file("DiMAGE A1", kNeutral, cut), &status);
    EXPECT_EQ(status, 0) << "a preview that is not there in full is no error";
    EXPECT_EQ(none.width, 0);
}

TEST_F(LibraryPreviews, CiffThumbnailPrefersThumbnailImageToJpgFromRaw) {
    bytes small, large;
    picture small_peer, large_peer;
    ASSERT_TRUE(make_jpeg(dir, "48x32", &small, &small_peer));
    ASSERT_TRUE(make_jpeg(dir, "96x64", &large, &large_peer));
    using namespace ciff_testing;
    const bytes file = ciff_testing::d30_file({record::in_heap(0x2007, large), record::in_heap(0x2008, small)});
    int32_t status = -1;
    const picture thumb = thumbnail_of(file, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(thumb.width, 48);
    EXPECT_EQ(thumb.height, 32);
    EXPECT_LE(largest_difference(thumb.rgb, small_peer.rgb), kPreviewTolerance);

    const picture from_raw = thumbnail_of(ciff_testing::d30_file({record::in_heap(0x2007, large)}), &status);
    EXPECT_EQ(from_raw.width, 96);
    EXPECT_LE(largest_difference(from_raw.rgb, large_peer.rgb), kPreviewTolerance);

    thumbnail_of(ciff_testing::d30_file({record::in_heap(0x2005, bytes(64, 0x5A))}), &status);
    EXPECT_EQ(status, KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL);
}

}  // namespace
