// The display's fast colour converters against ImageMagick's conversion of the same samples to
// sRGB, against the conversion engine (one formula per model), and through the ICC profiles
// against lcms2's transicc.
#include "dspl_fast_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <pxcore/pxcolour.h>

#include "colour/colour_converters.h"
#include "colour/icc_manager.h"
#include "colour/icc_testing.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

using converter_ptr = std::unique_ptr<PXFastAbstract>;

converter_ptr make(int32_t colorspace, int64_t channels, int64_t depth = 8) {
    converter_ptr c(ORb_fast_converter_plain_create(colorspace));
    const std::vector<int64_t> depths(static_cast<size_t>(channels), depth);
    c->DepthsSet(depths.data(), channels);
    return c;
}

// Every combination of a few levels per channel, in model order.
std::vector<uint8_t> grid(int channels) {
    static const uint8_t levels[] = {0, 19, 64, 100, 127, 128, 160, 201, 230, 255};
    const int n = sizeof(levels);
    int total = 1;
    for (int c = 0; c < channels; ++c) total *= n;
    std::vector<uint8_t> out;
    for (int i = 0; i < total; ++i)
        for (int c = 0, k = i; c < channels; ++c, k /= n) out.push_back(levels[k % n]);
    return out;
}

std::vector<uint8_t> convert_all(PXFastAbstract& c, const std::vector<uint8_t>& src, int64_t channels) {
    const int64_t n = static_cast<int64_t>(src.size()) / channels;
    std::vector<uint8_t> out(static_cast<size_t>(n * 3));
    c.Convert(src.data(), 0, out.data(), 0, n);
    return out;
}

std::string scratch(const std::string& name) {
    return ::testing::TempDir() + "dspl_fast_" + std::to_string(getpid()) + "_" + name;
}

// ImageMagick's sRGB bytes (red, green, blue) of raw samples read as `input` and tagged `tag`.
std::vector<uint8_t> magick_srgb(const std::vector<uint8_t>& samples, int64_t channels, const std::string& input,
                                 const std::string& tag) {
    const std::string in = scratch("in.raw"), out = scratch("out.raw");
    pxcore_testing::write_file(in, samples);
    const int64_t w = static_cast<int64_t>(samples.size()) / channels;
    const std::string set = tag.empty() ? "" : " -set colorspace " + tag;
    const bool ok = pxcore_testing::run("convert -size " + std::to_string(w) + "x1 -depth 8 " + input + ":" + in + set +
                                        " -colorspace sRGB -depth 8 rgb:" + out);
    std::vector<uint8_t> bytes = ok ? pxcore_testing::read_file(out) : std::vector<uint8_t>{};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return bytes;
}

// The models ImageMagick converts with the same formula as ours, up to rounding and the third
// decimal of a coefficient. Lab and IHS differ: our Lab is a linear matrix on D50-like XYZ without
// the sRGB tone curve, and ImageMagick has no intensity-hue-saturation model of this form; both
// are held to numpy's working of their formulas below instead.
TEST(DsplFastConvert, ModelsMatchImageMagick) {
    if (!pxcore_testing::tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    struct row {
        int32_t colorspace;
        int channels;
        const char* input;
        const char* tag;
        int order[4];  // our channel k is ImageMagick's channel order[k]
    };
    const row rows[] = {
        {PX_COLORSPACE_RGB, 3, "rgb", "", {0, 1, 2}},
        {PX_COLORSPACE_CMY, 3, "rgb", "CMY", {0, 1, 2}},
        {PX_COLORSPACE_CMYK, 4, "cmyk", "", {0, 1, 2, 3}},
        {PX_COLORSPACE_YCBCR, 3, "rgb", "YCbCr", {0, 1, 2}},
        {PX_COLORSPACE_YUV, 3, "rgb", "YUV", {0, 1, 2}},
        {PX_COLORSPACE_YIQ, 3, "rgb", "YIQ", {0, 1, 2}},
        // Hue, lightness, saturation here; hue, saturation, lightness there.
        {PX_COLORSPACE_HLS, 3, "rgb", "HSL", {0, 2, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.tag[0] ? r.tag : r.input);
        const std::vector<uint8_t> src = grid(r.channels);
        std::vector<uint8_t> theirs_in(src.size());
        for (size_t p = 0; p < src.size(); p += r.channels)
            for (int k = 0; k < r.channels; ++k) theirs_in[p + r.order[k]] = src[p + k];
        const std::vector<uint8_t> theirs = magick_srgb(theirs_in, r.channels, r.input, r.tag);
        converter_ptr c = make(r.colorspace, r.channels);
        const std::vector<uint8_t> ours = convert_all(*c, src, r.channels);
        ASSERT_EQ(theirs.size(), ours.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); i += 3)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + 2 - k] - theirs[i + k]));
        EXPECT_LE(worst, 2);
    }
}

// Lab and IHS, which ImageMagick converts otherwise, against numpy working the models' formulas
// in double precision on the same samples (not against the conversion engine the converters share
// their arithmetic with): within 1 where the float rounding of the two may part.
TEST(DsplFastConvert, LabAndIhsMatchNumpy) {
    struct row {
        int32_t colorspace;
        const char* formula;  // numpy: R, G, B (before clamping) from c0, c1, c2
    } rows[] = {
        {PX_COLORSPACE_IHS,
         "i = c0 / 255; h = c1 * 360 / 255 * np.pi / 180; s = c2 / 255\n"
         "x = np.sin(h) * s * 1.224744871392; g = i - np.cos(h) * s * 0.4082482904639\n"
         "R = (x + g) * 255; G = (g - x) * 255; B = (np.cos(h) * s * 0.8164965809277 + i) * 255\n"
         "R, G, B = [np.trunc(np.clip(v, 0, 255)) for v in (R, G, B)]\n"},
        {PX_COLORSPACE_LAB,
         "fy = (c0 * 100 / 255 + 16) / 116; fx = fy + ((c1 - 128) * 256 / 255) / 500\n"
         "fz = fy - ((c2 - 128) * 256 / 255) / 200\n"
         "f = lambda t: np.where(t <= 0.206893034423, (t - 0.13793103448275862) / 7.787, t ** 3)\n"
         "X = f(fx) * 0.951; Y = f(fy); Z = f(fz) * 1.089\n"
         "R = 3.063 * X - 1.393 * Y - 0.476 * Z; G = -0.969 * X + 1.876 * Y + 0.042 * Z\n"
         "B = 0.068 * X - 0.229 * Y + 1.069 * Z\n"
         "R, G, B = [np.trunc(np.clip(v * 255 + 0.5, 0, 255)) for v in (R, G, B)]\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.colorspace);
        const std::vector<uint8_t> src = grid(3);
        const std::string in = scratch("model.raw"), out = scratch("model_rgb.raw"), py = scratch("model.py");
        pxcore_testing::write_file(in, src);
        const std::string script = "import numpy as np\nc = np.fromfile('" + in +
                                   "', dtype=np.uint8).reshape(-1, 3).astype(np.float64)\n"
                                   "c0, c1, c2 = c[:, 0], c[:, 1], c[:, 2]\n" +
                                   std::string(r.formula) + "np.stack([R, G, B], 1).astype(np.uint8).tofile('" + out +
                                   "')\n";
        std::ofstream(py) << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + py + "'").c_str()), 0) << script;
        const std::vector<uint8_t> theirs = pxcore_testing::read_file(out);
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::remove(py.c_str());
        converter_ptr c = make(r.colorspace, 3);
        const std::vector<uint8_t> ours = convert_all(*c, src, 3);
        ASSERT_EQ(theirs.size(), ours.size());
        int worst = 0, off = 0;
        for (size_t i = 0; i < ours.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(ours[i + 2 - k] - theirs[i + k]);
                worst = std::max(worst, d);
                off += d != 0;
            }
        EXPECT_LE(worst, 1) << off << " samples differ";
    }
}

// Where the conversion engine converts the same model at 8 bits, the fast converter gives the
// same bytes.
TEST(DsplFastConvert, ModelsMatchTheConversionEngine) {
    const int32_t models[] = {PX_COLORSPACE_RGB,  PX_COLORSPACE_IHS,   PX_COLORSPACE_HLS,
                              PX_COLORSPACE_LAB,  PX_COLORSPACE_YIQ,   PX_COLORSPACE_CMY,
                              PX_COLORSPACE_CMYK, PX_COLORSPACE_YCBCR, PX_COLORSPACE_YUV};
    for (int32_t model : models) {
        SCOPED_TRACE(model);
        const int channels = model == PX_COLORSPACE_CMYK ? 4 : 3;
        const std::vector<uint8_t> src = grid(channels);
        converter_ptr c = make(model, channels);
        const std::vector<uint8_t> ours = convert_all(*c, src, channels);
        std::unique_ptr<PXColorConverter> engine(
            model == PX_COLORSPACE_RGB ? nullptr : PX_converter_to_rgb_create(model, 8, nullptr));
        int differing = 0;
        for (size_t p = 0, o = 0; p < src.size(); p += channels, o += 3) {
            uint32_t in[4] = {}, out[4] = {};
            for (int k = 0; k < channels; ++k) in[k] = src[p + k];
            if (engine)
                engine->ConvertOne(in, out);
            else
                std::copy(in, in + 3, out);
            for (int k = 0; k < 3; ++k)
                if (ours[o + 2 - k] != out[k]) {
                    if (++differing < 5)
                        ADD_FAILURE() << "pixel " << int(src[p]) << "," << int(src[p + 1]) << "," << int(src[p + 2])
                                      << " channel " << k << ": " << int(ours[o + 2 - k]) << " vs " << out[k];
                }
        }
        EXPECT_EQ(differing, 0);
    }
}

// Single pixels whose answer is known (display bytes blue, green, red).
TEST(DsplFastConvert, KnownPixels) {
    struct row {
        int32_t colorspace;
        int channels;
        int64_t depth;
        uint8_t in[4];
        uint8_t bgr[3];
    };
    const row rows[] = {
        {PX_COLORSPACE_HLS, 3, 8, {40, 100, 0}, {100, 100, 100}},  // no saturation: grey l
        {PX_COLORSPACE_CMYK, 4, 8, {10, 200, 30, 255}, {0, 0, 0}},
        {PX_COLORSPACE_CMY, 3, 8, {0, 0, 0}, {255, 255, 255}},
        {PX_COLORSPACE_CMYK, 4, 8, {128, 0, 0, 128}, {127, 127, 63}},
        {PX_COLORSPACE_YUV, 3, 8, {255, 255, 255}, {255, 131, 255}},
        {PX_COLORSPACE_YUV, 3, 8, {128, 128, 128}, {128, 128, 128}},
        {PX_COLORSPACE_LAB, 3, 8, {255, 128, 128}, {255, 255, 255}},
        {PX_COLORSPACE_LAB, 3, 8, {0, 128, 128}, {0, 0, 0}},
        {PX_COLORSPACE_RGB, 3, 4, {0x0F, 0x01, 0x08}, {0x80, 0x10, 0xF0}},  // shallow samples to the top
        {PX_COLORSPACE_CMY, 3, 4, {0x0F, 0, 0}, {255, 255, 15}},
        // YCbCr takes its channels as stored whatever the depth.
        {PX_COLORSPACE_YCBCR, 3, 4, {0x0F, 128, 128}, {15, 15, 15}},
        {PX_COLORSPACE_NONE, 3, 8, {77, 1, 2}, {77, 77, 77}},
        {PX_COLORSPACE_XYZ, 3, 8, {9, 1, 2}, {9, 9, 9}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.colorspace << " " << int(r.in[0]));
        converter_ptr c = make(r.colorspace, r.channels, r.depth);
        uint8_t out[3] = {1, 2, 3};
        c->Convert(r.in, 0, out, 0, 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(r.bgr, r.bgr + 3));
    }
    // Hue 255 and hue 0 are the same colour.
    converter_ptr hls = make(PX_COLORSPACE_HLS, 3);
    const uint8_t h0[3] = {0, 100, 200}, h255[3] = {255, 100, 200};
    uint8_t a[3], b[3];
    hls->Convert(h0, 0, a, 0, 1);
    hls->Convert(h255, 0, b, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), std::vector<uint8_t>(b, b + 3));
}

TEST(DsplFastConvert, AlphaOverTheBackground) {
    const uint8_t background[3] = {10, 20, 30};  // blue, green, red
    struct row {
        int32_t colorspace;
        uint8_t in[4];
        uint8_t bgr[3];
    };
    const row rows[] = {
        {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, {200, 100, 50, 0}, {10, 20, 30}},
        {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, {200, 100, 50, 255}, {50, 100, 200}},
        // (30 x 155 + 200 x 100 + 128) / 255 = 97 for red.
        {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, {200, 100, 50, 100}, {26, 51, 97}},
        {PX_COLORSPACE_RGB | PX_COLORSPACE_PALPHA, {0, 0, 0, 0}, {10, 20, 30}},
        {PX_COLORSPACE_RGB | PX_COLORSPACE_PALPHA, {250, 0, 0, 10}, {10, 19, 255}},  // capped, not wrapped
    };
    for (const row& r : rows) {
        converter_ptr c = make(r.colorspace, 4);
        c->background = background;
        uint8_t out[3];
        c->Convert(r.in, 0, out, 0, 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(r.bgr, r.bgr + 3)) << r.colorspace;
    }
}

TEST(DsplFastConvert, LookupTableAndGreyWrites) {
    std::vector<uint8_t> lut(768);
    for (int i = 0; i < 256; ++i) {
        lut[i] = static_cast<uint8_t>(255 - i);         // red
        lut[256 + i] = static_cast<uint8_t>(i / 2);     // green
        lut[512 + i] = static_cast<uint8_t>(i | 0x80);  // blue
    }
    converter_ptr rgb = make(PX_COLORSPACE_RGB, 3);
    const uint8_t px[6] = {10, 20, 30, 40, 50, 60};
    uint8_t out[6] = {};
    rgb->ConvertWithLUT(px, 3, out, 0, lut.data(), 1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{60 | 0x80, 25, 215}));
    // A count of 0 writes nothing and applies no table.
    uint8_t untouched[3] = {7, 7, 7};
    rgb->ConvertWithLUT(px, 0, untouched, 0, lut.data(), 0);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 3), (std::vector<uint8_t>{7, 7, 7}));

    const uint8_t grey[4] = {100, 1, 200, 2};
    struct row {
        int64_t channels;
        bool with_lut;
        bool through_lut_call;
        std::vector<uint8_t> want;  // two display pixels, starting from 9s
    };
    const row rows[] = {
        {1, false, true, {100, 9, 9, 1, 9, 9}},
        {1, true, true, {155, 9, 9, 254, 9, 9}},  // red table in byte 0 only
        {2, false, true, {100, 100, 100, 200, 200, 200}},
        {2, true, true, {100 | 0x80, 50, 155, 200 | 0x80, 100, 55}},
        {1, false, false, {100, 9, 9, 1, 9, 9}},
        {2, false, false, {100, 9, 9, 200, 9, 9}},  // Convert writes byte 0 only for 8 bits
    };
    for (const row& r : rows) {
        converter_ptr g = make(PX_COLORSPACE_GY, r.channels);
        std::vector<uint8_t> o(6, 9);
        if (r.through_lut_call)
            g->ConvertWithLUT(grey, 0, o.data(), 0, r.with_lut ? lut.data() : nullptr, 2);
        else
            g->Convert(grey, 0, o.data(), 0, 2);
        EXPECT_EQ(o, r.want) << r.channels << r.with_lut << r.through_lut_call;
    }
    // A shallow grey writes all three bytes, as stored.
    converter_ptr g4 = make(PX_COLORSPACE_GY, 1, 4);
    std::vector<uint8_t> o(3, 9);
    g4->Convert(grey, 0, o.data(), 0, 1);
    EXPECT_EQ(o, (std::vector<uint8_t>{100, 100, 100}));
}

// A pixel with an extra channel after the colour: every model steps over the whole pixel, so the
// second pixel converts as it would alone.
TEST(DsplFastConvert, PixelsWithExtraChannelsStepWhole) {
    const int32_t models[] = {PX_COLORSPACE_IHS,   PX_COLORSPACE_HLS, PX_COLORSPACE_LAB, PX_COLORSPACE_YIQ,
                              PX_COLORSPACE_YCBCR, PX_COLORSPACE_YUV, PX_COLORSPACE_CMY, PX_COLORSPACE_RGB};
    const uint8_t two[8] = {10, 20, 30, 99, 200, 60, 90, 7};
    for (int32_t model : models) {
        converter_ptr wide = make(model, 4), alone = make(model, 3);
        uint8_t out[6], want[3];
        wide->Convert(two, 0, out, 0, 2);
        alone->Convert(two + 4, 0, want, 0, 1);
        EXPECT_EQ(std::vector<uint8_t>(out + 3, out + 6), std::vector<uint8_t>(want, want + 3)) << model;
    }
}

// ---- ICC ---------------------------------------------------------------------------------------

struct cph_ref {
    CPH* h = nullptr;
    ~cph_ref() {
        if (h) ORr_cph_delete(&h);
    }
};

// Through the ICC converters against transicc, source profile to the display's sRGB.
TEST(DsplFastConvert, IccConvertersMatchTransicc) {
    if (!pxcore_testing::tool_available("transicc")) GTEST_SKIP() << "liblcms2-utils is not installed";
    icc_test::profiles_on on;
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 1);
    struct row {
        std::string profile;
        int32_t colorspace;
        int channels;
    };
    const row rows[] = {
        {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", PX_COLORSPACE_RGB, 3},
        {icc_test::kGs + "a98.icc", PX_COLORSPACE_RGB, 3},
        {icc_test::kGs + "default_cmyk.icc", PX_COLORSPACE_CMYK, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.profile);
        const std::vector<uint8_t> bytes = icc_test::read_bytes(r.profile);
        ASSERT_FALSE(bytes.empty());
        cph_ref handle;
        ASSERT_EQ(ORr_cph_create(&handle.h, bytes.data(), static_cast<int64_t>(bytes.size())), 0);
        EXPECT_TRUE(ORb_fast_converter_ICC_needed(r.colorspace, handle.h));
        converter_ptr c(ORb_fast_converter_to_RGB_create(r.colorspace, handle.h));
        ASSERT_NE(dynamic_cast<PXFastICC*>(c.get()), nullptr);
        const std::vector<int64_t> depths(static_cast<size_t>(r.channels), 8);
        c->DepthsSet(depths.data(), r.channels);
        std::vector<uint8_t> src = grid(r.channels);
        if (r.channels == 4) src.resize(4 * 600);  // enough of the grid; transicc is slow on CMYK
        const std::vector<uint8_t> ours = convert_all(*c, src, r.channels);
        std::vector<std::vector<double>> lines;
        for (size_t p = 0; p < src.size(); p += r.channels) {
            std::vector<double> l;
            for (int k = 0; k < r.channels; ++k)
                l.push_back(r.channels == 4 ? src[p + k] * 100.0 / 255.0 : double(src[p + k]));
            lines.push_back(l);
        }
        const auto theirs = icc_test::transicc(r.profile, icc_test::kGs + "srgb.icc", lines);
        ASSERT_EQ(theirs.size(), lines.size());
        int worst = 0;
        for (size_t i = 0; i < theirs.size(); ++i)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(ours[i * 3 + 2 - k] - static_cast<int>(std::lround(theirs[i][k]))));
        EXPECT_LE(worst, 2);
    }
    KR_error_clear();
}

TEST(DsplFastConvert, IccChoice) {
    const std::vector<uint8_t> srgb = icc_test::read_bytes(icc_test::kGs + "srgb.icc");
    const std::vector<uint8_t> a98 = icc_test::read_bytes(icc_test::kGs + "a98.icc");
    cph_ref same, other;
    ASSERT_EQ(ORr_cph_create(&same.h, srgb.data(), static_cast<int64_t>(srgb.size())), 0);
    ASSERT_EQ(ORr_cph_create(&other.h, a98.data(), static_cast<int64_t>(a98.size())), 0);
    {
        // Profiles off: a given profile is ignored.
        icc_test::profiles_on off(0);
        EXPECT_FALSE(ORb_fast_converter_ICC_needed(PX_COLORSPACE_RGB, other.h));
        converter_ptr c(ORb_fast_converter_to_RGB_create(PX_COLORSPACE_RGB, other.h));
        EXPECT_NE(dynamic_cast<PXFastRGBToRGB*>(c.get()), nullptr);
    }
    icc_test::profiles_on on;
    ASSERT_EQ(ORr_cpm_global_profiles_loaded(), 1);
    // An image profile equal to the display's: the plain converter.
    EXPECT_FALSE(ORb_fast_converter_ICC_needed(PX_COLORSPACE_RGB, same.h));
    converter_ptr plain(ORb_fast_converter_to_RGB_create(PX_COLORSPACE_RGB, same.h));
    EXPECT_NE(dynamic_cast<PXFastRGBToRGB*>(plain.get()), nullptr);
    // Lab without a profile goes through the profiles; a model without one falls back.
    converter_ptr lab(ORb_fast_converter_to_RGB_create(PX_COLORSPACE_LAB, nullptr));
    EXPECT_NE(dynamic_cast<PXFastICClab*>(lab.get()), nullptr);
    EXPECT_FALSE(ORb_fast_converter_ICC_needed(PX_COLORSPACE_YUV, nullptr));
    converter_ptr yuv(ORb_fast_converter_to_RGB_create(PX_COLORSPACE_YUV, nullptr));
    EXPECT_NE(dynamic_cast<PXFastYUVToRGB*>(yuv.get()), nullptr);
    converter_ptr rgba(
        ORb_fast_converter_to_RGB_create(PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA | PX_COLORSPACE_EXTRA, other.h));
    ASSERT_NE(dynamic_cast<PXFastICCrgba*>(rgba.get()), nullptr);
    // Opaque, the colour through the profiles; transparent, the background exactly.
    converter_ptr icc(ORb_fast_converter_to_RGB_create(PX_COLORSPACE_RGB, other.h));
    const int64_t depths[4] = {8, 8, 8, 8};
    icc->DepthsSet(depths, 3);
    rgba->DepthsSet(depths, 4);
    const uint8_t background[3] = {7, 77, 177};
    rgba->background = background;
    const uint8_t colour[3] = {40, 160, 220}, opaque[4] = {40, 160, 220, 255}, clear[4] = {40, 160, 220, 0};
    uint8_t want[3], got[3];
    icc->Convert(colour, 0, want, 0, 1);
    rgba->Convert(opaque, 0, got, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(want, want + 3));
    rgba->Convert(clear, 0, got, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(background, background + 3));
    KR_error_clear();
}

}  // namespace

namespace {

// A depth list no memory holds: the library's -1000, never std::bad_alloc, and the converter keeps
// its list.
TEST(FastConvert, ADepthListThatCannotBeMadeIsMinus1000) {
    converter_ptr c = make(PX_COLORSPACE_RGB, 3);
    const int64_t depths[3] = {8, 8, 8};
    int32_t code = 0;
    try {
        c->DepthsSet(depths, int64_t{1} << 58);
    } catch (const PXException& e) {
        code = e.code_get();
    } catch (const std::bad_alloc&) {
        code = 1;
    }
    EXPECT_EQ(code, -1000);
    ASSERT_NE(c->depths, nullptr);
    EXPECT_EQ(c->depths[0], 8);
}

}  // namespace
