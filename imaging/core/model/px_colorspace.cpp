/*
 * Validates and decodes colour-space values, whose low byte is an identifier and whose higher bits
 * are flags for alpha, premultiplied alpha and extra channels. PXColorSpace refuses invalid values
 * at construction, whereas the iPX_util functions take raw integers, and the counting ones answer
 * -1 for an invalid value. PXColorSpaceAttribs carries a palette that it either borrows or owns,
 * and the depth helpers look up sample limits in tables built at compile time.
 */
#include "px_colorspace.h"

#include <new>

#include "px_dib.h"
#include "px_palette.h"
#include "runtime/px_exception.h"

bool PXColorSpace::IsValid(int32_t value) {
    const int32_t id = value & 0xFF;
    if (id > PX_CS_ID_MAX) return false;
    const bool alpha = (value & PX_CS_FLAG_ALPHA) != 0;
    const bool palpha = (value & PX_CS_FLAG_PALPHA) != 0;
    // Alpha is either plain or premultiplied, not both, and only RGB and grey may have it. Other
    // high bits, the extra flag among them, are not checked.
    if (alpha && palpha) return false;
    if ((alpha || palpha) && id != PX_CS_RGB && id != PX_CS_GY) return false;
    return true;
}

PXColorSpace::PXColorSpace(int32_t value) : value_(value) {
    if (!IsValid(value)) PX_RAISE(-401, "PXColorSpace identifier or combunation is invalid.", value, 0);
}

int64_t PXColorSpace::ColorChannelCountOf(int32_t value) {
    const int32_t id = value & 0xFF;
    switch (id) {
        case PX_CS_GY:
        case PX_CS_INDEXED: return 1;
        case PX_CS_CMYK: return 4;
        // Identifiers without a case have three colour channels, but 0 and out-of-range ones have
        // none.
        default: return id >= 1 && id <= PX_CS_ID_MAX ? 3 : 0;
    }
}

int64_t PXColorSpace::ColorChannelCount() const { return ColorChannelCountOf(value_); }

PXColorSpace* PXColorSpace::PXColorSpace_from_value(int32_t value) { return new PXColorSpace(value); }

// The palette is borrowed from the DIB, so it must outlive this object unless it is replaced.
PXColorSpaceAttribs::PXColorSpaceAttribs(const PXDIB* dib) : palette_(dib ? dib->PaletteGet() : nullptr) {}

PXColorSpaceAttribs& PXColorSpaceAttribs::operator=(const PXColorSpaceAttribs& other) {
    if (this == &other) return *this;
    // An owned palette is cloned so that two objects never delete the same one; a borrowed pointer
    // is shared. The clone is made before the old palette is released, so a failure there leaves
    // this object intact.
    PXPalette* next = other.owned_ && other.palette_ ? other.palette_->Clone() : other.palette_;
    if (owned_) delete palette_;
    palette_ = next;
    owned_ = other.owned_;
    return *this;
}

PXColorSpaceAttribs::~PXColorSpaceAttribs() {
    if (owned_) delete palette_;
}

void PXColorSpaceAttribs::AttribSet(PXPalette* palette, bool owned) {
    // Setting the same pointer again keeps the palette and changes only who owns it.
    if (owned_ && palette_ != palette) delete palette_;
    palette_ = palette;
    owned_ = owned;
}

PXColorSpaceAttribs* PXColorSpaceAttribs_new() { return new (std::nothrow) PXColorSpaceAttribs(); }

void PXColorSpaceAttribs_delete(PXColorSpaceAttribs* attribs) { delete attribs; }

namespace {

constexpr auto kMax = [] {
    struct table {
        uint32_t v[33];
    } t{};
    // Depth 32 is written out because shifting a 32-bit value by 32 is undefined. Entry 0 stays 0.
    for (int d = 1; d <= 32; ++d) t.v[d] = d == 32 ? 0xFFFFFFFFu : (1u << d) - 1;
    return t;
}();

constexpr auto kMid = [] {
    struct table {
        uint32_t v[33];
    } t{};
    // Half of the range, such as 128 for depth 8. Depths 0 and 1 keep the value 0.
    for (int d = 2; d <= 32; ++d) t.v[d] = 1u << (d - 1);
    return t;
}();

}  // namespace

uint32_t PX_sample_max_for_depth(int64_t depth) {
    // The tables have 33 entries, so this check also guards the index.
    if (depth < 0 || depth > 32) PX_RAISE(-401, "Unsupported channel depth specified.", depth, 0);
    return kMax.v[depth];
}

uint32_t PX_sample_mid_for_depth(int64_t depth) {
    if (depth < 0 || depth > 32) PX_RAISE(-401, "Unsupported channel depth specified.", depth, 0);
    return kMid.v[depth];
}

// Stricter than the lookups above: a depth of 0 is refused.
void PX_operating_depth_check(int64_t depth) {
    if (depth < 1 || depth > 32) PX_RAISE(-401, "Unsupported channel depth specified.", depth, 0);
}

int32_t iPX_util_colorspace_is_valid(int32_t value) { return PXColorSpace::IsValid(value) ? 1 : 0; }

int64_t iPX_util_colorspace_color_count_get(int32_t value) {
    return PXColorSpace::IsValid(value) ? PXColorSpace::ColorChannelCountOf(value) : -1;
}

int64_t iPX_util_colorspace_alpha_count_get(int32_t value) {
    if (!PXColorSpace::IsValid(value)) return -1;
    return iPX_util_colorspace_contains_alpha(value);
}

int64_t iPX_util_colorspace_extra_count_get(int32_t value, int64_t total) {
    if (!PXColorSpace::IsValid(value)) return -1;
    // What remains after colour and alpha: RGB with alpha and 5 channels in total leaves 1. The
    // result is negative when total is too small.
    return total - iPX_util_colorspace_alpha_count_get(value) - PXColorSpace::ColorChannelCountOf(value);
}

int32_t iPX_util_colorspace_contains_alpha(int32_t value) {
    return (value & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) != 0 ? 1 : 0;
}

int32_t iPX_util_colorspace_contains_extra(int32_t value) { return (value & PX_CS_FLAG_EXTRA) != 0 ? 1 : 0; }

int32_t iPX_util_colorspace_is_premultiplied(int32_t value) { return (value & PX_CS_FLAG_PALPHA) != 0 ? 1 : 0; }

int32_t iPX_util_colorspace_value_to_ids(int32_t old_constant) {
    static constexpr int32_t kValues[] = {
        PX_COLORSPACE_RGB,
        PX_COLORSPACE_INDEXED,
        PX_COLORSPACE_IHS,
        PX_COLORSPACE_HLS,
        PX_COLORSPACE_LAB,
        PX_COLORSPACE_YIQ,
        PX_COLORSPACE_CMY,
        PX_COLORSPACE_CMYK,
        PX_COLORSPACE_YCBCR,
        PX_COLORSPACE_YUV,
        PX_COLORSPACE_GY,
        0x100,
        0x102,
        0x102,
        0x101,
        0x101,
        PX_COLORSPACE_YCBCR,
        0x10A,
        0x10A,
        0x400,
    };
    // The old constant is the table index, so the order of the entries must not change. Anything
    // outside the table gives 0.
    if (old_constant < 0 || old_constant >= static_cast<int32_t>(sizeof(kValues) / sizeof(kValues[0]))) return 0;
    return kValues[old_constant];
}

// Not a full inverse of the table, since several old constants share one value: 16 maps to the
// same value as 8 and comes back as 8. Flags are ignored except for alpha on RGB, and an unlisted
// identifier gives 19.
int32_t iPX_util_colorspace_ids_to_value(int32_t value) {
    switch (value & 0xFF) {
        case PX_COLORSPACE_RGB: return (value & PX_CS_FLAG_ALPHA) ? 14 : 0;
        case PX_COLORSPACE_GY: return 10;
        case PX_COLORSPACE_INDEXED: return 1;
        case PX_COLORSPACE_IHS: return 2;
        case PX_COLORSPACE_HLS: return 3;
        case PX_COLORSPACE_LAB: return 4;
        case PX_COLORSPACE_YIQ: return 5;
        case PX_COLORSPACE_CMY: return 6;
        case PX_COLORSPACE_CMYK: return 7;
        case PX_COLORSPACE_YCBCR: return 8;
        case PX_COLORSPACE_YUV: return 9;
        default: return 19;
    }
}
