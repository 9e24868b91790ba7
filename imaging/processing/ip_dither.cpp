// Reduction onto fixed palettes: Bayer ordered dither (16 x 16 to two colours, 8 x 8 to sixteen),
// the clustered-dot halftone screen, and error diffusion to 1 and 4 bits. Integer arithmetic
// throughout; the 4-bit forms look colours up in a 16 x 16 x 16 inverse colour map.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/ordered_dither.h"
#include "ip_reduce.h"
#include "model/px_dib.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

// The Bayer and diffusion entry points choose a reducer by bit count and return null for depths
// other than 1 and 4. A reducer builds a ReductionContext for the target depth, creates the result
// through it and hands ORb_IP_reduce_rows a callback that turns one working pixel (row, x, r) into
// one palette index. The ordered and halftone callbacks decide from the pixel and its position
// alone. The diffusion callbacks also share error rows between calls, so they rely on pixels
// arriving left to right, row after row.
constexpr const char* kDitherModule = "dithering";

// Threshold matrix of the 1-bit ordered dither, rows counted from the bottom of the image.
constexpr const auto& kBayer16 = kOrderedDither16;

// Holds each value 1 to 64 once, so a level of 0 passes no cell and a level of 64 passes them all.
constexpr uint8_t kBayer8[8][8] = {
    {2, 60, 16, 56, 3, 57, 13, 53},   {34, 18, 48, 32, 35, 19, 45, 29}, {10, 50, 6, 64, 11, 51, 7, 61},
    {42, 26, 38, 22, 43, 27, 39, 23}, {4, 58, 14, 54, 1, 59, 15, 55},   {36, 20, 46, 30, 33, 17, 47, 31},
    {12, 52, 8, 62, 9, 49, 5, 63},    {44, 28, 40, 24, 41, 25, 37, 21},
};

// The two 4 x 4 cells of the halftone screen; they alternate like a checkerboard.
constexpr uint8_t kCellA[4][4] = {{14, 12, 13, 16}, {5, 4, 3, 10}, {6, 1, 2, 11}, {9, 7, 8, 15}};
// Cell A holds 1 to 16 and cell B 17 to 32, both wound around the cell centre. Dark tones
// therefore grow white dots in the A cells, 16 gives a plain checkerboard, and lighter tones
// shrink the black dots left in the B cells.
constexpr uint8_t kCellB[4][4] = {{19, 21, 20, 17}, {28, 29, 30, 23}, {27, 32, 31, 22}, {24, 26, 25, 18}};

// Nearest of the first 16 palette entries for every 4-bit level triple (level L stands for 17 L).
class inverse_map {
public:
    // Reads 16 entries, so a shorter palette would be overrun.
    explicit inverse_map(const PXRGBQuad* palette) {
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t g = 0; g < 16; ++g)
                for (int32_t b = 0; b < 16; ++b) {
                    int64_t best = -1, index = 0;
                    for (int32_t i = 0; i < 16; ++i) {
                        const int64_t dr = r * 17 - palette[i].red, dg = g * 17 - palette[i].green,
                                      db = b * 17 - palette[i].blue;
                        const int64_t d = dr * dr + dg * dg + db * db;
                        // The strict comparison keeps the lower index on a tie, so the order of
                        // the palette entries affects the output.
                        if (best < 0 || d < best) best = d, index = i;
                        if (d == 0) break;
                    }
                    cells_[(r << 8) | (g << 4) | b] = static_cast<uint8_t>(index);
                }
    }
    // Each argument must lie in 0 to 15; a larger one would spill into the neighbouring field of
    // the index.
    uint8_t operator()(int32_t r, int32_t g, int32_t b) const { return cells_[(r << 8) | (g << 4) | b]; }

private:
    std::array<uint8_t, 4096> cells_{};
};

// The caller's bytes are reinterpreted in place, not copied, so they must outlive the reduction:
// diffuse_4 reads them for every pixel.
const PXRGBQuad* palette_16(const uint8_t* caller) {
    return caller ? reinterpret_cast<const PXRGBQuad*>(caller) : PX_IP_DEFAULT_PALETTE_16;
}

// The grey value of a working pixel: Y of RGB and palette colours, the sample of grey (x 17 at
// 4 bits).
int32_t grey_of(const ReductionContext& ctx, const uint8_t* row, int64_t x) {
    int32_t r, g, b;
    ctx.rgb(row, x, &r, &g, &b);
    if ((ctx.working & 0xFF) == PX_CS_GY) return r;
    return ORb_IP_luminance(r, g, b);
}

PXDIB* bayer_1(PXDIB* source) {
    ReductionContext ctx(source, 1);
    return ORb_IP_reduce_rows(ctx, ctx.result_create(), [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
        // Leaves 0 to 254 unchanged and lifts 255 to 256, so full white also passes a threshold of
        // 256.
        const int32_t v = grey_of(ctx, row, x) * 256 / 255;
        return v >= kBayer16[r % 16][x % 16] ? 1 : 0;
    });
}

PXDIB* bayer_4(PXDIB* source, const uint8_t* caller) {
    ReductionContext ctx(source, 4);
    const PXRGBQuad* palette = palette_16(caller);
    const inverse_map map(palette);
    return ORb_IP_reduce_rows(ctx, ctx.result_create(palette, 16),
                              [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
                                  const int32_t n = kBayer8[r % 8][x % 8];
                                  // Scales the top four bits to 0 to 64: a sample of 128 gives 8 *
                                  // 64 / 15 = 34 and turns on in 34 of the 64 cells. The result is
                                  // 0 or 15, so only the eight corners of the map are ever looked
                                  // up.
                                  const auto level = [n](int32_t s) { return (s >> 4) * 64 / 15 >= n ? 15 : 0; };
                                  int32_t red, green, blue;
                                  ctx.rgb(row, x, &red, &green, &blue);
                                  return map(level(red), level(green), level(blue));
                              });
}

// An error share k/16 of e, truncated toward zero.
inline int64_t share(int64_t e, int64_t k) { return e * k / 16; }

PXDIB* diffuse_1(PXDIB* source, uint32_t threshold) {
    ReductionContext ctx(source, 1);
    const int64_t w = source->WidthGet();
    const int64_t t = threshold;
    // Above 255 no pixel reaches the threshold; a scale of 0 then keeps the errors at 0 instead
    // of letting a negative scale grow them without bound.
    const int64_t s = std::max<int64_t>(0, std::min<int64_t>(t, 255 - t));
    // Pixel x owns cell x + 1. The spare cell on each side lets the first and last pixels spread
    // errors without a bounds test.
    PXIPErrorRows<int32_t> errors(w + 2);
    return ORb_IP_reduce_rows(ctx, ctx.result_create(), [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
        errors.start(r);
        const int64_t m = grey_of(ctx, row, x) + errors.here(x + 1);
        const bool white = m >= t;
        // With t = 64, m = 60 turns black and e = 60 * 64 / 128 = 30. The shares are 13, 5, 9 and
        // 1; the 2 lost to truncation are dropped.
        const int64_t e = white ? (m - 255) * s / 128 : m * s / 128;
        errors.here(x + 2) += static_cast<int32_t>(share(e, 7));
        errors.below(x) += static_cast<int32_t>(share(e, 3));
        errors.below(x + 1) += static_cast<int32_t>(share(e, 5));
        errors.below(x + 2) += static_cast<int32_t>(share(e, 1));
        return white ? 1 : 0;
    });
}

PXDIB* diffuse_4(PXDIB* source, const uint8_t* caller) {
    ReductionContext ctx(source, 4);
    const int64_t w = source->WidthGet();
    const PXRGBQuad* palette = palette_16(caller);
    const inverse_map map(palette);
    PXIPErrorRows<std::array<int32_t, 3>> errors(w + 3);
    return ORb_IP_reduce_rows(
        ctx, ctx.result_create(palette, 16), [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
            // Runs for every pixel because the callback gets no separate signal for a new row; it
            // must precede any use of here or below.
            errors.start(r);
            int32_t c[3];
            ctx.rgb(row, x, &c[0], &c[1], &c[2]);
            int64_t v[3];
            int32_t level[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = c[k] + errors.here(x + 1)[k];
                // Accumulated errors can push v outside 0 to 255, so the level is clamped to stay
                // within the map. v itself stays unclamped, and the excess is passed on.
                level[k] = v[k] > 255 ? 15 : (v[k] < 0 ? 0 : static_cast<int32_t>(v[k] / 16));
            }
            const uint8_t index = map(level[0], level[1], level[2]);
            const int64_t chosen[3] = {palette[index].red, palette[index].green, palette[index].blue};
            for (int k = 0; k < 3; ++k) {
                // The error is taken against the real palette colour, not the level. With the
                // default palette a grey of 200 has level 12, maps to 192 and passes on 8 per
                // channel.
                const int64_t e = v[k] - chosen[k];
                errors.here(x + 2)[k] += static_cast<int32_t>(share(e, 7));
                errors.below(x)[k] += static_cast<int32_t>(share(e, 3));
                errors.below(x + 1)[k] += static_cast<int32_t>(share(e, 5));
                errors.below(x + 2)[k] += static_cast<int32_t>(share(e, 1));
            }
            return index;
        });
}

}  // namespace

// Entry 0 and entries 9 to 15 are the cube corners, the only colours bayer_4 can produce with this
// palette.
const PXRGBQuad PX_IP_DEFAULT_PALETTE_16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

PXDIB* ORb_IP_color_reduce_bayer_std(PXDIB* source, uint32_t bits, const uint8_t* palette) {
    if (bits == 1) return bayer_1(source);
    if (bits == 4) return bayer_4(source, palette);
    return nullptr;
}

// The threshold matters only at 1 bit and the palette only at 4 bits; the other argument is
// ignored.
PXDIB* ORb_IP_color_reduce_diffuse_std(PXDIB* source, uint32_t bits, uint32_t threshold, const uint8_t* palette) {
    if (bits == 1) return diffuse_1(source, threshold);
    if (bits == 4) return diffuse_4(source, palette);
    return nullptr;
}

PXDIB* ORb_IP_color_reduce_halftone_std(PXDIB* source) {
    ReductionContext ctx(source, 1);
    const bool grey = (ctx.working & 0xFF) == PX_CS_GY;
    return ORb_IP_reduce_rows(ctx, ctx.result_create(), [&](const uint8_t* row, int64_t x, int64_t r) -> uint8_t {
        int32_t v;
        if (grey)
            v = ctx.four_bit ? row[x * ctx.stride] * 544 / 255 : row[x * ctx.stride] * 32 / 255;
        else
            v = grey_of(ctx, row, x) * 32 / 255;
        // Blocks of 4 x 4 pixels alternate between the cells, so the screen repeats every 8 pixels
        // in both directions.
        const bool a = ((r / 4) + (x / 4)) % 2 == 0;
        const uint8_t cell = a ? kCellA[r % 4][x % 4] : kCellB[r % 4][x % 4];
        return v >= cell ? 1 : 0;
    });
}
