// The raw LZW format: a headerless file holding one image as a single TIFF-style LZW code stream of
// its rows. Nothing in the file describes the image: the caller's controls give width, height,
// depth, 16-bit byte order and row alignment. Sizes that only the controls name are still bounded
// by what the stream could hold, and depths the row stage cannot unpack are refused.
#include <cstring>

#include "gif_pvt.h"

namespace lzw {
namespace {

// A code of 9 to 12 bits gives at most 4096 bytes; beyond the floor the stream must match.
constexpr int64_t kImageFloor = int64_t{16} << 20;

bool depth_accepted(int32_t d) { return d == 1 || d == 4 || d == 8 || d == 12 || d == 16 || d == 24; }

}  // namespace

int32_t LZW_raw_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    const int64_t start = p_IO_tell(io);
    tag_scope scope;
    p_IO_byte_order_set(io, 0);
    RawControlBlock c{};
    if (controls) std::memcpy(&c, controls, sizeof(c));
    const int32_t depth = c.bits_per_pixel;
    if (c.width <= 0 || c.height <= 0 || c.width > (int64_t{1} << 31) || c.height > (int64_t{1} << 31) ||
        !depth_accepted(depth) || c.alignment < 0) {
        // No depth (the default) or one the rows cannot be unpacked from: refuse before reading.
        LZW_ERR(-3320, depth, c.width);
        return error_count();
    }
    const int64_t align = c.alignment == 0 ? 1 : c.alignment;
    int64_t stride = depth == 1 ? (c.width + 7) / 8 : depth == 4 ? (c.width + 1) / 2 : depth * c.width / 8;
    stride = (stride + align - 1) / align * align;
    const int64_t total = stride * c.height;
    const int64_t left = stream_length(io) - start;
    if (total / c.height != stride || (total > kImageFloor && (left < 0 || total / 4096 > left))) {
        LZW_ERR(-2051, total, left);
        return error_count();
    }
    const PXResolution res{0, 1, 0, 1, 2};
    PXDIB* dib = nullptr;
    const bool grey16 = depth >= 9 && depth <= 16;
    if (p_DIB_info_create_cnvt_res(&dib, c.width, c.height, depth, grey16 ? 503 : 0, &res) != 0 || !dib) {
        if (error_count() == 0) LZW_ERR(-2095, depth, 0);
        return error_count();
    }
    if (depth <= 8) {
        PXRGBQuad* palette = p_DIB_palette_pointer_get(dib);
        if (!palette) {
            p_DIB_palette_alloc(dib);
            palette = p_DIB_palette_pointer_get(dib);
        }
        const int32_t n = 1 << depth;
        for (int32_t i = 0; palette && i < n; ++i) {
            const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
            palette[i] = {v, v, v, 0};
        }
    }
    if (p_IO_DIB_create_ex(io, dib) != 0) {
        if (error_count() == 0) LZW_ERR(-2095, 0, 0);
    } else {
        PXResolution attribute = res;
        p_IO_attribute_set(io, 4, reinterpret_cast<intptr_t>(&attribute));
        const int64_t row_size = p_IO_raster_size_get(dib);
        // Padded: the row unpacker moves whole 8-byte words.
        auto* image = static_cast<uint8_t*>(scope.alloc(static_cast<uint64_t>(total + 16)));
        auto* out = static_cast<uint8_t*>(scope.alloc(static_cast<uint64_t>(std::max(row_size, stride))));
        if (image && out) {
            std::memset(image, 0, static_cast<size_t>(total + 16));
            strip_damage damage;
            const int64_t produced = strip_decode(io, scope.tag, image, total, nullptr, &damage);
            int64_t at = 0;
            const char* text = nullptr;
            // The stream's rows after damage, or after its end, are not the file's: the image loads
            // with one warning naming the row they stop at.
            if (produced >= 0 && error_count() == 0 && strip_damage_found(damage, produced, total, &at, &text)) {
                LZW_WARN(-2650, at / stride, c.height, text);
            }
            if (produced >= 0 && error_count() == 0) {
                for (int64_t y = 0; y < c.height; ++y) {
                    uint8_t* row = image + y * stride;
                    if (grey16 && c.fill_order != 1) {
                        p_iPX_IP_raster_byte_order_change(16, std::min<int64_t>(c.width, stride / 2), 1, row);
                    }
                    std::memset(out, 0, static_cast<size_t>(std::max(row_size, stride)));
                    if (depth == 4 || depth == 12) {
                        p_iPX_IP_raster_unpack(1, 0, depth, c.width, row, out, row_size);
                    } else {
                        // A copy, so that the last row is padded to the row size as well.
                        std::memcpy(out, row, static_cast<size_t>(std::min(stride, row_size)));
                    }
                    if (p_IO_raster_set(io, out, y, row_size) != 0) break;
                }
            }
        }
    }
    p_DIB_info_delete(dib);
    if (error_count() != 0) p_IO_seek(io, start, 0);
    return error_count();
}

}  // namespace lzw
