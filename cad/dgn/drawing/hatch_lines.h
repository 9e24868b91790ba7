#pragma once
// Hatch lines cut to a region: each family is the lines at one angle whose distance from the
// origin, measured across them, is a whole multiple of the spacing; each line keeps the parts
// that lie inside the region by the even-odd rule over all of its loops, so holes (and loops
// that the region's outline merges) stay empty. The region is closed: a line along one of its
// edges (of the outline or of a hole) keeps the part on that edge. Lines are counted in 64 bits before any is made,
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

// One line of a hatch definition, its lengths in the plane's units: the lines at `angle` through
// `base` and through base + k·offset for every whole k; along each, the dashes repeat from the
// line's own point base + k·offset: a length of 0 or more is drawn (0 a dot), a negative one is a
// gap. No dashes, or dashes whose lengths add up to nothing, draw the lines whole.
struct DashedLine {
    double angle = 0.0;
    OdGePoint2d base;
    OdGeVector2d offset;
    std::vector<double> dashes;
};

// The lines of a hatch definition through the loops (the base points taken from `origin`), cut
// as hatchRegion cuts them; a dot is a segment of no length. An offset of no length repeats the
// line at the unit offset along x. At most `cap` dashes (or whole lines) in all, counted before
// any is made and again while they are; past it there are none. A line whose angle, base, offset
// or dashes are not finite, or whose dashes are all gaps, draws nothing.
Hatch dashedHatch(const std::vector<std::vector<OdGePoint2d>>& loops, const OdGePoint2d& origin,
                  const std::vector<DashedLine>& lines, std::uint64_t cap);

// The cap on lines (and symbols) one element's pattern may draw; 1,000,000 unless set.
std::uint64_t maxPrimitivesPerElement();
void setMaxPrimitivesPerElement(std::uint64_t cap);

}  // namespace dgn::pattern
