// The CUT rows of the format load test (imaging/formats/loadtest): files from the family's
// generator (make_cut.py), which ImageMagick reads with the grey ramp, and damaged and hostile
// files.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define MAKE_CUT "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/cut/make_cut.py "

// A W x H ramp of the generator's, as a CUT file.
#define CUT_RAMP(w, h) \
    { "ramp-" #w "x" #h ".cut", MAKE_CUT "--ramp " #w "x" #h " {OUT}", peer::magick, 0 }

const load_row kRows[] = {
    {"grey.cut", MAKE_CUT "{DIR}/grey.pgm {OUT}", peer::magick, 0},
    {"keyed.cut", MAKE_CUT "{DIR}/keyed.pgm {OUT}", peer::magick, 0},
    {"small.cut", MAKE_CUT "{DIR}/small.ppm {OUT}", peer::magick, 0},
    // Lines ended by the code 0x80.
    {"end-0x80.cut", MAKE_CUT "--end-0x80 {DIR}/src.ppm {OUT}", peer::magick, 0},
    // Files of 1 to 3 and 9 to 11 lines, whose header holds a TGA image type (the height's low
    // byte) and, in a ramp whose eighth byte is 8, a TGA pixel depth; one line 10 or 266 pixels
    // wide begins as a PCX header does (0A, below 6, 01): they stay CUT files.
    CUT_RAMP(10, 1),
    CUT_RAMP(10, 2),
    CUT_RAMP(10, 3),
    CUT_RAMP(10, 9),
    CUT_RAMP(10, 10),
    CUT_RAMP(10, 11),
    CUT_RAMP(266, 1),
    CUT_RAMP(266, 2),
    CUT_RAMP(266, 3),
    CUT_RAMP(266, 9),
    CUT_RAMP(266, 10),
    CUT_RAMP(266, 11),
    {"grey-1.cut", "/usr/bin/pamcut -height 1 {DIR}/grey.pgm > {OUT}.pgm && " MAKE_CUT "{OUT}.pgm {OUT}", peer::magick,
     0},
    {"grey-3.cut", "/usr/bin/pamcut -height 3 {DIR}/grey.pgm > {OUT}.pgm && " MAKE_CUT "{OUT}.pgm {OUT}", peer::magick,
     0},
    {"grey-10.cut", "/usr/bin/pamcut -height 10 {DIR}/grey.pgm > {OUT}.pgm && " MAKE_CUT "{OUT}.pgm {OUT}",
     peer::magick, 0},
};

// A header of the given sizes, then the bytes.
bytes cut(uint16_t w, uint16_t h, std::initializer_list<uint8_t> data) {
    bytes out;
    for (uint16_t v : {w, h, uint16_t{0}}) append_le16(out, v);
    out.insert(out.end(), data);
    return out;
}

const damaged_row kDamaged[] = {
    // Lines cut short, and lines missing: zero pixels and a warning.
    {"cut-cut.cut", MAKE_CUT "{DIR}/grey.pgm {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // Runs and literals past the row and past the line's count, then the data ends. (A file of 1
    // to 3 lines has a TGA header's image type.)
    {"cut-runs-past-row.cut", nullptr,
     [](bytes& f) {
         f = cut(4, 5, {5, 0, 0xFF, 9, 0x7F, 1, 2, 3, 0, 0x10, 1, 2, 3});
         return true;
     },
     0, -2650, "", ""},
    // Huge sizes in a few bytes are refused before anything is allocated.
    {"cut-huge.cut", nullptr,
     [](bytes& f) {
         f = cut(32768, 32768, {4, 0, 0xFF, 1, 0xFF, 1});
         return true;
     },
     -2051, 0, "", ""},
};

const rows_registration kRegistration{{"cut", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
