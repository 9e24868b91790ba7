/*
 * Emulates the Win32 window manager inside one process: classes, windows, message queues,
 * painting, input, menus and scripted dialogs share one state object behind one mutex. A window
 * belongs to the thread that created it, and its messages wait in that thread's queue until
 * GetMessageA or PeekMessageA takes them, or arrive directly through SendMessageA. The mutex is
 * not recursive, so functions ending in _locked expect it to be held, while window procedures run
 * without it because they call back into this API. Drawing goes to a bitmap per window, which GDI
 * finds through window_surface_of. The testing functions feed input, advance the clock and read
 * back results.
 */
#include "platform/user/user.h"
#include "platform/common/kept_for_process.h"

#include <link.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/testing.h"

namespace win {
namespace {

struct thread_queue;

// One SendMessageA call that crosses threads. The sender and the target's queue share it, so it
// outlives its removal from the queue until the sender has read the result. The result and the
// done flag are written and read under the state's mutex.
struct sent_message {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result = 0;
    bool done = false;
    // The queue of the thread that waits for the answer; complete() notifies its condition
    // variable, so the sender can block on the same one it uses for its own incoming messages.
    std::shared_ptr<thread_queue> sender;
};

// The messages and wake-up signal of one thread. Windows share ownership of it through their owner
// field, and threads are told apart by comparing these pointers.
struct thread_queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<sent_message>> sent;
    // WM_QUIT is kept as a flag rather than a queue entry, so messages already posted are
    // delivered before it. Several PostQuitMessage calls before it is taken give one WM_QUIT with
    // the last exit code.
    bool quit = false;
    int quit_code = 0;
    // Cleared when the thread ends; PostMessageA refuses a queue whose thread will not read it any
    // more.
    bool alive = true;
    // Waited on with the state's mutex. Posts, sends, answers, new update areas, due timers and
    // quit requests all notify it, so a woken thread has to look again at what it was waiting for.
    std::condition_variable wake;
};

// A registered class, shared by the registry and its windows. A change of its cursor is therefore
// seen by windows that already exist, whereas the procedure is copied into a window at creation
// and can differ from then on.
struct window_class {
    std::string name;
    HINSTANCE module;
    WNDPROC proc;
    int extra_bytes;
    ATOM atom;
    // Live windows of the class. It goes up in CreateWindowExA and down in DestroyWindow and
    // thread_ended; UnregisterClassA refuses while it is above zero.
    int windows = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// A timer of one window. It becomes pending in advance_clock and not by real time passing, which
// keeps timer messages repeatable.
struct window_timer {
    UINT period;
    std::uint64_t due;  // on the scripted clock (advance_clock's sum)
    bool pending = false;
};

// The state of one window. Lookups hand out a shared_ptr, but the fields may be touched only while
// the state's mutex is held.
struct window {
    HWND handle;
    std::shared_ptr<window_class> cls;
    // The creating thread's queue. It decides where messages go, which thread may destroy the
    // window and whether SendMessageA can call the procedure directly.
    std::shared_ptr<thread_queue> owner;
    std::vector<unsigned char> extra;
    LONG_PTR user_data = 0;
    bool message_only;
    std::string title;
    // Set once DestroyWindow has begun, so that a nested call from a WM_DESTROY handler returns at
    // once instead of sending the messages again.
    bool destroying = false;
    // Ordinary windows: the client surface (window-sized; the bars' strips stay unused), the style
    // with its scroll-bar bits, the update rectangle and the three bars' settings.
    DWORD style = 0;
    int width = 0, height = 0;
    HBITMAP surface = nullptr;
    // The invalid area as a single bounding rectangle in client coordinates. While it is not empty
    // the owner's queue yields WM_PAINT.
    RECT update{0, 0, 0, 0};
    bool erase = false;
    // Indexed directly by the SB_ constants, with SB_CTL as the last valid index; SetScrollInfo
    // and GetScrollInfo check the range before they index.
    SCROLLINFO bars[3] = {};
    // The procedure it runs now, its properties (names in lower case), timers, place and owner.
    WNDPROC proc = nullptr;
    std::map<std::string, HANDLE> properties;
    std::map<UINT_PTR, window_timer> timers;
    int x = 0, y = 0;
    // The parent of a WS_CHILD window, otherwise its owner. HWND_MESSAGE is stored as null with
    // message_only set, so this field holds null or a handle that named a window at creation.
    HWND parent = nullptr;
    // Owned by the window from SetWindowRgn on, and deleted when it is replaced or the window goes
    // away.
    HRGN region = nullptr;
    HMENU menu = nullptr;
    bool accepts_files = false;
};

struct drop_object {
    std::vector<std::string> files;
};

struct menu_item {
    UINT flags;
    UINT_PTR id;  // the command, or the popup's handle
    std::string text;
};

struct menu_object {
    std::vector<menu_item> items;
};

// A cursor: the system's are shared; a module's resource is made on each load.
struct cursor_object {
    std::string name;
    bool shared;
};

// One lock over classes, windows and queues: the emulation serves a handful of windows.
struct state {
    // Held for short steps and released before a window procedure is called or a message is sent.
    // Locking it twice on one thread is undefined behaviour for std::mutex.
    std::mutex mutex;
    std::vector<std::shared_ptr<window_class>> classes;
    std::map<std::uintptr_t, std::shared_ptr<window>> windows;
    // Handles grow and are not reused while the counter lasts, so a stale handle does not come to
    // name a newer window. It also makes the ordered map run in creation order, which searches,
    // painting and timers follow.
    std::uintptr_t next_handle = 0x10010;
    ATOM next_atom = 0xC000;
    std::map<std::string, UINT> registered_messages;
    UINT next_message = 0xC000;
    // Input: capture, pointer, cursor, keys (down, pressed since the last asynchronous read).
    HWND capture = nullptr;
    POINT pointer{0, 0};
    HCURSOR cursor = nullptr;
    int show_count = 0;
    bool key_down[256] = {};
    bool key_pressed[256] = {};
    bool swapped = false;
    // Held by pointer because a cursor handle is the object's address, which must not move when
    // the vector grows.
    std::vector<std::unique_ptr<cursor_object>> cursors;
    // The sum of the steps given to advance_clock, in 64 bits. Timers compare against this value
    // and not against tick(), whose 32 bits wrap around.
    std::uint64_t scripted_clock = 0;
    std::deque<testing::dialog_answer> dialog_script;
    std::vector<testing::dialog_record> dialogs;
    // Countdown to a forced failure in RegisterClassA; zero means that none is armed.
    int fail_registration = 0;
    std::map<std::uintptr_t, std::unique_ptr<menu_object>> menus;
    std::uintptr_t next_menu = 0x30010;
    std::vector<std::unique_ptr<drop_object>> drops;
};

// Never destroyed: thread exit handlers of other threads may still run during process exit.
state& global() {
    static state* s = platform::kept_for_process(new state);
    return *s;
}

std::uintptr_t key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// Win32 lets a class be named by a small integer passed in the pointer argument. Values below
// 0x10000 are taken as such atoms and must not be read as text.
bool is_atom(const char* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Names compare without regard to case, so "Edit" finds a class registered as "EDIT". The atom
// test has to come first because strcasecmp would dereference the small integer.
bool class_matches(const window_class& c, const char* name) {
    if (is_atom(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    return ::strcasecmp(c.name.c_str(), name) == 0;
}

std::atomic<DWORD> g_clock_offset{0};
std::atomic<win::testing::clock_source_fn> g_clock_source{nullptr};
std::atomic<void*> g_clock_context{nullptr};

// The millisecond clock behind GetTickCount and message times: a test's source if one is set, else
// the steady clock, plus what advance_clock has added. The result is unsigned 32-bit and wraps, so
// elapsed time should be taken by unsigned subtraction.
DWORD tick() {
    if (const win::testing::clock_source_fn source = g_clock_source.load())
        return source(g_clock_context.load()) + g_clock_offset.load();
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<DWORD>(ms.count()) + g_clock_offset.load();
}

// The shared system cursors. They live outside the state's cursor list, so DestroyCursor cannot
// find and free them there.
cursor_object g_arrow{"arrow", true}, g_cross{"cross", true}, g_wait{"wait", true};

HCURSOR cursor_handle(cursor_object* c) { return reinterpret_cast<HCURSOR>(c); }

// Folds ASCII letters only, independent of the locale, so a property or message name maps to the
// same key whatever locale the program sets. A null pointer becomes an empty string.
std::string lower(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// Right and bottom are exclusive, so {5, 0, 5, 10} is empty, and so is a rectangle whose edges are
// reversed.
bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The client area is what the bars leave of the window. A bar wider than the window gives 0 and
// not a negative size, which keeps later bitmap sizes and intersections valid.
RECT client_of(const window& w) {
    const int cx = w.width - ((w.style & WS_VSCROLL) ? kScrollBarSize : 0);
    const int cy = w.height - ((w.style & WS_HSCROLL) ? kScrollBarSize : 0);
    return RECT{0, 0, cx > 0 ? cx : 0, cy > 0 ? cy : 0};
}

// Rectangles that do not meet give the plain zero rectangle, so callers never see reversed edges.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return rect_empty(r) ? RECT{0, 0, 0, 0} : r;
}

// The bounding rectangle of both, which can cover more than either: {0, 0, 10, 10} and {20, 20,
// 30, 30} give {0, 0, 30, 30}. An empty side is skipped, since its zeros would otherwise stretch
// the result to the origin.
RECT join(const RECT& a, const RECT& b) {
    if (rect_empty(a)) return b;
    if (rect_empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

void thread_ended(thread_queue& q);

// The calling thread's queue, made on first use. When the thread ends its windows go away
// without their procedures being called, and callers waiting on it are answered 0.
struct queue_holder {
    std::shared_ptr<thread_queue> queue;
    ~queue_holder() {
        if (queue) thread_ended(*queue);
    }
};

// Its destructor runs at thread exit and is what triggers thread_ended. A thread that never needed
// a queue has nothing to clean up.
thread_local queue_holder current;

std::shared_ptr<thread_queue> my_queue_locked() {
    if (!current.queue) current.queue = std::make_shared<thread_queue>();
    return current.queue;
}

// Needs the state's mutex. The result is stored together with the flag under that lock, so a
// sender that sees done also sees the answer.
void complete(sent_message& m, LRESULT result) {
    m.result = result;
    m.done = true;
    if (m.sender) m.sender->wake.notify_all();
}

// Removes what an ending thread leaves behind. This happens in one locked pass, so no other thread
// can find a window of the thread whose queue is already marked dead.
void thread_ended(thread_queue& q) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    q.alive = false;
    for (auto it = s.windows.begin(); it != s.windows.end();) {
        if (it->second->owner.get() == &q) {
            // Keeps the class count right; without it the class could not be unregistered after
            // its thread had gone.
            --it->second->cls->windows;
            if (it->second->surface) DeleteObject(it->second->surface);
            if (it->second->region) DeleteObject(it->second->region);
            if (s.capture == it->second->handle) s.capture = nullptr;
            it = s.windows.erase(it);
        } else {
            ++it;
        }
    }
    // Other threads may be blocked in SendMessageA on these entries. Dropping them unanswered
    // would leave those threads waiting forever.
    for (auto& m : q.sent) complete(*m, 0);
    q.sent.clear();
    q.posted.clear();
}

std::shared_ptr<window> find_locked(HWND hwnd) {
    auto& s = global();
    auto it = s.windows.find(key(hwnd));
    return it == s.windows.end() ? nullptr : it->second;
}

// The window, or null with ERROR_INVALID_WINDOW_HANDLE set.
std::shared_ptr<window> find_or_fail_locked(HWND hwnd) {
    auto w = find_locked(hwnd);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Called back by GDI to find the bitmap behind a window and the part that may be drawn on. It
// takes the mutex itself, so GetDC on a window must be called with the mutex released.
bool window_surface_of(void* handle, platform::gdi::window_surface* out) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(static_cast<HWND>(handle));
    if (!w || !w->surface) return false;
    *out = platform::gdi::window_surface{w->surface, client_of(*w)};
    return true;
}

// The window of the thread's queue that waits for WM_PAINT, or null.
HWND paint_candidate_locked(const thread_queue& q, HWND filter) {
    for (const auto& [k, w] : global().windows) {
        if (w->owner.get() != &q || rect_empty(w->update)) continue;
        if (filter && w->handle != filter) continue;
        return w->handle;
    }
    return nullptr;
}

// Copies the procedure pointer under the lock and calls it after the release, since the procedure
// will usually call back into this API. A window destroyed in the meantime gives 0, which makes
// dispatching an old posted message harmless.
LRESULT call_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(global().mutex);
        if (auto w = find_locked(hwnd)) proc = w->proc;
    }
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

// Serves the oldest message sent to this thread, if any; the lock is released around the call.
bool serve_one_sent(std::unique_lock<std::mutex>& lock, thread_queue& q) {
    if (q.sent.empty()) return false;
    // Taken off the queue before the call: a nested message loop inside the procedure would
    // otherwise serve the same message again.
    auto m = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    LRESULT r = call_procedure(m->hwnd, m->message, m->wparam, m->lparam);
    lock.lock();
    complete(*m, r);
    return true;
}

bool in_filter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    // Zero for both ends means no filter on the message number; otherwise the range is inclusive
    // at both ends.
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

menu_object* menu_locked(state& s, HMENU menu) {
    auto it = s.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return it == s.menus.end() ? nullptr : it->second.get();
}

// Destroys a menu with its popups, which belong to the menu they are attached to. An unknown
// handle is ignored, which also ends the recursion.
void destroy_menu_locked(state& s, HMENU menu) {
    auto it = s.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (it == s.menus.end()) return;
    // The object is moved out and its entry erased before the popups are visited. The items stay
    // readable during the loop, and a popup that leads back to this menu finds nothing left to
    // destroy.
    std::unique_ptr<menu_object> m = std::move(it->second);
    s.menus.erase(it);
    for (const menu_item& item : m->items)
        if (item.flags & MF_POPUP) destroy_menu_locked(s, reinterpret_cast<HMENU>(item.id));
}

// The command item in the menu or one of its popups.
menu_item* command_locked(state& s, HMENU menu, UINT id) {
    menu_object* m = menu_locked(s, menu);
    if (!m) return nullptr;
    for (menu_item& item : m->items) {
        // For a popup item the id is a menu handle and not a command, so it is searched inside and
        // never compared with the wanted id.
        if (item.flags & MF_POPUP) {
            if (menu_item* inner = command_locked(s, reinterpret_cast<HMENU>(item.id), id)) return inner;
        } else if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Returns the first match in creation order. A null class or title matches anything; the class is
// compared without case, the title exactly.
HWND find_window(bool message_only, HWND after, const char* class_name, const char* window_name) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    // Starts just past the given handle. Because upper_bound needs no exact match, a search can go
    // on even after the window it last returned was destroyed.
    auto it = after ? s.windows.upper_bound(key(after)) : s.windows.begin();
    for (; it != s.windows.end(); ++it) {
        const window& w = *it->second;
        if (w.message_only != message_only) continue;
        if (class_name && !class_matches(*w.cls, class_name)) continue;
        if (window_name && w.title != window_name) continue;
        return w.handle;
    }
    return nullptr;
}

}  // namespace

// Answers for the program itself; a name of any module is reported as not found.
HMODULE GetModuleHandleA(const char* module_name) {
    if (module_name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The first object the dynamic linker lists is the program; its lowest loaded segment starts
    // with the ELF header.
    std::uintptr_t base = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto* out = static_cast<std::uintptr_t*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                // The address where file offset 0 would lie according to this segment. With a load
                // address B, a segment at 0x1000 from offset 0x1000 gives B, and one at 0x4000
                // from offset 0x3000 gives B + 0x1000, so the smallest value is kept.
                std::uintptr_t start = info->dlpi_addr + ph.p_vaddr - ph.p_offset;
                if (*out == 0 || start < *out) *out = start;
            }
            return 1;  // the program only
        },
        &base);
    return reinterpret_cast<HMODULE>(base);
}

// The checks come before the failure countdown, so a call with bad parameters does not use up a
// step of it. Extra bytes must not be negative because they are later converted to an unsigned
// size.
ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 ||
        is_atom(wc->lpszClassName) || *wc->lpszClassName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = global();
    std::lock_guard lock(s.mutex);
    // With 2 armed, the first valid call lowers it to 1 and goes on, the second lowers it to 0 and
    // fails, and later calls skip the test.
    if (s.fail_registration > 0 && --s.fail_registration == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // A class is identified by module and name together, so two modules can register the same name
    // without a clash.
    for (const auto& c : s.classes) {
        if (c->module == wc->hInstance && class_matches(*c, wc->lpszClassName)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    ATOM atom = s.next_atom++;
    // The counter is 16 bits wide. After the last value it wraps to 0, which would mean failure to
    // the caller, so it starts again at the base.
    if (s.next_atom == 0) s.next_atom = 0xC000;
    s.classes.push_back(std::make_shared<window_class>(window_class{
        wc->lpszClassName, wc->hInstance, wc->lpfnWndProc, wc->cbWndExtra, atom, 0, wc->hCursor, wc->hbrBackground}));
    return atom;
}

BOOL UnregisterClassA(const char* class_name, HINSTANCE instance) {
    if (!class_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = global();
    std::lock_guard lock(s.mutex);
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        if ((*it)->module == instance && class_matches(**it, class_name)) {
            if ((*it)->windows > 0) {
                SetLastError(ERROR_CLASS_HAS_WINDOWS);
                return 0;
            }
            s.classes.erase(it);
            return 1;
        }
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return 0;
}

// Looks a class up by module and name or atom. A null out is allowed and just tests whether the
// class exists.
BOOL GetClassInfoA(HINSTANCE instance, const char* class_name, WNDCLASSA* out) {
    if (!class_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(global().mutex);
    for (const auto& c : global().classes) {
        if (c->module != instance || !class_matches(*c, class_name)) continue;
        if (out) {
            *out = WNDCLASSA{};
            out->lpfnWndProc = c->proc;
            out->cbWndExtra = c->extra_bytes;
            out->hInstance = c->module;
            out->hCursor = c->cursor;
            out->hbrBackground = c->background;
            // Points into the class's own string, so it is valid only until the class is
            // unregistered; callers that need it longer must copy it.
            out->lpszClassName = c->name.c_str();
        }
        return 1;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return 0;
}

// Creates the window in three steps: the bitmap without the lock, the entry under the lock, then
// WM_CREATE without it. The window can already be found by its handle when WM_CREATE arrives, so
// the procedure can use the API on it.
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!class_name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (parent != nullptr && parent != HWND_MESSAGE && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The surface is made outside the manager's lock: the GDI stand-in asks the manager back
    // only from GetDC.
    HBITMAP surface = nullptr;
    if (parent != HWND_MESSAGE && width > 0 && height > 0) {
        // Set before the window exists, so the first GetDC on it can already find its bitmap.
        platform::gdi::set_window_surface_provider(window_surface_of);
        HDC screen = GetDC(nullptr);
        surface = CreateCompatibleBitmap(screen, width, height);
        if (surface) {
            HDC dc = CreateCompatibleDC(screen);
            HGDIOBJ old = SelectObject(dc, surface);
            // A new bitmap's content is not defined by this code, so it is filled with white to
            // give snapshots a known start.
            PatBlt(dc, 0, 0, width, height, WHITENESS);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        ReleaseDC(nullptr, screen);
        // Checked after the screen DC has been released, so this exit leaks nothing.
        if (!surface) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    auto& s = global();
    HWND hwnd = nullptr;
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(s.mutex);
        std::shared_ptr<window_class> cls;
        for (const auto& c : s.classes) {
            if (c->module == instance && class_matches(*c, class_name)) cls = c;
        }
        if (!cls) {
            // The bitmap has no owner yet at this point, so this exit must free it.
            if (surface) DeleteObject(surface);
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto w = std::make_shared<window>();
        w->handle = hwnd = reinterpret_cast<HWND>(s.next_handle);
        s.next_handle += 2;
        w->cls = cls;
        w->owner = my_queue_locked();
        // Zero-filled, so GetWindowLongPtrA reads 0 from slots that were not written yet.
        w->extra.assign(static_cast<std::size_t>(cls->extra_bytes), 0);
        w->message_only = parent == HWND_MESSAGE;
        w->title = window_name ? window_name : "";
        w->style = style;
        w->surface = surface;
        w->proc = cls->proc;
        w->x = x;
        w->y = y;
        w->parent = parent == HWND_MESSAGE ? nullptr : parent;
        // The size is recorded only together with a bitmap. A window asked for as 100 by 0 has
        // neither and reports an empty client area until SetWindowPos gives it a real size.
        if (surface) {
            w->width = width;
            w->height = height;
        }
        ++cls->windows;
        proc = cls->proc;
        s.windows.emplace(key(hwnd), std::move(w));
    }
    // The structure's order is height before width and y before x, the reverse of this function's
    // parameters.
    CREATESTRUCTA cs{param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
                     window_name, class_name, ex_style};
    // A return of -1 vetoes the creation. The window is then taken down the normal way, so its
    // procedure still gets WM_DESTROY and can free what it had set up.
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return hwnd;
}

// Marks the window under the lock, sends the farewell messages without it, then locks again to
// remove the entry. The window therefore still exists while its procedure handles WM_DESTROY.
BOOL DestroyWindow(HWND hwnd) {
    auto& s = global();
    std::vector<HWND> owned;
    bool had_capture = false;
    {
        std::lock_guard lock(s.mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return 0;
        // Only the creating thread may destroy a window; others get ERROR_ACCESS_DENIED.
        if (w->owner != current.queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        if (w->destroying) return 1;
        w->destroying = true;
        // Owned and child windows go first, as on Windows.
        for (const auto& [k, other] : s.windows)
            if (other->parent == hwnd && !other->destroying) owned.push_back(other->handle);
        if (s.capture == hwnd) {
            s.capture = nullptr;
            had_capture = true;
        }
    }
    for (HWND o : owned) DestroyWindow(o);
    if (had_capture) call_procedure(hwnd, WM_CAPTURECHANGED, 0, 0);
    call_procedure(hwnd, WM_DESTROY, 0, 0);
    std::lock_guard lock(s.mutex);
    // The procedure ran without the lock and may have taken the capture again; a handle about to
    // vanish must not stay there.
    if (s.capture == hwnd) s.capture = nullptr;
    // Looked up afresh, since nothing found before the unlocked calls can be relied on afterwards.
    auto it = s.windows.find(key(hwnd));
    if (it != s.windows.end()) {
        if (it->second->region) DeleteObject(it->second->region);
        if (it->second->menu) destroy_menu_locked(s, it->second->menu);
        --it->second->cls->windows;
        // Still held by a live context of the window: the stand-in keeps it until that one goes.
        if (it->second->surface) DeleteObject(it->second->surface);
        s.windows.erase(it);
    }
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(global().mutex);
    return find_locked(hwnd) ? 1 : 0;
}

// Replaces one value of a window and returns the old one. Negative indexes select named fields,
// others are byte offsets into the extra bytes.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    // The old value may rightly be 0, so the error is cleared first: a caller tells failure by a
    // result of 0 with an error set.
    SetLastError(0);
    LONG_PTR previous = 0;
    if (index == GWLP_USERDATA) {
        previous = w->user_data;
        w->user_data = value;
    } else if (index == GWLP_WNDPROC) {
        // A null procedure is refused because SendMessageA calls the stored pointer without
        // checking it.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
    } else if (index == GWLP_HINSTANCE) {
        previous = reinterpret_cast<LONG_PTR>(w->cls->module);
    } else if (index == GWL_STYLE) {
        previous = static_cast<LONG_PTR>(w->style);
        w->style = static_cast<DWORD>(value);
    } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        // The slot must fit completely: with 16 extra bytes and 8-byte values, offset 8 is
        // accepted and 9 is not. The copy goes through memcpy because an offset need not be
        // aligned.
        std::memcpy(&previous, w->extra.data() + index, sizeof previous);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
    }
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    LONG_PTR value = 0;
    if (index == GWLP_USERDATA) {
        value = w->user_data;
    } else if (index == GWLP_WNDPROC) {
        value = reinterpret_cast<LONG_PTR>(w->proc);
    } else if (index == GWLP_HINSTANCE) {
        value = reinterpret_cast<LONG_PTR>(w->cls->module);
    } else if (index == GWL_STYLE) {
        value = static_cast<LONG_PTR>(w->style);
    } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&value, w->extra.data() + index, sizeof value);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
    }
    return value;
}

namespace {

enum class take { none, message, quit };

// One step of GetMessageA and PeekMessageA, with sent messages already served: a posted message
// in the filter, then WM_QUIT, then WM_PAINT of a window with something invalid.
take take_one_locked(thread_queue& q, MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, bool remove) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (in_filter(*it, hwnd, filter_min, filter_max)) {
            *msg = *it;
            if (remove) q.posted.erase(it);
            // A WM_QUIT posted like an ordinary message also ends the loop, so it is reported as
            // quit.
            return msg->message == WM_QUIT ? take::quit : take::message;
        }
    }
    // The quit flag is not subject to the filters, so a loop that filters by window or range still
    // gets to end.
    if (q.quit) {
        if (remove) q.quit = false;
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, tick(), {0, 0}};
        return take::quit;
    }
    // WM_PAINT is made up from the update area and nothing is removed here. Until BeginPaint or
    // ValidateRect empties the area, the next call yields WM_PAINT again.
    if (HWND target = paint_candidate_locked(q, hwnd)) {
        MSG paint{target, WM_PAINT, 0, 0, tick(), {0, 0}};
        if (in_filter(paint, hwnd, filter_min, filter_max)) {
            *msg = paint;
            return take::message;
        }
    }
    for (auto& [k, w] : global().windows) {
        if (w->owner.get() != &q || (hwnd && w->handle != hwnd)) continue;
        for (auto& [id, t] : w->timers) {
            if (!t.pending) continue;
            MSG timer{w->handle, WM_TIMER, id, 0, tick(), {0, 0}};
            if (!in_filter(timer, hwnd, filter_min, filter_max)) continue;
            // One flag per timer means that a timer has at most one WM_TIMER waiting; a peek
            // without removal leaves it set.
            if (remove) t.pending = false;
            *msg = timer;
            return take::message;
        }
    }
    return take::none;
}

// The queue of the calling thread, checking that a filter window belongs to it; null otherwise.
std::shared_ptr<thread_queue> queue_for_filter_locked(MSG* msg, HWND hwnd) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Creates the queue if the thread had none, so a thread can begin with a message loop and
    // receive thread messages.
    auto q = my_queue_locked();
    if (hwnd) {
        auto w = find_locked(hwnd);
        if (!w || w->owner != q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    return q;
}

}  // namespace

// Returns 1 for a message, 0 for quit and -1 for bad arguments, so a loop that tests only for
// non-zero would go on after an error.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    auto& s = global();
    std::unique_lock lock(s.mutex);
    auto q = queue_for_filter_locked(msg, hwnd);
    if (!q) return -1;
    for (;;) {
        // Starts over after each served message: the procedure ran without the lock and may have
        // changed what is waiting.
        if (serve_one_sent(lock, *q)) continue;
        switch (take_one_locked(*q, msg, hwnd, filter_min, filter_max, true)) {
            case take::message: return 1;
            case take::quit: return 0;
            case take::none: break;
        }
        // Releases the mutex while asleep. A wake-up only means that something may have changed,
        // so the loop checks everything again.
        q->wake.wait(lock);
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    auto& s = global();
    std::unique_lock lock(s.mutex);
    auto q = queue_for_filter_locked(msg, hwnd);
    if (!q) return 0;
    // Sent messages are served even if no posted one is waiting, so polling with this call also
    // keeps senders in other threads from blocking.
    while (serve_one_sent(lock, *q)) {
    }
    return take_one_locked(*q, msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) == take::none ? 0 : 1;
}

// Makes no WM_CHAR; the testing function key_down posts the character itself.
BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessageA(const MSG* msg) {
    // Messages posted to the thread have no window and so no procedure to run; the loop that took
    // them must handle them.
    if (!msg || !msg->hwnd) return 0;
    return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Queues and returns without waiting. A null window addresses the calling thread's own queue.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<thread_queue> q;
    if (!hwnd) {
        q = my_queue_locked();
    } else if (auto w = find_locked(hwnd)) {
        q = w->owner;
    } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!q->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    q->posted.push_back(MSG{hwnd, message, wparam, lparam, tick(), {0, 0}});
    q->wake.notify_all();
    return 1;
}

// Calls the procedure directly for a window of this thread, otherwise queues the message and waits
// for the answer. Because it can run procedures and block, it must not be called with the mutex
// held.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto& s = global();
    std::unique_lock lock(s.mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    auto me = my_queue_locked();
    if (w->owner == me) {
        // Read before the unlock, because another thread may change the window as soon as the
        // mutex is free.
        WNDPROC proc = w->proc;
        lock.unlock();
        return proc(hwnd, message, wparam, lparam);
    }
    auto target = w->owner;
    auto m = std::make_shared<sent_message>(sent_message{hwnd, message, wparam, lparam, 0, false, me});
    target->sent.push_back(m);
    target->wake.notify_all();
    // Ends when the target answers or when its thread ends, in which case the result is 0.
    while (!m->done) {
        // Serving our own incoming sends keeps two threads sending to each other from deadlocking.
        if (serve_one_sent(lock, *me)) continue;
        if (!m->done) me->wake.wait(lock);
    }
    return m->result;
}

void PostQuitMessage(int exit_code) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    auto q = my_queue_locked();
    q->quit = true;
    q->quit_code = exit_code;
    q->wake.notify_all();
}

// The default handling. Erasing and cursor choice copy what they need from the class under the
// lock and act after it is released, since SetCursor takes the same lock.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    if (message == WM_ERASEBKGND || message == WM_SETCURSOR) {
        HBRUSH background = nullptr;
        HCURSOR cursor = nullptr;
        RECT client{0, 0, 0, 0};
        {
            std::lock_guard lock(global().mutex);
            auto w = find_locked(hwnd);
            if (!w) return 0;
            background = w->cls->background;
            cursor = w->cls->cursor;
            client = client_of(*w);
        }
        if (message == WM_SETCURSOR) {
            // The low word of lparam holds the hit-test code, so the class cursor is set only over
            // the client area.
            if (LOWORD(static_cast<std::uintptr_t>(lparam)) != HTCLIENT || !cursor) return 0;
            SetCursor(cursor);
            return 1;
        }
        // Returning 0 tells BeginPaint that nothing was erased, so it leaves fErase set for the
        // procedure.
        if (!background || !wparam) return 0;
        FillRect(reinterpret_cast<HDC>(wparam), &client, background);
        return 1;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint empties the update area. Without this a procedure that ignores WM_PAINT would
        // be offered it again and again.
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
    }
    return 0;
}

HWND FindWindowA(const char* class_name, const char* window_name) {
    return find_window(false, nullptr, class_name, window_name);
}

HWND FindWindowExA(HWND parent, HWND child_after, const char* class_name, const char* window_name) {
    if (parent != nullptr && parent != HWND_MESSAGE) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Tells message-only windows from ordinary ones: each kind is found only when asked for, so
    // FindWindowA does not see message-only windows.
    return find_window(parent == HWND_MESSAGE, child_after, class_name, window_name);
}

int GetClassNameA(HWND hwnd, char* buffer, int n) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    if (!buffer || n <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Leaves room for the terminator and cuts the name if needed: a buffer of 4 and the class
    // "button" give "but" and a return value of 3.
    const std::size_t copied = std::min(w->cls->name.size(), static_cast<std::size_t>(n - 1));
    std::memcpy(buffer, w->cls->name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

BOOL GetClientRect(HWND hwnd, RECT* out) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w || !out) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *out = client_of(*w);
    return 1;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return platform::gdi::current_screen().width;
        case SM_CYSCREEN: return platform::gdi::current_screen().height;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return kScrollBarSize;
        case SM_SWAPBUTTON: {
            std::lock_guard lock(global().mutex);
            return global().swapped ? 1 : 0;
        }
        default: return 0;
    }
}

namespace {

// The highest position still shows a full page: for 0 to 99 with a page of 10 it is 90, and with
// no page it is 99. The sums are in 64 bits because the ends of an int range would overflow.
int clamp_position(const SCROLLINFO& b, int position) {
    const int64_t top = int64_t{b.nMax} - std::max<int64_t>(int64_t{b.nPage} - 1, 0);
    return static_cast<int>(std::clamp<int64_t>(position, b.nMin, std::max<int64_t>(top, b.nMin)));
}

}  // namespace

// Applies the parts named in fMask, then puts the whole bar back in order: range first, then page,
// then position, as each limit depends on the one before. Returns the position after clamping.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w || !info || bar < SB_HORZ || bar > SB_CTL) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    SCROLLINFO& b = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
        b.nMin = info->nMin;
        // A maximum below the minimum is raised to it, so the range holds at least one value and
        // the later clamps get ordered bounds.
        b.nMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b.nPage = info->nPage;
    const int64_t range = int64_t{b.nMax} - b.nMin + 1;
    // A page may not exceed the range: 0 to 99 holds 100 values, so a page of 150 becomes 100, and
    // the position can then only be 0.
    if (int64_t{b.nPage} > range) b.nPage = static_cast<UINT>(range);
    if (info->fMask & SIF_POS) b.nPos = info->nPos;
    // Done even when no new position was given, because a smaller range or larger page can push
    // the old one out of bounds.
    b.nPos = clamp_position(b, b.nPos);
    b.nTrackPos = b.nPos;
    return b.nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w || !info || bar < SB_HORZ || bar > SB_CTL) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const SCROLLINFO& b = w->bars[bar];
    // Fills just the fields named in fMask; the caller's other fields keep their content.
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.nMin;
        info->nMax = b.nMax;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.nPage;
    if (info->fMask & SIF_POS) info->nPos = b.nPos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.nTrackPos;
    return 1;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    DWORD bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
    if (bits == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD before = w->style;
    w->style = show ? (w->style | bits) : (w->style & ~bits);
    // A bar that goes away uncovers client area that nobody painted yet.
    if (w->style != before) w->update = client_of(*w);
    return 1;
}

// Adds a part, or with a null rect the whole client area, to the update area. Successive calls
// merge into one WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    const RECT client = client_of(*w);
    // Clipped to the client area first: an area outside it could not be painted and would still
    // cause WM_PAINT.
    const RECT part = rect ? intersect(*rect, client) : client;
    if (!rect_empty(part)) {
        w->update = join(w->update, part);
        if (erase) w->erase = true;
        // The owner may be asleep in GetMessageA, which builds WM_PAINT from the update area only
        // when it looks again.
        w->owner->wake.notify_all();
    }
    return 1;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    // One rectangle holds the update area: validating a part that covers it empties it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    return 1;
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    if (out) *out = rect_empty(w->update) ? RECT{0, 0, 0, 0} : w->update;
    return rect_empty(w->update) ? 0 : 1;
}

// Sends WM_PAINT straight to the procedure, past the queued messages, and does nothing if no area
// is invalid.
BOOL UpdateWindow(HWND hwnd) {
    {
        std::lock_guard lock(global().mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return 0;
        if (rect_empty(w->update)) return 1;
    }
    // Outside the block above, because SendMessageA takes the mutex itself.
    SendMessageA(hwnd, WM_PAINT, 0, 0);
    return 1;
}

// Takes over the update area, then hands out a DC clipped to it. With nothing invalid the clip is
// empty, and drawing has no effect.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    RECT area;
    BOOL erase;
    {
        std::lock_guard lock(global().mutex);
        auto w = find_locked(hwnd);
        if (!w || !paint) {
            SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        area = rect_empty(w->update) ? RECT{0, 0, 0, 0} : w->update;
        erase = w->erase ? 1 : 0;
        // Emptied before any painting, so an InvalidateRect made while the procedure paints
        // survives and leads to another WM_PAINT.
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    *paint = PAINTSTRUCT{};
    paint->fErase = erase;
    paint->rcPaint = area;
    HDC dc = GetDC(hwnd);
    if (!dc) {
        // A window without a surface still validates; there is nothing to draw on.
        dc = CreateCompatibleDC(nullptr);
    }
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    paint->hdc = dc;
    // The background is erased through the procedure, so a window can do it its own way. A
    // non-zero answer means done and clears fErase; otherwise the painter has to erase.
    if (erase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0) paint->fErase = 0;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc) return 0;
    return DeleteDC(paint->hdc);
}

// Moves the pixels of the area by (dx, dy), then reports the part left uncovered and, if asked,
// invalidates it. The window is read under the lock but drawn without it, as GetDC calls back for
// the surface.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN, RECT* update, UINT flags) {
    RECT client;
    bool surface;
    {
        std::lock_guard lock(global().mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return ERROR;
        client = client_of(*w);
        surface = w->surface != nullptr;
    }
    RECT area = scroll ? intersect(*scroll, client) : client;
    if (clip) area = intersect(area, *clip);
    if (update) *update = RECT{0, 0, 0, 0};
    if (rect_empty(area)) return NULLREGION;
    // Where the moved pixels land inside the area; the rest of the area is uncovered.
    const RECT moved = intersect(RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy}, area);
    if (surface && !rect_empty(moved)) {
        const int w = moved.right - moved.left, h = moved.bottom - moved.top;
        HDC window_dc = GetDC(hwnd);
        HDC copy_dc = CreateCompatibleDC(window_dc);
        HBITMAP copy = CreateCompatibleBitmap(window_dc, w, h);
        HGDIOBJ old_copy = SelectObject(copy_dc, copy);
        // Through a copy: the source and the destination overlap.
        BitBlt(copy_dc, 0, 0, w, h, window_dc, moved.left - dx, moved.top - dy, SRCCOPY);
        BitBlt(window_dc, moved.left, moved.top, w, h, copy_dc, 0, 0, SRCCOPY);
        SelectObject(copy_dc, old_copy);
        DeleteObject(copy);
        DeleteDC(copy_dc);
        ReleaseDC(hwnd, window_dc);
    }
    // The uncovered strip: the area less what the move covered. A move in both directions leaves
    // an L-shaped strip; its bounding rectangle is the area itself.
    RECT strip = area;
    if (rect_empty(moved)) {
        strip = area;
    } else if (dy == 0 || dx == 0) {
        // The strip is on the side the pixels came from. In the example with dy = -10 the moved
        // part ends at 90, so the strip runs from 90 to 100.
        if (dx > 0) strip.right = moved.left;
        if (dx < 0) strip.left = moved.right;
        if (dy > 0) strip.bottom = moved.top;
        if (dy < 0) strip.top = moved.bottom;
        if (dx == 0 && dy == 0) strip = RECT{0, 0, 0, 0};
    }
    if (rect_empty(strip)) return NULLREGION;
    if (update) *update = strip;
    if (flags & SW_INVALIDATE) InvalidateRect(hwnd, &strip, (flags & SW_ERASE) ? 1 : 0);
    return SIMPLEREGION;
}

// ---- subclassing, properties, registered messages ---------------------------------------------------

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

BOOL SetPropA(HWND hwnd, const char* name, HANDLE value) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Keys are folded to lower case here and in the two functions below, so a property set as
    // "Data" is found as "DATA". Setting a name again replaces its value.
    w->properties[lower(name)] = value;
    return 1;
}

HANDLE GetPropA(HWND hwnd, const char* name) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->properties.find(lower(name));
    return it == w->properties.end() ? nullptr : it->second;
}

HANDLE RemovePropA(HWND hwnd, const char* name) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w || !name) return nullptr;
    auto it = w->properties.find(lower(name));
    if (it == w->properties.end()) return nullptr;
    HANDLE value = it->second;
    w->properties.erase(it);
    return value;
}

UINT RegisterWindowMessageA(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = global();
    std::lock_guard lock(s.mutex);
    // emplace leaves an existing entry alone, so callers that register the same name get the same
    // number, and the counter moves only for a new name.
    auto [it, made] = s.registered_messages.emplace(lower(name), s.next_message);
    if (made) ++s.next_message;
    return it->second;
}

// ---- places, sizes, visibility -------------------------------------------------------------------

BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect ? 1 : 0; }
// Windows here have no frame or caption: GetWindowRect and the client area share their top left
// corner. No margin has to be added, so the rectangle stays as it is.
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? 1 : 0; }

namespace {

// The screen position of the window's client origin: its own place plus its parents' (children).
bool origin_locked(HWND hwnd, POINT* out) {
    POINT p{0, 0};
    // The depth limit stops the walk if parent links should ever form a loop.
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        auto w = find_locked(hwnd);
        if (!w) return depth > 0;
        p.x += w->x;
        p.y += w->y;
        // A top-level window's place is already in screen coordinates; its parent field names an
        // owner, whose position must not be added.
        if (!(w->style & WS_CHILD)) break;
        hwnd = w->parent;
    }
    *out = p;
    return true;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, RECT* out) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    POINT o;
    if (!w || !out || !origin_locked(hwnd, &o)) return 0;
    *out = RECT{o.x, o.y, o.x + w->width, o.y + w->height};
    return 1;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
    std::lock_guard lock(global().mutex);
    POINT o;
    if (!point || !find_or_fail_locked(hwnd) || !origin_locked(hwnd, &o)) return 0;
    point->x += o.x;
    point->y += o.y;
    return 1;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
    std::lock_guard lock(global().mutex);
    POINT o;
    if (!point || !find_or_fail_locked(hwnd) || !origin_locked(hwnd, &o)) return 0;
    point->x -= o.x;
    point->y -= o.y;
    return 1;
}

// Changes place, size and visibility under the lock, then sends the resulting messages after
// releasing it, so the procedure sees the finished state.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
    bool resized = false, shown = false;
    RECT client{0, 0, 0, 0};
    {
        std::lock_guard lock(global().mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return 0;
        if (!(flags & SWP_NOMOVE)) {
            w->x = x;
            w->y = y;
        }
        // A window made without a size gets its surface when it is first given one.
        if (!(flags & SWP_NOSIZE) && (w->surface || !w->message_only) && width > 0 && height > 0 &&
            (width != w->width || height != w->height || !w->surface)) {
            platform::gdi::set_window_surface_provider(window_surface_of);
            HDC screen = GetDC(nullptr);
            HBITMAP surface = CreateCompatibleBitmap(screen, width, height);
            if (!surface) {
                ReleaseDC(nullptr, screen);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return 0;
            }
            // The old picture is kept from the top left corner and the rest stays white: going
            // from 100 by 80 to 60 by 120 copies 60 by 80 pixels.
            HDC to = CreateCompatibleDC(screen), from = CreateCompatibleDC(screen);
            HGDIOBJ old_to = SelectObject(to, surface);
            PatBlt(to, 0, 0, width, height, WHITENESS);
            if (w->surface) {
                HGDIOBJ old_from = SelectObject(from, w->surface);
                BitBlt(to, 0, 0, std::min(width, w->width), std::min(height, w->height), from, 0, 0, SRCCOPY);
                SelectObject(from, old_from);
            }
            SelectObject(to, old_to);
            DeleteDC(to);
            DeleteDC(from);
            ReleaseDC(nullptr, screen);
            if (w->surface) DeleteObject(w->surface);
            w->surface = surface;
            w->width = width;
            w->height = height;
            // The whole client area is invalid after a resize, because the layout may depend on
            // the size even where old pixels were kept.
            w->update = client_of(*w);
            resized = true;
        }
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            w->update = client_of(*w);
            shown = true;
        }
        client = client_of(*w);
    }
    // Sent only if the size really changed, and it carries the client size without the bars. It
    // comes before WM_SHOWWINDOW, so the window is laid out when it learns that it is shown.
    if (resized) SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    if (shown) SendMessageA(hwnd, WM_SHOWWINDOW, 1, 0);
    return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

// SW_HIDE hides and any other command shows. The result is the earlier visibility, not success.
BOOL ShowWindow(HWND hwnd, int command) {
    bool before = false;
    {
        std::lock_guard lock(global().mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return 0;
        before = (w->style & WS_VISIBLE) != 0;
        if (command == SW_HIDE) {
            w->style &= ~WS_VISIBLE;
        } else {
            w->style |= WS_VISIBLE;
            // A window that was hidden has to be painted anew; one already visible keeps its
            // picture.
            if (!before) w->update = client_of(*w);
        }
    }
    if (before != (command != SW_HIDE)) SendMessageA(hwnd, WM_SHOWWINDOW, command != SW_HIDE ? 1 : 0, 0);
    return before ? 1 : 0;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    return w && (w->style & WS_VISIBLE) ? 1 : 0;
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    return w && (w->style & WS_MINIMIZE) ? 1 : 0;
}

HWND GetParent(HWND hwnd) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    return w ? w->parent : nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    // Only the owner can be asked for. A child's parent field is not an owner, so children give
    // null.
    if (!w || command != GW_OWNER || (w->style & WS_CHILD)) return nullptr;
    return w->parent;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    if ((flags & RDW_INVALIDATE) && !InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? 1 : 0)) return 0;
    // With RDW_UPDATENOW the painting is finished when this returns; otherwise it waits for the
    // owner's message loop.
    return (flags & RDW_UPDATENOW) ? UpdateWindow(hwnd) : IsWindow(hwnd);
}

// ---- timers ----------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT period, TIMERPROC) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    // Periods below 10 are raised to 10. With the scripted clock at 1000, a period of 5 falls due
    // at 1010. Setting an id again replaces the timer and starts its period over.
    const UINT p = std::max<UINT>(period, 10);
    w->timers[id] = window_timer{p, s.scripted_clock + p, false};
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    return w->timers.erase(id) ? 1 : 0;
}

DWORD GetTickCount() { return tick(); }

// ---- capture, cursors, pointer, keys -------------------------------------------------------------

namespace {

// The physical button behind a logical button message (buttons swap with SM_SWAPBUTTON), and
// whether the message presses (1), releases (0) or moves (-1).
int button_of(UINT message, bool swapped, int* press) {
    *press = -1;
    int logical = 0;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: *press = 1, logical = VK_LBUTTON; break;
        case WM_LBUTTONUP: *press = 0, logical = VK_LBUTTON; break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: *press = 1, logical = VK_RBUTTON; break;
        case WM_RBUTTONUP: *press = 0, logical = VK_RBUTTON; break;
        case WM_MBUTTONDOWN: *press = 1, logical = VK_MBUTTON; break;
        case WM_MBUTTONUP: *press = 0, logical = VK_MBUTTON; break;
        default: return 0;
    }
    // Messages name logical buttons and the key table physical ones. With swapped buttons
    // WM_LBUTTONDOWN therefore marks VK_RBUTTON as down.
    if (swapped && logical == VK_LBUTTON) return VK_RBUTTON;
    if (swapped && logical == VK_RBUTTON) return VK_LBUTTON;
    return logical;
}

// Builds the MK_ flags of a mouse message from the key table. It undoes the swap of button_of, so
// a logical left press reads as MK_LBUTTON either way.
WPARAM mouse_keys_locked() {
    const auto& s = global();
    const bool sw = s.swapped;
    WPARAM keys = 0;
    if (s.key_down[sw ? VK_RBUTTON : VK_LBUTTON]) keys |= MK_LBUTTON;
    if (s.key_down[sw ? VK_LBUTTON : VK_RBUTTON]) keys |= MK_RBUTTON;
    if (s.key_down[VK_MBUTTON]) keys |= MK_MBUTTON;
    if (s.key_down[VK_SHIFT]) keys |= MK_SHIFT;
    if (s.key_down[VK_CONTROL]) keys |= MK_CONTROL;
    return keys;
}

void set_key_locked(int key, bool down) {
    auto& s = global();
    if (key < 0 || key > 255) return;
    // Only the change from up to down counts as a press, so repeated downs of a held key do not
    // set the mark again after GetAsyncKeyState has cleared it.
    if (down && !s.key_down[key]) s.key_pressed[key] = true;
    s.key_down[key] = down;
}

}  // namespace

HWND SetCapture(HWND hwnd) {
    HWND previous = nullptr;
    {
        std::lock_guard lock(global().mutex);
        if (!find_or_fail_locked(hwnd)) return nullptr;
        // Exchanged in one step under the lock, so the previous holder is known exactly. It is
        // told after the release, since its procedure may itself ask for the capture.
        previous = std::exchange(global().capture, hwnd);
    }
    if (previous && previous != hwnd) SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = nullptr;
    {
        std::lock_guard lock(global().mutex);
        previous = std::exchange(global().capture, nullptr);
    }
    if (previous) SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    return 1;
}

HWND GetCapture() {
    std::lock_guard lock(global().mutex);
    return global().capture;
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (!instance) {
        // System cursors are compared by the identifier's value, as these names are small integers
        // and not strings. Loading one again returns the same handle.
        if (name == IDC_ARROW) return cursor_handle(&g_arrow);
        if (name == IDC_CROSS) return cursor_handle(&g_cross);
        if (name == IDC_WAIT) return cursor_handle(&g_wait);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (id >= 0x10000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& s = global();
    std::lock_guard lock(s.mutex);
    // A new object on each load, so the caller owns the handle and releases it with DestroyCursor.
    s.cursors.push_back(std::make_unique<cursor_object>(cursor_object{"resource " + std::to_string(id), false}));
    return cursor_handle(s.cursors.back().get());
}

BOOL DestroyCursor(HCURSOR cursor) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    for (auto it = s.cursors.begin(); it != s.cursors.end(); ++it) {
        if (cursor_handle(it->get()) != cursor) continue;
        // The current cursor must not keep a handle whose object is about to be freed.
        if (s.cursor == cursor) s.cursor = nullptr;
        s.cursors.erase(it);
        return 1;
    }
    // The shared ones stay.
    return cursor == cursor_handle(&g_arrow) || cursor == cursor_handle(&g_cross) || cursor == cursor_handle(&g_wait);
}

// Returns the previous cursor, so a caller can put it back after showing a temporary one.
HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard lock(global().mutex);
    return std::exchange(global().cursor, cursor);
}

HCURSOR GetCursor() {
    std::lock_guard lock(global().mutex);
    return global().cursor;
}

int ShowCursor(BOOL show) {
    std::lock_guard lock(global().mutex);
    return global().show_count += show ? 1 : -1;
}

BOOL GetCursorPos(POINT* out) {
    if (!out) return 0;
    std::lock_guard lock(global().mutex);
    *out = global().pointer;
    return 1;
}

BOOL SetCursorPos(int x, int y) {
    HWND capture = nullptr;
    POINT client{0, 0};
    {
        auto& s = global();
        std::lock_guard lock(s.mutex);
        const bool moved = s.pointer.x != x || s.pointer.y != y;
        s.pointer = POINT{x, y};
        POINT o;
        // Only a window holding the capture is told about a move made this way, and only if the
        // pointer really moved. The point is converted to that window's client coordinates.
        if (moved && s.capture && origin_locked(s.capture, &o)) {
            capture = s.capture;
            client = POINT{x - o.x, y - o.y};
        }
    }
    if (capture) {
        WPARAM keys = 0;
        {
            std::lock_guard lock(global().mutex);
            keys = mouse_keys_locked();
        }
        PostMessageA(capture, WM_MOUSEMOVE, keys, MAKELPARAM(client.x, client.y));
    }
    return 1;
}

SHORT GetKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    std::lock_guard lock(global().mutex);
    return global().key_down[key] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    auto& s = global();
    std::lock_guard lock(s.mutex);
    // The high bit says that the key is down now, the low bit that it was pressed since the last
    // call. A key pressed and released between two calls gives 1 once, then 0.
    int v = s.key_down[key] ? 0x8000 : 0;
    if (std::exchange(s.key_pressed[key], false)) v |= 1;
    return static_cast<SHORT>(v);
}

// The window takes over the region, so the caller must not delete it or use it afterwards. A null
// region removes the current one.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    HRGN old = nullptr;
    {
        std::lock_guard lock(global().mutex);
        auto w = find_or_fail_locked(hwnd);
        if (!w) return 0;
        old = std::exchange(w->region, region);
    }
    if (old) DeleteObject(old);
    if (redraw) InvalidateRect(hwnd, nullptr, 1);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN out) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w || !w->region || !out) return ERROR;
    // Copies into the caller's region, so the window keeps its own and no handle is shared.
    return CombineRgn(out, w->region, nullptr, RGN_COPY);
}

// Answers from the test script instead of showing a dialog. The call is recorded first, so a test
// sees it even if the script is empty and the call counts as cancelled.
BOOL ChooseColorA(CHOOSECOLORA* choose) {
    if (!choose) return 0;
    auto& s = global();
    std::lock_guard lock(s.mutex);
    s.dialogs.push_back(testing::dialog_record{testing::dialog::choose_color, choose->hwndOwner,
                                               (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0});
    if (s.dialog_script.empty()) return 0;
    const testing::dialog_answer a = s.dialog_script.front();
    s.dialog_script.pop_front();
    // The answer is already taken from the script here, so one meant for another kind of dialog is
    // used up and acts as a cancel.
    if (a.kind != testing::dialog::choose_color || !a.ok) return 0;
    choose->rgbResult = a.colour & 0x00FFFFFF;
    return 1;
}

BOOL GetSaveFileNameA(OPENFILENAMEA* choose) {
    if (!choose) return 0;
    auto& s = global();
    std::lock_guard lock(s.mutex);
    testing::dialog_record r{testing::dialog::save_file, choose->hwndOwner, 0};
    // The filter is a run of strings closed by an empty one. They are joined with a bar for the
    // record: "Text", "*.txt" becomes "Text|*.txt".
    for (const char* f = choose->lpstrFilter; f && *f; f += std::strlen(f) + 1) {
        if (!r.filter.empty()) r.filter += '|';
        r.filter += f;
    }
    r.flags = choose->Flags;
    s.dialogs.push_back(r);
    if (s.dialog_script.empty()) return 0;
    const testing::dialog_answer a = s.dialog_script.front();
    s.dialog_script.pop_front();
    if (a.kind != testing::dialog::save_file || !a.ok || !choose->lpstrFile) return 0;
    // The terminator counts too: a name of 9 characters needs room for 10. A name that does not
    // fit is not cut; the call fails and leaves the buffer alone.
    if (a.file.size() + 1 > choose->nMaxFile) return 0;
    std::memcpy(choose->lpstrFile, a.file.c_str(), a.file.size() + 1);
    return 1;
}

namespace {

HMENU menu_new() {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    const std::uintptr_t h = s.next_menu++;
    s.menus[h] = std::make_unique<menu_object>();
    return reinterpret_cast<HMENU>(h);
}

}  // namespace

HMENU CreateMenu() { return menu_new(); }
HMENU CreatePopupMenu() { return menu_new(); }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    menu_object* m = menu_locked(s, menu);
    // For a popup the id must be the handle of an existing menu. From then on it goes away
    // together with this one.
    if (!m || ((flags & MF_POPUP) && !menu_locked(s, reinterpret_cast<HMENU>(id)))) return 0;
    m->items.push_back(menu_item{flags, id, text ? text : ""});
    return 1;
}

BOOL DestroyMenu(HMENU menu) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    if (!menu_locked(s, menu)) return 0;
    // Windows still showing this menu drop it first; otherwise destroying them later would use a
    // handle that is gone.
    for (auto& [k, w] : s.windows)
        if (w->menu == menu) w->menu = nullptr;
    destroy_menu_locked(s, menu);
    return 1;
}

// Replaces the window's menu without destroying the old one, which the caller must still destroy.
// The menu attached when the window is destroyed goes with it.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w || (menu && !menu_locked(s, menu))) return 0;
    w->menu = menu;
    return 1;
}

HMENU GetMenu(HWND hwnd) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    auto w = find_locked(hwnd);
    return w ? w->menu : nullptr;
}

// Changes just the check mark and returns the earlier one. The value 0xFFFFFFFF for an unknown
// item cannot be mistaken for a state, which is 0 or MF_CHECKED.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    menu_item* item = command_locked(s, menu, id);
    if (!item) return 0xFFFFFFFF;
    const DWORD before = item->flags & MF_CHECKED;
    item->flags = (item->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return before;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    menu_item* item = command_locked(s, menu, id);
    if (!item) return -1;
    const BOOL before = static_cast<BOOL>(item->flags & (MF_GRAYED | MF_DISABLED));
    // Both disabling bits are replaced together, so passing neither of them enables the item
    // whichever one it had.
    item->flags = (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return before;
}

UINT GetMenuState(HMENU menu, UINT id, UINT) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    menu_item* item = command_locked(s, menu, id);
    return item ? item->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED) : 0xFFFFFFFF;
}

// ---- dropped files and class cursors ---------------------------------------------------------------

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    std::lock_guard lock(global().mutex);
    if (auto w = find_or_fail_locked(hwnd)) w->accepts_files = accept != 0;
}

namespace {

// Compares the handle with the addresses in the list instead of dereferencing it, so a drop that
// was already finished is simply not found.
drop_object* drop_locked(HDROP drop) {
    for (const auto& d : global().drops)
        if (reinterpret_cast<HDROP>(d.get()) == drop) return d.get();
    return nullptr;
}

}  // namespace

UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT n) {
    std::lock_guard lock(global().mutex);
    const drop_object* d = drop_locked(drop);
    if (!d) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(d->files.size());
    if (index >= d->files.size()) return 0;
    const std::string& name = d->files[index];
    // Without a buffer the result is the length without the terminator, so a caller needs to
    // allocate one byte more.
    if (!buffer) return static_cast<UINT>(name.size());
    if (n == 0) return 0;
    // One byte is kept for the terminator, so a longer name is cut; n is known not to be 0 here,
    // and n - 1 cannot wrap.
    const std::size_t copied = std::min<std::size_t>(name.size(), n - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
    return static_cast<UINT>(copied);
}

// Frees the file list; the handle is invalid from then on. An unknown handle is ignored.
void DragFinish(HDROP drop) {
    std::lock_guard lock(global().mutex);
    auto& drops = global().drops;
    for (auto it = drops.begin(); it != drops.end(); ++it) {
        if (reinterpret_cast<HDROP>(it->get()) != drop) continue;
        drops.erase(it);
        return;
    }
}

LONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    if (index != GCLP_HCURSOR) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    SetLastError(0);
    const LONG_PTR previous = reinterpret_cast<LONG_PTR>(w->cls->cursor);
    // The class is shared, so this changes the default cursor for its other windows too.
    w->cls->cursor = reinterpret_cast<HCURSOR>(value);
    return previous;
}

LONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
    std::lock_guard lock(global().mutex);
    auto w = find_or_fail_locked(hwnd);
    if (!w) return 0;
    if (index != GCLP_HCURSOR) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return reinterpret_cast<LONG_PTR>(w->cls->cursor);
}

}  // namespace win

namespace win::testing {

// Plays a file drop onto a window. It fails unless the window asked for drops, and the list stays
// in the state until the receiver calls DragFinish.
bool drop_files(HWND hwnd, const std::vector<std::string>& files) {
    HDROP drop = nullptr;
    {
        std::lock_guard lock(global().mutex);
        auto w = find_locked(hwnd);
        if (!w || !w->accepts_files) return false;
        global().drops.push_back(std::make_unique<drop_object>(drop_object{files}));
        drop = reinterpret_cast<HDROP>(global().drops.back().get());
    }
    PostMessageA(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    pump();
    return true;
}

std::size_t drops_pending() {
    std::lock_guard lock(global().mutex);
    return global().drops.size();
}

DWORD clock_now() { return tick(); }

void set_clock_source(clock_source_fn source, void* context) {
    // The context is stored before the source, so a thread that already sees the new source also
    // finds its context.
    g_clock_context.store(context);
    g_clock_source.store(source);
}

// Moves the tick count and the timers forward together without waiting. The timer messages are
// only marked here; a message loop or pump() has to deliver them.
void advance_clock(DWORD milliseconds) {
    g_clock_offset.fetch_add(milliseconds);
    auto& s = global();
    std::lock_guard lock(s.mutex);
    s.scripted_clock += milliseconds;
    for (auto& [k, w] : s.windows) {
        bool due = false;
        for (auto& [id, t] : w->timers) {
            if (t.due > s.scripted_clock) continue;
            t.pending = due = true;
            // One WM_TIMER however many periods passed; the next one a period from now.
            t.due = s.scripted_clock + t.period;
        }
        if (due) w->owner->wake.notify_all();
    }
}

bool snapshot_png(HWND hwnd, const std::string& path) { return snapshot_png(hwnd, path, snapshot_area::client); }

// Runs the thread's messages until none is left. A procedure that gets WM_PAINT must validate its
// window, or the same message comes back and this does not return.
void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Taking WM_QUIT cleared the flag. It is set again so that the program's own message
            // loop still sees it and ends.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        DispatchMessageA(&m);
    }
}

// Plays one mouse message at a client position of hwnd: updates the button and pointer state, then
// posts it to the window with the capture, if there is one, and runs the queue.
void send_mouse(HWND hwnd, UINT message, int x, int y) {
    HWND target = nullptr;
    POINT at{x, y};
    WPARAM keys = 0;
    bool set_cursor = false;
    {
        auto& s = global();
        std::lock_guard lock(s.mutex);
        // The button goes up or down even when the window has gone meanwhile.
        int press = -1;
        if (const int button = button_of(message, s.swapped, &press)) set_key_locked(button, press == 1);
        POINT o;
        if (!find_locked(hwnd) || !origin_locked(hwnd, &o)) return;
        s.pointer = POINT{o.x + x, o.y + y};
        keys = mouse_keys_locked();
        target = s.capture ? s.capture : hwnd;
        // With hwnd at (100, 50), the position (5, 5) is (105, 55) on the screen; for a capturing
        // window at (90, 40) that becomes (15, 15).
        if (target != hwnd && origin_locked(target, &o)) at = POINT{s.pointer.x - o.x, s.pointer.y - o.y};
        // The cursor question goes out for moves only and not during a capture, when the capturing
        // window keeps control of the cursor.
        set_cursor = message == WM_MOUSEMOVE && !s.capture;
    }
    if (set_cursor) SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, message));
    PostMessageA(target, message, keys, MAKELPARAM(at.x, at.y));
    pump();
}

void key_down(HWND hwnd, int key, char character) {
    {
        std::lock_guard lock(global().mutex);
        // The key table is updated before the messages run, so a handler that calls GetKeyState
        // already finds the key down.
        set_key_locked(key, true);
    }
    PostMessageA(hwnd, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    if (character) PostMessageA(hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(character)), 1);
    pump();
}

void key_up(HWND hwnd, int key) {
    {
        std::lock_guard lock(global().mutex);
        set_key_locked(key, false);
    }
    PostMessageA(hwnd, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001u));
    pump();
}

// Acts like a held key: several downs followed by a single up. A count of 0 or less still gives
// one press.
void press_key(HWND hwnd, int key, char character, int repeats) {
    for (int i = 0; i < std::max(repeats, 1); ++i) key_down(hwnd, key, character);
    key_up(hwnd, key);
}

void set_swap_buttons(bool swapped) {
    std::lock_guard lock(global().mutex);
    global().swapped = swapped;
}

// Starts a fresh script: answers left from an earlier one and the record of dialogs shown so far
// are both dropped.
void answer_dialogs(const std::vector<dialog_answer>& script) {
    std::lock_guard lock(global().mutex);
    global().dialog_script.assign(script.begin(), script.end());
    global().dialogs.clear();
}

bool choose_menu(HWND hwnd, UINT id) {
    const HMENU menu = GetMenu(hwnd);
    if (!menu) return false;
    // Sent before the state is read, because programs use it to enable or grey items just before
    // the menu opens. A disabled or unknown item is then refused, as a user could not pick it.
    SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    if (state == 0xFFFFFFFF || (state & (MF_GRAYED | MF_DISABLED))) return false;
    SendMessageA(hwnd, WM_COMMAND, id, 0);
    pump();
    return true;
}

std::vector<dialog_record> dialogs_shown() {
    std::lock_guard lock(global().mutex);
    return global().dialogs;
}

// Makes the n-th valid registration from now fail, so 1 means the next one. Zero or a negative
// number switches it off.
void fail_class_registration(int n) {
    std::lock_guard lock(global().mutex);
    global().fail_registration = std::max(n, 0);
}

std::string cursor_name(HCURSOR cursor) {
    if (!cursor) return "";
    auto& s = global();
    std::lock_guard lock(s.mutex);
    for (cursor_object* c : {&g_arrow, &g_cross, &g_wait})
        if (cursor_handle(c) == cursor) return c->name;
    for (const auto& c : s.cursors)
        if (cursor_handle(c.get()) == cursor) return c->name;
    return "";
}

int cursor_show_count() {
    std::lock_guard lock(global().mutex);
    return global().show_count;
}

// Counts windows of any thread, message-only ones included, so a test can see whether some were
// left behind.
std::size_t live_window_count() {
    std::lock_guard lock(global().mutex);
    return global().windows.size();
}

namespace {

// The thumb of one bar along a track of `length` pixels: {start, size}, size 0 for none.
std::pair<int, int> thumb_of(const SCROLLINFO& b, int length) {
    const int64_t range = int64_t{b.nMax} - b.nMin + 1;
    const int64_t top = int64_t{b.nMax} - std::max<int64_t>(int64_t{b.nPage} - 1, 0);
    // If the page covers the whole range there is nowhere to scroll. Leaving here also keeps the
    // division by top - nMin below from dividing by zero.
    if (length <= 0 || range <= 1 || top <= b.nMin) return {0, 0};
    int64_t size = b.nPage == 0 ? length : length * int64_t{b.nPage} / range;
    // The minimum itself is limited to the track length, since clamp needs its lower bound not to
    // exceed the upper one.
    size = std::clamp<int64_t>(size, std::min(kScrollThumbMinimum, length), length);
    const int64_t start = (std::clamp<int64_t>(b.nPos, b.nMin, top) - b.nMin) * (length - size) / (top - b.nMin);
    return {static_cast<int>(start), static_cast<int>(size)};
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    if (rect_empty(r)) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

}  // namespace

// Saves the client area, or the whole window with its scroll bars painted in. The window's bitmap
// has no bars, so they are drawn into a copy from the settings, and the window itself stays
// unchanged.
bool snapshot_png(HWND hwnd, const std::string& path, snapshot_area area) {
    RECT client;
    int width = 0, height = 0;
    DWORD style = 0;
    SCROLLINFO bars[2] = {};
    {
        std::lock_guard lock(global().mutex);
        auto w = find_locked(hwnd);
        if (!w || !w->surface) return false;
        client = client_of(*w);
        width = w->width;
        height = w->height;
        style = w->style;
        // Size, style and bars are copied under one lock, so the picture is drawn from a
        // consistent set after the release; GetDC needs the mutex free.
        bars[SB_HORZ] = w->bars[SB_HORZ];
        bars[SB_VERT] = w->bars[SB_VERT];
    }
    if (area == snapshot_area::client) {
        width = client.right;
        height = client.bottom;
    }
    if (width <= 0 || height <= 0 || (area == snapshot_area::client && rect_empty(client))) return false;
    HDC window_dc = GetDC(hwnd);
    HDC shot_dc = CreateCompatibleDC(window_dc);
    HBITMAP shot = CreateCompatibleBitmap(window_dc, width, height);
    HGDIOBJ old_shot = SelectObject(shot_dc, shot);
    // Copies the client part only; the strips to the right and below are filled by the bars that
    // take that room.
    BitBlt(shot_dc, 0, 0, client.right, client.bottom, window_dc, 0, 0, SRCCOPY);
    if (area == snapshot_area::window) {
        if (style & WS_HSCROLL) {
            fill(shot_dc, RECT{0, client.bottom, client.right, height}, kScrollTrackColour);
            const auto [start, size] = thumb_of(bars[SB_HORZ], client.right);
            if (size > 0) fill(shot_dc, RECT{start, client.bottom, start + size, height}, kScrollThumbColour);
        }
        if (style & WS_VSCROLL) {
            fill(shot_dc, RECT{client.right, 0, width, client.bottom}, kScrollTrackColour);
            const auto [start, size] = thumb_of(bars[SB_VERT], client.bottom);
            if (size > 0) fill(shot_dc, RECT{client.right, start, width, start + size}, kScrollThumbColour);
        }
        if ((style & WS_HSCROLL) && (style & WS_VSCROLL))
            fill(shot_dc, RECT{client.right, client.bottom, width, height}, kScrollCornerColour);
    }
    const bool ok = platform::gdi::testing::save_png(shot_dc, path);
    // The bitmap is deselected before it is deleted, because GDI does not delete an object that is
    // selected into a DC.
    SelectObject(shot_dc, old_shot);
    DeleteObject(shot);
    DeleteDC(shot_dc);
    ReleaseDC(hwnd, window_dc);
    return ok;
}

}  // namespace win::testing
