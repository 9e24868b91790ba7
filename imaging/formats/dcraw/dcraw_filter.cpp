// The DCRAW filter's descriptor: no writer, three listed controls and the internal caller id, the
// thumbnail slot answered beside it.
#include <cstddef>
#include <iterator>

#include "dcraw_decode.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"

namespace {

// The initialisers are positional, so they must follow the field order of DcrawControlBlock;
// swapping two fields there would swap their defaults without a compile error.
const DcrawControlBlock kDefaults = {1, 1, 1, FMT_DCRAW};

// Each row ties a control's name to the byte offset of its field in DcrawControlBlock, so the rows
// hold only for that struct. The trailing false keeps CALLER_ID out of the listed controls.
const fltr_control kControls[] = {
    {"RECONSTRUCT_COLORS", FLTR_CTRL_SWITCH, offsetof(DcrawControlBlock, reconstruct_colors)},
    {"APPLY_COLORSPACE_CONVERSION", FLTR_CTRL_SWITCH, offsetof(DcrawControlBlock, apply_colorspace_conversion)},
    {"APPLY_TONE_CORRECTION", FLTR_CTRL_SWITCH, offsetof(DcrawControlBlock, apply_tone_correction)},
    {"CALLER_ID", FLTR_CTRL_CHOICE, offsetof(DcrawControlBlock, caller_id), 4, false},
};

// Size, offsets and defaults must all describe the same DcrawControlBlock. The defaults lambda
// captures nothing, so it converts to a plain function pointer.
const fltr_descriptor kDescriptor = {
    .format = FMT_DCRAW,
    .detect = DCRAW_detect,
    .header_read = DCRAW_header_read,
    .read = DCRAW_read,
    .write = nullptr,
    .page_count = single_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(DcrawControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
    .error_file = DCRAW_SOURCE,
};

}  // namespace

const DcrawControlBlock& DCRAW_control_defaults() { return kDefaults; }

// The count covers all four rows, CALLER_ID included; count must point to writable storage, and
// the static table is not the caller's to free.
const fltr_control* DCRAW_control_table(int32_t* count) {
    *count = static_cast<int32_t>(std::size(kControls));
    return kControls;
}

int32_t DCRAW_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    // Answered before the descriptor, which has no thumbnail member. The function travels as a
    // generic pointer and must be cast back to its real type before it is called.
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(DCRAW_thumbnail_read), out, out_size);
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
