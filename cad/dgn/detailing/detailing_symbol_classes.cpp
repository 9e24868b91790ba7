// The eight detailing symbol classes: their runtime members from the class table and the
// members they share, forwarded to the symbol part of their implementation.

#include "cadkit/rx_dictionary.h"
#include "cells/cell_drawing.h"
#include "detailing/detailing_symbol.h"
#include "detailing/symbol_components.h"
#include "detailing/symbol_symbology.h"
#include "elements/element_record.h"

// The macro has to stand before the include below it, because the class table is a list of rows
// that expands through whatever row macro is defined at that point. This one passes its six
// arguments unchanged to ODDG_RX_DEFINE, so each row that uses it becomes the runtime definitions
// of one class.
#define DGN_DEFINE_IN_DSYM(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"

namespace {

// Takes a const element but returns a part that can be changed. The const members below depend on
// this: drawing, measuring, exploding and cloning all lay the components out again first, which
// changes the part while the element itself is seen as const.
OdDgDetailingSymbolImpl& partOf(const OdDgElement* e) {
    OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(e);
    // An element without a symbol part ends here with an exception, so callers use the returned
    // reference without a null test. A caller that must tolerate other kinds of element has to ask
    // symbolOf itself.
    if (!s) throw OdError(eNotThatKindOfClass);
    return *s;
}

// The copy: the record and components as a cell copies them, then the records the source has
// written back, read into the copy.
OdDgElementPtr cloneSymbol(const OdDgElement* source) {
    // The source is const for the caller, yet its part is brought up to date in the next two
    // steps, so cloning may alter the source's components and records.
    OdDgDetailingSymbolImpl& from = partOf(source);
    // Laid out before anything is copied, since the copy takes over the components as they stand.
    // Without this a property set just before the clone could be missing from the copied graphics.
    from.relayoutComponents(false, true);
    // The copy gets its properties by way of the records, so values held only in the source's
    // members must reach its records before copyXAttributes runs. A size factor changed from 1.0
    // to 1.5 but not written back would come out as 1.0 in the copy.
    from.writeBackSymbolData();
    OdDgElementPtr copy;
    {
        // The component members of a symbol class answer only while componentAccess() holds;
        // outside it createIterator returns a null pointer and addComponent does nothing. The
        // object lives in its own block, so access ends once the deep copy is made, also when
        // copyDeep throws, and the later steps run without it.
        DetailingComponentAccess access(&from);
        copy = dgn::cells::copyDeep(source);
    }
    // A failed copy becomes an exception here, so clone() does not hand back a null object and the
    // lines below can use the copy directly.
    if (!copy) throw OdError(eNotThatKindOfClass);
    // Must come before the refresh on the next line, which reads the properties from the records
    // that this call puts on the copy.
    dgn::copyXAttributes(source, copy.get());
    // partOf also checks the result: a copy that came back without a symbol part throws here
    // instead of being returned half set up.
    partOf(copy.get()).refreshAfterCopy();
    // The records hold the source's lengths as they were read; the copy's components are in the
    // source's units.
    partOf(copy.get()).takeUnitScale(from.unitScale());
    return copy;
}

// The symbol's graphics components as copies without id or owner; a text node keeps copies of
// its texts, so that the pieces draw what the symbol drew.
OdResult explodeSymbol(const OdDgDetailingSymbolImpl& s, OdRxObjectPtrArray& entitySet) {
    // A part without an owning element has no components to walk. That counts as success, and
    // entitySet stays as the caller passed it.
    if (!s.owner()) return eOk;
    // Iterates through the owner's newComponentIterator rather than the public createIterator,
    // which may return a null pointer when component access is off; the loop condition uses the
    // iterator without testing it.
    for (OdDgElementIteratorPtr it = s.owner()->newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        // Opened for reading because the pieces are copies; the symbol's own components stay in
        // place and unchanged.
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        // A component that cannot be opened, or that is not a graphics element, is passed over
        // without an error, so the result may hold fewer pieces than the symbol has components.
        if (!c || !OdDgGraphicsElement::queryPtr(c.get())) continue;
        OdDgElementPtr copy;
        // Text nodes need their own path: a new object of the same runtime class is filled by
        // copyFrom, while other components go through the cell code's deep copy.
        if (c->getElementType() == 7) {
            // create() returns a temporary smart pointer that lives to the end of this statement,
            // so the object must be held by copy before then. If the class creates nothing, or
            // something that is not an element, copy stays null and the piece is dropped below.
            copy = OdDgElement::cast(c->isA()->create().get());
            if (copy) copy->copyFrom(c.get());
        } else {
            copy = dgn::cells::copyDeep(c.get());
        }
        // Appended, not assigned: entries already in the caller's array stay. The array's smart
        // pointer keeps the piece alive after copy goes out of scope at the end of this pass.
        if (copy) entitySet.append(OdRxObjectPtr(copy.get()));
    }
    return eOk;
}

// Shared by the numbered text node getters, which pass n from 1 to 4, counted from one and not
// from zero. TextNode is the 2d or 3d class that matches the symbol. A null result is an ordinary
// answer, so callers must test it before use.
template <class TextNode>
OdSmartPtr<TextNode> openTextNode(const OdDgElement* symbol, int n, OdDg::OpenMode mode) {
    const OdDgElementId id = partOf(symbol).textNodeId(n);
    // The symbol has no node with this number, for instance when n is 2 and one text was set. The
    // null id is caught here and not opened.
    if (id.isNull()) return OdSmartPtr<TextNode>();
    // The mode goes to the node alone. Asking for a node to write does not check that the symbol
    // itself is open for writing, unlike the setters below.
    OdDgElementPtr e = id.openElement(mode);
    // The cast gives null for an element of another class, so a 3d getter does not return a 2d
    // node.
    return e ? TextNode::cast(e.get()) : OdSmartPtr<TextNode>();
}

}  // namespace

// Members common to the eight classes; CELL is the base whose versions do the real drawing and
// measuring. Setters call assertWriteEnabled first, so a refused write leaves the part unchanged.
// Drawing, extents and explode keep one order: lay out, open component access, then work, because
// the base reaches components through members that are shut without access. Outside access getName
// gives an empty string, createIterator a null pointer, and setName and addComponent return
// without effect or error.
#define DGN_DETAILING_DEFINITIONS(C, CELL, TEXT_NODE)                                                     \
    OdDgDetailingSymbolImpl* C::symbolImpl() const { return &partOf(this); }                              \
    OdUInt32 C::getSymbolType() const { return partOf(this).getSymbolType(); }                            \
    OdUInt32 C::getLinkCount() const { return partOf(this).getLinkCount(); }                              \
    OdDgLinkNodePtr C::getLink(OdUInt32 index) const { return partOf(this).getLink(index); }              \
    void C::addLink(const OdDgLinkNodePtr& link) {                                                        \
        assertWriteEnabled();                                                                             \
        partOf(this).addLink(link);                                                                       \
    }                                                                                                     \
    void C::removeLink(OdUInt32 index) {                                                                  \
        assertWriteEnabled();                                                                             \
        partOf(this).removeLink(index);                                                                   \
    }                                                                                                     \
    void C::setTextStyle(const OdDgElementId& styleId) {                                                  \
        assertWriteEnabled();                                                                             \
        dgn::detailing::setSymbolTextStyle(partOf(this), styleId);                                        \
    }                                                                                                     \
    bool C::getUseSymbolScale() const { return partOf(this).getUseSymbolScale(); }                        \
    void C::setUseSymbolScale(bool on) {                                                                  \
        assertWriteEnabled();                                                                             \
        partOf(this).setUseSymbolScale(on);                                                               \
    }                                                                                                     \
    double C::getSymbolScale() const { return partOf(this).getSymbolScale(); }                            \
    void C::setSymbolScale(double scale) {                                                                \
        assertWriteEnabled();                                                                             \
        partOf(this).setSymbolScale(scale);                                                               \
    }                                                                                                     \
    OdRxObjectPtr C::clone() const { return OdRxObjectPtr(cloneSymbol(this).get()); }                     \
    bool C::subWorldDraw(OdGiWorldDraw* draw) const {                                                     \
        OdDgDetailingSymbolImpl& s = partOf(this);                                                        \
        s.relayoutComponents(false, true);                                                                \
        DetailingComponentAccess access(&s);                                                              \
        return CELL::subWorldDraw(draw);                                                                  \
    }                                                                                                     \
    OdResult C::calculateExtents(OdGeExtents3d& extents) const {                                          \
        OdDgDetailingSymbolImpl& s = partOf(this);                                                        \
        s.relayoutComponents(false, true);                                                                \
        DetailingComponentAccess access(&s);                                                              \
        return CELL::calculateExtents(extents);                                                           \
    }                                                                                                     \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const {                                          \
        OdDgDetailingSymbolImpl& s = partOf(this);                                                        \
        s.relayoutComponents(false, true);                                                                \
        DetailingComponentAccess access(&s);                                                              \
        return CELL::doGetGeomExtents(extents);                                                           \
    }                                                                                                     \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {                                \
        OdDgDetailingSymbolImpl& s = partOf(this);                                                        \
        s.relayoutComponents(false, true);                                                                \
        DetailingComponentAccess access(&s);                                                              \
        return explodeSymbol(s, entitySet);                                                               \
    }                                                                                                     \
    OdString C::getName() const { return partOf(this).componentAccess() ? CELL::getName() : OdString(); } \
    void C::setName(const OdString& name) {                                                               \
        if (partOf(this).componentAccess()) CELL::setName(name);                                          \
    }                                                                                                     \
    void C::addComponent(OdDgElement* component) {                                                        \
        if (partOf(this).componentAccess()) CELL::addComponent(component);                                \
    }                                                                                                     \
    OdDgElementIteratorPtr C::createIterator(bool atBeginning, bool skipErased) const {                   \
        if (!partOf(this).componentAccess()) return OdDgElementIteratorPtr();                             \
        return CELL::createIterator(atBeginning, skipErased);                                             \
    }                                                                                                     \
    OdSmartPtr<TEXT_NODE> C::getFirstTextNode(OdDg::OpenMode mode) const {                                \
        return openTextNode<TEXT_NODE>(this, 1, mode);                                                    \
    }                                                                                                     \
    OdSmartPtr<TEXT_NODE> C::getSecondTextNode(OdDg::OpenMode mode) const {                               \
        return openTextNode<TEXT_NODE>(this, 2, mode);                                                    \
    }

// Kept apart from the common members because title texts have no size factor. The same split
// appears in writeBackSymbolData, which stores the size for section, arrow and detail markers.
#define DGN_SIZE_DEFINITIONS(C)                                              \
    double C::getSizeFactor() const { return partOf(this).getSizeFactor(); } \
    void C::setSizeFactor(double value) {                                    \
        assertWriteEnabled();                                                \
        partOf(this).setSizeFactor(value);                                   \
    }

// Each row must pair a class with the cell and text node of its own dimension, since CELL is
// called as the base and TEXT_NODE decides which nodes the getters return. The smaller macros
// further down add what one kind alone has: third and fourth nodes for sections, flip for arrows,
// radius for details. Section setTexts stores the size factor before it sets the texts, so the new
// size is already in the part when they are placed.
DGN_DETAILING_DEFINITIONS(OdDgTitleText2d, OdDgCellHeader2d, OdDgTextNode2d)
DGN_DETAILING_DEFINITIONS(OdDgTitleText3d, OdDgCellHeader3d, OdDgTextNode3d)
DGN_DETAILING_DEFINITIONS(OdDgSectionMarker2d, OdDgCellHeader2d, OdDgTextNode2d)
DGN_DETAILING_DEFINITIONS(OdDgSectionMarker3d, OdDgCellHeader3d, OdDgTextNode3d)
DGN_DETAILING_DEFINITIONS(OdDgArrowMarker2d, OdDgCellHeader2d, OdDgTextNode2d)
DGN_DETAILING_DEFINITIONS(OdDgArrowMarker3d, OdDgCellHeader3d, OdDgTextNode3d)
DGN_DETAILING_DEFINITIONS(OdDgDetailMarker2d, OdDgCellHeader2d, OdDgTextNode2d)
DGN_DETAILING_DEFINITIONS(OdDgDetailMarker3d, OdDgCellHeader3d, OdDgTextNode3d)
DGN_SIZE_DEFINITIONS(OdDgSectionMarker2d)
DGN_SIZE_DEFINITIONS(OdDgSectionMarker3d)
DGN_SIZE_DEFINITIONS(OdDgArrowMarker2d)
DGN_SIZE_DEFINITIONS(OdDgArrowMarker3d)
DGN_SIZE_DEFINITIONS(OdDgDetailMarker2d)
DGN_SIZE_DEFINITIONS(OdDgDetailMarker3d)

#define DGN_THIRD_FOURTH(C, TEXT_NODE)                                      \
    OdSmartPtr<TEXT_NODE> C::getThirdTextNode(OdDg::OpenMode mode) const {  \
        return openTextNode<TEXT_NODE>(this, 3, mode);                      \
    }                                                                       \
    OdSmartPtr<TEXT_NODE> C::getFourthTextNode(OdDg::OpenMode mode) const { \
        return openTextNode<TEXT_NODE>(this, 4, mode);                      \
    }
DGN_THIRD_FOURTH(OdDgSectionMarker2d, OdDgTextNode2d)
DGN_THIRD_FOURTH(OdDgSectionMarker3d, OdDgTextNode3d)

#define DGN_FLIP_DEFINITIONS(C)                                \
    bool C::getFlip() const { return partOf(this).getFlip(); } \
    void C::setFlip(bool on) {                                 \
        assertWriteEnabled();                                  \
        partOf(this).setFlip(on);                              \
    }
DGN_FLIP_DEFINITIONS(OdDgArrowMarker2d)
DGN_FLIP_DEFINITIONS(OdDgArrowMarker3d)

#define DGN_RADIUS_DEFINITIONS(C)                                                \
    double C::getDetailRadius() const { return partOf(this).getDetailRadius(); } \
    void C::setDetailRadius(double value) {                                      \
        assertWriteEnabled();                                                    \
        partOf(this).setDetailRadius(value);                                     \
    }
DGN_RADIUS_DEFINITIONS(OdDgDetailMarker2d)
DGN_RADIUS_DEFINITIONS(OdDgDetailMarker3d)

#define DGN_TITLE_TEXTS_DEFINITIONS(C)                                                       \
    void C::setTexts(OdDgElement* first, OdDgElement* second) {                              \
        assertWriteEnabled();                                                                \
        OdDgElement* const nodes[] = {first, second};                                        \
        dgn::detailing::setSymbolTexts(partOf(this), nodes, 2, dgn::detailing::kTitleNode1); \
    }
DGN_TITLE_TEXTS_DEFINITIONS(OdDgTitleText2d)
DGN_TITLE_TEXTS_DEFINITIONS(OdDgTitleText3d)

#define DGN_SECTION_TEXTS_DEFINITIONS(C)                                                               \
    void C::setTexts(OdDgElement* first, OdDgElement* second, OdDgElement* third, OdDgElement* fourth, \
                     double sizeFactor) {                                                              \
        assertWriteEnabled();                                                                          \
        OdDgDetailingSymbolImpl& s = partOf(this);                                                     \
        OdDgElement* const nodes[] = {first, second, third, fourth};                                   \
        s.storeSizeFactor(sizeFactor);                                                                 \
        dgn::detailing::setSymbolTexts(s, nodes, 4, dgn::detailing::kSectionNode1);                    \
    }
DGN_SECTION_TEXTS_DEFINITIONS(OdDgSectionMarker2d)
DGN_SECTION_TEXTS_DEFINITIONS(OdDgSectionMarker3d)
