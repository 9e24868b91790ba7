// Symbology, text style and texts of detailing symbols.

#include "detailing/symbol_symbology.h"

#include <functional>

#include "detailing/symbol_components.h"
#include "geometry/chains.h"
#include "text/text_nodes.h"

namespace dgn::detailing {
namespace {

// Busy for the duration of a step the symbol takes on its own components.
class Busy {
public:
    // The former value is read before the flag is set and comes back in the destructor, also when
    // an exception leaves the scope. Guards can therefore nest: an inner one finds true and
    // restores true, and only the outermost returns the flag to false.
    explicit Busy(OdDgDetailingSymbolImpl& s) : s_(s), was_(s.isBusy()) { s_.setBusy(true); }
    ~Busy() { s_.setBusy(was_); }
    // Not copyable, since each copy would restore the flag once more, at the end of its own life.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    OdDgDetailingSymbolImpl& s_;
    bool was_;
};

// Line, arc, line string, shape and complex shape. Text nodes fail this test, which is how they
// keep their own colour, weight and line style.
bool curveType(OdUInt32 t) { return t == 3 || t == 16 || t == 4 || t == 6 || t == 14; }

// Each live component opened for write, in order.
void forEachComponent(OdDgDetailingSymbolImpl& symbol, const std::function<void(OdDgElement*)>& f) {
    ECell* cell = symbol.owner();
    if (!cell) return;
    // The ids are gathered first and opened afterwards, so that f never changes a component while
    // the iterator is still walking the cell. An id that does not open is skipped.
    std::vector<OdDgElementId> ids;
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        ids.push_back(it->currentId());
    for (const OdDgElementId& id : ids)
        if (OdDgElementPtr c = id.openElement(OdDg::kForWrite)) f(c.get());
}

// Callers pass only elements of type 14, which the cast relies on. Parts that are not graphics
// elements are passed over.
void forEachPart(OdDgElement* complexShape, const std::function<void(OdDgGraphicsElement*)>& f) {
    OdDgComplexShapePtr shape = OdDgComplexShape::cast(complexShape);
    std::vector<OdDgElementId> ids;
    for (OdDgElementIteratorPtr it = shape->createIterator(true, true); it && !it->isDone(); it->advance(true, true))
        ids.push_back(it->currentId());
    for (const OdDgElementId& id : ids)
        if (OdDgElementPtr p = id.openElement(OdDg::kForWrite))
            if (OdDgGraphicsElement* g = OdDgGraphicsElement::queryPtr(p.get()).get()) f(g);
}

// Colour, weight and line style: curves only; a complex shape and its parts.
void applyToCurves(OdDgDetailingSymbolImpl& symbol, const std::function<void(OdDgGraphicsElement*)>& set, bool fill,
                   OdUInt32 color) {
    forEachComponent(symbol, [&](OdDgElement* c) {
        const OdUInt32 t = c->getElementType();
        if (!curveType(t)) return;
        OdDgGraphicsElement* g = OdDgGraphicsElement::cast(c).get();
        set(g);
        // The parts of a complex shape are elements of their own and must be set one by one. The
        // fill goes to the shape alone, not to its parts.
        if (t == 14) forEachPart(c, set);
        if (fill && (t == 6 || t == 14)) setFillColor(c, color);
    });
    // Looks at the symbol's state and not at what was changed, so a symbol without a cell or
    // components is marked too if they were never found.
    if (!symbol.componentsFound()) symbol.setNeedsRelayout(true);
}

// Class and level: every graphics component; a complex shape's parts too.
void applyToGraphics(OdDgDetailingSymbolImpl& symbol, const std::function<void(OdDgGraphicsElement*)>& set) {
    forEachComponent(symbol, [&](OdDgElement* c) {
        // A query and not a cast: a component that is no graphics element gives null and is left
        // alone instead of raising an error.
        OdDgGraphicsElement* g = OdDgGraphicsElement::queryPtr(c).get();
        if (!g) return;
        set(g);
        if (c->getElementType() == 14) forEachPart(c, set);
    });
}

}  // namespace

// The colour is passed twice: the lambda sets it on the curves and parts, the last argument is the
// fill of shapes and complex shapes.
void applyColorToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 color) {
    applyToCurves(
        symbol, [&](OdDgGraphicsElement* g) { g->setColorIndex(color); }, true, color);
}

void applyWeightToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 weight) {
    applyToCurves(
        symbol, [&](OdDgGraphicsElement* g) { g->setLineWeight(static_cast<OdInt32>(weight)); }, false, 0);
}

void applyLineStyleToComponents(OdDgDetailingSymbolImpl& symbol, OdInt32 style) {
    applyToCurves(
        symbol, [&](OdDgGraphicsElement* g) { g->setLineStyleEntryId(style); }, false, 0);
}

void applyClassToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 elementClass) {
    applyToGraphics(symbol, [&](OdDgGraphicsElement* g) { g->setElementClass(elementClass); });
    // applyToGraphics does not mark the symbol itself, so the class change does it here; the level
    // change below leaves the flag alone.
    if (!symbol.componentsFound()) symbol.setNeedsRelayout(true);
}

void applyLevelEntryToComponents(OdDgDetailingSymbolImpl& symbol, OdUInt32 entryId) {
    applyToGraphics(symbol, [&](OdDgGraphicsElement* g) { g->setLevelEntryId(entryId); });
}

void applySymbologyToComponents(OdDgDetailingSymbolImpl& symbol, CDGElementGeneral::Symbology which, OdInt64 value) {
    using S = CDGElementGeneral::Symbology;
    // Colour, weight and line style need no busy guard here, as applyToCurves skips the text
    // nodes.
    switch (which) {
        case S::color: applyColorToComponents(symbol, static_cast<OdUInt32>(value)); break;
        case S::weight: applyWeightToComponents(symbol, static_cast<OdUInt32>(value)); break;
        case S::lineStyle: applyLineStyleToComponents(symbol, static_cast<OdInt32>(value)); break;
        // Busy while class and level pass on: both reach its text nodes, whose reactors would
        // take the change for one from outside.
        case S::elementClass: {
            Busy busy(symbol);
            applyClassToComponents(symbol, static_cast<OdUInt32>(value));
            break;
        }
        case S::level: {
            Busy busy(symbol);
            applyLevelEntryToComponents(symbol, static_cast<OdUInt32>(value));
            break;
        }
    }
}

void setSymbolTextStyle(OdDgDetailingSymbolImpl& symbol, const OdDgElementId& styleId) {
    {
        // The inner scope ends the access and then the busy state, in reverse order of
        // declaration, before relayoutComponents is called below.
        Busy busy(symbol);
        DetailingComponentAccess access(&symbol);
        forEachComponent(symbol, [&](OdDgElement* c) {
            // Stays empty for a component that is no text node, so the loop over the texts then
            // does nothing. For a node, the texts are opened only after its iterator is gone.
            std::vector<OdDgElementId> texts;
            if (OdDgTextNode2dPtr n2 = OdDgTextNode2d::queryPtr(c)) {
                n2->applyTextStyle(styleId);
                for (OdDgElementIteratorPtr it = n2->createIterator(); it && !it->isDone(); it->advance(true, true))
                    texts.push_back(it->currentId());
            } else if (OdDgTextNode3dPtr n3 = OdDgTextNode3d::queryPtr(c)) {
                n3->applyTextStyle(styleId);
                for (OdDgElementIteratorPtr it = n3->createIterator(); it && !it->isDone(); it->advance(true, true))
                    texts.push_back(it->currentId());
            }
            for (const OdDgElementId& id : texts) {
                OdDgElementPtr t = id.openElement(OdDg::kForWrite);
                if (OdDgText2dPtr t2 = OdDgText2d::queryPtr(t.get()))
                    t2->applyTextStyle(styleId);
                else if (OdDgText3dPtr t3 = OdDgText3d::queryPtr(t.get()))
                    t3->applyTextStyle(styleId);
            }
        });
        // Set whether or not a text node was found, and before relayoutComponents, so that the
        // symbol is already marked when that runs.
        symbol.setNeedsRelayout(true);
    }
    symbol.relayoutComponents(false, true);
}

// Works in two passes: first the nodes that lose their place are erased, then the given ones are
// added and take their roles. The pointers in nodes may be null, but the array must hold count
// entries.
void setSymbolTexts(OdDgDetailingSymbolImpl& symbol, OdDgElement* const* nodes, size_t count, size_t firstRole) {
    ECell* cell = symbol.owner();
    if (!cell) return;
    {
        Busy busy(symbol);
        DetailingComponentAccess access(&symbol);
        // The roles must be known before the first roleId below, since both passes compare the
        // given nodes with what the roles hold.
        symbol.findComponents(false, false);
        // A node given again in another role (two nodes swapped) changes its role and stays.
        auto given = [&](const OdDgElementId& id) {
            // With A and B in the two roles and B, A given, the first pass finds each old node in
            // the list and erases neither; the second then only swaps the ids.
            for (size_t j = 0; j < count; ++j)
                if (nodes[j] && nodes[j]->elementId() == id) return true;
            return false;
        };
        for (size_t i = 0; i < count; ++i) {
            const OdDgElementId old = symbol.roleId(firstRole + i);
            // An old node is erased only when a different node takes its role and it is not given
            // for another one. An empty role or a null entry erases nothing.
            if (old.isNull() || !nodes[i] || nodes[i]->elementId() == old || given(old)) continue;
            if (OdDgElementPtr e = old.openElement(OdDg::kForWrite)) e->erase(true);
        }
        for (size_t i = 0; i < count; ++i) {
            OdDgElement* node = nodes[i];
            if (!node) continue;
            const OdDgElementId old = symbol.roleId(firstRole + i);
            // The null check matters for a node not yet in the database: its null id would
            // otherwise equal that of an empty role, and the node would never be added.
            if (old.isNotNull() && node->elementId() == old) continue;
            // A node that is already one of the symbol's components only changes its role.
            if (!(node->elementId().isNotNull() && cell->containsComponent(node->elementId()))) {
                const OdDgElementId added = cell->addComponent(node);
                (void)added;
            }
            // The id is read again here because a new node has one only after addComponent.
            symbol.setRoleId(firstRole + i, node->elementId());
        }
        // Comes after the roles are filled, because createRoleComponent makes an element only for
        // an empty role; earlier it would make nodes in places the given ones are about to take. A
        // kind may have no such hook.
        if (auto create = kindHooks(symbol.getSymbolType()).createMissing) create(symbol);
        symbol.setNeedsRelayout(true);
        symbol.setReactorRefresh(true);
    }
    // Called outside the scope above, with the busy flag back at its former value and both marks
    // set.
    symbol.relayoutComponents(false, true);
}

}  // namespace dgn::detailing
