// The clipboard and drawing functions of the platform layer, over the clipboard, GDI and USER
// stand-ins. The clipboard is opened for a hidden message-only window of the library's own, made
// once per process, so that the library never takes a caller's window as the clipboard's owner.
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "os_platform.h"
#include "platform/clipboard/clipboard.h"

using namespace win;

namespace {

// The static's initialiser runs once even when several threads arrive together, so the class is
// registered and the window made a single time.
HWND owner_window() {
    static HWND window = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PXClipboardOwner";
        RegisterClassA(&wc);
        return CreateWindowExA(0, "PXClipboardOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }();
    return window;
}

bool open() { return OpenClipboard(owner_window()) != 0; }

// The global block behind each locked address the layer handed out, and whether the layer made it.
struct lent {
    HGLOBAL block;
    // True for blocks from OS_clipboard_alloc, which are freed on release; false for blocks read
    // from the clipboard, which still belong to it and are only unlocked.
    bool own;
};
std::mutex g_lent_mutex;
std::map<void*, lent>& lent_blocks() {
    static std::map<void*, lent> blocks;
    return blocks;
}

// Locks the block and records its address, because callers later hand back only the pointer and
// the handle has to be found from it. On null nothing is recorded and the block stays the caller's
// to free.
void* lend(HGLOBAL block, bool own) {
    void* data = GlobalLock(block);
    if (!data) return nullptr;
    std::lock_guard<std::mutex> lock(g_lent_mutex);
    lent_blocks()[data] = lent{block, own};
    return data;
}

// Takes the address out of the table; the block or null.
HGLOBAL take_back(void* data, bool* own) {
    std::lock_guard<std::mutex> lock(g_lent_mutex);
    auto it = lent_blocks().find(data);
    if (it == lent_blocks().end()) return nullptr;
    // Copied out first, since the erase destroys the entry.
    const lent l = it->second;
    lent_blocks().erase(it);
    if (own) *own = l.own;
    return l.block;
}

// On success the clipboard stays open, so that the block remains valid while the caller reads it;
// OS_clipboard_data_release ends the loan and closes it. On failure it is closed here and the
// caller has nothing to release.
int32_t locked_data(UINT format, void** data, int64_t* size) {
    *data = nullptr;
    if (size) *size = 0;
    if (!open()) return 0;
    auto block = static_cast<HGLOBAL>(GetClipboardData(format));
    void* p = block ? lend(block, false) : nullptr;
    if (!p) {
        CloseClipboard();
        return 0;
    }
    *data = p;
    // The size of the global block, which may be larger than what its maker asked for.
    if (size) *size = static_cast<int64_t>(GlobalSize(block));
    return 1;
}

}  // namespace

uint32_t OS_clipboard_format_register(const char* name) { return RegisterClipboardFormatA(name); }
int32_t OS_clipboard_format_available(uint32_t format) { return IsClipboardFormatAvailable(format) ? 1 : 0; }
int32_t OS_clipboard_close() { return CloseClipboard() ? 1 : 0; }

int32_t OS_clipboard_image_available() {
    return IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP) ||
                   IsClipboardFormatAvailable(CF_ENHMETAFILE) || IsClipboardFormatAvailable(CF_METAFILEPICT)
               ? 1
               : 0;
}

int32_t OS_clipboard_DIB_available() { return IsClipboardFormatAvailable(CF_DIB) ? 1 : 0; }

int32_t OS_clipboard_data_get(void** data, int64_t* size, uint32_t format) { return locked_data(format, data, size); }
int32_t OS_clipboard_DIB_get(void** data, int64_t* size) { return locked_data(CF_DIB, data, size); }

// Unlike the data getters, this closes the clipboard before it returns, so no release call pairs
// with it. The handles are the clipboard's and the caller must not delete them.
int32_t OS_clipboard_bitmap_get(void** bitmap, void** palette) {
    *bitmap = nullptr;
    if (palette) *palette = nullptr;
    if (!open()) return 0;
    *bitmap = GetClipboardData(CF_BITMAP);
    if (palette && IsClipboardFormatAvailable(CF_PALETTE)) *palette = GetClipboardData(CF_PALETTE);
    CloseClipboard();
    return *bitmap != nullptr;
}

// Ends a successful get, or abandons a block from OS_clipboard_alloc that was never set. The
// clipboard is closed even when the address is not in the table.
int32_t OS_clipboard_data_release(void* data) {
    bool own = false;
    HGLOBAL block = take_back(data, &own);
    if (block) {
        GlobalUnlock(block);
        if (own) GlobalFree(block);
    }
    return CloseClipboard() ? 1 : 0;
}

// Opens the clipboard and leaves it open on success; the caller fills the block and then passes it
// to one of the set functions or to OS_clipboard_data_release, each of which closes it.
int32_t OS_clipboard_alloc(void** block, int64_t size) {
    *block = nullptr;
    if (size <= 0 || !open()) return 0;
    // SetClipboardData requires movable memory.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    void* p = h ? lend(h, true) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        CloseClipboard();
        return 0;
    }
    *block = p;
    return 1;
}

namespace {

// Once SetClipboardData succeeds the system owns the block, so it is freed here only when the
// hand-over failed. The clipboard is closed on every path, and the address is no longer valid for
// the caller either way.
int32_t hand_over(void* data, UINT format, bool empty_first) {
    HGLOBAL block = take_back(data, nullptr);
    if (!block) {
        CloseClipboard();
        return 0;
    }
    GlobalUnlock(block);
    // Emptying drops every format already there and makes the window that opened the clipboard its
    // owner. If it fails, the block is not set.
    bool set = !empty_first || EmptyClipboard();
    set = set && SetClipboardData(format, block) != nullptr;
    if (!set) GlobalFree(block);
    CloseClipboard();
    return set ? 1 : 0;
}

}  // namespace

int32_t OS_clipboard_DIB_set(void* block) {
    const int32_t set = hand_over(block, CF_DIB, true);
    // Other programs watching the clipboard get a moment to see the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return set;
}

// Does not empty the clipboard, so the format joins those already there; a caller offering a DIB
// and another format sets the DIB first.
int32_t OS_clipboard_data_set(void* block, uint32_t format) { return hand_over(block, format, false); }

// ---- drawing -----------------------------------------------------------------------------------

namespace {

HDC dc_of(void* d) { return static_cast<HDC>(d); }
// Colours arrive as blue, green, red bytes: {0x10, 0x20, 0x30} becomes RGB(0x30, 0x20, 0x10).
COLORREF colour_of(const uint8_t* c) { return RGB(c[2], c[1], c[0]); }
LONG c32(int64_t v) { return static_cast<LONG>(v); }
// The layer's rectangles include their right and bottom edges, GDI's exclude them: {10, 20, 19,
// 29} becomes {10, 20, 20, 30}, ten by ten pixels.
RECT rect_of(const int64_t* r) { return RECT{c32(r[0]), c32(r[1]), c32(r[2]) + 1, c32(r[3]) + 1}; }

}  // namespace

// With a monochrome pattern, GDI paints its 0 bits in the text colour and its 1 bits in the
// background colour, hence both are set for the fill and restored after it. Without a pattern the
// background colour fills the rectangle. Both colours are read in either case and must not be
// null.
void OS_rect_pattern_fill(void* dc, const int64_t* rect, void* pattern, const uint8_t* text,
                          const uint8_t* background) {
    if (!dc || !rect) return;
    HBRUSH brush =
        pattern ? CreatePatternBrush(static_cast<HBITMAP>(pattern)) : CreateSolidBrush(colour_of(background));
    const COLORREF old_text = SetTextColor(dc_of(dc), colour_of(text));
    const COLORREF old_back = SetBkColor(dc_of(dc), colour_of(background));
    const RECT r = rect_of(rect);
    FillRect(dc_of(dc), &r, brush);
    SetTextColor(dc_of(dc), old_text);
    SetBkColor(dc_of(dc), old_back);
    DeleteObject(brush);
}

// Draws only a border one unit wide, inside the rectangle's edges; the interior is left as it was.
void OS_rect_fill(void* dc, const int64_t* rect, const uint8_t* colour) {
    if (!dc || !rect) return;
    HBRUSH brush = CreateSolidBrush(colour_of(colour));
    const RECT r = rect_of(rect);
    FrameRect(dc_of(dc), &r, brush);
    DeleteObject(brush);
}

void OS_ellipse_fill(void* dc, const int64_t* rect, const uint8_t* colour) {
    if (!dc || !rect) return;
    // A palette-relative colour: bit 25 set.
    HBRUSH brush = CreateSolidBrush(colour_of(colour) | 0x02000000);
    HGDIOBJ old_brush = SelectObject(dc_of(dc), brush);
    // The null pen suppresses the outline, which would otherwise be drawn in whatever pen the
    // caller had selected.
    HGDIOBJ old_pen = SelectObject(dc_of(dc), GetStockObject(NULL_PEN));
    Ellipse(dc_of(dc), c32(rect[0]), c32(rect[1]), c32(rect[2]) + 1, c32(rect[3]) + 1);
    // The caller's objects go back first, because a brush must not be deleted while it is selected
    // into a device context.
    SelectObject(dc_of(dc), old_pen);
    SelectObject(dc_of(dc), old_brush);
    DeleteObject(brush);
}

int32_t OS_bitblt(void* destination, void* source, const int64_t* rect, const int64_t* point, uint32_t rop) {
    if (!destination || !source || !rect || !point) return 0;
    return BitBlt(dc_of(destination), c32(rect[0]), c32(rect[1]), c32(rect[2] - rect[0] + 1),
                  c32(rect[3] - rect[1] + 1), dc_of(source), c32(point[0]), c32(point[1]), rop)
               ? 1
               : 0;
}

int32_t OS_stretchblt(void* destination, void* source, const int64_t* rect, const int64_t* from, uint32_t rop) {
    if (!destination || !source || !rect || !from) return 0;
    // COLORONCOLOR drops surplus rows and columns instead of combining them, which keeps colours
    // exact when shrinking. The caller's mode is restored below.
    const int old = SetStretchBltMode(dc_of(destination), COLORONCOLOR);
    const BOOL done = StretchBlt(dc_of(destination), c32(rect[0]), c32(rect[1]), c32(rect[2] - rect[0] + 1),
                                 c32(rect[3] - rect[1] + 1), dc_of(source), c32(from[0]), c32(from[1]),
                                 c32(from[2] - from[0] + 1), c32(from[3] - from[1] + 1), rop);
    SetStretchBltMode(dc_of(destination), old);
    return done ? 1 : 0;
}

void* OS_memory_dc_create(void* dc, int64_t width, int64_t height, void* bitmap, void** previous) {
    HDC memory = CreateCompatibleDC(dc_of(dc));
    if (!memory) return nullptr;
    // Made compatible with the given context, not the new one: a fresh memory context holds a
    // monochrome bitmap, and a bitmap matched to it would be monochrome too.
    HGDIOBJ b = bitmap ? bitmap : CreateCompatibleBitmap(dc_of(dc), c32(width), c32(height));
    HGDIOBJ old = SelectObject(memory, b);
    if (previous) *previous = old;
    return memory;
}

// Needs the previous bitmap that OS_memory_dc_create stored. Selecting it back frees the working
// bitmap for deletion, including one that the caller supplied at creation.
void OS_memory_dc_delete(void* memory, void* previous) {
    if (!memory) return;
    HGDIOBJ selected = SelectObject(dc_of(memory), previous);
    if (selected) DeleteObject(selected);
    DeleteDC(dc_of(memory));
}

int32_t OS_client_rect_get(void* window, int64_t* rect) {
    RECT r{0, 0, 0, 0};
    GetClientRect(static_cast<HWND>(window), &r);
    rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
    return 0;
}

// Gives the client area as if the scroll bars were absent: a height of 300 with a 17 pixel
// horizontal bar gives 317.
int32_t OS_client_rect_get_ex(void* window, int64_t* rect) {
    OS_client_rect_get(window, rect);
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(static_cast<HWND>(window), GWL_STYLE));
    if (style & WS_HSCROLL) rect[3] += GetSystemMetrics(SM_CYHSCROLL);
    if (style & WS_VSCROLL) rect[2] += GetSystemMetrics(SM_CXVSCROLL);
    return 0;
}

// Null stands for the whole client area. The background is not marked for erasing, and
// UpdateWindow has the window paint at once instead of when its queue runs empty.
void OS_window_rect_update(void* window, const int64_t* rect) {
    if (rect) {
        const RECT r = rect_of(rect);
        InvalidateRect(static_cast<HWND>(window), &r, 0);
    } else {
        InvalidateRect(static_cast<HWND>(window), nullptr, 0);
    }
    UpdateWindow(static_cast<HWND>(window));
}
