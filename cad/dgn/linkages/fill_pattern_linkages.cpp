/*
 * Turns stored fill and pattern linkage records into objects, and those objects back into record
 * data. createFillLinkage and createPatternLinkage choose the class from the subtype words or the
 * presence word, let the object read its fields, and give null when no class fits or the record is
 * too short. The readers take a block that starts with its 32-bit header word, while getData
 * returns only what follows that word; the header is kept on the object separately. A getData and
 * its reader must agree on field order and widths, so a change to one needs the same change in the
 * other.
 */
#include "linkages/fill_pattern_linkages.h"

#include <cmath>

namespace {
constexpr OdUInt16 kFillSubtype = 8;
constexpr OdUInt16 kTransparencySubtype = 9;
// The header word (4 bytes), two 16-bit words and 8 bytes of data: 4 + 2 + 2 + 8 = 16.
constexpr OdUInt32 kFixedFillSize = 16;
constexpr double kTolerance = 1e-10;

// The bound is inclusive, so a key stored at 0.99999999999 counts as lying at 1 and gets no extra
// end key. NaN is near nothing.
bool near(double a, double b) { return std::fabs(a - b) <= kTolerance; }
}  // namespace

// The reader must stand at byte 6, just past the subtype. The word there is kept because
// createFillLinkage tells a plain fill from a gradient by it: with subtype 8, the value 1 means a
// gradient.
void OdDgFillColorLinkage::readFields(dgn::StoredReader& in) {
    second_ = in.u16();
    fillColor_ = in.u32();
}

OdBinaryData OdDgFillColorLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(kFillSubtype);
    out.u16(second_);
    out.u32(fillColor_);
    // Filler that readFields does not read. It brings the data to 12 bytes and, with the header
    // word, the record to the 16 that createFillLinkage demands.
    out.u32(0);
    return out.bytes();
}

OdBinaryData OdDgTransparencyLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(kTransparencySubtype);
    out.u16(1);
    out.real(transparency_);
    return out.bytes();
}

OdBinaryData OdDgInternalMaterialLinkage::getData() const {
    dgn::StoredWriter out;
    out.u16(subtype_);
    out.u16(1);
    out.u64(materialId_);
    return out.bytes();
}

OdDgGradientFillLinkage::OdDgGradientFillLinkage() : OwnIdLinkage(dgn::linkageids::kFill) { normalizeKeys(); }

// Parses into locals first, so a record that is too short leaves the object as it was. The key
// count check at the end comes after the members are replaced; on that false result the object
// holds the new keys and has to be dropped, as createFillLinkage does.
bool OdDgGradientFillLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    in.skip(4);
    const double parameter = in.real();
    const double fraction = in.real();
    in.skip(8);
    const OdUInt16 n = in.u16();
    const OdUInt16 mode = in.u16();
    const OdUInt32 flags = in.u32();
    // Checked before the vector is sized: a count of 1000 with fewer than 16000 bytes left fails
    // here without allocating. A key takes 16 bytes: the position (8), the colour (4) and 4 that
    // are skipped.
    if (!in.whole() || !in.fits(n, 16)) return false;
    std::vector<GradientKey> keys(n);
    for (GradientKey& key : keys) {
        key.position = in.real();
        key.color = in.u32();
        in.skip(4);
    }
    header_ = header;
    parameter_ = parameter;
    fraction_ = fraction;
    mode_ = mode;
    flags_ = flags;
    keys_.swap(keys);
    normalizeKeys();
    // Completed to 0 and 1, a full list may no longer fit its 16-bit count: such a record stays
    // as read rather than become an object that cannot be written back.
    return keys_.size() <= 0xFFFFu;
}

// Makes the list start at 0 and end at 1, repeating the nearest key's colour where an end is
// missing. A single key at 0.5 with colour c becomes c at 0, 0.5 and 1. An empty list becomes
// colour 0 to 0xFFFFFF, which is also what a new gradient starts with. Keys in between are not
// sorted.
void OdDgGradientFillLinkage::normalizeKeys() {
    if (keys_.empty()) {
        keys_ = {{0.0, 0}, {1.0, 0xFFFFFF}};
        return;
    }
    if (!near(keys_.front().position, 0.0)) keys_.insert(keys_.begin(), GradientKey{0.0, keys_.front().color});
    if (!near(keys_.back().position, 1.0)) {
        OdUInt32 color = keys_.back().color;
        // Still one key here means it lies at 0, since the step above would have added a second.
        // Its end colour comes from the fraction instead: 0.5 gives 127 (0x7F), so 0x7F7F7F.
        if (keys_.size() == 1) {
            // A grey from the fraction; a fraction outside 0 to 1 as read is taken at its bounds.
            const double f = fraction_ < 0.0 ? 0.0 : fraction_ > 1.0 ? 1.0 : fraction_;
            const OdUInt32 level = static_cast<OdUInt32>(f * 255.0) & 0xFFu;
            color = level | level << 8 | level << 16;
        }
        keys_.push_back(GradientKey{1.0, color});
    }
}

GradientKey OdDgGradientFillLinkage::getKey(OdUInt32 index) const {
    // Only the low 16 bits count, as in the stored key count: 0x10000 addresses key 0.
    index &= 0xFFFFu;
    if (index >= keys_.size()) throw OdError(eInvalidIndex);
    return keys_[index];
}

bool OdDgGradientFillLinkage::setKeyColor(OdUInt32 index, OdUInt32 color) {
    index &= 0xFFFFu;
    if (index >= keys_.size()) return false;
    keys_[index].color = color;
    return true;
}

bool OdDgGradientFillLinkage::addKey(const GradientKey& key) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(key.position >= 0.0 && key.position <= 1.0)) return false;
    // Stops at the first key with a greater position, so a new key goes behind those at the same
    // position. One added at exactly 1 therefore becomes the last key when the list ends at 1.
    auto at = keys_.begin();
    while (at != keys_.end() && !(at->position > key.position)) ++at;
    keys_.insert(at, key);
    return true;
}

bool OdDgGradientFillLinkage::removeKey(OdUInt32 index) {
    index &= 0xFFFFu;
    // The first and last keys stay, because they hold the ends of the range; a list of two keys
    // gives up neither.
    if (index == 0 || index + 1 >= keys_.size()) return false;
    keys_.erase(keys_.begin() + index);
    return true;
}

OdBinaryData OdDgGradientFillLinkage::getData() const {
    // addKey sets no limit on the list, so the 16-bit count is guarded here, before anything is
    // written.
    if (keys_.size() > 0xFFFFu) throw OdError(eInvalidInput, OdString(u"gradient with more than 65535 keys"));
    dgn::StoredWriter out;
    out.u16(kFillSubtype);
    out.u16(1);
    out.real(parameter_);
    out.real(fraction_);
    out.real(0.0);
    out.u16(static_cast<OdUInt32>(keys_.size()));
    out.u16(mode_);
    out.u32(flags_);
    for (const GradientKey& key : keys_) {
        out.real(key.position);
        out.u32(key.color);
        out.u32(0);
    }
    return out.bytes();
}

namespace {
// Gives the linkage the header word its record was stored with. The block must hold at least 4
// bytes, which the callers have established before they get here.
template <class T>
OdSmartPtr<T> withHeaderOf(OdSmartPtr<T> linkage, const OdUInt8* block) {
    OdDgAttributeLinkageHeader header;
    header.setWord(load_le32(block));
    linkage->setHeader(header);
    return linkage;
}
}  // namespace

namespace dgn {

OdRxObjectPtr createFillLinkage(const OdUInt8* block, OdUInt32 length) {
    StoredReader in(block, length);
    in.skip(4);
    const OdUInt16 subtype = in.u16();
    const OdUInt16 second = in.u16();
    if (!in.whole()) return OdRxObjectPtr();
    // The gradient is tested before the fixed size because its length depends on its key count and
    // readLinkage does its own checks.
    if (subtype == kFillSubtype && second == 1) {
        OdDgGradientFillLinkagePtr gradient = OdDgGradientFillLinkage::createObject();
        if (!gradient->readLinkage(block, length)) return OdRxObjectPtr();
        return OdRxObjectPtr(withHeaderOf(gradient, block));
    }
    if (length < kFixedFillSize) return OdRxObjectPtr();
    StoredReader fields(block, length);
    // Byte 6 is the second word, which the plain fill reads itself; the other kinds start two
    // bytes further on, at their 8 bytes of data.
    fields.skip(6);
    if (subtype == kFillSubtype) {
        OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
        fill->readFields(fields);
        return OdRxObjectPtr(withHeaderOf(fill, block));
    }
    fields.skip(2);
    if (subtype == kTransparencySubtype) {
        OdDgTransparencyLinkagePtr t = OdDgTransparencyLinkage::createObject();
        t->readFields(fields);
        return OdRxObjectPtr(withHeaderOf(t, block));
    }
    // Three subtypes share one class, so the subtype is handed over with the fields.
    if (subtype >= 12 && subtype <= 14) {
        OdDgInternalMaterialLinkagePtr m = OdDgInternalMaterialLinkage::createObject();
        m->readFields(fields, subtype);
        return OdRxObjectPtr(withHeaderOf(m, block));
    }
    return OdRxObjectPtr();
}

}  // namespace dgn

// --- pattern linkages

void OdDgPatternLinkage::getRotation(double out[4]) const {
    const double(&r)[4] = present(dgn::pattern::kRotation, rotation_);
    for (int i = 0; i < 4; ++i) out[i] = r[i];
}

// The presence bit must be set with the values, since getData leaves out a rotation whose bit is
// clear.
void OdDgPatternLinkage::setRotation(const double values[4]) {
    for (int i = 0; i < 4; ++i) rotation_[i] = values[i];
    presence_ |= dgn::pattern::kRotation;
}

// The presence word goes first and decides which fields follow. Their order is not strictly that
// of the bits: kIntPair15 precedes kWordBit13, and readFields relies on the same sequence.
OdBinaryData OdDgPatternLinkage::getData() const {
    using namespace dgn::pattern;
    dgn::StoredWriter out;
    const OdUInt32 p = presence_;
    out.u32(p);
    if (p & kDistance1) out.real(distance1_);
    if (p & kAngle1) out.real(angle1_);
    if (p & kDistance2) out.real(distance2_);
    if (p & kAngle2) out.real(angle2_);
    if (p & kScale) out.real(scale_);
    if (p & kDoubleBit6) out.real(doubleBit6_);
    if (p & kLineStyle) out.u32(static_cast<OdUInt32>(lineStyle_));
    if (p & kIntBit8) out.u32(static_cast<OdUInt32>(intBit8_));
    if (p & kColor) out.u32(static_cast<OdUInt32>(color_));
    if (p & kRotation)
        for (double v : rotation_) out.real(v);
    if (p & kPointBit12) {
        out.real(pointBit12_.x);
        out.real(pointBit12_.y);
        out.real(pointBit12_.z);
    }
    if (p & kIntPair15) {
        out.u32(static_cast<OdUInt32>(pair15a_));
        out.u32(static_cast<OdUInt32>(pair15b_));
    }
    if (p & kWordBit13) out.u16(wordBit13_);
    if (p & kHatchLines) {
        if (hatchLines_.size() > 0xFFFFu)
            throw OdError(eInvalidInput, OdString(u"pattern with more than 65535 hatch lines"));
        out.u16(static_cast<OdUInt32>(hatchLines_.size()));
        for (const OdDgHatchPatternLine& line : hatchLines_) {
            if (line.dashes.size() > 0xFFFFu)
                throw OdError(eInvalidInput, OdString(u"hatch line with more than 65535 dashes"));
            out.real(line.angle);
            out.real(line.basePoint.x);
            out.real(line.basePoint.y);
            out.real(line.offset.x);
            out.real(line.offset.y);
            out.u16(static_cast<OdUInt32>(line.dashes.size()));
            for (double d : line.dashes) out.real(d);
        }
    }
    if (p & kDoubleBit17) out.real(doubleBit17_);
    if (p & kWordBit18) out.u16(wordBit18_);
    return out.bytes();
}

// Fields are stored into the object as they are read, so a false result can leave it partly
// changed; the presence word and the header are taken only at the end. createPatternLinkage
// discards an object that fails.
bool OdDgPatternLinkage::readFields(const OdUInt8* block, OdUInt32 length) {
    using namespace dgn::pattern;
    // The least a hatch line takes, 42 bytes: five doubles and the 16-bit dash count. Three lines
    // thus need at least 126 bytes, checked before the vector is sized.
    constexpr OdUInt32 kLineSize = 5 * 8 + 2;
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdUInt32 p = in.u32();
    if (p & kDistance1) distance1_ = in.real();
    if (p & kAngle1) angle1_ = in.real();
    if (p & kDistance2) distance2_ = in.real();
    if (p & kAngle2) angle2_ = in.real();
    if (p & kScale) scale_ = in.real();
    if (p & kDoubleBit6) doubleBit6_ = in.real();
    if (p & kLineStyle) lineStyle_ = static_cast<OdInt32>(in.u32());
    if (p & kIntBit8) intBit8_ = static_cast<OdInt32>(in.u32());
    if (p & kColor) color_ = static_cast<OdInt32>(in.u32());
    if (p & kRotation)
        for (double& v : rotation_) v = in.real();
    if (p & kPointBit12) {
        pointBit12_.x = in.real();
        pointBit12_.y = in.real();
        pointBit12_.z = in.real();
    }
    if (p & kIntPair15) {
        pair15a_ = static_cast<OdInt32>(in.u32());
        pair15b_ = static_cast<OdInt32>(in.u32());
    }
    if (p & kWordBit13) wordBit13_ = in.u16();
    if (p & kHatchLines) {
        const OdUInt16 count = in.u16();
        if (!in.fits(count, kLineSize)) return false;
        std::vector<OdDgHatchPatternLine> lines(count);
        for (OdDgHatchPatternLine& line : lines) {
            line.angle = in.real();
            line.basePoint.x = in.real();
            line.basePoint.y = in.real();
            line.offset.x = in.real();
            line.offset.y = in.real();
            const OdUInt16 dashes = in.u16();
            // The dashes come on top of the 42 bytes checked above, so each line's count is
            // checked against what is left before its own vector grows.
            if (!in.whole() || !in.fits(dashes, 8)) return false;
            line.dashes.resize(dashes);
            for (double& d : line.dashes) d = in.real();
        }
        hatchLines_.swap(lines);
    }
    if (p & kDoubleBit17) doubleBit17_ = in.real();
    if (p & kWordBit18) wordBit18_ = in.u16();
    if (!in.whole()) return false;
    // The bits with data, bit 19, and bit 10, which a write followed by a read keeps; the bits the
    // kind's constructor set stay set.
    constexpr OdUInt32 kTaken = 0x0006FBDFu;
    // Bit 19 follows the record alone, while the other bits are added to those already set. Bits
    // 5, 16 and 20 to 31 of the stored word are not taken over.
    presence_ = (presence_ & ~kFlagBit19) | (p & (kTaken | kFlagBit10 | kFlagBit19));
    setHeader(header);
    return true;
}

namespace dgn {

// The header word and the presence word must both be there, hence the minimum of 8 bytes.
OdRxObjectPtr createPatternLinkage(const OdUInt8* block, OdUInt32 length) {
    using namespace pattern;
    if (!block || length < 8) return OdRxObjectPtr();
    const OdUInt32 p = load_le32(block + 4);
    OdDgPatternLinkagePtr linkage;
    // The order of the tests decides when several bits are set: a record with both kHatchLines and
    // kDistance1 becomes a DWG pattern, not a linear one. kDistance2 matters only together with
    // kDistance1.
    if (p & kSymbol)
        linkage = OdDgPatternLinkagePtr(OdDgSymbolPatternLinkage::createObject());
    else if (p & kHatchLines)
        linkage = OdDgPatternLinkagePtr(OdDgDWGPatternLinkage::createObject());
    else if (p & kDistance1)
        linkage = (p & kDistance2) ? OdDgPatternLinkagePtr(OdDgCrossPatternLinkage::createObject())
                                   : OdDgPatternLinkagePtr(OdDgLinearPatternLinkage::createObject());
    else if ((p & (kRotation | kPointBit12)) == (kRotation | kPointBit12))
        linkage = OdDgPatternLinkagePtr(OdDgProxyPatternLinkage::createObject());
    // The pointer is still null when no test matched, for example with kRotation set but none of
    // the other tested bits.
    if (linkage.isNull() || !linkage->readFields(block, length)) return OdRxObjectPtr();
    return OdRxObjectPtr(linkage);
}

}  // namespace dgn
