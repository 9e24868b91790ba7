// The BMP filter's descriptor and control block, and the descriptor helpers the ICO, CUR and CLP
// filters share with it.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bmp_pvt.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"

namespace {

using generic_fn = void (*)();

// BMP_control_defaults hands this object out by reference, and the control queries can return a
// pointer into it, so it has to keep static lifetime and stay constant.
const BmpControlBlock kDefaults = {0, 1, 0, 0, 0};

// Each row gives a control's name, its type code and the byte offset of its field. The get and set
// queries treat the field at that offset as 4 bytes wide, so a control of another width can't be
// listed here. BMP_info passes the row count as a literal, which must change with the table.
const BmpControlDef kControls[] = {
    {"UPSIDE_DOWN", 10, offsetof(BmpControlBlock, upside_down)},
    {"TYPE", 6, offsetof(BmpControlBlock, type)},
    {"COMPRESSION", 8, offsetof(BmpControlBlock, compression)},
    {"B16_GRAY_SCANNER", 10, offsetof(BmpControlBlock, b16_gray_scanner)},
    {"B16_GRAY_SCANTYPE", 6, offsetof(BmpControlBlock, b16_gray_scantype)},
};

// The match is exact and case-sensitive. A null name finds nothing, so callers report it as an
// unknown control.
const BmpControlDef* control_find(const BmpControlDef* table, int32_t count, const char* name) {
    if (!name) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    }
    return nullptr;
}

// A null name becomes empty text, so the error always carries a string.
int32_t unknown_control(const char* name) {
    return KR_FAIL_TEXT(-512, 0, 0, name ? name : "");
}

// BMP holds 1, 4, 8, 15 and 24 bits per pixel uncompressed, and 4 and 8 bits as RLE.
int32_t bmp_image_codes(const PXDIB* info, int32_t codes[4]) {
    // An 8-bit image gives n = 2 (none, then RLE), a 24-bit one gives 1 and a 32-bit one gives 0.
    // Entries of codes from n on are left as the caller set them.
    const int64_t bits = DIB_bit_depth_get(info);
    int32_t n = 0;
    if (bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 24) codes[n++] = FLTR_COMPRESSION_NONE;
    if (bits == 4 || bits == 8) codes[n++] = FLTR_COMPRESSION_RLE;
    return n;
}

}  // namespace

const BmpControlBlock& BMP_control_defaults() { return kDefaults; }

// Works for any control block described by a table of offsets. A filter's info function calls it
// last, so a query neither of them knows ends in fltrm_answer_unknown.
int32_t BMP_controls_answer(const BmpControlDef* table, int32_t count, const void* defaults, uint32_t block_size,
                            int32_t query, void* params, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(block_size, out, out_size);
        case FLTRM_Q_CTRL_DEFAULTS:
            // A null params is accepted and still counts as success.
            if (params) {
                if (defaults) {
                    std::memcpy(params, defaults, block_size);
                } else {
                    std::memset(params, 0, block_size);
                }
            }
            return 0;
        case FLTRM_Q_CTRL_RELEASE: return 0;
        case FLTRM_Q_CTRL_NAMES: {
            if (!out || out_size < 8) return KR_FAIL(-1005, query, out_size);
            const int64_t n = count;
            // The full count is written even when the names don't all fit, so a caller can pass 8
            // bytes first to learn how much room it needs.
            std::memcpy(out, &n, 8);
            // Only whole pointers are written: an out_size of 30 leaves 22 bytes after the count,
            // room for 2 names.
            const int32_t fit = (out_size - 8) / 8;
            for (int32_t i = 0; i < count && i < fit; ++i) {
                const char* name = table[i].name;
                // What is copied is the pointer to the table's own string, not its characters.
                std::memcpy(static_cast<uint8_t*>(out) + 8 + 8 * i, &name, 8);
            }
            return 0;
        }
        case FLTRM_Q_CTRL_GET: {
            const auto* p = static_cast<const fltrm_ctrl_get_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            // The name is looked up before the output buffer is checked, so an unknown name gives
            // -512 even when out is null.
            const BmpControlDef* c = control_find(table, count, p->name);
            if (!c) return unknown_control(p->name);
            if (!out || out_size < static_cast<int32_t>(sizeof(fltrm_ctrl_get_answer))) {
                return KR_FAIL(-1005, query, out_size);
            }
            // A nonzero selector asks for the default value; without a control block the defaults
            // stand in for it.
            const void* block = p->selector || !p->controls ? defaults : p->controls;
            // The answer points at the field inside the block rather than holding its value, so it
            // is good only while that block lives.
            const fltrm_ctrl_get_answer answer{c->type, 4, static_cast<const uint8_t*>(block) + c->offset};
            std::memcpy(out, &answer, sizeof(answer));
            return 0;
        }
        case FLTRM_Q_CTRL_SET: {
            const auto* p = static_cast<const fltrm_ctrl_set_params*>(params);
            if (!p) return KR_FAIL(-1005, query, 0);
            const BmpControlDef* c = control_find(table, count, p->name);
            if (!c) return unknown_control(p->name);
            if (!p->controls) return KR_FAIL(-1005, query, 1);
            // Only the low 32 bits are kept, so -1 is stored as 0xFFFFFFFF.
            const auto value = static_cast<uint32_t>(p->value);
            std::memcpy(static_cast<uint8_t*>(p->controls) + c->offset, &value, 4);
            return 0;
        }
        default: return fltrm_answer_unknown(query);
    }
}

int32_t BMP_image_compressions_answer(BmpImageCodesFn valid, int32_t query, void* params, void* out,
                                      int32_t out_size) {
    PXDIB* info = nullptr;
    void* image = nullptr;
    _Orr_fltrm_HDibI_from_params_get(params, query, &info, &image);
    int32_t codes[4] = {};
    // Without image information no compression is offered, and the count is 0.
    const int32_t n = info ? valid(info, codes) : 0;
    // The codes are already in a local array, so info can be released before the answer is
    // written.
    _Orr_fltrm_HDibI_from_params_free(params, info, image);
    if (query == FLTRM_Q_DIB_COMPRESSION_COUNT || query == FLTRM_Q_IMAGE_COMPRESSION_COUNT) {
        return fltrm_answer_i32(n, out, out_size);
    }
    if (out && out_size > 0 && n > 0) {
        // The copy stops at the smaller of the buffer and the list: with two codes and an out_size
        // of 4, only the first is delivered.
        std::memcpy(out, codes, static_cast<size_t>(std::min<int64_t>(out_size, int64_t{4} * n)));
    }
    return 0;
}

int32_t BMP_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    static constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};
    switch (query) {
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text("BMP", out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text("Microsoft Windows Bitmap", out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text("*.bmp;*.dib", out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS:
        // These are the codes the format can save at all; the image queries below narrow them to
        // the bit depth of one image.
        case FLTRM_Q_SAVE_COMPRESSION_COUNT: return fltrm_answer_save_compressions(kSaveCodes, 2, query, out, out_size);
        case FLTRM_Q_DIB_COMPRESSIONS:
        case FLTRM_Q_DIB_COMPRESSION_COUNT:
        case FLTRM_Q_IMAGE_COMPRESSIONS:
        case FLTRM_Q_IMAGE_COMPRESSION_COUNT:
            return BMP_image_compressions_answer(bmp_image_codes, query, params, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(19, out, out_size);
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(FMT_BMP, out, out_size);
        // The entry points have different signatures, so they travel as one generic function
        // pointer and must be cast back to their own type before being called.
        case FLTRM_Q_DETECT_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(BMP_detect), out, out_size);
        case FLTRM_Q_HEADERREAD_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(BMP_header_read), out, out_size);
        case FLTRM_Q_READ_FN: return fltrm_answer_fn(reinterpret_cast<generic_fn>(BMP_read), out, out_size);
        case FLTRM_Q_WRITE_FN: return fltrm_answer_fn(BMP_write_slot(), out, out_size);
        case FLTRM_Q_PAGECOUNT_FN:
            return fltrm_answer_fn(reinterpret_cast<generic_fn>(BMP_page_count), out, out_size);
        case FLTRM_Q_TILECOUNT_FN:
        case FLTRM_Q_STATE_FREE_FN:
        case FLTRM_Q_PAGEDELETE_FN:
        case FLTRM_Q_PAGESWAP_FN:
        case FLTRM_Q_THUMBNAIL_FN:
        // A null function is a proper answer here; without these cases the queries would fall
        // through to the control queries and be answered as unknown.
        case FLTRM_Q_METADUPDATE_FN: return fltrm_answer_fn(nullptr, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(990, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(1, out, out_size);
        default:
            return BMP_controls_answer(kControls, 5, &kDefaults, sizeof(BmpControlBlock), query, params, out,
                                       out_size);
    }
}
