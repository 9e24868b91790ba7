// A V7 element's attribute linkages into the new V8 element: database keys, fill colours and
// patterns as typed linkages, application data as raw linkages under their user id, and the
// custom line style linkage as the element's line style (with its modifications).

#include "elements/element_general.h"
#include "elements/text_node.h"
#include "geometry/quaternion.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/point_style_linkages.h"
#include "v7/convert/converter.h"
#include "v7/convert/graphics.h"

namespace {

// Both ids are expected to arrive as CUnknownAttrib, but they are stored differently: this one
// loses its first 8 bytes, kOleLinkage keeps all of its data.
constexpr OdUInt16 kRawAppLinkage = 21038;
constexpr OdUInt16 kOleLinkage = 45086;

// Casts through a pointer, so a mismatch gives null and an OdError that names the user id instead
// of std::bad_cast. The throw leaves convertLinkages at once: linkages after the bad one are not
// converted.
template <class T>
T& expect(CBaseAttrib& linkage) {
    auto* typed = dynamic_cast<T*>(&linkage);
    if (!typed) {
        OdString text;
        text.format(u"V7 linkage %u is not of its kind", unsigned(linkage.userId));
        throw OdError(eInvalidInput, text);
    }
    return *typed;
}

void addRaw(CDGElementGeneral& general, OdUInt16 id, const OdUInt8* data, std::size_t size) {
    general.addLinkageData(id, data, OdUInt32(size));
}

// The row key has 24 bits: keyLow below, one byte of keyHigh above; the other byte of keyHigh is
// the row type. With keyLow 0x1234 and keyHigh 0x0502 the type is 5 and the key 0x021234; swapped,
// the type is 2 and the key 0x051234.
OdDgDMRSLinkagePtr databaseLinkage(const CDMRSAttrib& v7, bool swapped) {
    OdDgDMRSLinkagePtr linkage = OdDgDMRSLinkage::createObject();
    linkage->setTableNumber(v7.userId);
    const OdUInt8 low = OdUInt8(v7.keyHigh & 0xFF), high = OdUInt8(v7.keyHigh >> 8);
    linkage->setRowType(swapped ? low : high);
    linkage->setRowKey(OdUInt32(v7.keyLow) | OdUInt32(swapped ? high : low) << 16);
    return linkage;
}

// The four stored doubles have two meanings, chosen by [2][2]. Nonzero stores a quaternion as w,
// x, y, z; zero stores the upper left 2x2 part row by row. An identity matrix gives 1, 0, 0, 0,
// and the same matrix with [2][2] at 0 gives 1, 0, 0, 1.
void setRotation(OdDgPatternLinkage& linkage, const CPatternAttrib& v7) {
    const auto& m = v7.getRotation();
    double values[4];
    if (m[2][2] != 0) {
        const OdDgRotationQuaternion q = dgn7::rotationToQuaternion(m);
        values[0] = q.w, values[1] = q.x, values[2] = q.y, values[3] = q.z;
    } else {
        values[0] = m[0][0], values[1] = m[0][1], values[2] = m[1][0], values[3] = m[1][1];
    }
    linkage.setRotation(values);
}

void setTwoBytes(OdDgPatternLinkage& linkage, const CPatternAttrib& v7) {
    OdUInt8 bytes[2];
    v7.getUserIdBytes(bytes);
    linkage.setIntPair15a(bytes[0]);
    linkage.setIntPair15b(bytes[1]);
}

// One word packs three numbers, and each is set only if its own flag bit is on; otherwise the
// linkage keeps its initial value. A word of 0x0A1B holds line style 3 (bits 0-2), 3 in bits 3-7
// and colour 10 (bits 8-15).
template <class P>
void setPatternSymbology(P& linkage, const CPatternAttrib& v7, OdUInt16 f) {
    const OdUInt16 s = v7.getSymbology();
    if (f & 0x0080) linkage.setPatternLineStyle(s & 7);
    if (f & 0x0100) linkage.setIntBit8((s >> 3) & 0x1F);
    if (f & 0x0200) linkage.setPatternColor(s >> 8);
}

// Tolerance, rotation, the two bytes, origin and the bit-10 flag of the hatch kinds.
void setCommon(OdDgPatternLinkage& linkage, const CPatternAttrib& v7, OdUInt16 f) {
    if (f & 0x0040) linkage.setDoubleBit6(v7.getTolerance());
    if (f & 0x0800) setRotation(linkage, v7);
    if (f & 0x8000) setTwoBytes(linkage, v7);
    if (f & 0x1000) linkage.setPointBit12(v7.getOrigin());
    // Set in both cases, unlike the values above, which are left alone when their bit is off.
    linkage.setFlagBit10((f & 0x0400) != 0);
}

// The order of the tests decides the kind. Bit 5 comes first because a symbol pattern may also
// carry bits 0 and 2; both of those bits together come before bit 0 alone, or a cross hatch would
// end as a linear one. So 0x0025 is a symbol, 0x0005 a cross hatch, 0x0001 a linear hatch and
// 0x0004 a proxy. The result is never null, and convertLinkages uses it unchecked.
OdDgPatternLinkagePtr patternLinkage(const CPatternAttrib& v7) {
    const OdUInt16 f = v7.getPatternFlags();
    if (f & 0x0020) {
        OdDgSymbolPatternLinkagePtr p = OdDgSymbolPatternLinkage::createObject();
        // One bit brings both the distance and the angle here: the comma keeps the two calls under
        // the same condition.
        if (f & 0x0001) p->setDistance1(v7.getSpace1()), p->setAngle1(v7.getAngle1());
        if (f & 0x0004) p->setDistance2(v7.getSpace2()), p->setAngle2(v7.getAngle2());
        if (f & 0x0010) p->setScale(v7.getScale());
        // The cell the symbol draws is named by the linkage and found by the end passes.
        setPatternSymbology(*p, v7, f);
        setCommon(*p, v7, f);
        return p;
    }
    if ((f & 0x0005) == 0x0005) {
        OdDgCrossPatternLinkagePtr p = OdDgCrossPatternLinkage::createObject();
        p->setDistance1(v7.getSpace1());
        p->setAngle1(v7.getAngle1());
        p->setDistance2(v7.getSpace2());
        p->setAngle2(v7.getAngle2());
        setPatternSymbology(*p, v7, f);
        setCommon(*p, v7, f);
        return p;
    }
    if (f & 0x0001) {
        OdDgLinearPatternLinkagePtr p = OdDgLinearPatternLinkage::createObject();
        p->setDistance1(v7.getSpace1());
        p->setAngle1(v7.getAngle1());
        setPatternSymbology(*p, v7, f);
        setCommon(*p, v7, f);
        return p;
    }
    // What fits none of the kinds above is kept value by value, with the angles under bits of
    // their own (1 and 3). Only this kind carries the bit-13 word and the values of patternFlags2.
    OdDgProxyPatternLinkagePtr p = OdDgProxyPatternLinkage::createObject();
    if (f & 0x0001) p->setDistance1(v7.getSpace1());
    if (f & 0x0002) p->setAngle1(v7.getAngle1());
    if (f & 0x0004) p->setDistance2(v7.getSpace2());
    if (f & 0x0008) p->setAngle2(v7.getAngle2());
    if (f & 0x0010) p->setScale(v7.getScale());
    if (f & 0x0040) p->setDoubleBit6(v7.getTolerance());
    if (f & 0x1000) p->setPointBit12(v7.getOrigin());
    if (f & 0x0800) setRotation(*p, v7);
    if (f & 0x2000) p->setWordBit13(v7.bit13Word);
    if (f & 0x8000) setTwoBytes(*p, v7);
    if (v7.patternFlags2 & 0x2) p->setDoubleBit17(v7.flags2Value);
    if (v7.patternFlags2 & 0x4) p->setWordBit18(v7.flags2Word);
    if (v7.patternFlags2 & 0x8) p->setFlagBit19(v7.getFlags2Byte() != 0);
    return p;
}

void convertCustomStyle(Dgn7Converter& context, const CCustStyleAttrib& v7, OdDgElement* element) {
    // The low 24 bits of the number select the style. An entry of 0 means none was found: the
    // element then keeps its line style and gets no modifications either.
    const OdUInt32 entry = context.findLineStyle(OdUInt32(v7.getStyleNumber()) & 0xFFFFFF);
    if (entry == 0) return;
    if (auto* graphics = dynamic_cast<OdDgGraphicsElement*>(element)) graphics->setLineStyleEntryId(entry);
    const OdUInt32 m = v7.getModifiers();
    // 0x39 is the union of the four bits handled below (0, 3, 4 and 5), so modifiers such as 0x02
    // add no empty linkage. A new modifier must be added to this mask too.
    if ((m & 0x39) == 0) return;
    OdDgLineStyleModificationLinkagePtr mod = OdDgLineStyleModificationLinkage::createObject();
    if (m & 0x01) mod->setFactorBit0(v7.getStyleScale());
    if (m & 0x10) mod->setValueBit4(v7.getEndWidth());
    if (m & 0x08) mod->setValueBit3(v7.getStartWidth());
    if (m & 0x20) {
        mod->setValueBit5(v7.getPhase());
        // The mode goes with the phase: it is set only when bit 5 supplies one.
        mod->setMode57(1);
    }
    element->addLinkage(dgn7::kCustStyleLinkage, mod.get());
}

}  // namespace

// Walks the V7 list in order and adds to the V8 element as it goes. A record without a display
// header or linkages, or a null element, is passed over silently. The element needs its id by now,
// because a symbol pattern's cell name is queued under it.
void convertLinkages(Dgn7Converter& context, I_dgRecHeader& record, OdDgElement* element) {
    I_dgElemHeader* header = record.getElemHeader();
    I_dgDispElemHeader* disp = header ? header->getDispElemHeader() : nullptr;
    if (!disp || !element) return;
    CAttribList& list = disp->getAttributes();
    if (list.empty()) return;
    auto* general = dynamic_cast<CDGElementGeneral*>(element->impl());
    if (!general) return;
    for (const std::unique_ptr<CBaseAttrib>& item : list) {
        CBaseAttrib& linkage = *item;
        // Has to be tested before the switch: in a database linkage userId is the table number,
        // which could equal one of the linkage ids below.
        if (linkage.isDatabaseLinkage()) {
            const OdDgDMRSLinkagePtr dmrs = databaseLinkage(expect<CDMRSAttrib>(linkage), context.dmrsSwapped);
            general->addLinkage(dgn::linkageids::kDmrs, dmrs.get());
            continue;
        }
        switch (linkage.userId) {
            case dgn7::kFillLinkage: {
                OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
                fill->setFillColor(expect<CFillAttrib>(linkage).fillColor);
                general->addLinkage(fill->getPrimaryId(), fill.get());
                break;
            }
            // Listed so that the default case does not copy them as raw data.
            case dgn7::kVertexLinkage:
            case dgn7::kAssocLinkage:
            case dgn7::kTextLinkage: break;  // read by the families and the driver already
            case kRawAppLinkage: {
                const OdArray<OdUInt8>& data = expect<CUnknownAttrib>(linkage).data;
                // The first 8 bytes are the V7 linkage's own header.
                if (data.size() > 8) addRaw(*general, kRawAppLinkage, data.getPtr() + 8, data.size() - 8);
                break;
            }
            case dgn7::kCustStyleLinkage:
                // A linkage of another class is skipped here, where expect() would throw and end
                // the element's conversion.
                if (auto* style = dynamic_cast<CCustStyleAttrib*>(&linkage))
                    convertCustomStyle(context, *style, element);
                break;
            case dgn7::kPatternLinkage: {
                const CPatternAttrib& v7 = expect<CPatternAttrib>(linkage);
                // Only the name is recorded now; linkPendingCells later looks up the definition
                // and links it to the element with this id.
                if (v7.getPatternFlags() & 0x0020) context.addPendingCellName(v7.getCellName(), element->elementId());
                const OdDgPatternLinkagePtr pattern = patternLinkage(v7);
                general->addLinkage(pattern->getPrimaryId(), pattern.get());
                break;
            }
            case kOleLinkage: {
                const OdArray<OdUInt8>& data = expect<CUnknownAttrib>(linkage).data;
                addRaw(*general, kOleLinkage, data.getPtr(), data.size());
                break;
            }
            default:
                // Application data goes over whole under its own id. A linkage that was read into
                // a typed class but has no case above is not carried over.
                if (auto* unknown = dynamic_cast<CUnknownAttrib*>(&linkage))
                    addRaw(*general, linkage.userId, unknown->data.getPtr(), unknown->data.size());
                break;
        }
    }
}
