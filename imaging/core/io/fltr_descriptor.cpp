// The one answer of the filter protocol for codecs described as data (io/fltr_descriptor.h).
#include "fltr_descriptor.h"

#include <algorithm>
#include <cstring>

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

const fltr_control* control_find(const fltr_descriptor& d, const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < d.control_count; ++i) {
        if (std::strcmp(d.controls[i].name, name) == 0) return &d.controls[i];
    }
    return nullptr;
}

int32_t unknown_control(const fltr_descriptor& d, const char* name) {
    return static_cast<int32_t>(KR_err_record_set(d.error_file ? d.error_file : __FILE__, __LINE__,
                                                  KR_E_UNKNOWN_CONTROL_NAME, 0, 0, 0, name ? name : ""));
}

int32_t image_compressions(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    int32_t codes[4] = {};
    const int32_t n = d.image_codes ? d.image_codes(info, codes) : 0;
    if (info) _Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (n < 0) return 0;
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(n, out, out_size);
    }
    if (out && out_size > 0 && n > 0) {
        std::memcpy(out, codes, static_cast<size_t>(std::min<int64_t>(out_size, int64_t{4} * n)));
    }
    return 0;
}

fltr_generic_fn slot(const fltr_descriptor& d, int32_t query) {
    switch (query) {
        case FLTRM_Q_DETECT_FN: return reinterpret_cast<fltr_generic_fn>(d.detect);
        case FLTRM_Q_HEADERREAD_FN: return reinterpret_cast<fltr_generic_fn>(d.header_read);
        case FLTRM_Q_READ_FN: return reinterpret_cast<fltr_generic_fn>(d.read);
        case FLTRM_Q_WRITE_FN: return d.write;
        case FLTRM_Q_PAGECOUNT_FN: return reinterpret_cast<fltr_generic_fn>(d.page_count);
        case FLTRM_Q_TILECOUNT_FN: return reinterpret_cast<fltr_generic_fn>(d.tile_count);
        case FLTRM_Q_STATE_FREE_FN: return reinterpret_cast<fltr_generic_fn>(d.state_free);
        case FLTRM_Q_PAGEDELETE_FN: return reinterpret_cast<fltr_generic_fn>(d.page_delete);
        case FLTRM_Q_PAGESWAP_FN: return reinterpret_cast<fltr_generic_fn>(d.page_swap);
        default: return nullptr;  // thumbnail, metadata update
    }
}

const void* block_or_defaults(const fltr_descriptor& d, const fltrm_ctrl_get_params* p) {
    if (!p->selector && p->controls) return p->controls;
    return d.defaults ? d.defaults() : nullptr;
}

int32_t control_get(const fltr_descriptor& d, const fltrm_ctrl_get_params* p, void* out, int32_t out_size) {
    if (!p) return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_GET, 0);
    const fltr_control* c = control_find(d, p->name);
    if (!c) return unknown_control(d, p->name);
    if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) {
        return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_GET, out_size);
    }
    const void* block = block_or_defaults(d, p);
    fltrm_ctrl_get_answer answer{c->type, c->size, static_cast<const uint8_t*>(block) + c->offset};
    if (c->view) c->view(block, &answer);
    std::memcpy(out, &answer, sizeof(answer));
    return 0;
}

int32_t control_set(const fltr_descriptor& d, const fltrm_ctrl_set_params* p) {
    if (!p) return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_SET, 0);
    const fltr_control* c = control_find(d, p->name);
    if (!c) return unknown_control(d, p->name);
    if (!p->controls) return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_SET, 1);
    if (c->store) return c->store(p->controls, p);
    const auto value = static_cast<uint32_t>(p->value);
    std::memcpy(static_cast<uint8_t*>(p->controls) + c->offset, &value, 4);
    return 0;
}

int32_t control_names(const fltr_descriptor& d, void* out, int32_t out_size) {
    if (!out || out_size < 8) return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_NAMES, out_size);
    int64_t listed = 0;
    for (int32_t i = 0; i < d.control_count; ++i) listed += d.controls[i].listed ? 1 : 0;
    std::memcpy(out, &listed, 8);
    const int32_t fit = (out_size - 8) / 8;
    int32_t written = 0;
    for (int32_t i = 0; i < d.control_count && written < fit; ++i) {
        if (!d.controls[i].listed) continue;
        const char* name = d.controls[i].name;
        std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * written, &name, 8);
        ++written;
    }
    return 0;
}

}  // namespace

int32_t fltr_describe(const fltr_descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    int32_t identity = 0;
    if (fltrm_builtin_identity(d.format, query, out, out_size, &identity)) return identity;
    switch (query) {
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(d.format, out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS:
        case FLTRM_Q_SAVE_COMPRESSION_COUNT:
            return fltrm_answer_save_compressions(d.save_compressions, d.save_compression_count, query, out, out_size);
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT: return image_compressions(d, query, params, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(d.controls ? d.control_size : 4, out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS:
            if (d.init) {
                d.init(params);
            } else if (params) {
                const void* defaults = d.defaults ? d.defaults() : nullptr;
                const uint32_t size = d.controls ? d.control_size : 4;
                if (defaults) {
                    std::memcpy(params, defaults, size);
                } else {
                    std::memset(params, 0, size);
                }
            }
            return 0;
        case FLTRM_Q_CTRL_RELEASE:
            if (d.release) d.release(params);
            return 0;
        case FLTRM_Q_CTRL_NAMES: return control_names(d, out, out_size);
        case FLTRM_Q_CTRL_GET: return control_get(d, static_cast<const fltrm_ctrl_get_params*>(params), out, out_size);
        case FLTRM_Q_CTRL_SET: return control_set(d, static_cast<const fltrm_ctrl_set_params*>(params));
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) {
                return fltrm_answer_fn(slot(d, query), out, out_size);
            }
            return fltrm_answer_unknown(query);
    }
}
