// The display load: a file loaded through the default load callbacks while a window shows it.
// The display record extends the default callbacks' record (its first member), so those callbacks
// make and fill the image; the display callbacks add the image callback and the window's painting.
#pragma once

#include <pxcore/pxloadcb.h>

#include <cstdint>

#include "load_callbacks.h"

struct display_load_record {
    load_CB_data data;  // first: the default callbacks' user data points here
    int32_t group = 0;
    void* window = nullptr;
    int64_t update[4] = {0, 0, 0, 0};  // {x, y, width, height}, empty at first
    void* dc = nullptr;
    void* image_user = nullptr;
    PX_load_display_fn image_cb = nullptr;
};

int32_t ORr_display_DIB_create(void* user, PXDIB* info);
int32_t ORr_display_DIB_create_runends(void* user, PXDIB* info);
int32_t ORr_display_raster_set(void* user, const void* row, int64_t row_index, int64_t byte_count);

// The error count; *out receives the image only when nothing failed.
int32_t iPX_load_file_display(const char* name, int32_t group, void* window, void* dc, PX_load_display_fn image_cb,
                              void* user, HIORRA* out);
