/*
 * Checks the text form of the log in both directions: logs are parsed with fromText or built in
 * memory with add, written with toText, and the result is compared as exact text. A fixture
 * holding many record kinds must come back byte for byte, and smaller tables then cover the
 * formatting of reals, the shapes of tuples and the refusal of malformed text. Parsed values are
 * also read through typed accessors, because matching text alone would not show that a value was
 * understood correctly. Each test builds its own logs, so the tests share only the constant
 * fixture and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cadkit/gi_log.h"

namespace {

using cadkit::record::GiLog;
using cadkit::record::Value;

// Every record kind the recorder and the devices write, with reals that need all 12 digits,
// zero, exponents, non-ASCII strings and escapes.
const char kEveryKind[] =
    "cadkit-gilog 1\n"
    "view 0 camera pos=(0,0,1) target=(0,0,0) up=(0,1,0) field=(210,297) parallel viewport=(0,0)-(1,1) "
    "rect=(21,56,574,785)\n"
    "layer h=1A5 name=\"Default\" color=C2:FF0000 lw=-3 linetype=null transparency=0x20000FF off=0 frozen=0 "
    "plottable=1\n"
    "linetype h=1E5 flags=0x0 length=3.5 dashes=(2,-1,0,-0.5)\n"
    "font n=1 typeface=\"Caf\\u00E9 \\\"Sans\\\"\" file=\"C:\\\\fonts\\\\x.ttf\" bigfont=\"\" bold=0 italic=1 "
    "charset=0 pitch=0 shape=0\n"
    "draw OdDgLine3d h=1F4 flags=0x1\n"
    "  set trueColor C7:3\n"
    "  set secondaryTrueColor C2:00FF00\n"
    "  set layer 1A5\n"
    "  set lineType 10\n"
    "  set lineTypeScale 0.333333333333\n"
    "  set lineWeight -1\n"
    "  set thickness 1.23456789012e+20\n"
    "  set fillType 1\n"
    "  set drawFlags 0x400000\n"
    "  set material null\n"
    "  set mapper projection=51 tiling=(1,2) auto=0 m=(1,0,0,5,0,1,0,0,0,0,1,0,0,0,0,1)\n"
    "  set transparency 0x2000080\n"
    "  set plotStyleName 3 2B\n"
    "  set lineStyleModifiers null\n"
    "  get trueColor C1:0\n"
    "  polyline n=2 normal=- marker=-1 (0,0,0) (10,5,0)\n"
    "  polygon n=3 (0,0,0) (1,0,0) (0,1,0)\n"
    "  circle center=(1,2,3) radius=0.1 normal=(0,0,1)\n"
    "  circle3p (0,0,0) (1,1,0) (2,0,0)\n"
    "  circularArc center=(0,0,0) radius=2 normal=(0,0,1) start=(1,0,0) sweep=3.14159265359 type=2\n"
    "  circularArc3p (0,0,0) (1,1,0) (2,0,0) type=0\n"
    "  ellipArc center=(0,0,0) major=(3,0,0) minor=(0,1,0) start=0 end=6.28318530718 ends=- type=1\n"
    "  nurbs degree=2 periodic=0 knots=(0,0,0,1,1,1) poles=(0,0,0)-(1,2,0)-(2,0,0) weights=(1,0.707106781187,1)\n"
    "  shell nv=4 verts=(0,0,0)-(1,0,0)-(1,1,0)-(0,1,0) faces=(4,0,1,2,3,-3,0,1,2) edgeVisibility=(1,1,1,1,0,0,0) "
    "edgeTrueColors=[C2:FF0000,C7:3,C1:0,C0:0,C8:0,C2:000001,C7:FFFF] faceLayers=[1A5] vertexNormals=(0,0,1)-(0,0,1)-"
    "(0,0,1)-(0,0,1) orientation=2\n"
    "  mesh rows=2 cols=2 verts=(0,0,0)-(1,0,0)-(0,1,0)-(1,1,0)\n"
    "  text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) height=2.5 width=10 oblique=0 \"\\u00C4\\u20AC\\uD83D\\uDE00\"\n"
    "  text pos=(0,0,0) normal=(0,0,1) dir=(1,0,0) raw=0 font=1 size=2.5 xscale=1 oblique=0 tracking=1 flags=0x80 "
    "\"%%d \\\\ ok\"\n"
    "  xline (0,0,0) (1,1,0)\n"
    "  ray (0,0,0) (1,1,0)\n"
    "  pushTransform m=(1,0,0,5,0,1,0,0,0,0,1,0,0,0,0,1) normal=(0,0,1)\n"
    "  pushClip normal=(0,0,1) point=(0,0,0) points=(0,0)-(4,0)-(4,4) toClip=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) "
    "inverse=(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1) front=0 back=0 clipFront=0 clipBack=0 drawBoundary=1\n"
    "  draw \"Odd Name\" h=null flags=0x10\n"
    "  end\n"
    "  image origin=(0,0,0) u=(1,0,0) v=(0,1,0) width=2 height=2 depth=24 digest=0xCBF29CE484222325 boundary=- "
    "transparent=0 brightness=50 contrast=50 fade=0\n"
    "  rasterImageDc origin=(0,0,0) u=(1,0,0) v=(0,1,0) width=1 height=1 depth=8 digest=- boundary=(0,0)-(1,1) "
    "transparent=1 brightness=50 contrast=50 fade=0\n"
    "  ownerDrawDc origin=(0,0,0) u=(1,0,0) v=(0,1,0) class=OdOleItemHandler dcAligned=1 allowClipping=0\n"
    "  polylineEye n=2 (0,0,0) (1,1,1e-07)\n"
    "  polygonEye n=0\n"
    "  polylineDc n=1 (-1e+20,inf,-inf)\n"
    "  polygonDc n=1 (nan,0,0)\n"
    "  extents (0,0,0)-(10,10,0)\n"
    "  popClip\n"
    "  popTransform\n"
    "  warn unbalanced transforms=1 clips=0\n"
    "  warn popClip nothing-pushed\n"
    "end\n"
    "error code=46 description=\"Unexpected end of file\"\n"
    "cancel\n";

TEST(GiLog, EveryRecordKindSurvivesParseAndRewrite) {
    // The fixture must be spelled exactly as the writer spells it, since the comparison is on
    // whole text: a real entered as 1e-7 instead of 1e-07 would parse to the same number but fail.
    // Comparing text also lets the nan entry take part, as a NaN never equals itself as a number.
    // The header line is not a record, so index 0 is the view record. Records inserted into the
    // fixture shift the fixed indices used below.
    const GiLog log = GiLog::fromText(kEveryKind);
    EXPECT_EQ(log.toText(), kEveryKind);
    // Values read back typed.
    const auto& r = log.records();
    // The number after C becomes the top byte and the six hex digits the lower three, so C2:FF0000
    // reads as 0xC2FF0000.
    EXPECT_EQ(r[1].find("color")->asColor().color(), 0xC2FF0000u);
    EXPECT_EQ(r[1].find("h")->asHandle(), 0x1A5u);
    // Read as a real, 1E5 would be 100000; as a hexadecimal handle it is 485.
    EXPECT_EQ(r[2].find("h")->asHandle(), 0x1E5u);  // a handle that looks like a real in upper case
    EXPECT_EQ(r[3].find("typeface")->asString(), OdString(u"Caf\u00E9 \"Sans\""));
    EXPECT_EQ(r[3].find("file")->asString(), OdString(u"C:\\fonts\\x.ttf"));
    const auto& line = r[5];
    EXPECT_EQ(line.depth, 1);
    // Bare values are those without a key, counted after the record's leading word. In "set
    // trueColor C7:3" the word trueColor is therefore bare 0 and the colour is bare 1.
    EXPECT_EQ(line.bare(1)->asColor().colorIndex(), 3);
    const auto* text = log.records()[30].bare(0);
    // Stops here on null because the next line dereferences the pointer. The string is bare 0
    // although it ends the line, since pos, normal, dir and the rest are keyed.
    ASSERT_NE(text, nullptr);
    // The log writes the last character as the surrogate pair D83D DE00, and the two escapes must
    // join into the single code point U+1F600.
    EXPECT_EQ(text->asString(), OdString(u"\u00C4\u20AC\U0001F600"));
}

// Twelve significant digits are kept, not twelve decimals: 123456789012 fits and stays plain,
// while the 13-digit 1234567890123 loses its last 3 and becomes 1.23456789012e+12.
TEST(GiLog, RealsAreWrittenWithTwelveDigitsAndNegativeZeroAsZero) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {-0.0, "0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333"},
        {123456789012.0, "123456789012"},
        {1234567890123.0, "1.23456789012e+12"},
        {-2.5e-9, "-2.5e-09"},
        {1e20, "1e+20"},
        {INFINITY, "inf"},
    };
    for (const Row& r : rows) {
        GiLog log;
        // Depth 0 gives a line without indentation, which is why the expected text has "set"
        // directly after the header's line break.
        log.add(0, "set").add(Value::word("thickness")).add(Value::real(r.value));
        const std::string text = log.toText();
        EXPECT_EQ(text, std::string("cadkit-gilog 1\nset thickness ") + r.text + "\n");
        // Only the text has to be stable here, not the double: 1.0 / 3.0 comes back as
        // 0.333333333333, a slightly different number that prints the same.
        EXPECT_EQ(GiLog::fromText(text).toText(), text) << r.text;
    }
    // A hand-written negative zero reads as zero and is written back as 0.
    const GiLog parsed = GiLog::fromText("cadkit-gilog 1\npolyline n=1 (-0,-0.0,0) x=-0\n");
    EXPECT_EQ(parsed.toText(), "cadkit-gilog 1\npolyline n=1 (0,0,0) x=0\n");
    // The sign bit is tested because -0.0 == 0.0 is true, so an ordinary comparison could not tell
    // whether parsing had dropped the sign.
    EXPECT_FALSE(std::signbit(parsed.records()[0].bare(0)->asPoint().x));
}

// Tuples read and write back the same whatever their count and length (a short single tuple is
// kept in the value itself), and the same made in memory compare equal to those parsed.
TEST(GiLog, TuplesOfEveryShapeReadBackAsWritten) {
    struct Row {
        const char* text;
        // One inner vector per tuple, in order. {{}} is therefore one empty tuple, matching "()",
        // and not a list without tuples.
        std::vector<std::vector<double>> tuples;
    };
    const Row rows[] = {
        {"()", {{}}},
        {"(5)", {{5}}},
        {"(1,-2)", {{1, -2}}},
        {"(1,2,3)", {{1, 2, 3}}},
        {"(1,2,3,4)", {{1, 2, 3, 4}}},
        {"(1,2)-(3,4)", {{1, 2}, {3, 4}}},
        {"()-(7,8,9)", {{}, {7, 8, 9}}},
        {"(1,2,3,4,5)-()-(6)", {{1, 2, 3, 4, 5}, {}, {6}}},
    };
    for (const Row& row : rows) {
        // Adds the row's text to any failure message in this pass, as the checks below do not name
        // the row themselves.
        SCOPED_TRACE(row.text);
        const std::string text = std::string("cadkit-gilog 1\nx v=") + row.text + "\n";
        const GiLog log = GiLog::fromText(text);
        EXPECT_EQ(log.toText(), text);
        const Value& v = *log.records()[0].find("v");
        const cadkit::record::TupleList t = v.asTuples();
        // Must be fatal: the loop runs to t.size() but also indexes row.tuples, so a longer parsed
        // list would read past the end of the expected one.
        ASSERT_EQ(t.size(), row.tuples.size());
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_EQ(std::vector<double>(t[i].begin(), t[i].end()), row.tuples[i]) << i;
        // The index one past the last tuple has to throw OdError, for single tuples as well as for
        // joined ones.
        EXPECT_THROW(t.at(t.size()), OdError);
        EXPECT_TRUE(Value::tuples(row.tuples) == v);
        // A lone tuple can be made in two ways, through tuples with one entry or through tuple,
        // and both must equal the parsed value.
        if (row.tuples.size() == 1) {
            EXPECT_TRUE(Value::tuple(row.tuples[0]) == v);
        }
    }
    // A point made in memory and the same point parsed.
    EXPECT_TRUE(Value::point(OdGePoint3d(1, -0.0, 2.5)) ==
                *GiLog::fromText("cadkit-gilog 1\nx (1,0,2.5)\n").records()[0].bare(0));
    // A 2D point read as a 3D one gets z = 0.
    EXPECT_EQ(Value::point(OdGePoint2d(3, 4)).asPoint(), OdGePoint3d(3, 4, 0));
}

// Every entry must raise OdError with eInvalidInput and a description containing the word "line";
// the rest of the wording is free to change. The empty string is refused too, so a log needs at
// least its header.
TEST(GiLog, TextThatIsNoLogIsRefusedWithItsLine) {
    const char* bad[] = {
        "",
        "not a log\n",
        "cadkit-gilog 1\nset x 1",                 // no line end
        "cadkit-gilog 1\n set x 1\n",              // odd indentation
        "cadkit-gilog 1\nset  x\n",                // two spaces
        "cadkit-gilog 1\ntext \"open\n",           // unterminated string
        "cadkit-gilog 1\ntext \"\\q\"\n",          // unknown escape
        "cadkit-gilog 1\ntext \"\\u12\"\n",        // short escape
        "cadkit-gilog 1\ntext \"caf\xC3\xA9\"\n",  // raw UTF-8 in a string
        "cadkit-gilog 1\npolyline (1,x)\n",        // tuple entry
        "cadkit-gilog 1\npolyline (1,2\n",         // unterminated tuple
        "cadkit-gilog 1\npolyline (1)-\n",         // dangling joiner
        "cadkit-gilog 1\nlayer l=[a,b\n",          // unterminated list
        "cadkit-gilog 1\nlayer h=1A5\"x\"\n",      // junk after a value
        "cadkit-gilog 1\nlayer h=\n",              // missing value
    };
    for (const char* text : bad) {
        try {
            GiLog::fromText(text);
            // Reached only if fromText returns normally; without it, accepted text would pass
            // unnoticed. The failure is not fatal, so the remaining entries are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const OdError& e) {
            EXPECT_EQ(e.code(), eInvalidInput);
            EXPECT_NE(e.description().toUtf8().find("line"), std::string::npos) << text;
        }
    }
}

}  // namespace
