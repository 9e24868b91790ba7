// The raw fax filters through the load and save roads: strips that libtiff's tools make load as
// ImageMagick reads them; pages saved as G3, G3 2-D and G4 are wrapped by fax2tiff and compared with
// the source by tiffcmp -t; damaged files load with a warning and white rows.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <cstring>

#include "ccitt_testing.h"
#include "fax_pvt.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/load_variants.h"
#include "io/save_roads.h"
#include "model/page_attributes.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "io/image_testing.h"

using namespace ccitt_testing;
using pxcore_testing::read_file;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using pxcore_testing::image_holder;

// Pixels of a loaded 1-bit page (palette {black, white}: 1 bits are white); the page's run list
// holds the run ends without a count.
page pixels_of(HIORRA image, int64_t width, int64_t height) {
    page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), 2)};
    for (int64_t y = 0; y < height; ++y) {
        int64_t count = 0;
        const int64_t* ends = nullptr;
        if (iPX_runs_row_get(image, y, &count, &ends) != 0) return {};
        uint8_t* out = p.black.data() + y * width;
        if (!ends) {
            std::fill(out, out + width, 0);
            continue;
        }
        int64_t x = 0;
        int one = 1;
        for (int64_t i = 0; i < count && x < width; ++i, one ^= 1)
            for (; x < std::min(ends[i], width); ++x) out[x] = static_cast<uint8_t>(one ? 0 : 1);
    }
    return p;
}

// The first record of the calling thread's stack (0 when empty), for failure messages.
int64_t first_record() {
    int64_t code = 0, v1 = 0, v2 = 0;
    if (KR_err_count_get() > 0) KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &v1, &v2, nullptr, 0);
    return code;
}

bool tools(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!tool_available(n)) return false;
    return true;
}

struct fixture {
    temp_dir dir{"fax"};
    page source;
    std::string source_tif;
    fixture(int64_t w, int64_t h) : source(sample_page(w, h, static_cast<uint32_t>(w + h))) {
        write_pbm(dir.file("s.pbm"), source);
        source_tif = dir.file("s.tif");
        run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + source_tif);
    }
    std::vector<uint8_t> strip(const std::string& compression) {
        const std::string out = dir.file("c.tif");
        if (!run("tiffcp -r 100000 -c " + compression + " " + source_tif + " " + out)) return {};
        return tiff_strip(out);
    }
};

int32_t load(const std::vector<uint8_t>& bytes, int64_t w, int64_t h, int32_t type, image_holder& out,
             int32_t fill = 1) {
    KR_err_stack_clear();
    return iPX_load_CCITT_mem(bytes.data(), static_cast<int64_t>(bytes.size()), w, h, type, fill, &out.image);
}

TEST(FaxLoad, PeerStripsLoadAsImageMagickReads) {
    if (!tools({"tiffcp", "tiffinfo", "pamtotiff", "convert"})) GTEST_SKIP();
    fixture f(1728, 150);
    struct row {
        const char* compression;
        int32_t type;
    };
    for (const row& r : {row{"g3", 3}, row{"g3:fill", 3}, row{"g3:2d", 5}, row{"g3:2d:fill", 5}, row{"g4", 12}}) {
        const auto bytes = f.strip(r.compression);
        ASSERT_FALSE(bytes.empty()) << r.compression;
        ASSERT_TRUE(run("convert " + f.dir.file("c.tif") + " " + f.dir.file("peer.pbm")));
        image_holder img;
        ASSERT_EQ(load(bytes, 1728, 150, r.type, img), 0) << r.compression;
        EXPECT_EQ(PX_warning_check(), 0) << r.compression;
        EXPECT_TRUE(pixels_of(img.image, 1728, 150) == read_pbm(f.dir.file("peer.pbm"))) << r.compression;
    }
}

TEST(FaxLoad, PbmtoG3LoadsAsItsSource) {
    if (!tools({"pbmtog3"})) GTEST_SKIP();
    fixture f(1728, 90);
    ASSERT_TRUE(run("pbmtog3 " + f.dir.file("s.pbm") + " > " + f.dir.file("s.g3")));
    image_holder img;
    ASSERT_EQ(load(read_file(f.dir.file("s.g3")), 1728, 90, 3, img), 0);
    EXPECT_TRUE(pixels_of(img.image, 1728, 90) == f.source);
}

// Rows that end before the width given (a width of 1000 over 37-pixel rows): the page loads, its rows
// white past their end, with one warning for the page, in one and two dimensions.
TEST(FaxLoad, RowsEndingBeforeTheWidthWarnOnce) {
    if (!tools({"pbmtog3", "tiffcp", "tiffinfo", "pamtotiff"})) GTEST_SKIP();
    fixture f(37, 40);
    ASSERT_TRUE(run("pbmtog3 -nofixedwidth " + f.dir.file("s.pbm") + " > " + f.dir.file("s.g3")));
    struct row {
        const char* what;
        std::vector<uint8_t> data;
        int32_t type;
    };
    const row rows[] = {{"pbmtog3", read_file(f.dir.file("s.g3")), 3},
                        {"tiffcp g3:fill", f.strip("g3:fill"), 3},
                        {"tiffcp g3:2d", f.strip("g3:2d"), 5}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.data.empty());
        image_holder img;
        ASSERT_EQ(load(r.data, 1000, 40, r.type, img), 0) << first_record();
        ASSERT_EQ(PX_warning_check(), 1);
        int64_t code = 0;
        char text[256] = {};
        KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text, sizeof text);
        EXPECT_EQ(code, -2650);
        EXPECT_NE(std::strstr(text, "shorter than the width"), nullptr) << text;
        const page p = pixels_of(img.image, 1000, 40);
        ASSERT_EQ(p.black.size(), 40000u);
        if (r.type == 3) {
            // tiffcp ends its data without an EOL: the last row ends with the data, and the codec
            // closes its open run at the width.
            for (int64_t y = 0; y < 39; ++y) {
                EXPECT_TRUE(std::equal(f.source.black.begin() + y * 37, f.source.black.begin() + y * 37 + 37,
                                       p.black.begin() + y * 1000))
                    << y;
                EXPECT_TRUE(std::all_of(p.black.begin() + y * 1000 + 37, p.black.begin() + y * 1000 + 1000,
                                        [](uint8_t v) { return v == 0; }))
                    << y;
            }
        }
    }
    // The same data at its own width loads without a word.
    image_holder img;
    ASSERT_EQ(load(rows[0].data, 37, 40, 3, img), 0);
    EXPECT_EQ(PX_warning_check(), 0);
}

// Saved pages wrapped by fax2tiff compare equal with the source page; the G4 save of a page that
// keeps run lists takes them without unpacking (IO_DIB_convert_get_runends).
TEST(FaxSave, Fax2tiffWrapsOurDataIntoTheSourcePage) {
    if (!tools({"tiffcp", "tiffinfo", "pamtotiff", "fax2tiff", "tiffcmp"})) GTEST_SKIP();
    for (const int64_t w : {1728, 301}) {
        fixture f(w, 120);
        image_holder page;
        ASSERT_EQ(load(f.strip("g4"), w, 120, 12, page), 0);
        struct row {
            const char* name;
            uint32_t format;
            int32_t compression;
            uint32_t packed, fill;
            int32_t k;
            std::string fax2tiff;  // input options
        };
        const std::vector<row> rows = {
            {"G4", FMT_G4, FLTR_COMPRESSION_CCITT_G4, 0, 1, 2, "-4 -M"},
            {"G4 lsb", FMT_G4, FLTR_COMPRESSION_CCITT_G4, 0, 2, 2, "-4 -L"},
            {"G3", FMT_G3, FLTR_COMPRESSION_CCITT_G3, 0, 1, 2, "-3 -1 -M"},
            {"G3 packed", FMT_G3, FLTR_COMPRESSION_CCITT_G3, 1, 1, 2, "-3 -1 -A -M"},
            {"G32D K 4", FMT_G32D, FLTR_COMPRESSION_CCITT_G3_2D, 0, 1, 4, "-3 -2 -A -M"},
            {"G32D K 1", FMT_G32D, FLTR_COMPRESSION_CCITT_G3_2D, 0, 1, 1, "-3 -2 -A -M"},
            {"G32D K 0", FMT_G32D, FLTR_COMPRESSION_CCITT_G3_2D, 0, 1, 0, "-3 -2 -A -M"},
        };
        for (const row& r : rows) {
            FaxControlBlock controls = FAX_control_defaults();
            controls.packed = r.packed;
            controls.fill_order = r.fill;
            controls.k_factor = r.k;
            const std::string raw = f.dir.file("out.raw");
            KR_err_stack_clear();  // the internal road does not clear the stack as the exports do
            ASSERT_EQ(iPX_save_file_param(page.image, raw.c_str(), FLTR_format_word_make(r.format, r.compression),
                                          nullptr, 1, 1, &controls),
                      0)
                << r.name << " " << first_record();
            const std::string wrapped = f.dir.file("wrapped.tif");
            ASSERT_TRUE(run("fax2tiff -z " + r.fax2tiff + " -X " + std::to_string(w) + " -o " + wrapped + " " + raw))
                << r.name;
            EXPECT_TRUE(tiff_holds(wrapped, f.source_tif)) << r.name << " " << w;
            // And back through our own reader.
            image_holder back;
            const int32_t type = r.format == FMT_G3 ? 3 : r.format == FMT_G32D ? 5 : 12;
            ASSERT_EQ(load(read_file(raw), w, 120, type, back, static_cast<int32_t>(r.fill)), 0) << r.name;
            EXPECT_TRUE(pixels_of(back.image, w, 120) == f.source) << r.name << " " << w;
        }
        // A page the G3 2-D reader delivered as packed rows reaches the G4 encoder as runs too.
        image_holder packed;
        ASSERT_EQ(load(f.strip("g3:2d"), w, 120, 5, packed), 0);
        const std::string raw = f.dir.file("packed.raw");
        KR_err_stack_clear();
        ASSERT_EQ(iPX_save_file_param(packed.image, raw.c_str(),
                                      FLTR_format_word_make(FMT_G4, FLTR_COMPRESSION_CCITT_G4), nullptr, 1, 1, nullptr),
                  0);
        ASSERT_TRUE(run("fax2tiff -z -4 -M -X " + std::to_string(w) + " -o " + f.dir.file("p.tif") + " " + raw));
        EXPECT_TRUE(tiff_holds(f.dir.file("p.tif"), f.source_tif)) << w;
    }
}

// Group 4 rows whose writer opens a row with two empty runs and the next with a pass mode (the
// fault file's strip as a raw G4 file) load as libtiff reads the TIFF, without a word. The same
// data over a page of 6 pixels runs past the width in its second row: that row is repaired as
// libtiff repairs it (ImageMagick reads the TIFF with its width changed) and warned.
TEST(FaxLoad, G4EmptyRunsThenPassAndRowsPastTheWidth) {
    if (!tools({"tiffinfo", "tiffcp", "tiffset", "convert"})) GTEST_SKIP();
    temp_dir dir("fax");
    const std::string fault = std::string(QVX_TESTDATA_DIR) + "/faults/g4-zero-runs-then-pass.tif";
    const std::vector<uint8_t> strip = tiff_strip(fault);
    ASSERT_EQ(strip.size(), 8u);
    for (const int64_t width : {16, 6}) {
        SCOPED_TRACE(width);
        const std::string tif = dir.file("w.tif");
        ASSERT_TRUE(run("cp " + fault + " " + tif + " && tiffset -s 256 " + std::to_string(width) + " " + tif));
        ASSERT_TRUE(run("convert " + tif + " " + dir.file("peer.pbm")));
        image_holder img;
        ASSERT_EQ(load(strip, width, 3, 12, img), 0) << first_record();
        EXPECT_TRUE(pixels_of(img.image, width, 3) == read_pbm(dir.file("peer.pbm")));
        if (width == 16) {
            EXPECT_EQ(KR_err_count_get(), 0);
        } else {
            ASSERT_EQ(KR_err_count_get(), 1);
            int64_t code = 0, rows = 0;
            KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, &rows, nullptr, nullptr, 0);
            EXPECT_EQ(code, -2650);
            EXPECT_EQ(rows, 1);
        }
    }
}

TEST(FaxLoad, DamagedAndRefused) {
    if (!tools({"tiffcp", "tiffinfo", "pamtotiff"})) GTEST_SKIP();
    fixture f(200, 60);
    const auto g4 = f.strip("g4");
    // Cut in half: the page loads, the warning says why, the missing rows are white.
    {
        image_holder img;
        const std::vector<uint8_t> half(g4.begin(), g4.begin() + static_cast<long>(g4.size() / 2));
        ASSERT_EQ(load(half, 200, 60, 12, img), 0);
        EXPECT_GT(PX_warning_check(), 0);
        const page p = pixels_of(img.image, 200, 60);
        EXPECT_TRUE(std::all_of(p.black.end() - 200, p.black.end(), [](uint8_t v) { return v == 0; }));
    }
    // More rows than the file holds: white rows at the bottom and the warning.
    {
        image_holder img;
        ASSERT_EQ(load(g4, 200, 80, 12, img), 0);
        EXPECT_GT(PX_warning_check(), 0);
    }
    // A size of 0 or beyond the limit is refused, never truncated.
    for (const auto& [w, h] : std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {10, 0}, {int64_t{1} << 32, 4}}) {
        image_holder img;
        EXPECT_NE(load(g4, w, h, 12, img), 0) << w << "x" << h;
        EXPECT_EQ(img.image, nullptr);
    }
}

// The CCITT memory load and the named-file save begin with an empty error stack, as their exports
// do: what an earlier failed call recorded neither stays nor makes a good call report failure.
TEST(FaxLoad, EachCallBeginsWithAnEmptyStack) {
    if (!tools({"tiffcp", "tiffinfo", "pamtotiff"})) GTEST_SKIP();
    fixture f(200, 60);
    const auto g4 = f.strip("g4");
    image_holder img;
    EXPECT_NE(iPX_load_CCITT_mem(nullptr, 10, 200, 60, 12, 1, &img.image), 0);
    EXPECT_EQ(iPX_load_CCITT_mem(g4.data(), static_cast<int64_t>(g4.size()), 200, 60, 12, 1, &img.image), 0);
    EXPECT_EQ(KR_err_count_get(), 0) << first_record();
    ASSERT_NE(img.image, nullptr);

    const uint32_t word = FLTR_format_word_make(FMT_G4, FLTR_COMPRESSION_CCITT_G4);
    EXPECT_NE(iPX_save_file_param(img.image, f.dir.file("no/such/folder.g4").c_str(), word, nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(iPX_save_file_param(img.image, f.dir.file("saved.g4").c_str(), word, nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(KR_err_count_get(), 0) << first_record();
    EXPECT_EQ(read_file(f.dir.file("saved.g4")).empty(), false);
}

}  // namespace

int32_t G4_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size);

namespace {

TEST(FaxControls, NamesWidthsAndUnknownNames) {
    // An output of 8 bytes holds only the count.
    uint8_t names[8] = {};
    ASSERT_EQ(G4_info(0, FLTRM_Q_CTRL_NAMES, nullptr, 0, names, sizeof(names)), 0);
    int64_t count = 0;
    std::memcpy(&count, names, 8);
    EXPECT_EQ(count, 5);
    // WIDTH keeps all 64 bits; FILL_ORDER the low 32.
    FaxControlBlock block = FAX_control_defaults();
    fltrm_ctrl_set_params width{&block, "WIDTH", uint64_t{1} << 40, 8};
    EXPECT_EQ(G4_info(0, FLTRM_Q_CTRL_SET, &width, sizeof(width), nullptr, 0), 0);
    EXPECT_EQ(block.width, uint64_t{1} << 40);
    fltrm_ctrl_get_params get{&block, "WIDTH", 0};
    fltrm_ctrl_get_answer answer{};
    EXPECT_EQ(G4_info(0, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0);
    EXPECT_EQ(answer.type, 12u);
    KR_err_stack_clear();
    fltrm_ctrl_set_params unknown{&block, "width", 1, 4};  // names are compared exactly
    EXPECT_NE(G4_info(0, FLTRM_Q_CTRL_SET, &unknown, sizeof(unknown), nullptr, 0), 0);
    EXPECT_EQ(first_record(), -512);
}

}  // namespace
