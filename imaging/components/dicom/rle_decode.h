// The RLE Lossless frame decoder: a 64-byte header of up to 15 segment offsets, then one PackBits
// segment per byte plane (8-bit grey one, 16-bit grey the high bytes then the low bytes, 8-bit
// colour one per component). Rows go to the load chain as soon as they are complete; a segment
// whose packets run over row ends (an encoder that ignored them) is found by looking at its first
// rows and then decoded whole first.
#pragma once

#include <cstdint>

#include "dataset.h"
#include "dcm_read.h"
#include "io/io_context.h"
#include "med_component.h"

class PXDIB;

namespace med {

// The frame layouts RLE is decoded in.
enum class rle_layout : uint8_t { grey8, grey16, rgb8, ybr8, grey32 };

struct rle_geometry {
    int64_t width;
    int64_t height;
    rle_layout layout;
    uint32_t segments;  // byte planes the layout needs: 1, 2, 3 or 4
};

// Where decoded segment rows go: row `row` of byte plane `segment`, `count` bytes.
using rle_row_sink = void (*)(void* user, uint32_t segment, int64_t row, const uint8_t* bytes, int64_t count);

// The layout of a data set's frames, or false (22013 recorded) for one RLE is not decoded in:
// 32-bit grey, 16- or 32-bit colour, palette colour above 8 bits, 1-bit, YBR 4:2:2.
bool DCM_RLE_geometry(const dcm_image_params* record, PXDIB* info, rle_geometry* out);

// The frame whose RLE header the context stands at, fragment_length bytes long (the frame's data,
// in one fragment or read over several), to the sink; each segment ends where the next one
// begins. 22013 with a text naming the fault when the header names another segment count than the
// layout needs or an offset outside the frame's data; 22024 without memory for the buffers;
// warning -400 for packets past a row's end; warning 22052 (the segment, the first row it left
// incomplete) once a frame when a segment ends before the frame's last row.
int32_t DCM_RLE_frame_decode_to(IO_context* io, uint32_t mem_tag, const rle_geometry& g, bool detect_continuous,
                                int64_t fragment_length, rle_row_sink sink, void* user);

// How many bytes from its header the frame whose RLE header the context stands at takes, of the
// `length` bytes that follow: up to where its last segment's rows are complete, its packets
// walked as the decoder consumes them. -1 when the header does not fit the layout or the bytes
// end first. The position is kept.
int64_t DCM_RLE_frame_extent(IO_context* io, uint32_t mem_tag, const rle_geometry& g, bool detect_continuous,
                             int64_t length);

// The frame into the load chain of io (the page made already), read from `stream` (io itself, or
// a context over the frame's fragments) at its RLE header: rows by layout, YBR turned into RGB;
// 16-bit grey as whole samples (narrower signed ones sign-extended) with the page's 16-bit display
// table, as native samples get them.
int32_t DCM_RLE_frame_decode(IO_context* io, IO_context* stream, DCM_DS* ds, uint32_t mem_tag,
                             const dcm_controls* controls, const dcm_image_params* record, PXDIB* info,
                             int64_t fragment_length);

}  // namespace med
