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

// One per conversion (and per EXIF-JPEG metadata update); zeroed, under a memory tag of its own that
// owns the context and everything it holds.
struct JpgConvertContext {
    uint8_t sampling[4];   // H << 4 | V of components 0 to 3, from the source, rewritten after the transform
    uint8_t quant[2][64];  // the source's 8-bit tables 0 and 1, zig-zag order
    uint8_t quant_seen[2];  // which of the two tables the source carried
    uint16_t new_width;
    uint16_t new_height;
    int32_t lossless_source;  // the source's frame is SOF3
    int32_t has_thumbnail;
    int32_t thumbnail_compressed;  // 1: JPEG-coded; 0: a bitmap
    uint8_t thumbnail_width;
    uint8_t thumbnail_height;
    uint8_t* thumbnail_data;  // owned: JPEG data or a device-independent bitmap
    uint32_t thumbnail_size;
    KR_memm_tag tag;
    void* value_buffer;  // owned: the query callback's last answer as text
    int32_t forwarding_off;  // set: items are not passed on to the saved callbacks
    // The caller's callbacks (or, for a metadata update, the destination's), restored at the end.
    void* saved_user;
    IO_metad_item_fn saved_set;  // the writer asks for an item's value
    IO_metad_item_fn saved_add;  // the writer asks for the next item
    IO_metad_item_fn saved_get;  // the reader reports an item
    // What the report callback learns beside the fields above (added after the first layout).
    uint8_t quant_all[4][64];   // every 8-bit table the source carried, by table number
    uint8_t quant_all_seen[4];
    uint8_t quant_number[4];    // the table each component uses
    int32_t quant_wide;         // the source carried a table of 16-bit entries
    int32_t precision;          // the frame's sample precision (0: not reported)
    int32_t in_first_ifd;       // the EXIF reader is inside the main image's directory
    int32_t in_thumbnail_ifd;   // ... inside the thumbnail's directory
    int32_t thumbnail_compressed_seen;
    uint32_t thumbnail_source_size;  // the source thumbnail's JPEG length
};

// ---- the conversion (jpg_convert.cpp) -------------------------------------------------------------

// The callbacks the context's own ones pass on to.
inline void JPG_convert_callbacks_keep(JpgConvertContext* c, void* user, IO_metad_item_fn set, IO_metad_item_fn add,
                                       IO_metad_item_fn get) {
    c->saved_user = user, c->saved_set = set, c->saved_add = add, c->saved_get = get;
}

// JPG_convert_file (the conversion source -> destination) is declared in io/optional_calls.h.
// 0, or -1000 when it cannot be allocated; the context is zeroed and holds a new memory tag.
int32_t JPG_convert_context_create(JpgConvertContext** out);
// Frees the thumbnail data, the value buffer, the context and everything under its tag.
void JPG_convert_context_delete(JpgConvertContext* context);
// The image as a device-independent bitmap into the context's thumbnail (compressed = 0): the
// bitmap's size, or a negative error code.
int64_t JPG_convert_DIB_buffer_create(HIORRA image, JpgConvertContext* context);
// The metadata callbacks, installed with the context as user data: the writer asks for a value
// (answers the transformed frame values and the thumbnail, else the saved callback's answer);
// the writer asks for the next item (passed on); the reader reports an item (captured, then passed
// on).
int32_t JPG_convert_metad_query(void* user, IO_metad_item* item);
int32_t JPG_convert_metad_forward(void* user, IO_metad_item* item);
int32_t JPG_convert_metad_report(void* user, IO_metad_item* item);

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
