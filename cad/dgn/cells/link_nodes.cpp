/*
 * Turns design link nodes into small XML texts and back, and a tree of such nodes into a flat list
 * of numbered records and back. Reading takes two steps: parseLinkNodeXml fills one record from
 * one text, then joinLinkSet hangs the nodes together by their child ids. Writing runs the other
 * way, with linkTreeRecords numbering the tree and linkNodeToXml printing one record. The node
 * kind ties both directions together, picking the handler names, the class to create and the
 * fields to write, read and compare. Folder trees are walked with explicit stacks or queues
 * instead of recursion.
 */
#include "link_nodes.h"

#include <tinyxml.h>

#include <charconv>
#include <climits>
#include <set>
#include <string>

#include "cadkit/path_policy.h"

namespace {

// A node text larger than this, or more child ids than this, is no link node a design could
// sensibly hold; the rest is left out with a warning.
constexpr size_t kMaxNodeXmlBytes = 1u << 20;
constexpr size_t kMaxChildIds = 1u << 16;
constexpr const char* kNamespace = "BentleyDesignLinksPersistence.01.00";

// Rows are picked by kind number, so their order must follow the OdDgLinkNode constants. Three
// kinds share the element name "RegionLink"; only the handler text tells them apart.
struct KindRow {
    const char* handler;
    const char* element;
};
// By kind: the "Handler" text and the handler element's name.
constexpr KindRow kKinds[] = {{"", ""},
                              {"LinkFolder", ""},
                              {"FileLink", "FileLink"},
                              {"ModelLink", "ModelLink"},
                              {"RegionLink", "RegionLink"},
                              {"PDFRegion", "PDFRegionLink"},
                              {"ExcelSheet", "RegionLink"},
                              {"WordHeading", "WordHeadingLink"},
                              {"WordRegion", "RegionLink"},
                              {"URLLink", "URLLink"}};

// Decimal with a sign, white space skipped, stopping at the first non-digit, no digits 0; read as
// a 64-bit number that saturates past its range and taken as its low 32 bits, without the locale.
OdInt32 readInt(const char* s) {
    // GetText() gives null for an element without text, and an empty "AttrID" passes that straight
    // in.
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    const bool minus = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    const char* end = s;
    while (*end >= '0' && *end <= '9') ++end;
    unsigned long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(s, end, magnitude);
    static_cast<void>(ptr);
    long long v;
    // The negative side reaches one further, to -9223372036854775808. Twenty nines saturate to
    // LLONG_MAX, whose low 32 bits read as -1; with a minus sign in front they give 0.
    if (ec == std::errc::result_out_of_range ||
        magnitude > static_cast<unsigned long long>(LLONG_MAX) + (minus ? 1u : 0u))
        v = minus ? LLONG_MIN : LLONG_MAX;
    else
        v = minus ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
    // Keeps the low 32 bits: "4294967295" gives -1 and "4294967297" gives 1.
    return static_cast<OdInt32>(static_cast<OdUInt32>(static_cast<unsigned long long>(v)));
}

// The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room and its
// error code can be dropped.
std::string decimal(OdInt32 v) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    static_cast<void>(ec);
    return std::string(buf, end);
}

std::string u8(const OdString& s) { return s.toUtf8(); }
OdString wide(const char* s) { return OdString::fromUtf8(s ? s : ""); }

// A missing parent, a missing child and a child without text give the same "", so lookups can be
// chained without tests; has() tells an absent element from an empty one.
const char* textOf(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* e = parent ? parent->FirstChildElement(name) : nullptr;
    return e && e->GetText() ? e->GetText() : "";
}
bool has(const TiXmlElement* parent, const char* name) { return parent && parent->FirstChildElement(name); }

// LinkEndChild hands ownership to the parent, so what is made with new here is freed with the
// tree. An empty text gets no text node: the element prints as a single tag such as "<Name />" and
// textOf reads it back as "".
void add(TiXmlElement* parent, const char* name, const std::string& text) {
    auto* e = new TiXmlElement(name);
    if (!text.empty()) e->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(e);
}

// The fixed words of type numbers 1 and 2; any other number keeps its text.
std::string typeText(OdInt32 type, const OdString& text, const char* one, const char* two) {
    return type == 1 ? one : type == 2 ? two : u8(text);
}
// An unlisted word gives 0 while the caller keeps the word beside the number, so typeText writes
// it back unchanged. Case matters: for "Design" and "Sheet", "Sheet" gives 2 but "sheet" gives 0.
OdInt32 typeFromText(const char* text, const char* one, const char* two) {
    const std::string t = text;
    return t == one ? 1 : t == two ? 2 : 0;
}

// The entities a moniker's names are read back from.
constexpr struct {
    const char* entity;
    char c;
} kMonikerEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// The moniker is itself a small XML text, which readers elsewhere take with a bare "&" in a name:
// a name is written as it stands unless it holds "<", ">" or an entity, so that a "</FileName>"
// inside it cannot end the name early; then "&", "<" and ">" are written as entities.
std::string escapedName(const std::string& text) {
    // "R&D.dgn" is plain and goes out as it is. "a&amp;b" holds an entity and goes out as
    // "a&amp;amp;b"; left alone, it would be read back as "a&b".
    bool plain = text.find_first_of("<>") == std::string::npos;
    for (const auto& e : kMonikerEntities) plain = plain && text.find(e.entity) == std::string::npos;
    if (plain) return text;
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}
// A single pass that does not look again at what it has put out: "&amp;lt;" becomes "&lt;" and not
// "<". An "&" that starts no listed entity is copied, which is how a bare "R&D.dgn" comes through.
std::string unescapedName(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& e : kMonikerEntities) {
                const size_t n = std::char_traits<char>::length(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// Cuts the names out by fixed lengths without checking the tags it drops: 24 characters for
// "<MSDocMoniker><FileName>", 26 for "</FullPath></MSDocMoniker>", 21 for "</FileName><FullPath>".
// For "a.dgn" and "C:\a.dgn" the text has 84 characters and 34 remain after the cut; the file name
// ends at 5 and the path starts at 26. These lengths must change together with the text in
// writeHandler.
void parseMoniker(std::string text, OdDgLinkNodeFields& f) {
    // A text of 25 to 49 characters is too short for both wrappers and is cut to nothing, so the
    // search below fails and both names are cleared.
    if (text.size() > 24) text = text.substr(24, text.size() - 24 >= 26 ? text.size() - 24 - 26 : 0);
    const size_t at = text.find("</FileName>");
    if (at == std::string::npos) {
        f.fileName = f.fullPath = OdString();
        return;
    }
    f.fileName = wide(unescapedName(text.substr(0, at)).c_str());
    // With fewer than 10 characters after "</FileName>" the start would lie past the end and
    // substr would throw, so the path is left empty.
    f.fullPath = wide(at + 21 <= text.size() ? unescapedName(text.substr(at + 21)).c_str() : "");
}

bool isFileKind(OdUInt32 k) { return k >= OdDgLinkNode::kFile && k <= OdDgLinkNode::kWordRegion; }

// Needs a kind from kFile up, because the rows before it have no element name. The words for types
// 1 and 2 must match those in readHandler to the letter, "Refernce" included, or a number written
// here would come back as 0.
void writeHandler(TiXmlElement* data, OdUInt32 kind, const OdDgLinkNodeFields& f) {
    auto* h = new TiXmlElement(kKinds[kind].element);
    h->SetAttribute("xmlns", kNamespace);
    data->LinkEndChild(h);
    if (isFileKind(kind))
        add(h, "Moniker",
            "<MSDocMoniker><FileName>" + escapedName(u8(f.fileName)) + "</FileName><FullPath>" +
                escapedName(u8(f.fullPath)) + "</FullPath></MSDocMoniker>");
    if (kind == OdDgLinkNode::kModel || kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kExcelSheet)
        add(h, "ModelName", u8(f.modelName));
    if (kind == OdDgLinkNode::kModel) add(h, "ModelType", typeText(f.modelType, f.modelTypeText, "Design", "Sheet"));
    if (kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kWordRegion) add(h, "RegionName", u8(f.regionName));
    if (kind == OdDgLinkNode::kRegion)
        add(h, "RegionType", typeText(f.regionType, f.regionTypeText, "Refernce", "View"));
    if (kind == OdDgLinkNode::kWordRegion)
        add(h, "RegionType", typeText(f.regionType, f.regionTypeText, "Bookmark", "Heading"));
    if (kind == OdDgLinkNode::kURL) add(h, "URL", u8(f.url));
    if (kind == OdDgLinkNode::kPdfRegion) {
        auto* arr = new TiXmlElement("PDFRegionInfoArray");
        h->LinkEndChild(arr);
        for (const OdDgPdfRegionInfo& r : f.regions) {
            auto* e = new TiXmlElement("PDFRegionInfo");
            arr->LinkEndChild(e);
            add(e, "RegionName", u8(r.regionName));
            add(e, "RegionType", typeText(r.regionType, r.regionTypeText, "Bookmark", "Heading"));
            add(e, "PDFRegionSequenceNumber", decimal(r.sequenceNumber));
        }
    }
    if (kind == OdDgLinkNode::kWordHeading) {
        auto* arr = new TiXmlElement("WordHeadingInfoArray");
        h->LinkEndChild(arr);
        for (const OdDgWordHeadingInfo& r : f.headings) {
            auto* e = new TiXmlElement("WordHeadingInfo");
            arr->LinkEndChild(e);
            add(e, "WordHeadingStyle", decimal(r.headingStyle));
            add(e, "RegionName", u8(r.regionName));
            add(e, "RegionType", typeText(r.regionType, r.regionTypeText, "Bookmark", "Heading"));
            add(e, "WordHeadingSequenceNumber", decimal(r.sequenceNumber));
        }
    }
}

// h is null when the handler element is absent; has() and textOf() accept that, so the kind's
// texts become empty and its numbers 0. List entries are appended to f, which should therefore
// start out fresh.
void readHandler(const TiXmlElement* data, OdUInt32 kind, OdDgLinkNodeFields& f) {
    const TiXmlElement* h = data ? data->FirstChildElement(kKinds[kind].element) : nullptr;
    if (kind == OdDgLinkNode::kPdfRegion && has(h, "PDFRegionInfoArray"))
        for (const TiXmlElement* e = h->FirstChildElement("PDFRegionInfoArray")->FirstChildElement("PDFRegionInfo");
             e && f.regions.size() < kMaxChildIds; e = e->NextSiblingElement("PDFRegionInfo")) {
            OdDgPdfRegionInfo r;
            r.regionName = wide(textOf(e, "RegionName"));
            r.regionTypeText = wide(textOf(e, "RegionType"));
            r.regionType = typeFromText(textOf(e, "RegionType"), "Bookmark", "Heading");
            r.sequenceNumber = readInt(textOf(e, "PDFRegionSequenceNumber"));
            f.regions.push_back(r);
        }
    if (kind == OdDgLinkNode::kWordHeading && has(h, "WordHeadingInfoArray"))
        for (const TiXmlElement* e = h->FirstChildElement("WordHeadingInfoArray")->FirstChildElement("WordHeadingInfo");
             e && f.headings.size() < kMaxChildIds; e = e->NextSiblingElement("WordHeadingInfo")) {
            OdDgWordHeadingInfo r;
            r.regionName = wide(textOf(e, "RegionName"));
            r.regionTypeText = wide(textOf(e, "RegionType"));
            r.regionType = typeFromText(textOf(e, "RegionType"), "Bookmark", "Heading");
            r.sequenceNumber = readInt(textOf(e, "WordHeadingSequenceNumber"));
            r.headingStyle = readInt(textOf(e, "WordHeadingStyle"));
            f.headings.push_back(r);
        }
    if (isFileKind(kind)) parseMoniker(textOf(h, "Moniker"), f);
    if (kind == OdDgLinkNode::kModel || kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kExcelSheet)
        f.modelName = wide(textOf(h, "ModelName"));
    if (kind == OdDgLinkNode::kModel) {
        f.modelTypeText = wide(textOf(h, "ModelType"));
        f.modelType = typeFromText(textOf(h, "ModelType"), "Design", "Sheet");
    }
    if (kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kWordRegion) {
        f.regionName = wide(textOf(h, "RegionName"));
        f.regionTypeText = wide(textOf(h, "RegionType"));
        f.regionType = kind == OdDgLinkNode::kRegion ? typeFromText(textOf(h, "RegionType"), "Refernce", "View")
                                                     : typeFromText(textOf(h, "RegionType"), "Bookmark", "Heading");
    }
    if (kind == OdDgLinkNode::kURL) f.url = wide(textOf(h, "URL"));
}

// Indent and line break are blanked because callers cut the result by character counts and search
// it for an exact tag; the default layout would add white space between tags.
std::string printCompact(const TiXmlNode& node) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node.Accept(&printer);
    return printer.CStr();
}

// The type text rule: a number of 1 or 2 stands for its word, any other keeps its text.
bool sameType(OdInt32 a, const OdString& ta, OdInt32 b, const OdString& tb) {
    return a == b && (a == 1 || a == 2 || ta == tb);
}

bool sameFile(const OdDgLinkNodeFields& a, const OdDgLinkNodeFields& b) {
    return a.fileName == b.fileName && a.name == b.name && a.fullPath == b.fullPath && a.valid == b.valid;
}

// Compares just the fields the kind uses, so leftovers in others do not matter. Both sides must
// already be of this kind, which isEqual checks first. An unknown kind has nothing decoded, so its
// handler name and kept markup are compared as text.
bool sameFields(OdUInt32 kind, const OdDgLinkNodeFields& a, const OdDgLinkNodeFields& b) {
    switch (kind) {
        case OdDgLinkNode::kFile: return sameFile(a, b);
        case OdDgLinkNode::kModel:
            return sameFile(a, b) && a.modelName == b.modelName &&
                   sameType(a.modelType, a.modelTypeText, b.modelType, b.modelTypeText);
        case OdDgLinkNode::kRegion:
            return sameFile(a, b) && a.modelName == b.modelName && a.regionName == b.regionName &&
                   sameType(a.regionType, a.regionTypeText, b.regionType, b.regionTypeText);
        case OdDgLinkNode::kExcelSheet: return sameFile(a, b) && a.modelName == b.modelName;
        case OdDgLinkNode::kWordRegion:
            return sameFile(a, b) && a.regionName == b.regionName &&
                   sameType(a.regionType, a.regionTypeText, b.regionType, b.regionTypeText);
        case OdDgLinkNode::kPdfRegion:
            if (!sameFile(a, b) || a.regions.size() != b.regions.size()) return false;
            for (size_t i = 0; i < a.regions.size(); ++i) {
                const OdDgPdfRegionInfo &x = a.regions[i], &y = b.regions[i];
                if (x.regionName != y.regionName || x.sequenceNumber != y.sequenceNumber ||
                    !sameType(x.regionType, x.regionTypeText, y.regionType, y.regionTypeText))
                    return false;
            }
            return true;
        case OdDgLinkNode::kWordHeading:
            if (!sameFile(a, b) || a.headings.size() != b.headings.size()) return false;
            for (size_t i = 0; i < a.headings.size(); ++i) {
                const OdDgWordHeadingInfo &x = a.headings[i], &y = b.headings[i];
                if (x.regionName != y.regionName || x.sequenceNumber != y.sequenceNumber ||
                    x.headingStyle != y.headingStyle ||
                    !sameType(x.regionType, x.regionTypeText, y.regionType, y.regionTypeText))
                    return false;
            }
            return true;
        case OdDgLinkNode::kURL: return a.url == b.url && a.name == b.name && a.valid == b.valid;
        default:
            return a.handlerData == b.handlerData && a.name == b.name && a.handlerName == b.handlerName &&
                   a.valid == b.valid;
    }
}

// Folder walks keep the folders they are inside (the path from the top), so a folder listed inside
// itself is not entered again; the walk is a loop over an explicit stack.
struct FolderStep {
    const OdDgFolderLinkNode* a;
    const OdDgFolderLinkNode* b;  // the other side
    OdUInt32 next = 0;
};

// Walks both trees in step, depth first. A folder pair is pushed only after its names and child
// counts match, so one index serves both sides and stays in range for each.
bool foldersEqual(const OdDgFolderLinkNode& top, const OdDgFolderLinkNode& other) {
    if (top.getName() != other.getName() || top.getChildCount() != other.getChildCount()) return false;
    std::vector<FolderStep> stack{{&top, &other}};
    // Holds just the folders on the current path; a finished folder is taken out again. One
    // reached by two separate paths is compared both times, and only one met inside itself is
    // skipped.
    std::set<const OdDgLinkNode*> inside{&top};
    while (!stack.empty()) {
        FolderStep& step = stack.back();
        if (step.next == step.a->getChildCount()) {
            inside.erase(step.a);
            stack.pop_back();
            continue;
        }
        const OdDgLinkNodePtr x = step.a->getChild(step.next), y = step.b->getChild(step.next);
        // Must come before the push below, which can move the stack and leave step dangling.
        ++step.next;
        if (!x || !y) {
            if (x.get() != y.get()) return false;
            continue;
        }
        const auto* fx = dynamic_cast<const OdDgFolderLinkNode*>(x.get());
        const auto* fy = dynamic_cast<const OdDgFolderLinkNode*>(y.get());
        if (!fx || !fy) {
            // At least one side is no folder here, so this call does not recurse into a tree: a
            // folder against a leaf is simply unequal.
            if (!x->isEqual(y)) return false;
            continue;
        }
        if (fx->getName() != fy->getName() || fx->getChildCount() != fy->getChildCount()) return false;
        if (inside.insert(fx).second) stack.push_back({fx, fy});  // else a cycle: compared where first entered
    }
    return true;
}

// Builds top down: a subfolder's copy is added to its parent while still empty and gets its
// children on later turns. The stack holds that copy by raw pointer, so the reference given to
// addChild has to keep it alive.
OdDgLinkNodePtr cloneFolder(const OdDgFolderLinkNode& top) {
    auto* copy = new OdDgFolderLinkNode;
    OdDgLinkNodePtr out(copy);
    copy->setName(top.getName());
    struct Step {
        const OdDgFolderLinkNode* src;
        OdDgFolderLinkNode* dst;
        OdUInt32 next = 0;
    };
    std::vector<Step> stack{{&top, copy}};
    std::set<const OdDgLinkNode*> inside{&top};
    while (!stack.empty()) {
        Step& step = stack.back();
        if (step.next == step.src->getChildCount()) {
            inside.erase(step.src);
            stack.pop_back();
            continue;
        }
        const OdDgLinkNodePtr c = step.src->getChild(step.next++);
        // Taken out of step before the push below, which can move the stack; reading step.dst
        // afterwards would touch freed memory.
        OdDgFolderLinkNode* dst = step.dst;
        OdDgLinkNodePtr cc;
        if (const auto* f = dynamic_cast<const OdDgFolderLinkNode*>(c.get())) {
            auto* sub = new OdDgFolderLinkNode;
            cc = OdDgLinkNodePtr(sub);
            sub->setName(f->getName());
            // A folder inside itself is copied without children.
            if (inside.insert(f).second) stack.push_back({f, sub});
        } else if (c) {
            c->clone(cc);
        }
        dst->addChild(cc);
    }
    return out;
}

}  // namespace

// The static_cast holds as long as a leaf does not carry the folder kind. The whole field block is
// copied, whether the kind uses it or not, and copy is set once the new node is complete.
bool OdDgLeafLinkNode::clone(OdDgLinkNodePtr& copy) const {
    OdDgLinkNodePtr fresh = createLinkNode(kind_);
    static_cast<OdDgLeafLinkNode*>(fresh.get())->f_ = f_;
    copy = fresh;
    return true;
}

bool OdDgLeafLinkNode::isEqual(const OdDgLinkNodePtr& other) const {
    const auto* o = dynamic_cast<const OdDgLeafLinkNode*>(other.get());
    return o && o->kind_ == kind_ && sameFields(kind_, f_, o->f_);
}

OdDgFolderLinkNode::~OdDgFolderLinkNode() {
    // The children of a folder this one holds last are taken over before it goes, so that a deep
    // chain is released in this loop instead of one destructor inside the next.
    std::vector<OdDgLinkNodePtr> pending = std::move(children_);
    while (!pending.empty()) {
        OdDgLinkNodePtr last = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means last is the only holder, so this folder goes at the end of the turn.
        // One still held elsewhere keeps its children; one listed twice in pending is taken apart
        // at its second turn, when the other reference is gone.
        if (last.refCount() == 1)
            if (auto* f = dynamic_cast<OdDgFolderLinkNode*>(last.get()))
                for (OdDgLinkNodePtr& c : f->children_) pending.push_back(std::move(c));
    }
}

bool OdDgFolderLinkNode::clone(OdDgLinkNodePtr& copy) const {
    copy = OdDgLinkNodePtr();
    copy = cloneFolder(*this);
    return true;
}

bool OdDgFolderLinkNode::isEqual(const OdDgLinkNodePtr& other) const {
    const auto* o = dynamic_cast<const OdDgFolderLinkNode*>(other.get());
    return o && foldersEqual(*this, *o);
}

const char* linkNodeHandlerName(OdUInt32 kind) { return kind <= OdDgLinkNode::kURL ? kKinds[kind].handler : ""; }

// The match is exact, case included. For the 0 given to an unlisted name, createLinkNode builds an
// unknown node and the parser keeps the handler's name and markup.
OdUInt32 linkNodeTypeFromHandlerName(const char* handler) {
    if (!handler) return 0;
    const std::string h = handler;
    for (OdUInt32 k = 1; k <= OdDgLinkNode::kURL; ++k)
        if (h == kKinds[k].handler) return k;
    return 0;
}

// Does not return null: 0 or an unlisted number gives an OdDgUnknownLinkNode. parseLinkNodeXml and
// the leaf's clone() use the result without a test.
OdDgLinkNodePtr createLinkNode(OdUInt32 kind) {
    switch (kind) {
        case OdDgLinkNode::kFolder: return OdDgLinkNodePtr(new OdDgFolderLinkNode);
        case OdDgLinkNode::kFile: return OdDgLinkNodePtr(new OdDgFileLinkNode);
        case OdDgLinkNode::kModel: return OdDgLinkNodePtr(new OdDgModelLinkNode);
        case OdDgLinkNode::kRegion: return OdDgLinkNodePtr(new OdDgRegionLinkNode);
        case OdDgLinkNode::kPdfRegion: return OdDgLinkNodePtr(new OdDgPdfRegionLinkNode);
        case OdDgLinkNode::kExcelSheet: return OdDgLinkNodePtr(new OdDgExcelSheetLinkNode);
        case OdDgLinkNode::kWordHeading: return OdDgLinkNodePtr(new OdDgWordHeadingLinkNode);
        case OdDgLinkNode::kWordRegion: return OdDgLinkNodePtr(new OdDgWordRegionLinkNode);
        case OdDgLinkNode::kURL: return OdDgLinkNodePtr(new OdDgURLLinkNode);
        default: return OdDgLinkNodePtr(new OdDgUnknownLinkNode);
    }
}

namespace dgn {

OdString linkNodeToXml(const OdDgLinkNodeRecord& record) {
    if (!record.node) return OdString();
    // A type number past the table counts as 0, which keeps the kKinds lookups in range.
    const OdUInt32 kind = record.node->getType() <= OdDgLinkNode::kURL ? record.node->getType() : 0;
    const auto* leaf = dynamic_cast<const OdDgLeafLinkNode*>(record.node.get());
    TiXmlElement root("DgnLinkNode");
    auto* nodeData = new TiXmlElement("NodeData");
    root.LinkEndChild(nodeData);
    add(nodeData, "Name", u8(record.node->getName()));
    add(nodeData, "NodeType", kind == OdDgLinkNode::kFolder ? "Branch" : "Leaf");
    add(nodeData, "Handler", kind == 0 && leaf ? u8(leaf->fields().handlerName) : kKinds[kind].handler);
    add(nodeData, "ParentAttrID", decimal(record.parentId));
    if (kind == OdDgLinkNode::kFolder) {
        auto* list = new TiXmlElement("ChildList");
        nodeData->LinkEndChild(list);
        // The ids come from the record; the folder's own children are not looked at. The signed
        // cast writes 4294967295 as "-1", which readInt and the cast in the parser turn back into
        // the same id.
        for (OdUInt32 id : record.childIds) add(list, "AttrID", decimal(static_cast<OdInt32>(id)));
    } else {
        add(nodeData, "ValidFlag", record.node->isValid() ? "true" : "false");
    }
    auto* handlerData = new TiXmlElement("HandlerData");
    root.LinkEndChild(handlerData);
    // Printed while "HandlerData" is still empty, because kept markup is spliced into the text
    // itself. writeHandler fills the element instead and so needs a second print.
    std::string text = printCompact(root);
    if (kind == 0 && leaf && !leaf->fields().handlerData.isEmpty()) {
        // The kept markup goes in as it was read, between the tags of an empty "HandlerData".
        const size_t at = text.rfind("<HandlerData />");
        if (at != std::string::npos)
            text.replace(at, 15, "<HandlerData>" + u8(leaf->fields().handlerData) + "</HandlerData>");
    } else if (kind >= OdDgLinkNode::kFile && leaf) {
        writeHandler(handlerData, kind, leaf->fields());
        text = printCompact(root);
    }
    return OdString::fromUtf8(text + "\r\n");
}

// False means the text is too long or does not parse. True does not promise a node: if elements
// are missing, record.node stays as it was, though parentId and childIds may already be filled.
// Callers must test record.node, as joinLinkSet does.
bool parseLinkNodeXml(const OdString& text, OdDgLinkNodeRecord& record) {
    const std::string utf8 = text.toUtf8();
    if (utf8.size() > kMaxNodeXmlBytes) {
        cadkit::warning(OdString::fromUtf8("link node: an XML text of " + std::to_string(utf8.size()) +
                                           " bytes is too long; it is left out"));
        return false;
    }
    TiXmlDocument doc;
    doc.Parse(utf8.c_str());
    if (doc.Error()) return false;
    const TiXmlElement* root = doc.FirstChildElement("DgnLinkNode");
    if (!root) return true;
    const TiXmlElement* nodeData = root->FirstChildElement("NodeData");
    const TiXmlElement* handlerData = root->FirstChildElement("HandlerData");
    if (!nodeData) return true;
    if (has(nodeData, "ParentAttrID")) record.parentId = readInt(textOf(nodeData, "ParentAttrID"));
    // Only the exact word "true" counts, so "True" or "1" gives false, while a missing flag gives
    // true.
    const bool valid = !has(nodeData, "ValidFlag") || std::string(textOf(nodeData, "ValidFlag")) == "true";
    if (const TiXmlElement* list = nodeData->FirstChildElement("ChildList")) {
        record.childIds.clear();
        for (const TiXmlElement* e = list->FirstChildElement("AttrID"); e; e = e->NextSiblingElement("AttrID")) {
            if (record.childIds.size() >= kMaxChildIds) {
                cadkit::warning(OdString::fromUtf8("link node: more than " + std::to_string(kMaxChildIds) +
                                                   " child ids; the rest are left out"));
                break;
            }
            record.childIds.push_back(static_cast<OdUInt32>(readInt(e->GetText())));
        }
    }
    if (!has(nodeData, "Handler") || !has(nodeData, "Name") || !has(nodeData, "ParentAttrID")) return true;
    const std::string handler = textOf(nodeData, "Handler");
    const OdUInt32 kind = linkNodeTypeFromHandlerName(handler.c_str());
    OdDgLinkNodePtr node = createLinkNode(kind);
    node->setName(wide(textOf(nodeData, "Name")));
    // A folder takes just its name here; its children are mere ids in the record until joinLinkSet
    // adds the nodes.
    if (auto* leaf = dynamic_cast<OdDgLeafLinkNode*>(node.get())) {
        OdDgLinkNodeFields& f = leaf->fields();
        f.valid = valid;
        if (kind == 0) {
            f.handlerName = wide(handler.c_str());
            const std::string printed = handlerData ? printCompact(*handlerData) : std::string();
            // Drops the outer tags, 13 characters in front and 14 behind, which linkNodeToXml puts
            // back. "<HandlerData><X /></HandlerData>" has 32 characters and leaves the 5 of "<X
            // />"; an empty element prints as 15 and leaves nothing.
            f.handlerData = printed.size() > 27 ? wide(printed.substr(13, printed.size() - 27).c_str()) : OdString();
        } else {
            readHandler(handlerData, kind, f);
        }
    }
    record.node = node;
    return true;
}

}  // namespace dgn

namespace dgn {

// Follows child ids down from one root; entries not reached this way are left out without a
// message. The tree shares the nodes of entries and adds children to those very folders, so the
// same entries should not be joined twice.
OdDgLinkSetTree joinLinkSet(const std::vector<OdDgLinkNodeEntry>& entries) {
    OdDgLinkSetTree tree;
    size_t root = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Read as unsigned, a negative parent id becomes huge and fails the limit. The smallest
        // remaining id wins, the first entry on a tie: parents 5, 1, 1 make the second entry the
        // root.
        const OdUInt32 parent = static_cast<OdUInt32>(entries[i].record.parentId);
        if (entries[i].record.node && parent < 10000 &&
            (root == entries.size() || parent < static_cast<OdUInt32>(entries[root].record.parentId)))
            root = i;
    }
    if (root == entries.size()) return tree;
    tree.loaded = true;
    tree.name = entries[root].record.node->getName();
    std::vector<bool> used(entries.size(), false);
    // The root counts as placed from the start, so a child list that leads back to it is caught
    // and cannot close a loop of nodes holding each other.
    used[root] = true;
    // The first entry that has this id and a node wins. entries.size() means none was found, and
    // the caller passes over such an id silently.
    auto find = [&](OdUInt32 id) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].attributeId == id && entries[i].record.node) return i;
        return entries.size();
    };
    // Breadth first, so that a deep chain of folders needs no deep recursion.
    struct Queued {
        size_t at;
        OdDgFolderLinkNode* folder;
        unsigned depth;
    };
    // The null folder sends the root's children to tree.nodes. The root itself need not be a
    // folder node, since just its name and child ids are used.
    std::vector<Queued> queue{{root, nullptr, 0}};
    bool cut = false;
    for (size_t q = 0; q < queue.size(); ++q) {
        // The root has depth 0 and the folders directly under it depth 1. Folders down to depth
        // kMaxLinkDepth are filled; one level deeper a folder is kept but gets no children, and
        // cut gathers such cases into a single warning.
        if (queue[q].depth > kMaxLinkDepth) {
            if (!entries[queue[q].at].record.childIds.empty()) cut = true;
            continue;
        }
        for (OdUInt32 id : entries[queue[q].at].record.childIds) {
            const size_t at = find(id);
            if (at == entries.size()) continue;
            if (used[at]) {
                cadkit::warning(OdString::fromUtf8("link set: node " + std::to_string(id) +
                                                   " is listed again (the child lists cycle or repeat); left out"));
                continue;
            }
            used[at] = true;
            const OdDgLinkNodePtr node = entries[at].record.node;
            if (queue[q].folder)
                queue[q].folder->addChild(node);
            else
                tree.nodes.push_back(node);
            if (auto* folder = dynamic_cast<OdDgFolderLinkNode*>(node.get()))
                queue.push_back({at, folder, queue[q].depth + 1});
        }
    }
    if (cut)
        cadkit::warning(OdString::fromUtf8("link set: folders nested more than " + std::to_string(kMaxLinkDepth) +
                                           " deep are read without their children"));
    return tree;
}

// Numbers nodes breadth first, starting with 1 for a new root folder. For a folder A holding X,
// followed by a leaf B, the ids are A 2, B 3 and X 4; the root lists 2 and 3, and A lists 4. Apart
// from the root, the records share the caller's nodes.
std::vector<OdDgLinkNodeEntry> linkTreeRecords(const OdString& rootName, const std::vector<OdDgLinkNodePtr>& nodes) {
    std::vector<OdDgLinkNodeEntry> out;
    OdDgLinkNodePtr root(new OdDgFolderLinkNode);
    root->setName(rootName);
    OdDgLinkNodeEntry top;
    top.attributeId = 1;
    top.record.node = root;
    out.push_back(top);
    // Breadth first: the queue holds positions in out of folders still to number.
    std::vector<size_t> queue;
    std::set<const OdDgLinkNode*> seen;
    OdUInt32 next = 2;
    // parent is a position in out and not a reference, because the push_back below can move the
    // records. The first place where a node is met decides its parent; this also ends a cycle of
    // folders.
    auto place = [&](size_t parent, const OdDgLinkNodePtr& node) {
        if (!node || !seen.insert(node.get()).second) return;  // a node met again is written once
        OdDgLinkNodeEntry e;
        e.attributeId = next;
        e.record.node = node;
        e.record.parentId = static_cast<OdInt32>(out[parent].attributeId);
        out.push_back(e);
        out[parent].record.childIds.push_back(next++);
        // The static_cast in the loop below depends on this test, as it takes queued nodes to be
        // folders.
        if (node->getType() == OdDgLinkNode::kFolder) queue.push_back(out.size() - 1);
    };
    for (const OdDgLinkNodePtr& n : nodes) place(0, n);
    for (size_t q = 0; q < queue.size(); ++q) {
        // A copy: place() grows out, which moves the records.
        const OdDgLinkNodePtr folderNode = out[queue[q]].record.node;
        const auto* folder = static_cast<const OdDgFolderLinkNode*>(folderNode.get());
        for (OdUInt32 j = 0; j < folder->getChildCount(); ++j) place(queue[q], folder->getChild(j));
    }
    return out;
}

}  // namespace dgn
