// Images written as PNG through libpng, for cadkit-render --raster. As in the reader, libpng's
// longjmp lands in a plain function that holds nothing with a destructor.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "cadkit/raster_services.h"

namespace cadkit::svc {
namespace {

// Turns an OdGiRasterImage of 1, 4, 8, 24 or 32 bits a pixel into the bytes of a PNG file, held in
// a string. encodePng checks the image, expands it to 8-bit RGB or RGBA rows, top row first, and
// then creates the libpng structs that writeAll drives. libpng hands its output to writeBytes,
// which finds the string through the PngOut set as the io pointer. A failure jumps back into
// writeAll, which returns false, and encodePng frees the structs before it throws.
struct PngOut {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string* bytes = nullptr;
    // Set when the string cannot grow, so that encodePng can tell this from libpng's other errors.
    bool full = false;
};

void writeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void writeWarning(png_structp, png_const_charp) {}

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    // The string's growth may throw: noted and turned into libpng's error, so nothing unwinds
    // through libpng.
    try {
        out->bytes->append(reinterpret_cast<const char*>(data), n);
    } catch (...) {
        out->full = true;
        png_error(png, "out of memory");
    }
}

// Empty rather than null: given null, libpng falls back to its stdio flush, which takes the io
// pointer for a FILE.
void flushBytes(png_structp) {}

bool writeAll(PngOut* out, png_uint_32 width, png_uint_32 height, bool alpha, png_bytepp rows) {
    if (setjmp(png_jmpbuf(out->png))) return false;
    png_set_write_fn(out->png, out, &writeBytes, &flushBytes);
    png_set_IHDR(out->png, out->info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out->png, out->info);
    png_write_image(out->png, rows);
    png_write_end(out->png, out->info);
    return true;
}

}  // namespace

std::string encodePng(const OdGiRasterImage& image) {
    const std::uint64_t w = image.pixelWidth(), h = image.pixelHeight();
    const unsigned depth = image.colorDepth();
    if (w == 0 || h == 0 || w * h * 4 > kMaxRasterBytes ||
        (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32))
        throw OdError(eInvalidInput);
    const std::uint64_t lineSize = image.scanLineSize();
    // The loop below reads this many bytes of each line: 10 pixels of 1 bit need (10 + 7) / 8 = 2.
    if (lineSize < (w * depth + 7) / 8) throw OdError(eInvalidInput);
    const bool alpha = depth == 32;
    const unsigned n = alpha ? 4 : 3;
    std::vector<png_byte> pixels(std::size_t(w * h * n));
    std::vector<OdUInt8> line(static_cast<std::size_t>(lineSize));
    for (std::uint64_t y = 0; y < h; ++y) {
        // PNG rows run from the top, so the first one is scan line h - 1.
        image.scanLines(line.data(), OdUInt32(h - 1 - y), 1);
        png_byte* o = pixels.data() + std::size_t(y * w * n);
        for (std::uint64_t x = 0; x < w; ++x, o += n) {
            if (depth >= 24) {
                const OdUInt8* p = line.data() + x * (depth / 8);
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                if (alpha) o[3] = p[3];
            } else {
                const std::uint64_t bit = x * depth;
                // Leftmost pixels sit in the high bits. At depth 4, x = 3 gives bit 12: byte 1,
                // shift 8 - 4 - 4 = 0, the low half.
                const unsigned index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                // An index past the palette becomes black.
                const OdColorRef c = index < image.numColors() ? image.color(index) : 0;
                o[0] = png_byte(c);
                o[1] = png_byte(c >> 8);
                o[2] = png_byte(c >> 16);
            }
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (std::uint64_t y = 0; y < h; ++y) rows[std::size_t(y)] = pixels.data() + std::size_t(y * w * n);
    std::string bytes;
    PngOut out;
    out.bytes = &bytes;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, &writeError, &writeWarning);
    if (!out.png) throw std::bad_alloc();
    out.info = png_create_info_struct(out.png);
    const bool written = out.info && writeAll(&out, png_uint_32(w), png_uint_32(h), alpha, rows.data());
    png_destroy_write_struct(&out.png, &out.info);
    if (!written) {
        if (out.full || !out.info) throw std::bad_alloc();
        throw OdError(eInvalidInput);
    }
    return bytes;
}

}  // namespace cadkit::svc
