/*
 * Holds per-channel bit depths and derives from them the sum per pixel and the sample size that
 * stores the deepest channel.
 */
#include "px_channel_depths.h"

#include <algorithm>

#include "runtime/px_exception.h"

int64_t PX_storage_bits_for_depth(int64_t depth) {
    if (depth < 0 || depth > 32) PX_RAISE(-1, "Unsupported depth specified.", depth, 0);
    if (depth <= 8) return 8;
    if (depth <= 16) return 16;
    return 32;
}

PXChannelDepths::PXChannelDepths(const int64_t* depths, int64_t count) {
    if (depths && count > 0) depths_.assign(depths, depths + count);
}

PXChannelDepths::PXChannelDepths(int64_t count, int64_t depth) {
    if (count > 0) depths_.assign(static_cast<std::size_t>(count), depth);
}

// An n beyond the channel count is cut to it. Without channels the result is 0, which makes
// StorageBits() 8.
int64_t PXChannelDepths::MaxDepthOf(int64_t n) const {
    int64_t m = 0;
    const int64_t end = std::min(n, Count());
    for (int64_t i = 0; i < end; ++i) m = std::max(m, depths_[static_cast<std::size_t>(i)]);
    return m;
}

int64_t PXChannelDepths::BitsPerPixel() const {
    int64_t sum = 0;
    for (int64_t d : depths_) sum += d;
    return sum;
}
