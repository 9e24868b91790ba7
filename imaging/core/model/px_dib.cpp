/*
 * Implements what a page needs whatever way its pixels are stored: owned attributes, size
 * arithmetic, resolution conversion and the legacy header. DIB_object_create picks the subclass
 * from the channel depths, and InfoClone goes through it, so a clone gets its kind by the same
 * rule. Duplicate builds on InfoClone, then allocates a raster and leaves the pixel copy to the
 * subclass. The palette and extra-channel setters clone their input before deleting the old
 * object, so a failed copy leaves the DIB as it was. Resolution readers convert a local copy and
 * never touch the stored record.
 */
#include "px_dib.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "dib_settings.h"
#include "px_dib_runends.h"
#include "px_dib_std.h"
#include "px_extra_channels.h"
#include "px_palette.h"
#include "raster_limits.h"
#include "runtime/live_objects.h"
#include "runtime/px_exception.h"

namespace {

double metres_per_unit(int32_t unit) {
    switch (unit) {
        case 2: return 1.0;
        case 4: return 0.01;
        case 5: return 0.254;
        case 6: return 0.1;
        default: return 0.0254;  // 1 (no unit) and 3 (per inch)
    }
}

// The negated test also sends NaN to 0. The upper limit rounds to 2^64 as a double, so every value
// that reaches the cast fits.
uint64_t to_u64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

}  // namespace

// A target outside 1..6 clears the unit and target 1 sets it to none; both keep the numbers, so
// the ratio between the axes survives.
void PX_resolution_convert(PXDIBResolution& r, int32_t target) {
    int32_t current = r.unit;
    if (current < 1 || current > 6) current = 1;
    if (target < 1 || target > 6) {
        r.unit = 1;
        return;
    }
    if (target == 1 || target == current) {
        r.unit = target;
        return;
    }
    if (current == 1) {
        // Only the ratio is known: keep it with a vertical resolution of 72.
        if (r.x_numerator != 0 && r.y_numerator != 0 && r.x_denominator != 0 && r.y_denominator != 0) {
            // A 2:1 ratio becomes 144000000/1000000 by 72000000/1000000, that is 144 by 72. The
            // scaling below then takes these as per inch, because metres_per_unit(1) is 0.0254.
            const double ratio = (static_cast<double>(r.x_numerator) / static_cast<double>(r.x_denominator)) *
                                 72000000.0 /
                                 (static_cast<double>(r.y_numerator) / static_cast<double>(r.y_denominator));
            r.x_numerator = to_u64(ratio);
            r.x_denominator = 1000000;
            r.y_numerator = 72000000;
            r.y_denominator = 1000000;
        } else {
            r.x_numerator = 0;
            r.x_denominator = 1;
            r.y_numerator = 0;
            r.y_denominator = 1;
        }
    }
    // From per inch to per metre g is 1.0 / 0.0254, about 39.37, so 300/1 becomes 11811/1.
    const double g = metres_per_unit(target) / metres_per_unit(current);
    bool divided = false;
    if (g > 1.0) {
        // When a numerator would pass 2^31 - 1, the denominators shrink instead, for both axes
        // alike. For 72000000/1000000 per inch to per metre the limit is 54546084, so the
        // denominator becomes 25400 and the value about 2834.6.
        const double limit = std::trunc(2147483647.0 / g);
        if (static_cast<double>(r.x_numerator) > limit || static_cast<double>(r.y_numerator) > limit) {
            // A denominator never becomes 0: the invariant every reader divides by.
            r.x_denominator = std::max<uint64_t>(1, to_u64(static_cast<double>(r.x_denominator) / g + 0.5));
            r.y_denominator = std::max<uint64_t>(1, to_u64(static_cast<double>(r.y_denominator) / g + 0.5));
            divided = true;
        }
    }
    if (!divided) {
        r.x_numerator = to_u64(static_cast<double>(r.x_numerator) * g + 0.5);
        r.y_numerator = to_u64(static_cast<double>(r.y_numerator) * g + 0.5);
    }
    r.unit = target;
}

PXDIB::PXDIB(int32_t kind, int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths)
    : kind_(kind), width_(width), height_(height), depths_(depths) {
    // Runs before the colour space is allocated, because the destructor is not called for an
    // object whose constructor raises.
    for (int64_t i = 0; i < depths.Count(); ++i) {
        if (depths[i] < 0 || depths[i] > 32) PX_RAISE(-1, "Unsupported depth specified.", depths[i], 0);
    }
    bits_per_pixel_ = depths.BitsPerPixel();
    storage_bits_ = depths.StorageBits();
    colorspace_ = new PXColorSpace(colorspace);
    KR_live_insert(this, KR_object_kind::dib_info);
}

PXDIB::~PXDIB() {
    KR_live_erase(this);
    delete extra_;
    delete palette_;
    delete colorspace_;
}

// The old palette goes first in every case, so a count of 0 or less simply leaves the DIB without
// one.
void PXDIB::PaletteAlloc(int64_t count) {
    PaletteFree();
    if (count > 0) palette_ = new PXPalette(count);
}

void PXDIB::PaletteResize(int64_t count) {
    if (!palette_) {
        PaletteAlloc(count);
        return;
    }
    palette_->Resize(count);
}

// The pointer must be cleared, since PaletteResize tests it and the destructor deletes it again.
void PXDIB::PaletteFree() {
    delete palette_;
    palette_ = nullptr;
}

void PXDIB::PaletteSet(const PXPalette* palette) {
    if (palette == palette_) return;
    PXPalette* copy = palette ? palette->Clone() : nullptr;
    delete palette_;
    palette_ = copy;
}

// Takes ownership of the palette itself, where PaletteSet stores a clone. With a null slot nothing
// is taken over and the caller still holds the palette.
void PXDIB_palette_reset(PXPalette** slot, PXPalette* palette) {
    if (!slot || *slot == palette) return;
    delete *slot;
    *slot = palette;
}

int32_t PXDIB::IsSignedGet() const { return signed_; }

void PXDIB::IsSignedSet(int32_t value) {
    if (value != 0 && kind_ == PX_DIB_KIND_RUNENDS) PX_RAISE(-401, "Signed RunEnds DIBs are not supported", 0, 0);
    signed_ = value;
}

// Counts steps along the longer axis, so the end pixel is not included: (0,0) to (5,3) gives 5,
// and a single point gives 0.
int64_t PXDIB::LineLengthGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
    if (!Inside(x1, y1) || !Inside(x2, y2)) PX_RAISE(-401, nullptr, 0, 0);
    return std::max(std::llabs(x2 - x1), std::llabs(y2 - y1));
}

// Corners are inclusive, may come in either order and are clamped into the image rather than
// refused.
int64_t PXDIB::AreaSizeGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t format, int32_t padding) const {
    auto clamp = [](int64_t v, int64_t n) { return v < 0 ? 0 : (v > n - 1 ? std::max<int64_t>(n - 1, 0) : v); };
    x1 = clamp(x1, width_);
    x2 = clamp(x2, width_);
    y1 = clamp(y1, height_);
    y2 = clamp(y2, height_);
    const int64_t w = std::llabs(x2 - x1) + 1;
    const int64_t h = std::llabs(y2 - y1) + 1;
    int64_t row = 0;
    if (kind_ == PX_DIB_KIND_STD) {
        const int64_t bits = px_checked_mul(px_checked_mul(storage_bits_, ChannelCount()), w);
        // The margin of 31 keeps the rounding below from overflowing; a negative product means
        // px_checked_mul refused it.
        if (bits < 0 || bits > INT64_MAX - 31) PX_RAISE(-401, nullptr, w, h);
        // Padded rows end on 4 bytes. Five pixels of three 8-bit samples are 120 bits: 15 bytes
        // unpadded, 16 padded.
        row = padding ? ((bits + 31) >> 3) & ~int64_t{3} : (bits + 7) >> 3;
    } else {
        row = PXDIBRunEnds::PackedRowSize(w, format, padding);
    }
    const int64_t size = px_checked_mul(row, h);
    if (size < 0) PX_RAISE(-401, nullptr, w, h);
    return size;
}

PXDIB* PXDIB::InfoClone() const {
    std::unique_ptr<PXDIB> copy(DIB_object_create(width_, height_, *colorspace_, depths_));
    AttributesCopy(copy.get(), this);
    return copy.release();
}

PXDIB* PXDIB::Duplicate() const {
    const bool empty = IsEmpty() != 0;
    std::unique_ptr<PXDIB> copy(InfoClone());
    if (empty) return copy.release();
    // The raster must exist before the copy, because PXDIBRunEnds::RasterCopyTo returns without
    // copying when the target is empty.
    copy->RasterAlloc();
    if (copy->kind_ != kind_) {
        PX_RAISE(-402, "DIB image couldn't be copied to other instance with different structure.", 0, 0);
    }
    if (copy->width_ != width_ || copy->height_ != height_) {
        PX_RAISE(-401, "DIB image couldn't be copied to other instance with different width or height.", 0, 0);
    }
    const_cast<PXDIB*>(this)->RasterCopyTo(copy.get());
    return copy.release();
}

void PXDIB::AttributesCopy(PXDIB* target, const PXDIB* source) {
    if (!target || !source) PX_RAISE(-3380, nullptr, 0, 0);
    // A palette has meaning only for Indexed, so it is copied only when both sides are; otherwise
    // the target keeps its own.
    if (target->colorspace_->id() == PX_CS_INDEXED && source->colorspace_->id() == PX_CS_INDEXED) {
        target->PaletteSet(source->palette_);
    }
    target->resolution_ = source->resolution_;
    target->signed_ = source->signed_;
    target->ExtraChannelInfoSet(source->extra_);
}

void PXDIB::ExtraChannelInfoSet(const PXExtraChannelInfoArray* array) {
    if (array == extra_) return;
    PXExtraChannelInfoArray* copy = array ? array->Clone() : nullptr;
    delete extra_;
    extra_ = copy;
}

void PXDIB::ExtraChannelInfoUpdateFrom(PXExtraChannelInfo* const* descriptors, int64_t count) {
    if (extra_ && descriptors && extra_->Data() == descriptors && extra_->Count() == count) return;
    // The descriptors may point into the current array with a different count, so the new array is
    // built before the old one is deleted.
    PXExtraChannelInfoArray* fresh = descriptors ? new PXExtraChannelInfoArray(descriptors, count) : nullptr;
    delete extra_;
    extra_ = fresh;
}

void PXDIB::ResolutionSet(const PXResolution* r) {
    if (!r) PX_RAISE(-3380, nullptr, 0, 0);
    // A zero denominator resets the whole record to 0/1 with no unit, which keeps the stored
    // denominators divisible.
    if (r->x_denominator == 0 || r->y_denominator == 0) {
        resolution_ = PXDIBResolution{};
        return;
    }
    // Going through uint32_t avoids sign extension into the 64-bit field: -1 is kept as
    // 4294967295, and ResolutionGet turns it back into -1.
    resolution_.x_numerator = static_cast<uint32_t>(r->x_numerator);
    resolution_.x_denominator = static_cast<uint32_t>(r->x_denominator);
    resolution_.y_numerator = static_cast<uint32_t>(r->y_numerator);
    resolution_.y_denominator = static_cast<uint32_t>(r->y_denominator);
    resolution_.unit = r->unit;
}

void PXDIB::ResolutionGet(PXResolution* r) const {
    if (!r) PX_RAISE(-3380, nullptr, 0, 0);
    r->x_numerator = static_cast<int32_t>(static_cast<uint32_t>(resolution_.x_numerator));
    r->x_denominator = static_cast<int32_t>(static_cast<uint32_t>(resolution_.x_denominator));
    r->y_numerator = static_cast<int32_t>(static_cast<uint32_t>(resolution_.y_numerator));
    r->y_denominator = static_cast<int32_t>(static_cast<uint32_t>(resolution_.y_denominator));
    r->unit = resolution_.unit;
}

namespace {

// Rounds to nearest: 72000000/25400 is about 2834.6 and gives 2835.
int64_t rounded_ratio(uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) return 0;
    return static_cast<int64_t>(to_u64(static_cast<double>(numerator) / static_cast<double>(denominator) + 0.5));
}

}  // namespace

int64_t PXDIB::ResolutionXGet() const {
    PXDIBResolution r = resolution_;
    PX_resolution_convert(r, DIB_resolution_unit_get());
    return rounded_ratio(r.x_numerator, r.x_denominator);
}

int64_t PXDIB::ResolutionYGet() const {
    PXDIBResolution r = resolution_;
    PX_resolution_convert(r, DIB_resolution_unit_get());
    return rounded_ratio(r.y_numerator, r.y_denominator);
}

// Right and bottom lie one past the last pixel, unlike the inclusive corners of the area methods.
void PXDIB::RectGet(PXRect64* rect) const {
    if (!rect) PX_RAISE(-3380, nullptr, 0, 0);
    *rect = PXRect64{0, 0, width_, height_};
}

void PXDIB::BoundsCheck(int64_t x, int64_t y) const {
    if (x < 0 || x >= width_) PX_RAISE(-401, "X coordinate is out of image bounds.", x, 0);
    if (y < 0 || y >= height_) PX_RAISE(-401, "Y coordinate is out of image bounds.", y, 0);
}

// Chooses the code from the total bits first, then from the layout. The full colour-space value is
// compared, flags included, so 32-bit RGB with alpha does not match CMYK and gets 2048, for which
// OldCoreHeaderInit writes a bit count of 0.
int32_t PXDIB::OldCoreCompressionGet() const {
    const int64_t bpp = bits_per_pixel_;
    const int64_t n = ChannelCount();
    bool equal = true;
    for (int64_t i = 1; i < n; ++i) equal = equal && depths_[i] == depths_[0];
    const int32_t value = colorspace_->value();
    if (bpp == 1) return 500;
    if (bpp == 4 || bpp == 8) return value == PX_CS_INDEXED ? 0 : 2048;
    if (bpp >= 9 && bpp <= 16) return n == 1 ? 503 : 2048;
    if (bpp == 24) return n == 3 && equal && value == PX_CS_RGB ? 0 : 2048;
    if (bpp == 32) return n == 4 && equal && value == PX_CS_CMYK ? 501 : 2048;
    return 2048;
}

void PXDIB::OldCoreHeaderInit(YTDIB* header) const {
    if (!header) PX_RAISE(-3380, nullptr, 0, 0);
    const int32_t code = OldCoreCompressionGet();
    PXDIBResolution r = resolution_;
    // The header wants pixels per metre. The division below drops the fraction, so 72 per inch,
    // stored as 72/1, yields 2835/1 and then 2835.
    PX_resolution_convert(r, 2);
    header->size = 40;
    header->width = static_cast<int32_t>(width_);
    header->height = static_cast<int32_t>(height_);
    header->planes = 1;
    header->bit_count = static_cast<int16_t>(code == 2048 ? 0 : bits_per_pixel_);
    header->compression = code;
    header->image_size = 0;
    header->x_pels_per_meter = r.x_denominator ? static_cast<int32_t>(r.x_numerator / r.x_denominator) : 0;
    header->y_pels_per_meter = r.y_denominator ? static_cast<int32_t>(r.y_numerator / r.y_denominator) : 0;
    header->colors_used = 0;
    header->colors_important = 0;
}

// Does nothing by default; a subclass that buffers its rows can override these three.
void PXDIB::RowFlush(int64_t) {}
void PXDIB::Flush() {}
int64_t PXDIB::RowsPerFlushGet() const { return 0; }

// The depths alone decide the kind. A run-ends DIB does not receive them, as its constructor fixes
// one channel of 1 bit.
PXDIB* DIB_object_create(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths) {
    if (depths.IsRunEnds()) return new PXDIBRunEnds(width, height, colorspace);
    return new PXDIBStd(width, height, colorspace, depths);
}

PXDIB* DIB_object_create_equal_channels(int64_t width, int64_t height, const PXColorSpace& colorspace, int64_t channels,
                                        int64_t depth) {
    return DIB_object_create(width, height, colorspace, PXChannelDepths(channels, depth));
}

PXColorSpace* PXColorSpace_new(int32_t value) { return new PXColorSpace(value); }
