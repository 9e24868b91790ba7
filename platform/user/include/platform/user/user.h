// Windows USER names over an in-process window manager: window classes per module, message-only,
// hidden and ordinary windows, per-thread message queues and the paint cycle. A window belongs to
// the thread that made it; only that thread destroys it, and its window procedure runs only on
// that thread. An ordinary window owns a 32-bit client surface of the GDI stand-in, which
// GetDC(window) draws on.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080;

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
// Whether the module has the class (its record copied out when `out` is given).
BOOL GetClassInfoA(HINSTANCE instance, const char* class_name, WNDCLASSA* out);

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

// ---- what the ready-made windows use: subclassing, properties, registered messages, notifications,
// timers, mouse capture, cursors, key state, window regions and common dialogs ------------------------

using UINT_PTR = std::uintptr_t;
using HANDLE = void*;
using SHORT = std::int16_t;

inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;

inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000, WS_MINIMIZEBOX = 0x00020000, WS_THICKFRAME = 0x00040000,
                       WS_SYSMENU = 0x00080000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                       WS_CAPTION = 0x00C00000, WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Class styles (kept, without effect here).
inline constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_BYTEALIGNCLIENT = 0x1000,
                      CS_BYTEALIGNWINDOW = 0x2000, CS_GLOBALCLASS = 0x4000;

inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8;
inline constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOACTIVATE = 0x0010,
                      SWP_SHOWWINDOW = 0x0040;
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int HTCLIENT = 1;
inline constexpr UINT RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_UPDATENOW = 0x0100;
inline constexpr UINT GW_OWNER = 4;

// Scroll-bar requests of WM_HSCROLL and WM_VSCROLL.
inline constexpr int SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
                     SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
                     SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;

// Virtual keys and the key flags of mouse messages.
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                     VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
                     VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                        MK_MBUTTON = 0x0010;

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(high & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(low & 0xFFFF));
}
// Mouse coordinates of a message: signed 16-bit values.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>((l >> 16) & 0xFFFF); }
inline const char* MAKEINTRESOURCEA(int id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }

// System cursors.
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const char* const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline const char* const IDC_WAIT = MAKEINTRESOURCEA(32514);

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// The procedure a window runs now (its class's until GWLP_WNDPROC replaces it): GetWindowLongPtrA
// and SetWindowLongPtrA with GWLP_WNDPROC read and replace it; CallWindowProcA calls a saved one.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Window properties: a name (without regard to case) to a pointer-sized value. RemovePropA answers
// the value it took away; properties still set when a window is destroyed go with it.
BOOL SetPropA(HWND hwnd, const char* name, HANDLE value);
HANDLE GetPropA(HWND hwnd, const char* name);
HANDLE RemovePropA(HWND hwnd, const char* name);

// The same name (without regard to case) answers the same number, from 0xC000 up.
UINT RegisterWindowMessageA(const char* name);

// Windows have a place on the screen; the stand-in draws no frame, so a window's client area
// starts at its origin and AdjustWindowRect leaves a rectangle as it is.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL GetWindowRect(HWND hwnd, RECT* out);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// A new size gets a new client surface (white, the old pixels kept where they fit), invalidates
// the window and sends WM_SIZE (SIZE_RESTORED, width | height << 16 of the client area).
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
// The stand-in keeps no z-order: HWND_TOPMOST is taken and changes nothing.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
// The screen is no window here: a window made with it as parent is a top-level window.
inline HWND GetDesktopWindow() { return nullptr; }
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// SW_HIDE clears WS_VISIBLE, the others set it (and invalidate the window). The previous visibility.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// The owner (top-level windows) or parent (children) a window was made with.
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT command);
// Invalidates and, with RDW_UPDATENOW, paints at once.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// Timers of a window: WM_TIMER (wparam the id) comes after posted messages and WM_PAINT, at most
// one pending a timer, and only as advance_clock moves the clock past the timer's time. A period
// under 10 ms is 10 ms; setting an existing id restarts it. Destroying the window kills them.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT period, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Milliseconds of the message clock (clock_now): the tick count a window compares deadlines with.
DWORD GetTickCount();

// Mouse capture: while a window holds it, scripted mouse input goes to it. Releasing or taking it
// away sends WM_CAPTURECHANGED to the window that held it.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// Cursors: the system's (IDC_ARROW, IDC_CROSS, IDC_WAIT; shared, never destroyed) and a module's
// resources by number (a new cursor each load, destroyed with DestroyCursor). SetCursor answers the
// previous one. ShowCursor counts up and down from 0 and answers the new count.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
BOOL DestroyCursor(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* out);
// Moves the pointer; while a window holds the capture it then gets WM_MOUSEMOVE there (posted).
BOOL SetCursorPos(int x, int y);

// Key state of virtual keys (buttons included): GetKeyState's high bit while the key is down;
// GetAsyncKeyState adds bit 0 when the key was pressed since the previous GetAsyncKeyState of it.
// Buttons are the physical ones: with swapped buttons (SM_SWAPBUTTON) a WM_LBUTTONDOWN presses
// VK_RBUTTON.
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);

// The window takes the region (a copy is drawn nowhere: the region only bounds hit tests of the
// caller); null removes it. GetWindowRgn copies it into an existing region.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN out);

// The colour chooser: answered by the script of testing::answer_dialogs; with nothing scripted it
// is cancelled (0).
inline constexpr DWORD CC_RGBINIT = 0x0001, CC_FULLOPEN = 0x0002;
struct CHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};
BOOL ChooseColorA(CHOOSECOLORA* choose);

// The save-file chooser: answered by the script of testing::answer_dialogs with a path copied into
// lpstrFile (0 when it does not fit nMaxFile); with nothing scripted it is cancelled (0).
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x0002, OFN_HIDEREADONLY = 0x0004;
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;  // pairs of texts, each ending with a zero, the list with two
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    char* lpstrFile;
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};
BOOL GetSaveFileNameA(OPENFILENAMEA* choose);

// Menus: a bar of popups, each a list of command items. A window's menu goes with the window.
// The stand-in draws no menu bar; testing::choose_menu plays a user's choice.
inline constexpr UINT MF_BYCOMMAND = 0x0000, MF_STRING = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000,
                      MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010;
HMENU CreateMenu();
HMENU CreatePopupMenu();
// With MF_POPUP, id is the popup's handle, which the menu then owns.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, const char* text);
BOOL DestroyMenu(HMENU menu);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// The item's previous check (MF_CHECKED or MF_UNCHECKED) or enable state; -1 (0xFFFFFFFF) when the
// command is in no popup of the menu.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
// MF_CHECKED and MF_GRAYED bits of the command, -1 (0xFFFFFFFF) when it is not there.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);

// ---- dropped files and class cursors ---------------------------------------------------------------

struct HDROP__;
using HDROP = HDROP__*;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr int GCLP_HCURSOR = -12;

// A window that accepts files gets WM_DROPFILES (wparam the drop) from testing::drop_files.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise that file's name: at most n - 1 characters and
// a terminator are copied; the answer is the characters copied (without a buffer, the name's
// length); 0 for a bad drop or index.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT n);
// Releases the drop; its handle is stale afterwards.
void DragFinish(HDROP drop);

// GCLP_HCURSOR: the cursor of the window's class (every window of the class shares it); the
// previous value is answered. Other indexes answer 0 with ERROR_INVALID_INDEX.
LONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetClassLongPtrA(HWND hwnd, int index);
// Modal dialogs of a module's templates, by number. The dialog gets WM_INITDIALOG with the
// parameter; then the next player of testing::play_dialog_boxes acts as the user (with none, the
// dialog is cancelled with WM_COMMAND IDCANCEL). The answer is what EndDialog was given (0 when
// the dialog ended without it), -1 when no dialog could be made. Items are texts with a check
// state, kept by identifier, with no window of their own.
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr int IDOK = 1, IDCANCEL = 2;
inline constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1;
using DLGPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogBoxParamA(HINSTANCE instance, const char* template_name, HWND owner, DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, LRESULT result);
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
// Copies at most size - 1 characters and a terminator; answers the characters copied.
UINT GetDlgItemTextA(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// The item's text as a decimal number; translated says whether all of it was one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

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

// Scripted input: the message goes to the window holding the capture (coordinates turned into its
// client area) or else to `hwnd`, after the pointer moved to (x, y) of hwnd's client area and the
// button state followed the message; a WM_MOUSEMOVE without capture is preceded by WM_SETCURSOR
// (HTCLIENT). The key flags of the message are the buttons and keys down. Messages are posted, then
// the calling thread's queue is pumped until it is empty.
void send_mouse(HWND hwnd, UINT message, int x, int y);
// WM_KEYDOWN `repeats` times (repeat count 1 each), WM_CHAR after each when `character` is not 0,
// then WM_KEYUP; the key is down in between. Pumped like send_mouse.
void press_key(HWND hwnd, int key, char character = 0, int repeats = 1);
// Only the key down (or only up), for a key held across other input.
void key_down(HWND hwnd, int key, char character = 0);
void key_up(HWND hwnd, int key);
// Serves the calling thread's messages until none is waiting (timers due included).
void pump();
// Swapped mouse buttons (SM_SWAPBUTTON).
void set_swap_buttons(bool swapped);

// The answers of the next common dialogs, in order. A chooser answered `ok` sets rgbResult to
// `colour`; otherwise the dialog is cancelled. dialogs_shown lists what each dialog was asked.
enum class dialog { choose_color, save_file };
struct dialog_answer {
    dialog kind = dialog::choose_color;
    bool ok = false;
    COLORREF colour = 0;
    std::string file = {};  // the save-file chooser's answer
};
struct dialog_record {
    dialog kind;
    HWND owner;
    COLORREF initial;
    std::string filter = {};  // of a save-file chooser: its texts joined by '|'
    DWORD flags = 0;
};
void answer_dialogs(const std::vector<dialog_answer>& script);
// Opens the window's menu as a user does: WM_INITMENU, then WM_COMMAND with the command unless the
// item is greyed or missing (false then).
bool choose_menu(HWND hwnd, UINT id);
std::vector<dialog_record> dialogs_shown();

// The n-th RegisterClassA from now fails (1 the next one) with ERROR_NOT_ENOUGH_MEMORY; 0 disarms.
void fail_class_registration(int n);

// The users of the next modal dialogs, in order: each is given the dialog and its template number,
// reads and sets items, and presses a button with press_dialog_button.
using dialog_box_player = void (*)(HWND dialog, int template_id, void* context);
void play_dialog_boxes(const std::vector<std::pair<dialog_box_player, void*>>& players);
// WM_COMMAND with the button's identifier, as a click on it.
void press_dialog_button(HWND dialog, int id);

// What a cursor is: "arrow", "cross", "wait", "resource <n>", or "" for none or a stale handle.
std::string cursor_name(HCURSOR cursor);
int cursor_show_count();
// Drops the files on the window as a user does: WM_DROPFILES is posted and the queue pumped. False
// (nothing sent) when the window does not accept files.
bool drop_files(HWND hwnd, const std::vector<std::string>& files);
// Drops handed out and not finished yet.
std::size_t drops_pending();

// Live windows, of every thread.
std::size_t live_window_count();

}  // namespace win::testing
