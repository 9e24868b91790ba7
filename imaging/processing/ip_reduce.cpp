// The entries of the colour reductions and their operation-table implementations: the
// arguments ride in the call, the implementation builds the new DIB and the dispatcher installs
// it; the page is then told its new bit depth.
#include "ip_reduce.h"

#include <algorithm>
#include <vector>

#include "model/px_dib.h"

namespace {

// The name must be in the operation table, since the lookup result is dereferenced at once.
const PXIPOperation& operation(const char* name) { return *ORb_IP_operation_find(name); }

// The cast is unchecked: an implementation must name the same struct that its entry stored in
// call.args. Bayer and diffusion share one struct, median cut and popularity another.
template <class Args>
const Args& args_of(const PXIPWork& work) {
    return *static_cast<const Args*>(work.call->args);
}

// Here args points to a local of the calling entry, so it is valid only until this call returns.
// The depth travels in notify_value as the page's new bits per pixel.
int32_t run(const char* name, HIORRA image, void* args, uint64_t depth) {
    PXIPCall call;
    call.image = image;
    call.args = args;
    call.notify_value = depth;
    return iPX_IP_run(operation(name), call);
}

}  // namespace

PXDIB* ORb_IP_color_reduce_bayer_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = args_of<PXIPDitherArgs>(work);
    return ORb_IP_color_reduce_bayer_std(work.dib, a.bits, a.palette);
}

PXDIB* ORb_IP_color_reduce_diffuse_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = args_of<PXIPDitherArgs>(work);
    return ORb_IP_color_reduce_diffuse_std(work.dib, a.bits, a.threshold, a.palette);
}

// Must not use args_of, because its entry passes null arguments.
PXDIB* ORb_IP_color_reduce_halftone_op(const PXIPOperation&, PXIPWork& work) {
    return ORb_IP_color_reduce_halftone_std(work.dib);
}

PXDIB* ORb_IP_color_reduce_octree_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = args_of<PXIPOctreeArgs>(work);
    return ORb_IP_color_reduce_octree_std(work.dib, a.direct, a.colours, a.count, a.palette, a.quality);
}

PXDIB* ORb_IP_color_reduce_median_cut_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = args_of<PXIPCutArgs>(work);
    return ORb_IP_color_reduce_median_cut_std(work.dib, a.flag, a.colours);
}

PXDIB* ORb_IP_color_reduce_popularity_op(const PXIPOperation&, PXIPWork& work) {
    const auto& a = args_of<PXIPCutArgs>(work);
    return ORb_IP_color_reduce_popularity_std(work.dib, a.flag, a.colours);
}

int32_t iPX_IP_color_reduce_octree_quality(HIORRA image, uint32_t direct, uint32_t colours, uint32_t count,
                                           const uint8_t* palette, uint32_t quality) {
    // The caller's three-byte entries become four-byte ones; fewer than 8 drop the palette.
    const uint32_t n = std::min<uint32_t>(count, 256);
    std::vector<PXRGBQuad> entries;
    if (palette && n >= 8) {
        entries.resize(n);
        for (uint32_t i = 0; i < n; ++i) entries[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 0};
    }
    // Count and pointer are dropped together, so the implementation never gets a count without
    // entries. The pointer refers to the local vector, which has to stay alive until run returns.
    PXIPOctreeArgs args{direct, colours, entries.empty() ? 0 : n,
                        entries.empty() ? nullptr : reinterpret_cast<const uint8_t*>(entries.data()), quality};
    // The page's depth follows from the colours asked for, not from those found: 16 gives 4 bits,
    // 17 gives 8.
    return run("PX_IP_color_reduce_octree", image, &args, colours <= 16 ? 4 : 8);
}

int32_t iPX_IP_color_reduce_octree(HIORRA image, uint32_t direct, uint32_t colours, uint32_t count,
                                   const uint8_t* palette) {
    // These bits are 2.0 as a single-precision float, the same default as in PXIPOctreeArgs.
    return iPX_IP_color_reduce_octree_quality(image, direct, colours, count, palette, 0x40000000);
}

// The palette goes through as it is, so it needs four-byte entries, unlike the octree's three-byte
// ones.
int32_t iPX_IP_color_reduce_diffuse(HIORRA image, uint32_t bits, uint32_t threshold, const uint8_t* palette) {
    PXIPDitherArgs args{bits, threshold, palette};
    return run("PX_IP_color_reduce_diffuse", image, &args, bits);
}

int32_t iPX_IP_color_reduce_bayer(HIORRA image, uint32_t bits, const uint8_t* palette) {
    // The threshold is only a filler, as the Bayer implementation doesn't pass it on.
    PXIPDitherArgs args{bits, 0, palette};
    return run("PX_IP_color_reduce_bayer", image, &args, bits);
}

int32_t iPX_IP_color_reduce_halftone(HIORRA image, uint32_t) {
    // The second parameter is ignored and the result is always announced as 1 bit.
    return run("PX_IP_color_reduce_halftone", image, nullptr, 1);
}

int32_t iPX_IP_color_reduce_median_cut(HIORRA image, uint32_t box_mapping, uint32_t colours) {
    PXIPCutArgs args{box_mapping, colours};
    return run("PX_IP_color_reduce_median_cut", image, &args, colours <= 16 ? 4 : 8);
}

int32_t iPX_IP_color_reduce_popularity(HIORRA image, uint32_t unused, uint32_t colours) {
    // The first value is handed on as the flag only because the struct is shared with median cut.
    PXIPCutArgs args{unused, colours};
    return run("PX_IP_color_reduce_popularity", image, &args, colours <= 16 ? 4 : 8);
}
