// What the pixel dump and the line profile window share (gui_tracking.h).
#include "gui_tracking.h"

#include <algorithm>
#include <cstring>

#include "dspl_draw.h"
#include "dspl_group.h"
#include "gui_windows.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"

using namespace win;

gui_image_rects gui_image_rects_of(HIORRA image, int32_t group, HWND image_window) {
    gui_image_rects r;
    iPX_dspl_image_draw(image, group, image_window, nullptr, &r.device);
    iPX_dspl_layout_get(image, group, &r.image, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r.image.width <= 0 || r.image.height <= 0)
        r.image = PXDsplRect{0, 0, ORb_width_get(image), ORb_height_get(image)};
    return r;
}

int64_t gui_point_to_pixel(int64_t p, int64_t d, int64_t dn, int64_t i, int64_t in) {
    const double step = dn > 1 && in > 1 ? static_cast<double>(in - 1) / static_cast<double>(dn - 1) : 0.0;
    return i + static_cast<int64_t>(step * static_cast<double>(p - d));
}

void gui_image_corner(HIORRA image, int32_t group, HWND image_window, int64_t* x, int64_t* y) {
    if (!gui_image_valid(image)) return;
    PXDsplRect device{0, 0, 0, 0};
    iPX_dspl_image_draw(image, group, image_window, nullptr, &device);
    *x = std::max<int64_t>(0, device.x);
    *y = std::max<int64_t>(0, device.y);
}

HFONT gui_tracking_font_create() {
    LOGFONTA lf{};
    lf.lfHeight = -14;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Courier New");
    return CreateFontIndirectA(&lf);
}

HWND gui_tracking_window_create(const char* class_name, const char* title, DWORD style, int64_t x, int64_t y,
                                int64_t width, int64_t height, HWND parent, void* record, uint64_t size) {
    HWND window = gui_framed_window_create(class_name, title, style, x, y, width, height, parent);
    if (!window) {
        gui_record_free(record, size);
        KR_ERR_TEXT(-6010, reinterpret_cast<int64_t>(gui_module()), 0, "CreateWindow failed");
        return nullptr;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    return window;
}

void gui_tracking_window_destroy(HWND window, void* record, uint64_t size, HWND image_window, const char* property,
                                 HFONT font, void (*end)(void* record, HWND image_window)) {
    if (image_window && GetPropA(image_window, property) == record) end(record, image_window);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (font) DeleteObject(font);
    gui_record_free(record, size);
}

WNDPROC gui_tracking_hook(HWND image_window, const char* property, void* record, WNDPROC procedure) {
    SetPropA(image_window, property, record);
    return reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(image_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

void gui_tracking_unhook(HWND image_window, const char* property, WNDPROC procedure, WNDPROC previous) {
    if (GetWindowLongPtrA(image_window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(procedure) && previous)
        SetWindowLongPtrA(image_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropA(image_window, property);
}

LRESULT gui_tracking_pass(WNDPROC previous, WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) {
    return previous && previous != procedure ? CallWindowProcA(previous, window, message, wparam, lparam)
                                             : DefWindowProcA(window, message, wparam, lparam);
}

int32_t gui_attribute_put(void* place, uint64_t value, bool wide) {
    if (!place) {
        KR_ERR(-3380, 0, 0);
        return KR_error_check();
    }
    if (wide) {
        std::memcpy(place, &value, sizeof value);
    } else {
        const auto v = static_cast<uint32_t>(value);
        std::memcpy(place, &v, sizeof v);
    }
    return KR_error_check();
}

bool gui_tracking_ends(UINT message, bool tracking) {
    switch (message) {
        case WM_LBUTTONUP:
        case WM_CANCELMODE:
        case WM_DESTROY: return true;
        case WM_KILLFOCUS: return tracking;
        default: return false;
    }
}
