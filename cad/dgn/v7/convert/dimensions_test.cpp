// V7 dimensions converted into V8 dimensions, on the designs v7_dims_gen.py writes: each kind's
// class, points, texts, units, tolerance, terminators, prefix and suffix characters, format codes,
// rotation (2D matrix and 3D quaternion) and tool settings; the association ids registered for
// the association pass; the damaged designs (a dimension whose points run past its element and
// one with a point of mode 3 dropped with a warning, the others converted with a repair told);
// goldens of the converted dimensions drawn; GDAL reads the designs around the dimensions.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "cadkit/code_pages.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "testing/dgn_test_host.h"
#include "v7/convert/dimensions.h"
#include "v7/library.h"
#include "views/view.h"
#include "testing/run_tool.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
OdStaticRxObject<OdDgHostAppServices> gServices;

constexpr double kPi = 3.141592653589793;
constexpr double kUor = 1.0 / 10000;  // one unit of resolution in master units (10 x 1000)

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }

class V7Dimensions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dgn_v7_dimensions_" + std::to_string(::getpid()));
        const std::string cmd =
            "/usr/bin/python3 '" + std::string(DGN_GEN_DIR) + "/v7_dims_gen.py' '" + dir_.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override { gEnv->host().clearWarnings(); }

    // The design converted as readFile does, the converter kept for its association map.
    OdDgDatabasePtr convert(const char* name) {
        const fs::path file = dir_ / name;
        cadkit::FileAccessScope scope({file.parent_path().string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        handle_ = std::make_unique<Dgn7FileHandle>();
        handle_->openFile(OdString::fromUtf8(file.string()));
        converter_ = std::make_unique<Dgn7Converter>(handle_->records);
        converter_->prepare(db.get());
        converter_->convert(db.get());
        return db;
    }
    OdDgDatabasePtr readFile(const char* name) {
        const fs::path file = dir_ / name;
        cadkit::FileAccessScope scope({file.parent_path().string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->readFile(OdString::fromUtf8(file.string()));
        return db;
    }
    static std::vector<OdDgElementPtr> elements(OdDgDatabase* db) {
        OdDgModelPtr model = OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get());
        std::vector<OdDgElementPtr> out;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
            out.push_back(it->currentId().openElement(OdDg::kForRead));
        return out;
    }
    static std::vector<OdDgDimensionPtr> dimensions(OdDgDatabase* db) {
        std::vector<OdDgDimensionPtr> out;
        for (const OdDgElementPtr& e : elements(db))
            if (OdDgDimensionPtr d = OdDgDimension::queryPtr(e.get())) out.push_back(d);
        return out;
    }

    static inline fs::path dir_;
    std::unique_ptr<Dgn7FileHandle> handle_;
    std::unique_ptr<Dgn7Converter> converter_;
};

void expectNear(const OdGePoint3d& a, const OdGePoint3d& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST_F(V7Dimensions, EveryKindWithItsSettings) {
    OdDgDatabasePtr db = convert("dims.dgn");
    EXPECT_EQ(db->recordsDropped(), 0u);
    EXPECT_EQ(db->recordsRepaired(), 0u);
    const std::vector<OdDgDimensionPtr> dims = dimensions(db.get());
    // Kind 10 has no class: nothing is made for it.
    ASSERT_EQ(dims.size(), 8u);
    const struct {
        OdUInt32 kind;
        const char* cls;
        int points;
    } kinds[] = {{1, "OdDgDimSizeArrow", 2},  {4, "OdDgDimStackedLocation", 3},
                 {5, "OdDgDimAngleSize", 3},  {11, "OdDgDimRadius", 2},
                 {12, "OdDgDimDiameter", 2},  {16, "OdDgDimOrdinate", 3},
                 {52, "OdDgDimLabelLine", 2}, {53, "OdDgDimNote", 2}};
    for (std::size_t i = 0; i < dims.size(); ++i) {
        SCOPED_TRACE(kinds[i].cls);
        EXPECT_EQ(dims[i]->getDimensionKind(), kinds[i].kind);
        EXPECT_EQ(dims[i]->isA()->name().toUtf8(), kinds[i].cls);
        EXPECT_EQ(int(dims[i]->getPointCount()), kinds[i].points);
        EXPECT_EQ(dims[i]->getLevelEntryId(), 3u);
        EXPECT_EQ(dims[i]->getColorIndex(), 2u);
    }

    // Size arrow: point 0 associated with the line's start (found by the association pass), point
    // 1 in master units.
    const OdDgDimension& a = *dims[0];
    expectNear(a.getPoint(0).position, OdGePoint3d(1, 1, 0));
    expectNear(a.getPoint(1).position, OdGePoint3d(5, 1, 0));
    EXPECT_NEAR(a.getPoint(1).firstOffset, 0.5, 1e-12);
    EXPECT_EQ(a.getPoint(1).texts[0].toUtf8(), "40.00");
    EXPECT_EQ(a.getPoint(1).texts[2].toUtf8(), "+0.1");
    EXPECT_EQ(a.getPoint(1).flags & 0x3F00, 0x0500);
    EXPECT_EQ((a.getPoint(1).flags >> 6) & 3, 2);  // justification 2 as read
    // The association ids name the elements for the association pass.
    EXPECT_EQ(converter_->findAssociation(201), a.elementId());
    EXPECT_FALSE(converter_->findAssociation(101).isNull());
    // Format codes: flag bit 13 keeps A and B in place; 131 is no accuracy code: the default stays.
    OdDgDimValueFormat format;
    a.getValueFormat(format);
    EXPECT_EQ(format.primaryAccuracyCode, 136u);
    OdDgDimValueFormat fresh;
    OdDgDimSizeArrow::createObject()->getValueFormat(fresh);
    EXPECT_NE(fresh.primaryAccuracyCode, 136u);
    EXPECT_EQ(format.secondaryAccuracyCode, fresh.secondaryAccuracyCode);
    EXPECT_TRUE(format.angleMeasure());  // flag bit 0
    // Units from the design (mm, 10 cm): u = 7 but flag bit 17 clear, no labels.
    auto units = OdDgDimOptionPrimaryUnits::cast(a.getOption(9).get());
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getMasterUnit().system, 2u);
    EXPECT_EQ(units->getMasterUnit().numerator, 1000);
    EXPECT_EQ(units->getSubUnit().numerator, 10000);
    EXPECT_FALSE(format.showPrimaryLabels());
    EXPECT_FALSE(a.getOption(10));
    auto tolerance = OdDgDimOptionTolerance::cast(a.getOption(1).get());
    ASSERT_TRUE(tolerance);
    EXPECT_EQ(tolerance->getSignChar(), 7);
    EXPECT_EQ(tolerance->getSuffixChar(), 9);
    auto chars = OdDgDimOptionPrefixSuffix::cast(a.getOption(8).get());
    ASSERT_TRUE(chars);
    EXPECT_EQ(chars->getMainPrefix(), '<');
    EXPECT_EQ(chars->getMainSuffix(), '>');
    EXPECT_EQ(chars->getCharacter(3), 0);
    auto terms = OdDgDimOptionTerminators::cast(a.getOption(2).get());
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->getArrowKind(), 1u);
    EXPECT_EQ(terms->getChar(OdDgDimOptionTerminators::kArrow), 'A');
    EXPECT_EQ(terms->getFont(OdDgDimOptionTerminators::kArrow), 3u);
    EXPECT_EQ(terms->getChar(OdDgDimOptionTerminators::kStroke), 'B');
    EXPECT_EQ(terms->getOriginKind(), 0u);  // a cell by name sets nothing

    // Stacked location: its own FT/IN units with labels, secondary units, 30 degrees, and every
    // point justified 4 (text bits 12-13 are 1).
    const OdDgDimension& s = *dims[1];
    units = OdDgDimOptionPrimaryUnits::cast(s.getOption(9).get());
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getMasterUnit().numerator, 10000);
    EXPECT_EQ(units->getMasterUnit().denominator, 3048);
    EXPECT_EQ(units->getSubUnit().numerator, 120000);
    s.getValueFormat(format);
    EXPECT_TRUE(format.showPrimaryLabels());
    EXPECT_TRUE(format.showPrimarySubUnits());
    EXPECT_TRUE(format.showPrimaryDelimiter());
    EXPECT_TRUE(format.showSecondaryLabels());
    EXPECT_FALSE(format.showSecondarySubUnits());
    auto secondary = OdDgDimOptionSecondaryUnits::cast(s.getOption(10).get());
    ASSERT_TRUE(secondary);
    EXPECT_EQ(secondary->getMasterUnit().system, 1u);
    EXPECT_NEAR(secondary->getMasterUnit().numerator, 10000.0 / 3048 / 0.3048, 1e-12);
    for (OdUInt32 i = 0; i < s.getPointCount(); ++i) EXPECT_EQ((s.getPoint(i).flags >> 6) & 3, 3) << i;
    double m[9];
    s.getRotationMatrix(m);
    EXPECT_NEAR(m[0], std::cos(kPi / 6), 1e-9);
    EXPECT_NEAR(m[1], -0.5, 1e-9);
    EXPECT_NEAR(m[3], 0.5, 1e-9);
    auto symbology = OdDgDimOptionTerminatorSymbology::cast(s.getOption(11).get());
    ASSERT_TRUE(symbology);
    EXPECT_TRUE(symbology->getUseStyle() && symbology->getUseWeight() && symbology->getUseColor());
    EXPECT_EQ(symbology->getStyle(), 3);
    EXPECT_EQ(symbology->getColor(), 5);

    // Angle size: an angular kind with flag bit 0 takes B as its primary code, A as secondary.
    dims[2]->getValueFormat(format);
    EXPECT_EQ(format.secondaryAccuracyCode, 136u);
    OdDgDimAngleSize::createObject()->getValueFormat(fresh);
    EXPECT_EQ(format.primaryAccuracyCode, fresh.primaryAccuracyCode);
    // The point on the arc at 45 degrees about (8, 2), radius 1, as the association pass places it.
    expectNear(dims[2]->getPoint(0).position, OdGePoint3d(8, 2, 0));
    expectNear(dims[2]->getPoint(1).position, OdGePoint3d(8 + std::sqrt(0.5), 2 + std::sqrt(0.5), 0));
    // Label line and note: their texts.
    EXPECT_EQ(dims[6]->getPoint(0).texts[0].toUtf8(), "LABEL");
    EXPECT_EQ(dims[7]->getPoint(1).texts[0].toUtf8(), "NOTE A");
}

TEST_F(V7Dimensions, ThreeDimensionalRotation) {
    OdDgDatabasePtr db = convert("dims3d.dgn");
    const std::vector<OdDgDimensionPtr> dims = dimensions(db.get());
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_TRUE(dims[0]->is3d());
    expectNear(dims[0]->getPoint(1).position, OdGePoint3d(1, 3, 0.05));
    // The file's quaternion comes back through the transposed matrix, as the arcs' does.
    const OdDgQuaternion q = dims[0]->getQuaternion();
    const double sign = q.w < 0 ? -1 : 1;
    EXPECT_NEAR(sign * q.w, std::cos(kPi / 4), 1e-9);
    EXPECT_NEAR(sign * q.z, std::sin(kPi / 4), 1e-9);
}

TEST_F(V7Dimensions, UnusablePointsAreDroppedAndTheRestConverts) {
    OdDgDatabasePtr db = readFile("dims_hostile.dgn");
    // 255 points past the element and the point of mode 3: dropped; the others converted.
    EXPECT_EQ(db->recordsDropped(), 2u);
    EXPECT_EQ(db->recordsRepaired(), 3u);  // the block past the end, the texts, the empty block
    const std::vector<OdDgElementPtr> all = elements(db.get());
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back()->getElementType(), 3u);
    EXPECT_EQ(dimensions(db.get()).size(), 4u);
    bool dropped = false, repaired = false;
    for (const std::string& w : gEnv->host().warningTexts()) {
        dropped |= w.find("(type 33) could not be converted and was dropped") != std::string::npos &&
                   w.find("a dimension whose points run past its element: 255 points claimed") != std::string::npos &&
                   w.find("(2 elements dropped in all)") != std::string::npos;
        repaired |=
            w.find("V7 conversion repaired") != std::string::npos && w.find("(3 repairs in all)") != std::string::npos;
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(repaired);

    // Mode 3 on its own through the conversion function: 5, the points before it made.
    CIsffDimension record;
    record.kind = 1;
    record.setPointCount(2);
    DG_ASSOC_POINT p;
    record.setPoint(1, p, 3);
    Dgn7Converter context(nullptr);
    int code = 0;
    try {
        dgn7::convertDimension(context, &record);
    } catch (const OdError& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 5);
    // The factory's kind 0 makes nothing, a kind the table has makes its class.
    record.setPointCount(0);
    record.setKind(0);
    EXPECT_FALSE(dgn7::convertDimension(context, &record));
    record.setKind(19);
    OdDgElementPtr centre = dgn7::convertDimension(context, &record);
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->isA()->name().toUtf8(), "OdDgDimCenter");
    // A type-33 record that is no dimension record (held as unknown bytes) is refused, not read
    // as one.
    CIsffUnknown unknown(OdUInt16(0x2100));
    ASSERT_EQ(unknown.getType(), 33);
    code = 0;
    try {
        dgn7::convertDimension(context, &unknown);
    } catch (const OdError& e) {
        code = e.code();
    }
    EXPECT_EQ(code, 5);
}

// The dimension drawn alone as a device draws it, then the warnings the draw gave.
std::string drawn(OdDgDatabase* db, const OdDgElement* element) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    gEnv->host().clearWarnings();
    recorder.drawCatching(element);
    context.setView(nullptr);
    context.setDatabase(nullptr);
    std::string text = recorder.log().toText();
    for (const std::string& w : gEnv->host().warningTexts()) text += "warning " + w + "\n";
    return text;
}

TEST_F(V7Dimensions, WhatTheConvertedDimensionsDraw) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    OdDgDatabasePtr db = readFile("dims.dgn");
    const std::vector<OdDgDimensionPtr> dims = dimensions(db.get());
    ASSERT_EQ(dims.size(), 8u);
    const struct {
        std::size_t index;
        const char* golden;
    } cases[] = {{0, "v7_dim_size_arrow.gilog"}, {1, "v7_dim_stacked.gilog"}, {7, "v7_dim_note.gilog"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        CADKIT_EXPECT_GOLDEN(drawn(db.get(), dims[c.index].get()), c.golden);
    }
}

TEST_F(V7Dimensions, TextsTooLongForTheDimensionAreCutNotDropped) {
    CIsffDimension record;
    record.setKind(1);
    record.setPointCount(2);
    record.setPoint(1, DG_ASSOC_POINT(), (1u << 2) | (1u << 3));  // texts 1 and 2
    DG_DIM_POINT_TEXTS texts;
    texts.texts[0] = OdString(u"A") + OdChar(0xE9) + OdString(u"B");  // a byte above 127
    for (int i = 0; i < 5000; ++i) texts.texts[1] += OdChar(u'x');
    record.setPointTexts(1, texts);
    Dgn7Converter context(nullptr);
    OdDgElementPtr made = dgn7::convertDimension(context, &record);
    ASSERT_TRUE(made);
    const DimensionPointValue point = OdDgDimension::cast(made.get())->getPoint(1);
    // Read in the dimension's code page (the configured one): the byte keeps its character there.
    bool lossy = false;
    const OdAnsiString bytes = cadkit::wideToMultiByte(point.texts[0], OdCodePageId(0), &lossy);
    EXPECT_FALSE(lossy);
    EXPECT_EQ(std::string(bytes.c_str()), std::string("A\xE9"
                                                      "B"));
    EXPECT_EQ(point.texts[1].getLength(), 4095);
    EXPECT_EQ(context.repairedCount(), 1u);
}

TEST_F(V7Dimensions, OffsetsAtTheEndsOfTheRangeAreReplaced) {
    // An offset at or beyond +-2147483632 stands for none: 1 for the first point, half the
    // distance to the point before for the others; one inside the range stays.
    CIsffDimension record;
    record.setKind(1);
    record.setPointCount(4);
    const struct {
        double y, offset, converted;
    } points[] = {
        {0, 2147483632.0, 1.0}, {4, -2147483640.0, 2.0}, {14, 2147483632.0, 5.0}, {20, 2147483631.0, 2147483631.0}};
    for (int i = 0; i < 4; ++i) {
        DG_ASSOC_POINT p;
        p.point = OdGePoint3d(0, points[i].y, 0);
        record.setPoint(i, p, 2u << 10);
        record.setPointOffset(i, points[i].offset);
    }
    Dgn7Converter context(nullptr);
    OdDgDimensionPtr made = OdDgDimension::cast(dgn7::convertDimension(context, &record).get());
    ASSERT_TRUE(made);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(made->getPoint(OdUInt32(i)).firstOffset, points[i].converted) << i;
}

TEST_F(V7Dimensions, ToolSettingsByKind) {
    // Flag bits 29-31 (B 16-18) = 3, 35-37 (B 22-24) = 2, 47 (B bit 31 clear), 48 (B 3), 51 (B
    // 10), 53 (B 11), 54 (B 12), 55 (B 14).
    CIsffDimension record;
    record.flagsB = (3u << 16) | (2u << 22) | (1u << 3) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14);
    record.refreshBody();
    Dgn7Converter context(nullptr);
    const auto tool = [&](int kind) {
        record.setKind(kind);
        OdDgElementPtr made = dgn7::convertDimension(context, &record);
        return std::make_pair(made, dynamic_cast<OdDgDimTool*>(made.get()));
    };
    auto [arrow, a] = tool(1);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->getFlagC15());
    EXPECT_TRUE(a->getFlagC19());
    EXPECT_EQ(a->getTerminator1(), 3u);
    EXPECT_EQ(a->getTerminator3(), 2u);
    auto [radius, r] = tool(11);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->getFlagC26() && r->getFlagC27() && r->getFlagC28() && r->getFlagC29() && r->getFlagC30());
    EXPECT_EQ(r->getEndCode(), 3u);
    EXPECT_EQ(r->getTerminator3(), 2u);
    auto [centre, c] = tool(19);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->getFlagC27() && c->getFlagC30());
}

TEST_F(V7Dimensions, PeerReadsTheDesignsAroundTheDimensions) {
    ASSERT_EQ(::system("command -v ogrinfo >/dev/null"), 0) << "gdal-bin is needed";
    // GDAL lists no dimensions; it walks past them by their words to follow, so the elements
    // after them come at their element numbers with their own data.
    const std::string sound = run("ogrinfo -al -q '" + (dir_ / "dims.dgn").string() + "'");
    EXPECT_NE(sound.find("OGRFeature(elements):1\n  Type (Integer) = 3"), std::string::npos) << sound;
    EXPECT_NE(sound.find("OGRFeature(elements):2\n  Type (Integer) = 16"), std::string::npos) << sound;
    const std::string hostile = run("ogrinfo -al -q '" + (dir_ / "dims_hostile.dgn").string() + "'");
    EXPECT_NE(hostile.find("OGRFeature(elements):7\n  Type (Integer) = 3"), std::string::npos) << hostile;
    EXPECT_NE(hostile.find("LINESTRING (0.5 -0.3,2.5 -0.3)"), std::string::npos) << hostile;
}

}  // namespace
