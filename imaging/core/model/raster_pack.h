// Moving samples between the packed layouts of files and devices and the layouts the image model
// works in: sample packing and unpacking (1 to 32 bits), bit-mask packing, byte-order swaps, Lab
// offsets, packed 1-bit rows <-> run lists, and run-list row buffers.
#pragma once

#include <cstdint>

// Unpacks count samples of bits b (1, 2, 4, 8, 12, 16, 32) into destination units start,
// start + step, ...; units are 8-bit for b <= 8, 16-bit for 12 and 16, 32-bit for 32. Other
// widths write nothing; no unit past destination_length bytes is written.
void raster_samples_unpack(int64_t step, int64_t start, int64_t bits, int64_t count, const uint8_t* source,
                           void* destination, int64_t destination_length);
// Packs count x n unpacked samples into bits b (1, 2, 4, 8, 12, 16, 32), most significant bit
// first; writes at most destination_length bytes.
void raster_samples_pack(int64_t count, int64_t bits, int64_t n, const void* source, uint8_t* destination,
                         int64_t destination_length);
// Per pixel and channel: sample = (pixel & mask) >> shift; pixel width P and sample width S of
// 8, 16 or 32 bits. -401 "Insufficient Dst buffer size." for a short destination.
void raster_masked_unpack(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits,
                          int64_t pixels, const void* packed, void* destination, int64_t destination_length);
void raster_masked_pack(int64_t pixel_bits, int64_t channels, const int64_t* masks, int64_t sample_bits, int64_t pixels,
                        const void* samples, void* destination, int64_t destination_length);
// Shift of a channel mask: the position of its lowest set bit, 0 for a mask of 0.
int32_t raster_mask_shift(int64_t mask);
void raster_byte_order_swap(int64_t bits, int64_t count, int32_t swap, void* samples);
// Offsets of the a and b channels of Lab data (channel count >= 3, else -401).
void raster_lab_to_unsigned(int64_t channels, const int64_t* depths, int64_t pixels, void* samples);
void raster_lab_to_signed(int64_t channels, const int64_t* depths, int64_t pixels, void* samples);

// Packed 1-bit row of width pixels -> run list (runs must hold width + 4 words). Returns the
// number of words written.
int64_t packed_to_runs(const uint8_t* packed, int64_t* runs, int64_t width);
int64_t ORb_raster_to_runs(const uint8_t* packed, int64_t* runs, int64_t width);
// The words ORb_raster_to_runs writes for that row: what its run list needs, not the width's worst case.
int64_t ORb_raster_runs_words(const uint8_t* packed, int64_t width);
// Whole row into length bytes; no row gives every byte 0xFF.
void runs_to_packed(const int64_t* runs, uint8_t* packed, int64_t length);
// Pixels [x0, x0 + n) of the row, written from bit 0 of the output.
void runs_to_packed_range(const int64_t* runs, uint8_t* packed, int64_t length, int64_t x0, int64_t n);
void bits_copy_from_offset(const uint8_t* source, int64_t source_length, uint8_t* destination,
                           int64_t destination_length, int64_t bit_offset, int64_t bit_count);

// Run lists live in the process heap (malloc/free).
int64_t* runs_row_empty_create(int64_t width);
int64_t* runs_row_alloc(int64_t width);
// Room for exactly words int64 words (checked; -401 above the raster limit, -1000 without memory).
int64_t* runs_row_alloc_words(int64_t words);
void runs_row_free(int64_t* runs);
int64_t* runs_row_duplicate(const int64_t* runs);
