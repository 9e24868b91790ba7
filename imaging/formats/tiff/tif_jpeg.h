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

// The strip encoder (TIF_JPEG_strip_write, TIF_JPEG_POSITIONS) is the EXIF-TIFF writer's too: the
// metadata layer's tif_page_calls.h declares it.

// The writer's JPEG tags before the IFD's place is reserved: YCbCrSubSampling for YCbCr pages,
// and for old-style pages JPEGProc and the places of the tables and the interchange stream.
int32_t TIF_JPEG_tags_set(KR_memm_tag tag, TIF_INFO* info);
// The page's strips (or the tile) as JPEG streams: Compression 7 one stream a strip and plane;
// Compression 6 one stream for the page, its scan data the strip and its tables named by the tags.
int32_t TIF_strips_write_JPEG(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                              const PXDIB* dib);
