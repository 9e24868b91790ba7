// The portable bitmap, graymap and pixmap filter's descriptor.
#include "io/fltr_descriptor.h"
#include "pnm_pvt.h"

namespace {

// Every page can be written, in binary or ASCII form.
int32_t pbm_image_codes(const PXDIB*, int32_t codes[4]) {
    // Fills the first two of the four slots and returns how many are filled; the other two are
    // left untouched.
    codes[0] = FLTR_COMPRESSION_BINARY;
    codes[1] = FLTR_COMPRESSION_ASCII;
    return 2;
}

// The same two codes in the same order as pbm_image_codes. A code added here also needs
// save_compression_count raised.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_BINARY, FLTR_COMPRESSION_ASCII};

// The writer is stored under the generic function type, so it has to be cast back to its real type
// before it is called.
const fltr_descriptor kDescriptor = {
    .format = FMT_PBM,
    .detect = PBM_detect,
    .header_read = PBM_header_read,
    .read = PBM_read,
    .write = reinterpret_cast<fltr_generic_fn>(PBM_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = pbm_image_codes,
    .control_size = sizeof(PnmControlBlock),
    .controls = nullptr,
    .control_count = 0,
    .defaults = nullptr,
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

// Answers each query from the constant descriptor, ignoring the two unnamed arguments.
int32_t PBM_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
