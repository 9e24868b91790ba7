// The header fax formats through the save and load roads: pages the CALS, BTR, NCR and IMT writers
// save read back identically, and their coded data, cut out of the file and wrapped by fax2tiff,
// holds the source page (tiffcmp -t); CALS orientations round-trip and ImageMagick reads our CALS
// files; the writers' refusals and header values; KFX's bit-order flag.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ccitt_testing.h"
#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/image_testing.h"
#include "io/io_exchange.h"
#include "io/load_variants.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/bit_reverse.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

using namespace ccitt_testing;
using pxcore_testing::image_holder;
using pxcore_testing::read_file;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

// Pixels of a loaded 1-bit page, black as 1 whatever the palette.
page pixels_of(HIORRA image) {
    int64_t width = 0, height = 0, bits = 0;
    // A failed query or a page deeper than one bit gives an empty page, so the comparison in the
    // calling test fails instead of reading bad data.
    if (PX_image_dimensions_get(image, &width, &height, &bits) != 0 || bits != 1) return {};
    PXRGBQuad* palette = nullptr;
    int64_t entries = 0;
    PX_image_DIB_palette_pntr_get(image, &palette, &entries);
    // Black is judged by the red channel alone. Without a palette, or with fewer than two entries,
    // index 0 counts as black.
    const bool one_is_black = palette && entries >= 2 && palette[1].red < palette[0].red;
    page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), 0)};
    for (int64_t y = 0; y < height; ++y) {
        int64_t count = 0;
        const int64_t* ends = nullptr;
        if (iPX_runs_row_get(image, y, &count, &ends) != 0) return {};
        uint8_t* out = p.black.data() + y * width;
        int64_t x = 0;
        // A row is a list of positions where runs end, and the first run holds ones. With ends {3,
        // 8} pixels 0 to 2 are ones and 3 to 7 zeros; a row that begins with zeros has 0 as its
        // first end, which makes the first pass empty. Ends past the width are cut, so nothing is
        // written beyond the row.
        int one = 1;
        for (int64_t i = 0; ends && i < count && x < width; ++i, one ^= 1)
            for (; x < std::min(ends[i], width); ++x) out[x] = static_cast<uint8_t>(one == one_is_black);
        // A row without a run list is all zeros: white when index 1 is black, black otherwise.
        if (!ends) std::fill(out, out + width, static_cast<uint8_t>(!one_is_black));
    }
    return p;
}

// Tests that need the outside programs skip themselves when this is false, so a machine without
// them reports a skip and not a failure.
bool tools() {
    for (const char* n : {"pamtotiff", "fax2tiff", "tiffcmp", "convert", "tiffinfo"})
        if (!tool_available(n)) return false;
    return true;
}

// The codes on the error stack in index order. Tests that compare the whole list with a single
// code also fail when an extra record turns up.
std::vector<int64_t> records() {
    std::vector<int64_t> codes;
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        codes.push_back(code);
    }
    return codes;
}

// A source page: coded by tiffcp, loaded through the raw Group 4 filter, given a resolution of
// dpi dots per inch. negative: the page's palette turned round (its darker entry last), so that
// what shows is the negative of the coded page; the TIFF holds what shows.
struct source {
    // Declared first, so it is built before the members that use its paths and destroyed after the
    // image.
    temp_dir dir{"faxdoc"};
    // What the page shows, black as 1. For a negative source this is the inverse of what was
    // coded.
    page pixels;
    std::string tif;
    image_holder image;
    // When the Group 4 load fails the constructor returns early with a null image and an empty tif
    // path, so a test should check the image before using it.
    source(int64_t w, int64_t h, bool negative = false, uint32_t dpi = 200) {
        pixels = sample_page(w, h, static_cast<uint32_t>(w * 3 + h));
        write_pbm(dir.file("s.pbm"), pixels);
        // The large rows-per-strip value puts the whole page in a single strip, so the one strip
        // taken out below is the complete coded page.
        run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + dir.file("c.tif") + " && tiffcp -r 100000 -c g4 " +
            dir.file("c.tif") + " " + dir.file("g4.tif"));
        const std::vector<uint8_t> g4 = tiff_strip(dir.file("g4.tif"));
        KR_err_stack_clear();
        iPX_load_CCITT_mem(g4.data(), static_cast<int64_t>(g4.size()), w, h, 12, 1, &image.image);
        if (!image.image) return;
        // Resolutions are passed as fractions, here dpi over 1 on both axes, with unit 3 for
        // inches.
        PX_image_resolution_set(image.image, dpi, 1, dpi, 1, 3);
        // Only the palette is swapped and the stored runs stay as decoded. A writer that copied
        // the bits without looking at the palette would save the wrong polarity, and the
        // comparison with pixels would show it.
        if (negative) {
            PXRGBQuad* palette = nullptr;
            int64_t entries = 0;
            PX_image_DIB_palette_pntr_get(image.image, &palette, &entries);
            if (palette && entries >= 2) std::swap(palette[0], palette[1]);
            for (uint8_t& b : pixels.black) b ^= 1;
            // The PBM is written again so that the reference TIFF made from it below holds the
            // negative; c.tif and g4.tif keep the page as coded.
            write_pbm(dir.file("s.pbm"), pixels);
        }
        tif = dir.file("s.tif");
        run("pamtotiff -miniswhite " + dir.file("s.pbm") + " > " + tif);
    }
};

int32_t save(HIORRA image, const std::string& path, uint32_t format, int32_t compression) {
    return PX_save_file(image, path.c_str(), FLTR_format_word_make(format, compression));
}

// A failed ASSERT leaves only this helper, not the test that called it; the test then goes on and
// fails at its next use of the file.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(FaxDocSave, PagesReadBackAndFax2tiffWrapsTheirDataIntoTheSource) {
    if (!tools()) GTEST_SKIP();
    struct row {
        const char* name;
        uint32_t format;
        int32_t compression;
        // Number of bytes before the coded data, which runs from there to the end of the file.
        size_t header;
        // Options describing the raw data: -4 or -3 for the group, -1 or -2 for one- or
        // two-dimensional coding, -M for the most significant bit first.
        const char* fax2tiff;
    };
    const row rows[] = {
        {"out.cal", FMT_CAL, FLTR_COMPRESSION_CCITT_G4, 2048, "-4 -M"},
        {"out.btr", FMT_BTR, FLTR_COMPRESSION_CCITT_G3, 128, "-3 -1 -M"},
        {"out2d.btr", FMT_BTR, FLTR_COMPRESSION_CCITT_G3_2D, 128, "-3 -2 -M"},
        {"out.ncr", FMT_NCR, FLTR_COMPRESSION_CCITT_G4, 94, "-4 -M"},
        {"out.imt", FMT_IMT, FLTR_COMPRESSION_CCITT_G4, 22, "-4 -M"},
    };
    for (const bool negative : {false, true}) {
        source s(1728, 240, negative);
        ASSERT_NE(s.image.image, nullptr);
        // Checks the source itself first, so that a later mismatch can be laid to the writer or
        // loader under test.
        ASSERT_TRUE(pixels_of(s.image.image) == s.pixels);
        for (const row& r : rows) {
            const std::string out = s.dir.file(r.name);
            ASSERT_EQ(save(s.image.image, out, r.format, r.compression), 0) << r.name << " " << records()[0];
            image_holder back;
            ASSERT_EQ(PX_load_file(out.c_str(), &back.image), 0) << r.name;
            // The streamed records()[0] is evaluated only when the check fails, which is when the
            // list has an entry. A load that succeeds but leaves a warning fails here too.
            EXPECT_TRUE(records().empty()) << r.name << " " << records()[0];
            EXPECT_TRUE(pixels_of(back.image) == s.pixels) << r.name << " " << negative;
            std::vector<uint8_t> bytes = read_file(out);
            // Must hold before the erase below, whose range would otherwise run past the end of
            // the vector.
            ASSERT_GT(bytes.size(), r.header);
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(r.header));
            const std::string raw = s.dir.file("coded.raw"), wrapped = s.dir.file("wrapped.tif");
            write_bytes(raw, bytes);
            // Raw coded data carries no width, so -X gives the source's 1728.
            ASSERT_TRUE(run(std::string("fax2tiff -z ") + r.fax2tiff + " -X 1728 -o " + wrapped + " " + raw)) << r.name;
            // This judges the coded data without our own loader, so an error that the writer and
            // the loader share cannot hide behind the read-back above.
            EXPECT_TRUE(tiff_holds(wrapped, s.tif)) << r.name << " " << negative;
        }
    }
}

TEST(CalsSave, OrientationsRoundTripAndImageMagickReadsThePage) {
    if (!tools()) GTEST_SKIP();
    // Neither side is a multiple of eight, so the last byte of a packed row is only partly used:
    // 301 pixels are 37 bytes and 5 bits.
    source s(301, 97);
    ASSERT_NE(s.image.image, nullptr);
    // Indexed by orientation minus one: orientation 3 is written as "180,270".
    const char* texts[] = {"000,270", "000,090", "180,270", "180,090", "090,090", "270,270", "270,090", "090,270"};
    for (int32_t o = 1; o <= 8; ++o) {
        // Sets the attribute only. The pixels stay in stored order, which is why each file is
        // compared with the same s.pixels below.
        ASSERT_EQ(PX_image_orientation_set(s.image.image, o), 0);
        const std::string out = s.dir.file("o" + std::to_string(o) + ".cal");
        ASSERT_EQ(save(s.image.image, out, FMT_CAL, FLTR_COMPRESSION_CCITT_G4), 0) << o;
        const std::vector<uint8_t> bytes = read_file(out);
        ASSERT_GE(bytes.size(), 2048u);
        const std::string header(bytes.begin(), bytes.begin() + 2048);
        // The header is made of 128-byte records, so record 7 starts at byte 896. The 17
        // characters are the 9 of the keyword part, the 7 of the value and one space, which shows
        // that the value ends there.
        EXPECT_EQ(header.substr(7 * 128, 17), std::string("rorient: ") + texts[o - 1] + " ") << o;
        EXPECT_EQ(header.substr(8 * 128, 23), "rpelcnt: 000301,000097 ");
        EXPECT_EQ(header.substr(9 * 128, 14), "rdensty: 0200 ");
        image_holder back;
        ASSERT_EQ(PX_load_file(out.c_str(), &back.image), 0) << o;
        int32_t read = 0;
        ASSERT_EQ(PX_image_orientation_get(back.image, &read), 0);
        EXPECT_EQ(read, o);
        EXPECT_TRUE(pixels_of(back.image) == s.pixels) << o;
    }
    // ImageMagick's read of our file.
    const std::string ours = s.dir.file("o1.cal"), peer = s.dir.file("peer.pbm");
    // The file with orientation 1 is used, so the page should come out unturned and can be
    // compared pixel by pixel.
    ASSERT_TRUE(run("convert " + ours + " " + peer));
    EXPECT_TRUE(read_pbm(peer) == s.pixels);
}

TEST(FaxDocSave, RefusalsAndHeaderValues) {
    if (!tools()) GTEST_SKIP();
    // BTR takes the two fax resolutions only.
    for (const auto& [dpi, ok] : std::vector<std::pair<uint32_t, bool>>{{204, false}, {200, true}}) {
        source s(64, 16, false, dpi);
        // The status is reduced to success or failure and compared with the expected outcome: 204
        // is refused although it lies close to 200, which is accepted.
        EXPECT_EQ(save(s.image.image, s.dir.file("r.btr"), FMT_BTR, FLTR_COMPRESSION_CCITT_G3) == 0, ok) << dpi;
        if (!ok) {
            EXPECT_EQ(records(), std::vector<int64_t>{-3423});
        }
    }
    // 1727 is one pixel short of 216 whole bytes, so the width cannot be stored exactly.
    source s(1727, 16, false, 300);
    // IMT stores its width in bytes.
    EXPECT_NE(save(s.image.image, s.dir.file("w.imt"), FMT_IMT, FLTR_COMPRESSION_CCITT_G4), 0);
    EXPECT_EQ(records(), std::vector<int64_t>{-2418});
    source t(1728, 16, false, 300);
    ASSERT_EQ(save(t.image.image, t.dir.file("w.imt"), FMT_IMT, FLTR_COMPRESSION_CCITT_G4), 0);
    std::vector<uint8_t> imt = read_file(t.dir.file("w.imt"));
    // Guards the fixed offsets read below; the IMT header is 22 bytes long.
    ASSERT_GE(imt.size(), 22u);
    // The magic other readers look for: the bytes 27 43 31 00 in hex.
    EXPECT_EQ(load_le32(&imt[0]), 0x00314327u);
    // The width in bytes: 1728 / 8 = 216.
    EXPECT_EQ(load_le32(&imt[12]), 216u);
    EXPECT_EQ(load_le16(&imt[16]), 300u);
    // NCR: the resolution and the size of the coded data in the header.
    ASSERT_EQ(save(t.image.image, t.dir.file("r.ncr"), FMT_NCR, FLTR_COMPRESSION_CCITT_G4), 0);
    std::vector<uint8_t> ncr = read_file(t.dir.file("r.ncr"));
    ASSERT_GE(ncr.size(), 94u);
    // The size counts only what follows the 94-byte header.
    EXPECT_EQ(load_le32(&ncr[56]), ncr.size() - 94);
    EXPECT_EQ(load_le16(&ncr[86]), 300u);
    // Unit 2 marks dots per inch; the metric case further down expects 3, for centimetres.
    EXPECT_EQ(load_le16(&ncr[90]), 2u);
    // The NCR writer takes Group 4 here but refuses one-dimensional Group 3, with a single record.
    EXPECT_NE(save(t.image.image, t.dir.file("g3.ncr"), FMT_NCR, FLTR_COMPRESSION_CCITT_G3), 0);
    EXPECT_EQ(records(), std::vector<int64_t>{-2080});
    // 11811 pixels a metre: 300 dots per inch in IMT, 118 a centimetre in NCR.
    ASSERT_EQ(PX_image_resolution_set(t.image.image, 11811, 1, 11811, 1, 2), 0);
    ASSERT_EQ(save(t.image.image, t.dir.file("m.imt"), FMT_IMT, FLTR_COMPRESSION_CCITT_G4), 0);
    // 11811 * 0.0254 is 299.9994, so the writer has to round to the nearest number; cutting the
    // fraction would give 299.
    EXPECT_EQ(load_le16(&read_file(t.dir.file("m.imt"))[16]), 300u);
    ASSERT_EQ(save(t.image.image, t.dir.file("m.ncr"), FMT_NCR, FLTR_COMPRESSION_CCITT_G4), 0);
    ncr = read_file(t.dir.file("m.ncr"));
    // 11811 / 100 is 118.11, stored as 118 together with the centimetre unit.
    EXPECT_EQ(load_le16(&ncr[86]), 118u);
    EXPECT_EQ(load_le16(&ncr[90]), 3u);
    // Without a resolution both write 200 dots per inch.
    ASSERT_EQ(PX_image_resolution_set(t.image.image, 0, 1, 0, 1, 3), 0);
    ASSERT_EQ(save(t.image.image, t.dir.file("z.imt"), FMT_IMT, FLTR_COMPRESSION_CCITT_G4), 0);
    EXPECT_EQ(load_le16(&read_file(t.dir.file("z.imt"))[16]), 200u);
    ASSERT_EQ(save(t.image.image, t.dir.file("z.ncr"), FMT_NCR, FLTR_COMPRESSION_CCITT_G4), 0);
    ncr = read_file(t.dir.file("z.ncr"));
    EXPECT_EQ(load_le16(&ncr[86]), 200u);
    EXPECT_EQ(load_le16(&ncr[90]), 2u);
    // CALS as well: ImageMagick refuses a density of 0.
    const std::string z_cal = t.dir.file("z.cal");
    ASSERT_EQ(save(t.image.image, z_cal, FMT_CAL, FLTR_COMPRESSION_CCITT_G4), 0);
    const std::vector<uint8_t> cal = read_file(z_cal);
    ASSERT_GE(cal.size(), 2048u);
    EXPECT_EQ(std::string(cal.begin() + 9 * 128, cal.begin() + 9 * 128 + 14), "rdensty: 0200 ");
    EXPECT_TRUE(run("convert " + z_cal + " " + t.dir.file("z.pbm")));
    EXPECT_TRUE(read_pbm(t.dir.file("z.pbm")) == t.pixels);
    // A CALS page wider than rpelcnt's six digits is refused, not cut.
    image_holder wide;
    // In Group 4 a single 1 bit says that a change lies right under the one in the row above. The
    // row above the first counts as white, so one such bit codes a whole white row, and the two
    // top bits of 0xC0 give two rows of any width.
    const uint8_t two_white_rows = 0xC0;
    // 1000000 is the smallest width with seven digits.
    ASSERT_EQ(iPX_load_CCITT_mem(&two_white_rows, 1, 1000000, 2, 12, 1, &wide.image), 0);
    EXPECT_NE(save(wide.image, t.dir.file("wide.cal"), FMT_CAL, FLTR_COMPRESSION_CCITT_G4), 0);
    EXPECT_EQ(records(), std::vector<int64_t>{-3400});
}

// The items a load reports, by name; the answers a save is given, by name.
std::vector<std::string> g_items;
int32_t collect(void*, IO_metad_item* it) {
    // Items at other levels, and items without a name, are left out of the count the test checks.
    if (it->level == 2 && it->name) g_items.emplace_back(it->name);
    return 0;
}
// Fills in the item and returns 1 for the four names it knows; for anything else it returns 0 and
// leaves the item untouched. The values are static, so the pointers stay valid after the return.
int32_t answer(void*, IO_metad_item* it) {
    static const char kNotes[] = "notes: our own note";
    static const char kPelcnt[] = "rpelcnt: 000001,000001";
    static const uint16_t kVertical = 98, kWidth = 16;
    if (it->level != 2 || !it->name) return 0;
    const std::string name = it->name;
    if (name == "Notes" || name == "RPELCNT") {
        it->value = name == "Notes" ? kNotes : kPelcnt;
        // For text the count is in bytes and includes the closing zero: 20 for the note, 23 for
        // the page size.
        it->count = static_cast<int32_t>(name == "Notes" ? sizeof kNotes : sizeof kPelcnt);
    } else if (name == "VerticalResolution" || name == "PixelsPerLine") {
        it->value = name == "VerticalResolution" ? &kVertical : &kWidth;
        // For numbers the count is in values, here a single 16-bit one. The width offered, 16,
        // differs from the page's 64, so taking it by mistake would show in the header.
        it->count = 1;
    } else {
        return 0;
    }
    return 1;
}

// For lists that may hold other records beside the one looked for.
bool has(const std::vector<int64_t>& codes, int64_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// CALS records: density under either keyword, a record no keyword names reported without an item;
// an application's note replaces the generated one, its page size is dropped with a warning. BTR
// takes the vertical resolution offered, not the width.
TEST(FaxDocMetadata, ItemsReportedAndTaken) {
    if (!tools()) GTEST_SKIP();
    source s(64, 16);
    ASSERT_NE(s.image.image, nullptr);
    const std::string cal = s.dir.file("m.cal");
    ASSERT_EQ(save(s.image.image, cal, FMT_CAL, FLTR_COMPRESSION_CCITT_G4), 0);
    std::vector<uint8_t> bytes = read_file(cal);
    for (const char* density : {"rdensity: 0300", "rdensty: 0300"}) {
        // Blanks records 9 and 10 together, so nothing of the old text remains behind the shorter
        // new ones.
        std::memset(&bytes[9 * 128], ' ', 256);
        std::memcpy(&bytes[9 * 128], density, std::strlen(density));
        std::memcpy(&bytes[10 * 128], "srcsys: OTHER", 13);
        write_bytes(cal, bytes);
        g_items.clear();
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, collect);
        image_holder back;
        const int32_t status = PX_load_file(cal.c_str(), &back.image);
        // Removed before the first ASSERT, since a failed one leaves the test at once and would
        // keep the callback installed for the tests that follow.
        iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(status, 0) << density;
        uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
        int32_t unit = 0;
        ASSERT_EQ(PX_image_resolution_get(back.image, &xn, &xd, &yn, &yd, &unit), 0);
        EXPECT_EQ(xn / std::max(xd, 1u), 300u) << density;
        EXPECT_EQ(g_items.size(), 10u) << density;  // the srcsys record has none
        EXPECT_TRUE(std::find(g_items.begin(), g_items.end(), "RDensity") != g_items.end());
        EXPECT_TRUE(pixels_of(back.image) == s.pixels);
    }
    iPX_fltr_metad_callback_set(nullptr, answer, nullptr, nullptr);
    const int32_t cal_status = save(s.image.image, cal, FMT_CAL, FLTR_COMPRESSION_CCITT_G4);
    // Copied at once, because the BTR save that follows works on the same error stack.
    const std::vector<int64_t> cal_records = records();
    const int32_t btr_status = save(s.image.image, s.dir.file("m.btr"), FMT_BTR, FLTR_COMPRESSION_CCITT_G3);
    const std::vector<int64_t> btr_records = records();
    // Both saves are done, so the callback goes before any check can end the test.
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(cal_status, 0);
    // The save returned 0, so this record is a warning: the page size offered was dropped and the
    // file still written.
    EXPECT_TRUE(has(cal_records, -4750));
    bytes = read_file(cal);
    const std::string header(bytes.begin(), bytes.begin() + 2048);
    // The real size of the page, not the 1 by 1 that answer offered.
    EXPECT_EQ(header.substr(8 * 128, 23), "rpelcnt: 000064,000016 ");
    EXPECT_EQ(header.substr(10 * 128, 20), "notes: our own note ");
    ASSERT_EQ(btr_status, 0);
    EXPECT_TRUE(has(btr_records, -4750));
    const std::vector<uint8_t> btr = read_file(s.dir.file("m.btr"));
    // The vertical resolution offered was taken, while the width at offset 9 is still the page's
    // own.
    EXPECT_EQ(load_le16(&btr[6]), 98u);
    EXPECT_EQ(load_le16(&btr[9]), 64u);
}

// An NCR file of uncompressed rows built byte by byte.
std::vector<uint8_t> ncr_raw(uint16_t depth, uint16_t width, uint16_t height, uint16_t pmi, uint16_t unit,
                             uint16_t x_res, const std::vector<uint8_t>& rows) {
    // Bytes that are not set below stay 0, among them the data size at offset 56, so these files
    // also show that uncompressed rows load without it.
    std::vector<uint8_t> f(94, 0);
    const uint32_t preamble[] = {0x000A6E6E, 94, 6702, 0x00010001, 74};
    for (int i = 0; i < 5; ++i) store_le32(&f[4 * i], preamble[i]);
    store_le16(&f[20], 1);
    // Sixteen 16-bit values from offset 60 to 91. PMI lands at 74, the resolution at 86 and 88 and
    // its unit at 90, the places the writer test reads.
    const uint16_t fields[] = {depth, depth, width, width, height, height, 1, pmi, 0, 1, 1, 0, 1, x_res, x_res, unit};
    for (int i = 0; i < 16; ++i) store_le16(&f[60 + 2 * i], fields[i]);
    // The rows go in as given, without padding; the caller passes them already packed.
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// NCR's uncompressed depths: 8 bits inverted when PMI is 0, 4 bits of an odd width two a byte,
// 24 bits in the page's own order (blue first); resolution unit 4 counts in 1/1200 of the resolution per inch.
TEST(NcrLoad, UncompressedDepthsAndResolutionUnits) {
    temp_dir dir{"ncr"};
    struct row {
        const char* name;
        uint16_t depth, width, height, pmi;
        std::vector<uint8_t> data;
        std::vector<uint8_t> samples;  // what the page holds, one byte a sample
    };
    // With PMI 0 a stored 10 becomes 255 - 10 = 245. Five 4-bit pixels take three bytes: 0x12 0x34
    // 0x50 gives 1, 2, 3, 4, 5, and the low half of the last byte is filler.
    const row rows[] = {
        {"grey8-pmi0", 8, 3, 2, 0, {0, 10, 200, 255, 1, 2}, {255, 245, 55, 0, 254, 253}},
        {"grey4-odd", 4, 5, 2, 1, {0x12, 0x34, 0x50, 0xAB, 0xCD, 0xE0}, {1, 2, 3, 4, 5, 10, 11, 12, 13, 14}},
        {"rgb24", 24, 2, 1, 1, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},  // stored blue, green, red
    };
    for (const row& r : rows) {
        const std::string path = dir.file(std::string(r.name) + ".ncr");
        write_bytes(path, ncr_raw(r.depth, r.width, r.height, r.pmi, 2, 300, r.data));
        image_holder img;
        ASSERT_EQ(PX_load_file(path.c_str(), &img.image), 0) << r.name;
        // Samples and not pixels: the 24-bit row of two pixels has six.
        const size_t per_row = r.samples.size() / r.height;
        std::vector<uint8_t> got;
        for (int64_t y = 0; y < r.height; ++y) {
            std::vector<uint8_t> line(per_row + 64, 0);
            // The unpacked format gives one byte a sample, so the 4-bit page can be compared in
            // the same way as the others.
            ASSERT_EQ(PX_DIB_raster_get(img.image, y, line.data(), PX_PIXEL_FORMAT_UNPACKED), 0) << r.name;
            got.insert(got.end(), line.begin(), line.begin() + static_cast<long>(per_row));
        }
        EXPECT_EQ(got, r.samples) << r.name;
    }
    // With unit 4 a stored 2400 means 2400 / 1200 = 2 dots per inch.
    write_bytes(dir.file("u4.ncr"), ncr_raw(8, 2, 1, 1, 4, 2400, {7, 8}));
    image_holder img;
    ASSERT_EQ(PX_load_file(dir.file("u4.ncr").c_str(), &img.image), 0);
    uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
    int32_t unit = 0;
    ASSERT_EQ(PX_image_resolution_get(img.image, &xn, &xd, &yn, &yd, &unit), 0);
    // The loader turns the file's own unit into inches, so users of the image need not know about
    // it.
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(xn / std::max(xd, 1u), 2u) << xn << "/" << xd;
}

// KFX's bit-order flag mirrors every aligned group of eight pixels: a row whose first pixel only is
// black reads with its eighth pixel only black.
TEST(KfxLoad, BitOrderFlagMirrorsGroupsOfEight) {
    if (!tools() || !tool_available("tiffcp")) GTEST_SKIP();
    temp_dir dir{"kfx"};
    // The marks below are all off centre in their groups of eight, so mirroring moves each of
    // them; row 3 stays white.
    page p{32, 4, std::vector<uint8_t>(128, 0)};
    p.black[0] = 1;        // row 0: pixel 0
    p.black[32 + 9] = 1;   // row 1: pixel 9
    p.black[64 + 16] = 1;  // row 2: pixels 16 to 19
    p.black[64 + 17] = 1;
    p.black[64 + 18] = 1;
    p.black[64 + 19] = 1;
    write_pbm(dir.file("p.pbm"), p);
    ASSERT_TRUE(run("pamtotiff -miniswhite " + dir.file("p.pbm") + " > " + dir.file("p.tif") + " && tiffcp -c g4 " +
                    dir.file("p.tif") + " " + dir.file("g4.tif")));
    std::vector<uint8_t> data = tiff_strip(dir.file("g4.tif"));
    ASSERT_FALSE(data.empty());
    // The file keeps its coded bytes with the low bit first under either flag value. The flag acts
    // on the decoded pixels, not on this order.
    for (uint8_t& b : data) b = kBitReversedBytes[b];
    for (const uint8_t flag : {0, 1}) {
        std::vector<uint8_t> file(128, 0);
        std::memcpy(file.data(), ".KFX", 4);
        store_le16(&file[12], 4);
        store_le16(&file[14], 4);
        file[18] = flag;
        file[25] = 1;
        // Size of the coded data, which follows the 128-byte header directly.
        store_le32(&file[92], static_cast<uint32_t>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        write_bytes(dir.file("p.kfx"), file);
        image_holder img;
        ASSERT_EQ(PX_load_file(dir.file("p.kfx").c_str(), &img.image), 0);
        page expected = p;
        // Within a group, pixel x moves to 7 - x % 8: pixel 9 shows at 14 and pixels 16 to 19 at
        // 20 to 23. With the flag at 0 the page is expected unchanged.
        if (flag) {
            for (int64_t y = 0; y < 4; ++y)
                for (int64_t x = 0; x < 32; ++x) expected.black[y * 32 + x] = p.black[y * 32 + (x / 8) * 8 + 7 - x % 8];
        }
        EXPECT_TRUE(pixels_of(img.image) == expected) << int(flag);
    }
}

}  // namespace
