// What the TIFF family's files share: the per-file page cache and the entry points of the reader
// and the writer. The IFD model and the page description (TIF_INFO) come from the metadata
// layer's tif_ifd.h, the control block from its tif_controls.h and the page calls the EXIF family
// makes too (page description, strip reading and writing, metadata steps, page copies) from its
// tif_page_calls.h: all three are shared with the EXIF family.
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
#include "tif_controls.h"
#include "tif_ifd.h"
#include "tif_page_calls.h"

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

// ---- the header and the page walk (tif_header.cpp) ---------------------------------------------------

int32_t TIF_detect(IO_context* io, const uint8_t* bytes, int32_t length);
// The header, and the stream placed at page `page`'s IFD. loops_back, when given: whether that
// IFD's own next link names an IFD the walk to it passed (itself included).
int32_t TIF_header_read(IO_context* io, TIF_INFO* info, int32_t page, bool* loops_back = nullptr);
int32_t TIF_info_IFD_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info);
// Whether the IFD chain from the header's first IFD comes back to an IFD it passed.
bool TIF_chain_loops(IO_context* io, const TIF_INFO* info);
TIF_ENTRY* TIF_info_tag_find(TIF_INFO* info, int32_t slot, uint16_t tag);
void* _TIF_tag_data_get(TIF_INFO* info, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count, uint32_t* size);
int32_t _TIF_tag_val_return(TIF_INFO* info, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                            uint32_t* copied);
int32_t TIF_path_number_get(int32_t unused, const char* text);
int32_t TIF_SubIFD_select(TIF_INFO* info, int32_t n);
int32_t TIF_SubIFD_path_apply(IO_context* io, TIF_INFO* info, const char* path);

// ---- the page description (tif_info.cpp) -----------------------------------------------------------

int32_t TIF_colorspace_get(TIF_INFO* info);

// The page's size and tile size as every road takes them (header read, tile geometry and count,
// every load): each of ImageWidth, ImageLength, TileWidth and TileLength that the IFD holds must
// hold one value, else the page is refused (-2061, the tag and its count as the values). A size
// of 0 stands for a tag the IFD does not hold or holds without a value; `tiles` says whether
// both tile tags are there.
struct TIF_PAGE_SIZES {
    int64_t width, height, tile_width, tile_length;
    bool tiles;
};
int32_t TIF_page_sizes_read(TIF_INFO* info, TIF_PAGE_SIZES* out);
// A tiled page's offsets and byte counts: the tile tags, else the strip tags where a writer put
// the tiles' places there.
const TIF_ENTRY* TIF_tile_offsets_find(TIF_INFO* info);
const TIF_ENTRY* TIF_tile_byte_counts_find(TIF_INFO* info);
// The tiles of one plane of a tiled page's grid (the whole grid of a chunky page); 0 for a page
// without tile sizes.
int64_t TIF_tiles_per_plane(TIF_INFO* info);
// How many tiles of the grid the file names a place for, every plane of each: the grid's first
// tiles, one after another; 0 for a page without tile sizes or places.
int64_t TIF_tiles_named(TIF_INFO* info);

// ---- raster reading (tif_raster.cpp, tif_decoders.cpp) ---------------------------------------------

// Whether the LZW component is attached, attaching it first (under the API write hold) when it
// is not and can be; strip reads and saves ask this before they look up its codec.
bool TIF_lzw_attach();
int32_t TIF_decode_dispatch(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                            PXDIB* dib);
// Whether the dispatch decodes a compression; a page of another is refused with -2460 (the
// compression's number as the record's second value) before anything is made for it.
bool TIF_compression_decoded(uint16_t compression);
int32_t TIF_compression_refuse(uint16_t compression);
// A tiled page described whole (STITCH_TILES 1), before its page is made: refused (-2459) when
// the file names none of its tiles, with the warning -2650 when it names fewer than its grid
// holds (those are left blank), and refused (-2051) when the tiles it names could never fill the
// page, as a page in strips is.
int32_t TIF_stitched_page_check(IO_context* io, TIF_INFO* info, const PXDIB* dib);
int32_t TIF_row_convert(TIF_INFO* info, const PXDIB* dib, uint8_t* row, int64_t row_bytes, uint8_t* raster);
void TIF_plane_row_convert(TIF_INFO* info, uint8_t* row, int64_t bytes);
void TIF_predictor_undo(uint8_t* row, int64_t bytes, int32_t bits, int32_t samples, int32_t predictor);
// The horizontal predictor undone on 8-bit samples (1 to 4 a pixel) in vector instructions, over
// bytes of whole pixels: how many bytes from the start are decoded (the rest is the caller's).
int64_t TIF_predictor_undo8_vectors(uint8_t* row, int64_t bytes, int32_t samples);
int32_t TIF_packbits_row_decode(struct IOb_buffer* b, int64_t row_bytes, uint8_t* row, int32_t reverse, int32_t stop);

// ---- the filter entries (tif_pages.cpp) -----------------------------------------------------------------

TIF_FILE_STATE* TIF_file_state_create();
int32_t TIF_file_state_valid(const TIF_FILE_STATE* state);
int32_t TIF_file_state_resize(TIF_FILE_STATE* state, uint32_t count);
int32_t TIF_info_from_state(KR_memm_tag tag, TIF_INFO* info, int32_t page, TIF_FILE_STATE* state);
int32_t TIF_filter_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                               fltrm_file_state* state);
int32_t TIF_filter_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
// fltrm_tilegeometry_fn: the directory's tile and page sizes, whatever STITCH_TILES says.
int32_t TIF_tile_geometry_get(IO_context* io, void* controls, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state);
int32_t TIF_dimensions_get(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                           fltrm_file_state* state);
int32_t TIF_page_delete(IO_context* io, void* controls, int32_t first, int32_t count, fltrm_file_state* state);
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
int32_t TIF_photometric_set(KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls, const PXDIB* dib,
                            const PXRGBQuad* palette, int32_t compression);
int32_t TIF_class_F_check(TIF_INFO* info);
int32_t TIF_strips_plan(KR_memm_tag tag, TIF_INFO* info, TiffControlBlock* controls);
int32_t TIF_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                     int32_t compression);
int32_t TIF_attribute_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls);
int32_t TIF_IFD_link(IO_context* io, const TiffControlBlock* controls, TIF_INFO* info, TIF_FILE_STATE* state);

// The strip encoders.
int32_t TIF_predictor_apply(uint8_t* row, int64_t length, int32_t bits, int32_t samples, uint32_t byte_order);
// PackBits packets of one row into a buffered writer; extension components bind it as
// "CORE.ORb_TIF_encode_packedbits".
int32_t ORb_TIF_encode_packedbits(struct IOb_buffer* writer, const uint8_t* bytes, uint32_t length);
// One strip as a zlib stream at io's position; *count: the strip's bytes in, the bytes written out.
// With kept, the encoder is opened on the first call and reused by later ones (the caller closes it
// with DEFLATE_stream_close; a zeroed record stands for none yet).
int32_t TIF_deflate_strip_write(IO_context* io, KR_memm_tag tag, const uint8_t* bytes, uint32_t* count,
                                struct DeflateStream* kept = nullptr);
