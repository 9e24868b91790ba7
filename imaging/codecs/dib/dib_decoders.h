// The bitmap pixel decoders of the BMP, CLP and WMF bitmaps and the AVI family's video frames:
// plain rows, 16- and 32-bit pixels with or without masks,
// the grey scanner rows, RLE8, RLE4 and the run-ends rows. Each reads from the buffer positioned
// at the pixel data and hands every row of the created image over with IO_raster_set; the error
// count.
#pragma once

#include <cstdint>

#include "io/io_block.h"
#include "io/io_context.h"
#include "runtime/kr_memm.h"

class PXDIB;

// What every decoder needs: the context (rows go out through IO_raster_set), the buffer
// positioned at the pixel data, the image as created, the row order.
struct BmpDecodeJob {
    IO_context* io;
    IOb_buffer* b;
    KR_memm_tag tag;
    const PXDIB* info;
    bool top_down;
    // Entries of the palette the file holds (0: not known); an index past them is reported.
    int32_t palette_entries = 0;
};

// The smallest run of 1 bits at the bottom of a mask: its length (0 for a zero mask); the sample
// depth of a masked channel.
int64_t BMP_mask_depth(uint32_t mask);
// The bits of a mask a channel takes: its lowest run of 1 bits, the top 8 of a longer one, so a
// sample never passes the depth the page gives the channel (a mask with bits above a gap would).
uint32_t BMP_channel_bits(uint32_t mask);
// Whether a row of one index a byte (or, for 1 bit, packed) uses an index the file's palette does
// not hold; such pixels show the palette's zero-filled entries.
bool BMP_index_past_palette(const uint8_t* row, int64_t pixels, int32_t bits, int32_t entries);

int32_t BMP_read_plain(const BmpDecodeJob& job, int32_t bit_count);
// A page of four channels takes its fourth from alpha_mask.
int32_t BMP_read_16_masked(const BmpDecodeJob& job, const uint32_t masks[3], uint32_t alpha_mask = 0);
int32_t BMP_read_32(const BmpDecodeJob& job);
int32_t BMP_read_32_masked(const BmpDecodeJob& job, const uint32_t masks[4]);
int32_t BMP_read_grey_scanner(const BmpDecodeJob& job);
int32_t BMP_read_rle8(const BmpDecodeJob& job);
int32_t BMP_read_rle4(const BmpDecodeJob& job);
// Compression 500: the library's own 1-bit run-ends rows, one record a row (16-bit record length in
// bytes, then the row's run ends as 16-bit values, closed by the width three times).
constexpr uint32_t BMP_COMPRESSION_RUNENDS = 500;
int32_t BMP_read_runends(const BmpDecodeJob& job);
