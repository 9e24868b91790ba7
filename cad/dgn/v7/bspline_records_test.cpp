// The B-spline run records over runs built word by word: the fields of curves and surfaces worked
// by hand from the words; the runs kept byte for byte through the writer; what `Create` and the
// setters make, encoded and read back through the readers; the interfaces' index rules and flag
// packing; and the hostile table, where a missing or damaged component never takes the element
// after it.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cadkit/Kit.h"
#include "platform/common/byte_order.h"
#include "v7/bspline_records.h"
#include "v7/read_loop.h"
#include "v7/testing/v7_builder.h"
#include "v7/writer.h"

using namespace dgn7::testing;

namespace {

// The stored long of the value 1.0. Integer division rounds its fractions down, so kOne / 2 is
// 1073741823 and decodes to 0.49999999976716936; that is why decoded knots and weights built from
// such fractions are mostly compared with a tolerance of 1e-9.
constexpr std::int32_t kOne = 2147483647;

// Builds one element of a run. The complex bit is on by default because the run readers take no
// component without it; a test turns `complex` off or `deleted` on to make an element that must
// stay outside the run.
Bytes component(int type, const Bytes& body, int level = 1, bool complex = true, bool deleted = false) {
    Display d;
    d.type = type;
    d.level = level;
    d.complex = complex;
    d.deleted = deleted;
    d.body = body;
    return displayElement(d);
}

Bytes longs(const std::vector<std::int32_t>& values) {
    Bytes b;
    for (std::int32_t v : values) putLong(b, v);
    return b;
}

// The count word is written as given and not derived from the coordinates, so a test can announce
// more poles than it supplies: a count of 9 over six longs holds just three 2D poles.
Bytes poleBody(std::uint16_t count, const std::vector<std::int32_t>& coordinates) {
    Bytes b;
    putWord(b, count);
    putBytes(b, longs(coordinates));
    return b;
}

// A header (27 or 24) with its words after the description length, then the components; the
// description length counts the words after it up to the end of the last component.
Bytes run(int type, const std::vector<std::uint16_t>& words, const std::vector<Bytes>& components, int level = 1,
          const Bytes& linkages = {}) {
    Display d;
    d.type = type;
    d.level = level;
    // Keeps the four bytes of the description length in place. They are filled in at byte 36
    // further down, once the sizes of all components are known.
    putLong(d.body, 0);
    for (std::uint16_t w : words) putWord(d.body, w);
    d.linkages = linkages;
    Bytes b = displayElement(d);
    // The 40 bytes left out are the 36 before the body and the description length itself; linkages
    // are inside b.size() and so are counted. For the rational 2D curve below, 6 header bytes and
    // components of 44, 62 and 48 bytes make 160 bytes, a stored length of 80 words.
    std::size_t total = b.size() - 40;
    for (const Bytes& c : components) total += c.size();
    Bytes length;
    putLong(length, std::int32_t(total / 2));
    std::copy(length.begin(), length.end(), b.begin() + 36);
    for (const Bytes& c : components) putBytes(b, c);
    return b;
}

// The element placed after a run to show where the run ended. Its type 3 and level 9 are what the
// tests look for: a reader that took too much would swallow it, and one that lost its place would
// not find it whole. A 3D design needs six longs here, a 2D one four.
Bytes line(bool is3d) {
    Display d;
    d.type = 3;
    d.level = 9;
    for (std::int32_t v : {1, 2, 3, 4}) putLong(d.body, v);
    if (is3d) putLong(d.body, 5), putLong(d.body, 6);
    return displayElement(d);
}

// The settings element comes first, so the run under test is record 1 of the list. The end mark is
// the file's last two bytes, which the byte comparisons leave off.
Bytes design(const std::vector<Bytes>& elements, bool is3d) {
    Settings s;
    s.is3d = is3d;
    Bytes file = settingsElement(s);
    for (const Bytes& e : elements) putBytes(file, e);
    putBytes(file, endOfDesign());
    return file;
}

// Returns the repair bits the stream gathered, 0 when nothing had to be cut or was missing. Tests
// that ignore the result check just the records.
unsigned readAll(const Bytes& file, CIsffRecordsList& list) {
    CIsffInStream in(file.data(), file.size());
    readRecords(in, -1, list, -1);
    return in.repairs;
}

// The stream must be rewound before reading, since writing leaves its position at the end. An
// empty stream skips the read, as there is no buffer to read into.
Bytes memoryBytes(OdMemoryStream& mem) {
    Bytes out(std::size_t(mem.length()));
    mem.rewind();
    if (!out.empty()) mem.getBytes(out.data(), OdUInt32(out.size()));
    return out;
}

// Gives the records without an end-of-design mark: a caller appends endOfDesign() before reading
// the bytes again, or compares them with a file less its last two bytes. The dimension set on the
// stream applies to records that carry none of their own.
Bytes written(CIsffRecordsList& list, bool is3d) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    out.is3d = is3d;
    writeRecords(out, &list);
    out.finishElement();
    return memoryBytes(*mem);
}

// The 2D curve: order 4 (params 0x0012 | rational 0x40), 3 poles, knots 0.5 and 0.25, weights.
Bytes rationalCurve2d() {
    // The high byte of 0x0352 adds curve type 3. The low byte 0x52 is bit 6 (rational), bit 4
    // (displayed) and 2 in the order bits, hence order 4. The words 3 and 2 are the pole and knot
    // counts.
    return run(27, {0x0352, 3, 2},
               {component(26, longs({kOne / 2, kOne / 4})), component(21, poleBody(3, {10, 20, 30, 40, -50, 60})),
                component(28, longs({kOne, kOne / 2, kOne}))},
               4);
}

TEST(V7BSplineRecords, CurveFieldsFromTheirWords) {
    struct Case {
        const char* what;
        bool is3d;
        Bytes element;
        std::uint16_t params;
        std::vector<double> knots;
        std::vector<OdGePoint3d> poles;
        std::vector<double> weights;
        int order;
        bool closed, rational, displayed, polygon;
        int curveType;
    };
    const Case cases[] = {
        {"rational 2D with knots",
         false,
         rationalCurve2d(),
         0x0352,
         {0.5, 0.25},
         {{10, 20, 0}, {30, 40, 0}, {-50, 60, 0}},
         {1.0, 0.5, 1.0},
         4,
         false,
         true,
         true,
         false,
         3},
        // 0x0011: order 3, displayed; the knot count 5 announced but no knot element follows.
        {"knots announced, none there",
         false,
         run(27, {0x0011, 2, 5}, {component(21, poleBody(2, {1, 2, 3, 4}))}),
         0x0011,
         {},
         {{1, 2, 0}, {3, 4, 0}},
         {},
         3,
         false,
         false,
         true,
         false,
         0},
        {"closed 3D, polygon shown",
         true,
         run(27, {0x00A2, 2, 0}, {component(21, poleBody(2, {1, 2, 3, -4, -5, -6}))}),
         0x00A2,
         {},
         {{1, 2, 3}, {-4, -5, -6}},
         {},
         4,
         true,
         false,
         false,
         true,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIsffRecordsList list;
        readAll(design({c.element, line(c.is3d)}, c.is3d), list);
        // Three records also prove that the components stayed in the run: a pole, knot or weight
        // element left to the read loop would raise the count.
        ASSERT_EQ(list.count(), 3);  // settings, the curve, the line
        auto* curve = dynamic_cast<CIsffBSplineCurve*>(list.getAt(1));
        ASSERT_TRUE(curve);
        auto* i = static_cast<I_dgBSplineCurve*>(curve->getTypeInterface());
        EXPECT_EQ(curve->params, c.params);
        EXPECT_EQ(i->getOrder(), c.order);
        EXPECT_EQ(i->isClosed(), c.closed);
        EXPECT_EQ(i->isRational(), c.rational);
        EXPECT_EQ(i->isCurveDisplayed(), c.displayed);
        EXPECT_EQ(i->isPolygonDisplayed(), c.polygon);
        EXPECT_EQ(i->getCurveType(), c.curveType);
        ASSERT_EQ(i->getKnotCount(), c.knots.size());
        // The largest rounding here comes from kOne / 4, which falls 0.75 of a unit short of a
        // quarter, about 3.5e-10, and so stays inside the tolerance.
        for (OdUInt32 k = 0; k < c.knots.size(); ++k) EXPECT_NEAR(i->getKnot(k), c.knots[k], 1e-9);
        ASSERT_EQ(i->getPoleCount(), c.poles.size());
        for (OdUInt32 k = 0; k < c.poles.size(); ++k) EXPECT_EQ(i->getPole(k), c.poles[k]);
        ASSERT_EQ(i->getWeightCount(), c.weights.size());
        for (OdUInt32 k = 0; k < c.weights.size(); ++k) EXPECT_NEAR(i->getWeight(k), c.weights[k], 1e-9);
        // The first index past the end is refused. Reading a pole does not bring the index into
        // range as setPole does.
        EXPECT_THROW(i->getPole(OdUInt32(c.poles.size())), OdError);
        EXPECT_EQ(list.getAt(2)->getType(), 3);
    }
}

// The parts stand in the order the reader expects: knots, boundaries, then each pole row followed
// at once by its weights when rational. That makes 8 elements when rational and 6 when not, the
// numbers the field test counts in `run`.
Bytes surfaceRun(bool rational) {
    // u: order 3 (1), displayed (0x10), rational (0x40); v: order 4 (2), closed (0x80). Two rows of
    // three poles, one u knot and two v knots, two boundaries (the first in two elements).
    std::vector<Bytes> parts = {component(26, longs({kOne / 2, kOne / 4, kOne / 8})),
                                component(25,
                                          [] {
                                              Bytes b;
                                              putWord(b, 1);
                                              putWord(b, 1);
                                              putBytes(b, longs({1073741823, 0}));
                                              return b;
                                          }()),
                                component(25,
                                          [] {
                                              Bytes b;
                                              putWord(b, 2);
                                              putWord(b, 2);
                                              putBytes(b, longs({0, kOne, kOne, 0}));
                                              return b;
                                          }()),
                                component(25, [] {
                                    Bytes b;
                                    putWord(b, 1);
                                    putWord(b, 1);
                                    putBytes(b, longs({kOne, kOne}));
                                    return b;
                                }())};
    parts.push_back(component(21, poleBody(3, {0, 0, 0, 10, 0, 1, 20, 0, 2})));
    if (rational) parts.push_back(component(28, longs({kOne, kOne / 2, kOne})));
    parts.push_back(component(21, poleBody(3, {0, 10, 3, 10, 10, 4, 20, 10, 5})));
    if (rational) parts.push_back(component(28, longs({kOne / 4, kOne, kOne / 4})));
    const std::uint16_t u = rational ? 0x0051 : 0x0011;
    // In order: u parameters, 3 poles per row, 1 u knot, 7 u rules, v parameters, 2 rows, 2 v
    // knots, 9 v rules and 2 boundaries. The boundary count is 2 although three boundary elements
    // follow, because it counts boundaries and not elements.
    return run(24, {u, 3, 1, 7, 0x0082, 2, 2, 9, 2}, parts, 6);
}

TEST(V7BSplineRecords, SurfaceFieldsFromTheirWords) {
    for (bool rational : {true, false}) {
        SCOPED_TRACE(rational ? "rational" : "not rational");
        CIsffRecordsList list;
        EXPECT_EQ(readAll(design({surfaceRun(rational), line(true)}, true), list), 0u);
        ASSERT_EQ(list.count(), 3);
        auto* s = dynamic_cast<CIsffBSplineSurface*>(list.getAt(1));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->run.size(), rational ? 8u : 6u);
        // Bit 15 is set beforehand to show that getFlags merges its bits into the caller's word
        // and leaves this one alone.
        OdUInt16 flags = 0x8000;
        s->getFlags(flags);
        // u order 3, v order 4, displayed (10), rational (12), closed in v (14), bit 15 kept.
        EXPECT_EQ(flags, OdUInt16(0x8000 | 3 | (4 << 5) | 0x0400 | (rational ? 0x1000 : 0) | 0x4000));
        EXPECT_EQ(s->getURuleCount(), 7u);
        EXPECT_EQ(s->getVRuleCount(), 9u);
        int u = 0, v = 0;
        s->getPoleCounts(u, v);
        EXPECT_EQ(u, 3);
        EXPECT_EQ(v, 2);
        // The first index runs along a row and the second picks the row, so (2, 1) is the third
        // pole of the second pole element.
        EXPECT_EQ(s->getPole(2, 1), OdGePoint3d(20, 10, 5));
        EXPECT_NEAR(s->getWeight(1, 0), rational ? 0.5 : 1.0, 1e-9);
        EXPECT_NEAR(s->getWeight(2, 1), rational ? 0.25 : 1.0, 1e-9);
        s->getKnotCounts(u, v);
        EXPECT_EQ(u, 1);
        EXPECT_EQ(v, 2);
        EXPECT_NEAR(s->getUKnot(0), 0.5, 1e-9);
        // The u and v knots share one element, so v knot 1 is its third long, after one u knot and
        // v knot 0.
        EXPECT_NEAR(s->getVKnot(1), 0.125, 1e-9);
        ASSERT_EQ(s->getBoundaryCount(), 2u);
        // Boundary 1 gathers the points of both its elements.
        ASSERT_EQ(s->getBoundaryPointCount(0), 2u);
        EXPECT_EQ(s->getBoundaryPointCount(1), 2u);
        double bu = 0, bv = 0;
        s->getBoundaryPoint(0, 0, bu, bv);
        // Compared as a double to pin the divisor: 1073741823 over 2147483647 gives this value,
        // while a divisor of 2147483648 would give 0.49999999953.
        EXPECT_DOUBLE_EQ(bu, 0.49999999976716936);
        s->getBoundaryPoint(0, 1, bu, bv);
        // Point 1 comes from the third boundary element, whose pair is (kOne, kOne).
        EXPECT_DOUBLE_EQ(bv, 1.0);
        EXPECT_THROW(s->getPole(3, 0), OdError);
        EXPECT_THROW(s->getBoundaryPointCount(2), OdError);
        EXPECT_EQ(list.getAt(2)->getType(), 3);
    }
}

TEST(V7BSplineRecords, ReadRunsGoOutByteForByte) {
    // Linkages on the header, a curve type and flags nothing interprets: all kept.
    for (bool is3d : {false, true}) {
        SCOPED_TRACE(is3d ? "3D" : "2D");
        std::vector<Bytes> elements = {
            run(27, {0xAB73, 2, 0},
                {component(21, is3d ? poleBody(2, {1, 2, 3, 4, 5, 6}) : poleBody(2, {1, 2, 3, 4})),
                 component(28, longs({kOne, 7}))},
                3, fillLinkage(5)),
            line(is3d)};
        // The surface goes into the 3D design alone, since its pole bodies hold three longs per
        // pole. Placed in front, it becomes both elements[0] and record 1, so the size check below
        // measures the surface in 3D and the curve in 2D.
        if (is3d) elements.insert(elements.begin(), surfaceRun(true));
        const Bytes file = design(elements, is3d);
        CIsffRecordsList list;
        ASSERT_EQ(readAll(file, list), 0u);
        const Bytes back = written(list, is3d);
        EXPECT_EQ(back, Bytes(file.begin(), file.end() - 2));
        // The size reported for a run record covers the header and all elements after it, because
        // elements[0] holds the whole run.
        EXPECT_EQ(recordWrittenSize(list.getAt(1), is3d), elements[0].size());
    }
}

TEST(V7BSplineRecords, CreatedAndChangedRecordsReadBack) {
    CIsffRecordsList list;
    auto* curve = dynamic_cast<CIsffBSplineCurve*>(list.Create(27, 9));
    auto* surface = dynamic_cast<CIsffBSplineSurface*>(list.Create(24, 9));
    ASSERT_TRUE(curve && surface);
    EXPECT_TRUE(curve->isDeleted());
    EXPECT_EQ(curve->getLevel(), 1);
    EXPECT_EQ(curve->params, 0x0011u);
    EXPECT_FALSE(surface->isDeleted());
    EXPECT_EQ(surface->getLevel(), 9);
    // A created curve carries the deleted bit until its caller clears it; a created surface does
    // not.
    curve->setUndeleted(true);

    curve->setOrder(5);
    curve->setClosed(false);
    curve->setRational(true);
    curve->setCurveType(0x2C);
    curve->setPoleCount(5);
    for (int i = 0; i < 5; ++i) curve->setPole(i, OdGePoint3d(100.0 * i, 50.0 - i, 0));
    curve->setKnotCount(1);
    curve->setKnot(0, 0.5);
    curve->setWeightCount(5);
    for (OdUInt32 i = 0; i < 5; ++i) curve->setWeight(i, 1.0 - 0.1 * i);
    curve->symbology = 0x0312;

    // The five-bit fields take the orders themselves, 3 and 4, whereas the parameter words keep
    // order - 2. The other bits are displayed, rational and closed in u.
    surface->setFlags(OdUInt16(3 | (4 << 5) | 0x0400 | 0x1000 | 0x2000));
    surface->setRuleCounts(3, 4);
    surface->setPoleCounts(3, 4);
    for (OdUInt16 v = 0; v < 4; ++v)
        for (OdUInt16 u = 0; u < 3; ++u) {
            surface->setPole(u, v, OdGePoint3d(u * 10.0, v * 10.0, (u + v) % 2));
            surface->setWeight(u, v, u == 1 ? 0.5 : 1.0);
        }
    // With both counts 0 no knot element is written, which puts the boundary elements first in the
    // run. The check of the pole row's range further down relies on this.
    surface->setKnotCounts(0, 0);
    surface->setBoundaryCount(1);
    surface->setBoundaryPointCount(0, 152);  // two boundary elements, 151 and 1 points
    for (OdUInt16 k = 0; k < 152; ++k) surface->setBoundaryPoint(0, k, k / 152.0, 0.25);

    const Bytes file = [&] {
        Bytes b = settingsElement({.is3d = true});
        putBytes(b, written(list, true));
        putBytes(b, endOfDesign());
        return b;
    }();
    // The description length: the words after it to the end of the run (curve: header, pole
    // and weight elements; the knot element).
    const std::size_t curveAt = settingsElement({.is3d = true}).size();
    // The long is stored high word first while each word is little-endian, so the two halves are
    // loaded apart and joined.
    const std::uint32_t words = (std::uint32_t(load_le16(&file[curveAt + 36])) << 16) | load_le16(&file[curveAt + 38]);
    // Header 46 bytes (36, the length long and three words), knot element 40, pole element 98 and
    // weight element 56, together 240. Less the first 40 bytes and halved, the stored length is
    // 100 words.
    const std::size_t curveBytes = 46 + (36 + 4) + (36 + 2 + 5 * 12) + (36 + 20);
    EXPECT_EQ(words, (curveBytes - 40) / 2);

    CIsffRecordsList back;
    EXPECT_EQ(readAll(file, back), 0u);
    ASSERT_EQ(back.count(), 3);
    auto* c = dynamic_cast<CIsffBSplineCurve*>(back.getAt(1));
    auto* s = dynamic_cast<CIsffBSplineSurface*>(back.getAt(2));
    ASSERT_TRUE(c && s);
    EXPECT_EQ(c->run.size(), 3u);
    for (const CIsffRunElement& e : c->run) EXPECT_TRUE(e.headerWord & dgn7::kComplexBit);
    // The displayed bit 0x10 was never set here: it comes from the 0x0011 of a created curve.
    // setOrder(5) replaced the order bits 1 with 3 and left the others as they were.
    EXPECT_EQ(c->params, OdUInt16(0x2C00 | 0x40 | 0x10 | 3));
    EXPECT_EQ(c->getOrder(), 5);
    EXPECT_EQ(c->symbology, 0x0312u);
    ASSERT_EQ(c->getPoleCount(), 5u);
    EXPECT_EQ(c->getPole(4), OdGePoint3d(400, 46, 0));
    EXPECT_NEAR(c->getKnot(0), 0.5, 1e-9);
    ASSERT_EQ(c->getWeightCount(), 5u);
    EXPECT_NEAR(c->getWeight(3), 0.7, 1e-9);
    OdUInt16 flags = 0;
    s->getFlags(flags);
    EXPECT_EQ(flags, OdUInt16(3 | (4 << 5) | 0x0400 | 0x1000 | 0x2000));
    EXPECT_EQ(s->vParams >> 8, 0xB2);
    int u = 0, v = 0;
    s->getPoleCounts(u, v);
    EXPECT_EQ(u, 3);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(s->getPole(2, 3), OdGePoint3d(20, 30, 1));
    EXPECT_NEAR(s->getWeight(1, 2), 0.5, 1e-9);
    ASSERT_EQ(s->getBoundaryCount(), 1u);
    EXPECT_EQ(s->getBoundaryPointCount(0), 152u);
    std::size_t boundaryElements = 0;
    // The element type is the low seven bits of the header word's high byte; the mask drops the
    // top bit so that it cannot alter the comparison.
    for (const CIsffRunElement& e : s->run) boundaryElements += ((e.headerWord >> 8) & 0x7F) == 25;
    EXPECT_EQ(boundaryElements, 2u);
    // The row's own range: the box of its poles.
    const CIsffRunElement& row = s->run[2];
    EXPECT_EQ((row.headerWord >> 8) & 0x7F, 21);
    EXPECT_EQ(load_le16(&row.bytes[14]), 20u);  // high x, low word of the range long
}

TEST(V7BSplineRecords, AReadRunChangedIsEncodedAgain) {
    const Bytes file = design({run(27, {0x0352, 3, 2},
                                   {component(26, longs({kOne / 2, kOne / 4})),
                                    component(21, poleBody(3, {10, 20, 1, 30, 40, 2, -50, 60, 3})),
                                    component(28, longs({kOne, kOne / 2, kOne}))},
                                   4, fillLinkage(5)),
                               surfaceRun(true), line(true)},
                              true);
    CIsffRecordsList list;
    ASSERT_EQ(readAll(file, list), 0u);
    auto* curve = dynamic_cast<CIsffBSplineCurve*>(list.getAt(1));
    auto* surface = dynamic_cast<CIsffBSplineSurface*>(list.getAt(2));
    ASSERT_TRUE(curve && surface);
    // One setter call marks the whole record as changed, so even the knots, weights and linkages
    // nobody touched go through the encoder. The checks after reading back are mostly about those.
    curve->setPole(1, OdGePoint3d(-7, -8, -9));
    surface->setWeight(1, 1, 0.125);
    Bytes again = written(list, true);  // the settings record too
    putBytes(again, endOfDesign());
    EXPECT_NE(again, file);
    CIsffRecordsList back;
    ASSERT_EQ(readAll(again, back), 0u);
    ASSERT_EQ(back.count(), 4);
    auto* c = dynamic_cast<CIsffBSplineCurve*>(back.getAt(1));
    auto* s = dynamic_cast<CIsffBSplineSurface*>(back.getAt(2));
    ASSERT_TRUE(c && s);
    EXPECT_EQ(c->params, 0x0352u);
    // The stored longs are compared rather than doubles, so a knot that shifted by a single unit
    // while being encoded would show.
    EXPECT_EQ(c->knots, curve->knots);
    EXPECT_EQ(c->weights, curve->weights);
    ASSERT_EQ(c->getPoleCount(), 3u);
    EXPECT_EQ(c->getPole(1), OdGePoint3d(-7, -8, -9));
    EXPECT_EQ(c->getPole(2), OdGePoint3d(-50, 60, 3));
    EXPECT_EQ(c->getFillColor(), 5);  // the header's linkage kept
    EXPECT_EQ(c->getLevel(), 4);
    EXPECT_NEAR(s->getWeight(1, 1), 0.125, 1e-9);
    EXPECT_NEAR(s->getWeight(2, 1), 0.25, 1e-9);
    // The decoded boundaries are compared, not the elements that held them: boundary 1 was read
    // from two elements, and how its two points are divided among elements when encoded does not
    // matter here.
    EXPECT_EQ(s->boundaries.size(), surface->boundaries.size());
    EXPECT_EQ(s->getBoundaryPointCount(0), 2u);
    EXPECT_EQ(s->uKnots, surface->uKnots);
    EXPECT_EQ(s->vKnots, surface->vKnots);
    EXPECT_EQ(s->poles, surface->poles);
    EXPECT_EQ(back.getAt(3)->getType(), 3);
}

TEST(V7BSplineRecords, InterfaceRules) {
    CIsffBSplineCurve curve(dgn7::headerWord(27, 1));
    EXPECT_THROW(curve.setPole(0, OdGePoint3d()), OdError);  // no poles
    curve.setPoleCount(5);
    // Of five poles, index 7 becomes 4 and index -3 becomes 0. The index is a signed 64-bit value
    // so that negative ones reach this rule instead of wrapping to large numbers.
    curve.setPole(7, OdGePoint3d(7, 0, 0));  // open: clamped to the last
    curve.setPole(-3, OdGePoint3d(-3, 0, 0));
    EXPECT_EQ(curve.getPole(4).x, 7);
    EXPECT_EQ(curve.getPole(0).x, -3);
    curve.setClosed(true);
    // The same index 7 now lands on pole 2, since 7 modulo 5 is 2.
    curve.setPole(7, OdGePoint3d(2, 0, 0));  // closed: modulo the count
    EXPECT_EQ(curve.getPole(2).x, 2);
    // 17 is the highest order the four bits hold, stored as 15. The next one, 18, gives 16 & 0xF =
    // 0, which reads back as order 2.
    EXPECT_EQ(curve.setOrder(17), 15);
    EXPECT_EQ(curve.setOrder(18), 0);  // wraps into the four bits
    curve.setCurveType(0xFF);
    // The low byte survives a change of curve type: 0x80 is closed, 0x10 is displayed from the
    // initial 0x0011, and the order bits are 0 after the call above.
    EXPECT_EQ(curve.params & 0xFF, 0x0090u);
    // Setting the rational flag alone makes no weights.
    curve.setRational(true);
    EXPECT_EQ(curve.getWeightCount(), 0u);
    curve.setWeightCount(1);
    // Scaled, this value is far outside a 32-bit integer, and converting such a double in C++ is
    // undefined, so the range has to be limited before the conversion.
    curve.setWeight(0, 1e300);  // clamped, never undefined
    EXPECT_EQ(curve.weights[0], 2147483647);

    CIsffBSplineSurface surface(dgn7::headerWord(24, 1));
    int u = 0, v = 0;
    EXPECT_THROW(surface.getPoleCounts(u, v), OdError);
    EXPECT_DOUBLE_EQ(surface.getWeight(0, 0), 1.0);
    // Covers each u order that four bits can hold, 2 to 17, against v orders 2, 7, 12 and 17.
    // Order 17 needs five bits in the flags, so an overlap of the two fields would show here.
    for (int uo = 2; uo <= 17; ++uo)
        for (int vo = 2; vo <= 17; vo += 5) {
            const OdUInt16 in = OdUInt16(uo | (vo << 5) | 0x0800 | 0x4000);
            surface.setFlags(in);
            OdUInt16 out = 0;
            surface.getFlags(out);
            EXPECT_EQ(out, in);
        }
    // The words are set directly to test getFlags apart from setFlags. 0x0042 is rational with
    // order 4 and 0x0081 closed with order 3; the surface counts as rational although the v word
    // lacks bit 6, and the closed bit of the v word comes out as bit 14.
    surface.uParams = 0x0042;
    surface.vParams = 0x0081;
    OdUInt16 flags = 0;
    surface.getFlags(flags);
    EXPECT_EQ(flags, OdUInt16(4 | (3 << 5) | 0x1000 | 0x4000));
}

// The hostile table: each design ends with a line at level 9, which must read intact.
TEST(V7BSplineRecords, DamagedRunsLeaveTheNextElement) {
    // `repaired` says whether the read must report kCountPastElement, `runElements` how many
    // elements the run must have taken, and `check` may be empty when those two say enough.
    struct Case {
        const char* what;
        bool is3d;
        Bytes element;
        bool repaired;
        std::size_t runElements;
        std::function<void(CRecHeader&)> check;
    };
    // Casting to a reference throws on a record of another type, so a wrong record fails its case
    // instead of giving a null pointer to follow.
    const auto curveOf = [](CRecHeader& r) -> CIsffBSplineCurve& { return dynamic_cast<CIsffBSplineCurve&>(r); };
    const auto surfaceOf = [](CRecHeader& r) -> CIsffBSplineSurface& { return dynamic_cast<CIsffBSplineSurface&>(r); };
    const Case cases[] = {
        {"pole element missing", false, run(27, {0x0012, 4, 0}, {}), true, 0,
         [&](CRecHeader& r) { EXPECT_EQ(curveOf(r).getPoleCount(), 0u); }},
        {"weight element missing", false, run(27, {0x0052, 2, 0}, {component(21, poleBody(2, {1, 2, 3, 4}))}), true, 1,
         [&](CRecHeader& r) { EXPECT_EQ(curveOf(r).getWeightCount(), 0u); }},
        {"counts past their elements", false,
         run(27, {0x0052, 9, 6},
             {component(26, longs({1, 2})), component(21, poleBody(9, {1, 2, 3, 4, 5, 6})), component(28, longs({kOne}))}),
         true, 3,
         [&](CRecHeader& r) {
             // Each list is as long as the element that holds it allows: two knots of the 6
             // announced, three poles from six longs in 2D although both counts say 9, and one
             // weight.
             EXPECT_EQ(curveOf(r).getKnotCount(), 2u);
             EXPECT_EQ(curveOf(r).getPoleCount(), 3u);
             EXPECT_EQ(curveOf(r).getWeightCount(), 1u);
         }},
        {"a deleted pole element is not taken", false,
         run(27, {0x0012, 2, 0}, {component(21, poleBody(2, {1, 2, 3, 4}), 1, true, true)}), true, 0, nullptr},
        {"a pole element without the complex bit is not taken", false,
         run(27, {0x0012, 2, 0}, {component(21, poleBody(2, {1, 2, 3, 4}), 1, false)}), true, 0, nullptr},
        {"a pole element too short for its display header", false, run(27, {0x0012, 2, 0}, {element(0x2181, {1, 2})}),
         true, 0, nullptr},
        {"surface of 0 pole rows", true, run(24, {0x0011, 3, 0, 0, 0x0001, 0, 0, 0, 0}, {}), false, 0,
         [&](CRecHeader& r) { EXPECT_TRUE(surfaceOf(r).poles.empty()); }},
        {"surface with fewer rows than counted", true,
         run(24, {0x0011, 2, 0, 0, 0x0001, 3, 0, 0, 0}, {component(21, poleBody(2, {1, 2, 3, 4, 5, 6}))}), true, 1,
         [&](CRecHeader& r) { EXPECT_EQ(surfaceOf(r).poles.size(), 1u); }},
        {"boundary numbers 0 and past the count", true,
         run(24, {0x0011, 1, 0, 0, 0x0001, 1, 0, 0, 1},
             {component(25,
                        [] {
                            Bytes b;
                            putWord(b, 0);
                            putWord(b, 1);
                            putBytes(b, longs({1, 1}));
                            return b;
                        }()),
              component(25,
                        [] {
                            Bytes b;
                            putWord(b, 2);
                            putWord(b, 40);  // and a count past the element
                            putBytes(b, longs({1, 1}));
                            return b;
                        }()),
              component(21, poleBody(1, {7, 8, 9}))}),
         true, 3,
         [&](CRecHeader& r) {
             // The header allows one boundary, so numbers 0 and 2 both fall outside. Their
             // elements are of the expected type and are still kept in the run, which is why it
             // counts 3.
             EXPECT_TRUE(surfaceOf(r).boundaries.empty());  // no element names boundary 1
             EXPECT_EQ(surfaceOf(r).getPole(0, 0), OdGePoint3d(7, 8, 9));
         }},
        {"weight row missing: weighs 1", true,
         run(24, {0x0051, 1, 0, 0, 0x0001, 1, 0, 0, 0}, {component(21, poleBody(1, {7, 8, 9}))}), true, 1,
         [&](CRecHeader& r) { EXPECT_DOUBLE_EQ(surfaceOf(r).getWeight(0, 0), 1.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIsffRecordsList list;
        const unsigned repairs = readAll(design({c.element, line(c.is3d)}, c.is3d), list);
        EXPECT_EQ((repairs & dgn7::kCountPastElement) != 0, c.repaired);
        // The settings, the run, maybe the element not taken, and the line last, whole.
        ASSERT_GE(list.count(), 3);
        auto* head = dynamic_cast<CIsffBSplineRun*>(list.getAt(1));
        ASSERT_TRUE(head);
        EXPECT_EQ(head->run.size(), c.runElements);
        if (c.check) c.check(*head);
        I_dgRecHeader* last = list.getAt(list.count() - 1);
        EXPECT_EQ(last->getType(), 3);
        EXPECT_EQ(last->getLevel(), 9);
    }
    // A non-rational curve leaves a weight element after it to the loop; a curve at the end of
    // the design ends it.
    CIsffRecordsList list;
    readAll(design({run(27, {0x0012, 1, 0}, {component(21, poleBody(1, {1, 2})), component(28, longs({kOne}))}),
                    line(false)},
                   false),
            list);
    // Settings, curve, weight element and line. The complex bit on the weight element is not
    // enough for it to be taken: bit 6 is off in 0x0012, so the curve expects no weights.
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.getAt(2)->getType(), 28);
    CIsffRecordsList alone;
    readAll(design({run(27, {0x0012, 1, 0}, {})}, false), alone);
    // The end mark directly follows the header. The missing pole element must not keep the reader
    // from ending normally with the settings and the curve.
    EXPECT_EQ(alone.count(), 2);
}

// A header too short for its counts keeps its bytes and the components after it: the design is
// written back byte for byte, and the line after the run stays its own element.
TEST(V7BSplineRecords, ShortHeadersAreKeptAsRead) {
    struct Case {
        const char* what;
        bool is3d;
        Bytes element;
        std::size_t runElements;
    };
    const Case cases[] = {
        {"curve header of 4 words", false,
         run(27, {0x0052},
             {component(26, longs({1})), component(21, poleBody(1, {1, 2})), component(28, longs({kOne}))}),
         3},
        {"curve header without a body", false, component(27, {}, 1, false), 0},
        {"surface header before its boundary count", true,
         run(24, {0x0051, 1, 1, 0, 0x0001, 2, 0, 0},
             {component(26, longs({1})), component(25, longs({0x00010000})), component(21, poleBody(1, {7, 8, 9})),
              component(28, longs({kOne})), component(21, poleBody(1, {1, 2, 3})), component(28, longs({kOne}))}),
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = design({c.element, line(c.is3d)}, c.is3d);
        CIsffRecordsList list;
        readAll(file, list);
        ASSERT_EQ(list.count(), 3);
        auto* head = dynamic_cast<CIsffBSplineRun*>(list.getAt(1));
        ASSERT_TRUE(head);
        // Without its fixed fields the header yields no usable counts, so the record stays
        // undecoded, yet the components behind it are still gathered into the run. Writing such a
        // record depends on its kept bytes alone.
        EXPECT_FALSE(head->decoded);
        EXPECT_EQ(head->run.size(), c.runElements);
        EXPECT_EQ(list.getAt(2)->getType(), 3);
        EXPECT_EQ(written(list, c.is3d), Bytes(file.begin(), file.end() - 2));
    }
}

// The header's boundary count alone allocates nothing: the boundaries are those the run's
// boundary elements name, never more than there are of them; a header claiming more is told.
TEST(V7BSplineRecords, BoundaryCountBoundedByItsElements) {
    const auto boundary = [](std::uint16_t number) {
        Bytes b;
        putWord(b, number);
        putWord(b, 1);
        putBytes(b, longs({1, 2}));
        return component(25, b);
    };
    struct Case {
        const char* what;
        std::vector<Bytes> boundaries;
        std::size_t held;
    };
    // Each header claims 65535 boundaries. The list is as long as the highest number named, but no
    // longer than the number of boundary elements: one element naming 65535 gives 1, and elements
    // naming 1 and 3 give 2.
    const Case cases[] = {
        {"no boundary element", {}, 0},
        {"boundary 2 alone", {boundary(2)}, 1},
        {"boundary 65535 alone", {boundary(65535)}, 1},
        {"boundaries 1 and 3", {boundary(1), boundary(3)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> parts = c.boundaries;
        parts.push_back(component(21, poleBody(1, {7, 8, 9})));
        CIsffRecordsList list;
        const unsigned repairs =
            readAll(design({run(24, {0x0011, 1, 0, 0, 0x0001, 1, 0, 0, 65535}, parts), line(true)}, true), list);
        EXPECT_NE(repairs & dgn7::kCountPastElement, 0u);
        auto* s = dynamic_cast<CIsffBSplineSurface*>(list.getAt(1));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->boundaries.size(), c.held);
        EXPECT_EQ(s->getPole(0, 0), OdGePoint3d(7, 8, 9));
    }
}

// Every pole row holds the header's u pole count; one that says otherwise is cut to it and told.
TEST(V7BSplineRecords, PoleRowsBoundedByTheUCount) {
    CIsffRecordsList list;
    const unsigned repairs = readAll(
        design({run(24, {0x0011, 2, 0, 0, 0x0001, 2, 0, 0, 0},
                    {component(21, poleBody(1, {1, 2, 3})), component(21, poleBody(3, {1, 2, 3, 4, 5, 6, 7, 8, 9}))}),
                line(true)},
               true),
        list);
    EXPECT_NE(repairs & dgn7::kCountPastElement, 0u);
    auto* s = dynamic_cast<CIsffBSplineSurface*>(list.getAt(1));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->poles.size(), 2u);
    // A row with fewer poles than the u count of 2 is not filled up: it keeps its single pole, so
    // rows may differ in length after such a read. The row of three is cut to two.
    EXPECT_EQ(s->poles[0].size(), 1u);
    EXPECT_EQ(s->poles[1].size(), 2u);
    // Rows that agree with the header are no repair.
    CIsffRecordsList whole;
    EXPECT_EQ(readAll(design({run(24, {0x0011, 1, 0, 0, 0x0001, 2, 0, 0, 0},
                                  {component(21, poleBody(1, {1, 2, 3})), component(21, poleBody(1, {4, 5, 6}))}),
                              line(true)},
                             true),
                      whole),
              0u);
}

// A rational curve given more poles keeps a weight per pole (the new ones 1) and reads back
// rational with all of them.
TEST(V7BSplineRecords, MorePolesKeepTheirWeights) {
    CIsffRecordsList list;
    // The curve starts with three poles and the weights 1, 0.5 and 1. Growing to five poles must
    // add two weights of 1.0; with three weights left, the written weight element would be too
    // short for the pole count and the second read would report a repair.
    ASSERT_EQ(readAll(design({rationalCurve2d(), line(false)}, false), list), 0u);
    auto* curve = dynamic_cast<CIsffBSplineCurve*>(list.getAt(1));
    ASSERT_TRUE(curve);
    curve->setPoleCount(5);
    EXPECT_EQ(curve->getWeightCount(), 5u);
    Bytes again = written(list, false);
    putBytes(again, endOfDesign());
    CIsffRecordsList back;
    ASSERT_EQ(readAll(again, back), 0u);
    auto* c = dynamic_cast<CIsffBSplineCurve*>(back.getAt(1));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isRational());
    ASSERT_EQ(c->getWeightCount(), 5u);
    EXPECT_NEAR(c->getWeight(1), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(c->getWeight(4), 1.0);
    // Shrinking cuts the weights along with the poles. This acts on the first record; the one read
    // back is separate.
    curve->setPoleCount(2);
    EXPECT_EQ(curve->getWeightCount(), 2u);
}

// A run whose components cannot be written leaves the stream outside any complex element, and a
// surface written at a divisor of 10 gives its pole rows ranges in units of resolution.
TEST(V7BSplineRecords, EncodedRunsAndTheStream) {
    CIsffRecordsList list;
    auto* curve = dynamic_cast<CIsffBSplineCurve*>(list.Create(27, 9));
    ASSERT_TRUE(curve);
    // Clears the deleted bit a created curve starts with, here directly in the header word.
    curve->headerWord = OdUInt16(curve->headerWord & ~dgn7::kDeletedBit);
    curve->setRational(true);
    // The size depends on the dimension: 12000 poles of three longs take 72000 words, while two
    // longs each would take 48000 and fit. The record has no dimension of its own, so the stream's
    // is3d below decides it.
    curve->setPoleCount(12000);  // a pole element past 65535 words
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream out{OdStreamBufPtr(mem)};
    out.is3d = true;
    EXPECT_THROW(writeRecords(out, &list), OdError);
    // The failure comes in the middle of a run, after its header was begun, and the depth must
    // still return to 0; otherwise later elements would count as parts of a complex element.
    EXPECT_EQ(out.complexDepth, 0);

    CIsffRecordsList surfaces;
    auto* surface = dynamic_cast<CIsffBSplineSurface*>(surfaces.Create(24, 9));
    ASSERT_TRUE(surface);
    surface->setPoleCounts(2, 1);
    surface->setPole(0, 0, OdGePoint3d(1, 2, 3));
    surface->setPole(1, 0, OdGePoint3d(-4, 5, 6));
    // A created record has no dimension and a divisor of 1 until told otherwise. With 10, the
    // coordinate -4 is stored as -40.
    surface->threeD = true;
    surface->unitsDivisor = 10;
    const Bytes file = design({written(surfaces, true)}, true);
    CIsffInStream in(file.data(), file.size());
    // The reader needs the same divisor to get the poles back, which is why the stream is set up
    // here by hand rather than through readAll.
    in.uorScale = 10;
    CIsffRecordsList back;
    readRecords(in, -1, back, -1);
    auto* s = dynamic_cast<CIsffBSplineSurface*>(back.getAt(1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getPole(1, 0), OdGePoint3d(-4, 5, 6));
    ASSERT_EQ(s->run.size(), 1u);
    const OdUInt8* range = s->run[0].bytes.getPtr();
    // Range longs are stored high word first with the sign bit inverted, so that they sort as
    // unsigned numbers: -40 is kept as 0x7FFFFFD8, and the exclusive or turns it back.
    const auto rangeLong = [&](int i) {
        return OdInt32(((OdUInt32(load_le16(range + 4 * i)) << 16) | load_le16(range + 4 * i + 2)) ^ 0x80000000u);
    };
    // Low x, y, z, then high x, y, z of the poles (1, 2, 3) and (-4, 5, 6), each times 10. A range
    // left in undivided units would give -4, 2, 3 and so on.
    const OdInt32 expected[] = {-40, 20, 30, 10, 50, 60};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rangeLong(i), expected[i]) << i;
}

}  // namespace
