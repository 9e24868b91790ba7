// What the camera RAW family's files share: the decoding state that identification fills, the
// camera table's row, the container readers' entry points and the record helpers. One state
// belongs to one call; nothing here keeps anything between calls.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/io_context.h"
#include "tif_ifd.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

// Records of identification and the container readers carry this source name; those of the
// CIFF heap parser the second.
constexpr const char* DCRAW_SOURCE = "dcrawread";
constexpr const char* CIFF_SOURCE = "CIFFFormat";
inline int32_t dcraw_record(const char* source, int32_t line, int64_t code, int32_t level, int64_t v1, int64_t v2,
                            const char* text) {
    return static_cast<int32_t>(KR_err_record_set(source, line, code, level, v1, v2, text));
}
#define DCRAW_ERR(code, v1, v2) dcraw_record(DCRAW_SOURCE, __LINE__, (code), 0, (v1), (v2), nullptr)
#define CIFF_ERR(code, v1, v2) dcraw_record(CIFF_SOURCE, __LINE__, (code), 0, (v1), (v2), nullptr)
#define CIFF_WARN(code, v1, v2, text) dcraw_record(CIFF_SOURCE, __LINE__, (code), 1, (v1), (v2), (text))

// Metadata group of the CIFF heap report.
constexpr int32_t CIFF_GROUP = 107;
constexpr const char* CIFF_GROUP_NAME = "CIFF";

// Recursive walks (CIFF heaps, CRW heaps, PKTS records, TIFF chains reached from maker data) stop
// this deep.
constexpr int32_t DCRAW_DEPTH_MAX = 8;
// Directories of one chain that are read.
constexpr int32_t DCRAW_CHAIN_MAX = 5;
// Entries above this make a directory, a record table or a Fuji directory unread.
constexpr uint32_t DCRAW_ENTRIES_MAX = 1000;
// Entries of the linearisation curve.
constexpr int32_t DCRAW_CURVE_SIZE = 16384;
// The Minolta preview: a 640 x 480 RGB JPEG of a fixed stored size.
constexpr int32_t MRW_PREVIEW_BYTES = 86016;
constexpr int32_t MRW_PREVIEW_WIDTH = 640;
constexpr int32_t MRW_PREVIEW_HEIGHT = 480;

struct DCRaw_rational {
    int32_t numerator;
    int32_t denominator;
};

struct DCRaw_state {
    KR_memm_tag memory_tag;
    int32_t bits_per_sample;
    int32_t photometric_report;
    uint16_t samples_per_pixel;
    char full_name[128];
    char timestamp[20];
    int16_t cfa_pattern_rows, cfa_pattern_cols;
    int32_t cfa_colors[16];
    uint8_t cfa_codes[16];
    int16_t black_pattern_rows, black_pattern_cols;
    int64_t black_sums[16];
    int64_t black_counts[16];
    DCRaw_rational wb_rationals[4];
    char make[64], model[64], model2[64];
    int32_t base_offset;
    int32_t camera_code;
    uint16_t byte_order_mark;
    int32_t data_offset;
    int32_t data_length;
    int32_t tone_curve_offset, tone_curve_length;
    int32_t maker_note_offset;
    int32_t maker_note_base;
    uint16_t maker_note_byte_order;
    int32_t exif_maker_note_offset;
    uint16_t compression;  // 34713 (Nikon) must fit
    uint16_t photometric;
    int32_t exif_present;
    uint16_t first_photometric;
    int32_t first_photometric_present;
    int64_t raw_height, raw_width;
    int32_t top_margin, left_margin;
    int64_t height, width;
    int32_t colors;
    int32_t black_present;
    int32_t white_level;
    DCRaw_rational baseline_exposure;
    int32_t engine;
    uint32_t cfa_filters;
    int32_t loader_code;
    int32_t crw_table;
    int32_t thumbnail_offset;
    int32_t four_color_rgb;
    double red_scale, blue_scale;
    double pre_multipliers[4];
    double camera_multipliers[4];
    int64_t camera_matrix[12], camera_matrix2[12];
    int32_t camera_matrix_fallback;
    int32_t read_flags[3];       // TIFF container, TIFF strip, own loader
    uint16_t* tone_curve;        // under memory_tag
    int32_t tone_curve_entries;  // 16384 once the decoders made the full curve; else a stored form
    int64_t cr2_slices[3];
    int64_t sraw_multipliers[4];
    int32_t sraw;
    int64_t fuji_width;
    int32_t fuji_layout;
    int64_t fuji_left_margin, fuji_top_margin, fuji_raw_height, fuji_raw_width, fuji_output_height, fuji_output_width;
    double rgb_cam[3][4];
    int32_t rgb_cam_set;
    // Written by the container readers for the decoders and the colour processing.
    uint16_t white_calibration[8][8];
    int32_t decoder_table;
    double flash_used;
    double canon_ev;
    // Working fields of identification.
    int64_t file_size;
    int64_t header_length;
    int32_t is_ciff;
    uint32_t serial;
    int32_t depth;  // nesting of the walks that reach a TIFF chain again
    // The lossless read's intermediate image: the stream's samples in stream order (under
    // memory_tag), kept until its slices are put together.
    uint16_t* lossless_image;
    int64_t lossless_image_samples;
};

// Leaf parameters found by the PKTS records.
struct DCRaw_leaf_params {
    int32_t planes;
    int32_t mosaic;  // -1 until found
    int32_t rotation;
};

// One row of the camera table.
struct DCRaw_camera_row {
    const char* model;
    const char* full_name;
    int32_t camera_code;
    int32_t bits_per_sample;
    uint32_t filters;
    const char* loader_label;
    int32_t loader_code;
    int32_t colors;
    double pre_multipliers[4];
    int64_t height, width, raw_height, raw_width;
    int32_t top_margin, left_margin;
    int32_t black_flag, black_level;
    int32_t data_offset;
    int32_t read_flags[3];
    int32_t white_level;
    double baseline_exposure;
};

constexpr int32_t DCRAW_CAMERA_ROWS = 175;
extern const DCRaw_camera_row DCRAW_CAMERA_TABLE[DCRAW_CAMERA_ROWS];

// ---- the state and identification (dcraw_identify.cpp) ----------------------------------------------

DCRaw_state* DCRaw_state_create();
void DCRaw_state_delete(DCRaw_state* state);
// 1 when the file is a known camera (or the engine reader took it), else 0. bytes may be null.
int32_t DCRaw_identify(DCRaw_state* state, IO_context* io, const uint8_t* bytes, int32_t length);
void DCRaw_fuji_geometry(DCRaw_state* state);
void DCRaw_camera_matrices_lookup(DCRaw_state* state);
int32_t DCRaw_colors_from_pattern(const DCRaw_state* state);
void DCRaw_matrix_rationals(DCRaw_rational out[12], const int64_t values[12]);
// The engine-based reader's detection (kestrix_read.cpp), asked for files no camera row knows.
int32_t DCRaw_engine_detect(IO_context* io, const uint8_t* bytes, int32_t length);

// ---- the camera table and camera parameters (dcraw_cameras.cpp) ------------------------------------

int32_t camera_table_lookup(DCRaw_state* state);
void panasonic_geometry_set(DCRaw_state* state);
void make_model_normalize(DCRaw_state* state);
void full_name_build(DCRaw_state* state);
void cfa_pattern_set(DCRaw_state* state);
void black_pattern_2x2_set(const uint16_t values[4], DCRaw_state* state);
void sigma_setup(DCRaw_state* state);
int32_t kodak_dcs760c_multipliers(TIF_IFD* ifd, DCRaw_state* state);
void canon_600_color_coeff(DCRaw_state* state);
void canon_600_fixed_wb(int32_t temperature, DCRaw_state* state);
void multipliers_from_matrix(DCRaw_state* state);
void white_balance_rationals_set(DCRaw_state* state);
int32_t is_panasonic_code(const DCRaw_state* state);
int32_t is_leaf(int32_t camera_code);

// ---- TIFF, EXIF and maker notes (dcraw_tiff.cpp, dcraw_makernote.cpp) -----------------------------

int32_t DCRaw_tiff_parse(IO_context* io, DCRaw_state* state, int64_t offset, int64_t base);
int32_t DCRaw_exif_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* state, int64_t offset);
int32_t DCRaw_makernote_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* state, int64_t offset);
int32_t DCRaw_olympus_makernote_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* state);
int32_t DCRaw_sony_sr2_parse(IO_context* io, DCRaw_state* state, TIF_IFD* ifd, int64_t dir_pos, int64_t base,
                             KR_memm_tag tag);
int32_t tiff_ifd_state_fill(IO_context* io, DCRaw_state* state, TIF_IFD* ifd);
int32_t makernote_tiff_parse(IO_context* io, DCRaw_state* state, int64_t offset);
uint32_t ifd_tag_value_find(IO_context* io, int64_t dir_offset, uint16_t tag, uint32_t* count = nullptr);
uint32_t ifd_tag_value_peek(IO_context* io, int64_t dir_offset, uint16_t tag);
int32_t imacon_tags_apply(DCRaw_state* state, TIF_IFD* ifd, IO_context* io, int64_t dir_offset, int64_t min_width,
                          int64_t min_height);
int32_t imacon_header_parse(IO_context* mem, DCRaw_state* state);
// Deciphers words in place; a start flag seeds the pad from the seed.
struct DCRaw_sony_pad {
    uint32_t pad[128];
    uint32_t position;
};
void sony_stream_decrypt(DCRaw_sony_pad* pad, uint32_t* words, int64_t count, int32_t start, uint32_t seed);

// ---- maker containers (dcraw_containers.cpp, dcraw_preview.cpp) -----------------------------------

int32_t crw_heap_parse(IO_context* io, DCRaw_state* state, int64_t start, int64_t length);
int32_t canon_wb_pair_read(IO_context* io, DCRaw_state* state, int32_t red_flag, int32_t blue_flag,
                           const uint16_t masks[2]);
int32_t crw_calibration_read(IO_context* io, DCRaw_state* state, const uint16_t masks[2]);
void timestamp_text_set(DCRaw_state* state, int64_t seconds);
int32_t fuji_header_parse(IO_context* io, DCRaw_state* state);
int32_t minolta_header_parse(IO_context* io, DCRaw_state* state, int64_t offset);
int32_t pkts_records_parse(IO_context* io, DCRaw_state* state, int64_t offset, int64_t end, DCRaw_leaf_params* leaf);
void nikon_compression_probe(IO_context* io, DCRaw_state* state);
// The preview of a Minolta file at offset, delivered into the load as a 640 x 480 RGB page.
// gains: when given, each channel's samples are multiplied by its gain (truncated, at most 255),
// the white balance of the DiMAGE previews (preview_white_balance_gains).
int32_t minolta_preview_read(IO_context* io, int64_t offset, const double* gains = nullptr);
// The three channel gains that put a preview in the camera's white balance: its multipliers (or
// the white-balance ratios, or the pre-multipliers) over the smallest of them.
void preview_white_balance_gains(const DCRaw_state* s, double gains[3]);

// ---- the CIFF heap parser (ciff_heap.cpp) -----------------------------------------------------------

// Reports a CRW file's heaps as metadata group 107; 0 or the code that ended the parse.
int32_t CIFF_metad_read(IO_context* io);
// The heap's thumbnail (ThumbnailImage, else JpgFromRaw) loaded into the caller's page.
int32_t CIFF_thumbnail_read(IO_context* io, int32_t page);
extern const TIF_TAG_NAME CIFF_TAG_NAMES[52];

// ---- small readers in the stream's byte order (dcraw_identify.cpp) ---------------------------------

// Values at the current position; *ok is cleared on a short read.
uint16_t dc_get2(IO_context* io, bool* ok);
uint32_t dc_get4(IO_context* io, bool* ok);
// Up to size - 1 bytes at the current position as text, always terminated; false on a short read.
bool dc_text_read(IO_context* io, char* out, int32_t size);
bool dc_seek(IO_context* io, int64_t position);
inline bool dc_same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
inline bool dc_starts(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
// Puts the stream's byte order back when a reader that changes it ends.
struct dc_order_keeper {
    IO_context* io;
    uint32_t order = 0;
    explicit dc_order_keeper(IO_context* context) : io(context) { IO_byte_order_get(io, &order); }
    ~dc_order_keeper() { IO_byte_order_set(io, order); }
    dc_order_keeper(const dc_order_keeper&) = delete;
    dc_order_keeper& operator=(const dc_order_keeper&) = delete;
};
// Text into a fixed field: cut to size - 1 bytes, the rest of the field zeroed.
void dc_text_set(char* out, size_t size, const char* text);
