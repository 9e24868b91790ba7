// The draw driver: paints one display group's image on a window or device context tile by tile
// (stage preparation, cached scale record, background bands, masks and overlay, the painters),
// lets vector filters and annotation components draw over it, and answers where the image lands.
// Also the display API's draw and calculation entries.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// Hooks 2 (before the raster) and 3 (after it), installed by extension components: image, window,
// display group id, the drawing context and the paint area as {left, top, right, bottom}.
using dspl_draw_hook_fn = void (*)(HIORRA image, void* window, int32_t group, void* dc, const win::RECT* area);

// The block a vector filter's DRAW function receives (96 bytes, zero where unused). For the
// annotation call `data` is the annotation handle, `options` the image and `magnifier` the group.
struct PXDsplVectorDraw {
    void* data;
    void* window;
    void* dc;
    const PXDsplRect* placement;
    int32_t orientation;
    int32_t pad0;
    const PXDsplRect* area;
    const PXDsplGroup* group;
    int32_t background_on;
    int32_t background_red, background_green, background_blue;
    int32_t offscreen;
    int32_t pad1;
    uint64_t options;
    int32_t magnifier;
    int32_t pad2;
};
static_assert(sizeof(PXDsplVectorDraw) == 96, "the vector draw request is 96 bytes");

// The vector filter's flags request; bit 0 of `flags`: the filter paints the whole page.
struct PXDsplVectorFlags {
    void* data;
    uint32_t flags;
};

constexpr uint32_t kDsplDrawMark = 0x10000000;  // antialias bit of a screen draw's working record
constexpr char kDsplMagnifierClass[] = "ORRAMagnifyPopupWindowClass";

// Signed sum of the steps' results, 0 on success. `record` comes from ORb_dspl_grp_get_for_device
// for the same window and context; the driver changes this working copy.
int64_t ORb_dspl_image_draw_driver(HIORRA image, int32_t group, win::HWND window, win::HDC dc, int32_t draw,
                                   PXDsplGroup* record, PXDsplRect* placement, void* annotation);

// Fills the bands of the paint area the visible area leaves (up to four) with the background; 0.
int64_t ORb_dspl_background_paint(win::HWND window, win::HDC dc, PXDsplGroup* record, win::HBITMAP pattern,
                                  const uint8_t foreground[3], const uint8_t background[3], const PXDsplRect* area,
                                  const PXDsplRect* visible);

// ---- parts the print driver shares ---------------------------------------------------------------

// True for a vector page whose first record holds data (its format and data); raster_on becomes
// false when the page's filter paints the whole page.
bool dspl_vector_page(HIORRA image, int32_t* format, void** data, bool* raster_on);
// The hook (when installed) and, with an annotation handle, the annotation draw, under the API
// lock taken for reading; 1 for a lock that could not be taken or released, else 0.
int64_t dspl_draw_hook_run(void (*hook)(), HIORRA image, win::HWND window, int32_t group, win::HDC drawing,
                           const win::RECT& area, void* annotation);
// Where the group's overlay lands: its position and size in the frame it is placed in (the
// unoriented frame of the placement P, or the device's for overlays placed in device units), and
// the part of it the visible area shows (V, or Vu in the unoriented frame).
struct PXDsplOverlayPlace {
    int64_t x, y, width, height;
    PXDsplRect area;
    bool unoriented;
};
// False when the group has no overlay or none of it is visible.
bool dspl_overlay_place(const PXDsplGroup* group, const PXDsplRect& P, const PXDsplRect& V, const PXDsplRect& Vu,
                        PXDsplOverlayPlace* place);
// A zeroed 1-bit display buffer (palette black, white), or null.
PXDsplBuffer* dspl_mask_buffer_create(int64_t width, int64_t rows);
// The vector draw request to the page's filter; a print gives a white background.
void dspl_vector_draw(int32_t format, void* data, win::HWND window, win::HDC drawing, const PXDsplGroup* group,
                      const PXDsplRect& placement, const win::RECT& area, bool offscreen, bool print);

// Entries; each answers the calling thread's error count.
int32_t iPX_dspl_image_draw_ex(HIORRA image, int32_t group, win::HWND window, win::HDC dc, PXDsplRect* placement,
                               int32_t direct);
int32_t iPX_dspl_image_draw(HIORRA image, int32_t group, win::HWND window, win::HDC dc, PXDsplRect* placement);
int32_t iPX_dspl_artx_image_draw(HIORRA image, int32_t group, void* annotation, win::HWND window, win::HDC dc,
                                 PXDsplRect* placement);
int32_t iPX_dspl_image_calc(HIORRA image, int32_t group, win::HWND window, win::HDC dc, PXDsplRect* placement);
