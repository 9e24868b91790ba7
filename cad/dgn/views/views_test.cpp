// Views, view groups and level masks: records round-tripped with every field, the camera derived
// both ways, the faces' refusals, default view groups, bit and index mode of level masks, hidden
// levels handed to a receiver, and what a view hands to viewport traits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/stream_buf.h"
#include "cadkit/testing.h"
#include "database/database.h"
#include "elements/element_record.h"
#include "file/filer.h"
#include "linkages/dependency_linkages.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"
#include "views_test_support.h"

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test; the static
// only makes the registration run at start-up.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

using dgn::testing::errorCode;
using dgn::viewtest::Bytes;
using dgn::viewtest::newDesign;
using dgn::viewtest::readBody;
using dgn::viewtest::writeBody;

void put(Bytes& b, const void* p, std::size_t n) {
    const auto* c = static_cast<const OdUInt8*>(p);
    b.insert(b.end(), c, c + n);
}
template <class T>
void put(Bytes& b, T v) {
    // The width follows the type of v: a 1 passed as OdInt16 adds 2 bytes, a plain int 1 would add
    // 4. That is why the callers name the type.
    put(b, &v, sizeof v);
}

// A view record with a distinct value in every field, the reserved ones included.
Bytes fullViewRecord(OdUInt32 flags) {
    // Follows the order of ViewRecord, since the reader takes fields by position: 4 + 72 + 32 + 72
    // + 24 + 8 + 8 + 4 + 8 + 4 + 32 = 268 bytes.
    Bytes b;
    put<OdInt32>(b, 0x11223344);
    const double rotation[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (double v : rotation) put(b, v);
    for (double v : {0.125, 0.25, 0.75, 0.875}) put(b, v);
    // Origin, delta, camera: the eye stands in front of the box, as a camera view has it.
    for (double v : {1.5, -2.5, 3.5, 100.0, 200.0, 300.0, 400.0, 8.0, 9.0}) put(b, v);
    for (double v : {0.7, 2.0, 55.5}) put(b, v);  // lens, focal, auxiliary depth
    // The loop variable has to be OdInt16; as int the four edges would take 16 bytes instead of 8
    // and shift all that follows.
    for (OdInt16 v : {10, 20, 630, 470}) put(b, v);
    put<OdUInt32>(b, flags);
    // Clip elements and tags are off, and the clear bits for front and back clip mean on: the
    // opposite of a new view in all four inverted flags.
    put<OdUInt32>(b, 0x00100000u | 0x1000u);
    put<OdInt32>(b, -77);
    put<OdInt16>(b, 0x1234);
    put<OdInt16>(b, 1);
    put<OdInt16>(b, 5);
    put<OdInt16>(b, -9);
    put<OdInt32>(b, 42);
    for (OdInt32 i = 0; i < 8; ++i) put<OdInt32>(b, 1000 + i);
    return b;
}

CDGView* viewOf(const OdDgViewPtr& v) { return v->view(); }

TEST(Views, NewViewDefaults) {
    OdDgViewPtr view = OdDgView::createObject();
    const dgn::ViewRecord& r = viewOf(view)->record;
    EXPECT_EQ(r.delta, OdGeVector3d(10000000.0, 10000000.0, 0));
    EXPECT_EQ(r.rect[2], 1024);
    EXPECT_EQ(r.rect[3], 768);
    EXPECT_EQ(r.flags, 0x0005B278u);
    EXPECT_EQ(r.flags2, 0x000C0000u);
    EXPECT_EQ(r.focalLength, 1.0);
    EXPECT_EQ(r.auxiliaryDepth, 100000.0);
    // The flags of the second word are inverted: the set bits 0x40000 and 0x80000 turn both clips
    // off, and the clear bits 0x100000 and 0x1000 leave clip elements and tags on.
    EXPECT_FALSE(view->getFrontClipFlag());
    EXPECT_FALSE(view->getBackClipFlag());
    EXPECT_TRUE(view->getClipElementsFlag());
    EXPECT_TRUE(view->getTagsFlag());
    EXPECT_TRUE(view->getViewFlagBit16());  // fill display, on by default
    EXPECT_TRUE(view->getModelId().isNull());
}

TEST(Views, RecordsRoundTripWithEveryField) {
    // Without and with the camera.
    for (OdUInt32 flags : {0x0005B2F8u, 0x0045B2F8u}) {
        // 0x0005B2F8 is the default word plus the visible bit 0x80; 0x0045B2F8 adds the camera bit
        // 0x400000, which makes reading derive a camera.
        SCOPED_TRACE(flags);
        const Bytes body = fullViewRecord(flags);
        ASSERT_EQ(body.size(), 268u);
        OdDgViewPtr view = OdDgView::createObject();
        ASSERT_EQ(readBody(*viewOf(view), body), eOk);
        const dgn::ViewRecord& r = viewOf(view)->record;
        EXPECT_EQ(r.leading, 0x11223344);
        EXPECT_EQ(r.viewNumber, 5);
        EXPECT_EQ(r.modelNumber, 42);
        EXPECT_EQ(r.reserved[7], 1007);
        EXPECT_EQ(r.reservedHalf2, -9);
        // Unchanged, the camera view keeps every byte too.
        EXPECT_EQ(writeBody(*viewOf(view)), body);
        if (flags & dgn::viewflags::kCamera) {
            // A camera that changed is written back through the camera: equal within rounding.
            view->setCameraBackClippingDistance(view->getCameraBackClippingDistance());
            // The setter above stored the same distance but marked the camera as changed, so this
            // write derives the record from the camera. The two derivations are not exact
            // inverses, hence the tolerances below.
            const Bytes written = writeBody(*viewOf(view));
            ASSERT_EQ(written.size(), body.size());
            OdDgViewPtr again = OdDgView::createObject();
            readBody(*viewOf(again), written);
            const dgn::ViewRecord& a = viewOf(again)->record;
            EXPECT_NEAR(a.origin.x, r.origin.x, 1e-9);
            EXPECT_NEAR(a.origin.z, r.origin.z, 1e-9);
            EXPECT_NEAR(a.delta.z, r.delta.z, 1e-9);
            // The camera has no place for the reserved fields, so they have to come through the
            // rewrite from the record as read.
            EXPECT_EQ(a.reserved[3], 1003);
        }
    }
}

TEST(Views, CutShortIsRefusedAndKeepsTheRecord) {
    Bytes body = fullViewRecord(0x0005B2F8u);
    // 200 of the 268 bytes end inside the auxiliary depth, which takes bytes 196 to 203, so the
    // reader runs out in the middle of a field.
    body.resize(200);
    OdDgViewPtr view = OdDgView::createObject();
    EXPECT_NE(errorCode([&] { readBody(*viewOf(view), body); }), 0);
    EXPECT_EQ(viewOf(view)->record.flags, 0x0005B278u);  // the defaults still
}

TEST(Views, CameraFromAndToTheRecord) {
    OdDgViewPtr view = OdDgView::createObject();
    CDGView* v = viewOf(view);
    // A focal length of 0 makes the derivation fall back on the lens angle: 5.8 / tan(0.5 / 2),
    // about 22.7.
    v->record.focalLength = 0.0;
    v->record.lensAngle = 0.5;
    view->setUseCameraFlag(true);
    EXPECT_DOUBLE_EQ(view->getFocalLength(), 5.8 / std::tan(0.25));
    // Back 10 and front 2 survive the camera going off and on again.
    const double window[4] = {-2, -1, 2, 1};
    view->setWindowRectangle(window);
    view->setCameraBackClippingDistance(10);
    view->setCameraFrontClippingDistance(2);
    view->setLensAngle(0.6);
    view->setUseCameraFlag(false);
    // The record has no front and back distances, only the box and the eye, so the depth of the
    // box is back less front: 10 - 2 = 8.
    EXPECT_DOUBLE_EQ(v->record.delta.z, 8);
    view->setUseCameraFlag(true);
    EXPECT_DOUBLE_EQ(view->getCameraBackClippingDistance(), 10);
    EXPECT_DOUBLE_EQ(view->getCameraFrontClippingDistance(), 2);
    // A lens angle of 0 is stored as the one the focal length gives.
    v->camera.lensAngle = 0.0;  // no setter takes 0
    // Writing the field directly does not mark the camera as the setters do, so the mark is set by
    // hand.
    v->cameraChanged = true;
    view->setUseCameraFlag(false);
    // The inverse of the formula above: f = 5.8 / tan(a / 2) gives a = 2 * atan(5.8 / f).
    EXPECT_DOUBLE_EQ(v->record.lensAngle, 2 * std::atan(5.8 / v->camera.focalLength));
}

// The cases share one view and their order matters. The camera face and rotation cases need the
// camera off; the sixth case switches it on and leaves it on, so the inverted window gets past the
// camera check and is refused for its shape.
TEST(Views, FacesRefuse) {
    OdDgViewPtr view = OdDgView::createObject();
    struct Case {
        const char* what;
        std::function<void()> call;
        int code;
    };
    // x min 1 lies past x max 0 while y runs properly from 0 to 1, so one bad axis is enough.
    const double inverted[4] = {1, 0, 0, 1};
    OdGeMatrix3d flat;
    // A default matrix is the identity, so clearing this one entry leaves the third column all
    // zero.
    flat[2][2] = 0;  // a zero column
    // The limits belong to the refused range: 1e-10 is refused with either sign, while 2e-10 is
    // accepted, which shows as code 0.
    const Case cases[] = {
        {"lens angle 1e-10", [&] { view->setLensAngle(1e-10); }, eInvalidInput},
        {"lens angle -1e-10", [&] { view->setLensAngle(-1e-10); }, eInvalidInput},
        {"lens angle 2e-10", [&] { view->setLensAngle(2e-10); }, 0},
        {"camera face off", [&] { view->getPosition(); }, eNotApplicable},
        {"degenerate rotation", [&] { view->setRotation(flat); }, eInvalidInput},
        {"camera on: parallel face",
         [&] {
             view->setUseCameraFlag(true);
             view->getExtents();
         },
         eNotApplicable},
        {"inverted window", [&] { view->setWindowRectangle(inverted); }, eInvalidInput},
    };
    for (const Case& c : cases) EXPECT_EQ(errorCode(c.call), c.code) << c.what;
}

TEST(Views, FlagsRectanglesAndClipDistances) {
    OdDgViewPtr view = OdDgView::createObject();
    // The arguments are x min, y min, x max, y max, and top is taken from y max. So the 768 given
    // as y min ends up as the bottom, and the 0 given as y max as the top.
    view->setViewRectangle(0, 768, 1024, 0);
    const OdInt16* rect = viewOf(view)->record.rect;
    EXPECT_EQ((std::vector<int>{rect[0], rect[1], rect[2], rect[3]}), (std::vector<int>{0, 0, 1024, 768}));
    view->setVisibleFlag(true);
    EXPECT_EQ(viewOf(view)->record.flags & 0x80u, 0x80u);
    EXPECT_EQ(viewOf(view)->record.openCopy, 1);
    // The four inverted flags of the second word.
    struct Inverted {
        // Pointers to members let one loop drive three setters. Tags has no setter, so its bit is
        // set by hand after the loop.
        void (OdDgView::*set)(bool);
        OdUInt32 bit;
    };
    for (const Inverted& f :
         {Inverted{&OdDgView::setFrontClipFlag, 0x40000}, Inverted{&OdDgView::setBackClipFlag, 0x80000},
          Inverted{&OdDgView::setClipElementsFlag, 0x100000}}) {
        (view.get()->*f.set)(true);
        EXPECT_EQ(viewOf(view)->record.flags2 & f.bit, 0u);
        (view.get()->*f.set)(false);
        EXPECT_EQ(viewOf(view)->record.flags2 & f.bit, f.bit);
    }
    viewOf(view)->record.flags2 |= 0x1000;
    EXPECT_FALSE(view->getTagsFlag());
    view->setViewFlagBit16(false);
    EXPECT_EQ(viewOf(view)->record.flags & 0x10000u, 0u);
    // Clip distances of the parallel face: a box 0..10 deep, the eye at z 20.
    OdGeExtents3d box;
    box.set(OdGePoint3d(0, 0, 0), OdGePoint3d(5, 5, 10));
    view->setExtents(box);
    view->setCameraPosition(OdGePoint3d(0, 0, 20));
    // Distances run from the eye down to the box along z: 20 - 10 = 10 to the near face and 20 - 0
    // = 20 to the far one.
    EXPECT_DOUBLE_EQ(view->getFrontClippingDistance(), 10);
    EXPECT_DOUBLE_EQ(view->getBackClippingDistance(), 20);
    view->setFrontClippingDistance(25);  // past the back: the back
    EXPECT_DOUBLE_EQ(view->getFrontClippingDistance(), 20);
    // Depends on the step before: the front is now at 20, so a back of 5 is held at 20. With the
    // front still at 10 it would have stopped at 10.
    view->setBackClippingDistance(5);  // before the front: the front
    EXPECT_DOUBLE_EQ(view->getBackClippingDistance(), 20);
}

// Checks the bare record and the whole element apart: writeBody covers the 132 bytes only, while
// the name is a string linkage and needs the full element record.
TEST(ViewGroups, RecordsAndNamesRoundTrip) {
    Bytes body;
    put<OdInt16>(body, 3);
    put<OdInt16>(body, 4);
    // The -2 lands in the unsigned symbology value and has to come back with the same bits,
    // 0xFFFFFFFE.
    for (OdInt32 v : {70, 5, -2, 12, 99}) put(body, v);
    for (OdInt16 v : {1, 2, 3, 4, 5, 6}) put(body, v);
    for (int i = 0; i < 12; ++i) put(body, i * 0.5 - 1);
    ASSERT_EQ(body.size(), 132u);
    // One short name and one of 80 characters, since the text changes the size of the linkage but
    // must leave the record alone.
    for (int nameLength : {5, 80}) {
        OdDgViewGroupPtr group = OdDgViewGroup::createObject();
        ASSERT_EQ(readBody(*group->group(), body), eOk);
        EXPECT_EQ(group->group()->level, 70);
        EXPECT_EQ(writeBody(*group->group()), body);
        const OdString name = OdString(std::u16string(static_cast<std::size_t>(nameLength), u'n').c_str());
        group->setName(name);
        const OdBinaryData record = dgn::writeElementRecord(group.get());
        OdDgViewGroupPtr again = OdDgViewGroup::createObject();
        dgn::readElementRecord(again.get(), record.getPtr(), record.size());
        EXPECT_EQ(again->getName(), name);
        EXPECT_EQ(writeBody(*again->group()), body);
    }
}

TEST(ViewGroups, DefaultGroups) {
    OdDgDatabasePtr db = newDesign(true);
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    model->setName(OdString(u"Plan"));
    auto* table = static_cast<OdDgViewGroupTableImpl*>(db->getViewGroupTable()->impl());
    const OdDgViewGroupPtr group =
        OdDgViewGroup::cast(table->createDefaultViewGroupForModel(model.get()).openElement().get());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getName(), OdString(u"Default for Plan"));
    EXPECT_TRUE(group->getModelId().compare(model->elementId()));
    EXPECT_TRUE(table->getAt(OdString(u"DEFAULT FOR PLAN")).compare(group->elementId()));
    // Windows 1 and 2 mix the edges of the two rectangles given to the layout: window 1 takes 563
    // and 1004 from the second, 82 and 342 from the first.
    const OdInt16 rects[4][4] = {{99, 82, 540, 342}, {563, 82, 1004, 342}, {99, 384, 540, 643}, {563, 384, 1004, 643}};
    const double r = std::sqrt(0.5);
    // Written out with the scaling already done, so the test does not repeat the method of
    // standardRotation: its 1, -1, 0 is r, -r, 0 here.
    const double rows[8][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},  {r, -r, 0, .5, .5, r, -.5, -.5, r},
                               {1, 0, 0, 0, 0, 1, 0, -1, 0}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                               {1, 0, 0, 0, 1, 0, 0, 0, 1},  {r, r, 0, -.5, .5, r, .5, -.5, r},
                               {-1, 0, 0, 0, 0, 1, 0, 1, 0}, {0, -1, 0, 0, 0, 1, -1, 0, 0}};
    int i = 0;
    for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance(), ++i) {
        SCOPED_TRACE(i);
        const OdDgViewPtr view = OdDgView::cast(it->currentId().openElement().get());
        const dgn::ViewRecord& rec = view->view()->record;
        EXPECT_EQ(view->getIndex(), i);
        EXPECT_EQ(view->getVisibleFlag(), i < 4);
        EXPECT_EQ(rec.modelNumber, static_cast<OdInt32>(model->getModelNumber()));
        // The layout places only the first four windows; the other four are given a rotation but
        // no rectangle.
        if (i < 4) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(rec.rect[k], rects[i][k]);
        }
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(rec.rotation[k / 3][k % 3], rows[i][k], 1e-15) << k;
        int masks = 0;
        for (OdDgElementIteratorPtr m = view->createLevelMaskIterator(); !m->isDone(); m->advance()) ++masks;
        EXPECT_EQ(masks, 1);
    }
    // Shows that the loop really saw eight views and did not pass by finding none.
    EXPECT_EQ(i, 8);
    // A ninth numbered view is refused; one numbered 3 keeps its number.
    OdDgViewGroupPtr open = OdDgViewGroup::cast(group->elementId().openElement(OdDg::kForWrite).get());
    // The largest number in the group is 7, so a view still numbered 0 would have to become 8.
    EXPECT_EQ(errorCode([&] { open->addView(OdDgView::createObject().get()); }), eInvalidInput);
    OdDgViewPtr three = OdDgView::createObject();
    // Set before the add, which replaces only a 0. The group already has a view 3, and the second
    // one is let in with its number.
    three->view()->record.viewNumber = 3;
    open->addView(three.get());
    EXPECT_EQ(three->getIndex(), 3);

    // A 2D model: only view 0 is open, every rotation the identity.
    OdDgDatabasePtr flat = newDesign(false);
    OdDgModelPtr plan = OdDgModel::cast(flat->getDefaultModelId().openElement(OdDg::kForWrite).get());
    auto* flatTable = static_cast<OdDgViewGroupTableImpl*>(flat->getViewGroupTable()->impl());
    const OdDgViewGroupPtr flatGroup =
        OdDgViewGroup::cast(flatTable->createDefaultViewGroupForModel(plan.get()).openElement().get());
    i = 0;
    for (OdDgElementIteratorPtr it = flatGroup->createIterator(); !it->isDone(); it->advance(), ++i) {
        const OdDgViewPtr view = OdDgView::cast(it->currentId().openElement().get());
        EXPECT_EQ(view->getVisibleFlag(), i == 0) << i;
        // No layout is applied for a 2D model; with it, view 1 would be isometric.
        EXPECT_TRUE(view->view()->record.rotation.isEqualTo(OdGeMatrix3d::kIdentity)) << i;
    }
    EXPECT_EQ(errorCode([&] { flatTable->createDefaultViewGroupForModel(nullptr); }), eNullObjectPointer);
}

TEST(LevelMasks, BitMode) {
    OdDgLevelMaskPtr mask = OdDgLevelMask::createObject();
    // A new mask has bits for levels 1 to 64; 0 and 65 lie outside them and count as visible.
    for (OdUInt32 n : {0u, 1u, 64u, 65u}) EXPECT_TRUE(mask->getLevelVisibility(n)) << n;
    OdDgLevelMaskImpl* m = mask->mask();
    m->setLevelVisibility(513, false);
    // Level 513 is passed over without an error and without growing the mask.
    EXPECT_EQ(m->bitCount, 64u);
    m->setLevelVisibility(100, false);
    EXPECT_EQ(m->bitCount, 100u);
    // Level n is bit (n - 1) % 16 of word (n - 1) / 16, so level 100 is bit 3 of word 6 and seven
    // words are needed. The new words start with all bits set, which keeps the levels in between
    // visible.
    ASSERT_EQ(m->words.size(), 7u);
    for (int w = 4; w < 6; ++w) EXPECT_EQ(m->words[w], 0xFFFF);
    EXPECT_EQ(m->words[6], 0xFFF7);  // bit 3 of word 6
    EXPECT_FALSE(mask->getLevelVisibility(100));
    EXPECT_EQ(errorCode([&] { mask->setViewIndex(8); }), eInvalidInput);
    // A 20-bit mask is two words, written back as read.
    Bytes body;
    put<OdInt16>(body, 7);
    put<OdInt32>(body, -8);
    put<OdInt16>(body, 3);
    put<OdUInt64>(body, 0);
    // 20 bits round up to two 16-bit words, so exactly two have to follow the count.
    put<OdUInt32>(body, 20);
    put<OdUInt16>(body, 0xBEEF);
    put<OdUInt16>(body, 0x000A);
    OdDgLevelMaskPtr read = OdDgLevelMask::createObject();
    ASSERT_EQ(readBody(*read->mask(), body), eOk);
    EXPECT_EQ(read->mask()->words.size(), 2u);
    EXPECT_EQ(writeBody(*read->mask()), body);
    EXPECT_FALSE(read->getLevelVisibility(5));  // bit 4 of 0xBEEF is clear
    // Level 18 is bit 1 of word 1, and 0x000A has bits 1 and 3 set.
    EXPECT_TRUE(read->getLevelVisibility(18));
}

TEST(LevelMasks, HostileBitCountsAreRefusedWithoutAllocating) {
    // Each count claims more than the 4 bytes that follow it: 1000 bits are already 63 words, or
    // 126 bytes. The largest also checks the rounding up, as 0xFFFFFFFF + 15 is only 14 in 32
    // bits.
    for (OdUInt32 count : {0xFFFFFFFFu, 0x80000000u, 1000u}) {
        Bytes body;
        put<OdInt16>(body, 0);
        put<OdInt32>(body, 0);
        put<OdInt16>(body, 0);
        put<OdUInt64>(body, 0);
        put<OdUInt32>(body, count);
        put<OdUInt32>(body, 0x12345678);  // a few bytes only
        OdDgLevelMaskPtr mask = OdDgLevelMask::createObject();
        EXPECT_EQ(errorCode([&] { readBody(*mask->mask(), body); }), eInvalidInput) << count;
        EXPECT_EQ(mask->mask()->bitCount, 64u);
    }
}

// Levels "A" … named by entry id in a new design.
std::vector<OdDgElementId> addLevels(OdDgDatabase* db, int count) {
    // Names run L1, L2 and so on, and level n stands at index n - 1 of the result.
    OdDgLevelTablePtr table = db->getLevelTable(OdDg::kForWrite);
    std::vector<OdDgElementId> ids;
    for (int i = 1; i <= count; ++i) {
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString().format(u"L%d", i));
        // The tests address levels by this number, so it is fixed before the table takes the
        // level.
        dynamic_cast<CDGLevel*>(level->impl())->entryId = i;
        table->add(level.get());
        ids.push_back(level->elementId());
    }
    return ids;
}

OdDgLevelMaskPtr maskIn(OdDgDatabase* db) {
    OdDgLevelMaskPtr mask = OdDgLevelMask::createObject();
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db, mask.get(), handle);
    return mask;
}

TEST(LevelMasks, IndexMode) {
    // An empty index table keeps bit mode: no linkage 22288 is written.
    OdDgDatabasePtr db = newDesign(true);
    addLevels(db.get(), 3);
    OdDgLevelMaskPtr plain = maskIn(db.get());
    // The design has levels but no index record, and that keeps the mask in bit mode.
    plain->setLevelVisibility(2, false);
    EXPECT_FALSE(plain->mask()->indexMode);
    const OdBinaryData plainRecord = dgn::writeElementRecord(plain.get());
    OdDgLevelMaskPtr plainAgain = OdDgLevelMask::createObject();
    dgn::readElementRecord(plainAgain.get(), plainRecord.getPtr(), plainRecord.size());
    EXPECT_FALSE(plainAgain->mask()->indexMode);

    // With an index record the first set switches over.
    OdDgLevelMaskIndexTablePtr index =
        OdDgLevelMaskIndexTable::cast(db->levelMaskIndexTableId().openElement(OdDg::kForWrite).get());
    OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::createObject();
    record->setName(OdString(u"L1"));
    record->setMaskIndex(1);
    index->addIndexRecord(record.get());
    // Lets go of the index table, which was open for write, before a mask needs it.
    index.release();
    OdDgLevelMaskPtr mask = maskIn(db.get());
    // One index record is enough for the switch, although it names L1 and this call is about level
    // 3.
    mask->setLevelVisibility(3, false);
    OdDgLevelMaskImpl* m = mask->mask();
    ASSERT_TRUE(m->indexMode);
    EXPECT_EQ(m->h1, 1);
    EXPECT_EQ(m->h2, 2);
    EXPECT_EQ(m->h3, 2);
    EXPECT_FALSE(mask->getLevelVisibility(3));
    EXPECT_TRUE(mask->getLevelVisibility(1));
    // Written and read back: the linkage carries the state.
    const OdBinaryData bytes = dgn::writeElementRecord(mask.get());
    // This mask is in no database, so the state it has after reading can only come from the
    // record.
    OdDgLevelMaskPtr again = OdDgLevelMask::createObject();
    dgn::readElementRecord(again.get(), bytes.getPtr(), bytes.size());
    OdDgLevelMaskImpl* a = again->mask();
    ASSERT_TRUE(a->indexMode);
    EXPECT_EQ(a->h1, 1);
    EXPECT_EQ(a->h2, 2);
    EXPECT_EQ(a->h3, 2);
    EXPECT_EQ(a->covered, m->covered);
    EXPECT_EQ(a->indexWords, m->indexWords);
}

// Collects what a view is told to freeze.
class Collect : public dgn::LevelReceiver {
public:
    // Keeps every id in the order given, repeats included, so a level handed over twice in the
    // first call would show.
    void freezeLevel(OdDbStub* id) override { ids.push_back(id); }
    std::vector<OdDbStub*> ids;
};

TEST(LevelMasks, ApplyToViewHandsHiddenLevelsOnce) {
    OdDgDatabasePtr db = newDesign(true);
    const std::vector<OdDgElementId> levels = addLevels(db.get(), 6);
    OdDgLevelMaskPtr mask = maskIn(db.get());
    mask->setLevelVisibility(3, false);
    mask->setLevelVisibility(5, false);
    dgn::HiddenLevels hidden;
    Collect receiver;
    std::vector<OdDbStub*> fresh;
    mask->mask()->applyToView(receiver, db->levelTableId(), hidden, &fresh);
    // Level n has index n - 1, so levels 3 and 5 are entries 2 and 4. The hidden set started
    // empty, so both count as fresh.
    const std::vector<OdDbStub*> expected = {levels[2].stub(), levels[4].stub()};
    EXPECT_EQ(receiver.ids, expected);
    EXPECT_EQ(fresh, expected);
    // Emptied so that the next check speaks of the second call only: with the same hidden set,
    // neither level is new any more.
    fresh.clear();
    mask->mask()->applyToView(receiver, db->levelTableId(), hidden, &fresh);
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(hidden.levels(), expected);  // each once
    // The levels themselves are never frozen.
    for (const OdDgElementId& id : levels)
        EXPECT_FALSE(OdDgLevelTableRecord::cast(id.openElement().get())->getIsFrozenFlag());
}

TEST(LevelMasks, ANewLevelIsRegisteredInEveryViewsMask) {
    // Runs the same add with its second argument off and on. Off, each mask grows to take in level
    // 70; on, the masks stay at 64 bits.
    for (bool skip : {false, true}) {
        OdDgDatabasePtr db = newDesign(true);
        auto* groups = static_cast<OdDgViewGroupTableImpl*>(db->getViewGroupTable()->impl());
        // The group has to exist before the level is added, as it is the add that reaches the
        // masks of existing views.
        const OdDgViewGroupPtr group = OdDgViewGroup::cast(groups->createDefaultViewGroup().openElement().get());
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"Late"));
        // 70 lies past the 64 bits of a new mask, so registering the level has to change the
        // count.
        dynamic_cast<CDGLevel*>(level->impl())->entryId = 70;
        db->getLevelTable(OdDg::kForWrite)->add(level.get(), skip);
        int masks = 0;
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance()) {
            const OdDgViewPtr view = OdDgView::cast(it->currentId().openElement().get());
            for (OdDgElementIteratorPtr m = view->createLevelMaskIterator(); !m->isDone(); m->advance(), ++masks)
                EXPECT_EQ(OdDgLevelMask::cast(m->currentId().openElement().get())->mask()->bitCount, skip ? 64u : 70u);
        }
        // Eight views with one mask each; without this check a group with no views would pass.
        EXPECT_EQ(masks, 8);
    }
}

TEST(ViewGroups, MovingToAnotherModel) {
    OdDgDatabasePtr db = newDesign(true);
    OdDgModelPtr first = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgModelPtr second = OdDgModel::createObject();
    second->setName(OdString(u"Second"));
    db->getModelTable(OdDg::kForWrite)->add(second.get());
    auto* groups = static_cast<OdDgViewGroupTableImpl*>(db->getViewGroupTable()->impl());
    const OdDgElementId id = groups->createDefaultViewGroupForModel(first.get());
    OdDgViewGroupPtr group = OdDgViewGroup::cast(id.openElement(OdDg::kForWrite).get());
    // Counts entries instead of asking for presence, so a group listed twice would show as 2.
    auto listed = [&](const OdDgModelPtr& model) {
        int n = 0;
        for (OdDgElementIteratorPtr it = model->modelImpl()->createViewGroupIterator(); !it->isDone(); it->advance())
            n += it->currentId().compare(id) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(listed(first), 1);
    group->group()->setModel(second.get());
    // The old model was found through the number the views still held when setModel began.
    EXPECT_EQ(listed(first), 0);
    EXPECT_EQ(listed(second), 1);
    EXPECT_EQ(group->group()->getModelIndex(), static_cast<OdInt32>(second->getModelNumber()));
    EXPECT_EQ(errorCode([&] { group->group()->setModel(nullptr); }), eNullObjectPointer);
    // Fitting a model without extents leaves the views as they were.
    group->group()->fitViewsToModel();
    const OdDgViewPtr view0 = OdDgView::cast(group->createIterator()->currentId().openElement().get());
    EXPECT_EQ(view0->view()->record.auxiliaryDepth, 100000.0);
}

TEST(Views, ClipElementsFromDependencyLinkages) {
    OdDgDatabasePtr db = newDesign(true);
    OdDgElementPtr shape = OdDgLine3d::createObject(), other = OdDgLine3d::createObject();
    OdUInt64 h1 = 0, h2 = 0;
    OdDgDatabase::addObject(db.get(), shape.get(), h1);
    OdDgDatabase::addObject(db.get(), other.get(), h2);
    OdDgViewPtr view = OdDgView::createObject();
    // The kind 5 linkage comes first and must be ignored. In the kind 2 list the handle 0xFFFF01
    // is unknown to the database, so the search has to go on to h1 and stop before h2.
    const struct {
        OdUInt16 kind;
        std::vector<OdUInt64> roots;
    } deps[] = {{5, {h2}}, {2, {0xFFFF01, h1, h2}}, {11, {h2}}};
    for (const auto& d : deps) {
        OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
        link->setAppValue(d.kind);
        for (OdUInt64 r : d.roots) link->addRoot(r);
        view->view()->addLinkage(dgn::linkageids::kDependency, link.get());
    }
    // This null must not be remembered as the result of the one lookup, or the check after the add
    // would still get null.
    EXPECT_TRUE(view->getPrimaryClipElementId().isNull());  // outside a database
    OdUInt64 hv = 0;
    OdDgDatabase::addObject(db.get(), view.get(), hv);
    EXPECT_TRUE(view->getPrimaryClipElementId().compare(shape->elementId()));  // the first that resolves
    EXPECT_TRUE(view->getSecondaryClipElementId().compare(other->elementId()));
}

TEST(Views, AttributeStepHandsTheBackgroundToViewportTraits) {
    OdDgDatabasePtr db = newDesign(true);
    OdDgViewPtr view = OdDgView::createObject();
    view->view()->record.flags |= dgn::viewflags::kImageBackground;
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(db.get(), view.get(), handle);
    // Declared before the recorder, which is given its address, and so destroyed after it.
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    recorder.draw(view.get());
    // The log is compared as text with a stored file, so a change in what the view hands over
    // fails here.
    CADKIT_EXPECT_GOLDEN(recorder.log().toText(), "view_background.txt");
}

}  // namespace
