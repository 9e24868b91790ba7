// Display geometry: where the chosen part of an image lands on a window or device context (fit,
// alignment, aspect, zoom, resolution correction), the eight display orientations, the scroll
// machinery that keeps a window's bars in step with the layout, the conversions between device and
// image coordinates, and the rectangle helpers the library shares.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// ---- rectangles (each does nothing, or answers 0, for a null pointer) ---------------------------

int32_t ORb_rect_intersect(PXDsplRect* a, const PXDsplRect* b);
void ORb_rect_join(PXDsplRect* a, const PXDsplRect* b);
void ORb_rect_join_point(PXDsplRect* r, const int64_t* point);
void ORb_rect_join_point_d(double* r, const double* point);  // r = {x, y, width, height}
int32_t ORb_rect_is_empty(const PXDsplRect* r);
int32_t ORb_rect_equal(const PXDsplRect* a, const PXDsplRect* b);
void ORb_rect_from_points(PXDsplRect* r, const int64_t* points);
void ORb_rect_from_points_d(double* r, const double* points);
void ORb_rect_to_points(const PXDsplRect* r, int64_t* points);
void ORb_rect_to_points_d(const double* r, double* points);
int32_t ORb_point_in_rect(const PXDsplRect* r, const int64_t* point);
int32_t ORb_rect_in_rect(const PXDsplRect* outer, const PXDsplRect* inner);

// table[0..b] = the first source index of each destination index (table[b] = a); inverse[0..a-1]
// (when given) = the destination index whose span holds each source index. Nothing for a or b 0.
void ORb_create_scale_array(uint32_t a, uint32_t b, uint32_t* table, uint32_t* inverse);

// ---- orientation -------------------------------------------------------------------------------

// Unoriented to oriented frame about the device rectangle, and back. Code 1 and codes outside 2
// to 8 leave the item as it is.
void ORb_dspl_rect_orient(int32_t orientation, const PXDsplRect* device, PXDsplRect* r);
void ORb_dspl_rect_orient_inverse(int32_t orientation, const PXDsplRect* device, PXDsplRect* r);
void ORb_dspl_point_orient(int32_t orientation, const PXDsplRect* device, int64_t* point);
void ORb_dspl_point_orient_inverse(int32_t orientation, const PXDsplRect* device, int64_t* point);
void ORb_dspl_point_orient_d(int32_t orientation, const PXDsplRect* device, double* point);
void ORb_dspl_point_orient_inverse_d(int32_t orientation, const PXDsplRect* device, double* point);
void ORb_dspl_grp_orientation_apply(PXDsplGroup* record, const PXDsplRect* reference, PXDsplRect* second,
                                    PXDsplScroll* scroll);

// ---- layout ------------------------------------------------------------------------------------

// 1 with the placement computed; 0 (nothing written) when the image or device rectangle is empty.
int32_t ORb_dspl_layout_calc(HIORRA image, int32_t ppm_correct, const PXDsplRect* image_rect,
                             const PXDsplRect* device_rect, PXDsplRect* clip_rect, uint32_t fit, uint32_t alignment,
                             uint32_t ignore_aspect, int32_t aspect_num, int32_t aspect_den, uint32_t zoom_mode,
                             int32_t zoom_h_num, int32_t zoom_h_den, int32_t zoom_v_num, int32_t zoom_v_den,
                             const PXDsplScroll* scroll, PXDsplRect* placement, PXDsplRect* visible,
                             double* horizontal_scale, double* vertical_scale);
void ORb_dspl_rect_to_device(win::HWND window, win::HDC dc, const PXDsplGroup* record, PXDsplRect* r);
int32_t ORb_dspl_grp_get_for_device(HIORRA image, int32_t group, win::HWND window, const PXDsplRect* override_rect,
                                    win::HDC dc, PXDsplGroup* record, int32_t adjust, int32_t wanted_bars);
int32_t ORb_dspl_layout_resolve(HIORRA image, int32_t group, win::HWND window, win::HDC dc, PXDsplGroup* record,
                                PXDsplRect* placement, PXDsplRect* oriented_placement, PXDsplRect* paint_area,
                                PXDsplRect* visible, PXDsplRect* unoriented_visible);
void ORb_dspl_zoom_factors_get(HIORRA image, const PXDsplGroup* record, double* horizontal, double* vertical);

// ---- scrolling ---------------------------------------------------------------------------------

int32_t ORb_dspl_scroll_compute(HIORRA image, int32_t group, win::HWND window, PXDsplGroup* record, PXDsplScroll* out);
int32_t ORb_dspl_scroll_range_update(const PXDsplRect* clip, const PXDsplRect* placement, PXDsplScroll* scroll);
int32_t ORb_dspl_scroll_bars_update(HIORRA image, int32_t group, win::HWND window, win::HDC dc, uint32_t options,
                                    const PXDsplScroll* scroll, int32_t* changed);
int32_t ORb_dspl_scroll_request_apply(HIORRA image, int32_t group, win::HWND window, int32_t bar, int32_t request,
                                      int32_t spare, PXDsplGroup* record, PXDsplScroll* out);

// ---- entries -----------------------------------------------------------------------------------

int32_t iPX_dspl_scroll_get(HIORRA image, int32_t group, win::HWND window, uint32_t* options, PXDsplScroll* out);
int32_t iPX_dspl_scroll_to_ex(HIORRA image, int32_t group, win::HWND window, int64_t x, int64_t y, PXDsplScroll* out,
                              int32_t redraw);
int32_t iPX_dspl_scroll_set(HIORRA image, int32_t group, win::HWND window, uint32_t options, int64_t x_page,
                            int64_t y_page, PXDsplScroll* out);
int32_t iPX_dspl_scroll_handle(HIORRA image, int32_t group, win::HWND window, int32_t bar, int32_t request,
                               int32_t spare, PXDsplScroll* out);
int32_t iPX_dspl_resize_handle(HIORRA image, int32_t group, win::HWND window);
int32_t iPX_dspl_zoom_get(HIORRA image, int32_t group, win::HWND window, uint32_t* mode, double* horizontal,
                          double* vertical);
int32_t iPX_dspl_zoom_to_rect(HIORRA image, int32_t group, win::HWND window, const PXDsplRect* rect, double* horizontal,
                              double* vertical);
int32_t iPX_dspl_device_to_image(HIORRA image, int32_t group, win::HWND window, win::HDC dc, int64_t* points,
                                 int32_t count);
int32_t iPX_dspl_device_to_image_d(HIORRA image, int32_t group, win::HWND window, win::HDC dc, double* points,
                                   int32_t count);
int32_t iPX_dspl_image_to_device(HIORRA image, int32_t group, win::HWND window, win::HDC dc, int64_t* points,
                                 int32_t count);
int32_t iPX_dspl_image_to_device_d(HIORRA image, int32_t group, win::HWND window, win::HDC dc, double* points,
                                   int32_t count);
