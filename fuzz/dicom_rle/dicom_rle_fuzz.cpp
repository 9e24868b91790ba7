// RLE Lossless frames from outside bytes: the first byte picks the layout (8-bit grey, 16-bit
// grey, RGB, YBR) and whether segments running over row ends are looked for, the next two the
// width and height (1 to 64); the rest is the fragment, from its RLE header on. What must hold:
// nothing crashes, reads out of bounds or allocates beyond the frame; every row handed to the
// sink is a row of the frame, of its width, of a segment the layout has, at most once per
// segment and row.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dicom_component.h"
#include "io/io_context.h"
#include "rle_decode.h"
#include "runtime/kr_err.h"

namespace {

struct frame {
    med::rle_geometry g;
    std::vector<uint8_t> planes;
    std::vector<uint8_t> seen;
};

void sink(void* user, uint32_t segment, int64_t row, const uint8_t* bytes, int64_t count) {
    auto* f = static_cast<frame*>(user);
    if (segment >= f->g.segments || row < 0 || row >= f->g.height || count != f->g.width) std::abort();
    const size_t at = (segment * static_cast<size_t>(f->g.height) + static_cast<size_t>(row));
    if (f->seen[at]++) std::abort();
    for (int64_t x = 0; x < count; ++x)
        f->planes[at * static_cast<size_t>(f->g.width) + static_cast<size_t>(x)] = bytes[x];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static constexpr med::rle_layout kLayouts[] = {med::rle_layout::grey8, med::rle_layout::grey16,
                                                   med::rle_layout::rgb8, med::rle_layout::ybr8};
    static constexpr uint32_t kSegments[] = {1, 2, 3, 3};
    const uint32_t pick = data[0] % 4;
    const bool detect = (data[0] >> 2) & 1u;
    frame f{{1 + data[1] % 64, 1 + data[2] % 64, kLayouts[pick], kSegments[pick]}, {}, {}};
    f.planes.assign(static_cast<size_t>(f.g.segments * f.g.width * f.g.height), 0);
    f.seen.assign(static_cast<size_t>(f.g.segments * f.g.height), 0);
    const uint8_t* bytes = data + 3;
    const int64_t length = static_cast<int64_t>(size - 3);
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(bytes), length, length);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    med::DCM_RLE_frame_decode_to(io.get(), tag, f.g, detect, length, sink, &f);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    KR_error_clear();
    return 0;
}
