// The PNG format filter (format 33): its info callback with names, capabilities, controls and
// entry points, and the detection rule.
#include <cstddef>
#include <cstring>

#include "io/fltrm.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "png_pvt.h"
#include "runtime/kr_err.h"

namespace {

struct control_def {
    const char* name;
    uint64_t type;
    size_t offset;
};
const control_def kControls[] = {
    {"STRIP_CONFIG", 5, offsetof(PngControlBlock, strip_config)},
    {"BUFFER_SIZE", 8, offsetof(PngControlBlock, buffer_size)},
    {"STRIP_COUNT", 5, offsetof(PngControlBlock, strip_count)},
    {"COMP_LEVEL", 6, offsetof(PngControlBlock, comp_level)},
    {"KEEP_ALPHA", 10, offsetof(PngControlBlock, keep_alpha)},
    {"SAVE_INDEXED_GRAY_AS_GRAY", 10, offsetof(PngControlBlock, save_indexed_gray_as_gray)},
};
constexpr int32_t kControlCount = 6;

// The static defaults; never changed.
const PngControlBlock kDefaults = {0, 0, 0, 6, 1, 0};

const control_def* control_find(const char* name) {
    if (!name) return nullptr;
    for (const control_def& c : kControls) {
        if (std::strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

int32_t unknown_control(const char* name) {
    return KR_FAIL_TEXT(-512, 0, 0, name ? name : "");
}

// Queries 6, 7, 38, 39: PNG holds 1, 4, 8, 16, 24, 32, 48 and 64 bits per pixel (alpha and extra
// channels not counted).
int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    if (!info) return 0;
    int64_t bits = DIB_bit_depth_get(info);
    if (bits != 1 && bits != 4) {
        bits = iPX_util_colorspace_color_count_get(DIB_colorspace_get(info)) * DIB_channel_depth_get(info, 0);
    }
    const bool qualifies = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 ||
                           bits == 48 || bits == 64;
    _Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(qualifies ? 1 : 0, out, out_size);
    }
    if (qualifies && out && out_size >= 4) {
        const int32_t code = FLTR_COMPRESSION_DEFLATE;
        std::memcpy(out, &code, 4);
    }
    return 0;
}

}  // namespace

const PngControlBlock& PNG_control_defaults() { return kDefaults; }

int32_t PNG_detect(IO_context* /*io*/, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 8 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0 ? 1 : 0;
}

int32_t PNG_info(uint32_t /*format*/, int32_t query, void* params, uint64_t /*params_size*/, void* out,
                 int32_t out_size) {
    using generic_fn = void (*)();
    switch (query) {
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("PNG", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Portable Network Graphics", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.png", out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS:
        case FLTRM_Q_SAVE_COMPRESSION_COUNT: {
            static constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_DEFLATE};
            return fltrm_answer_save_compressions(kSaveCodes, 1, query, out, out_size);
        }
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT: return image_compressions(query, params, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(19, out, out_size);
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(FMT_PNG, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(PNG_detect), out, out_size);
        case FLTRM_Q_HEADERREAD_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(PNG_fltr_header_read), out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(PNG_fltr_read), out, out_size);
        // The writer comes in a later step; until then the slot stays empty.
        case FLTRM_Q_WRITE_FN: return fltrm_answer_fn(nullptr, out, out_size);
        case FLTRM_Q_PAGECOUNT_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(single_page_count), out, out_size);
        case FLTRM_Q_TILECOUNT_FN:
        case FLTRM_Q_STATE_FREE_FN:
        case FLTRM_Q_PAGEDELETE_FN:
        case FLTRM_Q_PAGESWAP_FN:
        case FLTRM_Q_THUMBNAIL_FN:
        case FLTRM_Q_METADUPDATE_FN: return fltrm_answer_fn(nullptr, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(960, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(1, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(sizeof(PngControlBlock), out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS:
            if (params) std::memcpy(params, &kDefaults, sizeof(PngControlBlock));
            return 0;
        case FLTRM_Q_CTRL_RELEASE: return 0;
        case FLTRM_Q_CTRL_NAMES: {
            if (!out || out_size < 8) return KR_FAIL(-1005, query, out_size);
            const int64_t count = kControlCount;
            std::memcpy(out, &count, 8);
            const int32_t fit = (out_size - 8) / 8;
            for (int32_t i = 0; i < kControlCount && i < fit; ++i) {
                const char* name = kControls[i].name;
                std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * i, &name, 8);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_GET: {
            const auto* p = static_cast<const fltrm_ctrl_get_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            const control_def* c = control_find(p->name);
            if (!c) return unknown_control(p->name);
            if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) {
                return KR_FAIL(-1005, query, out_size);
            }
            const void* block = p->selector || !p->controls ? static_cast<const void*>(&kDefaults) : p->controls;
            fltrm_ctrl_get_answer answer{c->type, 4, static_cast<const uint8_t*>(block) + c->offset};
            std::memcpy(out, &answer, sizeof(answer));
            return 0;
        }
        case FLTRM_Q_CTRL_SET: {
            const auto* p = static_cast<const fltrm_ctrl_set_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            const control_def* c = control_find(p->name);
            if (!c) return unknown_control(p->name);
            if (!p->controls) return KR_FAIL(-1005, query, 1);
            const uint32_t value = static_cast<uint32_t>(p->value);
            std::memcpy(static_cast<uint8_t*>(p->controls) + c->offset, &value, 4);
            return 0;
        }
        default: return fltrm_answer_unknown(query);
    }
}
