// Crop, flip and quarter turns. Standard DIBs move whole pixels; run-ends DIBs work on their run
// lists (a quarter turn draws the minority value's runs into a packed image); vector pages hand
// the operation to their vector filter and keep a raster-less DIB of the new size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ip_frame.h"
#include "ip_geometry.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_dib_std.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "model/vector_page.h"
#include "runtime/px_exception.h"
#include "runtime/vectman.h"

namespace {

// Takes the module and line from the caller, so the error record shows the position the caller
// names and not this helper's. PX_raise_error must not return here, as the function is declared
// noreturn.
[[noreturn]] void raise_at(int32_t code, const char* module, int32_t line, int64_t v1 = 0, int64_t v2 = 0) {
    PX_raise_error(code, nullptr, v1, v2, module, line);
}

// A new DIB of the source's structure and attributes with its raster.
std::unique_ptr<PXDIB> target_like(const PXDIB* source, int64_t width, int64_t height) {
    // Structure means colour space and channel depths; the size is the caller's, so a quarter turn
    // passes height and width exchanged. The unique_ptr frees the DIB if a later step raises.
    std::unique_ptr<PXDIB> target(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
    target->RasterAlloc();
    // A zero width or height may leave the DIB empty; only a DIB that should have pixels and has
    // none is an error.
    if (width != 0 && height != 0 && target->IsEmpty()) PX_RAISE(-1000, nullptr, width, height);
    PXDIB::AttributesCopy(target.get(), source);
    return target;
}

// Divides before it multiplies, so samples must be stored in whole bytes: three channels of 16
// storage bits give 2 * 3 = 6.
int64_t pixel_bytes(const PXDIB* dib) { return dib->StorageBitsGet() / 8 * dib->ChannelCount(); }

// Run lists: words {count, boundaries..., width, width, width}; pixels before the first boundary
// are 1.
int64_t boundaries(const int64_t* runs) { return runs[0] - 4; }

// Stores a copy of words as row y of the DIB.
void row_store(PXDIBRunEnds* dib, int64_t y, const std::vector<int64_t>& words) {
    // words must already be closed by close_row, as its first word is the count that readers rely
    // on. The new block is handed to the DIB and is not freed here.
    int64_t* runs = runs_row_alloc_words(std::ssize(words));
    std::memcpy(runs, words.data(), words.size() * sizeof(int64_t));
    dib->RowSet(y, runs);
}

void close_row(std::vector<int64_t>& words, int64_t width) {
    // Ends a list whose word 0 is still a placeholder. The count covers itself, the boundaries and
    // the three widths, which is why boundaries() subtracts 4: width 10 with boundaries 2 and 5
    // gives {6, 2, 5, 10, 10, 10}. A row of 1s has no boundary; a row of 0s has the single
    // boundary 0.
    words.insert(words.end(), {width, width, width});
    words[0] = std::ssize(words);
}

const int64_t* row_of(PXDIB* dib, int64_t y) { return static_cast<const int64_t*>(dib->RowPtrGet(y)); }

PXDIBRunEnds* runends_of(PXDIB* dib) {
    // The cast gives null for another kind of DIB and for a null pointer, so both end in -401
    // before any row is read as a run list.
    auto* r = dynamic_cast<PXDIBRunEnds*>(dib);
    if (!r) PX_RAISE(-401, nullptr, 0, 0);
    return r;
}

// Clamps a crop rectangle; false when it was empty to begin with.
bool crop_clamp(const PXDIB* source, int64_t& x, int64_t& y, int64_t& width, int64_t& height, const char* module,
                int32_t line) {
    if (width < 1 || height < 1) return false;
    // A negative x moves to 0 and the width stays as asked: x -5 with width 20 covers columns 0 to
    // 19.
    x = std::max<int64_t>(x, 0);
    // Compares with what is left of the row instead of adding x and width, which could overflow.
    // In a row of 100, x 90 with width 20 gives 10.
    if (x > source->WidthGet() || width > source->WidthGet() - x) width = source->WidthGet() - x;
    y = std::max<int64_t>(y, 0);
    if (y > source->HeightGet() || height > source->HeightGet() - y) height = source->HeightGet() - y;
    // A rectangle that lay wholly outside has shrunk to nothing by now; that is an error, while
    // one that was empty on entry only returned false.
    if (width < 1 || height < 1) raise_at(-1, module, line);
    return true;
}

}  // namespace

PXDIB* ORb_IP_crop_std(PXDIB* source, int64_t x, int64_t y, int64_t width, int64_t height) {
    // For an empty rectangle the result is the source pointer itself, so a caller must compare the
    // two before it frees or replaces anything.
    if (!crop_clamp(source, x, y, width, height, "ResizeStd", 1390)) return source;
    std::unique_ptr<PXDIB> target = target_like(source, width, height);
    const int64_t pb = pixel_bytes(source);
    const PXIPProgress progress("ResizeStd", 1427);
    for (int64_t i = 0; i < height; ++i) {
        const auto* s = static_cast<const uint8_t*>(source->RowPtrGet(y + i)) + x * pb;
        std::memcpy(target->RowPtrGetForWrite(i), s, static_cast<std::size_t>(width * pb));
        target->RowFlush(i);
        // A stop raises from here; target is then freed and the source has only been read.
        progress.tick(height - i - 1, height, i, height);
    }
    source->Flush();
    target->Flush();
    return target.release();
}

PXDIB* ORb_IP_crop_runends(PXDIB* source, int64_t x, int64_t y, int64_t width, int64_t height) {
    if (!crop_clamp(source, x, y, width, height, "ResizeRunEnds", 486)) return source;
    std::unique_ptr<PXDIB> target = target_like(source, width, height);
    PXDIBRunEnds* out = runends_of(target.get());
    const PXIPProgress progress("ResizeRunEnds", 512);
    std::vector<int64_t> words;
    for (int64_t i = 0; i < height; ++i) {
        const int64_t* runs = row_of(source, y + i);
        const int64_t n = runs[0];
        // Finds the first boundary to the right of x. Its index tells the value of pixel x: odd
        // means 1, even means 0. The closing widths end the search, as x is below the width after
        // clamping.
        int64_t j = 1;
        while (j < n && runs[j] <= x) ++j;
        // Boundaries at or past the crop's right edge are left out, since close_row supplies the
        // edge.
        int64_t k = j;
        while (k < n && runs[k] < x + width) ++k;
        words.assign(1, 0);
        // A list starts with 1s, so a crop that starts on a 0 needs a boundary at 0 first.
        // Boundaries 2, 5, 7 in a row of 10, cropped at x 4 to width 4: j is 2 and k is 4, the new
        // boundaries are 0, 1, 3, and the pixels read 0, 1, 1, 0.
        if (j % 2 == 0) words.push_back(0);
        for (int64_t e = j; e < k; ++e) words.push_back(runs[e] - x);
        close_row(words, width);
        row_store(out, i, words);
        progress.tick(height - i - 1, height);
    }
    return target.release();
}

namespace {

// Runs step(0) .. step(count - 1), each followed by a tick of progress when it is given. Every
// step is its own inverse: when a tick stops the operation, the steps done are run again
// (without ticks), so the DIB is as it was when the stop leaves.
template <class Step, class Tick>
void involution_steps(int64_t count, const PXIPProgress* progress, Step&& step, Tick&& tick) {
    int64_t done = 0;
    try {
        for (; done < count; ++done) {
            step(done);
            if (progress) tick(done);
        }
    } catch (const PXException&) {
        // A tick raises after its own step has run, so step number done has to be undone too: a
        // stop at tick 2 runs steps 0, 1 and 2 again. The order does not matter, because each step
        // works on rows that no other step touches.
        for (int64_t i = 0; i <= std::min(done, count - 1); ++i) step(i);
        throw;
    }
}

}  // namespace

// Works in place: direction 0 mirrors each row left to right, any other value exchanges rows top
// to bottom. With report false there are no ticks, so nothing can stop the flip part-way.
void ORb_IP_flip_std(PXDIB* dib, uint32_t direction, bool report) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet(), pb = pixel_bytes(dib);
    if (direction == 0) {
        const PXIPProgress progress("FlipStd", 154);
        std::vector<uint8_t> tmp(static_cast<std::size_t>(pb));
        auto mirror = [&](int64_t i) {
            auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(i));
            if (pb == 1) {
                std::reverse(row, row + w);
            } else {
                // Swaps pixels from both ends toward the middle, whole pixels at a time so that
                // channel order is kept. At an odd width the middle pixel stays: width 5 swaps 0
                // with 4 and 1 with 3.
                for (int64_t k = 0; k < w / 2; ++k) {
                    uint8_t* a = row + k * pb;
                    uint8_t* b = row + (w - 1 - k) * pb;
                    std::memcpy(tmp.data(), a, tmp.size());
                    std::memcpy(a, b, tmp.size());
                    std::memcpy(b, tmp.data(), tmp.size());
                }
            }
            dib->RowFlush(i);
        };
        involution_steps(h, report ? &progress : nullptr, mirror,
                         [&](int64_t i) { progress.tick(h - 1 - i, h, i, h); });
    } else {
        const PXIPProgress progress("FlipStd", 64);
        const int64_t bytes = w * pb;
        std::vector<uint8_t> tmp(static_cast<std::size_t>(bytes));
        // Runs for h / 2 steps, so the two rows are never the same one and the copies do not
        // overlap; at an odd height the middle row stays.
        auto exchange = [&](int64_t i) {
            auto* a = static_cast<uint8_t*>(dib->RowPtrGetForWrite(i));
            auto* b = static_cast<uint8_t*>(dib->RowPtrGetForWrite(h - 1 - i));
            std::memcpy(tmp.data(), a, tmp.size());
            std::memcpy(a, b, tmp.size());
            std::memcpy(b, tmp.data(), tmp.size());
            dib->RowFlush(i);
            dib->RowFlush(h - 1 - i);
        };
        involution_steps(h / 2, report ? &progress : nullptr, exchange,
                         [&](int64_t i) { progress.tick(h / 2 - i - 1, h / 2, i, h); });
    }
    dib->Flush();
}

void ORb_IP_flip_runends(PXDIB* dib, uint32_t direction, bool report) {
    PXDIBRunEnds* r = runends_of(dib);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    if (direction == 0) {
        const PXIPProgress progress("FlipRunEnds", 112);
        std::vector<int64_t> words;
        auto mirror = [&](int64_t i) {
            // runs points at the row's present list, so words has to be complete before row_store
            // replaces it.
            const int64_t* runs = row_of(dib, i);
            const int64_t n = boundaries(runs);
            words.assign(1, 0);
            // An odd count means an odd number of boundaries, so the row ends in 0s and its mirror
            // must start with a boundary at 0.
            if (runs[0] % 2 == 1) words.push_back(0);
            // A leading boundary 0 would mirror to the width, which close_row adds anyway, so it
            // is skipped. In a row of 10, boundaries 2, 5, 7 become 0, 3, 5, 8; mirrored again,
            // the 0 is dropped and 2, 5, 7 return.
            const int64_t first = n > 0 && runs[1] == 0 ? 2 : 1;
            for (int64_t e = n; e >= first; --e) words.push_back(w - runs[e]);
            close_row(words, w);
            row_store(r, i, words);
        };
        involution_steps(h, report ? &progress : nullptr, mirror, [&](int64_t i) { progress.tick(h - i - 1, h); });
    } else {
        const PXIPProgress progress("FlipRunEnds", 53);
        // A run list describes its row from left to right only, so whole rows change places
        // without being rebuilt.
        involution_steps(
            h / 2, report ? &progress : nullptr, [&](int64_t j) { r->RowsSwap(j, h - 1 - j); },
            [&](int64_t j) { progress.tick(h - 1 - j - j - 1, h - 1 - j); });
    }
}

namespace {

// Gives the page a raster-less DIB of the new size with the old structure and attributes.
void vector_dib_resize(HIORRA image, int64_t width, int64_t height) {
    PXPage* page = page_of(image);
    const PXDIB* old = page->DIBGet();
    // RasterAlloc is not called, unlike in target_like: the page's content is in its vector data
    // and the DIB only carries size, structure and attributes. The old DIB must be read before
    // DIBReplace.
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, old->ColorSpaceGet(), old->DepthsGet()));
    PXDIB::AttributesCopy(dib.get(), old);
    page->DIBReplace(dib.release());
}

}  // namespace

void ORb_IP_crop_vector(HIORRA image, int64_t x, int64_t y, int64_t width, int64_t height) {
    YT_EXTRA_DATA record{};
    // A page without a vector record is left as it is, and no error is raised.
    if (ORb_vect_extra_data_get(image, 0, &record) == 0 || !record.data) return;
    const PXDIB* old = page_dib(image);
    // The corners are inclusive, hence the - 1: x 10 with width 5 gives 10 to 14. The rectangle is
    // not clamped here.
    const int64_t rect[4] = {x, y, x + width - 1, y + height - 1};
    PXIPVectorCrop request{record.data, rect, old->WidthGet(), old->HeightGet()};
    ORb_vectman_CROP_call(VECTMAN_BY_FORMAT, record.format, &request);
    // Comes after the filter call, because the request carries the size the page had before the
    // crop.
    vector_dib_resize(image, width, height);
}

void ORb_IP_flip_vector(HIORRA image, uint32_t direction) {
    YT_EXTRA_DATA record{};
    if (ORb_vect_extra_data_get(image, 0, &record) == 0 || !record.data) return;
    // Direction 0 sets the first flag and 1 the second; another value sets neither. The size does
    // not change, so the DIB is kept.
    PXIPVectorFlip request{record.data, direction == 0 ? 1 : 0, direction == 1 ? 1 : 0};
    ORb_vectman_FLIP_call(VECTMAN_BY_FORMAT, record.format, &request);
}

void ORb_IP_rotate_multiple_90_vector(HIORRA image, uint32_t type) {
    YT_EXTRA_DATA record{};
    if (ORb_vect_extra_data_get(image, 0, &record) == 0 || !record.data) return;
    const bool quarter = type == 1 || type == 3;
    double angle = type == 1 ? 90 : type == 2 ? 180 : type == 3 ? 270 : 0;
    // The CAD format gets the angle with the opposite sign: type 1 passes -90.
    if (record.format == VECTMAN_FORMAT_CAD) angle = -angle;
    PXIPVectorRotate request{record.data, quarter ? 1 : 0, angle, 0, 0};
    ORb_vectman_ROTATE_call(VECTMAN_BY_FORMAT, record.format, &request);
    // Only a quarter turn exchanges width and height; a half turn keeps the present DIB.
    if (quarter) {
        const PXDIB* old = page_dib(image);
        vector_dib_resize(image, old->HeightGet(), old->WidthGet());
    }
}

// Type 1 is the clockwise turn and any other value is handled as the three-quarter turn, so a half
// turn must not be sent here.
PXDIB* ORb_IP_rotate_multiple_90_std(PXDIB* source, uint32_t type) {
    const int64_t sw = source->WidthGet(), sh = source->HeightGet(), pb = pixel_bytes(source);
    std::unique_ptr<PXDIB> target = target_like(source, sh, sw);
    const PXIPProgress progress("RotateStd", 98);
    // Target pixel (x, y) of a clockwise turn is source (y, sh - 1 - x); of a three-quarter turn
    // source (sw - 1 - y, x).
    auto* t = static_cast<uint8_t*>(target->RasterPtrGetForWrite());
    const int64_t stride = static_cast<PXDIBStd*>(target.get())->StrideGet();
    for (int64_t i = 0; i < sh; ++i) {
        // Each source row becomes target column i. With rows A B C and D E F, a clockwise turn
        // puts D E F down column 0 and A B C down column 1; a three-quarter turn writes A B C up
        // column 0.
        const int64_t r = type == 1 ? sh - 1 - i : i;
        const auto* s = static_cast<const uint8_t*>(source->RowPtrGet(r));
        uint8_t* column = t + i * pb;
        if (pb == 1) {
            if (type == 1)
                for (int64_t j = 0; j < sw; ++j) column[j * stride] = s[j];
            else
                for (int64_t j = 0; j < sw; ++j) column[(sw - 1 - j) * stride] = s[j];
        } else {
            for (int64_t j = 0; j < sw; ++j) {
                const int64_t row = type == 1 ? j : sw - 1 - j;
                std::memcpy(column + row * stride, s + j * pb, static_cast<std::size_t>(pb));
            }
        }
        progress.tick(i, sh, i, sh);
    }
    target->Flush();
    source->Flush();
    return target.release();
}

PXDIB* ORb_IP_rotate_multiple_90_runends(PXDIB* source, uint32_t type) {
    const int64_t sw = source->WidthGet(), sh = source->HeightGet();
    std::unique_ptr<PXDIB> target = target_like(source, sh, sw);
    PXDIBRunEnds* out = runends_of(target.get());
    // Majority test over every tenth row from the last: the work image starts as the majority
    // value and only the minority's runs are drawn into it.
    int64_t ones = 0, zeros = 0;
    // A sample is enough, because the choice affects only how many pixels are drawn and not the
    // result. With 25 rows it reads rows 24, 14 and 4.
    for (int64_t r = sh - 1; r >= 0; r -= 10) {
        const int64_t* runs = row_of(source, r);
        const int64_t n = boundaries(runs);
        int64_t prev = 0;
        for (int64_t e = 1; e <= n + 1; ++e) {
            // The run after the last boundary goes on to the row's end. Boundaries 2, 5, 7 in a
            // row of 10 add 4 to ones and 6 to zeros.
            const int64_t end = e <= n ? runs[e] : sw;
            ((e % 2 == 1) ? ones : zeros) += end - prev;
            prev = end;
        }
    }
    const bool draw_ones = zeros > ones;
    // Rounds the row up to whole groups of four bytes: 32 pixels take 4 bytes, 33 take 8.
    const int64_t row_bytes = ((sh + 31) >> 3) & ~int64_t{3};
    const int64_t total = px_checked_mul(row_bytes, sw);
    if (!px_raster_size_ok(total)) PX_RAISE(-401, "Can't allocate the image", sh, sw);
    std::vector<uint8_t> work(static_cast<std::size_t>(total), draw_ones ? 0x00 : 0xFF);
    const int32_t line = type == 1 ? 587 : 730;
    const PXIPProgress progress("RotateRunEnds", line);
    for (int64_t i = 0; i < sh; ++i) {
        const int64_t* runs = row_of(source, i);
        const int64_t n = boundaries(runs);
        const int64_t X = type == 1 ? sh - 1 - i : i;
        // The leftmost pixel is the highest bit: X 10 is byte 1, bit 0x20.
        const uint8_t bit = static_cast<uint8_t>(0x80u >> (X & 7));
        uint8_t* column = work.data() + (X >> 3);
        // Runs alternate 1, 0, 1, ...: run e spans [runs[e - 1], runs[e]) with runs[0] read as 0.
        for (int64_t e = draw_ones ? 1 : 2; e <= n + 1; e += 2) {
            // runs[0] holds the word count and not a boundary, so the first run needs its own
            // start. With boundaries 2, 5, 7, drawing 1s covers 0 to 1 and 5 to 6.
            const int64_t x0 = e == 1 ? 0 : runs[e - 1];
            const int64_t x1 = e <= n ? runs[e] : sw;
            for (int64_t x = x0; x < x1; ++x) {
                // A horizontal run becomes a vertical one: the same bit is changed in one target
                // row after another.
                const int64_t row = type == 1 ? x : sw - 1 - x;
                uint8_t& byte = column[row * row_bytes];
                byte = draw_ones ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
            }
        }
        progress.tick(i, sh, i, sh);
    }
    // Runs can be built only now, as each source row adds just one bit to every target row.
    for (int64_t j = 0; j < sw; ++j) {
        int64_t* runs = runs_row_alloc(sh);
        packed_to_runs(work.data() + j * row_bytes, runs, sh);
        out->RowSet(j, runs);
    }
    return target.release();
}
