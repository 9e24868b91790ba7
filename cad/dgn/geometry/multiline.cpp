// Multilines: the record, the line modification table, scaling, transforms and the public
// accessors. The geometry, drawing and explode are in multiline_draw.cpp.

#include "geometry/multiline.h"

#include <algorithm>
#include <cmath>

#include "cadkit/path_policy.h"
#include "geometry/support.h"
#include "linkages/point_style_linkages.h"

using namespace dgn::mline;

// ---- value records ----

MultilineSymbology EMultiLineElem::symbology() const {
    MultilineSymbology s;
    // The flag word goes out whole, with bits that belong to no profile or cap; getProfile masks
    // it down to kProfileBits afterwards.
    s.flags = words[0];
    s.style = getStyle();
    s.weight = getWeight();
    s.color = getColor();
    s.level = getLevel();
    return s;
}

OdResult EMultiLinePoint::addBreak(const EMultiLineBreak& b) {
    // Refusing before anything changes keeps breakCount and the vector in step. The limit of
    // 65,535 is also the largest value the 16-bit breakCount can hold, so the increment cannot
    // wrap to 0.
    if (breaks.size() >= kMaxBreaks) return kLimit;
    ++breakCount;
    breaks.push_back(b);
    return eOk;
}

// ---- line modifications ----

LineModificationTable::LineModificationTable() {
    // Scale 1 and width 0 are the defaults that write() leaves out, so a line without a linkage
    // must hold exactly these.
    std::fill(std::begin(scale), std::end(scale), 1.0);
    std::fill(std::begin(width), std::end(width), 0.0);
}

// Entries that no linkage names keep what they held, so callers pass a freshly built table. Null
// linkages and those without the selection flag are skipped; an object of another class throws
// even when the rest are readable.
void LineModificationTable::read(const OdDgAttributeLinkagePtrArray& linkages) {
    for (const OdDgAttributeLinkagePtr& l : linkages) {
        if (l.isNull()) continue;
        const auto* m = dynamic_cast<const OdDgLineStyleModificationLinkage*>(l.get());
        if (!m) throw OdError(eNotThatKindOfClass);
        if (!m->getSelectionFlag()) continue;
        std::vector<OdUInt32> lines;
        // Modes 1 to 3 each name one fixed entry: 32, 33 and 34. In the other modes the linkage
        // lists its line numbers itself, and one linkage may set several lines.
        switch (m->getSelectionMode()) {
            case 1: lines = {kStartCapEntry}; break;
            case 2: lines = {kEndCapEntry}; break;
            case 3: lines = {kJointEntry}; break;
            default: m->getSelectionIndices(lines);
        }
        for (OdUInt32 j : lines) {
            // Line numbers past the table name no line.
            if (j >= static_cast<OdUInt32>(kLineEntries)) continue;
            scale[j] = m->getFlagBit0() ? m->getFactorBit0() : 1.0;
            width[j] = m->getValueBit3();
        }
    }
    // The table now matches the linkages it came from, so write() leaves them untouched until a
    // setter marks a change.
    changed = false;
}

// The table replaces the linkages as a whole: the old ones are removed first, then one is added
// for each entry that differs from its defaults. Lines that share the same scale still get a
// linkage each.
void LineModificationTable::write(CDGElementGeneral& element) {
    if (!changed) return;
    element.removeLinkagesById(dgn::linkageids::kLineStyleMod);
    for (int i = 0; i < kLineEntries; ++i) {
        // The comparison has a tolerance, so a scale set back to 1 with a rounding error of 1e-12
        // counts as default and its linkage disappears.
        const bool scaled = std::fabs(scale[i] - 1.0) > 1e-10, wide = std::fabs(width[i]) > 1e-10;
        if (!scaled && !wide) continue;
        OdSmartPtr<OdDgLineStyleModificationLinkage> l = OdDgLineStyleModificationLinkage::createObject();
        if (scaled) l->setFactorBit0(scale[i]);
        if (wide) l->setValueBit3(width[i]);
        l->setSelectionFlag(true);
        if (i >= kStartCapEntry) {
            // The inverse of the switch in read(): entries 32, 33 and 34 become modes 1, 2 and 3.
            // Changing the entry constants means changing both places.
            l->setSelectionMode(i - kStartCapEntry + 1);
        } else {
            l->setSelectionMode(0);
            l->setSelectionIndices({static_cast<OdUInt32>(i)});
        }
        element.addLinkage(dgn::linkageids::kLineStyleMod, l.get());
    }
    changed = false;
}

// ---- the element ----

EMultiLine::EMultiLine() {
    header_.type = 36;
    // The element class is set only once the display data has been created.
    if (header_.createDisplayData() == eOk) setElementClass(0);
}

OdResult EMultiLine::setStartCapAngle(double a) {
    startCapAngle = dgn::foldCapAngle(a);
    return eOk;
}
OdResult EMultiLine::setEndCapAngle(double a) {
    endCapAngle = dgn::foldCapAngle(a);
    return eOk;
}

OdResult EMultiLine::addProfile(const EMultiLineSegment& profile) {
    if (profiles.size() % 16 == 15) return kLimit;
    profiles.push_back(profile);
    return eOk;
}

OdResult EMultiLine::addPoint(const EMultiLinePoint& point) {
    if (points.size() == kMaxPoints) return kLimit;
    points.push_back(point);
    return eOk;
}

// Brings the stored counts in line with the vectors, which are what the rest of the code goes by.
// It is const because writeData is, hence the mutable fields.
void EMultiLine::updateCounts() const {
    pointCount = static_cast<OdUInt16>(points.size());
    keptB = 3;
    profileCount = static_cast<OdUInt8>(profiles.size());
    std::size_t breaks = 0;
    for (const EMultiLinePoint& p : points) breaks += p.breaks.size();
    // Only the low eight bits are kept: 300 breaks are stored as 44. Reading does not depend on
    // this total, as readData goes by each point's own breakCount.
    totalBreaks = static_cast<OdUInt8>(breaks);
}

namespace {
// These must match what readData and writeData move for one item: a profile is 8 + 4 + 5 * 4 = 32
// bytes, a point 3 * 8 + 4 + 2 + 2 + 4 + 4 = 40, a break 4 + 4 + 3 * 8 = 32.
constexpr OdUInt64 kProfileBytes = 32, kPointBytes = 40, kBreakBytes = 32;

// The count the record can hold, with a warning when it claims more.
std::size_t bounded(std::size_t stated, OdUInt64 left, OdUInt64 each, const char* what) {
    // The division rounds down, so a cut-off last item is not counted: with 100 bytes left and 32
    // a profile, a stated 5 becomes 3. Limiting the count before the resize also keeps a false
    // count from allocating memory the record cannot fill.
    const OdUInt64 room = left / each;
    if (stated <= room) return stated;
    cadkit::warning(OdString(u"multiline: the record holds fewer ") + OdString(what) + OdString(u" than it counts"));
    return static_cast<std::size_t>(room);
}
}  // namespace

OdResult EMultiLine::readData(OdDgFiler* filer) {
    // The lists must start empty: resize would keep old points with their breaks, and the new
    // breaks would be appended to them.
    profiles.clear();
    points.clear();
    startCapAngle = filer->readDouble();
    endCapAngle = filer->readDouble();
    keptA = filer->readInt32();
    // The filer hands out signed values; the cast restores the unsigned one. A count of 40000
    // arrives as -25536 and becomes 40000 again.
    pointCount = static_cast<OdUInt16>(filer->readInt16());
    keptB = static_cast<OdUInt8>(filer->readInt8());
    profileCount = static_cast<OdUInt8>(filer->readInt8());
    keptC = static_cast<OdUInt8>(filer->readInt8());
    totalBreaks = static_cast<OdUInt8>(filer->readInt8());
    flags = static_cast<OdUInt16>(filer->readInt16());
    for (OdUInt8& b : keptD) b = static_cast<OdUInt8>(filer->readInt8());
    justification = static_cast<OdUInt8>(filer->readInt8());
    keptE = filer->readDouble();
    styleHandle = static_cast<OdUInt64>(filer->readInt64());
    keptF = filer->readDouble();
    for (EMultiLineElem& cap : caps)
        for (OdUInt32& w : cap.words) w = static_cast<OdUInt32>(filer->readInt32());
    for (OdUInt32& w : keptG) w = static_cast<OdUInt32>(filer->readInt32());
    // x and y are read into variables first because C++ does not fix the order in which arguments
    // are evaluated; three reads inside the constructor call could swap the coordinates.
    const double zx = filer->readDouble(), zy = filer->readDouble();
    zAxis = OdGeVector3d(zx, zy, filer->readDouble());

    const std::size_t m = bounded(profileCount, dgn::geo::bytesLeft(filer), kProfileBytes, "profiles");
    profiles.resize(m);
    for (EMultiLineSegment& s : profiles) {
        s.offset = filer->readDouble();
        s.kept = static_cast<OdUInt32>(filer->readInt32());
        for (OdUInt32& w : s.words) w = static_cast<OdUInt32>(filer->readInt32());
    }
    // The space left is measured again here, after the profiles have been consumed. Breaks are not
    // allowed for, so a short record may fill its points and then run out in the breaks.
    const std::size_t n = bounded(pointCount, dgn::geo::bytesLeft(filer), kPointBytes, "points");
    points.resize(n);
    for (EMultiLinePoint& p : points) {
        p.x = filer->readDouble();
        p.y = filer->readDouble();
        p.z = filer->readDouble();
        p.kept = static_cast<OdUInt32>(filer->readInt32());
        // Kept as read but not used to find the breaks, which are taken in sequence, point by
        // point. writeData computes it anew.
        p.firstBreak = static_cast<OdUInt16>(filer->readInt16());
        p.breakCount = static_cast<OdUInt16>(filer->readInt16());
        p.kept2 = static_cast<OdUInt32>(filer->readInt32());
        p.kept3 = static_cast<OdUInt32>(filer->readInt32());
        // z has to be read even for a 2D element, since the record holds it in both dimensions;
        // skipping the read would shift everything after it.
        if (!is3d()) p.z = 0;
    }
    // Breaks that do not all fit leave the multiline without any: they are read by position, so
    // a partial set would hang breaks on the wrong vertices.
    bool whole = true;
    for (EMultiLinePoint& p : points) {
        // Once one break does not fit, the flag stops this loop for the remaining points too, so
        // nothing more is read.
        for (OdUInt32 k = 0; whole && k < p.breakCount; ++k) {
            if (dgn::geo::bytesLeft(filer) < kBreakBytes) {
                whole = false;
                break;
            }
            EMultiLineBreak b;
            b.mask = static_cast<OdUInt32>(filer->readInt32());
            b.flags = static_cast<OdUInt32>(filer->readInt32());
            b.offset = filer->readDouble();
            b.length = filer->readDouble();
            b.extra = filer->readDouble();
            p.breaks.push_back(b);
        }
    }
    if (!whole) {
        cadkit::warning(OdString(u"multiline: the record ends inside its breaks; the breaks are left out"));
        // Points that had received all their breaks lose them as well, and breakCount goes to 0
        // with the vector so that the two agree.
        for (EMultiLinePoint& p : points) {
            p.breaks.clear();
            p.breakCount = 0;
        }
    }
    // A short record is reported through warnings only; the caller gets eOk and a multiline with
    // what could be read.
    return eOk;
}

void EMultiLine::writeData(OdDgFiler* filer) const {
    // The counts precede the lists in the record, so they have to be right before the first byte
    // goes out.
    updateCounts();
    filer->writeDouble(startCapAngle);
    filer->writeDouble(endCapAngle);
    filer->writeInt32(keptA);
    filer->writeInt16(static_cast<OdInt16>(pointCount));
    filer->writeInt8(static_cast<OdInt8>(keptB));
    filer->writeInt8(static_cast<OdInt8>(profileCount));
    filer->writeInt8(static_cast<OdInt8>(keptC));
    filer->writeInt8(static_cast<OdInt8>(totalBreaks));
    filer->writeInt16(static_cast<OdInt16>(flags));
    for (OdUInt8 b : keptD) filer->writeInt8(static_cast<OdInt8>(b));
    filer->writeInt8(static_cast<OdInt8>(justification));
    filer->writeDouble(keptE);
    filer->writeInt64(static_cast<OdInt64>(styleHandle));
    filer->writeDouble(keptF);
    for (const EMultiLineElem& cap : caps)
        for (OdUInt32 w : cap.words) filer->writeInt32(static_cast<OdInt32>(w));
    for (OdUInt32 w : keptG) filer->writeInt32(static_cast<OdInt32>(w));
    filer->writeDouble(zAxis.x);
    filer->writeDouble(zAxis.y);
    filer->writeDouble(zAxis.z);
    for (const EMultiLineSegment& s : profiles) {
        filer->writeDouble(s.offset);
        filer->writeInt32(static_cast<OdInt32>(s.kept));
        for (OdUInt32 w : s.words) filer->writeInt32(static_cast<OdInt32>(w));
    }
    // Points keep three coordinates in either dimension: the 2D copy drops z when it reads
    // them, so a converting filer never changes the record's layout.
    OdUInt32 first = 0;
    // firstBreak is a running total over the points before: points with 2, 0 and 3 breaks get 0, 2
    // and 2. Both fields are updated in the element itself, which the mutable points vector allows
    // in a const method.
    for (EMultiLinePoint& p : points) {
        p.firstBreak = static_cast<OdUInt16>(first);
        p.breakCount = static_cast<OdUInt16>(p.breaks.size());
        first += static_cast<OdUInt32>(p.breaks.size());
        filer->writeDouble(p.x);
        filer->writeDouble(p.y);
        filer->writeDouble(p.z);
        filer->writeInt32(static_cast<OdInt32>(p.kept));
        filer->writeInt16(static_cast<OdInt16>(p.firstBreak));
        filer->writeInt16(static_cast<OdInt16>(p.breakCount));
        filer->writeInt32(static_cast<OdInt32>(p.kept2));
        filer->writeInt32(static_cast<OdInt32>(p.kept3));
    }
    // A second pass, because the record holds all points first and then all breaks; readData
    // expects them in that order.
    for (const EMultiLinePoint& p : points)
        for (const EMultiLineBreak& b : p.breaks) {
            filer->writeInt32(static_cast<OdInt32>(b.mask));
            filer->writeInt32(static_cast<OdInt32>(b.flags));
            filer->writeDouble(b.offset);
            filer->writeDouble(b.length);
            filer->writeDouble(b.extra);
        }
}

OdResult EMultiLine::readLinkageData(OdDgFiler* filer) {
    // The base has to read first: the search below works on the linkages it loads.
    const OdResult result = CDGElementGeneral::readLinkageData(filer);
    OdDgAttributeLinkagePtrArray found;
    getLinkagesById(dgn::linkageids::kLineStyleMod, found);
    // A new table rather than a refill, so that entries without a linkage start at their defaults
    // and a holder of the earlier table does not see it change.
    auto table = std::make_shared<LineModificationTable>();
    table->read(found);
    modifications = table;
    return result;
}

void EMultiLine::writeLinkageData(OdDgFiler* filer) {
    // The table goes into the linkages before the base writes them; the other way round a changed
    // scale would miss this write. Without a table the linkages go out as they are.
    if (modifications) modifications->write(*this);
    CDGElementGeneral::writeLinkageData(filer);
}

// A table built here is not stored in the element. Changes made to it are written only if the
// caller also assigns it to modifications, as setLineStyleScale does.
LineModificationTablePtr EMultiLine::lineModifications() const {
    if (modifications) return modifications;
    OdDgAttributeLinkagePtrArray found;
    getLinkagesById(dgn::linkageids::kLineStyleMod, found);
    auto table = std::make_shared<LineModificationTable>();
    table->read(found);
    return table;
}

OdResult EMultiLine::scaleBy(double f) {
    // Offsets and break distances are lengths along or across the work line, so they take the same
    // factor as the coordinates; masks, flags and angles have no length and stay.
    for (EMultiLineSegment& s : profiles) s.offset *= f;
    for (EMultiLinePoint& p : points) {
        p.x *= f, p.y *= f, p.z *= f;
        for (EMultiLineBreak& b : p.breaks) b.offset *= f, b.length *= f;
    }
    return CDGElementGeneral::scaleBy(f);
}

OdResult EMultiLine::transformBy(const OdGeMatrix3d& m) {
    double longest = 0;
    // Each column is the image of one axis, so its length is the stretch along that axis. Squares
    // are compared and the root is taken once: a scaling by 2, 3 and 1 gives s = 3.
    for (int c = 0; c < 3; ++c) longest = std::max(longest, m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
    const double s = std::sqrt(longest);
    for (EMultiLineSegment& seg : profiles) seg.offset *= s;
    for (EMultiLinePoint& p : points) {
        OdGePoint3d q(p.x, p.y, p.z);
        q.transformBy(m);
        p.x = q.x, p.y = q.y, p.z = q.z;
        for (EMultiLineBreak& b : p.breaks) b.offset *= s, b.length *= s;
    }
    // The normal turns with the work line; a mirror turns it over, so that every profile stays
    // on its side of the line.
    OdGeVector3d z = zAxis;
    z.transformBy(m);
    // A matrix that flattens the normal to zero length leaves the old axis in place, since there
    // is no direction to normalize.
    if (!z.isZeroLength()) {
        z.normalize();
        // Mirroring in x leaves (0,0,1) as it is, but left and right of the line change places;
        // the determinant is -1, so the axis becomes (0,0,-1) and the offsets again point to the
        // mirrored side.
        if (m.det() < 0) z = -z;
        zAxis = z;
    }
    return eOk;
}

namespace dgn {
double foldCapAngle(double a) {
    const double t = 2 * std::acos(-1.0);
    // Infinity would turn into NaN in the subtraction below, so values that are not finite come
    // back unchanged.
    if (!std::isfinite(a)) return a;
    // Whole turns at once: a huge angle folds without a loop of its size.
    if (a < -t) a += t * std::ceil((-t - a) / t);
    // With t = 6.2832, an angle of 20 gives (20 - t) / t = 2.18, rounded up to 3 turns, and 20 -
    // 18.85 = 1.15. An angle of exactly one turn is not above t and stays.
    if (a > t) a -= t * std::ceil((a - t) / t);
    // For very large angles the product above is rounded and the result can still lie outside the
    // range; fmod brings it inside.
    if (a > t || a < -t) a = std::fmod(a, t);
    return a;
}
}  // namespace dgn

// ---- public class ----

void OdDgMultiline::setStartCapAngle(double a) {
    checkWriteAndRecord(this);
    data()->setStartCapAngle(a);
}
void OdDgMultiline::setEndCapAngle(double a) {
    checkWriteAndRecord(this);
    data()->setEndCapAngle(a);
}
void OdDgMultiline::setClosed(bool closed) {
    checkWriteAndRecord(this);
    EMultiLine& d = *data();
    // Only the closed bit changes: opening a multiline with flags 0x8001 leaves 0x8000, so the
    // justified bit survives.
    d.flags = closed ? d.flags | kClosedFlag : d.flags & ~kClosedFlag;
}
void OdDgMultiline::setStyleHandle(OdUInt64 handle) {
    checkWriteAndRecord(this);
    data()->styleHandle = handle;
}
void OdDgMultiline::setZAxis(const OdGeVector3d& axis) {
    checkWriteAndRecord(this);
    data()->zAxis = axis;
}
void OdDgMultiline::setJustification(OdUInt8 value) {
    checkWriteAndRecord(this);
    data()->justification = value;
}
void OdDgMultiline::setOffsetJustified(bool on) {
    checkWriteAndRecord(this);
    EMultiLine& d = *data();
    d.flags = on ? d.flags | kJustifiedFlag : d.flags & ~kJustifiedFlag;
}
void OdDgMultiline::removeAllProfiles() {
    checkWriteAndRecord(this);
    // The line modifications go by line number and stay: a scale set for entry 3 applies to
    // whichever profile is added fourth afterwards.
    data()->profiles.clear();
}
void OdDgMultiline::removeAllPoints() {
    checkWriteAndRecord(this);
    data()->points.clear();
}

void OdDgMultiline::load(const EMultiLineElem& from, MultilineSymbology& out) {
    out.style = from.getStyle();
    out.weight = from.getWeight();
    out.color = from.getColor();
    out.level = from.getLevel();
    // Bits of out outside kCapBits keep the value the caller passed in, so out is not fully
    // overwritten.
    out.flags = (out.flags & ~kCapBits) | (from.words[0] & kCapBits);
}

namespace {
// Bits outside the given mask are ignored in s and preserved in the target. With kProfileBits,
// flags of 0x210000 set only 0x10000, because the cap line bit is not one a profile keeps.
void store(const MultilineSymbology& s, EMultiLineElem& to, OdUInt32 bits) {
    to.setStyle(s.style);
    to.setWeight(s.weight);
    to.setColor(s.color);
    to.setLevel(s.level);
    to.words[0] = (to.words[0] & ~bits) | (s.flags & bits);
}
}  // namespace

void OdDgMultiline::setStartCap(const MultilineSymbology& s) {
    checkWriteAndRecord(this);
    store(s, data()->caps[0], kCapBits);
}
void OdDgMultiline::setEndCap(const MultilineSymbology& s) {
    checkWriteAndRecord(this);
    store(s, data()->caps[1], kCapBits);
}
void OdDgMultiline::setMiddleCap(const MultilineSymbology& s) {
    checkWriteAndRecord(this);
    store(s, data()->caps[2], kCapBits);
}

// Both counts come from the vectors, as the stored pointCount and profileCount are only refreshed
// on writing.
OdUInt32 OdDgMultiline::getProfileCount() const { return static_cast<OdUInt32>(data()->profiles.size()); }
OdUInt32 OdDgMultiline::getPointCount() const { return static_cast<OdUInt32>(data()->points.size()); }

void OdDgMultiline::getProfile(OdUInt32 index, MultilineProfile& out) const {
    if (index >= getProfileCount()) throw OdError(eInvalidInput);
    const EMultiLineSegment& s = data()->profiles[index];
    out.offset = s.offset;
    out.symbology = s.symbology();
    out.symbology.flags &= kProfileBits;
}

void OdDgMultiline::addProfile(const MultilineProfile& profile) {
    checkWriteAndRecord(this);
    EMultiLineSegment s;
    store(profile.symbology, s, kProfileBits);
    s.offset = profile.offset;
    if (data()->addProfile(s) != eOk) throw OdError(eInvalidInput);
}

void OdDgMultiline::getPoint(OdUInt32 index, MultilinePoint& out) const {
    if (index >= getPointCount()) throw OdError(eInvalidIndex);
    const EMultiLinePoint& p = data()->points[index];
    out.point = OdGePoint3d(p.x, p.y, p.z);
    out.breaks.clear();
    // The values are matched by position, and MultilineBreak has flags before mask while
    // EMultiLineBreak has mask first; swapped, they would still compile.
    for (const EMultiLineBreak& b : p.breaks) out.breaks.push_back({b.flags, b.mask, b.offset, b.length});
}

void OdDgMultiline::addPoint(const MultilinePoint& point) {
    checkWriteAndRecord(this);
    // The point is built completely before it is added, so a refused break throws with the vertex
    // list unchanged.
    EMultiLinePoint p;
    p.x = point.point.x, p.y = point.point.y, p.z = point.point.z;
    for (const MultilineBreak& b : point.breaks) {
        EMultiLineBreak e;
        e.mask = b.mask;
        e.offset = b.offset;
        e.length = b.length;
        e.flags = b.flags;
        if (p.addBreak(e) != eOk) throw OdError(eInvalidInput);
    }
    if (data()->addPoint(p) != eOk) throw OdError(eInvalidIndex);
}

void OdDgMultiline::setLineStyleScale(OdUInt32 entry, double scale) {
    checkWriteAndRecord(this);
    if (entry >= static_cast<OdUInt32>(kLineEntries)) throw OdError(eInvalidIndex);
    EMultiLine& d = *data();
    // The element takes over a table filled from its present linkages. Starting from an empty one
    // would lose the other lines' scales, because write() replaces all the linkages.
    if (!d.modifications) d.modifications = d.lineModifications();
    d.modifications->scale[entry] = scale;
    // Without this mark write() returns at once and the new scale never reaches the linkages.
    d.modifications->changed = true;
}

OdResult OdDgMultiline::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return data()->transformBy(xform);
}

namespace {
OdDgElementPtr converted(const OdDgMultiline* source, int filerType) {
    OdDgMultilinePtr out = OdDgMultiline::createObject();
    dgn::geo::convertRecord(source, out.get(), filerType);
    return OdDgElementPtr(out.get());
}
}  // namespace

OdDgElementPtr OdDgMultiline::convertTo2d() const {
    // An element already in the wanted dimension is returned itself, not as a copy, so changes
    // made through the result change this multiline. convertTo3d does the same.
    if (!data()->is3d()) return OdDgElementPtr(const_cast<OdDgMultiline*>(this));
    return converted(this, OdDgFiler::k3dTo2dFiler);
}
OdDgElementPtr OdDgMultiline::convertTo3d() const {
    if (data()->is3d()) return OdDgElementPtr(const_cast<OdDgMultiline*>(this));
    return converted(this, OdDgFiler::k2dTo3dFiler);
}

namespace {
// Visits the start, end and middle caps, then the profiles in order, by reference, so a visitor
// may change them in place.
template <class Visit>
void forEachSymbology(EMultiLine& m, Visit visit) {
    for (EMultiLineElem& cap : m.caps) visit(cap);
    for (EMultiLineSegment& profile : m.profiles) visit(profile);
}
}  // namespace

void EMultiLine::collectSymbologyReferences(dgn::SymbologyReferenceCollector& collector) {
    dgn::collectElementSymbology(*this, collector);
    collector.addHandleReference(styleHandle);
    forEachSymbology(*this, [&](EMultiLineElem& e) {
        // The stored style counts only when the use bit is set; otherwise the word is left out of
        // the references. The level has no such bit and is added for each cap and profile.
        if (e.getBit(dgn::mline::kUseStyle)) collector.addLineStyleReference(e.getStyle());
        collector.addLevelReference(e.getLevel());
    });
}

void EMultiLine::translateSymbologyIds(const dgn::SymbologyReferenceMap& map) {
    dgn::translateElementSymbology(*this, map);
    styleHandle = map.translateHandle(styleHandle);
    forEachSymbology(*this, [&](EMultiLineElem& e) {
        // Tests the same bit as the collecting pass, so a style that was not collected is not
        // looked up in the map either.
        if (e.getBit(dgn::mline::kUseStyle)) e.setStyle(map.translateLineStyleId(e.getStyle()));
        if (e.getBit(dgn::mline::kUseColor)) e.setColor(map.translateColorIndex(e.getColor()));
        e.setLevel(map.translateLevelId(e.getLevel()));
    });
}
