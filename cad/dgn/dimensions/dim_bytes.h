#pragma once
// Little-endian cursors over a dimension record's bytes. The reader never leaves its bytes: a
// read past the end is OdError 5, so a count or size that the bytes cannot hold stops the read
// before anything is allocated for it. Doubles follow the element filer's rule: a value whose
// exponent bits are all 0 or all 1 reads as 0.0.

#include <utility>
#include <vector>

#include "cadkit/ge_basic.h"
#include "cadkit/errors.h"
#include "../file/filer.h"

namespace dgn {

class DimReader {
public:
    DimReader(const OdUInt8* bytes, OdUInt32 size) : bytes_(bytes), size_(size) {}
    OdUInt32 position() const { return position_; }
    OdUInt32 size() const { return size_; }
    OdUInt32 left() const { return size_ - position_; }
    const OdUInt8* at(OdUInt32 offset) const { return bytes_ + offset; }
    // OdError 5 unless `count` more bytes are there.
    void need(OdUInt64 count) const;
    void seek(OdUInt32 offset);
    OdUInt8 u8();
    OdUInt16 u16();
    OdUInt32 u32();
    OdUInt64 u64();
    double real();
    OdGePoint3d point3d();
    void bytes(OdUInt8* out, OdUInt32 count);
    // The reals read as 0 that were stored as a NaN, an infinity, a denormal or a negative zero:
    // their offsets in the bytes and their stored bits, appended to `list` while one is given.
    void collectRepairedReals(std::vector<std::pair<OdUInt32, OdUInt64>>* list) { repaired_ = list; }

private:
    const OdUInt8* bytes_;
    OdUInt32 size_;
    OdUInt32 position_ = 0;
    std::vector<std::pair<OdUInt32, OdUInt64>>* repaired_ = nullptr;
};

class DimWriter {
public:
    void u8(OdUInt8 v) { out_.push_back(v); }
    void u16(OdUInt16 v);
    void u32(OdUInt32 v);
    void u64(OdUInt64 v);
    void real(double v);
    void point3d(const OdGePoint3d& p);
    void bytes(const OdUInt8* p, OdUInt32 count) { out_.insert(out_.end(), p, p + count); }
    OdUInt32 position() const { return static_cast<OdUInt32>(out_.size()); }
    const std::vector<OdUInt8>& data() const { return out_; }

private:
    std::vector<OdUInt8> out_;
};

// Three 32-bit values moved in order: the view, text style, dimension and option records keep
// symbologies (style, weight, colour) this way.
struct WordTriple {
    OdUInt32 first = 0;
    OdUInt32 second = 0;
    OdUInt32 third = 0;
    bool operator==(const WordTriple&) const = default;
};
WordTriple readWordTriple(OdDgFiler* filer);
void writeWordTriple(OdDgFiler* filer, const WordTriple& triple);
WordTriple readWordTriple(DimReader& reader);
void writeWordTriple(DimWriter& writer, const WordTriple& triple);

}  // namespace dgn
