// Display groups: the options with which an image is shown (layout, zoom, orientation, colour
// treatment), one record per image and group id, and the geometry that places the image on a
// window or device context. Group -1 is the group bound to the calling thread.
//
// The calls leave the calling thread's error stack as it is and return the number of error records
// on it (PX_dspl_grayscale_LUT_exists returns 1 or 0). Outputs that are null are skipped.
// Rectangles are {x, y, width, height}, empty when the width or the height is not positive; a
// window or device context is the GDI stand-in's handle, passed as a pointer.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

typedef struct PXDsplRect {
    int64_t x, y, width, height;
} PXDsplRect;

// One side of a device context's mapping: {origin x, origin y, extent x, extent y}.
typedef struct PXDsplMapping {
    int64_t origin_x, origin_y, extent_x, extent_y;
} PXDsplMapping;

// For each direction, horizontal first: minimum, maximum (the largest position), position, page
// amount, line amount.
typedef struct PXDsplScrollRecord {
    int64_t h_minimum, h_maximum, h_position, h_page, h_line;
    int64_t v_minimum, v_maximum, v_position, v_page, v_line;
} PXDsplScrollRecord;

// Flags of PX_dspl_layout_set.
#define PX_DSPL_LAYOUT_IMAGE_RECT 0x01
#define PX_DSPL_LAYOUT_DEVICE_RECT 0x02
#define PX_DSPL_LAYOUT_CLIP_RECT 0x04
#define PX_DSPL_LAYOUT_FIT 0x08
#define PX_DSPL_LAYOUT_ALIGNMENT 0x10
#define PX_DSPL_LAYOUT_IGNORE_ASPECT 0x20
#define PX_DSPL_LAYOUT_ASPECT 0x80

PX_API PX_status PX_dspl_grp_reset(HIORRA image, int32_t group);
PX_API PX_status PX_dspl_free_grp_id_get(HIORRA image, int32_t group, int32_t start, int32_t* id);

PX_API PX_status PX_dspl_layout_get(HIORRA image, int32_t group, PXDsplRect* image_rect, PXDsplRect* device_rect,
                                    PXDsplRect* clip_rect, uint32_t* fit, uint32_t* alignment, uint32_t* ignore_aspect,
                                    double* aspect);
PX_API PX_status PX_dspl_layout_set(HIORRA image, int32_t group, uint32_t flags, const PXDsplRect* image_rect,
                                    const PXDsplRect* device_rect, const PXDsplRect* clip_rect, uint32_t fit,
                                    uint32_t alignment, uint32_t ignore_aspect, double aspect);
PX_API PX_status PX_dspl_orientation_get(HIORRA image, int32_t group, int32_t* orientation);
PX_API PX_status PX_dspl_orientation_set(HIORRA image, int32_t group, int32_t orientation);

// Scrolling a window that shows the image: bar 1 horizontal, 2 vertical; requests 0 line up, 1 line
// down, 2 page up, 3 page down, 4 and 5 the track position, 6 top, 7 bottom.
PX_API PX_status PX_dspl_scroll_handle(HIORRA image, int32_t group, void* window, int32_t bar, int32_t request,
                                       int32_t spare, PXDsplScrollRecord* out);
PX_API PX_status PX_dspl_scroll_get(HIORRA image, int32_t group, void* window, uint32_t* options,
                                    PXDsplScrollRecord* out);
PX_API PX_status PX_dspl_scroll_to(HIORRA image, int32_t group, void* window, int64_t x, int64_t y,
                                   PXDsplScrollRecord* out);
PX_API PX_status PX_dspl_scroll_to_ex(HIORRA image, int32_t group, void* window, int64_t x, int64_t y,
                                      PXDsplScrollRecord* out, int32_t redraw);
PX_API PX_status PX_dspl_scroll_set(HIORRA image, int32_t group, void* window, uint32_t options, int64_t x_page,
                                    int64_t y_page, PXDsplScrollRecord* out);
PX_API PX_status PX_dspl_resize_handle(HIORRA image, int32_t group, void* window);

PX_API PX_status PX_dspl_zoom_get(HIORRA image, int32_t group, void* window, uint32_t* mode, double* horizontal,
                                  double* vertical);
PX_API PX_status PX_dspl_zoom_set(HIORRA image, int32_t group, uint32_t mode, double horizontal, double vertical);
PX_API PX_status PX_dspl_zoom_to_rect(HIORRA image, int32_t group, void* window, const PXDsplRect* rect,
                                      double* horizontal, double* vertical);

// Points are pairs {x, y}, converted in place.
PX_API PX_status PX_dspl_device_to_image(HIORRA image, int32_t group, void* window, void* dc, int64_t* points,
                                         int32_t count);
PX_API PX_status PX_dspl_image_to_device(HIORRA image, int32_t group, void* window, void* dc, int64_t* points,
                                         int32_t count);
PX_API PX_status PX_dspl_device_to_image_d(HIORRA image, int32_t group, void* window, void* dc, double* points,
                                           int32_t count);
PX_API PX_status PX_dspl_image_to_device_d(HIORRA image, int32_t group, void* window, void* dc, double* points,
                                           int32_t count);

// Colours are three bytes blue, green, red.
PX_API PX_status PX_dspl_transparency_get(HIORRA image, int32_t group, uint32_t* flags, uint8_t* colour,
                                          HIORRA* overlay, PXDsplRect* overlay_rect, int64_t* overlay_offset);
PX_API PX_status PX_dspl_transparency_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* colour,
                                          HIORRA overlay, const PXDsplRect* overlay_rect,
                                          const int64_t* overlay_offset);
PX_API PX_status PX_dspl_background_get(HIORRA image, int32_t group, uint32_t* mode, uint8_t* colour, void** pattern);
PX_API PX_status PX_dspl_background_set(HIORRA image, int32_t group, uint32_t mode, const uint8_t* colour,
                                        void* pattern);
PX_API PX_status PX_dspl_foreground_get(HIORRA image, int32_t group, uint8_t* colour);
PX_API PX_status PX_dspl_foreground_set(HIORRA image, int32_t group, const uint8_t* colour);

// Tables of 256 bytes for red, green and blue (flags 0x01, 0x02, 0x04 choose which are replaced).
PX_API PX_status PX_dspl_LUT_set(HIORRA image, int32_t group, uint32_t flags, const uint8_t* table1,
                                 const uint8_t* table2, const uint8_t* table3);
PX_API PX_status PX_dspl_LUT_get(HIORRA image, int32_t group, uint8_t* table1, uint8_t* table2, uint8_t* table3);
PX_API PX_status PX_dspl_gamma_correction_set(HIORRA image, int32_t group, uint32_t flags, double slope, double offset,
                                              double power);
PX_API PX_status PX_dspl_gamma_correction_LUT_build(double slope, double offset, double power, uint8_t* table);

// The grey-scale LUT of grey images of 9 to 16 bits: output 8 unsigned bits; null removes it.
// PX_dspl_grayscale_LUT_exists answers 1 or 0; the copy is the caller's (PX_LUT_destroy).
PX_API PX_status PX_dspl_grayscale_LUT_update_from(HIORRA image, int32_t group, PXLUT* lut);
PX_API int32_t PX_dspl_grayscale_LUT_exists(HIORRA image, int32_t group);
PX_API PX_status PX_dspl_grayscale_LUT_copy_get(HIORRA image, int32_t group, PXLUT** lut);

PX_API PX_status PX_dspl_dithering_get(HIORRA image, int32_t group, uint32_t* dithering);
PX_API PX_status PX_dspl_dithering_set(HIORRA image, int32_t group, uint32_t dithering);
PX_API PX_status PX_dspl_antialias_get(HIORRA image, int32_t group, int32_t* word, int32_t* value1);
PX_API PX_status PX_dspl_antialias_get_ex(HIORRA image, int32_t group, int32_t* word, int32_t* value1, int32_t* value2);
PX_API PX_status PX_dspl_antialias_set(HIORRA image, int32_t group, int32_t word, int32_t value1);
PX_API PX_status PX_dspl_antialias_set_ex(HIORRA image, int32_t group, int32_t word, int32_t value1, int32_t value2);
PX_API PX_status PX_dspl_palette_get(HIORRA image, int32_t group, uint32_t* mode, void** palette);
PX_API PX_status PX_dspl_palette_set(HIORRA image, int32_t group, uint32_t mode, void* palette);
PX_API PX_status PX_dspl_ROP_set(HIORRA image, int32_t group, uint32_t rop);
PX_API PX_status PX_dspl_ROP_get(HIORRA image, int32_t group, uint32_t* rop);
PX_API PX_status PX_dspl_PPM_correct_set(HIORRA image, int32_t group, uint32_t flag);
PX_API PX_status PX_dspl_PPM_correct_get(HIORRA image, int32_t group, uint32_t* flag);
PX_API PX_status PX_dspl_mapmode_set(HIORRA image, int32_t group, uint32_t mode, const PXDsplMapping* viewport,
                                     const PXDsplMapping* window);
PX_API PX_status PX_dspl_mapmode_get(HIORRA image, int32_t group, uint32_t* mode, PXDsplMapping* viewport,
                                     PXDsplMapping* window);
PX_API PX_status PX_dspl_channel_visibility_get(HIORRA image, int32_t group, uint32_t channel, uint64_t* visible);
PX_API PX_status PX_dspl_channel_visibility_set(HIORRA image, int32_t group, uint32_t channel, int32_t visible);

// Drawing: the image of a display group on a window or device context (either may be null), and
// where it lands (the oriented placement, when `placement` is given) without drawing.
PX_API PX_status PX_dspl_image_draw(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement);
PX_API PX_status PX_dspl_artx_image_draw(HIORRA image, int32_t group, void* annotation, void* window, void* dc,
                                         PXDsplRect* placement);
PX_API PX_status PX_dspl_image_calc(HIORRA image, int32_t group, void* window, void* dc, PXDsplRect* placement);

// An animated transition on a window from what it shows to the new image drawn with its group:
// style 0 to 28 (another number does nothing), step size 1 to 120 pixels (clamped), the steps spread
// over `duration` milliseconds (0 or less: no waiting). Returns when the last step is drawn; the old
// image is drawn only by style 11 and both images must be valid (-4870).
PX_API PX_status PX_dspl_image_wipe(HIORRA old_image, int32_t old_group, HIORRA new_image, int32_t new_group,
                                    void* window, int32_t style, int32_t size, int32_t duration);

// Device-dependent bitmaps and palettes (GDI stand-in handles as pointers; the caller deletes what
// it receives with DeleteObject). DDB_create draws the group into a new bitmap of width x height
// with the palette the display would use (null when it uses none) and, with `delete_image`, deletes
// the image afterwards whatever the outcome. DDB_import makes a new image of a bitmap.
PX_API PX_status PX_dspl_DDB_create(HIORRA image, int32_t group, void* dc, int64_t width, int64_t height,
                                    int32_t delete_image, void** bitmap, void** palette);
PX_API PX_status PX_dspl_artx_DDB_create(HIORRA image, int32_t group, void* annotation, void* dc, int64_t width,
                                         int64_t height, int32_t delete_image, void** bitmap, void** palette);
PX_API PX_status PX_dspl_DDB_import(void* dc, void* bitmap, void* palette, HIORRA* image);
PX_API PX_status PX_dspl_DDB_draw(void* spare, void* dc, void* bitmap, void* palette, int64_t x, int64_t y);
PX_API PX_status PX_dspl_palette_create(HIORRA image, int32_t group, void* window, void* dc, void** palette);
// Realises the group's palette when the window receives a palette message (mode 0 foreground, 1
// background); `changed` receives the number of entries the realisation changed.
PX_API PX_status PX_dspl_palette_handle(HIORRA image, int32_t group, void* window, void* dc, int32_t mode,
                                        int32_t* changed);

// Printing on a printer's device context (the caller starts the job and its first page and ends
// the last page and the job). `print` non-zero renders the whole image rectangle once and lets the
// device stretch it; 0 draws as on a screen. page_print lays the image out in a fraction
// {x, y, width, height} of the page (null: the whole page). The document calls print images one a
// cell, a grid of columns x rows cells (gaps as fractions of the page) or the caller's fractional
// cells, starting a new page when the cells are used up; the progress callback gets (user, images
// done, cell index) and stops the run by returning 0.
typedef int32_t (*PX_print_progress_fn)(void* user, int64_t done, int64_t cell);
PX_API PX_status PX_dspl_image_print(HIORRA image, int32_t group, void* dc, int32_t print);
PX_API PX_status PX_dspl_artx_image_print(HIORRA image, int32_t group, void* annotation, void* dc, int32_t print);
PX_API PX_status PX_dspl_page_print(HIORRA image, int32_t group, void* dc, const double* fraction, int32_t print);
PX_API PX_status PX_dspl_artx_page_print(HIORRA image, int32_t group, void* annotation, void* dc,
                                         const double* fraction, int32_t print);
PX_API PX_status PX_dspl_document_print(const HIORRA* images, int64_t count, int32_t group, void* dc, int32_t columns,
                                        int32_t rows, double horizontal_gap, double vertical_gap, int32_t print,
                                        PX_print_progress_fn progress, void* user);
PX_API PX_status PX_dspl_document_print_custom(const HIORRA* images, int64_t count, int32_t group, void* dc,
                                               int32_t cell_count, const double* cells, int32_t print,
                                               PX_print_progress_fn progress, void* user);

PX_EXTERN_C_END
