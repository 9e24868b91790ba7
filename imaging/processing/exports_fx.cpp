// Exported effects (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "ip_fx.h"
#include "ip_fx_warp.h"
#include "model/image_frame.h"
#include "runtime/frame.h"

namespace {
// Used by the entries that take no rectangle, apart from the image-only call of px_image_call:
// these run under px_frame::run, so the image reaches the effect solely through the lambda. An
// effect that gains a rectangle does not need to change frame, but the choice decides how its
// status is formed, so treat it as part of the entry's behaviour.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};
}  // namespace

PX_status PX_FX_blur(HIORRA image, const YT_RECT* rect, int32_t type) {
    return px_image_call(image, [&] { return iPX_FX_blur(image, rect, type); });
}

// Strength and deviation are both double with density between them, so a swapped pair would still
// compile. Keep the order the same in the signature and in the forwarded call.
PX_status PX_FX_noise(HIORRA image, const YT_RECT* rect, uint16_t type, double strength, int32_t density,
                      double deviation, uint16_t channel_mask) {
    return px_image_call(image,
                         [&] { return iPX_FX_noise(image, rect, type, strength, density, deviation, channel_mask); });
}

PX_status PX_FX_spotlight(HIORRA image, const YT_RECT* rect, int64_t x, int64_t y, int64_t radius, int32_t intensity,
                          int64_t width) {
    return px_image_call(image, [&] { return iPX_FX_spotlight(image, rect, x, y, radius, intensity, width); });
}

// Levels and the channel mask are 16-bit, and a caller's wider value is reduced on the way in:
// 65537 levels arrive as 1. The routine behind the entry cannot notice this, since it sees the
// reduced number.
PX_status PX_FX_posterize(HIORRA image, const YT_RECT* rect, uint16_t levels, uint16_t channel_mask) {
    return px_image_call(image, [&] { return iPX_FX_posterize(image, rect, levels, channel_mask); });
}

// Two handles come in, but px_image_call is given just the image being changed. The watermark goes
// straight to the routine, so whatever the frame does with its image argument does not extend to
// the watermark.
PX_status PX_FX_watermark(HIORRA image, const YT_RECT* rect, HIORRA watermark) {
    return px_image_call(image, [&] { return iPX_FX_watermark(image, rect, watermark); });
}

// Like the watermark, the texture handle bypasses px_image_call and is known to the routine alone.
PX_status PX_FX_texture(HIORRA image, const YT_RECT* rect, HIORRA texture) {
    return px_image_call(image, [&] { return iPX_FX_texture(image, rect, texture); });
}

// The background here is a second image handle, unlike the background of PX_FX_pixelate, which is
// a pointer to bytes, or that of the distortions, which is a PXPixel pointer.
PX_status PX_FX_chroma_key(HIORRA image, const YT_RECT* rect, HIORRA background, double hue, double range,
                           int32_t smoothing, int32_t blend_value) {
    return px_image_call(
        image, [&] { return iPX_FX_chroma_key(image, rect, background, hue, range, smoothing, blend_value); });
}

PX_status PX_FX_emboss(HIORRA image, const YT_RECT* rect, double depth, int32_t direction) {
    return px_image_call(image, [&] { return iPX_FX_emboss(image, rect, depth, direction); });
}

PX_status PX_FX_motion(HIORRA image, const YT_RECT* rect, int32_t length, int32_t direction) {
    return px_image_call(image, [&] { return iPX_FX_motion(image, rect, length, direction); });
}

// Direction comes before depth here, while PX_FX_emboss takes depth first. Both convert silently
// between int and double, so a call copied from one to the other compiles with its values
// exchanged, and a depth of 0.5 passed as the direction becomes 0.
PX_status PX_FX_stitch(HIORRA image, const YT_RECT* rect, int32_t direction, double depth) {
    return px_image_call(image, [&] { return iPX_FX_stitch(image, rect, direction, depth); });
}

PX_status PX_FX_twist(HIORRA image, const YT_RECT* rect, int32_t type, int32_t block_size) {
    return px_image_call(image, [&] { return iPX_FX_twist(image, rect, type, block_size); });
}

PX_status PX_FX_diffuse(HIORRA image, const YT_RECT* rect, int32_t block_size) {
    return px_image_call(image, [&] { return iPX_FX_diffuse(image, rect, block_size); });
}

// The radius is narrower than the cell sizes: it is 16-bit and they are 64-bit. A radius above
// 65535 is reduced modulo 65536 before the routine sees it, so 65540 becomes 4.
PX_status PX_FX_pixelate(HIORRA image, const YT_RECT* rect, int64_t cell_width, int64_t cell_height, int32_t mode,
                         int32_t shape, uint16_t radius, const uint8_t* background) {
    return px_image_call(
        image, [&] { return iPX_FX_pixelate(image, rect, cell_width, cell_height, mode, shape, radius, background); });
}

// There is no rectangle parameter, so a caller cannot limit the effect to a part of the image
// through this entry.
PX_status PX_FX_fragment(HIORRA image, int32_t offset) {
    return px_frame::run(kCounted, [&] { return iPX_FX_fragment(image, offset); });
}

PX_status PX_FX_oilify(HIORRA image, int32_t size) {
    return px_frame::run(kCounted, [&] { return iPX_FX_oilify(image, size); });
}

PX_status PX_FX_spatter(HIORRA image, int64_t spread_x, int64_t spread_y, int64_t smoothness) {
    return px_frame::run(kCounted, [&] { return iPX_FX_spatter(image, spread_x, spread_y, smoothness); });
}

// The amplitudes travel as a count followed by a bare pointer, so channel_count has to match the
// number of floats the caller supplies. Angle, frequency, phase and decay are float, and a double
// argument loses precision at the call.
PX_status PX_FX_directional_light(HIORRA image, float angle, int64_t channel_count, const float* amplitudes,
                                  float frequency, float phase, float decay) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_directional_light(image, angle, channel_count, amplitudes, frequency, phase, decay);
    });
}

// The centre is a pointer to 64-bit integers with no length beside it, unlike the PXIPPoint passed
// by value to the distortions further down. The count that follows belongs to the amplitudes, not
// to the centre.
PX_status PX_FX_radial_light(HIORRA image, const int64_t* centre, int64_t channel_count, const float* amplitudes,
                             float frequency, float phase, float decay) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_radial_light(image, centre, channel_count, amplitudes, frequency, phase, decay);
    });
}

// Two arrays are passed, each with its count in front: first the profile, then the amplitudes. The
// counts share a type and so do the pointers, so exchanging the pairs would compile and read each
// array with the other's length.
PX_status PX_FX_free_directional_light(HIORRA image, float angle, int64_t profile_count, const float* profile,
                                       int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                       float decay) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_free_directional_light(image, angle, profile_count, profile, channel_count, amplitudes, frequency,
                                             phase, decay);
    });
}

// The same profile and amplitude pairs as in the directional form, with a centre pointer in place
// of the angle.
PX_status PX_FX_free_radial_light(HIORRA image, const int64_t* centre, int64_t profile_count, const float* profile,
                                  int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                  float decay) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_free_radial_light(image, centre, profile_count, profile, channel_count, amplitudes, frequency,
                                        phase, decay);
    });
}

// Here the array comes before its length: tint, then tint_count. The light entries above put the
// count first, so check the order when moving arguments between them. Four floats in a row precede
// the density, and the compiler cannot tell them apart.
PX_status PX_FX_aging(HIORRA image, float saturation, float noise, float contrast, float scratch_strength,
                      int64_t scratch_density, const float* tint, int64_t tint_count) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_aging(image, saturation, noise, contrast, scratch_strength, scratch_density, tint, tint_count);
    });
}

// The key is a C string without a length, so a zero byte ends it. The integer and the key are
// forwarded in the same order as in PX_IP_decrypt; keep both entries in step, or an image
// encrypted through one would be decrypted with different inputs.
PX_status PX_IP_encrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key) {
    return px_image_call(image, [&] { return iPX_IP_encrypt(image, rect, integer, key); });
}

// Takes the same rectangle, integer and key parameters as PX_IP_encrypt, in the same order.
PX_status PX_IP_decrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key) {
    return px_image_call(image, [&] { return iPX_IP_decrypt(image, rect, integer, key); });
}

// All three sizes and modes are 64-bit integers in a row, so the compiler accepts them in any
// order; the forwarded call has to repeat the signature's order.
PX_status PX_FX_pointillist(HIORRA image, int64_t dot_radius, int64_t mode, int64_t soft_width,
                            const PXPixel* background) {
    return px_frame::run(kCounted, [&] { return iPX_FX_pointillist(image, dot_radius, mode, soft_width, background); });
}

PX_status PX_FX_lens_flare(HIORRA image, int64_t light_x, int64_t light_y, double brightness, double halo_intensity,
                           int32_t type) {
    return px_frame::run(kCounted,
                         [&] { return iPX_FX_lens_flare(image, light_x, light_y, brightness, halo_intensity, type); });
}

// The rectangle comes last here, after the four description structures, whereas the entries above
// take it right after the image. The structures are passed on as pointers, unread by the entry
// itself.
PX_status PX_FX_mosaic_tiles(HIORRA image, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                             const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_FX_mosaic_tiles(image, tile, layout, grout, relief, rect); });
}

// Distortions, perspective, shear and ripples (ip_fx_warp.h).

PX_status PX_FX_pinch(HIORRA image, PXIPPoint centre, int64_t radius, float strength, int32_t interpolate,
                      const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image,
                         [&] { return iPX_FX_pinch(image, centre, radius, strength, interpolate, background, rect); });
}

PX_status PX_FX_radial_wave(HIORRA image, PXIPPoint centre, float amplitude, float frequency, float phase,
                            float damping, int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image, [&] {
        return iPX_FX_radial_wave(image, centre, amplitude, frequency, phase, damping, interpolate, background, rect);
    });
}

PX_status PX_FX_directional_wave(HIORRA image, float angle, float amplitude, float frequency, float phase,
                                 float damping, int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image, [&] {
        return iPX_FX_directional_wave(image, angle, amplitude, frequency, phase, damping, interpolate, background,
                                       rect);
    });
}

// Position, radius and depth are plain 64-bit numbers, and horizontal is a separate flag: a
// cylinder has one position along an axis, where the sphere below needs a two-coordinate centre.
PX_status PX_FX_cylinder(HIORRA image, int64_t position, int64_t radius, int64_t depth, int32_t horizontal,
                         int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image, [&] {
        return iPX_FX_cylinder(image, position, radius, depth, horizontal, interpolate, background, rect);
    });
}

PX_status PX_FX_sphere(HIORRA image, PXIPPoint centre, int64_t radius, int64_t depth, int32_t interpolate,
                       const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image,
                         [&] { return iPX_FX_sphere(image, centre, radius, depth, interpolate, background, rect); });
}

PX_status PX_FX_parabola(HIORRA image, PXIPPoint centre, float curvature, int64_t semi_axis_x, int64_t semi_axis_y,
                         int32_t interpolate, const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image, [&] {
        return iPX_FX_parabola(image, centre, curvature, semi_axis_x, semi_axis_y, interpolate, background, rect);
    });
}

// The four corners are passed by value and differ in position alone, so p1 to p4 must be forwarded
// in the order received; exchanging two of them would still compile but map the image differently.
PX_status PX_FX_perspective(HIORRA image, PXIPPoint p1, PXIPPoint p2, PXIPPoint p3, PXIPPoint p4,
                            const PXPixel* background, const YT_RECT* rect) {
    return px_image_call(image, [&] { return iPX_FX_perspective(image, p1, p2, p3, p4, background, rect); });
}

// Values is read with count as its length, pointer first. There is a background but no rectangle,
// which sets this entry apart from the other distortions and puts it under kCounted.
PX_status PX_FX_shear(HIORRA image, const float* values, int64_t count, int32_t mode, int32_t blend, int32_t rows,
                      const PXPixel* background) {
    return px_frame::run(kCounted, [&] { return iPX_FX_shear(image, values, count, mode, blend, rows, background); });
}

// Each axis has its own profile and count, pointer before count, so the two profiles may differ in
// length. The periods and phases that follow are interleaved by axis: period_x, phase_x, period_y,
// phase_y.
PX_status PX_FX_ripple_freehand(HIORRA image, float amplitude, const float* profile_x, int64_t count_x,
                                const float* profile_y, int64_t count_y, int64_t period_x, int64_t phase_x,
                                int64_t period_y, int64_t phase_y, float smoothing, float angle) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_ripple_freehand(image, amplitude, profile_x, count_x, profile_y, count_y, period_x, phase_x,
                                      period_y, phase_y, smoothing, angle);
    });
}

// The texture is a second image handle that the frame does not receive; the routine alone deals
// with it.
PX_status PX_FX_ripple_texture(HIORRA image, HIORRA texture, float strength, float scale, int64_t offset_x,
                               int64_t offset_y, float smoothing, int32_t invert) {
    return px_frame::run(kCounted, [&] {
        return iPX_FX_ripple_texture(image, texture, strength, scale, offset_x, offset_y, smoothing, invert);
    });
}

PX_status PX_FX_ripple(HIORRA image, float strength, int64_t size_x, int64_t size_y, int32_t type, float smoothing,
                       int32_t flag) {
    return px_frame::run(kCounted,
                         [&] { return iPX_FX_ripple(image, strength, size_x, size_y, type, smoothing, flag); });
}
