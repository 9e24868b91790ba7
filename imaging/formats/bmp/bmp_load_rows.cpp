// The BMP family's rows of the format load test (imaging/formats/loadtest): bitmaps, icons and
// cursors made by netpbm and ImageMagick, and damaged RLE8 bitmaps written byte by byte.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    // BMP, made by netpbm and ImageMagick.
    {"bmp1.bmp", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp4.bmp", "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp8.bmp", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/ppmtobmp > {OUT}", peer::magick, 0},
    {"bmp24.bmp", "/usr/bin/ppmtobmp {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"os2.bmp", "/usr/bin/ppmtobmp -os2 {DIR}/src.ppm > {OUT}", peer::magick, 0},
    {"bmp3-24.bmp", "/usr/bin/convert {DIR}/src.ppm BMP3:{OUT}", peer::magick, 0},
    {"bmp-32.bmp", "/usr/bin/convert {DIR}/alpha.pam -define bmp:format=bmp4 BMP:{OUT}", peer::magick, 0},
    {"rle8.bmp", "/usr/bin/convert {DIR}/src.ppm -colors 200 -compress RLE BMP3:{OUT}", peer::magick, 0},
    // Icons and cursors (the BMP family), made by ImageMagick.
    {"icon32.ico", "/usr/bin/convert {DIR}/alpha.pam -resize 32x32! ICO:{OUT}", peer::magick, 0},
    {"icon16.ico", "/usr/bin/convert {DIR}/src.ppm -resize 16x16! -colors 16 -type Palette ICO:{OUT}", peer::magick, 0},
    {"cursor.cur", "/usr/bin/convert {DIR}/src.ppm -resize 32x32! CUR:{OUT}", peer::magick, 0},
    {"rle8-flat.bmp",
     "/usr/bin/convert -size 61x45 xc:red -fill blue -draw 'rectangle 5,5 40,30' -type Palette "
     "-compress RLE BMP3:{OUT}",
     peer::magick, 0},
};

// An 8 x 2 RLE8 BMP with a grey palette holding the given codes.
bytes rle8_bmp(const bytes& codes) {
    bytes out = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 1024;
    append_le32(out, offset + static_cast<uint32_t>(codes.size()));
    append_le32(out, 0);
    append_le32(out, offset);
    append_le32(out, 40);
    append_le32(out, 8);
    append_le32(out, 2);
    append_le16(out, 1);
    append_le16(out, 8);
    append_le32(out, 1);  // RLE8
    append_le32(out, static_cast<uint32_t>(codes.size()));
    append_le32(out, 2835);
    append_le32(out, 2835);
    append_le32(out, 256);
    append_le32(out, 0);
    for (uint32_t i = 0; i < 256; ++i) append_le32(out, i * 0x010101u);
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

const damaged_row kDamaged[] = {
    // RLE8 BMP: data that ends early or runs past its row still loads, with a warning.
    {"rle8-cut.bmp", nullptr,
     [](bytes& f) {
         f = rle8_bmp({8, 3, 0, 0, 4});
         return true;
     },
     0, -2051, "", ""},
    {"rle8-overrun.bmp", nullptr,
     [](bytes& f) {
         f = rle8_bmp({200, 7, 0, 0, 8, 3, 0, 1});
         return true;
     },
     0, -2051, "", ""},
    {"rle8-cut-magick.bmp", "/usr/bin/convert {DIR}/src.ppm -colors 200 -compress RLE BMP3:{OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2051, "", ""},
};

const rows_registration kRegistration{{"bmp", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
