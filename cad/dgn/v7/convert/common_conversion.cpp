/*
 * Carries what a V7 display header says about an element over to its converted counterpart: level,
 * colour, line style and weight, graphics group, class, property bits and range. The level and
 * symbology steps are separate and keep no state between calls. The element needs its owner before
 * the symbology step, because the class may depend on what encloses it. Two small helpers read
 * nine doubles as a rotation stored row by row.
 */
#include <cmath>
#include <limits>

#include "elements/element_general.h"
#include "elements/text_node.h"
#include "v7/convert/converter.h"

namespace {

// A range value as the element stores it: truncated toward zero, held within 64 bits (a value
// that is no number is 0).
OdInt64 rangeValue(double v) {
    // Infinities go to the nearest limit. NaN fails both comparisons and gives 0.
    if (!std::isfinite(v))
        return v > 0 ? std::numeric_limits<OdInt64>::max() : v < 0 ? std::numeric_limits<OdInt64>::min() : 0;
    // The bound lies just below 2^63, about 9.223e18, so the cast further down can't overflow.
    if (v >= 9.2e18) return std::numeric_limits<OdInt64>::max();
    if (v <= -9.2e18) return std::numeric_limits<OdInt64>::min();
    return OdInt64(v);
}

// Rule classes (4 primary, 6 construction) live only inside surfaces and solids.
OdUInt32 ruleClass(const OdDgElement* element, OdUInt32 cls) {
    OdDgElementId owner = element->ownerId();
    // The depth limit ends the walk even if owners form a ring.
    for (int depth = 0; owner.isNotNull() && depth < 256; ++depth) {
        OdDgElementPtr e = OdDgElement::cast(owner.openElement(OdDg::kForRead).get());
        if (!e) break;
        const OdUInt32 type = e->getElementType();
        if (type == 18 || type == 19) return cls;
        owner = e->ownerId();
    }
    // Outside a surface or solid, class 4 becomes 0 and class 6 becomes 2.
    return cls == 4 ? 0 : 2;
}

}  // namespace

void convertLevel(I_dgRecHeader& record, OdDgElement* element) {
    OdDgGraphicsElement* graphics = dynamic_cast<OdDgGraphicsElement*>(element);
    if (!graphics) return;
    const int level = record.getLevel();
    graphics->setLevelEntryId(level == 0 ? 64u : OdUInt32(level));
}

void convertSymbology(I_dgRecHeader& record, OdDgElement* element) {
    I_dgElemHeader* header = record.getElemHeader();
    I_dgDispElemHeader* disp = header ? header->getDispElemHeader() : nullptr;
    OdDgGraphicsElement* graphics = dynamic_cast<OdDgGraphicsElement*>(element);
    // Neither side present means nothing to do; just one of them is an error.
    if (!disp && !graphics) return;
    if (!disp || !graphics)
        throw OdError(eInvalidInput, OdString(u"display header and graphics element do not go together"));
    const OdUInt16 s = disp->getSymbology();
    // For 0x0A1B the colour is 10, the style 3 and the weight 3.
    graphics->setColorIndex(s >> 8);
    graphics->setLineStyleEntryId(s & 7);
    graphics->setLineWeight((s >> 3) & 0x1F);
    graphics->setGraphicsGroup(disp->getGraphicGroup());
    const OdUInt16 p = disp->getProperties();
    OdUInt32 cls = p & 0xF;
    if (cls == 4 || cls == 6) cls = ruleClass(graphics, cls);
    graphics->setElementClass(cls);
    graphics->setPropertiesBit12((p & 0x1000) != 0);
    graphics->setPropertiesBit13((p & 0x2000) != 0);
    graphics->setPropertiesBit14((p & 0x4000) != 0);
    graphics->setPropertiesBit15((p & 0x8000) != 0);
    if (auto* general = dynamic_cast<CDGElementGeneral*>(graphics->impl())) {
        OdGePoint3d low, high;
        header->getRange(low, high);
        if (low.z > high.z) std::swap(low.z, high.z);
        // Stored as low corner and extents: 10 to 25 becomes 10 and 15.
        const OdInt64 range[6] = {rangeValue(low.x),          rangeValue(low.y),          rangeValue(low.z),
                                  rangeValue(high.x - low.x), rangeValue(high.y - low.y), rangeValue(high.z - low.z)};
        // A negative extent is refused by the element, which keeps the range it computed.
        general->header().setRange(range);
    }
}

OdGeMatrix3d rotationToTransform(const double m[9]) {
    OdGeMatrix3d t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.entry[i][j] = m[3 * i + j];
    return t;
}

// m[3] is the sine and m[0] the cosine, so a quarter turn (1 and 0) gives pi/2.
double rotationAngle(const double m[9]) { return std::atan2(m[3], m[0]); }
