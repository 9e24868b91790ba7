// The entries of the effects and the implementations their rows of the operation table call with
// the dispatcher's working model, channels and area.
#include <algorithm>
#include <cmath>
#include <memory>

#include "ip_fx.h"
#include "model/page_attributes.h"
#include "model/px_palette.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_pixel.h"
#include "runtime/px_exception.h"

namespace {

// Gives the row and check functions their arguments, or one shared default set when the call
// carries none. The cast from the untyped pointer is unchecked, so use it only for operations
// whose entry stored a PXFXArgs; the key, pointillist and mosaic operations go through args_as
// instead.
const PXFXArgs& args_of(const PXIPCall& c) {
    static const PXFXArgs none;
    return c.args ? *static_cast<const PXFXArgs*>(c.args) : none;
}
const PXFXArgs& args_of(const PXIPWork& w) { return args_of(*w.call); }

// Common tail of the entries that use PXFXArgs. The call only points at the entry's local
// arguments, which therefore have to outlive the run. They are passed as non-const because a hook
// such as ORb_FX_centre_shift rewrites them in place.
int32_t fx_call(const char* name, HIORRA image, const YT_RECT* rect, PXFXArgs& args, uint32_t flags = 0,
                HIORRA second = nullptr) {
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.flags = flags;
    call.second = second;
    call.args = &args;
    // The lookup result is dereferenced at once, so the name must match a row of the operation
    // table exactly.
    return iPX_IP_run(*ORb_IP_operation_find(name), call);
}

// Takes the DIB of the second image handle, which only the watermark, texture and chroma key
// entries fill in.
PXDIB* second_dib(const PXIPWork& w) { return page_dib(w.call->second); }

}  // namespace

// Accepts block sizes 2 .. 50 and types 1 .. 4, both ends included. The refused value goes into
// the error record, so a size of 51 is reported as 51.
void ORb_FX_twist_check(const PXIPCall& call) {
    const PXFXArgs& a = args_of(call);
    if (a.size < 2 || a.size > 50) PX_raise_error(-401, nullptr, a.size, 0, PX_IP_MODULE_ENTRY, 4085);
    if (a.type < 1 || a.type > 4) PX_raise_error(-401, nullptr, a.type, 0, PX_IP_MODULE_ENTRY, 4094);
}

// Turns a centre given in image coordinates into one relative to an origin at (dx, dy): x = 120
// with dx = 100 becomes 20. It writes through call.args without the fallback of args_of, so the
// arguments must be present, and a second application would shift again. It suits only operations
// whose x and y are a position; spatter keeps its spreads there and pixelate its cell size.
void ORb_FX_centre_shift(PXIPCall& call, int64_t dx, int64_t dy) {
    auto* a = static_cast<PXFXArgs*>(call.args);
    a->x -= dx;
    a->y -= dy;
}

// Returns nullptr because there is no new DIB to hand over: the effect works on w.dib. The other
// row functions that return nullptr follow the same convention, while spatter, pointillist and
// lens flare return the DIB their implementation gives them.
PXDIB* ORb_FX_blur_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_blur_std(w.dib, args_of(w).type, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_noise_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_noise_std(w.dib, a.type, a.value, a.count, a.value2, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_spotlight_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    // Only the low 8 bits of the intensity count, so 300 acts as 44 and -1 as 255. The result is
    // then scaled for this DIB before the effect sees it.
    const int64_t v = ORb_IP_intensity_scale(a.intensity & 255, w.dib);
    ORb_FX_spotlight_std(w.dib, a.x, a.y, a.radius, v, a.width, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_posterize_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_posterize_std(w.dib, args_of(w).size, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_watermark_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_watermark_std(w.dib, second_dib(w), w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_texture_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_texture_std(w.dib, second_dib(w), w.colorspace, &w.channels, w.area);
    return nullptr;
}

// The general-purpose slots are read back as iPX_FX_chroma_key filled them: value is the hue,
// value2 the range, count the smoothing and threshold the blend value. A change to the mapping has
// to be made in both places.
PXDIB* ORb_FX_chroma_key_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_chroma_key_std(w.dib, second_dib(w), a.value, a.value2, a.count, a.threshold, w.colorspace, &w.channels,
                          w.area);
    return nullptr;
}

PXDIB* ORb_FX_emboss_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    // Depth comes before direction here, but after it in ORb_FX_stitch_std. One is a double and
    // the other an integer, so swapped arguments would convert silently and still compile.
    ORb_FX_emboss_std(w.dib, a.value, a.type, w.colorspace, &w.channels, w.area);
    return nullptr;
}

// A direction outside 1 .. 8 or a line too short to form a kernel leaves the image as it was,
// without an error.
PXDIB* ORb_FX_motion_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_motion_std(w.dib, a.size, a.type, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_stitch_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_stitch_std(w.dib, a.type, a.value, w.colorspace, &w.channels, w.area);
    return nullptr;
}

// Passes neither colour space nor channels, so a channel selection does not reach this effect. The
// same holds for fragment, oilify, spatter and the four light effects.
PXDIB* ORb_FX_twist_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_twist_std(w.dib, a.type, a.size, w.area);
    return nullptr;
}

PXDIB* ORb_FX_diffuse_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_diffuse_std(w.dib, args_of(w).size, w.colorspace, &w.channels, w.area);
    return nullptr;
}

PXDIB* ORb_FX_fragment_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_fragment_std(w.dib, args_of(w).size, w.area);
    return nullptr;
}

PXDIB* ORb_FX_oilify_row(const PXIPOperation&, PXIPWork& w) {
    ORb_FX_oilify_std(w.dib, args_of(w).size, w.area);
    return nullptr;
}

// Here x and y are the two spreads and radius is the smoothness. The new DIB from the
// implementation is returned, since the displaced pixels cannot be written over the source they
// are read from.
PXDIB* ORb_FX_spatter_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    return ORb_FX_spatter_std(w.dib, a.x, a.y, a.radius, w.area);
}

PXDIB* ORb_FX_directional_light_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_directional_light_std(w.dib, a.angle, a.channel_count, a.amplitudes, a.frequency, a.phase, a.decay, w.area);
    return nullptr;
}

PXDIB* ORb_FX_radial_light_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_radial_light_std(w.dib, a.x, a.y, a.channel_count, a.amplitudes, a.frequency, a.phase, a.decay, w.area);
    return nullptr;
}

// Differs from the plain directional light only in handing over a profile array and its length;
// the remaining values come from the same slots, filled by light_args.
PXDIB* ORb_FX_free_directional_light_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_free_directional_light_std(w.dib, a.angle, a.profile_count, a.profile, a.channel_count, a.amplitudes,
                                      a.frequency, a.phase, a.decay, w.area);
    return nullptr;
}

PXDIB* ORb_FX_free_radial_light_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_free_radial_light_std(w.dib, a.x, a.y, a.profile_count, a.profile, a.channel_count, a.amplitudes,
                                 a.frequency, a.phase, a.decay, w.area);
    return nullptr;
}

PXDIB* ORb_FX_pixelate_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    // The raw background bytes are turned into a pixel matching the working DIB. The pointer owns
    // it until the effect has returned, so the effect must not keep it.
    const std::unique_ptr<PXPixel> background = ORb_IP_pixel_from_bytes(w.dib, a.colour);
    ORb_FX_pixelate_std(w.dib, a.x, a.y, a.type, a.shape, a.radius, background.get(), w.colorspace, &w.channels,
                        w.area);
    return nullptr;
}

PXDIB* ORb_FX_aging_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    ORb_FX_aging_std(w.dib, a.saturation, a.noise, a.contrast, a.scratch, a.density, a.tint, a.tint_count, w.colorspace,
                     &w.channels, w.area);
    return nullptr;
}

int32_t iPX_FX_blur(HIORRA image, const YT_RECT* rect, int32_t type) {
    PXFXArgs a;
    a.type = type;
    return fx_call("PX_FX_blur", image, rect, a);
}

// The mask travels in the call's flags, not in the arguments, so the row function never reads it
// and gets its channels from the work record. Posterize does the same.
int32_t iPX_FX_noise(HIORRA image, const YT_RECT* rect, int32_t type, double strength, int32_t density,
                     double deviation, uint32_t mask) {
    PXFXArgs a;
    a.type = type;
    a.value = strength;
    a.count = density;
    a.value2 = deviation;
    return fx_call("PX_FX_noise", image, rect, a, mask);
}

int32_t iPX_FX_spotlight(HIORRA image, const YT_RECT* rect, int64_t cx, int64_t cy, int64_t radius, int32_t intensity,
                         int64_t width) {
    PXFXArgs a;
    a.x = cx;
    a.y = cy;
    a.radius = radius;
    a.intensity = intensity;
    a.width = width;
    return fx_call("PX_FX_spotlight", image, rect, a);
}

int32_t iPX_FX_posterize(HIORRA image, const YT_RECT* rect, uint32_t levels, uint32_t mask) {
    PXFXArgs a;
    a.size = levels;
    return fx_call("PX_FX_posterize", image, rect, a, mask);
}

// The arguments stay at their defaults; the only input besides the image and area is the second
// handle.
int32_t iPX_FX_watermark(HIORRA image, const YT_RECT* rect, HIORRA watermark) {
    PXFXArgs a;
    return fx_call("PX_FX_watermark", image, rect, a, 0, watermark);
}

int32_t iPX_FX_texture(HIORRA image, const YT_RECT* rect, HIORRA texture) {
    PXFXArgs a;
    return fx_call("PX_FX_texture", image, rect, a, 0, texture);
}

// The background image travels as the second handle, the four numbers in the shared argument
// slots.
int32_t iPX_FX_chroma_key(HIORRA image, const YT_RECT* rect, HIORRA background, double hue, double range,
                          int32_t smoothing, int32_t blend_value) {
    PXFXArgs a;
    a.value = hue;
    a.value2 = range;
    a.count = smoothing;
    a.threshold = blend_value;
    return fx_call("PX_FX_chroma_key", image, rect, a, 0, background);
}

int32_t iPX_FX_emboss(HIORRA image, const YT_RECT* rect, double depth, int32_t direction) {
    PXFXArgs a;
    a.value = depth;
    a.type = direction;
    return fx_call("PX_FX_emboss", image, rect, a);
}

int32_t iPX_FX_motion(HIORRA image, const YT_RECT* rect, int32_t length, int32_t direction) {
    PXFXArgs a;
    a.size = length;
    a.type = direction;
    return fx_call("PX_FX_motion", image, rect, a);
}

int32_t iPX_FX_stitch(HIORRA image, const YT_RECT* rect, int32_t direction, double depth) {
    PXFXArgs a;
    a.type = direction;
    a.value = depth;
    return fx_call("PX_FX_stitch", image, rect, a);
}

int32_t iPX_FX_twist(HIORRA image, const YT_RECT* rect, int32_t type, int32_t block) {
    PXFXArgs a;
    a.type = type;
    a.size = block;
    return fx_call("PX_FX_twist", image, rect, a);
}

int32_t iPX_FX_diffuse(HIORRA image, const YT_RECT* rect, int32_t block) {
    PXFXArgs a;
    a.size = block;
    return fx_call("PX_FX_diffuse", image, rect, a);
}

// Has no area parameter and passes a null rectangle on; oilify, spatter, the light effects, aging,
// pointillist and lens flare do likewise.
int32_t iPX_FX_fragment(HIORRA image, int32_t offset) {
    PXFXArgs a;
    a.size = offset;
    return fx_call("PX_FX_fragment", image, nullptr, a);
}

int32_t iPX_FX_oilify(HIORRA image, int32_t size) {
    PXFXArgs a;
    a.size = size;
    return fx_call("PX_FX_oilify", image, nullptr, a);
}

int32_t iPX_FX_spatter(HIORRA image, int64_t spread_x, int64_t spread_y, int64_t smoothness) {
    PXFXArgs a;
    a.x = spread_x;
    a.y = spread_y;
    a.radius = smoothness;
    return fx_call("PX_FX_spatter", image, nullptr, a);
}

namespace {

// Fills the arguments of all four light entries, so that they differ only in what they leave out:
// the directional ones pass no centre, the radial ones angle 0, and the ones without a profile a
// null pointer with count 0. The arrays are not copied; the caller's memory is read during the
// run.
PXFXArgs light_args(float angle, const int64_t* centre, int64_t profile_count, const float* profile,
                    int64_t channel_count, const float* amplitudes, float frequency, float phase, float decay) {
    PXFXArgs a;
    a.angle = angle;
    // The comma keeps both assignments under the test. Without a centre, x and y keep their
    // defaults.
    if (centre) a.x = centre[0], a.y = centre[1];
    a.profile_count = profile_count;
    a.profile = profile;
    a.channel_count = channel_count;
    a.amplitudes = amplitudes;
    a.frequency = frequency;
    a.phase = phase;
    a.decay = decay;
    return a;
}

}  // namespace

int32_t iPX_FX_directional_light(HIORRA image, float angle, int64_t channel_count, const float* amplitudes,
                                 float frequency, float phase, float decay) {
    PXFXArgs a = light_args(angle, nullptr, 0, nullptr, channel_count, amplitudes, frequency, phase, decay);
    return fx_call("PX_FX_directional_light", image, nullptr, a);
}

int32_t iPX_FX_radial_light(HIORRA image, const int64_t* centre, int64_t channel_count, const float* amplitudes,
                            float frequency, float phase, float decay) {
    PXFXArgs a = light_args(0, centre, 0, nullptr, channel_count, amplitudes, frequency, phase, decay);
    return fx_call("PX_FX_radial_light", image, nullptr, a);
}

int32_t iPX_FX_free_directional_light(HIORRA image, float angle, int64_t profile_count, const float* profile,
                                      int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                      float decay) {
    PXFXArgs a = light_args(angle, nullptr, profile_count, profile, channel_count, amplitudes, frequency, phase, decay);
    return fx_call("PX_FX_free_directional_light", image, nullptr, a);
}

int32_t iPX_FX_free_radial_light(HIORRA image, const int64_t* centre, int64_t profile_count, const float* profile,
                                 int64_t channel_count, const float* amplitudes, float frequency, float phase,
                                 float decay) {
    PXFXArgs a = light_args(0, centre, profile_count, profile, channel_count, amplitudes, frequency, phase, decay);
    return fx_call("PX_FX_free_radial_light", image, nullptr, a);
}

int32_t iPX_FX_pixelate(HIORRA image, const YT_RECT* rect, int64_t cell_width, int64_t cell_height, int32_t mode,
                        int32_t shape, uint32_t radius, const uint8_t* background) {
    PXFXArgs a;
    a.x = cell_width;
    a.y = cell_height;
    a.type = mode;
    a.shape = shape;
    // Only the low 16 bits of the radius are kept, so 65537 becomes 1.
    a.radius = radius & 0xFFFF;
    a.colour = background;
    return fx_call("PX_FX_pixelate", image, rect, a);
}

// The tint array is passed by pointer with its own count and has to stay valid until the call
// returns.
int32_t iPX_FX_aging(HIORRA image, float saturation, float noise, float contrast, float scratch, int64_t density,
                     const float* tint, int64_t tint_count) {
    PXFXArgs a;
    a.saturation = saturation;
    a.noise = noise;
    a.contrast = contrast;
    a.scratch = scratch;
    a.density = density;
    a.tint = tint;
    a.tint_count = tint_count;
    return fx_call("PX_FX_aging", image, nullptr, a);
}

// --- Pointillist, image encryption, lens flare and mosaic tiles -------------------------------

namespace {

// Counterpart of args_of for operations with their own argument structure, with one shared default
// object per type. Args must be the very type the entry stored, since nothing checks the cast.
template <class Args>
const Args& args_as(const PXIPCall& c) {
    static const Args none;
    return c.args ? *static_cast<const Args*>(c.args) : none;
}

// Records zeros in place of the refused value, unlike ORb_FX_twist_check, which reports it.
[[noreturn]] void refuse_argument(int32_t line) { PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_ENTRY, line); }

// A palette image that is not grey, or a standard DIB under a grey display table: the dots keep
// hard rims there, so that no new colours appear between a dot and its neighbour.
bool hard_rims(const PXIPWork& w) {
    // Run-ends images are settled first and never get hard rims, whatever their palette or display
    // table.
    if (w.dib->KindGet() == PX_DIB_KIND_RUNENDS) return false;
    // Starts at 0, so if the query leaves it unwritten, an image with a palette counts as not grey
    // and gets hard rims.
    int32_t grey = 0;
    iPX_image_is_gray(w.image, &grey);
    if (w.dib->PaletteGet() && w.dib->PaletteGet()->Count() > 0 && grey == 0) return true;
    // Only the presence of a table matters; its contents are not looked at.
    uint8_t* table = nullptr;
    iPX_display_option_get(w.image, 8, &table);
    return table != nullptr;
}

}  // namespace

PXDIB* ORb_IP_encrypt_row(const PXIPOperation&, PXIPWork& w) {
    const auto& a = args_as<PXIPKeyArgs>(*w.call);
    ORb_IP_encrypt_std(w.dib, a.integer, a.key, w.colorspace, &w.channels, w.area);
    return nullptr;
}

// Needs the area used for encryption as well as the key: the row and column lengths shape the
// transposition, and outside run-ends images the area's left and top also choose the key bytes. A
// different area would scramble the samples further instead of restoring them.
PXDIB* ORb_IP_decrypt_row(const PXIPOperation&, PXIPWork& w) {
    const auto& a = args_as<PXIPKeyArgs>(*w.call);
    ORb_IP_decrypt_std(w.dib, a.integer, a.key, w.colorspace, &w.channels, w.area);
    return nullptr;
}

// The background pixel is checked against the image's own page DIB, because the effect later
// receives it as given, without the conversion pixelate makes.
void ORb_FX_pointillist_check(const PXIPCall& call) {
    ORb_IP_pixel_check(page_dib(call.image), args_as<PXFXPointillistArgs>(call).background);
}

PXDIB* ORb_FX_pointillist_row(const PXIPOperation&, PXIPWork& w) {
    const auto& a = args_as<PXFXPointillistArgs>(*w.call);
    // A soft width of 0 replaces the caller's value when hard rims are needed, so for those images
    // the soft_width argument has no effect.
    return ORb_FX_pointillist_std(w.dib, a.radius, a.mode, hard_rims(w) ? 0 : a.soft_width, a.background);
}

// Both intensities must be finite because the clamp in ORb_FX_lens_flare_row would not stop them:
// std::max with 0 lets infinity through, and NaN too, as it stands first and compares false.
void ORb_FX_lens_flare_check(const PXIPCall& call) {
    const PXFXArgs& a = args_of(call);
    if (!std::isfinite(a.value)) refuse_argument(0);
    if (!std::isfinite(a.value2)) refuse_argument(0);
}

PXDIB* ORb_FX_lens_flare_row(const PXIPOperation&, PXIPWork& w) {
    const PXFXArgs& a = args_of(w);
    // The call's own copy: the shared presets are never written.
    PXFXLensPreset preset = ORb_FX_lens_preset(a.type);
    // Negative values are taken as 0 rather than refused, so -0.5 switches the brightness off.
    preset.brightness = std::max(a.value, 0.0);
    preset.halo_intensity = std::max(a.value2, 0.0);
    return ORb_FX_lens_flare_std(w.dib, a.x, a.y, preset, w.area);
}

// Tile, grout and relief are each optional, and a null one is skipped. Those given must have
// finite numbers, and the tile and grout colours must also fit the image's DIB.
void ORb_FX_mosaic_tiles_check(const PXIPCall& call) {
    const auto& a = args_as<PXFXMosaicArgs>(call);
    const PXDIB* dib = page_dib(call.image);
    if (a.tile) {
        ORb_IP_pixel_check(dib, a.tile->colour);
        if (!std::isfinite(a.tile->opacity)) refuse_argument(0);
    }
    if (a.grout) {
        ORb_IP_pixel_check(dib, a.grout->colour);
        if (!std::isfinite(a.grout->opacity)) refuse_argument(0);
    }
    if (a.relief && (!std::isfinite(a.relief->threshold) || !std::isfinite(a.relief->strength))) refuse_argument(0);
}

// Moves the mosaic centre by the same rule as ORb_FX_centre_shift, but on a copy held inside the
// arguments, since the caller's layout is const and must stay unchanged.
void ORb_FX_mosaic_tiles_shift(PXIPCall& call, int64_t dx, int64_t dy) {
    auto* a = static_cast<PXFXMosaicArgs*>(call.args);
    // A null layout is replaced by default values first, as there would otherwise be no centre to
    // move.
    a->moved = a->layout ? *a->layout : PXIPMosaicLayout{0, 32, 32, 100, 100};
    a->moved.centre_x -= dx;
    a->moved.centre_y -= dy;
    // From here the layout points into the argument structure itself. A copy of that structure
    // would still point at the original's member, so it must be passed on by address.
    a->layout = &a->moved;
}

PXDIB* ORb_FX_mosaic_tiles_row(const PXIPOperation&, PXIPWork& w) {
    const auto& a = args_as<PXFXMosaicArgs>(*w.call);
    ORb_FX_mosaic_tiles_std(w.dib, a.tile, a.layout, a.grout, a.relief, w.area);
    return nullptr;
}

// The key is stored as a pointer only, so no second copy of it is made here.
int32_t iPX_IP_encrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key) {
    PXIPKeyArgs a{integer, key};
    return iPX_IP_run_named("PX_IP_encrypt", image, rect, &a);
}

int32_t iPX_IP_decrypt(HIORRA image, const YT_RECT* rect, int32_t integer, const char* key) {
    PXIPKeyArgs a{integer, key};
    return iPX_IP_run_named("PX_IP_decrypt", image, rect, &a);
}

int32_t iPX_FX_pointillist(HIORRA image, int64_t radius, int64_t mode, int64_t soft_width, const PXPixel* background) {
    PXFXPointillistArgs a{radius, mode, soft_width, background};
    return iPX_IP_run_named("PX_FX_pointillist", image, nullptr, &a);
}

int32_t iPX_FX_lens_flare(HIORRA image, int64_t light_x, int64_t light_y, double brightness, double halo_intensity,
                          int32_t type) {
    PXFXArgs a;
    a.x = light_x;
    a.y = light_y;
    a.value = brightness;
    a.value2 = halo_intensity;
    a.type = type;
    return fx_call("PX_FX_lens_flare", image, nullptr, a);
}

int32_t iPX_FX_mosaic_tiles(HIORRA image, const PXIPMosaicTile* tile, const PXIPMosaicLayout* layout,
                            const PXIPMosaicGrout* grout, const PXIPMosaicRelief* relief, const YT_RECT* rect) {
    // The initialisers are positional and must follow the member order. The last one leaves the
    // moved layout zeroed until ORb_FX_mosaic_tiles_shift fills it.
    PXFXMosaicArgs a{tile, layout, grout, relief, {}};
    return iPX_IP_run_named("PX_FX_mosaic_tiles", image, rect, &a);
}
