// The effects that are small kernels run through the matrix convolution: emboss (a 2 x 2
// directional difference shown around middle grey), motion (a line of ones trailing to one side)
// and stitch (a 5 x 5 Laplacian followed by an emboss).
#include <algorithm>
#include <climits>

#include "ip_filter.h"
#include "ip_fx.h"
#include "model/px_dib.h"

namespace {

// Output forms of the convolution.
constexpr int32_t kLimited = 0;   // limited to the channel's range
constexpr int32_t kMirrored = 1;  // negative results mirrored, then limited
constexpr int32_t kAroundMiddle = 3;

// Sets a cell when it lies in the kernel (a kernel cut to a small image loses the others).
void cell_set(PXIPKernel& k, int64_t row, int64_t column, int64_t value) {
    if (row >= 0 && row < k.height && column >= 0 && column < k.width) k.at(row, column) = value;
}

}  // namespace

PXIPKernel ORb_FX_emboss_kernel_build(int32_t direction, double normaliser, const PXDIB* dib) {
    PXIPKernel k(2, 2, normaliser, dib);
    // {row, column} of the +1 and of the -1 cell per direction 1 .. 8.
    static constexpr int64_t kCells[8][4] = {
        {1, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
    };
    if (direction >= 1 && direction <= 8) {
        const int64_t* c = kCells[direction - 1];
        cell_set(k, c[0], c[1], 1);
        cell_set(k, c[2], c[3], -1);
    }
    return k;
}

bool ORb_FX_motion_kernel_build(PXIPKernel& kernel, PXIPArea& rect, int64_t a, int32_t direction, const PXDIB* dib,
                                const PXIPArea& area) {
    rect = area;
    const double scaled = static_cast<double>(a) * 0.7071067811865;
    const int64_t f = scaled >= INT32_MIN && scaled <= INT32_MAX ? static_cast<int64_t>(scaled) : INT32_MIN;
    const int64_t F = std::max<int64_t>(f, 3);
    struct shape {
        int64_t w, h, r0, c0, dr, dc, dx, dy, dw, dh;
    };
    shape s{};
    switch (direction) {
        case 1: s = {1, a, a - 1, 0, -1, 0, 0, 0, 0, 0}; break;
        case 2: s = {F, F, F - 1, 0, -1, 1, 1, 1, -2, -2}; break;
        case 3: s = {a, 1, 0, 0, 0, 1, 0, 0, 0, 0}; break;
        case 4: s = {F, F, 0, 0, 1, 1, 1, 1, -2, -2}; break;
        case 5: s = {1, a, 0, 0, 1, 0, 0, 0, 0, 0}; break;
        case 6: s = {F, F, 0, F - 1, 1, -1, 0, 1, -1, 0}; break;
        case 7: s = {a, 1, 0, a - 1, 0, -1, 0, 0, -1, 0}; break;
        case 8: s = {F, F, F - 1, F - 1, -1, -1, 0, 0, -1, -1}; break;
        default: return false;
    }
    const int64_t n = std::max(s.w, s.h) / 2;
    if (s.w < 1 || s.h < 1 || n < 1) return false;
    rect.x += s.dx;
    rect.y += s.dy;
    rect.width += s.dw;
    rect.height += s.dh;
    kernel = PXIPKernel(s.w, s.h, 1.0 / static_cast<double>(n), dib);
    // Only the cells inside the kernel cut to the image can be set: the steps i = 0 .. n - 1 whose
    // row and column both lie in it.
    int64_t lo = 0, hi = n - 1;
    const auto keep = [&](int64_t start, int64_t step, int64_t extent) {
        if (step == 0) {
            if (start < 0 || start >= extent) hi = -1;
        } else if (step > 0) {
            lo = std::max(lo, -start);
            hi = std::min(hi, extent - 1 - start);
        } else {
            lo = std::max(lo, start - extent + 1);
            hi = std::min(hi, start);
        }
    };
    keep(s.r0, s.dr, kernel.height);
    keep(s.c0, s.dc, kernel.width);
    for (int64_t i = lo; i <= hi; ++i) kernel.at(s.r0 + s.dr * i, s.c0 + s.dc * i) = 1;
    return lo <= hi;
}

PXDIB* ORb_FX_emboss_std(PXDIB* dib, double depth, int32_t direction, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area) {
    PXIPKernel k = ORb_FX_emboss_kernel_build(direction, depth, dib);
    return ORb_IP_convolve_kernel_std(dib, k, kAroundMiddle, 0, colorspace, channels, area);
}

PXDIB* ORb_FX_motion_std(PXDIB* dib, int64_t length, int32_t direction, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area) {
    PXIPKernel k;
    PXIPArea rect;
    // An empty kernel (direction outside 1 .. 8, a line too short or cut away) changes nothing.
    if (!ORb_FX_motion_kernel_build(k, rect, length, direction, dib, area)) return dib;
    if (rect.width < 1 || rect.height < 1) return dib;
    return ORb_IP_convolve_kernel_std(dib, k, kLimited, 0, colorspace, channels, rect);
}

PXDIB* ORb_FX_stitch_std(PXDIB* dib, int32_t direction, double depth, int32_t colorspace,
                         const std::vector<int64_t>* channels, const PXIPArea& area) {
    // The Laplacian's cells add up to 0, so its normaliser is the depth itself.
    if (std::min(dib->WidthGet(), dib->HeightGet()) >= 2) {
        PXIPKernel laplace = ORb_IP_edge_kernel(4, dib, depth);
        ORb_IP_convolve_kernel_std(dib, laplace, kMirrored, 0, colorspace, channels, area);
    }
    PXIPKernel emboss = ORb_FX_emboss_kernel_build(direction, depth, dib);
    return ORb_IP_convolve_kernel_std(dib, emboss, kAroundMiddle, 0, colorspace, channels, area);
}
