// Windows USER names over an in-process window manager: window classes per module, message-only,
// hidden and ordinary windows, per-thread message queues and the paint cycle. A window belongs to
// the thread that made it; only that thread destroys it, and its window procedure runs only on
// that thread. An ordinary window owns a 32-bit client surface of the GDI stand-in, which
// GetDC(window) draws on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/win_last_error.h"
#include "platform/gdi/gdi.h"

namespace win {

using BOOL = std::int32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ATOM = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;

struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    std::int32_t cbClsExtra;
    std::int32_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct CREATESTRUCTA {
    void* lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    std::int32_t cy;
    std::int32_t cx;
    std::int32_t y;
    std::int32_t x;
    LONG style;
    const char* lpszName;
    const char* lpszClass;
    DWORD dwExStyle;
};

inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3));

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWL_STYLE = -16;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_POPUP = 0x80000000;

inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x01, SIF_PAGE = 0x02, SIF_POS = 0x04, SIF_DISABLENOSCROLL = 0x08,
                      SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3;
inline constexpr UINT SW_SCROLLCHILDREN = 0x01, SW_INVALIDATE = 0x02, SW_ERASE = 0x04;
inline constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001;
// Shown scroll bars take this many pixels of the window.
inline constexpr int kScrollBarSize = 17;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    std::int32_t nMin;
    std::int32_t nMax;
    UINT nPage;
    std::int32_t nPos;
    std::int32_t nTrackPos;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

// Null: the running program's own module (its load address, as dladdr reports it). Other modules
// are not looked up here: null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(const char* module_name);

// Classes are keyed by (module, name) without regard to case. 0: failed (last error set).
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(const char* class_name, HINSTANCE instance);

// parent: HWND_MESSAGE for a message-only window, null for a top-level window, or a window (the
// child's parent). A window that is not message-only and has a positive width and height gets a
// client surface of that size, white at first; shown scroll bars (WS_HSCROLL, WS_VSCROLL) take
// kScrollBarSize pixels of it. The window procedure gets WM_CREATE with a CREATESTRUCTA before
// this returns; -1 from it fails the creation.
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Only the owning thread may destroy a window; the procedure gets WM_DESTROY first.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// index >= 0 addresses the class's extra window bytes; GWLP_USERDATA the user data word;
// GWL_STYLE the style (its scroll-bar bits show or hide the bars).
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);

// Serves sent messages, then returns posted ones in order, then WM_QUIT (0), then WM_PAINT for a
// window of the thread with something invalid (left queued until BeginPaint validates it); -1 on
// a bad filter.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
// GetMessageA without waiting: 0 when nothing is there. PM_NOREMOVE leaves the message queued.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// A null window posts to the calling thread's own queue.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// On the owning thread the procedure is called directly; from another thread the call waits
// until the owner serves it in GetMessageA, serving messages sent to the caller meanwhile. A
// window whose thread ends without serving it answers 0.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// WM_CLOSE destroys the window; WM_PAINT validates it (BeginPaint, EndPaint); everything else
// answers 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// FindWindowA sees top-level windows only; FindWindowExA with parent HWND_MESSAGE sees
// message-only windows. A null class or title matches any.
HWND FindWindowA(const char* class_name, const char* window_name);
HWND FindWindowExA(HWND parent, HWND child_after, const char* class_name, const char* window_name);

// Copies at most n - 1 characters of the class name and a terminator; returns the characters
// copied (0 for n <= 0 or a bad window).
int GetClassNameA(HWND hwnd, char* buffer, int n);
// {0, 0, width, height} of the client area: the window's size less its shown scroll bars.
BOOL GetClientRect(HWND hwnd, RECT* out);
// The screen's size (the GDI stand-in's screen) and the scroll bars' kScrollBarSize.
int GetSystemMetrics(int index);

// Scroll bars: SB_HORZ and SB_VERT of a window, SB_CTL of a window used as a scroll-bar control.
// The position is kept within [nMin, nMax - max(nPage - 1, 0)]; SetScrollInfo returns it.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// SB_HORZ, SB_VERT or SB_BOTH: sets or clears the style's scroll-bar bits; the client area follows.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);

// The paint cycle: invalid parts of a window collect into one update rectangle (their union,
// within the client area; null invalidates all of it). UpdateWindow sends one WM_PAINT when
// something is invalid; BeginPaint hands a context clipped to the update rectangle and validates it.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// Moves the pixels of scroll (null: the client area) inside clip (null: no further limit) by dx,
// dy; with SW_INVALIDATE the strip uncovered is invalidated. update receives that strip. Returns
// SIMPLEREGION, NULLREGION when nothing was uncovered, ERROR for a bad window.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_region, RECT* update,
                   UINT flags);

// Milliseconds of the window manager's clock (the one message times come from), 32 bits: it wraps
// after 49.7 days.
DWORD GetTickCount();

}  // namespace win

namespace win::testing {

// Message times come from this clock: milliseconds of the steady clock plus what advance_clock
// added.
DWORD clock_now();
void advance_clock(DWORD milliseconds);
// While a source is set the clock reads source(context) (plus what advance_clock added) instead of
// the steady clock, so that a test drives everything that reads the tick count, a wait that polls
// it included; null restores the steady clock. Set and clear it while no other thread reads the
// clock.
using clock_source_fn = DWORD (*)(void* context);
void set_clock_source(clock_source_fn source, void* context);
// Writes the window's client area as an RGB PNG (a person can open it); false without a surface
// or when the file cannot be written.
bool snapshot_png(HWND hwnd, const std::string& path);

// The whole window instead: the client area at the origin and the shown scroll bars in the strips
// right of and below it, each a plain track with a thumb (no arrow buttons), the corner between
// two bars filled. Along a track of L pixels a bar with minimum m, maximum M, page P and position
// p has a thumb of max(kScrollThumbMinimum, L * P / (M - m + 1)) pixels (all of L when P is 0 or
// the page holds the range) starting at (p - m) * (L - thumb) / (M - P + 1 - m); a bar with
// nothing to scroll shows its track only.
enum class snapshot_area { client, window };
inline constexpr COLORREF kScrollTrackColour = 0x00E0E0E0, kScrollThumbColour = 0x00808080,
                          kScrollCornerColour = 0x00F0F0F0;
inline constexpr int kScrollThumbMinimum = 8;
bool snapshot_png(HWND hwnd, const std::string& path, snapshot_area area);

}  // namespace win::testing
