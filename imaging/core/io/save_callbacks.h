// The save callbacks: a writer never reads the image itself; it asks its I/O context for the
// image's description, rows and page attributes, and these callbacks answer from the image being
// saved. When only a rectangle of the image is to be written, the clipped variants describe and
// deliver that rectangle.
//
// Row buffers: the raster get callbacks fill IO_raster_size_get bytes of the DIB information the
// writer received (the packed row of a 1-bit image).
#pragma once

#include <cstdint>

#include <pxcore/pximage.h>

#include "io_context.h"
#include "runtime/settings.h"

// One per save: the user data of the DIB-get, raster-get and direct raster-get callbacks.
struct save_record {
    HIORRA image;
    void* status_user;
    settings_status_fn status_cb;
    KR_memm_tag tag;
    uint8_t* clip_row;                 // one full row of the image, for the clipped raster get
    int64_t left, top, right, bottom;  // the clip rectangle, inclusive
};

// Installs the default save callbacks in a context (part of its defaults).
void IO_default_save_callbacks_install(IO_context* io);
// Points the context's save callbacks at the record and the image.
void IO_save_record_attach(IO_context* io, save_record* record);

// Fills the record for the image (status callback of the instance, the image) and, when the
// image's display rectangle does not cover the whole image, switches the context to clipped
// saving. 0, or the error count.
int32_t ORr_save_clip_rect_init(HIORRA image, IO_context* io, save_record* record);
// Clipped saving of {left, top, width, height} (a width or height of 0 or less: to the image's
// right or bottom edge); a rectangle that covers the whole image leaves the default callbacks.
int32_t ORr_save_clip_rect_set(IO_context* io, save_record* record, int64_t left, int64_t top, int64_t width,
                               int64_t height);
// Releases what the record holds (the clip row buffer).
void ORr_save_record_done(save_record* record);

// The default callbacks.
int32_t ORr_save_DIB_get_CB(void* user, PXDIB** out);
int32_t ORr_save_DIB_is_empty_CB(void* user);
int32_t ORr_save_DIB_has_alpha_CB(void* user);
int32_t ORr_save_raster_get_CB(void* user, int64_t row, void* buffer);
int32_t ORr_save_direct_raster_get_CB(void* user, int64_t row, void** out, int64_t flags);
// user: the image. The answer of each page attribute (see the attribute numbers of the load side).
int32_t ORr_save_attribute_get_CB(void* user, int32_t number, void* out);
// The clipped variants.
int32_t ORr_save_clipped_DIB_get_CB(void* user, PXDIB** out);
int32_t ORr_raster_get_opt(void* user, int64_t row, void* buffer);

// The thumbnail operation of image processing (image, out, width, height, interpolation,
// background bytes, two option values), installed by it; until then resized gets are -200.
using IO_thumbnail_fn = int32_t (*)(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                                    const uint8_t* background, int32_t reserved, uint32_t value);
void IO_thumbnail_operation_set(IO_thumbnail_fn fn);
// A new image of width x height made from the rows the writer receives (the converted road's
// layout), resized with the interpolation, its background bytes and two option values: what a
// writer embeds as a thumbnail. -3380 on a context without a raster converter. The error count.
int32_t IO_save_image_resized_get(IO_context* io, HIORRA* out, int64_t width, int64_t height, uint32_t interpolation,
                                  const uint8_t* options, int32_t value1, uint32_t value2);
// As above with bilinear interpolation (nearest neighbour for a palette layout).
int32_t IO_save_image_resized_get_simple(IO_context* io, HIORRA* out, int64_t width, int64_t height);
// The image a save through the default callbacks writes, for a writer that stores more of the page
// than its rows (the layers of a layered document); null for any other save chain.
HIORRA IO_save_image_get(IO_context* io);
