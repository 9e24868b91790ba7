// The TGA family's rows of the format load test (imaging/formats/loadtest): files of each image
// type made by netpbm and ImageMagick, raw and run-length coded, both row orders, and hostile
// headers written byte by byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    // Bottom-first files: tgatoppm keeps the row order the descriptor names.
    {"netpbm-rle.tga", "/usr/bin/pamtotga {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"netpbm-raw.tga", "/usr/bin/pamtotga -norle {DIR}/src.ppm > {OUT}", peer::netpbm, 0},
    {"netpbm-cmap.tga", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/pamtotga -cmap > {OUT}", peer::netpbm, 0},
    {"netpbm-mono.tga", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pamtotga -mono > {OUT}", peer::netpbm, 0},
    {"netpbm-grey.tga", "/usr/bin/pamtotga -norle {DIR}/grey.pgm > {OUT}", peer::netpbm, 0},
    {"magick24.tga", "/usr/bin/convert {DIR}/src.ppm TGA:{OUT}", peer::netpbm, 0},
    {"magick-rle.tga", "/usr/bin/convert {DIR}/src.ppm -compress RLE TGA:{OUT}", peer::netpbm, 0},
    {"magick-palette.tga", "/usr/bin/convert {DIR}/src.ppm -colors 200 -type palette TGA:{OUT}", peer::netpbm, 0},
    {"magick-palette-rle.tga", "/usr/bin/convert {DIR}/src.ppm -colors 200 -type palette -compress RLE TGA:{OUT}",
     peer::netpbm, 0},
    {"magick-grey.tga", "/usr/bin/convert {DIR}/grey.pgm TGA:{OUT}", peer::netpbm, 0},
    {"magick-grey-rle.tga", "/usr/bin/convert {DIR}/grey.pgm -compress RLE TGA:{OUT}", peer::netpbm, 0},
    // Top-first files, in ImageMagick's stored order.
    {"magick-top.tga", "/usr/bin/convert {DIR}/src.ppm -orient TopLeft TGA:{OUT}", peer::magick, 0},
    {"magick-top-palette.tga", "/usr/bin/convert {DIR}/src.ppm -colors 60 -type palette -orient TopLeft TGA:{OUT}",
     peer::magick, 0},
    // With alpha nowhere 0: the page without KEEP_ALPHA is the colour samples.
    {"magick-alpha.tga",
     "/usr/bin/convert {DIR}/src.ppm -alpha set -channel A -fx '0.3+0.7*i/w' +channel -orient TopLeft -compress RLE "
     "TGA:{OUT}",
     peer::magick, 0},
};

// An 18-byte header; the footer's signature makes any header a TGA file for detection.
bytes tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, const bytes& data,
          bool footer = true) {
    bytes out(18 + data.size(), 0);
    out[2] = type;
    store_le16(out.data() + 12, w);
    store_le16(out.data() + 14, h);
    out[16] = depth;
    out[17] = descriptor;
    std::copy(data.begin(), data.end(), out.begin() + 18);
    if (footer) {
        append_le32(out, 0);
        append_le32(out, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        out.insert(out.end(), sig, sig + sizeof sig);
    }
    return out;
}

const damaged_row kDamaged[] = {
    {"tga-rle-cut.tga", "/usr/bin/pamtotga {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 2);
         return true;
     },
     0, -2650, "", ""},
    {"tga-raw-cut.tga", "/usr/bin/pamtotga -norle {DIR}/src.ppm > {OUT}",
     [](bytes& f) {
         f.resize(f.size() / 3);
         return true;
     },
     0, -2650, "", ""},
    // A raw packet the file ends inside.
    {"tga-packet-cut.tga", nullptr,
     [](bytes& f) {
         f = tga(10, 200, 2, 24, 0x20, {0x7F, 1, 2, 3}, false);
         return true;
     },
     0, -2650, "", ""},
    {"tga-depth40.tga", nullptr,
     [](bytes& f) {
         f = tga(2, 4, 4, 40, 0, bytes(80, 0));
         return true;
     },
     -2061, 0, "", ""},
    {"tga-depth0.tga", nullptr,
     [](bytes& f) {
         f = tga(2, 4, 4, 0, 0, bytes(80, 0));
         return true;
     },
     -2061, 0, "", ""},
    {"tga-zero-width.tga", nullptr,
     [](bytes& f) {
         f = tga(2, 0, 4, 24, 0, bytes(48, 0));
         return true;
     },
     -2061, 0, "", ""},
    {"tga-type0.tga", nullptr,
     [](bytes& f) {
         f = tga(0, 4, 4, 24, 0, bytes(48, 0));
         return true;
     },
     -2061, 0, "", ""},
    // 65535 x 65535 at 32 bits in a few bytes.
    {"tga-huge.tga", nullptr,
     [](bytes& f) {
         f = tga(10, 65535, 65535, 32, 0, {0xFF, 1, 2, 3, 4});
         return true;
     },
     -2051, 0, "", ""},
    // A footer naming an extension area past the end: the page loads, the area is reported broken.
    {"tga-extension-outside.tga", "/usr/bin/convert {DIR}/small.ppm TGA:{OUT}",
     [](bytes& f) {
         append_le32(f, 0x00FFFFFF);
         append_le32(f, 0);
         const char sig[] = "TRUEVISION-XFILE.";
         f.insert(f.end(), sig, sig + sizeof sig);
         return true;
     },
     0, -2100, "", ""},
};

const rows_registration kRegistration{{"tga", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
