// New components of a detailing symbol.

#include "detailing/symbol_components.h"

#include "geometry/chains.h"
#include "geometry/elements.h"

namespace dgn::detailing {

void copySymbology(const CDGElementGeneral& symbolCell, OdDgElement* component) {
    OdDgGraphicsElement* to = OdDgGraphicsElement::queryPtr(component).get();
    if (!to) return;
    const CDGDispHeader& from = symbolCell.header();
    to->setColorIndex(from.getColorIndex());
    to->setLineStyleEntryId(from.getLineStyleEntryId());
    to->setLevelEntryId(from.level);
    to->setLineWeight(from.getLineWeight());
    to->setElementClass(from.getElementClass());
}

OdDgElementPtr newComponentOfType(OdUInt32 elementType, bool threeD) {
    switch (elementType) {
        case 3: return threeD ? OdDgElementPtr(OdDgLine3d::createObject()) : OdDgElementPtr(OdDgLine2d::createObject());
        case 4:
            return threeD ? OdDgElementPtr(OdDgLineString3d::createObject())
                          : OdDgElementPtr(OdDgLineString2d::createObject());
        case 6:
            return threeD ? OdDgElementPtr(OdDgShape3d::createObject()) : OdDgElementPtr(OdDgShape2d::createObject());
        case 14: return OdDgElementPtr(OdDgComplexShape::createObject());
        case 16: return threeD ? OdDgElementPtr(OdDgArc3d::createObject()) : OdDgElementPtr(OdDgArc2d::createObject());
        default: return OdDgElementPtr();
    }
}

OdDgElementId addSymbolComponent(OdDgDetailingSymbolImpl& symbol, OdDgElement* component, size_t role) {
    ECell* cell = symbol.owner();
    if (!cell || !component) return OdDgElementId();
    copySymbology(*cell, component);
    OdDgElementId id = cell->addComponent(component);
    // A symbol not yet in a database keeps the component pending under a local id.
    if (id.isNull()) id = component->elementId();
    symbol.setRoleId(role, id);
    return id;
}

OdDgElementId createRoleComponent(OdDgDetailingSymbolImpl& symbol, size_t role) {
    if (symbol.roleId(role).isNotNull()) return symbol.roleId(role);
    const std::vector<OdUInt32>& types = roleTypes(symbol.getSymbolType());
    if (role >= types.size() || !symbol.owner()) return OdDgElementId();
    OdDgElementPtr component = newComponentOfType(types[role], symbol.owner()->threeD());
    if (!component) return OdDgElementId();
    return addSymbolComponent(symbol, component.get(), role);
}

}  // namespace dgn::detailing
