// What the X window dump, XPM and XBM filters share: their (empty) control block, the dump's
// header layout, the XPM colour-name table, and the small reporting and writing helpers of the
// three filters.
#pragma once

#include <cstdint>
#include <string_view>

#include <pxcore/pxdib.h>

#include "io/fltr_scopes.h"
#include "io/fltrm.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"

class PXDIB;

// None of the three filters has controls: the block is one 32-bit word of zeros.
struct XwinControlBlock {
    uint32_t reserved;
};
static_assert(sizeof(XwinControlBlock) == 4);

// ---- X window dump ------------------------------------------------------------------------------------

constexpr uint32_t XWD_FIELD_COUNT = 25;
constexpr uint32_t XWD_HEADER_SIZE = 4 * XWD_FIELD_COUNT;  // 100 bytes of fields
constexpr uint32_t XWD_VERSION = 7;
constexpr uint32_t XWD_VERSION_OLD = 6;  // detected, refused when read
constexpr uint32_t XWD_COLOR_ENTRY_SIZE = 12;
constexpr uint32_t XWD_MAX_COLORS = 256;
constexpr uint32_t XWD_MAX_DEPTH = 32;

// Field positions (index of the 32-bit field in the header).
enum XwdField : uint32_t {
    XWD_HEADER_SIZE_F = 0,
    XWD_FILE_VERSION,
    XWD_PIXMAP_FORMAT,
    XWD_PIXMAP_DEPTH,
    XWD_PIXMAP_WIDTH,
    XWD_PIXMAP_HEIGHT,
    XWD_XOFFSET,
    XWD_BYTE_ORDER,
    XWD_BITMAP_UNIT,
    XWD_BITMAP_BIT_ORDER,
    XWD_BITMAP_PAD,
    XWD_BITS_PER_PIXEL,
    XWD_BYTES_PER_LINE,
    XWD_VISUAL_CLASS,
    XWD_RED_MASK,
    XWD_GREEN_MASK,
    XWD_BLUE_MASK,
    XWD_BITS_PER_RGB,
    XWD_COLORS_NUMBER,
    XWD_COLOR_MAP_ENTRIES,
    XWD_WINDOW_WIDTH,
    XWD_WINDOW_HEIGHT,
    XWD_WINDOW_X,
    XWD_WINDOW_Y,
    XWD_WINDOW_BORDER_WIDTH,
};

constexpr uint32_t XWD_XY_BITMAP = 0;
constexpr uint32_t XWD_XY_PIXMAP = 1;
constexpr uint32_t XWD_Z_PIXMAP = 2;
constexpr uint32_t XWD_TRUE_COLOR = 4;
constexpr uint32_t XWD_DIRECT_COLOR = 5;

// One header field as a metadata item: its name, item number, tag, and whether a save may change it.
struct XwdFieldName {
    const char* name;
    int32_t item;
    uint32_t tag;
    bool read_only;
};
extern const XwdFieldName kXwdFields[XWD_FIELD_COUNT];

// The legacy bit count of a page for the format and depth of a dump (1, 4, 8 or 24).
int32_t XWD_page_bits(uint32_t format, uint32_t depth);

// ---- XPM colour names ------------------------------------------------------------------------------------

struct XpmColorName {
    const char* name;
    uint32_t rgb;  // 0xRRGGBB
};
// The names in their order (sorted without regard to case, the grey rows in character order).
const XpmColorName* XPM_color_names(int32_t* count);
// The colour of a name (compared without regard to case); false when no row has it.
bool XPM_color_lookup(std::string_view name, uint32_t* rgb);

// ---- shared helpers ------------------------------------------------------------------------------------

// A metadata group of the format: kind 1 opens it, 3 closes it (reader side).
void XWIN_metad_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
// A metadata group on the save side.
void XWIN_metad_save_group(IO_context* io, const char* owner, uint32_t format, int32_t kind);
// One 32-bit item of a reader.
void XWIN_item_report(IO_context* io, const char* owner, const char* name, int32_t number, uint32_t value,
                      bool read_only);
// Offers one 32-bit field to a save: the save tag (tag 0: none), then the metadata item. A value
// returned for a read-only field is dropped with warning -4750; otherwise it replaces *value.
void XWIN_save_field(IO_context* io, const char* owner, uint32_t format, const char* name, int32_t number, uint32_t tag,
                     bool read_only, uint32_t* value);

// Writes n bytes through a write-mode buffer; false on a short write.
bool XWIN_put(IOb_buffer* b, const void* bytes, uint64_t n);
// Reads up to n bytes through a read-mode buffer; the number read.
int64_t XWIN_get(IOb_buffer* b, void* out, uint64_t n);

// The value of a token's leading decimal digits; -1 without digits or past 31 bits.
int64_t XWIN_number(std::string_view token);

// The header read of the three filters: `describe` parses the header from the buffer and gives
// the page's description (null with an error recorded when there is none), inside the format's
// metadata group; the description is handed out only when no error was recorded, and the stream
// goes back to where it was on failure. from_start: the header is read from the stream's start;
// cant_read: a failed parse adds -2052 "Can't read header".
using XwinDescribeFn = PXDIB* (*)(IO_context* io, IOb_buffer* b);
int32_t XWIN_header_read(IO_context* io, PXDIB** info, int32_t* compression, uint32_t format, const char* owner,
                         uint32_t buffer_size, bool from_start, bool cant_read, XwinDescribeFn describe);

// Rows of the converted image being saved.
int32_t XWIN_save_row_get(IO_context* io, int64_t row, const uint8_t** out);

// ---- filter entry points ---------------------------------------------------------------------------------

int32_t XWD_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t XPM_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t XBM_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);

int32_t XWD_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t XWD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t XWD_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t XWD_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);

int32_t XPM_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t XPM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t XPM_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t XPM_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);

int32_t XBM_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t XBM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t XBM_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t XBM_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
