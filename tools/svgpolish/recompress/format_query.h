#pragma once
// Image format identification over a request block: looks at the bytes queued in the block's
// input queue and reports the format's type code, the image header and, on request, the colour
// table, comment, page count and format details. Runs inside the program; no module is involved.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kestrix/kxm_abi.h"

// 1: identified with every requested item found; 0: not identified, or refused, or an item is
// missing (the block's status tells which).
int KxmQuery(KxmRequestBlock* block);

namespace svgpolish::recompress {

// Fields of the query area, by their offset from its start (the block's opcode parameters).
namespace query {
constexpr std::size_t kPhotoCdRecord = 0x04, kDetailFlags = 0x24, kOptionFlags = 0x28, kJbigPageCount = 0x2C,
                      kJbigAssociation = 0x30, kRequested = 0x34, kFound = 0x38, kFileLength = 0x3C, kSecondPage = 0x44,
                      kPageCount = 0x48, kTiffJpegOffset = 0x4C, kSampling = 0x50, kLayout = 0x54, kModel = 0x58,
                      kBits = 0x59, kWidth = 0x5A, kHeight = 0x5C, kRowBytes = 0x5E, kLayoutDetail = 0x60,
                      kKxmBytes = 0x64, kPointTransform = 0x66, kTiffOrder = 0x67, kRecord5 = 0x68,
                      kTiffCompression = 0x6C, kTiffPhotometric = 0x70, kTiffDirectory = 0x74, kPdfVersion = 0x78,
                      kTiffStripOffset = 0x7C, kTiffStripBytes = 0x80, kTiffOrientation = 0x84, kJp2Planes = 0x88,
                      kJpegOffset = 0x8C;
constexpr std::size_t kAreaSize = 0x90;
}  // namespace query

// Found and requested item bits.
namespace item {
constexpr uint32_t header_size = 0x1, width = 0x2, height = 0x4, planes = 0x8, bits = 0x10, type = 0x20,
                   image_size = 0x40, x_resolution = 0x80, y_resolution = 0x100, colours_used = 0x200,
                   colours_important = 0x400, file_length = 0x800, page_count = 0x2000, comment = 0x4000,
                   colour_table = 0x8000, tiff_jpeg = 0x10000, kxm_segment = 0x20000, png_layout = 0x40000,
                   photo_cd = 0x80000;
}

template <class T>
T query_get(const KxmRequestBlock& b, std::size_t offset) {
    T v;
    std::memcpy(&v, b.opcode_parameters + offset, sizeof v);
    return v;
}
template <class T>
void query_set(KxmRequestBlock& b, std::size_t offset, T v) {
    std::memcpy(b.opcode_parameters + offset, &v, sizeof v);
}

// The four characters of a type code as the header's type word holds them.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

}  // namespace svgpolish::recompress
