// Multilines (36) into V8 multilines: cap angles, the closed flag, the caps' and profiles'
// symbologies, the points with their breaks (offsets and lengths as stored), the hatch patterns
// as pattern linkages and the custom line styles of profiles and caps as line style entries with
// their modification linkages. Associated points keep their stored coordinates here; the
// association pass computes them from their targets once every element exists.

#include <cmath>

#include "geometry/multiline.h"
#include "geometry/quaternion.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/point_style_linkages.h"
#include "v7/convert/graphics.h"
#include "v7/convert/multilines.h"
#include "v7/multiline_record.h"

namespace dgn7 {

namespace {

void setRotation(OdDgPatternLinkage& linkage, const I_dgPatternAttrib& v7) {
    const auto& m = v7.getRotation();
    double values[4];
    if (m[2][2] != 0) {
        const OdDgRotationQuaternion q = rotationToQuaternion(m);
        values[0] = q.w, values[1] = q.x, values[2] = q.y, values[3] = q.z;
    } else {
        values[0] = m[0][0], values[1] = m[0][1], values[2] = m[1][0], values[3] = m[1][1];
    }
    linkage.setRotation(values);
}

template <class P>
void setSymbology(P& linkage, const I_dgPatternAttrib& v7, OdUInt16 f) {
    const OdUInt16 s = v7.getSymbology();
    if (f & 0x0080) linkage.setPatternLineStyle(s & 7);
    if (f & 0x0100) linkage.setIntBit8((s >> 3) & 0x1F);
    if (f & 0x0200) linkage.setPatternColor(s >> 8);
}

// Tolerance, rotation, origin and the bit-10 flag; the two bytes are always the record's flag
// word (kept as the pattern's user id), high byte first.
void setCommon(OdDgPatternLinkage& linkage, const I_dgPatternAttrib& v7, OdUInt16 f) {
    if (f & 0x0040) linkage.setDoubleBit6(v7.getTolerance());
    if (f & 0x0800) setRotation(linkage, v7);
    OdUInt8 bytes[2];
    v7.getUserIdBytes(bytes);
    linkage.setIntPair15a(bytes[0]);
    linkage.setIntPair15b(bytes[1]);
    if (f & 0x1000) linkage.setPointBit12(v7.getOrigin());
    linkage.setFlagBit10((f & 0x0400) != 0);
}

// A symbol pattern (bit 5), a cross hatch (bits 0 and 2) or a linear hatch (bit 0); a pattern
// with neither has no V8 form here and adds nothing.
OdDgPatternLinkagePtr patternLinkage(const I_dgPatternAttrib& v7, std::vector<OdString>& cellNames) {
    const OdUInt16 f = v7.getPatternFlags();
    if (f & 0x0020) {
        OdDgSymbolPatternLinkagePtr p = OdDgSymbolPatternLinkage::createObject();
        if (f & 0x0001) p->setDistance1(v7.getSpace1()), p->setAngle1(v7.getAngle1());
        if (f & 0x0004) p->setDistance2(v7.getSpace2()), p->setAngle2(v7.getAngle2());
        if (f & 0x0010) p->setScale(v7.getScale());
        setCommon(*p, v7, f);
        const OdString name = v7.getCellName();
        if (!name.isEmpty()) cellNames.push_back(name);
        return p;
    }
    if ((f & 0x0005) == 0x0005) {
        OdDgCrossPatternLinkagePtr p = OdDgCrossPatternLinkage::createObject();
        p->setDistance1(v7.getSpace1());
        p->setAngle1(v7.getAngle1());
        p->setDistance2(v7.getSpace2());
        p->setAngle2(v7.getAngle2());
        setSymbology(*p, v7, f);
        setCommon(*p, v7, f);
        return p;
    }
    if (f & 0x0001) {
        OdDgLinearPatternLinkagePtr p = OdDgLinearPatternLinkage::createObject();
        p->setDistance1(v7.getSpace1());
        p->setAngle1(v7.getAngle1());
        setSymbology(*p, v7, f);
        setCommon(*p, v7, f);
        return p;
    }
    return OdDgPatternLinkagePtr();
}

// The scale and start width of a custom line style, for one profile or cap.
void addModification(OdDgMultiline& e, const I_dgCustStyleAttrib& style, int entry) {
    const OdUInt32 m = style.getModifiers();
    if (!(m & 0x01) && !(m & 0x08)) return;
    OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::createObject();
    if (m & 0x01) mod->setFactorBit0(style.getStyleScale());
    if (m & 0x08) mod->setValueBit3(style.getStartWidth());
    mod->setSelectionFlag(true);
    if (entry >= kMlineStartCapStyle) {
        mod->setSelectionMode(entry - kMlineStartCapStyle + 1);
    } else {
        mod->setSelectionMode(0);
        mod->setSelectionIndices({OdUInt32(entry)});
    }
    e.addLinkage(kCustStyleLinkage, mod.get());
}

}  // namespace

MultilineSymbology toMultilineSymbology(OdUInt32 s) {
    MultilineSymbology out;
    out.style = OdInt32(s & 7);
    out.weight = OdInt32((s >> 3) & 0x1F);
    out.color = (s >> 8) & 0xFF;
    out.level = (s >> 24) & 0x7F;
    out.flags = s & 0x80FF0000u;
    return out;
}

OdDgElementPtr convertMultiLine(Dgn7Converter& context, I_dgRecHeader& record, std::vector<OdString>& cellNames) {
    auto* m = static_cast<I_dgMultiLine*>(dynamic_cast<CIsffMultiLine*>(&record) ? record.getTypeInterface() : nullptr);
    if (!m) throw OdError(eInvalidInput, OdString(u"a multiline record without its data"));
    OdDgMultilinePtr e = OdDgMultiline::createObject();
    e->setStartCapAngle(m->getStartCapAngle());
    e->setEndCapAngle(m->getEndCapAngle());
    e->setClosed(m->isClosed());
    OdUInt32 s = 0;
    m->getStartCapSymbology(s);
    e->setStartCap(toMultilineSymbology(s));
    m->getEndCapSymbology(s);
    e->setEndCap(toMultilineSymbology(s));
    m->getMiddleCapSymbology(s);
    e->setMiddleCap(toMultilineSymbology(s));
    for (int i = 0; i < m->getProfileCount(); ++i) {
        MultilineProfile profile;
        m->getProfile(i, s, profile.offset);
        profile.symbology = toMultilineSymbology(s);
        e->addProfile(profile);
    }
    // A multiline of fewer than two points draws nothing, and a point that is no number cannot be
    // drawn or rescaled: such a multiline goes, with a warning.
    if (m->getPointCount() < 2) throw OdError(eInvalidInput, OdString(u"a multiline of fewer than two points"));
    OdGePoint3d first;
    for (int i = 0; i < m->getPointCount(); ++i) {
        int kind = 0;
        const DG_MLINE_POINT& p = m->getPoint(i, kind);
        if (!std::isfinite(p.position.point.x) || !std::isfinite(p.position.point.y) ||
            !std::isfinite(p.position.point.z))
            throw OdError(eInvalidInput, OdString(u"a multiline point that is no number"));
        MultilinePoint point;
        point.point = p.position.point;
        // A relative point (mode 2) is stored as its offset from point 0.
        if (i == 0) first = point.point;
        if (i > 0 && (kind & 3) == 2) point.point += first.asVector();
        for (int k = 0; k < m->getBreakCount(i); ++k) {
            const DG_MLINE_BREAK& b = m->getBreak(i, k);
            MultilineBreak out;
            out.mask = b.lineMask;
            out.flags = b.breakFlags;
            out.offset = b.offset;
            out.length = b.length;
            point.breaks.push_back(out);
        }
        e->addPoint(point);
    }
    for (int i = 0; i < m->getPatternCount(); ++i) {
        const I_dgPatternAttrib* pattern = m->getPattern(OdUInt8(i));
        if (!pattern) continue;
        if (OdDgPatternLinkagePtr linkage = patternLinkage(*pattern, cellNames))
            e->addLinkage(linkage->getPrimaryId(), linkage.get());
    }
    std::vector<MultilineProfile> profiles(e->getProfileCount());
    for (std::size_t i = 0; i < profiles.size(); ++i) e->getProfile(OdUInt32(i), profiles[i]);
    for (int k = 0; k < kMlineStyleEntries; ++k) {
        const I_dgCustStyleAttrib* style = m->getLineStyle(k);
        if (!style) continue;
        const OdUInt32 entry = context.findLineStyle(OdUInt32(style->getStyleNumber()) & 0xFFFFFF);
        if (entry == 0) continue;
        MultilineSymbology cap;
        switch (k) {
            case kMlineStartCapStyle:
                e->getStartCap(cap);
                cap.style = OdInt32(entry);
                e->setStartCap(cap);
                break;
            case kMlineEndCapStyle:
                e->getEndCap(cap);
                cap.style = OdInt32(entry);
                e->setEndCap(cap);
                break;
            case kMlineMiddleCapStyle:
                e->getMiddleCap(cap);
                cap.style = OdInt32(entry);
                e->setMiddleCap(cap);
                break;
            default:
                if (std::size_t(k) >= profiles.size()) continue;
                profiles[std::size_t(k)].symbology.style = OdInt32(entry);
                break;
        }
        addModification(*e, *style, k);
    }
    e->removeAllProfiles();
    for (const MultilineProfile& profile : profiles) e->addProfile(profile);
    return e;
}

OdDgElementPtr convertMultiLineFamily(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*,
                                      bool&) {
    std::vector<OdString> cellNames;
    OdDgElementPtr e = convertMultiLine(context, record, cellNames);
    context.handBackCellNames(std::move(cellNames));
    return e;
}

}  // namespace dgn7
