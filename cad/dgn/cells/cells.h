#pragma once
// Cell headers (type 2): components under one placement (origin and a rotation-and-scale
// transformation), the classes they hold and the payload their store components carry (an OLE
// object or B-rep data). Annotation cells, detailing symbols, OLE frames and lights build on them.
//
// Record body after the display header and the element count, little-endian:
//   class map (16), cell flags (16), range low and high (2D: 2 doubles each, 3D: 3), the
//   transformation (2D: m00 m01 m10 m11; 3D: nine doubles row by row), origin (2D: 2, 3D: 3),
//   then whatever follows, kept as read. 84 bytes in 2D, 148 in 3D; a shorter body keeps its two
//   words and the bytes after them as read (with a warning) and is written back unchanged.
//
// Walks over nested cells stop at 64 levels (a warning; deeper cells add nothing).

#include <memory>
#include <vector>

#include "../elements/complex.h"
#include "../elements/embedded_brep.h"

class OdGiGeometry;

namespace dgn {

// One step of a walk down nested cells: `path` holds the cells being walked, outermost first. A
// cell nested deeper than 64 levels, or met again below itself, is not entered; the walk says so
// as it sees fit and leaves it out. An entered cell leaves the path when the step ends.
class CellPathStep {
public:
    enum Entry { kEntered, kTooDeep, kRepeated };
    CellPathStep(std::vector<const void*>& path, const void* cell);
    ~CellPathStep() {
        if (entry_ == kEntered) path_.pop_back();
    }
    CellPathStep(const CellPathStep&) = delete;
    CellPathStep& operator=(const CellPathStep&) = delete;
    Entry entry() const { return entry_; }

private:
    std::vector<const void*>& path_;
    Entry entry_;
};

// Whether the element bounds a closed area: shapes, complex shapes and ellipses; B-spline curves
// with their closed flag; multilines when accepted; cells whose components are all regions,
// the first not a hole and every later one a hole (with requireTwoComponents, a cell without a
// nested cell needs a solid and at least one hole).
bool isClosedRegion(const OdDgElement* element, bool requireTwoComponents, bool acceptMultiline);

// The light kind of an element by its name (string linkage 1): "DISTLT" 1, "PNTLT" 2,
// "SPOTLT" 3, "AREALT" 4, "SKYLT" 5, any other 0.
int getLightKind(const CDGElementGeneral& element);

// The union of the components' extents; the empty box (1e20 / -1e20) without any.
OdGeExtents3d getComponentExtents(const CDGComplexGeneral& complex);

// The element's boundary clip (the first boundary clip linkage) pushed on the geometry: its
// points times `factor` (UORs into the element's units), turned and moved by the linkage, then
// placed by `transformation` and `origin`. False, and nothing pushed, without one.
bool pushBoundaryClip(const CDGElementGeneral& element, double factor, const OdGeMatrix3d& transformation,
                      const OdGePoint3d& origin, OdGiGeometry& geometry);

// The cell in the other dimension, in no database: its record through the converting filer (a 3D
// cell keeps the rotation of its projected x axis about z and no scale) with its X-attributes,
// and its components converted one by one (nested cells likewise). From 3D, only graphic
// components go over, except for OLE frames, and the B-rep linkages (21038, 21033) are dropped.
// The cell itself when it has that dimension already; OdError 5 past 64 levels.
OdDgElementPtr convertCell(const OdDgElement* cell, bool threeD);

// The embedded B-rep linkage's fixed part from its stored bytes (header word first): the header
// word, the kind and type words and the 64-bit value. 5 for fewer than 16 bytes, nothing changed.
OdResult parseEmbeddedBRep(CDGAttribEmbeddedBRep& brep, const OdUInt8* bytes, OdUInt32 length);

// The B-rep kind of a cell by its linkages and name: 3 a feature solid (linkages 21038 and 21033,
// or the name "Feature Solid"), 1 a smart solid ("Smart Solid", "SMSLD"), 2 a smart surface
// ("Smart Surface", "SMSURF"), names in any case; 0 otherwise.
int getBRepKind(const CDGElementGeneral& element);

namespace cellkind {
constexpr OdInt32 kNone = 0;
constexpr OdInt32 kOle = 1;
constexpr OdInt32 kBRep = 2;
constexpr OdInt32 kUnknown = 0x7FFFFFFF;
}  // namespace cellkind

}  // namespace dgn

class ECell : public CDGComplexGeneral {
public:
    static constexpr OdUInt16 kBRepLinkage = 21038;
    static constexpr OdUInt16 kOleLinkage = 45086;

    explicit ECell(bool threeD);

    OdResult readData(OdDgFiler* filer) override;
    // The class map is recomputed and the range taken from the components first.
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    // Components, then origin and transformation (its translation stays 0).
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    // The linkage bytes stored under their primary id, then the embedded kind looked at again.
    void addLinkageBytes(OdUInt16 primaryId, const OdUInt8* bytes, OdUInt32 length);

    bool threeD() const { return threeD_; }
    // For the conversion to 2D: the transformation as the record of the other dimension takes it.
    void replaceTransformationForWrite(const OdGeMatrix3d& m) const { transformation_ = m; }

    // Bit c for the cell's own class and each component's class c; nested cells add their own
    // map. Stored in classMap.
    OdUInt16 computeClassMap() const;

    // The 2D transformation is the 3×3 of rows and columns 0, 1 and 3 of this matrix.
    const OdGeMatrix3d& getTransformation() const { return transformation_; }
    OdGeMatrix2d getTransformation2d() const;
    // Stores the matrix (3D: translation cleared); with applyToComponents, the components are
    // turned and scaled about the origin as the matrix says. In 3D one zero-length axis is
    // rebuilt from the other two for the turn (its scale is 0); a matrix that gives no frame
    // (two axes missing, or the axes in one plane) and a singular 2D matrix are refused with 5,
    // nothing changed.
    OdResult setTransformation(const OdGeMatrix3d& m, bool applyToComponents);
    OdResult setTransformation2d(const OdGeMatrix2d& m, bool applyToComponents);

    // 0 none, 1 OLE object, 2 B-rep; after a look that found neither, 0x7FFFFFFF.
    OdInt32 getEmbeddedDataKind();
    void setEmbeddedDataKind(OdInt32 kind) {
        embeddedKind_ = kind;
        embeddedAssembled_ = false;
    }
    // The store components' data in chunk order.
    const OdBinaryData& getEmbeddedData();
    OdUInt32 getEmbeddedDataSize() { return getEmbeddedData().size(); }
    void copyEmbeddedData(OdBinaryData& out) { out = getEmbeddedData(); }
    // Replaces the assembled payload in memory (the store components keep theirs): the buffer
    // takes the length and the bytes; without bytes it only takes the new length (5).
    OdResult setEmbeddedData(const OdUInt8* bytes, OdUInt32 length);
    // The kind from the linkages: a 21038 linkage that parses gives B-rep (one that does not is
    // dropped and changes nothing), else 45086 OLE; otherwise unchanged.
    void detectEmbeddedDataKind();
    // The type code of the parsed B-rep linkage; 0x7FFFFFFF without one.
    OdInt32 getEmbeddedBRepValue() const { return brep_ ? brep_->getTypeCode() : 0x7FFFFFFF; }
    const CDGAttribEmbeddedBRep* embeddedBRep() const { return brep_.get(); }

    // With a boundary clip linkage (22236): its points, in UORs (scaled to working units) about the linkage's
    // origin and rotation, placed by the cell, pushed as a clip boundary onto the geometry; the
    // caller pops it after drawing. False, nothing pushed, without the linkage.
    bool pushClipBoundary(OdGiGeometry& geometry) const;
    // A pattern linkage (32040) with a linkage 22232, the name "ASSOCIATIVE REGION" (any case)
    // or a pattern of kind 3.
    bool isAssociativeRegion() const;
    bool isAnnotation() const { return (cellFlags & 1u) != 0; }

    // The closed-region test of the cell (dgn::isClosedRegion, multilines not accepted), kept for
    // each choice of requireTwoComponents until a component is added or the cell or something
    // below it changes (every change passes the write check, which forgets what was drawn).
    // `self` is the cell's element.
    bool closedRegion(const OdDgElement* self, bool requireTwoComponents) const;
    OdDgElementId addComponent(OdDgElement* component) override;
    void forgetDrawn() override;

    static constexpr OdUInt32 kAnnotationHandler = 0x57020000;
    // The scale of the cell's first annotation X-attribute (handler 0x57020000, eight bytes: a
    // double), read once; 1.0 and no scale without one.
    double annotationScale();
    bool hasAnnotationScale();
    // A new scale (> 0, else 5 and nothing changed): the cell's annotation X-attributes give way
    // to one carrying it.
    OdResult setAnnotationScale(double scale);
    // Off: the annotation X-attributes go and the cell has no scale; on: a cell without a scale
    // gets one of 1.0. The components are not touched.
    OdResult setAnnotationOn(bool on);

    mutable OdUInt16 classMap = 1;
    // The class map read goes back as stored until the cell or something below it changes (every
    // change passes the write check, which forgets what was drawn): it need not be the classes of
    // the components as loaded.
    bool classMapAsStored = false;
    OdUInt16 cellFlags = 0;
    mutable OdGePoint3d rangeLow, rangeHigh;
    OdGePoint3d origin;
    OdBinaryData tail;

protected:
    OdUInt16 classMapAt(int depth) const;
    void assembleEmbeddedData();
    // The range the writer stores: the components' box relative to the origin, through the
    // inverse transformation when there is one.
    void computeRange() const;
    // A B-rep cell's store components numbered in order, the first carrying the store's words:
    // the count after it, the whole size, 'dStr', 'BRep' and the checksum of all their bytes.
    void refreshBRepStore() const;

    bool threeD_;
    bool short_ = false;      // the body read was shorter than the fields
    bool shortWords_ = true;  // ... but held the two words
    mutable OdGeMatrix3d transformation_;
    OdInt32 embeddedKind_ = dgn::cellkind::kNone;
    bool embeddedAssembled_ = false;
    OdBinaryData embedded_;
    std::shared_ptr<CDGAttribEmbeddedBRep> brep_;
    // Bit 0: the answer without requireTwoComponents is known, bit 1: it is yes; bits 2 and 3
    // the same with it.
    mutable OdUInt8 regionCache_ = 0;
    bool annotationRead_ = false;
    bool hasAnnotationScale_ = false;
    double annotationScale_ = 1.0;
};

class ECell2D : public ECell {
public:
    ECell2D() : ECell(false) {}
};

class ECell3D : public ECell {
public:
    ECell3D() : ECell(true) {}
    // After this cell was copied from `source` into another place: a B-rep cell's solid keeps its
    // size in the new units. With both outermost owners models, x = (UOR in working units of the
    // destination) / (the same of the source) and the B-rep linkage's scale value becomes the
    // source's over x; into a shared cell definition from a model, x = 1 / (the source's). When x
    // is not 1 the transformation is scaled by x, the components left as they are. 0, or 5 when
    // the source is no cell.
    OdResult translateSymbologyIds(const OdDgElement* source);
    // Set while the B-rep side draws the cell into its wire collector.
    OdInt32 getWireDrawFlag() const { return wireDraw_; }
    void setWireDrawFlag(OdInt32 value) { wireDraw_ = value; }

private:
    OdInt32 wireDraw_ = 0;
};

// Every annotation cell is made with bit 0 of the cell flags set.
class OdDgAnnotationCell2dImpl : public ECell2D {
public:
    OdDgAnnotationCell2dImpl() { cellFlags |= 1u; }
};
class OdDgAnnotationCell3dImpl : public ECell3D {
public:
    OdDgAnnotationCell3dImpl() { cellFlags |= 1u; }
};
