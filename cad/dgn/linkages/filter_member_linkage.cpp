/*
 * Converts a filter member record to a number, a type and two texts, and back. The record read
 * begins with its header word, while the data written leaves the header out. Members are assigned
 * only after the whole record has been taken into locals, so a rejected record leaves the object
 * as it was. setData is the same read with a false result turned into an exception.
 */
#include "linkages/filter_member_linkage.h"

#include <string>

#include "linkages/stored_fields.h"

namespace {
constexpr OdUInt32 kBits13And15 = 0xA000u;

OdString textOf(const OdBinaryData& bytes) {
    // The length is passed explicitly because the stored texts carry no terminator.
    return OdString::fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.getPtr()), bytes.size()));
}
}  // namespace

OdDgFilterMemberLinkage::OdDgFilterMemberLinkage() { header_.setPrimaryId(22237); }

void OdDgFilterMemberLinkage::setHeader(const OdDgAttributeLinkageHeader& other) {
    header_.setWord((header_.getWord() & ~kBits13And15) | (other.getWord() & kBits13And15));
}

OdBinaryData OdDgFilterMemberLinkage::getData() const {
    const std::string a = first_.toUtf8();
    const std::string b = second_.toUtf8();
    dgn::StoredWriter out;
    out.u32(number_);
    out.u16(static_cast<OdUInt16>(type_));
    out.u16(0);
    out.u32(static_cast<OdUInt32>(a.size()));
    out.u32(static_cast<OdUInt32>(b.size()));
    out.u32(static_cast<OdUInt32>(a.size() + b.size()));
    // Padding is counted from here, not from the start of the data: texts of 5 and 6 bytes make
    // 11, so 5 zero bytes follow.
    const OdUInt32 textStart = out.size();
    out.append(reinterpret_cast<const OdUInt8*>(a.data()), static_cast<OdUInt32>(a.size()));
    out.append(reinterpret_cast<const OdUInt8*>(b.data()), static_cast<OdUInt32>(b.size()));
    out.padFrom(textStart, 8);
    return out.bytes();
}

bool OdDgFilterMemberLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    if (!block || length <= 4) return false;
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdUInt32 number = in.u32();
    const OdInt16 type = static_cast<OdInt16>(in.u16());
    in.skip(2);
    const OdUInt32 a = in.u32();
    const OdUInt32 b = in.u32();
    in.skip(4);
    // Each length is checked against the bytes left before anything is taken.
    if (!in.whole() || !in.fits(a, 1)) return false;
    OdBinaryData first, second;
    in.bytes(a, first);
    // Checked only now, because the first text has already used part of the bytes left.
    if (!in.fits(b, 1)) return false;
    in.bytes(b, second);
    if (!in.whole()) return false;
    header_.setWord(header.getWord());
    number_ = number;
    type_ = type;
    if (a) first_ = textOf(first);
    if (b) second_ = textOf(second);
    return true;
}

void OdDgFilterMemberLinkage::setData(const OdUInt8* block, OdUInt32 length) {
    if (!readLinkage(block, length)) throw OdError(eInvalidInput);
}
