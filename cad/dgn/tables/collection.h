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
class OdDgElementTemplateTableImpl : public OdDgNonDBROCollection {};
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
DGN_DECLARE_COLLECTION(OdDgElementTemplateTable)
DGN_DECLARE_COLLECTION(OdDgLinkSetTable)
DGN_DECLARE_COLLECTION(OdDgColorBookTable)
#undef DGN_DECLARE_COLLECTION
