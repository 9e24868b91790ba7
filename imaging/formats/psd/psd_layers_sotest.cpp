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
    bool all() const {
        return ok() && colorspace && layers && count && layer && type && visible && image && location && opacity;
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

}  // namespace
