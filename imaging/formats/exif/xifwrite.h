// The EXIF writer: one EXIF block (TIFF header, IFD0, the EXIF IFD with its interoperability IFD
// and maker note, the GPS IFD, the thumbnail IFD and the thumbnail data) built from the image being
// saved and the application's metadata items, written either as the payload of a JPEG APP1 segment
// or as the start of an EXIF-TIFF file. Records carry the source name "xifwrite".
#pragma once

#include <cstdint>

#include <pxcore/pximage.h>

#include "io/io_context.h"
#include "xifread.h"

struct XIF_CONTROLS;
class PXDIB;
struct JpegEncoder;
struct JpegEncFrame;

constexpr const char* XIF_WRITE_SOURCE = "xifwrite";
inline int32_t xifw_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(XIF_WRITE_SOURCE, line, code, level, v1, v2, text));
}
#define XIFW_ERR(code, v1, v2) xifw_record(__LINE__, (code), 0, (v1), (v2), nullptr)
#define XIFW_ERR_TEXT(code, v1, v2, text) xifw_record(__LINE__, (code), 0, (v1), (v2), (text))
#define XIFW_WARN(code, v1, v2, text) xifw_record(__LINE__, (code), 1, (v1), (v2), (text))

// The APP1 payload ("Exif" 00 00 and the block) must fit a JPEG segment with its length word.
constexpr uint32_t XIF_APP1_PAYLOAD_MAX = 65533;
constexpr const char* XIF_APP1_TOO_BIG = "Size of the EXIF marker segment is more than 65535 bytes";

// The memory the record keeps from the build pass to the write pass (IFD1 included) lives under
// its own tag, which XIF_info_delete frees.
inline KR_memm_tag XIF_record_tag(const XIF_INFO* xif, KR_memm_tag tag) {
    return xif->memory_tag ? xif->memory_tag : tag;
}
// The known-tag slot of a tag number in a slot table, 0 when it has none.
inline int32_t XIF_slot_of(const TIF_TAG_SLOT* table, int32_t rows, uint16_t number) {
    for (int32_t s = 1; s < rows; ++s)
        if (table[s].tag == number) return s;
    return 0;
}
// Both strip tables (offsets and byte counts, four bytes a strip) must lie within the 4 GiB a
// TIFF offset reaches.
constexpr uint32_t XIF_STRIPS_MAX = UINT32_MAX / 8;
// Where the TIFF header stands inside the APP1 payload.
constexpr uint32_t XIF_APP1_HEADER_OFFSET = 6;
// Writer-side groups and items.
constexpr int32_t XIF_GROUP_APP1 = 65505;
constexpr int32_t XIF_ITEM_INTERCHANGE_DATA = 64999;

// ---- the structure writer (xifwrite.cpp) ----------------------------------------------------------

// The TIFF structure at xif->header_offset (every offset in it counts from there). format: 71 inside
// an APP1 segment, 74 an EXIF-TIFF file (the image strips follow the structure when xif->image_data
// is 1). compression: the save's FLTR_COMPRESSION (6 inside APP1; 0, 6, 8 or 14 for EXIF-TIFF).
// build: describe the image and build the IFDs first; else lay out and write again the IFDs an
// earlier call on the same record built. Clears controls->save_thumbnail for any colour space but
// plain RGB. The error count.
int32_t XIF_TIFF_structure_write(IO_context* io, KR_memm_tag tag, int32_t format, XIF_CONTROLS* controls,
                                 const PXDIB* info, int32_t compression, XIF_INFO* xif, int32_t build,
                                 const IO_metad_item* current, int32_t* more);

// The steps, in calling order (each the error count; all but the layout and write run in the build
// pass only).
void XIF_byte_order_choose(IO_context* io, KR_memm_tag tag, XIF_INFO* xif, int32_t* more);
int32_t XIF_image_describe(IO_context* io, KR_memm_tag tag, XIF_CONTROLS* controls, const PXDIB* info,
                           int32_t compression, XIF_INFO* xif);
int32_t XIF_photometric_set(KR_memm_tag tag, const PXDIB* info, int32_t compression, XIF_IMAGE_INFO* image);
int32_t XIF_IFDs_build(IO_context* io, KR_memm_tag tag, int32_t format, XIF_CONTROLS* controls, const PXDIB* info,
                       int32_t compression, XIF_INFO* xif, const IO_metad_item* current, int32_t* more);
int32_t XIF_IFDs_layout(IO_context* io, KR_memm_tag tag, XIF_INFO* xif);
int32_t XIF_IFDs_write(IO_context* io, KR_memm_tag tag, int32_t compression, XIF_INFO* xif);

// ---- thumbnails (xif_thumbnail_write.cpp) ---------------------------------------------------------

// IFD1 and the thumbnail's description (build pass): the thumbnail the application supplies as
// "InterchangeData" (64999) is asked for and kept in xif->thumbnail_bytes/_size; the size is
// THUMBNAIL_WIDTH x THUMBNAIL_HEIGHT fitted to the main image's aspect (or the supplied bitmap's).
int32_t XIF_thumbnail_IFD_build(IO_context* io, KR_memm_tag tag, int32_t format, XIF_CONTROLS* controls,
                                int32_t compression, XIF_INFO* xif, int32_t* more);
// The thumbnail data at the stream position (behind IFD1's reserved place), both passes: the
// supplied bytes, or the image being saved resized; a JPEG stream (compressed) or one strip. Sets
// IFD1's data tags; *end receives the stream position behind the data.
int32_t XIF_thumbnail_data_write(IO_context* io, KR_memm_tag tag, XIF_CONTROLS* controls, const PXDIB* info,
                                 int32_t compression, XIF_INFO* xif, uint32_t* end);
// One uncompressed chunky strip of the thumbnail image (rows from image when rows_from_image, else
// from the save conversion), offsets counted from header_offset, into thumb's strip arrays.
int32_t XIF_thumbnail_strips_write(IO_context* io, KR_memm_tag tag, XIF_CONTROLS* controls, const PXDIB* thumb_dib,
                                   int32_t compression, uint32_t header_offset, XIF_IMAGE_INFO* thumb,
                                   int32_t rows_from_image, HIORRA image);
// The encoder callbacks of XIF_JPEG_write: rows of the image as 8-bit frame samples (grey, RGB, or
// CMYK; RGBA without its alpha, palette indices through the palette), and no segments of their own.
int32_t XIF_thumbnail_encode_rows(int32_t event, void* user, JpegEncoder* encoder, JpegEncFrame* frame);
int32_t XIF_thumbnail_encode_markers(void* user, uint16_t marker, const uint8_t* payload, int32_t length,
                                     JpegEncoder* encoder, uint16_t* out_marker, uint8_t** out_payload,
                                     int32_t* out_length);
