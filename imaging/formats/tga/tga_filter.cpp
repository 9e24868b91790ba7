// The TGA filter's descriptor and control block: 21 controls, four of them texts cut to the room
// of their fields and six 16-bit date and time words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "io/fltr_descriptor.h"
#include "model/dib_info.h"
#include "tga_pvt.h"

namespace {

// Describes the TGA filter to fltr_describe: its entry points, the compressions it saves with, and
// a table placing each control inside TgaControlBlock. Plain numbers need only a type and an
// offset, while texts and stamp words carry their own store functions, which find the field again
// by control name. The tables are constant, so the only state changed here is the block a caller
// passes in. These zeroed defaults serve both the descriptor and TGA_control_defaults.
const TgaControlBlock kDefaults = {};

// Type code of a zero-terminated text control.
constexpr fltr_ctrl_type kText = static_cast<fltr_ctrl_type>(16);

// Ties a text control to its field and capacity. The name finds the entry on a store, the offset
// on a view; room includes the terminating zero.
struct text_room {
    const char* name;
    size_t offset;
    size_t room;
};
constexpr text_room kTexts[] = {
    {"IMAGE_ID", offsetof(TgaControlBlock, image_id), TGA_IMAGE_ID_ROOM},
    {"AUTHOR_NAME", offsetof(TgaControlBlock, author_name), TGA_AUTHOR_NAME_ROOM},
    {"AUTHOR_COMMENT", offsetof(TgaControlBlock, author_comment), TGA_AUTHOR_COMMENT_ROOM},
    {"SOFTWARE_ID", offsetof(TgaControlBlock, software_id), TGA_SOFTWARE_ID_ROOM},
};

const text_room* text_of(const char* name) {
    for (const text_room& t : kTexts) {
        if (name && std::strcmp(name, t.name) == 0) return &t;
    }
    return nullptr;
}

// A text of more than 4 bytes comes by address, a shorter one in the value itself; either is cut
// to the field's room, and no byte past the size given is read (the text need not end in a zero).
int32_t text_store(void* block, const fltrm_ctrl_set_params* p) {
    const text_room* t = text_of(p->name);
    if (!t) return 0;
    char* field = static_cast<char*>(block) + t->offset;
    // Clearing the whole room first removes a longer earlier text and supplies the terminating
    // zero, which the copy below never writes.
    std::memset(field, 0, t->room);
    // The size includes a zero if the caller counted one: "abc" with its zero is 4 bytes and sits
    // in the value, "abcd" with its zero is 5 and comes by address.
    const char* source = p->size > 4 ? reinterpret_cast<const char*>(static_cast<uintptr_t>(p->value))
                                     : reinterpret_cast<const char*>(&p->value);
    // One byte of the room is held back for the zero. For AUTHOR_NAME, with a room of 41, a size
    // of 61 gives a limit of 40, while a size of 6 gives 6. A null address leaves the field empty.
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(t->room - 1, p->size));
    if (source) std::memcpy(field, source, strnlen(source, limit));
    return 0;
}

void text_view(const void* block, fltrm_ctrl_get_answer* answer) {
    const auto* field = static_cast<const char*>(answer->value);
    const text_room* room = nullptr;
    // The entry is found by comparing addresses, so answer->value must already point into this
    // same block.
    for (const text_room& t : kTexts) {
        if (static_cast<const char*>(block) + t.offset == field) room = &t;
    }
    // The size counts the zero: "abc" gives 4, an empty field 1, and a full AUTHOR_NAME 41. A
    // pointer matching no text field also gives 1.
    answer->size = (room ? strnlen(field, room->room - 1) : 0) + 1;
}

int32_t word_store(void* block, const fltrm_ctrl_set_params* p) {
    static const char* const kStamp[] = {"STAMP_YEAR", "STAMP_MONTH",  "STAMP_DAY",
                                         "STAMP_HOUR", "STAMP_MINUTE", "STAMP_SECOND"};
    for (int i = 0; i < 6; ++i) {
        if (p->name && std::strcmp(p->name, kStamp[i]) == 0) {
            // Only the low 16 bits are kept, with no range check: 65537 is stored as 1.
            static_cast<TgaControlBlock*>(block)->stamp[i] = static_cast<uint16_t>(p->value);
        }
    }
    return 0;
}

#define TGA_NUMBER(name, type, field) \
    { name, type, offsetof(TgaControlBlock, field) }
#define TGA_TEXT(name, field) \
    { name, kText, offsetof(TgaControlBlock, field), 0, true, text_store, text_view }
// The index must equal the name's position in kStamp, since word_store picks the element by name
// and this offset by index. STAMP_DAY, index 2, lies 4 bytes into stamp.
#define TGA_WORD(name, index) \
    { name, FLTR_CTRL_INT16, offsetof(TgaControlBlock, stamp) + 2 * (index), 2, true, word_store, nullptr }

// Text names here must be spelled as in kTexts, and stamp names as in kStamp: the store functions
// leave the block unchanged for a name they do not find.
const fltr_control kControls[] = {
    TGA_NUMBER("KEEP_ALPHA", FLTR_CTRL_SWITCH, keep_alpha),
    TGA_NUMBER("PROMOTE16", FLTR_CTRL_SWITCH, promote16),
    TGA_NUMBER("HEADER_TYPE", FLTR_CTRL_INT32, header_type),
    TGA_NUMBER("STORES_TAMP", FLTR_CTRL_SWITCH, stores_tamp),
    TGA_NUMBER("STAMP_WIDTH", FLTR_CTRL_UINT32, stamp_width),
    TGA_NUMBER("STAMP_HEIGHT", FLTR_CTRL_UINT32, stamp_height),
    TGA_NUMBER("PALETTE", FLTR_CTRL_SWITCH, palette),
    TGA_NUMBER("CONV_TO_16", FLTR_CTRL_SWITCH, conv_to_16),
    TGA_NUMBER("THUMB_FLAG", FLTR_CTRL_UINT32, thumb_flag),
    TGA_NUMBER("THUMB_WIDTH", FLTR_CTRL_UINT32, thumb_width),
    TGA_NUMBER("THUMB_HEIGHT", FLTR_CTRL_UINT32, thumb_height),
    TGA_TEXT("IMAGE_ID", image_id),
    TGA_TEXT("AUTHOR_NAME", author_name),
    TGA_TEXT("AUTHOR_COMMENT", author_comment),
    TGA_TEXT("SOFTWARE_ID", software_id),
    TGA_WORD("STAMP_YEAR", 0),
    TGA_WORD("STAMP_MONTH", 1),
    TGA_WORD("STAMP_DAY", 2),
    TGA_WORD("STAMP_HOUR", 3),
    TGA_WORD("STAMP_MINUTE", 4),
    TGA_WORD("STAMP_SECOND", 5),
};

#undef TGA_NUMBER
#undef TGA_TEXT
#undef TGA_WORD

// Pages of 1, 8, 15, 16, 24, 32, 45 and 48 bits per pixel go out raw or run-length coded.
int32_t tga_image_codes(const PXDIB* info, int32_t codes[4]) {
    if (!info) return 0;
    switch (DIB_bit_depth_get(info)) {
        case 1:
        case 8:
        case 15:
        case 16:
        case 24:
        case 32:
        case 45:
        case 48:
            codes[0] = FLTR_COMPRESSION_NONE;
            codes[1] = FLTR_COMPRESSION_RLE;
            return 2;
        default: return 0;
    }
}

// Holds the same two codes that tga_image_codes offers for a page; the descriptor states the count
// separately as 2.
constexpr int32_t kSaveCodes[] = {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE};

const fltr_descriptor kDescriptor = {
    .format = FMT_TGA,
    .detect = TGA_detect,
    .header_read = TGA_header_read,
    .read = TGA_read,
    .write = reinterpret_cast<fltr_generic_fn>(TGA_write),
    .page_count = single_page_count,
    .save_compressions = kSaveCodes,
    .save_compression_count = 2,
    .image_codes = tga_image_codes,
    .control_size = sizeof(TgaControlBlock),
    .controls = kControls,
    .control_count = static_cast<int32_t>(std::size(kControls)),
    .defaults = [] { return static_cast<const void*>(&kDefaults); },
    .init = nullptr,
    .release = nullptr,
};

}  // namespace

// Gives a reference to the shared constant block, so a caller wanting other settings copies it and
// changes the copy.
const TgaControlBlock& TGA_control_defaults() { return kDefaults; }

int32_t TGA_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kDescriptor, query, params, out, out_size);
}
