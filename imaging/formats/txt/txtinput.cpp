// TXT reading: the text is laid out on pages of the controls' paper size, margins and resolution,
// drawn with a GDI font into a monochrome bitmap, and one page handed over as a 1-bit image,
// black text on white. Mode 0 draws every byte with tab expansion, ends lines at carriage returns,
// line feeds and NUL bytes, and sizes the font in points; mode 1 draws only ASCII, ends lines at
// line feeds and sizes the font in pixels.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "txt_pvt.h"

namespace {

// Lines keep TXT_LINE_MAX bytes: a page that drew a line cut there says so once.
constexpr const char* kLineCut = "Text line longer than 65534 bytes cut";

using namespace win;

// Null controls stand for the shared defaults, so the entry points below never test for null
// themselves. The result is a reference, not a copy: the caller's block has to stay alive and
// unchanged while a read uses it.
const TxtControlBlock& controls_of(const void* controls) {
    return controls ? *static_cast<const TxtControlBlock*>(controls) : TXT_control_defaults();
}

// The stream from where the entry began, chunk by chunk.
class text_stream {
public:
    // The position at construction is the origin for rewind and seek, so a text that starts part
    // way into the stream still has its own offset 0.
    explicit text_stream(IO_context* io) : io_(io), start_(IO_tell(io)), memory_(io->mem_base != nullptr) {}
    // Every exit path, early error returns included, puts the stream back where the entry found
    // it.
    ~text_stream() { rewind(); }
    text_stream(const text_stream&) = delete;
    text_stream& operator=(const text_stream&) = delete;

    // The next chunk; empty at the end.
    const std::vector<uint8_t>& next() {
        // The size has to be restored each time, because the previous call may have shrunk the
        // buffer to the bytes it got. The returned reference is to this one buffer, so the next
        // call overwrites what an earlier one handed out.
        chunk_.resize(static_cast<size_t>(TXT_CHUNK));
        const int32_t n = IO_read(io_, chunk_.data(), static_cast<int32_t>(TXT_CHUNK));
        // A failed read gives a negative count and becomes an empty chunk, so callers end their
        // loop on it just as at the end of the text.
        chunk_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return chunk_;
    }
    void rewind() { IO_seek(io_, start_, OS_SEEK_BEGIN); }
    void seek(int64_t offset) { IO_seek(io_, start_ + offset, OS_SEEK_BEGIN); }
    bool memory() const { return memory_; }

private:
    IO_context* io_;
    int64_t start_;
    bool memory_;
    std::vector<uint8_t> chunk_;
};

// Mode 0 lines: a NUL, a line feed or a carriage return ends a line, except that a line feed or
// carriage return right after a carriage return is skipped; a line keeps TXT_LINE_MAX bytes.
class mode0_lines {
public:
    // on_line(line) answers false to stop the walk; false then.
    template <class F>
    bool feed(const std::vector<uint8_t>& bytes, F&& on_line) {
        for (uint8_t c : bytes) {
            const bool after_cr = previous_ == '\r';
            // Updated before any branch, so a skipped byte also counts as the previous one. CR LF
            // ends one line, CR CR LF also ends one, but LF LF ends two and CR LF LF ends two.
            previous_ = c;
            if (c == '\n' || c == '\r') {
                if (after_cr) continue;
            } else if (c != 0) {
                if (static_cast<int64_t>(line_.size()) < TXT_LINE_MAX) {
                    line_.push_back(static_cast<char>(c));
                } else {
                    cut_ = true;
                }
                continue;
            }
            // The line is handed over before it is cleared, so the callback may read the line and
            // cut() but must not keep the reference. After a false answer the line stays in place,
            // and rest() then repeats a line already handed over.
            if (!on_line(line_)) return false;
            line_.clear();
            cut_ = false;
        }
        return true;
    }
    // The text after the last line end. The walk never hands it over itself, so the caller has to
    // draw it once the chunks run out.
    const std::string& rest() const { return line_; }
    // Whether the line being handed over (or the rest) lost bytes past TXT_LINE_MAX.
    bool cut() const { return cut_; }

private:
    std::string line_;
    bool cut_ = false;
    uint8_t previous_ = 0;
};

// Mode 1 bytes: tab and 0x20..0x7F build the line, a line feed ends it, a NUL ends a memory
// stream's text (and is dropped from a file), anything else is dropped.
enum class mode1_byte { keep, line_end, text_end, drop };
mode1_byte mode1_kind(uint8_t c, bool memory) {
    if (c == '\t' || (c >= 0x20 && c <= 0x7F)) return mode1_byte::keep;
    if (c == '\n') return mode1_byte::line_end;
    if (c == 0 && memory) return mode1_byte::text_end;
    // Carriage returns land here, so CR LF ends one line through its line feed, while a lone CR
    // joins the text on both sides of it.
    return mode1_byte::drop;
}

// The em or cell height checked against the bound of a sensible page; -401 past it.
bool font_height_ok(int64_t height) {
    // Both signs are checked because GDI reads a negative height as the em and a positive one as
    // the cell height. The error is recorded here; callers just return KR_error_check().
    if (height > TXT_FONT_PIXELS_MAX || height < -TXT_FONT_PIXELS_MAX) {
        KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, height, TXT_FONT_PIXELS_MAX);
        return false;
    }
    return true;
}

// The whole text of the stream is double-byte Shift-JIS when its first chunk passes detection
// with at least one pair in it; it is then decoded with code page 932, else with the text code
// page.
BYTE charset_of(text_stream& s) {
    const std::vector<uint8_t>& first = s.next();
    bool pairs = false;
    const bool text = TXT_text_check(first.data(), static_cast<int64_t>(first.size()), &pairs);
    // The detection has consumed a chunk, so the stream goes back to the start before the caller
    // reads the text for its lines.
    s.rewind();
    // Plain ASCII passes the check too, as do single bytes 0xA1 to 0xDF, so passing alone proves
    // nothing: only a real pair selects Shift-JIS.
    return text && pairs ? BYTE{128} : DEFAULT_CHARSET;  // 128: SHIFTJIS_CHARSET
}

struct mode0_font {
    LOGFONTA lf{};
    int32_t tab = 0;  // pixels
    int32_t cy = 1;   // line height
};

// Mode 0: points at YDPI, or the automatic size from the lines per page or characters per line.
bool mode0_font_make(const TxtControlBlock& c, const TxtGeometry& g, BYTE charset, HDC dc, mode0_font* out) {
    LOGFONTA lf = TXT_font(c, OUT_DEFAULT_PRECIS);
    lf.lfCharSet = charset;
    // A negative size counts as 1 for this call; the caller's controls keep theirs.
    const int64_t points = c.point_size < 0 ? 1 : c.point_size;
    if (points > 0) {
        // Adding 36 rounds to the nearest pixel: 12 points at 200 dpi give (2400 + 36) / 72 = 33.
        // The height is stored negative below, which makes it the em height without internal
        // leading.
        const int64_t em = (points * c.ydpi + 36) / 72;
        if (!font_height_ok(em)) return false;
        lf.lfHeight = static_cast<LONG>(-em);
    } else {
        int64_t height = 0, width = 0;
        // Lines per page win over characters per line. With a drawing box 1500 by 2000 pixels, 60
        // lines give a height of 33; otherwise 80 characters give a width of 18 and a height of 18
        // * 1.75, cut to 31. With neither set both stay 0, and GDI uses its default size.
        if (c.lines_per_page >= 1) {
            height = (g.bottom - g.top) / c.lines_per_page;
        } else {
            width = c.char_per_line >= 1 ? (g.right - g.left) / c.char_per_line : 0;
            height = static_cast<int64_t>(static_cast<double>(width) * 1.75);
        }
        if (!font_height_ok(height) || !font_height_ok(width)) return false;
        lf.lfHeight = static_cast<LONG>(height);
        lf.lfWidth = static_cast<LONG>(width);
        lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    }
    out->lf = lf;
    txt_gdi<HFONT> font(CreateFontIndirectA(&lf));
    HGDIOBJ old = SelectObject(dc, font.get());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SIZE one{};
    GetTextExtentPointA(dc, "X", 1, &one);
    // The font must leave the DC before it is deleted, as GDI does not delete an object that is
    // still selected.
    SelectObject(dc, old);
    // The tab stop is given in characters and turned into pixels through the average character
    // width. The product is taken in 64 bits and clamped, so a huge tab stop cannot wrap.
    const int64_t tab = int64_t{std::max(c.tab_stop, 0)} * tm.tmAveCharWidth;
    out->tab = static_cast<int32_t>(std::clamp<int64_t>(tab, 0, INT32_MAX));
    // At least 1, so that y advances with each line and pages can fill up.
    out->cy = std::max<int32_t>(1, one.cy);
    return true;
}

struct mode1_font {
    LOGFONTA lf{};
    int32_t lh = 1;     // line height
    int64_t limit = 0;  // the page ends when y reaches it
};

bool mode1_font_make(const TxtControlBlock& c, const TxtGeometry& g, HDC display, mode1_font* out) {
    LOGFONTA lf = TXT_font(c, OUT_TT_PRECIS);
    // The size rule differs from mode 0: zero or more is a cell height in pixels, with 0 leaving
    // the default size to GDI, and a negative size asks for the automatic one.
    if (c.point_size >= 0) {
        if (!font_height_ok(c.point_size)) return false;
        lf.lfHeight = c.point_size;
    } else {
        // In mode 1 the right and bottom values are margin widths, so they are subtracted from the
        // page size here; in mode 0 they are coordinates.
        const int64_t h = c.lines_per_page ? (g.height - g.top - g.bottom) / c.lines_per_page : 0;
        const int64_t w = c.char_per_line ? (g.width - g.left - g.right) / c.char_per_line : 0;
        if (!font_height_ok(h) || !font_height_ok(w)) return false;
        lf.lfHeight = static_cast<LONG>(h);
        lf.lfWidth = static_cast<LONG>(w);
    }
    out->lf = lf;
    txt_gdi<HFONT> font(CreateFontIndirectA(&lf));
    HGDIOBJ old = SelectObject(display, font.get());
    const int tab = std::clamp(c.tab_stop, 1, TXT_TAB_STOP_MAX);
    const DWORD e = GetTabbedTextExtentA(display, "a", 1, 1, &tab);
    SelectObject(display, old);
    // GetTabbedTextExtentA packs the height in the high word and the width in the low word.
    out->lh = std::max<int32_t>(1, static_cast<int32_t>(e >> 16));
    // The last y at which a whole line fits above the bottom margin lies at or just before this
    // limit. With height 2200, bottom 100 and a line height of 33 the limit is 2067: from top 100,
    // the 60th line is drawn at 2047, and the next y, 2080, ends the page.
    out->limit = g.height - out->lh - g.bottom;
    return true;
}

// Hands the bitmap's rows to the image, top row first.
void rows_deliver(IO_context* io, PXDIB* info, HDC dc, HBITMAP bitmap, const TxtGeometry& g) {
    // GetDIBits writes a colour table behind the header, two entries for a 1-bit bitmap, so the
    // header alone would be too small a buffer.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = static_cast<LONG>(g.width);
    // A negative height asks GDI for top-down rows.
    bi.h.biHeight = -static_cast<LONG>(g.height);
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 1;
    const int64_t row_size = IO_raster_size_get(info);
    const int64_t dib_row = ((g.width + 31) / 32) * 4;
    // GDI fills rows padded to 4 bytes while the image takes row_size bytes, so the buffer has the
    // larger of the two sizes and neither side runs past its end.
    std::vector<uint8_t> line(static_cast<size_t>(std::max(row_size, dib_row)), 0);
    for (int64_t r = 0; r < g.height; ++r) {
        GetDIBits(dc, bitmap, static_cast<UINT>(r), 1, line.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
        // A failed row ends the loop. Nothing is returned here; the calling mode reports the
        // failure through KR_error_check().
        if (IO_raster_set(io, line.data(), r, row_size) != 0 || KR_error_check()) break;
    }
}

// Creates the image and then records its resolution. It returns nothing, so the caller has to look
// at KR_error_check() before going on.
void page_start(IO_context* io, PXDIB* info, const TxtControlBlock& c) {
    if (IO_DIB_create_ex(io, info) != 0 || KR_error_check()) return;
    const PXResolution res{c.xdpi, 1, c.ydpi, 1, 3};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
}

void fill_white(HDC dc, const TxtGeometry& g) {
    RECT all;
    SetRect(&all, 0, 0, static_cast<int>(g.width), static_cast<int>(g.height));
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

int32_t mode0_read(IO_context* io, const TxtControlBlock& c, const TxtGeometry& g, PXDIB* info, int32_t page) {
    text_stream text(io);
    const BYTE charset = charset_of(text);
    page_start(io, info, c);
    if (KR_error_check()) return KR_error_check();
    txt_gdi<HBITMAP> bitmap(CreateBitmap(static_cast<int>(g.width), static_cast<int>(g.height), 1, 1, nullptr));
    if (!bitmap.get()) return KR_FAIL(KR_E_COULD_NOT_CREATE_NEW_DDB, g.width, g.height);
    txt_gdi<HDC> dc(CreateCompatibleDC(nullptr));
    HGDIOBJ old_bitmap = SelectObject(dc.get(), bitmap.get());
    mode0_font f;
    if (!mode0_font_make(c, g, charset, dc.get(), &f)) {
        SelectObject(dc.get(), old_bitmap);
        return KR_error_check();
    }
    txt_gdi<HFONT> font(CreateFontIndirectA(&f.lf));
    HGDIOBJ old_font = SelectObject(dc.get(), font.get());
    // The whole page is painted before the clip region is set; the other way round, the margins
    // would keep whatever the bitmap held.
    fill_white(dc.get(), g);
    // The clip region keeps long lines and overhanging glyphs out of the margins, since
    // TabbedTextOutA has no rectangle of its own.
    txt_gdi<HRGN> clip(CreateRectRgn(static_cast<int>(g.left), static_cast<int>(g.top), static_cast<int>(g.right),
                                     static_cast<int>(g.bottom)));
    SelectClipRgn(dc.get(), clip.get());
    SetBkMode(dc.get(), TRANSPARENT);
    const int left = static_cast<int>(g.left);
    auto draw = [&](const std::string& line, int64_t y) {
        const int n = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(line.size()), TXT_DRAWN_LINE));
        // The last argument makes tab stops count from the left margin instead of from the edge of
        // the page.
        if (n > 0) TabbedTextOutA(dc.get(), left, static_cast<int>(y), line.data(), n, 1, &f.tab, left);
    };
    int64_t j = 1, y = g.top;
    mode0_lines lines;
    bool walking = true, cut = false;
    while (walking) {
        const std::vector<uint8_t>& chunk = text.next();
        if (chunk.empty()) break;
        walking = lines.feed(chunk, [&](const std::string& line) {
            // Lines of earlier pages are walked only to find the page breaks. The comma keeps both
            // actions under the condition, so a line cut on another page causes no warning.
            if (j == page) draw(line, y), cut |= lines.cut();
            // Asks whether the next line, from y + cy to y + 2 * cy, would pass the bottom. With
            // top 100, bottom 2100 and cy 33, the line at y 2014 still leaves room (2080), the one
            // at 2047 does not (2113), so a page holds 60 lines.
            if (y + 2 * f.cy > g.bottom) {
                if (j == page) return false;
                ++j;
                y = g.top;
            } else {
                y += f.cy;
            }
            return true;
        });
    }
    // walking is false only when the wanted page filled up; the rest then belongs to a later page
    // and is not drawn.
    if (walking && j == page) draw(lines.rest(), y), cut |= lines.cut();
    SelectClipRgn(dc.get(), nullptr);
    if (cut) KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, page, TXT_LINE_MAX, kLineCut);
    rows_deliver(io, info, dc.get(), bitmap.get(), g);
    SelectObject(dc.get(), old_font);
    SelectObject(dc.get(), old_bitmap);
    return KR_error_check();
}

// Mode 1's first pass: the offset after the line feed that opens the page; -1 when the text ends
// first (pages receives the pages found).
int64_t mode1_page_offset(text_stream& text, const TxtGeometry& g, const mode1_font& f, int32_t page, int64_t* pages) {
    int64_t p = 1, y = g.top, offset = 0, at = -1;
    // No line feed opens page 1, so its offset has to be set before the scan.
    if (page == 1) at = 0;
    for (bool more = true; more;) {
        const std::vector<uint8_t>& chunk = text.next();
        if (chunk.empty()) break;
        for (uint8_t c : chunk) {
            ++offset;
            // The drawing pass ends a memory stream's text at a NUL as well; both passes must
            // agree, or the offsets would name pages that are not drawn.
            if (c == 0 && text.memory()) {
                more = false;
                break;
            }
            if (c != '\n') continue;
            y += f.lh;
            if (y >= f.limit) {
                ++p;
                y = g.top;
                // offset already counts the line feed, so the page starts at the byte behind it.
                // The scan goes on after a match, which makes pages the total for the whole text.
                if (p == page) at = offset;
            }
        }
    }
    *pages = p;
    return at;
}

int32_t mode1_read(IO_context* io, const TxtControlBlock& c, const TxtGeometry& g, PXDIB* info, int32_t page) {
    text_stream text(io);
    txt_gdi<HDC> display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
    mode1_font f;
    if (!mode1_font_make(c, g, display.get(), &f)) return KR_error_check();
    int64_t pages = 0;
    const int64_t start = mode1_page_offset(text, g, f, page, &pages);
    // Decided before page_start, so a page that does not exist leaves no image created.
    if (start < 0) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, pages, page);
    page_start(io, info, c);
    if (KR_error_check()) return KR_error_check();
    txt_gdi<HDC> dc(CreateCompatibleDC(display.get()));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = static_cast<LONG>(g.width);
    h.biHeight = static_cast<LONG>(g.height);
    h.biPlanes = 1;
    h.biBitCount = 1;
    // A new memory DC is monochrome, so the bitmap made to match it holds one bit per pixel.
    txt_gdi<HBITMAP> bitmap(CreateDIBitmap(dc.get(), &h, 0, nullptr, nullptr, DIB_RGB_COLORS));
    if (!bitmap.get()) return KR_FAIL(KR_E_COULD_NOT_CREATE_NEW_DDB, g.width, g.height);
    HGDIOBJ old_bitmap = SelectObject(dc.get(), bitmap.get());
    txt_gdi<HFONT> font(CreateFontIndirectA(&f.lf));
    HGDIOBJ old_font = SelectObject(dc.get(), font.get());
    display.release();
    fill_white(dc.get(), g);
    SetBkMode(dc.get(), TRANSPARENT);
    // Single line, tabs expanded every TAB_STOP characters. The tab stop takes the bits of
    // DT_NOPREFIX, so each '&' goes doubled: it is text here, not a prefix.
    const UINT flags = static_cast<UINT>(std::clamp(c.tab_stop, 1, TXT_TAB_STOP_MAX)) * 256 | DT_SINGLELINE |
                       DT_EXPANDTABS | DT_TABSTOP;
    const int right = static_cast<int>(g.width - g.right);
    int64_t y = g.top;
    std::string line;
    auto draw = [&] {
        // An empty line draws nothing, but the caller still moves y down, so blank lines keep
        // their space.
        if (line.empty()) return;
        RECT r;
        SetRect(&r, static_cast<int>(g.left), static_cast<int>(y), right, static_cast<int>(y + f.lh));
        // Without DT_NOCLIP the text is clipped to the rectangle, which holds it inside the right
        // margin and its own line height; mode 1 therefore needs no clip region.
        DrawTextA(dc.get(), line.data(), static_cast<int>(line.size()), &r, flags);
    };
    text.seek(start);
    bool ended = false, cut = false;
    for (bool more = true; more && !ended;) {
        const std::vector<uint8_t>& chunk = text.next();
        if (chunk.empty()) break;
        for (uint8_t ch : chunk) {
            const mode1_byte k = mode1_kind(ch, text.memory());
            if (k == mode1_byte::keep) {
                // Tested before the bytes are added, and a doubled '&' needs two places: at 65533
                // bytes a letter still fits, while '&' would make 65535 and marks the line as cut.
                cut |= static_cast<int64_t>(line.size()) + (ch == '&' ? 2 : 1) > TXT_LINE_MAX;
                if (static_cast<int64_t>(line.size()) < TXT_LINE_MAX) line.push_back(static_cast<char>(ch));
                if (ch == '&' && static_cast<int64_t>(line.size()) < TXT_LINE_MAX) line.push_back('&');
            } else if (k == mode1_byte::text_end) {
                more = false;
                break;
            } else if (k == mode1_byte::line_end) {
                draw();
                line.clear();
                y += f.lh;
                if (y >= f.limit) {
                    ended = true;
                    break;
                }
            }
        }
    }
    // Draws a last line that no line feed closed. When the page ended by being full, line is
    // already empty and what follows belongs to the next page.
    if (!ended) draw();
    if (cut) KR_WARN(KR_E_CANT_DECODE_NON_CRITICAL_DATA, page, TXT_LINE_MAX, kLineCut);
    rows_deliver(io, info, dc.get(), bitmap.get(), g);
    SelectObject(dc.get(), old_font);
    SelectObject(dc.get(), old_bitmap);
    return KR_error_check();
}

}  // namespace

// Walks the bytes as Shift-JIS: 0x00 to 0x7F and 0xA1 to 0xDF stand alone, and other lead bytes
// need a valid trail. 0x83 0x41 is a pair and sets the flag; 0x83 0x7F fails the whole check.
// Empty input passes with no pair.
bool TXT_text_check(const uint8_t* b, int64_t n, bool* shift_jis) {
    if (shift_jis) *shift_jis = false;
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t c = b[i];
        if (c <= 0x7F || (c >= 0xA1 && c <= 0xDF)) continue;
        // This test has to come before the trail byte is read, as it keeps ++i below inside the
        // buffer.
        if (i == n - 1) return true;  // a lead byte at the end: the rest is unseen
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            const uint8_t t = b[++i];
            if (!((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC))) return false;
            if (shift_jis) *shift_jis = true;
            continue;
        }
        return false;
    }
    return true;
}

// Turns the controls into pixels and rejects any page that cannot be drawn; the later casts to int
// and the divisions of the page box rely on that. Lengths are in thousandths of an inch: 8500 at
// 200 dpi is 1700 pixels.
int32_t TXT_geometry(const TxtControlBlock& c, TxtGeometry* g) {
    if (c.xdpi <= 0 || c.ydpi <= 0) return KR_FAIL(KR_E_INCOMING_PARAMETER_INVALID_401, c.xdpi, c.ydpi);
    const int64_t w = px_checked_mul(c.xdpi, c.page_width), h = px_checked_mul(c.ydpi, c.page_height);
    g->width = w < 0 ? -1 : w / 1000;
    g->height = h < 0 ? -1 : h / 1000;
    // Rows are padded to 32 bits: 1700 pixels need 54 words, or 216 bytes, so 2200 rows take
    // 475200 bytes. The size is checked here, before any bitmap is requested.
    const int64_t stride = ((g->width + 31) / 32) * 4;
    const int64_t bytes = g->width > 0 && g->height > 0 ? px_checked_mul(stride, g->height) : -1;
    if (g->width <= 0 || g->height <= 0 || g->width > INT32_MAX || g->height > INT32_MAX || bytes < 0 ||
        bytes > platform::gdi::max_bitmap_bytes || !px_raster_size_ok(bytes))
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, g->width, g->height);
    // Margins are 32-bit values: these products cannot overflow.
    const int64_t ml = c.xdpi * c.margins_left / 1000, mt = c.ydpi * c.margins_top / 1000;
    // The meaning of right and bottom depends on the mode. For a right margin of 500 on a page
    // 8500 wide at 200 dpi, mode 1 stores the margin width, 100, and mode 0 the coordinate, 1600.
    // Code that uses a TxtGeometry has to know which mode filled it.
    if (c.compatibility_mode == 1) {
        g->left = ml;
        g->top = mt;
        g->right = c.xdpi * c.margins_right / 1000;
        g->bottom = c.ydpi * c.margins_bottom / 1000;
        if (g->left < 0 || g->top < 0 || g->right < 0 || g->bottom < 0 || g->left >= g->width - g->right ||
            g->top >= g->height - g->bottom)
            return KR_FAIL(KR_E_INCOMING_PARAMETER_INVALID_401, g->left, g->top);
        return 0;
    }
    g->left = ml;
    g->top = mt;
    g->right = c.xdpi * (c.page_width - c.margins_right) / 1000;
    g->bottom = c.ydpi * (c.page_height - c.margins_bottom) / 1000;
    if (g->left < 0 || g->top < 0 || g->right > g->width || g->bottom > g->height || g->left >= g->right ||
        g->top >= g->bottom)
        return KR_FAIL(KR_E_INCOMING_PARAMETER_INVALID_401, g->left, g->top);
    return 0;
}

LOGFONTA TXT_font(const TxtControlBlock& c, BYTE precision) {
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfWeight = c.weight != 0 ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = static_cast<BYTE>(c.italic & 0xFF);
    lf.lfOutPrecision = precision;
    // The copy adds no terminator: it comes from the zeroed LOGFONTA, so TXT_FACE_MAX must stay
    // below LF_FACESIZE.
    const size_t n = strnlen(c.type_face, TXT_FACE_MAX);
    if (n == 0)
        std::strcpy(lf.lfFaceName, TXT_DEFAULT_FACE);
    else
        std::memcpy(lf.lfFaceName, c.type_face, n);
    return lf;
}

PXDIB* TXT_describe(const TxtControlBlock& c, const TxtGeometry& g) {
    const PXResolution res{c.xdpi, 1, c.ydpi, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, g.width, g.height, 1, 0, &res) != 0 || !info) {
        // Callers see only a null pointer and return KR_error_check(), so an error has to be on
        // record here, or the failure would read as success.
        if (!KR_error_check()) KR_ERR(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, g.width, g.height);
        DIB_info_delete(info);
        return nullptr;
    }
    DIB_palette_alloc(info);
    // Index 0 is black and index 1 white, matching the monochrome bitmap, where white pixels are 1
    // bits.
    if (PXRGBQuad* p = DIB_palette_pointer_get(info); p && DIB_palette_entries_get(info) >= 2) {
        p[0] = PXRGBQuad{0, 0, 0, 0};
        p[1] = PXRGBQuad{255, 255, 255, 0};
    }
    return info;
}

int32_t TXT_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return TXT_text_check(bytes, count, nullptr) ? 1 : 0;
}

// The header comes from the controls alone and the stream is not read, so every text gets the same
// page size under the same controls.
int32_t TXT_header_read(IO_context*, PXDIB** info, int32_t* compression, void* controls, int32_t, fltrm_file_state*) {
    if (KR_error_check()) return KR_FAIL(KR_E_CANT_READ_HEADER, 0, 0);
    const TxtControlBlock& c = controls_of(controls);
    TxtGeometry g{};
    if (TXT_geometry(c, &g) != 0) return KR_error_check();
    PXDIB* d = TXT_describe(c, g);
    if (!d) return KR_error_check();
    // Ownership of the description passes to the caller; when the caller wants none, it is freed
    // here.
    if (info)
        *info = d;
    else
        DIB_info_delete(d);
    if (compression) *compression = FLTR_COMPRESSION_NONE;
    return KR_error_check();
}

int32_t TXT_read(IO_context* io, void* controls, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    const TxtControlBlock& c = controls_of(controls);
    TxtGeometry g{};
    if (TXT_geometry(c, &g) != 0) return KR_error_check();
    fltr_info_scope info{TXT_describe(c, g)};
    if (!info.info) return KR_error_check();
    // Pages count from 1, and zero or a negative number reads the first page.
    const int32_t p = std::max(page, 1);
    return c.compatibility_mode == 1 ? mode1_read(io, c, g, info.info, p) : mode0_read(io, c, g, info.info, p);
}

int32_t TXT_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state**) {
    const TxtControlBlock& c = controls_of(controls);
    TxtGeometry g{};
    if (TXT_geometry(c, &g) != 0) return KR_error_check();
    text_stream text(io);
    int64_t count = 0;
    if (c.compatibility_mode == 1) {
        // Counting draws nothing, but it needs a DC because the line height comes from the real
        // font.
        txt_gdi<HDC> display(CreateDCA("DISPLAY", nullptr, nullptr, nullptr));
        mode1_font f;
        if (!mode1_font_make(c, g, display.get(), &f)) return KR_error_check();
        int64_t y = g.top;
        for (bool more = true; more;) {
            const std::vector<uint8_t>& chunk = text.next();
            if (chunk.empty()) break;
            for (uint8_t ch : chunk) {
                if (ch != '\n') continue;
                y += f.lh;
                if (y >= f.limit) ++count, y = g.top;
            }
        }
        if (g.top < y && y < g.height) ++count;
    } else {
        const BYTE charset = charset_of(text);
        txt_gdi<HDC> dc(CreateCompatibleDC(nullptr));
        mode0_font f;
        if (!mode0_font_make(c, g, charset, dc.get(), &f)) return KR_error_check();
        count = 1;
        int64_t y = g.top;
        mode0_lines lines;
        for (;;) {
            const std::vector<uint8_t>& chunk = text.next();
            if (chunk.empty()) break;
            lines.feed(chunk, [&](const std::string&) {
                y += f.cy;
                // The same break as in mode0_read: y has already advanced here, so one line height
                // is added instead of two. Change both together, or the count will not match the
                // pages read.
                if (y + f.cy > g.bottom) ++count, y = g.top;
                return true;
            });
        }
        if (y + 2 * f.cy > g.bottom) ++count;
    }
    // The count is kept in 64 bits and held at the largest 32-bit value instead of wrapping.
    if (pages) *pages = static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
    return KR_error_check();
}
