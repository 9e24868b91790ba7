// What the EXIF filters' files share: the control block of EXIF-JPEG (71) and EXIF-TIFF (74), their
// entries, and the thumbnail readers.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "runtime/kr_memm.h"
#include "xif_calls.h"

struct IO_context;
class PXDIB;
struct TIF_IFD;
struct XIF_INFO;
struct XIF_IMAGE_INFO;

// Both filters' control block. `reserved` is reached by no control name; the thumbnail reader of
// EXIF-TIFF takes it as its resolution choice (0: the main image's resolution).
struct XIF_CONTROLS {
    int32_t reserved;
    int32_t save_thumbnail;
    int32_t thumbnail_compressed;
    int32_t thumbnail_width;
    int32_t thumbnail_height;
    int32_t flashpix_ready;
    int32_t load_scale_denom;
    int32_t save_jfif_segment;
    int32_t load_save_dct;
};
static_assert(sizeof(XIF_CONTROLS) == 36);

const XIF_CONTROLS& XIF_JPEG_control_defaults();
const XIF_CONTROLS& XIF_TIFF_control_defaults();

int32_t XIF_JPEG_info_get(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out,
                          int32_t out_size);
int32_t XIF_TIFF_info_get(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out,
                          int32_t out_size);

// ---- detection and read entries (xifinput.cpp) ------------------------------------------------------

int32_t XIF_JPEG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t XIF_TIFF_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t XIF_JPEG_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                             fltrm_file_state* state);
int32_t XIF_JPEG_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t XIF_JPEG_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);
int32_t XIF_TIFF_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                             fltrm_file_state* state);
int32_t XIF_TIFF_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t XIF_TIFF_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);

// ---- thumbnails (xif_thumbnail.cpp) ------------------------------------------------------------------

// The thumbnail of the EXIF block of a TIFF file (thumbnail IFD: JPEG stream or plain strips).
int32_t XIF_thumbnail_read(IO_context* io, void* controls);
// A baseline JPEG thumbnail at the stream position (its SOI) becomes the page being loaded;
// A resolution given in unit (per metre, centimetre, inch or ten of either) as per inch; one that
// is not a number (a zero on either side) becomes 72 per inch.
void XIF_resolution_per_inch(uint32_t* num, uint32_t* den, int32_t unit);
// resolution_choice non-zero takes the thumbnail description's resolution, else the main image's.
int32_t XIF_JPEG_thumbnail_decode(IO_context* io, KR_memm_tag tag, const int32_t* resolution_choice, XIF_INFO* xif,
                                  const PXDIB* info);
// An uncompressed thumbnail (strips of the thumbnail IFD, offsets from header_offset).
int32_t XIF_thumbnail_uncompressed_read(IO_context* io, KR_memm_tag tag, XIF_IMAGE_INFO* thumb, TIF_IFD* ifd,
                                        int64_t header_offset, const PXDIB* info);
// The colour space of an uncompressed thumbnail; 0 (recorded) when it has none.
int32_t XIF_thumbnail_colorspace_get(const XIF_IMAGE_INFO* thumb);
