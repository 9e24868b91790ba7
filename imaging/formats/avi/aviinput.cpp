// AVI reading: detection, the frame count of the main header, the parse of the header list up to
// the first video stream's format, and frame n as page n: found through the index (offsets from
// the file's start or from the movie list), its rows decoded by the BMP family's decoders.
#include <algorithm>
#include <cstring>

#include "avi_pvt.h"
#include "dib_decoders.h"
#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// Raster bytes one stored byte can stand for at most (an RLE8 run of 255 pixels in two bytes, at
// most 4 bytes a pixel of the page): a frame the file could never fill is refused before the page
// is allocated.
constexpr int64_t kRasterBytesPerStreamByte = 1024;

struct chunk {
    uint32_t id = 0;
    int64_t size = 0;
    int64_t data = 0;  // stream position of the chunk's data
    int64_t end() const { return data + size + (size & 1); }
};

bool read_exact(IOb_buffer* b, void* out, uint32_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, n);
    return IOb_tell64(b) - before == n;
}

bool seek(IOb_buffer* b, int64_t at) { return at >= 0 && at < b->end && IOb_seek64(b, at, OS_SEEK_BEGIN) == at; }

// The head of the chunk at the buffer's position; false on a short read.
bool head_read(IOb_buffer* b, chunk* c) {
    uint8_t h[8];
    c->data = IOb_tell64(b) + 8;
    if (!read_exact(b, h, 8)) return false;
    c->id = load_le32(h);
    c->size = load_le32(h + 4);
    return true;
}

// A chunk must lie inside its parent (whose end is given) before any of it is read.
int32_t inside(const chunk& c, int64_t parent_end) {
    return c.data + c.size > parent_end ? KR_FAIL(KR_E_INVALID_FILE_HEADER, c.data + c.size, parent_end) : 0;
}

uint32_t word(const uint8_t* p, int i) { return load_le32(p + 4 * i); }

int32_t parse(IOb_buffer* b, AviHeader* h) {
    std::memset(h, 0, sizeof(*h));
    h->video = -1;
    // The outer RIFF and the header list, each held to what contains it (the file first).
    uint8_t riff[8];
    if (!seek(b, 0) || !read_exact(b, riff, 8)) return KR_FAIL(KR_E_CANT_READ_HEADER, 8, b->end);
    const int64_t riff_end = std::min<int64_t>(8 + int64_t{load_le32(riff + 4)}, b->end);
    chunk hdrl;
    if (!seek(b, AVI_HDRL_AT) || !head_read(b, &hdrl)) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, AVI_HDRL_AT, b->end);
    if (inside(hdrl, riff_end) != 0) return KR_error_check();
    const int64_t hdrl_end = hdrl.data + hdrl.size;
    chunk avih;
    if (!seek(b, AVI_AVIH_AT)) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, AVI_AVIH_AT, b->end);
    if (!head_read(b, &avih)) return KR_FAIL(KR_E_CANT_READ_FILE, AVI_AVIH_AT, b->end);
    if (avih.id != AVI_AVIH || avih.size < AVI_MAIN_HEADER_SIZE)
        return KR_FAIL(KR_E_INVALID_FILE_TYPE, avih.id, avih.size);
    if (inside(avih, hdrl_end) != 0) return KR_error_check();
    uint8_t m[AVI_MAIN_HEADER_SIZE];
    if (!read_exact(b, m, AVI_MAIN_HEADER_SIZE)) return KR_FAIL(KR_E_CANT_READ_FILE, AVI_MAIN_HEADER_SIZE, 0);
    uint32_t* fields[] = {&h->usec_per_frame, &h->max_bytes_per_sec, &h->padding,     &h->flags, &h->total_frames,
                          &h->initial_frames, &h->streams,           &h->buffer_size, &h->width, &h->height};
    for (int i = 0; i < 10; ++i) *fields[i] = word(m, i);
    int64_t at = avih.end();
    const uint32_t named = std::min<uint32_t>(h->streams, AVI_STREAMS_NAMED);
    for (uint32_t s = 0; s < named && h->video < 0; ++s) {
        chunk list, strh;
        uint8_t type[4];
        if (!seek(b, at) || !head_read(b, &list) || !read_exact(b, type, 4))
            return KR_FAIL(KR_E_CANT_READ_HEADER, at, b->end);
        if (list.id != AVI_LIST || load_le32(type) != AVI_STRL) return KR_FAIL(KR_E_INVALID_FILE_TYPE, list.id, s);
        if (inside(list, hdrl_end) != 0) return KR_error_check();
        const int64_t list_end = list.data + list.size;
        if (!head_read(b, &strh)) return KR_FAIL(KR_E_CANT_READ_HEADER, list.data, b->end);
        if (strh.id != AVI_STRH || strh.size < AVI_STREAM_HEADER_SIZE)
            return KR_FAIL(KR_E_INVALID_FILE_TYPE, strh.id, s);
        if (inside(strh, list_end) != 0) return KR_error_check();
        if (!read_exact(b, type, 4)) return KR_FAIL(KR_E_CANT_READ_FILE, strh.data, b->end);
        at = list.end();
        if (load_le32(type) != AVI_VIDS) continue;
        h->video = static_cast<int32_t>(s);
        uint8_t sh[AVI_STREAM_HEADER_SIZE - 4];
        if (!read_exact(b, sh, sizeof sh)) return KR_FAIL(KR_E_CANT_READ_FILE, strh.data, b->end);
        uint32_t* stream[] = {&h->handler,       &h->stream_flags, &h->priority,   &h->stream_initial_frames,
                              &h->scale,         &h->rate,         &h->start,      &h->length,
                              &h->stream_buffer, &h->quality,      &h->sample_size};
        for (int i = 0; i < 11; ++i) *stream[i] = word(sh, i);
        chunk strf;
        if (!seek(b, strh.end()) || !head_read(b, &strf)) return KR_FAIL(KR_E_CANT_READ_HEADER, strh.end(), b->end);
        if (strf.id != AVI_STRF || strf.size < PX_BITMAP_INFO_HEADER_SIZE)
            return KR_FAIL(KR_E_INVALID_FILE_HEADER, strf.id, strf.size);
        if (inside(strf, list_end) != 0) return KR_error_check();
        uint8_t bih[PX_BITMAP_INFO_HEADER_SIZE];
        if (!read_exact(b, bih, sizeof bih)) return KR_FAIL(KR_E_CANT_READ_FILE, strf.data, b->end);
        h->bitmap = bitmap_info_header_read(bih);
        // What follows the 40 bytes inside the format: the colour table, or the bit-field masks.
        const int64_t rest = strf.size - PX_BITMAP_INFO_HEADER_SIZE;
        if (h->bitmap.bit_count <= 8) {
            uint8_t table[1024] = {};
            const int64_t n = std::min<int64_t>(rest, int64_t{4} << h->bitmap.bit_count);
            if (n > 0 && !read_exact(b, table, static_cast<uint32_t>(n))) return KR_FAIL(KR_E_CANT_READ_FILE, n, 0);
            for (int i = 0; i < 256; ++i) {
                h->palette[i] = PXRGBQuad{table[4 * i], table[4 * i + 1], table[4 * i + 2], 0};
            }
            h->palette_entries = static_cast<int32_t>(std::max<int64_t>(n, 0) / 4);
        } else if (h->bitmap.compression == PX_BI_BITFIELDS && h->bitmap.bit_count == 16) {
            uint8_t masks[12];
            if (rest < 12 || !read_exact(b, masks, 12)) return KR_FAIL(KR_E_CANT_READ_FILE, rest, 12);
            for (int i = 0; i < 3; ++i) h->masks[i] = word(masks, i);
        }
    }
    if (h->video < 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, h->streams, 0);
    h->top_down = h->bitmap.height < 0;
    return 0;
}

constexpr uint32_t kMasks555[3] = {0x7C00, 0x03E0, 0x001F};

const uint32_t* masks16(const AviHeader& h) { return h.bitmap.compression == PX_BI_BITFIELDS ? h.masks : kMasks555; }

PXDIB* describe(const AviHeader& h, int32_t* compression) {
    const PXBitmapInfoHeader& bm = h.bitmap;
    const int32_t bits = bm.bit_count;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    bool known = false;
    switch (bm.compression) {
        case 0: known = indexed || bits == 16 || bits == 24 || bits == 32; break;
        case 1: known = bits == 8; break;
        case 2: known = bits == 4; break;
        case PX_BI_BITFIELDS: known = bits == 16 || bits == 32; break;
        default: KR_ERR(KR_E_COMPRESSION_NOT_SUPPORTED_FILTER_TIME, bits, bm.compression); return nullptr;
    }
    if (!known) {
        KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, bm.compression);
        return nullptr;
    }
    // Zero, negative past the top-down sign, and sizes beyond the raster limits are refused.
    const int64_t w = bm.width, height = bm.height < 0 ? -int64_t{bm.height} : bm.height;
    if (w <= 0 || height <= 0 || w > INT32_MAX || height > INT32_MAX) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, w, bm.height);
        return nullptr;
    }
    if (compression) *compression = bm.compression == 1 || bm.compression == 2 ? FLTR_COMPRESSION_RLE : 0;
    const PXResolution res{bm.x_pels_per_meter, 1, bm.y_pels_per_meter, 1, 2};
    PXDIB* info = nullptr;
    int32_t status = 0;
    if (indexed) {
        status = DIB_info_create_cnvt_res(&info, w, height, bits, 0, &res);
    } else if (bits == 16) {
        // The BMP decoder gives each channel its mask's depth.
        int64_t depths[3];
        const uint32_t* m = masks16(h);
        for (int i = 0; i < 3; ++i) depths[i] = BMP_mask_depth(m[i]);
        if (std::any_of(depths, depths + 3, [](int64_t d) { return d == 0 || d > 8; })) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, m[0], m[2]);
            return nullptr;
        }
        status = DIB_info_create(&info, w, height, PX_COLORSPACE_RGB, 3, depths);
    } else {
        status = DIB_info_create_equal_channels(&info, w, height, PX_COLORSPACE_RGB, 3, 8);
    }
    if (status != 0 || !info) {
        DIB_info_delete(info);
        if (!KR_error_check()) KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, w, height);
        return nullptr;
    }
    DIB_resolution_set(info, &res);
    if (indexed) {
        DIB_palette_alloc(info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info);
        const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
        if (entries && n > 0) std::memcpy(entries, h.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
    }
    return info;
}

// The two chunk ids of the video stream's frames: its two digits, then "db" or "dc".
bool frame_id(const AviHeader& h, uint32_t id) {
    const char tens = static_cast<char>('0' + h.video / 10), ones = static_cast<char>('0' + h.video % 10);
    const char db[5] = {tens, ones, 'd', 'b', 0}, dc[5] = {tens, ones, 'd', 'c', 0};
    return id == avi_fourcc(db) || id == avi_fourcc(dc);
}

struct frame_entry {
    int64_t offset = 0, size = 0;
    uint32_t flags = 0;
};

// The n-th frame entry of the index (from 1); offset 0 when there is none.
int32_t index_walk(IOb_buffer* b, const AviHeader& h, const chunk& idx1, int64_t n, frame_entry* out) {
    const int64_t count = std::min<int64_t>(idx1.size, b->end - idx1.data) / AVI_INDEX_ENTRY;
    int64_t i = 0, seen = 0;
    uint8_t e[AVI_INDEX_ENTRY];
    const auto next = [&](bool* ok) {
        *ok = i < count && read_exact(b, e, AVI_INDEX_ENTRY);
        ++i;
        return *ok;
    };
    const auto take = [&] {
        if (!frame_id(h, load_le32(e))) return false;
        if (++seen != n) return false;
        *out = frame_entry{load_le32(e + 8), load_le32(e + 12), load_le32(e + 4)};
        return true;
    };
    bool ok = true;
    if (!seek(b, idx1.data)) return 0;
    // An interleaved file groups its index behind list entries ("rec " lists); an index without
    // them (as most writers make, the interleaved flag set all the same) is read entry by entry.
    bool grouped = false;
    if (h.flags & AVIF_ISINTERLEAVED) {
        // The initial frames of every stream, counted so that no header value overflows them.
        const int64_t skip =
            h.streams > 1 ? std::min<int64_t>(count, int64_t{h.initial_frames}) * std::min<int64_t>(count, h.streams)
                          : 0;
        if (skip < count && seek(b, idx1.data + skip * AVI_INDEX_ENTRY)) {
            uint8_t first[AVI_INDEX_ENTRY];
            grouped = read_exact(b, first, AVI_INDEX_ENTRY) && load_le32(first + 4) == AVIIF_LIST;
        }
        if (grouped) {
            i = skip;
            seek(b, idx1.data + skip * AVI_INDEX_ENTRY);
        } else {
            seek(b, idx1.data);
        }
    }
    if (!grouped) {
        while (next(&ok)) {
            if (take()) return 0;
        }
        return 0;
    }
    int64_t previous = h.streams > 1 ? h.initial_frames : 0;
    while (next(&ok)) {
        if (load_le32(e + 4) != AVIIF_LIST) return KR_FAIL(KR_E_INVALID_FILE_TYPE, i, load_le32(e + 4));
        const int64_t members = previous + 1 > h.total_frames ? 1 : h.streams;
        int64_t read = 0;
        for (; read < members && next(&ok); ++read) {
            if (take()) return 0;
        }
        previous = read;
        if (!ok) break;
    }
    return 0;
}

// Positions the buffer at the chunks after the one given, past any "JUNK" chunks; the next head.
bool after_junk(IOb_buffer* b, int64_t at, chunk* c) {
    for (;;) {
        if (!seek(b, at) || !head_read(b, c)) return false;
        if (c->id != AVI_JUNK) return true;
        at = c->end();
    }
}

}  // namespace

int32_t AVI_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes || count < AVI_DETECT_SIZE) return 0;
    return load_le32(bytes) == AVI_RIFF && load_le32(bytes + 8) == AVI_TYPE ? 1 : 0;
}

int32_t AVI_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    const int64_t at = IO_tell(io);
    uint8_t v[4] = {};
    if (IO_seek(io, AVI_TOTAL_FRAMES_AT, OS_SEEK_BEGIN) != AVI_TOTAL_FRAMES_AT) {
        KR_ERR(KR_E_TIFF_SEEK_FAILURE, IO_tell(io), 0);
    } else if (IO_read(io, v, 4) != 4) {
        KR_ERR(KR_E_CANT_READ_HEADER, AVI_TOTAL_FRAMES_AT, 4);
    } else if (pages) {
        *pages = load_le32(v);
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t AVI_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, AVI_BLOCK_BUFFER, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    AviHeader h;
    if (parse(b.get(), &h) != 0) return KR_error_check();
    PXDIB* described = describe(h, compression);
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t AVI_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope scope(io, t.tag, AVI_BLOCK_BUFFER, IOB_MODE_READ);
    if (scope.status() != 0) return KR_error_check();
    IOb_buffer* b = scope.get();
    AviHeader h;
    if (parse(b, &h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h, nullptr)};
    if (!info.info) return KR_error_check();
    const int64_t n = page <= 0 ? 1 : page;
    if (n > h.total_frames) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, n, h.total_frames);
    // The movie list: after the header list, past any other lists and "JUNK" chunks.
    chunk c;
    int64_t at = AVI_HDRL_AT;
    int64_t movi_type = -1;
    for (;;) {
        if (!seek(b, at) || !head_read(b, &c)) return KR_FAIL(KR_E_INVALID_FILE_TYPE, at, b->end);
        uint32_t type = 0;
        if (c.id == AVI_LIST && c.size >= 4 && IOb_dword_read(b, &type) && type == AVI_MOVI) {
            movi_type = c.data;
            break;
        }
        if (at != AVI_HDRL_AT && c.id != AVI_LIST && c.id != AVI_JUNK) return KR_FAIL(KR_E_INVALID_FILE_TYPE, c.id, at);
        at = c.end();
    }
    if (!(h.flags & AVIF_HASINDEX)) return KR_FAIL(KR_E_FUNCTIONALITY_NOT_SUPPORTED_PLATFORM, h.bitmap.bit_count, 0);
    chunk idx1;
    if (!after_junk(b, c.end(), &idx1) || idx1.id != AVI_IDX1) return KR_FAIL(KR_E_INVALID_FILE_TYPE, idx1.id, c.end());
    frame_entry entry;
    if (index_walk(b, h, idx1, n, &entry) != 0) return KR_error_check();
    if (entry.offset == 0) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, n, h.total_frames);
    // The entry's offset counts from the file's start, or from the movie list's type field.
    chunk frame;
    bool found = false;
    for (const int64_t base : {int64_t{0}, movi_type}) {
        if (seek(b, base + entry.offset) && head_read(b, &frame) && frame_id(h, frame.id)) {
            found = true;
            break;
        }
    }
    if (!found || frame.size == 0) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, frame.data, n);
    if (controls) static_cast<AviControlBlock*>(controls)->image_is_key_frame = entry.flags & AVIIF_KEYFRAME ? 1 : 0;
    const int64_t held = std::min<int64_t>(frame.size, b->end - frame.data);
    if (IO_raster_budget_check(info.info, held, kRasterBytesPerStreamByte) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    // Hundredths of a second a frame; a rate of 0 names none.
    if (h.rate != 0) IO_attribute_set(io, PX_PAGE_ATTR_ANIMATION_DELAY, static_cast<uint32_t>(h.scale * 100u / h.rate));
    // The decoders read through a buffer that ends with the frame's chunk: a chunk shorter than
    // its frame leaves the rest to their end-of-data handling, not to the bytes of the next chunk.
    IOb_scope pixels(io, t.tag, AVI_BLOCK_BUFFER, IOB_MODE_READ);
    if (pixels.status() != 0) return KR_error_check();
    pixels.get()->end = std::min(pixels.get()->end, frame.data + frame.size);
    if (!seek(pixels.get(), frame.data)) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, frame.data, b->end);
    const BmpDecodeJob job{io, pixels.get(), t.tag, info.info, h.top_down, h.palette_entries};
    const uint16_t bits = h.bitmap.bit_count;
    switch (h.bitmap.compression) {
        case 1: return BMP_read_rle8(job);
        case 2: return BMP_read_rle4(job);
        case PX_BI_BITFIELDS:
            if (bits == 32) return KR_FAIL(KR_E_COMPRESSION_NOT_SUPPORTED_FILTER_TIME, frame.data, 0);
            return BMP_read_16_masked(job, h.masks);
        default:
            if (bits == 32) return BMP_read_32(job);
            if (bits == 16) return BMP_read_16_masked(job, kMasks555);
            return BMP_read_plain(job, bits);
    }
}
