/*
 * Moves pictures between image handles and the clipboard, mostly as packed DIB blocks. Copy and
 * cut try the active region first, putting its bounding copy and then its mask under a registered
 * format, and otherwise put the image or a rectangle of it. Paste reads the picture and ties the
 * mask back to it; the merge entries fit the pasted image to the target's depth, combine the two
 * and delete the temporary. DIB blocks read from the clipboard are checked against their real size
 * before they are imported. Errors collect in the calling thread's state, so many calls ignore a
 * direct result and answer KR_error_check at the end.
 */
#include "dspl_clipboard.h"

#include <algorithm>
#include <cstring>

#include "dspl_ddb.h"
#include "platform/clipboard/clipboard.h"
#include "model/dib_exchange.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_page.h"
#include "processing/ip_arith.h"
#include "processing/ip_colour.h"
#include "processing/ip_reduce.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "runtime/settings.h"
#include "runtime/sync_obj.h"

namespace {

// Built byte by byte, so the block needs no alignment. The top byte is widened first because
// shifting an int by 24 could reach its sign bit.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t no_picture() { return KR_ERR_TEXT(-1008, 0, 0, "No image is available in clipboard"); }
int32_t open_failed() { return KR_ERR_TEXT(-1009, 0, 0, "Clipboard open has failed"); }

// Imports a block from the clipboard after checking it; a block that does not hold what it claims
// is no picture and nothing is imported.
int32_t checked_import(const void* data, int64_t size, HIORRA* image) {
    *image = nullptr;
    // The importer is given the block only once its header, colour table and rows are known to fit
    // in size.
    if (!dspl_packed_dib_check(data, size)) return no_picture();
    return iPX_image_DIB_import(data, size, image);
}

int32_t paste_operation(HIORRA target) {
    int32_t op = 0;
    iPX_clipboard_paste_operation_get(target, &op);
    // An operation of 0, which is also the starting value, is replaced by 10.
    return op == 0 ? 10 : op;
}

// The pasted image brought to the target's bits per pixel.
void adapt(HIORRA pasted, HIORRA target) {
    const int64_t c = ORb_bit_depth_get(pasted), d = ORb_bit_depth_get(target);
    // Equal depths leave here, so the <= tests below really mean a shallower pasted image.
    // Promotion takes 1 for 4 bits, 2 for 8 and 3 for 24. The 4- and 8-bit reductions receive the
    // target's palette, because the resulting indices will be merged among the target's own.
    if (c == d) return;
    const auto* palette = reinterpret_cast<const uint8_t*>(ORb_palette_pointer_get(target));
    switch (d) {
        case 1: iPX_IP_color_reduce_diffuse(pasted, 1, 128, nullptr); break;
        case 4:
            if (c <= 4)
                iPX_IP_color_promote(pasted, 1);
            else
                iPX_IP_color_reduce_diffuse(pasted, 4, 0, palette);
            break;
        case 8:
            if (c <= 8)
                iPX_IP_color_promote(pasted, 2);
            else
                iPX_IP_color_reduce_bayer(pasted, 8, palette);
            break;
        case 24: iPX_IP_color_promote(pasted, 3); break;
        default: break;
    }
}

void delete_image(HIORRA image) {
    // Accepts null, so error paths can call it without knowing how far the work got.
    if (image && iPX_image_is_valid(image)) iPX_image_delete(image);
}

}  // namespace

bool dspl_packed_dib_check(const void* block, int64_t size) {
    // 40 bytes is the smallest header accepted, and it covers every field read below.
    if (!block || size < 40) return false;
    const auto* p = static_cast<const uint8_t*>(block);
    const int64_t header = u32(p);
    // Width and height are signed in the header; a negative height marks rows stored top-down.
    const int64_t width = static_cast<int32_t>(u32(p + 4));
    const int64_t height = static_cast<int32_t>(u32(p + 8));
    const int64_t planes = u16(p + 12), bits = u16(p + 14);
    const uint32_t compression = u32(p + 16);
    const int64_t used = u32(p + 32);
    if (header < 40 || header > size || planes != 1) return false;
    // INT32_MIN is refused because its positive value does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const int64_t rows = height < 0 ? -height : height;
    // Colour table: at most what the depth indexes (256 beside deep samples).
    const int64_t most = bits <= 8 ? int64_t{1} << bits : 256;
    if (used > most) return false;
    // Up to 8 bits, a count of 0 stands for the full table, such as 256 entries at 8 bits; deeper
    // images have only the entries they declare.
    const int64_t colours = bits <= 8 ? (used ? used : most) : used;
    int64_t masks = 0;
    if (compression == 3) {
        if (bits != 16 && bits != 32) return false;
        // With bit fields, a 40-byte header is followed by three 4-byte masks; longer headers have
        // room for them inside.
        if (header == 40) masks = 12;
    } else if (compression != 0) {
        return false;
    }
    // For a 10 by 10 image of 8 bits with a 40-byte header and no colour count, the offset is 40 +
    // 1024 = 1064, the stride 12 and the rows 120 bytes, so the block needs at least 1184.
    const int64_t offset = header + masks + colours * 4;
    if (offset > size) return false;
    const int64_t stride = ((width * bits + 31) / 32) * 4;
    int64_t pixels = 0;
    // The stride can approach 2^33 and the rows 2^31, so their product can pass 63 bits.
    if (__builtin_mul_overflow(stride, rows, &pixels)) return false;
    // Subtracting the offset, already known to be within size, avoids a sum that could overflow.
    return pixels <= size - offset;
}

uint32_t ORb_clipboard_region_format() {
    // A function-local static is initialised once even when threads race, so later calls reuse the
    // same identifier.
    static const uint32_t id = OS_clipboard_format_register(kClipboardRegionFormat);
    return id;
}

int32_t ORb_clipboard_image_put(HIORRA image, const YT_RECT* rect, uint32_t format) {
    // These options are passed on only with a rectangle; without one both export calls get null
    // and take the whole image.
    PXDIBExportOptions options{};
    if (rect) {
        // Intersected with the image: a rectangle reaching past an edge exports what lies inside,
        // and one that holds nothing puts nothing.
        const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
        // Edges are inclusive, hence the + 1 below. In an image 100 wide, left -5 and right 20
        // become 0 and 20, giving 21 columns.
        const int64_t left = std::max<int64_t>(rect->left, 0), top = std::max<int64_t>(rect->top, 0);
        const int64_t right = std::min(rect->right, w - 1), bottom = std::min(rect->bottom, h - 1);
        if (left > right || top > bottom) return KR_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
        options.first_column = left;
        options.first_row = top;
        options.width = right - left + 1;
        options.height = bottom - top + 1;
    }
    int64_t size = 0;
    iPX_image_DIB_export_size_calc(image, &size, rect ? &options : nullptr);
    if (size <= 0) return KR_error_check();
    void* block = nullptr;
    if (!OS_clipboard_alloc(&block, size)) {
        open_failed();
        return KR_error_check();
    }
    if (iPX_image_DIB_export(image, block, size, rect ? &options : nullptr) != 0) {
        // The block is released here only when the export fails, before it has been handed to a
        // set call.
        OS_clipboard_data_release(block);
        return KR_error_check();
    }
    // Format 0 puts the block as the standard DIB; any other value names the format to use, as for
    // the region mask.
    const int32_t set = format == 0 ? OS_clipboard_DIB_set(block) : OS_clipboard_data_set(block, format);
    if (!set) KR_ERR_TEXT(-1010, 0, 0, "Could not put data into clipboard");
    return KR_error_check();
}

int32_t ORb_clipboard_image_get(HIORRA* image) {
    *image = nullptr;
    if (!OS_clipboard_image_available()) return no_picture();
    // A DIB is preferred, and a device-dependent bitmap is used only when none is offered.
    if (OS_clipboard_DIB_available()) {
        void* data = nullptr;
        int64_t size = 0;
        if (!OS_clipboard_DIB_get(&data, &size)) return open_failed();
        checked_import(data, size, image);
        // The block has to stay held until the import has read it, and is released whether or not
        // the import worked.
        OS_clipboard_data_release(data);
        return KR_error_check();
    }
    if (!OS_clipboard_format_available(win::CF_BITMAP)) return no_picture();  // metafiles only
    void* bitmap = nullptr;
    void* palette = nullptr;
    if (!OS_clipboard_bitmap_get(&bitmap, &palette)) return open_failed();
    iPX_dspl_DDB_import(nullptr, static_cast<win::HBITMAP>(bitmap), static_cast<win::HPALETTE>(palette), image);
    return KR_error_check();
}

bool ORb_clipboard_NRA_put(HIORRA image) {
    if (!iPX_image_is_valid(image)) return false;
    PXROIRecord record;
    if (ORr_NRA_get(image, &record) != 0 || !ORr_NRA_mask_validate(&record)) return false;
    // The put answers the thread's error count, so an error left from earlier would read as a
    // failure here. Copy and cut clear the errors first for that reason.
    return ORb_clipboard_image_put(record.mask, nullptr, ORb_clipboard_region_format()) == 0;
}

namespace {

// The region's bounding copy and its mask on the clipboard; the copy (or null) for the caller.
// True when the image has an active region with a valid mask.
bool region_copy(HIORRA image, HIORRA* copy, bool* put) {
    *copy = nullptr;
    *put = false;
    // Only a clear region flag answers false and lets the caller go on to its rectangle. Once the
    // flag is set the answer is true even if the record, mask or copy fails, and *put tells
    // whether both items reached the clipboard.
    if (!ORr_NRA_flag_get(image)) return false;
    PXROIRecord record;
    if (ORr_NRA_get(image, &record) != 0 || !ORr_NRA_mask_validate(&record)) return true;
    if (Orr_NRA_duplicate_image_rect(image, copy) != 0 || !*copy) return true;
    // The mask follows only a picture that was put successfully, so *put is true only when both
    // are there.
    if (ORb_clipboard_image_put(*copy, nullptr, 0) == 0) *put = ORb_clipboard_NRA_put(image);
    return true;
}

}  // namespace

int32_t iPX_clipboard_copy(HIORRA image, const YT_RECT* rect) {
    KR_error_clear();
    if (!iPX_image_is_valid(image)) return KR_ERR_TEXT(-3060, reinterpret_cast<intptr_t>(image), 0, "Invalid handle");
    if (ORb_DIB_is_empty(image)) return KR_ERR_TEXT(-2080, 1024, 1, "Invalid compression");
    HIORRA copy = nullptr;
    bool put = false;
    // An active region takes precedence, and rect is then ignored. The copy was needed only for
    // the export and is deleted either way.
    if (region_copy(image, &copy, &put)) {
        delete_image(copy);
        return KR_error_check();
    }
    return ORb_clipboard_image_put(image, rect, 0);
}

int32_t iPX_clipboard_cut(HIORRA image, const YT_RECT* rect, const void* fill) {
    KR_error_clear();
    if (!iPX_image_is_valid(image)) return KR_ERR_TEXT(-3060, reinterpret_cast<intptr_t>(image), 0, "Invalid handle");
    HIORRA copy = nullptr;
    bool put = false;
    if (region_copy(image, &copy, &put)) {
        // The image is changed only after both items are on the clipboard, so a failed cut loses
        // no pixels. The copy is combined with itself by operation 2 and merged back through the
        // region; fill plays no part here.
        if (copy && put) {
            iPX_IP_arithmetic(copy, copy, 2);
            ORr_ROI_Merge_Masked(image, copy);
        }
        delete_image(copy);
        return KR_error_check();
    }
    // Nothing is filled unless the put succeeded.
    if (ORb_clipboard_image_put(image, rect, 0) != 0) return KR_error_check();
    const int64_t w = ORb_width_get(image), h = ORb_height_get(image);
    PXRect area{0, 0, w - 1, h - 1};
    if (rect)
        area = PXRect{std::max<int64_t>(rect->left, 0), std::max<int64_t>(rect->top, 0), std::min(rect->right, w - 1),
                      std::min(rect->bottom, h - 1)};
    ORb_image_rect_fill(image, &area, fill);
    return KR_error_check();
}

int32_t iPX_clipboard_paste(HIORRA* out) {
    if (!out) return KR_error_check();
    *out = nullptr;
    const uint32_t region = ORb_clipboard_region_format();
    // Without a region item beside the picture this is a plain paste with no mask.
    if (!(OS_clipboard_image_available() && OS_clipboard_format_available(region))) {
        ORb_clipboard_image_get(out);
        return KR_error_check();
    }
    HIORRA image = nullptr;
    if (ORb_clipboard_image_get(&image) != 0 || !image) {
        delete_image(image);
        open_failed();
        return KR_error_check();
    }
    void* data = nullptr;
    int64_t size = 0;
    if (!OS_clipboard_data_get(&data, &size, region)) {
        open_failed();
        delete_image(image);
        return KR_error_check();
    }
    HIORRA mask = nullptr;
    // The region's item must be a mask: a 1-bit picture.
    if (checked_import(data, size, &mask) != 0 || !mask || ORb_bit_depth_get(mask) != 1) {
        open_failed();
        delete_image(mask);
        delete_image(image);
    } else {
        // Once associated, the mask stays with the image. If that fails the mask is deleted here,
        // and the image is still returned without it.
        const PXROIRecord record{0, 0, mask};
        if (iPX_IP_NR_ROI_mask_associate(image, &record, 1) != 0) delete_image(mask);
        *out = image;
    }
    OS_clipboard_data_release(data);
    if (!*out) delete_image(image);
    return KR_error_check();
}

int32_t iPX_clipboard_paste_available(int32_t* flag) {
    if (flag) *flag = OS_clipboard_image_available();
    return KR_error_check();
}

int32_t iPX_clipboard_paste_available_ex(int32_t* flag, int32_t* kind) {
    const bool a = OS_clipboard_image_available() != 0;
    const bool r = OS_clipboard_format_available(ORb_clipboard_region_format()) != 0;
    if (flag) *flag = a || r ? 1 : 0;
    // A region outranks a plain picture: 1 for a region, 0 for a picture alone, 255 for neither.
    if (kind) *kind = r ? 1 : a ? 0 : 255;
    return KR_error_check();
}

int32_t iPX_clipboard_dimensions(int64_t* width, int64_t* height, int64_t* bits) {
    if (!OS_clipboard_image_available()) return no_picture();
    // Each output is optional, and the outputs stay untouched when no picture can be read.
    const auto write = [&](int64_t w, int64_t h, int64_t b) {
        if (width) *width = w;
        if (height) *height = h;
        if (bits) *bits = b;
    };
    if (OS_clipboard_DIB_available()) {
        void* data = nullptr;
        int64_t size = 0;
        if (!OS_clipboard_DIB_get(&data, &size)) return open_failed();
        HIORRA image = nullptr;
        // The block is imported in full just to be measured, so a block that fails the check
        // yields no dimensions.
        checked_import(data, size, &image);
        if (image && iPX_image_is_valid(image))
            write(ORb_width_get(image), ORb_height_get(image), ORb_bit_depth_get(image));
        delete_image(image);
        OS_clipboard_data_release(data);
        return KR_error_check();
    }
    if (!OS_clipboard_format_available(win::CF_BITMAP)) return no_picture();
    void* bitmap = nullptr;
    if (!OS_clipboard_bitmap_get(&bitmap, nullptr)) return open_failed();
    int64_t w = 0, h = 0, b = 0;
    OS_bitmap_dimensions_get(static_cast<win::HBITMAP>(bitmap), &w, &h, &b);
    write(w, h, b);
    return KR_error_check();
}

int32_t iPX_clipboard_paste_merge(HIORRA target, int64_t x, int64_t y) {
    if (!iPX_image_is_valid(target)) return KR_ERR_TEXT(-3060, 1, 0, "Invalid handle");
    if (!OS_clipboard_image_available()) return no_picture();
    HIORRA pasted = nullptr;
    ORb_clipboard_image_get(&pasted);
    // The result of the get is not tested above; a missing or invalid handle covers its failures.
    if (!pasted || !iPX_image_is_valid(pasted)) return no_picture();
    settings_hook_fn hook = nullptr;
    if (ORb_image_info_type_get(target) == 48) ORb_settings_hook_func_get(18, &hook);
    if (hook) {
        // The hook runs between lock and unlock, and before adapt, so it sees the image at its
        // clipboard depth. If the lock fails, nothing is merged.
        if (KR_ext_lock(0) != 0) {
            delete_image(pasted);
            return KR_error_check();
        }
        reinterpret_cast<clipboard_paste_hook_fn>(hook)(pasted);
        if (!ORr_unlock_ext(0)) KR_ERR_TEXT(-2904, 0, 1, "Can't unlock data");
    }
    adapt(pasted, target);
    // Measured after the hook and adapt have run, since both work on the pasted image. The right
    // and bottom edges are inclusive.
    const YT_RECT all{0, 0, ORb_width_get(pasted) - 1, ORb_height_get(pasted) - 1};
    iPX_IP_arithmetic_rect_at(target, pasted, &all, x, y, paste_operation(target));
    delete_image(pasted);
    return KR_error_check();
}

int32_t iPX_clipboard_paste_merge_ex(HIORRA target, int64_t x, int64_t y) {
    if (!iPX_image_is_valid(target) || ORb_DIB_is_empty(target))
        return KR_ERR_TEXT(-2080, 1024, 1, "Invalid compression");
    const bool a = OS_clipboard_image_available() != 0;
    const bool r = OS_clipboard_format_available(ORb_clipboard_region_format()) != 0;
    if (!a && !r) return no_picture();
    // Without a region item there is no mask to merge through, so the plain merge does the work.
    if (!r) return iPX_clipboard_paste_merge(target, x, y);
    HIORRA pasted = nullptr;
    if (iPX_clipboard_paste(&pasted) != 0 || !pasted) {
        delete_image(pasted);
        return KR_error_check();
    }
    adapt(pasted, target);
    iPX_IP_merge_masked(target, pasted, nullptr, x, y, paste_operation(target));
    PXROIRecord record;
    // The record keeps the mask's handle across the unassociate call, so the mask can be detached
    // first, then deleted, and the image deleted last.
    if (ORr_NRA_get(pasted, &record) == 0 && ORr_NRA_mask_validate(&record)) {
        iPX_IP_NR_ROI_mask_unassociate(pasted);
        delete_image(record.mask);
    }
    delete_image(pasted);
    return KR_error_check();
}
