// Image watermarks: the markup, the embedded bytes, and where rsvg-convert draws the image.

#include "svgpolish/watermarks/image_watermarker.h"
#include "svgpolish/watermarks/watermark_step.h"

#include "svgpolish/common/base64.h"
#include "svgpolish/common/xml_text.h"
#include "svgpolish/watermarks/fixture/svg_fixture.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMNodeList.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace svgpolish::watermarks {
namespace {

using fixture::Box;
using fixture::letterPage;
using fixture::Raster;
using fixture::Rgb;
using fixture::SvgDoc;
using fixture::TempDir;

// The expected page area in page units: 612 by 792 less the inset on both sides, about 601.991 by
// 781.991. The markup test compares the same values as text rounded to six significant digits, so
// a change here must be matched there.
constexpr double kInset = 5.004518;
constexpr double kAreaWidth = 612 - 2 * kInset;
constexpr double kAreaHeight = 792 - 2 * kInset;

class ImageWatermarkTest : public ::testing::Test {
protected:
    // Wraps one watermark entry in a complete options file and applies it to doc, returning 0 on
    // success. Both options.json and err_ are replaced on each call, so a failure message belongs
    // to the latest call alone.
    int draw(SvgDoc& doc, const std::string& entry) {
        err_.str("");
        const auto file = dir_.write("options.json", R"({"watermarks":[)" + entry + "]}");
        return applyWatermarkFile(doc.document(), file.string(), err_);
    }
    // The members are pasted straight after the src value, so they must begin with a comma. The
    // path is not escaped for JSON and must hold no quotes or backslashes.
    std::string imageEntry(const std::filesystem::path& src, const std::string& members = "") {
        return R"({"type":"image","src":")" + src.string() + "\"" + members + "}";
    }
    // The index counts matching elements in document order, the root included: for "svg", 0 is the
    // page itself and 1 the first one nested in it. Past the end the result is null.
    static xercesc::DOMElement* element(const SvgDoc& doc, const char16_t* tag, XMLSize_t index = 0) {
        return static_cast<xercesc::DOMElement*>(doc.document()->getElementsByTagName(tag)->item(index));
    }
    // The two marker strings let a comparison fail readably where a null element would crash, and
    // tell a missing attribute from an empty one, since getAttribute returns empty text for both.
    static std::string attr(const xercesc::DOMElement* e, const char16_t* name) {
        if (!e) return "<no element>";
        if (!e->hasAttribute(name)) return "<absent>";
        return toUtf8(e->getAttribute(name));
    }
    // A 100 by 200 red image, taller than wide.
    std::filesystem::path tallRed() { return fixture::makeImage(dir_, "tall.png", "-size 100x200 xc:#FF0000"); }

    // Members are destroyed in reverse order, so the guard declared first outlives the others; the
    // SvgDoc locals of a test body are gone before any of them.
    fixture::XercesGuard xerces_;
    TempDir dir_;
    std::ostringstream err_;
};

// Each position is the free share of the area, (1 - scale) * 100, times 0, 0.5 or 1 for the
// alignment. At the default scale of 0.25, 75% is free: centred gives 37.5% and right gives 75%.
// At scale 0 everything is free, so right gives 100% and middle 50%. The last case passes the
// scale as a string and expects the default to stay in force.
TEST_F(ImageWatermarkTest, BoxInThePageAreaByAlignment) {
    const auto src = tallRed();
    const struct {
        const char* members;
        const char* x;
        const char* y;
        const char* size;
        const char* aspect;
    } cases[] = {
        {"", "37.5%", "37.5%", "25%", "xMidYMid meet"},
        {R"(,"horizontalAlign":"right","verticalAlign":"bottom")", "75%", "75%", "25%", "xMaxYMax meet"},
        {R"(,"horizontalAlign":"left","verticalAlign":"top")", "0%", "0%", "25%", "xMinYMin meet"},
        {R"(,"horizontalAlign":"center","verticalAlign":"top","scale":0.5)", "25%", "0%", "50%", "xMidYMin meet"},
        {R"(,"scale":1)", "0%", "0%", "100%", "xMidYMid meet"},
        {R"(,"scale":0,"horizontalAlign":"right")", "100%", "50%", "0%", "xMaxYMid meet"},
        {R"(,"scale":"0.5")", "37.5%", "37.5%", "25%", "xMidYMid meet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        // A fresh page for each case keeps the lookups by index below from finding an earlier
        // case's elements.
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, c.members)), 0) << err_.str();
        const xercesc::DOMElement* box = element(doc, u"svg", 1);
        EXPECT_EQ(box->getParentNode(), doc.root());
        EXPECT_EQ(attr(box, u"x"), "5.00452");
        EXPECT_EQ(attr(box, u"y"), "5.00452");
        EXPECT_EQ(attr(box, u"width"), "601.991");
        EXPECT_EQ(attr(box, u"height"), "781.991");
        EXPECT_EQ(attr(box, u"overflow"), "visible");
        const xercesc::DOMElement* image = element(doc, u"image");
        EXPECT_EQ(image->getParentNode(), box);
        EXPECT_EQ(attr(image, u"x"), c.x);
        EXPECT_EQ(attr(image, u"y"), c.y);
        EXPECT_EQ(attr(image, u"width"), c.size);
        EXPECT_EQ(attr(image, u"height"), c.size);
        EXPECT_EQ(attr(image, u"preserveAspectRatio"), c.aspect);
        // Without an opacity option the attribute is left out altogether, not written as 1.
        EXPECT_EQ(attr(image, u"opacity"), "<absent>");
    }
}

// Every case also sets an alignment, and one a scale, that must have no effect: the image keeps
// its full size, and the aspect value stays centred or is "none".
TEST_F(ImageWatermarkTest, AutoSizeCoversThePageWhateverTheAlignment) {
    const auto src = tallRed();
    const struct {
        const char* members;
        const char* aspect;
    } cases[] = {
        {R"(,"autoSize":"fit","horizontalAlign":"left")", "xMidYMid meet"},
        {R"(,"autoSize":"fill","verticalAlign":"bottom")", "xMidYMid slice"},
        {R"(,"autoSize":"stretch","horizontalAlign":"left","scale":0.1)", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, c.members)), 0) << err_.str();
        const xercesc::DOMElement* image = element(doc, u"image");
        EXPECT_EQ(image->getParentNode(), doc.root());
        // The root is the only svg element, which shows that no inset box was made and that the
        // percentages refer to the whole page.
        EXPECT_EQ(doc.document()->getElementsByTagName(u"svg")->getLength(), 1u);
        EXPECT_EQ(attr(image, u"width"), "100%");
        EXPECT_EQ(attr(image, u"height"), "100%");
        EXPECT_EQ(attr(image, u"x"), "<absent>");
        EXPECT_EQ(attr(image, u"y"), "<absent>");
        EXPECT_EQ(attr(image, u"preserveAspectRatio"), c.aspect);
    }
}

// The file's bytes go in whole, labelled with the media type they really have.
TEST_F(ImageWatermarkTest, EmbedsTheFileWithItsOwnMediaType) {
    // The last name has ".jpg" in the middle, yet the label must still be image/png.
    const struct {
        const char* name;
        const char* mediaType;
    } cases[] = {{"mark.png", "image/png"},
                 {"mark.jpg", "image/jpeg"},
                 {"mark.gif", "image/gif"},
                 {"mark.bmp", "image/bmp"},
                 {"named-png-but.jpg.png", "image/png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto src = fixture::makeImage(dir_, c.name, "-size 30x20 xc:#00FF00");
        std::ifstream in(src, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());

        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, R"(,"opacity":0.5)")), 0) << err_.str();
        const std::string href = attr(element(doc, u"image"), u"xlink:href");
        const std::string prefix = std::string("data:") + c.mediaType + ";base64,";
        // This has to be an ASSERT: if href were shorter than the prefix, the substr in the next
        // check would throw instead of reporting a mismatch.
        ASSERT_EQ(href.substr(0, prefix.size()), prefix);
        EXPECT_EQ(base64Decode(href.substr(prefix.size())), bytes);
        EXPECT_EQ(attr(element(doc, u"image"), u"opacity"), "0.5");
    }
}

// --- Rendered checks ---

// Where preserveAspectRatio "meet" puts an image of iw by ih in the box.
struct Expected {
    double x, y, w, h;
};
// The smaller of the two ratios makes the whole image fit, and fh and fv (0, 0.5 or 1) share out
// the space left over. For a 100 by 200 image in a box of about 150.5 by 195.5 the ratios are
// 1.505 and 0.977, so it is drawn about 97.7 by 195.5; with fh at 0.5 it starts 26.4 to the right
// of the box's edge, and fv changes nothing because no height is left.
Expected meetInBox(double bx, double by, double bw, double bh, double iw, double ih, double fh, double fv) {
    const double s = std::min(bw / iw, bh / ih);
    const double w = iw * s;
    const double h = ih * s;
    return {bx + (bw - w) * fh, by + (bh - h) * fv, w, h};
}

// The right and bottom of ink are the last inked pixels, while the expected edges lie just past
// them, hence the + 1: ink in columns 0 to 611 is 612 wide. One pixel of tolerance absorbs edges
// that fall between pixels.
void expectBox(const Box& ink, const Expected& e) {
    EXPECT_NEAR(ink.left, e.x, 1.0);
    EXPECT_NEAR(ink.top, e.y, 1.0);
    EXPECT_NEAR(ink.right + 1, e.x + e.w, 1.0);
    EXPECT_NEAR(ink.bottom + 1, e.y + e.h, 1.0);
}

// Runs 36 combinations, with a tall and a wide image so that space is left over in the box across
// in one case and down in the other.
TEST_F(ImageWatermarkTest, RenderedImageSitsWhereTheAlignmentPutsIt) {
    const auto tall = tallRed();
    const auto wide = fixture::makeImage(dir_, "wide.png", "-size 200x100 xc:#FF0000");
    const char* horizontal[] = {"left", "center", "right"};
    const char* vertical[] = {"top", "middle", "bottom"};
    for (int h = 0; h < 3; ++h) {
        for (int v = 0; v < 3; ++v) {
            for (const double scale : {0.25, 0.6}) {
                for (const auto& [src, iw, ih] : {std::tuple{tall, 100.0, 200.0}, std::tuple{wide, 200.0, 100.0}}) {
                    SCOPED_TRACE(std::string(horizontal[h]) + " " + vertical[v] + " scale " + std::to_string(scale) +
                                 " " + src.filename().string());
                    SvgDoc doc(letterPage());
                    ASSERT_EQ(draw(doc, imageEntry(src, std::string(R"(,"horizontalAlign":")") + horizontal[h] +
                                                            R"(","verticalAlign":")" + vertical[v] + R"(","scale":)" +
                                                            std::to_string(scale))),
                              0);
                    const Box ink = fixture::render(dir_, doc.serialize()).inkBox();
                    // The index becomes the alignment fraction: 0, 0.5 or 1. It is used twice, to
                    // place the box in the page area and then the image in the box. At scale 0.25
                    // and right, the box starts at 5.005 + 0.75 * 601.991 = 456.498 and, being
                    // 150.498 wide, ends at 606.995, exactly one inset from the page edge.
                    const double fh = h * 0.5;
                    const double fv = v * 0.5;
                    const double bw = scale * kAreaWidth;
                    const double bh = scale * kAreaHeight;
                    expectBox(ink, meetInBox(kInset + (1 - scale) * fh * kAreaWidth,
                                             kInset + (1 - scale) * fv * kAreaHeight, bw, bh, iw, ih, fh, fv));
                }
            }
        }
    }
}

TEST_F(ImageWatermarkTest, RenderedAutoSize) {
    // Red with a blue left quarter, twice as wide as high.
    const auto src =
        fixture::makeImage(dir_, "marked.png", "-size 200x100 xc:#FF0000 -fill '#0000FF' -draw 'rectangle 0,0 49,99'");
    // The box starts inside out, so the first blue pixel sets all four sides, and it stays that
    // way when there is none, which the fill case expects to count as empty. The thresholds leave
    // out pixels where red and blue have blended.
    auto blueColumns = [](const Raster& r) {
        Box blue{r.width, r.height, -1, -1};
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const Rgb p = r.at(x, y);
                if (p.b > 200 && p.r < 50) {
                    blue.left = std::min(blue.left, x);
                    blue.right = std::max(blue.right, x);
                    blue.top = std::min(blue.top, y);
                    blue.bottom = std::max(blue.bottom, y);
                }
            }
        }
        return blue;
    };
    {
        SCOPED_TRACE("fit: whole image, centred");
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, R"(,"autoSize":"fit","verticalAlign":"top")")), 0);
        const Raster r = fixture::render(dir_, doc.serialize());
        // The scale is min(612 / 200, 792 / 100) = 3.06, so the image is 306 high and starts at
        // (792 - 306) / 2 = 243, despite the "top" in the options. The blue quarter is 612 / 4 =
        // 153 wide.
        expectBox(r.inkBox(), {0, 243, 612, 306});
        expectBox(blueColumns(r), {0, 243, 153, 306});
    }
    {
        SCOPED_TRACE("fill: page covered, sides cut off");
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, R"(,"autoSize":"fill")")), 0);
        const Raster r = fixture::render(dir_, doc.serialize());
        expectBox(r.inkBox(), {0, 0, 612, 792});
        // Filling takes the larger ratio, 7.92, and makes the image 1584 wide, so 486 is cut from
        // each side. The blue part is only 50 * 7.92 = 396 wide and disappears entirely.
        EXPECT_TRUE(blueColumns(r).empty());
    }
    {
        SCOPED_TRACE("stretch: page covered, image distorted");
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, R"(,"autoSize":"stretch","horizontalAlign":"right")")), 0);
        const Raster r = fixture::render(dir_, doc.serialize());
        expectBox(r.inkBox(), {0, 0, 612, 792});
        // Both axes scale on their own here, so blue keeps its quarter of the width and runs the
        // full height.
        expectBox(blueColumns(r), {0, 0, 153, 792});
    }
}

TEST_F(ImageWatermarkTest, RenderedOpacityAndMediaTypes) {
    for (const char* name : {"red.png", "red.gif", "red.jpg"}) {
        SCOPED_TRACE(name);
        const auto src = fixture::makeImage(dir_, name, "-size 100x100 xc:#FF0000");
        SvgDoc doc(letterPage());
        ASSERT_EQ(draw(doc, imageEntry(src, R"(,"opacity":0.25,"scale":1)")), 0);
        const Raster r = fixture::render(dir_, doc.serialize());
        const Box ink = r.inkBox(16);
        // At scale 1 the box is the whole page area, and the square image is limited by its width:
        // about 602 on a side, starting near y = 95.
        expectBox(ink, meetInBox(kInset, kInset, kAreaWidth, kAreaHeight, 100, 100, 0.5, 0.5));
        // The page centre lies well inside the image. Red at a quarter opacity over white leaves
        // red at 255 and brings green and blue to 255 * 0.75 = 191.25; the tolerance of 3 allows
        // for rounding and JPEG loss.
        const Rgb centre = r.at(306, 396);
        EXPECT_NEAR(centre.r, 255, 3);
        EXPECT_NEAR(centre.g, 191.25, 3);
        EXPECT_NEAR(centre.b, 191.25, 3);
    }
}

}  // namespace
}  // namespace svgpolish::watermarks
