// Exported palette functions (include/pxcore/pxprocess.h).
#include <pxcore/pxprocess.h>

#include "model/image_frame.h"
#include "model/px_page.h"
#include "palette.h"
#include "runtime/frame.h"

namespace {

// For loading and saving, which work on a named palette and have no image to give to
// px_image_call.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

}  // namespace

// No length accompanies the entries, so the caller's array must have room for the image's whole
// palette.
PX_status PX_palette_get(HIORRA image, PXRGBQuad* entries) {
    return px_image_call(image, [&] { return iPX_palette_get(image, entries); });
}

PX_status PX_palette_set(HIORRA image, const PXRGBQuad* entries) {
    return px_image_call(image, [&] { return iPX_palette_set(image, entries); });
}

PX_status PX_palette_entry_get(HIORRA image, uint8_t* blue_green_red, uint32_t index) {
    return px_image_call(image, [&] { return iPX_palette_entry_get(image, blue_green_red, index); });
}

PX_status PX_palette_entry_set(HIORRA image, const uint8_t* blue_green_red, uint32_t index) {
    return px_image_call(image, [&] { return iPX_palette_entry_set(image, blue_green_red, index); });
}

// Count and form are pointers here but plain values in PX_palette_save, which takes no raw_order.
// Entries precedes count in both, and no separate capacity is passed for the array.
PX_status PX_palette_load(const char* name, PXRGBQuad* entries, int32_t* count, int32_t raw_order, uint32_t* form) {
    return px_frame::run(kCounted, [&] { return iPX_palette_load(name, entries, count, raw_order, form); });
}

PX_status PX_palette_save(const char* name, const PXRGBQuad* entries, int32_t count, uint32_t form) {
    return px_frame::run(kCounted, [&] { return iPX_palette_save(name, entries, count, form); });
}
