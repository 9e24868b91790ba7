// The histogram window: one bar per pixel value (per palette entry for palette images) over a key
// of the values' colours, for the intensity or one of red, green and blue. The menu chooses the
// channel and saves the counts to a text file or the clipboard; the vertical scroll bar zooms the
// scale, each step by 10/11.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pxcore/pxgui.h>

#include "gui_windows.h"
#include "model/page_attributes.h"
#include "platform/clipboard/clipboard.h"
#include "processing/ip_histo.h"
#include "runtime/frame.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

using namespace win;

namespace {

// The size of the counts array and the upper limit for entry_count. An image without a palette
// uses all 256 bins; one with a larger palette is refused by compute.
constexpr uint32_t kEntries = 256;
// At the last step the full scale is about 1/300 of the maximum, since (10/11)^60 is roughly
// 0.0033.
constexpr int32_t kZoomRange = 60;

enum : UINT {
    kRed = 101,
    kSaveFile = 102,
    kGreen = 103,
    kBlue = 105,
    kIntensity = 106,
    kSaveClipboard = 107,
};

// The record hangs on the window's user data and is freed on WM_DESTROY. It owns the counts and
// the palette but not the image, which paint therefore tests again each time. It has to stay plain
// data, because it is allocated and cleared as raw bytes.
struct gui_histo_state {
    // Must stay the first member: gui_record_alloc copies the tag into the first bytes of the
    // record and gui_record_free reads it back from there.
    KR_memm_tag tag;
    HIORRA image;
    int32_t group;
    HWND parent;
    HWND window;
    // Always kEntries long, even when entry_count is smaller, so entry_count can change without a
    // new allocation.
    uint32_t* counts;
    int32_t entry_count;
    uint32_t maximum;
    // The count that fills the plot's height. It divides in bar, so it is set through scaled,
    // which never gives 0.
    uint32_t full_scale;
    // The channel mask handed to the tabulation: 1 red, 2 green, 4 blue, 16 intensity. The three
    // flags below must change along with it, as they colour the key.
    int32_t selection;
    int32_t zoom_range;
    int32_t zoom_steps;
    uint8_t red_on, blue_on, green_on;
    HPALETTE palette;
    int32_t palette_background;
};

// Gives null for a dead handle, for a window of another class, and for one whose record is not
// attached yet or already released. The class name has to fit in 20 characters plus its
// terminator, or the comparison fails.
gui_histo_state* record_of(HWND window) {
    if (!IsWindow(window) || !gui_class_is(window, kGuiHistogramClass, 21)) return nullptr;
    return reinterpret_cast<gui_histo_state*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Both a positive count and a pointer are needed; an image with only one of them is treated as
// having no palette.
bool has_palette(HIORRA image) { return ORb_palette_entries_get(image) > 0 && ORb_palette_pointer_get(image); }

int64_t entries_of(HIORRA image) { return has_palette(image) ? ORb_palette_entries_get(image) : kEntries; }

// One channel of 9 to 16 bits.
bool deep_grey(HIORRA image) { return ORb_image_compression_type_get(image) == 503; }

// Each step truncates, so the result drifts slightly below the exact power: 1000 with 2 steps
// gives 909, then 826. An empty histogram, or a small maximum zoomed down to 0, gives 1 so that
// bar can divide by it.
uint32_t scaled(uint32_t maximum, int32_t steps) {
    uint32_t full = maximum;
    for (int32_t i = 0; i < steps; ++i) full = static_cast<uint32_t>(full * 0.9090909090909091);
    return full ? full : 1;
}

// Tabulates the image for the current selection, then rebuilds the key palette and the scale.
// Selection, colour flags and zoom_steps must be set before the call. The answer 1 for too many
// entries leaves the old counts, palette and scale in place; callers repaint only on 0.
int32_t compute(gui_histo_state& s, HIORRA image, int32_t group) {
    s.image = image;
    s.group = group;
    const int64_t n = entries_of(image);
    if (n > static_cast<int64_t>(kEntries)) return 1;
    s.entry_count = static_cast<int32_t>(n);
    // Clears the whole array, not just entry_count bins, so nothing from a larger earlier image
    // stays behind.
    std::fill(s.counts, s.counts + kEntries, 0u);
    iPX_IP_histo_tabulate(image, s.counts, static_cast<uint32_t>(s.entry_count), nullptr, 1,
                          static_cast<uint32_t>(s.selection));
    // Set to null straight after the delete: if the allocation below fails, paint finds no palette
    // instead of a deleted handle.
    if (s.palette) DeleteObject(s.palette);
    s.palette = nullptr;
    const uint64_t size = sizeof(LOGPALETTE) + kEntries * sizeof(PALETTEENTRY);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* lp = static_cast<LOGPALETTE*>(gui_block_alloc(tag, size));
    if (lp) {
        lp->palVersion = 0x300;
        // With a ramp, the entries are spread over the full brightness range: of 16 entries,
        // number 5 gets 5 * 255 / 15 = 85 and number 15 gets 255. Otherwise entry i simply has
        // brightness i.
        const bool ramp = (s.selection == 16 && has_palette(image)) || deep_grey(image);
        const int32_t count = ramp ? s.entry_count : static_cast<int32_t>(kEntries);
        lp->palNumEntries = static_cast<WORD>(count);
        for (int32_t i = 0; i < count; ++i) {
            // A palette of one entry is its brightest value.
            const uint32_t c =
                ramp ? (count > 1 ? static_cast<uint32_t>(i) * 255u / static_cast<uint32_t>(count - 1) : 255u)
                     : static_cast<uint32_t>(i);
            // The flags are 0 or 1, so the product keeps or blanks a component: with red selected,
            // entry 200 becomes (200, 0, 0).
            lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(c * s.red_on), static_cast<BYTE>(c * s.green_on),
                                              static_cast<BYTE>(c * s.blue_on), 0};
        }
        s.palette = CreatePalette(lp);
        gui_block_free(tag, lp);
    }
    // This tag was made for the scratch block alone, so freeing everything under it leaves the
    // counts, held under the record's tag, untouched.
    KR_memm_free_all(tag, __FILE__, __LINE__);
    s.maximum = 0;
    for (int32_t i = 0; i < s.entry_count; ++i) s.maximum = std::max(s.maximum, s.counts[i]);
    s.full_scale = scaled(s.maximum, s.zoom_steps);
    return KR_error_check();
}

// Draws one column: the bar above the base line y0 and the colour key below it. A count of 500
// against a full scale of 1000 and a height of 200 gives 100 pixels. The record's palette must
// already be selected into dc, since the key's colour is an index into it.
void bar(HDC dc, const gui_histo_state& s, int32_t entry, int x, int y0, int ph) {
    // Multiplied in 64 bits because a large count times the height overflows 32. When zoomed in, a
    // bar may exceed the plot and is cut off by the window; the limit of 1 << 30 below keeps the
    // coordinate within int.
    const uint64_t b = uint64_t{s.counts[entry]} * static_cast<uint64_t>(std::max(ph, 0)) / s.full_scale;
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, x, y0 - static_cast<int>(std::min<uint64_t>(b, 1u << 30)), nullptr);
    // LineTo leaves out its end point, so the axis pixel at y0 survives and a bar of height 0
    // draws nothing.
    LineTo(dc, x, y0);
    HPEN key = CreatePen(PS_SOLID, 1, PALETTEINDEX(static_cast<WORD>(entry)));
    SelectObject(dc, key);
    MoveToEx(dc, x, y0 + 1, nullptr);
    LineTo(dc, x, y0 + 13);
    // The old pen goes back first, because a pen still selected can't be deleted.
    SelectObject(dc, old);
    DeleteObject(key);
}

// Also reached with a null record, before it is attached. BeginPaint and EndPaint run even then,
// as an update region that is never validated would bring WM_PAINT back endlessly.
void paint(HWND hwnd, gui_histo_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc && s && s->counts && gui_image_valid(s->image) && s->entry_count > 0) {
        RECT c;
        GetClientRect(hwnd, &c);
        const int w = c.right, h = c.bottom;
        // The class has a NULL_BRUSH background, so this fill is the only erasing the window gets.
        FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
        const int ax = std::min(w / 8, 15);
        MoveToEx(dc, ax, std::min(h / 12, 8), nullptr);
        LineTo(dc, ax, h - std::min(h / 14, 8));
        MoveToEx(dc, std::min(w / 12, 8), h - 18, nullptr);
        LineTo(dc, w - std::min(w / 10, 10), h - 18);
        // For a client area of 400 by 300, the plot is 370 wide and 270 high, with its base line
        // at 282 and its first column at 16.
        const int pw = w - 2 * std::min(w / 8, 15), ph = h - 2 * std::min(h / 8, 15);
        const int y0 = h - 18, x0 = ax + 1;
        HPALETTE old_palette = s->palette ? SelectPalette(dc, s->palette, s->palette_background) : nullptr;
        if (s->palette) RealizePalette(dc);
        const int32_t n = s->entry_count;
        // Enough columns for every entry, so some entries repeat: with 370 columns and 256
        // entries, column 100 shows entry 100 * 256 / 370 = 69.
        if (pw >= n) {
            for (int k = 0; k < pw; ++k)
                bar(dc, *s, static_cast<int32_t>(static_cast<double>(k) * n / pw), x0 + k, y0, ph);
        } else if (pw > 0) {
            // Several entries share a column; the last one drawn stays.
            const double r = n > 1 ? static_cast<double>(pw - 1) / (n - 1) : 0.0;
            // Runs on across the columns. As r is below 1, neighbouring entries lie at most one
            // column apart and none is skipped: with 128 columns for 256 entries, r is about
            // 0.498, so entries 0 to 2 share column 0 and entry 3 opens column 1.
            int32_t i = 0;
            for (int k = 0; k < pw && i < n; ++k)
                for (; i < n && static_cast<int>(i * r) == k; ++i) bar(dc, *s, i, x0 + k, y0, ph);
        }
        SelectObject(dc, old_pen);
        // Deselected in every case: a palette still selected could not be deleted.
        if (s->palette)
            SelectPalette(dc, old_palette ? old_palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0);
    }
    EndPaint(hwnd, &ps);
}

void repaint(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, 1);
    UpdateWindow(hwnd);
}

// More steps mean a smaller full scale and so taller bars. The counts are not tabulated again;
// only the scale is derived anew from the maximum.
void zoom(gui_histo_state& s, HWND hwnd, WPARAM wparam) {
    const int code = LOWORD(wparam);
    const int position = static_cast<int16_t>(HIWORD(wparam));
    int32_t steps = s.zoom_steps;
    switch (code) {
        case SB_LINEUP: steps = std::max(steps - 1, 0); break;
        case SB_LINEDOWN: steps = std::min(steps + 1, s.zoom_range); break;
        case SB_PAGEUP: steps = std::max(steps - 4, 0); break;
        case SB_PAGEDOWN: steps = std::min(steps + 4, s.zoom_range); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: steps = std::clamp(position, 0, s.zoom_range); break;
        case SB_TOP: steps = 0; break;
        case SB_BOTTOM: steps = s.zoom_range; break;
        default: return;
    }
    s.zoom_steps = steps;
    s.full_scale = scaled(s.maximum, steps);
    // The mask names the position alone, so the zero range fields are ignored. The thumb has to be
    // moved here because the system doesn't do it by itself.
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, steps, 0};
    SetScrollInfo(hwnd, SB_VERT, &si, 1);
    repaint(hwnd);
}

// Runs as the menu opens, so the marks follow the current selection. A palette image can be shown
// by intensity only, hence the greyed colour channels.
void init_menu(const gui_histo_state& s, HMENU menu) {
    const bool palette = has_palette(s.image);
    const struct {
        UINT id;
        int32_t selection;
    } items[] = {{kIntensity, 16}, {kRed, 1}, {kGreen, 2}, {kBlue, 4}};
    for (const auto& i : items) {
        CheckMenuItem(menu, i.id, MF_BYCOMMAND | (s.selection == i.selection ? MF_CHECKED : MF_UNCHECKED));
        EnableMenuItem(menu, i.id, MF_BYCOMMAND | (i.id != kIntensity && palette ? MF_GRAYED : MF_ENABLED));
    }
}

// The counts as text, one "%u\n" line each: integers print the same in every locale.
std::string counts_text(const gui_histo_state& s) {
    std::string text;
    // The longest line, 4294967295 with its newline and terminator, takes 12 bytes, so snprintf
    // never cuts it short.
    char line[16];
    for (int32_t i = 0; i < s.entry_count; ++i) {
        const int n = std::snprintf(line, sizeof line, "%u\n", s.counts[i]);
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

// Written beside the target and renamed over it, so that a failed save leaves the old file whole.
void save_file(const gui_histo_state& s, HWND hwnd) {
    char file[260] = {};
    // The list of label and pattern pairs must end in two zero bytes; the literal's own terminator
    // supplies the second.
    static const char kFilter[] = "Profile Data (*.dat)\0*.dat\0";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // Cancelling the dialog also ends here, and no error is recorded for it.
    if (!GetSaveFileNameA(&ofn)) return;
    // The same directory means the same file system, which rename needs. mkstemp replaces the X
    // characters in place, so the string holds the real name afterwards.
    std::string temporary = std::string(file) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        KR_ERR_TEXT(-2030, 0, errno, "File open failed");
        return;
    }
    // mkstemp creates the file readable by its owner alone, and the rename would carry that mode
    // over to the saved file.
    fchmod(fd, 0644);
    const std::string text = counts_text(s);
    size_t done = 0;
    // A write may take only part of the data, so it goes on from where the last one stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    // The order counts: rename is reached only when all bytes were written and the close
    // succeeded, since a close can still report a failed write.
    if (done < text.size() || !closed || std::rename(temporary.c_str(), file) != 0) {
        std::remove(temporary.c_str());
        KR_ERR_TEXT(-2393, 0, errno, "Can't write file");
    }
}

void save_clipboard(const gui_histo_state& s, HWND hwnd) {
    if (!OpenClipboard(hwnd)) return;
    if (!EmptyClipboard()) {
        CloseClipboard();
        return;
    }
    // A line has at most 11 bytes, so 20 for each entry leaves room for the text and its
    // terminator: 5120 bytes for 256 entries.
    const size_t size = static_cast<size_t>(s.entry_count) * 20;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    char* bytes = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        KR_ERR_TEXT(-1000, static_cast<int64_t>(size), 0, "Global memory has been depleted");
    } else {
        const std::string text = counts_text(s);
        std::memcpy(bytes, text.c_str(), std::min(text.size() + 1, size));
        GlobalUnlock(block);
        // On success the clipboard owns the block and it must not be freed here; on failure it is
        // still ours.
        if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
}

void command(gui_histo_state& s, HWND hwnd, UINT id) {
    int32_t selection = s.selection;
    uint8_t r = s.red_on, g = s.green_on, b = s.blue_on;
    switch (id) {
        case kRed: selection = 1, r = 1, g = 0, b = 0; break;
        case kGreen: selection = 2, r = 0, g = 1, b = 0; break;
        case kBlue: selection = 4, r = 0, g = 0, b = 1; break;
        case kIntensity: selection = 16, r = g = b = 1; break;
        case kSaveFile: save_file(s, hwnd); return;
        case kSaveClipboard: save_clipboard(s, hwnd); return;
        default: return;
    }
    // Choosing the current channel again costs no new tabulation.
    if (selection == s.selection) return;
    s.selection = selection;
    // Set before compute, which builds the key palette from these flags.
    s.red_on = r, s.green_on = g, s.blue_on = b;
    if (compute(s, s.image, s.group) == 0) repaint(hwnd);
}

// Maps the palette again after the system colours changed. The window is redrawn only if some
// entry really moved; 0xFFFFFFFF is the error answer of RealizePalette.
void realise(const gui_histo_state& s, HWND hwnd, bool answer_needed, LRESULT* answer) {
    *answer = 0;
    if (!s.palette) return;
    HDC dc = GetDC(hwnd);
    HPALETTE old = SelectPalette(dc, s.palette, 1);
    const UINT changed = RealizePalette(dc);
    if (changed && changed != 0xFFFFFFFF) {
        InvalidateRect(hwnd, nullptr, 0);
        if (answer_needed) *answer = 1;
    }
    // Takes the palette out of the context, so that compute or release can delete it later.
    SelectPalette(dc, old ? old : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 1);
    ReleaseDC(hwnd, dc);
}

// The record goes last, because freeing it wipes the tag that the counts are freed under. The
// palette is a GDI object outside that memory and needs its own delete.
void release(gui_histo_state* s) {
    if (s->palette) DeleteObject(s->palette);
    gui_block_free(s->tag, s->counts);
    gui_record_free(s, sizeof *s);
}

// Messages sent while the window is being created find no record yet and get the default handling,
// except WM_PAINT, which paint can take without one.
LRESULT histo_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<gui_histo_state*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!s && message != WM_PAINT) return DefWindowProcA(hwnd, message, wparam, lparam);
    LRESULT answer = 0;
    switch (message) {
        case WM_DESTROY:
            // Detached before the release, so that messages arriving after WM_DESTROY don't reach
            // freed memory.
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            release(s);
            return 0;
        case WM_PAINT: paint(hwnd, s); return 0;
        case WM_COMMAND: command(*s, hwnd, LOWORD(wparam)); return 0;
        case WM_VSCROLL: zoom(*s, hwnd, wparam); return 0;
        case WM_INITMENU:
            // The palette may have changed since the last tabulation. A count above 256 is not
            // taken over, as it would run past the counts array.
            if (const int64_t n = entries_of(s->image); n <= static_cast<int64_t>(kEntries))
                s->entry_count = static_cast<int32_t>(n);
            init_menu(*s, reinterpret_cast<HMENU>(wparam));
            return 0;
        case WM_QUERYNEWPALETTE: realise(*s, hwnd, true, &answer); return answer;
        case WM_PALETTECHANGED:
            // Reacting to its own change would make the window realise its palette, and so send
            // this message, over and over.
            if (reinterpret_cast<HWND>(wparam) != hwnd) realise(*s, hwnd, false, &answer);
            return 0;
        default: return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}

// Menu 104: File (save to a file, to the clipboard) and View (the channel).
HMENU histogram_menu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU view = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kSaveFile, "Save to &File");
    AppendMenuA(file, MF_STRING, kSaveClipboard, "Save to &Clipboard");
    AppendMenuA(view, MF_STRING, kRed, "&Red");
    AppendMenuA(view, MF_STRING, kGreen, "&Green");
    AppendMenuA(view, MF_STRING, kBlue, "&Blue");
    AppendMenuA(view, MF_STRING, kIntensity, "&Intensity");
    // Once attached, a popup belongs to the bar, and the bar to its window after SetMenu, so
    // destroying the window frees all three.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
    return bar;
}

}  // namespace

int32_t gui_histogram_class_register() {
    // Full redraws on resizing are needed because every coordinate in paint depends on the client
    // size.
    return gui_class_register(kGuiHistogramClass, CS_HREDRAW | CS_VREDRAW, histo_procedure, 8,
                              LoadCursorA(nullptr, IDC_ARROW), NULL_BRUSH);
}

int32_t gui_histogram_class_unregister() { return gui_class_unregister(kGuiHistogramClass); }

int32_t iPX_GUI_histogram_window_create(HIORRA image, int32_t group, HWND parent, const char* title, int64_t x,
                                        int64_t y, int64_t width, int64_t height, HWND* out) {
    // Cleared first, so each failure below leaves the caller a null handle.
    if (out) *out = nullptr;
    auto* s = static_cast<gui_histo_state*>(gui_record_alloc(sizeof(gui_histo_state)));
    if (!s) return KR_error_check();
    s->image = image;
    s->group = group;
    s->parent = parent;
    HWND window = gui_framed_window_create(kGuiHistogramClass, title, WS_OVERLAPPEDWINDOW | WS_VSCROLL, x, y, width,
                                           height, parent);
    if (!window) {
        gui_record_free(s, sizeof *s);
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        return KR_error_check();
    }
    s->window = window;
    s->counts = static_cast<uint32_t*>(gui_block_alloc(s->tag, kEntries * sizeof(uint32_t)));
    if (!s->counts) {
        // No window is left without its record: this one goes with it.
        DestroyWindow(window);
        // The record was not attached yet, so WM_DESTROY didn't release it and this is its only
        // free.
        gui_record_free(s, sizeof *s);
        return KR_error_check();
    }
    SetMenu(window, histogram_menu());
    // From here on the window owns the record and WM_DESTROY frees it.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    s->selection = 16;
    s->red_on = s->green_on = s->blue_on = 1;
    s->zoom_range = kZoomRange;
    s->zoom_steps = 0;
    s->palette_background = 1;
    // Comes after the selection, flags and zoom it reads. Its answer is not used: the window
    // appears even if the tabulation was refused, and recorded errors show in the final count.
    compute(*s, image, group);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, kZoomRange, 0, 0, 0};
    SetScrollInfo(window, SB_VERT, &si, 0);
    ShowWindow(window, SW_SHOW);
    if (out) *out = window;
    return KR_error_check();
}

// Answers -1, with nothing recorded, for a window of another kind or an invalid image. The zoom is
// kept across updates.
int32_t iPX_GUI_histogram_update(HIORRA image, int32_t group, HWND window) {
    gui_histo_state* s = record_of(window);
    if (!s || !gui_image_valid(image)) return -1;
    // The colour channels are greyed for palette images, so a channel chosen for an earlier image
    // goes back to intensity.
    if (has_palette(image)) {
        s->selection = 16;
        s->red_on = s->green_on = s->blue_on = 1;
    }
    if (compute(*s, image, group) == 0) repaint(window);
    return KR_error_check();
}

namespace {
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};
// Lets the -1 of iPX_GUI_histogram_update reach the caller, which an error count would hide.
constexpr px_frame::options kRoutine{true, px_frame::lock::none, px_frame::result::routine};
}  // namespace

PX_status PX_GUI_histogram_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x,
                                         int64_t y, int64_t width, int64_t height, void** window) {
    // Returns before *window is written, so the caller's old value stays.
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kCleared, [&] {
        HWND made = nullptr;
        iPX_GUI_histogram_window_create(image, group, static_cast<HWND>(parent), title, x, y, width, height,
                                        window ? &made : nullptr);
        if (window) *window = made;
    });
}

PX_status PX_GUI_histogram_update(HIORRA image, int32_t group, void* window) {
    if (!gui_image_valid(image)) return 0;
    return px_frame::run(kRoutine, [&] { return iPX_GUI_histogram_update(image, group, static_cast<HWND>(window)); });
}
