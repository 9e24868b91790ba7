// PTOCA reading: the structured fields are walked for the page's size, font map and initial text
// conditions, the page is drawn on a memory context of the display (an 8-bit DIB section with a
// palette of 4 reds, 8 greens and 8 blues) and handed over row by row, the bitmap's bottom row
// first, each as the page row it is.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "ptoca_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

using namespace win;

namespace {

// Reads a PTOCA stream as a list of length-prefixed fields and turns one page into an 8-bit
// raster. PTOCA_read goes through state_start, page_setup and page_describe to learn the scale and
// size, then builds a canvas, has page_render draw the text on it through the shared PtocaState,
// and passes the rows on. PTOCA_header_read stops after the description. The order matters: scale
// and resolution must be set before fields are read, and s.dc is usable only while the canvas
// lives.
constexpr const char* kOwner = "PTOCA";

// The length counts the introducer's own bytes. A value below PTOCA_INTRODUCER ends a walk, as
// stepping by it could leave the stream at or inside the same introducer.
struct field {
    uint32_t length = 0;
    uint32_t id = 0;
};

// The next introducer; its bytes read (8 when whole).
int32_t field_read(IO_context* io, field* f) {
    uint8_t b[PTOCA_INTRODUCER];
    const int32_t n = IO_read(io, b, PTOCA_INTRODUCER);
    // A failed read counts as 0 bytes. After a short read f is unchanged, so callers test the
    // result first.
    if (n != PTOCA_INTRODUCER) return std::max(n, 0);
    f->length = load_be16(b);
    // Three bytes, high first: D3 A8 9B becomes 0xD3A89B.
    f->id = (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 8) | b[4];
    return n;
}

// The field's data (after its introducer); false when the stream holds less.
bool data_read(IO_context* io, const field& f, std::vector<uint8_t>& out) {
    // The caller must have checked that length is at least PTOCA_INTRODUCER; the subtraction is
    // unsigned and would wrap to a huge size.
    out.resize(f.length - PTOCA_INTRODUCER);
    return out.empty() || IO_read(io, out.data(), static_cast<int32_t>(out.size())) == static_cast<int32_t>(out.size());
}

// The index packs three levels: the top three bits give the first member, the next three the
// second and the low two the third. Index 100 splits into 3, 1 and 0, so 109, 36 and 0. Both
// page_describe and canvas fill their palettes from here, which keeps the indexes drawn and the
// colours delivered in step.
PXRGBQuad palette_entry(int32_t i) {
    // Rounds v * 255 / 7 to the nearest whole number: 1 gives 36, 4 gives 146 and 7 gives 255.
    const auto step7 = [](int32_t v) { return static_cast<uint8_t>((v * 255 * 2 + 7) / 14); };
    return PXRGBQuad{step7(i / 32), step7((i / 4) % 8), static_cast<uint8_t>((i % 4) * 85), 0};
}

// Width and height are 3-byte values at offsets 6 and 9. Data under 12 bytes leaves the size as it
// was; of several descriptors before the text, the last one read wins.
void descriptor_read(PtocaState& s, const std::vector<uint8_t>& d) {
    if (d.size() < 12) return;
    const uint32_t x = (uint32_t{d[6]} << 16) | (uint32_t{d[7]} << 8) | d[8];
    const uint32_t y = (uint32_t{d[9]} << 16) | (uint32_t{d[10]} << 8) | d[11];
    s.page_width = static_cast<int64_t>(x * s.factor);
    s.page_height = static_cast<int64_t>(y * s.factor);
}

// Collects one font per matching group in stream order, and that order is the id by which the font
// control finds it. The new list replaces the old one even when no group matched.
void font_map_read(PtocaState& s, const std::vector<uint8_t>& d) {
    std::vector<PTOCA_font_entry> fonts;
    size_t at = 0;
    while (at + 2 <= d.size()) {
        const size_t length = load_be16(d.data() + at);
        // A group's length counts its own two bytes; 0 would keep the walk in place.
        if (length < 2) break;
        // Both the data and the group must reach 14 bytes, because the values are read from bytes
        // 6 to 13. Other groups are stepped over and take no index.
        if (at + 14 <= d.size() && length >= 14 && d[at + 2] == 0x0C && d[at + 3] == 0x02 && d[at + 4] == 0x84) {
            const uint8_t* g = d.data() + at + 6;
            if (fonts.size() == fonts.capacity()) fonts.reserve(fonts.size() + 5);
            fonts.push_back({load_be16(g), load_be16(g + 2), load_be16(g + 4),
                             static_cast<uint16_t>(static_cast<int64_t>(load_be16(g + 6) * s.factor))});
        }
        at += length;
    }
    s.fonts = std::move(fonts);
}

// The page setup walk for page (from 1): the page's size, font map and initial text conditions
// come from the fields before its Begin Presentation Text. The stream is left where it was.
int32_t page_setup(IO_context* io, PtocaState& s, int32_t page) {
    fltr_position_guard keep(io);
    const int64_t back = IO_tell(io);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    std::vector<uint8_t> data;
    int32_t status = 0;
    for (;;) {
        field f;
        const int64_t at = IO_tell(io);
        const int32_t got = field_read(io, &f);
        // Running out of fields before a Begin Presentation Text means there is no page to set up.
        if (got != PTOCA_INTRODUCER || f.length < PTOCA_INTRODUCER) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, 0, got);
            status = KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
            break;
        }
        // Every page takes its size, font map and initial conditions from the fields before the
        // first Begin Presentation Text.
        if (f.id == PTOCA_BEGIN_TEXT) {
            break;
        } else if (f.id == PTOCA_PAGE_DESCRIPTOR || f.id == PTOCA_TEXT_DESCRIPTOR || f.id == PTOCA_MAP_CODED_FONT) {
            if (!data_read(io, f, data)) {
                KR_ERR(KR_E_INVALID_FILE_HEADER, 0, f.length);
                status = KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
                break;
            }
            if (f.id == PTOCA_MAP_CODED_FONT) {
                // The map has to come before a text descriptor whose controls select a font, since
                // they look the id up at once.
                font_map_read(s, data);
            } else {
                descriptor_read(s, data);
                // The bytes after the fixed part are control sequences for the initial conditions.
                // No canvas is attached yet, so they change only the state.
                if (f.id == PTOCA_TEXT_DESCRIPTOR && data.size() > PTOCA_DESCRIPTOR &&
                    PTOCA_controls_parse(s, data.data() + PTOCA_DESCRIPTOR,
                                         static_cast<int64_t>(data.size()) - PTOCA_DESCRIPTOR) < 0) {
                    status = KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
                    break;
                }
            }
        }
        // Counted from the field's start, so it does not matter whether the data was read.
        IO_seek(io, at + f.length, OS_SEEK_BEGIN);
    }
    IO_seek(io, back, OS_SEEK_BEGIN);
    return status;
}

int64_t width_px(const PtocaState& s) { return PTOCA_pixels(s.page_width, s.dpi_x); }
int64_t height_px(const PtocaState& s) { return PTOCA_pixels(s.page_height, s.dpi_y); }

// The page's description: 8-bit indexed, the 256 colours; null with the error recorded.
PXDIB* page_describe(const PtocaState& s) {
    const int64_t w = width_px(s), h = height_px(s);
    if (w <= 0 || h <= 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, w, h);
        return nullptr;
    }
    if (w > PTOCA_MAX_SIDE || h > PTOCA_MAX_SIDE) {
        KR_ERR(KR_E_PARAMETERS_OUT_LIMITS, w, h);
        return nullptr;
    }
    PXDIB* dib = nullptr;
    if (DIB_info_create_cnvt_res(&dib, w, h, 8, 0, nullptr) != 0 || !dib) {
        DIB_info_delete(dib);
        // An error already recorded is kept; the general one is added only when there is none.
        if (!KR_error_check()) KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, w, h);
        return nullptr;
    }
    if (!DIB_palette_pointer_get(dib)) DIB_palette_alloc(dib);
    if (PXRGBQuad* p = DIB_palette_pointer_get(dib)) {
        for (int32_t i = 0; i < 256 && i < DIB_palette_entries_get(dib); ++i) p[i] = palette_entry(i);
    }
    return dib;
}

void page_report(IO_context* io, const PtocaState& s) {
    fltr_tag_scope t;
    const auto w = static_cast<uint16_t>(width_px(s)), h = static_cast<uint16_t>(height_px(s));
    ORr_IO_metad_item_convert_get(io, t.tag, kOwner, kOwner, FMT_PTOCA, 1, nullptr, 0, 0, 1);
    if (IO_tag_set_exists(io)) {
        IO_tag_word_set(io, 4400, w);
        IO_tag_word_set(io, 4401, h);
    }
    ORr_IO_metad_item_convert_get(io, t.tag, kOwner, "Height", 4000, 2, &h, METAD_UINT16, 1, 1);
    ORr_IO_metad_item_convert_get(io, t.tag, kOwner, "Width", 4001, 2, &w, METAD_UINT16, 1, 1);
    ORr_IO_metad_item_convert_get(io, t.tag, kOwner, kOwner, FMT_PTOCA, 3, nullptr, 0, 0, 1);
}

void state_start(PtocaState& s, const void* controls) {
    s.factor = (controls ? *static_cast<const PtocaControlBlock*>(controls) : PTOCA_control_defaults()).factor;
    // With a factor of 0 the sizes read scale to 0 and page_describe refuses the page, so a NaN,
    // infinite or negative factor never reaches the casts to integers.
    if (!std::isfinite(s.factor) || s.factor < 0) s.factor = 0;
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // Without a display the state keeps the resolution it was built with.
    if (display) {
        s.dpi_x = std::max(GetDeviceCaps(display, LOGPIXELSX), 1);
        s.dpi_y = std::max(GetDeviceCaps(display, LOGPIXELSY), 1);
        DeleteDC(display);
    }
}

// The canvas of one read: a memory context, the palette, the page's DIB section filled white and
// the default font; everything released with the scope.
class canvas {
public:
    // Expects w and h that page_describe has accepted. s.dc is set last and only when the bitmap
    // exists, so after an early return ok() is false and the destructor releases whatever was
    // made.
    canvas(PtocaState& s, int64_t w, int64_t h) : s_(s) {
        HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        dc_ = CreateCompatibleDC(display);
        if (display) DeleteDC(display);
        if (!dc_) return;
        // LOGPALETTE already contains one entry, so 255 more make 256.
        std::vector<uint8_t> lp(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(lp.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = 256;
        // A member because rows_deliver passes it to GetDIBits, which writes the colour table as
        // well and needs room for all 256 entries.
        header_.resize(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(header_.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi->bmiHeader.biWidth = static_cast<LONG>(w);
        bi->bmiHeader.biHeight = static_cast<LONG>(h);
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = 8;
        for (int32_t i = 0; i < 256; ++i) {
            const PXRGBQuad q = palette_entry(i);
            logical->palPalEntry[i] = PALETTEENTRY{q.red, q.green, q.blue, 0};
            bi->bmiColors[i] = RGBQUAD{q.blue, q.green, q.red, 0};
        }
        palette_ = CreatePalette(logical);
        if (palette_) {
            old_palette_ = SelectPalette(dc_, palette_, 1);
            RealizePalette(dc_);
        }
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_) return;
        old_bitmap_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, static_cast<int>(w), static_cast<int>(h)};
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        // Text has a transparent background and a rule covers only its own rectangle, so the page
        // colour has to be painted first.
        FillRect(dc_, &all, white);
        DeleteObject(white);
        LOGFONTA lf{};
        lf.lfHeight = 12;
        lf.lfWeight = 40;
        lf.lfCharSet = 0;
        lf.lfPitchAndFamily = 1;  // fixed pitch
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Courier New");
        // Draws the text that comes before the state asks for a font of its own.
        default_font_ = CreateFontIndirectA(&lf);
        if (default_font_) old_font_ = SelectObject(dc_, default_font_);
        s.dc = dc_;
    }
    // Each object is replaced in the context by the one it displaced before it is deleted, and the
    // context goes last. The font made by PTOCA_text_draw comes first, as it was selected over the
    // default one.
    ~canvas() {
        if (!dc_) return;
        if (s_.font) {
            SelectObject(dc_, s_.old_font ? s_.old_font : default_font_);
            DeleteObject(s_.font);
            s_.font = nullptr;
        }
        if (default_font_) {
            SelectObject(dc_, old_font_);
            DeleteObject(default_font_);
        }
        if (bitmap_) {
            SelectObject(dc_, old_bitmap_);
            DeleteObject(bitmap_);
        }
        if (palette_) {
            SelectPalette(dc_, old_palette_, 1);
            DeleteObject(palette_);
        }
        DeleteDC(dc_);
        // The state outlives the canvas, so it must not keep a released context.
        s_.dc = nullptr;
    }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    bool ok() const { return bitmap_ != nullptr; }
    HBITMAP bitmap() const { return bitmap_; }
    HDC dc() const { return dc_; }
    BITMAPINFO* header() { return reinterpret_cast<BITMAPINFO*>(header_.data()); }

private:
    PtocaState& s_;
    HDC dc_ = nullptr;
    HPALETTE palette_ = nullptr, old_palette_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    HFONT default_font_ = nullptr;
    HGDIOBJ old_font_ = nullptr;
    std::vector<uint8_t> header_;
};

// The render walk: the first text data field after page's Begin Presentation Text.
int32_t page_render(IO_context* io, PtocaState& s, int32_t page) {
    IO_seek(io, 0, OS_SEEK_BEGIN);
    int32_t texts = 0;
    std::vector<uint8_t> data;
    for (;;) {
        field f;
        const int64_t at = IO_tell(io);
        if (field_read(io, &f) != PTOCA_INTRODUCER || f.length < PTOCA_INTRODUCER) break;
        // Pages are numbered by these fields: for page 2, text data is skipped until the second
        // one has been counted. Text data before the first is passed over, as page is at least 1.
        if (f.id == PTOCA_BEGIN_TEXT) ++texts;
        if (f.id == PTOCA_TEXT_DATA && texts == page) {
            if (!data_read(io, f, data)) break;
            return PTOCA_text_parse(s, data.data(), static_cast<int64_t>(data.size()));
        }
        IO_seek(io, at + f.length, OS_SEEK_BEGIN);
    }
    // A page without a text data field also ends here, after the rest of the stream was walked.
    return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
}

void rows_deliver(IO_context* io, canvas& c, int64_t w, int64_t h) {
    // DIB scan lines are padded to a multiple of four bytes: a width of 101 needs 104.
    std::vector<uint8_t> row(static_cast<size_t>((w + 3) & ~int64_t{3}));
    for (int64_t r = 0; r < h; ++r) {
        GetDIBits(c.dc(), c.bitmap(), static_cast<UINT>(r), 1, row.data(), c.header(), DIB_RGB_COLORS);
        if (IO_raster_set(io, row.data(), h - 1 - r, w) != 0 || KR_error_check()) break;
    }
}

int32_t page_of(int32_t page) { return page > 0 ? page : 1; }

}  // namespace

int32_t PTOCA_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    // PTOCA_page_count answers with the recorded error state, so an older error would make the
    // detection fail.
    KR_error_clear();
    if (!bytes || count < 5 || bytes[2] != 0xD3 || bytes[3] != 0xA8 || (bytes[4] != 0x9B && bytes[4] != 0xA8)) return 0;
    if (!io) return 0;
    const int64_t at = IO_tell(io);
    // The stream is expected to stand just after the count bytes passed in, so going back by count
    // finds where they began.
    IO_seek(io, at - count, OS_SEEK_BEGIN);
    uint32_t pages = 0;
    const int32_t status = PTOCA_page_count(io, nullptr, &pages, nullptr);
    IO_seek(io, at, OS_SEEK_BEGIN);
    return status == 0 && pages >= 1;
}

// Counts from the current position, not from the start of the stream, and then goes back there. A
// short introducer or a length too small simply ends the count.
int32_t PTOCA_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    const int64_t at = IO_tell(io);
    uint32_t n = 0;
    field f;
    while (field_read(io, &f) == PTOCA_INTRODUCER && f.length >= PTOCA_INTRODUCER) {
        if (f.id == PTOCA_BEGIN_TEXT) ++n;
        IO_seek(io, f.length - PTOCA_INTRODUCER, OS_SEEK_CURRENT);
    }
    IO_seek(io, at, OS_SEEK_BEGIN);
    if (pages) *pages = n;
    return KR_error_check();
}

int32_t PTOCA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                          fltrm_file_state*) {
    if (info) *info = nullptr;
    if (compression) *compression = 0;
    PtocaState s;
    state_start(s, controls);
    if (page_setup(io, s, page_of(page)) == 0) page_report(io, s);
    PXDIB* dib = page_describe(s);
    if (!dib) return KR_error_check();
    // With info given, the DIB passes to the caller; otherwise it was made only to check the page
    // and is deleted.
    if (info) {
        *info = dib;
    } else {
        DIB_info_delete(dib);
    }
    return KR_error_check();
}

int32_t PTOCA_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard keep(io);
    const int64_t back = IO_tell(io);
    PtocaState s;
    state_start(s, controls);
    page = page_of(page);
    if (page_setup(io, s, page) != 0) return KR_error_check();
    page_report(io, s);
    fltr_info_scope dib;
    dib.info = page_describe(s);
    if (!dib.info) return KR_error_check();
    // Comes before the canvas, so a page refused here costs no bitmap.
    if (IO_raster_budget_check(dib.info, IO_stream_length_get(io), PTOCA_RASTER_PER_BYTE) != 0) return KR_error_check();
    const int64_t w = width_px(s), h = height_px(s);
    {
        canvas c(s, w, h);
        if (!c.ok()) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, w, h);
        // The page is drawn before the output image is created, so one that cannot be drawn
        // delivers no rows. The rows are read from the canvas, which must stay alive until the
        // last is out.
        if (page_render(io, s, page) == 0 && IO_DIB_create_ex(io, dib.info) == 0 && KR_error_check() == 0) {
            rows_deliver(io, c, w, h);
        }
    }
    IO_seek(io, back, OS_SEEK_BEGIN);
    return KR_error_check();
}
