// What `linkages` prints for the dependency, reference path, fill, gradient, pattern, seed point
// and line style modification linkages: their decoded fields, one token per field.

#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Turns a decoded linkage into one line of name=value tokens. typedLinkageFields tests the linkage
// against the known classes and returns at the first match, leaving dependency roots and pattern
// fields to the helpers roots and patternFields. Those build lists of strings which join puts
// together, with num and id fixing how doubles and ids look. Doubles are written with 17
// significant digits, enough to read back the same value.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Lower-case hex without padding: 255 becomes 0xff. The longest result takes 18 characters and the
// terminator, so it fits the buffer.
std::string id(OdUInt64 v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%" PRIx64, static_cast<uint64_t>(v));
    return buf;
}

// The separator goes before every part but the first, so an empty list gives an empty string and a
// single part stands alone.
std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// type:element@reference attachment, and the second root of the intersections.
std::string association(const OdDgAssocPointRoot* a) {
    // Type 2 on element 0x1f with attachment 0 reads assoc2:0x1f@0x0.
    std::string out =
        "assoc" + std::to_string(a->getType()) + ":" + id(a->getElementId()) + "@" + id(a->getRefAttachId());
    // The cast succeeds for association kinds that carry a second root, which is appended after a
    // plus sign.
    if (auto* x = dynamic_cast<const dgn::SecondAssociationRoot*>(a))
        out += "+" + id(x->getElementId2()) + "@" + id(x->getRefAttachId2());
    return out;
}

// The class of the linkage decides how a root is written, and the count is shared by the branches.
// A linkage matching none of these classes gives an empty list, so the caller prints roots= with
// nothing after it.
std::vector<std::string> roots(const OdDgDependencyLinkage* d) {
    std::vector<std::string> out;
    const OdUInt32 n = d->getRootCount();
    if (auto k = OdDgDepLinkageElementId::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) out.push_back(id(k->getRoot(i)));
    if (auto k = OdDgDepLinkageElementIdV::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) out.push_back(id(k->getRoot(i).elementId) + "/" + num(k->getRoot(i).value));
    if (auto k = OdDgDepLinkageAssocPoint::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) out.push_back(association(k->getRoot(i).get()));
    if (auto k = OdDgDepLinkageAssocPointI::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) {
            const dgn::AssocPointIRoot r = k->getRoot(i);
            // The two integers follow the association after a slash, as in assoc2:0x1f@0x0/3,4.
            out.push_back(association(r.association.get()) + "/" + std::to_string(r.intValue1) + "," +
                          std::to_string(r.intValue2));
        }
    if (auto k = OdDgDepLinkageFarElementId::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i)
            out.push_back(id(k->getRoot(i).elementId) + "@" + id(k->getRoot(i).refAttachId));
    if (auto k = OdDgDepLinkageFarElementIdV::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) {
            const dgn::FarElementIdVRoot r = k->getRoot(i);
            out.push_back(id(r.elementId) + "/" + num(r.value) + "@" + id(r.refAttachId));
        }
    if (auto k = OdDgDepLinkagePath::queryPtr(d))
        for (OdUInt32 i = 0; i < n; ++i) {
            const dgn::PathRoot r = k->getRoot(i);
            std::vector<std::string> ids;
            for (OdUInt64 e : r.elementIds) ids.push_back(id(e));
            // Path ids are bracketed because they use commas themselves: ids 1 and 2 with value
            // 0.5 give (0x1,0x2)/0.5.
            out.push_back("(" + join(ids, ",") + ")/" + num(r.value));
        }
    return out;
}

// The fields a pattern kind offers, those whose presence bit is set.
std::string patternFields(const OdDgPatternLinkage* p) {
    using namespace dgn::pattern;
    // Read once; the add lambda tests this copy for the optional fields of the pattern kinds.
    const OdUInt32 bits = p->presenceFlags();
    char buf[64];
    std::snprintf(buf, sizeof buf, "pattern_type=%u presence=0x%08x", p->getPatternType(), bits);
    std::string out = buf;
    // The getter runs only for a present field: an absent one raises.
    auto add = [&](OdUInt32 bit, const char* name, const auto& value) {
        if (bits & bit) out += std::string(" ") + name + "=" + value();
    };
    // Generic over the linkage class, so the kinds can share these lambdas as long as they offer
    // getters of the same names. The value is passed as a lambda to delay the getter call until
    // add has tested the bit.
    auto lines = [&](auto* k) {
        add(kDistance1, "distance1", [&] { return num(k->getDistance1()); });
        add(kAngle1, "angle1", [&] { return num(k->getAngle1()); });
    };
    // Builds on lines, so the tokens run distance1, angle1, distance2, angle2, less those that are
    // absent.
    auto crossing = [&](auto* k) {
        lines(k);
        add(kDistance2, "distance2", [&] { return num(k->getDistance2()); });
        add(kAngle2, "angle2", [&] { return num(k->getAngle2()); });
    };
    auto symbology = [&](auto* k) {
        add(kLineStyle, "line_style", [&] { return std::to_string(k->getPatternLineStyle()); });
        add(kColor, "color", [&] { return std::to_string(k->getPatternColor()); });
    };
    if (auto k = OdDgLinearPatternLinkage::queryPtr(p)) {
        lines(k.get());
        symbology(k.get());
    }
    if (auto k = OdDgCrossPatternLinkage::queryPtr(p)) {
        crossing(k.get());
        symbology(k.get());
    }
    if (auto k = OdDgSymbolPatternLinkage::queryPtr(p)) {
        crossing(k.get());
        add(kScale, "scale", [&] { return num(k->getScale()); });
        symbology(k.get());
    }
    // A proxy pattern prints neither line style nor colour, unlike the three kinds above.
    if (auto k = OdDgProxyPatternLinkage::queryPtr(p)) {
        crossing(k.get());
        add(kScale, "scale", [&] { return num(k->getScale()); });
    }
    // Rotation and point are read from the common pattern class, whatever the kind, each behind
    // its own presence test.
    if (p->hasRotation()) {
        double r[4];
        p->getRotation(r);
        out += " rotation=" + num(r[0]) + "," + num(r[1]) + "," + num(r[2]) + "," + num(r[3]);
    }
    if (p->hasPointBit12()) {
        const OdGePoint3d o = p->getPointBit12();
        out += " point=" + num(o.x) + "," + num(o.y) + "," + num(o.z);
    }
    // A hatch line reads angle,baseX,baseY,offsetX,offsetY[dashes], and semicolons part the lines.
    // One without dashes ends in empty brackets, as in 0,0,0,0,1[].
    if (auto k = OdDgDWGPatternLinkage::queryPtr(p)) {
        std::vector<std::string> all;
        for (const OdDgHatchPatternLine& l : k->getHatchLines()) {
            std::vector<std::string> dashes;
            for (double d : l.dashes) dashes.push_back(num(d));
            all.push_back(num(l.angle) + "," + num(l.basePoint.x) + "," + num(l.basePoint.y) + "," + num(l.offset.x) +
                          "," + num(l.offset.y) + "[" + join(dashes, ",") + "]");
        }
        out += " hatch_lines=" + join(all, ";");
    }
    return out;
}

}  // namespace

// The result is the text after the linkage's common data, and it is empty for a class not tested
// here. A new class needs its own branch; if it derives from one already tested, that branch has
// to come later, since the first match returns.
std::string typedLinkageFields(const OdDgAttributeLinkage* l) {
    char buf[160];
    if (auto d = OdDgDependencyLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf,
                      "app_id=%u app_value=%u root_type=%u copy_option=%u flags=0x%04x roots=", d->getAppId(),
                      d->getAppValue(), d->getRootDataType(), d->getCopyOption(), d->flags());
        // join returns a std::string, so the plus appends to a copy of buf rather than doing
        // pointer arithmetic.
        return buf + join(roots(d), ";");
    }
    if (auto r = OdDgReferenceAttachPathLinkage::queryPtr(l)) {
        std::vector<std::string> ids;
        for (OdUInt32 i = 0; i < r->getPathLength(); ++i) ids.push_back(id(r->getPathElement(i)));
        std::snprintf(buf, sizeof buf, "words=%d,%d path=", r->pathWord1(), r->pathWord2());
        return buf + join(ids, ",");
    }
    if (auto f = OdDgFillColorLinkage::queryPtr(l)) return "fill_color=" + std::to_string(f->getFillColor());
    if (auto t = OdDgTransparencyLinkage::queryPtr(l)) return "transparency=" + num(t->getTransparency());
    if (auto m = OdDgInternalMaterialLinkage::queryPtr(l))
        return "material_id=" + id(m->getMaterialId()) + " material_kind=" + std::to_string(m->getMaterialKind());
    if (auto g = OdDgGradientFillLinkage::queryPtr(l)) {
        std::vector<std::string> keys;
        for (OdUInt16 i = 0; i < g->getKeyCount(); ++i) {
            // The string made by num lives until the call ends, so its c_str is valid here. The
            // colour is padded to six digits: position 0.5 with colour 255 gives 0.5:0x0000ff.
            std::snprintf(buf, sizeof buf, "%s:0x%06x", num(g->getKey(i).position).c_str(), g->getKey(i).color);
            // push_back copies the text into a new string, which is what lets buf be reused for
            // the next key and for the mode below.
            keys.push_back(buf);
        }
        std::snprintf(buf, sizeof buf, "gradient_mode=%u flags=0x%x", g->getGradientMode(), g->gradientFlags());
        return buf + (" parameter=" + num(g->getGradientParameter()) + " fraction=" + num(g->getGradientFraction()) +
                      " keys=" + join(keys, ","));
    }
    if (auto p = OdDgPatternLinkage::queryPtr(l)) return patternFields(p);
    // The query serves as a test here; the linkage itself goes on to the dimension formatter.
    if (OdDgDimensionLinkage::queryPtr(l)) return dimensionLinkageFields(l);
    if (auto s = OdDgSeedPointsLinkage::queryPtr(l)) {
        std::vector<std::string> points;
        for (OdUInt32 i = 0; i < s->getPointCount(); ++i)
            points.push_back(num(s->getPoint(i).x) + "," + num(s->getPoint(i).y) + "," + num(s->getPoint(i).z));
        return "points=" + join(points, ";");
    }
    if (auto m = OdDgLineStyleModificationLinkage::queryPtr(l)) {
        // Filled by the call below. With no selected indices the row ends in a bare indices=.
        std::vector<OdUInt32> indices;
        m->getSelectionIndices(indices);
        std::vector<std::string> shown;
        for (OdUInt32 i : indices) shown.push_back(std::to_string(i));
        std::snprintf(buf, sizeof buf, "flags=0x%08x selection_mode=%d", m->modifierFlags(), m->getSelectionMode());
        return buf + (" factor0=" + num(m->getFactorBit0()) + " indices=" + join(shown, ","));
    }
    return "";
}

}  // namespace dgn::inspect
