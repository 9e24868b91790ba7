#pragma once
// The symbology a graphics element is drawn with, resolved through the drawing context, and the
// attribute step that copies it into the kit's traits before the element draws.

#include "cadkit/gi_traits.h"
#include "draw/context.h"
#include "draw/graphics_extension.h"
#include "draw/line_style_scale.h"
#include "elements/element_general.h"
#include "elements/text_node.h"

namespace dgn::drawing {

// Plain forms: false without a context or when the context cannot resolve (outputs untouched).
bool getDrawColor(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                  const OdDgLevelTableRecordPtr& level, OdCmEntityColor& out);
bool getDrawLineWeight(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                       const OdDgLevelTableRecordPtr& level, OdUInt32& out);
bool getDrawLineStyle(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                      const OdDgLevelTableRecordPtr& level, OdUInt32& out);
// The first fill colour linkage of the list, resolved as the element colour. defaultFill is 1
// unless a fill colour index other than 0 resolved (left as it was without a context).
bool getDrawFillColor(const OdDgAttributeLinkagePtrArray& linkages, OdGiContextForDgDatabase* context,
                      const OdDgLevelTableRecordPtr& level, OdCmEntityColor& out, OdUInt8& defaultFill);
// From the first transparency linkage: alpha = (1 - transparency) x 255, clamped; opaque
// without one.
OdCmTransparency getDrawTransparency(const OdDgAttributeLinkagePtrArray& linkages);
// Range unset, invisible flag, classes 5 and 6; with a context's view also text under fast
// text, dimensions and tags the view hides, pattern and construction classes.
// The element type is the element's (its class's pair, or the stored record's).
bool isElementVisible(OdGiContextForDgDatabase* context, const CDGElementGeneral& element, OdUInt32 type);
// The line style modifiers of the first modification linkage; true when one was set. scale is
// multiplied by the linkage's scale when it has one.
bool computeLineStyleModifiers(const CDGElementGeneral& element, double& scale, OdGiDgLinetypeModifiers& out);

// The line style scale an element starts from: 1 in a model (or in no database); for an element
// outside every model, the scale of the first owner up its chain that is a shared cell definition
// (type 34) giving one, else 1.
double ownerLineStyleScale(const OdDgElement* element);

// 1 for the element types that can carry a material (cells, shapes, complex shapes, ellipses,
// texts, surfaces, solids, cones, meshes, ...), 0 for others. The material is the record the
// first internal material linkage of the list names, when it is a material table record; else
// the first material linkage by name (primary id 20314) of the element whose name the
// database's materials know; else, unless skipColorFallback, the white material for a white
// element (whiteMaterialFor). Null when none applies.
int findElementMaterial(const OdDgAttributeLinkagePtrArray& linkages, const OdDgGraphicsElement* element,
                        const OdCmEntityColor& color, bool skipColorFallback, OdDbStub*& materialId);
// The database's white material for an element drawn in a palette colour (method 0xC7) whose
// palette entry is white, other than texts and cells and meshes with colour switches on; null
// otherwise, or while the white material is not in the database.
OdDbStub* whiteMaterialFor(const OdDgGraphicsElement* element, const OdCmEntityColor& color);
// Whether a mesh's face loops take their colours from a colour table or double colours (the
// geometry area installs the query; without it no element counts as such a mesh).
using MeshColorSwitchQuery = bool (*)(const OdDgGraphicsElement* element);
void setMeshColorSwitchQuery(MeshColorSwitchQuery query);

// OdDgGraphicsElement's attribute step: kDrawableIsAnEntity, plus kDrawableIsInvisible when the
// element is hidden (its traits are still set).
OdUInt32 setDrawAttributes(const OdDgGraphicsElement* element, OdGiDrawableTraits* traits);

}  // namespace dgn::drawing
