// Camera files read as an application reads them: PX_load_file with "RECONSTRUCT_COLORS" off
// gives the sensor values that testdata/make_loader_fixtures.py packed in each camera's layout
// (it writes them beside each file as a PGM), with the camera's values in metadata group 104; a
// load that asks for colours is refused while the colour processing is not part of the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dcraw_files_testing.h"
#include "io/format_ids.h"
#include "io/io_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;
using dcraw_testing::read_pnm;

// Items of group "DCRAW" that a load reported, by name, their values written out as text.
std::map<std::string, std::string>* g_items = nullptr;
int32_t collect_item(void*, IO_metad_item* item) {
    if (!g_items || !item || item->level != 2 || !item->name || !item->owner || std::string(item->owner) != "DCRAW")
        return 0;
    std::string text;
    for (int32_t i = 0; item->value && i < item->count; ++i) {
        const std::string sep = text.empty() ? "" : ";";
        switch (item->type) {
            case PX_METAD_ASCII: return (*g_items)[item->name] = static_cast<const char*>(item->value), 0;
            case PX_METAD_UINT8: text += sep + std::to_string(static_cast<const uint8_t*>(item->value)[i]); break;
            case PX_METAD_UINT16: text += sep + std::to_string(static_cast<const uint16_t*>(item->value)[i]); break;
            case PX_METAD_UINT32: text += sep + std::to_string(static_cast<const uint32_t*>(item->value)[i]); break;
            case PX_METAD_RATIONAL_INT32: {
                const auto* r = static_cast<const int32_t*>(item->value) + 2 * i;
                text += sep + std::to_string(r[0]) + "/" + std::to_string(r[1]);
                break;
            }
            default: break;
        }
    }
    (*g_items)[item->name] = text;
    return 0;
}

class DcrawRead : public dcraw_testing::generated_files<DcrawRead> {
public:
    static const char* generator() { return "imaging/formats/dcraw/testdata/make_loader_fixtures.py"; }

protected:
    // The 16-bit samples of the loaded page, row by row.
    std::vector<uint16_t> samples_of(HIORRA image, int64_t* width, int64_t* height, int64_t* bits) {
        px.PX_image_dimensions_get(image, width, height, bits);
        std::vector<uint16_t> out;
        for (int64_t y = 0; y < *height; ++y) {
            void* row = nullptr;
            if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) return {};
            const auto* p = static_cast<const uint16_t*>(row);
            out.insert(out.end(), p, p + *width);
        }
        return out;
    }
};

struct fixture_case {
    const char* file;
    int32_t bits;
    const char* make;
    const char* model;
};

const fixture_case kFixtures[] = {
    {"olympus_e1.orf", 12, "OLYMPUS", "E-1"},
    {"olympus_e500_packed.orf", 12, "OLYMPUS", "E-500"},
    {"nikon_d70_packed.nef", 12, "NIKON", "D70"},
    {"nikon_d70_coded.nef", 12, "NIKON", "D70"},
};

TEST_F(DcrawRead, SensorValuesComeBackAsPacked) {
    for (const fixture_case& c : kFixtures) {
        SCOPED_TRACE(c.file);
        int64_t ew = 0, eh = 0;
        int32_t channels = 0;
        std::vector<uint16_t> expected;
        ASSERT_TRUE(read_pnm(path(std::string(c.file) + ".values.pgm"), &ew, &eh, &channels, &expected));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(path(c.file).c_str(), &image), 0);
        int64_t w = 0, h = 0, bits = 0;
        const std::vector<uint16_t> got = samples_of(image, &w, &h, &bits);
        px.PX_image_delete(image);
        EXPECT_EQ(w, ew);
        EXPECT_EQ(h, eh);
        EXPECT_EQ(bits, c.bits);
        ASSERT_EQ(got.size(), expected.size());
        size_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != expected[i];
        EXPECT_EQ(wrong, 0u) << "first sample " << got[0] << " expected " << expected[0];
    }
}

TEST_F(DcrawRead, CameraValuesAreReportedInGroup104) {
    std::map<std::string, std::string> items;
    g_items = &items;
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_item);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(path("nikon_d70_packed.nef").c_str(), &image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    g_items = nullptr;
    if (image) px.PX_image_delete(image);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(items["ImageWidth"], "64");
    EXPECT_EQ(items["ImageHeight"], "48");
    EXPECT_EQ(items["BitsPerSample"], "12");
    EXPECT_EQ(items["Make"], "NIKON");
    EXPECT_EQ(items["Model"], "D70");
    EXPECT_EQ(items["UniqueCameraModel"], "Nikon D70");
    EXPECT_EQ(items["CFARepeatPatternDim"], "2;2");
    EXPECT_EQ(items.count("CFAPattern"), 1u);
    EXPECT_EQ(items["BaselineExposure"], "-75/100");
}

TEST_F(DcrawRead, ColourProcessingIsRefusedUntilItExists) {
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(path("olympus_e1.orf").c_str(), &image);
    const std::vector<int64_t> codes = px.error_codes();
    if (image) px.PX_image_delete(image);
    EXPECT_NE(status, 0);
    EXPECT_NE(std::find(codes.begin(), codes.end(), -200), codes.end());
}

TEST_F(DcrawRead, CutSensorDataFailsTheLoad) {
    for (const fixture_case& c : kFixtures) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = io_test::read_file(path(c.file));
        // The sensor data are the last bytes before the maker's directories: cut into them.
        const std::string cut = path(std::string("cut_") + c.file);
        bytes.resize(bytes.size() * 3 / 5);
        io_test::write_file(cut, bytes);
        HIORRA image = nullptr;
        const int32_t status = px.PX_load_file(cut.c_str(), &image);
        if (image) px.PX_image_delete(image);
        EXPECT_NE(status, 0);
    }
}

// Camera files are detected as DCRAW, which the filter list asks at priority 1020, before EXIF-TIFF
// (1015) and TIFF (1010) would take them; the control block answers by name.
TEST_F(DcrawRead, CameraFilesAreDetectedAsDcrawAndItsControlsAnswer) {
    const auto detect_file = px.lib.get<decltype(::PX_fltr_detect_file)>("PX_fltr_detect_file");
    const auto detect_get = px.lib.get<decltype(::PX_fltr_detect_get)>("PX_fltr_detect_get");
    const auto ctrl_get = px.lib.get<decltype(::PX_fltr_ctrl_get)>("PX_fltr_ctrl_get");
    const auto ctrl_list = px.lib.get<decltype(::PX_fltr_ctrl_list)>("PX_fltr_ctrl_list");
    ASSERT_TRUE(detect_file && detect_get && ctrl_get && ctrl_list);
    for (const fixture_case& c : kFixtures) {
        uint32_t format = 0;
        EXPECT_EQ(detect_file(path(c.file).c_str(), &format), 0);
        EXPECT_EQ(format, static_cast<uint32_t>(FMT_DCRAW)) << c.file;
    }
    int32_t on = 0, priority = 0, exif_priority = 0, tiff_priority = 0;
    ASSERT_EQ(detect_get(FMT_DCRAW, &on, &priority), 0);
    detect_get(FMT_EXIF_TIFF, &on, &exif_priority);
    detect_get(FMT_TIFF, &on, &tiff_priority);
    EXPECT_EQ(priority, 1020);
    EXPECT_GT(priority, exif_priority);
    EXPECT_GT(exif_priority, tiff_priority);
    // Three listed controls; the caller id is internal but answers by name.
    int64_t count = 0;
    const char* names[8] = {};
    ASSERT_EQ(ctrl_list(FMT_DCRAW, &count, names, sizeof names), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[0], "RECONSTRUCT_COLORS");
    EXPECT_STREQ(names[1], "APPLY_COLORSPACE_CONVERSION");
    EXPECT_STREQ(names[2], "APPLY_TONE_CORRECTION");
    int32_t type = 0, size = 0, value = 0;
    ASSERT_EQ(ctrl_get(FMT_DCRAW, "CALLER_ID", 1, &type, &size, &value, sizeof value), 0);
    EXPECT_EQ(type, 9);
    EXPECT_EQ(value, 104);
    EXPECT_EQ(ctrl_get(FMT_DCRAW, "NO_SUCH_CONTROL", 0, &type, &size, &value, sizeof value), -512);
}

// The preview JPEG an Olympus file names (the first directory's 513 and 514) loads as djpeg decodes
// the bytes exiftool extracts, within the rounding of the library's fixed-point transform.
TEST_F(DcrawRead, ThumbnailIsThePreviewJpeg) {
    if (!tool_available("exiftool") || !tool_available("djpeg")) GTEST_SKIP() << "exiftool or djpeg missing";
    const std::string file = path("olympus_e1_preview.orf"), ppm = path("thumbnail.ppm");
    ASSERT_TRUE(run("exiftool -b -OtherImage " + shell_quote(file) + " | djpeg -ppm -outfile " + shell_quote(ppm)));
    int64_t pw = 0, ph = 0;
    int32_t channels = 0;
    std::vector<uint16_t> peer;
    ASSERT_TRUE(read_pnm(ppm, &pw, &ph, &channels, &peer));
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(file.c_str(), &image, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    const std::vector<uint8_t> ours = px.pixels_of(image, &w, &h, &bits);
    px.PX_image_delete(image);
    ASSERT_EQ(w, pw);
    ASSERT_EQ(h, ph);
    ASSERT_EQ(bits, 24);
    ASSERT_EQ(ours.size(), peer.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(ours[i]) - static_cast<int>(peer[i])));
    EXPECT_LE(worst, 3);
}

}  // namespace
