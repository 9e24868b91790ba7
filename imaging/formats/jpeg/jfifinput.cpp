// The JFIF format filter (format 21): its info callback with names, capabilities, controls and
// entry points, and the detection rule.
#include <cstddef>
#include <cstring>

#include "jfif_filter.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

struct control_def {
    const char* name;
    uint64_t type;
    size_t offset;
};

// Query 35 lists the first 21; the last five are reached by name only.
const control_def kControls[] = {
    {"QUALITY", 5, offsetof(JfifControlBlock, quality)},
    {"DECIMATION_TYPE", 4, offsetof(JfifControlBlock, decimation_type)},
    {"SAVE_THUMBNAIL", 10, offsetof(JfifControlBlock, save_thumbnail)},
    {"ENTROPY_OPTIMIZE", 10, offsetof(JfifControlBlock, entropy_optimize)},
    {"OLD_LOSSLESS_READ", 10, offsetof(JfifControlBlock, old_lossless_read)},
    {"THUMBNAIL_WIDTH", 6, offsetof(JfifControlBlock, thumbnail_width)},
    {"THUMBNAIL_HEIGHT", 6, offsetof(JfifControlBlock, thumbnail_height)},
    {"PREDICTOR", 9, offsetof(JfifControlBlock, predictor)},
    {"SCAN_INFO_COUNT", 6, offsetof(JfifControlBlock, scan_info_count)},
    {"SCAN_INFO", 65536, offsetof(JfifControlBlock, scan_info)},
    {"LOAD_SCANS", 6, offsetof(JfifControlBlock, load_scans)},
    {"KEEP_ALPHA", 10, offsetof(JfifControlBlock, keep_alpha)},
    {"SAVE_TYPE", 9, offsetof(JfifControlBlock, save_type)},
    {"LOAD_SCALE_DENOM", 6, offsetof(JfifControlBlock, load_scale_denom)},
    {"SAVE_ALLOW_CMYK", 10, offsetof(JfifControlBlock, save_allow_cmyk)},
    {"SAVE_ALLOW_RGBA", 10, offsetof(JfifControlBlock, save_allow_rgba)},
    {"SAVE_ALLOW_LOSSY12BPCSAVING", 10, offsetof(JfifControlBlock, save_allow_lossy12bpcsaving)},
    {"CALLER_ID", 9, offsetof(JfifControlBlock, caller_id)},
    {"LOAD_SAVE_DCT", 10, offsetof(JfifControlBlock, load_save_dct)},
    {"THUMBNAIL_COMPRESSED", 10, offsetof(JfifControlBlock, thumbnail_compressed)},
    {"SAVE_JFIF_IN_EXIF", 10, offsetof(JfifControlBlock, save_jfif_in_exif)},
    {"DCRAW_LOSSLESS_MODE", 9, offsetof(JfifControlBlock, dcraw_lossless_mode)},
    {"EXIF_THUMBNAIL_COMPRESSED", 10, offsetof(JfifControlBlock, exif_thumbnail_compressed)},
    {"EXIF_SAVE_THUMBNAIL", 10, offsetof(JfifControlBlock, exif_save_thumbnail)},
    {"ACTUAL_BIT_DEPTH", 5, offsetof(JfifControlBlock, actual_bit_depth)},
    {"SAVE_FOR_THUMBNAIL", 10, offsetof(JfifControlBlock, save_for_thumbnail)},
};
constexpr int32_t kListedControls = 21;

// The default progressive script: spectral start, spectral end, successive approximation, low bit,
// component; each record 40 bytes (ten 32-bit fields, the rest zero).
struct scan_script {
    uint8_t bytes[11 * JPG_SCAN_RECORD_SIZE];
    scan_script() : bytes{} {
        const int32_t records[11][5] = {{0, 0, 7, 1, 0},  {1, 5, 7, 1, 1},  {1, 5, 7, 1, 2},  {1, 5, 7, 1, 3},
                                        {0, 0, 0, 0, 0},  {6, 63, 7, 1, 1}, {6, 63, 7, 1, 2}, {6, 63, 7, 1, 3},
                                        {1, 63, 0, 0, 1}, {1, 63, 0, 0, 2}, {1, 63, 0, 0, 3}};
        for (int i = 0; i < 11; ++i) std::memcpy(bytes + i * JPG_SCAN_RECORD_SIZE, records[i], sizeof(records[i]));
    }
};
const scan_script kScript;

const JfifControlBlock& defaults() {
    static const JfifControlBlock block = [] {
        JfifControlBlock b;
        JPG_controls_default_set(&b);
        b.scan_info = const_cast<uint8_t*>(kScript.bytes);
        return b;
    }();
    return block;
}

const control_def* control_find(const char* name) {
    if (!name) return nullptr;
    for (const control_def& c : kControls) {
        if (std::strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

int32_t unknown_control(const char* name) {
    return static_cast<int32_t>(KR_err_record_set("jpgwrite", __LINE__, -512, 0, 0, 0, name ? name : ""));
}

// Queries 6, 7, 38, 39: JPEG is offered whenever the image can be described; it is not inspected.
int32_t image_compressions(int32_t query, void* params, void* out, int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    if (!info) return 0;
    _Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(1, out, out_size);
    }
    if (out && out_size >= 4) {
        const int32_t code = FLTR_COMPRESSION_JPEG;
        std::memcpy(out, &code, 4);
    }
    return 0;
}

int32_t control_get(const fltrm_ctrl_get_params* p, void* out, int32_t out_size) {
    const control_def* c = control_find(p->name);
    if (!c) return unknown_control(p->name);
    if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) {
        return KR_FAIL(-1005, FLTRM_Q_CTRL_GET, out_size);
    }
    const JfifControlBlock* block =
        p->selector || !p->controls ? &defaults() : static_cast<const JfifControlBlock*>(p->controls);
    fltrm_ctrl_get_answer answer{c->type, 4, reinterpret_cast<const uint8_t*>(block) + c->offset};
    if (c->offset == offsetof(JfifControlBlock, decimation_type)) answer.size = 2;
    if (c->offset == offsetof(JfifControlBlock, scan_info)) {
        answer.size = uint64_t{block->scan_info_count} * JPG_SCAN_RECORD_SIZE;
        answer.value = block->scan_info;
    }
    std::memcpy(out, &answer, sizeof(answer));
    return 0;
}

int32_t control_set(const fltrm_ctrl_set_params* p) {
    const control_def* c = control_find(p->name);
    if (!c) return unknown_control(p->name);
    auto* block = static_cast<JfifControlBlock*>(p->controls);
    if (!block) return KR_FAIL(-1005, FLTRM_Q_CTRL_SET, 1);
    const uint32_t value = static_cast<uint32_t>(p->value);
    auto* field = reinterpret_cast<uint8_t*>(block) + c->offset;
    if (c->offset == offsetof(JfifControlBlock, quality)) {
        const int32_t q = static_cast<int32_t>(value);
        block->quality = q < 1 || q > 100 ? 100 : q;
    } else if (c->offset == offsetof(JfifControlBlock, decimation_type)) {
        block->decimation_type = static_cast<uint16_t>(value);
    } else if (c->offset == offsetof(JfifControlBlock, load_scale_denom)) {
        block->load_scale_denom = value == 1 || value == 2 || value == 4 || value == 8 ? value : 1;
    } else if (c->offset == offsetof(JfifControlBlock, scan_info)) {
        // A block whose buffer could not be allocated keeps its script unset.
        if (!block->scan_info) return KR_FAIL(-1005, FLTRM_Q_CTRL_SET, 2);
        const uint64_t n = p->size < JPG_SCAN_INFO_CAPACITY ? p->size : JPG_SCAN_INFO_CAPACITY;
        const void* source = p->size <= 4 ? static_cast<const void*>(&p->value)
                                          : reinterpret_cast<const void*>(static_cast<uintptr_t>(p->value));
        if (n && source) std::memcpy(block->scan_info, source, n);
    } else {
        std::memcpy(field, &value, 4);
    }
    return 0;
}

}  // namespace

void JPG_controls_block_init(JfifControlBlock* block) {
    if (!block) return;
    std::memset(static_cast<void*>(block), 0, sizeof(*block));
    JPG_controls_default_set(block);
    block->scan_info_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    block->scan_info = static_cast<uint8_t*>(KR_MEMM_ALLOC(block->scan_info_tag, JPG_SCAN_INFO_CAPACITY));
    if (block->scan_info) {
        std::memset(block->scan_info, 0, JPG_SCAN_INFO_CAPACITY);
        std::memcpy(block->scan_info, kScript.bytes, sizeof(kScript.bytes));
    }
}

void JPG_controls_block_release(JfifControlBlock* block) {
    if (!block || !block->scan_info) return;
    KR_MEMM_FREE(block->scan_info_tag, block->scan_info);
    block->scan_info = nullptr;
}

int32_t JPG_detect(IO_context* /*io*/, const uint8_t* bytes, int32_t count) {
    return bytes && count > 10 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

int32_t JPG_info(uint32_t /*format*/, int32_t query, void* params, uint64_t /*params_size*/, void* out,
                 int32_t out_size) {
    using generic_fn = void (*)();
    switch (query) {
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("JFIF", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("JPEG File Interchange Format", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.jpg;*.jpeg", out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS:
        case FLTRM_Q_SAVE_COMPRESSION_COUNT: {
            static constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_JPEG};
            return fltrm_answer_save_compressions(kSaveCodes, 1, query, out, out_size);
        }
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT: return image_compressions(query, params, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(19, out, out_size);
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(FMT_JPG, out, out_size);
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(JPG_detect), out, out_size);
        case FLTRM_Q_HEADERREAD_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(JPG_fltr_header_read), out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(JPG_fltr_read), out, out_size);
        case FLTRM_Q_PAGECOUNT_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(single_page_count), out, out_size);
        // The writer, the thumbnail read and the metadata update are not built yet.
        case FLTRM_Q_WRITE_FN:
        case FLTRM_Q_TILECOUNT_FN:
        case FLTRM_Q_STATE_FREE_FN:
        case FLTRM_Q_PAGEDELETE_FN:
        case FLTRM_Q_PAGESWAP_FN:
        case FLTRM_Q_THUMBNAIL_FN:
        case FLTRM_Q_METADUPDATE_FN: return fltrm_answer_fn(nullptr, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(1000, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(1, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(sizeof(JfifControlBlock), out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS: JPG_controls_block_init(static_cast<JfifControlBlock*>(params)); return 0;
        case FLTRM_Q_CTRL_RELEASE: JPG_controls_block_release(static_cast<JfifControlBlock*>(params)); return 0;
        case FLTRM_Q_CTRL_NAMES: {
            if (!out || out_size < 8) return KR_FAIL(-1005, query, out_size);
            const int64_t count = kListedControls;
            std::memcpy(out, &count, 8);
            const int32_t fit = (out_size - 8) / 8;
            for (int32_t i = 0; i < kListedControls && i < fit; ++i) {
                const char* name = kControls[i].name;
                std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * i, &name, 8);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_GET: {
            const auto* p = static_cast<const fltrm_ctrl_get_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            return control_get(p, out, out_size);
        }
        case FLTRM_Q_CTRL_SET: {
            const auto* p = static_cast<const fltrm_ctrl_set_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            return control_set(p);
        }
        default: return fltrm_answer_unknown(query);
    }
}
