// The Deflate encoder: compresses a byte source (a memory block, or image rows pulled in batches
// through a callback) into the block buffer of a DeflateStream opened in mode 0.
//
// Calling order: DEFLATE_stream_open (mode 0, level, window bits 13..15, symbol buffer size: the
// most symbols of a block, hash bits); DEFLATE_source_init; stream.source = &source;
// DEFLATE_compress (stream, &crc); DEFLATE_stream_close, which writes out what the block buffer
// still holds (-2071 when that write fails). The zlib wrapper is the caller's: the two header
// bytes before DEFLATE_compress, the Adler-32 after it (a row source keeps the running value of
// the rows it pulled; for a memory block use DEFLATE_adler32).
//
// Levels: 0 stored blocks; 1..4 fixed Huffman blocks; 5..9 dynamic blocks (a block whose fixed
// code is cheaper is written fixed). Errors: -1000 memory, -1005 internal, -2071 an output byte or
// stored block that cannot be written, -2080 code lengths asked for an alphabet with no symbols.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate.h"

struct DeflateSource;
// Fills destination with row `row` (row_bytes bytes; the destination is zeroed beforehand).
using DeflateRowCallback = void (*)(DeflateSource* source, uint64_t row, uint8_t* destination, uint32_t row_bytes);

constexpr int32_t DEFLATE_SOURCE_MEMORY = 0;
constexpr int32_t DEFLATE_SOURCE_ROWS = 1;

struct DeflateSource {
    int32_t kind;
    const uint8_t* data;  // memory
    uint64_t total;       // bytes the source holds (rows: row bytes x total rows)
    int64_t position;     // the next byte to read

    KR_memm_tag tag;  // rows
    uint32_t row_bytes;
    uint32_t rows_per_batch;
    uint64_t total_rows;
    uint8_t* batch;  // row_bytes x rows_per_batch bytes, under tag
    uint64_t batch_first_row;
    uint32_t batch_bytes;
    uint32_t batch_position;
    int32_t batch_loaded;
    uint32_t adler;  // Adler-32 of the rows pulled so far (starts at 1)
    DeflateRowCallback row_cb;
    int64_t user_value;
    void* user_context;
};

// With a buffer: a memory source of buffer_length bytes. Without: a row source (the batch is
// allocated under tag; a failed allocation leaves it null and DEFLATE_compress reports -1000).
void DEFLATE_source_init(DeflateSource* source, KR_memm_tag tag, uint32_t row_bytes, uint32_t rows_per_batch,
                         uint64_t total_rows, int64_t user_value, void* user_context, DeflateRowCallback row_cb,
                         const void* buffer, uint64_t buffer_length);
// Frees a row source's batch.
void DEFLATE_source_free(DeflateSource* source);

// Compresses the attached source completely; the output bytes are folded into *crc
// (DEFLATE_crc32_update form, no inversion). 0, or the sum of the codes recorded.
int64_t DEFLATE_compress(DeflateStream* stream, uint32_t* crc);

// Called by DEFLATE_stream_open for mode 0.
int64_t DEFLATE_encoder_open(DeflateStream* stream, IO_context* io, int32_t level, int32_t window_bits,
                             uint32_t buffer_size, int32_t hash_bits);

// One encoder for many independent streams (strips): DEFLATE_encoder_finish writes out what the
// block buffer holds, so that io stands just past the stream's last byte (-2071 when that write
// fails), and lets go of io; DEFLATE_encoder_restart attaches a finished encoder to io (the same
// or another) for the next stream. The window, hash tables and buffers (the block buffer
// included) are kept, and each stream is the same as a freshly opened encoder's: nothing of an
// earlier stream is looked at. 0, or the codes recorded.
int64_t DEFLATE_encoder_finish(DeflateStream* stream);
int64_t DEFLATE_encoder_restart(DeflateStream* stream, IO_context* io);

// Length-limited code lengths (at most max_length) for count symbols from their frequencies,
// and their canonical codes (as sent, most significant bit first). -2080 when every frequency
// is 0; -1000 / -1005 on memory or internal failure.
struct DeflateCodeEntry {
    uint8_t length;
    uint16_t code;
};
int64_t DEFLATE_code_lengths_build(KR_memm_tag tag, const int32_t* frequencies, int32_t count,
                                   DeflateCodeEntry* entries, int32_t max_length);

// Internal steps of the sources. Bytes read from the source.
uint64_t DEFLATE_source_read(DeflateSource* source, uint8_t* destination, uint64_t length);
// Pulls the batch of rows that begins at first_row: 1 when it holds bytes.
int32_t DEFLATE_source_rows_pull(DeflateSource* source, uint64_t first_row);
// Positions the source at a byte offset; a row source pulls rows when they are read. A read takes
// whole rows straight into the destination (the callback writes there) and only a row cut by the
// end of the destination through the batch, so reads must go forward: each row is pulled once.
void DEFLATE_source_seek(DeflateSource* source, uint64_t offset);
// Slides n hash table entries by the window size (x - window, or 0xFFFF for an entry out of the
// window and for 0xFFFF itself) in vector instructions: the entries done, from the first.
size_t DEFLATE_slide_vectors(uint16_t* v, size_t n, uint16_t window);
