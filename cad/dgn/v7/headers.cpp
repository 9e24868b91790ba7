/*
 * Keeps an element's flag and level bits, its range, and the association id and fill colour, which
 * are not header fields but entries of the attributes list, found by user id and checked by
 * dynamic_cast. Changing either one also raises the attributes bit in properties and
 * linkagesChanged, which tells the writer to use the list.
 */
#include "v7/headers.h"

#include "v7/in_stream.h"
#include "v7/out_stream.h"

void CRecHeader::setUndeleted(bool undeleted) {
    if (undeleted)
        headerWord &= OdUInt16(~dgn7::kDeletedBit);
    else
        headerWord |= dgn7::kDeletedBit;
}

void CRecHeader::setLevel(int level) {
    // Bits above 0x3F are dropped, so level 65 is stored as 1; the type and flag bits stay.
    headerWord = OdUInt16((headerWord & ~dgn7::kLevelMask) | (level & dgn7::kLevelMask));
}

void CElHeader::getRange(OdGePoint3d& low, OdGePoint3d& high) const {
    low = rangeLow;
    high = rangeHigh;
}

void CElHeader::setRange(const OdGePoint3d& low, const OdGePoint3d& high) {
    rangeLow = low;
    rangeHigh = high;
}

// The base copy carries fileOffset along too, while attributeIndex and linkagesChanged start at
// their defaults.
CDispHeader::CDispHeader(const CDispHeader& prototype)
    : CElHeader(prototype),
      graphicGroup(prototype.graphicGroup),
      properties(prototype.properties),
      symbology(prototype.symbology) {}

bool CDispHeader::getAssociationId(OdInt32& id) {
    auto* link = dynamic_cast<CAssocAttrib*>(findLinkage(attributes, dgn7::kAssocLinkage));
    // id is left untouched when false is returned.
    if (!link) return false;
    id = OdInt32(link->associationId);
    return true;
}

int CDispHeader::getFillColor() {
    auto* link = dynamic_cast<CFillAttrib*>(findLinkage(attributes, dgn7::kFillLinkage));
    // -1 stands for no fill, since 0 is a colour a linkage can hold.
    return link ? link->fillColor : -1;
}

void CDispHeader::setAssociationId(OdInt32 id) {
    properties |= dgn7::kAttributesPresent;
    linkagesChanged = true;
    CBaseAttrib* found = findLinkage(attributes, dgn7::kAssocLinkage);
    auto* link = dynamic_cast<CAssocAttrib*>(found);
    if (!found) {
        attributes.push_back(std::make_unique<CAssocAttrib>(3, dgn7::kUserDataFlag, dgn7::kAssocLinkage));
        link = static_cast<CAssocAttrib*>(attributes.back().get());
    }
    // A linkage with the association user id but of another kind is left as it is.
    if (link) link->associationId = OdUInt32(id);
}

void CDispHeader::setFillColor(int colour) {
    properties |= dgn7::kAttributesPresent;
    linkagesChanged = true;
    CBaseAttrib* found = findLinkage(attributes, dgn7::kFillLinkage);
    auto* link = dynamic_cast<CFillAttrib*>(found);
    if (!found) {
        attributes.push_back(std::make_unique<CFillAttrib>(7, dgn7::kUserDataFlag, dgn7::kFillLinkage));
        link = static_cast<CFillAttrib*>(attributes.back().get());
    }
    // Keeps the low byte: 300 is stored as 44.
    if (link) link->fillColor = OdUInt8(colour & 0xFF);
}

// Keeps the raw bytes and parses from that copy. The stream is left at the start of the linkages,
// so the caller must seek on.
void CDispHeader::readAttributes(CIsffInStream& stream, OdUInt64 byteCount) {
    OdUInt64 start = stream.position();
    attributeBytes.resize(OdUInt32(byteCount));
    stream.readBytes(attributeBytes.data(), OdUInt32(byteCount));
    stream.seek(start);
    parseLinkages(attributeBytes.data(), attributeBytes.size(), stream.is3d, stream.uorScale, attributes);
}

void CDispHeader::writeAttributes(CIsffOutStream& out) { writeLinkages(out, attributes); }
