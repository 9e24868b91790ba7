/*
 * Checks the grey window from LUT to pixel. Synthetic ramp LUTs go through the scan that finds
 * their low and high ends, then through a real 16-bit image whose display LUT becomes a window,
 * and at last through the accessor that maps stored rows to working values. The expected numbers
 * follow from one ramp that starts at 1000, so centre 1128 and width 256 recur throughout. The
 * last test compares the mapping with ImageMagick's and is skipped where that tool is absent.
 */
#include "gray_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model_testing.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/kr_err.h"

namespace {

using model_test::px_code_of;

// 0 up to `from`, one output level per stored value up to 255, then 255 (or the mirror image).
std::vector<uint8_t> ramp_lut(int64_t from, bool falling) {
    // One entry for each 16-bit stored value. With from = 1000, entry 1000 holds 0, entry 1128
    // holds 128 and entry 1255 holds 255; the falling table holds 255, 127 and 0 there.
    std::vector<uint8_t> lut(65536);
    for (int64_t i = 0; i < 65536; ++i) {
        const int64_t v = std::clamp<int64_t>(i - from, 0, 255);
        lut[static_cast<std::size_t>(i)] = static_cast<uint8_t>(falling ? 255 - v : v);
    }
    return lut;
}

HIORRA grey16_image(const std::vector<uint16_t>& samples, int64_t w, int64_t h) {
    KR_error_clear();
    // The raster has to be allocated before rows are copied in. The DIB is handed to the image and
    // not deleted here; the segment length w * 2 is in bytes, two for each sample.
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 16));
    dib->RasterAlloc();
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentSet(0, r, w, samples.data() + r * w, w * 2, PX_PIXEL_UNPACKED);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

// Deletes the image at the end of the scope, also when a failed ASSERT leaves the test early.
struct image_ref {
    HIORRA h;
    ~image_ref() { iPX_image_delete(h); }
};

TEST(GrayWindow, LutScanFindsTheRamp) {
    struct Case {
        const char* name;
        std::vector<uint8_t> lut;
        int32_t is_signed, padding_flag;
        int64_t padding_value, low, high;
    };
    std::vector<Case> cases;
    cases.push_back({"rising", ramp_lut(1000, false), 0, 0, 0, 1000, 1255});
    cases.push_back({"falling", ramp_lut(1000, true), 0, 0, 0, 1000, 1255});
    auto broken = ramp_lut(1000, false);
    broken[500] = 77;  // a padding entry inside the leading plateau
    cases.push_back({"padding skipped", broken, 0, 1, 500, 1000, 1255});
    // Without a step in the output there is no ramp to measure, so the bounds fall back to 0 and
    // 65535.
    cases.push_back({"constant: whole range", std::vector<uint8_t>(65536, 9), 0, 0, 0, 0, 65535});
    // Signed data: stored values -100 .. 155 hold the ramp; negative values sit in the upper half.
    std::vector<uint8_t> s(65536, 0);
    // The mask turns a signed value into its table index: -100 becomes 65436. The ramp therefore
    // wraps from the table's end to its start, and only a scan in signed order sees it as one
    // piece.
    for (int64_t v = -32768; v < 32768; ++v)
        s[static_cast<std::size_t>(v & 0xFFFF)] = static_cast<uint8_t>(std::clamp<int64_t>(v + 100, 0, 255));
    cases.push_back({"signed", s, 1, 0, 0, -100, 155});
    for (const Case& c : cases) {
        int64_t low = 0, high = 0;
        EXPECT_EQ(
            ORb_gray_LUT_min_max_calc(c.lut.data(), 16, c.is_signed, c.padding_flag, c.padding_value, &low, &high), 0);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }
    int64_t low = 0, high = 0;
    // Half the width is taken from the centre: 1128 - 128 = 1000, and the last value is 1000 + 256
    // - 1. A negative width moves the low bound to the other side, 1128 + 128 = 1256.
    gray_window_bounds_get(1128, 256, &low, &high);
    EXPECT_EQ(low, 1000);
    EXPECT_EQ(high, 1255);
    gray_window_bounds_get(1128, -256, &low, &high);
    EXPECT_EQ(low, 1256);
}

TEST(GrayWindow, WindowFromTheImageAndItsAccessor) {
    image_ref image{grey16_image(std::vector<uint16_t>(4, 0), 4, 1)};
    // No grey LUT of its own: no window, and asking does not make one.
    EXPECT_EQ(std::unique_ptr<PXMedLinearGrayLUT>(PXPage_MedLinearGrayAccessorCreate(image.h)), nullptr);

    // Both passes use the same image, so the second one also shows that a newly set LUT yields a
    // new window.
    for (bool falling : {false, true}) {
        const auto lut = ramp_lut(1000, falling);
        ASSERT_EQ(iPX_display_option_set(image.h, 2, lut.data()), 0);
        std::unique_ptr<PXMedLinearGrayLUT> window(PXPage_MedLinearGrayAccessorCreate(image.h));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->centre, 1128);
        EXPECT_EQ(window->width, falling ? -256 : 256);
        std::unique_ptr<PXRasterAccessor> a(window->AccessorCreate(PXChannelDepths(1, 16), PXChannelDepths(1, 8)));
        // Start, middle and last value of the ramp, the first value past it, and both extremes of
        // the stored range, which must be clamped.
        std::vector<uint16_t> row = {1000, 1128, 1255, 1256, 0, 65535};
        a->Attach(row.data(), static_cast<int64_t>(row.size()));
        a->UnpackRow();
        const int32_t* w = a->WorkBuffer();
        if (falling) {
            EXPECT_EQ(w[3], 0);    // the window's low bound reads as 0
            EXPECT_GE(w[0], 254);  // and its far end as (nearly) white
            EXPECT_EQ(w[4], 255);
            EXPECT_EQ(w[5], 0);
        } else {
            EXPECT_EQ(w[0], 0);
            // (255 * 128 + 128) / 256 is exactly 128. The ramp's last value, 1255, gives 65153 /
            // 256, cut to 254, because full white is reached only at 1256.
            EXPECT_EQ(w[1], 128);
            EXPECT_EQ(w[2], 254);
            EXPECT_EQ(w[4], 0);
            EXPECT_EQ(w[5], 255);
        }
        // Row and pixel reads agree.
        EXPECT_EQ(a->Seek(1)[0], w[1]);
        // 16-bit working depth in 64-bit arithmetic: no overflow, full range reached.
        std::unique_ptr<PXRasterAccessor> deep(window->AccessorCreate(PXChannelDepths(1, 16), PXChannelDepths(1, 16)));
        deep->Attach(row.data(), static_cast<int64_t>(row.size()));
        EXPECT_EQ(deep->Seek(4)[0], falling ? 65535 : 0);
        // The product for 65535 is 65535 * 64535, about 4.2 billion, which a signed 32-bit integer
        // cannot hold.
        EXPECT_EQ(deep->Seek(5)[0], falling ? 0 : 65535);
    }
}

TEST(GrayWindow, AccessorRefusesOtherStructuresAndWriting) {
    PXMedLinearGrayLUT window;
    window.centre = 128;
    window.width = 256;
    // The storage structure must be a single 16-bit channel: a wrong depth and a wrong channel
    // count are told apart by their codes.
    EXPECT_EQ(px_code_of([&] { delete window.AccessorCreate(PXChannelDepths(1, 8), PXChannelDepths(1, 8)); }), -401);
    EXPECT_EQ(px_code_of([&] { delete window.AccessorCreate(PXChannelDepths(2, 16), PXChannelDepths(2, 8)); }), -1005);
    std::unique_ptr<PXRasterAccessor> a(window.AccessorCreate(PXChannelDepths(1, 16), PXChannelDepths(1, 8)));
    uint16_t row[2] = {0, 0};
    a->Attach(row, 2);
    int32_t v[1] = {0};
    EXPECT_EQ(px_code_of([&] { a->WriteValues(v); }), -1);
    EXPECT_EQ(px_code_of([&] { a->PackRow(); }), -1);
    // Empties the error stack so that records of the provoked failures do not reach later tests.
    KR_error_clear();
}

TEST(GrayWindow, EightBitReadingMatchesImageMagickLevel) {
    if (!model_test::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    model_test::temp_dir dir;
    // Stored values across and beyond the window 1000..1255.
    const int64_t w = 512;
    std::vector<uint16_t> samples(w);
    std::vector<uint32_t> plain;
    for (int64_t x = 0; x < w; ++x) {
        // Values 880 to 1391: 120 lie below the window, 256 inside it and 136 at or beyond 1256,
        // so both clamps are compared too.
        samples[static_cast<std::size_t>(x)] = static_cast<uint16_t>(880 + x);
        plain.push_back(880 + static_cast<uint32_t>(x));
    }
    model_test::write_text(dir.file("in.pgm"), model_test::plain_pgm(w, 1, 65535, plain));
    // The window reaches from 1000 to 1000 + width: -level maps that span onto 0 .. 255.
    ASSERT_TRUE(model_test::run("convert " + dir.file("in.pgm") + " -level 1000,1256 -depth 8 -compress none " +
                                dir.file("out.pgm")));
    const auto expected = model_test::plain_samples(model_test::read_text(dir.file("out.pgm")), true);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(w));

    image_ref image{grey16_image(samples, w, 1)};
    const auto lut = ramp_lut(1000, false);
    ASSERT_EQ(iPX_display_option_set(image.h, 2, lut.data()), 0);
    std::unique_ptr<PXMedLinearGrayLUT> window(PXPage_MedLinearGrayAccessorCreate(image.h));
    ASSERT_NE(window, nullptr);
    std::unique_ptr<PXRasterAccessor> a(window->AccessorCreate(PXChannelDepths(1, 16), PXChannelDepths(1, 8)));
    // Attaches the image's own row, so the samples pass through the real storage and not through
    // the test's vector.
    a->Attach(page_dib(image.h)->RowPtrGet(0), w);
    a->UnpackRow();
    const int32_t* got = a->WorkBuffer();
    for (int64_t x = 0; x < w; ++x) {
        // One level of difference is allowed, since the two programs need not round alike.
        EXPECT_NEAR(got[x], static_cast<int32_t>(expected[static_cast<std::size_t>(x)]), 1) << "stored " << 880 + x;
    }
}

}  // namespace
