// The X family's rows of the format load test (imaging/formats/loadtest): window dumps, XPM and
// XBM files made by netpbm and ImageMagick, and damaged or hostile files written byte by byte.
#include <cstdint>
#include <string>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define QUANT16 "/usr/bin/pnmquant 16 {DIR}/src.ppm 2>/dev/null"
#define QUANT200 "/usr/bin/pnmquant 200 {DIR}/src.ppm 2>/dev/null"
#define MONO "/usr/bin/pgmtopbm {DIR}/grey.pgm 2>/dev/null"
// A mask of the grey source: opaque where it is light.
#define MASK "/usr/bin/convert {DIR}/grey.pgm -threshold 50% {DIR}/mask.pgm && "

const load_row kRows[] = {
    // X window dumps.
    {"direct.xwd", "/usr/bin/pnmtoxwd {DIR}/src.ppm > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"direct-magick.xwd", "/usr/bin/pnmtoxwd {DIR}/src.ppm > {OUT} 2>/dev/null", peer::magick, 0},
    {"pseudo16.xwd", QUANT16 " | /usr/bin/pnmtoxwd > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"pseudo200.xwd", QUANT200 " | /usr/bin/pnmtoxwd > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"mono.xwd", MONO " | /usr/bin/pnmtoxwd > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"grey.xwd", "/usr/bin/pnmtoxwd {DIR}/grey.pgm > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"magick24.xwd", "/usr/bin/convert {DIR}/src.ppm XWD:{OUT}", peer::magick, 0},
    {"magick16.xwd", "/usr/bin/convert {DIR}/src.ppm -colors 16 -type Palette XWD:{OUT}", peer::magick, 1},
    {"magick-mono.xwd", MONO " | /usr/bin/convert - XWD:{OUT}", peer::magick, 0},
    // XPM: one and two characters a pixel, more than 256 colours, transparency.
    {"q16.xpm", QUANT16 " | /usr/bin/ppmtoxpm > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"q200.xpm", QUANT200 " | /usr/bin/ppmtoxpm > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"full.xpm", "/usr/bin/ppmtoxpm {DIR}/src.ppm > {OUT} 2>/dev/null", peer::netpbm, 0},
    {"full-magick.xpm", "/usr/bin/ppmtoxpm {DIR}/src.ppm > {OUT} 2>/dev/null", peer::magick, 0},
    {"mono.xpm", MONO " | /usr/bin/ppmtoxpm > {OUT} 2>/dev/null", peer::netpbm, 0},
    // The transparent entry's colour is moved by one step of red off every other entry's.
    {"alphamask.xpm", MASK QUANT16 " | /usr/bin/ppmtoxpm -alphamask {DIR}/mask.pgm > {OUT} 2>/dev/null", peer::magick,
     1, -1, 0, true},
    {"alphamask-netpbm.xpm", MASK QUANT16 " | /usr/bin/ppmtoxpm -alphamask {DIR}/mask.pgm > {OUT} 2>/dev/null",
     peer::netpbm, 1},
    {"magick16.xpm", "/usr/bin/convert {DIR}/src.ppm -colors 16 XPM:{OUT}", peer::magick, 0},
    {"magick-keyed.xpm", "/usr/bin/convert {DIR}/alpha.pam -colors 40 -channel A -threshold 50% +channel XPM:{OUT}",
     peer::magick, 1, -1, 0, true},
    // Hexadecimal colours of two to four digits a channel, as the peers read them (ImageMagick
    // keeps the low digits as well: within one step). One digit a channel is left out: the peers
    // scale it (#F0A as FF00AA), X colour strings take it as the high digit (F000A0), as we do.
    {"hex-digits.xpm",
     "printf '/* XPM */\\nstatic char *x[] = {\\n\"5 2 5 1\",\\n\"a c #0A0B0C\",\\n\"b c #12AB34\",\\n"
     "\"c c #123456789\",\\n\"d c #FFF000ABC\",\\n\"e c #FFFF0000ABCD\",\\n\"abcde\",\\n\"edcba\"\\n};\\n' "
     "> {OUT}",
     peer::netpbm, 0},
    {"hex-digits-magick.xpm",
     "printf '/* XPM */\\nstatic char *x[] = {\\n\"5 2 5 1\",\\n\"a c #0A0B0C\",\\n\"b c #12AB34\",\\n"
     "\"c c #123456789\",\\n\"d c #FFF000ABC\",\\n\"e c #FFFF0000ABCD\",\\n\"abcde\",\\n\"edcba\"\\n};\\n' "
     "> {OUT}",
     peer::magick, 1},
    // XBM: bytes and 16-bit words.
    {"bytes.xbm", MONO " | /usr/bin/pbmtoxbm > {OUT}", peer::netpbm, 0},
    {"words.xbm", MONO " | /usr/bin/pbmtoxbm -x10 > {OUT}", peer::netpbm, 0},
    {"magick.xbm", MONO " | /usr/bin/convert - XBM:{OUT}", peer::magick, 0},
};

// A version 7 dump header of the given fields (the rest as a small 8-bit Z pixmap would have them).
bytes xwd_header(uint32_t format, uint32_t depth, uint32_t width, uint32_t height, uint32_t bpp, uint32_t bpl,
                 uint32_t entries) {
    bytes out;
    const uint32_t f[25] = {100, 7, format, depth, width, height, 0,       1, 8, 1, 8, bpp, bpl,
                            3,   0, 0,      0,     8,     256,    entries, 0, 0, 0, 0, 0};
    for (uint32_t v : f) append_be32(out, v);
    for (uint32_t i = 0; i < entries && i < 256; ++i) {
        append_be32(out, i);
        for (int c = 0; c < 3; ++c) append_be16(out, static_cast<uint16_t>(i * 257));
        out.push_back(7);
        out.push_back(0);
    }
    return out;
}

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

std::function<bool(bytes&)> file(bytes content) {
    return [content](bytes& f) {
        f = content;
        return true;
    };
}

bytes xwd_rows(uint32_t format, uint32_t depth, uint32_t width, uint32_t height, uint32_t bpp, uint32_t bpl,
               uint32_t entries, size_t data) {
    bytes f = xwd_header(format, depth, width, height, bpp, bpl, entries);
    f.resize(f.size() + data, 0x55);
    return f;
}

const damaged_row kDamaged[] = {
    // Dumps: formats, depths and sizes the fields cannot describe are refused before allocating.
    // A pixmap format past Z is not taken for a dump at all.
    {"xwd-format3.xwd", nullptr, file(xwd_rows(3, 8, 4, 4, 8, 4, 4, 16)), -2010, 0, "", ""},
    {"xwd-depth33.xwd", nullptr, file(xwd_rows(2, 33, 4, 4, 32, 16, 0, 64)), -2061, 0, "", ""},
    {"xwd-depth0.xwd", nullptr, file(xwd_rows(1, 0, 4, 4, 8, 4, 0, 64)), -2061, 0, "", ""},
    {"xwd-short-bpl.xwd", nullptr, file(xwd_rows(2, 8, 100, 2, 8, 99, 4, 200)), -2061, 0, "", ""},
    {"xwd-zero-width.xwd", nullptr, file(xwd_rows(2, 8, 0, 4, 8, 4, 4, 16)), -2061, 0, "", ""},
    {"xwd-colormap300.xwd", nullptr, file(xwd_rows(2, 8, 4, 4, 8, 4, 300, 16)), -2061, 0, "", ""},
    {"xwd-xy-9planes.xwd", nullptr, file(xwd_rows(1, 9, 8, 2, 1, 1, 0, 32)), -2391, 0, "", ""},
    {"xwd-version6.xwd", nullptr,
     [](bytes& f) {
         f = xwd_rows(2, 8, 4, 4, 8, 4, 4, 16);
         store_be32(f.data() + 4, 6);
         return true;
     },
     -2060, 0, "", ""},
    // A huge raster named in a few bytes: refused by the stream's length.
    {"xwd-huge.xwd", nullptr, file(xwd_rows(2, 24, 60000, 60000, 32, 240000, 0, 64)), -2051, 0, "", ""},
    // Rows of megabytes claimed for thousands of rows in a few bytes: the rows past the end are zero.
    {"xwd-long-rows.xwd", nullptr, file(xwd_rows(2, 4, 7, 48130, 8, 0x5D0004, 8, 8)), 0, -2650, "", ""},
    // Rows the data end before are zero, with a warning.
    {"xwd-cut.xwd", "/usr/bin/pnmtoxwd {DIR}/src.ppm > {OUT} 2>/dev/null",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "/usr/bin/xwdtopnm {OUT} 2>&1 >/dev/null", "end of input"},
    // XPM: sizes and counts the file could never hold, missing pieces.
    {"xpm-2g-colours.xpm", nullptr, file(text("/* XPM */\n\"4 4 2147483647 1\",\n\"a c red\",\n")), -2061, 0, "", ""},
    {"xpm-wide.xpm", nullptr, file(text("/* XPM */\n\"2000000000 1 1 4\",\n\"abcd c red\",\n\"abcd\"\n")), -2061, 0, "",
     ""},
    {"xpm-no-pixels.xpm", nullptr, file(text("/* XPM */\n\"2 2 1 1\",\n\"a c red\",\n};\n")), -2061, 0, "", ""},
    {"xpm-no-colour.xpm", nullptr, file(text("/* XPM */\n\"2 1 1 1\",\n\"a\",\n\"aa\"\n")), -2061, 0, "", ""},
    {"xpm-unknown-name.xpm", nullptr, file(text("/* XPM */\n\"2 1 1 1\",\n\"a c nosuchcolour\",\n\"aa\"\n")), -2061, 0,
     "", ""},
    {"xpm-unquoted-row.xpm", nullptr, file(text("/* XPM */\n\"2 2 1 1\",\n\"a c red\",\naa\n\"aa\"\n")), -2061, 0, "",
     ""},
    {"xpm-missing-sizes.xpm", nullptr, file(text("/* XPM */\n\"2 2\",\n\"a c red\",\n\"aa\"\n")), -2061, 0, "", ""},
    {"xpm-open-comment.xpm", nullptr, file(text("/* XPM */\n\"2 1 1 1\",\n/* never closed\n\"a c red\",\n\"aa\"\n")),
     -2061, 0, "", ""},
    // A pixel row shorter than the width: its missing pixels take the first entry, with a warning.
    {"xpm-short-row.xpm", nullptr,
     file(text("/* XPM */\nstatic char *x[] = {\n\"3 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"b\",\n\"bab\"\n};\n")),
     0, -2650, "/usr/bin/xpmtoppm {OUT} 2>&1 >/dev/null", "too short", "shorter than the width"},
    // Pixel characters no colour was given for: entry 0, with one warning (each key length has its
    // own lookup).
    {"xpm-unknown-key.xpm", nullptr,
     file(text("/* XPM */\nstatic char *x[] = {\n\"3 2 2 1\",\n\"a c red\",\n\"b c blue\",\n\"bzb\",\n\"yab\"\n};\n")),
     0, -2650, "/usr/bin/xpmtoppm {OUT} 2>&1 >/dev/null", "not in color map", "not in the colour table"},
    {"xpm-unknown-key-2.xpm", nullptr,
     file(text("/* XPM */\nstatic char *x[] = {\n\"2 1 2 2\",\n\"aa c red\",\n\"bb c blue\",\n\"bbab\"\n};\n")), 0,
     -2650, "/usr/bin/xpmtoppm {OUT} 2>&1 >/dev/null", "not in color map", "not in the colour table"},
    {"xpm-unknown-key-3.xpm", nullptr,
     file(text(
         "/* XPM */\nstatic char *x[] = {\n\"3 1 2 3\",\n\"aaa c red\",\n\"bbb c blue\",\n\"bbbzzzaaa\"\n};\n")),
     0, -2650, "/usr/bin/xpmtoppm {OUT} 2>&1 >/dev/null", "not in color map", "not in the colour table"},
    {"xpm-cut.xpm", QUANT16 " | /usr/bin/ppmtoxpm > {OUT} 2>/dev/null",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // XBM: sizes missing, data ending early, a raster far beyond the file.
    {"xbm-no-height.xbm", nullptr, file(text("#define a_width 8\nstatic char a_bits[] = {0x01};\n")), -2061, 0, "", ""},
    {"xbm-no-static.xbm", nullptr, file(text("#define a_width 8\n#define a_height 1\n0x01\n")), -2051, 0, "", ""},
    {"xbm-huge.xbm", nullptr,
     file(text("#define a_width 2000000000\n#define a_height 2000000000\nstatic char a_bits[] = {0x01};\n")), -2051, 0,
     "", ""},
    {"xbm-cut.xbm", MONO " | /usr/bin/pbmtoxbm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
};

const rows_registration kRegistration{{"xwin", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
