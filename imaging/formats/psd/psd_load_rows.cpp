// The PSD and PSB rows of the format load test (imaging/formats/loadtest): documents ImageMagick
// writes (RGB, CMYK, grey; 8 and 16 bits; layered; PackBits and raw), loaded merged, and damaged
// and hostile documents.
#include <cstdint>
#include <vector>

#include <pxcore/pxcore.h>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

// The merged image of a layered document is ImageMagick's first image.
constexpr const char* kFirstImage = "/usr/bin/convert '{OUT}[0]' -depth 16 PAM:- 2>/dev/null";

// Three layers over the source: an opaque one, a half transparent one reaching past the canvas, a
// hidden one.
#define PSD_LAYERS                                                                                              \
    "\\( -size 30x20 xc:'#208040' -repage +5+7 \\) "                                                            \
    "\\( -size 40x12 gradient:yellow-navy -alpha set -channel A -evaluate set 50% +channel -repage +40+30 \\) " \
    "\\( {DIR}/small.ppm -repage +2+2 \\) "

// GIMP's documents (batch mode): a layer section that ends with the layers, and odd layer
// information unpadded with PackBits layers. GIMP's ICC v4 profile is taken out of these (its text
// tags are of a type the profile reader does not take: a warning, in the damaged table).
#define GIMP_FIXTURE(args) "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/psd/psd_gimp_fixture.py {OUT} " args
// GIMP's top layer at (5, 7) is ImageMagick's third image.
constexpr const char* kGimpTopLayer = "/usr/bin/convert '{OUT}[2]' -depth 16 PAM:- 2>/dev/null";

void top_layer(bool loading) { PX_fltr_ctrl_set(36, "READ_LAYER_INDEX", loading ? 1 : -1, 4); }

const load_row kRows[] = {
    {"gimp-layers-rle.psd", GIMP_FIXTURE("1"), peer::command, 0, -1, 0, false, 1, kFirstImage},
    {"gimp-layers-raw.psd", GIMP_FIXTURE("0"), peer::command, 0, -1, 0, false, 1, kFirstImage},
    {"gimp-top-layer-rle.psd", GIMP_FIXTURE("1"), peer::command, 0, -1, 0, false, 1, kGimpTopLayer, top_layer},
    {"gimp-top-layer-raw.psd", GIMP_FIXTURE("0"), peer::command, 0, -1, 0, false, 1, kGimpTopLayer, top_layer},
    {"magick-rgb-rle.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}", peer::magick, 0},
    {"magick-rgb-raw.psd", "/usr/bin/convert {DIR}/src.ppm -compress None PSD:{OUT}", peer::magick, 0},
    {"magick-grey-rle.psd", "/usr/bin/convert {DIR}/grey.pgm -compress RLE PSD:{OUT}", peer::magick, 0},
    {"magick-grey-raw.psd", "/usr/bin/convert {DIR}/grey.pgm -compress None PSD:{OUT}", peer::magick, 0},
    {"magick-rgb16-rle.psd", "/usr/bin/convert {DIR}/src16.ppm -compress RLE PSD:{OUT}", peer::magick, 0},
    {"magick-rgb16-raw.psd", "/usr/bin/convert {DIR}/src16.ppm -compress None PSD:{OUT}", peer::magick, 0},
    {"magick-grey16.psd", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray PSD:{OUT}", peer::magick, 0},
    {"magick-cmyk-rle.psd", "/usr/bin/convert {DIR}/src.ppm -colorspace CMYK -compress RLE PSD:{OUT}", peer::command, 0,
     -1, 0, false, 1, kFirstImage},
    {"magick-cmyk-raw.psd", "/usr/bin/convert {DIR}/src.ppm -colorspace CMYK -compress None PSD:{OUT}", peer::command,
     0, -1, 0, false, 1, kFirstImage},
    {"magick-layers-rle.psd", "/usr/bin/convert {DIR}/src.ppm " PSD_LAYERS "-compress RLE PSD:{OUT}", peer::command, 0,
     -1, 0, false, 1, kFirstImage},
    {"magick-layers-raw.psd", "/usr/bin/convert {DIR}/src.ppm " PSD_LAYERS "-compress None PSD:{OUT}", peer::command, 0,
     -1, 0, false, 1, kFirstImage},
    {"magick-layers16.psd", "/usr/bin/convert {DIR}/src16.ppm " PSD_LAYERS "-depth 16 -compress RLE PSD:{OUT}",
     peer::command, 0, -1, 0, false, 1, kFirstImage},
    {"magick-rgb-rle.psb", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSB:{OUT}", peer::magick, 0},
    {"magick-rgb-raw.psb", "/usr/bin/convert {DIR}/src.ppm -compress None PSB:{OUT}", peer::magick, 0},
    {"magick-layers.psb", "/usr/bin/convert {DIR}/src.ppm " PSD_LAYERS "-compress RLE PSB:{OUT}", peer::command, 0, -1,
     0, false, 1, kFirstImage},
};

// A document of the given header, no colour data, resources or layers, and `data` as its
// merged image (compression code included).
bytes document(uint16_t version, uint16_t channels, uint32_t rows, uint32_t columns, uint16_t depth, uint16_t mode,
               const bytes& data) {
    bytes f = {'8', 'B', 'P', 'S'};
    append_be16(f, version);
    f.resize(12, 0);
    append_be16(f, channels);
    append_be32(f, rows);
    append_be32(f, columns);
    append_be16(f, depth);
    append_be16(f, mode);
    append_be32(f, 0);  // colour mode data
    append_be32(f, 0);  // resources
    if (version == 2) append_be32(f, 0);
    append_be32(f, 0);  // layer and mask information
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// One layer record of a rectangle with one raw channel, in a layer section, for an RGB document
// of 8 x 8 pixels.
bytes layered(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t channel_length) {
    bytes record;
    for (int32_t v : {top, left, bottom, right}) append_be32(record, static_cast<uint32_t>(v));
    append_be16(record, 1);
    append_be16(record, 0);
    append_be32(record, channel_length);
    for (const char* s : {"8BIM", "norm"}) record.insert(record.end(), s, s + 4);
    record.insert(record.end(), {255, 0, 0, 0});
    append_be32(record, 12);  // extra data: no mask, no ranges, an empty name padded to 4
    append_be32(record, 0);
    append_be32(record, 0);
    record.insert(record.end(), {0, 0, 0, 0});
    bytes info;
    append_be16(info, 1);
    info.insert(info.end(), record.begin(), record.end());
    append_be16(info, 0);  // the channel's compression code
    if (channel_length == 66) info.resize(info.size() + 64, 0x80);
    bytes section;
    append_be32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    append_be32(section, 0);  // global mask
    bytes f = document(1, 3, 8, 8, 8, 3, {});
    f.resize(f.size() - 4);
    append_be32(f, static_cast<uint32_t>(section.size()));
    f.insert(f.end(), section.begin(), section.end());
    append_be16(f, 0);
    f.resize(f.size() + 3 * 64, 0x40);
    return f;
}

const damaged_row kDamaged[] = {
    // GIMP's own profile: the document loads, the profile's text tags warned about.
    {"gimp-icc-v4.psd", GIMP_FIXTURE("1 profile"), [](bytes&) { return true; }, 0, -4750, "", ""},
    // Section lengths past the end of the file.
    {"psd-resources-past-end.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}",
     [](bytes& f) {
         store_be32(f.data() + 30 + load_be32(f.data() + 26), 0x7FFFFFF0);
         return true;
     },
     -2100, 0, "", ""},
    {"psd-colour-data-past-end.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}",
     [](bytes& f) {
         store_be32(f.data() + 26, 0xFFFFFF00);
         return true;
     },
     -2100, 0, "", ""},
    {"psd-layers-past-end.psd", nullptr,
     [](bytes& f) {
         f = layered(0, 0, 8, 8, 66);
         store_be32(f.data() + 34, 0x7FFFFFF0);
         return true;
     },
     -2100, 0, "", ""},
    // The layer's channel data length past the layers: the merged image loads, the layer is left out.
    {"psd-layer-channel-past-end.psd", nullptr,
     [](bytes& f) {
         f = layered(0, 0, 8, 8, 0x7FFFFFF0);
         return true;
     },
     0, -2651, "", "", "Layer record 0 could not be parsed"},
    // The layer record's extra data past the layers: the merged image loads, the layer is left out.
    {"psd-layer-record-past-layers.psd", nullptr,
     [](bytes& f) {
         f = layered(0, 0, 8, 8, 66);
         store_be32(f.data() + 80, 0x7FFFFFF0);
         return true;
     },
     0, -2651, "", "", "Layer record 0 could not be parsed"},
    // Layer rectangles of 2^31.
    {"psd-layer-rectangle-huge.psd", nullptr,
     [](bytes& f) {
         f = layered(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 66);
         return true;
     },
     -2061, 0, "", ""},
    // 56 channels is the most a document has; a large page of them in a few bytes is refused
    // before its raster is made, 57 at the header.
    {"psd-56-channels.psd", nullptr,
     [](bytes& f) {
         f = document(1, 56, 1000, 1000, 8, 3, {0, 0});
         f.resize(f.size() + 64, 0x11);
         return true;
     },
     -2051, 0, "", ""},
    {"psd-57-channels.psd", nullptr,
     [](bytes& f) {
         f = document(1, 57, 8, 8, 8, 3, {0, 0});
         f.resize(f.size() + 57 * 64, 0x11);
         return true;
     },
     -2061, 0, "", ""},
    {"psb-300000-square.psb", nullptr,
     [](bytes& f) {
         f = document(2, 3, 300000, 300000, 8, 3, {0, 1});
         f.resize(f.size() + 4096, 0x00);
         return true;
     },
     -2051, 0, "", ""},
    {"psd-30001-wide.psd", nullptr,
     [](bytes& f) {
         f = document(1, 3, 8, 30001, 8, 3, {0, 0});
         f.resize(f.size() + 4096, 0x00);
         return true;
     },
     -2061, 0, "", ""},
    // Floating-point samples are refused, not read as bytes.
    {"psd-float32.psd", nullptr,
     [](bytes& f) {
         f = document(1, 3, 4, 4, 32, 3, {0, 0});
         f.resize(f.size() + 3 * 64, 0x3F);
         return true;
     },
     -2061, 0, "", ""},
    // A PackBits row longer than any row of the width can be.
    {"psd-packbits-row-too-long.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}",
     [](bytes& f) {
         // No resources or layers: the byte-count table follows the compression code.
         size_t at = 26;
         at += 4 + load_be32(f.data() + at);
         at += 4 + load_be32(f.data() + at);
         at += 4 + load_be32(f.data() + at);
         store_be16(f.data() + at + 2, 0xFFFF);
         return true;
     },
     -2061, 0, "", ""},
    // The merged image cut short: the rest is zero, with a warning.
    {"psd-merged-cut.psd", "/usr/bin/convert {DIR}/src.ppm -compress None PSD:{OUT}", keep_part(2, 3), 0, -2650, "",
     ""},
    {"psd-rle-cut.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}", keep_part(4, 5), 0, -2650, "", ""},
    {"psd-header-cut.psd", "/usr/bin/convert {DIR}/src.ppm -compress RLE PSD:{OUT}",
     [](bytes& f) {
         f.resize(20);
         return true;
     },
     -2100, 0, "", ""},
};

#undef PSD_LAYERS

const rows_registration kRegistration{{"psd", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
