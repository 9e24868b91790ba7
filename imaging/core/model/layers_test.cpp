/*
 * Checks layers, layer arrays and layered pages through the PX_ functions, with the Orb_ ones
 * making the non-image layers. Sample images come from a seeded generator, so the expected samples
 * are known exactly and a failing run repeats. Ownership passes along a chain: an image goes to
 * its layer, a layer to an array and an array to a page, and the tests free only what is still
 * theirs. The last test flattens whole stacks and holds the result against ImageMagick's composite
 * of the same samples, allowing a difference of one per sample.
 */
#include "layers.h"

#include <pxcore/pxlayer.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model_testing.h"
#include "page_testing.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/kr_err.h"

namespace {

using model_test::run;
using model_test::temp_dir;
using page_test::image_ref;
using page_test::pam;
using page_test::pam_samples;
using page_test::samples_of;

// An 8-bit RGB or RGBA image of random samples (alpha, when asked, a ramp across the image).
HIORRA make_image(int64_t w, int64_t h, bool alpha, uint32_t seed, std::vector<uint8_t>* samples = nullptr) {
    // The Orb_ layer routines return the thread's error count, so errors left from earlier calls
    // would show up in their results.
    KR_error_clear();
    const int64_t n = alpha ? 4 : 3;
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(static_cast<std::size_t>(w * h * n));
    for (int64_t i = 0; i < w * h; ++i) {
        for (int64_t k = 0; k < n; ++k) px[static_cast<std::size_t>(i * n + k)] = static_cast<uint8_t>(rng());
        // The ramp replaces the random fourth sample, from 0 in the first column to 255 in the
        // last: w = 6 gives 0, 51, 102, 153, 204 and 255. The max avoids a division by zero for a
        // one-column image, whose alpha is 0.
        if (alpha)
            px[static_cast<std::size_t>(i * n + 3)] = static_cast<uint8_t>((i % w) * 255 / std::max<int64_t>(w - 1, 1));
    }
    const int32_t cs = PX_CS_RGB | (alpha ? PX_CS_FLAG_ALPHA : 0);
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(cs), PXChannelDepths(n, 8));
    dib->RasterAlloc();
    // Rows lie in the vector without padding, so row r starts at byte r * w * n.
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentSet(0, r, w, px.data() + r * w * n, w * n, PX_PIXEL_UNPACKED);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    if (samples) *samples = px;
    return image;
}

// The layer takes the image over, so a caller must not delete the image as well. The returned
// layer is the caller's until it is added to an array.
PXLayer* image_layer(HIORRA image, int64_t x, int64_t y, int64_t opacity) {
    PXLayer* layer = nullptr;
    EXPECT_EQ(PX_image_layer_create(image, &layer), 0);
    PXLayerLocation at{x, y};
    EXPECT_EQ(PX_image_layer_location_set(layer, &at), 0);
    EXPECT_EQ(PX_image_layer_opacity_set(layer, opacity), 0);
    return layer;
}

TEST(Layers, ArraysHoldAndOwnTheirLayers) {
    PXLayerArray* array = nullptr;
    ASSERT_EQ(PX_layer_array_create(&array), 0);
    PXLayerGeneric* a = nullptr;
    PXLayerGeneric* b = nullptr;
    ASSERT_EQ(Orb_Layer_Create_NonImage(&a, "text", 1), 0);
    ASSERT_EQ(Orb_Layer_Create_NonImage(&b, nullptr, 0), 0);
    EXPECT_EQ(PX_layer_array_layer_add(array, a), 0);
    EXPECT_EQ(PX_layer_array_layer_add(array, b), 0);
    // Insert at 5 into two layers: six elements, three of them empty.
    image_ref img{make_image(4, 4, false, 1)};
    PXLayer* c = image_layer(img.h, 0, 0, 255);
    img.h = nullptr;  // the layer owns it now
    EXPECT_EQ(PX_layer_array_layer_insert(array, 5, c), 0);
    int64_t count = 0;
    EXPECT_EQ(PX_layer_array_count_get(array, &count), 0);
    EXPECT_EQ(count, 6);
    // A non-null start value makes the null checks below prove that the getter wrote its output.
    PXLayer* got = reinterpret_cast<PXLayer*>(1);
    for (int64_t i : {2, 3, 4}) {
        EXPECT_EQ(PX_layer_array_layer_get(array, i, &got), 0);
        EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(PX_layer_array_layer_get(array, 5, &got), 0);
    EXPECT_EQ(got, c);
    // Outside the array: no layer, nothing read or removed.
    for (int64_t i : {int64_t{-1}, int64_t{6}, int64_t{1} << 40}) {
        // The indexes are one below the range, the count itself, and 2^40, whose low 32 bits are
        // zero: an index cut to 32 bits would find layer a instead of nothing.
        EXPECT_EQ(PX_layer_array_layer_get(array, i, &got), 0);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(PX_layer_array_layer_remove(array, i), 0);
    }
    EXPECT_EQ(PX_layer_array_count_get(array, &count), 0);
    EXPECT_EQ(count, 6);
    // Insert below the count moves the rest up.
    PXLayerGeneric* d = nullptr;
    ASSERT_EQ(Orb_Layer_Create_NonImage(&d, "d", 1), 0);
    EXPECT_EQ(PX_layer_array_layer_insert(array, 1, d), 0);
    EXPECT_EQ(PX_layer_array_layer_get(array, 2, &got), 0);
    EXPECT_EQ(got, b);
    // The order before this is a, d, b, three nulls, c. Removal closes the gap, so b is back at
    // index 1.
    EXPECT_EQ(PX_layer_array_layer_remove(array, 1), 0);  // deletes d
    EXPECT_EQ(PX_layer_array_layer_get(array, 1, &got), 0);
    EXPECT_EQ(got, b);

    // Names: the length first, then the characters without a terminator.
    int64_t length = 0;
    EXPECT_EQ(PX_layer_name_get(a, nullptr, &length), 0);
    EXPECT_EQ(length, 4);
    std::string name(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(PX_layer_name_get(a, name.data(), &length), 0);
    EXPECT_EQ(name, "text");

    // Null or unknown layers and arrays.
    int32_t type = -1;
    EXPECT_NE(PX_layer_type_get(nullptr, &type), 0);
    // One failing call must leave exactly one error.
    EXPECT_EQ(KR_err_count_get(), 1);
    EXPECT_NE(PX_layer_array_count_get(nullptr, &count), 0);
    EXPECT_NE(PX_layer_array_layer_add(array, nullptr), 0);
    // The array is a live object but not a layer, so it has to be refused like a null pointer and
    // not written to.
    EXPECT_NE(PX_layer_visible_set(reinterpret_cast<PXLayer*>(array), 1), 0);
    // The expected 0 also shows that the errors of the failed calls above are not carried into
    // this result.
    EXPECT_EQ(PX_layer_array_delete(array), 0);  // deletes a, b, c and c's image
}

TEST(Layers, DuplicateCopiesTheImage) {
    std::vector<uint8_t> px;
    HIORRA img = make_image(6, 5, true, 2, &px);
    // Neither the position nor the opacity equals its default (0, 0 and 255), so a copy that
    // missed one would be noticed.
    PXLayer* layer = image_layer(img, -3, 4, 99);
    ASSERT_EQ(PX_layer_name_set(layer, "photo"), 0);
    PXLayer* copy = nullptr;
    ASSERT_EQ(PX_layer_duplicate(layer, &copy), 0);
    HIORRA copy_image = nullptr;
    ASSERT_EQ(PX_image_layer_image_get(copy, &copy_image), 0);
    // A different handle with equal samples means a real duplicate. Each layer deletes its own
    // image, so a shared handle would be deleted twice.
    EXPECT_NE(copy_image, img);
    EXPECT_EQ(samples_of(copy_image), px);
    PXLayerLocation at{};
    int64_t opacity = 0;
    EXPECT_EQ(PX_image_layer_location_get(copy, &at), 0);
    EXPECT_EQ(PX_image_layer_opacity_get(copy, &opacity), 0);
    EXPECT_EQ(at.x, -3);
    EXPECT_EQ(at.y, 4);
    EXPECT_EQ(opacity, 99);
    int32_t type = 0;
    EXPECT_EQ(PX_layer_type_get(copy, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(PX_layer_delete(copy), 0);
    // The source layer's image survives the copy's deletion.
    EXPECT_TRUE(iPX_image_is_valid(img));
    EXPECT_EQ(samples_of(img), px);
    EXPECT_EQ(PX_layer_delete(layer), 0);
    EXPECT_FALSE(iPX_image_is_valid(img));
}

TEST(Layers, PagesKeepTheirLayers) {
    image_ref page{make_image(8, 8, false, 3)};
    PXLayerArray* own = nullptr;
    ASSERT_EQ(PX_image_layers_get(page.h, &own), 0);
    ASSERT_NE(own, nullptr);  // every page starts with an empty set
    int64_t count = -1;
    EXPECT_EQ(PX_layer_array_count_get(own, &count), 0);
    EXPECT_EQ(count, 0);
    PXLayerArray* mine = nullptr;
    ASSERT_EQ(PX_layer_array_create(&mine), 0);
    ASSERT_EQ(PX_layer_array_layer_add(mine, image_layer(make_image(2, 2, false, 4), 0, 0, 255)), 0);
    // The page holds this array from here on, so the test does not delete it.
    ASSERT_EQ(PX_image_layers_set(page.h, mine), 0);
    // A duplicate of the page has none of its layers.
    HIORRA dup = nullptr;
    ASSERT_EQ(iPX_image_duplicate(page.h, &dup), 0);
    image_ref dup_ref{dup};
    PXLayerArray* dup_layers = nullptr;
    ASSERT_EQ(PX_image_layers_get(dup, &dup_layers), 0);
    EXPECT_EQ(PX_layer_array_count_get(dup_layers, &count), 0);
    EXPECT_EQ(count, 0);
    // Removing takes the layers object itself away: the getter then succeeds and gives null,
    // unlike a new page, which gives an empty array.
    EXPECT_EQ(PX_image_layers_remove(page.h), 0);
    PXLayerArray* none = reinterpret_cast<PXLayerArray*>(1);
    EXPECT_EQ(PX_image_layers_get(page.h, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(PX_image_layers_get(reinterpret_cast<HIORRA>(&count), &none), 0);
}

TEST(Layers, NothingToDrawKeepsTheRaster) {
    std::vector<uint8_t> px;
    image_ref page{make_image(10, 7, false, 5, &px)};
    PXLayerArray* layers = nullptr;
    ASSERT_EQ(PX_image_layers_get(page.h, &layers), 0);
    PXLayerGeneric* text = nullptr;
    ASSERT_EQ(Orb_Layer_Create_NonImage(&text, "label", 1), 0);
    ASSERT_EQ(PX_layer_array_layer_add(layers, text), 0);
    PXLayer* hidden = image_layer(make_image(4, 4, false, 6), 0, 0, 255);
    // Image layers are visible once created, which the recomposition test relies on, so hiding one
    // takes this call.
    ASSERT_EQ(PX_layer_visible_set(hidden, 0), 0);
    ASSERT_EQ(PX_layer_array_layer_add(layers, hidden), 0);
    // The text layer is visible but has no image, and the image layer is hidden. Flattening must
    // then leave the page's samples alone instead of replacing them with an empty composite.
    ASSERT_EQ(PX_image_layers_flatten(page.h), 0);
    EXPECT_EQ(samples_of(page.h), px);
}

// Recomposition against ImageMagick's over operator on the same layers: layers with and without
// alpha, negative positions, layers reaching past the page, and opacities below 255.
TEST(Layers, RecompositionAgreesWithImageMagickOver) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    temp_dir dir;
    struct Spec {
        int64_t w, h;
        bool alpha;
        int64_t x, y, opacity;
    };
    // Each stack is listed bottom first. On the 40 x 30 page, the layer at x = -6 loses its first
    // 6 columns, and the 16 x 16 layer at (30, 22) would reach column 45 and row 37, so it is cut
    // on the right and below.
    const std::vector<std::vector<Spec>> stacks = {
        // Opaque first layer: the composite has no alpha.
        {{30, 20, false, 5, 4, 77},
         {20, 15, true, -6, 10, 255},
         {16, 16, true, 30, 22, 128},
         {10, 10, false, 2, 2, 128}},
        // First layer with alpha: the composite keeps transparency.
        {{25, 18, true, 3, 2, 255}, {20, 15, true, -4, 9, 200}, {12, 12, true, 30, 20, 255}},
    };
    const int64_t W = 40, H = 30;
    for (std::size_t s = 0; s < stacks.size(); ++s) {
        image_ref page{make_image(W, H, false, 100)};
        PXLayerArray* layers = nullptr;
        ASSERT_EQ(PX_image_layers_get(page.h, &layers), 0);
        // The bottom layer decides the form of the result: three channels over black without
        // alpha, four over transparency with it. The page's own random samples must not show
        // through in either case.
        const bool keeps_alpha = stacks[s][0].alpha;
        std::string cmd =
            "convert -size " + std::to_string(W) + "x" + std::to_string(H) + (keeps_alpha ? " xc:none" : " xc:black");
        for (std::size_t k = 0; k < stacks[s].size(); ++k) {
            const Spec& l = stacks[s][k];
            std::vector<uint8_t> px;
            HIORRA img = make_image(l.w, l.h, l.alpha, static_cast<uint32_t>(10 * s + k), &px);
            ASSERT_EQ(PX_layer_array_layer_add(layers, image_layer(img, l.x, l.y, l.opacity)), 0);
            const std::string file = dir.file("l" + std::to_string(k) + ".pam");
            model_test::write_text(file, pam(l.w, l.h, l.alpha ? 4 : 3, px));
            char geometry[64];
            std::snprintf(geometry, sizeof geometry, "%+lld%+lld", static_cast<long long>(l.x),
                          static_cast<long long>(l.y));
            std::string source = file;
            // The bottom layer's opacity is not passed on, so the 77 in the first stack must have
            // no effect on the flattened page.
            if (k > 0 && l.opacity < 255) {
                const std::string factor = std::to_string(static_cast<double>(l.opacity) / 255.0);
                // An opacity of 128 multiplies existing alpha by 0.501961; a layer without alpha
                // gets a uniform one of 50.196078% instead.
                source = l.alpha
                             ? "\\( " + file + " -channel A -evaluate multiply " + factor + " +channel \\)"
                             : "\\( " + file + " -alpha set -channel A -evaluate set " +
                                   std::to_string(static_cast<double>(l.opacity) / 255.0 * 100.0) + "% +channel \\)";
            }
            // The first layer replaces what lies under it; the rest are laid over.
            cmd += " " + source + " -geometry " + geometry + (k == 0 ? " -compose copy" : " -compose over") +
                   " -composite";
        }
        const std::string out = dir.file("out.pam");
        cmd += keeps_alpha ? " -depth 8 " + out : " -alpha off -depth 8 " + out;
        ASSERT_TRUE(run(cmd)) << cmd;
        ASSERT_EQ(PX_image_layers_flatten(page.h), 0);
        const auto got = samples_of(page.h);
        const auto expected = pam_samples(out);
        const int64_t n = keeps_alpha ? 4 : 3;
        // The page starts with three channels, so the second stack must have changed it to four.
        // The indexing below depends on this count.
        ASSERT_EQ(page_dib(page.h)->ChannelCount(), n);
        ASSERT_EQ(got.size(), expected.size()) << "stack " << s;
        int64_t differing = 0;
        for (int64_t i = 0; i < W * H; ++i) {
            // The test of keeps_alpha comes first because a three-channel result has no sample at
            // i * 4 + 3.
            const bool visible = !keeps_alpha || expected[static_cast<std::size_t>(i * 4 + 3)] > 0;
            for (int64_t k = 0; k < n; ++k) {
                if (k < 3 && !visible) continue;  // colour under full transparency means nothing
                const auto a = got[static_cast<std::size_t>(i * n + k)],
                           b = expected[static_cast<std::size_t>(i * n + k)];
                if (std::abs(a - b) > 1) {
                    ++differing;
                    ADD_FAILURE() << "stack " << s << " pixel " << i % W << "," << i / W << " channel " << k << ": "
                                  << int(a) << " vs " << int(b);
                }
            }
            // Checked once per pixel, so a bad stack reports at most 14 samples: 10 from before
            // and up to 4 from the last pixel.
            if (differing > 10) break;
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
