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
