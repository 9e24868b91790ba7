// Explode keeps the picture: an element's drawing and the drawing of what it explodes into,
// both recorded and rendered to PNG in this process under the same view, differ in at most a
// stated number of pixels (ImageMagick's compare, 10 % fuzz). Texts come back as glyph shapes,
// so their pictures meet at the glyph edges only: a TrueType and a filled and a stroked resource
// font, 2D and 3D, turned, and a text node. A cell explodes into its components, which draw its
// picture: their by-cell colour, style and weight take the cell's, a nested region cell stays a
// cell and fills with its holes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "cells/cells.h"
#include "module/classes.h"
#include "tables/color_table.h"
#include "draw/context.h"
#include "drawing/explode.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "text/text_element.h"
#include "text/text_nodes.h"
#include "text/text_testing.h"
#include "views/view.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

constexpr OdUInt32 kStrokeFont = 3;  // "STROKE_LATER" of the test map
constexpr OdUInt32 kFilledFont = 7;  // "FILL_DEMO"

// A filled shape is outlined too, so glyph shapes stand up to a pixel wider than the renderer's
// own glyphs: the pictures are compared by the ink of each that lies farther than 1.5 pixels
// from the other's ink, which may be at most this many pixels (anti-aliasing at sharp corners).
constexpr long kMaxStrayPixels = 20;
// A picture with less ink than this shows nothing worth comparing.
constexpr long kMinInkPixels = 300;

// Texts, text nodes and cells explode as a user explodes them (glyph shapes; the node's texts;
// the cell's components); every other family through its drawing, which elements with an explode
// of their own (line strings and shapes into lines, chains into their components) keep for other
// callers.
OdResult explodeOf(const OdDgElement* element, OdRxObjectPtrArray& out) {
    const OdUInt32 type = element->getElementType();
    if (type == 17 || type == 7 || type == 2) return element->explodeToElements(out);
    return dgn::explode::explodeThroughDrawing(element, out);
}

// A top view of the box with a 10 % margin on an A4 page.
cadkit::record::LogView viewOf(const OdGeExtents3d& box) {
    cadkit::record::LogView view;
    const OdGePoint3d c = box.center();
    view.target = c;
    view.position = c + OdGeVector3d::kZAxis * std::max(1.0, std::fabs(c.z) + 1.0);
    view.up = OdGeVector3d::kYAxis;
    double w = (box.maxPoint().x - box.minPoint().x) * 1.2, h = (box.maxPoint().y - box.minPoint().y) * 1.2;
    w = std::max(w, 1e-6);
    h = std::max(h, 1e-6);
    if (w / h > 595.0 / 842.0)
        h = w * 842.0 / 595.0;
    else
        w = h * 595.0 / 842.0;
    view.fieldWidth = w;
    view.fieldHeight = h;
    view.palette.clear();
    view.background = 0xFFFFFF;
    return view;
}

std::string png(OdGiContextForDgDatabase& context, const std::vector<const OdGiDrawable*>& elements,
                const cadkit::record::LogView& view, cadkit::render::Format format = cadkit::render::Format::png) {
    cadkit::record::RecorderOptions options;
    static_cast<cadkit::record::LogCamera&>(options.view) = view;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.log().add(0, "view") = cadkit::record::viewRecord(view);
    for (const OdGiDrawable* e : elements) recorder.draw(e);
    return cadkit::render::renderLog(recorder.log().toText(), format);
}

// The number ImageMagick prints for a command; -1 when it prints none.
long magickCount(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((cmd + " 2>&1").c_str(), "r"), pclose);
    if (!pipe) return -1;
    char buf[128] = {};
    if (!std::fgets(buf, sizeof buf, pipe.get())) return -1;
    char* end = nullptr;
    const double n = std::strtod(buf, &end);
    return end == buf ? -1 : long(n);
}

// Pixels that differ by more than 10 % (compare).
long differingPixels(const std::string& a, const std::string& b) {
    return magickCount("compare -metric AE -fuzz 10% '" + a + "' '" + b + "' null:");
}

// Ink (darker than mid grey on the white page) of `b` farther than 1.5 pixels from any ink of `a`.
long strayPixels(const std::string& a, const std::string& b) {
    const std::string ink = " -colorspace gray -negate -threshold 50% ";
    return magickCount("convert '" + b + "'" + ink + "\\( '" + a + "'" + ink +
                       "-morphology Dilate Disk:1.5 -negate \\) -compose Multiply -composite -format "
                       "'%[fx:round(mean*w*h)]' info:");
}

struct Design : dgn::testing::TextDesign {
    template <class Text>
    void setUp(Text* t, const char16_t* s, OdUInt32 font, OdUInt32 color) {
        t->setFontEntryId(font);
        t->setText(OdString(s));
        t->setHeightMultiplier(10);
        t->setLengthMultiplier(8);
        t->setJustification(2);
        t->setColorIndex(color);
    }
    OdDgElementPtr text2d(const char16_t* s, OdUInt32 font, double angle = 0) {
        OdDgText2dPtr t = OdDgText2d::createObject();
        model->addElement(t.get());
        setUp(t.get(), s, font, 3);
        t->setRotation(angle);
        return OdDgElementPtr(t.get());
    }
    OdDgElementPtr text3d(const char16_t* s, OdUInt32 font, const OdDgQuaternion& q) {
        OdDgText3dPtr t = OdDgText3d::createObject();
        model->addElement(t.get());
        setUp(t.get(), s, font, 4);
        t->setRotation(q);
        t->setOrigin(OdGePoint3d(5, 5, 0));
        return OdDgElementPtr(t.get());
    }
    OdDgElementPtr node(OdUInt32 font) {
        OdDgTextNode2dPtr n = OdDgTextNode2d::createObject();
        model->addElement(n.get());
        n->setLengthMultiplier(8);
        n->setHeightMultiplier(10);
        n->setLineSpacing(4);
        for (const char16_t* s : {u"Node line", u"Bag of 8"}) {
            OdDgText2dPtr t = OdDgText2d::createObject();
            t->impl()->setDatabase(db.get());
            setUp(t.get(), s, font, 2);
            t->setAuxByteB(1);
            n->add(t.get());
        }
        return OdDgElementPtr(n.get());
    }
};

class ExplodePicture : public ::testing::Test {
protected:
    void SetUp() override {
        context_.setDatabase(d_.db.get());
        // Fills show, as in a view of a design that displays them.
        view_ = OdDgView::createObject();
        // A text node's marker is no part of what it explodes into (its texts).
        view_->setTextNodesFlag(false);
        d_.model->addElement(view_.get());
        context_.setView(view_.get());
    }
    void TearDown() override {
        context_.setView(nullptr);
        context_.setDatabase(nullptr);
    }

    // Draws the element and its parts under one view; both pictures must show ink and agree.
    // With maxDiffering at 0 or more, the pictures are drawn in the design's colours and at most
    // that many pixels may differ by more than 10 % (the colours count, not only the ink).
    void expectSamePicture(const OdDgElement* element, const std::string& name, bool fills, long maxDiffering = -1) {
        view_->setViewFlagBit16(fills);
        OdRxObjectPtrArray parts;
        ASSERT_EQ(explodeOf(element, parts), eOk) << name;
        std::vector<const OdGiDrawable*> drawn;
        // The view shows the element's box and everything its parts reach.
        OdGeExtents3d box;
        if (element->getGeomExtents(box) != eOk) box = OdGeExtents3d();
        for (const OdRxObjectPtr& p : parts) {
            auto* e = dynamic_cast<OdDgElement*>(p.get());
            ASSERT_TRUE(e) << name;
            // As the model they are added to would: the parts resolve their fonts and levels in
            // the element's database.
            if (!e->database()) e->impl()->setDatabase(element->database());
            drawn.push_back(e);
            OdGeExtents3d b;
            if (const auto* cell = dynamic_cast<const CDGComplexGeneral*>(e->impl()))
                b = dgn::getComponentExtents(*cell);
            else if (e->getGeomExtents(b) != eOk)
                b = OdGeExtents3d();
            if (b.isValidExtents()) box.addExt(b);
        }
        ASSERT_TRUE(box.isValidExtents()) << name;
        cadkit::record::LogView view = viewOf(box);
        // Colours count: index colours through the design's palette (without one they draw black).
        if (maxDiffering >= 0)
            for (OdUInt32 word : dgn::getColorPalette(d_.db.get())) {
                const OdCmEntityColor c = dgn::entityColorOfWord(word);
                view.palette.push_back((OdUInt32(c.red()) << 16) | (OdUInt32(c.green()) << 8) | c.blue());
            }
        const auto& host = kEnv->host();
        const std::string a = host.writeFile(name + "-element.png", png(context_, {element}, view));
        const std::string b = host.writeFile(name + "-parts.png", png(context_, drawn, view));
        const std::string blank = host.writeFile(name + "-blank.png", png(context_, {}, view));
        const long ink = differingPixels(a, blank), partsInk = differingPixels(b, blank);
        const long differ = differingPixels(a, b), lost = strayPixels(b, a), added = strayPixels(a, b);
        std::printf("%s: %u parts, ink %ld / %ld pixels, %ld differ, %ld lost, %ld added\n", name.c_str(),
                    unsigned(parts.size()), ink, partsInk, differ, lost, added);
        EXPECT_GE(ink, kMinInkPixels) << name;
        EXPECT_GE(lost, 0) << name;
        EXPECT_GE(added, 0) << name;
        EXPECT_LE(lost, kMaxStrayPixels) << name;
        EXPECT_LE(added, kMaxStrayPixels) << name;
        if (maxDiffering >= 0) {
            EXPECT_LE(differ, maxDiffering) << name;
        }
        // A filled resource font's holes are loops inside an odd number of others, whatever
        // their direction: its glyphs fill by the even-odd rule in the SVG too.
        if (name.rfind("filled-rsc", 0) == 0) {
            const std::string svg = png(context_, {element}, view, cadkit::render::Format::svg);
            EXPECT_NE(svg.find("fill-rule:evenodd;stroke:none"), std::string::npos) << name;
            EXPECT_EQ(std::system(("xmllint --noout " + host.writeFile(name + ".svg", svg)).c_str()), 0) << name;
        }
    }

    Design d_;
    OdDgViewPtr view_;
    OdStaticRxObject<OdGiContextForDgDatabase> context_;
};

TEST_F(ExplodePicture, TextsAndNodesAsGlyphShapes) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const OdDgQuaternion turned{std::cos(0.3), 0, 0, std::sin(0.3)};
    const struct {
        const char* name;
        // Whether the view shows fills, which the shapes of filled glyphs need to be filled as the
        // glyphs are.
        bool fills;
        std::function<OdDgElementPtr()> make;
    } cases[] = {
        {"truetype-2d", true, [&] { return d_.text2d(u"Bag of Hxy 8", d_.trueType); }},
        {"truetype-2d-turned", true, [&] { return d_.text2d(u"Bag 8", d_.trueType, 0.5); }},
        {"filled-rsc-2d", true, [&] { return d_.text2d(u"HOB80", kFilledFont); }},
        {"stroked-rsc-2d", true, [&] { return d_.text2d(u"LL L", kStrokeFont); }},
        {"truetype-3d-turned", true, [&] { return d_.text3d(u"Bag of 8", d_.trueType, turned); }},
        {"filled-rsc-3d", true, [&] { return d_.text3d(u"HOB80", kFilledFont, turned); }},
        {"node-truetype", true, [&] { return d_.node(d_.trueType); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OdDgElementPtr e = c.make();
        expectSamePicture(e.get(), c.name, c.fills);
    }
}

// The other families whose explode goes through their drawing: lines, line strings, shapes
// (filled and not), arcs, ellipses and chains, 2D and 3D.
TEST_F(ExplodePicture, GeometryFamilies) {
    auto placed = [&](OdDgElementPtr e, OdUInt32 color) {
        d_.model->addElement(e.get());
        static_cast<OdDgGraphicsElement*>(e.get())->setColorIndex(color);
        return e;
    };
    auto arc2d = [&](double start, double sweep, OdUInt32 color) {
        OdDgArc2dPtr a = OdDgArc2d::createObject();
        a->setStartAngle(start);
        a->setSweepAngle(sweep);
        a->setPrimaryAxis(40);
        a->setSecondaryAxis(25);
        a->setRotationAngle(0.4);
        a->setOrigin({10, 5});
        return placed(OdDgElementPtr(a.get()), color);
    };
    const OdDgRotationQuaternion q(std::cos(0.2), 0, 0, std::sin(0.2));
    const struct {
        const char* name;
        bool fills;
        std::function<OdDgElementPtr()> make;
    } cases[] = {
        {"line-2d", false,
         [&] {
             OdDgLine2dPtr l = OdDgLine2d::createObject();
             l->setStartPoint({0, 0});
             l->setEndPoint({100, 40});
             return placed(OdDgElementPtr(l.get()), 1);
         }},
        {"line-3d", false,
         [&] {
             OdDgLine3dPtr l = OdDgLine3d::createObject();
             l->setStartPoint({0, 0, 5});
             l->setEndPoint({100, 40, 5});
             return placed(OdDgElementPtr(l.get()), 1);
         }},
        {"line-string-2d", false,
         [&] {
             OdDgLineString2dPtr l = OdDgLineString2d::createObject();
             for (const OdGePoint2d& p :
                  {OdGePoint2d(0, 0), OdGePoint2d(30, 50), OdGePoint2d(60, 0), OdGePoint2d(90, 50)})
                 l->addVertex(p);
             return placed(OdDgElementPtr(l.get()), 2);
         }},
        {"shape-2d", false,
         [&] {
             OdDgShape2dPtr sh = OdDgShape2d::createObject();
             for (const OdGePoint2d& p :
                  {OdGePoint2d(0, 0), OdGePoint2d(80, 0), OdGePoint2d(60, 50), OdGePoint2d(0, 40), OdGePoint2d(0, 0)})
                 sh->addVertex(p);
             return placed(OdDgElementPtr(sh.get()), 3);
         }},
        {"shape-2d-filled", true,
         [&] {
             OdDgShape2dPtr sh = OdDgShape2d::createObject();
             for (const OdGePoint2d& p :
                  {OdGePoint2d(0, 0), OdGePoint2d(80, 0), OdGePoint2d(60, 50), OdGePoint2d(0, 40), OdGePoint2d(0, 0)})
                 sh->addVertex(p);
             OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
             fill->setFillColor(2);
             sh->addLinkage(dgn::linkageids::kFill, fill.get());
             return placed(OdDgElementPtr(sh.get()), 3);
         }},
        {"shape-3d", false,
         [&] {
             OdDgShape3dPtr sh = OdDgShape3d::createObject();
             for (const OdGePoint3d& p : {OdGePoint3d(0, 0, 1), OdGePoint3d(80, 0, 1), OdGePoint3d(60, 50, 1),
                                          OdGePoint3d(0, 40, 1), OdGePoint3d(0, 0, 1)})
                 sh->addVertex(p);
             return placed(OdDgElementPtr(sh.get()), 3);
         }},
        {"arc-2d", false, [&] { return arc2d(0.3, 2.5, 4); }},
        {"arc-2d-backwards", false, [&] { return arc2d(2.0, -1.5, 4); }},
        {"arc-3d", false,
         [&] {
             OdDgArc3dPtr a = OdDgArc3d::createObject();
             a->setStartAngle(0.5);
             a->setSweepAngle(3.5);
             a->setPrimaryAxis(30);
             a->setSecondaryAxis(30);
             a->setRotation(q);
             a->setOrigin({0, 0, 2});
             return placed(OdDgElementPtr(a.get()), 5);
         }},
        {"ellipse-2d", false,
         [&] {
             OdDgEllipse2dPtr e = OdDgEllipse2d::createObject();
             e->setPrimaryAxis(50);
             e->setSecondaryAxis(20);
             e->setRotationAngle(0.7);
             e->setOrigin({0, 0});
             return placed(OdDgElementPtr(e.get()), 6);
         }},
        {"ellipse-3d", false,
         [&] {
             OdDgEllipse3dPtr e = OdDgEllipse3d::createObject();
             e->setPrimaryAxis(50);
             e->setSecondaryAxis(20);
             e->setRotation(q);
             e->setOrigin({0, 0, 0});
             return placed(OdDgElementPtr(e.get()), 6);
         }},
        {"chain-2d", false,
         [&] {
             OdDgComplexStringPtr chain = OdDgComplexString::createObject();
             placed(OdDgElementPtr(chain.get()), 7);
             OdDgLineString2dPtr l = OdDgLineString2d::createObject();
             for (const OdGePoint2d& p : {OdGePoint2d(-40, 0), OdGePoint2d(0, 30), OdGePoint2d(40, 0)}) l->addVertex(p);
             OdDgElementPtr first(l.get());
             chain->add(first);
             OdDgArc2dPtr a = OdDgArc2d::createObject();
             a->setStartAngle(0);
             a->setSweepAngle(-3.14159265358979);
             a->setPrimaryAxis(40);
             a->setSecondaryAxis(40);
             a->setOrigin({0, 0});
             OdDgElementPtr second(a.get());
             chain->add(second);
             return OdDgElementPtr(chain.get());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OdDgElementPtr e = c.make();
        expectSamePicture(e.get(), c.name, c.fills);
    }
}

// Cells explode into copies of their components. Colour, style and weight taken by cell are the
// cell's in the copies, so the parts draw in the cell's colours: the pictures may differ in no
// more pixels than anti-aliasing moves (a wrong colour on one outline alone is some hundreds).
TEST_F(ExplodePicture, CellsIntoTheirComponents) {
    using P2 = OdGePoint2d;
    auto general = [](const OdDgElementPtr& e) -> CDGElementGeneral& {
        return *static_cast<CDGElementGeneral*>(e->impl());
    };
    auto styled = [](OdDgElementPtr e, OdUInt32 color, OdUInt32 weight, OdInt32 style) {
        auto* g = static_cast<OdDgGraphicsElement*>(e.get());
        g->setColorIndex(color);
        g->setLineWeight(weight);
        g->setLineStyleEntryId(style);
        return e;
    };
    auto square = [&](P2 low, double side, bool hole, OdInt32 fill) {
        OdDgShape2dPtr sh = OdDgShape2d::createObject();
        for (const P2& p : {low, P2(low.x + side, low.y), P2(low.x + side, low.y + side), P2(low.x, low.y + side), low})
            sh->addVertex(p);
        OdDgElementPtr e(sh.get());
        general(e).setPropertiesBit(15, hole);
        if (fill >= 0) {
            OdDgFillColorLinkagePtr f = OdDgFillColorLinkage::createObject();
            f->setFillColor(OdUInt32(fill));
            sh->addLinkage(dgn::linkageids::kFill, f.get());
        }
        return e;
    };
    auto line = [&](P2 a, P2 b) {
        OdDgLine2dPtr l = OdDgLine2d::createObject();
        l->setStartPoint(a);
        l->setEndPoint(b);
        return OdDgElementPtr(l.get());
    };
    auto cell = [&](std::vector<OdDgElementPtr> parts, OdUInt32 color, bool inModel = true) {
        OdDgCellHeader2dPtr c = OdDgCellHeader2d::createObject();
        if (inModel) d_.model->addElement(c.get());
        for (const OdDgElementPtr& p : parts) c->addComponent(p.get());
        return styled(OdDgElementPtr(c.get()), color, 3, 0);
    };
    const OdUInt32 byCell = dgn::symbology::kColorByCell, weightByCell = dgn::symbology::kWeightByCell;
    const OdInt32 styleByCell = OdInt32(dgn::symbology::kStyleByCell);
    const struct {
        const char* name;
        std::function<OdDgElementPtr()> make;
    } cases[] = {
        // A square filled in colour 2 and outlined by cell, a line by cell and one of colour 6
        // under a cell of colour 4.
        {"cell-by-cell",
         [&] {
             return cell({styled(square({0, 0}, 40, false, 2), byCell, weightByCell, styleByCell),
                          styled(line({0, 50}, {40, 50}), byCell, weightByCell, styleByCell),
                          styled(line({0, 60}, {40, 70}), 6, 1, 0)},
                         4);
         }},
        // A region cell (a square filled in colour 2, two square holes) nested in a cell of
        // colour 5 beside a line by cell: the region comes out as a cell that fills round its
        // holes.
        {"cell-nested-region",
         [&] {
             OdDgElementPtr region =
                 cell({styled(square({0, 0}, 60, false, 2), 3, 1, 0), styled(square({10, 10}, 15, true, -1), 3, 1, 0),
                       styled(square({35, 35}, 15, true, -1), 3, 1, 0)},
                      3, false);
             return cell({region, styled(line({0, 70}, {60, 70}), byCell, weightByCell, styleByCell)}, 5);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OdDgElementPtr e = c.make();
        expectSamePicture(e.get(), c.name, true, 40);
    }
}

}  // namespace
