// PSD and PSB documents in the finished library, as an application reaches them: every layer of a
// layered document ImageMagick writes, chosen with READ_LAYER_INDEX or found among the page's
// layers, with the pixels and offsets ImageMagick gives for it; its user mask; the controls that
// fall back to the merged image.
#include <gtest/gtest.h>

#include <pxcore/pxcolour.h>
#include <pxcore/pximage.h>
#include <pxcore/pxio.h>
#include <pxcore/pxlayer.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "platform/common/byte_order.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

struct api : pxcore_exports {
    decltype(&PX_image_layers_get) layers = lib.get<decltype(PX_image_layers_get)>("PX_image_layers_get");
    decltype(&PX_layer_array_count_get) count = lib.get<decltype(PX_layer_array_count_get)>("PX_layer_array_count_get");
    decltype(&PX_layer_array_layer_get) layer = lib.get<decltype(PX_layer_array_layer_get)>("PX_layer_array_layer_get");
    decltype(&PX_layer_type_get) type = lib.get<decltype(PX_layer_type_get)>("PX_layer_type_get");
    decltype(&PX_layer_visible_get) visible = lib.get<decltype(PX_layer_visible_get)>("PX_layer_visible_get");
    decltype(&PX_image_layer_image_get) image = lib.get<decltype(PX_image_layer_image_get)>("PX_image_layer_image_get");
    decltype(&PX_image_layer_location_get) location =
        lib.get<decltype(PX_image_layer_location_get)>("PX_image_layer_location_get");
    decltype(&PX_image_layer_opacity_get) opacity =
        lib.get<decltype(PX_image_layer_opacity_get)>("PX_image_layer_opacity_get");
    decltype(&PX_image_colorspace_get) colorspace =
        lib.get<decltype(PX_image_colorspace_get)>("PX_image_colorspace_get");
    decltype(&PX_layer_name_get) name = lib.get<decltype(PX_layer_name_get)>("PX_layer_name_get");
    decltype(&PX_err_callback_set) err_callback = lib.get<decltype(PX_err_callback_set)>("PX_err_callback_set");
    decltype(&PX_page_count_get_mem) page_count = lib.get<decltype(PX_page_count_get_mem)>("PX_page_count_get_mem");
    bool all() const {
        return ok() && colorspace && layers && count && layer && type && visible && image && location && opacity &&
               name && err_callback && page_count;
    }
    // The errors (level 0) a record callback is handed while `step` runs, as an application that
    // watches the records as they are made sees them.
    int64_t errors_handed(const std::function<void()>& step) const {
        int64_t seen = 0;
        err_callback(
            &seen,
            [](void* user, uint32_t, int32_t, int64_t, int32_t level, int64_t, int64_t, const char*, const char*) {
                if (level == 0) ++*static_cast<int64_t*>(user);
            },
            nullptr);
        step();
        err_callback(nullptr, nullptr, nullptr);
        return seen;
    }
};

bool shell(const std::string& command) { return run("(" + command + ")"); }

// ImageMagick's samples of one image of a file: colour (rgb or gray) and alpha, 8 bits each.
std::string magick_samples(const std::string& file, int index, const char* form) {
    return output_of("/usr/bin/convert " + shell_quote(file + "[" + std::to_string(index) + "]") + " -depth 8 " + form +
                     ":- 2>/dev/null");
}

// The page's samples of channels [first, first + n) of each pixel, 8 bits each (16-bit samples
// scaled as ImageMagick scales them); the page has `channels` channels.
std::string page_samples(const api& px, HIORRA image, int64_t first, int64_t n, int64_t channels) {
    int64_t w = 0, h = 0, bits = 0;
    const std::vector<uint8_t> p = px.pixels_of(image, &w, &h, &bits);
    const int64_t bytes = bits / 8 / channels;
    std::string out;
    for (int64_t i = 0; i < w * h; ++i) {
        for (int64_t c = first; c < first + n; ++c) {
            const size_t at = static_cast<size_t>((i * channels + c) * bytes);
            const int v = bytes == 2 ? (p[at] | p[at + 1] << 8) : p[at];
            out.push_back(static_cast<char>(bytes == 2 ? (v + 128) / 257 : v));
        }
    }
    return out;
}

// The channel count of a page: its colours and its alpha.
int64_t channels_of(const api& px, HIORRA image, int64_t colours) {
    int32_t cs = 0;
    px.colorspace(image, &cs);
    return colours + ((cs & PX_COLORSPACE_ALPHA) ? 1 : 0);
}

// Samples that differ between ours and the peer's (the sizes must agree first).
::testing::AssertionResult same_samples(const std::string& ours, const std::string& peer, int tolerance = 0) {
    if (ours.size() != peer.size())
        return ::testing::AssertionFailure() << ours.size() << " samples against the peer's " << peer.size();
    int64_t differing = 0, first = -1;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (std::abs(int(uint8_t(ours[i])) - int(uint8_t(peer[i]))) > tolerance) {
            if (first < 0) first = static_cast<int64_t>(i);
            ++differing;
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " of " << ours.size() << " samples differ, the first at "
                                         << first << ": " << int(uint8_t(ours[first])) << " against "
                                         << int(uint8_t(peer[first]));
}

struct document_case {
    const char* what;
    const char* make;  // {SRC} is a 61 x 45 picture, {OUT} the document
    int64_t layers;
};

constexpr const char* kLayers =
    "\\( -size 30x20 xc:'#208040' -repage +5+7 \\) "
    "\\( -size 40x12 gradient:yellow-navy -alpha set -channel A -evaluate set 50% +channel -repage +40+30 \\) "
    "\\( -size 17x11 plasma:fractal -repage +2+2 \\) ";

TEST(PsdLayers, EveryLayerHasThePixelsAndPlaceImageMagickGives) {
    api px;
    ASSERT_TRUE(px.all());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string src = dir.file("src.ppm");
    ASSERT_TRUE(shell("/usr/bin/convert -size 61x45 gradient:red-blue -depth 8 " + shell_quote(src)));
    const std::string layers = kLayers;
    const document_case cases[] = {
        {"PSD PackBits", "/usr/bin/convert {SRC} LAYERS -compress RLE PSD:{OUT}", 3},
        {"PSD raw", "/usr/bin/convert {SRC} LAYERS -compress None PSD:{OUT}", 3},
        {"PSD 16 bits", "/usr/bin/convert {SRC} LAYERS -depth 16 -compress RLE PSD:{OUT}", 3},
        {"PSB PackBits", "/usr/bin/convert {SRC} LAYERS -compress RLE PSB:{OUT}", 3},
        {"grey", "/usr/bin/convert {SRC} LAYERS -colorspace Gray -compress RLE PSD:{OUT}", 3},
    };
    for (const document_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("doc");
        std::string make = c.make;
        make.replace(make.find("{SRC}"), 5, shell_quote(src));
        make.replace(make.find("LAYERS"), 6, layers);
        make.replace(make.find("{OUT}"), 5, shell_quote(out));
        ASSERT_TRUE(shell(make));
        const bool grey = std::string(c.what) == "grey";
        const int64_t colours = grey ? 1 : 3;
        const char* form = grey ? "gray" : "rgb";

        HIORRA page = nullptr;
        ASSERT_EQ(px.PX_load_file(out.c_str(), &page), 0);
        PXLayerArray* array = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        int64_t n = 0;
        ASSERT_EQ(px.count(array, &n), 0);
        ASSERT_EQ(n, c.layers);
        for (int64_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            PXLayer* l = nullptr;
            ASSERT_EQ(px.layer(array, i, &l), 0);
            HIORRA image = nullptr;
            ASSERT_EQ(px.image(l, &image), 0);
            ASSERT_NE(image, nullptr);
            PXLayerLocation at{};
            ASSERT_EQ(px.location(l, &at), 0);
            const std::string place = output_of(
                "/usr/bin/convert " + shell_quote(out + "[" + std::to_string(i + 1) + "]") + " -format '%X%Y' info:");
            EXPECT_EQ(place,
                      (at.x >= 0 ? "+" : "") + std::to_string(at.x) + (at.y >= 0 ? "+" : "") + std::to_string(at.y));
            EXPECT_TRUE(same_samples(page_samples(px, image, 0, colours, channels_of(px, image, colours)),
                                     magick_samples(out, static_cast<int>(i + 1), form), 1));

            // The same layer as the page itself.
            ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(i), 4), 0);
            ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PSB, "READ_LAYER_INDEX", static_cast<uint64_t>(i), 4), 0);
            HIORRA alone = nullptr;
            const int32_t loaded = px.PX_load_file(out.c_str(), &alone);
            px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
            px.PX_fltr_ctrl_set(FMT_PSB, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
            ASSERT_EQ(loaded, 0);
            EXPECT_TRUE(same_samples(page_samples(px, alone, 0, colours, channels_of(px, alone, colours)),
                                     magick_samples(out, static_cast<int>(i + 1), form), 1));
            px.PX_image_delete(alone);
        }
        px.PX_image_delete(page);
    }
}

// An index at or beyond the layer count delivers the merged image without an error.
TEST(PsdLayers, AnIndexBeyondTheLayersGivesTheMergedImage) {
    api px;
    ASSERT_TRUE(px.all());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string out = dir.file("doc.psd");
    ASSERT_TRUE(
        shell("/usr/bin/convert -size 61x45 gradient:red-blue " + std::string(kLayers) + "PSD:" + shell_quote(out)));
    for (int32_t index : {3, 7}) {
        ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(index), 4), 0);
        HIORRA page = nullptr;
        const int32_t loaded = px.PX_load_file(out.c_str(), &page);
        px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
        ASSERT_EQ(loaded, 0);
        int64_t w = 0, h = 0, bits = 0;
        px.PX_image_dimensions_get(page, &w, &h, &bits);
        EXPECT_EQ(w, 61);
        EXPECT_EQ(h, 45);
        EXPECT_TRUE(
            same_samples(page_samples(px, page, 0, 3, channels_of(px, page, 3)), magick_samples(out, 0, "rgb"), 1));
        px.PX_image_delete(page);
    }
}

// An RGB document of 8 x 8 pixels whose one layer (4 x 4 at 2, 2) has raw colour channels of 10,
// 20 and 30 and a user mask of 5 x 3 pixels (a ramp) with a rectangle of its own; and a second,
// upside-down layer, which is empty.
std::vector<uint8_t> masked_document() {
    std::vector<uint8_t> record;
    for (int32_t v : {2, 2, 6, 6}) append_be32(record, static_cast<uint32_t>(v));
    append_be16(record, 4);
    for (int16_t id : {0, 1, 2}) {
        append_be16(record, static_cast<uint16_t>(id));
        append_be32(record, 2 + 16);
    }
    append_be16(record, static_cast<uint16_t>(-2));
    append_be32(record, 2 + 15);
    record.insert(record.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    std::vector<uint8_t> extra;
    append_be32(extra, 20);  // mask: rectangle, default colour, flags, two pad bytes
    for (int32_t v : {1, 1, 4, 6}) append_be32(extra, static_cast<uint32_t>(v));
    extra.insert(extra.end(), {0, 0, 0, 0});
    append_be32(extra, 0);
    extra.insert(extra.end(), {3, 'M', 'i', 'x'});
    append_be32(record, static_cast<uint32_t>(extra.size()));
    record.insert(record.end(), extra.begin(), extra.end());
    std::vector<uint8_t> empty;
    for (int32_t v : {6, 6, 2, 2}) append_be32(empty, static_cast<uint32_t>(v));
    append_be16(empty, 0);
    empty.insert(empty.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 2, 0});
    append_be32(empty, 12);
    append_be32(empty, 0);
    append_be32(empty, 0);
    empty.insert(empty.end(), {3, 'U', 'p', 'd'});
    std::vector<uint8_t> info;
    append_be16(info, 2);
    info.insert(info.end(), record.begin(), record.end());
    info.insert(info.end(), empty.begin(), empty.end());
    for (uint8_t v : {10, 20, 30}) {
        append_be16(info, 0);
        info.insert(info.end(), 16, v);
    }
    append_be16(info, 0);
    for (uint8_t i = 0; i < 15; ++i) info.push_back(static_cast<uint8_t>(i * 17));
    if (info.size() & 1) info.push_back(0);
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    append_be16(f, 3);
    append_be32(f, 8);
    append_be32(f, 8);
    append_be16(f, 8);
    append_be16(f, 3);
    append_be32(f, 0);
    append_be32(f, 0);
    append_be32(f, static_cast<uint32_t>(4 + info.size() + 4));
    append_be32(f, static_cast<uint32_t>(info.size()));
    f.insert(f.end(), info.begin(), info.end());
    append_be32(f, 0);
    append_be16(f, 0);
    f.insert(f.end(), 3 * 64, 0x55);
    return f;
}

TEST(PsdLayers, AChosenLayersUserMaskComesFromItsOwnChannelData) {
    api px;
    ASSERT_TRUE(px.all());
    temp_dir dir;
    const std::string file = dir.file("masked.psd");
    write_file(file, masked_document());
    struct choice {
        const char* what;
        int32_t mask;
        int64_t width, height, channels;
        std::string samples;
    };
    std::string ramp;
    for (int i = 0; i < 15; ++i) ramp.push_back(static_cast<char>(i * 17));
    std::string colour;
    for (int i = 0; i < 16; ++i) colour += std::string{10, 20, 30};
    const choice choices[] = {{"the layer", 0, 4, 4, 3, colour}, {"its mask", 1, 5, 3, 1, ramp}};
    for (const choice& c : choices) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", 0, 4), 0);
        ASSERT_EQ(px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_MASK", static_cast<uint64_t>(c.mask), 4), 0);
        HIORRA page = nullptr;
        const int32_t loaded = px.PX_load_file(file.c_str(), &page);
        px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
        px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_MASK", 0, 4);
        ASSERT_EQ(loaded, 0);
        int64_t w = 0, h = 0, bits = 0;
        px.PX_image_dimensions_get(page, &w, &h, &bits);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(page_samples(px, page, 0, c.channels, c.channels), c.samples);
        px.PX_image_delete(page);
    }
    // The merged image with both layers: the upside-down one is a hidden layer without an image.
    HIORRA page = nullptr;
    ASSERT_EQ(px.PX_load_file(file.c_str(), &page), 0);
    PXLayerArray* array = nullptr;
    ASSERT_EQ(px.layers(page, &array), 0);
    int64_t n = 0;
    ASSERT_EQ(px.count(array, &n), 0);
    ASSERT_EQ(n, 2);
    PXLayer* l = nullptr;
    ASSERT_EQ(px.layer(array, 1, &l), 0);
    int32_t type = -1, visible = -1;
    px.type(l, &type);
    px.visible(l, &visible);
    HIORRA none = nullptr;
    px.image(l, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(visible, 0);
    px.PX_image_delete(page);
}

// Loading reports the header and every image resource as metadata items of the "PSD" group.
TEST(PsdLayers, TheHeaderAndResourcesAreReportedAsMetadata) {
    api px;
    ASSERT_TRUE(px.all());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string out = dir.file("doc.psd");
    ASSERT_TRUE(shell("/usr/bin/convert -size 61x45 gradient:red-blue -density 150 -units PixelsPerInch -depth 8 PSD:" +
                      shell_quote(out)));
    static std::vector<std::string> seen;
    seen.clear();
    ASSERT_EQ(
        px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr,
                                      [](void*, IO_metad_item* item) -> int32_t {
                                          if (item && item->name) {
                                              std::string v = std::string(item->name) + ":" + std::to_string(item->id);
                                              if (item->value && item->type == 26 && item->count == 1)
                                                  v += "=" + std::to_string(*static_cast<const uint32_t*>(item->value));
                                              seen.push_back(v);
                                          }
                                          return 0;
                                      }),
        0);
    HIORRA page = nullptr;
    const int32_t loaded = px.PX_load_file(out.c_str(), &page);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(loaded, 0);
    px.PX_image_delete(page);
    const auto has = [&](const std::string& v) { return std::find(seen.begin(), seen.end(), v) != seen.end(); };
    EXPECT_TRUE(has("PSD:36"));
    EXPECT_TRUE(has("Rows:2102=45"));
    EXPECT_TRUE(has("Cols:2103=61"));
    bool resolution = false;
    for (const std::string& v : seen) resolution |= v.find(":1005") != std::string::npos;
    std::string all;
    for (const std::string& v : seen) all += v + " ";
    EXPECT_TRUE(resolution) << all;
}

// ---- layer masks and the blocks of large documents ----------------------------------------------

// A mask rectangle of a layer record: channel -2's, and in the long record channel -3's.
struct rect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int64_t width() const { return right > left ? right - left : 0; }
    int64_t height() const { return bottom > top ? bottom - top : 0; }
};

struct layer_spec {
    rect at;
    const char* name;
    bool mask = false;
    rect mask_at;
    uint8_t mask_flags = 0;  // 2: the mask is disabled
    bool real = false;       // the long mask record and a channel -3 of its own rectangle
    rect real_at;
    bool vector_mask = false;  // a "vmsk" block in the record
    // 1: a PackBits row count no row of the layer can have; 2: a compression code no writer uses
    int damage = 0;
};

layer_spec plain(rect at, const char* name) {
    layer_spec l;
    l.at = at;
    l.name = name;
    return l;
}

layer_spec masked(rect at, const char* name, rect mask_at) {
    layer_spec l = plain(at, name);
    l.mask = true;
    l.mask_at = mask_at;
    return l;
}

// A document of 24 x 20 RGB pixels; its layers' channels PackBits or raw, with a transparency
// channel each; blocks after the global mask with the given keys.
struct document_spec {
    std::string what;
    uint16_t version = 1;
    uint16_t depth = 8;
    bool packbits = true;
    bool lr16 = false;  // the layers in an "Lr16" block after the global mask
    std::vector<layer_spec> layers;
    std::vector<const char*> section_keys;
    bool section_block_past_end = false;   // the last block's length runs past the section
    bool record_block_past_end = false;    // a layer's last block's length runs past its record
    std::vector<const char*> record_keys;  // blocks of these keys in the first layer's record
    std::vector<const char*> signed_8b64;  // keys of the blocks above signed "8B64", not "8BIM"
    bool magick = true;                    // ImageMagick reads it: the merged image is compared
    // 1: the record's extra data length runs past the layer info; 2: its channel table does; 3: the
    // data length its table gives its first channel does
    int record_damage = 0;
    size_t damaged_record = 0;
};

// The signature of a block of this key in the document.
const char* signature_of(const document_spec& d, const char* key) {
    for (const char* k : d.signed_8b64)
        if (std::string(k) == key) return "8B64";
    return "8BIM";
}

constexpr int64_t kCanvasWidth = 24, kCanvasHeight = 20;

// Sample values as stored, full range at either depth.
uint16_t merged_value(int64_t x, int64_t y, int64_t c) {
    return static_cast<uint16_t>(((x * 9 + y * 5 + c * 80) & 255) * 257);
}
uint16_t layer_value(size_t layer, int64_t x, int64_t y, int64_t c) {
    const int64_t v =
        c < 0 ? 100 + ((x + y) & 63) * 2 : (x * 7 + y * 13 + c * 50 + static_cast<int64_t>(layer) * 30) & 255;
    return static_cast<uint16_t>(v * 257 + ((x + c) & 3));
}
uint16_t mask_value(int32_t id, int64_t x, int64_t y) {
    return static_cast<uint16_t>(((x * 11 + y * 5 + (id == -3 ? 90 : 0)) & 255) * 257);
}

void append_wide(std::vector<uint8_t>& out, uint16_t version, uint64_t v) {
    if (version == 2) append_be32(out, static_cast<uint32_t>(v >> 32));
    append_be32(out, static_cast<uint32_t>(v));
}

// One channel's data, its compression code first: rows of literal PackBits packets, or raw.
std::vector<uint8_t> channel_data(const document_spec& d, int64_t w, int64_t h,
                                  const std::function<uint16_t(int64_t, int64_t)>& value, int damage = 0) {
    const int64_t bytes = d.depth / 8;
    std::vector<uint8_t> out;
    append_be16(out, damage == 2 ? 9 : d.packbits ? 1 : 0);
    std::vector<std::vector<uint8_t>> rows;
    for (int64_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (int64_t x = 0; x < w; ++x) {
            const uint16_t v = value(x, y);
            if (bytes == 2) row.push_back(static_cast<uint8_t>(v >> 8));
            row.push_back(static_cast<uint8_t>(bytes == 2 ? v : v >> 8));
        }
        rows.push_back(row);
    }
    if (!d.packbits) {
        for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
        return out;
    }
    std::vector<uint8_t> packed;
    for (size_t y = 0; y < rows.size(); ++y) {
        std::vector<uint8_t> p;
        for (size_t at = 0; at < rows[y].size(); at += 128) {
            const size_t n = std::min<size_t>(128, rows[y].size() - at);
            p.push_back(static_cast<uint8_t>(n - 1));
            p.insert(p.end(), rows[y].begin() + static_cast<long>(at), rows[y].begin() + static_cast<long>(at + n));
        }
        const uint32_t count = damage == 1 && y == 1 ? 60000 : static_cast<uint32_t>(p.size());
        if (d.version == 2) {
            append_be32(out, count);
        } else {
            append_be16(out, static_cast<uint16_t>(count));
        }
        packed.insert(packed.end(), p.begin(), p.end());
    }
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

std::vector<uint8_t> document_bytes(const document_spec& d) {
    const uint16_t v = d.version;
    std::vector<uint8_t> records, data;
    for (size_t i = 0; i < d.layers.size(); ++i) {
        const layer_spec& l = d.layers[i];
        std::vector<std::pair<int16_t, std::vector<uint8_t>>> channels;
        for (int16_t id : {0, 1, 2, -1})
            channels.emplace_back(
                id, channel_data(
                        d, l.at.width(), l.at.height(), [&](int64_t x, int64_t y) { return layer_value(i, x, y, id); },
                        id == 1 ? l.damage : 0));
        if (l.mask)
            channels.emplace_back(-2, channel_data(d, l.mask_at.width(), l.mask_at.height(),
                                                   [](int64_t x, int64_t y) { return mask_value(-2, x, y); }));
        if (l.real)
            channels.emplace_back(-3, channel_data(d, l.real_at.width(), l.real_at.height(),
                                                   [](int64_t x, int64_t y) { return mask_value(-3, x, y); }));
        for (int32_t e : {l.at.top, l.at.left, l.at.bottom, l.at.right}) append_be32(records, static_cast<uint32_t>(e));
        const size_t count_at = records.size();
        append_be16(records, static_cast<uint16_t>(channels.size()));
        for (const auto& [id, bytes] : channels) {
            append_be16(records, static_cast<uint16_t>(id));
            append_wide(records, v, bytes.size());
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        records.insert(records.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
        std::vector<uint8_t> extra;
        if (!l.mask) {
            append_be32(extra, 0);
        } else {
            append_be32(extra, l.real ? 36 : 20);
            for (int32_t e : {l.mask_at.top, l.mask_at.left, l.mask_at.bottom, l.mask_at.right})
                append_be32(extra, static_cast<uint32_t>(e));
            extra.insert(extra.end(), {0, l.mask_flags});
            if (l.real) {
                extra.insert(extra.end(), {l.mask_flags, 0});
                for (int32_t e : {l.real_at.top, l.real_at.left, l.real_at.bottom, l.real_at.right})
                    append_be32(extra, static_cast<uint32_t>(e));
            } else {
                extra.insert(extra.end(), {0, 0});
            }
        }
        append_be32(extra, 0);  // blending ranges
        const std::string name = l.name;
        extra.push_back(static_cast<uint8_t>(name.size()));
        extra.insert(extra.end(), name.begin(), name.end());
        while (extra.size() % 4) extra.push_back(0);
        if (l.vector_mask) {
            // Version 3, no flags, one path fill rule record.
            extra.insert(extra.end(), {'8', 'B', 'I', 'M', 'v', 'm', 's', 'k'});
            append_be32(extra, 8 + 26);
            append_be32(extra, 3);
            append_be32(extra, 0);
            append_be16(extra, 6);
            extra.insert(extra.end(), 24, 0);
        }
        for (const char* key : i == 0 ? d.record_keys : std::vector<const char*>{}) {
            extra.insert(extra.end(), signature_of(d, key), signature_of(d, key) + 4);
            extra.insert(extra.end(), key, key + 4);
            const std::vector<uint8_t> body = {0, 0, 0, 12, 'r', 'e', 'c', 'o', 'r', 'd', 1, 2, 3, 4, 5, 6};
            append_wide(extra, v, body.size());
            extra.insert(extra.end(), body.begin(), body.end());
        }
        if (d.record_block_past_end && i == 0) {
            extra.insert(extra.end(), {'8', 'B', 'I', 'M', 'l', 'u', 'n', 'i'});
            append_be32(extra, 400);
            extra.insert(extra.end(), {0, 0, 0, 1, 0, 'A'});
        }
        const bool damaged = d.record_damage != 0 && i == d.damaged_record;
        append_be32(records, damaged && d.record_damage == 1 ? 0x7FFFFF00u : static_cast<uint32_t>(extra.size()));
        records.insert(records.end(), extra.begin(), extra.end());
        // The most channels a record has, whose table the fixture's small layers cannot hold.
        if (damaged && d.record_damage == 2) store_be16(records.data() + count_at, 56);
        if (damaged && d.record_damage == 3) store_be32(records.data() + count_at + (v == 2 ? 8 : 4), 0x7FFFFFF0);
    }
    std::vector<uint8_t> info;
    if (!d.layers.empty()) {
        append_be16(info, static_cast<uint16_t>(d.layers.size()));
        info.insert(info.end(), records.begin(), records.end());
        info.insert(info.end(), data.begin(), data.end());
        if (info.size() & 1) info.push_back(0);
    }
    std::vector<uint8_t> section;
    append_wide(section, v, d.lr16 ? 0 : info.size());
    if (!d.lr16) section.insert(section.end(), info.begin(), info.end());
    append_be32(section, 0);  // global mask
    auto block = [&](const char* key, const std::vector<uint8_t>& body, bool wide) {
        section.insert(section.end(), signature_of(d, key), signature_of(d, key) + 4);
        section.insert(section.end(), key, key + 4);
        if (wide)
            append_wide(section, v, body.size());
        else
            append_be32(section, static_cast<uint32_t>(body.size()));
        section.insert(section.end(), body.begin(), body.end());
        // The next block starts where the length, rounded up to a multiple of 4, ends.
        section.resize(section.size() + (4 - body.size() % 4) % 4, 0);
    };
    if (d.lr16) block("Lr16", info, true);
    for (const char* key : d.section_keys)
        block(key, {0, 0, 0, 16, 'd', 'a', 't', 'a', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true);
    if (d.section_block_past_end) {
        section.insert(section.end(), {'8', 'B', 'I', 'M', 'P', 'a', 't', 't'});
        append_be32(section, 5000);
        section.insert(section.end(), 16, 7);
    }
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, static_cast<uint8_t>(v), 0, 0, 0, 0, 0, 0};
    append_be16(f, 3);
    append_be32(f, kCanvasHeight);
    append_be32(f, kCanvasWidth);
    append_be16(f, d.depth);
    append_be16(f, 3);
    append_be32(f, 0);
    append_be32(f, 0);
    append_wide(f, v, section.size());
    f.insert(f.end(), section.begin(), section.end());
    // The merged image as one block of planes, each made as a layer's channel is.
    std::vector<uint8_t> counts, rows;
    append_be16(f, d.packbits ? 1 : 0);
    for (int64_t c = 0; c < 3; ++c) {
        const std::vector<uint8_t> plane =
            channel_data(d, kCanvasWidth, kCanvasHeight, [&](int64_t x, int64_t y) { return merged_value(x, y, c); });
        const size_t table = d.packbits ? static_cast<size_t>(kCanvasHeight * (v == 2 ? 4 : 2)) : 0;
        counts.insert(counts.end(), plane.begin() + 2, plane.begin() + 2 + static_cast<long>(table));
        rows.insert(rows.end(), plane.begin() + 2 + static_cast<long>(table), plane.end());
    }
    f.insert(f.end(), counts.begin(), counts.end());
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Samples of w x h pixels of n channels as the value function gives them, 8 bits each.
std::string stored_samples(int64_t w, int64_t h, int64_t n,
                           const std::function<uint16_t(int64_t, int64_t, int64_t)>& value, bool deep) {
    std::string out;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int64_t c = 0; c < n; ++c) {
                const uint16_t v = value(x, y, c);
                out.push_back(static_cast<char>(deep ? (v + 128) / 257 : v >> 8));
            }
    return out;
}

std::vector<document_spec> mask_documents() {
    const rect layer{3, 4, 18, 14};  // 10 x 15
    std::vector<document_spec> docs;
    auto with = [&](const std::string& what, std::vector<layer_spec> layers) {
        document_spec d;
        d.what = what;
        d.layers = std::move(layers);
        docs.push_back(d);
        return &docs.back();
    };
    with("a mask smaller than its layer", {masked(layer, "Small", {5, 6, 12, 11})});
    with("a mask larger than its layer", {masked(layer, "Large", {0, 0, 20, 24})});
    with("a mask offset from its layer", {masked(layer, "Offset", {10, 12, 27, 30})});
    layer_spec off = masked(layer, "Off", {5, 6, 12, 11});
    off.mask_flags = 2;
    with("a disabled mask", {off});
    layer_spec vector = masked(layer, "Vector", {4, 5, 9, 13});
    vector.vector_mask = true;
    with("a vector mask with a mask", {vector});
    layer_spec real = vector;
    real.name = "Real";
    real.real = true;
    real.real_at = {2, 2, 19, 8};
    with("a mask and a real user mask", {real});
    with("masked layers beside plain ones",
         {plain({0, 0, 8, 8}, "Plain"), masked(layer, "Masked", {5, 6, 12, 11}), plain({12, 16, 20, 24}, "Corner")});
    with("raw channels", {masked(layer, "Raw", {5, 6, 12, 11})})->packbits = false;
    with("16-bit layers", {masked(layer, "Deep", {5, 6, 12, 11})})->depth = 16;
    document_spec* lr16 = with("16-bit layers in an Lr16 block", {masked(layer, "Deep", {0, 0, 20, 24})});
    lr16->depth = 16;
    lr16->lr16 = true;
    with("a PSB mask", {masked(layer, "Large doc", {5, 6, 12, 11})})->version = 2;
    for (const char* key : {"lnk2", "FEid", "FXid", "PxSD", "cinf", "pths"}) {
        document_spec* d = with(key, {masked(layer, "Layer", {5, 6, 12, 11})});
        d->version = 2;
        d->section_keys = {key};
    }
    document_spec* in_record = with("a layer record's lnk2", {masked(layer, "Linked", {5, 6, 12, 11})});
    in_record->version = 2;
    in_record->record_keys = {"lnk2"};
    document_spec* all = with("the same blocks in a PSD", {plain(layer, "Layer")});
    all->section_keys = {"lnk2", "FEid", "FXid", "PxSD", "cinf", "pths"};
    // Linked and placed data, filter effects and artboards: 8-byte lengths in a PSB, in the
    // section and in a layer's record, 4-byte ones in a PSD.
    static const std::vector<std::string> kPlaced = {"lnk3", "lnkE", "FELS", "extd", "extn", "artd"};
    for (const std::string& key : kPlaced) {
        document_spec* d = with(key + " in a PSB's section", {masked(layer, "Layer", {5, 6, 12, 11})});
        d->version = 2;
        d->section_keys = {key.c_str()};
        d = with(key + " in a PSB layer's record", {masked(layer, "Placed", {5, 6, 12, 11})});
        d->version = 2;
        d->record_keys = {key.c_str()};
    }
    document_spec* placed_psd = with("the placed blocks in a PSD", {plain(layer, "Layer")});
    for (const std::string& key : kPlaced) {
        placed_psd->section_keys.push_back(key.c_str());
        placed_psd->record_keys.push_back(key.c_str());
    }
    // A placed smart object's linked data and its filter mask, signed "8B64" behind an "lnk2".
    document_spec* long_section = with("8B64 blocks in a PSB's section", {masked(layer, "Layer", {5, 6, 12, 11})});
    long_section->version = 2;
    long_section->section_keys = {"lnk2", "lnkE", "FMsk"};
    long_section->signed_8b64 = {"lnkE", "FMsk"};
    document_spec* long_record = with("8B64 blocks in a PSB layer's record", {masked(layer, "Smart", {5, 6, 12, 11})});
    long_record->version = 2;
    long_record->record_keys = {"lnk2", "lnkE", "FMsk"};
    long_record->signed_8b64 = {"lnkE", "FMsk"};
    return docs;
}

// Loads a file with the layer of the given index chosen (-1: none), its mask when asked.
HIORRA load_chosen(const api& px, const std::string& file, int32_t index, int32_t mask, int32_t* status,
                   std::vector<int64_t>* codes = nullptr) {
    for (uint32_t f : {FMT_PSD, FMT_PSB}) {
        px.PX_fltr_ctrl_set(f, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(index)), 4);
        px.PX_fltr_ctrl_set(f, "READ_LAYER_MASK", static_cast<uint64_t>(mask), 4);
    }
    HIORRA page = nullptr;
    *status = px.PX_load_file(file.c_str(), &page);
    if (codes) *codes = px.error_codes();
    for (uint32_t f : {FMT_PSD, FMT_PSB}) {
        px.PX_fltr_ctrl_set(f, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
        px.PX_fltr_ctrl_set(f, "READ_LAYER_MASK", 0, 4);
    }
    return page;
}

// The merged image against ImageMagick and as stored, and every layer as stored, of each document
// whose layers carry user masks or which holds the blocks a large document gives 8-byte lengths.
TEST(PsdLayers, MaskedLayersAndLongBlocksLoadWithTheMergedImage) {
    api px;
    ASSERT_TRUE(px.all());
    const bool magick = tool_available("convert");
    temp_dir dir;
    // Each document is checked in full, whichever of the others fail.
    const auto check = [&](const document_spec& d) {
        const std::string file = dir.file(d.version == 2 ? "doc.psb" : "doc.psd");
        write_file(file, document_bytes(d));
        const bool deep = d.depth == 16;
        HIORRA page = nullptr;
        ASSERT_EQ(px.PX_load_file(file.c_str(), &page), 0) << px.error_codes().front();
        const std::vector<int64_t> codes = px.error_codes();
        EXPECT_TRUE(codes.empty()) << codes.front();
        const std::string merged = stored_samples(kCanvasWidth, kCanvasHeight, 3, merged_value, deep);
        EXPECT_TRUE(same_samples(page_samples(px, page, 0, 3, 3), merged));
        if (magick && d.magick) {
            EXPECT_TRUE(same_samples(magick_samples(file, 0, "rgb"), merged));
        }
        PXLayerArray* array = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        int64_t n = 0;
        ASSERT_EQ(px.count(array, &n), 0);
        ASSERT_EQ(n, static_cast<int64_t>(d.layers.size()));
        for (size_t i = 0; i < d.layers.size(); ++i) {
            SCOPED_TRACE(d.layers[i].name);
            const layer_spec& l = d.layers[i];
            const std::string stored = stored_samples(
                l.at.width(), l.at.height(), 4,
                [&](int64_t x, int64_t y, int64_t c) { return layer_value(i, x, y, c == 3 ? -1 : c); }, deep);
            PXLayer* layer = nullptr;
            ASSERT_EQ(px.layer(array, static_cast<int64_t>(i), &layer), 0);
            HIORRA image = nullptr;
            ASSERT_EQ(px.image(layer, &image), 0);
            ASSERT_NE(image, nullptr);
            PXLayerLocation at{};
            ASSERT_EQ(px.location(layer, &at), 0);
            EXPECT_EQ(at.x, l.at.left);
            EXPECT_EQ(at.y, l.at.top);
            EXPECT_TRUE(same_samples(page_samples(px, image, 0, 4, channels_of(px, image, 3)), stored));
            if (magick && d.magick) {
                EXPECT_TRUE(same_samples(page_samples(px, image, 0, 3, channels_of(px, image, 3)),
                                         magick_samples(file, static_cast<int>(i + 1), "rgb")));
            }
            // The layer alone, and its user mask with the mask's own rectangle.
            int32_t status = -1;
            HIORRA alone = load_chosen(px, file, static_cast<int32_t>(i), 0, &status);
            ASSERT_EQ(status, 0);
            EXPECT_TRUE(same_samples(page_samples(px, alone, 0, 4, channels_of(px, alone, 3)), stored));
            px.PX_image_delete(alone);
            if (!l.mask) continue;
            HIORRA mask = load_chosen(px, file, static_cast<int32_t>(i), 1, &status);
            ASSERT_EQ(status, 0);
            int64_t w = 0, h = 0, bits = 0;
            px.PX_image_dimensions_get(mask, &w, &h, &bits);
            EXPECT_EQ(w, l.mask_at.width());
            EXPECT_EQ(h, l.mask_at.height());
            EXPECT_TRUE(
                same_samples(page_samples(px, mask, 0, 1, 1),
                             stored_samples(
                                 w, h, 1, [](int64_t x, int64_t y, int64_t) { return mask_value(-2, x, y); }, deep)));
            px.PX_image_delete(mask);
        }
        px.PX_image_delete(page);
    };
    for (const document_spec& d : mask_documents()) {
        SCOPED_TRACE(d.what);
        check(d);
    }
}

// Each block with an 8-byte length in a PSB, and the same keys with 4-byte lengths in a PSD, is
// reported with the whole of its data, in the layer section or in a layer's record.
TEST(PsdLayers, BlocksWithLongLengthsKeepTheirData) {
    api px;
    ASSERT_TRUE(px.all());
    temp_dir dir;
    static std::vector<std::string> seen;
    ASSERT_EQ(px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr,
                                            [](void*, IO_metad_item* item) -> int32_t {
                                                if (item && item->name && item->id == 2147 && item->value)
                                                    seen.emplace_back(static_cast<const char*>(item->value),
                                                                      static_cast<size_t>(item->count));
                                                return 0;
                                            }),
              0);
    for (const document_spec& d : mask_documents()) {
        if (d.section_keys.empty() && d.record_keys.empty()) continue;
        SCOPED_TRACE(d.what);
        const std::string file = dir.file(d.version == 2 ? "doc.psb" : "doc.psd");
        write_file(file, document_bytes(d));
        seen.clear();
        HIORRA page = nullptr;
        EXPECT_EQ(px.PX_load_file(file.c_str(), &page), 0);
        px.PX_image_delete(page);
        std::vector<std::string> wanted;
        for (size_t i = 0; i < d.record_keys.size(); ++i)
            wanted.push_back(std::string("\0\0\0\x0Crecord\x01\x02\x03\x04\x05\x06", 16));
        for (size_t i = 0; i < d.section_keys.size(); ++i)
            wanted.push_back(
                std::string("\0\0\0\x10"
                            "data\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A",
                            18));
        EXPECT_EQ(seen, wanted);
    }
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
}

// Masked documents as ImageMagick writes them again, keeping the masks: the merged image and every
// layer's colours as ImageMagick reads them, each mask as stored.
TEST(PsdLayers, MaskedLayersImageMagickWritesLoadAsItReadsThem) {
    api px;
    ASSERT_TRUE(px.all());
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    // ImageMagick writes the masks it read only when told to keep them.
    const char* keep = " -define psd:preserve-opacity-mask=true ";
    const auto check = [&](const document_spec& d, const char* format) {
        const std::string ours = dir.file("ours.psd"), file = dir.file("magick");
        write_file(ours, document_bytes(d));
        ASSERT_TRUE(shell(std::string("/usr/bin/convert") + keep + shell_quote(ours) + " -compress RLE " + format +
                          ":" + shell_quote(file)));
        HIORRA page = nullptr;
        ASSERT_EQ(px.PX_load_file(file.c_str(), &page), 0);
        const std::vector<int64_t> codes = px.error_codes();
        EXPECT_TRUE(codes.empty()) << codes.front();
        EXPECT_TRUE(same_samples(page_samples(px, page, 0, 3, 3), magick_samples(file, 0, "rgb")));
        PXLayerArray* array = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        int64_t n = 0;
        ASSERT_EQ(px.count(array, &n), 0);
        ASSERT_EQ(n, static_cast<int64_t>(d.layers.size()));
        for (size_t i = 0; i < d.layers.size(); ++i) {
            SCOPED_TRACE(d.layers[i].name);
            PXLayer* layer = nullptr;
            ASSERT_EQ(px.layer(array, static_cast<int64_t>(i), &layer), 0);
            HIORRA image = nullptr;
            ASSERT_EQ(px.image(layer, &image), 0);
            ASSERT_NE(image, nullptr);
            // ImageMagick lays the mask on the transparency channel both when it writes and when
            // it reads, which this reader leaves to the caller: the colours are compared (the
            // transparency as stored is, in the table of written documents).
            const layer_spec& l = d.layers[i];
            EXPECT_TRUE(same_samples(page_samples(px, image, 0, 3, channels_of(px, image, 3)),
                                     magick_samples(file, static_cast<int>(i + 1), "rgb")));
            if (!l.mask) continue;
            int32_t status = -1;
            HIORRA mask = load_chosen(px, file, static_cast<int32_t>(i), 1, &status);
            ASSERT_EQ(status, 0);
            int64_t w = 0, h = 0, bits = 0;
            px.PX_image_dimensions_get(mask, &w, &h, &bits);
            EXPECT_EQ(w, l.mask_at.width());
            EXPECT_EQ(h, l.mask_at.height());
            EXPECT_TRUE(same_samples(
                page_samples(px, mask, 0, 1, 1),
                stored_samples(
                    w, h, 1, [](int64_t x, int64_t y, int64_t) { return mask_value(-2, x, y); }, d.depth == 16)));
            px.PX_image_delete(mask);
        }
        px.PX_image_delete(page);
    };
    for (const document_spec& d : mask_documents()) {
        const std::string what = d.what;
        if (what != "a mask smaller than its layer" && what != "masked layers beside plain ones" &&
            what != "16-bit layers")
            continue;
        for (const char* format : {"PSD", "PSB"}) {
            SCOPED_TRACE(what + " as " + format);
            check(d, format);
        }
    }
}

// A layer whose pixels cannot be read stays a layer without an image, with one warning naming it;
// the merged image and the other layers load. A block whose length runs past what holds it is cut
// to it with a warning.
TEST(PsdLayers, ADamagedLayerOrBlockCostsItselfAlone) {
    api px;
    ASSERT_TRUE(px.all());
    temp_dir dir;
    const rect layer{3, 4, 18, 14};
    struct damage_case {
        document_spec d;
        const char* warning;
    };
    std::vector<damage_case> cases;
    for (int damage : {1, 2}) {
        for (uint16_t version : {1, 2}) {
            document_spec d;
            d.what = damage == 1 ? (version == 2 ? "a PSB layer's row count" : "a PSD layer's row count")
                                 : (version == 2 ? "a PSB layer's compression" : "a PSD layer's compression");
            d.version = version;
            layer_spec broken = masked(layer, "Broken", {5, 6, 12, 11});
            broken.damage = damage;
            d.layers = {plain({0, 0, 8, 8}, "First"), broken, plain({12, 16, 20, 24}, "Last")};
            cases.push_back({d, "Layer 1 \"Broken\" could not be read"});
        }
    }
    document_spec cut;
    cut.what = "a section block past its section";
    cut.layers = {masked(layer, "Layer", {5, 6, 12, 11})};
    cut.section_block_past_end = true;
    cases.push_back({cut, "Block \"Patt\" cut to its section"});
    document_spec record = cut;
    record.what = "a layer's block past its record";
    record.section_block_past_end = false;
    record.record_block_past_end = true;
    cases.push_back({record, "Block \"luni\" cut to its section"});
    const auto check = [&](const damage_case& c) {
        const std::string file = dir.file(c.d.version == 2 ? "doc.psb" : "doc.psd");
        write_file(file, document_bytes(c.d));
        HIORRA page = nullptr;
        int32_t status = -1;
        // The damage is decided on before anything is recorded: no error is handed out and
        // taken back.
        EXPECT_EQ(px.errors_handed([&] { status = px.PX_load_file(file.c_str(), &page); }), 0);
        ASSERT_EQ(status, 0);
        const auto records = px.error_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].code, -2651);
        EXPECT_EQ(records[0].text, c.warning);
        EXPECT_TRUE(same_samples(page_samples(px, page, 0, 3, 3),
                                 stored_samples(kCanvasWidth, kCanvasHeight, 3, merged_value, false)));
        PXLayerArray* array = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        int64_t n = 0;
        ASSERT_EQ(px.count(array, &n), 0);
        ASSERT_EQ(n, static_cast<int64_t>(c.d.layers.size()));
        for (size_t i = 0; i < c.d.layers.size(); ++i) {
            SCOPED_TRACE(i);
            const layer_spec& l = c.d.layers[i];
            PXLayer* made = nullptr;
            ASSERT_EQ(px.layer(array, static_cast<int64_t>(i), &made), 0);
            HIORRA image = nullptr;
            px.image(made, &image);
            if (l.damage != 0) {
                EXPECT_EQ(image, nullptr);
                continue;
            }
            ASSERT_NE(image, nullptr);
            EXPECT_TRUE(same_samples(
                page_samples(px, image, 0, 4, channels_of(px, image, 3)),
                stored_samples(
                    l.at.width(), l.at.height(), 4,
                    [&](int64_t x, int64_t y, int64_t ch) { return layer_value(i, x, y, ch == 3 ? -1 : ch); }, false)));
        }
        px.PX_image_delete(page);
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.d.what);
        check(c);
    }
}

// The samples of a document's first layer as stored.
std::string before_stored(const document_spec& d) {
    const layer_spec& l = d.layers.front();
    return stored_samples(
        l.at.width(), l.at.height(), 4,
        [](int64_t x, int64_t y, int64_t c) { return layer_value(0, x, y, c == 3 ? -1 : c); }, d.depth == 16);
}

// A layer record that cannot be parsed, its extra data, its channel table or a channel's data
// length running past the layer info: the merged image loads with one warning naming the record;
// the layers from it on are left out. Those before a record that runs past stay as layers without
// an image (their channel data starts behind the last record); those before a channel that runs
// past keep theirs, which lies before it. A record callback is handed no error, through a load
// into a page, the caller's row callbacks or the header read.
TEST(PsdLayers, ADamagedLayerRecordLeavesTheMergedImage) {
    api px;
    ASSERT_TRUE(px.all());
    temp_dir dir;
    // Small layers: the largest channel table a record has runs past the rest of them.
    const std::vector<layer_spec> layers = {plain({0, 0, 2, 2}, "Before"), plain({4, 4, 6, 6}, "Damaged"),
                                            plain({8, 8, 10, 10}, "After")};
    std::vector<document_spec> cases;
    for (uint16_t version : {1, 2}) {
        for (int damage : {1, 2, 3}) {
            static const char* const kDamage[] = {"", "a record's length past the layers",
                                                  "a record's channel table past the layers",
                                                  "a channel's data length past the layers"};
            document_spec d;
            d.what = std::string(version == 2 ? "PSB: " : "PSD: ") + kDamage[damage];
            d.version = version;
            d.layers = layers;
            d.record_damage = damage;
            d.damaged_record = 1;
            cases.push_back(d);
        }
    }
    for (int damage : {2, 3}) {
        document_spec lr16 = cases.back();
        lr16.what = damage == 2 ? "PSB: a channel table past the layers of an Lr16 block"
                                : "PSB: a channel's data length past the layers of an Lr16 block";
        lr16.record_damage = damage;
        lr16.depth = 16;
        lr16.lr16 = true;
        cases.push_back(lr16);
    }
    for (int damage : {1, 3}) {
        document_spec first = cases.front();
        first.what = damage == 1 ? "PSD: the first record's length past the layers"
                                 : "PSD: the first record's channel data length past the layers";
        first.record_damage = damage;
        first.damaged_record = 0;
        cases.push_back(first);
    }
    const auto check = [&](const document_spec& d) {
        const std::string file = dir.file(d.version == 2 ? "doc.psb" : "doc.psd");
        const std::vector<uint8_t> bytes = document_bytes(d);
        write_file(file, bytes);
        HIORRA page = nullptr;
        int32_t status = -1;
        EXPECT_EQ(px.errors_handed([&] { status = px.PX_load_file(file.c_str(), &page); }), 0);
        ASSERT_EQ(status, 0);
        const auto records = px.error_records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].code, -2651);
        EXPECT_EQ(records[0].level, 1);
        EXPECT_EQ(records[0].text, "Layer record " + std::to_string(d.damaged_record) +
                                       " could not be parsed: the layers from it on are left out");
        EXPECT_TRUE(same_samples(page_samples(px, page, 0, 3, 3),
                                 stored_samples(kCanvasWidth, kCanvasHeight, 3, merged_value, d.depth == 16)));
        PXLayerArray* array = nullptr;
        ASSERT_EQ(px.layers(page, &array), 0);
        int64_t n = -1;
        if (array) px.count(array, &n);
        if (d.damaged_record == 0) {
            EXPECT_TRUE(array == nullptr || n == 0) << n;
        } else {
            ASSERT_EQ(n, static_cast<int64_t>(d.damaged_record));
            PXLayer* before = nullptr;
            ASSERT_EQ(px.layer(array, 0, &before), 0);
            char name[16] = {};
            int64_t length = sizeof name;
            ASSERT_EQ(px.name(before, name, &length), 0);
            EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "Before");
            HIORRA image = nullptr;
            px.image(before, &image);
            if (d.record_damage == 3) {
                ASSERT_NE(image, nullptr);
                EXPECT_TRUE(same_samples(page_samples(px, image, 0, 4, channels_of(px, image, 3)), before_stored(d)));
            } else {
                EXPECT_EQ(image, nullptr);
            }
        }
        px.PX_image_delete(page);
        // The rows through the caller's callbacks.
        int64_t rows = 0;
        EXPECT_EQ(px.errors_handed([&] {
            status = px.PX_load_mem_CB_ex(
                bytes.data(), static_cast<int64_t>(bytes.size()), 1, 1,
                [](void* user, const void*, int64_t, int64_t) -> int32_t { return ++*static_cast<int64_t*>(user), 0; },
                [](void*, const PXDIB*) -> int32_t { return 0; }, &rows);
        }),
                  0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(rows, kCanvasHeight);
        // The header read and the page count agree with the load.
        PXBitmapHeader header{};
        uint32_t format = 0, pages = 0;
        int32_t compression = -1;
        EXPECT_EQ(px.errors_handed([&] {
            status =
                px.PX_info_get_mem(bytes.data(), static_cast<int64_t>(bytes.size()), 1, &format, &compression, &header);
        }),
                  0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(header.width, kCanvasWidth);
        EXPECT_EQ(std::abs(header.height), kCanvasHeight);
        EXPECT_EQ(px.page_count(bytes.data(), static_cast<int64_t>(bytes.size()), &pages), 0);
        EXPECT_EQ(pages, 1u);
        // A layer before a record that runs past cannot be delivered alone, one before a channel
        // that does is; one left out is beyond the layers, which gives the merged image.
        if (d.damaged_record > 0) {
            std::vector<int64_t> codes;
            HIORRA alone = load_chosen(px, file, 0, 0, &status, &codes);
            if (d.record_damage == 3) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(codes, (std::vector<int64_t>{-2651}));
                if (alone) {
                    EXPECT_TRUE(
                        same_samples(page_samples(px, alone, 0, 4, channels_of(px, alone, 3)), before_stored(d)));
                }
            } else {
                EXPECT_NE(status, 0);
                EXPECT_EQ(codes, (std::vector<int64_t>{-2651, -2100}));
            }
            if (alone) px.PX_image_delete(alone);
        }
        HIORRA merged = load_chosen(px, file, static_cast<int32_t>(d.damaged_record), 0, &status);
        EXPECT_EQ(status, 0);
        int64_t w = 0, h = 0, bits = 0;
        if (merged) px.PX_image_dimensions_get(merged, &w, &h, &bits);
        EXPECT_EQ(w, kCanvasWidth);
        if (merged) px.PX_image_delete(merged);
    };
    for (const document_spec& d : cases) {
        SCOPED_TRACE(d.what);
        check(d);
    }
}

}  // namespace
