// Gradient fills of real elements in a real database, drawn through the recorder: where fills are
// hidden nothing is drawn, plain fill linkages are no gradient, the triangulation is kept between
// drawings at one zoom and made again when the zoom asks for finer triangles, a failed
// triangulation draws nothing and leaves the cache not valid, the traits come back (also when the
// shell throws), an edit drops the cache, and hostile tolerances and sizes end in bounded time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "drawing/gradient_fill.h"
#include "drawing/gradient_triangulator.h"
#include "elements/element_general.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "linkages/fill_pattern_linkages.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

OdDgGradientFillLinkagePtr gradientOf(OdUInt16 mode, bool outline = false) {
    OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
    g->setGradientMode(mode);
    g->setFlagBit1(outline);
    g->setKeyColor(0, 0x0000FF);
    g->setKeyColor(1, 0xFF0000);
    return g;
}

struct Design : dgn::testing::MemoryDesign {
    Design() : MemoryDesign(false) {}
    // A 60 by 40 rectangle at (x, 0) in the model.
    OdDgShape2dPtr rectangle(double x = 0.0) {
        OdDgShape2dPtr e = OdDgShape2d::createObject();
        for (const OdGePoint2d& p : {OdGePoint2d(x, 0), OdGePoint2d(x + 60, 0), OdGePoint2d(x + 60, 40),
                                     OdGePoint2d(x, 40), OdGePoint2d(x, 0)})
            e->addVertex(p);
        model->addElement(e.get());
        return e;
    }
};

enum class Shown { fills, hidden, noView, notDgn };

struct Setup {
    Shown shown = Shown::fills;
    double deviation = 0.01;
};

// The drawables into one log, as a device draws them.
std::string drawn(Design& d, const std::vector<const OdGiDrawable*>& drawables, const Setup& setup = {}) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    OdStaticRxObject<OdGiDefaultContext> plain;
    context.setDatabase(d.db.get());
    if (setup.shown == Shown::fills || setup.shown == Shown::hidden) {
        OdDgViewPtr view = OdDgView::createObject();
        view->setViewFlagBit16(setup.shown == Shown::fills);
        context.setView(view.get());
    }
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    options.deviation = setup.deviation;
    cadkit::record::GiRecorder recorder(setup.shown == Shown::notDgn ? static_cast<OdGiContext*>(&plain) : &context,
                                        options);
    for (const OdGiDrawable* e : drawables) recorder.drawCatching(e);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

bool hasGradientShell(const std::string& log) { return log.find("vertexTrueColors=") != std::string::npos; }

// A world draw that passes everything on, but for the deviation and, when given, the geometry.
class ForwardingDraw : public OdGiWorldDraw {
public:
    ForwardingDraw(OdGiWorldDraw* inner, double deviation, OdGiWorldGeometry* geometry = nullptr)
        : inner_(inner), deviation_(deviation), geometry_(geometry) {}
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
    OdGiWorldGeometry& geometry() const override { return geometry_ ? *geometry_ : inner_->geometry(); }
    OdGiSubEntityTraits& subEntityTraits() const override { return inner_->subEntityTraits(); }
    OdGiContext* context() const override { return inner_->context(); }
    OdGiRegenType regenType() const override { return inner_->regenType(); }
    bool regenAbort() const override { return inner_->regenAbort(); }
    double deviation(OdGiDeviationType, const OdGePoint3d&) const override { return deviation_; }

private:
    OdGiWorldDraw* inner_;
    double deviation_;
    OdGiWorldGeometry* geometry_;
};

// Geometry that draws nothing, with a model transform of its own, and whose shell throws.
class ThrowingGeometry : public OdStaticRxObject<OdGiWorldGeometry> {
public:
    explicit ThrowingGeometry(const OdGeMatrix3d& modelToWorld = OdGeMatrix3d()) : m_(modelToWorld) {}
    void polyline(OdInt32, const OdGePoint3d*, const OdGeVector3d*, OdInt32) override {}
    void polygon(OdInt32, const OdGePoint3d*) override {}
    void circle(const OdGePoint3d&, double, const OdGeVector3d&) override {}
    void circle(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&) override {}
    void circularArc(const OdGePoint3d&, double, const OdGeVector3d&, const OdGeVector3d&, double,
                     OdGiArcType) override {}
    void circularArc(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&, OdGiArcType) override {}
    void ellipArc(const OdGeEllipArc3d&, const OdGePoint3d*, OdGiArcType) override {}
    void nurbs(const OdGeNurbCurve3d&) override {}
    void shell(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*, const OdGiEdgeData*, const OdGiFaceData*,
               const OdGiVertexData*) override {
        ++shells;
        if (throws) throw OdError(eOutOfMemory);
    }
    void mesh(OdInt32, OdInt32, const OdGePoint3d*, const OdGiEdgeData*, const OdGiFaceData*,
              const OdGiVertexData*) override {}
    void text(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, double, double, double,
              const OdString&) override {}
    void text(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, const OdChar*, OdInt32, bool,
              const OdGiTextStyle*) override {}
    void xline(const OdGePoint3d&, const OdGePoint3d&) override {}
    void ray(const OdGePoint3d&, const OdGePoint3d&) override {}
    void draw(const OdGiDrawable*) override {}
    void pushModelTransform(const OdGeVector3d&) override {}
    void pushModelTransform(const OdGeMatrix3d&) override {}
    void popModelTransform() override {}
    OdGeMatrix3d getModelToWorldTransform() const override { return m_; }
    OdGeMatrix3d getWorldToModelTransform() const override { return OdGeMatrix3d(); }
    void pushClipBoundary(OdGiClipBoundary*) override {}
    void popClipBoundary() override {}
    void image(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, const OdGiRasterImage*, const OdGePoint2d*,
               OdUInt32, bool, double, double, double) override {}
    void setExtents(const OdGePoint3d*) override {}

    bool throws = true;
    int shells = 0;

private:
    OdGeMatrix3d m_;
};

// One call of the element's gradient drawing from inside a draw, with the traits around it.
struct Call {
    bool result = false, outline = true;
    OdGiFillType fillAfter = kOdGiFillAlways;
    OdUInt32 flagsAfter = 0;
    double tolerance = 0.0;
};
class Probe : public OdStaticRxObject<OdGiDrawable> {
public:
    Probe(const OdDgElement* e, double deviation, OdGiWorldGeometry* geometry = nullptr)
        : e_(e), deviation_(deviation), geometry_(geometry) {}
    bool subWorldDraw(OdGiWorldDraw* wd) const override {
        OdGiSubEntityTraits& traits = wd->subEntityTraits();
        traits.setFillType(kOdGiFillNever);
        traits.setDrawFlags(0x8004u);
        ForwardingDraw draw(wd, deviation_, geometry_);
        call.tolerance = dgn::gradient::drawTolerance(&draw);
        call.result = general(e_).drawGradientFill(&draw, call.outline, e_);
        call.fillAfter = traits.fillType();
        call.flagsAfter = traits.drawFlags();
        return true;
    }
    mutable Call call;

private:
    const OdDgElement* e_;
    double deviation_;
    OdGiWorldGeometry* geometry_;
};

// ---- where a gradient is drawn ----

TEST(GradientFill, DrawnOnlyWhereTheContextShowsFills) {
    struct Case {
        Shown shown;
        bool drawn;
    } cases[] = {{Shown::fills, true}, {Shown::hidden, false}, {Shown::noView, false}, {Shown::notDgn, false}};
    for (const Case& c : cases) {
        Design d;
        OdDgShape2dPtr shape = d.rectangle();
        shape->addLinkage(dgn::linkageids::kFill, gradientOf(1, true).get());
        Probe probe(shape.get(), 0.01);
        drawn(d, {&probe}, {c.shown});
        EXPECT_EQ(probe.call.result, c.drawn) << int(c.shown);
        // The outline flag is told only once a gradient is found where fills show.
        EXPECT_EQ(probe.call.outline, c.drawn) << int(c.shown);
        EXPECT_EQ(hasGradientShell(drawn(d, {shape.get()}, {c.shown})), c.drawn) << int(c.shown);
    }
}

TEST(GradientFill, PlainFillLinkagesAreNoGradient) {
    Design d;
    OdDgShape2dPtr plain = d.rectangle();
    OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
    fill->setFillColor(5);
    plain->addLinkage(dgn::linkageids::kFill, fill.get());
    OdDgTransparencyLinkagePtr clear = OdDgTransparencyLinkage::createObject();
    clear->setTransparency(0.5);
    plain->addLinkage(dgn::linkageids::kFill, clear.get());
    Probe probe(plain.get(), 0.01);
    const std::string log = drawn(d, {&probe, plain.get()});
    EXPECT_FALSE(probe.call.result);
    EXPECT_FALSE(probe.call.outline);
    EXPECT_FALSE(hasGradientShell(log));
    EXPECT_FALSE(general(plain.get()).getGradientCache());
    // Behind a plain fill, the first gradient is found.
    OdDgShape2dPtr both = d.rectangle(100);
    both->addLinkage(dgn::linkageids::kFill, fill.get());
    both->addLinkage(dgn::linkageids::kFill, gradientOf(4).get());
    EXPECT_TRUE(hasGradientShell(drawn(d, {both.get()})));
}

TEST(GradientFill, OpenElementsAndTheAreaTest) {
    Design d;
    // A line string is no closed region: no gradient, no cache.
    OdDgLineString2dPtr open = OdDgLineString2d::createObject();
    open->addVertex(OdGePoint2d(0, 0));
    open->addVertex(OdGePoint2d(10, 10));
    d.model->addElement(open.get());
    open->addLinkage(dgn::linkageids::kFill, gradientOf(1).get());
    Probe probe(open.get(), 0.01);
    drawn(d, {&probe});
    EXPECT_FALSE(probe.call.result);
    EXPECT_FALSE(general(open.get()).getGradientCache());
    // An ellipse made in memory (no id to open it by) draws its gradient.
    OdDgEllipse2dPtr ellipse = OdDgEllipse2d::createObject();
    ellipse->setPrimaryAxis(30);
    ellipse->setSecondaryAxis(20);
    ellipse->addLinkage(dgn::linkageids::kFill, gradientOf(4).get());
    EXPECT_TRUE(hasGradientShell(drawn(d, {ellipse.get()})));
}

// ---- the cache ----

TEST(GradientFill, OneZoomKeepsTheTriangulation) {
    Design d;
    OdDgShape2dPtr shape = d.rectangle();
    shape->addLinkage(dgn::linkageids::kFill, gradientOf(1).get());
    drawn(d, {shape.get()});
    const dgn::GradientCachePtr cache = general(shape.get()).getGradientCache();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->valid);
    // 50 × 0.01 lies far below a thirtieth of the size: the size's thirtieth is taken.
    EXPECT_DOUBLE_EQ(cache->tolerance, 2.0);
    ASSERT_FALSE(cache->vertexColors.isEmpty());
    // A colour no gradient of the element has: it shows only when the arrays are drawn as kept.
    cache->vertexColors[0] = OdCmEntityColor(1, 2, 3);
    const std::string marker = "C2:010203";
    struct Step {
        double deviation;
        bool kept;
        double tolerance;
    } steps[] = {
        {0.01, true, 2.0},     // the same zoom
        {0.03, true, 2.0},     // coarser, still capped at the size's thirtieth
        {10.0, false, 500.0},  // far out: coarser triangles made anew
        {0.01, false, 2.0},    // back in: finer than the kept ones, made anew
    };
    for (const Step& s : steps) {
        const std::string log = drawn(d, {shape.get()}, {Shown::fills, s.deviation});
        EXPECT_EQ(log.find(marker) != std::string::npos, s.kept) << s.deviation;
        EXPECT_EQ(general(shape.get()).getGradientCache(), cache) << s.deviation;
        EXPECT_TRUE(cache->valid);
        EXPECT_DOUBLE_EQ(cache->tolerance, s.tolerance) << s.deviation;
        if (!s.kept) cache->vertexColors[0] = OdCmEntityColor(1, 2, 3);
    }
}

TEST(GradientFill, ACacheIsShared) {
    Design d;
    OdDgShape2dPtr a = d.rectangle(), b = d.rectangle();
    a->addLinkage(dgn::linkageids::kFill, gradientOf(3).get());
    b->addLinkage(dgn::linkageids::kFill, gradientOf(3).get());
    drawn(d, {a.get()});
    const dgn::GradientCachePtr cache = general(a.get()).getGradientCache();
    general(b.get()).setGradientCache(cache);
    EXPECT_EQ(cache.use_count(), 3);
    general(a.get()).setGradientCache(nullptr);
    EXPECT_EQ(cache.use_count(), 2);
    // The shared arrays draw for b (same outline, same zoom).
    cache->vertexColors[0] = OdCmEntityColor(1, 2, 3);
    EXPECT_NE(drawn(d, {b.get()}).find("C2:010203"), std::string::npos);
}

TEST(GradientFill, AnEditDropsTheCache) {
    Design d;
    OdDgShape2dPtr shape = d.rectangle();
    shape->addLinkage(dgn::linkageids::kFill, gradientOf(1).get());
    drawn(d, {shape.get()});
    ASSERT_TRUE(general(shape.get()).getGradientCache());
    shape->setVertexAt(2, OdGePoint2d(90, 40));
    EXPECT_FALSE(general(shape.get()).getGradientCache());
    // Drawn again, the triangles reach the moved corner.
    const std::string log = drawn(d, {shape.get()});
    EXPECT_NE(log.find("(90,40,0)"), std::string::npos);
    EXPECT_TRUE(general(shape.get()).getGradientCache()->valid);
    // Any other change drops it too.
    shape->setColorIndex(4);
    EXPECT_FALSE(general(shape.get()).getGradientCache());

    // So does a change to an element that is in no database (an explode's part, a copy).
    OdDgShape2dPtr loose = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(60, 0), OdGePoint2d(60, 40), OdGePoint2d(0, 0)})
        loose->addVertex(p);
    loose->addLinkage(dgn::linkageids::kFill, gradientOf(1).get());
    Probe probe(loose.get(), 0.01);
    drawn(d, {&probe});
    ASSERT_TRUE(probe.call.result);
    ASSERT_TRUE(general(loose.get()).getGradientCache());
    loose->setVertexAt(2, OdGePoint2d(90, 40));
    EXPECT_FALSE(general(loose.get()).getGradientCache());
}

// ---- failures ----

TEST(GradientFill, AFailedTriangulationDrawsNothing) {
    Design d;
    OdDgShape2dPtr shape = d.rectangle();
    shape->addLinkage(dgn::linkageids::kFill, gradientOf(2).get());
    // A valid triangulation first, then one that fails (a tolerance of 0).
    drawn(d, {shape.get()});
    const dgn::GradientCachePtr cache = general(shape.get()).getGradientCache();
    ASSERT_TRUE(cache && cache->valid);
    kEnv->host().clearWarnings();
    ThrowingGeometry geometry;
    geometry.throws = false;
    Probe probe(shape.get(), 0.0, &geometry);
    drawn(d, {&probe});
    EXPECT_FALSE(probe.call.result);
    EXPECT_EQ(geometry.shells, 0);
    EXPECT_FALSE(cache->valid);
    EXPECT_EQ(kEnv->host().warnings().size(), 1u);
    // A complex shape without components has no boundary: nothing drawn, the cache not valid.
    OdDgComplexShapePtr empty = OdDgComplexShape::createObject();
    d.model->addElement(empty.get());
    empty->addLinkage(dgn::linkageids::kFill, gradientOf(1).get());
    Probe none(empty.get(), 0.01, &geometry);
    drawn(d, {&none});
    EXPECT_FALSE(none.call.result);
    EXPECT_EQ(geometry.shells, 0);
    ASSERT_TRUE(general(empty.get()).getGradientCache());
    EXPECT_FALSE(general(empty.get()).getGradientCache()->valid);
}

TEST(GradientFill, TraitsComeBackAlsoWhenTheShellThrows) {
    Design d;
    OdDgShape2dPtr shape = d.rectangle();
    shape->addLinkage(dgn::linkageids::kFill, gradientOf(5).get());
    for (bool throws : {false, true}) {
        kEnv->host().clearWarnings();
        ThrowingGeometry geometry;
        geometry.throws = throws;
        Probe probe(shape.get(), 0.01, &geometry);
        drawn(d, {&probe});
        EXPECT_EQ(geometry.shells, 1) << throws;
        EXPECT_EQ(probe.call.result, !throws);
        EXPECT_EQ(probe.call.fillAfter, kOdGiFillNever) << throws;
        EXPECT_EQ(probe.call.flagsAfter, 0x8004u) << throws;
        EXPECT_EQ(kEnv->host().warnings().size(), throws ? 1u : 0u);
    }
    // In the log: fill type 1 and flag 0x10 around the shell, then the traits as found.
    const std::string log = drawn(d, {shape.get()});
    const auto shell = log.find("shell ");
    ASSERT_NE(shell, std::string::npos);
    EXPECT_NE(log.rfind("set fillType 1", shell), std::string::npos);
    EXPECT_NE(log.rfind("set drawFlags 0x10", shell), std::string::npos);
    EXPECT_NE(log.find("set drawFlags 0x0", shell), std::string::npos);
    EXPECT_NE(log.find("set fillType 2", shell), std::string::npos);
}

// ---- hostile sizes and tolerances ----

TEST(GradientFill, HostileTolerancesAndSizesEndInTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    OdGeMatrix3d flat;
    flat.entry[0][0] = flat.entry[1][1] = flat.entry[2][2] = 0.0;
    OdGeMatrix3d huge;
    huge.entry[0][0] = huge.entry[1][1] = huge.entry[2][2] = 1e300;
    OdGeMatrix3d infinite;
    infinite.entry[0][0] = inf;
    struct Case {
        const char* what;
        double deviation;
        OdGeMatrix3d modelToWorld;
        int vertices;  // of a regular polygon; 0 the 60 by 40 rectangle
        bool drawn;
    } cases[] = {
        {"tolerance 0", 0.0, OdGeMatrix3d(), 0, false},
        {"NaN deviation", nan, OdGeMatrix3d(), 0, true},
        {"infinite deviation", inf, OdGeMatrix3d(), 0, true},
        {"tiny deviation", 1e-300, OdGeMatrix3d(), 0, true},
        {"zero scale", 0.01, flat, 0, true},
        {"huge scale", 0.01, huge, 0, true},
        {"infinite scale", 0.01, infinite, 0, true},
        {"a million vertices", 0.01, OdGeMatrix3d(), 1000000, false},
        {"ten thousand vertices", 0.01, OdGeMatrix3d(), 10000, true},
    };
    for (const Case& c : cases) {
        Design d;
        OdDgShape2dPtr shape;
        if (c.vertices) {
            shape = OdDgShape2d::createObject();
            for (int i = 0; i <= c.vertices; ++i) {
                const double a = 2 * M_PI * i / c.vertices;
                shape->addVertex(OdGePoint2d(100 * std::cos(a), 100 * std::sin(a)));
            }
            d.model->addElement(shape.get());
        } else {
            shape = d.rectangle();
        }
        shape->addLinkage(dgn::linkageids::kFill, gradientOf(4).get());
        kEnv->host().clearWarnings();
        ThrowingGeometry geometry(c.modelToWorld);
        geometry.throws = false;
        Probe probe(shape.get(), c.deviation, &geometry);
        const auto start = std::chrono::steady_clock::now();
        drawn(d, {&probe});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0 * cadkit::testing::kTimeBoundScale) << c.what;
        // A scale of 0 or beyond the doubles counts as 1: the tolerance is that of the deviation.
        if (c.modelToWorld.scale() == 0 || std::isinf(c.modelToWorld.scale())) {
            EXPECT_DOUBLE_EQ(probe.call.tolerance, 50 * c.deviation) << c.what;
        }
        EXPECT_EQ(probe.call.result, c.drawn) << c.what;
        EXPECT_EQ(geometry.shells, c.drawn ? 1 : 0) << c.what;
        // Skipped with one warning, or drawn without any.
        EXPECT_EQ(kEnv->host().warnings().size(), c.drawn ? 0u : 1u) << c.what;
        const dgn::GradientCachePtr cache = general(shape.get()).getGradientCache();
        ASSERT_TRUE(cache) << c.what;
        EXPECT_TRUE(std::isfinite(cache->tolerance)) << c.what;
        // Past the cap the simplifier's own triangles are kept unsplit: at most one per boundary vertex more.
        EXPECT_LE(cache->faceList.size(), 4 * int(OdDgGradientTriangulator::kMaxTriangles + c.vertices + 4)) << c.what;
    }
}

}  // namespace
