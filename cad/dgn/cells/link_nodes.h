#pragma once
// Design-link nodes: named links to files, models, regions, sheets, headings and web addresses,
// grouped in folders. Each node is kept on its element in one X-attribute as a "DgnLinkNode" XML
// text; the tree is carried by ids there (a folder lists its children's ids, each child names its
// folder's), so a folder here holds its children only once a caller has joined them.
//
// Nodes are plain objects shared through OdSharedPtr. clone copies a node and, for a folder, its
// subtree; isEqual compares kinds and values, a folder's children included. A file can list a
// folder among its own descendants; both walks keep the folders they are inside and do not enter
// one twice.

#include <vector>

#include "cadkit/shared_ptr.h"
#include "cadkit/wide_string.h"

class OdDgLinkNode;
typedef OdSharedPtr<OdDgLinkNode> OdDgLinkNodePtr;

class OdDgLinkNode {
public:
    enum Kind : OdUInt32 {
        kUnknown = 0,
        kFolder = 1,
        kFile = 2,
        kModel = 3,
        kRegion = 4,
        kPdfRegion = 5,
        kExcelSheet = 6,
        kWordHeading = 7,
        kWordRegion = 8,
        kURL = 9
    };
    virtual ~OdDgLinkNode() = default;
    virtual OdUInt32 getType() const = 0;
    virtual bool isValid() const = 0;
    virtual OdString getName() const = 0;
    virtual void setName(const OdString& name) = 0;
    virtual bool clone(OdDgLinkNodePtr& copy) const = 0;
    virtual bool isEqual(const OdDgLinkNodePtr& other) const = 0;
};

struct OdDgPdfRegionInfo {
    OdInt32 regionType = 0;
    OdString regionName, regionTypeText;
    OdInt32 sequenceNumber = 0;
    bool operator==(const OdDgPdfRegionInfo&) const = default;
};

struct OdDgWordHeadingInfo {
    OdInt32 regionType = 0;
    OdString regionName, regionTypeText;
    OdInt32 sequenceNumber = 0;
    OdInt32 headingStyle = 0;
    bool operator==(const OdDgWordHeadingInfo&) const = default;
};

// The fields every kind but the folder may use; each kind reads only its own.
struct OdDgLinkNodeFields {
    OdString name, handlerName, handlerData;  // handler name and data: unknown kinds only
    OdString fileName, fullPath, url;
    OdString modelName, modelTypeText, regionName, regionTypeText;
    OdInt32 modelType = 0, regionType = 0;
    std::vector<OdDgPdfRegionInfo> regions;
    std::vector<OdDgWordHeadingInfo> headings;
    bool valid = true;
    bool operator==(const OdDgLinkNodeFields&) const = default;
};

// The leaf kinds share one field layout; the kind decides which of the fields are stored.
class OdDgLeafLinkNode : public OdDgLinkNode {
public:
    OdUInt32 getType() const override { return kind_; }
    bool isValid() const override { return f_.valid; }
    void setValid(bool v) { f_.valid = v; }
    OdString getName() const override { return f_.name; }
    void setName(const OdString& name) override { f_.name = name; }
    bool clone(OdDgLinkNodePtr& copy) const override;
    bool isEqual(const OdDgLinkNodePtr& other) const override;
    OdDgLinkNodeFields& fields() { return f_; }
    const OdDgLinkNodeFields& fields() const { return f_; }

protected:
    explicit OdDgLeafLinkNode(OdUInt32 kind) : kind_(kind) {}

private:
    OdUInt32 kind_;
    OdDgLinkNodeFields f_;
};

class OdDgUnknownLinkNode : public OdDgLeafLinkNode {
public:
    OdDgUnknownLinkNode() : OdDgLeafLinkNode(kUnknown) {}
};

class OdDgFileLinkNode : public OdDgLeafLinkNode {
public:
    OdDgFileLinkNode() : OdDgLeafLinkNode(kFile) {}
    virtual OdString getFileName() const { return fields().fileName; }
    virtual void setFileName(const OdString& v) { fields().fileName = v; }
    virtual OdString getFullPath() const { return fields().fullPath; }
    virtual void setFullPath(const OdString& v) { fields().fullPath = v; }

protected:
    explicit OdDgFileLinkNode(OdUInt32 kind) : OdDgLeafLinkNode(kind) {}
};

#define DGN_FILE_LINK_NODE(N, K)                   \
    class N : public OdDgFileLinkNode {            \
    public:                                        \
        N() : OdDgFileLinkNode(OdDgLinkNode::K) {} \
    };
DGN_FILE_LINK_NODE(OdDgModelLinkNode, kModel)
DGN_FILE_LINK_NODE(OdDgRegionLinkNode, kRegion)
DGN_FILE_LINK_NODE(OdDgPdfRegionLinkNode, kPdfRegion)
DGN_FILE_LINK_NODE(OdDgExcelSheetLinkNode, kExcelSheet)
DGN_FILE_LINK_NODE(OdDgWordHeadingLinkNode, kWordHeading)
DGN_FILE_LINK_NODE(OdDgWordRegionLinkNode, kWordRegion)
#undef DGN_FILE_LINK_NODE

class OdDgURLLinkNode : public OdDgLeafLinkNode {
public:
    OdDgURLLinkNode() : OdDgLeafLinkNode(kURL) {}
    virtual OdString getUrl() const { return fields().url; }
    virtual void setUrl(const OdString& v) { fields().url = v; }
};

class OdDgFolderLinkNode : public OdDgLinkNode {
public:
    OdUInt32 getType() const override { return kFolder; }
    bool isValid() const override { return true; }
    OdString getName() const override { return name_; }
    void setName(const OdString& name) override { name_ = name; }
    bool clone(OdDgLinkNodePtr& copy) const override;
    bool isEqual(const OdDgLinkNodePtr& other) const override;
    OdUInt32 getChildCount() const { return static_cast<OdUInt32>(children_.size()); }
    OdDgLinkNodePtr getChild(OdUInt32 i) const { return i < children_.size() ? children_[i] : OdDgLinkNodePtr(); }
    void addChild(const OdDgLinkNodePtr& child) { children_.push_back(child); }

private:
    OdString name_;
    std::vector<OdDgLinkNodePtr> children_;
};

// A new node of a kind with its defaults; kinds outside 1 to 9 give an unknown-handler node.
OdDgLinkNodePtr createLinkNode(OdUInt32 kind);

// What one node X-attribute's XML carries.
struct OdDgLinkNodeRecord {
    OdDgLinkNodePtr node;
    OdInt32 parentId = 0;
    std::vector<OdUInt32> childIds;
};

namespace dgn {
// The one-line "DgnLinkNode" text of a node with its ids, ending in CR LF; empty without a node.
OdString linkNodeToXml(const OdDgLinkNodeRecord& record);
// Reads a text into a record: false for text that is no XML (the record unchanged). The node is
// replaced only when "NodeData" has a name, a parent id and a handler; ids read are kept either way.
bool parseLinkNodeXml(const OdString& text, OdDgLinkNodeRecord& record);
}  // namespace dgn

// A link set's tree as joined from its node X-attributes: the root is the record with the
// smallest parent id below 10000 (the first of equals); its name is the set's name, its children
// the top-level nodes, and each folder's child ids name records by attribute id. Every record is
// attached once at most, so ids that cycle or repeat end the walk there.
struct OdDgLinkSetTree {
    bool loaded = false;
    OdString name;
    std::vector<OdDgLinkNodePtr> nodes;
};
struct OdDgLinkNodeEntry {
    OdUInt32 attributeId = 0;
    OdDgLinkNodeRecord record;
};
namespace dgn {
OdDgLinkSetTree joinLinkSet(const std::vector<OdDgLinkNodeEntry>& entries);
}  // namespace dgn
