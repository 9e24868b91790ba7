// DNG files of testdata/make_dng_fixtures.py as an application loads them (PX_load_file): the
// colour image against dcraw_emu's rendering of the same file, the tags against exiftool, the
// APPLY_ switches, tiles stitched against the untiled file, the preview, and hostile files in a
// child with 1 GiB of address space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dcraw_child_testing.h"
#include "dcraw_files_testing.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

constexpr int64_t kBlack = 256, kWhite = 16383;

struct loaded {
    int32_t status = -1;
    int64_t width = 0, height = 0, bits = 0;
    std::vector<uint16_t> samples;  // 16-bit pages only
};

// Items of the load's metadata reported outside the camera group, by tag number: their values as
// text ("a b c", rationals as decimals).
std::map<int32_t, std::string>* g_tags = nullptr;
int32_t collect_tag(void*, IO_metad_item* item) {
    if (!g_tags || !item || item->level != 2 || !item->value || item->count <= 0) return 0;
    std::string text;
    char buffer[64];
    for (int32_t i = 0; i < item->count && i < 64; ++i) {
        switch (item->type) {
            case PX_METAD_ASCII: (*g_tags)[item->id] = static_cast<const char*>(item->value); return 0;
            case PX_METAD_UINT8:
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<const uint8_t*>(item->value)[i]);
                break;
            case PX_METAD_UINT16:
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<const uint16_t*>(item->value)[i]);
                break;
            case PX_METAD_UINT32:
                std::snprintf(buffer, sizeof buffer, "%u", static_cast<const uint32_t*>(item->value)[i]);
                break;
            case PX_METAD_RATIONAL_UINT32: {
                const auto* r = static_cast<const uint32_t*>(item->value) + 2 * i;
                std::snprintf(buffer, sizeof buffer, "%.6g", r[1] ? double(r[0]) / r[1] : 0.0);
                break;
            }
            case PX_METAD_RATIONAL_INT32: {
                const auto* r = static_cast<const int32_t*>(item->value) + 2 * i;
                std::snprintf(buffer, sizeof buffer, "%.6g", r[1] ? double(r[0]) / r[1] : 0.0);
                break;
            }
            default: return 0;
        }
        text += (text.empty() ? "" : " ") + std::string(buffer);
    }
    (*g_tags)[item->id] = text;
    return 0;
}

class DngRead : public dcraw_testing::generated_files<DngRead> {
public:
    static const char* generator() { return "imaging/formats/dcraw/testdata/make_dng_fixtures.py"; }

protected:
    void SetUp() override {
        dcraw_testing::generated_files<DngRead>::SetUp();
        controls(1, 1, 1);
    }
    void TearDown() override {
        controls(1, 1, 1);
        dcraw_testing::generated_files<DngRead>::TearDown();
    }
    void controls(int32_t reconstruct, int32_t colorspace, int32_t tone) {
        px.PX_fltr_ctrl_set(FMT_DNG, "RECONSTRUCT_COLORS", reconstruct, 4);
        px.PX_fltr_ctrl_set(FMT_DNG, "APPLY_COLORSPACE_CONVERSION", colorspace, 4);
        px.PX_fltr_ctrl_set(FMT_DNG, "APPLY_TONE_CORRECTION", tone, 4);
    }
    loaded take(HIORRA image, int32_t status) {
        loaded out;
        out.status = status;
        if (!image) return out;
        px.PX_image_dimensions_get(image, &out.width, &out.height, &out.bits);
        const int64_t per_row = out.width * (out.bits / 16);
        for (int64_t y = 0; y < out.height && out.bits % 16 == 0; ++y) {
            void* row = nullptr;
            if (px.PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) break;
            const auto* p = static_cast<const uint16_t*>(row);
            out.samples.insert(out.samples.end(), p, p + per_row);
        }
        px.PX_image_delete(image);
        return out;
    }
    loaded load(const std::string& name) {
        HIORRA image = nullptr;
        const int32_t status = px.PX_load_file(path(name).c_str(), &image);
        return take(image, status);
    }
    loaded stitched(const std::string& name) {
        auto stitch = px.lib.get<decltype(::PX_load_tiles_stitch)>("PX_load_tiles_stitch");
        HIORRA image = nullptr;
        const int32_t status = stitch ? stitch(path(name).c_str(), 1, nullptr, &image) : -1;
        return take(image, status);
    }
};

// PSNR over the interior (the outer two pixels are left out: there the two demosaics fill the
// border each their own way), full scale 65535.
double psnr(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int64_t width, int64_t height) {
    double sum = 0;
    int64_t n = 0;
    for (int64_t y = 2; y + 2 < height; ++y)
        for (int64_t x = 2; x + 2 < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[(y * width + x) * 3 + c]) - b[(y * width + x) * 3 + c];
                sum += d * d;
                ++n;
            }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(65535.0 * 65535.0 / mse);
}

TEST_F(DngRead, DetectionAndAnnouncedImage) {
    // Format 0 detects: DNG files load as DNG, TIFF files that lack DNGVersion or sub-IFDs do not.
    controls(0, 1, 1);
    const loaded raw = load("bayer.dng");
    ASSERT_EQ(raw.status, 0);
    EXPECT_EQ(raw.width, 256);
    EXPECT_EQ(raw.height, 192);
    EXPECT_EQ(raw.bits, 16);
    ASSERT_EQ(raw.samples.size(), 256u * 192u);
    EXPECT_EQ(raw.samples[0], kBlack);  // the masked margin
    // plain TIFF files still load through the TIFF filter: an 8-bit RGB first page.
    const loaded plain = load("plain_subifd.tif");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.bits, 24);
    const loaded grey = load("no_subifd.dng");
    EXPECT_EQ(grey.status, 0);
    EXPECT_EQ(grey.width, 256);
    EXPECT_EQ(grey.bits, 16);
}

// The colour image against dcraw_emu's linear sRGB rendering of the same file (camera white
// balance, bilinear demosaic, no tone curve, the white level as the file states it rather than
// lowered to the brightest sample): both crop to the ActiveArea.
TEST_F(DngRead, ColourImageAgreesWithThePeer) {
    controls(1, 1, 0);
    const loaded ours = load("bayer.dng");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(ours.bits, 48);
    EXPECT_EQ(ours.width, 240);
    EXPECT_EQ(ours.height, 176);
    const std::string peer = path("peer.ppm");
    ASSERT_TRUE(run("dcraw_emu -4 -o 1 -w -q 0 -c 0 -Z " + shell_quote(peer) + " " + shell_quote(path("bayer.dng"))));
    int64_t w = 0, h = 0;
    int32_t channels = 0;
    std::vector<uint16_t> theirs;
    ASSERT_TRUE(dcraw_testing::read_pnm(peer, &w, &h, &channels, &theirs));
    ASSERT_EQ(w, ours.width);
    ASSERT_EQ(h, ours.height);
    const double db = psnr(ours.samples, theirs, w, h);
    RecordProperty("psnr_db", std::to_string(db));
    std::printf("PSNR against dcraw_emu: %.2f dB\n", db);
    EXPECT_GT(db, 60.0);
}

// The APPLY_ switches: no conversion leaves the interpolated camera values (a green site keeps
// its scaled sample), conversion alone is linear, tone lifts the mid-tones; tone without
// conversion does nothing.
TEST_F(DngRead, ApplySwitchesChooseTheSteps) {
    controls(0, 1, 1);
    const loaded raw = load("bayer.dng");
    ASSERT_EQ(raw.status, 0);
    struct row {
        int32_t colorspace, tone;
    };
    // By mode index: colorspace * 2 + tone.
    loaded out[4];
    for (const row r : {row{0, 0}, row{0, 1}, row{1, 0}, row{1, 1}}) {
        controls(1, r.colorspace, r.tone);
        loaded& l = out[r.colorspace * 2 + r.tone];
        l = load("bayer.dng");
        ASSERT_EQ(l.status, 0) << r.colorspace << r.tone;
        ASSERT_EQ(l.samples.size(), 240u * 176u * 3u);
    }
    EXPECT_TRUE(out[0].samples == out[1].samples);
    // Raw (10, 9) (column, row) is a green site of the RGGB pattern; the crop starts at (8, 8).
    const int64_t rx = 10, ry = 9, ox = rx - 8, oy = ry - 8;
    const double expected = std::trunc((raw.samples[ry * 256 + rx] - kBlack) * 65535.0 / (kWhite - kBlack) + 0.5);
    EXPECT_EQ(out[0].samples[(oy * 240 + ox) * 3 + 1], expected);
    // The conversion of a camera that records linear sRGB changes little; the tone curve a lot.
    const loaded& linear = out[2];
    const loaded& toned = out[3];
    EXPECT_GT(psnr(linear.samples, out[0].samples, 240, 176), 40.0);
    const size_t mid = (88 * 240 + 120) * 3 + 1;
    EXPECT_GT(toned.samples[mid], linear.samples[mid] + 5000);
}

TEST_F(DngRead, TiledFileStitchedGivesTheSamePixels) {
    const loaded whole = load("bayer.dng");
    ASSERT_EQ(whole.status, 0);
    const loaded tiles = stitched("bayer_tiled.dng");
    ASSERT_EQ(tiles.status, 0);
    EXPECT_EQ(tiles.width, whole.width);
    EXPECT_EQ(tiles.height, whole.height);
    EXPECT_EQ(tiles.bits, 48);
    EXPECT_TRUE(tiles.samples == whole.samples);
    const loaded direct = load("bayer_tiled.dng");
    ASSERT_EQ(direct.status, 0);
    EXPECT_TRUE(direct.samples == whole.samples);
    // The raw image in one tile larger than itself, from a file and from memory.
    const loaded one = load("bayer_one_tile.dng");
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.width, whole.width);
    EXPECT_EQ(one.height, whole.height);
    EXPECT_TRUE(one.samples == whole.samples);
    auto load_mem = px.lib.get<decltype(::PX_load_mem)>("PX_load_mem");
    ASSERT_NE(load_mem, nullptr);
    // The same tiles (many, and one larger than the image) named by the strip tags, as some
    // writers name them.
    for (const char* name : {"bayer_tiles_in_strip_tags.dng", "bayer_one_tile_in_strip_tags.dng"}) {
        SCOPED_TRACE(name);
        const loaded renamed = load(name);
        ASSERT_EQ(renamed.status, 0);
        EXPECT_EQ(renamed.width, whole.width);
        EXPECT_EQ(renamed.height, whole.height);
        EXPECT_TRUE(renamed.samples == whole.samples);
    }
    for (const char* name : {"bayer_one_tile.dng", "bayer_tiled.dng", "bayer_tiles_in_strip_tags.dng",
                             "bayer_one_tile_in_strip_tags.dng"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = pxcore_testing::read_file(path(name));
        HIORRA image = nullptr;
        const int32_t status = load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &image);
        const loaded from_memory = take(image, status);
        ASSERT_EQ(from_memory.status, 0);
        EXPECT_EQ(from_memory.width, whole.width);
        EXPECT_EQ(from_memory.height, whole.height);
        EXPECT_TRUE(from_memory.samples == whole.samples);
    }
}

// The largest difference between two loads' samples (sizes compared first).
int64_t largest_difference(const loaded& a, const loaded& b) {
    if (a.samples.size() != b.samples.size() || a.samples.empty()) return 65536;
    int64_t worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max<int64_t>(worst, std::abs(a.samples[i] - b.samples[i]));
    return worst;
}

// Files that describe the same picture another way load as the same colour image: CameraCalibration
// and AnalogBalance, which multiply the colour matrices (XYZ to camera is AnalogBalance x
// CameraCalibration x ColorMatrix), against files whose matrices hold those products exactly
// (each calibration its own, the illuminants in either order, so that each matrix is the one that
// counts once); a raw image of two samples a pixel, whose second sample the colour processing
// drops, against the one-sample file.
TEST_F(DngRead, FilesDescribingTheSamePictureLoadTheSame) {
    const struct {
        const char *file, *same_as;
        int64_t tolerance;
    } kCases[] = {{"bayer_calibrated.dng", "bayer_calibrated_folded.dng", 1},
                  {"bayer_calibrated_swapped.dng", "bayer_calibrated_swapped_folded.dng", 1},
                  {"bayer_two_samples.dng", "bayer.dng", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        for (const int32_t tone : {0, 1}) {
            controls(1, 1, tone);
            const loaded ours = load(c.file), theirs = load(c.same_as);
            ASSERT_EQ(ours.status, 0);
            ASSERT_EQ(theirs.status, 0);
            EXPECT_EQ(ours.bits, 48);
            EXPECT_LE(largest_difference(ours, theirs), c.tolerance) << "tone " << tone;
        }
    }
    // The header read describes what the loads deliver, for the two-sample raster too.
    const auto info_get = px.lib.get<decltype(::PX_info_get_ex)>("PX_info_get_ex");
    const auto width_get = px.lib.get<decltype(::PX_DIB_width_get)>("PX_DIB_width_get");
    const auto height_get = px.lib.get<decltype(::PX_DIB_height_get)>("PX_DIB_height_get");
    const auto info_delete = px.lib.get<decltype(::PX_DIB_info_delete)>("PX_DIB_info_delete");
    ASSERT_TRUE(info_get && width_get && height_get && info_delete);
    controls(1, 1, 1);
    for (const char* file : {"bayer_two_samples.dng", "bayer_calibrated.dng"}) {
        SCOPED_TRACE(file);
        uint32_t format = 0;
        int32_t compression = 0;
        PXDIB* info = nullptr;
        ASSERT_EQ(info_get(path(file).c_str(), 1, &format, &compression, &info), 0);
        ASSERT_NE(info, nullptr);
        const loaded ours = load(file);
        EXPECT_EQ(width_get(info), ours.width);
        EXPECT_EQ(height_get(info), ours.height);
        info_delete(info);
    }
    // The calibration is not a no-op: without it the picture differs.
    controls(1, 1, 0);
    EXPECT_GT(largest_difference(load("bayer_calibrated.dng"), load("bayer.dng")), 1000);
    EXPECT_GT(largest_difference(load("bayer_calibrated_swapped.dng"), load("bayer.dng")), 1000);
}

// With "FLTR.METADATA_FORMAT" "text" every item reaches the colour processing as text: the
// picture is the one the binary items give.
TEST_F(DngRead, TextFormMetadataGivesTheSamePicture) {
    constexpr int32_t kText = 0x10001;
    for (const char* name : {"bayer.dng", "bayer_calibrated.dng", "bayer_scaled.dng"}) {
        SCOPED_TRACE(name);
        const loaded binary = load(name);
        ASSERT_EQ(px.PX_gctrl_item_set("FLTR.METADATA_FORMAT", kText, "text", 5, nullptr), 0);
        const loaded text = load(name);
        px.PX_gctrl_item_set("FLTR.METADATA_FORMAT", kText, "binary", 7, nullptr);
        ASSERT_EQ(binary.status, 0);
        ASSERT_EQ(text.status, 0);
        EXPECT_EQ(text.width, binary.width);
        EXPECT_EQ(text.height, binary.height);
        EXPECT_EQ(largest_difference(text, binary), 0);
    }
}

// Delta tables far longer than the image is wide (65536 entries each) cost their length once, not
// for every sample: a megapixel loads in a child with 1 GiB of address space within a generous
// bound, and gives the picture of the file whose BlackLevel holds the tables' means.
TEST_F(DngRead, LongDeltaTablesAreTakenOnce) {
    const dcraw_testing::child_result r = dcraw_testing::in_child([&] {
        HIORRA image = nullptr;
        const int32_t status = px.PX_load_file(path("hostile_deltas.dng").c_str(), &image);
        if (image) px.PX_image_delete(image);
        return status;
    });
    ASSERT_TRUE(r.exited) << "the child died";
    RecordProperty("load_seconds", std::to_string(r.seconds));
    EXPECT_EQ(r.answer, 0);
    EXPECT_LT(r.seconds, 10.0);
    const loaded ours = load("hostile_deltas.dng"), folded = load("deltas_folded.dng");
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(folded.status, 0);
    EXPECT_EQ(largest_difference(ours, folded), 0);
}

TEST_F(DngRead, DefaultScaleAndLinearFiles) {
    const loaded scaled = load("bayer_scaled.dng");
    ASSERT_EQ(scaled.status, 0);
    EXPECT_EQ(scaled.width, 480);
    EXPECT_EQ(scaled.height, 176);
    const loaded full = load("bayer_linear.dng");
    ASSERT_EQ(full.status, 0);
    EXPECT_EQ(full.width, 256);
    EXPECT_EQ(full.height, 192);
}

// The DNG tags the load reports against exiftool's reading of the file.
TEST_F(DngRead, TagsMatchExiftool) {
    std::map<int32_t, std::string> tags;
    g_tags = &tags;
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_tag);
    const loaded image = load("bayer.dng");
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    g_tags = nullptr;
    ASSERT_EQ(image.status, 0);
    const std::string listing = path("tags.txt");
    ASSERT_TRUE(run("sh -c " + shell_quote("exiftool -a -G1 -s -n " + shell_quote(path("bayer.dng")) + " > " +
                                           shell_quote(listing))));
    const std::vector<uint8_t> listed = read_file(listing);
    const std::string text(listed.begin(), listed.end());
    auto exif = [&](const std::string& group, const std::string& name) {
        const std::string key = "[" + group + "]";
        size_t at = 0;
        while ((at = text.find(key, at)) != std::string::npos) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            const size_t colon = line.find(" : ");
            std::string field = line.substr(key.size(), colon - key.size());
            field.erase(0, field.find_first_not_of(' '));
            field.erase(field.find_last_not_of(' ') + 1);
            if (field == name) return line.substr(colon + 3);
            at = end;
        }
        return std::string("(none)");
    };
    const std::pair<int32_t, const char*> rows[] = {
        {50708, "UniqueCameraModel"}, {50778, "CalibrationIlluminant1"}, {50779, "CalibrationIlluminant2"},
        {50728, "AsShotNeutral"},     {50721, "ColorMatrix1"},           {50722, "ColorMatrix2"},
    };
    for (const auto& [id, name] : rows) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tags.count(id));
        std::string expected = exif("IFD0", name);
        std::string ours = tags[id];
        // exiftool prints rationals with up to 4 decimals: compare value by value.
        std::vector<double> a, b;
        for (const std::string* s : {&expected, &ours}) {
            std::vector<double>& v = s == &expected ? a : b;
            const char* p = s->c_str();
            char* end = nullptr;
            for (double d = std::strtod(p, &end); end != p; d = std::strtod(p, &end)) {
                v.push_back(d);
                p = end;
            }
        }
        if (a.empty()) {
            EXPECT_EQ(ours, expected);
            continue;
        }
        ASSERT_EQ(a.size(), b.size()) << expected << " / " << ours;
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4);
    }
}

TEST_F(DngRead, ThumbnailIsThePreview) {
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(path("bayer.dng").c_str(), &image, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    px.PX_image_dimensions_get(image, &w, &h, &bits);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(bits, 24);
    px.PX_image_delete(image);
}

// Hostile files in a child with 1 GiB of address space: each load ends with an error, soon.
TEST_F(DngRead, HostileFilesAreRefused) {
    for (const char* name :
         {"hostile_area.dng", "hostile_scale.dng", "hostile_pattern.dng", "hostile_matrix.dng", "hostile_claim.dng"}) {
        SCOPED_TRACE(name);
        // The answer: 0 when the load failed and handed no image over.
        const dcraw_testing::child_result r = dcraw_testing::in_child([&] {
            HIORRA image = nullptr;
            const int32_t status = px.PX_load_file(path(name).c_str(), &image);
            return image ? 1 : (status == 0 ? 2 : 0);
        });
        ASSERT_TRUE(r.exited) << "the child died";
        const double seconds = r.seconds;
        RecordProperty(name, std::to_string(seconds));
        EXPECT_LT(seconds, 10.0);
        EXPECT_EQ(r.answer, 0) << "the load must fail and hand no image over";
    }
}

// The fuzzer's raw image whose ImageWidth holds 513 values (ImageLength 131,864, tiles 16 by
// 458,768): the header reads, the tile count and every load refuse it alike, as libtiff does,
// whether the tiles are stitched or not, instead of describing one page and loading another.
TEST_F(DngRead, RawImageWithASizeOfSeveralValuesIsRefusedByEveryRoad) {
    const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/dng-tile-longer-than-page-fuzz.bin";
    if (!std::ifstream(fault)) GTEST_SKIP() << "shared test data missing: " << fault;
    const auto info_get = px.lib.get<decltype(::PX_info_get_ex)>("PX_info_get_ex");
    const auto info_get_mem = px.lib.get<decltype(::PX_info_get_mem_ex)>("PX_info_get_mem_ex");
    const auto info_delete = px.lib.get<decltype(::PX_DIB_info_delete)>("PX_DIB_info_delete");
    const auto load_mem = px.lib.get<decltype(::PX_load_mem)>("PX_load_mem");
    const auto record_get = px.lib.get<decltype(::PX_err_record_get)>("PX_err_record_get");
    const auto stack_clear = px.lib.get<decltype(::PX_err_stack_clear)>("PX_err_stack_clear");
    const auto tile_count = px.lib.get<decltype(::PX_tile_count_get)>("PX_tile_count_get");
    ASSERT_TRUE(info_get && info_get_mem && info_delete && load_mem && record_get && stack_clear && tile_count);
    const std::vector<uint8_t> data = pxcore_testing::read_file(fault);
    const int64_t size = static_cast<int64_t>(data.size());
    const auto refused = [&](const char* road, int32_t status) {
        int64_t code = 0;
        char text[256] = {};
        record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof(text));
        EXPECT_NE(status, 0) << road;
        EXPECT_EQ(code, -2061) << road;
        EXPECT_NE(std::string(text).find("ImageWidth"), std::string::npos) << road << ": " << text;
        stack_clear();
    };
    for (const int32_t stitch : {1, 0}) {
        SCOPED_TRACE("STITCH_TILES " + std::to_string(stitch));
        px.PX_fltr_ctrl_set(FMT_DNG, "STITCH_TILES", stitch, 4);
        uint32_t format = 0;
        int32_t compression = 0;
        PXDIB* info = nullptr;
        refused("PX_info_get_ex", info_get(fault.c_str(), 1, &format, &compression, &info));
        if (info) info_delete(info), info = nullptr;
        refused("PX_info_get_mem_ex", info_get_mem(data.data(), size, 1, &format, &compression, &info));
        if (info) info_delete(info);
        uint32_t across = 0, down = 0;
        refused("PX_tile_count_get", tile_count(fault.c_str(), 1, &across, &down));
        HIORRA file = nullptr, memory = nullptr;
        refused("PX_load_file", px.PX_load_file(fault.c_str(), &file));
        refused("PX_load_mem", load_mem(data.data(), size, 1, 1, &memory));
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(memory, nullptr);
    }
    px.PX_fltr_ctrl_set(FMT_DNG, "STITCH_TILES", 1, 4);
}

}  // namespace
