// The default load callbacks: every instance's default I/O context carries them. They create the
// target image in the caller's output slot, store each delivered row in it, report progress to
// the instance's status callback and turn numbered page attributes into page data.
//
// The image itself is reached through IO_page_hooks: the image module installs them (creating an
// image from DIB information, its DIB, its run rows and page attributes). Without them a load
// fails at its DIB creation with -200 "Not implemented", and nothing is stored.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "io_context.h"
#include "runtime/px_optional.h"

class PXDIB;

// How an image is made from DIB information.
constexpr int32_t IO_PAGE_RASTER = 0;            // the DIB kind the description asks for
constexpr int32_t IO_PAGE_RUNENDS = 1;           // a run-ends DIB (1 bit per pixel)
constexpr int32_t IO_PAGE_EMPTY = 2;             // the description without a raster
constexpr int32_t IO_PAGE_VECTOR = 3;            // a vector page
constexpr int32_t IO_PAGE_RASTER_UNCLEARED = 4;  // as IO_PAGE_RASTER, the raster's bytes not cleared

struct IO_page_hooks {
    // A new image; 0, or a code the hook has recorded.
    int32_t (*create)(PXDIB* info, int32_t how, void** image);
    // True when image is a live image.
    int32_t (*valid)(void* image);
    // The image's DIB (it may have no raster: empty and vector images).
    PXDIB* (*dib_get)(void* image);
    // Row r of a run-ends image becomes a copy of the run list.
    int32_t (*run_row_set)(void* image, int64_t row, const int64_t* runs);
    // Page attribute number (1 to 22) after the default callback's own checks; 0 when stored.
    int32_t (*attribute_set)(void* image, int32_t number, int64_t value);
    // Vector extra-data record {format, data}, replacing the first of that format.
    int32_t (*vector_extra_data_set)(void* image, void* data, uint32_t format);
};

void IO_page_hooks_set(const IO_page_hooks* hooks);
const IO_page_hooks* IO_page_hooks_get();

// Progress: called with (user data, row, row count); 0 stops the load.
using load_status_fn = int32_t (*)(void* user, int64_t row, int64_t count);

// One per load, zeroed by ORr_load_CB_data_init and released by ORr_load_CB_data_done.
struct load_CB_data {
    KR_memm_tag tag;
    void** image_slot;  // the caller's output image
    void* status_user;
    load_status_fn status_cb;
    int32_t reduction_mode;
    int32_t alpha_mode;
    int32_t extra_channel_mode;
    uint8_t* row_buffer;
    int64_t row_buffer_size;
    uint8_t* reduction_buffer;
    uint8_t* scaled_row_buffer;
    int32_t* target_rows_done;
    int32_t* row_map;
    int64_t source_width;
    int64_t source_height;
    int64_t source_channels;
    int32_t source_colorspace;
    int64_t rect_left, rect_top, rect_width, rect_height;
    int32_t rect_flag;
    int64_t size_width, size_height;
    int32_t size_flag;
    int32_t runs_flag;  // 1: 1-bit rows arrive packed and become run lists before they are stored
    int64_t* runs_buffer;
    int64_t runs_capacity;  // words runs_buffer holds
    void* raster_converter;
    PXDIB* intermediate_info;
    // The image rows last went to and its raster, found live once: rows then skip the look-up
    // while the slot holds that image. Cleared when an image is made and after a status callback.
    void* rows_image;
    PXDIB* rows_dib;
    // A raster made without clearing (the reader hands over whole rows, IO_DIB_create_whole): rows
    // below next_row have been written or cleared; a row skipped is cleared when a later one
    // arrives, the rest when the record is done. uncleared_image is that image.
    bool whole_rows_wanted;
    void* uncleared_image;
    int64_t next_row;
};

// Zeroes the record, draws its memory tag and points it at the output slot (*slot is cleared).
int32_t ORr_load_CB_data_init(load_CB_data* data, void** slot);
// Clears the rows an uncleared raster never received, unless an error is recorded (the caller then
// drops the page), then frees the record's buffers (everything under its tag).
PX_OPTIONAL void ORr_load_CB_data_done(load_CB_data* data);
// Makes the context's load callbacks reach the record (and its image slot for attributes).
void IO_load_CB_data_attach(IO_context* io, load_CB_data* data);

// Installs the default load callbacks in a context (part of its defaults).
void IO_default_load_callbacks_install(IO_context* io);
// True when the DIB create callback is one of the library's two own.
bool IO_DIB_create_is_default(const IO_context* io);

// The default callbacks themselves (the I/O operations of io_exchange.h call them).
int32_t ORr_load_DIB_create_CB(void* user, PXDIB* info);
int32_t ORr_load_runends_DIB_create_CB(void* user, PXDIB* info);
int32_t ORr_load_empty_DIB_create_CB(void* user, PXDIB* info);
int32_t ORr_load_vector_page_create_CB(void* user, PXDIB* info);
int32_t ORr_load_vector_extra_data_set_CB(void* user, void* data, uint32_t format);
int32_t ORr_load_raster_set_CB(void* user, const void* row, int64_t row_index, int64_t byte_count);
// Row r of the image being loaded, for a reader that builds its rows where they end up: the
// raster's own row when it is a plain raster whose rows hold exactly n bytes of pixels and no status
// callback watches the load (one may replace the image between rows); else null. The reader still
// hands the row over (ORr_load_raster_set_CB), which then has nothing to copy.
uint8_t* ORr_load_row_in_place(void* user, int64_t r, int64_t n);
int32_t ORr_load_raster_plane_set_CB(void* user, const void* values, int64_t row, int64_t count, int32_t channel);
int32_t ORr_load_byte_plane_set_CB(void* user, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                                   int32_t byte_position);
int32_t ORr_load_raster_post_process_CB(void* user, int64_t row, int64_t unused, int32_t mode);
// user is the image slot (void**).
int32_t ORr_load_attribute_set_CB(void* user, int32_t number, int64_t value);
// The image a load through the default callbacks is filling (once the reader has created it), for
// a reader that attaches more to the page than its rows (the layers of a layered document); null
// for any other load chain.
void* IO_load_image_get(IO_context* io);
