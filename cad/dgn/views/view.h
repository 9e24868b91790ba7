#pragma once
// Views (type 98): how one window shows one model. The stored record (rotation, box, camera
// fields, window rectangles, two flag words, view and model numbers, reserved fields kept as
// read), the perspective camera derived from it while the camera flag is on, the parallel face,
// clip distances, fitting to the model, scaling, and the view's level masks as its components.

#include "cadkit/ge_basic.h"
#include "../elements/complex.h"

class OdGiDrawableTraits;

namespace dgn::viewflags {
constexpr OdUInt32 kFastText = 0x2;
constexpr OdUInt32 kLineWeights = 0x8;
constexpr OdUInt32 kPatterns = 0x10;
constexpr OdUInt32 kTextNodes = 0x20;
constexpr OdUInt32 kDataFields = 0x40;
constexpr OdUInt32 kVisible = 0x80;
constexpr OdUInt32 kLevelSymbology = 0x400;
constexpr OdUInt32 kConstructions = 0x1000;
constexpr OdUInt32 kDimensions = 0x2000;
constexpr OdUInt32 kFill = 0x10000;  // bit 16: fill display
constexpr OdUInt32 kCamera = 0x400000;
constexpr OdUInt32 kImageBackground = 0x20000000;
constexpr OdUInt32 kDefault = 0x0005B278;
// The second word; the four marked inverted mean "on" while their bit is clear.
constexpr OdUInt32 kTagsOff = 0x1000;  // inverted
constexpr OdUInt32 kNamedView = 0x8000;
constexpr OdUInt32 kFrontClipOff = 0x40000;      // inverted
constexpr OdUInt32 kBackClipOff = 0x80000;       // inverted
constexpr OdUInt32 kClipElementsOff = 0x100000;  // inverted
constexpr OdUInt32 kSecondDefault = kFrontClipOff | kBackClipOff;
}  // namespace dgn::viewflags

namespace dgn {
// The view record in stored order.
struct ViewRecord {
    OdInt32 leading = 0;
    OdGeMatrix3d rotation;  // 3x3 part stored
    double fraction[4] = {0, 0, 1, 1};
    OdGePoint3d origin;
    OdGeVector3d delta{10000000.0, 10000000.0, 0.0};
    OdGePoint3d cameraPosition;
    double lensAngle = 0.0;
    double focalLength = 1.0;
    double auxiliaryDepth = 100000.0;
    OdInt16 rect[4] = {0, 0, 1024, 768};  // left, top, right, bottom
    OdUInt32 flags = viewflags::kDefault;
    OdUInt32 flags2 = viewflags::kSecondDefault;
    OdInt32 reservedWord = 0;
    OdInt16 reservedHalf = 0;
    OdInt16 openCopy = 0;
    OdInt16 viewNumber = 0;
    OdInt16 reservedHalf2 = 0;
    OdInt32 modelNumber = 0;
    OdInt32 reserved[8] = {};
};

// The perspective camera, derived from the record while the camera flag is on.
struct ViewCamera {
    OdGePoint3d position;
    OdGeMatrix3d rotation;
    double focalLength = 1.0;
    double lensAngle = 0.0;
    double window[4] = {-1, -1, 1, 1};  // x min, y min, x max, y max
    double front = 0.0;
    double back = 1.0;
};

// Whether the 3x3 part has a zero column or two parallel ones.
bool isDegenerateRotation(const OdGeMatrix3d& rotation);
}  // namespace dgn

class CDGView : public CDGComplexGeneral {
public:
    CDGView();

    // The record field by field; the camera is derived after reading, and the record is derived
    // back from it before writing only when the camera changed since, so a view read and written
    // unchanged keeps every byte (the two derivations are not exact inverses).
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Only level masks are components.
    bool acceptsClass(const OdRxClass* cls) const override;
    // 5 for 0; lengths of the record and the camera multiplied, the lens angle kept.
    OdResult scaleBy(double factor) override;

    void cameraFromRecord();
    void recordFromCamera();
    // The model's extents in view coordinates, padded and fitted to the window's shape.
    void fitToModel();
    OdInt32 getModelIndex() const { return record.modelNumber; }

    dgn::ViewRecord record;
    dgn::ViewCamera camera;
    // Set by the camera face and scaling; cleared when the camera is derived from the record.
    bool cameraChanged = false;
    // The clip elements, looked up once.
    OdDbStub* clipElements[2] = {nullptr, nullptr};
    bool clipElementsFound = false;
};

class OdDgView : public OdDgElement {
    ODDG_RX_FAMILY(OdDgView, ELEM)
    DGN_ELEMENT_PAIR(98, 0)

    OdString getName() const;
    OdUInt16 getIndex() const;
    // x min, y min, x max, y max: stored as left, top = y max, right, bottom = y min.
    void setViewRectangle(OdInt32 xMin, OdInt32 yMin, OdInt32 xMax, OdInt32 yMax);

    bool getFastTextFlag() const;
    bool getLineWeightsFlag() const;
    void setLineWeightsFlag(bool on);
    bool getPatternsFlag() const;
    void setPatternsFlag(bool on);
    bool getTextNodesFlag() const;
    void setTextNodesFlag(bool on);
    bool getDataFieldsFlag() const;
    void setDataFieldsFlag(bool on);
    bool getVisibleFlag() const;
    // Bit 7 and the open copy.
    void setVisibleFlag(bool on);
    bool getLevelSymbologyFlag() const;
    void setLevelSymbologyFlag(bool on);
    bool getConstructionsFlag() const;
    void setConstructionsFlag(bool on);
    bool getDimensionsFlag() const;
    void setDimensionsFlag(bool on);
    bool getViewFlagBit16() const;
    void setViewFlagBit16(bool on);
    bool getUseCameraFlag() const;
    // On: the camera from the record; off: the record from the camera.
    void setUseCameraFlag(bool on);
    bool getTagsFlag() const;
    bool getNamedViewFlag() const;
    bool getFrontClipFlag() const;
    void setFrontClipFlag(bool on);
    bool getBackClipFlag() const;
    void setBackClipFlag(bool on);
    bool getClipElementsFlag() const;
    void setClipElementsFlag(bool on);

    // The model of the view's number; null for -1 or outside a database.
    OdDgElementId getModelId() const;
    void addLevelMask(OdDgElement* mask);
    OdDgElementIteratorPtr createLevelMaskIterator(bool atBeginning = true, bool skipErased = true) const;
    // The first handle of the view's element-id dependency linkages of kind 2 (primary) or 11
    // (secondary) that the database knows; looked up once, null outside a database.
    OdDgElementId getPrimaryClipElementId() const;
    OdDgElementId getSecondaryClipElementId() const;

    // ---- the camera face: 4 (OdError) while the camera is off, but for focal length and lens
    // angle, which then work on the record ----
    OdGePoint3d getPosition() const;
    void setPosition(const OdGePoint3d& position);
    OdGeMatrix3d getCameraRotation() const;
    // 5 for a degenerate rotation.
    void setCameraRotation(const OdGeMatrix3d& rotation);
    double getFocalLength() const;
    void setFocalLength(double length);
    void getWindowRectangle(double window[4]) const;
    // 5 unless max >= min on both axes.
    void setWindowRectangle(const double window[4]);
    double getCameraFrontClippingDistance() const;
    void setCameraFrontClippingDistance(double d);
    double getCameraBackClippingDistance() const;
    void setCameraBackClippingDistance(double d);
    double getLensAngle() const;
    // 5 for an angle within -1e-10 .. 1e-10.
    void setLensAngle(double angle);

    // ---- the parallel face: 4 (OdError) while the camera is on ----
    OdGeExtents3d getExtents() const;
    void setExtents(const OdGeExtents3d& box);
    OdGeMatrix3d getRotation() const;
    // 5 for a degenerate rotation; the box keeps its place in view coordinates.
    void setRotation(const OdGeMatrix3d& rotation);
    OdGePoint3d getCameraPosition() const;
    void setCameraPosition(const OdGePoint3d& position);
    double getFrontClippingDistance() const;
    // Not past the back distance.
    void setFrontClippingDistance(double d);
    double getBackClippingDistance() const;
    // Not before the front distance.
    void setBackClippingDistance(double d);

    // The kit's default flags plus 2; to viewport traits the ambient light colour and the image
    // background (view flag bit 29).
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;

    CDGView* view() const;
};
typedef OdSmartPtr<OdDgView> OdDgViewPtr;
