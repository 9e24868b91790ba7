// What the TIFF family's files share: the per-file page cache, the control block and the entry
// points of the reader and the writer. The IFD model and the page description (TIF_INFO) come
// from the metadata layer's tif_ifd.h, shared with the EXIF family.
#pragma once

#include <pxcore/pxdib.h>
#include <pxcore/pxutil.h>

#include <cstddef>
#include <cstdint>

#include "io/fltrm.h"
#include "io/io_context.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"
#include "tif_ifd.h"

class PXDIB;
class PXRasterFormatConverter;

// ---- the per-file page cache -----------------------------------------------------------------------

constexpr uint32_t TIF_STATE_SIGNATURE = 0x0C518CDA;

struct TIF_FILE_STATE {
    uint32_t size;
    uint32_t signature;
    KR_memm_tag memory_tag;
    int32_t byte_order;
    uint16_t byte_order_mark;
    uint16_t version;
    uint32_t first_ifd_offset;
    uint32_t page_count;
    uint32_t capacity;
    TIF_IFD** pages;
    uint32_t base_offset;
    uint32_t ifd_data_end;
    uint32_t ifd_offset;
};

// ---- the control block -----------------------------------------------------------------------------

struct TiffControlBlock {
    uint32_t buffer_size;
    uint32_t fill_order;
    uint32_t write_config;
    int32_t photometric;
    uint32_t big_endian;
    char document_name[256];
    char datetime[20];
    uint32_t image_before_ifd;
    uint32_t planar;
    int32_t number_of_strips;
    uint32_t write_class_f;
    uint32_t update_lut16;
    int32_t new_subfile_type;
    uint32_t include_page_number;
    uint32_t write70;
    uint32_t missing_compression;
    uint32_t do_not_write_palette;
    uint64_t tile_h_count;
    uint64_t tile_v_count;
    uint64_t tile_width;
    uint64_t tile_height;
    uint32_t save_diff_predictor;
    uint32_t reserved0;
    uint64_t image_width;
    uint64_t image_height;
    uint32_t update_page_numbers;
    uint32_t read_jpeg_as_ycbcr;
    uint32_t fast_page_count;
    uint32_t load_first_unknown_channel_as_palpha;
    char subifd_path[256];
    uint32_t stitch_tiles;
    uint32_t save_indexed_gray_as_gray;
    uint32_t bitonal_palette_mode;
    uint32_t save_iptc_naa;
    uint32_t caller_id;
    uint32_t reserved1;
};
static_assert(sizeof(TiffControlBlock) == 688);

const TiffControlBlock& TIF_control_defaults();
// The TIFF filter's current settings (the instance's while a save or update runs); the defaults
// when no copy can be had.
TiffControlBlock TIF_controls_current();

// ---- the header and the page walk (tif_header.cpp) ---------------------------------------------------

int32_t TIF_detect(IO_context* io, const uint8_t* bytes, int32_t length);
int32_t TIF_header_read(IO_context* io, TIF_INFO* info, int32_t page);
int32_t TIF_info_IFD_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info);
TIF_ENTRY* TIF_info_tag_find(TIF_INFO* info, int32_t slot, uint16_t tag);
void* _TIF_tag_data_get(TIF_INFO* info, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count,
                        uint32_t* size);
int32_t _TIF_tag_val_return(TIF_INFO* info, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                            uint32_t* copied);
// A page's strip table (StripOffsets, StripByteCounts entries) as 32-bit lists of `strips` values
// each. The number of the first strip whose entries lack a value or do not fit 32 bits; `strips`
// when every one was read. Nothing is recorded: the caller says what is wrong.
uint32_t TIF_strip_table_get(const TIF_ENTRY* offsets, const TIF_ENTRY* counts, uint32_t strips,
                             uint32_t* offsets_out, uint32_t* counts_out);
int32_t TIF_path_number_get(int32_t unused, const char* text);
int32_t TIF_SubIFD_select(TIF_INFO* info, int32_t n);
int32_t TIF_SubIFD_path_apply(IO_context* io, TIF_INFO* info, const char* path);

// ---- the page description (tif_info.cpp) -----------------------------------------------------------

void TIF_info_init(TIF_INFO* info);
int32_t TIF_info_from_IFD(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                          PXRGBQuad* palette, int32_t page, TIF_FILE_STATE* state);
int32_t TIF_info_free(KR_memm_tag tag, TIF_INFO* info, TIF_FILE_STATE* state);
int32_t TIF_colorspace_get(TIF_INFO* info);
int32_t TIF_extra_channels_set(KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                               const PXRGBQuad* palette, PXDIB** out);
int32_t TIF_compression_map(TIF_INFO* info);

// ---- raster reading (tif_raster.cpp, tif_decoders.cpp) ---------------------------------------------

int32_t TIF_decode_dispatch(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                            PXDIB* dib);
int32_t TIF_row_convert(TIF_INFO* info, const PXDIB* dib, uint8_t* row, int64_t row_bytes, uint8_t* raster);
void TIF_plane_row_convert(TIF_INFO* info, uint8_t* row, int64_t bytes);
void TIF_predictor_undo(uint8_t* row, int64_t bytes, int32_t bits, int32_t samples, int32_t predictor);
int32_t TIF_packbits_row_decode(struct IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse,
                                int32_t stop);

// ---- the filter entries (tif_pages.cpp) -----------------------------------------------------------------

TIF_FILE_STATE* TIF_file_state_create();
int32_t TIF_file_state_valid(const TIF_FILE_STATE* state);
int32_t TIF_file_state_resize(TIF_FILE_STATE* state, uint32_t count);
int32_t TIF_info_from_state(KR_memm_tag tag, TIF_INFO* info, int32_t page, TIF_FILE_STATE* state);
int32_t TIF_filter_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls,
                               int32_t page, fltrm_file_state* state);
int32_t TIF_filter_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t TIF_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t TIF_dimensions_get(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                           fltrm_file_state* state);
int32_t TIF_file_state_release(fltrm_file_state* state);
int32_t TIF_page_delete(IO_context* io, void* controls, int32_t first, int32_t count,
                        fltrm_file_state* state);
int32_t TIF_page_swap(IO_context* io, void* controls, int32_t page, int32_t other, fltrm_file_state* state);

// ---- writing (tif_write.cpp, tif_strips_write.cpp) -------------------------------------------------------

// The writer: the filter's WRITE entry and its steps.
int32_t TIF_page_write(IO_context* io, void* controls, int32_t page, int32_t unused, int32_t compression,
                       fltrm_file_state* state);
int32_t TIF_save_layouts_get(const PXDIB* source, void* controls, int32_t compression, IO_context* io,
                             PXRasterFormatConverter** out);
int32_t TIF_save_layouts_get_bilevel(const PXDIB* source, void* controls, int32_t compression,
                                     PXRasterFormatConverter** out);
int32_t TIF_header_prepare(IO_context* io, const TiffControlBlock* controls, TIF_INFO* info, int32_t page,
                           TIF_FILE_STATE* state);
int32_t TIF_compression_set(TIF_INFO* info, const TiffControlBlock* controls, const PXDIB* dib,
                            const PXRGBQuad* palette, int32_t compression);
int32_t TIF_photometric_set(KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls, const PXDIB* dib,
                            const PXRGBQuad* palette, int32_t compression);
int32_t TIF_class_F_check(TIF_INFO* info);
int32_t TIF_strips_plan(KR_memm_tag tag, TIF_INFO* info, TiffControlBlock* controls);
int32_t TIF_colormap_set(IO_context* io, KR_memm_tag tag, TIF_IFD** ifd, const PXDIB* dib,
                         const PXRGBQuad* palette);
int32_t TIF_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                     int32_t compression);
int32_t TIF_attribute_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls);
int32_t TIF_IFD_link(IO_context* io, const TiffControlBlock* controls, TIF_INFO* info, TIF_FILE_STATE* state);

// The strip encoders.
int32_t TIF_raster_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                         const PXDIB* dib, const PXRGBQuad* palette, int32_t compression);
int32_t TIF_predictor_apply(uint8_t* row, int64_t length, int32_t bits, int32_t samples, uint32_t byte_order);
// PackBits packets of one row into a buffered writer; extension components bind it as
// "CORE.ORb_TIF_encode_packedbits".
int32_t ORb_TIF_encode_packedbits(struct IOb_buffer* writer, const uint8_t* bytes, uint32_t length);
int32_t TIF_deflate_strip_write(IO_context* io, KR_memm_tag tag, const uint8_t* bytes, uint32_t* count);

// ---- copying pages without decoding (tif_update.cpp) -------------------------------------------------

// n strips of the source (offsets and byte counts as read) at the destination's position, one after
// the other; their new offsets and byte counts into offsets and counts (n entries each). A strip
// the source does not hold in full is an error (a fax strip keeps the bytes there, with a warning).
int32_t TIF_strips_copy(IO_context* src, IO_context* dst, const uint32_t* old_offsets, const uint32_t* old_counts,
                        uint32_t n, uint32_t* offsets, uint32_t* counts, uint16_t compression);
// Page `page`'s IFD as read with the TIFF tag slots (the stream's byte order follows the file's),
// or null when the header or the IFD cannot be read (the reason recorded).
TIF_IFD* TIF_page_IFD_read(IO_context* src, KR_memm_tag tag, int32_t page);
// The 8-byte TIFF header at the destination's start in byte order `order` (also set on the stream),
// naming the first IFD at first_ifd; false when it could not be written.
bool TIF_header_put(IO_context* dst, uint32_t order, uint32_t first_ifd);
// Page `page` of the source (in byte order `order`) with its strips at the destination's end, its
// IFD ahead of them, chained from the 4-byte link at *link (which then names the page's own
// next-IFD field). update: the caller's metadata over the page's own, or null for a plain copy.
// Tiled and JPEG-compressed pages are refused.
int32_t TIF_page_copy(IO_context* src, IO_context* dst, KR_memm_tag tag, uint32_t order, int32_t page,
                      const TiffControlBlock* update, int64_t* link);
