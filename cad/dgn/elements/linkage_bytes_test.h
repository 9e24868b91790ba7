#pragma once
// Byte runs for the element record and linkage tests, packed by hand so that the library's own
// writers are not their oracle.

#include <vector>

#include "cadkit/array.h"

namespace dgn::testing {

using Bytes = std::vector<OdUInt8>;

// n little-endian bytes of v appended.
inline void put(Bytes& b, OdUInt64 v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<OdUInt8>(v >> (8 * i)));
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes bytesOf(const OdBinaryData& d) { return Bytes(d.begin(), d.end()); }

// A user-data linkage of `size` bytes (word form, size - 2 a multiple of 2) with a filler byte.
inline Bytes userLinkage(OdUInt16 id, OdUInt32 size, OdUInt8 fill = 0xAB) {
    Bytes b;
    put(b, ((size - 2) / 2) | 0x1000u | (OdUInt32{id} << 16), 4);
    b.resize(size, fill);
    return b;
}

}  // namespace dgn::testing
