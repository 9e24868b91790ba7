/*
 * Keeps a section clip's box as plain fields and moves them between the element's X-attributes,
 * its string linkage and the drawing. A read drops what was loaded, and the first use of the box
 * then fills the fields from the X-attributes. Setters and transformations work on the loaded
 * fields and mark the clip changed. A write rebuilds the X-attributes from the fields only when
 * that mark is set. Corner points come straight from the loaded fields, while drawing and extents
 * share one rectangle built through the public getters.
 */
#include "detailing/section_clip.h"

#include <algorithm>
#include <cmath>

#include "cadkit/gi_traits.h"
#include "cadkit/path_policy.h"
#include "elements/xattributes.h"

namespace {

using dgn::sectionclip::kTolerance;

// Entries are indexed row first, so an axis is read down a column. Row 3 is left out, which makes
// the result a plain direction.
OdGeVector3d axis(const OdGeMatrix3d& m, int column) {
    return OdGeVector3d(m.entry[0][column], m.entry[1][column], m.entry[2][column]);
}

// A vector no longer than the tolerance comes back as it is, since dividing by such a length gives
// no usable direction. Callers must therefore not count on a unit vector.
OdGeVector3d normalisedIfLong(const OdGeVector3d& v) { return v.length() > kTolerance ? v.normal() : v; }

}  // namespace

// ---- implementation ----

OdDgSectionClipImpl::OdDgSectionClipImpl() {
    recordType = 106;
    header().type = 106;
    // The header has to exist before its flags are combined below: those keep every bit above the
    // low four, so a word of 0 becomes 0x0802.
    header().createDisplayData();
    // 3D, and the low four bits of the flags word 2.
    header().flags = static_cast<OdUInt16>((header().flags & ~0x000Fu) | 0x0800u | 0x0002u);
    set3d(true);
    // A new clip's own data is eight zero bytes. The box never goes here, so a clip that was read
    // keeps its own bytes even when its fields change.
    body_.resize(8, 0);
}

OdResult OdDgSectionClipImpl::readData(OdDgFiler* filer) {
    const OdResult rc = CDGElementUnknown::readData(filer);
    // What was read stands until something changes it.
    loaded_ = false;
    // Goes after the base read: a new object starts out changed, and without this reset every clip
    // read would have its X-attributes rebuilt on the next write.
    changed = false;
    return rc;
}

OdResult OdDgSectionClipImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult rc = CDGElementUnknown::readLinkageData(filer);
    // The name comes from the linkages and not from the X-attributes, so it is filled here and
    // load() leaves it alone.
    name = getStringLinkage(dgn::sectionclip::kNameStringId);
    return rc;
}

void OdDgSectionClipImpl::writeLinkageData(OdDgFiler* filer) {
    if (name != getStringLinkage(dgn::sectionclip::kNameStringId) && !keepsRawLinkageArea())
        setStringLinkage(dgn::sectionclip::kNameStringId, name);
    // Comes last, so that a name linkage set just above is among the linkages written.
    CDGElementUnknown::writeLinkageData(filer);
}

void OdDgSectionClipImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    // The records must be rebuilt before the base class prepares the header. The mark stays set
    // afterwards, so a further write rebuilds them again from the same fields.
    if (changed) storeToXAttributes();
    CDGElementUnknown::prepareHeaderForWrite(linkageOffset, recordSize);
}

// Reading is put off because the X-attributes can be attached after the element's record has been
// read. A call before they are attached finds none and still counts as the one load, leaving the
// fields as they were until the next readData.
void OdDgSectionClipImpl::load() const {
    if (loaded_) return;
    loaded_ = true;
    loadFromXAttributes();
}

// Fills mutable fields from a const method, so that getters can load on demand. Only the first
// record of each handler is used, and a missing one leaves its fields alone.
void OdDgSectionClipImpl::loadFromXAttributes() const {
    OdDgXAttributePtrArray list;
    getXAttributesByHandler(dgn::xattrids::kSectionClipData, list);
    if (!list.isEmpty()) {
        const OdDgSectionClipDataXAttributePtr data = OdDgSectionClipDataXAttribute::cast(list[0].get());
        if (!data->isComplete()) {
            cadkit::warning(
                OdString(u"a section clip's data X-attribute is shorter than 112 bytes: its flags, "
                         u"distances and rotation are left as they were"));
        } else {
            flags[0] = data->getFlag0(), flags[1] = data->getFlag1(), flags[2] = data->getFlag2();
            flags[3] = data->getFlag3(), flags[4] = data->getFlag4(), flags[5] = data->getFlag5();
            flags[6] = data->getFlag6();
            distance1 = data->getDistance1(), distance2 = data->getDistance2();
            distance3 = data->getDistance3(), distance4 = data->getDistance4();
            data->getRotation(rotation);
        }
    }
    // The extension comes second because the sign of the x length is judged against the rotation
    // just read from the data record.
    getXAttributesByHandler(dgn::xattrids::kSectionClipDataExt, list);
    if (!list.isEmpty()) {
        const OdDgSectionClipDataExtXAttributePtr ext = OdDgSectionClipDataExtXAttribute::cast(list[0].get());
        if (!ext->isComplete()) {
            cadkit::warning(
                OdString(u"a section clip's extension X-attribute is shorter than 48 bytes: its origin "
                         u"and x length are left as they were"));
            return;
        }
        origin = ext->getOrigin();
        // Two points give a distance without a sign. With the x axis (1,0,0), origin (40,2,0) and
        // second point (35,2,0), the distance is 5, the direction (-1,0,0) and the angle pi, so
        // the x length becomes -5.
        OdGeVector3d along = ext->getSecondPoint() - origin;
        xLength = along.length();
        if (along.length() > kTolerance) {
            along.normalize();
            const OdGeVector3d x = axis(rotation, 0);
            // A zero axis has no angle to anything: the length stays as it is.
            if (x.length() > kTolerance && along.angleTo(x) > 0.1) xLength = -xLength;
        }
    }
}

// Builds both records from the fields, carrying over what the fields do not cover. The old records
// have to be consulted before they are removed.
void OdDgSectionClipImpl::storeToXAttributes() {
    // Without this, a clip whose records were not yet read would overwrite them with default
    // fields.
    load();
    // What the records replaced held beyond the fields: their ids, the reserved word, the flags
    // word's other bits and bytes past their layouts.
    OdUInt32 dataId = 0, extId = 0;
    OdDgSectionClipDataXAttributePtr data = OdDgSectionClipDataXAttribute::createObject();
    OdDgSectionClipDataExtXAttributePtr ext = OdDgSectionClipDataExtXAttribute::createObject();
    OdDgXAttributePtrArray list;
    getXAttributesByHandler(dgn::xattrids::kSectionClipData, list);
    if (!list.isEmpty()) {
        // The id is kept even from a record that is too short; the other leftovers are taken from
        // a complete one only.
        dataId = list[0]->getXAttrId();
        if (const auto old = OdDgSectionClipDataXAttribute::queryPtr(list[0].get()); old && old->isComplete()) {
            // Clears just the seven flag bits, which the setters below fill again. A word of
            // 0xA5000010 goes in as 0xA5000000, and flag 4 brings it back to 0xA5000010. The word
            // has to be set before the flags, or it would wipe them.
            data->setFlagsWord(old->flagsWord() & ~0x7Fu);
            data->setReservedWord(old->reservedWord());
            data->setTail(old->tail());
        }
    }
    getXAttributesByHandler(dgn::xattrids::kSectionClipDataExt, list);
    if (!list.isEmpty()) {
        extId = list[0]->getXAttrId();
        if (const auto old = OdDgSectionClipDataExtXAttribute::queryPtr(list[0].get()); old && old->isComplete())
            ext->setTail(old->tail());
    }
    // Removing before adding leaves the element with one record for each of the two handlers,
    // however often it is written.
    removeXAttributes(dgn::xattrids::kSectionClipData);
    removeXAttributes(dgn::xattrids::kSectionClipDataExt);

    data->setFlag6(flags[6]);
    data->setFlag0(flags[0]);
    data->setFlag1(flags[1]);
    data->setFlag4(flags[4]);
    data->setFlag5(flags[5]);
    data->setFlag2(flags[2]);
    data->setFlag3(flags[3]);
    data->setDistance1(distance1);
    data->setDistance2(distance2);
    data->setDistance3(distance3);
    data->setDistance4(distance4);
    data->setRotation(rotation);
    data->setXAttrId(dataId);
    ext->setOrigin(origin);
    // The inverse of the reading above: a negative x length puts the second point on the far side
    // of the origin, which is how its sign survives.
    ext->setSecondPoint(origin + axis(rotation, 0) * xLength);
    ext->setXAttrId(extId);
    addXAttribute(dgn::xattrids::kSectionClipData, data.get());
    addXAttribute(dgn::xattrids::kSectionClipDataExt, ext.get());

    // The marker is not among the records removed above, so one that is already there stays
    // untouched and no second one is added.
    getXAttributesByHandler(dgn::sectionclip::kMarkerHandler, list);
    if (list.isEmpty()) {
        OdDgProxyXAttributePtr marker = OdDgProxyXAttribute::createObject();
        marker->setHandlerId(dgn::sectionclip::kMarkerHandler);
        marker->setXAttrId(1);
        OdBinaryData bytes;
        for (OdUInt8 b : dgn::sectionclip::kMarkerData) bytes.append(b);
        marker->setData(bytes);
        addXAttribute(dgn::sectionclip::kMarkerHandler, marker.get());
    }
}

OdResult OdDgSectionClipImpl::scaleBy(double s) {
    // Loading must come first: otherwise the factor would be applied to defaults, and the first
    // getter afterwards would bring in the unscaled stored values.
    load();
    distance3 *= s, distance4 *= s, distance1 *= s, distance2 *= s, xLength *= s;
    origin.x *= s, origin.y *= s, origin.z *= s;
    // The model's change of units, not an edit: records read stay as read (a clip changed since
    // writes its fields in the units they are in then, as every element's record does).
    return CDGElementUnknown::scaleBy(s);
}

// Maps the end point of each length as well as the origin, then measures the lengths again between
// the mapped points. This way a matrix that scales differently along each axis gives each length
// its own factor.
OdResult OdDgSectionClipImpl::transformBy(const OdGeMatrix3d& m) {
    load();
    OdGeVector3d x = normalisedIfLong(axis(rotation, 0));
    OdGeVector3d y = normalisedIfLong(axis(rotation, 1));
    OdGeVector3d z = normalisedIfLong(axis(rotation, 2));
    double* lengths[5] = {&distance1, &distance2, &xLength, &distance3, &distance4};
    // Paired by index with the lengths above. Distances 3 and 4 run along -z in the box, but z
    // serves here because only the size of the mapped offset is used.
    const OdGeVector3d along[5] = {y, y, x, z, z};
    OdGePoint3d ends[5];
    // Must run before the axes, lengths and origin are replaced. Scaling by 2 with origin (1,2,3),
    // y axis (0,1,0) and distance 1 of 3 maps the end (1,5,3) to (2,10,6) and the origin to
    // (2,4,6), so the new distance is 6.
    for (int i = 0; i < 5; ++i) ends[i] = m * (origin + along[i] * *lengths[i]);
    const OdGePoint3d moved = m * origin;

    const OdGeVector3d columns[3] = {axis(m, 0), axis(m, 1), axis(m, 2)};
    if (columns[0].length() > kTolerance && columns[1].length() > kTolerance && columns[2].length() > kTolerance) {
        // The matrix's translation does not act on vectors, so a pure move leaves the axes as they
        // are.
        x = normalisedIfLong(m * x);
        y = normalisedIfLong(m * y);
        z = normalisedIfLong(m * z);
    } else {
        // At least one column of the matrix has collapsed, so the new axes are built from the
        // columns that are left and do not depend on the clip's earlier rotation.
        OdGeVector3d a[3];
        bool zero[3];
        int zeros = 0;
        for (int i = 0; i < 3; ++i) {
            // Written as a negated comparison so that a column holding no number counts as
            // collapsed too.
            zero[i] = !(columns[i].length() > kTolerance);
            a[i] = zero[i] ? columns[i] : columns[i].normal();
            zeros += zero[i] ? 1 : 0;
        }
        if (zeros == 1) {
            if (zero[0]) a[0] = a[1].crossProduct(a[2]);
            if (zero[1]) a[1] = a[0].crossProduct(a[2]);
            if (zero[2]) a[2] = a[0].crossProduct(a[1]);
        } else if (zeros == 2) {
            if (!zero[0]) {
                // A single direction does not fix the other two: any perpendicular will do for
                // one, and the cross product completes the set.
                a[1] = a[0].perpVector();
                a[2] = a[0].crossProduct(a[1]);
            } else if (!zero[1]) {
                a[0] = a[1].perpVector();
                a[2] = a[0].crossProduct(a[1]);
            } else {
                a[0] = a[2].perpVector();
                a[1] = a[0].crossProduct(a[2]);
            }
        } else {
            a[0] = OdGeVector3d::kXAxis, a[1] = OdGeVector3d::kYAxis, a[2] = OdGeVector3d::kZAxis;
        }
        x = a[0], y = a[1], z = a[2];
    }
    // The rotation is kept free of translation; the clip's position lives in the origin field
    // alone.
    rotation.setCoordSystem(OdGePoint3d::kOrigin, x, y, z);
    for (int i = 0; i < 5; ++i) {
        // A distance is never negative, so the old sign is put back. Under a mirror the axis
        // itself turns round, and the signed length stays valid along it.
        const double length = moved.distanceTo(ends[i]);
        *lengths[i] = *lengths[i] < 0 ? -length : length;
    }
    origin = moved;
    changed = true;
    return eOk;
}

void OdDgSectionClipImpl::cornerPoints(OdGePoint3dArray& out) const {
    load();
    out.clear();
    const OdGeVector3d x = axis(rotation, 0), y = axis(rotation, 1), z = axis(rotation, 2);
    // Each row holds an x, a y and a depth. Rows i and i + 4 differ only in depth, so they are the
    // two ends of one edge. With x length 2, distances 1 to 4 of 3, 1, 0, 5 and no rotation at the
    // zero origin, row 0 gives (0,1,0) and row 6 gives (2,3,-5).
    const double abc[8][3] = {
        {0, distance2, distance3},       {xLength, distance2, distance3}, {xLength, distance1, distance3},
        {0, distance1, distance3},       {0, distance2, distance4},       {xLength, distance2, distance4},
        {xLength, distance1, distance4}, {0, distance1, distance4},
    };
    for (const auto& p : abc) out.append(origin + x * p[0] + y * p[1] - z * p[2]);
}

// ---- public element ----

void OdDgSectionClip::setFlag(int bit, bool on) {
    assertWriteEnabled();
    OdDgSectionClipImpl* c = clip();
    if (c->flags[bit] == on) return;
    c->flags[bit] = on;
    c->markChanged();
}

// The field is a reference into this clip's own data, which the calling setter has already loaded.
// The new value is stored even when the difference is too small to mark a change.
void OdDgSectionClip::setLength(double& field, double v) {
    assertWriteEnabled();
    OdDgSectionClipImpl* c = clip();
    const double old = field;
    field = v;
    // Not "> tolerance": a value that is no number is always a change.
    if (!(std::fabs(old - v) <= kTolerance)) c->markChanged();
}

void OdDgSectionClip::setRotation(const OdGeMatrix3d& rotation) {
    assertWriteEnabled();
    OdDgSectionClipImpl* c = clip();
    c->rotation = rotation;
    c->markChanged();
}

void OdDgSectionClip::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    OdDgSectionClipImpl* c = clip();
    const OdGePoint3d old = c->origin;
    c->origin = origin;
    // Compared in the same negated form as the lengths, so an origin with a coordinate that is no
    // number marks the clip changed.
    if (!(old.distanceTo(origin) <= kTolerance)) c->markChanged();
}

void OdDgSectionClip::setName(const OdString& name) {
    assertWriteEnabled();
    clip()->name = name;
}

void OdDgSectionClip::getCornerPoints(OdGePoint3dArray& points) const { clip()->cornerPoints(points); }

namespace {

// The rectangle of the box's z = 0 plane: P0 at distance 2, P1 along x from it, P2 and P3 at
// distance 1; d and e the unit vectors from P0 to P1 and P3 (as they are when shorter).
struct ClipRectangle {
    OdGePoint3d p[4];
    OdGeVector3d d, e, normal;
    double mark = 0;
};

// Goes through the getters, so the fields are loaded first. An x length of 10 with distance 1 of 4
// and distance 2 of 0 gives corners (0,0), (10,0), (10,4), (0,4) in the box's axes and a mark of
// 0.4.
ClipRectangle rectangleOf(const OdDgSectionClip& clip) {
    ClipRectangle r;
    const OdGeMatrix3d m = clip.getRotation();
    const OdGeVector3d x = axis(m, 0), y = axis(m, 1);
    const OdGePoint3d o = clip.getOrigin();
    const double l = clip.getXLength(), d1 = clip.getDistance1(), d2 = clip.getDistance2();
    r.p[0] = o + y * d2;
    r.p[1] = r.p[0] + x * l;
    r.p[2] = o + y * d1 + x * l;
    r.p[3] = o + y * d1;
    // Taken from the corners and not from the rotation, so a negative x length turns d round and
    // the marks still point into the rectangle.
    r.d = normalisedIfLong(r.p[1] - r.p[0]);
    r.e = normalisedIfLong(r.p[3] - r.p[0]);
    r.normal = axis(m, 2);
    // The lengths may be negative, hence the absolute values. A side of zero length makes the mark
    // 0.
    r.mark = std::min(std::fabs(l), std::fabs(d1 - d2)) / 10;
    return r;
}

}  // namespace

bool OdDgSectionClip::subWorldDraw(OdGiWorldDraw* draw) const {
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // The weight and line type are kept here and put back at the end, so what is drawn next does
    // not inherit the clip's settings.
    const OdDb_LineWeight keptWeight = traits.lineWeight();
    OdDbStub* const keptType = traits.lineType();
    OdDbStub* dashed = nullptr;
    // Without database hooks the style stays null, and the edges are drawn with the same null line
    // type as the marks.
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl()->database()))
        dashed = hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, 4).stub();

    const ClipRectangle r = rectangleOf(*this);
    const OdGeVector3d dG = r.d * r.mark, eG = r.e * r.mark;
    auto line = [&](const OdGePoint3d& a, const OdGePoint3d& b) {
        const OdGePoint3d points[2] = {a, b};
        draw->geometry().polyline(2, points, &r.normal, -1);
    };
    traits.setLineWeight(static_cast<OdDb_LineWeight>(3));
    traits.setLineType(nullptr);
    // Each mark runs from its corner along an edge toward the inside.
    line(r.p[0], r.p[0] + dG), line(r.p[0], r.p[0] + eG);
    line(r.p[1], r.p[1] - dG), line(r.p[1], r.p[1] + eG);
    line(r.p[2], r.p[2] - dG), line(r.p[2], r.p[2] - eG);
    line(r.p[3], r.p[3] + dG), line(r.p[3], r.p[3] - eG);
    traits.setLineWeight(static_cast<OdDb_LineWeight>(0));
    traits.setLineType(dashed);
    // Each edge starts and stops where the marks end, so nothing is drawn twice. A side of 10 with
    // marks of 0.4 leaves the stretch from 0.4 to 9.6.
    line(r.p[0] + dG, r.p[1] - dG);
    line(r.p[1] + eG, r.p[2] - eG);
    line(r.p[2] - dG, r.p[3] + dG);
    line(r.p[3] - eG, r.p[0] + eG);
    traits.setLineWeight(keptWeight);
    traits.setLineType(keptType);
    return true;
}

OdResult OdDgSectionClip::doGetGeomExtents(OdGeExtents3d& extents) const {
    // What the drawing shows: the rectangle.
    const ClipRectangle r = rectangleOf(*this);
    extents = OdGeExtents3d();
    // Only the four corners count; distances 3 and 4, the depth of the box, do not widen the
    // extents.
    for (const OdGePoint3d& p : r.p) extents.addPoint(p);
    return extents.isValidExtents() ? eOk : eInvalidExtents;
}
