// The SGI rows of the format load test (imaging/formats/loadtest): files made by netpbm and
// ImageMagick, verbatim and run-length encoded, and damaged and hostile headers and tables.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    {"sgi-rgb-rle.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"sgi-rgb-verbatim.sgi", "/usr/bin/pnmtosgi -verbatim {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"sgi-grey-rle.sgi", "/usr/bin/pnmtosgi -rle {DIR}/grey.pgm > {OUT}", peer::magick, 0},
    {"sgi-grey-verbatim.sgi", "/usr/bin/pnmtosgi -verbatim {DIR}/grey.pgm > {OUT}", peer::magick, 0},
    {"sgi-flat-rle.sgi", "/usr/bin/pnmtosgi -rle {DIR}/keyed.ppm > {OUT}", peer::magick, 0},
    {"magick-rgb.sgi", "/usr/bin/convert {DIR}/src.ppm -depth 8 SGI:{OUT}", peer::magick, 0},
    {"magick-rgb-plain.sgi", "/usr/bin/convert {DIR}/src.ppm -depth 8 -compress none SGI:{OUT}", peer::magick, 0},
    {"magick-grey.sgi", "/usr/bin/convert {DIR}/grey.pgm -depth 8 SGI:{OUT}", peer::magick, 0},
    {"magick-rgba.sgi", "/usr/bin/convert {DIR}/alpha.pam -depth 8 SGI:{OUT}", peer::magick, 0},
    // Dimension 3 with one plane is grey, as the peers read it.
    {"sgi-grey-dimension3.sgi",
     "/usr/bin/pnmtosgi -rle {DIR}/grey.pgm > {OUT} && printf '\\003' | dd of={OUT} bs=1 seek=5 conv=notrunc "
     "2>/dev/null",
     peer::magick, 0},
    // Rows wider than 127 pixels: runs and literals longer than one code holds, split.
    {"sgi-wide-rle.sgi",
     "/usr/bin/convert {DIR}/src.ppm -resize 300x20! -depth 8 ppm:- | /usr/bin/pnmtosgi -rle > {OUT}", peer::magick, 0},
    {"sgi-wide-flat-rle.sgi",
     "/usr/bin/convert -size 300x20 gradient:red-blue -depth 8 ppm:- | /usr/bin/pnmtosgi -rle > {OUT}", peer::netpbm,
     0},
    {"magick-wide.sgi", "/usr/bin/convert {DIR}/keyed.ppm -scale 500% -depth 8 SGI:{OUT}", peer::magick, 0},
    // The same files against netpbm's sgitopnm.
    {"sgi-rgb-rle-netpbm.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"sgi-rgb-verbatim-netpbm.sgi", "/usr/bin/pnmtosgi -verbatim {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"sgi-grey-rle-netpbm.sgi", "/usr/bin/pnmtosgi -rle {DIR}/grey.pgm > {OUT}", peer::netpbm, 0},
    {"sgi-flat-rle-netpbm.sgi", "/usr/bin/pnmtosgi -rle {DIR}/keyed.ppm > {OUT}", peer::netpbm, 0},
    {"magick-rgb-netpbm.sgi", "/usr/bin/convert {DIR}/src.ppm -depth 8 SGI:{OUT}", peer::netpbm, 0},
    {"magick-grey-plain-netpbm.sgi", "/usr/bin/convert {DIR}/grey.pgm -depth 8 -compress none SGI:{OUT}", peer::netpbm,
     0},
};

// A 512-byte header of the given fields.
bytes header(uint8_t storage, uint8_t bpc, uint16_t dimension, uint16_t x, uint16_t y, uint16_t z) {
    bytes out;
    append_be16(out, 474);
    out.push_back(storage);
    out.push_back(bpc);
    for (uint16_t v : {dimension, x, y, z}) append_be16(out, v);
    append_be32(out, 0);
    append_be32(out, 255);
    out.resize(512, 0);
    return out;
}

const damaged_row kDamaged[] = {
    // A run-length table entry pointing past the end of the file is data that ended early: the
    // row is zero and the page comes with a warning.
    {"sgi-table-past-end.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         store_be32(f.data() + 512 + 4 * 3, 0x7FFFFF00);
         return true;
     },
     0, -2650, "", ""},
    {"sgi-row-too-long.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         const size_t lengths = 512 + 4 * 3 * 45;
         store_be32(f.data() + lengths, 2 * 61 + 2);
         return true;
     },
     -2061, 0, "", ""},
    // Run-length rows cut short, verbatim planes cut short: zero rows and a warning.
    {"sgi-rle-cut.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         // The tables stay; the last stored row loses its end.
         const uint32_t last = load_be32(f.data() + 512 + 4 * (3 * 45 - 1));
         f.resize(last + 3);
         return true;
     },
     0, -2650, "", "", "Unexpected end"},
    {"sgi-rle-row-short.sgi", "/usr/bin/pnmtosgi -rle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         store_be32(f.data() + 512 + 4 * 3 * 45, 3);
         return true;
     },
     0, -2650, "", ""},
    {"sgi-verbatim-cut.sgi", "/usr/bin/pnmtosgi -verbatim {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // Huge sizes in a few bytes: tables and planes the file cannot hold.
    {"sgi-huge-verbatim.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 3, 65535, 65535, 4);
         f.resize(f.size() + 64, 0x22);
         return true;
     },
     -2051, 0, "", ""},
    {"sgi-huge-tables.sgi", nullptr,
     [](bytes& f) {
         f = header(1, 1, 3, 65535, 65535, 4);
         f.resize(f.size() + 64, 0x22);
         return true;
     },
     -2051, 0, "", ""},
    {"sgi-two-byte-samples.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 2, 3, 4, 4, 3);
         f.resize(f.size() + 96, 0x10);
         return true;
     },
     -2061, 0, "", ""},
    {"sgi-one-dimension.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 1, 8, 1, 1);
         f.resize(f.size() + 8, 0x10);
         return true;
     },
     -2061, 0, "", ""},
    // Dimensions the format does not define, Dimension 3 without planes, and a screen-map
    // channel are no page.
    {"sgi-dimension-0.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 0, 4, 2, 3);
         f.resize(f.size() + 24, 0x10);
         return true;
     },
     -2061, 0, "/usr/bin/sgitopnm {OUT} 2>&1", "illegal dimension"},
    {"sgi-dimension-4.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 4, 4, 2, 3);
         f.resize(f.size() + 24, 0x10);
         return true;
     },
     -2061, 0, "/usr/bin/sgitopnm {OUT} 2>&1", "illegal dimension"},
    {"sgi-no-planes.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 3, 4, 2, 0);
         f.resize(f.size() + 24, 0x10);
         return true;
     },
     -2061, 0, "/usr/bin/convert {OUT} PAM:/dev/null 2>&1", "improper image header"},
    {"sgi-screen-map.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 2, 4, 2, 1);
         store_be32(f.data() + 104, 2);
         f.resize(f.size() + 8, 0x10);
         return true;
     },
     -2061, 0, "", ""},
    {"sgi-zero-height.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 2, 8, 0, 1);
         return true;
     },
     -2061, 0, "", ""},
    {"sgi-short-header.sgi", nullptr,
     [](bytes& f) {
         f = header(0, 1, 2, 8, 8, 1);
         f.resize(300);
         return true;
     },
     -2052, 0, "", ""},
};

const rows_registration kRegistration{{"sgi", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
