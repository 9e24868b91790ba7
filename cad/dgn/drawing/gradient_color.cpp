#include "gradient_color.h"

#include "../linkages/fill_pattern_linkages.h"

namespace dgn {

namespace {
OdCmEntityColor white() { return OdCmEntityColor(255, 255, 255); }
}  // namespace

OdCmEntityColor gradientKeyColor(const OdDgGradientFillLinkage&, double) { return white(); }
OdCmEntityColor linearGradientColor(const OdDgGradientFillLinkage&, const OdGePoint2d&) { return white(); }
OdCmEntityColor curvedGradientColor(const OdDgGradientFillLinkage&, const OdGePoint2d&) { return white(); }
OdCmEntityColor cylindricalGradientColor(const OdDgGradientFillLinkage&, const OdGePoint2d&) { return white(); }
OdCmEntityColor sphericalGradientColor(const OdDgGradientFillLinkage&, const OdGePoint2d&) { return white(); }
OdCmEntityColor gradientColorAt(const OdDgGradientFillLinkage*, const OdGePoint2d&) { return white(); }

}  // namespace dgn
