// Drawing 1,000 DGN linear dimensions (size chains, single and stacked locations, rotated ones,
// horizontal and vertical text, several terminator kinds; each with its measured value in DejaVu
// Sans) into the recorder, the log streamed on as `dgn-inspect draw` writes it. Against ezdxf
// creating and rendering, into a new document each round, one linear dimension for each segment
// of ours (the same points, dimension line, angle, text height and terminator size: lines, arrows
// and a text each); ezdxf reports the time of its own loop. Run: dgn_dimensions_bench
// [--benchmark_...]; needs /usr/bin/python3 with python3-ezdxf. Prints "ratio … ours / ezdxf".
// A second row does the same for 1,000 angular dimensions against ezdxf's angular dimensions
// between two lines.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "common/best_times.h"
#include "common/quiet_run.h"
#include "common/python_peer_files.h"
#include "dgn/dgn.h"
#include "dimensions/dimension.h"
#include "draw/context.h"

namespace {

constexpr int kDimensions = 1000;
constexpr double kPi = 3.14159265358979323846;

// The peer's rendering of a segment: the terminators and the way its text stands.
enum class Look { Arrows, Strokes, HorizontalText, VerticalText, Mixed };

// What a segment measures: from the point before it, from the first point, or from the first point
// with each dimension line one stack step further out.
enum class Mode { Size, Location, Stacked };

struct CasePoint {
    double x, y, offset;
};

// One dimension of the mix, as the design generator writes its linear cases.
struct Case {
    OdDgDimensionPtr (*make)();
    std::vector<CasePoint> points;
    OdUInt32 flagsB;  // first flag word
    OdUInt32 flagsC;  // terminators and the second flag word's switches
    double degrees;
    Look look;
    Mode mode;
};

OdUInt32 terminators(OdUInt32 first, OdUInt32 start, OdUInt32 end, OdUInt32 joint) {
    return first | start << 3 | end << 6 | joint << 9;
}

template <class T>
OdDgDimensionPtr make() {
    return T::createObject();
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        const OdUInt32 arrows = terminators(1, 1, 1, 0);
        const std::vector<CasePoint> chain{{0, 0, 10}, {40, 0, 0}, {100, 0, 0}};
        return std::vector<Case>{
            {make<OdDgDimSizeArrow>, chain, 0, arrows, 0, Look::Arrows, Mode::Size},
            {make<OdDgDimSizeStroke>, {chain[0], chain[1]}, 0, terminators(2, 2, 2, 0), 0, Look::Strokes, Mode::Size},
            {make<OdDgDimSingleLocation>, chain, 0, arrows, 0, Look::Arrows, Mode::Location},
            {make<OdDgDimStackedLocation>, chain, 0, arrows | 1u << 15, 0, Look::Arrows, Mode::Stacked},
            {make<OdDgDimCustomLinear>, {{0, 0, 8}, {50, 20, 0}}, 0, arrows, 30, Look::Arrows, Mode::Size},
            {make<OdDgDimSizeArrow>, {{0, 0, 8}, {30, 40, 0}}, 1u << 10, arrows, 60, Look::HorizontalText, Mode::Size},
            {make<OdDgDimSizeArrow>, {{0, 0, 10}, {30, 0, 0}}, 0, arrows | 1u << 24, 0, Look::VerticalText, Mode::Size},
            {make<OdDgDimSizeArrow>,
             {{0, 0, 10}, {30, 0, 0}, {70, 0, 0}},
             0,
             terminators(3, 2, 1, 4),
             0,
             Look::Mixed,
             Mode::Size},
        };
    }();
    return all;
}

// Where dimension i of the mix sits: each in its own cell of a grid.
OdGePoint2d cellOf(int i) { return OdGePoint2d(140.0 * (i % 25), 70.0 * (i / 25)); }

constexpr double kSizes[9] = {0.5, 1.0, 0.5, 0.5, 1.0, 1.0, 0.5, 0.0, 0.0};
constexpr double kTextWidth = 1.5, kTextHeight = 2.0;

// DejaVu Sans, TrueType, added to db's font table: its number is what the dimensions' texts name.
OdDgFontTableRecordPtr addDejaVuSans(OdDgDatabase* db) {
    OdDgFontTableRecordPtr face = OdDgFontTableRecord::createObject();
    face->setName(OdString(u"DejaVu Sans"));
    face->setType(dgn::kFontTypeTrueType);
    db->getFontTable(OdDg::kForWrite)->add(face.get());
    return face;
}

// Adds d to model with the texts and sizes every dimension of the bench shares, its texts in font.
void addDimension(OdDgModel* model, OdDgDimension* d, OdUInt32 font) {
    model->addElement(d);
    OdDgDimTextSymbology text;
    text.width = kTextWidth;
    text.height = kTextHeight;
    text.fontNumber = font;
    d->setTextSymbology(text);
    OdDgDimSizes sizes;
    for (int k = 0; k < 9; ++k) sizes.setSize(k, kSizes[k]);
    d->setSizes(sizes);
}

// What the last round's log held: its records, those naming the shape a row counts, its texts.
struct Drawn {
    std::size_t records = 0, shapes = 0, texts = 0;
};

// Draws the dimensions of db into the recorder each round, the log streamed on as `dgn-inspect
// draw` writes it, and sets the counters every row shows.
Drawn drawRounds(benchmark::State& state, OdDgDatabase* db, const std::vector<OdDgElementPtr>& dimensions,
                 const char* shape) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    Drawn n;
    for (auto _ : state) {
        cadkit::record::GiRecorder recorder(&context);
        n = Drawn();
        recorder.log().streamTo([&](cadkit::record::Record&& r) {
            benchmark::DoNotOptimize(r);
            ++n.records;
            n.shapes += r.name == shape;
            n.texts += r.name == "text";
        });
        for (const OdDgElementPtr& e : dimensions) recorder.draw(e.get());
        recorder.log().flush();
        benchmark::DoNotOptimize(n.records);
    }
    context.setDatabase(nullptr);
    state.counters["dimensions"] = double(dimensions.size());
    state.counters["records"] = double(n.records);
    state.counters["texts"] = double(n.texts);
    return n;
}

struct Design {
    OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db;
    std::vector<OdDgElementPtr> dimensions;
    std::size_t segments = 0;
    Design() {
        cadkit::initialize();
        cadkit::registerStaticModules(dgn::kStaticModules);
        cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
        db = services.createDatabase(1);
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        const OdDgFontTableRecordPtr face = addDejaVuSans(db.get());
        for (int i = 0; i < kDimensions; ++i) {
            const Case& c = cases()[std::size_t(i) % cases().size()];
            OdDgDimensionPtr d = c.make();
            addDimension(model.get(), d.get(), face->getNumber());
            d->dimension()->record().flagsB = c.flagsB;
            d->dimension()->record().flagsC = c.flagsC;
            const double a = c.degrees * kPi / 180, cs = std::cos(a), sn = std::sin(a);
            const double m[9] = {cs, -sn, 0, sn, cs, 0, 0, 0, 1};
            d->setRotationMatrix(m);
            const OdGePoint2d at = cellOf(i);
            for (const CasePoint& p : c.points) {
                DimensionPointRecord r;
                r.position = OdGePoint3d(at.x + p.x, at.y + p.y, 0);
                r.firstOffset = p.offset;
                d->addPoint(r);
            }
            segments += c.points.size() - 1;
            dimensions.push_back(d.get());
        }
    }
    ~Design() {
        dimensions.clear();
        db = nullptr;
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    }
};

Design& design() {
    static Design d;
    return d;
}

void BM_DgnLinearDimensions(benchmark::State& state) {
    Design& d = design();
    const Drawn n = drawRounds(state, d.db.get(), d.dimensions, "polyline");
    state.counters["segments"] = double(d.segments);
    state.counters["lines"] = double(n.shapes);
}

// Reads the segments (one a line: angle in degrees, the two points measured, a point on the
// dimension line, the look) and renders each as a linear dimension into a new document, with the
// same text height, terminator size, extension offset and extension; the best of the rounds.
const char* kScript = R"(
import sys, time
import ezdxf
segments = [line.split() for line in open(sys.argv[1])]
segments = [(float(a), (float(x1), float(y1)), (float(x2), float(y2)), (float(bx), float(by)), look)
            for a, x1, y1, x2, y2, bx, by, look in segments]
common = {"dimtxt": 2.0, "dimasz": 1.0, "dimexo": 0.5, "dimexe": 1.0, "dimgap": 0.5, "dimtix": 1}
looks = {
    "arrows": dict(common),
    "strokes": dict(common, dimtsz=1.0),
    "horizontal": dict(common, dimtih=1, dimtoh=1),
    "vertical": dict(common),
    "mixed": dict(common, dimblk1="ORIGIN", dimblk2="DOT"),
}
best = None
for _ in range(int(sys.argv[2])):
    doc = ezdxf.new()
    msp = doc.modelspace()
    t = time.perf_counter()
    for a, p1, p2, base, look in segments:
        msp.add_linear_dim(base=base, p1=p1, p2=p2, angle=a, override=looks[look],
                           text_rotation=90 if look == "vertical" else None).render()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
blocks = sum(1 for b in doc.blocks if b.name.startswith("*D"))
open(sys.argv[3], 'w').write('%r %d\n' % (best, blocks))
)";

const char* lookName(Look l) {
    switch (l) {
        case Look::Arrows: return "arrows";
        case Look::Strokes: return "strokes";
        case Look::HorizontalText: return "horizontal";
        case Look::VerticalText: return "vertical";
        case Look::Mixed: return "mixed";
    }
    return "arrows";
}

// Our segments as the peer draws them: a size segment measures from the point before, a location
// from the first point; the dimension line lies at the first point's offset along the turned y
// axis, a stacked location's each one stack step further out.
void writeSegments(std::FILE* f) {
    for (int i = 0; i < kDimensions; ++i) {
        const Case& c = cases()[std::size_t(i) % cases().size()];
        const OdGePoint2d at = cellOf(i);
        const double a = c.degrees * kPi / 180;
        const double yx = -std::sin(a), yy = std::cos(a);
        const CasePoint& first = c.points[0];
        const double step = kTextHeight * 2 + kSizes[3];
        for (std::size_t k = 1; k < c.points.size(); ++k) {
            const CasePoint& from = c.mode == Mode::Size ? c.points[k - 1] : first;
            const CasePoint& to = c.points[k];
            const double offset = first.offset + (c.mode == Mode::Stacked ? step * double(k - 1) : 0.0);
            std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %s\n", c.degrees, at.x + from.x, at.y + from.y,
                         at.x + to.x, at.y + to.y, at.x + first.x + yx * offset, at.y + first.y + yy * offset,
                         lookName(c.look));
        }
    }
}

bench_picture::python_peer_files& files() {
    static bench_picture::python_peer_files f("dgn-dimensions-bench", "render.py", "segments.txt", kScript,
                                              [](std::FILE* f) { writeSegments(f); });
    return f;
}

// ezdxf's own best loop time over five rounds, in one process.
void BM_Ezdxf(benchmark::State& state) {
    bench_picture::peer_timed(state, files().ok, "cannot write the segments",
                              {"/usr/bin/python3", files().script, files().data, "5", files().result}, files().result,
                              "dimensions", "python3 with ezdxf");
}

// ---- angular dimensions ----

// 1,000 angular dimensions of one segment each, the seven kinds in turn (the arc kinds showing
// the arc length, the others the angle), in the same model below the linear ones: a vertex, a leg
// 20 long with the arc 5 beyond it, and a second leg at a sweep from 30 to 165 degrees.
struct AngularCase {
    OdDgDimensionPtr (*make)();
    bool angle;  // the value shown as an angle
};

const std::vector<AngularCase>& angularCases() {
    static const std::vector<AngularCase> all{
        {make<OdDgDimAngleSize>, true},    {make<OdDgDimArcSize>, false},   {make<OdDgDimAngleLocation>, true},
        {make<OdDgDimArcLocation>, false}, {make<OdDgDimAngleLines>, true}, {make<OdDgDimAngleAxisX>, true},
        {make<OdDgDimAngleAxisY>, true},
    };
    return all;
}

OdGePoint2d angularCellOf(int i) { return OdGePoint2d(70.0 * (i % 25), -200.0 - 70.0 * (i / 25)); }
double angularSweep(int i) { return (30.0 + 15.0 * (i % 10)) * kPi / 180; }
constexpr double kLeg = 20, kBeyond = 5;

const std::vector<OdDgElementPtr>& angularDimensions() {
    static const std::vector<OdDgElementPtr> all = [] {
        Design& d = design();
        OdDgModelPtr model = OdDgModel::cast(d.db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        const OdDgFontTableRecordPtr face = OdDgFontTableRecord::cast(
            d.db->getFontTable(OdDg::kForRead)->getAt(OdString(u"DejaVu Sans")).openElement(OdDg::kForRead).get());
        std::vector<OdDgElementPtr> out;
        for (int i = 0; i < kDimensions; ++i) {
            const AngularCase& c = angularCases()[std::size_t(i) % angularCases().size()];
            OdDgDimensionPtr dim = c.make();
            addDimension(model.get(), dim.get(), face ? face->getNumber() : 0);
            OdDgDimValueFormat format;
            dim->getValueFormat(format);
            format.setAngleMeasure(c.angle);
            dim->setValueFormat(format);
            dim->dimension()->record().flagsC = terminators(1, 1, 1, 0) | 1u << 22 | 1u << 23;
            const OdGePoint2d at = angularCellOf(i);
            const double a = angularSweep(i);
            DimensionPointRecord v, p1, p2;
            v.position = OdGePoint3d(at.x, at.y, 0);
            p1.position = OdGePoint3d(at.x + kLeg, at.y, 0);
            p1.firstOffset = kBeyond;
            p2.position = OdGePoint3d(at.x + kLeg * std::cos(a), at.y + kLeg * std::sin(a), 0);
            p2.flags = 2 << 6;
            for (const DimensionPointRecord& p : {v, p1, p2}) dim->addPoint(p);
            out.push_back(dim.get());
        }
        return out;
    }();
    return all;
}

void BM_DgnAngularDimensions(benchmark::State& state) {
    Design& d = design();
    const std::vector<OdDgElementPtr>& dims = angularDimensions();
    state.counters["arcs"] = double(drawRounds(state, d.db.get(), dims, "circularArc").shapes);
}

// Reads the dimensions (one a line: the vertex, the two legs' points, the arc's radius) and
// renders each as an angular dimension between two lines into a new document, with the same text
// height, terminator size, extension offset and extension; the best of the rounds.
const char* kAngularScript = R"(
import math, sys, time
import ezdxf
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
common = {"dimtxt": 2.0, "dimasz": 1.0, "dimexo": 0.5, "dimexe": 1.0, "dimgap": 0.5}
best = None
for _ in range(int(sys.argv[2])):
    doc = ezdxf.new()
    msp = doc.modelspace()
    t = time.perf_counter()
    for vx, vy, x1, y1, x2, y2, r in rows:
        a1, a2 = math.atan2(y1 - vy, x1 - vx), math.atan2(y2 - vy, x2 - vx)
        mid = (a1 + a2) / 2
        msp.add_angular_dim_2l(base=(vx + r * math.cos(mid), vy + r * math.sin(mid)),
                               line1=((vx + math.cos(a1), vy + math.sin(a1)), (x1, y1)),
                               line2=((vx + math.cos(a2), vy + math.sin(a2)), (x2, y2)), override=common).render()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
blocks = sum(1 for b in doc.blocks if b.name.startswith("*D"))
open(sys.argv[3], 'w').write('%r %d\n' % (best, blocks))
)";

void writeAngular(std::FILE* f) {
    for (int i = 0; i < kDimensions; ++i) {
        const OdGePoint2d at = angularCellOf(i);
        const double a = angularSweep(i);
        std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", at.x, at.y, at.x + kLeg, at.y,
                     at.x + kLeg * std::cos(a), at.y + kLeg * std::sin(a), kLeg + kBeyond);
    }
}

bench_picture::python_peer_files& angularFiles() {
    static bench_picture::python_peer_files f("dgn-dimensions-angular-bench", "render.py", "angular.txt",
                                              kAngularScript, [](std::FILE* f) { writeAngular(f); });
    return f;
}

// ezdxf's own best loop time over five rounds, in one process.
void BM_EzdxfAngular(benchmark::State& state) {
    bench_picture::peer_timed(
        state, angularFiles().ok, "cannot write the dimensions",
        {"/usr/bin/python3", angularFiles().script, angularFiles().data, "5", angularFiles().result},
        angularFiles().result, "dimensions", "python3 with ezdxf");
}

BENCHMARK(BM_DgnLinearDimensions)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Ezdxf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK(BM_DgnAngularDimensions)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_EzdxfAngular)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

// ---- ordinate dimensions ----

// 1,000 stacked ordinate dimensions of five points each (ordinates 0, 3, 5, 9 and 9.5: three of
// the texts pushed apart, each drawn with a jogged line) in the same design as the linear ones.
constexpr double kOrdinates[5] = {0, 3, 5, 9, 9.5};

struct OrdinateDesign {
    std::vector<OdDgElementPtr> dimensions;
    OrdinateDesign() {
        Design& base = design();
        OdDgModelPtr model = OdDgModel::cast(base.db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        // The linear dimensions' DejaVu Sans.
        OdDgDimTextSymbology linearText;
        if (!base.dimensions.empty()) OdDgDimension::cast(base.dimensions[0].get())->getTextSymbology(linearText);
        for (int i = 0; i < kDimensions; ++i) {
            OdDgDimOrdinatePtr d = OdDgDimOrdinate::createObject();
            addDimension(model.get(), d.get(), linearText.fontNumber);
            d->dimension()->record().flagsC = 1u << 15;
            const OdGePoint2d at = cellOf(i);
            for (const double o : kOrdinates) {
                DimensionPointRecord r;
                r.position = OdGePoint3d(at.x, at.y + o, 0);
                r.firstOffset = 10;
                d->addPoint(r);
            }
            dimensions.push_back(d.get());
        }
    }
};

OrdinateDesign& ordinateDesign() {
    static OrdinateDesign d;
    return d;
}

void BM_DgnOrdinateDimensions(benchmark::State& state) {
    OrdinateDesign& d = ordinateDesign();
    state.counters["lines"] = double(drawRounds(state, design().db.get(), d.dimensions, "polyline").shapes);
}

// Each of our ordinates as an ezdxf ordinate dimension (y type, from the dimension's first point,
// the text 10 to the right): 5,000 of them, rendered into a new document each round.
const char* kOrdinateScript = R"(
import sys, time
import ezdxf
points = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
override = {"dimtxt": 2.0, "dimasz": 1.0, "dimexo": 0.5, "dimexe": 1.0, "dimgap": 2.0}
best = None
for _ in range(int(sys.argv[2])):
    doc = ezdxf.new()
    msp = doc.modelspace()
    t = time.perf_counter()
    for ox, oy, fx, fy in points:
        msp.add_ordinate_dim(feature_location=(fx, fy), offset=(fx + 10, fy), dtype=0, origin=(ox, oy),
                             override=override).render()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
open(sys.argv[3], 'w').write('%r %d\n' % (best, len(points)))
)";

bench_picture::python_peer_files& ordinateFiles() {
    static bench_picture::python_peer_files f(
        "dgn-dimensions-ordinate-bench", "render.py", "points.txt", kOrdinateScript, [](std::FILE* f) {
            for (int i = 0; i < kDimensions; ++i) {
                const OdGePoint2d at = cellOf(i);
                for (const double o : kOrdinates)
                    std::fprintf(f, "%.17g %.17g %.17g %.17g\n", at.x, at.y, at.x, at.y + o);
            }
        });
    return f;
}

void BM_EzdxfOrdinates(benchmark::State& state) {
    bench_picture::peer_timed(
        state, ordinateFiles().ok, "cannot write the points",
        {"/usr/bin/python3", ordinateFiles().script, ordinateFiles().data, "5", ordinateFiles().result},
        ordinateFiles().result, "ordinates", "python3 with ezdxf");
}

BENCHMARK(BM_DgnOrdinateDimensions)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_EzdxfOrdinates)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

// ---- radial dimensions ----

// 1,000 DGN radius dimensions, the four terminator arrangements in turn, each leader point outside
// its circle of radius 10 at a turn of its own, drawn into the recorder; against ezdxf rendering
// one add_radius_dim for each, the same centre, radius, leader point, text height and arrow size.
constexpr double kRadialRadius = 10.0;

OdGePoint2d radialLeaderOf(int i, const OdGePoint2d& at) {
    const double a = 2 * kPi * double(i % 36) / 36;
    return OdGePoint2d(at.x + 16 * std::cos(a), at.y + 16 * std::sin(a));
}

struct RadialDesign {
    OdDgDatabasePtr db;
    std::vector<OdDgElementPtr> dimensions;
    RadialDesign() {
        Design& base = design();
        db = base.services.createDatabase(1);
        OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        const OdDgFontTableRecordPtr face = addDejaVuSans(db.get());
        for (int i = 0; i < kDimensions; ++i) {
            OdDgDimensionPtr d = OdDgDimRadius::createObject();
            addDimension(model.get(), d.get(), face->getNumber());
            d->dimension()->record().flagsC = OdUInt32(i % 4) | terminators(0, 1, 1, 0);
            const OdGePoint2d at = cellOf(i), leader = radialLeaderOf(i, at);
            for (const OdGePoint2d& p : {at, OdGePoint2d(at.x + kRadialRadius, at.y), leader}) {
                DimensionPointRecord r;
                r.position = OdGePoint3d(p.x, p.y, 0);
                d->addPoint(r);
            }
            dimensions.push_back(d.get());
        }
    }
    ~RadialDesign() {
        dimensions.clear();
        db = nullptr;
    }
};

RadialDesign& radialDesign() {
    static RadialDesign d;
    return d;
}

void BM_DgnRadialDimensions(benchmark::State& state) {
    RadialDesign& d = radialDesign();
    state.counters["lines"] = double(drawRounds(state, d.db.get(), d.dimensions, "polyline").shapes);
}

// Reads the radii (one a line: centre, radius, leader point) and renders each as a radius
// dimension into a new document; the best of the rounds.
const char* kRadialScript = R"(
import sys, time
import ezdxf
radii = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
style = {"dimtxt": 2.0, "dimasz": 1.0, "dimgap": 0.5}
best = None
for _ in range(int(sys.argv[2])):
    doc = ezdxf.new()
    msp = doc.modelspace()
    t = time.perf_counter()
    for cx, cy, r, lx, ly in radii:
        msp.add_radius_dim(center=(cx, cy), radius=r, location=(lx, ly), override=style).render()
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
blocks = sum(1 for b in doc.blocks if b.name.startswith("*D"))
open(sys.argv[3], 'w').write('%r %d\n' % (best, blocks))
)";

void writeRadii(std::FILE* f) {
    for (int i = 0; i < kDimensions; ++i) {
        const OdGePoint2d at = cellOf(i), leader = radialLeaderOf(i, at);
        std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g\n", at.x, at.y, kRadialRadius, leader.x, leader.y);
    }
}

bench_picture::python_peer_files& radialFiles() {
    static bench_picture::python_peer_files f("dgn-radial-dimensions-bench", "render.py", "radii.txt", kRadialScript,
                                              [](std::FILE* f) { writeRadii(f); });
    return f;
}

void BM_EzdxfRadius(benchmark::State& state) {
    bench_picture::peer_timed(state, radialFiles().ok, "cannot write the radii",
                              {"/usr/bin/python3", radialFiles().script, radialFiles().data, "5", radialFiles().result},
                              radialFiles().result, "dimensions", "python3 with ezdxf");
}

BENCHMARK(BM_DgnRadialDimensions)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_EzdxfRadius)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("1,000 DGN linear dimensions into the recorder / ezdxf rendering their segments",
                   "BM_DgnLinearDimensions", "BM_Ezdxf");
    reporter.ratio("1,000 stacked DGN ordinate dimensions into the recorder / ezdxf rendering their 5,000 ordinates",
                   "BM_DgnOrdinateDimensions", "BM_EzdxfOrdinates");

    reporter.ratio("1,000 DGN radius dimensions into the recorder / ezdxf rendering them", "BM_DgnRadialDimensions",
                   "BM_EzdxfRadius");
    reporter.ratio("1,000 DGN angular dimensions into the recorder / ezdxf rendering them between two lines",
                   "BM_DgnAngularDimensions", "BM_EzdxfAngular");
    benchmark::Shutdown();
    return 0;
}
