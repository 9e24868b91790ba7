// Flood fill of a standard DIB: a 4-connected region around a seed is set to one pixel value. The
// region is the pixels equal to the seed's value, or, with a border value, every pixel that is
// neither the border nor the fill value. Spans are kept on an explicit stack, so the depth of the
// region never reaches the call stack.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

// fill and border are one pixel each in the DIB's own layout (storage bits / 8 x channel count
// bytes). 0, or the code of the recorded error (-401 for a missing image or fill value, a
// run-ends image or a seed outside the image; -1000 without memory).
int32_t iPX_DIB_flood_fill(HIORRA image, int64_t x, int64_t y, const void* fill, const void* border);
