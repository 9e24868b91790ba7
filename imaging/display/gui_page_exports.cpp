// Exported calls of the page view and the scanner window: each empties the calling thread's error
// stack and answers its error count (the scanner's attribute calls answer -1 for a window of
// another kind or a code they do not know).
#include <pxcore/pxgui.h>

#include "gui_export_support.h"
#include "gui_windows.h"
#include "runtime/frame.h"

namespace {

// The frame options stay beside the exports that use them: the export-table check reads them here.
constexpr px_frame::options kCleared{true, px_frame::lock::none, px_frame::result::error_count};
// For routines that answer -1 (nothing recorded) for a window of another kind.
constexpr px_frame::options kRoutine{true, px_frame::lock::none, px_frame::result::routine};
using gui_export::window_of;
using gui_export::window_out;

// Differs from kCleared only in taking the read lock, and PX_GUI_page_file_append alone runs under
// it.
constexpr px_frame::options kReading{true, px_frame::lock::read, px_frame::result::error_count};

}  // namespace

PX_status PX_GUI_page_window_create(void* parent, int32_t group, const char* title, int64_t x, int64_t y, int64_t width,
                                    int64_t height, void** window) {
    return px_frame::run(kCleared, [&] {
        // out has to outlive the call, because the routine writes the new window through
        // out.get(); it is destroyed when the lambda ends, still inside the frame.
        window_out out{window};
        iPX_GUI_page_window_create(window_of(parent), group, title, x, y, width, height, out.get());
    });
}

PX_status PX_GUI_page_window_create_ex(void* parent, int32_t group, uint32_t style, const char* title, int64_t x,
                                       int64_t y, int64_t width, int64_t height, void** window) {
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_page_window_create_ex(window_of(parent), group, style, title, x, y, width, height, out.get());
    });
}

// Fits a child view to its parent's client area: one created 10 x 10 in a 400 x 250 parent
// measures 400 x 250 afterwards.
PX_status PX_GUI_page_update(void* window) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_update(window_of(window)); });
}

PX_status PX_GUI_page_document_update(void* window, int32_t group) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_document_update(window_of(window), group); });
}

PX_status PX_GUI_page_document_refresh(void* window, int32_t page) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_document_refresh(window_of(window), page); });
}

// page counts from 1 and becomes the active page, the one the arrow keys then start from.
PX_status PX_GUI_page_focus_set(void* window, int32_t page, int32_t scroll) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_focus_set(window_of(window), page, scroll); });
}

PX_status PX_GUI_page_thumbnail_size_set(void* window, int32_t width, int32_t height) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_thumbnail_size_set(window_of(window), width, height); });
}

PX_status PX_GUI_page_thumbnail_size_get(void* window, int32_t* width, int32_t* height) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_thumbnail_size_get(window_of(window), width, height); });
}

PX_status PX_GUI_page_thumbnail_get(void* window, int32_t page, void** bitmap, void** palette) {
    return px_frame::run(kCleared, [&] {
        // The routine gets typed local handles, so either of the caller's places may be null. Both
        // start null, and for a page past the end (8 of 7) null is what the caller receives.
        win::HBITMAP b = nullptr;
        win::HPALETTE p = nullptr;
        iPX_GUI_page_thumbnail_get(window_of(window), page, &b, &p);
        // The handle is only lent: the bitmap and the palette still belong to the view, so the
        // caller must not delete them.
        if (bitmap) *bitmap = b;
        if (palette) *palette = p;
    });
}

// A page past the end is no error: it answers 0 and sets *image to null. A null image does record
// one, -3380.
PX_status PX_GUI_page_handle_get(void* window, int32_t page, HIORRA* image) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_handle_get(window_of(window), page, image); });
}

PX_status PX_GUI_page_count_get(void* window, int32_t* count) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_count_get(window_of(window), count); });
}

PX_status PX_GUI_page_remove(void* window, int32_t page) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_remove(window_of(window), page); });
}

// Page 0 inserts nothing and still answers 0. A number past the end appends: 99 in a view of 7
// pages makes page 8, which becomes active.
PX_status PX_GUI_page_insert(void* window, HIORRA image, int32_t page) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_insert(window_of(window), image, page); });
}

// An answer of 0 does not prove that the whole file came in: a waiting Escape key ends the append
// early, leaving 1 page of 7, for example. Compare the page count before and after if that
// matters.
PX_status PX_GUI_page_file_append(void* window, const char* path) {
    return px_frame::run(kReading, [&] { iPX_GUI_page_file_append(window_of(window), path); });
}

PX_status PX_GUI_page_order_CB_register(void* window, PX_GUI_page_order_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        // The cast hides any mismatch between the public and the internal callback type, so a
        // change to one signature must be made in the other too. The callback runs once the pages
        // have moved: dragging page 1 of 3 onto page 3 shows it the order 2, 3, 1.
        iPX_GUI_page_order_CB_register(window_of(window), reinterpret_cast<gui_page_order_fn>(callback), user_data);
    });
}

PX_status PX_GUI_page_select_CB_register(void* window, PX_GUI_page_select_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_page_select_CB_register(window_of(window), reinterpret_cast<gui_page_select_fn>(callback), user_data);
    });
}

// The callback gets destroying 0 when the Delete key removes a page and 1 for each page still held
// when the window is destroyed. Register it before pages are added if the application frees its
// images there.
PX_status PX_GUI_page_delete_CB_register(void* window, PX_GUI_page_delete_callback callback, void* user_data) {
    return px_frame::run(kCleared, [&] {
        iPX_GUI_page_delete_CB_register(window_of(window), reinterpret_cast<gui_page_delete_fn>(callback), user_data);
    });
}

PX_status PX_GUI_page_active_set(void* window, int32_t page) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_active_set(window_of(window), page); });
}

PX_status PX_GUI_page_active_get(void* window, int32_t* page) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_active_get(window_of(window), page); });
}

// Unlike the scanner's attribute calls, a window of another kind is a recorded error here (-6030),
// so the answer is 1 and not -1.
PX_status PX_GUI_page_attribute_set(void* window, int32_t code, uint64_t value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_attribute_set(window_of(window), code, value); });
}

PX_status PX_GUI_page_attribute_get(void* window, int32_t code, void* value) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_attribute_get(window_of(window), code, value); });
}

// Stores the text without repainting; the caller invalidates the window to make it show.
PX_status PX_GUI_page_title_set(void* window, int32_t page, const char* text) {
    return px_frame::run(kCleared, [&] { iPX_GUI_page_title_set(window_of(window), page, text); });
}

PX_status PX_GUI_page_hit_test(void* window, const int64_t* point, int32_t* page) {
    return px_frame::run(kCleared, [&] {
        if (!page) return;
        *page = 0;
        // The routine counts pages from 0 and gives -1 for a miss, so adding 1 yields the public
        // numbering: 2 becomes page 3 and -1 becomes 0, no page. A null point also leaves 0.
        if (point) *page = iPX_GUI_page_hit_test(window_of(window), point[0], point[1]) + 1;
    });
}

PX_status PX_GUI_scan_window_create(void* parent, int32_t page_mode, uint32_t style, const char* title, int64_t x,
                                    int64_t y, int64_t width, int64_t height, void** window) {
    return px_frame::run(kCleared, [&] {
        window_out out{window};
        iPX_GUI_scan_window_create(window_of(parent), page_mode, style, title, x, y, width, height, out.get());
    });
}

PX_status PX_GUI_scan_attribute_get(void* window, int32_t code, void* value) {
    // The lambda must return the routine's value: kRoutine answers with it, and a -1 records
    // nothing that an error count could show.
    return px_frame::run(kRoutine, [&] { return iPX_GUI_scan_attribute_get(window_of(window), code, value); });
}

PX_status PX_GUI_scan_attribute_set(void* window, int32_t code, uintptr_t value) {
    return px_frame::run(kRoutine, [&] { return iPX_GUI_scan_attribute_set(window_of(window), code, value); });
}
