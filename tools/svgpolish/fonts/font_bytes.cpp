/*
 * Builds and reads big-endian binary data: the writers grow a byte vector at its end, while the
 * readers and putUInt32BE work at an offset whose bytes must already exist.
 */
#include "svgpolish/fonts/font_bytes.h"

#include "platform/common/byte_order.h"

namespace svgpolish::fonts {

void writeUInt8(Bytes& out, uint8_t v) { out.push_back(v); }

void writeUInt16BE(Bytes& out, uint16_t v) { append_be16(out, v); }

// The cast keeps the two's complement bits, so -2 is written as FF FE.
void writeInt16BE(Bytes& out, int16_t v) { writeUInt16BE(out, static_cast<uint16_t>(v)); }

void writeUInt32BE(Bytes& out, uint32_t v) { append_be32(out, v); }

void appendBytes(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes stringBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void padTo4(Bytes& bytes) {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
}

// Unsigned addition wraps, which gives the modulo. The five bytes 01 02 03 04 05 sum as 0x01020304
// + 0x05000000 = 0x06020304.
uint32_t tableChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    // Adding to i avoids size() - 4, which would wrap for spans shorter than a word.
    for (; i + 4 <= bytes.size(); i += 4) sum += readUInt32BE(bytes, i);
    if (i < bytes.size()) {
        // The last partial word counts as if padded with zero bytes.
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < bytes.size() ? bytes[i + k] : 0u);
        sum += word;
    }
    return sum;
}

uint16_t readUInt16BE(std::span<const uint8_t> bytes, size_t offset) { return load_be16(&bytes[offset]); }

uint32_t readUInt32BE(std::span<const uint8_t> bytes, size_t offset) { return load_be32(&bytes[offset]); }

void putUInt32BE(std::span<uint8_t> bytes, size_t offset, uint32_t v) { store_be32(&bytes[offset], v); }

}  // namespace svgpolish::fonts
