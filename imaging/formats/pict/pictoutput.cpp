// PICT writing: one packed raster opcode, a version 2 picture with a pixel map (1, 4 and 8 bits
// with a colour table, 24 bits as direct pixels of pack type 4), or a version 1 picture with a
// bitmap for a 1-bit page at 72 dpi when FORCE_VERSION asks for it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "pict_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr uint32_t kTableSeed = 0x68736930;
constexpr uint16_t kTransferSrcCopy = 0x0040;
constexpr uint32_t kBaseAddress = 0x000000FF;
constexpr uint16_t kPackDirect = 4;  // planes of red, green and blue, PackBits coded
constexpr uint16_t kRgbDirect = 16;  // pixel type of direct pixels

// The four layouts give pages of 1, 4, 8 and 24 bits, the depths PICT_write accepts afterwards.
// The count passed must match the array.
int32_t pict_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {
        {PX_COLORSPACE_INDEXED, 1}, {PX_COLORSPACE_INDEXED, 4}, {PX_COLORSPACE_INDEXED, 8}, {PX_COLORSPACE_RGB, 8}};
    return FC_layouts_choose(source, kLayouts, 4, out);
}

// Dots per inch of the page's resolution; 72 when it has none in a known unit.
void dpi_of(IO_context* io, uint32_t* x, uint32_t* y) {
    *x = *y = 72;
    PXResolution r{};
    // Both values are already 72, so a page without a resolution simply returns.
    if (!IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r)) return;
    // A zero denominator counts as 1, which avoids a division by zero.
    const double xd = r.x_denominator == 0 ? 1 : r.x_denominator, yd = r.y_denominator == 0 ? 1 : r.y_denominator;
    double xv = 0, yv = 0;
    switch (r.unit) {
        // Metric values are converted to inches and rounded by adding a half before the cast cuts
        // the fraction: 11811 a metre gives 299.9994 + 0.5, stored as 300. Unit 4 works alike with
        // 2.54, so 118 gives 300 too.
        case 2: xv = r.x_numerator * 0.0254 / xd + 0.5, yv = r.y_numerator * 0.0254 / yd + 0.5; break;
        case 3: xv = r.x_numerator / xd, yv = r.y_numerator / yd; break;
        case 4: xv = r.x_numerator * 2.54 / xd + 0.5, yv = r.y_numerator * 2.54 / yd + 0.5; break;
        default: return;
    }
    *x = static_cast<uint32_t>(std::clamp(xv, 0.0, 65535.0));
    *y = static_cast<uint32_t>(std::clamp(yv, 0.0, 65535.0));
}

// Writes the four values in the order the caller set them: top, left, bottom, right. Negative ones
// keep their bits through the cast.
void append_rect(std::vector<uint8_t>& out, const int16_t frame[4]) {
    for (int i = 0; i < 4; ++i) append_be16(out, static_cast<uint16_t>(frame[i]));
}

// Filled once by PICT_write and then shared by the header and the rows, which must agree on it: a
// reader finds the length of each row's count from the header's row bytes.
struct layout {
    int64_t w, h, depth, row_size;  // row_size: the converted row
    int64_t row_bytes;              // the header's row bytes
    uint32_t xdpi, ydpi;
    bool v1;
    bool invert;  // a bitmap's 1 is black: a page whose index 0 is the darker is written inverted
};

std::vector<uint8_t> header_part(const layout& l, const PXDIB* info) {
    int16_t frame[4];
    // Coordinates are signed 16-bit, so a side of 32768 or more starts at -32768 instead of 0. A
    // height of 40000 runs from -32768 to 7232, and the largest, 65535, ends at 32767.
    frame[0] = static_cast<int16_t>(l.h < 32768 ? 0 : -32768);
    frame[1] = static_cast<int16_t>(l.w < 32768 ? 0 : -32768);
    frame[2] = static_cast<int16_t>(l.h < 32768 ? l.h : l.h - 32768);
    frame[3] = static_cast<int16_t>(l.w < 32768 ? l.w : l.w - 32768);
    std::vector<uint8_t> out;
    append_rect(out, frame);
    // Version 1 opcodes are single bytes, and the row bytes go out without the pixel map flag,
    // which makes this a bitmap with no colour table and no resolution.
    if (l.v1) {
        out.insert(out.end(), {0x11, 0x01, PICT_OP_CLIP, 0x00, 0x0A});
        append_rect(out, frame);
        out.push_back(PICT_OP_PACK_BITS_RECT);
        append_be16(out, static_cast<uint16_t>(l.row_bytes));
        // Bounds, source and destination are the same rect, so the picture is drawn unscaled.
        append_rect(out, frame);
        append_rect(out, frame);
        append_rect(out, frame);
        append_be16(out, kTransferSrcCopy);
        return out;
    }
    for (uint16_t v : {PICT_VERSION_2, PICT_VERSION_2_ARG, PICT_HEADER_OP, PICT_EXTENDED_2, uint16_t{0}})
        append_be16(out, v);
    // The header always states 72 by 72 as 16.16 fixed; the page's own resolution goes into the
    // pixel map below.
    append_be32(out, 72u << 16);
    append_be32(out, 72u << 16);
    append_rect(out, frame);
    append_be32(out, 0);
    append_be16(out, PICT_OP_DEF_HILITE);
    append_be16(out, PICT_OP_CLIP);
    // The region's length counts itself: 2 bytes plus the 8 of the rect.
    append_be16(out, 0x000A);
    append_rect(out, frame);
    const bool direct = l.depth == 24;
    if (direct) {
        append_be16(out, PICT_OP_DIRECT_BITS_RECT);
        append_be32(out, kBaseAddress);
    } else {
        append_be16(out, PICT_OP_PACK_BITS_RECT);
    }
    // The top bit says that a pixel map follows. It is free because PICT_write refuses row bytes
    // above 15 bits: a 24-bit page 8191 wide gives 32764 with the flag added.
    append_be16(out, static_cast<uint16_t>(l.row_bytes | PICT_PIXMAP_FLAG));
    append_rect(out, frame);
    append_be16(out, 0);
    append_be16(out, direct ? kPackDirect : 0);
    append_be32(out, 0);
    // The shift to 16.16 fits in 32 bits only because dpi_of clamps to 65535.
    append_be32(out, l.xdpi << 16);
    append_be32(out, l.ydpi << 16);
    const uint16_t d = static_cast<uint16_t>(l.depth);
    // Pixel type, pixel size, component count and component size: 16, 32, 3, 8 for direct pixels,
    // and 0, 8, 1, 8 for an 8-bit page. Three components tell a reader that no alpha plane
    // precedes the red one.
    for (uint16_t v : {direct ? kRgbDirect : uint16_t{0}, direct ? uint16_t{32} : d, direct ? uint16_t{3} : uint16_t{1},
                       direct ? uint16_t{8} : d})
        append_be16(out, v);
    for (int i = 0; i < 3; ++i) append_be32(out, 0);
    if (!direct) {
        // The table always has an entry for every value the depth can hold; those the page's
        // palette lacks are written black.
        const int64_t entries = int64_t{1} << l.depth;
        const PXRGBQuad* palette = DIB_palette_pointer_get(info);
        const int64_t have = palette ? std::min<int64_t>(DIB_palette_entries_get(info), entries) : 0;
        append_be32(out, kTableSeed);
        append_be16(out, 0);
        // The field holds the last index, not the number of entries: 255 for an 8-bit page.
        append_be16(out, static_cast<uint16_t>(entries - 1));
        for (int64_t i = 0; i < entries; ++i) {
            const PXRGBQuad q = i < have ? palette[i] : PXRGBQuad{};
            append_be16(out, static_cast<uint16_t>(i));
            // Multiplying by 257 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80
            // becomes 0x8080, and the high byte gives back the exact value.
            for (uint8_t c : {q.red, q.green, q.blue}) append_be16(out, static_cast<uint16_t>(c * 257));
        }
    }
    append_rect(out, frame);
    append_rect(out, frame);
    append_be16(out, kTransferSrcCopy);
    return out;
}

// Compares weighted sums of red, green and blue in whole numbers, which needs no division. Equal
// entries, or a palette of fewer than two, give false, so the row is not inverted.
bool darker_first(const PXDIB* info) {
    const PXRGBQuad* p = DIB_palette_pointer_get(info);
    if (!p || DIB_palette_entries_get(info) < 2) return false;
    auto lum = [](const PXRGBQuad& q) { return 299 * q.red + 587 * q.green + 114 * q.blue; };
    return lum(p[0]) < lum(p[1]);
}

// The S bytes of one row as the picture stores them before coding.
void build_row(const layout& l, const uint8_t* src, uint8_t* row) {
    const int64_t s = l.row_size;
    switch (l.depth) {
        case 4:
            // The buffer still holds the previous row and the pixels are ORed in, so it must be
            // cleared first. The left pixel takes the high half: 5 and 10 become 0x5A.
            std::memset(row, 0, static_cast<size_t>(s));
            for (int64_t x = 0; x < l.w; ++x) row[x >> 1] |= static_cast<uint8_t>((src[x] & 15) << ((x & 1) ? 0 : 4));
            break;
        case 24:
            // The bytes after the three planes are cleared, so nothing of an earlier row is coded.
            // At width 37 the planes start at 0, 37 and 74, and the rest from 111 on is zero.
            std::memset(row + 3 * l.w, 0, static_cast<size_t>(s - 3 * l.w));
            for (int64_t x = 0; x < l.w; ++x) {
                row[x] = src[3 * x];
                row[l.w + x] = src[3 * x + 1];
                row[2 * l.w + x] = src[3 * x + 2];
            }
            break;
        default:
            std::memcpy(row, src, static_cast<size_t>(s));
            // Flips whole bytes, including the unused bits at the end of the row, which lie
            // outside the bounds.
            if (l.invert) {
                for (int64_t i = 0; i < s; ++i) row[i] = static_cast<uint8_t>(~row[i]);
            }
            break;
    }
}

int32_t write_rows(IO_context* io, IOb_buffer* b, const layout& l) {
    std::vector<uint8_t> row(static_cast<size_t>(l.row_size)), code(static_cast<size_t>(PICT_pack_bound(l.row_size)));
    // Decided once from the header's row bytes, not from each coded length, because a reader knows
    // only the header when it meets the first count.
    const bool word_count = l.row_bytes > PICT_BYTE_COUNT_MAX;
    for (int64_t y = 0; y < l.h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return KR_error_check();
        }
        build_row(l, static_cast<const uint8_t*>(p), row.data());
        // The code buffer is sized by PICT_pack_bound, as a row that does not compress can come
        // out longer than it went in.
        const int64_t n = PICT_pack_bytes(row.data(), l.row_size, code.data());
        uint8_t count[2];
        store_be16(count, static_cast<uint16_t>(n));
        // The count goes before the coded bytes, since it is how a reader finds where the row
        // ends.
        const bool ok = word_count ? IOb_write_all(b, count, 2) : IOb_byte_write(b, static_cast<uint8_t>(n));
        if (!ok || !IOb_write_all(b, code.data(), n)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, n + 1, y);
    }
    return 0;
}

}  // namespace

// Converts the page to one of the four layouts, settles sizes and version, and builds the header
// in memory. All size and depth checks come before the first write, so a refused page leaves the
// output untouched by this function.
int32_t PICT_write(IO_context* io, void* controls, int32_t, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, pict_layouts, nullptr, 0) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    layout l{};
    l.depth = DIB_bit_depth_get(info);
    l.w = DIB_width_get(info);
    l.h = DIB_height_get(info);
    if (l.depth != 1 && l.depth != 4 && l.depth != 8 && l.depth != 24)
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, l.depth, 0);
    l.row_size = IO_raster_size_get(info);
    // Direct rows are declared at 4 bytes a pixel although three planes are stored. That limits a
    // 24-bit page to 8191 pixels, 32764 bytes; 8192 would need 32768, one more than 15 bits hold.
    l.row_bytes = l.depth == 24 ? 4 * l.w : l.row_size;
    // The frame holds 16-bit sizes, the row bytes field 15 bits.
    if (l.w <= 0 || l.h <= 0 || l.w > 65535 || l.h > 65535 || l.row_bytes > PICT_ROW_BYTES_MASK)
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, l.depth, l.w);
    // Must come before the version is chosen, which depends on the resolution.
    dpi_of(io, &l.xdpi, &l.ydpi);
    const auto* c = static_cast<const PictControlBlock*>(controls);
    // Version 1 has nowhere to store a resolution or a deeper pixel, so a request for it is
    // honoured only for 1 bit at 72 dpi; otherwise, or without a control block, version 2 is
    // written.
    l.v1 = c && c->force_version != 0 && l.depth == 1 && l.xdpi == 72 && l.ydpi == 72;
    // Only the bitmap needs this: version 2 carries the colours in its table, so its indexes can
    // stay as they are.
    l.invert = l.v1 && darker_first(info);
    const std::vector<uint8_t> head = header_part(l, info);

    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    if (IO_seek(io, 0, OS_SEEK_BEGIN) != 0) return KR_FAIL(KR_E_CANT_WRITE_HEADER, 0, 0);
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    // The file header is zeros; the picture size is patched at the end.
    const std::vector<uint8_t> zeros(PICT_FRAME_OFFSET, 0);
    if (!IOb_write_all(b.get(), zeros.data(), PICT_FRAME_OFFSET) ||
        !IOb_write_all(b.get(), head.data(), static_cast<int64_t>(head.size())))
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(head.size()), 0);
    if (write_rows(io, b.get(), l) != 0) return KR_error_check();
    bool ended = true;
    if (l.v1) {
        ended = IOb_byte_write(b.get(), static_cast<uint8_t>(PICT_OP_END));
    } else {
        // Version 2 opcodes start on even offsets, while packed rows can end on an odd one; a zero
        // byte then goes before the end opcode.
        if (IOb_tell64(b.get()) & 1) ended = IOb_byte_write(b.get(), 0);
        uint8_t end[2];
        store_be16(end, PICT_OP_END_2);
        ended = ended && IOb_write_all(b.get(), end, 2);
    }
    if (!ended) return KR_FAIL(KR_E_CANT_WRITE_FILE, l.v1 ? 1 : 2, 0);
    // Taken before the block is closed; afterwards the stream must stand at this same position, or
    // some of the bytes did not arrive.
    const int64_t expected = IOb_tell64(b.get());
    if (b.done() != 0) return KR_error_check();
    if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    uint8_t size[2];
    // Only the low 16 bits fit, so a file of 70000 bytes stores 4464.
    store_be16(size, static_cast<uint16_t>(expected & 0xFFFF));
    const bool ok = IO_seek(io, PICT_FILE_HEADER, OS_SEEK_BEGIN) == PICT_FILE_HEADER && IO_write(io, size, 2) == 2;
    // The stream is left at the end of the file, as after any save.
    const bool back = IO_seek(io, expected, OS_SEEK_BEGIN) == expected;
    // The seek back is tried even when the patch failed, and the failed patch is then the error
    // reported.
    if (!ok) return KR_FAIL(KR_E_CANT_WRITE_HEADER, 2, 0);
    if (!back) return KR_FAIL(KR_E_CANT_WRITE_FILE, expected, 0);
    return KR_error_check();
}
