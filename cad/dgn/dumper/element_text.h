#pragma once
// How dgn-inspect prints the strings and raw bytes elements hand out.

#include <string>

#include "dgn/dgn.h"

namespace dgn::inspect {

// A kit string as UTF-8.
std::string text(const OdString& s);
// Every byte as two lower-case hex digits, no separators.
std::string hex(const OdBinaryData& bytes);

}  // namespace dgn::inspect
