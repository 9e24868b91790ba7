// Interpress IMG files put together for the tests: the identification, the preamble with the
// sizes and resolution, the block header and the coded lines as given, and a bit writer for
// coding lines by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace interpress_testing {

inline void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

// A file of width x height at res/1 per inch whose coded lines (L pixels each, prediction
// distance d) start with a line of type first.
inline std::vector<uint8_t> img_file(uint16_t width, uint16_t height, uint16_t L, uint16_t d, uint8_t first,
                                     const std::vector<uint8_t>& coded, uint16_t res = 300) {
    std::vector<uint8_t> f(514, 0);
    std::memcpy(f.data(), "Interpress/Xerox/2.0/ImgFormat/2.00 ", 36);
    put16(f, 474, height);
    put16(f, 478, width);
    put16(f, 494, res);
    put16(f, 496, 1);
    put16(f, 502 + 6, d);
    put16(f, 502 + 8, L);
    f[502 + 10] = 'p';
    f[502 + 11] = first;
    f.insert(f.end(), coded.begin(), coded.end());
    return f;
}

// Bits, most significant first; bytes() pads the last byte with zeros.
class bits {
public:
    bits& put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (count_ % 8 == 0) out_.push_back(0);
            if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
        return *this;
    }
    bits& nibbles(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) put(v, 4);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return out_; }

private:
    std::vector<uint8_t> out_;
    int count_ = 0;
};

}  // namespace interpress_testing
