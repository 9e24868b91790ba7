#pragma once
// The Akima spline a curve element is stroked through: its first two and last two vertices only
// shape the end tangents, the curve runs from the third vertex to the third-last.

#include <vector>

#include "cadkit/db_overrules.h"
#include "cadkit/ge_basic.h"

namespace dgn {

// The coefficients of one coordinate on each interval i (2 to N-4): the value y[i], the tangent
// t[i], the quadratic and the cubic coefficient, over the chord lengths h. Where two neighbouring
// slopes weigh nothing (w1 + w2 = 0) the tangent is the mean of the slope of the interval starting
// at the vertex and of the next one. A zero chord gives slope and coefficients 0.
struct AkimaCoefficients {
    std::vector<double> value, slope, tangent, quadratic, cubic;
};
AkimaCoefficients computeAkimaCoefficients(const std::vector<double>& y, const std::vector<double>& h);

// Appends the curve's points at the chord deviation: false and nothing for fewer than 5 points;
// P[2] twice for 5; else per interval k = 2 … N-4 its start and n - 1 inner points, n =
// ceil(0.25 h[k] / d) (1 for d = 0, at most 10000, none for n ≤ 0), then P[N-3].
bool strokeAkimaCurve(const OdGePoint3dArray& points, double deviation, OdGePoint3dArray& out);

}  // namespace dgn
