// The library's ready-made windows (image window, pan window, palette window, rubber-band
// selection) and the machinery they share: class registration for the library's module, state
// records under memory tags of their own, the component hooks called under the API read lock and
// the close notification to the owner.
//
// Routines record failures on the calling thread's error stack and answer its error count.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdspl.h>

#include <cstdint>

#include "platform/user/user.h"
#include "runtime/px_optional.h"

// ---- shared machinery ---------------------------------------------------------------------------

// The module the classes belong to (the library's, from the instance manager).
win::HINSTANCE gui_module();
// Registers the class unless the module has it already; -6000 when the system refuses.
int32_t gui_class_register(const char* name, win::UINT style, win::WNDPROC procedure, int32_t extra_bytes,
                           win::HCURSOR cursor, int32_t stock_brush);
// -6040 when the system refuses.
int32_t gui_class_unregister(const char* name);
// True when the window's class name (read into `buffer_size` characters) is `name`.
bool gui_class_is(win::HWND window, const char* name, int buffer_size);

// A window of the class whose client area is width × height (each held to 0–32767) when it has an
// overlapped window's frame; null when the system refuses it (the caller records why).
win::HWND gui_framed_window_create(const char* class_name, const char* title, win::DWORD style, int64_t x, int64_t y,
                                   int64_t width, int64_t height, win::HWND parent);

// A zero-filled record of `size` bytes under a new tag, the tag in its first field; null (and
// -1000 with the size) when none can be had.
void* gui_record_alloc(uint64_t size);
// Zero-fills and frees a record made by gui_record_alloc; false (-3030) when the free fails.
bool gui_record_free(void* record, uint64_t size);
// A block under an existing record's tag (zero-filled; -1000 on failure) and its release.
void* gui_block_alloc(KR_memm_tag tag, uint64_t size);
void gui_block_free(KR_memm_tag tag, void* block);

// Hook 4 (mouse) and hook 5 (cursor) of the settings, each called with the API lock held for
// reading. `called` says whether there was a hook and the lock could be taken; the answer is the
// hook's (1 when it was not called).
int64_t gui_mouse_hook(HIORRA image, int32_t group, win::HWND window, uint32_t message_and_keys, int64_t x, int64_t y,
                       bool* called);
int64_t gui_cursor_hook(HIORRA image, int32_t group, win::HWND window, int64_t x, int64_t y, bool* called);
bool gui_hook_installed(int32_t hook);

// Sends WM_NOTIFY with code 16 (WM_CLOSE) from `window` with identifier `id` to `owner`; a zero
// answer (or no owner) destroys the window, another vetoes the close.
win::LRESULT gui_close_notify(win::HWND window, win::HWND owner, win::UINT_PTR id);

// True for a live image handle (nothing recorded).
bool gui_image_valid(HIORRA image);

// Class registration of every window kind in eleven steps (image window, pan, magnifier, palette,
// selection, thumbnails, page view, pixel dump, histogram, line profile, scanner); a step that
// answers a non-zero error count stops the order and the steps made are taken back (-6040 for a
// class the system keeps). The unregistration takes back every step the last registration made.
constexpr int kGuiClassSteps = 11;
int32_t iPX_GUI_classes_register();
int32_t iPX_GUI_classes_unregister();
// Unregisters the classes of the steps flagged in `registered` and clears the flags; the error
// count.
int32_t gui_classes_roll_back(int32_t* registered);

// ---- image window -------------------------------------------------------------------------------

constexpr uint32_t kGuiWindowSignature = 0xA1B47FAA;
constexpr win::UINT_PTR kGuiFrameTimer = 7853;
inline constexpr const char* kGuiWindowClass = "ORRAWindowClass";
inline constexpr const char* kGuiWindowProperty = "ORRA1";
inline constexpr const char* kGuiPaintedProperty = "AX_PAINTED1";
inline constexpr const char* kGuiPaintMessage = "ORRAPaintEventMsg";

using gui_window_destroy_fn = void (*)(void* user_data, HIORRA image, win::HWND window);

struct gui_frame_entry {
    HIORRA image;
    uint32_t deadline;
    int32_t group;
    double x_scale, y_scale;
    int64_t x_offset, y_offset;
    gui_frame_entry* next;
};

struct gui_frame_group {
    gui_frame_entry *first, *last, *current;
    gui_frame_group* next;
};

struct gui_window_state {
    KR_memm_tag tag;
    uint32_t signature;
    HIORRA image;
    int32_t group;
    win::WNDPROC previous;
    int32_t paint_enabled;
    int32_t resize_handling;
    int32_t frame_timer_running;
    gui_window_destroy_fn destroy_callback;
    uint64_t destroy_user_data;
    gui_frame_group* groups;
    int32_t keyboard_navigation;
    int32_t hooks_bypassed;
    uint32_t paint_message;
};

int32_t gui_window_class_register();
int32_t gui_window_class_unregister();
// The live record of the window ("ORRA1" with the signature), or null.
gui_window_state* gui_window_record(win::HWND window);

int32_t iPX_GUI_window_create(HIORRA image, int32_t group, win::HWND parent, const char* title, int64_t x, int64_t y,
                              int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_window_associate(HIORRA image, int32_t group, win::HWND window, int32_t flag);
int32_t iPX_GUI_window_CB_register(win::HWND window, gui_window_destroy_fn callback, void* user_data);
int32_t iPX_GUI_window_attribute_set(win::HWND window, int32_t code, int32_t group, uintptr_t value);
int32_t iPX_GUI_window_attribute_get(win::HWND window, int32_t code, int32_t* value);

// ---- pan window and pan dragging ------------------------------------------------------------------

inline constexpr const char* kGuiPanClass = "ORRAPanWindowClass";
inline constexpr const char* kGuiPanProperty = "PAN1";
constexpr int kGuiPanCursor = 100;

// The pan callback gets the target's scroll record after each move of its view.
using gui_pan_fn = void (*)(void* user_data, win::HWND window, const PXDsplScrollRecord* scroll);

int32_t gui_pan_class_register();
int32_t gui_pan_class_unregister();
int32_t iPX_GUI_pan_window_create_ex(HIORRA image, int32_t target_group, win::HWND parent, win::HWND target,
                                     uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                     int64_t height, win::HWND* out);
int32_t iPX_GUI_pan_window_create(HIORRA image, int32_t target_group, win::HWND target, const char* title, int64_t x,
                                  int64_t y, int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_pan_update(HIORRA image, int32_t target_group, win::HWND pan, int32_t full);
int32_t iPX_GUI_pan_track_mouse(HIORRA image, int32_t target_group, win::HWND window, int64_t x, int64_t y);
int32_t iPX_GUI_pan_CB_register(win::HWND window, gui_pan_fn callback, void* user_data);
int32_t iPX_GUI_pan_attribute_get(win::HWND window, int32_t code, int64_t* value);
int32_t iPX_GUI_pan_attribute_set(win::HWND window, int32_t code, int64_t value);
int32_t iPX_GUI_pan_GrpID_get(win::HWND pan, int32_t* group);

// ---- palette window -------------------------------------------------------------------------------

inline constexpr const char* kGuiPaletteClass = "ORRAPaletteWindowClass";
constexpr win::UINT_PTR kGuiBlinkTimer = 8346;

// Asked before an entry changes (entry index, the new blue, green, red, reserved); 0 refuses.
using gui_palette_fn = int32_t (*)(void* user_data, int32_t entry, const uint8_t* quad);

int32_t gui_palette_class_register();
int32_t gui_palette_class_unregister();
int32_t iPX_GUI_palette_window_create(HIORRA image, int32_t group, win::HWND parent, const char* title, int64_t x,
                                      int64_t y, int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_palette_update(HIORRA image, int32_t group, win::HWND window);
int32_t iPX_GUI_palette_CB_register(win::HWND window, gui_palette_fn callback, void* user_data);

// ---- rubber-band selection ------------------------------------------------------------------------

inline constexpr const char* kGuiSelectProperty = "SEL1";

// The final rectangle: smaller x, smaller y, larger x, larger y of the two corners (client
// coordinates).
using gui_select_fn = void (*)(void* user_data, const int64_t* rectangle);

int32_t gui_select_class_register();
int32_t gui_select_class_unregister();
int32_t iPX_GUI_select_track_mouse(HIORRA image, int32_t group, win::HWND window, int64_t x, int64_t y,
                                   gui_select_fn callback, void* user_data);
int32_t iPX_GUI_select_attribute_set(win::HWND window, int32_t code, int64_t value);

// ---- pixel dump window ----------------------------------------------------------------------------

inline constexpr const char* kGuiPixdumpClass = "ORRAPixelDumpWindowClass";
inline constexpr const char* kGuiPixdumpProperty = "DAMP1";

int32_t gui_pixdump_class_register();
int32_t gui_pixdump_class_unregister();
int32_t iPX_GUI_pixdump_window_create(HIORRA image, int32_t group, win::HWND parent, win::HWND image_window,
                                      uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                      int64_t height, win::HWND* out);
// -1 (nothing recorded) for a window that is not a live pixel dump window.
int32_t iPX_GUI_pixdump_track_mouse(HIORRA image, int32_t group, win::HWND dump, int64_t x, int64_t y);
int32_t iPX_GUI_pixdump_update(HIORRA image, int32_t group, win::HWND dump);
// Codes 100 font, 101 display flags (1 hexadecimal, 2 palette colours), 102 channel mask; -1 for
// another code.
int32_t iPX_GUI_pixdump_attribute_set(win::HWND dump, int32_t code, uint64_t value);
int32_t iPX_GUI_pixdump_attribute_get(win::HWND dump, int32_t code, void* place);

// ---- histogram window -----------------------------------------------------------------------------
// Built with the processing layer (it tabulates through it): absent from a display layer linked
// alone, when its class is not registered.

inline constexpr const char* kGuiHistogramClass = "ORRAHistoWindowClass";

PX_OPTIONAL int32_t gui_histogram_class_register();
PX_OPTIONAL int32_t gui_histogram_class_unregister();
int32_t iPX_GUI_histogram_window_create(HIORRA image, int32_t group, win::HWND parent, const char* title, int64_t x,
                                        int64_t y, int64_t width, int64_t height, win::HWND* out);
// -1 for a window that is not a histogram window or an image that is not valid.
int32_t iPX_GUI_histogram_update(HIORRA image, int32_t group, win::HWND window);

// ---- line profile window -------------------------------------------------------------------------

inline constexpr const char* kGuiProfileClass = "ORRALineProfileWindowClass";
inline constexpr const char* kGuiProfileProperty = "PROFILE1";

int32_t gui_profile_class_register();
int32_t gui_profile_class_unregister();
int32_t iPX_GUI_color_profile_window_create(HIORRA image, int32_t group, win::HWND parent, win::HWND image_window,
                                            uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                            int64_t height, win::HWND* out);
// -1 (nothing recorded) for a window that is not a line profile window.
int32_t iPX_GUI_color_profile_track_mouse(HIORRA image, int32_t group, win::HWND profile, int64_t x, int64_t y);
int32_t iPX_GUI_color_profile_update(HIORRA image, int32_t group, win::HWND profile);
// Codes 1 channel mask, 2 display flags, 3 image window; -1 for another code.
int32_t iPX_GUI_color_profile_attribute_set(win::HWND profile, int32_t code, uint64_t value);
int32_t iPX_GUI_color_profile_attribute_get(win::HWND profile, int32_t code, void* place);

// ---- magnifier window and lens ----------------------------------------------------------------------

inline constexpr const char* kGuiMagnifyClass = "ORRAMagnifyWindowClass";
inline constexpr const char* kGuiMagnifyPopupClass = "ORRAMagnifyPopupWindowClass";
inline constexpr const char* kGuiMagnifyProperty = "MAG1";

int32_t gui_magnify_class_register();
int32_t gui_magnify_class_unregister();
int32_t iPX_GUI_magnify_window_create(HIORRA image, int32_t source_group, win::HWND source, const char* title,
                                      int64_t x, int64_t y, int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_magnify_update(HIORRA image, int32_t source_group, win::HWND window);
// `window` is a magnifier window (the probe tracks over its source) or the source itself (a lens).
int32_t iPX_GUI_magnify_track_mouse(HIORRA image, int32_t source_group, win::HWND window, int64_t x, int64_t y);
// Codes 0 to 5 are the instance's lens settings, 6 and 7 the magnifier's view point.
int32_t iPX_GUI_magnify_attribute_get(win::HWND window, int32_t code, int64_t* place);
int32_t iPX_GUI_magnify_attribute_set(win::HWND window, int32_t code, int64_t value);
int32_t iPX_GUI_magnify_GrpID_get(win::HWND window, int32_t* group);

// ---- thumbnail window -----------------------------------------------------------------------------

inline constexpr const char* kGuiThumbnailClass = "ORRAThumbnailWindowClass";
inline constexpr const char* kGuiThumbnailPopupClass = "ORRAThumbnailPopupWindowClass";

// (user data, window, file name, DIB info, page number): an icon was chosen.
using gui_thumbnail_select_fn = void (*)(void* user_data, win::HWND window, const char* file_name, PXDIB* info,
                                         int32_t page);
// As the select callback, with a buffer of at least 260 characters; nonzero when it wrote a title.
using gui_thumbnail_title_fn = int32_t (*)(void* user_data, win::HWND window, const char* file_name, PXDIB* info,
                                           int32_t page, char* title);
// Event 0 left button down, 1 a button up, 3 right button down; nonzero consumes the event.
using gui_thumbnail_mouse_fn = int32_t (*)(void* user_data, win::HWND window, int32_t event, uint32_t keys, int64_t x,
                                           int64_t y, int32_t index);
// Before an icon is released (delete) or after it was added (create).
using gui_thumbnail_index_fn = void (*)(void* user_data, win::HWND window, int32_t index);
// Before the pages of a file are loaded.
using gui_thumbnail_load_fn = void (*)(void* user_data, win::HWND window, const char* path);
// Greater than 0 when the earlier icon belongs after the later one.
using gui_thumbnail_compare_fn = int32_t (*)(void* user_data, win::HWND window, const char* earlier, const char* later,
                                             PXDIB* earlier_info, PXDIB* later_info);

int32_t iPX_GUI_thumbnail_class_register();
int32_t iPX_GUI_thumbnail_class_unregister();
int32_t iPX_GUI_thumbnail_window_create_ex(win::HWND owner, uint32_t style, const char* title, int64_t x, int64_t y,
                                           int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_thumbnail_window_create(win::HWND owner, const char* title, int64_t x, int64_t y, int64_t width,
                                        int64_t height, win::HWND* out);
int32_t iPX_GUI_thumbnail_update(win::HWND window);
int32_t iPX_GUI_thumbnail_file_append(win::HWND window, const char* path);
// Pattern list: patterns of '*' and '?' separated by ';', matched without regard to case. A file
// of the folder that fails to load gets an error icon (page count 0, no DIB info); links and
// anything but regular files are passed over.
int32_t iPX_GUI_thumbnail_dir_append(win::HWND window, const char* folder, const char* patterns);
int32_t iPX_GUI_thumbnail_memory_append(win::HWND window, const void* buffer, int64_t size, int32_t page);
int32_t iPX_GUI_thumbnail_remove(win::HWND window, int32_t first, int32_t count);
int32_t iPX_GUI_thumbnail_sort(win::HWND window, gui_thumbnail_compare_fn compare, void* user_data);
int32_t iPX_GUI_thumbnail_hit_test(win::HWND window, int64_t x, int64_t y, int32_t* index);
int32_t iPX_GUI_thumbnail_state_get(win::HWND window, int32_t index, uint32_t mask, uint32_t* place);
int32_t iPX_GUI_thumbnail_state_set(win::HWND window, int32_t index, uint32_t mask, uint32_t value);
int32_t iPX_GUI_thumbnail_highlight_icons(win::HWND window, int32_t index);
// Items 3 and 4 copy at most 260 characters and a terminator; a longer text is refused (-401).
int32_t iPX_GUI_thumbnail_data_get(win::HWND window, int32_t index, int32_t item, void* place);
int32_t iPX_GUI_thumbnail_data_set(win::HWND window, int32_t index, int32_t item, uintptr_t value);
int32_t iPX_GUI_thumbnail_attribute_get(win::HWND window, int32_t code, void* place);
int32_t iPX_GUI_thumbnail_attribute_set(win::HWND window, int32_t code, uintptr_t value);
int32_t iPX_GUI_thumbnail_CB_register(win::HWND window, gui_thumbnail_select_fn callback, void* user_data);
int32_t iPX_GUI_thumbnail_title_CB_register(win::HWND window, gui_thumbnail_title_fn callback, void* user_data);
int32_t iPX_GUI_thumbnail_mouse_CB_register(win::HWND window, gui_thumbnail_mouse_fn callback, void* user_data);
int32_t iPX_GUI_thumbnail_delete_CB_register(win::HWND window, gui_thumbnail_index_fn callback, void* user_data);
int32_t iPX_GUI_thumbnail_create_CB_register(win::HWND window, gui_thumbnail_index_fn callback, void* user_data);
int32_t iPX_GUI_thumbnail_load_CB_register(win::HWND window, gui_thumbnail_load_fn callback, void* user_data);
// ---- page view ------------------------------------------------------------------------------------

inline constexpr const char* kGuiPageClass = "ORRAPageWindowClass";

// Callback results are ignored. The delete callback sees a page before it goes (destroying 1 when
// the view is being destroyed); the application frees its image there.
using gui_page_order_fn = int32_t (*)(void* user_data, win::HWND view);
using gui_page_select_fn = int32_t (*)(void* user_data, win::HWND view, HIORRA image, int32_t page);
using gui_page_delete_fn = int32_t (*)(void* user_data, win::HWND view, HIORRA image, int32_t page, int32_t destroying);

int32_t iPX_GUI_page_class_register();
int32_t iPX_GUI_page_class_unregister();
int32_t iPX_GUI_page_window_create_ex(win::HWND parent, int32_t group, uint32_t style, const char* title, int64_t x,
                                      int64_t y, int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_page_window_create(win::HWND parent, int32_t group, const char* title, int64_t x, int64_t y,
                                   int64_t width, int64_t height, win::HWND* out);
int32_t iPX_GUI_page_update(win::HWND view);
int32_t iPX_GUI_page_insert(win::HWND view, HIORRA image, int32_t page);
int32_t iPX_GUI_page_file_append(win::HWND view, const char* path);
int32_t iPX_GUI_page_remove(win::HWND view, int32_t page);
int32_t iPX_GUI_page_count_get(win::HWND view, int32_t* place);
int32_t iPX_GUI_page_handle_get(win::HWND view, int32_t page, HIORRA* place);
int32_t iPX_GUI_page_thumbnail_get(win::HWND view, int32_t page, win::HBITMAP* bitmap, win::HPALETTE* palette);
int32_t iPX_GUI_page_thumbnail_size_get(win::HWND view, int32_t* width, int32_t* height);
int32_t iPX_GUI_page_thumbnail_size_set(win::HWND view, int32_t width, int32_t height);
int32_t iPX_GUI_page_document_update(win::HWND view, int32_t group);
int32_t iPX_GUI_page_document_refresh(win::HWND view, int32_t page);
int32_t iPX_GUI_page_active_get(win::HWND view, int32_t* place);
int32_t iPX_GUI_page_active_set(win::HWND view, int32_t page);
int32_t iPX_GUI_page_focus_set(win::HWND view, int32_t page, int32_t scroll);
int32_t iPX_GUI_page_title_set(win::HWND view, int32_t page, const char* text);
// The index of the page whose cell holds the client point, -1 for none.
int32_t iPX_GUI_page_hit_test(win::HWND view, int64_t x, int64_t y);
int32_t iPX_GUI_page_order_CB_register(win::HWND view, gui_page_order_fn callback, void* user_data);
int32_t iPX_GUI_page_select_CB_register(win::HWND view, gui_page_select_fn callback, void* user_data);
int32_t iPX_GUI_page_delete_CB_register(win::HWND view, gui_page_delete_fn callback, void* user_data);
// Codes 0 palette window, 1 drag enabled, 2 antialias value, 3 title font, 4 and 5 thumbnail size,
// 6 resize method; -6030 for a window that is no page view.
int32_t iPX_GUI_page_attribute_set(win::HWND view, int32_t code, uint64_t value);
int32_t iPX_GUI_page_attribute_get(win::HWND view, int32_t code, void* place);

// ---- scanner window -------------------------------------------------------------------------------

inline constexpr const char* kGuiScannerClass = "ORRAScannerWindowClass";
inline constexpr const char* kGuiScannerProperty = "SCANNER1";

int32_t iPX_GUI_scan_class_register();
int32_t iPX_GUI_scan_class_unregister();
int32_t iPX_GUI_scan_window_create(win::HWND parent, int32_t page_mode, uint32_t style, const char* title, int64_t x,
                                   int64_t y, int64_t width, int64_t height, win::HWND* out);
// -1 (nothing recorded) for a window that is no scanner window or a code not known.
int32_t iPX_GUI_scan_attribute_get(win::HWND window, int32_t code, void* place);
int32_t iPX_GUI_scan_attribute_set(win::HWND window, int32_t code, uintptr_t value);
