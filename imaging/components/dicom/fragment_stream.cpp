// The fragmented stream reader and the encapsulated frame road (fragment_stream.h).
#include "fragment_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_dataset.h"
#include "med_core.h"
#include "med_depth.h"
#include "med_grey.h"
#include "model/page_attributes.h"
#include "rle_decode.h"

namespace med {

namespace {

constexpr uint16_t kItemGroup = 0xFFFE;
constexpr uint16_t kItemElement = 0xE000;
constexpr uint16_t kSequenceDelimitationElement = 0xE0DD;
constexpr int32_t kFragmentStep = 16;
constexpr uint32_t kJpegFormat = 21;
constexpr uint32_t kJpeg2000Format = 100;
constexpr uint32_t kPdfFormat = 56;
constexpr int32_t kCallerDicom = 48;

int64_t stream_end_of(IO_context* io) {
    const int64_t here = p_IO_tell(io);
    const int64_t end = p_IO_seek(io, 0, 2);
    p_IO_seek(io, here < 0 ? 0 : here, 0);
    return end;
}

// An item header: group, element and the 4-byte length, little-endian. False on a short read.
bool item_header_read(IO_context* io, uint16_t* group, uint16_t* element, uint32_t* length) {
    uint8_t h[8];
    if (p_IO_read(io, h, 8) != 8) return false;
    *group = static_cast<uint16_t>(h[0] | h[1] << 8);
    *element = static_cast<uint16_t>(h[2] | h[3] << 8);
    *length = uint32_t{h[4]} | uint32_t{h[5]} << 8 | uint32_t{h[6]} << 16 | uint32_t{h[7]} << 24;
    return true;
}

uint32_t u32_le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The image the load through the core's default callbacks is filling, or null.
HIORRA load_target_of(IO_context* io) {
    comm_direct_fn direct = nullptr;
    if (!p_iPX_comm_entry_request || p_iPX_comm_entry_request("CORE.IO_load_image_get", &direct) != 0 || !direct)
        return nullptr;
    return static_cast<HIORRA>(reinterpret_cast<void* (*)(IO_context*)>(direct)(io));
}

// The stream callbacks of a fragment stream context: the handle is the reader.
int32_t fragment_read_cb(int64_t handle, void* buffer, int32_t count) {
    return FragStream_read(reinterpret_cast<FragmentedStreamReader*>(static_cast<intptr_t>(handle)), buffer, count);
}
int64_t fragment_seek_cb(int64_t handle, int64_t offset, int32_t origin) {
    return FragStream_seek(reinterpret_cast<FragmentedStreamReader*>(static_cast<intptr_t>(handle)), offset, origin);
}

// A local copy of a filter's controls with CALLER_ID 48, or null (recorded by the core).
void* caller_controls(uint32_t format) {
    void* block = nullptr;
    if (p_ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, format, &block) != 0 || !block) return nullptr;
    p_ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, format, "CALLER_ID", kCallerDicom, 4, block);
    return block;
}

}  // namespace

// ---- the fragmented stream reader -----------------------------------------------------------

int32_t FragStream_create(IO_context* base, FragmentedStreamReader** out) {
    if (!out) return static_cast<int32_t>(MED_ERR_TEXT(-401, 0, 0, "Incoming parameter is invalid"));
    *out = nullptr;
    auto* r =
        static_cast<FragmentedStreamReader*>(p_KR_memm_alloc(0, sizeof(FragmentedStreamReader), __FILE__, __LINE__));
    if (!r)
        return static_cast<int32_t>(
            MED_ERR_TEXT(-1000, sizeof(FragmentedStreamReader), 0, "Global memory has been depleted"));
    std::memset(r, 0, sizeof(*r));
    r->base = base;
    *out = r;
    return error_count();
}

int32_t FragStream_fragment_add(FragmentedStreamReader* r, int64_t file_offset, int64_t length) {
    if (!r) {
        MED_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
        return 1;
    }
    if (file_offset < 0 || length < 0 || r->count == INT32_MAX - kFragmentStep) {
        MED_ERR_TEXT(-4880, file_offset, length, "Incoming parameter is invalid");
        return 1;
    }
    if (r->count == r->capacity) {
        const int32_t capacity = r->capacity + kFragmentStep;
        const uint64_t bytes = sizeof(YT_STREAM_FRAGMENT) * static_cast<uint64_t>(capacity);
        auto* grown = static_cast<YT_STREAM_FRAGMENT*>(
            r->fragments ? p_KR_memm_realloc(0, r->fragments, bytes, __FILE__, __LINE__)
                         : p_KR_memm_alloc(0, bytes, __FILE__, __LINE__));
        if (!grown) {
            MED_ERR_TEXT(-1000, 8, 0, "Global memory has been depleted");
            return 1;
        }
        r->fragments = grown;
        r->capacity = capacity;
    }
    r->fragments[r->count++] = {file_offset, length, r->total};
    r->total += length;
    return 0;
}

int32_t FragStream_prefix_set(FragmentedStreamReader* r, const uint8_t* bytes, int32_t count) {
    if (!r || r->count != 0 || count < 0 || count > static_cast<int32_t>(sizeof r->prefix) || (!bytes && count)) {
        MED_ERR_TEXT(-4880, count, 0, "Incoming parameter is invalid");
        return 1;
    }
    if (count) std::memcpy(r->prefix, bytes, static_cast<size_t>(count));
    r->prefix_length = count;
    r->total = count;
    return 0;
}

int32_t FragStream_read(FragmentedStreamReader* r, void* buffer, int32_t count) {
    if (!r) {
        MED_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
        return 0;
    }
    if (count < 1 || !buffer) return 0;
    if (r->count == 0) {
        MED_ERR_TEXT(-1005, 0, 0, "An internal error has occurred");
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t delivered = 0;
    if (r->position >= 0 && r->position < r->prefix_length) {
        delivered = static_cast<int32_t>(std::min<int64_t>(r->prefix_length - r->position, count));
        std::memcpy(out, r->prefix + r->position, static_cast<size_t>(delivered));
        r->position += delivered;
    }
    while (delivered < count && error_count() == 0) {
        if (r->position < 0 || r->position >= r->total) break;
        // The fragment that holds the position: the last one's neighbours first (reads run on),
        // else a search of the starts.
        int32_t i = std::clamp(r->cursor, 0, r->count - 1);
        const YT_STREAM_FRAGMENT* f = &r->fragments[i];
        if (r->position < f->logical_start || r->position >= f->logical_start + f->length) {
            if (i + 1 < r->count && r->position >= r->fragments[i + 1].logical_start &&
                r->position < r->fragments[i + 1].logical_start + r->fragments[i + 1].length) {
                ++i;
            } else {
                int32_t lo = 0, hi = r->count - 1;
                while (lo < hi) {
                    const int32_t mid = lo + (hi - lo + 1) / 2;
                    if (r->fragments[mid].logical_start <= r->position)
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                i = lo;
                // Empty fragments share their start with the next one.
                while (i + 1 < r->count && r->fragments[i].length == 0) ++i;
            }
            f = &r->fragments[i];
        }
        r->cursor = i;
        const int64_t inside = r->position - f->logical_start;
        const int64_t left = f->length - inside;
        if (left <= 0) break;
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, count - delivered));
        if (p_IO_seek(r->base, f->file_offset + inside, 0) < 0) break;
        const int32_t got = p_IO_read(r->base, out + delivered, want);
        if (got <= 0) break;
        delivered += got;
        r->position += got;
    }
    return delivered;
}

int64_t FragStream_seek(FragmentedStreamReader* r, int64_t offset, int32_t origin) {
    if (!r) {
        MED_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
        return 0;
    }
    int64_t target = offset;
    if (origin == 1) target = r->position + offset;
    if (origin == 2) target = r->total + offset;
    if (target < 0) return -1;
    r->position = target;
    return target;
}

void FragStream_free(FragmentedStreamReader* r) {
    if (!r) return;
    if (r->fragments) p_KR_memm_free(0, r->fragments, __FILE__, __LINE__);
    p_KR_memm_free(0, r, __FILE__, __LINE__);
}

// ---- the offset table and the fragment list -------------------------------------------------------

namespace {

// The offset table's work once its item header has been read (read: whether it was there).
int32_t offset_table_read_on(IO_context* io, uint32_t page, int64_t* limit, bool read, uint16_t group, uint16_t element,
                             uint32_t length) {
    if (limit) *limit = -1;
    if (page == 0) page = 1;
    const int64_t end = stream_end_of(io);
    if (!read || group != kItemGroup || element != kItemElement)
        return static_cast<int32_t>(
            MED_ERR_TEXT(22017, group, element, "Encapsulated pixel data without its offset table item"));
    const int64_t table = p_IO_tell(io);
    if (int64_t{length} > end - table)
        return static_cast<int32_t>(
            MED_ERR_TEXT(22017, length, end - table, "Offset table longer than the data that follows it"));
    if (length > 0) {
        const int64_t entry = table + 4 * (int64_t{page} - 1);
        if (entry + 4 > table + int64_t{length})
            return static_cast<int32_t>(
                MED_ERR_TEXT(22017, page, length / 4, "Offset table without an entry for the page's frame"));
        uint8_t v[8];
        p_IO_seek(io, entry, 0);
        const bool next_inside = entry + 8 <= table + int64_t{length};
        const int32_t want = next_inside ? 8 : 4;
        if (p_IO_read(io, v, want) != want)
            return static_cast<int32_t>(MED_ERR_TEXT(22017, page, 0, "Offset table cut short"));
        const int64_t offset = u32_le(v);
        // The frame's first item header must lie inside the data.
        const int64_t first = table + int64_t{length} + offset;
        if (first + 8 > end)
            return static_cast<int32_t>(
                MED_ERR_TEXT(22017, offset, end, "Offset table entry pointing past the end of the data"));
        if (limit && next_inside) {
            const int64_t next = u32_le(v + 4);
            *limit = next > offset ? next - offset : -1;
        }
        p_IO_seek(io, first, 0);
        return error_count();
    }
    // An empty table: the frame's items are found by walking over the earlier ones.
    int64_t last = -1;
    for (uint32_t skipped = 1; skipped < page; ++skipped) {
        if (!item_header_read(io, &group, &element, &length) || group != kItemGroup || element != kItemElement)
            return static_cast<int32_t>(
                MED_ERR_TEXT(22017, skipped, page, "Fewer fragments than frames before the page's frame"));
        const int64_t value = p_IO_tell(io);
        if (int64_t{length} > end - value)
            return static_cast<int32_t>(
                MED_ERR_TEXT(22017, length, end - value, "Fragment running past the end of the data"));
        p_IO_seek(io, value + length, 0);
        last = length;
    }
    if (limit) *limit = page > 1 ? last : -1;
    return error_count();
}

}  // namespace

int32_t DCM_read_offset_table(IO_context* io, uint32_t page, int64_t* limit) {
    uint16_t group = 0, element = 0;
    uint32_t length = 0;
    const bool read = item_header_read(io, &group, &element, &length);
    return offset_table_read_on(io, page, limit, read, group, element, length);
}

int32_t DCM_read_fragment_list(IO_context* io, int64_t limit, FragmentedStreamReader** out) {
    *out = nullptr;
    const int64_t kept = p_IO_tell(io);
    const int64_t end = stream_end_of(io);
    FragmentedStreamReader* reader = nullptr;
    int32_t problems = 0;
    if (FragStream_create(io, &reader) != 0) problems = 1;
    int64_t sum = 0;
    while (reader && problems == 0) {
        uint16_t group = 0, element = 0;
        uint32_t length = 0;
        if (!item_header_read(io, &group, &element, &length)) {
            ++problems;
            break;
        }
        if (group == kItemGroup && element == kSequenceDelimitationElement) break;
        if (group != kItemGroup || element != kItemElement) {
            ++problems;
            break;
        }
        const int64_t value = p_IO_tell(io);
        // A fragment the stream cannot hold ends the scan as a problem.
        if (int64_t{length} > end - value) {
            ++problems;
            break;
        }
        if (FragStream_fragment_add(reader, value, length) != 0) {
            ++problems;
            break;
        }
        if (limit > 0) {
            sum += int64_t{length} + 8;
            if (sum >= limit) break;
        }
        p_IO_seek(io, value + length, 0);
    }
    p_IO_seek(io, kept, 0);
    const int32_t errors = error_count();
    if (problems != 0 || errors != 0 || !reader || reader->count < 2) {
        FragStream_free(reader);
        return problems + errors;
    }
    *out = reader;
    return 0;
}

int32_t DCM_read_fragment_context(IO_context* io, FragmentedStreamReader* reader, IO_context** out) {
    *out = nullptr;
    auto* copy = static_cast<IO_context*>(p_KR_memm_alloc(0, sizeof(IO_context), __FILE__, __LINE__));
    if (!copy)
        return static_cast<int32_t>(MED_ERR_TEXT(-1000, 0, sizeof(IO_context), "Global memory has been depleted"));
    std::memcpy(copy, io, sizeof(IO_context));
    copy->handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(reader));
    copy->mem_base = nullptr;
    copy->mem_size = copy->mem_high = copy->mem_block_size = 0;
    copy->count_only = copy->no_store = 0;
    copy->read_cb = fragment_read_cb;
    copy->seek_cb = fragment_seek_cb;
    copy->write_cb = nullptr;
    copy->size_change_cb = nullptr;
    copy->user_read = copy->user_seek = 1;
    copy->user_write = 0;
    copy->read_buffer = nullptr;
    copy->read_buffer_size = copy->read_buffer_pos = copy->read_buffer_fill = 0;
    copy->callback_position_known = 0;
    copy->callback_position = copy->callback_position_handle = 0;
    FragStream_seek(reader, 0, 0);
    *out = copy;
    return error_count();
}

void DCM_read_fragment_context_free(IO_context* copy, const IO_context* original) {
    if (!copy) return;
        // What the copy shares with the filter's context stays the filter's; what a decoder made in
        // the copy is released with it.
#define MED_SHARED(field) \
    if (copy->field == original->field) copy->field = {};
    MED_SHARED(tile_info)
    MED_SHARED(saved_info)
    MED_SHARED(raster_converter)
    MED_SHARED(file_profile)
    MED_SHARED(colour_converter)
    MED_SHARED(colour_parameters)
    MED_SHARED(icc_converter)
    MED_SHARED(load_options)
    MED_SHARED(row_buffer)
    MED_SHARED(packed_buffer)
    MED_SHARED(runs_buffer)
    MED_SHARED(tile_row_buffer)
#undef MED_SHARED
    copy->read_buffer = nullptr;
    copy->read_buffer_size = 0;
    p_IO_inst_cleanup(copy);
    p_KR_memm_free(0, copy, __FILE__, __LINE__);
}

void DCM_read_JPEG_start_find(IO_context* io) {
    for (int32_t pair = 0; pair < 16; ++pair) {
        uint8_t b[2];
        if (p_IO_read(io, b, 2) != 2) {
            p_IO_seek(io, -2 * pair, 1);
            return;
        }
        if (b[0] == 0xFF && b[1] == 0xD8) {
            p_IO_seek(io, -2, 1);
            return;
        }
    }
    p_IO_seek(io, -32, 1);
}

// ---- the frame road -------------------------------------------------------------------------------

namespace {

// The precision of the JPEG frame whose SOI the stream stands at (0 when no frame header is found
// before the first scan); the position is kept.
int32_t jpeg_frame_precision(IO_context* io) {
    const int64_t kept = p_IO_tell(io);
    int32_t precision = 0;
    uint8_t m[2];
    if (p_IO_read(io, m, 2) == 2 && m[0] == 0xFF && m[1] == 0xD8) {
        for (int32_t segments = 0; segments < 1024 && precision == 0; ++segments) {
            if (p_IO_read(io, m, 2) != 2 || m[0] != 0xFF) break;
            while (m[1] == 0xFF)
                if (p_IO_read(io, m + 1, 1) != 1) break;
            const uint8_t marker = m[1];
            if (marker == 0xDA || marker == 0xD9) break;
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            uint8_t h[3];
            if (p_IO_read(io, h, 2) != 2) break;
            const int32_t length = h[0] << 8 | h[1];
            if (length < 2) break;
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (p_IO_read(io, h + 2, 1) == 1) precision = h[2];
                break;
            }
            p_IO_seek(io, length - 2, 1);
        }
    }
    p_IO_seek(io, kept, 0);
    return precision;
}

// An Adobe segment that says the three components are stored as they are (transform 0), put
// after the SOI of an RGB frame: the data set, not the JPEG decoder's guess, names the colours.
constexpr uint8_t kUntransformed[] = {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',
                                      'b',  'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00};

// The 16-bit display table a native page of the same samples gets, from the decoded page's range
// (padding left out); signed samples have been extended to their words as the rows came.
void grey16_display_table(IO_context* io, DCM_DS* ds, const dcm_image_params* r, HIORRA image) {
    const int64_t depth = p_ORb_bit_depth_get(image);
    const bool is_signed = r->pixel_representation == 1;
    if (depth < 9 || depth > 16) return;
    uint32_t padding_on = 0;
    int32_t padding = 0;
    DCM_DS_padding_get(ds, &padding_on, &padding, nullptr);
    const int64_t width = p_ORb_width_get(image), height = p_ORb_height_get(image);
    int64_t minimum = INT64_MAX, maximum = INT64_MIN;
    for (int64_t y = 0; y < height; ++y) {
        const auto* v = static_cast<const uint16_t*>(p_ORb_image_row_pointer_get(image, y));
        if (!v) return;
        for (int64_t x = 0; x < width; ++x) {
            if (padding_on && v[x] == static_cast<uint16_t>(padding)) continue;
            const int64_t value = is_signed ? int64_t{static_cast<int16_t>(v[x])} : int64_t{v[x]};
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
        }
    }
    if (minimum > maximum) minimum = maximum = 0;
    uint8_t* table = nullptr;
    p_IO_attribute_set(io, PX_PAGE_ATTR_GREY_LUT16_GET, static_cast<int64_t>(reinterpret_cast<intptr_t>(&table)));
    if (table) med_grey_display_table_fill(ds, r, minimum, maximum, table);
}

// What a frame's decoder hands the load chain, set right on its way: the filter of the frame's
// codec makes the page from the frame's own description, which knows nothing of the data set. A
// one-channel page of 9 to 16 bits is made at the bits stored (with samples the JPEG filter
// spread over 16 bits brought back to the frame's precision); a grey page of PALETTE COLOR samples
// is made indexed with the data set's palette. Setting the page right as it is made, rather than
// converting it afterwards, leaves the load chain's view of the page valid.
struct frame_hooks {
    const dcm_image_params* record;
    DCM_DS* ds;
    uint32_t page;
    int32_t shift;  // right shift of 16-bit samples
    int64_t depth;  // the one-channel depth to make (0: as described)
    IO_DIB_create_fn create;
    IO_raster_set_fn raster_set;
    std::vector<uint16_t> row;
    med_sample_bits bits{};       // the stored bits of 9-to-16-bit samples
    med_sample_bits byte_bits{};  // the stored bits of fewer than 8 in a frame of bytes
    std::vector<uint8_t> bytes{};
};
thread_local frame_hooks* t_frame_hooks = nullptr;

int32_t hooked_DIB_create(void* user, PXDIB* info) {
    frame_hooks* h = t_frame_hooks;
    PXDIB* made = nullptr;
    if (h && info && p_DIB_channel_count_get(info) == 1) {
        const int64_t depth = p_DIB_bit_depth_get(info);
        if ((depth == 16 && h->depth >= 2 && h->depth < 16) || (depth == 8 && h->depth >= 2 && h->depth < 8)) {
            p_DIB_info_create_equal_channels(&made, p_DIB_width_get(info), p_DIB_height_get(info),
                                             p_DIB_colorspace_get(info), 1, h->depth);
            PXResolution resolution{0, 1, 0, 1, 1};
            p_DIB_resolution_get(info, &resolution);
            if (made) p_DIB_resolution_set(made, &resolution);
        } else if (depth <= 8 && h->record->photometric == 3 && h->record->bits_stored <= 8 &&
                   p_DIB_colorspace_get(info) != PX_COLORSPACE_INDEXED) {
            if (DCM_read_DIB_info_make(h->record, &made, h->page) == 0 && made)
                med_palette_fill(h->ds, h->record, made);
        }
    }
    const int32_t result = h ? h->create(user, made ? made : info) : 0;
    if (made) p_DIB_info_delete(made);
    return result;
}

int32_t hooked_raster_set(void* user, const void* row, int64_t index, int64_t count) {
    frame_hooks* h = t_frame_hooks;
    if (!h) return 0;
    if (h->byte_bits.active && count > 0) {
        // Bytes as native ones are delivered: the bits around the stored ones left out.
        const auto n = static_cast<size_t>(count);
        if (h->bytes.size() < n) h->bytes.resize(n);
        std::memcpy(h->bytes.data(), row, n);
        med_samples_mask(h->byte_bits, h->bytes.data(), count);
        row = h->bytes.data();
    } else if ((h->shift > 0 || h->bits.active) && count > 1) {
        const auto n = static_cast<size_t>(count / 2);
        if (h->row.size() < n) h->row.resize(n);
        const auto* in = static_cast<const uint8_t*>(row);
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            h->row[i] = static_cast<uint16_t>(v >> h->shift);
        }
        // The samples as native ones are delivered.
        if (h->bits.active) med_samples_mask(h->bits, h->row.data(), static_cast<int64_t>(n));
        row = h->row.data();
        if (h->depth <= 8) {
            // A page of bytes: each byte is written after the word that holds it was read.
            auto* bytes = reinterpret_cast<uint8_t*>(h->row.data());
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(h->row[i]);
            count = static_cast<int64_t>(n);
        }
    }
    return h->raster_set(user, row, index, count);
}

// The decoder's stream from start to the frame's end (-1: the stream's), through a copy of its
// context whose page creation and rows pass the hooks (and, with a prefix, a marker segment first);
// false when it cannot be made.
bool hooked_context(IO_context* decoder, int64_t start, int64_t frame_end, const uint8_t* prefix, int32_t prefix_length,
                    frame_hooks* hooks, FragmentedStreamReader** reader, IO_context** copy) {
    const int64_t stream_end = stream_end_of(decoder);
    const int64_t end = frame_end >= 0 && frame_end < stream_end ? frame_end : stream_end;
    if (end <= start || FragStream_create(decoder, reader) != 0 ||
        FragStream_prefix_set(*reader, prefix, prefix_length) != 0 ||
        FragStream_fragment_add(*reader, start, end - start) != 0 ||
        DCM_read_fragment_context(decoder, *reader, copy) != 0 || !*copy)
        return false;
    hooks->create = (*copy)->DIB_create_cb;
    hooks->raster_set = (*copy)->raster_set_cb;
    if (hooks->create) (*copy)->DIB_create_cb = hooked_DIB_create;
    if (hooks->raster_set) (*copy)->raster_set_cb = hooked_raster_set;
    return hooks->create && hooks->raster_set;
}

// Warnings (level 1) on the stack.
int32_t warnings_held() {
    int32_t n = 0;
    while (p_KR_err_error_get && p_KR_err_error_get(1, n, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0))
        ++n;
    return n;
}

// The first row that the JPEG decoder's data ended before, from its warning -2051 among the
// warnings after the first `from`; -1 when it gave none.
int64_t jpeg_short_row(int32_t from) {
    int64_t code = 0, row = 0;
    for (int32_t n = from;
         p_KR_err_error_get && p_KR_err_error_get(1, n, nullptr, 0, nullptr, &code, &row, nullptr, nullptr, 0); ++n)
        if (code == -2051) return row;
    return -1;
}

// The JPEG frame through the core's JPEG filter, which makes the page itself through the same load
// chain. The frame's own size must be the one the data set describes. A frame whose data ends
// before its last row (whatever its fragments look like: a fragment cut in its middle still ends
// the frame with its end-of-image marker) loads as the decoder fills it in, with warning 22052;
// *cut_short tells so.
int32_t jpeg_frame_read(IO_context* io, IO_context* decoder, int64_t frame_end, DCM_DS* ds, const dcm_image_params* r,
                        uint32_t page, bool* cut_short) {
    DCM_read_JPEG_start_find(decoder);
    const int64_t start = p_IO_tell(decoder);
    const int32_t precision = jpeg_frame_precision(decoder);
    frame_hooks hooks{r, ds, page, 0, 0, nullptr, nullptr, {}};
    if (r->samples_per_pixel == 1 && precision <= 8 && r->bits_allocated == 8 && r->bits_stored >= 2 &&
        r->bits_stored < 8 && r->photometric != 3) {
        // Fewer than 8 stored bits in a frame of bytes make the page a native frame makes, the
        // bytes keeping their samples' stored patterns, signed ones not extended.
        hooks.depth = r->bits_stored;
        hooks.byte_bits = med_sample_bits_of(8, r->bits_stored, r->high_bit, 0);
    } else if (r->samples_per_pixel == 1) {
        // The filter spreads samples of 9 to 15 bits over the full 16-bit range.
        if (precision > 8 && precision < 16) hooks.shift = 16 - precision;
        const int64_t bits = precision > 8 && precision < 16 ? precision : 16;
        hooks.depth = r->bits_stored > 8 && r->bits_stored < bits ? r->bits_stored : bits;
        // Samples of 8 bits or fewer in a deeper frame make the page of bytes a native frame makes.
        if (precision > 8 && r->bits_stored >= 2 && r->bits_stored <= 8) hooks.depth = r->bits_stored;
        if (precision > 8) {
            const auto stored = static_cast<uint32_t>(hooks.depth);
            hooks.bits = med_sample_bits_of(16, stored, stored == r->bits_stored ? r->high_bit : stored - 1,
                                            stored <= 8 ? 0 : r->pixel_representation);
        }
    }
    // RGB frames are read without a colour transform: the decoder reads the frame behind a marker
    // segment that says so.
    const bool rgb = r->samples_per_pixel == 3 && r->photometric == 4;
    FragmentedStreamReader* reader = nullptr;
    IO_context* hooked = nullptr;
    if (!hooked_context(decoder, start, frame_end, rgb ? kUntransformed : nullptr, rgb ? sizeof kUntransformed : 0,
                        &hooks, &reader, &hooked)) {
        if (hooked) DCM_read_fragment_context_free(hooked, io);
        FragStream_free(reader);
        return error_count() ? error_count() : static_cast<int32_t>(MED_ERR(22017, start, 0));
    }
    void* controls = caller_controls(kJpegFormat);
    PXDIB* header = nullptr;
    int32_t compression = 0;
    if (!controls) {
        if (error_count() == 0) MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    } else if (p_ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, kJpegFormat, hooked, &header, &compression, 1,
                                                 nullptr, controls) == 0 &&
               header) {
        const int64_t w = p_DIB_width_get(header), h = p_DIB_height_get(header);
        if (w != r->columns || h != r->rows) {
            // Refused whole rather than cropped or padded into a page of the data set's size.
            char text[160];
            std::snprintf(text, sizeof(text),
                          "JPEG frame of %lld x %lld pixels where the data set's Columns x Rows is %lld x %lld: a "
                          "frame of another size is not read",
                          static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(r->columns),
                          static_cast<long long>(r->rows));
            MED_ERR_TEXT(22013, w, h, text);
        }
    } else if (error_count() == 0) {
        MED_ERR(22013, 0, 0);
    }
    if (header) p_DIB_info_delete(header);
    if (error_count() == 0) {
        p_IO_seek(hooked, 0, 0);
        frame_hooks* outer = t_frame_hooks;
        t_frame_hooks = &hooks;
        const int32_t held = warnings_held();
        p_ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, kJpegFormat, hooked, 1, 1, nullptr, controls);
        t_frame_hooks = outer;
        const int64_t row = error_count() == 0 ? jpeg_short_row(held) : -1;
        if (row >= 0) {
            MED_WARN(22052, row, page,
                     "JPEG frame cut short: its data ends before the frame's last row (the first value), and the "
                     "decoder filled in the rows from there");
            *cut_short = true;
        }
    }
    if (controls) p_ORb_fltrm_local_ctrl_delete(controls);
    DCM_read_fragment_context_free(hooked, io);
    FragStream_free(reader);
    if (error_count() != 0) return error_count();
    HIORRA image = load_target_of(io);
    if (image && p_iPX_image_is_valid(image) && r->samples_per_pixel == 1) grey16_display_table(io, ds, r, image);
    return error_count();
}

int32_t jpeg2000_frame_read(IO_context* io, IO_context* decoder, int64_t frame_end, DCM_DS* ds,
                            const dcm_image_params* r, uint32_t page) {
    if (p_iPX_comm_comp_attach("JPEG2K") != 0) {
        p_KR_error_clear();
        return static_cast<int32_t>(MED_ERR_TEXT(-3700, 0, 0, "JPEG2K component is required to decode this image"));
    }
    // A grey page of PALETTE COLOR samples is made indexed as it is made.
    frame_hooks hooks{r, ds, page, 0, 0, nullptr, nullptr, {}};
    FragmentedStreamReader* reader = nullptr;
    IO_context* hooked = nullptr;
    if (hooked_context(decoder, p_IO_tell(decoder), frame_end, nullptr, 0, &hooks, &reader, &hooked)) {
        frame_hooks* outer = t_frame_hooks;
        t_frame_hooks = &hooks;
        p_ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, kJpeg2000Format, hooked, 1, 1, nullptr);
        t_frame_hooks = outer;
    } else if (error_count() == 0) {
        MED_ERR(22017, 0, 0);
    }
    if (hooked) DCM_read_fragment_context_free(hooked, io);
    FragStream_free(reader);
    return error_count();
}

// Without an offset table, the JPEG frame of the page is the one whose first fragment holds the
// page's SOI marker counted from the start (a frame may take several fragments). With the stream
// after the empty table: true and the stream at that fragment's item header; false when the
// fragments do not show it (the stream then where it was).
bool jpeg_frame_item_find(IO_context* io, uint32_t page) {
    const int64_t kept = p_IO_tell(io);
    const int64_t end = stream_end_of(io);
    uint32_t frames = 0;
    for (;;) {
        const int64_t at = p_IO_tell(io);
        uint16_t group = 0, element = 0;
        uint32_t length = 0;
        if (!item_header_read(io, &group, &element, &length) || group != kItemGroup || element != kItemElement ||
            int64_t{length} > end - at - 8)
            break;
        uint8_t soi[2] = {};
        if (length >= 2 && p_IO_read(io, soi, 2) == 2 && soi[0] == 0xFF && soi[1] == 0xD8 && ++frames == page) {
            p_IO_seek(io, at, 0);
            return true;
        }
        p_IO_seek(io, at + 8 + length, 0);
    }
    p_IO_seek(io, kept, 0);
    return false;
}

// Word of frames the data set counts that the bytes after page's first fragment cannot hold:
// each needs an item of its own, an RLE one at least its header.
void frames_left_check(DCM_DS* ds, uint32_t page, uint32_t codec, int64_t bytes_after) {
    const uint32_t claimed = ds ? DCM_DS_frames_get(ds) : 0;
    if (claimed <= page) return;
    const int64_t smallest = 8 + (codec == DCM_CODEC_RLE ? 64 : 4);
    const int64_t room = int64_t{page} + std::max<int64_t>(bytes_after, 0) / smallest;
    if (room < int64_t{claimed}) MED_WARN(22060, room, claimed, "");
}

// The bytes at the end of a JPEG frame looked at for its end-of-image marker: an item's pad byte
// and the few bytes some encoders leave after the marker.
constexpr int32_t kJpegTailBytes = 64;

bool end_marker_in(const uint8_t* tail, int32_t n) {
    for (int32_t i = n - 2; i >= 0; --i)
        if (tail[i] == 0xFF && tail[i + 1] == 0xD9) return true;
    return false;
}

// Word of a JPEG frame whose fragments end before its end-of-image marker: the decoder has filled
// in what the cut took, from nothing or from the bytes after it. The frame is one fragment from
// value on, or the reader's fragments: all of them when the offset table bounded them, else those
// up to the next that starts an image of its own.
void jpeg_frame_end_check(IO_context* io, FragmentedStreamReader* reader, bool bounded, int64_t value, uint32_t length,
                          uint32_t page) {
    const int64_t kept = p_IO_tell(io);
    uint8_t tail[kJpegTailBytes];
    int32_t n = 0;
    int64_t bytes = length;
    if (reader) {
        int32_t last = reader->count - 1;
        for (int32_t i = 1; i < reader->count && !bounded; ++i) {
            uint8_t soi[2] = {};
            const YT_STREAM_FRAGMENT& f = reader->fragments[i];
            if (f.length >= 2 && p_IO_seek(io, f.file_offset, 0) >= 0 && p_IO_read(io, soi, 2) == 2 && soi[0] == 0xFF &&
                soi[1] == 0xD8) {
                last = i - 1;
                break;
            }
        }
        bytes = reader->fragments[last].logical_start + reader->fragments[last].length;
        n = static_cast<int32_t>(std::min<int64_t>(bytes, kJpegTailBytes));
        if (FragStream_seek(reader, bytes - n, 0) < 0 || FragStream_read(reader, tail, n) != n) n = 0;
    } else {
        n = static_cast<int32_t>(std::min<int64_t>(length, kJpegTailBytes));
        if (p_IO_seek(io, value + length - n, 0) < 0 || p_IO_read(io, tail, n) != n) n = 0;
    }
    p_IO_seek(io, kept, 0);
    if (!end_marker_in(tail, n))
        MED_WARN(22052, bytes, page,
                 "JPEG frame cut short: its fragments end before its end-of-image marker, and the decoder filled in "
                 "what follows the cut");
}

// ---- RLE frames over fragments ----------------------------------------------------------------------

// The items of the pixel data walked one by one from an item header on, each value a fragment
// of a reader. Empty items add nothing.
struct item_walk {
    IO_context* io;
    int64_t next;       // the next item header
    int64_t end;        // the stream's end
    bool over = false;  // no item follows: the Sequence Delimitation item, the stream's end, or
                        // something that is no item of a length the stream holds

    // The next item's value added to the reader, of the items whose headers start before stop;
    // false when there is none.
    bool add(FragmentedStreamReader* reader, int64_t stop) {
        while (!over && next < stop) {
            uint16_t group = 0, element = 0;
            uint32_t length = 0;
            if ((p_IO_tell(io) != next && p_IO_seek(io, next, 0) < 0) ||
                !item_header_read(io, &group, &element, &length) || group != kItemGroup || element != kItemElement ||
                int64_t{length} > end - (next + 8)) {
                over = true;
                break;
            }
            const int64_t value = next + 8;
            next = value + length;
            if (length == 0) continue;
            if (FragStream_fragment_add(reader, value, length) != 0) {
                over = true;
                break;
            }
            return true;
        }
        return false;
    }
};

void reader_clear(FragmentedStreamReader* r) {
    r->count = 0;
    r->total = 0;
    r->position = 0;
    r->cursor = 0;
}

// Whether the pixel data holds more items after the empty offset table at the stream position
// than the data set counts frames: then frames take several fragments each.
bool items_outnumber_frames(IO_context* io, int64_t end, uint32_t frames) {
    const int64_t kept = p_IO_tell(io);
    int64_t at = kept;
    uint32_t items = 0;
    while (items <= frames) {
        uint16_t group = 0, element = 0;
        uint32_t length = 0;
        if (p_IO_seek(io, at, 0) < 0 || !item_header_read(io, &group, &element, &length) || group != kItemGroup ||
            element != kItemElement || int64_t{length} > end - (at + 8))
            break;
        at += 8 + int64_t{length};
        ++items;
    }
    p_IO_seek(io, kept, 0);
    return items > frames;
}

// The fragments of one RLE frame into the (empty) reader, from the walk's next item on: with a
// positive item_limit, the items within that many bytes (an offset table's frame); else as many
// as the frame can need: its header, then what its segments can take (two bytes a sample each at
// most, without no-op packets). False when not even one fragment is there.
bool rle_fragments_gather(item_walk* walk, FragmentedStreamReader* reader, const rle_geometry& g, int64_t item_limit) {
    const int64_t stop = item_limit > 0 ? walk->next + item_limit : INT64_MAX;
    const int64_t plane_most = 2 * g.width * g.height + 2;
    int64_t need = 64;
    bool header_seen = false;
    while (reader->total < need) {
        // The offset table's items are all taken: what the segments could need is not asked.
        if (!walk->add(reader, stop) || walk->next >= stop) break;
        if (!header_seen && reader->total >= 64) {
            header_seen = true;
            uint8_t h[64];
            FragStream_seek(reader, 0, 0);
            if (FragStream_read(reader, h, 64) != 64) break;
            // The last segment's offset, when the header is one of this layout (else the decoder
            // refuses it from the header alone).
            const uint32_t count = u32_le(h);
            int64_t last = 0;
            bool sound = count == g.segments && count >= 1 && count <= 15;
            for (uint32_t i = 0; sound && i < count; ++i) {
                const int64_t offset = u32_le(h + 4 + 4 * i);
                sound = offset >= 64;
                last = std::max(last, offset);
            }
            if (!sound) break;
            need = std::min<int64_t>(last, 64 + (int64_t{count} - 1) * plane_most) + plane_most;
        }
    }
    FragStream_seek(reader, 0, 0);
    return reader->count > 0;
}

// The reader cut back to the fragments the frame's segments consume before its rows are complete;
// false (the reader kept) when its rows never are.
bool rle_fragments_trim(IO_context* io, FragmentedStreamReader* reader, uint32_t mem_tag, const rle_geometry& g,
                        bool detect) {
    IO_context* copy = nullptr;
    int64_t extent = -1;
    if (DCM_read_fragment_context(io, reader, &copy) == 0 && copy)
        extent = DCM_RLE_frame_extent(copy, mem_tag, g, detect, reader->total);
    DCM_read_fragment_context_free(copy, io);
    FragStream_seek(reader, 0, 0);
    if (extent <= 0) return false;
    int32_t last = 0;
    while (last + 1 < reader->count && reader->fragments[last + 1].logical_start < extent) ++last;
    reader->count = last + 1;
    reader->total = reader->fragments[last].logical_start + reader->fragments[last].length;
    return true;
}

// Page `page` of RLE frames: the frame's fragments read as one stream. With an offset table, the
// table's items; with an empty one, every item for a single frame, one item a frame where there
// are no more items than frames, else as many items as each frame's segments consume before its
// rows are complete, earlier frames walked over that way.
int32_t rle_frame_read(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                       const dcm_image_params* r, PXDIB* info, uint32_t page, int64_t end) {
    rle_geometry g{};
    if (!DCM_RLE_geometry(r, info, &g)) return error_count();
    const bool detect = controls ? controls->detect_continuous_rle != 0 : true;
    const uint32_t frames = std::max<uint32_t>(ds ? DCM_DS_frames_get(ds) : 1, 1);
    uint16_t group = 0, element = 0;
    uint32_t table = 0;
    p_IO_seek(io, r->pixel_position, 0);
    if (!item_header_read(io, &group, &element, &table) || group != kItemGroup || element != kItemElement)
        return static_cast<int32_t>(
            MED_ERR_TEXT(22017, group, element, "Encapsulated pixel data without its offset table item"));
    const bool walked = table == 0 && frames > 1 && items_outnumber_frames(io, end, frames);
    int64_t limit = -1;
    if (!walked) {
        // (Read on from the table's header: going back to it would cost the stream its buffer.)
        if (offset_table_read_on(io, page, &limit, true, group, element, table) != 0) return error_count();
        // Without a table and with no more items than frames, each frame is one item.
        if (table == 0 && frames > 1) limit = 1;
    }
    FragmentedStreamReader* reader = nullptr;
    if (FragStream_create(io, &reader) != 0) return error_count();
    item_walk walk{io, p_IO_tell(io), end};
    // Earlier frames without a table: each one's fragments passed over.
    for (uint32_t k = 1; walked && k < page && error_count() == 0; ++k) {
        reader_clear(reader);
        if (!rle_fragments_gather(&walk, reader, g, -1) || !rle_fragments_trim(io, reader, mem_tag, g, detect)) {
            MED_ERR_TEXT(22017, k, page,
                         "RLE frames without an offset table: the segments of an earlier frame (the first value) "
                         "end before its rows do, so where the page's frame starts is not known");
            break;
        }
        // The next frame starts after this one's last fragment, whatever the gathering met.
        const YT_STREAM_FRAGMENT& f = reader->fragments[reader->count - 1];
        walk.next = f.file_offset + f.length;
        walk.over = false;
    }
    int64_t after = walk.next;
    if (error_count() == 0) {
        reader_clear(reader);
        const int64_t first = walk.next;
        if (!rle_fragments_gather(&walk, reader, g, limit)) {
            MED_ERR_TEXT(22017, first, end,
                         "RLE frame without data: its first fragment is missing or runs past the end of the file");
        } else {
            if (walked && page < frames) rle_fragments_trim(io, reader, mem_tag, g, detect);
            const YT_STREAM_FRAGMENT& last = reader->fragments[reader->count - 1];
            after = last.file_offset + last.length;
        }
    }
    IO_context* copy = nullptr;
    if (error_count() == 0 && reader->count > 1) DCM_read_fragment_context(io, reader, &copy);
    const int64_t length = reader->total;
    // A packet of two bytes gives at most 128: a frame larger than 64 times its segments' bytes
    // cannot be in its fragments, and no page is made for it.
    const int64_t frame = int64_t{r->rows} * r->columns * r->samples_per_pixel * ((r->bits_allocated + 7) / 8);
    if (error_count() == 0 && frame > 64 * (length - 64) + 64 * 15)
        MED_ERR_TEXT(22013, frame, length, "RLE frame larger than its fragments' bytes could ever hold");
    if (error_count() == 0) {
        IO_context* stream = copy ? copy : io;
        if (copy)
            FragStream_seek(reader, 0, 0);
        else
            p_IO_seek(io, reader->fragments[0].file_offset, 0);
        if (p_IO_DIB_create_ex(io, info) == 0 && error_count() == 0)
            DCM_RLE_frame_decode(io, stream, ds, mem_tag, controls, r, info, length);
    }
    DCM_read_fragment_context_free(copy, io);
    FragStream_free(reader);
    if (error_count() == 0) frames_left_check(ds, page, DCM_CODEC_RLE, end - after);
    return error_count();
}

}  // namespace

int32_t DCM_read_encapsulated(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                              const dcm_image_params* r, PXDIB* info, uint32_t page, uint32_t codec) {
    if (codec != DCM_CODEC_JPEG && codec != DCM_CODEC_JPEG2000 && codec != DCM_CODEC_RLE)
        return static_cast<int32_t>(MED_ERR_TEXT(-1005, codec, 0, "An internal error has occurred"));
    // Items and the RLE header are little-endian whatever the data set's order.
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const int64_t end = stream_end_of(io);
    if (codec == DCM_CODEC_RLE) return rle_frame_read(io, ds, mem_tag, controls, r, info, page, end);
    p_IO_seek(io, r->pixel_position, 0);
    bool bare = false;
    if (codec == DCM_CODEC_JPEG) {
        uint8_t soi[2] = {};
        bare = p_IO_read(io, soi, 2) == 2 && soi[0] == 0xFF && soi[1] == 0xD8;
        p_IO_seek(io, r->pixel_position, 0);
    }
    int64_t limit = -1;
    int64_t item = r->pixel_position;
    uint32_t length = 0;
    if (!bare) {
        bool found = false;
        if (codec == DCM_CODEC_JPEG && page > 1) {
            uint16_t group = 0, element = 0;
            uint32_t table = 0;
            if (item_header_read(io, &group, &element, &table) && group == kItemGroup && element == kItemElement &&
                table == 0)
                found = jpeg_frame_item_find(io, page);
            if (!found) p_IO_seek(io, r->pixel_position, 0);
        }
        if (!found && DCM_read_offset_table(io, page, &limit) != 0) return error_count();
        item = p_IO_tell(io);
        uint16_t group = 0, element = 0;
        if (!item_header_read(io, &group, &element, &length) || group != kItemGroup || element != kItemElement)
            return static_cast<int32_t>(MED_ERR(22017, group, element));
        if (int64_t{length} > end - (item + 8)) return static_cast<int32_t>(MED_ERR(22017, length, end - item - 8));
    }

    FragmentedStreamReader* reader = nullptr;
    IO_context* copy = nullptr;
    IO_context* decoder = io;
    // Where the frame's bytes end in the decoder's stream: a single fragment's end (a fragment
    // stream and a bare JPEG stream end with their stream).
    int64_t frame_end = -1;
    if (codec != DCM_CODEC_RLE) {
        if (!bare) {
            p_IO_seek(io, item, 0);
            DCM_read_fragment_list(io, limit, &reader);
            if (reader && DCM_read_fragment_context(io, reader, &copy) == 0 && copy) {
                decoder = copy;
            } else {
                p_IO_seek(io, item + 8, 0);
                frame_end = item + 8 + int64_t{length};
            }
        } else {
            p_IO_seek(io, r->pixel_position, 0);
        }
    }

    switch (codec) {
        case DCM_CODEC_JPEG: {
            bool cut_short = false;
            jpeg_frame_read(io, decoder, frame_end, ds, r, page, &cut_short);
            // A bare stream has no end of its own to be cut at; a frame the decoder found cut
            // short has had its word.
            if (!bare && !cut_short && error_count() == 0)
                jpeg_frame_end_check(io, decoder == copy ? reader : nullptr, limit > 0, item + 8, length, page);
            break;
        }
        case DCM_CODEC_JPEG2000: jpeg2000_frame_read(io, decoder, frame_end, ds, r, page); break;
        default: break;
    }
    DCM_read_fragment_context_free(copy, io);
    FragStream_free(reader);
    if (!bare && error_count() == 0) frames_left_check(ds, page, codec, end - (item + 8 + int64_t{length}));
    return error_count();
}

// ---- the encapsulated document --------------------------------------------------------------------

int32_t DCM_read_document_header(IO_context* io, PXDIB** info, const dcm_image_params* r, uint32_t page,
                                 int32_t* compression) {
    void* controls = caller_controls(kPdfFormat);
    void* user = nullptr;
    IO_metad_item_fn set = nullptr, add = nullptr, get = nullptr;
    p_IO_inst_metad_callback_get(io, &user, &set, &add, &get);
    p_IO_inst_metad_callback_set(io, user, nullptr, nullptr, nullptr);
    p_IO_seek(io, r->document_position, 0);
    if (controls)
        p_ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, kPdfFormat, io, info, compression,
                                          static_cast<int32_t>(page), nullptr, controls);
    p_IO_inst_metad_callback_set(io, user, set, add, get);
    if (controls) p_ORb_fltrm_local_ctrl_delete(controls);
    return error_count();
}

int32_t DCM_read_document(IO_context* io, DCM_DS* ds, uint32_t, const dcm_image_params* r, uint32_t page) {
    if (p_iPX_comm_comp_check("PDF") != 1)
        return static_cast<int32_t>(MED_ERR_TEXT(-3700, 0, 0, "PDF component is required to decode this image"));
    if (r->document_position == 0)
        return static_cast<int32_t>(MED_ERR_TEXT(-2006, 0, 0, "PDF storage file position not found."));
    p_IO_seek(io, r->document_position, 0);
    void* controls = caller_controls(kPdfFormat);
    if (!controls) return error_count();
    p_ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, kPdfFormat, io, static_cast<int32_t>(page), 1, nullptr, controls);
    p_ORb_fltrm_local_ctrl_delete(controls);
    (void)ds;
    return error_count();
}

int32_t DCM_read_document_page_count(IO_context* io, const dcm_image_params* r, uint32_t* pages) {
    if (p_iPX_comm_comp_check("PDF") != 1)
        return static_cast<int32_t>(MED_ERR_TEXT(-3700, 0, 0, "PDF component is required to decode this image"));
    p_IO_seek(io, r->document_position, 0);
    void* controls = caller_controls(kPdfFormat);
    if (!controls) return error_count();
    p_ORb_fltrm_PAGECOUNT_call_param(FLTRM_KIND_FORMAT, kPdfFormat, io, pages, nullptr, controls);
    p_ORb_fltrm_local_ctrl_delete(controls);
    return error_count();
}

}  // namespace med
