// The AVI filter's descriptor and control block: the key-frame switch a read sets, and a file name
// that is kept and answered.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "avi_pvt.h"
#include "io/fltr_descriptor.h"

namespace {

const AviControlBlock kDefaults = {1, {}};

// Type code of a character-string control.
constexpr fltr_ctrl_type kString = static_cast<fltr_ctrl_type>(65537);

// A name of 4 bytes or less comes in the value itself, a longer one by address; at most 263
// characters are kept, and no byte past the size given is read.
int32_t name_store(void* block, const fltrm_ctrl_set_params* p) {
    char* field = static_cast<AviControlBlock*>(block)->file_name;
    std::memset(field, 0, AVI_FILE_NAME_ROOM);
    const char* source = p->size > 4 ? reinterpret_cast<const char*>(static_cast<uintptr_t>(p->value))
                                     : reinterpret_cast<const char*>(&p->value);
    const size_t limit = p->size < AVI_FILE_NAME_ROOM - 1 ? static_cast<size_t>(p->size) : AVI_FILE_NAME_ROOM - 1;
    if (source) std::memcpy(field, source, strnlen(source, limit));
    return 0;
}

// A get answers the name's length with its terminator.
void name_view(const void*, fltrm_ctrl_get_answer* answer) {
    answer->size = strnlen(static_cast<const char*>(answer->value), AVI_FILE_NAME_ROOM - 1) + 1;
}

const fltr_control kControls[] = {
    {"IMAGE_IS_KEY_FRAME", FLTR_CTRL_SWITCH, offsetof(AviControlBlock, image_is_key_frame)},
    {"FILE_NAME", kString, offsetof(AviControlBlock, file_name), 0, true, name_store, name_view},
};

const fltr_descriptor kDescriptor = {
    .format = FMT_AVI,
    .detect = AVI_detect,
    .header_read = AVI_header_read,
    .read = AVI_read,
    .write = nullptr,
    .page_count = AVI_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(AviControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const AviControlBlock& AVI_control_defaults() { return kDefaults; }

int32_t AVI_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
