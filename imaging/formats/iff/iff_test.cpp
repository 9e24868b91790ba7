// The IFF reader and writer: what the writer saves ilbmtoppm reads back with the pixels saved (raw
// and ByteRun1, every depth, odd bodies padded), a group of several bodies gives each page, the
// ByteRun1 coder's codes, runs that cross rows and the 129-byte repeat, the aspect taken from the
// resolution, and the header fields an application may and may not change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "iff_pvt.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/io_testing.h"
#include "io/load_roads.h"
#include "io/page_queries.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/px_dib.h"
#include "model/page_testing.h"
#include "model/px_page.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::write_file;
using bytes = std::vector<uint8_t>;

// The tests shell out to these three: two write or prepare ILBM files, and ilbmtoppm is the
// independent reader that results are compared with.
bool have_peers() {
    return pxcore_testing::tool_available("ilbmtoppm") && pxcore_testing::tool_available("ppmtoilbm") &&
           pxcore_testing::tool_available("pnmquant");
}

// GTEST_SKIP returns from the function it is expanded in, so this belongs directly in a test body,
// ahead of any work; inside a helper it would only leave the helper. The do/while makes it a
// single statement.
#define NEED_PEERS()                                                      \
    do {                                                                  \
        if (!have_peers()) GTEST_SKIP() << "netpbm's ILBM tools missing"; \
    } while (0)

using io_test::first_error;

// Level 1 records are the warnings. The list covers everything since the last KR_error_clear, so
// read it before the next load or save.
std::vector<int64_t> warnings() { return io_test::codes(1); }

// Loads one page on construction and owns the image until the end of the scope. A failed load
// leaves status non-zero, so tests check it before using image. Keep it a local: a copy would hold
// the same handle and delete it a second time.
struct loaded_page {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded_page(const std::string& name, int32_t page = 1) {
        // Records of earlier calls are dropped first, so first_error() and warnings() afterwards
        // speak of this load alone.
        KR_error_clear();
        status = iPX_load_file_param(FMT_IFF, name.c_str(), page, &image, nullptr, nullptr);
    }
    ~loaded_page() {
        if (image) iPX_image_delete(image);
    }
};

// Clears the records as loaded_page does, then packs format and compression into the one format
// word the save call takes. The caller keeps the image.
int32_t save(HIORRA image, const std::string& name, int32_t compression) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(FMT_IFF, compression), nullptr, 1, 1,
                               nullptr);
}

// ilbmtoppm's 8-bit samples of a file; empty when it cannot read it.
std::string netpbm_rgb(const std::string& name) {
    // pamdepth brings every file to the same sample range and the plain format turns the samples
    // into text, so two files compare as strings by their colours, however many planes or whatever
    // coding each uses.
    return output_of("ilbmtoppm " + shell_quote(name) + " 2>/dev/null | pamdepth 255 | pnmtoplainpnm");
}

// The parentheses run the whole list in one subshell: a leading cd holds for the commands after
// it, and the result is that of the list.
bool shell(const std::string& command) { return pxcore_testing::run("(" + command + ")"); }

// One round trip: make produces a source file, which is loaded and saved with compression; planes
// is the depth expected in the saved header, which can differ from the source's.
struct write_case {
    const char* what;
    const char* make;  // command writing {SRC} from src.ppm in the folder
    uint8_t planes;    // written
    int32_t compression;
};

// Each source goes through the reader and the writer, and ilbmtoppm then has to see the same
// colours in the source and in the saved file. The header bytes are checked too, so a file with
// the right pixels but the wrong depth or coding still fails.
TEST(IffWrite, IlbmtoppmReadsBackThePixelsSaved) {
    NEED_PEERS();
    const write_case cases[] = {
        {"1 bit", "pgmtopbm grey.pgm | ppmtoilbm > {SRC}", 1, FLTR_COMPRESSION_RLE},
        {"1 bit raw", "pgmtopbm grey.pgm | ppmtoilbm > {SRC}", 1, FLTR_COMPRESSION_NONE},
        {"3 planes as 4", "pnmquant 8 src.ppm | ppmtoilbm > {SRC}", 4, FLTR_COMPRESSION_RLE},
        {"4 bit", "pnmquant 16 src.ppm | ppmtoilbm > {SRC}", 4, FLTR_COMPRESSION_NONE},
        {"8 bit", "pnmquant 200 src.ppm | ppmtoilbm -maxplanes 8 > {SRC}", 8, FLTR_COMPRESSION_RLE},
        {"8 bit raw", "pnmquant 200 src.ppm | ppmtoilbm -maxplanes 8 > {SRC}", 8, FLTR_COMPRESSION_NONE},
        {"24 bit", "ppmtoilbm -24force src.ppm > {SRC}", 24, FLTR_COMPRESSION_RLE},
        {"24 bit raw odd width", "pamcut -width 17 -height 11 src.ppm | ppmtoilbm -24force > {SRC}", 24,
         FLTR_COMPRESSION_NONE},
        {"hold-and-modify as 24 bit", "ppmtoilbm -ham8 src.ppm > {SRC}", 24, FLTR_COMPRESSION_RLE},
        {"flat rows", "ppmmake '#808080' 300 20 | ppmtoilbm -24force > {SRC}", 24, FLTR_COMPRESSION_RLE},
    };
    pxcore_testing::temp_dir dir("pxiff");
    const std::string d = dir.file("");
    // The fixed seed gives the same picture every run. A width of 61 is no multiple of 16: a plane
    // row takes (61 + 15) / 16 * 2 = 8 bytes, whose last three bits belong to no pixel.
    ASSERT_TRUE(shell("cd " + shell_quote(d) + " && convert -size 61x45 -seed 7 plasma:fractal -depth 8 src.ppm && " +
                      "ppmtopgm src.ppm > grey.pgm"));
    for (const write_case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = dir.file("src.iff"), out = dir.file("out.iff");
        std::string make = k.make;
        // Replaces the one {SRC} of the command, five characters, with the quoted path. A command
        // without the mark would make replace throw, so each new case must hold it once.
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        ASSERT_TRUE(shell("cd " + shell_quote(d) + " && " + make));
        loaded_page page(src);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, k.compression), 0) << first_error();
        const bytes f = read_file(out);
        // 48 bytes are the group header (12), the BMHD chunk (8 + 20) and the header of one more
        // chunk (8), enough for all the fixed offsets read below.
        ASSERT_GT(f.size(), 48u);
        EXPECT_EQ(load_be32(f.data()), IFF_ID_FORM);
        // The group counts every byte after its size field, the pad byte of an odd body included.
        EXPECT_EQ(load_be32(f.data() + 4) + 8, f.size());
        EXPECT_EQ(f.size() % 2, 0u);
        // The BMHD data starts at 12 + 8 = 20. The planes byte is its ninth, at 28; masking
        // follows at 29 and compression at 30.
        EXPECT_EQ(f[28], k.planes);
        EXPECT_EQ(f[30], k.compression == FLTR_COMPRESSION_RLE ? 1 : 0);
        const std::string want = netpbm_rgb(src);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(netpbm_rgb(out), want);
    }
}

// A group of chunks as the walk expects them.
bytes chunk(const char* id, const bytes& data) {
    // Takes exactly four characters of id, without the terminating zero.
    bytes c(id, id + 4);
    append_be32(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    // Chunks start at even offsets. The pad byte is not counted in the size field: three bytes of
    // data give a size of 3 and a chunk of 8 + 3 + 1 = 12 bytes.
    if (data.size() & 1) c.push_back(0);
    return c;
}

bytes form(const std::vector<bytes>& chunks) {
    bytes f;
    append_be32(f, IFF_ID_FORM);
    // The size is not known yet; these four bytes hold its place until the chunks are in.
    append_be32(f, 0);
    append_be32(f, IFF_ID_ILBM);
    for (const bytes& c : chunks) f.insert(f.end(), c.begin(), c.end());
    // The group size leaves out the id and the size field itself but counts the group type. With a
    // BMHD chunk alone the file has 12 + 28 = 40 bytes and the field says 32.
    store_be32(f.data() + 4, static_cast<uint32_t>(f.size() - 8));
    return f;
}

// The chunks of an ILBM file by id, in file order.
std::vector<std::pair<std::string, bytes>> chunks_of(const bytes& f) {
    std::vector<std::pair<std::string, bytes>> out;
    // Starts behind the 12-byte group header and stops when fewer than eight bytes, a chunk
    // header, are left.
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t size = load_be32(f.data() + at + 4);
        // A size that runs past the file is cut to what is there, so the iterators below stay in
        // range.
        const size_t end = std::min(f.size(), at + 8 + size);
        out.emplace_back(std::string(f.begin() + at, f.begin() + at + 4), bytes(f.begin() + at + 8, f.begin() + end));
        // Steps over the pad byte of an odd chunk: three bytes of data at offset 12 end at 23, and
        // the next chunk starts at 24.
        at = end + (size & 1);
    }
    return out;
}

TEST(IffRead, EveryBodyOfTheGroupIsAPage) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxiff");
    // Three pictures of one size, each written by ppmtoilbm; their bodies joined in one group.
    std::vector<bytes> parts;
    std::vector<std::string> wanted;
    // Each file overwrites this, so the last header is kept. It serves all three bodies because
    // the pictures share size, depth and writer options.
    bytes bmhd;
    for (int i = 0; i < 3; ++i) {
        const std::string one = dir.file("one" + std::to_string(i) + ".iff");
        // A different seed per picture makes the pages differ, so a page taken from the wrong body
        // shows in the comparison.
        ASSERT_TRUE(shell("convert -size 23x9 -seed " + std::to_string(i + 3) +
                          " plasma:fractal -depth 8 ppm:- | ppmtoilbm -24force > " + shell_quote(one)));
        wanted.push_back(netpbm_rgb(one));
        for (const auto& [id, data] : chunks_of(read_file(one))) {
            if (id == "BMHD") bmhd = data;
            if (id == "BODY") parts.push_back(chunk("BODY", data));
        }
    }
    ASSERT_EQ(parts.size(), 3u);
    parts.insert(parts.begin(), chunk("BMHD", bmhd));
    // Lands after the header and the first body, giving BMHD, BODY, ANNO, BODY, BODY. The page
    // search has to pass a foreign chunk between bodies, and one of odd length with its pad byte.
    parts.insert(parts.begin() + 2, chunk("ANNO", bytes{'h', 'i', '!'}));
    const std::string all = dir.file("all.iff");
    write_file(all, form(parts));
    uint32_t count = 0;
    KR_error_clear();
    ASSERT_EQ(iPX_page_count_get(FMT_IFF, all.c_str(), &count, nullptr), 0);
    EXPECT_EQ(count, 3u);
    for (int32_t page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        loaded_page p(all, page);
        ASSERT_EQ(p.status, 0) << first_error();
        const std::string out = dir.file("page.iff");
        ASSERT_EQ(save(p.image, out, FLTR_COMPRESSION_NONE), 0) << first_error();
        EXPECT_EQ(netpbm_rgb(out), wanted[static_cast<size_t>(page - 1)]);
    }
    // Pages count from 1, so these are the numbers just outside the three that exist.
    for (int32_t page : {0, 4}) {
        loaded_page p(all, page);
        EXPECT_NE(p.status, 0) << page;
        EXPECT_EQ(first_error(), -2060) << page;
    }
    // A group of another type holds no pages.
    bytes chunky = form({chunk("BMHD", bmhd)});
    store_be32(chunky.data() + 8, 0x50424D20);  // "PBM "
    write_file(all, chunky);
    KR_error_clear();
    // A value the call must overwrite: the 0 expected below cannot be one left from before.
    count = 9;
    iPX_page_count_get(FMT_IFF, all.c_str(), &count, nullptr);
    EXPECT_EQ(count, 0u);
    loaded_page none(all, 1);
    EXPECT_EQ(first_error(), -2060);
}

// Filled by tag_seen in the order of the calls, as tag number and value. It outlives a test, so
// clear it before the load to be observed.
std::vector<std::pair<uint32_t, uint32_t>> g_tags;

// Reads the value by its type: 1 as one byte, 3 as two, 4 as four. Another type or too small a
// size is recorded as 0 instead of being skipped, so the tag still counts in the order check.
int32_t tag_seen(void*, uint32_t tag, int32_t type, const void* value, int32_t size) {
    uint32_t v = 0;
    if (type == 1 && size >= 1) v = *static_cast<const uint8_t*>(value);
    if (type == 3 && size >= 2) v = *static_cast<const uint16_t*>(value);
    if (type == 4 && size >= 4) v = *static_cast<const uint32_t*>(value);
    g_tags.emplace_back(tag, v);
    return 0;
}

// The header's fields as tags, in their order, by their width.
TEST(IffRead, HeaderFieldsAsTags) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxiff");
    const std::string src = dir.file("ham.iff");
    ASSERT_TRUE(shell("ppmmake red 21 5 | ppmtoilbm -ham6 > " + shell_quote(src)));
    g_tags.clear();
    // The callback is set for this one load and taken out before the first assertion, because a
    // failing ASSERT leaves the test at once and would keep it installed for later ones.
    IO_inst_load_tag_CB_set(tag_seen, nullptr);
    loaded_page p(src);
    IO_inst_load_tag_CB_set(nullptr, nullptr);
    ASSERT_EQ(p.status, 0) << first_error();
    // The numbers do not ascend because the order is that of IffField: transparent and the two
    // aspects (811 to 813) come before the page size (808, 809) and the mode (810).
    const std::vector<uint32_t> order = {800, 801, 802, 803, 804, 805, 806, 811, 812, 813, 808, 809, 810};
    ASSERT_EQ(g_tags.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(g_tags[i].first, order[i]) << i;
    EXPECT_EQ(g_tags[0].second, 21u);
    EXPECT_EQ(g_tags[1].second, 5u);
    EXPECT_EQ(g_tags[4].second, 6u);
    // Index 6 is the compression field: 1 stands for ByteRun1.
    EXPECT_EQ(g_tags[6].second, 1u);
    EXPECT_EQ(g_tags[12].second, IFF_CAMG_HAM);
}

// While the text filter detects, a file of plain characters that begins with "FORM" is its.
TEST(IffRead, PlainTextBeginningWithFormIsLeftToTheTextFilter) {
    int32_t on = 0, priority = 0;
    // The text filter's setting is shared by the whole process, so its state is kept here and put
    // back once both settings have been tried.
    ASSERT_EQ(ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, FMT_TXT, &on, &priority), 1);
    const std::string words = "FORM follows function, said the architect.";
    // The two inputs differ in one final byte, 0x9F, which is no plain character. That alone must
    // keep the file with IFF while text detection is on.
    bytes text(words.begin(), words.end()), binary = text;
    binary.push_back(0x9F);
    const auto detect = [](const bytes& b) { return IFF_detect(nullptr, b.data(), static_cast<int32_t>(b.size())); };
    for (const int32_t text_on : {0, 1}) {
        ASSERT_EQ(ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, FMT_TXT, text_on, priority), 1);
        EXPECT_EQ(detect(text), text_on ? 0 : 1) << text_on;
        EXPECT_EQ(detect(binary), 1) << text_on;
    }
    ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, FMT_TXT, on, priority);
    // One letter off the group id, with a binary byte in it: refused for the id, whatever the text
    // filter does.
    EXPECT_EQ(detect(bytes{'F', 'O', 'R', 'N', 0, 0, 0, 4, 0xFF}), 0);
}

bytes bmhd_of(uint16_t w, uint16_t h, uint8_t planes, uint8_t compression) {
    // Writes the 20 bytes of IffBitmapHeader field by field, big-endian. The 32-bit zero covers x
    // and y; masking and the transparent colour are 0, the aspect is 1:1 and the page is as large
    // as the image.
    bytes d;
    append_be16(d, w);
    append_be16(d, h);
    append_be32(d, 0);
    d.insert(d.end(), {planes, 0, compression, 0});
    append_be16(d, 0);
    d.insert(d.end(), {1, 1});
    append_be16(d, w);
    append_be16(d, h);
    return d;
}

// The rows of a 1-bit page, packed eight pixels a byte, the first in bit 7.
std::vector<bytes> rows_of(HIORRA image) {
    std::vector<bytes> out;
    const PXDIB* dib = page_dib(image);
    if (!dib) return out;
    const int64_t w = dib->WidthGet();
    const std::vector<uint8_t> samples = page_test::samples_of(image);
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        // Rows are rounded up to whole bytes, not to the 16-bit words of the file, and bits past
        // the width stay 0. The two lengths agree in the tests below because their widths are
        // multiples of 16.
        bytes row(static_cast<size_t>((w + 7) / 8), 0);
        for (int64_t x = 0; x < w; ++x) {
            // Pixel 9, for example, sets 0x80 >> 1 = 0x40 in byte 1.
            if (samples[static_cast<size_t>(y * w + x)]) row[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
        }
        out.push_back(row);
    }
    return out;
}

// A coded body of a 1-plane image and the rows it must give. A warning of 0 means that none may be
// recorded; compression is ByteRun1 unless a case sets it.
struct coded_case {
    const char* what;
    uint16_t width, height;
    bytes body;
    std::vector<bytes> rows;
    int64_t warning;
    uint8_t compression = 1;
};

TEST(IffRead, ByteRun1RowsFromCodes) {
    const bytes ff129(129, 0xFF);
    bytes row129 = ff129;
    row129.push_back(0x0F);
    // A code n below 0x80 copies the next n + 1 bytes; from 0x80 up it repeats the next byte 257 -
    // n times. So 0x80 gives 129 bytes, which with one literal fill the 130 bytes of 1040 pixels,
    // and 0xFB gives 6, three rows of two.
    const coded_case cases[] = {
        // 0x80 repeats the next byte 129 times like any other count.
        {"129-byte repeat", 1040, 1, {0x80, 0xFF, 0x00, 0x0F}, {row129}, 0},
        // A run longer than the row goes on in the next rows.
        {"run across rows", 16, 3, {0xFB, 0xAA}, {{0xAA, 0xAA}, {0xAA, 0xAA}, {0xAA, 0xAA}}, 0},
        {"literal across rows", 16, 2, {0x03, 1, 2, 3, 4}, {{1, 2}, {3, 4}}, 0},
        // The body ends inside the second row: zeros from there, with a warning.
        {"body ends early", 16, 3, {0x02, 7, 8, 9}, {{7, 8}, {9, 0}, {0, 0}}, -2650},
        // Any compression but 1 is read as raw rows.
        {"compression 2 as raw", 16, 2, {0x81, 2, 3, 4}, {{0x81, 2}, {3, 4}}, 0, 2},
        {"raw body ends early", 16, 2, {5, 6, 7}, {{5, 6}, {7, 0}}, -2650, 0},
    };
    pxcore_testing::temp_dir dir("pxiff");
    for (const coded_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.file("coded.iff");
        // The two-entry map is black and white, so a set bit in the body comes back as a non-zero
        // sample, which is what rows_of looks for.
        write_file(name, form({chunk("BMHD", bmhd_of(c.width, c.height, 1, c.compression)),
                               chunk("CMAP", {0, 0, 0, 255, 255, 255}), chunk("BODY", c.body)}));
        loaded_page p(name);
        // A body that ends early still loads: the missing data shows only in the warnings checked
        // below.
        ASSERT_EQ(p.status, 0) << first_error();
        EXPECT_EQ(rows_of(p.image), c.rows);
        EXPECT_EQ(warnings(), c.warning ? std::vector<int64_t>{c.warning} : std::vector<int64_t>{});
    }
}

// Hold-and-modify from planes built by hand: the first pixel of a row is a palette colour whatever
// its control bits say; 6 planes set a 4-bit channel (v x 17), 8 planes the top six bits of one.
TEST(IffRead, HoldAndModifyControls) {
    struct ham_case {
        const char* what;
        uint8_t planes;
        std::vector<uint8_t> values;  // per pixel, the control bits on top
        std::vector<uint8_t> rgb;
    };
    // The top two bits choose: 0 a palette entry, 1 blue, 2 red, 3 green. With 6 planes 0x25 sets
    // red to 5 x 17 = 85 and keeps 60, 90. With 8 planes the channel's low two bits stay: 0x85
    // turns red 30 into 5 x 4 + 2 = 22, and 0x43 turns blue 90 into 3 x 4 + 2 = 14.
    const ham_case cases[] = {
        {"6 planes", 6, {0x23, 0x25, 0x13, 0x3F, 0x02}, {30, 60, 90, 85, 60, 90, 85, 60, 51, 85, 255, 51, 20, 40, 60}},
        {"8 planes", 8, {0x83, 0x85, 0x43, 0xFF, 0x02}, {30, 60, 90, 22, 60, 90, 22, 60, 14, 22, 252, 14, 20, 40, 60}},
    };
    pxcore_testing::temp_dir dir("pxiff");
    for (const ham_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes cmap;
        // Entry i is (10i, 20i, 30i), cut to a byte, so entry 3 is 30, 60, 90. Later entries wrap
        // round, but the pixels look up only entries 2 and 3.
        for (int i = 0; i < 64; ++i) cmap.insert(cmap.end(), {uint8_t(10 * i), uint8_t(20 * i), uint8_t(30 * i)});
        // The control bits leave 4 or 6 bits for the palette index: 16 entries of three bytes, or
        // 64.
        cmap.resize(c.planes == 6 ? 48 : 192);
        bytes body(static_cast<size_t>(2 * c.planes), 0);
        for (size_t x = 0; x < c.values.size(); ++x) {
            for (int p = 0; p < c.planes; ++p) {
                // Bit p of the value goes to plane p, each plane row being two bytes. Pixel x
                // lands in bit 7 - x of the first byte, so this holds for up to eight pixels; the
                // cases have five.
                if (c.values[x] >> p & 1) body[static_cast<size_t>(2 * p)] |= static_cast<uint8_t>(0x80 >> x);
            }
        }
        bytes camg;
        append_be32(camg, IFF_CAMG_HAM);
        const std::string name = dir.file("ham.iff");
        write_file(name, form({chunk("BMHD", bmhd_of(5, 1, c.planes, 0)), chunk("CMAP", cmap), chunk("CAMG", camg),
                               chunk("BODY", body)}));
        loaded_page p(name);
        ASSERT_EQ(p.status, 0) << first_error();
        EXPECT_EQ(page_test::samples_of(p.image), c.rgb);
    }
}

TEST(IffWrite, ByteRun1Codes) {
    struct coding {
        bytes in, out;
    };
    bytes equal130(130, 0x33);
    // 130 equal bytes become runs of 257 - 0x81 = 128 and 257 - 0xFF = 2. Two equal bytes already
    // make a run, even between literals, so {1, 2, 2, 3} grows from four bytes to six.
    const coding cases[] = {
        {equal130, {0x81, 0x33, 0xFF, 0x33}},
        {{1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {{5}, {0x00, 5}},
        {{1, 2, 3, 4}, {0x03, 1, 2, 3, 4}},
    };
    for (const coding& c : cases) {
        // The encoder needs room for its longest result, here 4 + 2 + 2 = 8 bytes for four; the
        // buffer is then cut to the length it returns.
        bytes out(static_cast<size_t>(IFF_byterun1_longest(static_cast<int64_t>(c.in.size()))));
        out.resize(
            static_cast<size_t>(IFF_byterun1_encode(c.in.data(), static_cast<int64_t>(c.in.size()), out.data())));
        EXPECT_EQ(out, c.out);
    }
}

// The aspect written: the resolution in dots per inch, halved until it fits a byte.
TEST(IffWrite, AspectFromTheResolution) {
    NEED_PEERS();
    struct aspect_case {
        PXResolution resolution;
        uint8_t x, y;
    };
    // Both values are halved together, which keeps their ratio: 600 x 300 goes through 300 x 150
    // to 150 x 75. A resolution in a real unit that already fits, such as 72, is written as it is,
    // and one without a unit gives 72 x 72.
    const aspect_case cases[] = {
        {{300, 1, 300, 1, 3}, 150, 150}, {{72, 1, 72, 1, 3}, 72, 72},
        {{600, 1, 300, 1, 3}, 150, 75},  {{11811, 1, 11811, 1, 2}, 150, 150},  // 300 dpi per metre
        {{5, 1, 7, 1, 1}, 72, 72},                                             // an aspect, not a unit
    };
    pxcore_testing::temp_dir dir("pxiff");
    const std::string src = dir.file("src.iff"), out = dir.file("out.iff");
    ASSERT_TRUE(shell("ppmmake red 5 3 | ppmtoilbm -24force > " + shell_quote(src)));
    for (const aspect_case& c : cases) {
        // Loaded afresh for each case, so a resolution set for one does not reach the next.
        loaded_page p(src);
        ASSERT_EQ(p.status, 0);
        DIB_resolution_set(page_dib(p.image), &c.resolution);
        ASSERT_EQ(save(p.image, out, FLTR_COMPRESSION_RLE), 0) << first_error();
        const bytes f = read_file(out);
        ASSERT_GT(f.size(), 40u);
        EXPECT_EQ(f[34], c.x);
        EXPECT_EQ(f[35], c.y);
    }
}

// The application's values: descriptive fields are written, those that describe the pixels (and a
// mask plane the body would not hold) are dropped with a warning naming the item.
int32_t supply(void*, IO_metad_item* it) {
    // Static because the item is handed a pointer to the value, which is read after this function
    // has returned.
    static const uint16_t kOrigin = 17, kWidth = 3;
    static const uint8_t kMask = 1;
    // Returning 0 leaves an item as the writer has it; 1 says that a value was supplied.
    if (it->level != 2 || !it->name) return 0;
    if (std::strcmp(it->name, "XORG") == 0) {
        it->value = &kOrigin;
    } else if (std::strcmp(it->name, "Wide") == 0) {
        it->value = &kWidth;
    } else if (std::strcmp(it->name, "Mask") == 0) {
        it->value = &kMask;
        // An 8-bit value goes with type 22, so this branch returns before the shared lines, which
        // set 24 for the 16-bit ones.
        it->type = 22;
        return 1;
    } else {
        return 0;
    }
    it->type = 24;
    it->count = 1;
    return 1;
}

TEST(IffWrite, ApplicationHeaderValues) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxiff");
    const std::string src = dir.file("src.iff"), out = dir.file("out.iff");
    ASSERT_TRUE(shell("ppmmake red 9 4 | ppmtoilbm -24force > " + shell_quote(src)));
    loaded_page p(src);
    ASSERT_EQ(p.status, 0);
    iPX_fltr_metad_callback_set(nullptr, supply, nullptr, nullptr);
    const int32_t status = save(p.image, out, FLTR_COMPRESSION_RLE);
    // Collected straight after the save, since the next load or save clears the records.
    std::vector<std::string> texts;
    for (const io_test::record& r : io_test::records()) {
        if (r.code == -4750 && r.level == 1) texts.push_back(r.text);
    }
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    // The warnings come in the order the fields are asked for, width before masking. XORG must not
    // appear here, as its value is accepted.
    EXPECT_EQ(texts, (std::vector<std::string>{"Metadata: R/O property \"Wide\" can't be changed",
                                               "Metadata: R/O property \"Mask\" can't be changed"}));
    const bytes f = read_file(out);
    ASSERT_GT(f.size(), 40u);
    // The width is still that of the image, 9 and not the 3 supplied, while the origin is the
    // supplied 17.
    EXPECT_EQ(load_be16(f.data() + 20), 9);   // w
    EXPECT_EQ(load_be16(f.data() + 24), 17);  // x
    EXPECT_EQ(f[29], 0);                      // masking
    // The supplied values may change header fields only: the picture must read back as it was.
    EXPECT_EQ(netpbm_rgb(out), netpbm_rgb(src));
}

}  // namespace
