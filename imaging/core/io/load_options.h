// Load options of the calling instance (a rectangle of the page, a target size, a colour
// reduction, dropping alpha or extra channels): the reader still decodes the whole page, and the
// option callbacks crop, scale, convert and dither each row on its way into the target image, so
// memory stays at the size of the result.
#pragma once

#include <cstdint>

#include "io_context.h"
#include "load_callbacks.h"
#include "model/px_palette.h"

// Colour-reduction modes.
constexpr int32_t LOAD_REDUCE_NONE = 0;
constexpr int32_t LOAD_REDUCE_BW = 1;       // 1 bit, black and white
constexpr int32_t LOAD_REDUCE_16 = 2;       // 4 bits, sixteen fixed colours
constexpr int32_t LOAD_REDUCE_256 = 3;      // 8 bits, 3-3-2 colour cube
constexpr int32_t LOAD_REDUCE_GREY256 = 4;  // 8 bits, grey levels

// Stores the instance's status callback in the record and, when any option of the instance is
// active, copies the options into it and installs the option callbacks in the context (after
// IO_load_CB_data_attach). Without active options the default callbacks do the load.
int32_t ORr_load_options_install(load_CB_data* data, IO_context* io);

// While one is held on a thread, its loads take neither the instance's options nor its status
// callback: the tiles of a stitched load, whose options apply to the stitched page.
class ORr_load_options_hold {
public:
    ORr_load_options_hold();
    ~ORr_load_options_hold();
    ORr_load_options_hold(const ORr_load_options_hold&) = delete;
    ORr_load_options_hold& operator=(const ORr_load_options_hold&) = delete;
};

// The option callbacks (user data: the load_CB_data record).
int32_t ORr_load_opt_DIB_create_CB(void* user, PXDIB* info);
int32_t ORr_load_opt_runends_DIB_create_CB(void* user, PXDIB* info);
int32_t ORr_raster_set_opt(void* user, const void* row, int64_t row_index, int64_t byte_count);

// The fixed palettes of the reductions (entries blue, green, red, 0): black and white, sixteen
// colours, the 256-colour cube and 256 greys.
void load_palette_fill(int32_t mode, PXRGBQuad* entries, int64_t count);
