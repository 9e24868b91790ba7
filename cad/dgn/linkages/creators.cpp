#include "linkages/creators.h"

#include "linkages/linkage_classes.h"
#include "platform/common/byte_order.h"

namespace {

// A 16-bit word of the record at `offset`, or false when the record ends before it.
bool wordAt(const OdUInt8* block, OdUInt32 length, OdUInt32 offset, OdUInt16* word) {
    if (!block || length < offset + 2) return false;
    *word = load_le16(block + offset);
    return true;
}

// A class that keeps the record as read, made through its descriptor. A record of its header
// word alone has nothing to keep (and the raw form would lose its primary id): it stays a proxy.
template <class T>
OdRxObjectPtr kept(const OdUInt8* block, OdUInt32 length) {
    if (!block || length <= 4) return OdRxObjectPtr();
    OdSmartPtr<T> linkage = T::createObject();
    linkage->setRaw(block, length);
    return OdRxObjectPtr(linkage);
}

// A fixed-layout class whose readLinkage says whether it took the record.
template <class T>
OdRxObjectPtr read(const OdUInt8* block, OdUInt32 length) {
    OdSmartPtr<T> linkage = T::createObject();
    if (!linkage->readLinkage(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}

OdRxObjectPtr makeNote(const OdUInt8* block, OdUInt32 length) {
    OdDgNoteLinkagePtr linkage = OdDgNoteLinkage::createObject();
    if (!linkage->readNoteRecord(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}

// Kind byte 6 (the low byte of the first data word) is the text white space linkage, any other
// the bit mask.
OdRxObjectPtr makeWhiteSpaceOrMask(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 5) return OdRxObjectPtr();
    if (block[4] == 6) return read<OdDgTextWhiteSpaceLinkage>(block, length);
    return read<OdDgBitMaskLinkage>(block, length);
}

// The DMRS record: a 16-bit flag word, then table number, row key (16 + 8 bits) and row type.
OdRxObjectPtr makeDmrs(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 8) return OdRxObjectPtr();
    OdDgDMRSLinkagePtr linkage = OdDgDMRSLinkage::createObject();
    OdDgAttributeLinkageHeader header;
    header.setWord(load_le16(block));
    linkage->setHeader(header);
    linkage->setTableNumber(load_le16(block + 2));
    linkage->setRowKey(load_le16(block + 4) | OdUInt32{block[6]} << 16);
    linkage->setRowType(block[7]);
    return OdRxObjectPtr(linkage);
}

OdRxObjectPtr makeDb(const OdUInt8* block, OdUInt32 length) {
    if (!block || length < 4) return OdRxObjectPtr();
    OdDgAttributeLinkageHeader header;
    header.setWord(load_le32(block));
    const int type = dgn::databaseTypeOf(header.getPrimaryId());
    if (type < 0) return OdRxObjectPtr();
    OdDgDBLinkagePtr linkage = OdDgDBLinkage::createWithType(static_cast<OdUInt32>(type));
    if (!linkage->readLinkage(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}

// Primary id 22224 by the root data type in bits 10 to 13 of the flags word at offset 8; a
// record whose roots are not all there stays a proxy.
OdRxObjectPtr makeDependency(const OdUInt8* block, OdUInt32 length) {
    OdUInt16 flags = 0;
    if (!wordAt(block, length, 8, &flags)) return OdRxObjectPtr();
    switch ((flags >> 10) & 0xF) {
        case 0: return read<OdDgDepLinkageElementId>(block, length);
        case 1: return read<OdDgDepLinkageElementIdV>(block, length);
        case 2: return read<OdDgDepLinkageAssocPoint>(block, length);
        case 3: return read<OdDgDepLinkageAssocPointI>(block, length);
        case 4: return read<OdDgDepLinkageFarElementId>(block, length);
        case 5: return read<OdDgDepLinkageFarElementIdV>(block, length);
        case 6: return read<OdDgDepLinkagePath>(block, length);
        default: return OdRxObjectPtr();
    }
}

}  // namespace

namespace dgn {

LinkageCreator linkageCreatorFor(OdUInt16 primaryId) {
    if (LinkageCreator builtin = builtinLinkageCreator(primaryId)) return builtin;
    if (databaseTypeOf(primaryId) >= 0) return &makeDb;
    switch (primaryId) {
        case linkageids::kDmrs: return &makeDmrs;
        case linkageids::kFill: return &createFillLinkage;
        case linkageids::kNote: return &makeNote;
        case linkageids::kDependency: return &makeDependency;
        case linkageids::kTextWhiteSpace: return &makeWhiteSpaceOrMask;
        case linkageids::kDoubleArray: return &read<OdDgDoubleArrayLinkage>;
        case linkageids::kSeedPoints: return &read<OdDgSeedPointsLinkage>;
        case linkageids::kBoundaryClip: return &read<OdDgBoundaryClipLinkage>;
        case linkageids::kFilterMember: return &read<OdDgFilterMemberLinkage>;
        case linkageids::kDimension: return &createDimensionLinkage;
        case linkageids::kSheetModel: return &kept<OdDgSheetModelLinkage>;
        case linkageids::kSheetAnnotation: return &kept<OdDgSheetAnnotationScaleLinkage>;
        case linkageids::kReferencePath: return &read<OdDgReferenceAttachPathLinkage>;
        case linkageids::kSheetExtension: return &kept<OdDgSheetModelExtensionLinkage>;
        case linkageids::kByteArray: return &read<OdDgByteArrayLinkage>;
        case linkageids::kTextIndentation: return &kept<OdDgTextIndentationLinkage>;
        case linkageids::kMaterial: return &read<OdDgMaterialLinkage>;
        case linkageids::kLineStyleMod: return &read<OdDgLineStyleModificationLinkage>;
        case linkageids::kOle: return &read<OdDgOleLinkage>;
        case linkageids::kPattern: return &createPatternLinkage;
        default: return nullptr;
    }
}

}  // namespace dgn
