#include "detailing/section_clip_xattr.h"

#include <cstring>

#include "linkages/stored_fields.h"

namespace dgn::sectionclip {

namespace {
// Exactly the quarter turn the stored form is taken against.
constexpr double kQuarterTurn = 1.5707963267948966;

// The bytes of `data` from `from` on.
OdBinaryData bytesFrom(const OdBinaryData& data, OdUInt32 from) {
    OdBinaryData out;
    const OdUInt32 size = static_cast<OdUInt32>(data.size());
    if (size <= from) return out;
    out.resize(static_cast<int>(size - from));
    std::memcpy(out.asArrayPtr(), data.getPtr() + from, size - from);
    return out;
}
}  // namespace

OdGeMatrix3d rotationFromStored(const double stored[9], const OdGeMatrix3d& current) {
    OdGeMatrix3d m = current;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.entry[r][c] = stored[3 * r + c];
    return m.postMultBy(OdGeMatrix3d::rotation(kQuarterTurn, OdGeVector3d::kXAxis));
}

void rotationToStored(const OdGeMatrix3d& rotation, double stored[9]) {
    OdGeMatrix3d m = rotation;
    m.postMultBy(OdGeMatrix3d::rotation(-kQuarterTurn, OdGeVector3d::kXAxis));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) stored[3 * r + c] = m.entry[r][c];
}

}  // namespace dgn::sectionclip

void OdDgSectionClipDataXAttribute::readData(const OdBinaryData& data) {
    const OdUInt32 size = static_cast<OdUInt32>(data.size());
    complete_ = size >= dgn::sectionclip::kDataSize;
    if (!complete_) return;
    dgn::StoredReader in(data.getPtr(), size);
    flags_ = in.u32();
    reserved_ = in.u32();
    for (double& d : distance_) d = in.real();
    double stored[9];
    for (double& s : stored) s = in.real();
    rotation_ = dgn::sectionclip::rotationFromStored(stored, rotation_);
    tail_ = dgn::sectionclip::bytesFrom(data, dgn::sectionclip::kDataSize);
}

void OdDgSectionClipDataXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    out.u32(flags_);
    out.u32(reserved_);
    for (double d : distance_) out.real(d);
    double stored[9];
    dgn::sectionclip::rotationToStored(rotation_, stored);
    for (double s : stored) out.real(s);
    out.append(tail_);
    data = out.bytes();
}

void OdDgSectionClipDataExtXAttribute::readData(const OdBinaryData& data) {
    const OdUInt32 size = static_cast<OdUInt32>(data.size());
    complete_ = size >= dgn::sectionclip::kExtSize;
    if (!complete_) return;
    dgn::StoredReader in(data.getPtr(), size);
    origin_.x = in.real();  // one after the other: arguments of one call have no order
    origin_.y = in.real();
    origin_.z = in.real();
    second_.x = in.real();
    second_.y = in.real();
    second_.z = in.real();
    tail_ = dgn::sectionclip::bytesFrom(data, dgn::sectionclip::kExtSize);
}

void OdDgSectionClipDataExtXAttribute::writeData(OdBinaryData& data) const {
    dgn::StoredWriter out;
    for (const OdGePoint3d& p : {origin_, second_}) {
        out.real(p.x);
        out.real(p.y);
        out.real(p.z);
    }
    out.append(tail_);
    data = out.bytes();
}
