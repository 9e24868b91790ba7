// Reference attachments of the designs v7_refs_gen.py writes, read as readFile reads them: names
// split at "\" and "/" and kept as data, origins in master units, the quarter turn, scale, flags,
// clip points, the eight level masks per view, the attachment's own level table with the level
// symbology (0x0309: colour 3, weight 1, style 1) and the override flags, a 66/5 attachment
// converting as a 5/9 one, a 3D attachment, the reference order's handles filled by the end pass; the damaged
// designs bounded with a warning and the element after them intact.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cadkit/path_policy.h"
#include "database/database.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "references/reference_classes.h"
#include "references/reference_clip.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/references.h"
#include "views/level_mask.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

class V7References : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dgn_v7_refs_" + std::to_string(::getpid()));
        const std::string cmd = "/usr/bin/python3 '" + std::string(DGN_V7_REFS_GENERATOR) + "' '" + dir_.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override { gEnv->host().clearWarnings(); }

    OdDgDatabasePtr readFile(const char* name) {
        const fs::path file = dir_ / name;
        cadkit::FileAccessScope scope({dir_.string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(file.string()));
        return db;
    }
    // The model's control elements (attachments, orders), or its graphics.
    template <class T>
    static std::vector<OdSmartPtr<T>> all(OdDgDatabase* db, bool graphics = false) {
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
        std::vector<OdSmartPtr<T>> out;
        for (OdDgElementIteratorPtr it = graphics ? model->createGraphicsElementIterator()
                                                  : model->createElementIterator();
             !it->isDone(); it->advance())
            if (OdSmartPtr<T> e = T::queryPtr(it->currentId().openElement(OdDg::kForRead).get())) out.push_back(e);
        return out;
    }
    static std::vector<OdDgLevelMaskPtr> masks(const OdDgReferenceAttachmentHeaderPtr& a) {
        std::vector<OdDgLevelMaskPtr> out;
        for (OdDgElementIteratorPtr it = a->createIterator(); !it->isDone(); it->advance())
            if (auto m = OdDgLevelMask::queryPtr(it->currentId().openElement(OdDg::kForRead).get())) out.push_back(m);
        return out;
    }
    bool warned(const std::string& part) {
        for (const std::string& w : gEnv->host().warningTexts())
            if (w.find(part) != std::string::npos) return true;
        return false;
    }

    static fs::path dir_;
};
fs::path V7References::dir_;

TEST(V7ReferenceNames, SplitAtEitherSeparator) {
    struct Case {
        const char16_t *name, *file, *full;
    } cases[] = {
        {u"plan.dgn", u"plan.dgn", u""},
        {u"plans\\plan.dgn", u"plan.dgn", u"plans\\plan.dgn"},
        {u"plans/plan.dgn", u"plan.dgn", u"plans/plan.dgn"},
        {u"..\\..\\x.dgn", u"x.dgn", u"..\\..\\x.dgn"},
        {u"c:\\a/b\\", u"", u"c:\\a/b\\"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        OdString file, full;
        dgn7::splitReferenceName(OdString(c.name), file, full);
        EXPECT_EQ(file, OdString(c.file)) << OdString(c.name).toUtf8();
        EXPECT_EQ(full, OdString(c.full)) << OdString(c.name).toUtf8();
    }
}

TEST_F(V7References, AttachmentsConvert) {
    OdDgDatabasePtr db = readFile("refhost.dgn");
    EXPECT_EQ(db->recordsDropped(), 0u);
    EXPECT_EQ(db->recordsRepaired(), 0u);
    const auto attachments = all<OdDgReferenceAttachmentHeader>(db.get());
    ASSERT_EQ(attachments.size(), 2u);
    const OdDgReferenceAttachmentHeaderPtr& a = attachments[0];
    EXPECT_EQ(a->getFileName(), OdString(u"plan.dgn"));
    EXPECT_EQ(a->getFullFileName(), OdString(u"plans\\plan.dgn"));
    EXPECT_EQ(a->getLogicalName(), OdString(u"PLAN"));
    EXPECT_EQ(a->getDescription(), OdString(u"the plan"));
    // Stored in units of resolution, in master units once the model is rescaled (10000 a unit).
    EXPECT_TRUE(a->getMasterOrigin().isEqualTo(OdGePoint3d(5, 0, 0))) << a->getMasterOrigin().x;
    EXPECT_TRUE(a->getReferenceOrigin().isEqualTo(OdGePoint3d(0, 0, 0)));
    const OdGeMatrix3d r = a->getRotation();
    EXPECT_EQ(r[0][1], -1.0);
    EXPECT_EQ(r[1][0], 1.0);
    EXPECT_EQ(r[0][0], 0.0);
    EXPECT_EQ(r[2][2], 1.0);
    EXPECT_EQ(a->getScale(), 0.5);
    EXPECT_TRUE(a->getDisplayedFlag());
    EXPECT_EQ(a->getDrawFlags() & 0x3u, 0x3u);  // file flag and display flag (options 0x76 and 0x02)
    // The clip points of the attaching design, kept in the attachment's plane from its master
    // origin: where the attachment's clip lies in the host is where the record put it.
    ASSERT_EQ(a->getClipPointCount(), 5u);
    EXPECT_TRUE(a->getClipPoint(2).isEqualTo(OdGePoint2d(1.5, -1))) << a->getClipPoint(2).x;
    const OdGePoint3dArray host = dgn::refs::clipPolygonInHost(a.get());
    std::vector<OdGePoint3d> corners(host.begin(), host.end());
    for (const OdGePoint3d& p :
         {OdGePoint3d(4, -0.5, 0), OdGePoint3d(6, -0.5, 0), OdGePoint3d(6, 1.5, 0), OdGePoint3d(4, 1.5, 0)}) {
        bool found = false;
        for (const OdGePoint3d& c : corners) found = found || c.isEqualTo(p, OdGeTol(1e-9));
        EXPECT_TRUE(found) << p.x << " " << p.y;
    }

    // Level masks: view 0 hides level 2, view 1 levels 3 and 4, the others none.
    const auto m = masks(a);
    ASSERT_EQ(m.size(), 8u);
    for (std::size_t v = 0; v < 8; ++v) {
        EXPECT_EQ(m[v]->getViewIndex(), v);
        for (OdUInt32 level = 1; level <= 63; ++level) {
            const bool hidden = (v == 0 && level == 2) || (v == 1 && (level == 3 || level == 4));
            EXPECT_EQ(m[v]->getLevelVisibility(level), !hidden) << v << " " << level;
        }
    }

    // Its own level table: levels 1 to 63, the symbology words, colour and weight overrides on.
    OdDgLevelTablePtr table = a->findReferenceLevelTable();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->recordIds().size(), 63u);
    struct Level {
        OdUInt32 number, colour, weight;
        OdInt32 style;
    } levels[] = {{1, 3, 1, 1}, {2, 5, 2, 2}, {63, 0, 0, 0}};
    for (const Level& l : levels) {
        OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::cast(table->getAtNumber(l.number).openElement(OdDg::kForRead).get());
        ASSERT_TRUE(level) << l.number;
        OdString name;
        name.format(u"Level %d", int(l.number));
        EXPECT_EQ(level->getName(), name);
        EXPECT_EQ(level->getOverrideColorIndex(), l.colour) << l.number;
        EXPECT_EQ(level->getOverrideLineWeight(), l.weight) << l.number;
        EXPECT_EQ(level->getOverrideLineStyleEntryId(), l.style) << l.number;
        EXPECT_TRUE(level->getUseOverrideColorFlag());
        EXPECT_TRUE(level->getUseOverrideLineWeightFlag());
        EXPECT_FALSE(level->getUseOverrideLineStyleFlag());
        EXPECT_TRUE(level->getIsDisplayedFlag());
        EXPECT_TRUE(level->getIsPlotFlag());
        EXPECT_FALSE(level->getIsFrozenFlag());
    }

    // 66/5 with the defaults: a plain name, every level on, the clip around the whole range, which
    // is no clip.
    const OdDgReferenceAttachmentHeaderPtr& b = attachments[1];
    EXPECT_EQ(b->getFileName(), OdString(u"plan.dgn"));
    EXPECT_EQ(b->getFullFileName(), OdString());
    EXPECT_EQ(b->getScale(), 1.0);
    EXPECT_EQ(b->getClipPointCount(), 0u);
    for (const OdDgLevelMaskPtr& mask : masks(b))
        for (OdUInt32 level = 1; level <= 63; ++level) EXPECT_TRUE(mask->getLevelVisibility(level));
    ASSERT_TRUE(b->findReferenceLevelTable());
    OdDgLevelTableRecordPtr level =
        OdDgLevelTableRecord::cast(b->findReferenceLevelTable()->getAtNumber(1).openElement(OdDg::kForRead).get());
    ASSERT_TRUE(level);
    EXPECT_FALSE(level->getUseOverrideColorFlag());

    // The order 2, 1 (and the zero that ends it): the attachments' handles, -1 for number 0.
    const auto orders = all<OdDgReferenceOrder>(db.get());
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->getNumberOfReferences(), 3u);
    EXPECT_EQ(orders[0]->getReferenceAt(0), OdUInt64(b->elementId().getHandle()));
    EXPECT_EQ(orders[0]->getReferenceAt(1), OdUInt64(a->elementId().getHandle()));
    EXPECT_EQ(orders[0]->getReferenceAt(2), ~OdUInt64(0));
}

// 3D: three coordinates of both origins, the nine values of the transformation, the order's
// handle.
TEST_F(V7References, A3dAttachment) {
    OdDgDatabasePtr db = readFile("refs3d.dgn");
    EXPECT_EQ(db->recordsRepaired(), 0u);
    const auto attachments = all<OdDgReferenceAttachmentHeader>(db.get());
    ASSERT_EQ(attachments.size(), 1u);
    const OdDgReferenceAttachmentHeaderPtr& a = attachments[0];
    EXPECT_TRUE(a->getMasterOrigin().isEqualTo(OdGePoint3d(0.1, 0.2, 0.3))) << a->getMasterOrigin().z;
    // The reference origin is the attached design's point: kept in its units of resolution.
    EXPECT_TRUE(a->getReferenceOrigin().isEqualTo(OdGePoint3d(10, 20, 30))) << a->getReferenceOrigin().z;
    const OdGeMatrix3d r = a->getRotation();
    EXPECT_EQ(r[1][2], -1.0);
    EXPECT_EQ(r[2][1], 1.0);
    EXPECT_EQ(r[1][1], 0.0);
    EXPECT_EQ(a->getScale(), 2.0);
    const auto orders = all<OdDgReferenceOrder>(db.get());
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->getNumberOfReferences(), 2u);
    EXPECT_EQ(orders[0]->getReferenceAt(0), OdUInt64(a->elementId().getHandle()));
}

TEST_F(V7References, DamagedDesignsAreBoundedAndTold) {
    struct Case {
        const char* file;
        const char* warning;
        OdUInt32 clipPoints;
        const char16_t* name;
    } cases[] = {
        {"refs_clip_past_end.dgn", "clip point count 300 was bounded to the 2 points", 2, u"plan.dgn"},
        {"refs_clip_negative.dgn", "clip point count -4 was bounded to the 0 points", 0, u"plan.dgn"},
        {"refs_short.dgn", "a reference attachment cut short", 0, u"plan.dgn"},
        // Its clip is the whole range, which is no clip.
        {"refs_self.dgn", "a reference attachment names the design itself", 0, u"refs_self.dgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gEnv->host().clearWarnings();
        OdDgDatabasePtr db = readFile(c.file);
        EXPECT_EQ(db->recordsRepaired(), 1u);
        EXPECT_EQ(db->recordsDropped(), 0u);
        EXPECT_TRUE(warned(c.warning));
        const auto attachments = all<OdDgReferenceAttachmentHeader>(db.get());
        ASSERT_EQ(attachments.size(), 1u);
        EXPECT_EQ(attachments[0]->getClipPointCount(), c.clipPoints);
        EXPECT_EQ(attachments[0]->getFileName(), OdString(c.name));
        // The line after it converted as written.
        const auto lines = all<OdDgLine2d>(db.get(), true);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0]->getEndPoint().isEqualTo(OdGePoint2d(0.5, 0.5)));
    }
    // A climbing name stays data: its file name is its last part, resolved by the attachment
    // alone (inside the allowed folders) when it is drawn; the conversion itself tells nothing.
    gEnv->host().clearWarnings();
    OdDgDatabasePtr db = readFile("refs_climbing.dgn");
    EXPECT_EQ(db->recordsRepaired(), 0u);
    const auto attachments = all<OdDgReferenceAttachmentHeader>(db.get());
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]->getFileName(), OdString(u"x.dgn"));
    EXPECT_EQ(attachments[0]->getFullFileName(), OdString(u"..\\..\\x.dgn"));
    EXPECT_TRUE(gEnv->host().warningTexts().empty());
}

}  // namespace
