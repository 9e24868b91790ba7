/*
 * Turns glyph symbols and the use elements that draw them into an embedded WOFF font and text
 * elements. The pass records candidate symbols with their uses, gives each accepted glyph a
 * character, builds one font from the outlines and then edits the tree. The records carry all
 * state between the steps, so run() fixes their order. Whatever fails a check simply stays a
 * symbol with its uses, so the page still draws it.
 */
#include "svgpolish/fonts/glyph_font_pass.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <xercesc/util/XMLString.hpp>

#include "svgpolish/common/path_grammar.h"
#include "svgpolish/common/path_tokens.h"
#include "svgpolish/fonts/charstring.h"
#include "svgpolish/fonts/number_text.h"
#include "svgpolish/fonts/opentype_font.h"
#include "svgpolish/fonts/otf_to_woff.h"
#include "svgpolish/common/base64.h"

namespace svgpolish::fonts {

using xercesc::DOMAttr;
using xercesc::DOMElement;
using xercesc::DOMNamedNodeMap;
using xercesc::DOMNode;
using xercesc::XMLString;

namespace {

// Names the pass looks for and writes.
constexpr const XMLCh* kD = u"d";
constexpr const XMLCh* kDefs = u"defs";
constexpr const XMLCh* kG = u"g";
constexpr const XMLCh* kHref = u"xlink:href";
// Only looked up on uses that stay in place: a use with this attribute does not qualify for
// replacement, but its target must still be kept.
constexpr const XMLCh* kPlainHref = u"href";
constexpr const XMLCh* kId = u"id";
constexpr const XMLCh* kOverflow = u"overflow";
constexpr const XMLCh* kVisible = u"visible";
constexpr const XMLCh* kPath = u"path";
constexpr const XMLCh* kSpace = u"space";
constexpr const XMLCh* kPreserve = u"preserve";
constexpr const XMLCh* kStyle = u"style";
constexpr const XMLCh* kStrokeNone = u"stroke:none;";
constexpr const XMLCh* kSymbol = u"symbol";
constexpr const XMLCh* kText = u"text";
constexpr const XMLCh* kType = u"type";
constexpr const XMLCh* kTextCss = u"text/css";
constexpr const XMLCh* kUse = u"use";
constexpr const XMLCh* kX = u"x";
constexpr const XMLCh* kY = u"y";

// Marks a glyph without outline. Both code point tables start at 0x21, so no drawn glyph can
// receive this value by chance.
constexpr int32_t kSpaceCodePoint = 32;

bool named(const DOMElement* e, const XMLCh* name) { return XMLString::equals(e->getTagName(), name); }

// Visits the element descendants of `top` in document order without recursion, so that deeply
// nested input cannot exhaust the stack. visit(e) returns whether to descend into e; it must not
// change the tree.
template <typename Visit>
void walkDescendants(DOMElement* top, Visit visit) {
    DOMElement* current = top->getFirstElementChild();
    while (current) {
        // The next element is found only after visit has returned. With nothing to descend into,
        // the walk climbs to the nearest ancestor that has a following sibling; reaching top ends
        // it, so top's own siblings are never visited.
        DOMElement* next = visit(current) ? current->getFirstElementChild() : nullptr;
        if (!next) {
            DOMElement* e = current;
            while (e != top && !e->getNextElementSibling()) e = static_cast<DOMElement*>(e->getParentNode());
            next = e == top ? nullptr : e->getNextElementSibling();
        }
        current = next;
    }
}

// Glyph outlines are absolute moves, lines and curves written with digits, signs, points and
// blanks; anything else (an exponent, a comma, a relative or other command) leaves the glyph a
// symbol.
bool madeOfGlyphCharacters(std::string_view text) {
    // The empty string passes, which lets glyphs without outline through. Tabs and line breaks do
    // not.
    return text.find_first_not_of("0123456789-. MLCZ") == std::string_view::npos;
}

// Reads path data with the shared path tokenizer: numbers alternate x and y, whatever the letters
// between them.
template <typename OnNumber, typename OnCommand>
void scanPathNumbers(std::string_view text, OnNumber onNumber, OnCommand onCommand) {
    PathTokenizer tokens(text);
    PathToken token;
    // Commands do not reset the alternation. This holds because M, L and C take whole pairs; the
    // single-coordinate commands H and V are shut out by madeOfGlyphCharacters.
    bool isX = true;
    while (tokens.next(token)) {
        if (token.kind == PathToken::Kind::number) {
            onNumber(token.value, isX);
            isX = !isX;
        } else if (token.kind == PathToken::Kind::command) {
            onCommand(token.text.front());
        }
    }
}

// Entries are handed out in the order listed, so the ranges are ranked and not sorted. Table a
// holds 101 code points. Both tables leave out the space, the no-break space U+00A0 and the soft
// hyphen U+00AD, which text layout treats specially.
const std::vector<uint16_t>& codePointTable(bool cidKeyed) {
    auto build = [](std::initializer_list<std::pair<uint16_t, uint16_t>> ranges) {
        std::vector<uint16_t> table;
        for (auto [first, last] : ranges)
            for (uint32_t c = first; c <= last; ++c) table.push_back(static_cast<uint16_t>(c));
        return table;
    };
    // "<", ">" and "&" come late: they need escaping in the page's text. Table b leaves out the
    // combining Cyrillic marks U+0483-U+0489, which browsers attach to the character before them
    // whatever position the text gives them; seven Armenian capitals keep it at 1068 entries.
    static const std::vector<uint16_t> tableA = build({{0x21, 0x25},
                                                       {0x28, 0x3B},
                                                       {0x3D, 0x3D},
                                                       {0x3F, 0x5F},
                                                       {0x61, 0x7E},
                                                       {0x3C, 0x3C},
                                                       {0x3E, 0x3E},
                                                       {0x26, 0x26},
                                                       {0xA1, 0xA3},
                                                       {0xA5, 0xA5},
                                                       {0xA7, 0xA7},
                                                       {0xAB, 0xAB},
                                                       {0xB6, 0xB6},
                                                       {0xBB, 0xBB},
                                                       {0xBF, 0xBF}});
    static const std::vector<uint16_t> tableB = build({{0x21, 0x25},
                                                       {0x27, 0x3B},
                                                       {0x3D, 0x3D},
                                                       {0x3F, 0x7E},
                                                       {0x3C, 0x3C},
                                                       {0x3E, 0x3E},
                                                       {0x26, 0x26},
                                                       {0xA1, 0xAC},
                                                       {0xAE, 0x2AF},
                                                       {0x370, 0x482},
                                                       {0x48A, 0x52F},
                                                       {0x531, 0x537}});
    return cidKeyed ? tableB : tableA;
}

}  // namespace

// A null root means there is nothing to do. The check must come first, because the constructor
// dereferences the pointer.
void runGlyphFontPass(DOMElement* root, bool cidKeyed) {
    if (!root) return;
    GlyphFontPass pass(root, cidKeyed);
    pass.run();
}

GlyphFontPass::GlyphFontPass(DOMElement* root, bool cidKeyed)
    : root_(root), document_(root->getOwnerDocument()), cidKeyed_(cidKeyed) {
    makeFamilyName();
}

// The result is 16 + 11 = 27 lower-case letters, so it needs no quoting in CSS. The clock counts
// whole seconds, so two runs on the same document within one second get the same name. Both
// seedings also reset the process-wide rand() sequence.
void GlyphFontPass::makeFamilyName() {
    // The first part keeps fonts of different runs apart when pages are shown together; the second
    // ties the name to the source document.
    std::srand(static_cast<unsigned>(static_cast<uint32_t>(std::time(nullptr))));
    familyName_.clear();
    for (int i = 0; i < 16; ++i) familyName_.push_back(static_cast<char>('a' + std::rand() % 26));

    uint32_t h = 0;
    if (const XMLCh* uri = document_->getDocumentURI()) {
        for (const XMLCh* p = uri; *p; ++p) {
            // The shift works on the signed value, so a set top bit is extended and brings in
            // ones. For a URI starting "fi", h is 102 and then 102 * 100001 + 0 + 105 = 10200207;
            // later steps wrap modulo 2^32. Without a URI h stays 0.
            const auto shifted = static_cast<uint32_t>(static_cast<int32_t>(h) >> 20);
            h = h * 100001u + shifted + static_cast<uint32_t>(*p);
        }
    }
    std::srand(static_cast<unsigned>(h));
    for (int i = 0; i < 11; ++i) familyName_.push_back(static_cast<char>('a' + std::rand() % 26));
}

// Uses are collected while records_ keeps its first order, because they are filed by index;
// assignCodePoints then drops and sorts records by those uses. Shifting must precede the font,
// which takes the moved outlines, and the text, which needs xShift. The tree is edited only after
// all walks over it are done.
void GlyphFontPass::run() {
    collectGlyphSymbols();
    for (GlyphRecord& record : records_) measureGlyph(record);
    collectGlyphUses();
    assignCodePoints();
    for (GlyphRecord& record : records_) shiftGlyph(record);
    const std::vector<uint8_t> woff = buildEmbeddedFont();
    if (!woff.empty()) insertFontFace(woff);
    removeGlyphSymbols();
    replaceUsesWithText();
}

void GlyphFontPass::collectGlyphSymbols() {
    // Every symbol below a defs, at any depth, is a candidate; a symbol's content is not searched.
    walkDescendants(root_, [this](DOMElement* e) {
        if (!named(e, kDefs)) return true;
        walkDescendants(e, [this](DOMElement* inner) {
            if (!named(inner, kSymbol)) return true;
            addGlyphRecord(inner);
            return false;
        });
        // The inner walk has already covered any defs nested in this one; descending again would
        // record its symbols twice.
        return false;
    });
}

// Accepts a symbol only if nothing on it could change the drawing beyond the outline itself. A
// viewBox or a second child, for example, has no counterpart in a font glyph, so such a symbol is
// not recorded and nothing later touches it.
void GlyphFontPass::addGlyphRecord(DOMElement* symbol) {
    const DOMNamedNodeMap* attributes = symbol->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const DOMNode* a = attributes->item(i);
        const bool ok = XMLString::equals(a->getNodeName(), kId) || (XMLString::equals(a->getNodeName(), kOverflow) &&
                                                                     XMLString::equals(a->getNodeValue(), kVisible));
        if (!ok) return;
    }
    if (!symbol->getAttributeNode(kId)) return;

    DOMAttr* d = nullptr;
    const XMLSize_t children = symbol->getChildElementCount();
    if (children > 1) return;
    // A symbol without children is accepted with empty path data and later becomes a space. A
    // child path without a d attribute is refused.
    if (children == 1) {
        DOMElement* path = symbol->getFirstElementChild();
        if (!named(path, kPath)) return;
        const DOMNamedNodeMap* pathAttributes = path->getAttributes();
        for (XMLSize_t i = 0; i < pathAttributes->getLength(); ++i) {
            const DOMNode* a = pathAttributes->item(i);
            const bool ok =
                XMLString::equals(a->getNodeName(), kD) ||
                (XMLString::equals(a->getNodeName(), kStyle) && XMLString::equals(a->getNodeValue(), kStrokeNone));
            if (!ok) return;
        }
        d = path->getAttributeNode(kD);
        if (!d) return;
    }

    GlyphRecord record;
    record.id = symbol->getAttribute(kId);
    record.pathData = d ? toUtf8(d->getValue()) : std::string();
    record.dAttribute = d;
    record.symbol = symbol;
    records_.push_back(std::move(record));
}

// A rejected record still gathers its uses, but assignCodePoints removes it together with them, so
// both the symbol and its uses stay on the page.
void GlyphFontPass::measureGlyph(GlyphRecord& record) {
    // Data with an error stays a symbol, whose data the path compaction cuts where renderers stop
    // drawing it; a charstring would read on past the error and draw more.
    if (!madeOfGlyphCharacters(record.pathData) || checkPathData(record.pathData).error) {
        record.rejected = true;
        return;
    }
    // Takes the extent of all numbers, including the control points of curves, so the box can be
    // larger than the visible shape. That errs towards rejecting a glyph.
    scanPathNumbers(
        record.pathData,
        [&record](double v, bool isX) {
            if (isX) {
                record.xMin = std::min(record.xMin, v);
                record.xMax = std::max(record.xMax, v);
            } else {
                record.yMin = std::min(record.yMin, v);
                record.yMax = std::max(record.yMax, v);
            }
        },
        [](char) {});
    // The font holds outlines of text size only; larger drawings stay as they are.
    if (record.xMin < -5 || record.xMax > 25 || record.yMin < -25 || record.yMax > 5) record.rejected = true;
    // Path data that draws something must give an outline: an empty glyph would replace it by
    // nothing on the page.
    if (!record.rejected && !record.pathData.empty() && Charstring(record.pathData).empty()) record.rejected = true;
}

void GlyphFontPass::collectGlyphUses() {
    std::unordered_map<XString, size_t> recordById;
    // emplace keeps the first entry, so if two symbols share an id, the uses go to the earlier
    // one.
    for (size_t i = 0; i < records_.size(); ++i) recordById.emplace(records_[i].id, i);

    std::unordered_set<XString> stillReferenced;
    walkDescendants(root_, [&](DOMElement* e) {
        if (!named(e, kUse)) return true;

        // A use qualifies if it has only x, y and xlink:href, no child elements, and a parent g
        // with no attribute but style. Anything else, such as a transform or a clip on the group,
        // might affect the drawing, so the use is left as it is.
        bool qualifies = true;
        const DOMNamedNodeMap* attributes = e->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength() && qualifies; ++i) {
            const XMLCh* name = attributes->item(i)->getNodeName();
            qualifies = XMLString::equals(name, kX) || XMLString::equals(name, kY) || XMLString::equals(name, kHref);
        }
        const DOMNode* parent = e->getParentNode();
        if (qualifies && e->getChildElementCount() != 0) qualifies = false;
        if (qualifies) {
            const bool groupParent = parent && parent->getNodeType() == DOMNode::ELEMENT_NODE &&
                                     named(static_cast<const DOMElement*>(parent), kG);
            if (!groupParent) {
                qualifies = false;
            } else {
                const DOMNamedNodeMap* groupAttributes = parent->getAttributes();
                for (XMLSize_t i = 0; i < groupAttributes->getLength() && qualifies; ++i)
                    qualifies = XMLString::equals(groupAttributes->item(i)->getNodeName(), kStyle);
            }
        }
        const DOMAttr* href = e->getAttributeNode(kHref);
        if (qualifies && !href) qualifies = false;

        if (!qualifies) {
            // A use left in place keeps its glyph symbol alive.
            for (const XMLCh* attributeName : {kHref, kPlainHref}) {
                // An absent attribute gives an empty string, which the test of the first character
                // skips. "#glyph0-1" is stored as "glyph0-1", the form of the ids in the records.
                const XMLCh* value = e->getAttribute(attributeName);
                if (value && value[0] == u'#') stillReferenced.insert(XString(value + 1));
            }
            return false;
        }

        const XMLCh* value = href->getValue();
        if (!value || !value[0]) return false;
        // The first character is dropped as the '#'. A use whose target is not recorded is left
        // alone, and so is its symbol, since only recorded symbols are ever removed.
        const auto found = recordById.find(XString(value + 1));
        if (found == recordById.end()) return false;
        GlyphUse use;
        use.x = parseLeadingDouble(toUtf8(e->getAttribute(kX)));
        use.y = parseLeadingDouble(toUtf8(e->getAttribute(kY)));
        use.use = e;
        records_[found->second].uses.push_back(use);
        return false;
    });
    stillReferenced_.assign(stillReferenced.begin(), stillReferenced.end());
}

void GlyphFontPass::assignCodePoints() {
    std::erase_if(records_, [](const GlyphRecord& r) { return r.rejected; });
    // The most used glyphs come first, so they get the characters that need no escaping, and the
    // least used lose out when the table is full. Glyphs used 5, 9 and 5 times are ordered 9, 5, 5
    // and get 0x21, 0x22 and 0x23; the stable sort keeps ties in document order.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const GlyphRecord& a, const GlyphRecord& b) { return a.uses.size() > b.uses.size(); });

    // Glyphs without outline become spaces and take no table entry. When the table runs out, the
    // remaining glyphs stay symbols and take no part in the font.
    const std::vector<uint16_t>& table = codePointTable(cidKeyed_);
    size_t cursor = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        GlyphRecord& record = records_[i];
        if (record.pathData.empty()) {
            record.codePoint = kSpaceCodePoint;
            continue;
        }
        if (cursor == table.size()) {
            // With table a, the 102nd outlined glyph ends the list. Everything after it goes too,
            // including glyphs without outline, whose uses then also stay on the page.
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i), records_.end());
            break;
        }
        record.codePoint = table[cursor++];
    }
}

void GlyphFontPass::shiftGlyph(GlyphRecord& record) {
    // A glyph lying mostly left of its origin is moved right until its left edge is at 0, and its
    // characters are placed left by as much. Only the font's copy of the outline moves: the symbol
    // keeps its path, since a use left in place may still draw it.
    const double a = -record.xMin;
    // Only x moves. With b at 0, replaceUsesWithText can subtract xShift and take y as it stands.
    const double b = 0;
    // With xMin -4 and xMax 1 the middle is -1.5, so the glyph moves right by 4 and now spans 0 to
    // 5. With xMin -1 and xMax 6 the middle is 2.5 and it stays put.
    if ((a == 0 && b == 0) || (record.xMin + record.xMax) / 2 >= 0) return;
    record.xShift += a;
    record.yShift += b;
    std::string shifted;
    shifted.reserve(record.pathData.size() + 16);
    // A blank is written only between two numbers; next to a command letter none is needed.
    // Without it, two adjacent coordinates would run together.
    bool lastNumber = false;
    scanPathNumbers(
        record.pathData,
        [&](double v, bool isX) {
            if (lastNumber) shifted.push_back(' ');
            shifted += formatFixed(v + (isX ? a : b), 3);
            lastNumber = true;
        },
        [&](char c) {
            shifted.push_back(c);
            lastNumber = false;
        });
    record.pathData = std::move(shifted);
}

// Spaces are left out because their uses are deleted and never typed. If no outlined glyph
// remains, the result is empty and run() adds no font face.
std::vector<uint8_t> GlyphFontPass::buildEmbeddedFont() const {
    GlyphSet glyphSet(familyName_);
    bool any = false;
    for (const GlyphRecord& record : records_) {
        if (record.codePoint == kSpaceCodePoint) continue;
        glyphSet.addGlyph(static_cast<uint32_t>(record.codePoint), record.pathData, cidKeyed_);
        any = true;
    }
    if (!any) return {};
    const OpenTypeFont font(cidKeyed_, buildFontData(glyphSet));
    const Bytes otf = font.toBytes();
    const OtfToWoff woff(otf);
    return std::vector<uint8_t>(woff.woffBytes().begin(), woff.woffBytes().end());
}

void GlyphFontPass::insertFontFace(const std::vector<uint8_t>& woff) {
    const std::string rule = "@font-face {font-family:" + familyName_ +
                             ";src:url(data:application/x-font-woff;charset=utf-8;base64," + base64Encode(woff) + ")}";
    DOMElement* style = document_->createElement(kStyle);
    style->setAttribute(kType, kTextCss);
    style->setAttribute(kSpace, kPreserve);
    style->appendChild(document_->createTextNode(XStr(rule)));
    // As the first child, the rule precedes all content; if the root is empty, the null reference
    // node makes insertBefore append.
    root_->insertBefore(style, root_->getFirstChild());
    // The text elements name no font themselves but inherit it from here. The size of 12px matches
    // the scale of 1000/12 font units per SVG unit that expectedOutline checks; changing one alone
    // would resize all text. Setting the attribute replaces a style the root already had.
    root_->setAttribute(kStyle, XStr("font-family:" + familyName_ + ";font-size:12px;"));
}

void GlyphFontPass::removeGlyphSymbols() {
    const std::unordered_set<XString> keep(stillReferenced_.begin(), stillReferenced_.end());
    for (const GlyphRecord& record : records_) {
        // A symbol whose id is still referenced stays, even when its other uses become text. The
        // removed nodes remain owned by the document, so the pointers in the records stay valid.
        if (keep.count(record.id)) continue;
        if (DOMNode* parent = record.symbol->getParentNode()) parent->removeChild(record.symbol);
    }
}

// Shortens a number by moving it at most 0.01: 12.51 and 12.49 both become 12.5, and 12.01 becomes
// 12. 12.99 stays, since rounding it up would need a carry. The text must come with two decimals;
// a bare "21" would lose its last digit.
std::string GlyphFontPass::compactPosition(std::string text) {
    if (text.size() >= 2 && text.back() == '1') {
        text.pop_back();
    } else if (text.size() >= 2 && text.back() == '9' && text[text.size() - 2] >= '0' && text[text.size() - 2] <= '8') {
        text.pop_back();
        ++text.back();
    }
    // Zeros are dropped only behind a decimal point, or 100 would shrink to 1.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// Members point into records_, so that vector must not change while this runs.
void GlyphFontPass::replaceUsesWithText() {
    struct Member {
        const GlyphRecord* record;
        const GlyphUse* use;
    };
    std::unordered_map<const DOMElement*, Member> gathered;
    std::vector<Member> order;
    for (const GlyphRecord& record : records_)
        for (const GlyphUse& use : record.uses) {
            gathered.emplace(use.use, Member{&record, &use});
            order.push_back(Member{&record, &use});
        }

    // Each use handled so far is noted here, so it ends up in exactly one run and is removed from
    // the tree only once.
    std::unordered_set<const DOMElement*> marked;
    auto joinable = [&](const DOMElement* e, double y) -> const Member* {
        if (!e || marked.count(e)) return nullptr;
        const auto found = gathered.find(e);
        // Exact comparison is enough, because equal y texts parse to equal values. A sibling that
        // was not gathered ends the run, so text never jumps over another drawing.
        return found != gathered.end() && found->second.use->y == y ? &found->second : nullptr;
    };

    for (const Member& start : order) {
        if (marked.count(start.use->use)) continue;
        // A run: the maximal sequence of adjacent sibling glyph uses on the same baseline.
        const double y = start.use->y;
        std::vector<Member> run{start};
        marked.insert(start.use->use);
        // The starting use comes from the order by frequency and may lie in the middle of a line,
        // so the run is extended both ways. Earlier siblings go to the front, which keeps the
        // characters in document order.
        for (const DOMElement* e = start.use->use->getPreviousElementSibling(); const Member* m = joinable(e, y);
             e = e->getPreviousElementSibling()) {
            run.insert(run.begin(), *m);
            marked.insert(e);
        }
        for (const DOMElement* e = start.use->use->getNextElementSibling(); const Member* m = joinable(e, y);
             e = e->getNextElementSibling()) {
            run.push_back(*m);
            marked.insert(e);
        }

        DOMNode* parent = start.use->use->getParentNode();
        // Blank glyphs draw nothing, so their uses are removed without a character. No gap is
        // lost, since every other character has its own x. The predicate edits the tree, which
        // works because it is called once per member.
        std::erase_if(run, [parent](const Member& m) {
            if (m.record->codePoint != kSpaceCodePoint) return false;
            parent->removeChild(m.use->use);
            return true;
        });
        if (run.empty()) continue;

        XString characters;
        std::string xs;
        for (const Member& m : run) {
            // The highest code point in the tables is 0x537, so each fits one UTF-16 unit and the
            // characters match the x list one to one.
            characters.push_back(static_cast<XMLCh>(m.record->codePoint));
            if (!xs.empty()) xs.push_back(' ');
            // Subtracting the shift undoes the move made in shiftGlyph: a use at x 34.5 of a glyph
            // moved right by 4 is placed at 30.5. Uses at 20 and 27.25 without shift give "20
            // 27.25".
            xs += compactPosition(formatFixed(m.use->x - m.record->xShift, 2));
        }
        DOMElement* text = document_->createElement(kText);
        text->setAttribute(kX, XStr(xs));
        text->setAttribute(kY, XStr(formatFixed(y, 3)));
        text->appendChild(document_->createTextNode(characters.c_str()));
        // The text takes the place of the run's first use, which preserves the painting order. It
        // must be inserted before the uses are removed, because the reference node has to be a
        // child of parent still.
        parent->insertBefore(text, run.front().use->use);
        for (const Member& m : run) parent->removeChild(m.use->use);
    }
}

}  // namespace svgpolish::fonts
