#include "platform/user/user.h"

#include <link.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win {
namespace {

struct thread_queue;

struct sent_message {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<thread_queue> sender;
};

struct thread_queue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<sent_message>> sent;
    bool quit = false;
    int quit_code = 0;
    bool alive = true;
    std::condition_variable wake;
};

struct window_class {
    std::string name;
    HINSTANCE module;
    WNDPROC proc;
    int extra_bytes;
    ATOM atom;
    int windows = 0;
};

struct window {
    HWND handle;
    std::shared_ptr<window_class> cls;
    std::shared_ptr<thread_queue> owner;
    std::vector<unsigned char> extra;
    LONG_PTR user_data = 0;
    bool message_only;
    std::string title;
    bool destroying = false;
};

// One lock over classes, windows and queues: the emulation serves a handful of windows.
struct state {
    std::mutex mutex;
    std::vector<std::shared_ptr<window_class>> classes;
    std::map<std::uintptr_t, std::shared_ptr<window>> windows;
    std::uintptr_t next_handle = 0x10010;
    ATOM next_atom = 0xC000;
};

// Never destroyed: thread exit handlers of other threads may still run during process exit.
state& global() {
    static state* s = new state;
    return *s;
}

std::uintptr_t key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

bool is_atom(const char* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

bool class_matches(const window_class& c, const char* name) {
    if (is_atom(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    return ::strcasecmp(c.name.c_str(), name) == 0;
}

DWORD tick() {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<DWORD>(ms.count());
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

thread_local queue_holder current;

std::shared_ptr<thread_queue> my_queue_locked() {
    if (!current.queue) current.queue = std::make_shared<thread_queue>();
    return current.queue;
}

void complete(sent_message& m, LRESULT result) {
    m.result = result;
    m.done = true;
    if (m.sender) m.sender->wake.notify_all();
}

void thread_ended(thread_queue& q) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
    q.alive = false;
    for (auto it = s.windows.begin(); it != s.windows.end();) {
        if (it->second->owner.get() == &q) {
            --it->second->cls->windows;
            it = s.windows.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& m : q.sent) complete(*m, 0);
    q.sent.clear();
    q.posted.clear();
}

std::shared_ptr<window> find_locked(HWND hwnd) {
    auto& s = global();
    auto it = s.windows.find(key(hwnd));
    return it == s.windows.end() ? nullptr : it->second;
}

LRESULT call_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard lock(global().mutex);
        if (auto w = find_locked(hwnd)) proc = w->cls->proc;
    }
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

// Serves the oldest message sent to this thread, if any; the lock is released around the call.
bool serve_one_sent(std::unique_lock<std::mutex>& lock, thread_queue& q) {
    if (q.sent.empty()) return false;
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
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

HWND find_window(bool message_only, HWND after, const char* class_name, const char* window_name) {
    auto& s = global();
    std::lock_guard lock(s.mutex);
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
                std::uintptr_t start = info->dlpi_addr + ph.p_vaddr - ph.p_offset;
                if (*out == 0 || start < *out) *out = start;
            }
            return 1;  // the program only
        },
        &base);
    return reinterpret_cast<HMODULE>(base);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 ||
        is_atom(wc->lpszClassName) || *wc->lpszClassName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& s = global();
    std::lock_guard lock(s.mutex);
    for (const auto& c : s.classes) {
        if (c->module == wc->hInstance && class_matches(*c, wc->lpszClassName)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    ATOM atom = s.next_atom++;
    if (s.next_atom == 0) s.next_atom = 0xC000;
    s.classes.push_back(std::make_shared<window_class>(
        window_class{wc->lpszClassName, wc->hInstance, wc->lpfnWndProc, wc->cbWndExtra, atom}));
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

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    if (!class_name || (parent != nullptr && parent != HWND_MESSAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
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
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto w = std::make_shared<window>();
        w->handle = hwnd = reinterpret_cast<HWND>(s.next_handle);
        s.next_handle += 2;
        w->cls = cls;
        w->owner = my_queue_locked();
        w->extra.assign(static_cast<std::size_t>(cls->extra_bytes), 0);
        w->message_only = parent == HWND_MESSAGE;
        w->title = window_name ? window_name : "";
        ++cls->windows;
        proc = cls->proc;
        s.windows.emplace(key(hwnd), std::move(w));
    }
    CREATESTRUCTA cs{param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
                     window_name, class_name, ex_style};
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    auto& s = global();
    {
        std::lock_guard lock(s.mutex);
        auto w = find_locked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->owner != current.queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        if (w->destroying) return 1;
        w->destroying = true;
    }
    call_procedure(hwnd, WM_DESTROY, 0, 0);
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(key(hwnd));
    if (it != s.windows.end()) {
        --it->second->cls->windows;
        s.windows.erase(it);
    }
    return 1;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(global().mutex);
    return find_locked(hwnd) ? 1 : 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    SetLastError(0);
    LONG_PTR previous = 0;
    if (index == GWLP_USERDATA) {
        previous = w->user_data;
        w->user_data = value;
    } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&previous, w->extra.data() + index, sizeof previous);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
    }
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    std::lock_guard lock(global().mutex);
    auto w = find_locked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR value = 0;
    if (index == GWLP_USERDATA) {
        value = w->user_data;
    } else if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&value, w->extra.data() + index, sizeof value);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
    }
    return value;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    auto& s = global();
    std::unique_lock lock(s.mutex);
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto q = my_queue_locked();
    if (hwnd) {
        auto w = find_locked(hwnd);
        if (!w || w->owner != q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    for (;;) {
        if (serve_one_sent(lock, *q)) continue;
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (in_filter(*it, hwnd, filter_min, filter_max)) {
                *msg = *it;
                q->posted.erase(it);
                return msg->message == WM_QUIT ? 0 : 1;
            }
        }
        if (q->quit) {
            q->quit = false;
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0, tick(), {0, 0}};
            return 0;
        }
        q->wake.wait(lock);
    }
}

BOOL TranslateMessage(const MSG*) { return 0; }

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return call_procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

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

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto& s = global();
    std::unique_lock lock(s.mutex);
    auto w = find_locked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto me = my_queue_locked();
    if (w->owner == me) {
        WNDPROC proc = w->cls->proc;
        lock.unlock();
        return proc(hwnd, message, wparam, lparam);
    }
    auto target = w->owner;
    auto m = std::make_shared<sent_message>(sent_message{hwnd, message, wparam, lparam, 0, false, me});
    target->sent.push_back(m);
    target->wake.notify_all();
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

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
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
    return find_window(parent == HWND_MESSAGE, child_after, class_name, window_name);
}

}  // namespace win
