// BMP reading: detection, page count, the header read and the read entry that dispatches to the
// bitmap layer's pixel decoders (imaging/codecs/dib).
#include <algorithm>
#include <cstring>

#include "bmp_pvt.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/platform_dib.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "io/metad_items.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Recognises a bitmap from its first bytes, counts the headers chained in one file, describes a
// page and loads its pixels. The header read and the full read share one sequence: open a buffered
// reader, copy the controls, parse the header between the opening and closing of a metadata group,
// and turn the header into an image description. The full read then creates the image and picks
// one decoder by header kind, compression and depth. Failures travel through the KR error records,
// which are tested between steps.
constexpr const char* kOwner = "BMP";

// Reads up to n bytes; the number read.
int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    // The count is how far the buffer position moved, so a short read shows up as a smaller
    // number.
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

uint32_t u32(const uint8_t* p, bool big) { return big ? load_be32(p) : load_le32(p); }

}  // namespace

// ---- entry points ------------------------------------------------------------------------------------------

int32_t BMP_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < 2) return 0;
    if ((bytes[0] == 'B' && bytes[1] == 'M') || (bytes[0] == 'B' && bytes[1] == 'A')) return 1;
    if (count < 4) return 0;
    // A bare info header without the two letters is also accepted, in either byte order: 28 00 00
    // 00 gives 40 as little-endian, 00 00 00 28 as big-endian.
    const uint32_t le = u32(bytes, false), be = u32(bytes, true);
    return le == 40 || le == 124 || be == 40 || be == 124 ? 1 : 0;
}

int32_t BMP_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    // Set before anything can fail, so an early return still reports one page.
    if (pages) *pages = 1;
    fltr_position_guard guard(io);
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 4096, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    uint8_t array[14];
    if (read_bytes(b.get(), array, 2) != 2 || array[0] != 'B' || array[1] != 'A') {
        IOb_seek64(b.get(), start, OS_SEEK_BEGIN);
        return KR_error_check();
    }
    // The signature test consumed two bytes; the loop needs whole 14-byte headers from the start.
    IOb_seek64(b.get(), start, OS_SEEK_BEGIN);
    uint32_t n = 0;
    // Each header names the next further on; a loop or a short header ends the count.
    int64_t last = -1;
    while (read_bytes(b.get(), array, 14) == 14) {
        ++n;
        const uint32_t next = u32(array + 6, false);
        // Offsets count from the start of the file, not from the current header, and must keep
        // growing, which guarantees an end. With headers at 0, 100 and 200 naming 100, 200 and 0,
        // the count is 3; if the one at 100 named 100 again, it would stop at 2.
        if (next == 0 || start + next <= last || start + next >= b.get()->end) break;
        last = start + next;
        IOb_seek64(b.get(), start + next, OS_SEEK_BEGIN);
    }
    if (pages) *pages = std::max<uint32_t>(n, 1);
    IOb_seek64(b.get(), start, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t BMP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PXDIB* described = nullptr;
    {
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        // Parsing works on a copy; of its changes only upside_down goes back to the caller's
        // block.
        BmpControlBlock local = controls ? *static_cast<BmpControlBlock*>(controls) : BMP_control_defaults();
        BmpHeader h;
        BMP_metad_group(io, kOwner, FMT_BMP, 1);
        const int32_t status = BMP_header_parse(io, b.get(), &local, page, &h);
        IO_byte_order_set(io, IO_BYTE_ORDER_II);
        if (status == 0) described = BMP_describe(h, local);
        BMP_metad_group(io, kOwner, FMT_BMP, 3);
        if (controls) static_cast<BmpControlBlock*>(controls)->upside_down = local.upside_down;
        if (compression) {
            // For the OS/2 2 kind every nonzero code counts as run lengths; for the others the
            // bit-field codes are excluded first, since they describe plain pixels.
            const bool rle =
                h.kind == BMP_KIND_OS2_2 ? h.compression != 0 : (h.compression != 0 && !BMP_bit_fields(h.compression));
            *compression = rle ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        }
        if (KR_error_check()) KR_ERR(KR_E_CANT_READ_HEADER, 0, 0);
    }
    // Decided after the buffer scope has closed. The description passes to the caller only when it
    // was asked for and no error is recorded; otherwise it is deleted here.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t BMP_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    BmpControlBlock local = controls ? *static_cast<BmpControlBlock*>(controls) : BMP_control_defaults();
    BmpHeader h;
    BMP_metad_group(io, kOwner, FMT_BMP, 1);
    // The status is not looked at here: the metadata group has to be closed first, and the error
    // check below then stops a failed parse.
    BMP_header_parse(io, b.get(), &local, page, &h);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    BMP_metad_group(io, kOwner, FMT_BMP, 3);
    if (controls) static_cast<BmpControlBlock*>(controls)->upside_down = local.upside_down;
    if (KR_error_check()) return KR_error_check();

    fltr_info_scope info{BMP_describe(h, local)};
    if (!info.info) return KR_error_check();
    // Weighs the described raster against the stream's size before the image is created, so a tiny
    // file cannot ask for a huge one.
    if (IO_raster_budget_check(info.info, b.get()->end, BMP_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if ((DIB_colorspace_get(info.info) & 0xFF) == 3) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
        // The smaller count bounds the copy: 16 described entries against 20 in the file copy 16 *
        // 4 = 64 bytes.
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), h.palette_entries);
        if (entries && n > 0) std::memcpy(entries, h.palette, static_cast<size_t>(n) * 4);
    }
    const bool runends = h.kind != BMP_KIND_OS2_1 && h.compression == BMP_COMPRESSION_RUNENDS && h.bit_count == 1;
    const int32_t created = runends ? IO_DIB_create_runends(io, info.info) : IO_DIB_create_ex(io, info.info);
    if (created != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    // With no stored offset the pixels are taken from where the header parse left the buffer.
    if (h.data_offset != 0) IOb_seek64(b.get(), h.data_offset, OS_SEEK_BEGIN);

    const BmpDecodeJob job{io, b.get(), t.tag, info.info, h.top_down, h.palette_entries};
    const uint32_t comp = h.compression;
    const int32_t bits = h.bit_count;
    const bool windows = h.kind == BMP_KIND_WINDOWS;
    // Goes first because a 1-bit page would otherwise reach the plain reader, while the image was
    // created for run lists.
    if (runends) return BMP_read_runends(job);
    if ((windows || h.kind == BMP_KIND_OS2_2) && comp == 2 && bits == 4) return BMP_read_rle4(job);
    if ((windows || h.kind == BMP_KIND_OS2_2) && comp == 1 && bits == 8) return BMP_read_rle8(job);
    if (bits == 16) {
        // Must precede the masked reader, which takes every other 16-bit page.
        if (BMP_grey_scanner_mode(h, local)) return BMP_read_grey_scanner(job);
        return BMP_read_16_masked(job, h.mask16, h.mask16[3]);
    }
    if (bits == 32) {
        if (BMP_bit_fields(comp)) return BMP_read_32_masked(job, h.masks);
        return BMP_read_32(job);
    }
    return BMP_read_plain(job, bits);
}
