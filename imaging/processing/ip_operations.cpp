// The operation table: one row per processing export, with its layers, entry checks,
// notifications and dispatcher refusals. Implementations join their rows as they are built; a row
// without one is declared here so that its frame is fixed before its pixels are.
#include <cstring>

#include "ip_area.h"
#include "ip_blend.h"
#include "ip_arith.h"
#include "ip_colour.h"
#include "ip_edge_detection.h"
#include "ip_enhance_local.h"
#include "ip_filter.h"
#include "ip_geometric_clean.h"
#include "ip_frame.h"
#include "ip_fx.h"
#include "ip_fx_warp.h"
#include "ip_geometry.h"
#include "ip_histo.h"
#include "ip_reduce.h"
#include "ip_tilt.h"
#include "ip_tone.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/px_exception.h"

namespace {

using R = PXIPRegion;
using C = PXIPChannels;
using W = PXIPWindowRoute;

// Each of these four is one bit of a row's refusals mask. Rows join them with |, as in kR | kP |
// kL, and a row passing 0 asks for none of these refusals.
constexpr uint32_t kR = PX_IP_REFUSE_RUNENDS;
constexpr uint32_t kP = PX_IP_REFUSE_PALETTE;
constexpr uint32_t kL = PX_IP_REFUSE_DISPLAY_LUT;
constexpr uint32_t k2 = PX_IP_REFUSE_SECOND;

// Base of the other builders: the four arguments are set and every other field keeps the default
// that PXIPOperation gives it. The builders that wrap a row take it by value and return the
// changed copy, so nested calls run from the inside out, and where two of them set the same field
// the outer one wins.
constexpr PXIPOperation row(const char* name, R region, uint32_t refusals, C channels) {
    PXIPOperation op;
    op.name = name;
    op.region = region;
    op.refusals = refusals;
    op.channels = channels;
    return op;
}

// Contrast rows share one shape: regions allowed, no refusal bits, tone channels. What differs is
// the window route and its variant, the function for that route. The implementation is added
// separately by implemented(), so a row built with tone() alone has none.
constexpr PXIPOperation tone(const char* name, W window, PXIPWindowVariant variant = nullptr) {
    PXIPOperation op = row(name, R::yes, 0, C::tone);
    op.window = window;
    op.window_variant = variant;
    return op;
}

// The accepted value is a mask built from the kRGB, kGy, kIndexed and kCMYK bits below, not a
// colour space id. With std_only left out, the row does not ask for standard DIBs only; erode and
// dilate do. It writes model_line, which warp() also sets, so wrapping a warp row in it would
// replace that row's line.
constexpr PXIPOperation models(PXIPOperation op, uint32_t accepted, int32_t line, bool std_only = false) {
    op.models = accepted;
    op.model_line = line;
    op.models_std_only = std_only;
    return op;
}

// Fills model_line but leaves the mask of accepted models at its default. The palette flag decides
// whether kP is set: the mosaic tiles row passes true, while distortion() passes false because it
// refuses palettes through a dispatch check of its own.
constexpr PXIPOperation warp(const char* name, int32_t line, bool palette) {
    PXIPOperation op = row(name, R::yes, palette ? kP : 0, C::all);
    op.warp = true;
    op.model_line = line;
    return op;
}

// Counterpart of geometry(), which sets vector_path: a row should carry one of the two flags at
// most, since one turns vector pages away and the other declares a path for them.
constexpr PXIPOperation raster_only(PXIPOperation op) {
    op.vector_refused = true;
    return op;
}

// The numbers are stored as given. Rows that only notify afterwards pass -1 as the first, whereas
// the rotations by multiples of 90 pass 0 as the second, so 0 and -1 must not be swapped for one
// another.
constexpr PXIPOperation notify(PXIPOperation op, int32_t before, int32_t after) {
    op.notify_before = before;
    op.notify_after = after;
    return op;
}

// These rows set a dispatcher and leave the implementation unset, and they take no region. The
// check may be null: of the five geometry rows only the crop has one. Notifications are not part
// of this builder, so a row that needs them is wrapped in notify(), as four of the five are.
constexpr PXIPOperation geometry(const char* name, int32_t null_line, PXIPDispatcher dispatcher, PXIPEntryCheck check) {
    PXIPOperation op = row(name, R::none, 0, C::all);
    op.null_line = null_line;
    op.vector_path = true;
    op.dispatcher = dispatcher;
    op.entry_check = check;
    return op;
}

// A row whose entry runs its operation directly, under a region wrapper.
constexpr PXIPOperation direct(const char* name, PXIPDispatcher dispatcher) {
    // Differs from geometry() in allowing a region and in leaving null_line, vector_path and the
    // entry check at their defaults.
    PXIPOperation op = row(name, R::yes, 0, C::all);
    op.dispatcher = dispatcher;
    return op;
}

// Several rows may share one implementation: median, minimum and maximum all name
// ORb_IP_rank_filter_row. The function pointer therefore does not identify the operation, and a
// change to such a function affects each row that names it.
constexpr PXIPOperation implemented(PXIPOperation op, PXIPImplementation implementation) {
    op.implementation = implementation;
    return op;
}

// The function goes into op.row, a field unrelated to the builder row(), and the implementation
// stays unset. The module name is set here too, so both blend rows that use this builder carry the
// same one.
constexpr PXIPOperation kernel(PXIPOperation op, PXIPRowKernel kernel) {
    op.row = kernel;
    op.module = "blendstd";
    return op;
}

// Needed where the arguments hold a position in the image's coordinates and the operation may work
// on a region's copy, whose origin differs. Without the shift, a centre given for the whole image
// would land elsewhere in the copy.
constexpr PXIPOperation shifted(PXIPOperation op, PXIPShift shift) {
    op.shift = shift;
    return op;
}

// Sets both fields at once, replacing whatever an inner builder stored there. A null check is
// allowed and leaves the row without an entry check, as the redeye removal does. Despite its name
// it also serves effects, filters and distortions.
constexpr PXIPOperation area(PXIPOperation op, PXIPImplementation implementation, PXIPEntryCheck check) {
    op.implementation = implementation;
    op.entry_check = check;
    return op;
}

// A row holds a single dispatch check, so a second checked() around the same row would replace the
// first. Rows with several conditions put them all into one function, as the blend with a table
// does. A check reports by raising through refuse(); returning normally lets the operation go on.
PXIPOperation checked(PXIPOperation op, PXIPDispatchCheck check) {
    op.dispatch_check = check;
    return op;
}

// A distortion: the amounts and background checked by the entry, the interpolation's palette
// refusal by the dispatcher at the row's line, the centre moved into a region copy's coordinates.
template <int32_t Line>
PXIPOperation distortion(const char* name, PXIPImplementation implementation) {
    // The line is a template parameter so that the lambda can use it without a capture, and each
    // line gets a check of its own. With distortion<1330>, 1330 reaches both the row's model_line
    // and the palette check.
    constexpr PXIPDispatchCheck palette = [](const PXIPWork& w) { ORb_FX_warp_palette_check(w, Line); };
    return shifted(area(checked(warp(name, Line, false), palette), implementation, ORb_FX_warp_check),
                   ORb_FX_warp_centre_shift);
}

// It does not return, so a check needs no return or else after calling it, and the first failing
// test decides the code and line reported. The lines are fixed numbers passed by the callers;
// moving code around does not change them.
[[noreturn]] void refuse(int32_t code, int32_t line) {
    PX_raise_error(code, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, line);
}

// Both helpers read the DIB of the image being processed, without testing for null. A check on the
// second image has to go through call->second itself.
int64_t storage_bits(const PXIPWork& w) { return w.dib->StorageBitsGet(); }
// Gives the plain id, to be compared with the PX_CS_ constants and not with the mask bits used by
// models().
int32_t model_of(const PXIPWork& w) { return w.dib->ColorSpaceGet().id(); }

// Each channel must have exactly the given depth: depths 8, 8, 8 pass for 8, while 5, 6, 5 fail at
// the first channel. A DIB without channels would pass for any depth.
bool all_channels_of(const PXIPWork& w, int64_t depth) {
    for (int64_t c = 0; c < w.dib->ChannelCount(); ++c)
        if (w.dib->DepthsGet()[c] != depth) return false;
    return true;
}

// Colour reductions take 8-bit channels, the dithers also one 4-bit channel.
void eight_bit_channels(const PXIPWork& w, int32_t line) {
    if (!all_channels_of(w, 8)) refuse(-2413, line);
}
void eight_bit_or_one_four_bit(const PXIPWork& w, int32_t line) {
    // The 4-bit exception holds for a single channel only: one channel of 4 bits passes, three
    // channels of 4 bits are refused, and so are channels that mix depths.
    if (!all_channels_of(w, 8) && !(w.dib->ChannelCount() == 1 && all_channels_of(w, 4))) refuse(-2413, line);
}

// Diffusion and Bayer: target bits 1 or 4 (at line), the channels (line + 9), and target bits
// below the storage bits (line + 14).
void dither_target_check(const PXIPWork& w, int32_t line) {
    // The arguments carry no type of their own, so this check may only be attached to rows whose
    // call passes PXIPDitherArgs; here those are the diffusion and Bayer rows.
    const uint32_t bits = static_cast<const PXIPDitherArgs*>(w.call->args)->bits;
    if (bits != 1 && bits != 4) refuse(-2413, line);
    // The offsets keep the three refusals apart. Diffusion passes 985, so it reports 985 for the
    // target bits, 994 for the channels and 999 for the storage; Bayer passes 906 and reports 906,
    // 915 and 920.
    eight_bit_or_one_four_bit(w, line + 9);
    // Equality is refused too, as the result must have fewer bits than the source: with 4 storage
    // bits a target of 4 is refused and a target of 1 goes on.
    if (bits >= static_cast<uint32_t>(storage_bits(w))) refuse(-2413, line + 14);
}

// One mask bit for each colour space, to be joined with | for models(). For example, kRGB | kCMYK
// accepts either of the two.
constexpr uint32_t kRGB = PX_IP_MODEL(PX_CS_RGB);
constexpr uint32_t kGy = PX_IP_MODEL(PX_CS_GY);
constexpr uint32_t kIndexed = PX_IP_MODEL(PX_CS_INDEXED);
constexpr uint32_t kCMYK = PX_IP_MODEL(PX_CS_CMYK);

// Names must be unique, because the lookup returns the first match and a later duplicate would
// never be found. Since checked() and distortion() are not constexpr, the table may be filled at
// start-up rather than at compile time, so another file's static initialiser must not count on
// finding it ready.
const PXIPOperation kTable[] = {
    // Tone and look-up tables.
    implemented(tone("PX_IP_contrast_adjust", W::any_lut, ORb_IP_contrast_adjust_window_route),
                ORb_IP_contrast_adjust_std),
    implemented(tone("PX_IP_contrast_adjust_ex", W::any_lut, ORb_IP_contrast_adjust_window_route),
                ORb_IP_contrast_adjust_std),
    implemented(tone("PX_IP_contrast_invert", W::invert, ORb_IP_contrast_invert_window_route),
                ORb_IP_contrast_invert_std),
    implemented(tone("PX_IP_contrast_gamma", W::deep_grey, ORb_IP_contrast_gamma_window_route),
                ORb_IP_contrast_gamma_std),
    implemented(tone("PX_IP_contrast_stretch", W::deep_grey, ORb_IP_contrast_stretch_window_route),
                ORb_IP_contrast_stretch_std),
    implemented(tone("PX_IP_contrast_equalize", W::deep_grey, ORb_IP_contrast_equalize_window_route),
                ORb_IP_contrast_equalize_std),
    implemented(checked(row("PX_IP_transform_with_LUT", R::yes, 0, C::selected),
                        [](const PXIPWork& w) {
                            // Up to 8 storage bits go on; 16, for example, is refused. The _ex row
                            // below has a check of its own instead of this limit.
                            if (storage_bits(w) > 8) refuse(-401, 431);
                        }),
                ORb_IP_transform_with_LUT_std),
    implemented(checked(row("PX_IP_transform_with_LUT_ex", R::yes, 0, C::selected), ORb_IP_transform_with_LUT_ex_check),
                ORb_IP_transform_with_LUT_ex_std),
    implemented(row("PX_FX_solarize", R::whole, kR | kP | kL, C::all), ORb_FX_solarize_std),
    // Histograms: the entry and its region handling are their own; the row is the dispatcher's.
    implemented(row("PX_IP_histo_tabulate", R::none, 0, C::selected_rgb), ORb_IP_histo_tabulate_dispatch_std),
    // Filters, morphology and neighbourhood operations.
    implemented(row("PX_IP_sharpen", R::yes, kP, C::all), ORb_IP_sharpen_row),
    implemented(row("PX_IP_smooth", R::none, kP, C::all), ORb_IP_smooth_row),
    area(row("PX_IP_gaussian_blur", R::none, kP, C::all), ORb_IP_gaussian_blur_row, ORb_IP_gaussian_check),
    area(row("PX_IP_unsharp_mask", R::yes, kP, C::selected), ORb_IP_unsharp_mask_row, ORb_IP_gaussian_check),
    implemented(row("PX_IP_edge_map", R::yes, kP, C::all), ORb_IP_edge_map_row),
    area(row("PX_IP_convolve_matrix", R::yes, kP, C::convolve), ORb_IP_convolve_matrix_row, ORb_IP_kernel_check),
    implemented(row("PX_IP_despeckle", R::yes, kP, C::all), ORb_IP_despeckle_row),
    implemented(row("PX_IP_median", R::yes, kP, C::all), ORb_IP_rank_filter_row),
    implemented(row("PX_IP_minimum", R::yes, kP, C::all), ORb_IP_rank_filter_row),
    implemented(row("PX_IP_maximum", R::yes, kP, C::all), ORb_IP_rank_filter_row),
    implemented(models(row("PX_IP_erode", R::yes, kP, C::all), kGy | kIndexed, 1290, true), ORb_IP_erode_row),
    implemented(models(row("PX_IP_dilate", R::yes, kP, C::all), kGy | kIndexed, 1307, true), ORb_IP_dilate_row),
    implemented(row("PX_IP_edge_detection", R::yes, 0, C::all), ORb_IP_edge_detection_row),
    implemented(row("PX_IP_geom_despeckle", R::yes, 0, C::all), ORb_IP_geom_despeckle_row),
    implemented(row("PX_IP_enhance_local", R::yes, 0, C::all), ORb_IP_enhance_local_row),
    direct("PX_IP_remove_tilt", ORb_IP_remove_tilt_row),
    direct("PX_IP_add_tilt", ORb_IP_add_tilt_row),
    direct("PX_IP_find_tilt", ORb_IP_find_tilt_row),
    implemented(row("PX_IP_color_count_get", R::none, 0, C::all), ORb_IP_color_count_get_row),
    // The key is checked by the dispatcher, before anything changes.
    implemented(
        checked(row("PX_IP_encrypt", R::none, 0, C::all),
                [](const PXIPWork& w) { ORb_IP_key_check(static_cast<const PXIPKeyArgs*>(w.call->args)->key, 629); }),
        ORb_IP_encrypt_row),
    implemented(
        checked(row("PX_IP_decrypt", R::none, 0, C::all),
                [](const PXIPWork& w) { ORb_IP_key_check(static_cast<const PXIPKeyArgs*>(w.call->args)->key, 648); }),
        ORb_IP_decrypt_row),
    // Effects.
    implemented(row("PX_FX_blur", R::yes, kP, C::all), ORb_FX_blur_row),
    implemented(row("PX_FX_diffuse", R::yes, kP, C::all), ORb_FX_diffuse_row),
    implemented(row("PX_FX_emboss", R::yes, kP | kL, C::all_rgb_cmyk), ORb_FX_emboss_row),
    implemented(row("PX_FX_motion", R::yes, kP, C::all), ORb_FX_motion_row),
    implemented(row("PX_FX_posterize", R::yes, kP | kL, C::selected_rgb), ORb_FX_posterize_row),
    implemented(row("PX_FX_noise", R::yes, 0, C::selected_rgb), ORb_FX_noise_row),
    // The light's centre is in the image's coordinates: moved into a region copy's like the lights'.
    shifted(implemented(row("PX_FX_spotlight", R::yes, kP | kL, C::rgb3), ORb_FX_spotlight_row), ORb_FX_centre_shift),
    implemented(row("PX_FX_watermark", R::yes, k2 | kP | kL, C::all), ORb_FX_watermark_row),
    implemented(row("PX_FX_texture", R::yes, k2 | kP | kL, C::all), ORb_FX_texture_row),
    [] {
        // Built in a lambda called on the spot because no builder sets checks_first. The same form
        // serves other rows that need a field without a builder.
        PXIPOperation op = row("PX_FX_twist", R::yes, 0, C::all);
        op.checks_first = true;
        op.entry_check = ORb_FX_twist_check;
        op.implementation = ORb_FX_twist_row;
        return op;
    }(),
    implemented(row("PX_FX_stitch", R::yes, kR, C::all_rgb_cmyk), ORb_FX_stitch_row),
    // The key image is refused as run-ends like the image itself.
    implemented(checked(row("PX_FX_chroma_key", R::yes, k2 | kR, C::rgb3),
                        [](const PXIPWork& w) {
                            // The result of page_dib is used directly, so the second image must
                            // already be known to have a DIB when this check runs.
                            if (page_dib(w.call->second)->KindGet() == PX_DIB_KIND_RUNENDS) refuse(-3210, 201);
                        }),
                ORb_FX_chroma_key_row),
    implemented(row("PX_FX_pixelate", R::yes, kP, C::all), ORb_FX_pixelate_row),
    [] {
        // A DIB with 16 storage bits passes this test and one with 24 is refused.
        PXIPOperation op = checked(row("PX_FX_oilify", R::whole, kR | kP | kL, C::all), [](const PXIPWork& w) {
            if (storage_bits(w) >= 24) refuse(-3000, 1589);
        });
        // This row sets a dispatcher and an implementation together, whereas direct() and
        // geometry() set the dispatcher alone.
        op.dispatcher = ORb_FX_oilify_dispatch;
        op.implementation = ORb_FX_oilify_row;
        return op;
    }(),
    // The light is in the image's coordinates: moved into a region copy's like the lights'.
    shifted(area(models(row("PX_FX_lens_flare", R::whole, kR, C::all), kRGB, 1505), ORb_FX_lens_flare_row,
                 ORb_FX_lens_flare_check),
            ORb_FX_centre_shift),
    implemented(row("PX_FX_spatter", R::whole, 0, C::all), ORb_FX_spatter_row),
    implemented(row("PX_FX_fragment", R::whole, kR | kP | kL, C::all), ORb_FX_fragment_row),
    shifted(implemented(row("PX_FX_radial_light", R::whole, kR | kP, C::all), ORb_FX_radial_light_row),
            ORb_FX_centre_shift),
    implemented(row("PX_FX_directional_light", R::whole, kR | kP, C::all), ORb_FX_directional_light_row),
    implemented(row("PX_FX_free_directional_light", R::whole, kR | kP, C::all), ORb_FX_free_directional_light_row),
    shifted(implemented(row("PX_FX_free_radial_light", R::whole, kR | kP, C::all), ORb_FX_free_radial_light_row),
            ORb_FX_centre_shift),
    implemented(models(row("PX_FX_aging", R::whole, kR | kP | kL, C::all), kRGB | kGy | kIndexed, 1672),
                ORb_FX_aging_row),
    area(row("PX_FX_ripple", R::whole, 0, C::all), ORb_FX_ripple_row, ORb_FX_warp_check),
    area(row("PX_FX_ripple_freehand", R::whole, 0, C::all), ORb_FX_ripple_freehand_row, ORb_FX_warp_check),
    area(checked(row("PX_FX_ripple_texture", R::whole, k2, C::all), ORb_FX_ripple_texture_check),
         ORb_FX_ripple_texture_row, ORb_FX_warp_check),
    distortion<1330>("PX_FX_pinch", ORb_FX_pinch_row),
    distortion<1340>("PX_FX_radial_wave", ORb_FX_radial_wave_row),
    distortion<1351>("PX_FX_directional_wave", ORb_FX_directional_wave_row),
    // Run-ends DIBs are refused: the mapping is defined on standard DIBs.
    shifted(area(row("PX_FX_perspective", R::yes, kR, C::all), ORb_FX_perspective_row, ORb_FX_warp_check),
            ORb_FX_warp_centre_shift),
    distortion<1380>("PX_FX_cylinder", ORb_FX_cylinder_row),
    distortion<1392>("PX_FX_sphere", ORb_FX_sphere_row),
    distortion<1403>("PX_FX_parabola", ORb_FX_parabola_row),
    // The centre of rays and rings is moved into a region copy's coordinates.
    shifted(
        area(raster_only(warp("PX_FX_mosaic_tiles", 1417, true)), ORb_FX_mosaic_tiles_row, ORb_FX_mosaic_tiles_check),
        ORb_FX_mosaic_tiles_shift),
    area(row("PX_FX_shear", R::whole, 0, C::all), ORb_FX_shear_row, ORb_FX_warp_check),
    area(row("PX_FX_pointillist", R::whole, kR, C::all), ORb_FX_pointillist_row, ORb_FX_pointillist_check),
    area(row("PX_IP_drop_shadow", R::none, kR | kP | kL, C::all), ORb_IP_drop_shadow_row, ORb_IP_drop_shadow_check),
    // Colour reduction: notification 7 after the dispatcher, with the new bit depth.
    implemented(notify(checked(row("PX_IP_color_reduce_octree", R::none, kR, C::all),
                               [](const PXIPWork& w) { eight_bit_channels(w, 1016); }),
                       -1, 7),
                ORb_IP_color_reduce_octree_op),
    implemented(notify(checked(row("PX_IP_color_reduce_popularity", R::none, kR, C::all),
                               [](const PXIPWork& w) { eight_bit_channels(w, 1080); }),
                       -1, 7),
                ORb_IP_color_reduce_popularity_op),
    implemented(notify(checked(row("PX_IP_color_reduce_median_cut", R::none, kR, C::all),
                               [](const PXIPWork& w) { eight_bit_channels(w, 1062); }),
                       -1, 7),
                ORb_IP_color_reduce_median_cut_op),
    implemented(notify(checked(row("PX_IP_color_reduce_diffuse", R::none, kR, C::all),
                               [](const PXIPWork& w) { dither_target_check(w, 985); }),
                       -1, 7),
                ORb_IP_color_reduce_diffuse_op),
    implemented(notify(checked(row("PX_IP_color_reduce_bayer", R::none, kR, C::all),
                               [](const PXIPWork& w) { dither_target_check(w, 906); }),
                       -1, 7),
                ORb_IP_color_reduce_bayer_op),
    implemented(notify(checked(row("PX_IP_color_reduce_halftone", R::none, kR, C::all),
                               [](const PXIPWork& w) { eight_bit_or_one_four_bit(w, 940); }),
                       -1, 7),
                ORb_IP_color_reduce_halftone_op),
    [] {
        // Written out because notify_after_value has no builder. The other colour reductions leave
        // that field at its default.
        PXIPOperation op = notify(
            checked(row("PX_IP_color_reduce_to_bitonal", R::none, kR, C::all), ORb_IP_color_reduce_to_bitonal_check),
            -1, 7);
        op.implementation = ORb_IP_color_reduce_to_bitonal_std;
        op.notify_after_value = 1;  // the new bit depth
        return op;
    }(),
    // Whole-image colour changes.
    [] {
        PXIPOperation op = notify(row("PX_IP_convert_to_gray", R::none, 0, C::all), -1, 5);
        op.implementation = ORb_IP_convert_to_gray_std;
        return op;
    }(),
    [] {
        // No refusal bits are set, so rgb3 is the only limit this row states.
        PXIPOperation op = row("PX_IP_swap_red_blue", R::none, 0, C::rgb3);
        op.implementation = ORb_IP_swap_red_blue_std;
        return op;
    }(),
    // Geometry: the dispatchers have vector paths of their own.
    notify(geometry("PX_IP_flip", 1420, ORb_IP_flip_row, nullptr), 10, 3),
    notify(geometry("PX_IP_crop", 1448, ORb_IP_crop_row, ORb_IP_crop_entry_check), 11, 4),
    notify(geometry("PX_IP_rotate_multiple_90", 1589, ORb_IP_rotate_multiple_90_row, nullptr), 13, 0),
    notify(geometry("PX_IP_rotate_multiple_90_opt", 1618, ORb_IP_rotate_multiple_90_row, nullptr), 13, 0),
    geometry("PX_IP_rotate_compute_size", 1823, ORb_IP_rotate_compute_size_row, nullptr),
    // Pixel arithmetic, blending, frames and areas.
    implemented(row("PX_IP_arithmetic", R::none, k2, C::all), ORb_IP_arithmetic_dispatch_std),
    shifted(implemented(row("PX_IP_arithmetic_rect", R::yes, k2, C::all), ORb_IP_arithmetic_dispatch_std),
            ORb_IP_arithmetic_shift),
    shifted(implemented(row("PX_IP_merge", R::yes, k2, C::all), ORb_IP_arithmetic_dispatch_std),
            ORb_IP_arithmetic_shift),
    shifted(kernel(row("PX_IP_blend_percent", R::yes, k2, C::blend), ORb_IP_blend_percent_row), ORb_IP_blend_shift),
    shifted(kernel(checked(row("PX_IP_blend_with_LUT", R::yes, k2, C::all),
                           [](const PXIPWork& w) {
                               const int32_t m = model_of(w);
                               // Indexed images count as grey here and so get the wider limit of
                               // the next test but one.
                               const bool grey = m == PX_CS_GY || m == PX_CS_INDEXED;
                               // The three tests exclude each other, so an image meets one limit
                               // at most: RGB up to 8 storage bits, grey and indexed up to 16,
                               // other models up to 8. At 16 bits, RGB is refused at 1205, grey
                               // passes and CMYK is refused at 1214.
                               if (m == PX_CS_RGB && storage_bits(w) >= 9) refuse(-3000, 1205);
                               if (grey && storage_bits(w) >= 17) refuse(-3000, 1210);
                               if (!grey && m != PX_CS_RGB && storage_bits(w) >= 9) refuse(-3000, 1214);
                           }),
                   ORb_IP_blend_with_LUT_row),
            ORb_IP_blend_shift),
    implemented(row("iPX_IP_layer_blend", R::none, 0, C::all), ORb_IP_layer_blend_op),
    [] {
        // Sets null_line as the geometry rows do, but without their vector path or dispatcher, and
        // shares checks_first with the twist row.
        PXIPOperation op =
            area(row("PX_IP_alpha_create", R::none, 0, C::all), ORb_IP_alpha_create_op, ORb_IP_alpha_create_check);
        op.null_line = 1786;
        op.checks_first = true;
        return op;
    }(),
    area(notify(row("PX_IP_draw_frame", R::none, 0, C::all), -1, 9), ORb_IP_draw_frame_row, ORb_IP_frame_check),
    area(row("PX_IP_detect_area", R::none, 0, C::all), ORb_IP_detect_area_row, ORb_IP_detect_area_check),
    area(row("PX_IP_process_area", R::yes, 0, C::all), ORb_IP_process_area_row, ORb_IP_process_area_check),
    area(models(row("PX_IP_detect_redeye_area", R::none, 0, C::all), kRGB | kCMYK, 1471), ORb_IP_detect_redeye_area_row,
         ORb_IP_area_output_check),
    area(models(row("PX_IP_remove_redeye", R::yes, 0, C::all), kRGB | kCMYK, 1484), ORb_IP_remove_redeye_row, nullptr),
    area(row("PX_IP_detect_area_with_threshold", R::none, kR | kP | kL, C::all), ORb_IP_detect_area_with_threshold_row,
         ORb_IP_area_output_check),
    area(row("PX_IP_area_info_get", R::none, 0, C::selected), ORb_IP_area_info_get_row, ORb_IP_area_info_check),
};

}  // namespace

// Hands out a view of the table itself, not a copy; it stays valid as long as the program runs,
// and the rows come in the order written above.
std::span<const PXIPOperation> ORb_IP_operation_table() { return kTable; }

// The comparison is exact, including case and prefix: the layer blend is listed as
// iPX_IP_layer_blend, while the other rows start with PX_. The pointer returned refers to the
// table's own row and must not be freed.
const PXIPOperation* ORb_IP_operation_find(const char* name) {
    if (!name) return nullptr;
    for (const PXIPOperation& op : kTable)
        if (std::strcmp(op.name, name) == 0) return &op;
    // An unknown name gives null just as a null name does, so callers have to test the result
    // before using the row.
    return nullptr;
}
