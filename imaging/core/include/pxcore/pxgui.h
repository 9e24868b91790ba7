// Ready-made windows: the image window (and the association of any window with an image, with
// overlay frames), the pan window with pan dragging, the palette window and the rubber-band
// selection. Windows are the USER stand-in's handles, passed as pointers; they run on the thread
// that made them.
//
// Each call empties the calling thread's error stack and returns the number of error records on
// it; calls that take an image do nothing and return 0 for an invalid image handle.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdspl.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

// Called when an image window is destroyed: (user data, image, window).
typedef void (*PX_GUI_window_callback)(void* user_data, HIORRA image, void* window);
// Called after each move of the target's view: (user data, window, the target's scroll record).
typedef void (*PX_GUI_pan_callback)(void* user_data, void* window, const PXDsplScrollRecord* scroll);
// Asked before a palette entry changes: (user data, entry, the new blue, green, red, reserved);
// 0 refuses the change.
typedef int32_t (*PX_GUI_palette_callback)(void* user_data, int32_t entry, const uint8_t* quad);
// The selected rectangle: smaller x, smaller y, larger x, larger y (client coordinates).
typedef void (*PX_GUI_select_callback)(void* user_data, const int64_t* rectangle);

// Attribute codes of the image window.
#define PX_GUI_WINDOW_PAINT 0
#define PX_GUI_WINDOW_RESIZE 1
#define PX_GUI_WINDOW_FRAME_ADD 2
#define PX_GUI_WINDOW_FRAME_REMOVE 3
#define PX_GUI_WINDOW_KEYBOARD 4
#define PX_GUI_WINDOW_HOOKS_BYPASSED 5

PX_API PX_status PX_GUI_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x,
                                      int64_t y, int64_t width, int64_t height, void** window);
// flag non-zero associates the window with the image, 0 lets go of it.
PX_API PX_status PX_GUI_window_associate(HIORRA image, int32_t group, void* window, int32_t flag);
PX_API PX_status PX_GUI_window_CB_register(void* window, PX_GUI_window_callback callback, void* user_data);
PX_API PX_status PX_GUI_window_attribute_set(void* window, int32_t code, int32_t group, uintptr_t value);
PX_API PX_status PX_GUI_window_attribute_get(void* window, int32_t code, int32_t* value);

PX_API PX_status PX_GUI_pan_window_create(HIORRA image, int32_t target_group, void* target, const char* title,
                                          int64_t x, int64_t y, int64_t width, int64_t height, void** window);
PX_API PX_status PX_GUI_pan_window_create_ex(HIORRA image, int32_t target_group, void* parent, void* target,
                                             uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                             int64_t height, void** window);
// full non-zero repaints the pan window; 0 moves the marking only.
PX_API PX_status PX_GUI_pan_update(HIORRA image, int32_t target_group, void* pan, int32_t full);
PX_API PX_status PX_GUI_pan_CB_register(void* window, PX_GUI_pan_callback callback, void* user_data);
PX_API PX_status PX_GUI_pan_track_mouse(HIORRA image, int32_t target_group, void* window, int64_t x, int64_t y);
PX_API PX_status PX_GUI_pan_attribute_get(void* window, int32_t code, int64_t* value);
PX_API PX_status PX_GUI_pan_attribute_set(void* window, int32_t code, int64_t value);
PX_API PX_status PX_GUI_pan_GrpID_get(void* pan, int32_t* group);

PX_API PX_status PX_GUI_palette_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x,
                                              int64_t y, int64_t width, int64_t height, void** window);
PX_API PX_status PX_GUI_palette_update(HIORRA image, int32_t group, void* window);
PX_API PX_status PX_GUI_palette_CB_register(void* window, PX_GUI_palette_callback callback, void* user_data);

PX_API PX_status PX_GUI_select_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y,
                                           PX_GUI_select_callback callback, void* user_data);
PX_API PX_status PX_GUI_select_attribute_set(void* window, int32_t code, int64_t value);

// Attribute codes of the pixel dump window.
#define PX_GUI_PIXDUMP_FONT 100
#define PX_GUI_PIXDUMP_FLAGS 101
#define PX_GUI_PIXDUMP_CHANNELS 102
// Display flags of the pixel dump window: hexadecimal cells; palette colours instead of indexes.
#define PX_GUI_PIXDUMP_HEX 0x1
#define PX_GUI_PIXDUMP_PALETTE 0x2

// The pixel dump window shows the pixels of `image` around the point tracked over `image_window`.
PX_API PX_status PX_GUI_pixdump_window_create(HIORRA image, int32_t group, void* parent, void* image_window,
                                              uint32_t style, const char* title, int64_t x, int64_t y, int64_t width,
                                              int64_t height, void** window);
// Starts tracking the mouse over the image window from (x, y) of its client area; it ends when the
// left button goes up. -1 for a window that is not a pixel dump window.
PX_API PX_status PX_GUI_pixdump_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y);
PX_API PX_status PX_GUI_pixdump_update(HIORRA image, int32_t group, void* window);
PX_API PX_status PX_GUI_pixdump_attribute_set(void* window, int32_t code, uint64_t value);
// The font is written as 64 bits, the flags and the channel mask as 32 bits.
PX_API PX_status PX_GUI_pixdump_attribute_get(void* window, int32_t code, void* value);

// The histogram window of the image's intensity (or red, green, blue from its menu); its scroll
// bar zooms the scale.
PX_API PX_status PX_GUI_histogram_window_create(HIORRA image, int32_t group, void* parent, const char* title, int64_t x,
                                                int64_t y, int64_t width, int64_t height, void** window);
// -1 for a window that is not a histogram window.
PX_API PX_status PX_GUI_histogram_update(HIORRA image, int32_t group, void* window);

// Attribute codes of the line profile window.
#define PX_GUI_PROFILE_CHANNELS 1
#define PX_GUI_PROFILE_FLAGS 2
#define PX_GUI_PROFILE_IMAGE_WINDOW 3
// Display flags of the line profile window: the graph's style (overlaid over banded over
// stacked), the line shown on the image window while tracking, the end points' coordinates.
#define PX_GUI_PROFILE_STACKED 0x1
#define PX_GUI_PROFILE_BANDED 0x2
#define PX_GUI_PROFILE_OVERLAID 0x4
#define PX_GUI_PROFILE_SHOW_LINE 0x100
#define PX_GUI_PROFILE_SHOW_COORDINATES 0x200

// The line profile window: the channel values of the pixels on the line drawn over `image_window`.
PX_API PX_status PX_GUI_color_profile_window_create(HIORRA image, int32_t group, void* parent, void* image_window,
                                                    uint32_t style, const char* title, int64_t x, int64_t y,
                                                    int64_t width, int64_t height, void** window);
// Starts the line at (x, y) of the image window's client area; it follows the mouse until the left
// button goes up. -1 for a window that is not a line profile window.
PX_API PX_status PX_GUI_color_profile_track_mouse(HIORRA image, int32_t group, void* window, int64_t x, int64_t y);
PX_API PX_status PX_GUI_color_profile_update(HIORRA image, int32_t group, void* window);
PX_API PX_status PX_GUI_color_profile_attribute_set(void* window, int32_t code, uint64_t value);
// The channel mask and the flags are written as 32 bits, the image window as 64 bits.
PX_API PX_status PX_GUI_color_profile_attribute_get(void* window, int32_t code, void* value);

// Lens settings of the calling thread's library instance (codes 0 to 5) and a magnifier's view
// point (6, 7).
#define PX_GUI_MAGNIFY_LENS_WIDTH 0
#define PX_GUI_MAGNIFY_LENS_HEIGHT 1
#define PX_GUI_MAGNIFY_LENS_ZOOM 2
#define PX_GUI_MAGNIFY_LENS_ELLIPTIC 3
#define PX_GUI_MAGNIFY_LENS_GROUP 4
#define PX_GUI_MAGNIFY_LENS_CURSOR 5
#define PX_GUI_MAGNIFY_VIEW_X 6
#define PX_GUI_MAGNIFY_VIEW_Y 7

// A magnifier window owned by `source`; its vertical scroll bar sets the zoom (1 to 16).
PX_API PX_status PX_GUI_magnify_window_create(HIORRA image, int32_t source_group, void* source, const char* title,
                                              int64_t x, int64_t y, int64_t width, int64_t height, void** window);
// With a magnifier window: its probe follows the mouse over the source until the button that
// started goes up. With the source window itself: a lens follows the mouse. One freshly pressed
// button must be down.
PX_API PX_status PX_GUI_magnify_track_mouse(HIORRA image, int32_t source_group, void* window, int64_t x, int64_t y);
PX_API PX_status PX_GUI_magnify_update(HIORRA image, int32_t source_group, void* window);
PX_API PX_status PX_GUI_magnify_attribute_get(void* window, int32_t code, int64_t* value);
PX_API PX_status PX_GUI_magnify_attribute_set(void* window, int32_t code, int64_t value);
PX_API PX_status PX_GUI_magnify_GrpID_get(void* window, int32_t* group);

// ---- thumbnail window -------------------------------------------------------------------------------

// Callbacks of the thumbnail window, each called with its user data first: an icon chosen; a
// title asked for a new icon (a buffer of at least 260 characters; nonzero when written); mouse
// events (0 left button down, 1 a button up, 3 right button down; nonzero consumes it); an icon
// about to be released or just added; the pages of a file about to be loaded; the sort order
// (greater than 0: the earlier icon belongs after the later one).
typedef void (*PX_GUI_thumbnail_callback)(void* user_data, void* window, const char* file_name, PXDIB* info,
                                          int32_t page);
typedef int32_t (*PX_GUI_thumbnail_title_callback)(void* user_data, void* window, const char* file_name, PXDIB* info,
                                                   int32_t page, char* title);
typedef int32_t (*PX_GUI_thumbnail_mouse_callback)(void* user_data, void* window, int32_t event, uint32_t keys,
                                                   int64_t x, int64_t y, int32_t index);
typedef void (*PX_GUI_thumbnail_index_callback)(void* user_data, void* window, int32_t index);
typedef void (*PX_GUI_thumbnail_load_callback)(void* user_data, void* window, const char* path);
typedef int32_t (*PX_GUI_thumbnail_compare_callback)(void* user_data, void* window, const char* earlier,
                                                     const char* later, PXDIB* earlier_info, PXDIB* later_info);

// Attribute codes of the thumbnail window (8 takes a pointer to a double, 15 a font handle, 18 a
// pointer to blue, green, red and an ignored byte; the others 32-bit values).
#define PX_GUI_THUMBNAIL_ICON_WIDTH 0
#define PX_GUI_THUMBNAIL_ICON_HEIGHT 1
#define PX_GUI_THUMBNAIL_TITLES 2
#define PX_GUI_THUMBNAIL_H_SPACING 3
#define PX_GUI_THUMBNAIL_V_SPACING 4
#define PX_GUI_THUMBNAIL_FLAT 5
#define PX_GUI_THUMBNAIL_FRAME_WIDTH 6
#define PX_GUI_THUMBNAIL_BEVEL_WIDTH 7
#define PX_GUI_THUMBNAIL_ENLARGEMENT 8
#define PX_GUI_THUMBNAIL_BEVEL_MARGIN 9
#define PX_GUI_THUMBNAIL_ENLARGED_VIEW 10
#define PX_GUI_THUMBNAIL_TITLE_HEIGHT 11
#define PX_GUI_THUMBNAIL_EMBEDDED 12
#define PX_GUI_THUMBNAIL_ALL_PAGES 13
#define PX_GUI_THUMBNAIL_FONT 15
#define PX_GUI_THUMBNAIL_CURRENT 16
#define PX_GUI_THUMBNAIL_MULTIPLE 17
#define PX_GUI_THUMBNAIL_HIGHLIGHT 18
#define PX_GUI_THUMBNAIL_ANTIALIAS 19
#define PX_GUI_THUMBNAIL_RESIZE 20
// Icon state bits and data items.
#define PX_GUI_THUMBNAIL_STATE_HIGHLIGHTED 0x1
#define PX_GUI_THUMBNAIL_STATE_SELECTED 0x2
#define PX_GUI_THUMBNAIL_DATA_PAGE_COUNT 0
#define PX_GUI_THUMBNAIL_DATA_PAGE 1
#define PX_GUI_THUMBNAIL_DATA_FROM_FOLDER 2
#define PX_GUI_THUMBNAIL_DATA_FILE_NAME 3
#define PX_GUI_THUMBNAIL_DATA_TITLE 4
#define PX_GUI_THUMBNAIL_DATA_USER 5
#define PX_GUI_THUMBNAIL_DATA_DIB_INFO 6

PX_API PX_status PX_GUI_thumbnail_window_create(void* owner, const char* title, int64_t x, int64_t y, int64_t width,
                                                int64_t height, void** window);
PX_API PX_status PX_GUI_thumbnail_window_create_ex(void* owner, uint32_t style, const char* title, int64_t x, int64_t y,
                                                   int64_t width, int64_t height, void** window);
PX_API PX_status PX_GUI_thumbnail_update(void* window);
// The appends hold the library's lock for reading. A file already shown (the same name) is not
// added again; Escape pressed meanwhile ends the append.
PX_API PX_status PX_GUI_thumbnail_file_append(void* window, const char* path);
// Every regular file of the folder that one of the patterns ("*.jpg;*.tif", without regard to
// case) matches; a file that fails to load shows an error icon (page count 0, no DIB info). A
// folder that cannot be read records -2030.
PX_API PX_status PX_GUI_thumbnail_dir_append(void* window, const char* folder, const char* patterns);
// page 0: page 1, or every page with the all-pages attribute; otherwise that page (at most the last).
PX_API PX_status PX_GUI_thumbnail_memory_append(void* window, const void* buffer, int64_t size, int32_t page);
PX_API PX_status PX_GUI_thumbnail_remove(void* window, int32_t first, int32_t count);
// compare null: ascending by file name, byte by byte.
PX_API PX_status PX_GUI_thumbnail_sort(void* window, PX_GUI_thumbnail_compare_callback compare, void* user_data);
// -1 when no icon's cell holds the point.
PX_API PX_status PX_GUI_thumbnail_hit_test(void* window, int64_t x, int64_t y, int32_t* index);
PX_API PX_status PX_GUI_thumbnail_state_get(void* window, int32_t index, uint32_t mask, uint32_t* state);
PX_API PX_status PX_GUI_thumbnail_state_set(void* window, int32_t index, uint32_t mask, uint32_t value);
PX_API PX_status PX_GUI_thumbnail_highlight_icons(void* window, int32_t index);
// Items 3 and 4 write at most 260 characters and a terminator: a longer text is an error and
// nothing is written. Item 6 hands out the icon's own DIB info.
PX_API PX_status PX_GUI_thumbnail_data_get(void* window, int32_t index, int32_t item, void* value);
PX_API PX_status PX_GUI_thumbnail_data_set(void* window, int32_t index, int32_t item, uintptr_t value);
PX_API PX_status PX_GUI_thumbnail_attribute_get(void* window, int32_t code, void* value);
PX_API PX_status PX_GUI_thumbnail_attribute_set(void* window, int32_t code, uintptr_t value);
PX_API PX_status PX_GUI_thumbnail_CB_register(void* window, PX_GUI_thumbnail_callback callback, void* user_data);
PX_API PX_status PX_GUI_thumbnail_title_CB_register(void* window, PX_GUI_thumbnail_title_callback callback,
                                                    void* user_data);
PX_API PX_status PX_GUI_thumbnail_mouse_CB_register(void* window, PX_GUI_thumbnail_mouse_callback callback,
                                                    void* user_data);
PX_API PX_status PX_GUI_thumbnail_delete_CB_register(void* window, PX_GUI_thumbnail_index_callback callback,
                                                     void* user_data);
PX_API PX_status PX_GUI_thumbnail_create_CB_register(void* window, PX_GUI_thumbnail_index_callback callback,
                                                     void* user_data);
PX_API PX_status PX_GUI_thumbnail_load_CB_register(void* window, PX_GUI_thumbnail_load_callback callback,
                                                   void* user_data);
// The page view: the pages of a document as thumbnails with titles. Pages are numbered from 1.
// Callback results are ignored; the delete callback is where the application frees a page's
// image (destroying is 1 when the view is being destroyed).
typedef int32_t (*PX_GUI_page_order_callback)(void* user_data, void* view);
typedef int32_t (*PX_GUI_page_select_callback)(void* user_data, void* view, HIORRA image, int32_t page);
typedef int32_t (*PX_GUI_page_delete_callback)(void* user_data, void* view, HIORRA image, int32_t page,
                                               int32_t destroying);
PX_API PX_status PX_GUI_page_window_create(void* parent, int32_t group, const char* title, int64_t x, int64_t y,
                                           int64_t width, int64_t height, void** window);
PX_API PX_status PX_GUI_page_window_create_ex(void* parent, int32_t group, uint32_t style, const char* title, int64_t x,
                                              int64_t y, int64_t width, int64_t height, void** window);
PX_API PX_status PX_GUI_page_update(void* window);
PX_API PX_status PX_GUI_page_document_update(void* window, int32_t group);
PX_API PX_status PX_GUI_page_document_refresh(void* window, int32_t page);
PX_API PX_status PX_GUI_page_focus_set(void* window, int32_t page, int32_t scroll);
PX_API PX_status PX_GUI_page_thumbnail_size_set(void* window, int32_t width, int32_t height);
PX_API PX_status PX_GUI_page_thumbnail_size_get(void* window, int32_t* width, int32_t* height);
// The page's thumbnail bitmap and the view's palette, both still the view's.
PX_API PX_status PX_GUI_page_thumbnail_get(void* window, int32_t page, void** bitmap, void** palette);
PX_API PX_status PX_GUI_page_handle_get(void* window, int32_t page, HIORRA* image);
PX_API PX_status PX_GUI_page_count_get(void* window, int32_t* count);
PX_API PX_status PX_GUI_page_remove(void* window, int32_t page);
PX_API PX_status PX_GUI_page_insert(void* window, HIORRA image, int32_t page);
// Every page of the file, appended under the library's read lock; Escape stops it.
PX_API PX_status PX_GUI_page_file_append(void* window, const char* path);
PX_API PX_status PX_GUI_page_order_CB_register(void* window, PX_GUI_page_order_callback callback, void* user_data);
PX_API PX_status PX_GUI_page_select_CB_register(void* window, PX_GUI_page_select_callback callback, void* user_data);
PX_API PX_status PX_GUI_page_delete_CB_register(void* window, PX_GUI_page_delete_callback callback, void* user_data);
PX_API PX_status PX_GUI_page_active_set(void* window, int32_t page);
PX_API PX_status PX_GUI_page_active_get(void* window, int32_t* page);
// Codes 0 palette window (64-bit), 1 drag enabled, 2 antialias value, 3 title font (64-bit), 4 and 5
// thumbnail width and height, 6 resize method (0 none, else an interpolation code).
PX_API PX_status PX_GUI_page_attribute_set(void* window, int32_t code, uint64_t value);
PX_API PX_status PX_GUI_page_attribute_get(void* window, int32_t code, void* value);
// A copy of the text is the page's title (null: its number); it shows at the next paint.
PX_API PX_status PX_GUI_page_title_set(void* window, int32_t page, const char* text);
// page := the number of the page whose cell holds the client point {x, y}, 0 for none.
PX_API PX_status PX_GUI_page_hit_test(void* window, const int64_t* point, int32_t* page);

// The scanner window: a menu driving the TWAIN component and a page view of the scanned pages.
PX_API PX_status PX_GUI_scan_window_create(void* parent, int32_t page_mode, uint32_t style, const char* title,
                                           int64_t x, int64_t y, int64_t width, int64_t height, void** window);
// -1 for a window that is no scanner window or a code not known.
PX_API PX_status PX_GUI_scan_attribute_get(void* window, int32_t code, void* value);
PX_API PX_status PX_GUI_scan_attribute_set(void* window, int32_t code, uintptr_t value);

PX_EXTERN_C_END
