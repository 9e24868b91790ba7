// Camera RAW colour: temperatures of the CIE illuminants, white points recovered from camera
// neutrals, the camera-to-sRGB matrix of a camera that sees linear sRGB, the tables, and the
// converter inside the conversion engine.
#include "dcraw_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "colorspace_engine.h"
#include "colour_testing.h"
#include "model/page_testing.h"
#include "model/px_dib.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

namespace {

using colour_test::last_error;
using page_test::image_ref;
using page_test::samples_of;

struct matrix_ref {
    PXMatrix* m = nullptr;
    explicit matrix_ref(PXMatrix* p) : m(p) {}
    matrix_ref(int64_t rows, const std::vector<double>& v) : m(PXMatrix::construct_from(rows, 3, v.data())) {}
    ~matrix_ref() { PXMatrix::destroy(m); }
    matrix_ref(const matrix_ref&) = delete;
    matrix_ref& operator=(const matrix_ref&) = delete;
};

struct lut_ref {
    PXLUT* lut = nullptr;
    ~lut_ref() { iPX_LUT_destroy(lut); }
};

// XYZ (D50) to linear sRGB: a camera with this colour matrix records linear sRGB.
const std::vector<double> kXYZToSRGB = [] {
    const double s[9] = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169, 0.0606, 0.0139, 0.0971, 0.7141};
    PXMatrix* m = PXMatrix::construct_from(3, 3, s);
    PXMatrix* inv = PXMatrix::inverse(*m);
    std::vector<double> out(inv->values(), inv->values() + 9);
    PXMatrix::destroy(m);
    PXMatrix::destroy(inv);
    return out;
}();

std::vector<double> xyz_of(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// Published correlated colour temperatures of the CIE illuminants (Robertson's method).
TEST(DCRawColour, TemperaturesOfTheIlluminantsAndBack) {
    struct row {
        double x, y, kelvin;
    };
    const row rows[] = {
        {0.3457, 0.3585, 5000}, {0.31271, 0.32902, 6504}, {0.44757, 0.40745, 2856}, {0.29902, 0.31485, 7504}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.kelvin);
        const PXChromaticity xy{r.x, r.y};
        PXColorTemperature t{0, 0};
        ASSERT_EQ(PX_color_temperature_initialize_from_XY(&xy, &t), 0);
        EXPECT_NEAR(t.temperature, r.kelvin, 15);
        EXPECT_LT(std::fabs(t.tint), 20);
        PXChromaticity back{0, 0};
        ASSERT_EQ(PX_color_temperature_convert_to_xy(&t, &back), 0);
        EXPECT_NEAR(back.x, r.x, 0.0005);
        EXPECT_NEAR(back.y, r.y, 0.0005);
    }
    // A point off the locus keeps its tint through the round trip.
    const PXColorTemperature greenish{5000, 30};
    PXChromaticity xy{0, 0};
    ASSERT_EQ(PX_color_temperature_convert_to_xy(&greenish, &xy), 0);
    PXColorTemperature t{0, 0};
    ASSERT_EQ(PX_color_temperature_initialize_from_XY(&xy, &t), 0);
    EXPECT_NEAR(t.temperature, 5000, 20);
    EXPECT_NEAR(t.tint, 30, 1);
    const PXColorTemperature cold{0, 0};
    EXPECT_EQ(PX_color_temperature_convert_to_xy(&cold, &xy), 1);
}

TEST(DCRawColour, PresetsAndIlluminantCodes) {
    const PXColorTemperature expected[6] = {{5500, 10}, {6500, 10}, {7500, 10}, {2850, 0}, {3800, 21}, {5500, 0}};
    for (int32_t i = 0; i < 6; ++i) {
        PXColorTemperature t{0, 0};
        ASSERT_EQ(iPX_color_temperature_preset_get(i, &t), 0);
        EXPECT_EQ(t.temperature, expected[i].temperature);
        EXPECT_EQ(t.tint, expected[i].tint);
    }
    KR_error_clear();
    PXColorTemperature untouched{1, 2};
    EXPECT_NE(iPX_color_temperature_preset_get(6, &untouched), 0);
    EXPECT_NE(iPX_color_temperature_preset_get(-1, &untouched), 0);
    EXPECT_EQ(untouched.temperature, 1);
    KR_error_clear();
    const std::pair<int32_t, double> codes[] = {{1, 5500},  {2, 4200},  {3, 2850},  {10, 6500}, {11, 7500},
                                                {12, 6400}, {13, 5000}, {15, 3450}, {17, 2850}, {21, 6500},
                                                {24, 3200}, {0, 0},     {16, 0},    {255, 0}};
    for (const auto& [code, kelvin] : codes) EXPECT_EQ(DCRaw_illuminant_temperature(code), kelvin) << code;
}

// A camera whose colour matrix is XYZ to linear sRGB: at the D50 white its camera-to-sRGB matrix
// is the identity, and a camera neutral of a CIE white gives back that white.
TEST(DCRawColour, LinearSRGBCameraGivesTheIdentityAndItsWhite) {
    matrix_ref camera(3, kXYZToSRGB);
    PXChromaticity white{0.3457, 0.3585};
    PXMatrix* out = nullptr;
    ASSERT_EQ(PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, camera.m, 23, nullptr, 0, &white, &out), 0);
    matrix_ref result(out);
    ASSERT_EQ(result.m->row_count_get(), 3);
    ASSERT_EQ(result.m->column_count_get(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.m->item_get(r, c), r == c ? 1.0 : 0.0, 2e-3) << r << c;

    for (const auto& [x, y] : {std::pair{0.31271, 0.32902}, std::pair{0.44757, 0.40745}, std::pair{0.3457, 0.3585}}) {
        const std::vector<double> xyz = xyz_of(x, y);
        double neutral[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) neutral[r] += kXYZToSRGB[r * 3 + c] * xyz[c];
        PXChromaticity found{0, 0};
        ASSERT_EQ(PX_IP_DCRaw_white_point_calculate(3, camera.m, 21, nullptr, 0, neutral, &found), 0);
        EXPECT_NEAR(found.x, x, 1e-5);
        EXPECT_NEAR(found.y, y, 1e-5);
    }
}

// Two matrices: the white decides by inverse temperature; beyond either illuminant the nearer
// matrix alone, and illuminants listed hot first are taken the same way.
TEST(DCRawColour, TwoMatricesInterpolateByInverseTemperature) {
    matrix_ref cool(3, kXYZToSRGB);
    std::vector<double> scaled = kXYZToSRGB;
    for (int i = 0; i < 3; ++i) scaled[i] *= 2.0;  // a red channel twice as sensitive
    matrix_ref warm(3, scaled);
    auto red_gain = [&](double x, double y, bool swapped) {
        PXChromaticity white{x, y};
        PXMatrix* out = nullptr;
        const int32_t rc = swapped
                               ? PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, warm.m, 21, cool.m, 17, &white, &out)
                               : PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, cool.m, 17, warm.m, 21, &white, &out);
        EXPECT_EQ(rc, 0);
        matrix_ref m(out);
        return m.m->item_get(0, 0) / m.m->item_get(1, 1);
    };
    // Below 2850 K the illuminant-A matrix (identity response), above 6500 K the D65 one.
    const double hot = red_gain(0.28, 0.29, false), cold = red_gain(0.5, 0.41, false);
    const double middle = red_gain(0.3457, 0.3585, false);
    EXPECT_GT(middle, std::min(hot, cold) + 0.01);
    EXPECT_LT(middle, std::max(hot, cold) - 0.01);
    EXPECT_NEAR(red_gain(0.3457, 0.3585, true), middle, 1e-9);

    // With one matrix, a white hotter than its illuminant still uses it: the same result as with
    // that matrix given for both illuminants.
    PXChromaticity w1{0.28, 0.29}, w2{0.28, 0.29};
    PXMatrix *a = nullptr, *b = nullptr;
    ASSERT_EQ(PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, warm.m, 17, nullptr, 0, &w1, &a), 0);
    ASSERT_EQ(PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, warm.m, 17, warm.m, 21, &w2, &b), 0);
    matrix_ref ma(a), mb(b);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(ma.m->values()[i], mb.m->values()[i], 1e-12);
}

TEST(DCRawColour, MatricesOfTheWrongShapeAreRefused) {
    matrix_ref three(3, kXYZToSRGB);
    matrix_ref four(4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0});
    PXMatrix* two_columns = PXMatrix::construct(3, 2);
    matrix_ref narrow(two_columns);
    PXChromaticity white{0.3457, 0.3585};
    PXMatrix* out = nullptr;
    struct row {
        const PXMatrix* m1;
        const PXMatrix* m2;
        const char* text;
        int64_t value1, value2;
    };
    const row rows[] = {
        {nullptr, nullptr, "Color matrix 1 is NULL", 0, 0},
        {four.m, nullptr, "Matrix row count must match image channel count.", 4, 3},
        {narrow.m, nullptr, "Unexpected matrix column count.", 2, 3},
        {three.m, four.m, "Matrix row count must match image channel count.", 4, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(PX_IP_DCRaw_camera_to_sRGB_matrix_calculate(3, r.m1, 21, r.m2, 17, &white, &out), 1);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(last_error().code, -401);
        EXPECT_EQ(last_error().text, r.text);
        EXPECT_EQ(last_error().value1, r.value1);
        const double neutral[3] = {1, 1, 1};
        PXChromaticity xy{0, 0};
        EXPECT_EQ(PX_IP_DCRaw_white_point_calculate(3, r.m1, 21, r.m2, 17, neutral, &xy), 1);
        EXPECT_EQ(last_error().text, r.text);
    }
    PXCustomColorConverter* converter = reinterpret_cast<PXCustomColorConverter*>(&white);
    EXPECT_EQ(PX_colorspace_conversion_create_from_matrix(0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, &converter),
              1);
    EXPECT_EQ(last_error().text, "Color matrix is NULL");
    EXPECT_EQ(converter, reinterpret_cast<PXCustomColorConverter*>(&white));
}

std::vector<uint16_t> entries_of(const PXLUT* lut) {
    std::vector<uint16_t> out(65536);
    for (int32_t i = 0; i < 65536; ++i) out[i] = static_cast<uint16_t>(iPX_LUT_item_get(lut, i));
    return out;
}

TEST(DCRawColour, ToneTables) {
    // Exposure 0, black 0: the ramp is the identity, the table is the tone curve itself.
    lut_ref plain;
    ASSERT_EQ(PX_IP_DCRaw_tone_LUT_build(0, 0.0, 0.0, &plain.lut), 0);
    const std::vector<uint16_t> t0 = entries_of(plain.lut);
    EXPECT_EQ(t0[0], 0);
    EXPECT_EQ(t0[65535], 65534);  // the last entry lies 1/64 short of the curve's end
    EXPECT_EQ(t0[64 * 64], static_cast<uint16_t>(0.10433 * 65535));   // a curve node
    EXPECT_EQ(t0[512 * 64], static_cast<uint16_t>(0.80486 * 65535));  // the curve lifts mid-tones
    for (int i = 1; i < 65536; ++i) ASSERT_GE(t0[i], t0[i - 1]) << i;

    // Exposure +1: white at 32767, so the top half all saturates; no exposure-tone stage.
    lut_ref brighter;
    ASSERT_EQ(PX_IP_DCRaw_tone_LUT_build(0, 1.0, 0.0, &brighter.lut), 0);
    const std::vector<uint16_t> t1 = entries_of(brighter.lut);
    EXPECT_EQ(t1[32767], t0[65535]);
    EXPECT_EQ(t1[40000], t0[65535]);
    EXPECT_EQ(t1[16383], t0[32766]);

    // Exposure -1: below 16384 half the input, the quadratic above.
    lut_ref darker;
    ASSERT_EQ(PX_IP_DCRaw_tone_LUT_build(0, -1.0, 0.0, &darker.lut), 0);
    const std::vector<uint16_t> tm = entries_of(darker.lut);
    EXPECT_EQ(tm[10000], t0[5000]);
    EXPECT_LT(tm[49152], t0[49152]);
    EXPECT_GT(tm[49152], t0[24576]);
    EXPECT_EQ(tm[65535], t0[65535]);  // the quadratic meets full scale

    // A black level darkens the shadows: everything at or below it is 0.
    lut_ref shadow;
    ASSERT_EQ(PX_IP_DCRaw_tone_LUT_build(0, 0.0, 5.0, &shadow.lut), 0);
    const std::vector<uint16_t> ts = entries_of(shadow.lut);
    EXPECT_EQ(ts[327], 0);  // 65535 * 0.005 rounds to 328
    EXPECT_GT(ts[400], 0);
    EXPECT_EQ(ts[65535], t0[65535]);

    // Black at or above the white has no ramp: refused, nothing made.
    for (const auto& [exposure, black] : {std::pair{0.0, 1000.0}, std::pair{17.0, 0.0}, std::pair{4.0, 500.0}}) {
        lut_ref none;
        EXPECT_NE(PX_IP_DCRaw_tone_LUT_build(0, exposure, black, &none.lut), 0) << exposure << " " << black;
        EXPECT_EQ(none.lut, nullptr);
        EXPECT_EQ(last_error().code, -401);
    }
}

TEST(DCRawColour, SRGBGammaTable) {
    lut_ref gamma;
    ASSERT_EQ(PX_IP_DCRaw_sRGB_gamma_LUT_build(0, &gamma.lut), 0);
    const std::vector<uint16_t> g = entries_of(gamma.lut);
    auto srgb = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    for (int i : {0, 1, 100, 205, 206, 1000, 16384, 32768, 50000, 65535})
        EXPECT_NEAR(g[i], srgb(i / 65536.0) * 65536.0, 1.5) << i;
    EXPECT_EQ(g[65535], 65535);
}

TEST(DCRawColour, TransformWithTables) {
    lut_ref gamma;
    ASSERT_EQ(PX_IP_DCRaw_sRGB_gamma_LUT_build(0, &gamma.lut), 0);
    // 16-bit RGB: every sample through the table.
    std::vector<uint16_t> values = {0, 100, 1000, 10000, 30000, 65535};
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    image_ref rgb{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB, 3, bytes, 16)};
    PXLUT* tables[2] = {gamma.lut, gamma.lut};
    ASSERT_EQ(PX_IP_transform_with_LUTs(rgb.h, 0, 1, tables), 0);
    std::vector<uint8_t> after = samples_of(rgb.h);
    const std::vector<uint16_t> g = entries_of(gamma.lut);
    for (size_t i = 0; i < values.size(); ++i) {
        uint16_t v = 0;
        std::memcpy(&v, after.data() + 2 * i, 2);
        EXPECT_EQ(v, g[values[i]]) << i;
    }
    // A one-channel page through a table of another shape (8-bit entries, 12-bit index): the
    // table's own index range and width decide.
    PXLUT* small = nullptr;
    ASSERT_EQ(iPX_LUT_create(12, 0, 8, 0, &small), 0);
    for (int32_t i = 0; i < 4096; ++i) iPX_LUT_item_set(small, i, i / 16);
    image_ref grey{page_test::page_from_samples(6, 1, PX_COLORSPACE_GY, 1, bytes, 12)};
    ASSERT_EQ(PX_IP_transform_with_LUTs(grey.h, 0, 1, &small), 0);
    after = samples_of(grey.h);
    const uint16_t expected[6] = {0, 6, 62, 255, 255, 255};
    for (int i = 0; i < 6; ++i) {
        uint16_t v = 0;
        std::memcpy(&v, after.data() + 2 * i, 2);
        EXPECT_EQ(v, expected[i]) << i;
    }
    iPX_LUT_destroy(small);
    // 8-bit pages are refused with their depth; a missing page with the conversion message.
    image_ref eight{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB, 3, std::vector<uint8_t>(6, 9))};
    EXPECT_EQ(PX_IP_transform_with_LUTs(eight.h, 0, 2, tables), 1);
    EXPECT_EQ(last_error().code, -4880);
    EXPECT_EQ(last_error().value1, 8);
    EXPECT_EQ(samples_of(eight.h), std::vector<uint8_t>(6, 9));
    EXPECT_EQ(PX_IP_transform_with_LUTs(nullptr, 0, 1, tables), 1);
    EXPECT_EQ(last_error().text, "Colorspace conversion could not be applied to NULL or non-raster images.");
}

// The converter inside the conversion engine: a 16-bit page through a channel-swapping matrix,
// results clamped at the channel maximum.
TEST(DCRawColour, MatrixConverterInTheEngine) {
    matrix_ref swap(3, {0, 0, 1, 0, 2, 0, 1, 0, 0});
    PXCustomColorConverter* converter = nullptr;
    ASSERT_EQ(PX_colorspace_conversion_create_from_matrix(0, nullptr, nullptr, 0, 0, nullptr, swap.m, 0, &converter),
              0);
    std::unique_ptr<PXCustomColorConverter> owned(converter);
    const std::vector<uint16_t> values = {1000, 20000, 3000, 7, 40000, 65535};
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    image_ref rgb{page_test::page_from_samples(2, 1, PX_COLORSPACE_RGB, 3, bytes, 16)};
    PXConversionOptions options{};
    options.custom_converter = converter;
    ASSERT_EQ(PX_image_colorspace_convert(rgb.h, PX_COLORSPACE_RGB, &options), 0);
    const std::vector<uint8_t> after = samples_of(rgb.h);
    const uint16_t expected[6] = {3000, 40000, 1000, 65535, 65535, 7};
    for (int i = 0; i < 6; ++i) {
        uint16_t v = 0;
        std::memcpy(&v, after.data() + 2 * i, 2);
        EXPECT_EQ(v, expected[i]) << i;
    }
    // At depths other than its own the converter is refused by the engine.
    EXPECT_THROW(converter->DepthCheck(8, 16), PXException);
}

}  // namespace
