// Windows USER names over an in-process window manager: window classes per module, message-only
// and hidden top-level windows, and per-thread message queues. A window belongs to the thread that
// made it; only that thread destroys it, and its window procedure runs only on that thread.
#pragma once

#include <cstdint>

#include "platform/common/win_last_error.h"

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

struct POINT {
    LONG x;
    LONG y;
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
inline constexpr UINT WM_USER = 0x0400;

inline constexpr int GWLP_USERDATA = -21;

inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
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

// parent: HWND_MESSAGE for a message-only window, or null for a hidden top-level window. The
// window procedure gets WM_CREATE with a CREATESTRUCTA before this returns; -1 from it fails the
// creation.
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Only the owning thread may destroy a window; the procedure gets WM_DESTROY first.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// index >= 0 addresses the class's extra window bytes; GWLP_USERDATA the user data word.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);

// Serves sent messages, then returns posted ones in order; 0 on WM_QUIT, -1 on a bad filter.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// A null window posts to the calling thread's own queue.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// On the owning thread the procedure is called directly; from another thread the call waits
// until the owner serves it in GetMessageA, serving messages sent to the caller meanwhile. A
// window whose thread ends without serving it answers 0.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// FindWindowA sees top-level windows only; FindWindowExA with parent HWND_MESSAGE sees
// message-only windows. A null class or title matches any.
HWND FindWindowA(const char* class_name, const char* window_name);
HWND FindWindowExA(HWND parent, HWND child_after, const char* class_name, const char* window_name);

}  // namespace win
