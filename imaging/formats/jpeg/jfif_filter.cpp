// The JFIF format filter: its descriptor (the 26 controls with their defaults and store rules,
// compressions, entry points) and the detection rule.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "jfif_filter.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Store rules of the controls that are not a plain 32-bit copy.
int32_t store_quality(void* block, const fltrm_ctrl_set_params* p) {
    // A value outside 1 to 100 becomes 100 and is not moved to the nearer limit, so 0 and -5 both
    // store 100. The call still returns 0, so the caller can learn of the change only by reading
    // the control back.
    const auto q = static_cast<int32_t>(static_cast<uint32_t>(p->value));
    static_cast<JfifControlBlock*>(block)->quality = q < 1 || q > 100 ? 100 : q;
    return 0;
}

int32_t store_decimation(void* block, const fltrm_ctrl_set_params* p) {
    // The field is 16 bits wide, unlike most controls, so a plain 32-bit copy would write past it.
    // Higher bits are dropped: 0x10002 stores 2.
    static_cast<JfifControlBlock*>(block)->decimation_type = static_cast<uint16_t>(p->value);
    return 0;
}

int32_t store_scale_denom(void* block, const fltrm_ctrl_set_params* p) {
    const auto value = static_cast<uint32_t>(p->value);
    // Only the four listed denominators are kept. Any other value, such as 3 or 16, stores 1,
    // which means full size, and is not reported as an error.
    static_cast<JfifControlBlock*>(block)->load_scale_denom =
        value == 1 || value == 2 || value == 4 || value == 8 ? value : 1;
    return 0;
}

// Copies a scan script into the buffer that the block owns; the pointer field itself is never
// replaced, so release still frees what init allocated. The number of records is a control of its
// own, SCAN_INFO_COUNT, and is not changed here.
int32_t store_scan_info(void* controls, const fltrm_ctrl_set_params* p) {
    auto* block = static_cast<JfifControlBlock*>(controls);
    // A block whose buffer could not be allocated keeps its script unset.
    if (!block->scan_info) return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, FLTRM_Q_CTRL_SET, 2);
    // Input longer than the buffer is cut to its capacity without an error. Shorter input
    // overwrites only the beginning, and the octets behind it keep their earlier content.
    const uint64_t n = p->size < JPG_SCAN_INFO_CAPACITY ? p->size : JPG_SCAN_INFO_CAPACITY;
    // Up to 4 octets travel inside the value itself, so its address is the source; with a larger
    // size the value is a pointer to the data. Two records of 40 octets, for example, arrive as
    // size 80 and a pointer.
    const void* source = p->size <= 4 ? static_cast<const void*>(&p->value)
                                      : reinterpret_cast<const void*>(static_cast<uintptr_t>(p->value));
    if (n && source) std::memcpy(block->scan_info, source, n);
    return 0;
}

// The script is answered as the records it holds, not as the pointer field.
void view_scan_info(const void* controls, fltrm_ctrl_get_answer* answer) {
    const auto* block = static_cast<const JfifControlBlock*>(controls);
    answer->size = uint64_t{block->scan_info_count} * JPG_SCAN_RECORD_SIZE;
    answer->value = block->scan_info;
}

// Query 35 lists the first 21; the last five are reached by name only.
const fltr_control kControls[] = {
    {"QUALITY", FLTR_CTRL_INT32, offsetof(JfifControlBlock, quality), 4, true, store_quality},
    {"DECIMATION_TYPE", FLTR_CTRL_INT16, offsetof(JfifControlBlock, decimation_type), 2, true, store_decimation},
    {"SAVE_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_thumbnail)},
    {"ENTROPY_OPTIMIZE", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, entropy_optimize)},
    {"OLD_LOSSLESS_READ", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, old_lossless_read)},
    {"THUMBNAIL_WIDTH", FLTR_CTRL_UINT32, offsetof(JfifControlBlock, thumbnail_width)},
    {"THUMBNAIL_HEIGHT", FLTR_CTRL_UINT32, offsetof(JfifControlBlock, thumbnail_height)},
    {"PREDICTOR", FLTR_CTRL_CHOICE, offsetof(JfifControlBlock, predictor)},
    {"SCAN_INFO_COUNT", FLTR_CTRL_UINT32, offsetof(JfifControlBlock, scan_info_count)},
    {"SCAN_INFO", FLTR_CTRL_BYTES, offsetof(JfifControlBlock, scan_info), 4, true, store_scan_info, view_scan_info},
    {"LOAD_SCANS", FLTR_CTRL_UINT32, offsetof(JfifControlBlock, load_scans)},
    {"KEEP_ALPHA", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, keep_alpha)},
    {"SAVE_TYPE", FLTR_CTRL_CHOICE, offsetof(JfifControlBlock, save_type)},
    {"LOAD_SCALE_DENOM", FLTR_CTRL_UINT32, offsetof(JfifControlBlock, load_scale_denom), 4, true, store_scale_denom},
    {"SAVE_ALLOW_CMYK", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_allow_cmyk)},
    {"SAVE_ALLOW_RGBA", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_allow_rgba)},
    {"SAVE_ALLOW_LOSSY12BPCSAVING", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_allow_lossy12bpcsaving)},
    {"CALLER_ID", FLTR_CTRL_CHOICE, offsetof(JfifControlBlock, caller_id)},
    {"LOAD_SAVE_DCT", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, load_save_dct)},
    {"THUMBNAIL_COMPRESSED", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, thumbnail_compressed)},
    {"SAVE_JFIF_IN_EXIF", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_jfif_in_exif)},
    {"DCRAW_LOSSLESS_MODE", FLTR_CTRL_CHOICE, offsetof(JfifControlBlock, dcraw_lossless_mode), 4, false},
    {"EXIF_THUMBNAIL_COMPRESSED", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, exif_thumbnail_compressed), 4, false},
    {"EXIF_SAVE_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, exif_save_thumbnail), 4, false},
    {"ACTUAL_BIT_DEPTH", FLTR_CTRL_INT32, offsetof(JfifControlBlock, actual_bit_depth), 4, false},
    {"SAVE_FOR_THUMBNAIL", FLTR_CTRL_SWITCH, offsetof(JfifControlBlock, save_for_thumbnail), 4, false},
};

// The default progressive script: spectral start, spectral end, high bit, low bit, component;
// each record 40 bytes, five signed 64-bit values, as the encoder reads them.
struct scan_script {
    // Holds the records back to back as raw octets, so that a new block can take the whole script
    // with a single memcpy.
    uint8_t bytes[11 * JPG_SCAN_RECORD_SIZE];
    scan_script() : bytes{} {
        // The scans refine step by step. Component 1, for example, gets coefficients 1 to 5 from
        // bit 7 down to bit 1, then 6 to 63 over the same bits, and last the lowest bit of 1 to
        // 63. A refining scan has to stay behind the scans it refines.
        const int64_t records[11][5] = {{0, 0, 7, 1, 0},  {1, 5, 7, 1, 1},  {1, 5, 7, 1, 2},  {1, 5, 7, 1, 3},
                                        {0, 0, 0, 0, 0},  {6, 63, 7, 1, 1}, {6, 63, 7, 1, 2}, {6, 63, 7, 1, 3},
                                        {1, 63, 0, 0, 1}, {1, 63, 0, 0, 2}, {1, 63, 0, 0, 3}};
        // The stride is the record size and the copied length is five 64-bit values; both are 40,
        // so the records leave no gaps and do not overlap.
        for (int i = 0; i < 11; ++i) std::memcpy(bytes + i * JPG_SCAN_RECORD_SIZE, records[i], sizeof(records[i]));
    }
};
const scan_script kScript;

// The shared default block that the descriptor hands out, built once on first use. Nothing in it
// was allocated per caller, unlike a block from JPG_controls_block_init.
const JfifControlBlock& defaults() {
    static const JfifControlBlock block = [] {
        JfifControlBlock b;
        JPG_controls_default_set(&b);
        // Points at the constant script, with the const cast away only to fit the field's type.
        // This block must not be written through or given to JPG_controls_block_release, which
        // would try to free static memory.
        b.scan_info = const_cast<uint8_t*>(kScript.bytes);
        return b;
    }();
    return block;
}

// JPEG is offered whenever the image can be described; it is not inspected.
int32_t image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return -1;
    codes[0] = FLTR_COMPRESSION_JPEG;
    return 1;
}

}  // namespace

// Prepares a block with default values and a script buffer of its own. An existing buffer pointer
// is overwritten without being freed, so a block already in use has to be released first. A null
// block is ignored.
void JPG_controls_block_init(JfifControlBlock* block) {
    if (!block) return;
    // Clearing comes first, so that fields JPG_controls_default_set might not touch have a known
    // value; the tag and the buffer are set last so the defaults can't overwrite them.
    std::memset(static_cast<void*>(block), 0, sizeof(*block));
    JPG_controls_default_set(block);
    block->scan_info_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    block->scan_info = static_cast<uint8_t*>(KR_MEMM_ALLOC(block->scan_info_tag, JPG_SCAN_INFO_CAPACITY));
    // A failed allocation is not reported from here. The pointer stays null, and a later attempt
    // to store a script fails in store_scan_info.
    if (block->scan_info) {
        std::memset(block->scan_info, 0, JPG_SCAN_INFO_CAPACITY);
        // The default script takes 11 records of 40 octets, 440 in all, and the capacity must not
        // fall below that. The rest of the buffer stays zero.
        std::memcpy(block->scan_info, kScript.bytes, sizeof(kScript.bytes));
    }
}

// Frees only the script buffer; the other fields keep their values. The pointer is set to null
// afterwards, so a second call does nothing.
void JPG_controls_block_release(JfifControlBlock* block) {
    if (!block || !block->scan_info) return;
    KR_MEMM_FREE(block->scan_info_tag, block->scan_info);
    block->scan_info = nullptr;
}

int32_t JPG_detect(IO_context* /*io*/, const uint8_t* bytes, int32_t count) {
    // Needs at least 11 octets, although only the first two are examined: FF D8, the JPEG
    // start-of-image marker. What follows is not checked, so other formats built on a JPEG stream
    // match as well.
    return bytes && count > 10 && bytes[0] == 0xFF && bytes[1] == 0xD8 ? 1 : 0;
}

namespace {

constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_JPEG};

// These two wrappers only adapt the types, since the descriptor's entries work on untyped control
// blocks.
void block_init(void* block) { JPG_controls_block_init(static_cast<JfifControlBlock*>(block)); }
void block_release(void* block) { JPG_controls_block_release(static_cast<JfifControlBlock*>(block)); }

// Ties the filter together for fltr_describe. The writer is stored under a generic function type
// and has to be cast back to its real signature before it is called. The control count follows
// from the table, while save_compression_count is written out and must be kept in step with
// kSaveCodes.
const fltr_descriptor kDescriptor = {
    .format = FMT_JPG,
    .detect = JPG_detect,
    .header_read = JPG_fltr_header_read,
    .read = JPG_fltr_read,
    .write = reinterpret_cast<fltr_generic_fn>(JPG_fltr_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 1,
    .image_codes = image_codes,
    .control_size = sizeof(JfifControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&defaults()); },
    .init = block_init,
    .release = block_release,
    .error_file = "jpgwrite",
};

}  // namespace

// Answers two queries itself, each with the address of a function, and leaves the rest to
// fltr_describe and the descriptor. The format and params size arguments are unnamed because the
// answer doesn't depend on them.
int32_t JPG_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    if (query == FLTRM_Q_THUMBNAIL_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(JPG_thumbnail_read), out, out_size);
    if (query == FLTRM_Q_METADUPDATE_FN)
        return fltrm_answer_fn(reinterpret_cast<void (*)()>(JPG_metad_update), out, out_size);
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
