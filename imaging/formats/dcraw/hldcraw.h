// The headerless camera RAW filter HLDCRAW (format 114): its camera table and entry points.
#pragma once

#include <cstdint>

#include "dcraw_decode.h"

constexpr const char* HLDCRAW_SOURCE = "dcrawhlread";

// One headerless camera: geometry, packing and white balance. raw_width counts samples for the
// 10-bit cameras and bytes of a stored row for the 12-bit ones.
struct HLDCRAW_camera {
    const char* make;
    const char* model;
    int64_t id;
    int32_t bits;
    uint32_t filters;
    double multipliers[3];  // red, green, blue; 0 when the camera has none
    int64_t height, width, raw_height, raw_width;
    int32_t top, left;
};

// The camera of a file of that length: *listed when the size table names a camera (the file is
// the filter's own); null without a row or when the named camera has no description.
const HLDCRAW_camera* HLDCRAW_camera_of_length(int64_t length, bool* listed);
// A decoding state filled from the camera's row; null when memory is short.
DCRaw_state* HLDCRAW_state_from_camera(const HLDCRAW_camera& camera);
// The page description (grey, one channel of the camera's bits) and group "DCRAW"'s items.
int32_t HLDCRAW_dib_info_report(IO_context* io, KR_memm_tag tag, DCRaw_state* s, PXDIB** out);

const DcrawControlBlock& HLDCRAW_control_defaults();
int32_t HLDCRAW_info(uint32_t id, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t HLDCRAW_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t HLDCRAW_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                            fltrm_file_state* state);
int32_t HLDCRAW_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t HLDCRAW_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);
