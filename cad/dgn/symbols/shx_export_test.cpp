// Shape export: drawables of known polylines written as shape bytes, read back by a decoder of
// its own (shape_decode.py) into the polylines the pen draws, which must be the drawn ones
// scaled to 127 units within one unit; the records of wide displacements byte for byte; a
// circle; and drawables no shape can hold (10^6 units away, no number, no extents).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "symbols/shx_export.h"
#include "testing/dgn_test_host.h"

namespace fs = std::filesystem;

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using Line = std::vector<OdGePoint3d>;

// What a test drawable draws: its polylines (and a circle when asked); its extents, or none.
struct Drawn {
    std::vector<Line> lines;
    bool hasExtents = true;
    OdGeExtents3d box;
    double circleRadius = 0;
};

class DrawnDrawable : public OdGiDrawable {
public:
    const Drawn* drawn = nullptr;
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        for (const Line& l : drawn->lines) draw->geometry().polyline(OdInt32(l.size()), l.data());
        if (drawn->circleRadius > 0)
            draw->geometry().circle(OdGePoint3d(0, 0, 0), drawn->circleRadius, OdGeVector3d::kZAxis);
        return true;
    }
    OdResult getGeomExtents(OdGeExtents3d& out) const override {
        if (!drawn->hasExtents) return OdResult(35);
        out = drawn->box;
        return eOk;
    }
};

std::vector<OdUInt8> exportOf(const Drawn& drawn, double* scale = nullptr) {
    OdMemoryStreamPtr out = OdMemoryStream::createNew();
    OdStaticRxObject<DrawnDrawable> drawable;
    drawable.drawn = &drawn;
    OdDgShxExport shx;
    shx.exportDrawable(&drawable, out.get());
    if (scale) *scale = shx.scale();
    std::vector<OdUInt8> bytes(std::size_t(out->length()));
    out->rewind();
    if (!bytes.empty()) out->getBytes(bytes.data(), OdUInt32(bytes.size()));
    return bytes;
}

// The decoder's polylines, as whole points.
std::vector<std::vector<std::pair<int, int>>> decoded(const std::vector<OdUInt8>& bytes) {
    const fs::path file = fs::temp_directory_path() / ("dgn_shape_" + std::to_string(::getpid()) + ".shp");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string cmd = "/usr/bin/python3 '" + std::string(DGN_SHAPE_DECODER) + "' '" + file.string() + "'";
    std::string text;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    fs::remove(file);
    std::vector<std::vector<std::pair<int, int>>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        out.emplace_back();
        std::istringstream points(line);
        for (std::string p; points >> p;) {
            const auto comma = p.find(',');
            out.back().emplace_back(std::stoi(p.substr(0, comma)), std::stoi(p.substr(comma + 1)));
        }
    }
    return out;
}

Drawn drawnOf(std::vector<Line> lines, OdGePoint3d low, OdGePoint3d high) {
    Drawn d;
    d.lines = std::move(lines);
    d.box.set(low, high);
    return d;
}

TEST(ShxExport, DecodedPolylinesAreTheDrawnOnesScaled) {
    struct Case {
        const char* what;
        Drawn drawn;
        double scale;
    };
    const Case cases[] = {
        {"254 x 127 at scale 0.5",
         drawnOf({{{0, 0, 0}, {254, 0, 0}, {254, 127, 0}}, {{10, 10, 0}, {20, 120, 0}}}, {0, 0, 0}, {254, 127, 0}),
         0.5},
        {"taller than wide", drawnOf({{{-3, -50, 0}, {3, 50, 0}, {-3, 50, 0}}}, {-3, -50, 0}, {3, 50, 0}), 1.27},
        {"wide steps both ways",
         drawnOf({{{-1000, 0, 0}, {1000, 0, 0}, {0, 500, 0}, {-1000, -500, 0}}}, {-1000, -500, 0}, {1000, 500, 0}),
         127.0 / 2000},
        {"far from the origin", drawnOf({{{5000, 5000, 0}, {5100, 5050, 0}}}, {5000, 5000, 0}, {5100, 5050, 0}), 1.27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double scale = 0;
        const auto lines = decoded(exportOf(c.drawn, &scale));
        EXPECT_DOUBLE_EQ(scale, c.scale);
        ASSERT_EQ(lines.size(), c.drawn.lines.size());
        // Every drawn vertex, in order, is a decoded point (rounded); the points between
        // two of them are the steps of a displacement wider than a byte, and only those.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::size_t at = 0;
            for (std::size_t k = 0; k < c.drawn.lines[i].size(); ++k) {
                const double x = c.drawn.lines[i][k].x * scale, y = c.drawn.lines[i][k].y * scale;
                const std::size_t from = at;
                // The vertex rounded half away from zero, within one unit of the drawn point.
                const std::pair<int, int> want(int(std::round(x)), int(std::round(y)));
                while (at < lines[i].size() && lines[i][at] != want) ++at;
                ASSERT_LT(at, lines[i].size()) << "vertex " << k << " of line " << i << " not drawn";
                if (k > 0 && at - from > 0) {
                    const double wide = std::fmax(std::fabs(x - c.drawn.lines[i][k - 1].x * scale),
                                                  std::fabs(y - c.drawn.lines[i][k - 1].y * scale));
                    EXPECT_GE(wide, 127.0) << "steps before vertex " << k << " of line " << i;
                }
                ++at;
            }
            EXPECT_EQ(at, lines[i].size()) << "points after the last vertex of line " << i;
        }
    }
    // x = 254 at scale 0.5 is 127 exactly.
    EXPECT_EQ(decoded(exportOf(cases[0].drawn))[0][1], std::make_pair(127, 0));
}

TEST(ShxExport, WideDisplacementsSplitIntoExactRecords) {
    using Bytes = std::vector<OdUInt8>;
    struct Case {
        double dx, dy;
        Bytes move;  // the records after pen up: the move to the line's start is 0 here
    };
    // A line from the origin to (dx, dy) at scale 1 (extents 127 wide).
    const Case cases[] = {
        {300, 5, {8, 127, 0, 8, 127, 0, 8, 46, 5}},
        {-128, 0, {8, 128, 0}},
        {128, 0, {8, 127, 0, 8, 1, 0}},
        {255, 0, {8, 127, 0, 8, 127, 0, 8, 1, 0}},
        {0, -300, {8, 0, 129, 8, 0, 129, 8, 0, 210}},
        {127, -128, {8, 127, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        Drawn d = drawnOf({{{0, 0, 0}, {c.dx, c.dy, 0}}}, {0, 0, 0}, {127, 1, 0});
        const Bytes bytes = exportOf(d);
        Bytes want = {0, 2, 8, 0, 0, 1};
        want.insert(want.end(), c.move.begin(), c.move.end());
        want.insert(want.end(), {2, 0});
        EXPECT_EQ(bytes, want);
        const auto lines = decoded(bytes);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].back(), std::make_pair(int(c.dx), int(c.dy)));  // no drift
    }
}

TEST(ShxExport, CirclesNothingAndHostileDrawables) {
    // A circle of radius 10 becomes one closed polyline within a unit of radius 63.5.
    Drawn circle;
    circle.circleRadius = 10;
    circle.box.set(OdGePoint3d(-10, -10, 0), OdGePoint3d(10, 10, 0));
    const auto ring = decoded(exportOf(circle));
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_GE(ring[0].size(), 8u);
    EXPECT_EQ(ring[0].front(), ring[0].back());
    for (const auto& [x, y] : ring[0]) EXPECT_NEAR(std::hypot(x, y), 63.5, 1.5);

    // Nothing drawn: the name's 0, pen up, end; no extents: scale 1.
    Drawn none;
    none.hasExtents = false;
    double scale = 0;
    EXPECT_EQ(exportOf(none, &scale), (std::vector<OdUInt8>{0, 2, 0}));
    EXPECT_EQ(scale, 1.0);

    // A drawable whose extents are 10^-3 wide but whose points lie 10^6 units away: the scaled
    // coordinates are held within the limit, so the records are bounded.
    Drawn far = drawnOf({{{1e6, 1e6, 0}, {1e6 + 1e-3, 1e6, 0}}, {{NAN, 0, 0}, {0, NAN, 0}}}, {0, 0, 0}, {1e-3, 0, 0});
    const std::vector<OdUInt8> bytes = exportOf(far);
    const std::size_t perAxis = std::size_t(OdDgShxExport::kShapeCoordinateLimit / 127) + 2;
    EXPECT_LE(bytes.size(), 3 + 2 * (2 + 3 * 4 * perAxis));
    const auto lines = decoded(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0], std::make_pair(32767, 32767));
    EXPECT_EQ(lines[1][0], std::make_pair(0, 0));  // no number is 0
}

}  // namespace
