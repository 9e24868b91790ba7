/*
 * Turns display pixels or palette indices into bytes that name colours of a fixed palette, by
 * ordered dithering. The factories at the end choose the class and output kind; Index then looks
 * up the threshold at the current row and column and passes it to the level function of that kind.
 * The position lives in the object, so a caller sets row and column before a row; the dithering
 * RowDither methods advance the column, and no method here changes the row.
 */
#include "dspl_dither.h"

#include <algorithm>
#include <cstring>

#include "runtime/px_exception.h"

namespace {

// The palette must match the function Index picks for the same kind and cube, or the bytes written
// would name wrong colours.
const uint8_t* target_for(int32_t kind, bool cube) {
    switch (kind) {
        case 1: return ORb_dspl_fixed_palette_get(2);
        case 2: return ORb_dspl_fixed_palette_get(16);
        case 3: return ORb_dspl_fixed_palette_get(cube ? 216 : 256);
        default: return nullptr;
    }
}

}  // namespace

uint8_t PXDithering::Index(const uint8_t* bgr) const {
    const uint16_t d = Threshold();
    switch (kind_) {
        case 1: return static_cast<uint8_t>(dspl_dither_bit(bgr[0], bgr[1], bgr[2], d));
        case 2: return static_cast<uint8_t>(dspl_dither_index16(bgr[0], bgr[1], bgr[2], d));
        default:
            return static_cast<uint8_t>(cube_ ? dspl_dither_index216(bgr[0], bgr[1], bgr[2], d)
                                              : dspl_dither_index332(bgr[0], bgr[1], bgr[2], d));
    }
}

void PXDitherRGBNone::PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) {
    std::memcpy(destination + offset, source, 3);
}

// Copies whole pixels, so the destination needs step * count bytes: 10 pixels at step 3 take 30,
// where a dithered row takes 10.
void PXDitherRGBNone::RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset,
                                int64_t count) {
    if (count > 0 && step > 0) std::memcpy(destination + offset, source, static_cast<size_t>(step * count));
}

PXDitherRGB::PXDitherRGB(int32_t kind, bool cube) : PXDithering(kind, target_for(kind, cube)) {
    cube_ = cube && kind == 3 ? 1 : 0;
}

void PXDitherRGB::PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) {
    const uint8_t index = Index(source);
    if (kind_ == 2)
        destination[offset] |= index;
    else
        destination[offset] = index;
}

void PXDitherRGB::RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset, int64_t count) {
    for (int64_t k = 0; k < count; ++k, source += step) {
        PixelDither(source, destination, offset + k);
        ColumnNext();
    }
}

PXDitherIDX::PXDitherIDX(int32_t kind, bool cube, int64_t source_depth, const uint8_t* palette, int64_t entries)
    : PXDithering(kind, kind == 0 ? palette : target_for(kind, cube)),
      source_palette_(palette),
      source_depth_(source_depth >= 9 && source_depth <= 16 ? 8 : source_depth) {
    cube_ = cube && kind == 3 ? 1 : 0;
    // IndexOf clamps to entries_ - 1, which would be -1 for an empty palette, so construction
    // fails first.
    if (!palette || entries <= 0) PX_RAISE(-401, "The source palette has no entries.", entries, 0);
    // Indices are bytes of at most the source depth: entries past what they reach are never read.
    const int64_t reachable = int64_t{1} << std::clamp<int64_t>(source_depth_, 1, 8);
    // 300 entries become 256 at depth 8 and 16 at depth 4.
    entries_ = std::min(entries, reachable);
}

uint8_t PXDitherIDX::IndexOf(uint8_t index) const {
    if (kind_ == 0) return index;
    const int64_t entry = std::min<int64_t>(index, entries_ - 1);
    return Index(source_palette_ + entry * 4);
}

void PXDitherIDX::PixelDither(const uint8_t* source, uint8_t* destination, int64_t offset) {
    destination[offset] = IndexOf(source[0]);
}

void PXDitherIDX::RowDither(const uint8_t* source, int64_t step, uint8_t* destination, int64_t offset, int64_t count) {
    for (int64_t k = 0; k < count; ++k, source += step) {
        destination[offset + k] = IndexOf(source[0]);
        ColumnNext();
    }
}

// Codes run opposite to kinds: code 1 makes kind 3, code 3 makes kind 1. The caller owns the
// object.
PXDithering* ORb_dither_RGB_create(uint32_t dithering) {
    const bool cube = (dithering & 0x200) != 0;
    switch (dithering & 0xFF) {
        case 1: return new PXDitherRGB(3, cube);
        case 2: return new PXDitherRGB(2, false);
        case 3: return new PXDitherRGB(1, false);
        default: return new PXDitherRGBNone;
    }
}

PXDithering* ORb_dither_IDX_create(uint32_t dithering, int64_t output_bits, int64_t source_depth,
                                   const uint8_t* palette, int64_t entries) {
    const bool cube = (dithering & 0x200) != 0;
    const bool forced = (dithering & 0x100) != 0;
    const bool deep = source_depth >= 9 && source_depth <= 16;
    const int64_t d = deep ? 8 : source_depth;
    int32_t kind = 0;
    switch (dithering & 0xFF) {
        case 0:
            // Code 0 follows the output depth: 4 bits to 8 gives kind 3, 8 to 8 keeps the index. A
            // 12-bit source counts as 8 and is dithered to 8 bits only with 0x100.
            if (output_bits == d && !(deep && forced))
                kind = 0;
            else
                kind = output_bits == 1 ? 1 : output_bits == 4 ? 2 : output_bits == 8 ? 3 : 0;
            break;
        // Codes 1 to 3 dither when forced or when the source is deeper than the output: code 2
        // gives kind 2 from 8 bits but kind 0 from 4.
        case 1: kind = d > 8 || forced ? 3 : 0; break;
        case 2: kind = d > 4 || forced ? 2 : 0; break;
        case 3: kind = d > 1 || forced ? 1 : 0; break;
        default: kind = 0;
    }
    return new PXDitherIDX(kind, kind == 3 && cube, source_depth, palette, entries);
}
