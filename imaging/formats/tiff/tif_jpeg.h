// JPEG strips of TIFF pages (Compression 6 and 7).
#pragma once

#include <cstdint>

#include "tiff_pvt.h"

// Decodes every strip (or the tile) the page description lists and hands each row to the load
// chain; the image has been created. May turn the description's photometric interpretation from
// RGB into YCbCr and its compression from 6 into 7 where the strips say so.
int32_t TIF_JPEG_read(IO_context* io, const TiffControlBlock* controls, TIF_INFO* info, PXDIB* dib);

// Compression 6 with an interchange stream that begins with SOI: the page's size, samples, depths
// and photometric interpretation come from the stream's frame (the JPEG reader's header read),
// the strip offsets from the interchange offset, whatever the tags say.
int32_t TIF_old_JPEG_probe(IO_context* io, KR_memm_tag tag, TIF_INFO* info);

// Where an encoded strip put its parts, for the old-style tags and the strip tables. The caller
// zeroes it and sets the subsampling it wants before the first strip.
struct TIF_JPEG_POSITIONS {
    uint32_t interchange_offset;  // stream position of SOI
    uint32_t interchange_length;  // SOI to the end of EOI
    uint32_t q_table_pos[4];      // entries 1..3: the 64 values of the table of components 0..2
    uint32_t dc_table_pos[4];     // entries 1..3: the 16 code-length counts of the DC tables
    uint32_t ac_table_pos[4];
    uint16_t subsampling_h;       // in: the wish; out: 1 and 1 where the frame is not subsampled
    uint16_t subsampling_v;
    uint32_t scan_offset;         // first byte after the SOS segment
    uint32_t scan_length;         // scan_offset to the end of EOI
    uint32_t components;
};

// Encodes the rows of a strip (plane -1: every channel; plane n: channel n alone) as one JPEG
// stream at the stream position, through the save road's converted rows (IO_raster_convert_get)
// of the DIB being saved. -2080 for progressive old-style output, -2112 for 13- to 16-bit DCT
// coding; on failure the stream is set back to where it was.
int32_t TIF_JPEG_strip_write(IO_context* io, const PXDIB* dib, TIF_INFO* info, int32_t strip, int32_t plane,
                             TIF_JPEG_POSITIONS* positions);

// The writer's JPEG tags before the IFD's place is reserved: YCbCrSubSampling for YCbCr pages,
// and for old-style pages JPEGProc and the places of the tables and the interchange stream.
int32_t TIF_JPEG_tags_set(KR_memm_tag tag, TIF_INFO* info);
// The page's strips (or the tile) as JPEG streams: Compression 7 one stream a strip and plane;
// Compression 6 one stream for the page, its scan data the strip and its tables named by the tags.
int32_t TIF_strips_write_JPEG(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                              const PXDIB* dib);
