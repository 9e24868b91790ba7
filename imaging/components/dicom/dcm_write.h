// The write side of the DICOM filter: a copy of the image's data set brought up to date from the
// raster (pixel module, palette, smallest and largest value, Number of Frames), optionally after
// the part-10 header, and the pixels native or as one fragment a frame (JPEG through the core's
// JPEG filter, JPEG 2000 through the "JPEG2K" component's filter, RLE). A stream that holds a
// DICOM object already gets the image as one more frame. The saves behind MED_DCM_save_DICOM and
// MED_DCM_save_DICOM_FD, and the file update that keeps a source file's pixel data.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "dataset.h"
#include "io/fltrm.h"
#include "io/io_context.h"
#include "med_component.h"

class PXDIB;

namespace med {

// The filter's write slot: compression 0 (SAVE_SYNTAX decides), 6 JPEG, 7 RLE, 25 JPEG 2000.
int32_t DCM_filter_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                         fltrm_file_state* state);

// Preamble, "DICM" and group 0002 (the data set's file meta with (0002,0010) for the syntax) in
// explicit VR little endian with its group length.
int32_t DCM_write_part10_header(IO_context* io, DCM_DS* ds, uint32_t ts_id, uint32_t mem_tag);
// The data set copy brought up to date and written without its top-level Pixel Data.
int32_t DCM_write_data_set(IO_context* io, const dcm_controls* controls, const PXDIB* info, DCM_DS* copy);
// Header of a native Pixel Data element of frames frames in the context's byte order.
int32_t DCM_write_pixel_header(IO_context* io, uint16_t vr, const PXDIB* info, uint32_t frames, bool explicit_vr,
                               bool undefined);
// One native frame of the converted rows; before is the pixel bytes already in the element, so
// the pad byte goes only after an odd total.
int32_t DCM_write_native(IO_context* io, DCM_DS* ds, const PXDIB* info, bool big_endian, int64_t before);
// One frame as one fragment item, then a Sequence Delimitation item.
int32_t DCM_write_fragment(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                           const PXDIB* info);

// Clear the stack; the image saved with the given settings to a new named file (through the save
// road's staged file) or an open handle. The error count.
int32_t DCM_save_file(const char* name, HIORRA image, int32_t syntax, uint32_t group_lengths, uint32_t part10,
                      uint32_t planar, uint32_t smallest_largest, uint32_t jpeg_quality, uint32_t unused);
int32_t DCM_save_FD(int64_t handle, HIORRA image, int32_t syntax, uint32_t group_lengths, uint32_t part10,
                    uint32_t planar, uint32_t smallest_largest, uint32_t jpeg_quality, uint32_t unused);

// Rewrites source into destination with the image's data set and the source's pixel data: a
// temporary file beside the destination renamed into place when complete; a destination that is
// the source (same device and inode) is refused with -401. The error count.
int32_t iMED_DCM_DS_update_file(HIORRA image, const char* source, const char* destination);
int32_t DCM_DS_update_file_stream(DCM_DS* ds, IO_context* source, IO_context* destination, dcm_controls* controls);
int32_t MED_DCM_DS_update_file(HIORRA image, const char* source, const char* destination);

}  // namespace med
