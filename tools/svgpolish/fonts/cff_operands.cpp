/*
 * Appends integers to a byte buffer in the shortest CFF form; the wide encoder hands whatever fits
 * 16 bits to the short one.
 */
#include "svgpolish/fonts/cff_operands.h"

namespace svgpolish::fonts {

void encodeShortIntegerOperand(Bytes& out, int16_t v) {
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
        // The lead byte carries the high part: 1131 - 108 = 1023 gives 250 and 255, the last pair
        // in this range.
        out.push_back(static_cast<uint8_t>((v - 108) / 256 + 247));
        out.push_back(static_cast<uint8_t>((v - 108) % 256));
    } else if (v >= -1131 && v <= -108) {
        out.push_back(static_cast<uint8_t>((-v - 108) / 256 + 251));
        out.push_back(static_cast<uint8_t>((-v - 108) % 256));
    } else {
        out.push_back(28);
        writeInt16BE(out, v);
    }
}

void encodeIntegerOperand(Bytes& out, int32_t v) {
    if (v >= -32768 && v <= 32767) {
        encodeShortIntegerOperand(out, static_cast<int16_t>(v));
    } else {
        out.push_back(29);
        writeUInt32BE(out, static_cast<uint32_t>(v));
    }
}

}  // namespace svgpolish::fonts
