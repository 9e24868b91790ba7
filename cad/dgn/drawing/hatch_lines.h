#pragma once
// Hatch lines cut to a region: each family is the lines at one angle whose distance from the
// origin, measured across them, is a whole multiple of the spacing; each line keeps the parts
// that lie inside the region by the even-odd rule over all of its loops, so holes (and loops
// that the region's outline merges) stay empty. Lines are counted in 64 bits before any is made,
// and a region that needs more than the cap gets none.

#include <cstdint>
#include <vector>

#include "cadkit/ge_basic.h"

namespace dgn::pattern {

struct Segment {
    OdGePoint2d start, end;
};

struct Family {
    double angle = 0.0;    // radians, from the plane's x axis
    double spacing = 0.0;  // > 0
};

struct Hatch {
    std::vector<Segment> segments;
    std::uint64_t lines = 0;  // the lines the families need over the region's span
    bool capped = false;      // more than the cap: no segments
};

// The families of a linear (one) or cross (two) pattern; two angles whose sine of difference is
// below 1e-6 in size, or that differ by less than 0.1, give one family. None for a spacing that is
// not a positive finite number, or an angle that is not finite.
std::vector<Family> families(bool cross, double angle1, double spacing1, double angle2, double spacing2);

// The families' lines through the loops (each closed implicitly; loops of fewer than 3 points
// count for nothing), at most `cap` lines for all families together.
Hatch hatchRegion(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& origin,
                  const std::vector<Family>& families, std::uint64_t cap);

// The cap on lines (and symbols) one element's pattern may draw; 1,000,000 unless set.
std::uint64_t maxPrimitivesPerElement();
void setMaxPrimitivesPerElement(std::uint64_t cap);

}  // namespace dgn::pattern
