// Lossless JPEG transforms: a JPEG file rotated, mirrored or transposed into a new JPEG file without
// decoding its image. The reader delivers the quantized DCT coefficients ("LOAD_SAVE_DCT"), the
// coefficient blocks are rearranged and their signs adjusted, and the writer codes the same values
// again, so the pixels of the result are exactly the source's, transformed. Only an embedded
// thumbnail may be rebuilt from pixels. The reader and the writer are reached only through the
// metadata item callbacks, which a conversion takes over for its duration. Records carry the
// source name "jpg_convert".
//
// The coefficient image (what the reader delivers in coefficient mode and the writer takes back):
// one 8-bit channel per component; a coefficient is two samples of its channel, the plain 16-bit
// value low byte first; an 8x8 block of a component is 16 samples wide
// and 8 rows high, coefficients in natural (row-major) order; the image is a whole number of MCUs
// of 16*Hmax samples by 8*Vmax rows. A component sampled below the maximum is held replicated: each
// sample repeated Hmax/H times across and each row Vmax/V times down.
#pragma once

#include <cstdint>

#include <pxcore/pximage.h>

#include "io/io_context.h"
#include "io/optional_calls.h"
#include "jfif_calls.h"
#include "runtime/kr_memm.h"

struct IO_metad_item;

constexpr const char* JPG_CONVERT_SOURCE = "jpg_convert";

// Transform codes. Any other code passes the coefficients through unchanged.
enum : int32_t {
    JPG_TRANSFORM_NONE = 0,
    JPG_TRANSFORM_ROTATE_90 = 1,   // transpose, mirror left-right
    JPG_TRANSFORM_ROTATE_180 = 2,  // mirror left-right, mirror top-bottom
    JPG_TRANSFORM_ROTATE_270 = 3,  // transpose, mirror top-bottom
    JPG_TRANSFORM_MIRROR_H = 4,    // mirror left-right
    JPG_TRANSFORM_MIRROR_V = 5,    // mirror top-bottom
    JPG_TRANSFORM_TRANSPOSE = 6,   // mirror about the main diagonal
    JPG_TRANSFORM_TRANSVERSE = 7,  // transpose, mirror left-right, mirror top-bottom
};
// Option bit 0: cut the output to whole MCUs on every edge a transform moves.
constexpr int32_t JPG_CONVERT_TRIM = 1;

inline bool JPG_transform_transposes(int32_t code) { return code == 1 || code == 3 || code == 6 || code == 7; }

// ---- the conversion (jpg_convert.cpp) -------------------------------------------------------------

// JPG_convert_file (the conversion source -> destination) is declared in io/optional_calls.h; the
// conversion's context (JpgConvertContext) and the calls the EXIF-JPEG metadata update makes with it
// (context, thumbnail bitmap, metadata callbacks) in the metadata layer's jfif_calls.h.

// ---- the coefficient operations (jpg_coef_transform.cpp) -----------------------------------------

// The operations of a transform code, in order, on the coefficient image *image (which may be
// replaced by a new image: transposing, or a mirror whose trim took the incomplete MCU column);
// width and height: the output's frame size (after trimming); sampling: the components' H << 4 | V
// (components: 1 or 3), updated for a transposing code; the context's quantization tables are
// transposed for a transposing code. The error count.
int32_t JPG_coef_transform(HIORRA* image, int32_t code, int32_t width, int32_t height, uint8_t* sampling,
                           int32_t components, JpgConvertContext* context);
int32_t JPG_coef_transpose(HIORRA* image, uint8_t* sampling, int32_t components);
int32_t JPG_coef_mirror_h(HIORRA* image, int32_t width, const uint8_t* sampling, int32_t components);
int32_t JPG_coef_mirror_v(HIORRA image, int32_t height, const uint8_t* sampling, int32_t components);
// Rewrites every replicated sample of the components after the first from the first of its group.
int32_t JPG_coef_replicas_restore(HIORRA image, const uint8_t* sampling, int32_t components);
// A 64-entry zig-zag table rewritten as the zig-zag table of the transposed matrix.
void JPG_quant_table_transpose(uint8_t table[64]);
