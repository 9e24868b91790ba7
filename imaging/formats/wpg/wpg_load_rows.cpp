// The WPG rows of the format load test (imaging/formats/loadtest): files from the family's
// generator (make_wpg.py: both bitmap records, colour maps, row repeats, 0xFF runs, 32-bit record
// lengths), compared with ImageMagick; damaged and hostile files.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

#define MAKE_WPG "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/wpg/make_wpg.py "

const load_row kRows[] = {
    {"wpg8.wpg", MAKE_WPG "--depth 8 {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg8-bands.wpg", MAKE_WPG "--depth 8 --bands {DIR}/keyed.ppm {OUT}", peer::magick, 0},
    {"wpg4-bands.wpg", MAKE_WPG "--depth 4 --bands {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg4-odd.wpg", MAKE_WPG "--depth 4 {DIR}/small.ppm {OUT}", peer::magick, 0},
    {"wpg1-bands.wpg", MAKE_WPG "--depth 1 --bands {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg24-bands.wpg", MAKE_WPG "--depth 24 --bands {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg8-type2.wpg", MAKE_WPG "--depth 8 --type 2 {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg8-long.wpg", MAKE_WPG "--depth 8 --long-lengths --bands {DIR}/src.ppm {OUT}", peer::magick, 0},
    // Colour maps of fewer colours than the depth can name.
    {"wpg8-map200.wpg", MAKE_WPG "--depth 8 --map-entries 200 {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg8-map16.wpg", MAKE_WPG "--depth 8 --map-entries 16 --bands {DIR}/src.ppm {OUT}", peer::magick, 0},
    {"wpg4-map9.wpg", MAKE_WPG "--depth 4 --map-entries 9 {DIR}/src.ppm {OUT}", peer::magick, 0},
};

// The 16-byte header, then the records.
bytes wpg(std::initializer_list<uint8_t> records) {
    bytes out = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};
    for (uint8_t b : records) out.push_back(b);
    return out;
}

// A type 1 bitmap record of the given fields and coded rows (a one-byte length).
bytes bitmap(uint16_t w, uint16_t h, uint16_t depth, const bytes& rows) {
    bytes out = {0x0B, static_cast<uint8_t>(10 + rows.size())};
    for (uint16_t v : {w, h, depth, uint16_t{75}, uint16_t{75}}) append_le16(out, v);
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

// A colour map record of n grey entries.
bytes colour_map(int n) {
    bytes out = {0x0E, 0xFF};
    append_le16(out, static_cast<uint16_t>(4 + 3 * n));
    append_le16(out, 0);
    append_le16(out, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) out.insert(out.end(), 3, static_cast<uint8_t>(i));
    return out;
}

bytes joined(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const bytes kEnd = {0x10, 0};

const damaged_row kDamaged[] = {
    // A file cut short: the bitmap record's length runs past the end.
    {"wpg-cut.wpg", MAKE_WPG "--depth 8 {DIR}/src.ppm {OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     -2052, 0, "", ""},
    // Coded rows that end before the image: the rest is zero, with a warning. Runs and literals
    // past the row are cut at its end, a literal past the data at the data's end.
    {"wpg-rows-short.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({}), colour_map(256), bitmap(5, 40, 8, {0xFF, 7, 0x80, 0x09, 0x00, 0x03, 0x7F, 1, 2}), kEnd});
         return true;
     },
     0, -2650, "", ""},
    // A 1-bit bitmap without a colour map: no usable bitmap before the end.
    {"wpg-no-map.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({}), bitmap(8, 2, 1, {0x82, 0x55}), kEnd});
         return true;
     },
     -3605, 0, "", ""},
    // A record whose 32-bit length runs far past the end.
    {"wpg-length-past-end.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}), colour_map(256), kEnd});
         return true;
     },
     -2052, 0, "", ""},
    {"wpg-depth-7.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({}), colour_map(256), bitmap(4, 2, 7, {0x88, 1}), kEnd});
         return true;
     },
     -2061, 0, "", ""},
    {"wpg-zero-width.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({}), colour_map(256), bitmap(0, 2, 8, {0x88, 1}), kEnd});
         return true;
     },
     -2394, 0, "", ""},
    // Huge sizes in a few bytes are refused before anything is allocated.
    {"wpg-huge.wpg", nullptr,
     [](bytes& f) {
         f = joined({wpg({}), colour_map(256), bitmap(65535, 65535, 24, {0x00, 0x00}), kEnd});
         return true;
     },
     -2051, 0, "", ""},
};

const rows_registration kRegistration{{"wpg", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
