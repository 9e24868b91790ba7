// Camera RAW colour: temperatures, white points, the camera-to-sRGB matrix and its converter.
#include "dcraw_colour.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "colour_guard.h"
#include "model/px_dib.h"
#include "model/px_lut.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Robertson's isotemperature lines: reciprocal temperature (mired), CIE 1960 u and v of the
// Planckian locus, slope of the isotemperature line. Values of Robertson's 1968 table as
// reprinted in Wyszecki and Stiles, Color Science (2nd ed.), table 1(3.11).
struct Isotemperature {
    // A mired is one million divided by the temperature in kelvin, so 200 mired is 5000 K. The
    // value t is dv/du along the line, not a length.
    double mired, u, v, t;
};
// Rows must stay in rising mired order, because temperature_of and xy_of walk them to the first
// bracketing pair. Their loop limits (30 and j == 29) are tied to the 31 rows.
constexpr Isotemperature kLines[31] = {
    {0, 0.18006, 0.26352, -0.24341},     {10, 0.18066, 0.26589, -0.25479},   {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},    {40, 0.18293, 0.27407, -0.30470},   {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},    {70, 0.18611, 0.28342, -0.37915},   {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},    {100, 0.19032, 0.29326, -0.47888},  {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471},   {175, 0.20525, 0.31647, -0.84901},  {200, 0.21142, 0.32312, -1.01820},
    {225, 0.21807, 0.32909, -1.21680},   {250, 0.22511, 0.33439, -1.45120},  {275, 0.23247, 0.33904, -1.72980},
    {300, 0.24010, 0.34308, -2.06370},   {325, 0.24792, 0.34655, -2.46810},  {350, 0.25591, 0.34951, -2.96410},
    {375, 0.26400, 0.35200, -3.58140},   {400, 0.27218, 0.35407, -4.36330},  {425, 0.28039, 0.35577, -5.37620},
    {450, 0.28863, 0.35714, -6.72620},   {475, 0.29685, 0.35823, -8.59550},  {500, 0.30505, 0.35907, -11.32400},
    {525, 0.31320, 0.35968, -15.62800},  {550, 0.32129, 0.36011, -23.32500}, {575, 0.32931, 0.36038, -40.77000},
    {600, 0.33724, 0.36051, -116.45000},
};

// One output of a matrix row over three samples: the sum of products plus 0.5, truncated, never
// below 0.
inline uint32_t matrix_row_apply(const double* row, double a, double b, double c) {
    // Adding 0.5 before the truncation rounds positive sums to the nearest integer: the row 0.5,
    // 0.25, 0.25 over samples 3, 2, 1 gives 2.25 + 0.5 = 2.75, stored as 2.
    const double v = row[0] * a + row[1] * b + row[2] * c + 0.5;
    // The cap comes before the cast because converting a double outside the uint32_t range is
    // undefined. A NaN fails v > 0 and becomes 0.
    return v > 0 ? static_cast<uint32_t>(std::min(v, 4294967295.0)) : 0;
}

// Tint is the signed distance from the locus in CIE 1960 uv times this factor, so a distance of
// 0.01 is a tint of 30. The minus sign makes tint positive on the side of higher v, opposite to
// line_direction.
constexpr double kTintScale = -3000.0;
// With Y = 1 this is XYZ 0.9643, 1, 0.8251, which equals the row sums of kSRGBToXYZD50: equal
// linear RGB is exactly this white.
constexpr PXChromaticity kD50 = {0.3457, 0.3585};

// The position is the preset number callers pass, so the order is part of the interface, and the
// range check in iPX_color_temperature_preset_get must follow the array size.
constexpr PXColorTemperature kPresets[6] = {{5500, 10}, {6500, 10}, {7500, 10}, {2850, 0}, {3800, 21}, {5500, 0}};

// Unit direction of an isotemperature line.
void line_direction(double t, double* du, double* dv) {
    // With unit length, the cross product with this direction is a distance across the line and
    // the dot product a distance along it. The root is at least 1, so the division holds for every
    // finite slope.
    const double length = std::sqrt(1.0 + t * t);
    *du = 1.0 / length;
    *dv = t / length;
}

// Finds the two isotemperature lines around the point, interpolates between them for the
// temperature, and takes the offset along the interpolated line as tint. The result lies between
// 1.0e6 / 600, about 1667 K, and 100000 K.
PXColorTemperature temperature_of(double x, double y) {
    // CIE xy to CIE 1960 uv. For D50, 0.3457 and 0.3585 give u = 0.2092 and v = 0.3254,
    // practically on the 200 mired line, hence about 5000 K.
    const double denominator = 1.5 - x + 6.0 * y;
    const double u = 2.0 * x / denominator, v = 3.0 * y / denominator;
    double last_d = 0, last_du = 0, last_dv = 0;
    PXColorTemperature out{0, 0};
    for (int i = 1; i <= 30; ++i) {
        double du = 0, dv = 0;
        line_direction(kLines[i].t, &du, &dv);
        // Signed distance of the point from line i. It stays positive while the point lies on the
        // side of higher mired, and the first value at or below 0 means that lines i - 1 and i
        // enclose the point.
        double d = (v - kLines[i].v) * du - (u - kLines[i].u) * dv;
        if (d <= 0 || i == 30) {
            // Past the last line d is still positive and becomes 0 here, which makes f 0 and pins
            // the result to 600 mired.
            d = -std::min(d, 0.0);
            const double f = i == 1 ? 0.0 : d / (last_d + d);
            // The mix is linear in mired, not in kelvin, which matches the spacing of the table.
            out.temperature = 1.0e6 / (kLines[i - 1].mired * f + kLines[i].mired * (1.0 - f));
            const double uu = u - (kLines[i - 1].u * f + kLines[i].u * (1.0 - f));
            const double vv = v - (kLines[i - 1].v * f + kLines[i].v * (1.0 - f));
            // A weighted mix of two unit vectors is shorter than 1, so it is normalised again
            // below; otherwise tint would come out too small between lines.
            du = du * (1.0 - f) + last_du * f;
            dv = dv * (1.0 - f) + last_dv * f;
            const double length = std::sqrt(du * du + dv * dv);
            du /= length;
            dv /= length;
            // uu and vv run from the interpolated locus point to the colour; their projection on
            // the line direction is the signed distance that kTintScale turns into tint.
            out.tint = (uu * du + vv * dv) * kTintScale;
            break;
        }
        // Kept for the next pass, which needs the distance and direction of the line before its
        // own if it finds the crossing.
        last_d = d;
        last_du = du;
        last_dv = dv;
    }
    return out;
}

// The inverse of temperature_of: locate the temperature on the locus, then step along the
// isotemperature line by the tint. The temperature must be finite and above 0, which
// iPX_color_temperature_convert_to_xy checks first.
PXChromaticity xy_of(const PXColorTemperature& record) {
    const double r = 1.0e6 / record.temperature;
    PXChromaticity out{0, 0};
    for (int j = 0; j < 30; ++j) {
        // Temperatures below 1667 K lie beyond the last row; j == 29 takes them too, and f then
        // turns negative, which extends the last segment in a straight line.
        if (r < kLines[j + 1].mired || j == 29) {
            const double f = (kLines[j + 1].mired - r) / (kLines[j + 1].mired - kLines[j].mired);
            double u = kLines[j].u * f + kLines[j + 1].u * (1.0 - f);
            double v = kLines[j].v * f + kLines[j + 1].v * (1.0 - f);
            double du1 = 0, dv1 = 0, du2 = 0, dv2 = 0;
            line_direction(kLines[j].t, &du1, &dv1);
            line_direction(kLines[j + 1].t, &du2, &dv2);
            double du = du1 * f + du2 * (1.0 - f), dv = dv1 * f + dv2 * (1.0 - f);
            const double length = std::sqrt(du * du + dv * dv);
            du /= length;
            dv /= length;
            // Undoes the scaling in temperature_of: a tint of 30 moves the point by 0.01 against
            // the line direction.
            u += du * record.tint * (1.0 / kTintScale);
            v += dv * record.tint * (1.0 / kTintScale);
            // CIE 1960 uv back to xy, the inverse of the conversion at the top of temperature_of.
            out.x = 1.5 * u / (u - 4.0 * v + 2.0);
            out.y = v / (u - 4.0 * v + 2.0);
            break;
        }
    }
    return out;
}

// PXMatrix objects are released through destroy, not delete. Holding them in Matrix also frees the
// intermediate results when a later step raises.
struct MatrixDeleter {
    void operator()(PXMatrix* m) const { PXMatrix::destroy(m); }
};
using Matrix = std::unique_ptr<PXMatrix, MatrixDeleter>;

Matrix own(PXMatrix* m) { return Matrix(m); }

// XYZ (Y = 1) of a chromaticity kept inside the usable range; the kept values go back into xy.
void xyz_of(PXChromaticity* xy, double* xyz) {
    // A y of at least 0.01 keeps the divisions by y below finite.
    double x = std::clamp(xy->x, 0.01, 0.99), y = std::clamp(xy->y, 0.01, 0.99);
    // Keeps Z above 0 by scaling both values, which preserves their ratio: 0.8 and 0.4 sum to 1.2,
    // are multiplied by 0.825 and become 0.66 and 0.33.
    if (x + y > 0.99) {
        const double scale = 0.99 / (x + y);
        x *= scale;
        y *= scale;
    }
    xy->x = x;
    xy->y = y;
    xyz[0] = x / y;
    xyz[1] = 1.0;
    xyz[2] = (1.0 - x - y) / y;
}

// Camera matrices take XYZ to camera channels, hence one row per channel and three columns. The
// raise carries the value found first, then the expected one.
void matrix_check(const PXMatrix& m, int64_t channels) {
    if (m.row_count_get() != channels)
        PX_RAISE(-401, "Matrix row count must match image channel count.", m.row_count_get(), channels);
    if (m.column_count_get() != 3) PX_RAISE(-401, "Unexpected matrix column count.", m.column_count_get(), 3);
}

// The calibration pair after validation, ordered so that the first illuminant is the cooler one:
// interpolation by inverse temperature assumes it, and files list the two either way.
struct Calibration {
    // Both matrices are borrowed from the caller. A null m2 means a single calibration, and t2 is
    // then 0.
    const PXMatrix* m1;
    double t1;
    const PXMatrix* m2;
    double t2;
};

// Matrix 1 is required and matrix 2 optional. Both shapes are checked here, so later products and
// the loops over channels can rely on them.
Calibration calibration_make(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1, const PXMatrix* matrix2,
                             int32_t illuminant2) {
    if (!matrix1) PX_RAISE(-401, "Color matrix 1 is NULL", 0, 0);
    matrix_check(*matrix1, channels);
    if (matrix2) matrix_check(*matrix2, channels);
    Calibration c{matrix1, DCRaw_illuminant_temperature(illuminant1), matrix2,
                  matrix2 ? DCRaw_illuminant_temperature(illuminant2) : 0.0};
    // Matrix and temperature must move together. Illuminants 21 and 17 give 6500 and 2850, so they
    // are swapped. The test on t2 keeps a code without a temperature (0) from being sorted as the
    // coolest.
    if (c.m2 && c.t1 > c.t2 && c.t2 > 0) {
        std::swap(c.m1, c.m2);
        std::swap(c.t1, c.t2);
    }
    return c;
}

// The camera colour matrix for a white point: by inverse temperature between the two.
Matrix matrix_for_white(const Calibration& c, const PXChromaticity& white) {
    // The result is a fresh matrix on every path, so the caller can own it without caring which
    // case was taken.
    if (!c.m2) return own(c.m1->clone());
    const double t = temperature_of(white.x, white.y).temperature;
    // These two exits hold the result to the nearer matrix outside the range. They also cover
    // equal temperatures, so the divisor of g cannot be 0 below.
    if (t <= c.t1) return own(c.m1->clone());
    if (t >= c.t2) return own(c.m2->clone());
    // Weight of the cooler matrix. For 2850 and 6500 K and a white of 5000 K, g = (0.0002 -
    // 0.0001538) / (0.0003509 - 0.0001538), about 0.23, so the 6500 K matrix counts for 0.77.
    const double g = (1.0 / t - 1.0 / c.t2) / (1.0 / c.t1 - 1.0 / c.t2);
    if (g >= 1.0) return own(c.m1->clone());
    if (g <= 0.0) return own(c.m2->clone());
    Matrix a = own(c.m1->scaled_copy(g));
    Matrix b = own(c.m2->scaled_copy(1.0 - g));
    return own(PXMatrix::add(*a, *b));
}

// Row by row, XYZ to the cone-like responses in which Bradford adaptation scales.
constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// Builds the XYZ matrix that carries the white from to the white to: into cone responses, a scale
// per response, and back. The whites are passed by value, so the clamping in xyz_of does not reach
// the caller's copies.
Matrix bradford(PXChromaticity from, PXChromaticity to) {
    Matrix b = own(PXMatrix::construct_from(3, 3, kBradford));
    double xyz1[3], xyz2[3];
    xyz_of(&from, xyz1);
    xyz_of(&to, xyz2);
    double w1[3], w2[3];
    for (int i = 0; i < 3; ++i) {
        w1[i] = kBradford[i * 3] * xyz1[0] + kBradford[i * 3 + 1] * xyz1[1] + kBradford[i * 3 + 2] * xyz1[2];
        w2[i] = kBradford[i * 3] * xyz2[0] + kBradford[i * 3 + 1] * xyz2[1] + kBradford[i * 3 + 2] * xyz2[2];
    }
    double scale[9] = {0};
    // Index i * 4 walks the diagonal (0, 4, 8). A response that is not positive cannot be a
    // divisor, so its scale stays 1.
    for (int i = 0; i < 3; ++i) scale[i * 4] = w1[i] > 0 ? w2[i] / w1[i] : 1.0;
    Matrix d = own(PXMatrix::construct_from(3, 3, scale));
    Matrix inverse = own(PXMatrix::inverse(*b));
    Matrix db = own(PXMatrix::multiply(*d, *b));
    // Matrices act on column vectors, so the rightmost factor applies first: responses, scaling,
    // inverse.
    return own(PXMatrix::multiply(*inverse, *db));
}

// Runs a routine that answers through the error stack: 0, or the count of its records.
template <class Routine>
int32_t counted(Routine&& routine) {
    // Success is decided by the guard alone, so records left on the stack by earlier calls do not
    // turn a successful call into a failure.
    if (colour_guarded(routine) == 0) return 0;
    return KR_error_check();
}

}  // namespace

// Several codes share a temperature, such as 1 and 4. calibration_make uses the result to order
// two matrices, and matrix_for_white uses it as the ends of the interpolation.
double DCRaw_illuminant_temperature(int32_t code) {
    switch (code) {
        case 1:
        case 4:
        case 9:
        case 18:
        case 20: return 5500;
        case 2:
        case 14: return 4200;
        case 3:
        case 17: return 2850;
        case 10:
        case 19:
        case 21: return 6500;
        case 11:
        case 22: return 7500;
        case 12: return 6400;
        case 13:
        case 23: return 5000;
        case 15: return 3450;
        case 24: return 3200;
        default: return 0;
    }
}

// Only the pointer is stored, so the matrix has to outlive the converter.
PXDCRawColorMatrixBuilder::PXDCRawColorMatrixBuilder(const PXMatrix* applied)
    : PXCustomColorConverter(16, 1), applied_(applied) {}

void PXDCRawColorMatrixBuilder::ConvertOne(const uint32_t* source, uint32_t* destination) {
    // Room for 16 results. With more rows than that, nothing is computed and the destination keeps
    // its contents.
    int32_t out[16];
    const int64_t rows = std::min<int64_t>(applied_->row_count_get(), 16);
    if (rows == applied_->row_count_get()) {
        PXMatrix::multiply_int_vector(*applied_, source, out);
        for (int64_t i = 0; i < rows; ++i) destination[i] = static_cast<uint32_t>(out[i]);
    }
}

void PXDCRawColorMatrixBuilder::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    // The loop below indexes nine values and three samples per pixel, so a matrix of any other
    // shape has to go through the base class.
    if (applied_->row_count_get() != 3 || applied_->column_count_get() != 3) {
        PXColorConverter::ConvertMany(s, ss, d, ds, n);
        return;
    }
    // The three-channel case inline: the bulk of every camera image.
    const double* m = applied_->values();
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds) {
        // The whole pixel is read before anything is written, since every output needs all three
        // inputs; a pixel may thus be converted onto itself.
        const double a = s[0], b = s[1], c = s[2];
        for (int r = 0; r < 3; ++r) d[r] = matrix_row_apply(m + r * 3, a, b, c);
    }
}

void DCRaw_LUTs_compose(const PXLUT* const* luts, int32_t count, bool is_signed, uint16_t* map) {
    // Starts from the identity, so a count of 0 gives a map that changes nothing.
    for (int32_t v = 0; v < 65536; ++v) map[v] = static_cast<uint16_t>(v);
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t v = 0; v < 65536; ++v) {
            // The entry so far is the index into the next table, so tables run in array order. For
            // signed samples the bits 65535 mean index -1.
            const int32_t input = is_signed ? static_cast<int16_t>(map[v]) : map[v];
            map[v] = static_cast<uint16_t>(iPX_LUT_item_get(luts[k], input));
        }
    }
}

// The matrix must be 3 x 3 and the page must hold three packed 16-bit channels; neither is checked
// here.
void DCRaw_matrix_apply_in_place(PXDIB* dib, const PXMatrix* matrix, const uint16_t* map) {
    const double* m = matrix->values();
    const int64_t w = dib->WidthGet();
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        auto* p = static_cast<uint16_t*>(dib->RowPtrGetForWrite(y));
        if (!p) PX_RAISE(-1000, nullptr, y, 0);
        for (int64_t x = 0; x < w; ++x, p += 3) {
            // Copies are needed because p is overwritten channel by channel while the later rows
            // still need the original samples.
            const double a = p[0], b = p[1], c = p[2];
            for (int r = 0; r < 3; ++r) {
                // The limit has to come before the narrowing, since 65536 would wrap to 0. It also
                // keeps v a valid index into map.
                const auto v = static_cast<uint16_t>(std::min<uint32_t>(matrix_row_apply(m + r * 3, a, b, c), 65535));
                p[r] = map ? map[v] : v;
            }
        }
        dib->RowFlush(y);
    }
}

int32_t iPX_color_temperature_initialize_from_XY(const PXChromaticity* xy, PXColorTemperature* out) {
    return counted([&] {
        if (!xy || !out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        *out = temperature_of(xy->x, xy->y);
    });
}

int32_t iPX_color_temperature_convert_to_xy(const PXColorTemperature* record, PXChromaticity* out) {
    return counted([&] {
        if (!record || !out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        // Written as a negated comparison so that NaN is refused as well. xy_of divides by the
        // temperature, so 0 must not get through.
        if (!(record->temperature > 0) || !std::isfinite(record->temperature) || !std::isfinite(record->tint))
            PX_RAISE(-401, "Invalid color temperature", 0, 0);
        *out = xy_of(*record);
    });
}

int32_t iPX_color_temperature_preset_get(int32_t preset, PXColorTemperature* out) {
    return counted([&] {
        if (!out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        // Checked before the table is indexed, and before out is written.
        if (preset < 0 || preset > 5) PX_RAISE(-401, "Unknown color temperature preset", preset, 5);
        *out = kPresets[preset];
    });
}

int32_t iPX_colorspace_conversion_create_from_matrix(int32_t, const PXRGBQuad*, const int64_t*, int64_t, int32_t,
                                                     const int64_t*, const PXMatrix* matrix, int64_t,
                                                     PXCustomColorConverter** out) {
    return counted([&] {
        // Both checks precede the allocation, so a refused call leaves the caller's pointer as it
        // was. On success the caller owns the converter but must keep the matrix alive.
        if (!matrix) PX_RAISE(-401, "Color matrix is NULL", 0, 0);
        if (!out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        *out = new PXDCRawColorMatrixBuilder(matrix);
    });
}

int32_t iPX_IP_DCRaw_camera_to_sRGB_matrix_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                                     const PXMatrix* matrix2, int32_t illuminant2,
                                                     PXChromaticity* white, PXMatrix** out) {
    return counted([&] {
        const Calibration c = calibration_make(channels, matrix1, illuminant1, matrix2, illuminant2);
        if (!white || !out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        static constexpr double kSRGBToXYZD50[9] = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169,
                                                    0.0606, 0.0139, 0.0971, 0.7141};
        Matrix s = own(PXMatrix::construct_from(3, 3, kSRGBToXYZD50));
        // Carries D50 to the scene white, because the camera matrix expects XYZ under the scene
        // white while the sRGB matrix delivers it under D50.
        Matrix adapt = bradford(kD50, *white);
        double probe[3];
        xyz_of(white, probe);  // the white as the matrices see it goes back to the caller
        PXChromaticity d50 = kD50;
        // Replaces the scene white in probe with the XYZ of D50, the input used for scaling below.
        xyz_of(&d50, probe);
        // Runs after white has been clamped, so the interpolation uses the same white that is
        // handed back.
        Matrix colour = matrix_for_white(c, *white);
        // XYZ relative to D50 to camera channels: adaptation first, then the camera matrix.
        Matrix p = own(PXMatrix::multiply(*colour, *adapt));
        // Scaled so that the brightest camera channel of the D50 white reaches 1.
        double largest = 0;
        for (int64_t r = 0; r < p->row_count_get(); ++r) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += p->item_get(r, k) * probe[k];
            largest = r == 0 ? v : std::max(largest, v);
        }
        // If no channel responds above 0, the matrix is left unscaled rather than divided by 0 or
        // flipped in sign.
        if (largest > 0) p->scale(1.0 / largest);
        // Linear sRGB to camera channels. Its pseudo-inverse is the wanted direction, and it also
        // exists when the camera has more than three channels and the matrix is not square.
        Matrix ps = own(PXMatrix::multiply(*p, *s));
        *out = PXMatrix::pseudo_inverse(*ps);
    });
}

int32_t iPX_IP_DCRaw_white_point_calculate(int64_t channels, const PXMatrix* matrix1, int32_t illuminant1,
                                           const PXMatrix* matrix2, int32_t illuminant2, const double* neutral,
                                           PXChromaticity* out) {
    return counted([&] {
        const Calibration c = calibration_make(channels, matrix1, illuminant1, matrix2, illuminant2);
        if (!neutral || !out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        // The white depends on the matrix and, with two calibrations, the matrix on the white, so
        // the answer is found by iteration starting at D50.
        PXChromaticity xy = kD50;
        PXChromaticity next = xy;
        for (int pass = 0; pass < 30; ++pass) {
            Matrix colour = matrix_for_white(c, xy);
            // Camera channels back to XYZ, three rows by channels columns; neutral must therefore
            // hold one value per channel.
            Matrix inverse = own(PXMatrix::pseudo_inverse(*colour));
            double xyz[3] = {0, 0, 0};
            for (int r = 0; r < 3; ++r)
                for (int64_t k = 0; k < channels; ++k) xyz[r] += inverse->item_get(r, k) * neutral[k];
            const double sum = xyz[0] + xyz[1] + xyz[2];
            // Only the ratios of the neutral matter, because dividing by the sum removes its
            // scale. A sum that is not positive has no chromaticity and falls back to D50.
            next = sum > 0 ? PXChromaticity{xyz[0] / sum, xyz[1] / sum} : kD50;
            // With one matrix the second pass repeats the first result and ends here.
            if (std::fabs(next.x - xy.x) + std::fabs(next.y - xy.y) < 0.0000001) break;
            // Without convergence after 30 passes, the mean of the last two estimates is answered,
            // which settles a search that swings between two values.
            if (pass == 29) next = {(next.x + xy.x) * 0.5, (next.y + xy.y) * 0.5};
            xy = next;
        }
        *out = next;
    });
}

namespace {

// A new 16-bit table holding entries (65536 of them).
PXLUT* table_make(const uint16_t* entries) {
    PXLUT* lut = nullptr;
    // The address of the create routine is tested before the call, so a build without it raises
    // here instead of calling through null.
    if (!iPX_LUT_create || iPX_LUT_create(16, 0, 16, 0, &lut) != 0 || !lut) PX_RAISE(-1000, nullptr, 0, 0);
    iPX_LUT_update_from_word_array(lut, 65536, entries);
    return lut;
}

}  // namespace

int32_t iPX_IP_DCRaw_tone_LUT_build(int32_t, double exposure, double black, PXLUT** out) {
    return counted([&] {
        if (!out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        if (!std::isfinite(exposure) || !std::isfinite(black)) PX_RAISE(-401, "Invalid parameter", 0, 0);
        // Positive exposure lowers the input that reaches full scale: +1 gives 32767. Zero or
        // negative exposure leaves it at 65535 and is handled by the tone stage below.
        const double white_d = std::trunc(65535.0 / std::pow(2.0, std::max(exposure, 0.0)));
        // Black is given in thousandths of full scale: 5 gives 327.675, rounded to 328. It is
        // capped at the white, so the equality test below catches everything above it.
        const double black_d = std::min(white_d, std::trunc(65535.0 * black * 0.001 + 0.5));
        // A black at or above the white has no ramp between them.
        if (black_d < 0 || white_d <= black_d)
            PX_RAISE(-401, "Black level must lie below the white level.", static_cast<int64_t>(black_d),
                     static_cast<int64_t>(white_d));
        std::unique_ptr<uint16_t[]> table(new uint16_t[65536]);
        // Slope that stretches black to white over the full range. It is at least 1, since the
        // white is at most 65535 and the black at least 0.
        const double s = 65535.0 / (white_d - black_d);
        const double r = std::round(std::min(0.0625 / s, black_d * 0.5));
        const double q = r > 0 ? s / (4.0 * r) : 0.0;
        std::unique_ptr<double[]> ramp(new double[65536]);
        for (int j = 0; j < 65536; ++j) {
            if (j < black_d - r) {
                ramp[j] = 0;
            } else if (j < black_d + r) {
                const double t = j - black_d + r;
                ramp[j] = std::round(t * t * q);
            } else {
                ramp[j] = std::min(65535.0, std::trunc((j - black_d) * s));
            }
        }
        // Positive exposure is already contained in the ramp; applying it here again would count
        // it twice.
        const bool tone_stage = exposure <= 0;
        const double a = std::pow(2.0, exposure);
        // These coefficients make the quadratic meet the line i * a at x = 0.25 in value and
        // slope, and reach 1 at x = 1. For exposure -1, a = 0.5, c = 0.8889 and a2 = d = 0.0556,
        // so x = 0.25 gives 0.125, half the input.
        const double c = (1.0 - a) * 1.7777777777777777, a2 = a - c / 2.0, d = 1.0 - c - a2;
        auto exposure_tone = [&](int i) -> double {
            if (i < 16384) return std::min(65535.0, std::trunc(i * a));
            const double x = i / 65536.0;
            return std::trunc(std::clamp(((x * c + a2) * x + d) * 65536.0, 0.0, 65535.0));
        };
        auto curve = [](int i) -> double {
            const double x = i / 64.0;
            // Each curve interval spans 64 inputs. Limiting k to 1023 keeps k + 1 on the last of
            // the 1025 points; input 65535 gives k = 1023 and f = 63/64.
            const int k = std::clamp(static_cast<int>(x), 0, 1023);
            const double f = x - k;
            const double v = ((1.0 - f) * kDCRawToneCurve[k] + f * kDCRawToneCurve[k + 1]) * 65535.0;
            return std::trunc(std::clamp(v, 0.0, 65535.0));
        };
        // The stages are chained per entry: black and white ramp, exposure when it is not
        // positive, then the curve. The values stay within 0 to 65535, so the narrowing loses
        // nothing.
        for (int i = 0; i < 65536; ++i) {
            int v = static_cast<int>(ramp[i]);
            if (tone_stage) v = static_cast<int>(exposure_tone(v));
            table[i] = static_cast<uint16_t>(curve(v));
        }
        *out = table_make(table.get());
    });
}

int32_t iPX_IP_DCRaw_sRGB_gamma_LUT_build(int32_t, PXLUT** out) {
    return counted([&] {
        if (!out) PX_RAISE(-401, "Invalid parameter", 0, 0);
        std::unique_ptr<uint16_t[]> table(new uint16_t[65536]);
        // The sRGB power segment on a 65536 scale: 65536 * (i / 65536)^(1/2.4) equals i^(5/12) *
        // 65536^(7/12), so the constant part is computed once.
        const double gain = 1.055 * std::pow(65536.0, 0.5833333333333333);
        for (int i = 0; i < 65536; ++i) {
            // The segment limit is 0.0031308 * 65536 and the offset 0.055 * 65536. Entry 100 is
            // 1292. The cap matters at 65535, where rounding gives 65536, which would wrap to 0.
            const double v =
                i < 205.1801088 ? std::trunc(12.92 * i + 0.5)
                                : std::min(65535.0, std::trunc(gain * std::pow(i, 0.4166666666666667) - 3604.48 + 0.5));
            table[i] = static_cast<uint16_t>(v);
        }
        *out = table_make(table.get());
    });
}

int32_t iPX_IP_transform_with_LUTs(HIORRA image, int32_t, int32_t count, PXLUT* const* luts) {
    return colour_guarded([&] {
        // No tables means nothing to do: success, even when image is null.
        if (count <= 0) return;
        if (!iPX_image_is_raster(image) || !page_dib(image) || page_dib(image)->IsEmpty())
            PX_RAISE(-401, "Colorspace conversion could not be applied to NULL or non-raster images.", 0, 0);
        PXDIB* dib = page_dib(image);
        const int64_t bits = dib->StorageBitsGet();
        // Samples of 9 to 16 bits are stored in 16-bit words, which the row loop below relies on;
        // an 8-bit row would be read at the wrong width.
        if (bits < 9 || bits > 16) PX_RAISE(-4880, "Unsupported bits per channel for the function.", bits, 0);
        // All tables are checked before the first row is written, so an invalid one leaves the
        // image unchanged.
        for (int32_t k = 0; k < count; ++k) {
            const PXLUT* lut = luts ? luts[k] : nullptr;
            if (!iPX_LUT_is_valid || !iPX_LUT_is_valid(lut)) PX_RAISE(-401, "Invalid LUT", k, 0);
        }
        // Every stored value through the tables once, then each sample by its stored bits in one
        // pass: the tables' own index ranges, masks and entry widths decide, whatever their shape.
        std::unique_ptr<uint16_t[]> map(new uint16_t[65536]);
        DCRaw_LUTs_compose(luts, count, dib->IsSignedGet() != 0, map.get());
        // Channels are interleaved and share the same map, so a row is treated as one run of
        // samples.
        const int64_t samples = dib->WidthGet() * dib->ChannelCount();
        for (int64_t y = 0; y < dib->HeightGet(); ++y) {
            auto* row = static_cast<uint16_t*>(dib->RowPtrGetForWrite(y));
            if (!row) PX_RAISE(-1000, nullptr, y, 0);
            for (int64_t i = 0; i < samples; ++i) row[i] = map[row[i]];
            dib->RowFlush(y);
        }
    });
}
