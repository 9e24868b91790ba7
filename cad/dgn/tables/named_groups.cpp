/*
 * Keeps a named group as a header record with a fixed field block, two texts and a member list
 * that is stored apart, as dependency linkages on the header's component elements. The list is
 * loaded from the components on first need, edited in memory, and turned back into new components
 * just before the header is written, if it was changed. Each edit marks both the stored members
 * and the display list as out of date. Drawing and extents work from that display list, which is
 * rebuilt on demand from members named by a single id and sorted by priority.
 */
#include "tables/named_groups.h"

#include <algorithm>
#include <cmath>

#include "cadkit/gi_traits.h"
#include "cadkit/path_policy.h"
#include "linkages/dependency_linkages.h"
#include "linkages/stored_fields.h"

namespace {

// Three words, two shorts and 37 words: 12 + 4 + 148 = 164 bytes. It has to match what readData
// takes and writeData puts out, since readData cuts the body at this offset.
constexpr OdUInt32 kHeaderBytes = 164;
constexpr OdUInt32 kAllowDuplicates = 0x01;
constexpr OdUInt32 kAllowFar = 0x04;

// Member flags are stored as a double. The negated test also catches NaN, and both tests come
// before the cast because converting a value out of range is undefined. 3.7 gives 3; -1 and
// 4294967296 give 0.
OdUInt32 flagsFromValue(double v) {
    if (!(v >= 0.0) || v > 4294967295.0) return 0;
    return static_cast<OdUInt32>(v);
}

// Gives the three linkage classes saveMembers creates the same application id, value and copy
// option, leaving the roots as the only thing for the caller to add.
template <class Linkage>
OdSmartPtr<Linkage> newMemberLinkage() {
    OdSmartPtr<Linkage> linkage = Linkage::createObject();
    linkage->setAppId(dgn::kNamedGroupAppId);
    linkage->setAppValue(0);
    linkage->setCopyOption(2);
    return linkage;
}

}  // namespace

// ---- component ----

OdDgNamedGroupComponentImpl::OdDgNamedGroupComponentImpl() {
    recordType = 111;
    recordSubType = 0;
    header().type = 111;
}

// The component's own body is carried as plain bytes. The members sit in its linkages, which
// loadMembers reads.
OdResult OdDgNamedGroupComponentImpl::readData(OdDgFiler* filer) {
    body = dgn::readRestOfWindow(filer);
    return eOk;
}

void OdDgNamedGroupComponentImpl::writeData(OdDgFiler* filer) const {
    if (!body.isEmpty()) filer->writeBytes(body.getPtr(), body.size());
}

// ---- header ----

OdDgNamedGroupHeaderImpl::OdDgNamedGroupHeaderImpl() {
    recordType = 110;
    recordSubType = 0;
    header().type = 110;
}

OdResult OdDgNamedGroupHeaderImpl::readData(OdDgFiler* filer) {
    body = dgn::readRestOfWindow(filer);
    dgn::StoredReader in(body.getPtr(), static_cast<OdUInt32>(body.size()));
    // The values go into locals first, so a body that turns out too short leaves the object's
    // fields as they were.
    const OdUInt32 r0 = in.u32(), f = in.u32(), s = in.u32();
    const OdUInt16 s1 = in.u16(), s2 = in.u16();
    OdUInt32 words[37];
    for (OdUInt32& w : words) w = in.u32();
    // A body of 100 bytes is kept whole and written back as those 100 bytes. One of 170 fills the
    // fields from the first 164 and leaves 6 in body, which writeData appends after the fields.
    rawBody = !in.whole();
    if (rawBody) {
        cadkit::warning(OdString(u"a named group header shorter than its fields is kept as read"));
        return eOk;
    }
    reserved0 = r0;
    groupFlags = f;
    groupSettings = s;
    switch1 = s1;
    switch2 = s2;
    std::copy(std::begin(words), std::end(words), std::begin(reserved));
    // What follows the fields stays in `body` past them.
    OdBinaryData tail;
    for (int i = static_cast<int>(kHeaderBytes); i < body.size(); ++i) tail.append(body[i]);
    body = tail;
    return eOk;
}

void OdDgNamedGroupHeaderImpl::writeData(OdDgFiler* filer) const {
    // With rawBody set, body already holds the complete record, so writing the fields as well
    // would store the data twice.
    if (!rawBody) {
        // The first word is carried as read: a rewrite keeps the record's bytes.
        filer->writeInt32(static_cast<OdInt32>(reserved0));
        filer->writeInt32(static_cast<OdInt32>(groupFlags));
        filer->writeInt32(static_cast<OdInt32>(groupSettings));
        filer->writeInt16(static_cast<OdInt16>(switch1));
        filer->writeInt16(static_cast<OdInt16>(switch2));
        for (OdUInt32 w : reserved) filer->writeInt32(static_cast<OdInt32>(w));
    }
    if (!body.isEmpty()) filer->writeBytes(body.getPtr(), body.size());
}

// The base has to run first, as it loads the linkages that the two texts are taken from. From then
// on name and secondText are working copies.
OdResult OdDgNamedGroupHeaderImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult result = CDGComplexGeneral::readLinkageData(filer);
    name = getStringLinkage(dgn::kNamedGroupNameString);
    secondText = getStringLinkage(dgn::kNamedGroupSecondString);
    return result;
}

void OdDgNamedGroupHeaderImpl::writeLinkageData(OdDgFiler* filer) {
    // Only a changed text rewrites its linkage, so one read keeps its bytes.
    if (getStringLinkage(dgn::kNamedGroupNameString) != name) setStringLinkage(dgn::kNamedGroupNameString, name);
    if (getStringLinkage(dgn::kNamedGroupSecondString) != secondText)
        setStringLinkage(dgn::kNamedGroupSecondString, secondText);
    // Called last, so that the linkages it writes already include the changed texts.
    CDGComplexGeneral::writeLinkageData(filer);
}

void OdDgNamedGroupHeaderImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    // The components are replaced before the base prepares the header, so that it works from the
    // new set and not from the elements erased here.
    saveMembers();
    CDGComplexGeneral::prepareHeaderForWrite(linkageOffset, recordSize);
}

OdUInt32 OdDgNamedGroupHeaderImpl::componentCountForWrite() const {
    return CDGComplexGeneral::componentCountForWrite();
}

// Fills the list once; later calls return at once. The first call clears both the list and
// membersModified, so a method that edits members has to call this before it makes its change.
void OdDgNamedGroupHeaderImpl::loadMembers() const {
    if (membersLoaded) return;
    membersLoaded = true;
    membersModified = false;
    members.clear();
    bool cut = false;
    // Entries past the limit are dropped one by one while the walk goes on, and cut leads to a
    // single warning at the end instead of one for each.
    auto add = [&](OdDgNamedGroupItem&& item) {
        if (members.size() >= dgn::kMaxNamedGroupMembers) {
            cut = true;
            return;
        }
        members.push_back(std::move(item));
    };
    for (OdDbStub* stub : componentIds()) {
        OdDgElementPtr component = OdDgElementId(stub).openElement(OdDg::kForRead);
        // A component that cannot be opened, or whose implementation is of another kind, is passed
        // over and the rest still load.
        if (!component) continue;
        const auto* general = dynamic_cast<const CDGElementGeneral*>(component->impl());
        if (!general) continue;
        OdDgAttributeLinkagePtrArray linkages;
        general->getLinkagesById(22224, linkages);
        for (const OdDgAttributeLinkagePtr& linkage : linkages) {
            // The linkage class decides the shape of the path: one id, an element id followed by
            // its attachment id, or a whole list of ids.
            if (const auto* one = dynamic_cast<const OdDgDepLinkageElementIdV*>(linkage.get())) {
                for (OdUInt32 i = 0; i < one->getRootCount(); ++i) {
                    const dgn::ElementIdVRoot root = one->getRoot(i);
                    OdDgNamedGroupItem item;
                    item.path = {root.elementId};
                    item.memberFlags = flagsFromValue(root.value);
                    add(std::move(item));
                }
            } else if (const auto* two = dynamic_cast<const OdDgDepLinkageFarElementIdV*>(linkage.get())) {
                for (OdUInt32 i = 0; i < two->getRootCount(); ++i) {
                    const dgn::FarElementIdVRoot root = two->getRoot(i);
                    OdDgNamedGroupItem item;
                    // The element id comes first and the attachment second; saveMembers relies on
                    // this order when it takes path[0] and path[1] apart again.
                    item.path = {root.elementId, root.refAttachId};
                    item.memberFlags = flagsFromValue(root.value);
                    add(std::move(item));
                }
            } else if (const auto* path = dynamic_cast<const OdDgDepLinkagePath*>(linkage.get())) {
                for (OdUInt32 i = 0; i < path->getRootCount(); ++i) {
                    const dgn::PathRoot root = path->getRoot(i);
                    OdDgNamedGroupItem item;
                    // Members are sorted by path length on saving, so a path of one or two ids
                    // read here goes back in one of the two shorter forms.
                    item.path = root.elementIds;
                    item.memberFlags = flagsFromValue(root.value);
                    add(std::move(item));
                }
            }
            // Other root types, and records that stayed proxies, are not members.
        }
    }
    if (cut) cadkit::warning(OdString(u"a named group lists more members than are read; the rest are left out"));
}

// Replaces all components with new ones built from the list. An unchanged list returns at once,
// which leaves the stored components as they were read.
void OdDgNamedGroupHeaderImpl::saveMembers() {
    if (!membersModified) return;
    // These hold pointers into members, so the list must not grow or shrink until the function
    // ends. Order is kept within each group but not between them: a two-id member followed by a
    // one-id member is written with the one-id member first. Members with an empty path are not
    // stored.
    std::vector<const OdDgNamedGroupItem*> ones, twos, longer;
    for (const OdDgNamedGroupItem& m : members) {
        if (m.path.empty()) continue;
        (m.path.size() == 1 ? ones : m.path.size() == 2 ? twos : longer).push_back(&m);
    }
    // The ids are copied first, so that erasing components cannot disturb the list being walked.
    const std::vector<OdDbStub*> old(componentIds().begin(), componentIds().end());
    for (OdDbStub* stub : old)
        if (OdDgElementPtr component = OdDgElementId(stub).openElement(OdDg::kForWrite)) component->erase();
    // A linkage holds at most 65535 roots: a longer list goes on in further linkages of the same
    // component, which the load reads in order.
    auto addComponentWith = [&](const std::vector<OdDgAttributeLinkagePtr>& linkages) {
        OdDgNamedGroupComponentPtr component = OdDgNamedGroupComponent::createObject();
        auto* impl = static_cast<OdDgNamedGroupComponentImpl*>(component->impl());
        // Clears whatever linkages of this id a new component starts with, so that it carries just
        // the ones passed in.
        impl->removeLinkagesById(22224);
        for (const OdDgAttributeLinkagePtr& linkage : linkages) impl->addLinkage(22224, linkage.get());
        addComponent(component.get());
    };
    constexpr std::size_t kRootsPerLinkage = 0xFFFF;
    if (!ones.empty()) {
        std::vector<OdDgAttributeLinkagePtr> linkages;
        for (std::size_t i = 0; i < ones.size(); ++i) {
            // A new linkage is opened at index 0, 65535, 131070 and so on. With 65536 entries the
            // first linkage takes 65535 roots and the second takes one.
            if (i % kRootsPerLinkage == 0) linkages.push_back(newMemberLinkage<OdDgDepLinkageElementIdV>());
            // The cast holds because each linkage in this vector was created as this class two
            // lines up. A double represents every 32-bit value exactly, so the flags come back
            // unchanged through flagsFromValue.
            static_cast<OdDgDepLinkageElementIdV*>(linkages.back().get())
                ->addRoot({ones[i]->path[0], static_cast<double>(ones[i]->memberFlags)});
        }
        addComponentWith(linkages);
    }
    if (!twos.empty()) {
        std::vector<OdDgAttributeLinkagePtr> linkages;
        for (std::size_t i = 0; i < twos.size(); ++i) {
            if (i % kRootsPerLinkage == 0) linkages.push_back(newMemberLinkage<OdDgDepLinkageFarElementIdV>());
            // The flags stand between the two ids in this root, so the path's parts are not passed
            // side by side.
            static_cast<OdDgDepLinkageFarElementIdV*>(linkages.back().get())
                ->addRoot({twos[i]->path[0], static_cast<double>(twos[i]->memberFlags), twos[i]->path[1]});
        }
        addComponentWith(linkages);
    }
    // Each longer path gets a linkage and a component of its own, with a single root.
    for (const OdDgNamedGroupItem* m : longer) {
        auto linkage = newMemberLinkage<OdDgDepLinkagePath>();
        linkage->addRoot({static_cast<double>(m->memberFlags), m->path});
        addComponentWith({OdDgAttributeLinkagePtr(linkage)});
    }
    // Cleared so that writing again without a further edit does not erase and rebuild the
    // components.
    membersModified = false;
}

// Resolves member handles to element ids and caches them with their priorities. Without database
// hooks the handles cannot be resolved and the list stays empty.
void OdDgNamedGroupHeaderImpl::rebuildDisplay() const {
    loadMembers();
    displayOutOfDate = false;
    displayArray.clear();
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(database());
    if (!hooks) return;
    // Just paths of a single id are drawn; members reached through an attachment or a longer path
    // are passed over as well.
    for (const OdDgNamedGroupItem& m : members) {
        // An empty path names nothing: it is passed over and the rest of the group draws.
        if (m.path.size() != 1) continue;
        const OdDgElementId id = hooks->elementIdForHandle(m.path[0]);
        if (id.isNull()) continue;
        // A member that does not open, or has no display data, sorts as priority 0. The value is
        // cached, so a later change of a member's priority shows in the order after the next
        // rebuild.
        OdInt32 priority = 0;
        if (OdDgElementPtr member = id.openElement(OdDg::kForRead))
            if (const auto* general = dynamic_cast<const CDGElementGeneral*>(member->impl()))
                if (general->header().hasDisplayData()) priority = general->header().getPriority();
        displayArray.push_back({id, priority});
    }
    // Lower priorities come first and are drawn first. The stable sort keeps members of equal
    // priority in list order: priorities 5, 0, 5, -2 become -2, 0, then the two fives as they
    // stood.
    std::stable_sort(displayArray.begin(), displayArray.end(),
                     [](const DisplayItem& a, const DisplayItem& b) { return a.priority < b.priority; });
}

// ---- public header ----

#define DGN_GROUP_SETTING(NAME, SHIFT)                                                                  \
    OdUInt32 OdDgNamedGroupHeader::get##NAME() const { return (group()->groupSettings >> SHIFT) & 3u; } \
    void OdDgNamedGroupHeader::set##NAME(OdUInt32 v) {                                                  \
        assertWriteEnabled();                                                                           \
        group()->groupSettings = (group()->groupSettings & ~(3u << SHIFT)) | (v & 3u) << SHIFT;         \
    }
DGN_GROUP_SETTING(SettingA, 0)
DGN_GROUP_SETTING(SettingB, 2)
DGN_GROUP_SETTING(SettingC, 4)
#undef DGN_GROUP_SETTING

bool OdDgNamedGroupHeader::getOptionBit(OdUInt32 mask) const { return (group()->groupFlags & mask) != 0; }
void OdDgNamedGroupHeader::setOptionBit(OdUInt32 mask, bool on) {
    assertWriteEnabled();
    group()->groupFlags = on ? group()->groupFlags | mask : group()->groupFlags & ~mask;
}
// Clearing either permission does not check the members already listed; it counts when a member is
// next added or replaced.
bool OdDgNamedGroupHeader::getAllowDuplicates() const { return getOptionBit(kAllowDuplicates); }
void OdDgNamedGroupHeader::setAllowDuplicates(bool on) { setOptionBit(kAllowDuplicates, on); }
bool OdDgNamedGroupHeader::getAllowFarReferences() const { return getOptionBit(kAllowFar); }
void OdDgNamedGroupHeader::setAllowFarReferences(bool on) { setOptionBit(kAllowFar, on); }
// Any stored value but zero reads as on, while the setter writes exactly 1 or 0.
bool OdDgNamedGroupHeader::getSwitch1() const { return group()->switch1 != 0; }
void OdDgNamedGroupHeader::setSwitch1(bool on) {
    assertWriteEnabled();
    group()->switch1 = on ? 1 : 0;
}
bool OdDgNamedGroupHeader::getSwitch2() const { return group()->switch2 != 0; }
void OdDgNamedGroupHeader::setSwitch2(bool on) {
    assertWriteEnabled();
    group()->switch2 = on ? 1 : 0;
}
OdString OdDgNamedGroupHeader::getName() const { return group()->name; }
// Changes just the working copy; writeLinkageData moves it into the string linkage when the
// element is written.
void OdDgNamedGroupHeader::setName(const OdString& name) {
    assertWriteEnabled();
    group()->name = name;
}
OdString OdDgNamedGroupHeader::getSecondText() const { return group()->secondText; }
void OdDgNamedGroupHeader::setSecondText(const OdString& text) {
    assertWriteEnabled();
    group()->secondText = text;
}

OdUInt32 OdDgNamedGroupHeader::getMemberCount() const {
    group()->loadMembers();
    return static_cast<OdUInt32>(group()->members.size());
}

namespace {
// skip is the position left out of the duplicate search. setMember passes the entry being
// replaced, so an entry may be set to an equal value, while addMember passes the list's size,
// which leaves nothing out. A path of more than one id counts as far.
bool refused(const OdDgNamedGroupHeaderImpl& g, const OdDgNamedGroupItem& member, std::size_t skip) {
    if (!(g.groupFlags & kAllowFar) && member.path.size() > 1) return true;
    if (!(g.groupFlags & kAllowDuplicates))
        for (std::size_t i = 0; i < g.members.size(); ++i)
            if (i != skip && g.members[i] == member) return true;
    return false;
}
}  // namespace

bool OdDgNamedGroupHeader::addMember(const OdDgNamedGroupItem& member) {
    assertWriteEnabled();
    OdDgNamedGroupHeaderImpl* g = group();
    g->loadMembers();
    if (refused(*g, member, g->members.size())) return false;
    if (g->members.size() >= dgn::kMaxNamedGroupMembers) return false;
    g->members.push_back(member);
    // Both flags are needed: the first makes saveMembers rebuild the components, the second makes
    // the next draw or extents call rebuild the display list.
    g->membersModified = g->displayOutOfDate = true;
    return true;
}

OdDgNamedGroupItem OdDgNamedGroupHeader::getMember(OdUInt32 index) const {
    group()->loadMembers();
    // An index past the end gives a default item and no error, so compare with getMemberCount
    // where the difference matters.
    return index < group()->members.size() ? group()->members[index] : OdDgNamedGroupItem();
}

bool OdDgNamedGroupHeader::setMember(const OdDgNamedGroupItem& member, OdUInt32 index) {
    assertWriteEnabled();
    OdDgNamedGroupHeaderImpl* g = group();
    g->loadMembers();
    // The range is tested first, and a refusal leaves the list and both flags as they were.
    if (index >= g->members.size() || refused(*g, member, index)) return false;
    g->members[index] = member;
    g->membersModified = g->displayOutOfDate = true;
    return true;
}

bool OdDgNamedGroupHeader::deleteMember(OdUInt32 index) {
    assertWriteEnabled();
    OdDgNamedGroupHeaderImpl* g = group();
    g->loadMembers();
    if (index >= g->members.size()) return false;
    // Later members move down by one, so a loop that deletes while counting upwards would skip
    // entries; go from the end instead.
    g->members.erase(g->members.begin() + index);
    g->membersModified = g->displayOutOfDate = true;
    return true;
}

bool OdDgNamedGroupHeader::subWorldDraw(OdGiWorldDraw* draw) const {
    const OdDgNamedGroupHeaderImpl* g = group();
    if (g->displayOutOfDate) g->rebuildDisplay();
    for (const auto& item : g->displayArray) {
        OdDgElementPtr member = item.id.openElement(OdDg::kForRead);
        // A group that names itself does not draw itself again.
        if (!member || member.get() == this) continue;
        try {
            draw->geometry().draw(member.get());
        } catch (const OdError&) {
            // One member that does not draw leaves the others drawing.
        }
    }
    return true;
}

OdUInt32 OdDgNamedGroupHeader::subSetAttributes(OdGiDrawableTraits* traits) const {
    // The cast gives null for traits of another kind, and for null traits, and the layer is then
    // left alone.
    if (auto* sub = dynamic_cast<OdGiSubEntityTraits*>(traits)) sub->setLayer(nullptr);
    return 0;
}

OdResult OdDgNamedGroupHeader::doGetGeomExtents(OdGeExtents3d& extents) const {
    const OdDgNamedGroupHeaderImpl* g = group();
    if (g->displayOutOfDate) g->rebuildDisplay();
    for (const auto& item : g->displayArray) {
        OdDgElementPtr member = item.id.openElement(OdDg::kForRead);
        if (!member || member.get() == this) continue;
        // The box starts inverted, minimum above maximum, so it stays invalid unless the member
        // fills it in. The test below then skips it even if the call reported eOk.
        OdGeExtents3d box(OdGePoint3d(1e20, 1e20, 1e20), OdGePoint3d(-1e20, -1e20, -1e20));
        if (member->getGeomExtents(box) != eOk || !box.isValidExtents()) continue;
        // Valid extents passed in by the caller are grown, not replaced; invalid ones are
        // overwritten by the first usable box. A group with no usable member still returns eOk and
        // leaves extents as given, so callers should test isValidExtents.
        if (extents.isValidExtents())
            extents.addExt(box);
        else
            extents = box;
    }
    return eOk;
}

namespace dgn {
// Matches members named directly by one id; a handle that occurs within a longer path does not
// count. A null element, or one that is not a named group header, gives false.
bool namedGroupHasMember(const OdDgElement* element, OdUInt64 handle) {
    const auto* group = dynamic_cast<const OdDgNamedGroupHeader*>(element);
    if (!group) return false;
    const auto* g = static_cast<const OdDgNamedGroupHeaderImpl*>(group->impl());
    g->loadMembers();
    for (const OdDgNamedGroupItem& m : g->members)
        if (m.path.size() == 1 && m.path[0] == handle) return true;
    return false;
}
}  // namespace dgn
