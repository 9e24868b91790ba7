// Device output: painting display buffers on window, memory and printer contexts (plainly or
// through a transparency mask, in the eight display orientations), the oriented copies, background
// fills, the off-screen bitmap of a draw, page-file sections, the device queries and the scroll
// routines.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// ---- sections --------------------------------------------------------------------------------

// 1 and a zeroed read-write view of size bytes; 0 with nothing open when it cannot be made.
int32_t OS_section_map(uint64_t size, OS_section** section, void** view);
int32_t OS_section_unmap(OS_section* section, void* view);

// ---- painting --------------------------------------------------------------------------------

int64_t OS_dspl_buffer_paint(PXDsplGroup* group, win::HWND window, win::HDC dc, win::HDC offscreen, int64_t x,
                             int64_t y, int64_t width, int64_t height, PXDsplBuffer* buffer, int32_t orientation,
                             int32_t palette_mode, win::HPALETTE palette, int32_t stretch, uint32_t rop);
int64_t OS_dspl_buffer_paint_masked(PXDsplGroup* group, win::HWND window, win::HDC dc, win::HDC offscreen, int64_t x,
                                    int64_t y, int64_t width, int64_t height, PXDsplBuffer* colour, PXDsplBuffer* mask,
                                    PXDsplBuffer* overlay, const PXDsplRect* overlay_rect, int32_t orient_overlay,
                                    int32_t orientation, int32_t palette_mode, win::HPALETTE palette,
                                    int32_t background_flags, win::HBITMAP pattern, const uint8_t background[3],
                                    const uint8_t foreground[3], int32_t print);
// ORs a bottom-up 1-bit raster (rows padded to 32-bit words, pixels most significant bit first) into
// another with its top-left pixel at (dx, dy) of the destination, clipped to both.
void ORb_dspl_mask_merge_1bit(uint8_t* destination, int64_t dw, int64_t dh, const uint8_t* source, int64_t sw,
                              int64_t sh, int64_t dx, int64_t dy);
int64_t OS_rect_background_fill(void* ignored, win::HDC dc, PXDsplGroup* group, const PXDsplRect* rect,
                                win::HBITMAP pattern, const uint8_t foreground[3], const uint8_t background[3]);

// Oriented copies (codes 2 to 8): the new pixels in a section of their own, or null. The caller
// releases both with OS_section_unmap.
using dspl_oriented_copy_fn = uint8_t* (*)(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_mirror_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_rotate180_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_flip_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_transpose_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_rotate90_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_transverse_copy(const PXDsplBuffer* buffer, OS_section** section);
uint8_t* OS_buffer_rotate270_copy(const PXDsplBuffer* buffer, OS_section** section);
// The member for an orientation code, null for 1 and codes outside 2 to 8.
dspl_oriented_copy_fn OS_buffer_oriented_copy_get(int32_t orientation);

// ---- off-screen drawing ----------------------------------------------------------------------

struct PXDsplOffscreen {
    uint32_t memory_tag;
    win::HDC dc;
    win::HBITMAP bitmap;
    win::HGDIOBJ replaced;
};
PXDsplOffscreen* OS_offscreen_begin(PXDsplGroup* group, win::HWND window, win::HDC dc, win::HDC* memory);
void OS_offscreen_end(win::HDC memory, PXDsplOffscreen* record, PXDsplGroup* group, win::HWND window, win::HDC dc);
void OS_draw_done(PXDsplGroup* group, win::HWND window, win::HDC dc);

// ---- device queries --------------------------------------------------------------------------

bool OS_device_is_printer(win::HDC dc);
bool OS_dc_is_printer(win::HDC dc);
int64_t OS_band_budget_get(win::HDC dc);
// Rows of one tile of rows of row_bytes under a byte budget (-1: no limit): at least one row
// whatever the budget, never more than rows; 0 only when there are no rows.
int64_t OS_band_rows_get(int64_t budget, int64_t row_bytes, int64_t rows);
int32_t OS_device_bits_per_pixel_get(win::HWND window, win::HDC dc);
void OS_window_client_rect_get(win::HWND window, win::HDC dc, int32_t adjust, int32_t wanted_bars, PXDsplRect* out);
void OS_clip_box_get(PXDsplGroup* group, void* ignored, win::HDC dc, PXDsplRect* out);
// Map mode, viewport and window of a device context (each output may be null); without a context,
// those of one of the window's, taken and released.
void OS_dc_mapping_get(win::HWND window, win::HDC dc, uint32_t* map_mode, PXDsplMapping* viewport,
                       PXDsplMapping* window_mapping);
// Logical to device units in place; points are pairs of signed 64-bit values.
void OS_points_to_device(win::HDC dc, int64_t* points, int32_t count);
// The same under a mapping of its own (map mode, then the window and the viewport when given), set on
// the device context (or one of the window's) only for the conversion.
void OS_points_to_device_mapped(win::HWND window, win::HDC dc, uint32_t map_mode, const PXDsplMapping* viewport,
                                const PXDsplMapping* window_mapping, int64_t* points, int32_t count);

// ---- windows and scroll bars -----------------------------------------------------------------

void OS_window_rect_invalidate(win::HWND window, void* ignored, const PXDsplRect* rect);
int32_t OS_window_update(win::HWND window);
win::HDC OS_window_dc_get(win::HWND window);
int32_t OS_window_dc_release(win::HWND window, win::HDC dc);
int32_t OS_print_page_next(win::HDC printer);
int32_t OS_window_scroll_bars_get(win::HWND window, void* ignored);
int32_t OS_scroll_bar_show(win::HWND window, int32_t bar, int32_t show);
int32_t OS_scroll_info_get(win::HWND window, int32_t bar, PXDsplScroll* scroll);
int32_t OS_scroll_info_set(win::HWND window, int32_t bar, const PXDsplScroll* scroll, int32_t redraw);
int32_t OS_scroll_request_position(win::HWND window, const PXDsplScroll* in, int32_t direction, int32_t request,
                                   void* ignored, PXDsplScroll* out);
int32_t OS_window_scroll(win::HWND window, const PXDsplScroll* old_scroll, PXDsplGroup* group,
                         const PXDsplScroll* new_scroll);
