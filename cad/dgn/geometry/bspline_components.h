#pragma once
// B-spline curves keep their poles (element type 21), knots (26) and weights (28) in component
// elements; the curve data knows which component holds each. The curve family (solids/) builds
// the record and the curve on this base; the geometry area reaches the curve's points through
// the three hooks, which answer nothing here.

#include "../elements/complex.h"

class EBSplineCurveComponents : public CDGComplexGeneral {
public:
    // The complex element's adding (its checks and errors), then the component's id kept by its
    // type; nothing is kept when the adding throws.
    OdDgElementId addComponent(OdDgElement* component) override;
    // The three ids read again from the component list, erased components passed over; a later
    // component of a type replaces an earlier one. OdError 63 for a component that is no element.
    void refreshComponentIds();
    // The components entered a database and have their ids there.
    void componentsAdded() override { refreshComponentIds(); }

    // The curve's points within the deviation; false when it has none.
    virtual bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    // The curve's start; false when it has none.
    virtual bool getFirstDefiningPoint(OdGePoint3d& point) const;
    virtual bool isClosedCurve() const { return false; }

    OdDgElementId poles, knots, weights;

private:
    void keep(const OdDgElement* component, const OdDgElementId& id);
};
