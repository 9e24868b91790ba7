// What `records` shows of multiline and multiline style records: the fields, the cap
// symbologies, each profile, each point with its breaks.

#include <cstdio>
#include <string>

#include "commands.h"
#include "geometry/multiline.h"

namespace dgn::inspect {

namespace {

// Shared by multiline caps, style caps and profiles, so all of them print their symbology in one
// form. Flags are in hexadecimal, the other fields in decimal.
std::string symbologyText(const MultilineSymbology& s) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "flags=0x%X style=%d weight=%d color=%u level=%u", s.flags, s.style, s.weight,
                  s.color, s.level);
    return buf;
}

// k is the zero-based position in the profile list. The offset is printed with 17 significant
// digits, enough to give back the same double: 0.1 shows as 0.10000000000000001.
std::string profileLine(const std::string& indent, std::size_t k, double offset, const MultilineSymbology& s) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s      profile %zu offset=%.17g ", indent.c_str(), k, offset);
    return buf + symbologyText(s) + "\n";
}

// Indexed by the same c as caps and capSymbologies below, so the order of the names must match the
// order of those arrays.
const char* const kCapNames[3] = {"start", "end", "middle"};

}  // namespace

// Returns an empty string for an element that is neither a multiline nor a multiline style, so a
// caller can print the result for any record without testing its type first.
std::string multilineRecordLines(const OdDgElement* element, const std::string& indent) {
    std::string out;
    char buf[240];
    if (const auto* m = dynamic_cast<const EMultiLine*>(element->impl())) {
        // The total over all points goes on the summary line; the breaks= counts on the point
        // lines add up to it. Points with 2, 0 and 1 breaks give breaks=3.
        std::size_t breaks = 0;
        for (const EMultiLinePoint& p : m->points) breaks += p.breaks.size();
        std::snprintf(buf, sizeof buf,
                      "%s    multiline points=%zu profiles=%zu breaks=%zu closed=%d justified=%d justification=%u "
                      "cap-angles=%.17g,%.17g style-handle=0x%llX z-axis=(%.17g,%.17g,%.17g)\n",
                      indent.c_str(), m->points.size(), m->profiles.size(), breaks, m->isClosed() ? 1 : 0,
                      m->isOffsetJustified() ? 1 : 0, m->justification, m->startCapAngle, m->endCapAngle,
                      static_cast<unsigned long long>(m->styleHandle), m->zAxis.x, m->zAxis.y, m->zAxis.z);
        out += buf;
        // A multiline reaches each cap's symbology through a call, while the style further down
        // stores it directly; both end in the same text.
        for (int c = 0; c < 3; ++c)
            out += indent + "      cap " + kCapNames[c] + " " + symbologyText(m->caps[c].symbology()) + "\n";
        for (std::size_t k = 0; k < m->profiles.size(); ++k)
            out += profileLine(indent, k, m->profiles[k].offset, m->profiles[k].symbology());
        for (std::size_t i = 0; i < m->points.size(); ++i) {
            const EMultiLinePoint& p = m->points[i];
            std::snprintf(buf, sizeof buf, "%s      point %zu (%.17g,%.17g,%.17g) breaks=%zu\n", indent.c_str(), i, p.x,
                          p.y, p.z, p.breaks.size());
            out += buf;
            // Breaks stand two columns right of their point, in stored order. A point without
            // breaks ends with its own line.
            for (const EMultiLineBreak& b : p.breaks) {
                std::snprintf(buf, sizeof buf, "%s        break mask=0x%X flags=0x%X offset=%.17g length=%.17g\n",
                              indent.c_str(), b.mask, b.flags, b.offset, b.length);
                out += buf;
            }
        }
        return out;
    }
    if (const auto* s = dynamic_cast<const CDGMultiLineStyle*>(element->impl())) {
        std::string name;
        // Keeps the output plain ASCII: each UTF-16 unit of 0x80 or above becomes one '?', so a
        // character stored as a surrogate pair shows as two. The walk ends at the first zero unit.
        for (const char16_t* c = s->styleName.c_str(); *c; ++c) name += *c < 0x80 ? char(*c) : '?';
        std::snprintf(buf, sizeof buf, "%s    multiline-style name=\"%s\" profiles=%zu style-word=%d\n", indent.c_str(),
                      name.c_str(), s->profiles.size(), s->styleWord);
        out += buf;
        for (int c = 0; c < 3; ++c)
            out += indent + "      cap " + kCapNames[c] + " " + symbologyText(s->capSymbologies[c]) + "\n";
        for (std::size_t k = 0; k < s->profiles.size(); ++k)
            out += profileLine(indent, k, s->profiles[k].offset, s->profiles[k].symbology);
    }
    return out;
}

}  // namespace dgn::inspect
