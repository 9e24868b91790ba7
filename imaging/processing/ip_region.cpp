// The region mask's follow-ups of the geometric operations. The mask and its position are
// transformed the way the page will be, into a new mask held aside; the page's record takes it
// only once the page operation has succeeded, so a refused or stopped operation leaves page and
// region as they were. Before a mask is resampled it is cut to the page: the parts beyond the
// page cover nothing, and the work stays bounded by the page's own.
#include "ip_region.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "model/raster_pack.h"
#include "runtime/px_exception.h"

namespace {

// ceil(a * b / c) for c > 0, in 128 bits.
int64_t ceil_muldiv(int64_t a, int64_t b, int64_t c) {
    const __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    if (p % c != 0 && p > 0) ++q;
    return static_cast<int64_t>(q);
}

}  // namespace

PXIPRegionFollowUp::PXIPRegionFollowUp(HIORRA source) : source_(source) {
    if (!source || ORr_NRA_get(source, &record_) != 0 || !ORr_NRA_mask_validate(&record_)) return;
    const PXDIB* page = page_dib(source);
    const PXDIB* mask = page_dib(record_.mask);
    if (!page || !mask || mask->KindGet() != PX_DIB_KIND_RUNENDS) return;
    active_ = true;
    flag_ = ORr_NRA_flag_get(source);
    W_ = page->WidthGet();
    H_ = page->HeightGet();
    x_ = record_.x;
    y_ = record_.y;
}

PXIPRegionFollowUp::~PXIPRegionFollowUp() {
    if (mask_) iPX_image_delete(mask_);
}

PXDIB* PXIPRegionFollowUp::mask_dib() const { return page_dib(mask_ ? mask_ : record_.mask); }

void PXIPRegionFollowUp::replace(PXDIB* dib) {
    HIORRA image = nullptr;
    if (ORb_image_create_from_DIB(dib, &image) != 0 || !image) PX_RAISE(-1000, nullptr, 0, 0);
    if (mask_) iPX_image_delete(mask_);
    mask_ = image;
}

bool PXIPRegionFollowUp::cut_to_page() {
    PXDIB* mask = mask_dib();
    const int64_t mw = mask->WidthGet(), mh = mask->HeightGet();
    const int64_t left = std::max<int64_t>(0, -x_), top = std::max<int64_t>(0, -y_);
    const int64_t right = std::min(mw, W_ - x_), bottom = std::min(mh, H_ - y_);
    if (right <= left || bottom <= top) return false;
    if (left == 0 && top == 0 && right == mw && bottom == mh) return true;
    replace(ORb_IP_crop_runends(mask, left, top, right - left, bottom - top));
    x_ += left;
    y_ += top;
    return true;
}

void PXIPRegionFollowUp::flip(uint32_t direction) {
    if (!active_ || !cut_to_page()) return;
    PXDIB* mask = page_dib(duplicate());
    ORb_IP_flip_runends(mask, direction, false);
    if (direction == 0)
        x_ = W_ - mask->WidthGet() - x_;
    else
        y_ = H_ - mask->HeightGet() - y_;
}

void PXIPRegionFollowUp::crop(int64_t left, int64_t top, int64_t width, int64_t height) {
    if (!active_ || width < 1 || height < 1) return;
    x_ -= std::max<int64_t>(left, 0);
    y_ -= std::max<int64_t>(top, 0);
}

void PXIPRegionFollowUp::quarter(uint32_t type) {
    if (!active_ || type < 1 || type > 3 || !cut_to_page()) return;
    PXDIB* mask = mask_dib();
    const int64_t mw = mask->WidthGet(), mh = mask->HeightGet(), x = x_, y = y_;
    if (type == 2) {
        PXDIB* copy = page_dib(duplicate());
        ORb_IP_flip_runends(copy, 0, false);
        ORb_IP_flip_runends(copy, 1, false);
        x_ = W_ - mw - x;
        y_ = H_ - mh - y;
        return;
    }
    replace(ORb_IP_rotate_multiple_90_runends(mask, type));
    // A clockwise turn sends pixel (a, b) to (H - 1 - b, a); the other one to (b, W - 1 - a).
    x_ = type == 1 ? H_ - y - mh : y;
    y_ = type == 1 ? x : W_ - x - mw;
}

void PXIPRegionFollowUp::rotate(double degrees, uint32_t fit) {
    if (!active_ || !cut_to_page()) return;
    // The mask is sampled on the turned page's grid, so it marks exactly the pixels that came
    // from the region.
    replace(ORb_IP_rotate_mask_on_page(mask_dib(), &x_, &y_, W_, H_, degrees, fit));
}

void PXIPRegionFollowUp::resize(int64_t width, int64_t height, const PXInterpolationOptions* options) {
    if (!active_) return;
    const int32_t method = options ? options->method : 0;
    // Canvas and padding place the page unscaled: the mask moves with it, without the parts
    // beyond the old page, which would now lie over the background.
    if (method == PX_INTERP_CANVAS || method == PX_INTERP_PADDING) {
        if (!cut_to_page()) return;
        if (method == PX_INTERP_CANVAS) {
            const auto* canvas = static_cast<const PXCanvasInterpolationOptions*>(options);
            x_ += canvas->x_offset;
            y_ += canvas->y_offset;
        }
        return;
    }
    if (width < 1 || height < 1 || W_ < 1 || H_ < 1 || !cut_to_page()) return;
    // Target pixel t of the page shows source pixel floor(t W / W'); the new mask covers the
    // target pixels whose source pixel lies in the mask and takes its value there.
    PXDIB* mask = mask_dib();
    const int64_t mw = mask->WidthGet(), mh = mask->HeightGet();
    const int64_t x0 = ceil_muldiv(x_, width, W_), x1 = std::max(ceil_muldiv(x_ + mw, width, W_), x0 + 1);
    const int64_t y0 = ceil_muldiv(y_, height, H_), y1 = std::max(ceil_muldiv(y_ + mh, height, H_), y0 + 1);
    const int64_t nw = x1 - x0, nh = y1 - y0;
    // The new mask's rows and row table, and per target column the source column and the row
    // being built (8 and 1 bytes).
    const int64_t tables = px_checked_mul(nw, 9);
    if (!px_raster_size_ok(px_checked_add(px_checked_mul((nw + 7) / 8, nh), tables)) ||
        !px_raster_size_ok(px_checked_mul(nh, 48)))
        PX_RAISE(-401, "Can't allocate the image", nw, nh);
    std::unique_ptr<PXDIB> out(DIB_object_create(nw, nh, mask->ColorSpaceGet(), mask->DepthsGet()));
    out->RasterAlloc();
    if (out->IsEmpty()) PX_RAISE(-1000, nullptr, nw, nh);
    PXDIB::AttributesCopy(out.get(), mask);
    std::vector<int64_t> columns(static_cast<std::size_t>(nw));
    for (int64_t i = 0; i < nw; ++i)
        columns[static_cast<std::size_t>(i)] =
            std::clamp<int64_t>(static_cast<int64_t>(static_cast<__int128>(x0 + i) * W_ / width) - x_, 0, mw - 1);
    std::vector<uint8_t> row(static_cast<std::size_t>(mw)), target(static_cast<std::size_t>(nw));
    int64_t loaded = -1;
    for (int64_t j = 0; j < nh; ++j) {
        const int64_t source_row =
            std::clamp<int64_t>(static_cast<int64_t>(static_cast<__int128>(y0 + j) * H_ / height) - y_, 0, mh - 1);
        if (source_row != loaded) {
            mask->RowSegmentGet(0, source_row, mw, row.data(), mw, PX_PIXEL_UNPACKED);
            for (int64_t i = 0; i < nw; ++i)
                target[static_cast<std::size_t>(i)] =
                    row[static_cast<std::size_t>(columns[static_cast<std::size_t>(i)])];
            loaded = source_row;
        }
        out->RowSegmentSet(0, j, nw, target.data(), nw, PX_PIXEL_UNPACKED);
    }
    replace(out.release());
    x_ = x0;
    y_ = y0;
}

HIORRA PXIPRegionFollowUp::duplicate() {
    if (!mask_) {
        if (iPX_image_duplicate(record_.mask, &mask_) != 0 || !mask_) PX_RAISE(-1000, nullptr, 0, 0);
    }
    return mask_;
}

void PXIPRegionFollowUp::prepare(HIORRA target) {
    if (active_ && target && target != source_) duplicate();
}

void PXIPRegionFollowUp::commit(HIORRA target) {
    if (!active_ || !target) return;
    const bool in_place = target == source_;
    // A copy has its own mask from prepare; the source keeps its record.
    if (!in_place && !mask_) PX_RAISE(-1000, nullptr, 0, 0);
    HIORRA mask = mask_ ? mask_ : record_.mask;
    PXROIRecord updated{x_, y_, mask};
    ORr_NRA_set(target, &updated);
    if (!in_place) ORr_NRA_flag_set(target, flag_);
    if (in_place && mask != record_.mask) iPX_image_delete(record_.mask);
    mask_ = nullptr;
    active_ = false;
}
