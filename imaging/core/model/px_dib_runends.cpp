/*
 * Stores a bilevel page as one run list per row and edits pixels by rewriting those lists. Word 0
 * of a list is its length in words, then come the strictly rising positions where the value
 * changes, then three closing words, of which the first and last are read as the width. A row
 * starts with value 1, so the run ending at word i has value i & 1. Untouched rows share one empty
 * list; the others own a heap block or lie in a pool block freed with the page. RowSet, RowCopyIn
 * and RowsSwap keep each row pointer and its pooled flag in step, which decides how the row is
 * released.
 */
#include "px_dib_runends.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "px_pixel.h"
#include "raster_limits.h"
#include "raster_pack.h"
#include "runtime/px_exception.h"

namespace {

// Finds the run that ends at or after x. With width 10 and zeros at 3 to 5 the list is 6, 3, 6 and
// the closing words; x = 4 gives index 2, and x = 3 gives index 1, the boundary itself.
int64_t first_index_at_or_above(const int64_t* r, int64_t x) {
    // Boundaries rise strictly and end with the width, so the search stops inside the list.
    const int64_t n = r[0];
    const int64_t* begin = r + 1;
    const int64_t* end = r + (n - 2);
    return (std::lower_bound(begin, end, x) - r);
}

// Finds the run that contains x, so the index's low bit is the pixel's value: x = 3 in the list 6,
// 3, 6 gives index 2, hence 0.
int64_t first_index_above(const int64_t* r, int64_t x) {
    const int64_t n = r[0];
    return (std::upper_bound(r + 1, r + (n - 2), x) - r);
}

// Pool blocks of freed pages wait here for the next page. Fresh memory costs a page fault per
// 4 KB, and the heap hands the large free area a freed page leaves back to the system, so
// without this every page loaded after another would fault its whole size in again. At most
// kCachedBlocks (32 MB) wait; the rest go back to the heap.
constexpr std::size_t kCachedBlocks = 512;
constexpr std::size_t kBlockBytes = 8192 * sizeof(int64_t);

// Shared by all pages of the process, so each access to the vector holds the lock.
struct block_cache {
    std::mutex lock;
    std::vector<int64_t*> blocks;
};

block_cache& cache() {
    // Never destroyed: pages freed while the process ends still give their blocks back. It lives
    // in the library's own storage, so nothing of it outlives an unload but what it holds, which
    // cache_release gives back then.
    alignas(block_cache) static unsigned char storage[sizeof(block_cache)];
    static auto* c = new (storage) block_cache;
    return *c;
}

// Frees the waiting blocks when the library is unloaded (or the process ends).
struct cache_release {
    ~cache_release() {
        block_cache& c = cache();
        const std::lock_guard<std::mutex> hold(c.lock);
        for (int64_t* block : c.blocks) std::free(block);
        // The cache object is never destroyed, so swapping with an empty vector is what frees the
        // vector's own storage; clear would keep it.
        std::vector<int64_t*>().swap(c.blocks);
    }
} g_cache_release;

// The block's contents are undefined, as it may come from an earlier page. Returns null when
// malloc fails. The inner scope ends the lock before malloc is called.
int64_t* pool_block_take() {
    {
        block_cache& c = cache();
        const std::lock_guard<std::mutex> hold(c.lock);
        if (!c.blocks.empty()) {
            int64_t* block = c.blocks.back();
            c.blocks.pop_back();
            return block;
        }
    }
    return static_cast<int64_t*>(std::malloc(kBlockBytes));
}

void pool_blocks_give_back(std::vector<int64_t*>& blocks) {
    if (blocks.empty()) return;
    std::size_t kept = 0;
    {
        block_cache& c = cache();
        const std::lock_guard<std::mutex> hold(c.lock);
        // Room left in the cache, with the inner min guarding the unsigned subtraction: with 500
        // blocks waiting and 20 given back, 12 are kept and 8 freed.
        kept = std::min(blocks.size(), kCachedBlocks - std::min(kCachedBlocks, c.blocks.size()));
        if (kept > 0) {
            // Called from a destructor, where an escaping exception would end the process. If the
            // cache can't grow, all blocks go to the heap instead.
            try {
                c.blocks.insert(c.blocks.end(), blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(kept));
            } catch (const std::bad_alloc&) {
                kept = 0;
            }
        }
    }
    for (std::size_t i = kept; i < blocks.size(); ++i) std::free(blocks[i]);
    blocks.clear();
}

}  // namespace

// Binary search that keeps x between words lo and hi. Index 0 stands for the row's start and is
// never read as a position. A hit on boundary m means x opens run m + 1; otherwise x lies in run
// lo + 1. Needs 0 <= x < width.
int32_t runs_pixel_value(const int64_t* r, int64_t x) {
    const int64_t n = r[0];
    int64_t lo = 0, hi = n - 3;
    while (hi - lo > 1) {
        const int64_t m = (lo + hi) / 2;
        if (r[m] == x) return static_cast<int32_t>((m + 1) & 1);
        if (x < r[m]) {
            hi = m;
        } else {
            lo = m;
        }
    }
    return static_cast<int32_t>((lo + 1) & 1);
}

// Returns r itself when nothing changed or a boundary could be moved in place, otherwise a new
// list; the old one is not freed here, which PixelSet leaves to RowSet. In-place moves need a
// change before the width, so a list without changes, such as one shared by many rows, is never
// altered.
int64_t* runs_pixel_write(int64_t* r, int64_t x, int32_t v) {
    v = v != 0;
    const int64_t n = r[0];
    const int64_t f = r[n - 3];
    const int64_t c = first_index_at_or_above(r, x);
    const int64_t d = r[c];
    // On a boundary the pixel opens run c + 1, otherwise it lies in run c.
    const int32_t current = static_cast<int32_t>(x == d ? ((c + 1) & 1) : (c & 1));
    if (current == v) return r;
    int64_t remove = 0;
    int64_t insert[2] = {0, 0};
    int64_t inserts = 0;
    if (x == d) {
        const int64_t g = r[c + 1];
        // The pixel's run is one pixel long and vanishes, so both its boundaries go. When it ends
        // at the width only its start goes, since the closing words must stay.
        if (g == d + 1) {
            remove = g == f ? 1 : 2;
        } else {
            // The pixel joins the run on its left: with changes 3 and 6, setting pixel 3 to 1
            // gives 4 and 6.
            r[c] = d + 1;
            return r;
        }
    } else if (d != x + 1) {
        // The pixel splits its run: with changes 3 and 6, setting pixel 4 to 1 gives 3, 4, 5, 6.
        insert[0] = x;
        insert[1] = x + 1;
        inserts = 2;
    } else if (d == f) {
        // The last pixel of the row needs only a start, as the width closes its run.
        insert[0] = x;
        inserts = 1;
    } else {
        // The pixel is the last of its run and joins the next one, whose start moves left by one.
        r[c] = x;
        return r;
    }
    const int64_t size = n - remove + inserts;
    auto* out = runs_row_alloc_words(size);
    std::memcpy(out, r, static_cast<std::size_t>(c) * 8);
    for (int64_t i = 0; i < inserts; ++i) out[c + i] = insert[i];
    std::memcpy(out + c + inserts, r + c + remove, static_cast<std::size_t>(n - c - remove) * 8);
    out[0] = size;
    return out;
}

// Merges three parts into a new list: old boundaries before x, changes inside the segment, and old
// boundaries from x + count on. The old list is left for the caller. Needs x + count <= width.
// With width 10 and changes 3 and 6, writing three zeros at 5 gives changes 3 and 8.
int64_t* runs_segment_write(const int64_t* r, int64_t x, int64_t count, const uint8_t* values, bool packed) {
    const int64_t n = r[0];
    const int64_t w = r[n - 1];
    const int64_t a = x + count;
    // At most one boundary per written pixel plus the row's own words.
    std::vector<int64_t> out;
    out.reserve(static_cast<std::size_t>(n + count + 2));
    // Holds the place of the word count, which is known only at the end.
    out.push_back(0);
    int64_t i = 1;
    while (r[i] < x) out.push_back(r[i++]);
    // Value just before x, or 1 at the start of the row. Every boundary added from here on flips
    // it.
    int32_t last = static_cast<int32_t>(i & 1);
    if (packed) {
        // The segment's own run list (it starts as if a 1 came before it) gives the changes
        // without visiting every bit.
        std::vector<int64_t> seg(static_cast<std::size_t>(count + 4));
        const int64_t words = packed_to_runs(values, seg.data(), count);
        const int64_t changes = words - 4;
        int64_t k = 1;
        // The segment's list assumes a preceding 1, so after a 0 its start must be corrected: a
        // leading change at 0 is dropped, and a missing one is added at x.
        if (last == 0) {
            if (changes >= 1 && seg[1] == 0) {
                k = 2;  // the segment starts with 0 as well
            } else {
                out.push_back(x);
            }
        }
        for (; k <= changes; ++k) out.push_back(x + seg[static_cast<std::size_t>(k)]);
        // Each change flips the starting 1, so an even number ends on 1.
        last = changes % 2 == 0 ? 1 : 0;
    } else {
        for (int64_t j = 0; j < count; ++j) {
            const int32_t p = values[j] != 0;
            if (p != last) {
                out.push_back(x + j);
                last = p;
            }
        }
    }
    while (r[i] < a) ++i;
    // Past the segment the old value must resume. If it differs from the last one written, a
    // boundary is needed at a; an old boundary already there is dropped instead, because both
    // sides are now equal. At the row's end there is no pixel left to restore.
    if (a < w && static_cast<int32_t>(i & 1) != last) {
        if (r[i] == a) {
            ++i;
        } else {
            out.push_back(a);
        }
    }
    for (; i < n; ++i) out.push_back(r[i]);
    out[0] = static_cast<int64_t>(out.size());
    auto* result = runs_row_alloc_words(out[0]);
    std::memcpy(result, out.data(), out.size() * 8);
    return result;
}

// Callers keep x + count within the width, so the walk ends at or before the closing words. The
// count is also cut to what the buffer holds.
void runs_segment_read(const int64_t* r, int64_t x, int64_t count, uint8_t* out, int64_t length, int32_t format) {
    if (format == PX_PIXEL_UNPACKED) {
        count = std::min(count, length);
        int64_t i = first_index_above(r, x);
        int64_t pos = x;
        const int64_t end = x + count;
        while (pos < end) {
            const int64_t run_end = std::min(r[i], end);
            if (run_end > pos)
                std::memset(out + (pos - x), static_cast<int>(i & 1), static_cast<std::size_t>(run_end - pos));
            pos = std::max(pos, run_end);
            ++i;
        }
    } else {
        // Length in bits, capped where the multiplication by 8 would overflow.
        count = std::min(count, length > INT64_MAX / 8 ? INT64_MAX : length * 8);
        runs_to_packed_range(r, out, std::min(length, (count + 7) >> 3), x, count);
    }
}

PXDIBRunEnds::PXDIBRunEnds(int64_t width, int64_t height, const PXColorSpace& colorspace)
    : PXDIB(PX_DIB_KIND_RUNENDS, width, height, colorspace, PXChannelDepths(1, 1)) {
    // Exists even without a raster; a negative width is taken as 0 here and refused later by
    // RasterAlloc.
    empty_row_ = runs_row_empty_create(width < 0 ? 0 : width);
}

PXDIBRunEnds::~PXDIBRunEnds() {
    if (rows_) {
        // Frees only rows with a block of their own; pooled rows go with their blocks at the end.
        for (int64_t y = 0; y < height_; ++y) RowRelease(y);
        std::free(rows_);
    }
    runs_row_free(empty_row_);
    pool_blocks_give_back(pool_blocks_);
}

// Calling it again keeps the existing raster. Nothing is stored in the object until both tables
// are allocated, so a failure leaves the DIB empty.
void PXDIBRunEnds::RasterAlloc() {
    if (rows_) return;
    const int64_t size = (width_ < 0 || height_ < 0) ? -1 : px_checked_mul(height_, 8);
    if (!px_raster_size_ok(size) || width_ > PX_RASTER_BYTES_MAX / 8) {
        PX_RAISE(-401, "Can't allocate the image", width_, height_);
    }
    // At least 8 bytes, because malloc(0) may return null, which would look like a failure for a
    // page of height 0.
    auto** table = static_cast<int64_t**>(std::malloc(static_cast<std::size_t>(std::max<int64_t>(size, 8))));
    if (!table) PX_RAISE(-1000, nullptr, size, 0);
    std::unique_ptr<uint8_t[]> pooled(new (std::nothrow)
                                          uint8_t[static_cast<std::size_t>(std::max<int64_t>(height_, 1))]());
    if (!pooled) {
        std::free(table);
        PX_RAISE(-1000, nullptr, height_, 0);
    }
    // A new page costs one pointer and one flag per row until a row is written.
    for (int64_t y = 0; y < height_; ++y) table[y] = empty_row_;
    rows_ = table;
    pooled_ = std::move(pooled);
}

void PXDIBRunEnds::RequireRaster() const {
    if (!rows_) PX_RAISE(-401, nullptr, 0, 0);
}

int64_t PXDIBRunEnds::PackedRowSize(int64_t w, int32_t format, int32_t padding) {
    // The limit keeps 8 * w + 63 below from overflowing.
    if (w < 0 || w > INT64_MAX / 16) PX_RAISE(-401, nullptr, w, format);
    // Padded rows end on 8 bytes, not 4 as in a standard DIB: 10 pixels take 2 bytes packed or 8
    // with padding, and 10 or 16 unpacked.
    if (format == PX_PIXEL_PACKED) return padding ? ((w + 63) >> 3) & ~int64_t{7} : (w + 7) >> 3;
    if (format == PX_PIXEL_UNPACKED) return padding ? ((8 * w + 63) >> 3) & ~int64_t{7} : w;
    PX_RAISE(-401, nullptr, format, 0);
}

// Without a raster every pixel reads as 1. The coordinates must already be checked.
int64_t PXDIBRunEnds::PixelValue(int64_t x, int64_t y) const { return rows_ ? runs_pixel_value(rows_[y], x) : 1; }

void PXDIBRunEnds::PixelGet(int64_t x, int64_t y, void* destination, int64_t) {
    BoundsCheck(x, y);
    if (!destination) PX_RAISE(-3380, nullptr, 0, 0);
    *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(PixelValue(x, y));
}

void PXDIBRunEnds::PixelGetTo(int64_t x, int64_t y, PXPixel* pixel) {
    if (!Inside(x, y) || !pixel) PX_RAISE(-401, nullptr, x, y);
    pixel->Init(1, 8);
    pixel->ValueSet(0, PixelValue(x, y));
}

void PXDIBRunEnds::PixelSet(int64_t x, int64_t y, const void* source, int64_t) {
    if (!rows_ || !Inside(x, y) || !source) PX_RAISE(-401, nullptr, x, y);
    int64_t* row = rows_[y];
    int64_t* updated = runs_pixel_write(row, x, *static_cast<const uint8_t*>(source));
    // A different pointer means a new list, and RowSet releases the old one; an in-place edit
    // needs no store.
    if (updated != row) RowSet(y, updated);
}

void PXDIBRunEnds::PixelSetFrom(int64_t x, int64_t y, const PXPixel* pixel) {
    if (!pixel) PX_RAISE(-401, nullptr, x, y);
    // Reduced to 0 or 1 before narrowing, since a sample of 256 would otherwise become 0.
    const auto v = static_cast<uint8_t>(pixel->ValueGet(0) != 0);
    PixelSet(x, y, &v, 1);
}

int32_t PXDIBRunEnds::IsPixelCompatible(const PXPixel* pixel) const {
    return pixel && pixel->ChannelCount() == 1 && pixel->BytesPerSample() == 1;
}

void PXDIBRunEnds::RowSegmentGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length,
                                 int32_t format) {
    BoundsCheck(x, y);
    if (format != PX_PIXEL_PACKED && format != PX_PIXEL_UNPACKED) PX_RAISE(-401, nullptr, format, 0);
    count = std::min(count, width_ - x);
    // An empty request returns before the null test, so it may come with a null destination.
    if (count <= 0 || length <= 0) return;
    if (!destination) PX_RAISE(-3380, nullptr, 0, 0);
    runs_segment_read(static_cast<const int64_t*>(RowPtrGet(y)), x, count, static_cast<uint8_t*>(destination), length,
                      format);
}

void PXDIBRunEnds::RowSegmentSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length,
                                 int32_t format) {
    if (!Inside(x, y)) PX_RAISE(-401, nullptr, x, y);
    if (format != PX_PIXEL_PACKED && format != PX_PIXEL_UNPACKED) PX_RAISE(-401, nullptr, format, 0);
    count = std::min(count, width_ - x);
    if (count <= 0) return;
    // Never read past the caller's buffer.
    const int64_t available = format == PX_PIXEL_PACKED ? (length > INT64_MAX / 8 ? INT64_MAX : length * 8) : length;
    // A short buffer shortens the segment instead of raising an error.
    count = std::min(count, available);
    if (count <= 0) return;
    if (!source) PX_RAISE(-3380, nullptr, 0, 0);
    RequireRaster();
    RowSet(y, runs_segment_write(rows_[y], x, count, static_cast<const uint8_t*>(source), format == PX_PIXEL_PACKED));
}

void PXDIBRunEnds::ColumnGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length) {
    // The smallest of the three limits wins, and a result of 0 or less transfers nothing; each
    // pixel is then checked by PixelGet.
    const int64_t n = std::min({count, height_ - y, length});
    auto* out = static_cast<uint8_t*>(destination);
    for (int64_t i = 0; i < n; ++i) PixelGet(x, y + i, out + i, 1);
}

void PXDIBRunEnds::ColumnSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length) {
    const int64_t n = std::min({count, height_ - y, length});
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t i = 0; i < n; ++i) PixelSet(x, y + i, in + i, 1);
}

// Walks from the first point towards the second, stepping the longer axis each time and the
// shorter one when the error term fills up. The end point is left out: with room for the whole
// line, (0,0) to (4,2) visits (0,0), (1,0), (2,1) and (3,1).
template <bool Write>
void PXDIBRunEnds::LineTransfer(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t* buffer, int64_t length) {
    if (!Inside(x1, y1) || !Inside(x2, y2) || !buffer) PX_RAISE(-401, nullptr, 0, 0);
    const int64_t dx = x2 - x1, dy = y2 - y1;
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    const int64_t n = std::min(std::max(ax, ay), length);
    int64_t e = 0, x = x1, y = y1;
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (Write) {
            PixelSet(x, y, buffer + i, 1);
        } else {
            PixelGet(x, y, buffer + i, 1);
        }
        if (ax > ay) {
            x += sx;
            e += ay;
            if (e >= n) {
                e -= n;
                y += sy;
            }
        } else {
            y += sy;
            e += ax;
            if (e >= n) {
                e -= n;
                x += sx;
            }
        }
    }
}

void PXDIBRunEnds::LineGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length) {
    LineTransfer<false>(x1, y1, x2, y2, static_cast<uint8_t*>(destination), length);
}

void PXDIBRunEnds::LineSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length) {
    // The cast is harmless because the writing variant only reads the buffer.
    LineTransfer<true>(x1, y1, x2, y2, static_cast<uint8_t*>(const_cast<void*>(source)), length);
}

void PXDIBRunEnds::AreaGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length,
                           int32_t format, int32_t padding) {
    BoundsCheck(x1, y1);
    BoundsCheck(x2, y2);
    const int64_t w = x2 - x1 + 1;
    if (w <= 0) PX_RAISE(-401, "requested width is <= 0.", w, 0);
    const int64_t h = y2 - y1 + 1;
    if (h <= 0) PX_RAISE(-401, "requested height is <= 0.", h, 0);
    const int64_t row = PackedRowSize(w, format, padding);
    if (!destination || length < row * h) PX_RAISE(-401, nullptr, length, row * h);
    auto* out = static_cast<uint8_t*>(destination);
    // The unpadded size limits each read, so padding bytes in the destination keep their old
    // contents.
    const int64_t bytes = PackedRowSize(w, format, 0);
    for (int64_t r = 0; r < h; ++r) {
        runs_segment_read(static_cast<const int64_t*>(RowPtrGet(y1 + r)), x1, w, out + r * row, bytes, format);
    }
}

void PXDIBRunEnds::AreaSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length,
                           int32_t format, int32_t padding) {
    if (!Inside(x1, y1) || !Inside(x2, y2)) PX_RAISE(-401, nullptr, 0, 0);
    // Reversed corners write nothing, whereas AreaGet raises for them.
    if (x2 < x1 || y2 < y1) return;
    const int64_t w = x2 - x1 + 1;
    const int64_t h = y2 - y1 + 1;
    const int64_t row = PackedRowSize(w, format, padding);
    if (!source || length < row * h) PX_RAISE(-401, nullptr, length, row * h);
    RequireRaster();
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t r = 0; r < h; ++r) {
        RowSet(y1 + r, runs_segment_write(rows_[y1 + r], x1, w, in + r * row, format == PX_PIXEL_PACKED));
    }
}

void PXDIBRunEnds::RasterCopyTo(PXDIB* target) {
    if (!rows_ || !target || target->IsEmpty()) return;
    auto* t = dynamic_cast<PXDIBRunEnds*>(target);
    if (!t) PX_RAISE(-401, nullptr, 0, 0);
    if (t->width_ != width_ || t->height_ != height_) PX_RAISE(-401, nullptr, t->width_, t->height_);
    for (int64_t y = 0; y < height_; ++y) {
        if (rows_[y] == empty_row_) {
            // Each DIB has its own empty list, so the target must use its own; the source's
            // pointer would dangle once the source is deleted.
            t->RowSet(y, nullptr);
        } else {
            t->RowCopyIn(y, rows_[y]);
        }
    }
}

// Leaves the old pointer in the table, so the caller must store a new one right after. A pooled
// row can't be freed alone, as it is only part of a block.
void PXDIBRunEnds::RowRelease(int64_t row) {
    if (rows_[row] != empty_row_ && !pooled_[row]) runs_row_free(rows_[row]);
}

// Takes ownership of the list, which must therefore come from the runs_row allocators, and null
// restores the empty row. Storing the pointer already there does nothing; otherwise it would free
// the list it keeps.
void PXDIBRunEnds::RowSet(int64_t row, int64_t* runs) {
    RequireRaster();
    if (row < 0 || row >= height_) PX_RAISE(-401, nullptr, row, 0);
    if (rows_[row] == runs) return;
    RowRelease(row);
    rows_[row] = runs ? runs : empty_row_;
    pooled_[row] = 0;
}

// Hands out consecutive words of the current block; words must not exceed kPoolBlockWords. When
// too few remain they stay unused and a new block starts.
int64_t* PXDIBRunEnds::PoolTake(int64_t words) {
    static_assert(kPoolBlockWords * sizeof(int64_t) == kBlockBytes);
    if (pool_left_ < words) {
        // Reserving first means push_back can't fail after the block is taken, which would lose
        // it.
        pool_blocks_.reserve(pool_blocks_.size() + 1);
        int64_t* block = pool_block_take();
        if (!block) PX_RAISE(-1000, nullptr, kPoolBlockWords, 0);
        pool_blocks_.push_back(block);
        pool_next_ = block;
        pool_left_ = kPoolBlockWords;
    }
    int64_t* taken = pool_next_;
    pool_next_ += words;
    pool_left_ -= words;
    return taken;
}

void PXDIBRunEnds::RowCopyIn(int64_t row, const int64_t* runs) {
    RequireRaster();
    if (row < 0 || row >= height_ || !runs) PX_RAISE(-401, nullptr, row, 0);
    const int64_t words = runs[0];
    if (words < 4 || !px_raster_size_ok(px_checked_mul(words, 8))) PX_RAISE(-401, nullptr, words, 0);
    int64_t* current = rows_[row];
    if (current == runs) return;
    const auto bytes = static_cast<std::size_t>(words) * 8;
    // A list never shrinks its block, so one at least as long as the new list holds it.
    if (current != empty_row_ && current[0] >= words) {
        std::memcpy(current, runs, bytes);
        return;
    }
    int64_t* target = nullptr;
    if (current == empty_row_ && words <= kPoolBlockWords) {
        // Here and below the new place is obtained before the old row is released, so a failed
        // allocation leaves the row intact.
        target = PoolTake(words);
        RowRelease(row);
        pooled_[row] = 1;
    } else {
        // A row that outgrew its place gets a block of its own, so rewriting rows never leaves
        // more than one unused place per row in the pool; so does a row longer than a block.
        target = runs_row_alloc_words(words);
        RowRelease(row);
        pooled_[row] = 0;
    }
    std::memcpy(target, runs, bytes);
    rows_[row] = target;
}

void PXDIBRunEnds::RowsSwap(int64_t a, int64_t b) {
    RequireRaster();
    if (a < 0 || a >= height_ || b < 0 || b >= height_) PX_RAISE(-401, nullptr, a, b);
    std::swap(rows_[a], rows_[b]);
    // The flags must travel with the pointers, or a pooled row would later be passed to
    // runs_row_free.
    std::swap(pooled_[a], pooled_[b]);
}
