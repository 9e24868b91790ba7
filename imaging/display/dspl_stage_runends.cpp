// The run-ends stage (code 500): bilevel pages drawn from their run lists. Point sampling clears
// the destination spans of each value-0 run; on reduction the value-0 pixels of each destination
// pixel's box are counted run by run and a weight table turns the count into a grey level (scale
// to grey) or a colour (preserve black or white); on enlargement the row scaler smooths to 256
// levels. Fixed device palettes take the result through the ordered dither.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "dspl_format.h"
#include "dspl_geometry.h"
#include "dspl_output.h"
#include "dspl_palettes.h"
#include "dspl_scaling.h"
#include "dspl_stages.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kDepleted = "Global memory has been depleted";
// The largest box a weight table is built for (entries of 4 bytes): a larger one is refused
// rather than filled, so a page reduced to a dot stays in bounded memory.
constexpr int64_t kMaxBoxArea = int64_t{1} << 24;

// The modes are values of one field, not separate bits: kWhite has the bits of both kGrey and
// kBlack. Compare the field for equality; testing a single bit would take one mode for another.
uint32_t mode_of(const PXDsplStageState* s) { return s->flags & kDsplFlagModeField; }
constexpr uint32_t kGrey = 0x100, kBlack = 0x200, kWhite = 0x300;

// The colours c0 + trunc(k x (c1 - c0) / (n - 1)) through the LUTs.
void ramp_build(PXDsplStageState* s, const uint8_t* c0, const uint8_t* c1, int n) {
    // The order blue, green, red follows the byte order of a palette entry, so one index serves
    // the two colours, the tables and the result.
    const uint8_t* lut[3] = {s->lut_blue, s->lut_green, s->lut_red};
    for (int k = 0; k < n; ++k) {
        uint8_t* e = s->work->palette + k * 4;
        // The product is formed before the division, which keeps the steps even: from 0 to 255
        // with n = 16, k = 5 gives 5 x 255 / 15 = 85. The last entry lands exactly on c1. A value
        // of n below 2 would divide by zero.
        for (int c = 0; c < 3; ++c) e[c] = lut[c][c0[c] + k * (c1[c] - c0[c]) / (n - 1)];
        e[3] = 0;
    }
    // A count other than zero also tells rle_scale_prepare that a ramp exists, so it does not
    // write the two-colour palette over it.
    s->work->count = n;
}

// The box of destination pixels, first and last, whose first source column lies in [a, b).
void spans_of_run(const uint32_t* inverse, int64_t a, int64_t b, int64_t* first, int64_t* last) {
    *first = a == 0 ? 0 : int64_t{inverse[a - 1]} + 1;
    *last = inverse[b - 1];
}

// Bit 0 is the most significant bit of byte 0. For p = 3 and q = 12 the head mask is 0x1F and the
// tail mask 0xF8, which clears the last five bits of byte 0 and the first five of byte 1.
void bits_clear(uint8_t* row, int64_t p, int64_t q) {  // bits p .. q inclusive
    if (p > q) return;
    const int64_t bp = p >> 3, bq = q >> 3;
    const auto head = static_cast<uint8_t>(0xFF >> (p & 7));
    const auto tail = static_cast<uint8_t>(0xFF << (7 - (q & 7)));
    // Within one byte both ends must hold at once, hence the intersection: p = 2 and q = 5 give
    // 0x3F & 0xFC = 0x3C. Applying the masks one after the other would clear the neighbours too.
    if (bp == bq) {
        row[bp] &= static_cast<uint8_t>(~(head & tail));
        return;
    }
    row[bp] &= static_cast<uint8_t>(~head);
    if (bq > bp + 1) std::memset(row + bp + 1, 0, static_cast<size_t>(bq - bp - 1));
    row[bq] &= static_cast<uint8_t>(~tail);
}

// Walks the value-0 runs of a run-ends row, relative to the image rectangle's left edge and cut to
// its width.
template <class Fn>
void zero_runs(const int64_t* runs, int64_t left, int64_t width, Fn fn) {
    // The first element is the length of the list including itself; start and end pairs follow,
    // with the end exclusive. The list 5, 10, 20, 30, 40 holds the runs 10 to 19 and 30 to 39. A
    // missing row or a length below 2 yields no run.
    if (!runs || runs[0] < 2) return;
    const int64_t n = runs[0];
    int64_t previous = 0;
    for (int64_t k = 1; k + 1 < n; k += 2) {
        // A start before the end of the preceding pair is moved up to it, so the pair 10, 20
        // followed by 15, 30 is reported as 10 to 19 and 20 to 29, and the shared pixels are not
        // counted twice. An end before its own start gives an empty run.
        const int64_t a = std::max(runs[k], previous), b = std::max(runs[k + 1], runs[k]);
        previous = b;
        const int64_t ra = std::max<int64_t>(a - left, 0), rb = std::min<int64_t>(b - left, width);
        // Runs are expected from left to right: the first one that starts at or beyond the right
        // edge ends the walk.
        if (a - left >= width) break;
        if (ra < rb) fn(ra, rb);
    }
}

// What the row functions need for one tile, gathered once. The three pointers are borrowed from
// the scale record, so its maps must stay in place while this is in use.
struct geometry {
    const uint32_t* xm;
    const uint32_t* ym;
    const uint32_t* inverse;
    int64_t sw, sh, hd;
    int64_t left;       // image rectangle's left column
    int64_t image_low;  // image row from the bottom of source row 0
    int64_t first;      // destination row of tile row 0
    int64_t x0, width;  // tile columns
};

// Checks nothing itself: the callers have already made sure that the group, the tile and maps[4]
// exist and that the rectangles fit.
geometry geometry_of(HIORRA image, const PXDsplGroup* group, const PXDsplRect* tile, const PXDsplScaleRecord* s) {
    geometry g{};
    g.xm = dspl_x_map(s);
    g.ym = dspl_y_map(s);
    g.inverse = static_cast<const uint32_t*>(s->maps[4]);
    g.sw = s->source_width;
    g.sh = s->source_height;
    g.hd = s->destination_height;
    g.left = group->image_rect.x;
    const PXDsplTileRows t = dspl_tile_rows(image, group->image_rect, *tile, g.hd);
    g.image_low = t.image_low;
    g.first = t.first;
    g.x0 = tile->x;
    g.width = tile->width;
    return g;
}

// The point-sampled bits of destination row i over the tile's columns: 1 everywhere, cleared
// where a destination pixel's first source pixel lies in a value-0 run.
void point_row(HIORRA image, const geometry& g, int64_t i, uint8_t* bits, int64_t bytes) {
    // Padding bits after the last column stay 1, and so does the whole row when the image has no
    // run list for it.
    std::memset(bits, 0xFF, static_cast<size_t>(bytes));
    const int64_t* runs = ORb_dspl_run_row_get(image, g.image_low + g.ym[i]);
    zero_runs(runs, g.left, g.sw, [&](int64_t a, int64_t b) {
        int64_t first = 0, last = 0;
        // On reduction a run may contain no pixel's first column; first then exceeds last and
        // nothing is cleared. With the inverse map 0 0 1 1 2 2 3 3, the run [2, 5) gives columns 1
        // to 2, while [3, 4) gives 2 to 1, which is empty.
        spans_of_run(g.inverse, a, b, &first, &last);
        // The span is cut to the tile in destination columns and then shifted, because bit 0 of
        // the output is the tile's first column.
        first = std::max(first, g.x0);
        last = std::min(last, g.x0 + g.width - 1);
        if (first <= last) bits_clear(bits, first - g.x0, last - g.x0);
    });
}

// Value-0 pixels in each tile column's box of destination row i.
void box_counts(HIORRA image, const geometry& g, int64_t i, bool single_row, int64_t* counts) {
    std::fill(counts, counts + g.width, 0);
    // The next map entry ends the box, so the map must have one entry more than there are
    // destination rows. A box is at least one row high even when two neighbouring entries are
    // equal.
    const int64_t r0 = g.ym[i], r1 = single_row ? r0 + 1 : std::max<int64_t>(g.ym[i + 1], r0 + 1);
    for (int64_t r = r0; r < r1 && r < g.sh; ++r) {
        zero_runs(ORb_dspl_run_row_get(image, g.image_low + r), g.left, g.sw, [&](int64_t a, int64_t b) {
            // Unlike point sampling, this starts at the column whose box contains the run's first
            // pixel, since a box that is only partly covered counts as well.
            const int64_t first = std::max<int64_t>(g.inverse[a], g.x0);
            const int64_t last = std::min<int64_t>(g.inverse[b - 1], g.x0 + g.width - 1);
            for (int64_t d = first; d <= last; ++d) {
                // The part of the run inside this box. With boxes starting at 0, 3 and 6 and the
                // run [2, 5), column 0 gets 1 and column 1 gets 2, together the run's three
                // pixels.
                const int64_t overlap = std::min<int64_t>(b, g.xm[d + 1]) - std::max<int64_t>(a, g.xm[d]);
                if (overlap > 0) counts[d - g.x0] += overlap;
            }
        });
    }
}

// Writes a palette index without touching the neighbours in the same byte. At 4 bits the index
// must not exceed 15, or it would spill into the other pixel; at 1 bit a value other than zero
// sets the bit.
void index_put(uint8_t* row, int64_t x, int32_t depth, uint8_t index) {
    if (depth == 8) {
        row[x] = index;
    } else if (depth == 4) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | index) : static_cast<uint8_t>((b & 0x0F) | (index << 4));
    } else {
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = index ? static_cast<uint8_t>(row[x >> 3] | bit) : static_cast<uint8_t>(row[x >> 3] & ~bit);
    }
}

// One table for each of the four box sizes: bit 0 of the position means one column wider than the
// first box, bit 1 one row taller. A table is indexed by the count of value-0 pixels, from 0 to
// its area inclusive.
struct weights {
    int32_t* table[4];
    int64_t area[4];
};

// The four box tables of the record, or null when it has none.
const weights* weights_of(const PXDsplScaleRecord* s) { return static_cast<const weights*>(s->stage_tables); }

// Gives 0 for a null block or a successful free and the error result otherwise, so callers can add
// up the results of several blocks.
int64_t free_counted(uint32_t tag, void* block) {
    if (!block) return 0;
    return KR_memm_free(tag, block, __FILE__, __LINE__) ? KR_ERR(-3030, 0, 0) : 0;
}

}  // namespace

// ---- prepare ------------------------------------------------------------------------------------

int64_t rle_scale_prepare(HIORRA image, int32_t group_id, void* window, win::HDC dc, PXDsplGroup* group,
                          const PXDsplRect* destination, PXDsplStageState* state) {
    if (!group || !destination || !state) return KR_ERR(-4880, 0, 0);
    // The depth the drawing itself needs: 1 for two colours, raised to 4 for the grey ramp and to
    // 8 for smoothing. It is weighed below against the depth that is asked for.
    int32_t g = 1;
    const int32_t c = OS_device_bits_per_pixel_get(static_cast<win::HWND>(window), dc);
    const uint8_t* display = ORb_dspl_palette_get(image);
    const int64_t entries = std::min<int64_t>(ORb_dspl_palette_size_get(image), 2);
    // Overwrites the earlier contents, the work pointer included, so a state that is already
    // prepared has to be released before it comes here again.
    std::memset(state, 0, sizeof *state);
    state->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    state->work = static_cast<PXDsplStageWork*>(KR_MEMM_ALLOC(state->memory_tag, sizeof(PXDsplStageWork)));
    if (!state->work) return KR_ERR_TEXT(-1000, 0, 0, kDepleted);
    std::memset(state->work, 0, sizeof(PXDsplStageWork));
    // The tables have to be read before a palette is built, because the ramp and the two-colour
    // palette both pass their colours through them.
    dspl_stage_luts_read(image, group_id, state);
    const uint8_t black[4] = {0, 0, 0, 0}, white[4] = {255, 255, 255, 0};
    // An image without a palette is drawn black for value 0 and white for value 1; a palette with
    // one entry supplies value 0 and leaves value 1 white.
    const uint8_t* c0 = display && entries > 0 ? display : black;
    const uint8_t* c1 = display && entries > 1 ? display + 4 : white;

    const PXDsplRect& img = group->image_rect;
    const int64_t dw = destination->width, dh = destination->height;
    // Box modes need a destination no larger than the source on both axes, smoothing one larger on
    // both. A page stretched on one axis and shrunk on the other gets neither and is point sampled
    // in two colours.
    if (dw <= img.width && dh <= img.height) {
        const int32_t mode = group->antialias & 0xFF;
        if (mode == 1) {
            ramp_build(state, c0, c1, 16);
            state->flags |= kGrey;
            g = 4;
        } else if (mode == 2) {
            state->flags |= kBlack;
        } else if (mode == 3) {
            state->flags |= kWhite;
        }
        if (mode >= 1 && mode <= 3 && (group->antialias & 0x100)) state->flags |= kDsplFlagSingleRow;
    } else if (dw > img.width && dh > img.height && ((group->antialias >> 12) & 0xF) == 1) {
        ramp_build(state, c0, c1, 256);
        state->flags |= kDsplFlagInterpolate;
        g = 8;
    }
    const uint32_t dmode = group->dithering & 0xFF;
    // Requests 1, 2 and 3 mean 8, 4 and 1 bits, request 4 the depth the drawing needs, and other
    // values the device's depth. Anything deeper than 8 is treated as 24 from here on.
    int32_t d = dmode == 1 ? 8 : dmode == 2 ? 4 : dmode == 3 ? 1 : dmode == 4 ? g : c;
    if (d > 8) d = 24;
    // The fixed palette is assumed first, and the flag is taken back below if the stage's own
    // palette can be used.
    state->flags |= static_cast<uint32_t>(d) | kDsplFlagFixedPalette;
    if (state->work->count == 0) {
        const uint8_t* pair[2] = {c0, c1};
        for (int k = 0; k < 2; ++k) {
            uint8_t* e = state->work->palette + k * 4;
            e[0] = state->lut_blue[pair[k][0]];
            e[1] = state->lut_green[pair[k][1]];
            e[2] = state->lut_red[pair[k][2]];
            e[3] = 0;
        }
        state->work->count = 2;
    }
    // The own palette is kept when the target depth can hold it and no fixed palette is requested,
    // or when request 4 or a 24-bit target makes that request moot. Scale to grey on an 8-bit
    // device, with no dithering bits set, has d = 8 and g = 4 and yields a 4-bit buffer with 16
    // entries; on a 1-bit device it goes to the fixed palette below.
    if (d >= g && (!(group->dithering & 0x100) || dmode == 4 || d == 24)) {
        state->depth = g;
        state->palette_count = state->work->count;
        std::memcpy(state->palette, state->work->palette, 4 * static_cast<size_t>(state->palette_count));
        state->flags &= ~kDsplFlagFixedPalette;
        return 0;
    }
    // A depth of 24 cannot get here, as the branch above takes it. The work palette keeps the
    // source colours that the dither later reads.
    state->depth = d;
    dspl_fixed_output_set(state, d, (group->dithering & 0x200) != 0);
    return 0;
}

int64_t rle_scale_state_release(PXDsplStageState* state) { return std_scale_state_release(state); }

// ---- scale record -------------------------------------------------------------------------------

int64_t rle_scale_weights_release(PXDsplScaleRecord* scale) {
    // Clearing the pointer at the end makes a second call harmless. The tables go first because
    // their addresses are stored in the block that is freed last.
    if (!scale || !scale->stage_tables) return 0;
    auto* w = static_cast<weights*>(scale->stage_tables);
    int64_t sum = 0;
    for (int32_t* t : w->table) sum += free_counted(scale->memory_tag, t);
    sum += free_counted(scale->memory_tag, w);
    scale->stage_tables = nullptr;
    return sum;
}

int64_t rle_scale_arrays_create(HIORRA, int32_t, PXDsplGroup* group, PXDsplStageState* state,
                                PXDsplScaleRecord* scale) {
    if (!scale) return KR_ERR(-4880, 0, 0);
    // A tag of zero marks a record that has no maps yet. Later calls with the same record skip
    // this block and rebuild just the weight tables, for instance after a change of mode.
    if (scale->memory_tag == 0) {
        scale->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        // The two destination maps get one entry more than there are pixels, so that the end of
        // the last box can be read as entry d + 1. The inverse map has one entry for each source
        // column.
        const uint64_t counts[3] = {uint64_t{scale->destination_width} + 1, uint64_t{scale->destination_height} + 1,
                                    scale->source_width};
        void** slots[3] = {&scale->maps[0], &scale->maps[1], &scale->maps[4]};
        // All three sizes are tested before the first allocation, so an oversized record is
        // refused without having taken any memory.
        for (uint64_t count : counts)
            if (count * 4 + 4 > kDsplMaxMapBytes)
                return KR_ERR_TEXT(-1000, count, 0, "Global memory has been depleted");
        for (int k = 0; k < 3; ++k) {
            *slots[k] = KR_MEMM_ALLOC(scale->memory_tag, counts[k] * 4 + 4);
            if (!*slots[k]) return KR_ERR_TEXT(-1000, 0, 0, kDepleted);
        }
        // The inverse map is made for columns alone, since runs lie along rows; the row map does
        // without one.
        ORb_create_scale_array(scale->source_width, scale->destination_width, static_cast<uint32_t*>(scale->maps[0]),
                               static_cast<uint32_t*>(scale->maps[4]));
        ORb_create_scale_array(scale->source_height, scale->destination_height, static_cast<uint32_t*>(scale->maps[1]),
                               nullptr);
    }
    if (!state) return 0;
    // The old tables belong to the previous mode and value, so they go even when the new mode
    // needs none. The rows then find a null pointer and fall back to point sampling.
    int64_t sum = rle_scale_weights_release(scale);
    const uint32_t mode = mode_of(state);
    if ((mode != kGrey && mode != kBlack && mode != kWhite) || !group) return sum;
    if (scale->destination_width == 0 || scale->destination_height == 0) return sum;
    const uint32_t* xm = dspl_x_map(scale);
    const uint32_t* ym = dspl_y_map(scale);
    // The first box sets the base size and the other boxes are taken to be at most one larger. In
    // the map 0, 2, 5, 7, 10 the base is 2 wide, and the boxes of 3 use the wider tables.
    const int64_t w0 = int64_t{xm[1]} - xm[0];
    const int64_t h0 = (state->flags & kDsplFlagSingleRow) ? 1 : int64_t{ym[1]} - ym[0];
    auto* w = static_cast<weights*>(KR_MEMM_ALLOC(scale->memory_tag, sizeof(weights)));
    if (!w) return sum + KR_ERR_TEXT(-1000, 0, 0, kDepleted);
    std::memset(w, 0, sizeof *w);
    const int64_t sizes[4][2] = {{w0, h0}, {w0 + 1, h0}, {w0, h0 + 1}, {w0 + 1, h0 + 1}};
    const double v = std::clamp(group->antialias_value1, 0, 100);
    for (int k = 0; k < 4; ++k) {
        const int64_t n = sizes[k][0] * sizes[k][1];  // both below 2^32: no overflow
        w->area[k] = n;
        if (n > kMaxBoxArea) {
            rle_scale_weights_release(scale);
            KR_memm_free(scale->memory_tag, w, __FILE__, __LINE__);
            return sum + KR_ERR_TEXT(-1000, n, 0, kDepleted);
        }
        // One entry more than the area, because a box can hold from none to n value-0 pixels.
        w->table[k] = static_cast<int32_t*>(KR_MEMM_ALLOC(scale->memory_tag, static_cast<uint64_t>(n + 1) * 4));
        if (!w->table[k]) {
            // No table pointer that is not valid stays behind.
            for (int32_t*& t : w->table) {
                if (t) KR_memm_free(scale->memory_tag, t, __FILE__, __LINE__);
                t = nullptr;
            }
            KR_memm_free(scale->memory_tag, w, __FILE__, __LINE__);
            return sum + KR_ERR_TEXT(-1000, n, 0, kDepleted);
        }
        int32_t* t = w->table[k];
        for (int64_t z = 0; z <= n; ++z) {
            if (mode == kGrey) {
                // The two ends are fixed whatever the setting: a box without value-0 pixels gets
                // level 15 and a full one level 0. They also cover n = 1 completely, so the
                // division by n - 1 below is not reached with zero.
                if (z == 0) {
                    t[z] = 15;
                } else if (z == n) {
                    t[z] = 0;
                } else if (v <= 50) {
                    // At v = 50 and n = 4 the step is 5, and the counts 0 to 4 give 15, 15, 10, 5,
                    // 0. A smaller v lowers the levels in between, until at 0 a single value-0
                    // pixel gives level 0.
                    const double e = (v / 50) * 15 / double(n - 1);
                    t[z] = static_cast<int32_t>(std::min(15.0, double(n - z) * e + 0.5));
                } else {
                    // Above 50 the levels in between rise instead. At v = 75 and n = 4 the step is
                    // 2.5, and the counts 0 to 4 give 15, 13, 11, 8, 0.
                    const double e = ((100 - v) / 50) * 15 / double(n - 1);
                    t[z] = 15 - static_cast<int32_t>(std::clamp(double(z) * e - 0.5, 0.0, 15.0));
                }
            } else if (mode == kBlack) {
                // At v = 25 and n = 8 the limit is 6: up to six value-0 pixels still give colour
                // 1, seven or eight give colour 0. At v = 100 one such pixel is enough for colour
                // 0.
                const double limit = double(n) * std::max(0.0, 1 - v / 100);
                t[z] = double(z) <= limit ? 128 : 0;
            } else {
                // Here the limit grows with v and is itself excluded. At v = 25 and n = 8 it is 2,
                // so counts 0 and 1 give colour 1 and larger counts colour 0.
                const double limit = double(n) * v / 100;
                t[z] = double(z) < limit ? 128 : 0;
            }
        }
    }
    // Attached only once all four tables are filled, so the rows do not meet a half-built set.
    scale->stage_tables = w;
    return sum;
}

// ---- buffer -------------------------------------------------------------------------------------

int64_t rle_scale_buffer_create(HIORRA image, int64_t width, int64_t rows, int64_t budget, PXDsplStageState* state,
                                PXDsplBuffer** out) {
    return std_scale_buffer_create(image, width, rows, budget, state, out);
}

// ---- rows ---------------------------------------------------------------------------------------

namespace {

// An enlargement for a fixed palette of fewer than 256 entries: the rows are smoothed to the 256
// levels of the working ramp as for an 8-bit display, then each level goes through the ordered
// dither, so the smoothed edges keep their greys instead of falling back to point sampling.
void interpolated_rows_dither(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                              PXDsplScaleRecord* scale, PXDsplBuffer* buffer, const geometry& g,
                              PX_status_callback callback, void* data) {
    const int32_t depth = buffer->bits_per_pixel;
    const int64_t stride = dspl_row_stride_get(buffer->width, depth);
    const int64_t levels_stride = dspl_row_stride_get(buffer->width, 8);
    // A shallow copy that differs in depth and pixels: the smoothing writes its 8-bit levels into
    // the local vector, and the caller's buffer stays as it is until the dither.
    PXDsplBuffer levels = *buffer;
    levels.bits_per_pixel = 8;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(levels_stride) * static_cast<size_t>(std::max(buffer->rows, 0)));
    } catch (const std::bad_alloc&) {
        KR_ERR_TEXT(-1000, 0, 0, kDepleted);
        return;
    }
    levels.pixels = pixels.data();
    // A result other than 0 ends the work before anything is copied, so the caller's pixels are
    // left alone.
    if (dspl_rows_interpolate(image, &levels, tile, dspl_y_map(scale), scale, group, state, callback, data, nullptr) !=
        0)
        return;
    const bool cube = state->flags & kDsplFlagCube;
    const uint8_t* ramp = state->work ? state->work->palette : state->palette;
    const int64_t rows = std::min<int64_t>(tile->height, buffer->rows);
    const int64_t width = std::min<int64_t>(g.width, buffer->width);
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* in = pixels.data() + r * levels_stride;
        uint8_t* out = buffer->pixels + r * stride;
        // The dither is looked up by destination position, not by position in the tile, so the
        // pattern continues across tile borders.
        for (int64_t j = 0; j < width; ++j)
            dspl_pixel_put(out, j, depth, cube, ramp + in[j] * 4, dspl_dither_value(g.first + r, g.x0 + j));
    }
}

}  // namespace

int64_t rle_scale_rows(HIORRA image, PXDsplGroup* group, const PXDsplRect* tile, PXDsplStageState* state,
                       PXDsplScaleRecord* scale, PXDsplBuffer* buffer, PX_status_callback callback, void* data) {
    if (ORb_dspl_bits_get(image) != 1) return 0;
    // Source sizes must agree with the record because the maps hold columns and rows of that size.
    // A mismatch is reported as an error, yet the function still returns 0, as it does on its
    // other paths.
    if (!group || !state || !dspl_tile_fits(tile, scale, buffer) || !scale->maps[4] || group->image_rect.x < 0 ||
        group->image_rect.y < 0 || group->image_rect.width != scale->source_width ||
        group->image_rect.height != scale->source_height ||
        group->image_rect.x + group->image_rect.width > ORb_width_get(image) ||
        group->image_rect.y + group->image_rect.height > ORb_height_get(image)) {
        KR_ERR(-4880, 0, 0);
        return 0;
    }
    if (tile->width == 0 || tile->height == 0) return 0;
    const int32_t depth = buffer->bits_per_pixel;
    // An 8-bit buffer can take the 256 levels as they are; other depths go through the dither
    // below.
    if ((state->flags & kDsplFlagInterpolateField) && depth == 8) {
        dspl_rows_interpolate(image, buffer, tile, dspl_y_map(scale), scale, group, state, callback, data, nullptr);
        return 0;
    }
    const geometry g = geometry_of(image, group, tile, scale);
    if (state->flags & kDsplFlagInterpolateField) {
        interpolated_rows_dither(image, group, tile, state, scale, buffer, g, callback, data);
        return 0;
    }
    const uint32_t mode = mode_of(state);
    const weights* w = weights_of(scale);
    // Boxes are counted for grey at 4 and 8 bits and for the preserve modes; everything else is
    // point sampled.
    const bool boxes = w && ((mode == kGrey && depth >= 4) || mode == kBlack || mode == kWhite);
    const bool fixed = state->flags & kDsplFlagFixedPalette;
    const bool cube = state->flags & kDsplFlagCube;
    const bool single = state->flags & kDsplFlagSingleRow;
    const int64_t stride = dspl_row_stride_get(buffer->width, depth);
    const int64_t bit_bytes = (g.width + 7) / 8 + 1;
    // These are the colours to be shown, not those of the fixed palette; dspl_pixel_put brings
    // them to the buffer's depth.
    const uint8_t* wp = state->work ? state->work->palette : state->palette;
    std::vector<uint8_t> bits;
    std::vector<int64_t> counts;
    try {
        bits.resize(static_cast<size_t>(bit_bytes));
        if (boxes) counts.resize(static_cast<size_t>(g.width));
    } catch (const std::bad_alloc&) {
        KR_ERR_TEXT(-1000, 0, 0, kDepleted);
        return 0;
    }
    // The base box must be worked out from the same map entries as in rle_scale_arrays_create, or
    // the table chosen for a pixel would not match its box.
    const int64_t w0 = int64_t{g.xm[1]} - g.xm[0];
    const int64_t h0 = int64_t{g.ym[1]} - g.ym[0];
    for (int64_t r = 0; r < tile->height; ++r) {
        const int64_t i = g.first + r;
        uint8_t* out = buffer->pixels + r * stride;
        if (boxes) {
            box_counts(image, g, i, single, counts.data());
            const bool tall = !single && int64_t{g.ym[i + 1]} - g.ym[i] != h0;
            for (int64_t j = 0; j < g.width; ++j) {
                const int64_t d = g.x0 + j;
                // A box that is both wider and taller than the first selects table 3. In
                // single-row mode the height plays no part, so tables 0 and 1 are used.
                const int k = (int64_t{g.xm[d + 1]} - g.xm[d] > w0 ? 1 : 0) + (tall ? 2 : 0);
                // Capping the count at the area keeps the index on the table's last entry if a box
                // holds more than its table allows for.
                const int32_t entry = w->table[k][std::min(counts[j], w->area[k])];
                // Grey entries are palette indexes already; the preserve modes store 128 or 0,
                // which become index 1 or 0.
                const auto index = static_cast<uint8_t>(mode == kGrey ? entry : entry / 128);
                // A bare index is valid only if the buffer uses the stage's own palette. With a
                // fixed palette, or a preserve mode at more than 1 bit, the colour itself has to
                // be written.
                if (fixed || (mode != kGrey && depth != 1)) {
                    dspl_pixel_put(out, j, depth, cube, wp + index * 4, dspl_dither_value(i, d));
                } else {
                    index_put(out, j, depth, index);
                }
            }
        } else {
            point_row(image, g, i, bits.data(), bit_bytes);
            // Value 1 is the last colour of the working palette (2, 16 or 256 entries).
            const int64_t one = state->work && state->work->count > 1 ? state->work->count - 1 : 1;
            if (depth == 1) {
                // The copy leaves out the spare byte of the bit row and stays within the buffer's
                // stride.
                std::memcpy(out, bits.data(), static_cast<size_t>(std::min(stride, (g.width + 7) / 8)));
            } else {
                for (int64_t j = 0; j < g.width; ++j) {
                    const uint8_t bit = (bits[j >> 3] >> (7 - (j & 7))) & 1;
                    dspl_pixel_put(out, j, depth, cube, wp + bit * one * 4, dspl_dither_value(i, g.x0 + j));
                }
            }
        }
        // When the callback declines to continue, the rows not yet drawn keep their former
        // contents.
        if (!dspl_status_continue(callback, data, boxes ? i + 1 : i, g.hd)) break;
    }
    return 0;
}

// ---- mask ---------------------------------------------------------------------------------------

int64_t rle_scale_mask(HIORRA image, PXDsplBuffer* buffer, PXDsplStageState* state, void* group_record,
                       const PXDsplRect* tile, const uint8_t* key, PXDsplScaleRecord* scale, PXDsplBuffer* mask) {
    auto* group = static_cast<PXDsplGroup*>(group_record);
    if (!group || !tile || !key || !scale || !mask || !mask->pixels || !scale->maps[0] || !scale->maps[4]) return 0;
    // Boxed pixels can differ from point-sampled ones, so where possible the mask is taken from
    // what was rendered. That needs a buffer of exactly the tile's size, with 4 bits for grey or 1
    // bit for a preserve mode; other cases are sampled from the runs below.
    if (buffer && state && mode_of(state) != 0 && buffer->width == tile->width && buffer->rows == tile->height) {
        if (mode_of(state) == kGrey && buffer->bits_per_pixel == 4)
            return dspl_mask_from_buffer_4bit(mask, key, buffer);
        if (mode_of(state) != kGrey && buffer->bits_per_pixel == 1)
            return dspl_mask_from_buffer_1bit(mask, key, buffer);
    }
    const uint8_t* display = ORb_dspl_palette_get(image);
    const bool is0 = display && std::memcmp(display, key, 3) == 0;
    const bool is1 = display && ORb_dspl_palette_size_get(image) > 1 && std::memcmp(display + 4, key, 3) == 0;
    // If both colours match the key or neither does, the answer is the same for every pixel and no
    // run has to be read. An image without a palette matches nothing and gives an all-zero mask.
    if (is0 == is1) {
        std::memset(mask->pixels, is0 ? 0xFF : 0, static_cast<size_t>(mask->pixel_size));
        return 0;
    }
    if (tile->x < 0 || tile->y < 0 || tile->width < 0 || tile->height < 0 ||
        tile->x + tile->width > scale->destination_width || tile->y + tile->height > scale->destination_height ||
        group->image_rect.x < 0 || group->image_rect.y < 0 || group->image_rect.width != scale->source_width ||
        group->image_rect.height != scale->source_height ||
        group->image_rect.x + group->image_rect.width > ORb_width_get(image) ||
        group->image_rect.y + group->image_rect.height > ORb_height_get(image))
        return 0;
    // Cutting the tile to the mask keeps the spans that point_row clears inside a mask row and the
    // loop inside the mask's rows.
    PXDsplRect cut = *tile;
    cut.width = std::min<int64_t>(cut.width, mask->width);
    cut.height = std::min<int64_t>(cut.height, mask->rows);
    const geometry g = geometry_of(image, group, &cut, scale);
    const int64_t stride = dspl_row_stride_get(mask->width, 1);
    for (int64_t r = 0; r < cut.height; ++r) {
        uint8_t* out = mask->pixels + r * stride;
        // The sampled bits are written straight into the mask: 1 stands for value 1, which is
        // already right when that colour is the key. When colour 0 is the key the row is inverted
        // afterwards, and its padding bits turn from 1 to 0.
        point_row(image, g, g.first + r, out, stride);
        if (is0)
            for (int64_t b = 0; b < stride; ++b) out[b] = static_cast<uint8_t>(~out[b]);
    }
    return 0;
}
