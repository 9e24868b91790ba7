/*
 * Converts four kinds of extended attribute between their stored bytes and their fields. Each
 * readData takes the fields in stored order through a StoredReader, and the matching writeData
 * puts out the whole layout, so a shorter record grows when it is rewritten. A record too short
 * for a field leaves the object's present value, except that a template header without its last
 * word sets the reference to 0. The order of the reads is the format, so skipped words must still
 * be read.
 */
#include "linkages/typed_xattributes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "linkages/stored_fields.h"

namespace {

OdGeVector3d readVector(dgn::StoredReader& in) {
    OdGeVector3d v;
    v.x = in.real();  // one after the other: arguments of one call have no order
    v.y = in.real();
    v.z = in.real();
    return v;
}

void writeVector(dgn::StoredWriter& out, const OdGeVector3d& v) {
    out.real(v.x);
    out.real(v.y);
    out.real(v.z);
}

}  // namespace

// ---- material projection ----

void OdDgMatProjectionXAttribute::readData(const OdBinaryData& data) {
    const OdUInt32 size = static_cast<OdUInt32>(data.size());
    if (size < 8) return;
    dgn::StoredReader in(data.getPtr(), size);
    in.u32();
    // A length word beyond the bytes there reaches only as far as they do.
    const OdUInt32 length = std::min(in.u32(), size - 8);
    // The limits add up the fields after the length word: 8 up to the kind, 16 with the flag, then
    // 24 for each vector, giving 40, 64 and 88. A field is taken only when it is there in full.
    if (length < 8) return;
    in.u32();
    kind_ = static_cast<OdInt16>(in.u16());
    in.u16();
    if (length < 16) return;
    flag_ = (in.u16() & 1u) != 0;
    in.u16();
    in.u32();
    if (length < 40) return;
    offset_ = readVector(in);
    if (length < 64) return;
    scale_ = readVector(in);
    if (length < 88) return;
    angles_ = readVector(in);
}

void OdDgMatProjectionXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    out.u32(1);
    out.u32(88);
    out.u32(0);
    out.u16(static_cast<OdUInt16>(kind_));
    out.u16(0);
    out.u16(flag_ ? 1 : 0);
    out.u16(0);
    out.u32(0);
    writeVector(out, offset_);
    writeVector(out, scale_);
    writeVector(out, angles_);
    data = out.bytes();
}

// ---- template header ----

void OdDgTemplateHeaderXAttribute::readData(const OdBinaryData& data) {
    const OdUInt32 size = static_cast<OdUInt32>(data.size());
    dgn::StoredReader in(data.getPtr(), size);
    const OdUInt32 a = in.u32(), b = in.u32(), value = in.u32(), flag = in.u32(), n = in.u32();
    // The name's count is checked against the bytes there before anything is read for it.
    if (!in.whole() || !in.fits(n, 2) || in.left() - 2 * OdUInt64(n) < 1) return;
    std::vector<OdChar> units(n);
    for (OdUInt32 i = 0; i < n; ++i) units[i] = static_cast<OdChar>(in.u16());
    // Members change only from here on, so a record refused above leaves the object as it was.
    valueA_ = a;
    valueB_ = b;
    headerValue_ = value;
    headerFlag_ = flag;
    name_ = n ? OdString(units.data(), static_cast<int>(n)) : OdString();
    valueE_ = in.u8();
    // 20 bytes of words, 2n of name and one byte come first, so the last word needs 2n + 25 bytes:
    // for 3 characters, 31.
    templateRef_ = size > 2 * OdUInt64(n) + 24 ? in.u32() : 0;
}

void OdDgTemplateHeaderXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    for (const OdUInt32 w : {valueA_, valueB_, headerValue_, headerFlag_}) out.u32(w);
    const int n = name_.getLength();
    out.u32(static_cast<OdUInt32>(n));
    for (int i = 0; i < n; ++i) out.u16(name_.c_str()[i]);
    out.u8(valueE_);
    out.u32(templateRef_);
    data = out.bytes();
}

// ---- template id ----

void OdDgTemplateIdXAttribute::readData(const OdBinaryData& data) {
    // 5 prefix bytes and a 4-byte reference.
    if (data.size() < 9) return;
    dgn::StoredReader in(data.getPtr(), static_cast<OdUInt32>(data.size()));
    for (OdUInt8& b : prefix_) b = in.u8();
    templateRef_ = in.u32();
}

void OdDgTemplateIdXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    out.append(prefix_, 5);
    out.u32(templateRef_);
    data = out.bytes();
}

// ---- annotation cell ----

void OdDgAnnotationCellXAttribute::readData(const OdBinaryData& data) {
    if (data.size() < 8) return;
    dgn::StoredReader in(data.getPtr(), static_cast<OdUInt32>(data.size()));
    scale_ = in.real();
}

void OdDgAnnotationCellXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    out.real(scale_);
    data = out.bytes();
}

bool OdDgAnnotationCellXAttribute::setAnnotationScale(double scale) {
    // Written as a negation so that NaN, which fails every comparison, is refused too. Infinity
    // passes the first test and needs the second.
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    scale_ = scale;
    return true;
}
