#pragma once
// Named groups: a header (type 110) with its settings and names, and components (type 111) whose
// dependency linkages (22224, application id 9998) list the members by handle path. The members
// are read from the components on first use and, once changed, written back as new components
// just before the header is written; a group nobody changed keeps the components it was read
// with. The header draws its members (the one-handle ones that name an element of its database,
// in display order) and its extents are theirs.
//
// The reference drawing asks dgn::namedGroupHasMember whether a group names an element.

#include <vector>

#include "cadkit/gi_drawable.h"
#include "../elements/complex.h"
#include "../elements/element_general.h"

namespace dgn {
// The application id of a named group's member linkages, and the string ids of its two texts.
constexpr OdUInt16 kNamedGroupAppId = 9998;
constexpr OdUInt32 kNamedGroupNameString = 43;
constexpr OdUInt32 kNamedGroupSecondString = 44;
// A group lists at most this many members; a file that names more is read that far, with a
// warning, and keeps its components as read.
constexpr std::size_t kMaxNamedGroupMembers = 1u << 20;
}  // namespace dgn

class OdDgNamedGroupItem {
public:
    virtual ~OdDgNamedGroupItem() = default;
    std::vector<OdUInt64> path;
    OdUInt32 memberFlags = 0;
    bool option1 = true, option2 = true, option3 = true;
    // Same path, handle by handle; flags and options do not count.
    bool operator==(const OdDgNamedGroupItem& other) const { return path == other.path; }
};

class OdDgNamedGroupComponentImpl : public CDGElementGeneral {
public:
    OdDgNamedGroupComponentImpl();
    // No data of its own: whatever a file holds there is kept and written back.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdBinaryData body;
};

class OdDgNamedGroupHeaderImpl : public CDGComplexGeneral {
public:
    OdDgNamedGroupHeaderImpl();
    // 164 bytes: a reserved word, groupFlags, groupSettings, switch1, switch2 and 37 reserved
    // words; a shorter body is kept as read.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    void writeLinkageData(OdDgFiler* filer) override;
    // Members saved first, so the component count written is the new one.
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;
    OdUInt32 componentCountForWrite() const override;

    // Reads the members from the components once.
    void loadMembers() const;
    // Replaces the components by new ones of the members, when they changed: one linkage of
    // one-handle members, one of two-handle members, one per longer path. Members with an empty
    // path are not written.
    void saveMembers();
    // The display array: the one-handle members found in the database, sorted by priority.
    void rebuildDisplay() const;

    OdUInt32 reserved0 = 0;
    OdUInt32 groupFlags = 0;
    OdUInt32 groupSettings = 0;
    OdUInt16 switch1 = 0, switch2 = 0;
    OdUInt32 reserved[37] = {};
    OdString name, secondText;
    bool rawBody = false;
    OdBinaryData body;

    mutable std::vector<OdDgNamedGroupItem> members;
    mutable bool membersLoaded = false;
    mutable bool membersModified = false;
    mutable bool displayOutOfDate = true;
    struct DisplayItem {
        OdDgElementId id;
        OdInt32 priority = 0;
    };
    mutable std::vector<DisplayItem> displayArray;
};

class OdDgNamedGroupComponent : public OdDgElement {
    ODDG_RX_FAMILY(OdDgNamedGroupComponent, ELEM)
    DGN_ELEMENT_PAIR(111, 0)
};
typedef OdSmartPtr<OdDgNamedGroupComponent> OdDgNamedGroupComponentPtr;

class OdDgNamedGroupHeader : public OdDgElement {
    ODDG_RX_FAMILY(OdDgNamedGroupHeader, ELEM)
    DGN_ELEMENT_PAIR(110, 0)
    OdUInt32 getSettingA() const;
    void setSettingA(OdUInt32 v);
    OdUInt32 getSettingB() const;
    void setSettingB(OdUInt32 v);
    OdUInt32 getSettingC() const;
    void setSettingC(OdUInt32 v);
    bool getAllowDuplicates() const;
    void setAllowDuplicates(bool on);
    bool getAllowFarReferences() const;
    void setAllowFarReferences(bool on);
    // Bits 0x02, 0x08, 0x10 and 0x20 by bit.
    bool getOptionBit(OdUInt32 mask) const;
    void setOptionBit(OdUInt32 mask, bool on);
    bool getSwitch1() const;
    void setSwitch1(bool on);
    bool getSwitch2() const;
    void setSwitch2(bool on);
    OdString getName() const;
    void setName(const OdString& name);
    OdString getSecondText() const;
    void setSecondText(const OdString& text);

    OdUInt32 getMemberCount() const;
    // False (nothing changed) for a far reference while they are not allowed, or a copy of a
    // member while duplicates are not.
    bool addMember(const OdDgNamedGroupItem& member);
    // A default member past the end.
    OdDgNamedGroupItem getMember(OdUInt32 index) const;
    bool setMember(const OdDgNamedGroupItem& member, OdUInt32 index);
    bool deleteMember(OdUInt32 index);

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    // The union of the members' extents; 0 also when no member gave any.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;

private:
    OdDgNamedGroupHeaderImpl* group() const { return static_cast<OdDgNamedGroupHeaderImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgNamedGroupHeader> OdDgNamedGroupHeaderPtr;

namespace dgn {
// Whether the element is a named group that lists the handle as a one-handle member. False for
// anything else.
bool namedGroupHasMember(const OdDgElement* group, OdUInt64 handle);
}  // namespace dgn
