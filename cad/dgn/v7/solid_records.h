#pragma once
// Cones (type 23), surfaces (18) and solids (19). Both records keep the element's bytes as every
// raw record does (`body`: word 18 to the element's end, linkages included), so that a read record
// is written back byte for byte, and decode their fields from those bytes, never past the
// element's data (the linkages are not read as fields).
//
// Bodies, from byte 36 of the element:
//   cone: flags word (bits 0-2 the kind, bit 15 a flag), the rotation (3D four longs w, x, y, z
//     of 2147483647, a quaternion; 2D one long, an angle in 1/360000 degree), centre 1 (3D three,
//     2D two D-floats), radius 1 (a D-float), centre 2, radius 2;
//   surface and solid: component words (word), component count (word), surface type (byte),
//     boundary count (byte); the components follow as elements of their own with the complex bit.
//
// A cone changed through its setters, or made by `Create`, is written from its fields
// (writeConeForOutput) in the form its reader reads; the surface's two fields are bytes of its
// body, which its setters change in place.

#include "in_stream.h"
#include "records.h"

class CIsffOutStream;

class I_dgCone3D {
public:
    using Rotation = double[3][3];
    virtual OdGePoint3d getCentre1() const = 0;
    virtual OdGePoint3d getCentre2() const = 0;
    virtual double getRadius1() const = 0;
    virtual double getRadius2() const = 0;
    virtual const Rotation& getConeRotation() const = 0;
    virtual void setCentre1(const OdGePoint3d& value) = 0;
    virtual void setCentre2(const OdGePoint3d& value) = 0;
    virtual void setRadius1(double value) = 0;
    virtual void setRadius2(double value) = 0;
    virtual void setConeRotation(const double m[3][3]) = 0;
    virtual bool getConeFlag15() const = 0;
    virtual void setConeFlag15(bool on) = 0;
    virtual int getConeKind() const = 0;
    // The low three bits of `kind` replace bits 0-2 of the flags.
    virtual void setConeKind(int kind) = 0;

protected:
    ~I_dgCone3D() = default;
};

class I_dgSurface3D {
public:
    virtual OdUInt8 getBoundaryCount() const = 0;
    virtual OdUInt8 getSurfaceType() const = 0;
    virtual void setBoundaryCount(OdUInt8 value) = 0;
    virtual void setSurfaceType(OdUInt8 value) = 0;

protected:
    ~I_dgSurface3D() = default;
};

class CIsffCone3D : public CIsffRawElement, public I_dgCone3D {
public:
    using CIsffRawElement::CIsffRawElement;
    void* getTypeInterface() override { return static_cast<I_dgCone3D*>(this); }

    OdGePoint3d getCentre1() const override { return centre1; }
    OdGePoint3d getCentre2() const override { return centre2; }
    double getRadius1() const override { return radius1; }
    double getRadius2() const override { return radius2; }
    const Rotation& getConeRotation() const override { return rotation; }
    void setCentre1(const OdGePoint3d& value) override;
    void setCentre2(const OdGePoint3d& value) override;
    void setRadius1(double value) override;
    void setRadius2(double value) override;
    void setConeRotation(const double m[3][3]) override;
    bool getConeFlag15() const override { return (coneFlags & 0x8000) != 0; }
    void setConeFlag15(bool on) override;
    int getConeKind() const override { return coneFlags & 7; }
    void setConeKind(int kind) override;

    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    OdGePoint3d centre1, centre2;
    double radius1 = 0.0, radius2 = 0.0;
    OdUInt16 coneFlags = 0;
    // Set by a setter and by `Create`: the writer then encodes the fields, no longer the bytes.
    bool changed = false;
    // Read: the fields whole. False: the body ends before them, the fields keep their defaults,
    // the bytes are written back as read and the conversion leaves the cone out (told). A setter
    // makes the record a whole cone again.
    bool complete = true;

private:
    void touched();
};

class CIsffSurface3D : public CIsffRawComplex, public I_dgSurface3D {
public:
    // Properties bit 11 and one database linkage with every field 0, for a record made in memory;
    // the reader clears them and takes the element's own linkages alone.
    explicit CIsffSurface3D(OdUInt16 word);
    void* getTypeInterface() override { return static_cast<I_dgSurface3D*>(this); }

    OdUInt8 getBoundaryCount() const override { return boundaryCount; }
    OdUInt8 getSurfaceType() const override { return surfaceType; }
    void setBoundaryCount(OdUInt8 value) override;
    void setSurfaceType(OdUInt8 value) override;

    OdUInt8 surfaceType = 0, boundaryCount = 0;
    // Read: the components its count takes end past its component words (when those are not 0,
    // with the header's own linkages allowed for); the conversion tells it.
    bool componentsPastWords = false;
    // Read: the two fields there. False: the body ends after the count; the record and its
    // components are kept and written back as read, the conversion leaves the surface out (told)
    // and converts its components on their own.
    bool complete = true;
};

// A surface or solid whose data ends before its component count: its bytes alone, written back
// as read; the components that follow it are read as elements of their own. The conversion
// leaves it out (told).
class CIsffCutSurface : public CIsffRawElement {
public:
    using CIsffRawElement::CIsffRawElement;
};

namespace dgn7 {
// Where the surface's fields lie in its body (byte 36 of the element is index 0).
constexpr OdUInt32 kSurfaceTypeAt = 4;
constexpr OdUInt32 kBoundaryCountAt = 5;
constexpr OdUInt32 kSurfaceDataBytes = 6;
}  // namespace dgn7

// The cone's fields from its body (the data before the linkages), in the design's dimension, the
// radii divided by `divisor` once more after readDouble (as the centres are by readDoublePoint);
// never throws: when the fields run past the data, `complete` is false and the fields keep their
// defaults.
void decodeCone(CIsffCone3D& record, bool threeD, double divisor);
// The fields in the reader's layout, coordinates and radii × out.scale, without the linkages.
void encodeConeBody(CIsffOutStream& out, const CIsffCone3D& record);
// A changed or made cone as an element: its display header, the fields in the stream's dimension,
// the linkages as read (or, changed or made in memory, from `attributes`).
void writeConeForOutput(CIsffOutStream& out, CIsffCone3D& record);

// The read loop's readers, after the element header. A cone too short for its fields is kept
// with its bytes (`complete` false); a surface reads its components by its count (fewer that
// follow end where an element without the complex bit begins; more than its component words say
// are kept and marked), then its two fields: a body too short for them keeps it with its
// components (`complete` false), one too short for the count is a CIsffCutSurface.
std::unique_ptr<CRecHeader> readConeElement(CIsffInStream& stream, OdUInt16 word);
std::unique_ptr<CRecHeader> readSurfaceElement(CIsffInStream& stream, OdUInt16 word);

// The records `Create` makes for types 23, 18 and 19: level 1, deleted until the caller clears
// the bit; a cone with the identity rotation and every other field 0 (3D), a surface or solid with
// its fields 0, no components and the database linkage of its constructor.
std::unique_ptr<CRecHeader> makeSolidRecord(int type);
