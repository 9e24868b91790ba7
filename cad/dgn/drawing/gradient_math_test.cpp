// Gradient fill colours against numpy (gradient_check.py), and the gradient shell of shapes,
// ellipses, complex shapes and cells in a database: the split rule, the raised tolerance and the
// kept previous result, loop closing, holes, the uniform square of modes 4 and 5, refusals, and
// hostile keys, angles, tolerances and boundaries under a time bound.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cells/cells.h"
#include "elements/element_general.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "gradient_color.h"
#include "gradient_triangulator.h"
#include "linkages/fill_pattern_linkages.h"
#include "module/classes.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::testing::errorCode;

OdStaticRxObject<OdDgHostAppServices> gServices;

constexpr OdUInt32 kRed = 0x0000FF, kBlue = 0xFF0000, kBlack = 0, kWhite = 0xFFFFFF;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb rgb(const OdCmEntityColor& c) { return {c.red(), c.green(), c.blue()}; }
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << ' ' << c.g << ' ' << c.b; }

// A gradient of the mode, angle and invert flag whose keys are exactly `keys` (the linkage starts
// with keys at 0 and 1; their colours are taken from the nearest key given).
OdDgGradientFillLinkagePtr gradient(OdUInt16 mode, double angle, bool invert, const std::vector<GradientKey>& keys) {
    OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
    g->setGradientMode(mode);
    g->setGradientParameter(angle);
    g->setFlagBit0(invert);
    for (const GradientKey& k : keys)
        if (k.position > 0.0 && k.position < 1.0) g->addKey(k);
    const GradientKey first = keys.front(), last = keys.back();
    g->setKeyColor(0, first.color);
    g->setKeyColor(g->getKeyCount() - 1, last.color);
    return g;
}

std::vector<GradientKey> keysOf(const OdDgGradientFillLinkage& g) {
    std::vector<GradientKey> out;
    for (OdUInt32 i = 0; i < g.getKeyCount(); ++i) out.push_back(g.getKey(i));
    return out;
}

// numpy's colours of the cases, one line each ("mode angle invert k f c ... u v").
std::vector<Rgb> numpyColours(const std::vector<std::string>& lines) {
    const std::string path = kEnv->host().root() + "/gradient_cases.txt";
    {
        std::ofstream out(path);
        for (const std::string& l : lines) out << l << '\n';
    }
    const std::string cmd = "/usr/bin/python3 '" DGN_DRAWING_DIR "/gradient_check.py' '" + path + "'";
    std::vector<Rgb> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    Rgb c{};
    while (std::fscanf(p, "%d %d %d", &c.r, &c.g, &c.b) == 3) out.push_back(c);
    pclose(p);
    return out;
}

std::string caseLine(const OdDgGradientFillLinkage& g, double u, double v) {
    std::ostringstream s;
    s.precision(17);
    s << g.getGradientMode() << ' ' << g.getGradientParameter() << ' ' << (g.getFlagBit0() ? 1 : 0) << ' '
      << g.getKeyCount();
    for (const GradientKey& k : keysOf(g)) s << ' ' << k.position << ' ' << k.color;
    s << ' ' << u << ' ' << v;
    return s.str();
}

// ---- colours ----

TEST(GradientColour, AgreesWithNumpy) {
    const std::vector<GradientKey> blackWhite{{0.0, kBlack}, {1.0, kWhite}};
    const std::vector<GradientKey> quarters{{0.0, 0x204080}, {0.25, 0x204080}, {0.75, 0xF0C010}, {1.0, 0xF0C010}};
    const std::vector<GradientKey> three{{0.0, kRed}, {0.4, 0x00FF00}, {1.0, kBlue}};
    std::vector<OdDgGradientFillLinkagePtr> gradients;
    for (OdUInt16 mode : {0, 1, 2, 3, 4, 5, 6})
        for (double angle : {0.0, 0.3, M_PI / 2, -1.1, 2.5})
            for (bool invert : {false, true})
                for (const auto* keys : {&blackWhite, &quarters, &three})
                    gradients.push_back(gradient(mode, angle, invert, *keys));
    std::vector<std::string> lines;
    struct Probe {
        const OdDgGradientFillLinkage* g;
        double u, v;
    };
    std::vector<Probe> probes;
    const double at[] = {-0.2, 0.0, 0.1, 0.25, 0.5, 0.62, 0.75, 0.9, 1.0, 1.3};
    for (const auto& g : gradients)
        for (double u : at)
            for (double v : {0.0, 0.37, 0.5, 1.0}) {
                probes.push_back({g.get(), u, v});
                lines.push_back(caseLine(*g, u, v));
            }
    const std::vector<Rgb> expected = numpyColours(lines);
    ASSERT_EQ(expected.size(), probes.size());
    int exact = 0, off = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Rgb got = rgb(dgn::gradientColorAt(probes[i].g, OdGePoint2d(probes[i].u, probes[i].v)));
        // Turned points may land a rounding apart where a channel is a half exactly.
        const Rgb& want = expected[i];
        const bool near =
            std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1;
        EXPECT_TRUE(near) << lines[i] << ": " << got << " against " << want;
        (got == want ? exact : off) += 1;
    }
    // Nearly all agree to the unit.
    EXPECT_GT(exact, int(probes.size()) * 99 / 100) << off << " off by one";
}

TEST(GradientColour, Table) {
    const std::vector<GradientKey> blackWhite{{0.0, kBlack}, {1.0, kWhite}};
    const std::vector<GradientKey> redBlue{{0.0, kRed}, {0.2, kRed}, {0.8, kBlue}, {1.0, kBlue}};
    const std::vector<GradientKey> quarters{{0.0, kBlack}, {0.25, kBlack}, {0.75, kWhite}, {1.0, kWhite}};
    struct Case {
        const char* what;
        OdDgGradientFillLinkagePtr g;
        OdGePoint2d p;
        Rgb expected;
    } cases[] = {
        {"127.5 rounds up", gradient(1, 0, false, blackWhite), {0.5, 0.3}, {128, 128, 128}},
        {"just below a half rounds down", gradient(1, 0, false, blackWhite), {0.498, 0.3}, {127, 127, 127}},
        {"below the first key: the first key", gradient(1, 0, false, redBlue), {0.1, 0.5}, {255, 0, 0}},
        {"between 0.2 and 0.8", gradient(1, 0, false, redBlue), {0.35, 0.5}, {191, 0, 64}},
        {"above the last key", gradient(1, 0, false, redBlue), {0.95, 0.5}, {0, 0, 255}},
        {"keys at a quarter: 0.25", gradient(1, 0, false, quarters), {0.25, 0.0}, {0, 0, 0}},
        {"keys at a quarter: 0.5", gradient(1, 0, false, quarters), {0.5, 0.0}, {128, 128, 128}},
        {"keys at a quarter: 0.625", gradient(1, 0, false, quarters), {0.625, 0.0}, {191, 191, 191}},
        {"90 degrees follows v (v 0.7)", gradient(1, M_PI / 2, false, blackWhite), {0.2, 0.7}, {179, 179, 179}},
        {"90 degrees follows v (u changed)", gradient(1, M_PI / 2, false, blackWhite), {0.9, 0.7}, {179, 179, 179}},
        {"spherical centre", gradient(4, 0, false, blackWhite), {0.5, 0.5}, {255, 255, 255}},
        {"spherical centre inverted", gradient(4, 0, true, blackWhite), {0.5, 0.5}, {0, 0, 0}},
        {"cylindrical edge", gradient(3, 0, false, blackWhite), {0.0, 0.8}, {0, 0, 0}},
        {"curved at its origin", gradient(2, 0, false, blackWhite), {0.5, 0.0}, {255, 255, 255}},
        {"mode 5 is curved", gradient(5, 0, false, blackWhite), {0.5, 0.5}, {191, 191, 191}},
        {"mode 6 stays white", gradient(6, 0, false, {{0.0, kBlack}, {1.0, kBlack}}), {0.5, 0.5}, {255, 255, 255}},
        {"a point outside is held to the square", gradient(1, 0, false, blackWhite), {7.0, -3.0}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        const OdCmEntityColor got = dgn::gradientColorAt(c.g.get(), c.p);
        EXPECT_EQ(got.colorMethod(), OdCmEntityColor::kByColor) << c.what;
        EXPECT_EQ(rgb(got), c.expected) << c.what;
    }
    EXPECT_EQ(rgb(dgn::gradientColorAt(nullptr, OdGePoint2d(0.5, 0.5))), (Rgb{255, 255, 255}));
}

// Blends of key lists the linkage does not keep (it completes keys to 0 and 1): none, one, and a
// last key before 1, where the blend overshoots.
TEST(GradientColour, KeyListsAndClamping) {
    EXPECT_EQ(rgb(dgn::gradientKeyColor(nullptr, 0, 0.5)), (Rgb{255, 255, 255}));
    const GradientKey one{0.4, 0x336699};
    for (double t : {-1.0, 0.0, 0.4, 0.9, 1.0})
        EXPECT_EQ(rgb(dgn::gradientKeyColor(&one, 1, t)), (Rgb{0x99, 0x66, 0x33}));
    // Red 100 falls to 0 by 0.5 and would reach -100 at 1; blue 100 rises to 200 and would reach
    // 300: both held to the channel's range.
    const GradientKey falling[] = {{0.0, 100 | 100 << 16}, {0.5, 0 | 200 << 16}};
    EXPECT_EQ(rgb(dgn::gradientKeyColor(falling, 2, 1.0)), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(dgn::gradientKeyColor(falling, 2, 0.75)), (Rgb{0, 0, 250}));
    EXPECT_EQ(rgb(dgn::gradientKeyColor(falling, 2, 0.25)), (Rgb{50, 0, 150}));
    // The same through numpy.
    const std::vector<Rgb> want = numpyColours({"1 0 0 2 0 6553700 0.5 13107200 1.0 0.5"});
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(want[0], (Rgb{0, 0, 255}));
}

TEST(GradientColour, HostileAnglesKeysAndPoints) {
    const std::vector<GradientKey> blackWhite{{0.0, kBlack}, {1.0, kWhite}};
    const Rgb plain = rgb(dgn::gradientColorAt(gradient(1, 0, false, blackWhite).get(), {0.3, 0.6}));
    for (double angle : {double(NAN), double(INFINITY), -double(INFINITY)})
        for (OdUInt16 mode : {1, 2, 3, 4, 5}) {
            const Rgb a = rgb(dgn::gradientColorAt(gradient(mode, angle, false, blackWhite).get(), {0.3, 0.6}));
            const Rgb b = rgb(dgn::gradientColorAt(gradient(mode, 0.0, false, blackWhite).get(), {0.3, 0.6}));
            EXPECT_EQ(a, b) << "an angle that is not finite turns nothing, mode " << mode;
        }
    EXPECT_EQ(rgb(dgn::gradientColorAt(gradient(1, 0, false, blackWhite).get(), {NAN, 0.6})), (Rgb{0, 0, 0}));
    EXPECT_EQ(plain, (Rgb{77, 77, 77}));
    // Fractions that are not numbers or out of order: some key's colour or a blend, never a hang.
    const GradientKey odd[] = {{NAN, kRed}, {0.9, kBlue}, {0.1, kWhite}, {NAN, kBlack}, {2.0, 0x00FF00}};
    for (double t : {-0.5, 0.0, 0.05, 0.5, 0.95, 1.0, double(NAN)}) {
        const Rgb c = rgb(dgn::gradientKeyColor(odd, 5, t));
        EXPECT_TRUE(c.r >= 0 && c.r <= 255 && c.g >= 0 && c.g <= 255 && c.b >= 0 && c.b <= 255);
    }
    // The first key at least t is the walk's stop, whatever comes after it: 0.9 for t 0.5 (from red,
    // whose fraction is not a number: no blend).
    EXPECT_EQ(rgb(dgn::gradientKeyColor(odd, 5, 0.5)), (Rgb{255, 0, 0}));
    const std::vector<Rgb> want = numpyColours({"1 0 0 5 nan 255 0.9 16711680 0.1 16777215 nan 0 2.0 65280 0.5 0"});
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(want[0], (Rgb{255, 0, 0}));
}

// The count word of a gradient record is never trusted beyond the keys its bytes hold, and the
// largest count its word can give is evaluated in logarithmic time per point.
TEST(GradientColour, KeyCountBoundedByTheRecord) {
    OdDgGradientFillLinkagePtr g = OdDgGradientFillLinkage::createObject();
    g->addKey({0.5, kRed});
    OdBinaryData record;
    for (int i = 0; i < 4; ++i) record.push_back(OdUInt8(i == 0 ? 65 : 0));
    record.append(g->getData());
    ASSERT_TRUE(dgn::createFillLinkage(record.getPtr(), record.size()));
    // The count word sits after the header, the subtype words and three reals.
    const int countAt = 4 + 4 + 24;
    ASSERT_EQ(record[countAt], 3);
    record[countAt] = 0xFF;
    record[countAt + 1] = 0xFF;
    EXPECT_FALSE(dgn::createFillLinkage(record.getPtr(), record.size()));
    OdDgGradientFillLinkagePtr direct = OdDgGradientFillLinkage::createObject();
    EXPECT_FALSE(direct->readLinkage(record.getPtr(), record.size()));
    EXPECT_EQ(direct->getKeyCount(), 2);

    // 65535 keys, all in the record: the fixed part of a spherical gradient's record, then the keys.
    OdDgGradientFillLinkagePtr spherical = OdDgGradientFillLinkage::createObject();
    spherical->setGradientMode(4);
    OdBinaryData big;
    for (int i = 0; i < 4; ++i) big.push_back(0);
    const OdBinaryData fixed = spherical->getData();
    for (int i = 0; i < 36; ++i) big.push_back(fixed[i]);
    big[countAt] = 0xFF;
    big[countAt + 1] = 0xFF;
    auto put = [&](const void* p, int n) {
        for (int i = 0; i < n; ++i) big.push_back(static_cast<const OdUInt8*>(p)[i]);
    };
    for (int i = 0; i < 65535; ++i) {
        const double position = i / 65534.0;
        const OdUInt32 colour = OdUInt32(i & 0xFF), zero = 0;
        put(&position, 8);
        put(&colour, 4);
        put(&zero, 4);
    }
    OdRxObjectPtr read = dgn::createFillLinkage(big.getPtr(), big.size());
    ASSERT_TRUE(read);
    const auto* back = dynamic_cast<const OdDgGradientFillLinkage*>(read.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getKeyCount(), 65535);
    EXPECT_EQ(back->getGradientMode(), 4);
    const auto start = std::chrono::steady_clock::now();
    const dgn::GradientEvaluator evaluate(*back);
    int sum = 0;
    for (int i = 0; i < 1000000; ++i) sum += evaluate.colorAt(OdGePoint2d((i % 997) / 997.0, (i % 89) / 89.0)).red();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << sum;
}

// ---- shells ----

struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    explicit Design(bool threeD = false) {
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        model->setThreeDimensional(threeD);
    }
    template <class T>
    T add(const T& e) {
        model->addElement(e.get());
        return e;
    }
};

CDGElementGeneral& general(const OdDgElement* e) { return *static_cast<CDGElementGeneral*>(e->impl()); }

OdDgShape2dPtr shape2d(const std::vector<OdGePoint2d>& points, bool hole = false) {
    OdDgShape2dPtr s = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : points) s->addVertex(p);
    general(s.get()).setPropertiesBit(15, hole);
    return s;
}
OdDgShape3dPtr shape3d(const std::vector<OdGePoint3d>& points) {
    OdDgShape3dPtr s = OdDgShape3d::createObject();
    for (const OdGePoint3d& p : points) s->addVertex(p);
    return s;
}
std::vector<OdGePoint2d> square(double x, double y, double size) {
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
}

struct Shell {
    OdGePoint3dArray vertices;
    OdIntArray faces;
    OdUInt8Array edges;
    OdCmEntityColorArray colours;
    bool raised = false;
    double tolerance = 0.0;
    // Builds with the tolerance; the previous result is this one's arrays.
    bool build(const OdDgGradientFillLinkage* g, const OdDgElement* e, double tol, double previous = 0.0,
               bool previousValid = false) {
        tolerance = tol;
        return dgn::buildGradientFillShell(g, e, nullptr, tolerance, previous, vertices, faces, edges, colours, raised,
                                           previousValid);
    }
    int triangles() const { return faces.length() / 4; }
    std::array<OdInt32, 3> triangle(int i) const { return {faces[4 * i + 1], faces[4 * i + 2], faces[4 * i + 3]}; }
    double longestEdge() const {
        double most = 0;
        for (int i = 0; i < triangles(); ++i) {
            const auto t = triangle(i);
            for (int k = 0; k < 3; ++k) most = std::max(most, vertices[t[k]].distanceTo(vertices[t[(k + 1) % 3]]));
        }
        return most;
    }
    // Every face entry is a triangle of valid indices; one edge flag of 0 a side and one colour a
    // vertex.
    void expectWellFormed() const {
        ASSERT_EQ(faces.length() % 4, 0);
        for (int i = 0; i < triangles(); ++i) {
            EXPECT_EQ(faces[4 * i], 3);
            for (OdInt32 v : triangle(i)) EXPECT_TRUE(v >= 0 && v < vertices.length());
        }
        EXPECT_EQ(edges.length(), 3 * triangles());
        for (OdUInt8 f : edges) EXPECT_EQ(f, 0);
        EXPECT_EQ(colours.length(), vertices.length());
    }
    double area() const {
        double a = 0;
        for (int i = 0; i < triangles(); ++i) {
            const auto t = triangle(i);
            a += (vertices[t[1]] - vertices[t[0]]).crossProduct(vertices[t[2]] - vertices[t[0]]).length() / 2;
        }
        return a;
    }
};

const std::vector<GradientKey> kBlackWhite{{0.0, kBlack}, {1.0, kWhite}};

TEST(GradientShell, SquareSplitOnceAtItsDiagonal) {
    Design d;
    auto s = d.add(shape2d(square(0, 0, 10)));
    auto g = gradient(1, 0, false, kBlackWhite);
    Shell sh;
    ASSERT_TRUE(sh.build(g.get(), s.get(), 10.0));
    sh.expectWellFormed();
    EXPECT_FALSE(sh.raised);
    EXPECT_EQ(sh.tolerance, 10.0);
    // Two triangles of diagonal 14.14, each halved at the diagonal's midpoint.
    EXPECT_EQ(sh.triangles(), 4);
    EXPECT_EQ(sh.vertices.length(), 5);
    EXPECT_LE(sh.longestEdge(), 10.0);
    EXPECT_NEAR(sh.area(), 100.0, 1e-9);
    int centres = 0, centre = -1;
    for (int i = 0; i < sh.vertices.length(); ++i)
        if (sh.vertices[i].isEqualTo(OdGePoint3d(5, 5, 0))) ++centres, centre = i;
    ASSERT_EQ(centres, 1);
    for (int i = 0; i < sh.triangles(); ++i) {
        const auto t = sh.triangle(i);
        EXPECT_TRUE(t[0] == centre || t[1] == centre || t[2] == centre) << "triangle " << i;
    }
    // Linear black to white along x: each vertex's grey is its x over 10.
    for (int i = 0; i < sh.vertices.length(); ++i) {
        const int grey = int(std::floor(sh.vertices[i].x / 10.0 * 255.0 + 0.5));
        EXPECT_EQ(rgb(sh.colours[i]), (Rgb{grey, grey, grey})) << "vertex " << i;
    }
    // A finer tolerance splits further; the result never repeats a vertex.
    ASSERT_TRUE(sh.build(g.get(), s.get(), 1.0));
    sh.expectWellFormed();
    EXPECT_LE(sh.longestEdge(), 1.0);
    EXPECT_NEAR(sh.area(), 100.0, 1e-9);
    for (int i = 0; i < sh.vertices.length(); ++i)
        for (int j = i + 1; j < sh.vertices.length(); ++j)
            ASSERT_FALSE(sh.vertices[i].isEqualTo(sh.vertices[j], OdGeTol(1e-12, 1e-12))) << i << " " << j;
}

TEST(GradientShell, ToleranceCappedAndPreviousResultKept) {
    Design d;
    auto s = d.add(shape2d(square(0, 0, 10)));
    auto g = gradient(1, 0, false, kBlackWhite);
    struct Case {
        const char* what;
        double tolerance, previous;
        bool previousValid, raised, kept;
        double resulting;
    } cases[] = {
        {"100 times the size: raised", 0.1, 0.0, false, true, false, 10.0 / 30},
        {"raised, previous at 0.3 kept", 0.1, 0.3, true, true, true, 10.0 / 30},
        {"raised, previous at the new tolerance kept", 0.1, 10.0 / 30, true, true, true, 10.0 / 30},
        {"raised, previous coarser than it rebuilt", 0.1, 0.34, true, true, false, 10.0 / 30},
        {"raised, previous not valid rebuilt", 0.1, 0.3, false, true, false, 10.0 / 30},
        // 30.5 truncates to 30 but is above it.
        {"ratio 30.5 raised", 10.0 / 30.5, 0.0, false, true, false, 10.0 / 30},
        {"ratio 30 kept", 10.0 / 30, 0.0, false, false, false, 10.0 / 30},
        {"negative raised", -2.0, 0.0, false, true, false, 10.0 / 30},
        {"not a number raised", NAN, 0.0, false, true, false, 10.0 / 30},
        {"infinite raised", INFINITY, 0.0, false, true, false, 10.0 / 30},
    };
    for (const Case& c : cases) {
        Shell sh;
        sh.vertices.push_back(OdGePoint3d(-7, -7, -7));
        sh.faces.push_back(99);
        sh.edges.push_back(9);
        sh.colours.push_back(OdCmEntityColor(1, 2, 3));
        ASSERT_TRUE(sh.build(g.get(), s.get(), c.tolerance, c.previous, c.previousValid)) << c.what;
        EXPECT_EQ(sh.raised, c.raised) << c.what;
        EXPECT_DOUBLE_EQ(sh.tolerance, c.resulting) << c.what;
        if (c.kept) {
            EXPECT_EQ(sh.vertices.length(), 1) << c.what;
            EXPECT_EQ(sh.faces.length(), 1) << c.what;
            EXPECT_EQ(sh.edges.length(), 1) << c.what;
            EXPECT_EQ(sh.colours.length(), 1) << c.what;
        } else {
            sh.expectWellFormed();
            EXPECT_LE(sh.longestEdge(), 10.0 / 30 + 1e-12) << c.what;
            EXPECT_NEAR(sh.area(), 100.0, 1e-9) << c.what;
            // Within the area estimate the result is reserved from.
            EXPECT_LT(sh.triangles(), 100 / (c.resulting * c.resulting) / 0.1083) << c.what;
        }
    }
}

TEST(GradientShell, LoopsClosedOnTheirFirstPoint) {
    Design d;
    struct Case {
        const char* what;
        std::vector<OdGePoint2d> points;
        std::vector<OdInt32> loops;
        int pointCount;
    } cases[] = {
        {"open: the first point again", square(0, 0, 4), {5, 0, 1, 2, 3, 0}, 5},
        {"closed: as it is", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {5, 0, 1, 2, 3, 4}, 5},
        {"closed within 1e-10", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 5e-11}}, {5, 0, 1, 2, 3, 4}, 5},
    };
    for (const Case& c : cases) {
        auto s = d.add(shape2d(c.points));
        OdGePoint3dArray points;
        OdIntArray loops;
        OdGeExtents3d box;
        bool is3d = true;
        ASSERT_TRUE(dgn::collectFillBoundary(nullptr, s.get(), nullptr, points, loops, box, is3d)) << c.what;
        EXPECT_EQ(points.length(), c.pointCount) << c.what;
        EXPECT_EQ(std::vector<OdInt32>(loops.begin(), loops.end()), c.loops) << c.what;
        EXPECT_TRUE(points.last().isEqualTo(points.first(), OdGeTol(1e-9, 1e-9))) << c.what;
        EXPECT_FALSE(is3d) << "a 2D shape clears the 3D flag";
        EXPECT_TRUE(box.minPoint().isEqualTo(OdGePoint3d(0, 0, 0)) && box.maxPoint().isEqualTo(OdGePoint3d(4, 4, 0)));
        Shell sh;
        ASSERT_TRUE(sh.build(nullptr, s.get(), 1.0)) << c.what;
        sh.expectWellFormed();
        EXPECT_NEAR(sh.area(), 16.0, 1e-6) << c.what;
    }
    // A 3D shape leaves the flag; its z stays.
    Design d3(true);
    auto s3 = d3.add(shape3d({{0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}}));
    OdGePoint3dArray points;
    OdIntArray loops;
    OdGeExtents3d box;
    bool is3d = true;
    ASSERT_TRUE(dgn::collectFillBoundary(nullptr, s3.get(), nullptr, points, loops, box, is3d));
    EXPECT_TRUE(is3d);
    EXPECT_EQ(points.length(), 5);
    EXPECT_EQ(points[2].z, 2.0);
}

TEST(GradientShell, CellWithAHole) {
    Design d;
    OdDgElementPtr cell = d.add(OdDgElementPtr(OdDgCellHeader2d::createObject()));
    auto* complex = dynamic_cast<CDGComplexGeneral*>(cell->impl());
    complex->addComponent(shape2d(square(0, 0, 10)).get());
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    line->setStartPoint(OdGePoint2d(0, 0));
    line->setEndPoint(OdGePoint2d(3, 3));
    complex->addComponent(line.get());  // no boundary: passed over
    complex->addComponent(shape2d(square(4, 4, 2), true).get());
    OdGePoint3dArray points;
    OdIntArray loops;
    OdGeExtents3d box;
    bool is3d = true;
    ASSERT_TRUE(dgn::collectFillBoundary(nullptr, cell.get(), nullptr, points, loops, box, is3d));
    EXPECT_EQ(points.length(), 10);
    EXPECT_EQ(std::vector<OdInt32>(loops.begin(), loops.end()),
              (std::vector<OdInt32>{5, 0, 1, 2, 3, 0, -5, 5, 6, 7, 8, 5}));
    auto g = gradient(4, 0, false, kBlackWhite);
    Shell sh;
    ASSERT_TRUE(sh.build(g.get(), cell.get(), 1.0));
    sh.expectWellFormed();
    EXPECT_NEAR(sh.area(), 100.0 - 4.0, 1e-6);
    // No triangle covers the hole's centre.
    for (int i = 0; i < sh.triangles(); ++i) {
        const auto t = sh.triangle(i);
        const OdGePoint3d c((sh.vertices[t[0]].x + sh.vertices[t[1]].x + sh.vertices[t[2]].x) / 3,
                            (sh.vertices[t[0]].y + sh.vertices[t[1]].y + sh.vertices[t[2]].y) / 3, 0);
        EXPECT_FALSE(c.x > 4 && c.x < 6 && c.y > 4 && c.y < 6) << "triangle " << i;
    }
    // A cell of nothing closed has no boundary.
    OdDgElementPtr empty = d.add(OdDgElementPtr(OdDgCellHeader2d::createObject()));
    OdDgLine2dPtr l2 = OdDgLine2d::createObject();
    l2->setEndPoint(OdGePoint2d(1, 1));
    dynamic_cast<CDGComplexGeneral*>(empty->impl())->addComponent(l2.get());
    Shell none;
    EXPECT_FALSE(none.build(g.get(), empty.get(), 1.0));
}

TEST(GradientShell, ElementsWithoutABoundaryLeaveTheArrays) {
    Design d;
    OdDgLine2dPtr line = d.add(OdDgLine2d::createObject());
    line->setEndPoint(OdGePoint2d(5, 5));
    OdDgElementPtr curve = d.add(OdDgElementPtr(OdDgBSplineCurve2d::createObject()));
    OdDgShape2dPtr empty = d.add(OdDgShape2d::createObject());
    auto g = gradient(1, 0, false, kBlackWhite);
    const std::vector<const OdDgElement*> elements{line.get(), curve.get(), empty.get(), nullptr};
    for (const OdDgElement* e : elements) {
        Shell sh;
        sh.vertices.push_back(OdGePoint3d(1, 2, 3));
        sh.faces.push_back(42);
        sh.edges.push_back(7);
        sh.colours.push_back(OdCmEntityColor(9, 9, 9));
        EXPECT_FALSE(sh.build(g.get(), e, 1.0));
        EXPECT_EQ(sh.vertices.length(), 1);
        EXPECT_TRUE(sh.vertices[0].isEqualTo(OdGePoint3d(1, 2, 3)));
        EXPECT_EQ(sh.faces.length(), 1);
        EXPECT_EQ(sh.faces[0], 42);
        EXPECT_EQ(sh.edges.length(), 1);
        EXPECT_EQ(sh.colours.length(), 1);
        EXPECT_EQ(sh.tolerance, 1.0);
    }
}

// The unit-square place of each vertex, read back through a colour that shows it: linear along
// x (angle 0) gives u, linear at 90 degrees gives v.
struct Place {
    static double read(const OdCmEntityColor& c) { return c.red() / 255.0; }
};

TEST(GradientShell, UniformSquareOfModesFourAndFive) {
    Design d;
    // A 2 x 1 box with vertices at the middle of its long sides.
    auto box = d.add(shape2d({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
    // Spherical (uniform): both axes scaled by 1/2, the box centred: y runs 0.25 to 0.75, so the
    // middle of the bottom side sits 0.25 below the centre (t = 1 - 0.25 = 0.75) instead of 0.5.
    for (OdUInt16 mode : {3, 4, 5}) {
        auto g = gradient(mode, 0, false, kBlackWhite);
        Shell sh;
        ASSERT_TRUE(sh.build(g.get(), box.get(), 0.5));
        sh.expectWellFormed();
        for (int i = 0; i < sh.vertices.length(); ++i) {
            const OdGePoint3d& p = sh.vertices[i];
            const bool uniform = mode != 3;
            const double u = uniform ? p.x / 2 : p.x / 2, v = uniform ? 0.25 + p.y / 2 : p.y;
            double t = 0;
            if (mode == 3) t = 1 - std::pow(2 * std::abs(u - 0.5), 2);
            if (mode == 4) t = 1 - 4 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
            if (mode == 5) t = std::max(0.0, 1 - ((u - 0.5) * (u - 0.5) + v * v));
            const int grey = int(std::floor(std::clamp(t, 0.0, 1.0) * 255 + 0.5));
            EXPECT_NEAR(sh.colours[i].red(), grey, 1) << "mode " << mode << " vertex " << p.x << "," << p.y;
        }
    }
    // Spot values: the middle of the bottom side under mode 4 (0.75 of white), and the corner.
    auto g4 = gradient(4, 0, false, kBlackWhite);
    Shell sh;
    ASSERT_TRUE(sh.build(g4.get(), box.get(), 0.5));
    for (int i = 0; i < sh.vertices.length(); ++i) {
        if (sh.vertices[i].isEqualTo(OdGePoint3d(1, 0, 0))) {
            EXPECT_EQ(sh.colours[i].red(), 191);
        }
        if (sh.vertices[i].isEqualTo(OdGePoint3d(1, 0.5, 0))) {
            EXPECT_EQ(sh.colours[i].red(), 255);
        }
        if (sh.vertices[i].isEqualTo(OdGePoint3d(0, 0.5, 0))) {
            EXPECT_EQ(sh.colours[i].red(), 0);
        }
    }
    // Linear at 90 degrees on the same box (each axis by itself): v is y.
    auto g90 = gradient(1, M_PI / 2, false, kBlackWhite);
    ASSERT_TRUE(sh.build(g90.get(), box.get(), 0.5));
    for (int i = 0; i < sh.vertices.length(); ++i)
        EXPECT_NEAR(Place::read(sh.colours[i]), sh.vertices[i].y, 0.5 / 255 + 1e-9) << i;
}

TEST(GradientShell, TiltedPlaneMapsLikeTheFlatOne) {
    // The square 0..4 turned 30 degrees about the y axis, then 60 about x: its fill reads the same
    // colours at the same places as the square lying flat.
    Design d3(true);
    const OdGeMatrix3d turn =
        OdGeMatrix3d::rotation(M_PI / 3, OdGeVector3d::kXAxis) * OdGeMatrix3d::rotation(M_PI / 6, OdGeVector3d::kYAxis);
    std::vector<OdGePoint3d> flat{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, tilted;
    for (const OdGePoint3d& p : flat) tilted.push_back(turn * p);
    auto s = d3.add(shape3d(tilted));
    auto g = gradient(3, 0, false, kBlackWhite);
    Shell sh;
    ASSERT_TRUE(sh.build(g.get(), s.get(), 1.0));
    sh.expectWellFormed();
    EXPECT_NEAR(sh.area(), 16.0, 1e-6);
    const OdGeMatrix3d back = turn.inverse();
    // Cylindrical: t by the distance from the middle of one axis of the square, so a vertex's grey
    // depends on its flat x or its flat y alone.
    int byX = 0, byY = 0;
    for (int i = 0; i < sh.vertices.length(); ++i) {
        const OdGePoint3d q = back * sh.vertices[i];
        const auto grey = [](double w) { return std::floor((1 - std::pow(2 * std::abs(w / 4 - 0.5), 2)) * 255 + 0.5); };
        if (std::abs(sh.colours[i].red() - grey(q.x)) <= 1) ++byX;
        if (std::abs(sh.colours[i].red() - grey(q.y)) <= 1) ++byY;
    }
    EXPECT_TRUE(byX == sh.vertices.length() || byY == sh.vertices.length()) << byX << " " << byY;

    // Lying flat with its plane normal up (the normal of p1 - p0 and p2 - p1 turned, so clockwise
    // seen from above), a 3D boundary reads the square turned over (x to 1 - x); a 2D one, and a 3D
    // one anticlockwise, as it is.
    auto g1 = gradient(1, 0, false, kBlackWhite);
    auto anticlockwise = d3.add(shape3d({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    auto clockwise = d3.add(shape3d({{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}}));
    Design d2;
    auto flat2d = d2.add(shape2d(square(0, 0, 4)));
    for (const auto& [e, mirrored] : std::vector<std::pair<const OdDgElement*, bool>>{
             {anticlockwise.get(), false}, {clockwise.get(), true}, {flat2d.get(), false}}) {
        ASSERT_TRUE(sh.build(g1.get(), e, 1.0));
        for (int i = 0; i < sh.vertices.length(); ++i) {
            const double u = sh.vertices[i].x / 4;
            EXPECT_NEAR(Place::read(sh.colours[i]), mirrored ? 1 - u : u, 0.5 / 255 + 1e-9) << mirrored << " " << i;
        }
    }
}

TEST(GradientShell, EllipseAndComplexShapeBoundaries) {
    Design d;
    OdDgEllipse2dPtr e = d.add(OdDgEllipse2d::createObject());
    e->setPrimaryAxis(300);
    e->setSecondaryAxis(200);
    e->setOrigin(OdGePoint2d(1000, 1000));
    OdGePoint3dArray points;
    OdIntArray loops;
    OdGeExtents3d box;
    bool is3d = true;
    ASSERT_TRUE(dgn::collectFillBoundary(nullptr, e.get(), nullptr, points, loops, box, is3d));
    EXPECT_FALSE(is3d);
    ASSERT_GT(points.length(), 8);
    EXPECT_EQ(loops[0], loops.length() - 1);
    EXPECT_NEAR(box.maxPoint().x, 1300, 1e-9);
    EXPECT_NEAR(box.minPoint().y, 800, 1.0);
    auto g = gradient(4, 0.4, true, kBlackWhite);
    Shell sh;
    ASSERT_TRUE(sh.build(g.get(), e.get(), 50));
    sh.expectWellFormed();
    EXPECT_NEAR(sh.area(), M_PI * 60000, 60000 * 0.02);
    EXPECT_LE(sh.longestEdge(), 50);

    OdDgComplexShapePtr cs = d.add(OdDgComplexShape::createObject());
    OdDgElementPtr part = shape2d({{0, 0}, {6, 0}, {6, 3}});
    OdDgLineString2dPtr ls = OdDgLineString2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(6, 0), OdGePoint2d(6, 3), OdGePoint2d(0, 3)})
        ls->addVertex(p);
    OdDgElementPtr lsPtr = ls;
    cs->add(lsPtr);
    OdDgLine2dPtr closing = OdDgLine2d::createObject();
    closing->setStartPoint(OdGePoint2d(0, 3));
    closing->setEndPoint(OdGePoint2d(0, 0));
    OdDgElementPtr closingPtr = closing;
    cs->add(closingPtr);
    ASSERT_TRUE(sh.build(g.get(), cs.get(), 1.0));
    sh.expectWellFormed();
    EXPECT_NEAR(sh.area(), 18.0, 1e-6);
    {
        OdGePoint3dArray p;
        OdIntArray f;
        OdGeExtents3d b;
        bool flag = true;
        ASSERT_TRUE(dgn::collectFillBoundary(nullptr, cs.get(), nullptr, p, f, b, flag));
        EXPECT_FALSE(flag) << "a 2D complex shape says so";
        EXPECT_EQ(f[0], f.length() - 1);
    }
    // A 3D ellipse leaves the flag and its z.
    Design d3(true);
    OdDgEllipse3dPtr e3 = d3.add(OdDgEllipse3d::createObject());
    e3->setPrimaryAxis(300);
    e3->setSecondaryAxis(200);
    e3->setOrigin(OdGePoint3d(0, 0, 7));
    {
        OdGePoint3dArray p;
        OdIntArray f;
        OdGeExtents3d b;
        bool flag = true;
        ASSERT_TRUE(dgn::collectFillBoundary(nullptr, e3.get(), nullptr, p, f, b, flag));
        EXPECT_TRUE(flag);
        EXPECT_NEAR(b.minPoint().z, 7, 1e-9);
        EXPECT_NEAR(b.maxPoint().z, 7, 1e-9);
    }
    // Without components there is no start point and no boundary.
    OdDgComplexShapePtr bare = d.add(OdDgComplexShape::createObject());
    Shell none;
    EXPECT_FALSE(none.build(g.get(), bare.get(), 1.0));
}

TEST(GradientShell, ToleranceAtZero) {
    Design d;
    auto s = d.add(shape2d(square(0, 0, 10)));
    auto g = gradient(1, 0, false, kBlackWhite);
    Shell sh;
    // 0 is not raised: it reaches the triangulator, which refuses it.
    EXPECT_EQ(errorCode([&] { sh.build(g.get(), s.get(), 0.0); }), 5);
    // Tiny but not 0 is raised like any fine tolerance.
    ASSERT_TRUE(sh.build(g.get(), s.get(), 1e-11));
    EXPECT_TRUE(sh.raised);
    EXPECT_DOUBLE_EQ(sh.tolerance, 10.0 / 30);
    // A boundary of no size keeps a tiny tolerance, which the triangulator refuses; so it does a
    // tolerance that is not a number (raised to 0 / 30).
    auto dot = d.add(shape2d({{3, 3}, {3, 3}, {3, 3}}));
    EXPECT_EQ(errorCode([&] { sh.build(g.get(), dot.get(), 1e-11); }), 5);
    EXPECT_EQ(errorCode([&] { sh.build(g.get(), dot.get(), NAN); }), 5);
    OdGePoint3dArray v;
    OdIntArray f;
    for (double tol : {0.0, 1e-10, -1e-10, 1e-12, double(NAN)})
        EXPECT_EQ(errorCode([&] { OdDgGradientTriangulator t(tol, v, f, OdGeExtents3d()); }), 5) << tol;
    EXPECT_EQ(errorCode([&] { OdDgGradientTriangulator t(1.1e-10, v, f, OdGeExtents3d()); }), 0);
    // A huge area over a fine tolerance reserves no more than a result may hold.
    EXPECT_EQ(errorCode([&] {
                  OdDgGradientTriangulator t(1e-9, v, f,
                                             OdGeExtents3d(OdGePoint3d(-1e15, -1e15, 0), OdGePoint3d(1e15, 1e15, 0)));
              }),
              0);
}

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<OdGePoint2d> star(int n, double r) {
    std::vector<OdGePoint2d> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, k = i % 2 ? 0.6 : 1.0;
        out.emplace_back(r * k * std::cos(a), r * k * std::sin(a));
    }
    return out;
}

std::vector<OdGePoint2d> spiral(int n) {
    // A thin strip wound round: out along one side, back along the other.
    std::vector<OdGePoint2d> out;
    const int half = n / 2;
    for (int i = 0; i < half; ++i) {
        const double a = 0.05 * i, r = 1 + 0.05 * a;
        out.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    for (int i = half - 1; i >= 0; --i) {
        const double a = 0.05 * i, r = 1.02 + 0.05 * a;
        out.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return out;
}

TEST(GradientShell, LargeBoundariesBounded) {
    Design d;
    auto g = gradient(4, 0.7, false, kBlackWhite);
    // A million vertices: skipped with one warning, the arrays left as they were.
    auto huge = d.add(shape2d(star(1000000, 100)));
    kEnv->host().clearWarnings();
    Shell sh;
    sh.faces.push_back(5);
    bool built = true;
    EXPECT_LT(secondsOf([&] { built = sh.build(g.get(), huge.get(), 1.0); }), 5.0);
    EXPECT_FALSE(built);
    EXPECT_EQ(sh.faces.length(), 1);
    ASSERT_EQ(kEnv->host().warnings().size(), 1u);
    EXPECT_NE(kEnv->host().warningTexts()[0].find("gradient"), std::string::npos);
    // At the bound it is drawn, in bounded time, also where the ear clipping works hardest (a
    // wound strip, about a second here).
    auto most = d.add(shape2d(spiral(dgn::kMaxGradientBoundaryVertices - 1)));
    EXPECT_LT(secondsOf([&] { built = sh.build(g.get(), most.get(), 1.0); }), 60.0);
    EXPECT_TRUE(built);
    sh.expectWellFormed();
    EXPECT_GT(sh.triangles(), dgn::kMaxGradientBoundaryVertices - 10);
    EXPECT_LE(std::size_t(sh.triangles()), OdDgGradientTriangulator::kMaxTriangles);
}

// Past the most triangles a result holds, the rest goes out unsplit: bounded, and the area whole.
// A vertex that is not a number, or beyond what the kit triangulates, is refused as bad input
// (after the arrays were emptied), not drawn at random or looped over.
TEST(GradientShell, VerticesNotNumbersRefused) {
    Design d;
    auto g = gradient(1, 0, false, kBlackWhite);
    for (double bad : {double(NAN), double(INFINITY), 1e300}) {
        auto s = d.add(shape2d({{0, 0}, {4, 0}, {bad, 4}, {0, 4}}));
        Shell sh;
        EXPECT_EQ(errorCode([&] { sh.build(g.get(), s.get(), 1.0); }), 5) << bad;
        EXPECT_EQ(sh.faces.length(), 0);
    }
}

TEST(GradientShell, TriangleCountBounded) {
    OdGePoint3dArray v;
    OdIntArray f;
    OdDgGradientTriangulator t(1e-4, v, f, OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(1, 1, 0)));
    const OdGePoint3d pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const OdInt32 loop[] = {4, 0, 1, 2, 3};
    EXPECT_LT(secondsOf([&] { t.shell(4, pts, 5, loop); }), 20.0 * cadkit::testing::kTimeBoundScale);
    EXPECT_TRUE(t.truncated());
    EXPECT_LE(std::size_t(f.length() / 4), OdDgGradientTriangulator::kMaxTriangles + 2);
    double area = 0;
    for (int i = 0; i < f.length(); i += 4)
        area += (v[f[i + 2]] - v[f[i + 1]]).crossProduct(v[f[i + 3]] - v[f[i + 1]]).length() / 2;
    EXPECT_NEAR(area, 1.0, 1e-6);
}

}  // namespace
