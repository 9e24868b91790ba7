#pragma once
// The triangulation a gradient-filled element draws its fill with, kept on the element between
// drawings (building it is the expensive part), and the drawing of the gradient itself. That
// drawing needs the drawing context, the geometry and the cells, all above the element base, so
// the module installs it here; without it no gradient is drawn and elements draw as without one.

#include <cstdint>
#include <memory>

#include "cadkit/array.h"
#include "cadkit/db_overrules.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"

class CDGElementGeneral;
class OdDgElement;
class OdDgGradientFillLinkage;
class OdGiWorldDraw;

namespace dgn {

// The arrays mean nothing while `valid` is 0.
struct GradientTriangulationCache {
    OdGePoint3dArray vertices;
    // The kit's shell face list: per face a count, then that many vertex indexes.
    OdIntArray faceList;
    // One byte per edge.
    OdArray<OdUInt8> edgeVisibility;
    // One per vertex.
    OdArray<OdCmEntityColor> vertexColors;
    // The drawing tolerance the triangulation was made for.
    double tolerance = 0.0;
    OdUInt8 valid = 0;
};
typedef std::shared_ptr<GradientTriangulationCache> GradientCachePtr;

// The bytes a triangulation holds: vertices and their colours, face list and edge flags.
std::uint64_t gradientBytes(const GradientTriangulationCache& cache);

// One drawing (a model's, say): the gradient fills drawn while it is open share the budget of
// `cadkit::Config::gradientBudget`. Scopes nest; the outermost one counts. Without one each fill
// has the whole budget to itself.
class GradientBudgetScope {
public:
    GradientBudgetScope();
    ~GradientBudgetScope();
    GradientBudgetScope(const GradientBudgetScope&) = delete;
    GradientBudgetScope& operator=(const GradientBudgetScope&) = delete;
};
// The bytes a fill may still take in the current drawing.
std::uint64_t gradientBytesLeft();
// Takes `bytes` from the current drawing's budget; false (nothing taken) past it.
bool chargeGradientBytes(std::uint64_t bytes);

class GradientDrawService {
public:
    virtual ~GradientDrawService() = default;
    // The first gradient fill linkage of the element drawn where the context shows fills;
    // `outline` says whether the element's outline is drawn as well. `element` is the element
    // being drawn (null: opened through the implementation's id).
    virtual bool drawGradientFill(const CDGElementGeneral& impl, const OdDgElement* element, OdGiWorldDraw* draw,
                                  bool& outline) const = 0;
    virtual bool drawGradient(const CDGElementGeneral& impl, const OdDgElement* element, OdGiWorldDraw* draw,
                              const OdDgGradientFillLinkage* gradient) const = 0;
};

// Null removes it.
void setGradientDrawService(const GradientDrawService* service);
const GradientDrawService* gradientDrawService();

}  // namespace dgn
