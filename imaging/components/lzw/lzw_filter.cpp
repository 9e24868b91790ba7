// The component's two format filters as data, and the one answerer of the filter manager's
// queries for them. The core's own descriptor answerer takes a codec's identity from the
// built-in codec list, which these formats are not in, and the component links nothing of the
// core, so the answerer is the component's own: a small copy of the same protocol.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "gif_pvt.h"

namespace lzw {
namespace {

struct control_row {
    const char* name;
    uint64_t type;
    size_t offset;
    uint64_t size;
};

struct descriptor {
    uint32_t format;
    const char* short_name;
    const char* long_name;
    const char* extensions;
    uint32_t capabilities;
    int32_t priority;
    int32_t detect_on;
    fltrm_detect_fn detect;
    fltrm_headerread_fn header_read;
    fltrm_read_fn read;
    fltrm_write_fn write;
    fltrm_pagecount_fn page_count;
    uint32_t control_size;
    const control_row* controls;
    int32_t control_count;
    const void* defaults;
    // The text of the unknown-control record: a fixed text, or null for the control's name.
    const char* unknown_text;
    // The compressions it writes for an image of this depth (queries 6, 7, 38, 39).
    bool (*writes_depth)(int64_t depth);
};

constexpr int32_t kLzwCode = FLTR_COMPRESSION_LZW;

const GifControlBlock kGifDefaults = {89, 0, 0};
const control_row kGifControls[] = {
    {"VERSION", 5, offsetof(GifControlBlock, version), 4},
    {"INTERLACE", 10, offsetof(GifControlBlock, interlace), 4},
};

const RawControlBlock kRawDefaults = {};
const control_row kRawControls[] = {
    {"WIDTH", 12, offsetof(RawControlBlock, width), 8},
    {"HEIGHT", 12, offsetof(RawControlBlock, height), 8},
    {"BITS_PER_PIXEL", 6, offsetof(RawControlBlock, bits_per_pixel), 4},
    {"FILL_ORDER", 5, offsetof(RawControlBlock, fill_order), 4},
    {"ALIGNMENT", 6, offsetof(RawControlBlock, alignment), 4},
};

const descriptor kGif = {
    kFormatGIF,     "GIF",          "GIF",        "*.gif",         31,
    980,            1,              GIF_detect,   GIF_header_read, GIF_read,
    GIF_write,      GIF_page_count, sizeof(GifControlBlock), kGifControls, 2,
    &kGifDefaults,  "GIF",          [](int64_t d) { return d == 1 || d == 4 || d == 8; },
};

const descriptor kRaw = {
    kFormatLZW, "LZW",   "LZW",   "*.raw", 2,       980,           0, nullptr, nullptr, LZW_raw_read, nullptr,
    nullptr,    sizeof(RawControlBlock), kRawControls, 5, &kRawDefaults, nullptr, [](int64_t) { return false; },
};

int32_t fail(int32_t code, int64_t value, const char* text = nullptr) {
    return static_cast<int32_t>(record(__FILE__, __LINE__, code, 0, value, 0, text));
}

int32_t text_answer(const char* text, void* out, int32_t out_size) {
    if (!out || out_size <= 0) return fail(-1005, out_size);
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(out_size - 1));
    std::memcpy(out, text, n);
    static_cast<char*>(out)[n] = '\0';
    return 0;
}

int32_t u32_answer(uint32_t value, void* out, int32_t out_size) {
    if (!out || out_size < 4) return fail(-1005, out_size);
    std::memcpy(out, &value, 4);
    return 0;
}

template <class F>
int32_t fn_answer(F fn, void* out, int32_t out_size) {
    if (!out || out_size < 8) return fail(-1005, out_size);
    std::memcpy(out, &fn, 8);
    return 0;
}

const control_row* control_find(const descriptor& d, const char* name) {
    for (int32_t i = 0; name && i < d.control_count; ++i) {
        if (std::strcmp(d.controls[i].name, name) == 0) return &d.controls[i];
    }
    return nullptr;
}

int32_t unknown_control(const descriptor& d, const char* name) {
    return fail(-512, 0, d.unknown_text ? d.unknown_text : name ? name : "");
}

int32_t image_compressions(const descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    p__Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    const bool writes = info && d.writes_depth(p_DIB_bit_depth_get(info));
    if (info) p__Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return u32_answer(writes ? 1 : 0, out, out_size);
    }
    if (writes && out && out_size >= 4) std::memcpy(out, &kLzwCode, 4);
    return 0;
}

int32_t describe(const descriptor& d, int32_t query, void* params, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_SHORT_NAME:
            return text_answer(d.short_name, out, out_size);
        case FLTRM_Q_LONG_NAME:
            return text_answer(d.long_name, out, out_size);
        case FLTRM_Q_EXTENSIONS:
            return text_answer(d.extensions, out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS:
            if (out && out_size >= 4) std::memcpy(out, &kLzwCode, 4);
            return 0;
        case FLTRM_Q_SAVE_COMPRESSION_COUNT:
            return u32_answer(1, out, out_size);
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT:
            return image_compressions(d, query, params, out, out_size);
        case FLTRM_Q_CAPABILITIES:
            return u32_answer(d.capabilities, out, out_size);
        case FLTRM_Q_FORMAT_ID:
            return u32_answer(d.format, out, out_size);
        case FLTRM_Q_DETECT_FN:
            return fn_answer(d.detect, out, out_size);
        case FLTRM_Q_HEADERREAD_FN:
            return fn_answer(d.header_read, out, out_size);
        case FLTRM_Q_READ_FN:
            return fn_answer(d.read, out, out_size);
        case FLTRM_Q_WRITE_FN:
            return fn_answer(d.write, out, out_size);
        case FLTRM_Q_PAGECOUNT_FN:
            return fn_answer(d.page_count, out, out_size);
        case FLTRM_Q_TILECOUNT_FN:
        case FLTRM_Q_STATE_FREE_FN:
        case FLTRM_Q_PAGEDELETE_FN:
        case FLTRM_Q_PAGESWAP_FN:
        case FLTRM_Q_THUMBNAIL_FN:
        case FLTRM_Q_METADUPDATE_FN:
            return fn_answer(nullptr, out, out_size);
        case FLTRM_Q_PRIORITY:
            return u32_answer(static_cast<uint32_t>(d.priority), out, out_size);
        case FLTRM_Q_DETECT_ON:
            return u32_answer(static_cast<uint32_t>(d.detect_on), out, out_size);
        case FLTRM_Q_CTRL_SIZE:
            return u32_answer(d.control_size, out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS:
            if (params) std::memcpy(params, d.defaults, d.control_size);
            return 0;
        case FLTRM_Q_CTRL_RELEASE:
            return 0;
        case FLTRM_Q_CTRL_NAMES: {
            if (!out || out_size < 8) return fail(-1005, out_size);
            const int64_t count = d.control_count;
            std::memcpy(out, &count, 8);
            for (int32_t i = 0; i < d.control_count && 8 + 8 * (i + 1) <= out_size; ++i) {
                std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * i, &d.controls[i].name, 8);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_GET: {
            const auto* p = static_cast<const fltrm_ctrl_get_params*>(params);
            if (!p) return fail(-1005, query);
            const control_row* c = control_find(d, p->name);
            if (!c) return unknown_control(d, p->name);
            if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) return fail(-1005, query);
            const void* block = !p->selector && p->controls ? p->controls : d.defaults;
            const fltrm_ctrl_get_answer answer{c->type, c->size, static_cast<const uint8_t*>(block) + c->offset};
            std::memcpy(out, &answer, sizeof(answer));
            return 0;
        }
        case FLTRM_Q_CTRL_SET: {
            const auto* p = static_cast<const fltrm_ctrl_set_params*>(params);
            if (!p) return fail(-1005, query);
            const control_row* c = control_find(d, p->name);
            if (!c) return unknown_control(d, p->name);
            if (!p->controls) return fail(-1005, query);
            std::memcpy(static_cast<uint8_t*>(p->controls) + c->offset, &p->value, c->size);
            return 0;
        }
        default:
            return fail(-1005, query);
    }
}

}  // namespace

int32_t GIF_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return describe(kGif, query, params, out, out_size);
}

int32_t LZW_raw_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return describe(kRaw, query, params, out, out_size);
}

}  // namespace lzw
