// Exported functions of the image, pixel-access and image display-option families. Each wraps its
// routine in the shared frame: the calling thread's stack is emptied first, a null image handle
// is refused with -3380, a handle that is not a live image is refused with -3060 without being
// read through, and nothing is thrown out.
#include <pxcore/pximage.h>

#include "dib_exchange.h"
#include "flood_fill.h"
#include "page_attributes.h"
#include "pixel_access.h"
#include "px_page.h"
#include "runtime/frame.h"

namespace {

// The usual setting: empty the stack, run without a lock, and return the number of errors.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};
// Leaves errors from earlier calls on the stack, so the calls that use it can sit between a
// failing call and the caller's look at its errors.
constexpr px_frame::options kCountedUncleared{false, px_frame::lock::none, px_frame::result::error_count};

// Refuses a null or dead handle; otherwise runs the routine in the frame.
template <class Routine>
int32_t with_image(HIORRA image, const px_frame::options& o, Routine&& routine) {
    // Done before the checks so that both refusals below also start from an empty stack when the
    // options ask for it.
    if (o.clear) KR_error_clear();
    // Null is told apart from a dead handle first, because it has its own code.
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    if (!page_of(image)) {
        // The -3060 goes into the error record, while the function returns what KR_error_check
        // reports. A caller who needs the code must read it from the stack.
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    px_frame::options inner = o;
    // The clearing decision has already been carried out above, so the frame must not make it
    // again. With the uncleared options, neither place empties the stack.
    inner.clear = false;
    return px_frame::run(inner, std::forward<Routine>(routine));
}

// The common case for image exports: handle checked, stack cleared, errors counted.
template <class Routine>
int32_t image_call(HIORRA image, Routine&& routine) {
    return with_image(image, kCounted, std::forward<Routine>(routine));
}

// For calls that have no image handle to check, or for which a null handle is allowed. Nothing is
// validated before the routine runs.
template <class Routine>
int32_t plain_call(Routine&& routine) {
    return px_frame::run(kCounted, std::forward<Routine>(routine));
}

// The null test comes first, so KR_live_check is asked only about a real pointer.
bool dib_info_live(const PXDIB* info) { return info && KR_live_check(info, KR_object_kind::dib_info); }

// Called inside each routine's lambda, so the mode is read afresh on every call, within the frame.
// A change of mode therefore applies from the next access on.
int32_t legacy() { return ORb_pix_access_legacy_mode_get(); }

}  // namespace

// ---- handles and pages -------------------------------------------------------------------------

int32_t PX_image_is_valid(HIORRA image) { return iPX_image_is_valid(image); }
// Calls its routine directly, as the validity test above does: nothing is cleared or checked here,
// so asking leaves the wrapper's hands off earlier errors.
int32_t PX_image_is_raster(HIORRA image) { return iPX_image_is_raster(image); }
int32_t PX_image_is_vector(HIORRA image) { return iPX_image_is_vector(image); }

PX_status PX_image_create(const PXDIB* info, HIORRA* image) {
    // The record is checked before the frame is entered, so the stack has to be emptied here for
    // the refusal path. On the normal path plain_call clears once more, with nothing left to lose.
    KR_error_clear();
    if (!dib_info_live(info)) return px_frame::null_handle(__FILE__, __LINE__);
    return plain_call([&] { return ORb_image_create(info, image); });
}

PX_status PX_image_create_empty(const PXDIB* info, HIORRA* image) {
    KR_error_clear();
    // Same guard as in PX_image_create: a null or dead record gives the null-handle status, and
    // ORb_empty_image_create is not reached.
    if (!dib_info_live(info)) return px_frame::null_handle(__FILE__, __LINE__);
    return plain_call([&] { return ORb_empty_image_create(info, image); });
}

PX_status PX_image_create_DIB(int64_t width, int64_t height, int32_t bits, const void* block, int64_t block_size,
                              HIORRA* image) {
    // Shares its routine with the _ex form and passes 0 for the compression.
    return plain_call([&] { return iPX_image_create_DIB_ex(width, height, bits, 0, block, block_size, image); });
}

PX_status PX_image_create_DIB_ex(int64_t width, int64_t height, int32_t bits, int32_t compression, const void* block,
                                 int64_t block_size, HIORRA* image) {
    return plain_call(
        [&] { return iPX_image_create_DIB_ex(width, height, bits, compression, block, block_size, image); });
}

PX_status PX_image_duplicate(HIORRA image, HIORRA* copy) {
    return image_call(image, [&] { return iPX_image_duplicate(image, copy); });
}

// Null is refused here, unlike in PX_DIB_info_delete, where deleting null succeeds.
PX_status PX_image_delete(HIORRA image) {
    return image_call(image, [&] { return iPX_image_delete_locked(image); });
}

PX_status PX_thread_image_lock(HIORRA image, int32_t mode) {
    // The handle goes to the routine without the check in with_image, and the stack is kept.
    // Locking and unlocking around other calls therefore does not wipe out the errors those calls
    // recorded.
    return px_frame::run(kCountedUncleared, [&] { return iPX_thread_image_lock(image, mode); });
}

PX_status PX_thread_image_unlock(HIORRA image, int32_t mode) {
    return px_frame::run(kCountedUncleared, [&] { return iPX_thread_image_unlock(image, mode); });
}

// ---- geometry, colour and storage --------------------------------------------------------------

PX_status PX_image_dimensions_get(HIORRA image, int64_t* width, int64_t* height, int64_t* bits_per_pixel) {
    // Does not clear, so dimensions can be read while earlier errors are still waiting to be
    // looked at. The handle is checked all the same.
    return with_image(image, kCountedUncleared,
                      [&] { return iPX_image_dimensions_get(image, width, height, bits_per_pixel); });
}

PX_status PX_image_channel_count_get(HIORRA image, int64_t* count) {
    return image_call(image, [&] {
        // The routine runs even when the output pointer is null, so its errors are still counted;
        // only the store is skipped. The other getters below that copy a local result follow the
        // same pattern.
        const int64_t v = ORb_channel_count_get(image);
        if (count) *count = v;
    });
}

PX_status PX_image_channel_depth_get(HIORRA image, int64_t channel, int64_t* depth) {
    return image_call(image, [&] {
        // The channel index is passed on unchecked. Whatever the routine returns is stored, even
        // if it also recorded an error, so test the status before using the depth.
        const int64_t v = ORb_channel_depth_get(image, channel);
        if (depth) *depth = v;
    });
}

// Hands the array and its count straight to the routine; unlike the single-value getters, this
// wrapper does not test the output for null.
PX_status PX_image_channel_depths_get(HIORRA image, int64_t count, int64_t* depths) {
    return image_call(image, [&] { return iPX_image_channel_depths_get(image, count, depths); });
}

PX_status PX_image_colorspace_get(HIORRA image, int32_t* colorspace) {
    return image_call(image, [&] {
        const int32_t v = ORb_colorspace_get(image);
        if (colorspace) *colorspace = v;
    });
}

PX_status PX_image_bits_per_channel_get(HIORRA image, int64_t* bits) {
    return image_call(image, [&] {
        const int64_t v = ORb_bits_per_channel_get(image);
        if (bits) *bits = v;
    });
}

PX_status PX_image_DIB_info_get(HIORRA image, PXDIB** info) {
    return image_call(image, [&] { return ORb_DIB_info_get(image, info); });
}

PX_status PX_image_compression_type_get(HIORRA image, int32_t* compression) {
    return image_call(image, [&] { return iPX_image_compression_type_get(image, compression); });
}

// Keeps earlier errors on the stack, like the dimensions call.
PX_status PX_DIB_legacy_bit_depth_get(HIORRA image, int32_t* bits) {
    return with_image(image, kCountedUncleared, [&] { return iPX_DIB_legacy_bit_depth_get(image, bits); });
}

PX_status PX_image_DIB_palette_pntr_get(HIORRA image, PXRGBQuad** entries, int64_t* count) {
    return image_call(image, [&] { return iPX_image_DIB_palette_pntr_get(image, entries, count); });
}

PX_status PX_image_DIB_raster_pntr_get(HIORRA image, int64_t row, void** pointer) {
    return image_call(image, [&] {
        // The pointer is fetched before the output is tested, so a null output still makes the
        // routine run for this row.
        void* p = ORb_image_row_pointer_get(image, row);
        if (pointer) *pointer = p;
    });
}

PX_status PX_image_is_signed_get(HIORRA image, int32_t* is_signed) {
    return image_call(image, [&] { return iPX_image_is_signed_get(image, is_signed); });
}

PX_status PX_image_is_signed_set(HIORRA image, int32_t is_signed) {
    return image_call(image, [&] { return iPX_image_is_signed_set(image, is_signed); });
}

PX_status PX_image_is_gray(HIORRA image, int32_t* is_gray) {
    return image_call(image, [&] { return iPX_image_is_gray_scan(image, is_gray); });
}

// Each axis is a fraction, numerator then denominator, and both share one unit; 300 and 1 stand
// for 300 per unit.
PX_status PX_image_resolution_set(HIORRA image, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd, int32_t unit) {
    return image_call(image, [&] { return iPX_image_resolution_set(image, xn, xd, yn, yd, unit); });
}

PX_status PX_image_resolution_get(HIORRA image, uint32_t* xn, uint32_t* xd, uint32_t* yn, uint32_t* yd, int32_t* unit) {
    return image_call(image, [&] { return iPX_image_resolution_get(image, xn, xd, yn, yd, unit); });
}

PX_status PX_image_orientation_set(HIORRA image, int32_t orientation) {
    return image_call(image, [&] { return iPX_image_orientation_set(image, orientation); });
}

PX_status PX_image_orientation_get(HIORRA image, int32_t* orientation) {
    return image_call(image, [&] { return iPX_image_orientation_get(image, orientation); });
}

// ---- grey look-up tables and display attributes ------------------------------------------------

PX_status PX_image_grayscale_LUT_update_from(HIORRA image, const PXLUT* lut) {
    return image_call(image, [&] { return iPX_image_grayscale_LUT_update_from(image, lut); });
}

// Returns the routine's answer rather than a status, so it bypasses with_image. A null or dead
// handle reaches the routine, and a 0 may need a look at the error stack.
int32_t PX_image_grayscale_LUT_exists(HIORRA image) {
    return px_frame::value<int32_t>(true, 0, [&] { return iPX_image_grayscale_LUT_exists(image); });
}

PX_status PX_image_grayscale_LUT_copy_get(HIORRA image, PXLUT** lut) {
    return image_call(image, [&] { return iPX_image_grayscale_LUT_copy_get(image, lut); });
}

PX_status PX_display_transparent_set(HIORRA image, const PXRGBTriple* colour, int32_t on) {
    return image_call(image, [&] { return iPX_display_transparent_set(image, colour, on); });
}

PX_status PX_display_transparent_get(HIORRA image, PXRGBTriple* colour, int32_t* on) {
    return image_call(image, [&] { return iPX_display_transparent_get(image, colour, on); });
}

PX_status PX_display_animation_delay_set(HIORRA image, int32_t delay) {
    return image_call(image, [&] { return iPX_display_animation_delay_set(image, delay); });
}

PX_status PX_display_animation_delay_get(HIORRA image, int32_t* delay) {
    return image_call(image, [&] { return iPX_display_animation_delay_get(image, delay); });
}

PX_status PX_display_option_set(HIORRA image, int32_t option, const void* value) {
    // A null image is legitimate here and is passed on as such; image_call would refuse it with
    // -3380. A handle that is not null must still be a live image.
    if (!image) return plain_call([&] { return iPX_display_option_set(nullptr, option, value); });
    return image_call(image, [&] { return iPX_display_option_set(image, option, value); });
}

PX_status PX_display_option_get(HIORRA image, int32_t option, void* value) {
    // Null is let through exactly as in the setter, so an option set without an image can be asked
    // for without one.
    if (!image) return plain_call([&] { return iPX_display_option_get(nullptr, option, value); });
    return image_call(image, [&] { return iPX_display_option_get(image, option, value); });
}

// Option 2 takes the table pointer itself as its value. Going through the option export also means
// that a null image is accepted.
PX_status PX_display_LUT16_set(HIORRA image, const uint8_t* table) { return PX_display_option_set(image, 2, table); }
// What is passed is the address of the caller's pointer, so the option routine must treat its
// untyped output as a pointer to a table pointer, not as table bytes.
PX_status PX_display_LUT16_get(HIORRA image, uint8_t** table) { return PX_display_option_get(image, 2, table); }

PX_status PX_clipboard_paste_op_set(HIORRA image, int32_t operation) {
    return image_call(image, [&] { return iPX_clipboard_paste_operation_set(image, operation); });
}

PX_status PX_clipboard_paste_op_get(HIORRA image, int32_t* operation) {
    return image_call(image, [&] { return iPX_clipboard_paste_operation_get(image, operation); });
}

// ---- Windows bitmap memory blocks --------------------------------------------------------------

PX_status PX_image_DIB_export_size_calc(HIORRA image, int64_t* size, const PXDIBExportOptions* options) {
    // Ask for the size with the same options that will be given to the export, since both routines
    // take them into their calculation.
    return image_call(image, [&] { return iPX_image_DIB_export_size_calc(image, size, options); });
}

PX_status PX_image_DIB_export(HIORRA image, void* buffer, int64_t buffer_size, const PXDIBExportOptions* options) {
    return image_call(image, [&] { return iPX_image_DIB_export(image, buffer, buffer_size, options); });
}

// The image is an output here, so there is no handle to check; the block and its size go to the
// routine as given.
PX_status PX_image_DIB_import(const void* block, int64_t block_size, HIORRA* image) {
    return plain_call([&] { return iPX_image_DIB_import(block, block_size, image); });
}

// ---- pixels, rows, columns, lines and areas ----------------------------------------------------

PX_status PX_DIB_pixel_array_size_get(HIORRA image, int64_t count, int32_t format, int64_t* size) {
    // The size routines receive the legacy mode just as the transfer routines do. Keep the mode
    // and the format unchanged between sizing a buffer and using it, or the two may disagree.
    return image_call(image, [&] { return iPX_DIB_pixel_array_size_get(image, count, format, legacy(), size); });
}

PX_status PX_DIB_raster_size_get(HIORRA image, int32_t format, int64_t* size) {
    return image_call(image, [&] { return iPX_DIB_raster_size_get_ex(image, format, legacy(), size); });
}

PX_status PX_DIB_area_size_get(HIORRA image, const PXRect* rect, int32_t format, int64_t* size) {
    return image_call(image, [&] { return iPX_DIB_area_size_get_ex(image, rect, format, legacy(), size); });
}

// Works on part of a row, with a start and a pixel count; the raster calls below take neither and
// address a row by y alone.
PX_status PX_DIB_row_get(HIORRA image, int64_t x, int64_t y, int64_t count, void* destination, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_row_get_ex(image, x, y, count, destination, format, legacy()); });
}

PX_status PX_DIB_row_set(HIORRA image, int64_t x, int64_t y, int64_t count, const void* source, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_row_set_ex(image, x, y, count, source, format, legacy()); });
}

PX_status PX_DIB_raster_get(HIORRA image, int64_t y, void* destination, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_raster_get_ex(image, y, destination, format, legacy()); });
}

PX_status PX_DIB_raster_set(HIORRA image, int64_t y, const void* source, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_raster_set_ex(image, y, source, format, legacy()); });
}

// There is no format argument, so the legacy mode is the only setting passed that can affect the
// layout of the bytes.
PX_status PX_DIB_pixel_get(HIORRA image, int64_t x, int64_t y, void* destination) {
    return image_call(image, [&] { return iPX_DIB_pixel_get(image, x, y, destination, legacy()); });
}

PX_status PX_DIB_pixel_set(HIORRA image, int64_t x, int64_t y, const void* source) {
    return image_call(image, [&] { return iPX_DIB_pixel_set(image, x, y, source, legacy()); });
}

// Exchanges a PXPixel object instead of raw bytes, so neither a format nor the legacy mode is
// involved.
PX_status PX_DIB_pix_get(HIORRA image, int64_t x, int64_t y, PXPixel** pixel) {
    return image_call(image, [&] { return iPX_DIB_pix_get(image, x, y, pixel); });
}

PX_status PX_DIB_pix_set(HIORRA image, int64_t x, int64_t y, PXPixel* pixel) {
    return image_call(image, [&] { return iPX_DIB_pix_set(image, x, y, pixel); });
}

// The length goes in by value and the count comes back through its pointer. In the matching setter
// the count is an input.
PX_status PX_DIB_line_get(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination,
                          int64_t length, int64_t* count) {
    return image_call(image,
                      [&] { return iPX_DIB_line_get(image, x1, y1, x2, y2, destination, length, count, legacy()); });
}

PX_status PX_DIB_line_set(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source,
                          int64_t count) {
    return image_call(image, [&] { return iPX_DIB_line_set(image, x1, y1, x2, y2, source, count, legacy()); });
}

// Follows the line call, with one x and a range of y values in place of two end points.
PX_status PX_DIB_column_get(HIORRA image, int64_t x, int64_t y1, int64_t y2, void* destination, int64_t length,
                            int64_t* count) {
    return image_call(image,
                      [&] { return iPX_DIB_column_get(image, x, y1, y2, destination, length, count, legacy()); });
}

PX_status PX_DIB_column_set(HIORRA image, int64_t x, int64_t y1, int64_t y2, const void* source, int64_t count) {
    return image_call(image, [&] { return iPX_DIB_column_set(image, x, y1, y2, source, count, legacy()); });
}

PX_status PX_DIB_area_get(HIORRA image, const PXRect* rect, void* destination, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_area_get_ex(image, rect, destination, format, legacy()); });
}

PX_status PX_DIB_area_set(HIORRA image, const PXRect* rect, const void* source, int32_t format) {
    return image_call(image, [&] { return iPX_DIB_area_set_ex(image, rect, source, format, legacy()); });
}

// Hands back a pointer to the run ends instead of filling a caller's buffer. It is const: changes
// to a row go through PX_runs_row_set.
PX_status PX_runs_row_get(HIORRA image, int64_t y, int64_t* count, const int64_t** ends) {
    return image_call(image, [&] { return iPX_runs_row_get(image, y, count, ends); });
}

PX_status PX_runs_row_set(HIORRA image, int64_t y, int64_t count, const int64_t* ends) {
    return image_call(image, [&] { return iPX_runs_row_set(image, y, count, ends); });
}

PX_status PX_DIB_flush(HIORRA image, int64_t row) {
    return image_call(image, [&] { return ORb_DIB_flush(image, row); });
}

// The fill and border values are untyped and unchecked here; no format or legacy mode goes with
// them.
PX_status PX_DIB_flood_fill(HIORRA image, int64_t x, int64_t y, const void* fill, const void* border) {
    return image_call(image, [&] { return iPX_DIB_flood_fill(image, x, y, fill, border); });
}

// ---- retired entry points ----------------------------------------------------------------------

PX_status ORb_image_alloc(void) {
    // Takes no arguments and runs no routine, so the frame is not used. The stack is emptied by
    // hand, which leaves -403 as the only record.
    KR_error_clear();
    return static_cast<int32_t>(KR_err_record_set(__FILE__, __LINE__, -403, 0, 0, 0, nullptr));
}

PX_status ORb_image_associate(void) {
    KR_error_clear();
    // The status is whatever KR_err_record_set returns, narrowed to 32 bits, as in
    // ORb_image_alloc.
    return static_cast<int32_t>(KR_err_record_set(__FILE__, __LINE__, -403, 0, 0, 0, nullptr));
}
