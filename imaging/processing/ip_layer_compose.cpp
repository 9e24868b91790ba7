// How the layered-page recomposition combines a layer into its composite, installed into the
// image model: the first layer is copied in (rectangle arithmetic, copy), layers with alpha are
// laid over with the layer blend (mode 2), and the others are mixed in by their opacity through
// the percentage blend on cropped copies, under the layer's region when it has one.
#include <algorithm>

#include "ip_arith.h"
#include "ip_blend.h"
#include "ip_geometry.h"
#include "model/layer_compose.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

namespace {

// The overlap of a layer of size (w, h) at (x, y) with a composite of size (W, H): the layer's
// first column and row, the composite's, and the overlap's size (none when empty).
struct overlap {
    int64_t sx = 0, sy = 0, tx = 0, ty = 0, w = 0, h = 0;
};

bool overlap_of(const PXDIB* c, const PXDIB* l, int64_t x, int64_t y, overlap* o) {
    const int64_t W = c->WidthGet(), H = c->HeightGet();
    if (x >= W || y >= H) return false;
    o->sx = std::max<int64_t>(-x, 0), o->sy = std::max<int64_t>(-y, 0);
    o->tx = std::max<int64_t>(x, 0), o->ty = std::max<int64_t>(y, 0);
    o->w = std::min(l->WidthGet() - o->sx, W - o->tx);
    o->h = std::min(l->HeightGet() - o->sy, H - o->ty);
    return o->w > 0 && o->h > 0;
}

// The opacity blend: copies of the overlap from both images, the layer's region moved onto the
// composite's copy, the percentage blend under it, and the copy put back.
int32_t opacity_blend(HIORRA composite, HIORRA layer, const overlap& o, const layer_blend_request& request) {
    HIORRA c = nullptr, l = nullptr;
    const auto done = [&] {
        if (c) iPX_image_delete(c);
        if (l) iPX_image_delete(l);
        return KR_error_check();
    };
    if (iPX_image_duplicate(composite, &c) != 0 || iPX_image_duplicate(layer, &l) != 0) return done();
    const YT_RECT target{o.tx, o.ty, o.tx + o.w - 1, o.ty + o.h - 1};
    const YT_RECT source{o.sx, o.sy, o.sx + o.w - 1, o.sy + o.h - 1};
    if (iPX_IP_crop(c, &target) != 0 || iPX_IP_crop(l, &source) != 0) return done();
    HIORRA mask = nullptr;
    if (request.region && ORr_NRA_mask_validate(request.region)) {
        // The mask's part over the layer's cropped rectangle, at the copy's origin.
        const PXROIRecord& r = *request.region;
        const YT_RECT cut{o.sx - r.x, o.sy - r.y, o.sx - r.x + o.w - 1, o.sy - r.y + o.h - 1};
        const PXDIB* m = page_dib(r.mask);
        if (cut.right >= 0 && cut.bottom >= 0 && cut.left < m->WidthGet() && cut.top < m->HeightGet() &&
            iPX_image_duplicate(r.mask, &mask) == 0) {
            if (iPX_IP_crop(mask, &cut) == 0) {
                PXROIRecord moved = r;
                moved.mask = mask;
                moved.x = std::max<int64_t>(r.x - o.sx, 0);
                moved.y = std::max<int64_t>(r.y - o.sy, 0);
                iPX_IP_NR_ROI_mask_associate(c, &moved, 1);
            }
        } else {
            return done();  // the region misses the overlap: nothing of the layer shows
        }
    }
    if (iPX_IP_blend_percent(c, l, request.percent, 0, nullptr) == 0)
        iPX_IP_arithmetic_rect_at(composite, c, nullptr, o.tx, o.ty, 10);
    if (mask) {
        iPX_IP_NR_ROI_mask_unassociate(c);
        iPX_image_delete(mask);
    }
    return done();
}

int32_t layer_combine(HIORRA composite, HIORRA layer, const layer_blend_request& request) {
    const PXDIB* c = page_dib(composite);
    const PXDIB* l = page_dib(layer);
    overlap o;
    if (!c || !l || c->IsEmpty() || l->IsEmpty() || !overlap_of(c, l, request.x, request.y, &o))
        return KR_error_check();
    const YT_RECT source{o.sx, o.sy, o.sx + o.w - 1, o.sy + o.h - 1};
    switch (request.mode) {
        case layer_blend_mode::paste: return iPX_IP_arithmetic_rect_at(composite, layer, &source, o.tx, o.ty, 10);
        case layer_blend_mode::alpha: {
            const YT_RECT target{o.tx, o.ty, o.tx + o.w - 1, o.ty + o.h - 1};
            return iPX_IP_layer_blend(composite, &target, layer, &source, nullptr, nullptr, 2);
        }
        case layer_blend_mode::percent: return opacity_blend(composite, layer, o, request);
    }
    return KR_error_check();
}

const bool g_layer_blend_installed = [] {
    ORb_layer_blend_operation_set(layer_combine);
    return true;
}();

}  // namespace
