// Level filters, dictionary records, auxiliary coordinate systems and named groups: their records
// written and read back, the filter members kept in step with their table, the member rules and
// component layout of named groups, and what a group's extents take from its members.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "database/database.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "linkages/filter_member_linkage.h"
#include "tables/table.h"
#include "testing/run_tool.h"
#include "testing/dgn_test_host.h"
#include "linkages/xml_xattributes.h"

namespace {

using dgn::testing::errorCode;

// The element read back from its own record, and whether writing it again gives the same bytes.
template <class T>
OdSmartPtr<T> roundTrip(const OdDgElement* element, bool* sameBytes = nullptr) {
    // Two writes are compared, one of the given element and one of the copy read from it. A field
    // that the writer leaves out is missing from both, so callers check such fields on the result.
    // A negative firstDifference means the byte strings are equal.
    const OdBinaryData first = dgn::writeElementRecord(element);
    OdSmartPtr<T> again = T::createObject();
    dgn::readElementRecord(again.get(), first.getPtr(), first.size());
    if (sameBytes) *sameBytes = dgn::firstDifference(first, dgn::writeElementRecord(again.get())) < 0;
    return again;
}

// Returns a record that belongs to no table yet. The name goes in unchecked here; an empty or
// repeated one is refused when the table adds it.
OdDgLevelFilterTableRecordPtr newFilter(const char16_t* name) {
    OdDgLevelFilterTableRecordPtr r = OdDgLevelFilterTableRecord::createObject();
    r->setName(OdString(name));
    return r;
}

TEST(LevelFilters, DefaultsRecordsAndEntryIds) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgLevelFilterTablePtr table = db->getLevelFilterTable(OdDg::kForWrite);
    // Records added before the defaults: 1, 2 and 4 taken, the next takes 3.
    std::vector<OdDgLevelFilterTableRecordPtr> records;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
        records.push_back(newFilter(name));
        table->add(records.back().get());
    }
    // Adding numbered this record 3; moving it to 4 opens a gap. The fourth record then tells the
    // lowest free id, 3, from the count plus one, 4, and from the highest id plus one, 5.
    static_cast<OdDgLevelFilterTableRecordImpl*>(records[2]->impl())->setEntryId(4);
    OdDgLevelFilterTableRecordPtr fourth = newFilter(u"d");
    table->add(fourth.get());
    EXPECT_EQ(fourth->getEntryId(), 3u);
    // Refusals arrive as thrown errors. errorCode runs the call and gives back the code, so a call
    // that is wrongly accepted fails the comparison.
    EXPECT_EQ(errorCode([&] { table->add(newFilter(u"a").get()); }), eDuplicateRecordName);
    EXPECT_EQ(errorCode([&] { table->add(newFilter(u"").get()); }), eEmptyRecordName);

    // An expression on member 40, which the defaults do not define, is dropped with them.
    auto* impl = static_cast<OdDgLevelFilterTableRecordImpl*>(records[0]->impl());
    // Each member is id, type, name and expression. They are put straight into the record, with
    // type 0 and no name, so createDefaults has to match them to its definitions by id: 3 is
    // level-name, the definition at index 2.
    impl->members = {{3, 0, OdString(), OdString(u"wall*")}, {40, 0, OdString(), OdString(u"gone")}};
    table->createDefaults();
    EXPECT_EQ(table->getName(), OdString(u"level-filter"));
    ASSERT_EQ(table->getMemberDefinitionCount(), 39u);
    // Indices count from 0 and member ids from 1, so the entry at index 38 must answer to id 39,
    // the last default.
    const struct {
        OdUInt32 index;
        const char16_t* name;
        OdInt32 type;
    } spots[] = {{0, u"filter-compose", 5},
                 {2, u"level-name", 5},
                 {18, u"level-display", 3},
                 {31, u"level-style-name", 4},
                 {38, u"level-locate", 3}};
    for (const auto& s : spots) {
        OdString name;
        OdInt32 type = 0;
        ASSERT_TRUE(table->getMemberDefinition(s.index, name, type));
        EXPECT_EQ(name, OdString(s.name));
        EXPECT_EQ(type, s.type);
        EXPECT_EQ(table->getMemberIdByName(name), static_cast<OdInt32>(s.index + 1));
    }
    // Creating the defaults also reaches records that were already in the table: each ends with
    // one member per definition, whether or not it had an expression before.
    for (const auto& r : records) EXPECT_EQ(r->getMemberCount(), 39u);
    EXPECT_EQ(records[0]->getMemberExpressionByName(OdString(u"level-name")), OdString(u"wall*"));
    // The change of definitions altered this record's members, so it must be marked for writing
    // even though nobody edited the record itself.
    EXPECT_TRUE(impl->membersDirty);

    // A new definition numbers on; an existing name is refused; removing one drops its expression.
    EXPECT_FALSE(table->addMemberDefinition(OdString(u"level-name"), 5));
    // The new id is 40, the same number the dropped expression carried. Had that expression stayed
    // in the record, it would now belong to level-custom.
    EXPECT_TRUE(table->addMemberDefinition(OdString(u"level-custom"), 2));
    EXPECT_EQ(table->getMemberIdByName(OdString(u"level-custom")), 40);
    EXPECT_TRUE(table->removeMemberDefinition(OdString(u"level-name")));
    EXPECT_EQ(records[0]->getMemberExpressionByName(OdString(u"level-name")), OdString());
    // One definition was added and one removed since the last count, 39 + 1 - 1, so the total is
    // the same again.
    EXPECT_EQ(records[1]->getMemberCount(), 39u);
    EXPECT_TRUE(records[0]->testElement(nullptr));
}

TEST(LevelFilters, RecordsAndTablesRoundTrip) {
    OdDgLevelFilterTablePtr table = OdDgLevelFilterTable::createObject();
    auto* t = static_cast<OdDgLevelFilterTableImpl*>(table->impl());
    t->recordWord = 77;
    // Gives ids 1, 2, 3 with types 2, 3, 4, so that an id and its type differ in every entry and a
    // mix-up of the two shows after reading.
    for (int i = 0; i < 3; ++i) t->memberDefinitions.push_back({i + 1, 2 + i, OdString(u"m"), OdString()});
    t->memberDefinitions[1].memberName = OdString(u"level-\u00e9t\u00e9");
    // The definitions were pushed into the implementation without the table's own methods, so the
    // test has to mark them as changed itself.
    t->definitionsDirty = true;
    bool same = false;
    OdDgLevelFilterTablePtr back = roundTrip<OdDgLevelFilterTable>(table.get(), &same);
    EXPECT_TRUE(same);
    const auto* b = static_cast<OdDgLevelFilterTableImpl*>(back->impl());
    EXPECT_EQ(b->recordWord, 77);
    ASSERT_EQ(b->memberDefinitions.size(), 3u);
    EXPECT_EQ(b->memberDefinitions[1].memberName, OdString(u"level-\u00e9t\u00e9"));
    EXPECT_EQ(b->memberDefinitions[2].memberType, 4);
    // The test never set this counter. After reading it stands one past the highest id in use, 3 +
    // 1, so a definition added next cannot take an id that is already taken.
    EXPECT_EQ(b->nextMemberId, 4);

    OdDgLevelFilterTableRecordPtr record = newFilter(u"walls");
    auto* r = static_cast<OdDgLevelFilterTableRecordImpl*>(record->impl());
    r->entryId = 9;
    r->referencedFilterId = 2;
    r->recordShort2 = 0;
    r->filterFlags = 0x8001;
    r->members = {{3, 5, OdString(u"level-name"), OdString(u"A*")}, {4, 5, OdString(u"x"), OdString()}};
    r->membersDirty = true;
    OdDgLevelFilterTableRecordPtr rb = roundTrip<OdDgLevelFilterTableRecord>(record.get(), &same);
    // This holds although one of the two members is lost: the member without an expression is
    // already absent from the first record, so both writes agree.
    EXPECT_TRUE(same);
    EXPECT_EQ(rb->getName(), OdString(u"walls"));
    EXPECT_EQ(rb->getEntryId(), 9u);
    EXPECT_EQ(rb->getReferencedFilterId(), 2);
    EXPECT_EQ(rb->getRecordShort2(), 1);  // 0 stored reads 1 through the public class
    EXPECT_TRUE(rb->getFilterFlag());
    // Only members with an expression are written, with type 0 and no name.
    ASSERT_EQ(rb->getMemberCount(), 1u);
    EXPECT_EQ(rb->getMemberExpression(0), OdString(u"A*"));
    EXPECT_EQ(rb->getMemberType(0), 0);
}

// A member type is stored in 16 bits: one outside them is refused (70,000 would read back as
// 4,464), one inside reads back as given. The look-ups by name find the definitions.
TEST(LevelFilters, MemberTypesAndLookUpsByName) {
    OdDgLevelFilterTablePtr table = OdDgLevelFilterTable::createObject();
    ASSERT_TRUE(table->addMemberDefinition(OdString(u"walls"), 5));
    ASSERT_TRUE(table->addMemberDefinition(OdString(u"doors"), 6));
    // The range is that of a signed 16-bit number, -32768 to 32767, so 65535 is refused although
    // it would fit 16 bits without a sign. 4464 is what 70000 would wrap to (70000 - 65536) and is
    // valid when given as such.
    const struct {
        OdInt32 type;
        bool kept;
    } cases[] = {{70000, false}, {-40000, false}, {32768, false}, {65535, false},
                 {32767, true},  {-32768, true},  {0, true},      {4464, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // True only for eInvalidInput. A call that succeeds, or an OdError with another code,
        // counts as not refused.
        const auto refused = [&](const std::function<void()>& call) {
            try {
                call();
            } catch (const OdError& e) {
                return e.code() == eInvalidInput;
            }
            return false;
        };
        // The three ways to set a type, by name, by index and by a new definition, must apply the
        // same limit. Index 1 is the definition of doors.
        EXPECT_EQ(refused([&] { table->setMemberTypeByName(OdString(u"doors"), c.type); }), !c.kept);
        EXPECT_EQ(refused([&] { table->setMemberDefinition(1, OdString(u"doors"), c.type); }), !c.kept);
        EXPECT_EQ(refused([&] { table->addMemberDefinition(OdString(u"added"), c.type); }), !c.kept);
        OdInt32 type = 0;
        ASSERT_TRUE(table->getMemberTypeByName(OdString(u"doors"), type));
        // A refused type leaves the old one in place. That is 6 in each round, because the end of
        // the loop puts it back.
        EXPECT_EQ(type, c.kept ? c.type : 6);
        bool same = false;
        OdDgLevelFilterTablePtr back = roundTrip<OdDgLevelFilterTable>(table.get(), &same);
        ASSERT_TRUE(back->getMemberTypeByName(OdString(u"doors"), type));
        EXPECT_EQ(type, c.kept ? c.type : 6);
        EXPECT_EQ(back->getMemberDefinitionCount(), c.kept ? 3u : 2u);
        // Restores the two definitions and type 6 for the next round. When the addition was
        // refused there is nothing to remove, and the result is not looked at.
        table->removeMemberDefinition(OdString(u"added"));
        table->setMemberTypeByName(OdString(u"doors"), 6);
    }
    EXPECT_EQ(table->getMemberIdByName(OdString(u"walls")), 1);
    EXPECT_EQ(table->getMemberIdByName(OdString(u"doors")), 2);
    // Look-ups by name tell upper from lower case. 0 means not found, which cannot clash with a
    // real id because ids start at 1.
    EXPECT_EQ(table->getMemberIdByName(OdString(u"Walls")), 0);
    EXPECT_EQ(table->getMemberIdByName(OdString()), 0);
    // The 99 shows that a failed look-up leaves the caller's variable untouched, so only the
    // returned bool tells whether the type was found.
    OdInt32 type = 99;
    EXPECT_FALSE(table->getMemberTypeByName(OdString(u"windows"), type));
    EXPECT_EQ(type, 99);
    // An unknown name is reported by returning false, while a type out of range throws. Callers
    // have to handle both.
    EXPECT_FALSE(table->setMemberTypeByName(OdString(u"windows"), 1));
    EXPECT_FALSE(table->addMemberDefinition(OdString(u"walls"), 1));
    ASSERT_TRUE(table->removeMemberDefinition(OdString(u"walls")));
    EXPECT_EQ(table->getMemberIdByName(OdString(u"walls")), 0);
    // Removing a definition does not renumber the others: doors is now the first definition but
    // keeps id 2, which the records' expressions refer to.
    EXPECT_EQ(table->getMemberIdByName(OdString(u"doors")), 2);
}

TEST(DictionaryAndAcs, RecordsRoundTrip) {
    OdDgDictionaryTableRecordPtr d = OdDgDictionaryTableRecord::createObject();
    // The handle needs more than 32 bits, so a reader or writer that cut it to one word would be
    // caught.
    static_cast<OdDgDictionaryTableRecordImpl*>(d->impl())->targetHandle = 0x123456789ABull;
    d->setName(OdString(u"entry"));
    bool same = false;
    // Here db is the dictionary record read back, not a database as in the other tests.
    OdDgDictionaryTableRecordPtr db = roundTrip<OdDgDictionaryTableRecord>(d.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(static_cast<OdDgDictionaryTableRecordImpl*>(db->impl())->targetHandle, 0x123456789ABull);
    EXPECT_EQ(db->getName(), OdString(u"entry"));
    // No entry id was ever given, and the unset value, all bits one, must also come through the
    // record.
    EXPECT_EQ(static_cast<OdDgDictionaryTableRecordImpl*>(db->impl())->getEntryId(), 0xFFFFFFFFu);

    OdDgACSPtr acs = OdDgACS::createObject();
    EXPECT_EQ(acs->getType(), -1);
    // The type is stored plus one in the low three bits, with 0 for none: 2 is stored as 3 and 6
    // as 7, the largest that fits. 7 would need 8, so it is stored as 0 and reads back as -1.
    struct {
        OdInt32 set, stored, read;
    } types[] = {{2, 3, 2}, {7, 0, -1}, {-1, 0, -1}, {6, 7, 6}};
    auto* a = static_cast<OdDgACSImpl*>(acs->impl());
    for (const auto& c : types) {
        // Reset for each case to a value whose low three bits are clear and whose higher bits are
        // not, so the check also shows that setType leaves those other flags alone.
        a->flags = 0xABC8;
        acs->setType(c.set);
        EXPECT_EQ(a->flags, 0xABC8 | c.stored);
        EXPECT_EQ(acs->getType(), c.read);
    }
    acs->setOrigin(OdGePoint3d(1, 2, 3));
    EXPECT_EQ(a->scaleBy(2), eOk);
    EXPECT_EQ(acs->getOrigin(), OdGePoint3d(2, 4, 6));
    OdGeMatrix3d m;
    // Set off the diagonal, so that a matrix written by rows and read by columns would show.
    m.entry[0][1] = 0.5;
    // A NaN never compares equal to itself, so no field check could cover it; the comparison of
    // the record bytes does.
    m.entry[2][2] = std::nan("");
    acs->setRotation(m);
    a->words[0] = 0xFFFF;
    a->words[2] = 7;
    acs->setName(OdString(u"site"));
    acs->setDescription(OdString(u"grid"));
    OdDgACSPtr back = roundTrip<OdDgACS>(acs.get(), &same);
    EXPECT_TRUE(same);  // a NaN in the matrix is carried bit for bit
    const auto* ab = static_cast<OdDgACSImpl*>(back->impl());
    EXPECT_EQ(ab->words[0], 0xFFFF);
    EXPECT_EQ(ab->words[2], 7);
    EXPECT_EQ(back->getRotation().entry[0][1], 0.5);
    EXPECT_EQ(back->getType(), acs->getType());
    EXPECT_EQ(back->getName(), OdString(u"site"));
    // The two texts are kept apart: clearing the name must not take the description with it or
    // move it into the name's place.
    back->setName(OdString());
    EXPECT_EQ(back->getDescription(), OdString(u"grid"));
    EXPECT_EQ(back->getName(), OdString());
}

// ---- named groups ----

OdDgNamedGroupItem member(std::vector<OdUInt64> path, OdUInt32 flags = 0) {
    OdDgNamedGroupItem m;
    m.path = std::move(path);
    m.memberFlags = flags;
    return m;
}

TEST(NamedGroups, MemberRulesAndComponentLayout) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgNamedGroupHeaderPtr group = OdDgNamedGroupHeader::createObject();
    OdUInt64 handle = 0;
    // The group joins a database first, because saving its members creates component elements
    // there, and because member handles are looked up in it.
    OdDgDatabase::addObject(db.get(), group.get(), handle);
    EXPECT_FALSE(group->addMember(member({1, 2})));  // far references off
    // The largest 32-bit flags value is used because the linkage holds the flags as a double. It
    // must come back exactly as 4294967295.
    EXPECT_TRUE(group->addMember(member({10}, 0xFFFFFFFFu)));
    EXPECT_FALSE(group->addMember(member({10})));  // duplicates off
    group->setAllowDuplicates(true);
    group->setAllowFarReferences(true);
    // With duplicates on, the copy goes in at index 1 and is deleted again, which leaves the first
    // {10} with its flags as the only one.
    EXPECT_TRUE(group->addMember(member({10})));
    EXPECT_TRUE(group->deleteMember(1));
    // The path lengths 3, 2, 1, 4 are out of the order in which components are written, so the
    // grouping by length has to be done by the save.
    for (auto path : std::vector<std::vector<OdUInt64>>{{30, 31, 32}, {20, 21}, {11}, {40, 41, 42, 43}})
        EXPECT_TRUE(group->addMember(member(path, 7)));
    // An index past the end is refused by the setter and the delete, while getMember answers with
    // a default member. An empty path can therefore mean no such member.
    EXPECT_FALSE(group->setMember(member({1}), 99));
    EXPECT_FALSE(group->deleteMember(99));
    EXPECT_TRUE(group->getMember(99).path.empty());
    // Setting B takes two bits, starting at bit 2: 7 is cut to 3, and 3 shifted left by 2 is 0x0C.
    // That is why it reads back as 3 at the end of the test.
    group->setSettingB(7);
    EXPECT_EQ(static_cast<OdDgNamedGroupHeaderImpl*>(group->impl())->groupSettings, 0x0Cu);
    group->setName(OdString(u"Doors"));

    auto* g = static_cast<OdDgNamedGroupHeaderImpl*>(group->impl());
    // Called directly, in place of writing the header, so that the new components can be opened
    // and examined first.
    g->saveMembers();
    // One linkage of the one-handle members in order, one of two-handle members, one path each.
    std::vector<std::vector<OdUInt64>> seen;
    std::vector<OdUInt32> kinds;
    for (OdDbStub* stub : g->componentIds()) {
        OdDgElementPtr c = OdDgElementId(stub).openElement(OdDg::kForRead);
        ASSERT_TRUE(c);
        OdDgAttributeLinkagePtrArray linkages;
        dynamic_cast<CDGElementGeneral*>(c->impl())->getLinkagesById(22224, linkages);
        ASSERT_EQ(linkages.size(), 1);
        auto* dep = dynamic_cast<OdDgDependencyLinkage*>(linkages[0].get());
        ASSERT_NE(dep, nullptr);
        EXPECT_EQ(dep->getAppId(), 9998);
        EXPECT_EQ(dep->getCopyOption(), 2u);
        kinds.push_back(dep->getRootDataType());
        // Only the linkage of the one-handle members has this class. The longer paths are checked
        // here by their data type alone, and by their handles once the members are reloaded.
        if (auto* one = dynamic_cast<OdDgDepLinkageElementIdV*>(dep)) {
            ASSERT_EQ(one->getRootCount(), 2u);
            EXPECT_EQ(one->getRoot(0).value, 4294967295.0);
            seen.push_back({one->getRoot(0).elementId, one->getRoot(1).elementId});
        }
    }
    // Five members make four components: 10 and 11 share the first (type 1), {20, 21} fills the
    // second (type 5), and the paths of three and four handles take one each (type 6).
    EXPECT_EQ(kinds, (std::vector<OdUInt32>{1, 5, 6, 6}));
    EXPECT_EQ(seen, (std::vector<std::vector<OdUInt64>>{{10, 11}}));

    // Read back from the components: the same members, the one-handle ones first.
    g->membersLoaded = false;
    ASSERT_EQ(group->getMemberCount(), 5u);
    EXPECT_EQ(group->getMember(0).memberFlags, 0xFFFFFFFFu);
    // Saving and reloading changes the order of the members. {11} was added at index 3 and is now
    // at 1, so an index held across a reload may name another member.
    EXPECT_EQ(group->getMember(2).path, (std::vector<OdUInt64>{20, 21}));
    EXPECT_EQ(group->getMember(4).path, (std::vector<OdUInt64>{40, 41, 42, 43}));
    EXPECT_TRUE(dgn::namedGroupHasMember(group.get(), 11));
    // 20 is in the group only as part of the path {20, 21}. Such a path does not make the group
    // list the element 20.
    EXPECT_FALSE(dgn::namedGroupHasMember(group.get(), 20));

    bool same = false;
    // What follows looks at the name and settings, which are in the header's own record. The
    // members are in the linkages of the components.
    OdDgNamedGroupHeaderPtr back = roundTrip<OdDgNamedGroupHeader>(group.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(back->getName(), OdString(u"Doors"));
    EXPECT_EQ(back->getSettingB(), 3u);
    EXPECT_TRUE(back->getAllowFarReferences());
}

TEST(NamedGroups, ExtentsSkipEmptyPathsMissingHandlesAndItself) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgNamedGroupHeaderPtr group = OdDgNamedGroupHeader::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), group.get(), handle);
    group->setAllowDuplicates(true);
    std::vector<OdUInt64> lines;
    for (int i = 0; i < 2; ++i) {
        // The two lines run from (0, 0) to (1, 5) and from (10, 0) to (11, 5), so their union is
        // wider than either and shows that both were counted.
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint(OdGePoint3d(i * 10, 0, 0));
        line->setEndPoint(OdGePoint3d(i * 10 + 1, 5, 0));
        OdUInt64 h = 0;
        OdDgDatabase::addObject(db.get(), line.get(), h);
        lines.push_back(h);
    }
    EXPECT_TRUE(group->addMember(member({})));
    EXPECT_TRUE(group->addMember(member({lines[0]})));
    EXPECT_TRUE(group->addMember(member({0xDEAD})));
    // Asking the group for its own extents while they are being worked out would never end, so the
    // walk has to leave this member out.
    EXPECT_TRUE(group->addMember(member({handle})));  // the group itself
    // Added after the three members that give nothing. The box reaches x = 11 only if the walk
    // passes over those and carries on.
    EXPECT_TRUE(group->addMember(member({lines[1]})));
    OdGeExtents3d box;
    EXPECT_EQ(group->doGetGeomExtents(box), eOk);
    ASSERT_TRUE(box.isValidExtents());
    EXPECT_EQ(box.minPoint(), OdGePoint3d(0, 0, 0));
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(11, 5, 0));
    // The member with an empty path stays a member but is not written.
    EXPECT_EQ(group->getMemberCount(), 5u);
}

TEST(NamedGroups, ManyMembersStayBounded) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgNamedGroupHeaderPtr group = OdDgNamedGroupHeader::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), group.get(), handle);
    // With duplicates refused, each addition would have to look for a copy among all the members
    // before it, and the time would grow with the square of the count.
    group->setAllowDuplicates(true);
    // Uses handles 1001 to 101000. The count is well below kMaxNamedGroupMembers, 1048576, so the
    // reload must not cut the list.
    for (OdUInt64 h = 1; h <= 100000; ++h) group->addMember(member({h + 1000}));
    EXPECT_EQ(group->getMemberCount(), 100000u);
    auto* g = static_cast<OdDgNamedGroupHeaderImpl*>(group->impl());
    g->saveMembers();
    g->membersLoaded = false;
    EXPECT_EQ(group->getMemberCount(), 100000u);
    OdGeExtents3d box;
    // The result is eOk even when no member gives a box. Callers must ask isValidExtents before
    // they use the points.
    EXPECT_EQ(group->doGetGeomExtents(box), eOk);
    EXPECT_FALSE(box.isValidExtents());
}

// ---- environments ----

using dgn::testing::runTool;

// An entry with values in each of its parts. The name holds characters that XML has to escape, so
// a writer that copied it raw would produce text that does not parse.
OdDgEnvironmentMapEntry fullEntry() {
    OdDgEnvironmentMapEntry e;
    e.name = OdString(u"Dusk & <sky>");
    e.enabled = e.useFog = true;
    // Set through its method because the background and the camera exclude each other. The written
    // XML accordingly has no VisCamera attribute.
    e.setBackgroundEnabled(true);
    e.fogColor = 0x8000FF;  // red 255, green 0, blue 128
    e.fogDensity = 0.25;
    e.backgroundImage = OdString(u"sky.jpg");
    e.environment.image.projection = 8;
    e.environment.image.mirrorImage = true;
    e.environment.image.origin[1] = -2.5;
    // Slot 2 is written as the attribute File4, so the attribute number is not simply the index
    // plus one.
    e.environment.cube.files[2] = OdString(u"four.png");
    e.environment.gradient.twoColors = 1;
    e.indirect.index = 3;
    e.indirect.lightProbe.file = OdString(u"probe.hdr");
    return e;
}

TEST(Environments, XmlFormsAndOutsideReader) {
    const std::string xml = dgn::environment::entryToXml(fullEntry()).toUtf8();
    ASSERT_EQ(xml.substr(xml.size() - 2), "\r\n");
    ASSERT_EQ(xml.find('\n'), xml.size() - 1) << "printed compactly";
    const std::string path = testing::TempDir() + "/environment.xml";
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // tool opens it. Binary mode keeps the closing line break as the two bytes written.
    std::ofstream(path, std::ios::binary) << xml;
    // xmllint prints nothing for well-formed text, so the exit status alone is the whole expected
    // output.
    EXPECT_EQ(runTool("xmllint --noout '" + path + "' 2>&1"), "rc=0");
    const std::string script = testing::TempDir() + "/read_env.py";
    // A second parser reads the file, so an error shared by the writer and the reader under test
    // cannot hide. The second Gradient it looks at is one whose twoColors was not set, hence no
    // Grad2.
    std::ofstream(script)
        << "import sys, xml.dom.minidom as d\n"
           "e = d.parse(sys.argv[1]).documentElement\n"
           "a = [e.attributes.item(i).name for i in range(e.attributes.length)]\n"
           "print(a[:4], e.getAttribute('Name'))\n"
           "print(e.getAttribute('FogColor.R'), e.getAttribute('FogColor.G'), "
           "e.getAttribute('FogColor.B'), e.hasAttribute('VisCamera'))\n"
           "l = [c.tagName for c in e.childNodes]\n"
           "print(l)\n"
           "p, i = e.getElementsByTagName('LightProbe')[0], e.getElementsByTagName('Image')[0]\n"
           "print(p.getAttribute('Projection'), i.getAttribute('Projection'), "
           "i.getAttribute('UseAntialiasing'), i.getAttribute('MirrorImage'))\n"
           "c = e.getElementsByTagName('ImageCube')[0]\n"
           "print(c.getAttribute('File4'), e.getElementsByTagName('Gradient')[1].hasAttribute('Grad2'))\n";
    // A colour channel is written as (value + 0.5) / 255, at most 1: 128 gives 0.503922, 0 gives
    // 0.001961 and 255 gives 1. The half step lets the reader, which cuts off the fraction, get
    // the same byte back from six decimals.
    EXPECT_EQ(runTool("python3 '" + script + "' '" + path + "' 2>&1"),
              "['Enabled', 'UseFog', 'BackgroundEnabled', 'BackgroundMode'] Dusk & <sky>\n"
              "1.000000 0.001961 0.503922 False\n"
              "['SkyLight', 'LightProbe', 'Image', 'ImageCube', 'Gradient', 'IndirectLayers']\n"
              "8 6 -1 1\n"
              "four.png False\n"
              "rc=0");
    // Read back and written again: the same text.
    OdDgEnvironmentMapEntry back;
    ASSERT_TRUE(dgn::environment::entryFromXml(OdString::fromUtf8(xml), back));
    EXPECT_EQ(back.name, fullEntry().name);
    EXPECT_EQ(back.fogColor, 0x8000FFu);
    EXPECT_EQ(back.indirect.index, 3);
    EXPECT_EQ(back.environment.image.origin[1], -2.5);
    EXPECT_EQ(back.environment.cube.files[2], OdString(u"four.png"));
    // Comparing the whole text also covers the written fields that have no check of their own
    // above.
    EXPECT_EQ(dgn::environment::entryToXml(back).toUtf8(), xml);
}

TEST(Environments, ReadingRules) {
    struct Case {
        const char* what;
        const char* xml;
        bool ok;
        std::function<bool(const OdDgEnvironmentMapEntry&)> check;
    };
    // Numbers are cut and clamped: 0.5 x 255 = 127.5 becomes 0x7F, a NaN channel becomes 0, 1e308
    // becomes 255, and a fog type too large for 32 bits becomes the largest signed value. Red is
    // in the low byte, so full red and half green make 0x007FFF.
    const Case cases[] = {
        {"TRUE in any case, 1 is not", "<Environment Enabled='True' UseFog='1' Untitled='tRUE'/>", true,
         [](const auto& e) { return e.enabled && !e.useFog && e.untitled; }},
        {"image booleans are integers", "<Environment><Image MirrorImage='1' AutoCorrectGamma='true'/></Environment>",
         true, [](const auto& e) { return e.environment.image.mirrorImage && !e.environment.image.autoCorrectGamma; }},
        {"channels times 255, missing ones 0", "<Environment BackgroundColor.R='1.0' BackgroundColor.G='0.5'/>", true,
         [](const auto& e) { return e.backgroundColor == 0x007FFFu; }},
        {"the later of camera and background wins", "<Environment VisCamera='true' BackgroundEnabled='true'/>", true,
         [](const auto& e) { return e.getBackgroundEnabled() && !e.getShowCamera(); }},
        {"a gradient with only Grad2 has black colours", "<Environment><Gradient Grad2='TRUE'/></Environment>", true,
         [](const auto& e) {
             // A Gradient element that is present replaces all the colours, and those it does not
             // give become 0. The default colours stay only when the element is absent.
             const auto& g = e.environment.gradient;
             return g.twoColors == 1 && g.zenithColor == 0 && g.nadirColor == 0 && g.skyColor == 0 &&
                    g.groundColor == 0;
         }},
        {"no gradient keeps the defaults", "<Environment/>", true,
         [](const auto& e) { return e.environment.gradient.zenithColor == 0x99471Fu && e.fogBrightness == 1.0; }},
        {"hostile numbers stay bounded", "<Environment FogColor.R='nan' FogColor.G='1e308' FogType='99999999999'/>",
         true, [](const auto& e) { return e.fogColor == 0x00FF00u && e.fogType == 0x7FFFFFFF; }},
        {"no Environment element", "<Other/>", false, nullptr},
        {"not XML", "<Environment", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new entry for each case, so that values read in one case cannot pass for defaults in
        // the next.
        OdDgEnvironmentMapEntry e;
        ASSERT_EQ(dgn::environment::entryFromXml(OdString::fromUtf8(c.xml), e), c.ok);
        // The two refused inputs have no check: what the entry holds after a failed read is left
        // open.
        if (c.check) {
            EXPECT_TRUE(c.check(e));
        }
    }
}

TEST(Environments, TableNamesSaveAndMarker) {
    OdDgEnvironmentMapTablePtr table = OdDgEnvironmentMapTable::createObject();
    // An index past the end gives a default entry and no error, unlike the colour book below,
    // which throws for one.
    EXPECT_EQ(table->getEntryAt(5).environment.gradient.zenithColor, 0x99471Fu);
    OdDgEnvironmentMapEntry a = fullEntry(), b;
    b.name = OdString(u"Noon");
    table->addEntry(a);
    table->addEntry(b);
    EXPECT_EQ(errorCode([&] { table->addEntry(b); }), eDuplicateRecordName);
    // Entry 0 would take the name that entry 1 holds, leaving two entries with one name.
    EXPECT_EQ(errorCode([&] { table->setEntryAt(0, b); }), eDuplicateRecordName);
    EXPECT_EQ(errorCode([&] { table->addEntry(OdDgEnvironmentMapEntry()); }), eEmptyRecordName);
    table->setEntryAt(1, b);  // its own name again
    table->removeEntry(OdString(u"nobody"));
    EXPECT_EQ(table->getEntryCount(), 2u);

    // Written and read back: two entries in their X-attributes, the marker once.
    const OdBinaryData record = dgn::writeElementRecord(table.get());
    auto* impl = static_cast<OdDgEnvironmentMapTableImpl*>(table->impl());
    OdDgXAttributePtrArray entries, marker;
    impl->getXAttributesByHandler(0x58750001u, entries);
    impl->getXAttributesByHandler(0x56EC0000u, marker);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1]->getXAttrId(), 1u);
    ASSERT_EQ(marker.size(), 1);
    EXPECT_EQ(marker[0]->getData().size(), 8);
    EXPECT_EQ(marker[0]->getData()[2], 0x74);
    OdDgEnvironmentMapTablePtr back = OdDgEnvironmentMapTable::createObject();
    dgn::readElementRecord(back.get(), record.getPtr(), record.size());
    auto* backImpl = static_cast<OdDgEnvironmentMapTableImpl*>(back->impl());
    // The record does not carry the X-attributes, so they are handed over separately. Without this
    // the table read back would have no entries to load.
    backImpl->setXAttributeSet(impl->xAttributeSet().get());
    ASSERT_EQ(back->getEntryCount(), 2u);
    EXPECT_EQ(back->getEntry(OdString(u"Noon")).name, OdString(u"Noon"));
    EXPECT_TRUE(back->getEntryAt(0).getBackgroundEnabled());
    // Unchanged, it writes the same record and adds no second marker.
    EXPECT_LT(dgn::firstDifference(record, dgn::writeElementRecord(back.get())), 0);
    // Emptied, the entries go and the marker stays.
    back->removeEntryAt(0);
    // Index 0 again, because the second entry moved down when the first was removed.
    back->removeEntryAt(0);
    // Removing entries changes only the list in memory; the X-attributes follow when the table is
    // written.
    dgn::writeElementRecord(back.get());
    // Both arrays still hold the earlier results. The call fills them anew and does not append,
    // which is why 0 is the right count here.
    backImpl->getXAttributesByHandler(0x58750001u, entries);
    backImpl->getXAttributesByHandler(0x56EC0000u, marker);
    EXPECT_EQ(entries.size(), 0);
    EXPECT_EQ(marker.size(), 1);
}

// The generator's periphery design, written into its own folder of the test's temporary folder
// and read with that folder as the one root; null when the generator fails.
OdDgDatabasePtr generatedPeriphery(const std::string& folder) {
    // Each caller names a folder of its own, so tests that run at the same time do not overwrite
    // each other's design.
    const std::string dir = testing::TempDir() + "/" + folder;
    if (std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/periphery_gen.py' '" + dir + "' >/dev/null").c_str()) != 0)
        return OdDgDatabasePtr();
    cadkit::FileAccessScope scope({dir});
    // Static because the database is returned and goes on using the services through the pointer
    // set below. A local object would be gone by then.
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->readFile(OdString::fromUtf8(dir + "/periphery/periphery.dgn"));
    return db;
}

// The generated design's named groups drawn through the recorder: each draws its members that
// name elements of the design (the far and path members and the empty path are passed over).
TEST(NamedGroups, GoldenOfTheGeneratedGroups) {
    OdDgDatabasePtr db = generatedPeriphery("periphery_groups");
    ASSERT_TRUE(db);
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    ASSERT_TRUE(model);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    std::string log;
    int groups = 0;
    for (OdDbStub* stub : model->modelImpl()->controlIds) {
        OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        OdDgNamedGroupHeaderPtr group = OdDgNamedGroupHeader::cast(e.get());
        // The model's control elements may be of other classes as well; the cast gives null for
        // those.
        if (!group) continue;
        ++groups;
        // A new recorder for each group, so that the text logged for one does not repeat what the
        // one before it drew.
        cadkit::record::GiRecorder recorder(&context);
        recorder.draw(group.get());
        OdGeExtents3d box;
        group->getGeomExtents(box);
        log += "group " + group->getName().toUtf8() + " extents " + std::to_string(box.minPoint().x) + "," +
               std::to_string(box.minPoint().y) + " " + std::to_string(box.maxPoint().x) + "," +
               std::to_string(box.maxPoint().y) + "\n" + recorder.log().toText();
    }
    context.setDatabase(nullptr);
    // Counted apart from the golden text, so that a group missing from the design shows as a plain
    // number.
    EXPECT_EQ(groups, 2);
    CADKIT_EXPECT_GOLDEN(log, "named_groups.gilog");
}

// A model drawn for a reference that shows one of its named groups draws only the group's members,
// and everything again once the filter is off.
TEST(NamedGroups, AModelFilteredToAGroupDrawsOnlyItsMembers) {
    OdDgDatabasePtr db = generatedPeriphery("periphery_filter");
    ASSERT_TRUE(db);
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    ASSERT_TRUE(model);
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    struct Case {
        OdUInt64 group;
        std::vector<bool> drawn;  // C01, C02, C03
    };
    // "Walls" names C01 and C02 by one handle each (C03 only through a path), "Gap" names C03.
    for (const Case& c :
         {Case{0xD01, {true, true, false}}, Case{0xD10, {false, false, true}}, Case{0, {true, true, true}}}) {
        // The filter stays on the model until it is changed. The last case sets 0, which means no
        // filter, and checks that nothing of the earlier groups lingers.
        model->modelImpl()->namedGroupFilter = c.group;
        cadkit::record::GiRecorder recorder(&context);
        recorder.draw(model.get());
        const std::string log = recorder.log().toText();
        // The handle is searched for with the space after it, so C01 is not found inside a longer
        // handle that begins with the same digits.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(log.find("h=C0" + std::to_string(i + 1) + " ") != std::string::npos, c.drawn[i])
                << std::hex << c.group << " element " << i + 1 << "\n"
                << log;
    }
    model->modelImpl()->namedGroupFilter = 0;
    context.setDatabase(nullptr);
}

// ---- colour books ----

TEST(ColorBooks, EntriesNamesAndRewrite) {
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgColorBookPtr book = OdDgColorBook::createObject();
    book->setName(OdString(u"Masonry"));
    book->addEntry({OdString(u"Brick"), 0x1E140A});  // red 10, green 20, blue 30
    book->addEntry({OdString(u"Slate"), 0x303030});
    // With two entries, 2 is the first index past the end, the value that a check off by one would
    // let through.
    EXPECT_EQ(errorCode([&] { book->getEntry(2); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { book->deleteEntry(2); }), eInvalidIndex);
    auto* impl = static_cast<OdDgColorBookImpl*>(book->impl());
    static_cast<void>(dgn::writeElementRecord(book.get()));  // saves the X-attribute
    OdDgXAttributePtrArray list;
    impl->getXAttributesByHandler(0x57040000u, list);
    ASSERT_EQ(list.size(), 1);
    // Kept as a separate value because the list is filled again further down, after the second
    // book has been written.
    const OdBinaryData stored = list[0]->getData();

    // Read back: the colours from the X-attribute, the name from its linkage, the block as read.
    const OdBinaryData record = dgn::writeElementRecord(book.get());
    OdDgColorBookPtr back = OdDgColorBook::createObject();
    dgn::readElementRecord(back.get(), record.getPtr(), record.size());
    auto* backImpl = static_cast<OdDgColorBookImpl*>(back->impl());
    backImpl->setXAttributeSet(impl->xAttributeSet().get());
    ASSERT_EQ(back->getEntryCount(), 2u);
    EXPECT_EQ(back->getEntry(0).rgb, 0x1E140Au);
    EXPECT_EQ(back->getName(), OdString(u"Masonry"));
    EXPECT_EQ(backImpl->data.size(), 64);
    // Unchanged, it keeps its X-attribute byte for byte.
    EXPECT_LT(dgn::firstDifference(record, dgn::writeElementRecord(back.get())), 0);
    backImpl->getXAttributesByHandler(0x57040000u, list);
    EXPECT_EQ(dgn::firstDifference(list[0]->getData(), stored), -1);

    OdDgColorBookTablePtr table = db->getColorBookTable(OdDg::kForWrite);
    // Components are added to the collection directly, so an element of another class can get in.
    // The table has to filter by class when it lists its members.
    table->collection()->addComponent(OdDgACS::createObject().get());  // not a book: passed over
    table->collection()->addComponent(book.get());
    EXPECT_EQ(table->memberIds().size(), 1u);
    EXPECT_EQ(table->getAt(OdString(u"Masonry")), book->elementId());
    // Book names tell upper from lower case, and an unknown name gives a null id, not an error.
    EXPECT_TRUE(table->getAt(OdString(u"masonry")).isNull());
}

}  // namespace
