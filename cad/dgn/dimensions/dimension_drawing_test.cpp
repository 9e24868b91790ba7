// Dimensions drawn from their proxy cells (dims_proxy.dgn): the pictures as goldens, the
// placement against numpy, what happens to dimensions without a usable proxy cell, a dimension
// whose drawing fails among others that draw, copies, explodes and transforms.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/testing.h"
#include "cells/shared_cells.h"
#include "dimensions/dimension_drawing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "testing/dgn_test_host.h"
#include "testing/generated_designs.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdStaticRxObject<OdDgHostAppServices> gServices;

// Counts what the database hears of elements being changed.
class ChangeCounter : public OdStaticRxObject<OdDgDatabaseReactor> {
public:
    void elementModified(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) override { ++changes; }
    int changes = 0;
};

// An option of the proxy cell's type that is of another class.
class ForeignOption : public OdDgDimOption {
public:
    OdRxClass* isA() const override { return OdDgDimOptionView::desc(); }
    OdUInt32 getType() const override { return 18; }
    void readData(dgn::DimReader&) override {}
    void writeData(dgn::DimWriter&) const override {}
};

constexpr OdUInt64 kPlain = 0x6101, kTurned = 0x6102, kScaled = 0x6103, kMirrored = 0x6104;

class ProxyCells : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(*kEnv);
        ASSERT_FALSE(dir_.empty());
    }
    void SetUp() override { db_ = dgn::testing::readGeneratedDesign(dir_, "dims_proxy.dgn", gServices); }

    OdDgDimensionPtr dim(OdUInt64 handle, OdDg::OpenMode mode = OdDg::kForRead) {
        OdDgDimensionPtr d = OdDgDimension::cast(db_->findElementId(handle).openElement(mode).get());
        EXPECT_TRUE(d) << std::hex << handle;
        return d;
    }
    const OdDgDimOptionProxyCell& cell(const OdDgDimension* d) {
        return *dynamic_cast<const OdDgDimOptionProxyCell*>(d->getOption(18).get());
    }

    // What an element (or the whole model) draws as a device draws it, then its warnings.
    std::string drawn(const OdGiDrawable* drawable) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db_.get());
        OdDgViewPtr view = OdDgView::createObject();
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        kEnv->host().clearWarnings();
        recorder.drawCatching(drawable);
        context.setView(nullptr);
        context.setDatabase(nullptr);
        std::string text = recorder.log().toText();
        for (const std::string& w : kEnv->host().warningTexts()) text += "warning " + w + "\n";
        return text;
    }
    std::string drawnModel() {
        OdDgElementPtr model = db_->getDefaultModelId().openElement(OdDg::kForRead);
        return drawn(model.get());
    }
    static std::string matrixText(const OdGeMatrix3d& m) {
        std::string out;
        char v[40];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                std::snprintf(v, sizeof v, " %.17g", m[r][c]);
                out += v;
            }
        return out;
    }
    // The F's line string as the explode gave it: its vertices, or the lines it became, by-cell
    // in the cell and so in the dimension's colour (start of the first, then the end of each).
    static std::vector<OdGePoint3d> explodedFlag(const OdRxObjectPtrArray& parts, OdUInt32 dimensionColor) {
        std::vector<OdGePoint3d> out;
        for (const OdRxObjectPtr& p : parts) {
            if (const auto* s = dynamic_cast<const OdDgMultiVertex3d*>(p.get())) {
                for (OdUInt32 i = 0; i < s->getVerticesCount(); ++i) out.push_back(s->getVertexAt(i));
                return out;
            }
            const auto* line = dynamic_cast<const OdDgLine3d*>(p.get());
            if (!line || dgn::generalImpl(line)->colorIndex() != dimensionColor) continue;
            if (out.empty()) out.push_back(line->getStartPoint());
            out.push_back(line->getEndPoint());
        }
        return out;
    }

    OdDgDatabasePtr db_;
    static inline std::string dir_;
};

TEST_F(ProxyCells, EachCellWhereItsOptionPutsIt) {
    const struct {
        OdUInt64 handle;
        const char* golden;
    } cases[] = {
        // At (20, 10) master units, the F upright; its by-cell line string in the dimension's
        // colour 3, its bar in its own colour 9.
        {kPlain, "proxy_plain.gilog"},
        // At (60, 10), turned 30 degrees anticlockwise.
        {kTurned, "proxy_turned.gilog"},
        // At (100, 10), twice the size.
        {kScaled, "proxy_scaled.gilog"},
        // At (140, 10), mirrored: the F's arm points to minus x.
        {kMirrored, "proxy_mirrored.gilog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        OdDgDimensionPtr d = dim(c.handle);
        EXPECT_TRUE(d->dimension()->proxyCellValid());
        CADKIT_EXPECT_GOLDEN(drawn(d.get()), c.golden);
    }
}

TEST_F(ProxyCells, PlacementAndExplodedVerticesAgainstNumpy) {
    const std::string path = kEnv->host().root() + "/proxy_placements.txt";
    {
        std::ofstream out(path);
        char h[16];
        for (OdUInt64 handle : {kPlain, kTurned, kScaled, kMirrored}) {
            OdDgDimensionPtr d = dim(handle);
            std::snprintf(h, sizeof h, "%llx", static_cast<unsigned long long>(handle));
            out << "T " << h << matrixText(dgn::dimdraw::proxyCellPlacement(d.get(), cell(d.get()))) << "\n";
            OdRxObjectPtrArray parts;
            ASSERT_EQ(d->explodeToElements(parts), eOk);
            const std::vector<OdGePoint3d> flag = explodedFlag(parts, d->getColorIndex());
            ASSERT_EQ(flag.size(), 3u);
            for (size_t i = 0; i < flag.size(); ++i) {
                char v[128];
                std::snprintf(v, sizeof v, " %.17g %.17g %.17g", flag[i].x, flag[i].y, flag[i].z);
                out << "V " << h << " " << i << v << "\n";
            }
        }
    }
    const std::string cmd =
        "/usr/bin/python3 '" DGN_DIMENSIONS_DIR "/proxy_placement_check.py' '" DGN_GEN_DIR "' '" + path + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("\nok\n"), std::string::npos) << output;
    // Four placements and twelve vertices were compared.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 17) << output;
}

TEST_F(ProxyCells, WithoutAUsableProxyCellTheKindDrawsAndTheFlagIsCleared) {
    // 0x6105 names its definition with dependency value 5, 0x6106 has no dependency, 0x6107 names
    // itself, 0x6108 a handle that is not there, 0x610A carries a stale check word.
    for (OdUInt64 handle : {0x6105u, 0x6106u, 0x6107u, 0x6108u, 0x610Au}) {
        SCOPED_TRACE(handle);
        OdDgDimensionPtr d = dim(handle);
        const std::string log = drawn(d.get());
        EXPECT_EQ(log.find("OdDgSharedCellDefinition"), std::string::npos) << log;
        EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        EXPECT_FALSE(d->dimension()->proxyCellValid());
    }
    EXPECT_FALSE(dim(0x610A)->getOption(18).isNull());
}

TEST_F(ProxyCells, TheModelSaysOnceWhatDrewNothingAndChangesNothing) {
    ChangeCounter counter;
    db_->addReactor(&counter);
    const std::string log = drawnModel();
    db_->removeReactor(&counter);
    EXPECT_EQ(counter.changes, 0);
    // The five size dimensions without a proxy cell draw through their kind, so none is counted
    // as drawing nothing; LOOP's dimension reaches LOOP again and is told so; the line after the
    // dimensions draws.
    EXPECT_EQ(log.find("warning not drawn:"), std::string::npos) << log;
    EXPECT_EQ(log.find("h=6105 (OdDgDimSizeArrow): not drawn"), std::string::npos) << log;
    EXPECT_NE(log.find("h=6011 (OdDgDimSizeArrow): a proxy cell that reaches itself"), std::string::npos) << log;
    EXPECT_NE(log.find("draw OdDgLine3d h=610C"), std::string::npos) << log;
}

TEST_F(ProxyCells, AFailingDimensionIsSkippedWithItsIdAndTheNextDraws) {
    const struct {
        const char* what;
        std::function<void(OdDgDimension*)> spoil;
        const char* warning;
    } cases[] = {
        {"an option of another class",
         [](OdDgDimension* d) {
             // Straight into the slot: the setters would drop the proxy cell.
             static OdStaticRxObject<ForeignOption> foreign;
             d->dimension()->setOption(OdDgDimOptionPtr(&foreign));
             d->dimension()->setProxyCellValid(true);
         },
         "dimension h=6102 (OdDgDimSizeArrow): not drawn: "},
        {"a rotation that is not a number",
         [](OdDgDimension* d) {
             static_cast<OdDgDimOptionProxyCell*>(d->getOption(18).get())->setRotation(1, 1, std::nan(""));
         },
         "dimension h=6102 (OdDgDimSizeArrow): not drawn: Invalid input: a proxy cell rotation that is not finite"},
        {"255 points and an option of another class",
         [](OdDgDimension* d) {
             while (d->getPointCount() < 255) d->addPoint(d->getPoint(0));
             static OdStaticRxObject<ForeignOption> foreign;
             d->dimension()->setOption(OdDgDimOptionPtr(&foreign));
             d->dimension()->setProxyCellValid(true);
         },
         "dimension h=6102 (OdDgDimSizeArrow): not drawn: "},
        {"a model whose units give no finite scale",
         [this](OdDgDimension*) {
             OdDgModelPtr model = OdDgModel::cast(db_->getDefaultModelId().openElement(OdDg::kForWrite).get());
             dgn::UnitDefinition unit;
             unit.name = OdString(u"m");
             ASSERT_EQ(model->setStorageUnit(unit, std::nan("")), eOk);
         },
         "dimension h=6102 (OdDgDimSizeArrow): not drawn: Invalid input: the model's units give no finite scale"},
        {"an origin that is infinite",
         [](OdDgDimension* d) {
             static_cast<OdDgDimOptionProxyCell*>(d->getOption(18).get())->setOrigin(OdGePoint3d(HUGE_VAL, 0, 0));
         },
         "dimension h=6102 (OdDgDimSizeArrow): not drawn: Invalid input: a proxy cell origin that is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.spoil(dim(kTurned, OdDg::kForWrite).get());
        ChangeCounter counter;
        db_->addReactor(&counter);
        const std::string log = drawnModel();
        db_->removeReactor(&counter);
        EXPECT_EQ(counter.changes, 0);
        EXPECT_NE(log.find(std::string("warning ") + c.warning), std::string::npos) << log;
        // The elements after it still draw: the next dimension's cell (unless the units spoil it
        // too) and the line.
        if (std::string(c.what).find("units") == std::string::npos) {
            EXPECT_NE(log.find("pushTransform m=(0.0002,0,0,100"), std::string::npos) << log;
        }
        EXPECT_NE(log.find("draw OdDgLine3d h=610C"), std::string::npos) << log;
        EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    }
}

TEST_F(ProxyCells, ADegenerateRotationDrawsFiniteAndPutsTheDefinitionBack) {
    OdDgDimensionPtr d = dim(kPlain, OdDg::kForWrite);
    auto* option = static_cast<OdDgDimOptionProxyCell*>(d->getOption(18).get());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) option->setRotation(r, c, 0.0);
    const std::string log = drawn(d.get());
    EXPECT_NE(log.find("pushTransform m=(0,0,0,20,0,0,0,10,0,0,0,0,0,0,0,1)"), std::string::npos) << log;
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    EXPECT_EQ(log.find("inf"), std::string::npos) << log;
    OdDgElementPtr def = db_->findElementId(0x6000).openElement(OdDg::kForRead);
    EXPECT_EQ(static_cast<ESharedCellDef*>(def->impl())->drawScale(), 1.0);
}

TEST_F(ProxyCells, CopiesKeepTheProxyCellAndExplodesGiveItsElements) {
    OdDgDimensionPtr d = dim(kTurned);
    OdDgDimensionPtr copy = OdDgDimension::cast(d->clone().get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->dimension()->proxyCellValid());
    EXPECT_EQ(copy->isA(), d->isA());
    // The copy draws the same cell; outside the model it has no units to take it into.
    const std::string a = drawn(d.get()), b = drawn(copy.get());
    EXPECT_NE(a.find("pushTransform m=(8.66025403784e-05,-5e-05,0,60,5e-05,8.66025403784e-05,0,10"), std::string::npos);
    EXPECT_NE(b.find("pushTransform m=(0.866025403784,-0.5,0,600000,0.5,0.866025403784,0,100000"), std::string::npos);
    EXPECT_EQ(b.substr(b.find("draw OdDgSharedCellDefinition")), a.substr(a.find("draw OdDgSharedCellDefinition")));

    const struct {
        OdUInt64 handle;
        OdResult rc;
        size_t parts;
    } cases[] = {{kTurned, eOk, 2}, {0x6105, eOk, 2}, {0x6106, eOk, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        OdRxObjectPtrArray parts;
        EXPECT_EQ(dim(c.handle)->explodeToElements(parts), c.rc);
        // The cell's two elements; without a usable cell, the size dimension's own drawing: its
        // extension lines at least.
        EXPECT_GE(parts.size(), c.parts);
        EXPECT_FALSE(dim(c.handle)->dimension()->isExploding());
    }
    // A failing draw during the explode: 153, and the cause told.
    OdDgDimensionPtr spoiled = dim(kScaled, OdDg::kForWrite);
    static_cast<OdDgDimOptionProxyCell*>(spoiled->getOption(18).get())->setRotation(0, 0, std::nan(""));
    kEnv->host().clearWarnings();
    OdRxObjectPtrArray parts;
    EXPECT_EQ(spoiled->explodeToElements(parts), eCannotExplodeEntity);
    ASSERT_EQ(kEnv->host().warningTexts().size(), 1u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("h=6103"), std::string::npos);
}

TEST_F(ProxyCells, ARigidTransformMovesTheCellAnyOtherDropsIt) {
    OdDgDimensionPtr d = dim(kMirrored, OdDg::kForWrite);
    const OdGeMatrix3d before = dgn::dimdraw::proxyCellPlacement(d.get(), cell(d.get()));
    const OdGeMatrix3d rigid =
        OdGeMatrix3d::translation(OdGeVector3d(5, -3, 2)) * OdGeMatrix3d::rotation(0.7, OdGeVector3d(1, 2, 3).normal());
    ASSERT_EQ(d->transformBy(rigid), eOk);
    ASSERT_TRUE(d->dimension()->proxyCellValid());
    const OdGeMatrix3d after = dgn::dimdraw::proxyCellPlacement(d.get(), cell(d.get()));
    // The cell stands where the transform takes it: after = rigid x before.
    EXPECT_TRUE(after.isEqualTo(rigid * before, OdGeTol(1e-9))) << matrixText(after) << "\n"
                                                                << matrixText(rigid * before);
    const double lengthX = d->dimension()->record().lengthX;
    ASSERT_EQ(d->transformBy(OdGeMatrix3d::scaling(2.0)), eOk);
    EXPECT_FALSE(d->dimension()->proxyCellValid());
    EXPECT_DOUBLE_EQ(d->dimension()->record().lengthX, 2 * lengthX);
    EXPECT_EQ(drawn(d.get()).find("OdDgSharedCellDefinition"), std::string::npos);
}

// The element record fuzz target's dimension seeds (every kind, hostile bodies, the proxy cell
// records, the linear, radial, ordinate, note, angular, dual-unit and multiline ones, hostile too) as it
// runs them, outside any database: read, drawn into the extents, exploded (no proxy cell draws
// without a database: a dimension that draws gives its own elements, one that draws nothing
// cannot be exploded), written and read back to the same bytes.
TEST(DimensionSeeds, DrawAndExplodeOutsideADatabase) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QVX_SOURCE_DIR "/fuzz/element_record/corpus")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dim", 0) != 0) continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<OdUInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        OdDgElementPtr e;
        try {
            e = dgn::loadElementRecord(bytes.data(), bytes.size());
        } catch (const OdError& err) {
            // A record that does not read is refused as the fuzz target expects.
            ADD_FAILURE() << "refused: " << err.description().toUtf8();
            continue;
        }
        ASSERT_TRUE(e);
        // The design's closing line is the line classes' business.
        if (!dynamic_cast<const OdDgDimension*>(e.get())) continue;
        ++seen;
        OdGeExtents3d extents;
        if (const auto* g = dynamic_cast<const OdDgGraphicsElement*>(e.get())) g->calculateExtents(extents);
        OdRxObjectPtrArray parts;
        const OdResult rc = e->explodeToElements(parts);
        EXPECT_TRUE(rc == eOk ? !parts.empty() : rc == eCannotExplodeEntity && parts.empty()) << rc;
        const OdBinaryData first = dgn::writeElementRecord(e);
        const OdBinaryData second = dgn::writeElementRecord(dgn::loadElementRecord(first.getPtr(), first.size()));
        EXPECT_LT(dgn::firstDifference(first, second), 0);
    }
    EXPECT_EQ(seen, 202);
}

}  // namespace

// ---- the alternate symbology line ----

// Draws the dimension's alternate line, then a plain line: the second shows what was put back.
class AltLine : public OdGiDrawable {
public:
    AltLine(const OdDgDimension* d, bool take) : d_(d), take_(take) {}
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        d_->drawAltSymbologyLine(draw, OdGePoint3d(0, 0, 0), OdGePoint3d(5, 0, 0), take_);
        const OdGePoint3d plain[2] = {OdGePoint3d(0, 1, 0), OdGePoint3d(5, 1, 0)};
        draw->geometry().polyline(2, plain);
        return true;
    }

private:
    const OdDgDimension* d_;
    bool take_;
};

TEST_F(ProxyCells, AlternateSymbologyTakesPartOnlyWhenAskedAndNotZero) {
    OdDgDimensionPtr d = dim(kPlain, OdDg::kForWrite);
    const std::string head = "cadkit-gilog 1\ndraw OdGiDrawable h=null flags=0x0\n";
    const std::string alt = "  polyline n=2 normal=- marker=-1 (0,0,0) (5,0,0)\n";
    const std::string second = "  polyline n=2 normal=- marker=-1 (0,1,0) (5,1,0)\nend\n";
    const struct {
        const char* what;
        OdUInt32 color;
        OdInt32 weight, style;
        bool take;
        std::string log;
    } cases[] = {
        // The colour and weight take part and are put back; a style of 0 is left alone.
        {"colour and weight", 3, 5, 0, true,
         head + "  set trueColor C7:3\n  set lineWeight 5\n" + alt + "  set trueColor C0:0\n  set lineWeight -1\n" +
             second},
        {"not asked", 3, 5, 7, false, head + alt + second},
        {"all zero", 0, 0, 0, true, head + alt + second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        d->setAltColor(c.color);
        d->setAltLineWeight(c.weight);
        d->setAltLineStyle(c.style);
        const OdStaticRxObject<AltLine> line(d.get(), c.take);
        EXPECT_EQ(drawn(&line), c.log);
    }
    // A line style alone: set for the line, the traits' own back after it.
    d->setAltColor(0);
    d->setAltLineWeight(0);
    d->setAltLineStyle(3);
    const OdStaticRxObject<AltLine> styled(d.get(), true);
    const std::string log = drawn(&styled);
    const size_t first = log.find("polyline"), set = log.find("set lineType");
    EXPECT_LT(set, first) << log;
    EXPECT_NE(log.find("set lineType", first), std::string::npos) << log;
    EXPECT_EQ(log.find("trueColor"), std::string::npos) << log;
}

TEST_F(ProxyCells, ExplodedByCellElementsTakeTheDimensionsColour) {
    OdDgDimensionPtr d = dim(kPlain);
    ASSERT_NE(d->getColorIndex(), dgn::symbology::kColorByCell);
    OdRxObjectPtrArray parts;
    ASSERT_EQ(d->explodeToElements(parts), eOk);
    std::map<OdUInt32, int> colours;
    for (const OdRxObjectPtr& p : parts)
        if (const CDGElementGeneral* e = dgn::generalImpl(OdDgElement::cast(p.get()).get())) ++colours[e->colorIndex()];
    // The line string's pieces in the dimension's colour, the bar in its own 9, none left by cell.
    EXPECT_EQ(colours.count(dgn::symbology::kColorByCell), 0u);
    EXPECT_GT(colours[d->getColorIndex()], 0);
    EXPECT_EQ(colours[9], 1);
}
