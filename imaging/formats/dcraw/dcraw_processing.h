// Camera RAW colour processing: turns the sensor data a camera RAW filter (DCRAW 104, DNG 108,
// HLDCRAW 114) delivers as stored into a finished 16-bit colour image. The record collects what it
// needs from the metadata items the reader reports while it reads (standing in front of the
// stream's metadata callback), then the raster steps run on the loaded image: black subtraction
// and scaling, the Canon 600 correction, bilinear demosaic, ActiveArea crop, DefaultScale resize,
// the Fuji 45-degree turn, border replication, camera colours to sRGB, tone and gamma tables.
//
// The load roads drive it through the hooks the family installs (IO_camera_raw_hooks); a filter
// that needs it directly (a tile stitch, another camera reader) calls the same entry points.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "io/io_context.h"
#include "runtime/kr_memm.h"

class PXMatrix;

struct DCRaw_processing {
    int32_t format = 0;
    KR_memm_tag tag = 0;
    // The controls the load was begun with: RECONSTRUCT_COLORS, APPLY_COLORSPACE_CONVERSION,
    // APPLY_TONE_CORRECTION (mode 0 when the format has none).
    int32_t apply_colorspace = 0;
    int32_t apply_tone = 0;
    int64_t image_width = 0, image_height = 0;
    double as_shot_neutral[4] = {0, 0, 0, 0};
    int32_t neutral_count = 0;
    double white_xy[2] = {0, 0};
    int32_t white_level = 0;
    double baseline_exposure = 0;
    uint16_t* linearization = nullptr;
    int32_t linearization_count = 0;
    double color_matrix1[12] = {};
    int32_t illuminant1 = 0;
    double color_matrix2[12] = {};
    int32_t illuminant2 = 0;
    char* unique_camera_model = nullptr;
    int32_t model_source = 0;  // 108 when the text came from the DNG tag, else 104
    int64_t cfa_columns = 0, cfa_rows = 0;
    uint8_t cfa_pattern[16] = {};
    int32_t cfa_count = 0;  // codes received (a pattern over 16 codes is not taken)
    int64_t black_columns = 0, black_rows = 0;
    int16_t* black_level = nullptr;
    int64_t black_count = 0;
    double* black_delta_h = nullptr;
    int64_t black_delta_h_count = 0;
    double* black_delta_v = nullptr;
    int64_t black_delta_v_count = 0;
    int64_t orientation = 0;
    int32_t active_area[4] = {0, 0, 0, 0};  // top, left, bottom, right
    bool active_area_present = false;
    double default_scale[2] = {1, 1};
    bool default_scale_present = false;
    int32_t cfa_layout = 0;
    PXMatrix* analog_balance = nullptr;
    PXMatrix* camera_calibration1 = nullptr;
    PXMatrix* camera_calibration2 = nullptr;
    // The stream's metadata callbacks while the record stands in front of them.
    void* saved_user = nullptr;
    IO_metad_item_fn saved_set = nullptr, saved_add = nullptr, saved_get = nullptr;
    bool installed = false;
    // The reader delivered a finished colour image (the engine develops its own files): the
    // colour steps would treat its RGB as sensor data.
    bool developed = false;
};

// True when the format is 104, 108 or 114 and its RECONSTRUCT_COLORS (of the block, or the
// stored controls without one) is on.
bool DCRaw_processing_requested(uint32_t format, void* controls);
// A zeroed record under a memory tag of its own, BlackLevel one entry 0; none without memory.
DCRaw_processing* DCRaw_processing_create(uint32_t format);
void DCRaw_processing_delete(DCRaw_processing* record);
// The record in front of the stream's item callback (the one readers report through), the other
// callbacks kept; restore puts the saved ones back.
void DCRaw_metad_callback_install(IO_context* io, DCRaw_processing* record);
void DCRaw_metad_callback_restore(IO_context* io, DCRaw_processing* record);
// Collects an item, then forwards it to the saved callback when there is one.
int32_t DCRaw_metad_callback(void* user, IO_metad_item* item);
// Marks the processing record in front of the stream's callbacks, if any, as developed.
void DCRaw_processing_mark_developed(IO_context* io);
// The raster and colour steps on the loaded image; the error count (0 when all went well).
int32_t DCRaw_processing_apply(HIORRA image, DCRaw_processing* record, uint32_t format);

// The size the mosaic steps make of a one-channel w x h raster (ActiveArea crop, line doubling,
// DefaultScale), for header reads that describe the processed image; w and h unchanged when the
// record describes no mosaic the steps would take.
void DCRaw_processing_output_size(const DCRaw_processing* record, int64_t* width, int64_t* height);

// The steps, for tests and for readers that run one of them. The demosaic interpolates the
// whole raster, or the part of it a window names (left, top, right, bottom, inside the raster):
// the page becomes that part, interpolated, as a crop before the step would make it.
int32_t DCRaw_demosaic(HIORRA image, const DCRaw_processing* record, int32_t strength, const int64_t* window = nullptr);
void DCRaw_border_replicate(HIORRA image, int32_t width);
