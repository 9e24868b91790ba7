// libvips linked into a bench as its peer: started on one thread with its operation cache off,
// and the photo-like picture as the packed RGB bytes it wraps from memory.
#pragma once

#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

inline const std::vector<uint8_t>& photo_like_bytes(int64_t width, int64_t height) {
    static const std::vector<uint8_t> bytes = [&] {
        std::vector<uint8_t> p(static_cast<std::size_t>(width * height * 3));
        PXDIB* src = photo_like_dib(width, height);
        for (int64_t y = 0; y < height; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->RowPtrGet(y));
            std::copy(row, row + width * 3, p.begin() + y * width * 3);
        }
        return p;
    }();
    return bytes;
}

}  // namespace bench_picture
