/*
 * Draws an element's gradient fill as a coloured shell and tells the caller whether it did.
 * drawGradientFill decides if there is a gradient to draw and turns exceptions into warnings,
 * while drawGradient builds or reuses the triangles, checks that the arrays agree in size and
 * sends them out. The service holds no state of its own: what lasts between draws sits in the
 * element's cache, whose valid flag is set only after a successful build.
 */
#include "gradient_fill.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "../cells/cells.h"
#include "../elements/element_general.h"
#include "../elements/text_node.h"
#include "../geometry/elements.h"
#include "../linkages/fill_pattern_linkages.h"
#include "draw/context.h"
#include "gradient_triangulator.h"

namespace dgn::gradient {
namespace {

void warnNotDrawn(const CDGElementGeneral& impl, const OdDgElement* element, const char* why) {
    // The 16 hex digits of a 64-bit handle and the terminator fit; an element without an id is
    // reported with handle 0.
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llX",
                  static_cast<unsigned long long>(impl.id ? OdUInt64(impl.id->handle) : 0));
    const std::string cls = element ? element->isA()->name().toUtf8() : std::string("element");
    cadkit::warning(
        OdString::fromUtf8(std::string("element h=") + handle + " (" + cls + "): gradient fill not drawn: " + why));
}

// The edges of a shell face list: the sum of its loop sizes; -1 for a list that runs past its end.
long long edgeCount(const OdIntArray& faces) {
    long long edges = 0;
    const long long size = faces.size();
    for (long long i = 0; i < size;) {
        // A negative loop size counts by its magnitude: {3,0,1,2,-3,2,1,0} gives 3 + 3 = 6. A size
        // of 0 is refused too, like an overrun such as {4,0,1,2}, where 4 > 4 - 0 - 1. Widening
        // comes before the absolute value, since the lowest int has no positive counterpart.
        const long long n = std::llabs(static_cast<long long>(faces[static_cast<int>(i)]));
        if (n == 0 || n > size - i - 1) return -1;
        edges += n;
        i += n + 1;
    }
    return edges;
}

// Fill type and draw flags as found, back on every way out.
class TraitsKeeper {
public:
    explicit TraitsKeeper(OdGiSubEntityTraits& traits)
        : traits_(traits), fill_(traits.fillType()), flags_(traits.drawFlags()) {}
    // Runs during unwinding as well, so the traits are back before drawGradientFill's handlers
    // write their warning.
    ~TraitsKeeper() {
        traits_.setDrawFlags(flags_);
        traits_.setFillType(fill_);
    }
    // A copy would put the traits back a second time, when its own life ends.
    TraitsKeeper(const TraitsKeeper&) = delete;
    TraitsKeeper& operator=(const TraitsKeeper&) = delete;
    OdUInt32 flags() const { return flags_; }

private:
    OdGiSubEntityTraits& traits_;
    OdGiFillType fill_;
    OdUInt32 flags_;
};

class Service : public GradientDrawService {
public:
    bool drawGradientFill(const CDGElementGeneral& impl, const OdDgElement* element, OdGiWorldDraw* draw,
                          bool& outline) const override {
        // Set first, so the early returns below report no outline.
        outline = false;
        if (!draw || !dynamic_cast<const OdGiContextForDgDatabase*>(draw->context()) || !dgn::isFillDisplayed(draw))
            return false;
        OdDgAttributeLinkagePtrArray list;
        impl.getLinkagesById(dgn::linkageids::kFill, list);
        const OdDgGradientFillLinkage* gradient = nullptr;
        for (const auto& l : list)
            if ((gradient = dynamic_cast<const OdDgGradientFillLinkage*>(l.get()))) break;
        if (!gradient) return false;
        // Taken before drawing starts, so the caller has the flag even when the drawing fails.
        outline = gradient->getFlagBit1();
        try {
            return impl.drawGradient(draw, gradient, element);
        } catch (const OdError& e) {
            // A refused triangulation leaves nothing behind on the element.
            if (e.code() == eOutOfMemory) impl.setGradientCache(GradientCachePtr());
            warnNotDrawn(impl, element, (e.description().toUtf8() + ", drawn as its outline").c_str());
        } catch (const std::exception& e) {
            warnNotDrawn(impl, element, e.what());
        }
        return false;
    }

    bool drawGradient(const CDGElementGeneral& impl, const OdDgElement* element, OdGiWorldDraw* draw,
                      const OdDgGradientFillLinkage* gradient) const override {
        if (!gradient || !draw) return false;
        OdDgElementPtr opened;
        if (!element) {
            opened = OdDgElementId(impl.id).openElement(OdDg::kForRead);
            element = opened.get();
        }
        if (!dynamic_cast<const OdDgGraphicsElement*>(element)) throw OdError(eNotThatKindOfClass);
        // Asked before a cache is made, so an element that is not closed gets none.
        if (!dgn::isClosedRegion(element, false, false)) return false;

        // Held here while it draws, whatever the element does with its own share.
        GradientCachePtr cache = impl.getGradientCache();
        if (!cache) {
            cache = std::make_shared<GradientTriangulationCache>();
            impl.setGradientCache(cache);
        }
        double tolerance = drawTolerance(draw);
        // The old validity and tolerance are read before the flag is cleared, because the builder
        // is given both. With the flag already 0, a build that throws or fails leaves the cache
        // marked not valid.
        const bool wasValid = cache->valid != 0;
        const double previous = cache->tolerance;
        cache->valid = 0;
        bool raised = false;
        if (dgn::buildGradientFillShell(gradient, element, draw, tolerance, previous, cache->vertices, cache->faceList,
                                        cache->edgeVisibility, cache->vertexColors, raised, wasValid)) {
            cache->valid = 1;
            // The builder can change the tolerance: for a 60 by 40 rectangle at deviation 0.01 and
            // scale 1, 0.5 goes in and 2.0 is kept.
            cache->tolerance = tolerance;
            impl.setGradientCache(cache);
        }
        if (!cache->valid) return false;
        // What the drawing holds of its fills is bounded together: a fill past the budget goes,
        // and the element draws its outline.
        if (!dgn::chargeGradientBytes(dgn::gradientBytes(*cache))) {
            impl.setGradientCache(GradientCachePtr());
            throw OdError(eOutOfMemory, OdString(u"the drawing's gradient fills passed their memory budget"));
        }

        // Colours and edges that do not match the shell would be read past their ends.
        const long long edges = edgeCount(cache->faceList);
        // Two triangles over four vertices, {3,0,1,2,3,0,2,3}, need 4 colours and 6 edge
        // visibilities.
        if (edges < 0 || cache->vertexColors.size() != cache->vertices.size() ||
            static_cast<long long>(cache->edgeVisibility.size()) != edges)
            return false;
        // An empty triangulation counts as drawn, without a shell call.
        if (cache->vertices.isEmpty()) return true;

        OdGiSubEntityTraits& traits = draw->subEntityTraits();
        TraitsKeeper keep(traits);
        traits.setFillType(kOdGiFillAlways);
        // Added to the flags found, not put in their place: 0x8004 becomes 0x8014.
        traits.setDrawFlags(keep.flags() | kGradientDrawFlag);
        OdGiEdgeData edgeData;
        edgeData.setVisibility(cache->edgeVisibility.getPtr());
        OdGiVertexData vertexData;
        vertexData.setTrueColors(cache->vertexColors.getPtr());
        draw->geometry().shell(static_cast<OdInt32>(cache->vertices.size()), cache->vertices.getPtr(),
                               static_cast<OdInt32>(cache->faceList.size()), cache->faceList.getPtr(), &edgeData,
                               nullptr, &vertexData);
        return true;
    }
};

}  // namespace

double drawTolerance(const OdGiWorldDraw* draw) {
    const double deviation = draw->deviation(kOdGiMaxDevForCurve, OdGePoint3d::kOrigin);
    double scale = draw->geometry().getModelToWorldTransform().scale();
    // A negative scale or one below 1e-300 also counts as 1. At deviation 0.01, a scale of 2 gives
    // 50 × 0.01 / 2 = 0.25.
    if (!std::isfinite(scale) || scale < 1e-300) scale = 1.0;
    return 50.0 * deviation / scale;
}

const GradientDrawService& drawingService() {
    // Built once, on the first call, so the reference stays good for later callers.
    static const Service service;
    return service;
}

}  // namespace dgn::gradient
