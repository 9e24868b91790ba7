// The DNG filter's descriptor: no writer; three listed controls, STITCH_TILES and the caller id
// set by name; the tile count and thumbnail slots.
#include <cstddef>
#include <iterator>

#include "dng_read.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"

namespace {

// Answers the queries the filter manager makes about the DNG format. DNG_info hands out two entry
// points itself and passes every other query to fltr_describe with kDescriptor, which ties the
// reader's functions to the control table. The defaults here serve both that descriptor and the
// reader, which uses them when a call brings no control block.
const DngControlBlock kDefaults = {1, 1, 1, 1, FMT_DNG};

// Each row finds its field by byte offset, so STITCH_TILES sits at 12 and CALLER_ID at 16 of the
// 20-byte block.
const fltr_control kControls[] = {
    {"RECONSTRUCT_COLORS", FLTR_CTRL_SWITCH, offsetof(DngControlBlock, reconstruct_colors)},
    {"APPLY_COLORSPACE_CONVERSION", FLTR_CTRL_SWITCH, offsetof(DngControlBlock, apply_colorspace_conversion)},
    {"APPLY_TONE_CORRECTION", FLTR_CTRL_SWITCH, offsetof(DngControlBlock, apply_tone_correction)},
    {"STITCH_TILES", FLTR_CTRL_SWITCH, offsetof(DngControlBlock, stitch_tiles), 4, false},
    {"CALLER_ID", FLTR_CTRL_CHOICE, offsetof(DngControlBlock, caller_id), 4, false},
};

// Its length is repeated by hand as save_compression_count, so change both together.
const int32_t kSaveCompressions[] = {0};

const fltr_descriptor kDescriptor = {
    .format = FMT_DNG,
    .detect = DNG_detect,
    .header_read = DNG_header_read,
    .read = DNG_read,
    .write = nullptr,
    .page_count = single_page_count,
    .save_compressions = kSaveCompressions,
    .save_compression_count = 1,
    .image_codes = nullptr,
    .control_size = sizeof(DngControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = DNG_SOURCE,
    .tile_count = DNG_tile_count,
};

}  // namespace

const DngControlBlock& DNG_control_defaults() { return kDefaults; }

int32_t DNG_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    // The pointer travels as a generic function type and must be cast back to its exact signature
    // before it is called.
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(DNG_thumbnail_read), out, out_size);
    if (query == FLTRM_Q_TILEGEOMETRY_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(DNG_tile_geometry_get), out, out_size);
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
