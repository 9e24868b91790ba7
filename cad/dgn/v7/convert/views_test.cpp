// The saved views, the TCB extension, the view layout, custom line style names and attribute
// linkages of V7 designs: the records as decoded (labels, tails, cut elements, index checks) and
// what the conversion makes of them, on the designs testdata/gen/v7_views_gen.py writes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "database/database.h"
#include "database/v7_io_module.h"
#include "elements/element_general.h"
#include "elements/text_node.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/point_style_linkages.h"
#include "models/model_classes.h"
#include "tables/line_styles.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/converter.h"
#include "v7/library.h"
#include "views/level_mask.h"
#include "views/view.h"
#include "views/view_group.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

// The design's units: 10000 units of resolution to the master unit.
constexpr double kUor = 1e-4;

class V7Views : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dgn_v7_views_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string cmd =
            "/usr/bin/python3 '" + std::string(DGN_V7_VIEWS_GENERATOR) + "' '" + (dir_ / "gen").string() + "'";
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override { gEnv->host().clearWarnings(); }

    static fs::path file(const char* name) { return dir_ / "gen" / name; }

    // A design converted as readFile does; the DMRS order is the conversion's own setting.
    static OdDgDatabasePtr convert(const fs::path& path, bool dmrsSwapped = false) {
        cadkit::FileAccessScope scope({path.parent_path().string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        Dgn7FileHandle handle;
        handle.openFile(OdString::fromUtf8(path.string()));
        Dgn7Converter converter(handle.records);
        converter.dmrsSwapped = dmrsSwapped;
        converter.prepare(db.get());
        converter.convert(db.get());
        return db;
    }

    static std::vector<OdDgViewPtr> views(OdDgDatabase* db, OdString* name = nullptr, OdString* description = nullptr) {
        std::vector<OdDgViewPtr> out;
        for (OdDbStub* member : db->getViewGroupTable()->memberIds()) {
            const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(member).openElement().get());
            if (!group) continue;
            if (name) *name = group->getName();
            if (description) *description = group->getDescription();
            for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance())
                out.push_back(OdDgView::queryPtr(it->currentId().openElement().get()));
        }
        return out;
    }

    static inline fs::path dir_;
};

// ---- the records ----

TEST_F(V7Views, RecordsDecodeLabelsTextTailAndTheFirstLayout) {
    cadkit::FileAccessScope scope({dir_.string()});
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file("views.dgn").string()));
    auto* tcb = dynamic_cast<CIsffTcbExtension*>(handle.records->getTcb());
    ASSERT_NE(tcb, nullptr);
    DG_TCB_DATA data;
    tcb->getData(data);
    EXPECT_TRUE(tcb->complete);
    EXPECT_EQ(data.leadDouble1, 1.5);
    EXPECT_EQ(data.flippedLong, -7);
    EXPECT_EQ(data.label1, OdString(u"ABC0 9"));
    EXPECT_EQ(data.label3, OdString(u"      "));  // raw 0
    EXPECT_EQ(data.text, OdString(u"camera design"));
    EXPECT_EQ((std::vector<int>{data.words[0], data.words[3], data.word5, data.word6}), (std::vector<int>{1, 4, 5, 6}));
    EXPECT_EQ(std::string(tcb->tail.begin(), tcb->tail.end()), "TAIL");
    EXPECT_EQ(data.views[1].viewFlags, (1 << 22) | (1 << 16));
    EXPECT_EQ(data.views[3].viewWord2, 103);
    EXPECT_EQ(data.views[2].cameraPosition[2], 1000.0);
    // A label longer than six characters keeps the raw value.
    data.label1 = OdString(u"TOOLONG");
    tcb->setData(data);
    tcb->getData(data);
    EXPECT_EQ(data.label1, OdString(u"ABC0 9"));

    I_dgMSViewsLayout* layout = findViewsRecord(handle.records);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getScreenRect()[2], 1280);
    EXPECT_EQ(layout->getViewRect(7)[2], 570);
    EXPECT_EQ(layout->getViewRect(5)[2], 0);  // presence word 0: the rectangle is not read
    for (int bad : {-1, 8, 1000}) {
        try {
            layout->getViewRect(bad);
            ADD_FAILURE() << "view " << bad;
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), 28) << bad;
        }
    }
}

TEST_F(V7Views, CutAndOverstatedElementsAreReadUpToTheirEnd) {
    cadkit::FileAccessScope scope({dir_.string()});
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(file("hostile_views.dgn").string()));
    auto* tcb = dynamic_cast<CIsffTcbExtension*>(handle.records->getTcb());
    ASSERT_NE(tcb, nullptr);
    EXPECT_FALSE(tcb->complete);
    DG_TCB_DATA data;
    tcb->getData(data);
    // View 1's entry is cut inside its lens angle; nothing after the element is read.
    EXPECT_EQ(data.views[1].viewFlags, (1 << 22) | (1 << 16));
    EXPECT_EQ(data.views[1].viewWord2, 101);
    EXPECT_EQ(data.views[1].lensAngle, 0.0);
    EXPECT_EQ(data.views[1].focalLength, 0.0);
    EXPECT_EQ(data.views[4].viewFlags, 0);
    EXPECT_TRUE(tcb->tail.empty());

    auto* layout = dynamic_cast<CIsffViewsLayout*>(findViewsRecord(handle.records));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getViewRect(1)[0], 11);
    EXPECT_EQ(layout->getViewRect(2)[0], 0);  // its slot is cut before the rectangle
    EXPECT_EQ(layout->getViewRect(7)[0], 0);

    std::vector<std::vector<std::pair<OdUInt32, std::string>>> lists;
    for (int i = 0; i < handle.records->count(); ++i)
        if (auto* styles = dynamic_cast<CIsffCustLineStyleDef*>(handle.records->getAt(i))) {
            lists.emplace_back();
            for (int k = 0; k < styles->getStyleCount(); ++k)
                lists.back().emplace_back(styles->getStyle(k)->styleId, styles->getStyle(k)->name.toUtf8());
            try {
                styles->getStyle(styles->getStyleCount());
                ADD_FAILURE() << "past the count";
            } catch (const OdError& e) {
                EXPECT_EQ(e.code(), 28);
            }
        }
    using List = std::vector<std::pair<OdUInt32, std::string>>;
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (List{{5, "Cut"}, {6, "RunsToTheEnd"}}));
    EXPECT_EQ(lists[1], (List{{9, "Claims"}}));  // a byte count of 60000 reads nothing more
    // The design converts: every view of the cut records is bounded, no view past 7 is touched.
    OdDgDatabasePtr db = convert(file("hostile_views.dgn"));
    EXPECT_EQ(views(db.get()).size(), 8u);
}

// ---- the conversion ----

TEST_F(V7Views, ViewsTakeCameraBoxFlagsRectanglesAndLevelMasks) {
    OdDgDatabasePtr db = convert(file("views.dgn"));
    OdString name, description;
    const std::vector<OdDgViewPtr> v = views(db.get(), &name, &description);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(name, OdString(u"Default view group"));
    EXPECT_EQ(description, OdString(u"Created by Dgn7 converter"));

    // View 1: focal length 1, delta (4, 2, 6), the camera 10 in front: window (0,0)-(4,2),
    // back clip 10, front clip 4 (all in master units after the rescale).
    ASSERT_TRUE(v[1]->getUseCameraFlag());
    double window[4];
    v[1]->getWindowRectangle(window);
    const double want[4] = {0, 0, 4 * kUor, 2 * kUor};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(window[i], want[i], 1e-12) << i;
    EXPECT_NEAR(v[1]->getCameraBackClippingDistance(), 10 * kUor, 1e-12);
    EXPECT_NEAR(v[1]->getCameraFrontClippingDistance(), 4 * kUor, 1e-12);
    EXPECT_NEAR(v[1]->getFocalLength(), 1 * kUor, 1e-12);
    EXPECT_DOUBLE_EQ(v[1]->getLensAngle(), 0.5);
    EXPECT_NEAR(v[1]->getPosition().z, 10 * kUor, 1e-12);
    // View 2: a lens angle within 1e-10 leaves the view's own.
    ASSERT_TRUE(v[2]->getUseCameraFlag());
    EXPECT_EQ(v[2]->getLensAngle(), 0.0);
    // View 4: TCB bit 16 without the camera bit: a box, bit 16 copied.
    EXPECT_FALSE(v[4]->getUseCameraFlag());
    EXPECT_TRUE(v[4]->getViewFlagBit16());
    // View 3: a rotation of all zeros is the identity.
    EXPECT_TRUE(v[3]->getRotation().isEqualTo(OdGeMatrix3d()));
    const OdGeExtents3d box = v[3]->getExtents();
    EXPECT_NEAR(box.minPoint().x, 7 * kUor, 1e-12);
    EXPECT_NEAR(box.maxPoint().z, (9 + 900) * kUor, 1e-12);

    struct Row {
        OdUInt32 v7Flags;
        bool bit16;
        OdInt16 rect[4];  // left, top, right, bottom as stored
    };
    const Row rows[8] = {{0x0088, false, {10, 20, 500, 400}}, {0x0490, true, {11, 21, 510, 410}},
                         {0x4081, false, {12, 22, 520, 420}}, {0x2280, false, {13, 23, 530, 430}},
                         {0x1080, true, {14, 24, 540, 440}},  {0x0080, false, {0, 0, 0, 0}},
                         {0x00E0, false, {16, 26, 560, 460}}, {0x0000, false, {17, 27, 570, 470}}};
    const OdUInt64 masks[8] = {
        ~0ull, 0xFFFF0000FFFF0000ull | (1ull << 63), 0x0F, 1ull << 62, 0, 0x5555555555555555ull, 3ull << 20, 1};
    constexpr OdUInt32 kCopied = 0x76F9;
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        const dgn::ViewRecord& r = v[std::size_t(n)]->view()->record;
        EXPECT_EQ(r.flags & kCopied, rows[n].v7Flags & kCopied);
        EXPECT_EQ((r.flags >> 16) & 1, rows[n].bit16 ? 1u : 0u);
        EXPECT_EQ(r.flags & 0x1C0000, 0x1C0000u);
        EXPECT_EQ((r.flags >> 22) & 1, (n == 1 || n == 2) ? 1u : 0u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.rect[k], rows[n].rect[k]) << k;
        OdDgElementIteratorPtr it = v[std::size_t(n)]->createLevelMaskIterator();
        ASSERT_FALSE(it->isDone());
        const OdDgLevelMaskPtr mask = OdDgLevelMask::cast(it->currentId().openElement().get());
        for (OdUInt32 level = 1; level <= 63; ++level)
            ASSERT_EQ(mask->getLevelVisibility(level), ((masks[n] >> (level - 1)) & 1) != 0) << level;
        // Level 64 is no V7 level: it keeps the seed's (shown).
        EXPECT_TRUE(mask->getLevelVisibility(64));
    }
}

TEST_F(V7Views, AGroupOfThreeViewsTakesV7Views0To2) {
    const fs::path path = file("views.dgn");
    cadkit::FileAccessScope scope({path.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    Dgn7FileHandle handle;
    handle.openFile(OdString::fromUtf8(path.string()));
    Dgn7Converter converter(handle.records);
    converter.prepare(db.get());
    OdDgViewGroupPtr group = OdDgViewGroup::createObject();
    db->getViewGroupTable(OdDg::kForWrite)->add(group.get());
    for (int i = 0; i < 3; ++i) group->addView(OdDgView::createObject().get());
    converter.convert(db.get());
    const std::vector<OdDgViewPtr> v = views(db.get());
    ASSERT_EQ(v.size(), 3u);  // no view made
    EXPECT_TRUE(v[1]->getUseCameraFlag());
    EXPECT_EQ(v[2]->view()->record.rect[2], 520);
    // Each view had no level mask: one is made.
    EXPECT_FALSE(v[2]->createLevelMaskIterator()->isDone());
}

TEST_F(V7Views, LinkagesConvertByKind) {
    OdDgDatabasePtr db = convert(file("linkages.dgn"));
    OdDgLineStyleTablePtr styles = db->getLineStyleTable();
    const auto entryOf = [&](const char16_t* name) {
        const OdDgLineStyleTableRecordPtr r =
            OdDgLineStyleTableRecord::cast(styles->getAt(OdString(name)).openElement().get());
        return r ? r->getEntryId() : 0u;
    };
    const OdUInt32 dashes = entryOf(u"Dashes"), dots = entryOf(u"Dots");
    ASSERT_NE(dashes, 0u);
    ASSERT_NE(dots, 0u);
    EXPECT_NE(dashes, dots);
    EXPECT_NE(entryOf(u"Caf\u00e9"), 0u);  // the second definitions element, byte 0xE9

    // The element keeps its linkages by primary id (database keys, id 0, first).
    struct Row {
        std::vector<std::string> classes;
        OdUInt32 style;  // the element's line style entry id
    };
    const std::string fill = "OdDgFillColorLinkage", dmrs = "OdDgDMRSLinkage", raw = "OdDgProxyLinkage",
                      ole = "OdDgOleLinkage";
    const std::vector<Row> rows = {
        {{fill}, 0},
        {{dmrs, fill}, 0},
        {{dmrs}, 0},
        {{"OdDgLinearPatternLinkage"}, 0},
        {{"OdDgCrossPatternLinkage"}, 0},
        {{"OdDgSymbolPatternLinkage"}, 0},
        {{raw}, 0},  // a pattern without fields: kept under the pattern id (below)
        {{}, dashes},
        {{"OdDgLineStyleModificationLinkage"}, dashes},
        {{}, 0},  // a style number the definitions do not name changes nothing
        {{}, dots},
        {{raw}, 0},
        {{ole}, 0},
        {{raw}, 0},
        {{fill, ole}, 0},
    };
    OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement().get());
    std::vector<OdDgGraphicsElementPtr> elements;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        elements.push_back(OdDgGraphicsElement::cast(it->currentId().openElement().get()));
    ASSERT_EQ(elements.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        OdArray<OdSmartPtr<OdDgAttributeLinkage>> links;
        elements[i]->getLinkages(links);
        std::vector<std::string> classes;
        for (const auto& l : links) classes.push_back(l->isA()->name().toUtf8());
        EXPECT_EQ(classes, rows[i].classes);
        EXPECT_EQ(elements[i]->getLineStyleEntryId(), rows[i].style);
    }
    const auto first = [&](std::size_t i) {
        OdArray<OdSmartPtr<OdDgAttributeLinkage>> links;
        elements[i]->getLinkages(links);
        return links.empty() ? OdSmartPtr<OdDgAttributeLinkage>() : links[0];
    };
    EXPECT_EQ(OdDgFillColorLinkage::cast(first(0).get())->getFillColor(), 5u);
    const OdDgDMRSLinkagePtr key = OdDgDMRSLinkage::cast(first(2).get());
    EXPECT_EQ((std::vector<unsigned>{key->getTableNumber(), key->getRowKey(), key->getRowType()}),
              (std::vector<unsigned>{3, 42, 0}));
    const OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::cast(first(8).get());
    EXPECT_TRUE(mod->getFlagBit0());
    EXPECT_DOUBLE_EQ(mod->getFactorBit0(), 2.0);
    EXPECT_DOUBLE_EQ(mod->getValueBit3(), 0.5);
    EXPECT_EQ(mod->getMode34(), 1u);  // start width only
    // 21038 loses its first 8 bytes: 10 bytes become 2 (padded to whole words).
    const OdBinaryData rest = first(11)->getData();
    ASSERT_GE(rest.size(), 2u);
    EXPECT_EQ((std::vector<int>{rest[0], rest[1]}), (std::vector<int>{9, 10}));
    EXPECT_EQ(first(6)->getPrimaryId(), dgn::linkageids::kPattern);
    EXPECT_EQ(first(11)->getPrimaryId(), 21038);
    EXPECT_EQ(first(13)->getPrimaryId(), 1234);
    EXPECT_EQ(first(12)->getPrimaryId(), 45086);
}

TEST_F(V7Views, TheDatabaseKeyOrderIsTheConversionsOwn) {
    // Entity 7, key 0x123456: the type byte 0 sits above the key's high byte 0x12.
    OdDgDatabasePtr swapped = convert(file("linkages.dgn"), true);
    OdDgDatabasePtr plain = convert(file("linkages.dgn"));
    const auto keyOf = [](OdDgDatabase* db) {
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement().get());
        OdDgElementIteratorPtr it = model->createGraphicsElementIterator();
        it->advance();
        OdArray<OdSmartPtr<OdDgAttributeLinkage>> links;
        OdDgElement::cast(it->currentId().openElement().get())->getLinkagesById(dgn::linkageids::kDmrs, links);
        if (links.size() != 1) throw std::runtime_error("no database linkage");
        const OdDgDMRSLinkagePtr key = OdDgDMRSLinkage::cast(links[0].get());
        return std::make_pair(key->getRowKey(), unsigned(key->getRowType()));
    };
    EXPECT_EQ(keyOf(plain.get()), std::make_pair(0x123456u, 0u));
    EXPECT_EQ(keyOf(swapped.get()), std::make_pair(0x3456u, 0x12u));
    // A later conversion without the setting is not touched by the earlier one's.
    OdDgDatabasePtr again = convert(file("linkages.dgn"));
    EXPECT_EQ(keyOf(again.get()), std::make_pair(0x123456u, 0u));
}

}  // namespace
