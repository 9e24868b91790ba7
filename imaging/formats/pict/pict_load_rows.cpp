// The PICT rows of the format load test (imaging/formats/loadtest): pictures from netpbm and
// ImageMagick (bitmaps, colour tables, direct pixels, QuickTime JPEG), and damaged and hostile
// pictures: opcode data past the end, wide records in small bands, huge and empty rects, a huge
// JPEG frame in a tiny picture.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    {"ppmtopict8.pict", "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/ppmtopict > {OUT}", peer::magick, 0},
    {"ppmtopict-grey.pict", "/usr/bin/ppmtopict {DIR}/grey.pgm > {OUT}", peer::magick, 0},
    {"ppmtopict-odd.pict", "/usr/bin/pnmquant 50 {DIR}/small.ppm | /usr/bin/ppmtopict > {OUT}", peer::magick, 0},
    {"magick24.pict", "/usr/bin/convert {DIR}/src.ppm PICT:{OUT}", peer::magick, 0},
    {"magick24-flat.pict", "/usr/bin/convert {DIR}/keyed.ppm PICT:{OUT}", peer::magick, 0},
    // ImageMagick's colour tables hold 16-bit values; a page's palette keeps their high bytes.
    {"magick8.pict", "/usr/bin/convert {DIR}/src.ppm -colors 100 -type Palette PICT:{OUT}", peer::magick, 1},
    {"magick1.pict", "/usr/bin/convert {DIR}/grey.pgm -monochrome PICT:{OUT}", peer::magick, 0},
};

// The start of a version 2 picture: file header, size, frame, version and extended header,
// then the opcodes given.
bytes picture(int16_t h, int16_t w, std::initializer_list<uint8_t> ops) {
    bytes f(512, 0);
    append_be16(f, 0);
    for (int16_t v : {int16_t{0}, int16_t{0}, h, w}) append_be16(f, static_cast<uint16_t>(v));
    for (uint16_t v : {0x0011, 0x02FF, 0x0C00, 0xFFFE, 0x0000, 0x0048, 0x0000, 0x0048, 0x0000}) append_be16(f, v);
    for (int16_t v : {int16_t{0}, int16_t{0}, h, w}) append_be16(f, static_cast<uint16_t>(v));
    append_be32(f, 0);
    f.insert(f.end(), ops);
    return f;
}

void rect(bytes& f, int16_t top, int16_t left, int16_t bottom, int16_t right) {
    for (int16_t v : {top, left, bottom, right}) append_be16(f, static_cast<uint16_t>(v));
}

// A direct bits rect of 32-bit pixels, pack type 4, with the row bytes given.
bytes direct_bits(int16_t h, int16_t w, uint16_t row_bytes) {
    bytes f = picture(h, w, {0x00, 0x9A});
    append_be32(f, 0xFF);
    append_be16(f, row_bytes | 0x8000);
    rect(f, 0, 0, h, w);
    for (uint16_t v : {0, 4}) append_be16(f, v);
    append_be32(f, 0);
    append_be32(f, 72u << 16);
    append_be32(f, 72u << 16);
    for (uint16_t v : {16, 32, 3, 8}) append_be16(f, v);
    for (int i = 0; i < 3; ++i) append_be32(f, 0);
    rect(f, 0, 0, h, w);
    rect(f, 0, 0, h, w);
    append_be16(f, 0x40);
    return f;
}

// A QuickTime compressed opcode around a JPEG stream.
bytes quicktime(const bytes& jpeg, uint16_t w, uint16_t h) {
    bytes f = picture(16, 16, {0x82, 0x00});
    bytes op;
    append_be16(op, 0);
    for (uint32_t v : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) append_be32(op, v);
    append_be32(op, 0);
    rect(op, 0, 0, 0, 0);
    append_be16(op, 0x40);
    rect(op, 0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w));
    append_be32(op, 0);
    append_be32(op, 0);
    append_be32(op, 86);
    op.insert(op.end(), {'j', 'p', 'e', 'g'});
    op.resize(op.size() + 24, 0);
    append_be16(op, w);
    append_be16(op, h);
    append_be32(op, 72u << 16);
    append_be32(op, 72u << 16);
    append_be32(op, static_cast<uint32_t>(jpeg.size()));
    append_be16(op, 1);
    op.resize(op.size() + 32, 0);
    append_be16(op, 24);
    append_be16(op, 0xFFFF);
    op.insert(op.end(), jpeg.begin(), jpeg.end());
    append_be32(f, static_cast<uint32_t>(op.size()));
    f.insert(f.end(), op.begin(), op.end());
    append_be16(f, 0x00FF);
    return f;
}

const damaged_row kDamaged[] = {
    // Rows cut short: the page comes with zeros where the data ended, and a warning.
    {"pict-cut.pict", "/usr/bin/convert {DIR}/src.ppm PICT:{OUT}",
     [](bytes& f) {
         f.resize(f.size() * 2 / 3);
         return true;
     },
     0, -2650, "", ""},
    // A long comment whose length runs past the end, and nothing drawn before it.
    {"pict-comment-past-end.pict", nullptr,
     [](bytes& f) {
         f = picture(10, 10, {0x00, 0xA1, 0x00, 0x01, 0xFF, 0xF0});
         f.resize(f.size() + 20, 0);
         return true;
     },
     -2394, 0, "", ""},
    {"pict-vectors-only.pict", nullptr,
     [](bytes& f) {
         f = picture(10, 10, {0x00, 0x1E, 0x00, 0xFF});
         return true;
     },
     -2394, 0, "", ""},
    // A record announcing rows of 32767 bytes in a band 2 pixels wide: read within both.
    {"pict-wide-record.pict", nullptr,
     [](bytes& f) {
         f = direct_bits(2, 2, 0x7FFF);
         for (int i = 0; i < 2; ++i) {
             append_be16(f, 0x7FF0);
             f.insert(f.end(), {0x81, 0x55});
         }
         return true;
     },
     0, -2650, "", ""},
    // Huge rects in a few bytes are refused before anything is allocated.
    {"pict-huge.pict", nullptr,
     [](bytes& f) {
         f = direct_bits(0x7FFF, 0x1FFF, 0x7FFC);
         for (int i = 0; i < 40; ++i) f.insert(f.end(), {0x02, 0x81, 0x00});
         return true;
     },
     -2051, 0, "", ""},
    {"pict-inverted.pict", nullptr,
     [](bytes& f) {
         f = direct_bits(-5, 10, 40);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"pict-depth-2.pict", nullptr,
     [](bytes& f) {
         f = direct_bits(4, 4, 16);
         store_be16(&f[f.size() - 36], 2);
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2112, 0, "", ""},
    // A version 2 picture without its header opcode.
    {"pict-no-header-op.pict", nullptr,
     [](bytes& f) {
         f = direct_bits(4, 4, 16);
         f[526] = 0x0D;
         f.resize(f.size() + 64, 0);
         return true;
     },
     -2060, 0, "", ""},
    // A JPEG frame of 65535 x 65535 inside a picture of a few hundred bytes: the JFIF filter refuses it.
    {"pict-huge-jpeg.pict", "/usr/bin/cjpeg -outfile {OUT} {DIR}/small.ppm",
     [](bytes& f) {
         if (!jpeg_sof0_size_set(f, 65535, 65535)) return false;
         f = quicktime(f, 65535, 65535);
         return true;
     },
     -2051, 0, "", ""},
};

const rows_registration kRegistration{{"pict", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
