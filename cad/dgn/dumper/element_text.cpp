#include "element_text.h"

#include <cstdio>

#include "commands.h"

namespace dgn::inspect {

std::string text(const OdString& s) { return utf8(std::u16string(s.c_str(), static_cast<size_t>(s.getLength()))); }

std::string hex(const OdBinaryData& bytes) {
    std::string out;
    char buf[3];
    for (OdUInt8 b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

}  // namespace dgn::inspect
