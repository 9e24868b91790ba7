// The pixel dump window: the sample values of the pixels around a point of an image window as a
// grid of text, one cell per pixel. While the mouse is tracked over the image window an inverted
// probe rectangle there covers the pixels the dump shows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dspl_draw.h"
#include "dspl_group.h"
#include "gui_tracking.h"
#include "gui_tracking_steps.h"
#include "gui_windows.h"
#include "model/page_attributes.h"
#include "model/pixel_access.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err.h"

using namespace win;

namespace {

// Mask bits choose what a cell shows: 0x100 to 0x800 the first four colour channels, 0x1000 the
// alpha channel, 0x2000 the channels after it. The default has them all.
constexpr uint32_t kDefaultMask = 0x3F00;
constexpr int kCursor = 100;

struct gui_pixdump_state {
    KR_memm_tag tag;
    HIORRA image;
    HWND parent;
    HWND image_window;
    HWND dump;
    // paint turns the left and top into the first column and row of the dump; the right and bottom
    // serve the inverted rectangle alone.
    int64_t probe[4];  // left, top, right, bottom in the image window's client coordinates
    int64_t ref_x, ref_y;
    HDC track_dc;
    HCURSOR saved_cursor;
    WNDPROC previous;
    // Owned by the record: the attribute setter deletes a font it replaces, and the last one is
    // handed over for cleanup at WM_DESTROY.
    HFONT font;
    // Bit 0 selects hexadecimal output, bit 1 palette colours in place of indices.
    uint32_t flags;
    uint32_t mask;
    int32_t margin;
    int32_t line_height;
    int32_t cell_width;
    int32_t tracking;
    int32_t group;
};

LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Null for a dead window or one of another class, so GWLP_USERDATA is read just where it holds
// this record.
gui_pixdump_state* record_of(HWND window) {
    if (!IsWindow(window) || !gui_class_is(window, kGuiPixdumpClass, 25)) return nullptr;
    return reinterpret_cast<gui_pixdump_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// What the cells need to know of the image.
struct layout {
    int64_t width = 0, height = 0, channels = 0, colour = 0, alpha = 0;
    int64_t sample_bytes = 1;  // bytes of one channel in the unpacked row
    std::vector<int64_t> depths;
    const PXRGBQuad* palette = nullptr;
    int64_t palette_count = 0;
    bool indexed = false;
};

layout layout_of(HIORRA image) {
    layout l;
    l.width = ORb_width_get(image);
    l.height = ORb_height_get(image);
    l.channels = ORb_channel_count_get(image);
    const int32_t cs = ORb_colorspace_get(image);
    l.indexed = (cs & 0xFF) == PX_CS_INDEXED;
    l.colour = std::min(l.channels, PXColorSpace::ColorChannelCountOf(cs & 0xFF));
    // Alpha counts only if a channel is left for it after the colours, so l.colour is a valid
    // channel index whenever l.alpha is 1.
    l.alpha = (cs & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) != 0 && l.channels > l.colour ? 1 : 0;
    l.depths.assign(static_cast<size_t>(std::max<int64_t>(l.channels, 0)), 0);
    if (l.channels > 0) iPX_image_channel_depths_get(image, l.channels, l.depths.data());
    int64_t deepest = 1;
    for (int64_t d : l.depths) deepest = std::max(deepest, d);
    // In the unpacked row each channel takes the size the deepest one needs: depths of 8, 8 and 12
    // bits give 2 bytes apiece, and a depth above 16 gives 4.
    l.sample_bytes = deepest > 16 ? 4 : deepest > 8 ? 2 : 1;
    if (ORb_bit_depth_get(image) <= 8) {
        PXRGBQuad* entries = nullptr;
        int64_t count = 0;
        if (iPX_image_DIB_palette_pntr_get(image, &entries, &count) == 0 && entries && count > 0) {
            // The palette is borrowed and nothing here frees it. The layout is built anew for each
            // paint or measurement, so the pointer is not kept between them.
            l.palette = entries;
            l.palette_count = count;
        }
    }
    return l;
}

bool palette_mode(const gui_pixdump_state& s, const layout& l) { return (s.flags & 2) && l.indexed && l.palette; }
uint32_t mask_of(const gui_pixdump_state& s) { return s.mask ? s.mask : kDefaultMask; }

// Digits a value of b bytes takes.
int value_width(int64_t bytes, bool hex) {
    if (hex) return static_cast<int>(2 * bytes);
    // The largest values are 255, 65535, 16777215 and 4294967295, which take 3, 5, 8 and 10
    // digits.
    switch (bytes) {
        case 1: return 3;
        case 2: return 5;
        case 3: return 8;
        case 4: return 10;
        default: return 0;
    }
}

// Counts the room for the values cell_text writes. Both must choose the same channels, or
// neighbouring cells overlap. Three 8-bit colours in decimal need 3 * (3 + 1) = 12, with a space
// after each value. An invalid image counts 0.
int cell_characters(const gui_pixdump_state& s) {
    if (!gui_image_valid(s.image)) return 0;
    const layout l = layout_of(s.image);
    const bool hex = (s.flags & 1) != 0;
    if (l.indexed && !(s.flags & 2)) return hex ? 2 : 3;
    const uint32_t mask = mask_of(s);
    int n = 0;
    if (palette_mode(s, l)) {
        for (int i = 0; i < 3; ++i)
            if (mask & (0x100u << i)) n += value_width(1, hex) + 1;
        return n;
    }
    // The width follows the channel's own depth, rounded up to bytes, not its size in the row: 12
    // bits count as 2 bytes and take 5 decimal digits.
    const auto add = [&](int64_t channel) { n += value_width((l.depths[channel] + 7) / 8, hex) + 1; };
    for (int64_t i = 0; i < l.colour; ++i)
        if (i < 4 && (mask & (0x100u << i))) add(i);
    if (l.alpha && (mask & 0x1000)) add(l.colour);
    if (mask & 0x2000)
        for (int64_t i = l.colour + l.alpha; i < l.channels; ++i) add(i);
    return n;
}

// The cell size depends on the font, flags, mask and image, so this must run after a change to one
// of them and before probe_for or a paint. A cell is one digit wider than its characters: 12 of
// them at 8 pixels give (12 + 1) * 8 = 104.
void metrics(gui_pixdump_state& s) {
    HDC dc = GetDC(s.dump);
    HGDIOBJ old = SelectObject(dc, s.font);
    SIZE d{0, 0};
    GetTextExtentPoint32A(dc, "8", 1, &d);
    SelectObject(dc, old);
    ReleaseDC(s.dump, dc);
    // A window without a usable font still divides by one pixel, never by zero.
    const int32_t dw = std::max<int32_t>(1, d.cx), dh = std::max<int32_t>(1, d.cy);
    s.line_height = dh;
    s.margin = 4 * dw;
    s.cell_width = (cell_characters(s) + 1) * dw;
}

// memcpy takes the value in the machine's byte order and works at addresses not aligned for the
// type.
uint32_t sample_at(const uint8_t* p, int64_t bytes) {
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (bytes == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    return *p;
}

std::string cell_text(const gui_pixdump_state& s, const layout& l, const uint8_t* pixel) {
    const char* format = (s.flags & 1) ? "%X " : "%u ";
    const uint32_t mask = mask_of(s);
    std::string text;
    // The longest value, 4294967295, takes 12 bytes with its space and terminator.
    char buffer[16];
    const auto append = [&](uint32_t v) {
        std::snprintf(buffer, sizeof buffer, format, v);
        text += buffer;
    };
    if (palette_mode(s, l)) {
        const uint32_t index = sample_at(pixel, l.sample_bytes);
        // An index past the palette's end gives an empty cell rather than a read beyond the
        // entries.
        if (static_cast<int64_t>(index) >= l.palette_count) return text;
        const PXRGBQuad& q = l.palette[index];
        if (mask & 0x100) append(q.red);
        if (mask & 0x200) append(q.green);
        if (mask & 0x400) append(q.blue);
        return text;
    }
    const auto value = [&](int64_t channel) { return sample_at(pixel + channel * l.sample_bytes, l.sample_bytes); };
    if (l.indexed) {
        append(value(0));
        return text;
    }
    for (int64_t i = 0; i < l.colour; ++i)
        if (i < 4 && (mask & (0x100u << i))) append(value(i));
    if (l.alpha && (mask & 0x1000)) append(value(l.colour));
    if (mask & 0x2000)
        for (int64_t i = l.colour + l.alpha; i < l.channels; ++i) append(value(i));
    return text;
}

gui_image_rects rects_of(const gui_pixdump_state& s) { return gui_image_rects_of(s.image, s.group, s.image_window); }

// One axis of the point-to-pixel map, held to the image.
int64_t to_pixel(int64_t p, int64_t d, int64_t dn, int64_t i, int64_t in, int64_t limit) {
    // The limit itself can come back. paint passes the image's width and height, so a start at the
    // limit means loops that do not run.
    return std::clamp<int64_t>(gui_point_to_pixel(p, d, dn, i, in), 0, limit);
}

// Sizes the rectangle to cover about as many image pixels as the dump has cells, centres it on the
// point and pushes it back into the drawn image. cell_width and line_height must be current.
void probe_for(const gui_pixdump_state& s, int64_t x, int64_t y, int64_t* out) {
    RECT c{0, 0, 0, 0};
    GetClientRect(s.dump, &c);
    const int64_t cw = std::max<int32_t>(1, s.cell_width), lh = std::max<int32_t>(1, s.line_height);
    // The extra 1 is for a column cut off at the right edge: a client width of 400, a margin of 32
    // and cells of 104 give 368 / 104 + 1 = 4.
    const int64_t columns = c.right > s.margin ? (c.right - s.margin) / cw + 1 : 1;
    const int64_t rows = c.bottom > lh ? (c.bottom - lh) / lh + 1 : 1;
    const gui_image_rects r = rects_of(s);
    const auto span = [](int64_t dn, int64_t in, int64_t n) {
        // Turns a count of image pixels into window pixels: 4 columns of an image 101 wide, drawn
        // 201 wide, span 200 * 4 / 100 = 8. An image one pixel wide would divide by zero, so its
        // span is 0, which invert skips.
        return in > 1 ? static_cast<int64_t>(static_cast<double>(dn - 1) * static_cast<double>(n) /
                                             static_cast<double>(in - 1))
                      : 0;
    };
    const int64_t w = span(r.device.width, r.image.width, columns);
    const int64_t h = span(r.device.height, r.image.height, rows);
    int64_t left = x - w / 2, top = y - h / 2;
    const int64_t last_x = r.device.x + r.device.width - 1, last_y = r.device.y + r.device.height - 1;
    if (left < r.device.x) left = r.device.x;
    if (top < r.device.y) top = r.device.y;
    // A rectangle wider than the drawn image starts at the image's left edge and reaches past the
    // right one.
    if (left + w > last_x) left = std::max<int64_t>(r.device.x, last_x - w);
    if (top + h > last_y) top = std::max<int64_t>(r.device.y, last_y - h);
    out[0] = left;
    out[1] = top;
    out[2] = left + w;
    out[3] = top + h;
}

void invert(HDC dc, int64_t l, int64_t t, int64_t r, int64_t b) {
    const RECT q{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    if (q.right > q.left && q.bottom > q.top) InvertRect(dc, &q);
}

void paint(HWND hwnd, gui_pixdump_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // A paint that arrives while the window is still being created finds s->dump null and draws no
    // cells.
    if (dc && s && s->dump && gui_image_valid(s->image)) {
        const layout l = layout_of(s->image);
        int64_t row_size = 0;
        std::vector<uint8_t> row;
        if (l.width > 0 &&
            iPX_DIB_pixel_array_size_get(s->image, l.width, PX_PIXEL_FORMAT_UNPACKED, 1, &row_size) == 0 &&
            row_size > 0)
            row.assign(static_cast<size_t>(row_size) + 8, 0);
        if (!row.empty()) {
            HGDIOBJ old_font = SelectObject(dc, s->font);
            // Text is placed by its bottom centre: x is the middle of a cell and y the lower edge
            // of a line. The header therefore ends at lh and the first row of pixels at 2 * lh.
            const UINT old_align = SetTextAlign(dc, TA_BOTTOM | TA_CENTER);
            const COLORREF old_bk = SetBkColor(dc, 0xC0C0C0);
            RECT client;
            GetClientRect(hwnd, &client);
            const gui_image_rects r = rects_of(*s);
            const int64_t c0 = to_pixel(s->probe[0], r.device.x, r.device.width, r.image.x, r.image.width, l.width);
            const int64_t r0 = to_pixel(s->probe[1], r.device.y, r.device.height, r.image.y, r.image.height, l.height);
            const int64_t cw = std::max<int32_t>(1, s->cell_width), lh = std::max<int32_t>(1, s->line_height);
            char number[24];
            int64_t end = 0;
            for (int64_t x = s->margin + cw / 2, c = c0; x < client.right && c < l.width; x += cw, ++c) {
                // Leaves out column numbers that would crowd the one before. With cells of 20 and
                // a number 24 wide drawn at x 84, end is 111, so the number at 104 is skipped and
                // the one at 124 drawn.
                if (x < end) continue;
                const int n = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(c));
                TextOutA(dc, static_cast<int>(x), static_cast<int>(lh), number, n);
                SIZE e{0, 0};
                GetTextExtentPoint32A(dc, number, n, &e);
                end = x + e.cx + 3;
            }
            const int64_t pixel_bytes = l.sample_bytes * l.channels;
            // The limit lies one line below the client area because y is a lower edge: a row with
            // just its top in view is still drawn.
            for (int64_t y = 2 * lh, rr = r0; y < client.bottom + lh && rr < l.height; y += lh, ++rr) {
                const int n = std::snprintf(number, sizeof number, "%lld", static_cast<long long>(rr));
                TextOutA(dc, s->margin / 2, static_cast<int>(y), number, n);
                // A row that cannot be read keeps its number and stays blank; the rows after it
                // are still tried.
                if (iPX_DIB_raster_get_ex(s->image, rr, row.data(), PX_PIXEL_FORMAT_UNPACKED, 1) != 0) continue;
                for (int64_t x = s->margin + cw / 2, c = c0; x < client.right && c < l.width; x += cw, ++c) {
                    // Stops before a cell would read past the size reported for the row.
                    if ((c + 1) * pixel_bytes > row_size) break;
                    const std::string text = cell_text(*s, l, row.data() + c * pixel_bytes);
                    TextOutA(dc, static_cast<int>(x), static_cast<int>(y), text.c_str(), static_cast<int>(text.size()));
                }
            }
            SetBkColor(dc, old_bk);
            SetTextAlign(dc, old_align);
            SelectObject(dc, old_font);
        }
    }
    EndPaint(hwnd, &ps);
}

// The first function erases the probe by inverting it once more, so s->probe must still hold the
// rectangle last drawn. The second puts back the cursor saved when tracking began.
void track_end(gui_pixdump_state* s, HWND image_window) {
    gui_tracking_stop(
        s, s->dump, image_window, kGuiPixdumpProperty, track_procedure,
        [s](HDC dc) { invert(dc, s->probe[0], s->probe[1], s->probe[2], s->probe[3]); },
        [s] {
            SetCursor(s->saved_cursor);
            s->saved_cursor = nullptr;
        });
}

void track_move(gui_pixdump_state& s, int64_t x, int64_t y) {
    s.ref_x = x;
    s.ref_y = y;
    if (!s.dump) return;
    int64_t n[4];
    probe_for(s, x, y, n);
    const int64_t* o = s.probe;
    if (s.track_dc) {
        // Inverting the old and the new rectangle leaves only the new one; the four bands are
        // where the two differ.
        invert(s.track_dc, o[0], o[1], o[2], o[3]);
        invert(s.track_dc, n[0], n[1], n[2], n[3]);
    }
    InvalidateRect(s.dump, nullptr, 1);
    // Stored last, because o points into s.probe and the old rectangle is needed for the
    // inversion. InvalidateRect merely queues the paint, so the dump is later drawn from the new
    // values.
    std::memcpy(s.probe, n, sizeof n);
}

LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<gui_pixdump_state*>(GetPropA(hwnd, kGuiPixdumpProperty));
    if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Taken before track_end, as the message that ends tracking still has to be passed on to the
    // former procedure.
    const WNDPROC previous = s->previous;
    if (message == WM_MOUSEMOVE) {
        track_move(*s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
    } else if (gui_tracking_ends(message, s->tracking)) {
        track_end(s, hwnd);
    }
    return gui_tracking_pass(previous, track_procedure, hwnd, message, wparam, lparam);
}

LRESULT dump_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<gui_pixdump_state*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_DESTROY:
            if (s) {
                gui_tracking_window_destroy(
                    hwnd, s, sizeof *s, s->image_window, kGuiPixdumpProperty, s->font,
                    [](void* r, HWND iw) { track_end(static_cast<gui_pixdump_state*>(r), iw); });
            }
            return 0;
        case WM_SIZE:
            // WM_SIZE can arrive during creation, when the record has neither its window handle
            // nor a font to measure.
            if (s && s->dump) metrics(*s);
            return 0;
        case WM_PAINT: paint(hwnd, s); return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// The metrics come first so that the paint forced by UpdateWindow uses the new cell size.
void refresh(gui_pixdump_state& s) {
    metrics(s);
    InvalidateRect(s.dump, nullptr, 1);
    UpdateWindow(s.dump);
}

}  // namespace

int32_t gui_pixdump_class_register() {
    return gui_class_register(kGuiPixdumpClass, CS_HREDRAW | CS_VREDRAW, dump_procedure, 4,
                              LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH);
}

int32_t gui_pixdump_class_unregister() { return gui_class_unregister(kGuiPixdumpClass); }

int32_t iPX_GUI_pixdump_window_create(HIORRA image, int32_t group, HWND parent, HWND image_window, uint32_t style,
                                      const char* title, int64_t x, int64_t y, int64_t width, int64_t height,
                                      HWND* out) {
    auto* s = static_cast<gui_pixdump_state*>(gui_record_alloc(sizeof(gui_pixdump_state)));
    if (!s) return KR_error_check();
    s->image = image;
    s->parent = parent;
    HWND dump = gui_tracking_window_create(kGuiPixdumpClass, title, style, x, y, width, height, parent, s, sizeof *s);
    if (!dump) return KR_error_check();
    s->dump = dump;
    s->image_window = image_window;
    s->group = group;
    // The dump starts at this point until the mouse is tracked.
    gui_image_corner(image, group, image_window, &s->ref_x, &s->ref_y);
    s->probe[0] = s->ref_x;
    s->probe[1] = s->ref_y;
    s->font = gui_tracking_font_create();
    s->mask = kDefaultMask;
    // The metrics come before anything can paint or track.
    metrics(*s);
    ShowWindow(dump, SW_SHOW);
    UpdateWindow(dump);
    if (out) *out = dump;
    return KR_error_check();
}

int32_t iPX_GUI_pixdump_track_mouse(HIORRA image, int32_t group, HWND dump, int64_t x, int64_t y) {
    gui_pixdump_state* s = record_of(dump);
    return gui_tracking_start(
        s, kGuiPixdumpProperty, track_procedure,
        [&](HWND iw) {
            // The order counts: metrics measures the new image, and probe_for needs the cell size
            // from metrics. The probe is then inverted once, and the next track_move or track_end
            // inverts it back.
            s->image = image;
            s->group = group;
            s->ref_x = x;
            s->ref_y = y;
            metrics(*s);
            probe_for(*s, x, y, s->probe);
            s->track_dc = GetDC(iw);
            invert(s->track_dc, s->probe[0], s->probe[1], s->probe[2], s->probe[3]);
            InvalidateRect(dump, nullptr, 1);
            s->saved_cursor = SetCursor(LoadCursorA(gui_module(), MAKEINTRESOURCEA(kCursor)));
        },
        [s](HWND iw) {
            // Takes back what the first function did: erases the probe, releases the DC and
            // restores the cursor.
            invert(s->track_dc, s->probe[0], s->probe[1], s->probe[2], s->probe[3]);
            ReleaseDC(iw, s->track_dc);
            s->track_dc = nullptr;
            SetCursor(s->saved_cursor);
        });
}

// The image is stored unchecked; with an invalid one paint draws no cells and the window shows its
// background.
int32_t iPX_GUI_pixdump_update(HIORRA image, int32_t group, HWND dump) {
    gui_pixdump_state* s = record_of(dump);
    if (!s) return -1;
    s->image = image;
    s->group = group;
    refresh(*s);
    return KR_error_check();
}

int32_t iPX_GUI_pixdump_attribute_set(HWND dump, int32_t code, uint64_t value) {
    gui_pixdump_state* s = record_of(dump);
    if (!s) return -1;
    switch (code) {
        case 100:
            // The window takes over the font handed in and deletes it when another replaces it, so
            // the caller must not delete it.
            if (s->font) DeleteObject(s->font);
            s->font = reinterpret_cast<HFONT>(value);
            break;
        case 101: s->flags = static_cast<uint32_t>(value); break;
        // A mask of 0 brings back the default choice through mask_of.
        case 102: s->mask = static_cast<uint32_t>(value); break;
        // An unknown code returns with nothing changed or repainted.
        default: return -1;
    }
    refresh(*s);
    return KR_error_check();
}

int32_t iPX_GUI_pixdump_attribute_get(HWND dump, int32_t code, void* place) {
    gui_pixdump_state* s = record_of(dump);
    if (!s) return -1;
    if (code < 100 || code > 102) return -1;
    if (code == 100) return gui_attribute_put(place, reinterpret_cast<uint64_t>(s->font), true);
    // The mask is given as stored, so 0 can come back while kDefaultMask is in effect.
    return gui_attribute_put(place, code == 101 ? s->flags : s->mask, false);
}
