// Printing: images of display groups on a printer's device context, one image with its group's
// layout, one into a fraction of the page, or a sequence laid out as a grid of cells or as the
// caller's cells, page after page. The print driver renders the whole image rectangle once at its
// own size and leaves the stretching to the device.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// Progress: (user data, images done counting from 1, the cell's index on the page); 0 stops.
using dspl_print_progress_fn = int32_t (*)(void* user, int64_t done, int64_t cell);

// Largest buffer of one print (the whole image rectangle at the stage's depth); past it -1000.
constexpr int64_t kDsplMaxPrintBytes = 0x7FFFFFFF;

int64_t ORb_dspl_image_print_driver(HIORRA image, int32_t group, win::HWND window, win::HDC dc, PXDsplGroup* record,
                                    void* annotation);

// Each answers the calling thread's error count.
int32_t iPX_dspl_image_print(HIORRA image, int32_t group, win::HDC dc, int32_t print, void* annotation);
// fraction: {x, y, width, height} of the page, or null for the whole page.
int32_t iPX_dspl_page_print(HIORRA image, int32_t group, win::HDC dc, const double* fraction, int32_t print,
                            void* annotation);
int32_t iPX_dspl_document_print(const HIORRA* images, int64_t count, int32_t group, win::HDC dc, int32_t columns,
                                int32_t rows, double horizontal_gap, double vertical_gap, int32_t print,
                                dspl_print_progress_fn progress, void* user);
// cells: count fractional rectangles {x, y, width, height}.
int32_t iPX_dspl_document_print_custom(const HIORRA* images, int64_t count, int32_t group, win::HDC dc,
                                       int32_t cell_count, const double* cells, int32_t print,
                                       dspl_print_progress_fn progress, void* user);
