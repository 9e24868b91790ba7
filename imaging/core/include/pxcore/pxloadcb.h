// Loads through caller callbacks: no image is made. The library describes the page and hands each
// decoded row to the row callback, on the calling thread, in the order the reader decodes them.
//
// PX_load_FD_CB and PX_load_mem_CB describe the page as a Windows bitmap: the header callback gets
// a 40-byte bitmap information header (PXBitmapHeader) and a palette of 2^bits entries for 1, 4 and
// 8 bits (blue, green, red, 0); rows then arrive in that layout: 1 and 4 bits packed, most
// significant bits first; 24 bits blue, green, red, padded to 4 bytes; 8, 16 (grey of 9 to 16 bits,
// one host-order word per pixel) and 32 bits (CMYK) as they are. The _ex forms hand the reader's
// own description (a DIB information record, see pxdib.h) and its rows unchanged, 1-bit rows as
// packed bits.
//
// A callback answering non-zero stops the load with that code; record an error on the stack too
// (PX_err_error_set) so the call's status tells a stop from success.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

PX_EXTERN_C_BEGIN

typedef struct PXBitmapHeader {
    int32_t size;
    int32_t width;
    int32_t height;
    int16_t planes;
    int16_t bit_count;
    int32_t compression;
    int32_t image_size;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    int32_t colors_used;
    int32_t colors_important;
} PXBitmapHeader;

typedef int32_t (*PX_load_row_fn)(void* user, const void* row, int64_t row_index, int64_t byte_count);
typedef int32_t (*PX_load_header_fn)(void* user, const PXBitmapHeader* header, const PXRGBQuad* palette);
typedef int32_t (*PX_load_DIB_info_fn)(void* user, const PXDIB* info);

// Handle forms read from offset bytes past the handle's position and put the position back.
PX_API PX_status PX_load_FD_CB(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row,
                               PX_load_header_fn header, void* user);
PX_API PX_status PX_load_FD_CB_ex(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row,
                                  PX_load_DIB_info_fn info, void* user);
PX_API PX_status PX_load_mem_CB(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row,
                                PX_load_header_fn header, void* user);
PX_API PX_status PX_load_mem_CB_ex(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row,
                                   PX_load_DIB_info_fn info, void* user);

// The display load: PX_load_file's image, painted into the window while its rows arrive. The
// image callback runs once, as soon as the image exists (before any row); the window is
// invalidated band by band through display group `group`'s layout and painted synchronously
// (UpdateWindow) whenever the bands gathered cover more than 1% of the image's device area. The
// device context is kept for the caller; the window's own paint handler draws.
typedef int32_t (*PX_load_display_fn)(void* user, HIORRA image);
PX_API PX_status PX_load_file_display(const char* name, int32_t group, void* window, void* dc,
                                      PX_load_display_fn image_cb, void* user, HIORRA* out);

PX_EXTERN_C_END
