// The TIFF family's calls that the EXIF and camera RAW families make: an EXIF-TIFF file's page is
// described, its strips written, read and copied, and its metadata set with the TIFF family's own
// steps, and a camera file's TIFF-based sensor data are described and decoded by them. Those
// families reach the TIFF family only through these weak references, so their objects link without
// the TIFF family's and every link runs from a family to this layer: in a build without the TIFF
// family the names are null and the callers do without them (TIF_page_calls_present, below). The
// TIFF family's files include this header (through tiff_pvt.h), so the compiler checks every
// declaration against its definition.
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/fltrm.h"
#include "io/io_context.h"
#include "runtime/kr_memm.h"
#include "runtime/px_optional.h"
#include "tif_controls.h"
#include "tif_ifd.h"

class PXDIB;
struct TIF_FILE_STATE;

// ---- the header and the page description (tif_header.cpp, tif_info.cpp) -----------------------------

// A page's strip table (StripOffsets, StripByteCounts entries) as 32-bit lists of `strips` values
// each. The number of the first strip whose entries lack a value or do not fit 32 bits; `strips`
// when every one was read. Nothing is recorded: the caller says what is wrong.
uint32_t TIF_strip_table_get(const TIF_ENTRY* offsets, const TIF_ENTRY* counts, uint32_t strips, uint32_t* offsets_out,
                             uint32_t* counts_out) PX_OPTIONAL;
void TIF_info_init(TIF_INFO* info) PX_OPTIONAL;
int32_t TIF_info_from_IFD(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                          PXRGBQuad* palette, int32_t page, TIF_FILE_STATE* state) PX_OPTIONAL;
int32_t TIF_info_free(KR_memm_tag tag, TIF_INFO* info, TIF_FILE_STATE* state) PX_OPTIONAL;
int32_t TIF_extra_channels_set(KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                               const PXRGBQuad* palette, PXDIB** out) PX_OPTIONAL;
int32_t TIF_compression_map(TIF_INFO* info) PX_OPTIONAL;

// ---- the filter entries (tif_pages.cpp) ---------------------------------------------------------------

int32_t TIF_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state) PX_OPTIONAL;
int32_t TIF_file_state_release(fltrm_file_state* state) PX_OPTIONAL;

// ---- strip reading (tif_raster.cpp, tif_ycbcr.cpp) ------------------------------------------------------

int32_t TIF_ycbcr_plain_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib, int32_t h,
                             int32_t v) PX_OPTIONAL;
int32_t TIF_strips_plain_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info, PXDIB* dib) PX_OPTIONAL;
// The page's raster as described (strips of any compression the reader takes) into the load: the
// DIB described by `dib` is checked against the stream, created and filled. The camera RAW reader
// decodes the TIFF-based sensor data with it.
int32_t TIF_decode_dispatch(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info,
                            PXDIB* dib) PX_OPTIONAL;

// ---- writing (tif_write.cpp, tif_strips_write.cpp, tif_jpeg_write.cpp) -------------------------------------

int32_t TIF_compression_set(TIF_INFO* info, const TiffControlBlock* controls, const PXDIB* dib,
                            const PXRGBQuad* palette, int32_t compression) PX_OPTIONAL;
int32_t TIF_colormap_set(IO_context* io, KR_memm_tag tag, TIF_IFD** ifd, const PXDIB* dib,
                         const PXRGBQuad* palette) PX_OPTIONAL;
// The strip encoders.
int32_t TIF_raster_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls,
                         const PXDIB* dib, const PXRGBQuad* palette, int32_t compression) PX_OPTIONAL;

// Where an encoded strip put its parts, for the old-style tags and the strip tables. The caller
// zeroes it and sets the subsampling it wants before the first strip.
struct TIF_JPEG_POSITIONS {
    uint32_t interchange_offset;  // stream position of SOI
    uint32_t interchange_length;  // SOI to the end of EOI
    uint32_t q_table_pos[4];      // entries 1..3: the 64 values of the table of components 0..2
    uint32_t dc_table_pos[4];     // entries 1..3: the 16 code-length counts of the DC tables
    uint32_t ac_table_pos[4];
    uint16_t subsampling_h;  // in: the wish; out: 1 and 1 where the frame is not subsampled
    uint16_t subsampling_v;
    uint32_t scan_offset;  // first byte after the SOS segment
    uint32_t scan_length;  // scan_offset to the end of EOI
    uint32_t components;
};

// Encodes the rows of a strip (plane -1: every channel; plane n: channel n alone) as one JPEG
// stream at the stream position, through the save road's converted rows (IO_raster_convert_get)
// of the DIB being saved. -2080 for progressive old-style output, -2112 for 13- to 16-bit DCT
// coding; on failure the stream is set back to where it was.
int32_t TIF_JPEG_strip_write(IO_context* io, const PXDIB* dib, TIF_INFO* info, int32_t strip, int32_t plane,
                             TIF_JPEG_POSITIONS* positions) PX_OPTIONAL;

// ---- the writer's metadata (tif_metadata_write.cpp) ---------------------------------------------------

// One item as an entry (a group that makes one tag: IPTC, Photoshop resources); entries are
// appended only where the IFD has none with the tag and the tag is not one the writer computes.
int32_t TIF_metad_item_to_tag(IO_context* io, KR_memm_tag tag, int32_t group, TIF_IFD** ifd, int32_t ifd_id,
                              const char* name, int32_t kind, int32_t id, int32_t type, const void* value,
                              int32_t count, uint32_t size) PX_OPTIONAL;
int32_t TIF_tag_metad_apply(IO_context* io, KR_memm_tag tag, int32_t group, TIF_IFD** ifd, int32_t slot,
                            int32_t force_read_only) PX_OPTIONAL;
// SAVE_IPTC_NAA of the TIFF filter's stored controls; 0 with a warning when the IFD has tag 33723.
int32_t TIF_IPTC_save_check(TIF_IFD* ifd, int32_t flag, int32_t* answer) PX_OPTIONAL;

// ---- copying pages without decoding (tif_update.cpp) -------------------------------------------------

// What a copy of a whole source has written so far, by where the source holds it: blocks and
// out-of-line tag values that the source's pages share are written once and shared in the copy too.
struct TIF_COPY_SHARES {
    // (offset << 32 | byte count) of a block in the source -> its offset and byte count in the copy.
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> blocks;
    struct VALUE {
        uint32_t place;              // in the copy
        std::vector<uint8_t> bytes;  // host order, as the entry holds them
    };
    // (offset, type, count) of a tag value in the source -> its copy.
    std::map<std::tuple<uint32_t, uint16_t, uint32_t>, VALUE> values;
    int64_t source_length = -1;  // measured once, when first needed
};

// n strips of the source (offsets and byte counts as read) at the destination's position, one after
// the other; their new offsets and byte counts into offsets and counts (n entries each). A strip
// the source does not hold in full is an error (a fax strip keeps the bytes there, with a warning).
// Strips that name the same bytes share one copy. budget: when given, the end the destination may
// reach; a strip that would write past it is an error. shares: when given, blocks copied by earlier
// calls are shared as well, and this call's are added.
int32_t TIF_strips_copy(IO_context* src, IO_context* dst, const uint32_t* old_offsets, const uint32_t* old_counts,
                        uint32_t n, uint32_t* offsets, uint32_t* counts, uint16_t compression,
                        int64_t* budget = nullptr, TIF_COPY_SHARES* shares = nullptr) PX_OPTIONAL;
// The end a copy of the whole source may reach: twice its length and about 64 KiB, so that blocks
// named by many pages cannot make a copy without end.
int64_t TIF_copy_budget(IO_context* src) PX_OPTIONAL;
// Page `page`'s IFD as read with the TIFF tag slots (the stream's byte order follows the file's),
// or null when the header or the IFD cannot be read (the reason recorded).
// ifd_at: when given, where the IFD lies in the source.
TIF_IFD* TIF_page_IFD_read(IO_context* src, KR_memm_tag tag, int32_t page, int64_t* ifd_at = nullptr) PX_OPTIONAL;
// The 8-byte TIFF header at the destination's start in byte order `order` (also set on the stream),
// naming the first IFD at first_ifd; false when it could not be written.
bool TIF_header_put(IO_context* dst, uint32_t order, uint32_t first_ifd) PX_OPTIONAL;
// Page `page` of the source (in byte order `order`) with its strips at the destination's end, its
// IFD ahead of them, chained from the 4-byte link at *link (which then names the page's own
// next-IFD field). update: the caller's metadata over the page's own, or null for a plain copy.
// JPEG pages are copied as they are; tiled pages are refused. budget: as for TIF_strips_copy, the
// IFD held to it too; raised by what the caller's entries add to the page. shares: when given, the
// page's strips, blocks and out-of-line values that earlier pages copied (same place in the source,
// same bytes) are not written again.
int32_t TIF_page_copy(IO_context* src, IO_context* dst, KR_memm_tag tag, uint32_t order, int32_t page,
                      const TiffControlBlock* update, int64_t* link, int64_t* budget = nullptr,
                      TIF_COPY_SHARES* shares = nullptr) PX_OPTIONAL;

// The blocks an old-style JPEG page (Compression 6) names outside its strips, as (offset, bytes)
// pairs per tag: the interchange stream (513, its length 514), 64 bytes a quantization table (519),
// and each Huffman table's 16 counts and the values they count (520, 521; read from the source).
struct TIF_OLD_JPEG_BLOCK {
    uint16_t tag;
    std::vector<uint32_t> offsets, counts;
};
// strips: the page's strip offsets (a stream without a length ends at the next block behind it).
std::vector<TIF_OLD_JPEG_BLOCK> TIF_old_jpeg_blocks(IO_context* src, TIF_IFD* ifd,
                                                    const std::vector<uint32_t>& strips) PX_OPTIONAL;
// Their entries in *ifd as LONG placeholders of their final size (the stream's with its length),
// so that the IFD's size is known before its place is taken.
void TIF_old_jpeg_places_hold(KR_memm_tag tag, TIF_IFD** ifd,
                              const std::vector<TIF_OLD_JPEG_BLOCK>& blocks) PX_OPTIONAL;
// The blocks copied at the destination's position, their entries in *ifd set to the new places.
int32_t TIF_old_jpeg_blocks_copy(IO_context* src, IO_context* dst, KR_memm_tag tag, TIF_IFD** ifd,
                                 const std::vector<TIF_OLD_JPEG_BLOCK>& blocks, int64_t* budget = nullptr,
                                 TIF_COPY_SHARES* shares = nullptr) PX_OPTIONAL;

#if defined(PXCORE_BUILDING)
// Whether the TIFF family is part of this build: its objects come in whole or not at all, so a
// caller tests this once before its first call (the compiler sees weak names only inside the library).
inline bool TIF_page_calls_present() {
    return TIF_control_defaults && TIF_controls_current && TIF_strip_table_get && TIF_info_init && TIF_info_from_IFD &&
           TIF_info_free && TIF_extra_channels_set && TIF_compression_map && TIF_page_count && TIF_file_state_release &&
           TIF_ycbcr_plain_read && TIF_strips_plain_read && TIF_decode_dispatch && TIF_compression_set &&
           TIF_colormap_set && TIF_raster_write && TIF_JPEG_strip_write && TIF_metad_item_to_tag &&
           TIF_tag_metad_apply && TIF_IPTC_save_check && TIF_strips_copy && TIF_copy_budget && TIF_page_IFD_read &&
           TIF_header_put && TIF_page_copy && TIF_old_jpeg_blocks && TIF_old_jpeg_places_hold &&
           TIF_old_jpeg_blocks_copy;
}
#endif
