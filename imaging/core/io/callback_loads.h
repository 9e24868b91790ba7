// Loads that build no image: the page is described to the caller and each decoded row handed to
// the caller's row callback. The plain forms describe the page as a Windows bitmap (a 40-byte
// bitmap information header and its palette) and hand rows in that layout; the _ex forms hand the
// reader's own DIB information and its rows as they come (1-bit run lists as packed bits).
#pragma once

#include <pxcore/pxloadcb.h>

#include <cstdint>
#include <vector>

class PXDIB;
class PXRasterFormatConverter;
struct load_CB_data;

// One per call: the caller's callbacks and what the adapter keeps between the reader's calls.
struct load_CB_adapter {
    void* user = nullptr;
    PX_load_row_fn row_cb = nullptr;
    PX_load_header_fn header_cb = nullptr;
    PX_load_DIB_info_fn DIB_info_cb = nullptr;
    PXRasterFormatConverter* converter = nullptr;
    PXDIB* info = nullptr;  // copy of the reader's description
    std::vector<uint8_t> row_buffer;
    int64_t bits = 0;  // bits per pixel of the rows the caller receives
    int32_t runs_flag = 0;
    // A page whose reader hands it over plane by plane: its rows are whole only once the last
    // plane has come, so it is kept until the read ends and then handed to the caller row by row.
    void* planes_image = nullptr;
    load_CB_data* planes_record = nullptr;

    load_CB_adapter() = default;
    load_CB_adapter(const load_CB_adapter&) = delete;
    load_CB_adapter& operator=(const load_CB_adapter&) = delete;
    ~load_CB_adapter();
};

// The adapter's I/O callbacks (their user data is the adapter).
int32_t ORr_DIB_create_CB_ex(void* user, PXDIB* info);
int32_t ORr_DIB_create_CB_runends(void* user, PXDIB* info);
int32_t ORr_raster_set_CB(void* user, const void* row, int64_t row_index, int64_t byte_count);
int32_t ORr_raster_plane_set_CB(void* user, const void* values, int64_t row, int64_t count, int32_t channel);
int32_t ORr_byte_plane_set_CB(void* user, const uint8_t* bytes, int64_t row, int64_t count, int32_t channel,
                              int32_t byte_position);

// Each returns the calling thread's error count.
int32_t iPX_load_FD_CB(int64_t handle, int64_t offset, int32_t page, int32_t tile, PX_load_row_fn row_cb,
                       PX_load_header_fn header_cb, PX_load_DIB_info_fn info_cb, void* user);
int32_t iPX_load_mem_CB(const void* address, int64_t size, int32_t page, int32_t tile, PX_load_row_fn row_cb,
                        PX_load_header_fn header_cb, PX_load_DIB_info_fn info_cb, void* user);
