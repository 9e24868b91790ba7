// The JFIF family's calls that the EXIF family makes: an EXIF-JPEG file is updated by reading the
// source's header with the JFIF reader, keeping its thumbnail through the JFIF thumbnail entry and
// copying its JPEG stream with the JFIF metadata update, while the lossless conversion's callbacks
// pass the application's items on. The EXIF family reaches the JFIF family only through these weak
// references, so its objects link without the JFIF family's: in a build without it the names are
// null and the update is refused (JPG_calls_present, below). The JFIF family's files include this
// header (through jfif_filter.h, jfif_read.h and jpg_convert.h), so the compiler checks every
// declaration against its definition.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "io/io_context.h"
#include "runtime/kr_memm.h"
#include "runtime/px_optional.h"

struct IO_metad_item;
struct JfifControlBlock;
struct XIF_INFO;

// ---- the filter entries (jfif_thumbnail.cpp, jpg_metad_update.cpp) ------------------------------

// The thumbnail entry (jfif_thumbnail.cpp): the JFIF, JFXX or (CALLER_ID 71) EXIF thumbnail.
int32_t JPG_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value) PX_OPTIONAL;
// The metadata update (jpg_metad_update.cpp): the source copied with new APPn and COM segments.
int32_t JPG_metad_update(IO_context* source, IO_context* destination, void* controls, int32_t argument) PX_OPTIONAL;

// ---- the header read (jfifinput.cpp) -----------------------------------------------------------------

// A header-only read of the stream at its position (markers up to the frame header, no image
// made, items reported as the header-read entry does without its outer group), kept for the
// thumbnail entry. The context is handed back also on failure; JPG_read_context_delete frees it.
struct JpgReadContext;
int32_t JPG_read_header(IO_context* io, const JfifControlBlock* controls, JpgReadContext** out) PX_OPTIONAL;
// The EXIF record read from an "Exif" APP1 segment under CALLER_ID 71 (owned by the context), or null.
XIF_INFO* JPG_read_exif_get(const JpgReadContext* context) PX_OPTIONAL;
void JPG_read_context_delete(JpgReadContext* context) PX_OPTIONAL;

// ---- lossless rows placed by the caller (jfifinput.cpp) --------------------------------------------

// A read with "CALLER_ID" 104 (the camera RAW reader) that hands a JpgLosslessHooks record as the
// read entry's file-state argument makes no page of its own: at the frame header the reader calls
// header with the frame's geometry (the caller makes the page), and for every decoded row of a
// lossless frame it calls row with the row's samples, the components interleaved, as decoded
// (no rescaling). A non-zero answer ends the read with that code.
struct JpgLosslessFrame {
    int32_t marker;  // 0xFFC0 to 0xFFC3
    int32_t precision;
    int32_t width, height;  // the frame's own, in pixels
    int32_t components;
    uint8_t sampling[4];  // H << 4 | V of components 0 to 3
    PXResolution resolution;
};
struct JpgLosslessRow {
    int32_t row, rows;  // row index r of the frame's rows
    int32_t columns;    // pixels of the row
    int32_t components;
    int32_t precision;
    uint16_t* samples;  // columns x components, in the reader's buffer (the caller may change them)
};
struct JpgLosslessHooks {
    void* user;
    int32_t (*header)(void* user, const JpgLosslessFrame* frame);
    int32_t (*row)(void* user, const JpgLosslessRow* row);
};

// ---- the lossless conversion's context (jpg_convert.cpp) ----------------------------------------------

// One per conversion (and per EXIF-JPEG metadata update); zeroed, under a memory tag of its own that
// owns the context and everything it holds.
struct JpgConvertContext {
    uint8_t sampling[4];    // H << 4 | V of components 0 to 3, from the source, rewritten after the transform
    uint8_t quant[2][64];   // the source's 8-bit tables 0 and 1, zig-zag order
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
    void* value_buffer;      // owned: the query callback's last answer as text
    int32_t forwarding_off;  // set: items are not passed on to the saved callbacks
    // The caller's callbacks (or, for a metadata update, the destination's), restored at the end.
    void* saved_user;
    IO_metad_item_fn saved_set;  // the writer asks for an item's value
    IO_metad_item_fn saved_add;  // the writer asks for the next item
    IO_metad_item_fn saved_get;  // the reader reports an item
    // What the report callback learns beside the fields above (added after the first layout).
    uint8_t quant_all[4][64];  // every 8-bit table the source carried, by table number
    uint8_t quant_all_seen[4];
    uint8_t quant_number[4];   // the table each component uses
    int32_t quant_wide;        // the source carried a table of 16-bit entries
    int32_t precision;         // the frame's sample precision (0: not reported)
    int32_t in_first_ifd;      // the EXIF reader is inside the main image's directory
    int32_t in_thumbnail_ifd;  // ... inside the thumbnail's directory
    int32_t thumbnail_compressed_seen;
    uint32_t thumbnail_source_size;  // the source thumbnail's JPEG length
    int32_t records_at_frame;        // the error stack's size when the frame header was reported
};

// The callbacks the context's own ones pass on to.
inline void JPG_convert_callbacks_keep(JpgConvertContext* c, void* user, IO_metad_item_fn set, IO_metad_item_fn add,
                                       IO_metad_item_fn get) {
    c->saved_user = user, c->saved_set = set, c->saved_add = add, c->saved_get = get;
}

// 0, or -1000 when it cannot be allocated; the context is zeroed and holds a new memory tag.
int32_t JPG_convert_context_create(JpgConvertContext** out) PX_OPTIONAL;
// Frees the thumbnail data, the value buffer, the context and everything under its tag.
void JPG_convert_context_delete(JpgConvertContext* context) PX_OPTIONAL;
// The image as a device-independent bitmap into the context's thumbnail (compressed = 0): the
// bitmap's size, or a negative error code.
int64_t JPG_convert_DIB_buffer_create(HIORRA image, JpgConvertContext* context) PX_OPTIONAL;
// The metadata callbacks, installed with the context as user data: the writer asks for a value
// (answers the transformed frame values and the thumbnail, else the saved callback's answer);
// the writer asks for the next item (passed on); the reader reports an item (captured, then passed
// on).
int32_t JPG_convert_metad_query(void* user, IO_metad_item* item) PX_OPTIONAL;
int32_t JPG_convert_metad_forward(void* user, IO_metad_item* item) PX_OPTIONAL;
int32_t JPG_convert_metad_report(void* user, IO_metad_item* item) PX_OPTIONAL;

#if defined(PXCORE_BUILDING)
// Whether the JFIF family is part of this build: its objects come in whole or not at all, so a
// caller tests this once before its first call (the names are weak only inside the library).
inline bool JPG_calls_present() {
    return JPG_thumbnail_read && JPG_metad_update && JPG_read_header && JPG_read_exif_get && JPG_read_context_delete &&
           JPG_convert_context_create && JPG_convert_context_delete && JPG_convert_DIB_buffer_create &&
           JPG_convert_metad_query && JPG_convert_metad_forward && JPG_convert_metad_report;
}
#endif
