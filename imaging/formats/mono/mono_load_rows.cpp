// The MacPaint, MSP and WBMP rows of the format load test (imaging/formats/loadtest): MacPaint
// documents from netpbm (also behind a MacBinary header), WBMP files from netpbm and ImageMagick,
// MSP version 1 files from Pillow and version 2 files from make_fixtures.py read by Pillow, and
// damaged and hostile files.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define BITMAP "/usr/bin/pgmtopbm -threshold {DIR}/grey.pgm > {OUT}.pbm && "
#define FIXTURES "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/mono/make_fixtures.py "
#define PILLOW_MSP \
    "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], \"MSP\")' "

const load_row kRows[] = {
    {"paint.mac", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtomacp > {OUT}", peer::netpbm, 0},
    {"paint-dither.mac",
     "/usr/bin/pamscale -xsize 576 -ysize 720 {DIR}/grey.pgm | /usr/bin/pgmtopbm | /usr/bin/pbmtomacp > {OUT}",
     peer::netpbm, 0},
    {"paint-macbinary.mac",
     "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtomacp > {OUT}.doc && " FIXTURES "macbinary {OUT}.doc {OUT}",
     peer::netpbm, 0},
    {"netpbm.wbmp", BITMAP "/usr/bin/pbmtowbmp {OUT}.pbm > {OUT}", peer::netpbm, 0},
    {"netpbm-dither.wbmp", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtowbmp > {OUT}", peer::netpbm, 0},
    {"magick.wbmp", "/usr/bin/convert {DIR}/grey.pgm -monochrome WBMP:{OUT}", peer::magick, 0},
    {"magick-small.wbmp", "/usr/bin/convert {DIR}/small.ppm -monochrome WBMP:{OUT}", peer::magick, 0},
    {"pillow.msp", BITMAP PILLOW_MSP "{OUT}.pbm {OUT}", peer::pillow, 0},
    {"pillow-dither.msp", "/usr/bin/pgmtopbm {DIR}/grey.pgm > {OUT}.pbm && " PILLOW_MSP "{OUT}.pbm {OUT}", peer::pillow,
     0},
    {"lins.msp", BITMAP FIXTURES "lins {OUT}.pbm {OUT}", peer::pillow, 0},
    {"lins-dither.msp", "/usr/bin/pgmtopbm {DIR}/grey.pgm > {OUT}.pbm && " FIXTURES "lins {OUT}.pbm {OUT}",
     peer::pillow, 0},
};

// An MSP header with its checksum.
bytes msp_header(const char* key, uint16_t width, uint16_t height) {
    bytes f(key, key + 4);
    uint16_t words[12] = {load_le16(reinterpret_cast<const uint8_t*>(key)),
                          load_le16(reinterpret_cast<const uint8_t*>(key) + 2),
                          width,
                          height,
                          1,
                          1,
                          1,
                          1,
                          0,
                          0,
                          1,
                          1};
    uint16_t sum = 0;
    for (uint16_t w : words) sum ^= w;
    for (int i = 2; i < 12; ++i) append_le16(f, words[i]);
    append_le16(f, sum);
    f.resize(32, 0);
    return f;
}

const damaged_row kDamaged[] = {
    {"paint-cut.mac", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtomacp > {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // WBMP files are found by their length matching their size, so a damaged one is not taken
    // for WBMP by content: mono_test.cpp loads those with the format named.
    {"msp-cut.msp", "/usr/bin/pgmtopbm {DIR}/grey.pgm > {OUT}.pbm && " PILLOW_MSP "{OUT}.pbm {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    {"lins-cut.msp", "/usr/bin/pgmtopbm {DIR}/grey.pgm > {OUT}.pbm && " FIXTURES "lins {OUT}.pbm {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 3 / 4);
         return true;
     },
     0, -2650, "", ""},
    // A row-length table that sends the rows past the end of the file.
    {"lins-map-past-end.msp", nullptr,
     [](bytes& f) {
         f = msp_header("LinS", 64, 4);
         for (int y = 0; y < 4; ++y) append_le16(f, 0xFFFF);
         f.insert(f.end(), {0, 8, 0xFF});
         return true;
     },
     0, -2650, "", ""},
    // The table itself longer than the file.
    {"lins-map-cut.msp", nullptr,
     [](bytes& f) {
         f = msp_header("LinS", 64, 60000);
         f.resize(f.size() + 100, 0);
         return true;
     },
     -2051, 0, "", ""},
    {"lins-run-too-long.msp", nullptr,
     [](bytes& f) {
         f = msp_header("LinS", 16, 1);
         append_le16(f, 3);
         f.insert(f.end(), {0, 200, 0xFF});
         return true;
     },
     -2080, 0, "", ""},
    {"msp-checksum.msp", nullptr,
     [](bytes& f) {
         f = msp_header("DanM", 16, 2);
         f[24] ^= 1;
         f.resize(f.size() + 4, 0xFF);
         return true;
     },
     -2060, 0, "", ""},
    {"msp-huge.msp", nullptr,
     [](bytes& f) {
         f = msp_header("DanM", 65535, 65535);
         f.resize(f.size() + 64, 0xFF);
         return true;
     },
     -2051, 0, "", ""},
};

#undef BITMAP
#undef FIXTURES
#undef PILLOW_MSP

const rows_registration kRegistration{{"mono", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
