// The Scitex CT filter's descriptor and control block: two physical sizes (doubles), the file type
// word and two header bytes, each stored at its own width.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "io/io_budget.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "sct_pvt.h"

namespace {

const SctControlBlock kDefaults = {};

// Type codes of a double and of a byte control.
constexpr fltr_ctrl_type kDouble = static_cast<fltr_ctrl_type>(14);
constexpr fltr_ctrl_type kByte = static_cast<fltr_ctrl_type>(2);

struct field_width {
    const char* name;
    size_t offset;
    size_t size;
};
constexpr field_width kFields[] = {
    {"HEIGHT_IN_UNITS", offsetof(SctControlBlock, height_in_units), 8},
    {"WIDTH_IN_UNITS", offsetof(SctControlBlock, width_in_units), 8},
    {"FILE_TYPE", offsetof(SctControlBlock, file_type), 2},
    {"SCAN_DIRECTION", offsetof(SctControlBlock, scan_direction), 1},
    {"UNITS_MEASUREMENT", offsetof(SctControlBlock, units_measurement), 1},
};

// A set request writes only its field's bytes: a double takes the value's 64 bits, the word and
// the bytes its low 16 and 8 bits, so a set never spills into the next field.
int32_t field_store(void* block, const fltrm_ctrl_set_params* p) {
    for (const field_width& f : kFields) {
        if (!p->name || std::strcmp(p->name, f.name) != 0) continue;
        auto* field = static_cast<unsigned char*>(block) + f.offset;
        if (f.size == 8) {
            std::memcpy(field, &p->value, 8);
        } else if (f.size == 2) {
            const auto v = static_cast<uint16_t>(p->value);
            std::memcpy(field, &v, 2);
        } else {
            *field = static_cast<unsigned char>(p->value);
        }
    }
    return 0;
}

#define SCT_CONTROL(name, type, field, size) \
    { name, type, offsetof(SctControlBlock, field), size, true, field_store, nullptr }

const fltr_control kControls[] = {
    SCT_CONTROL("HEIGHT_IN_UNITS", kDouble, height_in_units, 8),
    SCT_CONTROL("WIDTH_IN_UNITS", kDouble, width_in_units, 8),
    SCT_CONTROL("FILE_TYPE", FLTR_CTRL_INT16, file_type, 2),
    SCT_CONTROL("SCAN_DIRECTION", kByte, scan_direction, 1),
    SCT_CONTROL("UNITS_MEASUREMENT", kByte, units_measurement, 1),
};

#undef SCT_CONTROL

// Any page goes out as CMYK at 8 bits a channel, uncompressed.
int32_t sct_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    codes[0] = FLTR_COMPRESSION_NONE;
    return 1;
}

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE};

const fltr_descriptor kDescriptor = {
    .format = FMT_SCITEX,
    .detect = SCT_detect,
    .header_read = SCT_header_read,
    .read = SCT_read,
    .write = reinterpret_cast<fltr_generic_fn>(SCT_write),
    .page_count = SCT_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = sct_image_codes,
    .control_size = sizeof(SctControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const SctControlBlock& SCT_control_defaults() { return kDefaults; }

// One page when the stream holds anything past the header.
int32_t SCT_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    if (pages) *pages = IO_stream_length_get(io) > SCT_HEADER_SIZE ? 1 : 0;
    return KR_error_check();
}

int32_t SCITEX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
