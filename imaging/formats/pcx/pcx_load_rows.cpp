// The PCX family's rows of the format load test (imaging/formats/loadtest): PCX and DCX files made
// by netpbm in its plane layouts (one to four bit planes) and by ImageMagick (four 8-bit planes
// with alpha), and hostile headers written byte by byte.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    {"planes4.pcx", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/ppmtopcx > {OUT}", peer::netpbm, 0},
    {"packed4.pcx", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/ppmtopcx -packed > {OUT}", peer::netpbm, 0},
    {"bit8.pcx", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/ppmtopcx -8bit > {OUT}", peer::netpbm, 0},
    {"bit24.pcx", "/usr/bin/ppmtopcx -24bit {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"mono.pcx", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/ppmtopcx > {OUT}", peer::netpbm, 0},
    // Two and three planes of one bit (4 and 8 colours of the header's palette).
    {"planes2.pcx", "/usr/bin/pnmquant 4 {DIR}/src.ppm | /usr/bin/ppmtopcx -planes 2 > {OUT}", peer::netpbm, 0},
    {"planes3.pcx", "/usr/bin/pnmquant 8 {DIR}/src.ppm | /usr/bin/ppmtopcx -planes 3 > {OUT}", peer::netpbm, 0},
    {"planes3-few.pcx", "/usr/bin/pnmquant 5 {DIR}/small.ppm | /usr/bin/ppmtopcx -planes 3 > {OUT}", peer::netpbm, 0},
    {"planes2-odd.pcx", "/usr/bin/pnmquant 3 {DIR}/small.ppm | /usr/bin/ppmtopcx -planes 2 > {OUT}", peer::netpbm, 0},
    // Four 8-bit planes: red, green, blue and alpha (pcxtoppm lays the colours over black, so
    // ImageMagick, which keeps the alpha, is the peer).
    {"rgba.pcx", "/usr/bin/convert {DIR}/alpha.pam PCX:{OUT}", peer::magick, 0},
    {"magick24.pcx", "/usr/bin/convert {DIR}/src.ppm PCX:{OUT}", peer::magick, 0},
    {"magick8.pcx", "/usr/bin/convert {DIR}/src.ppm -colors 200 -type palette PCX:{OUT}", peer::magick, 0},
    {"magick1.pcx", "/usr/bin/convert {DIR}/grey.pgm -monochrome PCX:{OUT}", peer::magick, 0},
    {"magick8.dcx", "/usr/bin/convert {DIR}/src.ppm -colors 200 -type palette DCX:{OUT}", peer::magick, 0},
    {"magick24.dcx", "/usr/bin/convert {DIR}/small.ppm DCX:{OUT}", peer::magick, 0},
};

// A run-length coded PCX header of width x height at bits per plane and planes.
bytes pcx_header(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t bits, uint8_t planes, uint16_t bpl) {
    bytes out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = bits;
    store_le16(out.data() + 4, x1);
    store_le16(out.data() + 6, y1);
    store_le16(out.data() + 8, x2);
    store_le16(out.data() + 10, y2);
    out[65] = planes;
    store_le16(out.data() + 66, bpl);
    return out;
}

const damaged_row kDamaged[] = {
    // Coded data that ends early: the rows it does not reach are zero, with a warning.
    {"pcx-cut.pcx", "/usr/bin/ppmtopcx -24bit {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    // A run that the file ends inside.
    {"pcx-run-cut.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 7, 3, 8, 1, 8);
         f.push_back(0xFF);
         return true;
     },
     0, -2650, "", ""},
    // BytesPerLine shorter than the width needs.
    {"pcx-short-lines.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 31, 1, 8, 1, 4);
         for (int i = 0; i < 2; ++i) f.insert(f.end(), {0xC4, 7});
         return true;
     },
     0, -2650, "", ""},
    {"pcx-inverted.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(20, 0, 10, 9, 8, 1, 12);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"pcx-zero-bpl.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 9, 9, 8, 1, 0);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"pcx-depth2.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 9, 9, 2, 1, 4);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2060, 0, "", ""},
    {"pcx-depth16.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 9, 9, 8, 2, 10);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2060, 0, "", ""},
    // Four 8-bit planes whose data ends early: the rest is zero (transparent), with a warning.
    {"pcx-rgba-cut.pcx", "/usr/bin/convert {DIR}/alpha.pam PCX:{OUT}", keep_part(1, 2), 0, -2650, "", ""},
    // 65535 x 65535 at 24 bits in a few bytes: refused before the raster is allocated.
    {"pcx-huge.pcx", nullptr,
     [](bytes& f) {
         f = pcx_header(0, 0, 65534, 65534, 8, 3, 65534);
         f.insert(f.end(), {0xFF, 0, 0xFF, 0});
         return true;
     },
     -2051, 0, "", ""},
    // DCX: a table of 1024 entries without an end mark, all naming one page, whose data is cut.
    {"dcx-full.dcx", "/usr/bin/convert {DIR}/src.ppm DCX:{OUT}",
     [](bytes& f) {
         if (f.size() < 4100 + 200) return false;
         for (int i = 0; i < 1024; ++i) store_le32(f.data() + 4 + 4 * i, 4100);
         f.resize(4100 + 200);
         return true;
     },
     0, -2650, "", ""},
    // A table the file ends inside.
    {"dcx-cut-table.dcx", nullptr,
     [](bytes& f) {
         f.clear();
         append_le32(f, 987654321);
         append_le32(f, 4100);
         f.resize(f.size() + 2, 0xFF);
         return true;
     },
     -2060, 0, "", ""},
    {"dcx-page-outside.dcx", nullptr,
     [](bytes& f) {
         f.clear();
         append_le32(f, 987654321);
         append_le32(f, 0x7FFFFFF0);
         f.resize(4100, 0);
         return true;
     },
     -2052, 0, "", ""},
};

const rows_registration kRegistration{{"pcx", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
