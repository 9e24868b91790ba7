// The descriptor the three raw fax filters share: one control block, one write function; the
// format each answers for comes from its own list row.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "fax_pvt.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "model/dib_info.h"

namespace {

const FaxControlBlock kDefaults = {0, 0, 1, 0, 2, 0};

// WIDTH and HEIGHT keep the whole 64-bit value.
int32_t store_u64(void* block, const fltrm_ctrl_set_params* request, size_t offset) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &request->value, 8);
    return 0;
}

const fltr_control kControls[] = {
    {"WIDTH", FLTR_CTRL_INT64, offsetof(FaxControlBlock, width), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(FaxControlBlock, width)); }},
    {"HEIGHT", FLTR_CTRL_INT64, offsetof(FaxControlBlock, height), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(FaxControlBlock, height)); }},
    {"FILL_ORDER", FLTR_CTRL_UINT32, offsetof(FaxControlBlock, fill_order)},
    {"PACKED", FLTR_CTRL_SWITCH, offsetof(FaxControlBlock, packed)},
    {"K_FACTOR", FLTR_CTRL_UINT32, offsetof(FaxControlBlock, k_factor)},
};

template <int32_t Code>
int32_t one_bit_only(const PXDIB* info, int32_t codes[4]) {
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    codes[0] = Code;
    return 1;
}

template <uint32_t Format, int32_t Code>
struct fax_descriptor {
    static constexpr int32_t save_codes[] = {Code};
    static const fltr_descriptor& get(fltrm_read_fn read) {
        static const fltr_descriptor d = {
            .format = Format,
            .detect = nullptr,
            .header_read = nullptr,
            .read = read,
            .write = reinterpret_cast<fltr_generic_fn>(FAX_write),
            .page_count = nullptr,
            .save_compressions = save_codes,
            .save_compression_count = 1,
            .image_codes = one_bit_only<Code>,
            .control_size = sizeof(FaxControlBlock),
            .controls = kControls,
            .control_count = static_cast<int32_t>(std::size(kControls)),
            .defaults = [] { return static_cast<const void*>(&kDefaults); },
            .init = nullptr,
            .release = nullptr,
            .error_file = "g34write",
        };
        return d;
    }
};

}  // namespace

const FaxControlBlock& FAX_control_defaults() { return kDefaults; }

int32_t G3_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G3, FLTR_COMPRESSION_CCITT_G3>::get(G3_read), query, params, out, out_size);
}

int32_t G32D_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G32D, FLTR_COMPRESSION_CCITT_G3_2D>::get(G32D_read), query, params, out,
                         out_size);
}

int32_t G4_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G4, FLTR_COMPRESSION_CCITT_G4>::get(G4_read), query, params, out, out_size);
}
