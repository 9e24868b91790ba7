// B-spline surfaces: the header and boundary records, the component lists (validation, knot
// split, the rebuild that splits long boundaries and interleaves the rows), the knot completion,
// points and normals against scipy, the trimmed (u, v) mesh and the exploded rule curves against
// shapely, goldens of the shaded and exploded surfaces, and hostile surfaces.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/render.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "module/element_records.h"
#include "solids/bspline_surface.h"
#include "testing/dgn_test_host.h"
#include "views/view.h"

namespace {

// gtest takes ownership of the environment, so nothing here may delete it. The pointer is kept
// because runCheck writes its input files through host(), and the hostile tests read and clear
// their warnings there; that host is shared by the tests in this program.
auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;
using P = OdGePoint3d;
using P2 = OdGePoint2d;
namespace bs = dgn::bspline;

// The defaults describe an open, non-rational surface of order 4 by 4 on 5 by 6 poles, which is
// enough to build one span in U and more in V. Tests change only the fields they are about.
struct Spec {
    int orderU = 4, orderV = 4, nu = 5, nv = 6;
    bool closedU = false, closedV = false, rational = false;
    // These are the knots as stored, before completion. An open direction stores its interior
    // knots, n - order of them (5 poles of order 4 take one), and an empty list leaves the knots
    // to be made uniform by completeSurfaceKnots.
    std::vector<double> knotsU, knotsV;
};

// A gently curved grid: z varies with both indices, weights (when rational) between 0.5 and 2.
P gridPole(int i, int j) { return P(2.0 * i, 1.5 * j + 0.2 * i, std::sin(0.9 * i) + std::cos(0.7 * j) + 0.1 * i * j); }
// The remainder runs from 0 to 6, so the weights are multiples of 0.25, which doubles hold
// exactly; that is why tests can compare them with EXPECT_EQ. For (3, 2): 9 + 10 = 19, 19 % 7 = 5,
// weight 1.75.
double gridWeight(int i, int j) { return 0.5 + 0.25 * ((i * 3 + j * 5) % 7); }

// Turns a Spec into an element through the public setters alone, so nothing is checked for
// consistency here: decreasing knots or too few poles go in as given, which the hostile tests
// depend on.
OdDgBSplineSurfacePtr makeSurface(const Spec& s) {
    OdDgBSplineSurfacePtr e = OdDgBSplineSurface::createObject();
    e->setOrderU(static_cast<OdUInt8>(s.orderU));
    e->setOrderV(static_cast<OdUInt8>(s.orderV));
    e->setClosedU(s.closedU);
    e->setClosedV(s.closedV);
    e->setRational(s.rational);
    // The grid gets its size before any pole is written, since setPole answers an index outside it
    // with an error.
    e->setNumberOfPoles(static_cast<OdUInt32>(s.nu), static_cast<OdUInt32>(s.nv));
    for (int i = 0; i < s.nu; ++i)
        for (int j = 0; j < s.nv; ++j) {
            EXPECT_EQ(e->setPole(static_cast<OdUInt32>(i), static_cast<OdUInt32>(j), gridPole(i, j)), eOk);
            if (s.rational) e->setWeight(static_cast<OdUInt32>(i), static_cast<OdUInt32>(j), gridWeight(i, j));
        }
    // The count comes before the values for the same reason as with the poles: setKnotU fills
    // slots that must already exist.
    e->setNumberOfKnotsU(static_cast<OdUInt32>(s.knotsU.size()));
    for (std::size_t i = 0; i < s.knotsU.size(); ++i) e->setKnotU(static_cast<OdUInt32>(i), s.knotsU[i]);
    e->setNumberOfKnotsV(static_cast<OdUInt32>(s.knotsV.size()));
    for (std::size_t i = 0; i < s.knotsV.size(); ++i) e->setKnotV(static_cast<OdUInt32>(i), s.knotsV[i]);
    return e;
}

// The old count is the index of the new boundary, so calls append in order. The points are stored
// as given, without repeating the first one at the end.
void addBoundary(const OdDgBSplineSurfacePtr& e, const std::vector<P2>& points) {
    const OdUInt32 b = e->getNumberOfBoundaries();
    e->setNumberOfBoundaries(b + 1);
    e->setNumberOfBoundaryPoints(b, static_cast<OdUInt32>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) e->setBoundaryPoint(b, static_cast<OdUInt32>(i), points[i]);
}

// Gives n distinct points, counter-clockwise from the angle 0. The last point is not the first
// again, so closing the loop is left to the code under test.
std::vector<P2> circle(double cu, double cv, double r, int n) {
    std::vector<P2> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(cu + r * std::cos(2 * M_PI * i / n), cv + r * std::sin(2 * M_PI * i / n));
    return out;
}

// Writes the text to a file, runs the Python checker on it and returns whatever it prints. On
// failure the result is empty or holds Python's error text; the callers' sscanf then reads too few
// numbers and their ASSERT stops the test with that text.
std::string runCheck(const std::string& mode, const std::string& text) {
    // substr(2) drops the two dashes of the mode, so "--eval" writes surface-eval.txt. Calls with
    // the same mode use the same file name, so each one has to finish before the next begins.
    const std::string path = kEnv->host().writeFile("surface-" + mode.substr(2) + ".txt", text);
    const std::string cmd = "/usr/bin/python3 " DGN_SOLIDS_DIR "/surface_check.py " + mode + " '" + path + "' 2>&1";
    // pclose as the deleter waits for the child and closes the pipe on return. unique_ptr skips
    // the deleter when popen gave null, and the loop below tests for that too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
    return out;
}

// Writes the surface for the scipy check. The knots go out as stored, not as completed by the code
// under test; the poles are read back from the element, and the weights are computed again from
// gridWeight.
std::string dumpSurface(const Spec& s, const OdDgBSplineSurface* e) {
    std::ostringstream o;
    // Seventeen significant digits bring a double back unchanged. The default of six would add
    // errors far above the 1e-9 the callers allow.
    o.precision(17);
    o << "surface " << s.orderU << ' ' << s.orderV << ' ' << s.closedU << ' ' << s.closedV << ' ' << s.nu << ' ' << s.nv
      << "\nknotsU";
    for (double k : s.knotsU) o << ' ' << k;
    o << "\nknotsV";
    for (double k : s.knotsV) o << ' ' << k;
    o << '\n';
    for (int i = 0; i < s.nu; ++i)
        for (int j = 0; j < s.nv; ++j) {
            const P p = e->getPole(static_cast<OdUInt32>(i), static_cast<OdUInt32>(j));
            o << "pole " << i << ' ' << j << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' '
              << (s.rational ? gridWeight(i, j) : 1.0) << '\n';
        }
    return o.str();
}

// Prints each trimming loop as one line of u v pairs. The face list holds a count followed by that
// many vertex indices, so {4, 0, 1, 2, 3, 3, 4, 5, 6} gives a line of four points and a line of
// three.
std::string loopsText(const bs::TrimLoops& t) {
    std::ostringstream o;
    o.precision(17);
    // The loop header has no increment because the body moves f past the count and then past each
    // index.
    for (std::size_t f = 0; f < t.faces.size();) {
        // A count may be negative in a face list, so its magnitude is the number of indices to
        // read; a negative value used as it stands would leave f in the middle of the loop's
        // indices.
        const OdInt32 c = std::abs(t.faces[f++]);
        o << "loop";
        for (OdInt32 k = 0; k < c; ++k) {
            const P& v = t.vertices[t.faces[f++]];
            o << ' ' << v.x << ' ' << v.y;
        }
        o << '\n';
    }
    return o.str();
}

// ---- records and component lists ----

TEST(BSplineSurfaceRecords, NewSurfaceAndValidation) {
    // A new surface has order 2 and no poles, so it has to fail validation with a message of its
    // own. The refused setOrderV(1) must also leave the old order in place.
    OdDgBSplineSurfacePtr fresh = OdDgBSplineSurface::createObject();
    EXPECT_EQ(fresh->surface()->flagsU, 0x20u);
    EXPECT_EQ(fresh->surface()->flagsV, 0u);
    EXPECT_EQ(fresh->getOrderU(), 2);
    EXPECT_EQ(fresh->getNumberOfPolesU(), 0u);
    EXPECT_FALSE(fresh->surface()->validate());
    EXPECT_STREQ(fresh->surface()->validationMessage(), "b-spline surface has no poles");
    EXPECT_EQ(errorCode([&] { fresh->setOrderV(1); }), eInvalidInput);
    EXPECT_EQ(fresh->getOrderV(), 2);

    // The message serves as the case's name and as the exact text expected from
    // validationMessage(). Each spoil function breaks one count of a good rational surface of 4 by
    // 3 poles.
    struct Case {
        const char* message;
        std::function<void(OdDgBSplineSurface*)> spoil;
    } cases[] = {
        {"ok", [](OdDgBSplineSurface*) {}},
        {"invalid U pole count",
         [](OdDgBSplineSurface* e) {
             // There is one row for each V index, holding the poles along U: here three rows of
             // four. Giving the last row five poles makes the rows disagree about the U count.
             OdDgElementPtr row = e->surface()->poleRows[2].openElement(OdDg::kForWrite);
             OdDgBSplinePoles3d::cast(row.get())->setNumberOfPoles(5);
         }},
        {"V weight count is not equal to V pole count and is not zero",
         [](OdDgBSplineSurface* e) { e->surface()->setNumberOfWeights(4, 2); }},
        {"U weight count is not equal to U pole count and is not zero",
         [](OdDgBSplineSurface* e) {
             // The row keeps three weights against four poles. The case before this one instead
             // asks for only two weight rows against three pole rows, which is the V mismatch.
             OdDgElementPtr row = e->surface()->weightRows[1].openElement(OdDg::kForWrite);
             OdDgBSplineWeights::cast(row.get())->setNumberOfWeights(3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Spec s;
        s.nu = 4, s.nv = 3, s.rational = true;
        OdDgBSplineSurfacePtr e = makeSurface(s);
        c.spoil(e.get());
        const bool ok = e->surface()->validate();
        EXPECT_EQ(ok, std::string(c.message) == "ok");
        EXPECT_STREQ(e->surface()->validationMessage(), c.message);
        // A surface that does not validate writes its words as they stand: U poles 0 as new.
        const OdBinaryData rec = dgn::writeElementRecord(e);
        // The count read below is stored low byte first, and its two low bytes are enough for a
        // value of 4. It is the same place that word(1) reads in the next test.
        const OdUInt8* body = rec.getPtr() + 36 + 72 + 4;
        const OdUInt32 polesU = body[4] | body[5] << 8;
        EXPECT_EQ(polesU, ok ? 4u : 0u);
    }
}

// Follows one surface through the rebuild, the written records, the reload, the clone and the
// transformed copy. The boundaries have 151, 400 and 152 points: the longest one that stays whole,
// one that needs three pieces, and one that is a single point too long.
TEST(BSplineSurfaceRecords, RowsInterleavedAndLongBoundariesSplit) {
    Spec s;
    s.nu = 4, s.nv = 3, s.rational = true, s.orderU = s.orderV = 2;
    // Two U knots are what 4 poles of order 2 need inside the range. V stores none, so the single
    // knot component holds only U values and the header's U count says where to split it.
    s.knotsU = {0.5, 0.6};
    OdDgBSplineSurfacePtr e = makeSurface(s);
    EXPECT_EQ(e->getWeight(3, 2), gridWeight(3, 2));
    std::vector<P2> long400;
    // 400 steps of 0.0157 make 6.28 radians, just under a full turn, so the last point comes close
    // to the first without repeating it.
    for (int i = 0; i < 400; ++i)
        long400.emplace_back(0.5 + 0.3 * std::cos(i * 0.0157), 0.5 + 0.3 * std::sin(i * 0.0157));
    addBoundary(e, circle(0.2, 0.2, 0.05, 151));
    addBoundary(e, long400);
    addBoundary(e, circle(0.8, 0.8, 0.05, 152));
    // The written order: knots, boundaries (400 as 151, 151, 98), then pole and weight rows.
    std::vector<std::string> kinds;
    // The elements are kept in list order because they are written and loaded again further down,
    // when the reloaded surface has to receive them in the same order.
    std::vector<OdDgElementPtr> parts;
    for (OdDgElementIteratorPtr it = e->componentIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        parts.push_back(c);
        std::string k = std::to_string(c->getElementType());
        // A boundary shows its number and its point count. Pieces of one boundary share a number,
        // which starts at 1, and that is how the reader can tell a continuation from a new loop.
        if (auto* b = OdDgBSplineBoundary::queryPtr(c.get()).get())
            k += ":" + std::to_string(b->getBoundaryNumber()) + "/" + std::to_string(b->getNumberOfPoints());
        kinds.push_back(k);
    }
    // Thirteen components: one for knots, six boundary pieces, then a weight row after each of the
    // three pole rows. The boundary of 152 points becomes 151 and 1.
    EXPECT_EQ(kinds, (std::vector<std::string>{"26", "25:1/151", "25:2/151", "25:2/151", "25:2/98", "25:3/151",
                                               "25:3/1", "21", "28", "21", "28", "21", "28"}));
    // After the rebuild the pieces are counted, not the loops: 1 + 3 + 2 = 6. Code that indexes
    // boundaries has to expect this, as the loop over pieces 1 to 3 below does.
    EXPECT_EQ(e->getNumberOfBoundaries(), 6u);
    // Through the records and back: the header's counts, the pieces again one loop of 400.
    const OdBinaryData head = dgn::writeElementRecord(e);
    const OdUInt8* w = head.getPtr() + 36 + 72 + 4;
    // Reads word i low byte first from its three lower bytes, which is plenty for the small counts
    // checked here.
    auto word = [&](int i) { return OdUInt32(w[4 * i] | w[4 * i + 1] << 8 | w[4 * i + 2] << 16); };
    EXPECT_EQ(word(1), 4u);
    EXPECT_EQ(word(2), 2u);
    EXPECT_EQ(word(5), 3u);
    EXPECT_EQ(word(8), 6u);
    // The header record restores the counts but carries no components, so the surface loaded from
    // it is incomplete until the parts are added and rescanned.
    OdDgElementPtr back = dgn::loadElementRecord(head.getPtr(), head.size());
    OdDgBSplineSurfacePtr read = OdDgBSplineSurface::cast(back.get());
    ASSERT_TRUE(read.get());
    for (const OdDgElementPtr& c : parts) {
        const OdBinaryData r = dgn::writeElementRecord(c);
        read->surface()->addComponent(dgn::loadElementRecord(r.getPtr(), r.size()).get());
    }
    // The rescan must follow the last addComponent: it sorts the added parts into pole rows,
    // weight rows, knots and boundaries, and splits the knots by the U count from the header.
    read->surface()->rescanComponents();
    EXPECT_EQ(read->getNumberOfPolesU(), 4u);
    EXPECT_EQ(read->getNumberOfPolesV(), 3u);
    EXPECT_EQ(read->getNumberOfKnotsU(), 2u);
    EXPECT_EQ(read->getKnotU(1), 0.6);
    EXPECT_EQ(read->getPole(3, 2), gridPole(3, 2));
    EXPECT_EQ(read->getWeight(2, 1), gridWeight(2, 1));
    ASSERT_EQ(read->getNumberOfBoundaries(), 6u);
    std::vector<P2> joined;
    // Index 0 is the circle of 151 points, so the long boundary takes indices 1 to 3 with 151, 151
    // and 98 points. Joined, they must equal the input with no point doubled or lost at the seams.
    for (OdUInt32 b = 1; b <= 3; ++b)
        for (OdUInt32 i = 0; i < read->getNumberOfBoundaryPoints(b); ++i)
            joined.push_back(read->getBoundaryPoint(b, i));
    EXPECT_EQ(joined, long400);
    // One trimming loop of 400 points from the three pieces.
    const bs::TrimLoops t = bs::buildTrimLoops(*read->surface(), false, bs::ParamRange{});
    // With the hole flag false there is one loop ahead of the three boundaries, so the boundaries
    // start at loops[1]. The pieces have been joined again: six records give three loops.
    ASSERT_EQ(t.loops.size(), 4u);
    EXPECT_EQ(t.loops[2].points.size(), 400u);
    EXPECT_EQ(t.loops[3].points.size(), 152u);

    // A clone carries copies of the components.
    OdDgBSplineSurfacePtr copy = OdDgBSplineSurface::cast(e->clone().get());
    // Writing a pole of the clone must not reach the source, which would happen if the two shared
    // their row elements.
    ASSERT_TRUE(copy.get());
    EXPECT_EQ(copy->getNumberOfBoundaries(), 6u);
    EXPECT_EQ(copy->getWeight(3, 2), gridWeight(3, 2));
    copy->setPole(0, 0, P(-7, -7, -7));
    EXPECT_EQ(e->getPole(0, 0), gridPole(0, 0));
    EXPECT_EQ(copy->getPole(0, 0), P(-7, -7, -7));
    // A transformed copy moves the poles; the boundaries stay in the parameter plane.
    OdDgElementPtr moved;
    ASSERT_EQ(e->getTransformedCopy(OdGeMatrix3d::translation(OdGeVector3d(1, 2, 3)), moved), eOk);
    OdDgBSplineSurfacePtr m = OdDgBSplineSurface::cast(moved.get());
    EXPECT_EQ(m->getPole(1, 1), gridPole(1, 1) + OdGeVector3d(1, 2, 3));
    // Boundary 1 is the first piece of the long loop, so its point 7 is long400[7], unmoved by the
    // translation.
    EXPECT_EQ(m->getBoundaryPoint(1, 7), long400[7]);
    // Not rational any more: the weight rows leave the list.
    e->setRational(false);
    // Type 28 is the weight row, as in the list of kinds above. Walking the components after
    // setRational(false) must not meet one.
    OdUInt32 weights = 0;
    for (OdDgElementIteratorPtr it = e->componentIterator(); !it->isDone(); it->advance())
        weights += it->currentId().openElement(OdDg::kForRead)->getElementType() == 28;
    EXPECT_EQ(weights, 0u);
    EXPECT_FALSE(e->isRational());
}

// In a database: the rebuild keeps the resident ids in its order and erases what leaves the
// surface (the split boundary, the weight rows of a surface no longer rational).
TEST(BSplineSurfaceRecords, RebuiltInADatabase) {
    dgn::testing::MemoryDesign d(true);
    Spec s;
    s.nu = 3, s.nv = 2, s.rational = true, s.orderU = s.orderV = 2;
    OdDgBSplineSurfacePtr e = makeSurface(s);
    // The surface enters the database before it gets its boundary, so the later rebuilds work on
    // resident components with ids, not on loose elements.
    d.add(e);
    addBoundary(e, circle(0.5, 0.5, 0.3, 200));
    // The ids are remembered so that, after the weights are dropped, the test can ask whether
    // those very elements were erased.
    std::vector<OdDgElementId> before;
    for (OdDgElementIteratorPtr it = e->componentIterator(); !it->isDone(); it->advance())
        before.push_back(it->currentId());
    std::vector<int> types;
    for (const OdDgElementId& id : before)
        types.push_back(static_cast<int>(id.openElement(OdDg::kForRead)->getElementType()));
    // No knots were stored, so there is no component of type 26. The 200 points split into 151 and
    // 49, giving two boundaries, and the two rows follow as pole, weight, pole, weight.
    EXPECT_EQ(types, (std::vector<int>{25, 25, 21, 28, 21, 28}));
    for (const OdDgElementId& id : before) EXPECT_FALSE(id.isErased());
    e->setRational(false);
    OdUInt32 left = 0;
    for (OdDgElementIteratorPtr it = e->componentIterator(); !it->isDone(); it->advance()) ++left;
    // Six components less the two weight rows, which stood at positions 3 and 5 of the earlier
    // list.
    EXPECT_EQ(left, 4u);
    EXPECT_TRUE(before[3].isErased());
    EXPECT_TRUE(before[5].isErased());
    EXPECT_EQ(e->getPole(2, 1), gridPole(2, 1));
}

TEST(BSplineSurfaceRecords, KnotSplitAndIndexErrors) {
    Spec s;
    s.nu = 4, s.nv = 5;
    OdDgBSplineSurfacePtr e = makeSurface(s);
    OdDgBSplineKnotsPtr k = OdDgBSplineKnots::createObject();
    // Both directions share one knot component. Its nine values are 0, 0.1 and so on up to 0.8,
    // and knotsU alone decides where V begins: with 4, U takes 0 to 0.3 and V starts at 0.4.
    k->setNumberOfKnots(9);
    for (OdUInt32 i = 0; i < 9; ++i) k->setKnot(i, i / 10.0);
    e->surface()->addComponent(k.get());
    // The U count has to be set before the rescan, which uses it to split the shared list.
    e->surface()->knotsU = 4;
    e->surface()->rescanComponents();
    EXPECT_EQ(e->getNumberOfKnotsU(), 4u);
    EXPECT_EQ(e->getNumberOfKnotsV(), 5u);
    EXPECT_EQ(e->getKnotV(0), 0.4);
    // A split point beyond the nine knots is refused and the earlier split stays in force, so the
    // count read below is still 4 although the field says 10.
    e->surface()->knotsU = 10;
    EXPECT_EQ(e->surface()->splitKnots(), eInvalidInput);
    EXPECT_EQ(e->getNumberOfKnotsU(), 4u);

    // The two ways to miss the grid are reported differently. A V index past the last row comes
    // back as a return value, while a U index past the end of an existing row is raised, so a
    // caller must handle both.
    EXPECT_EQ(e->setPole(0, 5, P(1, 1, 1)), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { e->setPole(4, 0, P(1, 1, 1)); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { e->setWeight(0, 5, 1.0); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { e->getPole(0, 5); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { e->setBoundaryPoint(0, 0, P2()); }), eInvalidIndex);
    OdDgBSplineSurfacePtr none = OdDgBSplineSurface::createObject();
    // With no knot component at all, the error is a null object, not a bad index.
    EXPECT_EQ(errorCode([&] { none->getKnotU(0); }), eNullObjectPointer);

    // A boundary record that claims more points than it holds is refused before reserving.
    OdDgBSplineBoundaryPtr b = OdDgBSplineBoundary::createObject();
    b->setNumberOfPoints(2);
    b->setPoint(1, P2(0.25, 0.75));
    OdBinaryData rec = dgn::writeElementRecord(b);
    OdDgElementPtr same = dgn::loadElementRecord(rec.getPtr(), rec.size());
    EXPECT_EQ(OdDgBSplineBoundary::cast(same.get())->getPoint(1), P2(0.25, 0.75));
    // This raises the top byte of the point count, so the record claims 0x7F000002 points, over
    // two billion, while holding two. Memory reserved from that number would run to many
    // gigabytes.
    rec.asArrayPtr()[36 + 4 + 3] = 0x7F;
    // The load still returns an element, but one that is not a boundary, so the query below yields
    // null.
    OdDgElementPtr proxy = dgn::loadElementRecord(rec.getPtr(), rec.size());
    EXPECT_FALSE(OdDgBSplineBoundary::queryPtr(proxy.get()).get());
}

// ---- NURBS data ----

TEST(BSplineSurfaceNurbs, KnotCompletionTable) {
    // The uniform case is written as sums of t because the result is compared exactly: the
    // expected values round the same way as a running sum.
    const double t = 1.0 / 3;
    // Here n is the number of poles and k the order. For example, 5 poles of order 3 with {0.3,
    // 0.6} get three zeros and three ones round them, 8 knots in all.
    struct Case {
        const char* name;
        std::vector<double> stored;
        int n, k;
        bool closed;
        std::vector<double> expected;  // empty: kit error 5
    } cases[] = {
        {"single Bezier span", {}, 4, 4, false, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"uniform by running sum", {}, 5, 3, false, {0, 0, 0, t, t + t, t + t + t, t + t + t, t + t + t}},
        {"interior knots", {0.3, 0.6}, 5, 3, false, {0, 0, 0, 0.3, 0.6, 1, 1, 1}},
        {"already clamped", {0, 0, 0.5, 1, 1}, 3, 2, false, {0, 0, 0.5, 1, 1}},
        {"padded with zeros", {0, 0, 0.5, 0, 0}, 3, 2, false, {0, 0, 0.5, 1, 1}},
        {"closed uniform", {}, 4, 3, true, {0, 0.25, 0.5, 0.75, 1}},
        {"closed n - 1", {0.2, 0.5, 0.7}, 4, 3, true, {0, 0.2, 0.5, 0.7, 1}},
        {"closed n - 3", {0.4, 0.6}, 5, 3, true, {0, 0, 0.4, 0.6, 1, 1}},
        {"closed of another count", {0.1, 0.2, 0.3, 0.4, 0.5}, 4, 3, true, {}},
        {"open of another count", {0.1, 0.2, 0.3}, 5, 4, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // completeSurfaceKnots changes the vector in place, so it works on a copy and the table
        // stays as written.
        std::vector<double> K = c.stored;
        const int code = errorCode([&] { bs::completeSurfaceKnots(K, c.n, c.k, c.closed); });
        // An empty expectation stands for a refused input, where only the error code matters and
        // the content of K is not checked.
        if (c.expected.empty()) {
            EXPECT_EQ(code, eInvalidInput);
            continue;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(K, c.expected);
    }
    std::vector<double> closed = {0, 0.25, 0.5, 0.75, 1};
    // A closed knot list is continued on both sides by repeating its intervals. At order 3 the
    // five knots gain one in front (0 less the last interval, -0.25) and three behind, which makes
    // nine.
    bs::extendClosedKnots(closed, 3);
    const std::vector<double> extended = {-0.25, 0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75};
    ASSERT_EQ(closed.size(), extended.size());
    for (std::size_t i = 0; i < closed.size(); ++i) EXPECT_NEAR(closed[i], extended[i], 1e-15);
    // Order 4 on four poles needs five intervals after the range from four: taken cyclically.
    std::vector<double> few = {0, 0.1, 0.5, 0.6, 1};
    bs::extendClosedKnots(few, 4);
    // Five knots, one in front and five behind make 11. The intervals are 0.1, 0.4, 0.1 and 0.4,
    // and the fifth one needed wraps round to 0.1, so the last knot is 2.1.
    EXPECT_EQ(few.size(), 11u);
    EXPECT_NEAR(few.back(), 1 + 0.1 + 0.4 + 0.1 + 0.4 + 0.1, 1e-15);
}

// Evaluates each surface at its own mesh vertices and has scipy compute the same points and
// normals, so the knot completion, the closing and the weights are checked by separate code.
TEST(BSplineSurfaceNurbs, PointsAndNormalsEqualScipy) {
    std::vector<Spec> specs(5);
    // The five surfaces cover interior knots, a rational one with generated knots, U closed with n
    // - 1 stored knots, both directions closed and rational, and V closed with only as many poles
    // as its order.
    specs[0].knotsU = {0.5};
    specs[0].knotsV = {0.25, 0.5};
    specs[1].rational = true, specs[1].orderU = 3;
    specs[2].closedU = true, specs[2].orderU = 3, specs[2].knotsU = {0.1, 0.3, 0.5, 0.8};
    specs[3].closedU = specs[3].closedV = true, specs[3].rational = true, specs[3].nu = 6;
    specs[4].closedV = true, specs[4].orderV = 4, specs[4].nv = 4, specs[4].knotsV = {0.2, 0.7, 0.9};
    for (std::size_t c = 0; c < specs.size(); ++c) {
        SCOPED_TRACE(c);
        const Spec& s = specs[c];
        OdDgBSplineSurfacePtr e = makeSurface(s);
        const bs::NurbSurfaceData d = bs::surfaceData(*e->surface());
        OdGeNurbSurface nurbs;
        bs::buildNurbSurface(d, nurbs);
        // The mesh serves only as a supply of parameters: x and y of a mesh point are u and v, and
        // its z is not read here.
        const bs::SurfaceMesh m = bs::tessellateBSplineSurface(*e->surface(), false, d);
        ASSERT_GT(m.points.size(), 100u);
        std::ostringstream o;
        o.precision(17);
        o << dumpSurface(s, e.get());
        for (const P& q : m.points) {
            OdGeVector3d n;
            const P p = nurbs.evalPoint(q.x, q.y, n);
            o << "point " << q.x << ' ' << q.y << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' ' << n.x << ' ' << n.y
              << ' ' << n.z << '\n';
        }
        // Starting at 1 keeps the bounds below from passing on values that were never read.
        double dp = 1, dn = 1;
        const std::string out = runCheck("--eval", o.str());
        std::printf("scipy: largest point, normal deviation, points: %s", out.c_str());
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &dp, &dn), 2) << out;
        EXPECT_LT(dp, 1e-9) << out;
        EXPECT_LT(dn, 1e-9) << out;
    }
}

// ---- grid levels and the trimmed mesh ----

TEST(BSplineSurfaceMesh, GridLevels) {
    struct Case {
        int density;
        std::vector<double> u, v;
        std::size_t nu, nv;
    } cases[] = {
        {10, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.25, 1, 1, 1}, 11, 12},  // 0.5 flags a level, 0.25 adds one
        {10, {0, 0, 1, 1}, {0, 0, 0.5, 1, 1}, 5, 23},
        {10, {0, 0, 0.5, 1, 1}, {0, 0, 1, 1}, 23, 5},  // 0.5 is no level of 22
        {10, {0, 0, 1, 1}, {0, 0, 1, 1}, 10, 11},
        {40, {0, 0, 1, 1}, {0, 0, 1, 1}, 41, 41},
        {0, {0, 0, 0.5, 1, 1}, {0, 0, 0.5, 1, 1}, 5, 5},  // clamped to 3: 4 levels and the knot
        {1000000, {0, 0, 0.5, 1, 1}, {0, 0, 0.5, 1, 1}, 1001, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        std::vector<double> u, v;
        bs::buildGridLevels(c.density, c.u, c.v, bs::ParamRange{}, u, v);
        EXPECT_EQ(u.size(), c.nu);
        EXPECT_EQ(v.size(), c.nv);
        // A flag is a minus sign on the level, so order holds for the magnitudes only. Code that
        // reads levels has to take fabs first.
        for (std::size_t i = 1; i < u.size(); ++i) EXPECT_LE(std::fabs(u[i - 1]), std::fabs(u[i]));
        // The ends are knots: flagged, except the one at 0.
        EXPECT_FALSE(u.front() < 0);
        EXPECT_TRUE(u.back() < 0);
    }
}

// With hole false the boundaries are cut out of the whole surface. With hole true they are
// themselves the outer loops, and a loop inside one of them is a hole.
struct Trimmed {
    const char* name;
    bool hole;
    std::vector<std::vector<P2>> boundaries;
};

std::vector<Trimmed> trimmedCases() {
    // The square has corners only, so its long edges cross many grid lines between two vertices.
    std::vector<P2> square = {P2(0.1, 0.1), P2(0.1, 0.9), P2(0.9, 0.9), P2(0.9, 0.1)};
    std::vector<P2> star;
    // The radius alternates between 0.3 and 0.12, which makes the loop concave. The turn of 0.1
    // radians keeps its vertices off the lines u = 0.5 and v = 0.5.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 0.12 : 0.3;
        star.emplace_back(0.5 + r * std::cos(i * M_PI / 5 + 0.1), 0.5 + r * std::sin(i * M_PI / 5 + 0.1));
    }
    return {
        {"hole in the whole surface", false, {circle(0.45, 0.55, 0.2, 40)}},
        {"outer boundary with a hole", true, {square, circle(0.5, 0.5, 0.25, 33)}},
        {"star hole, island inside", false, {star, circle(0.5, 0.5, 0.05, 12)}},
        {"two separate outer loops", true, {circle(0.25, 0.25, 0.2, 17), circle(0.72, 0.7, 0.22, 23)}},
    };
}

// Compares the union of the mesh's triangles in the (u, v) plane with the domain shapely builds
// from the same loops, then checks that the mesh is cut along knot lines.
TEST(BSplineSurfaceMesh, TrimmedTrianglesEqualShapelysDomain) {
    for (const Trimmed& c : trimmedCases()) {
        SCOPED_TRACE(c.name);
        Spec s;
        s.knotsU = {0.5};
        s.knotsV = {0.3, 0.6};
        OdDgBSplineSurfacePtr e = makeSurface(s);
        for (const auto& b : c.boundaries) addBoundary(e, b);
        const bs::NurbSurfaceData d = bs::surfaceData(*e->surface());
        const bs::SurfaceMesh m = bs::tessellateBSplineSurface(*e->surface(), c.hole, d);
        std::ostringstream o;
        o.precision(17);
        // The loops are built over the parameter range of the same surface data as the mesh, so
        // the two share one coordinate system.
        o << loopsText(bs::buildTrimLoops(*e->surface(), c.hole, bs::parameterRange(d)));
        // A negative z marks a mesh point as flagged. At least one is needed, since the surface
        // has interior knots.
        std::size_t flagged = 0;
        for (const P& p : m.points) flagged += p.z < 0;
        EXPECT_GT(flagged, 0u);
        for (std::size_t f = 0; f < m.faces.size(); f += 4) {
            // Each face takes four entries, the count 3 and three indices. The later loops step by
            // 4 without checking again, so this assertion has to stop the test first.
            ASSERT_EQ(m.faces[f], 3);
            o << "tri";
            for (int k = 1; k <= 3; ++k) o << ' ' << m.points[m.faces[f + k]].x << ' ' << m.points[m.faces[f + k]].y;
            o << '\n';
        }
        // The mesh is split along the knot lines u = 0.5 and v = 0.3: a vertex on one is used by
        // the triangles of one side only.
        std::size_t onLines = 0;
        for (const auto& [isU, at] : {std::pair<bool, double>{true, 0.5}, {false, 0.3}}) {
            // Bit 1 records a triangle on the low side of the line and bit 2 one on the high side.
            // A vertex used from both sides ends with 3 and is counted as shared.
            std::map<OdInt32, int> sides;
            for (std::size_t f = 0; f < m.faces.size(); f += 4) {
                double mid = 0;
                for (int k = 1; k <= 3; ++k) mid += (isU ? m.points[m.faces[f + k]].x : m.points[m.faces[f + k]].y) / 3;
                for (int k = 1; k <= 3; ++k) {
                    const P& q = m.points[m.faces[f + k]];
                    // Skips vertices off the line, and triangles whose centre lies on the line and
                    // so belong to neither side.
                    if (std::fabs((isU ? q.x : q.y) - at) > 1e-12 || std::fabs(mid - at) < 1e-12) continue;
                    sides[m.faces[f + k]] |= mid < at ? 1 : 2;
                }
            }
            std::size_t shared = 0;
            for (const auto& [index, side] : sides) shared += side == 3;
            EXPECT_EQ(shared, 0u) << (isU ? "u" : "v");
            onLines += sides.size();
        }
        // Without this the check for shared vertices would also pass on a mesh that has no vertex
        // on either line.
        EXPECT_GT(onLines, 4u);
        double diff = 1, area = 0;
        const std::string out = runCheck("--area", o.str());
        std::printf("%s: shapely symmetric difference, domain area, triangles: %s", c.name, out.c_str());
        ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &diff, &area), 2) << out;
        EXPECT_GT(area, 0.05) << out;
        EXPECT_LT(diff, 1e-9) << out;
        // Every triangle lies between consecutive grid lines: none spans a flagged knot line.
        for (std::size_t f = 0; f < m.faces.size(); f += 4) {
            // The start values are the wrong ends of the range 0 to 1, so the first vertex
            // replaces both.
            double lo = 1, hi = 0;
            for (int k = 1; k <= 3; ++k)
                lo = std::min(lo, m.points[m.faces[f + k]].x), hi = std::max(hi, m.points[m.faces[f + k]].x);
            EXPECT_FALSE(lo < 0.5 - 1e-9 && hi > 0.5 + 1e-9) << lo << " " << hi;
        }
    }
}

// Checks the exploded curves in three ways: their poles lie on the surface, no curve along U runs
// over the crease, and shapely finds each stretch inside the trimmed domain.
TEST(BSplineSurfaceExplode, RuleCurvesStayInsideTheTrim) {
    for (const Trimmed& c : trimmedCases()) {
        SCOPED_TRACE(c.name);
        Spec s;
        // Order 4 with a knot repeated three times leaves the surface continuous there but not
        // smooth. The three knots need 4 + 3 = 7 poles, hence nu below.
        s.knotsU = {0.5, 0.5, 0.5};  // a crease at u = 0.5
        s.nu = 7;
        OdDgBSplineSurfacePtr e = makeSurface(s);
        e->setHole(c.hole);
        for (const auto& b : c.boundaries) addBoundary(e, b);
        OdRxObjectPtrArray out;
        std::vector<bs::RulePiece> pieces;
        // The pieces come back parallel to the output: out[i] is the curve made from pieces[i],
        // and the boundary line strings follow after the last piece.
        bs::explodeSurface(e.get(), out, bs::kDefaultDensity, &pieces);
        ASSERT_GT(pieces.size(), 10u);
        ASSERT_GE(out.size(), pieces.size());
        const bs::NurbSurfaceData d = bs::surfaceData(*e->surface());
        OdGeNurbSurface nurbs;
        bs::buildNurbSurface(d, nurbs);
        std::ostringstream o;
        o.precision(17);
        o << loopsText(bs::buildTrimLoops(*e->surface(), c.hole, bs::parameterRange(d)));
        std::size_t boundaries = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(out.size()); ++i) {
            if (i >= pieces.size()) {
                boundaries += OdDgLineString3d::queryPtr(out[i].get()).get() != nullptr;
                continue;
            }
            const bs::RulePiece& r = pieces[i];
            OdDgBSplineCurve3dPtr curve = OdDgBSplineCurve3d::cast(out[i].get());
            ASSERT_TRUE(curve.get());
            EXPECT_FALSE(curve->isNurbsForm());
            // The curve has two more poles than the piece has parameters, so a piece crossed by
            // nothing, with its two ends only, has four. The loop below compares the first
            // params.size() poles with the surface.
            ASSERT_EQ(curve->getNumberOfPoles(), r.params.size() + 2);
            for (std::size_t k = 0; k < r.params.size(); ++k) {
                // A piece keeps one coordinate fixed: along V it is u, taken from a.x, and
                // otherwise it is v, taken from a.y. params holds the moving coordinate.
                const P2 at = r.alongV ? P2(r.a.x, r.params[k]) : P2(r.params[k], r.a.y);
                EXPECT_LT(curve->getPole(static_cast<OdUInt32>(k)).distanceTo(nurbs.evalPoint(at.x, at.y)), 1e-12);
                // No piece runs across the crease.
                if (!r.alongV && k > 0) {
                    EXPECT_FALSE(r.params[k - 1] < 0.5 - 1e-12 && r.params[k] > 0.5 + 1e-12);
                }
                if (k == 0) continue;
                const P2 from = r.alongV ? P2(r.a.x, r.params[k - 1]) : P2(r.params[k - 1], r.a.y);
                // Each stretch between two neighbouring parameters goes to the checker on its own,
                // so a curve that jumped over a hole would show up as a stretch outside the
                // domain.
                o << "piece " << from.x << ' ' << from.y << ' ' << at.x << ' ' << at.y << '\n';
            }
        }
        EXPECT_EQ(boundaries, c.hole ? c.boundaries.size() : c.boundaries.size());
        // -1 cannot be taken for a good result, as 0 is the value that passes.
        int outside = -1, tested = 0;
        const std::string check = runCheck("--rules", o.str());
        std::printf("%s: rule stretches outside the trim, tested: %s", c.name, check.c_str());
        ASSERT_EQ(std::sscanf(check.c_str(), "%d %d", &outside, &tested), 2) << check;
        EXPECT_EQ(outside, 0) << check;
        EXPECT_GT(tested, 40) << check;
    }
}

// Lines through loop vertices keep their parity: a diamond hole whose top and bottom corners lie
// on the level u = 0.5, a level along the rectangle's edge, a level through a side corner only.
TEST(BSplineSurfaceExplode, IsoLinesThroughLoopVerticesAndCreases) {
    bs::Polylines loops = {{P2(0, 0), P2(0, 1), P2(1, 1), P2(1, 0), P2(0, 0)},
                           {P2(0.5, 0.2), P2(0.7, 0.5), P2(0.5, 0.8), P2(0.3, 0.5), P2(0.5, 0.2)}};
    bs::Polylines iso;
    // Negative levels are flagged knots and count by magnitude, so -0.3 and -1.0 give lines at 0.3
    // and 1. The results are in ascending order, not in the order of the input.
    bs::trimIsoLines(loops, {0.0, -0.3, 0.5, 0.6, -1.0}, iso, true);
    ASSERT_EQ(iso.size(), 5u);
    // Points go in pairs, each pair one visible piece. At u = 0.6 the diamond's right-hand edges,
    // from (0.5, 0.2) to (0.7, 0.5) and on to (0.5, 0.8), are met at v = 0.35 and 0.65, so the
    // line stops there and starts again.
    const std::vector<std::vector<P2>> expected = {
        {P2(0, 0), P2(0, 1)},
        {P2(0.3, 0), P2(0.3, 1)},  // touches the diamond's left corner: one piece
        {P2(0.5, 0), P2(0.5, 0.2), P2(0.5, 0.8), P2(0.5, 1)},
        {P2(0.6, 0), P2(0.6, 0.35), P2(0.6, 0.65), P2(0.6, 1)},
        {P2(1, 0), P2(1, 1)},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(iso[i].size(), expected[i].size());
        for (std::size_t k = 0; k < expected[i].size(); ++k) EXPECT_LT(iso[i][k].distanceTo(expected[i][k]), 1e-12);
    }
    // The crossings went into the diamond: 0.6 twice, 0.3 and 0.5 at its corners.
    EXPECT_GT(loops[1].size(), 5u);
    // Two creases inside a piece split it in three, in order; a piece ending on a crease stays.
    bs::Polylines pieces = {{P2(0.5, 0.1), P2(0.5, 0.9)}, {P2(0.2, 0.0), P2(0.2, 0.4)}};
    // The ends repeat three times, so the order is 3, and a knot repeated twice already makes a
    // crease: 0.4 as well as 0.6. The piece from 0.1 to 0.9 becomes 0.1 to 0.4, 0.4 to 0.6 and 0.6
    // to 0.9, each cut point stored twice.
    bs::splitIsoLinesAtCreases({0, 0, 0, 0.4, 0.4, 0.6, 0.6, 0.6, 1, 1, 1}, pieces, true);
    const std::vector<P2> split = {P2(0.5, 0.1), P2(0.5, 0.4), P2(0.5, 0.4), P2(0.5, 0.6), P2(0.5, 0.6), P2(0.5, 0.9)};
    EXPECT_EQ(pieces[0], split);
    EXPECT_EQ(pieces[1], (std::vector<P2>{P2(0.2, 0.0), P2(0.2, 0.4)}));
}

TEST(BSplineSurfaceExplode, RuleCurveAndBoundaryCurveShapes) {
    Spec s;
    s.orderU = s.orderV = 2, s.nu = s.nv = 2;
    OdDgBSplineSurfacePtr e = makeSurface(s);
    const bs::NurbSurfaceData d = bs::surfaceData(*e->surface());
    OdGeNurbSurface nurbs;
    bs::buildNurbSurface(d, nurbs);
    OdRxObjectPtrArray out;
    // No crossings: 4 poles and knots 0 0 0 0 1 1 1 1; three inner crossings: 7 poles, 11 knots.
    bs::makeRuleCurve(P2(0.5, 0), P2(0.5, 1), nurbs, {}, true, e.get(), out);
    // The crossing lines meet u = 0.5 at v = 0.2, 0.7 and 0.4, deliberately unsorted and with an
    // empty polyline at the end. The knots checked below must come out in order.
    const bs::Polylines across = {{P2(0, 0.2), P2(1, 0.2)}, {P2(0, 0.7), P2(1, 0.7), P2(0, 0.4), P2(1, 0.4)}, {}};
    bs::makeRuleCurve(P2(0.5, 0), P2(0.5, 1), nurbs, across, true, e.get(), out);
    ASSERT_EQ(out.size(), 2u);
    OdDgBSplineCurve3dPtr plain = OdDgBSplineCurve3d::cast(out[0].get());
    OdDgBSplineCurve3dPtr crossed = OdDgBSplineCurve3d::cast(out[1].get());
    EXPECT_EQ(plain->getNumberOfPoles(), 4u);
    EXPECT_EQ(plain->getNumberOfKnots(), 8u);
    EXPECT_EQ(crossed->getNumberOfPoles(), 7u);
    ASSERT_EQ(crossed->getNumberOfKnots(), 11u);
    // The curve has order 4, so there are four more knots than poles: 7 + 4 = 11. The three
    // crossings become the interior knots.
    const double knots[] = {0, 0, 0, 0, 0.2, 0.4, 0.7, 1, 1, 1, 1};
    for (OdUInt32 i = 0; i < 11; ++i) EXPECT_NEAR(crossed->getKnot(i), knots[i], 1e-15);
    // Four boundary points, three segments: fifteen vertices.
    bs::makeBoundaryCurve(e.get(), {P2(0, 0), P2(1, 0), P2(1, 1), P2(0, 1)}, nurbs, out);
    // A boundary of a single point has no segment and adds nothing, so the array still holds three
    // objects afterwards.
    bs::makeBoundaryCurve(e.get(), {P2(0, 0)}, nurbs, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(OdDgLineString3d::cast(out[2].get())->getVerticesCount(), 15u);
}

// ---- goldens ----

struct Drawn {
    std::string text;
};

// Draws the elements into a recorder and returns the log as text. The hostile tests pass surfaces
// that cannot be drawn and still need the text back, so this uses drawCatching.
std::string drawnText(dgn::testing::MemoryDesign& d, const std::vector<OdDgElementPtr>& elements) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    OdDgViewPtr view = OdDgView::createObject();
    context.setView(view.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdDgElementPtr& e : elements) recorder.drawCatching(e.get());
    // The context lets go of the database before it is destroyed. The log belongs to the recorder
    // and can still be read afterwards.
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

TEST(BSplineSurfaceGolden, ShadedAndExploded) {
    // Three poles of order 3 in each direction form a single span without interior knots, which
    // keeps the recorded logs small.
    auto small = [] {
        Spec s;
        s.orderU = s.orderV = 3, s.nu = s.nv = 3;
        return makeSurface(s);
    };
    {
        dgn::testing::MemoryDesign d(true);
        OdDgBSplineSurfacePtr plain = small();
        CADKIT_EXPECT_GOLDEN(drawnText(d, {d.add(plain)}), "surface_shaded.gilog");
    }
    {
        dgn::testing::MemoryDesign d(true);
        OdDgBSplineSurfacePtr trimmed = small();
        addBoundary(trimmed, {P2(0.3, 0.3), P2(0.3, 0.7), P2(0.7, 0.7), P2(0.7, 0.3)});
        CADKIT_EXPECT_GOLDEN(drawnText(d, {d.add(trimmed)}), "surface_trimmed.gilog");
    }
    {
        dgn::testing::MemoryDesign d(true);
        OdDgBSplineSurfacePtr trimmed = small();
        addBoundary(trimmed, {P2(0.3, 0.3), P2(0.3, 0.7), P2(0.7, 0.7), P2(0.7, 0.3)});
        OdRxObjectPtrArray parts;
        ASSERT_EQ(trimmed->doExplodeToElements(parts), eOk);
        std::vector<OdDgElementPtr> elements;
        // Each part joins the database before the drawing, because the context set up in drawnText
        // works on that database.
        for (const OdRxObjectPtr& p : parts) elements.push_back(d.add(OdDgElement::cast(p.get())));
        CADKIT_EXPECT_GOLDEN(drawnText(d, elements), "surface_exploded.gilog");
    }
}

// ---- pictures ----

// A top view of the box with a 10 % margin on an A4 page.
cadkit::record::LogView viewOf(const OdGeExtents3d& box) {
    cadkit::record::LogView view;
    const P c = box.center();
    view.target = c;
    // The camera stands above the centre at a positive height whatever the sign of z: for a centre
    // at z = -3 it is -3 + 3 + 10 = 10.
    view.position = c + OdGeVector3d::kZAxis * (std::fabs(c.z) + 10.0);
    double w = (box.maxPoint().x - box.minPoint().x) * 1.2, h = (box.maxPoint().y - box.minPoint().y) * 1.2;
    // Only the side that is too short for the page is enlarged, so nothing is cut off. A field of
    // 10 by 10 is too wide, and its height grows to about 14.15.
    if (w / h > 595.0 / 842.0)
        h = w * 842.0 / 595.0;
    else
        w = h * 595.0 / 842.0;
    view.fieldWidth = w;
    view.fieldHeight = h;
    view.background = 0xFFFFFF;
    return view;
}

std::string picture(dgn::testing::MemoryDesign& d, const std::vector<OdDgElementPtr>& elements,
                    const cadkit::record::LogView& view) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    static_cast<cadkit::record::LogCamera&>(options.view) = view;
    cadkit::record::GiRecorder recorder(&context, options);
    // The view record goes into the log ahead of the elements, so the renderer has the camera
    // before it meets any geometry.
    recorder.log().add(0, "view") = cadkit::record::viewRecord(view);
    for (const OdDgElementPtr& e : elements) recorder.draw(e.get());
    context.setDatabase(nullptr);
    return cadkit::render::renderLog(recorder.log().toText(), cadkit::render::Format::png);
}

// The number ImageMagick prints; -1 when it prints anything else (an error), so that a command
// that fails is never read as a count of 0.
long magick(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((cmd + " 2>&1").c_str(), "r"), pclose);
    char buf[128] = {};
    if (!pipe || !std::fgets(buf, sizeof buf, pipe.get())) return -1;
    // strtol leaves end at buf when there are no digits, which catches error messages. After the
    // number only white space may follow, so "12 px" gives -1 and "12" with a line break gives 12.
    char* end = nullptr;
    const long n = std::strtol(buf, &end, 10);
    if (end == buf || n < 0) return -1;
    while (*end == '\n' || *end == '\r' || *end == ' ') ++end;
    return *end ? -1 : n;
}

// Dark pixels of the picture, all of it or a square of 2r + 1 pixels about (x, y).
long ink(const std::string& png, long x = -1, long y = -1, long r = 0) {
    const std::string crop = x < 0 ? ""
                                   : " -crop " + std::to_string(2 * r + 1) + "x" + std::to_string(2 * r + 1) + "+" +
                                         std::to_string(x - r) + "+" + std::to_string(y - r) + " +repage";
    return magick("convert '" + png + "'" + crop +
                  " -colorspace gray -negate -threshold 50% -format '%[fx:round(mean*w*h)]' info:");
}

// The trimmed surface and its exploded iso-lines as a user sees them: both leave the hole blank
// and ink the surface round it; the lines lie on the shaded surface. Kept under DGN_LOOK_DIR.
TEST(BSplineSurfacePicture, TheHoleAndTheIsoLinesShow) {
    dgn::testing::MemoryDesign d(true);
    Spec s;
    s.knotsU = {0.5};
    s.knotsV = {0.3, 0.6};
    OdDgBSplineSurfacePtr e = makeSurface(s);
    addBoundary(e, circle(0.5, 0.5, 0.2, 48));
    d.add(e);
    OdRxObjectPtrArray parts;
    ASSERT_EQ(e->doExplodeToElements(parts), eOk);
    std::vector<OdDgElementPtr> lines;
    for (const OdRxObjectPtr& p : parts) lines.push_back(d.add(OdDgElement::cast(p.get())));
    OdGeExtents3d box;
    e->doGetGeomExtents(box);
    // Both pictures use this one view. That makes their pixels comparable one by one, which the
    // check for stray ink relies on.
    const cadkit::record::LogView view = viewOf(box);
    const std::string shaded = kEnv->host().writeFile("bsurface-trimmed.png", picture(d, {e}, view));
    const std::string exploded = kEnv->host().writeFile("bsurface-isolines.png", picture(d, lines, view));
    if (const char* look = std::getenv("DGN_LOOK_DIR")) {
        std::system(
            ("mkdir -p '" + std::string(look) + "' && cp '" + shaded + "' '" + exploded + "' '" + look + "'").c_str());
    }
    const long width = magick("identify -format %w '" + shaded + "'"),
               height = magick("identify -format %h '" + shaded + "'");
    ASSERT_GT(width, 100);
    OdGeNurbSurface nurbs;
    bs::buildNurbSurface(e.get(), nurbs);
    // Maps a surface parameter to a pixel through the same view. The vertical axis is turned over
    // because image rows count downwards: a point at the view's target lands in the middle.
    auto pixel = [&](double u, double v, long& x, long& y) {
        const P q = nurbs.evalPoint(u, v);
        x = long((q.x - (view.target.x - view.fieldWidth / 2)) / view.fieldWidth * width);
        y = long(((view.target.y + view.fieldHeight / 2) - q.y) / view.fieldHeight * height);
    };
    long hx, hy, sx, sy;
    pixel(0.5, 0.5, hx, hy);   // the hole's centre
    pixel(0.0, 0.45, sx, sy);  // on the surface's edge, off the hole
    for (const std::string& png : {shaded, exploded}) {
        SCOPED_TRACE(png);
        EXPECT_GT(ink(png), 2000);
        // The square of 13 by 13 pixels about the hole's centre must be blank in both pictures.
        EXPECT_EQ(ink(png, hx, hy, 6), 0);
        EXPECT_GT(ink(png, sx, sy, 12), 0);
    }
    // The iso-lines' ink lies on the shaded mesh's (within 1.5 pixels).
    const long stray = magick("convert '" + exploded + "' -colorspace gray -negate -threshold 50% \\( '" + shaded +
                              "' -colorspace gray -negate -threshold 50% -morphology Dilate Disk:1.5 -negate \\) "
                              "-compose Multiply -composite -format '%[fx:round(mean*w*h)]' info:");
    EXPECT_GE(stray, 0);  // the count was made (a failed command is -1, not 0)
    EXPECT_LT(stray, ink(exploded) / 50);
}

// ---- hostile surfaces ----

TEST(BSplineSurfaceHostile, BoundedAndReported) {
    struct Case {
        const char* name;
        std::function<OdDgBSplineSurfacePtr()> make;
        bool draws;
        // A surface left out of a drawing for its mesh's size still explodes.
        bool explodes = draws;
    } cases[] = {
        {"closed order 4 on 4 poles",
         [] {
             Spec s;
             // With as many poles as the order, the closed knots have to wrap round more than one
             // period, as in the last part of KnotCompletionTable.
             s.nu = 4, s.closedU = true;
             return makeSurface(s);
         },
         true},
        {"a boundary of 100000 points",
         [] {
             OdDgBSplineSurfacePtr e = makeSurface(Spec());
             addBoundary(e, circle(0.5, 0.5, 0.3, 100000));
             return e;
         },
         false, true},
        {"loops that cross",
         [] {
             OdDgBSplineSurfacePtr e = makeSurface(Spec());
             // The first loop crosses itself like a bow tie, and the two circles overlap each
             // other and it. The mesh still has to come out as a shell.
             addBoundary(e, {P2(0.1, 0.1), P2(0.9, 0.9), P2(0.9, 0.1), P2(0.1, 0.9)});
             addBoundary(e, circle(0.3, 0.5, 0.25, 20));
             addBoundary(e, circle(0.6, 0.5, 0.25, 20));
             return e;
         },
         true},
        {"a pole row missing",
         [] {
             OdDgBSplineSurfacePtr e = makeSurface(Spec());
             OdDgElementPtr row = e->surface()->poleRows[3].openElement(OdDg::kForWrite);
             // Emptying one row makes the U counts disagree, so the surface fails as a whole
             // although its other rows are intact.
             OdDgBSplinePoles3d::cast(row.get())->setNumberOfPoles(0);
             return e;
         },
         false},
        {"decreasing knots",
         [] {
             Spec s;
             // Two knots are the right interior count for 6 poles of order 4, so it is their
             // falling order alone that gets the surface refused.
             s.knotsU = {0.7, 0.2};
             s.nu = 6;
             return makeSurface(s);
         },
         false},
        {"fewer poles than the order",
         [] {
             Spec s;
             s.nu = 3;
             return makeSurface(s);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdDgBSplineSurfacePtr e = c.make();
        dgn::testing::MemoryDesign d(true);
        d.add(e);
        // The host keeps warnings from earlier cases and tests, which would otherwise be counted
        // for this surface.
        kEnv->host().clearWarnings();
        const std::string text = drawnText(d, {e});
        std::size_t warnings = 0;
        for (const OdString& w : kEnv->host().warnings())
            warnings += w.toUtf8().find(": not drawn") != std::string::npos;
        // Each surface ends in exactly one of two ways: a shell in the log and no warning, or no
        // shell and one warning.
        EXPECT_EQ(text.find("shell") != std::string::npos, c.draws) << text.substr(0, 400);
        EXPECT_EQ(warnings, c.draws ? 0u : 1u);
        OdRxObjectPtrArray parts;
        const OdResult r = e->doExplodeToElements(parts);
        EXPECT_EQ(r == eOk, c.explodes);
        if (!c.explodes) {
            EXPECT_EQ(r, eInvalidInput);
        }
        OdGeExtents3d box;
        // The call reports success even for a broken surface, so a caller has to ask the box
        // itself whether it holds anything.
        EXPECT_EQ(e->doGetGeomExtents(box), eOk);
        // A surface too large to draw still has its poles' extents; a broken one has none.
        EXPECT_EQ(box.isValidExtents(), c.explodes);
    }
    // Density 0 and 10^6 are clamped: the grid stays within 1001 levels.
    Spec s;
    OdDgBSplineSurfacePtr e = makeSurface(s);
    for (int density : {0, 1000000}) {
        const bs::SurfaceMesh m =
            bs::tessellateBSplineSurface(*e->surface(), false, bs::surfaceData(*e->surface()), density);
        EXPECT_GT(m.faces.size(), 0u);
        EXPECT_LT(m.points.size(), 1002u * 1002u * 8u);
    }
}

// Random surfaces of every kind the records allow (orders 2 to 7, closed or not, rational or
// not, stored knots of any count and order, boundaries anywhere, some of a point or two): each is
// drawn, exploded and measured, ending in a shell or a warning, parts or a kit error.
TEST(BSplineSurfaceHostile, RandomSurfacesEndCleanly) {
    // A fixed seed gives the same 400 surfaces on each run, so a failing round can be repeated.
    // One more call to next() anywhere shifts all the surfaces after it.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        // The multiplication is meant to wrap, which unsigned arithmetic defines. Dropping the 11
        // low bits leaves 53, the precision of a double, so the result is at least 0 and below 1.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    // Since next() stays below 1, pick(n) runs from 0 to n - 1 and can be used as an index or as a
    // chance of one in n.
    auto pick = [&](int n) { return static_cast<int>(next() * n); };
    dgn::testing::MemoryDesign d(true);
    int shells = 0, warnings = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Spec s;
        s.orderU = 2 + pick(6), s.orderV = 2 + pick(6);
        // Pole counts run from 1 to 12 and orders from 2 to 7, so many surfaces have fewer poles
        // than their order and must be refused cleanly.
        s.nu = 1 + pick(12), s.nv = 1 + pick(12);
        s.closedU = pick(3) == 0, s.closedV = pick(3) == 0, s.rational = pick(2) == 0;
        // None, the interior ones (sorted, a third of the time in order), or any count.
        auto knots = [&](std::vector<double>& k, int n, int order) {
            const int kind = pick(3);
            // n - order is negative when there are too few poles, so it is held at 0. The last
            // kind takes 0 to 11 knots whatever the grid needs.
            const int count = kind == 0 ? 0 : kind == 1 ? std::max(0, n - order) : pick(12);
            // One value in eight, on average, is negative and so lies outside the range 0 to 1.
            for (int i = 0; i < count; ++i) k.push_back(pick(8) ? next() : -next());
            // pick(3) is nonzero two times in three; those lists are sorted, and the rest keep
            // their random order.
            if (pick(3)) std::sort(k.begin(), k.end());
        };
        knots(s.knotsU, s.nu, s.orderU);
        knots(s.knotsV, s.nv, s.orderV);
        OdDgBSplineSurfacePtr e = makeSurface(s);
        e->setHole(pick(2) == 0);
        for (int b = pick(4); b > 0; --b) {
            std::vector<P2> points;
            // A loop has 1 to 30 points with both coordinates between -0.2 and 1.2, so it may
            // leave the parameter range, cross itself or be too short to enclose anything.
            for (int k = 1 + pick(30); k > 0; --k) points.emplace_back(next() * 1.4 - 0.2, next() * 1.4 - 0.2);
            addBoundary(e, points);
        }
        d.add(e);
        kEnv->host().clearWarnings();
        const std::string text = drawnText(d, {e});
        bool warned = false;
        for (const OdString& w : kEnv->host().warnings())
            warned = warned || w.toUtf8().find("does not build") != std::string::npos;
        // A surface must give either a shell or a warning. Both together, or neither, is a
        // failure.
        EXPECT_NE(text.find("shell") != std::string::npos, warned) << text.substr(0, 300);
        shells += !warned;
        warnings += warned;
        OdRxObjectPtrArray parts;
        const OdResult r = e->doExplodeToElements(parts);
        // Other codes would mean that a bad surface got past the checks into code that does not
        // expect it.
        EXPECT_TRUE(r == eOk || r == eInvalidInput || r == eInvalidIndex) << r;
        OdGeExtents3d box;
        EXPECT_EQ(e->doGetGeomExtents(box), eOk);
    }
    std::printf("%d shells, %d warnings\n", shells, warnings);
    // Both outcomes have to occur often enough, or the rounds would test only the drawing or only
    // the refusal.
    EXPECT_GT(shells, 15);
    EXPECT_GT(warnings, 15);
}

}  // namespace
