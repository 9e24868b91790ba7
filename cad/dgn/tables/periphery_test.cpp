// Level filters, dictionary records, auxiliary coordinate systems and named groups: their records
// written and read back, the filter members kept in step with their table, the member rules and
// component layout of named groups, and what a group's extents take from its members.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "database/database.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "linkages/filter_member_linkage.h"
#include "tables/table.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;

// The element read back from its own record, and whether writing it again gives the same bytes.
template <class T>
OdSmartPtr<T> roundTrip(const OdDgElement* element, bool* sameBytes = nullptr) {
    const OdBinaryData first = dgn::writeElementRecord(element);
    OdSmartPtr<T> again = T::createObject();
    dgn::readElementRecord(again.get(), first.getPtr(), first.size());
    if (sameBytes) *sameBytes = dgn::firstDifference(first, dgn::writeElementRecord(again.get())) < 0;
    return again;
}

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
    static_cast<OdDgLevelFilterTableRecordImpl*>(records[2]->impl())->setEntryId(4);
    OdDgLevelFilterTableRecordPtr fourth = newFilter(u"d");
    table->add(fourth.get());
    EXPECT_EQ(fourth->getEntryId(), 3u);
    EXPECT_EQ(errorCode([&] { table->add(newFilter(u"a").get()); }), eDuplicateRecordName);
    EXPECT_EQ(errorCode([&] { table->add(newFilter(u"").get()); }), eEmptyRecordName);

    // An expression on member 40, which the defaults do not define, is dropped with them.
    auto* impl = static_cast<OdDgLevelFilterTableRecordImpl*>(records[0]->impl());
    impl->members = {{3, 0, OdString(), OdString(u"wall*")}, {40, 0, OdString(), OdString(u"gone")}};
    table->createDefaults();
    EXPECT_EQ(table->getName(), OdString(u"level-filter"));
    ASSERT_EQ(table->getMemberDefinitionCount(), 39u);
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
    for (const auto& r : records) EXPECT_EQ(r->getMemberCount(), 39u);
    EXPECT_EQ(records[0]->getMemberExpressionByName(OdString(u"level-name")), OdString(u"wall*"));
    EXPECT_TRUE(impl->membersDirty);

    // A new definition numbers on; an existing name is refused; removing one drops its expression.
    EXPECT_FALSE(table->addMemberDefinition(OdString(u"level-name"), 5));
    EXPECT_TRUE(table->addMemberDefinition(OdString(u"level-custom"), 2));
    EXPECT_EQ(table->getMemberIdByName(OdString(u"level-custom")), 40);
    EXPECT_TRUE(table->removeMemberDefinition(OdString(u"level-name")));
    EXPECT_EQ(records[0]->getMemberExpressionByName(OdString(u"level-name")), OdString());
    EXPECT_EQ(records[1]->getMemberCount(), 39u);
    EXPECT_TRUE(records[0]->testElement(nullptr));
}

TEST(LevelFilters, RecordsAndTablesRoundTrip) {
    OdDgLevelFilterTablePtr table = OdDgLevelFilterTable::createObject();
    auto* t = static_cast<OdDgLevelFilterTableImpl*>(table->impl());
    t->recordWord = 77;
    for (int i = 0; i < 3; ++i) t->memberDefinitions.push_back({i + 1, 2 + i, OdString(u"m"), OdString()});
    t->memberDefinitions[1].memberName = OdString(u"level-\u00e9t\u00e9");
    t->definitionsDirty = true;
    bool same = false;
    OdDgLevelFilterTablePtr back = roundTrip<OdDgLevelFilterTable>(table.get(), &same);
    EXPECT_TRUE(same);
    const auto* b = static_cast<OdDgLevelFilterTableImpl*>(back->impl());
    EXPECT_EQ(b->recordWord, 77);
    ASSERT_EQ(b->memberDefinitions.size(), 3u);
    EXPECT_EQ(b->memberDefinitions[1].memberName, OdString(u"level-\u00e9t\u00e9"));
    EXPECT_EQ(b->memberDefinitions[2].memberType, 4);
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

TEST(DictionaryAndAcs, RecordsRoundTrip) {
    OdDgDictionaryTableRecordPtr d = OdDgDictionaryTableRecord::createObject();
    static_cast<OdDgDictionaryTableRecordImpl*>(d->impl())->targetHandle = 0x123456789ABull;
    d->setName(OdString(u"entry"));
    bool same = false;
    OdDgDictionaryTableRecordPtr db = roundTrip<OdDgDictionaryTableRecord>(d.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(static_cast<OdDgDictionaryTableRecordImpl*>(db->impl())->targetHandle, 0x123456789ABull);
    EXPECT_EQ(db->getName(), OdString(u"entry"));
    EXPECT_EQ(static_cast<OdDgDictionaryTableRecordImpl*>(db->impl())->getEntryId(), 0xFFFFFFFFu);

    OdDgACSPtr acs = OdDgACS::createObject();
    EXPECT_EQ(acs->getType(), -1);
    struct {
        OdInt32 set, stored, read;
    } types[] = {{2, 3, 2}, {7, 0, -1}, {-1, 0, -1}, {6, 7, 6}};
    auto* a = static_cast<OdDgACSImpl*>(acs->impl());
    for (const auto& c : types) {
        a->flags = 0xABC8;
        acs->setType(c.set);
        EXPECT_EQ(a->flags, 0xABC8 | c.stored);
        EXPECT_EQ(acs->getType(), c.read);
    }
    acs->setOrigin(OdGePoint3d(1, 2, 3));
    EXPECT_EQ(a->scaleBy(2), eOk);
    EXPECT_EQ(acs->getOrigin(), OdGePoint3d(2, 4, 6));
    OdGeMatrix3d m;
    m.entry[0][1] = 0.5;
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
    OdDgDatabase::addObject(db.get(), group.get(), handle);
    EXPECT_FALSE(group->addMember(member({1, 2})));  // far references off
    EXPECT_TRUE(group->addMember(member({10}, 0xFFFFFFFFu)));
    EXPECT_FALSE(group->addMember(member({10})));  // duplicates off
    group->setAllowDuplicates(true);
    group->setAllowFarReferences(true);
    EXPECT_TRUE(group->addMember(member({10})));
    EXPECT_TRUE(group->deleteMember(1));
    for (auto path : std::vector<std::vector<OdUInt64>>{{30, 31, 32}, {20, 21}, {11}, {40, 41, 42, 43}})
        EXPECT_TRUE(group->addMember(member(path, 7)));
    EXPECT_FALSE(group->setMember(member({1}), 99));
    EXPECT_FALSE(group->deleteMember(99));
    EXPECT_TRUE(group->getMember(99).path.empty());
    group->setSettingB(7);
    EXPECT_EQ(static_cast<OdDgNamedGroupHeaderImpl*>(group->impl())->groupSettings, 0x0Cu);
    group->setName(OdString(u"Doors"));

    auto* g = static_cast<OdDgNamedGroupHeaderImpl*>(group->impl());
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
        if (auto* one = dynamic_cast<OdDgDepLinkageElementIdV*>(dep)) {
            ASSERT_EQ(one->getRootCount(), 2u);
            EXPECT_EQ(one->getRoot(0).value, 4294967295.0);
            seen.push_back({one->getRoot(0).elementId, one->getRoot(1).elementId});
        }
    }
    EXPECT_EQ(kinds, (std::vector<OdUInt32>{1, 5, 6, 6}));
    EXPECT_EQ(seen, (std::vector<std::vector<OdUInt64>>{{10, 11}}));

    // Read back from the components: the same members, the one-handle ones first.
    g->membersLoaded = false;
    ASSERT_EQ(group->getMemberCount(), 5u);
    EXPECT_EQ(group->getMember(0).memberFlags, 0xFFFFFFFFu);
    EXPECT_EQ(group->getMember(2).path, (std::vector<OdUInt64>{20, 21}));
    EXPECT_EQ(group->getMember(4).path, (std::vector<OdUInt64>{40, 41, 42, 43}));
    EXPECT_TRUE(dgn::namedGroupHasMember(group.get(), 11));
    EXPECT_FALSE(dgn::namedGroupHasMember(group.get(), 20));

    bool same = false;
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
    EXPECT_TRUE(group->addMember(member({handle})));  // the group itself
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
    group->setAllowDuplicates(true);
    for (OdUInt64 h = 1; h <= 100000; ++h) group->addMember(member({h + 1000}));
    EXPECT_EQ(group->getMemberCount(), 100000u);
    auto* g = static_cast<OdDgNamedGroupHeaderImpl*>(group->impl());
    g->saveMembers();
    g->membersLoaded = false;
    EXPECT_EQ(group->getMemberCount(), 100000u);
    OdGeExtents3d box;
    EXPECT_EQ(group->doGetGeomExtents(box), eOk);
    EXPECT_FALSE(box.isValidExtents());
}

}  // namespace
