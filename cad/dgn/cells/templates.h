#pragma once
// Application data (type 66, level 20) and the element templates built on it: named sets of
// property values, grouped into a tree of template groups. A template keeps its name, number,
// parent and group flag in its header X-attribute (0x583B0001) and its values in a binary XML
// X-attribute (0x56FF0001, root "Ustn_ElementParams"). Both are read when first asked for; a
// change marks the header or the items, and only what was changed is rebuilt just before the
// element is written, so a template nobody changed keeps the X-attributes it was read with.
//
// Parents are handles, so a file can make groups their own ancestors: every walk down the
// children keeps the ids it has been through and does not enter one twice.

#include <set>
#include <vector>

#include "link_nodes.h"
#include "stores.h"
#include "../elements/element_iterator.h"
#include "../linkages/bin_xml_xattribute.h"
#include "../tables/collection.h"

class OdDgApplicationData : public OdDgElement {
    ODDG_RX_FAMILY(OdDgApplicationData, ELEM)
    DGN_ELEMENT_PAIR(66, 20)
    OdUInt16 getSignature() const { return data()->getApplicationSignature(); }
    void setSignature(OdUInt16 signature);
    void setData(const OdBinaryData& block);

protected:
    OdDgApplicationDataImpl* data() const { return static_cast<OdDgApplicationDataImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgApplicationData> OdDgApplicationDataPtr;

// A colour of a template value. Each stored field but the kind and the extra bytes has a presence
// bit; a field without its bit reads as 0 (or empty).
class OdDgTemplateColor {
public:
    // 0 and 1: the two symbolic colours, kept as symbolic codes 1 and 2.
    enum Kind : OdUInt32 { kSymbolic1 = 0, kSymbolic2 = 1, kIndex = 2, kIndexAndRgb = 3, kBook = 4 };
    enum Present : OdUInt16 {
        kHasIndex = 0x01,
        kHasRgb = 0x02,
        kHasBook1 = 0x04,
        kHasBook2 = 0x08,
        kHasBookName = 0x10
    };

    OdUInt32 getKind() const { return kind_; }
    void setKind(OdUInt32 kind) { kind_ = kind; }
    OdUInt16 getPresence() const { return present_; }
    OdUInt32 getColorIndex() const { return (present_ & kHasIndex) ? index_ : 0; }
    void setColorIndex(OdUInt32 v) { index_ = v, present_ |= kHasIndex; }
    OdUInt32 getRgb() const { return (present_ & kHasRgb) ? rgb_ : 0; }
    void setRgb(OdUInt32 v) { rgb_ = v, present_ |= kHasRgb; }
    OdUInt32 getBookValue1() const { return (present_ & kHasBook1) ? book1_ : 0; }
    void setBookValue1(OdUInt32 v) { book1_ = v, present_ |= kHasBook1; }
    OdUInt32 getBookValue2() const { return (present_ & kHasBook2) ? book2_ : 0; }
    void setBookValue2(OdUInt32 v) { book2_ = v, present_ |= kHasBook2; }
    OdString getBookName() const { return (present_ & kHasBookName) ? bookName_ : OdString(); }
    void setBookName(const OdString& v) { bookName_ = v, present_ |= kHasBookName; }
    const OdBinaryData& getExtraBytes() const { return extra_; }
    void setExtraBytes(const OdBinaryData& v) { extra_ = v; }

private:
    OdUInt16 present_ = 0;
    OdUInt32 kind_ = 0;
    OdUInt32 index_ = 0, rgb_ = 0, book1_ = 0, book2_ = 0;
    OdString bookName_;
    OdBinaryData extra_;
};

// A tagged value; only the field of its kind means anything.
struct OdDgTemplateValue {
    enum Kind : OdUInt32 { kNone = 0, kBool, kByte, kShort, kDouble, kPoint, kColor, kString };
    OdUInt32 kind = kNone;
    bool boolValue = false;
    OdInt8 byteValue = 0;
    OdInt16 shortValue = 0;
    double doubleValue = 0.0;
    OdGePoint3d point{0, 0, 0};
    OdDgTemplateColor color;
    OdString stringValue;
};

// One property: its access path (outermost name first) and its values in order.
struct OdDgTemplateItem {
    std::vector<OdDgTemplateValue> values;
    std::vector<OdString> accessPath;
    // Past the end: the empty string, the empty value.
    OdString getPathString(OdUInt32 index) const { return index < accessPath.size() ? accessPath[index] : OdString(); }
    OdDgTemplateValue getValue(OdUInt32 index) const {
        return index < values.size() ? values[index] : OdDgTemplateValue();
    }
    // The same path, compared exactly string by string.
    bool samePath(const std::vector<OdString>& path) const { return accessPath == path; }
};

namespace dgn {
// The variant a value is stored as, and the value a stored variant gives (the first presence
// bit that holds wins, in the order boolean, byte, short, double, point, string, symbolic colour,
// book colour, RGB, index).
OdDgBECXMLVariant templateValueToVariant(const OdDgTemplateValue& value);
OdDgTemplateValue templateValueFromVariant(const OdDgBECXMLVariant& variant);
}  // namespace dgn

class OdDgElementTemplateImpl : public OdDgApplicationDataImpl, public dgn::TemplateNode {
public:
    OdDgElementTemplateImpl();
    // A body read anew is loaded anew from its X-attributes.
    OdResult readData(OdDgFiler* filer) override;
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;

    // The fields from the X-attributes, read once (again after `reload`).
    void load() const;
    void reload() const;
    // The X-attributes rebuilt from what changed.
    void save();

    // dgn::TemplateNode
    OdString nodeName() const override { return (load(), name); }
    OdUInt32 nodeTemplateId() const override { return (load(), templateId); }
    void numberNode(OdUInt32 id) override;
    OdUInt64 nodeParent() const override { return (load(), parentId); }
    bool nodeIsGroup() const override { return (load(), isGroup); }
    void addChildNode(OdDgElement* child) override;
    OdDgElementId findChildNode(const OdString& name) const override;
    OdDgElementId findChild(const OdString& name, std::set<const OdDbStub*>& seen) const;

    mutable OdString name;
    mutable OdUInt32 templateId = 0;
    mutable OdUInt64 parentId = 0;
    mutable bool isGroup = true;
    mutable bool headerModified = false;
    mutable bool itemsModified = false;
    mutable std::vector<OdDgTemplateItem> items;
    dgn::ElementIdList children;

private:
    mutable bool loaded_ = false;
};

class OdDgElementTemplate : public OdDgApplicationData {
    ODDG_RX_FAMILY(OdDgElementTemplate, ELEM)
    DGN_ELEMENT_PAIR(66, 239)
    OdString getName() const;
    void setName(const OdString& name);
    OdUInt32 getTemplateId() const;
    void setTemplateId(OdUInt32 id);
    // The parent group's handle; 0 at top level. The header keeps its low 32 bits.
    OdUInt64 getParentId() const;
    void setParentId(OdUInt64 handle);
    bool isGroup() const;
    void setGroup(bool group);

    // A group has no items: 0, and 39 (OdError) for the item operations; 28 for an index not below
    // the count.
    OdUInt32 getItemCount() const;
    OdDgTemplateItem getItem(OdUInt32 index) const;
    void setItem(OdUInt32 index, const OdDgTemplateItem& item);
    void addItem(const OdDgTemplateItem& item);
    void deleteItem(OdUInt32 index);

    // A group only (39): the child is entered into this template's database when it has no id (40
    // for another database, 187 for another owner), takes this template as its parent, is numbered
    // after the largest child number when it has none, and is appended to the children.
    void addChildTemplate(OdDgElement* child);
    // The children in the order added; 39 for a template that is no group.
    OdDgElementIteratorPtr createChildIterator() const;
    // Depth first in children order, the first exact name; the null id for none.
    OdDgElementId findChildTemplate(const OdString& name) const;

    OdDgElementTemplateImpl* tmpl() const { return static_cast<OdDgElementTemplateImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgElementTemplate> OdDgElementTemplatePtr;

// Link sets (signature 0x5842): a named tree of design links kept as one node X-attribute
// (0x56F50000) per node, the root folder standing for the set. The tree is joined when first asked
// for; just before the element is written it is compared with the copies taken then, and only a
// changed tree rewrites the node X-attributes, renumbered breadth first from the root's 1.
class OdDgLinkSetImpl : public OdDgApplicationDataImpl {
public:
    OdDgLinkSetImpl();
    OdResult readData(OdDgFiler* filer) override;
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;
    void load() const;
    bool changed() const;
    void save();

    mutable OdString name, savedName;
    mutable std::vector<OdDgLinkNodePtr> nodes, savedNodes;

private:
    mutable bool loaded_ = false;
};

class OdDgLinkSet : public OdDgApplicationData {
    ODDG_RX_FAMILY(OdDgLinkSet, ELEM)
    DGN_ELEMENT_PAIR(66, 238)
    OdString getName() const;
    void setName(const OdString& name);
    OdUInt32 getNodeCount() const;
    // 28 for an index not below the count.
    OdDgLinkNodePtr getNode(OdUInt32 index) const;
    void addNode(const OdDgLinkNodePtr& node);
    void deleteNode(OdUInt32 index);

private:
    OdDgLinkSetImpl* links() const { return static_cast<OdDgLinkSetImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgLinkSet> OdDgLinkSetPtr;
