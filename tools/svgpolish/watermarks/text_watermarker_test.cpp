// Text and diagonal text watermarks: the markup, and where rsvg-convert actually puts the ink.

#include "svgpolish/watermarks/diagonal_text_watermarker.h"
#include "svgpolish/watermarks/text_watermarker.h"
#include "svgpolish/watermarks/watermark_step.h"

#include "svgpolish/common/xml_text.h"
#include "svgpolish/watermarks/fixture/svg_fixture.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMNodeList.hpp>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

namespace svgpolish::watermarks {
namespace {

using fixture::Box;
using fixture::letterPage;
using fixture::Raster;
using fixture::Rgb;
using fixture::SvgDoc;
using fixture::TempDir;

// The page area of a 612 by 792 page: half a percent of the diagonal in from every edge.
constexpr double kInset = 5.004518;
// The inset comes off on both sides, so a 612 wide page leaves 612 - 10.009036 = 601.990964, which
// the markup tests see rounded to six significant digits as 601.991.
constexpr double kAreaWidth = 612 - 2 * kInset;
// By the same sum the height is 792 - 10.009036 = 781.990964. The inset is taken from the
// diagonal, so it is equal on both axes although the page is not square.
constexpr double kAreaHeight = 792 - 2 * kInset;

// Each test draws through the complete step, from an options file on disk to the changed document,
// so option parsing is exercised together with the drawing. The helpers below read the resulting
// DOM back as plain UTF-8 strings that can be compared with literals.
class TextWatermarkTest : public ::testing::Test {
protected:
    // Draws one watermark described by `entry` (a JSON object) on `doc`; returns the step's status.
    int draw(SvgDoc& doc, const std::string& entry) {
        // Tests that loop over cases call this repeatedly with one stream; without the reset, a
        // message from an earlier call would show up in the next comparison.
        err_.str("");
        // Wraps the single entry in the "watermarks" array, so callers pass the bare object. The
        // same file name is used for every call, which works because the file is read before the
        // call returns.
        const auto file = dir_.write("options.json", R"({"watermarks":[)" + entry + "]}");
        return applyWatermarkFile(doc.document(), file.string(), err_);
    }
    // Matches come in document order and the root itself counts, so for "svg" index 0 is the
    // page's own element, 1 the page area and 2 the anchor. An index past the end gives a null
    // pointer, which attr() accepts.
    static xercesc::DOMElement* element(const SvgDoc& doc, const char16_t* tag, XMLSize_t index = 0) {
        return static_cast<xercesc::DOMElement*>(doc.document()->getElementsByTagName(tag)->item(index));
    }
    static std::size_t count(const SvgDoc& doc, const char16_t* tag) {
        return doc.document()->getElementsByTagName(tag)->getLength();
    }
    // The DOM returns an empty string for a missing attribute, so absence is tested first and
    // reported as "<absent>". That lets a table of expected strings tell "not written" from
    // "written empty", and a missing element fails a comparison rather than crashing.
    static std::string attr(const xercesc::DOMElement* e, const char16_t* name) {
        if (!e) return "<no element>";
        if (!e->hasAttribute(name)) return "<absent>";
        return toUtf8(e->getAttribute(name));
    }
    // Collects the dy values in line order. The first one places the block against the anchor, and
    // later ones are steps from the line before.
    std::vector<std::string> tspanOffsets(const SvgDoc& doc) {
        std::vector<std::string> dy;
        for (XMLSize_t i = 0; i < count(doc, u"tspan"); ++i) dy.push_back(attr(element(doc, u"tspan", i), u"dy"));
        return dy;
    }

    // Declared first, so it is constructed before the other members and destroyed after them. The
    // SvgDoc objects are locals of the test bodies, so they are gone before the fixture is torn
    // down.
    fixture::XercesGuard xerces_;
    TempDir dir_;
    std::ostringstream err_;
};

// With no alignment given the result is centre and middle: both anchor coordinates at 50%,
// text-anchor "middle" and a baseline offset of 0.258em. Optional style members that were not
// given must leave no attribute behind.
TEST_F(TextWatermarkTest, OneLineWithDefaultAlignment) {
    SvgDoc doc(letterPage());
    ASSERT_EQ(draw(doc, R"({"type":"text","text":"DRAFT"})"), 0) << err_.str();
    // The root's own svg element comes first, then the page area and the anchor.
    const xercesc::DOMElement* area = element(doc, u"svg", 1);
    EXPECT_EQ(attr(area, u"x"), "5.00452");
    EXPECT_EQ(attr(area, u"y"), "5.00452");
    EXPECT_EQ(attr(area, u"width"), "601.991");
    EXPECT_EQ(attr(area, u"height"), "781.991");
    EXPECT_EQ(attr(area, u"overflow"), "<absent>");
    const xercesc::DOMElement* anchor = element(doc, u"svg", 2);
    EXPECT_EQ(anchor->getParentNode(), area);
    EXPECT_EQ(attr(anchor, u"x"), "50%");
    EXPECT_EQ(attr(anchor, u"y"), "50%");
    EXPECT_EQ(attr(anchor, u"width"), "<absent>");
    // A nested svg clips its content by default. The text spreads to the left of and above this
    // element's origin, so without "visible" those parts would be cut away.
    EXPECT_EQ(attr(anchor, u"overflow"), "visible");
    const xercesc::DOMElement* text = element(doc, u"text");
    EXPECT_EQ(text->getParentNode(), anchor);
    EXPECT_EQ(attr(text, u"text-anchor"), "middle");
    EXPECT_EQ(attr(text, u"transform"), "<absent>");
    EXPECT_EQ(attr(text, u"opacity"), "<absent>");
    EXPECT_EQ(attr(text, u"fill"), "<absent>");
    ASSERT_EQ(count(doc, u"tspan"), 1u);
    // x="0" brings a line back to the anchor point; without it a second tspan would continue where
    // the previous one ended.
    EXPECT_EQ(attr(element(doc, u"tspan"), u"x"), "0");
    EXPECT_EQ(attr(element(doc, u"tspan"), u"dy"), "0.258em");
    EXPECT_EQ(toUtf8(element(doc, u"tspan")->getTextContent()), "DRAFT");
}

TEST_F(TextWatermarkTest, LinesAndTheirOffsets) {
    struct Case {
        const char* text;  // JSON string body
        const char* verticalAlign;
        std::vector<std::string> dy;
        std::vector<std::string> lines;
    };
    // The doubled backslashes leave JSON escapes in the file, so the JSON parser produces the
    // control characters. One trailing newline adds no line, but an empty line in the middle keeps
    // its tspan and its 1em step. A tab becomes a space; backspace, form feed and carriage return
    // vanish. "\r\n" still counts as text: the newline survives and yields one empty line.
    const Case cases[] = {
        {"A", "top", {"1em"}, {"A"}},
        {"A", "bottom", {"-0.3em"}, {"A"}},
        {"A\\nB", "middle", {"-0.233em", "1em"}, {"A", "B"}},
        {"A\\nB", "bottom", {"-1.3em", "1em"}, {"A", "B"}},
        {"A\\n", "middle", {"0.258em"}, {"A"}},
        {"A\\n\\nB", "middle", {"-0.724em", "1em", "1em"}, {"A", "", "B"}},
        {"\\r\\n", "middle", {"0.258em"}, {""}},
        {"a\\tb\\bc\\fd\\re", "top", {"1em"}, {"a bcde"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" ") + c.verticalAlign);
        SvgDoc doc(letterPage());
        // "verticalAlign" is passed in every case, including "middle", so the table does not
        // depend on the default.
        ASSERT_EQ(draw(doc, std::string(R"({"type":"text","text":")") + c.text + R"(","verticalAlign":")" +
                                c.verticalAlign + "\"}"),
                  0)
            << err_.str();
        EXPECT_EQ(tspanOffsets(doc), c.dy);
        std::vector<std::string> lines;
        for (XMLSize_t i = 0; i < count(doc, u"tspan"); ++i) {
            lines.push_back(toUtf8(element(doc, u"tspan", i)->getTextContent()));
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// Unsupported font and decoration values, such as weight "700" or style "oblique", are dropped
// without failing the step, and so are members of the wrong JSON type. Values equal to the SVG
// default, like opacity 1 or weight "normal", are not written either, while opacity 0 must be,
// since leaving it out would draw the text fully opaque.
TEST_F(TextWatermarkTest, StyleAttributes) {
    struct Case {
        const char* members;
        const char16_t* attribute;
        const char* expected;
    };
    const Case cases[] = {
        {R"("color":"#1A2B3C")", u"fill", "#1A2B3C"},
        {R"("color":"#1A2B3C4D")", u"fill", "#1A2B3C4D"},
        {R"("fontFamily":"DejaVu Sans, sans-serif")", u"font-family", "DejaVu Sans, sans-serif"},
        {R"("fontSize":"36pt")", u"font-size", "36pt"},
        {R"("fontWeight":"bold")", u"font-weight", "bold"},
        {R"("fontWeight":"700")", u"font-weight", "<absent>"},
        {R"("fontWeight":"normal")", u"font-weight", "<absent>"},
        {R"("fontStyle":"italic")", u"font-style", "italic"},
        {R"("fontStyle":"oblique")", u"font-style", "<absent>"},
        {R"("textDecoration":"underline")", u"text-decoration", "underline"},
        {R"("textDecoration":"line-through")", u"text-decoration", "<absent>"},
        {R"("opacity":0.5)", u"opacity", "0.5"},
        {R"("opacity":0)", u"opacity", "0"},
        {R"("opacity":1)", u"opacity", "<absent>"},
        {R"("opacity":"0.5")", u"opacity", "<absent>"},
        {R"("color":17)", u"fill", "<absent>"},
    };
    // Both text types are run through the same table, so a style member that worked for only one
    // of them would be caught.
    for (const char* type : {"text", "diagonalText"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.members);
            SvgDoc doc(letterPage());
            ASSERT_EQ(draw(doc, std::string(R"({"type":")") + type + R"(","text":"A",)" + c.members + "}"), 0)
                << err_.str();
            EXPECT_EQ(attr(element(doc, u"text"), c.attribute), c.expected);
        }
    }
}

// The anchor's x and the text-anchor have to change together: at 100% the text must end at the
// anchor, because text starting there would run off the page area.
TEST_F(TextWatermarkTest, HorizontalAlignmentMovesTheAnchor) {
    const struct {
        const char* align;
        const char* x;
        const char* anchor;
    } cases[] = {{"left", "0%", "start"}, {"center", "50%", "middle"}, {"right", "100%", "end"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.align);
        SvgDoc doc(letterPage());
        // Vertical alignment is fixed at "bottom" to show that y stays at 100% whatever the
        // horizontal value is.
        ASSERT_EQ(draw(doc, std::string(R"({"type":"text","text":"A","verticalAlign":"bottom","horizontalAlign":")") +
                                c.align + "\"}"),
                  0);
        EXPECT_EQ(attr(element(doc, u"svg", 2), u"x"), c.x);
        EXPECT_EQ(attr(element(doc, u"svg", 2), u"y"), "100%");
        EXPECT_EQ(attr(element(doc, u"text"), u"text-anchor"), c.anchor);
    }
}

// The angle is atan(height / width): atan(792 / 612) = 52.3058 degrees. SVG's y axis points down,
// so a negative rotation makes the text rise to the right. Only the exact string "down" flips the
// sign; "left" and "Down" fall back to "up" without an error. Alignment members are accepted but
// have no effect, and the anchor stays at 50%.
TEST_F(TextWatermarkTest, DiagonalTextIsCentredAndTurnedAlongTheDiagonal) {
    const struct {
        const char* members;
        const char* transform;
    } cases[] = {
        {"", "rotate(-52.3058)"},
        {R"(,"slope":"up")", "rotate(-52.3058)"},
        {R"(,"slope":"down")", "rotate(52.3058)"},
        {R"(,"slope":"left")", "rotate(-52.3058)"},
        {R"(,"slope":"Down")", "rotate(-52.3058)"},
        {R"(,"horizontalAlign":"left","verticalAlign":"top")", "rotate(-52.3058)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, std::string(R"({"type":"diagonalText","text":"A")") + c.members + "}"), 0) << err_.str();
        EXPECT_EQ(attr(element(doc, u"svg", 1), u"width"), "601.991");
        EXPECT_EQ(attr(element(doc, u"svg", 2), u"x"), "50%");
        EXPECT_EQ(attr(element(doc, u"svg", 2), u"y"), "50%");
        EXPECT_EQ(attr(element(doc, u"text"), u"text-anchor"), "middle");
        EXPECT_EQ(attr(element(doc, u"tspan"), u"dy"), "0.258em");
        EXPECT_EQ(attr(element(doc, u"text"), u"transform"), c.transform);
    }
}

// Leading blanks are skipped and whatever follows the number is ignored, so "100%" counts as 100.
// A 100 by 100 page has a diagonal of 141.42, an inset of 0.7071 and thus an area 98.5858 wide.
// Landscape 792 by 612 gives atan(612 / 792) = 37.6942 degrees. Text such as "nan" and "inf"
// counts as no size, although common number parsers accept it.
TEST_F(TextWatermarkTest, PageSizeIsReadFromTheLeadingNumber) {
    const struct {
        std::string width, height;
        const char* areaWidth;
        const char* transform;
    } cases[] = {
        {"792", "612", "781.991", "rotate(-37.6942)"},
        {"100%", "100%", "98.5858", "rotate(-45)"},
        {" 612.0px", "792abc", "601.991", "rotate(-52.3058)"},
        // No size at all: no diagonal to follow, and nothing that is not a number in the output.
        {"", "", "0", "rotate(0)"},
        {"nan", "inf", "0", "rotate(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width + " x " + c.height);
        // The viewBox is the same in all cases, so the differing results can only come from the
        // width and height attributes.
        SvgDoc doc(fixture::page(c.width, c.height, "0 0 612 792"));
        ASSERT_EQ(draw(doc, R"({"type":"diagonalText","text":"A"})"), 0) << err_.str();
        EXPECT_EQ(attr(element(doc, u"svg", 1), u"width"), c.areaWidth);
        EXPECT_EQ(attr(element(doc, u"text"), u"transform"), c.transform);
    }
}

TEST_F(TextWatermarkTest, NonAsciiTextIsSavedAsCharacterReferences) {
    SvgDoc doc(letterPage());
    ASSERT_EQ(draw(doc, R"({"type":"text","text":"Entwurf \u00dc \u20ac \ud83d\ude00 <&>"})"), 0);
    EXPECT_EQ(toUtf8(element(doc, u"tspan")->getTextContent()), "Entwurf \u00dc \u20ac \U0001F600 <&>");
    const std::string saved = doc.serialize();
    // The loop variable is unsigned on purpose: where plain char is signed, bytes from 0x80 up
    // would be negative and pass the comparison.
    for (unsigned char c : saved) ASSERT_LT(c, 0x80) << "saved output is ASCII";
    // The saved page is well-formed and renders.
    TempDir dir;
    // Any ink at all is enough here; where it lies is measured by the rendered tests further down.
    EXPECT_FALSE(fixture::render(dir, saved).inkBox().empty());
}

// Control characters that XML 1.0 cannot carry would stop the serializer or make the saved page
// unreadable; they are dropped, and a text made of them alone is no text.
TEST_F(TextWatermarkTest, CharactersXmlCannotCarryAreDropped) {
    // The filter covers the style strings as well as the text. The colour carries a trailing
    // U+0003 and is still accepted, ending up as "#00FF00AA", and the font name closes up to
    // "DejaVu Sans". The newline is kept as the line break, so "H" lands in a second tspan.
    SvgDoc doc(letterPage());
    ASSERT_EQ(draw(doc, R"({"type":"text","text":"A\u0000B\u0001C\u000bD\u001fE\ufffeF\uffffG\nH",)"
                        R"("fontFamily":"Deja\u0002Vu Sans","color":"#00FF00AA\u0003"})"),
              0)
        << err_.str();
    EXPECT_EQ(toUtf8(element(doc, u"tspan", 0)->getTextContent()), "ABCDEFG");
    EXPECT_EQ(toUtf8(element(doc, u"tspan", 1)->getTextContent()), "H");
    EXPECT_EQ(attr(element(doc, u"text"), u"font-family"), "DejaVu Sans");
    EXPECT_EQ(attr(element(doc, u"text"), u"fill"), "#00FF00AA");
    const auto saved = dir_.write("saved.svg", doc.serialize());
    // A separate parser reads the saved file, so the check does not rest on the library that wrote
    // it.
    EXPECT_TRUE(fixture::run("xmllint --noout " + fixture::quote(saved.string())));

    SvgDoc other(letterPage());
    // The four characters of this text are all removed, which leaves it empty, so drawing fails
    // with status 2 just as for a missing text.
    EXPECT_EQ(draw(other, R"({"type":"text","text":"\u0001\u000b\r\u0000"})"), 2);
    EXPECT_EQ(err_.str(), "Error applying watermark: \nNo text provided for watermark.\n");
}

// --- Rendered checks: rsvg-convert draws the saved page and the ink is measured on the pixels. ---

struct Placement {
    const char* horizontal;
    const char* vertical;
};

// Measures all nine alignments in pixels. The font size of 100px turns em offsets into round
// numbers: 1em is 100, -0.3em is -30 and 0.258em is 25.8.
TEST_F(TextWatermarkTest, RenderedTextSitsWhereTheAlignmentPutsIt) {
    // "HH" in 100px DejaVu Sans: no descender, so the ink ends on the baseline; caps are 0.729em tall.
    constexpr double kCapHeight = 72.9;
    const Placement cases[] = {{"left", "top"},    {"center", "top"},    {"right", "top"},
                               {"left", "middle"}, {"center", "middle"}, {"right", "middle"},
                               {"left", "bottom"}, {"center", "bottom"}, {"right", "bottom"}};
    for (const Placement& p : cases) {
        SCOPED_TRACE(std::string(p.horizontal) + " " + p.vertical);
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, std::string(R"({"type":"text","text":"HH","color":"#000000","fontFamily":"DejaVu Sans",)"
                                        R"("fontSize":"100px","horizontalAlign":")") +
                                p.horizontal + R"(","verticalAlign":")" + p.vertical + "\"}"),
                  0);
        const Raster raster = fixture::render(dir_, doc.serialize());
        const Box ink = raster.inkBox(128);
        ASSERT_FALSE(ink.empty());

        // Alignments become fractions of the page area, the same 0, 50 and 100 percent that the
        // anchor element carries in the markup.
        const double fh = std::string(p.horizontal) == "left" ? 0 : std::string(p.horizontal) == "center" ? 0.5 : 1;
        const double fv = std::string(p.vertical) == "top" ? 0 : std::string(p.vertical) == "middle" ? 0.5 : 1;
        const double anchorX = kInset + fh * kAreaWidth;
        const double anchorY = kInset + fv * kAreaHeight;
        // For "middle" the anchor is 5.0045 + 0.5 * 781.991 = 396, the page's centre line, and the
        // baseline 396 + 25.8 = 421.8. For "top" the baseline lies near 105, for "bottom" near
        // 757.
        const double baseline = anchorY + (fv == 0 ? 100 : fv == 1 ? -30 : 25.8);

        // The box holds the index of the last inked row, so adding 1 gives the lower edge of the
        // ink, which is what the baseline is compared with. The right edge is treated likewise
        // below.
        EXPECT_NEAR(ink.bottom + 1, baseline, 1.5);
        EXPECT_NEAR(ink.bottom + 1 - ink.top, kCapHeight, 2);
        if (fh == 0) {
            // Starts at the anchor, less the letter's side bearing.
            EXPECT_GE(ink.left, anchorX);
            EXPECT_LE(ink.left, anchorX + 15);
        } else if (fh == 1) {
            // Mirror image of the left case: the ink must not pass the anchor, and may stop up to
            // 15 pixels short of it for the side bearing.
            EXPECT_LE(ink.right + 1, anchorX);
            EXPECT_GE(ink.right + 1, anchorX - 15);
        } else {
            EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, anchorX, 1.5);
        }
    }
}

TEST_F(TextWatermarkTest, RenderedLinesStackUpwardsFromTheBottom) {
    SvgDoc doc(letterPage());
    ASSERT_EQ(draw(doc, R"({"type":"text","text":"HH\nHH\n","color":"#000000","fontFamily":"DejaVu Sans",)"
                        R"("fontSize":"100px","verticalAlign":"bottom"})"),
              0);
    const Box ink = fixture::render(dir_, doc.serialize()).inkBox(128);
    const double lastBaseline = kInset + kAreaHeight - 30;
    EXPECT_NEAR(ink.bottom + 1, lastBaseline, 1.5);
    EXPECT_NEAR(ink.top, lastBaseline - 100 - 72.9, 2);
}

// Half-opaque blue over white keeps blue at 255 and brings red and green to 255 * 0.5 = 127.5. The
// darkest pixel is taken because pixels at the glyph edges are only partly covered and therefore
// lighter; large bold letters provide fully covered ones.
TEST_F(TextWatermarkTest, RenderedOpacityBlendsWithThePage) {
    SvgDoc doc(letterPage());
    ASSERT_EQ(draw(doc, R"({"type":"text","text":"HH","color":"#0000FF","fontFamily":"DejaVu Sans",)"
                        R"("fontSize":"100px","fontWeight":"bold","opacity":0.5})"),
              0);
    const Raster raster = fixture::render(dir_, doc.serialize());
    const Rgb ink = raster.darkest(raster.inkBox());
    EXPECT_NEAR(ink.r, 127.5, 3);
    EXPECT_NEAR(ink.g, 127.5, 3);
    EXPECT_EQ(ink.b, 255);
}

// Direction of the longest axis of the ink, in degrees in the page's coordinates (y down), from the
// second moments of the inked pixels; and their centre.
struct Axis {
    double degrees = 0;
    double cx = 0;
    double cy = 0;
};

// Sums the positions of the dark pixels, turns them into variances and covariance, and takes half
// of atan2(2 * cxy, cxx - cyy) as the angle of the long axis. For ink along y = x the variances
// are equal and cxy is positive, so atan2 gives 90 degrees and the result is 45. The range is -90
// to 90, since an axis has no direction.
Axis principalAxis(const Raster& raster) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < raster.width; ++x) {
            // The text measured here is black, so the red channel alone tells ink from paper.
            if (raster.at(x, y).r > 128) continue;
            n += 1;
            sx += x;
            sy += y;
            sxx += double(x) * x;
            syy += double(y) * y;
            sxy += double(x) * y;
        }
    }
    Axis axis;
    // With no ink the means below would divide by zero; the caller gets zeros, which its angle and
    // centre checks reject.
    if (n == 0) return axis;
    axis.cx = sx / n;
    axis.cy = sy / n;
    // Variance as the mean of the squares less the square of the mean. It makes the angle
    // independent of where on the page the ink lies.
    const double cxx = sxx / n - axis.cx * axis.cx;
    const double cyy = syy / n - axis.cy * axis.cy;
    const double cxy = sxy / n - axis.cx * axis.cy;
    axis.degrees = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi;
    return axis;
}

// Sixteen capitals in a row make the ink much longer than it is tall, which the axis measurement
// needs to give a clear direction. The landscape case would expose an angle computed with width
// and height exchanged.
TEST_F(TextWatermarkTest, RenderedDiagonalFollowsThePageDiagonal) {
    const struct {
        const char* slope;
        std::string width, height;
    } cases[] = {{"up", "612", "792"}, {"down", "612", "792"}, {"up", "792", "612"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slope) + " " + c.width + "x" + c.height);
        const double w = std::stod(c.width);
        const double h = std::stod(c.height);
        // The viewBox equals the page size, so one user unit is one pixel when the raster comes
        // out at the page's width, as asserted below.
        SvgDoc doc(fixture::page(c.width, c.height, "0 0 " + c.width + " " + c.height));
        ASSERT_EQ(draw(doc, std::string(R"({"type":"diagonalText","text":"HHHHHHHHHHHHHHHH","color":"#000000",)"
                                        R"("fontFamily":"DejaVu Sans","fontSize":"40px","slope":")") +
                                c.slope + "\"}"),
                  0);
        const Raster raster = fixture::render(dir_, doc.serialize());
        ASSERT_EQ(raster.width, static_cast<int>(w));
        const Axis axis = principalAxis(raster);
        // The diagonal of the page: rising to the right for "up" (y grows downwards).
        const double diagonal = std::atan(h / w) * 180 / std::numbers::pi;
        // For 612 by 792 the expected angle is -52.3 for "up" and +52.3 for "down"; the landscape
        // page gives -37.7.
        EXPECT_NEAR(axis.degrees, std::string(c.slope) == "up" ? -diagonal : diagonal, 1.0);
        // Centred on the page: the middle of a row of capitals lies 0.107em above the centre line
        // that the baseline offset gives, about 4 pixels at this size.
        EXPECT_NEAR(axis.cx, w / 2, 5);
        // The shift of about 4 pixels is at right angles to the text, so the rotation splits it
        // between x and y, roughly 3.4 and 2.6 on the portrait page. Both shares fit in the
        // tolerance of 5.
        EXPECT_NEAR(axis.cy, h / 2, 5);
    }
}

}  // namespace
}  // namespace svgpolish::watermarks
