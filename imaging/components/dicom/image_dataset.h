// A data set carried by an image: the image's information record of type 48 holds the DCM_DS and
// its memory tag, so the core frees the data set with the image. The image pixel module of the
// data set (rows, columns, bits, photometric interpretation, planar configuration, pixel
// representation, the pixel data element and palette tables) is kept in step with the image's
// raster. Failures are recorded on the calling thread's error stack.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pxdib.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "dataset.h"

namespace med {

struct dcm_controls;

// Bits allocated, bits stored, high bit and samples per pixel of a raster depth; false (all 0)
// for a depth without a DICOM layout.
struct dcm_bits {
    int16_t allocated;
    int16_t stored;
    int16_t high_bit;
    int16_t samples;
};
bool DCM_bits_from_depth(int64_t depth, dcm_bits* bits);

// The image's data set, or null with 22020 (value1 = image, value2 = the information type).
DCM_DS* DCM_DS_of_image(HIORRA image);
// exists = 1 when the image carries information of type 48; nothing is recorded either way.
int32_t iMED_DCM_DS_exists(HIORRA image, int32_t* exists);
// Makes ds (or none) the image's information. A data set the image carried is freed with
// DCM_DS_free, other information by its own memory tag (never tag 0, which other blocks share).
void DCM_DS_attach(HIORRA image, DCM_DS* ds);
uint32_t DCM_DS_meta_flag_of_image(HIORRA image);

// A new data set on the image in transfer syntax 2, 3 or 4 (else 22095), its pixel module and
// palette tables from the image's raster; the error count.
int32_t iMED_DCM_DS_create(HIORRA image, int32_t ts_id);
// Frees the image's data set and leaves the image without information.
void DCM_DS_detach(HIORRA image);

// Rewrites the pixel module from the raster description; controls (or null) are the writer's.
int32_t DCM_DS_pixel_module_update(DCM_DS* ds, const PXDIB* info, const dcm_controls* controls);
// The palette of an indexed raster as photometric interpretation and colour tables.
int32_t DCM_DS_palette_store(DCM_DS* ds, const PXDIB* info);
void DCM_DS_pixel_module_refresh(HIORRA image);
// The image's signed flag from Pixel Representation (0 when absent).
void DCM_DS_signedness_sync(HIORRA image);
int32_t iMED_DCM_DS_bits_get(HIORRA image, int16_t* allocated, int16_t* stored, int16_t* high_bit, int16_t* samples);
int32_t DCM_DS_pixel_attributes_equal(const DCM_DS* a, const DCM_DS* b, const PXDIB* info_a, const PXDIB* info_b);

// Copies out (which 1: the main list, 2: the file meta list) into a new free-standing list, handed
// out even when the copy failed; replacing empties the list and copies the caller's in.
int32_t DCM_DS_list_copy_out(HIORRA image, int32_t which, ElemList** out);
int32_t DCM_DS_list_replace(HIORRA image, int32_t which, const ElemList* list);
int32_t MED_DCM_DS_copy_get(HIORRA image, ElemList** out);
int32_t MED_DCM_FileMetaInfo_copy_get(HIORRA image, ElemList** out);
int32_t MED_DCM_DS_update_from(HIORRA image, const ElemList* list);
int32_t DCM_DS_meta_list_update_from(HIORRA image, const ElemList* list);
void DCM_DS_meta_list_reset(HIORRA image);
void DCM_DS_meta_list_drop(HIORRA image);

// The checks after an insertion or a value change: a data set, valid, not empty.
int32_t DCM_DS_insert_check(HIORRA image);
int32_t DCM_DS_after_set_check(HIORRA image);

// The whole-data-set entries of the function table: clear the stack, check the image, the count.
int32_t MED_DCM_DS_create(HIORRA image, int32_t ts_id);
int32_t MED_DCM_DS_destroy(HIORRA image);
int32_t MED_DCM_DS_exists(HIORRA image, int32_t* exists);

}  // namespace med
