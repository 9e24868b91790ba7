#pragma once
// The colour of a gradient fill at a point of the fill's unit square, one evaluator per gradient
// shape (linear; curved, for two modes; cylindrical; spherical), each answering an RGB entity
// colour. The point is turned by minus the linkage's angle about the square's centre and scaled
// back into the square, a shape parameter t is taken there (inverted by the invert flag), and t is
// blended between the two keys around it.

#include <cstddef>
#include <vector>

#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"
#include "../linkages/fill_pattern_linkages.h"

namespace dgn {

// The gradient modes the evaluators serve; any other mode draws white.
namespace gradientmode {
constexpr OdUInt16 kLinear = 1;
constexpr OdUInt16 kCurved = 2;
constexpr OdUInt16 kCylindrical = 3;
constexpr OdUInt16 kSpherical = 4;
constexpr OdUInt16 kCurvedAlt = 5;
}  // namespace gradientmode

// A gradient's mode, angle, invert flag and keys, taken once so that many points are evaluated
// without asking the linkage again. The key walk finds the first key whose fraction is at least t
// through a running maximum of the fractions, so a point costs the logarithm of the key count
// whatever order the keys are in.
class GradientEvaluator {
public:
    explicit GradientEvaluator(const OdDgGradientFillLinkage& gradient);
    // Keys without a linkage: the blend alone (gradientKeyColor).
    GradientEvaluator(const GradientKey* keys, std::size_t count, bool invert = false);

    OdCmEntityColor linear(const OdGePoint2d& point) const;
    OdCmEntityColor curved(const OdGePoint2d& point) const;
    OdCmEntityColor cylindrical(const OdGePoint2d& point) const;
    OdCmEntityColor spherical(const OdGePoint2d& point) const;
    // By the mode; white for a mode without an evaluator.
    OdCmEntityColor colorAt(const OdGePoint2d& point) const;
    // The key blend at t, after the invert flag (white without keys). Channels are rounded half up
    // and held to 0..255, also where t lies beyond the last key; a t that is not a number reads 0.
    OdCmEntityColor blend(double t) const;

private:
    void index();
    // The point turned by minus the angle about (0.5, 0.5) and scaled back into the unit square.
    OdGePoint2d place(const OdGePoint2d& point) const;

    OdUInt16 mode_ = 0;
    double angle_ = 0.0;
    bool invert_ = false;
    std::vector<GradientKey> keys_;
    std::vector<double> reach_;  // the largest fraction among keys 0..i (fractions that are not numbers left out)
};

OdCmEntityColor linearGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor curvedGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor cylindricalGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor sphericalGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);

// The key blend of the keys at t (invert not applied).
OdCmEntityColor gradientKeyColor(const GradientKey* keys, std::size_t count, double t);

// The colour at a point of the unit square: x and y held to 0..1 (a coordinate that is not a
// number reads 0), the evaluator chosen by the mode; white for another mode or a null linkage.
OdCmEntityColor gradientColorAt(const OdDgGradientFillLinkage* gradient, const OdGePoint2d& point);

}  // namespace dgn
