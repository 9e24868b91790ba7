// Hostile logs: each refused with exit 2 and a message naming its line, or drawn with one warning,
// within a second and under 256 MiB of address space.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cadkit/gi_log.h"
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

// Builds the large logs in one allocation, since the final size is known beforehand: a million
// copies of the 21 bytes of kDraw come to 21 MB. `n` must not be negative, as the cast would turn
// it into an enormous size.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * std::size_t(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One image record inside a drawable. `size` carries both the width and the height field, so a
// case can write numbers of any length; `pixels` is empty or a whole field with its leading space,
// because it follows the digest directly. The largest size used, 2^40 x 2^24, is 2^64 pixels, a
// product that wraps to 0 in 64 bits, so a check made on the plain product would let it through.
std::string image(const char* size, const std::string& pixels) {
    return "  image origin=(0,0,0) u=(1,0,0) v=(0,1,0) " + std::string(size) + " depth=32 digest=0x0" + pixels +
           " boundary=- transparent=0 brightness=50 contrast=50 fade=0\n";
}

// A view straight down on the origin that shows 10 x 10 units. `page` is the size in points with
// its parentheses; on "(100,100)" one unit spans 10 points.
std::string view(const char* page) {
    return "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(10,10) parallel viewport=(0,0)-(1,1) "
           "rect=(0,0,100,100) page=" +
           std::string(page) + " background=C2:FFFFFF lwscale=1 ltscale=1 frozen=[] palette=-\n";
}

// A 100 x 100 view with one of its fields changed.
std::string viewWith(const std::string& from, const std::string& to) {
    std::string v = view("(100,100)");
    // `from` must occur in the view as it is spelled there: otherwise find gives npos and replace
    // throws std::out_of_range, so a case cannot silently run with an unchanged view. Only the
    // first occurrence is replaced.
    v.replace(v.find(from), from.size(), to);
    return v;
}

// Gives every record a name of its own, kind0, kind1 and so on, so that warning once for each kind
// would still print `n` lines. The case that uses it expects a single line naming the first three.
std::string distinctRecords(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "  kind" + std::to_string(i) + "\n";
    return out;
}

// Black pixels of an image `width` wide and one high, as a record holds them.
std::string blackRow(int width) {
    // Four bytes a pixel, so the 40000 pixels the cases ask for take 160000 bytes. That is far
    // below the 64 MiB limit on images, which leaves the width alone as the reason the image
    // cannot be drawn.
    const std::vector<std::uint8_t> rgba(std::size_t(width) * 4, 0);
    return " pixels=" + cadkit::record::encodePixels(rgba.data(), rgba.size());
}

struct Hostile {
    const char* name;
    std::string log;
    std::vector<std::string> extra;  // arguments after the output
    // 0 when the log is drawn, 2 when it is refused; the table expects no other code.
    int exit;
    const char* message;  // in the one message (an error, or the one warning); null: no message
    // Last and with a default, so that cases drawn as PNG can leave it out; the others name an
    // .svg or .pdf file.
    const char* output = "out.png";
};

// Runs the renderer as a separate program for each log, so that the address space limit and the
// processor time measured are the renderer's own and a crash shows as a failed case instead of
// ending the test.
TEST(RenderHostile, RefusedNamingTheLineOrDrawnWithOneWarning) {
    // Under a sanitizer the cases still run for their answers, without the memory and time bounds
    // (its shadow memory needs terabytes of address space, its checks time).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool bounded = false;
#else
    // Also switches on the largest page check after the table, which means nothing without the
    // memory limit.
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
        {"NaN clip point",
         kHead + kDraw + "  pushClip normal=(0,0,1) point=(0,0,0) points=(0,0)-(1,0)-(nan,1) inverse=" + kIdentity +
             "\nend\n",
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
        {"a resolution beyond 16384 pixels",
         kHead + kDraw + "end\n",
         {"--dpi", "100000"},
         2,
         "line 1 (no view; a page fitted to the drawing): a page of 595 x 842 pt at 100000 dpi needs "
         "more than 16384 pixels"},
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
        {"a hundred thousand views", kHead + repeat(view("(100,100)"), 100000), {}, 2, "line 1002"},
        {"two hundred views of a 10 MB log, as PDF",
         kHead + repeat(view("(100,100)"), 200) + kDraw +
             repeat("  polyline n=2 normal=- marker=-1 (0,0,0) (1,1,0)\n", 200000) + "end\n",
         {},
         2,
         "1 GiB",
         "out.pdf"},
        {"a million kinds of unknown record",
         kHead + view("(100,100)") + kDraw + distinctRecords(1000000) + "end\n",
         {},
         0,
         "\"kind0\", \"kind1\", \"kind2\" and others are not drawn"},
        {"an image of 2^40 x 2^24 with pixels",
         kHead + kDraw + image("width=1099511627776 height=16777216", " pixels=rgba:AAAA") + "end\n",
         {},
         2,
         "line 3: an image holds more than 64 MiB"},
        {"an image wider than the drawing surface, as PNG",
         kHead + kDraw + image("width=40000 height=1", blackRow(40000)) + "end\n",
         {},
         0,
         "frame with a cross"},
        {"an image wider than the drawing surface, as SVG",
         kHead + kDraw + image("width=40000 height=1", blackRow(40000)) + "end\n",
         {},
         0,
         "frame with a cross",
         "out.svg"},
        {"a view's line-weight scale of 1e300", kHead + viewWith("lwscale=1", "lwscale=1e300"), {}, 2, "line 2"},
        {"a line-type scale of 1e300",
         kHead + "linetype h=30 flags=0x0 length=12 dashes=(8,-4)\n" + kDraw +
             "  set lineType 30\n  set lineTypeScale 1e300\n  polyline n=2 normal=- marker=-1 (0,0,0) (1,1,0)\nend\n",
         {},
         0,
         nullptr,
         "out.svg"},
        {"a camera without a direction",
         kHead + viewWith("pos=(0,0,1)", "pos=(0,0,0)") + kDraw + "end\n",
         {},
         2,
         "line 2: the camera has no direction"},
        {"an empty field", kHead + viewWith("field=(10,10)", "field=(0,10)") + kDraw + "end\n", {}, 2, "line 2"},
    };
    cadkit::testing::TestHost host;
    const Folder dir{host.root()};
    // One file, overwritten by each case in turn; the output names are shared between cases as
    // well.
    const std::string log = dir.file("hostile.gilog");
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.output);
        write(log, c.log);
        std::vector<std::string> args{log, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The limit is in bytes: 256 shifted left by 20 is 256 MiB, and 0 stands for none.
        // Sanitizer builds still get a timeout, a longer one, so a hang ends there too.
        const ProgramRun r =
            runProgram(kTool, args, std::chrono::seconds(bounded ? 10 : 120), bounded ? std::uint64_t(256) << 20 : 0);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        if (bounded) {
            // Processor time: a loaded machine stretches the wall clock, not the work.
            EXPECT_LT(r.cpuSeconds, 1.0);
            // Catches a program that waits or sleeps, which uses hardly any processor time and
            // would pass the check above.
            EXPECT_LT(r.seconds, 10.0);
        }
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        // Counts lines, so a warning repeated for each record fails even though its text is right:
        // the log with 1e300 coordinates has a polyline and a circle out of range and must still
        // print one line. A case with a null message must print nothing.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.message ? 1 : 0) << r.err;
        // Looked at only after exit 0, since `out` may otherwise still hold the output of an
        // earlier case. Without xmllint the check is left out and the case still counts.
        if (c.exit == 0 && std::string(c.output).ends_with(".svg") && std::filesystem::exists("/usr/bin/xmllint")) {
            EXPECT_EQ(runProgram("/usr/bin/xmllint", {"--noout", out}).exit, 0);
        }
    }
    // A page of the largest size, 16384 pixels a side at 96 dpi, needs a 1 GiB surface: within
    // 256 MiB it is refused like a bad log, naming the view's line, and nothing is written.
    if (bounded) {
        SCOPED_TRACE("a page of 16384 pixels a side within 256 MiB");
        // 12288 points at the default 96 dpi are 12288 x 96 / 72 = 16384 pixels, exactly the most
        // a side may have. The page size check therefore lets it pass, and the refusal has to come
        // from the surface that does not fit in memory.
        write(log, kHead + view("(12288,12288)"));
        const ProgramRun r =
            runProgram(kTool, {log, dir.file("largest.png")}, std::chrono::seconds(10), std::uint64_t(256) << 20);
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find("line 2: cannot draw"), std::string::npos) << r.err;
        EXPECT_LT(r.cpuSeconds, 1.0);
        // No case in the table writes to this name, so a file found here could only come from this
        // run.
        EXPECT_FALSE(std::filesystem::exists(dir.file("largest.png")));
    }
}

}  // namespace
