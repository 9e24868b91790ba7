// The read side of the DICOM filter: the data set read from a stream (file meta information
// included) and parsed once per file, its pixel attributes mapped and checked onto an image
// parameter record, the page described to the load chain, the native pixel decoders, and the
// filter's header read, read, page count and file state.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>
#include <vector>

#include "dataset.h"
#include "detection.h"
#include "io/fltrm.h"
#include "io/io_context.h"
#include "med_component.h"

class PXDIB;

namespace med {

// Encapsulated PDF Storage: a data set that carries a document instead of pixel data.
constexpr uint32_t DCM_TS_DOCUMENT = 185;

struct dcm_image_params {
    uint16_t samples_per_pixel;
    int32_t photometric;
    uint16_t rows;
    uint16_t columns;
    uint16_t bits_allocated;
    uint16_t bits_stored;
    uint16_t high_bit;
    uint32_t pixel_representation;  // 99 while not read
    dcm_detect_info detection;
    int16_t sample_width;
    int64_t pixel_position;
    int64_t document_position;
    int64_t frames_position;
    uint32_t pixel_length;  // bytes of the Pixel Data value (0xFFFFFFFF encapsulated)
    double horizontal_spacing;
    double vertical_spacing;
    int32_t spacing_kind;  // 1 aspect ratio, 2 millimetres
    int16_t planar_configuration;
};

constexpr uint32_t DCM_FILE_STATE_SIZE = 112;
constexpr uint32_t DCM_FILE_STATE_SIGNATURE = 0x0D629DEBu;

// What the page count keeps so that later header reads and reads of the same stream parse the
// data set once.
struct dcm_file_state {
    uint32_t size;
    uint32_t signature;
    uint32_t mem_tag;
    DCM_DS* ds;
    dcm_image_params params;
};

void DCM_image_params_init(dcm_image_params* record);
int32_t DCM_DS_parse(IO_context* io, DCM_DS* ds, const dcm_controls* controls, dcm_image_params* record);
int32_t DCM_read_file_meta(IO_context* io, DCM_DS* ds, dcm_detect_info* info);
int32_t DCM_read_data_set(IO_context* io, DCM_DS* ds, uint32_t mem_tag, dcm_image_params* record,
                          const dcm_controls* controls);
// The attribute mapping from the level that holds the pixel data, then its checks (22011).
int32_t DCM_read_image_params(DCM_DS* ds, dcm_image_params* record);
int32_t DCM_read_DIB_info_make(const dcm_image_params* record, PXDIB** info, uint32_t page);
int32_t DCM_read_pixels(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                        const dcm_image_params* record, PXDIB* info, uint32_t page);
int32_t DCM_read_page_attributes_set(IO_context* io, DCM_DS* ds, const dcm_image_params* record, PXDIB* info);

// Whether a read burns the window into 17-to-32-bit grey samples (LOAD_APPLY_LUT_FOR_32G): each
// sample then holds the 8-bit display value in all four bytes, the page is unsigned and the data
// set no longer names a window or rescale.
bool DCM_read_burns_32(const dcm_image_params* record, const dcm_controls* controls);

// Native pixel decoders: rows of page `page` (from 1) to the load chain.
// The 32-bit samples of a frame burnt into 8-bit display values in every byte (with
// LOAD_APPLY_LUT_FOR_32G): the data set's window after its rescale, else that of the frame's range
// lo .. hi; samples in host order, in place.
void DCM_burn_32(DCM_DS* ds, const dcm_image_params* r, int64_t lo, int64_t hi, uint8_t* samples, int64_t count);
int32_t DCM_read_native_1bit(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                             const dcm_image_params* record, PXDIB* info, uint32_t page);
int32_t DCM_read_native_grey(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                             const dcm_image_params* record, PXDIB* info, uint32_t page);
int32_t DCM_read_native_RGB(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                            const dcm_image_params* record, PXDIB* info, uint32_t page);
// PALETTE COLOR samples of 9 to 16 bits delivered as RGB through the tables.
int32_t DCM_read_native_palette16(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                                  const dcm_image_params* record, PXDIB* info, uint32_t page);
int32_t DCM_read_native_YBR422(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                               const dcm_image_params* record, PXDIB* info, uint32_t page);

// Segmented lookup table words (length in bytes) expanded into at most 65,536 entries; -2050 for a
// table that cannot be run (a read past its words, a linear first segment, an indirect offset
// outside the data or nested deeper than once).
int32_t med_segmented_lut_expand(const uint8_t* src, uint32_t length, std::vector<uint16_t>* dst);
// The 8-bit red, green, blue of the first count indices from the data set's three palette tables
// (empty, with the warning recorded, when a table is missing).
int32_t med_palette_rgb(DCM_DS* ds, uint32_t count, std::vector<uint8_t>* rgb);
// The palette of an indexed PALETTE COLOR page from the data set's three tables.
int32_t med_palette_fill(DCM_DS* ds, const dcm_image_params* record, PXDIB* info);

// YBR samples (full or partial range) of count pixels turned into RGB in place.
void med_ybr_to_rgb(uint8_t* pixels, int64_t count, int32_t photometric);

// The image a load through the core's default callbacks is filling, null for any other load chain.
HIORRA DCM_load_image_of(IO_context* io);

dcm_file_state* DCM_file_state_create();
int32_t DCM_file_state_release(fltrm_file_state* state);

int32_t DCM_filter_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                               fltrm_file_state* state);
int32_t DCM_filter_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t DCM_filter_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);

// Loads of the DICOM format with the given LOAD_SYNTAX and page: a named file (-2010 when it is
// not DICOM) or an open handle from its position plus offset. Clear the stack first; the error
// count.
int32_t DCM_load_file(const char* name, HIORRA* out, uint32_t syntax, uint32_t page);
int32_t DCM_load_FD(int64_t handle, uint32_t offset, HIORRA* out, uint32_t syntax, int32_t page);

}  // namespace med
