// Tags placed and drawn: the justification codes' shifts along the tag's turned axes, sub- and
// superscripts, slant, tracking, under- and overlines (the face's own for TrueType, drawn lines
// for a resource font), the tag's own font; transforms of 2D and 3D tags; 2D and 3D conversion
// both ways, the converted tag left byte for byte as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cells/shared_cells.h"
#include "cells/tags.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "linkages/dependency_linkages.h"
#include "models/model_classes.h"
#include "testing/dgn_test_host.h"
#include "text/font_table.h"
#include "text/text_element.h"
#include "text/text_style.h"
#include "tables/level.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

constexpr OdInt32 kResourceFont = 127;  // the built-in resource font

struct Drawn {
    bool found = false;
    OdGePoint3d pos;
    OdGeVector3d dir;
    double size = 0, oblique = 0, tracking = 0;
    unsigned flags = 0;
    std::vector<std::pair<OdGePoint3d, OdGePoint3d>> lines;
    std::string log;
};

// A tag showing "Widget" at (5, 6), 2 units high, in the design's TrueType font unless told.
OdDgTagElementPtr widget(bool threeD) {
    OdDgTagElementPtr tag = OdDgTagElement::createObject();
    EAttribute& t = *tag->tagImpl();
    tag->setValueType(1);
    t.setTextValue(OdString(u"Widget"));
    t.tagFlags = 1;
    t.storedHeight = t.storedWidth = 2 / 0.006;
    t.origin = OdGePoint3d(5, 6, 0);
    t.fontId = 1024;
    if (!threeD) t.rotation[0] = 0;
    return tag;
}

class TagDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
        face->setName(OdString(u"DejaVu Sans"));
        face->setType(dgn::kFontTypeTrueType);
        design_.db->getFontTable(OdDg::kForWrite)->add(face.get());
        ASSERT_EQ(face->getNumber(), 1024u);
    }
    Drawn draw(const OdDgTagElementPtr& tag) {
        if (tag->elementId().isNull()) design_.add(tag);
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(design_.db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.drawCatching(tag.get());
        context.setDatabase(nullptr);
        Drawn out;
        out.log = recorder.log().toText();
        std::istringstream in(out.log);
        std::string line;
        while (std::getline(in, line)) {
            const char* s = line.c_str() + line.find_first_not_of(' ');
            double a[6];
            if (std::strncmp(s, "polyline n=2 ", 13) == 0 &&
                std::sscanf(std::strchr(s, '('), "(%lf,%lf,%lf) (%lf,%lf,%lf)", a, a + 1, a + 2, a + 3, a + 4, a + 5) ==
                    6)
                out.lines.push_back({OdGePoint3d(a[0], a[1], a[2]), OdGePoint3d(a[3], a[4], a[5])});
            double n[3];
            int raw = 0, font = 0;
            if (std::sscanf(s,
                            "text pos=(%lf,%lf,%lf) normal=(%lf,%lf,%lf) dir=(%lf,%lf,%lf) raw=%d font=%d size=%lf "
                            "xscale=%*f oblique=%lf tracking=%lf flags=%x",
                            &out.pos.x, &out.pos.y, &out.pos.z, n, n + 1, n + 2, &out.dir.x, &out.dir.y, &out.dir.z,
                            &raw, &font, &out.size, &out.oblique, &out.tracking, &out.flags) == 15)
                out.found = true;
        }
        return out;
    }
    dgn::testing::MemoryDesign design_{false};
};

TEST_F(TagDrawing, JustificationShiftsAlongTheTurnedAxes) {
    const Drawn plain = draw(widget(false));
    ASSERT_TRUE(plain.found) << plain.log;
    EXPECT_NEAR(plain.pos.distanceTo(OdGePoint3d(5, 6, 0)), 0, 1e-12);
    // The advance F of "Widget" from the right-justified tag; every other code is a fraction of
    // it along x and of the height E = 2 along y.
    const auto at = [&](unsigned code, double angle) {
        OdDgTagElementPtr tag = widget(false);
        EAttribute& t = *tag->tagImpl();
        t.tagFlags |= 0x0008u;  // the justification counts
        t.justification = static_cast<OdUInt16>(code);
        t.rotation[0] = angle;
        t.offset = OdGeVector3d(0.5, -0.25, 0);
        const Drawn d = draw(tag);
        EXPECT_TRUE(d.found) << code;
        return d.pos;
    };
    const double F = 5.5 - at(5, 0).x;
    ASSERT_GT(F, 2) << "an advance of six letters two units high";
    ASSERT_LT(F, 12);
    const struct {
        unsigned code;
        double fx, ey;  // the shift: fx × F along x, ey × E along y
    } cases[] = {{0, 0, -1},    {1, 0, -0.5},    {2, 0, 0},      {3, -1, -1},  {4, -1, -0.5},   {5, -1, 0},
                 {6, -0.5, -1}, {7, -0.5, -0.5}, {8, -0.5, 0},   {9, 0, -1},   {10, 0, -0.5},   {11, 0, 0},
                 {12, -1, -1},  {13, -1, -0.5},  {14, -1, 0},    {16, 0, 0.3}, {20, -0.5, 0.3}, {24, -1, 0.3},
                 {15, 0, 0},    {31, 0, 0},      {32 + 5, -1, 0}};
    for (const double angle : {0.0, M_PI / 2, 0.7}) {
        const OdGeVector3d x(std::cos(angle), std::sin(angle), 0), y(-x.y, x.x, 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "code " << c.code << " at " << angle);
            // The offset is the design's, not turned.
            const OdGePoint3d want = OdGePoint3d(5.5, 5.75, 0) + x * (c.fx * F) + y * (c.ey * 2);
            EXPECT_NEAR(at(c.code, angle).distanceTo(want), 0, 1e-9);
        }
    }
    // Without the flag the code is not looked at.
    OdDgTagElementPtr unflagged = widget(false);
    unflagged->tagImpl()->justification = 5;
    EXPECT_NEAR(draw(unflagged).pos.distanceTo(OdGePoint3d(5, 6, 0)), 0, 1e-12);
}

TEST_F(TagDrawing, ItsExtentsAreTheBoxOfTheTextItDraws) {
    // The box runs from the drawn position along the tag's x axis by its advance F (the
    // right-justified tag's shift) and across it over the glyphs' height (E = 2); the model's
    // extents take it in, so that the page fitted to them shows the tag.
    OdDgTagElementPtr right = widget(false);
    right->tagImpl()->tagFlags |= 0x8u;
    right->tagImpl()->justification = 5;
    const double F = 5 - draw(right).pos.x;
    ASSERT_GT(F, 2);
    const struct {
        unsigned justification;
        double angle, fx;  // the drawn start: the origin plus the offset, fx × F along x
        double superscript;
    } cases[] = {{2, 0, 0, 0}, {5, 0, -1, 0}, {5, M_PI / 2, -1, 0}, {8, 0.7, -0.5, 0}, {2, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.justification << " at " << c.angle);
        OdDgTagElementPtr tag = widget(false);
        EAttribute& t = *tag->tagImpl();
        t.tagFlags |= 0x8u;
        t.justification = static_cast<OdUInt16>(c.justification);
        t.rotation[0] = c.angle;
        t.offset = OdGeVector3d(0.5, -0.25, 0);
        if (c.superscript > 0) t.textFlags |= 0x2000u;
        const Drawn d = draw(tag);
        ASSERT_TRUE(d.found) << d.log;
        const double scale = c.superscript > 0 ? 0.3 : 1.0;
        const OdGeVector3d x(std::cos(c.angle), std::sin(c.angle), 0), y(-x.y, x.x, 0);
        const OdGePoint3d start =
            c.superscript > 0 ? OdGePoint3d(5.5, 5.75 + 0.75 * 2, 0) : OdGePoint3d(5.5, 5.75, 0) + x * (c.fx * F);
        EXPECT_NEAR(d.pos.distanceTo(start), 0, 1e-9);
        OdGeExtents3d box;
        ASSERT_EQ(tag->getGeomExtents(box), eOk);
        // The box's corners seen along the tag's own axes from where it starts drawing.
        double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
        for (const double bx : {box.minPoint().x, box.maxPoint().x})
            for (const double by : {box.minPoint().y, box.maxPoint().y}) {
                const OdGeVector3d r = OdGePoint3d(bx, by, 0) - start;
                u0 = std::min(u0, r.dotProduct(x)), u1 = std::max(u1, r.dotProduct(x));
                v0 = std::min(v0, r.dotProduct(y)), v1 = std::max(v1, r.dotProduct(y));
            }
        // An axis-aligned box of a turned text reaches past the text's own corners.
        const double slack = std::fabs(std::sin(2 * c.angle)) > 1e-9 ? 0.6 * scale * (F + 2) : 1e-6;
        EXPECT_LE(u0, 1e-6);
        EXPECT_GE(u1, scale * F - 1e-6);
        EXPECT_GE(u0, -slack);
        EXPECT_LE(u1, scale * F + slack);
        EXPECT_LE(v0, 0.0);              // the baseline and the descenders
        EXPECT_GE(v1, scale * 2 * 0.7);  // the capitals
        EXPECT_LE(v1, scale * 2 * 1.5 + slack);
        EXPECT_GE(v0, -scale * 2 * 0.6 - slack);
    }

    // A tag far off the others drawn above: the model's box holds them all.
    OdDgTagElementPtr far = widget(false);
    far->tagImpl()->origin = OdGePoint3d(100, -50, 0);
    design_.add(far);
    OdGeExtents3d all;
    ASSERT_EQ(design_.model->getGeomExtents(all), eOk);
    EXPECT_LE(all.minPoint().x, 5 + 1e-6);
    EXPECT_LE(all.minPoint().y, -50 + 1e-6);
    EXPECT_GE(all.maxPoint().x, 100 + F - 1e-6);

    // A tag that draws nothing has no box.
    OdDgTagElementPtr empty = widget(false);
    empty->tagImpl()->setTextValue(OdString());
    design_.add(empty);
    OdGeExtents3d none;
    EXPECT_EQ(empty->getGeomExtents(none), eInvalidExtents);
}

TEST_F(TagDrawing, ScriptsSlantSpacingAndLines) {
    const double tilt = M_PI / 3;  // the underline's spacing grows by 1 / cos
    const struct {
        const char* name;
        OdUInt16 textFlags;
        OdUInt32 textFlags2;
        OdInt32 font;
        double slant, spacing, underlineSpacing;
        OdGePoint3d pos;
        double size, oblique, tracking;
        unsigned styleFlags;
        // Drawn lines: their start offsets from the text's position, each F × length long.
        std::vector<OdGeVector3d> lines;
        double lineLength;
    } cases[] = {
        {"plain", 0, 0, 1024, 0, 0, 0, {5, 6, 0}, 2, 0, 1, 0, {}, 0},
        {"superscript", 0x2000, 0, 1024, 0, 0, 0, {5, 7.5, 0}, 0.6, 0, 1, 0, {}, 0},
        {"subscript", 0x1000, 0, 1024, 0, 0, 0, {5, 5.5, 0}, 0.6, 0, 1, 0, {}, 0},
        {"slanted by 0.3", 0x0008, 0, 1024, 0.3, 0, 0, {5, 6, 0}, 2, 0.3, 1, 0, {}, 0},
        {"spaced", 0x0001, 0, 1024, 0, 0.8, 0, {5, 6, 0}, 2, 0, (0.8 + 1.6) / 1.6, 0, {}, 0},
        {"fixed spacing keeps the tracking", 0x0003, 0, 1024, 0, 0.8, 0, {5, 6, 0}, 2, 0, 1, 0, {}, 0},
        {"TrueType underline and overline", 0x0004, 0x0001, 1024, 0, 0, 0.5, {5, 6, 0}, 2, 0, 1, 0x18, {}, 0},
        {"resource font underline", 0x0004, 0, kResourceFont, 0, 0, 0.5, {5, 6, 0}, 2, 0, 1, 0, {{0, -0.5, 0}}, 1},
        {"resource font overline", 0, 0x0001, kResourceFont, 0, 0, 0, {5, 6, 0}, 2, 0, 1, 0, {{0, 2.2, 0}}, 1},
        {"slanted underline", 0x000C, 0, kResourceFont, tilt, 0, 0.5, {5, 6, 0}, 2, tilt, 1, 0, {{0, -1, 0}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgTagElementPtr tag = widget(false);
        EAttribute& t = *tag->tagImpl();
        t.textFlags = c.textFlags;
        t.textFlags2 = c.textFlags2;
        t.fontId = c.font;
        t.slantAngle = c.slant;
        t.charSpacing = c.spacing;
        t.underlineSpacing = c.underlineSpacing;
        const Drawn d = draw(tag);
        ASSERT_TRUE(d.found) << d.log;
        EXPECT_NEAR(d.pos.distanceTo(c.pos), 0, 1e-9);
        EXPECT_NEAR(d.size, c.size, 1e-9);
        EXPECT_NEAR(d.oblique, c.oblique, 1e-9);
        EXPECT_NEAR(d.tracking, c.tracking, 1e-9);
        EXPECT_EQ(d.flags & 0x18u, c.styleFlags);
        ASSERT_EQ(d.lines.size(), c.lines.size()) << d.log;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_NEAR(d.lines[i].first.distanceTo(d.pos + c.lines[i]), 0, 1e-9);
            // As long as the text's advance in its own font.
            EXPECT_GT(d.lines[i].first.distanceTo(d.lines[i].second), 1);
            EXPECT_NEAR(d.lines[i].second.y, d.lines[i].first.y, 1e-12);
        }
    }
}

TEST_F(TagDrawing, ItsOwnFontElseTheDefault) {
    // A number the table does not have falls back to the host's default font; a TrueType face
    // and a resource font measure differently, so the right-justified tags land apart.
    const auto rightEdge = [&](OdInt32 font) {
        OdDgTagElementPtr tag = widget(false);
        tag->tagImpl()->fontId = font;
        tag->tagImpl()->tagFlags |= 0x8u;
        tag->tagImpl()->justification = 5;
        const Drawn d = draw(tag);
        EXPECT_TRUE(d.found) << font;
        return d.pos.x;
    };
    const double trueType = rightEdge(1024), resource = rightEdge(kResourceFont), unknown = rightEdge(300);
    EXPECT_GT(std::fabs(trueType - resource), 1e-3);
    EXPECT_NEAR(unknown, rightEdge(-1), 1e-12);
}

TEST_F(TagDrawing, ItsTextStyleGivesWhatTheTagLeaves) {
    OdDgTextStyleTableRecordPtr slanted = OdDgTextStyleTableRecord::createObject();
    slanted->setName(OdString(u"Slanted"));
    slanted->setFontNumber(1024);
    slanted->setSlantAngle(0.25);
    design_.db->getTextStyleTable(OdDg::kForWrite)->add(slanted.get());
    const auto entry = static_cast<OdInt32>(slanted->getEntryId());
    ASSERT_GE(entry, 1);
    const struct {
        OdInt32 style;
        bool ownSlant;  // the tag's own slant of 0.1
        double oblique;
    } cases[] = {
        {entry, false, 0.25},
        {entry, true, 0.1},
        // 0, -1 and an entry the table lacks: the design's active settings, unslanted.
        {0, false, 0.0},
        {-1, false, 0.0},
        {entry + 50, false, 0.0},
    };
    for (const auto& c : cases) {
        OdDgTagElementPtr tag = widget(false);
        EAttribute& t = *tag->tagImpl();
        t.textStyleId = c.style;
        if (c.ownSlant) t.textFlags |= 0x0008u, t.slantAngle = 0.1;
        const Drawn d = draw(tag);
        ASSERT_TRUE(d.found) << c.style << d.log;
        EXPECT_NEAR(d.oblique, c.oblique, 1e-12) << c.style;
        // The tag's own size whatever the style's height.
        EXPECT_NEAR(d.size, 2, 1e-12) << c.style;
    }
}

TEST_F(TagDrawing, OnTheDefaultLevelOfAnInstanceItTakesTheInstancesLevel) {
    OdDgLevelTableRecordPtr lines = OdDgLevelTableRecord::createObject();
    lines->setName(OdString(u"Lines"));
    lines->setElementColorIndex(10);
    design_.db->getLevelTable(OdDg::kForWrite)->add(lines.get());
    OdDgSharedCellReferencePtr instance = OdDgSharedCellReference::createObject();
    design_.add(instance);
    instance->setLevelEntryId(lines->getLevelEntryId());
    const auto layerAndColor = [](const std::string& log) {
        // The traits in force when the text draws.
        std::string layer, color;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            const std::string t = line.substr(line.find_first_not_of(' '));
            if (t.rfind("set layer ", 0) == 0) layer = t.substr(10);
            if (t.rfind("set trueColor ", 0) == 0) color = t.substr(14);
            if (t.rfind("text ", 0) == 0) break;
        }
        return layer + " " + color;
    };
    std::ostringstream linesLayer;
    linesLayer << std::uppercase << std::hex << OdUInt64(lines->elementId().getHandle())
               << " C7:A";  // colour 10, the level's
    const struct {
        bool associated;
        OdUInt32 level;  // the tag's
        bool onLines;
    } cases[] = {
        {true, 64, true},
        // Not associated, or on a level of its own: the tag's level.
        {false, 64, false},
        {true, lines->getLevelEntryId(), true},
    };
    for (const auto& c : cases) {
        OdDgTagElementPtr tag = widget(false);
        design_.add(tag);
        tag->setLevelEntryId(c.level);
        tag->setColorIndex(dgn::symbology::kColorByLevel);
        if (c.associated) tag->setAssociation(instance->elementId());
        EXPECT_EQ(tag->getAssociatedElementId(), c.associated ? instance->elementId() : OdDgElementId());
        const OdBinaryData before = dgn::writeElementRecord(tag.get());
        const Drawn d = draw(tag);
        ASSERT_TRUE(d.found) << d.log;
        const std::string traits = layerAndColor(d.log);
        EXPECT_EQ(traits == linesLayer.str(), c.onLines) << traits;
        // Drawing left the tag's level (and everything else) as it was.
        EXPECT_EQ(tag->getLevelEntryId(), c.level);
        EXPECT_TRUE(dgn::writeElementRecord(tag.get()) == before);
    }
}

TEST_F(TagDrawing, ItsNameIsNotDrawnThroughAReference) {
    OdDgTagDefinitionSetPtr set = OdDgTagDefinitionSet::createObject();
    set->setName(OdString(u"Title"));
    const OdUInt16 part = set->tagSetImpl()->addDefinition(1, "Part").id;
    design_.db->getTagDefinitionSetTable(OdDg::kForWrite)->collection()->addComponent(set.get());
    OdDgTagElementPtr tag = widget(false);
    tag->tagImpl()->tagFlags = 0;  // shows its definition's name
    tag->tagImpl()->definitionId = part;
    OdDgDepLinkageElementIdPtr names = OdDgDepLinkageElementId::createObject();
    names->setAppId(dgn::tags::kTagSetDependency);
    names->addRoot(OdUInt64(set->elementId().getHandle()));
    tag->tagImpl()->addLinkage(dgn::linkageids::kDependency, names.get());
    const auto shown = [&] {
        const Drawn d = draw(tag);
        return d.found ? d.log.substr(d.log.find('"') + 1, d.log.find('"', d.log.find('"') + 1) - d.log.find('"') - 1)
                       : std::string();
    };
    EXPECT_EQ(shown(), "Part");
    // While its model draws through a reference the name is left out; a value still shows.
    design_.model->modelImpl()->referencePath.push_back(1);
    EXPECT_EQ(shown(), "");
    tag->tagImpl()->tagFlags = 1;
    EXPECT_EQ(shown(), "Widget");
    design_.model->modelImpl()->referencePath.clear();
}

// ---- transforms and conversions ----

OdGeMatrix3d scaled(double x, double y, double z) {
    OdGeMatrix3d m;
    m[0][0] = x, m[1][1] = y, m[2][2] = z;
    return m;
}

OdDgTagElementPtr placed(bool threeD) {
    OdDgTagElementPtr tag = widget(threeD);
    EAttribute& t = *tag->tagImpl();
    tag->tagImpl()->set3d(threeD);
    t.offset = OdGeVector3d(1, 2, threeD ? 3 : 0);
    t.charSpacing = 0.5;
    t.underlineSpacing = 0.25;
    t.origin = OdGePoint3d(5, 6, threeD ? 7 : 0);
    return tag;
}

TEST(TagTransform, ThreeD) {
    const double s2 = std::sqrt(0.5);
    const OdGeMatrix3d turnZ = OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis);
    const OdGeMatrix3d turnX = OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kXAxis);
    const struct {
        const char* name;
        OdGeMatrix3d xform;
        OdDgQuaternion q;
        double width, height, spacing, underline;
        OdGeVector3d offset;
    } cases[] = {
        {"uniform 2", OdGeMatrix3d::scaling(2), {1, 0, 0, 0}, 2, 2, 1, 0.5, {2, 4, 6}},
        {"2 along x", scaled(2, 1, 1), {1, 0, 0, 0}, 2, 1, 1, 0.25, {2, 2, 3}},
        {"quarter turn about z", turnZ, {s2, 0, 0, s2}, 1, 1, 0.5, 0.25, {-2, 1, 3}},
        {"quarter turn about x, 3 along y", turnX * scaled(1, 3, 1), {s2, s2, 0, 0}, 1, 3, 0.5, 0.75, {1, -3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgTagElementPtr tag = placed(true);
        EAttribute& t = *tag->tagImpl();
        const double w = t.storedWidth, h = t.storedHeight;
        ASSERT_EQ(t.transformBy(c.xform), eOk);
        const double q[4] = {c.q.w, c.q.x, c.q.y, c.q.z};
        // A quaternion and its negation are one turn.
        const double sign =
            t.rotation[0] * q[0] + t.rotation[1] * q[1] + t.rotation[2] * q[2] + t.rotation[3] * q[3] < 0 ? -1 : 1;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * t.rotation[i], q[i], 1e-12) << i;
        EXPECT_NEAR(t.storedWidth, w * c.width, 1e-9);
        EXPECT_NEAR(t.storedHeight, h * c.height, 1e-9);
        EXPECT_NEAR(t.charSpacing, c.spacing, 1e-12);
        EXPECT_NEAR(t.underlineSpacing, c.underline, 1e-12);
        EXPECT_NEAR((t.offset - c.offset).length(), 0, 1e-12);
        EXPECT_NEAR(t.origin.distanceTo(c.xform * OdGePoint3d(5, 6, 7)), 0, 1e-12);
    }
}

TEST(TagTransform, TwoD) {
    const struct {
        const char* name;
        double angle;
        OdGeMatrix3d xform;
        double wantAngle, scale;
    } cases[] = {
        {"270 degrees by the identity", 1.5 * M_PI, OdGeMatrix3d(), -M_PI / 2, 1},
        {"turned a quarter", 0.25, OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis), 0.25 + M_PI / 2, 1},
        {"3 along y: the larger scale", 0, scaled(1, 3, 1), 0, 3},
        {"mirrored in y", 0.5, scaled(1, -1, 1), -0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgTagElementPtr tag = placed(false);
        EAttribute& t = *tag->tagImpl();
        t.rotation[0] = c.angle;
        const double w = t.storedWidth;
        ASSERT_EQ(t.transformBy(c.xform), eOk);
        EXPECT_NEAR(t.rotation[0], c.wantAngle, 1e-12);
        EXPECT_NEAR(t.storedWidth, w * c.scale, 1e-9);
        EXPECT_NEAR(t.charSpacing, 0.5 * c.scale, 1e-12);
    }
}

TEST(TagConversion, BothWaysAndTheSourceKept) {
    const struct {
        const char* name;
        double angle;
        double back;  // the angle after 3D and back, in (0, 2π]
    } flat[] = {{"unturned", 0, 2 * M_PI}, {"a quarter back", -M_PI / 2, 1.5 * M_PI}, {"one radian", 1.0, 1.0}};
    for (const auto& c : flat) {
        SCOPED_TRACE(c.name);
        OdDgTagElementPtr tag = placed(false);
        tag->tagImpl()->rotation[0] = c.angle;
        const OdBinaryData before = dgn::writeElementRecord(tag.get());
        OdDgTagElementPtr solid = tag->convertTo3d();
        ASSERT_TRUE(solid->tagImpl()->is3d());
        EXPECT_NE(solid.get(), tag.get());
        EXPECT_TRUE(dgn::writeElementRecord(tag.get()) == before) << "the 2D tag is as it was";
        const OdDgQuaternion q = dgn::quaternionAboutZ(c.angle);
        EXPECT_NEAR(solid->tagImpl()->rotation[0], q.w, 1e-12);
        EXPECT_NEAR(solid->tagImpl()->rotation[3], q.z, 1e-12);
        EXPECT_EQ(solid->getDisplayString(), OdString(u"Widget"));
        OdDgTagElementPtr back = solid->convertTo2d();
        EXPECT_FALSE(back->tagImpl()->is3d());
        EXPECT_NEAR(back->tagImpl()->rotation[0], c.back, 1e-12);
        EXPECT_EQ(back->tagImpl()->rotation[1], 0);
        EXPECT_NEAR(back->tagImpl()->storedHeight, tag->tagImpl()->storedHeight, 1e-9);
        EXPECT_EQ(back->getDisplayString(), OdString(u"Widget"));
        EXPECT_EQ(tag->convertTo2d().get(), tag.get());
    }
    // A 3D tag tilted 60 degrees about x shows half its height from above: both sizes halve,
    // the z of its origin and offset go.
    OdDgTagElementPtr tilted = placed(true);
    const OdDgQuaternion q{std::cos(M_PI / 6), std::sin(M_PI / 6), 0, 0};
    EAttribute& t = *tilted->tagImpl();
    t.rotation[0] = q.w, t.rotation[1] = q.x, t.rotation[2] = q.y, t.rotation[3] = q.z;
    const OdBinaryData before = dgn::writeElementRecord(tilted.get());
    OdDgTagElementPtr flatTag = tilted->convertTo2d();
    EXPECT_TRUE(dgn::writeElementRecord(tilted.get()) == before) << "the 3D tag is as it was";
    const EAttribute& f = *flatTag->tagImpl();
    EXPECT_NEAR(f.storedHeight, t.storedHeight / 2, 1e-9);
    EXPECT_NEAR(f.storedWidth, t.storedWidth / 2, 1e-9);
    EXPECT_NEAR(f.rotation[0], 2 * M_PI, 1e-12);
    EXPECT_EQ(f.origin.z, 0);
    EXPECT_EQ(f.offset.z, 0);
    EXPECT_EQ(f.origin.x, 5);
    EXPECT_EQ(tilted->convertTo3d().get(), tilted.get());
}

}  // namespace
