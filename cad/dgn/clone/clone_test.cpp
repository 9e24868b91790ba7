// Copies through an id map: the map kept in the id records, the clone filers, copyFrom, deep and
// wblock clones, cloning into owners with its errors, and the references a copy into another
// design carries (levels merged by name, extended colours, pattern and line style lengths in the
// destination's units).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cells/cell_classes.h"
#include "clone/clone_filers.h"
#include "clone/element_clone.h"
#include "clone/references.h"
#include "database/database.h"
#include "dimensions/dimension.h"
#include "elements/element_general.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/point_style_linkages.h"
#include "tables/level.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_style.h"

namespace {

using dgn::testing::errorCode;
using dgn::testing::MemoryDesign;
namespace clone = dgn::clone;

// Registered while the program's statics are initialised, so the environment is in place before
// the first test runs. The framework takes ownership of the object, which is why nothing here
// deletes it; the variable exists to give the call a place at namespace scope.
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

// Gives write access even from a const element, so a setter called on the result changes the
// element itself. The pointer is dereferenced unchecked: pass an element that has a general part,
// not null.
CDGElementGeneral& general(const OdDgElement* e) { return *dgn::generalImpl(e); }

// The end point (x, 5) is the line's fingerprint: a test that passes 42 looks for (42, 5) in the
// copy. The element is already in the design when it is returned, so its id and handle can be used
// at once.
OdDgElementPtr line(MemoryDesign& d, double x = 10) {
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint(OdGePoint2d(0, 0));
    l->setEndPoint(OdGePoint2d(x, 5));
    return d.add(OdDgElementPtr(l.get()));
}

// Every record of the database's model as the file filer writes it: what "unchanged" means.
std::vector<OdBinaryData> modelRecords(MemoryDesign& d) {
    // Records come out in the model's iteration order, and the tests compare two snapshots index
    // by index. That works when a copy is appended, because the older elements keep their
    // positions. An id that does not open adds no entry, so the size counts the elements that
    // could be read.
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
    // The raw record is kept because the map's marks are read from its flags, during the map's
    // life and after it.
    OdDbStub* ra = a->elementId().stub();
    {
        // The block bounds the map's life: its release at the closing brace is what must clear the
        // flags tested behind it.
        OdDgIdMappingPtr map = OdDgIdMapping::createObject();
        // A pair with a key and no value is still an entry: compute finds it and returns a null
        // value with isCloned false. Being in the map is therefore not the same as having a copy,
        // and callers need to test both.
        map->assign(OdDgIdPair(a->elementId()));
        OdDgIdPair p(a->elementId());
        ASSERT_TRUE(map->compute(p));
        EXPECT_TRUE(p.value.isNull());
        EXPECT_FALSE(p.isCloned);
        // The pairs may point at elements that are keys themselves (b to c, c to a). The map
        // stores them as given and follows no chain.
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
        // b was deleted and then assigned again after c, yet the walk gives a, b, c: it stands
        // once, in its first place, not at the end.
        EXPECT_EQ(walked, (std::vector<OdDbStub*>{ra, b->elementId().stub(), c->elementId().stub()}));
        EXPECT_EQ(errorCode([&] { map->assign(OdDgIdPair()); }), eNullObjectId);
        // Stepping is allowed up to the end; one further step from there raises eOutOfRange and
        // does not quietly stay, so loops have to test done() first.
        OdDgIdMappingIterPtr end = map->newIterator();
        while (!end->done()) end->next();
        EXPECT_EQ(errorCode([&] { end->next(); }), eOutOfRange);
        // The counterpart of the check after the block: the flags are set while the map lives, so
        // finding them zero later shows a real clean-up and not marks that were never made.
        EXPECT_NE(ra->flags & dgn::mapflags::kAll, 0u);
    }
    for (const OdDgElementPtr& e : {a, b, c}) EXPECT_EQ(e->elementId().stub()->flags & dgn::mapflags::kAll, 0u);
}

// ---- the clone filers ----

TEST(CloneFilers, KindsIdsAndRawReals) {
    MemoryDesign d(false);
    OdDgElementPtr a = line(d);
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::create();
    // The source has to be set before the filers are made, since they take their database from the
    // map.
    map->setSourceDb(d.db.get());
    OdDgWblockCloneFilerPtr w = clone::createWblockCloneFiler(map.get());
    // Both filers share one map, but each has its own stream and its own queue. That is why the
    // ids written to w below appear neither in the length nor in the queue of this one.
    OdDgDeepCloneFilerPtr deep = clone::createDeepCloneFiler(map.get());
    EXPECT_EQ(w->filerType(), 9);
    EXPECT_EQ(deep->filerType(), 6);
    // The kinds form a hierarchy: a wblock filer answers a query for the deep clone class, and a
    // deep clone filer does not answer one for the wblock class. Code that must tell them apart
    // has to ask for the derived class.
    EXPECT_TRUE(OdDgDeepCloneFiler::queryPtr(w.get()).get() != nullptr);
    EXPECT_TRUE(OdDgWblockCloneFiler::queryPtr(deep.get()).isNull());
    EXPECT_EQ(errorCode([&] { w->setFile(nullptr); }), eNotApplicable);
    // The hard writes of a wblock filer take no room; every other reference 8 bytes.
    w->writeHardOwnerId(a->elementId());
    w->writeHardPointerId(a->elementId());
    EXPECT_EQ(w->length(), 0u);
    // Two soft references at 8 bytes each bring the length from 0 to 16.
    w->writeSoftOwnerId(a->elementId());
    w->writeSoftPointerId(a->elementId());
    EXPECT_EQ(w->length(), 16u);
    // Three hard owner writes queue the id three times.
    for (int i = 0; i < 3; ++i) deep->writeHardOwnerId(a->elementId());
    int queued = 0;
    OdDgElementId id;
    deep->rewindPending();
    while (deep->nextPendingId(id)) ++queued;
    // The queue does not drop duplicates, so whoever walks it must expect the same id again.
    // Making one copy per element is the map's part: a second deepCloneElement with the same map
    // returns null.
    EXPECT_EQ(queued, 3);
    // Reals are copied bit for bit (a file filer reads a NaN as 0); four zeros read as identity.
    const double nan = std::nan("");
    // The three owner ids already lie in the stream. Writing starts at its end, and the position
    // is remembered so that the reads can begin exactly at the first real, whatever room the ids
    // took.
    deep->seek(0, cadkit::kSeekEnd);
    const OdUInt64 at = deep->tell();
    deep->writeDouble(nan);
    deep->writeQuaternion(OdDgQuaternion{0, 0, 0, 0});
    deep->writeHandle(0x0102030405060708ull);
    // The stream has no markers between values, so the reads must follow the order of the writes:
    // the double, then the quaternion.
    deep->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
    EXPECT_TRUE(std::isnan(deep->readDouble()));
    const OdDgQuaternion q = deep->readQuaternion();
    // All four components were written as 0; the w of 1 shows the replacement by the identity
    // happening on reading.
    EXPECT_EQ(q.w, 1.0);
    const OdBinaryData all = clone::filerBytes(deep.get());
    EXPECT_EQ(all[all.size() - 8], 0x08);  // little-endian handle
    // The handle was the last value written, so it starts 8 bytes before the end. Its lowest byte,
    // 0x08, comes first there, and reading it back restores the full number.
    deep->seek(-8, cadkit::kSeekEnd);
    EXPECT_EQ(static_cast<OdUInt64>(deep->readHandle()), 0x0102030405060708ull);
}

// ---- copyFrom ----

TEST(CopyFrom, CopiesTheRecordAndRefusesMisuse) {
    // The second design exists for the last row of the table, where source and target live in
    // different databases.
    MemoryDesign d(false), other(false);
    OdDgElementPtr a = line(d, 42);
    general(a.get()).setColorIndex(5);
    // This line is never added to a design. copyFrom accepts it as a target all the same, and it
    // stays without an id afterwards.
    OdDgLine2dPtr copy = OdDgLine2d::createObject();
    copy->copyFrom(a.get());
    EXPECT_EQ(OdDgLine2d::cast(copy.get())->getEndPoint(), OdGePoint2d(42, 5));
    EXPECT_EQ(general(copy.get()).colorIndex(), 5u);
    // The record is copied without its identity: the header's element id is 0 although the
    // source's record carries one. Otherwise two elements would claim the same number.
    EXPECT_EQ(general(copy.get()).getElementHeader().elementId, 0u);
    EXPECT_TRUE(copy->elementId().isNull());
    // The kit's clone works through it.
    OdDgLine2dPtr again = OdDgLine2d::cast(a->clone().get());
    EXPECT_EQ(again->getEndPoint(), OdGePoint2d(42, 5));

    OdDgLine3dPtr wrongClass = OdDgLine3d::createObject();
    OdDgElementPtr foreign = line(other);
    // The database check needs a target that lives in a database, so this one is added to d;
    // `copy`, which lives in none, could not show the mismatch with `foreign`.
    OdDgLine2dPtr resident = OdDgLine2d::cast(line(d).get());
    // Each row holds the call as a function, so that errorCode can run it and hand back the code
    // it raised. The lambdas capture by reference and must run while the locals above are alive,
    // as they do in the loop below.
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
    // Taken before the clone, so that the source's bytes can be compared after it.
    const auto before = modelRecords(d);
    OdDgIdMappingImplPtr map = OdDgIdMappingImpl::create();
    // The source alone is set, with no destination; the copy then goes into the source's own
    // model, as the owner check below confirms.
    map->setSourceDb(d.db.get());
    OdDgElementPtr copy = clone::deepCloneElement(a.get(), *map);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->elementId(), a->elementId());
    EXPECT_EQ(copy->ownerId(), d.model->elementId());
    EXPECT_EQ(OdDgLine2d::cast(copy.get())->getEndPoint(), OdGePoint2d(7, 5));
    // The header inside the record has to carry the copy's new handle. The bytes came from the
    // source, so a header left as read would still name the original.
    EXPECT_EQ(general(copy.get()).getElementHeader().elementId, static_cast<OdUInt64>(copy->elementId().getHandle()));
    OdDgIdPair p(a->elementId());
    ASSERT_TRUE(map->compute(p));
    EXPECT_TRUE(p.isCloned);
    EXPECT_EQ(p.value, copy->elementId());
    // Asked again: nothing.
    EXPECT_TRUE(clone::deepCloneElement(a.get(), *map).isNull());
    auto after = modelRecords(d);
    // One record more than before, and the copy stands last: the loop compares the first
    // before.size() entries pairwise, where -1 from firstDifference means the two records are
    // equal.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
    // Without destination nothing is made.
    OdDgIdMappingPtr empty = OdDgIdMapping::createObject();
    // This map has neither source nor destination, so there is no database to clone into. The
    // extra line is added to d after the snapshots were compared and does not disturb them.
    EXPECT_EQ(errorCode([&] { clone::deepCloneElement(line(d).get(), *empty); }), eNoDatabase);
}

}  // namespace

namespace {

// ---- copies into a design of other units ----

// The model's units of resolution set so that one is `workingUnits` of its working units.
void setUorSize(OdDgModel* model, double workingUnits) {
    // Conversions answer in the working unit level set here, so it is fixed first; the sizes
    // passed by the tests are all measured at the same level.
    model->setWorkingUnitLevel(dgn::kMasterUnits);
    const double now = model->convertUorsToWorkingUnits(1.0);
    // More units per storage unit make each one smaller in proportion. If one unit measures 0.001
    // now and 0.00001 is wanted, the count is multiplied by 0.001 / 0.00001 = 100.
    model->setStorageUnit(model->getStorageUnit(), model->getUorsPerStorageUnit() * now / workingUnits);
    // The tolerance is relative to the wanted size, since the sizes span several powers of ten. A
    // failed assertion leaves this helper and not the test that called it.
    ASSERT_NEAR(model->convertUorsToWorkingUnits(1.0), workingUnits, workingUnits * 1e-12);
}

// A stored line style of the design whose flag bit 0 is set: the scale of a line style
// modification on an element of that style follows the model units.
OdUInt32 addLineStyle(MemoryDesign& d, const OdString& name, OdUInt32 entryId) {
    // The number is stored as the caller gives it, so a caller must pick one that is free in that
    // design. Tests use this to give the same number to different styles in two designs.
    OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::createObject();
    style->styleImpl()->name = name;
    style->styleImpl()->entryId = entryId;
    style->setRefersToElement(true);
    // As a load places it: its own number (the table's own add would give the next free one).
    d.db->getLineStyleTable(OdDg::kForWrite)->OdDgTable::add(style.get());
    return entryId;
}

// A line on the custom style carrying a linear pattern (spacing 2), a line style modification
// (scale 3) and two dependencies: copy option 0 (left behind by a copy) and 1 (kept).
// The pattern (spacing 2) and the line style modification (scale 3).
void addLengthLinkages(const OdDgElementPtr& e) {
    OdDgLinearPatternLinkagePtr pattern = OdDgLinearPatternLinkage::createObject();
    pattern->setDistance1(2.0);
    e->addLinkage(dgn::linkageids::kPattern, pattern.get());
    OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::createObject();
    // The flag and the factor of bit 0 are set together. The modification is attached to the
    // element, while the record of its style holds the bit that makes the factor follow the units.
    mod->setFlagBit0(true);
    mod->setFactorBit0(3.0);
    e->addLinkage(dgn::linkageids::kLineStyleMod, mod.get());
}

OdDgElementPtr decoratedLine(MemoryDesign& d, OdInt32 style) {
    OdDgElementPtr e = line(d);
    // The style is stored as a bare entry number; nothing here checks that the design has such a
    // style. The transformation test passes 0 and needs no record.
    general(e.get()).setLineStyle(style);
    addLengthLinkages(e);
    // The application id tells the two dependencies apart later: 100 for copy option 0, 101 for
    // copy option 1. A list holding just 101 therefore means that option 0 was dropped and option
    // 1 kept.
    for (OdUInt32 option : {0u, 1u}) {
        OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::createObject();
        dep->setAppId(static_cast<OdUInt16>(100 + option));
        dep->setCopyOption(option);
        // The root is the line's own handle, so the dependency pulls no further element into the
        // clone. The line must already be in the design, or it would have no handle to name.
        dep->addRoot(static_cast<OdUInt64>(e->elementId().getHandle()));
        e->addLinkage(dgn::linkageids::kDependency, dep.get());
    }
    return e;
}

// What the length tests read back from an element's linkages. The zeros stand for a linkage that
// was not found; the tests write 2 and 3, so a lost linkage cannot pass for a kept one.
struct Lengths {
    double spacing = 0, lineStyleScale = 0;
    std::vector<OdUInt16> dependencyApps;
};
// Goes through all linkages and sorts them by class. If an element had two patterns or two
// modifications the later one would win, while dependencies are collected one after the other in
// stored order.
Lengths lengthsOf(const OdDgElement* e) {
    Lengths out;
    OdDgAttributeLinkagePtrArray all;
    e->getLinkages(all);
    for (int i = 0; i < all.size(); ++i) {
        if (auto* p = dynamic_cast<OdDgLinearPatternLinkage*>(all[i].get())) out.spacing = p->getDistance1();
        if (auto* m = dynamic_cast<OdDgLineStyleModificationLinkage*>(all[i].get()))
            out.lineStyleScale = m->getFactorBit0();
        // The test is against the dependency base class, so a dependency counts here whatever its
        // roots are.
        if (auto* d = dynamic_cast<OdDgDependencyLinkage*>(all[i].get())) out.dependencyApps.push_back(d->getAppId());
    }
    return out;
}

TEST(WblockClone, LengthsFollowTheDestinationUnitsAndCopyOptionZeroStaysBehind) {
    // The factor is from / to: a length of 2 source units at 0.001 each is 200 destination units
    // at 0.00001 each, and the line style scale of 3 becomes 300. In the last row the units grow,
    // so 2 becomes 0.02 and 3 becomes 0.03.
    struct Case {
        double from, to, factor;
    } cases[] = {{0.001, 0.00001, 100.0}, {0.001, 0.001, 1.0}, {0.00001, 0.001, 0.01}};
    for (const Case& c : cases) {
        MemoryDesign source(false), destination(false);
        // The units are set before anything is drawn, so that the spacing and the scale are plain
        // numbers in the final units of the source.
        setUorSize(source.model.get(), c.from);
        setUorSize(destination.model.get(), c.to);
        const OdInt32 style = static_cast<OdInt32>(addLineStyle(source, u"Dashed", 20));
        OdDgElementPtr e = decoratedLine(source, style);
        const auto before = modelRecords(source);

        OdDgIdMappingPtr map = OdDgIdMapping::createObject();
        // The destination bound here has to be the database that holds the owner passed to the
        // clone; another one is refused with eWrongDatabase.
        map->setDestinationDb(destination.db.get());
        // The last argument false has the copy translated and placed within this call, so its
        // owner and its references can be checked right afterwards.
        clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, destination.model->elementId(), map.get(), 2,
                                        false);
        OdDgIdPair pair(e->elementId());
        ASSERT_TRUE(map->compute(pair) && pair.isCloned) << c.to;
        OdDgElementPtr copy = pair.value.openElement(OdDg::kForRead);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->ownerId(), destination.model->elementId());
        EXPECT_EQ(general(copy.get()).getElementHeader().elementId,
                  static_cast<OdUInt64>(copy->elementId().getHandle()));
        const Lengths got = lengthsOf(copy.get());
        // The tolerance is scaled by the factor too, so that the row with 0.01 is tested as
        // strictly, relative to its result, as the row with 100.
        EXPECT_NEAR(got.spacing, 2.0 * c.factor, 1e-9 * c.factor) << c.to;
        EXPECT_NEAR(got.lineStyleScale, 3.0 * c.factor, 1e-9 * c.factor) << c.to;
        EXPECT_EQ(got.dependencyApps, std::vector<OdUInt16>{101}) << c.to;
        // The copy's style is the destination's record of that name.
        const OdDgElementId styleThere = destination.db->getLineStyleTable()->getAt(OdString(u"Dashed"));
        ASSERT_TRUE(styleThere.isNotNull());
        OdDgLineStyleTableRecordPtr styleRecord = OdDgLineStyleTableRecord::cast(styleThere.openElement().get());
        // The number is compared with that of the record found by name and not with 20, because a
        // cloned style may get another number in the destination.
        EXPECT_EQ(static_cast<OdUInt32>(general(copy.get()).lineStyle()), styleRecord->getEntryId());
        EXPECT_TRUE(styleRecord->getRefersToElement());
        // Looking the style up by number must lead to the same record as looking it up by name.
        // Elements store the number, so a record missing from that index would be there and still
        // not be found from the copy.
        EXPECT_EQ(
            destination.db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, styleRecord->getEntryId()),
            styleThere);
        // The source is as it was, down to its bytes.
        const auto after = modelRecords(source);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
        // The original still has both dependencies: leaving option 0 behind is done on the copy.
        EXPECT_EQ(lengthsOf(e.get()).dependencyApps.size(), 2u);
    }
}

// ---- lengths kept in linkages under a transformation ----

OdGeMatrix3d xScale(double s) {
    // Changes the x entry of a default matrix and nothing else. The expected values rely on that
    // default being the identity, so that y and z keep a scale of 1.
    OdGeMatrix3d m;
    m.entry[0][0] = s;
    return m;
}

TEST(LinkageTransform, ThicknessIn3dOnlyAndScalesByTheLargerAxis) {
    // Starting values are thickness 5, spacing 2 and line style scale 3. Doubling gives 4 and 6,
    // and 10 for the thickness in 3D, while in 2D it stays 5. Stretching x by 3 leaves y at 1; the
    // larger of the two counts, so 2 becomes 6 and 3 becomes 9. A rotation scales by 1.
    struct Case {
        const char* what;
        bool threeD;
        OdGeMatrix3d m;
        double thickness, spacing, lineStyleScale;
    } cases[] = {
        {"uniform 2, 3D", true, OdGeMatrix3d::scaling(2.0), 10.0, 4.0, 6.0},
        {"uniform 2, 2D", false, OdGeMatrix3d::scaling(2.0), 5.0, 4.0, 6.0},
        {"x by 3, 2D", false, xScale(3.0), 5.0, 6.0, 9.0},
        {"rotation", true, OdGeMatrix3d::rotation(0.7, OdGeVector3d::kZAxis), 5.0, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        MemoryDesign d(c.threeD);
        OdDgElementPtr e = decoratedLine(d, 0);
        // In a 3D design the 2D line made above is replaced by a 3D one as the element under test;
        // it stays in the design but is not looked at again. The new line gets the two length
        // linkages and no dependencies.
        if (c.threeD) {
            OdDgLine3dPtr l = OdDgLine3d::createObject();
            l->setEndPoint(OdGePoint3d(1, 2, 3));
            e = d.add(OdDgElementPtr(l.get()));
            addLengthLinkages(e);
        }
        general(e.get()).setThickness(5.0);
        // The snapshot has to follow the thickness setting and precede the transformation, since
        // the rotation row compares linkage bytes against it.
        const OdBinaryData before = dgn::writeElementRecord(e.get());
        ASSERT_EQ(e->transformBy(c.m), eOk) << c.what;
        EXPECT_NEAR(general(e.get()).thickness(), c.thickness, 1e-9) << c.what;
        const Lengths got = lengthsOf(e.get());
        EXPECT_NEAR(got.spacing, c.spacing, 1e-9) << c.what;
        EXPECT_NEAR(got.lineStyleScale, c.lineStyleScale, 1e-9) << c.what;
        // The row's text is the key for this extra check, so renaming the row in the table would
        // switch the check off without any failure.
        if (std::string(c.what) == "rotation") {
            // Only the geometry moved: the linkage words are the ones stored before.
            const OdBinaryData after = dgn::writeElementRecord(e.get());
            // The offset is taken from the old record and used on both. Equal sizes are asserted
            // first, so the range read from the new record stays inside its buffer.
            const dgn::RecordFacts f = dgn::inspectRecord(before.getPtr(), before.size());
            ASSERT_EQ(after.size(), before.size());
            EXPECT_TRUE(std::equal(before.getPtr() + f.linkageStart, before.getPtr() + before.size(),
                                   after.getPtr() + f.linkageStart));
        }
    }
}

}  // namespace

namespace {

// ---- cloning into owners ----

TEST(CloneIntoOwner, ErrorTable) {
    MemoryDesign source(false), destination(false), third(false);
    OdDgElementPtr e = line(source);
    // A record with a handle and a null database, for the case where an owner id is given but
    // leads to no database. The lambda passes its address, so it must outlive the loop that runs
    // the table.
    OdDbStub orphanRecord(OdDbHandle(77), nullptr);
    // Each lambda makes its own map. A map keeps the destination and kind of its first clone, so a
    // shared one would let one row decide the outcome of the next.
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    } cases[] = {
        {"no owner",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, OdDgElementId(), map.get(), 1, false);
         },
         eOwnerNotSet},
        {"owner of another database",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             // The map is bound to the third design while the owner lies in `destination`; the two
             // disagree, and the call is refused without choosing between them.
             map->setDestinationDb(third.db.get());
             clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, destination.model->elementId(),
                                             map.get(), 2, false);
         },
         eWrongDatabase},
        {"owner in no database",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, OdDgElementId(&orphanRecord), map.get(),
                                             1, false);
         },
         eNoDatabase},
        {"clone kind 3",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             // Kinds 1 and 2 are the ones used by the other clones here; 3 is rejected even though
             // owner, source and map are otherwise acceptable.
             clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, destination.model->elementId(),
                                             map.get(), 3, false);
         },
         eInvalidInput},
        {"owner's copy outside the destination",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             map->setDestinationDb(destination.db.get());
             // The map is told beforehand that the source's model has its copy in the third
             // design. The owner passed is fine by itself, but the stored pair leads outside the
             // destination, and that is the error expected.
             map->assign(OdDgIdPair(source.model->elementId(), third.model->elementId(), false, false));
             clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, destination.model->elementId(),
                                             map.get(), 2, false);
         },
         eInvalidOwnerObject},
        {"owner element without map destination",
         [&] {
             OdDgIdMappingPtr map = OdDgIdMapping::createObject();
             // This form takes the owner as an element and still wants the destination from the
             // map: an owner that sits in a database does not make up for an unbound map.
             clone::cloneElementsIntoOwner(source.db.get(), {e->elementId()}, destination.model.get(), map.get(), 1,
                                           false);
         },
         eOwnerNotSet},
    };
    for (const Case& c : cases) {
        const std::size_t before = modelRecords(destination).size();
        EXPECT_EQ(errorCode(c.call), c.code) << c.what;
        // For the other codes a refusal must leave the number of elements in the destination's
        // model as it was. For eInvalidOwnerObject the code alone is checked.
        if (c.code != eInvalidOwnerObject) {
            EXPECT_EQ(modelRecords(destination).size(), before) << c.what;
        }
    }
}

TEST(CloneIntoOwner, DeferredTranslationPlacesNothingUntilAsked) {
    MemoryDesign source(false), destination(false);
    OdDgElementPtr e = line(source);
    OdDgIdMappingPtr map = OdDgIdMapping::createObject();
    map->setDestinationDb(destination.db.get());
    // With the last argument true the work is split in two: the copies are made and recorded in
    // the map here, and translateClones gives them their owner and place later.
    clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, destination.model->elementId(), map.get(), 2,
                                    true);
    OdDgIdPair pair(e->elementId());
    ASSERT_TRUE(map->compute(pair) && pair.isCloned);
    // Between the two steps the copy can be opened through the map but has no owner, and the model
    // does not list it. Code that walks the model would miss it at this point.
    EXPECT_TRUE(pair.value.openElement()->ownerId().isNull());
    EXPECT_EQ(modelRecords(destination).size(), 0u);
    // A second call with another owner database is refused; the map keeps its first binding.
    MemoryDesign other(false);
    // The new owner lies in a database other than the one the map is bound to, and the map still
    // holds clones waiting for that first destination.
    EXPECT_EQ(errorCode([&] {
                  clone::cloneElementsIntoOwnerId(source.db.get(), {e->elementId()}, other.model->elementId(),
                                                  map.get(), 2, false);
              }),
              eWrongDatabase);
    EXPECT_EQ(dynamic_cast<OdDgIdMappingImpl*>(map.get())->cloneKind(), 2);
    EXPECT_EQ(map->cloneContext(), 11);
    // Finishes from what the map holds, with no owner passed again. The id in `pair` was read
    // before this call and names the same copy after it, now owned by the model.
    clone::translateClones(*map);
    EXPECT_EQ(pair.value.openElement()->ownerId(), destination.model->elementId());
    EXPECT_EQ(modelRecords(destination).size(), 1u);
}

// ---- a cell and its table references in another design ----

OdUInt32 addLevel(MemoryDesign& d, const OdString& name, OdUInt32 entryId) {
    // The number is set before the record goes into the table and read back after it, so callers
    // get the number the record really ended up with.
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
    level->setName(name);
    level->level()->setEntryId(entryId);
    OdDgLevelTablePtr table = d.db->getLevelTable(OdDg::kForWrite);
    table->add(level.get());
    return level->level()->getEntryId();
}

// No number is passed; the table gives one on adding. The first style added to each of two designs
// gets the same number, and the tests use that to make "Titles" collide with "Notes".
OdUInt32 addTextStyle(MemoryDesign& d, const char16_t* name) {
    OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
    s->setName(OdString(name));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(s.get(), false);
    return s->getEntryId();
}

TEST(CloneIntoOwner, CellReferencesTranslatedIntoTheDestinationsTables) {
    MemoryDesign source(false), destination(false);
    // Levels are set up for both outcomes. "Walls" has no namesake in the destination, and its
    // number 40 belongs to "Taken" there, so it must be cloned under another number. "Doors"
    // exists there as 60, so 41 has to become 60 without a new record.
    const OdUInt32 walls = addLevel(source, u"Walls", 40);
    const OdUInt32 doors = addLevel(source, u"Doors", 41);
    const OdUInt32 doorsThere = addLevel(destination, u"Doors", 60);
    addLevel(destination, u"Taken", 40);  // the source's entry id of Walls is taken there
    const OdInt32 dashed = static_cast<OdInt32>(addLineStyle(source, u"Dashed", 20));
    // The cloned level's own line style: its number is another style's in the destination.
    const OdInt32 dotted = static_cast<OdInt32>(addLineStyle(source, u"Dotted", 21));
    addLineStyle(destination, u"Other", 21);
    OdDgLevelTableRecord::cast(source.db->getLevelTable()->getAt(OdString(u"Walls")).openElement(OdDg::kForWrite).get())
        ->setElementLineStyleEntryId(dotted);
    // Text styles: the destination's first number belongs to another style.
    addTextStyle(destination, u"Titles");
    const OdUInt32 notes = addTextStyle(source, u"Notes");
    // Extended colours: the destination's list already holds another value first.
    const OdUInt32 rgb = 0xC0FFEEu, other = 0x123456u;
    // An extended colour is stored as (position + 1) << 8. Position 0 gives 256, so a nonzero high
    // part sets it apart from a palette number such as 3, which lies below 256.
    const OdUInt32 sourceColor = (source.db->extendedColorPosition(rgb) + 1) << 8;
    // Called for its effect on the list: the other value takes position 0 there, so the copied
    // colour must land at position 1 and be stored as 2 << 8 = 512.
    destination.db->extendedColorPosition(other);

    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    // The cell goes into the design before its parts, so that each part added to it below belongs
    // to a cell that already has an id and a database.
    source.add(OdDgElementPtr(cell.get()));
    auto* complex = dynamic_cast<CDGComplexGeneral*>(cell->impl());
    OdDgLine2dPtr a = OdDgLine2d::createObject(), b = OdDgLine2d::createObject();
    a->setEndPoint(OdGePoint2d(1, 0));
    b->setEndPoint(OdGePoint2d(0, 1));
    general(a.get()).setLevelField(walls);
    general(a.get()).setColorIndex(sourceColor);
    general(b.get()).setLevelField(doors);
    general(b.get()).setLineStyle(dashed);
    general(b.get()).setColorIndex(3);
    complex->addComponent(a.get());
    complex->addComponent(b.get());
    OdDgText2dPtr label = OdDgText2d::createObject();
    label->setText(u"door");
    complex->addComponent(label.get());
    label->setTextStyleId(notes);
    // Confirms that the setting took effect before the clone. Otherwise a wrong style on the copy
    // could be the fault of this preparation.
    ASSERT_EQ(label->getTextStyleId(), notes);
    const auto before = modelRecords(source);

    OdDgIdMappingPtr map = OdDgIdMapping::createObject();
    // The map comes in with no destination set, and this call still succeeds, unlike
    // cloneElementsIntoOwner, which raises eOwnerNotSet for such a map. It returns the id of the
    // copy itself, so no lookup in the map is needed.
    const OdDgElementId copyId = clone::cloneElementInto(cell.get(), destination.model.get(), map.get());
    OdDgElementPtr copy = copyId.openElement();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ownerId(), destination.model->elementId());
    std::vector<OdDgElementPtr> parts;
    // The parts are reached through the cell's own iterator, in the order they were added: 0 is
    // the line on "Walls", 1 the line on "Doors", 2 the text. The rows below rely on these
    // positions.
    for (OdDgElementIteratorPtr it = dynamic_cast<CDGComplexGeneral*>(copy->impl())->newComponentIterator();
         !it->isDone(); it->advance())
        parts.push_back(it->currentId().openElement());
    ASSERT_EQ(parts.size(), 3u);
    // The parts belong to the copied cell and not to the model, so the structure came across and
    // was not flattened.
    for (const OdDgElementPtr& p : parts) EXPECT_EQ(p->ownerId(), copyId);

    // Returns 0 when no level has the name, which is why 0 is ruled out before the result is used
    // as an expected value.
    auto levelNamed = [&](const OdString& name) {
        OdDgElementPtr r = destination.db->getLevelTable()->getAt(name).openElement();
        return r ? OdDgLevelTableRecord::cast(r.get())->level()->getEntryId() : 0u;
    };
    const OdUInt32 wallsThere = levelNamed(u"Walls");
    ASSERT_NE(wallsThere, 0u);
    EXPECT_NE(wallsThere, 40u);
    OdUInt32 value = 0;
    const OdUInt32 colorThere = general(parts[0].get()).colorIndex();
    // The stored number is turned back into a position: 512 >> 8 is 2, less 1 is position 1. The
    // value found there is compared below with the one the source had.
    ASSERT_TRUE(destination.db->extendedColor((colorThere >> 8) - 1, value));
    OdDgElementPtr styleThere = destination.db->getLineStyleTable()->getAt(OdString(u"Dashed")).openElement();
    ASSERT_TRUE(styleThere);
    OdDgElementPtr notesThere = destination.db->getTextStyleTable()->getAt(OdString(u"Notes")).openElement();
    ASSERT_TRUE(notesThere);
    const OdUInt32 notesThereId = OdDgTextStyleTableRecord::cast(notesThere.get())->getEntryId();
    EXPECT_NE(notesThereId, notes);  // that number is "Titles" there

    // The cloned level names the destination's copy of its line style, not the number it had.
    OdDgElementPtr wallsThereRecord = destination.db->getLevelTable()->getAt(OdString(u"Walls")).openElement();
    OdDgElementPtr dottedThere = destination.db->getLineStyleTable()->getAt(OdString(u"Dotted")).openElement();
    ASSERT_TRUE(wallsThereRecord);
    ASSERT_TRUE(dottedThere);
    const OdDgLevelTableRecord* wallsRecord = OdDgLevelTableRecord::cast(wallsThereRecord.get());
    // Got and wanted are evaluated when the table is built, after the clone. Wanted numbers come
    // from the destination's records where the number is chosen there, and are fixed where the
    // rule determines them: 3 for the palette colour, 2 << 8 for the extended one.
    struct Row {
        const char* what;
        OdUInt32 got, want;
    } rows[] = {
        {"cloned level", general(parts[0].get()).getElementHeader().level, wallsThere},
        {"level merged by name", general(parts[1].get()).getElementHeader().level, doorsThere},
        {"extended colour value", value, rgb},
        {"extended colour position", colorThere, 2u << 8},
        {"line style by name", static_cast<OdUInt32>(general(parts[1].get()).lineStyle()),
         OdDgLineStyleTableRecord::cast(styleThere.get())->getEntryId()},
        {"palette colour", general(parts[1].get()).colorIndex(), 3u},
        {"text style cloned under a free number", OdDgText2d::cast(parts[2].get())->getTextStyleId(), notesThereId},
        {"cloned level's own line style", static_cast<OdUInt32>(wallsRecord->getElementLineStyleEntryId()),
         OdDgLineStyleTableRecord::cast(dottedThere.get())->getEntryId()},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;

    // The log shows the order of the work: a cloned level brings its line style right behind it
    // ("Walls", then "Dotted"), then the second line's level and style follow, then the text's
    // style. Each record is listed once, with true where an existing namesake was used.
    const auto& placed = dynamic_cast<OdDgIdMappingImpl*>(map.get())->placedRecords();
    std::vector<std::pair<std::string, bool>> seen;
    for (const OdDgPlacedRecord& p : placed) seen.emplace_back(p.name.toUtf8(), p.merged);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"Default", true},
                                                               {"Walls", false},
                                                               {"Dotted", false},
                                                               {"Doors", true},
                                                               {"Dashed", false},
                                                               {"Notes", false}}));
    // The source is as it was.
    const auto after = modelRecords(source);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
    // The original line still names the source's number for "Walls"; the translation was written
    // into the copy alone.
    EXPECT_EQ(general(a.get()).getElementHeader().level, walls);
}

// ---- a cell filled from a model of another design ----

int levelCount(MemoryDesign& d) { return static_cast<int>(d.db->getLevelTable()->recordIds().size()); }

// A library model whose lines name its level "Walls" (its entry id taken in the cell's design by
// another level), "Doors" (present there by name), a stored line style and an extended colour,
// filled into a cell of a second design: the copies name the destination's records (Walls cloned
// once for both lines that use it, Doors merged), the colour keeps its RGB at the destination's
// position; the lengths are those of a fill without translation (the units are converted once);
// the library's records are as they were. Within one design the numbers stay.
TEST(CloneIntoOwner, CellFilledFromAnotherDesignNamesTheDestinationsRecords) {
    MemoryDesign library(false), destination(false);
    // The units differ from the destination's default so that the lengths have to be converted.
    // With equal units a second conversion would multiply by 1 and go unnoticed.
    setUorSize(library.model.get(), 0.1);
    const OdUInt32 walls = addLevel(library, u"Walls", 40);
    const OdUInt32 doors = addLevel(library, u"Doors", 41);
    const OdUInt32 doorsThere = addLevel(destination, u"Doors", 60);
    addLevel(destination, u"Taken", 40);
    const OdInt32 dashed = static_cast<OdInt32>(addLineStyle(library, u"Dashed", 20));
    const OdUInt32 rgb = 0xC0FFEEu;
    const OdUInt32 libraryColor = (library.db->extendedColorPosition(rgb) + 1) << 8;
    destination.db->extendedColorPosition(0x123456u);
    // Three lines in a fixed order, found again as parts 0, 1 and 2 of each filled cell: one with
    // all kinds of references, one sharing its level, one on the level that exists in both
    // designs.
    OdDgElementPtr a = decoratedLine(library, dashed), b = line(library), c = line(library);
    general(a.get()).setLevelField(walls);
    general(a.get()).setColorIndex(libraryColor);
    general(b.get()).setLevelField(walls);
    general(c.get()).setLevelField(doors);
    const auto before = modelRecords(library);
    // Counted before the first fill, so that the added levels show as a difference: 1 for the
    // destination, where "Walls" is new and "Doors" is merged, and 0 for the library.
    const int libraryLevels = levelCount(library), destinationLevels = levelCount(destination);

    // Makes a fresh cell in the given model and fills it from the library. The cell is added
    // before it is filled, because the fill must know which design the copies belong to. The
    // lambda returns a value, so a fatal assertion cannot be used inside it; callers assert the
    // count before they index the parts.
    auto fill = [&](OdDgModel* into) {
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        into->addElement(cell.get());
        EXPECT_TRUE(cell->fillFromModel(library.model.get()));
        std::vector<OdDgElementPtr> parts;
        for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance())
            parts.push_back(it->currentId().openElement());
        EXPECT_EQ(parts.size(), 3u);
        return parts;
    };
    const std::vector<OdDgElementPtr> parts = fill(destination.model.get());
    ASSERT_EQ(parts.size(), 3u);
    OdDgElementPtr wallsThere = destination.db->getLevelTable()->getAt(OdString(u"Walls")).openElement();
    OdDgElementPtr styleThere = destination.db->getLineStyleTable()->getAt(OdString(u"Dashed")).openElement();
    ASSERT_TRUE(wallsThere && styleThere);
    const OdUInt32 wallsId = OdDgLevelTableRecord::cast(wallsThere.get())->level()->getEntryId();
    OdUInt32 value = 0;
    const OdUInt32 colorThere = general(parts[0].get()).colorIndex();
    EXPECT_TRUE(destination.db->extendedColor((colorThere >> 8) - 1, value));
    struct Row {
        const char* what;
        OdUInt32 got, want;
    } rows[] = {
        {"cloned level", general(parts[0].get()).getElementHeader().level, wallsId},
        {"the same level on another line", general(parts[1].get()).getElementHeader().level, wallsId},
        {"level merged by name", general(parts[2].get()).getElementHeader().level, doorsThere},
        {"line style cloned", static_cast<OdUInt32>(general(parts[0].get()).lineStyle()),
         OdDgLineStyleTableRecord::cast(styleThere.get())->getEntryId()},
        {"extended colour value", value, rgb},
        {"extended colour position", colorThere, 2u << 8},
        {"levels added to the destination", OdUInt32(levelCount(destination) - destinationLevels), 1u},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    EXPECT_NE(wallsId, 40u);

    // The same fill with nothing translated gives the same lengths: the units are converted once.
    dgn::cells::setCopyTranslatorMaker(nullptr);
    // A new design is used, so that no level or style left by the translated fill can influence
    // this one.
    MemoryDesign plain(false);
    const std::vector<OdDgElementPtr> untranslated = fill(plain.model.get());
    // The hook is shared by the whole program and has to be put back at once. It is restored
    // before the next assertion, since a failure there would leave the test and let later fills
    // run untranslated.
    dgn::cells::setCopyTranslatorMaker(&clone::fillCopyTranslator);
    ASSERT_EQ(untranslated.size(), 3u);
    // Without a translator the copy keeps the library's number 40 as it stands, which shows that
    // the translator, not the fill, changes it in the first case.
    EXPECT_EQ(general(untranslated[0].get()).getElementHeader().level, walls);
    EXPECT_EQ(lengthsOf(parts[0].get()).spacing, lengthsOf(untranslated[0].get()).spacing);
    EXPECT_EQ(lengthsOf(parts[0].get()).lineStyleScale, lengthsOf(untranslated[0].get()).lineStyleScale);

    // Within the library itself the copies keep its numbers and its tables gain nothing.
    // (A second model of the library holds the cell, so that the fill does not meet it.)
    OdDgModelPtr second = OdDgModel::createObject();
    second->setName(OdString(u"Second"));
    library.db->getModelTable(OdDg::kForWrite)->add(second.get());
    // The source and target database are the same here. Levels and colours must keep their
    // numbers, and translating them would be visible as a changed number or an added level.
    const std::vector<OdDgElementPtr> own = fill(second.get());
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(general(own[0].get()).getElementHeader().level, walls);
    EXPECT_EQ(general(own[0].get()).colorIndex(), libraryColor);
    EXPECT_EQ(general(own[2].get()).getElementHeader().level, doors);
    EXPECT_EQ(levelCount(library), libraryLevels);

    // The library's elements are as they were.
    const auto after = modelRecords(library);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
}

// A dimension's own records (its text style and font) name the destination's records too.
TEST(CloneIntoOwner, DimensionsNameTheDestinationsTextStyle) {
    MemoryDesign source(false), destination(false);
    // Takes the first text style number in the destination, the same one "Notes" gets in the
    // source. A number copied as it stands would silently make the dimension use "Titles".
    addTextStyle(destination, u"Titles");
    const OdUInt32 notes = addTextStyle(source, u"Notes");
    OdDgDimSizeArrowPtr d = OdDgDimSizeArrow::createObject();
    source.add(OdDgElementPtr(d.get()));
    // The style is written straight into the dimension's own record and not through the element
    // header, which is the place this test wants to see translated.
    d->dimension()->record().textStyleId = notes;
    d->dimension()->setColorIndex(3);
    const auto before = modelRecords(source);

    // Here no map is passed; the caller gets the copy's id and has no record of what else was
    // cloned, so the text style is looked up by name below.
    const OdDgElementId copyId = clone::cloneElementInto(d.get(), destination.model.get());
    OdDgDimensionPtr copy = OdDgDimension::cast(copyId.openElement().get());
    ASSERT_TRUE(copy);
    OdDgElementPtr notesThere = destination.db->getTextStyleTable()->getAt(OdString(u"Notes")).openElement();
    ASSERT_TRUE(notesThere);
    EXPECT_NE(OdDgTextStyleTableRecord::cast(notesThere.get())->getEntryId(), notes);
    EXPECT_EQ(copy->dimension()->record().textStyleId, OdDgTextStyleTableRecord::cast(notesThere.get())->getEntryId());
    // The colour it showed stays: palette colours keep their number.
    EXPECT_EQ(copy->dimension()->record().overrideColor, 3u);
    EXPECT_EQ(copy->dimension()->colorIndex(), 3u);
    const auto after = modelRecords(source);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dgn::firstDifference(before[i], after[i]), -1);
}

// ---- hostile input ----

TEST(CloneHostile, CyclesUnknownIdsAndManyElementsStayBounded) {
    MemoryDesign source(false), destination(false);
    // Two elements whose dependencies name each other, and a third naming a handle of nothing.
    OdDgElementPtr a = line(source), b = line(source), c = line(source);
    // Adds a dependency with copy option 1, which a copy keeps, under application 7, the id by
    // which the roots are read back. The root is a plain number, so it may name any element or
    // none.
    auto depend = [](const OdDgElementPtr& on, OdUInt64 root) {
        OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::createObject();
        dep->setAppId(7);
        dep->setCopyOption(1);
        dep->addRoot(root);
        on->addLinkage(dgn::linkageids::kDependency, dep.get());
    };
    depend(a, b->elementId().getHandle());
    depend(b, a->elementId().getHandle());
    depend(c, 0xFFFFFF01ull);
    OdDgIdMappingPtr map = OdDgIdMapping::createObject();
    map->setDestinationDb(destination.db.get());
    // The list holds a and c but not b, so a copy of b can come from nowhere but a's dependency.
    // Since b names a in turn, the walk returns to an element already cloned and has to stop
    // there.
    clone::cloneElementsIntoOwnerId(source.db.get(), {a->elementId(), c->elementId()}, destination.model->elementId(),
                                    map.get(), 2, false);
    // Returns a null id both for an element missing from the map and for one listed without being
    // cloned, so a single null test covers the two.
    auto copyOf = [&](const OdDgElementPtr& e) {
        OdDgIdPair p(e->elementId());
        return map->compute(p) && p.isCloned ? p.value : OdDgElementId();
    };
    const OdDgElementId ca = copyOf(a), cb = copyOf(b), cc = copyOf(c);
    ASSERT_TRUE(ca.isNotNull() && cb.isNotNull() && cc.isNotNull());
    // Answers 0 when the element has no such dependency or has other than exactly one root; the
    // three expected values are all nonzero.
    auto rootOf = [](const OdDgElementId& id) {
        OdDgDepLinkageElementIdPtr dep = dgn::readElementIdDependency(id.openElement().get(), 7);
        return dep && dep->getRootCount() == 1 ? dep->getRoot(0) : 0ull;
    };
    // B came along through A's dependency; each copy names the other copy.
    EXPECT_EQ(rootOf(ca), static_cast<OdUInt64>(cb.getHandle()));
    EXPECT_EQ(rootOf(cb), static_cast<OdUInt64>(ca.getHandle()));
    // A root that leads to no element is carried over with its number unchanged, and the element
    // that holds it is cloned all the same.
    EXPECT_EQ(rootOf(cc), 0xFFFFFF01ull);
    // The source keeps its own roots.
    EXPECT_EQ(rootOf(a->elementId()), static_cast<OdUInt64>(b->elementId().getHandle()));

    // 10^5 elements in one clone (under a sanitizer 10^4, the same walk; the release run clones
    // the 10^5).
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t kMany = 10000;
#else
    constexpr size_t kMany = 100000;
#endif
    MemoryDesign many(false), into(false);
    std::vector<OdDgElementId> ids;
    // The end point's x runs from 1 to 7 and starts over, so neighbouring lines differ while the
    // design stays simple. Each line is added first and its id is collected in order.
    for (size_t i = 0; i < kMany; ++i) ids.push_back(line(many, 1 + i % 7)->elementId());
    OdDgIdMappingPtr big = OdDgIdMapping::createObject();
    big->setDestinationDb(into.db.get());
    clone::cloneElementsIntoOwnerId(many.db.get(), ids, into.model->elementId(), big.get(), 2, false);
    // Exactly as many copies as elements: none lost and none made twice on the way through the
    // queue.
    EXPECT_EQ(modelRecords(into).size(), kMany);
    // Ids that name nothing are passed over.
    OdDbStub ghost(OdDbHandle(0xABCDEF), many.db.get());
    // The record has a handle and a database but no element behind it. A code of 0 means that
    // nothing was raised, and the used map accepts a further call with the same destination and
    // kind.
    EXPECT_EQ(errorCode([&] {
                  clone::cloneElementsIntoOwnerId(many.db.get(), {OdDgElementId(&ghost)}, into.model->elementId(),
                                                  big.get(), 2, false);
              }),
              0);
}

}  // namespace

namespace {

TEST(CloneIntoOwner, InsideOneDesignIntoACell) {
    MemoryDesign d(false);
    OdDgElementPtr a = line(d, 3);
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    d.add(OdDgElementPtr(cell.get()));
    // Source and owner are in the same design, so this is a copy within one database, with a cell
    // and not the model as the new home.
    const OdDgElementId copyId = clone::cloneElementInto(a.get(), cell.get());
    OdDgElementPtr copy = copyId.openElement();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->ownerId(), cell->elementId());
    // The original stays with the model; the copy's owner is the cell, and being a component it
    // does not appear among the model's own elements.
    EXPECT_EQ(a->ownerId(), d.model->elementId());
    EXPECT_EQ(dynamic_cast<CDGComplexGeneral*>(cell->impl())->getComponentCount(), 1u);
    EXPECT_EQ(OdDgLine2d::cast(copy.get())->getEndPoint(), OdGePoint2d(3, 5));
    // The model holds the source, the cell and nothing more.
    EXPECT_EQ(modelRecords(d).size(), 2u);
}

}  // namespace

namespace {

// ---- line style definitions named by handle ----

// A line code definition in the design's definition table: a dash `dash` long and a gap half as
// long.
OdDgElementId addLineCode(MemoryDesign& d, const OdString& name, double dash) {
    // The resource type given here decides which class the resource casts to: 3 goes with line
    // codes, as 2 does with compounds and 1 with point symbols further down.
    OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createForResourceType(3);
    def->setName(name);
    OdDgLineCodeResourcePtr code = OdDgLineCodeResource::cast(def->getResource().get());
    OdDgLineCodeStroke on, off;
    on.length = dash;
    // The flag marks the drawn stroke; the gap keeps the default. getDashes gives gaps as negative
    // lengths, so a dash of 2 reads as 2, -1 and a dash of 5 as 5, -2.5.
    on.strokeFlags = 1;
    off.length = dash / 2;
    code->strokes = {on, off};
    // The definition must be in the table before its id is returned, because styles refer to it by
    // handle and it has none until it is added.
    d.db->getLineStyleDefTable(OdDg::kForWrite)->add(def.get());
    return def->elementId();
}

OdUInt64 handleOf(const OdDgElementId& id) { return static_cast<OdUInt64>(id.getHandle()); }

TEST(CloneIntoOwner, LineStyleDefinitionsComeAlongByHandle) {
    // The destination's own definition of the same name stands for the source's; a handle that
    // names no definition in the source leaves the clone's style without one.
    enum class Named { kSourceDefinition, kMergedByName, kNoDefinition };
    for (Named named : {Named::kSourceDefinition, Named::kMergedByName, Named::kNoDefinition}) {
        SCOPED_TRACE(static_cast<int>(named));
        MemoryDesign source(false), destination(false);
        const OdDgElementId code = addLineCode(source, u"CODE", 2.0);
        // The destination's definition has the same name and another dash length, 5 against 2, so
        // the dashes of the cloned style show which of the two it uses.
        const OdDgElementId own =
            named == Named::kMergedByName ? addLineCode(destination, u"CODE", 5.0) : OdDgElementId();
        addLineStyle(source, u"S", 20);
        OdDgElementPtr e = line(source);
        general(e.get()).setLineStyle(20);
        // The source's handles are numbers the destination gives out to elements of its own.
        for (int i = 0; i < 8; ++i) line(destination);
        OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::cast(
            source.db->getLineStyleTable()->getAt(OdString(u"S")).openElement(OdDg::kForWrite).get());
        // For the third case the handle names the line, an element that exists but is no
        // definition. That differs from a handle of nothing: finding an element is not enough, its
        // class has to be checked as well.
        style->styleImpl()->definitionHandle = handleOf(named == Named::kNoDefinition ? e->elementId() : code);
        // Read while the style is open and before the clone, so that the comparison at the end is
        // against the source as it was.
        const std::vector<double> sourceDashes = style->getDashes();
        // The style was opened for writing; the pointer is let go before the clone has to read the
        // same record.
        style.release();

        clone::cloneElementInto(e.get(), destination.model.get());
        OdDgLineStyleTableRecordPtr there = OdDgLineStyleTableRecord::cast(
            destination.db->getLineStyleTable()->getAt(OdString(u"S")).openElement().get());
        ASSERT_TRUE(there);
        const OdUInt64 handle = there->getDefinitionHandle();
        if (named == Named::kNoDefinition) {
            // The handle must become 0 and not keep the source's number, which in this destination
            // may belong to one of the lines added above.
            EXPECT_EQ(handle, 0u);
            EXPECT_TRUE(there->getDashes().empty());
            continue;
        }
        const OdDgElementId definition = destination.db->findElementId(handle);
        // The id is tested before it is opened, so a handle that finds nothing gives a null
        // definition and a clear failure at the assertion below.
        OdDgLineStyleDefTableRecordPtr def =
            OdDgLineStyleDefTableRecord::queryPtr(definition.isNull() ? nullptr : definition.openElement().get());
        ASSERT_TRUE(def) << std::hex << handle;
        EXPECT_EQ(def->getName(), OdString(u"CODE"));
        EXPECT_TRUE(destination.db->getLineStyleDefTable()->has(definition));
        // One definition in the table in both cases: the cloned one, or the destination's own with
        // no second "CODE" beside it.
        EXPECT_EQ(destination.db->getLineStyleDefTable()->recordIds().size(), 1u);
        if (named == Named::kMergedByName) {
            EXPECT_EQ(definition, own);
            EXPECT_EQ(there->getDashes(), (std::vector<double>{5.0, -2.5}));
        } else {
            EXPECT_EQ(sourceDashes, (std::vector<double>{2.0, -1.0}));
            EXPECT_EQ(there->getDashes(), sourceDashes);
        }
    }
}

// A stored style of the design whose definition is the element `definition`.
void addStyleOf(MemoryDesign& d, const OdString& name, OdUInt32 entryId, const OdDgElementId& definition) {
    // The style is found again by its name to set the handle, so the name has to be unique in the
    // design. The definition must already be in the database, as its handle is copied here.
    addLineStyle(d, name, entryId);
    OdDgLineStyleTableRecordPtr style =
        OdDgLineStyleTableRecord::cast(d.db->getLineStyleTable()->getAt(name).openElement(OdDg::kForWrite).get());
    style->styleImpl()->definitionHandle = handleOf(definition);
}

// A compound definition of one component, named by handle later (`setComponentTarget`).
OdDgLineStyleDefTableRecordPtr addCompound(MemoryDesign& d, const OdString& name) {
    OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createForResourceType(2);
    def->setName(name);
    OdDgCompoundLineStyleResourcePtr compound = OdDgCompoundLineStyleResource::cast(def->getResource().get());
    // The component starts without a target. The target is set in a second step because a handle
    // exists only after adding, and this is what allows a compound to name itself or one made
    // later.
    compound->components.resize(1);
    compound->components[0].type = 3;
    d.db->getLineStyleDefTable(OdDg::kForWrite)->add(def.get());
    return def;
}

// Writes into the resource of a definition that is already in its table. It relies on the
// component made by addCompound, so it fits compounds and not the other resource types.
void setComponentTarget(const OdDgLineStyleDefTableRecordPtr& def, const OdDgElementId& target) {
    OdDgCompoundLineStyleResource::cast(def->getResource().get())->components[0].definitionId = handleOf(target);
}

// Follows one link of a chain. All bits set means that there was no compound or no component to
// read, and 0 means that the component names nothing, so a broken chain cannot pass for one that
// ends properly.
OdUInt64 componentTarget(OdDgDatabase* db, OdUInt64 definition) {
    OdDgLineStyleDefTableRecordPtr def =
        OdDgLineStyleDefTableRecord::queryPtr(db->findElementId(definition).openElement().get());
    OdDgCompoundLineStyleResourcePtr compound =
        def ? OdDgCompoundLineStyleResource::queryPtr(def->getResource().get()) : OdDgCompoundLineStyleResourcePtr();
    return compound && !compound->components.empty() ? compound->components[0].definitionId : ~0ull;
}

// Uses the same marker: all bits set when the style is missing, 0 when it is there without a
// definition.
OdUInt64 clonedStyleDefinition(MemoryDesign& d, const OdString& name) {
    OdDgLineStyleTableRecordPtr there =
        OdDgLineStyleTableRecord::queryPtr(d.db->getLineStyleTable()->getAt(name).openElement().get());
    return there ? there->getDefinitionHandle() : ~0ull;
}

TEST(CloneHostile, DefinitionCyclesAndLongChainsEnd) {
    {
        // A compound that is its own component.
        MemoryDesign source(false), destination(false);
        OdDgLineStyleDefTableRecordPtr loop = addCompound(source, u"LOOP");
        // The shortest possible cycle. The copy's handle must be known to the map before its
        // component is followed, or the clone would start the same definition over and over.
        setComponentTarget(loop, loop->elementId());
        addStyleOf(source, u"S", 20, loop->elementId());
        OdDgElementPtr e = line(source);
        general(e.get()).setLineStyle(20);
        clone::cloneElementInto(e.get(), destination.model.get());
        const OdUInt64 there = clonedStyleDefinition(destination, u"S");
        ASSERT_NE(there, 0u);
        // The loop is closed again in the destination: the cloned compound names itself there, and
        // not the handle its source had.
        EXPECT_EQ(componentTarget(destination.db.get(), there), there);
    }
    for (bool fill : {false, true}) {
        // A point symbol whose cell's line is drawn in the style the symbol belongs to; the
        // destination gives that style's number to another. Through a clone, and through the
        // translator of a cell fill from another design (which has no translation pass).
        SCOPED_TRACE(fill);
        MemoryDesign source(false), destination(false);
        // Number 20 is occupied before anything is copied, so the cloned "S" needs another number,
        // and a stroke left at 20 would be drawn as "OTHER".
        addLineStyle(destination, u"OTHER", 20);
        OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
        // The symbol's cell is kept in the definition table, not in a model; its copy is expected
        // in the same table of the destination.
        source.db->getLineStyleDefTable(OdDg::kForWrite)->add(cell.get());
        OdDgLine2dPtr stroke = OdDgLine2d::createObject();
        stroke->setEndPoint(OdGePoint2d(1, 0));
        dynamic_cast<CDGComplexGeneral*>(cell->impl())->addComponent(stroke.get());
        // Number 20 is not taken by a style in the source yet; "S" is added under it further down.
        // That closes the circle: style, symbol, cell, stroke and back to the style.
        general(stroke.get()).setLineStyle(20);
        OdDgLineStyleDefTableRecordPtr symbol = OdDgLineStyleDefTableRecord::createForResourceType(1);
        symbol->setName(u"SYM");
        OdDgPointSymbolResource::cast(symbol->getResource().get())->symbolCellId = handleOf(cell->elementId());
        source.db->getLineStyleDefTable(OdDg::kForWrite)->add(symbol.get());
        addStyleOf(source, u"S", 20, symbol->elementId());
        OdDgElementPtr e = line(source);
        general(e.get()).setLineStyle(20);
        if (fill) {
            // Stands for what a fill has produced at this point: an element already in the
            // destination that still carries the source's number 20, which the translator then
            // replaces.
            OdDgElementPtr copy = line(destination);
            general(copy.get()).setLineStyle(20);
            clone::fillCopyTranslator(source.db.get(), destination.db.get())->translate(copy.get());
        } else {
            clone::cloneElementInto(e.get(), destination.model.get());
        }
        const OdUInt64 there = clonedStyleDefinition(destination, u"S");
        OdDgLineStyleDefTableRecordPtr symbolThere =
            OdDgLineStyleDefTableRecord::queryPtr(destination.db->findElementId(there).openElement().get());
        ASSERT_TRUE(symbolThere);
        const OdUInt64 cellThere = OdDgPointSymbolResource::cast(symbolThere->getResource().get())->getSymbolCellId();
        OdDgElementPtr cellCopy = destination.db->findElementId(cellThere).openElement();
        ASSERT_TRUE(OdDgCellHeader2d::queryPtr(cellCopy.get()));
        // The cell followed its symbol by handle into the definition table, and did not end up in
        // the model beside the cloned line.
        EXPECT_EQ(cellCopy->ownerId(), destination.db->getLineStyleDefTable()->elementId());
        auto* components = dynamic_cast<CDGComplexGeneral*>(cellCopy->impl());
        ASSERT_EQ(components->getComponentCount(), 1u);
        OdDgElementPtr strokeCopy = components->newComponentIterator()->currentId().openElement();
        const OdDgElementId styleThere = destination.db->getLineStyleTable()->getAt(OdString(u"S"));
        const OdUInt32 entryThere = OdDgLineStyleTableRecord::cast(styleThere.openElement().get())->getEntryId();
        // Both halves are needed: "S" got a number other than 20, and the stroke inside the symbol
        // names that new number. The stroke is reached while the style is still being copied, so
        // its reference has to be settled once the number is known.
        EXPECT_NE(entryThere, 20u);
        EXPECT_EQ(static_cast<OdUInt32>(general(strokeCopy.get()).lineStyle()), entryThere);
    }
    {
        // A chain of 200 compounds, each the next one's component: cut, the clone made.
        MemoryDesign source(false), destination(false);
        std::vector<OdDgLineStyleDefTableRecordPtr> chain;
        for (int i = 0; i < 200; ++i)
            chain.push_back(addCompound(source, OdString(u"C") + OdString::fromUtf8(std::to_string(i).c_str())));
        // Each compound names the next, and the loop stops one short, so the last of the 200 has
        // no target.
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) setComponentTarget(chain[i], chain[i + 1]->elementId());
        addStyleOf(source, u"S", 20, chain[0]->elementId());
        OdDgElementPtr e = line(source);
        general(e.get()).setLineStyle(20);
        const OdDgElementId copy = clone::cloneElementInto(e.get(), destination.model.get());
        EXPECT_TRUE(copy.isNotNull());
        const std::size_t carried = destination.db->getLineStyleDefTable()->recordIds().size();
        // The exact depth is left open: more than the first definition must arrive, and fewer than
        // all 200, which shows that a limit ended the walk.
        EXPECT_GT(carried, 1u);
        EXPECT_LT(carried, 200u);
        // The last one carried names nothing: its component was left out.
        OdUInt64 at = clonedStyleDefinition(destination, u"S");
        // Starting at the first definition, carried - 1 steps lead to the last: with 3 carried,
        // two steps reach the third. The table must hold nothing but this chain for the count to
        // fit.
        for (std::size_t i = 1; i < carried; ++i) at = componentTarget(destination.db.get(), at);
        EXPECT_EQ(componentTarget(destination.db.get(), at), 0u);
    }
}

}  // namespace
