#pragma once
// The byte-level vocabulary every font object shares: the serialisation interface, big-endian
// writers and readers, 4-byte alignment and the OpenType table checksum.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace svgpolish::fonts {

using Bytes = std::vector<uint8_t>;

// Every font object serialises itself; its owner concatenates the bytes.
class ICanConvertToBytes {
public:
    virtual ~ICanConvertToBytes() = default;
    virtual Bytes toBytes() const = 0;

protected:
    ICanConvertToBytes() = default;
    ICanConvertToBytes(const ICanConvertToBytes&) = default;
    ICanConvertToBytes& operator=(const ICanConvertToBytes&) = default;
};

void writeUInt8(Bytes& out, uint8_t v);
void writeUInt16BE(Bytes& out, uint16_t v);
void writeInt16BE(Bytes& out, int16_t v);
void writeUInt32BE(Bytes& out, uint32_t v);
void appendBytes(Bytes& out, std::span<const uint8_t> bytes);

// The characters of a string as bytes, without terminator.
Bytes stringBytes(std::string_view text);

// Appends 0 to 3 zero bytes so that the length becomes a multiple of 4.
void padTo4(Bytes& bytes);

// Sum of the big-endian 32-bit words of the bytes (zero-padded to a multiple of 4), modulo 2^32.
uint32_t tableChecksum(std::span<const uint8_t> bytes);

// Unchecked readers: the caller has verified that offset + size lies inside the span.
uint16_t readUInt16BE(std::span<const uint8_t> bytes, size_t offset);
uint32_t readUInt32BE(std::span<const uint8_t> bytes, size_t offset);

// Rewrites four bytes in place, most significant first.
void putUInt32BE(std::span<uint8_t> bytes, size_t offset, uint32_t v);

}  // namespace svgpolish::fonts
