#pragma once
// The elements of a point symbol given as V8 element data: records without their first four
// bytes, one after another, each 2·w bytes long for the w words its header states.

#include <cstddef>

#include "cadkit/array.h"
#include "elements/element.h"

namespace dgn {

// Adds each element the data describes to the cell (a cell header, through its add-component
// operation) and answers how many were added. Reading stops at a record that states 0 words,
// states more than the rest of the data holds, is too short for a record header or cannot be
// read; the elements before it stay in the cell and a warning says why the rest was dropped.
// Records are read by the DGN module's record loader: without the module nothing is added.
std::size_t addV8SymbolElements(OdDgElement* cell, const OdBinaryData& data);

}  // namespace dgn
