// Linear dimensions exploded: the elements an explode gives draw what the dimension draws, record
// for record (lines, terminators of each form of the terminators option, the text, a leader), and
// a terminator cell comes out as a shared cell reference to its definition.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "cells/shared_cells.h"
#include "dimensions/dim_terminators.h"
#include "drawing/context.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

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

// A size dimension of two segments in a design with DejaVu Sans: text 2 high and 1.5 wide, arrows
// 1 by 0.5 at its start and end, an origin mark at its first point and dots at its joint. The
// second segment's text stands off its line on a leader.
struct ExplodeDesign : dgn::testing::TextDesign {
    OdDgDimSizeArrowPtr dim = OdDgDimSizeArrow::createObject();

    ExplodeDesign() {
        model->addElement(dim.get());
        dim->setColorIndex(3);
        OdDgDimTextSymbology symbology;
        symbology.width = 1.5;
        symbology.height = 2.0;
        symbology.fontNumber = trueType;
        dim->setTextSymbology(symbology);
        OdDgDimSizes s;
        s.extensionOffset = 0.5;
        s.extensionExtension = 1;
        s.textMargin = 0.5;
        s.minLeader = 1;
        s.terminatorWidth = 1;
        s.terminatorHeight = 0.5;
        s.stackOffset = 3;
        dim->setSizes(s);
        EDimension* impl = dim->dimension();
        impl->setTerminator(1, kTermOrigin);
        impl->setTerminator(2, kTermArrow);
        impl->setTerminator(3, kTermArrow);
        impl->setTerminator(4, kTermDot);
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

    // The geometry and the traits it is drawn in, as the recorder logs them, of the drawables
    // drawn one after another: each draw record's own line (which names the element) is left out,
    // so that a dimension and the elements it explodes into can give the same log.
    std::string drawn(const std::vector<const OdGiDrawable*>& drawables) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        kEnv->host().clearWarnings();
        for (const OdGiDrawable* d : drawables) recorder.draw(d);
        std::string out, line;
        std::istringstream in(recorder.log().toText());
        while (std::getline(in, line)) {
            const std::size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            const std::string rec = line.substr(at);
            for (const char* g : {"polyline ", "polygon ", "circle ", "circularArc", "ellipArc", "nurbs", "text ",
                                  "shell", "pushTransform", "popTransform", "draw OdDgSharedCellDefinition"})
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

std::vector<const OdGiDrawable*> drawablesOf(const OdRxObjectPtrArray& parts) {
    std::vector<const OdGiDrawable*> out;
    for (const OdRxObjectPtr& p : parts)
        if (const auto* e = dynamic_cast<const OdGiDrawable*>(p.get())) out.push_back(e);
    return out;
}

int count(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

TEST(LinearExplode, ElementsDrawTheDimensionsLog) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    enum Form { kBuiltIn, kCharacter, kCell };
    const struct {
        const char* what;
        Form form;
    } cases[] = {
        {"built-in terminators", kBuiltIn},
        {"the arrow a character of the font", kCharacter},
        {"the arrow and the dot fitted cells", kCell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExplodeDesign d;
        if (c.form == kCharacter) {
            OdSmartPtr<OdDgDimOptionTerminators> o = d.terminatorsOption();
            o->setArrowKind(kTermSymbol);
            o->setFont(OdDgDimOptionTerminators::kArrow, d.trueType);
            o->setChar(OdDgDimOptionTerminators::kArrow, '>');
        } else if (c.form == kCell) {
            const OdUInt64 handle = d.cellDefinition();
            OdSmartPtr<OdDgDimOptionTerminators> o = d.terminatorsOption();
            o->setArrowKind(kTermCell);
            o->setCellHandle(OdDgDimOptionTerminators::kArrow, handle);
            o->setDotKind(kTermCell);
            o->setCellHandle(OdDgDimOptionTerminators::kDot, handle);
        }
        const std::string own = d.drawn({d.dim.get()});
        // The dimension draws its lines, its two texts, and no warning.
        ASSERT_GT(count(own, "polyline "), 6) << own;
        EXPECT_EQ(count(own, "text "), c.form == kCharacter ? 2 + 3 : 2) << own;
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        const OdRxObjectPtrArray parts = d.exploded();
        EXPECT_EQ(d.drawn(drawablesOf(parts)), own);
        // A terminator cell comes out as a reference to its definition, in the dimension's colour.
        int references = 0;
        for (const OdRxObjectPtr& p : parts)
            if (const auto* ref = dynamic_cast<const OdDgSharedCellReference*>(p.get())) {
                ++references;
                EXPECT_EQ(ref->getDefinitionName(), OdString(u"TICK"));
                EXPECT_EQ(ref->getColorIndex(), 3u);
            }
        EXPECT_EQ(references, c.form == kCell ? 3 : 0);
    }
}

}  // namespace
