// The 3 x 3 majority filter of run-ends DIBs, worked on the run lists: every rank filter asked of
// a 1-bit page comes here. Three rows are walked side by side with one cursor each; no row is
// unpacked into pixels.
#include <algorithm>
#include <memory>
#include <vector>

#include "ip_filter.h"
#include "ip_frame.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kModule = "DespeckleRunEnds";

// The value of a run list at increasing columns: the index of the first listed position beyond
// the column, odd for value 1 and even for value 0.
class RunCursor {
public:
    RunCursor(const int64_t* runs, int64_t width) : runs_(runs), width_(width) {}
    // Moves to column x (never backwards); columns left of the row are 1, columns beyond its right
    // end repeat its last pixel.
    int64_t at(int64_t x) {
        if (x < 0) return 1;
        x = std::min(x, width_ - 1);
        while (index_ < runs_[0] && runs_[index_] <= x) ++index_;
        return index_ & 1;
    }

private:
    const int64_t* runs_;
    int64_t width_;
    int64_t index_ = 1;
};

const int64_t* row_of(PXDIB* dib, int64_t y) { return static_cast<const int64_t*>(dib->RowPtrGet(y)); }

}  // namespace

PXDIB* ORb_IP_despeckle_runends(PXDIB* source, YT_RECT* rect) {
    auto* runends = dynamic_cast<PXDIBRunEnds*>(source);
    if (!runends) PX_raise_error(-401, nullptr, 0, 0, kModule, 40);
    const int64_t width = source->WidthGet();
    const int64_t height = source->HeightGet();
    if (rect->right < rect->left || rect->bottom < rect->top || rect->right == rect->left ||
        rect->bottom == rect->top) {
        rect->left = 0;
        rect->top = 0;
        rect->right = width - 1;
        rect->bottom = height - 1;
    }
    if (height < 2) PX_raise_error(-401, "Image height is less than 2", height, 0, kModule, 54);
    const int64_t left = std::clamp<int64_t>(rect->left, 0, width - 1);
    const int64_t right = std::clamp<int64_t>(rect->right, left, width - 1);
    const int64_t top = std::clamp<int64_t>(rect->top, 0, height - 1);
    const int64_t bottom = std::clamp<int64_t>(rect->bottom, top, height - 1);

    std::unique_ptr<PXDIB> target(DIB_object_create(width, height, source->ColorSpaceGet(), source->DepthsGet()));
    target->RasterAlloc();
    if (target->IsEmpty()) PX_raise_error(-1000, nullptr, width, height, kModule, 62);
    PXDIB::AttributesCopy(target.get(), source);
    auto* out = static_cast<PXDIBRunEnds*>(target.get());
    for (int64_t y = 0; y < top; ++y) out->RowCopyIn(y, row_of(source, y));
    for (int64_t y = bottom + 1; y < height; ++y) out->RowCopyIn(y, row_of(source, y));

    const PXIPProgress progress(kModule, 95);
    std::vector<int64_t> words;
    words.reserve(static_cast<std::size_t>(width) + 4);
    const int64_t rows = bottom - top + 1;
    for (int64_t r = top; r <= bottom; ++r) {
        // A neighbour beyond the rectangle is the row itself.
        const int64_t* own = row_of(source, r);
        RunCursor cursors[3] = {{row_of(source, r > top ? r - 1 : r), width},
                                {own, width},
                                {row_of(source, r < bottom ? r + 1 : r), width}};
        words.assign(1, 0);
        int64_t j = 1;
        while (j < own[0] - 3 && own[j] <= left - 1) words.push_back(own[j++]);
        int64_t current = RunCursor(own, width).at(left - 1);
        // Ring of the last three column sums of value-1 pixels.
        int64_t sums[3];
        for (int64_t c = 0; c < 2; ++c) {
            const int64_t x = left - 1 + c;
            sums[c] = cursors[0].at(x) + cursors[1].at(x) + cursors[2].at(x);
        }
        for (int64_t x = left + 1; x <= right + 1; ++x) {
            sums[(x - left + 1) % 3] = cursors[0].at(x) + cursors[1].at(x) + cursors[2].at(x);
            const int64_t value = sums[0] + sums[1] + sums[2] >= 5 ? 1 : 0;
            if (value != current) {
                words.push_back(x - 1);
                current = value;
            }
        }
        if (right + 1 < width) {
            RunCursor after(own, width);
            if (after.at(right + 1) != current) words.push_back(right + 1);
            while (j < own[0] - 3 && own[j] <= right + 1) ++j;
            while (j < own[0] - 3 && own[j] < width) words.push_back(own[j++]);
        }
        words.insert(words.end(), {width, width, width});
        words[0] = std::ssize(words);
        out->RowCopyIn(r, words.data());
        progress.tick(bottom - r, rows);
    }
    return target.release();
}
