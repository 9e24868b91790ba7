// PCX writing: the layout callback, the header writer and the row writer (raw or run-length coded
// lines, the 256 colours of an 8-bit page after them), which the DCX writer runs for each page it
// adds, and the PCX write entry.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "pcx_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Writes one page as a header, its rows and, at 8 bits, a closing colour table. PCX_save_convert
// runs first, because it checks depth and size and fills the palette that the header and row
// writers both use. Those two run in that order on one buffer and work out line length and bit
// inversion with the same helpers, so what the header declares matches the rows. Errors are raised
// in the runtime and read back with KR_error_check, which is also what most of the functions
// return.
constexpr const char* kOwner = "PCX";

// One header field offered to the application: a descriptive field takes the answer, a structural
// one keeps the value the image gives it and the answer is dropped with a warning.
void field_offer(IO_context* io, const char* name, int32_t number, int32_t type, uint8_t* field, int32_t size,
                 bool read_only) {
    // Values override each other in order: the one already in the field, then a tag held by the
    // context, then the application's answer. The application is therefore offered the tag's value
    // where there is one.
    if (!read_only && IO_tag_get_exists(io)) {
        if (type == METAD_UINT8) {
            IO_tag_byte_get(io, static_cast<uint32_t>(number), field);
        } else if (type == METAD_UINT16) {
            uint16_t w = load_le16(field);
            if (IO_tag_word_get(io, static_cast<uint32_t>(number), &w)) store_le16(field, w);
        } else {
            int32_t tag_type = 13;
            IO_tag_get(io, static_cast<uint32_t>(number), &tag_type, field, size);
        }
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // The header keeps 16-bit fields little-endian, so the value is loaded into a native word
    // before it is offered and stored back through store_le16.
    uint16_t word = type == METAD_UINT16 ? load_le16(field) : 0;
    const void* offered = type == METAD_UINT16 ? static_cast<const void*>(&word) : field;
    void* value = nullptr;
    int32_t got_type = 0, count = 0, answer = 0;
    uint32_t got_size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, name, number, 2, offered, type, type == METAD_UNDEFINED ? size : 1,
                                  read_only ? 1 : 0, &value, &got_type, &count, &got_size, &answer);
    if (answer && value && got_size > 0) {
        int64_t v = 0;
        if (read_only) {
            PCX_read_only_warning(FMT_PCX, name, number);
        } else if (type == METAD_UNDEFINED) {
            // A longer answer is cut to the field, so it cannot run into the next one; a shorter
            // answer leaves the remaining bytes as they were.
            std::memcpy(field, value, std::min<size_t>(got_size, static_cast<size_t>(size)));
        } else if (metad_value_integer(got_type, value, count, got_size, &v)) {
            if (type == METAD_UINT8) {
                *field = static_cast<uint8_t>(v);
            } else {
                store_le16(field, static_cast<uint16_t>(v));
            }
        }
    }
    // The answer was requested under this tag, so it is freed only after value has been used for
    // the last time.
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

}  // namespace

void PCX_read_only_warning(uint32_t format, const char* name, int32_t number) {
    const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
    KR_WARN(KR_E_4750, format, number, text.c_str());
}

// Gives the bytes of one line in one plane, rounded up to an even count. A 1-bit line of 17 pixels
// needs 3 bytes and gets 4; a 4-bit line of 5 pixels also needs 3 and gets 4. A 24-bit page falls
// into the last case, one byte per pixel, so its callers multiply by three planes.
int64_t PCX_bytes_per_line(int64_t width, int64_t bits) {
    int64_t n = bits == 1 ? (width + 7) / 8 : bits == 4 ? (width + 1) / 2 : width;
    return n + (n & 1);
}

int64_t PCX_line_encode(const uint8_t* line, int64_t n, uint8_t* out) {
    int64_t o = 0;
    for (int64_t i = 0; i < n;) {
        const uint8_t v = line[i];
        int64_t run = 1;
        while (i + run < n && run < PCX_RUN_MAX && line[i + run] == v) ++run;
        // A single byte that could be taken for a count goes out as a run of one.
        if (run == 1 && v < 0x40) {
            out[o++] = v;
        } else {
            out[o++] = static_cast<uint8_t>(PCX_RUN_FLAG | run);
            out[o++] = v;
        }
        i += run;
    }
    return o;
}

int32_t PCX_write_conversion(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kLayouts[] = {{3, 1}, {3, 4}, {3, 8}, {1, 8}};
    // The 4 is the length of kLayouts and has to change with it.
    return FC_layouts_choose(source, kLayouts, 4, out);
}

// On success the caller receives the converted description and all 256 palette entries are set. On
// failure the result is null, an error is pending and the description has already been deleted
// here.
PXDIB* PCX_save_convert(IO_context* io, int32_t compression, PXRGBQuad palette[256]) {
    PXDIB* info = nullptr;
    if (IO_DIB_convert_get(io, &info, PCX_write_conversion, nullptr, compression) != 0 || !info) {
        // A cause already reported by the conversion is kept; the general error is raised only
        // when there is none.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        DIB_info_delete(info);
        return nullptr;
    }
    const int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        KR_ERR(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, bits, 0);
        DIB_info_delete(info);
        return nullptr;
    }
    // Sizes are 16-bit fields: a page they cannot hold is refused, never cut, and before a byte is
    // written, so that a DCX table never names a page that was not written.
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    // Width and height are stored minus one, so 65536 still fits, but the line length is stored as
    // it is. An 8-bit page 65535 wide is refused because its line rounds up to 65536, while a
    // 1-bit page 65536 wide needs only 8192.
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || PCX_bytes_per_line(w, bits) > 65535) {
        KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
        DIB_info_delete(info);
        return nullptr;
    }
    // Entries beyond the page's own palette stay black, which matters because the table after
    // 8-bit rows is written with all 256.
    std::memset(palette, 0, 256 * sizeof(PXRGBQuad));
    if (bits <= 8) {
        const PXRGBQuad* p = DIB_palette_pointer_get(info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
        if (p && n > 0) std::memcpy(palette, p, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    return info;
}

namespace {

// A 1-bit page whose first colour is white goes out black-first with its bits complemented.
bool inverted(const PXDIB* info, const PXRGBQuad* palette) {
    // Only the red of the first entry is tested. The header and row writers each call this, so
    // both need the same palette; otherwise the colours would be flipped without the bits, or the
    // reverse.
    return DIB_bit_depth_get(info) == 1 && palette && palette[0].red == 255;
}

}  // namespace

int32_t PCX_header_write(IO_context* io, IOb_buffer* b, const PcxControlBlock& c, const PXDIB* info,
                         const PXRGBQuad* palette) {
    PCX_metad_group(io, kOwner, FMT_PCX, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    const int64_t bits = DIB_bit_depth_get(info);
    // The sizes fit their 16-bit fields: PCX_save_convert refused any other.
    const int64_t bpl = PCX_bytes_per_line(w, bits);
    // Starting from zeros gives every byte that is neither set below nor answered by the
    // application a defined value; the X1 and Y1 origin stays 0 this way.
    uint8_t head[PCX_HEADER_SIZE] = {};
    head[0] = PCX_MANUFACTURER;
    head[1] = PCX_VERSION_WRITTEN;
    head[2] = c.save_compressed ? 1 : 0;
    head[3] = static_cast<uint8_t>(bits == 24 ? 8 : bits);
    // With the origin at 0 these are the last column and row, not the size: a page 640 wide stores
    // 639.
    store_le16(head + 8, static_cast<uint16_t>(w - 1));
    store_le16(head + 10, static_cast<uint16_t>(h - 1));
    uint16_t xdpi = 0, ydpi = 0;
    IO_resolution_dpi_get(io, &xdpi, &ydpi);
    store_le16(head + 12, xdpi);
    store_le16(head + 14, ydpi);
    if (bits <= 4 && palette) {
        const bool flip = inverted(info, palette);
        // Sixteen entries of three bytes fill offsets 16 to 63; one more would overwrite the video
        // mode at 64.
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 16);
        for (int64_t i = 0; i < n; ++i) {
            // When flipped, entry 0 is black and the rest white, to match the complemented rows: a
            // white pixel stored as 0 goes out as 1 and still finds white.
            const PXRGBQuad q = flip ? (i == 0 ? PXRGBQuad{0, 0, 0, 0} : PXRGBQuad{255, 255, 255, 0}) : palette[i];
            head[16 + 3 * i] = q.red;
            head[17 + 3 * i] = q.green;
            head[18 + 3 * i] = q.blue;
        }
    }
    // A 24-bit page is three planes of 8 bits, so byte 3 holds 8 and the line length below is that
    // of a single plane.
    head[65] = bits == 24 ? 3 : 1;
    store_le16(head + 66, static_cast<uint16_t>(bpl));
    store_le16(head + 68, 1);

    // One row of the table below: at is the offset in the header, number serves both as tag and as
    // metadata item, and size counts only for METAD_UNDEFINED, as the other types imply theirs.
    struct field {
        const char* name;
        int32_t number;
        int32_t type;
        uint32_t at;
        int32_t size;
        bool read_only;
    };
    static const field kFields[] = {
        {"Manufacturer", 400, METAD_UINT8, 0, 1, true},
        {"VersionInfo", 401, METAD_UINT8, 1, 1, true},
        {"Encode", 402, METAD_UINT8, 2, 1, true},
        {"BitPerPlane", 403, METAD_UINT8, 3, 1, true},
        {"X1", 404, METAD_UINT16, 4, 2, true},
        {"Y1", 405, METAD_UINT16, 6, 2, true},
        {"X2", 406, METAD_UINT16, 8, 2, true},
        {"Y2", 407, METAD_UINT16, 10, 2, true},
        {"H_Res", 408, METAD_UINT16, 12, 2, false},
        {"V_Res", 409, METAD_UINT16, 14, 2, false},
        {"PaletteTable", 410, METAD_UNDEFINED, 16, 48, bits <= 4},
        {"VideoMode", 411, METAD_UINT8, 64, 1, false},
        {"NumOfPlanes", 412, METAD_UINT8, 65, 1, true},
        {"BytesPerLine", 413, METAD_UINT16, 66, 2, true},
        {"PaletteInfo", 414, METAD_UINT16, 68, 2, false},
        {"ScannerH_Res", 415, METAD_UINT16, 12, 2, false},
        {"ScannerV_Res", 416, METAD_UINT16, 14, 2, false},
        {"Extra", 417, METAD_UNDEFINED, 74, 54, false},
    };
    // Fields are offered in table order. The scanner resolutions use the same bytes as H_Res and
    // V_Res, so they are offered what those left there, and a later answer replaces an earlier
    // one.
    for (const field& f : kFields) {
        field_offer(io, f.name, f.number, f.type, head + f.at, f.size, f.read_only);
    }
    if (!KR_error_check() && !IOb_write_all(b, head, PCX_HEADER_SIZE))
        KR_ERR(KR_E_CANT_WRITE_HEADER, PCX_HEADER_SIZE, 0);
    // This call pairs with the one at the top around the field offers, and it runs even when the
    // header could not be written.
    PCX_metad_group(io, kOwner, FMT_PCX, 3);
    return KR_error_check();
}

int32_t PCX_rows_write(IO_context* io, IOb_buffer* b, const PcxControlBlock& c, const PXDIB* info,
                       const PXRGBQuad* palette) {
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t bpl = PCX_bytes_per_line(w, bits);
    // The three planes of a 24-bit row are built in one buffer and written together.
    const int64_t n = bits == 24 ? 3 * bpl : bpl;
    const int64_t row_size = IO_raster_size_get(info);
    const bool flip = inverted(info, palette);
    std::vector<uint8_t> line(static_cast<size_t>(n));
    // Twice the line is the encoder's worst case, when no byte repeats and all are 0x40 or more.
    std::vector<uint8_t> coded(static_cast<size_t>(2 * n));
    for (int64_t y = 0; y < h; ++y) {
        void* p = nullptr;
        if (IO_raster_convert_get(io, y, &p) != 0 || !p) {
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, y, 0);
        }
        const auto* src = static_cast<const uint8_t*>(p);
        uint8_t* out = line.data();
        // The buffer is reused for each row, and the 4-bit case ORs into it, so old pixels would
        // show through without this. It also sets the padding byte to 0.
        std::memset(out, 0, static_cast<size_t>(n));
        switch (bits) {
            case 1: {
                std::memcpy(out, src, static_cast<size_t>(std::min(bpl, std::min(row_size, (w + 7) / 8))));
                if (flip) {
                    // Complementing also turns on the unused bits of the last byte, so the mask
                    // has to come afterwards. For a width of 10 it is 0xC0, which keeps two pixels
                    // of the second byte.
                    for (int64_t i = 0; i < (w + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
                }
                // The bits past the width are 0 whatever the colours.
                if (w & 7) out[w >> 3] &= static_cast<uint8_t>(0xFF00u >> (w & 7));
                break;
            }
            case 4:
                for (int64_t x = 0; x < w; ++x) {
                    // The source has one pixel per byte; the even pixel takes the high half, so 3
                    // and 10 become 0x3A.
                    out[x >> 1] |= static_cast<uint8_t>((src[x] & 0x0F) << ((x & 1) ? 0 : 4));
                }
                break;
            case 8: std::memcpy(out, src, static_cast<size_t>(w)); break;
            default:
                for (int64_t x = 0; x < w; ++x) {
                    // Interleaved triples are split into planes that start bpl apart, not w, so
                    // each plane keeps its own padding byte.
                    out[x] = src[3 * x];
                    out[bpl + x] = src[3 * x + 1];
                    out[2 * bpl + x] = src[3 * x + 2];
                }
                break;
        }
        const bool ok = c.save_compressed ? IOb_write_all(b, coded.data(), PCX_line_encode(out, n, coded.data()))
                                          : IOb_write_all(b, out, n);
        if (!ok) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, n, y);
    }
    // The header's table has room for 16 colours, so an 8-bit page carries its palette here,
    // behind a marker byte and never run-length coded.
    if (bits == 8) {
        uint8_t tail[PCX_PALETTE256_SIZE];
        tail[0] = PCX_PALETTE256_MARKER;
        for (int i = 0; i < 256; ++i) {
            const PXRGBQuad q = palette ? palette[i] : PXRGBQuad{};
            tail[1 + 3 * i] = q.red;
            tail[2 + 3 * i] = q.green;
            tail[3 + 3 * i] = q.blue;
        }
        if (!IOb_write_all(b, tail, PCX_PALETTE256_SIZE))
            return KR_FAIL(KR_E_CANT_WRITE_PALETTE, 0, PCX_PALETTE256_SIZE);
    }
    return KR_error_check();
}

int32_t PCX_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const PcxControlBlock c = controls ? *static_cast<PcxControlBlock*>(controls) : PCX_control_defaults();
    PXRGBQuad palette[256];
    fltr_info_scope converted{PCX_save_convert(io, compression, palette)};
    if (!converted.info) return KR_error_check();
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
    if (b.status() != 0) return KR_error_check();
    if (PCX_header_write(io, b.get(), c, converted.info, palette) != 0) return KR_error_check();
    if (PCX_rows_write(io, b.get(), c, converted.info, palette) != 0) return KR_error_check();
    // The position the buffer expects is taken before done() and compared with the stream's own
    // afterwards, so output that fell short at the end becomes an error even if no earlier call
    // reported one.
    const int64_t expected = IOb_tell64(b.get());
    b.done();
    if (IO_tell(io) != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    return KR_error_check();
}
