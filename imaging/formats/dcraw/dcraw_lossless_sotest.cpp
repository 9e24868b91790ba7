// Camera files whose sensor data are lossless JPEG streams, read as an application reads them:
// PX_load_file with "RECONSTRUCT_COLORS" off gives the values testdata/make_lossless_fixtures.py
// coded (it writes them beside each file): one raster row per JPEG row, two rows per JPEG row with
// the left halves first, CR2 vertical slices, sRAW, Leaf backs with and without a sub-directory;
// and a stream of the library's own lossless JPEG writer in a camera file gives the values it was
// written from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dcraw_files_testing.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using dcraw_testing::read_pnm;

class DcrawLossless : public dcraw_testing::generated_files<DcrawLossless> {
public:
    static const char* generator() { return "imaging/formats/dcraw/testdata/make_lossless_fixtures.py"; }

protected:
    // The error stack, for a failure's message.
    std::string records() const {
        std::string text;
        for (const pxcore_exports::error_record& r : px.error_records())
            text += std::to_string(r.code) + " " + r.file + ":" + std::to_string(r.line) + " " + r.text + "\n";
        return text;
    }

    // The loaded page's 16-bit samples, row by row, and its size; the load's status.
    int32_t load(const std::string& file, std::vector<uint16_t>* out, int64_t* width, int64_t* height, int64_t* bits) {
        HIORRA image = nullptr;
        const int32_t status = px.PX_load_file(file.c_str(), &image);
        if (status != 0 || !image) return status != 0 ? status : -1;
        px.PX_image_dimensions_get(image, width, height, bits);
        const int64_t channels = *bits > 16 ? 3 : 1;
        for (int64_t y = 0; y < *height; ++y) {
            void* row = nullptr;
            if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) break;
            const auto* p = static_cast<const uint16_t*>(row);
            out->insert(out->end(), p, p + *width * channels);
        }
        px.PX_image_delete(image);
        return 0;
    }

    // The file's values equal the generator's (the same size, every sample).
    void expect_values(const std::string& file, const std::string& values, int64_t expected_bits) {
        int64_t ew = 0, eh = 0;
        int32_t channels = 0;
        std::vector<uint16_t> expected, got;
        ASSERT_TRUE(read_pnm(values, &ew, &eh, &channels, &expected)) << values;
        int64_t w = 0, h = 0, bits = 0;
        ASSERT_EQ(load(file, &got, &w, &h, &bits), 0) << records();
        EXPECT_EQ(w, ew);
        EXPECT_EQ(h, eh);
        EXPECT_EQ(bits, expected_bits);
        ASSERT_EQ(got.size(), expected.size());
        size_t wrong = 0, first = got.size();
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == expected[i]) continue;
            if (wrong++ == 0) first = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at " << first << ": " << (first < got.size() ? got[first] : 0) << " for "
                             << (first < got.size() ? expected[first] : 0);
    }
};

TEST_F(DcrawLossless, StreamsOfEachLayoutGiveTheCodedValues) {
    const struct {
        const char* file;
        const char* values;
        int64_t bits;  // of the page: 12-bit samples, or three 14-bit ones
    } cases[] = {
        {"canon_20d.cr2", "canon_20d.cr2.values.pgm", 12},            // one raster row per JPEG row
        {"canon_xt.cr2", "canon_xt.cr2.values.pgm", 12},              // left halves first
        {"canon_1ds.tif", "canon_1ds.tif.values.pgm", 12},            // two rows per JPEG row
        {"canon_40d.cr2", "canon_40d.cr2.values.pgm", 12},            // three vertical slices
        {"canon_40d_sraw.cr2", "canon_40d_sraw.cr2.values.ppm", 42},  // sRAW, two slices
        {"leaf_aptus22.mos", "leaf_aptus22.mos.values.pgm", 16},      // Leaf, one directory
        {"leaf_valeo22.mos", "leaf_valeo22.mos.values.pgm", 16},      // Leaf, with a sub-directory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        expect_values(path(c.file), path(c.values), c.bits);
    }
}

// What the header read describes is what the load delivers: the camera's active area, or for sRAW
// the frame's pixels (three channels), which the header read finds in the stream.
TEST_F(DcrawLossless, HeaderReadDescribesTheLoadedPage) {
    const auto info_get = px.lib.get<decltype(::PX_info_get_ex)>("PX_info_get_ex");
    const auto width_get = px.lib.get<decltype(::PX_DIB_width_get)>("PX_DIB_width_get");
    const auto height_get = px.lib.get<decltype(::PX_DIB_height_get)>("PX_DIB_height_get");
    const auto channels_get = px.lib.get<decltype(::PX_DIB_channel_count_get)>("PX_DIB_channel_count_get");
    const auto info_delete = px.lib.get<decltype(::PX_DIB_info_delete)>("PX_DIB_info_delete");
    ASSERT_TRUE(info_get && width_get && height_get && channels_get && info_delete);
    const struct {
        const char* file;
        int64_t width, height, channels;
    } cases[] = {{"canon_40d.cr2", 3908, 2602, 1}, {"canon_40d_sraw.cr2", 320, 200, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        uint32_t format = 0;
        int32_t compression = 0;
        PXDIB* info = nullptr;
        ASSERT_EQ(info_get(path(c.file).c_str(), 1, &format, &compression, &info), 0) << records();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(format, static_cast<uint32_t>(FMT_DCRAW));
        EXPECT_EQ(width_get(info), c.width);
        EXPECT_EQ(height_get(info), c.height);
        EXPECT_EQ(channels_get(info), c.channels);
        info_delete(info);
        std::vector<uint16_t> got;
        int64_t w = 0, h = 0, bits = 0;
        ASSERT_EQ(load(path(c.file), &got, &w, &h, &bits), 0) << records();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

// The library's lossless JPEG writer (one component, predictor 6) codes the raw image; in a camera
// file the stream reads back as the values it was written from.
TEST_F(DcrawLossless, StreamOfOurOwnEncoderReadsBack) {
    HIORRA raw = nullptr;
    ASSERT_EQ(px.PX_load_file(path("canon_20d_raw.pgm").c_str(), &raw), 0) << records();
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 1, 4);
    px.PX_fltr_ctrl_set(FMT_JPG, "PREDICTOR", 6, 4);
    const std::string stream = path("ours.jpg"), file = path("ours_20d.cr2");
    const int32_t saved = px.PX_save_file(raw, stream.c_str(), FLTR_format_word_make(FMT_JPG, 0));
    px.PX_fltr_ctrl_set(FMT_JPG, "SAVE_TYPE", 0, 4);
    px.PX_image_delete(raw);
    ASSERT_EQ(saved, 0) << records();
    ASSERT_TRUE(run("/usr/bin/python3 " + shell_quote(script()) + " --wrap " + shell_quote(stream) +
                    " 'Canon EOS 20D' " + shell_quote(file)));
    expect_values(file, path("canon_20d.cr2.values.pgm"), 12);
}

// The black levels the load reports (group "Statistics"): the samples left of the left margin in
// the active rows, averaged per position of the colour pattern.
std::vector<uint32_t>* g_black = nullptr;
int32_t collect_black(void*, IO_metad_item* item) {
    if (g_black && item && item->level == 2 && item->name && std::string(item->name) == "BlackLevel" &&
        item->type == PX_METAD_UINT32 && item->value) {
        const auto* v = static_cast<const uint32_t*>(item->value);
        g_black->assign(v, v + item->count);
    }
    return 0;
}

TEST_F(DcrawLossless, MaskedColumnsGiveTheBlackLevels) {
    const std::vector<uint8_t> text = io_test::read_file(path("canon_20d.cr2.black.txt"));
    std::vector<uint32_t> expected;
    for (size_t at = 0; at < text.size();) {
        uint32_t v = 0;
        while (at < text.size() && text[at] == ' ') ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') v = v * 10 + (text[at++] - '0');
        expected.push_back(v);
    }
    ASSERT_EQ(expected.size(), 4u);
    std::vector<uint32_t> black;
    g_black = &black;
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_black);
    std::vector<uint16_t> got;
    int64_t w = 0, h = 0, bits = 0;
    const int32_t status = load(path("canon_20d.cr2"), &got, &w, &h, &bits);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    g_black = nullptr;
    ASSERT_EQ(status, 0);
    EXPECT_EQ(black, expected);
}

// A stream cut inside its data fails the load (its rows after the cut would be made of zero bits).
TEST_F(DcrawLossless, CutStreamFailsTheLoad) {
    std::vector<uint8_t> bytes = io_test::read_file(path("canon_40d.cr2"));
    bytes.resize(bytes.size() * 2 / 3);
    io_test::write_file(path("cut_40d.cr2"), bytes);
    std::vector<uint16_t> got;
    int64_t w = 0, h = 0, bits = 0;
    EXPECT_NE(load(path("cut_40d.cr2"), &got, &w, &h, &bits), 0) << records();
    const std::vector<int64_t> codes = px.error_codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), -2051), codes.end());
}

}  // namespace
