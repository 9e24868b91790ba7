#include "link_nodes.h"

#include <tinyxml.h>

#include <set>
#include <string>

#include "cadkit/path_policy.h"

namespace {

// A node text larger than this, or more child ids than this, is no link node a design could
// sensibly hold; the rest is left out with a warning.
constexpr size_t kMaxNodeXmlBytes = 1u << 20;
constexpr size_t kMaxChildIds = 1u << 16;
constexpr const char* kNamespace = "BentleyDesignLinksPersistence.01.00";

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

// Decimal with a sign, white space skipped, stopping at the first non-digit; no locale.
OdInt32 readInt(const char* s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    const bool minus = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    OdUInt32 v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<OdUInt32>(*s - '0');
    return static_cast<OdInt32>(minus ? 0u - v : v);
}

std::string u8(const OdString& s) { return s.toUtf8(); }
OdString wide(const char* s) { return OdString::fromUtf8(s ? s : ""); }

const char* textOf(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* e = parent ? parent->FirstChildElement(name) : nullptr;
    return e && e->GetText() ? e->GetText() : "";
}
bool has(const TiXmlElement* parent, const char* name) { return parent && parent->FirstChildElement(name); }

void add(TiXmlElement* parent, const char* name, const std::string& text) {
    auto* e = new TiXmlElement(name);
    if (!text.empty()) e->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(e);
}

// The fixed words of type numbers 1 and 2; any other number keeps its text.
std::string typeText(OdInt32 type, const OdString& text, const char* one, const char* two) {
    return type == 1 ? one : type == 2 ? two : u8(text);
}
OdInt32 typeFromText(const char* text, const char* one, const char* two) {
    const std::string t = text;
    return t == one ? 1 : t == two ? 2 : 0;
}

void parseMoniker(std::string text, OdDgLinkNodeFields& f) {
    if (text.size() > 24) text = text.substr(24, text.size() - 24 >= 26 ? text.size() - 24 - 26 : 0);
    const size_t at = text.find("</FileName>");
    if (at == std::string::npos) {
        f.fileName = f.fullPath = OdString();
        return;
    }
    f.fileName = wide(text.substr(0, at).c_str());
    f.fullPath = wide(at + 21 <= text.size() ? text.substr(at + 21).c_str() : "");
}

bool isFileKind(OdUInt32 k) { return k >= OdDgLinkNode::kFile && k <= OdDgLinkNode::kWordRegion; }

void writeHandler(TiXmlElement* data, OdUInt32 kind, const OdDgLinkNodeFields& f) {
    auto* h = new TiXmlElement(kKinds[kind].element);
    h->SetAttribute("xmlns", kNamespace);
    data->LinkEndChild(h);
    if (isFileKind(kind))
        add(h, "Moniker",
            "<MSDocMoniker><FileName>" + u8(f.fileName) + "</FileName><FullPath>" + u8(f.fullPath) +
                "</FullPath></MSDocMoniker>");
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
            add(e, "PDFRegionSequenceNumber", std::to_string(r.sequenceNumber));
        }
    }
    if (kind == OdDgLinkNode::kWordHeading) {
        auto* arr = new TiXmlElement("WordHeadingInfoArray");
        h->LinkEndChild(arr);
        for (const OdDgWordHeadingInfo& r : f.headings) {
            auto* e = new TiXmlElement("WordHeadingInfo");
            arr->LinkEndChild(e);
            add(e, "WordHeadingStyle", std::to_string(r.headingStyle));
            add(e, "RegionName", u8(r.regionName));
            add(e, "RegionType", typeText(r.regionType, r.regionTypeText, "Bookmark", "Heading"));
            add(e, "WordHeadingSequenceNumber", std::to_string(r.sequenceNumber));
        }
    }
}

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

std::string printCompact(const TiXmlNode& node) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node.Accept(&printer);
    return printer.CStr();
}

// Equality of folders, through the folders both sides are inside.
bool foldersEqual(const OdDgFolderLinkNode& a, const OdDgFolderLinkNode& b, std::set<const OdDgLinkNode*>& inside) {
    if (a.getName() != b.getName() || a.getChildCount() != b.getChildCount()) return false;
    if (!inside.insert(&a).second) return true;  // a cycle: compared where it was first entered
    for (OdUInt32 i = 0; i < a.getChildCount(); ++i) {
        const OdDgLinkNodePtr x = a.getChild(i), y = b.getChild(i);
        if (!x || !y) {
            if (x.get() != y.get()) return false;
            continue;
        }
        const auto* fx = dynamic_cast<const OdDgFolderLinkNode*>(x.get());
        const auto* fy = dynamic_cast<const OdDgFolderLinkNode*>(y.get());
        if (fx && fy ? !foldersEqual(*fx, *fy, inside) : !x->isEqual(y)) return false;
    }
    inside.erase(&a);
    return true;
}

OdDgLinkNodePtr cloneFolder(const OdDgFolderLinkNode& src, std::set<const OdDgLinkNode*>& inside) {
    auto* copy = new OdDgFolderLinkNode;
    OdDgLinkNodePtr out(copy);
    copy->setName(src.getName());
    if (!inside.insert(&src).second) return out;  // a folder inside itself is copied without children
    for (OdUInt32 i = 0; i < src.getChildCount(); ++i) {
        const OdDgLinkNodePtr c = src.getChild(i);
        OdDgLinkNodePtr cc;
        if (const auto* f = dynamic_cast<const OdDgFolderLinkNode*>(c.get()))
            cc = cloneFolder(*f, inside);
        else if (c)
            c->clone(cc);
        copy->addChild(cc);
    }
    inside.erase(&src);
    return out;
}

}  // namespace

bool OdDgLeafLinkNode::clone(OdDgLinkNodePtr& copy) const {
    OdDgLinkNodePtr fresh = createLinkNode(kind_);
    static_cast<OdDgLeafLinkNode*>(fresh.get())->f_ = f_;
    copy = fresh;
    return true;
}

bool OdDgLeafLinkNode::isEqual(const OdDgLinkNodePtr& other) const {
    const auto* o = dynamic_cast<const OdDgLeafLinkNode*>(other.get());
    return o && o->kind_ == kind_ && o->f_ == f_;
}

bool OdDgFolderLinkNode::clone(OdDgLinkNodePtr& copy) const {
    std::set<const OdDgLinkNode*> inside;
    copy = cloneFolder(*this, inside);
    return true;
}

bool OdDgFolderLinkNode::isEqual(const OdDgLinkNodePtr& other) const {
    const auto* o = dynamic_cast<const OdDgFolderLinkNode*>(other.get());
    std::set<const OdDgLinkNode*> inside;
    return o && foldersEqual(*this, *o, inside);
}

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
    const OdUInt32 kind = record.node->getType() <= OdDgLinkNode::kURL ? record.node->getType() : 0;
    const auto* leaf = dynamic_cast<const OdDgLeafLinkNode*>(record.node.get());
    TiXmlElement root("DgnLinkNode");
    auto* nodeData = new TiXmlElement("NodeData");
    root.LinkEndChild(nodeData);
    add(nodeData, "Name", u8(record.node->getName()));
    add(nodeData, "NodeType", kind == OdDgLinkNode::kFolder ? "Branch" : "Leaf");
    add(nodeData, "Handler", kind == 0 && leaf ? u8(leaf->fields().handlerName) : kKinds[kind].handler);
    add(nodeData, "ParentAttrID", std::to_string(record.parentId));
    if (kind == OdDgLinkNode::kFolder) {
        auto* list = new TiXmlElement("ChildList");
        nodeData->LinkEndChild(list);
        for (OdUInt32 id : record.childIds) add(list, "AttrID", std::to_string(static_cast<OdInt32>(id)));
    } else {
        add(nodeData, "ValidFlag", record.node->isValid() ? "true" : "false");
    }
    auto* handlerData = new TiXmlElement("HandlerData");
    root.LinkEndChild(handlerData);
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
    const bool valid = !has(nodeData, "ValidFlag") || std::string(textOf(nodeData, "ValidFlag")) == "true";
    if (const TiXmlElement* list = nodeData->FirstChildElement("ChildList"))
        for (const TiXmlElement* e = list->FirstChildElement("AttrID"); e; e = e->NextSiblingElement("AttrID")) {
            if (record.childIds.size() >= kMaxChildIds) {
                cadkit::warning(OdString::fromUtf8("link node: more than " + std::to_string(kMaxChildIds) +
                                                   " child ids; the rest are left out"));
                break;
            }
            record.childIds.push_back(static_cast<OdUInt32>(readInt(e->GetText())));
        }
    if (!has(nodeData, "Handler") || !has(nodeData, "Name") || !has(nodeData, "ParentAttrID")) return true;
    const std::string handler = textOf(nodeData, "Handler");
    OdUInt32 kind = 0;
    for (OdUInt32 k = 1; k <= OdDgLinkNode::kURL; ++k)
        if (handler == kKinds[k].handler) kind = k;
    OdDgLinkNodePtr node = createLinkNode(kind);
    node->setName(wide(textOf(nodeData, "Name")));
    if (auto* leaf = dynamic_cast<OdDgLeafLinkNode*>(node.get())) {
        OdDgLinkNodeFields& f = leaf->fields();
        f.valid = valid;
        if (kind == 0) {
            f.handlerName = wide(handler.c_str());
            const std::string printed = handlerData ? printCompact(*handlerData) : std::string();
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

OdDgLinkSetTree joinLinkSet(const std::vector<OdDgLinkNodeEntry>& entries) {
    OdDgLinkSetTree tree;
    size_t root = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const OdUInt32 parent = static_cast<OdUInt32>(entries[i].record.parentId);
        if (entries[i].record.node && parent < 10000 &&
            (root == entries.size() || parent < static_cast<OdUInt32>(entries[root].record.parentId)))
            root = i;
    }
    if (root == entries.size()) return tree;
    tree.loaded = true;
    tree.name = entries[root].record.node->getName();
    std::vector<bool> used(entries.size(), false);
    used[root] = true;
    auto find = [&](OdUInt32 id) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].attributeId == id && entries[i].record.node) return i;
        return entries.size();
    };
    // Breadth first, so that a deep chain of folders needs no deep recursion.
    std::vector<std::pair<size_t, OdDgFolderLinkNode*>> queue{{root, nullptr}};
    for (size_t q = 0; q < queue.size(); ++q) {
        for (OdUInt32 id : entries[queue[q].first].record.childIds) {
            const size_t at = find(id);
            if (at == entries.size()) continue;
            if (used[at]) {
                cadkit::warning(OdString::fromUtf8("link set: node " + std::to_string(id) +
                                                   " is listed again (the child lists cycle or repeat); left out"));
                continue;
            }
            used[at] = true;
            const OdDgLinkNodePtr node = entries[at].record.node;
            if (queue[q].second)
                queue[q].second->addChild(node);
            else
                tree.nodes.push_back(node);
            if (auto* folder = dynamic_cast<OdDgFolderLinkNode*>(node.get())) queue.emplace_back(at, folder);
        }
    }
    return tree;
}

}  // namespace dgn
