#pragma once
// What a dimension's drawing changes on the way and puts back when it ends, however it ends: the
// traits' colour, line style and weight (around a proxy cell or a terminator cell), and a model
// transform pushed for a cell's placement.

#include "cadkit/gi_drawable.h"
#include "cadkit/gi_traits.h"

namespace dgn::dimdraw {

class TraitsScope {
public:
    explicit TraitsScope(OdGiSubEntityTraits& t)
        : traits_(t), color_(t.trueColor()), lineType_(t.lineType()), weight_(t.lineWeight()) {}
    ~TraitsScope() {
        traits_.setTrueColor(color_);
        traits_.setLineWeight(weight_);
        traits_.setLineType(lineType_);
    }
    TraitsScope(const TraitsScope&) = delete;
    TraitsScope& operator=(const TraitsScope&) = delete;

private:
    OdGiSubEntityTraits& traits_;
    OdCmEntityColor color_;
    OdDbStub* lineType_;
    OdDb_LineWeight weight_;
};

class TransformScope {
public:
    TransformScope(OdGiGeometry& g, const OdGeMatrix3d& m) : g_(g) { g_.pushModelTransform(m); }
    ~TransformScope() { g_.popModelTransform(); }
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;

private:
    OdGiGeometry& g_;
};

}  // namespace dgn::dimdraw
