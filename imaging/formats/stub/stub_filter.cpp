// A stand-in family: "QSTB", width and height (16-bit little-endian), then one grey byte a pixel.
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"

// Reads a minimal uncompressed grey format and answers the library's queries about it from one
// constant table of functions. The page read, the header step and the page count each parse the
// eight-byte header afresh through the same helper, so they pass no state to one another. The read
// relies on that helper leaving the stream at the first sample, then copies rows until the height
// is reached or an error is recorded.
int32_t MSP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size);

namespace {

constexpr int32_t kHeaderSize = 8;

// Both sizes are at most 65535; the bytes 9, 0, 5, 0 after the signature give 9 by 5. A zero in
// either makes the header invalid.
bool header_of(IO_context* io, int64_t* width, int64_t* height) {
    uint8_t h[kHeaderSize];
    IO_seek(io, 0, 0);
    if (IO_read(io, h, kHeaderSize) != kHeaderSize || std::memcmp(h, "QSTB", 4) != 0) return false;
    *width = load_le16(h + 4);
    *height = load_le16(h + 6);
    return *width > 0 && *height > 0;
}

int32_t detect(IO_context*, const uint8_t* bytes, int32_t count) { return count >= 4 && std::memcmp(bytes, "QSTB", 4) == 0; }

int32_t header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    int64_t width = 0, height = 0;
    if (page != 1 || !header_of(io, &width, &height)) return KR_FAIL(-2052, page, 0);
    if (compression) *compression = 0;
    return DIB_info_create_equal_channels(info, width, height, 2, 1, 8);
}

int32_t read(IO_context* io, void*, int32_t page, int32_t, fltrm_file_state*) {
    int64_t width = 0, height = 0;
    if (page != 1 || !header_of(io, &width, &height)) return KR_FAIL(-2052, page, 0);
    PXDIB* info = nullptr;
    if (DIB_info_create_equal_channels(&info, width, height, 2, 1, 8) != 0) return KR_error_check();
    // The claimed size is weighed against the stream's length before the raster is created, so a
    // short file claiming a huge page stops here.
    if (IO_raster_budget_check(info, IO_stream_length_get(io), 1) != 0) {
        DIB_info_delete(info);
        return KR_error_check();
    }
    IO_DIB_create_ex(io, info);
    DIB_info_delete(info);
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int64_t r = 0; r < height && !KR_error_check(); ++r) {
        // A 9 by 5 file that lacks its last 3 bytes fails at row 4, which gets 6 of its 9 samples.
        if (IO_read(io, row.data(), static_cast<int32_t>(width)) != width) return KR_FAIL(-2051, r, height);
        IO_raster_set(io, row.data(), r, width);
    }
    return KR_error_check();
}

int32_t page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    int64_t width = 0, height = 0;
    if (!header_of(io, &width, &height)) return KR_FAIL(-2052, 0, 0);
    *pages = 1;
    return 0;
}

const fltr_descriptor kDescriptor = {
    .format = FMT_MSP,
    .detect = detect,
    .header_read = header_read,
    .read = read,
    .write = nullptr,
    .page_count = page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = 0,
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

int32_t MSP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
