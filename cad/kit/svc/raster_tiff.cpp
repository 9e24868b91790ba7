// TIFF through libtiff, from memory. Errors come back through the handle's own handler (no
// process-wide handler is set), so loads on several threads keep their messages apart.
// Bilevel, grey and palette images of 1, 4 and 8 bits keep their depth; every other kind goes
// through libtiff's RGBA reader.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "raster_decoders.h"

namespace cadkit::svc::detail {
namespace {

// Decodes a TIFF held in memory into a RasterImage. decodeTiff opens the bytes through callbacks
// that share one TiffInput, reads the tags and picks one of two readers: readIndexed copies packed
// rows as they are and adds a palette, readRgba converts a 32-bit raster to B, G, R(, A) rows.
// Both have RasterImage::create make the image before they allocate their own buffer, and tell it
// that buffer's size. The handlers keep libtiff's first message in TiffInput, and the readers
// prefer it to their own wording when a read fails.
struct TiffInput {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0, position = 0;
    // Lets decodeTiff refuse a file that libtiff itself opened with no more than a warning.
    bool damaged = false;
    char message[200] = {};
};

// Gives what is left when less than n remains, and 0 at or past the end; libtiff sees the short
// count and reports the error.
tmsize_t tiffRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* in = static_cast<TiffInput*>(h);
    if (n <= 0 || in->position >= in->size) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(n), in->size - in->position);
    std::memcpy(buffer, in->data + in->position, count);
    in->position += count;
    return tmsize_t(count);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }

// The offset is unsigned, so a sum that would wrap is refused before the position moves: from base
// 10, an offset of UINT64_MAX - 5 gives -1. A position past the end is accepted, and tiffRead then
// returns 0 there.
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(h);
    std::uint64_t base = whence == SEEK_CUR ? in->position : whence == SEEK_END ? in->size : 0;
    if (offset > UINT64_MAX - base) return toff_t(-1);
    in->position = base + offset;
    return in->position;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffInput*>(h)->size; }

// Hands libtiff the caller's bytes directly, so they must stay in place until the handle is
// closed. tiffUnmap has nothing to release, as the caller owns them.
int tiffMap(thandle_t h, void** base, toff_t* size) {
    auto* in = static_cast<TiffInput*>(h);
    *base = const_cast<std::uint8_t*>(in->data);
    *size = in->size;
    return 1;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* in = static_cast<TiffInput*>(user);
    // The first message is kept, since later ones tend to be consequences of it.
    if (!in->message[0]) {
        char text[160];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(in->message, sizeof in->message, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    // Nonzero tells libtiff the message is dealt with, so it does not go on to the process-wide
    // handler.
    return 1;
}

// Warnings go unheard, except libtiff's "IO error" of tag data outside the file: it drops the tag
// and reads on (a palette image without its colour map becomes grey), but the file is cut short.
int tiffWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* in = static_cast<TiffInput*>(user);
    char text[160];
    std::vsnprintf(text, sizeof text, format, args);
    if (std::strstr(text, "IO error") && !in->message[0]) {
        in->damaged = true;
        std::snprintf(in->message, sizeof in->message, "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;
}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// 16-bit colour-map entries to 8 bits as the PNG reader scales samples: v / 257 rounded down.
OdColorRef fromMap(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    // 65535 gives 255, 257 gives 1 and 256 gives 0. Red ends up in the low byte of the colour.
    auto to8 = [](unsigned v) { return v / 257; };
    return OdColorRef(to8(r) | to8(g) << 8 | to8(b) << 16);
}

// Bilevel, grey and palette images of 1, 4 or 8 bits, strip by strip or tile by tile.
RasterImagePtr readIndexed(TIFF* tif, std::uint32_t width, std::uint32_t height, unsigned bits,
                           std::uint16_t photometric, std::string& why, const char* message) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint64_t chunk = tiled ? std::uint64_t(TIFFTileSize64(tif)) : std::uint64_t(TIFFStripSize64(tif));
    const char* refused = nullptr;
    // The strip or tile buffer is counted with the image here, before it is allocated below.
    RasterImagePtr image = RasterImage::create(width, height, bits, RasterFormat::tiff, refused, chunk);
    if (image.isNull()) {
        why = refused;
        return image;
    }
    if (chunk == 0) {
        why = message[0] ? message : "no strip or tile size";
        return RasterImagePtr();
    }
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::size_t(chunk)]);
    if (!tiled) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A file without this tag gets libtiff's default, the largest 32-bit value, meaning one
        // strip for the whole image; the clamp brings it down to height. A stored 0 becomes 1,
        // without which the loop would not advance.
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
        const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 7) / 8;
        // Keeps the reads and row copies below inside the buffer, which holds just one chunk.
        if (rowBytes * rowsPerStrip > chunk) {
            why = "the strips are smaller than their rows";
            return RasterImagePtr();
        }
        for (std::uint32_t y = 0, strip = 0; y < height; y += rowsPerStrip, ++strip) {
            // The last strip may be short: 100 rows in strips of 32 leave 4 for the strip at y =
            // 96.
            const std::uint32_t rows = std::min(rowsPerStrip, height - y);
            if (TIFFReadEncodedStrip(tif, strip, buffer.get(), tmsize_t(rowBytes * rows)) < 0) {
                why = message[0] ? message : "a strip cannot be read";
                return RasterImagePtr();
            }
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(image->rowFromTop(y + r), buffer.get() + r * rowBytes, std::size_t(rowBytes));
        }
    } else {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        const std::uint64_t tileRow = std::uint64_t(TIFFTileRowSize64(tif));
        // Tile widths are multiples of 16, so each tile starts on a byte.
        if (tileWidth == 0 || tileHeight == 0 || tileWidth % 16 || tileRow * tileHeight > chunk) {
            why = "the tiles have no usable size";
            return RasterImagePtr();
        }
        for (std::uint32_t y = 0; y < height; y += tileHeight)
            for (std::uint32_t x = 0; x < width; x += tileWidth) {
                // A whole tile is decoded even at the right and bottom edges, where part of it
                // lies outside the image; only the part inside is copied.
                if (TIFFReadTile(tif, buffer.get(), x, y, 0, 0) < 0) {
                    why = message[0] ? message : "a tile cannot be read";
                    return RasterImagePtr();
                }
                const std::uint32_t rows = std::min(tileHeight, height - y);
                // For a 1-bit image 100 wide with tiles of 64, the second tile starts at x = 64:
                // its 36 remaining pixels take (36 + 7) / 8 = 5 bytes, copied to byte 64 / 8 = 8
                // of the row.
                const std::size_t bytes = std::size_t((std::uint64_t(std::min(tileWidth, width - x)) * bits + 7) / 8);
                const std::size_t at = std::size_t(std::uint64_t(x) * bits / 8);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(image->rowFromTop(y + r) + at, buffer.get() + r * tileRow, bytes);
            }
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // The three arrays belong to the TIFF handle, so they are not freed here. Each has one
        // entry for every value the depth can hold, 16 at 4 bits.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            why = "the colour map is missing";
            return RasterImagePtr();
        }
        auto& p = image->palette();
        for (unsigned i = 0; i < (1u << bits); ++i) p.push_back(fromMap(r[i], g[i], b[i]));
    } else {
        // The samples were copied unchanged, so whether 0 means white or black is settled by the
        // palette alone.
        setGreyPalette(*image, bits, photometric == PHOTOMETRIC_MINISWHITE);
    }
    return image;
}

// Any other image libtiff's RGBA reader takes, as B, G, R(, A).
RasterImagePtr readRgba(TIFF* tif, std::uint32_t width, std::uint32_t height, bool alpha, std::string& why,
                        const char* message) {
    // TIFFRGBAImageOK expects room for 1024 characters.
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif, reason)) {
        why = reason;
        return RasterImagePtr();
    }
    const std::uint64_t rasterBytes = std::uint64_t(width) * height * 4;
    const char* refused = nullptr;
    // The raster of 4 bytes a pixel exists beside the image during the conversion, so it is
    // counted too. A size over the bound is passed as just one byte over, which is enough to be
    // refused.
    RasterImagePtr image = RasterImage::create(width, height, alpha ? 32 : 24, RasterFormat::tiff, refused,
                                               rasterBytes <= kMaxRasterBytes ? rasterBytes : kMaxRasterBytes + 1);
    if (image.isNull()) {
        why = refused;
        return image;
    }
    std::unique_ptr<std::uint32_t[]> raster(new std::uint32_t[std::size_t(width) * height]);
    // The last argument stops at the first read error, so a partly decoded image is not returned
    // as a good one.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_BOTLEFT, 1)) {
        why = message[0] ? message : "the pixels cannot be read";
        return RasterImagePtr();
    }
    const unsigned n = alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t* in = raster.get() + std::size_t(y) * width;
        // The raster was asked for with its bottom row first: of 3 rows, raster row 0 goes to row
        // 2 from the top.
        OdUInt8* out = image->rowFromTop(height - 1 - y);
        for (std::uint32_t x = 0; x < width; ++x, out += n) {
            const std::uint32_t p = in[x];
            out[0] = OdUInt8(TIFFGetB(p));
            out[1] = OdUInt8(TIFFGetG(p));
            out[2] = OdUInt8(TIFFGetR(p));
            if (alpha) out[3] = OdUInt8(TIFFGetA(p));
        }
    }
    image->setAlpha(alpha);
    return image;
}

}  // namespace

RasterImagePtr decodeTiff(const std::uint8_t* data, std::size_t size, std::string& why) {
    // Declared before the handle so that it outlives it: libtiff calls back with this pointer
    // until TIFFClose is done.
    TiffInput in;
    in.data = data;
    in.size = size;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        why = "out of memory";
        return RasterImagePtr();
    }
    // A strip, tile or table the file claims beyond the image bound is refused by libtiff itself.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxRasterBytes + (1u << 20)));
    TIFFOpenOptionsSetErrorHandlerExtR(options, &tiffError, &in);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &tiffWarning, &in);
    std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("raster", "r", &in, &tiffRead, &tiffWrite, &tiffSeek,
                                                           &tiffClose, &tiffSize, &tiffMap, &tiffUnmap, options));
    // The handle has taken over the settings by now, so the options can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(options);
    if (!tif || in.damaged) {
        why = in.message[0] ? in.message : "the header cannot be read";
        return RasterImagePtr();
    }
    // TIFFGetField leaves its target alone when a tag is absent, so these starting values count: a
    // missing width or height stays 0 and is refused below.
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT, extraCount = 0, sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // This tag has no libtiff default, so its absence is remembered for the choice of reader.
    const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (!TIFFIsCODECConfigured(compression)) {
        why = "its compression " + std::to_string(compression) + " is not supported";
        return RasterImagePtr();
    }
    // Sizes are checked before anything of that size is allocated: here for the one answer, and in
    // create() with what the reader needs beside it.
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxRasterBytes) {
        why = width == 0 || height == 0 ? "the image has no pixels" : "the image needs more than 256 MiB";
        return RasterImagePtr();
    }
    // Images whose rows can be copied without conversion. A missing photometric tag is accepted at
    // 1 bit only, and then keeps the starting value, min-is-white. A 16-bit grey image, or one
    // stored in another orientation, goes to readRgba instead.
    const bool indexed = samples == 1 && (bits == 1 || bits == 4 || bits == 8) && extraCount == 0 &&
                         sampleFormat == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT &&
                         (!hasPhotometric || photometric == PHOTOMETRIC_MINISWHITE ||
                          photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_PALETTE) &&
                         (hasPhotometric || bits == 1);
    if (indexed) return readIndexed(tif.get(), width, height, bits, photometric, why, in.message);
    // Any extra sample is taken as alpha and gives a 32-bit image; without one the result has 24
    // bits.
    return readRgba(tif.get(), width, height, extraCount > 0, why, in.message);
}

}  // namespace cadkit::svc::detail
