/*
 * Writes one image frame to a stream as run-length coded byte planes behind a 64-byte header.
 * DCM_RLE_frame_encode checks the pixel layout, reserves the header, has DCM_RLE_segment_encode
 * write each plane in turn, then seeks back to fill in the offsets. Each segment walks the whole
 * image again: a row is fetched in converted form, DCM_RLE_plane_get picks one byte per pixel from
 * it, and the PackBits encoder takes the result. Failures travel through the shared error count,
 * so it has to be zero on entry: a record already there stops the loops before their first pass.
 */
#include "rle_encode.h"

#include <cstring>

#include "med_color.h"
#include "med_core.h"

namespace med {

namespace {

// The error count once a record has been made.
int32_t count_after(int64_t) { return error_count(); }

// Photometric codes of the data set (tagutils): 1, 2 MONOCHROME, 4 RGB, 8 YBR_FULL, 9 and 10
// the 4:2:2 forms.
constexpr uint32_t kRGB = 4;
constexpr uint32_t kYbrFull = 8;

// A short write counts as a failure. Nothing is recorded here, so the caller adds the record.
bool put_all(IO_context* io, const void* bytes, int32_t count) { return p_IO_write(io, bytes, count) == count; }

// Shifts rather than a memory copy, so the bytes come out the same on any host: 320 (0x140) is
// stored as 40 01 00 00.
void put_le32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

// An allocation under the tag freed with the scope.
class block {
public:
    block(uint32_t tag, int64_t size) : tag_(tag) {
        // A size of zero or less leaves the pointer null, which callers report just like a failed
        // allocation.
        if (size > 0)
            data_ = static_cast<uint8_t*>(p_KR_memm_alloc(tag, static_cast<uint64_t>(size), __FILE__, __LINE__));
    }
    ~block() {
        if (data_) p_KR_memm_free(tag_, data_, __FILE__, __LINE__);
    }
    block(const block&) = delete;
    block& operator=(const block&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint32_t tag_;
    uint8_t* data_ = nullptr;
};

}  // namespace

void DCM_RLE_plane_get(const PXDIB* info, int32_t segment, uint32_t photometric, const uint8_t* row, uint8_t* plane) {
    const int64_t width = p_DIB_width_get(info);
    // The row holds all three components for every pixel, so the 4:2:2 codes need no subsampling
    // here.
    if (photometric == 9 || photometric == 10) photometric = kYbrFull;
    if ((photometric == 1 || photometric == 2) && p_DIB_bit_depth_get(info) > 16) {
        // 32-bit samples: segment 0 their most significant bytes.
        const int32_t shift = 8 * (3 - segment);
        // With v = 0x11223344, segment 0 shifts by 24 and gives 0x11, segment 3 shifts by 0 and
        // gives 0x44.
        for (int64_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            plane[x] = static_cast<uint8_t>(v >> shift);
        }
    } else if (photometric == 1 || photometric == 2) {
        // Samples are in host order; the shift keeps the plane independent of it.
        const int32_t shift = segment == 0 ? 8 : 0;
        for (int64_t x = 0; x < width; ++x) {
            uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            plane[x] = static_cast<uint8_t>(v >> shift);
        }
    } else if (photometric == kRGB) {
        for (int64_t x = 0; x < width; ++x) plane[x] = row[3 * x + segment];
    } else if (photometric == kYbrFull) {
        med_rgb_to_ybr_component(segment, width, row, plane);
    }
}

int32_t DCM_RLE_segment_encode(IO_context* io, uint32_t mem_tag, const PXDIB* info, int32_t segment,
                               uint32_t photometric) {
    const int64_t width = p_DIB_width_get(info);
    const int64_t height = p_DIB_height_get(info);
    const int64_t depth = p_DIB_bit_depth_get(info);
    const int64_t row_size = p_DIBStd_raster_size_get(info);
    block row(mem_tag, row_size);
    if (!row.data()) return count_after(MED_ERR_TEXT(-1000, row_size, 0, "Global memory has been depleted"));
    block plane(mem_tag, width);
    if (!plane.data()) return count_after(MED_ERR_TEXT(-1000, width, 0, "Global memory has been depleted"));
    IOb_buffer writer{};
    // Five rows, but at least 64 KiB: a row of 13107 bytes (65535) still gets 65536, one of 13108
    // gets 65540.
    const int64_t buffer_size = 5 * row_size < 65536 ? 65536 : 5 * row_size;
    if (p_IOb_init(io, mem_tag, &writer, static_cast<uint32_t>(buffer_size), IOB_MODE_WRITE) != 0) return error_count();
    for (int64_t y = 0; y < height && error_count() == 0; ++y) {
        void* converted = nullptr;
        if (p_IO_raster_convert_get(io, y, &converted) != 0 || !converted) break;
        std::memcpy(row.data(), converted, static_cast<size_t>(row_size));
        const uint8_t* bytes = row.data();
        // At depth 8 the row already is the plane and goes to the encoder directly, whatever the
        // photometric code.
        if (depth != 8) {
            DCM_RLE_plane_get(info, segment, photometric, row.data(), plane.data());
            bytes = plane.data();
        }
        if (p_ORb_TIF_encode_packedbits(&writer, bytes, static_cast<uint32_t>(width)) != 0) {
            // Adds a record only if the encoder left none, so one failure is not reported twice.
            if (error_count() == 0) MED_ERR_TEXT(-2393, y, segment, "Can't write file");
            break;
        }
    }
    // Taken before the writer is closed; afterwards the stream itself must have got at least this
    // far, or buffered bytes were lost.
    const int64_t end = writer.position;
    p_IOb_done(&writer);
    if (error_count() == 0 && p_IO_tell(io) < end) MED_ERR_TEXT(-2393, end, p_IO_tell(io), "Can't write file");
    return error_count();
}

int32_t DCM_RLE_frame_encode(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const PXDIB* info) {
    const int64_t depth = p_DIB_bit_depth_get(info);
    const int64_t bytes_per_pixel = p_DIB_bits_per_channel_get(info) * p_DIB_channel_count_get(info) / 8;
    // Four bytes a pixel are grey samples of 32 bits (four segments); four 8-bit channels are not.
    const bool grey32 = bytes_per_pixel == 4 && p_DIB_channel_count_get(info) == 1;
    if (bytes_per_pixel == 4 && !grey32) return count_after(MED_ERR_TEXT(-200, depth, 0, "Not implemented"));
    if (bytes_per_pixel < 1 || bytes_per_pixel > 4)
        return count_after(MED_ERR_TEXT(-2112, depth, 0, "Invalid bitcount (depth) for this format"));
    // The PackBits encoder is the core's TIFF writer's; a core without it cannot encode.
    if (!p_ORb_TIF_encode_packedbits) return count_after(MED_ERR_TEXT(-200, depth, 1, "Not implemented"));
    const uint32_t photometric = DCM_DS_photometric_get(ds);
    const int64_t header = p_IO_tell(io);
    uint8_t table[64] = {};
    put_le32(table, static_cast<uint32_t>(bytes_per_pixel));
    if (!put_all(io, table, 64)) return count_after(MED_ERR_TEXT(-2393, header, 64, "Can't write file"));
    for (int32_t i = 0; i < bytes_per_pixel && error_count() == 0; ++i) {
        const int64_t start = p_IO_tell(io);
        // Offsets count from the header's first byte, so the first is 64. If that segment takes
        // 101 bytes it is padded to 102, and the second offset is 166.
        put_le32(table + 4 + 4 * i, static_cast<uint32_t>(start - header));
        if (DCM_RLE_segment_encode(io, mem_tag, info, i, photometric) != 0) break;
        if (((p_IO_tell(io) - start) & 1) != 0) {
            const uint8_t zero = 0;
            if (!put_all(io, &zero, 1)) MED_ERR_TEXT(-2393, p_IO_tell(io), 1, "Can't write file");
        }
    }
    // After a failure the header on the stream still has zero offsets, and the bytes written so
    // far stay there.
    if (error_count() != 0) return error_count();
    const int64_t end = p_IO_tell(io);
    // The segment count went out with the first write, so only the 60 bytes after it are replaced.
    // The last seek puts the stream behind the frame again, where the caller goes on writing.
    if (p_IO_seek(io, header + 4, 0) < 0 || !put_all(io, table + 4, 60) || p_IO_seek(io, end, 0) < 0)
        MED_ERR_TEXT(-2393, header, end, "Can't write file");
    return error_count();
}

}  // namespace med
