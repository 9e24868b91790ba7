// Text: LOGFONTA realised as a pango font description (Courier New, Arial and Times New Roman map
// to the Liberation faces, other names go to fontconfig), drawn without antialiasing through a
// cairo alpha mask that is then plotted in the text colour, so every target depth takes the same
// glyphs. Bytes are decoded with the font's code page (the text code page unless the font asks
// for a double-byte character set). Metrics come from pango with hinted (whole-pixel) metrics.
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <numbers>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gdi_pvt.h"
#include "platform/common/kept_for_process.h"
#include "platform/text/code_page.h"
#include "platform/text/text.h"

namespace platform::gdi {

struct font_object : object {
    font_object() : object(kind::font) {}
    ~font_object() override {
        if (desc) pango_font_description_free(desc);
    }
    win::LOGFONTA lf{};
    // Realised at the scale of the last use.
    PangoFontDescription* desc = nullptr;
    double realised_scale = 0;
    double x_scale = 1.0;  // lfWidth against the face's own average width
    win::TEXTMETRICA tm{};
};

namespace {

std::atomic<bool> text_used{false};

PangoFontMap* font_map_new();

// One pango context a thread over a font map of its own, made on the thread's first text call and
// released when the thread ends.
struct thread_text {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
    thread_text() {
        // Fontconfig is loaded here, not on pango's start-up thread, which could still be at work
        // when the caches are released.
        FcInit();
        map = font_map_new();
        context = pango_font_map_create_context(map);
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        pango_cairo_context_set_font_options(context, o);
        cairo_font_options_destroy(o);
        text_used = true;
    }
    ~thread_text() {
        g_object_unref(context);
        // The map's caches hold fonts (and their cairo faces) until it is shut down.
        pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map));
        g_object_unref(map);
    }
};

PangoContext* pango_context() {
    thread_local thread_text t;
    return t.context;
}

#ifdef PLATFORM_LEAK_CHECKED
// The leak-checking build releases fontconfig's, cairo's and pango's process-wide caches when the
// library holding the stand-in is unloaded, once nothing draws any more, so that its reports are
// real leaks. pango goes on warming fontconfig's caches in the background for a while after each
// font map is made (one a drawing thread), holding cache references meanwhile, and no call says
// when it is done: releasing the caches then fails fontconfig's checks. A process that ends sooner
// than this after its latest font map waits out the rest before the release (seen in short test
// programs, and longer on a loaded machine).
constexpr auto kFontWarmUp = std::chrono::milliseconds(1000);
std::atomic<int64_t> latest_map_ns{0};

void note_font_map() {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    int64_t seen = latest_map_ns.load();
    while (seen < now && !latest_map_ns.compare_exchange_weak(seen, now)) {
    }
}

void warm_up_wait() {
    const int64_t latest = latest_map_ns.load();
    if (latest == 0) return;
    const auto since =
        std::chrono::steady_clock::now().time_since_epoch() - std::chrono::steady_clock::duration(latest);
    if (since < kFontWarmUp) std::this_thread::sleep_for(kFontWarmUp - since);
}

__attribute__((destructor)) void text_release() {
    if (!text_used) return;
    warm_up_wait();
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    FcFini();
}
#else
// Elsewhere the caches are left to the end of the process, which takes them back at once: a
// release would have to wait out pango's background warm-up first, and every short program that
// draws text would pay that wait.
void note_font_map() {}
#endif

PangoFontMap* font_map_new() {
    note_font_map();
    return pango_cairo_font_map_new();
}

// pixman, under cairo, sets up its implementations in a load-time constructor and has no teardown.
// A program that unloads the library holding the stand-in would unload pixman with it and leave
// those blocks unreachable (a leak to LeakSanitizer): pixman stays for the life of the process.
__attribute__((constructor)) void keep_pixman_loaded() {
    ::dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

const char* family_for(const char* face) {
    struct entry {
        const char* from;
        const char* to;
    };
    static const entry map[] = {
        {"Courier New", "Liberation Mono"}, {"Courier", "Liberation Mono"},          {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},   {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
        {"System", "Liberation Sans"},      {"MS Sans Serif", "Liberation Sans"},    {"Fixedsys", "Liberation Mono"},
        {"Terminal", "Liberation Mono"},
    };
    for (const entry& e : map)
        if (strcasecmp(face, e.from) == 0) return e.to;
    return face[0] ? face : "Liberation Sans";
}

unsigned code_page_for(const win::LOGFONTA& lf) {
    switch (lf.lfCharSet) {
        case 128: return 932;  // SHIFTJIS_CHARSET
        case 129: return 949;  // HANGUL_CHARSET
        case 134: return 936;  // GB2312_CHARSET
        case 136: return 950;  // CHINESEBIG5_CHARSET
        default: return platform::text::ansi_code_page();
    }
}

std::string to_utf8(const win::LOGFONTA& lf, const char* text, int count) {
    if (!text || count <= 0) return {};
    auto u16 = platform::text::from_code_page(std::string_view(text, static_cast<size_t>(count)), code_page_for(lf),
                                              platform::text::bad_input::replace);
    if (!u16) return {};
    auto u8 = platform::text::utf16_to_utf8(*u16);
    return u8 ? *u8 : std::string();
}

PangoLayout* layout_for(font_object& f, const std::string& utf8) {
    PangoLayout* l = pango_layout_new(pango_context());
    pango_layout_set_font_description(l, f.desc);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    return l;
}

// Logical width and height in device pixels.
void layout_size(PangoLayout* l, double x_scale, int* w, int* h) {
    PangoRectangle ink, logical;
    pango_layout_get_extents(l, &ink, &logical);
    *w = static_cast<int>(std::lround(logical.width * x_scale / PANGO_SCALE));
    *h = PANGO_PIXELS(logical.height);
}

void realise(font_object& f, double scale) {
    if (f.desc && f.realised_scale == scale) return;
    if (f.desc) pango_font_description_free(f.desc);
    f.realised_scale = scale;
    const win::LOGFONTA& lf = f.lf;
    char face[33] = {};
    std::memcpy(face, lf.lfFaceName, 32);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family_for(face));
    pango_font_description_set_weight(d, lf.lfWeight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Negative heights are the em height, positive ones the cell height, 0 a 16-pixel cell.
    const int height = lf.lfHeight == 0 ? 16 : std::abs(lf.lfHeight);
    // Past this the glyph rasteriser's bitmaps are no text any page holds.
    const double target = std::min(height * scale, 8192.0);
    double em = std::max(1.0, target);
    pango_font_description_set_absolute_size(d, em * PANGO_SCALE);
    f.desc = d;
    // The cell is the line pango lays out: its logical height and baseline.
    win::TEXTMETRICA& tm = f.tm;
    tm = {};
    auto measure = [&] {
        PangoLayout* line = pango_layout_new(pango_context());
        pango_layout_set_font_description(line, d);
        pango_layout_set_text(line, "X", 1);
        PangoRectangle ink, logical;
        pango_layout_get_extents(line, &ink, &logical);
        tm.tmHeight = PANGO_PIXELS(logical.height);
        tm.tmAscent = PANGO_PIXELS(pango_layout_get_baseline(line));
        tm.tmDescent = tm.tmHeight - tm.tmAscent;
        g_object_unref(line);
    };
    measure();
    if (lf.lfHeight >= 0 && tm.tmHeight > 0) {
        // A cell height: the largest em whose whole-pixel cell is no taller than asked.
        double low = std::max(1.0, em * target / tm.tmHeight * 0.9), high = em;
        for (int i = 0; i < 12; ++i) {
            const double mid = (low + high) / 2;
            pango_font_description_set_absolute_size(d, mid * PANGO_SCALE);
            measure();
            (tm.tmHeight <= target ? low : high) = mid;
        }
        em = low;
        pango_font_description_set_absolute_size(d, em * PANGO_SCALE);
        measure();
    }
    tm.tmInternalLeading = std::max(0, tm.tmHeight - static_cast<int>(std::lround(em)));
    f.x_scale = 1.0;
    int w = 0, h = 0;
    PangoLayout* l = layout_for(f, "x");
    layout_size(l, 1.0, &w, &h);
    g_object_unref(l);
    if (lf.lfWidth > 0 && w > 0) f.x_scale = double(std::abs(lf.lfWidth) * scale) / w;
    tm.tmAveCharWidth = static_cast<int>(std::lround(w * f.x_scale));
    l = layout_for(f, "W");
    layout_size(l, f.x_scale, &w, &h);
    g_object_unref(l);
    tm.tmMaxCharWidth = std::max(w, static_cast<int>(tm.tmAveCharWidth));
    tm.tmWeight = lf.lfWeight >= 600 ? 700 : 400;
    tm.tmItalic = lf.lfItalic ? 1 : 0;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmCharSet = lf.lfCharSet;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmPitchAndFamily = 0x06;
}

// Device pixels per logical unit on y (fonts are given in logical units).
double text_scale(const dc_object& d) {
    if (d.s.map_mode == win::MM_TEXT || d.s.window_ext.cy == 0) return 1.0;
    return std::fabs(double(d.s.viewport_ext.cy) / d.s.window_ext.cy);
}

font_object* font_in(dc_object& d) {
    auto* f = as<font_object>(d.s.font, kind::font);
    if (!f) f = static_cast<font_object*>(lookup(win::GetStockObject(win::SYSTEM_FONT)));
    if (f) realise(*f, text_scale(d));
    return f;
}

// Width in device pixels of a run of text without tabs.
int utf8_width(font_object& f, const std::string& utf8) {
    if (utf8.empty()) return 0;
    PangoLayout* l = layout_for(f, utf8);
    int w = 0, h = 0;
    layout_size(l, f.x_scale, &w, &h);
    g_object_unref(l);
    return w;
}

int run_width(font_object& f, const char* text, int count) {
    if (count <= 0) return 0;
    return utf8_width(f, to_utf8(f.lf, text, count));
}

// Draws a run turned counter-clockwise by angle (radians) about the device point pivot, its cell's
// top-left corner at (ox, oy) from the pivot along and across the turned baseline: the opaque
// background is the turned cell, the glyphs the pixels the turned layout covers.
void draw_turned(dc_object& d, font_object& f, win::POINT pivot, int ox, int oy, const std::string& utf8, double angle,
                 int cell_w = -1) {
    surface* t = d.target();
    if (!t || utf8.empty()) return;
    PangoLayout* l = layout_for(f, utf8);
    int w = 0, h = 0;
    layout_size(l, f.x_scale, &w, &h);
    const int cell = cell_w >= 0 ? cell_w : w;
    const double c = std::cos(angle), s = std::sin(angle);
    // The turned cell's corners on the device (y down: a counter-clockwise turn).
    const double margin = f.tm.tmHeight / 2.0;
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    for (const double u : {ox - margin, ox + std::max(w, cell) + margin})
        for (const double v : {double(oy), double(oy) + f.tm.tmHeight}) {
            const double x = pivot.x + u * c + v * s, y = pivot.y - u * s + v * c;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    const std::vector<win::RECT> clips = clip_rects(d);
    win::RECT area{};
    bool any = false;
    const win::RECT box{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
                        static_cast<int32_t>(std::ceil(right)) + 1, static_cast<int32_t>(std::ceil(bottom)) + 1};
    for (const win::RECT& k : clips) {
        win::RECT a;
        if (!rect_intersect(&a, box, k)) continue;
        area = any ? win::RECT{std::min(area.left, a.left), std::min(area.top, a.top), std::max(area.right, a.right),
                               std::max(area.bottom, a.bottom)}
                   : a;
        any = true;
    }
    if (!any) {
        g_object_unref(l);
        return;
    }
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    auto turned = [&](cairo_t* cr) {
        cairo_translate(cr, pivot.x - area.left, pivot.y - area.top);
        cairo_rotate(cr, -angle);
        cairo_translate(cr, ox, oy);
    };
    auto paint = [&](cairo_surface_t* mask, uint32_t value) {
        cairo_surface_flush(mask);
        const uint8_t* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        for (const win::RECT& k : clips) {
            win::RECT a;
            if (!rect_intersect(&a, area, k)) continue;
            for (int yy = a.top; yy < a.bottom; ++yy) {
                const uint8_t* row = data + (yy - area.top) * stride;
                for (int xx = a.left; xx < a.right; ++xx)
                    if (row[xx - area.left] >= 128) t->put(xx, yy, value);
            }
        }
    };
    if (d.s.bk_mode == win::OPAQUE) {
        cairo_surface_t* bg = cairo_image_surface_create(CAIRO_FORMAT_A8, aw, ah);
        cairo_t* cr = cairo_create(bg);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        turned(cr);
        cairo_rectangle(cr, 0, 0, cell, f.tm.tmHeight);
        cairo_fill(cr);
        cairo_destroy(cr);
        paint(bg, t->from_colour(d.s.background));
        cairo_surface_destroy(bg);
    }
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, aw, ah);
    cairo_t* cr = cairo_create(mask);
    turned(cr);
    if (f.x_scale != 1.0) cairo_scale(cr, f.x_scale, 1.0);
    pango_cairo_show_layout(cr, l);
    cairo_destroy(cr);
    paint(mask, t->from_colour(d.s.text));
    cairo_surface_destroy(mask);
    g_object_unref(l);
}

// Draws a run with its cell's top-left corner at device (x, y); cell_w, when given, is the width of
// the opaque cell instead of the run's own (a spaced run's first character fills the whole run's).
void draw_utf8(dc_object& d, font_object& f, int x, int y, const std::string& utf8, int cell_w = -1) {
    surface* t = d.target();
    if (!t || utf8.empty()) return;
    PangoLayout* l = layout_for(f, utf8);
    int w = 0, h = 0;
    layout_size(l, f.x_scale, &w, &h);
    const win::RECT cell{x, y, x + std::max(w, cell_w), y + f.tm.tmHeight};
    const win::RECT ground{x, y, x + (cell_w >= 0 ? cell_w : w), y + f.tm.tmHeight};
    const std::vector<win::RECT> clips = clip_rects(d);
    if (d.s.bk_mode == win::OPAQUE) {
        brush_object bk;
        bk.colour = d.s.background;
        pattern_fill(d, ground, &bk, 0xF0);
    }
    win::RECT area{};
    bool any = false;
    for (const win::RECT& c : clips) {
        win::RECT a;
        // Glyphs may reach a little past their cell (italic overhang).
        const win::RECT wide{cell.left - f.tm.tmHeight / 2, cell.top, cell.right + f.tm.tmHeight / 2, cell.bottom};
        if (!rect_intersect(&a, wide, c)) continue;
        area = any ? win::RECT{std::min(area.left, a.left), std::min(area.top, a.top), std::max(area.right, a.right),
                               std::max(area.bottom, a.bottom)}
                   : a;
        any = true;
    }
    if (!any) {
        g_object_unref(l);
        return;
    }
    const int aw = area.right - area.left, ah = area.bottom - area.top;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, aw, ah);
    cairo_t* cr = cairo_create(mask);
    cairo_translate(cr, x - area.left, y - area.top);
    if (f.x_scale != 1.0) cairo_scale(cr, f.x_scale, 1.0);
    pango_cairo_show_layout(cr, l);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    const uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const uint32_t value = t->from_colour(d.s.text);
    for (const win::RECT& c : clips) {
        win::RECT a;
        if (!rect_intersect(&a, area, c)) continue;
        for (int yy = a.top; yy < a.bottom; ++yy) {
            const uint8_t* row = data + (yy - area.top) * stride;
            for (int xx = a.left; xx < a.right; ++xx)
                if (row[xx - area.left] >= 128) t->put(xx, yy, value);
        }
    }
    cairo_surface_destroy(mask);
    g_object_unref(l);
}

void draw_run(dc_object& d, font_object& f, int x, int y, const char* text, int count) {
    if (count > 0) draw_utf8(d, f, x, y, to_utf8(f.lf, text, count));
}

// TextOut of UTF-8 text: the alignment names the reference point, the escapement turns the run
// about it.
win::BOOL text_out(dc_object* d, int x, int y, const std::string& utf8) {
    font_object* f = font_in(*d);
    if (!f) return 0;
    if (d->s.align & win::TA_UPDATECP) x = d->s.position.x, y = d->s.position.y;
    const win::POINT p = to_device(*d, {x, y});
    const int w = utf8_width(*f, utf8);
    int ox = 0, oy = 0;
    if ((d->s.align & win::TA_BASELINE) == win::TA_BASELINE)
        oy = -f->tm.tmAscent;
    else if (d->s.align & win::TA_BOTTOM)
        oy = -f->tm.tmHeight;
    if ((d->s.align & win::TA_CENTER) == win::TA_CENTER)
        ox = -w / 2;
    else if (d->s.align & win::TA_RIGHT)
        ox = -w;
    const int tenths = f->lf.lfEscapement % 3600;
    const double angle = tenths * std::numbers::pi / 1800.0;
    if (tenths == 0)
        draw_utf8(*d, *f, p.x + ox, p.y + oy, utf8);
    else
        draw_turned(*d, *f, p, ox, oy, utf8, angle);
    if (d->s.align & win::TA_UPDATECP) {
        const double scale = text_scale(*d);
        d->s.position.x += static_cast<win::LONG>(std::lround(w * std::cos(angle) / scale));
        d->s.position.y -= static_cast<win::LONG>(std::lround(w * std::sin(angle) / scale));
    }
    return 1;
}

// Device pixels per logical unit on x (spacing arrays are given in logical units).
double text_scale_x(const dc_object& d) {
    if (d.s.map_mode == win::MM_TEXT || d.s.window_ext.cx == 0) return 1.0;
    return std::fabs(double(d.s.viewport_ext.cx) / d.s.window_ext.cx);
}

double text_scale_y(const dc_object& d) {
    if (d.s.map_mode == win::MM_TEXT || d.s.window_ext.cy == 0) return 1.0;
    return std::fabs(double(d.s.viewport_ext.cy) / d.s.window_ext.cy);
}

// One character of a run and how many units of the caller's text (bytes of the code page, or
// UTF-16 units) it took: a spacing array has one advance a unit.
struct piece {
    std::string utf8;
    int units;
};

// UTF-16 text as UTF-8, unpaired surrogates as U+FFFD rather than the end of the run.
std::optional<std::string> utf16_text(const char16_t* text, int count) {
    std::u16string w(text, static_cast<size_t>(count));
    for (size_t i = 0; i < w.size(); ++i) {
        const bool high = w[i] >= 0xD800 && w[i] < 0xDC00, low = w[i] >= 0xDC00 && w[i] < 0xE000;
        if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000)
            ++i;
        else if (high || low)
            w[i] = 0xFFFD;
    }
    return platform::text::utf16_to_utf8(w);
}

std::vector<piece> pieces_of_utf16(const char16_t* text, int count) {
    std::vector<piece> out;
    for (int i = 0; i < count;) {
        const bool pair =
            text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        const int n = pair ? 2 : 1;
        auto u8 = utf16_text(text + i, n);
        out.push_back({u8 ? *u8 : std::string(), n});
        i += n;
    }
    return out;
}

// A byte that does not decode alone starts a double-byte character of the font's code page.
std::vector<piece> pieces_of_bytes(const win::LOGFONTA& lf, const char* text, int count) {
    std::vector<piece> out;
    for (int i = 0; i < count;) {
        int n = 1;
        if (i + 1 < count &&
            !platform::text::from_code_page(std::string_view(text + i, 1), code_page_for(lf),
                                            platform::text::bad_input::refuse) &&
            platform::text::from_code_page(std::string_view(text + i, 2), code_page_for(lf),
                                           platform::text::bad_input::refuse))
            n = 2;
        out.push_back({to_utf8(lf, text + i, n), n});
        i += n;
    }
    return out;
}

// TextOut with a spacing array: each character's origin is the run's advanced by the sum of the
// advances (logical units, one a unit of text) before it, along the turned baseline; the alignment
// and the current position take the sum of all of them as the run's width.
// pdy: dx holds (x, y) pairs, the second moving the next character's origin up the page.
win::BOOL spaced_text_out(dc_object* d, int x, int y, const std::vector<piece>& pieces, const int* dx,
                          bool pdy = false) {
    font_object* f = font_in(*d);
    if (!f) return 0;
    if (d->s.align & win::TA_UPDATECP) x = d->s.position.x, y = d->s.position.y;
    const win::POINT p = to_device(*d, {x, y});
    const double sx = text_scale_x(*d);
    const double sy = text_scale_y(*d);
    std::vector<int> at, up;
    at.reserve(pieces.size());
    up.reserve(pieces.size());
    double sum = 0, rise = 0;
    size_t unit = 0;
    const size_t step = pdy ? 2 : 1;
    for (const piece& c : pieces) {
        at.push_back(static_cast<int>(std::lround(std::clamp(sum * sx, -1e9, 1e9))));
        up.push_back(static_cast<int>(std::lround(std::clamp(rise * sy, -1e9, 1e9))));
        for (int k = 0; k < c.units; ++k, ++unit) {
            sum += dx[step * unit];
            if (pdy) rise += dx[step * unit + 1];
        }
    }
    const int w = static_cast<int>(std::lround(std::clamp(sum * sx, -1e9, 1e9)));
    int ox = 0, oy = 0;
    if ((d->s.align & win::TA_BASELINE) == win::TA_BASELINE)
        oy = -f->tm.tmAscent;
    else if (d->s.align & win::TA_BOTTOM)
        oy = -f->tm.tmHeight;
    if ((d->s.align & win::TA_CENTER) == win::TA_CENTER)
        ox = -w / 2;
    else if (d->s.align & win::TA_RIGHT)
        ox = -w;
    const int tenths = f->lf.lfEscapement % 3600;
    const double angle = tenths * std::numbers::pi / 1800.0;
    // The first character fills the whole run's opaque cell; the others draw their glyphs alone.
    const int bk_mode = d->s.bk_mode;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const int cell = i == 0 ? std::max(w, 0) : -1;
        if (tenths == 0)
            draw_utf8(*d, *f, p.x + ox + at[i], p.y + oy - up[i], pieces[i].utf8, cell);
        else
            draw_turned(*d, *f, p, ox + at[i], oy - up[i], pieces[i].utf8, angle, cell);
        d->s.bk_mode = win::TRANSPARENT;
    }
    d->s.bk_mode = bk_mode;
    if (d->s.align & win::TA_UPDATECP) {
        d->s.position.x += static_cast<win::LONG>(std::lround(std::clamp(sum * std::cos(angle), -1e9, 1e9)));
        d->s.position.y -= static_cast<win::LONG>(std::lround(std::clamp(sum * std::sin(angle), -1e9, 1e9)));
    }
    return 1;
}

// ExtTextOut's rectangle: ETO_OPAQUE fills it with the background colour first, ETO_CLIPPED keeps
// the text inside it; draw runs the text.
template <class Draw>
win::BOOL with_rectangle(dc_object* d, win::UINT options, const win::RECT* rect, Draw draw) {
    if (!rect || !(options & (win::ETO_OPAQUE | win::ETO_CLIPPED))) return draw();
    const win::RECT r = rect_to_device(*d, *rect);
    if (options & win::ETO_OPAQUE) {
        brush_object bk;
        bk.colour = d->s.background;
        pattern_fill(*d, r, &bk, 0xF0);
    }
    if (!(options & win::ETO_CLIPPED)) return draw();
    std::optional<std::vector<win::RECT>> saved = d->s.clip;
    std::vector<win::RECT> base = saved ? *saved : std::vector<win::RECT>{{0, 0, INT32_MAX, INT32_MAX}};
    std::vector<win::RECT> clipped;
    for (const win::RECT& c : base) {
        win::RECT i;
        if (rect_intersect(&i, c, r)) clipped.push_back(i);
    }
    d->s.clip = clipped;
    const win::BOOL done = draw();
    d->s.clip = saved;
    return done;
}

// Tab stops: one value repeats every that many pixels; none, every eight average characters.
int next_tab(int x, int origin, int tab_count, const int* tabs, int ave) {
    const int rel = x - origin;
    if (tab_count <= 1 || !tabs) {
        const int step = tab_count == 1 && tabs && tabs[0] > 0 ? tabs[0] : 8 * std::max(1, ave);
        return origin + (rel / step + 1) * step;
    }
    for (int i = 0; i < tab_count; ++i)
        if (tabs[i] > rel) return origin + tabs[i];
    return x;  // past the last stop: the tab is as wide as nothing
}

// Lays out text with tabs; draws when d is given. Returns the width.
int tabbed(dc_object* d, font_object& f, int x, int y, const char* text, int count, int tab_count, const int* tabs,
           int origin) {
    int pos = x;
    int i = 0;
    while (i < count) {
        int j = i;
        while (j < count && text[j] != '\t') ++j;
        if (j > i) {
            if (d) draw_run(*d, f, pos, y, text + i, j - i);
            pos += run_width(f, text + i, j - i);
        }
        if (j < count) pos = next_tab(pos, origin, tab_count, tabs, f.tm.tmAveCharWidth);
        i = j + 1;
    }
    return pos - x;
}

}  // namespace

object* stock_font(int index) {
    static font_object* fonts[win::DEFAULT_GUI_FONT + 1] = {};
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!fonts[index]) {
        auto* f = new font_object();
        f->stock = true;
        const bool fixed =
            index == win::OEM_FIXED_FONT || index == win::ANSI_FIXED_FONT || index == win::SYSTEM_FIXED_FONT;
        std::strcpy(f->lf.lfFaceName, fixed ? "Courier New" : "Arial");
        f->lf.lfHeight = index == win::DEFAULT_GUI_FONT ? -11 : 16;
        f->lf.lfWeight = index == win::SYSTEM_FONT ? 700 : 400;
        f->lf.lfCharSet = win::DEFAULT_CHARSET;
        register_object(f);
        fonts[index] = f;
    }
    return fonts[index];
}

}  // namespace platform::gdi

namespace win {

using namespace platform::gdi;

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    auto* f = new font_object();
    f->lf = *lf;
    f->lf.lfFaceName[31] = 0;
    register_object(f);
    return reinterpret_cast<HFONT>(f);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    *out = f->tm;
    const double s = text_scale(*d);
    if (s != 1.0) {
        for (LONG* v : {&out->tmHeight, &out->tmAscent, &out->tmDescent, &out->tmInternalLeading, &out->tmAveCharWidth,
                        &out->tmMaxCharWidth})
            *v = static_cast<LONG>(std::lround(*v / s));
    }
    return 1;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out || count < 0 || (!text && count > 0)) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    const double s = text_scale(*d);
    out->cx = static_cast<LONG>(std::lround(run_width(*f, text, count) / s));
    out->cy = static_cast<LONG>(std::lround(f->tm.tmHeight / s));
    return 1;
}

BOOL GetTextExtentPointA(HDC dc, const char* text, int count, SIZE* out) {
    return GetTextExtentPoint32A(dc, text, count, out);
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int count) {
    dc_object* d = dc_of(dc);
    if (!d || count < 0 || (!text && count > 0)) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    return text_out(d, x, y, count > 0 ? to_utf8(f->lf, text, count) : std::string());
}

BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count) {
    dc_object* d = dc_of(dc);
    if (!d || count < 0 || (!text && count > 0)) return 0;
    std::string utf8;
    if (count > 0) {
        auto u8 = utf16_text(text, count);
        if (!u8) return 0;
        utf8 = std::move(*u8);
    }
    return text_out(d, x, y, utf8);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count, const int* dx) {
    dc_object* d = dc_of(dc);
    if (!d || count > INT32_MAX || (!text && count > 0)) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    const int n = static_cast<int>(count);
    return with_rectangle(d, options, rect, [&] {
        if (dx && n > 0)
            return spaced_text_out(d, x, y, pieces_of_bytes(f->lf, text, n), dx, (options & win::ETO_PDY) != 0);
        return text_out(d, x, y, n > 0 ? to_utf8(f->lf, text, n) : std::string());
    });
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT count,
                 const int* dx) {
    dc_object* d = dc_of(dc);
    if (!d || count > INT32_MAX || (!text && count > 0)) return 0;
    const int n = static_cast<int>(count);
    std::string utf8;
    if (n > 0 && !dx) {
        auto u8 = utf16_text(text, n);
        if (!u8) return 0;
        utf8 = std::move(*u8);
    }
    return with_rectangle(d, options, rect, [&] {
        if (dx && n > 0) return spaced_text_out(d, x, y, pieces_of_utf16(text, n), dx, (options & win::ETO_PDY) != 0);
        return text_out(d, x, y, utf8);
    });
}

LONG TabbedTextOutA(HDC dc, int x, int y, const char* text, int count, int tab_count, const int* tabs, int origin) {
    dc_object* d = dc_of(dc);
    if (!d || count < 0 || (!text && count > 0)) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    const POINT p = to_device(*d, {x, y});
    const POINT o = to_device(*d, {origin, y});
    const int w = tabbed(d, *f, p.x, p.y, text, count, tab_count, tabs, o.x);
    return static_cast<LONG>((static_cast<uint32_t>(f->tm.tmHeight) << 16) |
                             static_cast<uint32_t>(std::min(w, 0xFFFF)));
}

DWORD GetTabbedTextExtentA(HDC dc, const char* text, int count, int tab_count, const int* tabs) {
    dc_object* d = dc_of(dc);
    if (!d || count < 0 || (!text && count > 0)) return 0;
    font_object* f = font_in(*d);
    if (!f) return 0;
    const int w = tabbed(nullptr, *f, 0, 0, text, count, tab_count, tabs, 0);
    return (static_cast<uint32_t>(f->tm.tmHeight) << 16) | static_cast<uint32_t>(std::min(w, 0xFFFF));
}

int DrawTextA(HDC dc, const char* text, int count, RECT* r, UINT format) {
    dc_object* d = dc_of(dc);
    if (!d || !r || (!text && count != 0)) return 0;
    if (count < 0) count = static_cast<int>(std::strlen(text));
    font_object* f = font_in(*d);
    if (!f) return 0;
    // With DT_TABSTOP, bits 8 to 15 are the tab stop, not the flags they would be otherwise.
    const int chars = (format & DT_TABSTOP) ? static_cast<int>((format >> 8) & 0xFF) : 8;
    if (format & DT_TABSTOP) format &= ~0xFF00u;
    // Prefix characters: '&' underlines the next one and is not drawn; "&&" is one '&'.
    std::string shown(text, static_cast<size_t>(count));
    if (!(format & DT_NOPREFIX)) {
        std::string out;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == '&' && i + 1 < shown.size())
                ++i;
            else if (shown[i] == '&')
                continue;
            out.push_back(shown[i]);
        }
        shown = out;
    }
    // Without DT_SINGLELINE, CR LF, LF and CR each end a line; the lines go one text height apart.
    std::vector<std::string> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back(shown);
    } else {
        size_t from = 0;
        for (size_t i = 0; i <= shown.size(); ++i) {
            if (i < shown.size() && shown[i] != '\r' && shown[i] != '\n') continue;
            lines.push_back(shown.substr(from, i - from));
            if (i + 1 < shown.size() && shown[i] == '\r' && shown[i + 1] == '\n') ++i;
            from = i + 1;
        }
    }
    const RECT a = rect_to_device(*d, *r);
    const int step = std::max(1, chars) * std::max(1, static_cast<int>(f->tm.tmAveCharWidth));
    const bool expand = format & DT_EXPANDTABS;
    std::vector<int> widths;
    int w = 0;
    for (std::string& line : lines) {
        if (!expand)
            for (char& c : line)
                if (c == '\t') c = ' ';
        widths.push_back(tabbed(nullptr, *f, 0, 0, line.data(), static_cast<int>(line.size()), 1, &step, 0));
        w = std::max(w, widths.back());
    }
    const int line_height = f->tm.tmHeight;
    const int h = line_height * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        r->right = r->left + static_cast<LONG>(std::lround(w / text_scale(*d)));
        r->bottom = r->top + static_cast<LONG>(std::lround(h / text_scale(*d)));
        return static_cast<int>(std::lround(h / text_scale(*d)));
    }
    int y = a.top;
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        y = a.top + (a.bottom - a.top - h) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        y = a.bottom - h;
    std::optional<std::vector<RECT>> saved = d->s.clip;
    if (!(format & DT_NOCLIP)) {
        std::vector<RECT> base = saved ? *saved : std::vector<RECT>{{0, 0, INT32_MAX, INT32_MAX}};
        std::vector<RECT> clipped;
        for (const RECT& c : base) {
            RECT i;
            if (rect_intersect(&i, c, a)) clipped.push_back(i);
        }
        d->s.clip = clipped;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        int x = a.left;
        if (format & DT_CENTER)
            x = a.left + (a.right - a.left - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = a.right - widths[i];
        tabbed(d, *f, x, y + line_height * static_cast<int>(i), lines[i].data(), static_cast<int>(lines[i].size()), 1,
               &step, x);
    }
    d->s.clip = saved;
    return static_cast<int>(std::lround(h / text_scale(*d)));
}

}  // namespace win
