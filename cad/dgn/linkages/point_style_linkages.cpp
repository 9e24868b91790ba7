#include "linkages/point_style_linkages.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kTolerance = 1e-10;
bool nearZero(double v) { return std::fabs(v) <= kTolerance; }
}  // namespace

bool OdDgSeedPointsLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdInt32 n = static_cast<OdInt32>(in.u32());
    if (!in.whole() || n < 0 || !in.fits(static_cast<OdUInt64>(n), 24)) return false;
    header_ = header;
    for (OdInt32 i = 0; i < n; ++i) {
        OdGePoint3d p;
        p.x = in.real();
        p.y = in.real();
        p.z = in.real();
        points_.push_back(p);
    }
    return true;
}

OdBinaryData OdDgSeedPointsLinkage::getData() const {
    if (points_.size() > static_cast<size_t>(std::numeric_limits<OdInt32>::max()))
        throw OdError(eInvalidInput, OdString(u"seed points past what their count holds"));
    dgn::StoredWriter out;
    out.u32(static_cast<OdUInt32>(points_.size()));
    for (const OdGePoint3d& p : points_) {
        out.real(p.x);
        out.real(p.y);
        out.real(p.z);
    }
    return out.bytes();
}

void OdDgLineStyleModificationLinkage::setFactor(int n, double v) {
    if (nearZero(v)) return;
    values_[n] = v;
    if (std::fabs(v - 1.0) > kTolerance) setBit(n, true);
}

void OdDgLineStyleModificationLinkage::setValueBit3(double v) {
    values_[3] = v;
    if (!nearZero(v) || !nearZero(values_[4])) setBit(3, true);
}

void OdDgLineStyleModificationLinkage::setValueBit4(double v) {
    values_[4] = v;
    if (!nearZero(v)) {
        setBit(3, true);
        setBit(4, true);
    }
}

void OdDgLineStyleModificationLinkage::setMode34(OdUInt32 mode) {
    setBit(3, mode == 1 || mode == 2);
    setBit(4, mode == 2);
}

void OdDgLineStyleModificationLinkage::setMode57(OdUInt32 mode) {
    setBit(5, mode == 1);
    setBit(6, mode == 2);
    setBit(7, mode == 3);
}

void OdDgLineStyleModificationLinkage::setMode3031(OdUInt32 mode) {
    setBit(30, mode == 1);
    setBit(31, mode == 2);
}

bool OdDgLineStyleModificationLinkage::readLinkage(const OdUInt8* block, OdUInt32 length) {
    dgn::StoredReader in(block, length);
    OdDgAttributeLinkageHeader header;
    header.setWord(in.u32());
    const OdUInt32 flags = in.u32();
    double values[7];
    for (int n = 0; n < 7; ++n) values[n] = (flags >> n) & 1u ? in.real() : values_[n];
    OdInt32 mode = selectionMode_;
    std::vector<OdUInt32> indices = indices_;
    const bool b11 = flags & (1u << 11), b12 = flags & (1u << 12);
    if (b11 && b12) {
        const OdUInt32 v = in.u32();
        const OdUInt32 kind = in.u32();
        if (kind == 1) {
            mode = 0;
            for (OdUInt32 i = 0; i < 32; ++i)
                if ((v >> i) & 1u) indices.push_back(i);
        } else {
            mode = (v & 1u) ? 1 : (v & 2u) ? 2 : 3;
        }
    } else if (b11) {
        const OdUInt32 c = in.u32();
        if (c) mode = (c & 1u) ? 1 : 2;
    }
    if (!in.whole()) return false;
    header_ = header;
    flags_ = flags;
    for (int n = 0; n < 7; ++n) values_[n] = values[n];
    selectionMode_ = mode;
    indices_.swap(indices);
    return true;
}

OdBinaryData OdDgLineStyleModificationLinkage::getData() const {
    dgn::StoredWriter out;
    out.u32(flags_);
    for (int n = 0; n < 7; ++n)
        if (bit(n)) out.real(values_[n]);
    if (bit(11) && bit(12)) {
        if (selectionMode_ >= 1 && selectionMode_ <= 3) {
            out.u32(1u << (selectionMode_ - 1));
            out.u32(2);
        } else {
            OdUInt32 mask = 0;
            for (OdUInt32 i : indices_)
                if (i < 32) mask |= 1u << i;
            out.u32(mask);
            out.u32(1);
        }
    } else if (bit(11)) {
        // One word: 1 reads back as mode 1, 2 as mode 2, 0 keeps the mode a new linkage has.
        out.u32(selectionMode_ == 1 ? 1u : selectionMode_ == 0 ? 0u : 2u);
    }
    return out.bytes();
}
