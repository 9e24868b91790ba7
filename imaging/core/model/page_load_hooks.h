// The page operations that the image I/O's load callbacks reach through their hook table, with
// the hook table's untyped signatures: images travel as void* there. The I/O side fills its table
// with these and installs it.
#pragma once

#include <cstdint>

class PXDIB;

// how: 0 a raster page of the description's structure, 1 a 1-bit (run-ends) raster page, 2 the
// description without a raster, 3 a vector page (records added by the vector hook below), 4 as 0
// with a raster of interleaved samples left uncleared (a load that writes or clears every row). 0,
// or the recorded code.
int32_t page_load_create(PXDIB* info, int32_t how, void** image);
int32_t page_load_valid(void* image);
PXDIB* page_load_dib_get(void* image);
// Row r of a run-ends page becomes a copy of the run list.
int32_t page_load_run_row_set(void* image, int64_t row, const int64_t* runs);
// Numbered page attribute (1 to 22); 0 when stored.
int32_t page_load_attribute_set(void* image, int32_t number, int64_t value);
// Stores a vector filter's data in the first record of that format of a vector page (a new record
// at the end when none); 0, or the recorded code.
int32_t page_load_vector_extra_data_set(void* image, void* data, uint32_t format);
