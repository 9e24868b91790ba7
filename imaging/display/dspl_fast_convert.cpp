/*
 * Converts runs of pixels for the display and picks the converter that does it. The factory at the
 * end tries a profile-based converter first and falls back to a plain one per colour model. A new
 * converter has no depths, so DepthsSet must come before the first Convert, and the alpha models
 * also need background set. Convert then steps through the source by depth_count bytes and through
 * the destination by three. ConvertWithLUT adds the display table, by default as a second pass
 * over the pixels just written.
 */
#include "dspl_fast_convert.h"

#include <algorithm>
#include <new>
#include <cmath>
#include <cstring>
#include <numbers>

#include <pxcore/pxcolour.h>

#include "colour/colour_converters.h"
#include "colour/icc_manager.h"
#include "runtime/gctrl.h"
#include "runtime/px_exception.h"

namespace {

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }
// Clamped to 0..255 and truncated; NaN gives 0.
inline uint8_t clamp255(double v) {
    if (v >= 255.0) return 255;
    if (!(v >= 0.0)) return 0;
    return static_cast<uint8_t>(v);
}

// Takes the colour as red, green, blue but stores blue first, the byte order that the table pass
// and the blending also rely on.
inline void put(uint8_t* d, uint8_t r, uint8_t g, uint8_t b) {
    d[0] = b;
    d[1] = g;
    d[2] = r;
}

// The value starts at 0, so profiles count as disabled when the lookup writes nothing. It is asked
// anew on every call, so a changed setting affects the next converter made, not existing ones.
int32_t profiles_enabled() {
    int32_t value = 0;
    iPX_gctrl_item_get("CPM.ENABLE_PROFILES", nullptr, &value, sizeof(value), nullptr, nullptr, 0, nullptr);
    return value;
}

// Red, green, blue with alpha a over the background (blue, green, red) into a display pixel:
// straight alpha weighs both sides, premultiplied colour adds the background's share (capped).
inline void over_background(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a, const uint8_t* bg,
                            bool premultiplied) {
    // Reordered to blue, green, red so that one index fits the colour, the background and the
    // display pixel.
    const uint32_t c[3] = {b, g, r};
    // Adding 128 before dividing by 255 rounds instead of truncating. With alpha 128 over
    // background 100, straight colour 200 gives (12700 + 25600 + 128) / 255 = 150. Premultiplied
    // 100 gives 100 + (12700 + 128) / 255 = 150 too. Only the premultiplied sum can pass 255, when
    // a colour is larger than its alpha allows, hence the cap there alone.
    for (int k = 0; k < 3; ++k)
        d[k] = static_cast<uint8_t>(premultiplied ? std::min<uint32_t>(255, c[k] + ((255 - a) * bg[k] + 128) / 255)
                                                  : (bg[k] * (255 - a) + c[k] * a + 128) / 255);
}

}  // namespace

PXFastAbstract::~PXFastAbstract() {
    delete[] depth_list;
    depth_list = nullptr;
    depth_count = 0;
}

// Builds the new list completely before touching the old one, so a failed allocation leaves the
// converter with its former depths.
void PXFastAbstract::DepthsSet(const int64_t* source_depths, int64_t count) {
    int64_t* list = nullptr;
    // A list longer than 2^32 entries (32 GiB) is no memory's: refused before the allocator is asked,
    // which under a checking allocator would end the process instead of throwing.
    constexpr int64_t kLongestList = int64_t{1} << 32;
    if (count > kLongestList) PX_RAISE(-1000, nullptr, count, 0);
    try {
        // At least four zeroed entries, because converters look up depths for up to four channels
        // even when the source has fewer. A depth of 0 makes Scaled return the byte unchanged.
        list = new int64_t[static_cast<size_t>(std::max<int64_t>(count, 4))]();
    } catch (const std::bad_alloc&) {
        PX_RAISE(-1000, nullptr, count, 0);
    }
    // A count of zero or less must not reach memcpy, where a negative one would turn into a huge
    // size.
    if (count > 0) std::memcpy(list, source_depths, static_cast<size_t>(count) * sizeof(int64_t));
    // Freed only after the copy, so source_depths may point into the list being replaced.
    delete[] depth_list;
    depth_list = list;
    depth_count = count;
    depths = list;
}

// Relies on Convert having filled three bytes per pixel. A converter that may write fewer, such as
// the grey one, has to override this.
void PXFastAbstract::ConvertWithLUT(const uint8_t* source, int64_t source_offset, uint8_t* destination,
                                    int64_t destination_offset, const uint8_t* lut, int64_t count) {
    Convert(source, source_offset, destination, destination_offset, count);
    if (!lut || count <= 0) return;
    uint8_t* d = destination + destination_offset;
    for (int64_t i = 0; i < count; ++i, d += 3) {
        // Byte 0 is blue, so it uses the third table. A pixel with blue 10, green 20, red 30 reads
        // entries 522, 276 and 30.
        d[0] = lut[512 + d[0]];
        d[1] = lut[256 + d[1]];
        d[2] = lut[d[2]];
    }
}

void PXFastRGBToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count;
    // With no shallow channel Scaled would return every byte as it is, so the depth test is done
    // once per run instead of three times per pixel.
    if (depths[0] >= 8 && depths[1] >= 8 && depths[2] >= 8) {
        for (int64_t i = 0; i < n; ++i, s += step, d += 3) put(d, s[0], s[1], s[2]);
        return;
    }
    // A 5-bit sample of 31 becomes 31 << 3 = 248. Stepping by depth_count skips any channels after
    // the third.
    for (int64_t i = 0; i < n; ++i, s += step, d += 3) put(d, Scaled(s, 0), Scaled(s, 1), Scaled(s, 2));
}

void PXFastGyToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count, depth = depths[0];
    // Decides once per run how many bytes get written. Whoever reads the result must apply the
    // same rule, since bytes 1 and 2 keep their old content in the first-byte case.
    const bool first_only = depth == 8 || depth == 16 || depth == 32;
    for (int64_t i = 0; i < n; ++i, s += step, d += 3) {
        d[0] = s[0];
        if (!first_only) d[1] = d[2] = s[0];
    }
}

// Does lookup and write in one pass without calling Convert, because the base version would look
// up bytes 1 and 2 even where they were never written.
void PXFastGyToRGB::ConvertWithLUT(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, const uint8_t* lut,
                                   int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count, depth = depths[0];
    // Unlike Convert, this also asks for a single channel: an 8-bit grey source with an extra
    // channel gets all three bytes here.
    if ((depth == 8 || depth == 16 || depth == 32) && step == 1) {
        // One output byte needs one table, the first 256 entries.
        for (int64_t i = 0; i < n; ++i, s += step, d += 3) d[0] = lut ? lut[s[0]] : s[0];
        return;
    }
    for (int64_t i = 0; i < n; ++i, s += step, d += 3) {
        // The stored byte is the table index, without scaling: value 10 reads entries 10, 266 and
        // 522 for red, green and blue. Without a table it goes to all three bytes.
        const uint8_t v = s[0];
        if (lut)
            put(d, lut[v], lut[256 + v], lut[512 + v]);
        else
            d[0] = d[1] = d[2] = v;
    }
}

PXFastEngineModel::PXFastEngineModel(int32_t model, bool first_as_stored)
    : engine_(PX_converter_to_rgb_create(model, 8, nullptr)), first_as_stored_(first_as_stored) {}

// Defined here and not in the header, where PXColorConverter is only declared: unique_ptr needs
// the complete type to delete it.
PXFastEngineModel::~PXFastEngineModel() = default;

void PXFastEngineModel::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count;
    for (int64_t k = 0; k < n; ++k, s += step, d += 3) {
        // The engine is set up for 8 bits, so shallow samples are raised to byte range first,
        // except channel 0 when it is to be taken as stored.
        const uint32_t in[3] = {first_as_stored_ ? s[0] : Scaled(s, 0), Scaled(s, 1), Scaled(s, 2)};
        uint32_t out[3];
        engine_->ConvertOne(in, out);
        // The casts keep the low byte only, so the engine's results have to lie within 0..255
        // already.
        put(d, static_cast<uint8_t>(out[0]), static_cast<uint8_t>(out[1]), static_cast<uint8_t>(out[2]));
    }
}

// The video models in integers scaled by 1000, truncating toward zero; the coefficients are the
// conversion engine's, so both give one answer per model.
void PXFastYIQToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    for (int64_t k = 0; k < n; ++k, s += depth_count, d += 3) {
        // The two colour-difference channels are stored with 128 as zero; subtracting it gives
        // -128..127.
        const int32_t y = Scaled(s, 0), i = Scaled(s, 1) - 128, q = Scaled(s, 2) - 128;
        // With y 100, i 10 and q 0, red is 109560 / 1000 = 109, green 97280 / 1000 = 97 and blue
        // 88950 / 1000 = 88. Strong colours leave 0..255 on either side, so the clamp must come
        // before the narrowing to a byte.
        put(d, clamp255((1000 * y + 956 * i + 621 * q) / 1000), clamp255((1000 * y - 272 * i - 647 * q) / 1000),
            clamp255((1000 * y - 1105 * i + 1702 * q) / 1000));
    }
}

void PXFastCMYToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count;
    for (int64_t k = 0; k < n; ++k, s += step, d += 3)
        put(d, static_cast<uint8_t>(255 - Scaled(s, 0)), static_cast<uint8_t>(255 - Scaled(s, 1)),
            static_cast<uint8_t>(255 - Scaled(s, 2)));
}

// (255 - C)(255 - K)/255 rounded to nearest, as the conversion engine computes it.
void PXFastCMYKToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count;
    const auto channel = [](uint32_t c, uint32_t white) {
        // Doubling the product and adding 255 before dividing by 510 is division by 255 with a
        // half added, kept in integers. For C 100 and K 55 it is (155 * 200 * 2 + 255) / 510 =
        // 122, where the exact value is 121.57.
        return static_cast<uint8_t>(((255 - c) * white * 2 + 255) / 510);
    };
    for (int64_t k = 0; k < n; ++k, s += step, d += 3) {
        // Worked out once per pixel and shared by the three channels. At K 255 it is 0, which
        // makes the pixel black whatever the inks are.
        const uint32_t white = 255u - Scaled(s, 3);
        put(d, channel(Scaled(s, 0), white), channel(Scaled(s, 1), white), channel(Scaled(s, 2), white));
    }
}

void PXFastYCbCrToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    for (int64_t k = 0; k < n; ++k, s += depth_count, d += 3) {
        // Reads the bytes directly, without the shallow-sample scaling that the YIQ and YUV
        // converters apply.
        const int32_t y = s[0], cb = s[1] - 128, cr = s[2] - 128;
        // These factors carry five decimals, so the scale is 100000; the largest sums stay near 48
        // million, well inside 32 bits. With y 100, cb 128 and cr 178 the result is red 170, green
        // 64, blue 100.
        put(d, clamp255((100000 * y + 140200 * cr) / 100000), clamp255((100000 * y - 34414 * cb - 71414 * cr) / 100000),
            clamp255((100000 * y + 177200 * cb) / 100000));
    }
}

void PXFastYUVToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    for (int64_t k = 0; k < n; ++k, s += depth_count, d += 3) {
        // Same centring as for YIQ. With y 100, u 50 and v 0 after it, blue is (100000 + 101400) /
        // 1000 = 201.
        const int32_t y = Scaled(s, 0), u = Scaled(s, 1) - 128, v = Scaled(s, 2) - 128;
        put(d, clamp255((1000 * y + 1140 * v) / 1000), clamp255((1000 * y - 394 * u - 581 * v) / 1000),
            clamp255((1000 * y + 2028 * u) / 1000));
    }
}

void PXFastRGBAToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    // Needs a fourth channel in the source and a background of three bytes; background starts as
    // null and is read for each pixel.
    for (int64_t k = 0; k < n; ++k, s += depth_count, d += 3)
        over_background(d, Scaled(s, 0), Scaled(s, 1), Scaled(s, 2), Scaled(s, 3), background, false);
}

void PXFastRGBPAToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    for (int64_t k = 0; k < n; ++k, s += depth_count, d += 3)
        over_background(d, Scaled(s, 0), Scaled(s, 1), Scaled(s, 2), Scaled(s, 3), background, true);
}

void PXFastNoneToRGB::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    s += so;
    d += dof;
    const int64_t step = depth_count;
    // Fallback for models without a converter of their own: the first channel is shown as grey and
    // the others are skipped.
    for (int64_t k = 0; k < n; ++k, s += step, d += 3) d[0] = d[1] = d[2] = s[0];
}

// ---- ICC ---------------------------------------------------------------------------------------

PXFastICC::PXFastICC(const PXICCTransformSetup& setup) {
    if (PXICCTransform::Build(&setup, &transform_) != 1)
        PX_RAISE(-401, "Invalid color conversion data specified.", 0, 0);
    // Fixes the input range for Pixel: bytes when the transform's source side is 8-bit, 16-bit
    // values otherwise.
    precision_ = PXICCTransform::SideIs8Bit(transform_.source_stage) ? 8 : 16;
}

PXFastICC::~PXFastICC() { PXICCTransform::Release(&transform_); }

void PXFastICC::Pixel(const uint8_t* pixel, int channels, uint32_t* rgb) const {
    // Channels beyond the given count stay 0. The array sets the limit of four channels.
    uint32_t in[4] = {};
    for (int c = 0; c < channels; ++c) {
        const uint32_t v = Scaled(pixel, c);
        // Multiplying by 257 stretches a byte over the full 16-bit range: 255 becomes 65535 and
        // 128 becomes 32896. A shift by 8 would stop at 65280, short of full white.
        in[c] = precision_ == 8 ? v : v * 257u;
    }
    uint32_t out[16] = {};
    PXICCTransform::Convert(&transform_, in, out);
    // Only the low byte of the first three outputs is used, so the destination side has to deliver
    // 8-bit values.
    rgb[0] = out[0] & 0xFF;
    rgb[1] = out[1] & 0xFF;
    rgb[2] = out[2] & 0xFF;
}

namespace {

// Loop shared by the ICC converters. The step comes from depth_count and may exceed the channels
// read, so extra channels are passed over; a count of zero or less does nothing.
template <class F>
void icc_run(const uint8_t* s, int64_t step, uint8_t* d, int64_t n, F&& pixel) {
    for (int64_t k = 0; k < n; ++k, s += step, d += 3) pixel(s, d);
}

}  // namespace

void PXFastICC::ConvertPlain(const uint8_t* s, uint8_t* d, int64_t n, int channels) const {
    icc_run(s, depth_count, d, n, [&](const uint8_t* p, uint8_t* o) {
        uint32_t rgb[3];
        Pixel(p, channels, rgb);
        put(o, static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2]));
    });
}

void PXFastICCrgb::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    ConvertPlain(s + so, d + dof, n, 3);
}

void PXFastICClab::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    ConvertPlain(s + so, d + dof, n, 3);
}

// Four channels here, so black takes part in the transform instead of being applied afterwards as
// in the plain CMYK converter.
void PXFastICCcmyk::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    ConvertPlain(s + so, d + dof, n, 4);
}

// Alpha is not colour and stays out of the transform: three channels are converted, then blended.
// The background is used as given, so it must already be in display colours.
void PXFastICCrgba::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    icc_run(s + so, depth_count, d + dof, n, [&](const uint8_t* p, uint8_t* o) {
        uint32_t rgb[3];
        Pixel(p, 3, rgb);
        over_background(o, rgb[0], rgb[1], rgb[2], Scaled(p, 3), background, false);
    });
}

// Same order of steps, but the converted colour is added to the background's share without being
// weighted by alpha again.
void PXFastICCrgbpa::Convert(const uint8_t* s, int64_t so, uint8_t* d, int64_t dof, int64_t n) {
    icc_run(s + so, depth_count, d + dof, n, [&](const uint8_t* p, uint8_t* o) {
        uint32_t rgb[3];
        Pixel(p, 3, rgb);
        over_background(o, rgb[0], rgb[1], rgb[2], Scaled(p, 3), background, true);
    });
}

// ---- factories ---------------------------------------------------------------------------------

namespace {

PXFastAbstract* plain_converter(int32_t colorspace) {
    // Only the extra-channel flag is dropped. The alpha flags stay in the value and are matched
    // together with RGB, so another model combined with alpha ends in the default case, and the
    // result is never null.
    switch (colorspace & ~PX_COLORSPACE_EXTRA) {
        case PX_COLORSPACE_RGB: return new PXFastRGBToRGB;
        case PX_COLORSPACE_GY: return new PXFastGyToRGB;
        case PX_COLORSPACE_IHS: return new PXFastIHSToRGB;
        case PX_COLORSPACE_HLS: return new PXFastHLSToRGB;
        case PX_COLORSPACE_LAB: return new PXFastLABToRGB;
        case PX_COLORSPACE_YIQ: return new PXFastYIQToRGB;
        case PX_COLORSPACE_CMY: return new PXFastCMYToRGB;
        case PX_COLORSPACE_CMYK: return new PXFastCMYKToRGB;
        case PX_COLORSPACE_YCBCR: return new PXFastYCbCrToRGB;
        case PX_COLORSPACE_YUV: return new PXFastYUVToRGB;
        case PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA: return new PXFastRGBAToRGB;
        case PX_COLORSPACE_RGB | PX_COLORSPACE_PALPHA: return new PXFastRGBPAToRGB;
        default: return new PXFastNoneToRGB;
    }
}

}  // namespace

// The converters are made where no caller expects std::bad_alloc: a failed allocation is the
// library's -1000.
PXFastAbstract* ORb_fast_converter_plain_create(int32_t colorspace) {
    try {
        return plain_converter(colorspace);
    } catch (const std::bad_alloc&) {
        PX_RAISE(-1000, nullptr, colorspace, 0);
    }
}

namespace {

// The source profile: the given one, else the global one of group 0 for RGB and CMYK.
CPH* source_profile(int32_t value, CPH* profile) {
    // Lab never borrows a global profile: the result may be null, which
    // ORb_fast_converter_ICC_create accepts for Lab alone.
    if (profile || value == PX_COLORSPACE_LAB) return profile;
    icc_sig signature = 0;
    if (value == PX_COLORSPACE_RGB || value == (PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA) ||
        value == (PX_COLORSPACE_RGB | PX_COLORSPACE_PALPHA))
        signature = kCpmRGB;
    else if (value == PX_COLORSPACE_CMYK)
        signature = kCpmCMYK;
    // Models other than RGB and CMYK have no global profile to fall back on, so without one of
    // their own they get no ICC conversion.
    if (!signature) return nullptr;
    CPH* global = nullptr;
    ORr_cpm_global_cph_get(0, signature, &global);
    return global;
}

// Same global slot that source_profile uses for RGB without a profile, so such an image has the
// display profile on both sides.
CPH* display_profile() {
    CPH* global = nullptr;
    ORr_cpm_global_cph_get(0, kCpmRGB, &global);
    return global;
}

}  // namespace

bool ORb_fast_converter_ICC_needed(int32_t colorspace, CPH* profile) {
    if (!profiles_enabled()) return false;
    const int32_t value = colorspace & ~PX_COLORSPACE_EXTRA;
    CPH* source = source_profile(value, profile);
    if (!source) return false;
    CPH* destination = display_profile();
    if (!destination) return false;
    // Compares the profiles behind the handles, so two handles with equal profiles need no
    // conversion.
    return icc_profile_equal(cph_profile(source), cph_profile(destination)) == 0;
}

// Does not check whether profiles are enabled; ORb_fast_converter_to_RGB_create does that first.
// Null means that no conversion applies, while real failures are raised.
PXFastAbstract* ORb_fast_converter_ICC_create(int32_t colorspace, CPH* profile) {
    const int32_t value = colorspace & ~PX_COLORSPACE_EXTRA;
    CPH* source = source_profile(value, profile);
    CPH* destination = display_profile();
    if (!destination || (!source && value != PX_COLORSPACE_LAB)) return nullptr;
    PXICCTransformSetup setup;
    setup.source = source ? cph_profile(source) : nullptr;
    setup.destination = cph_profile(destination);
    // Both profiles must be in the setup before Prepare, and convert may be read only after it has
    // succeeded.
    if (PXICCTransform::Prepare(&setup) != 1) PX_RAISE(-401, "Failed to retrieve data from given profiles.", 0, 0);
    if (!setup.convert) return nullptr;
    try {
        switch (value) {
            case PX_COLORSPACE_RGB: return new PXFastICCrgb(setup);
            case PX_COLORSPACE_LAB: return new PXFastICClab(setup);
            case PX_COLORSPACE_CMYK: return new PXFastICCcmyk(setup);
            case PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA: return new PXFastICCrgba(setup);
            case PX_COLORSPACE_RGB | PX_COLORSPACE_PALPHA: return new PXFastICCrgbpa(setup);
            // A model such as YCbCr can get this far with a profile of its own, but no ICC class
            // takes it, so the caller is sent to the plain converter.
            default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        PX_RAISE(-1000, nullptr, colorspace, 0);
    }
}

PXFastAbstract* ORb_fast_converter_to_RGB_create(int32_t colorspace, CPH* profile) {
    if (profiles_enabled()) {
        // Only a null result leads on to the plain converter. A raised error leaves this function,
        // so a bad profile does not silently give unmanaged colours.
        if (PXFastAbstract* icc = ORb_fast_converter_ICC_create(colorspace, profile)) return icc;
    }
    return ORb_fast_converter_plain_create(colorspace);
}
