/*
 * Turns pixels from one colour model into another, one pixel or one row at a time, and picks the
 * converter for a given pair of models. PXColorSpace::ConverterCreate tests the pair in a fixed
 * order and returns an identity copy, a direct converter or a composite of two stages that meet in
 * RGB. Each converter takes M (largest sample) and H (chroma centre) from its operating depth at
 * construction. The floating formulas work on doubles and return to integers through clamped,
 * while the grey, index and CMY ones stay in integers. Callers own the converter they get, but a
 * palette passed in is only borrowed and must outlive it.
 */
#include "colour_converters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A floating result brought into 0..M: at or above M gives M, below 0 (or not a number) gives 0,
// anything else is truncated toward zero.
inline uint32_t clamped(double v, double max_d, uint32_t max) {
    // The upper test comes first so that the cast below sees only values under M; casting a double
    // that does not fit in uint32_t is undefined. The negated test on the next line also catches
    // not-a-number, for which every comparison is false.
    if (v >= max_d) return max;
    if (!(v >= 0.0)) return 0;
    return static_cast<uint32_t>(v);
}

}  // namespace

PXColorConverter::PXColorConverter(int64_t depth, int32_t clamp) : clamp_(clamp) {
    // The check runs before M and H are derived, so a refused depth never reaches those helpers.
    PX_operating_depth_check(depth);
    depth_ = depth;
    max_ = PX_sample_max_for_depth(depth);
    mid_ = PX_sample_mid_for_depth(depth);
    max_d_ = static_cast<double>(max_);
}

void PXColorConverter::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    // The default loop makes a virtual ConvertOne call per pixel. With ss = 4 and ds = 3 it reads
    // four-sample pixels and writes packed three-sample ones, and the fourth source sample is
    // never touched. A count of zero or less does nothing.
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds) ConvertOne(s, d);
}

void PXCustomColorConverter::DepthCheck(int64_t source_depth, int64_t destination_depth) const {
    // One mismatch is enough to raise; both requested depths go into the error.
    if (source_depth != SourceDepthGet() || destination_depth != DestinationDepthGet())
        PX_RAISE(-1005, "Requested operating depth not supported.", source_depth, destination_depth);
}

void PXColorIdenticalConverter::ConvertOne(const uint32_t* s, uint32_t* d) {
    for (int64_t c = 0; c < channels_; ++c) d[c] = s[c];
}

void PXColorIdenticalConverter::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    // Only channels_ samples per pixel are written, so further samples inside a wider destination
    // step keep their old values.
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds)
        for (int64_t c = 0; c < channels_; ++c) d[c] = s[c];
}

// The depth is read from second while the parameter still holds it: the base is initialised before
// the members, and second is moved from only after that. The trailing () zeroes the intermediate
// pixel, which matters when the first stage is PXRGBNone: it writes nothing, so the second stage
// then reads zeros, that is black.
PXColorCompositeConverter::PXColorCompositeConverter(std::unique_ptr<PXColorConverter> first,
                                                     std::unique_ptr<PXColorConverter> second, int64_t channels)
    : PXColorConverter(second->DepthGet(), 1),
      first_(std::move(first)),
      second_(std::move(second)),
      intermediate_(new uint32_t[static_cast<std::size_t>(channels)]()) {}

void PXColorCompositeConverter::ConvertOne(const uint32_t* s, uint32_t* d) {
    // Both stages share the one intermediate_ buffer of this object, so the order is fixed and one
    // instance must not convert on two threads at once.
    first_->ConvertOne(s, intermediate_.get());
    second_->ConvertOne(intermediate_.get(), d);
}

void PXColorCompositeConverter::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds) ConvertOne(s, d);
}

namespace {

// Grey and Indexed. The weighted sums run in 64 bits so that deep samples cannot wrap.
class PXRGBToIntensity final : public PXColorConverterT<PXRGBToIntensity> {
public:
    explicit PXRGBToIntensity(int64_t depth) : PXColorConverterT(depth, 0) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The weights add up to 256, so the shift by 8 divides by their sum and a grey pixel keeps
        // its value: 255 in all three channels gives 256 * 255 >> 8 = 255. Pure red 255 gives
        // 19635 >> 8 = 76.
        d[0] = static_cast<uint32_t>((77 * uint64_t{s[0]} + 151 * uint64_t{s[1]} + 28 * uint64_t{s[2]}) >> 8);
    }
};

class PXIntensityToRGB final : public PXColorConverterT<PXIntensityToRGB> {
public:
    explicit PXIntensityToRGB(int64_t depth) : PXColorConverterT(depth, 0) {}
    void Pixel(const uint32_t* s, uint32_t* d) const { d[0] = d[1] = d[2] = s[0]; }
};

class PXRGBToIndexed final : public PXColorConverterT<PXRGBToIndexed> {
public:
    explicit PXRGBToIndexed(int64_t depth) : PXColorConverterT(depth, 0) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The index is the plain mean of the three channels, rounded down, and no palette is
        // consulted: 10, 20, 31 gives 61 / 3 = 20. Widening the first term makes the whole sum
        // 64-bit.
        d[0] = static_cast<uint32_t>((uint64_t{s[0]} + s[1] + s[2]) / 3);
    }
};

// An index outside the palette (or no palette at all) reads as black.
inline PXRGBQuad palette_entry(const PXPalette* palette, uint32_t index) {
    // The range test has to precede the access below, because the index is a raw sample from the
    // image and may be larger than the palette.
    if (!palette || index >= static_cast<uint64_t>(palette->Count())) return PXRGBQuad{0, 0, 0, 0};
    return palette->Data()[index];
}

class PXIndexedToRGB final : public PXColorConverterT<PXIndexedToRGB> {
public:
    // The pointer is stored without taking ownership, and null is allowed because palette_entry
    // handles it.
    PXIndexedToRGB(int64_t depth, const PXPalette* palette) : PXColorConverterT(depth, 0), palette_(palette) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const PXRGBQuad q = palette_entry(palette_, s[0]);
        // Palette components go out as they stand; the operating depth does not scale them.
        d[0] = q.red;
        d[1] = q.green;
        d[2] = q.blue;
    }

private:
    const PXPalette* palette_;
};

class PXIndexedToGy final : public PXColorConverterT<PXIndexedToGy> {
public:
    // Pixel reads neither M nor H, so the depth of 1 shows only through the base's getters.
    explicit PXIndexedToGy(const PXPalette* palette) : PXColorConverterT(1, 0), palette_(palette) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const PXRGBQuad q = palette_entry(palette_, s[0]);
        d[0] = (77u * q.red + 151u * q.green + 28u * q.blue) >> 8;
    }

private:
    const PXPalette* palette_;
};

// CMY and RGB are each other's complement; the same formula serves both ways.
class PXCMYRGB final : public PXColorConverterT<PXCMYRGB> {
public:
    explicit PXCMYRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // Samples must not exceed M, since the unsigned subtraction would wrap. Applying the
        // formula twice returns the input.
        d[0] = max_ - s[0];
        d[1] = max_ - s[1];
        d[2] = max_ - s[2];
    }
};

// Luma-chroma models: Y from the same weights, the two chroma channels centred on H.
class PXRGBToYUV final : public PXColorConverterT<PXRGBToYUV> {
public:
    explicit PXRGBToYUV(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double r = s[0], g = s[1], b = s[2], h = mid_;
        // The luma weights add up to 1, so Y spans 0..M. No half is added in this model, so
        // results are truncated: with M = 255, pure red gives 76.245 and is stored as 76.
        d[0] = clamped(0.299 * r + 0.587 * g + 0.114 * b, max_d_, max_);
        // The chroma weights nearly cancel for grey, which therefore lands at about H. Strong
        // colours can pass the range: with M = 255 and H = 128, pure red gives U = 90 and V =
        // 156.825 + 128 = 284.8, saturated to 255.
        d[1] = clamped(0.437 * b - (0.147 * r + 0.289 * g) + h, max_d_, max_);
        d[2] = clamped(0.615 * r - 0.515 * g - 0.1 * b + h, max_d_, max_);
    }
};

class PXYUVToRGB final : public PXColorConverterT<PXYUVToRGB> {
public:
    explicit PXYUVToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The samples become doubles before H is taken off, because an unsigned difference would
        // wrap for chroma below the centre. Saturated chroma does not come back: 76, 90, 255 from
        // pure red gives u = -38 and v = 127, hence 220, 17, 0.
        const double y = s[0], u = double(s[1]) - mid_, v = double(s[2]) - mid_;
        d[0] = clamped(y + 1.14 * v, max_d_, max_);
        d[1] = clamped(y - 0.394 * u - 0.581 * v, max_d_, max_);
        d[2] = clamped(y + 2.028 * u, max_d_, max_);
    }
};

class PXRGBToYCbCr final : public PXColorConverterT<PXRGBToYCbCr> {
public:
    explicit PXRGBToYCbCr(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double r = s[0], g = s[1], b = s[2], h = mid_;
        d[0] = clamped(0.299 * r + 0.587 * g + 0.114 * b, max_d_, max_);
        // Positive and negative weights both add up to 0.5, so each chroma channel swings by half
        // of M around H. Pure blue at M = 255 and H = 128 gives 127.5 + 128 = 255.5, which is just
        // clamped to 255.
        d[1] = clamped(0.5 * b - (0.1687 * r + 0.3313 * g) + h, max_d_, max_);
        d[2] = clamped(0.5 * r - 0.4187 * g - 0.0813 * b + h, max_d_, max_);
    }
};

class PXYCbCrToRGB final : public PXColorConverterT<PXYCbCrToRGB> {
public:
    explicit PXYCbCrToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double y = s[0], cb = double(s[1]) - mid_, cr = double(s[2]) - mid_;
        d[0] = clamped(y + 1.402 * cr, max_d_, max_);
        d[1] = clamped(y - 0.34414 * cb - 0.71414 * cr, max_d_, max_);
        d[2] = clamped(y + 1.772 * cb, max_d_, max_);
    }
};

class PXRGBToYIQ final : public PXColorConverterT<PXRGBToYIQ> {
public:
    explicit PXRGBToYIQ(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double r = s[0], g = s[1], b = s[2], h = mid_;
        d[0] = clamped(0.299 * r + 0.587 * g + 0.114 * b, max_d_, max_);
        d[1] = clamped(0.596 * r - 0.274 * g - 0.322 * b + h, max_d_, max_);
        d[2] = clamped(0.212 * r - 0.523 * g + 0.311 * b + h, max_d_, max_);
    }
};

class PXYIQToRGB final : public PXColorConverterT<PXYIQToRGB> {
public:
    explicit PXYIQToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double y = s[0], i = double(s[1]) - mid_, q = double(s[2]) - mid_;
        d[0] = clamped(y + 0.956 * i + 0.621 * q, max_d_, max_);
        d[1] = clamped(y - 0.272 * i - 0.647 * q, max_d_, max_);
        d[2] = clamped(y - 1.105 * i + 1.702 * q, max_d_, max_);
    }
};

// XYZ and the XYZ part of Lab share these matrices.
struct xyz {
    double x, y, z;
};

inline xyz rgb_to_xyz(double r, double g, double b) {
    // The divisors 0.951 and 1.089 are the sums of the weights in their rows, and the Y row
    // already adds up to 1. White (1, 1, 1) therefore maps to x = y = z = 1, and each result fits
    // the 0..M sample range.
    return {(0.431 * r + 0.342 * g + 0.178 * b) / 0.951, 0.222 * r + 0.707 * g + 0.071 * b,
            (0.02 * r + 0.13 * g + 0.939 * b) / 1.089};
}

// x, y, z already scaled by 0.951 and 1.089; writes R, G, B (+1/2, clamped).
inline void xyz_to_rgb(double x, double y, double z, double max_d, uint32_t max, uint32_t* d) {
    // The matrix is a rounded inverse, so white comes out at 1.0015 in the first channel; the
    // clamp brings such overshoot back to M.
    d[0] = clamped((3.063 * x - 1.393 * y - 0.476 * z) * max_d + 0.5, max_d, max);
    d[1] = clamped((1.876 * y - 0.969 * x + 0.042 * z) * max_d + 0.5, max_d, max);
    d[2] = clamped((0.068 * x - 0.229 * y + 1.069 * z) * max_d + 0.5, max_d, max);
}

class PXRGBToXYZ final : public PXColorConverterT<PXRGBToXYZ> {
public:
    explicit PXRGBToXYZ(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const xyz v = rgb_to_xyz(s[0] / max_d_, s[1] / max_d_, s[2] / max_d_);
        d[0] = clamped(v.x * max_d_ + 0.5, max_d_, max_);
        d[1] = clamped(v.y * max_d_ + 0.5, max_d_, max_);
        d[2] = clamped(v.z * max_d_ + 0.5, max_d_, max_);
    }
};

class PXXYZToRGB final : public PXColorConverterT<PXXYZToRGB> {
public:
    explicit PXXYZToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // Undoes the white scaling of rgb_to_xyz, which xyz_to_rgb expects to be removed already.
        xyz_to_rgb(s[0] / max_d_ * 0.951, s[1] / max_d_, s[2] / max_d_ * 1.089, max_d_, max_, d);
    }
};

// Cube root above the threshold and a straight line below it, where the root would be too steep
// near zero. The constant 0.1379... is 16/116, so black gives 1.16 * 16/116 - 0.16 = 0 for L.
// lab_g is the inverse, and its threshold is the cube root of 0.008856; change the two together.
inline double lab_f(double t) {
    return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.787 * t + 0.13793103448275862;
}
inline double lab_g(double t) { return t > 0.206893034423 ? t * t * t : (t - 0.13793103448275862) / 7.787; }

// a and b are centred on H and saturated to 0..M rather than left to wrap.
class PXRGBToLAB final : public PXColorConverterT<PXRGBToLAB> {
public:
    explicit PXRGBToLAB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const xyz v = rgb_to_xyz(s[0] / max_d_, s[1] / max_d_, s[2] / max_d_);
        const double fx = lab_f(v.x), fy = lab_f(v.y), fz = lab_f(v.z);
        d[0] = clamped((1.16 * fy - 0.16) * max_d_ + 0.5, max_d_, max_);
        // The factor 0.00390625 is 1/256: a and b are stored so that 256 units span M. PXLABToRGB
        // multiplies by 256 / M to undo it.
        d[1] = Chroma((fx - fy) * 500.0 * max_d_ * 0.00390625);
        d[2] = Chroma((fy - fz) * 200.0 * max_d_ * 0.00390625);
    }

private:
    uint32_t Chroma(double v) const {
        // H is added after the truncation, and the order shows for negative values, which trunc
        // pulls toward zero: 1.6 becomes 2 and -1.6 becomes -1. With H added first, -1.6 would end
        // up at -2.
        const double centred = std::trunc(v + 0.5) + static_cast<double>(mid_);
        return clamped(centred, max_d_, max_);
    }
};

class PXLABToRGB final : public PXColorConverterT<PXLABToRGB> {
public:
    explicit PXLABToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The difference is taken in signed 64 bits, as samples below H stand for negative a or b.
        const auto a = static_cast<double>(int64_t{s[1]} - int64_t{mid_});
        const auto b = static_cast<double>(int64_t{s[2]} - int64_t{mid_});
        // Recovers L on its 0..100 scale and then inverts L = 116 * fy - 16. With a and b at zero,
        // fx and fz equal fy and the result is neutral.
        const double fy = (s[0] * 100.0 / max_d_ + 16.0) / 116.0;
        const double fx = a * 256.0 / max_d_ / 500.0 + fy;
        const double fz = fy - b * 256.0 / max_d_ / 200.0;
        xyz_to_rgb(lab_g(fx) * 0.951, lab_g(fy), lab_g(fz) * 1.089, max_d_, max_, d);
    }
};

class PXRGBToCMYK final : public PXColorConverterT<PXRGBToCMYK> {
public:
    explicit PXRGBToCMYK(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double c = (max_ - s[0]) / max_d_, m = (max_ - s[1]) / max_d_, y = (max_ - s[2]) / max_d_;
        const double k = std::min(c, std::min(m, y));
        // Near black, 1 - k approaches zero and the division below would blow up, so such pixels
        // become pure K. At M = 255 this takes in pixels whose brightest channel is at most 2 (253
        // / 255 = 0.992), while 3 gives 0.988 and goes the normal way.
        if (k > 0.99) {
            d[0] = d[1] = d[2] = 0;
            d[3] = max_;
            return;
        }
        // What is left of each ink after taking out k is stretched over the remaining 1 - k. At M
        // = 255, RGB 200, 150, 50 has k = 55/255 and gives 0, 64, 191, 55.
        const double scale = max_d_ / (1.0 - k);
        d[0] = clamped((c - k) * scale + 0.5, max_d_, max_);
        d[1] = clamped((m - k) * scale + 0.5, max_d_, max_);
        d[2] = clamped((y - k) * scale + 0.5, max_d_, max_);
        d[3] = clamped(k * max_d_ + 0.5, max_d_, max_);
    }
};

class PXCMYKToRGB final : public PXColorConverterT<PXCMYKToRGB> {
public:
    explicit PXCMYKToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The flag is read for each pixel, so it has to be set before conversion starts.
        if (integer_mode_) {
            // The division by M approximated by a shift; 64 bits keep deep samples exact.
            const uint64_t k = s[3], white = uint64_t{max_} - std::min<uint64_t>(k, max_);
            for (int c = 0; c < 3; ++c) {
                // Adding H rounds the shifted product. At depth 8 with H = 128, C, M, Y, K of 0,
                // 64, 191, 55 gives white = 200 and t = 55, 105, 204, hence RGB 200, 150, 51; the
                // floating path gives 50 for the last. The shift divides by 256 rather than 255,
                // so full ink with K = 0 leaves 1 where the floating path gives 0.
                const uint64_t t = k + ((white * s[c] + mid_) >> depth_);
                // The minimum keeps the unsigned subtraction from wrapping when ink and K together
                // exceed M.
                d[c] = static_cast<uint32_t>(max_ - std::min<uint64_t>(max_, t));
            }
            return;
        }
        const double k = s[3] / max_d_;
        for (int c = 0; c < 3; ++c)
            d[c] = clamped((1.0 - (s[c] / max_d_ * (1.0 - k) + k)) * max_d_ + 0.5, max_d_, max_);
    }
};

class PXRGBToIHS final : public PXColorConverterT<PXRGBToIHS> {
public:
    explicit PXRGBToIHS(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        // The factor is 1 / sqrt(6). Hue and saturation are the polar form of the pair (R - G, 2B
        // - R - G) scaled by it, so hue 0 points toward blue.
        const double r = s[0] / max_d_ * 0.4082482904639;
        const double g = s[1] / max_d_ * 0.4082482904639;
        // B's weight is exactly twice R's and G's, so that a grey pixel gives exactly 0 here.
        const double b = (2.0 * s[2] - double(s[0]) - double(s[1])) * 0.4082482904639 / max_d_;
        d[0] = static_cast<uint32_t>((uint64_t{s[0]} + s[1] + s[2]) / 3);
        double h = 0.0;
        // The angle is scaled so that 360 degrees equals M. At M = 255, -45 degrees gives -31.875,
        // truncated to -31, and masking with 255 turns that into 225. The value goes through
        // int64_t because casting a negative double straight to an unsigned type is undefined.
        if (b != 0.0) h = std::atan2(r - g, b) * 180.0 / kPi * (max_d_ / 360.0);
        // Negative angles wrap through the mask.
        d[1] = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(h)) & int64_t{max_});
        d[2] = clamped(std::sqrt((r - g) * (r - g) + b * b) * max_d_, max_d_, max_);
    }
};

class PXIHSToRGB final : public PXColorConverterT<PXIHSToRGB> {
public:
    explicit PXIHSToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double theta = s[1] * 360.0 / max_d_ * kPi / 180.0;
        const double i = s[0] / max_d_, sat = s[2] / max_d_;
        const double c = std::cos(theta) * sat;
        const double n = std::sin(theta) * sat * 1.224744871392;
        // Inverts the polar form of PXRGBToIHS: base is (R + G) / 2, n is half of R - G, and blue
        // is the intensity plus c * 2 / sqrt(6). The constants 1.2247 = sqrt(3/2) and 0.408 = 1 /
        // sqrt(6) must stay matched to the forward direction.
        const double base = i - c * 0.4082482904639;
        d[0] = clamped((base + n) * max_d_, max_d_, max_);
        d[1] = clamped((base - n) * max_d_, max_d_, max_);
        d[2] = clamped((i + c * 0.8164965809277) * max_d_, max_d_, max_);
    }
};

class PXRGBToHLS final : public PXColorConverterT<PXRGBToHLS> {
public:
    explicit PXRGBToHLS(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double r = s[0] / max_d_, g = s[1] / max_d_, b = s[2] / max_d_;
        const double hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        const double l = (hi + lo) * 0.5;
        double h = 0.0, sat = 0.0;
        // Grey has no hue and keeps h = sat = 0. The test also guards the divisions below, since
        // unequal hi and lo make delta and both saturation denominators positive.
        if (hi != lo) {
            const double delta = hi - lo;
            sat = l <= 0.5 ? delta / (hi + lo) : delta / (2.0 - hi - lo);
            // Exact comparison works because hi is a copy of one of the three values. The largest
            // channel selects the centre of the hue: 0 for red, 120 for green and 240 degrees for
            // blue.
            if (r == hi)
                h = (g - b) / delta;
            else if (g == hi)
                h = (b - r) / delta + 2.0;
            else
                h = (r - g) / delta + 4.0;
            h *= 60.0;
            // Only the red case can go negative, when blue exceeds green. At M = 255, RGB 255, 0,
            // 128 gives -30.1, hence 329.9 degrees, and is stored as H 233, L 127, S 255.
            if (h < 0.0) h += 360.0;
        }
        d[0] = clamped(max_d_ * h / 360.0, max_d_, max_);
        d[1] = clamped(max_d_ * l, max_d_, max_);
        d[2] = clamped(max_d_ * sat, max_d_, max_);
    }
};

class PXHLSToRGB final : public PXColorConverterT<PXHLSToRGB> {
public:
    explicit PXHLSToRGB(int64_t depth) : PXColorConverterT(depth, 1) {}
    void Pixel(const uint32_t* s, uint32_t* d) const {
        const double l = s[1] / max_d_, sat = s[2] / max_d_;
        // m2 is the highest and m1 the lowest channel level; m1 follows from their mean being l.
        const double m2 = l <= 0.5 ? l * (1.0 + sat) : l + sat - l * sat;
        if (sat == 0.0) {
            d[0] = d[1] = d[2] = clamped(max_d_ * l, max_d_, max_);
            return;
        }
        const double m1 = 2.0 * l - m2;
        const double h = s[0] / max_d_ * 360.0;
        auto v = [&](double a) {
            // With samples up to M, h lies in 0..360 and the calls below shift it by 120 either
            // way, so one correction by 360 is enough.
            if (a < 0.0)
                a += 360.0;
            else if (a >= 360.0)
                a -= 360.0;
            // One trapezoid serves all three channels: rising to 60 degrees, at m2 until 180,
            // falling until 240, then at m1. Hue 0 reads it at 120, 0 and 240, giving m2, m1, m1,
            // which is red.
            if (a < 60.0) return m1 + (m2 - m1) * a / 60.0;
            if (a < 180.0) return m2;
            if (a < 240.0) return m1 + (m2 - m1) * (240.0 - a) / 60.0;
            return m1;
        };
        d[0] = clamped(max_d_ * v(h + 120.0), max_d_, max_);
        d[1] = clamped(max_d_ * v(h), max_d_, max_);
        d[2] = clamped(max_d_ * v(h - 120.0), max_d_, max_);
    }
};

}  // namespace

PXColorConverter* PX_converter_to_rgb_create(int32_t id, int64_t depth, const PXPalette* palette) {
    switch (id) {
        // This converter writes nothing, so the destination keeps whatever it held.
        case PX_COLORSPACE_NONE: return new PXRGBNone(depth);
        case PX_COLORSPACE_GY: return new PXIntensityToRGB(depth);
        case PX_COLORSPACE_INDEXED: return new PXIndexedToRGB(depth, palette);
        case PX_COLORSPACE_IHS: return new PXIHSToRGB(depth);
        case PX_COLORSPACE_HLS: return new PXHLSToRGB(depth);
        case PX_COLORSPACE_LAB: return new PXLABToRGB(depth);
        case PX_COLORSPACE_YIQ: return new PXYIQToRGB(depth);
        case PX_COLORSPACE_CMY: return new PXCMYRGB(depth);
        case PX_COLORSPACE_CMYK: return new PXCMYKToRGB(depth);
        case PX_COLORSPACE_YCBCR: return new PXYCbCrToRGB(depth);
        case PX_COLORSPACE_YUV: return new PXYUVToRGB(depth);
        case PX_COLORSPACE_XYZ: return new PXXYZToRGB(depth);
        // Callers must test for null; ConverterCreate passes it on.
        default: return nullptr;
    }
}

PXColorConverter* PX_converter_from_rgb_create(int32_t id, int64_t depth) {
    switch (id) {
        case PX_COLORSPACE_NONE: return new PXRGBNone(depth);
        case PX_COLORSPACE_GY: return new PXRGBToIntensity(depth);
        case PX_COLORSPACE_INDEXED: return new PXRGBToIndexed(depth);
        case PX_COLORSPACE_IHS: return new PXRGBToIHS(depth);
        case PX_COLORSPACE_HLS: return new PXRGBToHLS(depth);
        case PX_COLORSPACE_LAB: return new PXRGBToLAB(depth);
        case PX_COLORSPACE_YIQ: return new PXRGBToYIQ(depth);
        case PX_COLORSPACE_CMY: return new PXCMYRGB(depth);
        case PX_COLORSPACE_CMYK: return new PXRGBToCMYK(depth);
        case PX_COLORSPACE_YCBCR: return new PXRGBToYCbCr(depth);
        case PX_COLORSPACE_YUV: return new PXRGBToYUV(depth);
        case PX_COLORSPACE_XYZ: return new PXRGBToXYZ(depth);
        default: return nullptr;
    }
}

PXColorConverter* PX_converter_indexed_to_gy_create(const PXPalette* palette) { return new PXIndexedToGy(palette); }

PXColorConverter* PXColorSpace::ConverterCreate(const PXColorSpace& source, const PXColorSpaceAttribs& source_attribs,
                                                const PXColorSpace& destination, int64_t depth) {
    PX_operating_depth_check(depth);
    const int32_t from = source.id(), to = destination.id();
    // Equal identifiers are handled first because neither table below has an entry for RGB itself.
    if (from == to) return new PXColorIdenticalConverter(depth, source.ColorChannelCount());
    if (from == PX_COLORSPACE_RGB) return PX_converter_from_rgb_create(to, depth);
    if (to == PX_COLORSPACE_RGB) return PX_converter_to_rgb_create(from, depth, source_attribs.Palette());
    if (from == PX_COLORSPACE_INDEXED && to == PX_COLORSPACE_GY)
        return PX_converter_indexed_to_gy_create(source_attribs.Palette());
    // A grey value is used directly as the index, the same result as going through RGB, where the
    // mean of three equal channels is that value.
    if (from == PX_COLORSPACE_GY && to == PX_COLORSPACE_INDEXED) return new PXColorIdenticalConverter(depth, 1);

    // Through RGB; the intermediate keeps the destination's flag bits.
    const PXColorSpace rgb((destination.value() & ~0xFF) | PX_COLORSPACE_RGB);
    // Each recursive call has RGB on one side and so ends in one of the branches above. The second
    // call can take empty attributes because a source of RGB never looks up a palette.
    std::unique_ptr<PXColorConverter> first(ConverterCreate(source, source_attribs, rgb, depth));
    std::unique_ptr<PXColorConverter> second(ConverterCreate(rgb, PXColorSpaceAttribs(), destination, depth));
    // If one stage is missing, the unique_ptr holding the other frees it on return.
    if (!first || !second) return nullptr;
    return new PXColorCompositeConverter(std::move(first), std::move(second), 3);
}
