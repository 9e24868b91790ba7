/*
 * Packs source pixels into the rows of a bitmap buffer that the caller supplies.
 * PXBitmapWriter_create chooses a subclass by depth, builds it in plain memory and fills the
 * fields the writers share; row_seek then sets position, and the write calls move it forward. The
 * 1- and 4-bit writers take the place within a byte from x but the byte itself from position, so
 * each row has to be sought and then written from column 0 without gaps. No write call compares
 * position with size, so staying inside the row is up to the caller.
 */
#include "dspl_bitmap_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/px_exception.h"

void PXIndexed1BitmapWriter::pixel_write(int64_t x, const uint8_t* pixel) {
    const int64_t k = x & 7;
    const auto v = static_cast<uint8_t>(pixel[0] & 1);
    // The leftmost pixel goes to the highest bit. The first pixel of a byte assigns, which clears
    // old contents, so the other seven can be ORed in: 1, 0, 1 gives 0x80, 0x80, 0xA0.
    if (k == 0)
        bits[position] = static_cast<uint8_t>(v << 7);
    else
        bits[position] |= static_cast<uint8_t>(v << (7 - k));
    if (k == 7) ++position;
}

void PXIndexed1BitmapWriter::pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) {
    for (int64_t i = 0; i < count; ++i) pixel_write(x + i, source + i * step);
}

void PXIndexed4BitmapWriter::pixel_write(int64_t x, const uint8_t* pixel) {
    if ((x & 1) == 0) {
        // Assigning the high nibble clears the low one for the OR that follows: 0x3 then 0xC gives
        // 0x3C.
        bits[position] = static_cast<uint8_t>(pixel[0] << 4);
    } else {
        bits[position] |= static_cast<uint8_t>(pixel[0] & 0x0F);
        ++position;
    }
}

void PXIndexed4BitmapWriter::pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) {
    for (int64_t i = 0; i < count; ++i) pixel_write(x + i, source + i * step);
}

void PXIndexed8BitmapWriter::pixel_write(int64_t, const uint8_t* pixel) { bits[position++] = pixel[0]; }

void PXIndexed8BitmapWriter::pixels_write(int64_t, const uint8_t* source, int64_t step, int64_t count) {
    if (count <= 0) return;
    if (step == 1) {
        std::memcpy(bits + position, source, static_cast<size_t>(count));
        position += count;
        return;
    }
    for (int64_t i = 0; i < count; ++i) bits[position++] = source[i * step];
}

void PXTrueColorBitmapWriter::pixel_write(int64_t, const uint8_t* pixel) {
    uint8_t* d = bits + position;
    position += 3;
    if (!palette) {
        std::memcpy(d, pixel, 3);
        return;
    }
    // Palette entries are 4 bytes apart; the fourth byte is never written.
    const uint8_t* e = palette + pixel[0] * 4;
    if (lut) {
        // The table holds three runs of 256, used in reverse of the byte order: entry byte 2 reads
        // the first run, byte 0 the last.
        d[0] = lut[512 + e[0]];
        d[1] = lut[256 + e[1]];
        d[2] = lut[e[2]];
    } else {
        std::memcpy(d, e, 3);
    }
}

void PXTrueColorBitmapWriter::pixels_write(int64_t x, const uint8_t* source, int64_t step, int64_t count) {
    if (count <= 0) return;
    if (!palette) {
        std::memcpy(bits + position, source, static_cast<size_t>(step * count));
        position += 3 * count;
        return;
    }
    for (int64_t i = 0; i < count; ++i) pixel_write(x + i, source + i * step);
}

int64_t PXBitmapWriter_stride(int64_t width, int64_t bits) {
    // Dividing the limit keeps width * bits + 31 from overflowing.
    if (width < 0 || bits <= 0 || width > (std::numeric_limits<int64_t>::max() - 31) / bits) return -1;
    // Rounds up to whole 32-bit units: 13 pixels of 4 bits are 52 bits, (52 + 31) >> 3 is 10,
    // masked to 8 bytes.
    return ((width * bits + 31) >> 3) & ~int64_t{3};
}

namespace {

template <class W>
PXBitmapWriter* make(void* memory) {
    return new (memory) W;
}

bool is_identity(const uint8_t* lut) {
    for (int i = 0; i < 768; ++i)
        if (lut[i] != static_cast<uint8_t>(i)) return false;
    return true;
}

}  // namespace

PXBitmapWriter* PXBitmapWriter_create(int64_t width, int64_t rows, int32_t bits, uint8_t* pixels,
                                      const uint8_t* palette, const uint8_t* lut) {
    const int64_t per_pixel = bits == 1 || bits == 4 || bits == 8 ? bits : 24;
    const int64_t stride = PXBitmapWriter_stride(width, per_pixel);
    // A zero stride is tested first because it is the divisor.
    if (stride < 0 || rows < 0 || (stride > 0 && rows > std::numeric_limits<int64_t>::max() / stride))
        PX_RAISE(-1000, nullptr, width, rows);
    constexpr size_t room = std::max({sizeof(PXIndexed1BitmapWriter), sizeof(PXIndexed4BitmapWriter),
                                      sizeof(PXIndexed8BitmapWriter), sizeof(PXTrueColorBitmapWriter)});
    void* memory = PX_malloc(room);
    PXBitmapWriter* w = nullptr;
    switch (per_pixel) {
        case 1: w = make<PXIndexed1BitmapWriter>(memory); break;
        case 4: w = make<PXIndexed4BitmapWriter>(memory); break;
        case 8: w = make<PXIndexed8BitmapWriter>(memory); break;
        default: w = make<PXTrueColorBitmapWriter>(memory); break;
    }
    w->bits = pixels;
    w->bytes_per_source_pixel = per_pixel == 24 ? 3 : 1;
    w->row_stride = stride;
    w->size = stride * rows;
    w->palette = palette;
    // Dropping an identity table lets pixel_write copy the entry directly. The table is kept by
    // pointer, so it must outlive the writer.
    if (per_pixel == 24 && lut && !is_identity(lut)) w->lut = lut;
    return w;
}

// The writers hold nothing to release: their storage is plain memory.
void PXBitmapWriter_free(PXBitmapWriter* writer) { PX_free(writer); }
