// CCITT fax codec: ITU-T T.4 modified Huffman (one-dimensional) and modified READ
// (two-dimensional), T.6 Group 4. Plain functions without state between calls: one call decodes or
// encodes one strip or one whole image. Decoders read compressed bytes from the I/O context into a
// buffer the caller lends and hand each row to IO_raster_set; encoders fetch rows with
// IO_raster_convert_get and write through IO_write. Every entry point returns the thread's error
// count (errors carry the source name "group4").
//
// Row forms: packed rows (1 bit a pixel, first pixel in the most significant bit, rows of
// ((width + 31) / 32) * 4 bytes when decoded) and run-ends rows (int64_t: element count, the ends
// of alternating runs starting with a run of 1 bits, closed by the width three times). With the
// white-as-one flag set, white runs are 1 bits.
#pragma once

#include <pxcore/pxdib.h>

#include <cstdint>

#include "io/io_context.h"

// Codec codes: the data's variant, framing and end-of-line conventions.
constexpr uint32_t CCITT_MH = 2;            // modified Huffman, rows byte-aligned, no EOL (TIFF compression 2)
constexpr uint32_t CCITT_G3_EOL = 3;        // T.4 1-D with EOL codes
constexpr uint32_t CCITT_G3_EOL_ALIGN = 4;  // T.4 1-D, EOL codes ending on byte boundaries
constexpr uint32_t CCITT_G3_2D = 10;        // T.4 2-D: EOL and tag bit before each row
constexpr uint32_t CCITT_G3_2D_ALIGN = 11;  // as 10, EOL ending on a byte boundary
constexpr uint32_t CCITT_G4 = 12;           // T.6
// Output framed as IOCA image content (Begin Segment ... End Segment, the data in X'FE92' fields):
// modified Huffman with EOL codes, Group 4, IBM MMR; 110-112 as 100-102 with every block also in a
// MO:DCA Image Picture Data structured field.
constexpr uint32_t CCITT_IOCA_MH = 100;
constexpr uint32_t CCITT_IOCA_G4 = 101;
constexpr uint32_t CCITT_IOCA_MMR = 102;
constexpr uint32_t CCITT_MODCA_MH = 110;
constexpr uint32_t CCITT_MODCA_G4 = 111;
constexpr uint32_t CCITT_MODCA_MMR = 112;
constexpr uint32_t CCITT_IOCA = 120;        // input framed as IOCA Image Data fields (X'FE92')
constexpr uint32_t CCITT_IOCA_MODCA = 121;  // as 120, the fields cut further into MO:DCA structured fields

// Fill order 1: the first pixel of a byte is its most significant bit. Decoders reverse every data
// byte for any other value; encoders reverse only for CCITT_FILL_LSB.
constexpr int32_t CCITT_FILL_MSB = 1;
constexpr int32_t CCITT_FILL_LSB = 2;

// Input buffer the raw fax formats lend the decoders.
constexpr int32_t CCITT_INPUT_BUFFER = 65534;
// Output block size of the writer; with IOCA framing a block and its framing fit a structured field
// of 8192 bytes.
constexpr int32_t CCITT_BLOCK_SIZE = 32767;
constexpr int32_t CCITT_IOCA_BLOCK_SIZE = 8153;

// ---- decoders (rows delivered with indexes first_row, first_row + 1, ...) ----------------------------

// Framing counts (codes 120 and 121 only): the data bytes left in the current X'FE92' field where
// decoding starts; with 121 that in the low 16 bits and the bytes left in the current structured
// field in the high 16 bits. Bytes already in the buffer are ignored with framed input.
//
// Codes 2, 3, 4, 120, 121 (as 3); run-ends rows. byte_limit 0: read until the context ends.
int32_t CCITT_decode_1D(IO_context* io, uint32_t tag, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t bytes_in_buffer, int32_t leading_eol, int32_t byte_limit, int32_t strict);
// Rows of the calling thread's last decoding call (1D, 2D, G4, MMR) whose codes did not come to the
// width: rows that an EOL, a bad code or the end of the data ended short, rows whose runs went past
// the width, and two-dimensional Group 3 rows with codes left before the next row's EOL. Such rows
// are repaired and delivered; a reader that wants to say so asks after the call and warns once a
// page with CCITT_row_length_warn.
uint32_t CCITT_short_rows_get();
// The warning for `rows` rows of a page of that width whose codes did not come to the width
// (nothing for 0 rows).
void CCITT_row_length_warn(uint64_t rows, int64_t width);
// Codes 10, 11, 120, 121 (as 10); packed rows. byte_limit 0: read until the context ends; else the
// bytes of the data (those already in the buffer included) past which nothing is read, so that
// the EOL search after a strip's last row stops at the strip's end.
int32_t CCITT_decode_2D(IO_context* io, uint32_t tag, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t unused, int32_t bytes_in_buffer, int32_t byte_limit = 0);
// Codes 12, 120, 121; run-ends rows. A byte limit of 0 or 1 is no limit.
int32_t CCITT_decode_G4(IO_context* io, uint32_t tag, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                        uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                        int32_t bytes_in_buffer, int32_t byte_limit);

// Codes 120, 121: IBM MMR; packed rows. Fewer rows than asked is -2520 (rows asked, delivered),
// and the missing rows are not delivered.
int32_t CCITT_decode_MMR(IO_context* io, uint32_t tag, uint8_t* buffer, int32_t capacity, uint32_t width, uint32_t rows,
                         uint32_t framing, uint32_t first_row, int32_t fill_order, uint32_t code, int32_t white_is_one,
                         int32_t bytes_in_buffer);
// Codes 120, 121: uncompressed rows of (width + 7) / 8 bytes, 1 bits black; packed rows with 1 bits
// white.
int32_t CCITT_decode_uncompressed(IO_context* io, uint32_t tag, uint8_t* buffer, int32_t capacity, uint32_t width,
                                  uint32_t rows, uint32_t framing, uint32_t first_row, int32_t fill_order,
                                  uint32_t code, int32_t bytes_in_buffer);

// ---- what coded data can hold (ccitt_budget.cpp) ------------------------------------------------

// The fewest bits a one-dimensional row of width pixels codes into (1 at least): no code stands
// for more pixels a bit than the white make-up code of 1664 pixels, six bits long.
int64_t CCITT_row_1D_bits_least(int64_t width);

// The check a reader makes before it makes a page of CCITT rows: one_dimensional_rows of the
// page's rows are coded in one dimension (every row of modified Huffman and one-dimensional Group 3
// data; the first of each strip or segment of two-dimensional Group 3 data; none of Group 4, whose
// rows are bounded by memory only, as two-dimensional rows are), in data_bytes bytes of coded data.
// When those bytes could never hold those rows, and the page is larger than the floor of
// io/io_budget.h, -2051 is recorded with a text naming the page's size, the bytes its rows need at
// least and the bytes the data holds; else 0. An unknown length (negative) is not refused here.
int32_t CCITT_page_budget_check(const PXDIB* page, int64_t one_dimensional_rows, int64_t data_bytes);

// ---- encoders --------------------------------------------------------------------------------------
// Rows come from IO_raster_convert_get; a row it does not deliver ends the rows quietly, but an
// encode that took no row at all records -2071. Framed output (codes 100-102, 110-112) needs a
// width and height of 1 to 65535 and resolutions that fit 16 bits (-3320 otherwise, before
// anything is written).
// Codes 2, 3, 4, 100, 110: packed rows.
int32_t CCITT_encode_1D(IO_context* io, uint32_t tag, const PXDIB* dib, int32_t fill_order, uint32_t code,
                        int32_t white_is_one, uint32_t rows, uint32_t first_row, int32_t leading_eol,
                        int32_t no_eol_after_last, int32_t finish);
// Codes 10, 11: packed rows; a row is one-dimensional when its index modulo K is 0 (K <= 0: only
// the first row).
int32_t CCITT_encode_2D(IO_context* io, uint32_t tag, const PXDIB* dib, int32_t fill_order, uint32_t code,
                        int32_t k_factor, int32_t white_is_one, uint32_t rows, uint32_t first_row, int32_t finish);
// Codes 102, 112: IBM MMR (an EOL and a 1 bit, the first row one-dimensionally, an EOL and a 0
// bit, then every further row two-dimensionally without EOL codes); packed rows. When the first
// row cannot be had nothing at all is written.
int32_t CCITT_encode_MMR(IO_context* io, uint32_t tag, const PXDIB* dib, int32_t fill_order, uint32_t code,
                         int32_t white_is_one, uint32_t rows, uint32_t first_row);
// Codes 12, 101, 111: run-ends rows (a row delivered as null counts as all 1 bits).
int32_t CCITT_encode_G4(IO_context* io, uint32_t tag, const PXDIB* dib, int32_t fill_order, uint32_t code,
                        int32_t white_is_one, uint32_t rows, uint32_t first_row);

// The resolution of the image being saved (page attribute 4) in the IOCA form: counts per ten
// units, rounded; unit 0 ten inches, 1 ten centimetres, 2 no known unit. A count that does not fit
// 16 bits, or is negative, is refused (-3320) and nothing is stored.
int32_t IOCA_resolution_get(IO_context* io, uint16_t* horizontal, uint16_t* vertical, uint8_t* unit);
