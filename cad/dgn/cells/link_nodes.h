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

// The records of the PDF region and Word heading lists. The type number follows the type text
// as read ("Bookmark" 1, "Heading" 2, else 0) and decides the text written.
struct OdDgPdfRegionInfo {
    OdInt32 regionType = 0;
    OdString regionName, regionTypeText;
    OdInt32 sequenceNumber = 0;
    bool operator==(const OdDgPdfRegionInfo&) const = default;
    OdInt32 getRegionType() const { return regionType; }
    void setRegionType(OdInt32 v) { regionType = v; }
    OdString getRegionName() const { return regionName; }
    void setRegionName(const OdString& v) { regionName = v; }
    OdString getRegionTypeName() const { return regionTypeText; }
    void setRegionTypeName(const OdString& v) { regionTypeText = v; }
    OdInt32 getSequenceNumber() const { return sequenceNumber; }
    void setSequenceNumber(OdInt32 v) { sequenceNumber = v; }
};

struct OdDgWordHeadingInfo {
    OdInt32 regionType = 0;
    OdString regionName, regionTypeText;
    OdInt32 sequenceNumber = 0;
    OdInt32 headingStyle = 0;
    bool operator==(const OdDgWordHeadingInfo&) const = default;
    OdInt32 getRegionType() const { return regionType; }
    void setRegionType(OdInt32 v) { regionType = v; }
    OdString getRegionName() const { return regionName; }
    void setRegionName(const OdString& v) { regionName = v; }
    OdString getRegionTypeName() const { return regionTypeText; }
    void setRegionTypeName(const OdString& v) { regionTypeText = v; }
    OdInt32 getSequenceNumber() const { return sequenceNumber; }
    void setSequenceNumber(OdInt32 v) { sequenceNumber = v; }
    OdInt32 getHeadingStyle() const { return headingStyle; }
    void setHeadingStyle(OdInt32 v) { headingStyle = v; }
};

// The fields every kind but the folder may use; each kind reads, writes and compares only its own.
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
    // The kind's own fields only. A type number of 1 or 2 stands for its fixed word, so the type
    // texts beside it are compared only where the number is another.
    bool isEqual(const OdDgLinkNodePtr& other) const override;
    OdDgLinkNodeFields& fields() { return f_; }
    const OdDgLinkNodeFields& fields() const { return f_; }

protected:
    explicit OdDgLeafLinkNode(OdUInt32 kind) : kind_(kind) {}

private:
    OdUInt32 kind_;
    OdDgLinkNodeFields f_;
};

// A link of a handler this library does not know: its handler name and its handler element's
// markup are kept so that writing gives them back.
class OdDgUnknownLinkNode : public OdDgLeafLinkNode {
public:
    OdDgUnknownLinkNode() : OdDgLeafLinkNode(kUnknown) {}
    OdString getHandlerName() const { return fields().handlerName; }
    void setHandlerName(const OdString& v) { fields().handlerName = v; }
    OdString getHandlerData() const { return fields().handlerData; }
    void setHandlerData(const OdString& v) { fields().handlerData = v; }
};

// A file, and the base of the kinds that name a place in one. The file name and the path are
// data: nothing here opens or fetches them.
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

// A model: "Design" 1, "Sheet" 2, any other text 0.
class OdDgModelLinkNode : public OdDgFileLinkNode {
public:
    OdDgModelLinkNode() : OdDgFileLinkNode(kModel) {}
    OdString getModelName() const { return fields().modelName; }
    void setModelName(const OdString& v) { fields().modelName = v; }
    OdString getModelTypeName() const { return fields().modelTypeText; }
    void setModelTypeName(const OdString& v) { fields().modelTypeText = v; }
    OdInt32 getModelType() const { return fields().modelType; }
    void setModelType(OdInt32 v) { fields().modelType = v; }
};

// A region of a model: "Refernce" (the stored spelling) 1, "View" 2, any other text 0.
class OdDgRegionLinkNode : public OdDgFileLinkNode {
public:
    OdDgRegionLinkNode() : OdDgFileLinkNode(kRegion) {}
    OdString getModelName() const { return fields().modelName; }
    void setModelName(const OdString& v) { fields().modelName = v; }
    OdString getRegionName() const { return fields().regionName; }
    void setRegionName(const OdString& v) { fields().regionName = v; }
    OdString getRegionTypeName() const { return fields().regionTypeText; }
    void setRegionTypeName(const OdString& v) { fields().regionTypeText = v; }
    OdInt32 getRegionType() const { return fields().regionType; }
    void setRegionType(OdInt32 v) { fields().regionType = v; }
};

class OdDgPdfRegionLinkNode : public OdDgFileLinkNode {
public:
    OdDgPdfRegionLinkNode() : OdDgFileLinkNode(kPdfRegion) {}
    OdUInt32 getRegionCount() const { return static_cast<OdUInt32>(fields().regions.size()); }
    // A record with its defaults for an index not below the count.
    OdDgPdfRegionInfo getRegion(OdUInt32 i) const {
        return i < fields().regions.size() ? fields().regions[i] : OdDgPdfRegionInfo();
    }
    void addRegion(const OdDgPdfRegionInfo& r) { fields().regions.push_back(r); }
};

// A sheet of a workbook, named by the model name.
class OdDgExcelSheetLinkNode : public OdDgFileLinkNode {
public:
    OdDgExcelSheetLinkNode() : OdDgFileLinkNode(kExcelSheet) {}
    OdString getModelName() const { return fields().modelName; }
    void setModelName(const OdString& v) { fields().modelName = v; }
};

class OdDgWordHeadingLinkNode : public OdDgFileLinkNode {
public:
    OdDgWordHeadingLinkNode() : OdDgFileLinkNode(kWordHeading) {}
    OdUInt32 getHeadingCount() const { return static_cast<OdUInt32>(fields().headings.size()); }
    OdDgWordHeadingInfo getHeading(OdUInt32 i) const {
        return i < fields().headings.size() ? fields().headings[i] : OdDgWordHeadingInfo();
    }
    void addHeading(const OdDgWordHeadingInfo& h) { fields().headings.push_back(h); }
};

// A bookmark or heading region of a document: "Bookmark" 1, "Heading" 2, any other text 0.
class OdDgWordRegionLinkNode : public OdDgFileLinkNode {
public:
    OdDgWordRegionLinkNode() : OdDgFileLinkNode(kWordRegion) {}
    OdString getRegionName() const { return fields().regionName; }
    void setRegionName(const OdString& v) { fields().regionName = v; }
    OdString getRegionTypeName() const { return fields().regionTypeText; }
    void setRegionTypeName(const OdString& v) { fields().regionTypeText = v; }
    OdInt32 getRegionType() const { return fields().regionType; }
    void setRegionType(OdInt32 v) { fields().regionType = v; }
};

// A web address, kept as data: never fetched.
class OdDgURLLinkNode : public OdDgLeafLinkNode {
public:
    OdDgURLLinkNode() : OdDgLeafLinkNode(kURL) {}
    virtual OdString getUrl() const { return fields().url; }
    virtual void setUrl(const OdString& v) { fields().url = v; }
};

// A folder owns its children through shared pointers. Copying, comparing and destroying walk the
// subtree without recursion, so a deep chain of folders cannot run out of stack.
class OdDgFolderLinkNode : public OdDgLinkNode {
public:
    OdDgFolderLinkNode() = default;
    OdDgFolderLinkNode(const OdDgFolderLinkNode&) = delete;
    OdDgFolderLinkNode& operator=(const OdDgFolderLinkNode&) = delete;
    ~OdDgFolderLinkNode() override;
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

// The "Handler" text of a kind (the unknown kind's is its own); the kind of a "Handler" text,
// compared exactly, 0 for any text outside the table.
const char* linkNodeHandlerName(OdUInt32 kind);
OdUInt32 linkNodeTypeFromHandlerName(const char* handler);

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
// A child list read replaces the record's child ids, so reading a text twice lists each id once.
bool parseLinkNodeXml(const OdString& text, OdDgLinkNodeRecord& record);
}  // namespace dgn

// A link set's tree as joined from its node X-attributes: the root is the record with the
// smallest parent id below 10000 (the first of equals); its name is the set's name, its children
// the top-level nodes, and each folder's child ids name records by attribute id. Every record is
// attached once at most, so ids that cycle or repeat end the walk there; folders deeper than
// kMaxLinkDepth below the root are joined without their children (a warning says so).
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
constexpr unsigned kMaxLinkDepth = 256;
OdDgLinkSetTree joinLinkSet(const std::vector<OdDgLinkNodeEntry>& entries);
// The records that store a tree: the root (id 1, parent 0, a folder named rootName) listing the
// top-level nodes as 2, 3, ...; each folder's children, breadth first, take the next ids and name
// their folder's id as parent. A node met a second time is stored once, where it was first met.
std::vector<OdDgLinkNodeEntry> linkTreeRecords(const OdString& rootName, const std::vector<OdDgLinkNodePtr>& nodes);
}  // namespace dgn
