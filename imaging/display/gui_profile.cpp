// The line profile window: the channel values of the pixels on a straight line across an image,
// one bar per chosen channel and pixel, its height growing with the value's significant bits.
// The line is drawn with the mouse over the image window, shown there with an inverting pen.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "colour/colorspace_engine.h"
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

// Bit 0x100 << j chooses channel j, 0x1000 also stands for alpha and 0x2000 lets extra channels
// in. The default sets bits 8 to 13.
constexpr uint32_t kDefaultMask = 0x3F00;
// 0x302 is kBanded with kShowLine and kShowCoordinates.
constexpr uint32_t kDefaultFlags = 0x302;
// For the layout, graph looks at kOverlaid first, then at kBanded, and stacks the bars when
// neither is set.
constexpr uint32_t kStacked = 0x1, kBanded = 0x2, kOverlaid = 0x4, kShowLine = 0x100, kShowCoordinates = 0x200;
constexpr COLORREF kBackground = 0xC0C0C0;

// One record per profile window, kept in its GWLP_USERDATA. While tracking runs, track_procedure
// finds the same record through a property on the image window.
struct gui_profile_state {
    KR_memm_tag tag;
    HIORRA image;
    int32_t group;
    HWND parent;
    HWND image_window;
    HWND profile;
    // Client coordinates of the image window, not image pixels; graph converts them at each paint
    // with the rectangles valid at that moment.
    int64_t start_x, start_y, end_x, end_y;
    HDC track_dc;
    WNDPROC previous;
    HFONT font;
    uint32_t mask;
    uint32_t flags;
    int32_t tracking;
};

// Declared ahead because track_end names this procedure and the procedure itself calls track_end.
LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The class is checked before the user data is read, since in a window of another class that slot
// could hold anything. Dead handles and foreign windows give null.
gui_profile_state* record_of(HWND window) {
    if (!IsWindow(window) || !gui_class_is(window, kGuiProfileClass, 27)) return nullptr;
    return reinterpret_cast<gui_profile_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

gui_image_rects rects_of(const gui_profile_state& s) { return gui_image_rects_of(s.image, s.group, s.image_window); }

// Keeps a point on the displayed image: with device.x 10 and width 100, x ends up in 10..109. An
// empty extent counts as 1, because std::clamp needs a lower bound no greater than the upper one.
void clamp_into(const gui_image_rects& r, int64_t& x, int64_t& y) {
    x = std::clamp<int64_t>(x, r.device.x, r.device.x + std::max<int64_t>(r.device.width, 1) - 1);
    y = std::clamp<int64_t>(y, r.device.y, r.device.y + std::max<int64_t>(r.device.height, 1) - 1);
}

// R2_NOT flips the pixels under the line, so a second call with the same end points removes it.
// The ends must not change between the two calls. LineTo leaves out the last point, so a line
// whose ends coincide draws nothing.
void inverted_line(HDC dc, const gui_profile_state& s) {
    if (!dc) return;
    const int old = SetROP2(dc, R2_NOT);
    MoveToEx(dc, static_cast<int>(s.start_x), static_cast<int>(s.start_y), nullptr);
    LineTo(dc, static_cast<int>(s.end_x), static_cast<int>(s.end_y));
    SetROP2(dc, old);
}

// The index is the position among the converted samples, which for indexed images differs from the
// position in the source. The bytes are the source channel's size and give its share of the
// graph's height.
struct channel {
    int64_t index;
    int64_t bytes;
};

void fill(HDC dc, int64_t l, int64_t t, int64_t r, int64_t b, COLORREF colour) {
    // Empty rectangles are dropped here, so callers need not test for bars without height or
    // width.
    if (r <= l || b <= t) return;
    const RECT q{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &q, brush);
    DeleteObject(brush);
}

// Reads the pixels under the line, turns them into 32-bit samples and draws one bar per chosen
// channel. The early returns leave the plain background that paint has already filled in.
void graph(HDC dc, const gui_profile_state& s, const RECT& client) {
    HIORRA image = s.image;
    const int64_t width = ORb_width_get(image), height = ORb_height_get(image);
    const int64_t count = ORb_channel_count_get(image);
    if (width <= 0 || height <= 0 || count <= 0) return;
    const int32_t cs = ORb_colorspace_get(image);
    const bool indexed = (cs & 0xFF) == PX_CS_INDEXED;
    const int64_t colours = std::min(count, PXColorSpace::ColorChannelCountOf(cs & 0xFF));
    // Alpha needs both the flag and a channel beyond the colours: four channels with three colours
    // give 1, three channels with the flag set give 0.
    const int64_t alpha = (cs & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) != 0 && count > colours ? 1 : 0;
    std::vector<int64_t> depths(static_cast<size_t>(count), 0);
    iPX_image_channel_depths_get(image, count, depths.data());
    const int32_t target = indexed ? (cs & ~0xFF) | PX_CS_RGB : cs;
    // A palette index is one channel but becomes red, green and blue, so an indexed image with one
    // channel yields 3 samples per pixel, and one with two channels yields 4.
    const int64_t n = indexed ? count + 2 : count;

    const gui_image_rects r = rects_of(s);
    const int64_t x0 = gui_point_to_pixel(s.start_x, r.device.x, r.device.width, r.image.x, r.image.width);
    const int64_t y0 = gui_point_to_pixel(s.start_y, r.device.y, r.device.height, r.image.y, r.image.height);
    const int64_t x1 = gui_point_to_pixel(s.end_x, r.device.x, r.device.width, r.image.x, r.image.width);
    const int64_t y1 = gui_point_to_pixel(s.end_y, r.device.y, r.device.height, r.image.y, r.image.height);
    // The longer extent plus two: from (10, 5) to (14, 7) it is 4 + 2 = 6. Two ends on the same
    // pixel give 2, which is refused below, so a click without a drag shows no graph.
    const int64_t m = std::max(std::abs(x0 - x1), std::abs(y0 - y1)) + 2;

    const uint32_t mask = s.mask;
    std::vector<channel> chosen;
    int64_t sum = 0, widest = 1;
    // Rounds up to whole bytes: 1 bit gives 1 and 12 bits give 2.
    const auto bytes_of = [&](int64_t j) { return (depths[static_cast<size_t>(j)] + 7) / 8; };
    for (int64_t j = 0; j < count; ++j) widest = std::max(widest, bytes_of(j));
    if (indexed) {
        for (int64_t j = 0; j < 3; ++j)
            if (mask & (0x100u << j)) chosen.push_back({j, 1}), sum += 1;
    } else {
        for (int64_t j = 0; j < colours; ++j)
            if (j < 24 && (mask & (0x100u << j))) chosen.push_back({j, bytes_of(j)}), sum += bytes_of(j);
    }
    const int64_t own_colours = indexed ? 3 : colours;  // where alpha and extra channels sit among the samples
    // The depth is looked up at the source position, colours, while the sample is read at
    // own_colours, because the palette expansion moves alpha along.
    if (alpha && (mask & 0x1000)) chosen.push_back({own_colours, bytes_of(colours)}), sum += bytes_of(colours);
    // An extra channel needs 0x2000 and its own bit as well.
    if (mask & 0x2000)
        for (int64_t j = colours + alpha; j < count; ++j)
            if (j < 24 && (mask & (0x100u << j)))
                chosen.push_back({j - colours + own_colours, bytes_of(j)}), sum += bytes_of(j);
    // A sum of zero would be a divisor further down.
    if (sum == 0 || m <= 2) return;

    int64_t size = 0;
    if (iPX_DIB_pixel_array_size_get(image, m, PX_PIXEL_FORMAT_UNPACKED, 1, &size) != 0 || size <= 0) return;
    std::vector<uint8_t> line(static_cast<size_t>(size) + 8, 0);
    int64_t read = 0;
    if (iPX_DIB_line_get(image, x0, y0, x1, y1, line.data(), size, &read, 1) != 0 || read <= 0) return;
    // The buffers are sized for m pixels, so a larger count must not get through to the loops.
    read = std::min(read, m);
    std::vector<uint32_t> samples(static_cast<size_t>(read * n), 0);
    PXColorSpaceConverter* engine = nullptr;
    // One-bit palette images are looked up here without the converter. Each pixel takes one byte
    // in the unpacked line, and any value but zero means entry 1.
    if (indexed && ORb_bit_depth_get(image) == 1) {
        PXRGBQuad* entries = nullptr;
        int64_t entry_count = 0;
        if (iPX_image_DIB_palette_pntr_get(image, &entries, &entry_count) != 0 || !entries) return;
        for (int64_t k = 0; k < read; ++k) {
            const int64_t v = line[static_cast<size_t>(k)] ? 1 : 0;
            if (v >= entry_count) continue;
            uint32_t* p = samples.data() + k * n;
            // The 8-bit entry goes into the top byte, as in a 32-bit sample: 255 becomes
            // 0xFF000000, and the shift by 24 in the drawing loop brings back 255.
            p[0] = static_cast<uint32_t>(entries[v].red) << 24;
            p[1] = static_cast<uint32_t>(entries[v].green) << 24;
            p[2] = static_cast<uint32_t>(entries[v].blue) << 24;
        }
    } else {
        // All target channels are asked for at 32 bits, so the drawing loop can treat every depth
        // alike.
        const std::vector<int64_t> wide(static_cast<size_t>(n), 32);
        if (iPX_colorspace_conversion_create_from_image(image, target, wide.data(), n, nullptr, &engine) != 0 ||
            !engine) {
            // Painting can run inside refresh, whose callers then return KR_error_check(); an
            // error left here would become their answer.
            KR_error_clear();
            return;
        }
        if (iPX_colorspace_conversion_apply_to_raster(engine, line.data(), samples.data(), read) != 0) {
            iPX_colorspace_conversion_destroy(engine);
            KR_error_clear();
            return;
        }
    }

    int64_t left = client.left + 10, top = client.top + 10, right = client.right - 10, bottom = client.bottom - 10;
    if (s.flags & kShowCoordinates) {
        HGDIOBJ old_font = SelectObject(dc, s.font);
        const UINT old_align = SetTextAlign(dc, TA_LEFT | TA_TOP);
        const COLORREF old_bk = SetBkColor(dc, kBackground);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        const int y = static_cast<int>(client.bottom - tm.tmHeight - 1);
        char text[64];
        int k =
            std::snprintf(text, sizeof text, "(%lld, %lld)", static_cast<long long>(x0), static_cast<long long>(y0));
        TextOutA(dc, static_cast<int>(left), y, text, k);
        SetTextAlign(dc, TA_RIGHT | TA_TOP);
        k = std::snprintf(text, sizeof text, "(%lld, %lld)", static_cast<long long>(x1), static_cast<long long>(y1));
        TextOutA(dc, static_cast<int>(right), y, text, k);
        // Replaces the 10-pixel margin at the bottom so that the bars end above the text. In a
        // client 300 high with a 16-pixel font the text starts at 283 and the bars stand on 282.
        bottom = client.bottom - tm.tmHeight - 2;
        SetBkColor(dc, old_bk);
        SetTextAlign(dc, old_align);
        SelectObject(dc, old_font);
    }

    // Colours of the target's channels.
    const int32_t tid = target & 0xFF;
    const int64_t target_alpha = alpha;
    const int64_t target_extra = std::max<int64_t>(0, count - colours - alpha);
    const int64_t target_colours = n - target_extra - target_alpha;
    const auto colour_of = [&](int64_t ch) -> COLORREF {
        if (ch < target_colours) {
            if (tid == PX_CS_GY) return 0x7F7F7F;
            // COLORREF has red in the low byte, so these are red, green, blue and cyan.
            static constexpr COLORREF rgb[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00};
            return ch < 4 ? rgb[ch] : 0x7F7F7F;
        }
        if (ch == target_colours && target_alpha) return 0xFFFF00;
        // Spreads the extra channels over greys starting from black: three of them get 0, 85 and
        // 170.
        const auto g = static_cast<COLORREF>(target_extra ? (ch - n + target_extra) * 255 / target_extra : 0);
        return g | g << 8 | g << 16;
    };
    const int64_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) {
        if (engine) iPX_colorspace_conversion_destroy(engine);
        return;
    }
    const int64_t unit = h / sum;
    for (int64_t i = 0; i < read; ++i) {
        // Both edges come from the same formula, so neighbouring bars meet without gap or overlap.
        // Dividing by read + 1 leaves one empty slot at the right: 4 pixels over a width of 100
        // end at 80. With more pixels than columns some bars have no width and are skipped.
        const int64_t c0 = left + i * w / (read + 1), c1 = left + (i + 1) * w / (read + 1);
        int64_t base = bottom;
        for (const channel& c : chosen) {
            const uint32_t sample = samples[static_cast<size_t>(i * n + c.index)];
            // The samples hold at most four bytes, and a depth of zero still counts as one byte.
            const int64_t b = std::clamp<int64_t>(c.bytes, 1, 4);
            const uint64_t v = b >= 4 ? sample : sample >> (32 - 8 * b);
            // The base-2 logarithm over the number of bits: for one byte, 16 gives 4 / 8 = 0.5 and
            // 128 gives 0.875. Zero is set apart because it has no logarithm; 1 also gives no
            // height.
            const double level =
                v ? std::log10(static_cast<double>(v)) / std::log10(2.0) / static_cast<double>(8 * b) : 0.0;
            const COLORREF colour = colour_of(c.index);
            if (s.flags & kOverlaid) {
                // Scales narrow channels against the widest one in the image, chosen or not:
                // beside a 16-bit channel an 8-bit one reaches at most half the height. Later
                // channels are painted over earlier ones.
                const int64_t ratio = std::max<int64_t>(1, widest / b);
                const auto bar = static_cast<int64_t>(level / static_cast<double>(ratio) * static_cast<double>(h));
                fill(dc, c0, bottom - bar, c1, bottom, colour);
            } else if (s.flags & kBanded) {
                const auto bar = static_cast<int64_t>(level * static_cast<double>(h * b / sum));
                fill(dc, c0, base - bar, c1, base, colour);
                // The base moves by the full band whatever the value, so each channel keeps its
                // own strip: 200 pixels for three one-byte channels make bands of 66.
                base -= b * unit;
            } else {
                const auto bar = static_cast<int64_t>(level * static_cast<double>(h * b / sum));
                fill(dc, c0, base - bar, c1, base, colour);
                // Here the next bar starts where this one ends, so the total height varies from
                // pixel to pixel.
                base -= bar;
            }
        }
    }
    if (engine) iPX_colorspace_conversion_destroy(engine);
}

void paint(HWND hwnd, gui_profile_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        RECT client{0, 0, 0, 0};
        GetClientRect(hwnd, &client);
        // At least 1 x 1, so that the bitmap can be made for an empty client area too.
        const int cw = std::max<int>(1, client.right), ch = std::max<int>(1, client.bottom);
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, cw, ch);
        if (memory && bitmap) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            fill(memory, 0, 0, cw, ch, kBackground);
            // Before profile is set, or when the image is no longer valid, the window shows just
            // the grey background.
            if (s && s->profile && gui_image_valid(s->image)) graph(memory, *s, client);
            BitBlt(dc, 0, 0, cw, ch, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
        }
        if (bitmap) DeleteObject(bitmap);
        if (memory) DeleteDC(memory);
    }
    EndPaint(hwnd, &ps);
}

// Erases the line by inverting it once more, so the ends and kShowLine must still be as they were
// when it was last drawn.
void track_end(gui_profile_state* s, HWND image_window) {
    gui_tracking_stop(
        s, s->profile, image_window, kGuiProfileProperty, track_procedure,
        [s](HDC dc) {
            if (s->flags & kShowLine) inverted_line(dc, *s);
        },
        [] {});
}

LRESULT track_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = static_cast<gui_profile_state*>(GetPropA(hwnd, kGuiProfileProperty));
    if (!s) return DefWindowProcA(hwnd, message, wparam, lparam);
    // Copied before the switch, because pass still needs it after track_end has ended the
    // tracking.
    const WNDPROC previous = s->previous;
    const auto pass = [&] { return gui_tracking_pass(previous, track_procedure, hwnd, message, wparam, lparam); };
    switch (message) {
        case WM_MOUSEMOVE: {
            // The old line has to be erased before the end point changes, as the same ends are
            // needed to invert it back.
            if (s->flags & kShowLine) inverted_line(s->track_dc, *s);
            // These macros keep the sign, so a position left of or above the client area is
            // negative and is clamped to the image's edge.
            int64_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
            if (gui_image_valid(s->image)) clamp_into(rects_of(*s), x, y);
            s->end_x = x;
            s->end_y = y;
            if (s->flags & kShowLine) inverted_line(s->track_dc, *s);
            // No background erase is asked for: paint covers the whole client area from its
            // bitmap, and erasing first would flicker.
            if (s->profile) InvalidateRect(s->profile, nullptr, 0);
            break;
        }
        case WM_PAINT: {
            // The window's own procedure paints first and the line goes on top of the fresh
            // picture. Returning from here keeps the message from being passed on a second time.
            const LRESULT answer = pass();
            if (s->flags & kShowLine) {
                HDC dc = GetDC(hwnd);
                inverted_line(dc, *s);
                ReleaseDC(hwnd, dc);
            }
            return answer;
        }
        default:
            // The message that ends tracking still reaches the window's own procedure through pass
            // below.
            if (gui_tracking_ends(message, s->tracking)) track_end(s, hwnd);
            break;
    }
    return pass();
}

LRESULT profile_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<gui_profile_state*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_DESTROY:
            if (s) {
                gui_tracking_window_destroy(
                    hwnd, s, sizeof *s, s->image_window, kGuiProfileProperty, s->font,
                    [](void* r, HWND iw) { track_end(static_cast<gui_profile_state*>(r), iw); });
            }
            return 0;
        case WM_SIZE: return 0;
        case WM_PAINT: paint(hwnd, s); return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

void refresh(HWND profile) {
    InvalidateRect(profile, nullptr, 1);
    // Paints before returning instead of waiting for the message loop.
    UpdateWindow(profile);
}

}  // namespace

int32_t gui_profile_class_register() {
    // The redraw styles repaint the whole window on any change of size, which the bars need
    // because their widths and heights depend on it.
    return gui_class_register(kGuiProfileClass, CS_HREDRAW | CS_VREDRAW, profile_procedure, 4,
                              LoadCursorA(nullptr, IDC_ARROW), LTGRAY_BRUSH);
}

int32_t gui_profile_class_unregister() { return gui_class_unregister(kGuiProfileClass); }

int32_t iPX_GUI_color_profile_window_create(HIORRA image, int32_t group, HWND parent, HWND image_window, uint32_t style,
                                            const char* title, int64_t x, int64_t y, int64_t width, int64_t height,
                                            HWND* out) {
    auto* s = static_cast<gui_profile_state*>(gui_record_alloc(sizeof(gui_profile_state)));
    if (!s) return KR_error_check();
    s->image = image;
    s->group = group;
    s->parent = parent;
    HWND profile =
        gui_tracking_window_create(kGuiProfileClass, title, style, x, y, width, height, parent, s, sizeof *s);
    if (!profile) return KR_error_check();
    // The window must be shown after these fields are set, since its first paint reads the mask,
    // flags and font.
    s->image_window = image_window;
    s->profile = profile;
    s->mask = kDefaultMask;
    s->flags = kDefaultFlags;
    gui_image_corner(image, group, image_window, &s->start_x, &s->start_y);
    // Both ends start in the same corner, so the graph stays empty until a line has been drawn.
    s->end_x = s->start_x;
    s->end_y = s->start_y;
    s->font = gui_tracking_font_create();
    ShowWindow(profile, SW_SHOW);
    UpdateWindow(profile);
    if (out) *out = profile;
    return KR_error_check();
}

int32_t iPX_GUI_color_profile_track_mouse(HIORRA image, int32_t group, HWND profile, int64_t x, int64_t y) {
    gui_profile_state* s = record_of(profile);
    return gui_tracking_start(
        s, kGuiProfileProperty, track_procedure,
        [&](HWND iw) {
            s->profile = profile;
            s->image = image;
            s->group = group;
            // The image and group must already be stored, because rects_of reads them from the
            // record.
            clamp_into(rects_of(*s), x, y);
            s->start_x = s->end_x = x;
            s->start_y = s->end_y = y;
            s->track_dc = GetDC(iw);
            InvalidateRect(profile, nullptr, 1);
        },
        [s](HWND iw) {
            ReleaseDC(iw, s->track_dc);
            // inverted_line ignores a null DC, so a cleared field is harmless to it while a
            // released one would not be.
            s->track_dc = nullptr;
        });
}

int32_t iPX_GUI_color_profile_update(HIORRA image, int32_t group, HWND profile) {
    gui_profile_state* s = record_of(profile);
    if (!s) return -1;
    // The line's ends stay as they are in window coordinates and are mapped onto the new image at
    // the next paint.
    s->image = image;
    s->group = group;
    refresh(profile);
    return KR_error_check();
}

int32_t iPX_GUI_color_profile_attribute_set(HWND profile, int32_t code, uint64_t value) {
    gui_profile_state* s = record_of(profile);
    if (!s) return -1;
    switch (code) {
        case 1: s->mask = static_cast<uint32_t>(value); break;
        case 2: s->flags = static_cast<uint32_t>(value); break;
        case 3: s->image_window = reinterpret_cast<HWND>(value); break;
        // Unknown codes leave before the refresh, with the record unchanged.
        default: return -1;
    }
    refresh(profile);
    return KR_error_check();
}

int32_t iPX_GUI_color_profile_attribute_get(HWND profile, int32_t code, void* place) {
    gui_profile_state* s = record_of(profile);
    if (!s) return -1;
    if (code < 1 || code > 3) return -1;
    // The handle is passed on as a 64-bit value, with true as the last argument where the two
    // 32-bit fields pass false.
    if (code == 3) return gui_attribute_put(place, reinterpret_cast<uint64_t>(s->image_window), true);
    return gui_attribute_put(place, code == 1 ? s->mask : s->flags, false);
}
