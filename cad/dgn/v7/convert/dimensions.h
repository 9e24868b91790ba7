#pragma once
// V7 dimensions (type 33) into the 22 V8 dimension classes: the kind chooses the class; flags,
// text format, units, tolerance, prefix and suffix characters, terminators and their symbology,
// rotation, geometry, text settings and the points with their texts are taken from the record.
// Associated points keep the coordinates the record holds; the association pass resolves them.
//
// A dimension whose points cannot be used (cut by its element's end, or of mode 3) is dropped
// through the converter's drop path (an error of kind 5); blocks or texts the element did not
// hold are told as a repair and the rest converts.

#include "dimensions/dimension_classes.h"
#include "v7/convert/converter.h"
#include "v7/dimension_record.h"

namespace dgn7 {

// The family of type 33: the new dimension (not placed), or null for a kind without a class.
OdDgElementPtr convertDimensionFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                      OdDgElement* owner, bool& placed);

// The new V8 dimension of a V7 dimension record; null for a kind without a class (0, 10, 20-49,
// 54-255). 5 for a null record or one without I_dgDimension, or a point of mode 3.
OdDgElementPtr convertDimension(Dgn7Converter& context, I_dgRecHeader* record);

// The kind's tool settings of the dimension's tool interface; true when every point's
// justification is to be 4.
bool applyToolSettings(OdDgDimension& dimension, I_dgDimension& record);

// One V8 point per record point, its texts read in the dimension's code page; 5 for a point of
// mode 3 (the points before it stay). True when a text had to be cut or had bytes the code page
// has no character for (they become '?').
bool addDimensionPoints(OdDgDimension& dimension, I_dgDimension& record, bool forceJustification);

// The new V8 dimension object of a kind (the class's own creator), null for a kind without one.
OdDgDimensionPtr createDimensionOfKind(int kind);

}  // namespace dgn7
