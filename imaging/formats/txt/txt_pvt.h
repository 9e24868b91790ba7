// What the TXT filter's files share: the control block, the page geometry and the font, and the
// filter entries.
#pragma once

#include <cstdint>
#include <type_traits>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "platform/gdi/gdi.h"

class PXDIB;

// A GDI handle of one call, released when the scope ends: a context with DeleteDC, any other
// object with DeleteObject.
template <class H>
class txt_gdi {
public:
    explicit txt_gdi(H h) : h_(h) {}
    ~txt_gdi() { release(); }
    txt_gdi(const txt_gdi&) = delete;
    txt_gdi& operator=(const txt_gdi&) = delete;
    H get() const { return h_; }
    void release() {
        if constexpr (std::is_same_v<H, win::HDC>) {
            if (h_) win::DeleteDC(h_);
        } else {
            if (h_) win::DeleteObject(h_);
        }
        h_ = nullptr;
    }

private:
    H h_;
};

// The text is read in chunks of this size; a line keeps at most this many characters, and mode 0
// draws at most TXT_DRAWN_LINE of them.
constexpr int64_t TXT_CHUNK = 65534;
constexpr int64_t TXT_LINE_MAX = 65534;
constexpr int64_t TXT_DRAWN_LINE = 8192;
constexpr int32_t TXT_FACE_MAX = 31;  // characters of TYPE_FACE
constexpr const char* TXT_DEFAULT_FACE = "Courier New";
// The largest tab width of mode 1 (its drawing flags keep the tab stop in 8 bits).
constexpr int32_t TXT_TAB_STOP_MAX = 255;
// Font heights past this many pixels are refused as no sensible page.
constexpr int64_t TXT_FONT_PIXELS_MAX = 4096;

// Lengths in thousandths of an inch, resolutions in dots per inch.
struct TxtControlBlock {
    int32_t xdpi;                // XDPI
    int32_t ydpi;                // YDPI
    int64_t margins_left;        // MARGINS_LEFT (set from a 32-bit value, sign-extended)
    int64_t margins_top;         // MARGINS_TOP
    int64_t margins_right;       // MARGINS_RIGHT
    int64_t margins_bottom;      // MARGINS_BOTTOM
    int64_t page_width;          // PAGE_WIDTH
    int64_t page_height;         // PAGE_HEIGHT
    int32_t point_size;          // POINT_SIZE: mode 0 points (0 automatic), mode 1 pixels (negative automatic)
    int32_t tab_stop;            // TAB_STOP
    int32_t weight;              // WEIGHT: 0 normal, else bold
    int32_t italic;              // ITALIC: the low byte
    char type_face[32];          // TYPE_FACE: empty means Courier New
    int32_t lines_per_page;      // LINES_PER_PAGE
    int32_t char_per_line;       // CHAR_PER_LINE
    int32_t compatibility_mode;  // COMPATIBILITY_MODE: layout mode 0 or 1
    int32_t reserved;
};
static_assert(sizeof(TxtControlBlock) == 120);

const TxtControlBlock& TXT_control_defaults();

// The page in pixels and its text area, from the controls; refused (-401 for resolutions or
// margins, -3400 for a page the bitmap limits cannot hold) before anything is made.
struct TxtGeometry {
    int64_t width, height;
    int64_t left, top, right, bottom;  // mode 0: the text rectangle; mode 1: left, top and the margins
};
int32_t TXT_geometry(const TxtControlBlock& c, TxtGeometry* g);

// The font of both modes; lfHeight and lfWidth are the caller's.
win::LOGFONTA TXT_font(const TxtControlBlock& c, win::BYTE precision);

// The 1-bit page description (black 0, white 1, XDPI by YDPI per inch), or null with the error.
PXDIB* TXT_describe(const TxtControlBlock& c, const TxtGeometry& g);

// Detection: ASCII and Shift-JIS text. shift_jis (when given) says whether a double-byte pair
// was seen.
bool TXT_text_check(const uint8_t* bytes, int64_t count, bool* shift_jis);

int32_t TXT_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t TXT_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t TXT_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t TXT_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t TXT_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
