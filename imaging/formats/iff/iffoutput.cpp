// IFF writing: one FORM ILBM group a save, 1-, 4- and 8-bit palette pages as that many bit planes
// with a colour map, 24-bit colour as 24 planes, raw or ByteRun1-coded plane rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "iff_pvt.h"
#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

// Control bytes 0 to 127 announce that many plus one literal bytes, and 129 to 255 announce 257
// minus the control copies of the byte that follows. Both kinds stop at 128, so 0x80 is never
// written. Each call starts afresh, so no run crosses from one plane row into the next. The row 5
// 5 5 7 8 8 becomes 254 5, 0 7, 255 8. The caller sizes out for the longest coding; an empty row
// returns 0.
int64_t IFF_byterun1_encode(const uint8_t* row, int64_t n, uint8_t* out) {
    int64_t o = 0;
    for (int64_t i = 0; i < n;) {
        int64_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out[o++] = static_cast<uint8_t>(257 - run);
            out[o++] = row[i];
            i += run;
            continue;
        }
        // A literal ends before two equal bytes, which start the next run.
        int64_t length = 1;
        while (i + length < n && length < 128 && row[i + length] != row[i + length - 1]) ++length;
        // The scan stops with the first of two equal bytes already inside the literal, so that
        // byte is given back: in 7 8 8 the length drops from 2 to 1 and the pair is coded as a
        // run.
        if (i + length < n && length > 1 && row[i + length] == row[i + length - 1]) --length;
        out[o++] = static_cast<uint8_t>(length - 1);
        std::memcpy(out + o, row + i, static_cast<size_t>(length));
        o += length;
        i += length;
    }
    return o;
}

// Takes one byte per pixel and uses its low bits, one per plane; bits above the plane count are
// dropped. A pixel 0 of value 5 with 4 planes sets 0x80 in the first byte of planes 0 and 2. The
// plane rows lie one after another, stride bytes apart, so out must hold stride × planes bytes.
void IFF_bytes_to_planes(const uint8_t* pixels, int64_t width, int32_t planes, uint8_t* out, int64_t stride) {
    std::memset(out, 0, static_cast<size_t>(stride * planes));
    for (int64_t j = 0; j * 8 < width; ++j) {
        uint64_t lanes = 0;
        // The last group may be short: at width 10 the second one copies 2 pixels and the other
        // six lanes stay 0, so nothing past the row is read and the unused bits are 0.
        const int64_t n = std::min<int64_t>(8, width - 8 * j);
        std::memcpy(&lanes, pixels + 8 * j, static_cast<size_t>(n));
        for (int32_t p = 0; p < planes; ++p) {
            // Bit p of each lane, gathered with pixel k in bit 7 - k.
            uint8_t v = 0;
            for (int k = 0; k < 8; ++k) v |= static_cast<uint8_t>(((lanes >> (8 * k + p)) & 1) << (7 - k));
            out[p * stride + j] = v;
        }
    }
}

// Bit b of channel c goes to plane 8 × c + b, the layout the reader undoes: planes 0-7 first
// channel, 8-15 second, 16-23 third. Pixel 9 with a second channel of 0x80 sets 0x40 in byte 1 of
// plane 15.
void IFF_rgb_to_planes24(const uint8_t* rgb, int64_t width, uint8_t* out, int64_t stride) {
    std::memset(out, 0, static_cast<size_t>(stride * 24));
    for (int64_t x = 0; x < width; ++x) {
        const int64_t j = x / 8;
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        for (int c = 0; c < 3; ++c) {
            const uint8_t v = rgb[3 * x + c];
            // The planes were cleared above and bits are only ever set, so a zero channel has
            // nothing to do.
            if (!v) continue;
            for (int b = 0; b < 8; ++b) {
                if (v >> b & 1) out[(8 * c + b) * stride + j] |= bit;
            }
        }
    }
}

namespace {

constexpr const char* kOwner = "IFF";

// Callback for IO_DIB_convert_get. The choices match the depths IFF_write accepts, RGB with 8 bits
// a channel being its 24; a layout added here also needs a branch there and in body_write.
int32_t iff_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {
        {PX_COLORSPACE_INDEXED, 1}, {PX_COLORSPACE_INDEXED, 4}, {PX_COLORSPACE_INDEXED, 8}, {PX_COLORSPACE_RGB, 8}};
    return FC_layouts_choose(source, kLayouts, 4, out);
}

void read_only_warning(const char* name, int32_t number) {
    const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
    KR_WARN(KR_E_4750, FMT_IFF, number, text.c_str());
}

// The application's value of one field, through its tag and then its item; the value kept.
// Fields that describe the pixels (and a mask or hold-and-modify mode the body would not hold)
// are not taken: the application's different value is answered with a warning.
void field_offer(IO_context* io, const IffItem& item, IffBitmapHeader* h, uint32_t* mode) {
    const uint32_t current = IFF_field_get(*h, *mode, item.field);
    uint32_t wanted = current;
    const auto number = static_cast<uint32_t>(item.number);
    // Each branch starts from the current value, so a tag that is not set leaves wanted as it was.
    if (item.type == METAD_UINT8) {
        uint8_t v = static_cast<uint8_t>(current);
        if (IO_tag_byte_get(io, number, &v)) wanted = v;
    } else if (item.type == METAD_UINT16) {
        uint16_t v = static_cast<uint16_t>(current);
        if (IO_tag_word_get(io, number, &v)) wanted = v;
    } else {
        uint32_t v = current;
        if (IO_tag_dword_get(io, number, &v)) wanted = v;
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    const uint8_t byte = static_cast<uint8_t>(current);
    const uint16_t word = static_cast<uint16_t>(current);
    // The item must point at a variable of exactly its declared type, hence the byte and word
    // copies of the value.
    const void* offered = item.type == METAD_UINT8    ? static_cast<const void*>(&byte)
                          : item.type == METAD_UINT16 ? static_cast<const void*>(&word)
                                                      : static_cast<const void*>(&current);
    void* value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, item.name, item.number, 2, offered, item.type, 1,
                                  item.structural ? 1 : 0, &value, &type, &count, &size, &answer);
    int64_t v = 0;
    // The item's answer overrides the tag's. An answer that is no integer, or lies outside 32
    // unsigned bits, is ignored and the tag's or current value stands. The value is converted
    // before the tag's memory is freed below.
    if (answer && value && metad_value_integer(type, value, count, size, &v) && v >= 0 && v <= UINT32_MAX)
        wanted = static_cast<uint32_t>(v);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    // An application that hands back the same value gets no warning, even for a structural field.
    if (wanted == current) return;
    // body_write emits bit planes only. With the mask flag set, a reader would expect one more
    // plane in each row and lose step; with the hold-and-modify flag, an 8-plane palette page
    // would be decoded as 24-bit colour.
    const bool lies = (item.field == IffField::masking && wanted == IFF_MASK_HAS_MASK) ||
                      (item.field == IffField::mode && (wanted & IFF_CAMG_HAM));
    if (item.structural || lies) {
        read_only_warning(item.name, item.number);
        return;
    }
    IFF_field_set(h, mode, item.field, wanted);
}

// xAspect and yAspect from the page's resolution in dots per inch, halved together until both
// fit a byte; 72 by 72 without a resolution in a unit.
void aspect_from_resolution(IO_context* io, IffBitmapHeader* h) {
    PXResolution r{};
    IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r);
    const auto dpi = [&](int64_t n, int64_t d) -> int64_t {
        // A zero denominator counts as 1, which keeps the divisions below defined.
        if (d == 0) d = 1;
        // Unit 2 counts per metre and unit 4 per centimetre, both rounded: 2835 per metre gives
        // 72. Unit 3 is already per inch and is divided without rounding.
        if (r.unit == 2) return static_cast<int64_t>(double(n) * 0.0254 / double(d) + 0.5);
        if (r.unit == 4) return static_cast<int64_t>(double(n) * 2.54 / double(d) + 0.5);
        return n / d;
    };
    int64_t x = 72, y = 72;
    if (r.unit == 2 || r.unit == 3 || r.unit == 4) {
        x = std::max<int64_t>(dpi(r.x_numerator, r.x_denominator), 0);
        y = std::max<int64_t>(dpi(r.y_numerator, r.y_denominator), 0);
    }
    // Both are halved in the same step to keep their ratio: 600 by 300 becomes 300 by 150, then
    // 150 by 75.
    while (x > 255 || y > 255) {
        x /= 2;
        y /= 2;
    }
    h->x_aspect = static_cast<uint8_t>(x);
    h->y_aspect = static_cast<uint8_t>(y);
}

// Appends the fields in the order and widths bmhd_parse reads them, 20 bytes in all. The chunk
// size is written ahead of this call, and the reader refuses a header of another size.
void header_bytes(std::vector<uint8_t>& f, const IffBitmapHeader& h) {
    append_be16(f, h.w);
    append_be16(f, h.h);
    append_be16(f, static_cast<uint16_t>(h.x));
    append_be16(f, static_cast<uint16_t>(h.y));
    f.insert(f.end(), {h.planes, h.masking, h.compression, h.pad1});
    append_be16(f, h.transparent);
    f.insert(f.end(), {h.x_aspect, h.y_aspect});
    append_be16(f, static_cast<uint16_t>(h.page_width));
    append_be16(f, static_cast<uint16_t>(h.page_height));
}

// The plane rows of every row into the block buffer; the body's length, or -1 with the error recorded.
int64_t body_write(IO_context* io, IOb_buffer* b, const IffBitmapHeader& h, int64_t depth) {
    const int64_t w = h.w, stride = IFF_plane_row_bytes(w), planes = h.planes;
    const bool rle = h.compression == IFF_COMPRESSION_BYTERUN1;
    std::vector<uint8_t> plane_rows(static_cast<size_t>(stride * planes), 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * 8), 0);
    std::vector<uint8_t> coded(static_cast<size_t>(IFF_byterun1_longest(stride)), 0);
    // The length is measured as a difference of buffer positions, so it comes out right for raw
    // and coded rows alike and leaves out the pad byte.
    const int64_t start = IOb_tell64(b);
    for (int64_t y = 0; y < h.h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
            return -1;
        }
        const auto* src = static_cast<const uint8_t*>(p);
        if (depth == 1) {
            // The stride can be longer than the pixel bytes copied next, so the tail is cleared
            // for every row.
            std::memset(plane_rows.data(), 0, static_cast<size_t>(stride));
            std::memcpy(plane_rows.data(), src, static_cast<size_t>((w + 7) / 8));
            // Bits past the width are 0.
            if (w % 8) plane_rows[static_cast<size_t>((w - 1) / 8)] &= static_cast<uint8_t>(0xFF00 >> (w % 8));
        } else if (depth == 24) {
            IFF_rgb_to_planes24(src, w, plane_rows.data(), stride);
        } else {
            // Pages of 4 bits come here as one byte per pixel too, not two pixels packed in a
            // byte.
            std::memcpy(pixels.data(), src, static_cast<size_t>(w));
            IFF_bytes_to_planes(pixels.data(), w, static_cast<int32_t>(planes), plane_rows.data(), stride);
        }
        for (int64_t plane = 0; plane < planes; ++plane) {
            const uint8_t* row = plane_rows.data() + plane * stride;
            const int64_t n = rle ? IFF_byterun1_encode(row, stride, coded.data()) : stride;
            if (!IOb_write_all(b, rle ? coded.data() : row, n)) {
                KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, y, plane);
                return -1;
            }
        }
    }
    return IOb_tell64(b) - start;
}

}  // namespace

// Everything that can be refused is checked before the first byte goes out. The header then goes
// out with two zero sizes, the body follows, and the sizes are filled in by seeking back, since a
// coded body's length is known only once it is written. The stream must therefore allow seeking.
int32_t IFF_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, iff_layouts, nullptr, compression) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), height = DIB_height_get(info);
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24)
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    // The header holds 16-bit sizes and the group a 32-bit length: a page they cannot hold (the
    // body's longest coding counted) is refused, not cut.
    const int64_t stride = IFF_plane_row_bytes(w);
    // The depth is also the number of planes, so this is the longest a whole image row can get. It
    // is applied to raw saves as well.
    const int64_t longest_row = px_checked_mul(IFF_byterun1_longest(stride), depth);
    const int64_t longest_body = px_checked_mul(longest_row, height);
    // The 1024 bytes kept back cover what precedes the body: at most 836 bytes, for an 8-bit page
    // with its 768-byte colour map, plus the pad byte.
    if (w <= 0 || height <= 0 || w > UINT16_MAX || height > UINT16_MAX || longest_body < 0 ||
        longest_body > UINT32_MAX - 1024)
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, height);

    IffBitmapHeader h{};
    h.w = static_cast<uint16_t>(w);
    h.h = static_cast<uint16_t>(height);
    h.planes = static_cast<uint8_t>(depth);
    h.compression = compression == FLTR_COMPRESSION_RLE ? IFF_COMPRESSION_BYTERUN1 : 0;
    h.page_width = static_cast<int16_t>(h.w);
    h.page_height = static_cast<int16_t>(h.h);
    // Runs before the items are offered, so the application sees the derived aspect and may
    // replace it.
    aspect_from_resolution(io, &h);
    uint32_t mode = 0;
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_IFF), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    for (const IffItem& item : IFF_ITEMS) field_offer(io, item, &h, &mode);
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_IFF), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // An error recorded while the items were offered ends the save before anything is written.
    if (KR_error_check()) return KR_error_check();

    std::vector<uint8_t> head;
    append_be32(head, IFF_ID_FORM);
    append_be32(head, 0);  // the group size, written when the body is done
    append_be32(head, IFF_ID_ILBM);
    append_be32(head, IFF_ID_BMHD);
    append_be32(head, IFF_BMHD_SIZE);
    header_bytes(head, h);
    if (depth < 24) {
        const int64_t entries = int64_t{1} << depth;
        const PXRGBQuad* palette = DIB_palette_pointer_get(info);
        const int64_t have = palette ? std::min<int64_t>(DIB_palette_entries_get(info), entries) : 0;
        append_be32(head, IFF_ID_CMAP);
        // The map is 6, 48 or 768 bytes, always even, so this chunk needs no pad byte.
        append_be32(head, static_cast<uint32_t>(3 * entries));
        for (int64_t e = 0; e < entries; ++e) {
            // The map always has its full 2, 16 or 256 entries; those the page's palette lacks are
            // written as black.
            const PXRGBQuad q = e < have ? palette[e] : PXRGBQuad{};
            head.insert(head.end(), {q.red, q.green, q.blue});
        }
    }
    append_be32(head, IFF_ID_CAMG);
    append_be32(head, IFF_CAMG_SIZE);
    append_be32(head, mode);
    append_be32(head, IFF_ID_BODY);
    // Must stay the last four bytes of head: the position of the size field is worked out from the
    // end of head further down.
    append_be32(head, 0);  // the body size, likewise

    // Later offsets are relative to this position, so the group need not begin at the start of the
    // stream.
    const int64_t start = IO_tell(io);
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (!IOb_write_all(b.get(), head.data(), static_cast<int64_t>(head.size())))
        return KR_FAIL(KR_E_CANT_WRITE_HEADER, static_cast<int64_t>(head.size()), 0);
    const int64_t body = body_write(io, b.get(), h, depth);
    if (body < 0) return KR_error_check();
    // An odd body is followed by its pad byte, which the group counts.
    if ((body & 1) && !IOb_byte_write(b.get(), 0)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, body, 1);
    const int64_t end = IOb_tell64(b.get());
    // The buffer has to be finished first, because the sizes are written through io directly, and
    // the position check below compares the stream with where the buffer ended.
    if (b.done() != 0) return KR_error_check();
    if (IO_tell(io) != end) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), end);
    // The size leaves out the group's own id and size field. A 1-bit page has 74 bytes of head;
    // with a 101-byte body and its pad byte the group takes 176 bytes and 168 is stored, while the
    // body's size stays 101.
    const int64_t group = end - start - IFF_CHUNK_HEADER_SIZE;
    uint8_t field[4];
    store_be32(field, static_cast<uint32_t>(group));
    bool ok = IO_seek(io, start + 4, OS_SEEK_BEGIN) == start + 4 && IO_write(io, field, 4) == 4;
    const int64_t body_field = start + static_cast<int64_t>(head.size()) - 4;
    store_be32(field, static_cast<uint32_t>(body));
    ok = ok && IO_seek(io, body_field, OS_SEEK_BEGIN) == body_field && IO_write(io, field, 4) == 4;
    // The stream is left at the end of the group, as after any save.
    const bool back = IO_seek(io, end, OS_SEEK_BEGIN) == end;
    // Reported only after the seek back to the end has been tried, so a failed size write also
    // leaves the stream there if it can.
    if (!ok) return KR_FAIL(KR_E_CANT_WRITE_HEADER, 4, 0);
    if (!back) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, end, 0);
    return KR_error_check();
}
