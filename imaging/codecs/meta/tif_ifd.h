// The TIFF structure that the TIFF and EXIF families share: values in the file's byte order, the
// in-memory IFD model (entries with host-order values, known-tag slots, sub-IFDs), the page
// description, and the IFD reads and writes with their records.
#pragma once

#include <pxcore/pxdib.h>
#include <pxcore/pxutil.h>

#include <cstddef>
#include <cstdint>

#include "io/io_context.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

// A 16- or 32-bit value of the file in its byte order (IO_BYTE_ORDER_MM: big-endian).
inline uint16_t TIF_load16(const uint8_t* p, uint32_t order) {
    return order == IO_BYTE_ORDER_MM ? load_be16(p) : load_le16(p);
}
inline uint32_t TIF_load32(const uint8_t* p, uint32_t order) {
    return order == IO_BYTE_ORDER_MM ? load_be32(p) : load_le32(p);
}

// Every record of the reader carries this source name.
constexpr const char* TIF_SOURCE = "tifread";
inline int32_t tif_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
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
    // An offset of a directory: read as LONG, which writers use for the same entries.
    TIF_IFD_OFFSET = 13,
    // In memory only: the value is an array of sub-IFD pointers.
    TIF_FIELD_SUBIFDS = 99,
};

// Bytes of one value of a type 0..13 (0 for anything else).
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
    int16_t invert;  // writer: the rows' bits are inverted on the way out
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

// ---- IFD reading (tif_ifd.cpp) -----------------------------------------------------------------------

TIF_IFD* TIF_IFD_create(KR_memm_tag tag, uint32_t count);
void TIF_IFD_delete(KR_memm_tag tag, TIF_IFD* ifd);
int32_t TIF_IFD_entries_read(IO_context* io, KR_memm_tag tag, const TIF_TAG_SLOT* table, int32_t rows, TIF_IFD** out,
                             int32_t* end, uint32_t limit);
int32_t TIF_IFD_values_read(IO_context* io, KR_memm_tag tag, uint32_t base, TIF_IFD* ifd, int32_t* end);
int32_t TIF_SubIFDs_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                         TIF_IFD** ifd, int32_t* end, uint32_t limit, int64_t start, int32_t depth = 0);
int32_t TIF_IFD_read_ex(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                        TIF_IFD** out, int32_t* end, uint32_t limit, int32_t depth = 0);
int32_t TIF_IFD_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows,
                     TIF_IFD** out, int32_t* end);

TIF_ENTRY* TIF_IFD_tag_find(TIF_IFD* ifd, int32_t slot, uint16_t tag);
void* TIF_IFD_tag_data_get(TIF_IFD* ifd, int32_t slot, uint16_t tag, uint32_t* type, uint32_t* count, uint32_t* size);
int32_t TIF_IFD_tag_val_return(TIF_IFD* ifd, int32_t slot, uint16_t tag, void* buffer, uint32_t length,
                               uint32_t* copied);
// The first value of an integer entry (BYTE, SHORT, LONG and their signed forms) as a 64-bit number.
bool TIF_entry_first_value(const TIF_ENTRY* entry, int64_t* out);
// Value i of an integer entry; false past its values.
bool TIF_entry_value(const TIF_ENTRY* entry, uint32_t i, int64_t* out);
int32_t TIF_IFD_tag_value_scan(IO_context* io, uint16_t tag, uint32_t* out);

// ---- IFD writing (tif_ifd_write.cpp) ----------------------------------------------------------------

// Every record of the writer carries this source name.
constexpr const char* TIFW_SOURCE = "tifwrite";
inline int32_t tifw_record(int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(TIFW_SOURCE, line, code, level, v1, v2, text));
}
#define TIFW_ERR(code, v1, v2) tifw_record(__LINE__, (code), 0, (v1), (v2), nullptr)
#define TIFW_ERR_TEXT(code, v1, v2, text) tifw_record(__LINE__, (code), 0, (v1), (v2), (text))
#define TIFW_WARN(code, v1, v2, text) tifw_record(__LINE__, (code), 1, (v1), (v2), (text))

constexpr const char* TIFW_TOO_BIG_IFD = "Image is too big to be saved in this format. IFD offset exceeds 2^31-1.";
constexpr const char* TIFW_TOO_BIG_STRIP = "Image is too big to be saved in this format. Strip offset exceeds 2^32-1.";
constexpr const char* TIFW_TOO_BIG_COUNT =
    "Image is too big to be saved in this format. Strip byte count exceeds 2^32-1.";

// The IFD in memory for writing.
int32_t TIF_writer_IFD_create(KR_memm_tag tag, TIF_IFD** out, uint32_t capacity);
int32_t TIF_IFD_create_with_slots(KR_memm_tag tag, TIF_IFD** out, const TIF_TAG_SLOT* table, int32_t rows,
                                  uint32_t capacity);
int32_t TIF_IFD_entry_set(KR_memm_tag tag, TIF_IFD** ifd, int32_t slot, uint16_t number, uint16_t type, uint32_t count,
                          const void* bytes, uint32_t length);
int32_t TIF_IFD_entry_remove(TIF_IFD* ifd, uint16_t number);
void TIF_IFD_entries_sort(TIF_IFD* ifd, int32_t first, int32_t last);
void TIF_IFD_sort(TIF_IFD* ifd, int32_t first, int32_t last);
// The IFD's size on disk; false (and -1000 recorded) for an entry of type 0, above 12 or count 0.
// placed (one per entry, or null): a value not 0 is where that entry's out-of-line value already
// lies in the stream (relative to base); such a value takes no room and is not written again.
bool TIF_IFD_disk_size(const TIF_IFD* ifd, uint64_t* size, const uint32_t* placed = nullptr);
int32_t TIF_IFD_space_reserve(IO_context* io, KR_memm_tag tag, TIF_IFD* ifd, uint32_t base, uint32_t* size,
                              uint32_t* offset, uint32_t* end, const uint32_t* placed = nullptr);
// placed: as for TIF_IFD_disk_size; the places of the out-of-line values written are filled in.
int32_t TIF_IFD_write(IO_context* io, TIF_IFD* ifd, uint32_t reserved, uint32_t base, uint32_t* end,
                      uint32_t* placed = nullptr);
int32_t TIF_IFD_value_offset_get(TIF_IFD* ifd, uint32_t ifd_offset, uint16_t number, uint32_t* value_offset);
int32_t TIF_strip_offset_check(uint64_t offset);
