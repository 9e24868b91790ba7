#pragma once
// Detailing symbols: title texts, section markers, arrow markers and detail markers, each in 2D
// and 3D. A symbol is a cell (type 2) whose components are its graphics; what makes it a symbol
// lives in the cell's X-attributes: the symbol records (handler 0x57000000, symbol_xattr.h) for
// its kind and properties, one link-node record (0x56F50000) for each node of its design links,
// and a companion record (0x56EC0000).
//
// A loaded cell becomes a symbol when its first symbol record names a type of 1 to 4. The symbol
// reads its records when first asked (so a load, a copy of its record and X-attributes, or a
// clone all come to the same), and before its record is written it writes back what changed:
// the properties when they differ from what was read by more than 1e-10 (or a record kind was
// missing), the links when they are not equal to the links read. Unchanged, nothing is
// rewritten, so a file goes back byte for byte.
//
// Components play roles by their element type, in the order they come (the first of a type
// takes the first free role of that type):
//   title text      line, text node 1, text node 2
//   section marker  line, arc, text nodes 1 to 4
//   arrow marker    line, leader line string, circle arc, complex shape, arrow-head shape,
//                   text node 1, text node 2
//   detail marker   line, leader line string, two arcs, text node 1, text node 2
// A component keeps the role it was given while it stays in the list, so one that a symbol
// created or was given later does not trade places with an older one of its type.
//
// findComponents and relayoutComponents share one envelope for every kind (busy flag, roles,
// surplus erased and missing components created in create mode, notifications, reactors and
// flags); what differs per kind is in its SymbolKindHooks.
//
// Outside the symbol's own operations its component list is closed: through the symbol classes
// its cell name reads empty and cannot be set, components cannot be added and no iterator is
// given. The symbol's own steps open it for their duration (withComponentAccess).

#include <vector>

#include "../cells/cell_classes.h"
#include "../cells/cells.h"
#include "../cells/link_nodes.h"
#include "../elements/element_id.h"
#include "../text/text_nodes.h"
#include "symbol_xattr.h"

class OdDgDetailingSymbolImpl;

namespace dgn::detailing {
enum SymbolType : OdUInt32 { kSectionMarker = 1, kTitleText = 2, kArrowMarker = 3, kDetailMarker = 4 };
// The code a symbol record carries for a type: 15 section marker, 12 arrow or detail marker,
// 3 title text.
OdUInt16 codeForSymbolType(OdUInt32 type);
// The element types of a kind's roles, in role order (empty for another type).
const std::vector<OdUInt32>& roleTypes(OdUInt32 type);
// The symbol part of an element, or null.
OdDgDetailingSymbolImpl* symbolOf(const OdDgElement* element);
// Gives the element the fill colour: every fill colour linkage it has takes the colour (the other
// linkages of that primary id stay as they are, in order); without one, one is added.
void setFillColor(OdDgElement* element, OdUInt32 color);

// What one kind adds to the shared envelopes of findComponents and relayoutComponents. A hook
// left null does nothing.
struct SymbolKindHooks {
    // In create mode, after the roles were found and surplus components erased: creates the
    // kind's missing components in its own order (symbol_components.h).
    void (*createMissing)(OdDgDetailingSymbolImpl& symbol) = nullptr;
    // Places the components. The symbol is busy, its component list open and its roles found in
    // create mode. Answers the components to send a modified notification, in order, when the
    // relayout notifies (after the reactors were attached).
    std::vector<OdDgElementId> (*layout)(OdDgDetailingSymbolImpl& symbol, bool notify, bool relayoutTexts) = nullptr;
};
// The hooks of a symbol type (no hooks for an unknown type).
const SymbolKindHooks& kindHooks(OdUInt32 type);
}  // namespace dgn::detailing

// What every detailing symbol holds beside its cell: properties, links, state flags and the
// element ids of its components by role.
class OdDgDetailingSymbolImpl {
public:
    OdDgDetailingSymbolImpl(ECell* owner, OdUInt32 symbolType);
    virtual ~OdDgDetailingSymbolImpl();
    OdDgDetailingSymbolImpl(const OdDgDetailingSymbolImpl&) = delete;
    OdDgDetailingSymbolImpl& operator=(const OdDgDetailingSymbolImpl&) = delete;

    OdUInt32 getSymbolType() const { return type_; }
    ECell* owner() const { return owner_; }

    // Reads the links and properties again from the X-attributes, clears the needs-relayout flag
    // and asks for the reactors again: after a load or a copy. Always true.
    bool refreshAfterCopy();
    // The records into the links, properties and their stored copies. The lists are filled
    // afresh, so reading twice gives the links once.
    void readSymbolData();
    // The records from the links and properties where they differ from what was read.
    void writeBackSymbolData();
    // Reads the records the first time the symbol is asked anything.
    void ensureRead();
    // The owner read a new record: its X-attributes are read again when next asked.
    void forgetRead() { read_ = false; }

    // Fills the role ids from the components: a component keeps the role it had, the others take
    // the first free role of their type in list order. In create mode the components-found flag
    // is set, surplus components (no free role) are erased and the kind creates what is missing;
    // with notify every component visited is sent a modified notification. Always true.
    bool findComponents(bool create, bool notify);
    // While the needs-relayout flag is set: the roles found in create mode, the kind's layout,
    // the reactors attached when asked, the notifications, the components-found flag set and
    // the needs-relayout flag cleared. The busy flag is as it was afterwards, also on an error.
    void relayoutComponents(bool notify, bool relayoutTexts);
    // Every text node component and each of its texts carries one detailing reactor.
    void attachTextReactors();

    bool isBusy() const { return busy_; }
    void setBusy(bool on) { busy_ = on; }
    bool needsRelayout() const { return needsRelayout_; }
    void setNeedsRelayout(bool on) { needsRelayout_ = on; }
    bool needsReactorRefresh() const { return reactorRefresh_; }
    void setReactorRefresh(bool on) { reactorRefresh_ = on; }
    bool componentsFound() const { return componentsFound_; }
    void setComponentsFound(bool on) { componentsFound_ = on; }
    bool componentAccess() const { return access_; }
    void setComponentAccess(bool on) { access_ = on; }

    // Properties. Section markers relay out on every new size factor; arrow and detail markers
    // only when it moves by more than 1e-10 (the same for the detail radius, and any change of
    // the flip flag of an arrow marker). The other kinds only store the value.
    double getSizeFactor();
    void setSizeFactor(double value);
    // The value alone, no relayout (the texts' setters lay out afterwards).
    void storeSizeFactor(double value) {
        ensureRead();
        sizeFactor_ = value;
    }
    double getDetailRadius();
    void setDetailRadius(double value);
    bool getFlip();
    void setFlip(bool on);
    bool getUseSymbolScale();
    void setUseSymbolScale(bool on);
    double getSymbolScale();
    // Stores the scale and rescales the cell about its origin by new / old (the axes and the
    // components); an old scale of 0, a ratio that is not finite or a singular matrix only stores
    // the value.
    void setSymbolScale(double scale);

    OdUInt32 getLinkCount();
    // The node itself (shared); empty past the count.
    OdDgLinkNodePtr getLink(OdUInt32 index);
    void addLink(const OdDgLinkNodePtr& link);
    // Nothing past the count.
    void removeLink(OdUInt32 index);

    // The detail radius times the factor; the new radius. Inside a change of units (the load's
    // among them) its stored copy goes with it, so the record is left as it was; a user's scale
    // is a change the record takes.
    double scaleLengths(double factor);
    // The factor from the records' units to the model's current ones: the element's own at the
    // read, times each change of units since. The detail radius goes back into a record divided
    // by it.
    double unitScale() const { return unitScale_; }
    // A copy whose records were written by a source with that unit scale: its lengths read from
    // them are scaled into the source's units.
    void takeUnitScale(double scale);

    // The id of the role's component: text node `n` (1 to 4), after the roles are found again.
    OdDgElementId textNodeId(int n);
    const std::vector<OdDgElementId>& componentIds() const { return roles_; }
    // The component in a role (an index into roleTypes), null when absent or past the roles.
    OdDgElementId roleId(size_t role) const { return role < roles_.size() ? roles_[role] : OdDgElementId(); }
    void setRoleId(size_t role, const OdDgElementId& id) {
        if (role < roles_.size()) roles_[role] = id;
    }

    // Whether the last read found each record kind.
    bool sizeRecordRead() const { return kind1Read_; }
    bool symbolRecordRead() const { return kind2Read_; }

private:
    bool relayOutAfter(bool changedValue);

    ECell* owner_;
    OdUInt32 type_;
    std::vector<OdDgLinkNodePtr> links_, storedLinks_;
    OdString rootName_;
    double symbolScale_ = 1.0;
    bool useSymbolScale_ = false;
    double storedSymbolScale_ = 1.0;
    bool storedUseSymbolScale_ = false;
    double storedSizeFactor_ = 1.0;
    double storedDetailRadius_ = 1.0;
    bool storedFlip_ = false;
    double sizeFactor_ = 1.0;
    double detailRadius_ = 1.0;
    bool flip_ = false;
    bool kind2Read_ = false;
    bool kind1Read_ = false;
    bool busy_ = false;
    bool needsRelayout_ = false;
    bool reactorRefresh_ = true;
    bool componentsFound_ = false;
    bool access_ = false;
    bool read_ = false;
    double unitScale_ = 1.0;
    // The detail radius as the record holds it.
    double recordDetailRadius_ = 1.0;
    std::vector<OdDgElementId> roles_;
};

// Opens a symbol's component list for one of its own steps and closes it again.
class DetailingComponentAccess {
public:
    explicit DetailingComponentAccess(OdDgDetailingSymbolImpl* symbol)
        : symbol_(symbol), was_(symbol ? symbol->componentAccess() : false) {
        if (symbol_) symbol_->setComponentAccess(true);
    }
    ~DetailingComponentAccess() {
        if (symbol_) symbol_->setComponentAccess(was_);
    }
    DetailingComponentAccess(const DetailingComponentAccess&) = delete;
    DetailingComponentAccess& operator=(const DetailingComponentAccess&) = delete;

private:
    OdDgDetailingSymbolImpl* symbol_;
    bool was_;
};

namespace dgn::detailing {
// The symbol's own symbology reaching its components (symbol_symbology.h).
void applySymbologyToComponents(OdDgDetailingSymbolImpl& symbol, CDGElementGeneral::Symbology which, OdInt64 value);
}  // namespace dgn::detailing

// The cell implementation of one kind and dimension with its symbol part.
template <class Cell, OdUInt32 Type>
class DetailingSymbolCell : public Cell, public OdDgDetailingSymbolImpl {
public:
    DetailingSymbolCell() : OdDgDetailingSymbolImpl(this, Type) {}
    OdResult readData(OdDgFiler* filer) override {
        forgetRead();
        return Cell::readData(filer);
    }
    // The symbol lays itself out and writes back its records before its record is written.
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override {
        relayoutComponents(true, true);
        writeBackSymbolData();
        Cell::prepareHeaderForWrite(linkageOffset, recordSize);
    }
    OdResult scaleBy(double factor) override {
        scaleLengths(factor);
        return Cell::scaleBy(factor);
    }
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    void symbologySet(CDGElementGeneral::Symbology which, OdInt64 value) override {
        dgn::detailing::applySymbologyToComponents(*this, which, value);
    }
};

#define DGN_DETAILING_IMPL(N, CELL, TYPE) \
    class N : public DetailingSymbolCell<CELL, TYPE> {};
DGN_DETAILING_IMPL(OdDgSectionMarker2dImpl, ECell2D, 1)
DGN_DETAILING_IMPL(OdDgSectionMarker3dImpl, ECell3D, 1)
DGN_DETAILING_IMPL(OdDgTitleText2dImpl, ECell2D, 2)
DGN_DETAILING_IMPL(OdDgTitleText3dImpl, ECell3D, 2)
DGN_DETAILING_IMPL(OdDgArrowMarker2dImpl, ECell2D, 3)
DGN_DETAILING_IMPL(OdDgArrowMarker3dImpl, ECell3D, 3)
DGN_DETAILING_IMPL(OdDgDetailMarker2dImpl, ECell2D, 4)
DGN_DETAILING_IMPL(OdDgDetailMarker3dImpl, ECell3D, 4)
#undef DGN_DETAILING_IMPL

// What every detailing symbol answers, whatever its kind. The setters run the write check first.
class OdDgDetailingSymbol {
public:
    virtual ~OdDgDetailingSymbol() = default;
    virtual OdUInt32 getSymbolType() const = 0;
    virtual OdUInt32 getLinkCount() const = 0;
    virtual OdDgLinkNodePtr getLink(OdUInt32 index) const = 0;
    virtual void addLink(const OdDgLinkNodePtr& link) = 0;
    virtual void removeLink(OdUInt32 index) = 0;
    // Every text node component takes the text style (its values through the text area).
    virtual void setTextStyle(const OdDgElementId& textStyleId) = 0;
    virtual bool getUseSymbolScale() const = 0;
    virtual void setUseSymbolScale(bool on) = 0;
    virtual double getSymbolScale() const = 0;
    virtual void setSymbolScale(double scale) = 0;
};

class OdDgDetailingSymbolCellHeader2d : public OdDgCellHeader2d {
    ODDG_RX_FAMILY(OdDgDetailingSymbolCellHeader2d, ABST)
public:
    typedef OdGePoint2d SymbolPoint;
    typedef OdGeMatrix2d SymbolMatrix;
};
class OdDgDetailingSymbolCellHeader3d : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgDetailingSymbolCellHeader3d, ABST)
public:
    typedef OdGePoint3d SymbolPoint;
    typedef OdGeMatrix3d SymbolMatrix;
};

// The cell's origin and transformation set as a symbol moves (symbol_edits.h): title texts and
// section markers are marked for relayout as a move or a scale asks; arrow and detail markers
// keep their leader where it was.
#define DGN_DETAILING_EDIT_MEMBERS(BASE)             \
    void setOrigin(const BASE::SymbolPoint& origin); \
    OdResult setTransformation(const BASE::SymbolMatrix& transformation);

// Leader points of arrow and detail markers (marker_frame.h); the setters are writes.
#define DGN_LEADER_MEMBERS(POINT)                        \
    OdUInt32 getLeaderPointCount() const;                \
    POINT getLeaderPoint(OdUInt32 index) const;          \
    void setLeaderPoint(OdUInt32 index, const POINT& p); \
    void addLeaderPoint(const POINT& p);                 \
    void removeLeaderPoint(OdUInt32 index);
// The texts and parameters of an arrow marker installed, the missing components made, then laid
// out (arrow_marker.h).
#define DGN_ARROW_TEXTS_MEMBERS(TEXT_NODE) \
    void setTexts(TEXT_NODE* text1, TEXT_NODE* text2, double sizeFactor, bool flip);
// The same for a detail marker, and its bubble origin (detail_marker.h).
#define DGN_DETAIL_TEXTS_MEMBERS(TEXT_NODE, POINT)                                       \
    void setTexts(TEXT_NODE* text1, TEXT_NODE* text2, double sizeFactor, double radius); \
    POINT getBubbleOrigin() const;                                                       \
    void setBubbleOrigin(const POINT& p);

// Members of the eight classes. The cell's own drawing, extents and explode run after the
// symbol's relayout with the component list open; the list's public operations are closed.
#define DGN_DETAILING_MEMBERS(TEXT_NODE)                                                          \
public:                                                                                           \
    OdUInt32 getSymbolType() const override;                                                      \
    OdUInt32 getLinkCount() const override;                                                       \
    OdDgLinkNodePtr getLink(OdUInt32 index) const override;                                       \
    void addLink(const OdDgLinkNodePtr& link) override;                                           \
    void removeLink(OdUInt32 index) override;                                                     \
    void setTextStyle(const OdDgElementId& textStyleId) override;                                 \
    bool getUseSymbolScale() const override;                                                      \
    void setUseSymbolScale(bool on) override;                                                     \
    double getSymbolScale() const override;                                                       \
    void setSymbolScale(double scale) override;                                                   \
    /* A copy with copies of its components and its records, its links read back from them. */    \
    OdRxObjectPtr clone() const override;                                                         \
    bool subWorldDraw(OdGiWorldDraw* draw) const override;                                        \
    OdResult calculateExtents(OdGeExtents3d& extents) const override;                             \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;                             \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;                   \
    OdString getName() const;                                                                     \
    void setName(const OdString& name);                                                           \
    void addComponent(OdDgElement* component);                                                    \
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const; \
    OdSmartPtr<TEXT_NODE> getFirstTextNode(OdDg::OpenMode mode = OdDg::kForRead) const;           \
    OdSmartPtr<TEXT_NODE> getSecondTextNode(OdDg::OpenMode mode = OdDg::kForRead) const;          \
    OdDgDetailingSymbolImpl* symbolImpl() const;

#define DGN_DETAILING_SIZE_MEMBERS \
    double getSizeFactor() const;  \
    void setSizeFactor(double value);

#define DGN_DETAILING_CLASS(N, BASE, SUBTYPE, TEXT_NODE, EXTRA) \
    class N : public BASE, public OdDgDetailingSymbol {         \
        ODDG_RX_FAMILY(N, ELEM)                                 \
        DGN_ELEMENT_PAIR(2, SUBTYPE)                            \
        DGN_DETAILING_MEMBERS(TEXT_NODE)                        \
        DGN_DETAILING_EDIT_MEMBERS(BASE)                        \
        EXTRA                                                   \
    };                                                          \
    typedef OdSmartPtr<N> N##Ptr;

#define DGN_TEXT_NODES_3_4(TEXT_NODE)                                                   \
    OdSmartPtr<TEXT_NODE> getThirdTextNode(OdDg::OpenMode mode = OdDg::kForRead) const; \
    OdSmartPtr<TEXT_NODE> getFourthTextNode(OdDg::OpenMode mode = OdDg::kForRead) const;
#define DGN_FLIP_MEMBERS  \
    bool getFlip() const; \
    void setFlip(bool on);
#define DGN_RADIUS_MEMBERS          \
    double getDetailRadius() const; \
    void setDetailRadius(double value);

// The write check, then the text nodes replaced (a null node keeps the one there), the missing
// components created and the symbol laid out again.
#define DGN_TITLE_SET_TEXTS void setTexts(OdDgElement* first, OdDgElement* second);
#define DGN_SECTION_SET_TEXTS \
    void setTexts(OdDgElement* first, OdDgElement* second, OdDgElement* third, OdDgElement* fourth, double sizeFactor);

DGN_DETAILING_CLASS(OdDgTitleText2d, OdDgDetailingSymbolCellHeader2d, 12, OdDgTextNode2d, DGN_TITLE_SET_TEXTS)
DGN_DETAILING_CLASS(OdDgTitleText3d, OdDgDetailingSymbolCellHeader3d, 13, OdDgTextNode3d, DGN_TITLE_SET_TEXTS)
DGN_DETAILING_CLASS(OdDgSectionMarker2d, OdDgDetailingSymbolCellHeader2d, 14, OdDgTextNode2d,
                    DGN_TEXT_NODES_3_4(OdDgTextNode2d) DGN_DETAILING_SIZE_MEMBERS DGN_SECTION_SET_TEXTS)
DGN_DETAILING_CLASS(OdDgSectionMarker3d, OdDgDetailingSymbolCellHeader3d, 15, OdDgTextNode3d,
                    DGN_TEXT_NODES_3_4(OdDgTextNode3d) DGN_DETAILING_SIZE_MEMBERS DGN_SECTION_SET_TEXTS)
DGN_DETAILING_CLASS(OdDgArrowMarker2d, OdDgDetailingSymbolCellHeader2d, 16, OdDgTextNode2d,
                    DGN_DETAILING_SIZE_MEMBERS DGN_FLIP_MEMBERS DGN_LEADER_MEMBERS(OdGePoint2d)
                        DGN_ARROW_TEXTS_MEMBERS(OdDgTextNode2d))
DGN_DETAILING_CLASS(OdDgArrowMarker3d, OdDgDetailingSymbolCellHeader3d, 17, OdDgTextNode3d,
                    DGN_DETAILING_SIZE_MEMBERS DGN_FLIP_MEMBERS DGN_LEADER_MEMBERS(OdGePoint3d)
                        DGN_ARROW_TEXTS_MEMBERS(OdDgTextNode3d))
DGN_DETAILING_CLASS(OdDgDetailMarker2d, OdDgDetailingSymbolCellHeader2d, 18, OdDgTextNode2d,
                    DGN_DETAILING_SIZE_MEMBERS DGN_RADIUS_MEMBERS DGN_LEADER_MEMBERS(OdGePoint2d)
                        DGN_DETAIL_TEXTS_MEMBERS(OdDgTextNode2d, OdGePoint2d))
DGN_DETAILING_CLASS(OdDgDetailMarker3d, OdDgDetailingSymbolCellHeader3d, 19, OdDgTextNode3d,
                    DGN_DETAILING_SIZE_MEMBERS DGN_RADIUS_MEMBERS DGN_LEADER_MEMBERS(OdGePoint3d)
                        DGN_DETAIL_TEXTS_MEMBERS(OdDgTextNode3d, OdGePoint3d))
#undef DGN_DETAILING_CLASS
#undef DGN_DETAILING_MEMBERS

// The reactor each text node component of a symbol and each of its texts carries: a change made
// there while the symbol is not busy marks the symbol for relayout. The symbol is the first cell
// up the element's owners.
class OdDgDetailingSymbolReactor : public OdDgElementReactor {
public:
    static OdSmartPtr<OdDgDetailingSymbolReactor> create();
    // The element's first change since it was last marked modified.
    void openedForWrite(const OdDgElement* element) override;
    void modified(const OdDgElement* element) override;
    OdDgElementId watchedElementId;
    bool foreignChange = false;
};
typedef OdSmartPtr<OdDgDetailingSymbolReactor> OdDgDetailingSymbolReactorPtr;
