// CLP clipboard files: the descriptor, detection and the reader. Of the clipboard formats a file
// lists only the device-independent bitmap (format 8) is read; its pixels go through the BMP
// decoders.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "bmp_pvt.h"
#include "io/fltr_descriptor.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Reads the device-independent bitmap out of a clipboard file and describes the format to the
// filter layer. The parser walks the directory, takes the bitmap header of the first format-8
// entry and leaves the buffer at the pixels. Both the header read and the full read start with
// that parse and use default BMP controls throughout. The full read then creates the image and
// hands the same buffer to a decoder, so nothing may move the buffer between parse and decode.
constexpr const char* kOwner = "CLP";
constexpr uint16_t kFileId = 0xC350;
// Two bytes of format number, four of data length, four of data offset and 79 more.
constexpr int64_t kEntrySize = 89;

int64_t read_bytes(IOb_buffer* b, void* out, uint32_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before;
}

// Parses the directory and the bitmap header of the format-8 entry; b is left at the pixels.
int32_t clp_parse(IO_context* io, IOb_buffer* b, BmpHeader* h) {
    // Cleared first because the header read looks at the compression even after a failed parse.
    std::memset(h, 0, sizeof(*h));
    uint8_t head[4];
    const int64_t start = IOb_tell64(b);
    const int64_t got = read_bytes(b, head, 4);
    if (got != 4) return KR_FAIL(KR_E_CANT_READ_HEADER, 4, got);
    const uint16_t id = load_le16(head), count = load_le16(head + 2);
    if (id != kFileId) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 50000, id);
    BMP_report(io, kOwner, "FileId", 1701, 16, id, 0, true);
    BMP_report(io, kOwner, "FormatCount", 1702, 16, count, 0, true);
    if (count == 0) return KR_FAIL(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
    // Offsets in the file are unsigned 32-bit values, so a negative number can only mean that no
    // entry was found.
    int64_t offset = -1;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[kEntrySize] = {};
        const int64_t n = read_bytes(b, entry, kEntrySize);
        // A cut entry records an error but the loop goes on to look at it. Even if its first bytes
        // name format 8, the error check after the loop ends the parse.
        if (n != kEntrySize) KR_ERR(KR_E_CANT_READ_HEADER, kEntrySize, n);
        // Ten bytes cover the format number, the length and the offset. The first matching entry
        // wins.
        if (n >= 10 && load_le16(entry) == 8) {
            offset = load_le32(entry + 6);
            break;
        }
        if (n != kEntrySize) break;
    }
    if (offset < 0) {
        if (!KR_error_check()) KR_ERR(KR_E_NO_RASTER_IMAGE_FOUND_FILE, count, 0);
        return KR_error_check();
    }
    if (KR_error_check()) return KR_error_check();
    // Summed in 64 bits, so an offset near 4 GiB cannot wrap round and pass the test.
    if (start + offset + 40 > b->end) return KR_FAIL(KR_E_CANT_READ_HEADER, 40, 0);
    IOb_seek64(b, start + offset, OS_SEEK_BEGIN);
    uint8_t raw[40];
    const int64_t n = read_bytes(b, raw, 40);
    if (n != 40) return KR_FAIL(KR_E_CANT_READ_HEADER, 40, n);
    h->kind = BMP_KIND_WINDOWS;
    BMP_info_header_take(h, raw, false);
    h->header_size = BMP_HEADER_INFO;
    const uint16_t bits = h->bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    }
    // A negative height means top-down rows: -2 becomes 2 with top_down set. INT32_MIN has no
    // positive counterpart, so it is refused before the negation.
    if (h->height < 0) {
        if (h->height == INT32_MIN) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->height, 0);
        h->height = -h->height;
        h->top_down = true;
    }
    BMP_info_header_report(io, kOwner, *h);
    // Up to 8 bits the palette can hold at most 256 colours; a larger count is refused before the
    // palette is read.
    if (bits <= 8 && h->colors_used > 256) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->colors_used, 256);
    // The clipboard entry has no separate pixel offset: the pixels begin where the palette or
    // masks end, which is where this call leaves the buffer.
    return BMP_palette_and_masks_read(b, BMP_control_defaults(), h);
}

// The id is little-endian, so a file starts with the bytes 50 C3.
int32_t CLP_detect(IO_context*, const uint8_t* d, int32_t n) { return d && n >= 2 && load_le16(d) == kFileId ? 1 : 0; }

int32_t CLP_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PXDIB* described = nullptr;
    {
        IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        BmpHeader h;
        BMP_metad_group(io, kOwner, FMT_CLP, 1);
        // A failed parse leaves the description null, and the metadata group is still closed
        // below.
        if (clp_parse(io, b.get(), &h) == 0) described = BMP_describe(h, BMP_control_defaults());
        BMP_metad_group(io, kOwner, FMT_CLP, 3);
        if (compression) {
            *compression =
                h.compression != 0 && !BMP_bit_fields(h.compression) ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        }
    }
    // Ownership moves to the caller only on full success with a place to put it; in the other
    // cases the description is deleted here.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t CLP_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    BmpHeader h;
    BMP_metad_group(io, kOwner, FMT_CLP, 1);
    // Its result shows in the error records, tested once the metadata group is closed.
    clp_parse(io, b.get(), &h);
    BMP_metad_group(io, kOwner, FMT_CLP, 3);
    if (KR_error_check()) return KR_error_check();
    fltr_info_scope info{BMP_describe(h, BMP_control_defaults())};
    if (!info.info) return KR_error_check();
    // Comes before the image is created, so the size claimed by the header is held against the
    // real length of the stream.
    if (IO_raster_budget_check(info.info, b.get()->end, BMP_RASTER_BYTES_PER_STREAM_BYTE) != 0) return KR_error_check();
    if ((DIB_colorspace_get(info.info) & 0xFF) == 3) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info.info);
        // The file may carry more or fewer colours than the description has room for; the smaller
        // count keeps the copy within both arrays.
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info.info), h.palette_entries);
        if (entries && n > 0) std::memcpy(entries, h.palette, static_cast<size_t>(n) * 4);
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const BmpDecodeJob job{io, b.get(), t.tag, info.info, h.top_down, h.palette_entries};
    // Run lengths need both the code and the depth to agree. The 16-bit and 32-bit pages follow,
    // and the remaining depths are read as plain rows.
    if (h.compression == 2 && h.bit_count == 4) return BMP_read_rle4(job);
    if (h.compression == 1 && h.bit_count == 8) return BMP_read_rle8(job);
    if (h.bit_count == 16) return BMP_read_16_masked(job, h.mask16, h.mask16[3]);
    if (h.bit_count == 32) return BMP_bit_fields(h.compression) ? BMP_read_32_masked(job, h.masks) : BMP_read_32(job);
    return BMP_read_plain(job, h.bit_count);
}

// The descriptor states the length of this list separately as 2; both must change together.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

// The clipboard filter has no controls: a 4-byte block, zero.
const fltr_descriptor kDescriptor = {
    .format = FMT_CLP,
    .detect = CLP_detect,
    .header_read = CLP_header_read,
    .read = CLP_read,
    .write = CLP_write_slot(),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = CLP_image_codes,
    .control_size = 4,
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

// Answers the queries of the filter layer from the constant descriptor; the first and fourth
// arguments are not used.
int32_t CLP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
