#include "layer_compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "colour/colorspace_engine.h"
#include "nr_regions.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_palette.h"
#include "px_raster_accessor.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Samples of one row segment, one unsigned value per channel per pixel.
class sample_row {
public:
    explicit sample_row(const PXDIB* dib)
        : dib_(const_cast<PXDIB*>(dib)),
          channels_(dib->ChannelCount()),
          unit_(dib->KindGet() == PX_DIB_KIND_RUNENDS ? 1 : dib->StorageBitsGet() / 8) {}

    void read(int64_t x, int64_t y, int64_t count) {
        bytes_.resize(static_cast<std::size_t>(count * channels_ * unit_));
        dib_->RowSegmentGet(x, y, count, bytes_.data(), static_cast<int64_t>(bytes_.size()), PX_PIXEL_UNPACKED);
    }
    void write(int64_t x, int64_t y, int64_t count) {
        dib_->RowSegmentSet(x, y, count, bytes_.data(), static_cast<int64_t>(bytes_.size()), PX_PIXEL_UNPACKED);
    }
    uint32_t get(int64_t pixel, int64_t channel) const {
        const uint8_t* p = bytes_.data() + (pixel * channels_ + channel) * unit_;
        if (unit_ == 1) return *p;
        if (unit_ == 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    void set(int64_t pixel, int64_t channel, uint32_t value) {
        uint8_t* p = bytes_.data() + (pixel * channels_ + channel) * unit_;
        if (unit_ == 1) {
            *p = static_cast<uint8_t>(value);
        } else if (unit_ == 2) {
            const auto v = static_cast<uint16_t>(value);
            std::memcpy(p, &v, 2);
        } else {
            std::memcpy(p, &value, 4);
        }
    }
    int64_t channels() const { return channels_; }

private:
    PXDIB* dib_;
    int64_t channels_;
    int64_t unit_;
    std::vector<uint8_t> bytes_;
};

uint32_t mix(double a, double weight_a, double b, double max) {
    const double v = std::nearbyint(a * weight_a + b * (1.0 - weight_a));
    return static_cast<uint32_t>(std::clamp(v, 0.0, max));
}

bool region_inside(const PXROIRecord* region, int64_t lx, int64_t ly) {
    if (!region || !ORr_NRA_mask_validate(region)) return true;
    auto* mask = static_cast<PXDIBRunEnds*>(page_dib(region->mask));
    const int64_t mx = lx - region->x, my = ly - region->y;
    if (mx < 0 || my < 0 || mx >= mask->WidthGet() || my >= mask->HeightGet()) return false;
    return runs_pixel_value(static_cast<const int64_t*>(mask->RowPtrGet(my)), mx) != 0;
}

}  // namespace

HIORRA layer_convert(HIORRA layer, const PXColorSpace& colorspace, const PXChannelDepths& depths) {
    const PXDIB* source = page_dib(layer);
    if (!source || source->IsEmpty()) PX_RAISE(-1005, nullptr, 0, 0);
    const int64_t w = source->WidthGet(), h = source->HeightGet();
    std::unique_ptr<PXColorSpaceConverter> engine(
        PXColorSpaceConverter_new_from_dib(source, colorspace, depths.Data(), depths.Count(), nullptr));
    std::unique_ptr<PXDIB> target(engine->ConvertDIB(const_cast<PXDIB*>(source)));
    HIORRA made = nullptr;
    const int32_t before = KR_error_check();
    ORb_image_create_from_DIB(target.release(), &made);
    if (!made || KR_error_check() != before) {
        if (made) iPX_image_delete(made);
        PX_RAISE(-1000, nullptr, w, h);
    }
    return made;
}

void layer_blend_std(HIORRA composite, HIORRA layer, const layer_blend_request& request) {
    PXDIB* c = page_dib(composite);
    const PXDIB* l = page_dib(layer);
    if (!c || !l || c->IsEmpty() || l->IsEmpty()) return;
    const int64_t sx = std::max<int64_t>(-request.x, 0), sy = std::max<int64_t>(-request.y, 0);
    const int64_t tx = std::max<int64_t>(request.x, 0), ty = std::max<int64_t>(request.y, 0);
    if (tx >= c->WidthGet() || ty >= c->HeightGet()) return;
    const int64_t w = std::min(l->WidthGet() - sx, c->WidthGet() - tx);
    const int64_t h = std::min(l->HeightGet() - sy, c->HeightGet() - ty);
    if (w <= 0 || h <= 0) return;

    sample_row target(c), source(l);
    const int64_t colour = std::min(request.mode == layer_blend_mode::alpha ? request.alpha_index : c->ChannelCount(),
                                    std::min(c->ChannelCount(), l->ChannelCount()));
    const bool target_alpha = c->ColorSpaceGet().HasAlpha() && request.mode == layer_blend_mode::alpha &&
                              c->ChannelCount() > request.alpha_index;
    const double source_alpha_max = request.mode == layer_blend_mode::alpha && request.alpha_index < l->ChannelCount()
                                        ? px_sample_max(l->DepthsGet()[request.alpha_index])
                                        : 1.0;
    const double target_alpha_max = target_alpha ? px_sample_max(c->DepthsGet()[request.alpha_index]) : 1.0;
    const double share = std::clamp(request.percent, 0.0, 100.0) / 100.0;

    for (int64_t r = 0; r < h; ++r) {
        target.read(tx, ty + r, w);
        source.read(sx, sy + r, w);
        for (int64_t p = 0; p < w; ++p) {
            if (!region_inside(request.region, sx + p, sy + r)) continue;
            switch (request.mode) {
                case layer_blend_mode::paste:
                    for (int64_t k = 0; k < colour; ++k) target.set(p, k, source.get(p, k));
                    break;
                case layer_blend_mode::percent:
                    for (int64_t k = 0; k < colour; ++k) {
                        target.set(p, k,
                                   mix(source.get(p, k), share, target.get(p, k), px_sample_max(c->DepthsGet()[k])));
                    }
                    break;
                case layer_blend_mode::alpha: {
                    if (request.alpha_index >= l->ChannelCount()) break;
                    const double as = source.get(p, request.alpha_index) / source_alpha_max;
                    if (!target_alpha) {
                        for (int64_t k = 0; k < colour; ++k) {
                            target.set(p, k,
                                       mix(source.get(p, k), as, target.get(p, k), px_sample_max(c->DepthsGet()[k])));
                        }
                        break;
                    }
                    // Layer over a composite that has transparency of its own.
                    const double ad = target.get(p, request.alpha_index) / target_alpha_max;
                    const double ar = as + ad * (1.0 - as);
                    for (int64_t k = 0; k < colour; ++k) {
                        const double v =
                            ar > 0 ? (source.get(p, k) * as + target.get(p, k) * ad * (1.0 - as)) / ar : 0.0;
                        target.set(p, k,
                                   static_cast<uint32_t>(std::clamp(
                                       std::nearbyint(v), 0.0, static_cast<double>(px_sample_max(c->DepthsGet()[k])))));
                    }
                    target.set(p, request.alpha_index, static_cast<uint32_t>(std::nearbyint(ar * target_alpha_max)));
                    break;
                }
            }
        }
        target.write(tx, ty + r, w);
    }
}
