#pragma once
// Cones (23) into OdDgCone, surfaces (18) and solids (19) into OdDgSurface and OdDgSolid, whose
// components the dispatcher converts after them and adds to them (solids.cpp).

#include "v7/convert/converter.h"

namespace dgn7 {

// Registers the three types with the converter.
void addSolidFamilies(Dgn7Converter& converter);

// The centres and radii as read (units of resolution), the rotation as its quaternion, the kind
// and the V8 solid flag the negation of flag bit 15. 5 for a record of another kind; a cone cut
// short makes nothing (told as a repair).
OdDgElementPtr convertCone(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                           bool& placed);
// A solid of surface type 8 gets type 1, any other type stays; the boundary count is the record's
// + 1, bounded by the components the record holds (told as a repair). 5 for a record of another
// kind. A surface cut short before its fields makes nothing, its components converted into
// `owner` on their own; one cut before its count makes nothing (both told as repairs).
OdDgElementPtr convertSurface(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                              bool& placed);

}  // namespace dgn7
