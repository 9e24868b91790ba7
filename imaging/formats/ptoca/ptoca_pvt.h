// What the PTOCA reader's files share: the control block with FACTOR, the structured-field and
// control-sequence codes, the page state that the page setup walk fills and the text parse carries
// on, and the drawing steps over the GDI stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "io/fltrm.h"
#include "io/io_context.h"
#include "platform/gdi/gdi.h"

class PXDIB;

struct PtocaControlBlock {
    uint8_t reserved[8];
    double factor;  // FACTOR: the file's units in page units (1440 an inch)
};
static_assert(sizeof(PtocaControlBlock) == 16);

const PtocaControlBlock& PTOCA_control_defaults();

// Structured-field identifiers (three bytes as one number).
constexpr uint32_t PTOCA_BEGIN_DOCUMENT = 0xD3A8A8;
constexpr uint32_t PTOCA_BEGIN_TEXT = 0xD3A89B;
constexpr uint32_t PTOCA_PAGE_DESCRIPTOR = 0xD3A6AF;
constexpr uint32_t PTOCA_TEXT_DESCRIPTOR = 0xD3B19B;
constexpr uint32_t PTOCA_MAP_CODED_FONT = 0xD3AB8A;
constexpr uint32_t PTOCA_TEXT_DATA = 0xD3EE9B;

constexpr int32_t PTOCA_INTRODUCER = 8;
constexpr int32_t PTOCA_DESCRIPTOR = 14;  // unit bases, units per base, extents, 2 more bytes
constexpr int32_t PTOCA_UNITS_PER_INCH = 1440;
constexpr int32_t PTOCA_PENDING_MAX = 256;
// Pages larger than this a side are not made.
constexpr int64_t PTOCA_MAX_SIDE = 32767;
// Raster bytes a page may take for every byte of the file, past the shared floor: a few bytes of
// descriptor cannot ask for a page of gigabytes.
constexpr int64_t PTOCA_RASTER_PER_BYTE = 65536;

// One font map entry.
struct PTOCA_font_entry {
    uint16_t first, code_page, font_code, size;
};

// The text state of one query call.
struct PtocaState {
    double factor = 1.0;
    std::vector<PTOCA_font_entry> fonts;
    uint8_t pending[PTOCA_PENDING_MAX] = {};
    int32_t pending_length = 0;
    int64_t x = 0, y = 0, margin = 0, baseline_increment = 0;
    int32_t orientation = 0;
    uint8_t red = 0, green = 0, blue = 0;
    const uint8_t* code_page = nullptr;  // the current translation table, none at the start
    int32_t font_id = 0;
    bool font_changed = false;
    int64_t page_width = 0, page_height = 0;  // page units
    int32_t dpi_x = 96, dpi_y = 96;
    // The canvas (null until the read makes it): drawing steps do nothing without it.
    win::HDC dc = nullptr;
    win::HFONT font = nullptr;
    win::HGDIOBJ old_font = nullptr;
};

// Page units to pixels at a resolution, rounded half up.
int64_t PTOCA_pixels(int64_t units, int32_t dpi);

// The translation table of an EBCDIC code page (37, 273, 277, 278, 280, 284, 285, 297; any other
// number the code page 500 table) into the bytes the ANSI fonts draw.
const uint8_t* PTOCA_code_page_table(uint32_t code_page);

// Control sequences from p (n bytes, the first an escape unless chained): the bytes they took, or
// -1 when one is longer than the bytes left (-2061 recorded).
int64_t PTOCA_controls_parse(PtocaState& s, const uint8_t* p, int64_t n);
// Text data: text bytes and control sequences. 0 or the error count.
int32_t PTOCA_text_parse(PtocaState& s, const uint8_t* p, int64_t n);
// Draws and empties the pending text.
void PTOCA_text_draw(PtocaState& s);

int32_t PTOCA_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PTOCA_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t PTOCA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                          fltrm_file_state* state);
int32_t PTOCA_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
