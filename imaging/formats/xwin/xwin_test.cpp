// The X window dump, XPM and XBM filters: what the writers write the peers read back with the
// pixels saved, and the readers on small hand-made files whose pixels are known.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pxcore/pximage.h>

#include "io/load_roads.h"
#include "io/metad_items.h"
#include "io/save_roads.h"
#include "model/page_testing.h"
#include "model/px_palette.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "xwin_pvt.h"

namespace {

using pxcore_testing::differing_pixels;
using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::write_file;

// Runs a shell command quietly, its own redirections kept; whether it succeeded.
bool run(const std::string& command) { return pxcore_testing::run("(" + command + ")"); }

bool have_peers() {
    return pxcore_testing::tool_available("convert") && pxcore_testing::tool_available("xwdtopnm") &&
           pxcore_testing::tool_available("xpmtoppm") && pxcore_testing::tool_available("xbmtopbm");
}

#define NEED_PEERS()                                                        \
    do {                                                                    \
        if (!have_peers()) GTEST_SKIP() << "netpbm or ImageMagick missing"; \
    } while (0)

struct loaded {
    HIORRA image = nullptr;
    int32_t status = 0;
    explicit loaded(const std::string& name) {
        KR_error_clear();
        status = iPX_load_file_param(0, name.c_str(), 1, &image, nullptr, nullptr);
    }
    ~loaded() {
        if (image) iPX_image_delete(image);
    }
};

int64_t first_error() {
    int64_t code = 0;
    KR_err_error_get(0, 0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, 0);
    return KR_error_check() ? code : 0;
}

bool has_warning(int64_t wanted) {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        int32_t level = 0;
        if (PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0) == 1 &&
            level == 1 && code == wanted)
            return true;
    }
    return false;
}

// The page's pixels as 0xRRGGBB, rows from the top.
std::vector<uint32_t> page_rgb(HIORRA image) {
    PXDIB* dib = page_dib(image);
    const std::vector<uint8_t> s = page_test::samples_of(image);
    std::vector<uint32_t> out;
    const int64_t n = dib->WidthGet() * dib->HeightGet();
    const PXPalette* palette = dib->PaletteGet();
    for (int64_t i = 0; i < n; ++i) {
        if (palette) {
            const PXRGBQuad q = palette->Data()[s[static_cast<size_t>(i)]];
            out.push_back(uint32_t{q.red} << 16 | uint32_t{q.green} << 8 | q.blue);
        } else {
            const uint8_t* p = &s[static_cast<size_t>(3 * i)];
            out.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
        }
    }
    return out;
}

int32_t save(HIORRA image, const std::string& name, uint32_t format) {
    KR_error_clear();
    return iPX_save_file_param(image, name.c_str(), FLTR_format_word_make(format, 0), nullptr, 1, 1, nullptr);
}

// ---- writers, read back by the peers ----------------------------------------------------------------

struct write_case {
    const char* what;
    const char* source;  // command writing the source (made by netpbm in a format read here) to {SRC}
    uint32_t format;
    const char* peer;  // netpbm's reader of the format
};

#define PLASMA "convert -seed 3 -size 37x19 plasma:fractal -depth 8 ppm:- | "
#define MONO "convert -seed 3 -size 37x19 plasma:fractal -monochrome pbm:- | "

std::string with_source(std::string command, const std::string& src) {
    const size_t at = command.find("{SRC}");
    return command.replace(at, 5, shell_quote(src));
}

// The source's name, with the extension of the format the command writes.
std::string source_name(const std::string& command) {
    return command.find("xbm >") != std::string::npos   ? "src.xbm"
           : command.find("xpm >") != std::string::npos ? "src.xpm"
                                                        : "src.xwd";
}

TEST(XwinWrite, PeersReadBackThePixelsSaved) {
    NEED_PEERS();
    // Sources: 1-bit XBM, 4- and 8-bit XPM, 24-bit dump pages.
    const write_case cases[] = {
        {"XWD 1 bit", MONO "pbmtoxbm > {SRC}", FMT_XWD, "xwdtopnm"},
        {"XWD 4 bits", PLASMA "pnmquant 16 | ppmtoxpm > {SRC}", FMT_XWD, "xwdtopnm"},
        {"XWD 8 bits", PLASMA "pnmquant 200 | ppmtoxpm > {SRC}", FMT_XWD, "xwdtopnm"},
        {"XWD 24 bits", PLASMA "pnmtoxwd > {SRC}", FMT_XWD, "xwdtopnm"},
        {"XPM 1 bit", MONO "pbmtoxbm > {SRC}", FMT_XPM, "xpmtoppm"},
        {"XPM 4 bits", PLASMA "pnmquant 16 | ppmtoxpm > {SRC}", FMT_XPM, "xpmtoppm"},
        {"XPM 8 bits", PLASMA "pnmquant 200 | ppmtoxpm > {SRC}", FMT_XPM, "xpmtoppm"},
        // Every grey level: greys that old colour tables name (545454, 7E7E7E) mean others to the peers.
        {"XPM 256 greys", "pgmramp -lr 256 3 | pgmtoppm white | ppmtoxpm -hexonly > {SRC}", FMT_XPM, "xpmtoppm"},
        {"XBM", MONO "pbmtoxbm > {SRC}", FMT_XBM, "xbmtopbm"},
        {"XBM black entry first", MONO "pnminvert | pbmtoxbm | xbmtopbm | ppmtoxpm > {SRC}", FMT_XBM, "xbmtopbm"},
    };
    pxcore_testing::temp_dir dir("pxxwin");
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = dir.file(source_name(c.source)), out = dir.file("out"), back = dir.file("back.pnm");
        const std::string src_png = dir.file("src.png"), magick_copy = dir.file("magick.png");
        ASSERT_TRUE(run(with_source(c.source, src)));
        ASSERT_TRUE(run("convert " + shell_quote(src) + " -depth 8 " + shell_quote(src_png)));
        loaded page(src);
        ASSERT_EQ(page.status, 0) << first_error();
        ASSERT_EQ(save(page.image, out, c.format), 0) << first_error();
        ASSERT_TRUE(run(std::string(c.peer) + " " + shell_quote(out) + " > " + shell_quote(back)));
        EXPECT_EQ(differing_pixels(back, src_png), 0) << c.peer;
        const char* prefix = c.format == FMT_XWD ? "XWD:" : c.format == FMT_XPM ? "XPM:" : "XBM:";
        ASSERT_TRUE(run("convert " + std::string(prefix) + shell_quote(out) + " " + shell_quote(magick_copy)));
        EXPECT_EQ(differing_pixels(magick_copy, src_png), 0) << "ImageMagick";
        // And our own reader.
        loaded again(out);
        ASSERT_EQ(again.status, 0) << first_error();
        EXPECT_EQ(page_rgb(again.image), page_rgb(page.image));
    }
}

TEST(XwinWrite, XpmTransparentColourIsWrittenNone) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxxwin");
    const std::string src = dir.file("src.xpm"), out = dir.file("out.xpm");
    ASSERT_TRUE(run("convert -seed 3 -size 37x19 plasma:fractal -depth 8 -colors 12 " + dir.file("c.ppm") +
                    " && convert -size 37x19 gradient: -threshold 50% " + dir.file("m.pgm") +
                    " && ppmtoxpm -alphamask " + dir.file("m.pgm") + " " + dir.file("c.ppm") + " > " +
                    shell_quote(src)));
    loaded page(src);
    ASSERT_EQ(page.status, 0) << first_error();
    ASSERT_EQ(save(page.image, out, FMT_XPM), 0) << first_error();
    const std::vector<uint8_t> text = read_file(out);
    EXPECT_NE(std::string(text.begin(), text.end()).find(" c none\",\r\n"), std::string::npos);
    // ImageMagick sees the same colours and the same transparent pixels in both files.
    EXPECT_EQ(differing_pixels(out, src), 0);
    const std::string theirs = output_of("convert " + shell_quote(src) + " -alpha extract -depth 8 gray:-");
    const std::string ours = output_of("convert " + shell_quote(out) + " -alpha extract -depth 8 gray:-");
    ASSERT_EQ(theirs.size(), 37u * 19u);
    EXPECT_EQ(ours, theirs);
}

// The application may change the free fields of a dump; fields that describe the pixels stay.
int32_t answer_fields(void*, IO_metad_item* it) {
    static const uint32_t kWindowX = 77, kWidth = 5;
    if (it->level != 2 || !it->name) return 0;
    const uint32_t* v = std::strcmp(it->name, "WindowX") == 0       ? &kWindowX
                        : std::strcmp(it->name, "PixmapWidth") == 0 ? &kWidth
                                                                    : nullptr;
    if (!v) return 0;
    it->value = v;
    it->type = METAD_UINT32;
    it->count = 1;
    return 1;
}

TEST(XwinWrite, XwdReadOnlyFieldsFollowTheImage) {
    NEED_PEERS();
    pxcore_testing::temp_dir dir("pxxwin");
    const std::string src = dir.file("src.xpm"), out = dir.file("out.xwd");
    ASSERT_TRUE(run("convert -seed 3 -size 10x4 plasma:fractal -depth 8 ppm:- | ppmtoxpm > " + shell_quote(src)));
    loaded page(src);
    ASSERT_EQ(page.status, 0);
    iPX_fltr_metad_callback_set(nullptr, answer_fields, nullptr, nullptr);
    const int32_t status = save(page.image, out, FMT_XWD);
    const bool warned = has_warning(-4750);
    iPX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_error();
    EXPECT_TRUE(warned);
    const std::vector<uint8_t> f = read_file(out);
    ASSERT_GE(f.size(), 100u + 256 * 12 + 4 * 12);
    EXPECT_EQ(load_be32(&f[4 * XWD_PIXMAP_WIDTH]), 10u);
    EXPECT_EQ(load_be32(&f[4 * XWD_WINDOW_X]), 77u);
    EXPECT_EQ(load_be32(&f[4 * XWD_PIXMAP_FORMAT]), XWD_Z_PIXMAP);
    EXPECT_EQ(load_be32(&f[4 * XWD_BYTES_PER_LINE]), 12u);  // rows of 10 bytes padded to 32 bits
    EXPECT_EQ(f.size(), 100u + 256 * 12 + 4 * 12);
    EXPECT_EQ(differing_pixels("XWD:" + out, "XPM:" + src), 0);
}

// ---- readers on hand-made files -------------------------------------------------------------------------

struct read_case {
    const char* what;
    const char* name;
    std::string content;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    int64_t transparent = -1;      // 0xRRGGBB of the page's transparent colour, -1 none
    // A peer command printing the same pixels as 8-bit RGB ({F}: the file), or null.
    const char* peer = nullptr;
};

std::string bin(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// An XWD file of the given fields (the others zero) followed by data.
std::string xwd(std::vector<std::pair<XwdField, uint32_t>> fields, const std::vector<uint8_t>& data) {
    uint32_t f[XWD_FIELD_COUNT] = {};
    f[XWD_HEADER_SIZE_F] = 100;
    f[XWD_FILE_VERSION] = 7;
    f[XWD_BITMAP_UNIT] = 8;
    for (auto [k, v] : fields) f[k] = v;
    std::vector<uint8_t> out;
    for (uint32_t v : f) append_be32(out, v);
    out.insert(out.end(), data.begin(), data.end());
    return bin(out);
}

// Colour entries (entry i: red i x 0x40, blue i), then the bytes given.
std::vector<uint8_t> with_map(uint32_t entries, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> d;
    for (uint32_t i = 0; i < entries; ++i) {
        append_be32(d, i);
        append_be16(d, static_cast<uint16_t>(i * 0x40 << 8));
        append_be16(d, 0);
        append_be16(d, static_cast<uint16_t>(i << 8));
        d.push_back(7);
        d.push_back(0);
    }
    d.insert(d.end(), bytes);
    return d;
}

// The pixels a peer command prints as 8-bit RGB, as 0xRRGGBB.
std::vector<uint32_t> peer_rgb(const std::string& command) {
    const std::string rgb = output_of(command);
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const auto c = [&rgb](size_t k) { return uint32_t{static_cast<uint8_t>(rgb[k])}; };
        out.push_back(c(i) << 16 | c(i + 1) << 8 | c(i + 2));
    }
    return out;
}

TEST(XwinRead, HandMadeFilesGiveTheirPixels) {
    const read_case cases[] = {
        // Names, grey spellings and hexadecimal forms of the colour table.
        {"names and hex",
         "names.xpm",
         "/* XPM */\nstatic char *x[] = {\n\"8 1 8 1\",\n\"a c Grey50\",\n\"b c grey90\",\n\"c c GRAY0\",\n"
         "\"d c lightgrey\",\n\"e c #FFFF0000FFFF\",\n\"f c #F0A\",\n\"g c navy\",\n\"h c #1ab00c\",\n"
         "\"abcdefgh\"\n};\n",
         {0x7F7F7F, 0xE5E5E5, 0x000000, 0xA8A8A8, 0xFF00FF, 0xF000A0, 0x232375, 0x1AB00C}},
        // The transparent entry gets a colour no other entry has.
        {"none beside black",
         "none.xpm",
         "/* XPM */\nstatic char *x[] = {\n\"3 1 2 1\",\n\"  c None\",\n\". c black\",\n\" . \"\n};\n",
         {0x010000, 0x000000, 0x010000},
         0x010000},
        {"m only, comments, two characters",
         "mono.xpm",
         "/* XPM */\nstatic char *x[] = {\n/* sizes */ \"3 2 3 2\",\n\"aa m white\",\n\"bb c red\",/* two\n"
         "lines */\n\"cc c blue\",\n\"aabbcc\",\n\"cc/*bb*/\"\n};\n",
         {0xFFFFFF, 0xFF0000, 0x0000FF, 0x0000FF, 0xFFFFFF, 0xFF0000}},
        // A row that ends before the width: the pixels past its closing quote take the first entry.
        {"short row",
         "short.xpm",
         "/* XPM */\nstatic char *x[] = {\n\"3 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"b\",\n\"bab\"\n};\n",
         {0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0xFF0000, 0x0000FF}},
        {"plain syntax",
         "plain.xpm",
         "! XPM2\n3 2 3 1\na c #FF0000\nb c blue\nc c none\nabc\ncba\n",
         {0xFF0000, 0x0000FF, 0x010000, 0x010000, 0x0000FF, 0xFF0000},
         0x010000},
        {"define syntax",
         "define.xpm",
         "#define x_format 1\n#define x_width 3\n#define x_height 2\n#define x_ncolors 2\n"
         "#define x_chars_per_pixel 1\nstatic char *x_colors[] = {\n\" \" , \"#FFFFFFFFFFFF\",\n"
         "\".\" , \"#00000000FFFF\"\n} ;\nstatic char *x_pixels[] = {\n\" . \",\n\"..  \"\n} ;\n",
         {0xFFFFFF, 0x0000FF, 0xFFFFFF, 0x0000FF, 0x0000FF, 0xFFFFFF}},
        // XBM: the first pixel is bit 0; words hold two bytes, the low one first.
        {"xbm bytes",
         "b.xbm",
         "#define image_width 16\n#define image_height 2\nstatic char image_bits[] = {\n0x01, 0x00, 0x80, 0xff};\n",
         {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
          0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
          0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000}},
        {"xbm words",
         "w.xbm",
         "#define w_width 16\n#define w_height 1\nstatic short w_bits[] = {\n 0x0180};\n",
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF, 0xFFFFFF,
          0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        // Elements may start on the "static" line itself, after its brace; a name holding "0x" is no
        // element. The peers take elements only from the lines after the brace: they read the same
        // array with the line broken there.
        {"xbm data on the static line",
         "im0x5.xbm",
         "#define im0x5_width 12\n#define im0x5_height 2\nstatic char im0x5_bits[] = {0x01, 0x80,\n 0xff, 0x0f};\n",
         {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
          0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000, 0x000000, 0x000000, 0x000000,
          0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000},
         -1,
         "sed 's/{/{\\n/' {F} | xbmtopbm | convert - -depth 8 rgb:-"},
        // XWD: 16-bit Z pixels through 5-6-5 masks, least significant byte first.
        {"xwd 565",
         "z16.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 2},
              {XWD_PIXMAP_DEPTH, 16},
              {XWD_PIXMAP_WIDTH, 2},
              {XWD_PIXMAP_HEIGHT, 1},
              {XWD_BITMAP_UNIT, 16},
              {XWD_BITS_PER_PIXEL, 16},
              {XWD_BYTES_PER_LINE, 4},
              {XWD_VISUAL_CLASS, 4},
              {XWD_RED_MASK, 0xF800},
              {XWD_GREEN_MASK, 0x07E0},
              {XWD_BLUE_MASK, 0x001F}},
             {0x1F, 0xF8, 0xE0, 0x07}),
         {0xF80000 | 0x0000F8, 0x00FC00}},
        // XY planes, units of 32 bits least significant byte first and bits least significant first.
        {"xwd xy little",
         "xy.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 1},
              {XWD_PIXMAP_DEPTH, 2},
              {XWD_PIXMAP_WIDTH, 3},
              {XWD_PIXMAP_HEIGHT, 1},
              {XWD_BITMAP_UNIT, 32},
              {XWD_BITS_PER_PIXEL, 1},
              {XWD_BYTES_PER_LINE, 4},
              {XWD_VISUAL_CLASS, 3},
              {XWD_COLOR_MAP_ENTRIES, 4},
              {XWD_BYTE_ORDER, 0},
              {XWD_BITMAP_BIT_ORDER, 0}},
             // Two planes of one row of 32-bit units stored least significant byte and bit first:
             // plane 0 (the high bit) set at pixels 1 and 2, plane 1 at pixel 2.
             with_map(4, {0, 0, 0, 0x06, 0, 0, 0, 0x04})),
         {0x000000, 0x800002, 0xC00003}},
        // Data that end early: the rest of the last row and every row after it are zero.
        {"xwd z cut",
         "zcut.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 2},
              {XWD_PIXMAP_DEPTH, 24},
              {XWD_PIXMAP_WIDTH, 2},
              {XWD_PIXMAP_HEIGHT, 3},
              {XWD_BYTE_ORDER, 1},
              {XWD_BITMAP_UNIT, 32},
              {XWD_BITS_PER_PIXEL, 32},
              {XWD_BYTES_PER_LINE, 8},
              {XWD_VISUAL_CLASS, 4},
              {XWD_RED_MASK, 0xFF0000},
              {XWD_GREEN_MASK, 0x00FF00},
              {XWD_BLUE_MASK, 0x0000FF}},
             {0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF}),
         {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x000000, 0x000000}},
        // A cut inside the last plane keeps the planes before it whole: plane 0 (the high bit) has all
        // three rows, plane 1 only the first.
        {"xwd xy last plane cut",
         "xycut.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 1},
              {XWD_PIXMAP_DEPTH, 2},
              {XWD_PIXMAP_WIDTH, 3},
              {XWD_PIXMAP_HEIGHT, 3},
              {XWD_BYTE_ORDER, 1},
              {XWD_BITMAP_BIT_ORDER, 1},
              {XWD_BITS_PER_PIXEL, 1},
              {XWD_BYTES_PER_LINE, 1},
              {XWD_VISUAL_CLASS, 3},
              {XWD_COLOR_MAP_ENTRIES, 4}},
             with_map(4, {0xC0, 0xA0, 0x20, 0x40})),
         {0x800002, 0xC00003, 0x000000, 0x800002, 0x000000, 0x800002, 0x000000, 0x000000, 0x800002}},
        // Without a colour map a bitmap's set bits are black on white; deeper pixels get a grey ramp
        // after the entries the map has.
        {"xwd bitmap without map",
         "nomap1.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 0},
              {XWD_PIXMAP_DEPTH, 1},
              {XWD_PIXMAP_WIDTH, 8},
              {XWD_PIXMAP_HEIGHT, 1},
              {XWD_BYTE_ORDER, 1},
              {XWD_BITMAP_BIT_ORDER, 1},
              {XWD_BITMAP_PAD, 32},
              {XWD_BITS_PER_PIXEL, 1},
              {XWD_BYTES_PER_LINE, 4}},
             {0xA1, 0, 0, 0}),
         {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000},
         -1,
         "xwdtopnm {F} | convert - -depth 8 rgb:-"},
        {"xwd 8 bits without map",
         "nomap8.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 2},
              {XWD_PIXMAP_DEPTH, 8},
              {XWD_PIXMAP_WIDTH, 4},
              {XWD_PIXMAP_HEIGHT, 1},
              {XWD_BITS_PER_PIXEL, 8},
              {XWD_BYTES_PER_LINE, 4},
              {XWD_VISUAL_CLASS, 3}},
             {0, 1, 128, 255}),
         {0x000000, 0x010101, 0x808080, 0xFFFFFF}},
        {"xwd 4 bits with a short map",
         "shortmap.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 2},
              {XWD_PIXMAP_DEPTH, 4},
              {XWD_PIXMAP_WIDTH, 4},
              {XWD_PIXMAP_HEIGHT, 1},
              {XWD_BITS_PER_PIXEL, 8},
              {XWD_BYTES_PER_LINE, 4},
              {XWD_VISUAL_CLASS, 3},
              {XWD_COLOR_MAP_ENTRIES, 2}},
             with_map(2, {0, 1, 2, 15})),
         {0x000000, 0x400001, 0x222222, 0xFFFFFF}},
    };
    pxcore_testing::temp_dir dir("pxxwin");
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        write_file(path, c.content.data(), c.content.size());
        loaded page(path);
        ASSERT_EQ(page.status, 0) << first_error();
        EXPECT_EQ(page_rgb(page.image), c.pixels);
        if (c.peer && have_peers()) {
            std::string command = c.peer;
            command.replace(command.find("{F}"), 3, shell_quote(path));
            EXPECT_EQ(peer_rgb(command), c.pixels) << command;
        }
        PXRGBTriple key{};
        int32_t on = 0;
        ASSERT_EQ(PX_display_transparent_get(page.image, &key, &on), 0);
        EXPECT_EQ(on != 0, c.transparent >= 0);
        if (c.transparent >= 0) {
            EXPECT_EQ(uint32_t{key.red} << 16 | uint32_t{key.green} << 8 | key.blue, c.transparent);
        }
    }
}

// Which entry is transparent follows its colour "None", whatever its symbolic name; a symbolic name
// "None" counts only for an entry without a colour. ImageMagick and netpbm agree on these.
TEST(XwinRead, XpmTransparencyFollowsTheColourKey) {
    NEED_PEERS();
    const char* const entries[] = {"a s mask c None", "a c None s mask", "a s None c blue", "a c blue s None"};
    pxcore_testing::temp_dir dir("pxxwin");
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        const std::string path = dir.file("t.xpm"), alpha = dir.file("alpha.pbm");
        const std::string content = "/* XPM */\nstatic char *x[] = {\n\"3 1 2 1\",\n\"" + std::string(entry) +
                                    "\",\n\". c red\",\n\"a.a\"\n};\n";
        write_file(path, content.data(), content.size());
        loaded page(path);
        ASSERT_EQ(page.status, 0) << first_error();
        PXRGBTriple key{};
        int32_t on = 0;
        ASSERT_EQ(PX_display_transparent_get(page.image, &key, &on), 0);
        const uint32_t key_rgb = uint32_t{key.red} << 16 | uint32_t{key.green} << 8 | key.blue;
        // Ours: 0 where the pixel is the transparent colour, 255 elsewhere.
        std::string ours;
        for (uint32_t rgb : page_rgb(page.image)) ours += static_cast<char>(on && rgb == key_rgb ? 0 : 255);
        EXPECT_EQ(ours, output_of("convert " + shell_quote(path) + " -alpha extract -depth 8 gray:-")) << "ImageMagick";
        ASSERT_TRUE(run("xpmtoppm --alphaout=" + shell_quote(alpha) + " " + shell_quote(path) + " > /dev/null"));
        EXPECT_EQ(ours, output_of("convert " + shell_quote(alpha) + " -depth 8 gray:-")) << "xpmtoppm";
    }
}

// Headers that claim far more than their few bytes hold are answered at once, loaded or refused.
TEST(XwinRead, HostileHeadersAreAnsweredAtOnce) {
    struct hostile {
        const char* name;
        std::string content;
        int32_t status;  // 0: loads (with a warning)
    };
    const hostile cases[] = {
        {"long-rows.xwd",
         xwd({{XWD_PIXMAP_FORMAT, 2},
              {XWD_PIXMAP_DEPTH, 8},
              {XWD_PIXMAP_WIDTH, 7},
              {XWD_PIXMAP_HEIGHT, 48130},
              {XWD_BITS_PER_PIXEL, 8},
              {XWD_BYTES_PER_LINE, 0x5D0004},
              {XWD_VISUAL_CLASS, 3}},
             std::vector<uint8_t>(64, 0x55)),
         0},
        {"many-colours.xpm", "/* XPM */\n\"4 4 2147483647 1\",\n\"a c red\",\n", 1},
        {"wide.xbm", "#define a_width 2000000000\n#define a_height 3\nstatic char a_bits[] = {0x01};\n", 1},
    };
    pxcore_testing::temp_dir dir("pxxwin");
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        write_file(path, c.content.data(), c.content.size());
        const auto start = std::chrono::steady_clock::now();
        loaded page(path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(page.status != 0, c.status != 0) << first_error();
        // Generous for a loaded machine; the work is milliseconds.
        EXPECT_LT(seconds, 3.0);
    }
}

}  // namespace
