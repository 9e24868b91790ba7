#include "dimension_linkages.h"

#include <cmath>

#include "stored_fields.h"

using dgn::StoredReader;
using dgn::StoredWriter;

namespace {

// The header word handed over, the type word checked; false when it is not `type`.
bool openRecord(OdDgDimensionLinkage& linkage, StoredReader& in, OdUInt32 type) {
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    if (in.u16() != type || !in.whole()) return false;
    linkage.setHeader(header);
    return true;
}

// What is left after the fields, kept; false for a record short of its fields.
bool closeRecord(StoredReader& in, OdBinaryData& tail) {
    if (!in.whole()) return false;
    in.bytes(in.left(), tail);
    return true;
}

}  // namespace

// ---- overall ----

void OdDgDimensionOverallLinkage::setOverallValueC(double v) {
    c_ = v;
    setBit(3, std::fabs(v) > 1e-10);
}
void OdDgDimensionOverallLinkage::copyOverallFrom(const OdDgDimensionOverallLinkage& other) {
    if (other.hasOverallValueC()) setOverallValueC(other.c_);
    if (other.hasOverallValueA()) setOverallValueA(other.a_);
    if (other.hasOverallValueB()) setOverallValueB(other.b_);
}
bool OdDgDimensionOverallLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 0)) return false;
    kept16_ = in.u16();
    kept32_ = in.u32();
    presence_ = in.u32();
    if (presence_ & 2u) a_ = in.real();
    if (presence_ & 4u) b_ = in.u16();
    if (presence_ & 8u) c_ = in.real();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionOverallLinkage::getData() const {
    StoredWriter out;
    out.u16(0);
    out.u16(kept16_);
    out.u32(kept32_);
    out.u32(presence_);
    if (presence_ & 2u) out.real(a_);
    if (presence_ & 4u) out.u16(b_);
    if (presence_ & 8u) out.real(c_);
    out.append(tail_);
    return out.bytes();
}

// ---- segment ----

bool OdDgDimensionSegmentLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 1)) return false;
    kept16_ = in.u16();
    kept32_ = in.u32();
    presence_ = in.u32();
    if (presence_ & 1u) a_ = in.real();
    if (presence_ & 2u) b_ = in.u32();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionSegmentLinkage::getData() const {
    StoredWriter out;
    out.u16(1);
    out.u16(kept16_);
    out.u32(kept32_);
    out.u32(presence_);
    if (presence_ & 1u) out.real(a_);
    if (presence_ & 2u) out.u32(b_);
    out.append(tail_);
    return out.bytes();
}

// ---- point ----

bool OdDgDimensionPointLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 2)) return false;
    presence_ = in.u32();
    for (int n = 0; n < 3; ++n)
        if (presence_ & (2u << n)) abc_[n] = in.u32();
    if (presence_ & 16u) d_ = in.real();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionPointLinkage::getData() const {
    StoredWriter out;
    out.u16(2);
    out.u32(presence_);
    for (int n = 0; n < 3; ++n)
        if (presence_ & (2u << n)) out.u32(abc_[n]);
    if (presence_ & 16u) out.real(d_);
    out.append(tail_);
    return out.bytes();
}

// ---- segment flags ----

bool OdDgDimensionSegmentFlagsLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 3)) return false;
    kept16_ = in.u16();
    word_ = in.u32();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionSegmentFlagsLinkage::getData() const {
    StoredWriter out;
    out.u16(3);
    out.u16(kept16_);
    out.u32(word_);
    out.append(tail_);
    return out.bytes();
}

// ---- text item ----

void OdDgDimensionTextItemLinkage::setStringBytes(const OdBinaryData& bytes) {
    if (bytes.size() > 4095) throw OdError(eInvalidInput);
    string_ = bytes;
}
bool OdDgDimensionTextItemLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 5)) return false;
    kept16_ = in.u16();
    words_[0] = in.u32();
    words_[1] = in.u32();
    const OdInt16 bits = static_cast<OdInt16>(in.u16());
    words_[2] = in.u32();
    const double x = in.real();
    const double y = in.real();
    point_ = OdGePoint2d(x, y);
    for (double& v : values_) v = in.real();
    // A negative or ragged length cannot be written back as read: the record stays a proxy.
    if (bits < 0 || bits % 8) return false;
    in.bytes(static_cast<OdUInt32>(bits / 8), string_);
    separator_ = in.u16();
    if (!in.whole() || in.left() < 4) return false;
    OdDgAttributeLinkageHeader embedded;
    embedded.setWord(load_le32(block + in.offset()));
    const OdUInt32 size = embedded.getLinkageSize();
    if (size < 4 || size > in.left()) return false;
    in.bytes(size, attributes_);
    number_ = in.u16();
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionTextItemLinkage::getData() const {
    StoredWriter out;
    out.u16(5);
    out.u16(kept16_);
    out.u32(words_[0]);
    out.u32(words_[1]);
    out.u16(static_cast<OdUInt32>(string_.size() * 8));
    out.u32(words_[2]);
    out.real(point_.x);
    out.real(point_.y);
    for (double v : values_) out.real(v);
    out.append(string_);
    out.u16(separator_);
    out.append(attributes_);
    out.u16(number_);
    out.append(tail_);
    return out.bytes();
}

// ---- info ----

OdDgDimensionInfoLinkage::OdDgDimensionInfoLinkage() {
    values_[6] = 1.0;
    values_[13] = 1.0;
    values_[16] = 3.5;
    values_[18] = 1.0;
}
OdUInt32 OdDgDimensionInfoLinkage::fieldWidth(int bit) {
    switch (bit) {
        case 0:
        case 1:
        case 5:
        case 15: return 2;
        case 10:
        case 19: return 4;
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 13:
        case 14:
        case 16:
        case 18: return 8;
        default: return 0;
    }
}
void OdDgDimensionInfoLinkage::setHasField(int bit, bool on) {
    if (!fieldWidth(bit)) return;
    presence_ = on ? presence_ | (1u << bit) : presence_ & ~(1u << bit);
    tail_.clear();
}
void OdDgDimensionInfoLinkage::setWordField(int bit, OdUInt32 v) {
    const OdUInt32 w = fieldWidth(bit);
    if (w != 2 && w != 4) return;
    words_[bit] = w == 2 ? (v & 0xFFFFu) : v;
    setHasField(bit, true);
}
void OdDgDimensionInfoLinkage::setValueField(int bit, double v) {
    if (fieldWidth(bit) != 8) return;
    values_[bit] = v;
    setHasField(bit, true);
}
void OdDgDimensionInfoLinkage::copyInfoFrom(const OdDgDimensionInfoLinkage& other) {
    for (int bit = 0; bit < 32; ++bit) {
        if (!other.hasField(bit)) continue;
        if (fieldWidth(bit) == 8)
            setValueField(bit, other.values_[bit]);
        else
            setWordField(bit, other.words_[bit]);
    }
}
bool OdDgDimensionInfoLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    if (!openRecord(*this, in, 6)) return false;
    in.u16();  // the byte count: the writer counts the fields again
    reserved_ = in.u32();
    presence_ = in.u32();
    for (int bit = 0; bit < 32; ++bit) {
        if (!((presence_ >> bit) & 1u)) continue;
        switch (fieldWidth(bit)) {
            case 2: words_[bit] = in.u16(); break;
            case 4: words_[bit] = in.u32(); break;
            case 8: values_[bit] = in.real(); break;
            default: break;
        }
    }
    return closeRecord(in, tail_);
}
OdBinaryData OdDgDimensionInfoLinkage::getData() const {
    OdUInt32 count = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((presence_ >> bit) & 1u) count += fieldWidth(bit);
    StoredWriter out;
    out.u16(6);
    out.u16(count);
    out.u32(reserved_);
    out.u32(presence_);
    for (int bit = 0; bit < 32; ++bit) {
        if (!((presence_ >> bit) & 1u)) continue;
        switch (fieldWidth(bit)) {
            case 2: out.u16(words_[bit]); break;
            case 4: out.u32(words_[bit]); break;
            case 8: out.real(values_[bit]); break;
            default: break;
        }
    }
    if (!tail_.isEmpty()) {
        out.append(tail_);
    } else {
        const OdUInt32 left = count % 8;
        if (left == 4) out.u32(0);
        if (left == 2) out.u16(0);
    }
    return out.bytes();
}

namespace dgn {

namespace {
template <class T>
OdRxObjectPtr readAs(const OdUInt8* block, OdUInt32 length) {
    OdSmartPtr<T> linkage = T::createObject();
    if (!linkage->readLinkage(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}
}  // namespace

OdRxObjectPtr createDimensionLinkage(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 6) return OdRxObjectPtr();
    switch (load_le16(block + 4)) {
        case 0: return readAs<OdDgDimensionOverallLinkage>(block, length);
        case 1: return readAs<OdDgDimensionSegmentLinkage>(block, length);
        case 2: return readAs<OdDgDimensionPointLinkage>(block, length);
        case 3: return readAs<OdDgDimensionSegmentFlagsLinkage>(block, length);
        case 5: return readAs<OdDgDimensionTextItemLinkage>(block, length);
        case 6: return readAs<OdDgDimensionInfoLinkage>(block, length);
        default: return OdRxObjectPtr();
    }
}

}  // namespace dgn
