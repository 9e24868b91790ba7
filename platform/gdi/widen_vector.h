// The 24-to-32-bit row copy of BitBlt: pixels of three bytes (blue, green, red) widened to four with
// a zero fourth byte, in vector instructions chosen at run time.
#pragma once

#include <cstdint>

// Widens a whole row. With stream set the stores bypass the caches (for copies larger than them);
// the caller then orders them with a store fence before the pixels are read again.
void gdi_widen_24_to_32(const uint8_t* source, uint8_t* target, int64_t pixels, bool stream);
