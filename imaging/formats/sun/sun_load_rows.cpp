// The Sun raster rows of the format load test (imaging/formats/loadtest): files made by netpbm
// and ImageMagick, raw and run-length encoded, and damaged and hostile headers and rows.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    // Raw and run-length rows, against ImageMagick; netpbm's files of every depth are compared
    // with rasttopnm in ras_sotest.cpp as well.
    {"ras1.ras", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtorast -standard > {OUT}", peer::magick, 0},
    {"ras8-grey.ras", "/usr/bin/pnmtorast -standard {DIR}/grey.pgm > {OUT}", peer::magick, 0},
    {"ras8-map.ras", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pnmtorast -standard > {OUT}", peer::magick, 0},
    {"ras24.ras", "/usr/bin/pnmtorast -standard {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"ras24-odd.ras", "/usr/bin/pnmtorast -standard {DIR}/small.ppm > {OUT}", peer::magick, 0},
    {"ras24-rle.ras", "/usr/bin/pnmtorast -rle {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"ras24-flat-rle.ras", "/usr/bin/pnmtorast -rle {DIR}/keyed.ppm > {OUT}", peer::magick, 0},
    {"magick24.ras", "/usr/bin/convert {DIR}/src.ppm SUN:{OUT}", peer::magick, 0},
    {"magick8.ras", "/usr/bin/convert {DIR}/src.ppm -colors 100 -type Palette SUN:{OUT}", peer::magick, 0},
    {"magick1.ras", "/usr/bin/convert {DIR}/grey.pgm -monochrome SUN:{OUT}", peer::magick, 0},
    // The same files against netpbm's rasttopnm.
    {"ras1-netpbm.ras", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtorast -standard > {OUT}", peer::netpbm, 0},
    {"ras8-map-netpbm.ras", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pnmtorast -standard > {OUT}", peer::netpbm,
     0},
    {"ras8-map-rle-netpbm.ras", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pnmtorast -rle > {OUT}", peer::netpbm,
     0},
    {"ras24-netpbm.ras", "/usr/bin/pnmtorast -standard {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"ras24-rle-netpbm.ras", "/usr/bin/pnmtorast -rle {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"ras24-flat-rle-netpbm.ras", "/usr/bin/pnmtorast -rle {DIR}/keyed.ppm > {OUT}", peer::netpbm, 0},
    {"magick24-netpbm.ras", "/usr/bin/convert {DIR}/src.ppm SUN:{OUT}", peer::netpbm, 0},
    {"magick8-netpbm.ras", "/usr/bin/convert {DIR}/src.ppm -colors 100 -type Palette SUN:{OUT}", peer::netpbm, 0},
};

// A 32-byte header of the given fields.
bytes header(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t map_type, uint32_t map_length) {
    bytes out;
    for (uint32_t v : {0x59A66A95u, width, height, depth, 0u, type, map_type, map_length}) append_be32(out, v);
    return out;
}

const damaged_row kDamaged[] = {
    // Run-length rows cut short: the page comes with zero rows and a warning.
    {"ras-rle-cut.ras", "/usr/bin/pnmtorast -rle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    {"ras-raw-cut.ras", "/usr/bin/pnmtorast -standard {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    // Huge sizes in a few bytes are refused before anything is allocated.
    {"ras-huge.ras", nullptr,
     [](bytes& f) {
         f = header(0x7FFFFFFF, 0x7FFFFFFF, 24, 1, 0, 0);
         f.resize(f.size() + 64, 0x11);
         return true;
     },
     -2051, 0, "", ""},
    {"ras-huge-rle.ras", nullptr,
     [](bytes& f) {
         f = header(60000, 60000, 8, 2, 0, 0);
         for (int i = 0; i < 100; ++i) f.insert(f.end(), {0x80, 0xFF, 0x00});
         return true;
     },
     -2051, 0, "", ""},
    {"ras-zero-width.ras", nullptr,
     [](bytes& f) {
         f = header(0, 10, 8, 1, 0, 0);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"ras-wide-overflow.ras", nullptr,
     [](bytes& f) {
         f = header(0xFFFFFFFF, 1, 32, 1, 0, 0);
         return true;
     },
     -2061, 0, "", ""},
    // A colour map of 257 entries, and one cut short.
    {"ras-map-long.ras", nullptr,
     [](bytes& f) {
         f = header(4, 4, 8, 1, 1, 771);
         f.resize(f.size() + 771 + 16, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"ras-map-short.ras", nullptr,
     [](bytes& f) {
         f = header(4, 4, 8, 1, 1, 768);
         f.resize(f.size() + 100, 0);
         return true;
     },
     -2050, 0, "", ""},
    {"ras-depth-7.ras", nullptr,
     [](bytes& f) {
         f = header(4, 4, 7, 1, 0, 0);
         f.resize(f.size() + 32, 0);
         return true;
     },
     -2060, 0, "", ""},
};

const rows_registration kRegistration{{"sun", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
