// Cells drawn through the recorder as a device draws them: regions of a shape and holes as one
// shell (its area from the log against the exact area), the cases that fall back to the
// components, contour fills with their outlines, the clip popped on every way out, aborts, the
// traits put back, nesting that is too deep or holds itself, the 3D attribute step, and the
// accessors and the annotation scale.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "database/database.h"
#include "draw/context.h"
#include "elements/element_general.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "geometry/multiline.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "tables/color_table.h"
#include "tables/level.h"
#include "testing/dgn_test_host.h"
#include "views/view.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using cadkit::record::Record;
using cadkit::record::Value;
using dgn::testing::errorCode;

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

struct Design : dgn::testing::MemoryDesign {
    bool threeD;
    explicit Design(bool three) : MemoryDesign(three), threeD(three) {}
    // A cell of the model's dimension holding the components, in order.
    OdDgGraphicsElementPtr cell(const std::vector<OdDgElementPtr>& components) {
        OdDgGraphicsElementPtr c = threeD ? OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject())
                                          : OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject());
        model->addElement(c.get());
        for (const OdDgElementPtr& e : components) add(c, e);
        return c;
    }
    static void add(const OdDgElementPtr& cell, const OdDgElementPtr& component) {
        if (auto* c2 = dynamic_cast<OdDgCellHeader2d*>(cell.get()))
            c2->addComponent(component.get());
        else
            OdDgCellHeader3d::cast(cell.get())->addComponent(component.get());
    }
};

// A closed polygon through the points (the first repeated at the end), a hole when asked.
OdDgElementPtr shape(bool threeD, std::vector<OdGePoint3d> points, bool hole = false) {
    points.push_back(points.front());
    OdDgGraphicsElementPtr e;
    if (threeD) {
        OdDgShape3dPtr s = OdDgShape3d::createObject();
        for (const OdGePoint3d& p : points) s->addVertex(p);
        e = OdDgGraphicsElementPtr(s.get());
    } else {
        OdDgShape2dPtr s = OdDgShape2d::createObject();
        for (const OdGePoint3d& p : points) s->addVertex(OdGePoint2d(p.x, p.y));
        e = OdDgGraphicsElementPtr(s.get());
    }
    general(e.get()).setPropertiesBit(15, hole);
    return e;
}
OdDgElementPtr rect(bool threeD, double x0, double y0, double x1, double y1, bool hole = false) {
    return shape(threeD, {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, hole);
}
OdDgElementPtr line(bool threeD, OdGePoint3d a, OdGePoint3d b) {
    if (threeD) {
        OdDgLine3dPtr l = OdDgLine3d::createObject();
        l->setStartPoint(a);
        l->setEndPoint(b);
        return l;
    }
    OdDgLine2dPtr l = OdDgLine2d::createObject();
    l->setStartPoint({a.x, a.y});
    l->setEndPoint({b.x, b.y});
    return l;
}
void withFillColor(const OdDgElementPtr& e, OdUInt32 color) {
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
    fill->setFillColor(color);
    general(e.get()).addLinkage(dgn::linkageids::kFill, fill.get());
}
void withPattern(const OdDgElementPtr& e) {
    OdDgLinearPatternLinkagePtr pattern = OdDgLinearPatternLinkage::createObject();
    general(e.get()).addLinkage(pattern->getPrimaryId(), pattern.get());
}
void withClip(const OdDgElementPtr& e) {
    OdDgBoundaryClipLinkagePtr clip = OdDgBoundaryClipLinkage::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(1, 0), OdGePoint2d(1, 1)}) clip->addPoint(p);
    general(e.get()).addLinkage(clip->getPrimaryId(), clip.get());
}

struct Options {
    bool fills = true;                           // the view shows fills
    std::function<bool()> abort;                 // the draw's abort query
    std::function<void(OdGiWorldDraw*)> before;  // runs before the cell draws (inside the probe)
};

// The world draw of the recorder with an abort query of its own.
class AbortingDraw : public OdGiWorldDraw {
public:
    AbortingDraw(OdGiWorldDraw* inner, std::function<bool()> abort) : inner_(inner), abort_(std::move(abort)) {}
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
    OdGiWorldGeometry& geometry() const override { return inner_->geometry(); }
    OdGiSubEntityTraits& subEntityTraits() const override { return inner_->subEntityTraits(); }
    OdGiContext* context() const override { return inner_->context(); }
    OdGiRegenType regenType() const override { return inner_->regenType(); }
    bool regenAbort() const override { return abort_(); }
    double deviation(OdGiDeviationType t, const OdGePoint3d& p) const override { return inner_->deviation(t, p); }

private:
    OdGiWorldDraw* inner_;
    std::function<bool()> abort_;
};

// Draws the cell inside its own draw (not nested), so that what the cell leaves in the traits
// and the abort query it is given can be seen.
class Probe : public OdStaticRxObject<OdGiDrawable> {
public:
    Probe(const OdDgElement* cell, const Options& o) : cell_(cell), o_(o) {}
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        if (o_.before) o_.before(wd);
        AbortingDraw draw(
            wd, o_.abort ? o_.abort : [wd] { return wd->regenAbort(); });
        const OdGiSubEntityTraits& t = wd->subEntityTraits();
        before = {t.trueColor().color(), t.fillType(), t.drawFlags(), t.layer(), t.lineWeight()};
        result = cell_->worldDraw(&draw);
        after = {t.trueColor().color(), t.fillType(), t.drawFlags(), t.layer(), t.lineWeight()};
        return true;
    }
    struct Traits {
        OdUInt32 color;
        int fill;
        OdUInt32 flags;
        OdDbStub* layer;
        int weight;
        bool operator==(const Traits& o) const {
            return color == o.color && fill == o.fill && flags == o.flags && layer == o.layer && weight == o.weight;
        }
    };
    mutable Traits before{}, after{};
    mutable bool result = false;

private:
    const OdDgElement* cell_;
    Options o_;
};

struct Drawn {
    std::vector<Record> records;
    std::string text;
    bool result = false;
    Probe::Traits before{}, after{};
    // The records with that name (and, when given, that first bare word); with a depth, only
    // those of that depth (1: what the cell itself draws).
    std::vector<const Record*> all(const std::string& name, const std::string& word = "", int depth = -1) const {
        std::vector<const Record*> out;
        for (const Record& r : records)
            if (r.name == name && (word.empty() || (r.bare(0) && r.bare(0)->text() == word)) &&
                (depth < 0 || r.depth == depth))
                out.push_back(&r);
        return out;
    }
};

Drawn draw(Design& d, const OdDgElement* cell, const Options& o = {}) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    view->setViewFlagBit16(o.fills);
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    Probe probe(cell, o);
    recorder.drawCatching(&probe);
    Drawn out;
    out.records = recorder.log().records();
    out.text = recorder.log().toText();
    out.result = probe.result;
    out.before = probe.before;
    out.after = probe.after;
    context.setDatabase(nullptr);
    return out;
}

// The shell's loops as point lists, with the sign of their face count.
struct Loop {
    int sign;
    std::vector<OdGePoint3d> points;
};
std::vector<Loop> loopsOf(const Record& shell) {
    std::vector<OdGePoint3d> verts;
    for (const auto t : shell.find("verts")->asTuples()) verts.emplace_back(t[0], t[1], t.size() > 2 ? t[2] : 0.0);
    std::vector<double> faces;
    for (const auto t : shell.find("faces")->asTuples())
        for (double v : t) faces.push_back(v);
    std::vector<Loop> out;
    for (std::size_t i = 0; i < faces.size();) {
        const int count = static_cast<int>(faces[i]);
        const int n = std::abs(count);
        Loop l{count < 0 ? -1 : 1, {}};
        for (int k = 1; k <= n; ++k) l.points.push_back(verts.at(static_cast<std::size_t>(faces[i + k])));
        out.push_back(l);
        i += 1 + static_cast<std::size_t>(n);
    }
    return out;
}
double shoelace(const std::vector<OdGePoint3d>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const OdGePoint3d &u = p[i], &v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return std::fabs(a) / 2;
}

// ---- regions ----

// A shape and two holes: one shell whose first loop is the shape and whose later loops are the
// holes, its area the shape's less the holes'; the other ways the traits and linkages steer it.
TEST(CellRegion, ShapeWithTwoHolesAndItsFallbacks) {
    enum class Want { contourShell, plainShell, outlines, components };
    struct Case {
        const char* name;
        bool fillColor, pattern, fills, holeFirst;
        Want want;
    } cases[] = {
        {"contour fill", true, false, true, false, Want::contourShell},
        {"never fill, no pattern", false, false, true, false, Want::components},
        {"never fill, a pattern", false, true, true, false, Want::outlines},
        {"fills hidden", false, false, false, false, Want::plainShell},
        {"the first component a hole", true, false, true, true, Want::components},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d(false);
        OdDgElementPtr outer = rect(false, 0, 0, 100, 100, c.holeFirst);
        if (c.fillColor) withFillColor(outer, 2);
        OdDgGraphicsElementPtr cell =
            d.cell({outer, rect(false, 10, 10, 30, 30, true), rect(false, 50, 20, 80, 30, !c.holeFirst)});
        if (c.pattern) withPattern(cell);
        const Drawn out = draw(d, cell.get(), {c.fills, nullptr, nullptr});
        EXPECT_TRUE(out.result);
        const auto shells = out.all("shell", "", 1);
        const auto nested = out.all("draw", "OdDgShape2d");
        // The loops' outlines; a pattern's hatch lines (two points each) are not among them.
        std::vector<const Record*> outlines;
        for (const Record* r : out.all("polyline", "", 1))
            if (!r->find("n") || r->find("n")->asInteger() != 2) outlines.push_back(r);
        if (c.want == Want::components) {
            EXPECT_TRUE(shells.empty()) << out.text;
            EXPECT_EQ(nested.size(), 3u) << out.text;
            continue;
        }
        EXPECT_TRUE(nested.empty()) << out.text;
        if (c.want == Want::outlines) {
            EXPECT_TRUE(shells.empty()) << out.text;
            ASSERT_EQ(outlines.size(), 3u) << out.text;
            // The fill type set for the outlines is put back.
            const auto fills = out.all("set", "fillType");
            ASSERT_FALSE(fills.empty());
            EXPECT_EQ(fills.back()->bare(1)->asInteger(), kOdGiFillNever) << out.text;
            continue;
        }
        ASSERT_EQ(shells.size(), 1u) << out.text;
        const std::vector<Loop> loops = loopsOf(*shells[0]);
        ASSERT_EQ(loops.size(), 3u);
        EXPECT_EQ(loops[0].sign, 1);
        EXPECT_EQ(loops[1].sign, -1);
        EXPECT_EQ(loops[2].sign, -1);
        EXPECT_NEAR(shoelace(loops[0].points) - shoelace(loops[1].points) - shoelace(loops[2].points),
                    100.0 * 100 - 20 * 20 - 30 * 10, 1e-9);
        const Value* visibility = shells[0]->find("edgeVisibility");
        if (c.want == Want::contourShell) {
            // Invisible edges in the secondary colour, then every loop's outline on top.
            ASSERT_NE(visibility, nullptr) << out.text;
            std::size_t edges = 0;
            for (const auto t : visibility->asTuples())
                for (double v : t) {
                    EXPECT_EQ(v, 0.0);
                    ++edges;
                }
            EXPECT_EQ(edges, loops[0].points.size() + loops[1].points.size() + loops[2].points.size());
            EXPECT_EQ(outlines.size(), 3u) << out.text;
            const auto secondary = out.all("set", "secondaryTrueColor");
            ASSERT_FALSE(secondary.empty());
            const Record* colorAtShell = nullptr;
            for (const Record& r : out.records) {
                if (&r == shells[0]) break;
                if (r.name == "set" && r.bare(0)->text() == "trueColor") colorAtShell = &r;
            }
            ASSERT_NE(colorAtShell, nullptr);
            EXPECT_TRUE(*colorAtShell->bare(1) == *secondary.front()->bare(1)) << out.text;
        } else {
            EXPECT_EQ(visibility, nullptr) << out.text;
            EXPECT_TRUE(outlines.empty()) << out.text;
        }
    }
}

// A cell of one closed multiline fills as a region: one loop, the band between its outermost
// profiles (a 10 x 10 square with profiles at 0 and 1 inside: 100 - 64).
TEST(CellRegion, ClosedMultilineFillsItsBand) {
    for (bool closed : {true, false}) {
        Design d(false);
        OdDgMultilinePtr m = OdDgMultiline::createObject();
        for (double offset : {0.0, 1.0}) {
            MultilineProfile p;
            p.offset = offset;
            m->addProfile(p);
        }
        for (const OdGePoint3d& p : {OdGePoint3d(0, 0, 0), OdGePoint3d(10, 0, 0), OdGePoint3d(10, 10, 0),
                                     OdGePoint3d(0, 10, 0), OdGePoint3d(0, 0, 0)}) {
            MultilinePoint v;
            v.point = p;
            m->addPoint(v);
        }
        m->setClosed(closed);
        withFillColor(OdDgElementPtr(m.get()), 2);
        OdDgGraphicsElementPtr cell = d.cell({OdDgElementPtr(m.get())});
        const Drawn out = draw(d, cell.get(), {true, nullptr, nullptr});
        const auto shells = out.all("shell", "", 1);
        if (!closed) {
            // An open multiline bounds nothing: the cell draws its component.
            EXPECT_TRUE(shells.empty()) << out.text;
            continue;
        }
        ASSERT_EQ(shells.size(), 1u) << out.text;
        const std::vector<Loop> loops = loopsOf(*shells[0]);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_NEAR(shoelace(loops[0].points), 100.0 - 64.0, 1e-9);
    }
}

// The colour ImageMagick reads at a point of the picture given as fractions of its width and
// height: "r,g,b" (0-255), empty when it reads none.
std::string pixelAt(const std::string& png, double u, double v) {
    char fx[256];
    std::snprintf(fx, sizeof fx,
                  "%%[fx:int(255*p{%.4f*w,%.4f*h}.r+0.5)],%%[fx:int(255*p{%.4f*w,%.4f*h}.g+0.5)],"
                  "%%[fx:int(255*p{%.4f*w,%.4f*h}.b+0.5)]",
                  u, v, u, v, u, v);
    const std::string cmd = "/usr/bin/convert '" + png + "' -format '" + fx + "' info: 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[64] = {};
    if (!pipe || !std::fgets(buf, sizeof buf, pipe.get())) return {};
    return buf;
}

// The region rendered by the kit's PNG renderer: probes inside the holes and outside the shape
// show the white page, probes in the shape the fill colour.
TEST(CellRegion, PictureShowsTheHoles) {
    if (!std::ifstream("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is missing";
    Design d(false);
    OdDgElementPtr outer = rect(false, 0, 0, 100, 100);
    withFillColor(outer, 2);
    OdDgGraphicsElementPtr cell = d.cell({outer, rect(false, 10, 10, 30, 30, true), rect(false, 50, 20, 80, 30, true)});
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    view->setViewFlagBit16(true);
    context.setView(view.get());
    cadkit::record::LogView camera;
    camera.target = OdGePoint3d(50, 50, 0);
    camera.position = OdGePoint3d(50, 50, 1);
    camera.fieldWidth = 150;
    camera.fieldHeight = 150 * 842.0 / 595.0;
    cadkit::record::RecorderOptions options;
    static_cast<cadkit::record::LogCamera&>(options.view) = camera;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.log().add(0, "view") = cadkit::record::viewRecord(camera);
    recorder.draw(cell.get());
    const std::string png = kEnv->host().root() + "/region.png";
    std::ofstream(png, std::ios::binary) << cadkit::render::renderLog(recorder.log().toText(),
                                                                      cadkit::render::Format::png);
    context.setDatabase(nullptr);
    auto at = [&](double x, double y) {
        return pixelAt(png, (x - (50 - 75)) / 150, (50 + camera.fieldHeight / 2 - y) / camera.fieldHeight);
    };
    const std::string white = "255,255,255";
    EXPECT_EQ(at(20, 20), white);
    EXPECT_EQ(at(65, 25), white);
    EXPECT_EQ(at(-10, 50), white);
    const std::string fill = at(5, 50);
    ASSERT_FALSE(fill.empty());
    EXPECT_NE(fill, white);
    EXPECT_EQ(at(90, 90), fill);
    EXPECT_EQ(at(40, 20), fill);
}

// Loops in planes that differ by more than 0.01 rad are no region; a hole of the reverse normal
// is. A single closed component is a region in 2D, not in 3D.
TEST(CellRegion, PlanesOfTheLoops) {
    // The 40 by 40 hole at (30..70, 30..70) turned about the line y = 50 by the angle.
    auto hole = [](double angle) {
        std::vector<OdGePoint3d> p;
        for (const OdGePoint2d& q :
             {OdGePoint2d(30, 30), OdGePoint2d(70, 30), OdGePoint2d(70, 70), OdGePoint2d(30, 70)})
            p.emplace_back(q.x, 50 + (q.y - 50) * std::cos(angle), (q.y - 50) * std::sin(angle));
        return shape(true, p, true);
    };
    struct Case {
        const char* name;
        double angle;
        bool region;
    } cases[] = {{"tilted 0.02 rad", 0.02, false},
                 {"tilted 0.005 rad", 0.005, true},
                 {"reversed", M_PI, true},
                 {"reversed and tilted 0.02 rad", M_PI + 0.02, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d(true);
        OdDgElementPtr outer = rect(true, 0, 0, 100, 100);
        withFillColor(outer, 2);
        OdDgGraphicsElementPtr cell = d.cell({outer, hole(c.angle)});
        const Drawn out = draw(d, cell.get());
        EXPECT_EQ(out.all("shell", "", 1).size(), c.region ? 1u : 0u) << out.text;
        EXPECT_EQ(out.all("draw", "OdDgShape3d").size(), c.region ? 0u : 2u) << out.text;
    }
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        Design d(threeD);
        OdDgElementPtr only = rect(threeD, 0, 0, 10, 10);
        withFillColor(only, 2);
        const Drawn out = draw(d, d.cell({only}).get());
        EXPECT_EQ(out.all("shell", "", 1).size(), threeD ? 0u : 1u) << out.text;
    }
}

// A hole that is an ellipse is stroked into its loop.
TEST(CellRegion, EllipseHoleStroked) {
    Design d(false);
    OdDgElementPtr outer = rect(false, 0, 0, 100, 100);
    withFillColor(outer, 2);
    OdDgEllipse2dPtr hole = OdDgEllipse2d::createObject();
    hole->setOrigin({50, 50});
    hole->setPrimaryAxis(20);
    hole->setSecondaryAxis(10);
    general(hole.get()).setPropertiesBit(15, true);
    const Drawn out = draw(d, d.cell({outer, hole}).get());
    const auto shells = out.all("shell", "", 1);
    ASSERT_EQ(shells.size(), 1u) << out.text;
    const std::vector<Loop> loops = loopsOf(*shells[0]);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[1].sign, -1);
    EXPECT_GT(loops[1].points.size(), 8u);
    // The stroked ellipse lies inside the true one, within the deviation.
    const double ellipse = M_PI * 20 * 10;
    EXPECT_LT(shoelace(loops[1].points), ellipse);
    EXPECT_GT(shoelace(loops[1].points), ellipse * 0.98);
}

// A region of ten thousand holes fills as one shell in bounded time.
TEST(CellRegion, TenThousandHolesInBoundedTime) {
    Design d(false);
    OdDgElementPtr outer = rect(false, 0, 0, 1000, 1000);
    withFillColor(outer, 2);
    std::vector<OdDgElementPtr> parts{outer};
    for (int i = 0; i < 10000; ++i) {
        const double x = 1 + (i % 100) * 10, y = 1 + (i / 100) * 10;
        parts.push_back(rect(false, x, y, x + 5, y + 5, true));
    }
    OdDgGraphicsElementPtr cell = d.cell(parts);
    const auto start = std::chrono::steady_clock::now();
    const Drawn out = draw(d, cell.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const auto shells = out.all("shell");
    ASSERT_EQ(shells.size(), 1u);
    const std::vector<Loop> loops = loopsOf(*shells[0]);
    ASSERT_EQ(loops.size(), 10001u);
    double area = shoelace(loops[0].points);
    for (std::size_t i = 1; i < loops.size(); ++i) area -= shoelace(loops[i].points);
    EXPECT_NEAR(area, 1000.0 * 1000 - 10000 * 25, 1e-6);
}

// ---- the ways out ----

// The clip is pushed first and popped last on every way through the draw: gradient, region,
// components and an empty cell, in both dimensions.
TEST(CellDraw, ClipPoppedOnEveryWayOut) {
    enum class Way { gradient, region, components, empty };
    for (const bool threeD : {false, true})
        for (const Way way : {Way::gradient, Way::region, Way::components, Way::empty}) {
            SCOPED_TRACE(testing::Message() << threeD << " " << int(way));
            Design d(threeD);
            std::vector<OdDgElementPtr> parts;
            if (way == Way::region || way == Way::gradient) {
                OdDgElementPtr outer = rect(threeD, 0, 0, 100, 100);
                withFillColor(outer, 2);
                parts = {outer, rect(threeD, 10, 10, 30, 30, true)};
            } else if (way == Way::components) {
                parts = {line(threeD, {0, 0, 0}, {5, 5, 0}), line(threeD, {5, 5, 0}, {9, 0, 0})};
            }
            OdDgGraphicsElementPtr cell = d.cell(parts);
            withClip(cell);
            if (way == Way::gradient) {
                OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
                g->setKeyColor(0, 0x0000FF);
                g->setKeyColor(1, 0xFF0000);
                general(cell.get()).addLinkage(dgn::linkageids::kFill, g.get());
            }
            const Drawn out = draw(d, cell.get());
            std::vector<std::string> geometry;
            for (const Record& r : out.records)
                if (r.depth == 1 && r.name != "set" && r.name != "get") geometry.push_back(r.name);
            ASSERT_GE(geometry.size(), 2u) << out.text;
            EXPECT_EQ(geometry.front(), "pushClip") << out.text;
            EXPECT_EQ(geometry.back(), "popClip") << out.text;
            EXPECT_TRUE(out.all("warn").empty()) << out.text;
            const bool gradientShell = out.text.find("vertexTrueColors=") != std::string::npos;
            EXPECT_EQ(gradientShell, way == Way::gradient) << out.text;
            if (way == Way::gradient) {
                EXPECT_TRUE(out.all("draw", threeD ? "OdDgShape3d" : "OdDgShape2d").empty());
            }
        }
}

// An abort reported between components ends the loop; the clip still goes.
TEST(CellDraw, AbortStopsBetweenComponents) {
    for (const bool threeD : {false, true}) {
        Design d(threeD);
        OdDgGraphicsElementPtr cell = d.cell({line(threeD, {0, 0, 0}, {1, 0, 0}), line(threeD, {1, 0, 0}, {2, 0, 0}),
                                              line(threeD, {2, 0, 0}, {3, 0, 0})});
        withClip(cell);
        int asked = 0;
        Options o;
        o.abort = [&] { return ++asked > 1; };
        const Drawn out = draw(d, cell.get(), o);
        EXPECT_EQ(out.all("draw", threeD ? "OdDgLine3d" : "OdDgLine2d").size(), 1u) << out.text;
        EXPECT_EQ(out.all("popClip").size(), 1u) << out.text;
    }
}

// What the region and its outlines set in the traits does not outlive the cell's draw.
TEST(CellDraw, TraitsPutBack) {
    for (const bool threeD : {false, true}) {
        Design d(threeD);
        OdDgElementPtr outer = rect(threeD, 0, 0, 100, 100);
        withFillColor(outer, 2);
        general(outer.get()).setColorIndex(4);
        general(outer.get()).setLineWeight(7);
        OdDgGraphicsElementPtr cell = d.cell({outer, rect(threeD, 10, 10, 30, 30, true)});
        withClip(cell);
        Options o;
        o.before = [](OdGiWorldDraw* wd) {
            wd->subEntityTraits().setTrueColor(OdCmEntityColor(1, 2, 3));
            wd->subEntityTraits().setFillType(kOdGiFillNever);
        };
        const Drawn out = draw(d, cell.get(), o);
        ASSERT_EQ(out.all("shell", "", 1).size(), 1u) << out.text;
        EXPECT_TRUE(out.before == out.after) << out.text;
    }
}

// ---- nesting ----

// A cell implementation whose component list can be made to hold anything.
class LoopingCell : public ECell2D {
public:
    void appendRaw(OdDbStub* id) { resident_.append(id); }
};

// A cell that holds itself (directly or through another) draws its components once, with one
// warning; 64 levels of cells draw, the 65th does not (one warning).
TEST(CellNesting, SelfHoldingAndTooDeep) {
    for (const bool throughAnother : {false, true}) {
        SCOPED_TRACE(throughAnother);
        Design d(false);
        OdDgElementPtr a(new OdDgObjectWithImpl<OdDgCellHeader2d, LoopingCell>(), cadkit::kAttach);
        d.model->addElement(a.get());
        Design::add(a, line(false, {0, 0, 0}, {1, 1, 0}));
        OdDgElementPtr b(new OdDgObjectWithImpl<OdDgCellHeader2d, LoopingCell>(), cadkit::kAttach);
        d.model->addElement(b.get());
        // Each holding twice: two repeats in one drawing still say it once.
        for (int twice = 0; twice < 2; ++twice) {
            if (throughAnother) {
                if (twice == 0) static_cast<LoopingCell*>(a->impl())->appendRaw(b->elementId().stub());
                static_cast<LoopingCell*>(b->impl())->appendRaw(a->elementId().stub());
            } else {
                static_cast<LoopingCell*>(a->impl())->appendRaw(a->elementId().stub());
            }
        }
        kEnv->host().clearWarnings();
        const auto start = std::chrono::steady_clock::now();
        const Drawn out = draw(d, a.get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(out.all("draw", "OdDgLine2d").size(), 1u) << out.text;
        EXPECT_EQ(kEnv->host().warnings().size(), 1u) << out.text;
    }
    for (const int levels : {64, 65}) {
        SCOPED_TRACE(levels);
        Design d(true);
        OdDgGraphicsElementPtr top = d.cell({});
        OdDgElementPtr at = top;
        for (int i = 1; i < levels; ++i) {
            OdDgElementPtr next = OdDgCellHeader3d::createObject();
            Design::add(at, next);
            at = next;
        }
        Design::add(at, line(true, {0, 0, 0}, {1, 1, 1}));
        kEnv->host().clearWarnings();
        const Drawn out = draw(d, top.get());
        // The top cell draws inside the probe; every nested one has its record.
        EXPECT_EQ(out.all("draw", "OdDgCellHeader3d").size(), static_cast<std::size_t>(levels - 1));
        EXPECT_EQ(out.all("draw", "OdDgLine3d").size(), levels == 64 ? 1u : 0u);
        EXPECT_EQ(kEnv->host().warnings().size(), levels == 64 ? 0u : 1u);
    }
}

// ---- the 3D attribute step ----

// A region or B-rep 3D cell takes its first leaf's level, colour and weight (the leaf found below
// nested cells); a white leaf brings the white material. Other 3D cells keep their own.
TEST(Cell3dAttributes, FirstLeafsSymbology) {
    struct Case {
        const char* name;
        bool region, nested;
        OdUInt32 leafColor;
        const char16_t* name16 = nullptr;  // the cell's name
    } cases[] = {{"region", true, false, 3},
                 {"region below a nested cell", true, true, 3},
                 {"white leaf", true, false, 0},
                 {"not a region", false, false, 3},
                 {"a smart solid, not a region", false, false, 3, u"Smart Solid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Design d(true);
        OdDgLevelTablePtr table = d.db->getLevelTable(OdDg::kForWrite);
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(OdString(u"Leaves"));
        table->add(level.get());
        OdDgElementPtr outer = rect(true, 0, 0, 100, 100);
        general(outer.get()).setColorIndex(c.leafColor);
        general(outer.get()).setLineWeight(9);
        std::vector<OdDgElementPtr> parts{outer, rect(true, 10, 10, 30, 30, true)};
        if (!c.region) parts = {outer, line(true, {0, 0, 0}, {1, 1, 1})};
        OdDgGraphicsElementPtr cell;
        if (c.nested) {
            OdDgElementPtr inner = OdDgCellHeader3d::createObject();
            cell = d.cell({inner, rect(true, 10, 10, 30, 30, true)});
            Design::add(inner, outer);
        } else {
            cell = d.cell(parts);
        }
        OdDgGraphicsElement::cast(outer.get())->setLevelEntryId(level->getLevelEntryId());
        cell->setColorIndex(5);
        cell->setLineWeight(1);
        if (c.name16) general(cell.get()).setStringLinkage(1, OdString(c.name16));

        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(d.db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        cell->setAttributes(&recorder.subEntityTraits());
        const OdGiSubEntityTraits& traits = recorder.subEntityTraits();
        OdCmEntityColor leafColor(0, 0, 0), cellColor(0, 0, 0);
        ASSERT_TRUE(context.getColor(c.leafColor, leafColor, level, true));
        ASSERT_TRUE(context.getColor(5, cellColor, OdDgLevelTableRecordPtr(), true));
        ASSERT_NE(leafColor.color(), cellColor.color());
        const bool takesLeaf = c.region || c.name16;
        EXPECT_EQ(traits.layer() == level->elementId().stub(), takesLeaf);
        EXPECT_EQ(traits.trueColor().color(), takesLeaf ? leafColor.color() : cellColor.color());
        OdUInt32 leafWeight = 0, cellWeight = 0;
        ASSERT_TRUE(context.getLineWeight(9, leafWeight, level, true, true));
        ASSERT_TRUE(context.getLineWeight(1, cellWeight, OdDgLevelTableRecordPtr(), true, true));
        ASSERT_NE(leafWeight, cellWeight);
        EXPECT_EQ(static_cast<OdUInt32>(traits.lineWeight()), takesLeaf ? leafWeight : cellWeight);
        const bool white = (dgn::getColorRGB(d.db.get(), c.leafColor) & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_EQ(traits.material() != nullptr, takesLeaf && white);
        // A B-rep cell's wireframe takes no line style.
        if (c.name16) {
            EXPECT_EQ(traits.lineType(), nullptr);
        }
        context.setDatabase(nullptr);
    }
}

// ---- accessors ----

TEST(CellAccessors, NameOriginTransformationComponentsAndExtents) {
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD);
        Design d(threeD);
        OdDgGraphicsElementPtr cell = d.cell({line(threeD, {2, 0, 0}, {4, 0, 0})});
        auto* c2 = dynamic_cast<OdDgCellHeader2d*>(cell.get());
        auto* c3 = dynamic_cast<OdDgCellHeader3d*>(cell.get());
        // Name as string linkage 1.
        threeD ? c3->setName(OdString(u"Door")) : c2->setName(OdString(u"Door"));
        EXPECT_EQ(general(cell.get()).getStringLinkage(1), OdString(u"Door"));
        EXPECT_EQ(threeD ? c3->getName() : c2->getName(), OdString(u"Door"));
        // A quarter turn about the origin (1, 0) carries the component.
        if (threeD) {
            c3->setOrigin({1, 0, 0});
            EXPECT_EQ(c3->setTransformation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis)), eOk);
            EXPECT_TRUE(c3->getTransformation().isEqualTo(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis)));
        } else {
            c2->setOrigin({1, 0});
            OdGeMatrix2d quarter;
            quarter[0][0] = 0, quarter[0][1] = -1, quarter[1][0] = 1, quarter[1][1] = 0;
            EXPECT_EQ(c2->setTransformation(quarter), eOk);
            EXPECT_TRUE(c2->getTransformation().isEqualTo(quarter));
            OdGeMatrix2d flat;
            flat[0][0] = flat[1][1] = 0.0;
            EXPECT_EQ(c2->setTransformation(flat), eInvalidInput);
        }
        OdDgElementIteratorPtr it = threeD ? c3->createIterator() : c2->createIterator();
        ASSERT_FALSE(it->isDone());
        OdDgElementPtr moved = it->currentId().openElement(OdDg::kForRead);
        OdGeExtents3d box;
        ASSERT_EQ(moved->getGeomExtents(box), eOk);
        EXPECT_TRUE(box.minPoint().isEqualTo({1, 1, 0}, OdGeTol(1e-9))) << box.minPoint().x << " " << box.minPoint().y;
        EXPECT_TRUE(box.maxPoint().isEqualTo({1, 3, 0}, OdGeTol(1e-9)));
        // Extents: the union of the components; an added component counts.
        Design::add(cell, line(threeD, {-5, 7, 0}, {-4, 8, 0}));
        OdGeExtents3d all;
        ASSERT_EQ(cell->calculateExtents(all), eOk);
        EXPECT_TRUE(all.minPoint().isEqualTo({-5, 1, 0}, OdGeTol(1e-9)));
        EXPECT_TRUE(all.maxPoint().isEqualTo({1, 8, 0}, OdGeTol(1e-9)));
        it = threeD ? c3->createIterator() : c2->createIterator();
        it->advance();
        ASSERT_FALSE(it->isDone());
        EXPECT_EQ(it->currentId().openElement()->getElementType(), 3u);
    }
}

// Adding a component asks the region test again.
TEST(CellAccessors, AddedComponentAsksTheRegionAgain) {
    Design d(false);
    OdDgGraphicsElementPtr cell = d.cell({rect(false, 0, 0, 10, 10), rect(false, 1, 1, 2, 2, true)});
    auto* c2 = OdDgCellHeader2d::cast(cell.get()).get();
    EXPECT_TRUE(c2->isClosedRegion());
    c2->addComponent(line(false, {0, 0, 0}, {1, 1, 0}).get());
    EXPECT_FALSE(c2->isClosedRegion());
}

// ---- annotation scale ----

// A new scale over the old (1 without one) scales the axes and the components about the origin;
// a scale of 0 or less is refused and changes nothing.
TEST(CellAnnotation, ScaleTable) {
    struct Case {
        const char* name;
        double old;  // 0: none
        double scale;
        OdResult rc;
        double ratio;
    } cases[] = {{"absent to 2", 0, 2, eOk, 2},
                 {"2 to 3", 2, 3, eOk, 1.5},
                 {"0", 0, 0, eInvalidInput, 1},
                 {"-1", 2, -1, eInvalidInput, 1}};
    for (const bool threeD : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << threeD << " " << c.name);
            Design d(threeD);
            OdDgGraphicsElementPtr cell = threeD ? OdDgGraphicsElementPtr(OdDgAnnotationCellHeader3d::createObject())
                                                 : OdDgGraphicsElementPtr(OdDgAnnotationCellHeader2d::createObject());
            d.model->addElement(cell.get());
            auto& impl = *dynamic_cast<ECell*>(cell->impl());
            impl.origin = OdGePoint3d(10, 10, 0);
            Design::add(cell, line(threeD, {10, 10, 0}, {14, 13, 0}));
            if (c.old > 0) {
                ASSERT_EQ(impl.setAnnotationScale(c.old), eOk);
            }
            auto* a2 = dynamic_cast<OdDgAnnotationCellHeader2d*>(cell.get());
            auto* a3 = dynamic_cast<OdDgAnnotationCellHeader3d*>(cell.get());
            EXPECT_EQ(threeD ? a3->isAnnotationScaleOn() : a2->isAnnotationScaleOn(), c.old > 0);
            const OdResult rc = threeD ? a3->setAnnotationScale(c.scale) : a2->setAnnotationScale(c.scale);
            EXPECT_EQ(rc, c.rc);
            const bool changed = c.rc == eOk;
            EXPECT_EQ(threeD ? a3->getAnnotationScale() : a2->getAnnotationScale(),
                      changed ? c.scale : (c.old > 0 ? c.old : 1.0));
            EXPECT_EQ(threeD ? a3->isAnnotationScaleOn() : a2->isAnnotationScaleOn(), changed || c.old > 0);
            const OdGeMatrix3d& m = impl.getTransformation();
            EXPECT_NEAR(m[0][0], c.ratio, 1e-12);
            EXPECT_NEAR(m[1][1], c.ratio, 1e-12);
            if (threeD) {
                EXPECT_NEAR(m[2][2], c.ratio, 1e-12);
            }
            OdDgElementIteratorPtr it = impl.newComponentIterator();
            OdGeExtents3d box;
            ASSERT_EQ(it->currentId().openElement()->getGeomExtents(box), eOk);
            EXPECT_TRUE(box.minPoint().isEqualTo({10, 10, 0}, OdGeTol(1e-9)));
            EXPECT_TRUE(box.maxPoint().isEqualTo({10 + 4 * c.ratio, 10 + 3 * c.ratio, 0}, OdGeTol(1e-9)))
                << box.maxPoint().x;
        }
}

}  // namespace

// Loops that cross cannot be filled as one region; loops inside one another, apart or meeting
// only at a vertex can.
TEST(CellRegion, LoopsThatCross) {
    struct Case {
        const char* what;
        std::vector<std::vector<OdGePoint2d>> loops;
        bool cross;
    };
    const std::vector<OdGePoint2d> outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    const Case cases[] = {
        {"two holes apart",
         {outer, {{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}, {{30, 10}, {40, 10}, {40, 20}, {30, 20}}},
         false},
        {"holes that overlap",
         {outer, {{10, 10}, {30, 10}, {30, 30}, {10, 30}}, {{20, 20}, {40, 20}, {40, 40}, {20, 40}}},
         true},
        {"a hole across the outer edge", {outer, {{90, 40}, {110, 40}, {110, 60}, {90, 60}}}, true},
        {"holes meeting at a corner",
         {outer, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{20, 20}, {30, 20}, {30, 30}, {20, 30}}},
         false},
        {"a hole inside a hole",
         {outer, {{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {{20, 20}, {30, 20}, {30, 30}, {20, 30}}},
         false},
    };
    for (const Case& c : cases) {
        OdGePoint3dArray vertices;
        std::vector<OdInt32> faces;
        for (std::size_t k = 0; k < c.loops.size(); ++k) {
            const OdInt32 n = static_cast<OdInt32>(c.loops[k].size());
            faces.push_back(k ? -n : n);
            for (const OdGePoint2d& p : c.loops[k]) {
                faces.push_back(static_cast<OdInt32>(vertices.size()));
                vertices.push_back(OdGePoint3d(p.x, p.y, 0));
            }
        }
        EXPECT_EQ(dgn::cells::loopsCross(vertices, faces, OdGeVector3d::kZAxis), c.cross) << c.what;
        // Seen from the other side, and tilted into another plane, the answer stays.
        EXPECT_EQ(dgn::cells::loopsCross(vertices, faces, -OdGeVector3d::kZAxis), c.cross) << c.what;
        const OdGeMatrix3d tilt = OdGeMatrix3d::rotation(0.7, OdGeVector3d(1, 2, 0).normal());
        OdGePoint3dArray tilted = vertices;
        for (OdGePoint3d& p : tilted) p.transformBy(tilt);
        EXPECT_EQ(dgn::cells::loopsCross(tilted, faces, tilt * OdGeVector3d::kZAxis), c.cross) << c.what;
    }
}

// The annotation data switched off and on: the X-attribute goes and comes, the geometry stays.
TEST(CellAnnotation, OnAndOff) {
    Design d(false);
    OdDgAnnotationCellHeader2dPtr cell = OdDgAnnotationCellHeader2d::createObject();
    d.model->addElement(cell.get());
    auto& impl = *dynamic_cast<ECell*>(cell->impl());
    const auto stored = [&] {
        OdDgXAttributePtrArray list;
        impl.getXAttributesByHandler(ECell::kAnnotationHandler, list);
        return list.length();
    };
    EXPECT_FALSE(cell->isAnnotation());
    ASSERT_EQ(cell->setAnnotationScale(2.0), eOk);
    const OdGeMatrix3d scaled = impl.getTransformation();
    EXPECT_TRUE(cell->isAnnotation());
    EXPECT_EQ(stored(), 1);

    ASSERT_EQ(cell->setIsAnnotation(false), eOk);
    EXPECT_FALSE(cell->isAnnotation());
    EXPECT_FALSE(cell->isAnnotationScaleOn());
    EXPECT_EQ(cell->getAnnotationScale(), 1.0);
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(impl.getTransformation().isEqualTo(scaled));

    ASSERT_EQ(cell->setIsAnnotation(true), eOk);
    EXPECT_TRUE(cell->isAnnotation());
    EXPECT_EQ(cell->getAnnotationScale(), 1.0);
    EXPECT_EQ(stored(), 1);
    EXPECT_TRUE(impl.getTransformation().isEqualTo(scaled));
    // On again keeps the scale it has.
    ASSERT_EQ(cell->setAnnotationScale(4.0), eOk);
    ASSERT_EQ(cell->setIsAnnotation(true), eOk);
    EXPECT_EQ(cell->getAnnotationScale(), 4.0);
    EXPECT_EQ(stored(), 1);
}
