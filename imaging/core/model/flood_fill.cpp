#include "flood_fill.h"

#include <cstring>
#include <vector>

#include "model_guard.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/px_exception.h"

namespace {

// A span of row y, [left, right], filled already; the rows above and below it still have to be
// scanned for region pixels that touch it.
struct PXSpan {
    int64_t left;
    int64_t right;
    int64_t y;
};

class region_filler {
public:
    region_filler(PXDIB* dib, const uint8_t* fill, const uint8_t* border, const uint8_t* seed_value)
        : dib_(dib),
          fill_(fill),
          border_(border),
          seed_(seed_value),
          bytes_(dib->StorageBitsGet() / 8 * dib->ChannelCount()) {}

    void Run(int64_t x, int64_t y) {
        Push(FillSpan(x, y));
        while (!stack_.empty()) {
            const PXSpan s = stack_.back();
            stack_.pop_back();
            Scan(s, s.y - 1);
            Scan(s, s.y + 1);
            dib_->RowFlush(s.y);
        }
        stack_.clear();
        stack_.shrink_to_fit();
        dib_->Flush();
    }

private:
    uint8_t* At(int64_t x, int64_t y) const { return static_cast<uint8_t*>(dib_->RowPtrGetForWrite(y)) + x * bytes_; }
    bool Equal(const uint8_t* a, const uint8_t* b) const {
        return std::memcmp(a, b, static_cast<std::size_t>(bytes_)) == 0;
    }
    bool Belongs(int64_t x, int64_t y) const {
        const uint8_t* p = At(x, y);
        if (border_) return !Equal(p, border_) && !Equal(p, fill_);
        return Equal(p, seed_);
    }
    void Set(int64_t x, int64_t y) { std::memcpy(At(x, y), fill_, static_cast<std::size_t>(bytes_)); }

    // Fills the run of region pixels through (x, y) in row y; x must belong to the region.
    PXSpan FillSpan(int64_t x, int64_t y) {
        int64_t left = x;
        int64_t right = x;
        Set(x, y);
        while (left > 0 && Belongs(left - 1, y)) Set(--left, y);
        while (right < dib_->WidthGet() - 1 && Belongs(right + 1, y)) Set(++right, y);
        return PXSpan{left, right, y};
    }

    // Every run of region pixels in row y that touches the span's columns.
    void Scan(const PXSpan& s, int64_t y) {
        if (y < 0 || y >= dib_->HeightGet()) return;
        for (int64_t x = s.left; x <= s.right; ++x) {
            if (!Belongs(x, y)) continue;
            const PXSpan found = FillSpan(x, y);
            Push(found);
            x = found.right;
        }
    }

    void Push(const PXSpan& s) {
        // Grown in steps of 16 records, as the span records are small and most fills shallow.
        if (stack_.size() == stack_.capacity()) stack_.reserve(stack_.capacity() + 16);
        stack_.push_back(s);
    }

    PXDIB* dib_;
    const uint8_t* fill_;
    const uint8_t* border_;
    const uint8_t* seed_;
    int64_t bytes_;
    std::vector<PXSpan> stack_;
};

}  // namespace

int32_t iPX_DIB_flood_fill(HIORRA image, int64_t x, int64_t y, const void* fill, const void* border) {
    return model_guard([&] {
        PXPage* page = page_of(image);
        if (!image) PX_RAISE(-401, nullptr, 0, 0);
        if (!page) PX_RAISE(-3060, "Invalid image handle specified.", 0, 0);
        PXDIB* dib = page->DIBGet();
        if (!dib || dib->IsEmpty() || !fill) PX_RAISE(-401, nullptr, 0, 0);
        if (dib->KindGet() != PX_DIB_KIND_STD) PX_RAISE(-401, "Flood fill needs a standard DIB.", 0, 0);
        if (x < 0 || x >= dib->WidthGet() || y < 0 || y >= dib->HeightGet()) PX_RAISE(-401, nullptr, x, y);
        const int64_t bytes = dib->StorageBitsGet() / 8 * dib->ChannelCount();
        const auto* f = static_cast<const uint8_t*>(fill);
        const auto* b = static_cast<const uint8_t*>(border);
        const uint8_t* seed_pixel = static_cast<const uint8_t*>(dib->RowPtrGet(y)) + x * bytes;
        // The seed's value is copied: the fill overwrites the seed pixel first.
        std::vector<uint8_t> seed(seed_pixel, seed_pixel + bytes);
        const auto same = [&](const uint8_t* a, const uint8_t* c) {
            return std::memcmp(a, c, static_cast<std::size_t>(bytes)) == 0;
        };
        if (b ? (same(seed.data(), b) || same(seed.data(), f)) : same(seed.data(), f)) return;
        region_filler(dib, f, b, seed.data()).Run(x, y);
    });
}
