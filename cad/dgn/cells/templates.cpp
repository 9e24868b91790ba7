/*
 * Translates template values to and from the flagged variants of binary XML, and keeps an element
 * template's fields in step with its header and parameter X-attributes. Readers and setters go
 * through load(), which fills the fields once; setters then raise headerModified or itemsModified,
 * and prepareHeaderForWrite() calls save() to rebuild what is marked. Loading must come before any
 * change, because load() overwrites the fields and clears both marks. The tree half numbers and
 * appends children and searches them by name. The public class at the end adds write checks and
 * index checks and leaves the rest to the implementation object.
 */
#include "cells/templates.h"

#include <utility>

#include "linkages/typed_xattributes.h"

namespace {
constexpr OdUInt32 kParams = 0x56FF0001u;
constexpr char16_t kParamsRoot[] = u"Ustn_ElementParams";

// Folds only a to z, by subtracting 32; any other character has to match exactly. Lengths are
// compared first, so the loop can index both strings by one counter.
bool sameIgnoringCase(const OdString& a, const OdString& b) {
    if (a.getLength() != b.getLength()) return false;
    const auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    for (int i = 0; i < a.getLength(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

// Null for a null element and for an element whose implementation is of another class, so callers
// can test both cases at once.
OdDgElementTemplateImpl* templateOf(const OdDgElement* e) {
    return e ? dynamic_cast<OdDgElementTemplateImpl*>(e->impl()) : nullptr;
}
}  // namespace

void OdDgApplicationData::setSignature(OdUInt16 signature) {
    assertWriteEnabled();
    data()->setApplicationSignature(signature);
}
void OdDgApplicationData::setData(const OdBinaryData& block) {
    assertWriteEnabled();
    data()->setApplicationBlock(block);
}

// ---- values ----

OdDgBECXMLVariant dgn::templateValueToVariant(const OdDgTemplateValue& value) {
    using namespace dgn::binxml;
    // A kind without a case below, kNone included, returns this variant as constructed.
    OdDgBECXMLVariant v;
    switch (value.kind) {
        case OdDgTemplateValue::kBool: v.flags = kBool, v.boolValue = value.boolValue; break;
        // The signed byte travels as its unsigned pattern: -1 is stored as 255, and
        // templateValueFromVariant casts it back to -1.
        case OdDgTemplateValue::kByte: v.flags = kByte, v.byteValue = static_cast<OdUInt8>(value.byteValue); break;
        case OdDgTemplateValue::kShort: v.flags = kShort, v.shortValue = value.shortValue; break;
        case OdDgTemplateValue::kDouble: v.flags = kDouble, v.doubleValue = value.doubleValue; break;
        case OdDgTemplateValue::kPoint: v.flags = kPoint, v.point = value.point; break;
        case OdDgTemplateValue::kString: v.flags = kString, v.stringValue = value.stringValue; break;
        // The flags follow from the colour's kind, not from its presence bits. An index-and-RGB
        // colour whose RGB was never set is stored with RGB 0, and reads back with that 0 marked
        // present.
        case OdDgTemplateValue::kColor: {
            const OdDgTemplateColor& c = value.color;
            switch (c.getKind()) {
                case OdDgTemplateColor::kSymbolic1: v.flags = kColorFlags, v.colorFlags = 1; break;
                case OdDgTemplateColor::kSymbolic2: v.flags = kColorFlags, v.colorFlags = 2; break;
                case OdDgTemplateColor::kIndex: v.flags = kColorIndex, v.colorIndex = c.getColorIndex(); break;
                case OdDgTemplateColor::kIndexAndRgb:
                    v.flags = kColorIndex | kRgb, v.colorIndex = c.getColorIndex(), v.rgb = c.getRgb();
                    break;
                case OdDgTemplateColor::kBook:
                    v.flags = kColorIndex | kRgb | kBookName | kBookWord1 | kBookWord2;
                    v.colorIndex = c.getColorIndex(), v.rgb = c.getRgb(), v.bookName = c.getBookName();
                    v.bookWord1 = c.getBookValue1(), v.bookWord2 = c.getBookValue2();
                    // Extra bytes get their flag only when there are some, so an empty block is
                    // not announced in the variant.
                    if (!c.getExtraBytes().isEmpty()) v.flags |= kExtraBytes, v.extraBytes = c.getExtraBytes();
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return v;
}

OdDgTemplateValue dgn::templateValueFromVariant(const OdDgBECXMLVariant& v) {
    using namespace dgn::binxml;
    OdDgTemplateValue out;
    const OdUInt32 f = v.flags;
    const auto color = [&out](OdUInt32 kind) {
        out.kind = OdDgTemplateValue::kColor;
        out.color.setKind(kind);
    };
    if (f & kBool) {
        out.kind = OdDgTemplateValue::kBool, out.boolValue = v.boolValue;
    } else if (f & kByte) {
        out.kind = OdDgTemplateValue::kByte, out.byteValue = static_cast<OdInt8>(v.byteValue);
    } else if (f & kShort) {
        out.kind = OdDgTemplateValue::kShort, out.shortValue = v.shortValue;
    } else if (f & kDouble) {
        out.kind = OdDgTemplateValue::kDouble, out.doubleValue = v.doubleValue;
    } else if (f & kPoint) {
        out.kind = OdDgTemplateValue::kPoint, out.point = v.point;
    } else if (f & kString) {
        out.kind = OdDgTemplateValue::kString, out.stringValue = v.stringValue;
    } else if ((f & kColorFlags) && v.colorFlags != 0) {
        // Code 1 gives the first symbolic colour and any other non-zero code the second. Code 0
        // does not get here and falls through to the colour tests below.
        color(v.colorFlags == 1 ? OdDgTemplateColor::kSymbolic1 : OdDgTemplateColor::kSymbolic2);
    } else if (f & kBookName) {
        // The richest colour form is tested first, because the forms share flags: a book colour
        // also carries the index and RGB flags, and an RGB colour the index flag. Testing the
        // index first would turn all three into plain index colours.
        color(OdDgTemplateColor::kBook);
        out.color.setColorIndex(v.colorIndex), out.color.setRgb(v.rgb);
        out.color.setBookValue1(v.bookWord1), out.color.setBookValue2(v.bookWord2);
        out.color.setBookName(v.bookName);
        if (!v.extraBytes.isEmpty()) out.color.setExtraBytes(v.extraBytes);
    } else if (f & kRgb) {
        color(OdDgTemplateColor::kIndexAndRgb);
        out.color.setRgb(v.rgb), out.color.setColorIndex(v.colorIndex);
    } else if (f & kColorIndex) {
        color(OdDgTemplateColor::kIndex);
        out.color.setColorIndex(v.colorIndex);
    }
    // With none of the flags matched the value is still of kind kNone.
    return out;
}

// ---- the template's implementation ----

OdDgElementTemplateImpl::OdDgElementTemplateImpl() { setApplicationSignature(0x583B); }

// Only forgets the loaded state; the X-attributes are looked at on the next load(). The items are
// emptied here because load() adds to the list instead of replacing it.
OdResult OdDgElementTemplateImpl::readData(OdDgFiler* filer) {
    loaded_ = false;
    items.clear();
    return OdDgApplicationDataImpl::readData(filer);
}

// Const because plain getters trigger it; the fields it fills are mutable. The loaded mark is set
// before the reading, so a nested call returns at once.
void OdDgElementTemplateImpl::load() const {
    if (loaded_) return;
    loaded_ = true;
    OdDgXAttributePtrArray list;
    getXAttributesByHandler(dgn::xattrids::kTemplateHeader, list);
    for (const OdDgXAttributePtr& x : list)
        if (const auto* h = dynamic_cast<const OdDgTemplateHeaderXAttribute*>(x.get())) {
            name = h->getTemplateName();
            templateId = h->getHeaderValue();
            parentId = h->getTemplateRef();
            // Only flag value 1 makes a group. Without a header X-attribute the field is not
            // touched, and its initial value is true.
            isGroup = h->getHeaderFlag() == 1;
            break;
        }
    list.clear();
    getXAttributesByHandler(kParams, list);
    for (const OdDgXAttributePtr& x : list) {
        const auto* b = dynamic_cast<const OdDgBinXMLXAttribute*>(x.get());
        // X-attributes of another class or with another root name are passed over; the first one
        // that matches is read and ends the loop.
        if (!b || !sameIgnoringCase(b->getRootName(), OdString(kParamsRoot))) continue;
        // Each stored entry holds one path and one value. Entries A=1, B=2, A=3 become two items,
        // A with 1 and 3 and B with 2; a later save() writes them as A=1, A=3, B=2.
        for (OdUInt32 i = 0; i < b->getValueCount(); ++i) {
            OdDgBinXMLPathValue entry;
            b->getValue(i, entry);
            // Equal paths gather on the last item that has them.
            auto hit = std::find_if(items.rbegin(), items.rend(),
                                    [&](const OdDgTemplateItem& item) { return item.samePath(entry.path); });
            // This pointer is good for the current entry only: emplace_back can move the items,
            // which is why it is taken again from back() after an insertion.
            OdDgTemplateItem* item = hit == items.rend() ? nullptr : &*hit;
            if (!item) {
                items.emplace_back();
                item = &items.back();
                item->accessPath = entry.path;
            }
            item->values.push_back(dgn::templateValueFromVariant(entry.value));
        }
        break;
    }
    headerModified = false;
    itemsModified = false;
}

// Drops item changes not yet saved. Without the clear, load() would find the old items by path and
// append every stored value to them a second time.
void OdDgElementTemplateImpl::reload() const {
    loaded_ = false;
    items.clear();
    load();
}

// The load() does nothing when the fields are already in; otherwise it keeps initial values from
// being written over stored ones.
void OdDgElementTemplateImpl::save() {
    load();
    // For a group the parameter X-attribute is left as it stands, even when the items are marked.
    if (itemsModified && !isGroup) {
        OdDgBinXMLXAttributePtr x = OdDgBinXMLXAttribute::createObject();
        x->setRootName(OdString(kParamsRoot));
        // An item with three values writes three entries under the same path, which load() gathers
        // again. An item without values writes none, so it does not come back on the next load.
        for (const OdDgTemplateItem& item : items)
            for (const OdDgTemplateValue& value : item.values) {
                OdDgBinXMLPathValue entry;
                entry.path = item.accessPath;
                entry.value = dgn::templateValueToVariant(value);
                x->appendValue(entry);
            }
        // The replacement is complete before the old one is removed. The removal has to precede
        // the adding, since load() stops at the first match and could otherwise find the old one.
        removeXAttributes(kParams);
        addXAttribute(kParams, x.get());
    }
    if (headerModified) {
        OdDgTemplateHeaderXAttributePtr h = OdDgTemplateHeaderXAttribute::createObject();
        h->setTemplateName(name);
        h->setHeaderValue(templateId);
        h->setTemplateRef(static_cast<OdUInt32>(parentId));
        h->setHeaderFlag(isGroup ? 1 : 0);
        removeXAttributes(dgn::xattrids::kTemplateHeader);
        addXAttribute(dgn::xattrids::kTemplateHeader, h.get());
    }
    // The X-attributes now say what the fields say.
    headerModified = itemsModified = false;
}

void OdDgElementTemplateImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    // Has to run before the base call, so that the X-attributes are up to date when the header is
    // prepared. A template that was never loaded has no changes to save.
    if (loaded_ && (headerModified || itemsModified)) save();
    OdDgApplicationDataImpl::prepareHeaderForWrite(linkageOffset, recordSize);
}

void OdDgElementTemplateImpl::numberNode(OdUInt32 number) {
    load();
    if (templateId != number) templateId = number, headerModified = true;
}

// The kind, database and owner checks come before any change, so a child refused by them leaves
// both templates as they were. A child that already has an id may have no owner or this template
// as its owner.
void OdDgElementTemplateImpl::addChildNode(OdDgElement* child) {
    load();
    OdDgElementTemplateImpl* c = templateOf(child);
    if (!isGroup || !c) throw OdError(eWrongObjectType);
    OdRxObject* db = database();
    if (child->elementId().isNotNull()) {
        if (child->elementId().databaseObject() != db) throw OdError(eWrongDatabase);
        const OdDgElementId owner = child->ownerId();
        if (owner.isNotNull() && owner.stub() != id) throw OdError(eInvalidOwnerObject);
    } else {
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        OdUInt64 handle = 0;
        // Has to precede the append at the end, which takes the child's id.
        hooks->enterObject(child, handle);
    }
    // The child's stored header must be in before its parent or number is set, or a later load
    // would put the old values back.
    c->load();
    const OdUInt64 own = id ? static_cast<OdUInt64>(id->handle) : 0;
    if (c->parentId != own) c->parentId = own, c->headerModified = true;
    // Numbers count among direct children only: next to siblings 3 and 7 the new child gets 8, and
    // the first child gets 1. A child that already has a number keeps it.
    if (c->templateId == 0) {
        OdUInt32 largest = 0;
        for (OdDbStub* stub : children) {
            if (stub == child->id()) continue;
            // A group can be listed among its own children; its number is then taken from the
            // field, without opening the element again.
            if (stub == id) {
                largest = std::max(largest, templateId);
                continue;
            }
            OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
            if (const OdDgElementTemplateImpl* other = templateOf(e.get()))
                largest = std::max(largest, other->nodeTemplateId());
        }
        c->templateId = largest + 1;
        c->headerModified = true;
    }
    // Raises no mark of its own, as the list of children is in neither X-attribute that save()
    // rebuilds.
    children.append(child->id());
}

OdDgElementId OdDgElementTemplateImpl::findChildNode(const OdString& wanted) const {
    // Starting with this template's own id keeps a loop of groups from entering it again, and
    // means the search does not return the template itself.
    std::set<const OdDbStub*> seen{id};
    return findChild(wanted, seen);
}

// Each stack entry is a group and the index of its next child. A child's name is tested before the
// child is entered: with children G, holding X, and then a second X, the X inside G is found
// first.
OdDgElementId OdDgElementTemplateImpl::findChild(const OdString& wanted, std::set<const OdDbStub*>& seen) const {
    // Depth first without recursion: a file can nest groups as deep as it has templates.
    std::vector<std::pair<const OdDgElementTemplateImpl*, std::size_t>> stack{{this, 0}};
    // Holds the groups entered so far until the search returns, because the stack keeps only raw
    // pointers into them.
    std::vector<OdDgElementPtr> open;
    while (!stack.empty()) {
        const OdDgElementTemplateImpl* node = stack.back().first;
        // The index is advanced before a child group is pushed, so the walk resumes at the next
        // sibling once that group is done.
        const std::size_t at = stack.back().second++;
        if (at >= node->children.size()) {
            stack.pop_back();
            continue;
        }
        OdDbStub* stub = node->children[at];
        // A template reached through two groups is tested once, and a cycle ends here.
        if (!seen.insert(stub).second) continue;
        OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        const OdDgElementTemplateImpl* c = templateOf(e.get());
        if (!c) continue;
        if (c->nodeName() == wanted) return OdDgElementId(stub);
        if (c->nodeIsGroup()) {
            open.push_back(e);
            stack.emplace_back(c, 0);
        }
    }
    return OdDgElementId();
}

// ---- the public template ----

namespace {
// A header field set; a value equal to the one held is no change.
template <class T>
void setHeaderField(OdDgElementTemplateImpl& t, T OdDgElementTemplateImpl::*field, const T& value) {
    // Loading after the assignment would overwrite the new value and clear its mark.
    t.load();
    if (t.*field == value) return;
    t.*field = value;
    t.headerModified = true;
}
}  // namespace

OdString OdDgElementTemplate::getName() const { return tmpl()->nodeName(); }
void OdDgElementTemplate::setName(const OdString& name) {
    assertWriteEnabled();
    setHeaderField(*tmpl(), &OdDgElementTemplateImpl::name, name);
}
OdUInt32 OdDgElementTemplate::getTemplateId() const { return tmpl()->nodeTemplateId(); }
void OdDgElementTemplate::setTemplateId(OdUInt32 id) {
    assertWriteEnabled();
    tmpl()->numberNode(id);
}
OdUInt64 OdDgElementTemplate::getParentId() const { return tmpl()->nodeParent(); }
void OdDgElementTemplate::setParentId(OdUInt64 handle) {
    assertWriteEnabled();
    setHeaderField(*tmpl(), &OdDgElementTemplateImpl::parentId, handle);
}
bool OdDgElementTemplate::isGroup() const { return tmpl()->nodeIsGroup(); }
// Changes the flag alone. Items in memory stay, hidden while the template is a group, and show
// again when it stops being one.
void OdDgElementTemplate::setGroup(bool group) {
    assertWriteEnabled();
    setHeaderField(*tmpl(), &OdDgElementTemplateImpl::isGroup, group);
}

OdUInt32 OdDgElementTemplate::getItemCount() const {
    const OdDgElementTemplateImpl& t = *tmpl();
    t.load();
    return t.isGroup ? 0 : static_cast<OdUInt32>(t.items.size());
}
namespace {
// Gives the list itself, writable even through a const template because the field is mutable.
// Callers that change it have to set itemsModified, or the change is not written.
std::vector<OdDgTemplateItem>& itemsOf(const OdDgElementTemplateImpl& t) {
    t.load();
    if (t.isGroup) throw OdError(eWrongObjectType);
    return t.items;
}
}  // namespace
// Returns a copy; changes to it reach the template only through setItem.
OdDgTemplateItem OdDgElementTemplate::getItem(OdUInt32 index) const {
    const auto& list = itemsOf(*tmpl());
    if (index >= list.size()) throw OdError(eInvalidIndex);
    return list[index];
}
void OdDgElementTemplate::setItem(OdUInt32 index, const OdDgTemplateItem& item) {
    assertWriteEnabled();
    auto& list = itemsOf(*tmpl());
    if (index >= list.size()) throw OdError(eInvalidIndex);
    list[index] = item;
    tmpl()->itemsModified = true;
}
// Does not look for an item with the same path. Two items added under one path count as two until
// the template is saved and loaded again, when they become one item with both values.
void OdDgElementTemplate::addItem(const OdDgTemplateItem& item) {
    assertWriteEnabled();
    itemsOf(*tmpl()).push_back(item);
    tmpl()->itemsModified = true;
}
void OdDgElementTemplate::deleteItem(OdUInt32 index) {
    assertWriteEnabled();
    auto& list = itemsOf(*tmpl());
    if (index >= list.size()) throw OdError(eInvalidIndex);
    // Later items move down by one, so delete several by index from the highest down.
    list.erase(list.begin() + index);
    tmpl()->itemsModified = true;
}

void OdDgElementTemplate::addChildTemplate(OdDgElement* child) {
    assertWriteEnabled();
    if (!child) throw OdError(eWrongObjectType);
    tmpl()->addChildNode(child);
}
OdDgElementIteratorPtr OdDgElementTemplate::createChildIterator() const {
    if (!isGroup()) throw OdError(eWrongObjectType);
    return dgn::createElementIterator(&tmpl()->children);
}
// Does not refuse a template that is no group: it searches whatever children are listed, and gives
// the null id when there are none.
OdDgElementId OdDgElementTemplate::findChildTemplate(const OdString& name) const { return tmpl()->findChildNode(name); }
