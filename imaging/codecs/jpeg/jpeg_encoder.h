// The JPEG encoder (ITU T.81): one frame in the interchange format, written to an I/O stream.
// Creation writes SOI, one JPEG_encoder_encode writes the frame (header, tables, scans), pulling
// image rows through a row callback, and deletion writes EOI. A marker callback, called before each
// table and header segment, lets the caller insert segments of its own (APPn, COM) there.
//
// Coding processes: baseline and extended sequential DCT with Huffman coding (standard tables for
// 8-bit frames, tables optimised in a first pass at 12 bits or on request), with restart markers;
// progressive DCT after a scan script, each scan with tables of its own.
#pragma once

#include <cstdint>

#include "jpeg_codec.h"

struct JpegEncoder;
struct JpegEncFrame;

// Entries of a code table, indexed by symbol; length 0 = the symbol has no code.
struct JpegHuffmanCode {
    int32_t length;
    uint16_t code;
};

// Symbol statistics of one table being optimised, and the table built from them.
struct JpegHuffmanStats {
    int32_t freq[257];
    int32_t size[257];
    int32_t link[257];
    uint8_t bits[33];
    uint8_t values[256];
    int32_t value_count;
    int32_t longest;
};

// Out marker, payload (allocated under the encoder's tag, the first field) and length: a segment
// to write before the one shown. Leaving the out marker 0 or the payload null ends the series.
using JpegEncMarkerCallback = int32_t (*)(void* user, uint16_t marker, const uint8_t* payload, int32_t length,
                                          JpegEncoder* encoder, uint16_t* out_marker, uint8_t** out_payload,
                                          int32_t* out_length);
// Code 4: fill frame->image. Code 5: copy rows [first_row, first_row + rows_per_call) into
// frame->rows (interleaved, one byte a sample at precision 8, else one 16-bit word), or point
// frame->rows[i] at rows of the caller's own holding those bytes, unchanged until the next call:
// the encoder only reads them, and no further than the image's width.
using JpegEncRowCallback = int32_t (*)(int32_t code, void* user, JpegEncoder* encoder, JpegEncFrame* frame);

constexpr int32_t JPEG_ENC_CODE_INFO = 4;
constexpr int32_t JPEG_ENC_CODE_ROWS = 5;

constexpr int32_t JPEG_SAVE_SEQUENTIAL = 0;
constexpr int32_t JPEG_SAVE_LOSSLESS = 1;
constexpr int32_t JPEG_SAVE_PROGRESSIVE = 2;

// What the row callback reports of the image.
struct JpegEncImageInfo {
    int32_t width;
    int32_t height;
    int32_t channels;  // 1, 3 or 4
    int32_t depth;     // bits per channel
    int32_t cmyk;      // four channels are C, M, Y, K
};

struct JpegEncoder {
    KR_memm_tag tag;
    IO_context* stream;
    int32_t quant_count;
    int32_t* quant[4];  // natural order divisors
    JpegHuffmanCode* dc_codes[4];
    JpegHuffmanCode* ac_codes[4];
    void* user;
    JpegEncMarkerCallback marker_cb;
    int32_t save_type;
    int32_t quality;
    int16_t decimation_type;
    int32_t entropy_optimize;
    int32_t predictor;
    int32_t scan_count;
    uint8_t* scan_script;
    uint16_t restart_interval;
    int32_t coefficient_mode;
    int32_t caller_id;
};

struct JpegEncFrame {
    KR_memm_tag tag;
    int32_t precision;
    int32_t lines, samples_per_line;
    int32_t component_count;
    JpegFrameComponent components[JPEG_MAX_COMPONENTS];
    int32_t scan_component_count;
    JpegScanComponent scan_components[JPEG_MAX_COMPONENTS];
    int32_t ss, se, ah, al;
    JpegEncImageInfo image;
    int32_t first_row;
    int32_t rows_per_call;
    uint8_t** rows;
    int32_t grey;
    int32_t cmyk;
};

int32_t JPEG_encoder_create_ex(JpegEncoder** out, IO_context* stream, void* user, JpegEncMarkerCallback marker_cb,
                               const JfifControlBlock* controls);
int32_t JPEG_encoder_create(JpegEncoder** out, IO_context* stream, void* user, JpegEncMarkerCallback marker_cb);
int32_t JPEG_encoder_encode(JpegEncoder* encoder, JpegEncRowCallback row_cb);
int32_t JPEG_encoder_delete(JpegEncoder** encoder);
int32_t JPEG_encoder_segment_write(JpegEncoder* encoder, const JpegSegment* segment);
int32_t JPEG_encoder_marker_hook(JpegEncoder* encoder, const JpegSegment* segment);

// Quantization: the two tables for a quality (zigzag order bytes, 1..255).
void JPEG_encoder_quant_tables_scale(int32_t quality, uint8_t luma[64], uint8_t chroma[64]);

// Huffman machinery shared by the coders.
int32_t JPEG_huffman_codes_from_spec(JpegHuffmanCode* table, const uint8_t* bits_and_values);
int32_t JPEG_huffman_lengths_optimal(JpegHuffmanStats* stats);
int32_t JPEG_huffman_codes_from_stats(JpegHuffmanCode* table, const JpegHuffmanStats* stats);
int32_t JPEG_encoder_dht_build(JpegEncoder* encoder, JpegHuffmanStats* stats, int32_t index, JpegSegment** out);
// Headers the coders share: DQT (built, hooked and written), the scan header of a scan over all
// frame components (built only).
int32_t JPEG_encoder_dqt_write(JpegEncoder* encoder);
int32_t JPEG_encoder_sos_build(JpegEncoder* encoder, JpegEncFrame* frame, bool optimised, JpegSegment** out);
int32_t JPEG_encoder_sequential_encode(JpegEncoder* encoder, JpegEncFrame* frame, JpegEncRowCallback row_cb);
// Progressive frames: 1 when a scan script (count records of 40 bytes) is acceptable, else 0.
int32_t JPEG_scan_script_check(const uint8_t* records, int32_t count);
int32_t JPEG_encoder_progressive_encode(JpegEncoder* encoder, JpegEncFrame* frame, JpegEncRowCallback row_cb);
// Lossless frames: one scan of predicted samples (grey up to 16 bits, three channels at 8).
int32_t JPEG_encoder_lossless_encode(JpegEncoder* encoder, JpegEncFrame* frame, JpegEncRowCallback row_cb);

// Sample preparation helpers, exposed for the tests.
void JPEG_rgb_to_ycc(int32_t r, int32_t g, int32_t b, int32_t* y, int32_t* cb, int32_t* cr);
