// The TXT filter's descriptor and its sixteen controls.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "txt_pvt.h"

namespace {

// Describes the TXT filter as data: TXT_info passes the kTxt descriptor to fltr_describe, which
// answers the query from it. The descriptor ties the filter's entries to a table of controls, each
// naming a public setting and its offset in TxtControlBlock. Margins, page sizes and the face name
// bring their own store functions, because their stored form differs from the value a caller
// passes.
const TxtControlBlock kDefaults = [] {
    // Zeroed first, so fields not set below start at 0: normal weight, layout mode 0 and an empty
    // face, which means Courier New. The page comes to 200 * 8500 / 1000 = 1700 by 2200 pixels.
    TxtControlBlock b{};
    b.xdpi = b.ydpi = 200;
    b.margins_left = b.margins_top = b.margins_right = b.margins_bottom = 1000;
    b.page_width = 8500;
    b.page_height = 11000;
    b.point_size = 10;
    b.tab_stop = 3;
    return b;
}();

constexpr auto kLong = static_cast<fltr_ctrl_type>(7);
constexpr auto kText = static_cast<fltr_ctrl_type>(65537);

// Margins keep 64 bits and take a 32-bit value, sign-extended.
template <size_t Offset>
int32_t store_margin(void* block, const fltrm_ctrl_set_params* request) {
    // Only the low 32 bits count: 0xFFFFFFFF is stored as -1, not 4294967295. All 8 bytes of the
    // field are written, so its upper half always matches the sign.
    const int64_t value = static_cast<int32_t>(static_cast<uint32_t>(request->value));
    std::memcpy(static_cast<uint8_t*>(block) + Offset, &value, 8);
    return 0;
}

// Page sizes take 64 bits when given 8 bytes, else a 32-bit value, sign-extended.
template <size_t Offset>
int32_t store_dimension(void* block, const fltrm_ctrl_set_params* request) {
    const int64_t value = request->size >= 8 ? static_cast<int64_t>(request->value)
                                             : static_cast<int32_t>(static_cast<uint32_t>(request->value));
    std::memcpy(static_cast<uint8_t*>(block) + Offset, &value, 8);
    return 0;
}

// The face name: up to 4 bytes inside the value, longer ones through its pointer; more than 31
// characters are refused and the stored name is kept.
int32_t store_face(void* block, const fltrm_ctrl_set_params* request) {
    char face[TXT_FACE_MAX + 1] = {};
    size_t n = 0;
    if (request->size > 4) {
        const char* source = reinterpret_cast<const char*>(static_cast<uintptr_t>(request->value));
        // The scan stops after 32 characters, so a longer name is never read to its end; 32 here
        // means too long. A null pointer gives an empty name.
        n = source ? strnlen(source, TXT_FACE_MAX + 1) : 0;
        if (n > static_cast<size_t>(TXT_FACE_MAX))
            return static_cast<int32_t>(
                KR_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_401, static_cast<int64_t>(n), TXT_FACE_MAX, request->name));
        if (n) std::memcpy(face, source, n);
    } else {
        char bytes[4];
        std::memcpy(bytes, &request->value, 4);
        // Four inline bytes may carry no terminator, so the size bounds the scan: "Abc" with size
        // 3 gives n = 3, and a zero byte clears the name.
        n = strnlen(bytes, request->size);
        std::memcpy(face, bytes, n);
    }
    // The buffer began zeroed and n is at most 31, so n + 1 bytes include the terminator and fit
    // the 32-byte field. Bytes after it keep the old name's tail, so readers must stop at the NUL.
    std::memcpy(static_cast<TxtControlBlock*>(block)->type_face, face, n + 1);
    return 0;
}

void view_face(const void* block, fltrm_ctrl_get_answer* answer) {
    const char* face = static_cast<const TxtControlBlock*>(block)->type_face;
    // The size counts the terminator, so "Abc" answers 4. The value points into the block itself
    // and is good only as long as the block is.
    answer->size = strnlen(face, TXT_FACE_MAX) + 1;
    answer->value = face;
}

#define TXT_FIELD(name, type, field) \
    { name, type, offsetof(TxtControlBlock, field) }
// Declared as 4 bytes although the field has 8; store_margin fills the whole field.
#define TXT_MARGIN(name, field) \
    { name, kLong, offsetof(TxtControlBlock, field), 4, true, store_margin<offsetof(TxtControlBlock, field)> }
#define TXT_DIMENSION(name, field)                                        \
    {                                                                     \
        name, FLTR_CTRL_INT64, offsetof(TxtControlBlock, field), 8, true, \
            store_dimension<offsetof(TxtControlBlock, field)>             \
    }

const fltr_control kControls[] = {
    TXT_FIELD("XDPI", FLTR_CTRL_UINT32, xdpi),
    TXT_FIELD("YDPI", FLTR_CTRL_UINT32, ydpi),
    TXT_MARGIN("MARGINS_LEFT", margins_left),
    TXT_MARGIN("MARGINS_TOP", margins_top),
    TXT_MARGIN("MARGINS_RIGHT", margins_right),
    TXT_MARGIN("MARGINS_BOTTOM", margins_bottom),
    TXT_DIMENSION("PAGE_WIDTH", page_width),
    TXT_DIMENSION("PAGE_HEIGHT", page_height),
    TXT_FIELD("POINT_SIZE", FLTR_CTRL_INT32, point_size),
    TXT_FIELD("TAB_STOP", FLTR_CTRL_UINT32, tab_stop),
    TXT_FIELD("WEIGHT", FLTR_CTRL_UINT32, weight),
    TXT_FIELD("ITALIC", FLTR_CTRL_SWITCH, italic),
    {"TYPE_FACE", kText, offsetof(TxtControlBlock, type_face), 4, true, store_face, view_face},
    TXT_FIELD("LINES_PER_PAGE", FLTR_CTRL_UINT32, lines_per_page),
    TXT_FIELD("CHAR_PER_LINE", FLTR_CTRL_UINT32, char_per_line),
    TXT_FIELD("COMPATIBILITY_MODE", FLTR_CTRL_SWITCH, compatibility_mode),
};

// There is no write entry and there are no save compressions, so the filter only reads. The
// control count is taken from the table, so a new row needs no change here.
const fltr_descriptor kTxt = {
    .format = FMT_TXT,
    .detect = TXT_detect,
    .header_read = TXT_header_read,
    .read = TXT_read,
    .write = nullptr,
    .page_count = TXT_page_count,
    .save_compressions = nullptr,
    .save_compression_count = 0,
    .image_codes = nullptr,
    .control_size = sizeof(TxtControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

const TxtControlBlock& TXT_control_defaults() { return kDefaults; }

int32_t TXT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kTxt, query, params, out, out_size);
}
