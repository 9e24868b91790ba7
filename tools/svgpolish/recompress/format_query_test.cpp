// The format identification over files made by ImageMagick and the Debian codec tools, its
// answers for damaged and hostile data, and its reader over a wrapped queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "svgpolish/recompress/format_query.h"
#include "test_support.h"

using namespace svgpolish::recompress;
namespace t = svgpolish::testing;

namespace {

// What one KxmQuery call left behind, kept by value. The whole block stays available because tests
// read its query area afterwards with query_get. Its queue addresses must not be followed then:
// query is often given a temporary vector, which is gone once the statement ends.
struct answer {
    int result = 0;
    int32_t status = 0;
    KxmImageHeader header{};
    uint32_t found = 0;
    KxmRequestBlock block{};
    // Copies the code in memory order and keeps exactly four characters, so a code of four zero
    // bytes stays a string of length four. Expected values therefore have to be built with an
    // explicit length of 4, not from a plain C string.
    std::string type() const {
        std::string s(4, ' ');
        std::memcpy(s.data(), &header.compression, 4);
        return s;
    }
};

// Runs one identification over bytes laid out as an unwrapped queue: start equals front and rear
// equals end, with the flag that marks the end of input. A field the test does not set is zero,
// which also means no requested items and no wanted page.
answer query(const std::vector<uint8_t>& bytes, const std::function<void(KxmRequestBlock&)>& setup = {}) {
    answer a;
    KxmRequestBlock& b = a.block;
    std::memset(&b, 0, sizeof b);
    const auto start = reinterpret_cast<uint64_t>(bytes.data());
    b.input_start = b.input_front = start;
    b.input_rear = b.input_end = start + bytes.size();
    b.input_flags = kxm::kQueueEnd;
    // Setup comes after the defaults, so a test can replace any of them, such as moving the rear
    // pointer to make the queue empty or pointing the block at a ring buffer.
    if (setup) setup(b);
    a.result = KxmQuery(&b);
    a.status = b.status;
    a.header = b.image_header;
    a.found = query_get<uint32_t>(b, query::kFound);
    return a;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    const std::string text = t::readText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Lets a test skip itself, or leave out rows, when an external tool is not installed, instead of
// failing.
bool have(const char* tool) { return !t::findTool(tool).empty(); }

// Runs a shell command line of the test's own (fixed text, paths inside the test's folder).
bool make(const std::string& command) { return t::runProgram({"/bin/sh", "-c", command}).exitCode == 0; }

// GoogleTest builds a new fixture object for each test, so each one has its own folder object and
// reused names such as s.ppm stay apart.
class FormatQuery : public ::testing::Test {
protected:
    t::TempDir dir_;
    std::string file(const std::string& name) { return dir_.file(name); }
};

// Turns one 37 × 21 picture into each format and checks the answer against a table. The unequal
// sides reveal swapped dimensions, and a width that is not a multiple of 8 leaves a partly used
// last byte in rows of 1-bit pixels.
TEST_F(FormatQuery, FilesMadeByThePeerToolsAsATable) {
    if (!have("convert") || !have("cjpeg") || !have("tiffcp")) GTEST_SKIP() << "ImageMagick, cjpeg or tiffcp missing";
    const std::string im = "/usr/bin/convert";
    const std::string source = file("source.ppm");
    ASSERT_TRUE(make(im + " -size 37x21 gradient:red-blue -depth 8 " + source));
    // One format: how to make its file and what the header must then say. The command holds %o
    // where the output path goes. The depth is for the whole pixel, so 16-bit RGBA counts as 64.
    struct row {
        const char* name;
        std::string command;  // makes the file
        const char* type;
        int bits;
        int32_t height;  // signed: negative for rows stored top-down
        uint32_t found;  // bits that must be among the found items
    };
    // The spaces on both sides let the path be joined straight onto options before and after it.
    const std::string src = " " + source + " ";
    // The masks combine the item bits: 0x27FF is header size through important colours (0x7FF)
    // plus the page count (0x2000), while PNG's 0x40036 is the PNG layout bit plus width, height,
    // bits and type. A mask is a minimum, so further found items do not fail a row.
    std::vector<row> rows = {
        {"bmp24.bmp", im + src + "BMP3:%o", "\0\0\0\0", 24, 21, 0x27FF},
        {"bmp8.bmp", im + src + "-type palette -colors 200 BMP3:%o", "BMPR", 8, 21, 0x27FF},
        {"os2.bmp", im + src + "BMP2:%o", "BMPO", 24, 21, 0x2E7E},
        {"a.pcx", im + src + "%o", "PCXT", 24, -21, 0x267E},
        {"p.pcx", im + src + "-type palette -colors 16 -define pcx:bits=8 %o", "PCX8", 8, -21, 0x267E},
        {"a.tga", im + src + "-compress none %o", "TGA2", 24, 21, 0x2E7E},
        {"rle.tga", im + src + "-compress rle %o", "TGAA", 24, 21, 0x2E7E},
        {"a.ppm", im + src + "%o", "PPM ", 24, -21, 0x267E},
        {"a.pgm", im + src + "-colorspace gray %o", "PGM ", 8, -21, 0x267E},
        {"a.pbm", im + src + "-monochrome %o", "PBM ", 1, -21, 0x267E},
        {"plain.pbm", im + src + "-monochrome -compress none %o", "PBMA", 1, -21, 0x267E},
        {"a.wbmp", im + src + "%o", "WBMP", 1, -21, 0x267E},
        {"a.cal", im + src + "-monochrome CAL:%o", "CALS", 1, -21, 0x87BF},
        {"a.ico", im + src + "%o", "ICON", 32, 21, 0x267E},
        {"base.jpg", "cjpeg -outfile %o" + src, "JPEG", 24, -21, 0x205E},
        {"prog.jpg", "cjpeg -progressive -outfile %o" + src, "PJPG", 24, -21, 0x205E},
        {"grey.jpg", "cjpeg -grayscale -outfile %o" + src, "JPEG", 8, -21, 0x205E},
        {"a.gif", im + src + "%o", "GIFN", 8, -21, 0x67F},
        {"inter.gif", im + src + "-interlace gif %o", "GIFI", 8, -21, 0x67F},
        {"ii.tif", im + src + "-compress none %o", "TIFC", 24, -21, 0x267F},
        {"mm.tif", "tiffcp -B -c none " + file("ii.tif") + " %o", "TIFC", 24, -21, 0x267F},
        {"lzw.tif", "tiffcp -B -c lzw " + file("ii.tif") + " %o", "TIFL", 24, -21, 0x267F},
        {"grey.tif", im + src + "-colorspace gray -compress none %o", "TIFG", 8, -21, 0x267F},
        {"mono.tif", im + src + "-monochrome -compress group4 %o", "TIF1", 1, -21, 0x267F},
        {"rgb.png", im + src + "PNG24:%o", "PNG ", 24, -21, 0x40036},
        {"rgba.png", im + src + "-alpha set PNG32:%o", "PNG ", 32, -21, 0x40036},
        {"pal.png", im + src + "-colors 16 PNG8:%o", "PNG ", 8, -21, 0x40036},
        {"rgb16.png", im + src + "-depth 16 PNG48:%o", "PNG ", 48, -21, 0x40036},
        {"rgba16.png", im + src + "-depth 16 -alpha set PNG64:%o", "PNG ", 64, -21, 0x40036},
    };
    // The ImageMagick TIFF made above is the source of the big-endian copies: make it first.
    std::stable_partition(rows.begin(), rows.end(), [](const row& r) { return std::string(r.name) == "ii.tif"; });
    // These rows are added after the partition, so ii.tif keeps its place at the front. Two
    // resolution levels are asked for because the picture is too small for many halvings.
    if (have("opj_compress")) {
        rows.push_back({"a.jp2", "opj_compress -n 2 -i" + src + "-o %o >/dev/null", "J2K ", 24, -21, 0x7F});
        rows.push_back({"a.j2k", "opj_compress -n 2 -i" + src + "-o %o >/dev/null", "J2K ", 24, -21, 0x7F});
    } else {
        std::printf("opj_compress missing: JPEG 2000 rows left out\n");
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string command = r.command;
        // Only the first %o is replaced, so a command carries exactly one. Without it, find gives
        // npos and replace throws std::out_of_range.
        command.replace(command.find("%o"), 2, file(r.name));
        // A failed command ends the whole test, because later rows may read a file made by an
        // earlier one, as the tiffcp rows read ii.tif.
        ASSERT_TRUE(make(command)) << command;
        // The request 0xFFFF includes items that many of these files lack, such as a comment or a
        // colour table. A missing item makes the result 0 even for an identified file, so the loop
        // checks the status and the found bits and leaves the result alone.
        const answer a =
            query(bytesOf(file(r.name)), [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0xFFFF); });
        EXPECT_EQ(a.type(), std::string(r.type, 4));
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(a.header.width, 37);
        EXPECT_EQ(a.header.height, r.height);
        EXPECT_EQ(a.header.bit_count, r.bits);
        EXPECT_EQ(a.found & r.found, r.found) << std::hex << a.found;
        // Checked apart from the mask because some masks, such as 0x205E for JPEG, do not contain
        // the type bit 0x20.
        EXPECT_NE(a.found & item::type, 0u);
    }
}

TEST_F(FormatQuery, DetailsThePartsOfAFormatCarry) {
    if (!have("convert") || !have("cjpeg")) GTEST_SKIP() << "ImageMagick or cjpeg missing";
    const std::string im = "/usr/bin/convert";
    ASSERT_TRUE(make(im + " -size 40x30 gradient:red-blue -depth 8 " + file("s.ppm")));
    // A baseline JPEG of 72 dots per inch, 2×2 chroma subsampling.
    ASSERT_TRUE(
        make(im + " " + file("s.ppm") + " -density 72 -units PixelsPerInch -sampling-factor 2x2 " + file("dpi.jpg")));
    // 0x1A0 asks for the type (0x20) and both resolutions (0x80 and 0x100). The result can be 1
    // only if all three are found.
    answer a =
        query(bytesOf(file("dpi.jpg")), [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0x1A0); });
    EXPECT_EQ(a.result, 1);
    // Pixels per metre are rounded down: 72 × 3937 / 100 = 2834.64 becomes 2834.
    EXPECT_EQ(a.header.x_pels_per_meter, 2834);
    EXPECT_EQ(a.header.y_pels_per_meter, 2834);
    EXPECT_EQ(query_get<uint32_t>(a.block, query::kSampling), 2u);
    // Bit 0 of the option flags is an output here: clear for this file, and set for the file with
    // an Exif segment below.
    EXPECT_EQ(query_get<uint32_t>(a.block, query::kOptionFlags) & 1u, 0u);
    // An Exif segment.
    ASSERT_TRUE(make(im + " " + file("s.ppm") + " -set exif:Make test " + file("s.ppm.jpg") +
                     " && exiftool -q -overwrite_original -Make=Test " + file("s.ppm.jpg")));
    a = query(bytesOf(file("s.ppm.jpg")), [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0x20); });
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(query_get<uint32_t>(a.block, query::kOptionFlags) & 1u, 1u);

    // An animated GIF of four images of different sizes: image 3 described, image 9 missing.
    ASSERT_TRUE(make(im + " -size 10x10 xc:red -size 20x12 xc:green -size 30x14 xc:blue -size 40x16 xc:white " +
                     file("anim.gif")));
    const std::vector<uint8_t> gif = bytesOf(file("anim.gif"));
    // Pages count from 1, so page 3 is the 30 × 14 image. Giving each image its own size shows
    // which one was described.
    a = query(gif, [](KxmRequestBlock& b) { b.wanted_page = 3; });
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.header.width, 30);
    EXPECT_EQ(a.header.height, -14);
    a = query(gif, [](KxmRequestBlock& b) { b.wanted_page = 9; });
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, -1703);
    // The count of four is expected although the page was not found and no item was requested.
    EXPECT_EQ(query_get<uint32_t>(a.block, query::kPageCount), 4u);

    // PBM in plain and raw form: the same header, two type codes.
    ASSERT_TRUE(make(im + " " + file("s.ppm") + " -monochrome -compress none " + file("p1.pbm")));
    ASSERT_TRUE(make(im + " " + file("s.ppm") + " -monochrome " + file("p4.pbm")));
    const answer p1 = query(bytesOf(file("p1.pbm")));
    const answer p4 = query(bytesOf(file("p4.pbm")));
    EXPECT_EQ(p1.type(), "PBMA");
    EXPECT_EQ(p4.type(), "PBM ");
    KxmImageHeader h1 = p1.header, h4 = p4.header;
    // The type code sits in the compression field and is the one permitted difference. With it
    // cleared in both copies, memcmp compares all the remaining header bytes at once.
    h1.compression = h4.compression = 0;
    EXPECT_EQ(std::memcmp(&h1, &h4, sizeof h1), 0);

    // A 16-bit BMP with 5-6-5 masks (ImageMagick leaves the masks out of such files: made here).
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 66, 0,  0, 0, 40, 0, 0,
                                0,   2,   0, 0, 0, 2, 0, 0, 0, 1, 0,  16, 0, 3, 0,  0, 0};
    // 54 bytes are the 14-byte file header and the 40-byte information header. The three 4-byte
    // masks follow and end at 66, the pixel offset written in the file header.
    bmp.resize(54, 0);
    for (uint32_t mask : {0xF800u, 0x7E0u, 0x1Fu}) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(mask >> (8 * i)));
    }
    // Two rows of two 16-bit pixels: 4 bytes a row, which needs no padding, so 8 bytes in all.
    bmp.resize(bmp.size() + 8, 0x55);
    a = query(bmp);
    EXPECT_EQ(a.type(), "R565");
    EXPECT_EQ(a.header.bit_count, 16);
}

// Page formats no Debian tool writes, made here byte by byte after their published layouts.
namespace made {

using bytes = std::vector<uint8_t>;
// Appends the low n bytes of v, highest first, and drops anything above them: 0xD3A8A8 with n = 3
// gives D3 A8 A8.
void be(bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The same with the lowest byte first: 8 with n = 4 gives 08 00 00 00.
void le(bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes an 11-byte segment header without data. The types used here are below 64, which leaves
// the flag for a long page number clear, so the page takes one byte. The caller must append
// exactly length bytes of data, either at once or after the last header.
void jbig2_segment(bytes& b, uint32_t number, uint8_t type, uint32_t length) {
    be(b, number, 4);
    b.push_back(type);
    b.push_back(0);  // nothing referred to
    b.push_back(1);  // page 1
    be(b, length, 4);
}
// Writes 4 + 4 + 4 + 4 + 1 + 2 = 19 bytes, the length given in the header of each page information
// segment. A change here has to be made there too.
void jbig2_page_data(bytes& b, uint32_t height, uint16_t striping) {
    be(b, 37, 4);
    be(b, height, 4);
    be(b, 3937, 4);
    be(b, 3937, 4);
    b.push_back(0);
    be(b, striping, 2);
}
// Builds a one-page file in either of the two JBIG2 layouts. With an unknown height the page holds
// 0xFFFFFFFF and a striping word with its top bit set, so the height can come only from the
// end-of-stripe segment.
bytes jbig2(bool sequential, bool known_height) {
    bytes b = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, static_cast<uint8_t>(sequential ? 1 : 0)};
    be(b, 1, 4);  // page count
    const uint32_t height = known_height ? 21 : 0xFFFFFFFFu;
    const uint16_t striping = known_height ? 0 : 0x8010;
    if (sequential) {
        jbig2_segment(b, 0, 48, 19);
        jbig2_page_data(b, height, striping);
        jbig2_segment(b, 1, 50, 4);
        // The end-of-stripe data is the number of the stripe's last row, counted from 0, so 20
        // means a height of 21.
        be(b, 20, 4);
        jbig2_segment(b, 2, 49, 0);
        jbig2_segment(b, 3, 51, 0);
    } else {
        // In the random access layout all headers come first and the data follows in the same
        // order. A reader has to add up the lengths of the earlier segments to find the data of a
        // later one.
        jbig2_segment(b, 0, 48, 19);
        jbig2_segment(b, 1, 50, 4);
        jbig2_segment(b, 2, 49, 0);
        jbig2_segment(b, 3, 51, 0);
        jbig2_page_data(b, height, striping);
        be(b, 20, 4);
    }
    return b;
}
// Writes one MO:DCA structured field. Its length counts itself, the 3-byte identifier, 3 further
// bytes and the data, but not the leading 0x5A: an empty field has length 8 and takes 9 bytes.
void field(bytes& b, uint32_t id, const bytes& data) {
    b.push_back(0x5A);
    be(b, data.size() + 8, 2);
    be(b, id, 3);
    b.insert(b.end(), {0, 0, 0});
    b.insert(b.end(), data.begin(), data.end());
}
// IOCA image content: size (200 dpi, 1600 × 2200), MMR coding, 1-bit elements, then image data.
bytes ioca(uint8_t compression = 0x82) {
    // The size parameter's length 9 covers the unit byte and four 2-byte numbers. Unit 0 means ten
    // inches in IOCA, so 200 points per unit give 200 × 3937 / 1000 = 787 pixels per metre, the
    // value the table test expects.
    bytes b = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
    be(b, 200, 2);
    be(b, 200, 2);
    be(b, 1600, 2);
    be(b, 2200, 2);
    b.insert(b.end(), {0x95, 0x02, compression, 0x01, 0x96, 0x01, 0x01, 0xFE, 0x92, 0x00, 0x02, 0xAA, 0x55});
    return b;
}
// Builds a document with one page around the IOCA content. The page descriptor gives a size in its
// own units, 12240 × 15840, while the expected answer of 1600 × 2200 can come only from the image
// inside.
bytes modca(bool end_page_first, uint8_t compression = 0x82) {
    bytes b;
    field(b, 0xD3A8A8, {});
    field(b, 0xD3A8AF, {});
    bytes descriptor = {0, 0};
    be(descriptor, 14400, 2);
    be(descriptor, 14400, 2);
    be(descriptor, 12240, 3);
    be(descriptor, 15840, 3);
    descriptor.insert(descriptor.end(), {0, 0, 0});
    field(b, 0xD3A6AF, descriptor);
    // Closes the page before any image data, so the image fields that follow lie outside it and
    // the query is expected to answer -2322.
    if (end_page_first) field(b, 0xD3A9AF, {});
    // The image content split over two image data fields, another field between them.
    const bytes content = ioca(compression);
    // The cut after 9 bytes falls inside the first resolution value: 200 is stored as 00 C8, with
    // 00 in this field and C8 in the next. The content can be read correctly only if the fields'
    // data is joined and the header between them skipped.
    field(b, 0xD3EEFB, bytes(content.begin(), content.begin() + 9));
    field(b, 0xD3EEFB, bytes(content.begin() + 9, content.end()));
    field(b, 0xD3A9AF, {});
    field(b, 0xD3A9A8, {});
    return b;
}
bytes hd_photo(uint8_t format) {
    bytes b = {'I', 'I', 0xBC, 0x01};
    le(b, 8, 4);
    le(b, 4, 2);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le(b, tag, 2);
        le(b, type, 2);
        le(b, count, 4);
        le(b, value, 4);
    };
    // The 16-byte pixel format does not fit in an entry, so the entry holds its offset: 8 for the
    // file header, 2 for the entry count, 48 for four entries and 4 for the next-directory offset,
    // 62 in all. Adding an entry moves it by 12.
    entry(0xBC01, 1, 16, 8 + 2 + 4 * 12 + 4);
    entry(0xBC80, 4, 1, 37);
    entry(0xBC81, 4, 1, 21);
    float dpi = 96.0f;
    uint32_t bits;
    // Tag type 11 is a float, so the entry needs the number's bit pattern. Passing 96.0f directly
    // would convert it to the integer 96.
    std::memcpy(&bits, &dpi, 4);
    entry(0xBC82, 11, 1, bits);
    le(b, 0, 4);
    // Only the last byte of the pixel format identifier varies: the tests use 0x0C for 24-bit BGR
    // and 0x4C for a format that has to be refused.
    b.insert(b.end(),
             {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, format});
    return b;
}

// Two TIFF pages one after another, the second written as if it began the file: its resolution
// fractions lie after its entries at offsets counted from its own start.
bytes tiff_pages() {
    bytes b = {'I', 'I', 42, 0};
    le(b, 8, 4);
    // A 16-bit value (type 3) is written as four little-endian bytes too. Its two significant
    // bytes come first, where TIFF expects them, so one helper serves both sizes.
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        le(b, tag, 2);
        le(b, type, 2);
        le(b, count, 4);
        le(b, value, 4);
    };
    // Page 1 at 8: 5 entries, its strip right after the directory, the next page after the strip.
    le(b, 5, 2);
    entry(0x100, 3, 1, 16);
    entry(0x101, 3, 1, 8);
    entry(0x106, 3, 1, 1);
    // The strip starts at 8 + 2 + 60 + 4 = 74 and has 16 bytes, 8 rows of 2 bytes, so the second
    // directory begins at 90.
    entry(0x111, 4, 1, 8 + 2 + 5 * 12 + 4);
    entry(0x117, 4, 1, 16);
    // The zero ends the directory chain, so a reader that follows only the chain never learns of
    // page 2.
    le(b, 0, 4);
    b.insert(b.end(), 16, 0xAA);
    // Page 2: 6 entries written for a directory at 8, two fractions after them.
    le(b, 6, 2);
    entry(0x100, 3, 1, 40);
    entry(0x101, 3, 1, 30);
    entry(0x106, 3, 1, 1);
    // The stored offset is 86, counted from a file start 8 bytes before this directory. With the
    // directory at 90 that start is 82, and the fraction really lies at 168; taken from the start
    // of the buffer, 86 would point into page 1's strip.
    entry(0x11A, 5, 1, 8 + 2 + 6 * 12 + 4);
    entry(0x11B, 5, 1, 8 + 2 + 6 * 12 + 4 + 8);
    entry(0x128, 3, 1, 2);
    le(b, 0, 4);
    for (int i = 0; i < 2; ++i) {
        le(b, 300, 4);
        le(b, 1, 4);
    }
    return b;
}

}  // namespace made

// Asks the same bytes in two ways. Option bit 0x4 makes the query look for a further page behind
// the first one's data; without it only the directory chain counts and page 2 is missing.
TEST_F(FormatQuery, TiffPagesStoredOneAfterAnother) {
    const auto ask = [](uint32_t page, bool one_after_another) {
        return query(made::tiff_pages(), [=](KxmRequestBlock& b) {
            b.wanted_page = page;
            query_set<uint32_t>(b, query::kRequested, 0x20);
            if (one_after_another) query_set<uint32_t>(b, query::kOptionFlags, 0x4);
        });
    };
    answer a = ask(2, true);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.header.width, 40);
    EXPECT_EQ(a.header.height, -30);
    // A resolution of 11811 shows that the fraction's offset was counted from page 2's own start,
    // not from the start of the buffer.
    EXPECT_EQ(a.header.x_pels_per_meter, 300 * 3937 / 100);
    a = ask(1, true);
    EXPECT_EQ(a.header.width, 16);
    // Read as one file, it holds one page.
    a = ask(2, false);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, -1703);
}

// Covers the hand-made page formats, both answered and refused. Status and type are checked for
// each row, since the type code is expected in the header even when the page is missing or its
// coding is refused.
TEST_F(FormatQuery, PageFormatsAsATable) {
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t page;
        int result;
        int32_t status;
        const char* type;
        int32_t width, height;
        int bits;
    };
    const std::vector<row> rows = {
        {"JBIG2, sequential", made::jbig2(true, true), 0, 1, 0, "JB2 ", 37, -21, 1},
        {"JBIG2, sequential, height from the end of stripe", made::jbig2(true, false), 0, 1, 0, "JB2 ", 37, -21, 1},
        {"JBIG2, random access", made::jbig2(false, true), 0, 1, 0, "JB2 ", 37, -21, 1},
        {"JBIG2, random access, height from the end of stripe", made::jbig2(false, false), 0, 1, 0, "JB2 ", 37, -21, 1},
        {"JBIG2, a page it does not hold", made::jbig2(false, true), 2, 0, -1703, "JB2 ", 0, 0, 1},
        {"MO:DCA page with an IOCA image", made::modca(false), 0, 1, 0, "MDCA", 1600, -2200, 1},
        {"MO:DCA page asked for page 2", made::modca(false), 2, 0, -1703, "MDCA", 0, 0, 1},
        {"MO:DCA page ending before its image", made::modca(true), 0, 0, -2322, "MDCA", 0, 0, 1},
        {"MO:DCA page of a coding not supported", made::modca(false, 3), 0, 0, -2306, "MDCA", 0, 0, 1},
        {"IOCA image segment", made::ioca(), 0, 1, 0, "IOCA", 1600, -2200, 1},
        {"HD Photo, 24-bit BGR", made::hd_photo(0x0C), 0, 1, 0, "HDP ", 37, -21, 24},
        {"HD Photo, unknown pixel format", made::hd_photo(0x4C), 0, 0, -3605, "HDP ", 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const answer a = query(r.bytes, [&](KxmRequestBlock& b) {
            b.wanted_page = r.page;
            query_set<uint32_t>(b, query::kRequested, 0x20);
        });
        EXPECT_EQ(a.result, r.result);
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.type(), std::string(r.type, 4));
        // The size and depth are compared only for an identified page, so those numbers in the
        // refused rows are placeholders.
        if (r.result == 1) {
            EXPECT_EQ(a.header.width, r.width);
            EXPECT_EQ(a.header.height, r.height);
            EXPECT_EQ(a.header.bit_count, r.bits);
        }
    }
    // Details: resolutions at 200 dots per inch, and HD Photo's 96 dots per inch.
    EXPECT_EQ(query(made::ioca()).header.x_pels_per_meter, 787);
    EXPECT_EQ(query(made::hd_photo(0x0C)).header.x_pels_per_meter, 3780);
    // 0x2020 asks for the page count and the type, and the result is 1 only when both are found.
    const answer jbig2 =
        query(made::jbig2(true, true), [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0x2020); });
    EXPECT_EQ(jbig2.result, 1);
    EXPECT_EQ(query_get<uint32_t>(jbig2.block, query::kPageCount), 1u);
}

TEST_F(FormatQuery, RefusalsAndDamageAsATable) {
    // Builds a 41-byte PNG that stops after the name of its IDAT chunk. The checksum is four zero
    // bytes and rows built this way still expect success, so the answer must not depend on a valid
    // checksum.
    auto png = [](uint8_t depth, uint8_t type, const char* chunk = "IHDR") {
        std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(chunk[i]));
        const std::vector<uint8_t> size = {0, 0, 1, 0, 0, 0, 0, 200};  // 256 × 200
        b.insert(b.end(), size.begin(), size.end());
        const std::vector<uint8_t> rest = {depth, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    std::vector<uint8_t> cut_png = png(8, 2);
    // 30 bytes keep the whole IHDR data, which ends at 29, and one checksum byte. The depth of 24
    // can therefore still be reported along with the failure status.
    cut_png.resize(30);
    std::vector<uint8_t> container = {'K', 'X', 'M', '2', 1, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0};
    // The page table holds one offset, 12, and a zero that ends it, so page 2 is past the table.
    std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0, 0x0A, 5, 1, 8};
    std::vector<uint8_t> jp2_late_ftyp = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A,
                                          0, 0, 0, 8,    'j',  'p',  '2',  'c',  0xFF, 0x4F, 0xFF, 0x51};
    // The directory at 8 has no entries and gives 8 as the next directory, so following the chain
    // without a check would never end. The expected depth of 1 is TIFF's default when
    // BitsPerSample is absent.
    std::vector<uint8_t> tiff_loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    // One input and the answer it must give. A bits value of 0 means the depth is not compared,
    // and an empty setup leaves the queue as query made it.
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        int32_t status;
        const char* type;  // left in the header
        int bits;
        std::function<void(KxmRequestBlock&)> setup;
    };
    // The PNG depths are channels times bits: 3 × 8 = 24 for RGB and 2 × 16 = 32 for 16-bit grey
    // with alpha. The queue rows keep three cases apart: an empty queue answers like unknown data,
    // while a held queue and a null one have their own statuses.
    const std::vector<row> rows = {
        {"8-bit RGB PNG", png(8, 2), 1, 0, "PNG ", 24, {}},
        {"8-bit RGBA PNG", png(8, 6), 1, 0, "PNG ", 32, {}},
        {"16-bit grey and alpha PNG", png(16, 4), 1, 0, "PNG ", 32, {}},
        {"8-bit grey and alpha PNG", png(8, 4), 1, 0, "PNG ", 16, {}},
        {"PNG of an unknown depth", png(3, 2), 0, -1008, "PNG ", 0, {}},
        {"PNG whose first chunk is not IHDR", png(8, 2, "IDAT"), 0, -1008, "PNG ", 0, {}},
        {"PNG cut before its image data", cut_png, 0, -1515, "PNG ", 24, {}},
        {"nothing any test knows", std::vector<uint8_t>(64, 0x55), 0, -1009, "\0\0\0\0", 0, {}},
        {"no buffer at all", {}, 0, -7010, "\0\0\0\0", 0, {}},
        {"empty queue", png(8, 2), 0, -1009, "\0\0\0\0", 0, [](KxmRequestBlock& b) { b.input_rear = b.input_front; }},
        {"held queue", png(8, 2), 0, -1547, "\0\0\0\0", 0, [](KxmRequestBlock& b) { b.input_flags |= 2; }},
        {"null queue", png(8, 2), 0, -7010, "\0\0\0\0", 0, [](KxmRequestBlock& b) { b.input_start = 0; }},
        {"container of an unsupported variant", container, 0, -1016, "\0\0\0\0", 0, {}},
        {"DCX asked for a page past its table", dcx, 0, -1703, "DCXZ", 0,
         [](KxmRequestBlock& b) { b.wanted_page = 2; }},
        {"JP2 codestream before its file type", jp2_late_ftyp, 0, -1008, "J2K ", 0, {}},
        {"TIFF whose directory points at itself", tiff_loop, 1, 0, "TIF1", 1, {}},
        {"forced TIFF byte order of another letter", png(8, 2), 0, -1035, "\0\0\0\0", 0,
         [](KxmRequestBlock& b) { query_set<uint8_t>(b, query::kTiffOrder, 'X'); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const answer a = query(r.bytes, r.setup);
        EXPECT_EQ(a.result, r.result);
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.type(), std::string(r.type, 4));
        if (r.bits) {
            EXPECT_EQ(a.header.bit_count, r.bits);
        }
    }
}

TEST_F(FormatQuery, NoRequestLeavesTheQueryAreaAsGivenAndAWrappedQueueReadsAcross) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0,   0,   13,  'I', 'H',
                                'D',  'R', 0,   0,   0,    9,    0,    0,    0, 7,   8,   2,   0,   0,
                                0,    1,   2,   3,   4,    0,    0,    0,    0, 'I', 'E', 'N', 'D'};
    answer a = query(png, [](KxmRequestBlock& b) {
        // Fills the area with bytes that all have the top bit set, so a stray write of a zero or a
        // small number shows up in the comparison below.
        for (std::size_t i = 0; i < query::kAreaSize; ++i) b.opcode_parameters[i] = static_cast<uint8_t>(i | 0x80);
        // Inputs that would change the walk: none.
        query_set<uint32_t>(b, query::kRequested, 0);
        query_set<uint8_t>(b, query::kTiffOrder, 0);
    });
    ASSERT_EQ(a.result, 1);
    for (std::size_t i = 0; i < query::kAreaSize; ++i) {
        const bool zeroed = (i >= query::kRequested && i < query::kRequested + 4) || i == query::kTiffOrder;
        const uint8_t expected = zeroed ? 0 : static_cast<uint8_t>(i | 0x80);
        ASSERT_EQ(a.block.opcode_parameters[i], expected) << i;
    }
    // The same PNG in a ring: its last 20 bytes queued first at the ring's end.
    for (std::size_t split : {1u, 7u, 16u, 30u}) {
        // The ring has 5 spare bytes of 0xEE between rear and front. With a 41-byte PNG and a
        // split of 7, front is 39 and rear is 34, so the data runs from 39 to 45 and then from 0
        // to 33, and a read past the rear meets 0xEE.
        std::vector<uint8_t> ring(png.size() + 5, 0xEE);
        const std::size_t front = ring.size() - split;
        std::memcpy(ring.data() + front, png.data(), split);
        std::memcpy(ring.data(), png.data() + split, png.size() - split);
        // The empty vector only supplies placeholder addresses, all four of which the setup
        // replaces. The end-of-input flag set by query stays in force.
        answer w = query({}, [&](KxmRequestBlock& b) {
            const auto base = reinterpret_cast<uint64_t>(ring.data());
            b.input_start = base;
            b.input_end = base + ring.size();
            b.input_front = base + front;
            b.input_rear = base + (png.size() - split);
        });
        EXPECT_EQ(w.result, 1) << split;
        EXPECT_EQ(w.header.width, 9) << split;
        EXPECT_EQ(w.header.height, -7) << split;
        EXPECT_EQ(w.header.bit_count, 24) << split;
    }
}

// Every prefix and a spread of single-byte changes of real files: the identification answers
// without reading outside the queue (the sanitizer build checks that) and never hangs.
TEST_F(FormatQuery, TruncatedAndDamagedFilesNeverReadOutsideTheQueue) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string im = "/usr/bin/convert";
    ASSERT_TRUE(make(im + " -size 17x9 gradient:red-blue -depth 8 " + file("s.ppm")));
    std::vector<std::string> names = {"a.png", "a.bmp", "a.gif", "a.tif", "a.jpg", "a.pcx", "a.tga", "a.ico", "a.wbmp"};
    for (const std::string& name : names) ASSERT_TRUE(make(im + " " + file("s.ppm") + " " + file(name))) << name;
    if (have("opj_compress")) {
        ASSERT_TRUE(make("opj_compress -n 2 -i " + file("s.ppm") + " -o " + file("a.jp2") + " >/dev/null"));
        names.push_back("a.jp2");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The intact bytes are kept unchanged, since the prefixes and the damaged copies are all
        // made from them.
        const std::vector<uint8_t> whole = bytesOf(file(name));
        for (std::size_t n = 0; n < std::min<std::size_t>(whole.size(), 1200); ++n) {
            // Each prefix in a buffer of its own size, so a read past it is caught.
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            // The answer is ignored, as damaged data may be identified or refused. What counts is
            // that the call returns and stays inside the buffer. 0xFFFFF sets each defined item
            // bit, so the code that looks for optional items is exercised too.
            query(cut, [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0xFFFFF); });
        }
        for (std::size_t at = 0; at < std::min<std::size_t>(whole.size(), 400); ++at) {
            // Zero, all ones and the top bit alone turn a length, count or offset byte into an
            // empty, a very large or, in a signed field's high byte, a negative value.
            for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(0x80)}) {
                // A new copy for each value keeps the change to a single byte, so earlier damage
                // does not add up.
                std::vector<uint8_t> damaged = whole;
                damaged[at] = v;
                query(damaged, [](KxmRequestBlock& b) { query_set<uint32_t>(b, query::kRequested, 0xFFFFF); });
            }
        }
    }
}

}  // namespace
