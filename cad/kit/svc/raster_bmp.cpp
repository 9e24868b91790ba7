// BMP by our own reader: the Windows headers (12, 40, 52, 56, 108 and 124 bytes), 1, 4 and 8 bits
// with a palette (8 and 4 bits also run-length coded, as ImageMagick writes 8-bit files), 24 bits,
// and 32 bits plain or with bit fields. Rows bottom-up or, with a negative height, top-down.

#include <cstring>

#include "platform/common/byte_order.h"
#include "raster_decoders.h"

namespace cadkit::svc::detail {
namespace {

// Turns a whole BMP file in memory into a RasterImage. decodeBmp checks the headers, has
// RasterImage::create allocate the pixels, then reads the palette and the pixel data. Run-length
// data goes through decodeRle, which writes indexes straight into the image; other rows are copied
// as they stand or, with bit fields, rebuilt pixel by pixel through four Channel objects. A
// refusal returns null with `why` set, which decodeRaster turns into the warning. Since create
// leaves the pixels uninitialised, each path that returns an image has to fill the whole buffer
// first.
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// Shift and width of a mask's run of bits (a mask without one reads as 0).
struct Channel {
    unsigned shift = 0, bits = 0;
    // Only the lowest unbroken run of ones counts: 0x00FF0000 gives shift 16 and bits 8, 0x0F0F
    // gives shift 0 and bits 4.
    explicit Channel(std::uint32_t mask) {
        // Without this return the search for a set bit below would never end on a mask of 0.
        if (!mask) return;
        while (!(mask & 1)) mask >>= 1, ++shift;
        while (mask & 1) mask >>= 1, ++bits;
    }
    OdUInt8 read(std::uint32_t v, OdUInt8 none) const {
        if (!bits) return none;
        // A mask of all 32 bits is treated apart because shifting a 32-bit 1 by 32 is undefined; 0
        // - 1 wraps to all ones.
        const std::uint32_t x = (v >> shift) & ((bits >= 32 ? 0 : 1u << bits) - 1);
        // Wide channels keep their top 8 bits; narrow ones are stretched to 0..255 and rounded.
        // With 5 bits, 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
        return bits >= 8 ? OdUInt8(x >> (bits - 8)) : OdUInt8((x * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1));
    }
};

// Run-length coded indexes (4 or 8 bits), bottom-up, into an image cleared to index 0. Runs past
// a row's end are cut there; the codes end with the data at the latest.
bool decodeRle(const std::uint8_t* in, std::size_t size, RasterImage& image, unsigned bits) {
    const std::uint32_t width = image.pixelWidth(), height = image.pixelHeight();
    std::uint32_t x = 0, y = 0;
    // x advances even when the pixel falls outside the image, so overlong literal runs are
    // consumed without being written.
    auto put = [&](unsigned index) {
        if (x < width && y < height) {
            OdUInt8* row = image.rowFromTop(height - 1 - y);
            // At 4 bits the left pixel of a pair is the high nibble and its neighbour is kept: x =
            // 5 changes only the low half of byte 2.
            if (bits == 8)
                row[x] = OdUInt8(index);
            else
                row[x / 2] = OdUInt8(x % 2 ? (row[x / 2] & 0xF0) | (index & 15) : (row[x / 2] & 0x0F) | index << 4);
        }
        ++x;
    };
    std::size_t i = 0;
    while (i + 1 < size) {
        const unsigned count = in[i], value = in[i + 1];
        i += 2;
        if (count) {
            // At 4 bits a run alternates the two nibbles, high first: count 3 with value 0x12
            // gives 1, 2, 1.
            for (unsigned k = 0; k < count && x < width; ++k)
                put(bits == 8 ? value : (k % 2 ? value & 15 : value >> 4));
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (i + 1 >= size) return false;
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else {
            // Literal indexes fill whole 16-bit words: five 4-bit ones take 3 bytes, and the step
            // below skips a fourth as padding.
            const std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
            if (bytes > size - i) return false;
            for (unsigned k = 0; k < value; ++k)
                put(bits == 8 ? in[i + k] : (k % 2 ? in[i + k / 2] & 15 : in[i + k / 2] >> 4));
            i += bytes + (bytes & 1);
        }
        // Leaving the top row counts as the end, so a file that closes its last row but lacks the
        // end mark is still accepted.
        if (y >= height) return true;
    }
    // Codes that end without their end mark: the image is cut short.
    return false;
}

}  // namespace

RasterImagePtr decodeBmp(const std::uint8_t* data, std::size_t size, std::string& why) {
    // These 18 bytes cover the pixel offset at 10 and the header's own size at 14, both needed
    // before the header can be measured.
    if (size < kFileHeaderSize + 4) {
        why = "the file ends early";
        return RasterImagePtr();
    }
    const std::uint64_t pixelOffset = load_le32(data + 10);
    const std::uint32_t headerSize = load_le32(data + kFileHeaderSize);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize < kInfoHeaderSize) {
        why = "the header has an unknown size";
        return RasterImagePtr();
    }
    if (kFileHeaderSize + std::uint64_t(headerSize) > size) {
        why = "the file ends early";
        return RasterImagePtr();
    }
    const std::uint8_t* h = data + kFileHeaderSize;
    // In 64 bits the smallest 32-bit height negates to 2147483648, which the range check then
    // refuses; in 32 bits the negation would overflow.
    std::int64_t width, height;
    // A 12-byte header stores neither compression nor a colour count, so these defaults stand for
    // it: plain pixels and a full palette.
    unsigned bits, compression = kRgb;
    std::uint64_t colorsUsed = 0;
    if (core) {
        width = load_le16(h + 4);
        height = load_le16(h + 6);
        bits = load_le16(h + 10);
    } else {
        width = std::int32_t(load_le32(h + 4));
        height = std::int32_t(load_le32(h + 8));
        bits = load_le16(h + 14);
        compression = load_le32(h + 16);
        colorsUsed = load_le32(h + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        why = "the image has no pixels";
        return RasterImagePtr();
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        why = "its depth of " + std::to_string(bits) + " bits is not read";
        return RasterImagePtr();
    }
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    const bool rle = (compression == kRle8 && bits == 8) || (compression == kRle4 && bits == 4);
    // Top-down run-length data is refused because decodeRle only fills rows from the bottom up.
    if (!(compression == kRgb || rle || (fields && bits == 32)) || (rle && topDown)) {
        why = "its compression " + std::to_string(compression) + " is not read";
        return RasterImagePtr();
    }
    // Masks sit in the header from 52 bytes on, else right after a 40-byte header.
    std::uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    std::uint64_t tableAt = kFileHeaderSize + headerSize;
    if (fields) {
        // When only three masks are read, masks[3] stays 0 and the alpha channel reads as 255.
        const unsigned count = compression == kAlphaBitFields || headerSize >= 56 ? 4 : 3;
        std::uint64_t at = kFileHeaderSize + kInfoHeaderSize;
        if (headerSize == kInfoHeaderSize) tableAt += 4 * count;
        if (at + 4 * count > size) {
            why = "the file ends early";
            return RasterImagePtr();
        }
        for (unsigned i = 0; i < count; ++i) masks[i] = load_le32(data + at + 4 * i);
    }
    const char* refused = nullptr;
    RasterImagePtr image = RasterImage::create(OdUInt32(width), OdUInt32(height), bits, RasterFormat::bmp, refused);
    if (image.isNull()) {
        // create sets its reason on each null return, so `refused` is not null here.
        why = refused;
        return image;
    }
    if (bits <= 8) {
        // A count of 0 or beyond the depth means a full table: at 8 bits, 0 and 300 both give 256
        // entries, 16 gives 16. For a pixel index past a short table, color() answers 0.
        const std::uint64_t entries = colorsUsed && colorsUsed < (1u << bits) ? colorsUsed : (1u << bits);
        const unsigned entrySize = core ? 3 : 4;
        if (tableAt + entries * entrySize > size) {
            why = "the palette ends early";
            return RasterImagePtr();
        }
        auto& p = image->palette();
        for (std::uint64_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = data + tableAt + i * entrySize;
            // The file stores blue first, while OdColorRef keeps red in the low byte.
            p.push_back(OdColorRef(e[2] | e[1] << 8 | e[0] << 16));
        }
    }
    if (rle) {
        if (pixelOffset > size) {
            why = "the pixels end early";
            return RasterImagePtr();
        }
        // The last row from the top is the start of the buffer. Codes may skip pixels or stop
        // early, and those pixels must read as index 0.
        std::memset(image->rowFromTop(image->pixelHeight() - 1), 0,
                    std::size_t(image->scanLineSize()) * image->pixelHeight());
        if (!decodeRle(data + pixelOffset, size - std::size_t(pixelOffset), *image, bits)) {
            why = "the run-length codes end early";
            return RasterImagePtr();
        }
        return image;
    }
    // File rows are padded to 4 bytes, as the image's are.
    const std::uint64_t stride = image->scanLineSize();
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (pixelOffset > size || stride * std::uint64_t(height) > size - pixelOffset) {
        why = "the pixels end early";
        return RasterImagePtr();
    }
    const std::uint8_t* pixels = data + pixelOffset;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels + std::size_t(stride) * std::size_t(y);
        // Bottom-up files already have the image's row order; top-down ones are flipped here.
        OdUInt8* out = image->rowFromTop(OdUInt32(topDown ? y : height - 1 - y));
        if (!fields) {
            std::memcpy(out, in, std::size_t(stride));
        } else {
            const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint32_t v = load_le32(in + 4 * x);
                out[4 * x] = b.read(v, 0);
                out[4 * x + 1] = g.read(v, 0);
                out[4 * x + 2] = r.read(v, 0);
                out[4 * x + 3] = a.read(v, 255);
            }
        }
    }
    // With bit fields the alpha mask alone decides; the samples are not examined.
    bool anyAlpha = fields && masks[3] != 0;
    if (bits == 32 && !fields) {
        // The fourth byte of plain 32-bit pixels is alpha unless the writer left every one 0.
        for (std::int64_t y = 0; y < height && !anyAlpha; ++y) {
            const OdUInt8* row = image->rowFromTop(OdUInt32(y));
            for (std::int64_t x = 0; x < width; ++x)
                if (row[4 * x + 3]) {
                    anyAlpha = true;
                    break;
                }
        }
        // All-zero alpha is rewritten as opaque, so the fourth byte agrees with the image being
        // marked as having no alpha.
        if (!anyAlpha)
            for (std::int64_t y = 0; y < height; ++y) {
                OdUInt8* row = image->rowFromTop(OdUInt32(y));
                for (std::int64_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
            }
    }
    image->setAlpha(anyAlpha);
    return image;
}

}  // namespace cadkit::svc::detail
