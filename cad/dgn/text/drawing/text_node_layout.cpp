#include "text/drawing/text_node_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "database/database.h"
#include "elements/element_general.h"
#include "linkages/stored_fields.h"
#include "models/model_classes.h"
#include "text/drawing/text_drawing.h"

namespace dgn::text {

namespace {

constexpr double kTol = 1e-10;
constexpr OdUInt16 kWhiteSpaceId = 22227;
constexpr OdUInt16 kIndentationId = 22544;

// The implementation as `To`, tried first as the two classes a node or a text has: a dynamic_cast
// walks the class tree comparing names, and a layout asks this of the node and each text.
template <class To, class Exact2d, class Exact3d>
const To* implAs(const OdDgElementImpl* impl) {
    if (!impl) return nullptr;
    const std::type_info& type = typeid(*impl);
    if (type == typeid(Exact2d)) return static_cast<const Exact2d*>(impl);
    if (type == typeid(Exact3d)) return static_cast<const Exact3d*>(impl);
    return dynamic_cast<const To*>(impl);
}

const CDGElementGeneral* generalOf(const OdDgElement* e) {
    return e ? implAs<CDGElementGeneral, EText2D, EText3D>(e->impl()) : nullptr;
}

// Hands the stored bytes of the element's linkages of that primary id to `visit`, in order, until
// it answers true; whether one did. The bytes stay where they are: a layout asks this of every
// text of a node.
template <class Visit>
bool anyLinkage(const CDGElementGeneral* g, OdUInt16 id, Visit visit) {
    if (!g) return false;
    const LinkageMap& map = g->linkageMap();
    if (map.empty()) return false;
    const auto [first, last] = map.equalRange(id);
    for (std::size_t i = first; i < last; ++i)
        if (visit(map.entries()[i].bytes)) return true;
    return false;
}

// The white space codes of a 22227 linkage of kind 6 as text ("\t", "\n", "\p"); false for
// another kind (a bit mask linkage shares the id).
bool whiteSpaceCodes(const OdBinaryData& raw, std::u16string& text) {
    StoredReader in(raw.getPtr(), static_cast<OdUInt32>(raw.size()));
    in.skip(4);
    const OdUInt32 kind = in.u32();
    const OdUInt32 twice = in.u32();
    const OdUInt32 words = in.u32();
    if (!in.whole() || (kind & 0xFF) != 6) return false;
    const OdUInt64 available = raw.size() > 16 ? raw.size() - 16 : 0;
    // Only codes whose byte was stored are read.
    const OdUInt64 bytes = std::min<OdUInt64>(OdUInt64{2} * words, available);
    const OdUInt64 count = std::min<OdUInt64>(twice / 2, 4 * bytes);
    text.clear();
    for (OdUInt64 i = 0; i < count; ++i) {
        const OdUInt32 code = (raw[static_cast<int>(16 + i / 4)] >> (2 * (i % 4))) & 3u;
        if (code == 0) text += u"\\t";
        if (code == 1) text += u"\\p";
        if (code == 2) text += u"\\n";
    }
    return true;
}

// The first white space string among the element's 22227 linkages, or none.
bool firstCodes(const CDGElementGeneral* e, std::u16string& text) {
    return anyLinkage(e, kWhiteSpaceId, [&text](const OdBinaryData& raw) { return whiteSpaceCodes(raw, text); });
}

// The model the element's record names (none for an element in no model).
OdDgModelPtr modelOf(const CDGElementGeneral& g) {
    const OdDgElementId id(g.modelId);
    if (id.isNull()) return OdDgModelPtr();
    const OdDgElementPtr model = id.openElement(OdDg::kForRead);
    return model ? OdDgModel::cast(model.get()) : OdDgModelPtr();
}

const ETextNodeBase& nodeOf(const OdDgElement* node) {
    const auto* n = node ? implAs<ETextNodeBase, ETextNode2D, ETextNode3D>(node->impl()) : nullptr;
    if (!n) throw OdError(eNotThatKindOfClass);
    return *n;
}

template <class Visit>
void forEachComponent(const ETextNodeBase& n, OdDg::OpenMode mode, Visit visit) {
    for (OdDgElementIteratorPtr it = n.newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(mode);
        if (c) visit(c.get());
    }
}

// The texts of the node's dimension, in order (others are skipped; another element class 63).
const ETextBase* textOf(const OdDgElement* c, bool threeD) {
    const bool fits = threeD ? OdDgText3d::queryPtr(c).get() != nullptr : OdDgText2d::queryPtr(c).get() != nullptr;
    if (!fits) throw OdError(eNotThatKindOfClass);
    return implAs<ETextBase, EText2D, EText3D>(c->impl());
}

// The paragraph settings as the node and then its components are met: the first indentation
// linkage (the node's, else the first text's that has one) and whether any of them holds a
// paragraph break.
class SettingsReader {
public:
    void take(const CDGElementGeneral* e) {
        if (!indented_)
            indented_ = anyLinkage(e, kIndentationId, [this](const OdBinaryData& raw) {
                indentation_ = raw;
                return true;
            });
        if (!paragraph_) {
            std::u16string codes;
            paragraph_ = anyLinkage(e, kWhiteSpaceId, [&codes](const OdBinaryData& raw) {
                return whiteSpaceCodes(raw, codes) && codes.find(u"\\p") != std::u16string::npos;
            });
        }
    }
    bool done() const { return indented_ && paragraph_; }
    // The indentation's values (kept as the file stores them) in the working units of the node's
    // model (1 for a node in no model).
    TextNodeParagraphSettings settings(const ETextNodeBase& n) const {
        TextNodeParagraphSettings s;
        s.tabInterval = 4 * n.getHeightMultiplier();
        s.hasParagraphBreak = paragraph_;
        TextIndentation found;
        if (!indented_ ||
            !readTextIndentation(indentation_.getPtr(), static_cast<OdUInt32>(indentation_.size()), found))
            return s;
        double factor = 1.0;
        if (const OdDgModelPtr model = modelOf(n)) factor = model->convertUorsToWorkingUnits(1.0);
        if (!std::isfinite(factor)) factor = 1.0;
        s.firstLineIndent = found.firstIndent * factor;
        s.paragraphIndent = found.secondIndent * factor;
        for (double t : found.tabStops) s.tabStops.push_back(t * factor);
        for (std::size_t i = 0; i < s.tabStops.size(); ++i)
            for (std::size_t j = i + 1; j < s.tabStops.size(); ++j)
                if (s.tabStops[i] > s.tabStops[j]) std::swap(s.tabStops[i], s.tabStops[j]);
        return s;
    }

private:
    bool indented_ = false, paragraph_ = false;
    OdBinaryData indentation_;
};

struct Piece {
    double offset = 0.0, width = 0.0, advance = 0.0, height = 0.0, lineHeight = 0.0;
    bool isText = false;
};

// The pieces of all lines one after another, each line a span of them.
struct Block {
    struct Line {
        std::size_t begin = 0, end = 0;
        double width = 0.0, height = 0.0;
        std::size_t size() const { return end - begin; }
    };
    std::vector<Piece> pieces;
    std::vector<Line> lines;
    double width = 0.0, height = 0.0, largest = 0.0, baseOffset = 0.0;
    std::vector<std::vector<OdString>> strings;  // the texts of each line, when asked for
    const Piece& at(std::size_t line, std::size_t j) const { return pieces[lines[line].begin + j]; }
};

// What the layout takes of one text, read in the one visit the measuring makes.
struct TextRead {
    TextRunSize run;
    bool endOfLine = false;
    bool hasCodes = false;
    std::u16string codes;
    OdString string;
};

Block buildBlock(const ETextNodeBase& n, bool withStrings) {
    // Each component opened once: its linkages for the paragraph settings, its size, its end of
    // line and white space codes, and its string when the lines are listed.
    SettingsReader reader;
    reader.take(&n);
    std::u16string nodeCodes;
    const bool nodeHasCodes = firstCodes(&n, nodeCodes);
    std::vector<TextRead> texts;
    texts.reserve(4);
    TextRunMemoHold held;
    TextRunMemo& memo = held.memo();
    forEachComponent(n, OdDg::kForRead, [&](const OdDgElement* c) {
        reader.take(generalOf(c));
        const ETextBase* t = textOf(c, n.threeD());
        if (!t) return;
        TextRead& read = texts.emplace_back();
        read.run = measureTextRun(c, memo);
        read.endOfLine = t->properties.AuxByteB != 0;
        read.hasCodes = firstCodes(t, read.codes);
        if (withStrings) read.string = t->text();
    });
    const TextNodeParagraphSettings settings = reader.settings(n);

    Block block;
    block.pieces.reserve(texts.size() + 2);
    block.lines.reserve(texts.size() + 1);
    double firstIndent = 0.0;
    if (settings.hasParagraphBreak) {
        const double m = std::min(settings.firstLineIndent, settings.paragraphIndent);
        firstIndent = settings.firstLineIndent - m;
        block.baseOffset = m;
    } else {
        block.baseOffset = settings.firstLineIndent;
    }
    int lineStart = 1;
    OdUInt64 pendingBreaks = 0, pendingTabs = 0;
    double x = 0.0;
    std::size_t lineBegin = 0;
    std::vector<OdString> strings;
    double emptyHeight = n.getHeightMultiplier(), emptyLineHeight = n.getHeightMultiplier();
    const auto endLine = [&] {
        Block::Line line;
        line.begin = lineBegin;
        line.end = lineBegin = block.pieces.size();
        block.lines.push_back(line);
        if (withStrings) block.strings.push_back(std::move(strings));
        strings.clear();
    };
    const auto tabPiece = [&](const Piece& p) {
        const double t = nextTabStop(x, settings.tabInterval, settings.tabStops);
        Piece tab;
        tab.width = tab.advance = t - x;
        tab.height = p.height;
        tab.lineHeight = p.lineHeight;
        block.pieces.push_back(tab);
        x = t;
    };
    // The codes of a string: leading tabs placed at once (a text's own string), then the line and
    // paragraph breaks, then the tabs that wait for the next text.
    const auto parse = [&](std::u16string codes, const Piece* own) {
        if (own)
            while (codes.rfind(u"\\t", 0) == 0) {
                tabPiece(*own);
                codes.erase(0, 2);
            }
        for (;;) {
            const std::size_t nl = codes.find(u"\\n"), para = codes.find(u"\\p");
            if (nl == std::u16string::npos && para == std::u16string::npos) break;
            const bool lineBreak = nl < para;
            codes.erase(0, (lineBreak ? nl : para) + 2);
            ++pendingBreaks;
            lineStart = lineBreak ? 1 : 0;
        }
        OdUInt64 tabs = 0;
        for (std::size_t at = codes.find(u"\\t"); at != std::u16string::npos; at = codes.find(u"\\t", at + 2)) ++tabs;
        pendingTabs = tabs;
    };
    if (nodeHasCodes) parse(nodeCodes, nullptr);
    for (TextRead& read : texts) {
        Piece p;
        p.width = read.run.width;
        p.advance = read.run.advance;
        p.height = read.run.height;
        p.lineHeight = read.run.lineHeight;
        p.isText = true;
        block.largest = std::max(block.largest, p.height);
        for (OdUInt64 i = 0; i < pendingBreaks; ++i) {
            Piece empty;
            empty.height = emptyHeight;
            empty.lineHeight = emptyLineHeight;
            block.pieces.push_back(empty);
            endLine();
        }
        if (pendingBreaks) x = 0.0;
        emptyLineHeight = p.lineHeight;
        if (lineStart == 1 && std::fabs(firstIndent) > kTol) {
            Piece indent;
            indent.width = indent.advance = firstIndent;
            indent.height = p.height;
            indent.lineHeight = p.lineHeight;
            block.pieces.push_back(indent);
            x += firstIndent;
        }
        for (OdUInt64 i = 0; i < pendingTabs; ++i) tabPiece(p);
        lineStart = 0;
        block.pieces.push_back(p);
        if (withStrings) strings.push_back(std::move(read.string));
        x += p.advance;
        if (read.endOfLine) {
            endLine();
            lineStart = 1;
            x = 0.0;
        }
        pendingBreaks = pendingTabs = 0;
        if (read.hasCodes) parse(std::move(read.codes), &p);
        if (read.endOfLine && pendingBreaks > 0) --pendingBreaks;
        emptyHeight = p.height;
    }
    if (block.pieces.size() > lineBegin) endLine();
    const double spacing = n.lineSpacing;
    for (std::size_t i = 0; i < block.lines.size(); ++i) {
        Block::Line& l = block.lines[i];
        const bool last = i + 1 == block.lines.size();
        double w = 0.0, h = 0.0;
        for (std::size_t j = l.begin; j < l.end; ++j) {
            const Piece& q = block.pieces[j];
            w += q.offset + (j + 1 == l.end ? q.width : q.advance);
            h = std::max(h, last ? q.height : q.lineHeight);
        }
        l.width = w;
        l.height = h;
        block.width = std::max(block.width, w);
        block.height += h + (i ? spacing : 0.0);
    }
    return block;
}

}  // namespace

double nextTabStop(double x, double interval, const std::vector<double>& stops) {
    if (stops.empty() || !(x < stops.back())) {
        if (!(std::fabs(interval) > kTol) || !std::isfinite(x)) return x;
        const double q = std::trunc(x / interval);
        // Far positions stay far rather than wrapping round.
        if (!(std::fabs(q) < 9e15)) return x;
        return (q + 1.0) * interval;
    }
    for (double t : stops)
        if (t > x) return t;
    return x;
}

bool readTextIndentation(const OdUInt8* bytes, OdUInt32 length, TextIndentation& out) {
    StoredReader in(bytes, length);
    in.skip(8);
    out.firstIndent = in.real();
    out.secondIndent = in.real();
    const OdUInt32 n = in.u32();
    in.skip(4);
    if (!in.whole()) return false;
    out.tabStops.clear();
    // A count past the stored bytes reads only the stops there.
    const OdUInt32 stored = length > 32 ? (length - 32) / 8 : 0;
    for (OdUInt32 i = 0; i < std::min(n, stored); ++i) out.tabStops.push_back(in.real());
    return true;
}

TextNodeParagraphSettings getTextNodeParagraphSettings(const OdDgElement* node) {
    const ETextNodeBase& n = nodeOf(node);
    // The first indentation linkage (the node's, else the first text's that has one) and whether
    // any of them holds a paragraph break, in one pass over the texts.
    SettingsReader reader;
    reader.take(&n);
    if (!reader.done())
        forEachComponent(n, OdDg::kForRead, [&reader](const OdDgElement* c) { reader.take(generalOf(c)); });
    return reader.settings(n);
}

TextNodeSize measureTextNode(const OdDgElement* node) {
    const Block b = buildBlock(nodeOf(node), false);
    return {b.width, b.height, b.largest};
}

std::vector<std::vector<OdString>> textNodeLines(const OdDgElement* node) {
    return buildBlock(nodeOf(node), true).strings;
}

TextNodeSize layoutTextNode(OdDgElement* node, int code, bool notify) {
    const ETextNodeBase& n = nodeOf(node);
    const Block b = buildBlock(n, false);
    OdGeVector3d xdir, ydir;
    if (n.threeD()) {
        const OdGeMatrix3d r = quaternionMatrix(n.quaternion);
        xdir = r * OdGeVector3d(1, 0, 0);
        ydir = r * OdGeVector3d(0, -1, 0);
        if (xdir.length() > kTol)
            xdir *= 1.0 / xdir.length();
        else
            xdir = OdGeVector3d(1, 0, 0);
        if (ydir.length() > kTol)
            ydir *= 1.0 / ydir.length();
        else
            ydir = OdGeVector3d(0, -1, 0);
    } else {
        xdir = OdGeVector3d(std::cos(n.rotation), std::sin(n.rotation), 0);
        ydir = OdGeVector3d(std::sin(n.rotation), -std::cos(n.rotation), 0);
    }
    const auto align = [&](std::size_t k) {
        if (k >= b.lines.size()) return 0.0;
        if (code == 6 || code == 7 || code == 8) return (b.width - b.lines[k].width) / 2;
        if (code == 12 || code == 13 || code == 14) return b.width - b.lines[k].width;
        return 0.0;
    };
    std::size_t k = 0, j = 0;
    double u = align(0), v = 0.0;
    const auto nextLine = [&] {
        v += n.lineSpacing + (k < b.lines.size() ? b.lines[k].height : 0.0);
        ++k;
        j = 0;
        u = align(k);
    };
    OdGeVector3d shift;
    const double W = b.width, B = b.height;
    switch (code) {
        case 1: shift = ydir * (B / 2); break;
        case 2: shift = ydir * B; break;
        case 6: shift = xdir * (W / 2); break;
        case 7: shift = ydir * (B / 2) + xdir * (W / 2); break;
        case 8: shift = ydir * B + xdir * (W / 2); break;
        case 12: shift = xdir * W; break;
        case 13: shift = ydir * (B / 2) + xdir * W; break;
        case 14: shift = ydir * B + xdir * W; break;
        default: break;
    }
    forEachComponent(n, OdDg::kForWrite, [&](OdDgElement* c) {
        ETextBase* t = const_cast<ETextBase*>(textOf(c, n.threeD()));
        if (!t) return;
        // Past the tab, indent and empty pieces to this text's own piece.
        while (k < b.lines.size()) {
            if (j >= b.lines[k].size()) {
                nextLine();
                continue;
            }
            if (b.at(k, j).isText) break;
            u += b.at(k, j).advance;
            ++j;
        }
        if (k >= b.lines.size()) return;
        const Piece& q = b.at(k, j);
        const double H = b.lines[k].height;
        const bool last = k + 1 == b.lines.size();
        const OdGePoint3d p = n.origin + xdir * (u + b.baseOffset) + ydir * v + xdir * q.offset +
                              ydir * (H - (last ? q.height : q.lineHeight)) + ydir * q.height - shift;
        if (t->properties.AuxByteB != 0) {
            nextLine();
        } else {
            ++j;
            u += q.advance;
        }
        t->origin = n.threeD() ? p : OdGePoint3d(p.x, p.y, 0.0);
        if (n.threeD())
            t->quaternion = n.quaternion;
        else
            t->rotation = n.rotation;
        if (notify) c->notifyModified();
    });
    return {b.width, b.height, b.largest};
}

}  // namespace dgn::text
