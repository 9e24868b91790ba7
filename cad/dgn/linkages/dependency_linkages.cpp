/*
 * Turns dependency linkages and reference attach paths from stored bytes into typed objects and
 * back, and finds, loads or replaces an element's dependency by application id. For a dependency,
 * readLinkage takes the header and four 16-bit words and leaves the rest to readRoots, which calls
 * one readRoot overload per root; getData goes the other way through writeRoots and writeRoot.
 * Association points have a layer of their own: a type byte picks the class, and head and tail
 * functions handle the fields on either side of the two ids. Fields are found by position alone,
 * so a reader and its writer must change together.
 */
#include "linkages/dependency_linkages.h"

#include <cstring>
#include <limits>

#include "../elements/element.h"

namespace dgn {
namespace {

// An association is a type byte, 7 head bytes, two 8-byte ids at offsets 8 and 16 and a 16-byte
// tail: 1 + 7 + 16 + 16 = 40.
constexpr OdUInt32 kRecordSize = 40;
// Type 13 has a 20-byte tail, two doubles and 4 fill bytes, which makes 44.
constexpr OdUInt32 kSurfaceRecordSize = 44;

// Numbers without a case, such as 0, 9 and 12, give the unknown kind, whose bytes readAssociation
// keeps so that they can be written back. A new case also needs its branches in the head and tail
// functions.
OdDgAssocPointRootPtr makeAssociation(OdUInt8 type) {
    switch (type) {
        case 1: return OdDgAssocPointRootPtr(OdDgLinearAssociation::createObject());
        case 2: return OdDgAssocPointRootPtr(OdDgIntersectAssociation::createObject());
        case 3: return OdDgAssocPointRootPtr(OdDgArcAssociation::createObject());
        case 4: return OdDgAssocPointRootPtr(OdDgMultilineAssociation::createObject());
        case 5: return OdDgAssocPointRootPtr(OdDgBSplineCurveAssociation::createObject());
        case 6: return OdDgAssocPointRootPtr(OdDgProjectionAssociation::createObject());
        case 7: return OdDgAssocPointRootPtr(OdDgOriginAssociation::createObject());
        case 8: return OdDgAssocPointRootPtr(OdDgIntersect2Association::createObject());
        case 10: return OdDgAssocPointRootPtr(OdDgMeshVertexAssociation::createObject());
        case 11: return OdDgAssocPointRootPtr(OdDgMeshEdgeAssociation::createObject());
        case 13: return OdDgAssocPointRootPtr(OdDgBSplineSurfaceAssociation::createObject());
        default: return OdDgAssocPointRootPtr(OdDgUnknownAssociation::createObject());
    }
}

// Sign-extends a stored word: 0xFFFF gives -1, 0x0005 gives 5. writeHead masks with 0xFFFF to get
// the same word back.
OdInt32 signed16(OdUInt16 v) { return static_cast<OdInt16>(v); }

// Offsets 1 to 7 and 24 on, by kind; the first root's ids at 8 and 16 are read by the caller.
void readHead(StoredReader& in, OdDgAssocPointRoot* a) {
    // Each branch must take exactly 7 bytes, because the ids follow directly. Skipped bytes are
    // not kept; writeHead puts zeros in their place.
    if (auto* x = dynamic_cast<OdDgLinearAssociation*>(a)) {
        in.skip(1);
        x->param1 = in.u16();
        x->param2 = in.u16();
        // A stored zero leaves param3 as the new object was constructed with it.
        if (OdUInt16 p3 = in.u16()) x->param3 = p3;
    } else if (auto* x = dynamic_cast<OdDgIntersectAssociation*>(a)) {
        in.skip(1);
        x->param1 = in.u8();
        in.skip(5);
    } else if (auto* x = dynamic_cast<OdDgArcAssociation*>(a)) {
        in.skip(1);
        x->param1 = signed16(in.u16());
        in.skip(4);
    } else if (auto* x = dynamic_cast<OdDgMultilineAssociation*>(a)) {
        in.skip(1);
        x->param1 = in.u16();
        // One word carries three fields: 0x0205 gives param2 5, packedFlag8 false and packedFlag9
        // true. Bits 10 to 15 are dropped.
        const OdUInt16 packed = in.u16();
        x->param2 = static_cast<OdUInt8>(packed);
        x->packedFlag8 = packed & 0x100u;
        x->packedFlag9 = packed & 0x200u;
        in.skip(2);
    } else if (auto* x = dynamic_cast<OdDgProjectionAssociation*>(a)) {
        in.skip(1);
        x->param1 = in.u16();
        x->param2 = in.u16();
        in.skip(2);
    } else if (auto* x = dynamic_cast<OdDgOriginAssociation*>(a)) {
        in.skip(1);
        x->param1 = signed16(in.u16());
        in.skip(4);
    } else if (auto* x = dynamic_cast<OdDgIntersect2Association*>(a)) {
        // The byte at offset 1 is param2 and the one at offset 2 is param1; writeHead has the same
        // crossed order.
        x->param2 = in.u8();
        x->param1 = in.u8();
        x->param3 = in.u8();
        x->param4 = in.u16();
        x->param5 = in.u16();
    } else if (dynamic_cast<OdDgMeshVertexAssociation*>(a) || dynamic_cast<OdDgMeshEdgeAssociation*>(a)) {
        in.skip(3);
        const OdUInt32 p1 = in.u32();
        if (auto* v = dynamic_cast<OdDgMeshVertexAssociation*>(a)) v->param1 = p1;
        if (auto* e = dynamic_cast<OdDgMeshEdgeAssociation*>(a)) e->param1 = p1;
    } else {
        in.skip(7);  // the B-spline kinds
    }
}

// Takes what follows the ids: 20 bytes for the B-spline surface, 16 for the other kinds.
// Associations in a list follow each other without a length, so a wrong total here would shift the
// next root.
void readTail(StoredReader& in, OdDgAssocPointRoot* a) {
    if (auto* x = dynamic_cast<OdDgLinearAssociation*>(a)) {
        x->param4 = in.u16();
        in.skip(14);
    } else if (auto* x = dynamic_cast<SecondAssociationRoot*>(a)) {
        // These kinds use the whole tail for a second pair of ids.
        x->elementId2 = in.u64();
        x->refAttachId2 = in.u64();
    } else if (auto* x = dynamic_cast<OdDgArcAssociation*>(a)) {
        x->value = in.real();
        in.skip(8);
    } else if (auto* x = dynamic_cast<OdDgMultilineAssociation*>(a)) {
        x->value = in.real();
        x->param3 = in.u16();
        in.skip(6);
    } else if (auto* x = dynamic_cast<OdDgBSplineCurveAssociation*>(a)) {
        x->value = in.real();
        in.skip(8);
    } else if (auto* x = dynamic_cast<OdDgProjectionAssociation*>(a)) {
        x->value = in.real();
        in.skip(8);
    } else if (dynamic_cast<OdDgOriginAssociation*>(a)) {
        in.skip(16);
    } else if (auto* x = dynamic_cast<OdDgMeshVertexAssociation*>(a)) {
        // A mesh edge has its double in these 8 bytes; skipping them here puts param2 at offset 32
        // in both mesh kinds.
        in.skip(8);
        x->param2 = in.u32();
        in.skip(4);
    } else if (auto* x = dynamic_cast<OdDgMeshEdgeAssociation*>(a)) {
        x->value = in.real();
        x->param2 = in.u32();
        in.skip(4);
    } else if (auto* x = dynamic_cast<OdDgBSplineSurfaceAssociation*>(a)) {
        x->value = in.real();
        x->value2 = in.real();
        in.skip(4);
    }
}

// Mirrors readHead branch by branch, 7 bytes each, with zeros where the reader skips.
void writeHead(StoredWriter& out, const OdDgAssocPointRoot* a) {
    if (auto* x = dynamic_cast<const OdDgLinearAssociation*>(a)) {
        out.u8(0);
        out.u16(x->param1);
        out.u16(x->param2);
        out.u16(x->param3);
    } else if (auto* x = dynamic_cast<const OdDgIntersectAssociation*>(a)) {
        out.u8(0);
        out.u8(x->param1);
        out.u8(0);
        out.u32(0);
    } else if (auto* x = dynamic_cast<const OdDgArcAssociation*>(a)) {
        out.u8(0);
        out.u16(static_cast<OdUInt32>(x->param1) & 0xFFFFu);
        out.u32(0);
    } else if (auto* x = dynamic_cast<const OdDgMultilineAssociation*>(a)) {
        out.u8(0);
        out.u16(x->param1);
        out.u16(x->param2 | (x->packedFlag8 ? 0x100u : 0u) | (x->packedFlag9 ? 0x200u : 0u));
        out.u16(0);
    } else if (auto* x = dynamic_cast<const OdDgProjectionAssociation*>(a)) {
        out.u8(0);
        out.u16(x->param1);
        out.u16(x->param2);
        out.u16(0);
    } else if (auto* x = dynamic_cast<const OdDgOriginAssociation*>(a)) {
        out.u8(0);
        out.u16(static_cast<OdUInt32>(x->param1) & 0xFFFFu);
        out.u32(0);
    } else if (auto* x = dynamic_cast<const OdDgIntersect2Association*>(a)) {
        out.u8(x->param2);
        out.u8(x->param1);
        out.u8(x->param3);
        out.u16(x->param4);
        out.u16(x->param5);
    } else if (dynamic_cast<const OdDgMeshVertexAssociation*>(a) || dynamic_cast<const OdDgMeshEdgeAssociation*>(a)) {
        out.u8(0);
        out.u16(0);
        const auto* v = dynamic_cast<const OdDgMeshVertexAssociation*>(a);
        // The condition of this branch admits two classes, so when v is null the object is a mesh
        // edge and the second cast cannot give null.
        out.u32(v ? v->param1 : dynamic_cast<const OdDgMeshEdgeAssociation*>(a)->param1);
    } else {
        for (int i = 0; i < 7; ++i) out.u8(0);
    }
}

void zeros(StoredWriter& out, int n) {
    for (int i = 0; i < n; ++i) out.u8(0);
}

// The unknown kind does not get here, since writeAssociation returns before the call; that is why
// the last branch can stand for the origin kind.
void writeTail(StoredWriter& out, const OdDgAssocPointRoot* a) {
    if (auto* x = dynamic_cast<const OdDgLinearAssociation*>(a)) {
        out.u16(x->param4);
        zeros(out, 14);
    } else if (auto* x = dynamic_cast<const SecondAssociationRoot*>(a)) {
        out.u64(x->elementId2);
        out.u64(x->refAttachId2);
    } else if (auto* x = dynamic_cast<const OdDgArcAssociation*>(a)) {
        out.real(x->value);
        zeros(out, 8);
    } else if (auto* x = dynamic_cast<const OdDgMultilineAssociation*>(a)) {
        out.real(x->value);
        out.u16(x->param3);
        zeros(out, 6);
    } else if (auto* x = dynamic_cast<const OdDgBSplineCurveAssociation*>(a)) {
        out.real(x->value);
        zeros(out, 8);
    } else if (auto* x = dynamic_cast<const OdDgProjectionAssociation*>(a)) {
        out.real(x->value);
        zeros(out, 8);
    } else if (auto* x = dynamic_cast<const OdDgMeshVertexAssociation*>(a)) {
        // The double 0.0 is eight zero bytes, filling the place readTail skips.
        out.real(0.0);
        out.u32(x->param2);
        zeros(out, 4);
    } else if (auto* x = dynamic_cast<const OdDgMeshEdgeAssociation*>(a)) {
        out.real(x->value);
        out.u32(x->param2);
        zeros(out, 4);
    } else if (auto* x = dynamic_cast<const OdDgBSplineSurfaceAssociation*>(a)) {
        out.real(x->value);
        out.real(x->value2);
        zeros(out, 4);
    } else {
        zeros(out, 16);  // the origin kind
    }
}

}  // namespace

// Null when the record ends before the association does. The size is tested once, up front, so the
// head and tail functions read without checks of their own.
OdDgAssocPointRootPtr readAssociation(StoredReader& in) {
    const OdUInt8 type = in.u8();
    // The type byte is already taken, hence the minus 1: type 13 needs 43 more bytes, any other
    // 39.
    if (!in.whole() || in.left() < (type == 13 ? kSurfaceRecordSize : kRecordSize) - 1) return OdDgAssocPointRootPtr();
    OdDgAssocPointRootPtr a = makeAssociation(type);
    if (auto* unknown = dynamic_cast<OdDgUnknownAssociation*>(a.get())) {
        unknown->storedType = type;
        in.bytes(kRecordSize - 1, unknown->keptBytes);
        const OdUInt8* kept = unknown->keptBytes.getPtr();
        // keptBytes starts after the type byte, so the ids at record offsets 8 and 16 are at 7 and
        // 15 here.
        unknown->setElementId(load_le64(kept + 7));
        unknown->setRefAttachId(load_le64(kept + 15));
        return a;
    }
    readHead(in, a.get());
    a->setElementId(in.u64());
    a->setRefAttachId(in.u64());
    readTail(in, a.get());
    return a;
}

// The unknown kind goes first because its type byte comes from storedType, not from getType.
void writeAssociation(StoredWriter& out, const OdDgAssocPointRoot* a) {
    if (auto* unknown = dynamic_cast<const OdDgUnknownAssociation*>(a)) {
        // The kept bytes as read, with the first root's ids as they are now, so a translated id
        // is not lost; a new one writes zeros around its ids.
        OdUInt8 rest[kRecordSize - 1] = {};
        if (unknown->keptBytes.size() == kRecordSize - 1)
            std::memcpy(rest, unknown->keptBytes.getPtr(), kRecordSize - 1);
        store_le64(rest + 7, a->getElementId());
        store_le64(rest + 15, a->getRefAttachId());
        out.u8(unknown->storedType);
        out.append(rest, kRecordSize - 1);
        return;
    }
    out.u8(a->getType() & 0xFFu);
    writeHead(out, a);
    out.u64(a->getElementId());
    out.u64(a->getRefAttachId());
    writeTail(out, a);
}

namespace {

// The fewest bytes a root of each kind takes: a count read from the record is checked against
// what is left with these before anything is reserved.
constexpr OdUInt32 minimumSize(const OdUInt64*) { return 8; }
// The pointer argument serves to pick the overload by root type; it is passed as null and not
// read.
constexpr OdUInt32 minimumSize(const ElementIdVRoot*) { return 16; }
// A surface association takes 44, but this is a lower bound; readAssociation tests the exact size.
constexpr OdUInt32 minimumSize(const OdDgAssocPointRootPtr*) { return kRecordSize; }
constexpr OdUInt32 minimumSize(const AssocPointIRoot*) { return kRecordSize + 8; }
constexpr OdUInt32 minimumSize(const FarElementIdRoot*) { return 16; }
constexpr OdUInt32 minimumSize(const FarElementIdVRoot*) { return 24; }
// The count, 4 fill bytes and the double. A path may have no ids, so readRoot checks those itself.
constexpr OdUInt32 minimumSize(const PathRoot*) { return 16; }

// Roots of fixed size answer true even if the record ran out; readRoots tests in.whole() after
// each one.
bool readRoot(StoredReader& in, OdUInt64& r) {
    r = in.u64();
    return true;
}
bool readRoot(StoredReader& in, ElementIdVRoot& r) {
    r.elementId = in.u64();
    r.value = in.real();
    return true;
}
bool readRoot(StoredReader& in, OdDgAssocPointRootPtr& r) {
    r = readAssociation(in);
    return !r.isNull();
}
bool readRoot(StoredReader& in, AssocPointIRoot& r) {
    r.association = readAssociation(in);
    r.intValue1 = static_cast<OdInt32>(in.u32());
    r.intValue2 = static_cast<OdInt32>(in.u32());
    return !r.association.isNull();
}
bool readRoot(StoredReader& in, FarElementIdRoot& r) {
    r.elementId = in.u64();
    r.refAttachId = in.u64();
    return true;
}
bool readRoot(StoredReader& in, FarElementIdVRoot& r) {
    r.elementId = in.u64();
    r.value = in.real();
    r.refAttachId = in.u64();
    return true;
}
bool readRoot(StoredReader& in, PathRoot& r) {
    const OdInt32 n = static_cast<OdInt32>(in.u32());
    in.skip(4);
    r.value = in.real();
    // This count also comes from the record, so it is tested before the resize: 3 ids need 24
    // bytes and are refused when 16 are left. Zero gives an empty path.
    if (n < 0 || !in.fits(static_cast<OdUInt64>(n), 8)) return false;
    r.elementIds.resize(static_cast<size_t>(n));
    for (OdUInt64& id : r.elementIds) id = in.u64();
    return true;
}

void writeRoot(StoredWriter& out, OdUInt64 r) { out.u64(r); }
void writeRoot(StoredWriter& out, const ElementIdVRoot& r) {
    out.u64(r.elementId);
    out.real(r.value);
}
// A root without an association must still fill its place, because the root count includes it and
// the next root is found by position. A new unknown association stands in for it.
void writeAssociationOrNew(StoredWriter& out, const OdDgAssocPointRootPtr& a) {
    if (a.isNull()) {
        writeAssociation(out, OdDgUnknownAssociation::createObject().get());
        return;
    }
    writeAssociation(out, a.get());
}
void writeRoot(StoredWriter& out, const OdDgAssocPointRootPtr& r) { writeAssociationOrNew(out, r); }
void writeRoot(StoredWriter& out, const AssocPointIRoot& r) {
    writeAssociationOrNew(out, r.association);
    out.u32(static_cast<OdUInt32>(r.intValue1));
    out.u32(static_cast<OdUInt32>(r.intValue2));
}
void writeRoot(StoredWriter& out, const FarElementIdRoot& r) {
    out.u64(r.elementId);
    out.u64(r.refAttachId);
}
void writeRoot(StoredWriter& out, const FarElementIdVRoot& r) {
    out.u64(r.elementId);
    out.real(r.value);
    out.u64(r.refAttachId);
}
void writeRoot(StoredWriter& out, const PathRoot& r) {
    // readRoot takes the count as signed, so a larger one would come back negative and be refused.
    if (r.elementIds.size() > static_cast<size_t>(std::numeric_limits<OdInt32>::max()))
        throw OdError(eInvalidInput, OdString(u"dependency path with more ids than its count holds"));
    out.u32(static_cast<OdUInt32>(r.elementIds.size()));
    out.u32(0);
    out.real(r.value);
    for (OdUInt64 id : r.elementIds) out.u64(id);
}

}  // namespace

// Reads into a local vector and swaps at the end, so on false roots_ is unchanged. The fits test
// comes before the allocation: 65535 element ids would need 524280 bytes. The readRoot and
// minimumSize overloads have to stand above this template to be found by its lookup.
template <class Root, OdUInt32 Type>
bool DependencyRoots<Root, Type>::readRoots(StoredReader& in, OdUInt32 count) {
    if (!in.fits(count, minimumSize(static_cast<const Root*>(nullptr)))) return false;
    std::vector<Root> roots(count);
    for (Root& root : roots)
        if (!readRoot(in, root) || !in.whole()) return false;
    roots_.swap(roots);
    return true;
}

template <class Root, OdUInt32 Type>
void DependencyRoots<Root, Type>::writeRoots(StoredWriter& out) const {
    for (const Root& root : roots_) writeRoot(out, root);
}

// The template members are defined in this source, so other sources rely on these instantiations.
// The numbers are the root data types of the flags word. A new root kind needs a line here and its
// own minimumSize, readRoot and writeRoot.
template class DependencyRoots<OdUInt64, 0>;
template class DependencyRoots<ElementIdVRoot, 1>;
template class DependencyRoots<OdDgAssocPointRootPtr, 2>;
template class DependencyRoots<AssocPointIRoot, 3>;
template class DependencyRoots<FarElementIdRoot, 4>;
template class DependencyRoots<FarElementIdVRoot, 5>;
template class DependencyRoots<PathRoot, 6>;

}  // namespace dgn

// Gives the record without its header word. The count field has 16 bits, in which 65536 roots
// would read as 0, so the check comes before anything is written.
OdBinaryData OdDgDependencyLinkage::getData() const {
    if (getRootCount() > 0xFFFFu)
        throw OdError(eInvalidInput, OdString(u"dependency linkage with more than 65535 roots"));
    dgn::StoredWriter out;
    out.u16(appId_);
    out.u16(appValue_);
    out.u16(flags_);
    out.u16(getRootCount());
    writeRoots(out);
    return out.bytes();
}

// Expects the header word first. The fields are assigned after the roots have been read, so a
// refused record leaves the object as it was.
bool OdDgDependencyLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdUInt16 appId = in.u16();
    const OdUInt16 appValue = in.u16();
    const OdUInt16 flags = in.u16();
    const OdUInt16 count = in.u16();
    // Roots of another type would be split at the wrong places. Flags 0x1800 shifted right by 10
    // give 6, which the path linkage takes and the other six refuse.
    if (!in.whole() || ((flags >> 10) & 0xFu) != getRootDataType()) return false;
    if (!readRoots(in, count)) return false;
    header_ = header;
    appId_ = appId;
    appValue_ = appValue;
    flags_ = flags;
    return true;
}

bool OdDgReferenceAttachPathLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdInt32 word1 = static_cast<OdInt32>(in.u32());
    const OdInt32 word2 = static_cast<OdInt32>(in.u32());
    const OdInt32 n = static_cast<OdInt32>(in.u32());
    // The sign is tested before the cast, which would turn -1 into a huge count. Nothing of the
    // object has changed when this returns false.
    if (!in.whole() || n < 0 || !in.fits(static_cast<OdUInt64>(n), 8)) return false;
    header_ = header;
    word1_ = word1;
    word2_ = word2;
    for (OdInt32 i = 0; i < n; ++i) ids_.push_back(in.u64());
    return true;
}

OdBinaryData OdDgReferenceAttachPathLinkage::getData() const {
    if (ids_.size() > static_cast<size_t>(std::numeric_limits<OdInt32>::max()))
        throw OdError(eInvalidInput, OdString(u"reference attach path with more ids than its count holds"));
    dgn::StoredWriter out;
    out.u32(static_cast<OdUInt32>(word1_));
    out.u32(static_cast<OdUInt32>(word2_));
    out.u32(static_cast<OdUInt32>(ids_.size()));
    for (OdUInt64 id : ids_) out.u64(id);
    return out.bytes();
}

namespace dgn {
namespace {
OdDgAttributeLinkagePtrArray dependenciesOf(const OdDgElement* element) {
    OdDgAttributeLinkagePtrArray list;
    element->getLinkagesById(linkageids::kDependency, list);
    return list;
}
// The application id is the first data word of every dependency record, typed or kept as read.
int positionOf(const OdDgAttributeLinkagePtrArray& list, OdUInt16 appId) {
    // The first match wins: of two dependencies with the same application id, the later one is not
    // found.
    for (int i = 0; i < list.size(); ++i) {
        const OdBinaryData data = list[i]->getData();
        // Data shorter than the id itself is passed over, not read.
        if (data.size() >= 2 && load_le16(data.getPtr()) == appId) return i;
    }
    return -1;
}
}  // namespace

// The index counts the element's dependency linkages, not all its linkages; -1 means none has this
// id.
int findDependencyByAppId(const OdDgElement* element, OdUInt16 appId) {
    return positionOf(dependenciesOf(element), appId);
}

// The application id of `into` is the search key, so it must be set before the call. eInvalidInput
// means that a record was found but `into` refused it, for instance for its root data type.
OdResult loadDependency(const OdDgElement* element, OdDgDependencyLinkage* into) {
    const OdDgAttributeLinkagePtrArray list = dependenciesOf(element);
    const int at = positionOf(list, into->getAppId());
    if (at < 0) return eKeyNotFound;
    const OdBinaryData data = list[at]->getData();
    // getData leaves out the header word that readLinkage expects, so the whole record is put
    // together again. Going through bytes works for a typed linkage and for one kept as read.
    std::vector<OdUInt8> block(4 + static_cast<size_t>(data.size()));
    store_le32(block.data(), list[at]->getHeader(false).getWord());
    if (data.size()) std::memcpy(block.data() + 4, data.getPtr(), data.size());
    return into->readLinkage(block.data(), static_cast<OdUInt32>(block.size())) ? eOk : eInvalidInput;
}

// Replaces the first dependency with the same application id, or adds the linkage after the
// others.
void storeDependency(OdDgElement* element, const OdDgDependencyLinkage* linkage) {
    (void)linkage->getData();  // refused here, before anything of the element changes
    OdDgAttributeLinkagePtrArray list = dependenciesOf(element);
    const int at = positionOf(list, linkage->getAppId());
    OdDgAttributeLinkagePtr mine(const_cast<OdDgDependencyLinkage*>(linkage));
    if (at < 0)
        list.append(mine);
    else
        list[at] = mine;
    // The dependencies are all taken off and put back in list order, so a replaced one keeps its
    // place among them. The smart pointers in the list keep them alive in between.
    element->removeLinkagesById(linkageids::kDependency);
    for (const OdDgAttributeLinkagePtr& l : list) element->addLinkage(linkageids::kDependency, l.get());
}

// Null both when there is no such dependency and when its record is refused; loadDependency tells
// the two apart.
OdDgDepLinkageElementIdPtr readElementIdDependency(const OdDgElement* element, OdUInt16 appId) {
    OdDgDepLinkageElementIdPtr found = OdDgDepLinkageElementId::createObject();
    found->setAppId(appId);
    if (loadDependency(element, found.get()) != eOk) return OdDgDepLinkageElementIdPtr();
    return found;
}
}  // namespace dgn
