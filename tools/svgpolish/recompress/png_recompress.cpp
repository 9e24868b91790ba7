/*
 * Re-encodes a PNG as a JPEG with the imaging engine and keeps the result only if it is no larger
 * than the PNG. The picture passes through an uncompressed raster: it is decoded, loses its alpha
 * channel if that is practically opaque, and is encoded again. Decoder and encoder are driven
 * alike: clear the block, queue the buffers, load the module, then initialise, execute and end. A
 * failure after initialising started must still end the sequence. The module folder is shared by
 * all calls and should be set before the first one.
 */
#include "png_recompress.h"

#include <cstring>
#include <limits>
#include <new>

#include "format_query.h"
#include "imaging/engine/kxm.h"

namespace svgpolish::recompress {

namespace {

constexpr int kPngDecoder = 49010, kJpegEncoder = 10010, kEngineVersion = 20;
// Spare room after the PNG's size for the JPEG; a JPEG that needs more is not worth keeping.
constexpr std::size_t kJpegSlack = 5000;

// Decoder and encoder fields of the opcode parameters.
constexpr std::size_t kDecoderOptions = 0x28, kDecodedWidth = 0x32, kDecodedHeight = 0x34, kDecodedStride = 0x36;
// Offsets have a meaning per module: 0x34 is the decoded height for the decoder and an input field
// for the encoder. A block must therefore be cleared by startBlock before it changes hands.
constexpr std::size_t kEncoderField1 = 0x34, kEncoderField2 = 0x38, kEncoderField3 = 0x3C, kEncoderField4 = 0x40,
                      kEncoderRowBytes = 0x5C, kEncoderField5 = 0x70;
constexpr uint32_t kDecodeOptions = 0x1000, kEncodeOptions = 0x9000, kDecoderAlpha = 0x1000;

std::string& moduleFolder() {
    static std::string folder;
    return folder;
}

void startBlock(KxmRequestBlock& block, uint8_t revision, int opcode) {
    std::memset(&block, 0, sizeof block);
    block.block_size = kxm::kBlockSize;
    block.version = kxm::kVersion;
    block.version_minor = revision;
    block.opcode = opcode;
}

// Offers the whole input at once: the filled part reaches to the end, and the flag says that
// nothing more follows. The block stores bare addresses, so the data must outlive the request
// sequence.
void queueInput(KxmRequestBlock& block, const uint8_t* data, std::size_t size) {
    const auto start = reinterpret_cast<uint64_t>(data);
    block.input_start = block.input_front = start;
    block.input_rear = block.input_end = start + size;
    block.input_flags = kxm::kQueueEnd;
}

// The output queue starts empty, with its rear at the start. After encoding, the distance from
// front to rear is the length of the JPEG.
void queueOutput(KxmRequestBlock& block, uint8_t* data, std::size_t size) {
    const auto start = reinterpret_cast<uint64_t>(data);
    block.output_start = block.output_front = block.output_rear = start;
    block.output_end = start + size;
    block.output_flags = kxm::kQueueEnd;
}

void loadModule(int opcode) {
    // The answer does not matter: without the module here, the initialise step searches the
    // engine's own places and answers the error.
    const std::string& folder = moduleFolder();
    HalvornLoadFromRes(opcode, kEngineVersion, folder.empty() ? nullptr : folder.c_str(), nullptr);
}

// Ends a request sequence that was started, so the module is not left holding a request.
void endSequence(KxmRequestBlock& block) {
    if (block.opcode_instance != 0) KxmRequest(&block, kxm::kEnd);
}

}  // namespace

void setModuleFolder(std::string folder) {
    kxm::set_host(kxm::host::program);
    moduleFolder() = std::move(folder);
}

// Identifies the picture first, then decodes it. Whatever is refused or fails comes back with an
// empty raster, not as an error code.
DecodedRaster decodePngToDib(std::span<const uint8_t> png) {
    DecodedRaster out;
    if (png.empty()) return out;
    KxmRequestBlock block;
    startBlock(block, 1, 0);
    queueInput(block, png.data(), png.size());
    KxmQuery(&block);
    // Copied because startBlock clears the block before decoding. The query's answer is not
    // examined: the block began as zeros, so a compression that was never filled in fails the next
    // test.
    const KxmImageHeader identified = block.image_header;
    if (identified.compression != fourcc("PNG ")) return out;
    if (identified.bit_count != 24 && identified.bit_count != 32) return out;
    const bool alpha = identified.bit_count == 32;
    // Sizes the decoder cannot report, or pictures too large to be worth the memory, stay as they are.
    const uint64_t width = static_cast<uint32_t>(identified.width);
    const uint64_t height = identified.height < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(identified.height))
                                                  : static_cast<uint64_t>(identified.height);
    // The decoder reports width and height in 16-bit fields, hence the limit of 0xFFFF per side
    // besides the one on pixels.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || width * height > kMaxPixels) return out;

    startBlock(block, kxm::kVersionMinor, kPngDecoder);
    queueInput(block, png.data(), png.size());
    block.flags = kDecodeOptions;
    if (alpha) query_set<uint32_t>(block, kDecoderOptions, kDecoderAlpha);
    loadModule(kPngDecoder);
    if (KxmRequest(&block, kxm::kInitialise) != kxm::kComplete) {
        endSequence(block);
        return out;
    }
    const uint32_t bits = block.image_header.bit_count;
    const uint32_t decodedWidth = query_get<uint16_t>(block, kDecodedWidth);
    const uint32_t decodedHeight = query_get<uint16_t>(block, kDecodedHeight);
    const int32_t stride = query_get<int16_t>(block, kDecodedStride);
    // The decoder's own figures decide the allocation, so they are checked again. A row must hold
    // its pixels: 100 pixels of 24 bits need 300 bytes. The stride is a signed 16-bit value, so a
    // row of 36000 bytes would read as -29536 and be refused.
    const bool sane = (bits == 24 || bits == 32) && decodedWidth != 0 && decodedHeight != 0 &&
                      uint64_t{decodedWidth} * decodedHeight <= kMaxPixels && stride > 0 &&
                      static_cast<uint64_t>(stride) * 8 >= uint64_t{decodedWidth} * bits;
    if (!sane) {
        endSequence(block);
        return out;
    }
    try {
        out.raster.assign(static_cast<std::size_t>(stride) * decodedHeight, 0);
    } catch (const std::bad_alloc&) {
        endSequence(block);
        return DecodedRaster{};
    }
    queueOutput(block, out.raster.data(), out.raster.size());
    const bool decoded =
        KxmRequest(&block, kxm::kExecute) == kxm::kComplete && KxmRequest(&block, kxm::kEnd) == kxm::kComplete;
    if (!decoded) {
        endSequence(block);
        return DecodedRaster{};
    }
    out.width = decodedWidth;
    out.height = decodedHeight;
    out.bitsPerPixel = bits;
    return out;
}

// Converts 32-bit pixels to 24 bits in place when every alpha value is at least 253. Otherwise the
// image stays at 32 bits, which encodeDibAsJpeg refuses, so a PNG with real transparency is not
// replaced. All pixels are checked before the first is moved.
void dropOpaqueAlpha(DecodedRaster& image) {
    if (image.bitsPerPixel != 32 || image.height == 0 || image.width == 0) return;
    const std::size_t stride = image.raster.size() / image.height;
    if (stride < std::size_t{image.width} * 4) return;
    for (std::size_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.raster.data() + y * stride;
        for (std::size_t x = 0; x < image.width; ++x) {
            if (row[x * 4 + 3] < 253) return;
        }
    }
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and occupy 16.
    const std::size_t packed = (std::size_t{image.width} * 3 + 3) & ~std::size_t{3};
    for (std::size_t y = 0; y < image.height; ++y) {
        const uint8_t* from = image.raster.data() + y * stride;
        uint8_t* to = image.raster.data() + y * packed;
        for (std::size_t x = 0; x < image.width; ++x) {
            // Rows only move towards the start, and each pixel's new place lies at or before its
            // old one, so nothing is read after it was overwritten.
            to[x * 3] = from[x * 4];
            to[x * 3 + 1] = from[x * 4 + 1];
            to[x * 3 + 2] = from[x * 4 + 2];
        }
    }
    image.raster.resize(packed * image.height);
    image.bitsPerPixel = 24;
}

// Answers 0 when bytes holds a JPEG worth keeping, 1 when the JPEG is too large, and 2 when the
// image is unsuitable or a step fails. After 1 or 2 the content of bytes must not be used.
int encodeDibAsJpeg(const DecodedRaster& image, std::size_t pngSize, std::vector<uint8_t>& bytes) {
    if (image.bitsPerPixel != 24 || image.height == 0 || image.width == 0 || image.raster.empty()) return 2;
    const std::size_t rowBytes = image.raster.size() / image.height;
    if (rowBytes > std::numeric_limits<uint32_t>::max() || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
        return 2;
    KxmRequestBlock block;
    startBlock(block, kxm::kVersionMinor, kJpegEncoder);
    block.image_header.size = 40;
    block.image_header.width = static_cast<int32_t>(image.width);
    block.image_header.height = static_cast<int32_t>(image.height);
    block.image_header.planes = 1;
    block.image_header.bit_count = 24;
    queueInput(block, image.raster.data(), image.raster.size());
    block.flags = kEncodeOptions;
    query_set<uint32_t>(block, kEncoderField1, 32);
    query_set<uint32_t>(block, kEncoderField2, 32);
    query_set<uint32_t>(block, kEncoderField3, 1);
    query_set<uint32_t>(block, kEncoderField4, 2);
    query_set<uint32_t>(block, kEncoderRowBytes, static_cast<uint32_t>(rowBytes));
    query_set<uint32_t>(block, kEncoderField5, 3);
    try {
        // Must come before queueOutput, because resizing may move the storage whose address the
        // block keeps.
        bytes.resize(pngSize + kJpegSlack, 0);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    queueOutput(block, bytes.data(), bytes.size());
    loadModule(kJpegEncoder);
    if (KxmRequest(&block, kxm::kInitialise) != kxm::kComplete) {
        endSequence(block);
        return 2;
    }
    const int answer = KxmRequest(&block, kxm::kExecute);
    if (answer != kxm::kComplete) {
        endSequence(block);
        return answer == kxm::kOutputReady ? 1 : 2;
    }
    if (KxmRequest(&block, kxm::kEnd) != kxm::kComplete) return 2;
    if (block.output_rear < block.output_front || block.output_rear > block.output_end) return 2;
    const std::size_t jpegLength = static_cast<std::size_t>(block.output_rear - block.output_front);
    // The slack lets a slightly larger JPEG finish, but it is still rejected here. For a PNG of
    // 40000 bytes the buffer has 45000, and a JPEG of 42000 gives 1; one of exactly 40000 is kept.
    if (jpegLength > pngSize) return 1;
    bytes.resize(jpegLength);
    return 0;
}

std::optional<std::vector<uint8_t>> recompressPng(std::span<const uint8_t> png) {
    DecodedRaster image = decodePngToDib(png);
    dropOpaqueAlpha(image);
    std::vector<uint8_t> bytes(png.begin(), png.end());
    // Also covers a failed decode: its empty raster makes the encoder answer 2, so no separate
    // test is needed.
    if (encodeDibAsJpeg(image, png.size(), bytes) != 0) return std::nullopt;
    return bytes;
}

}  // namespace svgpolish::recompress
