/*
 * Implements the alpha step that prepares a row of samples, and the mixing of spot inks into a
 * row's colours. AlphaConverterCreate compares how source and destination hold alpha and returns
 * one converter subclass. The constructor fixes the alpha positions, scale limits and background
 * that its Pixel routine later reads. PXSpotChannelsBlender is built separately: it resolves each
 * descriptor to an RGB colour once, then converts a row to RGB, mixes the inks in and converts it
 * back into the same source buffer. Its rows share one scratch buffer, so a single blender must
 * not run on two threads at once.
 */
#include "alpha_converters.h"

#include <algorithm>
#include <new>

#include "colour_books.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

// Alpha sits directly after the colour samples, so the colour-channel count doubles as its index.
// Background channels that are not supplied stay 0.
PXAlphaConverter::PXAlphaConverter(const PXColorSpace& source, const PXColorSpace& destination, int64_t depth,
                                   const PXPixel* background, uint8_t clamp)
    : source_alpha_(source.HasAlpha() ? source.ColorChannelCount() : -1),
      destination_alpha_(destination.HasAlpha() ? destination.ColorChannelCount() : -1),
      background_(static_cast<std::size_t>(source.ColorChannelCount()), 0u),
      clamp_(clamp) {
    PX_operating_depth_check(depth);
    max_ = PX_sample_max_for_depth(depth);
    mid_ = PX_sample_mid_for_depth(depth);
    if (background) {
        const int64_t n = std::min<int64_t>(background->ChannelCount(), source.ColorChannelCount());
        for (int64_t i = 0; i < n; ++i) background_[i] = static_cast<uint32_t>(background->ValueGet(i));
    }
}

// Generic loop with a virtual ConvertOne per pixel, for subclasses without a row loop of their
// own.
void PXAlphaConverter::ConvertMany(uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) {
    for (int64_t i = 0; i < n; ++i, s += ss, d += ds) ConvertOne(s, d);
}

namespace {

// The per-pixel routine inlined into the row loop. Products run in 64 bits: exact at every depth.
template <class Derived>
class PXAlphaConverterT : public PXAlphaConverter {
public:
    using PXAlphaConverter::PXAlphaConverter;
    // The cast to Derived binds Pixel at compile time, so a row costs one virtual call rather than
    // one per pixel. Derived must therefore be the object's real class.
    void ConvertMany(uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) override {
        auto* self = static_cast<Derived*>(this);
        for (int64_t i = 0; i < n; ++i, s += ss, d += ds) self->Pixel(s, d);
    }
    void ConvertOne(uint32_t* s, uint32_t* d) override { static_cast<Derived*>(this)->Pixel(s, d); }

protected:
    // The alpha sample, never above M.
    uint64_t Alpha(const uint32_t* s) const { return std::min<uint64_t>(s[source_alpha_], max_); }
};

// Needs a destination with alpha and a source without: it writes full opacity and leaves the
// source unread.
class PXConstAlphaConverter final : public PXAlphaConverterT<PXConstAlphaConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t*, uint32_t* d) const { d[destination_alpha_] = max_; }
};

class PXAlphaIdenticalConverter final : public PXAlphaConverterT<PXAlphaIdenticalConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t* s, uint32_t* d) const { d[destination_alpha_] = s[source_alpha_]; }
};

// Multiplies each colour by alpha / M, where M is max_; adding mid_ first rounds to nearest. At 8
// bits, colour 255 with alpha 128 becomes 128. The destination receives the raw alpha sample,
// while the arithmetic uses the one limited to M.
class PXAlphaToPAlphaConverter final : public PXAlphaConverterT<PXAlphaToPAlphaConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t* s, uint32_t* d) const {
        const uint64_t a = Alpha(s);
        d[destination_alpha_] = s[source_alpha_];
        for (int64_t i = source_alpha_ - 1; i >= 0; --i) s[i] = static_cast<uint32_t>((a * s[i] + mid_) / max_);
    }
};

class PXPAlphaToAlphaConverter final : public PXAlphaConverterT<PXPAlphaToAlphaConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t* s, uint32_t* d) const {
        const uint64_t a = Alpha(s);
        d[destination_alpha_] = s[source_alpha_];
        // Divides by alpha with rounding: at 8 bits, colour 64 with alpha 128 gives (64 + 64 *
        // 255) / 128 = 128. Zero alpha would divide by zero, so it yields 0.
        for (int64_t i = source_alpha_ - 1; i >= 0; --i) {
            // Colours above their alpha come out above M; the destination clamps them.
            const uint64_t v = a == 0 ? 0 : (a / 2 + uint64_t{s[i]} * max_) / a;
            // A tiny alpha at a high depth can push the quotient past 32 bits; without this cap
            // the cast would wrap to an unrelated value.
            s[i] = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
        }
    }
};

// Weighted mean of straight colour and background. At 8 bits, colour 100 with alpha 51 over 255
// gives (255 * 204 + 51 * 100) / 255 = 224. There is no destination alpha to write.
class PXAlphaBlendConverter final : public PXAlphaConverterT<PXAlphaBlendConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t* s, uint32_t*) const {
        const uint64_t a = Alpha(s);
        for (int64_t i = source_alpha_ - 1; i >= 0; --i)
            s[i] = static_cast<uint32_t>((uint64_t{background_[i]} * (max_ - a) + a * s[i] + mid_) / max_);
    }
};

// The colour already carries its alpha share, so only the background is scaled: 50 with alpha 51
// over 255 gives 50 + 204 = 254. A colour larger than its alpha can take the sum above M, hence
// the 64-bit sum and the cap.
class PXPAlphaBlendConverter final : public PXAlphaConverterT<PXPAlphaBlendConverter> {
public:
    using PXAlphaConverterT::PXAlphaConverterT;
    void Pixel(uint32_t* s, uint32_t*) const {
        const uint64_t a = Alpha(s);
        for (int64_t i = source_alpha_ - 1; i >= 0; --i) {
            const uint64_t v = s[i] + ((max_ - a) * background_[i] + mid_) / max_;
            s[i] = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
        }
    }
};

}  // namespace

// The caller owns the result. Converters that rewrite colours are created with clamp 1, the others
// with 0. The blend option matters only when the source has alpha and the destination has none.
PXAlphaConverter* PXColorSpace::AlphaConverterCreate(const PXColorSpace& source, const PXColorSpace& destination,
                                                     int64_t depth, const PXAlphaBlendOptions& options) {
    const PXPixel* bg = options.background;
    if (!source.HasAlpha()) {
        if (!destination.HasAlpha()) return new PXNoAlphaConverter(source, destination, depth, bg, 0);
        return new PXConstAlphaConverter(source, destination, depth, bg, 0);
    }
    if (destination.HasAlpha()) {
        if (source.HasStraightAlpha() == destination.HasStraightAlpha())
            return new PXAlphaIdenticalConverter(source, destination, depth, bg, 0);
        if (source.HasStraightAlpha()) return new PXAlphaToPAlphaConverter(source, destination, depth, bg, 1);
        return new PXPAlphaToAlphaConverter(source, destination, depth, bg, 1);
    }
    if (!options.blend) return new PXNoAlphaConverter(source, destination, depth, bg, 0);
    if (source.HasStraightAlpha()) return new PXAlphaBlendConverter(source, destination, depth, bg, 1);
    return new PXPAlphaBlendConverter(source, destination, depth, bg, 1);
}

bool PXColorSpace::SpotBlendNeeded(const PXColorSpace& source, const PXColorSpace& destination,
                                   bool descriptors_present) {
    return source.HasExtra() && !destination.HasExtra() && descriptors_present;
}

namespace {

// 8-bit colour samples of a colour space to 8-bit blue, green, red through the plain converter
// of the model.
void colour_to_bgr8(const PXColorSpace& space, const uint32_t* samples, uint8_t bgr[3]) {
    // If no converter is available, rgb keeps its zeros and the colour comes out black.
    std::unique_ptr<PXColorConverter> to_rgb(
        PXColorSpace::ConverterCreate(space, PXColorSpaceAttribs(), PXColorSpace(PX_COLORSPACE_RGB), 8));
    uint32_t rgb[4] = {0, 0, 0, 0};
    if (to_rgb) to_rgb->ConvertOne(samples, rgb);
    // Limiting to 255 comes before narrowing; otherwise 256 would turn into 0.
    bgr[0] = static_cast<uint8_t>(std::min<uint32_t>(rgb[2], 255));
    bgr[1] = static_cast<uint8_t>(std::min<uint32_t>(rgb[1], 255));
    bgr[2] = static_cast<uint8_t>(std::min<uint32_t>(rgb[0], 255));
}

}  // namespace

// On false, bgr is left unwritten, so callers must test the result before reading it.
bool PX_extra_channel_display_colour(const PXExtraChannelInfo* info, uint8_t bgr[3]) {
    if (!info || info->TypeGet() != 2) return false;
    if (info->ColorTypeGet() == 1) {
        const auto* colour = dynamic_cast<const PXColorChannelInfo*>(info);
        if (!colour) return false;
        std::unique_ptr<PXPixel> v8(colour->ColorValueCopy8());
        uint32_t samples[4] = {0, 0, 0, 0};
        for (int64_t i = 0; i < std::min<int64_t>(v8->ChannelCount(), 4); ++i)
            samples[i] = static_cast<uint32_t>(v8->ValueGet(i));
        colour_to_bgr8(colour->ColorSpaceGet(), samples, bgr);
        return true;
    }
    if (info->ColorTypeGet() == 2) {
        const auto* spot = dynamic_cast<const PXSpotChannelInfo*>(info);
        if (!spot) return false;
        uint32_t samples[4] = {0, 0, 0, 0};
        int32_t space = 0;
        if (!PXColorBooks::ColorLookup(spot->VendorIdGet(), spot->ColorIdGet(), samples, &space)) return false;
        // The looked-up number is checked before a PXColorSpace is built from it.
        if (!PXColorSpace::IsValid(space)) return false;
        colour_to_bgr8(PXColorSpace(space), samples, bgr);
        return true;
    }
    return false;
}

PXSpotChannelsBlender::PXSpotChannelsBlender(const PXColorSpace& source, int64_t depth, const PXPixel* background,
                                             const PXExtraChannelInfoArray* descriptors, int64_t count)
    : PXAlphaConverter(source, PXColorSpace(PX_COLORSPACE_NONE), depth, background, 1),
      source_(source),
      first_extra_(source.ColorChannelCount() + source.AlphaCount()),
      depth_(depth) {
    const PXColorSpace rgb(PX_COLORSPACE_RGB);
    if (source.value() == rgb.value()) {
        to_rgb_.reset(new PXColorIdenticalConverter(depth, source.ColorChannelCount()));
        from_rgb_.reset(new PXColorIdenticalConverter(depth, source.ColorChannelCount()));
    } else {
        to_rgb_.reset(PXColorSpace::ConverterCreate(source, PXColorSpaceAttribs(), rgb, depth));
        from_rgb_.reset(PXColorSpace::ConverterCreate(rgb, PXColorSpaceAttribs(), source, depth));
    }
    // Entry i describes extra channel i, so unusable descriptors keep their slot with blend 0
    // instead of being dropped; removing them would shift later inks onto the wrong samples. A
    // negative count gives an empty table.
    const int64_t n = std::max<int64_t>(count, 0);
    spots_.resize(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const PXExtraChannelInfo* info = descriptors && i < descriptors->Count() ? descriptors->Data()[i] : nullptr;
        uint8_t bgr[3];
        if (!PX_extra_channel_display_colour(info, bgr)) continue;
        spot& e = spots_[i];
        e.blend = 1;
        e.blue = bgr[0];
        e.green = bgr[1];
        e.red = bgr[2];
        const auto* colour = dynamic_cast<const PXColorChannelInfo*>(info);
        const auto* book = dynamic_cast<const PXSpotChannelInfo*>(info);
        const int64_t percent = colour ? colour->OpacityGet() : book ? book->OpacityGet() : 0;
        // Percent to 0..255, truncating: 50 becomes 127. Out-of-range percentages are clamped.
        e.opacity = std::clamp<int64_t>(percent * 255 / 100, 0, 255);
        any_blend_ = true;
    }
}

// At 16 bits 255 maps to 65280, not 65535. Other depths scale by M / 255 with rounding, so with M
// = 1023 the value 128 becomes 514.
uint64_t PXSpotChannelsBlender::Scale8(uint64_t v) const {
    if (depth_ == 8) return v;
    if (depth_ == 16) return v * 256;
    return (v * max_ + 127) / 255;
}

void PXSpotChannelsBlender::ConvertMany(uint32_t* s, int64_t ss, uint32_t*, int64_t, int64_t n) {
    // Without a usable spot the row is left untouched, avoiding a needless round trip through RGB.
    if (!any_blend_ || n <= 0 || !to_rgb_ || !from_rgb_) return;
    const std::size_t need = static_cast<std::size_t>(n) * 3;
    if (rgb_.size() < need) rgb_.resize(need);
    to_rgb_->ConvertMany(s, ss, rgb_.data(), 3, n);
    const uint64_t m = max_;
    for (int64_t p = 0; p < n; ++p) {
        const uint32_t* px = s + p * ss;
        uint32_t* buf = rgb_.data() + p * 3;
        // Runs from the last spot to the first, so lower-numbered channels are mixed in later and
        // lie on top.
        for (int64_t j = static_cast<int64_t>(spots_.size()) - 1; j >= 0; --j) {
            const spot& e = spots_[j];
            // A table longer than the pixel's extra samples must not read into the next pixel.
            if (!e.blend || first_extra_ + j >= ss) continue;
            // Ink samples are inverted: t = M means no ink, 0 means full ink.
            const uint64_t t = std::min<uint64_t>(px[first_extra_ + j], m);
            // w is the share of the underlying colour that survives: opacity 255 gives 0, and at 8
            // bits opacity 0 gives M, which leaves the colour unchanged.
            const uint64_t w = std::min<uint64_t>(Scale8(255 - static_cast<uint64_t>(e.opacity)), m);
            const uint8_t colour[3] = {e.red, e.green, e.blue};
            for (int c = 0; c < 3; ++c) {
                // First mixes by ink, then by opacity. At 8 bits, a spot component of 0 over 255
                // with t = 128 gives v = 128; with opacity 127, w is 128 and the result is 192.
                const uint64_t v = (Scale8(colour[c]) * (m - t) + mid_ + t * buf[c]) / m;
                buf[c] = static_cast<uint32_t>((v * (m - w) + uint64_t{buf[c]} * w + mid_) / m);
            }
        }
    }
    from_rgb_->ConvertMany(rgb_.data(), 3, s, ss, n);
}

// Allocation failures inside the constructor also end up as null; any other exception still
// reaches the caller.
PXSpotChannelsBlender* PXSpotChannelsBlender_new(const PXColorSpace& source, int64_t depth, const PXPixel* background,
                                                 const PXExtraChannelInfoArray* descriptors, int64_t count) {
    try {
        return new PXSpotChannelsBlender(source, depth, background, descriptors, count);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
