/*
 * Builds region masks as run-length images, reshapes them, and uses them to limit image processing
 * to part of an image. A record ties a mask to its position in the image; shapes, erosion and
 * dilation produce a new mask row by row and then update the record. For processing, the pixels
 * under the clipped mask rectangle are copied out, and the merge later writes back only those the
 * mask marks as inside. The merge works out the copy's origin again from the image's record, so
 * the record must not change between the two calls.
 */
#include "nr_regions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "model_guard.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_palette.h"
#include "raster_pack.h"
#include "raster_limits.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"
#include "runtime/sync_obj.h"

// Two declarations describe the same record, so their size and the place of the mask handle must
// stay equal. Changing one without the other stops the build here.
static_assert(sizeof(PXNRA) == sizeof(PXROIRecord));
static_assert(offsetof(PXNRA, mask) == offsetof(PXROIRecord, mask));

namespace {

using Span = std::pair<int64_t, int64_t>;  // inside pixels [first, second)

// The inside spans of a run list of a row `width` pixels wide.
std::vector<Span> row_spans(const int64_t* runs, int64_t width) {
    std::vector<Span> spans;
    // A row without a run list counts as inside over its whole width.
    if (!runs) {
        if (width > 0) spans.emplace_back(0, width);
        return spans;
    }
    // Word 0 is the list's length including itself; the others are run ends, alternately inside
    // and outside, beginning with inside. For width 9, {7, 0, 2, 5, 9, 9, 9} has an empty inside
    // run, outside up to 2, inside up to 5 and outside up to 9, which gives the one span [2, 5).
    const int64_t words = runs[0];
    int64_t start = 0;
    bool inside = true;
    for (int64_t k = 1; k < words; ++k) {
        // An end that lies before the current start or past the width becomes an empty or
        // shortened run, so spans stay ordered and within the row.
        const int64_t end = std::clamp<int64_t>(runs[k], start, width);
        if (inside && end > start) spans.emplace_back(start, end);
        start = end;
        inside = !inside;
        // Also keeps the clamp above valid, which needs start not to exceed width.
        if (start >= width) break;
    }
    return spans;
}

// A run list (owned by the caller) from sorted, non-overlapping inside spans.
int64_t* spans_row(const std::vector<Span>& spans, int64_t width) {
    if (spans.size() == 1 && spans[0].first == 0 && spans[0].second == width) {
        int64_t* row = runs_row_alloc_words(4);  // the whole row inside, in its short form
        row[0] = 4;
        row[1] = row[2] = row[3] = width;
        return row;
    }
    // The length word, the empty first run, two words for each span and three closing widths. One
    // span [2, 5) in width 9 needs 2 + 2 + 3 = 7 words: {7, 0, 2, 5, 9, 9, 9}. With no spans, five
    // words describe a row that is wholly outside.
    const int64_t words = 2 + 2 * static_cast<int64_t>(spans.size()) + 3;
    int64_t* row = runs_row_alloc_words(words);
    int64_t k = 0;
    row[k++] = words;
    row[k++] = 0;  // the row starts outside: an empty first inside run
    for (const Span& s : spans) {
        row[k++] = s.first;
        row[k++] = s.second;
    }
    row[k++] = width;
    row[k++] = width;
    row[k++] = width;
    return row;
}

// Sorts and joins touching or overlapping spans.
void spans_normalise(std::vector<Span>& spans) {
    // Ordered by start, a span can only join the last one kept, so a single pass is enough.
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (s.second <= s.first) continue;
        // The comparison includes equality so that touching spans join: [0, 3), [3, 5) and [4, 6)
        // become [0, 6). The maximum matters when a span lies wholly within the previous one.
        if (!out.empty() && s.first <= out.back().second) {
            out.back().second = std::max(out.back().second, s.second);
        } else {
            out.push_back(s);
        }
    }
    spans.swap(out);
}

const PXDIB* mask_dib(const PXROIRecord& record) { return page_dib(record.mask); }

// A new mask image of width x height, every row outside; its rows are then set by the caller.
HIORRA mask_create(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) PX_RAISE(-401, nullptr, width, height);
    auto dib = std::make_unique<PXDIBRunEnds>(width, height, PXColorSpace(PX_CS_INDEXED));
    dib->PaletteAlloc(2);
    PXRGBQuad* entries = dib->PaletteGet()->Data();
    entries[0] = PXRGBQuad{0, 0, 0, 0};
    entries[1] = PXRGBQuad{255, 255, 255, 0};
    dib->RasterAlloc();
    HIORRA mask = nullptr;
    // The state is compared before and after the call, so an error already pending from earlier
    // work is not taken for a failure of this creation.
    const int32_t before = KR_error_check();
    // The unique_ptr gives up the DIB here, so nothing in this function may use or free it
    // afterwards.
    ORb_image_create_from_DIB(dib.release(), &mask);
    if (!mask || KR_error_check() != before) PX_RAISE(-1000, nullptr, width, height);
    return mask;
}

// The cast is unchecked, so it may be used only on masks that mask_create has just made.
PXDIBRunEnds* mask_runends(HIORRA mask) { return static_cast<PXDIBRunEnds*>(page_dib(mask)); }

// Owns a mask image until it is handed out.
struct MaskHolder {
    // Filling the rows allocates and may throw; until release() hands the handle out, the
    // destructor deletes the unfinished mask.
    HIORRA mask = nullptr;
    ~MaskHolder() {
        if (mask) iPX_image_delete(mask);
    }
    HIORRA release() { return std::exchange(mask, nullptr); }
};

// Size of a pixel in the unpacked rows used for copying. Run-end pixels expand to one byte, and a
// depth below 8 bits, which the division would turn into 0, also takes one. Three channels of 16
// bits give 6.
int64_t bytes_per_pixel(const PXDIB* dib) {
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS) return 1;
    return std::max<int64_t>(1, dib->ChannelCount() * dib->StorageBitsGet() / 8);
}

// ---- shapes ------------------------------------------------------------------------------------

struct Bounds {
    int64_t left, top, width, height;
};

// The two corners may come in either order and both belong to the region: (5, 2) and (1, 4) give
// left 1, top 2, width 5 and height 3.
Bounds corner_bounds(const PXNRAPoint* p) {
    const int64_t left = std::min(p[0].x, p[1].x), top = std::min(p[0].y, p[1].y);
    const int64_t w = std::max(p[0].x, p[1].x) - left, h = std::max(p[0].y, p[1].y) - top;
    // Corners lie within the 32-bit range, so neither difference nor the +1 overflows; wider
    // values are refused.
    if (w >= (int64_t{1} << 32) || h >= (int64_t{1} << 32)) PX_RAISE(-3320, nullptr, w, h);
    return {left, top, w + 1, h + 1};
}

// Each row gets a newly made run list of its own, since the list is handed over to RowSet.
void rectangle_rows(PXDIBRunEnds* dib) {
    const int64_t w = dib->WidthGet();
    for (int64_t r = 0; r < dib->HeightGet(); ++r) dib->RowSet(r, spans_row({{0, w}}, w));
}

// Works from the top and bottom edges towards the middle, setting two mirrored rows at a time. For
// 10 x 10, rx = ry = 5; at n = 4 the rows are 1 and 8, dy is 25 - 16 = 9, the half width g is
// trunc(3 + 0.5) = 3, and the span is [2, 8).
void ellipse_rows(PXDIBRunEnds* dib) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // A height of 1 would give a vertical radius of 0, and the ratio below divides by it.
    const int64_t rx = w / 2, ry = std::max<int64_t>(h / 2, 1);
    const double ratio = static_cast<double>(rx) / static_cast<double>(ry);
    for (int64_t n = ry; n >= 0; --n) {
        const int64_t i = ry - n;
        const double dy = static_cast<double>(ry) * ry - static_cast<double>(n) * n;
        const auto g = static_cast<int64_t>(std::trunc(std::sqrt(dy) * ratio + 0.5));
        // The second clamp starts at from, so the span never ends before it begins.
        const int64_t from = std::clamp<int64_t>(rx - g, 0, w), to = std::clamp<int64_t>(rx + g, from, w);
        for (int64_t row : {i, h - 1 - i}) {
            // Needed for a mask one row high, where the radius is raised to 1 and the last pass
            // yields rows 1 and -1.
            if (row < 0 || row >= h) continue;
            int64_t* runs = runs_row_alloc_words(7);
            // Same layout as spans_row writes for one span. Here from may equal to, which leaves
            // an empty inside run.
            const int64_t words[7] = {7, 0, from, to, w, w, w};
            std::memcpy(runs, words, sizeof words);
            dib->RowSet(row, runs);
        }
    }
}

// Scan conversion of a closed polygon. A vertex the outline passes through counts as one crossing
// and a local extremum as two, so every row has an even number of crossings and the spans between
// the first and second, third and fourth ... are inside. A run of horizontal edges on a row is
// treated like one vertex (its neighbours decide whether the outline passes through or turns),
// and its own pixels are inside.
void polygon_rows(PXDIBRunEnds* dib, const PXNRAPoint* v, int64_t n, int64_t left, int64_t top) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    // Wraps the index at both ends of the closed outline. The remainder of a negative number is
    // negative in C++, so n is added before the second one: with n = 4, index -1 gives vertex 3.
    auto at = [&](int64_t k) -> const PXNRAPoint& { return v[((k % n) + n) % n]; };
    // y of the nearest vertex before k that does not lie on k's row; k's own y when all do.
    auto previous_y_off_row = [&](int64_t k) {
        const int64_t y = at(k).y;
        // At most n steps, so an outline lying wholly on one row ends the search too.
        for (int64_t step = 1; step <= n; ++step) {
            if (at(k - step).y != y) return at(k - step).y;
        }
        return y;
    };
    std::vector<int64_t> crossings;
    std::vector<Span> flats;
    for (int64_t r = top; r < top + h; ++r) {
        crossings.clear();
        flats.clear();
        for (int64_t j = 0; j < n; ++j) {
            const PXNRAPoint& a = at(j);
            const PXNRAPoint& b = at(j + 1);
            // Both ends are included, so two edges meet at each vertex row. The branches below
            // decide which of them reports the vertex.
            if (r < std::min(a.y, b.y) || r > std::max(a.y, b.y)) continue;
            if (a.y == b.y) {
                // Both end vertices of a horizontal edge are inside, hence the + 1 on the
                // exclusive end.
                flats.emplace_back(std::min(a.x, b.x) - left, std::max(a.x, b.x) + 1 - left);
                continue;
            }
            // Each edge reports its end vertex, and its start vertex only where the outline turns.
            // For (0,0), (4,4), (0,8), row 4 gets 4 from the first edge's end and 0 from the
            // closing edge, and the second edge adds nothing because the outline passes through;
            // the span is [0, 4). On row 0 the outline turns, so 0 is reported twice and the span
            // is empty.
            if (r == b.y) {
                crossings.push_back(b.x - left);  // the end vertex itself, free of rounding
            } else if (r != a.y) {
                // The edge from (10, 0) to (0, 4) crosses row 1 at 7.5, stored as 7 when left is
                // 0. Measured from left, x is not negative, so cutting off the fraction rounds
                // down.
                const double x =
                    static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y) * static_cast<double>(r - a.y) +
                    static_cast<double>(a.x - left);
                crossings.push_back(static_cast<int64_t>(std::trunc(x)));
            } else if ((r - previous_y_off_row(j)) * (r - b.y) > 0) {
                crossings.push_back(a.x - left);  // a turning point counts twice
            }
        }
        // Edges report crossings in outline order, while the pairing below needs them from left to
        // right.
        std::sort(crossings.begin(), crossings.end());
        std::vector<Span> spans;
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) spans.emplace_back(crossings[k], crossings[k + 1]);
        if (flats.empty()) {
            // The plain form: every crossing as a boundary, so empty spans stay as they were.
            const int64_t words = static_cast<int64_t>(crossings.size() & ~std::size_t{1}) + 5;
            int64_t* runs = runs_row_alloc_words(words);
            runs[0] = words;
            runs[1] = 0;
            // The list length minus five is the even number of crossings, so a leftover single one
            // would not be written. The clamp keeps every boundary within the row.
            for (int64_t k = 0; k < words - 5; ++k) runs[2 + k] = std::clamp<int64_t>(crossings[k], 0, w);
            runs[words - 3] = runs[words - 2] = runs[words - 1] = w;
            dib->RowSet(r - top, runs);
            continue;
        }
        // Horizontal edges can overlap the scanned spans or each other, and spans_row needs
        // sorted, separate ones, so everything is clamped and joined first.
        spans.insert(spans.end(), flats.begin(), flats.end());
        for (Span& s : spans) s = {std::clamp<int64_t>(s.first, 0, w), std::clamp<int64_t>(s.second, 0, w)};
        spans_normalise(spans);
        dib->RowSet(r - top, spans_row(spans, w));
    }
}

// ---- erode and dilate --------------------------------------------------------------------------

// Inside pixels of every row of a mask, expanded as spans.
std::vector<std::vector<Span>> mask_spans(const PXDIB* dib) {
    // RowPtrGet is called through a non-const pointer although the rows are only read. The cast to
    // the run-end type relies on the mask having been validated by the caller.
    auto* runs_dib = const_cast<PXDIBRunEnds*>(static_cast<const PXDIBRunEnds*>(dib));
    std::vector<std::vector<Span>> rows(static_cast<std::size_t>(dib->HeightGet()));
    for (int64_t r = 0; r < dib->HeightGet(); ++r) {
        rows[static_cast<std::size_t>(r)] =
            row_spans(static_cast<const int64_t*>(runs_dib->RowPtrGet(r)), dib->WidthGet());
    }
    return rows;
}

// Erosion by a (2n + 1)-square: a pixel stays inside when the whole square centred on it is
// inside. Rows are first shrunk sideways, then a per-column count of consecutive inside rows
// decides, so memory stays at one row of counters whatever the mask's height.
HIORRA eroded_mask(const PXDIB* source, int64_t n) {
    const int64_t a = source->WidthGet(), h = source->HeightGet();
    // The result loses n pixels on each side: 10 x 10 with n = 2 becomes 6 x 6. Its column 0 is
    // centred on source column n, and mask_replace moves the record by n to match.
    const int64_t w2 = a - 2 * n, h2 = h - 2 * n;
    if (w2 <= 0 || h2 <= 0) PX_RAISE(-401, "Mask is too small to erode by this amount.", n, 0);
    // Covers the two work arrays together, an eight-byte counter and a one-byte flag for each
    // column, before they are allocated.
    if (!px_raster_size_ok(px_checked_mul(w2, sizeof(int64_t) + 1))) PX_RAISE(-401, nullptr, w2, 0);
    MaskHolder out{mask_create(w2, h2)};
    PXDIBRunEnds* target = mask_runends(out.mask);
    const auto rows = mask_spans(source);
    std::vector<int64_t> run_length(static_cast<std::size_t>(w2), 0);
    std::vector<uint8_t> shrunk(static_cast<std::size_t>(w2));
    for (int64_t j = 0; j < h; ++j) {
        std::fill(shrunk.begin(), shrunk.end(), 0);
        // With n = 2, the span [3, 10) marks columns 3 to 5: column 3 needs source columns 3 to 7
        // and column 5 needs 5 to 9. Spans end at the source width at most, so k stays below w2. A
        // span shorter than 2n + 1 marks nothing.
        for (const Span& s : rows[static_cast<std::size_t>(j)]) {
            // New column k covers source columns k .. k + 2n.
            for (int64_t k = s.first; k < s.second - 2 * n; ++k) shrunk[static_cast<std::size_t>(k)] = 1;
        }
        for (int64_t k = 0; k < w2; ++k) {
            auto& count = run_length[static_cast<std::size_t>(k)];
            // One source row outside resets the column, so the counter holds only the unbroken
            // rows that end at row j.
            count = shrunk[static_cast<std::size_t>(k)] ? count + 1 : 0;
        }
        // Output row r needs source rows r to r + 2n, so it is finished only when the last of
        // these is read: with n = 2, row 0 is written after source row 4.
        const int64_t out_row = j - 2 * n;
        if (out_row < 0) continue;
        std::vector<Span> spans;
        for (int64_t k = 0; k < w2;) {
            if (run_length[static_cast<std::size_t>(k)] < 2 * n + 1) {
                ++k;
                continue;
            }
            const int64_t start = k;
            while (k < w2 && run_length[static_cast<std::size_t>(k)] >= 2 * n + 1) ++k;
            spans.emplace_back(start, k);
        }
        target->RowSet(out_row, spans_row(spans, w2));
    }
    return out.release();
}

// Dilation by the (2n + 1)-square without its corners: each inside run [s, e) of row i covers
// columns s .. e - 1 + 2n of output rows i + 1 .. i + 2n - 1, and s + 1 .. e - 2 + 2n of output
// rows i and i + 2n (n >= 1).
HIORRA dilated_mask(const PXDIB* source, int64_t n) {
    const int64_t a = source->WidthGet(), h = source->HeightGet();
    // The checked helpers signal overflow with a negative result, which is carried on to the test
    // below instead of being used as a size.
    const int64_t grow = px_checked_mul(n, 2);
    const int64_t w2 = grow < 0 ? -1 : px_checked_add(a, grow), h2 = grow < 0 ? -1 : px_checked_add(h, grow);
    if (w2 < 0 || h2 < 0) PX_RAISE(-401, nullptr, n, 0);
    MaskHolder out{mask_create(w2, h2)};
    PXDIBRunEnds* target = mask_runends(out.mask);
    const auto rows = mask_spans(source);
    for (int64_t r = 0; r < h2; ++r) {
        std::vector<Span> spans;
        // Output row r is reached by source rows r - 2n to r, cut to the rows that exist.
        const int64_t first = std::max<int64_t>(0, r - 2 * n), last = std::min(h - 1, r);
        for (int64_t i = first; i <= last; ++i) {
            const int64_t k = r - i;
            // For n = 0, k is both 0 and 2n, and trimming would eat into the run. Testing n keeps
            // a dilation by 0 an exact copy.
            const bool end_row = n >= 1 && (k == 0 || k == 2 * n);
            for (const Span& s : rows[static_cast<std::size_t>(i)]) {
                if (end_row) {
                    // Output columns are shifted by n against the source. With n = 1, the run [4,
                    // 6) gives [5, 7) on the end rows, just above and below the source pixels, and
                    // [4, 8) on the middle row, one pixel wider on each side.
                    spans.emplace_back(s.first + 1, s.second - 1 + 2 * n);
                } else {
                    spans.emplace_back(s.first, s.second + 2 * n);
                }
            }
        }
        // Neighbouring source rows cover mostly the same columns, so their spans have to be joined
        // before a run list is built from them.
        spans_normalise(spans);
        target->RowSet(r, spans_row(spans, w2));
    }
    return out.release();
}

// Common frame of erosion and dilation: make builds the new mask, and move shifts the record so
// that the region stays centred where it was. A missing record or one without a valid mask is left
// alone and returns 0, while a negative n is refused with -3320.
template <class Make>
int32_t mask_replace(PXROIRecord* record, int64_t n, int64_t move, Make&& make) {
    if (!record || !ORr_NRA_mask_validate(record)) return 0;
    if (n < 0) return static_cast<int32_t>(KR_ERR(-3320, n, 0));
    HIORRA made = nullptr;
    model_guard([&] { made = make(mask_dib(*record), n); });
    // A null handle means that make did not finish. The record still holds its old mask.
    if (!made) return KR_error_check();
    // The new mask exists before the old one goes, so a failure leaves the record as it was.
    iPX_image_delete(record->mask);
    record->mask = made;
    record->x += move;
    record->y += move;
    return KR_error_check();
}

}  // namespace

// ---- records and controls ----------------------------------------------------------------------

int32_t ORr_NRA_mask_validate(const PXROIRecord* record) {
    if (!record || !record->mask) return 0;
    const PXDIB* dib = mask_dib(*record);
    // Only run-end images count as masks. The casts to PXDIBRunEnds elsewhere in the code depend
    // on this check having passed.
    return dib && dib->DepthsGet().IsRunEnds() ? 1 : 0;
}

int32_t iPX_IP_NR_ROI_mask_associate(HIORRA image, const PXROIRecord* record, int32_t flag) {
    if (!page_checked(image, __FILE__, __LINE__)) return KR_error_check();
    // The mask is checked before anything is stored, so a refused call leaves the image's record
    // and flag as they were.
    if (!ORr_NRA_mask_validate(record)) return static_cast<int32_t>(KR_ERR(-3000, 0, 0));
    ORr_NRA_set(image, record);
    ORr_NRA_flag_set(image, flag);
    return KR_error_check();
}

int32_t iPX_IP_NR_ROI_mask_unassociate(HIORRA image) {
    if (!page_checked(image, __FILE__, __LINE__)) return KR_error_check();
    // A zeroed record has no mask and therefore fails validation later. No delete call is made for
    // the mask image, and the flag is not set here.
    const PXROIRecord empty{};
    ORr_NRA_set(image, &empty);
    return KR_error_check();
}

int32_t iPX_IP_NR_ROI_mask_delete(PXROIRecord* record) {
    if (ORr_NRA_mask_validate(record)) {
        iPX_image_delete(record->mask);
        // Clearing the handle makes a second call harmless, as the record no longer validates. An
        // invalid mask is ignored and the result is still 0.
        record->mask = nullptr;
    }
    return 0;
}

int32_t iPX_IP_NR_ROI_control_set(HIORRA image, int32_t type, int64_t value) {
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, reinterpret_cast<int64_t>(image), 0, nullptr);
        return KR_error_check();
    }
    PXROIRecord record;
    // The current record is read first, so changing one field keeps the others.
    ORr_NRA_get(image, &record);
    switch (type) {
        case NRA_CONTROL_MASK: record.mask = reinterpret_cast<HIORRA>(value); break;
        case NRA_CONTROL_PACKED_POSITION:
            // The low 16 bits are x and the rest is y: 0x00030005 gives x = 5 and y = 3. Shifting
            // as unsigned keeps y from becoming negative, so negative positions have to be set
            // through the separate X and Y controls.
            record.x = value & 0xFFFF;
            record.y = static_cast<int64_t>(static_cast<uint64_t>(value) >> 16);
            break;
        // The flag is stored apart from the record, so it can be set without a valid mask.
        case NRA_CONTROL_FLAG: ORr_NRA_flag_set(image, static_cast<int32_t>(value)); return KR_error_check();
        case NRA_CONTROL_X: record.x = value; break;
        case NRA_CONTROL_Y: record.y = value; break;
        default: KR_ERR(-3320, type, 0); return KR_error_check();
    }
    // A position without a valid mask means nothing, so such a change is not kept.
    if (ORr_NRA_mask_validate(&record)) ORr_NRA_set(image, &record);
    return KR_error_check();
}

int32_t iPX_IP_NR_ROI_control_get(HIORRA image, int32_t type, void* out) {
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, reinterpret_cast<int64_t>(image), 0, nullptr);
        return KR_error_check();
    }
    if (!out) return static_cast<int32_t>(KR_ERR(-3330, 0, 1));
    PXROIRecord record;
    ORr_NRA_get(image, &record);
    int32_t value = 0;
    switch (type) {
        // This case writes a handle, while the others write a 32-bit integer, so out must point to
        // storage that fits the type asked for.
        case NRA_CONTROL_MASK: *static_cast<HIORRA*>(out) = record.mask; return KR_error_check();
        // The reverse of the packing in iPX_IP_NR_ROI_control_set: x = 5 and y = 3 give 3 * 65536
        // + 5 = 196613. Only positions that fit 16 bits each come back unchanged.
        case NRA_CONTROL_PACKED_POSITION: value = static_cast<int32_t>((record.y << 16) + record.x); break;
        case NRA_CONTROL_FLAG: value = ORr_NRA_flag_get(image); break;
        case NRA_CONTROL_X: value = static_cast<int32_t>(record.x); break;
        case NRA_CONTROL_Y: value = static_cast<int32_t>(record.y); break;
        case NRA_CONTROL_VALID: value = ORr_NRA_mask_validate(&record); break;
        default: KR_ERR(-3320, type, 0); return KR_error_check();
    }
    *static_cast<int32_t*>(out) = value;
    return KR_error_check();
}

// ---- masks from shapes, erode, dilate ----------------------------------------------------------

int32_t iPX_IP_NR_ROI_to_HIORRA_mask(int32_t shape, const PXNRAPoint* points, PXROIRecord* record) {
    if (!points || !record) return static_cast<int32_t>(KR_ERR(-3330, 0, 1));
    model_guard([&] {
        // The record is written only after the mask is complete, so a failure leaves it unchanged.
        // A handle it already holds is overwritten without being deleted.
        Bounds b{};
        int64_t vertices = 0;
        if (shape == NRA_SHAPE_RECTANGLE || shape == NRA_SHAPE_ELLIPSE) {
            b = corner_bounds(points);
        } else if (shape == NRA_SHAPE_POLYGON) {
            // Entry 0 carries the number of vertices in x and the vertices follow it, so a polygon
            // of four vertices needs five entries. The caller must supply that many.
            vertices = points[0].x;
            if (vertices < 1) PX_RAISE(-3320, "A polygon needs at least one vertex.", vertices, 0);
            // The starting limits are the ends of the 32-bit range to which each vertex is held
            // below, so the first vertex replaces or equals them.
            int64_t left = std::numeric_limits<int32_t>::max(), top = left;
            int64_t right = std::numeric_limits<int32_t>::min(), bottom = right;
            for (int64_t k = 1; k <= vertices; ++k) {
                const PXNRAPoint& p = points[k];
                if (p.x < INT32_MIN || p.x > INT32_MAX || p.y < INT32_MIN || p.y > INT32_MAX) {
                    PX_RAISE(-3320, "Polygon vertices lie within the 32-bit range.", p.x, p.y);
                }
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
            b = {left, top, right - left + 1, bottom - top + 1};
        } else {
            PX_RAISE(-401, "Unknown region shape.", shape, 0);
        }
        MaskHolder holder{mask_create(b.width, b.height)};
        PXDIBRunEnds* dib = mask_runends(holder.mask);
        if (shape == NRA_SHAPE_RECTANGLE) rectangle_rows(dib);
        if (shape == NRA_SHAPE_ELLIPSE) ellipse_rows(dib);
        // Skips the count entry. The bounds' left and top turn image coordinates into mask columns
        // and rows.
        if (shape == NRA_SHAPE_POLYGON) polygon_rows(dib, points + 1, vertices, b.left, b.top);
        record->x = b.left;
        record->y = b.top;
        record->mask = holder.release();
    });
    return KR_error_check();
}

// A 10 x 10 mask at (4, 4) eroded by 2 becomes 6 x 6 at (6, 6).
int32_t iPX_IP_NR_ROI_mask_erode(PXROIRecord* record, int64_t n) { return mask_replace(record, n, n, eroded_mask); }

// The origin moves up and left: a mask at (4, 4) dilated by 2 starts at (2, 2) and is 4 pixels
// wider and higher.
int32_t iPX_IP_NR_ROI_mask_dilate(PXROIRecord* record, int64_t n) { return mask_replace(record, n, -n, dilated_mask); }

// ---- copy under the mask and merge back --------------------------------------------------------

bool NRA_clipped_rect_get(HIORRA image, const PXROIRecord& record, int64_t rect[4]) {
    const PXDIB* dib = page_dib(image);
    const PXDIB* mask = mask_dib(record);
    if (!dib || !mask) return false;
    int64_t left = record.x, top = record.y, width = mask->WidthGet(), height = mask->HeightGet();
    // The hidden part is taken off the width before left is reset, as the order decides the
    // result: x = -3 with a mask 10 wide leaves columns 0 to 6, a width of 7.
    if (left < 0) width += left, left = 0;
    if (top < 0) height += top, top = 0;
    width = std::min(width, dib->WidthGet() - left);
    height = std::min(height, dib->HeightGet() - top);
    // rect is not written when nothing of the mask lies on the image.
    if (width <= 0 || height <= 0) return false;
    rect[0] = left, rect[1] = top, rect[2] = width, rect[3] = height;
    return true;
}

// Makes a new image from the pixels under the mask's clipped rectangle, including those the mask
// leaves outside. The caller owns the result. A vector page or an image without a valid mask
// yields no copy and adds no error here.
int32_t Orr_NRA_duplicate_image_rect(HIORRA image, HIORRA* out) {
    if (out) *out = nullptr;
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    if (!page || !out) return KR_error_check();
    if (page->IsVector()) return KR_error_check();
    PXROIRecord record;
    ORr_NRA_get(image, &record);
    if (!ORr_NRA_mask_validate(&record)) return KR_error_check();
    int64_t rect[4];
    if (!NRA_clipped_rect_get(image, record, rect)) {
        return static_cast<int32_t>(KR_ERR_TEXT(-3320, record.x, record.y, "The region lies outside the image."));
    }
    const PXDIB* source = page->DIBGetConst();
    HIORRA made = nullptr;
    model_guard([&] {
        // Colour space, depths, palette and sign are taken from the source. ORr_ROI_Merge_Masked
        // refuses a copy whose kind or depths differ from the image's.
        std::unique_ptr<PXDIB> copy(DIB_object_create(rect[2], rect[3], source->ColorSpaceGet(), source->DepthsGet()));
        if (source->PaletteGet()) copy->PaletteSet(source->PaletteGet());
        copy->IsSignedSet(source->IsSignedGet());
        copy->RasterAlloc();
        auto* from = const_cast<PXDIB*>(source);
        if (!from->IsEmpty()) {
            // One row in unpacked form, at least a byte for each pixel, so a rectangle may start
            // at any column even where packed pixels share bytes.
            const int64_t bytes = bytes_per_pixel(source) * rect[2];
            std::vector<uint8_t> row(static_cast<std::size_t>(bytes));
            for (int64_t r = 0; r < rect[3]; ++r) {
                from->RowSegmentGet(rect[0], rect[1] + r, rect[2], row.data(), bytes, PX_PIXEL_UNPACKED);
                copy->RowSegmentSet(0, r, rect[2], row.data(), bytes, PX_PIXEL_UNPACKED);
            }
        }
        copy->ResolutionRecordSet(source->ResolutionRecordGet());
        const int32_t before = KR_error_check();
        ORb_image_create_from_DIB(copy.release(), &made);
        // An image may come back along with a new error. It is deleted, so that the caller gets
        // either a complete copy or none.
        if (KR_error_check() != before && made) {
            iPX_image_delete(made);
            made = nullptr;
        }
    });
    if (!made) return KR_error_check();
    if (page->Data()->format_id == PX_FORMAT_ID_DICOM) {
        settings_hook_fn hook = nullptr;
        ORb_settings_hook_func_get(12, &hook);
        if (hook) {
            // The hook runs only while the lock is held. If locking fails an error is recorded and
            // the hook is skipped, but the copy is still handed out.
            if (!ORr_lock_ext(0)) {
                KR_ERR(-2903, 0, 0);
            } else {
                reinterpret_cast<settings_hook_dup_fn>(hook)(image, made);
                if (!ORr_unlock_ext(0)) KR_ERR(-2904, 0, 0);
            }
        }
    }
    *out = made;
    return KR_error_check();
}

HIORRA ORr_NRA_image_rect_get(HIORRA image) {
    // A flag of 0 switches the region off, and the null result tells the caller that there is no
    // separate copy to work on.
    if (!page_of(image) || ORr_NRA_flag_get(image) == 0) return nullptr;
    HIORRA copy = nullptr;
    Orr_NRA_duplicate_image_rect(image, &copy);
    return copy;
}

// Counterpart of Orr_NRA_duplicate_image_rect: writes the processed pixels back where the mask is
// inside. An image without a valid mask is left unchanged and returns 0.
int32_t ORr_ROI_Merge_Masked(HIORRA image, HIORRA copy) {
    PXROIRecord record;
    if (!page_of(image) || ORr_NRA_get(image, &record) != 0 || !ORr_NRA_mask_validate(&record)) return 0;
    PXDIB* target = page_dib(image);
    PXDIB* processed = page_dib(copy);
    if (!target || !processed || target->IsEmpty() || processed->IsEmpty()) return KR_error_check();
    if (target->KindGet() != processed->KindGet() || !(target->DepthsGet() == processed->DepthsGet())) {
        // Bytes of one layout written into another would scramble the image.
        return static_cast<int32_t>(
            KR_ERR_TEXT(-401, 0, 0, "The processed copy no longer has the image's pixel layout."));
    }
    if (record.x >= target->WidthGet()) return 0;
    const PXDIB* mask = mask_dib(record);
    auto* mask_runs = const_cast<PXDIBRunEnds*>(static_cast<const PXDIBRunEnds*>(mask));
    // The same origin as in NRA_clipped_rect_get: copy column 0 belongs to image column x0 and
    // copy row 0 to image row y0.
    const int64_t x0 = std::max<int64_t>(record.x, 0), y0 = std::max<int64_t>(record.y, 0);
    // Limited by both images, so a copy that has become narrower is not read past its edge.
    const int64_t count = std::min(processed->WidthGet(), target->WidthGet() - x0);
    if (count <= 0) return 0;
    const int64_t bpp = bytes_per_pixel(target);
    const int64_t bytes = bpp * count;
    std::vector<uint8_t> image_row(static_cast<std::size_t>(bytes)), copy_row(static_cast<std::size_t>(bytes));
    const int64_t skip = x0 - record.x;  // mask columns left of image column 0
    model_guard([&] {
        for (int64_t i = 0; i < processed->HeightGet(); ++i) {
            const int64_t h = y0 + i;
            if (h >= target->HeightGet()) break;
            // The mask counts rows from its own top, which may lie above the image: with record.y
            // = -2, copy row 0 goes to image row 0 and uses mask row 2.
            const int64_t mask_row = h - record.y;
            if (mask_row < 0 || mask_row >= mask->HeightGet()) continue;
            const auto* runs = static_cast<const int64_t*>(mask_runs->RowPtrGet(mask_row));
            // The image row is read, patched and written back whole, so pixels outside the mask
            // return with their own values.
            target->RowSegmentGet(x0, h, count, image_row.data(), bytes, PX_PIXEL_UNPACKED);
            processed->RowSegmentGet(0, i, count, copy_row.data(), bytes, PX_PIXEL_UNPACKED);
            for (const Span& s : row_spans(runs, mask->WidthGet())) {
                // Mask columns become copy columns by taking off skip. With record.x = -3, skip is
                // 3 and the span [2, 8) covers copy columns 0 to 4. The limits also drop spans
                // that lie wholly off the image.
                const int64_t from = std::max<int64_t>(s.first - skip, 0);
                const int64_t to = std::min(s.second - skip, count);
                if (to > from) {
                    std::memcpy(image_row.data() + from * bpp, copy_row.data() + from * bpp,
                                static_cast<std::size_t>((to - from) * bpp));
                }
            }
            target->RowSegmentSet(x0, h, count, image_row.data(), bytes, PX_PIXEL_UNPACKED);
        }
    });
    return KR_error_check();
}

// The components' view of regions: the core name table's "ROI_NRA" row, in this fixed order.
const comm_direct_fn model_interface_roi_nra[10] = {
    reinterpret_cast<comm_direct_fn>(ORr_NRA_mask_validate),
    reinterpret_cast<comm_direct_fn>(iPX_IP_NR_ROI_mask_associate),
    reinterpret_cast<comm_direct_fn>(iPX_IP_NR_ROI_mask_unassociate),
    reinterpret_cast<comm_direct_fn>(ORr_NRA_get),
    reinterpret_cast<comm_direct_fn>(ORr_NRA_flag_get),
    reinterpret_cast<comm_direct_fn>(Orr_NRA_duplicate_image_rect),
    reinterpret_cast<comm_direct_fn>(ORr_ROI_Merge_Masked),
    reinterpret_cast<comm_direct_fn>(ORr_NRA_image_rect_get),
    reinterpret_cast<comm_direct_fn>(ORr_NRA_set),
    reinterpret_cast<comm_direct_fn>(ORr_NRA_flag_set),
};
