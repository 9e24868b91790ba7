#pragma once
// The drawing of area patterns (hatching, cross-hatching, symbol lattices, hatch definitions).
// It needs the drawing context, the geometry and the cells, all above the element base, so the
// module installs it here; without it patterns are not drawn (said once a process).

class OdDgElement;
class OdGiWorldDraw;

namespace dgn {

class PatternDrawService {
public:
    virtual ~PatternDrawService() = default;
    // The element's area patterns (or its owning cell's, when it has none of its own) drawn into
    // the world draw. Draws nothing for an element that bounds no area.
    virtual void drawPatterns(const OdDgElement* element, OdGiWorldDraw* draw) const = 0;
};

void setPatternDrawService(const PatternDrawService* service);
const PatternDrawService* patternDrawService();

}  // namespace dgn
