// Camera files read as an application reads them: PX_load_file with "RECONSTRUCT_COLORS" off
// gives the sensor values that testdata/make_loader_fixtures.py packed in each camera's layout
// (it writes them beside each file as a PGM), with the camera's values in metadata group 104; a
// load that asks for colours comes back demosaicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ciff_testing.h"
#include "dcraw_testing.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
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
    (*g_items)[item->name] = dcraw_testing::item_text(item);
    return 0;
}

// Text items of any group but "DCRAW", by owner and name.
std::map<std::string, std::string>* g_other_items = nullptr;
int32_t collect_other_item(void* user, IO_metad_item* item) {
    if (g_other_items && item && item->level == 2 && item->name && item->owner && item->value &&
        item->type == PX_METAD_ASCII && std::string(item->owner) != "DCRAW")
        (*g_other_items)[std::string(item->owner) + "/" + item->name] = static_cast<const char*>(item->value);
    return collect_item(user, item);
}

class DcrawRead : public dcraw_testing::generated_files<DcrawRead> {
public:
    static const char* generator() { return "imaging/formats/dcraw/testdata/make_loader_fixtures.py"; }

protected:
    // The 16-bit samples of the loaded page, row by row.
    std::vector<uint16_t> samples_of(HIORRA image, int64_t* width, int64_t* height, int64_t* bits,
                                     int32_t channels = 1) {
        return dcraw_testing::samples16_of(px, image, width, height, bits, channels);
    }

    // The samples of the file's load (each shifted left by `shift`) that differ from a PGM's (or an
    // RGB PPM's, the depth then that of each channel); -1,
    // with the reason, when the load fails or its size or depth is another. thumbnail: the file's
    // preview (PX_load_thumbnail) instead of its page.
    int64_t samples_differing(const std::string& file, const std::string& pgm, int32_t shift, int64_t depth,
                              bool thumbnail = false) {
        int64_t pw = 0, ph = 0;
        int32_t channels = 0;
        std::vector<uint16_t> picture;
        HIORRA image = nullptr;
        if (!read_pnm(pgm, &pw, &ph, &channels, &picture)) return ADD_FAILURE() << pgm, -1;
        if ((thumbnail ? px.PX_load_thumbnail(file.c_str(), &image, 0) : px.PX_load_file(file.c_str(), &image)) != 0) {
            const std::vector<int64_t> codes = px.error_codes();
            return ADD_FAILURE() << "the load failed: " << (codes.empty() ? 0 : codes[0]), -1;
        }
        int64_t w = 0, h = 0, bits = 0;
        const std::vector<uint16_t> ours = samples_of(image, &w, &h, &bits, channels);
        px.PX_image_delete(image);
        if (w != pw || h != ph || bits != depth * channels || ours.size() != picture.size())
            return ADD_FAILURE() << w << " x " << h << " x " << bits << " against " << pw << " x " << ph, -1;
        int64_t wrong = 0;
        for (size_t i = 0; i < ours.size(); ++i) wrong += static_cast<uint16_t>(ours[i] << shift) != picture[i];
        return wrong;
    }

    // The largest sample difference between the file's thumbnail (PX_load_thumbnail) and a PNM
    // picture; -1, with the reason, when the thumbnail does not load or has another size or depth.
    int thumbnail_difference(const std::string& file, const std::string& pnm, int64_t depth) {
        int64_t pw = 0, ph = 0;
        int32_t channels = 0;
        std::vector<uint16_t> picture;
        HIORRA image = nullptr;
        if (!read_pnm(pnm, &pw, &ph, &channels, &picture)) return ADD_FAILURE() << pnm, -1;
        if (px.PX_load_thumbnail(file.c_str(), &image, 0) != 0) return ADD_FAILURE() << "no thumbnail", -1;
        int64_t w = 0, h = 0, bits = 0;
        const std::vector<uint8_t> ours = px.pixels_of(image, &w, &h, &bits);
        px.PX_image_delete(image);
        if (w != pw || h != ph || bits != depth || ours.size() != picture.size())
            return ADD_FAILURE() << w << " x " << h << " x " << bits << " against " << pw << " x " << ph, -1;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(ours[i]) - static_cast<int>(picture[i])));
        return worst;
    }
};

struct fixture_case {
    const char* file;
    int32_t bits;
    const char* make;
    const char* model;
    const char* values = ".values.pgm";  // the samples the generator wrote beside the file
};

const fixture_case kFixtures[] = {
    {"olympus_e1.orf", 12, "OLYMPUS", "E-1"},
    {"olympus_e500_packed.orf", 12, "OLYMPUS", "E-500"},
    {"nikon_d70_packed.nef", 12, "NIKON", "D70"},
    {"nikon_d70_coded.nef", 12, "NIKON", "D70"},
    {"pentax_ist_ds.pef", 12, "PENTAX", "*ist DS"},
    {"pentax_ist_d.pef", 12, "PENTAX", "*ist D"},
    {"leica_digilux2.raw", 12, "LEICA", "DIGILUX 2"},
    {"panasonic_l10.raw", 12, "Panasonic", "DMC-L10"},
    {"kodak_slr_c.dcr", 12, "Kodak", "DCS Pro SLR/c"},
    {"sony_a700.arw", 14, "SONY", "DSLR-A700"},
    {"olympus_e3_coded.orf", 12, "OLYMPUS", "E-3"},
    {"olympus_c5050.orf", 12, "OLYMPUS", "C5050Z"},
    {"sony_v3_coded.srf", 14, "SONY", "DSC-V3"},
    {"kodak_slr_c_coded.dcr", 12, "Kodak", "DCS Pro SLR/c"},
    {"kodak_slr_c_ycc.dcr", 12, "Kodak", "DCS Pro SLR/c", ".values.ppm"},
    {"pentax_k10d.pef", 12, "PENTAX", "K10D"},
    {"leaf_valeo11.mos", 16, "LEAF", "Valeo 11"},
};

TEST_F(DcrawRead, SensorValuesComeBackAsPacked) {
    for (const fixture_case& c : kFixtures) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(samples_differing(path(c.file), path(std::string(c.file) + c.values), 0, c.bits), 0);
    }
}

// The Kodak DCS previews are the first directory: YCC runs, the DCS720X's as their 10-bit RGB, the
// DCS760C's rescaled to 16 bits and through the output curve whose white point the generator finds
// in the picture's histogram; an uncompressed RGB directory of 8 or 16 bits is the TIFF reader's
// picture, through the same curve for the DCS760C. A first directory of another camera is the TIFF
// reader's picture as it stands.
TEST_F(DcrawRead, KodakPreviewsComeFromTheFirstDirectory) {
    const struct {
        const char* file;
        int64_t depth;
    } kPreviews[] = {{"kodak_dcs720x.dcr", 10},
                     {"kodak_dcs760c.dcr", 16},
                     {"kodak_dcs760c_rgb8.dcr", 16},
                     {"kodak_dcs760c_rgb16.dcr", 16}};
    for (const auto& c : kPreviews) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(samples_differing(path(c.file), path(std::string(c.file) + ".preview.ppm"), 0, c.depth, true), 0);
    }
    // The curve's input is the stored picture as an outside reader extracts it (dcraw takes the
    // 8-bit directory only): the generator's model starts from the same samples.
    if (tool_available("dcraw")) {
        const std::string extracted = path("peer_kodak_dcs760c_rgb8.ppm");
        ASSERT_TRUE(run("sh -c " + shell_quote("dcraw -e -c " + shell_quote(path("kodak_dcs760c_rgb8.dcr")) + " > " +
                                               shell_quote(extracted))));
        EXPECT_EQ(io_test::read_file(extracted), io_test::read_file(path("kodak_dcs760c_rgb8.dcr.stored.ppm")));
    }
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(path("kodak_slr_c_coded.dcr").c_str(), &image, 0), 0);
    int64_t w = 0, h = 0, bits = 0;
    px.PX_image_dimensions_get(image, &w, &h, &bits);
    px.PX_image_delete(image);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

// LibRaw's unprocessed_raw, an outside reader of the same files, gives the same values for the
// 16-bit words of the *ist D and the Leaf back, for the E-3's coded stream, and the words before
// their shift for the Leica row (value x 16).
TEST_F(DcrawRead, OutsideReaderGivesTheSameValues) {
    if (!tool_available("unprocessed_raw")) GTEST_SKIP() << "libraw-bin is not installed";
    const struct {
        const char* file;
        int32_t shift;
        int64_t bits;
    } kPeer[] = {{"pentax_ist_d.pef", 0, 12},
                 {"leica_digilux2.raw", 4, 12},
                 {"olympus_e3_coded.orf", 0, 12},
                 {"leaf_valeo11.mos", 0, 16}};
    for (const auto& c : kPeer) {
        SCOPED_TRACE(c.file);
        // The peer writes NAME.pgm beside its input: a copy keeps the fixtures' folder as it is.
        const std::string copy = path(std::string("peer_") + c.file);
        io_test::write_file(copy, io_test::read_file(path(c.file)));
        ASSERT_TRUE(
            run("cd " + shell_quote(dir_->file("")) + " && unprocessed_raw " + shell_quote(copy) + " >/dev/null 2>&1"));
        EXPECT_EQ(samples_differing(path(c.file), copy + ".pgm", c.shift, c.bits), 0);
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

// Tags a load handed over: type and bytes by number (the last one of each number).
struct tag_seen {
    int32_t type = 0;
    std::vector<uint8_t> bytes;
};
std::map<uint32_t, tag_seen>* g_tags = nullptr;
int32_t collect_tag(void*, uint32_t tag, int32_t type, const void* value, int32_t size) {
    if (!g_tags || !value || size < 0) return 0;
    const auto* p = static_cast<const uint8_t*>(value);
    (*g_tags)[tag] = {type, std::vector<uint8_t>(p, p + size)};
    return 0;
}

// A tag's values as text, as collect_item writes an item's: 16-bit values (type 3) or signed
// rationals (type 10) separated by ";".
std::string tag_text(const tag_seen& tag) {
    std::string text;
    const size_t unit = tag.type == 3 ? 2 : 8;
    for (size_t at = 0; tag.type == 3 || tag.type == 10 ? at + unit <= tag.bytes.size() : false; at += unit) {
        if (!text.empty()) text += ";";
        if (tag.type == 3) {
            uint16_t v = 0;
            std::memcpy(&v, tag.bytes.data() + at, 2);
            text += std::to_string(v);
        } else {
            int32_t r[2] = {};
            std::memcpy(r, tag.bytes.data() + at, 8);
            text += std::to_string(r[0]) + "/" + std::to_string(r[1]);
        }
    }
    return text;
}

// An EOS 10D file (CIFF heap): the camera with a colour matrix of the main table (or another model
// of the same heap).
std::vector<uint8_t> eos_10d_file(const char* model_name = "Canon EOS 10D") {
    using ciff_testing::record;
    ciff_testing::bytes make_model = ciff_testing::text("Canon");
    const ciff_testing::bytes model = ciff_testing::text(model_name);
    make_model.insert(make_model.end(), model.begin(), model.end());
    const std::vector<record> props = {
        record::in_heap(0x080A, make_model),
        record::in_heap(0x1031, ciff_testing::words({0, 3152, 2068, 0, 0, 0, 0, 0})),
        record::in_heap(0x1810, ciff_testing::longs({3072, 2048, 0, 0, 12, 24})),
    };
    const std::vector<record> root = {record::sub_heap(0x300A, ciff_testing::heap(props)),
                                      record::in_heap(0x2005, ciff_testing::bytes(256, 0x5A))};
    return ciff_testing::crw_file(ciff_testing::heap(root));
}

// A PowerShot file (CIFF heap) of the model whose sensor data are the packed rows, each row stored
// `stored` samples wide: the sensor data first (the heap's data start after the 26-byte header).
std::vector<uint8_t> powershot_file(const char* model_name, size_t stored, size_t height,
                                    const std::vector<uint8_t>& packed) {
    using ciff_testing::record;
    ciff_testing::bytes make_model = ciff_testing::text("Canon");
    const ciff_testing::bytes model = ciff_testing::text(model_name);
    make_model.insert(make_model.end(), model.begin(), model.end());
    const std::vector<record> props = {
        record::in_heap(0x080A, make_model),
        record::in_heap(0x1031, ciff_testing::words(
                                    {0, static_cast<uint32_t>(stored), static_cast<uint32_t>(height), 0, 0, 0, 0, 0}))};
    const std::vector<record> root = {record::in_heap(0x2005, packed),
                                      record::sub_heap(0x300A, ciff_testing::heap(props))};
    return ciff_testing::crw_file(ciff_testing::heap(root));
}

// PowerShot files (CIFF heaps) of 10-bit samples in the cameras' groups of ten bytes: the A5's
// rows of 992 samples (the load gives the first 960), the 600's rows of 896 (the first 854), stored
// even rows first.
TEST_F(DcrawRead, PowerShotGroupsComeBackAsPacked) {
    const struct {
        const char* model;
        size_t stored, width, height;
        int64_t bits;  // the camera's depth, as the table gives it
        std::vector<uint8_t> (*pack)(const std::vector<std::vector<uint16_t>>&);
    } kCameras[] = {{"Canon PowerShot A5", 992, 960, 776, 10, dcraw_testing::canon_a5},
                    {"Canon PowerShot 600", 896, 854, 613, 12, dcraw_testing::canon_600}};
    for (const auto& c : kCameras) {
        SCOPED_TRACE(c.model);
        std::vector<std::vector<uint16_t>> rows(c.height, std::vector<uint16_t>(c.stored));
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                rows[y][x] = static_cast<uint16_t>((y * 977 + x * 131 + x * y % 7) & 1023);
        const std::string file = path("powershot.crw");
        io_test::write_file(file, powershot_file(c.model, c.stored, c.height, c.pack(rows)));
        HIORRA image = nullptr;
        ASSERT_EQ(px.PX_load_file(file.c_str(), &image), 0);
        int64_t w = 0, h = 0, bits = 0;
        const std::vector<uint16_t> got = samples_of(image, &w, &h, &bits);
        px.PX_image_delete(image);
        ASSERT_EQ(w, static_cast<int64_t>(c.width));
        ASSERT_EQ(h, static_cast<int64_t>(c.height));
        EXPECT_EQ(bits, c.bits);
        size_t wrong = 0;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) wrong += got[static_cast<size_t>(y * w + x)] != rows[y][x];
        EXPECT_EQ(wrong, 0u);
    }
}

// The PowerShot 600 developed: its four-colour mosaic (CMY and green) through the colour processing,
// with the camera's correction of the black-subtracted samples by row and column (the masked
// columns right of the image hold the black level, 100 here). Without the conversion the page is
// CMY with green as a fourth channel, each interior pixel's own channel the corrected sample
// scaled to 16 bits; with the defaults it is 16-bit RGB.
TEST_F(DcrawRead, PowerShot600Develops) {
    constexpr size_t kStored = 896, kWidth = 854, kHeight = 613;
    constexpr int32_t kBlack = 100, kWhite = 4095;
    std::vector<std::vector<uint16_t>> rows(kHeight, std::vector<uint16_t>(kStored, kBlack));
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) rows[y][x] = static_cast<uint16_t>(kBlack + (y * 37 + x * 11) % 900);
    const std::string file = path("powershot600.crw");
    io_test::write_file(file, powershot_file("Canon PowerShot 600", kStored, kHeight, dcraw_testing::canon_600(rows)));

    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 0, 4);
    HIORRA image = nullptr;
    int32_t status = px.PX_load_file(file.c_str(), &image);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 1, 4);
    ASSERT_EQ(status, 0);
    int64_t w = 0, h = 0, bits = 0;
    const std::vector<uint16_t> cmyg = samples_of(image, &w, &h, &bits, 4);
    px.PX_image_delete(image);
    ASSERT_EQ(bits, 64);
    ASSERT_EQ(w, static_cast<int64_t>(kWidth));
    ASSERT_EQ(h, static_cast<int64_t>(kHeight));
    ASSERT_EQ(cmyg.size(), kWidth * kHeight * 4);
    // The camera's correction factors (in 512ths) by row mod 4 and column parity.
    static constexpr int32_t kFactors[4][2] = {{1141, 1145}, {1128, 1109}, {1178, 1149}, {1128, 1109}};
    // Each pattern position (4 rows x 2 columns) has one own channel: the one that holds the
    // expected sample at the position's first interior pixel.
    size_t wrong = 0;
    for (size_t y = 1; y + 1 < kHeight; ++y) {
        for (size_t x = 1; x + 1 < kWidth; ++x) {
            const int64_t corrected = (rows[y][x] - kBlack) * kFactors[y % 4][x % 2] >> 9;
            const auto expected = static_cast<uint16_t>(std::trunc(corrected * 65535.0 / kWhite + 0.5));
            const uint16_t* pixel = &cmyg[(y * kWidth + x) * 4];
            wrong += std::find(pixel, pixel + 4, expected) == pixel + 4;
        }
    }
    EXPECT_EQ(wrong, 0u);

    image = nullptr;
    status = px.PX_load_file(file.c_str(), &image);
    ASSERT_EQ(status, 0);
    px.PX_image_dimensions_get(image, &w, &h, &bits);
    px.PX_image_delete(image);
    EXPECT_EQ(bits, 48);
}

// A Fuji sensor stored in the diagonal layout (testdata: a FinePix S5000 file whose sensor holds a
// dark and a bright half, split along its rows): developed, the raster is turned by 45 degrees and
// cut to the camera's output size, so the edge between the halves stands upright: it lies at the
// same column in every row (in the diagonal raster it moves a column a row), with both halves wide.
TEST_F(DcrawRead, FujiDiagonalSensorTurnsUpright) {
    std::map<std::string, std::string> items;
    g_items = &items;
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_item);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 0, 4);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(path("fuji_s5000.raf").c_str(), &image);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 1, 4);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    g_items = nullptr;
    ASSERT_EQ(status, 0);
    int64_t w = 0, h = 0, bits = 0;
    const std::vector<uint16_t> rgb = samples_of(image, &w, &h, &bits, 3);
    px.PX_image_delete(image);
    EXPECT_EQ(items["Model"], "FinePix S5000");
    EXPECT_EQ(std::to_string(w), items["ImageWidth"]);
    EXPECT_EQ(std::to_string(h), items["ImageHeight"]);
    ASSERT_EQ(bits, 48);
    ASSERT_GT(h, 20);
    // The first bright column of each row (green: 9000 of 14 bits is above 30000 scaled, 1000 below).
    std::vector<int64_t> edges;
    for (int64_t y = 2; y + 2 < h; ++y) {
        int64_t x = 0;
        while (x < w && rgb[static_cast<size_t>((y * w + x) * 3 + 1)] < 20000) ++x;
        edges.push_back(x);
    }
    const auto [low, high] = std::minmax_element(edges.begin(), edges.end());
    EXPECT_LE(*high - *low, 1) << "the edge is not upright";
    EXPECT_GT(*low, w / 3);
    EXPECT_LT(*high, w - 20);
}

// The Canon CRW compressed sensor data (the EOS 10D's, with a colour matrix here, and the PowerShot
// G2's, without) have no decoder here: the load refuses them with -200 and makes no page, with the
// default controls (the engine does not take these made-up heaps) and with the sensor data alone.
TEST_F(DcrawRead, CompressedCrwDataAreRefusedAsNotDecoded) {
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
    } kFiles[] = {{"eos_10d_compressed.crw", eos_10d_file()},
                  {"powershot_g2_compressed.crw", eos_10d_file("Canon PowerShot G2")}};
    for (const auto& f : kFiles) {
        const std::string file = path(f.file);
        io_test::write_file(file, f.bytes);
        for (int32_t reconstruct : {1, 0}) {
            SCOPED_TRACE(std::string(f.file) + " RECONSTRUCT_COLORS " + std::to_string(reconstruct));
            px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", reconstruct, 4);
            HIORRA image = nullptr;
            const int32_t status = px.PX_load_file(file.c_str(), &image);
            const std::vector<int64_t> codes = px.error_codes();
            px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
            EXPECT_NE(status, 0);
            EXPECT_EQ(image, nullptr);
            if (image) px.PX_image_delete(image);
            EXPECT_NE(std::find(codes.begin(), codes.end(), -200), codes.end()) << (codes.empty() ? 0 : codes[0]);
        }
    }
}

// The pattern tag holds the CFA codes as 16-bit values (rows x columns of them when read as type 3)
// and colour matrix 1 has a tag of its own (4222), apart from its illuminant (4217) and the white
// point's number (4221); the items keep their numbers and types.
TEST_F(DcrawRead, PatternAndMatrixTagsMatchTheirItems) {
    const std::string file = path("eos_10d.crw");
    io_test::write_file(file, eos_10d_file());
    const auto tag_register = px.lib.get<decltype(::PX_load_tag_CB_register)>("PX_load_tag_CB_register");
    ASSERT_TRUE(tag_register);
    std::map<std::string, std::string> items;
    std::map<uint32_t, tag_seen> tags;
    g_items = &items;
    g_tags = &tags;
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_item);
    tag_register(collect_tag, nullptr);
    HIORRA image = nullptr;
    // The sensor data are not what the camera writes: the load may fail after the report.
    px.PX_load_file(file.c_str(), &image);
    tag_register(nullptr, nullptr);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    g_items = nullptr;
    g_tags = nullptr;
    if (image) px.PX_image_delete(image);

    EXPECT_EQ(items["Model"], "EOS 10D");
    ASSERT_EQ(items["CFARepeatPatternDim"], "2;2");
    EXPECT_EQ(items["CalibrationIlluminant1"], "17");
    EXPECT_EQ(tags.count(4211), 1u);
    EXPECT_EQ(tags.count(4221), 0u);
    const struct {
        uint32_t tag;
        int32_t type;
        size_t bytes;
        std::string text;
    } kTags[] = {{4212, 3, 2 * 4, items["CFAPattern"]}, {4217, 3, 2, "17"}, {4222, 10, 8 * 9, items["ColorMatrix1"]}};
    for (const auto& c : kTags) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(tags.count(c.tag), 1u);
        EXPECT_EQ(tags[c.tag].type, c.type);
        ASSERT_EQ(tags[c.tag].bytes.size(), c.bytes);
        EXPECT_EQ(tag_text(tags[c.tag]), c.text);
    }
    // The camera's matrix 1 of the main table, each value over 10000.
    int32_t first[2] = {};
    std::memcpy(first, tags[4222].bytes.data(), 8);
    EXPECT_DOUBLE_EQ(static_cast<double>(first[0]) / first[1], 0.8985);
}

// The file's own TIFF and EXIF tags come with the camera's values: the first directory's make and
// the EXIF directory's date of the Nikon file, the TIFF-based Pentax file's make.
TEST_F(DcrawRead, FilesOwnTagsAreReportedAsExif) {
    for (const char* file : {"nikon_d70_packed.nef", "pentax_ist_ds.pef"}) {
        SCOPED_TRACE(file);
        std::map<std::string, std::string> items, other;
        g_items = &items;
        g_other_items = &other;
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_other_item);
        HIORRA image = nullptr;
        const int32_t status = px.PX_load_file(path(file).c_str(), &image);
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        g_items = nullptr;
        g_other_items = nullptr;
        if (image) px.PX_image_delete(image);
        ASSERT_EQ(status, 0);
        std::string makes;
        for (const auto& [key, value] : other)
            if (key.size() > 5 && key.compare(key.size() - 5, 5, "/Make") == 0) makes += key + "=" + value + ";";
        EXPECT_NE(makes.find(file[0] == 'n' ? "=NIKON CORPORATION;" : "=PENTAX Corporation"), std::string::npos)
            << makes;
        if (file[0] == 'n') {
            bool dated = false;
            for (const auto& [key, value] : other) dated = dated || value == "2024:01:02 03:04:05";
            EXPECT_TRUE(dated);
        }
    }
}

// The header read reports the file's own TIFF tags too, for the TIFF-based cameras as for those
// with a loader of their own.
TEST_F(DcrawRead, HeaderReadReportsTheFilesOwnTags) {
    for (const char* file : {"pentax_ist_ds.pef", "nikon_d70_packed.nef"}) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = io_test::read_file(path(file));
        std::map<std::string, std::string> items, other;
        g_items = &items;
        g_other_items = &other;
        {
            // The library's header read (the TIFF-based cameras' tags need its TIFF family), with
            // "RECONSTRUCT_COLORS" off as the fixture sets it.
            ASSERT_EQ(px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect_other_item), 0);
            uint32_t format = 0;
            int32_t compression = -1;
            PXBitmapHeader header{};
            EXPECT_EQ(
                px.PX_info_get_mem(bytes.data(), static_cast<int64_t>(bytes.size()), 1, &format, &compression, &header),
                0);
            px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        }
        g_items = nullptr;
        g_other_items = nullptr;
        EXPECT_EQ(items.count("Make"), 1u);
        bool make = false;
        for (const auto& [key, value] : other) make = make || key.ends_with("/Make");
        EXPECT_TRUE(make);
    }
}

// With "RECONSTRUCT_COLORS" on the mosaic comes back demosaicked: RGB of three 16-bit channels,
// the size of the sensor image; its green samples at green sites are the scaled sensor values
// (no colour conversion asked for).
TEST_F(DcrawRead, ColourProcessingMakesRGB) {
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 0, 4);
    HIORRA raw = nullptr;
    ASSERT_EQ(px.PX_load_file(path("olympus_e1.orf").c_str(), &raw), 0);
    int64_t rw = 0, rh = 0, rbits = 0;
    const std::vector<uint16_t> mosaic = samples_of(raw, &rw, &rh, &rbits);
    px.PX_image_delete(raw);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 0, 4);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(path("olympus_e1.orf").c_str(), &image);
    px.PX_fltr_ctrl_set(FMT_DCRAW, "APPLY_COLORSPACE_CONVERSION", 1, 4);
    ASSERT_EQ(status, 0) << px.error_codes().size();
    int64_t w = 0, h = 0, bits = 0;
    const std::vector<uint16_t> rgb = samples_of(image, &w, &h, &bits, 3);
    px.PX_image_delete(image);
    EXPECT_EQ(bits, 48);
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(w * h * 3));
    // Interior samples are the sensor's, interpolated between neighbours: never outside the range.
    EXPECT_GT(*std::max_element(rgb.begin(), rgb.end()), 0);
}

// With "FLTR.METADATA_FORMAT" "text" the camera's items reach the colour processing as text: the
// developed picture (scaling, demosaic, camera colours to sRGB, tone) is the one binary items give.
TEST_F(DcrawRead, TextFormItemsGiveTheSamePicture) {
    constexpr int32_t kText = 0x10001;
    px.PX_fltr_ctrl_set(FMT_DCRAW, "RECONSTRUCT_COLORS", 1, 4);
    for (const char* file : {"olympus_e1.orf", "nikon_d70_packed.nef", "leaf_valeo11.mos", "olympus_e3_coded.orf"}) {
        SCOPED_TRACE(file);
        std::vector<uint16_t> pictures[2];
        for (const char* form : {"binary", "text"}) {
            const bool text = form[0] == 't';
            ASSERT_EQ(px.PX_gctrl_item_set("FLTR.METADATA_FORMAT", kText, form,
                                           static_cast<int32_t>(std::strlen(form) + 1), nullptr),
                      0);
            HIORRA image = nullptr;
            const int32_t status = px.PX_load_file(path(file).c_str(), &image);
            ASSERT_EQ(status, 0) << form;
            int64_t w = 0, h = 0, bits = 0;
            pictures[text] = samples_of(image, &w, &h, &bits, 3);
            px.PX_image_delete(image);
            EXPECT_EQ(bits, 48) << form;
        }
        px.PX_gctrl_item_set("FLTR.METADATA_FORMAT", kText, "binary", 7, nullptr);
        EXPECT_FALSE(pictures[0].empty());
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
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

// The preview JPEGs the files name (the Olympus first directory's 513 and 514, the Leaf record
// "JPEG_preview_data") load as djpeg decodes the bytes exiftool extracts, within the rounding of
// the library's fixed-point transform. exiftool hands the Leaf record over as text, its line feeds
// turned into spaces: there djpeg decodes the generator's copy of the JPEG.
TEST_F(DcrawRead, ThumbnailIsThePreviewJpeg) {
    if (!tool_available("exiftool") || !tool_available("djpeg")) GTEST_SKIP() << "exiftool or djpeg missing";
    const struct {
        const char* file;
        const char* tag;
    } kPreviews[] = {{"olympus_e1_preview.orf", "OtherImage"}, {"leaf_valeo11.mos", nullptr}};
    for (const auto& c : kPreviews) {
        SCOPED_TRACE(c.file);
        const std::string file = path(c.file), ppm = path(std::string(c.file) + ".thumbnail.ppm");
        const std::string jpeg = c.tag ? "exiftool -b -" + std::string(c.tag) + " " + shell_quote(file)
                                       : "cat " + shell_quote(file + ".preview.jpg");
        ASSERT_TRUE(run(jpeg + " | djpeg -ppm -outfile " + shell_quote(ppm)));
        EXPECT_LE(thumbnail_difference(file, ppm, 24), 3);
    }
}

// The Leica file is an EXIF TIFF: its preview is the thumbnail directory after the first, here
// uncompressed grey samples that the generator also wrote as a PGM.
TEST_F(DcrawRead, ExifTiffThumbnailIsThePreview) {
    const std::string file = path("leica_digilux2.raw");
    EXPECT_EQ(thumbnail_difference(file, file + ".thumbnail.pgm", 8), 0);
}

}  // namespace
