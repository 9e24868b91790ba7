#pragma once
// Wraps an OpenType font with CFF outlines as WOFF 1.0: tables stored uncompressed, in the input's
// directory order, with the input's checksums and 4-byte alignment; no metadata or private block.

#include <cstdint>
#include <span>
#include <vector>

namespace svgpolish::fonts {

class OtfToWoff {
public:
    // Throws std::runtime_error: "OTF contains no font tables", "OTF does not contain CFF data", or
    // "OTF is truncated" when the directory points past the given bytes or the tables do not
    // follow it back to back, 4-byte aligned.
    explicit OtfToWoff(std::span<const uint8_t> otfBytes);
    virtual ~OtfToWoff() = default;

    std::span<const uint8_t> woffBytes() const { return woff_; }
    uint32_t woffLength() const { return static_cast<uint32_t>(woff_.size()); }
    uint16_t numTables() const { return numTables_; }

private:
    std::vector<uint8_t> woff_;
    size_t tableDirectoryPosition_ = 44;
    uint16_t numTables_ = 0;
};

}  // namespace svgpolish::fonts
