#pragma once
// How dgn-inspect prints the strings and raw bytes elements hand out.

#include <string>

#include "dgn/dgn.h"

namespace dgn::inspect {

// A kit string as UTF-8.
std::string text(const OdString& s);
// Every byte as two lower-case hex digits, no separators.
std::string hex(const OdBinaryData& bytes);
// A handle or other number in upper-case hex, as the commands print handles.
std::string hex(OdUInt64 v);
// The element's own handle.
OdUInt64 handleOf(const OdDgElement& element);
// A point as "(x,y,z)" with 12 significant digits.
std::string point(const OdGePoint3d& p);

}  // namespace dgn::inspect
