#pragma once
// Little-endian integers on kit streams, over the platform's byte-order helpers. Each value is one
// getBytes or putBytes call, so a read past the end throws 46 and reads nothing, as any stream read.

#include "cadkit/stream_buf.h"
#include "platform/common/byte_order.h"

namespace cadkit {

inline OdUInt16 readLe16(OdStreamBuf* s) {
    OdUInt8 b[2];
    s->getBytes(b, 2);
    return load_le16(b);
}
inline OdUInt32 readLe32(OdStreamBuf* s) {
    OdUInt8 b[4];
    s->getBytes(b, 4);
    return load_le32(b);
}
inline OdUInt64 readLe64(OdStreamBuf* s) {
    OdUInt8 b[8];
    s->getBytes(b, 8);
    return load_le64(b);
}

inline void writeLe16(OdStreamBuf* s, OdUInt16 v) {
    OdUInt8 b[2];
    store_le16(b, v);
    s->putBytes(b, 2);
}
inline void writeLe32(OdStreamBuf* s, OdUInt32 v) {
    OdUInt8 b[4];
    store_le32(b, v);
    s->putBytes(b, 4);
}
inline void writeLe64(OdStreamBuf* s, OdUInt64 v) {
    OdUInt8 b[8];
    store_le64(b, v);
    s->putBytes(b, 8);
}

}  // namespace cadkit
