#pragma once
// The section clip (type 106): an oriented box given by an origin, a rotation and five lengths,
// with a name and seven flags. Its record's own data is kept as read and written back unchanged;
// the box lives in two X-attributes (section_clip_xattr.h), the name in the string linkage with
// string id 50.
//
// With x, y, z the rotation's axes, the box spans x from 0 to the x length, y from distance 2 to
// distance 1 and z from -distance 3 to -distance 4, measured from the origin. The extension record
// keeps the x length as a second point, origin + x length * x; reading takes the distance between
// the two points back, negated when the second point lies more than 0.1 radians off the x axis
// (a box that reaches along -x, or a left-handed set of axes that was repaired).
//
// The fields are read from the X-attributes when first asked for. A clip read from a file and not
// changed writes its X-attributes and name linkage back as read; a new clip, and one a setter, a
// transformation or a scale changed, rebuilds both X-attributes (and adds the 8-byte marker
// X-attribute of handler 0x56EC0000 when it has none) just before its record is written. The
// reserved word, the flags word's other bits, the records' X-attribute ids and bytes past their
// layouts come from the records replaced.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "../elements/complex.h"
#include "../elements/text_node.h"
#include "section_clip_xattr.h"

namespace dgn::sectionclip {
constexpr OdUInt32 kMarkerHandler = 0x56EC0000u;
constexpr OdUInt32 kNameStringId = 50;
// The marker's data: the data handler id, then -1.
constexpr OdUInt8 kMarkerData[8] = {0x00, 0x00, 0x6D, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
// Changes below this are no change.
constexpr double kTolerance = 1e-10;
}  // namespace dgn::sectionclip

class OdDgSectionClipImpl : public CDGElementUnknown {
public:
    OdDgSectionClipImpl();

    OdResult readData(OdDgFiler* filer) override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    // The name linkage is rewritten only when the name differs from the text it holds.
    void writeLinkageData(OdDgFiler* filer) override;
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    // The fields from the X-attributes, once after each read; a record too short for its layout
    // is told and leaves the fields it would give as they are.
    void load() const;
    void loadFromXAttributes() const;
    void storeToXAttributes();
    void markChanged() { changed = true; }
    // The eight corners, in the order getCornerPoints gives.
    void cornerPoints(OdGePoint3dArray& out) const;

    // The fields, in their order; flags[i] is flag i.
    mutable OdString name;
    mutable OdGePoint3d origin{0, 0, 0};
    mutable OdGeMatrix3d rotation;
    mutable double distance3 = 0, distance4 = 0, distance1 = 0, distance2 = 0;
    mutable double xLength = 0;
    mutable bool flags[7] = {false, false, false, false, false, false, false};
    bool changed = true;

private:
    mutable bool loaded_ = true;
};

class OdDgSectionClip : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgSectionClip, ELEM)
    DGN_ELEMENT_PAIR(106, 1)

    // Every setter runs the write check first; a value that differs (by more than 1e-10 for the
    // lengths and the origin) marks the clip changed, the rotation always does, the name never
    // (its linkage is written from it).
    bool getFlag6() const { return clip()->flags[6]; }
    void setFlag6(bool on) { setFlag(6, on); }
    bool getFlag0() const { return clip()->flags[0]; }
    void setFlag0(bool on) { setFlag(0, on); }
    bool getFlag1() const { return clip()->flags[1]; }
    void setFlag1(bool on) { setFlag(1, on); }
    bool getFlag4() const { return clip()->flags[4]; }
    void setFlag4(bool on) { setFlag(4, on); }
    bool getFlag5() const { return clip()->flags[5]; }
    void setFlag5(bool on) { setFlag(5, on); }
    bool getFlag2() const { return clip()->flags[2]; }
    void setFlag2(bool on) { setFlag(2, on); }
    bool getFlag3() const { return clip()->flags[3]; }
    void setFlag3(bool on) { setFlag(3, on); }
    double getDistance3() const { return clip()->distance3; }
    void setDistance3(double v) { setLength(clip()->distance3, v); }
    double getDistance4() const { return clip()->distance4; }
    void setDistance4(double v) { setLength(clip()->distance4, v); }
    double getDistance1() const { return clip()->distance1; }
    void setDistance1(double v) { setLength(clip()->distance1, v); }
    double getDistance2() const { return clip()->distance2; }
    void setDistance2(double v) { setLength(clip()->distance2, v); }
    OdGeMatrix3d getRotation() const { return clip()->rotation; }
    void setRotation(const OdGeMatrix3d& rotation);
    OdGePoint3d getOrigin() const { return clip()->origin; }
    void setOrigin(const OdGePoint3d& origin);
    double getXLength() const { return clip()->xLength; }
    void setXLength(double v) { setLength(clip()->xLength, v); }
    OdString getName() const { return clip()->name; }
    void setName(const OdString& name);
    // The array is emptied, then the eight corners: the near face (z at -distance 3) from
    // (0, distance 2) round to (0, distance 1), then the far face (-distance 4) the same way.
    void getCornerPoints(OdGePoint3dArray& points) const;

    // The rectangle of the box's z = 0 plane: a mark of a tenth of its shorter side at each
    // corner in line weight 3 without line style, and the edges between the marks in weight 0
    // with the design's line style of entry id 4 (continuous without one).
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;

private:
    OdDgSectionClipImpl* clip() const {
        auto* impl = static_cast<OdDgSectionClipImpl*>(this->impl());
        impl->load();
        return impl;
    }
    void setFlag(int bit, bool on);
    void setLength(double& field, double v);
};
typedef OdSmartPtr<OdDgSectionClip> OdDgSectionClipPtr;
