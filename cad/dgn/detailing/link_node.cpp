/*
 * Turns link nodes into text lines for listings. describeLinkNode makes the line of one node,
 * choosing fields by the node's kind, and linkTreeLines walks whole trees and calls it for the
 * nodes it meets. Texts taken from a node pass through quoted, so a line feed or quote inside a
 * name can't break the one-line-a-node form. Nodes are only read, and no state is kept between
 * calls.
 */
#include "link_node.h"

#include <charconv>
#include <set>

namespace dgn::links {
namespace {

// Declared ahead because quotedLinkText, outside the unnamed namespace, calls it before its
// definition.
std::string quoted(const OdString& s);

}  // namespace

std::string quotedLinkText(const OdString& text) { return quoted(text); }

namespace {

std::string quoted(const OdString& s) {
    std::string out = "\"";
    for (const char c : s.toUtf8()) {
        // Needed where char is signed: UTF-8 bytes from 0x80 up would be negative, pass the test
        // for u < 0x20 and be escaped. As it is they go through untouched, while a line feed
        // becomes \x0a.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(OdInt32 v) {
    // The longest value, -2147483648, takes 11 characters, so the conversion can't fail. to_chars
    // adds no terminator, hence the string is built from the end pointer.
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    static_cast<void>(ec);
    return std::string(buf, end);
}

// A type number and the text read beside it.
std::string typed(OdInt32 type, const OdString& text) { return number(type) + " text=" + quoted(text); }

}  // namespace

std::string describeLinkNode(const OdDgLinkNode& node) {
    const OdUInt32 kind = node.getType();
    std::string line = "kind=" + std::to_string(kind) + " ";
    const auto* leaf = dynamic_cast<const OdDgLeafLinkNode*>(&node);
    if (kind == OdDgLinkNode::kUnknown && leaf)
        line += "handler=" + quoted(leaf->fields().handlerName);
    else
        line += linkNodeHandlerName(kind);
    line += " name=" + quoted(node.getName());
    // Folders stop here with their child count; the fields below belong to leaf nodes.
    if (const auto* folder = dynamic_cast<const OdDgFolderLinkNode*>(&node))
        return line + " children=" + std::to_string(folder->getChildCount());
    if (!leaf) return line;
    const OdDgLinkNodeFields& f = leaf->fields();
    // A range test, so it depends on the numbering of the kinds: a kind added between these two
    // would also print a file and path.
    if (kind >= OdDgLinkNode::kFile && kind <= OdDgLinkNode::kWordRegion)
        line += " file=" + quoted(f.fileName) + " path=" + quoted(f.fullPath);
    if (kind == OdDgLinkNode::kModel || kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kExcelSheet)
        line += (kind == OdDgLinkNode::kExcelSheet ? " sheet=" : " model=") + quoted(f.modelName);
    if (kind == OdDgLinkNode::kModel) line += " type=" + typed(f.modelType, f.modelTypeText);
    if (kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kWordRegion)
        line += " region=" + quoted(f.regionName) + " type=" + typed(f.regionType, f.regionTypeText);
    if (kind == OdDgLinkNode::kURL) line += " url=" + quoted(f.url);
    if (kind == OdDgLinkNode::kUnknown) line += " data=" + quoted(f.handlerData);
    for (const OdDgPdfRegionInfo& r : f.regions)
        line += " [region=" + quoted(r.regionName) + " type=" + typed(r.regionType, r.regionTypeText) +
                " seq=" + number(r.sequenceNumber) + "]";
    for (const OdDgWordHeadingInfo& h : f.headings)
        line += " [heading=" + quoted(h.regionName) + " type=" + typed(h.regionType, h.regionTypeText) +
                " seq=" + number(h.sequenceNumber) + " style=" + number(h.headingStyle) + "]";
    if (kind != OdDgLinkNode::kFolder) line += f.valid ? " valid" : " invalid";
    return line;
}

std::string linkTreeLines(const std::vector<OdDgLinkNodePtr>& links, int indent) {
    std::string out;
    struct Step {
        const OdDgFolderLinkNode* folder;
        OdUInt32 next;
        unsigned depth;
    };
    auto line = [&](const OdDgLinkNode* node, unsigned depth, const char* note) {
        out.append(2 * (static_cast<size_t>(indent < 0 ? 0 : indent) + depth), ' ');
        out += node ? describeLinkNode(*node) : std::string("(empty)");
        out += note;
        out += '\n';
    };
    std::vector<Step> stack;
    // Holds the folders on the path from the top link to the current one, not all those seen. A
    // folder shared by two branches is listed in full under both; for A holding B holding A, the
    // second A gets "(again)".
    std::set<const OdDgLinkNode*> inside;
    auto visit = [&](const OdDgLinkNodePtr& n, unsigned depth) {
        const auto* folder = dynamic_cast<const OdDgFolderLinkNode*>(n.get());
        if (folder && inside.count(folder)) return line(n.get(), depth, " (again)");
        // An empty folder at the limit gets its ordinary line, since no children are being left
        // out.
        if (folder && depth >= dgn::kMaxLinkDepth && folder->getChildCount())
            return line(n.get(), depth, " (too deep: children not listed)");
        line(n.get(), depth, "");
        if (folder) {
            inside.insert(folder);
            stack.push_back({folder, 0, depth + 1});
        }
    };
    for (const OdDgLinkNodePtr& top : links) {
        visit(top, 0);
        while (!stack.empty()) {
            Step& s = stack.back();
            if (s.next == s.folder->getChildCount()) {
                inside.erase(s.folder);
                stack.pop_back();
                continue;
            }
            // The index moves on before visit, which may push onto the stack and leave s dangling.
            // s must not be used after that call; the depth is passed by value.
            const OdDgLinkNodePtr child = s.folder->getChild(s.next++);
            visit(child, s.depth);
        }
    }
    return out;
}

}  // namespace dgn::links
