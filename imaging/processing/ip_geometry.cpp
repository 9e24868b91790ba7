// The front of the geometric operations: interpolation options and background pixels, the
// entries of resize, canvas resize, thumbnails and rotation, and the dispatchers that refuse what
// cannot be done and pick the implementation by page kind.
#include "ip_geometry.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "io/optional_calls.h"
#include "io/save_callbacks.h"
#include "ip_frame.h"
#include "ip_region.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "model/raster_limits.h"
#include "model/vector_page.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// Module name reported with the dispatchers' errors; the public entries report PX_IP_MODULE_ENTRY
// instead.
constexpr const char* kDispatch = "Processing";

// Being noreturn, a check can end in this call and the code below it may rely on the tested
// condition.
[[noreturn]] void raise_at(int32_t code, const char* module, int32_t line) {
    PX_raise_error(code, nullptr, 0, 0, module, line);
}

// The raster check of the dispatchers: an image that is a vector page or has a raster.
bool raster_ok(HIORRA image) {
    if (!image || !page_of(image)) return false;
    // A vector page passes without a look at its DIB, so callers must branch on the page kind
    // before they use page_dib.
    if (iPX_image_is_vector(image)) return true;
    const PXDIB* dib = page_dib(image);
    return dib && !dib->IsEmpty();
}

// False for null, so a page without a DIB takes the standard branch wherever this picks between
// two functions.
bool runends(const PXDIB* dib) { return dib && dib->KindGet() == PX_DIB_KIND_RUNENDS; }

void install(HIORRA image, PXDIB* dib) {
    PXPage* page = page_of(image);
    // A crop with a width or height below 1 hands back the source DIB itself; the page then
    // already holds it and nothing is replaced. A null result leaves the page as it was.
    if (dib && page && dib != page->DIBGet()) page->DIBReplace(dib);
}

// Owns a temporary image handle.
struct image_holder {
    HIORRA h = nullptr;
    ~image_holder() {
        // Also runs while an exception unwinds, so a copy whose operation failed does not leak.
        if (h) iPX_image_delete(h);
    }
    // Hands the handle to the caller and clears h, which keeps the destructor from deleting it.
    HIORRA release() {
        HIORRA r = h;
        h = nullptr;
        return r;
    }
};

// The copy is written straight into the holder, which owns it from then on; the returned handle is
// only borrowed. A failing code and a null handle both raise -1.
HIORRA duplicate(HIORRA image, image_holder& holder) {
    if (iPX_image_duplicate(image, &holder.h) != 0 || !holder.h) PX_RAISE(-1, nullptr, 0, 0);
    return holder.h;
}

// Writers embed thumbnails through the save road's resized get, which calls the thumbnail entry.
const bool g_thumbnail_installed = [] {
    // Runs during static initialisation; the bool exists only so that there is an initialiser to
    // run.
    IO_thumbnail_operation_set(iPX_IP_thumbnail_create);
    return true;
}();

// Keeps the low 32 bits and reads them as signed: 2^32 + 1 becomes 1, and 2^31 becomes
// -2147483648.
int32_t int32_of(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

std::unique_ptr<PXPixel> ORb_IP_background_pixel(HIORRA image, const uint8_t* background) {
    const PXDIB* dib = page_dib(image);
    // Without a DIB there is no channel layout to follow; a default pixel is returned rather than
    // null, so callers can pass on its address untested.
    if (!dib) return std::make_unique<PXPixel>();
    return ORb_IP_pixel_from_bytes(dib, background);
}

PXInterpolationOptions* ORb_IP_interpolation_options_create(HIORRA image, const uint8_t* background, uint32_t method,
                                                            int32_t value, int32_t second,
                                                            std::unique_ptr<PXPixel>* holder) {
    // Refused ahead of the switch, so that whatever falls through it can only be method 4 or 9.
    if (method > 9) raise_at(-401, PX_IP_MODULE_ENTRY, 149);
    // Only methods 5 to 7 use the clamped number: 250 becomes 100 and -5 becomes 0.
    const int32_t clamped = std::clamp(value, 0, 100);
    switch (method) {
        case 0: return new (std::nothrow) PXNoneInterpolationOptions();
        case 1: return new (std::nothrow) PXAverageInterpolationOptions();
        case 2: return new (std::nothrow) PXBilinearInterpolationOptions();
        case 3: return new (std::nothrow) PXNearestNeighborInterpolationOptions();
        case 5: return new (std::nothrow) PXGrayScaleInterpolationOptions(clamped);
        case 6: return new (std::nothrow) PXPreserveWhiteInterpolationOptions(clamped);
        case 7: return new (std::nothrow) PXPreserveBlackInterpolationOptions(clamped);
        case 8: return new (std::nothrow) PXBicubicInterpolationOptions();
        default: break;
    }
    *holder = ORb_IP_background_pixel(image, background);
    // The options keep a bare pointer into holder, so the holder must outlive them.
    if (method == 4) return new (std::nothrow) PXPaddingInterpolationOptions(holder->get());
    // Here value and second are the x and y offsets of the canvas. They are passed unclamped,
    // since an offset may be negative or above 100.
    return new (std::nothrow) PXCanvasInterpolationOptions(holder->get(), value, second);
}

void ORb_IP_flip_dispatch(HIORRA image, uint32_t direction, bool report) {
    if (!raster_ok(image)) raise_at(-1, kDispatch, 147);
    if (iPX_image_is_vector(image)) return ORb_IP_flip_vector(image, direction);
    // Flips change the rows of the page's own DIB, so unlike a crop or a quarter turn there is
    // nothing to install afterwards.
    PXDIB* dib = page_dib(image);
    if (runends(dib))
        ORb_IP_flip_runends(dib, direction, report);
    else
        ORb_IP_flip_std(dib, direction, report);
}

void ORb_IP_crop_dispatch(HIORRA image, int64_t left, int64_t top, int64_t width, int64_t height) {
    if (!raster_ok(image)) raise_at(-1, kDispatch, 179);
    if (iPX_image_is_vector(image)) return ORb_IP_crop_vector(image, left, top, width, height);
    PXDIB* dib = page_dib(image);
    // The old raster stays in the page until the new one is complete; a crop that throws leaves
    // the page untouched.
    install(image, runends(dib) ? ORb_IP_crop_runends(dib, left, top, width, height)
                                : ORb_IP_crop_std(dib, left, top, width, height));
}

namespace {

// The resize and thumbnail refusals: no image or raster, a size not above 0, a method the DIB
// kind does not take.
void resize_refusals(HIORRA image, int64_t width, int64_t height, const PXInterpolationOptions* options, int32_t line) {
    // The size is checked for vector pages too, before the page kind matters.
    if (!raster_ok(image) || width <= 0 || height <= 0) raise_at(-4880, kDispatch, line);
    const PXDIB* dib = page_dib(image);
    // A vector page goes through a method check as well: if it has no DIB, runends gives false and
    // the standard check decides.
    const int32_t ok = runends(dib) ? ORb_IP_resize_options_check_runends(dib, width, height, options)
                                    : ORb_IP_resize_options_check_std(dib, width, height, options);
    if (!ok) raise_at(-4880, kDispatch, line);
}

// The resized raster of a raster page after the dispatcher's refusals, built but not installed;
// null for a vector page, which its filter resizes in place.
std::unique_ptr<PXDIB> resized_raster(HIORRA image, int64_t width, int64_t height,
                                      const PXInterpolationOptions* options, int32_t line) {
    // Must come before the vector test, because the callers go straight to the vector filter on
    // null and rely on the refusals having run.
    resize_refusals(image, width, height, options, line);
    if (iPX_image_is_vector(image)) return nullptr;
    PXDIB* dib = page_dib(image);
    // Held in a unique_ptr so that the new raster is freed if a later step of the caller throws.
    return std::unique_ptr<PXDIB>(runends(dib) ? ORb_IP_resize_runends(dib, width, height, options)
                                               : ORb_IP_resize_std(dib, width, height, options));
}

}  // namespace

void ORb_IP_resize_dispatch(HIORRA image, int64_t width, int64_t height, const PXInterpolationOptions* options) {
    std::unique_ptr<PXDIB> dib = resized_raster(image, width, height, options, 208);
    // Null can be taken as "vector page" here, since refusals leave by exception.
    if (!dib) return ORb_IP_resize_vector(image, width, height, options);
    // Ownership moves to the page.
    install(image, dib.release());
}

HIORRA ORb_IP_thumbnail_create_dispatch(HIORRA image, int64_t width, int64_t height,
                                        const PXInterpolationOptions* options) {
    HIORRA result = nullptr;
    // Nothing is installed in the source page: the small raster becomes the DIB of a new image,
    // and the source keeps its size.
    std::unique_ptr<PXDIB> small = resized_raster(image, width, height, options, 246);
    if (!small) {
        if (ORb_vector_data_to_dib(image, &result) != 0) PX_RAISE(-1, nullptr, 0, 0);
        return result;
    }
    if (ORb_image_create_from_DIB(small.release(), &result) != 0) PX_RAISE(-1, nullptr, 0, 0);
    return result;
}

void ORb_IP_rotate_multiple_90_dispatch(HIORRA image, uint32_t type) {
    if (!raster_ok(image)) raise_at(-1, kDispatch, 278);
    if (iPX_image_is_vector(image)) return ORb_IP_rotate_multiple_90_vector(image, type);
    PXDIB* dib = page_dib(image);
    // Types 1 and 3 need a new DIB because width and height change places. Type 2 keeps the size
    // and is done in place. On a raster page other types change nothing and raise nothing.
    if (type == 1 || type == 3) {
        install(image,
                runends(dib) ? ORb_IP_rotate_multiple_90_runends(dib, type) : ORb_IP_rotate_multiple_90_std(dib, type));
    } else if (type == 2) {
        // Flips in both directions make a half turn: on a 4 x 3 page the pixel at (0, 0) ends at
        // (3, 2).
        ORb_IP_flip_dispatch(image, 0);
        try {
            // Only this flip is guarded. If the first one fails it has restored its own rows, and
            // there is nothing else to undo. A flip is its own inverse, so repeating direction 0
            // brings the page back.
            ORb_IP_flip_dispatch(image, 1);
        } catch (const PXException&) {
            // The second flip put its own rows back; the first is undone too.
            ORb_IP_flip_dispatch(image, 0, false);
            // The undo does not hide the failure; the caller still gets the exception of the
            // second flip.
            throw;
        }
    }
}

namespace {

// The rotation refusals: no image or raster, an unusable angle, a method the page does not take,
// a background pixel not of the page's structure.
void rotate_refusals(HIORRA image, double angle, const PXPixel* background, int32_t method) {
    if (!raster_ok(image)) raise_at(-4880, kDispatch, 333);
    ORb_IP_angle_check(angle);
    const PXDIB* dib = page_dib(image);
    // Methods 2 and 8 compute new samples from several neighbours. On a palette page samples are
    // indexes, and a mean of two indexes is no mean of their colours, so a palette is accepted
    // only when the image counts as grey.
    if (method == 2 || method == 8) {
        int32_t grey = 0;
        iPX_image_is_gray(image, &grey);
        uint8_t* lut = nullptr;
        iPX_display_option_get(image, 8, &lut);
        // A table returned for display option 8 rules out both methods too, even on a grey page.
        if ((dib->PaletteGet() && !grey) || lut) raise_at(-4880, kDispatch, 333);
    } else if (method != 0) {
        // Method 0 copies samples and has no such limits; anything other than 0, 2 and 8 is
        // refused.
        raise_at(-4880, kDispatch, 333);
    }
    // Channel count and sample width must both match: a pixel of 2 bytes per sample fits only a
    // DIB with 16 storage bits. A null background skips the test.
    if (background && (background->ChannelCount() != dib->ChannelCount() ||
                       background->BytesPerSample() * 8 != dib->StorageBitsGet()))
        raise_at(-1, kDispatch, 349);
}

// The turned raster of a raster page after the refusals, built but not installed; null for a
// vector page, which its filter turns in place.
std::unique_ptr<PXDIB> rotated_raster(HIORRA image, double angle, uint32_t mode, const PXPixel* background,
                                      int32_t method) {
    rotate_refusals(image, angle, background, method);
    if (iPX_image_is_vector(image)) return nullptr;
    PXDIB* source = page_dib(image);
    // The run-ends engine is not given the method, so the choice between 0, 2 and 8 affects
    // standard rasters only.
    return std::unique_ptr<PXDIB>(runends(source)
                                      ? ORb_IP_rotate_any_angle_runends(source, angle, mode, background)
                                      : ORb_IP_rotate_any_angle_std(source, angle, mode, background, method));
}

}  // namespace

// Works on the magnitude, so negative angles have the same limit; 2^53 itself is still accepted.
void ORb_IP_angle_check(double degrees) {
    // Beyond 2^53 degrees a double holds no whole degree any more; such angles and NaN are
    // refused rather than turned into an arbitrary one.
    if (!std::isfinite(degrees) || std::fabs(degrees) > 9007199254740992.0)
        PX_RAISE(-401, "Incoming parameter is invalid", 0, 0);
}

void ORb_IP_rotate_any_angle_dispatch(HIORRA image, double angle, uint32_t mode, const PXPixel* background,
                                      int32_t method) {
    std::unique_ptr<PXDIB> dib = rotated_raster(image, angle, mode, background, method);
    // The vector filter gets neither background nor method; for such a page they matter only to
    // the refusals.
    if (!dib) return ORb_IP_rotate_any_angle_vector(image, angle, mode);
    install(image, dib.release());
}

void ORb_IP_rotate_compute_size(HIORRA image, double angle, uint32_t mode, int64_t* width, int64_t* height) {
    const PXDIB* dib = page_dib(image);
    // A page without a DIB is measured as 0 x 0, which gives 0 x 0 in every mode.
    ORb_IP_rotated_size(dib ? dib->WidthGet() : 0, dib ? dib->HeightGet() : 0, angle, mode, width, height);
}

void ORb_IP_rotated_size(int64_t w, int64_t h, double angle, uint32_t mode, int64_t* width, int64_t* height) {
    if (mode == 0) {
        // Either output may be null when the caller wants only the other side.
        if (width) *width = w;
        if (height) *height = h;
        return;
    }
    // The four corners are turned about the origin and the size is the span of their truncated
    // coordinates. For 100 x 50 at a quarter turn, x runs from 0 to 50 and y from -100 to 0,
    // giving 50 x 100.
    const double c = std::cos(angle), s = std::sin(angle);
    const double xs[4] = {0, static_cast<double>(w), 0, static_cast<double>(w)};
    const double ys[4] = {0, 0, static_cast<double>(h), static_cast<double>(h)};
    // Corners far outside any raster are held at the 64-bit range before truncation.
    auto trunc = [](double v) {
        // Lies below 2^63 (about 9.22e18), so the cast to int64_t stays defined. Values that are
        // not finite count as 0, so a NaN angle ends as 1 x 1 for a page with pixels.
        constexpr double limit = 9.0e18;
        return std::isfinite(v) ? static_cast<int64_t>(std::clamp(v, -limit, limit)) : 0;
    };
    // The first corner is the origin and stays at (0, 0) at any finite angle, so the bounds start
    // at 0 and the loop at index 1.
    int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (int i = 1; i < 4; ++i) {
        const int64_t x = trunc(xs[i] * c + ys[i] * s), y = trunc(-xs[i] * s + ys[i] * c);
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    // A turned page keeps at least one pixel on each side: a 1 x 1 page stays 1 x 1.
    const int64_t least = w > 0 && h > 0 ? 1 : 0;
    // Coordinates are cut toward zero, so a small page can lose a side: 1 x 1 at 45 degrees spans
    // 1 in x but 0 in y, and the height is raised to 1.
    if (width) *width = std::max(max_x - min_x, least);
    if (height) *height = std::max(max_y - min_y, least);
}

void ORb_IP_crop_entry_check(const PXIPCall& call) {
    // With a null rect iPX_IP_crop leaves x, y, width and height at 0; this check keeps that from
    // being taken for a real rectangle.
    if (!call.rect) raise_at(-3380, PX_IP_MODULE_ENTRY, 1448);
}

void ORb_IP_flip_row(const PXIPOperation&, const PXIPCall& call) {
    const uint32_t direction = static_cast<const PXIPGeometryArgs*>(call.args)->type;
    // The region row order matters: the follow-up is set up from the page before it changes, and
    // commit is reached only if the dispatcher did not throw. A failed flip thus leaves the region
    // uncommitted.
    PXIPRegionFollowUp region(call.image);
    region.flip(direction);
    ORb_IP_flip_dispatch(call.image, direction);
    region.commit(call.image);
}

void ORb_IP_crop_row(const PXIPOperation&, const PXIPCall& call) {
    const auto* a = static_cast<const PXIPGeometryArgs*>(call.args);
    PXIPRegionFollowUp region(call.image);
    // The region gets the same rectangle as the raster, so both keep matching coordinates.
    region.crop(a->x, a->y, a->width, a->height);
    ORb_IP_crop_dispatch(call.image, a->x, a->y, a->width, a->height);
    region.commit(call.image);
}

void ORb_IP_rotate_multiple_90_row(const PXIPOperation&, const PXIPCall& call) {
    const uint32_t type = static_cast<const PXIPGeometryArgs*>(call.args)->type;
    PXIPRegionFollowUp region(call.image);
    // Worked out before the dispatcher exchanges the page's sides, and committed after it.
    region.quarter(type);
    ORb_IP_rotate_multiple_90_dispatch(call.image, type);
    region.commit(call.image);
}

void ORb_IP_rotate_compute_size_row(const PXIPOperation&, const PXIPCall& call) {
    const auto* a = static_cast<const PXIPGeometryArgs*>(call.args);
    // Only measures: the results go through the pointers in the arguments, and neither page nor
    // region changes.
    ORb_IP_rotate_compute_size(call.image, a->angle, a->mode, a->out_width, a->out_height);
}

int32_t iPX_IP_flip(HIORRA image, uint32_t direction) {
    PXIPGeometryArgs args;
    args.type = direction;
    PXIPCall call;
    call.image = image;
    // args and call live in this stack frame, so the row function may use them only until
    // iPX_IP_run returns.
    call.args = &args;
    call.notify_value = direction;
    // The result of the lookup is dereferenced directly, so the name must match a row of the
    // operation table.
    return iPX_IP_run(*ORb_IP_operation_find("PX_IP_flip"), call);
}

int32_t iPX_IP_crop(HIORRA image, const YT_RECT* rect) {
    PXIPGeometryArgs args;
    if (rect) {
        // Inclusive corners; a span that does not fit 64 bits is as wide as can be.
        args.x = rect->left;
        args.y = rect->top;
        // Left 10 and right 19 give 9, then 10 columns. Left 0 and right INT64_MAX overflow only
        // at the + 1 and become INT64_MAX. The builtins store a wrapped value on overflow, which
        // is why width is assigned again.
        if (__builtin_sub_overflow(rect->right, rect->left, &args.width) ||
            __builtin_add_overflow(args.width, 1, &args.width))
            args.width = rect->right >= rect->left ? INT64_MAX : 0;
        // Same rule for the rows; an overflow with bottom above top gives 0.
        if (__builtin_sub_overflow(rect->bottom, rect->top, &args.height) ||
            __builtin_add_overflow(args.height, 1, &args.height))
            args.height = rect->bottom >= rect->top ? INT64_MAX : 0;
    }
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.args = &args;
    // The notification carries the caller's rectangle as an address, which is good only as long as
    // that rectangle lives.
    call.notify_value = reinterpret_cast<uintptr_t>(rect);
    return iPX_IP_run(*ORb_IP_operation_find("PX_IP_crop"), call);
}

int32_t iPX_IP_rotate_multiple_90(HIORRA image, uint32_t type, int32_t line) {
    PXIPGeometryArgs args;
    args.type = type;
    PXIPCall call;
    call.image = image;
    call.args = &args;
    call.notify_value = type;
    // The line argument serves only to choose the table row: 1618 picks the _opt row, any other
    // value the plain one.
    const char* row = line == 1618 ? "PX_IP_rotate_multiple_90_opt" : "PX_IP_rotate_multiple_90";
    return iPX_IP_run(*ORb_IP_operation_find(row), call);
}

int32_t iPX_IP_rotate_compute_size(HIORRA image, double degrees, uint32_t mode, int64_t* width, int64_t* height) {
    PXIPGeometryArgs args;
    // The size calculation works in radians, while the rotation entries pass degrees through
    // unchanged; 90 becomes 1.570796327 here.
    args.angle = degrees * 3.141592654 / 180;
    args.mode = mode;
    args.out_width = width;
    args.out_height = height;
    PXIPCall call;
    call.image = image;
    call.args = &args;
    return iPX_IP_run(*ORb_IP_operation_find("PX_IP_rotate_compute_size"), call);
}

namespace {

// Resize of work (the image itself or its copy) with the region of image following: the page's
// raster is built first, so its refusals come before any work on the region, and both are
// installed only once both succeeded.
void resize_with_region(HIORRA image, HIORRA work, int64_t width, int64_t height,
                        const PXInterpolationOptions* options) {
    // Built from image and not from work, as the two differ when the caller asked for a copy;
    // commit then puts the result into work.
    PXIPRegionFollowUp region(image);
    PXPage* page = page_of(work);
    // Sent before any refusal can be raised, so this notice may go out without the
    // PX_CHANGE_RESIZED that follows a finished resize.
    if (page) page->ChangeNotify(12, uint64_t{0});
    std::unique_ptr<PXDIB> dib = resized_raster(work, width, height, options, 208);
    region.resize(width, height, options);
    region.prepare(work);
    // For a raster page the resizing is already done and only the swap is left. A vector page is
    // resized at this point and can still throw, in which case the region is not committed.
    if (dib)
        install(work, dib.release());
    else
        ORb_IP_resize_vector(work, width, height, options);
    region.commit(work);
    if (page) page->ChangeNotify(PX_CHANGE_RESIZED, uint64_t{0});
}

}  // namespace

int32_t iPX_IP_resize(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                      const uint8_t* background, int32_t, uint32_t value) {
    return ORb_IP_recorded([&] {
        if (!image) raise_at(-3380, PX_IP_MODULE_ENTRY, 1491);
        image_holder copy;
        // With out the work is done on a copy and the source keeps its raster; without it the
        // image itself is resized.
        HIORRA work = out ? duplicate(image, copy) : image;
        // Declared before the options that point to it, so it is destroyed after them.
        std::unique_ptr<PXPixel> pixel;
        // For method 9 value becomes the x offset and y is 0. For 5 to 7 a value above INT32_MAX
        // turns negative in the cast and is clamped to 0.
        std::unique_ptr<PXInterpolationOptions> options(
            ORb_IP_interpolation_options_create(work, background, method, static_cast<int32_t>(value), 0, &pixel));
        resize_with_region(image, work, width, height, options.get());
        // Written last: on failure *out keeps its old value and the holder deletes the copy.
        if (out) *out = copy.release();
    });
}

int32_t iPX_IP_resize_canvas(HIORRA image, HIORRA* out, int64_t width, int64_t height, int64_t x, int64_t y,
                             const uint8_t* background) {
    return ORb_IP_recorded([&] {
        if (!image) raise_at(-3380, PX_IP_MODULE_ENTRY, 1541);
        image_holder copy;
        HIORRA work = out ? duplicate(image, copy) : image;
        std::unique_ptr<PXPixel> pixel = ORb_IP_background_pixel(work, background);
        // Offsets are cut to their low 32 bits, so only those within the int32_t range arrive
        // unchanged. The options can sit on the stack as they are used only during the call below.
        PXCanvasInterpolationOptions options(pixel.get(), int32_of(x), int32_of(y));
        resize_with_region(image, work, width, height, &options);
        if (out) *out = copy.release();
    });
}

int32_t iPX_IP_thumbnail_create(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                                const uint8_t* background, int32_t, uint32_t value) {
    return ORb_IP_recorded([&] {
        if (!image) raise_at(-3380, PX_IP_MODULE_ENTRY, 1913);
        // A thumbnail has no in-place form, so unlike in the resize a null out is refused.
        if (!out) raise_at(-3380, PX_IP_MODULE_ENTRY, 1915);
        std::unique_ptr<PXPixel> pixel;
        std::unique_ptr<PXInterpolationOptions> options(
            ORb_IP_interpolation_options_create(image, background, method, static_cast<int32_t>(value), 0, &pixel));
        *out = ORb_IP_thumbnail_create_dispatch(image, width, height, options.get());
    });
}

namespace {

int32_t rotate_any_angle(HIORRA image, double angle, uint32_t mode, const uint8_t* background, int32_t method,
                         bool always_pixel, int32_t line) {
    return ORb_IP_recorded([&] {
        if (!image) raise_at(-3380, PX_IP_MODULE_ENTRY, line);
        if (iPX_image_is_vector(image)) {
            // The region turns with the drawing, as it does with a raster page.
            PXIPRegionFollowUp region(image);
            region.rotate(angle, mode);
            // The background is passed as null because the vector filter takes none; this also
            // skips the pixel structure test.
            ORb_IP_rotate_any_angle_dispatch(image, angle, mode, nullptr, method);
            region.commit(image);
        } else {
            // Built from the page before the turn, so that its channels and sample width fit the
            // raster being turned.
            std::unique_ptr<PXPixel> pixel = ORb_IP_background_pixel(image, background);
            // The page is turned first, so its refusals come before any work on the region;
            // both are installed only once both succeeded.
            PXIPRegionFollowUp region(image);
            // With always_pixel the built pixel is used even for null background bytes. Otherwise
            // null bytes pass a null pixel, and the engine falls back to its own fill.
            std::unique_ptr<PXDIB> dib =
                rotated_raster(image, angle, mode, always_pixel || background ? pixel.get() : nullptr, method);
            region.rotate(angle, mode);
            install(image, dib.release());
            region.commit(image);
        }
        // The angle travels as a signed whole number of degrees.
        const int64_t degrees = std::isfinite(angle) && std::fabs(angle) < 9.0e18 ? static_cast<int64_t>(angle) : 0;
        // Reached only after a successful turn. The fraction is cut toward zero (45.9 gives 45),
        // and a negative angle travels as its two's complement: -90 as 2^64 - 90.
        if (PXPage* page = page_of(image)) page->ChangeNotify(8, static_cast<uint64_t>(degrees));
    });
}

}  // namespace

int32_t iPX_IP_rotate_any_angle_ex(HIORRA image, double angle, uint32_t mode, const uint8_t* background,
                                   int32_t method) {
    // The caller chooses the method here, and a null background stays null down to the engine.
    return rotate_any_angle(image, angle, mode, background, method, false, 1663);
}

int32_t iPX_IP_rotate_any_angle_bkgrnd(HIORRA image, double angle, uint32_t mode, const uint8_t* background) {
    // Fixed to method 0, which no palette or display table can refuse.
    return rotate_any_angle(image, angle, mode, background, 0, true, 1716);
}

int32_t iPX_IP_rotate_any_angle(HIORRA image, double angle, uint32_t mode) {
    const PXDIB* dib = page_dib(image);
    // One zero byte per channel, and at least one even without a DIB, so that background[0] can be
    // set and data() points to a real byte.
    std::vector<uint8_t> background(static_cast<std::size_t>(dib ? std::max<int64_t>(dib->ChannelCount(), 1) : 1), 0);
    // A 1-bit indexed page fills uncovered pixels with index 1 instead of 0; every other page
    // keeps the zero bytes.
    if (dib && dib->ColorSpaceGet().id() == PX_CS_INDEXED && dib->ChannelCount() > 0 && dib->DepthsGet()[0] == 1)
        background[0] = 1;
    return iPX_IP_rotate_any_angle_bkgrnd(image, angle, mode, background.data());
}
