// The optimisation passes: background, whitespace, empty glyphs, group merging, inline images and
// path data.

#include "dom_walk.h"
#include "path_data.h"
#include "svg_document_processor.h"
#include "svgpolish/common/base64.h"
#include "svgpolish/common/xml_text.h"

#include <ostream>
#include <string_view>

using namespace xercesc;

namespace svgpolish {
namespace {

// Page sizes come as "612pt"; the viewer wants plain user units.
XString withoutPt(std::u16string_view value) {
    // Every "pt" pair goes, wherever it stands: for "612pt" the loop copies 6, 1 and 2, then skips
    // p and t together. A lone 'p', also as the last character, is copied.
    XString out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u'p' && i + 1 < value.size() && value[i + 1] == u't') {
            ++i;
            continue;
        }
        out.push_back(value[i]);
    }
    return out;
}

// Attribute order does not matter. Names are unique within an element, so equal counts plus a
// match in a for every attribute of b mean that both sets are equal; without the count check,
// extra attributes of a would go unseen.
bool sameAttributes(const DOMElement* a, const DOMElement* b) {
    const DOMNamedNodeMap* attrsA = a->getAttributes();
    const DOMNamedNodeMap* attrsB = b->getAttributes();
    if (attrsA->getLength() != attrsB->getLength()) return false;
    for (XMLSize_t i = 0; i < attrsB->getLength(); ++i) {
        const DOMNode* attr = attrsB->item(i);
        const DOMAttr* other = a->getAttributeNode(attr->getNodeName());
        if (!other || std::u16string_view(other->getValue()) != std::u16string_view(attr->getNodeValue())) return false;
    }
    return true;
}

// Splits at commas, dropping empty pieces.
std::vector<std::u16string_view> splitAtCommas(std::u16string_view text) {
    // The pieces are views into text, so they are valid only as long as its buffer is.
    std::vector<std::u16string_view> pieces;
    size_t start = 0;
    // The <= lets the last piece through; the loop ends once start is size() + 1. For "a,,b" the
    // pieces are "a" and "b", and a trailing comma adds one round that pushes nothing.
    while (start <= text.size()) {
        size_t comma = text.find(u',', start);
        if (comma == std::u16string_view::npos) comma = text.size();
        if (comma > start) pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// Compared with the whole link value, counted in UTF-16 units. The prefix "data:image/png;base64,"
// takes 22 of the 1500, so the smallest image considered has about 1108 bytes.
constexpr size_t kMinimumInlineImageLength = 1500;

// Path data can be as long as the page; a message quotes its first few dozen bytes, with control
// characters as blanks, and never cuts a UTF-8 sequence.
std::string quotedExcerpt(std::string_view text) {
    constexpr size_t kMaxQuoted = 40;
    size_t n = text.size();
    if (n > kMaxQuoted) {
        // text[n] is the first byte left out. If it continues a character, n moves back to that
        // character's lead byte: a two-byte character at bytes 39 and 40 gives n = 39 and is left
        // out whole.
        n = kMaxQuoted;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::string out(text.substr(0, n));
    for (char& c : out) {
        // The cast matters where char is signed: bytes of UTF-8 sequences would be negative there
        // and turn into blanks. Double quotes become blanks too, because the callers put the
        // excerpt between double quotes.
        if (static_cast<unsigned char>(c) < 0x20 || c == '"') c = ' ';
    }
    if (n < text.size()) out += "...";
    return out;
}

// What the compaction dropped, from its first token on.
std::string_view dropped(std::string_view source, size_t keptLength) {
    // keptLength must not exceed the source size, or substr throws. "ab  cd" with 2 bytes kept
    // gives "cd"; if only blanks follow, the result is empty.
    std::string_view rest = source.substr(keptLength);
    const size_t start = rest.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

}  // namespace

void SvgDocumentProcessor::addBackgroundRect(DOMElement* svg) {
    const XString width = withoutPt(svg->getAttribute(u"width"));
    const XString height = withoutPt(svg->getAttribute(u"height"));
    svg->setAttribute(u"width", width.c_str());
    svg->setAttribute(u"height", height.c_str());
    DOMElement* rect = svg->getOwnerDocument()->createElement(u"rect");
    rect->setAttribute(u"stroke", u"none");
    rect->setAttribute(u"fill", u"#FFFFFF");
    rect->setAttribute(u"height", height.c_str());
    rect->setAttribute(u"width", width.c_str());
    rect->setAttribute(u"y", u"0");
    rect->setAttribute(u"x", u"0");
    // SVG paints in document order, so the rect has to be the first child to lie behind the page.
    // For an svg without children the reference node is null and insertBefore appends. Each call
    // adds another rect.
    svg->insertBefore(rect, svg->getFirstChild());
}

void SvgDocumentProcessor::removeTextNodes(DOMNode* node) {
    auto strip = [](DOMNode* n) {
        for (DOMNode* child = n->getFirstChild(); child;) {
            // Taken before the removal, since a removed node no longer has a sibling to go on
            // from.
            DOMNode* next = child->getNextSibling();
            if (child->getNodeType() == DOMNode::TEXT_NODE) n->removeChild(child);
            child = next;
        }
    };
    // A node that is not an element, such as the document, only has its direct children checked.
    // For an element, strip runs on the elements that the walk visits. Text nodes go whether blank
    // or not; comments and CDATA sections have other node types and stay.
    if (node->getNodeType() != DOMNode::ELEMENT_NODE) {
        strip(node);
        return;
    }
    walkElements(static_cast<DOMElement*>(node), [&](DOMElement* e) {
        strip(e);
        return true;
    });
}

void SvgDocumentProcessor::collectEmptySymbols(DOMElement* root) {
    walkElements(root, [&](DOMElement* e) {
        // getAttribute gives an empty string for a missing attribute, so a symbol with no id and
        // one with an empty id are both passed over.
        const bool symbolWithId = isNamed(e, u"symbol") && *e->getAttribute(u"id") != 0;
        if (!firstElement(e)) {
            if (symbolWithId) collectedSymbols_.insert(e);
            return false;
        }
        // The second form of an empty symbol: its single child element is a path whose d is
        // present but empty, as in <symbol id="a"><path d=""/></symbol>. A path without d, or two
        // empty paths, does not count.
        if (symbolWithId && elementChildCount(e) == 1) {
            DOMElement* c = firstElement(e);
            const DOMAttr* d = c->getAttributeNode(u"d");
            if (isNamed(c, u"path") && d && *d->getValue() == 0) collectedSymbols_.insert(e);
        }
        return true;
    });
}

// Relies on collectEmptySymbols having filled collectedSymbols_ and on those elements still being
// alive, as they are found by pointer. Only the child elements are removed; the symbol and its id
// stay, so references to it still resolve.
void SvgDocumentProcessor::pruneEmptySymbols(DOMElement* root) {
    walkElements(root, [&](DOMElement* e) {
        if (!collectedSymbols_.contains(e)) return true;
        for (DOMElement* c = firstElement(e); c;) {
            DOMElement* next = nextElement(c);
            e->removeChild(c);
            c = next;
        }
        return false;
    });
}

void SvgDocumentProcessor::mergeEqualGroups(DOMElement* root) {
    walkElements(root, [](DOMElement* e) {
        DOMElement* prev = nullptr;
        for (DOMElement* cur = firstElement(e); cur;) {
            DOMElement* next = nextElement(cur);
            // Only neighbouring groups merge, which keeps the paint order; text between them does
            // not count. prev stays in place after a merge, so three equal groups in a row all end
            // up in the first, while A B A stays as it is. The id is compared as well, so groups
            // with different ids stay apart.
            if (prev && isNamed(prev, u"g") && isNamed(cur, u"g") && sameAttributes(prev, cur)) {
                for (DOMElement* c = firstElement(cur); c;) {
                    // Read first, because appendChild moves c out of cur and its next sibling
                    // would then be one in prev.
                    DOMElement* following = nextElement(c);
                    prev->appendChild(c);
                    c = following;
                }
                e->removeChild(cur);
            } else {
                prev = cur;
            }
            cur = next;
        }
        return true;
    });
}

void SvgDocumentProcessor::optimizeElements(DOMElement* root) {
    walkElements(root, [&](DOMElement* e) {
        if (e != root) {
            if (isNamed(e, u"image"))
                recompressInlineImage(e);
            else if (isNamed(e, u"path") && !compactPathData(e))
                return false;
        }
        return true;
    });
}

void SvgDocumentProcessor::recompressInlineImage(DOMElement* image) {
    if (!recompressImage) return;
    const DOMAttr* link = image->getAttributeNode(u"xlink:href");
    if (!link) return;
    const std::u16string_view value(link->getValue());
    if (value.size() < kMinimumInlineImageLength) return;
    const std::vector<std::u16string_view> pieces = splitAtCommas(value);
    // Any other media type, an extra parameter or a further non-empty piece leaves the image as it
    // is.
    if (pieces.size() != 2 || pieces[0] != u"data:image/png;base64") return;
    std::string encoded;
    encoded.reserve(pieces[1].size());
    for (char16_t c : pieces[1]) {
        // The cast below keeps only the low byte: U+0141 would turn into 'A' and pass for valid
        // base64.
        if (c > 0x7F) return;  // not base64
        encoded.push_back(static_cast<char>(c));
    }
    const std::optional<std::vector<uint8_t>> png = base64Decode(encoded);
    if (!png) return;
    const std::optional<std::vector<uint8_t>> jpeg = recompressImage(*png);
    if (!jpeg) return;
    // The link is labelled JPEG without a look at the bytes, so the hook has to return JPEG data,
    // or nothing to keep the PNG.
    const XString replacement = toX("data:image/jpeg;base64," + base64Encode(*jpeg));
    image->setAttribute(u"xlink:href", replacement.c_str());
}

// Returns false only when the path was taken out of the tree, and the caller must not use the
// element after that.
bool SvgDocumentProcessor::compactPathData(DOMElement* path) {
    const DOMAttr* d = path->getAttributeNode(u"d");
    if (!d || *d->getValue() == 0) return true;
    const std::string source = toUtf8(d->getValue());
    const CompactedPath compacted = compactPathText(source);
    if (const auto& error = compacted.reading.error) {
        out_ << "Error: path";
        if (const XMLCh* id = path->getAttribute(u"id"); *id != 0) out_ << " id=\"" << quotedExcerpt(toUtf8(id)) << '"';
        out_ << " d=\"" << quotedExcerpt(source) << "\": " << describePathDataError(*error) << " at byte "
             << error->offset << "; ";
        if (compacted.data.empty()) {
            out_ << "nothing before it is drawn, so the path is removed" << '\n';
        } else {
            // For "M 10 10 L 20 20 x 5" the path becomes "M10 10L20 20" and the message quotes "x
            // 5" as the dropped part.
            out_ << "the path ends before \"" << quotedExcerpt(dropped(source, compacted.reading.keptLength)) << '"'
                 << '\n';
        }
    }
    // Both conditions are needed: a d of blanks alone also compacts to nothing, but without an
    // error, and such a path stays with an empty d. Removal comes after the message, which still
    // reads the id from the element.
    if (compacted.data.empty() && compacted.reading.error) {
        path->getParentNode()->removeChild(path);
        return false;
    }
    path->setAttribute(u"d", toX(compacted.data).c_str());
    return true;
}

}  // namespace svgpolish
