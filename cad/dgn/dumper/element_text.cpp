/*
 * Turns kit strings, raw bytes, handles and points into the plain text that the listings print,
 * keeping no state between calls.
 */
#include "element_text.h"

#include <cinttypes>
#include <cstdio>

#include "commands.h"

namespace dgn::inspect {

std::string text(const OdString& s) { return utf8(std::u16string(s.c_str(), static_cast<size_t>(s.getLength()))); }

std::string hex(const OdBinaryData& bytes) {
    std::string out;
    // Room for two digits and the terminating null, so byte 0x0A adds 0a with its leading zero
    // kept.
    char buf[3];
    for (OdUInt8 b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

std::string hex(OdUInt64 v) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, v);
    return text;
}

OdUInt64 handleOf(const OdDgElement& element) { return OdUInt64(element.elementId().getHandle()); }

std::string point(const OdGePoint3d& p) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.12g,%.12g,%.12g)", p.x, p.y, p.z);
    return text;
}

}  // namespace dgn::inspect
