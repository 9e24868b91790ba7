/*
 * Converts a view's fixed file record to and from the live state callers edit, and carries the
 * public accessors over it. The record is the stored form. While the camera flag is set, a second
 * copy of the geometry lives in `camera`, derived by cameraFromRecord and folded back by
 * recordFromCamera. Edits to the camera raise `cameraChanged`, which tells writeData that the
 * record's geometry is stale. Position, window and camera clipping accessors throw unless the
 * camera is on, extents and parallel clipping accessors throw unless it is off, and focal length
 * and lens angle pick whichever copy is current.
 */
#include "views/view.h"

#include <cmath>

#include "cadkit/gi_traits.h"
#include "file/filer.h"
#include "linkages/dependency_linkages.h"
#include "models/model_classes.h"
#include "views/level_mask.h"

namespace dgn {

// Works on the columns of the matrix: true when one has no length or two are parallel. Both
// rotation setters call it before they change anything, so a refused matrix leaves the view as it
// was.
bool isDegenerateRotation(const OdGeMatrix3d& m) {
    const OdGeVector3d c[3] = {{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}};
    for (const OdGeVector3d& v : c)
        if (v.isZeroLength()) return true;
    return c[0].isParallelTo(c[1]) || c[0].isParallelTo(c[2]) || c[1].isParallelTo(c[2]);
}

namespace {

// The 3x3 part applied to a vector, and its transpose.
OdGeVector3d rotate(const OdGeMatrix3d& m, const OdGeVector3d& v) {
    // Each component is a row of the matrix times the vector, which takes world coordinates to
    // view axes. Only the 3x3 part counts; a translation in the matrix is ignored.
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
OdGeVector3d rotateBack(const OdGeMatrix3d& m, const OdGeVector3d& v) {
    // Uses columns where rotate uses rows. A transpose undoes the rotation only when the axes are
    // of unit length and at right angles, so the round trip from world to view and back relies on
    // that.
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}
OdGeVector3d asVector(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }
OdGePoint3d asPoint(const OdGeVector3d& v) { return {v.x, v.y, v.z}; }

// s: how far the window's centre lies off the view axis, as the slope's secant.
double secantOf(const ViewCamera& c) {
    // With a window centred at (3, 4) and a focal length of 5, the offset is 5 and the result is
    // sqrt(1 + 1), about 1.414. A window centred on the axis gives exactly 1, and distances scaled
    // by it do not change. The focal length must not be zero here.
    const double cx = (c.window[0] + c.window[2]) * 0.5, cy = (c.window[1] + c.window[3]) * 0.5;
    const double off = std::hypot(cx, cy);
    return std::sqrt((off / c.focalLength) * (off / c.focalLength) + 1.0);
}

// Nine doubles, row by row. writeRotation must keep the same order, or a saved view would come
// back with its rotation transposed.
OdGeMatrix3d readRotation(OdDgFiler* filer) {
    OdGeMatrix3d m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = filer->readDouble();
    return m;
}
void writeRotation(OdDgFiler* filer, const OdGeMatrix3d& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) filer->writeDouble(m[r][c]);
}

}  // namespace
}  // namespace dgn

using namespace dgn;

CDGView::CDGView() {
    recordType = 98;
    recordSubType = 0;
    header_.type = 98;
    // Clears 0x0180 and sets four other bits, leaving the rest as the base constructor left them.
    // Starting from 0 the result is 0x4C40.
    header_.flags = static_cast<OdUInt16>((header_.flags & ~0x0180u) | 0x0040u | 0x0400u | 0x0800u | 0x4000u);
}

// Fields are read strictly in file order, and writeData mirrors that order and each width. A field
// moved, or changed in size, in one method has to change in the other too.
OdResult CDGView::readData(OdDgFiler* filer) {
    ViewRecord r;
    r.leading = filer->readInt32();
    r.rotation = readRotation(filer);
    for (double& f : r.fraction) f = filer->readDouble();
    r.origin = filer->readPoint3d();
    r.delta = filer->readVector3d();
    r.cameraPosition = filer->readPoint3d();
    r.lensAngle = filer->readDouble();
    r.focalLength = filer->readDouble();
    r.auxiliaryDepth = filer->readDouble();
    for (OdInt16& v : r.rect) v = filer->readInt16();
    // The filer deals in signed words; the cast keeps the bit pattern, so the top flag bit
    // survives reading and writing.
    r.flags = static_cast<OdUInt32>(filer->readInt32());
    r.flags2 = static_cast<OdUInt32>(filer->readInt32());
    r.reservedWord = filer->readInt32();
    r.reservedHalf = filer->readInt16();
    r.openCopy = filer->readInt16();
    r.viewNumber = filer->readInt16();
    r.reservedHalf2 = filer->readInt16();
    r.modelNumber = filer->readInt32();
    for (OdInt32& v : r.reserved) v = filer->readInt32();
    // Only a whole record replaces the one held.
    record = r;
    // Comes after the assignment because the camera is computed from the member `record`, not from
    // the local one.
    if (record.flags & viewflags::kCamera) cameraFromRecord();
    return eOk;
}

void CDGView::writeData(OdDgFiler* filer) const {
    ViewRecord r = record;
    // An untouched camera is not converted, so the stored numbers go out as they were read,
    // without rounding from a trip through the camera form.
    if ((r.flags & viewflags::kCamera) && cameraChanged) {
        // The method is const, so the conversion runs on a scratch view. The held record and
        // `cameraChanged` stay as they are, and a second write repeats the conversion with the
        // same result.
        CDGView copy;
        copy.record = r;
        copy.camera = camera;
        copy.recordFromCamera();
        r = copy.record;
    }
    filer->writeInt32(r.leading);
    writeRotation(filer, r.rotation);
    for (double f : r.fraction) filer->writeDouble(f);
    filer->writePoint3d(r.origin);
    filer->writeVector3d(r.delta);
    filer->writePoint3d(r.cameraPosition);
    filer->writeDouble(r.lensAngle);
    filer->writeDouble(r.focalLength);
    filer->writeDouble(r.auxiliaryDepth);
    for (OdInt16 v : r.rect) filer->writeInt16(v);
    filer->writeInt32(static_cast<OdInt32>(r.flags));
    filer->writeInt32(static_cast<OdInt32>(r.flags2));
    filer->writeInt32(r.reservedWord);
    filer->writeInt16(r.reservedHalf);
    filer->writeInt16(r.openCopy);
    filer->writeInt16(r.viewNumber);
    filer->writeInt16(r.reservedHalf2);
    filer->writeInt32(r.modelNumber);
    for (OdInt32 v : r.reserved) filer->writeInt32(v);
}

bool CDGView::acceptsClass(const OdRxClass* cls) const {
    // The descriptor is tested as well as the argument, so the answer is false while the level
    // mask class has no descriptor.
    return cls && OdDgLevelMask::desc() && cls->isDerivedFrom(OdDgLevelMask::desc());
}

// Rebuilds the whole camera from the record and drops any pending camera edits. It does not test
// the camera flag; callers decide when it applies.
void CDGView::cameraFromRecord() {
    ViewCamera& c = camera;
    c.position = record.cameraPosition;
    c.rotation = record.rotation;
    c.lensAngle = record.lensAngle;
    c.focalLength = record.focalLength;
    // A record with a lens angle but no focal length gets one derived from the angle: 90 degrees
    // gives 5.8 / tan(45 degrees) = 5.8. recordFromCamera uses the same constant the other way
    // round, so the two must change together.
    if (record.focalLength == 0.0 && record.lensAngle != 0.0) c.focalLength = 5.8 / std::tan(record.lensAngle * 0.5);
    // The record's origin is a corner of the view volume. Taken relative to the eye and turned to
    // view axes, its x and y start the window and its z gives the depth. Depth in front of the eye
    // is negative z, hence the sign changes below.
    const OdGeVector3d v = rotate(c.rotation, record.origin - c.position);
    c.window[0] = v.x;
    c.window[1] = v.y;
    c.window[2] = v.x + record.delta.x;
    c.window[3] = v.y + record.delta.y;
    // Needs the window and focal length filled in above, since the secant is computed from both.
    const double s = secantOf(c);
    // For a corner at z = -10 and a depth of 8, back is 10 and front is 10 - 8 = 2. A corner at or
    // behind the eye, or a depth that is not positive, takes the other branch, where the stored
    // value is divided by the secant.
    c.back = -v.z > 0 ? -v.z : -(v.z / s);
    c.front = record.delta.z > 0 ? -v.z - record.delta.z : record.delta.z / s;
    // Camera and record now describe the same view, so writeData can use the record directly.
    cameraChanged = false;
}

// Overwrites the record's position, rotation, lens, origin and depth from the camera. It leaves
// `cameraChanged` alone; only cameraFromRecord clears it.
void CDGView::recordFromCamera() {
    const ViewCamera& c = camera;
    record.cameraPosition = c.position;
    record.rotation = c.rotation;
    record.focalLength = c.focalLength;
    // A zero lens angle means it is to be derived from the focal length: 5.8 gives 2 * atan(1),
    // which is 90 degrees.
    record.lensAngle = c.lensAngle == 0.0 ? 2.0 * std::atan(5.8 / c.focalLength) : c.lensAngle;
    const double s = secantOf(c);
    record.delta.x = c.window[2] - c.window[0];
    record.delta.y = c.window[3] - c.window[1];
    double z = 0.0;
    // The ordinary case has the front plane at or beyond the eye and the back plane behind it.
    // Back 10 and front 2 store a depth of 8 and a corner at z = -10, which cameraFromRecord turns
    // into 10 and 2 again.
    if (c.back - c.front > 0 && c.front >= 0) {
        record.delta.z = c.back - c.front;
        z = -c.back;
    } else {
        record.delta.z = c.front * s;
        z = -(c.back * s);
    }
    // The window's lower corner at the chosen depth is turned back to world axes and then moved by
    // the eye position, the reverse order of cameraFromRecord.
    record.origin = c.position + rotateBack(c.rotation, {c.window[0], c.window[1], z});
}

// Sets origin and depth of the record so the model fills the view along its present rotation. With
// no model, or no valid extents, it returns quietly and the view keeps its old volume.
void CDGView::fitToModel() {
    const OdDgModelPtr model = OdDgModel::queryPtr(OdDgElementId(modelId).openElement(OdDg::kForRead).get());
    if (!model) return;
    OdGeExtents3d extents;
    if (model->getGeomExtents(extents) != eOk || !extents.isValidExtents()) return;
    OdGeExtents3d box;
    const OdGePoint3d& lo = extents.minPoint();
    const OdGePoint3d& hi = extents.maxPoint();
    // The bits of `i` pick low or high for x, y and z, giving all eight corners. Turning just the
    // minimum and maximum points would miss how far the other corners reach in a rotated view.
    for (int i = 0; i < 8; ++i) {
        const OdGePoint3d corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        box.addPoint(asPoint(rotate(record.rotation, asVector(corner))));
    }
    OdGePoint3d m = box.minPoint();
    double d = box.maxPoint().x - m.x, e = box.maxPoint().y - m.y, f = box.maxPoint().z - m.z;
    const double u = box.minPoint().distanceTo(box.maxPoint());
    // Depth gets the box's diagonal as extra room, half on either side. A 3 x 4 x 12 box has a
    // diagonal of 13, so its near z drops by 6.5 and its depth becomes 25.
    m.z -= u * 0.5;
    f += u;
    const double left = record.rect[0], top = record.rect[1], right = record.rect[2], bottom = record.rect[3];
    if (bottom != top) {
        // Widens the box to the screen rectangle's shape: `i` pads the height at both ends, `j`
        // the width. A 10 x 10 box in a 200 x 100 rectangle gets j = (10 * 200 / 100 - 10) / 2 =
        // 5, which makes it 20 x 10.
        const double w = right - left, h = bottom - top;
        double i = 0, j = 0;
        if (w != 0 && d / w > e / h)
            i = (d * h / w - e) * 0.5;
        else if (h != 0)
            j = (e * w / h - d) * 0.5;
        if (right != left) {
            // A margin of one percent of the larger side, taken before padding, goes on every
            // side. In the 10 x 10 example it is 0.1, so the final size is 20.2 x 10.2.
            const double k = std::max(d, e) * 0.01;
            m.x -= j + k;
            m.y -= k + i;
            m.z -= k;
            d += 2 * (j + k);
            e += 2 * (k + i);
            f += 2 * k;
        }
    }
    // The corner was worked out in view axes, but the record keeps its origin in world axes. The
    // sizes stay in view axes and are stored as they are.
    record.origin = asPoint(rotateBack(record.rotation, asVector(m)));
    record.delta = {d, e, f};
    record.auxiliaryDepth = 0.0;
}

OdResult CDGView::scaleBy(double x) {
    // Zero is refused before anything changes, since it would collapse the view for good.
    if (x == 0.0) return eInvalidInput;
    record.origin = asPoint(asVector(record.origin) * x);
    record.delta *= x;
    record.cameraPosition = asPoint(asVector(record.cameraPosition) * x);
    record.focalLength *= x;
    record.auxiliaryDepth *= x;
    // The camera copy is scaled along with the record, so both stay in the same units whichever
    // one is in use. Rotation, lens angle and the screen rectangle have no model length in them
    // and are left out.
    camera.position = asPoint(asVector(camera.position) * x);
    camera.focalLength *= x;
    for (double& w : camera.window) w *= x;
    camera.front *= x;
    camera.back *= x;
    // With the camera on, this makes the next write rebuild the record from the scaled camera.
    // With it off, writeData ignores the mark.
    cameraChanged = true;
    return CDGComplexGeneral::scaleBy(x);
}

// ---- OdDgView ----

CDGView* OdDgView::view() const {
    // Throws instead of returning null, so the accessors below use the result without a check.
    auto* v = dynamic_cast<CDGView*>(impl());
    if (!v) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"CDGView"));
    return v;
}

OdString OdDgView::getName() const { return view()->getStringLinkage(1); }
OdUInt16 OdDgView::getIndex() const { return static_cast<OdUInt16>(view()->record.viewNumber); }

void OdDgView::setViewRectangle(OdInt32 xMin, OdInt32 yMin, OdInt32 xMax, OdInt32 yMax) {
    assertWriteEnabled();
    // The slots run left, yMax, right, yMin. fitToModel reads the second as top and the fourth as
    // bottom.
    OdInt16* r = view()->record.rect;
    r[0] = static_cast<OdInt16>(xMin);
    r[1] = static_cast<OdInt16>(yMax);
    r[2] = static_cast<OdInt16>(xMax);
    r[3] = static_cast<OdInt16>(yMin);
}

namespace {
void setBit(OdUInt32& word, OdUInt32 bit, bool on) { word = on ? (word | bit) : (word & ~bit); }
}  // namespace

// Each setter makes its write check before touching the word, so a view not open for write is left
// unchanged.
#define DGN_VIEW_FLAG(GET, SET, BIT)                                           \
    bool OdDgView::GET() const { return (view()->record.flags & (BIT)) != 0; } \
    void OdDgView::SET(bool on) {                                              \
        assertWriteEnabled();                                                  \
        setBit(view()->record.flags, BIT, on);                                 \
    }
DGN_VIEW_FLAG(getLineWeightsFlag, setLineWeightsFlag, viewflags::kLineWeights)
DGN_VIEW_FLAG(getPatternsFlag, setPatternsFlag, viewflags::kPatterns)
DGN_VIEW_FLAG(getTextNodesFlag, setTextNodesFlag, viewflags::kTextNodes)
DGN_VIEW_FLAG(getDataFieldsFlag, setDataFieldsFlag, viewflags::kDataFields)
DGN_VIEW_FLAG(getLevelSymbologyFlag, setLevelSymbologyFlag, viewflags::kLevelSymbology)
DGN_VIEW_FLAG(getConstructionsFlag, setConstructionsFlag, viewflags::kConstructions)
DGN_VIEW_FLAG(getDimensionsFlag, setDimensionsFlag, viewflags::kDimensions)
DGN_VIEW_FLAG(getViewFlagBit16, setViewFlagBit16, viewflags::kFill)
#undef DGN_VIEW_FLAG

// The second word's inverted flags: on while the bit is clear.
#define DGN_VIEW_FLAG_OFF(GET, SET, BIT)                                        \
    bool OdDgView::GET() const { return (view()->record.flags2 & (BIT)) == 0; } \
    void OdDgView::SET(bool on) {                                               \
        assertWriteEnabled();                                                   \
        setBit(view()->record.flags2, BIT, !on);                                \
    }
DGN_VIEW_FLAG_OFF(getFrontClipFlag, setFrontClipFlag, viewflags::kFrontClipOff)
DGN_VIEW_FLAG_OFF(getBackClipFlag, setBackClipFlag, viewflags::kBackClipOff)
DGN_VIEW_FLAG_OFF(getClipElementsFlag, setClipElementsFlag, viewflags::kClipElementsOff)
#undef DGN_VIEW_FLAG_OFF

bool OdDgView::getFastTextFlag() const { return (view()->record.flags & viewflags::kFastText) != 0; }
bool OdDgView::getVisibleFlag() const { return (view()->record.flags & viewflags::kVisible) != 0; }
void OdDgView::setVisibleFlag(bool on) {
    assertWriteEnabled();
    setBit(view()->record.flags, viewflags::kVisible, on);
    // The record holds visibility twice, as a flag bit and as this separate field. Both are
    // written to the file, so they are set together.
    view()->record.openCopy = on ? 1 : 0;
}
bool OdDgView::getUseCameraFlag() const { return (view()->record.flags & viewflags::kCamera) != 0; }
void OdDgView::setUseCameraFlag(bool on) {
    assertWriteEnabled();
    CDGView* v = view();
    // The old state is kept because only a real switch may convert. Setting the flag on a view
    // whose camera is already on would otherwise rebuild the camera and lose its unsaved edits.
    const bool was = (v->record.flags & viewflags::kCamera) != 0;
    setBit(v->record.flags, viewflags::kCamera, on);
    if (on && !was) v->cameraFromRecord();
    // Camera edits are folded into the record before the parallel accessors start reading it. An
    // unedited camera needs no folding, since the record still matches it.
    if (!on && was && v->cameraChanged) v->recordFromCamera();
}
bool OdDgView::getTagsFlag() const { return (view()->record.flags2 & viewflags::kTagsOff) == 0; }
bool OdDgView::getNamedViewFlag() const { return (view()->record.flags2 & viewflags::kNamedView) != 0; }

OdDgElementId OdDgView::getModelId() const {
    const OdInt32 number = view()->record.modelNumber;
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(view()->database());
    // A model number of -1 means no model. That, or a view without database hooks, yields a null
    // id.
    if (number == -1 || !hooks) return OdDgElementId();
    return hooks->modelIdByNumber(static_cast<OdUInt32>(number));
}

void OdDgView::addLevelMask(OdDgElement* mask) {
    // Holds a reference for the length of the call, so the mask stays alive through the write
    // check and the add.
    OdDgElementPtr held(mask);
    assertWriteEnabled();
    view()->addComponent(mask);
}

OdDgElementIteratorPtr OdDgView::createLevelMaskIterator(bool atBeginning, bool skipErased) const {
    return view()->newComponentIterator(atBeginning, skipErased);
}

namespace {
OdDgElementId clipElement(const CDGView* cv, int which) {
    // The getters are const but the lookup fills a cache on the view, hence the cast.
    auto* v = const_cast<CDGView*>(cv);
    if (v->clipElementsFound) return OdDgElementId(v->clipElements[which]);
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(v->database());
    // Returns without marking the cache as filled, so a view asked before it has database hooks
    // looks again later.
    if (!hooks) return OdDgElementId();
    OdDgAttributeLinkagePtrArray linkages;
    v->getLinkagesById(dgn::linkageids::kDependency, linkages);
    // The application value of a dependency linkage tells which clip element it names: 2 for the
    // primary, 11 for the secondary.
    const OdUInt16 kinds[2] = {2, 11};
    for (int k = 0; k < 2; ++k) {
        v->clipElements[k] = nullptr;
        // The first root handle that resolves to an element wins. Handles that resolve to nothing
        // are passed over, and the search goes on through the other roots and then later linkages
        // of the same kind.
        for (const OdDgAttributeLinkagePtr& linkage : linkages) {
            const OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::cast(linkage.get());
            if (!dep || dep->getAppValue() != kinds[k] || v->clipElements[k]) continue;
            for (OdUInt32 i = 0; i < dep->getRootCount() && !v->clipElements[k]; ++i)
                v->clipElements[k] = hooks->elementIdForHandle(dep->getRoot(i)).stub();
        }
    }
    // Both elements are settled in one pass and misses are remembered as null, so the linkages are
    // not searched again while this stays set.
    v->clipElementsFound = true;
    return OdDgElementId(v->clipElements[which]);
}
}  // namespace

OdDgElementId OdDgView::getPrimaryClipElementId() const { return clipElement(view(), 0); }
OdDgElementId OdDgView::getSecondaryClipElementId() const { return clipElement(view(), 1); }

// ---- the camera face ----

namespace {
const ViewCamera& cameraOn(const CDGView* v) {
    // Setters call this just for the throw and ignore the result. It runs before any change, so a
    // refused call leaves the view untouched.
    if (!(v->record.flags & viewflags::kCamera)) throw OdError(eNotApplicable);
    return v->camera;
}
const ViewRecord& cameraOff(const CDGView* v) {
    // The counterpart for the parallel face: while the camera is on, the record's geometry may be
    // out of date, so it is not handed out.
    if (v->record.flags & viewflags::kCamera) throw OdError(eNotApplicable);
    return v->record;
}
}  // namespace

OdGePoint3d OdDgView::getPosition() const { return cameraOn(view()).position; }
void OdDgView::setPosition(const OdGePoint3d& p) {
    assertWriteEnabled();
    cameraOn(view());
    view()->camera.position = p;
    // Without this mark writeData would write the old record and the edit would be lost; the same
    // holds for the other camera setters.
    view()->cameraChanged = true;
}
OdGeMatrix3d OdDgView::getCameraRotation() const { return cameraOn(view()).rotation; }
void OdDgView::setCameraRotation(const OdGeMatrix3d& m) {
    assertWriteEnabled();
    cameraOn(view());
    if (isDegenerateRotation(m)) throw OdError(eInvalidInput);
    view()->camera.rotation = m;
    view()->cameraChanged = true;
}
double OdDgView::getFocalLength() const {
    const CDGView* v = view();
    return (v->record.flags & viewflags::kCamera) ? v->camera.focalLength : v->record.focalLength;
}
void OdDgView::setFocalLength(double length) {
    assertWriteEnabled();
    CDGView* v = view();
    ((v->record.flags & viewflags::kCamera) ? v->camera.focalLength : v->record.focalLength) = length;
    // A change made with the camera off goes straight into the record and needs no mark, but a
    // mark already set is kept.
    v->cameraChanged = (v->record.flags & viewflags::kCamera) != 0 || v->cameraChanged;
}
void OdDgView::getWindowRectangle(double window[4]) const {
    const ViewCamera& c = cameraOn(view());
    for (int i = 0; i < 4; ++i) window[i] = c.window[i];
}
void OdDgView::setWindowRectangle(const double window[4]) {
    assertWriteEnabled();
    cameraOn(view());
    // The order is x low, y low, x high, y high. Equal edges are accepted. Writing the test as a
    // negated >= also refuses NaN, which a plain < would let through.
    if (!(window[2] >= window[0] && window[3] >= window[1])) throw OdError(eInvalidInput);
    for (int i = 0; i < 4; ++i) view()->camera.window[i] = window[i];
    view()->cameraChanged = true;
}
double OdDgView::getCameraFrontClippingDistance() const { return cameraOn(view()).front; }
void OdDgView::setCameraFrontClippingDistance(double d) {
    assertWriteEnabled();
    cameraOn(view());
    view()->camera.front = d;
    view()->cameraChanged = true;
}
double OdDgView::getCameraBackClippingDistance() const { return cameraOn(view()).back; }
void OdDgView::setCameraBackClippingDistance(double d) {
    assertWriteEnabled();
    cameraOn(view());
    view()->camera.back = d;
    view()->cameraChanged = true;
}
double OdDgView::getLensAngle() const {
    const CDGView* v = view();
    return (v->record.flags & viewflags::kCamera) ? v->camera.lensAngle : v->record.lensAngle;
}
void OdDgView::setLensAngle(double angle) {
    assertWriteEnabled();
    // Zero is reserved for an angle still to be derived from the focal length, so values within
    // 1e-10 of it are refused, ends included.
    if (angle >= -1e-10 && angle <= 1e-10) throw OdError(eInvalidInput);
    CDGView* v = view();
    ((v->record.flags & viewflags::kCamera) ? v->camera.lensAngle : v->record.lensAngle) = angle;
    v->cameraChanged = (v->record.flags & viewflags::kCamera) != 0 || v->cameraChanged;
}

// ---- the parallel face ----

OdGeExtents3d OdDgView::getExtents() const {
    const ViewRecord& r = cameraOff(view());
    // The box is in view axes, not world axes: the origin is turned first, then the sizes, already
    // in view axes, are added.
    const OdGePoint3d lo = asPoint(rotate(r.rotation, asVector(r.origin)));
    OdGeExtents3d box;
    box.set(lo, lo + r.delta);
    return box;
}
void OdDgView::setExtents(const OdGeExtents3d& box) {
    assertWriteEnabled();
    cameraOff(view());
    ViewRecord& r = view()->record;
    // The inverse of getExtents. The record's present rotation is used, so set the rotation first
    // when changing both.
    r.origin = asPoint(rotateBack(r.rotation, asVector(box.minPoint())));
    r.delta = box.maxPoint() - box.minPoint();
}
OdGeMatrix3d OdDgView::getRotation() const { return cameraOff(view()).rotation; }
void OdDgView::setRotation(const OdGeMatrix3d& m) {
    assertWriteEnabled();
    cameraOff(view());
    if (isDegenerateRotation(m)) throw OdError(eInvalidInput);
    ViewRecord& r = view()->record;
    // The corner's view coordinates are taken with the old rotation, before it is replaced, so
    // getExtents gives the same box afterwards. With an identity rotation, origin (10, 0, 0) has
    // view corner (10, 0, 0); a new first row of (0, 1, 0) moves the origin to (0, 10, 0).
    const OdGeVector3d q = rotate(r.rotation, asVector(r.origin));
    r.rotation = m;
    r.origin = asPoint(rotateBack(m, q));
}
OdGePoint3d OdDgView::getCameraPosition() const { return cameraOff(view()).cameraPosition; }
void OdDgView::setCameraPosition(const OdGePoint3d& p) {
    assertWriteEnabled();
    cameraOff(view());
    view()->record.cameraPosition = p;
}

namespace {
// The eye's depth and the two raw distances of the parallel face.
void parallelDistances(const OdDgView& view, double& e, double& front, double& back) {
    const ViewRecord& r = view.view()->record;
    // Distances run from the eye down the view's z axis. An eye at z = 10 and a box from z = 2 to
    // 6 give front 4 and back 8. Negative values lie behind the eye.
    e = rotate(r.rotation, asVector(r.cameraPosition)).z;
    const OdGeExtents3d box = view.getExtents();
    front = e - box.maxPoint().z;
    back = e - box.minPoint().z;
}
}  // namespace

double OdDgView::getFrontClippingDistance() const {
    double e, front, back;
    parallelDistances(*this, e, front, back);
    // Swaps the two when both are behind the eye and in reverse order, as a negative stored depth
    // can produce. Raw values of -3 and -5 give a front of -5, and getBackClippingDistance makes
    // the matching swap to return -3.
    return (front < 0 && back < 0 && front > back) ? back : front;
}
double OdDgView::getBackClippingDistance() const {
    double e, front, back;
    parallelDistances(*this, e, front, back);
    return (front < 0 && back < 0 && front > back) ? front : back;
}
void OdDgView::setFrontClippingDistance(double x) {
    assertWriteEnabled();
    double e, front, back;
    parallelDistances(*this, e, front, back);
    // Front may not pass back, or the box would turn inside out. With the eye at 10 and a box from
    // 2 to 6, asking for 3 moves the top to 7, while 9 is cut to 8 and the top lands on the bottom
    // at 2.
    x = std::min(x, getBackClippingDistance());
    OdGeExtents3d box = getExtents();
    OdGePoint3d hi = box.maxPoint();
    hi.z = e - x;
    box.set(box.minPoint(), hi);
    setExtents(box);
}
void OdDgView::setBackClippingDistance(double x) {
    assertWriteEnabled();
    double e, front, back;
    parallelDistances(*this, e, front, back);
    // Back may not come nearer than front. In the same example, asking for 1 is raised to 4, so
    // the bottom stops at the top, z = 6.
    x = std::max(x, getFrontClippingDistance());
    OdGeExtents3d box = getExtents();
    OdGePoint3d lo = box.minPoint();
    lo.z = e - x;
    box.set(lo, box.maxPoint());
    setExtents(box);
}

OdUInt32 OdDgView::subSetAttributes(OdGiDrawableTraits* traits) const {
    const OdUInt32 flags = OdDgElement::subSetAttributes(traits) + 2;
    const OdSmartPtr<OdGiViewportTraits> viewport = OdSmartPtr<OdGiViewportTraits>::cast(traits);
    const CDGView* v = view();
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(v->database());
    // Traits of another kind, or a view without database hooks, still get the flags; only the
    // viewport settings are skipped.
    if (!viewport || !hooks) return flags;
    double light[4];
    if (hooks->ambientLight(light)) {
        auto part = [&](double c) {
            // The fourth value scales the three colour parts. A part of 0.5 at strength 1 gives
            // 127.5, cut to 127; 0.8 at strength 2 gives 408, held at 255. The limits apply before
            // the cast because converting an out-of-range double to a byte is undefined.
            return static_cast<OdUInt8>(std::max(0.0, std::min(255.0, light[3] * c * 255.0)));
        };
        viewport->setAmbientLightColor(OdCmEntityColor(part(light[0]), part(light[1]), part(light[2])));
    }
    if (v->record.flags & viewflags::kImageBackground) viewport->setBackground(hooks->imageBackgroundId().stub());
    return flags;
}
