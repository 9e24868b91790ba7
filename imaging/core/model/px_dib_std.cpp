/*
 * Keeps the pixels as one block of rows and copies pixels, row segments, columns, lines and
 * rectangles between it and caller buffers. Construction only works out the stride; Allocate later
 * takes the block from the heap or from a mapped file, and raster_ points at it either way, so the
 * copy code need not know which. Until then raster_size_ is 0 and the transfers raise. RowFlush
 * and Flush do work on a mapped raster alone, the first as rows are finished, the second at the
 * end.
 */
#include "px_dib_std.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dib_settings.h"
#include "px_pixel.h"
#include "raster_limits.h"
#include "runtime/os_platform.h"
#include "runtime/px_exception.h"

namespace {

constexpr int64_t kMegabyte = 1048576;
constexpr int64_t kLargePagesFrom = 8 * kMegabyte;

}  // namespace

int64_t PXDIBStd::StrideCalc(int64_t storage_bits, int64_t channels, int64_t width) {
    const int64_t samples = px_checked_mul(channels, width);
    return samples < 0 ? -1 : px_row_bytes_padded8(storage_bits, samples);
}

PXDIBStd::PXDIBStd(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths)
    : PXDIB(PX_DIB_KIND_STD, width, height, colorspace, depths) {
    // Channels beyond those of the colour space are accepted, too few are not: RGB with alpha
    // needs 3 + 1 = 4, so 3 channels raise and 5 pass.
    const int64_t needed = colorspace.ColorChannelCount() + (colorspace.HasAlpha() ? 1 : 0);
    if (ChannelCount() < needed) {
        PX_RAISE(-401, "Specified colorspace not compatible with given channels structure.", colorspace.value(),
                 ChannelCount());
    }
    // The stride may be -1 here, for a row too long to count, without an exception: Allocate is
    // the place that refuses it.
    stride_ = StrideCalc(storage_bits_, ChannelCount(), width_);
}

PXDIBStd::~PXDIBStd() {
    // A mapped raster leaves heap_ null, so the free below does nothing. For a heap raster,
    // raster_ is a second pointer to the same block and is not released itself.
    if (mapping_) {
        // The temporary file disappears with its handle, so its pages are not written back first.
        OS_view_unmap(raster_);
        OS_handle_close(mapping_);
        OS_file_close(file_);
    }
    std::free(heap_);
}

void PXDIBStd::RasterAlloc() { Allocate(true); }

void PXDIBStd::Allocate(bool cleared) {
    // A second call keeps the raster and its contents, even when a cleared one is asked for.
    if (raster_size_ != 0) return;
    // Every size is checked before anything is requested: a hostile width or height is refused
    // here instead of wrapping into a short buffer or a huge sparse file.
    const int64_t size = (stride_ < 0 || height_ < 0) ? -1 : px_checked_mul(stride_, height_);
    if (!px_raster_size_ok(size)) PX_RAISE(-401, "Can't allocate the image", width_, height_);
    // A zero width or height is no error, but the DIB stays empty and the pixel calls go on
    // raising.
    if (size == 0) return;

    int64_t threshold = 0;
    // The threshold counts megabytes and is inclusive: with 1, a raster of 1,048,576 bytes is
    // mapped. A value of zero or less selects the heap, and so does one too large to multiply
    // without overflow.
    if (DIB_control_item_int64_get("DIB.FILE_MAPPING.THRESHOLD", &threshold) && threshold > 0 &&
        (threshold > INT64_MAX / kMegabyte ? false : size >= threshold * kMegabyte)) {
        OS_handle mapping = nullptr;
        OS_file file = OS_INVALID_FILE;
        void* view = OS_file_mapping_create(static_cast<uint64_t>(size), &mapping, &file);
        if (!view) PX_RAISE(-2434, "Cannot allocate the image via a memory mapping file.", size, 0);
        // The members are set only once the view exists, so a failed mapping leaves the DIB empty
        // and a later call can try again.
        raster_ = static_cast<uint8_t*>(view);
        mapping_ = mapping;
        file_ = file;
        raster_size_ = size;
        int64_t flush = 0;
        // Stays 1 without a usable flush size. Otherwise it is the number of whole rows in that
        // many megabytes, at least 1: 1 MB with a stride of 4504 gives 1048576 / 4504 = 232. A
        // heap raster keeps 0.
        rows_per_flush_ = 1;
        if (DIB_control_item_int64_get("DIB.FILE_MAPPING.FLUSH_SIZE", &flush) && flush > 0 &&
            flush <= INT64_MAX / kMegabyte && stride_ > 0) {
            rows_per_flush_ = std::max<int64_t>(1, flush * kMegabyte / stride_);
        }
        return;
    }
    // Only the heap path looks at cleared. Bytes from malloc are indeterminate until the caller
    // has written them.
    heap_ = static_cast<uint8_t*>(cleared ? std::calloc(static_cast<std::size_t>(size), 1)
                                          : std::malloc(static_cast<std::size_t>(size)));
    if (!heap_) PX_RAISE(-1000, nullptr, size, 0);
    // A large block usually comes fresh from the system, untouched (calloc does not clear it
    // again): large pages then take a small fraction of the page faults when the raster is written.
    // A block the heap reuses was touched already and the advice changes nothing. Rasters this
    // large are written whole in practice; one written only here and there would hold whole large
    // pages where it touches them.
    if (size >= kLargePagesFrom) OS_memory_large_pages_advise(heap_, static_cast<uint64_t>(size));
    raster_ = heap_;
    raster_size_ = size;
}

void PXDIBStd::RequireRaster() const {
    if (raster_size_ == 0) PX_RAISE(-401, nullptr, 0, 0);
}

void PXDIBStd::PixelGet(int64_t x, int64_t y, void* destination, int64_t length) {
    if (raster_size_ == 0 || !Inside(x, y) || !destination) PX_RAISE(-401, nullptr, x, y);
    const int64_t b = PixelBytes();
    // A length of 0 or less means a whole pixel here, whereas PixelSet writes nothing for it.
    const int64_t n = length <= 0 ? b : std::min(b, length);
    std::memcpy(destination, PixelPtr(x, y), static_cast<std::size_t>(n));
}

void PXDIBStd::PixelGetTo(int64_t x, int64_t y, PXPixel* pixel) {
    if (!pixel) PX_RAISE(-3380, nullptr, 0, 0);
    pixel->Init(ChannelCount(), storage_bits_);
    PixelGet(x, y, pixel->Data(), PixelBytes());
}

void PXDIBStd::PixelSet(int64_t x, int64_t y, const void* source, int64_t length) {
    if (raster_size_ == 0 || !Inside(x, y) || !source) PX_RAISE(-401, nullptr, x, y);
    const int64_t n = std::min(PixelBytes(), length);
    if (n > 0) std::memcpy(PixelPtr(x, y), source, static_cast<std::size_t>(n));
}

void PXDIBStd::PixelSetFrom(int64_t x, int64_t y, const PXPixel* pixel) {
    if (!pixel || !Inside(x, y) || !IsPixelCompatible(pixel)) PX_RAISE(-401, nullptr, x, y);
    PixelSet(x, y, pixel->Data(), PixelBytes());
}

int32_t PXDIBStd::IsPixelCompatible(const PXPixel* pixel) const {
    // Compares stored sizes, not declared depths: a 12-bit channel is stored in 16 bits and
    // matches a pixel with 2-byte samples. PixelSetFrom depends on this match because it copies
    // raw bytes without conversion.
    return pixel && pixel->ChannelCount() == ChannelCount() && pixel->BytesPerSample() * 8 == storage_bits_;
}

void PXDIBStd::RowSegmentGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length, int32_t) {
    // A negative x moves the start to 0 but does not shorten count: x = -5 with count 10 in a
    // width of 8 gives pixels 0 to 7. An x at or past the width leaves no count and raises.
    if (x < 0) x = 0;
    count = std::min(count, width_ - x);
    if (y < 0 || y >= height_ || count <= 0 || !destination) PX_RAISE(-401, nullptr, y, count);
    RequireRaster();
    // A short buffer cuts the copy at a byte, possibly inside a pixel; the column transfers stop
    // at whole pixels instead.
    const int64_t n = std::min(PixelBytes() * count, length);
    if (n > 0) std::memcpy(destination, PixelPtr(x, y), static_cast<std::size_t>(n));
}

void PXDIBStd::RowSegmentSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length, int32_t) {
    if (x < 0) x = 0;
    count = std::min(count, width_ - x);
    if (y < 0 || y >= height_ || count <= 0 || !source) PX_RAISE(-401, nullptr, y, count);
    RequireRaster();
    const int64_t n = std::min(PixelBytes() * count, length);
    if (n > 0) std::memcpy(PixelPtr(x, y), source, static_cast<std::size_t>(n));
}

void PXDIBStd::ColumnGet(int64_t x, int64_t y, int64_t count, void* destination, int64_t length) {
    if (y < 0) y = 0;
    const int64_t rows = std::min(count, height_ - y);
    if (x < 0 || x >= width_ || rows <= 0 || !destination) PX_RAISE(-401, nullptr, x, rows);
    RequireRaster();
    const int64_t b = PixelBytes();
    const int64_t n = std::min(rows, length / b);
    auto* out = static_cast<uint8_t*>(destination);
    // Pixels of a column lie a stride apart in the raster but are packed in the buffer, hence one
    // copy per pixel.
    for (int64_t i = 0; i < n; ++i) std::memcpy(out + i * b, PixelPtr(x, y + i), static_cast<std::size_t>(b));
}

void PXDIBStd::ColumnSet(int64_t x, int64_t y, int64_t count, const void* source, int64_t length) {
    if (y < 0) y = 0;
    const int64_t rows = std::min(count, height_ - y);
    if (x < 0 || x >= width_ || rows <= 0 || !source) PX_RAISE(-401, nullptr, x, rows);
    RequireRaster();
    const int64_t b = PixelBytes();
    const int64_t n = std::min(rows, length / b);
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t i = 0; i < n; ++i) std::memcpy(PixelPtr(x, y + i), in + i * b, static_cast<std::size_t>(b));
}

template <bool Write>
void PXDIBStd::LineTransfer(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t* buffer, int64_t length) {
    if (!Inside(x1, y1) || !Inside(x2, y2) || !buffer) PX_RAISE(-401, nullptr, 0, 0);
    RequireRaster();
    const int64_t b = PixelBytes();
    const int64_t dx = x2 - x1, dy = y2 - y1;
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // The end point is left out: (0,0) to (2,6) has 6 pixels, not 7, and a line with equal ends
    // transfers nothing.
    const int64_t n = std::min(std::max(ax, ay), length / b);
    int64_t e = 0, x = x1, y = y1;
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (Write) {
            std::memcpy(PixelPtr(x, y), buffer + i * b, static_cast<std::size_t>(b));
        } else {
            std::memcpy(buffer + i * b, PixelPtr(x, y), static_cast<std::size_t>(b));
        }
        // The longer axis moves on every step while e gathers the shorter one. From (0,0) to (2,6)
        // e runs 2, 4, 6; on reaching n = 6 it falls back to 0 and x moves, so three pixels have x
        // = 0 and the next three x = 1.
        if (ax > ay) {
            x += sx;
            e += ay;
            if (e >= n) {
                e -= n;
                y += sy;
            }
        } else {
            y += sy;
            e += ax;
            if (e >= n) {
                e -= n;
                x += sx;
            }
        }
    }
}

void PXDIBStd::LineGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length) {
    LineTransfer<false>(x1, y1, x2, y2, static_cast<uint8_t*>(destination), length);
}

void PXDIBStd::LineSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length) {
    LineTransfer<true>(x1, y1, x2, y2, static_cast<uint8_t*>(const_cast<void*>(source)), length);
}

PXDIBStd::area PXDIBStd::AreaPrepare(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t length, int32_t format,
                                     int32_t padding) const {
    if (length < AreaSizeGet(x1, y1, x2, y2, format, padding)) PX_RAISE(-401, nullptr, length, 0);
    RequireRaster();
    // Corners outside the raster are pulled to the nearest edge, not refused. RequireRaster has to
    // run first: it rules out a zero width or height, for which n - 1 would fall below the lower
    // bound of std::clamp.
    auto clamp = [](int64_t v, int64_t n) { return std::clamp<int64_t>(v, 0, n - 1); };
    x1 = clamp(x1, width_);
    x2 = clamp(x2, width_);
    y1 = clamp(y1, height_);
    y2 = clamp(y2, height_);
    area a{};
    a.x = std::min(x1, x2);
    a.y = std::min(y1, y2);
    a.w = std::llabs(x2 - x1) + 1;
    a.h = std::llabs(y2 - y1) + 1;
    const int64_t bits = storage_bits_ * ChannelCount() * a.w;
    // copy counts the pixel bytes of a row, advance the step between rows in the caller's buffer.
    // Five pixels of 48 bits are 240 bits: copy is 30 and the padded advance 32, and AreaGet
    // leaves the last 2 bytes untouched.
    a.copy = (bits + 7) >> 3;
    a.advance = padding ? ((bits + 31) >> 3) & ~int64_t{3} : a.copy;
    return a;
}

void PXDIBStd::AreaGet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, void* destination, int64_t length,
                       int32_t format, int32_t padding) {
    if (!destination) PX_RAISE(-3380, nullptr, 0, 0);
    const area a = AreaPrepare(x1, y1, x2, y2, length, format, padding);
    auto* out = static_cast<uint8_t*>(destination);
    for (int64_t r = 0; r < a.h; ++r) {
        std::memcpy(out + r * a.advance, PixelPtr(a.x, a.y + r), static_cast<std::size_t>(a.copy));
    }
}

void PXDIBStd::AreaSet(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const void* source, int64_t length,
                       int32_t format, int32_t padding) {
    if (!source) PX_RAISE(-3380, nullptr, 0, 0);
    const area a = AreaPrepare(x1, y1, x2, y2, length, format, padding);
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t r = 0; r < a.h; ++r) {
        std::memcpy(PixelPtr(a.x, a.y + r), in + r * a.advance, static_cast<std::size_t>(a.copy));
    }
}

void PXDIBStd::RowFlush(int64_t row) {
    // Acts on rows that are multiples of rows_per_flush_: with 232, rows 0, 232, 464 and so on.
    // Rows after the last multiple wait for Flush.
    if (!mapping_ || rows_per_flush_ == 0 || row % rows_per_flush_ != 0) return;
    OS_view_flush(raster_, 0);
    OS_memory_unlock(raster_, 0);
}

void PXDIBStd::Flush() {
    if (!mapping_) return;
    OS_view_flush(raster_, 0);
    OS_memory_unlock(raster_, 0);
}

void PXDIBStd::RasterCopyTo(PXDIB* target) {
    auto* t = dynamic_cast<PXDIBStd*>(target);
    if (IsEmpty() || !t || t->IsEmpty()) PX_RAISE(-401, nullptr, 0, 0);
    // Rows go over as raw bytes, padding included, with no conversion of depth or channels. In a
    // larger target, whatever lies beyond the smaller stride and height stays as it was.
    const int64_t n = std::min(stride_, t->stride_);
    const int64_t rows = std::min(height_, t->height_);
    for (int64_t y = 0; y < rows; ++y) {
        std::memmove(t->RowPtrGetForWrite(y), RowPtrGet(y), static_cast<std::size_t>(n));
        RowFlush(y);
        t->RowFlush(y);
    }
    Flush();
    t->Flush();
}
