/*
 * Rescales the lengths stored in an element's attribute linkages after a transformation and writes
 * the linkages back. transformLinkages measures how far the matrix stretches unit vectors, returns
 * early when lengths are kept, edits the linkage objects in place and, if one of them changed,
 * hands the whole array to replaceLinkages. That function takes the stored linkages off by primary
 * id and adds the objects again, optionally leaving some out.
 */
#include "linkage_transform.h"

#include <algorithm>
#include <cmath>

#include "../elements/element_general.h"
#include "../linkages/fill_pattern_linkages.h"
#include "../linkages/linkage_classes.h"
#include "../linkages/point_style_linkages.h"

namespace dgn::clone {
namespace {

constexpr double kTolerance = 1e-10;

double imageLength(const OdGeMatrix3d& m, OdGeVector3d v) { return v.transformBy(m).length(); }

bool sameLength(double s) { return std::fabs(s - 1.0) <= kTolerance; }

template <class P>
void scaleOffset(P* p, double c) {
    if (!p->hasPointBit12()) return;
    const OdGePoint3d o = p->getPointBit12();
    p->setPointBit12(OdGePoint3d(o.x * c, o.y * c, o.z * c));
}

// False means the linkage is none of the three pattern classes and was not touched. With c = 2 a
// cross pattern spaced 10 and 5 becomes 20 and 10.
bool scalePattern(OdDgAttributeLinkage* l, double c) {
    if (auto* linear = dynamic_cast<OdDgLinearPatternLinkage*>(l)) {
        linear->setDistance1(linear->getDistance1() * c);
        scaleOffset(linear, c);
    } else if (auto* cross = dynamic_cast<OdDgCrossPatternLinkage*>(l)) {
        cross->setDistance1(cross->getDistance1() * c);
        cross->setDistance2(cross->getDistance2() * c);
        scaleOffset(cross, c);
    } else if (auto* symbol = dynamic_cast<OdDgSymbolPatternLinkage*>(l)) {
        symbol->setScale(symbol->getScale() * c);
        symbol->setDistance1(symbol->getDistance1() * c);
        symbol->setDistance2(symbol->getDistance2() * c);
        scaleOffset(symbol, c);
    } else {
        return false;
    }
    return true;
}

}  // namespace

void transformLinkages(OdDgElement* element, const OdGeMatrix3d& xform) {
    CDGElementGeneral* general = generalImpl(element);
    if (!general) return;
    const double sx = imageLength(xform, OdGeVector3d(1, 0, 0));
    const double sy = imageLength(xform, OdGeVector3d(0, 1, 0));
    const double sz = imageLength(xform, OdGeVector3d(0, 0, 1));
    if (sameLength(sx) && sameLength(sy) && sameLength(sz)) return;
    const OdGeVector3d normal(0, 0, 1);
    if (general->is3d()) general->setThickness(general->thickness() * imageLength(xform, normal));

    OdDgAttributeLinkagePtrArray linkages;
    general->getLinkages(linkages);
    bool changed = false;
    for (int i = 0; i < linkages.size(); ++i) {
        OdDgAttributeLinkage* l = linkages[i].get();
        if (auto* m = dynamic_cast<OdDgLineStyleModificationLinkage*>(l)) {
            // The factor is a single value, so unequal stretches cannot both be kept: 2 along x
            // and 3 along y scale it by 3.
            const double s = std::max(sx, sy);
            if (!sameLength(s) && m->getFlagBit0()) {
                m->setFactorBit0(m->getFactorBit0() * s);
                changed = true;
            }
        } else if (l->getPrimaryId() == linkageids::kPattern) {
            const OdGeVector3d u = normal.perpVector().normal();
            const OdGeVector3d v = normal.crossProduct(u);
            const double c = std::max(imageLength(xform, u), imageLength(xform, v));
            if (!sameLength(c)) changed |= scalePattern(l, c);
        }
    }
    if (changed) replaceLinkages(*general, linkages);
}

void replaceLinkages(CDGElementGeneral& general, const OdDgAttributeLinkagePtrArray& linkages,
                     const std::vector<bool>* keep) {
    // Removal by id takes off every stored linkage with that id, so the array passed in must hold
    // all of them, or the others are lost. All removals come before the first addition; otherwise
    // a later removal could take off a linkage just added.
    std::vector<OdUInt16> ids;
    for (int i = 0; i < linkages.size(); ++i)
        if (std::find(ids.begin(), ids.end(), linkages[i]->getPrimaryId()) == ids.end())
            ids.push_back(linkages[i]->getPrimaryId());
    for (OdUInt16 id : ids) general.removeLinkagesById(id);
    for (int i = 0; i < linkages.size(); ++i)
        if (!keep || (*keep)[static_cast<std::size_t>(i)])
            general.addLinkage(linkages[i]->getPrimaryId(), linkages[i].get());
}

}  // namespace dgn::clone
