#pragma once
// How a textured element hands its material's mapper to the kit: the material the traits carry
// asks for a texture when it is a material record with an active map; its mapper for the surface
// drawn (an origin, a second point, two axes and the normal, measured in the element's model)
// then becomes the traits' mapper. Shapes, complex shapes, ellipses, meshes, cones, surfaces,
// solids, B-spline surfaces and B-rep cells use it.

#include "cadkit/gi_drawable.h"
#include "elements/element.h"
#include "tables/table.h"

namespace dgn::drawing {

// The material of the traits when it textures this draw: none for an extents calculation or an
// explode (nor, with `skipStandardDisplay`, for a standard display), none without a material, a
// material that is no material record or one without an active map.
OdDgMaterialTableRecordPtr texturingMaterial(OdGiWorldDraw* draw, bool skipStandardDisplay = false);

// The material's mapper for the surface, set on the traits: true when a map applies, false (the
// traits untouched) when none does. The units are those of the model the element was loaded
// into, else of its database's active model, else the defaults of no model.
bool setTextureMapper(OdGiWorldDraw* draw, const OdDgMaterialTableRecord& material, const OdDgElement* element,
                      const OdGePoint3d& origin, const OdGePoint3d& point, const OdGeVector3d& xAxis,
                      const OdGeVector3d& yAxis, const OdGeVector3d& normal);

// The common case: the texturing material's mapper about the centre of the element's extents
// (the origin when they are empty), on the world axes. True when a mapper was set.
bool setTextureMapperAtCentre(OdGiWorldDraw* draw, const OdDgElement* element);

// The u axis of a texture on a face from its first two vertices: their difference as a unit
// vector, the x axis when they coincide or when it is the normal itself.
OdGeVector3d faceUAxis(const OdGePoint3d& first, const OdGePoint3d& second, const OdGeVector3d& normal);

// The centre of the element's extents, the origin when they are empty.
OdGePoint3d extentsCentre(const OdDgElement* element);

}  // namespace dgn::drawing
