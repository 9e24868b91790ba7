// Hostile logs: each refused with exit 2 and a message naming its line, or drawn with one warning,
// within a second and under 256 MiB of address space.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cadkit/testing.h"
#include "render_test_support.h"

namespace {

using cadkit::render::testing::Folder;
using cadkit::render::testing::write;

using cadkit::render::testing::ProgramRun;
using cadkit::render::testing::runProgram;

const std::string kTool = CADKIT_RENDER_PROGRAM;
const std::string kHead = "cadkit-gilog 1\n";
const std::string kDraw = "draw X h=1 flags=0x1\n";
const std::string kIdentity = "(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)";

std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * std::size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string image(const char* size, const std::string& pixels) {
    return "  image origin=(0,0,0) u=(1,0,0) v=(0,1,0) " + std::string(size) + " depth=32 digest=0x0" + pixels +
           " boundary=- transparent=0 brightness=50 contrast=50 fade=0\n";
}

std::string view(const char* page) {
    return "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(10,10) parallel viewport=(0,0)-(1,1) "
           "rect=(0,0,100,100) page=" +
           std::string(page) + " background=C2:FFFFFF lwscale=1 ltscale=1 frozen=[] palette=-\n";
}

struct Hostile {
    const char* name;
    std::string log;
    std::vector<std::string> extra;  // arguments after the output
    int exit;
    const char* message;  // in the one message (an error, or the one warning)
};

TEST(RenderHostile, RefusedNamingTheLineOrDrawnWithOneWarning) {
    // Under a sanitizer the cases still run for their answers, without the memory and time bounds
    // (its shadow memory needs terabytes of address space, its checks time).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool bounded = false;
#else
    const bool bounded = true;
#endif
    const Hostile cases[] = {
        {"polyline count beyond its points",
         kHead + kDraw + "  polyline n=1000000000 normal=- marker=-1 (0,0,0) (1,1,0)\nend\n",
         {},
         2,
         "line 3"},
        {"polygon with more points than its count",
         kHead + kDraw + "  polygon n=1 (0,0,0) (1,1,0)\nend\n",
         {},
         2,
         "line 3"},
        {"shell face beyond its vertices",
         kHead + kDraw + "  shell nv=3 verts=(0,0,0)-(1,0,0)-(0,1,0) faces=(3,0,1,7)\nend\n",
         {},
         2,
         "line 3"},
        {"shell face count beyond the list",
         kHead + kDraw + "  shell nv=3 verts=(0,0,0)-(1,0,0)-(0,1,0) faces=(2000000000,0,1,2)\nend\n",
         {},
         2,
         "line 3"},
        {"shell edge data shorter than its edges",
         kHead + kDraw + "  shell nv=3 verts=(0,0,0)-(1,0,0)-(0,1,0) faces=(3,0,1,2) edgeVisibility=(1)\nend\n",
         {},
         2,
         "line 3"},
        {"mesh size beyond its vertices",
         kHead + kDraw + "  mesh rows=100000 cols=100000 verts=(0,0,0)-(1,0,0)-(0,1,0)-(1,1,0)\nend\n",
         {},
         2,
         "line 3"},
        {"curve knots beyond its poles",
         kHead + kDraw +
             "  nurbs degree=2 periodic=0 knots=(0,0,0,1,1,1,2,3) poles=(0,0,0)-(1,2,0)-(2,0,0) weights=-\nend\n",
         {},
         2,
         "line 3"},
        {"NaN coordinate",
         kHead + kDraw + "  polyline n=2 normal=- marker=-1 (0,0,0) (nan,1,0)\nend\n",
         {},
         2,
         "line 3"},
        {"NaN radius", kHead + kDraw + "  circle center=(0,0,0) radius=nan normal=(0,0,1)\nend\n", {}, 2, "line 3"},
        {"1e300 coordinates",
         kHead + kDraw +
             "  polyline n=2 normal=- marker=-1 (0,0,0) (1,1,0)\n  polyline n=2 normal=- marker=-1 "
             "(0,0,0) (1e300,1e300,0)\n  circle center=(0,0,0) radius=1e300 normal=(0,0,1)\nend\n",
         {},
         0,
         "beyond the drawable range"},
        {"a point beyond cairo's fixed-point range",
         kHead + view("(100,100)") + kDraw + "  polyline n=2 normal=- marker=-1 (0,0,0) (500000,0,0)\nend\n",
         {},
         0,
         "beyond the drawable range"},
        {"a million nested draws", kHead + repeat(kDraw, 1000000), {}, 2, "line 1026"},
        {"a million pushed transforms",
         kHead + kDraw + repeat("  pushTransform m=" + kIdentity + "\n", 1000000),
         {},
         2,
         "line 1027"},
        {"a page beyond 16384 pixels", kHead + view("(100000,100000)"), {}, 2, "line 2"},
        {"a resolution beyond 16384 pixels", kHead + kDraw + "end\n", {"--dpi", "100000"}, 2, "16384 pixels"},
        {"an image of 10^5 x 10^5 without pixels",
         kHead + kDraw + image("width=100000 height=100000", "") + "end\n",
         {},
         0,
         "frame with a cross"},
        {"an image of 10^5 x 10^5 with pixels",
         kHead + kDraw + image("width=100000 height=100000", " pixels=rgba:AAAA") + "end\n",
         {},
         2,
         "line 3"},
        {"pixels shorter than the image",
         kHead + kDraw + image("width=2 height=2", " pixels=rgba:AAAA") + "end\n",
         {},
         2,
         "line 3"},
        {"a truncated log", kHead + kDraw + "  polyline n=2 normal=- marker=-1 (0,0,0) (1,", {}, 2, "line 3"},
    };
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    const std::string log = dir.file("hostile.gilog"), out = dir.file("out.png");
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        write(log, c.log);
        std::vector<std::string> args{log, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r =
            runProgram(kTool, args, std::chrono::seconds(bounded ? 10 : 120), bounded ? std::uint64_t(256) << 20 : 0);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        if (bounded) {
            // Processor time: a loaded machine stretches the wall clock, not the work.
            EXPECT_LT(r.cpuSeconds, 1.0);
            EXPECT_LT(r.seconds, 10.0);
        }
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
