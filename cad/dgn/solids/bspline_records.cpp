// The records of B-spline curves and their components, and the component classes' accessors.

#include <type_traits>

#include "elements/complex.h"
#include "solids/bspline.h"

namespace {

// Reads and writes the records of a B-spline curve's header, poles, knots and weights, and gives
// access to their values. Each reader measures its fields against the bytes left in the record,
// and keeps what follows them as a tail that the writer puts back after the fields. The header
// holds only the ids of its components, so it opens them to learn their data and falls back on the
// counts it read when they cannot be had. The public setters at the end record the change first
// and then pass it to the data classes, which check the index.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

// The size of a point as the filer reads it: the converting filers read the other width.
OdUInt32 pointSize(const OdDgFiler* filer, bool threeD) {
    const int kind = filer->filerType();
    // A point is two or three doubles of 8 bytes, 16 or 24 in all. A 3D pole read through
    // k3dTo2dFiler therefore takes 16 bytes of the record, and a 2D pole through k2dTo3dFiler
    // takes 24.
    if (threeD) return kind == OdDgFiler::k3dTo2dFiler ? 16 : 24;
    return kind == OdDgFiler::k2dTo3dFiler ? 24 : 16;
}

// The unnamed pointer only selects the overload by point type, since a return type cannot; it is
// never followed, so callers may pass null. The lower functions use the same device.
OdGePoint2d readPoint(OdDgFiler* filer, const OdGePoint2d*) { return filer->readPoint2d(); }
OdGePoint3d readPoint(OdDgFiler* filer, const OdGePoint3d*) { return filer->readPoint3d(); }
void writePoint(OdDgFiler* filer, const OdGePoint2d& p) { filer->writePoint2d(p); }
void writePoint(OdDgFiler* filer, const OdGePoint3d& p) { filer->writePoint3d(p); }
OdGePoint3d lift(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0.0); }
OdGePoint3d lift(const OdGePoint3d& p) { return p; }
// Drops z, so lifting and lowering a 2D point gives it back unchanged, while a 3D point passes
// through both untouched.
OdGePoint2d lower(const OdGePoint3d& p, const OdGePoint2d*) { return OdGePoint2d(p.x, p.y); }
OdGePoint3d lower(const OdGePoint3d& p, const OdGePoint3d*) { return p; }

void writeTail(OdDgFiler* filer, const OdBinaryData& tail) {
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

void newDisplay(CDGElementGeneral& e, bool threeD) {
    // The settings below are made only once the display data exists.
    if (e.header().createDisplayData() != eOk) return;
    e.set3d(threeD);
    e.header().deferred3d = false;
    e.setElementClass(0);
}

}  // namespace

// ---- poles ----

template <class Point>
EBSplinePoles<Point>::EBSplinePoles() {
    header_.type = 21;
    newDisplay(*this, std::is_same_v<Point, OdGePoint3d>);
}

template <class Point>
OdResult EBSplinePoles<Point>::readData(OdDgFiler* filer) {
    // The 8 bytes are the two 32-bit integers read next.
    if (bytesLeft(filer) < 8) throw OdError(eInvalidInput, OdString(u"pole record shorter than its count"));
    // The cast turns a negative count into a huge one, which the check below refuses: -1 becomes
    // 4294967295.
    const OdUInt32 count = static_cast<OdUInt32>(filer->readInt32());
    const OdUInt32 word = static_cast<OdUInt32>(filer->readInt32());
    // The count is checked against the points the record holds before anything is reserved.
    const OdUInt64 size = pointSize(filer, std::is_same_v<Point, OdGePoint3d>);
    // Dividing avoids the overflow that count * size could run into. With 100 bytes left and 24 to
    // a point, 4 points pass and 5 throw.
    if (count > bytesLeft(filer) / size) throw OdError(eInvalidInput, OdString(u"pole count past the record"));
    // Filled apart from the members, so a read that throws midway leaves poles, reserved and tail
    // as they were.
    OdArray<Point> read;
    read.resize(static_cast<int>(count));
    Point* out = read.asArrayPtr();
    for (OdUInt32 i = 0; i < count; ++i) out[i] = readPoint(filer, static_cast<const Point*>(nullptr));
    poles = read;
    reserved = word;
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

template <class Point>
void EBSplinePoles<Point>::writeData(OdDgFiler* filer) const {
    // The count is taken from the array, so it matches the points written after it even when poles
    // were added or removed since reading.
    filer->writeInt32(static_cast<OdInt32>(poleCount()));
    filer->writeInt32(static_cast<OdInt32>(reserved));
    for (const Point& p : poles) writePoint(filer, p);
    writeTail(filer, tail);
}

template <class Point>
OdResult EBSplinePoles<Point>::scaleBy(double factor) {
    for (Point& p : poles) {
        // Scaling is done in 3D for both point types; for 2D poles z is 0 and is dropped again.
        const OdGePoint3d q = lift(p);
        p = lower(OdGePoint3d(q.x * factor, q.y * factor, q.z * factor), &p);
    }
    return CDGElementGeneral::scaleBy(factor);
}

template <class Point>
OdResult EBSplinePoles<Point>::transformBy(const OdGeMatrix3d& xform) {
    if constexpr (std::is_same_v<Point, OdGePoint3d>) {
        for (OdGePoint3d& p : poles) p.transformBy(xform);
    } else {
        // Rows and columns 0, 1 and 3 of the matrix: the plane's own transform.
        OdGeMatrix2d m;
        // Leaves out the z row and column but keeps the translation: a move by (5, 7, 9) puts 5 in
        // entry[0][2] and 7 in entry[1][2], and the 9 is lost.
        const int idx[3] = {0, 1, 3};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.entry[r][c] = xform.entry[idx[r]][idx[c]];
        for (OdGePoint2d& p : poles) p.transformBy(m);
    }
    return eOk;
}

template <class Point>
Point EBSplinePoles<Point>::getPoleAt(OdUInt32 index) const {
    // Valid indices run from 0 to poleCount() - 1, so with no poles every index throws.
    if (index >= poleCount()) throw OdError(eInvalidIndex);
    return poles[static_cast<int>(index)];
}

template <class Point>
void EBSplinePoles<Point>::setPoleAt(OdUInt32 index, const Point& p) {
    if (index >= poleCount()) throw OdError(eInvalidIndex);
    poles.setAt(static_cast<int>(index), p);
}

template <class Point>
OdGePoint3d EBSplinePoles<Point>::pole3d(OdUInt32 index) const {
    return lift(getPoleAt(index));
}

template <class Point>
void EBSplinePoles<Point>::setPole3d(OdUInt32 index, const OdGePoint3d& p) {
    // Goes through setPoleAt for its index check.
    setPoleAt(index, lower(p, static_cast<const Point*>(nullptr)));
}

template <class Point>
void EBSplinePoles<Point>::setPoleCount(OdUInt32 count) {
    // The array is sized by an int, and a larger count would turn negative in the cast.
    if (count > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    // Growing appends default points and leaves the existing poles in place; shrinking cuts poles
    // off the end.
    poles.resize(static_cast<int>(count), Point());
}

// The member definitions are in this source file, so other sources can link only against the point
// types instantiated here.
template class EBSplinePoles<OdGePoint2d>;
template class EBSplinePoles<OdGePoint3d>;

// ---- knots and weights ----

EBSplineValues::EBSplineValues(OdInt32 type, double fill) : fill_(fill) { header_.type = type; }

OdResult EBSplineValues::readData(OdDgFiler* filer) {
    // No count: the values fill the data; the count comes from the record itself, so it can
    // reserve no more than the record holds.
    const OdUInt64 count = bytesLeft(filer) / 8;
    OdArray<double> read;
    read.resize(static_cast<int>(count), 0.0);
    double* out = read.asArrayPtr();
    for (OdUInt64 i = 0; i < count; ++i) out[i] = filer->readDouble();
    values = read;
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EBSplineValues::writeData(OdDgFiler* filer) const {
    // No count is written, as the reader works it out from the record's length.
    for (double v : values) filer->writeDouble(v);
    writeTail(filer, tail);
}

double EBSplineValues::getValue(OdUInt32 index) const {
    if (index >= getCount()) throw OdError(eInvalidIndex);
    return values[static_cast<int>(index)];
}

void EBSplineValues::setValue(OdUInt32 index, double value) {
    if (index >= getCount()) throw OdError(eInvalidIndex);
    values.setAt(static_cast<int>(index), value);
}

void EBSplineValues::setCount(OdUInt32 count) {
    if (count > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    // New entries take the fill value given to the constructor; raising the count from 2 to 4
    // appends two of them.
    values.resize(static_cast<int>(count), fill_);
}

// ---- the curve header ----

EBSpline::EBSpline(bool is3d) : threeD(is3d) {
    header_.type = 27;
    newDisplay(*this, is3d);
}

OdResult EBSpline::readData(OdDgFiler* filer) {
    if (bytesLeft(filer) < 12) throw OdError(eInvalidInput, OdString(u"B-spline curve record shorter than 12 bytes"));
    flags = static_cast<OdUInt32>(filer->readInt32());
    // The two recorded counts serve only while the component itself cannot be reached; see
    // polesCount and knotsCount.
    recordedPoles = static_cast<OdUInt32>(filer->readInt32());
    recordedKnots = static_cast<OdUInt32>(filer->readInt32());
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EBSpline::writeData(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(flags));
    // Writes the components' present counts, not the ones read, unless a component cannot be
    // reached.
    filer->writeInt32(static_cast<OdInt32>(polesCount()));
    filer->writeInt32(static_cast<OdInt32>(knotsCount()));
    writeTail(filer, tail);
}

OdUInt32 EBSpline::polesCount() const {
    const EBSplinePolesData* p = poleData();
    // Differs from poleCount below, which gives 0 without pole data: a header read alone that
    // recorded 5 poles answers 5 here and 0 there.
    return p ? p->poleCount() : recordedPoles;
}

OdUInt32 EBSpline::knotsCount() const {
    const EBSplineValues* k = knotData();
    return k ? k->getCount() : recordedKnots;
}

namespace {

template <class T>
const T* componentData(const OdDgElementId& id) {
    if (id.isNull()) return nullptr;
    try {
        const OdDgElementPtr e = id.openElement(OdDg::kForRead);
        // An element of another kind fails the cast and gives null, as do a null id and an element
        // that cannot be opened. Callers cannot tell these cases apart.
        return e ? dynamic_cast<const T*>(e->impl()) : nullptr;
    } catch (const OdError&) {
        return nullptr;
    }
}

}  // namespace

// The component's data outlives the smart pointer: the element stays alive as a component of
// the curve (held by its id) while the curve is.
const EBSplinePolesData* EBSpline::poleData() const {
    const EBSplinePolesData* d = componentData<EBSplinePolesData>(poles);
    // Poles of the other dimension count as no poles, so a 3D curve never works with 2D pole data.
    return d && d->is3d() == threeD ? d : nullptr;
}
// The cast asks for the exact component class, so a weights element under the knots id gives null
// although both hold plain values.
const EBSplineValues* EBSpline::knotData() const { return componentData<EBSplineKnots>(knots); }
const EBSplineValues* EBSpline::weightData() const { return componentData<EBSplineWeights>(weights); }

OdUInt32 EBSpline::poleCount() const {
    const EBSplinePolesData* p = poleData();
    return p ? p->poleCount() : 0;
}

void EBSpline::reconcile() const {
    // A header known without any component (a record read alone) keeps the bit it was read with.
    if (rationalSynchronised || (poles.isNull() && knots.isNull() && weights.isNull())) return;
    // The bit is settled on first use, from const accessors too, hence the cast. Only the weights
    // id decides it, not whether the element opens or how many values it has.
    auto* self = const_cast<EBSpline*>(this);
    if (weights.isNull())
        self->flags &= ~0x80u;
    else
        self->flags |= 0x80u;
    rationalSynchronised = true;
}

bool EBSpline::isRational() const {
    // Must come before the flags are read, as the 0x80 bit may still be the one from the record.
    reconcile();
    return (flags & 0x80u) != 0;
}

// ---- public component classes ----

void OdDgBSplinePoles2d::setPole(OdUInt32 index, const OdGePoint2d& p) {
    // Comes before data() is changed, here and in the setters below; a new setter needs the same
    // order.
    checkWriteAndRecord(this);
    data()->setPoleAt(index, p);
}
void OdDgBSplinePoles2d::setNumberOfPoles(OdUInt32 count) {
    checkWriteAndRecord(this);
    data()->setPoleCount(count);
}
void OdDgBSplinePoles3d::setPole(OdUInt32 index, const OdGePoint3d& p) {
    checkWriteAndRecord(this);
    data()->setPoleAt(index, p);
}
void OdDgBSplinePoles3d::setNumberOfPoles(OdUInt32 count) {
    checkWriteAndRecord(this);
    data()->setPoleCount(count);
}
void OdDgBSplineKnots::setKnot(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    data()->setValue(index, value);
}
void OdDgBSplineKnots::setNumberOfKnots(OdUInt32 count) {
    checkWriteAndRecord(this);
    data()->setCount(count);
}
// Setting a value never extends the list: an index at or past the count throws eInvalidIndex, so
// setNumberOfWeights has to be called first.
void OdDgBSplineWeights::setWeight(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    data()->setValue(index, value);
}
void OdDgBSplineWeights::setNumberOfWeights(OdUInt32 count) {
    checkWriteAndRecord(this);
    data()->setCount(count);
}
