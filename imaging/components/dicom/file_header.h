// The part-10 header of a data set: its 128-byte preamble and the file meta fields, numbered as
// the callers of the library name them (0 the preamble, 1 to 102 the group 0002 elements).
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "dataset.h"
#include "io/io_context.h"

namespace med {

struct dcm_controls;

constexpr uint32_t DCM_PART10_NO_FIELD = 0xFFFFu;
constexpr uint32_t DCM_PART10_PRIVATE_LENGTH = 0xFFFEu;

// The field number of a file meta tag, DCM_PART10_NO_FIELD for any other tag.
uint32_t DCM_part10_channel_of_tag(uint32_t tag);
// The preamble (allocated on first use) zero-filled, then min(length, 128) bytes of data: 1, or 0
// with -1000 when it could not be had.
int32_t DCM_DS_preamble_store(DCM_DS* ds, const void* data, uint32_t length);
int32_t DCM_DS_part10_get(DCM_DS* ds, uint32_t field, uint32_t size, void* destination, uint32_t* copied);
int32_t DCM_DS_part10_set(DCM_DS* ds, uint32_t field, const void* data, uint32_t length);
int32_t iMED_DCM_DS_preamble_set(HIORRA image, const void* data, uint32_t length);
int32_t iMED_DCM_DS_preamble_get(HIORRA image, uint8_t** address);

// The main list written with the writer controls' transfer syntax and pixel data choice.
int32_t DCM_DS_write(IO_context* io, const dcm_controls* controls, DCM_DS* ds, uint32_t group_lengths);

// Entries: clear the stack, check the image, the error count.
int32_t MED_DCM_DS_preamble_set(HIORRA image, const void* data, uint32_t length);
int32_t MED_DCM_DS_part10_get(HIORRA image, uint32_t field, uint32_t size, void* destination, uint32_t* copied);
int32_t MED_DCM_DS_part10_set(HIORRA image, uint32_t field, const void* data, uint32_t length);

}  // namespace med
