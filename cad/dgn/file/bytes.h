/*
 * Builds and splits integers one byte at a time with shifts, so the result does not depend on the
 * host's byte order.
 */
#pragma once
// Little-endian integers on kit streams.

#include "cadkit/stream_buf.h"

namespace dgn {

inline OdUInt32 readU32(OdStreamBuf* s) {
    OdUInt8 b[4];
    s->getBytes(b, 4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return static_cast<OdUInt32>(b[0]) | (static_cast<OdUInt32>(b[1]) << 8) | (static_cast<OdUInt32>(b[2]) << 16) |
           (static_cast<OdUInt32>(b[3]) << 24);
}
inline OdUInt64 readU64(OdStreamBuf* s) {
    // Read in its own statement because the operands of | have no fixed evaluation order, and the
    // low half comes first in the stream.
    const OdUInt64 low = readU32(s);
    return low | (static_cast<OdUInt64>(readU32(s)) << 32);
}
inline void writeU32(OdStreamBuf* s, OdUInt32 v) {
    // 0x12345678 goes out as 78 56 34 12.
    const OdUInt8 b[4] = {static_cast<OdUInt8>(v), static_cast<OdUInt8>(v >> 8), static_cast<OdUInt8>(v >> 16),
                          static_cast<OdUInt8>(v >> 24)};
    s->putBytes(b, 4);
}
inline void writeU64(OdStreamBuf* s, OdUInt64 v) {
    writeU32(s, static_cast<OdUInt32>(v));
    writeU32(s, static_cast<OdUInt32>(v >> 32));
}
// The caller guarantees four readable bytes at p, which needs no alignment.
inline OdUInt32 loadU32(const OdUInt8* p) {
    return static_cast<OdUInt32>(p[0]) | (static_cast<OdUInt32>(p[1]) << 8) | (static_cast<OdUInt32>(p[2]) << 16) |
           (static_cast<OdUInt32>(p[3]) << 24);
}

}  // namespace dgn
