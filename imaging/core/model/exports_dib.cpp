// Exported functions of the DIB information, look-up table and pixel families. Each one wraps
// its internal routine in the shared frame: the calling thread's stack is emptied first, a
// missing or dead DIB information record is refused with -3380, and nothing is thrown out.
#include <pxcore/pxdib.h>

#include "dib_info.h"
#include "px_dib_runends.h"
#include "px_lut.h"
#include "px_pixel.h"
#include "runtime/frame.h"

namespace {

// The status is the internal routine's own return code, so a specific failure reaches the caller:
// creating a record with colour space 77 comes back as -401.
constexpr px_frame::options kRoutineResult{true, px_frame::lock::none, px_frame::result::routine};
// The status is the number of errors recorded, not a code from the routine. That makes it fit for
// routines whose lambda returns nothing, such as the resolution setter.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

// A record that is absent or no longer alive is never read through.
bool live_dib(const PXDIB* dib) { return dib && KR_live_check(dib, KR_object_kind::dib_info); }

// Value exports: clear the stack, refuse a dead record with 0, and hand back the routine's value.
template <class Value, class Routine>
Value dib_value(const PXDIB* dib, Routine&& routine) {
    // Cleared before the check, so that a refusal leaves just its own record on the stack.
    KR_error_clear();
    if (!live_dib(dib)) {
        // The status is dropped because the return type has no room for it. A caller tells a
        // refused record from a true 0 by asking PX_error_check, which then reports 1.
        px_frame::null_handle(__FILE__, __LINE__);
        return Value{};
    }
    // Zeroed first because the routine may throw before the assignment; the caller then gets 0 or
    // a null pointer.
    Value v{};
    px_frame::detail::guarded([&] { v = routine(); });
    return v;
}

// Status exports: a dead record gives the status from null_handle, and a live one runs in the
// frame under the given options.
template <class Routine>
int32_t dib_status(const PXDIB* dib, const px_frame::options& o, Routine&& routine) {
    if (!live_dib(dib)) {
        // The refusal returns before the frame is entered, so the clearing that run would have
        // done must be done here.
        if (o.clear) KR_error_clear();
        return px_frame::null_handle(__FILE__, __LINE__);
    }
    return px_frame::run(o, std::forward<Routine>(routine));
}

// Value exports for look-up tables and pixels. There is no liveness check at this level: the
// handle goes to the routine as it came, and the routine has to judge it.
template <class Value, class Routine>
Value cleared_value(Routine&& routine) {
    KR_error_clear();
    Value v{};
    px_frame::detail::guarded([&] { v = routine(); });
    return v;
}

}  // namespace

PX_status PX_util_resolution_units_convert(PXResolution* resolution, int32_t unit) {
    // A null structure is refused before the frame starts, hence the clearing by hand; null_output
    // supplies the status. As an example of the conversion, 300/1 in unit 3 becomes a numerator of
    // 11811 in unit 2.
    if (!resolution) {
        KR_error_clear();
        return px_frame::null_output(__FILE__, __LINE__);
    }
    return px_frame::run(kCounted, [&] { return iPX_util_resolution_units_convert(resolution, unit); });
}

// There is no incoming record to check. The output pointer, the sizes and the depth array all pass
// unexamined to DIB_info_create, whose code is returned as it stands.
PX_status PX_DIB_info_create(PXDIB** dib, int64_t width, int64_t height, int32_t colorspace, int64_t channel_count,
                             const int64_t* channel_depths) {
    return px_frame::run(
        kRoutineResult, [&] { return DIB_info_create(dib, width, height, colorspace, channel_count, channel_depths); });
}

// Only the source record is checked here; the output pointer is left to DIB_info_copy.
PX_status PX_DIB_info_copy(const PXDIB* dib, PXDIB** copy) {
    return dib_status(dib, kRoutineResult, [&] { return DIB_info_copy(dib, copy); });
}

PX_status PX_DIB_info_delete(PXDIB* dib) {
    // Deleting null succeeds with an empty stack. Without this branch dib_status would refuse it
    // with -3380, as it does for a record that has already been deleted.
    if (!dib) {
        KR_error_clear();
        return 0;
    }
    return dib_status(dib, kRoutineResult, [&] { return DIB_info_delete(dib); });
}

int64_t PX_DIB_width_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_width_get(dib); });
}
int64_t PX_DIB_height_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_height_get(dib); });
}
int64_t PX_DIB_channel_count_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_channel_count_get(dib); });
}
int64_t PX_DIB_bit_depth_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_bit_depth_get(dib); });
}
// The channel index is not range-checked here; DIB_channel_depth_get receives it unchanged.
int64_t PX_DIB_channel_depth_get(const PXDIB* dib, int64_t channel) {
    return dib_value<int64_t>(dib, [&] { return DIB_channel_depth_get(dib, channel); });
}
// A count that does not fit the record is an error: asking for 4 depths of a three-channel record
// returns 1, the one error counted.
PX_status PX_DIB_channel_depths_get(const PXDIB* dib, int64_t count, int64_t* depths) {
    return dib_status(dib, kCounted, [&] { return DIB_channel_depths_get(dib, count, depths); });
}
int32_t PX_DIB_colorspace_get(const PXDIB* dib) {
    return dib_value<int32_t>(dib, [&] { return DIB_colorspace_get(dib); });
}
int64_t PX_DIB_bits_per_channel_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_bits_per_channel_get(dib); });
}

PX_status PX_DIB_resolution_set(PXDIB* dib, const PXResolution* resolution) {
    // The record is tested first, so a dead one is reported as -3380 even when the resolution is
    // null too. The -3330 for a null resolution is given only when the record is live.
    if (live_dib(dib) && !resolution) {
        KR_error_clear();
        return px_frame::null_output(__FILE__, __LINE__);
    }
    // The lambda returns nothing; success or failure shows only in the error count.
    return dib_status(dib, kCounted, [&] { DIB_resolution_set(dib, resolution); });
}

PX_status PX_DIB_resolution_get(const PXDIB* dib, PXResolution* resolution) {
    // Same order of refusal as in the setter: a dead record takes precedence over a null output.
    if (live_dib(dib) && !resolution) {
        KR_error_clear();
        return px_frame::null_output(__FILE__, __LINE__);
    }
    return dib_status(dib, kCounted, [&] { DIB_resolution_get(dib, resolution); });
}

PX_status PX_DIB_palette_alloc(PXDIB* dib) {
    return dib_status(dib, kCounted, [&] { return DIB_palette_alloc(dib); });
}

// A null result can also mean that the record was refused, so check the error stack before reading
// it as a missing palette.
PXRGBQuad* PX_DIB_palette_pointer_get(const PXDIB* dib) {
    return dib_value<PXRGBQuad*>(dib, [&] { return DIB_palette_pointer_get(dib); });
}
int64_t PX_DIB_palette_size_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_palette_size_get(dib); });
}
// Counts entries, where the size export counts bytes: a 256-entry palette has length 256 and size
// 1024, four bytes to an entry.
int64_t PX_DIB_palette_length_get(const PXDIB* dib) {
    return dib_value<int64_t>(dib, [&] { return DIB_palette_entries_get(dib); });
}

int64_t PX_DIB_info_raster_size_get(const PXDIB* dib) {
    // The kind is read inside the lambda because that runs only after the live check. Run-end
    // records take the packed 1-bit calculation and other kinds the standard one. A 640-pixel row
    // at 24 bits gives 640 * 24 / 8 = 1920 bytes; 100 pixels at 1 bit give 16.
    return dib_value<int64_t>(dib, [&] {
        return dib->KindGet() == PX_DIB_KIND_RUNENDS ? DIB1bit_packed_raster_size_get(dib)
                                                     : DIBStd_raster_size_get(dib);
    });
}

// The input depth sets the table length: 4 bits give 16 entries.
PX_status PX_LUT_create(int64_t input_depth, int32_t input_signed, int64_t output_depth, int32_t output_signed,
                        PXLUT** lut) {
    return px_frame::run(kRoutineResult,
                         [&] { return iPX_LUT_create(input_depth, input_signed, output_depth, output_signed, lut); });
}
PX_status PX_LUT_destroy(PXLUT* lut) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_destroy(lut); });
}
// May be asked about a table that has been destroyed; the answer is then 0.
int32_t PX_LUT_is_valid(const PXLUT* lut) {
    return cleared_value<int32_t>([&] { return iPX_LUT_is_valid(lut); });
}
int64_t PX_LUT_input_depth_get(const PXLUT* lut) {
    return cleared_value<int64_t>([&] { return iPX_LUT_input_depth_get(lut); });
}
int32_t PX_LUT_input_is_signed_get(const PXLUT* lut) {
    return cleared_value<int32_t>([&] { return iPX_LUT_input_is_signed_get(lut); });
}
int64_t PX_LUT_output_depth_get(const PXLUT* lut) {
    return cleared_value<int64_t>([&] { return iPX_LUT_output_depth_get(lut); });
}
int32_t PX_LUT_output_is_signed_get(const PXLUT* lut) {
    return cleared_value<int32_t>([&] { return iPX_LUT_output_is_signed_get(lut); });
}
int64_t PX_LUT_item_get(const PXLUT* lut, int32_t input) {
    return cleared_value<int64_t>([&] { return iPX_LUT_item_get(lut, input); });
}
// The lambda discards any result, so a bad index or value can be seen only through the error
// count.
PX_status PX_LUT_item_set(PXLUT* lut, int32_t input, int32_t value) {
    return px_frame::run(kCounted, [&] { iPX_LUT_item_set(lut, input, value); });
}
PX_status PX_LUT_copy(const PXLUT* lut, PXLUT** copy) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_copy(lut, copy); });
}
// The count is in table entries, 16 for a 4-bit input. Neither it nor the destination is checked
// here.
PX_status PX_LUT_copy_to_byte_array(const PXLUT* lut, int64_t count, uint8_t* destination) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_copy_to_byte_array(lut, count, destination); });
}
PX_status PX_LUT_copy_to_word_array(const PXLUT* lut, int64_t count, uint16_t* destination) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_copy_to_word_array(lut, count, destination); });
}
PX_status PX_LUT_update_from_byte_array(PXLUT* lut, int64_t count, const uint8_t* source) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_update_from_byte_array(lut, count, source); });
}
PX_status PX_LUT_update_from_word_array(PXLUT* lut, int64_t count, const uint16_t* source) {
    return px_frame::run(kRoutineResult, [&] { return iPX_LUT_update_from_word_array(lut, count, source); });
}
int64_t PX_LUT_length_get(const PXLUT* lut) {
    return cleared_value<int64_t>([&] { return iPX_LUT_length_get(lut); });
}
int64_t PX_LUT_size_get(const PXLUT* lut) {
    return cleared_value<int64_t>([&] { return iPX_LUT_size_get(lut); });
}

// Returns the object itself rather than a status. A refused request, such as 7 bits per channel,
// gives null and leaves one error on the stack.
PXPixel* PX_pixel_create(int64_t channel_count, int64_t bits) {
    return cleared_value<PXPixel*>([&] { return iPX_pixel_create(channel_count, bits); });
}
void PX_pixel_delete(PXPixel* pixel) {
    // With no value to return, the frame pieces are used directly, and any failure is visible only
    // on the error stack.
    KR_error_clear();
    px_frame::detail::guarded([&] { iPX_pixel_delete(pixel); });
}
int64_t PX_pixel_channel_count_get(PXPixel* pixel) {
    return cleared_value<int64_t>([&] { return iPX_pixel_channel_count_get(pixel); });
}
int64_t PX_pixel_bits_per_channel_get(PXPixel* pixel) {
    return cleared_value<int64_t>([&] { return iPX_pixel_bits_per_channel_get(pixel); });
}
int64_t PX_pixel_value_get(PXPixel* pixel, int64_t channel) {
    return cleared_value<int64_t>([&] { return iPX_pixel_value_get(pixel, channel); });
}
// Bits above the channel depth are dropped: 0x12345 stored in a 16-bit channel reads back as
// 0x2345.
void PX_pixel_value_set(PXPixel* pixel, int64_t channel, int64_t value) {
    KR_error_clear();
    px_frame::detail::guarded([&] { iPX_pixel_value_set(pixel, channel, value); });
}
uint8_t* PX_pixel_data_pointer_get(PXPixel* pixel) {
    return cleared_value<uint8_t*>([&] { return iPX_pixel_data_pointer_get(pixel); });
}
