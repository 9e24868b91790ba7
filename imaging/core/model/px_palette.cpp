/*
 * Stores colour tables and generates, reduces and recognises grey ramps. Generators return new
 * palettes that the caller must delete, and the class's grey tests forward to free functions that
 * also work on bare arrays. Generation and ramp recognition share one integer formula, (255 * j +
 * rounding term) / (2^d - 1), so a change to the formula or its rounding term has to be made on
 * both sides, or generated ramps stop being recognised.
 */
#include "px_palette.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/px_exception.h"

namespace {

bool is_grey(const PXRGBQuad& q) { return q.red == q.green && q.green == q.blue; }

// Smallest d with 2^d >= count (count >= 2).
int64_t depth_for_count(int64_t count) {
    // A count of 3 gives 2 and a count of 256 gives 8. The bound of 62 keeps the shift within a
    // signed 64-bit value.
    int64_t d = 1;
    while (d < 62 && (int64_t{1} << d) < count) ++d;
    return d;
}

// Needs a depth of at least 1, since depth 0 would divide by zero. For depth 2, entry 1 is (255 +
// 2) / 3 = 85. The rounding term is smaller than the divisor from depth 2 on, so the last entry is
// exactly 255.
uint8_t ramp_value(int64_t j, int64_t depth) {
    const int64_t top = (int64_t{1} << depth) - 1;
    return static_cast<uint8_t>((255 * j + palette_rounding_term(depth)) / top);
}

}  // namespace

int64_t palette_entries_for_depth(int64_t depth) { return depth >= 0 && depth <= 8 ? int64_t{1} << depth : 0; }

// The limit of 32 keeps the shift inside the 32-bit type; greater depths get no rounding.
uint32_t palette_rounding_term(int64_t depth) { return depth >= 2 && depth <= 32 ? 1u << (depth - 1) : 0u; }

PXPalette::PXPalette(int64_t count) {
    // Leaves a null pointer and a count of 0, the state that stands for an empty palette.
    if (count <= 0) return;
    data_ = static_cast<PXRGBQuad*>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(PXRGBQuad)));
    std::memset(data_, 0, static_cast<std::size_t>(count) * sizeof(PXRGBQuad));
    count_ = count;
}

PXPalette::~PXPalette() { PX_free(data_); }

PXPalette* PXPalette::PXPalette_from_entries(const PXRGBQuad* entries, int64_t count) {
    auto* p = new PXPalette(count);
    // Tests the stored count, not the argument, so a negative count copies nothing.
    if (entries && p->count_ > 0) std::memcpy(p->data_, entries, static_cast<std::size_t>(p->count_) * 4);
    return p;
}

void PXPalette::Resize(int64_t count) {
    if (count <= 0) {
        PX_free(data_);
        data_ = nullptr;
        count_ = 0;
        return;
    }
    // The old table is freed only after its entries are copied. Pointers obtained from Data()
    // before the call are stale afterwards.
    auto* fresh = static_cast<PXRGBQuad*>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(PXRGBQuad)));
    std::memset(fresh, 0, static_cast<std::size_t>(count) * 4);
    if (count_ > 0) std::memcpy(fresh, data_, static_cast<std::size_t>(std::min(count, count_)) * 4);
    PX_free(data_);
    data_ = fresh;
    count_ = count;
}

// The fourth byte of an entry is left as it is, so inverting twice restores the palette.
void PXPalette::Invert() {
    for (int64_t i = 0; i < count_; ++i) {
        data_[i].blue = static_cast<uint8_t>(~data_[i].blue);
        data_[i].green = static_cast<uint8_t>(~data_[i].green);
        data_[i].red = static_cast<uint8_t>(~data_[i].red);
    }
}

PXPalette* PXPalette::Clone() const { return PXPalette_from_entries(data_, count_); }
bool PXPalette::IsGrayAscending() const { return palette_is_gray_ascending(data_, count_); }
bool PXPalette::IsGrayDescending() const { return palette_is_gray_descending(data_, count_); }
bool PXPalette::IsGrayRamp() const { return palette_is_gray_ramp(data_, count_); }

void PXPalette::SetFromArray(const PXRGBQuad* entries) {
    // The array must hold at least Count() entries, as no length is passed.
    if (entries && count_ > 0) std::memcpy(data_, entries, static_cast<std::size_t>(count_) * 4);
}

PXPalette* PXPalette_new_for_depth(int64_t depth) {
    // Depth 0 would give one entry but has no ramp step, so it yields an empty palette, as depths
    // above 8 do.
    const int64_t n = depth >= 1 ? palette_entries_for_depth(depth) : 0;
    auto* p = new PXPalette(n);
    for (int64_t j = 0; j < n; ++j) {
        const uint8_t v = ramp_value(j, depth);
        p->Data()[j] = PXRGBQuad{v, v, v, 0};
    }
    return p;
}

PXPalette* PXPalette_new_inverted_for_depth(int64_t depth) {
    PXPalette* p = PXPalette_new_for_depth(depth);
    for (int64_t j = 0; j < p->Count(); ++j) {
        const auto v = static_cast<uint8_t>(255 - p->Data()[j].red);
        p->Data()[j] = PXRGBQuad{v, v, v, 0};
    }
    return p;
}

PXPalette* PXPalette_reduce(const PXPalette* palette, int64_t depth) {
    if (!palette || palette->Count() < 1 || depth < 1 || depth > 8) return nullptr;
    const int64_t n = int64_t{1} << depth;
    const int64_t m = palette->Count();
    auto* p = new PXPalette(n);
    for (int64_t i = 0; i < n; ++i) {
        // Scales the index with rounding so that both ends of the source are kept. Reducing 16
        // entries to 4 picks (2 + 15 * i) / 3, that is entries 0, 5, 10 and 15. A source shorter
        // than the result has entries repeated.
        const int64_t src = (palette_rounding_term(depth) + i * (m - 1)) / (n - 1);
        p->Data()[i] = palette->Data()[std::min(src, m - 1)];
    }
    return p;
}

int32_t Orb_Init_GrayScale_palette(PXRGBQuad* destination, int64_t capacity, int64_t* count_out, int64_t depth) {
    std::unique_ptr<PXPalette> ramp(PXPalette_new_for_depth(depth));
    // A smaller capacity cuts the ramp off without rescaling it, and a negative one counts as 0.
    // The count is reported even when the destination is null.
    const int64_t n = std::max<int64_t>(0, std::min(ramp->Count(), capacity));
    if (destination && n > 0) std::memcpy(destination, ramp->Data(), static_cast<std::size_t>(n) * 4);
    if (count_out) *count_out = n;
    return 0;
}

bool palette_is_gray_ascending(const PXRGBQuad* e, int64_t c) {
    if (!e || c <= 1) return false;
    for (int64_t i = 0; i < c; ++i) {
        if (!is_grey(e[i])) return false;
        // Equal neighbours pass, so a table of one repeated grey is both ascending and descending.
        // Both entries are known to be grey here, so the three comparisons agree.
        if (i > 0 && e[i].red < e[i - 1].red && e[i].green < e[i - 1].green && e[i].blue < e[i - 1].blue) return false;
    }
    return true;
}

bool palette_is_gray_descending(const PXRGBQuad* e, int64_t c) {
    if (!e || c <= 1) return false;
    for (int64_t i = 0; i < c; ++i) {
        if (!is_grey(e[i])) return false;
        if (i > 0 && e[i].red > e[i - 1].red && e[i].green > e[i - 1].green && e[i].blue > e[i - 1].blue) return false;
    }
    return true;
}

bool palette_is_gray_ramp(const PXRGBQuad* e, int64_t c) {
    if (!e || c <= 1) return false;
    // A count that is not a power of two is compared with the start of the next larger ramp: 3
    // entries must be 0, 85, 170.
    const int64_t d = depth_for_count(c);
    const int64_t top = (int64_t{1} << d) - 1;
    for (int64_t j = 0; j < c; ++j) {
        const int64_t v = (255 * j + palette_rounding_term(d)) / top;
        if (!is_grey(e[j]) || e[j].red != v) return false;
    }
    return true;
}

bool palette_is_inverted_gray_ramp(const PXRGBQuad* e, int64_t c) {
    if (!e || c <= 1) return false;
    const int64_t d = depth_for_count(c);
    const int64_t top = (int64_t{1} << d) - 1;
    // Walks the ramp from its last entry down, subtracting 255 per step. For 4 entries the sums
    // 767, 512, 257 and 2 divided by 3 give 255, 170, 85 and 0.
    int64_t running = 255 * (c - 1) + palette_rounding_term(d);
    for (int64_t j = 0; j < c; ++j, running -= 255) {
        if (!is_grey(e[j]) || e[j].red != running / top) return false;
    }
    return true;
}
