#include "linkages.h"

#include <algorithm>
#include <cstring>

#include "cadkit/code_pages.h"
#include "platform/common/byte_order.h"

namespace {
constexpr OdUInt32 kBits13And15 = 0xA000u;

OdBinaryData zeros(OdUInt32 n) {
    OdBinaryData out;
    out.resize(n, 0);
    return out;
}
}  // namespace

// ---- the base ----

OdDgAttributeLinkageHeader OdDgAttributeLinkage::getHeader(bool withSize) const {
    OdDgAttributeLinkageHeader header = header_;
    if (withSize) header.setLinkageSize(4 + getData().size());
    return header;
}

void OdDgAttributeLinkage::setHeader(const OdDgAttributeLinkageHeader& other) {
    header_.setPrimaryId(other.getPrimaryId());
    header_.setWord((header_.getWord() & ~kBits13And15) | (other.getWord() & kBits13And15));
}

void OdDgAttributeLinkage::setRaw(const OdUInt8* block, OdUInt32 length) {
    data_.clear();
    if (!block || length <= 4) {
        header_.setWord(0);
        return;
    }
    header_.setWord(load_le32(block));
    data_.resize(length - 4);
    std::copy(block + 4, block + length, data_.asArrayPtr());
}

// ---- string linkage ----

OdDgAttributeLinkageHeader OdDgStringLinkage::getHeader(bool withSize) const {
    OdDgAttributeLinkageHeader header = header_;
    header.setPrimaryId(dgn::linkageids::kString);
    if (withSize) header.setLinkageSize(14 + 2 * static_cast<OdUInt32>(text_.getLength()));
    return header;
}

OdBinaryData OdDgStringLinkage::getData() const {
    const OdUInt32 units = static_cast<OdUInt32>(text_.getLength());
    const OdDgAttributeLinkageHeader header = getHeader(true);
    OdBinaryData block = zeros(header.getLinkageSize());
    OdUInt8* p = block.asArrayPtr();
    store_le32(p, header.getWord());
    store_le32(p + 4, stringId_);
    store_le32(p + 8, 2 * units + 2);
    p[12] = 0xFF;
    p[13] = 0xFD;
    for (OdUInt32 i = 0; i < units; ++i) store_le16(p + 14 + 2 * i, static_cast<OdUInt16>(text_.c_str()[i]));
    OdBinaryData data;
    data.resize(block.size() - 4);
    std::copy(block.begin() + 4, block.end(), data.asArrayPtr());
    return data;
}

// ---- thickness linkage ----

OdBinaryData OdDgThicknessLinkage::getData() const {
    OdBinaryData data = zeros(12);
    dgn::storeReal(data.asArrayPtr() + 4, thickness_);
    return data;
}

// ---- proxy linkage ----

OdDgAttributeLinkageHeader OdDgProxyLinkage::getHeader(bool withSize) const {
    OdDgAttributeLinkageHeader header = header_;
    header.setPrimaryId(primaryId_);
    if (withSize) header.setLinkageSize(4 + data_.size());
    return header;
}

// ---- B-rep linkage ----

OdDgAttributeLinkageHeader OdDgBrepLinkage::getHeader(bool withSize) const {
    OdDgAttributeLinkageHeader header = header_;
    header.setPrimaryId(dgn::linkageids::kBrep);
    if (withSize) header.setLinkageSize(16);
    return header;
}

OdBinaryData OdDgBrepLinkage::getData() const {
    OdBinaryData data = zeros(12);
    OdUInt8* p = data.asArrayPtr();
    store_le16(p, a_);
    store_le16(p + 2, b_);
    dgn::storeReal(p + 4, c_);
    return data;
}

namespace dgn {

double storedReal(const OdUInt8* p) {
    const OdUInt64 bits = load_le64(p);
    const unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    // A negative zero keeps its sign, so that a record reads back to its own bytes; denormals,
    // infinities and NaNs read as 0.
    if (bits == 0x8000000000000000ull) return -0.0;
    if (exponent == 0 || exponent == 0x7FF) return 0.0;
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

void storeReal(OdUInt8* p, double value) {
    OdUInt64 bits;
    std::memcpy(&bits, &value, 8);
    store_le64(p, bits);
}

OdString decodeStringLinkageText(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 12) return OdString();
    const OdUInt32 n = load_le32(block + 8);
    if (n == 0 || n > length - 12) return OdString();
    const OdUInt8* text = block + 12;
    if (text[0] == 0xFF) {
        if (n < 2) return OdString();
        if (text[1] > 0xF0) {
            const OdUInt32 units = (n - 2) / 2;
            std::u16string wide(units, u'\0');
            for (OdUInt32 i = 0; i < units; ++i) wide[i] = static_cast<char16_t>(load_le16(text + 2 + 2 * i));
            return OdString(wide.c_str(), static_cast<int>(units));
        }
    }
    return cadkit::multiByteToWide(reinterpret_cast<const char*>(text), n, CP_STRING_LINKAGE);
}

OdDgStringLinkagePtr createStringLinkage(OdUInt32 stringId) {
    OdDgStringLinkagePtr linkage = OdDgStringLinkage::createObject();
    linkage->setStringId(stringId);
    return linkage;
}

OdDgBrepLinkagePtr createBrepLinkage(OdUInt16 a, OdUInt16 b, double c) {
    OdDgBrepLinkagePtr linkage = OdDgBrepLinkage::createObject();
    linkage->setA(a);
    linkage->setB(b);
    linkage->setC(c);
    return linkage;
}

OdDgProxyLinkagePtr createProxyLinkage(OdUInt16 primaryId, const OdUInt8* block, OdUInt32 length) {
    OdDgProxyLinkagePtr linkage = OdDgProxyLinkage::createObject();
    linkage->setMadeFor(primaryId);
    linkage->setRaw(block, length);
    return linkage;
}

namespace {
OdDgAttributeLinkageHeader headerOf(const OdUInt8* block) {
    OdDgAttributeLinkageHeader header;
    header.setWord(load_le32(block));
    return header;
}

OdRxObjectPtr makeString(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 12) return OdRxObjectPtr();
    // A byte count past the block is damage: the linkage stays raw rather than losing its text.
    if (load_le32(block + 8) > length - 12) return OdRxObjectPtr();
    // The header is the class's own (22226 with the user-data flag): the stored word's other
    // flags are not taken over, as the text is written back in the class's own form anyway.
    OdDgStringLinkagePtr linkage = OdDgStringLinkage::createObject();
    linkage->setStringId(load_le32(block + 4));
    linkage->setString(decodeStringLinkageText(block, length));
    return OdRxObjectPtr(linkage);
}

OdRxObjectPtr makeThickness(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 16) return OdRxObjectPtr();
    OdDgThicknessLinkagePtr linkage = OdDgThicknessLinkage::createObject();
    linkage->setHeader(headerOf(block));
    linkage->setThickness(dgn::storedReal(block + 8));
    return OdRxObjectPtr(linkage);
}

OdRxObjectPtr makeBrep(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 16) return OdRxObjectPtr();
    OdDgBrepLinkagePtr linkage = OdDgBrepLinkage::createObject();
    linkage->setHeader(headerOf(block));
    linkage->setA(load_le16(block + 4));
    linkage->setB(load_le16(block + 6));
    linkage->setC(dgn::storedReal(block + 8));
    return OdRxObjectPtr(linkage);
}
}  // namespace

LinkageCreator builtinLinkageCreator(OdUInt16 primaryId) {
    switch (primaryId) {
        case linkageids::kString: return &makeString;
        case linkageids::kThickness: return &makeThickness;
        case linkageids::kBrep: return &makeBrep;
        default: return nullptr;
    }
}

OdDgAttributeLinkagePtr makeLinkage(OdUInt16 key, const OdUInt8* block, OdUInt32 length) {
    LinkageCreator creator = nullptr;
    if (!detail::linkageLookup() || !detail::linkageLookup()(key, &creator))
        throw OdError(eNotInitializedYet, OdString(u"LinkageFactory"));
    if (creator)
        if (OdRxObjectPtr made = creator(block, length))
            if (OdDgAttributeLinkagePtr linkage = OdDgAttributeLinkage::queryPtr(made)) return linkage;
    return OdDgAttributeLinkagePtr(createProxyLinkage(key, block, length));
}

}  // namespace dgn
