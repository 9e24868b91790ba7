#pragma once
// B-spline curves keep their poles (element type 21), knots (26) and weights (28) in component
// elements; the curve data knows which component holds each. The record body is kept as read
// until the B-spline family reads it.

#include "../elements/complex.h"

class EBSplineCurveComponents : public CDGElementComplexUnknown {
public:
    // The complex element's adding (its checks and errors), then the component's id kept by its
    // type; nothing is kept when the adding throws.
    OdDgElementId addComponent(OdDgElement* component) override;
    // The three ids read again from the component list, erased components passed over; a later
    // component of a type replaces an earlier one. OdError 63 for a component that is no element.
    void refreshComponentIds();

    OdDgElementId poles, knots, weights;

private:
    void keep(const OdDgElement* component, const OdDgElementId& id);
};
