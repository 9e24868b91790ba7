/*
 * Moves pixels between caller buffers and the DIB behind an image handle. The image functions turn
 * the handle into a DIB and then take one of two routes: the direct route hands the caller's
 * buffer straight to the DIB, while the platform route converts through an exporter or importer,
 * usually by way of a scratch buffer in the DIB's own layout. Both routes take their byte counts
 * from the same size helpers, so the size queries and the transfers agree. Errors are raised
 * inside a routine run by the guard, which supplies the return code. The functions at the end wrap
 * the raster packers in the same way.
 */
#include "pixel_access.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dib_settings.h"
#include "model_guard.h"
#include "platform_dib.h"
#include "px_dib.h"
#include "px_dib_runends.h"
#include "px_page.h"
#include "px_pixel.h"
#include "raster_limits.h"
#include "raster_pack.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

// The DIB behind the handle, with its raster; -401 otherwise (-3060 for a handle that is not a
// live image).
PXDIB* raster_of(HIORRA image) {
    // A null handle is tested before page_of, so it is reported as -401 and not as the -3060 of a
    // handle that has no page.
    if (!image) PX_RAISE(-401, nullptr, 0, 0);
    PXPage* page = page_of(image);
    if (!page) PX_RAISE(-3060, "Invalid image handle specified.", 0, 0);
    PXDIB* dib = page->DIBGet();
    if (!dib || dib->IsEmpty()) PX_RAISE(-401, nullptr, 0, 0);
    return dib;
}

// Only the exact value 1 selects direct access; another nonzero value behaves like 0. An image
// with one bit per pixel in total is direct in both modes, because the platform exporter refuses
// to unpack a 1-bit layout.
bool is_direct(const PXDIB* dib, int32_t legacy) { return legacy == 1 || dib->BitsPerPixelGetSum() == 1; }
// Rows go unpadded only when they are unpacked and legacy is not 1. Ten 4-bit pixels, unpacked,
// therefore take 10 bytes with legacy 0 and 12 with legacy 1.
int32_t padding_of(int32_t format, int32_t legacy) { return format != PX_PIXEL_UNPACKED || legacy == 1 ? 1 : 0; }
// Storage bits are counted per channel, so 16-bit RGB gives 16 / 8 * 3 = 6 bytes. This is the size
// in the DIB's own layout, which can differ from the size of a converted platform pixel.
int64_t pixel_bytes(const PXDIB* dib) { return dib->StorageBitsGet() / 8 * dib->ChannelCount(); }

// Passes the size through or raises. A negative size counts as a failed calculation; value serves
// only as a detail of the error.
int64_t checked_size(int64_t size, int64_t value) {
    if (size < 0 || !px_raster_size_ok(size)) PX_RAISE(-401, nullptr, value, size);
    return size;
}

// Bytes that n pixels take in the caller's buffer for this format and mode. Run-ends DIBs have
// their own formula, other direct DIBs are computed here, and the platform route asks an exporter.
// Zero pixels are accepted, a negative count is not.
int64_t array_size(const PXDIB* dib, int64_t n, int32_t format, int32_t legacy) {
    if (n < 0) PX_RAISE(-401, nullptr, n, 0);
    const int32_t padding = padding_of(format, legacy);
    if (is_direct(dib, legacy)) {
        if (dib->KindGet() == PX_DIB_KIND_RUNENDS) return PXDIBRunEnds::PackedRowSize(n, format, padding);
        if (format != PX_PIXEL_UNPACKED) {
            PX_RAISE(-401, "Only PX_PIXEL_UNPACKED format is supported for >1bpp in new pixel access mode", format, 0);
        }
        const int64_t bits = px_checked_mul(dib->StorageBitsGet() * dib->ChannelCount(), n);
        // The upper bound leaves room for the 31 added on the next line, so the rounding cannot
        // overflow.
        if (bits < 0 || bits > INT64_MAX - 31) PX_RAISE(-401, nullptr, n, 0);
        // Padded rows are rounded up to 4 bytes, unpadded ones to whole bytes. Ten 8-bit samples
        // are 80 bits: (80 + 31) >> 3 is 13, and clearing the low two bits gives 12.
        return checked_size(padding ? ((bits + 31) >> 3) & ~int64_t{3} : (bits + 7) >> 3, n);
    }
    // The exporter is built for zero pixels because it is only asked for a size here; no raster
    // data passes through it.
    PXPlatformRasterExporter exporter(dib, 0, 0, 1, 0, format);
    return checked_size(exporter.SizeGet(n, padding), n);
}

// Platform bytes of n unpacked pixels (what one pixel at a time takes in the caller's buffer).
int64_t platform_unpacked_size(const PXDIB* dib, int64_t n) {
    // The final 0 asks for no row padding, so the result suits lines and columns, whose pixels
    // follow each other without row ends.
    return checked_size(pixel_array_size_calc(n, platform_bits_per_pixel_get(dib, 1), PX_PIXEL_UNPACKED, 0), n);
}

// Zeroed, with 8 spare bytes behind the requested size. The spare bytes give data() a real buffer
// even for size 0, and ORb_image_rect_fill relies on them for row padding.
std::vector<uint8_t> scratch(int64_t size) { return std::vector<uint8_t>(static_cast<std::size_t>(size) + 8, 0); }

// Runs one routine under the guard and returns the guard's code. A return statement inside a
// routine leaves only the routine, so the early returns in the direct branches still end in a
// normal result code.
template <class Routine>
int32_t access(Routine&& routine) {
    return model_guard(std::forward<Routine>(routine));
}

// Limits a rectangle to the image; null means the whole image. The result has at least one pixel:
// on an image 10 wide, left 12 and right 15 both become 9. The DIB must not be empty, since
// std::clamp needs its lower bound not to exceed its upper one; raster_of sees to that for the
// callers.
PXRect clamp_rect(const PXDIB* dib, const PXRect* rect) {
    const int64_t w = dib->WidthGet();
    const int64_t h = dib->HeightGet();
    if (!rect) return PXRect{0, 0, w - 1, h - 1};
    PXRect r = *rect;
    r.left = std::clamp<int64_t>(r.left, 0, w - 1);
    // The lower bound is the left edge just clamped, so this must come after it. A rectangle with
    // right less than left shrinks to a single column instead of having a negative width.
    r.right = std::clamp<int64_t>(r.right, r.left, w - 1);
    r.top = std::clamp<int64_t>(r.top, 0, h - 1);
    r.bottom = std::clamp<int64_t>(r.bottom, r.top, h - 1);
    return r;
}

// Area size: the DIB's own for direct access, the platform rows' otherwise.
int64_t area_size(const PXDIB* dib, const PXRect& r, int32_t format, int32_t legacy) {
    const int64_t h = r.bottom - r.top + 1;
    if (is_direct(dib, legacy)) {
        return checked_size(dib->AreaSizeGet(r.left, r.top, r.right, r.bottom, format, padding_of(format, legacy)), h);
    }
    // A platform area is h separate rows, each with its own padding, so the row size is multiplied
    // and not recomputed from the total pixel count. For an unpacked 8-bit grey area of 2 by 2
    // this gives 2 * 2 = 4 bytes.
    return checked_size(px_checked_mul(array_size(dib, r.right - r.left + 1, format, 0), h), h);
}

// Copies count pixels of row y, starting at x, to the caller. The buffer length is computed here
// and not passed in, so the destination must hold what iPX_DIB_pixel_array_size_get reports for
// the same count, format and legacy value. Whether x and y lie inside the image is left to
// RowSegmentGet.
void row_get(PXDIB* dib, int64_t x, int64_t y, int64_t count, void* destination, int32_t format, int32_t legacy) {
    if (!destination) PX_RAISE(-401, nullptr, 0, 0);
    const int64_t size = array_size(dib, count, format, legacy);
    if (is_direct(dib, legacy)) {
        dib->RowSegmentGet(x, y, count, destination, size, format);
        return;
    }
    PXPlatformRasterExporter exporter(dib, 0, count, 1, 0, format);
    // When the exporter is direct, the DIB can write straight into the caller's buffer and
    // PostProcess finishes the row in place, which saves the scratch copy.
    if (exporter.IsDirect()) {
        dib->RowSegmentGet(x, y, count, destination, size, format);
        exporter.PostProcess(destination, size);
        return;
    }
    // The scratch row is in the DIB's own unpacked layout, hence legacy 1, whatever mode the
    // caller chose. Its size can differ from the caller's: ten 4-bit pixels take 12 bytes here,
    // but 8 in a packed platform row.
    const int64_t own = array_size(dib, count, PX_PIXEL_UNPACKED, 1);
    std::vector<uint8_t> row = scratch(own);
    dib->RowSegmentGet(x, y, count, row.data(), own, PX_PIXEL_UNPACKED);
    exporter.RowExport(row.data(), destination, size);
}

// The reverse of row_get. The platform route has no shortcut past the scratch row, because source
// is const and cannot be converted in place. Conversion comes before RowSegmentSet, so an error
// raised by the importer leaves the DIB unchanged.
void row_set(PXDIB* dib, int64_t x, int64_t y, int64_t count, const void* source, int32_t format, int32_t legacy) {
    if (!source) PX_RAISE(-401, nullptr, 0, 0);
    const int64_t size = array_size(dib, count, format, legacy);
    if (is_direct(dib, legacy)) {
        dib->RowSegmentSet(x, y, count, source, size, format);
        return;
    }
    PXPlatformRasterImporter importer(dib, count, 1, format);
    const int64_t own = array_size(dib, count, PX_PIXEL_UNPACKED, 1);
    std::vector<uint8_t> row = scratch(own);
    importer.RowImport(source, row.data(), size);
    dib->RowSegmentSet(x, y, count, row.data(), own, PX_PIXEL_UNPACKED);
}

}  // namespace

int32_t ORb_pix_access_legacy_mode_get() {
    int64_t value = 0;
    if (!DIB_control_item_int64_get("DIB.PIX_ACCESS_USE_LEGACY_MODE", &value)) return 0;
    // Keeps the low 32 bits and reinterprets them as signed: 0x100000001 becomes 1, and 0xFFFFFFFF
    // becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF));
}

// The size depends on the DIB's depth and kind as well as on the arguments, so a valid image is
// needed even for zero pixels. With a null size pointer the call still checks the request.
int32_t iPX_DIB_pixel_array_size_get(HIORRA image, int64_t count, int32_t format, int32_t legacy, int64_t* size) {
    return access([&] {
        const int64_t s = array_size(raster_of(image), count, format, legacy);
        if (size) *size = s;
    });
}

// The rectangle is clamped just as iPX_DIB_area_get_ex and iPX_DIB_area_set_ex clamp it, so the
// answer fits their transfers. On a 10 by 6 image, {8, 4, 20, 20} counts as 2 by 2 pixels.
int32_t iPX_DIB_area_size_get_ex(HIORRA image, const PXRect* rect, int32_t format, int32_t legacy, int64_t* size) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        const int64_t s = area_size(dib, clamp_rect(dib, rect), format, legacy);
        if (size) *size = s;
    });
}

int32_t iPX_DIB_raster_size_get_ex(HIORRA image, int32_t format, int32_t legacy, int64_t* size) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        const int64_t n = array_size(dib, dib->WidthGet(), format, legacy);
        // Keeps 8 * n + 63 below from overflowing.
        if (n > INT64_MAX / 8 - 63) PX_RAISE(-401, nullptr, n, 0);
        // Rounds the row size up to a multiple of 8 bytes: 3 gives (24 + 63) >> 3 = 10, then 8,
        // and 12 gives 16. The result can thus exceed the size iPX_DIB_raster_get_ex works with
        // for the same row.
        if (size) *size = ((8 * n + 63) >> 3) & ~int64_t{7};
    });
}

int32_t iPX_DIB_row_get_ex(HIORRA image, int64_t x, int64_t y, int64_t count, void* destination, int32_t format,
                           int32_t legacy) {
    return access([&] { row_get(raster_of(image), x, y, count, destination, format, legacy); });
}

int32_t iPX_DIB_row_set_ex(HIORRA image, int64_t x, int64_t y, int64_t count, const void* source, int32_t format,
                           int32_t legacy) {
    return access([&] { row_set(raster_of(image), x, y, count, source, format, legacy); });
}

int32_t iPX_DIB_raster_get_ex(HIORRA image, int64_t y, void* destination, int32_t format, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        row_get(dib, 0, y, dib->WidthGet(), destination, format, legacy);
    });
}

int32_t iPX_DIB_raster_set_ex(HIORRA image, int64_t y, const void* source, int32_t format, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        row_set(dib, 0, y, dib->WidthGet(), source, format, legacy);
    });
}

// A row request for one pixel, so row padding applies too. With legacy 1 an 8-bit RGB pixel is
// handled as 4 bytes, (24 + 31) >> 3 rounded down to a multiple of 4, and the buffer has to cover
// them.
int32_t iPX_DIB_pixel_get(HIORRA image, int64_t x, int64_t y, void* destination, int32_t legacy) {
    return iPX_DIB_row_get_ex(image, x, y, 1, destination, PX_PIXEL_UNPACKED, legacy);
}

int32_t iPX_DIB_pixel_set(HIORRA image, int64_t x, int64_t y, const void* source, int32_t legacy) {
    return iPX_DIB_row_set_ex(image, x, y, 1, source, PX_PIXEL_UNPACKED, legacy);
}

int32_t iPX_DIB_pix_get(HIORRA image, int64_t x, int64_t y, PXPixel** pixel) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!pixel) PX_RAISE(-401, nullptr, 0, 0);
        // The smart pointer frees the object if Init or PixelGetTo raises. It is released to the
        // caller only after both succeed, and from then on the caller must delete it. There is no
        // legacy argument: the pixel is in the DIB's own layout.
        std::unique_ptr<PXPixel> p(new PXPixel);
        p->Init(dib->ChannelCount(), dib->StorageBitsGet());
        dib->PixelGetTo(x, y, p.get());
        *pixel = p.release();
    });
}

int32_t iPX_DIB_pix_set(HIORRA image, int64_t x, int64_t y, PXPixel* pixel) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!pixel || !pixel->Data()) PX_RAISE(-401, nullptr, 0, 0);
        const int64_t length = dib->StorageBitsGet() / 8 * dib->ChannelCount();
        // A pixel object longer than the DIB's pixel is accepted and only its first length bytes
        // are stored; a shorter one is refused. A 16-bit RGB image needs 6 bytes.
        if (pixel->Length() < length) PX_RAISE(-401, nullptr, pixel->Length(), length);
        dib->PixelSet(x, y, pixel->Data(), length);
    });
}

int32_t iPX_DIB_line_get(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination,
                         int64_t length, int64_t* count, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!destination || length < 0) PX_RAISE(-401, nullptr, length, 0);
        // The shorter of the line and the number of whole pixels that length allows. On an 8-bit
        // grey line from x 0 to x 9, LineLengthGet gives 9, so a 4-byte buffer yields 4 pixels and
        // a 20-byte buffer yields 9.
        const int64_t n = std::min(dib->LineLengthGet(x1, y1, x2, y2), length / pixel_bytes(dib));
        if (is_direct(dib, legacy)) {
            dib->LineGet(x1, y1, x2, y2, destination, length);
        } else {
            PXPlatformRasterExporter exporter(dib, 0, n, 1, 0, PX_PIXEL_UNPACKED);
            const int64_t own = n * pixel_bytes(dib);
            // The same choice as in row_get: convert in place where the exporter allows it,
            // otherwise through a scratch row.
            if (exporter.IsDirect()) {
                dib->LineGet(x1, y1, x2, y2, destination, own);
                exporter.PostProcess(destination, own);
            } else {
                std::vector<uint8_t> row = scratch(own);
                dib->LineGet(x1, y1, x2, y2, row.data(), own);
                exporter.RowExport(row.data(), destination, length);
            }
        }
        // Stored last, so an error raised above leaves the caller's count as it was.
        if (count) *count = n;
    });
}

// Here count is in pixels, whereas iPX_DIB_line_get takes its buffer length in bytes. Pixels
// beyond the end of the line are ignored.
int32_t iPX_DIB_line_set(HIORRA image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source,
                         int64_t count, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!source || count < 0) PX_RAISE(-401, nullptr, count, 0);
        const int64_t n = std::min(count, dib->LineLengthGet(x1, y1, x2, y2));
        // Exactly n pixels: the line operation reads as many pixels as the length holds.
        const int64_t own = n * pixel_bytes(dib);
        if (is_direct(dib, legacy)) {
            dib->LineSet(x1, y1, x2, y2, source, own);
            return;
        }
        PXPlatformRasterImporter importer(dib, n, 1, PX_PIXEL_UNPACKED);
        std::vector<uint8_t> row = scratch(own);
        // Source and scratch row have separate sizes because a platform pixel need not be as wide
        // as a stored one. Two 16-bit RGB pixels fill 12 bytes of the scratch row, while the
        // platform source carries 8-bit samples.
        importer.RowImport(source, row.data(), platform_unpacked_size(dib, n));
        dib->LineSet(x1, y1, x2, y2, row.data(), own);
    });
}

namespace {

// The first row and row count of a column request; y1 = -1 is the whole column.
void column_span(const PXDIB* dib, int64_t y1, int64_t y2, int64_t* first, int64_t* n) {
    // With -1 the value of y2 is ignored. Other negative rows are not special and go on to the
    // DIB's column operation as they are.
    if (y1 == -1) {
        *first = 0;
        *n = dib->HeightGet();
    } else {
        *first = y1;
        *n = y2 - y1 + 1;
    }
    // y2 is inclusive: rows 4 to 5 make 5 - 4 + 1 = 2 pixels, and a y2 below y1 gives zero or less
    // and is refused.
    if (*n <= 0) PX_RAISE(-401, nullptr, y1, y2);
}

}  // namespace

int32_t iPX_DIB_column_get(HIORRA image, int64_t x, int64_t y1, int64_t y2, void* destination, int64_t length,
                           int64_t* count, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!destination || length < 0) PX_RAISE(-401, nullptr, length, 0);
        int64_t first = 0, n = 0;
        column_span(dib, y1, y2, &first, &n);
        // unit is the size of one pixel in the caller's buffer, first for direct access and
        // replaced below for the platform route, where the pixel may have another width.
        int64_t unit = pixel_bytes(dib);
        if (is_direct(dib, legacy)) {
            dib->ColumnGet(x, first, n, destination, length);
        } else {
            // The lower limit of 1 keeps the division on the next line from dividing by zero.
            unit = std::max<int64_t>(1, platform_unpacked_size(dib, 1));
            // Cuts the column to the whole pixels that fit. This must precede the exporter and the
            // scratch buffer, which are both sized by n. If no pixel fits, nothing is read and the
            // count is 0.
            n = std::min(n, length / unit);
            PXPlatformRasterExporter exporter(dib, 0, n, 1, 0, PX_PIXEL_UNPACKED);
            const int64_t own = n * pixel_bytes(dib);
            if (n > 0 && exporter.IsDirect()) {
                dib->ColumnGet(x, first, n, destination, own);
                exporter.PostProcess(destination, own);
            } else if (n > 0) {
                std::vector<uint8_t> column = scratch(own);
                dib->ColumnGet(x, first, n, column.data(), own);
                exporter.RowExport(column.data(), destination, length);
            }
        }
        // On the direct route n is still the full column, so the limit by buffer length is applied
        // here; on the platform route n is already limited and stays the same.
        if (count) *count = std::min(n, length / unit);
    });
}

int32_t iPX_DIB_column_set(HIORRA image, int64_t x, int64_t y1, int64_t y2, const void* source, int64_t count,
                           int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!source || count < 0) PX_RAISE(-401, nullptr, count, 0);
        int64_t first = 0, n = 0;
        column_span(dib, y1, y2, &first, &n);
        // Fewer source pixels than rows is no error: the column is then written from its first row
        // for count pixels, and the rows below keep their values.
        n = std::min(n, count);
        const int64_t own = n * pixel_bytes(dib);
        if (is_direct(dib, legacy)) {
            dib->ColumnSet(x, first, n, source, own);
            return;
        }
        PXPlatformRasterImporter importer(dib, n, 1, PX_PIXEL_UNPACKED);
        std::vector<uint8_t> column = scratch(own);
        importer.RowImport(source, column.data(), platform_unpacked_size(dib, n));
        dib->ColumnSet(x, first, n, column.data(), own);
    });
}

// Rows of the clamped rectangle follow one another in the buffer. The caller must therefore use
// the clamped width, not the requested one, to find the start of a row.
int32_t iPX_DIB_area_get_ex(HIORRA image, const PXRect* rect, void* destination, int32_t format, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!destination) PX_RAISE(-401, nullptr, 0, 0);
        const PXRect r = clamp_rect(dib, rect);
        const int64_t size = area_size(dib, r, format, legacy);
        const int32_t p = padding_of(format, legacy);
        if (is_direct(dib, legacy)) {
            dib->AreaGet(r.left, r.top, r.right, r.bottom, destination, size, format, p);
            return;
        }
        const int64_t w = r.right - r.left + 1;
        const int64_t h = r.bottom - r.top + 1;
        // The two row strides can differ and must not be mixed. For two 8-bit grey pixels, own_row
        // is padded to 4 bytes while an unpacked caller_row is 2.
        const int64_t own_row = array_size(dib, w, PX_PIXEL_UNPACKED, 1);
        const int64_t caller_row = array_size(dib, w, format, 0);
        PXPlatformRasterExporter exporter(dib, 0, w, 1, 0, format);
        auto* out = static_cast<uint8_t*>(destination);
        if (exporter.IsDirect()) {
            // The DIB lays out the rows with padding p, so they lie caller_row bytes apart, where
            // the loop below finds them. PostProcess works on one row at a time because the
            // exporter was built for a single row.
            dib->AreaGet(r.left, r.top, r.right, r.bottom, destination, size, PX_PIXEL_UNPACKED, p);
            for (int64_t i = 0; i < h; ++i) exporter.PostProcess(out + i * caller_row, caller_row);
            return;
        }
        const int64_t own = checked_size(px_checked_mul(own_row, h), h);
        std::vector<uint8_t> area = scratch(own);
        // The padding argument 1 belongs with own_row, which was computed with legacy 1. Changing
        // only one of them would shift every row after the first.
        dib->AreaGet(r.left, r.top, r.right, r.bottom, area.data(), own, PX_PIXEL_UNPACKED, 1);
        for (int64_t i = 0; i < h; ++i) exporter.RowExport(area.data() + i * own_row, out + i * caller_row, caller_row);
    });
}

int32_t iPX_DIB_area_set_ex(HIORRA image, const PXRect* rect, const void* source, int32_t format, int32_t legacy) {
    return access([&] {
        PXDIB* dib = raster_of(image);
        if (!source) PX_RAISE(-401, nullptr, 0, 0);
        const PXRect r = clamp_rect(dib, rect);
        const int64_t size = area_size(dib, r, format, legacy);
        if (is_direct(dib, legacy)) {
            dib->AreaSet(r.left, r.top, r.right, r.bottom, source, size, format, padding_of(format, legacy));
            return;
        }
        const int64_t w = r.right - r.left + 1;
        const int64_t h = r.bottom - r.top + 1;
        const int64_t own_row = array_size(dib, w, PX_PIXEL_UNPACKED, 1);
        const int64_t caller_row = array_size(dib, w, format, 0);
        PXPlatformRasterImporter importer(dib, w, 1, format);
        const int64_t own = checked_size(px_checked_mul(own_row, h), h);
        std::vector<uint8_t> area = scratch(own);
        const auto* in = static_cast<const uint8_t*>(source);
        // All rows are converted before the DIB is touched, so an error raised in the middle
        // stores no part of the area. The source rows are read at the clamped width, as
        // iPX_DIB_area_get_ex writes them.
        for (int64_t i = 0; i < h; ++i) importer.RowImport(in + i * caller_row, area.data() + i * own_row, caller_row);
        dib->AreaSet(r.left, r.top, r.right, r.bottom, area.data(), own, PX_PIXEL_UNPACKED, 1);
    });
}

// The first two checks record their errors directly because they run outside the guard. The value
// must hold one pixel of pixel_bytes size. The result is the thread's error count, so errors left
// from before the call are included; clear them first to judge this call alone.
int32_t ORb_image_rect_fill(HIORRA image, const PXRect* rect, const void* value) {
    PXPage* page = page_of(image);
    if (!page) {
        KR_ERR_TEXT(-3060, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    if (!value) {
        KR_ERR_TEXT(-3330, 0, 0, "Invalid pointer specified.");
        return KR_error_check();
    }
    access([&] {
        PXDIB* dib = page->DIBGet();
        if (!dib) PX_RAISE(-401, nullptr, 0, 0);
        const PXRect r = rect ? *rect : PXRect{0, 0, dib->WidthGet() - 1, dib->HeightGet() - 1};
        const int64_t b = pixel_bytes(dib);
        const int64_t w = r.right - r.left + 1;
        // Width has to be positive because it sizes the row buffer. A bottom above the top is not
        // an error: the loop below then runs zero times.
        if (w <= 0) PX_RAISE(-401, nullptr, r.left, r.right);
        const int64_t size = checked_size(px_checked_mul(w, b), w);
        // With legacy 1 row_set counts a padded row, which can be longer than size: one 8-bit RGB
        // pixel is 3 bytes but is handed on as 4. The spare bytes of scratch cover the difference.
        std::vector<uint8_t> row = scratch(size);
        for (int64_t i = 0; i < w; ++i) std::memcpy(row.data() + i * b, value, static_cast<std::size_t>(b));
        for (int64_t y = r.top; y <= r.bottom; ++y) {
            // Each row runs under its own guard and its code is not looked at, so a row that fails
            // leaves its error on the stack and the loop goes on. Legacy 1 is needed because value
            // is already in the DIB's own layout.
            iPX_DIB_row_set_ex(image, r.left, y, w, row.data(), PX_PIXEL_UNPACKED, 1);
        }
    });
    return KR_error_check();
}

// ---- row-packing helpers -----------------------------------------------------------------------

int32_t iPX_IP_raster_unpack(int64_t step, int64_t start, int64_t bits, int64_t count, const uint8_t* source,
                             void* destination, int64_t destination_length) {
    // The same call as in the planar variant below, so a change to raster_samples_unpack affects
    // both.
    return access([&] { raster_samples_unpack(step, start, bits, count, source, destination, destination_length); });
}

// One plane's samples into their places (start, start + step, ...) of an interleaved row.
int32_t iPX_IP_planar_raster_unpack(int64_t step, int64_t start, int64_t bits, int64_t count, const uint8_t* source,
                                    void* destination, int64_t destination_length) {
    // For the second of three interleaved channels, step 3 and start 1 put the samples at
    // positions 1, 4, 7 and so on.
    return access([&] { raster_samples_unpack(step, start, bits, count, source, destination, destination_length); });
}

// Like the other packing wrappers, this passes its arguments on unchanged; limits on bits, counts
// and lengths are the packer's concern, and the guard turns what it raises into the return code.
int32_t iPX_IP_raster_pack(int64_t count, int64_t bits, int64_t channels, const void* source, uint8_t* destination,
                           int64_t destination_length) {
    return access([&] { raster_samples_pack(count, bits, channels, source, destination, destination_length); });
}

int32_t iPX_IP_raster_unpack_masked(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits,
                                    int64_t pixels, const void* packed, void* destination, int64_t destination_length) {
    return access([&] {
        raster_masked_unpack(pixel_bits, channels, masks, sample_bits, pixels, packed, destination, destination_length);
    });
}

int32_t iPX_IP_raster_pack_masked(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits,
                                  int64_t pixels, const void* samples, void* destination, int64_t destination_length) {
    return access([&] {
        raster_masked_pack(pixel_bits, channels, masks, sample_bits, pixels, samples, destination, destination_length);
    });
}

int32_t iPX_IP_raster_byte_order_change(int64_t bits, int64_t count, int32_t swap, void* samples) {
    // There is no second buffer: the samples are changed where they lie. The same holds for the
    // two LAB conversions below.
    return access([&] { raster_byte_order_swap(bits, count, swap, samples); });
}

int32_t ORb_raster_swap_RB(void* row, int64_t count) {
    auto* p = static_cast<uint8_t*>(row);
    // A null row or a count of zero or less does nothing and still returns 0. Pixels must be
    // exactly 3 bytes apart; {10, 20, 30} becomes {30, 20, 10}, and a second call restores the
    // row.
    for (int64_t i = 0; p && i < count; ++i) std::swap(p[3 * i], p[3 * i + 2]);
    return 0;
}

int32_t iPX_IP_raster_LAB_signed_to_unsigned(int64_t channels, const int64_t* depths, int64_t pixels, void* samples) {
    return access([&] { raster_lab_to_unsigned(channels, depths, pixels, samples); });
}

int32_t iPX_IP_raster_LAB_unsigned_to_signed(int64_t channels, const int64_t* depths, int64_t pixels, void* samples) {
    return access([&] { raster_lab_to_signed(channels, depths, pixels, samples); });
}
