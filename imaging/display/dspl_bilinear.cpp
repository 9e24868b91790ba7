/*
 * Enlarges a raster by bilinear interpolation in two stages. The constructor fetches the source
 * rows that the part needs, interpolates them across to the part's width and keeps them in rows_
 * as levels x 256. RowGet then only blends two kept rows, without going back to the raster. Kept
 * rows are stored bottom-up while RowGet is asked top-down, so the slot arithmetic in both must
 * change together.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "colour/extra_channels.h"
#include "dspl_exporter.h"
#include "dspl_scalers.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

int64_t checked_product(int64_t a, int64_t b) {
    // The division tests for overflow before multiplying, and needs a to be non-zero.
    if (a < 0 || b < 0 || (a != 0 && b > std::numeric_limits<int64_t>::max() / a)) PX_RAISE(-1000, nullptr, 0, 0);
    return a * b;
}

// Row bytes of that many pixels of that many bits, padded to 8 bytes.
int64_t padded_row(int64_t pixels, int64_t bits) {
    const int64_t b = checked_product(pixels, bits);
    if (b > std::numeric_limits<int64_t>::max() - 63) PX_RAISE(-1000, nullptr, 0, 0);
    // Three 24-bit pixels are 72 bits: (72 + 63) >> 3 is 16, already a multiple of 8, so their 9
    // bytes take 16.
    return ((b + 63) >> 3) & ~int64_t{7};
}

// The source row of bottom-up destination row k: floor(k x source / destination).
int64_t scaled(int64_t k, int64_t source, int64_t destination) { return k * source / destination; }

// Interpolation keeps its fractions: positions in 1/4096 of a pixel, across into levels x 256,
// down into levels x 2^20, and one rounding to a level at the end, so that an enlargement lies
// within one level of an exact bilinear one (two floors left it up to two levels under).
constexpr int kFractionBits = 12;
constexpr int kFractionOne = 1 << kFractionBits;

// The top value 4096 is allowed and puts the full weight on the second neighbour.
inline uint16_t fraction_of(double t) {
    return static_cast<uint16_t>(std::clamp(t * kFractionOne + 0.5, 0.0, static_cast<double>(kFractionOne)));
}

// a + (b - a) x f in levels x 256, rounded.
inline uint16_t across(int a, int b, int f) {
    // Between 100 and 200 at a quarter (f = 1024) this gives 32000, which is 125 x 256. The
    // largest result, 255 x 256, still fits 16 bits.
    return static_cast<uint16_t>(((a << kFractionBits) + (b - a) * f + (1 << (kFractionBits - 9))) >>
                                 (kFractionBits - 8));
}

// a + (b - a) x f of two rows in levels x 256, rounded once to a level.
inline uint8_t down(int a, int b, int f) {
    constexpr int shift = kFractionBits + 8;
    // Halfway between 125 and 126 (32000 and 32256, f = 2048) gives 126. The largest input, 65280
    // << 12, stays below 2^31, so int is wide enough.
    return static_cast<uint8_t>(((a << kFractionBits) + (b - a) * f + (1 << (shift - 1))) >> shift);
}

}  // namespace

PXBilinearScaler::PXBilinearScaler(PXDIB& dib, const uint8_t* background, const PXScalerTables& tables,
                                   int32_t fetch_mode, const PXDisplayChannels* channels, const PXDsplRect& source,
                                   const PXDsplRect& destination, const PXDsplRect& part)
    : dib_(dib), source_(source), destination_(destination), part_(part) {
    bits_ = PXDIB_DisplayBitsPerPixelGet(&dib);
    B_ = bits_ / 8;
    const int64_t sh = source.height, dh = destination.height;
    // Only the rows the part needs are mapped: a huge destination costs no memory.
    const int64_t b0 = dh - part.y - part.height, b1 = dh - part.y - 1;
    // The first and last source rows needed, counted from the bottom. For 4 rows shown as 8 and a
    // part of 2 rows from y = 2, b0 and b1 are 4 and 5, and both map to source row 2.
    const int64_t s0 = scaled(b0, sh, dh), s1 = scaled(b1, sh, dh);
    const int64_t H = s1 - s0 + 1;
    // One more row on each side, where there is one, serves as the neighbour for blending. In the
    // example rows 1 to 3 are held, with row 1 in slot 0.
    J_ = s0 > 0 ? 1 : 0;
    const int64_t I = s1 < sh - 1 ? 1 : 0;
    first_ = s0;
    held_ = J_ + I + H;
    row_bytes_ = padded_row(part.width, bits_);
    cv_ = static_cast<double>(sh) / static_cast<double>(dh);
    ch_ = static_cast<double>(source.width) / static_cast<double>(destination.width);
    const int64_t pw = part.width;
    if (ch_ < 1) {
        fractions_.resize(static_cast<size_t>(pw));
        positions_.resize(static_cast<size_t>(pw));
        for (int64_t i = 0; i < pw; ++i) {
            // Matches pixel centres: at a ratio of 0.5, output column 3 lies at 3.5 x 0.5 - 0.5 =
            // 1.25, so column 1 with a quarter of column 2. Column 0 would fall at -0.25 and is
            // moved to 0.
            double g = (static_cast<double>(part.x + i) + 0.5) * ch_ - 0.5;
            if (g < 0) g = 0;
            const auto P = std::min<int64_t>(static_cast<int64_t>(g), source.width - 1);
            positions_[static_cast<size_t>(i)] = P;
            fractions_[static_cast<size_t>(i)] = fraction_of(g - static_cast<double>(P));
        }
    }
    const int64_t depth = dib.ChannelCount() > 0 ? dib.DepthsGet()[0] : 8;
    const int32_t id = dib.ColorSpaceGet().value() & 0xFF;
    if (B_ == 1 && depth < 8 && dib.KindGet() == PX_DIB_KIND_STD && (id == PX_CS_GY || id == PX_CS_INDEXED)) {
        std::unique_ptr<PXPalette> ramp;
        const PXPalette* palette = dib.PaletteGet();
        if (!palette) {
            ramp.reset(PXPalette_new_for_depth(depth));
            palette = ramp.get();
        }
        const auto* e = reinterpret_cast<const uint8_t*>(palette->Data());
        levels_.resize(256);
        // Indices past the end of the palette take its last entry, so each of the 256 byte values
        // has a level.
        for (int k = 0; k < 256; ++k)
            levels_[static_cast<size_t>(k)] = e[4 * std::min<int64_t>(k, palette->Count() - 1) + 2];
    }
    // row_bytes_ counts output bytes, and each has a 16-bit entry here.
    rows_.assign(static_cast<size_t>(checked_product(held_, row_bytes_)), 0);
    fetched_.assign(static_cast<size_t>(checked_product(dib.WidthGet(), B_) + 8), 0);
    const int64_t sx = source.x;
    // k falls while the raster row number rises, so the raster is read from top to bottom although
    // the slots fill from the last to the first.
    for (int64_t k = s1 + I, slot = held_ - 1; k >= s0 - J_; --k, --slot) {
        RowFetch(source.y + sh - 1 - k, background, tables, fetch_mode, channels);
        const uint8_t* s = fetched_.data() + B_ * sx;
        uint16_t* d = rows_.data() + slot * row_bytes_;
        if (ch_ < 1) {
            for (int64_t i = 0; i < pw; ++i) {
                const int64_t P = positions_[static_cast<size_t>(i)];
                // The last column has no right neighbour and is blended with itself.
                const int64_t Q = P + 1 < source.width ? P + 1 : P;
                const int f = fractions_[static_cast<size_t>(i)];
                for (int64_t c = 0; c < B_; ++c) d[i * B_ + c] = across(s[P * B_ + c], s[Q * B_ + c], f);
            }
        } else {
            // Equal widths: the part's own columns.
            const int64_t n = std::min(row_bytes_, B_ * (source.width - part.x));
            // The shift brings plain levels to the same x 256 scale as across, which RowGet
            // expects. Since n may include row padding, it is capped at the end of the source row.
            for (int64_t j = 0; j < n; ++j) d[j] = static_cast<uint16_t>(s[B_ * part.x + j] << 8);
        }
    }
    // RowGet needs neither of these. Swapping with an empty vector gives the memory back, which
    // clear() would not do.
    exporter_.reset();
    std::vector<uint8_t>().swap(fetched_);
}

PXBilinearScaler::~PXBilinearScaler() = default;

// Puts raster row L into fetched_ at its raster column offset, the place where the constructor
// looks for it.
void PXBilinearScaler::RowFetch(int64_t L, const uint8_t* background, const PXScalerTables& tables, int32_t fetch_mode,
                                const PXDisplayChannels* channels) {
    // Equal source and destination sizes ask the exporter for the row without scaling.
    const PXDsplRect source{source_.x, L, source_.width, 1}, destination{0, 0, source_.width, 1},
        tile{0, 0, source_.width, 1};
    uint8_t* address = fetched_.data() + B_ * source_.x;
    if (!levels_.empty()) {
        // Read as stored: the exporter would dither such indices into an 8-bit row.
        const auto* s = static_cast<const uint8_t*>(dib_.RowPtrGet(L));
        const int64_t step = dib_.ChannelCount();
        for (int64_t x = 0; x < source_.width; ++x) address[x] = levels_[s[(source_.x + x) * step]];
        return;
    }
    dspl_rows_export(exporter_, address, bits_, dib_, source, destination, tile, background, tables, channels);
    // Swaps the first and third byte of each pixel, which reverses the channel order.
    if (bits_ == 24 && fetch_mode != 0)
        for (int64_t x = 0; x < source_.width; ++x) std::swap(address[3 * x], address[3 * x + 2]);
}

// A null output, a negative a or a row past the destination leaves the buffer untouched.
void PXBilinearScaler::RowGet(uint8_t* output, int64_t, int64_t a) {
    const int64_t row = part_.y + a;
    if (!output || a < 0 || row >= destination_.height) return;
    const int64_t sh = source_.height;
    // Turns a top-down source row into its slot. In the constructor's example, source row 0 gives
    // 4 - 1 - 0 - 2 + 1 = 2, the last slot.
    auto slot_of = [&](int64_t top_down) { return std::clamp<int64_t>(sh - 1 - top_down - first_ + J_, 0, held_ - 1); };
    if (cv_ == 1) {
        const uint16_t* r = rows_.data() + slot_of(row) * row_bytes_;
        // Equal heights need only rounding back to a level. This branch writes row_bytes_ bytes,
        // padding included, so the output must have room for them.
        for (int64_t j = 0; j < row_bytes_; ++j) output[j] = static_cast<uint8_t>((r[j] + 128) >> 8);
        return;
    }
    // Centres are matched as for columns: row 2 at a ratio of 0.5 lies at 0.75, so source row 0
    // takes a quarter and row 1 the rest.
    double y = (static_cast<double>(row) + 0.5) * cv_ - 0.5;
    if (y < 0) y = 0;
    const auto P = std::min<int64_t>(static_cast<int64_t>(y), sh - 1);
    const int f = fraction_of(y - static_cast<double>(P));
    const int64_t s = slot_of(P);
    const uint16_t* r0 = rows_.data() + s * row_bytes_;
    // The next source row down is one slot lower, because slots run bottom-up. At slot 0 nothing
    // lies below, so the row is blended with itself.
    const uint16_t* r1 = (P == sh - 1 && J_ == 0) || s == 0 ? r0 : r0 - row_bytes_;
    const int64_t n = part_.width * B_;
    for (int64_t j = 0; j < n; ++j) output[j] = down(r0[j], r1[j], f);
}
