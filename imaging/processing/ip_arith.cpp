/*
 * Combines a source image's pixels into a target in place, by one of ten operation codes. The
 * entry points pack rectangle, offset and code into an argument record and hand it to iPX_IP_run
 * under an operation name; the dispatch function unpacks that record and picks the run-ends or the
 * standard worker by the target's kind. Both workers first cut the two images to their shared
 * overlap, then combine row by row. The masked merge lends the target the source's region for one
 * call and has to give the old one back. Framing of run-ends DIBs stands apart, and stitched
 * loading borrows the copy code through a hook set at start-up.
 */
#include "ip_arith.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ip_row_accessor.h"
#include "ip_tone_samples.h"
#include "io/tile_stitch.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/px_exception.h"

namespace {

// The result is dereferenced at once, so pass only names that the operation lookup knows.
const PXIPOperation& operation(const char* name) { return *ORb_IP_operation_find(name); }

// The target and source rectangles of the overlap: both clipped to their own DIB, the target's
// cut to the source moved by (x, y), the source's to that moved back. False when nothing overlaps.
bool overlap(const PXDIB* target, const PXDIB* source, int64_t x, int64_t y, const YT_RECT* source_rect,
             const PXIPArea& area, PXIPRect* t, PXIPRect* s) {
    if (area.width <= 0 || area.height <= 0) return false;
    // Corners are inclusive: right == left is a column one pixel wide, and only right < left is
    // empty.
    if (source_rect && (source_rect->right < source_rect->left || source_rect->bottom < source_rect->top)) return false;
    if (source_rect && (source_rect->right < 0 || source_rect->bottom < 0 || source_rect->left >= source->WidthGet() ||
                        source_rect->top >= source->HeightGet()))
        return false;
    t->from_area(target, &area);
    s->from_rect(source, source_rect);
    // The origin is the caller's corner before clipping, so cutting off a part outside the source
    // does not shift the rest. With left = -5 and x = 0, dx is 5 and source column 0 still lands
    // at target column 5.
    const int64_t origin_x = source_rect ? source_rect->left : 0, origin_y = source_rect ? source_rect->top : 0;
    // The source pixel (u, v) lands at (u - origin + x, v - origin + y).
    const int64_t dx = x - origin_x, dy = y - origin_y;
    // Worked in target coordinates, ends inclusive. A target of 0..9 and a source of 0..4 with dx
    // = 7 give left = 7 and right = min(9, 11) = 9; moved back by dx, the source part is 0..2,
    // again three columns.
    const int64_t left = std::max(t->left, s->left + dx), right = std::min(t->right, s->right + dx);
    const int64_t top = std::max(t->top, s->top + dy), bottom = std::min(t->bottom, s->bottom + dy);
    if (right < left || bottom < top) return false;
    t->left = left;
    t->right = right;
    t->top = top;
    t->bottom = bottom;
    t->width = right - left + 1;
    t->height = bottom - top + 1;
    s->left = left - dx;
    s->right = right - dx;
    s->top = top - dy;
    s->bottom = bottom - dy;
    s->width = t->width;
    s->height = t->height;
    return true;
}

}  // namespace

// Inputs are expected in 0..m. Codes that can leave the range are held to it, not wrapped: with m
// = 255, 200 + 100 gives 255 and 10 - 20 gives 0. An unknown code returns t unchanged.
int64_t ORb_IP_arithmetic_sample(int32_t code, int64_t t, int64_t s, int64_t m) {
    switch (code) {
        case 1: return std::min(t + s, m);
        case 2: return std::max(t - s, int64_t{0});
        case 3: {
            // Both at most 2^32 - 1: the product of a 32-bit maximum is limited before it can wrap.
            const unsigned __int128 p = static_cast<unsigned __int128>(t) * static_cast<unsigned __int128>(s);
            return p > static_cast<unsigned __int128>(m) ? m : static_cast<int64_t>(p);
        }
        // Division by zero does not trap: a nonzero t gives the maximum, and 0 / 0 gives 0.
        case 4: return s == 0 ? (t != 0 ? m : 0) : t / s;
        case 5: return std::min(t & s, m);
        case 6: return std::min(t | s, m);
        case 7: return (t ^ s) & m;
        case 8: {
            // With m = 255 the middle is 127, so a source sample of 127 leaves t as it is; 200 +
            // 200 - 127 = 273 is held to 255, and 50 + 50 - 127 = -27 to 0.
            const int64_t v = t + s - m / 2;
            return v < 0 ? 0 : (v > m ? m : v);
        }
        // ~s is negative in 64 bits; the mask keeps the channel's own bits, so 10 becomes 245 at m
        // = 255.
        case 9: return ~s & m;
        case 10: return s;
        default: return t;
    }
}

int64_t ORb_IP_arithmetic_sample_signed(int32_t code, int64_t t, int64_t s, int64_t m) {
    // A signed channel of maximum m holds -(m + 1) / 2 .. (m - 1) / 2; the results are those of
    // the numbers, held to that range, and its middle is 0.
    const int64_t lo = -(m + 1) / 2, hi = (m - 1) / 2;
    // For m = 255 the range is -128..127. The value is taken in 128 bits, so it is compared with
    // the limits before it is narrowed.
    const auto held = [&](__int128 v) { return static_cast<int64_t>(v < lo ? lo : (v > hi ? hi : v)); };
    switch (code) {
        case 1:
        case 8: return held(__int128{t} + s);
        case 2: return held(__int128{t} - s);
        case 3: return held(__int128{t} * s);
        // The quotient truncates towards zero, -7 / 2 giving -3. It needs holding too: -128 / -1
        // is 128, one past the top of an 8-bit range, and becomes 127.
        case 4: return s == 0 ? (t > 0 ? hi : (t < 0 ? lo : 0)) : held(__int128{t} / s);
        // Bits of the two's complement forms; sign-extended inputs give a sign-extended result.
        case 5: return t & s;
        case 6: return t | s;
        case 7: return t ^ s;
        // ~s equals -s - 1, which maps the range onto itself (-128 to 127, 0 to -1), so no limit
        // is needed.
        case 9: return ~s;
        case 10: return s;
        default: return t;
    }
}

PXDIB* ORb_IP_arithmetic_rect_std(PXDIB* target, PXDIB* source, int64_t x, int64_t y, const YT_RECT* source_rect,
                                  int32_t code, int32_t colorspace, const std::vector<int64_t>& channels,
                                  const PXIPArea& area) {
    if (code < 1 || code > 10) PX_raise_error(-401, nullptr, code, 0, PX_IP_MODULE_DISPATCH, 0);
    PXIPRect t, s;
    if (!overlap(target, source, x, y, source_rect, area, &t, &s)) return target;
    const int64_t depth = target->StorageBitsGet();
    // Both accessors get the same model, channel list and depth, so a sample has the same size and
    // place on both sides and one offset serves both buffers. The check on the pixel sizes below
    // guards this.
    PXIPCSOptions trows(target, colorspace, &channels, depth);
    PXIPCSOptions srows(source, colorspace, &channels, depth);
    const int64_t w = trows.working_sample_size, pixel = trows.working_pixel_size;
    if (srows.working_pixel_size != pixel) PX_raise_error(-1005, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 222);
    // The shorter list is used, so that no channel is touched which one of the sides lacks.
    const std::vector<int64_t>& list = trows.channels.size() <= srows.channels.size() ? trows.channels : srows.channels;
    const bool whole_pixel = std::ssize(list) == trows.working_channel_count;
    // The target's flag decides how both sides are read; the source's own flag is not consulted
    // here.
    const bool is_signed = target->IsSignedGet() != 0;
    // The source span is copied out first: target and source may be the same DIB.
    std::vector<uint8_t> from(static_cast<std::size_t>(pixel * t.width));
    const PXIPProgress progress(PX_IP_MODULE_DISPATCH, 0);
    for (int64_t i = 0; i < t.height; ++i) {
        srows.row_copy(s.top + i, s.left, s.width, from.data());
        uint8_t* to = trows.row_get(t.top + i, t.left, t.width);
        // A plain row copy is right only when every working channel is selected. With fewer, the
        // loop below writes the selected ones and leaves the target's other channels alone.
        if (code == 10 && whole_pixel) {
            std::memcpy(to, from.data(), from.size());
        } else {
            for (int64_t c : list) {
                // The maximum is looked up per channel, since the limits and the bit mask of the
                // operations depend on it.
                const int64_t m = trows.max_values[static_cast<std::size_t>(c)];
                for (int64_t k = 0; k < t.width; ++k) {
                    uint8_t* p = to + k * pixel + c * w;
                    const int64_t tv = ip_samples::load(p, w, is_signed);
                    const int64_t sv = ip_samples::load(from.data() + k * pixel + c * w, w, is_signed);
                    ip_samples::store(p, w,
                                      is_signed ? ORb_IP_arithmetic_sample_signed(code, tv, sv, m)
                                                : ORb_IP_arithmetic_sample(code, tv, sv, m));
                }
            }
        }
        trows.row_put(t.top + i, t.left, t.width, to);
        target->RowFlush(t.top + i);
        source->RowFlush(s.top + i);
        // The answer is not asked for: a combination is never left half-done.
        try {
            // Only PXException is swallowed, so a raise from the progress call does not stop the
            // rows still to come.
            progress.tick(t.height - i - 1, t.height);
        } catch (const PXException&) {
        }
    }
    target->Flush();
    source->Flush();
    return target;
}

PXDIB* ORb_IP_arithmetic_rect_runends(PXDIB* target, PXDIB* source, int64_t x, int64_t y, const YT_RECT* source_rect,
                                      int32_t code, const PXIPArea& area) {
    if (code < 1 || code > 10) PX_raise_error(-401, nullptr, code, 0, PX_IP_MODULE_DISPATCH, 0);
    PXIPRect t, s;
    if (!overlap(target, source, x, y, source_rect, area, &t, &s)) return target;
    // One byte per pixel; t and s have the same width after the overlap, so both rows are sized
    // from t.
    std::vector<uint8_t> trow(static_cast<std::size_t>(t.width)), srow(static_cast<std::size_t>(t.width));
    std::unique_ptr<PXIPCSOptions> srows;
    const bool source_runends = source->KindGet() == PX_DIB_KIND_RUNENDS;
    // Only channel 0 of a standard source takes part, since the target has a single bit per pixel.
    const std::vector<int64_t> first{0};
    // A standard source is read as 1-bit values in the target's model.
    if (!source_runends) srows = std::make_unique<PXIPCSOptions>(source, target->ColorSpaceGet().value(), &first, 1);
    // Both rows are read before the target row is written, so a row combined with itself still
    // sees its old pixels.
    for (int64_t i = 0; i < t.height; ++i) {
        target->RowSegmentGet(t.left, t.top + i, t.width, trow.data(), t.width, PX_PIXEL_UNPACKED);
        if (source_runends)
            source->RowSegmentGet(s.left, s.top + i, s.width, srow.data(), s.width, PX_PIXEL_UNPACKED);
        else
            srows->row_copy(s.top + i, s.left, s.width, srow.data());
        for (int64_t k = 0; k < t.width; ++k) {
            const bool a = trow[k] & 1, b = srow[k] & 1;
            bool r = a;
            switch (code) {
                case 1:
                case 6:
                // With a maximum of 1, 1 + 1 is held to 1, which is or. The middle is 1 / 2 = 0,
                // so code 8 comes to the same.
                case 8: r = a || b; break;
                // Subtraction is held at 0, so only 1 - 0 leaves a 1.
                case 2: r = a && !b; break;
                case 3:
                case 5: r = a && b; break;
                case 4: r = a || !b; break;
                case 7: r = a != b; break;
                case 9: r = !b; break;
                case 10: r = b; break;
                default: break;
            }
            trow[k] = r ? 1 : 0;
        }
        target->RowSegmentSet(t.left, t.top + i, t.width, trow.data(), t.width, PX_PIXEL_UNPACKED);
    }
    target->Flush();
    return target;
}

PXDIB* ORb_IP_arithmetic_dispatch_std(const PXIPOperation&, PXIPWork& work) {
    if (!work.call->args) PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 0);
    const PXIPArithmeticArgs& a = *static_cast<const PXIPArithmeticArgs*>(work.call->args);
    PXDIB* source = page_dib(work.call->second);
    // Only the target's kind matters here; the run-ends worker looks at the source's kind itself
    // and reads either.
    if (work.dib->KindGet() == PX_DIB_KIND_RUNENDS)
        return ORb_IP_arithmetic_rect_runends(work.dib, source, a.x, a.y, a.source_rect, a.code, work.area);
    ORb_IP_arithmetic_rect_std(work.dib, source, a.x, a.y, a.source_rect, a.code, work.colorspace, work.channels,
                               work.area);
    return nullptr;
}

// Restates the offset for a target whose origin has moved by (dx, dy): with x = 10 and dx = 4 the
// source goes to column 6 of the moved target, the same pixel as before. The record is changed in
// place, so a second call shifts it again.
void ORb_IP_arithmetic_shift(PXIPCall& call, int64_t dx, int64_t dy) {
    auto* a = static_cast<PXIPArithmeticArgs*>(call.args);
    a->x -= dx;
    a->y -= dy;
}

namespace {

int32_t arithmetic_call(const char* name, HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y,
                        int32_t code) {
    // The record and the call live on this stack frame, so their addresses must not be kept once
    // iPX_IP_run has returned.
    PXIPArithmeticArgs a;
    a.source_rect = rect;
    a.x = x;
    a.y = y;
    a.code = code;
    PXIPCall call;
    call.image = target;
    call.second = source;
    call.args = &a;
    return iPX_IP_run(operation(name), call);
}

}  // namespace

int32_t iPX_IP_arithmetic(HIORRA target, HIORRA source, int32_t code) {
    return arithmetic_call("PX_IP_arithmetic", target, source, nullptr, 0, 0, code);
}

int32_t iPX_IP_arithmetic_rect(HIORRA target, HIORRA source, const YT_RECT* rect, int32_t code) {
    // This operation name, not an argument, is what brings in the target's region; the other two
    // arithmetic entries use the name without it.
    return arithmetic_call("PX_IP_arithmetic_rect", target, source, rect, 0, 0, code);
}

int32_t iPX_IP_arithmetic_rect_at(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y,
                                  int32_t code) {
    return arithmetic_call("PX_IP_arithmetic", target, source, rect, x, y, code);
}

// The rectangle is used on the plain road only; on the region road the source region's own bounds
// say what is copied.
int32_t iPX_IP_merge_masked(HIORRA target, HIORRA source, const YT_RECT* rect, int64_t x, int64_t y, int32_t code) {
    PXROIRecord own, theirs;
    const bool source_region =
        source && ORr_NRA_flag_get(source) != 0 && ORr_NRA_get(source, &theirs) == 0 && ORr_NRA_mask_validate(&theirs);
    // An unknown code takes the plain road, which refuses it.
    if (!source_region || code < 1 || code > 10)
        return arithmetic_call("PX_IP_merge", target, source, rect, x, y, code);
    // The source's region placed at (x, y) becomes the target's for the time of the call.
    if (!target || ORr_NRA_get(target, &own) != 0) return KR_error_check();
    // Record and flag are saved separately because both are overwritten below. From here on each
    // path must reach the restoring lines at the end; an early return would leave the target with
    // the source's region.
    const int32_t own_flag = ORr_NRA_flag_get(target);
    PXROIRecord placed = theirs;
    placed.x = x;
    placed.y = y;
    ORr_NRA_set(target, &placed);
    ORr_NRA_flag_set(target, 1);
    HIORRA from = ORr_NRA_image_rect_get(source);
    int32_t result = 0;
    int64_t sb[4] = {0, 0, 0, 0}, tb[4] = {0, 0, 0, 0};
    // Both clipped rectangles are needed, as either region may stick out of its page. For a source
    // region at -3, sb[0] is 0, so the copy begins at mask column 3; placed at x = 10 with tb[0] =
    // 10, ox = 10 + 0 + 3 - 10 = 3.
    if (from && NRA_clipped_rect_get(source, theirs, sb) && NRA_clipped_rect_get(target, placed, tb)) {
        // The source copy's first pixel is mask pixel (sb - their origin), which lies at (x, y) plus
        // that in the target, and so at that less the target copy's origin in the copy.
        const int64_t ox = x + sb[0] - theirs.x - tb[0], oy = y + sb[1] - theirs.y - tb[1];
        result = NRA_region_call(target, [&](HIORRA copy) {
            // The offsets count from the corner of a region copy, so they would be wrong on the
            // target itself; in that case nothing is drawn.
            if (copy == target) return 0;
            return iPX_IP_arithmetic_rect_at(copy, from, nullptr, ox, oy, code);
        });
        // The extracted source image belongs to this function and is deleted on both branches that
        // have one.
        iPX_image_delete(from);
    } else if (from) {
        iPX_image_delete(from);  // the placed region misses the target: nothing changes
    } else {
        result = KR_error_check();
    }
    ORr_NRA_set(target, &own);
    ORr_NRA_flag_set(target, own_flag);
    return result;
}

PXDIB* ORb_IP_draw_frame_runends(PXDIB* dib, int64_t n, int32_t mode, const uint8_t* colour) {
    // A null, empty or non-run-ends DIB, or a negative width, comes back untouched, so a returned
    // pointer equal to the input does not prove that a frame was drawn.
    if (!dib || dib->IsEmpty() || dib->KindGet() != PX_DIB_KIND_RUNENDS || n < 0) return dib;
    const uint8_t c = colour && colour[0] != 0 ? 1 : 0;
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // Holds the new DIB until the end, so that a raise while rows are filled frees it. The release
    // at the end passes it to the caller; the input DIB is not freed here.
    std::unique_ptr<PXDIB> made;
    PXDIB* out = dib;
    if (mode == 1) {
        // The limit applies to mode 1 alone, where n enlarges the page, by up to 2^21 pixels each
        // way. In the other modes a large n merely covers everything.
        if (n > (int64_t{1} << 20)) PX_raise_error(-401, nullptr, n, 0, PX_IP_MODULE_DISPATCH, 0);
        made.reset(DIB_object_create(w + 2 * n, h + 2 * n, dib->ColorSpaceGet(), dib->DepthsGet()));
        made->RasterAlloc();
        if (dib->PaletteGet()) made->PaletteSet(dib->PaletteGet());
        // Creation took only size, colour space and depths, so the remaining attributes are
        // carried over by hand.
        made->ResolutionRecordSet(dib->ResolutionRecordGet());
        made->IsSignedSet(dib->IsSignedGet());
        out = made.get();
    }
    const int64_t ow = out->WidthGet(), oh = out->HeightGet();
    const int64_t side = std::min(n, ow);  // never past the row's ends
    std::vector<uint8_t> row(static_cast<std::size_t>(ow));
    for (int64_t y = 0; y < oh; ++y) {
        // If n exceeds half the height the two bands meet: with oh = 5 and n = 3, y < 3 or y >= 2
        // takes in every row. In mode 1 the rows left over satisfy 0 <= y - n < h, which keeps the
        // source read below in range.
        const bool band = y < n || y >= oh - n;
        if (band) {
            std::fill(row.begin(), row.end(), c);
        } else {
            if (mode == 1)
                dib->RowSegmentGet(0, y - n, w, row.data() + n, w, PX_PIXEL_UNPACKED);
            else
                out->RowSegmentGet(0, y, ow, row.data(), ow, PX_PIXEL_UNPACKED);
            // The row buffer is reused, so both sides are painted again on each row; when side
            // equals the row width, the two fills simply overlap.
            std::fill(row.begin(), row.begin() + side, c);
            std::fill(row.end() - side, row.end(), c);
        }
        out->RowSegmentSet(0, y, ow, row.data(), ow, PX_PIXEL_UNPACKED);
    }
    out->Flush();
    return made ? made.release() : dib;
}

namespace {

// Stitched loads copy each tile into place with the copy code.
const bool g_tile_copy_installed = [] {
    // Runs while the static below is initialised, so no set-up call is needed. The whole tile goes
    // to (x, y) through the entry without region handling, and the bool itself carries no
    // information.
    IO_tile_copy_operation_set([](HIORRA target, HIORRA tile, int64_t x, int64_t y) {
        return iPX_IP_arithmetic_rect_at(target, tile, nullptr, x, y, 10);
    });
    return true;
}();

}  // namespace
