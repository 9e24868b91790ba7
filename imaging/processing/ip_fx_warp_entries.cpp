// The entries of the distortions, the perspective, the shear and the ripples, and the
// implementations their rows of the operation table call with the dispatcher's area.
#include <cmath>
#include <initializer_list>

#include "ip_fx_warp.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/px_exception.h"

namespace {

// Gives the typed view of the untyped args pointer that the checks and row functions below read. A
// call without arguments reads one shared, default-built set instead of a null pointer. The cast
// is unchecked, so an operation whose functions read through here must have been given a
// PXFXWarpArgs.
const PXFXWarpArgs& args_of(const PXIPCall& c) {
    // Static because a reference to it is returned and has to outlive this call; const because
    // callers share it.
    static const PXFXWarpArgs none;
    return c.args ? *static_cast<const PXFXWarpArgs*>(c.args) : none;
}
const PXFXWarpArgs& args_of(const PXIPWork& w) { return args_of(*w.call); }

// Common path of the public entries: packs the handle, rectangle and arguments into one call
// record and hands it to the dispatcher under the operation's name. The record and args live on
// the stack of this function and of the entry, so they hold just until iPX_IP_run returns. The
// lookup result is dereferenced directly, so name has to match a row of the operation table
// exactly.
int32_t warp_call(const char* name, HIORRA image, const YT_RECT* rect, PXFXWarpArgs& args, HIORRA second = nullptr) {
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.second = second;
    call.args = &args;
    return iPX_IP_run(*ORb_IP_operation_find(name), call);
}

// Ends the check with -401 and the offending integer. Being noreturn, it lets the loops below call
// it as a plain statement.
[[noreturn]] void invalid(int64_t value) { PX_raise_error(-401, nullptr, value, 0, PX_IP_MODULE_ENTRY, 84); }

// True for a palette whose indices cannot be averaged as if they were brightness. The kind is
// tested before the palette, and a missing or empty palette answers false without asking further.
// The result starts at 0, so a query that leaves it unset counts as colour.
bool palette_not_grey(const PXIPWork& w) {
    int32_t grey = 0;
    if (w.dib->KindGet() == PX_DIB_KIND_RUNENDS || !w.dib->PaletteGet() || w.dib->PaletteGet()->Count() == 0)
        return false;
    iPX_image_is_gray(w.image, &grey);
    return grey == 0;
}

}  // namespace

void ORb_FX_warp_check(const PXIPCall& call) {
    const PXFXWarpArgs& a = args_of(call);
    ORb_IP_pixel_check(page_dib(call.image), a.background);
    // Rejects NaN and both infinities but lets any finite amount through, even the largest float,
    // so the mapping code still has to cope with overflow in its own products. The error carries 0
    // in place of the float.
    for (float v :
         {a.strength, a.amplitude, a.frequency, a.phase, a.damping, a.angle, a.curvature, a.scale, a.smoothing})
        if (!std::isfinite(v)) invalid(0);
    // Covers the whole points array, including corners that a one-centre operation leaves at their
    // defaults. Comparing with both signs of the limit avoids negating the value, which would
    // overflow for the smallest int64_t.
    for (const PXIPPoint& p : a.points)
        for (int64_t v : {p.x, p.y})
            if (v > PX_FX_SPREAD_LIMIT || v < -PX_FX_SPREAD_LIMIT) invalid(v);
    for (int64_t v : {a.radius, a.depth, a.position, a.semi_x, a.semi_y, a.offset_x, a.offset_y, a.phase_x, a.phase_y})
        if (v > PX_FX_SPREAD_LIMIT || v < -PX_FX_SPREAD_LIMIT) invalid(v);
    // A null array is accepted as long as its count is zero or negative; a positive count promises
    // readable elements.
    if ((a.count > 0 && !a.values) || (a.count_x > 0 && !a.profile_x) || (a.count_y > 0 && !a.profile_y)) invalid(0);
}

// Interpolation mixes neighbouring samples, and the mean of two colour indices is the index of an
// unrelated colour. Grey palettes pass, as do calls without interpolation. The line comes from the
// caller so that operations stay distinguishable in the error record: the tests expect 1330 for
// the pinch and 1403 for the parabola.
void ORb_FX_warp_palette_check(const PXIPWork& w, int32_t line) {
    if (args_of(w).interpolate && palette_not_grey(w))
        PX_raise_error(-3210, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, line);
}

// Looks at the second image, not the one being changed. The texture handle must already be known
// to be present, since its DIB is dereferenced at once.
void ORb_FX_ripple_texture_check(const PXIPWork& w) {
    if (page_dib(w.call->second)->KindGet() == PX_DIB_KIND_RUNENDS)
        PX_raise_error(-3210, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 201);
}

// Moves positions into the coordinates of a copy whose origin is (dx, dy) in the image. With an
// origin of (8, 6), a centre (16, 12) becomes (8, 6), a horizontal axis at row 12 becomes 6 and an
// upright one at column 19 becomes 11. Lengths such as the radius stay as they are. The arguments
// are changed in place, so a second call would shift them again.
void ORb_FX_warp_centre_shift(PXIPCall& call, int64_t dx, int64_t dy) {
    // The shared default set of args_of is const and must not be shifted, so a call without
    // arguments leaves here.
    if (!call.args) return;
    auto& a = *static_cast<PXFXWarpArgs*>(call.args);
    for (PXIPPoint& p : a.points) p.x -= dx, p.y -= dy;
    a.position -= a.horizontal ? dy : dx;
}

// Like the other row functions, unpacks the argument record for the function that does the work
// and returns the DIB it gives back. The centre is points[0]; the remaining points are not used.
PXDIB* ORb_FX_pinch_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_pinch_std(w.dib, a.points[0].x, a.points[0].y, a.radius, a.strength, a.interpolate, a.background,
                            w.area);
}

PXDIB* ORb_FX_radial_wave_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_radial_wave_std(w.dib, a.points[0].x, a.points[0].y, a.amplitude, a.frequency, a.phase, a.damping,
                                  a.interpolate, a.background, w.area);
}

PXDIB* ORb_FX_directional_wave_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_directional_wave_std(w.dib, a.angle, a.amplitude, a.frequency, a.phase, a.damping, a.interpolate,
                                       a.background, w.area);
}

// The axis is a single coordinate, a row when horizontal is set and a column otherwise, so it
// travels in position and not in points.
PXDIB* ORb_FX_cylinder_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_cylinder_std(w.dib, a.position, a.radius, a.depth, a.horizontal, a.interpolate, a.background, w.area);
}

PXDIB* ORb_FX_sphere_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_sphere_std(w.dib, a.points[0].x, a.points[0].y, a.radius, a.depth, a.interpolate, a.background,
                             w.area);
}

PXDIB* ORb_FX_parabola_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_parabola_std(w.dib, a.points[0].x, a.points[0].y, a.curvature, a.semi_x, a.semi_y, a.interpolate,
                               a.background, w.area);
}

// Uses all four points and passes no interpolation flag, so the palette restriction on
// interpolated distortions has nothing to act on here.
PXDIB* ORb_FX_perspective_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_perspective_std(w.dib, a.points, a.background, w.area);
}

PXDIB* ORb_FX_shear_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    // Blending would mix palette indices, or samples a display table reads as other values.
    uint8_t* table = nullptr;
    // Run-ends images skip the table query, so table stays null for them, and palette_not_grey is
    // false as well: their blend request goes through as given.
    const bool standard = w.dib->KindGet() != PX_DIB_KIND_RUNENDS;
    if (standard) iPX_display_option_get(w.image, 8, &table);
    // Blending is quietly dropped here, whereas interpolated distortions of colour indices are
    // refused with -3210.
    const bool blend = a.blend && !palette_not_grey(w) && table == nullptr;
    return ORb_FX_shear_std(w.dib, a.values, a.count, a.mode, blend, a.rows, a.background, w.area);
}

PXDIB* ORb_FX_ripple_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_ripple_std(w.dib, a.strength, a.size_x, a.size_y, a.type, a.smoothing, a.flag, w.area);
}

// The profiles are passed as the caller's own pointers, so both arrays must stay valid until the
// entry returns.
PXDIB* ORb_FX_ripple_freehand_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_ripple_freehand_std(w.dib, a.amplitude, a.profile_x, a.count_x, a.profile_y, a.count_y, a.period_x,
                                      a.phase_x, a.period_y, a.phase_y, a.smoothing, a.angle, w.area);
}

PXDIB* ORb_FX_ripple_texture_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXWarpArgs& a = args_of(w);
    return ORb_FX_ripple_texture_std(w.dib, page_dib(w.call->second), a.strength, a.scale, a.offset_x, a.offset_y,
                                     a.smoothing, a.flag, w.area);
}

// The distortions' arguments, in the order PXFXWarpArgs declares them.
int32_t iPX_FX_pinch(HIORRA image, PXIPPoint centre, int64_t radius, float strength, int32_t interpolate,
                     const PXPixel* background, const YT_RECT* rect) {
    // Fields not named keep their defaults, and {centre} fills just the first point. Any non-zero
    // interpolate counts as true.
    PXFXWarpArgs a{.points = {centre},
                   .radius = radius,
                   .strength = strength,
                   .interpolate = interpolate != 0,
                   .background = background};
    return warp_call("PX_FX_pinch", image, rect, a);
}

int32_t iPX_FX_radial_wave(HIORRA image, PXIPPoint centre, float amplitude, float frequency, float phase, float damping,
                           int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    PXFXWarpArgs a{.points = {centre},
                   .amplitude = amplitude,
                   .frequency = frequency,
                   .phase = phase,
                   .damping = damping,
                   .interpolate = interpolate != 0,
                   .background = background};
    return warp_call("PX_FX_radial_wave", image, rect, a);
}

int32_t iPX_FX_directional_wave(HIORRA image, float angle, float amplitude, float frequency, float phase, float damping,
                                int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    PXFXWarpArgs a{.amplitude = amplitude,
                   .frequency = frequency,
                   .phase = phase,
                   .damping = damping,
                   .angle = angle,
                   .interpolate = interpolate != 0,
                   .background = background};
    return warp_call("PX_FX_directional_wave", image, rect, a);
}

int32_t iPX_FX_cylinder(HIORRA image, int64_t position, int64_t radius, int64_t depth, int32_t horizontal,
                        int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    PXFXWarpArgs a{.radius = radius,
                   .depth = depth,
                   .position = position,
                   .interpolate = interpolate != 0,
                   .horizontal = horizontal != 0,
                   .background = background};
    return warp_call("PX_FX_cylinder", image, rect, a);
}

int32_t iPX_FX_sphere(HIORRA image, PXIPPoint centre, int64_t radius, int64_t depth, int32_t interpolate,
                      const PXPixel* background, const YT_RECT* rect) {
    // Depth is signed: the tests use 8 for a raised sphere and -8 for a hollow one.
    PXFXWarpArgs a{.points = {centre},
                   .radius = radius,
                   .depth = depth,
                   .interpolate = interpolate != 0,
                   .background = background};
    return warp_call("PX_FX_sphere", image, rect, a);
}

int32_t iPX_FX_parabola(HIORRA image, PXIPPoint centre, float curvature, int64_t semi_x, int64_t semi_y,
                        int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    PXFXWarpArgs a{.points = {centre},
                   .semi_x = semi_x,
                   .semi_y = semi_y,
                   .curvature = curvature,
                   .interpolate = interpolate != 0,
                   .background = background};
    return warp_call("PX_FX_parabola", image, rect, a);
}

int32_t iPX_FX_perspective(HIORRA image, PXIPPoint p1, PXIPPoint p2, PXIPPoint p3, PXIPPoint p4,
                           const PXPixel* background, const YT_RECT* rect) {
    // The corners go top left, top right, bottom left, bottom right. On a 40 x 30 image (0, 0),
    // (39, 0), (0, 29), (39, 29) is the identity.
    PXFXWarpArgs a{.points = {p1, p2, p3, p4}, .background = background};
    return warp_call("PX_FX_perspective", image, rect, a);
}

int32_t iPX_FX_shear(HIORRA image, const float* values, int64_t count, int32_t mode, int32_t blend, int32_t rows,
                     const PXPixel* background) {
    // Takes no rectangle. The values apply to the first count lines, rows or columns depending on
    // rows, each as a fraction of the line's length.
    PXFXWarpArgs a{.background = background,
                   .values = values,
                   .count = count,
                   .mode = mode,
                   .blend = blend != 0,
                   .rows = rows != 0};
    return warp_call("PX_FX_shear", image, nullptr, a);
}

int32_t iPX_FX_ripple_freehand(HIORRA image, float amplitude, const float* profile_x, int64_t count_x,
                               const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                               int64_t period_y, int64_t phase_y, float smoothing, float angle) {
    PXFXWarpArgs a{.amplitude = amplitude,
                   .angle = angle,
                   .profile_x = profile_x,
                   .profile_y = profile_y,
                   .count_x = count_x,
                   .count_y = count_y,
                   .period_x = period_x,
                   .phase_x = phase_x,
                   .period_y = period_y,
                   .phase_y = phase_y,
                   .smoothing = smoothing};
    return warp_call("PX_FX_ripple_freehand", image, nullptr, a);
}

int32_t iPX_FX_ripple_texture(HIORRA image, HIORRA texture, float strength, float scale, int64_t offset_x,
                              int64_t offset_y, float smoothing, int32_t invert) {
    // The texture travels as the call's second image, and invert arrives at the row function as
    // flag.
    PXFXWarpArgs a{.strength = strength,
                   .offset_x = offset_x,
                   .offset_y = offset_y,
                   .scale = scale,
                   .smoothing = smoothing,
                   .flag = invert != 0};
    return warp_call("PX_FX_ripple_texture", image, nullptr, a, texture);
}

int32_t iPX_FX_ripple(HIORRA image, float strength, int64_t size_x, int64_t size_y, int32_t type, float smoothing,
                      int32_t flag) {
    PXFXWarpArgs a{.strength = strength,
                   .size_x = size_x,
                   .size_y = size_y,
                   .smoothing = smoothing,
                   .type = type,
                   .flag = flag != 0};
    return warp_call("PX_FX_ripple", image, nullptr, a);
}
