// The RLE Lossless encoder: one frame of the image being saved as the value of one fragment, a
// 64-byte header (segment count and offsets, little endian) followed by one PackBits segment per
// byte plane (16-bit grey: high bytes, then low bytes; colour: one segment per component). Rows
// are encoded one by one, so no packet crosses a row, and every segment begins at an even offset.
#pragma once

#include <cstdint>

#include "dataset.h"
#include "io/io_context.h"

class PXDIB;

namespace med {

// One byte plane of a converted row of width pixels: MONOCHROME1/2 byte 1 - segment of every
// 16-bit sample (segment 0 the high byte); RGB component `segment`; YBR_FULL (and the 4:2:2
// forms, taken as YBR_FULL) that component of the pixel turned into YBR_FULL. Another
// photometric code leaves the plane as it was.
void DCM_RLE_plane_get(const PXDIB* info, int32_t segment, uint32_t photometric, const uint8_t* row, uint8_t* plane);

// Segment `segment` of every row at the stream's position; the error count.
int32_t DCM_RLE_segment_encode(IO_context* io, uint32_t mem_tag, const PXDIB* info, int32_t segment,
                               uint32_t photometric);

// The whole frame at the stream's position: header, segments, offsets. 4 bytes a pixel records
// -200, another size than 1 to 3 bytes -2112; nothing is written then. The error count.
int32_t DCM_RLE_frame_encode(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const PXDIB* info);

}  // namespace med
