// Hand-made TIFF files for the tests and the fuzz corpus: pages of entries and strip data, written
// in either byte order, for structures peer tools will not write (loops, hostile counts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tiff_testing {

using bytes = std::vector<uint8_t>;

struct entry {
    uint16_t tag;
    uint16_t type;                 // 3 SHORT, 4 LONG, 5 RATIONAL (values in pairs), 1/2/7 bytes
    std::vector<uint32_t> values;  // numbers, or bytes for the one-byte types
    uint32_t count = 0;            // 0: values.size() (halved for RATIONAL)
};

struct page {
    std::vector<entry> entries;  // StripOffsets and StripByteCounts are added for the data
    bytes data;                  // one strip; none: no strip entries either
    std::vector<page> subifds;   // written after the page, named by a SubIFDs entry (LONG)
    bool subifd_self = false;    // the SubIFDs entry names the page itself after its sub-IFDs
};

// A classic TIFF of the pages in chain order; with loop the last IFD links back to the first.
bytes tiff_make(const std::vector<page>& pages, bool big_endian = false, bool loop = false);

// An 8-bit page of width x height with the given samples and photometric value and its data.
page simple_page(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits, uint32_t photometric,
                 const bytes& data);

// One Photoshop resource record: "8BIM", id, padded Pascal name, size, data padded to even.
inline bytes psir_record(uint16_t id, const std::string& name, const bytes& data) {
    bytes r{'8', 'B', 'I', 'M', static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    r.push_back(static_cast<uint8_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    if ((name.size() + 1) & 1) r.push_back(0);
    const auto n = static_cast<uint32_t>(data.size());
    for (int k = 3; k >= 0; --k) r.push_back(static_cast<uint8_t>(n >> (8 * k)));
    r.insert(r.end(), data.begin(), data.end());
    if (data.size() & 1) r.push_back(0);
    return r;
}

}  // namespace tiff_testing
