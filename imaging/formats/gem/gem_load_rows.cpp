// The GEM raster rows of the format load test (imaging/formats/loadtest): files from netpbm's
// pbmtogem and 4-plane files from the family's generator (make_gem.py: vertical replication,
// pattern runs, solid runs, bit strings), compared with gemtopnm; damaged and hostile files.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define MAKE_GEM "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/gem/make_gem.py "

// gemtopnm gives 4-plane colours in 2 bits a channel: 182 comes as 170, so the generator leaves
// out the two greys (218 and 109), which it gives further off.
const load_row kRows[] = {
    {"pbmtogem.gem", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtogem > {OUT}", peer::netpbm, 0},
    {"pbmtogem-flat.gem", "/usr/bin/pgmtopbm -threshold {DIR}/keyed.pgm | /usr/bin/pbmtogem > {OUT}", peer::netpbm, 0},
    {"pbmtogem-odd.gem", "/usr/bin/ppmtopgm {DIR}/small.ppm | /usr/bin/pgmtopbm | /usr/bin/pbmtogem > {OUT}",
     peer::netpbm, 0},
    {"gen1-bands.gem", MAKE_GEM "--planes 1 --bands {DIR}/src.ppm {OUT}", peer::netpbm, 0},
    {"gen4.gem", MAKE_GEM "--planes 4 {DIR}/src.ppm {OUT}", peer::netpbm, 12},
    {"gen4-bands.gem", MAKE_GEM "--planes 4 --bands {DIR}/src.ppm {OUT}", peer::netpbm, 12},
    {"gen4-pattern3.gem", MAKE_GEM "--planes 4 --bands --pattern-length 3 {DIR}/keyed.ppm {OUT}", peer::netpbm, 12},
};

// A header of the given fields, then the bytes.
bytes gem(uint16_t words, uint16_t planes, uint16_t pattern, uint16_t w, uint16_t h,
          std::initializer_list<uint8_t> data) {
    bytes out;
    for (uint16_t v : {uint16_t{1}, words, planes, pattern, uint16_t{85}, uint16_t{85}, w, h}) append_be16(out, v);
    if (words == 9) append_be16(out, 0);
    out.insert(out.end(), data);
    return out;
}

const damaged_row kDamaged[] = {
    // Data cut short: the rest of the page is zero, with a warning.
    {"gem-cut.gem", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pbmtogem > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    {"gem4-cut.gem", MAKE_GEM "--planes 4 --bands {DIR}/src.ppm {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // Runs past the row: solid runs of 127 bytes, a pattern of 300 bytes repeated 255 times and
    // bit strings longer than the 2-byte line; the third scan line is missing.
    {"gem-runs-past-row.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 4, 300, 12, 3, {0x00, 0x00, 0xFF, 0x02, 0xFF, 0x7F, 0x80, 0x05, 1, 2, 3, 4, 5, 0x00, 0xFF});
         f.resize(f.size() + 300, 0x5A);
         return true;
     },
     0, -2650, "", ""},
    // Huge sizes in a few bytes are refused before anything is allocated.
    {"gem-huge.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 8, 1, 65535, 65535, {0xFF, 0xFF, 0xFF, 0xFF});
         return true;
     },
     -2051, 0, "", ""},
    {"gem-zero-width.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 1, 1, 0, 10, {0x05, 0x05});
         return true;
     },
     -2061, 0, "", ""},
    {"gem-planes-3.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 3, 1, 8, 2, {0x81, 0x81, 0x81, 0x81, 0x81, 0x81});
         return true;
     },
     -3300, 0, "", ""},
    // A nine-word header whose ninth word is missing.
    {"gem-short-header.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 1, 1, 8, 2, {});
         f[3] = 9;
         return true;
     },
     -2052, 0, "", ""},
    // A bit string of no bytes.
    {"gem-empty-bit-string.gem", nullptr,
     [](bytes& f) {
         f = gem(8, 1, 1, 16, 2, {0x80, 0x00, 0x82, 0x82});
         return true;
     },
     -1005, 0, "", ""},
};

const rows_registration kRegistration{{"gem", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
