#pragma once
// The colour of a gradient fill at a point of the fill's unit square, one evaluator per gradient
// shape (linear; curved, for two modes; cylindrical; spherical), each answering an RGB entity
// colour. The point is turned by minus the linkage's angle about the square's centre and scaled
// back into the square, a shape parameter t is taken there (inverted by the invert flag), and t is
// blended between the two keys around it.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"

class OdDgGradientFillLinkage;

namespace dgn {

// The gradient modes the evaluators serve; any other mode draws white.
namespace gradientmode {
constexpr OdUInt16 kLinear = 1;
constexpr OdUInt16 kCurved = 2;
constexpr OdUInt16 kCylindrical = 3;
constexpr OdUInt16 kSpherical = 4;
constexpr OdUInt16 kCurvedAlt = 5;
}  // namespace gradientmode

OdCmEntityColor linearGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor curvedGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor cylindricalGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);
OdCmEntityColor sphericalGradientColor(const OdDgGradientFillLinkage& gradient, const OdGePoint2d& point);

// The colour of the key blend at parameter t (white without keys). Channels are rounded half up
// and held to 0..255, also where t lies beyond the last key.
OdCmEntityColor gradientKeyColor(const OdDgGradientFillLinkage& gradient, double t);

// The colour at a point of the unit square: x and y held to 0..1 (NaN taken as 0), the evaluator
// chosen by the mode; white for another mode or a null linkage.
OdCmEntityColor gradientColorAt(const OdDgGradientFillLinkage* gradient, const OdGePoint2d& point);

}  // namespace dgn
