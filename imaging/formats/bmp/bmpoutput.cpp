// BMP writing: the headers of the three header kinds over the bitmap layer's row writers
// (imaging/codecs/dib/dib_write.cpp).
#include <algorithm>
#include <cstring>
#include <vector>

#include "bmp_pvt.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/raster_pack.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Writes one page as a bitmap file with a 12-byte, 40-byte or 64-byte info header. The page is
// first converted to a depth the format can hold, then the limits of the chosen header kind are
// checked, and the headers are assembled in memory while metadata fields may replace some values.
// Headers, palette and rows then go through one buffered writer. Sizes known only after the rows
// are patched in afterwards, so the output must be seekable.
constexpr const char* kOwner = "BMP";

// Collects header fields in little-endian order whatever the machine: u32(0x12345678) appends 78
// 56 34 12.
struct header_bytes {
    std::vector<uint8_t> v;
    // Keeps only the low 16 bits, so 65536 would be stored as 0; callers check ranges first.
    void u16(uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    void u32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
};

int32_t BMP_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    BmpControlBlock defaults = BMP_control_defaults();
    // A reference, not a copy: when the caller passes controls, the compression code chosen below
    // is written into its block.
    BmpControlBlock& c = controls ? *static_cast<BmpControlBlock*>(controls) : defaults;
    fltr_info_scope converted;
    // Compression 500 takes the page's run lists as they are (1-bit pages only).
    const bool runends = compression == FLTR_COMPRESSION_NONE && c.compression == BMP_COMPRESSION_RUNENDS;
    const int32_t got = runends ? IO_DIB_convert_get_runends(io, &converted.info, BMP_write_conversion, &c, compression)
                                : BMP_save_convert_get(io, &converted.info, BMP_write_conversion, &c, compression);
    // A conversion that yields nothing must not look like success, so an error is raised if none
    // was recorded.
    if (got != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t bits = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    // Run lists exist for 1-bit pages only, and their code needs a header with a compression
    // field.
    if (runends && (bits != 1 || c.type == BMP_KIND_OS2_1))
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, c.compression, bits);
    if (runends && w > 65535) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    if (compression == FLTR_COMPRESSION_NONE) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 24) {
            return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, bits, 0);
        }
    } else if (bits == 4 || bits == 8) {
        // The run-length code follows from the depth: 2 for 4 bits, 1 for 8 bits. Other depths
        // have no such coding and are refused.
        c.compression = bits == 4 ? 2 : 1;
    } else {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, compression, 0);
    }
    if (c.type != BMP_KIND_OS2_1 && c.type != BMP_KIND_WINDOWS && c.type != BMP_KIND_OS2_2) {
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, c.type, 0);
    }
    // The 12-byte header has no compression field and 16-bit sizes.
    if (c.type == BMP_KIND_OS2_1 && (c.compression == 1 || c.compression == 2)) {
        return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, c.compression, c.type);
    }
    if (c.type == BMP_KIND_OS2_1 && (w > 65535 || h > 65535)) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    if (w > INT32_MAX || h > INT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);

    // A 15-bit page occupies 16 bits per pixel in the file; the row size and the depth field both
    // use this value.
    const int64_t stored_bits = bits >= 9 && bits <= 16 ? 16 : bits;
    const int64_t entries = bits <= 8 ? DIB_palette_entries_get(info) : 0;
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const uint32_t header_size = c.type == BMP_KIND_OS2_1     ? BMP_HEADER_OS2_1
                                 : c.type == BMP_KIND_WINDOWS ? BMP_HEADER_INFO
                                                              : BMP_HEADER_OS2_2;
    // The 12-byte header kind stores three bytes per colour, the others four: 16 entries take 48
    // or 64 bytes.
    const int64_t palette_bytes = entries * (c.type == BMP_KIND_OS2_1 ? 3 : 4);
    // Plain rows with the bit-fields code would need masks the writer does not write.
    const uint32_t comp_field = c.compression == 3 ? 0 : c.compression;
    const int64_t row_size = BMP_file_row_size(w, stored_bits);

    header_bytes hb;
    hb.v = {'B', 'M'};
    // Holds the place of the file size, at offset 2, until the rows are written.
    hb.u32(0);
    hb.u16(0);
    hb.u16(0);
    // Offset of the pixels from the start of the file. An 8-bit page with a 40-byte header and 256
    // colours gives 14 + 40 + 1024 = 1078. It holds only if exactly header_size bytes of info
    // header are appended below.
    hb.u32(static_cast<uint32_t>(14 + header_size + palette_bytes));
    int32_t xres = 0, yres = 0;
    BMP_resolution_per_metre(info, &xres, &yres);
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_BMP), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    // A negative height marks rows stored top to bottom. The 12-byte header has no sign for it, so
    // it keeps the positive height.
    const int32_t height =
        c.upside_down == 1 && c.type != BMP_KIND_OS2_1 ? static_cast<int32_t>(-h) : static_cast<int32_t>(h);
    if (c.type == BMP_KIND_OS2_1) {
        hb.u32(12);
        hb.u16(static_cast<uint32_t>(w));
        hb.u16(static_cast<uint32_t>(h));
        hb.u16(1);
        hb.u16(static_cast<uint32_t>(stored_bits));
    } else {
        uint32_t f[4] = {static_cast<uint32_t>(xres), static_cast<uint32_t>(yres), 0, 0};
        static const char* const kNames[] = {"XPelsPerMeter", "YPelsPerMeter", "CLRUsed", "CLRImportant"};
        // The array order is the order of the fields in the header, and the tags run from 106 to
        // 109 alongside it. Each value is a default that the save field call receives by pointer.
        for (int k = 0; k < 4; ++k) BMP_save_field(io, kOwner, FMT_BMP, kNames[k], 106 + k, 32, &f[k]);
        // The colour count describes the palette written: only values that agree with it stay.
        if (f[2] != 0 && f[2] != static_cast<uint32_t>(entries)) f[2] = 0;
        hb.u32(header_size);
        hb.u32(static_cast<uint32_t>(w));
        hb.u32(static_cast<uint32_t>(height));
        hb.u16(1);
        hb.u16(static_cast<uint32_t>(stored_bits));
        hb.u32(comp_field);
        // For plain rows the OS/2 2 size is computed here, because the patch at the end touches
        // only the Windows header.
        hb.u32(c.type == BMP_KIND_OS2_2 && comp_field == 0 ? static_cast<uint32_t>(h * row_size) : 0);
        for (uint32_t v : f) hb.u32(v);
        if (c.type == BMP_KIND_OS2_2) {
            uint32_t g[7] = {0, 0, 0, 0, 0, 0, 0};
            static const char* const kMore[] = {"Units", "Recording",     "Rendering", "Size1",
                                                "Size2", "ColorEncoding", "Identifier"};
            // The first three fields are 16 bits wide, the other four 32. With the reserved word
            // they add 8 + 16 bytes to the common 40, making 64.
            for (int k = 0; k < 7; ++k) {
                BMP_save_field(io, kOwner, FMT_BMP, kMore[k], 110 + k, k < 3 ? 16 : 32, &g[k]);
            }
            hb.u16(g[0]);
            hb.u16(0);  // reserved
            hb.u16(g[1]);
            hb.u16(g[2]);
            for (int k = 3; k < 7; ++k) hb.u32(g[k]);
        }
    }
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_BMP), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // Errors from the metadata fields stop the write before any header byte goes out.
    if (KR_error_check()) return KR_error_check();

    int64_t data_start = 0;
    {
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() != 0) return KR_error_check();
        if (!BMP_put(b.get(), hb.v.data(), static_cast<uint32_t>(hb.v.size()))) {
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, header_size, 0);
        }
        for (int64_t e = 0; e < entries; ++e) {
            // Without a palette pointer the entries are written as zeros, so the pixel offset
            // already stored stays right.
            const PXRGBQuad q = palette ? palette[e] : PXRGBQuad{};
            const uint8_t bytes[4] = {q.blue, q.green, q.red, 0};
            if (!BMP_put(b.get(), bytes, c.type == BMP_KIND_OS2_1 ? 3 : 4)) {
                return KR_FAIL(KR_E_CANT_WRITE_PALETTE, palette_bytes, e);
            }
        }
        data_start = IOb_tell64(b.get());
        // The row writer gets the code that the header states, so a 3 in the controls becomes 0
        // here without changing the controls.
        BmpControlBlock rows = c;
        rows.compression = comp_field;
        BMP_write_rows(io, b.get(), rows, info);
        // Taken before done(), then compared with the stream's own position: a difference means
        // that not all buffered bytes arrived.
        const int64_t expected = IOb_tell64(b.get());
        b.done();
        if (IO_tell(io) != expected && !KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    }
    // Sizes: whatever the pixel step gave, so that a partial file stays consistent.
    const int64_t end = IO_tell(io);
    const uint32_t file_size = static_cast<uint32_t>(end - start);
    const uint32_t image_size = static_cast<uint32_t>(end - data_start);
    bool ok = IO_seek(io, start + 2, OS_SEEK_BEGIN) == start + 2 && IO_ii_dword_write(io, &file_size) == 4;
    if (ok && c.type == BMP_KIND_WINDOWS) {
        // The image size lies 20 bytes into the info header, after the 14-byte file header, hence
        // offset 34.
        ok = IO_seek(io, start + 14 + 20, OS_SEEK_BEGIN) == start + 34 && IO_ii_dword_write(io, &image_size) == 4;
    }
    if (!ok) KR_ERR(KR_E_BMP_COULD_NOT_WRITE_FILE, 0, 0);
    // The patches left the stream inside the headers; it goes back behind the last byte written.
    IO_seek(io, end, OS_SEEK_BEGIN);
    return KR_error_check();
}

}  // namespace

// The pointer type is erased for the descriptor table; it must be cast back to the signature of
// BMP_write before a call.
BmpGenericFn BMP_write_slot() { return reinterpret_cast<BmpGenericFn>(BMP_write); }
