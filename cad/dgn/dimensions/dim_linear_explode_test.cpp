// Linear dimensions exploded: the elements an explode gives draw what the dimension draws, record
// for record (lines, terminators of each form of the terminators option, the text, a leader), and
// a terminator cell comes out as a shared cell reference to its definition.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "cells/shared_cells.h"
#include "dimensions/dim_terminators.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "draw/context.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "linkages/linkage_classes.h"
#include "models/model_classes.h"
#include "text/text_testing.h"
#include "views/view.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using namespace dgn::dimdraw;

DimensionPointRecord point(double x, double y, double firstOffset = 0.0, double secondOffset = 0.0) {
    DimensionPointRecord p;
    p.position = OdGePoint3d(x, y, 0);
    p.firstOffset = firstOffset;
    p.secondOffset = secondOffset;
    return p;
}

// A shell of one face through all its vertices in order (as a filled shape draws) as the polygon
// it is; any other record as it is.
std::string polygonOfShell(const std::string& rec) {
    static const std::regex shell(R"(^shell nv=(\d+) verts=(\S+) faces=\(([\d,]+)\)$)");
    std::smatch m;
    if (!std::regex_match(rec, m, shell)) return rec;
    const int n = std::stoi(m[1]);
    std::string faces = std::to_string(n);
    for (int i = 0; i < n; ++i) faces += "," + std::to_string(i);
    if (m[3] != faces) return rec;
    std::string verts = m[2];
    for (std::size_t at = verts.find(")-("); at != std::string::npos; at = verts.find(")-(", at)) verts[at + 1] = ' ';
    return "polygon n=" + m[1].str() + " " + verts;
}

// A size dimension of two segments in a design with DejaVu Sans: text 2 high and 1.5 wide, arrows
// 1 by 0.5 at its start and end, an origin mark at its first point and a stroke at its joint. The
// second segment's text stands off its line on a leader.
struct ExplodeDesign : dgn::testing::TextDesign {
    OdDgDimSizeArrowPtr dim = OdDgDimSizeArrow::createObject();

    ExplodeDesign() {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        dim->setColorIndex(3);
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.extensionOffset = 0.5;
        s.extensionExtension = 1;
        s.textMargin = 0.5;
        s.stackOffset = 3;
        dim->setSizes(s);
        EDimension* impl = dim->dimension();
        impl->setTerminator(1, kTermOrigin);
        impl->setTerminator(2, kTermArrow);
        impl->setTerminator(3, kTermArrow);
        impl->setTerminator(4, kTermStroke);
        for (const DimensionPointRecord& p : {point(0, 0, 6), point(30, 0), point(60, 0, 15, 8)}) dim->addPoint(p);
        OdSmartPtr<OdDgDimOptionOffset> offset = OdDgDimOptionOffset::create();
        offset->setLeaderForm(1);
        offset->setTerminator(kTermArrow);
        offset->setLeaderLength(true);
        dim->setOption(offset.get());
    }

    OdSmartPtr<OdDgDimOptionTerminators> terminatorsOption() {
        OdSmartPtr<OdDgDimOptionTerminators> o = OdDgDimOptionTerminators::create();
        dim->setOption(o.get());
        return o;
    }

    // A shared cell definition of one line, 2 wide and 1 high.
    OdUInt64 cellDefinition() {
        OdDgSharedCellDefinitionPtr def = OdDgSharedCellDefinition::createObject();
        def->setName(OdString(u"TICK"));
        db->getSharedCellDefinitionTable(OdDg::kForWrite)->collection()->addComponent(def.get());
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint(OdGePoint3d(0, 0, 0));
        line->setEndPoint(OdGePoint3d(2, 1, 0));
        line->setColorIndex(7);
        def->add(line.get());
        return OdUInt64(def->elementId().getHandle());
    }

    // The geometry records of the drawables drawn one after another, without indentation, their
    // draw records (which name the element) and traits: what a dimension and the elements it
    // explodes into both give. A full circle reads as the full elliptical arc an arc element
    // draws, a filled shape's shell as its polygon. `withTexts` false leaves out the texts of the
    // measured value ("30").
    std::string drawn(const std::vector<const OdGiDrawable*>& drawables, bool withTexts = true) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        // A view that shows fills: the exploded shapes fill as the filled terminators do.
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(true);
        context.setView(view.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        kEnv->host().clearWarnings();
        for (const OdGiDrawable* d : drawables) recorder.draw(d);
        context.setView(nullptr);
        static const std::regex circle(R"(^circle center=\(([^)]*)\) radius=(\S+) normal=\(0,0,1\)$)");
        std::string out, line;
        std::istringstream in(recorder.log().toText());
        while (std::getline(in, line)) {
            const std::size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            std::string rec = line.substr(at);
            if (!withTexts && rec.rfind("text ", 0) == 0 && rec.find(" \"30\"") != std::string::npos) continue;
            rec = polygonOfShell(rec);
            rec = std::regex_replace(rec, circle,
                                     "ellipArc center=($1) major=($2,0,0) minor=(0,$2,0) start=0 "
                                     "end=6.28318530718 ends=- type=0");
            for (const char* g : {"polyline ", "polygon ", "ellipArc", "nurbs", "text ", "shell", "pushTransform",
                                  "popTransform", "draw OdDgSharedCellDefinition"})
                if (rec.rfind(g, 0) == 0) out += rec + "\n";
        }
        for (const std::string& w : kEnv->host().warningTexts()) out += "warning " + w + "\n";
        return out;
    }

    OdRxObjectPtrArray exploded() {
        OdRxObjectPtrArray parts;
        EXPECT_EQ(dim->explodeToElements(parts), eOk);
        return parts;
    }
};

using dgn::dimtesting::drawablesOf;

using dgn::dimtesting::count;

enum Form { kBuiltIn, kFilled, kDot, kCharacter, kCell };

void useForm(ExplodeDesign& d, Form form) {
    if (form == kFilled) d.dim->setFlagCode14(kArrowFilled);
    if (form == kDot) d.dim->dimension()->setTerminator(4, kTermDot);
    if (form == kCharacter) {
        OdSmartPtr<OdDgDimOptionTerminators> o = d.terminatorsOption();
        o->setArrowKind(kTermSymbol);
        o->setFont(OdDgDimOptionTerminators::kArrow, d.trueType);
        o->setChar(OdDgDimOptionTerminators::kArrow, '>');
    } else if (form == kCell) {
        const OdUInt64 handle = d.cellDefinition();
        OdSmartPtr<OdDgDimOptionTerminators> o = d.terminatorsOption();
        o->setArrowKind(kTermCell);
        o->setCellHandle(OdDgDimOptionTerminators::kArrow, handle);
        o->setStrokeKind(kTermCell);
        o->setCellHandle(OdDgDimOptionTerminators::kStroke, handle);
    }
}

TEST(LinearExplode, ElementsDrawTheDimensionsLinesTerminatorsAndLeader) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        const char* what;
        Form form;
        int polylines, polygons, texts, references;
    } cases[] = {
        // Two extension lines and the dimension line's pieces a segment, the joint's stroke, the
        // leader and its elbow; the last arrow and the leader's.
        {"built-in terminators", kBuiltIn, 11, 0, 0, 0},
        {"filled arrowheads", kFilled, 9, 2, 0, 0},
        // The two arrows characters of the font.
        {"the arrow a character of the font", kCharacter, 9, 0, 2, 0},
        // The two arrows and the stroke at the joint fitted cells: references to the definition.
        {"the arrow and the stroke fitted cells", kCell, 8 + 3, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExplodeDesign d;
        useForm(d, c.form);
        const std::string own = d.drawn({d.dim.get()}, false);
        EXPECT_EQ(count(own, "polyline "), c.polylines) << own;
        EXPECT_EQ(count(own, "polygon "), c.polygons) << own;
        EXPECT_EQ(count(own, "text "), c.texts) << own;
        EXPECT_EQ(count(own, "draw OdDgSharedCellDefinition"), c.references) << own;
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        const OdRxObjectPtrArray parts = d.exploded();
        EXPECT_EQ(d.drawn(drawablesOf(parts), false), own);
        // A terminator cell comes out as a reference to its definition, in the dimension's colour.
        int references = 0;
        for (const OdRxObjectPtr& p : parts)
            if (const auto* ref = dynamic_cast<const OdDgSharedCellReference*>(p.get())) {
                ++references;
                EXPECT_EQ(ref->getDefinitionName(), OdString(u"TICK"));
                EXPECT_EQ(ref->getColorIndex(), 3u);
            }
        EXPECT_EQ(references, c.references);
    }
    // A filled dot at the joint comes out as a filled ellipse where the dot was (drawn, it strokes
    // its outline where the dot drew a circle).
    ExplodeDesign d;
    useForm(d, kDot);
    int ellipses = 0;
    for (const OdRxObjectPtr& p : d.exploded())
        if (const auto* e = dynamic_cast<const OdDgEllipse3d*>(p.get())) {
            ++ellipses;
            OdDgAttributeLinkagePtrArray fills;
            e->getLinkagesById(dgn::linkageids::kFill, fills);
            EXPECT_EQ(fills.size(), 1);
            OdGeExtents3d extents;
            ASSERT_EQ(e->getGeomExtents(extents), eOk);
            EXPECT_TRUE(extents.minPoint().isEqualTo(OdGePoint3d(29.75, 5.75, 0), OdGeTol(1e-9)));
            EXPECT_TRUE(extents.maxPoint().isEqualTo(OdGePoint3d(30.25, 6.25, 0), OdGeTol(1e-9)));
        }
    EXPECT_EQ(ellipses, 1);
}

// The texts of the measured value: each segment's one text is handed on from the text node the
// explode gathered it in, and keeps the design (and so its font) when that node is released.
TEST(LinearExplode, ElementsDrawTheDimensionsTexts) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    ExplodeDesign d;
    const std::string own = d.drawn({d.dim.get()});
    EXPECT_EQ(count(own, "text "), 2) << own;
    const OdRxObjectPtrArray parts = d.exploded();
    EXPECT_EQ(d.drawn(drawablesOf(parts)), own);
    for (const OdRxObjectPtr& p : parts)
        if (const auto* e = dynamic_cast<const OdDgElement*>(p.get())) {
            EXPECT_EQ(e->database(), d.db.get()) << e->isA()->name().toUtf8();
        }
}

}  // namespace
