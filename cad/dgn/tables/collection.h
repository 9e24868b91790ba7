#pragma once
// The element collections that are no table elements of the file themselves (shared cell
// definitions, tag definition sets, link sets, colour books, element
// templates, non-model elements): the member lists of the element collection base (members in
// the resident list, with its counts, get*At and iterators), an add step and a name look-up that
// the families refine. The view group and named view tables are the views' (views/view_group.h).

#include <vector>

#include "../elements/element_collection.h"

class OdDgNonDBROCollection : public OdDgCollection<OdDgElementImpl> {
public:
    // Every class is accepted.
    virtual bool acceptsClass(const OdRxClass* cls) const;
    // Appends the element's id, entering it into the collection's database when it has none
    // (40 for an element of another database, 63 for a class not accepted). The element's owner
    // is not changed and nothing tests for duplicates; a null element does nothing.
    virtual void addComponent(OdDgElement* element);
    // The null id; the families that look names up override it.
    virtual OdDgElementId getAt(const OdString& name) const;
    const dgn::ElementIdList& memberIds() const { return resident_; }
};

// The shared cell definitions: found by name ignoring case, the first of that name winning.
class CDGSharedCellList : public OdDgNonDBROCollection {
public:
    OdDgElementId getAt(const OdString& name) const override;
};
class CDGAttribDefTable : public OdDgNonDBROCollection {};
class OdDgNonModelElementCollectionImpl : public OdDgNonDBROCollection {};

namespace dgn {
// What the element template table asks of a template (the templates live above the tables).
class TemplateNode {
public:
    virtual ~TemplateNode() = default;
    virtual OdString nodeName() const = 0;
    virtual OdUInt32 nodeTemplateId() const = 0;
    // Sets the template's number, marking its header changed.
    virtual void numberNode(OdUInt32 id) = 0;
    virtual OdUInt64 nodeParent() const = 0;
    virtual bool nodeIsGroup() const = 0;
    virtual void addChildNode(OdDgElement* child) = 0;
    virtual OdDgElementId findChildNode(const OdString& name) const = 0;
};
}  // namespace dgn

// Only templates are added (anything else is passed over). A template whose parent handle names
// another template of the database goes to that parent (as its child when it is a group), else to
// the table, numbered after the largest number there when it has none.
class OdDgElementTemplateTableImpl : public OdDgNonDBROCollection {
public:
    void addComponent(OdDgElement* element) override;
    // The first template of that exact name, a group's children searched where the group's name
    // does not match; the null id for none.
    OdDgElementId findByName(const OdString& name) const;
};
class OdDgLinkSetTableImpl : public OdDgNonDBROCollection {};

// What the public collection classes share.
#define DGN_DECLARE_COLLECTION(N)                                                                         \
    class N : public OdDgElement {                                                                        \
        ODDG_RX_FAMILY(N, ELEM)                                                                           \
        OdDgElementId getAt(const OdString& name) const { return collection()->getAt(name); }             \
        const dgn::ElementIdList& memberIds() const { return collection()->memberIds(); }                 \
        OdDgNonDBROCollection* collection() const { return static_cast<OdDgNonDBROCollection*>(impl()); } \
    };                                                                                                    \
    typedef OdSmartPtr<N> N##Ptr;
DGN_DECLARE_COLLECTION(OdDgSharedCellDefinitionTable)
DGN_DECLARE_COLLECTION(OdDgTagDefinitionSetTable)
DGN_DECLARE_COLLECTION(OdDgNonModelElementCollection)
DGN_DECLARE_COLLECTION(OdDgLinkSetTable)
DGN_DECLARE_COLLECTION(OdDgColorBookTable)
#undef DGN_DECLARE_COLLECTION

class OdDgElementTemplateTable : public OdDgElement {
    ODDG_RX_FAMILY(OdDgElementTemplateTable, ELEM)
    OdDgElementId getAt(const OdString& name) const { return collection()->getAt(name); }
    const dgn::ElementIdList& memberIds() const { return collection()->memberIds(); }
    OdDgNonDBROCollection* collection() const { return static_cast<OdDgNonDBROCollection*>(impl()); }
    // The write check, then the table's add.
    void add(OdDgElement* element) {
        assertWriteEnabled();
        collection()->addComponent(element);
    }
    OdDgElementId findByName(const OdString& name) const {
        return static_cast<OdDgElementTemplateTableImpl*>(impl())->findByName(name);
    }
};
typedef OdSmartPtr<OdDgElementTemplateTable> OdDgElementTemplateTablePtr;
