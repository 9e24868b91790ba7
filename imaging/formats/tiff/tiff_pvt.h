// What the TIFF family's files share: the in-memory IFD model, the page description (TIF_INFO),
// the per-file page cache, the control block and the entry points of the reader.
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

// A 16- or 32-bit value of the file in its byte order (IO_BYTE_ORDER_MM: big-endian).
inline uint16_t TIF_load16(const uint8_t* p, uint32_t order) {
    return order == IO_BYTE_ORDER_MM ? load_be16(p) : load_le16(p);
}
inline uint32_t TIF_load32(const uint8_t* p, uint32_t order) {
    return order == IO_BYTE_ORDER_MM ? load_be32(p) : load_le32(p);
}

class PXDIB;
class PXRasterFormatConverter;

// Every record of the reader carries this source name.
constexpr const char* TIF_SOURCE = "tifread";
inline int32_t tif_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2,
                          const char* text) {
    return static_cast<int32_t>(KR_err_record_set(TIF_SOURCE, line, code, level, v1, v2, text));
}
#define TIF_ERR(code, v1, v2) tif_record(__LINE__, (code), 0, (v1), (v2), nullptr)
#define TIF_ERR_TEXT(code, v1, v2, text) tif_record(__LINE__, (code), 0, (v1), (v2), (text))
#define TIF_WARN(code, v1, v2, text) tif_record(__LINE__, (code), 1, (v1), (v2), (text))

// ---- field types -----------------------------------------------------------------------------------

enum : uint16_t {
    TIF_BYTE = 1,
    TIF_ASCII = 2,
    TIF_SHORT = 3,
    TIF_LONG = 4,
    TIF_RATIONAL = 5,
    TIF_SBYTE = 6,
    TIF_UNDEFINED = 7,
    TIF_SSHORT = 8,
    TIF_SLONG = 9,
    TIF_SRATIONAL = 10,
    TIF_FLOAT = 11,
    TIF_DOUBLE = 12,
    // In memory only: the value is an array of sub-IFD pointers.
    TIF_FIELD_SUBIFDS = 99,
};

// Bytes of one value of a type 0..12 (0 for anything else).
int32_t TIF_type_size_get(uint32_t type);

// ---- the IFD model ---------------------------------------------------------------------------------

struct TIF_ENTRY {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // After the IFD is read: an owned buffer of count host-order values, or null. While entries
    // are read, the low 32 bits hold the file offset of an out-of-line value.
    uintptr_t value;
};

struct TIF_TAG_SLOT {
    uint16_t tag;
    int16_t index;  // 0 not looked up yet, -1 absent, else the 1-based entry number
};

constexpr int32_t TIF_SLOT_COUNT = 172;

struct TIF_IFD {
    uint16_t count;
    uint32_t next_ifd_offset;
    uint32_t capacity;  // entries the block has room for (an IFD built for writing; 0 when read)
    TIF_TAG_SLOT slots[TIF_SLOT_COUNT];
    TIF_ENTRY entries[1];  // count entries in file order (the block is sized for them)
};

inline uint64_t TIF_IFD_size(uint32_t count) {
    return offsetof(TIF_IFD, entries) + sizeof(TIF_ENTRY) * (count ? count : 1);
}

struct TIF_TAG_NAME {
    uint16_t tag;
    const char* name;
    uint32_t read_only;
};

extern const TIF_TAG_SLOT TIF_TIFF_TAG_SLOTS[TIF_SLOT_COUNT];
extern const TIF_TAG_NAME TIF_TIFF_TAG_NAMES[171];
// The dictionary row of a tag; row 0 ("UNDEFINED") when it has none.
const TIF_TAG_NAME& TIF_tag_name_get(uint16_t tag);

// Known-tag slots the reader uses.
enum : int32_t {
    TIF_SLOT_IMAGE_WIDTH = 3,
    TIF_SLOT_IMAGE_LENGTH = 4,
    TIF_SLOT_BITS_PER_SAMPLE = 5,
    TIF_SLOT_COMPRESSION = 6,
    TIF_SLOT_PHOTOMETRIC = 7,
    TIF_SLOT_FILL_ORDER = 11,
    TIF_SLOT_STRIP_OFFSETS = 16,
    TIF_SLOT_ORIENTATION = 17,
    TIF_SLOT_SAMPLES_PER_PIXEL = 18,
    TIF_SLOT_ROWS_PER_STRIP = 19,
    TIF_SLOT_STRIP_BYTE_COUNTS = 20,
    TIF_SLOT_X_RESOLUTION = 23,
    TIF_SLOT_Y_RESOLUTION = 24,
    TIF_SLOT_PLANAR = 25,
    TIF_SLOT_T4_OPTIONS = 33,
    TIF_SLOT_RESOLUTION_UNIT = 35,
    TIF_SLOT_SOFTWARE = 38,
    TIF_SLOT_PREDICTOR = 42,
    TIF_SLOT_COLOR_MAP = 45,
    TIF_SLOT_TILE_WIDTH = 47,
    TIF_SLOT_TILE_LENGTH = 48,
    TIF_SLOT_TILE_OFFSETS = 49,
    TIF_SLOT_TILE_BYTE_COUNTS = 50,
    TIF_SLOT_EXTRA_SAMPLES = 56,
    TIF_SLOT_JPEG_TABLES = 61,
    TIF_SLOT_JPEG_PROC = 62,
    TIF_SLOT_JPEG_IF = 63,
    TIF_SLOT_JPEG_RESTART_INTERVAL = 65,
    TIF_SLOT_JPEG_Q_TABLES = 68,
    TIF_SLOT_JPEG_DC_TABLES = 69,
    TIF_SLOT_JPEG_AC_TABLES = 70,
    TIF_SLOT_YCBCR_COEFFICIENTS = 71,
    TIF_SLOT_YCBCR_SUBSAMPLING = 72,
};

// Known-tag slots the writer fills.
enum : int32_t {
    TIF_SLOT_NEW_SUBFILE_TYPE = 1,
    TIF_SLOT_DOCUMENT_NAME = 12,
    TIF_SLOT_PAGE_NUMBER = 36,
    TIF_SLOT_DATE_TIME = 39,
    TIF_SLOT_ARTIST = 40,
};

constexpr uint16_t TIF_TAG_STRIP_OFFSETS = 273;
constexpr uint16_t TIF_TAG_TILE_OFFSETS = 324;
constexpr uint16_t TIF_TAG_SUBIFDS = 330;
constexpr uint16_t TIF_TAG_JPEG_IF = 513;
constexpr uint16_t TIF_TAG_IPTC = 33723;

// Entries above this count make no IFD.
constexpr uint32_t TIF_ENTRY_LIMIT = 1000;
// How deep sub-IFDs nest before the reader stops following them.
constexpr int32_t TIF_SUBIFD_DEPTH_MAX = 4;
// The most IFDs a chain walk visits.
constexpr uint32_t TIF_PAGE_MAX = 1u << 20;
// Samples per pixel above this are refused.
constexpr int32_t TIF_SAMPLES_MAX = 64;

// ---- the page description --------------------------------------------------------------------------

struct TIF_INFO {
    uint32_t byte_order;
    uint16_t byte_order_mark;
    uint16_t version;
    uint32_t first_ifd_offset;
    uint32_t page_count;
    uint32_t first_tile;
    TIF_IFD* ifd;
    uint32_t base_offset;
    int32_t tiled;
    PXResolution resolution;
    int64_t width;
    int64_t height;
    uint16_t samples;
    int16_t* bits_per_sample;
    int16_t total_bits;
    int16_t color_bits;
    uint16_t compression;
    int32_t photometric;  // 32 bits: some values (32803, 34892) pass 16-bit signed
    uint16_t extra_count;
    int16_t* extra_samples;
    int16_t fill_order;
    int16_t planar;
    uint32_t ifd_data_end;
    uint32_t ifd_offset;
    uint32_t* strip_offsets;
    uint32_t* strip_byte_counts;
    int32_t offset_count;
    int32_t strip_count;
    int32_t strips_per_plane;
    int32_t rows_per_strip;
    int16_t predictor;
    int32_t gfs_quirk;
    int32_t ifd_from_cache;  // ifd is a block copy of a cached IFD: its buffers belong to the cache
    TIF_IFD* ifd_root;       // the page's IFD when ifd is one of its sub-IFDs (SUBIFD_PATH), else null
    // From the Photoshop image resources of the page: alpha-channel names and display infos
    // (14-byte records in host order), under the call's memory tag.
    char** channel_names;
    int32_t channel_name_count;
    uint8_t* display_infos;
    int32_t display_info_count;
    int16_t invert;          // writer: the rows' bits are inverted on the way out
    // EXIF-TIFF (CALLER_ID 74), page 1: the EXIF, interoperability and GPS IFDs, the maker note's
    // header and own IFD, and the thumbnail IFD with its offset, read by the EXIF family under
    // the call's tag.
    TIF_IFD* exif_ifd;
    TIF_IFD* interop_ifd;
    TIF_IFD* gps_ifd;
    TIF_IFD* makernote_header_ifd;
    TIF_IFD* makernote_ifd;
    TIF_IFD* ifd1;
    uint32_t ifd1_offset;
};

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

// ---- IFD reading (tif_ifd.cpp) -----------------------------------------------------------------------

int32_t TIF_detect(IO_context* io, const uint8_t* bytes, int32_t length);
int32_t TIF_header_read(IO_context* io, TIF_INFO* info, int32_t page);
TIF_IFD* TIF_IFD_create(KR_memm_tag tag, uint32_t count);
void TIF_IFD_delete(KR_memm_tag tag, TIF_IFD* ifd);
int32_t TIF_IFD_entries_read(IO_context* io, KR_memm_tag tag, const TIF_TAG_SLOT* table, int32_t rows,
                             TIF_IFD** out, int32_t* end, uint32_t limit);
int32_t TIF_IFD_values_read(IO_context* io, KR_memm_tag tag, uint32_t base, TIF_IFD* ifd, int32_t* end);
int32_t TIF_SubIFDs_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table,
                         int32_t rows, TIF_IFD** ifd, int32_t* end, uint32_t limit, int64_t start,
                         int32_t depth = 0);
int32_t TIF_IFD_read_ex(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table,
                        int32_t rows, TIF_IFD** out, int32_t* end, uint32_t limit, int32_t depth = 0);
int32_t TIF_IFD_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                     TIF_IFD** out, int32_t* end);
int32_t TIF_info_IFD_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info);

TIF_ENTRY* TIF_IFD_tag_find(TIF_IFD* ifd, int32_t slot, uint16_t tag);
TIF_ENTRY* TIF_info_tag_find(TIF_INFO* info, int32_t slot, uint16_t tag);
void* TIF_IFD_tag_data_get(TIF_IFD* ifd, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count,
                           uint32_t* size);
int32_t TIF_IFD_tag_val_return(TIF_IFD* ifd, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                               uint32_t* copied);
void* _TIF_tag_data_get(TIF_INFO* info, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count,
                        uint32_t* size);
int32_t _TIF_tag_val_return(TIF_INFO* info, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                            uint32_t* copied);
// The first value of an integer entry (BYTE, SHORT, LONG and their signed forms) as a 64-bit number.
bool TIF_entry_first_value(const TIF_ENTRY* entry, int64_t* out);
// Value i of an integer entry; false past its values.
bool TIF_entry_value(const TIF_ENTRY* entry, uint32_t i, int64_t* out);
// A page's strip table (StripOffsets, StripByteCounts entries) as 32-bit lists of `strips` values
// each. The number of the first strip whose entries lack a value or do not fit 32 bits; `strips`
// when every one was read. Nothing is recorded: the caller says what is wrong.
uint32_t TIF_strip_table_get(const TIF_ENTRY* offsets, const TIF_ENTRY* counts, uint32_t strips,
                             uint32_t* offsets_out, uint32_t* counts_out);
int32_t TIF_IFD_tag_value_scan(IO_context* io, uint16_t tag, uint32_t* out);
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

// ---- writing (tif_ifd_write.cpp, tif_write.cpp, tif_strips_write.cpp) ---------------------------------

// Every record of the writer carries this source name.
constexpr const char* TIFW_SOURCE = "tifwrite";
inline int32_t tifw_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(TIFW_SOURCE, line, code, level, v1, v2, text));
}
#define TIFW_ERR(code, v1, v2) tifw_record(__LINE__, (code), 0, (v1), (v2), nullptr)
#define TIFW_ERR_TEXT(code, v1, v2, text) tifw_record(__LINE__, (code), 0, (v1), (v2), (text))
#define TIFW_WARN(code, v1, v2, text) tifw_record(__LINE__, (code), 1, (v1), (v2), (text))

constexpr const char* TIFW_TOO_BIG_IFD = "Image is too big to be saved in this format. IFD offset exceeds 2^31-1.";
constexpr const char* TIFW_TOO_BIG_STRIP =
    "Image is too big to be saved in this format. Strip offset exceeds 2^32-1.";
constexpr const char* TIFW_TOO_BIG_COUNT =
    "Image is too big to be saved in this format. Strip byte count exceeds 2^32-1.";

// The IFD in memory for writing.
int32_t TIF_writer_IFD_create(KR_memm_tag tag, TIF_IFD** out, uint32_t capacity);
int32_t TIF_IFD_create_with_slots(KR_memm_tag tag, TIF_IFD** out, const TIF_TAG_SLOT* table, int32_t rows,
                                  uint32_t capacity);
int32_t TIF_IFD_entry_set(KR_memm_tag tag, TIF_IFD** ifd, int32_t slot, uint16_t number, uint16_t type,
                          uint32_t count, const void* bytes, uint32_t length);
int32_t TIF_IFD_entry_remove(TIF_IFD* ifd, uint16_t number);
void TIF_IFD_entries_sort(TIF_IFD* ifd, int32_t first, int32_t last);
void TIF_IFD_sort(TIF_IFD* ifd, int32_t first, int32_t last);
// The IFD's size on disk; false (and -1000 recorded) for an entry of type 0, above 12 or count 0.
bool TIF_IFD_disk_size(const TIF_IFD* ifd, uint64_t* size);
int32_t TIF_IFD_space_reserve(IO_context* io, KR_memm_tag tag, TIF_IFD* ifd, uint32_t base, uint32_t* size,
                              uint32_t* offset, uint32_t* end);
int32_t TIF_IFD_write(IO_context* io, TIF_IFD* ifd, uint32_t reserved, uint32_t base, uint32_t* end);
int32_t TIF_IFD_value_offset_get(TIF_IFD* ifd, uint32_t ifd_offset, uint16_t number, uint32_t* value_offset);
int32_t TIF_strip_offset_check(uint64_t offset);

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
