/*
 * Keeps three component ids of a B-spline curve in step with its component list: they are set as a
 * component is added and can be set again by walking the list. The two curve hooks answer that
 * there are no points, so a derived class has to supply them.
 */
#include "geometry/bspline_components.h"

void EBSplineCurveComponents::keep(const OdDgElement* component, const OdDgElementId& id) {
    switch (component->getElementType()) {
        case 21: poles = id; break;
        case 26: knots = id; break;
        case 28: weights = id; break;
        default: break;
    }
}

OdDgElementId EBSplineCurveComponents::addComponent(OdDgElement* component) {
    const OdDgElementId added = CDGComplexGeneral::addComponent(component);
    // A null id from the adding falls back to the component's own id.
    if (component) keep(component, added.isNull() ? component->elementId() : added);
    return added;
}

void EBSplineCurveComponents::refreshComponentIds() {
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementId id = it->currentId();
        const OdRxObjectPtr opened(id.openElement(OdDg::kForRead).get());
        if (!opened) continue;
        const OdDgElementPtr element = OdDgElement::cast(opened.get());
        keep(element.get(), id);
    }
}

bool EBSplineCurveComponents::getStrokePoints(OdGePoint3dArray& out, double) const {
    out.clear();
    return false;
}

bool EBSplineCurveComponents::getFirstDefiningPoint(OdGePoint3d&) const { return false; }
