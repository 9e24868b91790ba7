// cadkit-render --vectorize and --extents as a user runs them: the vectorized log must draw the
// picture the original draws, and the extents must be the box the picture's ink fills.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "cadkit/gi_log.h"
#include "cadkit/testing.h"
#include "render_test_support.h"

using namespace cadkit::render::testing;

namespace {

const std::string kRender = CADKIT_RENDER_PROGRAM;
const std::string kKit = CADKIT_SOURCE_DIR;

// The reviewed logs of the renderers and the recorder's golden, with the differing pixels each
// vectorized picture may show. What differs is antialiasing: curves flattened at 0.01 drawing
// units instead of the renderer's quarter pixel, and faint seams where filled triangles of one
// face meet.
struct Reviewed {
    const char* path;
    long maxDiffering;
};
const Reviewed kReviewed[] = {
    {"render/testdata/fills.gilog", 1000},     {"render/testdata/gradient_image.gilog", 100},
    {"render/testdata/shapes.gilog", 4000},    {"render/testdata/text.gilog", 5500},
    {"render/testdata/two_views.gilog", 1500}, {"record/testdata/golden/every_geometry.gilog", 1500},
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(slash + 1, path.size() - slash - 7);
}

}  // namespace

TEST(VectorizeTool, VectorizedLogsDrawTheSamePicture) {
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    for (const Reviewed& r : kReviewed) {
        const std::string in = kKit + "/" + r.path, name = baseName(r.path);
        SCOPED_TRACE(name);
        const std::string out = dir.file(name + ".vect.gilog");
        const ProgramRun v = runProgram(kRender, {"--vectorize", in, out});
        ASSERT_EQ(v.exit, 0) << v.err;
        // Only world-coordinate polylines, polygons, shells (and images) remain.
        const cadkit::record::GiLog log = cadkit::record::GiLog::fromText(readFile(out));
        const std::set<std::string> allowed = {"view",    "layer", "linetype", "draw",     "end",     "set", "polyline",
                                               "polygon", "shell", "image",    "pushClip", "popClip", "warn"};
        std::size_t geometry = 0;
        for (const auto& rec : log.records()) {
            EXPECT_TRUE(allowed.count(rec.name)) << "a \"" << rec.name << "\" record is left";
            geometry += rec.name == "polyline" || rec.name == "polygon" || rec.name == "shell";
        }
        EXPECT_GT(geometry, 0u);
        const ProgramRun a = runProgram(kRender, {in, dir.file(name + ".png")});
        const ProgramRun b = runProgram(kRender, {out, dir.file(name + ".vect.png")});
        ASSERT_EQ(a.exit, 0) << a.err;
        ASSERT_EQ(b.exit, 0) << b.err;
        const long differing = differingPixels(dir.file(name + ".png"), dir.file(name + ".vect.png"));
        EXPECT_GE(differing, 0);
        EXPECT_LE(differing, r.maxDiffering);
        std::printf("%s: %ld differing pixels\n", name.c_str(), differing);
    }
}

TEST(VectorizeTool, ExtentsAreTheInkedBoxOfThePicture) {
    if (!have("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick identify is needed";
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    // Logs without a view: the renderer fits the drawing to the page with a 5 % margin each side.
    for (const char* path :
         {"render/testdata/fills.gilog", "render/testdata/shapes.gilog", "render/testdata/gradient_image.gilog"}) {
        const std::string in = kKit + "/" + path, name = baseName(path);
        SCOPED_TRACE(name);
        const ProgramRun e = runProgram(kRender, {"--extents", in});
        ASSERT_EQ(e.exit, 0) << e.err;
        double x0, y0, z0, x1, y1, z1;
        ASSERT_EQ(std::sscanf(e.out.c_str(), "extents (%lf,%lf,%lf)-(%lf,%lf,%lf)", &x0, &y0, &z0, &x1, &y1, &z1), 6)
            << e.out;
        const std::string png = dir.file(name + ".png");
        ASSERT_EQ(runProgram(kRender, {in, png}).exit, 0);
        const ProgramRun id = runProgram("/usr/bin/identify", {"-format", "%w %h %@", png});
        int w = 0, h = 0, iw = 0, ih = 0, ix = 0, iy = 0;
        ASSERT_EQ(std::sscanf(id.out.c_str(), "%d %d %dx%d+%d+%d", &w, &h, &iw, &ih, &ix, &iy), 6) << id.out;
        const double s = 0.9 * std::min(w / (x1 - x0), h / (y1 - y0));
        const double left = (w - (x1 - x0) * s) / 2, top = (h - (y1 - y0) * s) / 2;
        // Ink reaches past the geometry by half the widest line (1 mm at 96 dpi) and a pixel.
        const double reach = 1 + 0.5 * 96 / 25.4;
        EXPECT_NEAR(ix, left, reach);
        EXPECT_NEAR(iy, top, reach);
        EXPECT_NEAR(ix + iw, left + (x1 - x0) * s, reach);
        EXPECT_NEAR(iy + ih, top + (y1 - y0) * s, reach);
    }
}

TEST(VectorizeTool, HostileLogsEndInBoundedTimeAndMemory) {
    // Under a sanitizer the cases still run for their answers, without the memory bound (its
    // shadow memory needs terabytes of address space), and the "million" case has a tenth of the
    // vertices: the same polygon and shell, where the release run measures the million.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::uint64_t addressSpace = 0;
    const auto deadline = std::chrono::seconds(600);
    constexpr int kMillion = 100000;
#else
    const std::uint64_t addressSpace = std::uint64_t(4) << 30;
    const auto deadline = std::chrono::seconds(120);
    constexpr int kMillion = 1000000;
#endif
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    auto face = [](int n, double r, double cx, bool clockwise) {
        std::ostringstream s;
        s.precision(12);
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * (clockwise ? -i : i) / n;
            s << (i ? "-" : "") << "(" << cx + r * std::cos(a) << "," << r * std::sin(a) << ",0)";
        }
        return s.str();
    };
    std::ostringstream million, holes, crossing, nan, huge, flat;
    million << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  set fillType 1\n  polygon n=" << kMillion;
    for (int i = 0; i < kMillion; ++i)
        million << " (" << std::cos(2 * M_PI * i / kMillion) * 100 << "," << std::sin(2 * M_PI * i / kMillion) * 100
                << ",0)";
    million << "\n  shell nv=" << kMillion << " verts=" << face(kMillion, 100, 0, false) << " faces=(" << kMillion;
    for (int i = 0; i < kMillion; ++i) million << "," << i;
    million << ")\nend\n";
    // Ten thousand square holes in one face.
    holes << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=40004 verts=(0,0,0)-(1000,0,0)-(1000,1000,0)-(0,1000,0)";
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            holes << "-(" << x * 10 + 2 << "," << y * 10 + 2 << ",0)-(" << x * 10 + 8 << "," << y * 10 + 2 << ",0)-("
                  << x * 10 + 8 << "," << y * 10 + 8 << ",0)-(" << x * 10 + 2 << "," << y * 10 + 8 << ",0)";
    holes << " faces=(4,0,1,2,3";
    for (int k = 0; k < 10000; ++k)
        holes << ",-4," << 4 + 4 * k << "," << 5 + 4 * k << "," << 6 + 4 * k << "," << 7 + 4 * k;
    holes << ")\nend\n";
    crossing << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=5 verts=(0,0,0)-(10,0,0)-(0,10,0)-(10,10,0)-(5,-5,0)"
                " faces=(5,0,1,2,3,4,3,0,0,1)\nend\n";
    nan << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=3 verts=(0,0,0)-(nan,0,0)-(0,1,0) faces=(3,0,1,2)\nend\n";
    huge << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=3 verts=(0,0,0)-(1e300,0,0)-(0,1e300,0) faces=(3,0,1,2)\n"
            "  circle center=(0,0,0) radius=1e300 normal=(0,0,1)\nend\n";
    flat << "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  shell nv=3 verts=(0,0,0)-(1,1,0)-(2,2,0) faces=(3,0,1,2)\nend\n";
    struct Row {
        const char* name;
        std::string text;
        bool mayRefuse;
    };
    const Row rows[] = {{"million", million.str(), false},   {"holes", holes.str(), false},
                        {"crossing", crossing.str(), false}, {"nan", nan.str(), true},
                        {"huge", huge.str(), true},          {"flat", flat.str(), false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string in = dir.file(std::string(row.name) + ".gilog");
        write(in, row.text);
        const ProgramRun v = runProgram(kRender, {"--vectorize", in, dir.file("out.gilog")}, deadline, addressSpace);
        // Drawn, or refused as bad input with a message: never a crash, a hang or a blown limit.
        if (row.mayRefuse && v.exit == 2) {
            EXPECT_NE(v.err.find("line"), std::string::npos) << v.err;
        } else {
            EXPECT_EQ(v.exit, 0) << v.err;
        }
        const ProgramRun e = runProgram(kRender, {"--extents", in}, deadline, addressSpace);
        EXPECT_TRUE(e.exit == 0 || (row.mayRefuse && e.exit == 2)) << e.exit << " " << e.err;
    }
}

TEST(VectorizeTool, OleOwnerDrawsStayInThePicture) {
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    // An OLE frame as a design draws it: its outline, then the owner draw the renderer crosses out.
    const std::string in = dir.file("ole.gilog"), out = dir.file("ole.vect.gilog");
    write(in,
          "cadkit-gilog 1\ndraw T h=1 flags=0x1\n  set trueColor C7:1\n"
          "  polyline n=5 normal=- marker=-1 (0,0,0) (8,0,0) (8,5,0) (0,5,0) (0,0,0)\n"
          "  ownerDrawDc origin=(0,0,0) u=(8,0,0) v=(0,5,0) class=OdOleItemHandler dcAligned=1 allowClipping=0\n"
          "end\n");
    const ProgramRun v = runProgram(kRender, {"--vectorize", in, out});
    ASSERT_EQ(v.exit, 0) << v.err;
    std::size_t owners = 0;
    const cadkit::record::GiLog vectorized = cadkit::record::GiLog::fromText(readFile(out));
    for (const auto& rec : vectorized.records()) owners += rec.name == "ownerDrawDc";
    EXPECT_EQ(owners, 1u);
    ASSERT_EQ(runProgram(kRender, {in, dir.file("ole.png")}).exit, 0);
    ASSERT_EQ(runProgram(kRender, {out, dir.file("ole.vect.png")}).exit, 0);
    const long differing = differingPixels(dir.file("ole.png"), dir.file("ole.vect.png"));
    EXPECT_GE(differing, 0);
    EXPECT_LE(differing, 50);
}
