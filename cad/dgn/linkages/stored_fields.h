#pragma once
// Field by field over the stored bytes of one linkage or X-attribute: little-endian integers,
// doubles under the zero rule on reading. A read past the end gives 0 and marks the reader short,
// so a creator checks once at the end and declines a record that was too short for its fields.

#include <cstring>

#include "cadkit/array.h"
#include "../elements/linkages.h"
#include "platform/common/byte_order.h"

namespace dgn {

class StoredReader {
public:
    StoredReader(const OdUInt8* bytes, OdUInt32 length) : p_(bytes), n_(bytes ? length : 0) {}

    // Whether every read so far found its bytes.
    bool whole() const { return whole_; }
    OdUInt32 left() const { return n_ - at_; }
    OdUInt32 offset() const { return at_; }

    OdUInt8 u8() { return take(1) ? p_[at_ - 1] : 0; }
    OdUInt16 u16() { return take(2) ? load_le16(p_ + at_ - 2) : 0; }
    OdUInt32 u32() { return take(4) ? load_le32(p_ + at_ - 4) : 0; }
    OdUInt64 u64() { return take(8) ? load_le64(p_ + at_ - 8) : 0; }
    double real() { return take(8) ? storedReal(p_ + at_ - 8) : 0.0; }
    void skip(OdUInt32 n) { take(n); }
    // n bytes into out; on a short record out is left empty. The count is checked against what is
    // left before anything is allocated.
    void bytes(OdUInt32 n, OdBinaryData& out) {
        out.clear();
        if (!take(n)) return;
        out.resize(static_cast<int>(n));
        if (n) std::memcpy(out.asArrayPtr(), p_ + at_ - n, n);
    }
    // Whether n items of `size` bytes each still fit: a count read from the record is checked with
    // this before anything is reserved for it.
    bool fits(OdUInt64 n, OdUInt32 size) const { return n * size <= left(); }

private:
    bool take(OdUInt32 n) {
        if (n > n_ - at_) {
            whole_ = false;
            at_ = n_;
            return false;
        }
        at_ += n;
        return true;
    }
    const OdUInt8* p_;
    OdUInt32 n_;
    OdUInt32 at_ = 0;
    bool whole_ = true;
};

class StoredWriter {
public:
    void u8(OdUInt32 v) { out_.append(static_cast<OdUInt8>(v)); }
    void u16(OdUInt32 v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(OdUInt32 v) {
        u16(v);
        u16(v >> 16);
    }
    void u64(OdUInt64 v) {
        u32(static_cast<OdUInt32>(v));
        u32(static_cast<OdUInt32>(v >> 32));
    }
    void real(double v) {
        OdUInt8 b[8];
        storeReal(b, v);
        append(b, 8);
    }
    void append(const OdUInt8* p, OdUInt32 n) {
        for (OdUInt32 i = 0; i < n; ++i) out_.append(p[i]);
    }
    void append(const OdBinaryData& d) { append(d.getPtr(), static_cast<OdUInt32>(d.size())); }
    // Zero bytes up to a multiple of `unit` counted from `from`.
    void padFrom(OdUInt32 from, OdUInt32 unit) {
        while ((static_cast<OdUInt32>(out_.size()) - from) % unit) u8(0);
    }
    OdUInt32 size() const { return static_cast<OdUInt32>(out_.size()); }
    const OdBinaryData& bytes() const { return out_; }

private:
    OdBinaryData out_;
};

}  // namespace dgn
