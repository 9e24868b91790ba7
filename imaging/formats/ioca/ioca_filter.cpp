// The descriptors of the IBM print-stream filters: IOCA and MO:DCA read and write bilevel pages,
// AFP only reads; all three share one control block with STITCH_TILES.
#include <cstddef>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "ioca_pvt.h"
#include "model/dib_info.h"

namespace {

// Answers the filter queries of three formats from constant tables. Each exported info function
// hands its own descriptor to fltr_describe, which produces the answer, and ignores its first and
// fourth arguments. The descriptors come from one builder, where a null writer also empties
// everything that concerns saving.
const IocaControlBlock kDefaults = {0, 0};

const fltr_control kControls[] = {
    {"STITCH_TILES", FLTR_CTRL_SWITCH, offsetof(IocaControlBlock, stitch_tiles)},
};

// The literal 3 in one_bit_only and in describe is the length of this list, so all three must
// change together.
constexpr int32_t kSaves[] = {FLTR_COMPRESSION_CCITT_G3, FLTR_COMPRESSION_CCITT_G4, 15};

// Fills the first three of the four slots and leaves the last untouched. A null page or any other
// depth returns 0 with codes unwritten.
int32_t one_bit_only(const PXDIB* info, int32_t codes[4]) {
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    for (int32_t i = 0; i < 3; ++i) codes[i] = kSaves[i];
    return 3;
}

int32_t none(const PXDIB*, int32_t[4]) { return 0; }

constexpr fltr_descriptor describe(uint32_t format, fltrm_detect_fn detect, fltrm_headerread_fn header_read,
                                   fltrm_read_fn read, fltr_generic_fn write, fltrm_pagecount_fn pages,
                                   fltrm_tilecount_fn tiles) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = header_read,
        .read = read,
        .write = write,
        .page_count = pages,
        .save_compressions = write ? kSaves : nullptr,
        .save_compression_count = write ? 3 : 0,
        .image_codes = write ? one_bit_only : none,
        .control_size = sizeof(IocaControlBlock),
        .controls = kControls,
        .control_count = static_cast<int32_t>(std::size(kControls)),
        .defaults = [] { return static_cast<const void*>(&kDefaults); },
        .init = nullptr,
        .release = nullptr,
        .tile_count = tiles,
    };
}

// The cast changes only the pointer's type: the writer must be cast back to its own signature
// before it is called.
const fltr_descriptor kIoca =
    describe(FMT_IOCA, IOCA_detect, IOCA_header_read, IOCA_read, reinterpret_cast<fltr_generic_fn>(IOCA_write),
             single_page_count, IOCA_tile_count);
// Shares header reading, decoding and tile counting with IOCA; detection, writing and page
// counting are its own.
const fltr_descriptor kModca =
    describe(FMT_MODCA, MODCA_detect, IOCA_header_read, IOCA_read, reinterpret_cast<fltr_generic_fn>(MODCA_write),
             MODCA_page_count, IOCA_tile_count);
const fltr_descriptor kAfp =
    describe(FMT_AFP, AFP_detect, AFP_header_read, AFP_read, nullptr, AFP_page_count, AFP_tile_count);

}  // namespace

int32_t IOCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
    return fltr_describe(kIoca, query, params, out, size);
}

int32_t MODCA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
    return fltr_describe(kModca, query, params, out, size);
}

int32_t AFP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t size) {
    return fltr_describe(kAfp, query, params, out, size);
}
