// Section clips: the data and extension X-attributes against their stored layouts, the element's
// fields through a write and a read (a table of rotations), the generated designs read, rewritten
// and drawn, the transformation and scale steps, and hostile records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/testing.h"
#include "detailing/section_clip.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "linkages/stored_fields.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "testing/model_log.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

OdGeVector3d column(const OdGeMatrix3d& m, int c) { return {m.entry[0][c], m.entry[1][c], m.entry[2][c]}; }

double maxDifference(const OdGeMatrix3d& a, const OdGeMatrix3d& b) {
    double d = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d = std::max(d, std::fabs(a.entry[r][c] - b.entry[r][c]));
    return d;
}

double le(const OdBinaryData& data, int offset) {
    double v;
    std::memcpy(&v, data.getPtr() + offset, 8);
    return v;
}
OdUInt32 le32(const OdBinaryData& data, int offset) {
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 | OdUInt32(data[offset + 3]) << 24;
}

struct Rotation {
    const char* what;
    OdGeMatrix3d m;
};
std::vector<Rotation> rotations() {
    const double d = M_PI / 180;
    return {
        {"identity", OdGeMatrix3d()},
        {"30 about z", OdGeMatrix3d::rotation(30 * d, OdGeVector3d::kZAxis)},
        {"90 about x", OdGeMatrix3d::rotation(90 * d, OdGeVector3d::kXAxis)},
        {"-90 about y", OdGeMatrix3d::rotation(-90 * d, OdGeVector3d::kYAxis)},
        {"180 about z", OdGeMatrix3d::rotation(180 * d, OdGeVector3d::kZAxis)},
        {"25 about (1,1,1)", OdGeMatrix3d::rotation(25 * d, OdGeVector3d(1, 1, 1).normal())},
        {"170 about (1,-2,3)", OdGeMatrix3d::rotation(170 * d, OdGeVector3d(1, -2, 3).normal())},
    };
}

// The clip's X-attribute records as the element holds them.
using Records = decltype(OdDgXAttributeSet::records);
Records records(const OdDgElement* e) {
    const CDGElementGeneral* g = dgn::generalImpl(e);
    const OdDgXAttributeSetPtr set = g ? g->xAttributeSet() : OdDgXAttributeSetPtr();
    return set ? set->records : Records();
}
const OdDgXAttributeSet::Record* recordOf(const Records& list, OdUInt32 handler) {
    for (const auto& r : list)
        if (r.handlerId == handler) return &r;
    return nullptr;
}

// The element's record and X-attributes read into a fresh clip, as a load does.
OdDgSectionClipPtr reread(const OdDgElement* e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    OdDgSectionClipPtr fresh = OdDgSectionClip::createObject();
    dgn::readElementRecord(fresh.get(), record.getPtr(), record.size());
    OdDgXAttributeSetPtr copy = OdDgXAttributeSet::createObject();
    copy->records = records(e);
    dgn::generalImpl(fresh.get())->setXAttributeSet(copy);
    return fresh;
}

// The stored layouts: each field at its offset, the rotation as the 3x3 turned by -pi/2 about X
// (columns x, -z, y of the rotation), and a record read back giving the rotation again.
TEST(SectionClipXAttributes, DataRecordLayoutAndRotationsRoundTrip) {
    for (const Rotation& r : rotations()) {
        SCOPED_TRACE(r.what);
        OdDgSectionClipDataXAttributePtr x = OdDgSectionClipDataXAttribute::createObject();
        x->setFlag0(true);
        x->setFlag5(true);
        x->setDistance1(1.5), x->setDistance2(-2.5), x->setDistance3(3.25), x->setDistance4(-4.125);
        x->setRotation(r.m);
        OdBinaryData data;
        x->writeData(data);
        ASSERT_EQ(data.size(), 112);
        EXPECT_EQ(le32(data, 0), 0x21u);
        EXPECT_EQ(le32(data, 4), 2u);  // the reserved word of a new record
        EXPECT_EQ(le(data, 8), 1.5);
        EXPECT_EQ(le(data, 16), -2.5);
        EXPECT_EQ(le(data, 24), 3.25);
        EXPECT_EQ(le(data, 32), -4.125);
        const OdGeVector3d cols[3] = {column(r.m, 0), -column(r.m, 2), column(r.m, 1)};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(le(data, 40 + 8 * (3 * row + c)), (&cols[c].x)[row], 1e-15) << row << "," << c;
        OdDgSectionClipDataXAttributePtr back = OdDgSectionClipDataXAttribute::createObject();
        back->readData(data);
        OdGeMatrix3d m;
        back->getRotation(m);
        EXPECT_LT(maxDifference(m, r.m), 1e-15);
        EXPECT_TRUE(back->getFlag0() && back->getFlag5() && !back->getFlag1());
        EXPECT_EQ(back->getDistance4(), -4.125);
    }
}

// The reader's corners: stored identity reads as the quarter turn about X; numbers that are no
// number read as 0 (a singular rotation); a record too short leaves the object as it was; bytes
// past the layout and the words the accessors do not reach are written back.
TEST(SectionClipXAttributes, ReadingEdgeCases) {
    dgn::StoredWriter w;
    w.u32(0xA500007Fu);
    w.u32(7);
    for (int i = 0; i < 4; ++i) w.real(i + 1.0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (double v : identity) w.real(v);
    OdBinaryData data = w.bytes();
    for (OdUInt8 b : {0xAB, 0xCD, 0xEF}) data.append(b);

    OdDgSectionClipDataXAttributePtr x = OdDgSectionClipDataXAttribute::createObject();
    x->readData(data);
    OdGeMatrix3d m;
    x->getRotation(m);
    EXPECT_LT(maxDifference(m, OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis)), 1e-15);
    EXPECT_TRUE(x->getFlag6() && x->getFlag3());
    OdBinaryData again;
    x->writeData(again);
    ASSERT_EQ(again.size(), 115);
    EXPECT_EQ(le32(again, 0), 0xA500007Fu);
    EXPECT_EQ(le32(again, 4), 7u);
    EXPECT_EQ(again[114], 0xEF);

    OdBinaryData nan = data;
    const double q = std::nan("");
    for (int at = 8; at < 112; at += 8) std::memcpy(nan.asArrayPtr() + at, &q, 8);
    x->readData(nan);
    x->getRotation(m);
    EXPECT_EQ(x->getDistance1(), 0.0);
    EXPECT_EQ(x->getDistance4(), 0.0);
    EXPECT_TRUE(m.isSingular());

    struct Cut {
        int size;
        bool ext;
    };
    for (const Cut& c : {Cut{0, false}, Cut{60, false}, Cut{111, false}, Cut{0, true}, Cut{47, true}}) {
        SCOPED_TRACE(c.size);
        OdBinaryData cut;
        cut.resize(c.size, 0x5A);
        if (!c.ext) {
            OdDgSectionClipDataXAttributePtr d = OdDgSectionClipDataXAttribute::createObject();
            d->setDistance1(9);
            d->readData(cut);
            EXPECT_FALSE(d->isComplete());
            EXPECT_EQ(d->getDistance1(), 9.0);
        } else {
            OdDgSectionClipDataExtXAttributePtr e = OdDgSectionClipDataExtXAttribute::createObject();
            e->readData(cut);
            EXPECT_FALSE(e->isComplete());
            EXPECT_EQ(e->getSecondPoint(), OdGePoint3d(1, 0, 0));
        }
    }
}

// A new clip's records: data with flags word 0 and distances 0, extension with origin and second
// point at 0 (its x length is 0), the marker X-attribute; every field back as it was set, for
// each rotation, the negative x length included; the name in its string linkage.
TEST(SectionClips, FieldsRoundTripThroughTheRecords) {
    OdDgSectionClipPtr fresh = OdDgSectionClip::createObject();
    EXPECT_EQ(fresh->getElementType(), 106u);
    const OdDgSectionClipPtr blank = reread(fresh.get());
    const auto list = records(fresh.get());
    ASSERT_EQ(list.size(), 3);
    const auto* data = recordOf(list, dgn::xattrids::kSectionClipData);
    const auto* ext = recordOf(list, dgn::xattrids::kSectionClipDataExt);
    const auto* marker = recordOf(list, dgn::sectionclip::kMarkerHandler);
    ASSERT_TRUE(data && ext && marker);
    ASSERT_EQ(data->xAttrData.size(), 112);
    EXPECT_EQ(le32(data->xAttrData, 0), 0u);
    for (int at = 8; at < 40; at += 8) EXPECT_EQ(le(data->xAttrData, at), 0.0);
    ASSERT_EQ(ext->xAttrData.size(), 48);
    for (int at = 0; at < 48; at += 8) EXPECT_EQ(le(ext->xAttrData, at), 0.0);
    EXPECT_EQ(marker->xAttrId, 1u);
    EXPECT_EQ(std::vector<OdUInt8>(marker->xAttrData.begin(), marker->xAttrData.end()),
              std::vector<OdUInt8>(std::begin(dgn::sectionclip::kMarkerData), std::end(dgn::sectionclip::kMarkerData)));
    EXPECT_TRUE(blank->getName().isEmpty());
    EXPECT_EQ(blank->getXLength(), 0.0);
    EXPECT_LT(maxDifference(blank->getRotation(), OdGeMatrix3d()), 1e-15);

    for (const Rotation& r : rotations())
        for (double length : {7.5, -5.0}) {
            SCOPED_TRACE(std::string(r.what) + (length < 0 ? " reversed" : ""));
            OdDgSectionClipPtr c = OdDgSectionClip::createObject();
            c->setName(OdString(u"Cut A-A"));
            c->setOrigin(OdGePoint3d(100, -20, 3));
            c->setRotation(r.m);
            c->setDistance1(4), c->setDistance2(-1), c->setDistance3(0.5), c->setDistance4(6);
            c->setXLength(length);
            c->setFlag2(true), c->setFlag6(true);
            const OdDgSectionClipPtr back = reread(c.get());
            EXPECT_EQ(back->getName(), OdString(u"Cut A-A"));
            EXPECT_TRUE(back->getOrigin().isEqualTo(OdGePoint3d(100, -20, 3), OdGeTol(1e-12)));
            EXPECT_LT(maxDifference(back->getRotation(), r.m), 1e-15);
            EXPECT_NEAR(back->getXLength(), length, 1e-12);
            EXPECT_EQ(back->getDistance1(), 4.0);
            EXPECT_EQ(back->getDistance2(), -1.0);
            EXPECT_EQ(back->getDistance3(), 0.5);
            EXPECT_EQ(back->getDistance4(), 6.0);
            EXPECT_TRUE(back->getFlag2() && back->getFlag6());
            EXPECT_FALSE(back->getFlag0() || back->getFlag1() || back->getFlag3() || back->getFlag4() ||
                         back->getFlag5());
            // Written twice: one set of records, the marker not added again.
            reread(back.get());
            EXPECT_EQ(records(back.get()).size(), 3);
            // A copy through the copy filer takes the records along and reads the same fields.
            OdDgSectionClipPtr copy = OdDgSectionClip::createObject();
            copy->copyFrom(c.get());
            EXPECT_LT(maxDifference(copy->getRotation(), r.m), 1e-15);
            EXPECT_NEAR(copy->getXLength(), length, 1e-12);
            EXPECT_EQ(copy->getDistance4(), 6.0);
        }
}

// The corners in their order, and the steps that move the box: scale, mirror, turn, move, and
// transformations whose axes collapse.
TEST(SectionClips, CornersTransformAndScale) {
    OdDgSectionClipPtr c = OdDgSectionClip::createObject();
    c->setXLength(2), c->setDistance1(3), c->setDistance2(1), c->setDistance3(0), c->setDistance4(5);
    OdGePoint3dArray corners;
    corners.append(OdGePoint3d(9, 9, 9));
    c->getCornerPoints(corners);
    const OdGePoint3d expected[8] = {{0, 1, 0},  {2, 1, 0},  {2, 3, 0},  {0, 3, 0},
                                     {0, 1, -5}, {2, 1, -5}, {2, 3, -5}, {0, 3, -5}};
    ASSERT_EQ(corners.size(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(corners[i], expected[i]) << i;

    struct Case {
        const char* what;
        OdGeMatrix3d m;
        OdGePoint3d origin;
        OdGeVector3d x, y, z;
        double d1, d2, length;
    };
    const OdGeMatrix3d mirrorY = [] {
        OdGeMatrix3d m;
        m.entry[1][1] = -1;
        return m;
    }();
    const OdGeMatrix3d squash = [] {  // the y column zero
        OdGeMatrix3d m;
        m.entry[1][1] = 0;
        return m;
    }();
    const OdGeMatrix3d onlyZ = [] {
        OdGeMatrix3d m;
        m.entry[0][0] = m.entry[1][1] = 0;
        return m;
    }();
    const OdGeMatrix3d nothing = [] {
        OdGeMatrix3d m;
        m.entry[0][0] = m.entry[1][1] = m.entry[2][2] = 0;
        m.entry[0][3] = 4;
        return m;
    }();
    const Case cases[] = {
        {"scale 2", OdGeMatrix3d::scaling(2), {2, 4, 6}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 6, 2, 4},
        {"mirror in xz", mirrorY, {1, -2, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 3, 1, 2},
        {"90 about z",
         OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis),
         {-2, 1, 3},
         {0, 1, 0},
         {-1, 0, 0},
         {0, 0, 1},
         3,
         1,
         2},
        {"moved", OdGeMatrix3d::translation({10, 0, -1}), {11, 2, 2}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3, 1, 2},
        // y collapses: replaced by x cross z, which points the other way; the lengths along it
        // come out 0.
        {"y squashed", squash, {1, 0, 3}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0, 0, 2},
        {"only z left", onlyZ, {0, 0, 3}, OdGeVector3d(0, 0, 1).perpVector(), {}, {0, 0, 1}, 0, 0, 0},
        {"all axes gone", nothing, {4, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OdDgSectionClipPtr t = OdDgSectionClip::createObject();
        t->setOrigin(OdGePoint3d(1, 2, 3));
        t->setXLength(2), t->setDistance1(3), t->setDistance2(1), t->setDistance3(0.5), t->setDistance4(5);
        if (std::string(k.what) == "scale 2") {
            ASSERT_EQ(dgn::generalImpl(t.get())->scaleBy(2), eOk);
        } else {
            ASSERT_EQ(t->transformBy(k.m), eOk);
        }
        EXPECT_TRUE(t->getOrigin().isEqualTo(k.origin, OdGeTol(1e-12))) << t->getOrigin().x << "," << t->getOrigin().y;
        const OdGeMatrix3d r = t->getRotation();
        EXPECT_TRUE(column(r, 0).isEqualTo(k.x, OdGeTol(1e-12)));
        if (std::string(k.what) == "only z left") {
            EXPECT_TRUE(column(r, 1).isEqualTo(k.x.crossProduct({0, 0, 1}), OdGeTol(1e-12)));
        } else {
            EXPECT_TRUE(column(r, 1).isEqualTo(k.y, OdGeTol(1e-12)));
        }
        EXPECT_TRUE(column(r, 2).isEqualTo(k.z, OdGeTol(1e-12)));
        EXPECT_NEAR(t->getDistance1(), k.d1, 1e-12);
        EXPECT_NEAR(t->getDistance2(), k.d2, 1e-12);
        EXPECT_NEAR(t->getXLength(), k.length, 1e-12);
        // What moved reaches the records.
        const OdDgSectionClipPtr back = reread(t.get());
        EXPECT_NEAR(back->getDistance1(), k.d1, 1e-12);
        EXPECT_TRUE(back->getOrigin().isEqualTo(k.origin, OdGeTol(1e-12)));
    }
}

// Setters: the write check, and what counts as a change (more than 1e-10; the rotation always;
// the name never, its linkage written from it all the same).
TEST(SectionClips, SettersMarkChanges) {
    OdDgSectionClipPtr closed = OdDgSectionClip::createObject();
    closed->impl()->setOpenMode(-1);
    EXPECT_EQ(dgn::testing::errorCode([&] { closed->setDistance1(1); }), eNotOpenForWrite);
    EXPECT_EQ(dgn::testing::errorCode([&] { closed->setName(OdString(u"x")); }), eNotOpenForWrite);
    EXPECT_EQ(dgn::testing::errorCode([&] { closed->setRotation(OdGeMatrix3d()); }), eNotOpenForWrite);
    OdDgSectionClipPtr c = OdDgSectionClip::createObject();
    auto* impl = static_cast<OdDgSectionClipImpl*>(c->impl());
    struct Step {
        const char* what;
        std::function<void()> change;
        bool changed;
    };
    const Step steps[] = {
        {"distance within 1e-10", [&] { c->setDistance3(5e-11); }, false},
        {"distance past 1e-10", [&] { c->setDistance3(2e-10); }, true},
        {"same flag", [&] { c->setFlag4(false); }, false},
        {"flag", [&] { c->setFlag4(true); }, true},
        {"origin within", [&] { c->setOrigin(OdGePoint3d(5e-11, 0, 0)); }, false},
        {"origin past", [&] { c->setOrigin(OdGePoint3d(1, 0, 0)); }, true},
        {"same rotation", [&] { c->setRotation(c->getRotation()); }, true},
        {"name", [&] { c->setName(OdString(u"Named")); }, false},
        {"x length no number", [&] { c->setXLength(std::nan("")); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        impl->changed = false;
        s.change();
        EXPECT_EQ(impl->changed, s.changed);
    }
    EXPECT_EQ(reread(c.get())->getName(), OdString(u"Named"));
}

// The generated design read through a database: each clip promoted with its fields as written;
// written back unchanged its element record and X-attributes are the bytes read; changed, its
// records are rebuilt and keep the reserved word, the flags word's other bits and the ids.
class SectionClipDesigns : public ::testing::Test {
protected:
    static std::string dir() { return kEnv->host().root() + "/section_clips"; }
    static void SetUpTestSuite() {
        static bool made = false;
        if (made) return;
        made = true;
        const std::string command =
            "/usr/bin/python3 '" DGN_GEN_DIR "/section_clips_gen.py' '" + dir() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static OdDgDatabasePtr read(const char* name) { return dgn::testing::readGeneratedDesign(dir(), name, gServices); }
    static std::vector<OdDgElementPtr> elements(OdDgDatabase* db) {
        std::vector<OdDgElementPtr> out;
        const OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
            out.push_back(it->currentId().openElement(OdDg::kForRead));
        return out;
    }
};

TEST_F(SectionClipDesigns, ClipsReadAsWritten) {
    const OdDgDatabasePtr db = read("section_clips.dgn");
    const std::vector<OdDgElementPtr> all = elements(db.get());
    struct Row {
        const char16_t* name;
        OdGePoint3d origin;
        double d1, d2, d3, d4, length;
        OdUInt32 flags;
        OdGeMatrix3d rotation;
    };
    const double d = M_PI / 180;
    const Row rows[] = {
        {u"Plan cut", {0, 0, 0}, 4, 0, 1, 5, 10, 0x3F, OdGeMatrix3d()},
        {u"Turned 30", {20, 0, 0}, 3, -3, 0.5, 2, 8, 0x41, OdGeMatrix3d::rotation(30 * d, OdGeVector3d::kZAxis)},
        {u"Reversed", {40, 2, 0}, 2, -2, 0, 1, -5, 0x02, OdGeMatrix3d()},
        {u"Tipped", {5, 20, 1}, 6, 1, 2, 4, 12, 0x00, OdGeMatrix3d::rotation(25 * d, OdGeVector3d(1, 1, 1).normal())},
        {u"", {30, 20, 0}, 5, 0, 0, 3, 6, 0x10, OdGeMatrix3d::rotation(-90 * d, OdGeVector3d::kZAxis)},
    };
    ASSERT_EQ(all.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        const OdDgSectionClipPtr c = OdDgSectionClip::queryPtr(all[i].get());
        ASSERT_TRUE(c) << (all[i]->isA() ? "?" : "");
        EXPECT_EQ(c->getName(), OdString(row.name));
        // In master units: the load's change of units scaled the fields.
        EXPECT_TRUE(c->getOrigin().isEqualTo(row.origin, OdGeTol(1e-12)));
        EXPECT_NEAR(c->getDistance1(), row.d1, 1e-12);
        EXPECT_NEAR(c->getDistance2(), row.d2, 1e-12);
        EXPECT_NEAR(c->getDistance3(), row.d3, 1e-12);
        EXPECT_NEAR(c->getDistance4(), row.d4, 1e-12);
        EXPECT_NEAR(c->getXLength(), row.length, 1e-12);
        const bool flags[7] = {c->getFlag0(), c->getFlag1(), c->getFlag2(), c->getFlag3(),
                               c->getFlag4(), c->getFlag5(), c->getFlag6()};
        for (int b = 0; b < 7; ++b) EXPECT_EQ(flags[b], (row.flags >> b & 1u) != 0) << b;
        EXPECT_LT(maxDifference(c->getRotation(), row.rotation), 1e-12);

        // Unchanged: the same record bytes and the same X-attribute records.
        const Records before = records(c.get());
        const OdBinaryData a = dgn::writeElementRecord(c.get());
        const OdDgSectionClipPtr again = reread(c.get());
        EXPECT_EQ(dgn::writeElementRecord(again.get()), a);
        const Records after = records(c.get());
        ASSERT_EQ(after.size(), before.size());
        for (int k = 0; k < before.size(); ++k) {
            EXPECT_EQ(after[k].handlerId, before[k].handlerId);
            EXPECT_EQ(after[k].xAttrId, before[k].xAttrId);
            EXPECT_EQ(after[k].xAttrData, before[k].xAttrData);
        }
    }

    // The unnamed clip changed: rebuilt records keep reserved word 7, the flags word's high bits
    // and the records' ids; its body bytes pass through.
    OdDgSectionClipPtr last = OdDgSectionClip::cast(all[4]->elementId().openElement(OdDg::kForWrite).get());
    last->setDistance4(1.0);
    const OdDgSectionClipPtr back = reread(last.get());
    const auto list = records(last.get());
    const auto* data = recordOf(list, dgn::xattrids::kSectionClipData);
    ASSERT_TRUE(data);
    EXPECT_EQ(le32(data->xAttrData, 0), 0xA5000010u);
    EXPECT_EQ(le32(data->xAttrData, 4), 7u);
    EXPECT_EQ(le(data->xAttrData, 32), 1.0);  // the units the clip is in
    EXPECT_EQ(data->xAttrId, 1u);
    EXPECT_EQ(recordOf(list, dgn::xattrids::kSectionClipDataExt)->xAttrId, 1u);
    EXPECT_EQ(back->getDistance4(), 1.0);
    const OdBinaryData* body = dgn::rawBodyOf(back.get());
    ASSERT_TRUE(body);
    EXPECT_EQ(std::vector<OdUInt8>(body->begin(), body->end()), (std::vector<OdUInt8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Hostile records: a record cut short is said and leaves its fields at their defaults while the
// other record still gives its own; bytes past the layouts survive a change; numbers that are no
// number read as 0; a clip with its data record only keeps the defaults of the rest. Nothing
// throws, the line after them loads, and unchanged records are written back byte for byte.
TEST_F(SectionClipDesigns, HostileRecordsAreBounded) {
    kEnv->host().clearWarnings();
    const OdDgDatabasePtr db = read("section_clips_hostile.dgn");
    const std::vector<OdDgElementPtr> all = elements(db.get());
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(OdDgSectionClip::queryPtr(all[4].get()));
    EXPECT_FALSE(OdDgSectionClip::queryPtr(all[5].get()));
    // Told while the load brings the clips to master units: once for each record cut short.
    std::size_t dataCut = 0, extCut = 0;
    for (const std::string& w : kEnv->host().warningTexts()) {
        dataCut += w.find("shorter than 112 bytes") != std::string::npos;
        extCut += w.find("shorter than 48 bytes") != std::string::npos;
    }
    EXPECT_EQ(dataCut, 1u);
    EXPECT_EQ(extCut, 1u);
    struct Row {
        double d1, length;
    };
    const Row rows[] = {
        {0, 6},  // data cut short: distances default, the extension read
        {4, 0},  // extension cut short: origin and length default
        {4, 6},  // longer records
        {0, 0},  // no numbers
        {4, 0},  // data only
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const OdDgSectionClipPtr c = OdDgSectionClip::queryPtr(all[i].get());
        ASSERT_TRUE(c);
        EXPECT_NEAR(c->getDistance1(), rows[i].d1, 1e-12);
        EXPECT_NEAR(c->getXLength(), rows[i].length, 1e-12);
        const Records before = records(c.get());
        reread(c.get());
        const Records after = records(c.get());
        ASSERT_EQ(after.size(), before.size());
        for (int k = 0; k < before.size(); ++k) EXPECT_EQ(after[k].xAttrData, before[k].xAttrData);
    }
    // The longer records changed: the bytes past the layouts follow the rebuilt fields.
    OdDgSectionClipPtr longer = OdDgSectionClip::cast(all[2]->elementId().openElement(OdDg::kForWrite).get());
    longer->setFlag1(true);
    reread(longer.get());
    const auto list = records(longer.get());
    const auto* data = recordOf(list, dgn::xattrids::kSectionClipData);
    const auto* ext = recordOf(list, dgn::xattrids::kSectionClipDataExt);
    ASSERT_TRUE(data && ext);
    ASSERT_EQ(data->xAttrData.size(), 128);
    EXPECT_EQ(data->xAttrData[127], 0x11);
    ASSERT_EQ(ext->xAttrData.size(), 56);
    EXPECT_EQ(ext->xAttrData[55], 0x22);
}

// A set whose data record claims more bytes than the set holds: the design is refused as an
// invalid record before anything is allocated for it, as any damaged X-attribute set is.
TEST_F(SectionClipDesigns, RecordPastItsSetIsRefused) {
    EXPECT_EQ(dgn::testing::errorCode([&] { read("section_clips_lost_set.dgn"); }), eInvalidRecord);
}

// The design drawn: corner marks in weight 3 without style, the edges between them in weight 0.
TEST_F(SectionClipDesigns, GoldenOfClipsWithCornerMarksAndEdges) {
    const OdDgDatabasePtr db = read("section_clips.dgn");
    CADKIT_EXPECT_GOLDEN(dgn::testing::defaultModelLog(db.get()), "section_clips.gilog");
}

}  // namespace
