/*
 * Reads and writes what a page handle carries: the geometry, palette, resolution and signedness
 * kept by its DIB, and the display settings, grey tables, format information and region record
 * kept in its page data. A handle is resolved through page_checked or page_of, and the work then
 * goes to DIBGet() or Data(). Status functions record a failure with KR_ERR and return
 * KR_error_check(), while value getters answer zero or null when there is no page or DIB. Several
 * DIB operations that change or allocate run inside model_guard. ORb_page_attribute_set is a
 * numbered front end that dispatches to the setters here.
 */
#include "page_attributes.h"

#include <algorithm>
#include <cstring>

#include "colour/icc_manager.h"
#include "dib_info.h"
#include "model_guard.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_lut.h"
#include "px_palette.h"
#include "raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

// One output byte for each possible input value, so these are byte counts as well as entry counts.
constexpr int64_t kLut16Size = 65536;
constexpr int64_t kLut8Size = 256;

// Expands to a declaration plus an if, so it needs a full block, can appear once per scope, and
// leaves a variable named page behind for the code that follows.
#define PAGE_OR_COUNT(image)                                  \
    PXPage* page = page_checked((image), __FILE__, __LINE__); \
    if (!page) return KR_error_check()

// The page's DIB, or -1005 recorded.
PXDIB* dib_or_record(PXPage* page) {
    PXDIB* dib = page->DIBGet();
    if (!dib) KR_ERR(-1005, 0, 0);
    return dib;
}

// A grey table of the page: created as its ramp when absent and create is set.
uint8_t* lut_buffer(PXPage* page, bool sixteen, bool create) {
    PXPageData* d = page->Data();
    // A reference to the pointer inside the page data, so assigning slot further down changes the
    // page itself.
    uint8_t*& slot = sixteen ? d->grey_lut16 : d->grey_lut8;
    if (slot || !create) return slot;
    const int64_t size = sixteen ? kLut16Size : kLut8Size;
    auto* table = static_cast<uint8_t*>(KR_MEMM_ALLOC(d->tag, static_cast<uint64_t>(size)));
    if (!table) {
        KR_ERR(-1000, size, d->tag);
        return nullptr;
    }
    // The 16-bit ramp keeps the high byte of the input: 0 to 255 give 0, 256 gives 1 and 65535
    // gives 255. The 8-bit ramp is the identity.
    for (int64_t i = 0; i < size; ++i) table[i] = static_cast<uint8_t>(sixteen ? i / 256 : i);
    // The table is attached only once it is filled, so a failed allocation leaves the page with no
    // table rather than a partial one.
    slot = table;
    return slot;
}

// Copies a table into the page (a null source frees the table).
void lut_store(PXPage* page, bool sixteen, const uint8_t* source) {
    PXPageData* d = page->Data();
    uint8_t*& slot = sixteen ? d->grey_lut16 : d->grey_lut8;
    // The tag used for freeing has to be the one lut_buffer allocated with. Clearing the slot
    // afterwards lets the next lut_buffer call build a new ramp.
    if (!source) {
        if (slot) KR_MEMM_FREE(d->tag, slot);
        slot = nullptr;
        return;
    }
    // An existing table is overwritten in place, so pointers handed out earlier by
    // iPX_display_option_get stay valid and see the new contents. The source carries no length and
    // must hold 65536 or 256 bytes.
    uint8_t* table = lut_buffer(page, sixteen, true);
    if (table) std::memcpy(table, source, static_cast<std::size_t>(sixteen ? kLut16Size : kLut8Size));
}

// A descending grey palette qualifies on its own; an ascending one counts only when the caller
// asks for it. A DIB without a palette is never grey by this test.
bool palette_grey(const PXDIB* dib, bool ascending_too) {
    const PXPalette* p = dib->PaletteGet();
    if (!p) return false;
    return p->IsGrayDescending() || (ascending_too && p->IsGrayAscending());
}

}  // namespace

// ---- geometry, colour and storage --------------------------------------------------------------

namespace {
// Runs get only with a non-null DIB and otherwise answers Value{}, which is 0 or a null pointer. A
// missing DIB is not recorded here, unlike in dib_or_record, so callers can't tell it from a
// genuine zero.
template <class Value, class Get>
Value dib_value(HIORRA image, Get&& get) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    const PXDIB* dib = page ? page->DIBGet() : nullptr;
    return dib ? static_cast<Value>(get(dib)) : Value{};
}
}  // namespace

int64_t ORb_width_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->WidthGet(); });
}
int64_t ORb_height_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->HeightGet(); });
}
int64_t ORb_bit_depth_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->BitsPerPixelGetSum(); });
}
int64_t ORb_bits_per_channel_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->StorageBitsGet(); });
}
int32_t ORb_colorspace_get(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) { return d->ColorSpaceGet().value(); });
}
int64_t ORb_channel_count_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->ChannelCount(); });
}
int64_t ORb_channel_depth_get(HIORRA image, int64_t channel) {
    return dib_value<int64_t>(image, [&](const PXDIB* d) -> int64_t {
        if (channel < 0 || channel >= d->ChannelCount()) {
            KR_ERR(-401, channel, d->ChannelCount());
            return 0;
        }
        return d->DepthsGet()[channel];
    });
}

// A count below the channel count copies just the leading depths. A negative or larger count
// records -401 and leaves the buffer untouched, and a count of 0 or a null buffer copies nothing
// without an error.
int32_t iPX_image_channel_depths_get(HIORRA image, int64_t count, int64_t* depths) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    if (count < 0 || count > dib->ChannelCount()) {
        KR_ERR(-401, count, dib->ChannelCount());
    } else if (depths && count > 0) {
        std::memcpy(depths, dib->DepthsGet().Data(), static_cast<std::size_t>(count) * sizeof(int64_t));
    }
    return KR_error_check();
}

int32_t iPX_image_dimensions_get(HIORRA image, int64_t* width, int64_t* height, int64_t* bits_per_pixel) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    if (width) *width = dib->WidthGet();
    if (height) *height = dib->HeightGet();
    if (bits_per_pixel) *bits_per_pixel = dib->BitsPerPixelGetSum();
    return KR_error_check();
}

int32_t ORb_DIB_is_empty(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) { return d->IsEmpty(); });
}
int32_t ORb_DIB_has_alpha(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) { return d->ColorSpaceGet().HasAlpha() ? 1 : 0; });
}
int32_t ORb_image_compression_type_get(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) { return d->OldCoreCompressionGet(); });
}

int32_t iPX_image_compression_type_get(HIORRA image, int32_t* compression) {
    // The handle is tested before the output pointer, so when both are bad only -3060 is recorded.
    if (!page_of(image)) {
        KR_ERR(-3060, 1, 0);
        return KR_error_check();
    }
    if (!compression) {
        KR_ERR(-3380, 2, 0);
        return KR_error_check();
    }
    *compression = ORb_image_compression_type_get(image);
    return KR_error_check();
}

int32_t iPX_DIB_legacy_bit_depth_get(HIORRA image, int32_t* bits) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    const int32_t id = dib->ColorSpaceGet().id();
    const int64_t bpp = dib->BitsPerPixelGetSum();
    // 24 is the answer for whatever the branches below do not claim, including grey above 16 bits
    // and indexed above 8. Examples: indexed with 2 bits gives 4, grey with 6 bits gives 8, grey
    // with 12 bits gives 12, and CMYK gives 32 at any depth.
    int32_t value = 24;
    if ((id == PX_CS_GY || id == PX_CS_INDEXED) && bpp <= 8) {
        value = bpp == 1 ? 1 : (bpp <= 4 ? 4 : 8);
    } else if (id == PX_CS_GY && bpp <= 16) {
        value = static_cast<int32_t>(bpp);
    } else if (id == PX_CS_CMYK) {
        value = 32;
    }
    if (bits) *bits = value;
    return KR_error_check();
}

int32_t ORb_DIB_info_get(HIORRA image, PXDIB** info) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    if (!info) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // The caller receives a clone, not the page's own DIB. If InfoClone throws, the assignment
    // does not happen and *info keeps its earlier value.
    model_guard([&] { *info = dib->InfoClone(); });
    return KR_error_check();
}

void* ORb_image_row_pointer_get(HIORRA image, int64_t row) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    PXDIB* dib = page ? page->DIBGet() : nullptr;
    // An empty DIB or a row outside 0 to height - 1 answers null without recording an error here,
    // so callers must test the pointer.
    if (!dib || dib->IsEmpty() || row < 0 || row >= dib->HeightGet()) return nullptr;
    return dib->RowPtrGetForWrite(row);
}

int32_t iPX_image_DIB_palette_pntr_get(HIORRA image, PXRGBQuad** entries, int64_t* count) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    // The entries are those of the page's own palette, not a copy, so writing through the pointer
    // changes the page. Without a palette the outputs become null and 0, and no error is recorded.
    const PXPalette* p = dib->PaletteGet();
    if (entries) *entries = p ? p->Data() : nullptr;
    if (count) *count = p ? p->Count() : 0;
    return KR_error_check();
}

int32_t ORb_DIB_flush(HIORRA image, int64_t row) {
    PAGE_OR_COUNT(image);
    PXDIB* dib = dib_or_record(page);
    if (dib) model_guard([&] { dib->RowFlush(row); });
    return KR_error_check();
}

// The answer is a flag, not a number of rows: 1 when RowsPerFlushGet() is positive, otherwise 0.
int32_t ORb_DIB_rows_per_flush_get(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) { return d->RowsPerFlushGet() > 0 ? 1 : 0; });
}

void* ORb_image_row_pointer_get_bottom_up(HIORRA image, int64_t row) {
    // With a height of 100, row 0 maps to 99 and row 99 to 0. Row 100 maps to -1, which the
    // top-down function answers with null, so no range check is needed here.
    return ORb_image_row_pointer_get(image, ORb_height_get(image) - 1 - row);
}

const int64_t* ORb_channel_depths_ref_get(HIORRA image) {
    return dib_value<const int64_t*>(image, [](const PXDIB* d) { return d->DepthsGet().Data(); });
}

int64_t ORb_channel_depths_max_get(int64_t count, const int64_t* depths) {
    int64_t max = 0;
    // The null test sits in the loop condition, so a null array or a count of 0 or less gives 0.
    // The result is never negative, because the search starts from 0.
    for (int64_t i = 0; depths && i < count; ++i) max = std::max(max, depths[i]);
    return max;
}

// Looks only at the handle's value and does not resolve it, so a 1 does not prove that a page
// stands behind it.
int32_t ORb_image_is_not_null(HIORRA image) { return image ? 1 : 0; }

// Counts what is left after the colour channels: five channels in a colour space that has three
// colour channels give 2.
int64_t ORb_non_color_channel_count_get(HIORRA image) {
    return dib_value<int64_t>(
        image, [](const PXDIB* d) { return d->ChannelCount() - d->ColorSpaceGet().ColorChannelCount(); });
}

int32_t ORb_image_is_deep_gray(HIORRA image) {
    return dib_value<int32_t>(image, [](const PXDIB* d) {
        // Both conditions are needed: the depth must lie within 9 to 16 bits and the compression
        // value must be 503. An 8-bit page fails on depth alone.
        return d->BitsPerPixelGetSum() >= 9 && d->BitsPerPixelGetSum() <= 16 && d->OldCoreCompressionGet() == 503;
    });
}

PXRGBQuad* ORb_palette_pointer_get(HIORRA image) {
    return dib_value<PXRGBQuad*>(image,
                                 [](const PXDIB* d) { return d->PaletteGet() ? d->PaletteGet()->Data() : nullptr; });
}
int64_t ORb_palette_entries_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) { return d->PaletteGet() ? d->PaletteGet()->Count() : 0; });
}
// A palette entry takes four bytes, so 256 entries give 1024, and a page without a palette gives
// 0.
int64_t ORb_palette_size_get(HIORRA image) { return 4 * ORb_palette_entries_get(image); }

int64_t ORb_Std_raster_size_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) -> int64_t {
        // For another kind of DIB the value returned by KR_ERR_TEXT is passed on as the result, so
        // the number is a size only when the DIB is of the Std kind.
        if (d->KindGet() != PX_DIB_KIND_STD)
            return KR_ERR_TEXT(-401, 0, 0, "This function is invalid for non-Std image");
        return DIBStd_raster_size_get(d);
    });
}

int64_t ORb_Std_raster_total_size_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) -> int64_t {
        if (d->KindGet() != PX_DIB_KIND_STD)
            return KR_ERR_TEXT(-401, 0, 0, "This function is invalid for non-Std image");
        return DIBStd_image_size_get(d);
    });
}

int64_t ORb_1bit_packed_raster_size_get(HIORRA image) {
    return dib_value<int64_t>(image, [](const PXDIB* d) -> int64_t {
        // The condition is the bit depth, not the DIB's kind: any DIB with exactly one bit per
        // pixel gets its packed row size.
        if (d->BitsPerPixelGetSum() != 1) return KR_ERR_TEXT(-401, 0, 0, "This function is invalid for DIBStd image");
        return DIB1bit_packed_raster_size_get(d);
    });
}

// ---- resolution and orientation ----------------------------------------------------------------

int32_t iPX_image_resolution_set(HIORRA image, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd, int32_t unit) {
    PAGE_OR_COUNT(image);
    PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    PXDIBResolution r;
    r.x_numerator = xn;
    // A zero denominator is stored as 1 so that the ratio can be divided later: 300/0 is kept as
    // 300/1.
    r.x_denominator = xd == 0 ? 1 : xd;
    r.y_numerator = yn;
    r.y_denominator = yd == 0 ? 1 : yd;
    r.unit = unit;
    dib->ResolutionRecordSet(r);
    return KR_error_check();
}

int32_t iPX_image_resolution_get(HIORRA image, uint32_t* xn, uint32_t* xd, uint32_t* yn, uint32_t* yd, int32_t* unit) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    // The stored fraction is returned as it stands, with no reduction or unit conversion, so the
    // values must be read together with unit.
    const PXDIBResolution& r = dib->ResolutionRecordGet();
    if (xn) *xn = static_cast<uint32_t>(r.x_numerator);
    if (xd) *xd = static_cast<uint32_t>(r.x_denominator);
    if (yn) *yn = static_cast<uint32_t>(r.y_numerator);
    if (yd) *yd = static_cast<uint32_t>(r.y_denominator);
    if (unit) *unit = r.unit;
    return KR_error_check();
}

int32_t iPX_image_pels_per_meter_get(HIORRA image, int64_t* x, int64_t* y) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    // Works on a copy, because the conversion changes the record it is given and a getter must not
    // alter the page's stored resolution.
    PXDIBResolution r = dib->ResolutionRecordGet();
    PX_resolution_convert(r, 2);
    // Rounds to the nearest whole number with halves going up: 5/2 is 2.5 and gives 3, while 9/4
    // gives 2. A zero denominator gives 0 instead of a division by zero.
    const auto round = [](uint64_t n, uint64_t d) {
        return d == 0 ? int64_t{0} : static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d) + 0.5);
    };
    if (x) *x = round(r.x_numerator, r.x_denominator);
    if (y) *y = round(r.y_numerator, r.y_denominator);
    return KR_error_check();
}

int32_t iPX_image_pels_per_meter_set(HIORRA image, int64_t x, int64_t y) {
    PAGE_OR_COUNT(image);
    PXDIB* dib = dib_or_record(page);
    if (!dib) return KR_error_check();
    PXDIBResolution r;
    // Negative input is raised to 0 before the cast, because -1 converted to an unsigned type
    // would become an enormous resolution. The denominators keep the defaults of PXDIBResolution.
    r.x_numerator = static_cast<uint64_t>(std::max<int64_t>(0, x));
    r.y_numerator = static_cast<uint64_t>(std::max<int64_t>(0, y));
    // The same unit number that iPX_image_pels_per_meter_get converts to, so values written here
    // are read back in the same unit.
    r.unit = 2;
    dib->ResolutionRecordSet(r);
    return KR_error_check();
}

int32_t iPX_image_orientation_set(HIORRA image, int32_t orientation) {
    PAGE_OR_COUNT(image);
    // The value is stored as given and needs no DIB. The limit to 1 through 8 is applied by
    // ORb_page_attribute_set before it calls this function.
    page->Data()->orientation = orientation;
    return KR_error_check();
}

int32_t iPX_image_orientation_get(HIORRA image, int32_t* orientation) {
    PAGE_OR_COUNT(image);
    if (orientation) *orientation = page->Data()->orientation;
    return KR_error_check();
}

// ---- display attributes ------------------------------------------------------------------------

int32_t iPX_display_transparent_set(HIORRA image, const PXRGBTriple* colour, int32_t on) {
    PAGE_OR_COUNT(image);
    if (!colour) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    PXPageData* d = page->Data();
    // The array order is blue, green, red, and iPX_display_transparent_get depends on it.
    d->transparent_colour[0] = colour->blue;
    d->transparent_colour[1] = colour->green;
    d->transparent_colour[2] = colour->red;
    d->transparency_on = on;
    // Turning transparency off still stores the colour but leaves transparent_index as it was.
    // Turning it on looks the colour up in the palette, and -1 stands for a page that has no
    // palette.
    if (on) {
        const PXDIB* dib = page->DIBGet();
        const PXPalette* p = dib ? dib->PaletteGet() : nullptr;
        if (!p) {
            d->transparent_index = -1;
        } else {
            for (int64_t i = 0; i < p->Count(); ++i) {
                const PXRGBQuad& q = p->Data()[i];
                if (q.blue == colour->blue && q.green == colour->green && q.red == colour->red) {
                    d->transparent_index = static_cast<int32_t>(i);
                    // The first match wins, so when a palette holds the same colour twice the
                    // lower index is used.
                    break;
                }
            }
        }
    }
    return KR_error_check();
}

int32_t iPX_display_transparent_get(HIORRA image, PXRGBTriple* colour, int32_t* on) {
    PAGE_OR_COUNT(image);
    const PXPageData* d = page->Data();
    // The initialiser is positional, so it relies on PXRGBTriple declaring blue, green and red in
    // the order the setter stored them.
    if (colour) *colour = PXRGBTriple{d->transparent_colour[0], d->transparent_colour[1], d->transparent_colour[2]};
    if (on) *on = d->transparency_on;
    return KR_error_check();
}

int32_t iPX_display_transparent_index_set(HIORRA image, int32_t index, int32_t on) {
    PAGE_OR_COUNT(image);
    PXPageData* d = page->Data();
    d->transparency_on = on;
    // An index means nothing without a palette, so it is replaced by -1 then, as in
    // iPX_display_transparent_set. With on at 0 the previous index survives. The index is not
    // compared with the palette's size.
    if (on) d->transparent_index = page->DIBGet() && page->DIBGet()->PaletteGet() ? index : -1;
    return KR_error_check();
}

int32_t iPX_display_transparent_index_get(HIORRA image, int32_t* index, int32_t* on) {
    PAGE_OR_COUNT(image);
    if (index) *index = page->Data()->transparent_index;
    if (on) *on = page->Data()->transparency_on;
    return KR_error_check();
}

// Generates a setter and getter pair for one int32 field of the page data. The field argument is
// pasted after the arrow, so it must be a member name. The getter accepts a null output pointer
// and then only validates the handle.
#define PAGE_INT_ATTRIBUTE(setter, getter, field)  \
    int32_t setter(HIORRA image, int32_t value) {  \
        PAGE_OR_COUNT(image);                      \
        page->Data()->field = value;               \
        return KR_error_check();                   \
    }                                              \
    int32_t getter(HIORRA image, int32_t* value) { \
        PAGE_OR_COUNT(image);                      \
        if (value) *value = page->Data()->field;   \
        return KR_error_check();                   \
    }

// The numbers in iPX_page_attribute20 and iPX_page_attribute22 are also the case numbers under
// which ORb_page_attribute_set reaches them.
PAGE_INT_ATTRIBUTE(iPX_display_animation_delay_set, iPX_display_animation_delay_get, animation_delay)
PAGE_INT_ATTRIBUTE(iPX_page_attribute3_set, iPX_page_attribute3_get, attribute3)
PAGE_INT_ATTRIBUTE(iPX_page_attribute20_set, iPX_page_attribute20_get, disposal_method)
PAGE_INT_ATTRIBUTE(iPX_page_attribute22_set, iPX_page_attribute22_get, background_index)
PAGE_INT_ATTRIBUTE(iPX_clipboard_paste_operation_set, iPX_clipboard_paste_operation_get, paste_operation)

int32_t iPX_page_attribute19_set(HIORRA image, int64_t left, int64_t top) {
    PAGE_OR_COUNT(image);
    page->Data()->frame_left = left;
    page->Data()->frame_top = top;
    return KR_error_check();
}

int32_t iPX_page_attribute19_get(HIORRA image, int64_t* left, int64_t* top) {
    PAGE_OR_COUNT(image);
    if (left) *left = page->Data()->frame_left;
    if (top) *top = page->Data()->frame_top;
    return KR_error_check();
}

// What value points to depends on the option: an int32 for 1, 5 and 6, a table of 65536 bytes for
// 2 and one of 256 bytes for 21. An option that is not handled is ignored without an error.
int32_t iPX_display_option_set(HIORRA image, int32_t option, const void* value) {
    if (!image) {
        // Without an image the options are the calling instance's display defaults.
        if (option == 1 && value) ORr_display_options_set(nullptr, static_cast<const int32_t*>(value));
        // Null is passed through for this option, whereas the others here skip a null value.
        if (option == 2) ORr_display_options_set(value, nullptr);
        if (option == 4 && value) ORr_display_mode_set(*static_cast<const int32_t*>(value));
        // The off-screen drawing switch and its bitmap's width and height (int32 values).
        if (option == 7 && value) ORb_offscreen_draw_set(*static_cast<const int32_t*>(value));
        // Each option carries one dimension, and -1 fills the place of the other.
        if (option == 9 && value) ORb_offscreen_draw_dimensions_set(*static_cast<const int32_t*>(value), -1);
        if (option == 10 && value) ORb_offscreen_draw_dimensions_set(-1, *static_cast<const int32_t*>(value));
        return KR_error_check();
    }
    PAGE_OR_COUNT(image);
    PXPageData* d = page->Data();
    const auto* v = static_cast<const int32_t*>(value);
    switch (option) {
        case 1:
            if (v) d->display_option1 = *v;
            break;
        // No null test here, because null is a request in its own right: lut_store then frees the
        // table. The same holds for option 21.
        case 2: lut_store(page, true, static_cast<const uint8_t*>(value)); break;
        case 5:
            if (v) d->display_option5 = *v;
            break;
        case 6:
            if (v) d->display_option6 = *v;
            break;
        case 21: lut_store(page, false, static_cast<const uint8_t*>(value)); break;
        default: break;
    }
    return KR_error_check();
}

int32_t iPX_display_option_get(HIORRA image, int32_t option, void* value) {
    if (!image) {
        if (option == 1 && value) {
            // The call delivers two results, and only the integer is wanted, so the block pointer
            // is dropped.
            const void* block = nullptr;
            ORr_display_options_get(&block, static_cast<int32_t*>(value));
        } else if (option == 2 && value) {
            *static_cast<void**>(value) = nullptr;
        } else if (option == 4 && value) {
            ORr_display_mode_get(static_cast<int32_t*>(value));
        } else if (option == 7 && value) {
            ORb_offscreen_draw_get(static_cast<int32_t*>(value));
        } else if ((option == 9 || option == 10) && value) {
            // Width and height come from a single call, so both are fetched and the requested one
            // is picked afterwards.
            int64_t width = 0, height = 0;
            ORb_offscreen_draw_dimensions_get(&width, &height);
            *static_cast<int32_t*>(value) = static_cast<int32_t>(option == 9 ? width : height);
        }
        return KR_error_check();
    }
    PAGE_OR_COUNT(image);
    if (!value) return KR_error_check();
    PXPageData* d = page->Data();
    // Two views of the same output address. Options 1, 5 and 6 write an int32 through it, while 2,
    // 8, 21 and 22 write a table pointer, so the caller must supply storage of the matching type.
    auto* i = static_cast<int32_t*>(value);
    auto* p = static_cast<uint8_t**>(value);
    switch (option) {
        case 1: *i = d->display_option1; break;
        // Options 2 and 21 build the ramp when the table is absent, so reading them can allocate
        // memory and makes iPX_image_grayscale_LUT_exists answer 1 from then on. Options 8 and 22
        // only look and may give null. In each case the pointer is the page's own table: the
        // caller must not free it, and it dies when lut_store frees the table.
        case 2: *p = lut_buffer(page, true, true); break;
        case 5: *i = d->display_option5; break;
        case 6: *i = d->display_option6; break;
        case 8: *p = d->grey_lut16; break;
        case 21: *p = lut_buffer(page, false, true); break;
        case 22: *p = d->grey_lut8; break;
        default: break;
    }
    return KR_error_check();
}

int32_t iPX_image_grayscale_LUT_update_from(HIORRA image, const PXLUT* lut) {
    PXPage* page = page_of(image);
    if (!page) {
        KR_ERR(-4870, reinterpret_cast<intptr_t>(image), 0);
        return KR_error_check();
    }
    // A null LUT removes the 16-bit table only; an 8-bit table stays on the page.
    if (!lut) {
        lut_store(page, true, nullptr);
        return KR_error_check();
    }
    if (!iPX_LUT_is_valid(lut)) return static_cast<int32_t>(KR_ERR(-401, 0, 0));
    if (lut->output_signed) KR_ERR_TEXT(-401, 0, 0, "LUT must have unsigned output.");
    // The input depth is rounded up to a table size: 8 or less uses 256 entries, 9 to 16 uses
    // 65536. A depth of 12 therefore fills the 16-bit table, and 17 becomes 0 and is rejected
    // below.
    const int64_t size = lut->input_depth <= 8 ? 8 : (lut->input_depth <= 16 ? 16 : 0);
    if (size == 0) {
        KR_ERR_TEXT(-401, lut->input_depth, 0, "LUT input depth must be either 16 or 8.");
        return KR_error_check();
    }
    // Only the table of the chosen size is written. The other one is kept, and
    // iPX_image_grayscale_LUT_copy_get prefers the 16-bit table when both exist.
    uint8_t* table = lut_buffer(page, size == 16, true);
    if (table) iPX_LUT_expand_to_byte_array(lut, size, int64_t{1} << size, table);
    return KR_error_check();
}

int32_t iPX_image_grayscale_LUT_exists(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && (page->Data()->grey_lut16 || page->Data()->grey_lut8) ? 1 : 0;
}

int32_t iPX_image_grayscale_LUT_copy_get(HIORRA image, PXLUT** lut) {
    PXPage* page = page_of(image);
    if (!page) {
        KR_ERR(-4870, reinterpret_cast<intptr_t>(image), 0);
        return KR_error_check();
    }
    if (!lut) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    *lut = nullptr;
    const PXPageData* d = page->Data();
    // The table and the depth below must follow the same preference, since the depth determines
    // how many bytes are read: 65536 for 16 and 256 for 8.
    const uint8_t* table = d->grey_lut16 ? d->grey_lut16 : d->grey_lut8;
    const int64_t depth = d->grey_lut16 ? 16 : 8;
    if (!table) {
        KR_ERR_TEXT(-4850, 0, 0, "This display group does not have a grayscale LUT.");
        return KR_error_check();
    }
    // The tables do not record signedness, so it is taken from the DIB; a page without one counts
    // as unsigned.
    const int32_t is_signed = page->DIBGet() ? page->DIBGet()->IsSignedGet() : 0;
    PXLUT* made = nullptr;
    if (iPX_LUT_create(depth, is_signed, 8, 0, &made) == 0 && made) {
        // The new LUT is handed out only after it has been filled. If filling fails it is
        // destroyed here and the caller keeps the null set earlier; otherwise the caller receives
        // a separate object, and later changes to the page's table do not reach it.
        if (iPX_LUT_update_from_byte_array(made, int64_t{1} << depth, table) == 0) {
            *lut = made;
        } else {
            iPX_LUT_destroy(made);
        }
    }
    return KR_error_check();
}

// ---- format information, region of interest, signedness ----------------------------------------

int32_t ORb_image_info_type_set(HIORRA image, int32_t format_id) {
    PAGE_OR_COUNT(image);
    page->Data()->format_id = format_id;
    return KR_error_check();
}
int32_t ORb_image_info_type_get(HIORRA image) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    return page ? page->Data()->format_id : 0;
}
int32_t ORb_image_info_mem_tag_set(HIORRA image, KR_memm_tag tag) {
    PAGE_OR_COUNT(image);
    page->Data()->format_info_tag = tag;
    return KR_error_check();
}
KR_memm_tag ORb_image_info_mem_tag_get(HIORRA image) {
    PXPage* page = page_of(image);
    return page ? page->Data()->format_info_tag : 0;
}
// Keeps just the pointer: the data behind it is not copied, and a previous pointer is overwritten
// without being freed. The tag that goes with it is stored separately by
// ORb_image_info_mem_tag_set.
int32_t ORb_image_info_set(HIORRA image, void* info) {
    PAGE_OR_COUNT(image);
    page->Data()->format_info = info;
    return KR_error_check();
}
void* ORb_image_info_get(HIORRA image) {
    PXPage* page = page_of(image);
    return page ? page->Data()->format_info : nullptr;
}

int32_t ORr_NRA_get(HIORRA image, PXROIRecord* record) {
    PAGE_OR_COUNT(image);
    if (record) *record = page->Data()->roi;
    return KR_error_check();
}
int32_t ORr_NRA_set(HIORRA image, const PXROIRecord* record) {
    PAGE_OR_COUNT(image);
    // A null record resets the region to a default PXROIRecord. The active flag is a separate
    // field and is not changed here.
    page->Data()->roi = record ? *record : PXROIRecord{};
    return KR_error_check();
}
int32_t ORr_NRA_flag_get(HIORRA image) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    return page ? page->Data()->roi_active : 0;
}
int32_t ORr_NRA_flag_set(HIORRA image, int32_t flag) {
    PAGE_OR_COUNT(image);
    page->Data()->roi_active = flag;
    return KR_error_check();
}

int32_t iPX_image_is_signed_get(HIORRA image, int32_t* is_signed) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    // With no DIB, *is_signed is left as it was, so the caller must look at the returned status
    // before using it.
    if (dib && is_signed) *is_signed = dib->IsSignedGet();
    return KR_error_check();
}

int32_t iPX_image_is_signed_set(HIORRA image, int32_t is_signed) {
    PAGE_OR_COUNT(image);
    PXDIB* dib = dib_or_record(page);
    if (dib) model_guard([&] { dib->IsSignedSet(is_signed); });
    return KR_error_check();
}

int32_t ORb_image_extra_channel_info_update_from(HIORRA image, PXExtraChannelInfo* const* descriptors, int64_t count) {
    PAGE_OR_COUNT(image);
    // A null DIB needs no else branch, because dib_or_record has already recorded -1005 and the
    // return below reports it.
    if (PXDIB* dib = dib_or_record(page)) DIB_extra_channel_info_update_from(dib, descriptors, count);
    return KR_error_check();
}

int32_t ORb_image_extra_channel_info_pointer_get(HIORRA image, PXExtraChannelInfo*** descriptors) {
    PAGE_OR_COUNT(image);
    if (const PXDIB* dib = dib_or_record(page)) DIB_extra_channel_info_pointer_get(dib, descriptors);
    return KR_error_check();
}

int32_t ORb_image_extra_channel_info_count_get(HIORRA image, int64_t* count) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = dib_or_record(page);
    if (dib && count) *count = DIB_extra_channel_info_count_get(dib);
    return KR_error_check();
}

int32_t iPX_image_extra_channel_info_entry_update_from(HIORRA image, int64_t index,
                                                       const PXExtraChannelInfo* descriptor) {
    PAGE_OR_COUNT(image);
    if (PXDIB* dib = dib_or_record(page)) DIB_extra_channel_info_entry_update_from(dib, index, descriptor);
    return KR_error_check();
}

int32_t iPX_image_extra_channel_info_entry_copy_get(HIORRA image, int64_t index, PXExtraChannelInfo** copy) {
    PAGE_OR_COUNT(image);
    // The output pointer is tested before the DIB is fetched, so a null copy is reported as -3380
    // whether or not the page has a DIB.
    if (!copy) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    if (const PXDIB* dib = dib_or_record(page)) DIB_extra_channel_info_entry_copy_get(dib, index, copy);
    return KR_error_check();
}

// The single 64-bit value is either a number or the address of a caller's block, depending on the
// attribute number. The target setters resolve the handle again themselves.
int32_t ORb_page_attribute_set(HIORRA image, int32_t number, int64_t value) {
    PAGE_OR_COUNT(image);
    // Both readings are prepared up front, but only one makes sense for a given number. The
    // address may be dereferenced only in the cases that expect a block, and i32 keeps just the
    // low 32 bits.
    const void* address = reinterpret_cast<const void*>(static_cast<intptr_t>(value));
    const auto i32 = static_cast<int32_t>(value);
    switch (number) {
        case PX_PAGE_ATTR_TRANSPARENT_COLOUR:
            if (!address) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
            return iPX_display_transparent_set(image, static_cast<const PXRGBTriple*>(address), 1);
        case PX_PAGE_ATTR_ANIMATION_DELAY: return iPX_display_animation_delay_set(image, i32);
        case PX_PAGE_ATTR_3: return iPX_page_attribute3_set(image, i32);
        case PX_PAGE_ATTR_RESOLUTION: {
            if (!address) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
            // The block is five uint32 values in this order: x numerator, x denominator, y
            // numerator, y denominator, unit.
            const auto* r = static_cast<const uint32_t*>(address);
            return iPX_image_resolution_set(image, r[0], r[1], r[2], r[3], static_cast<int32_t>(r[4]));
        }
        // Only 1 to 8 are kept and everything else becomes 1: 6 stays 6, while 0, -3 and 9 turn
        // into 1.
        case 5: return iPX_image_orientation_set(image, i32 <= 0 || i32 > 8 ? 1 : i32);
        case 10: return ORb_image_info_type_set(image, i32);
        case 11: return ORb_image_info_mem_tag_set(image, static_cast<KR_memm_tag>(value));
        case 12: return ORb_image_info_set(image, const_cast<void*>(address));
        // A null address is allowed here and removes the page's 16-bit grey table, so it is not
        // rejected as in the neighbouring cases.
        case 13: return iPX_display_option_set(image, 2, address);
        case 14:
            // The page's 16-bit grey table itself (made as a ramp when absent), for the reader to fill.
            if (!address) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
            return iPX_display_option_get(image, 2, const_cast<void*>(address));
        case 15:
            if (!address) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
            // Although this is a set call, the address is an output: the int32 behind it receives
            // the page's display_option1.
            return iPX_display_option_get(image, 1, const_cast<void*>(address));
        // Passing the address of a local is fine because option 1 copies the integer before it
        // returns.
        case 16: return iPX_display_option_set(image, 1, &i32);
        case 17: return iPX_image_is_signed_set(image, i32);
        case 19: {
            if (!address) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
            // The block is two int64 values, left then top.
            const auto* p = static_cast<const int64_t*>(address);
            return iPX_page_attribute19_set(image, p[0], p[1]);
        }
        case 20: return iPX_page_attribute20_set(image, i32);
        // Setting the index through this number also switches transparency on; there is no way to
        // pass 0 for the flag here.
        case 21: return iPX_display_transparent_index_set(image, i32, 1);
        case 22: return iPX_page_attribute22_set(image, i32);
        case 18:
            // The profile a reader found: the page owns the handle when this answers 0.
            return iPX_cpm_image_profile_set(image, static_cast<CPH*>(const_cast<void*>(address)), 0);
        // An unknown number returns 1 without recording an error, so this result does not show up
        // in a later KR_error_check().
        default: return 1;
    }
}

// ---- run-ends rows -----------------------------------------------------------------------------

namespace {
PXDIBRunEnds* runends_of(HIORRA image) {
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    PXDIB* dib = page ? page->DIBGet() : nullptr;
    // The kind has to be tested before the cast, because static_cast does not check the object's
    // real type. A DIB of another kind, like a missing one, ends as null with -401 recorded.
    auto* runs = dib && dib->KindGet() == PX_DIB_KIND_RUNENDS ? static_cast<PXDIBRunEnds*>(dib) : nullptr;
    if (page && !runs) KR_ERR(-401, 0, 0);
    return runs;
}
}  // namespace

// The first word of a row is its length in words, itself included, and the boundaries follow. For
// a width of 10 with boundaries 3 and 7 the row is 6, 3, 7, 10, 10, 10. A row out of range gives
// null without an error from this function.
const int64_t* ORb_image_run_row_get(HIORRA image, int64_t row) {
    PXDIBRunEnds* dib = runends_of(image);
    if (!dib || row < 0 || row >= dib->HeightGet()) return nullptr;
    return static_cast<const int64_t*>(dib->RowPtrGet(row));
}

int32_t ORb_image_run_row_set(HIORRA image, int64_t row, const int64_t* runs) {
    PXDIBRunEnds* dib = runends_of(image);
    if (!dib) return KR_error_check();
    // Four words are the minimum: the length word plus the width three times, which is a row
    // without any inner boundary. Only the length is tested here, so the boundaries must already
    // be well formed; iPX_runs_row_set is the variant that examines them.
    if (!runs || runs[0] < 4 || row < 0 || row >= dib->HeightGet()) return static_cast<int32_t>(KR_ERR(-3420, row, 0));
    model_guard([&] {
        // The raster has to exist before a row can be stored, so the first write to an empty DIB
        // allocates it.
        if (dib->IsEmpty()) dib->RasterAlloc();
        dib->RowCopyIn(row, runs);
    });
    return KR_error_check();
}

int32_t iPX_runs_row_get(HIORRA image, int64_t row, int64_t* count, const int64_t** ends) {
    PXDIBRunEnds* dib = runends_of(image);
    if (!dib) return KR_error_check();
    if (row < 0 || row >= dib->HeightGet()) return static_cast<int32_t>(KR_ERR(-3420, row, 0));
    const auto* runs = static_cast<const int64_t*>(dib->RowPtrGet(row));
    // Hides the length word: the row 6, 3, 7, 10, 10, 10 gives a count of 5 with ends pointing at
    // the 3. The pointer leads into the row itself, so it must not be kept across a later change
    // of that row.
    if (count) *count = runs[0] - 1;
    if (ends) *ends = runs + 1;
    return KR_error_check();
}

int32_t iPX_runs_row_set(HIORRA image, int64_t row, int64_t count, const int64_t* ends) {
    PXDIBRunEnds* dib = runends_of(image);
    if (!dib) return KR_error_check();
    if (row < 0 || row >= dib->HeightGet() || count <= 0 || !ends) {
        return static_cast<int32_t>(KR_ERR(-3420, row, 0));
    }
    // A run list is rising boundaries followed by the width three times; anything else would
    // make later reads walk off the row.
    const int64_t w = dib->WidthGet();
    // Testing count >= 3 first keeps the indexes below from going negative. With a width of 10,
    // the list 3, 7, 10, 10, 10 passes, while 3, 7, 10, 10 fails because its third value from the
    // end is 7.
    bool ok = count >= 3 && ends[count - 1] == w && ends[count - 2] == w && ends[count - 3] == w;
    // Visits just the boundaries before the three closing widths: with a count of 5 that is i = 0
    // and 1. Each must lie within 0 to the width and not fall below its predecessor; equal
    // neighbours are accepted.
    for (int64_t i = 0; ok && i + 3 < count; ++i)
        ok = ends[i] >= 0 && ends[i] <= w && (i == 0 || ends[i] >= ends[i - 1]);
    if (!ok) return static_cast<int32_t>(KR_ERR(-3420, row, count));
    model_guard([&] {
        if (dib->IsEmpty()) dib->RasterAlloc();
        auto* runs = static_cast<int64_t*>(dib->RowPtrGetForWrite(row));
        // The row can be reused only if the new list fits within its present length. A row of 6
        // words takes a count of 5 in place, but a count of 7 needs 8 words and gets a new buffer.
        // The row from EmptyRowGet() is never written in place, since that would change the DIB's
        // empty row itself.
        if (count + 1 > runs[0] || runs == dib->EmptyRowGet()) {
            int64_t* fresh = runs_row_alloc_words(count + 1);
            fresh[0] = count + 1;
            std::memcpy(fresh + 1, ends, static_cast<std::size_t>(count) * sizeof(int64_t));
            // The new row is complete, length word included, before the DIB gets to see it.
            dib->RowSet(row, fresh);
        } else {
            // Writing the shorter length also lowers what the next call regards as available, so
            // growing the row again later allocates a new one.
            runs[0] = count + 1;
            std::memcpy(runs + 1, ends, static_cast<std::size_t>(count) * sizeof(int64_t));
        }
    });
    return KR_error_check();
}

// ---- DIB exchange and grey tests ---------------------------------------------------------------

int32_t ORb_image_replace_DIB(HIORRA target, HIORRA source) {
    if (!target || !source) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    PXPage* t = page_checked(target, __FILE__, __LINE__);
    PXPage* s = page_checked(source, __FILE__, __LINE__);
    // Passing the same page twice has to stop here: going on would detach the page's DIB and then
    // delete the very page that was meant to receive it.
    if (!t || !s || t == s) return KR_error_check();
    // The DIB is moved, not copied: the source gives it up first, so deleting the source page
    // afterwards does not take the pixels along.
    model_guard([&] { t->DIBReplace(s->DIBDetach()); });
    // The source handle is used up by this call and must not be used again by the caller.
    iPX_image_delete(source);
    return KR_error_check();
}

int32_t ORb_image_swap_DIBs(HIORRA a, HIORRA b) {
    if (!a || !b) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    PXPage* pa = page_checked(a, __FILE__, __LINE__);
    PXPage* pb = page_checked(b, __FILE__, __LINE__);
    if (!pa || !pb || pa == pb) return KR_error_check();
    // Both pointers are read before either page is changed, because the first DIBSet replaces the
    // one held by pa. The DIB in da must survive that call, as it goes to pb next.
    PXDIB* da = pa->DIBGet();
    PXDIB* db = pb->DIBGet();
    pa->DIBSet(db, 0);
    pb->DIBSet(da, 0);
    return KR_error_check();
}

int32_t iPX_image_is_gray(HIORRA image, int32_t* is_gray) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = page->DIBGet();
    if (!dib) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    const int32_t id = dib->ColorSpaceGet().id();
    // Decides from the colour space and palette alone, without reading pixels, so an RGB page
    // whose pixels are all grey still answers 0. An indexed page qualifies with a grey palette
    // running in either direction.
    const int32_t value = id == PX_CS_GY || (id == PX_CS_INDEXED && palette_grey(dib, true)) ? 1 : 0;
    if (is_gray) *is_gray = value;
    return KR_error_check();
}

int32_t iPX_image_is_gray_scan(HIORRA image, int32_t* is_gray) {
    PAGE_OR_COUNT(image);
    PXDIB* dib = page->DIBGet();
    if (!dib) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    const int32_t id = dib->ColorSpaceGet().id();
    int32_t value = 0;
    if (id == PX_CS_GY) {
        value = 1;
    } else if (id == PX_CS_INDEXED) {
        // A one-bit indexed page answers 0 here even with a grey palette, whereas
        // iPX_image_is_gray accepts it.
        value = dib->BitsPerPixelGetSum() > 1 && palette_grey(dib, true) ? 1 : 0;
    } else if (dib->ColorSpaceGet().value() == PX_CS_RGB && dib->BitsPerPixelGetSum() == 24 && !dib->IsEmpty() &&
               !page->IsVector()) {
        value = 1;
        // The break below leaves only the inner loop; testing value here ends the outer loop as
        // well, so the scan stops at the first coloured pixel.
        for (int64_t y = 0; value && y < dib->HeightGet(); ++y) {
            const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
            for (int64_t x = 0; x < dib->WidthGet(); ++x) {
                // The 24-bit condition above is what makes three bytes per pixel correct. A pixel
                // is grey when its three bytes are equal: 10, 10, 10 passes and 10, 10, 11 ends
                // the scan. No tolerance is applied.
                if (row[3 * x] != row[3 * x + 1] || row[3 * x] != row[3 * x + 2]) {
                    value = 0;
                    break;
                }
            }
        }
    }
    if (is_gray) *is_gray = value;
    return KR_error_check();
}

// Narrower than iPX_image_is_gray: only an indexed page with more than one bit and a descending
// grey palette sets the flag, and an ascending palette does not qualify. A page without a DIB
// gives 0 and is not recorded as an error here.
int32_t iPX_image_color_promote_to_16_gray_check(HIORRA image, int32_t* flag) {
    PAGE_OR_COUNT(image);
    const PXDIB* dib = page->DIBGet();
    const int32_t value =
        dib && dib->ColorSpaceGet().id() == PX_CS_INDEXED && dib->BitsPerPixelGetSum() > 1 && palette_grey(dib, false)
            ? 1
            : 0;
    if (flag) *flag = value;
    return KR_error_check();
}
