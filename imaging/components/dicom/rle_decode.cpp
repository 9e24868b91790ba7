// The RLE Lossless frame decoder (rle_decode.h).
#include "rle_decode.h"

#include <algorithm>
#include <cstring>

#include "dcm_read.h"
#include "io/io_block.h"
#include "med_component.h"
#include "med_core.h"
#include "med_depth.h"
#include "med_grey.h"
#include "model/page_attributes.h"

namespace med {

namespace {

constexpr int64_t kHeaderBytes = 64;
constexpr uint32_t kSegmentsMax = 15;
// Rows of the first segment looked at, and how many of them must run over their end, before a
// segment is taken as one continuous run of packets.
constexpr int64_t kDetectRows = 10;
constexpr int64_t kOverrunRows = 3;

// The bytes of one segment, read through the core's block buffer and never past the fragment.
struct segment_source {
    IOb_buffer* b;
    int64_t left;

    bool byte(uint8_t* v) {
        if (left <= 0) return false;
        if (b->available >= 1 && b->mode == IOB_MODE_READ) {
            *v = b->buffer[b->offset++];
            ++b->position;
            --b->available;
        } else if (p_IOb_byte_read(b, v) != 1) {
            left = 0;
            return false;
        }
        --left;
        return true;
    }
    // Up to n bytes into out (null: skipped); how many there were.
    int64_t bytes(uint8_t* out, int64_t n) {
        n = std::min(n, left);
        int64_t done = 0;
        uint8_t scratch[128];
        while (done < n) {
            const int64_t from_buffer = std::min<int64_t>(b->mode == IOB_MODE_READ ? b->available : 0, n - done);
            if (from_buffer > 0) {
                if (out) std::memcpy(out + done, b->buffer + b->offset, static_cast<size_t>(from_buffer));
                b->offset += from_buffer;
                b->position += from_buffer;
                b->available -= from_buffer;
                done += from_buffer;
                continue;
            }
            const int64_t piece = std::min<int64_t>(n - done, out ? n - done : int64_t{sizeof scratch});
            if (p_IOb_read(b, out ? out + done : scratch, static_cast<uint32_t>(piece)) != 1) {
                left = 0;
                return done;
            }
            done += piece;
        }
        left -= done;
        return done;
    }
};

// Decodes packets into buffer[filled, capacity) until at least `wanted` bytes are there or the
// segment ends; packets past the capacity are cut. Returns the new fill; ended when the segment
// ran out first.
int64_t packets_decode(segment_source& src, uint8_t* buffer, int64_t filled, int64_t wanted, int64_t capacity,
                       bool* ended, bool* overflowed) {
    int64_t f = filled;
    while (f < wanted) {
        uint8_t control = 0;
        if (!src.byte(&control)) {
            *ended = true;
            break;
        }
        const auto n = static_cast<int8_t>(control);
        if (n >= 0) {
            const int64_t count = int64_t{n} + 1;
            const int64_t fits = std::min(count, capacity - f);
            const int64_t got = src.bytes(buffer + f, fits);
            if (got < fits) {
                f += got;
                *ended = true;
                break;
            }
            if (fits < count) {
                *overflowed = true;
                if (src.bytes(nullptr, count - fits) < count - fits) {
                    f += fits;
                    *ended = true;
                    break;
                }
            }
            f += fits;
        } else if (n != -128) {
            uint8_t value = 0;
            if (!src.byte(&value)) {
                *ended = true;
                break;
            }
            const int64_t count = 1 - int64_t{n};
            const int64_t fits = std::min(count, capacity - f);
            std::memset(buffer + f, value, static_cast<size_t>(fits));
            f += fits;
        }
    }
    return f;
}

// Whether the first rows of a segment run their packets over the row ends. What a row's last
// packet put past its end counts towards the next row, as a decoder of such segments takes it.
bool runs_over_rows(segment_source& src, int64_t width, int64_t height) {
    int64_t overruns = 0, carried = 0;
    for (int64_t r = 0; r < std::min(height, kDetectRows); ++r) {
        int64_t sum = carried;
        while (sum < width) {
            uint8_t control = 0;
            if (!src.byte(&control)) return overruns >= kOverrunRows;
            const auto n = static_cast<int8_t>(control);
            if (n >= 0) {
                if (src.bytes(nullptr, int64_t{n} + 1) < int64_t{n} + 1) return overruns >= kOverrunRows;
                sum += int64_t{n} + 1;
            } else if (n != -128) {
                uint8_t value = 0;
                if (!src.byte(&value)) return overruns >= kOverrunRows;
                sum += 1 - int64_t{n};
            }
        }
        if (sum > width) ++overruns;
        carried = std::min(sum - width, width);
    }
    return overruns >= kOverrunRows;
}

uint32_t u32_le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The row buffer of the decoder: a row of every channel, 16-bit samples twice that.
int64_t row_buffer_size(const rle_geometry& g) {
    switch (g.layout) {
        case rle_layout::grey8: return g.width;
        case rle_layout::grey16: return 2 * g.width;
        case rle_layout::grey32: return 4 * g.width;
        default: return 3 * g.width;
    }
}

// The rows of one segment to the sink; *short_at is the first row its bytes did not complete
// (the height when they all came).
int32_t segment_decode(IO_context* io, uint32_t mem_tag, const rle_geometry& g, uint32_t segment, bool continuous,
                       int64_t segment_bytes, rle_row_sink sink, void* user, int64_t* short_at) {
    const int64_t row_size = row_buffer_size(g);
    // A continuous segment is decoded whole, with a row of slack for its last packet.
    const int64_t size = continuous ? g.width * g.height + row_size : row_size;
    auto* buffer = static_cast<uint8_t*>(p_KR_memm_alloc(mem_tag, static_cast<uint64_t>(size), __FILE__, __LINE__));
    if (!buffer) return static_cast<int32_t>(MED_ERR(22024, size, mem_tag));
    IOb_buffer b{};
    const int64_t window = std::clamp<int64_t>(5 * row_size, 64, 1 << 20);
    if (p_IOb_init(io, mem_tag, &b, static_cast<uint32_t>(window), IOB_MODE_READ) != 0) {
        p_KR_memm_free(mem_tag, buffer, __FILE__, __LINE__);
        return error_count();
    }
    segment_source src{&b, segment_bytes};
    bool ended = false, overflowed = false;
    if (continuous) {
        const int64_t filled = packets_decode(src, buffer, 0, g.width * g.height, size, &ended, &overflowed);
        *short_at = filled < g.width * g.height ? filled / g.width : g.height;
        for (int64_t r = 0; r < g.height && r * g.width < filled; ++r) {
            const int64_t have = std::min(g.width, filled - r * g.width);
            if (have < g.width) std::memset(buffer + r * g.width + have, 0, static_cast<size_t>(g.width - have));
            sink(user, segment, r, buffer + r * g.width, g.width);
        }
    } else {
        int64_t r = 0;
        *short_at = g.height;
        for (; r < g.height && !ended; ++r) {
            const int64_t filled = packets_decode(src, buffer, 0, g.width, row_size, &ended, &overflowed);
            if (filled == 0 && ended) break;
            // Whatever the last packet put past the row's end is dropped.
            if (filled < g.width) {
                std::memset(buffer + filled, 0, static_cast<size_t>(g.width - filled));
                if (ended) *short_at = r;
            }
            sink(user, segment, r, buffer, g.width);
        }
        if (*short_at == g.height && r < g.height) *short_at = r;
    }
    if (overflowed) MED_WARN(-400, segment, 0, "Compression error");
    p_KR_memm_free(mem_tag, buffer, __FILE__, __LINE__);
    p_IOb_done(&b);
    return error_count();
}

}  // namespace

bool DCM_RLE_geometry(const dcm_image_params* r, PXDIB* info, rle_geometry* out) {
    *out = rle_geometry{r->columns, r->rows, rle_layout::grey8, 1};
    const int64_t depth = info ? p_DIB_bit_depth_get(info) : 0;
    bool known = false;
    if (r->samples_per_pixel == 1 && r->bits_allocated == 8 && depth <= 8 && depth > 1) {
        known = true;
    } else if (r->samples_per_pixel == 1 && r->bits_allocated == 16 && depth > 1 && depth <= 16) {
        // Samples of 8 bits or fewer in words make the page of bytes that 8-bit words make.
        *out = rle_geometry{r->columns, r->rows, rle_layout::grey16, 2};
        known = r->photometric != 3;
    } else if (r->samples_per_pixel == 1 && r->bits_allocated == 32 && depth > 16 && depth <= 32) {
        *out = rle_geometry{r->columns, r->rows, rle_layout::grey32, 4};
        known = r->photometric != 3;
    } else if (r->samples_per_pixel == 3 && r->bits_allocated == 8 && depth == 24) {
        const bool ybr = r->photometric == 8;
        *out = rle_geometry{r->columns, r->rows, ybr ? rle_layout::ybr8 : rle_layout::rgb8, 3};
        known = r->photometric == 4 || ybr;
    }
    // The page must be the frame the data set describes.
    if (known && info) {
        known = p_DIB_width_get(info) == r->columns && p_DIB_height_get(info) == r->rows &&
                p_DIB_channel_count_get(info) == r->samples_per_pixel;
    }
    if (!known || out->width <= 0 || out->height <= 0) {
        MED_ERR_TEXT(22013, r->bits_allocated, r->photometric,
                     "RLE frames of this layout are not decoded (the values: bits allocated, photometric "
                     "interpretation)");
        return false;
    }
    return true;
}

namespace {

// The segment offsets of the RLE header the context stands at, for a frame of `length` bytes: as
// many segments as the layout has byte planes, each starting after the header and inside the
// frame. Null when they fit, else the fault (its values in *v1, *v2).
const char* header_read(IO_context* io, const rle_geometry& g, int64_t length, int64_t offsets[kSegmentsMax],
                        int64_t* v1, int64_t* v2) {
    uint8_t header[kHeaderBytes];
    *v1 = length;
    *v2 = 0;
    if (length < kHeaderBytes || p_IO_read(io, header, kHeaderBytes) != kHeaderBytes)
        return "RLE frame shorter than its 64-byte header";
    const uint32_t count = u32_le(header);
    *v1 = count;
    *v2 = g.segments;
    if (count != g.segments || count > kSegmentsMax)
        return "RLE header names another number of segments than the frame's samples have byte planes";
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = u32_le(header + 4 + 4 * i);
        *v1 = i;
        *v2 = offsets[i];
        if (offsets[i] < kHeaderBytes || offsets[i] >= length)
            return "RLE segment offset outside the frame's data (the first value names the segment)";
    }
    return nullptr;
}

// Whether the frame's segments run their packets over row ends, from its first segment, which
// ends at `end`; the context at the header at header_at.
bool frame_is_continuous(IO_context* io, uint32_t mem_tag, const rle_geometry& g, int64_t header_at, int64_t offset,
                         int64_t end, bool* failed) {
    IOb_buffer b{};
    p_IO_seek(io, header_at + offset, 0);
    if (p_IOb_init(io, mem_tag, &b, 4096, IOB_MODE_READ) != 0) {
        *failed = true;
        return false;
    }
    segment_source src{&b, end - offset};
    const bool continuous = runs_over_rows(src, g.width, g.height);
    p_IOb_done(&b);
    return continuous;
}

// The bytes a segment's rows take, walked as the decoder consumes them without storing anything:
// row by row (what a row's last packet puts past its end dropped), or over the whole plane for a
// continuous segment. -1 when the segment ends first.
int64_t segment_walk(segment_source& src, const rle_geometry& g, bool continuous) {
    const int64_t start = src.left;
    const int64_t rows = continuous ? 1 : g.height;
    const int64_t wanted = continuous ? g.width * g.height : g.width;
    for (int64_t r = 0; r < rows; ++r) {
        int64_t sum = 0;
        while (sum < wanted) {
            uint8_t control = 0;
            if (!src.byte(&control)) return -1;
            const auto n = static_cast<int8_t>(control);
            if (n >= 0) {
                if (src.bytes(nullptr, int64_t{n} + 1) < int64_t{n} + 1) return -1;
                sum += int64_t{n} + 1;
            } else if (n != -128) {
                uint8_t value = 0;
                if (!src.byte(&value)) return -1;
                sum += 1 - int64_t{n};
            }
        }
    }
    return start - src.left;
}

}  // namespace

int64_t DCM_RLE_frame_extent(IO_context* io, uint32_t mem_tag, const rle_geometry& g, bool detect_continuous,
                             int64_t length) {
    const int64_t header_at = p_IO_tell(io);
    int64_t offsets[kSegmentsMax] = {};
    int64_t v1 = 0, v2 = 0;
    if (header_read(io, g, length, offsets, &v1, &v2) != nullptr || g.width <= 0 || g.height <= 0 ||
        g.width * g.height / g.width != g.height) {
        p_IO_seek(io, header_at, 0);
        return -1;
    }
    // Every segment but the one that starts last ends where another begins; the decoder looks at
    // the first one for packets over row ends.
    uint32_t last = 0;
    int64_t first_end = length;
    for (uint32_t i = 0; i < g.segments; ++i) {
        if (offsets[i] > offsets[last]) last = i;
        if (offsets[i] > offsets[0] && offsets[i] < first_end) first_end = offsets[i];
    }
    bool failed = false;
    const bool continuous =
        detect_continuous && frame_is_continuous(io, mem_tag, g, header_at, offsets[0], first_end, &failed);
    IOb_buffer b{};
    p_IO_seek(io, header_at + offsets[last], 0);
    if (failed || p_IOb_init(io, mem_tag, &b, 4096, IOB_MODE_READ) != 0) {
        p_IO_seek(io, header_at, 0);
        return -1;
    }
    segment_source src{&b, length - offsets[last]};
    const int64_t taken = segment_walk(src, g, continuous);
    p_IOb_done(&b);
    p_IO_seek(io, header_at, 0);
    return taken < 0 ? -1 : offsets[last] + taken;
}

int32_t DCM_RLE_frame_decode_to(IO_context* io, uint32_t mem_tag, const rle_geometry& g, bool detect_continuous,
                                int64_t fragment_length, rle_row_sink sink, void* user) {
    const int64_t header_at = p_IO_tell(io);
    int64_t offsets[kSegmentsMax] = {};
    int64_t v1 = 0, v2 = 0;
    if (const char* fault = header_read(io, g, fragment_length, offsets, &v1, &v2))
        return static_cast<int32_t>(MED_ERR_TEXT(22013, v1, v2, fault));
    const uint32_t count = g.segments;
    // The raster the frame decodes into is known before anything is decoded.
    const int64_t plane = g.width * g.height;
    if (g.width <= 0 || g.height <= 0 || plane / g.width != g.height)
        return static_cast<int32_t>(MED_ERR_TEXT(22013, g.width, g.height, "RLE frame of a size that cannot be held"));

    // A segment ends where the next one begins: packets missing from one must not be taken from
    // the next plane's bytes.
    int64_t ends[kSegmentsMax] = {};
    for (uint32_t i = 0; i < count; ++i) {
        ends[i] = fragment_length;
        for (uint32_t j = 0; j < count; ++j)
            if (offsets[j] > offsets[i] && offsets[j] < ends[i]) ends[i] = offsets[j];
    }

    bool failed = false;
    const bool continuous =
        detect_continuous && frame_is_continuous(io, mem_tag, g, header_at, offsets[0], ends[0], &failed);
    if (failed) return error_count();
    int64_t short_segment = -1, short_row = g.height;
    for (uint32_t i = 0; i < count && error_count() == 0; ++i) {
        p_IO_seek(io, header_at + offsets[i], 0);
        int64_t short_at = g.height;
        segment_decode(io, mem_tag, g, i, continuous, ends[i] - offsets[i], sink, user, &short_at);
        if (short_at < g.height && short_segment < 0) {
            short_segment = i;
            short_row = short_at;
        }
    }
    // The frame is delivered as far as its bytes go, and the reader is told where they ended.
    if (short_segment >= 0 && error_count() == 0)
        MED_WARN(22052, short_segment, short_row,
                 "RLE frame cut short: a segment ends before the frame's last row, and what it lacks is left at zero");
    p_IO_seek(io, header_at + fragment_length, 0);
    return error_count();
}

namespace {

struct chain_sink {
    IO_context* io;
    const rle_geometry* g;
    uint8_t* frame;   // YBR: the whole frame, interleaved; 16-bit grey: the high bytes
    uint16_t* words;  // 16-bit grey: one row of samples
    // 16-bit grey: sign extension of narrower signed samples, the samples' range without padding.
    bool is_signed;
    int64_t depth;
    bool padding_on;
    uint16_t padding;
    int64_t minimum, maximum;
    med_sample_bits bits{};  // grey: the stored bits of the samples
};

void words_row(chain_sink* s, int64_t row, const uint8_t* low, int64_t count) {
    const uint8_t* high = s->frame + row * s->g->width;
    uint16_t* v = s->words;
    for (int64_t x = 0; x < count; ++x) v[x] = static_cast<uint16_t>(high[x] << 8 | low[x]);
    if (s->bits.active) med_samples_mask(s->bits, v, count);
    if (s->depth <= 8) {
        // A page of bytes: each sample is the low byte of its masked word, written over the word
        // that held it once that word is read.
        auto* bytes = reinterpret_cast<uint8_t*>(v);
        for (int64_t x = 0; x < count; ++x) bytes[x] = static_cast<uint8_t>(v[x]);
        p_IO_raster_set(s->io, bytes, row, count);
        return;
    }
    for (int64_t x = 0; x < count; ++x) {
        if (s->padding_on && v[x] == s->padding) continue;
        const int64_t value = s->is_signed ? int64_t{static_cast<int16_t>(v[x])} : int64_t{v[x]};
        s->minimum = std::min(s->minimum, value);
        s->maximum = std::max(s->maximum, value);
    }
    p_IO_raster_set(s->io, v, row, 2 * count);
}

void chain_row(void* user, uint32_t segment, int64_t row, const uint8_t* bytes, int64_t count) {
    auto* s = static_cast<chain_sink*>(user);
    switch (s->g->layout) {
        case rle_layout::grey8:
            if (s->bits.active) {
                std::memcpy(s->frame, bytes, static_cast<size_t>(count));
                med_samples_mask(s->bits, s->frame, count);
                bytes = s->frame;
            }
            p_IO_raster_set(s->io, bytes, row, count);
            break;
        case rle_layout::grey16:
            // Segment 0 holds the high bytes, kept until segment 1 brings the low ones.
            if (segment == 0)
                std::memcpy(s->frame + row * s->g->width, bytes, static_cast<size_t>(count));
            else
                words_row(s, row, bytes, count);
            break;
        case rle_layout::grey32: {
            // Segment 0 holds the most significant bytes: kept in that order until the frame is whole.
            uint8_t* out = s->frame + row * s->g->width * 4 + segment;
            for (int64_t x = 0; x < count; ++x) out[4 * x] = bytes[x];
            break;
        }
        case rle_layout::rgb8: p_IO_raster_plane_set(s->io, bytes, row, count, static_cast<int32_t>(segment)); break;
        case rle_layout::ybr8: {
            uint8_t* out = s->frame + row * s->g->width * 3 + segment;
            for (int64_t x = 0; x < count; ++x) out[3 * x] = bytes[x];
            break;
        }
    }
}

}  // namespace

int32_t DCM_RLE_frame_decode(IO_context* io, IO_context* stream, DCM_DS* ds, uint32_t mem_tag,
                             const dcm_controls* controls, const dcm_image_params* record, PXDIB* info,
                             int64_t fragment_length) {
    rle_geometry g{};
    if (!DCM_RLE_geometry(record, info, &g)) return error_count();
    chain_sink sink{
        io,    &g, nullptr,   nullptr,  record->pixel_representation == 1, info ? p_DIB_bit_depth_get(info) : 16,
        false, 0,  INT64_MAX, INT64_MIN};
    if (g.layout == rle_layout::grey8 || g.layout == rle_layout::grey16)
        sink.bits = g.layout == rle_layout::grey8
                        ? med_sample_bits_of(8, record->bits_stored, record->high_bit, 0)
                        : med_sample_bits_of(16, record->bits_stored, record->high_bit,
                                             sink.depth <= 8 ? 0 : record->pixel_representation);
    if (g.layout == rle_layout::ybr8 || g.layout == rle_layout::grey16 || g.layout == rle_layout::grey32 ||
        (g.layout == rle_layout::grey8 && sink.bits.active)) {
        // The three planes are needed together to turn YBR into RGB; a 16- or 32-bit sample needs
        // all of its bytes; masked 8-bit samples need a row to be masked in.
        const int64_t planes = g.layout == rle_layout::ybr8 ? 3 : g.layout == rle_layout::grey32 ? 4 : 1;
        const int64_t rows = g.layout == rle_layout::grey8 ? 1 : g.height;
        const uint64_t bytes = static_cast<uint64_t>(g.width * rows * planes);
        sink.frame = static_cast<uint8_t*>(p_KR_memm_alloc(mem_tag, bytes, __FILE__, __LINE__));
        if (!sink.frame) return static_cast<int32_t>(MED_ERR(22024, static_cast<int64_t>(bytes), mem_tag));
        std::memset(sink.frame, 0, bytes);
    }
    if (g.layout == rle_layout::grey16) {
        sink.words =
            static_cast<uint16_t*>(p_KR_memm_alloc(mem_tag, static_cast<uint64_t>(g.width) * 2, __FILE__, __LINE__));
        if (!sink.words) {
            p_KR_memm_free(mem_tag, sink.frame, __FILE__, __LINE__);
            return static_cast<int32_t>(MED_ERR(22024, g.width * 2, mem_tag));
        }
        uint32_t on = 0;
        int32_t padding = 0;
        if (ds) DCM_DS_padding_get(ds, &on, &padding, nullptr);
        sink.padding_on = on != 0;
        sink.padding = static_cast<uint16_t>(padding);
    }
    const bool detect = controls ? controls->detect_continuous_rle != 0 : true;
    DCM_RLE_frame_decode_to(stream, mem_tag, g, detect, fragment_length, chain_row, &sink);
    if (g.layout == rle_layout::ybr8 && error_count() == 0) {
        for (int64_t r = 0; r < g.height; ++r) {
            uint8_t* row = sink.frame + r * g.width * 3;
            med_ybr_to_rgb(row, g.width, record->photometric);
            p_IO_raster_set(io, row, r, g.width * 3);
        }
    }
    if (g.layout == rle_layout::grey32 && error_count() == 0) {
        // The samples in host order, their range for a burn without a window of the file's own.
        const bool is_signed = record->pixel_representation == 1;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        const int64_t count = g.width * g.height;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* b = sink.frame + 4 * i;
            const uint32_t v = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
            std::memcpy(sink.frame + 4 * i, &v, 4);
            const int64_t value = is_signed ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
        const bool burn = DCM_read_burns_32(record, controls ? controls : &kDcmControlDefaults);
        for (int64_t r = 0; r < g.height; ++r) {
            uint8_t* row = sink.frame + r * g.width * 4;
            if (burn && ds) DCM_burn_32(ds, record, lo, hi, row, g.width);
            p_IO_raster_set(io, row, r, g.width * 4);
        }
    }
    if (g.layout == rle_layout::grey16 && sink.depth > 8 && error_count() == 0 && ds) {
        // The page carries the 16-bit display table a native page of these samples gets.
        uint8_t* table = nullptr;
        p_IO_attribute_set(io, PX_PAGE_ATTR_GREY_LUT16_GET, static_cast<int64_t>(reinterpret_cast<intptr_t>(&table)));
        if (sink.minimum > sink.maximum) sink.minimum = sink.maximum = 0;
        if (table) med_grey_display_table_fill(ds, record, sink.minimum, sink.maximum, table);
    }
    if (sink.words) p_KR_memm_free(mem_tag, sink.words, __FILE__, __LINE__);
    if (sink.frame) p_KR_memm_free(mem_tag, sink.frame, __FILE__, __LINE__);
    return error_count();
}

}  // namespace med
