#pragma once
// The records of raster attachments (type 90), their components (type 91, the kind as subtype)
// and raster frames (type 94). Every record writes back as it was read: a body shorter than its
// fields is kept byte for byte (its fields stay at their defaults), and bytes after the fields are
// kept too.

#include <array>
#include <vector>

#include "cadkit/gi_text_style.h"
#include "../cells/raster_reference.h"

namespace dgn::raster {

constexpr OdInt32 kAttachmentType = 90;
constexpr OdInt32 kComponentType = 91;
constexpr OdInt32 kFrameType = 94;
// The attachment's own record: the record word and 82 bytes.
constexpr OdUInt32 kAttachmentRecordSize = 84;
constexpr OdUInt32 kRecordBytes = 82;
constexpr OdUInt32 kFrameRecordSize = 920;
// Application id of the dependency linkage that names an attachment's frame.
constexpr OdUInt16 kFrameLinkAppId = 10011;
constexpr OdUInt32 kClipXAttributeHandler = 0x570B0000u;

enum ComponentKind : OdInt16 {
    kBinary = 1,
    kContinuous = 2,
    kRgb = 3,
    kClip = 4,
    kColorTable = 5,
    kGeo = 7,
    kRender = 8,
    kIndexTransparency = 9,
    kRgbTransparency = 10,
    kMask = 11,
};

// String ids of the attachment's texts.
enum AttachmentText : OdUInt32 { kTextValue2 = 2, kFileName = 3, kTextValue4 = 4, kAlternateFileName = 31 };

namespace renderbits {
constexpr OdUInt32 kPlaneShift = 14;
constexpr OdUInt32 kPlaneMask = 3u << kPlaneShift;
constexpr OdUInt32 kTransparent = 1u << 18;
constexpr OdUInt32 kRotated = 1u << 20;
constexpr OdUInt32 kClipEnabled = 1u << 21;
constexpr OdUInt32 kFlag22 = 1u << 22;
constexpr OdUInt32 kInvert = 1u << 23;
// View index i (0 to 7) is bit 31 - i.
constexpr OdUInt32 view(OdUInt32 index) { return 1u << (31 - index); }
}  // namespace renderbits

// Colours of the render component are words with red in the low byte.
inline OdUInt32 rgbWord(OdUInt8 r, OdUInt8 g, OdUInt8 b) { return OdUInt32(r) | OdUInt32(g) << 8 | OdUInt32(b) << 16; }

// The values of the geo component, in record order.
struct GeoFields {
    OdGePoint3d origin;
    OdGePoint2d extent;
    double geoValueA = 0.0, geoValueB = 0.0;
    OdGePoint2d geoPair{1.0, 1.0};
    std::array<double, 3> further{};
    OdGeVector3d u{0.01, 0.0, 0.0};
    OdGeVector3d v{0.0, 0.01, 0.0};
};

// The values of the render component, in record order.
struct RenderFields {
    OdUInt32 flags = 0xFF400000u;
    OdUInt8 byteA = 255, byteB = 255;
    OdUInt32 colorA = 0xFFFFFF, foreground = 0xFFFFFF, background = 0x000000, colorD = 0xFFFFFF;
    OdUInt8 byteC = 255, byteD = 0;
    OdInt32 displayPriority = 0;
    double valueA = 1.0, valueB = 1.0, valueC = 0.0, valueD = 0.0;

    bool flag(OdUInt32 bit) const { return (flags & bit) != 0; }
    // Sets the bit only for exactly 1.
    void setFlag(OdUInt32 bit, OdUInt32 value) { flags = value == 1 ? flags | bit : flags & ~bit; }
    // Index 0 to 7 for views 1 to 8; other indexes read false and are ignored when set.
    bool getViewFlag(OdUInt32 index) const { return index < 8 && flag(renderbits::view(index)); }
    void setViewFlag(OdUInt32 index, OdUInt32 value) {
        if (index < 8) setFlag(renderbits::view(index), value);
    }
};

}  // namespace dgn::raster

// ---- components ----

// Every component record starts with the kind, a header word and a reserved word.
class ERasterRefComp : public CDGElementGeneral {
public:
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdInt16 subtype() const { return kind; }
    // A body that did not hold the fields: kept as read, fields at their defaults.
    bool keptRaw() const { return raw_; }

    OdInt16 kind = 0;
    OdInt16 headerWord = 2;
    OdInt32 reserved = 0;

protected:
    ERasterRefComp(OdInt16 kind, OdInt16 headerWord);
    // Bytes the fields after the header need at least.
    virtual OdUInt64 fieldBytes() const = 0;
    // The fields after the header, `left` bytes being there; false keeps the body as read.
    virtual bool readFields(OdDgFiler* filer, OdUInt64 left) = 0;
    virtual void writeFields(OdDgFiler* filer) const = 0;

private:
    bool raw_ = false;
    OdBinaryData kept_;  // the whole body when raw, else the bytes after the fields
};

// Subtypes 1, 2, 3, 5 and 11 (and any other): the header, then the rest of the body as it came.
class ERasterRefCompUnknown : public ERasterRefComp {
public:
    ERasterRefCompUnknown() : ERasterRefComp(0, 0) {}
    OdBinaryData data;

protected:
    OdUInt64 fieldBytes() const override { return 0; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

class ERasterRefCompGeo : public ERasterRefComp, public dgn::raster::GeoFields {
public:
    ERasterRefCompGeo() : ERasterRefComp(dgn::raster::kGeo, 2) {}

protected:
    OdUInt64 fieldBytes() const override { return 144; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

class ERasterRefCompRendering : public ERasterRefComp, public dgn::raster::RenderFields {
public:
    ERasterRefCompRendering() : ERasterRefComp(dgn::raster::kRender, 2) {}

protected:
    OdUInt64 fieldBytes() const override { return 56; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

class ERasterRefCompClip : public ERasterRefComp {
public:
    ERasterRefCompClip() : ERasterRefComp(dgn::raster::kClip, 1) {}
    OdInt16 clipFlags = 0;
    OdInt32 clipReserved = 0;
    // In pixel coordinates of the image, y upwards from the bottom row.
    std::vector<OdGePoint2d> boundary;
    bool isMask() const { return (clipFlags & 1) != 0; }
    const std::vector<OdGePoint2d>& getBoundary() const { return boundary; }

protected:
    OdUInt64 fieldBytes() const override { return 8; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

// Transparencies are held as the stored byte / 255 and written rounded half up.
class ERasterRefCompIndexTransparency : public ERasterRefComp {
public:
    ERasterRefCompIndexTransparency() : ERasterRefComp(dgn::raster::kIndexTransparency, 2) {}
    struct Entry {
        OdUInt8 index = 0;
        double transparency = 0.0;
    };
    OdInt32 lead = 0, trail = 0;
    std::array<Entry, 256> entries{};

protected:
    OdUInt64 fieldBytes() const override { return 520; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

class ERasterRefCompRGBTransparency : public ERasterRefComp {
public:
    ERasterRefCompRGBTransparency() : ERasterRefComp(dgn::raster::kRgbTransparency, 2) {}
    struct Entry {
        OdUInt32 first = 0, second = 0;
        double transparency = 0.0;
    };
    OdInt32 lead = 0, trail = 0;
    std::array<Entry, 32> entries{};

protected:
    OdUInt64 fieldBytes() const override { return 232; }
    bool readFields(OdDgFiler* filer, OdUInt64 left) override;
    void writeFields(OdDgFiler* filer) const override;
};

namespace dgn::raster {
// The stored byte of a transparency: x × 255 rounded half up, held to 0..255.
OdUInt8 transparencyByte(double x);
}  // namespace dgn::raster

// ---- the attachment ----

class OdRxRasterServices;

// The attachment's image, loaded once on first demand (raster_image.cpp).
class RasterImageHolder {
public:
    OdGiRasterImagePtr image;
    bool loadAttempted = false;
    OdString fileName, alternateFileName;
    // The path the image was loaded from (empty when none).
    std::string path;
    // What stopped the load, for dgn-inspect (empty when loaded or not tried).
    std::string reason;

    // The name without a leading "FILE://" (any case); a name of those seven characters alone is
    // kept.
    static OdString stripped(const OdString& name);
};

class ERasterReference : public ERasterReferenceTexts {
public:
    ERasterReference();

    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Origin and extent and the pixel vectors scale; then the general scale step.
    OdResult scaleBy(double factor) override;
    // Origin as a point, extent by the smaller of the X and Y column lengths, pixel vectors as
    // vectors; then the components.
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    bool keptRaw() const { return raw_; }

    // The components by kind, in component order (erased ones left out). Geo and render: the
    // first of the kind, or null. The clip lists hold at most 65535 entries each.
    OdSmartPtr<OdDgElement> openComponent(OdInt16 kind, bool forWrite = false) const;
    std::vector<OdSmartPtr<OdDgElement>> clipComponents(bool masks) const;
    // Whether a clip component kept its body as read (its point count passes its record).
    bool hasCutClip() const;
    // Creates the geo and render components when missing (with their defaults).
    void ensureDefaultComponents();

    OdInt16 recordWord = 2;
    std::array<OdUInt8, dgn::raster::kRecordBytes> recordBytes{};
    bool drawIfFramed = false;
    bool viewIndependent = false;
    mutable RasterImageHolder holder;
    // A cut clip component has been told of once.
    mutable bool cutClipTold = false;

protected:
    void textsRead() override;

private:
    bool raw_ = false;
    OdBinaryData kept_;
};

// ---- the frame ----

// The frame's record is kept as its 920 bytes (reserved bytes included, which are written back as
// read); the values the frame uses are read from and written to their places.
class OdDgRasterFrameImpl : public CDGElementGeneral {
public:
    OdDgRasterFrameImpl();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The transformation times a uniform scaling (its first three columns), and the first 2D value.
    OdResult scaleBy(double factor) override;

    bool keptRaw() const { return raw_; }
    OdGeMatrix3d transformation() const;
    void setTransformation(const OdGeMatrix3d& m);
    OdGePoint2d firstValue() const { return point2dAt(160); }
    OdUInt16 layoutKind() const;

    std::array<OdUInt8, dgn::raster::kFrameRecordSize> record{};
    // The attachment naming this frame, once looked up.
    mutable OdDbStub* attachment = nullptr;
    mutable bool attachmentResolved = false;

private:
    OdGePoint2d point2dAt(std::size_t offset) const;
    void setPoint2dAt(std::size_t offset, const OdGePoint2d& p);
    double doubleAt(std::size_t offset) const;
    void setDoubleAt(std::size_t offset, double value);
    bool raw_ = false;
    OdBinaryData kept_;
};
