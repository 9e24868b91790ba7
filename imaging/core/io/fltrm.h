// The format filter protocol: a format filter is registered as one info callback that answers
// numbered queries; the filter manager (fltrm_manager.h) asks it once, keeps the answers in a
// descriptor and calls the filter's operations through the function slots it answered.
#pragma once

#include <cstdint>

#include "runtime/px_optional.h"

struct IO_context;
class PXDIB;

// Format identifier: only the low 16 bits matter in a format word. 0 asks for detection; 9 is an
// alias of 2 wherever a filter is looked up by identifier.
using FLTR_FORMAT_ID = uint32_t;
// Compression code: the high 16 bits of a format word.
using FLTR_COMPRESSION = int32_t;

constexpr FLTR_COMPRESSION FLTR_COMPRESSION_NONE = 0;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_PACKBITS = 1;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_CCITT_HUFFMAN = 2;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_CCITT_G3 = 3;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_CCITT_G4 = 4;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_CCITT_G3_2D = 5;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_JPEG = 6;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_RLE = 7;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_LZW = 8;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_DEFLATE = 14;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_ASCII = 23;
constexpr FLTR_COMPRESSION FLTR_COMPRESSION_BINARY = 24;

inline FLTR_FORMAT_ID FLTR_format_word_format(uint32_t word) { return word & 0xFFFFu; }
inline FLTR_COMPRESSION FLTR_format_word_compression(uint32_t word) {
    return static_cast<FLTR_COMPRESSION>(word >> 16);
}
inline uint32_t FLTR_format_word_make(FLTR_FORMAT_ID format, FLTR_COMPRESSION compression) {
    return (format & 0xFFFFu) | (static_cast<uint32_t>(compression) << 16);
}

enum fltrm_query : int32_t {
    FLTRM_Q_SHORT_NAME = 1,
    FLTRM_Q_LONG_NAME = 2,
    FLTRM_Q_EXTENSIONS = 3,
    FLTRM_Q_SAVE_COMPRESSIONS = 4,
    FLTRM_Q_SAVE_COMPRESSION_COUNT = 5,
    FLTRM_Q_DIB_COMPRESSIONS = 6,
    FLTRM_Q_DIB_COMPRESSION_COUNT = 7,
    FLTRM_Q_CAPABILITIES = 8,
    FLTRM_Q_FORMAT_ID = 9,
    FLTRM_Q_DETECT_FN = 10,
    FLTRM_Q_HEADERREAD_FN = 11,
    FLTRM_Q_READ_FN = 12,
    FLTRM_Q_WRITE_FN = 13,
    FLTRM_Q_PAGECOUNT_FN = 14,
    FLTRM_Q_TILECOUNT_FN = 15,
    FLTRM_Q_STATE_FREE_FN = 16,
    FLTRM_Q_PAGEDELETE_FN = 17,
    FLTRM_Q_PAGESWAP_FN = 18,
    FLTRM_Q_THUMBNAIL_FN = 19,
    FLTRM_Q_METADUPDATE_FN = 20,
    FLTRM_Q_TILEGEOMETRY_FN = 21,
    FLTRM_Q_PRIORITY = 30,
    FLTRM_Q_DETECT_ON = 31,
    FLTRM_Q_CTRL_SIZE = 32,
    FLTRM_Q_CTRL_DEFAULTS = 33,
    FLTRM_Q_CTRL_RELEASE = 34,
    FLTRM_Q_CTRL_NAMES = 35,
    FLTRM_Q_CTRL_GET = 36,
    FLTRM_Q_CTRL_SET = 37,
    FLTRM_Q_IMAGE_COMPRESSIONS = 38,
    FLTRM_Q_IMAGE_COMPRESSION_COUNT = 39,
};

// Capability bits (query 8) the library itself acts on.
constexpr uint32_t FLTRM_CAP_APPEND = 8;
constexpr uint32_t FLTRM_CAP_WRITE = 16;

// The info callback: 0, or a negative code that it has also recorded. Unknown queries: -1005.
using fltrm_info_fn = int32_t (*)(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out,
                                  int32_t out_size);

// Opaque per-file state of a multi-page filter, made by its page-count function.
struct fltrm_file_state;

// Function slots. Every one but detect returns 0 or a negative code (most: the error count);
// detect returns non-zero when it recognises the bytes (1 to 256 of them from the stream start).
using fltrm_detect_fn = int32_t (*)(IO_context* io, const uint8_t* bytes, int32_t count);
using fltrm_headerread_fn = int32_t (*)(IO_context* io, PXDIB** info, int32_t* compression, void* controls,
                                        int32_t page, fltrm_file_state* state);
using fltrm_read_fn = int32_t (*)(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
using fltrm_write_fn = int32_t (*)(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                                   fltrm_file_state* state);
using fltrm_pagecount_fn = int32_t (*)(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
using fltrm_tilecount_fn = int32_t (*)(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                                       fltrm_file_state* state);
// The page's layout in one header read, whatever the filter's STITCH_TILES: geometry[0..1] the tile
// grid as the tile count gives it with stitching off, [2..3] a tile's width and length (0 for a
// page in strips), [4..5] the page's width and length. Optional: a filter may answer none.
using fltrm_tilegeometry_fn = int32_t (*)(IO_context* io, void* controls, int32_t page, int64_t geometry[6],
                                          fltrm_file_state* state);
using fltrm_state_free_fn = int32_t (*)(fltrm_file_state* state);
using fltrm_pagedelete_fn = int32_t (*)(IO_context* io, void* controls, int32_t first, int32_t count,
                                        fltrm_file_state* state);
using fltrm_pageswap_fn = int32_t (*)(IO_context* io, void* controls, int32_t page, int32_t other,
                                      fltrm_file_state* state);
using fltrm_thumbnail_fn = int32_t (*)(IO_context* io, void* controls, int32_t flag, int64_t value);
using fltrm_metadupdate_fn = int32_t (*)(IO_context* source, IO_context* destination, void* controls, int32_t flag);

// Query 35: params {control block}; answer {int64 count, count name pointers}.
struct fltrm_ctrl_names_params {
    void* controls;
};
// Query 36: params and answer.
struct fltrm_ctrl_get_params {
    void* controls;
    const char* name;
    int64_t selector;  // 0 the block's value, non-zero the filter's default
};
struct fltrm_ctrl_get_answer {
    uint64_t type;
    uint64_t size;
    const void* value;
};
// Query 37: params.
struct fltrm_ctrl_set_params {
    void* controls;
    const char* name;
    uint64_t value;  // numbers in the low half; texts as a pointer
    uint64_t size;
};
static_assert(sizeof(fltrm_ctrl_get_params) == 24 && sizeof(fltrm_ctrl_get_answer) == 24);
static_assert(sizeof(fltrm_ctrl_set_params) == 32);

// The DIB information behind the params of the compression queries: for 6 and 7 the params are a
// DIB information record, for 38 and 39 an image, from whose DIB a new record is made (an image
// with an empty DIB gives none, unless allow_empty). Other queries give neither. Return 0.
PX_OPTIONAL int32_t _Orr_fltrm_HDibI_from_params_get(void* params, int32_t query, PXDIB** info, void** image);
int32_t _Orr_fltrm_HDibI_from_params_get_ex(void* image, int32_t query, PXDIB** info, void** image_out,
                                            int32_t allow_empty);
// Deletes the record when it was made from an image.
PX_OPTIONAL int32_t _Orr_fltrm_HDibI_from_params_free(void* params, PXDIB* info, void* image);

// Helpers for info callbacks: write a text answer cut to out_size (terminated), or a fixed-size
// value when out holds it; 0, or -1005 recorded when out is missing or too small.
int32_t fltrm_answer_text(const char* text, void* out, int32_t out_size);
int32_t fltrm_answer_u32(uint32_t value, void* out, int32_t out_size);
int32_t fltrm_answer_i32(int32_t value, void* out, int32_t out_size);
int32_t fltrm_answer_fn(void (*fn)(), void* out, int32_t out_size);
// Queries 4 and 5: the list of save compression codes (cut to out_size) or their count.
int32_t fltrm_answer_save_compressions(const int32_t* codes, int32_t count, int32_t query, void* out, int32_t out_size);
// The page-count answer of the single-page filters: 1.
int32_t single_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
// The answer to an unknown query: -1005 recorded.
int32_t fltrm_answer_unknown(int32_t query);
