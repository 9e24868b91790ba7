// The entries of the neighbourhood filters, the frame, the drop shadow and the colour count, and
// the implementations their rows of the operation table call with the dispatcher's working model,
// channels and area.
#include <cmath>

#include "ip_arith.h"
#include "ip_channels.h"
#include "ip_filter.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// A call without arguments (the table run directly) takes the defaults: nothing to count into.
const PXIPFilterArgs& args_of(const PXIPCall& c) {
    // Static because a reference to it is returned. With these defaults the kernel check fails on
    // the null matrix, while the colour count merely stores nothing.
    static const PXIPFilterArgs none;
    return c.args ? *static_cast<const PXIPFilterArgs*>(c.args) : none;
}
const PXIPFilterArgs& args_of(const PXIPWork& w) { return args_of(*w.call); }

// The name selects the operation. args is a local of the calling entry and travels by address, so
// it is valid only until that entry returns.
int32_t filter_call(const char* operation, HIORRA image, const YT_RECT* rect, PXIPFilterArgs& args,
                    uint32_t flags = 0) {
    return iPX_IP_run_named(operation, image, rect, &args, flags);
}

// Does not return, so a check can call it as its last word and the code after a failed test is not
// reached.
[[noreturn]] void invalid(int64_t value1, int64_t value2 = 0) {
    PX_raise_error(-401, nullptr, value1, value2, PX_IP_MODULE_ENTRY, 0);
}

// Erosion, dilation and the colour count work in the low byte of the DIB's own colour space.
void own_model(PXIPWork& w) {
    // Replaces the colour space and channels the dispatcher chose. The list is built from the new
    // colour space, so this assignment has to come first.
    w.colorspace = w.dib->ColorSpaceGet().value() & 0xFF;
    ORb_IP_channel_list_all(w.colorspace, &w.channels);
}

bool runends(const PXIPWork& w) { return w.dib->KindGet() == PX_DIB_KIND_RUNENDS; }

}  // namespace

void ORb_IP_gaussian_check(const PXIPCall& call) {
    const double radius = args_of(call).value;
    // Written as a negated comparison so that NaN is refused along with negative radii; 0 passes.
    if (!(radius >= 0)) invalid(0);
}

// The null test covers a missing matrix, the size tests an empty one. Erosion and dilation store
// their one size in both width and height, so their arguments have the same shape.
void ORb_IP_kernel_check(const PXIPCall& call) {
    const PXIPFilterArgs& a = args_of(call);
    if (!a.matrix || a.width < 1 || a.height < 1) invalid(a.width, a.height);
}

// Only a negative width is refused here; 0 passes. The upper bound depends on the mode and the DIB
// size and is tested in ORb_IP_draw_frame_row.
void ORb_IP_frame_check(const PXIPCall& call) {
    const PXIPFilterArgs& a = args_of(call);
    if (a.width < 0) invalid(a.width);
}

// A check receives the call and no work record, so the DIB is taken from the page. Both pixels are
// tested against that same DIB.
void ORb_IP_drop_shadow_check(const PXIPCall& call) {
    const PXIPFilterArgs& a = args_of(call);
    const PXDIB* dib = page_dib(call.image);
    ORb_IP_pixel_check(dib, a.shadow);
    ORb_IP_pixel_check(dib, a.background);
}

// The filter changes w.dib in place, so its returned pointer is dropped and null reports that
// there is no new DIB. The other in-place rows answer the same way.
PXDIB* ORb_IP_sharpen_row(const PXIPOperation&, PXIPWork& w) {
    ORb_IP_sharpen_std(w.dib, args_of(w).code, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_smooth_row(const PXIPOperation&, PXIPWork& w) {
    ORb_IP_smooth_std(w.dib, args_of(w).code, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_gaussian_blur_row(const PXIPOperation&, PXIPWork& w) {
    ORb_IP_gaussian_blur_std(w.dib, args_of(w).value, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_unsharp_mask_row(const PXIPOperation&, PXIPWork& w) {
    const PXIPFilterArgs& a = args_of(w);
    // value carries the radius here; in other rows the same field is the normaliser or the angle.
    ORb_IP_unsharp_mask_std(w.dib, a.value, a.amount, a.threshold, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_edge_map_row(const PXIPOperation&, PXIPWork& w) {
    ORb_IP_edge_map_std(w.dib, args_of(w).code, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_convolve_matrix_row(const PXIPOperation&, PXIPWork& w) {
    const PXIPFilterArgs& a = args_of(w);
    // value is the normaliser and code the output form, matching what iPX_IP_convolve_matrix
    // stored.
    ORb_IP_convolve_matrix_std(w.dib, a.matrix, a.width, a.height, a.value, a.code, a.add_source, w.colorspace,
                               &w.channels, w.area);
    return nullptr;
}

namespace {

// Run-ends pages take the 3 x 3 majority whatever neighbourhood and rank were asked for.
PXDIB* rank_filter(PXIPWork& w, int64_t width, int64_t height, int32_t rank) {
    if (runends(w)) {
        // The area holds sizes but the rectangle is inclusive: x = 10 with width 5 ends at 14. A
        // local copy is passed because the despeckle may write the rectangle back, which leaves
        // w.area unchanged.
        YT_RECT rect{w.area.x, w.area.y, w.area.x + w.area.width - 1, w.area.y + w.area.height - 1};
        return ORb_IP_despeckle_runends(w.dib, &rect);
    }
    ORb_IP_rank_filter_std(w.dib, width, height, rank, w.colorspace, &w.channels, w.area);
    return nullptr;
}

}  // namespace

// The rank passes through untranslated: 0 is neither the minimum (1) nor the maximum (2), so the
// filter takes it as the median.
PXDIB* ORb_IP_rank_filter_row(const PXIPOperation&, PXIPWork& w) {
    const PXIPFilterArgs& a = args_of(w);
    return rank_filter(w, a.width, a.height, a.code);
}

// Fixed arguments, a 3 x 3 median; whatever the call carries is not read.
PXDIB* ORb_IP_despeckle_row(const PXIPOperation&, PXIPWork& w) { return rank_filter(w, 3, 3, 0); }

PXDIB* ORb_IP_erode_row(const PXIPOperation&, PXIPWork& w) {
    // Must run before the colour space and channels are handed on below. The matrix is square, so
    // a.width alone gives its size.
    own_model(w);
    const PXIPFilterArgs& a = args_of(w);
    ORb_IP_erode_std(w.dib, a.matrix, a.width, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_dilate_row(const PXIPOperation&, PXIPWork& w) {
    // Same order as in erosion: the model is replaced first, then passed to the filter.
    own_model(w);
    const PXIPFilterArgs& a = args_of(w);
    ORb_IP_dilate_std(w.dib, a.matrix, a.width, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_IP_draw_frame_row(const PXIPOperation&, PXIPWork& w) {
    const PXIPFilterArgs& a = args_of(w);
    const int64_t k = a.width;
    // In place a frame wider than half the image would cover it twice over.
    if (a.code != 1 && (2 * k > w.dib->WidthGet() || 2 * k > w.dib->HeightGet())) invalid(k);
    // Run-ends DIBs take the caller's colour bytes directly; for standard ones they are first made
    // into a pixel of the DIB. The result is returned in both cases, since mode 1 produces a new
    // DIB.
    if (runends(w)) return ORb_IP_draw_frame_runends(w.dib, k, a.code, a.colour);
    const auto colour = ORb_IP_pixel_from_bytes(w.dib, a.colour);
    return ORb_IP_draw_frame_std(w.dib, k, a.code, colour->Data());
}

PXDIB* ORb_IP_drop_shadow_row(const PXIPOperation&, PXIPWork& w) {
    const PXIPFilterArgs& a = args_of(w);
    PXDIB* result = ORb_IP_drop_shadow_std(w.dib, a.width, a.amount, a.value, a.shadow, a.background);
    // A shadow width of 0 or less gives back the input DIB. That becomes null, so the caller does
    // not mistake it for a replacement.
    return result == w.dib ? nullptr : result;
}

PXDIB* ORb_IP_color_count_get_row(const PXIPOperation&, PXIPWork& w) {
    // Rebuilds the full channel list, so the cut below has to follow it. Taking the smaller count
    // keeps resize from lengthening a short list, which would append channel 0 again.
    own_model(w);
    // The colour channels only: alpha and extra channels do not tell colours apart.
    w.channels.resize(static_cast<std::size_t>(
        std::min<int64_t>(std::ssize(w.channels), PXColorSpace::ColorChannelCountOf(w.colorspace))));
    const int64_t count = ORb_IP_color_count_get_std(w.dib, w.colorspace, &w.channels, w.area);
    // The count is computed even when there is nowhere to store it.
    if (args_of(w).count) *args_of(w).count = count;
    return nullptr;
}

int32_t iPX_IP_sharpen(HIORRA image, const YT_RECT* rect, int32_t level) {
    PXIPFilterArgs a;
    a.code = level;
    return filter_call("PX_IP_sharpen", image, rect, a);
}

int32_t iPX_IP_smooth(HIORRA image, const YT_RECT* rect, int32_t size_code) {
    PXIPFilterArgs a;
    a.code = size_code;
    return filter_call("PX_IP_smooth", image, rect, a);
}

int32_t iPX_IP_gaussian_blur(HIORRA image, const YT_RECT* rect, double radius) {
    PXIPFilterArgs a;
    a.value = radius;
    return filter_call("PX_IP_gaussian_blur", image, rect, a);
}

// Along with the matrix convolution, one of the two entries that pass the caller's flags on; the
// others send 0.
int32_t iPX_IP_unsharp_mask(HIORRA image, const YT_RECT* rect, double radius, int64_t amount, int64_t threshold,
                            uint32_t flags) {
    PXIPFilterArgs a;
    a.value = radius;
    a.amount = amount;
    a.threshold = threshold;
    return filter_call("PX_IP_unsharp_mask", image, rect, a, flags);
}

int32_t iPX_IP_edge_map(HIORRA image, const YT_RECT* rect, int32_t type) {
    PXIPFilterArgs a;
    a.code = type;
    return filter_call("PX_IP_edge_map", image, rect, a);
}

// The matrix is borrowed, not copied, and must stay valid for the whole call. Its pointer and size
// are not tested here but in ORb_IP_kernel_check.
int32_t iPX_IP_convolve_matrix(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t width, int64_t height,
                               double normaliser, uint32_t flags, int32_t form, int32_t add_source) {
    PXIPFilterArgs a;
    a.matrix = matrix;
    a.width = width;
    a.height = height;
    a.value = normaliser;
    a.code = form;
    a.add_source = add_source;
    return filter_call("PX_IP_convolve_matrix", image, rect, a, flags);
}

// The caller names the operation, so several named operations can share this entry and differ only
// in size and rank.
int32_t iPX_IP_rank_filter(const char* operation, HIORRA image, const YT_RECT* rect, int64_t width, int64_t height,
                           int32_t rank) {
    PXIPFilterArgs a;
    a.width = width;
    a.height = height;
    a.code = rank;
    return filter_call(operation, image, rect, a);
}

int32_t iPX_IP_despeckle(HIORRA image, const YT_RECT* rect) {
    PXIPFilterArgs a;
    return filter_call("PX_IP_despeckle", image, rect, a);
}

int32_t iPX_IP_erode(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    PXIPFilterArgs a;
    a.matrix = matrix;
    // One size fills both sides, so a test of width and height sees a square matrix.
    a.width = a.height = size;
    return filter_call("PX_IP_erode", image, rect, a);
}

int32_t iPX_IP_dilate(HIORRA image, const YT_RECT* rect, const int64_t* matrix, int64_t size) {
    PXIPFilterArgs a;
    a.matrix = matrix;
    a.width = a.height = size;
    return filter_call("PX_IP_dilate", image, rect, a);
}

int32_t iPX_IP_draw_frame(HIORRA image, int64_t width, int32_t mode, const uint8_t* colour) {
    PXIPFilterArgs a;
    a.width = width;
    a.code = mode;
    a.colour = colour;
    // The null rectangle means the whole image: a frame has no area of its own to choose.
    return filter_call("PX_IP_draw_frame", image, nullptr, a);
}

// The pixels are passed by pointer and checked against the page's DIB later, in
// ORb_IP_drop_shadow_check.
int32_t iPX_IP_drop_shadow(HIORRA image, int64_t shadow_width, int64_t distance, double angle, const PXPixel* shadow,
                           const PXPixel* background) {
    PXIPFilterArgs a;
    a.width = shadow_width;
    a.amount = distance;
    a.value = angle;
    a.shadow = shadow;
    a.background = background;
    return filter_call("PX_IP_drop_shadow", image, nullptr, a);
}

int32_t iPX_IP_color_count_get(HIORRA image, const YT_RECT* rect, int64_t* count) {
    // With no place for the answer nothing is run, and 0 is returned instead of the thread's error
    // count.
    if (!count) return 0;
    PXIPFilterArgs a;
    a.count = count;
    return filter_call("PX_IP_color_count_get", image, rect, a);
}
