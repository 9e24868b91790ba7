// What every ready-made window shares: its class for the library's module, its state record under
// a memory tag of its own, the component hooks and the close notification.
#include <algorithm>
#include <cstring>

#include "gui_windows.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_inst.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"
#include "runtime/sync_obj.h"

using namespace win;

namespace {

// Hook 4: (image, group, window, message | key flags << 16, x, y); hook 5: (image, group,
// window, x, y). A zero answer means the hook took the message.
using mouse_hook_fn = int32_t (*)(HIORRA, int32_t, HWND, uint32_t, int64_t, int64_t);
using cursor_hook_fn = int32_t (*)(HIORRA, int32_t, HWND, int64_t, int64_t);

settings_hook_fn hook_of(int32_t hook) {
    settings_hook_fn fn = nullptr;
    ORb_settings_hook_func_get(hook, &fn);
    return fn;
}

template <class Call>
int64_t under_read_lock(settings_hook_fn fn, bool* called, Call&& call) {
    *called = false;
    if (!fn || !ORr_lock_ext(0)) return 1;
    *called = true;
    const int64_t answer = call(fn);
    if (!ORr_unlock_ext(0)) KR_ERR_TEXT(-2904, 0, 1, "Can't unlock data");
    return answer;
}

}  // namespace

HINSTANCE gui_module() {
    void* module = nullptr;
    KR_inst_data_get(&module);
    return static_cast<HINSTANCE>(module);
}

int32_t gui_class_register(const char* name, UINT style, WNDPROC procedure, int32_t extra_bytes, HCURSOR cursor,
                           int32_t stock_brush) {
    if (GetClassInfoA(gui_module(), name, nullptr)) return KR_error_check();
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.cbWndExtra = extra_bytes;
    wc.hInstance = gui_module();
    wc.hCursor = cursor;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(stock_brush));
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) KR_ERR_TEXT(-6000, 0, 0, "RegisterClass failed");
    return KR_error_check();
}

int32_t gui_class_unregister(const char* name) {
    if (!UnregisterClassA(name, gui_module())) KR_ERR_TEXT(-6040, 0, 0, "UnregisterClass failed");
    return KR_error_check();
}

bool gui_class_is(HWND window, const char* name, int buffer_size) {
    char buffer[64] = {};
    if (buffer_size > static_cast<int>(sizeof buffer)) buffer_size = sizeof buffer;
    return GetClassNameA(window, buffer, buffer_size) > 0 && std::strcmp(buffer, name) == 0;
}

HWND gui_framed_window_create(const char* class_name, const char* title, DWORD style, int64_t x, int64_t y,
                              int64_t width, int64_t height, HWND parent) {
    RECT r{0, 0, static_cast<LONG>(std::clamp<int64_t>(width, 0, 32767)),
           static_cast<LONG>(std::clamp<int64_t>(height, 0, 32767))};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, 0);
    return CreateWindowExA(0, class_name, title, style, static_cast<int>(x), static_cast<int>(y), r.right - r.left,
                           r.bottom - r.top, parent, nullptr, gui_module(), nullptr);
}

void* gui_record_alloc(uint64_t size) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* record = KR_MEMM_ALLOC(tag, size);
    if (!record) {
        KR_ERR_TEXT(-1000, static_cast<int64_t>(size), 0, "Global memory has been depleted");
        return nullptr;
    }
    std::memset(record, 0, size);
    std::memcpy(record, &tag, sizeof tag);
    return record;
}

bool gui_record_free(void* record, uint64_t size) {
    if (!record) return true;
    KR_memm_tag tag;
    std::memcpy(&tag, record, sizeof tag);
    std::memset(record, 0, size);
    if (KR_MEMM_FREE(tag, record) != nullptr) {
        KR_ERR_TEXT(-3030, 0, 0, "Memory free failed");
        return false;
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return true;
}

void* gui_block_alloc(KR_memm_tag tag, uint64_t size) {
    void* block = KR_MEMM_ALLOC(tag, size);
    if (!block) {
        KR_ERR_TEXT(-1000, static_cast<int64_t>(size), 0, "Global memory has been depleted");
        return nullptr;
    }
    std::memset(block, 0, size);
    return block;
}

void gui_block_free(KR_memm_tag tag, void* block) {
    if (block) KR_MEMM_FREE(tag, block);
}

bool gui_hook_installed(int32_t hook) { return hook_of(hook) != nullptr; }

int64_t gui_mouse_hook(HIORRA image, int32_t group, HWND window, uint32_t message_and_keys, int64_t x, int64_t y,
                       bool* called) {
    return under_read_lock(hook_of(4), called, [&](settings_hook_fn fn) {
        return reinterpret_cast<mouse_hook_fn>(fn)(image, group, window, message_and_keys, x, y);
    });
}

int64_t gui_cursor_hook(HIORRA image, int32_t group, HWND window, int64_t x, int64_t y, bool* called) {
    return under_read_lock(hook_of(5), called, [&](settings_hook_fn fn) {
        return reinterpret_cast<cursor_hook_fn>(fn)(image, group, window, x, y);
    });
}

LRESULT gui_close_notify(HWND window, HWND owner, UINT_PTR id) {
    NMHDR header{window, id, WM_CLOSE};
    const LRESULT veto =
        owner && IsWindow(owner) ? SendMessageA(owner, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header)) : 0;
    if (veto == 0) DestroyWindow(window);
    return 0;
}

bool gui_image_valid(HIORRA image) { return image && iPX_image_is_valid && iPX_image_is_valid(image) != 0; }

namespace {

struct class_routines {
    int32_t (*register_class)();
    int32_t (*unregister_class)();
};

// The order of registration. The selection tool registers no class (its calls only answer the
// error count). The scanner's class is taken back with the others at detach: a class left behind
// would keep the procedure of a library that is no longer there.
const class_routines kClasses[kGuiClassSteps] = {
    {gui_window_class_register, gui_window_class_unregister},
    {gui_pan_class_register, gui_pan_class_unregister},
    {gui_magnify_class_register, gui_magnify_class_unregister},
    {gui_palette_class_register, gui_palette_class_unregister},
    {gui_select_class_register, gui_select_class_unregister},
    {iPX_GUI_thumbnail_class_register, iPX_GUI_thumbnail_class_unregister},
    {iPX_GUI_page_class_register, iPX_GUI_page_class_unregister},
    {gui_pixdump_class_register, gui_pixdump_class_unregister},
    {gui_histogram_class_register, gui_histogram_class_unregister},
    {gui_profile_class_register, gui_profile_class_unregister},
    {iPX_GUI_scan_class_register, iPX_GUI_scan_class_unregister},
};

// The steps made by the last registration.
int32_t g_registered[kGuiClassSteps] = {};

}  // namespace

// A window built without its layer (a weak routine that is absent) has nothing to register.
int32_t iPX_GUI_classes_register() {
    std::fill(std::begin(g_registered), std::end(g_registered), 0);
    for (int i = 0; i < kGuiClassSteps; ++i) {
        const int32_t before = KR_error_check();
        const int32_t after = kClasses[i].register_class ? kClasses[i].register_class() : before;
        if (after != 0) {
            // Stopped by an error that was there before: the step itself registered its class,
            // which goes back with the others.
            if (after == before) g_registered[i] = 1;
            return gui_classes_roll_back(g_registered);
        }
        g_registered[i] = 1;
    }
    return KR_error_check();
}

int32_t gui_classes_roll_back(int32_t* registered) {
    for (int i = 0; i < kGuiClassSteps; ++i) {
        if (registered[i] && kClasses[i].unregister_class) kClasses[i].unregister_class();
        registered[i] = 0;
    }
    return KR_error_check();
}

int32_t iPX_GUI_classes_unregister() { return gui_classes_roll_back(g_registered); }
