// The decoded image and the choice of decoder by a file's first bytes.

#include <algorithm>
#include <cstring>
#include <new>

#include "cadkit/path_policy.h"
#include "raster_decoders.h"

namespace cadkit::svc {

// Gives the decoders their common ground and picks the one to run. decodeRaster compares the first
// bytes with known signatures and hands the whole buffer to one decoder; decodeBmp, for one, gets
// its image from RasterImage::create, which enforces the size limit. The finished image is read
// back through paletteData and scanLines. Palette colours keep red in the low byte, so paletteData
// takes them apart from the high byte down to give B, G, R, 0.
void RasterImage::paletteData(OdUInt8* bytes) const {
    for (OdColorRef c : palette_) {
        *bytes++ = OdUInt8(c >> 16);
        *bytes++ = OdUInt8(c >> 8);
        *bytes++ = OdUInt8(c);
        *bytes++ = 0;
    }
}

void RasterImage::scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines) const {
    // Returning here also keeps height_ - firstLine below from wrapping.
    if (firstLine >= height_) return;
    const OdUInt32 n = std::min(numLines, height_ - firstLine);
    std::memcpy(bytes, pixels_.get() + std::size_t(firstLine) * stride_, std::size_t(n) * stride_);
}

RasterImagePtr RasterImage::create(OdUInt32 width, OdUInt32 height, OdUInt32 depth, RasterFormat format,
                                   const char*& why, std::uint64_t extraBytes) {
    if (width == 0 || height == 0) {
        why = "the image has no pixels";
        return RasterImagePtr();
    }
    // Each factor is below 2^32 and the stride below 2^35, so neither product wraps 64 bits
    // before the comparison.
    const std::uint64_t stride = (std::uint64_t(width) * depth + 31) / 32 * 4;
    // Each term is bounded by itself first, so the final sum cannot wrap. A stride within the
    // limit also fits the 32-bit stride_.
    if (stride > kMaxRasterBytes || extraBytes > kMaxRasterBytes || stride * height > kMaxRasterBytes ||
        stride * height + extraBytes > kMaxRasterBytes) {
        why = "the image needs more than 256 MiB";
        return RasterImagePtr();
    }
    RasterImagePtr image = OdRxObjectImpl<RasterImage>::createObject();
    // The pixels are not cleared; the caller must write every byte, row padding included.
    image->pixels_.reset(new (std::nothrow) OdUInt8[std::size_t(stride * height)]);
    if (!image->pixels_) {
        why = "out of memory";
        return RasterImagePtr();
    }
    image->width_ = width;
    image->height_ = height;
    image->depth_ = depth;
    image->stride_ = OdUInt32(stride);
    image->format_ = format;
    return image;
}

namespace detail {

void setGreyPalette(RasterImage& image, unsigned depth, bool reversed) {
    const unsigned n = 1u << depth;
    auto& p = image.palette();
    p.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        // Spreads the entries evenly over 0..255: depth 4 steps by 17, depth 1 gives 0 and 255.
        // The depth must be at least 1, or the divisor is 0.
        const unsigned v = (reversed ? n - 1 - i : i) * 255 / (n - 1);
        p[i] = OdColorRef(v | v << 8 | v << 16);
    }
}

}  // namespace detail

namespace {

// The length is passed in because some signatures contain zero bytes.
bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}

}  // namespace

RasterImagePtr decodeRaster(const std::uint8_t* data, std::size_t size, const OdString& name) {
    std::string why;
    RasterImagePtr image;
    try {
        // The first match is final: a decoder that fails is not followed by another.
        if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
            image = detail::decodePng(data, size, why);
        else if (startsWith(data, size, "\xFF\xD8\xFF", 3))
            image = detail::decodeJpeg(data, size, why);
        else if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
                 startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4))
            image = detail::decodeTiff(data, size, why);
        else if (startsWith(data, size, "BM", 2))
            image = detail::decodeBmp(data, size, why);
        else
            why = "it is no PNG, JPEG, TIFF or BMP file";
    } catch (const std::bad_alloc&) {
        image = nullptr;
        why = "out of memory";
    }
    // The one place that warns; decoders only fill in `why`.
    if (image.isNull()) {
        const OdString shown = name.isEmpty() ? OdString(u"(stream)") : name;
        cadkit::warning(OdString(u"Raster image ") + shown + u" cannot be read: " +
                        OdString::fromUtf8(why.empty() ? std::string("damaged data") : why));
    }
    return image;
}

}  // namespace cadkit::svc
