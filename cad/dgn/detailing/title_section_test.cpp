// Title texts and section markers: the layout's numbers in 2D and 3D, components found, created
// once and erased when surplus, texts replaced, the text reactor, symbology reaching the
// components, degenerate and hostile symbols, and the drawings (goldens) and explodes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "clone/element_clone.h"
#include "detailing/detailing_testing.h"
#include "detailing/detailing_symbol.h"
#include "detailing/symbol_components.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "text/text_style.h"
#include "text/text_element.h"
#include "text/drawing/text_node_layout.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();

constexpr double kTol = 1e-9;

struct Design : dgn::testing::TextDesign {
    explicit Design(bool threeD) { model->setThreeDimensional(threeD); }

    // A text node of one text `height` high whose block is `width` wide (0: as the font has it).
    OdDgElementPtr node(bool threeD, const char16_t* text, double height, double width) {
        OdDgElementPtr n =
            threeD ? OdDgElementPtr(OdDgTextNode3d::createObject()) : OdDgElementPtr(OdDgTextNode2d::createObject());
        OdDgElementPtr t =
            threeD ? OdDgElementPtr(OdDgText3d::createObject()) : OdDgElementPtr(OdDgText2d::createObject());
        t->impl()->setDatabase(db.get());
        n->impl()->setDatabase(db.get());
        setText(t, text, height, 1.0);
        if (threeD)
            OdDgTextNode3d::cast(n.get())->add(t.get());
        else
            OdDgTextNode2d::cast(n.get())->add(t.get());
        if (width > 0) {
            const double measured = dgn::text::measureTextNode(n.get()).width;
            EXPECT_GT(measured, 0.0);
            for (OdDgElementIteratorPtr it = componentsOf(n); !it->isDone(); it->advance(true, true))
                setText(it->currentId().openElement(OdDg::kForWrite), text, height, width / measured);
            EXPECT_NEAR(dgn::text::measureTextNode(n.get()).width, width, 1e-9);
        }
        return n;
    }
    void setText(const OdDgElementPtr& t, const char16_t* text, double height, double length) {
        if (OdDgText3dPtr t3 = OdDgText3d::queryPtr(t.get())) {
            t3->setFontEntryId(trueType), t3->setText(OdString(text));
            t3->setHeightMultiplier(height), t3->setLengthMultiplier(t3->getLengthMultiplier() * length);
        } else {
            OdDgText2dPtr t2 = OdDgText2d::cast(t.get());
            t2->setFontEntryId(trueType), t2->setText(OdString(text));
            t2->setHeightMultiplier(height), t2->setLengthMultiplier(t2->getLengthMultiplier() * length);
        }
    }
    static OdDgElementIteratorPtr componentsOf(const OdDgElementPtr& n) {
        if (OdDgTextNode3dPtr n3 = OdDgTextNode3d::queryPtr(n.get())) return n3->createIterator();
        return OdDgTextNode2d::cast(n.get())->createIterator();
    }
};

// The symbol of a kind and dimension in the design, with its text nodes set.
OdDgElementPtr makeSymbol(Design& d, bool section, bool threeD, const std::vector<OdDgElementPtr>& nodes,
                          double sizeFactor = 1.0) {
    OdDgElementPtr s = section ? (threeD ? OdDgElementPtr(OdDgSectionMarker3d::createObject())
                                         : OdDgElementPtr(OdDgSectionMarker2d::createObject()))
                               : (threeD ? OdDgElementPtr(OdDgTitleText3d::createObject())
                                         : OdDgElementPtr(OdDgTitleText2d::createObject()));
    d.model->addElement(s.get());
    auto at = [&](size_t i) { return i < nodes.size() ? nodes[i].get() : nullptr; };
    if (section && threeD) OdDgSectionMarker3d::cast(s.get())->setTexts(at(0), at(1), at(2), at(3), sizeFactor);
    if (section && !threeD) OdDgSectionMarker2d::cast(s.get())->setTexts(at(0), at(1), at(2), at(3), sizeFactor);
    if (!section && threeD) OdDgTitleText3d::cast(s.get())->setTexts(at(0), at(1));
    if (!section && !threeD) OdDgTitleText2d::cast(s.get())->setTexts(at(0), at(1));
    return s;
}

OdGePoint3d lineEnd(const OdDgElementId& id, bool start = false) {
    OdDgElementPtr e = id.openElement();
    if (OdDgLine3dPtr l = OdDgLine3d::queryPtr(e.get())) return start ? l->getStartPoint() : l->getEndPoint();
    OdDgLine2dPtr l = OdDgLine2d::cast(e.get());
    const OdGePoint2d p = start ? l->getStartPoint() : l->getEndPoint();
    return {p.x, p.y, 0};
}
OdGePoint3d nodeOrigin(const OdDgElementId& id) {
    OdDgElementPtr e = id.openElement();
    if (OdDgTextNode3dPtr n = OdDgTextNode3d::queryPtr(e.get())) return n->getOrigin();
    const OdGePoint2d p = OdDgTextNode2d::cast(e.get())->getOrigin();
    return {p.x, p.y, 0};
}
// The direction the node's texts run in.
OdGeVector3d nodeDirection(const OdDgElementId& id) {
    OdDgElementPtr e = id.openElement();
    if (OdDgTextNode3dPtr n = OdDgTextNode3d::queryPtr(e.get()))
        return dgn::quaternionMatrix(n->getRotation()) * OdGeVector3d(1, 0, 0);
    const double a = OdDgTextNode2d::cast(e.get())->getRotation();
    return {std::cos(a), std::sin(a), 0};
}
int nodeJustification(const OdDgElementId& id) {
    OdDgElementPtr e = id.openElement();
    if (OdDgTextNode3dPtr n = OdDgTextNode3d::queryPtr(e.get())) return n->getJustification();
    return OdDgTextNode2d::cast(e.get())->getJustification();
}
struct Circle {
    OdGePoint3d centre;
    double primary, secondary, start, sweep;
    OdGeVector3d normal;
};
Circle circleOf(const OdDgElementId& id) {
    OdDgElementPtr e = id.openElement();
    if (OdDgArc3dPtr a = OdDgArc3d::queryPtr(e.get()))
        return {a->getOrigin(),     a->getPrimaryAxis(), a->getSecondaryAxis(),
                a->getStartAngle(), a->getSweepAngle(),  a->getNormal()};
    OdDgArc2dPtr a = OdDgArc2d::cast(e.get());
    const OdGePoint2d c = a->getOrigin();
    return {{c.x, c.y, 0},      a->getPrimaryAxis(), a->getSecondaryAxis(),
            a->getStartAngle(), a->getSweepAngle(),  {0, 0, 1}};
}

::testing::AssertionResult near(const OdGePoint3d& a, const OdGePoint3d& b) {
    if (a.distanceTo(b) <= kTol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}
::testing::AssertionResult near(const OdGeVector3d& a, const OdGeVector3d& b) {
    return near(OdGePoint3d::kOrigin + a, OdGePoint3d::kOrigin + b);
}

// Places the symbol: origin and a turn about z (3D: then a tilt about x) with unit axes.
void place(const OdDgElementPtr& s, const OdGePoint3d& origin, double turn, double tilt = 0.0) {
    if (OdDgCellHeader3dPtr c = OdDgCellHeader3d::queryPtr(s.get())) {
        c->setOrigin(origin);
        c->setTransformation(OdGeMatrix3d::rotation(tilt, OdGeVector3d::kXAxis) *
                             OdGeMatrix3d::rotation(turn, OdGeVector3d::kZAxis));
        return;
    }
    OdDgCellHeader2dPtr c = OdDgCellHeader2d::cast(s.get());
    c->setOrigin(OdGePoint2d(origin.x, origin.y));
    OdGeMatrix2d m;
    m[0][0] = std::cos(turn), m[0][1] = -std::sin(turn), m[1][0] = std::sin(turn), m[1][1] = std::cos(turn);
    c->setTransformation(m);
}

void relayout(const OdDgElementPtr& s) {
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    impl->setNeedsRelayout(true);
    impl->relayoutComponents(false, true);
}

using dgn::detailing::kSectionCircle;
using dgn::detailing::kSectionLine;
using dgn::detailing::kSectionNode1;
using dgn::detailing::kTitleLine;
using dgn::detailing::kTitleNode1;
using dgn::detailing::kTitleNode2;

// A title: the rule from the origin along x as long as the wider text plus a gap each side, the
// texts centred one gap above and below its middle, the gap half the largest text height.
TEST(TitleTextLayout, RuleAndTextsFromTheTextSizes) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        const char* what;
        std::vector<double> heights, widths;  // per node; an empty list: no text nodes
        double turn;
        double gap, length;
    } cases[] = {
        {"texts 2.0 high, 20 and 8 wide", {2.0, 2.0}, {20, 8}, 0.0, 1.0, 22.0},
        {"texts 2.0 and 1.0 high, 30 and 10 wide", {2.0, 1.0}, {30, 10}, 0.0, 1.0, 32.0},
        {"the second text the wider", {1.0, 3.0}, {5, 12}, 0.0, 1.5, 15.0},
        {"turned a right angle", {2.0, 2.0}, {20, 8}, M_PI / 2, 1.0, 22.0},
        {"no text nodes", {}, {}, 0.0, 5.0, 10.0},
        {"texts of no height", {0.0, 0.0}, {0, 0}, 0.0, 2.5, 5.0},
    };
    for (const bool threeD : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (threeD ? " 3D" : " 2D"));
            Design d(threeD);
            std::vector<OdDgElementPtr> nodes;
            for (size_t i = 0; i < c.heights.size(); ++i)
                nodes.push_back(d.node(threeD, i ? u"Scale 1:50" : u"SECTION A", c.heights[i], c.widths[i]));
            OdDgElementPtr s = makeSymbol(d, false, threeD, nodes);
            const OdGePoint3d o(5, 7, threeD ? 3 : 0);
            place(s, o, c.turn);
            relayout(s);
            OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
            EXPECT_FALSE(impl->needsRelayout());
            EXPECT_TRUE(impl->componentsFound());
            const OdGeVector3d x(std::cos(c.turn), std::sin(c.turn), 0), y(-std::sin(c.turn), std::cos(c.turn), 0);
            EXPECT_TRUE(near(lineEnd(impl->roleId(kTitleLine), true), o));
            EXPECT_TRUE(near(lineEnd(impl->roleId(kTitleLine)), o + x * c.length));
            if (nodes.empty()) continue;
            const OdDgElementId n1 = impl->roleId(kTitleNode1), n2 = impl->roleId(kTitleNode2);
            EXPECT_TRUE(near(nodeOrigin(n1), o + x * (c.length / 2) + y * c.gap));
            EXPECT_TRUE(near(nodeOrigin(n2), o + x * (c.length / 2) - y * c.gap));
            EXPECT_TRUE(near(nodeDirection(n1), x));
            EXPECT_TRUE(near(nodeDirection(n2), x));
            EXPECT_EQ(nodeJustification(n1), 8);
            EXPECT_EQ(nodeJustification(n2), 6);
            // Laid out, the symbol has nothing more to do until it is marked again.
            const OdGePoint3d before = nodeOrigin(n1);
            impl->relayoutComponents(false, true);
            EXPECT_TRUE(near(nodeOrigin(n1), before));
        }
}

// A 3D title text: axes made unit length, a zero axis replaced by its unit axis; the texts' and
// the rule's plane is the symbol's.
TEST(TitleTextLayout, ThreeDAxes) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    Design d(true);
    OdDgElementPtr s = makeSymbol(d, false, true, {d.node(true, u"A", 2, 20), d.node(true, u"B", 2, 8)});
    OdDgCellHeader3dPtr cell = OdDgCellHeader3d::cast(s.get());
    // Tilted about x by a right angle, x scaled by 3: x stays x, y becomes z.
    OdGeMatrix3d m;
    m[0][0] = 3, m[1][1] = 0, m[2][1] = 1, m[1][2] = -1, m[2][2] = 0;
    static_cast<ECell*>(cell->impl())->replaceTransformationForWrite(m);
    relayout(s);
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    EXPECT_TRUE(near(lineEnd(impl->roleId(kTitleLine)), OdGePoint3d(22, 0, 0)));
    EXPECT_TRUE(near(nodeOrigin(impl->roleId(kTitleNode1)), OdGePoint3d(11, 0, 1)));
    EXPECT_TRUE(near(nodeDirection(impl->roleId(kTitleNode1)), OdGeVector3d(1, 0, 0)));
    OdDgElementPtr node = impl->roleId(kTitleNode1).openElement();
    EXPECT_TRUE(near(dgn::quaternionMatrix(OdDgTextNode3d::cast(node.get())->getRotation()) * OdGeVector3d(0, 1, 0),
                     OdGeVector3d(0, 0, 1)));
    // A zero z axis is (0, 0, 1): the layout still runs.
    OdGeMatrix3d flat;
    flat[2][2] = 0;
    static_cast<ECell*>(s->impl())->replaceTransformationForWrite(flat);
    relayout(s);
    EXPECT_TRUE(near(nodeOrigin(impl->roleId(kTitleNode1)), OdGePoint3d(11, 1, 0)));
}

// A section marker: the lead from the first pair of texts, a gap, the circle of diameter
// 4 x size factor x gap crossed by the line, the second pair at the circle's centre.
TEST(SectionMarkerLayout, LineCircleAndTextsFromTheTextSizes) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        const char* what;
        std::vector<double> heights, widths;  // nodes 1 to 4; 0 height and width: no node
        double sizeFactor;
        double gap, lead, size;
    } cases[] = {
        {"four texts 2.0 high", {2, 2, 2, 2}, {20, 8, 3, 3}, 1.0, 1.0, 22.0, 4.0},
        {"size factor 0 is 2.5", {2, 2, 2, 2}, {20, 8, 3, 3}, 0.0, 1.0, 22.0, 10.0},
        {"no text nodes", {}, {}, 1.5, 5.0, 10.0, 30.0},
        {"wide texts 3 and 4 do not lengthen the lead", {2, 2, 2, 2}, {20, 8, 60, 50}, 1.0, 1.0, 22.0, 4.0},
        {"a tall text 3 raises the gap", {2, 2, 6, 2}, {20, 8, 3, 3}, 1.0, 3.0, 26.0, 12.0},
    };
    for (const bool threeD : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (threeD ? " 3D" : " 2D"));
            Design d(threeD);
            std::vector<OdDgElementPtr> nodes;
            for (size_t i = 0; i < c.heights.size(); ++i)
                nodes.push_back(d.node(threeD, u"A-A", c.heights[i], c.widths[i]));
            OdDgElementPtr s = makeSymbol(d, true, threeD, nodes, c.sizeFactor);
            const OdGePoint3d o(-4, 2, 0);
            place(s, o, M_PI / 6);
            relayout(s);
            OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
            const OdGeVector3d x(std::cos(M_PI / 6), std::sin(M_PI / 6), 0), y(-x.y, x.x, 0);
            const OdGePoint3d centre = o + x * (c.lead + c.gap + c.size / 2);
            EXPECT_TRUE(near(lineEnd(impl->roleId(kSectionLine), true), o));
            EXPECT_TRUE(near(lineEnd(impl->roleId(kSectionLine)), o + x * (c.lead + c.gap + c.size)));
            const Circle circle = circleOf(impl->roleId(kSectionCircle));
            EXPECT_TRUE(near(circle.centre, centre));
            EXPECT_NEAR(circle.primary, c.size / 2, kTol);
            EXPECT_NEAR(circle.secondary, c.size / 2, kTol);
            EXPECT_EQ(circle.start, 0.0);
            EXPECT_EQ(circle.sweep, 6.283185307179586);
            EXPECT_TRUE(near(circle.normal, OdGeVector3d(0, 0, 1)));
            if (nodes.empty()) continue;
            const OdGePoint3d anchors[] = {o + x * (c.lead / 2) + y * c.gap, o + x * (c.lead / 2) - y * c.gap,
                                           centre + y * c.gap, centre - y * c.gap};
            for (int i = 0; i < 4; ++i) {
                const OdDgElementId n = impl->roleId(kSectionNode1 + i);
                EXPECT_TRUE(near(nodeOrigin(n), anchors[i])) << "node " << i + 1;
                EXPECT_EQ(nodeJustification(n), i % 2 ? 6 : 8);
                EXPECT_TRUE(near(nodeDirection(n), x));
            }
        }
}

// The marker: the circle's centre at O + 25X with radius 2, the line to O + 27X; only
// nodes 3 and 4 of no height give the default gap 5.0; relayoutTexts false only measures and
// moves the nodes.
TEST(SectionMarkerLayout, TheNumbersAndMeasureOnly) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    {
        Design d(false);
        OdDgElementPtr s =
            makeSymbol(d, true, false, {nullptr, nullptr, d.node(false, u"3", 0, 0), d.node(false, u"4", 0, 0)}, 1.0);
        OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
        EXPECT_TRUE(near(circleOf(impl->roleId(kSectionCircle)).centre, OdGePoint3d(10 + 5 + 10, 0, 0)));
    }
    for (const bool threeD : {false, true}) {
        Design d(threeD);
        OdDgElementPtr s = makeSymbol(d, true, threeD,
                                      {d.node(threeD, u"A", 2, 20), d.node(threeD, u"B", 2, 8),
                                       d.node(threeD, u"C", 2, 3), d.node(threeD, u"D", 2, 3)},
                                      1.0);
        OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
        const Circle circle = circleOf(impl->roleId(kSectionCircle));
        EXPECT_TRUE(near(circle.centre, OdGePoint3d(25, 0, 0)));
        EXPECT_NEAR(circle.primary, 2.0, kTol);
        EXPECT_TRUE(near(lineEnd(impl->roleId(kSectionLine)), OdGePoint3d(27, 0, 0)));
        EXPECT_TRUE(near(nodeOrigin(impl->roleId(kSectionNode1)), OdGePoint3d(11, 1, 0)));
        EXPECT_TRUE(near(nodeOrigin(impl->roleId(kSectionNode1 + 3)), OdGePoint3d(25, -1, 0)));
        // Turned, without relayoutTexts: the nodes move, their rotation and justification stay.
        static_cast<ECell*>(s->impl())->replaceTransformationForWrite(
            OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis));
        impl->setNeedsRelayout(true);
        impl->relayoutComponents(false, false);
        EXPECT_TRUE(near(nodeOrigin(impl->roleId(kSectionNode1)), OdGePoint3d(-1, 11, 0)));
        EXPECT_TRUE(near(nodeDirection(impl->roleId(kSectionNode1)), OdGeVector3d(1, 0, 0)));
        EXPECT_EQ(nodeJustification(impl->roleId(kSectionNode1 + 1)), 6);
        // A new size factor lays the marker out again.
        if (threeD)
            OdDgSectionMarker3d::cast(s.get())->setSizeFactor(2.0);
        else
            OdDgSectionMarker2d::cast(s.get())->setSizeFactor(2.0);
        EXPECT_NEAR(circleOf(impl->roleId(kSectionCircle)).primary, 4.0, kTol);
    }
}

int liveComponents(const OdDgElementPtr& s) {
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    int n = 0;
    for (OdDgElementIteratorPtr it = impl->owner()->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true))
        ++n;
    return n;
}

void addRaw(const OdDgElementPtr& s, const OdDgElementPtr& c) {
    DetailingComponentAccess open(dgn::detailing::symbolOf(s.get()));
    static_cast<ECell*>(s->impl())->addComponent(c.get());
}

// In 3D a symbol's rotation comes from its transformation's axes made unit length: a marker scaled
// by 2 keeps its texts and circle in its plane, turned as the unscaled one.
TEST(SectionMarkerLayout, ThreeDRotationFromTheUnitAxes) {
    for (const bool section : {false, true}) {
        dgn::testing::MemoryDesign d(true);
        OdDgElementPtr s = section ? OdDgElementPtr(OdDgSectionMarker3d::createObject())
                                   : OdDgElementPtr(OdDgTitleText3d::createObject());
        d.model->addElement(s.get());
        addRaw(s, OdDgTextNode3d::createObject());
        OdGeMatrix3d twice;
        for (int i = 0; i < 3; ++i) twice[i][i] = 2;
        static_cast<ECell*>(s->impl())->replaceTransformationForWrite(twice);
        relayout(s);
        OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
        OdDgElementPtr node = impl->roleId(section ? kSectionNode1 : kTitleNode1).openElement();
        const OdDgQuaternion q = OdDgTextNode3d::cast(node.get())->getRotation();
        EXPECT_NEAR(q.w, 1.0, kTol) << section;
        EXPECT_EQ(q.x, 0.0);
        EXPECT_EQ(q.z, 0.0);
        // Turned as well as scaled: the texts run along the symbol's x axis in its plane.
        const OdGeMatrix3d turn = OdGeMatrix3d::rotation(0.7, OdGeVector3d(1, 1, 0).normal());
        static_cast<ECell*>(s->impl())->replaceTransformationForWrite(turn * twice);
        impl->setNeedsRelayout(true);
        relayout(s);
        const OdGeMatrix3d m = dgn::quaternionMatrix(OdDgTextNode3d::cast(node.get())->getRotation());
        EXPECT_TRUE((m * OdGeVector3d::kXAxis).isEqualTo(turn * OdGeVector3d::kXAxis, OdGeTol(1e-9))) << section;
        EXPECT_TRUE((m * OdGeVector3d::kZAxis).isEqualTo(turn * OdGeVector3d::kZAxis, OdGeTol(1e-9))) << section;
    }
}

// Roles from the components in order; in create mode surplus components go and missing ones are
// made (once) with the symbol's symbology; without it nothing changes.
TEST(DetailingComponents, FoundCreatedAndErased) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    std::vector<OdDgElementId> ids;
    for (int i = 0; i < 5; ++i) {
        OdDgElementPtr c =
            i < 2 ? OdDgElementPtr(OdDgLine2d::createObject()) : OdDgElementPtr(OdDgTextNode2d::createObject());
        addRaw(t, c);
        ids.push_back(c->elementId());
    }
    addRaw(t, OdDgArc2d::createObject());  // no role in a title text
    OdDgDetailingSymbolImpl* s = t->symbolImpl();
    s->findComponents(false, false);
    EXPECT_EQ(s->roleId(kTitleLine), ids[0]);
    EXPECT_EQ(s->roleId(kTitleNode1), ids[2]);
    EXPECT_EQ(s->roleId(kTitleNode2), ids[3]);
    EXPECT_EQ(liveComponents(t), 6);
    EXPECT_FALSE(s->componentsFound());
    s->findComponents(true, false);
    EXPECT_TRUE(s->componentsFound());
    EXPECT_EQ(liveComponents(t), 3);
    EXPECT_EQ(s->roleId(kTitleLine), ids[0]);

    // A section marker with neither line nor arc: the line, then the circle, in the symbol's
    // colour, style, level, weight and class; made once.
    OdDgSectionMarker2dPtr m = OdDgSectionMarker2d::createObject();
    d.model->addElement(m.get());
    static_cast<OdDgGraphicsElement*>(m.get())->setColorIndex(5);
    static_cast<OdDgGraphicsElement*>(m.get())->setLineStyleEntryId(3);
    static_cast<OdDgGraphicsElement*>(m.get())->setLevelEntryId(9);
    static_cast<OdDgGraphicsElement*>(m.get())->setLineWeight(4);
    static_cast<OdDgGraphicsElement*>(m.get())->setElementClass(2);
    for (int i = 0; i < 4; ++i) addRaw(m, OdDgTextNode2d::createObject());
    OdDgDetailingSymbolImpl* ms = m->symbolImpl();
    for (int pass = 0; pass < 2; ++pass) {
        ms->findComponents(true, false);
        EXPECT_EQ(liveComponents(m), 6) << pass;
    }
    std::vector<OdUInt32> types;
    {
        DetailingComponentAccess open(ms);
        for (OdDgElementIteratorPtr it = m->createIterator(); !it->isDone(); it->advance(true, true))
            types.push_back(it->currentId().openElement()->getElementType());
    }
    EXPECT_EQ(types, (std::vector<OdUInt32>{7, 7, 7, 7, 3, 16}));
    for (const size_t role : {kSectionLine, kSectionCircle}) {
        OdDgGraphicsElementPtr g = OdDgGraphicsElement::cast(ms->roleId(role).openElement().get());
        EXPECT_EQ(g->getColorIndex(), 5u);
        EXPECT_EQ(g->getLineStyleEntryId(), 3);
        EXPECT_EQ(g->getLevelEntryId(), 9u);
        EXPECT_EQ(g->getLineWeight(), 4);
        EXPECT_EQ(g->getElementClass(), 2u);
    }
}

// setTexts: the node already there changes nothing, a null node keeps the old one, a new node
// takes the old one's place (and keeps its role though it comes last in the list).
TEST(DetailingComponents, SetTextsReplacesNodesInTheirRoles) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    OdDgTextNode2dPtr a = OdDgTextNode2d::createObject(), b = OdDgTextNode2d::createObject();
    t->setTexts(a.get(), b.get());
    OdDgDetailingSymbolImpl* s = t->symbolImpl();
    const OdDgElementId line = s->roleId(kTitleLine);
    EXPECT_EQ(liveComponents(t), 3);
    t->setTexts(a.get(), nullptr);
    EXPECT_EQ(liveComponents(t), 3);
    EXPECT_EQ(s->roleId(kTitleNode1), a->elementId());
    EXPECT_EQ(s->roleId(kTitleNode2), b->elementId());
    OdDgTextNode2dPtr c = OdDgTextNode2d::createObject();
    t->setTexts(c.get(), nullptr);
    EXPECT_EQ(liveComponents(t), 3);
    EXPECT_TRUE(a->elementId().isErased());
    EXPECT_EQ(t->getFirstTextNode()->elementId(), c->elementId());
    EXPECT_EQ(t->getSecondTextNode()->elementId(), b->elementId());
    EXPECT_EQ(s->roleId(kTitleLine), line);
    // Swapped, both nodes stay and trade roles.
    t->setTexts(b.get(), c.get());
    EXPECT_EQ(liveComponents(t), 3);
    EXPECT_FALSE(b->elementId().isErased());
    EXPECT_FALSE(c->elementId().isErased());
    EXPECT_EQ(t->getFirstTextNode()->elementId(), b->elementId());
    EXPECT_EQ(t->getSecondTextNode()->elementId(), c->elementId());
    // setTexts needs the symbol open for write.
    a.release(), b.release(), c.release();
    const OdDgElementId id = t->elementId();
    t.release();
    OdDgTitleText2dPtr readOnly = OdDgTitleText2d::cast(id.openElement(OdDg::kForRead).get());
    EXPECT_NE(dgn::testing::errorCode([&] { readOnly->setTexts(nullptr, nullptr); }), 0);
}

// The text reactor: a text changed from outside marks the symbol for relayout, a text node
// changed marks its reactors too; the symbol's own changes mark nothing; an owner chain that
// loops ends.
TEST(DetailingReactor, MarksTheFirstCellAbove) {
    dgn::testing::MemoryDesign d(false);
    OdDgTitleText2dPtr t = OdDgTitleText2d::createObject();
    d.model->addElement(t.get());
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    t->setTexts(node.get(), nullptr);
    node->add(OdDgText2d::createObject().get());
    OdDgDetailingSymbolImpl* s = t->symbolImpl();
    s->setReactorRefresh(true), s->setNeedsRelayout(true);
    s->relayoutComponents(false, true);
    const OdDgElementId nodeId = node->elementId(), textId = node->createIterator()->currentId();
    node.release();
    const OdDgElementId symbolId = t->elementId();
    t.release();
    OdDgElementPtr readOnly = symbolId.openElement(OdDg::kForRead);  // the flags are set on it as it is
    // (The text's node hears of its changed component as a change of its own, so the reactors
    // are refreshed too.)
    OdDgText2d::cast(textId.openElement(OdDg::kForWrite).get())->setText(OdString(u"edited"));
    EXPECT_TRUE(s->needsRelayout());
    s->setNeedsRelayout(false), s->setReactorRefresh(false);
    OdDgTextNode2d::cast(nodeId.openElement(OdDg::kForWrite).get())->setLineSpacing(2.0);
    EXPECT_TRUE(s->needsRelayout());
    EXPECT_TRUE(s->needsReactorRefresh());
    s->setNeedsRelayout(false), s->setReactorRefresh(false);
    s->setBusy(true);
    OdDgText2d::cast(textId.openElement(OdDg::kForWrite).get())->setText(OdString(u"own"));
    s->setBusy(false);
    EXPECT_FALSE(s->needsRelayout());

    // Two lines that own each other, each with a reactor: the walk ends without a cell.
    OdDgLine2dPtr p = OdDgLine2d::createObject(), q = OdDgLine2d::createObject();
    d.model->addElement(p.get()), d.model->addElement(q.get());
    p->impl()->setOwnerId(q->elementId());
    q->impl()->setOwnerId(p->elementId());
    p->addReactor(OdDgDetailingSymbolReactor::create().get());
    const OdDgElementId pid = p->elementId();
    p.release(), q.release();
    OdDgLine2d::cast(pid.openElement(OdDg::kForWrite).get())->setEndPoint(OdGePoint2d(1, 1));
    SUCCEED();
}

// Symbology: colour, weight and style reach the line and arc (not the text nodes), the fill of a
// shape; class and level reach the text nodes too; a symbol never laid out is marked by the
// first four, not by a level.
TEST(DetailingSymbology, ReachesTheComponents) {
    // The same through the symbol's own class, the cell it is and the graphics element base.
    enum Road { kSymbol, kCell, kBase };
    for (const Road road : {kSymbol, kCell, kBase}) {
        SCOPED_TRACE(road);
        dgn::testing::MemoryDesign d(false);
        OdDgSectionMarker2dPtr m = OdDgSectionMarker2d::createObject();
        d.model->addElement(m.get());
        OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
        OdDgShape2dPtr shape = OdDgShape2d::createObject();
        addRaw(m, node);
        addRaw(m, shape);
        OdDgDetailingSymbolImpl* s = m->symbolImpl();
        s->findComponents(false, false);
        EXPECT_FALSE(s->componentsFound());
        OdDgGraphicsElement* g = road == kSymbol ? m.get()
                                 : road == kCell ? static_cast<OdDgCellHeader2d*>(m.get())
                                                 : static_cast<OdDgGraphicsElement*>(m.get());
        const OdUInt32 nodeColor = node->getColorIndex();
        g->setLevelEntryId(7);
        EXPECT_FALSE(s->needsRelayout());
        g->setColorIndex(4);
        EXPECT_TRUE(s->needsRelayout());
        g->setElementClass(3);
        g->setLineWeight(6);
        g->setLineStyleEntryId(2);
        EXPECT_EQ(m->getColorIndex(), 4u);
        EXPECT_EQ(node->getColorIndex(), nodeColor);
        EXPECT_EQ(node->getElementClass(), 3u);
        EXPECT_EQ(node->getLevelEntryId(), 7u);
        EXPECT_EQ(shape->getColorIndex(), 4u);
        EXPECT_EQ(shape->getLineWeight(), 6);
        EXPECT_EQ(shape->getLineStyleEntryId(), 2);
        OdDgAttributeLinkagePtrArray fills;
        shape->getLinkagesById(dgn::linkageids::kFill, fills);
        ASSERT_EQ(fills.size(), 1);
        EXPECT_EQ(dynamic_cast<OdDgFillColorLinkage*>(fills[0].get())->getFillColor(), 4u);
        // The circle and line made by the relayout take what the symbol has now.
        s->relayoutComponents(false, true);
        OdDgGraphicsElementPtr circle = OdDgGraphicsElement::cast(s->roleId(kSectionCircle).openElement().get());
        EXPECT_EQ(circle->getColorIndex(), 4u);
        EXPECT_EQ(circle->getLevelEntryId(), 7u);
    }
}

// The text style reaches both text nodes and every text inside them; the title is laid out again
// with the texts' new height.
TEST(DetailingSymbology, TextStyleReachesEveryTextAndLaysOutAgain) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    Design d(false);
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::createObject();
    style->setName(OdString(u"Titles"));
    d.db->getTextStyleTable(OdDg::kForWrite)->add(style.get(), false);
    style->setHeight(3);
    style->setWidth(3);
    OdDgElementPtr s = makeSymbol(d, false, false, {d.node(false, u"Plan", 2, 10), d.node(false, u"1:5", 1, 4)});
    OdDgTitleText2d::cast(s.get())->setTextStyle(style->elementId());
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    EXPECT_FALSE(impl->needsRelayout());
    double height = 0.0;
    for (const size_t role : {kTitleNode1, kTitleNode2}) {
        OdDgElementPtr node = impl->roleId(role).openElement();
        EXPECT_EQ(OdDgTextNode2d::cast(node.get())->getTextStyleId(), style->getEntryId());
        for (OdDgElementIteratorPtr it = Design::componentsOf(node); !it->isDone(); it->advance(true, true)) {
            OdDgText2dPtr t = OdDgText2d::cast(it->currentId().openElement().get());
            EXPECT_EQ(t->getTextStyleId(), style->getEntryId());
            if (height == 0.0) height = t->getHeightMultiplier();
            EXPECT_EQ(t->getHeightMultiplier(), height);
        }
    }
    ASSERT_GT(height, 0.0);
    EXPECT_NE(height, 2.0);
    EXPECT_NEAR(nodeOrigin(impl->roleId(kTitleNode1)).y, height / 2, kTol);
    EXPECT_NEAR(nodeOrigin(impl->roleId(kTitleNode2)).y, -height / 2, kTol);
}

// Zero axes, a size factor and a symbol scale of 0, a transformation that is not finite: finite
// geometry and no error. Texts of 100,000 characters: a bounded, finite layout.
TEST(DetailingLayout, DegenerateAndHostileSymbols) {
    auto finite = [](const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    const struct {
        const char* what;
        std::function<void(OdGeMatrix3d&)> matrix;
        double scale;
    } cases[] = {
        {"zero axes", [](OdGeMatrix3d& m) { m[0][0] = m[1][1] = m[2][2] = 0; }, 1.0},
        {"a zero x axis", [](OdGeMatrix3d& m) { m[0][0] = 0; }, 1.0},
        {"not finite", [](OdGeMatrix3d& m) { m[0][0] = NAN, m[1][0] = INFINITY; }, 1.0},
        {"symbol scale 0", [](OdGeMatrix3d&) {}, 0.0},
    };
    for (const bool threeD : {false, true})
        for (const bool section : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (threeD ? " 3D" : " 2D") + (section ? " section" : " title"));
                dgn::testing::MemoryDesign d(threeD);
                OdDgElementPtr n = threeD ? OdDgElementPtr(OdDgTextNode3d::createObject())
                                          : OdDgElementPtr(OdDgTextNode2d::createObject());
                OdDgElementPtr s = section ? (threeD ? OdDgElementPtr(OdDgSectionMarker3d::createObject())
                                                     : OdDgElementPtr(OdDgSectionMarker2d::createObject()))
                                           : (threeD ? OdDgElementPtr(OdDgTitleText3d::createObject())
                                                     : OdDgElementPtr(OdDgTitleText2d::createObject()));
                d.model->addElement(s.get());
                addRaw(s, n);
                OdGeMatrix3d m;
                c.matrix(m);
                static_cast<ECell*>(s->impl())->replaceTransformationForWrite(m);
                OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
                impl->setSymbolScale(c.scale);
                if (section) impl->storeSizeFactor(0.0);
                EXPECT_EQ(dgn::testing::errorCode([&] { relayout(s); }), 0);
                const size_t line = section ? kSectionLine : kTitleLine;
                EXPECT_TRUE(finite(lineEnd(impl->roleId(line))));
                // Zero axes are the unit axes: the line runs along x.
                if (std::string(c.what) == "zero axes") {
                    const OdGePoint3d end = lineEnd(impl->roleId(line));
                    EXPECT_NEAR(end.x, section ? 32.5 : 5.0, kTol);
                    EXPECT_EQ(end.y, 0.0);
                }
                EXPECT_TRUE(finite(nodeOrigin(impl->roleId(section ? kSectionNode1 : kTitleNode1))));
                if (section) {
                    EXPECT_TRUE(finite(circleOf(impl->roleId(kSectionCircle)).centre));
                }
            }

    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    for (const bool threeD : {false, true}) {
        Design d(threeD);
        const std::u16string huge(100000, u'W');
        OdDgElementPtr s = makeSymbol(d, false, threeD, {d.node(threeD, huge.c_str(), 2, 0), nullptr});
        const auto start = std::chrono::steady_clock::now();
        relayout(s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
        const OdGePoint3d end = lineEnd(impl->roleId(kTitleLine));
        EXPECT_TRUE(finite(end));
        EXPECT_GT(end.x, 1000.0);
    }
}

OdDgDatabasePtr readTitles(const std::string& name) {
    dgn::testing::buildProcessMap();
    return dgn::detailing::testing::readDetailingDesign(name, dgn::testing::textServices());
}

std::vector<OdUInt8> recordBytes(const OdDgElementPtr& e) {
    std::vector<OdUInt8> out;
    const OdBinaryData r = dgn::writeElementRecord(e.get());
    out.assign(r.getPtr(), r.getPtr() + r.size());
    return out;
}

// The symbol's record and its components' records (texts inside the nodes too), in order.
std::vector<std::vector<OdUInt8>> symbolBytes(const OdDgElementPtr& s) {
    std::vector<std::vector<OdUInt8>> out{recordBytes(s)};
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    for (OdDgElementIteratorPtr it = impl->owner()->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement();
        out.push_back(recordBytes(c));
        if (c->getElementType() == 7)
            for (OdDgElementIteratorPtr t = Design::componentsOf(c); !t->isDone(); t->advance(true, true))
                out.push_back(recordBytes(t->currentId().openElement()));
    }
    return out;
}

// The generator's symbols: loaded, nothing is laid out (every record goes back as read); laid
// out, the missing line and circle are made once, the surplus components go, and laying out
// again writes the same bytes.
TEST(DetailingDesigns, GeneratedSymbolsLaidOutOnce) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        OdUInt64 handle;
        int before, after;  // live components
    } symbols[] = {{0x3500, 3, 3}, {0x3540, 2, 3}, {0x3580, 6, 3}, {0x3600, 6, 6}, {0x3640, 4, 6}, {0x3680, 9, 6}};
    for (const char* name : {"detailing_titles.dgn", "detailing_titles3d.dgn"}) {
        SCOPED_TRACE(name);
        OdDgDatabasePtr db = readTitles(name);
        for (const auto& c : symbols) {
            SCOPED_TRACE(c.handle);
            OdDgElementPtr s = db->findElementId(c.handle).openElement(OdDg::kForWrite);
            ASSERT_TRUE(dgn::detailing::symbolOf(s.get()));
            EXPECT_FALSE(dgn::detailing::symbolOf(s.get())->needsRelayout());
            EXPECT_EQ(liveComponents(s), c.before);
            relayout(s);
            EXPECT_EQ(liveComponents(s), c.after);
            const auto laidOut = symbolBytes(s);
            relayout(s);
            EXPECT_EQ(liveComponents(s), c.after);
            const auto again = symbolBytes(s);
            EXPECT_EQ(again.size(), laidOut.size());
            for (size_t i = 0; i < again.size() && i < laidOut.size(); ++i)
                if (again[i] != laidOut[i]) {
                    size_t k = 0;
                    while (k < again[i].size() && k < laidOut[i].size() && again[i][k] == laidOut[i][k]) ++k;
                    std::string dump;
                    for (size_t j = k; j < k + 12 && j < again[i].size(); ++j) {
                        char b[16];
                        std::snprintf(b, sizeof b, "%02x/%02x ", again[i][j], laidOut[i][j]);
                        dump += b;
                    }
                    ADD_FAILURE() << "record " << i << " differs from byte " << k << " of " << again[i].size() << ": "
                                  << dump;
                }
        }
    }
}

std::string drawLog(Design& d, const std::vector<OdDgElementPtr>& elements) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    std::string log;
    {
        cadkit::record::GiRecorder recorder(&context);
        for (const OdDgElementPtr& e : elements) recorder.draw(e.get());
        log = recorder.log().toText();
    }
    context.setDatabase(nullptr);
    return log;
}

// The drawings: each kind and dimension laid out from its texts, scaled by its symbol scale, and
// after a text edited from outside (the reactor marks it, the drawing lays it out again). Each
// explodes into its components, which draw the same.
TEST(DetailingDrawing, GoldensAndExplode) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    for (const bool section : {false, true})
        for (const bool threeD : {false, true}) {
            SCOPED_TRACE(std::string(section ? "section" : "title") + (threeD ? " 3D" : " 2D"));
            Design d(threeD);
            std::vector<OdDgElementPtr> nodes = {d.node(threeD, u"SECTION A", 2, 16), d.node(threeD, u"1:50", 1, 5)};
            if (section)
                nodes.push_back(d.node(threeD, u"A", 1.5, 1.2)), nodes.push_back(d.node(threeD, u"3", 1.5, 1.1));
            OdDgElementPtr s = makeSymbol(d, section, threeD, nodes, 1.0);
            place(s, OdGePoint3d(10, 20, 0), M_PI / 6, threeD ? M_PI / 3 : 0.0);
            relayout(s);
            std::string log = "# laid out\n" + drawLog(d, {s});

            OdRxObjectPtrArray parts;
            ASSERT_EQ(s->explodeToElements(parts), eOk);
            std::vector<OdDgElementPtr> exploded;
            for (int i = 0; i < parts.size(); ++i) {
                exploded.push_back(OdDgElementPtr(OdDgElement::cast(parts[i].get())));
                d.model->addElement(exploded.back().get());
            }
            EXPECT_EQ(exploded.size(), section ? 6u : 3u);
            // The pieces draw the symbol's geometry: its records without the draw records (whose
            // handles differ) and the indentation of the cell around them.
            auto geometry = [](const std::string& text) {
                std::string out;
                size_t start = 0;
                while (start < text.size()) {
                    size_t end = text.find('\n', start);
                    if (end == std::string::npos) end = text.size();
                    std::string line = text.substr(start, end - start);
                    line.erase(0, line.find_first_not_of(' '));
                    for (const char* kind : {"polyline ", "text ", "ellipArc ", "circle ", "circularArc ", "polygon "})
                        if (line.rfind(kind, 0) == 0) out += line + "\n";
                    start = end + 1;
                }
                return out;
            };
            const std::string whole = geometry(drawLog(d, {s}));
            EXPECT_FALSE(whole.empty());
            EXPECT_EQ(geometry(drawLog(d, exploded)), whole);
            for (const OdDgElementPtr& e : exploded) e->erase(true);

            dgn::detailing::symbolOf(s.get())->setSymbolScale(2.0);
            relayout(s);
            log += "# symbol scale 2\n" + drawLog(d, {s});
            OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
            const OdDgElementId text =
                Design::componentsOf(impl->roleId(kSectionNode1 * section + kTitleNode1 * !section).openElement())
                    ->currentId();
            d.setText(text.openElement(OdDg::kForWrite), u"SECTION A-A LONGER", 2, 1.0);
            EXPECT_TRUE(impl->needsRelayout());
            log += "# text edited\n" + drawLog(d, {s});
            EXPECT_FALSE(impl->needsRelayout());
            CADKIT_EXPECT_GOLDEN(
                log, std::string(section ? "section_marker" : "title_text") + (threeD ? "_3d" : "_2d") + ".gilog");
        }
}

// The strings of the texts in the text nodes among `elements`, in order.
std::vector<std::string> nodeTexts(const std::vector<OdDgElementPtr>& elements) {
    std::vector<std::string> out;
    for (const OdDgElementPtr& e : elements) {
        if (!e || e->getElementType() != 7) continue;
        for (OdDgElementIteratorPtr it = Design::componentsOf(e); !it->isDone(); it->advance(true, true)) {
            OdDgElementPtr t = it->currentId().openElement();
            if (OdDgText3dPtr t3 = OdDgText3d::queryPtr(t.get())) out.push_back(t3->getText().toUtf8());
            if (OdDgText2dPtr t2 = OdDgText2d::queryPtr(t.get())) out.push_back(t2->getText().toUtf8());
        }
    }
    return out;
}

// The symbol's components, opened through the symbol.
std::vector<OdDgElementPtr> componentsOfSymbol(const OdDgElementPtr& s) {
    std::vector<OdDgElementPtr> out;
    OdDgDetailingSymbolImpl* impl = dgn::detailing::symbolOf(s.get());
    DetailingComponentAccess open(impl);
    for (OdDgElementIteratorPtr it = impl->owner()->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true))
        out.push_back(it->currentId().openElement());
    return out;
}

// A symbol's text nodes keep their texts in what an explode gives and in a copy, by either road.
TEST(DetailingComponents, TextNodesKeepTheirTextsOnExplodeAndCopy) {
    for (const bool section : {false, true})
        for (const bool threeD : {false, true}) {
            SCOPED_TRACE(std::string(section ? "section" : "title") + (threeD ? " 3D" : " 2D"));
            Design d(threeD);
            std::vector<OdDgElementPtr> nodes = {d.node(threeD, u"SECTION A", 2, 0), d.node(threeD, u"1:50", 1, 0)};
            if (section) nodes.push_back(d.node(threeD, u"A", 1.5, 0)), nodes.push_back(d.node(threeD, u"3", 1.5, 0));
            OdDgElementPtr s = makeSymbol(d, section, threeD, nodes);
            const std::vector<std::string> texts = nodeTexts(componentsOfSymbol(s));
            ASSERT_EQ(texts.size(), nodes.size());

            OdRxObjectPtrArray parts;
            ASSERT_EQ(s->explodeToElements(parts), eOk);
            std::vector<OdDgElementPtr> exploded;
            for (int i = 0; i < parts.size(); ++i)
                exploded.push_back(OdDgElementPtr(OdDgElement::cast(parts[i].get())));
            EXPECT_EQ(nodeTexts(exploded), texts) << "explode";

            OdDgElementPtr copy = OdDgElement::cast(s->clone().get());
            ASSERT_TRUE(copy);
            EXPECT_EQ(nodeTexts(componentsOfSymbol(copy)), texts) << "clone";
            const OdDgElementId id = dgn::clone::cloneElementInto(s.get(), d.model.get());
            EXPECT_EQ(nodeTexts(componentsOfSymbol(id.openElement())), texts) << "copy into the model";
        }
}

}  // namespace
