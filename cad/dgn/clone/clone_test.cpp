// Copies through an id map: the map kept in the id records, the clone filers, copyFrom, deep and
// wblock clones, cloning into owners with its errors, and the references a copy into another
// design carries (levels merged by name, extended colours, pattern and line style lengths in the
// destination's units).

#include <gtest/gtest.h>

#include <cmath>

#include "cells/cell_classes.h"
#include "clone/clone_filers.h"
#include "clone/element_clone.h"
#include "clone/references.h"
#include "database/database.h"
#include "elements/element_general.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/point_style_linkages.h"
#include "tables/level.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;
using dgn::testing::MemoryDesign;
namespace clone = dgn::clone;

auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

CDGElementGeneral& general(const OdDgElement* e) { return *dgn::generalImpl(e); }

OdDgElementPtr line(MemoryDesign& d, double x = 10) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint(OdGePoint2d(0, 0));
    l->setEndPoint(OdGePoint2d(x, 5));
    return d.add(OdDgElementPtr(l.get()));
}

// Every record of the database's model as the file filer writes it: what "unchanged" means.
std::vector<OdBinaryData> modelRecords(MemoryDesign& d) {
    std::vector<OdBinaryData> out;
    for (OdDgElementIteratorPtr it = d.model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (e) out.push_back(dgn::writeElementRecord(e.get()));
    }
    return out;
}

// ---- the id map ----

TEST(IdMapping, PairsLiveInTheRecordsAndLeaveNothingBehind) {
    MemoryDesign d(false);
    OdDgElementPtr a = line(d), b = line(d), c = line(d);
    OdDbStub* ra = a->elementId().stub();
    {
        OdDgIdMappingPtr map = OdDgIdMapping::createObject();
        map->assign(OdDgIdPair(a->elementId()));
        OdDgIdPair p(a->elementId());
        ASSERT_TRUE(map->compute(p));
        EXPECT_TRUE(p.value.isNull());
        EXPECT_FALSE(p.isCloned);
        map->assign(OdDgIdPair(b->elementId(), c->elementId(), true, true));
        map->assign(OdDgIdPair(c->elementId(), a->elementId(), false, true));
        EXPECT_TRUE(map->del(b->elementId()));
        OdDgIdPair gone(b->elementId());
        EXPECT_FALSE(map->compute(gone));
        // A record assigned again after del is not listed twice.
        map->assign(OdDgIdPair(b->elementId(), a->elementId(), true, false));
        std::vector<OdDbStub*> walked;
        for (OdDgIdMappingIterPtr it = map->newIterator(); !it->done(); it->next()) {
            OdDgIdPair q;
            ASSERT_TRUE(it->getMap(q));
            walked.push_back(q.key.stub());
        }
        EXPECT_EQ(walked, (std::vector<OdDbStub*>{ra, b->elementId().stub(), c->elementId().stub()}));
        EXPECT_EQ(errorCode([&] { map->assign(OdDgIdPair()); }), eNullObjectId);
        OdDgIdMappingIterPtr end = map->newIterator();
        while (!end->done()) end->next();
        EXPECT_EQ(errorCode([&] { end->next(); }), eOutOfRange);
        EXPECT_NE(ra->flags & dgn::mapflags::kAll, 0u);
    }
    for (const OdDgElementPtr& e : {a, b, c}) EXPECT_EQ(e->elementId().stub()->flags & dgn::mapflags::kAll, 0u);
}

// ---- the clone filers ----

TEST(CloneFilers, KindsIdsAndRawReals) {
    MemoryDesign d(false);
    OdDgElementPtr a = line(d);
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::create();
    map->setSourceDb(d.db.get());
    OdDgWblockCloneFilerPtr w = clone::createWblockCloneFiler(map.get());
    OdDgDeepCloneFilerPtr deep = clone::createDeepCloneFiler(map.get());
    EXPECT_EQ(w->filerType(), 9);
    EXPECT_EQ(deep->filerType(), 6);
    EXPECT_TRUE(OdDgDeepCloneFiler::queryPtr(w.get()).get() != nullptr);
    EXPECT_TRUE(OdDgWblockCloneFiler::queryPtr(deep.get()).isNull());
    EXPECT_EQ(errorCode([&] { w->setFile(nullptr); }), eNotApplicable);
    // The hard writes of a wblock filer take no room; every other reference 8 bytes.
    w->writeHardOwnerId(a->elementId());
    w->writeHardPointerId(a->elementId());
    EXPECT_EQ(w->length(), 0u);
    w->writeSoftOwnerId(a->elementId());
    w->writeSoftPointerId(a->elementId());
    EXPECT_EQ(w->length(), 16u);
    // Three hard owner writes queue the id three times.
    for (int i = 0; i < 3; ++i) deep->writeHardOwnerId(a->elementId());
    int queued = 0;
    OdDgElementId id;
    deep->rewindPending();
    while (deep->nextPendingId(id)) ++queued;
    EXPECT_EQ(queued, 3);
    // Reals are copied bit for bit (a file filer reads a NaN as 0); four zeros read as identity.
    const double nan = std::nan("");
    deep->seek(0, cadkit::kSeekEnd);
    const OdUInt64 at = deep->tell();
    deep->writeDouble(nan);
    deep->writeQuaternion(OdDgQuaternion{0, 0, 0, 0});
    deep->writeHandle(0x0102030405060708ull);
    deep->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
    EXPECT_TRUE(std::isnan(deep->readDouble()));
    const OdDgQuaternion q = deep->readQuaternion();
    EXPECT_EQ(q.w, 1.0);
    const OdBinaryData all = clone::filerBytes(deep.get());
    EXPECT_EQ(all[all.size() - 8], 0x08);  // little-endian handle
    deep->seek(-8, cadkit::kSeekEnd);
    EXPECT_EQ(static_cast<OdUInt64>(deep->readHandle()), 0x0102030405060708ull);
}

// ---- copyFrom ----

TEST(CopyFrom, CopiesTheRecordAndRefusesMisuse) {
    MemoryDesign d(false), other(false);
    OdDgElementPtr a = line(d, 42);
    general(a.get()).setColorIndex(5);
    OdDgLine2dPtr copy = OdDgLine2d::createObject();
    copy->copyFrom(a.get());
    EXPECT_EQ(OdDgLine2d::cast(copy.get())->getEndPoint(), OdGePoint2d(42, 5));
    EXPECT_EQ(general(copy.get()).colorIndex(), 5u);
    EXPECT_EQ(general(copy.get()).getElementHeader().elementId, 0u);
    EXPECT_TRUE(copy->elementId().isNull());
    // The kit's clone and the transformed copy work through it.
    OdDgElementPtr moved;
    EXPECT_EQ(a->getTransformedCopy(OdGeMatrix3d::translation(OdGeVector3d(1, 0, 0)), moved), eOk);
    EXPECT_EQ(OdDgLine2d::cast(moved.get())->getEndPoint(), OdGePoint2d(43, 5));

    OdDgLine3dPtr wrongClass = OdDgLine3d::createObject();
    OdDgElementPtr foreign = line(other);
    OdDgLine2dPtr resident = OdDgLine2d::cast(line(d).get());
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    } cases[] = {
        {"null", [&] { copy->copyFrom(nullptr); }, eNullObjectPointer},
        {"no element", [&] { copy->copyFrom(d.db.get()); }, eNotThatKindOfClass},
        {"other class", [&] { wrongClass->copyFrom(a.get()); }, eWrongObjectType},
        {"other database", [&] { resident->copyFrom(foreign.get()); }, eWrongDatabase},
    };
    for (const Case& c : cases) EXPECT_EQ(errorCode(c.call), c.code) << c.what;
}

// ---- deep clone ----

TEST(DeepClone, CopiesIntoTheSourcesModelOnceAndLeavesTheSource) {
    MemoryDesign d(false);
    OdDgElementPtr a = line(d, 7);
    const auto before = modelRecords(d);
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::create();
    map->setSourceDb(d.db.get());
    OdDgElementPtr copy = clone::deepCloneElement(a.get(), *map);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->elementId(), a->elementId());
    EXPECT_EQ(copy->ownerId(), d.model->elementId());
    EXPECT_EQ(OdDgLine2d::cast(copy.get())->getEndPoint(), OdGePoint2d(7, 5));
    EXPECT_EQ(general(copy.get()).getElementHeader().elementId, static_cast<OdUInt64>(copy->elementId().getHandle()));
    OdDgIdPair p(a->elementId());
    ASSERT_TRUE(map->compute(p));
    EXPECT_TRUE(p.isCloned);
    EXPECT_EQ(p.value, copy->elementId());
    // Asked again: nothing.
    EXPECT_TRUE(clone::deepCloneElement(a.get(), *map).isNull());
    auto after = modelRecords(d);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
    // Without destination nothing is made.
    OdDgIdMappingPtr empty = OdDgIdMapping::createObject();
    EXPECT_EQ(errorCode([&] { clone::deepCloneElement(line(d).get(), *empty); }), eNoDatabase);
}

}  // namespace
