// Hand-made EXIF blocks for the tests and the fuzz corpus: a TIFF structure in either byte order
// with IFDs that point at each other and maker notes of the recognised layouts, laid out by the
// builder so that every offset is right unless a test makes it wrong on purpose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace exif_testing {

using bytes = std::vector<uint8_t>;

struct entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    bytes data;              // the value in the block's byte order
    int32_t points_to = -1;  // a LONG whose value is the offset of this IFD of the block
    // A value that depends on where it lands (a maker note): given its offset from the TIFF
    // header, its bytes. Called once with 0 for the size.
    std::function<bytes(uint32_t at)> make;
};

class block {
public:
    explicit block(bool big_endian = false) : mm_(big_endian) {}
    bool big_endian() const { return mm_; }

    entry u16(uint16_t tag, std::vector<uint32_t> values) const;
    entry u32(uint16_t tag, std::vector<uint32_t> values) const;
    entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator) const;
    entry ascii(uint16_t tag, const std::string& text) const;  // NUL added
    entry undefined(uint16_t tag, const bytes& data) const;
    entry pointer(uint16_t tag, int32_t ifd) const;
    entry raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_field) const;
    entry note(std::function<bytes(uint32_t at)> make) const;  // MakerNote, UNDEFINED

    // Adds an IFD; its index. IFD 0 is the first added; next links the chain.
    int32_t add(std::vector<entry> entries, int32_t next = -1);
    // The TIFF header and the IFDs in the order added, each followed by its out-of-line values.
    bytes build() const;

private:
    bool mm_;
    std::vector<std::vector<entry>> ifds_;
    std::vector<int32_t> next_;
};

// One IFD laid out at offset `at` (as offsets of the structure count), entries with their data
// after the directory; next is its link.
bytes ifd_bytes(bool big_endian, const std::vector<entry>& entries, uint32_t at, uint32_t next = 0);

void put16(bytes& out, uint32_t v, bool big_endian);
void put32(bytes& out, uint32_t v, bool big_endian);

// Maker notes of the recognised layouts, as functions of where the note lands.
// A plain IFD, offsets from the TIFF header.
std::function<bytes(uint32_t)> plain_note(bool big_endian, std::vector<entry> entries);
// A signature prefix (padded with zeros to prefix_length) and an IFD, offsets from the TIFF header.
std::function<bytes(uint32_t)> prefixed_note(const bytes& signature, uint32_t prefix_length, bool big_endian,
                                             std::vector<entry> entries);
// "Nikon" 00 02 ..., a TIFF header of its own and an IFD with offsets from that header.
std::function<bytes(uint32_t)> inner_tiff_note(bool big_endian, std::vector<entry> entries);
// "FUJIFILM", the little-endian offset 12 and an IFD with offsets from the note's start.
std::function<bytes(uint32_t)> offset_note(std::vector<entry> entries);

// A JPEG stream: SOI, the segments given (marker, payload), then the rest of a JPEG file after
// its SOI.
bytes jpeg_with_segments(const std::vector<std::pair<uint16_t, bytes>>& segments, const bytes& jpeg_after_soi);

}  // namespace exif_testing
