// PTOCA text: control sequences (moves, margins, colours, rules, fonts, transparent and repeated
// strings), text bytes through the code page of the current font, and the drawing of text runs
// and rules on the canvas.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/common/byte_order.h"
#include "ptoca_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

using namespace win;

namespace {

// Turns PTOCA text data into GDI calls, with one PtocaState carrying position, margin, colour,
// font, code page and the bytes waiting in pending from step to step. PTOCA_text_parse translates
// plain bytes into pending and hands an escape to PTOCA_controls_parse, which applies each
// sequence through control_apply. PTOCA_text_draw empties pending onto s.dc and moves s.x on by
// the width drawn. With s.dc null the controls still update the state but nothing is drawn, so
// initial conditions can be parsed before a canvas exists. s.fonts must be filled before a control
// selects from it.
constexpr uint8_t kEscape[2] = {0x2B, 0xD3};

// EBCDIC code pages with tables of their own; every other number uses the last one (500).
constexpr uint32_t kCodePages[] = {37, 273, 277, 278, 280, 284, 285, 297, 500};

using table = std::array<uint8_t, 256>;

// One table: each EBCDIC byte as the byte of the ANSI code page (1252) that the fonts draw, so a
// letter is drawn as itself; control characters become spaces, and the NUL stays 0 (it ends a run).
table table_make(uint32_t code_page) {
    table t{};
    char from[16];
    // The number is padded to three digits, so 37 opens as IBM037.
    std::snprintf(from, sizeof from, "IBM%03u", code_page);
    iconv_t cd = iconv_open("WINDOWS-1252", from);
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8] = {};
        char* ip = &in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // A byte counts as converted only when exactly one byte came out, so ol must have dropped
        // from 8 to 7. If the converter never opened, the whole table, entry 0 included, becomes
        // spaces.
        const bool ok = cd != reinterpret_cast<iconv_t>(-1) &&
                        iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == sizeof out - 1;
        const auto c = static_cast<uint8_t>(out[0]);
        t[static_cast<size_t>(b)] = !ok ? 0x20 : c == 0 ? 0 : (c < 0x20 || c == 0x7F) ? 0x20 : c;
        // The call with null buffers returns the converter to its initial state, so a byte that
        // failed cannot affect the next.
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return t;
}

// Font codes and the faces of the GDI stand-in that draw them.
struct font_face {
    uint16_t code;
    const char* face;
    int32_t weight;
    bool italic;
};
constexpr font_face kFaces[] = {
    {420, "Courier", FW_BOLD, false},          {424, "Courier", FW_NORMAL, true},
    {428, "Courier", FW_BOLD, true},           {2304, "Helvetica", FW_NORMAL, false},
    {2305, "Helvetica", FW_BOLD, false},       {2306, "Helvetica", FW_NORMAL, true},
    {2307, "Helvetica", FW_BOLD, true},        {2308, "Times New Roman", FW_NORMAL, false},
    {2309, "Times New Roman", FW_BOLD, false}, {2310, "Times New Roman", FW_NORMAL, true},
    {2311, "Times New Roman", FW_BOLD, true},
};

// A code outside kFaces, 0 included, gives upright Courier. The reference is to static data and
// stays valid.
const font_face& face_of(uint16_t code) {
    static constexpr font_face kDefault = {0, "Courier", FW_NORMAL, false};
    for (const font_face& f : kFaces)
        if (f.code == code) return f;
    return kDefault;
}

// A 2-byte value of a move, margin, increment or orientation: above 32767 it is ignored.
bool value_of(const uint8_t* p, int64_t have, int64_t* out) {
    if (have < 2) return false;
    const uint16_t v = load_be16(p);
    // The check comes before the store, so a refused value leaves *out alone and the caller skips
    // its assignment: 0x7FFF gives 32767, while 0x8000 changes nothing.
    if (v > 32767) return false;
    *out = v;
    return true;
}

// Code 0xFFFF keeps the current colour. A code missing from the table ends as black, because the
// components are cleared before the search.
void named_colour(PtocaState& s, uint16_t code) {
    if (code == 0xFFFF) return;
    struct named {
        uint16_t code;
        uint8_t r, g, b;
    };
    static constexpr named kColours[] = {
        {0x0001, 0, 0, 255},     {0xFF01, 0, 0, 255},    {0x0002, 255, 0, 0},   {0xFF02, 255, 0, 0},
        {0x0003, 255, 0, 255},   {0xFF03, 255, 0, 255},  {0x0004, 0, 255, 0},   {0xFF04, 0, 255, 0},
        {0x0005, 0, 255, 255},   {0xFF05, 0, 255, 255},  {0x0006, 255, 255, 0}, {0xFF06, 255, 255, 0},
        {0xFF07, 255, 255, 255}, {0x0010, 255, 128, 64},
    };
    s.red = s.green = s.blue = 0;
    for (const named& c : kColours) {
        if (c.code == code) {
            s.red = c.r;
            s.green = c.g;
            s.blue = c.b;
        }
    }
}

// A colour space other than the three handled here, or a value too short for its space, leaves the
// colour as it was.
void extended_colour(PtocaState& s, const uint8_t* p, int64_t have) {
    // reserved (1), colour space (1), reserved (4), four component sizes (1 each), the value.
    if (have < 10) return;
    const uint8_t space = p[1];
    const uint8_t* v = p + 10;
    const int64_t left = have - 10;
    // Ink and black are added and taken from 255, with the sum cut off at full ink: 100 and 50
    // give 105, while 200 and 100 give 0.
    auto from_cmyk = [](int c, int k) { return static_cast<uint8_t>(c + k < 256 ? 255 - (c + k) : 0); };
    if (space == 1 && left >= 3) {
        s.red = v[0];
        s.green = v[1];
        s.blue = v[2];
    } else if (space == 4 && left >= 4) {
        s.red = from_cmyk(v[0], v[3]);
        s.green = from_cmyk(v[1], v[3]);
        s.blue = from_cmyk(v[2], v[3]);
    } else if (space == 0x40 && left >= 2) {
        named_colour(s, load_be16(v));
    }
}

COLORREF colour_of(const PtocaState& s) { return RGB(s.red, s.green, s.blue); }

// A rule from the current position: along the inline axis (length to the right, the thickness
// above the baseline) or the baseline axis (the thickness to the right, the length upwards).
void rule_draw(PtocaState& s, bool inline_axis, const uint8_t* p, int64_t have) {
    if (!s.dc || have < 5) return;
    const int64_t a = load_be16(p), w = load_be16(p + 2);
    const uint8_t f = p[4];
    int k = 0;
    for (int bit = 7; bit > 0; --bit) {
        if (f & (1u << bit)) {
            k = bit;
            break;
        }
    }
    const int64_t t = (w / 2) / (k + 1);
    // The position is one corner and the other is worked out from it. On the baseline axis, y 500
    // and length 100 put the far corner at 401, above the start, hence the min and max afterwards.
    int64_t left = s.x, top = s.y, right = 0, bottom = 0;
    if (inline_axis) {
        right = s.x + a - 1;
        bottom = s.y - t;
    } else {
        right = s.x + t - 1;
        bottom = s.y + 1 - a;
    }
    // Corners in either order; a rule thinner than a pixel still shows as one pixel.
    int64_t l = PTOCA_pixels(std::min(left, right), s.dpi_x), r = PTOCA_pixels(std::max(left, right), s.dpi_x);
    int64_t u = PTOCA_pixels(std::min(top, bottom), s.dpi_y), d = PTOCA_pixels(std::max(top, bottom), s.dpi_y);
    // FillRect leaves out the right and bottom edges, so equal edges would paint nothing.
    if (r <= l) r = l + 1;
    if (d <= u) d = u + 1;
    // The limits lie one pixel outside the largest page, so a rule that is off the page stays off
    // it after the cut.
    const auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -1, PTOCA_MAX_SIDE + 1)); };
    RECT rect{clamp(l), clamp(u), clamp(r), clamp(d)};
    HBRUSH brush = CreateSolidBrush(colour_of(s));
    FillRect(s.dc, &rect, brush);
    DeleteObject(brush);
}

// The text is drawn run by run; a string repeated past the page's right edge shows no more.
void repeat_string(PtocaState& s, const uint8_t* p, int64_t have) {
    if (have < 2) return;
    // The count is in bytes, not copies, and each pass draws the whole string: a count of 10 with
    // a 3-byte string makes four passes.
    const int64_t repeat = load_be16(p);
    const uint8_t* text = p + 2;
    const int64_t n = std::min<int64_t>(have - 2, PTOCA_PENDING_MAX);
    if (repeat == 0 || n <= 0) return;
    for (int64_t drawn = 0; drawn < repeat && s.x <= s.page_width; drawn += n) {
        const int64_t before = s.x;
        std::memcpy(s.pending, text, static_cast<size_t>(n));
        // Set on each pass, since PTOCA_text_draw resets it to 0.
        s.pending_length = static_cast<int32_t>(n);
        PTOCA_text_draw(s);
        // A string that does not advance x, such as one starting with NUL, could otherwise loop up
        // to 65535 times to no effect. Without a canvas x stays put anyway, and the count alone
        // ends the loop.
        if (s.x == before && s.dc) break;
    }
    s.pending_length = 0;
}

// Draws its bytes as one run, so escape bytes among them are not read as controls. It writes
// pending from index 0 and relies on PTOCA_text_parse having drawn the waiting run first. Bytes
// past PTOCA_PENDING_MAX are dropped.
void transparent_data(PtocaState& s, const uint8_t* p, int64_t have) {
    const int64_t n = std::min<int64_t>(have, PTOCA_PENDING_MAX);
    const bool translate = s.code_page && s.font_id >= 0 && s.font_id <= 2;
    for (int64_t i = 0; i < n; ++i) s.pending[i] = translate ? s.code_page[p[i]] : p[i];
    s.pending_length = static_cast<int32_t>(n);
    PTOCA_text_draw(s);
}

// One control: type t with its parameters (have bytes). Whether the next sequence is chained.
bool control_apply(PtocaState& s, uint8_t t, const uint8_t* p, int64_t have) {
    int64_t v = 0;
    const double factor = s.factor;
    const auto scaled = [factor](int64_t value) { return static_cast<int64_t>(static_cast<double>(value) * factor); };
    // The low bit is the chain flag, so C6 and C7 both set x; the bit is looked at again on
    // return.
    switch (t & 0xFE) {
        case 0x74:
            if (have >= 2) named_colour(s, load_be16(p));
            break;
        case 0x80: extended_colour(s, p, have); break;
        case 0xC0:
            if (value_of(p, have, &v)) s.margin = scaled(v);
            break;
        case 0xC6:
            if (value_of(p, have, &v)) s.x = scaled(v);
            break;
        case 0xC8:
            if (value_of(p, have, &v)) s.x += scaled(v);
            break;
        case 0xD0:
            if (value_of(p, have, &v)) s.baseline_increment = scaled(v);
            break;
        case 0xD2:
            if (value_of(p, have, &v)) s.y = scaled(v);
            break;
        case 0xD4:
            if (value_of(p, have, &v)) s.y += scaled(v);
            break;
        case 0xD8:
            // Margin and increment take effect here: setting them with C0 or D0 does not move the
            // current position.
            s.x = s.margin;
            s.y += s.baseline_increment;
            break;
        case 0xDA: transparent_data(s, p, have); break;
        case 0xE4: rule_draw(s, true, p, have); break;
        case 0xE6: rule_draw(s, false, p, have); break;
        case 0xEE: repeat_string(s, p, have); break;
        case 0xF0:
            if (have >= 1) {
                s.font_id = p[0];
                // The id is an index into s.fonts. The code page is looked up now, but the font is
                // made only when text is next drawn. An id outside the map switches to code page
                // 500 without raising font_changed, so the font already selected goes on drawing.
                if (static_cast<size_t>(s.font_id) < s.fonts.size()) {
                    s.code_page = PTOCA_code_page_table(s.fonts[static_cast<size_t>(s.font_id)].code_page);
                    s.font_changed = true;
                } else {
                    s.code_page = PTOCA_code_page_table(500);
                }
            }
            break;
        case 0xF6:
            if (value_of(p, have, &v)) {
                s.orientation = static_cast<int32_t>(scaled(v));
                // The angle is part of the LOGFONTA, so a new one needs a new font.
                s.font_changed = true;
            }
            break;
        case 0x72:
        case 0x76:
        case 0x78:
        case 0xC2:
        case 0xC4:
        case 0xF2:
        case 0xF4:
        case 0xF8: return false;
        default: return true;
    }
    return (t & 1) != 0;
}

}  // namespace

const uint8_t* PTOCA_code_page_table(uint32_t code_page) {
    static const std::array<table, std::size(kCodePages)> tables = [] {
        std::array<table, std::size(kCodePages)> t{};
        for (size_t i = 0; i < std::size(kCodePages); ++i) t[i] = table_make(kCodePages[i]);
        return t;
    }();
    // The last entry is left out of the search because it is the fallback: 500 and an unknown
    // number both end at tables.back().
    for (size_t i = 0; i + 1 < std::size(kCodePages); ++i)
        if (kCodePages[i] == code_page) return tables[i].data();
    return tables.back().data();
}

// Rounds to the nearest pixel with halves going up on both sides of zero: 1.5 gives 2, -0.5 gives
// 0 and -1.5 gives -1.
int64_t PTOCA_pixels(int64_t units, int32_t dpi) {
    const int64_t n = units * dpi;
    return n >= 0 ? (n + PTOCA_UNITS_PER_INCH / 2) / PTOCA_UNITS_PER_INCH
                  : -((-n + PTOCA_UNITS_PER_INCH / 2 - 1) / PTOCA_UNITS_PER_INCH);
}

// Returns the bytes consumed, 0 when the data does not start with a sequence it can take, or -1
// when a sequence claims more bytes than remain. In 2B D3 04 C7 00 64 the length 4 covers itself,
// the type and two parameter bytes; x is set from 100, 6 bytes are consumed, and the odd type lets
// the next sequence start without 2B D3.
int64_t PTOCA_controls_parse(PtocaState& s, const uint8_t* p, int64_t n) {
    int64_t used = 0;
    bool chained = false;
    while (used < n) {
        int64_t at = used;
        if (!chained) {
            if (n - at < 2 || std::memcmp(p + at, kEscape, 2) != 0) break;
            at += 2;
        }
        if (n - at < 2) break;
        const uint8_t length = p[at];
        const uint8_t type = p[at + 1];
        if (length < 2) break;
        if (at + length > n) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, length, n - at);
            return -1;
        }
        chained = control_apply(s, type, p + at + 2, length - 2);
        // Moves only past applied sequences, so stopping inside one gives back the position where
        // it began.
        used = at + length;
    }
    return used;
}

int32_t PTOCA_text_parse(PtocaState& s, const uint8_t* p, int64_t n) {
    int64_t at = 0;
    while (at < n) {
        const bool escape = n - at >= 2 && std::memcmp(p + at, kEscape, 2) == 0;
        // The waiting run is drawn before a control changes position, colour or font, so it
        // appears with the settings it was read under. The same call makes room when the buffer is
        // full.
        if (s.pending_length == PTOCA_PENDING_MAX || (escape && s.pending_length > 0)) PTOCA_text_draw(s);
        if (escape) {
            const int64_t used = PTOCA_controls_parse(s, p + at, n - at);
            if (used < 0) return KR_error_check();
            // A sequence the parse could not take ends the text.
            if (used == 0) break;
            at += used;
            continue;
        }
        // While no code page is set, plain bytes are passed over without being stored.
        if (s.code_page) s.pending[s.pending_length++] = s.code_page[p[at]];
        ++at;
    }
    PTOCA_text_draw(s);
    return KR_error_check();
}

void PTOCA_text_draw(PtocaState& s) {
    const int32_t n = s.pending_length;
    // Cleared before the early return, so a run without a canvas is dropped, not kept for later.
    s.pending_length = 0;
    if (!s.dc || n <= 0) return;
    if (s.font_changed) {
        // The cast turns a negative id into a huge index, so it counts as unmapped too. An
        // unmapped font has size 0, which ends as lfHeight 0, GDI's default height.
        const bool mapped = static_cast<size_t>(s.font_id) < s.fonts.size();
        const PTOCA_font_entry e = mapped ? s.fonts[static_cast<size_t>(s.font_id)] : PTOCA_font_entry{};
        const font_face& f = face_of(mapped ? e.font_code : 0);
        const double size = mapped ? e.size : 0;
        const double pixels = std::trunc(size * s.dpi_x / PTOCA_UNITS_PER_INCH + 0.5);
        LOGFONTA lf{};
        // A size that comes to 12 pixels gives 120 / 6 + 0.5, cut to a height of 20.
        lf.lfHeight = static_cast<LONG>(std::trunc(pixels * 10 / 6 + 0.5));
        lf.lfEscapement = lf.lfOrientation = s.orientation;
        lf.lfWeight = f.weight;
        lf.lfItalic = f.italic ? 1 : 0;
        lf.lfCharSet = 0;
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", f.face);
        HFONT font = CreateFontIndirectA(&lf);
        if (font) {
            // The first font made here displaces the canvas's own, which is kept in old_font to be
            // selected back at the end. Later ones displace a font made here, which is deleted
            // only once the new one is selected.
            HGDIOBJ before = SelectObject(s.dc, font);
            if (s.font) {
                DeleteObject(s.font);
            } else {
                s.old_font = before;
            }
            s.font = font;
        }
        // Cleared even if the font could not be made: the previous one stays in use until the next
        // change.
        s.font_changed = false;
    }
    SetTextColor(s.dc, colour_of(s));
    SetBkMode(s.dc, TRANSPARENT);
    // The run ends at the first NUL; what follows it in the buffer is neither drawn nor measured.
    int32_t count = 0;
    while (count < n && s.pending[count] != 0) ++count;
    if (count == 0) return;
    const auto* text = reinterpret_cast<const char*>(s.pending);
    const auto px = static_cast<int>(std::clamp<int64_t>(PTOCA_pixels(s.x, s.dpi_x), INT32_MIN / 2, INT32_MAX / 2));
    const auto py = static_cast<int>(std::clamp<int64_t>(PTOCA_pixels(s.y, s.dpi_y), INT32_MIN / 2, INT32_MAX / 2));
    TextOutA(s.dc, px, py, text, count);
    SIZE extent{};
    GetTextExtentPoint32A(s.dc, text, count, &extent);
    // The width in pixels goes back to page units, so the next run begins where this one ended; at
    // 96 dpi, 48 pixels are half an inch.
    s.x += int64_t{extent.cx} * PTOCA_UNITS_PER_INCH / std::max(s.dpi_x, 1);
}
