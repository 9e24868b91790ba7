// The library's own Deflate codec (RFC 1951) with the two checksums its users need: CRC-32 (ISO
// 3309, as in PNG) and Adler-32 (RFC 1950). One record, DeflateStream, serves as a decoder or (in
// a later step) an encoder. The zlib wrapper is the caller's: a decoding caller checks the two
// header bytes itself and passes the window bits CINFO + 8; the decoder does not check the Adler-32
// trailer, but keeps the bytes after the data for a caller that does (after_end).
//
// Decoding caller: zero the record, set input_size (and optionally input_cb with input_user), or
// input_memory with input_memory_size, DEFLATE_stream_open (mode 1); for each piece of N bytes call
// DEFLATE_inflate_blocks (N, &avail) and, while avail < N, DEFLATE_read the available bytes and ask again; then
// DEFLATE_read the rest. DEFLATE_read closes the stream after the last byte of the final block; DEFLATE_stream_close on
// a closed stream does nothing.
//
// Damaged data records DEFLATE_ERR_CORRUPT, -400 "Compression error" (invalid codes, over-subscribed
// code sets, a back-reference before the first byte decoded or beyond the window, block type 3),
// or -2080 (stored block LEN/NLEN); the end of the input inside the data is answered 1 without a
// record. Calls the stream cannot serve (wrong mode, more bytes than decoded) record -1005.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pxcore/pxutil.h>

#include "io/io_block.h"

struct DeflateStream;

// Fills buffer with up to capacity bytes of compressed input; 0 means the input has ended.
using DeflateInputCallback = uint32_t (*)(DeflateStream* stream, uint8_t* buffer, uint32_t capacity);

constexpr int32_t DEFLATE_MODE_ENCODER = 0;
constexpr int32_t DEFLATE_MODE_DECODER = 1;

constexpr int32_t DEFLATE_ERR_CORRUPT = -400;
// Output room the decoder keeps after out_limit: the longest match (258) and the match copies'
// overrun (up to 31 bytes).
constexpr uint32_t DEFLATE_OUT_SLACK = 258 + 32;
constexpr int32_t DEFLATE_MODE_CLOSED = 2;
// Input in memory is read in pieces of at most this many bytes (the positions are 32 bits).
constexpr uint32_t DEFLATE_MEMORY_PIECE = 1u << 30;

// One code of the fixed tables (RFC 1951 3.2.6), code as sent (most significant bit first).
struct DeflateCode {
    int16_t length;
    uint16_t code;
};

// A canonical code: symbols sorted by code length, then by value.
struct DeflateHuffmanTable {
    uint16_t count[16];  // codes of each length 1..15 (0 unused)
    uint16_t symbols[288];
    // Entries indexed by the next fast_bits input bits (least significant first), then the second-
    // level tables of the longer codes.
    uint32_t fast[2400];
    int32_t fast_bits;
};

struct DeflateStream {
    KR_memm_tag tag;
    int32_t mode;
    IOb_buffer iob;  // read-mode window over the caller's stream (only without an input callback)
    int32_t iob_open;

    // Bit register: bit_count valid bits at the low end; phantom_bits of them (the highest) are
    // zero padding added after the input ended.
    uint64_t bit_register;
    int32_t bit_count;
    int32_t phantom_bits;

    int32_t window_size;  // 2^window bits: the farthest a back-reference may reach
    // Output: decoded bytes between read and write wait to be handed out; the window_size bytes
    // before write stay for back-references. The buffer slides towards its start when full.
    uint8_t* out;
    uint32_t out_limit;  // decoding stops before a symbol once write passes out_limit - 258
    uint32_t read;
    uint32_t write;
    uint64_t total_out;

    int32_t block_type;
    int32_t in_block;
    int32_t final_seen;
    uint32_t stored_left;
    int64_t failed;     // a data error ends the stream: its code, repeated by later calls
    int32_t truncated;  // the input ended inside the data

    DeflateHuffmanTable* litlen;
    DeflateHuffmanTable* distance;  // litlen + 1 (one block)
    int32_t fixed_loaded;           // the tables hold the fixed codes: a next fixed block reuses them

    // Input: set input_size (bytes) and optionally input_cb / input_user before open. Or, when the
    // whole input is in memory, set input_memory and input_memory_size instead: the decoder reads it
    // in place (no copy into a buffer of its own; a stored block is copied once, straight to the
    // output), and the memory must stay unchanged until the stream is closed.
    const uint8_t* input;  // the bytes being decoded: input_buffer, or a piece of input_memory
    uint32_t input_size;
    uint32_t input_fill;
    uint32_t input_pos;
    int32_t input_end;
    DeflateInputCallback input_cb;
    void* input_user;
    const uint8_t* input_memory;
    uint64_t input_memory_size;
    uint32_t input_memory_piece;  // bytes of input_memory the decoder takes at a time; 0: DEFLATE_MEMORY_PIECE
    uint64_t input_memory_used;   // bytes of input_memory handed to input so far
    uint8_t* input_buffer;        // the stream's own input buffer (callback or io)

    DeflateCode fixed_litlen[288];
    DeflateCode fixed_distance[32];

    // Decoder: once the final block has ended, closing keeps the first input bytes that follow the
    // Deflate data (a zlib stream's Adler-32 trailer, RFC 1950), as many as the decoder had taken
    // in (at most 8); the caller's input goes on after them. They stay until the next open.
    uint8_t after_end[8];
    int32_t after_end_count;

    // Encoder (mode 0): its state, and the source the caller attaches before DEFLATE_compress.
    struct DeflateEncoder* encoder;
    struct DeflateSource* source;
};

// Mode 0: encoder (deflate_encode.h): level 0..9 (others 3), window bits 13..15, buffer_size the
// symbol buffer (the block buffer over io holds four times as much), hash_bits s (2^(3s) heads).
// Mode 1: decoder with window bits 8..15; io may be null when an input callback or input_memory is
// given (which then brings all input). Without either the input is input_size bytes read from io
// at open. buffer_size is the size of the block buffer over io. 0, or the sum of the codes recorded.
int64_t DEFLATE_stream_open(DeflateStream* stream, IO_context* io, int32_t mode, int32_t level, int32_t window_bits,
                            uint32_t buffer_size, int32_t hash_bits);
// Decodes when fewer than wanted bytes are waiting; *available receives the bytes waiting (not
// written when the result is 1). 0, a negative error sum, or 1 when the input ended first.
int64_t DEFLATE_inflate_blocks(DeflateStream* stream, uint32_t wanted, uint32_t* available);
// Copies length waiting bytes out; -1005 recorded (nothing copied) when fewer are waiting.
int64_t DEFLATE_read(DeflateStream* stream, void* destination, uint32_t length);
int64_t DEFLATE_stream_close(DeflateStream* stream);
// Decodes into destination until capacity bytes are there or the data ends; *produced receives
// the bytes written (fewer than capacity only at the end of the data, or with a non-zero
// result). 0, a negative error sum, or 1 when the input ended first. A stream that has not
// decoded anything yet decodes straight into destination (no copy through its own buffer); the
// stream stays usable afterwards (DEFLATE_inflate_blocks / DEFLATE_read for what did not fit).
int64_t DEFLATE_inflate_into(DeflateStream* stream, void* destination, uint32_t capacity, uint32_t* produced);

// The decoder's own output buffer, made (zeroed) on first use; 0, or the memory error recorded.
int64_t DEFLATE_out_buffer_make(DeflateStream* stream);

uint32_t DEFLATE_adler32(uint32_t adler, const void* buffer, size_t length);
// The whole vectors of the buffer through vector instructions: the bytes taken (none on a target
// without vectors); *adler is updated over them.
size_t DEFLATE_adler32_vectors(uint32_t* adler, const uint8_t* p, size_t length);
// The bytes taken through carry-less multiplication: none below 64 or on a target without it, else
// all but the last short of 16; *crc (the raw register) is updated over them.
size_t DEFLATE_crc32_vectors(uint32_t* crc, const uint8_t* p, size_t length);
// The raw CRC register after the bytes: start with 0xFFFFFFFF and invert the final value.
uint32_t DEFLATE_crc32_update(uint32_t crc, const void* buffer, size_t length);
uint32_t DEFLATE_crc32(const void* buffer, size_t length);

// Internal steps, visible for tests.
// alphabet: 0 literal/length, 1 distance, 2 code lengths. -1005 recorded for a length above 15 or
// an over-subscribed set; an incomplete set is accepted (its missing codes decode as invalid).
constexpr int32_t DEFLATE_ALPHABET_LITLEN = 0;
constexpr int32_t DEFLATE_ALPHABET_DISTANCE = 1;
constexpr int32_t DEFLATE_ALPHABET_CODELEN = 2;
int64_t DEFLATE_huffman_table_build(KR_memm_tag tag, const uint8_t* lengths, int32_t count, int32_t alphabet,
                                    DeflateHuffmanTable* table);
