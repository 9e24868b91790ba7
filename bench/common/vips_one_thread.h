// libvips linked into a bench as its peer: started on one thread with its operation cache off,
// and the photo-like picture as the packed RGB bytes it wraps from memory.
#pragma once

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "photo_like_dib.h"

namespace bench_picture {

// False (with a message naming the program) when libvips does not start.
inline bool vips_one_thread_start(const char* program) {
    if (VIPS_INIT(program) != 0) {
        std::fprintf(stderr, "%s: vips start-up failed\n", program);
        return false;
    }
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    return true;
}

// The picture of each size is made once; a bench asking for two sizes gets two pictures.
inline const std::vector<uint8_t>& photo_like_bytes(int64_t width, int64_t height) {
    static std::map<std::pair<int64_t, int64_t>, std::vector<uint8_t>> made;
    std::vector<uint8_t>& p = made[{width, height}];
    if (p.empty()) {
        p.resize(static_cast<std::size_t>(width * height * 3));
        PXDIB* src = photo_like_dib(width, height);
        for (int64_t y = 0; y < height; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->RowPtrGet(y));
            std::copy(row, row + width * 3, p.begin() + y * width * 3);
        }
    }
    return p;
}

// Wraps packed RGB bytes, runs op(in, &out) (0 on success) and writes the result to memory: its
// length, or 0 when a step failed.
template <class Op>
inline std::size_t vips_rgb_to_memory(const std::vector<uint8_t>& pixels, int64_t width, int64_t height, Op op) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), static_cast<int>(width),
                                               static_cast<int>(height), 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    std::size_t length = 0;
    void* result = nullptr;
    if (in && op(in, &out) == 0) result = vips_image_write_to_memory(out, &length);
    if (out) g_object_unref(out);
    if (in) g_object_unref(in);
    g_free(result);
    return result ? length : 0;
}

}  // namespace bench_picture
