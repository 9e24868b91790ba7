#pragma once
// Dependency linkages (22224): an application id and value, a flags word (copy option in bits 8
// and 9, root data type in bits 10 to 13) and the roots of one of seven kinds; the associations
// that the two association kinds hold as roots; the reference attach path (22257).

#include <vector>

#include "cadkit/array.h"
#include "linkage_classes.h"
#include "stored_fields.h"

// A point defined on another element. Every kind names a first root (element id and reference
// attachment id, 0 for the same model); the other fields are kept and written back as read.
class OdDgAssocPointRoot : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgAssocPointRoot, IFACE)
    virtual OdUInt32 getType() const = 0;
    virtual OdUInt64 getElementId() const { return elementId_; }
    virtual void setElementId(OdUInt64 id) { elementId_ = id; }
    virtual OdUInt64 getRefAttachId() const { return refAttachId_; }
    virtual void setRefAttachId(OdUInt64 id) { refAttachId_ = id; }

private:
    OdUInt64 elementId_ = 0;
    OdUInt64 refAttachId_ = 0;
};
typedef OdSmartPtr<OdDgAssocPointRoot> OdDgAssocPointRootPtr;

// Type codes 0, 9, 12 and 14 to 255: the 39 bytes behind the type byte, kept. It reports type 0
// but writes back the type byte it was read with (0 for a new one).
class OdDgUnknownAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgUnknownAssociation, COUNTED)
    OdUInt32 getType() const override { return 0; }
    OdBinaryData getKeptBytes() const { return keptBytes; }
    OdUInt8 storedType = 0;
    OdBinaryData keptBytes;
};

class OdDgLinearAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgLinearAssociation, COUNTED)
    OdUInt32 getType() const override { return 1; }
    OdUInt16 param1 = 0, param2 = 0, param3 = 1, param4 = 0;
};

namespace dgn {
// The second root of the two intersection kinds.
struct SecondAssociationRoot {
    OdUInt64 getElementId2() const { return elementId2; }
    void setElementId2(OdUInt64 id) { elementId2 = id; }
    OdUInt64 getRefAttachId2() const { return refAttachId2; }
    void setRefAttachId2(OdUInt64 id) { refAttachId2 = id; }
    OdUInt64 elementId2 = 0, refAttachId2 = 0;
};
}  // namespace dgn

class OdDgIntersectAssociation : public OdDgAssocPointRoot, public dgn::SecondAssociationRoot {
public:
    ODDG_RX_FAMILY(OdDgIntersectAssociation, COUNTED)
    OdUInt32 getType() const override { return 2; }
    OdUInt8 param1 = 0;
};

class OdDgArcAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgArcAssociation, COUNTED)
    OdUInt32 getType() const override { return 3; }
    OdInt32 param1 = 1;  // a 16-bit signed value
    double value = 0.0;
};

class OdDgMultilineAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgMultilineAssociation, COUNTED)
    OdUInt32 getType() const override { return 4; }
    OdUInt16 param1 = 0;
    OdUInt8 param2 = 0;
    bool packedFlag8 = false, packedFlag9 = false;
    double value = 0.0;
    OdUInt16 param3 = 0;
};

class OdDgBSplineCurveAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgBSplineCurveAssociation, COUNTED)
    OdUInt32 getType() const override { return 5; }
    double value = 0.0;
};

class OdDgProjectionAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgProjectionAssociation, COUNTED)
    OdUInt32 getType() const override { return 6; }
    OdUInt16 param1 = 0, param2 = 0;
    double value = 0.0;
};

class OdDgOriginAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgOriginAssociation, COUNTED)
    OdUInt32 getType() const override { return 7; }
    OdInt32 param1 = 0;  // a 16-bit signed value
};

class OdDgIntersect2Association : public OdDgAssocPointRoot, public dgn::SecondAssociationRoot {
public:
    ODDG_RX_FAMILY(OdDgIntersect2Association, COUNTED)
    OdUInt32 getType() const override { return 8; }
    OdUInt8 param1 = 0, param2 = 0, param3 = 0;
    OdUInt16 param4 = 0, param5 = 0;
};

class OdDgMeshVertexAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgMeshVertexAssociation, COUNTED)
    OdUInt32 getType() const override { return 10; }
    OdUInt32 param1 = 0, param2 = 0;
};

class OdDgMeshEdgeAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgMeshEdgeAssociation, COUNTED)
    OdUInt32 getType() const override { return 11; }
    OdUInt32 param1 = 0, param2 = 0;
    double value = 0.0;
};

class OdDgBSplineSurfaceAssociation : public OdDgAssocPointRoot {
public:
    ODDG_RX_FAMILY(OdDgBSplineSurfaceAssociation, COUNTED)
    OdUInt32 getType() const override { return 13; }
    double value = 0.0, value2 = 0.0;
};

namespace dgn {
// One association record: 44 bytes for type 13, 40 for every other. Null when the record ends
// before its bytes do (nothing is allocated for a record that is not there).
OdDgAssocPointRootPtr readAssociation(StoredReader& in);
void writeAssociation(StoredWriter& out, const OdDgAssocPointRoot* association);

struct ElementIdVRoot {
    OdUInt64 elementId = 0;
    double value = 0.0;
};
struct FarElementIdRoot {
    OdUInt64 elementId = 0;
    OdUInt64 refAttachId = 0;
};
struct FarElementIdVRoot {
    OdUInt64 elementId = 0;
    double value = 0.0;
    OdUInt64 refAttachId = 0;
};
struct PathRoot {
    double value = 0.0;
    std::vector<OdUInt64> elementIds;
};
struct AssocPointIRoot {
    OdDgAssocPointRootPtr association;
    OdInt32 intValue1 = 0;
    OdInt32 intValue2 = 0;
};
}  // namespace dgn

class OdDgDependencyLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgDependencyLinkage, IFACE)
    virtual OdUInt16 getAppId() const { return appId_; }
    virtual void setAppId(OdUInt16 v) { appId_ = v; }
    virtual OdUInt16 getAppValue() const { return appValue_; }
    virtual void setAppValue(OdUInt16 v) { appValue_ = v; }
    virtual bool getFlagBit1() const { return flags_ & 0x2u; }
    virtual bool getFlagBit2() const { return flags_ & 0x4u; }
    virtual bool getFlagBit14() const { return flags_ & 0x4000u; }
    virtual bool getFlagBit15() const { return flags_ & 0x8000u; }
    virtual OdUInt32 getCopyOption() const { return (flags_ >> 8) & 3u; }
    virtual void setFlagBit1(bool on) { setBit(0x2u, on); }
    virtual void setFlagBit2(bool on) { setBit(0x4u, on); }
    virtual void setFlagBit14(bool on) { setBit(0x4000u, on); }
    virtual void setFlagBit15(bool on) { setBit(0x8000u, on); }
    virtual void setCopyOption(OdUInt32 option) {
        flags_ = static_cast<OdUInt16>((flags_ & ~0x300u) | (option & 3u) << 8);
    }
    virtual OdUInt32 getRootDataType() const = 0;
    virtual OdUInt32 getRootCount() const = 0;
    OdUInt16 flags() const { return flags_; }

    // Application id, application value, flags, the root count and the roots. OdError 5 for more
    // than 65535 roots, or a count inside a root too big for its field: nothing is cut short.
    OdBinaryData getData() const override;
    // False (the record stays a proxy) for a record whose type bits are not this kind's, or that
    // ends before its roots do; a count is checked against the bytes left before it is used.
    bool readLinkage(const OdUInt8* block, OdUInt32 length);

protected:
    explicit OdDgDependencyLinkage(OdUInt32 rootType)
        : OwnIdLinkage(dgn::linkageids::kDependency), flags_(static_cast<OdUInt16>(0x100u | rootType << 10)) {}
    virtual bool readRoots(dgn::StoredReader& in, OdUInt32 count) = 0;
    virtual void writeRoots(dgn::StoredWriter& out) const = 0;

private:
    void setBit(OdUInt32 mask, bool on) { flags_ = static_cast<OdUInt16>(on ? flags_ | mask : flags_ & ~mask); }
    OdUInt16 appId_ = 0;
    OdUInt16 appValue_ = 0;
    OdUInt16 flags_;
};
typedef OdSmartPtr<OdDgDependencyLinkage> OdDgDependencyLinkagePtr;

namespace dgn {
// The root list of one kind: reading, writing, and the accessors (OdError 28 for an index not
// below the count).
template <class Root, OdUInt32 Type>
class DependencyRoots : public OdDgDependencyLinkage {
public:
    OdUInt32 getRootDataType() const override { return Type; }
    OdUInt32 getRootCount() const override { return static_cast<OdUInt32>(roots_.size()); }
    virtual Root getRoot(OdUInt32 index) const { return roots_.at(checked(index)); }
    virtual void setRoot(OdUInt32 index, const Root& root) { roots_[checked(index)] = root; }
    virtual void removeRoot(OdUInt32 index) { roots_.erase(roots_.begin() + checked(index)); }
    virtual void addRoot(const Root& root) { roots_.push_back(root); }

protected:
    DependencyRoots() : OdDgDependencyLinkage(Type) {}
    bool readRoots(StoredReader& in, OdUInt32 count) override;
    void writeRoots(StoredWriter& out) const override;

private:
    size_t checked(OdUInt32 index) const {
        if (index >= roots_.size()) throw OdError(eInvalidIndex);
        return index;
    }
    std::vector<Root> roots_;
};
}  // namespace dgn

#define DGN_DEPENDENCY_KIND(N, ROOT, TYPE)              \
    class N : public dgn::DependencyRoots<ROOT, TYPE> { \
    public:                                             \
        ODDG_RX_FAMILY(N, COUNTED)                      \
    };                                                  \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DEPENDENCY_KIND(OdDgDepLinkageElementId, OdUInt64, 0)
DGN_DEPENDENCY_KIND(OdDgDepLinkageElementIdV, dgn::ElementIdVRoot, 1)
DGN_DEPENDENCY_KIND(OdDgDepLinkageAssocPoint, OdDgAssocPointRootPtr, 2)
DGN_DEPENDENCY_KIND(OdDgDepLinkageAssocPointI, dgn::AssocPointIRoot, 3)
DGN_DEPENDENCY_KIND(OdDgDepLinkageFarElementId, dgn::FarElementIdRoot, 4)
DGN_DEPENDENCY_KIND(OdDgDepLinkageFarElementIdV, dgn::FarElementIdVRoot, 5)
DGN_DEPENDENCY_KIND(OdDgDepLinkagePath, dgn::PathRoot, 6)
#undef DGN_DEPENDENCY_KIND

// Primary id 22257: two words kept as read and the element ids of a path through nested
// reference attachments.
class OdDgReferenceAttachPathLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgReferenceAttachPathLinkage, COUNTED)
    OdDgReferenceAttachPathLinkage() : OwnIdLinkage(dgn::linkageids::kReferencePath) {}
    // False for a record that ends before its ids (the count is checked first).
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdUInt32 getPathLength() const { return static_cast<OdUInt32>(ids_.size()); }
    // 0 at or past the length; the setter and the remover ignore such an index.
    virtual OdUInt64 getPathElement(OdUInt32 index) const { return index < ids_.size() ? ids_[index] : 0; }
    virtual void setPathElement(OdUInt64 id, OdUInt32 index) {
        if (index < ids_.size()) ids_[index] = id;
    }
    virtual void removePathElement(OdUInt32 index) {
        if (index < ids_.size()) ids_.erase(ids_.begin() + index);
    }
    virtual void addPathElement(OdUInt64 id) { ids_.push_back(id); }
    OdInt32 pathWord1() const { return word1_; }
    OdInt32 pathWord2() const { return word2_; }
    // The two words, the count and the ids; OdError 5 past 0x7FFFFFFF ids.
    OdBinaryData getData() const override;

private:
    OdInt32 word1_ = 0;
    OdInt32 word2_ = 1;
    std::vector<OdUInt64> ids_;
};
typedef OdSmartPtr<OdDgReferenceAttachPathLinkage> OdDgReferenceAttachPathLinkagePtr;

class OdDgElement;

namespace dgn {
// The position among the element's dependency linkages (in stored order, proxies included) of the
// first whose application id is `appId`, or -1.
int findDependencyByAppId(const OdDgElement* element, OdUInt16 appId);
// Reads that linkage into `into` (the one with into's application id): 0, 26 when the element has
// none, 5 when its record is not of into's kind or is cut short (into keeps its fields then).
OdResult loadDependency(const OdDgElement* element, OdDgDependencyLinkage* into);
// Stores `linkage` in place of the element's dependency linkage with its application id, or adds
// it after the others; the other linkages stay as they were. Write check as for any linkage; a
// linkage that cannot be written (OdError 5) leaves the element unchanged.
void storeDependency(OdDgElement* element, const OdDgDependencyLinkage* linkage);
// The element-id dependency of the element with that application id, or null when it has none or
// it is of another kind.
OdDgDepLinkageElementIdPtr readElementIdDependency(const OdDgElement* element, OdUInt16 appId);
}  // namespace dgn
