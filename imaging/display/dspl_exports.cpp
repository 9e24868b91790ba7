// Exported display-group, option, geometry and scrolling calls. They leave the calling thread's
// error stack as it is and answer its error count, so records of earlier calls count too.
#include <pxcore/pxdspl.h>

#include "dspl_geometry.h"
#include "dspl_group.h"
#include "runtime/frame.h"

namespace {

// Meant for routines that answer nothing themselves: run supplies the thread's error count as the
// status. A non-zero status therefore proves that this very call failed only if the stack was
// empty before it; otherwise compare the count before and after.
constexpr px_frame::options kUncleared{false, px_frame::lock::none, px_frame::result::error_count};
// Differs only in the last field: the value returned by the lambda reaches the caller instead of
// the error count, so a failure has to be read from the error stack.
constexpr px_frame::options kUnclearedOwnResult{false, px_frame::lock::none, px_frame::result::routine};

// Exported signatures carry window handles as void*. The cast changes the type alone: nothing is
// looked up or checked, and null stays null.
win::HWND window_of(void* w) { return static_cast<win::HWND>(w); }
// Same rule for device contexts. The handle is borrowed for the call, and nothing here releases
// it.
win::HDC dc_of(void* d) { return static_cast<win::HDC>(d); }

}  // namespace

// The lambda holds the parameters by reference, here and in the wrappers below, so run has to
// finish with it before the wrapper returns; storing it for later would leave dangling references.
PX_status PX_dspl_grp_reset(HIORRA image, int32_t group) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_grp_reset(image, group); });
}

// The return value is taken by the error count, so the id travels through the pointer. A caller
// must not mistake the status for a group id.
PX_status PX_dspl_free_grp_id_get(HIORRA image, int32_t group, int32_t start, int32_t* id) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_free_grp_id_get(image, group, start, id); });
}

// The three rectangle pointers share one type, so the compiler cannot catch a swap. The order is
// image, device, clip, the same as in PX_dspl_layout_set.
PX_status PX_dspl_layout_get(HIORRA image, int32_t group, PXDsplRect* image_rect, PXDsplRect* device_rect,
                             PXDsplRect* clip_rect, uint32_t* fit, uint32_t* alignment, uint32_t* ignore_aspect,
                             double* aspect) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_layout_get(image, group, image_rect, device_rect, clip_rect, fit, alignment, ignore_aspect, aspect);
    });
}

// Takes the values in the order PX_dspl_layout_get gives them, with flags placed in front. The
// rectangles are const and the rest goes by value, so nothing is reported back except the status.
PX_status PX_dspl_layout_set(HIORRA image, int32_t group, uint32_t flags, const PXDsplRect* image_rect,
                             const PXDsplRect* device_rect, const PXDsplRect* clip_rect, uint32_t fit,
                             uint32_t alignment, uint32_t ignore_aspect, double aspect) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_layout_set(image, group, flags, image_rect, device_rect, clip_rect, fit, alignment, ignore_aspect,
                            aspect);
    });
}

PX_status PX_dspl_orientation_get(HIORRA image, int32_t group, int32_t* orientation) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_orientation_get(image, group, orientation); });
}

// Takes the orientation by value and hands it on unchecked, so judging an unknown value is left to
// the inner routine.
PX_status PX_dspl_orientation_set(HIORRA image, int32_t group, int32_t orientation) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_orientation_set(image, group, orientation); });
}

// Window, bar and request are handed on unchanged, spare included; the resulting scroll state is
// meant for the record at out.
PX_status PX_dspl_scroll_handle(HIORRA image, int32_t group, void* window, int32_t bar, int32_t request, int32_t spare,
                                PXDsplScrollRecord* out) {
    return px_frame::run(kUncleared, [&] {
        // The cast relabels the address of the exported record as the internal type and converts
        // nothing. Both types must keep the same size, field order and field types, so a change to
        // one has to be made in the other. The other scroll calls rest on this too.
        iPX_dspl_scroll_handle(image, group, window_of(window), bar, request, spare,
                               reinterpret_cast<PXDsplScroll*>(out));
    });
}

// Two separate outputs: the option word and the scroll record. PX_dspl_scroll_set takes the
// options by value, so a read value can be handed back to it.
PX_status PX_dspl_scroll_get(HIORRA image, int32_t group, void* window, uint32_t* options, PXDsplScrollRecord* out) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_scroll_get(image, group, window_of(window), options, reinterpret_cast<PXDsplScroll*>(out));
    });
}

// Shorthand for PX_dspl_scroll_to_ex with redraw fixed at 1: a call with x 10 and y 20 gives the
// inner routine the same arguments as the longer call with 10, 20 and a final 1.
PX_status PX_dspl_scroll_to(HIORRA image, int32_t group, void* window, int64_t x, int64_t y, PXDsplScrollRecord* out) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_scroll_to_ex(image, group, window_of(window), x, y, reinterpret_cast<PXDsplScroll*>(out), 1);
    });
}

// The caller picks redraw here. Both exports end in one inner routine, so a change to its
// scrolling reaches both.
PX_status PX_dspl_scroll_to_ex(HIORRA image, int32_t group, void* window, int64_t x, int64_t y, PXDsplScrollRecord* out,
                               int32_t redraw) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_scroll_to_ex(image, group, window_of(window), x, y, reinterpret_cast<PXDsplScroll*>(out), redraw);
    });
}

// Page sizes are 64-bit, like the positions of PX_dspl_scroll_to, so they must not be narrowed on
// the way.
PX_status PX_dspl_scroll_set(HIORRA image, int32_t group, void* window, uint32_t options, int64_t x_page,
                             int64_t y_page, PXDsplScrollRecord* out) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_scroll_set(image, group, window_of(window), options, x_page, y_page,
                            reinterpret_cast<PXDsplScroll*>(out));
    });
}

// Has no record to fill, unlike the scroll calls; a caller who wants the scroll state afterwards
// has to ask for it with PX_dspl_scroll_get.
PX_status PX_dspl_resize_handle(HIORRA image, int32_t group, void* window) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_resize_handle(image, group, window_of(window)); });
}

// Needs the window as well as the group, whereas PX_dspl_zoom_set names only the group.
PX_status PX_dspl_zoom_get(HIORRA image, int32_t group, void* window, uint32_t* mode, double* horizontal,
                           double* vertical) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_zoom_get(image, group, window_of(window), mode, horizontal, vertical); });
}

PX_status PX_dspl_zoom_set(HIORRA image, int32_t group, uint32_t mode, double horizontal, double vertical) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_zoom_set(image, group, mode, horizontal, vertical); });
}

// The rectangle is input only, while both factors are pointers for results, not factors to apply
// as in PX_dspl_zoom_set.
PX_status PX_dspl_zoom_to_rect(HIORRA image, int32_t group, void* window, const PXDsplRect* rect, double* horizontal,
                               double* vertical) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_zoom_to_rect(image, group, window_of(window), rect, horizontal, vertical); });
}

// The points array is both input and output, so a caller who still needs the device coordinates
// must copy them first. The array has to be as long as count implies, since its length is not
// passed.
PX_status PX_dspl_device_to_image(HIORRA image, int32_t group, void* window, void* dc, int64_t* points, int32_t count) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_device_to_image(image, group, window_of(window), dc_of(dc), points, count); });
}

// The opposite direction with the same in-place array. Coordinates are whole numbers, so going
// there and back need not restore the starting values when the scale is not 1.
PX_status PX_dspl_image_to_device(HIORRA image, int32_t group, void* window, void* dc, int64_t* points, int32_t count) {
    return px_frame::run(kUncleared,
                         [&] { iPX_dspl_image_to_device(image, group, window_of(window), dc_of(dc), points, count); });
}

// Floating-point counterpart of PX_dspl_device_to_image, for callers who need fractions of a pixel
// kept.
PX_status PX_dspl_device_to_image_d(HIORRA image, int32_t group, void* window, void* dc, double* points,
                                    int32_t count) {
    return px_frame::run(
        kUncleared, [&] { iPX_dspl_device_to_image_d(image, group, window_of(window), dc_of(dc), points, count); });
}

PX_status PX_dspl_image_to_device_d(HIORRA image, int32_t group, void* window, void* dc, double* points,
                                    int32_t count) {
    return px_frame::run(
        kUncleared, [&] { iPX_dspl_image_to_device_d(image, group, window_of(window), dc_of(dc), points, count); });
}

// The overlay comes back as a handle through a pointer, next to its rectangle and offset; colour
// is a byte buffer the caller provides.
PX_status PX_dspl_transparency_get(HIORRA image, int32_t group, uint32_t* flags, uint8_t* colour, HIORRA* overlay,
                                   PXDsplRect* overlay_rect, int64_t* overlay_offset) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_transparency_get(image, group, flags, colour, overlay, overlay_rect, overlay_offset);
    });
}

// Here the overlay is passed by value, while colour, rectangle and offset are const pointers that
// are only read.
PX_status PX_dspl_transparency_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* colour, HIORRA overlay,
                                   const PXDsplRect* overlay_rect, const int64_t* overlay_offset) {
    return px_frame::run(kUncleared, [&] {
        iPX_dspl_transparency_set(image, group, flags, colour, overlay, overlay_rect, overlay_offset);
    });
}

// The pattern is an opaque pointer in both directions: void** to read it here, void* to set it. It
// gets no cast, unlike the window and device handles.
PX_status PX_dspl_background_get(HIORRA image, int32_t group, uint32_t* mode, uint8_t* colour, void** pattern) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_background_get(image, group, mode, colour, pattern); });
}

PX_status PX_dspl_background_set(HIORRA image, int32_t group, uint32_t mode, const uint8_t* colour, void* pattern) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_background_set(image, group, mode, colour, pattern); });
}

PX_status PX_dspl_foreground_get(HIORRA image, int32_t group, uint8_t* colour) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_foreground_get(image, group, colour); });
}

PX_status PX_dspl_foreground_set(HIORRA image, int32_t group, const uint8_t* colour) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_foreground_set(image, group, colour); });
}

// Three separate tables of one type, so their order matters and a swap compiles silently. The
// flags exist only on this side; PX_dspl_LUT_get does not give them back.
PX_status PX_dspl_LUT_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* table1, const uint8_t* table2,
                          const uint8_t* table3) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_LUT_set(image, group, flags, table1, table2, table3); });
}

PX_status PX_dspl_LUT_get(HIORRA image, int32_t group, uint8_t* table1, uint8_t* table2, uint8_t* table3) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_LUT_get(image, group, table1, table2, table3); });
}

PX_status PX_dspl_gamma_correction_set(HIORRA image, int32_t group, uint32_t flags, double slope, double offset,
                                       double power) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_gamma_correction_set(image, group, flags, slope, offset, power); });
}

// Takes neither image nor group: the result depends on the three numbers and lands in the caller's
// table, so no group's settings are involved.
PX_status PX_dspl_gamma_correction_LUT_build(double slope, double offset, double power, uint8_t* table) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_gamma_correction_LUT_build(slope, offset, power, table); });
}

PX_status PX_dspl_dithering_get(HIORRA image, int32_t group, uint32_t* dithering) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_dithering_get(image, group, dithering); });
}

PX_status PX_dspl_dithering_set(HIORRA image, int32_t group, uint32_t dithering) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_dithering_set(image, group, dithering); });
}

// Short form without the second value. The null makes it a rule that iPX_dspl_antialias_get_ex
// accepts a missing value2.
PX_status PX_dspl_antialias_get(HIORRA image, int32_t group, int32_t* word, int32_t* value1) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_antialias_get_ex(image, group, word, value1, nullptr); });
}

PX_status PX_dspl_antialias_get_ex(HIORRA image, int32_t group, int32_t* word, int32_t* value1, int32_t* value2) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_antialias_get_ex(image, group, word, value1, value2); });
}

// Short form that passes 0 as the second value. The inner routine cannot tell this from
// PX_dspl_antialias_set_ex called with 0.
PX_status PX_dspl_antialias_set(HIORRA image, int32_t group, int32_t word, int32_t value1) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_antialias_set_ex(image, group, word, value1, 0); });
}

PX_status PX_dspl_antialias_set_ex(HIORRA image, int32_t group, int32_t word, int32_t value1, int32_t value2) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_antialias_set_ex(image, group, word, value1, value2); });
}

PX_status PX_dspl_palette_get(HIORRA image, int32_t group, uint32_t* mode, void** palette) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_palette_get(image, group, mode, palette); });
}

PX_status PX_dspl_palette_set(HIORRA image, int32_t group, uint32_t mode, void* palette) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_palette_set(image, group, mode, palette); });
}

PX_status PX_dspl_ROP_set(HIORRA image, int32_t group, uint32_t rop) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_ROP_set(image, group, rop); });
}

PX_status PX_dspl_ROP_get(HIORRA image, int32_t group, uint32_t* rop) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_ROP_get(image, group, rop); });
}

PX_status PX_dspl_PPM_correct_set(HIORRA image, int32_t group, uint32_t flag) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_PPM_correct_set(image, group, flag); });
}

PX_status PX_dspl_PPM_correct_get(HIORRA image, int32_t group, uint32_t* flag) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_PPM_correct_get(image, group, flag); });
}

// Here window is a mapping record like viewport, not a window handle, so it must not go through
// window_of.
PX_status PX_dspl_mapmode_set(HIORRA image, int32_t group, uint32_t mode, const PXDsplMapping* viewport,
                              const PXDsplMapping* window) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_mapmode_set(image, group, mode, viewport, window); });
}

PX_status PX_dspl_mapmode_get(HIORRA image, int32_t group, uint32_t* mode, PXDsplMapping* viewport,
                              PXDsplMapping* window) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_mapmode_get(image, group, mode, viewport, window); });
}

// Writes 64 bits although PX_dspl_channel_visibility_set takes 32. The caller's variable must be a
// full uint64_t, or the write runs over its neighbour.
PX_status PX_dspl_channel_visibility_get(HIORRA image, int32_t group, uint32_t channel, uint64_t* visible) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_channel_visibility_get(image, group, channel, visible); });
}

PX_status PX_dspl_channel_visibility_set(HIORRA image, int32_t group, uint32_t channel, int32_t visible) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_channel_visibility_set(image, group, channel, visible); });
}

PX_status PX_dspl_grayscale_LUT_update_from(HIORRA image, int32_t group, PXLUT* lut) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_grayscale_LUT_update_from(image, group, lut); });
}

// The answer is the routine's own, so the lambda must return it and the options must be the
// own-result set. With kUncleared the caller would get the error count, and an old error would
// look like an existing table.
int32_t PX_dspl_grayscale_LUT_exists(HIORRA image, int32_t group) {
    return px_frame::run(kUnclearedOwnResult, [&] { return iPX_dspl_grayscale_LUT_exists(image, group); });
}

// Hands a table pointer out through lut, while PX_dspl_grayscale_LUT_update_from takes one in.
PX_status PX_dspl_grayscale_LUT_copy_get(HIORRA image, int32_t group, PXLUT** lut) {
    return px_frame::run(kUncleared, [&] { iPX_dspl_grayscale_LUT_copy_get(image, group, lut); });
}
