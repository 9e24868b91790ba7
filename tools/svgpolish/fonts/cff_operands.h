#pragma once
// CFF number operands: DICT integers and Type 2 charstring integers.

#include <cstdint>

#include "svgpolish/fonts/font_bytes.h"

namespace svgpolish::fonts {

// Shortest DICT form of v: 1, 2, 3 (byte 28) or 5 (byte 29) bytes. Reals are never written.
void encodeIntegerOperand(Bytes& out, int32_t v);

// The same without the 5-byte form, for charstring numbers (byte 29 means callgsubr there).
void encodeShortIntegerOperand(Bytes& out, int16_t v);

}  // namespace svgpolish::fonts
