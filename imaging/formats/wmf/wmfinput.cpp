// WMF reading: placeable, standard and enhanced metafiles. By default the metafile is played by
// the metafile stand-in into a DIB sized from the file's units and the screen's resolution; with
// TRUE_METAFILE off the first embedded bitmap is decoded by the bitmap layer's row decoders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "platform/metafile/metafile.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "wmf_pvt.h"

namespace {

using namespace win;

// Turns a metafile's headers into a sized DIB description, then fills the DIB by one of two routes
// chosen by the control block. WMF_header_parse fills a WmfHeader and leaves the buffer where the
// chosen route needs it; WMF_describe then derives pixel size, resolution and depth from that
// header. Both public readers run these two in that order, with WMF_header_read stopping at the
// description and WMF_read going on to the pixels. The header is shared state: the describing step
// adds fields to it, and replaces others, that playing later receives.
WmfControlBlock controls_of(const void* controls) {
    return controls ? *static_cast<const WmfControlBlock*>(controls) : WMF_control_defaults();
}

// The count comes from how far the buffer position moved, so callers find a short read by
// comparing it with the size they asked for.
int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

// The tags passed here match those the write side uses for the same fields, so fhInch is 1607 in
// both directions.
void report16(IO_context* io, const char* name, int32_t tag, uint32_t v, bool read_only = true) {
    BMP_report(io, WMF_OWNER, name, tag, 16, v, read_only ? 1 : 0, true);
}
void report32(IO_context* io, const char* name, int32_t tag, uint32_t v, bool read_only = true) {
    BMP_report(io, WMF_OWNER, name, tag, 32, v, read_only ? 1 : 0, true);
}

// The bitmap header at the buffer's position, and its table; the bits follow (standard records)
// or lie at bits_at (enhanced records).
int32_t bitmap_read(IO_context* io, IOb_buffer* b, WmfHeader* h) {
    uint8_t raw[40];
    const int64_t n = read_bytes(b, raw, 40);
    if (n != 40) return KR_FAIL(KR_E_CANT_READ_HEADER, 40, n);
    BmpHeader& bm = h->bitmap;
    bm.kind = BMP_KIND_WINDOWS;
    BMP_info_header_take(&bm, raw, false);
    bm.header_size = BMP_HEADER_INFO;
    const uint16_t bits = bm.bit_count;
    // Refusing other depths here keeps the shift by the depth below in range and limits what the
    // row decoders are given.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) {
        return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    }
    // A negative height marks rows stored top first: -200 becomes 200 with top_down set, which
    // WMF_describe passes on as upside_down.
    if (bm.height < 0) {
        // The smallest 32-bit value has no positive counterpart, so it must be refused before the
        // negation.
        if (bm.height == INT32_MIN) return KR_FAIL(KR_E_INVALID_FILE_HEADER, bm.height, 0);
        bm.height = -bm.height;
        bm.top_down = true;
    }
    BMP_info_header_report(io, WMF_OWNER, bm);
    // A table cannot hold more colours than the depth can index: at 4 bits a count of 16 passes
    // and 17 fails. Zero passes too.
    if (bits <= 8 && bm.colors_used > (1u << bits))
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, bm.colors_used, 1u << bits);
    return BMP_palette_and_masks_read(b, BMP_control_defaults(), &bm);
}

// Standard records from the buffer's position to the first bitmap record.
// A standard metafile without a placeable header: the window its set-up records name before the
// first other record is its box, in points (72 units an inch), as other players size it.
void window_box_find(IOb_buffer* b, WmfHeader* h) {
    // The origin stays at zero when no origin record comes before the extent.
    int64_t org_x = 0, org_y = 0;
    // At most 16 records are looked at; running out leaves the header's box as it was.
    for (int i = 0; i < 16; ++i) {
        uint8_t r[10];
        if (read_bytes(b, r, 6) != 6) return;
        const int64_t words = load_le32(r);
        const uint16_t function = load_le16(r + 4);
        if (function != WMF_SET_WINDOW_ORG && function != WMF_SET_WINDOW_EXT && function != WMF_SET_MAP_MODE) return;
        // Five words at most means at most four bytes after the six-byte head, which is what the
        // ten-byte array can hold. Three words leave nothing more to read.
        if (words < 3 || words > 5) return;
        const auto rest = static_cast<uint32_t>(2 * words - 6);
        if (read_bytes(b, r + 6, rest) != rest) return;
        // Map mode records are consumed but have no effect on the box, which is counted in points
        // regardless.
        if (function == WMF_SET_MAP_MODE || words != 5) continue;
        // The file stores y before x, and both are signed.
        const int64_t y = static_cast<int16_t>(load_le16(r + 6)), x = static_cast<int16_t>(load_le16(r + 8));
        if (function == WMF_SET_WINDOW_ORG) {
            org_x = x, org_y = y;
        } else if (x > 0 && y > 0 && org_x + x <= WMF_SIDE_MAX && org_y + y <= WMF_SIDE_MAX) {
            // Origin (100, 50) with extent 2000 by 1000 gives the box 100, 50, 2100, 1050. An
            // extent that is not positive or passes the side limit does not get here, and the loop
            // tries the next record.
            h->left = static_cast<int16_t>(org_x), h->top = static_cast<int16_t>(org_y);
            h->right = static_cast<int16_t>(org_x + x), h->bottom = static_cast<int16_t>(org_y + y);
            h->inch = 72;
            return;
        }
    }
}

// Steps from record to record by their stated sizes and hands the first bitmap record to
// bitmap_read, whose result it returns. On success the buffer stands just after the colour table,
// where a standard record's bits begin, so bits_at is not set here.
int32_t standard_bitmap_find(IO_context* io, IOb_buffer* b, WmfHeader* h) {
    while (true) {
        uint8_t head[6];
        const int64_t n = read_bytes(b, head, 6);
        if (n != 6) {
            // Running out of data raises two errors: the short read first, then the absence of a
            // picture.
            KR_ERR(KR_E_CANT_READ_HEADER, 6, n);
            return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
        }
        const uint32_t words = load_le32(head);
        const uint16_t function = load_le16(head + 4);
        if (function == WMF_DIBBITBLT || function == WMF_STRETCHDIB) {
            // The two record kinds carry different numbers of parameters ahead of the bitmap
            // header, so the distance to skip depends on the function.
            const int64_t skip = function == WMF_DIBBITBLT ? WMF_DIBBITBLT_PARAMS : WMF_STRETCHDIB_PARAMS;
            IOb_seek64(b, IOb_tell64(b) + skip, OS_SEEK_BEGIN);
            return bitmap_read(io, b, h);
        }
        // Function 0 is the end-of-file record, so no bitmap can follow.
        if (function == 0) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
        // A record below its own head's size would never move on.
        if (words < 3) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, words, function);
        // Sizes count 16-bit words and include the six bytes already read: a 20-word record at
        // offset 100 leaves the position at 106, and the next starts at 106 + 40 - 6 = 140.
        // Widening before doubling keeps a huge size from wrapping.
        const int64_t next = IOb_tell64(b) + int64_t{words} * 2 - 6;
        if (next > b->end) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, words, function);
        IOb_seek64(b, next, OS_SEEK_BEGIN);
    }
}

// Enhanced records from the buffer's position to the first bit-block transfer or stretched DIB
// record whose header, table and bits lie inside it.
int32_t enhanced_bitmap_find(IO_context* io, IOb_buffer* b, WmfHeader* h) {
    while (true) {
        // Offsets inside an enhanced record are relative to its first byte, so that position is
        // kept for every seek below.
        const int64_t at = IOb_tell64(b);
        uint8_t head[8];
        if (read_bytes(b, head, 8) != 8) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
        const uint32_t type = load_le32(head), size = load_le32(head + 4);
        // Type 14 is the end-of-file record. A size under the eight-byte head is refused because
        // zero would repeat the same record forever.
        if (type == 14 || size < 8 || at + int64_t{size} > b->end)
            return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, type, size);
        if (type == WMF_EMR_BITBLT || type == WMF_EMR_STRETCHDIBITS) {
            // Offsets and sizes of the header and bits, from the record's start.
            const int64_t fields = type == WMF_EMR_BITBLT ? 84 : 48;
            uint8_t f[16];
            // The four fields end at byte 100 of a bit-block transfer and byte 64 of a stretched
            // DIB record. A shorter record is stepped over, not treated as an error.
            if (size >= fields + 16) {
                IOb_seek64(b, at + fields, OS_SEEK_BEGIN);
                if (read_bytes(b, f, 16) != 16) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, type, size);
                const int64_t off_bmi = load_le32(f), cb_bmi = load_le32(f + 4), off_bits = load_le32(f + 8),
                              cb_bits = load_le32(f + 12);
                // The order must be fields, header block, bits, record end. A transfer without a
                // source bitmap has a zero header size, fails the first test and is passed by. The
                // 64-bit values keep the sums of 32-bit fields from wrapping.
                const bool inside = cb_bmi >= 40 && off_bmi >= fields + 16 && off_bmi + cb_bmi <= size &&
                                    off_bits >= off_bmi + cb_bmi && off_bits + cb_bits <= size;
                if (inside) {
                    IOb_seek64(b, at + off_bmi, OS_SEEK_BEGIN);
                    // A bitmap that lies inside its record but cannot be read ends the search;
                    // later records are not tried.
                    if (bitmap_read(io, b, h) != 0) return KR_error_check();
                    // The table must end inside the header block.
                    if (IOb_tell64(b) > at + off_bmi + cb_bmi) return KR_FAIL(KR_E_CANT_READ_PALETTE, cb_bmi, 0);
                    // Stored as a position in the buffer, not in the record, because WMF_read
                    // seeks to it directly before decoding.
                    h->bits_at = at + off_bits;
                    return 0;
                }
            }
        }
        IOb_seek64(b, at + size, OS_SEEK_BEGIN);
    }
}

// The enhanced header's fields (the first 88 bytes of its record).
void enhanced_take(IO_context*, const uint8_t* e, WmfHeader* h) {
    // The frame is left, top, right and bottom in hundredths of a millimetre, signed.
    for (int i = 0; i < 4; ++i) h->frame[i] = static_cast<int32_t>(load_le32(e + 24 + 4 * i));
    // The reference device's size in pixels and in millimetres; together they give its dots per
    // inch in WMF_describe.
    h->device_px[0] = load_le32(e + 72);
    h->device_px[1] = load_le32(e + 76);
    h->device_mm[0] = load_le32(e + 80);
    h->device_mm[1] = load_le32(e + 84);
}

}  // namespace

// Fills the header from the buffer's position and returns 0 on success. In play mode it stops once
// the headers and the box are known; otherwise it carries on to the first usable bitmap. The
// control block is only read here, and the header is reset first so nothing from an earlier call
// survives.
int32_t WMF_header_parse(IO_context* io, IOb_buffer* b, const WmfControlBlock& c, WmfHeader* h) {
    *h = WmfHeader{};
    // The group opened here is closed by the destructor of the local struct below, so the many
    // early returns still leave it balanced.
    BMP_metad_group(io, WMF_OWNER, FMT_WMF, 1);
    struct group_end {
        IO_context* io;
        ~group_end() { BMP_metad_group(io, WMF_OWNER, FMT_WMF, 3); }
    } end{io};
    // The metafile need not begin at offset zero, so later positions are built on this one.
    const int64_t start = IOb_tell64(b);
    uint8_t first[4];
    int64_t n = read_bytes(b, first, 4);
    if (n != 4) return KR_FAIL(KR_E_CANT_READ_HEADER, 4, n);
    const uint32_t key = load_le32(first);
    if (key == WMF_PLACEABLE_KEY) {
        uint8_t p[WMF_PLACEABLE_BYTES];
        std::memcpy(p, first, 4);
        n = read_bytes(b, p + 4, WMF_PLACEABLE_BYTES - 4);
        if (n != WMF_PLACEABLE_BYTES - 4) return KR_FAIL(KR_E_CANT_READ_HEADER, WMF_PLACEABLE_BYTES, n + 4);
        h->placeable = true;
        // The box edges are signed 16-bit values: 0xFF9C is -100.
        h->left = static_cast<int16_t>(load_le16(p + 6));
        h->top = static_cast<int16_t>(load_le16(p + 8));
        h->right = static_cast<int16_t>(load_le16(p + 10));
        h->bottom = static_cast<int16_t>(load_le16(p + 12));
        h->inch = load_le16(p + 14);
        // An empty or reversed axis gets the range 0 to 1023; the other axis keeps its own edges.
        // The subtraction is done in int, so opposite extremes do not wrap.
        if (h->right - h->left <= 0) h->left = 0, h->right = 1023;
        if (h->bottom - h->top <= 0) h->top = 0, h->bottom = 1023;
        report32(io, "fhKey", 1601, key);
        report16(io, "fhHandle", 1602, load_le16(p + 4));
        // The cast to unsigned stops sign extension, so an edge of -1 is reported as 65535 and not
        // as a full 32-bit value.
        report16(io, "fhLeft", 1603, static_cast<uint16_t>(h->left));
        report16(io, "fhTop", 1604, static_cast<uint16_t>(h->top));
        report16(io, "fhRight", 1605, static_cast<uint16_t>(h->right));
        report16(io, "fhBottom", 1606, static_cast<uint16_t>(h->bottom));
        report16(io, "fhInch", 1607, h->inch);
        report32(io, "rhReserved", 1608, load_le32(p + 16), false);
        uint8_t next[4];
        n = read_bytes(b, next, 4);
        if (n != 4) return KR_FAIL(KR_E_CANT_READ_HEADER, 4, n);
        // An enhanced metafile starts with a record of type 1. A standard header's first four
        // bytes also hold its size in the upper half, so they differ from a plain 1.
        h->enhanced = load_le32(next) == 1;
        h->metafile_start = start + WMF_PLACEABLE_BYTES;
    } else {
        h->enhanced = key == 1;
        h->metafile_start = start;
    }
    // Both branches have read into the header that follows, so the position goes back to its first
    // byte.
    IOb_seek64(b, h->metafile_start, OS_SEEK_BEGIN);
    if (!h->enhanced) {
        uint8_t s[WMF_STANDARD_BYTES];
        n = read_bytes(b, s, WMF_STANDARD_BYTES);
        if (n != WMF_STANDARD_BYTES) return KR_FAIL(KR_E_CANT_READ_HEADER, WMF_STANDARD_BYTES, n);
        report16(io, "mhFileType", 1620, load_le16(s));
        report16(io, "mhHeaderSize", 1621, load_le16(s + 2));
        report16(io, "mhVersion", 1622, load_le16(s + 4));
        report32(io, "mhFileSize", 1623, load_le32(s + 6));
        report16(io, "mhNumObjects", 1624, load_le16(s + 10), false);
        report32(io, "mhMaxRecordSize", 1625, load_le32(s + 12));
        report16(io, "mhNoParameters", 1626, load_le16(s + 16), false);
        // The records start after the header's own size.
        const int64_t header_words = load_le16(s + 2);
        // A nine-word header puts the first record 18 bytes in. A smaller stated size is raised to
        // the bytes already read, so header data is not taken for a record.
        IOb_seek64(b, h->metafile_start + std::max<int64_t>(header_words * 2, WMF_STANDARD_BYTES), OS_SEEK_BEGIN);
        if (c.true_metafile) {
            // This moves the buffer through the records; WMF_read seeks back to metafile_start
            // before it loads them.
            if (!h->placeable) window_box_find(b, h);
            // An EPS file's preview has its bounding box's size whatever units its window counts
            // in (epstool names it in the pixels it drew at its --dpi): the box stands in for a
            // placeable header, as epstool writes one when it extracts the preview.
            if (!h->placeable && c.preview_width > 0 && c.preview_height > 0 && c.preview_width <= WMF_SIDE_MAX &&
                c.preview_height <= WMF_SIDE_MAX) {
                h->left = 0, h->top = 0;
                h->right = static_cast<int16_t>(c.preview_width), h->bottom = static_cast<int16_t>(c.preview_height);
                h->inch = 72;
            }
            return 0;
        }
        return standard_bitmap_find(io, b, h);
    }
    uint8_t e[WMF_ENHANCED_BYTES];
    n = read_bytes(b, e, WMF_ENHANCED_BYTES);
    if (n != WMF_ENHANCED_BYTES) return KR_FAIL(KR_E_CANT_READ_HEADER, WMF_ENHANCED_BYTES, n);
    if (load_le32(e + 40) != WMF_EMF_SIGNATURE) return KR_FAIL(KR_E_INVALID_FILE_HEADER, load_le32(e + 40), 0);
    enhanced_take(io, e, h);
    if (c.true_metafile) return 0;
    // The header record may be longer than the part read here, so the next record is found from
    // its stated size.
    const int64_t record = load_le32(e + 4);
    if (record < WMF_ENHANCED_BYTES) return KR_FAIL(KR_E_INVALID_FILE_HEADER, record, WMF_ENHANCED_BYTES);
    IOb_seek64(b, h->metafile_start + record, OS_SEEK_BEGIN);
    return enhanced_bitmap_find(io, b, h);
}

// Returns a new description that the caller must delete, or null with an error raised. Call it
// once for each parse: in play mode a standard header's box goes in as units and comes out as
// pixels, so a second call would measure the wrong thing.
PXDIB* WMF_describe(IO_context* io, WmfHeader* h, WmfControlBlock* c) {
    if (!c->true_metafile) {
        c->upside_down = h->bitmap.top_down ? 1 : 0;
        BmpControlBlock bc = BMP_control_defaults();
        bc.upside_down = c->upside_down;
        bc.type = c->type;
        bc.compression = c->compression;
        return BMP_describe(h->bitmap, bc);
    }
    int64_t width = 0, height = 0;
    PXResolution res{96, 1, 96, 1, 3};
    // Standard metafiles are always played at 24 bits; the depth control counts only for enhanced
    // ones.
    int32_t bits = 24;
    if (!h->enhanced) {
        HDC dc = CreateCompatibleDC(nullptr);
        // A preview resolution replaces the screen's on both axes and is capped at 9600.
        const int dpi_x =
            c->preview_dpi ? static_cast<int>(std::min<uint32_t>(c->preview_dpi, 9600)) : GetDeviceCaps(dc, LOGPIXELSX);
        const int dpi_y = c->preview_dpi ? dpi_x : GetDeviceCaps(dc, LOGPIXELSY);
        DeleteDC(dc);
        // Without units per inch, 100 is assumed: the default 1023 units at 96 dots per inch come
        // to 982.08 and so 983 pixels.
        const double u = h->inch ? h->inch : 100;
        // The box's right and bottom edges lie outside the picture; a part of a pixel is a pixel.
        const int64_t units_w = int64_t{h->right} - h->left, units_h = int64_t{h->bottom} - h->top;
        // The original units must be saved now, because the box is overwritten with pixel edges
        // further down.
        h->unit_left = h->left, h->unit_top = h->top, h->units_w = units_w, h->units_h = units_h;
        // 1501 units at 1440 to the inch and 96 dots give 100.07, hence 101 pixels. The small
        // subtraction stops rounding noise above a whole number from adding a pixel.
        width = static_cast<int64_t>(std::ceil(dpi_x * units_w / u - 1e-6));
        height = static_cast<int64_t>(std::ceil(dpi_y * units_h / u - 1e-6));
        // The resolution that makes the picture its own size; without units per inch, the screen's.
        const double sx = h->inch ? std::max(units_w / static_cast<double>(h->inch), 0.00001) : 0;
        const double sy = h->inch ? std::max(units_h / static_cast<double>(h->inch), 0.00001) : 0;
        // Derived from the rounded pixel count: 101 pixels over 1501 / 1440 inch is 96.9, recorded
        // as 97.
        res.x_numerator = h->inch ? static_cast<int32_t>(width / sx + 0.5) : dpi_x;
        res.y_numerator = h->inch ? static_cast<int32_t>(height / sy + 0.5) : dpi_y;
    } else {
        // The caller's resolution wins; otherwise it comes from the device, so 1920 pixels over
        // 508 mm give 96. A device of zero millimetres falls back to 96 instead of dividing by
        // zero.
        auto dpi = [](uint32_t control, uint32_t px, uint32_t mm) -> double {
            if (control) return control;
            return mm ? std::trunc(px * 25.4 / mm + 0.5) : 96;
        };
        const double dx = dpi(c->resolution_x, h->device_px[0], h->device_mm[0]);
        const double dy = dpi(c->resolution_y, h->device_px[1], h->device_mm[1]);
        // A frame 25400 hundredths wide is 254 mm or 10 inches, so 960 pixels at 96 dots.
        // Fractions are dropped here, unlike the standard case. Converting to double first keeps
        // the difference of two 32-bit edges from overflowing.
        width = static_cast<int64_t>((static_cast<double>(h->frame[2]) - h->frame[0]) / 100 / 25.4 * dx);
        height = static_cast<int64_t>((static_cast<double>(h->frame[3]) - h->frame[1]) / 100 / 25.4 * dy);
        // The cap keeps the conversion to a 32-bit integer in range.
        res.x_numerator = static_cast<int32_t>(std::min(dx, 1e9));
        res.y_numerator = static_cast<int32_t>(std::min(dy, 1e9));
        // Depths other than 0, 1, 4 and 24 fall to 8 bits.
        bits = c->depth == 0 || c->depth == 24 ? 24 : c->depth == 1 ? 1 : c->depth == 4 ? 4 : 8;
    }
    // The metafile's boxes are 16-bit: larger pictures are refused before anything is made.
    if (width <= 0 || height <= 0 || width > WMF_SIDE_MAX || height > WMF_SIDE_MAX) {
        KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
        return nullptr;
    }
    // From here the box is in pixels with inclusive edges: a width of 101 gives right = 100. The
    // size check above must come first for the narrowing casts.
    if (!h->enhanced)
        h->left = 0, h->top = 0, h->right = static_cast<int16_t>(width - 1),
        h->bottom = static_cast<int16_t>(height - 1);
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, width, height, bits, 0, &res) != 0 || !info) {
        // A more exact error already raised by the create call is kept.
        if (!KR_error_check()) KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, width, height);
        DIB_info_delete(info);
        return nullptr;
    }
    (void)io;
    return info;
}

// Looks at the leading bytes only and returns 1 or 0. The two literals are a standard header's
// type, 1 or 2, followed by its nine-word size.
int32_t WMF_detect(IO_context*, const uint8_t* d, int32_t n) {
    if (!d || n < 4) return 0;
    const uint32_t first = load_le32(d);
    if (first == WMF_PLACEABLE_KEY || first == 0x00090001 || first == 0x00090002) return 1;
    // The signature fills bytes 40 to 43, so at least 44 bytes are needed before it can be tested.
    return n >= 44 && load_le32(d + 40) == WMF_EMF_SIGNATURE && load_le16(d) == 1 ? 1 : 0;
}

int32_t WMF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t,
                        fltrm_file_state*) {
    // Cleared first, so a failed call leaves the caller with null.
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    WmfControlBlock c = controls_of(controls);
    PXDIB* described = nullptr;
    WmfHeader h;
    {
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        if (WMF_header_parse(io, b.get(), c, &h) == 0) described = WMF_describe(io, &h, &c);
    }
    // Settings changed while describing, such as upside_down, go back to the caller even when the
    // read failed.
    if (controls) *static_cast<WmfControlBlock*>(controls) = c;
    if (compression) {
        *compression = !c.true_metafile && h.bitmap.compression != 0 ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
    }
    // A pending error cancels the result even if a description was made, and the description is
    // deleted.
    if (!described || KR_error_check()) {
        DIB_info_delete(described);
        KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
        return KR_error_check();
    }
    // Ownership passes to the caller, or ends here when no description was asked for.
    if (info)
        *info = described;
    else
        DIB_info_delete(described);
    return 0;
}

// Parses again with its own buffer instead of relying on an earlier header read, since decoding
// continues from where the parse stopped. The DIB is created only after the size has passed the
// budget check.
int32_t WMF_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    WmfControlBlock c = controls_of(controls);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    WmfHeader h;
    if (WMF_header_parse(io, b.get(), c, &h) != 0) return KR_error_check();
    fltr_info_scope info{WMF_describe(io, &h, &c)};
    if (controls) *static_cast<WmfControlBlock*>(controls) = c;
    if (!info.info) return KR_error_check();
    // The permitted raster size grows with the input size, at a rate that differs between playing
    // and decoding.
    const int64_t ratio = c.true_metafile ? WMF_RASTER_BYTES_PER_STREAM_BYTE : BMP_RASTER_BYTES_PER_STREAM_BYTE;
    if (IO_raster_budget_check(info.info, b.get()->end, ratio) != 0) return KR_error_check();
    const int64_t bits = DIB_bit_depth_get(info.info);
    if (!c.true_metafile) {
        const BmpHeader& bm = h.bitmap;
        if ((DIB_colorspace_get(info.info) & 0xFF) == 3) {
            DIB_palette_alloc(info.info);
            PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
            // The smaller of the two counts bounds the copy, so neither table is overrun.
            const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), bm.palette_entries);
            if (entries && n > 0) std::memcpy(entries, bm.palette, static_cast<size_t>(n) * 4);
        }
        if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
        // Enhanced records name where their bits lie; for standard ones the buffer already stands
        // on them, so nothing before this may move it.
        if (h.bits_at >= 0) IOb_seek64(b.get(), h.bits_at, OS_SEEK_BEGIN);
        const BmpDecodeJob job{io, b.get(), t.tag, info.info, bm.top_down, bm.palette_entries};
        // Either run-length code is accepted at both depths, and the bit count picks the decoder.
        if ((bm.compression == 1 || bm.compression == 2) && bm.bit_count == 4) return BMP_read_rle4(job);
        if ((bm.compression == 1 || bm.compression == 2) && bm.bit_count == 8) return BMP_read_rle8(job);
        if (bm.bit_count == 16) return BMP_read_16_masked(job, bm.mask16, bm.mask16[3]);
        return BMP_read_plain(job, bm.bit_count);
    }
    // Play mode: the fixed palette of an indexed depth.
    if (bits <= 8) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* p = DIB_palette_pointer_get(info.info);
        const int64_t n = DIB_palette_entries_get(info.info);
        for (int64_t i = 0; p && i < n; ++i) {
            if (bits == 1) {
                const uint8_t v = i ? 255 : 0;
                p[i] = PXRGBQuad{v, v, v, 0};
            } else if (bits == 4) {
                // The low three index bits switch the components on, at 128 for the lower entries
                // and 255 above 8: entry 9 is 255, 0, 0 and entry 15 is 255 in all three.
                const uint8_t on = i > 8 ? 255 : 128;
                p[i] = PXRGBQuad{uint8_t(i & 1 ? on : 0), uint8_t(i & 2 ? on : 0), uint8_t(i & 4 ? on : 0), 0};
                if (i == 7) p[i] = PXRGBQuad{128, 128, 128, 0};
                if (i == 8) p[i] = PXRGBQuad{0, 0, 0, 0};
            } else {
                // The index splits into two, three and three bits, from the lowest up. Entry 182
                // gives 2 * 85 = 170, then 5 * 255 / 7 = 182 for both other components.
                p[i] = PXRGBQuad{static_cast<uint8_t>((i & 3) * 85),
                                 static_cast<uint8_t>(std::lround(((i >> 2) & 7) * 255.0 / 7)),
                                 static_cast<uint8_t>(std::lround((i >> 5) * 255.0 / 7)), 0};
            }
        }
    }
    if (IO_DIB_create_ex(io, info.info) != 0) {
        if (!KR_error_check()) KR_ERR(KR_E_COULD_NOT_CREATE_NEW_DDB, 0, 0);
        return KR_error_check();
    }
    if (KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    // The metafile from its standard or enhanced header to the end of the file.
    const int64_t size = b.get()->end - h.metafile_start;
    // Nothing after the header start, or more than a signed 32-bit size can express, is refused
    // before memory is asked for.
    if (size <= 0 || size > int64_t{INT32_MAX}) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, size, 0);
    std::vector<uint8_t> bytes;
    try {
        // The size follows the input's length, so failure to allocate is turned into an error code
        // instead of an exception leaving the reader.
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, size, 0);
    }
    IOb_seek64(b.get(), h.metafile_start, OS_SEEK_BEGIN);
    int64_t got = 0;
    while (got < size) {
        // Reads go in pieces of up to 1 MiB, so 2.5 MiB takes three passes; a pass that moves
        // nothing ends the loop.
        const auto chunk = static_cast<uint32_t>(std::min<int64_t>(size - got, 1 << 20));
        const int64_t n = read_bytes(b.get(), bytes.data() + got, chunk);
        if (n <= 0) break;
        got += n;
    }
    if (got != size) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, size, got);
    // Playing gets the header as WMF_describe left it, with the pixel box and saved units for a
    // standard metafile.
    return WMF_play(io, h, info.info, bytes.data(), size);
}
