/*
 * Drives SvgDocumentProcessor through its public interface: tests write SVG text into a temporary
 * folder, load it and then check the DOM, the saved text or the messages on the two streams. The
 * fixture owns one processor for tests with a single load, while loops over cases build a fresh
 * processor and fresh streams for each, so that messages of one case do not leak into the next.
 * Many expectations compare messages whole, so a change of wording in a pass has to be made here
 * too.
 */
#include "svg_document_processor.h"

#include "svgpolish/common/base64.h"
#include "svgpolish/common/xml_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace xercesc;

namespace svgpolish {
namespace {

using testing::readText;
using testing::TempDir;
using testing::writeText;

constexpr const char* kSvgOpen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="612pt" height="792pt">)";

class SvgProcessorTest : public ::testing::Test {
protected:
    // Loads body (inside the root element unless it is a whole document) in the given mode.
    bool load(const std::string& body, int mode = 0, bool wholeDocument = false) {
        const std::string text = wholeDocument ? body : std::string(kSvgOpen) + body + "</svg>";
        writeText(source, text);
        return processor.loadAndOptimize(source, mode);
    }
    // Uses EXPECT because a fatal assertion returns without a value and so needs a void function.
    std::string saved() {
        const std::string target = dir.file("out.svg");
        EXPECT_TRUE(processor.save(target));
        return readText(target);
    }
    DOMElement* first(const char16_t* name) {
        DOMNodeList* list = processor.document()->getElementsByTagName(name);
        return list->getLength() ? static_cast<DOMElement*>(list->item(0)) : nullptr;
    }
    // An absent attribute and an empty one both come back as an empty string; where the difference
    // matters, a test has to ask hasAttribute().
    std::string attr(const DOMElement* e, const char16_t* name) { return toUtf8(e->getAttribute(name)); }
    XMLSize_t count(const char16_t* name) { return processor.document()->getElementsByTagName(name)->getLength(); }

    // Declaration order counts: source is built from dir, and the processor keeps references to
    // both streams, so they are created before it and destroyed after it.
    TempDir dir;
    std::string source = dir.file("in.svg");
    std::ostringstream out, err;
    SvgDocumentProcessor processor{out, err};
};

TEST_F(SvgProcessorTest, BackgroundRectComesFirstWithPlainSizes) {
    // The leading line feed makes a text node the first child of the root, so the rectangle has to
    // go before that, not just before the first element.
    ASSERT_TRUE(load("\n<g/>"));
    DOMElement* svg = processor.root();
    EXPECT_EQ(attr(svg, u"width"), "612");
    EXPECT_EQ(attr(svg, u"height"), "792");
    ASSERT_NE(svg->getFirstChild(), nullptr);
    ASSERT_EQ(svg->getFirstChild()->getNodeType(), DOMNode::ELEMENT_NODE);
    auto* rect = static_cast<DOMElement*>(svg->getFirstChild());
    EXPECT_EQ(toUtf8(rect->getTagName()), "rect");
    EXPECT_EQ(attr(rect, u"stroke"), "none");
    EXPECT_EQ(attr(rect, u"fill"), "#FFFFFF");
    EXPECT_EQ(attr(rect, u"width"), "612");
    EXPECT_EQ(attr(rect, u"height"), "792");
    EXPECT_EQ(attr(rect, u"x"), "0");
    EXPECT_EQ(attr(rect, u"y"), "0");
}

TEST_F(SvgProcessorTest, BackgroundRectWithoutWidth) {
    // The root has a height of 12.5pt and no width. The pass still writes a width on both
    // elements, empty, and takes just the unit off the height.
    ASSERT_TRUE(load(R"(<svg height="12.5pt"/>)", 0, true));
    EXPECT_TRUE(processor.root()->hasAttribute(u"width"));
    EXPECT_EQ(attr(processor.root(), u"width"), "");
    EXPECT_EQ(attr(first(u"rect"), u"width"), "");
    EXPECT_EQ(attr(first(u"rect"), u"height"), "12.5");
}

TEST_F(SvgProcessorTest, EmptySymbolsLoseTheirPathOnly) {
    // Of these four symbols the first alone is emptied: it has an id and a single path without
    // data. The second has two paths, the third no id, the fourth a path that draws. The emptied
    // symbol itself stays, as the use element still points at it.
    ASSERT_TRUE(load(R"(<defs>
<symbol id="e"><path d=""/></symbol>
<symbol id="two"><path d=""/><path d="M1 1"/></symbol>
<symbol><path d=""/></symbol>
<symbol id="full"><path d="M 0 0 L 1 1"/></symbol>
</defs><use xlink:href="#e" x="1" y="2"/>)"));
    DOMNodeList* symbols = processor.document()->getElementsByTagName(u"symbol");
    ASSERT_EQ(symbols->getLength(), 4u);
    EXPECT_EQ(static_cast<DOMElement*>(symbols->item(0))->getChildElementCount(), 0u);
    EXPECT_EQ(attr(static_cast<DOMElement*>(symbols->item(0)), u"id"), "e");
    EXPECT_EQ(static_cast<DOMElement*>(symbols->item(1))->getChildElementCount(), 2u);
    EXPECT_EQ(static_cast<DOMElement*>(symbols->item(2))->getChildElementCount(), 1u);
    EXPECT_EQ(static_cast<DOMElement*>(symbols->item(3))->getChildElementCount(), 1u);
    EXPECT_EQ(attr(first(u"use"), u"xlink:href"), "#e");
}

TEST_F(SvgProcessorTest, EqualGroupsMergeOnlyInModesOneAndTwo) {
    // The first three groups agree in style and id, whatever the order of the attributes. The
    // fourth differs in style and the fifth has an extra fill, so merging turns five groups into
    // three.
    const std::string body =
        R"(<g style="a" id="1"><path d="M1 1"/></g><g id="1" style="a"><path d="M2 2"/></g>)"
        R"(<g id="1" style="a"><path d="M3 3"/></g>)"
        R"(<g id="1" style="b"><path d="M4 4"/></g><g id="1" style="b" fill="x"><path d="M5 5"/></g>)";
    ASSERT_TRUE(load(body, 0));
    EXPECT_EQ(count(u"g"), 5u);

    SvgDocumentProcessor again(out, err);
    writeText(source, std::string(kSvgOpen) + body + "</svg>");
    ASSERT_TRUE(again.loadAndOptimize(source, 1));
    DOMNodeList* groups = again.document()->getElementsByTagName(u"g");
    ASSERT_EQ(groups->getLength(), 3u);
    auto* merged = static_cast<DOMElement*>(groups->item(0));
    ASSERT_EQ(merged->getChildElementCount(), 3u);
    std::string ds;
    for (DOMElement* p = merged->getFirstElementChild(); p; p = p->getNextElementSibling())
        ds += toUtf8(p->getAttribute(u"d")) + ";";
    EXPECT_EQ(ds, "M1 1;M2 2;M3 3;");
}

TEST_F(SvgProcessorTest, TextNodesGoInModeOneCommentsStay) {
    // The line feeds between the elements are text nodes, which mode 1 removes. One left in the
    // output could also mean that the serializer adds layout of its own.
    ASSERT_TRUE(load("\n<g>\n  <!--keep-->\n  <path d=\"M1 1\"/>\n</g>\n", 1));
    const std::string text = saved();
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_NE(text.find("<!--keep-->"), std::string::npos);
}

TEST_F(SvgProcessorTest, PathDataCompactedAndCutAtItsFirstError) {
    // Digits after the second decimal are cut, not rounded: 1.999 becomes 1.99. The space before
    // -0.5 stays, those next to the letters go. Blank data is kept as an empty attribute without a
    // message, unlike M 1%2, where an error stops the path before anything is drawn.
    ASSERT_TRUE(load(R"(<path d="M 1.999 -0.5 L 2 3"/><path d="M 1%2"/><g><path id="cut" d="M 1 2 L 3 4 L 5,,6"/></g>)"
                     R"(<path d=" "/>)"));
    DOMNodeList* paths = processor.document()->getElementsByTagName(u"path");
    ASSERT_EQ(paths->getLength(), 3u);
    EXPECT_EQ(attr(static_cast<DOMElement*>(paths->item(0)), u"d"), "M1.99 -0.5L2 3");
    // "M 1%2" draws nothing: the path goes.
    EXPECT_EQ(attr(static_cast<DOMElement*>(paths->item(1)), u"id"), "cut");
    EXPECT_EQ(attr(static_cast<DOMElement*>(paths->item(1)), u"d"), "M1 2L3 4");
    EXPECT_EQ(attr(static_cast<DOMElement*>(paths->item(2)), u"d"), "");
    // Byte positions count from 0: the percent sign is the fourth byte of its data, the second
    // comma the seventeenth of its own. The cut falls back to the last whole command, so L 5 goes
    // along with the error.
    EXPECT_EQ(out.str(),
              "Error: path d=\"M 1%2\": an unknown character '%' at byte 3; nothing before it is drawn, so the path "
              "is removed\n"
              "Error: path id=\"cut\" d=\"M 1 2 L 3 4 L 5,,6\": a comma where none may stand at byte 16; the path "
              "ends before \"L 5,,6\"\n");
}

TEST_F(SvgProcessorTest, PathDataMessagesQuoteLongDataShortly) {
    // Grows to 5 + 2000 * 6 = 12005 bytes. Four more precede the bad character, so the message
    // names byte 12009, a position in the full data even though the quote is shortened.
    std::string d = "M 0 0";
    for (int i = 0; i < 2000; ++i) d += " L 1 2";
    std::string id = "a";
    for (int i = 0; i < 60; ++i) id += "\xc3\xa9";
    ASSERT_TRUE(load("<path id=\"" + id + "\" d=\"" + d + " L 3#\"/>"));
    EXPECT_EQ(count(u"path"), 1u);
    // The quotes stop after 40 bytes, before a UTF-8 sequence they would split.
    std::string idStart = "a";
    // One byte for the a and two for each of 19 letters make 39; a twentieth would end at byte 41,
    // past the limit, and is dropped whole.
    for (int i = 0; i < 19; ++i) idStart += "\xc3\xa9";
    EXPECT_EQ(out.str(), "Error: path id=\"" + idStart + "...\" d=\"" + d.substr(0, 40) +
                             "...\": an unknown character '#' at byte " + std::to_string(d.size() + 4) +
                             "; the path ends before \"L 3#\"\n");
}

TEST_F(SvgProcessorTest, ScrubbingRemovesAndReports) {
    struct Case {
        const char* body;
        const char* kept;     // must still be in the saved output (empty: nothing to check)
        const char* removed;  // must be gone from it
        const char* message;  // exact standard error
    };
    // A rejected element takes its contents along, tspan its text and x:g its path, while a
    // rejected attribute leaves its element in place. Where nothing should be reported, the
    // removed text is the word Scrub, which stands in no page, because that check runs for each
    // case.
    const Case cases[] = {
        {"<text>ab<tspan>cd</tspan></text>", "<text>ab</text>", "tspan",
         "Scrub SVG: Element not in approved white list. tspan=cd"},
        {"<x:g><path d=\"M1 1\"/></x:g>", "", "x:g", "Scrub SVG: Element not in approved white list. x:g="},
        {"<g xml:space=\"preserve\"/>", "<g/>", "xml:space",
         "Scrub SVG: Attribute not in approved white list. xml:space=preserve"},
        {"<path d=\"M1 1\" stroke-width=\"2\" opacity=\"0.5\" fill=\"red\"/>", "fill=\"red\"", "opacity",
         // Two messages run together; the DOM keeps attributes in its own order.
         "Scrub SVG: Attribute not in approved white list. opacity=0.5"
         "Scrub SVG: Attribute not in approved white list. stroke-width=2"},
        {"<image xlink:href=\"data:image/png;base64,AAAA\"/><use xlink:href=\"#a\"/>", "#a", "Scrub", ""},
        {"<image xlink:href=\"http://example.org/a.png\" width=\"1\"/>", "<image width=\"1\"/>", "example",
         "Scrub SVG: Attribute xlink:href has external reference. xlink:href=http://example.org/a.png"},
        {"<style>.a{fill:red}</style>", "<style>.a{fill:red}</style>", "Scrub", ""},
        {"<script>x</script><foreignObject>y</foreignObject>", "", "script",
         "Scrub SVG: Element not in approved white list. script=x"
         "Scrub SVG: Element not in approved white list. foreignObject=y"},
    };
    for (const Case& c : cases) {
        std::ostringstream o, e;
        SvgDocumentProcessor p(o, e);
        writeText(source, std::string(kSvgOpen) + c.body + "</svg>");
        ASSERT_TRUE(p.loadAndOptimize(source, 0)) << c.body;
        const std::string target = dir.file("scrub.svg");
        ASSERT_TRUE(p.save(target));
        const std::string text = readText(target);
        if (*c.kept) {
            EXPECT_NE(text.find(c.kept), std::string::npos) << c.body << "\n" << text;
        }
        EXPECT_EQ(text.find(c.removed), std::string::npos) << c.body << "\n" << text;
        const std::string messages = e.str();
        // Messages may come in another order than listed, so the text is not compared whole: its
        // length must match, and each message must occur somewhere in the expected text.
        EXPECT_EQ(messages.size(), std::string(c.message).size()) << c.body << "\n" << messages;
        // Splits the output at the start of each message. Searching from at + 1 skips the one
        // being read; with no next one, substr() takes the rest.
        for (size_t at = 0; at < messages.size();) {
            const size_t next = messages.find("Scrub SVG:", at + 1);
            const std::string one = messages.substr(at, next == std::string::npos ? next : next - at);
            EXPECT_NE(std::string(c.message).find(one), std::string::npos) << one;
            at = next == std::string::npos ? messages.size() : next;
        }
    }
}

std::string pngDataUri(size_t totalLength) {
    // A PNG signature then filler; only the length and the prefix matter to the pipeline.
    std::string uri = "data:image/png;base64,iVBORw0KGgo";
    while (uri.size() < totalLength) uri += "AAAA";
    uri.resize(totalLength - (totalLength - uri.size()) % 4);
    return uri;
}

TEST_F(SvgProcessorTest, InlineImagesGoToTheRecompressorFromFifteenHundredCharacters) {
    // Extra commas pad the link to an exact length; a run of commas separates once.
    const std::string payload(1476, 'A');
    // The prefix up to its comma has 22 characters: 22 + 1 + 1476 is 1499, one short of the limit,
    // and 22 + 2 + 1476 is 1500, which is handed over and decodes to 1107 bytes.
    const std::string u1499 = "data:image/png;base64,," + payload;
    const std::string u1500 = "data:image/png;base64,,," + payload;
    ASSERT_EQ(u1499.size(), 1499u);
    ASSERT_EQ(u1500.size(), 1500u);
    int calls = 0;
    processor.recompressImage = [&](std::span<const uint8_t> png) -> std::optional<std::vector<uint8_t>> {
        ++calls;
        EXPECT_EQ(png.size(), payload.size() / 4 * 3);
        // As base64 these three bytes are /9j/, which the replaced link below carries.
        return std::vector<uint8_t>{0xFF, 0xD8, 0xFF};
    };
    const std::string notPng = "data:image/gif;base64," + payload;
    const std::string badBase64 = "data:image/png;base64," + payload + "*";
    // At 1503 characters this link is long enough, but AAAA makes a third piece after the
    // separators, and such a link is left alone.
    const std::string threePieces = "data:image/png;base64," + payload + ",AAAA";
    ASSERT_TRUE(load("<image xlink:href=\"" + u1499 + "\"/><image xlink:href=\"" + u1500 + "\"/><image xlink:href=\"" +
                     notPng + "\"/><image xlink:href=\"" + badBase64 + "\"/><image xlink:href=\"" + threePieces +
                     "\"/>"));
    EXPECT_EQ(calls, 1);
    DOMNodeList* images = processor.document()->getElementsByTagName(u"image");
    const std::string expected[] = {u1499, "data:image/jpeg;base64,/9j/", notPng, badBase64, threePieces};
    for (XMLSize_t i = 0; i < 5; ++i)
        EXPECT_EQ(attr(static_cast<DOMElement*>(images->item(i)), u"xlink:href"), expected[i]);
}

TEST_F(SvgProcessorTest, DeclinedRecompressionKeepsTheImage) {
    const std::string uri = pngDataUri(4000);
    processor.recompressImage = [](std::span<const uint8_t>) { return std::optional<std::vector<uint8_t>>(); };
    ASSERT_TRUE(load("<image xlink:href=\"" + uri + "\"/>"));
    EXPECT_EQ(attr(first(u"image"), u"xlink:href"), uri);
}

TEST_F(SvgProcessorTest, GlyphPassRunsAfterMergingAndBeforePathCompaction) {
    // The two groups without attributes are equal, so a single g shows that merging came before;
    // data with its spaces and third decimal shows that compaction comes after. In mode 0 the
    // function is not called, so the checks inside it do not run there.
    for (int mode : {0, 1, 2}) {
        std::ostringstream o, e;
        SvgDocumentProcessor p(o, e);
        int calls = 0;
        p.glyphPass = [&](DOMElement* root, bool cidKeyed) {
            ++calls;
            EXPECT_EQ(cidKeyed, mode == 2);
            EXPECT_EQ(root->getOwnerDocument()->getElementsByTagName(u"g")->getLength(), 1u);
            auto* path = static_cast<DOMElement*>(root->getOwnerDocument()->getElementsByTagName(u"path")->item(0));
            EXPECT_EQ(toUtf8(path->getAttribute(u"d")), "M 1.555 2");
        };
        writeText(source, std::string(kSvgOpen) + "<g><path d=\"M 1.555 2\"/></g><g/></svg>");
        ASSERT_TRUE(p.loadAndOptimize(source, mode));
        EXPECT_EQ(calls, mode == 0 ? 0 : 1);
    }
}

TEST_F(SvgProcessorTest, LoadFailures) {
    struct Case {
        const char* text;  // nullptr: no file at all
        const char* message;
    };
    // The x:svg root is in the SVG namespace but still refused, because the parser ignores
    // namespaces and the tag is compared as written, case included.
    const Case cases[] = {
        {nullptr, "Failed open file: "},
        {"", "Malformed xml file: "},
        {"<svg><g></svg>", "Malformed xml file: "},
        {"<svg>", "Malformed xml file: "},
        {"not xml", "Malformed xml file: "},
        {"<x:svg xmlns:x=\"http://www.w3.org/2000/svg\"/>", "Missing svg root element in file: "},
        {"<SVG/>", "Missing svg root element in file: "},
    };
    for (const Case& c : cases) {
        std::ostringstream o, e;
        SvgDocumentProcessor p(o, e);
        const std::string path = dir.file("case.svg");
        // Clears the file of the previous case, so that a null text really means a missing one;
        // removing a file that is not there is no error.
        std::filesystem::remove(path);
        if (c.text) writeText(path, c.text);
        EXPECT_FALSE(p.loadAndOptimize(path, 0)) << (c.text ? c.text : "(none)");
        EXPECT_EQ(e.str(), std::string(c.message) + path + "\n");
    }
    std::ostringstream o, e;
    SvgDocumentProcessor p(o, e);
    EXPECT_FALSE(p.loadAndOptimize(dir.path().string(), 0));
    EXPECT_EQ(e.str(), "Failed open file: " + dir.path().string() + ": not a regular file\n");
}

TEST_F(SvgProcessorTest, ExternalEntitiesAndDtdsAreNeverRead) {
    // Each outside file would, if read, put its marker into the saved page.
    const std::string secret = dir.file("secret.txt");
    const std::string dtd = dir.file("outside.dtd");
    writeText(secret, "TOPSECRET");
    writeText(dtd, "<!ENTITY leak \"TOPSECRET\">");
    // The outside text is reached as a general entity by path and by file URL, as a parameter
    // entity, and through an external DTD with and without a use of its entity.
    const std::string cases[] = {
        "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"" + secret + "\">]>" + kSvgOpen + "<text>&ext;</text></svg>",
        "<!DOCTYPE svg [<!ENTITY ext SYSTEM \"file://" + secret + "\">]>" + kSvgOpen + "<text>&ext;</text></svg>",
        "<!DOCTYPE svg [<!ENTITY % pe SYSTEM \"" + dtd + "\"> %pe;]>" + kSvgOpen + "<text>&leak;</text></svg>",
        "<!DOCTYPE svg SYSTEM \"" + dtd + "\">" + kSvgOpen + "<text>&leak;</text></svg>",
        "<!DOCTYPE svg SYSTEM \"" + dtd + "\">" + kSvgOpen + "<text>plain</text></svg>",
    };
    for (const std::string& doc : cases) {
        std::ostringstream o, e;
        SvgDocumentProcessor p(o, e);
        writeText(source, doc);
        // Both outcomes are accepted: refusing the document as malformed, or loading it without
        // the outside text. Another message fails the test.
        if (!p.loadAndOptimize(source, 0)) {
            EXPECT_EQ(e.str(), "Malformed xml file: " + source + "\n") << doc;
            continue;
        }
        ASSERT_TRUE(p.save(dir.file("out.svg")));
        EXPECT_EQ(readText(dir.file("out.svg")).find("TOPSECRET"), std::string::npos) << doc;
    }
}

TEST_F(SvgProcessorTest, InternalEntitiesAreExpandedAndScrubbed) {
    const std::string doc =
        std::string("<!DOCTYPE svg [<!ENTITY bad \"<script>alert(1)</script>\">]>") + kSvgOpen + "<g>&bad;</g></svg>";
    ASSERT_TRUE(load(doc, 0, true));
    const std::string text = saved();
    // The declaration stays in the document type; the element it brought in is gone.
    ASSERT_NE(text.find("<svg "), std::string::npos);
    // Searches from the root on, as the declaration before it still contains the script text. The
    // assertion above matters: without a root, find() would start past the end, find nothing and
    // pass for the wrong reason.
    EXPECT_EQ(text.find("<script", text.find("<svg ")), std::string::npos) << text;
    EXPECT_NE(err.str().find("Element not in approved white list. script=alert(1)"), std::string::npos);
}

TEST_F(SvgProcessorTest, EntityExpansionIsBounded) {
    std::string doc = "<!DOCTYPE svg [<!ENTITY a0 \"xxxxxxxxxx\">";
    // Each level names the one below ten times, so a9 stands for 10 * 10^9 = 10^10 characters in a
    // source of less than 2000 bytes.
    for (int i = 1; i < 10; ++i)
        doc += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&a" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    doc += std::string("]>") + kSvgOpen + "<text>&a9;</text></svg>";
    EXPECT_FALSE(load(doc, 0, true));
    EXPECT_NE(err.str().find("Malformed xml file: "), std::string::npos);
}

TEST_F(SvgProcessorTest, ExpandedSizeIsBoundedByTheSourceSize) {
    // One large entity used a few thousand times: few expansions, but far more text than the page.
    const std::string big(100000, 'x');
    // The default value of q is as long as the entity, so each g written without a q gains 100000
    // characters.
    const std::string declare = "<!DOCTYPE svg [<!ENTITY e \"" + big + "\"><!ATTLIST g q CDATA \"" + big + "\">]>";
    auto refs = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "&e;";
        return s;
    };
    auto groups = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "<g/>";
        return s;
    };
    // With 54 bytes of markup, declare is 200054 bytes long; 4000 more for the rest of the page
    // give a budget of 204054 * 16 = 3264864, room for 32 references. Three are held back because
    // the real page is shorter than assumed and its budget a little smaller.
    const uint64_t budget = SvgDocumentProcessor::expandedCharacterBudget(declare.size() + 4000);
    const int withinBudget = static_cast<int>(budget / big.size()) - 3;
    struct Case {
        std::string name;
        std::string body;
        bool loads;
    };
    // 3000 references stand for 300 million characters. The three attributes of 12 references hold
    // 1.2 million each, within the budget singly, but 3.6 million together, so the count has to
    // run on across values.
    const Case cases[] = {
        {"text", "<text>" + refs(3000) + "</text>", false},
        {"attribute", "<g id=\"" + refs(3000) + "\"/>", false},
        {"attributes", "<g id=\"" + refs(12) + "\"/><g id=\"" + refs(12) + "\"/><g id=\"" + refs(12) + "\"/>", false},
        // Default attribute values from the document type count like any other text.
        {"defaults", groups(1000), false},
        {"within budget", "<text>" + refs(withinBudget) + "</text>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream o, e;
        SvgDocumentProcessor p(o, e);
        writeText(source, declare + kSvgOpen + c.body + "</svg>");
        EXPECT_EQ(p.loadAndOptimize(source, 0), c.loads) << e.str();
        if (!c.loads) {
            EXPECT_EQ(e.str(), "Malformed xml file: " + source + "\n");
        }
    }
    // Covers both limits and the range between them, where 200000 * 16 = 3200000 is returned as it
    // is.
    EXPECT_EQ(SvgDocumentProcessor::expandedCharacterBudget(0), SvgDocumentProcessor::kMinExpandedCharacters);
    EXPECT_EQ(SvgDocumentProcessor::expandedCharacterBudget(200000), 200000 * SvgDocumentProcessor::kExpansionFactor);
    EXPECT_EQ(SvgDocumentProcessor::expandedCharacterBudget(SvgDocumentProcessor::kMaxSourceBytes),
              SvgDocumentProcessor::kMaxExpandedCharacters);
}

TEST_F(SvgProcessorTest, SaveWritesAsciiWithoutDeclaration) {
    // The second character lies beyond the 16-bit range and so is a surrogate pair in the DOM, yet
    // it must come out as one reference.
    ASSERT_TRUE(load("<text>caf\xc3\xa9 \xf0\x9f\x98\x80</text>", 0));
    const std::string text = saved();
    EXPECT_EQ(text.rfind("<svg ", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("caf&#xE9;"), std::string::npos) << text;
    EXPECT_NE(text.find("&#x1F600;"), std::string::npos) << text;
    // Read as unsigned, since in a signed char the bytes from 0x80 up would be negative and pass.
    for (unsigned char c : text) EXPECT_LT(c, 0x80);
}

TEST_F(SvgProcessorTest, SaveKeepsNonAsciiCommentsWhole) {
    // A comment cannot carry a character reference: the page is written as UTF-8 rather than cut.
    ASSERT_TRUE(load("<!-- caf\xc3\xa9 --><g id=\"\xc3\xa9\"/><![CDATA[\xc3\xa9]]>", 0));
    // The attribute could have carried a reference, but one encoding holds for the whole page, so
    // the comment and the CDATA section decide it. The closing tag checked at the end would be
    // missing from a text cut short.
    const std::string text = saved();
    EXPECT_NE(text.find("<!-- caf\xc3\xa9 -->"), std::string::npos) << text;
    EXPECT_NE(text.find("<![CDATA[\xc3\xa9]]>"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("</svg>")) << text;
}

TEST_F(SvgProcessorTest, SaveToAnUnwritablePlaceWritesNothing) {
    ASSERT_TRUE(load("<g/>"));
    // The folder does not exist and save() does not create it. The message is checked in part,
    // since the reason after the path comes from the system.
    const std::string target = dir.file("missing-folder/out.svg");
    EXPECT_FALSE(processor.save(target));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_NE(err.str().find("Failed write file: " + target), std::string::npos);
}

TEST_F(SvgProcessorTest, EmbeddedFilesReplacedMeanwhileAreNotDeleted) {
    // Between the read and the deletion (after the target is saved) each file is swapped for
    // something else: only the file that was read may go.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    TempDir outside;
    writeText(outside.file("keep.txt"), "keep");
    std::filesystem::create_directory(dir.path() / "sub");
    for (const char* name : {"a.png", "sub/c.png", "d.png"}) writeText(dir.file(name), png);
    writeText(source,
              std::string(kSvgOpen) +
                  R"(<image xlink:href="a.png"/><image xlink:href="sub/c.png"/><image xlink:href="d.png"/></svg>)");
    ASSERT_TRUE(processor.embedRasterImages(source));
    EXPECT_EQ(processor.embeddedFiles().size(), 3u);

    std::filesystem::remove(dir.file("a.png"));
    std::filesystem::create_symlink(outside.file("keep.txt"), dir.file("a.png"));  // a link in its place
    std::filesystem::rename(dir.path() / "sub", dir.path() / "sub-moved");
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "sub");  // a folder link
    // The same bytes under the same path sub/c.png, which now leads here through the folder link.
    // Name and content do not give the swap away; the device and inode recorded at the read do.
    writeText(outside.file("c.png"), png);
    processor.deleteEmbeddedFiles();

    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("a.png")));
    EXPECT_EQ(readText(outside.file("keep.txt")), "keep");
    EXPECT_TRUE(std::filesystem::exists(outside.file("c.png")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("sub-moved/c.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.png")));  // untouched since read: deleted
}

TEST_F(SvgProcessorTest, NestingDepthIsBounded) {
    // 9000 groups stay under the limit of 10000, and mode 1 adds text removal and merging to the
    // passes that have to cope with them; 200000 are far beyond it.
    auto nested = [](int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i) body += "<g>";
        body += "<path d=\"M1 1\"/>";
        for (int i = 0; i < depth; ++i) body += "</g>";
        return body;
    };
    // Deep but plausible nesting goes through every pass and the save.
    ASSERT_TRUE(load(nested(9000), 1));
    EXPECT_FALSE(saved().empty());
    // Hostile nesting is refused instead of exhausting the stack.
    std::ostringstream o, e;
    SvgDocumentProcessor p(o, e);
    writeText(source, std::string(kSvgOpen) + nested(200000) + "</svg>");
    EXPECT_FALSE(p.loadAndOptimize(source, 0));
    EXPECT_EQ(e.str(), "Malformed xml file: " + source + "\n");
}

}  // namespace
}  // namespace svgpolish
