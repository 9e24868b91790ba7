// The JPEG decoder (ITU T.81): object, segments, frame and scan records, the inverse and forward
// transforms, the entropy decoders and the YCbCr rows. Shared by the JFIF, EXIF-JPEG, TIFF and
// camera RAW readers, which create a decoder on their I/O stream and take its bands through a
// row callback.
//
// Band buffers hold level-shifted samples: signed bytes (sample - 128) for 8-bit data, signed
// 16-bit values (sample - 2048) for 12-bit data, coefficient byte pairs in raw coefficient mode,
// and unsigned 16-bit samples in lossless scans.
#pragma once

#include <cstdint>

#include <pxcore/pxdefs.h>

#include "jfif_controls.h"

// Markers (the two bytes as a big-endian number).
constexpr uint16_t JPEG_MARKER_SOF0 = 0xFFC0;
constexpr uint16_t JPEG_MARKER_SOF1 = 0xFFC1;
constexpr uint16_t JPEG_MARKER_SOF2 = 0xFFC2;
constexpr uint16_t JPEG_MARKER_SOF3 = 0xFFC3;
constexpr uint16_t JPEG_MARKER_DHT = 0xFFC4;
constexpr uint16_t JPEG_MARKER_SOF5 = 0xFFC5;
constexpr uint16_t JPEG_MARKER_SOF7 = 0xFFC7;
constexpr uint16_t JPEG_MARKER_JPG = 0xFFC8;
constexpr uint16_t JPEG_MARKER_SOF9 = 0xFFC9;
constexpr uint16_t JPEG_MARKER_SOF11 = 0xFFCB;
constexpr uint16_t JPEG_MARKER_DAC = 0xFFCC;
constexpr uint16_t JPEG_MARKER_SOF13 = 0xFFCD;
constexpr uint16_t JPEG_MARKER_SOF15 = 0xFFCF;
constexpr uint16_t JPEG_MARKER_RST0 = 0xFFD0;
constexpr uint16_t JPEG_MARKER_RST7 = 0xFFD7;
constexpr uint16_t JPEG_MARKER_SOI = 0xFFD8;
constexpr uint16_t JPEG_MARKER_EOI = 0xFFD9;
constexpr uint16_t JPEG_MARKER_SOS = 0xFFDA;
constexpr uint16_t JPEG_MARKER_DQT = 0xFFDB;
constexpr uint16_t JPEG_MARKER_DNL = 0xFFDC;
constexpr uint16_t JPEG_MARKER_DRI = 0xFFDD;
constexpr uint16_t JPEG_MARKER_DHP = 0xFFDE;
constexpr uint16_t JPEG_MARKER_APP0 = 0xFFE0;
constexpr uint16_t JPEG_MARKER_APP1 = 0xFFE1;
constexpr uint16_t JPEG_MARKER_APP2 = 0xFFE2;
constexpr uint16_t JPEG_MARKER_APP13 = 0xFFED;
constexpr uint16_t JPEG_MARKER_APP14 = 0xFFEE;
constexpr uint16_t JPEG_MARKER_APP15 = 0xFFEF;
constexpr uint16_t JPEG_MARKER_COM = 0xFFFE;

struct IO_context;
struct DT_array;
struct JpegDecoder;
struct JpegFrame;

// ---- transforms -----------------------------------------------------------------------------------

// Zigzag position -> natural index (T.81 Figure A.6); defined here so that loops over it unroll.
inline constexpr int16_t JPEG_zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// (coefficients in natural order, top-left output sample, row step: bytes for 8-bit output,
// samples for 12-bit output). The coefficient block may be used as workspace.
using JpegInverseFn = void (*)(int32_t* block, void* out, int32_t step);

void DCT_inverse_8x8(int32_t* block, void* out, int32_t step);
void DCT_inverse_8x8_12(int32_t* block, void* out, int32_t step);
// The scalar 8x8 transform in parts: the column pass from first_column on, then the row pass;
// the row pass alone over a block whose columns are done.
void DCT_inverse_8x8_from(int32_t* block, void* out, int32_t step, int32_t first_column);
void DCT_inverse_8x8_rows(const int32_t* block, void* out, int32_t step);
// The same transform in vector instructions (the best set the processor has), identical results.
// It leaves the block all zeros, ready for the next block's coefficients.
void DCT_inverse_8x8_vector(int32_t* block, void* out, int32_t step);
// The instruction set's own form of it, for loops over many blocks (no dispatch a block); the
// same behaviour, block left zeroed included.
JpegInverseFn DCT_inverse_8x8_vector_target();
void DCT_inverse_4x4(int32_t* block, void* out, int32_t step);
void DCT_inverse_2x2(int32_t* block, void* out, int32_t step);
void DCT_inverse_1x1(int32_t* block, void* out, int32_t step);
void DCT_coefficients_store(int32_t* block, void* out, int32_t step);
void DCT_forward_8x8(const int8_t* in, int16_t* out, int32_t step);
void DCT_forward_8x8_12(const int16_t* in, int16_t* out, int32_t step);
void DCT_coefficients_load(const int8_t* in, int16_t* out, int32_t step);

void DCT_quant_table_prescale(int32_t* table);
void DCT_quant_table_prescale_12(int32_t* table);
void DCT_quant_table_unit(int32_t* table);

// Dequantized inputs of the transforms are held to this magnitude: every value a valid stream
// can produce fits, and no sum or product inside the transforms can overflow on hostile data.
constexpr int32_t JPEG_COEF_LIMIT = 1 << 24;
inline int32_t JPEG_dequantize(int32_t value, int32_t step) {
    const int64_t p = static_cast<int64_t>(value) * step;
    // One test that valid streams never take in front of the clamp: it runs for every coefficient.
    if (__builtin_expect(static_cast<uint64_t>(p + JPEG_COEF_LIMIT) > uint64_t{2} * JPEG_COEF_LIMIT, 0))
        return p > 0 ? JPEG_COEF_LIMIT : -JPEG_COEF_LIMIT;
    return static_cast<int32_t>(p);
}

// ---- records ------------------------------------------------------------------------------------

struct JpegHuffmanTable {
    uint8_t counts[16];
    uint16_t values[256];
    // Indexed by code length 1..17. Codes are kept in 32 bits: length-16 codes reach 65535.
    int16_t first_index[18];
    int32_t first_code[18];
    int32_t last_code[18];         // -1: no codes of this length
    uint8_t lookup[2048];          // code length for the next 11 bits, 0xFF: longer (or no code)
    uint16_t lookup_symbol[2048];  // the symbol of that code, where the length is below 0xFF
    // Symbols whose code and extra bits both lie in the next 11 bits, decoded at once, packed in
    // one word: bits 0-7 the bits used (0: not so), 8-14 the run of zeros (symbol >> 4; 64 for the
    // end of block, symbol 0), bit 15 the end of block, 16-31 the extended value (0 for a symbol
    // without extra bits).
    uint32_t fast[2048];
    // The same for AC coefficients, with a second symbol where its code and extra bits also lie in
    // the 11 bits: bits 0-7 the bits both use (the first's alone when there is no second; 0: not
    // in the lookup), 8-31 the first symbol as in fast, 32-39 the bits the first one uses alone,
    // 40-46 the steps from the first coefficient to the second (1 + its run; 64 for the end of
    // block; 0 without a second symbol), bit 47 the second is the end of block, 48-63 its value
    // (the first's value again when there is none, so that storing it changes nothing). AC tables only.
    uint64_t pair[2048];
};
constexpr uint32_t JPEG_FAST_END_OF_BLOCK = 0x8000;

struct JpegSegment {
    uint16_t marker;
    int32_t offset;  // file offset of the data, -1 for none
    int32_t length;  // data length, -1 for none
    uint8_t* data;   // owned; null for markers without data
};

struct JpegCoefficientBuffer {
    int32_t block_count;
    int32_t blocks_across;
    int32_t blocks_down;
    int32_t column_offset;
    int32_t row_offset;
    int16_t* coefficients;  // block_count blocks of 64, zigzag order
    int32_t untouched;      // all zeros: no scan has written the blocks since they were cleared
};

struct JpegComponent {
    int16_t dc_predictor;
    uint8_t* current;   // band buffer the decoder writes
    uint8_t* previous;  // a second buffer of the same size, for the row stage
    const int32_t* quant;
    const JpegHuffmanTable* dc_table;
    const JpegHuffmanTable* ac_table;
    int32_t h, v;
    uint8_t* write;
    uint32_t stride;  // samples per buffer row
    int32_t padded_rows;
    uint32_t h_out, v_out;
    int32_t block_size;
    int32_t block_row_step;
    int32_t block_column_step;
    int32_t mcu_step;
    JpegInverseFn inverse;
    // Decoder's own bookkeeping.
    int32_t frame_index;  // the frame component this scan component codes
    int32_t quant_index;
    int32_t transform_kind;  // JPEG_TRANSFORM_...
    uint64_t buffer_bytes;   // size of each band buffer
    int32_t ring_rows;       // lossless: rows in the ring
    int32_t ring_current, ring_above;
    int32_t first_line;  // lossless: a line after the scan start or a restart is in progress
};

enum : int32_t {
    JPEG_TRANSFORM_8x8 = 0,
    JPEG_TRANSFORM_8x8_12 = 1,
    JPEG_TRANSFORM_REDUCED = 2,
    JPEG_TRANSFORM_STORE = 3,
};

struct JpegFrameComponent {
    int32_t id, h, v, tq;
};
struct JpegScanComponent {
    int32_t selector, td, ta;
};

constexpr int32_t JPEG_MAX_COMPONENTS = 4;

struct JpegFrame {
    int32_t precision;
    int32_t lines;
    int32_t samples_per_line;
    int32_t component_count;
    JpegFrameComponent* components;
    int32_t scan_component_count;
    JpegScanComponent* scan_components;
    int32_t ss, se, ah, al;
    // The first output row of the band. In a sequential scan of one component of several, a band
    // is one block row of that component and this is the component's own first row of it.
    int32_t band_row;
    int32_t scan_component_count_copy;
    JpegComponent* states;
};

enum : int32_t {
    JPEG_PROCESS_NONE = -1,
    JPEG_PROCESS_SEQUENTIAL = 0,
    JPEG_PROCESS_LOSSLESS = 1,
    JPEG_PROCESS_PROGRESSIVE = 2,
};

enum : int32_t {
    JPEG_CODE_BAND = 2,
    JPEG_CODE_FINISHED = 3,
    JPEG_CODE_FRAME = 100,
    JPEG_CODE_START = 101,
};

using JpegMarkerCallback = int32_t (*)(void* user, uint16_t marker, int32_t offset, int32_t length, const uint8_t* data,
                                       JpegDecoder* decoder, int32_t* keep);
using JpegRowCallback = int32_t (*)(int32_t code, void* user, JpegDecoder* decoder, JpegFrame* frame);

struct JpegDecoder {
    KR_memm_tag tag;
    IO_context* stream;
    DT_array* segments;
    uint32_t quant_count;
    int32_t* quant[4];  // as read, zigzag order
    uint32_t dc_count, ac_count;
    JpegHuffmanTable* dc[4];
    JpegHuffmanTable* ac[4];
    void* user;
    JpegMarkerCallback marker_cb;
    int32_t prepared[4];  // which transform the copy in quant_prepared is prepared for (-1: none)
    int32_t* quant_prepared[4];
    int32_t process;
    int16_t restart_preset;
    uint32_t old_lossless_read;
    uint8_t max_h, max_v;
    uint32_t packed_h;
    uint32_t packed_hv;
    uint32_t coef_count;
    JpegCoefficientBuffer* coef;
    int32_t coef_owned;  // 0 in a clone: the source frees them
    uint32_t scale_denom;
    uint32_t out_height, out_width;
    uint32_t out_block;
    uint32_t raw_mode;
    uint32_t caller_id;
    // Vector-instruction paths for the transform and the colour rows: the instance's switch, read
    // when a scan is decoded.
    int32_t vector_paths;
    // The frame and scan of the decode in progress.
    JpegFrame frame;
    JpegFrameComponent frame_components[JPEG_MAX_COMPONENTS];
    JpegScanComponent scan_components[JPEG_MAX_COMPONENTS];
    JpegComponent states[JPEG_MAX_COMPONENTS];
    int32_t external;  // frame and scan came from the row callback
    // The last lossless scan ran out of data: its later samples were decoded from zero bits.
    int32_t lossless_data_short;
    // The first output row that a scan's data ended before (a marker or the stream's end met
    // before the scan's last row or block); -1 while every scan had its data.
    int64_t short_row;
};

// ---- operations ---------------------------------------------------------------------------------

int32_t JPEG_decoder_create(JpegDecoder** out, IO_context* stream, void* user, JpegMarkerCallback marker_cb,
                            const JfifControlBlock* controls);
int32_t JPEG_decoder_clone(JpegDecoder* source, JpegDecoder** out, void* user, JpegMarkerCallback marker_cb,
                           const JfifControlBlock* controls);
int32_t JPEG_decoder_delete(JpegDecoder** decoder);
int32_t JPEG_decoder_marker_next(JpegDecoder* decoder, int32_t skip, uint16_t* marker);
int32_t JPEG_decoder_decode(JpegDecoder* decoder, JpegRowCallback row_cb);
int32_t JPEG_decoder_segment_alloc(JpegDecoder* decoder, IO_context* stream, uint8_t table_byte);
int32_t JPEG_decoder_huffman_table_set(JpegDecoder* decoder, IO_context* stream, int32_t index);
int32_t JPEG_segment_create(KR_memm_tag tag, JpegSegment** out);
int32_t JPEG_segment_delete(KR_memm_tag tag, JpegSegment** segment);

// The stored segment of a marker, or null.
JpegSegment* JPEG_decoder_segment_find(JpegDecoder* decoder, uint16_t marker);

// ---- internals shared by the decoder's files ----------------------------------------------------

uint16_t JPEG_marker_read(IO_context* stream);
int32_t JPEG_decoder_marker_handle(JpegDecoder* d, uint16_t marker, int32_t skip);
int32_t JPEG_decoder_segment_parse(JpegDecoder* d, JpegSegment* s);
int32_t JPEG_decoder_sof_parse(JpegDecoder* d, const JpegSegment* s, JpegFrame* frame);

// Largest memory one frame may ask for: its decoded samples plus, for a progressive frame, its
// coefficients.
constexpr int64_t JPEG_FRAME_MEMORY_CEILING = int64_t{4} << 30;
// Refuses a frame (SOF0..SOF3 segment data) before anything is allocated for it when its memory
// passes the ceiling, or passes the shared floor while the stream is too short to hold its data:
// every block of every component (every sample, lossless) takes at least one bit. 0, or -2051
// recorded with the memory and the stream's length.
int32_t JPEG_frame_budget_check(JpegDecoder* d, uint16_t marker, const uint8_t* data, int32_t length);
int32_t JPEG_decoder_sos_parse(JpegDecoder* d, const JpegSegment* s, JpegFrame* frame, int32_t process);
int32_t JPEG_decoder_coefficient_buffers_create(JpegDecoder* d, const JpegFrame* frame);
void JPEG_decoder_coefficient_buffers_free(JpegDecoder* d);
// Builds a table from 16 counts and the values that follow them; -2426 for invalid counts. The
// pair lookup is built for AC tables (ac) only.
int32_t JPEG_huffman_table_build(JpegHuffmanTable* t, const uint8_t* counts, const uint8_t* values, bool ac);

// Output geometry (scaling, raw mode) from the frame and the maxima.
void JPEG_decoder_geometry_set(JpegDecoder* d, const JpegFrame* frame);
int32_t JPEG_decoder_component_setup(JpegDecoder* d, const JpegFrame* frame, JpegComponent* c, int32_t process);
void JPEG_decoder_packed_factors_set(JpegDecoder* d, const JpegComponent* states, int32_t count, bool pairs);
// The quantization table a component's transform wants (prepared copy or as read).
int32_t JPEG_decoder_quant_table_get(JpegDecoder* d, int32_t index, int32_t kind, const int32_t** out);
void JPEG_decoder_states_free(JpegDecoder* d, JpegFrame* frame);

int32_t JPEG_decoder_sequential_scan(JpegDecoder* d, JpegFrame* frame, int32_t restart, int32_t max_h, int32_t max_v,
                                     JpegRowCallback row_cb);
int32_t JPEG_decoder_progressive_scan(JpegDecoder* d, JpegFrame* frame, int32_t restart, int32_t max_h, int32_t max_v);
int32_t JPEG_decoder_progressive_output(JpegDecoder* d, JpegFrame* frame, JpegRowCallback row_cb);
// A scan's data ended (a marker or the stream's end) before its last row or block: row is the first
// output row left without all of its data. The first scan of the frame to say so records the
// warning -2051 with the row and the output height (text: the scan kind's own); later calls only
// keep the lowest row. force records it again (progressive scans warn once each).
void JPEG_decoder_data_short(JpegDecoder* d, int64_t row, const char* text, bool force = false);
int32_t JPEG_decoder_lossless_scan(JpegDecoder* d, JpegFrame* frame, int32_t restart, int32_t max_h, int32_t max_v,
                                   JpegRowCallback row_cb);

// The lossless predictors 1 to 7 of the left (ra), upper (rb) and upper-left (rc) samples; any
// other selector predicts 0. The encoder and the decoder share it.
inline int32_t JPEG_lossless_predict(int32_t predictor, int32_t ra, int32_t rb, int32_t rc) {
    switch (predictor) {
        case 1: return ra;
        case 2: return rb;
        case 3: return rc;
        case 4: return ra + rb - rc;
        case 5: return ra + ((rb - rc) >> 1);
        case 6: return rb + ((ra - rc) >> 1);
        case 7: return (ra + rb) >> 1;
        default: return 0;
    }
}

// ---- YCbCr rows -----------------------------------------------------------------------------------

// Clamp table: 768 bytes (256 zeros, 0..255, 256 x 255); the routines take a pointer to its middle.
const uint8_t* JPG_clamp_table();

void JPG_YCbCr_to_RGB_row(const uint8_t* clamp, int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr,
                          uint8_t* out);
void JPG_YCbCr_to_RGB_row_h2(const uint8_t* clamp, int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr,
                             uint8_t* out);
void JPG_YCbCr_to_RGB_row_422(const uint8_t* clamp, int32_t count, int32_t unused, int32_t row,
                              const JpegComponent* states, uint8_t* out);
void JPG_YCbCr_to_RGB_row_420(const uint8_t* clamp, int32_t count, int32_t height, int32_t row,
                              const JpegComponent* states, uint8_t* out);
void JPG_YCbCr_to_RGB_row_440(const uint8_t* clamp, int32_t count, int32_t height, int32_t row,
                              const JpegComponent* states, uint8_t* out);
// The vector forms: identical results, any count.
void JPG_YCbCr_to_RGB_row_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out);
void JPG_YCbCr_to_RGB_row_420_vector(int32_t count, int32_t height, int32_t row, const JpegComponent* states,
                                     uint8_t* out);
// The vector kernel: pixels from signed Y, Cb, Cr (one each per pixel); returns how many it did
// (a multiple of the vector width), the rest are the caller's.
int32_t JPG_YCbCr_to_RGB_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out);
// The 4:2:0 filter inside a row: chroma samples 0..count-1 with both neighbours present (c[-1] and
// c[count] exist) into two pixels each; returns how many it did, the rest are the caller's.
int32_t JPG_upsample_420_vector(int32_t count, const int8_t* c, const int8_t* v, int8_t* out);
// The 4:2:2 filter inside a row (c[-1] and c[count] exist), chroma samples into two pixels each;
// the 4:4:0 filter of a chroma row with its nearer neighbour row v (bias 1 on the upper row of a
// pair, 2 on the lower). Each returns how many chroma samples it did, the rest are the caller's.
int32_t JPG_upsample_422_vector(int32_t count, const int8_t* c, int8_t* out);
int32_t JPG_filter_440_vector(int32_t count, const int8_t* c, const int8_t* v, int32_t bias, int8_t* out);
// Grey rows; returns how many it did, the rest are the caller's.
int32_t JPG_grey_row_vector(int32_t count, const int8_t* y, uint8_t* out);
void JPG_YCbCr_to_RGB_row_h2_vector(int32_t count, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* out);
void JPG_YCbCr_to_RGB_row_422_vector(int32_t count, int32_t row, const JpegComponent* states, uint8_t* out);
void JPG_YCbCr_to_RGB_row_440_vector(int32_t count, int32_t height, int32_t row, const JpegComponent* states,
                                     uint8_t* out);
// 12-bit YCbCr rows (samples 0..4095) with the 8-bit rows' chroma filters, for the layouts packed
// as pairs 0x221111 (4:2:0) and 0x121111 (4:4:0): image row b, row d of its 16-row band, in the
// band before the current one (in_previous) or in the current one; 0x211111 (4:2:2): row d of the
// current band.
void JPG_YCbCr_to_RGB_row_12_filtered(int32_t count, int32_t height, int32_t b, int32_t d, bool in_previous,
                                      const JpegComponent* states, uint32_t pairs, uint16_t* out);
void JPG_YCbCr_to_RGB_row_sampled(const uint8_t* clamp, int32_t count, const int8_t* y, const int8_t* cb,
                                  const int8_t* cr, uint8_t* out, const JpegComponent* states, int32_t max_h,
                                  int32_t components);

// The row stage of 8-bit frames: the current band of a grey frame (one or two components) or a
// YCbCr frame (a fourth component through the sampled routine) as interleaved rows of width
// pixels, rows at or past height left out. fancy: the 4:2:0, 4:4:0, 4:2:2 and 2:1 layouts
// interpolate their chroma at full scale (false: every layout replicates). Each finished row goes to
// emit(user, row, bytes) -- the vertically interpolating layouts one row late, their last row once
// more without the next -- from out, a scratch row of width x 4 x 2 + 24 bytes. Returns the first
// non-zero answer of emit, else 0. With place, a row for which place(user, row) answers with the
// caller's own row (width x the components' bytes) is written there, and emit then receives that
// row's address (the caller has nothing to copy). colours: three components are YCbCr turned into
// RGB (JPG_ROWS_YCC), or stored samples delivered as they are, in their order or reversed (for
// frames stored without a colour transform); those interpolate the same layouts as YCbCr does
// when fancy, with the usual decoders' weights and rounding.
using JpegRowEmit = int32_t (*)(void* user, int32_t row, const uint8_t* bytes);
using JpegRowPlace = uint8_t* (*)(void* user, int32_t row);
enum : int32_t { JPG_ROWS_YCC = 0, JPG_ROWS_PLAIN = 1, JPG_ROWS_PLAIN_REVERSED = 2 };
int32_t JPG_band_rows_8(const JpegDecoder* d, const JpegFrame* f, int32_t width, int32_t height, bool fancy,
                        uint8_t* out, JpegRowEmit emit, void* user, JpegRowPlace place = nullptr,
                        int32_t colours = JPG_ROWS_YCC);
void JPG_YCbCr_to_RGB_row_16(const void* unused, int32_t count, const int16_t* y, const int16_t* cb, const int16_t* cr,
                             uint16_t* out, const JpegComponent* states, int32_t max_h);
// Lossless rows: the 16-bit samples of 1 to 3 components, each repeated by its sampling, into
// count pixels of that many samples (8-bit output keeps the low byte).
void JPG_components_interleave_8(int32_t count, uint8_t* out, const JpegComponent* states, int32_t max_h,
                                 int32_t components);
void JPG_components_interleave_16(int32_t count, uint16_t* out, const JpegComponent* states, int32_t max_h,
                                  int32_t components);

// The transforms' scale tables in natural order: 0 inverse 8-bit, 1 inverse 12-bit, 2 forward
// 8-bit, 3 forward 12-bit.
const int32_t* DCT_scale_table_get(int which);
