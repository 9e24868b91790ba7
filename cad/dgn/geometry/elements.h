#pragma once
// The simple geometry elements: lines (type 3), line strings (4), shapes (6), curves (11), conics
// (13) and point strings (22), each in 2D and 3D. The E… classes hold the record; the OdDg…
// classes are the public elements over them, with their drawing, extents, explode and the
// conversion between 2D and 3D (the record written through a converting filer and read back).
//
// Element data after the display header (little-endian reals):
//   line          start, end (2D: x, y; 3D: x, y, z)
//   vertex lists  count (u32), a reserved word (u32), the vertices
//   point strings the vertex list, then per vertex 32 bytes: 2D the rotation's 2×2 block
//                 [0][0], [0][1], [1][0], [1][1]; 3D a quaternion w, x, y, z
// A count is never trusted beyond the whole points the element holds.

#include <algorithm>

#include "cadkit/db_overrules.h"
#include "cadkit/gi_drawable.h"
#include "../elements/element_general.h"
#include "../elements/text_node.h"
#include "quaternion.h"

namespace dgn {

// The vertex count to read: the stated count, at most the whole points of `pointSize` bytes that
// the `bytesLeft` before the linkage words hold.
OdUInt32 boundedVertexCount(OdUInt32 stated, OdUInt64 bytesLeft, OdUInt32 pointSize);

// A vertex one of whose coordinates is beyond 1e100 in magnitude: a break in a line string.
bool isDisconnect(const OdGePoint3d& p);

// A coordinate that is no finite number: such vertices are left out of drawings (one warning a
// drawing names the element).
bool isFinitePoint(const OdGePoint3d& p);

// Whether fills show in the drawing: the DGN drawing context's view has its fill flag (view flag
// bit 16) set; false without a DGN context or without a view.
bool isFillDisplayed(const OdGiWorldDraw* draw);

}  // namespace dgn

// ---- implementations ----

class ELine2D : public CDGElementGeneral {
public:
    ELine2D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    OdGePoint2d start, end;
};

class ELine3D : public CDGElementGeneral {
public:
    ELine3D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    OdGePoint3d start, end;
};

// The vertex list of the 2D and the 3D classes; index errors are 28 (invalid index).
template <class Point>
class OdDgMultivertexData {
public:
    virtual ~OdDgMultivertexData() = default;
    OdUInt32 vertexCount() const { return static_cast<OdUInt32>(vertices.size()); }
    virtual OdResult clearVertices() {
        vertices.clear();
        return eOk;
    }
    virtual void appendVertex(const Point& p) { vertices.append(p); }
    Point getVertexAt(OdUInt32 index) const {
        check(index);
        return vertices[static_cast<int>(index)];
    }
    void setVertexAt(OdUInt32 index, const Point& p) {
        check(index);
        vertices.setAt(static_cast<int>(index), p);
    }
    virtual void removeVertexAt(OdUInt32 index) {
        check(index);
        vertices.removeAt(static_cast<int>(index));
    }
    virtual void removeLastVertex() {
        if (vertices.isEmpty()) throw OdError(eInvalidIndex);
        vertices.removeLast();
    }
    // Last vertex first; what belongs to each vertex is reversed with it.
    virtual void reverseVertices() { std::reverse(vertices.begin(), vertices.end()); }
    // Count, reserved word and the vertices: the count bounded by the points the filer's window
    // still holds.
    void readVertices(OdDgFiler* filer);
    void writeVertices(OdDgFiler* filer) const;
    OdResult scaleVertices(double factor);

    OdUInt32 reserved = 0;
    OdArray<Point> vertices;

protected:
    void check(OdUInt32 index) const {
        if (index >= vertexCount()) throw OdError(eInvalidIndex);
    }
};
using OdDgMultivertex2dData = OdDgMultivertexData<OdGePoint2d>;
using OdDgMultivertex3dData = OdDgMultivertexData<OdGePoint3d>;

class EMultiVertices2D : public CDGElementGeneral, public OdDgMultivertex2dData {
public:
    explicit EMultiVertices2D(OdInt32 type);
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    // Every vertex at z 0 but the disconnects.
    virtual bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    OdGePoint3dArray points3d() const;
};

class EMultiVertices3D : public CDGElementGeneral, public OdDgMultivertex3dData {
public:
    explicit EMultiVertices3D(OdInt32 type);
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    virtual bool getStrokePoints(OdGePoint3dArray& out, double deviation) const;
    // The plane normal of the stroke points.
    bool getNormal(OdGeVector3d& normal) const;
    OdGePoint3dArray points3d() const { return vertices; }
};

class ELineString2D : public EMultiVertices2D {
public:
    ELineString2D() : EMultiVertices2D(4) {}
};
class ELineString3D : public EMultiVertices3D {
public:
    ELineString3D() : EMultiVertices3D(4) {}
};
class EShape2D : public EMultiVertices2D {
public:
    EShape2D() : EMultiVertices2D(6) {}
};
class EShape3D : public EMultiVertices3D {
public:
    EShape3D() : EMultiVertices3D(6) {}
};
class EConic2D : public EMultiVertices2D {
public:
    EConic2D() : EMultiVertices2D(13) {}
};
class EConic3D : public EMultiVertices3D {
public:
    EConic3D() : EMultiVertices3D(13) {}
};
// Curves stroke through the Akima spline of all their vertices (disconnects included).
class ECurve2D : public EMultiVertices2D {
public:
    ECurve2D() : EMultiVertices2D(11) {}
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const override;
};
class ECurve3D : public EMultiVertices3D {
public:
    ECurve3D() : EMultiVertices3D(11) {}
    bool getStrokePoints(OdGePoint3dArray& out, double deviation) const override;
};

// Point strings keep one rotation per vertex; both arrays keep one length.
class EPointString2D : public EMultiVertices2D {
public:
    EPointString2D() : EMultiVertices2D(22) {}
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    OdResult clearVertices() override;
    void appendVertex(const OdGePoint2d& p) override { appendVertexWithOrientation(p, defaultOrientation()); }
    void removeVertexAt(OdUInt32 index) override;
    void removeLastVertex() override;
    void reverseVertices() override;
    void appendVertexWithOrientation(const OdGePoint2d& p, const OdGeMatrix2d& rotation);
    static OdGeMatrix2d defaultOrientation() { return OdGeMatrix2d::kIdentity; }
    OdGeMatrix2d getOrientationAt(OdUInt32 index) const;
    void setOrientationAt(OdUInt32 index, const OdGeMatrix2d& rotation);
    OdArray<OdGeMatrix2d> orientations;
};

class EPointString3D : public EMultiVertices3D {
public:
    EPointString3D() : EMultiVertices3D(22) {}
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    OdResult clearVertices() override;
    void appendVertex(const OdGePoint3d& p) override { appendVertexWithOrientation(p, defaultOrientation()); }
    void removeVertexAt(OdUInt32 index) override;
    void removeLastVertex() override;
    void reverseVertices() override;
    void appendVertexWithOrientation(const OdGePoint3d& p, const OdDgRotationQuaternion& rotation);
    static OdDgRotationQuaternion defaultOrientation() { return OdDgRotationQuaternion(); }
    OdDgRotationQuaternion getOrientationAt(OdUInt32 index) const;
    void setOrientationAt(OdUInt32 index, const OdDgRotationQuaternion& rotation);
    OdArray<OdDgRotationQuaternion> orientations;
};

// ---- public classes ----

class OdDgLine2d;
class OdDgLine3d;
typedef OdSmartPtr<OdDgLine2d> OdDgLine2dPtr;
typedef OdSmartPtr<OdDgLine3d> OdDgLine3dPtr;

class OdDgLine2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgLine2d, ELEM)
    DGN_ELEMENT_PAIR(3, 0)
    OdGePoint2d getStartPoint() const;
    void setStartPoint(const OdGePoint2d& p);
    OdGePoint2d getEndPoint() const;
    void setEndPoint(const OdGePoint2d& p);
    // A 3D line of the same record (z 0, 3D flag set), with this line's X-attributes.
    OdDgLine3dPtr convertTo3d() const;
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    ELine2D* lineImpl() const { return static_cast<ELine2D*>(impl()); }
};

class OdDgLine3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgLine3d, ELEM)
    DGN_ELEMENT_PAIR(3, 1)
    OdGePoint3d getStartPoint() const;
    void setStartPoint(const OdGePoint3d& p);
    OdGePoint3d getEndPoint() const;
    void setEndPoint(const OdGePoint3d& p);
    OdDgLine2dPtr convertTo2d() const;
    // With a thickness the polyline carries the extrusion normal: the direction turned a right
    // angle towards z (towards x for a vertical line).
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    ELine3D* lineImpl() const { return static_cast<ELine3D*>(impl()); }
};

// The vertex access of every 2D or 3D vertex-list class; setters run the write check first.
class OdDgMultiVertex2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgMultiVertex2d, ABST)
    OdUInt32 getVerticesCount() const { return data()->vertexCount(); }
    OdGePoint2d getVertexAt(OdUInt32 index) const { return data()->getVertexAt(index); }
    void setVertexAt(OdUInt32 index, const OdGePoint2d& p);
    void addVertex(const OdGePoint2d& p);
    void removeVertexAt(OdUInt32 index);
    void removeLastVertex();
    void clearVertices();
    // The same under other names: the index errors are 28 (OdError); the setters run the write
    // check first (62 unless open for write), also the removals and the reversal, so no change
    // to an element goes unrecorded.
    OdUInt32 vertexCount() const { return getVerticesCount(); }
    OdGePoint2d vertexAt(OdUInt32 index) const { return getVertexAt(index); }
    void appendVertex(const OdGePoint2d& p) { addVertex(p); }
    void removeVertex(OdUInt32 index) { removeVertexAt(index); }
    OdResult reverseVertexOrder();
    // The box of the vertices (z 0 in 2D), leaving out those with a coordinate beyond 1e100 in
    // magnitude; 0, also for none (the output is then the empty box).
    OdResult calculateExtents(OdGeExtents3d& extents) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EMultiVertices2D* data() const { return static_cast<EMultiVertices2D*>(impl()); }
    // The element of the other dimension (its class by the element type; 301 for another type),
    // with this element's X-attributes.
    OdDgElementPtr convertTo3d() const;
};

class OdDgMultiVertex3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgMultiVertex3d, ABST)
    OdUInt32 getVerticesCount() const { return data()->vertexCount(); }
    OdGePoint3d getVertexAt(OdUInt32 index) const { return data()->getVertexAt(index); }
    void setVertexAt(OdUInt32 index, const OdGePoint3d& p);
    void addVertex(const OdGePoint3d& p);
    void removeVertexAt(OdUInt32 index);
    void removeLastVertex();
    void clearVertices();
    // The same under other names: the index errors are 28 (OdError); the setters run the write
    // check first (62 unless open for write), also the removals and the reversal, so no change
    // to an element goes unrecorded.
    OdUInt32 vertexCount() const { return getVerticesCount(); }
    OdGePoint3d vertexAt(OdUInt32 index) const { return getVertexAt(index); }
    void appendVertex(const OdGePoint3d& p) { addVertex(p); }
    void removeVertex(OdUInt32 index) { removeVertexAt(index); }
    OdResult reverseVertexOrder();
    // The box of the vertices (z 0 in 2D), leaving out those with a coordinate beyond 1e100 in
    // magnitude; 0, also for none (the output is then the empty box).
    OdResult calculateExtents(OdGeExtents3d& extents) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EMultiVertices3D* data() const { return static_cast<EMultiVertices3D*>(impl()); }
    OdDgElementPtr convertTo2d() const;
};

#define DGN_MULTIVERTEX_CLASS(N, B, T, S, DRAW) \
    class N : public B {                        \
        ODDG_RX_FAMILY(N, ELEM)                 \
        DGN_ELEMENT_PAIR(T, S)                  \
        DRAW                                    \
    };                                          \
    typedef OdSmartPtr<N> N##Ptr;
#define DGN_DRAWS bool subWorldDraw(OdGiWorldDraw* draw) const override;
#define DGN_DRAWS_AND_EXPLODES \
    DGN_DRAWS                  \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
#define DGN_CURVE_MEMBERS                                              \
    DGN_DRAWS                                                          \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;  \
    OdResult calculateExtents(OdGeExtents3d& extents) const override { \
        return OdDgGraphicsElement::calculateExtents(extents);         \
    }

// Line strings break at disconnect vertices; a run of one point draws nothing.
DGN_MULTIVERTEX_CLASS(OdDgLineString2d, OdDgMultiVertex2d, 4, 0, DGN_DRAWS_AND_EXPLODES)
DGN_MULTIVERTEX_CLASS(OdDgLineString3d, OdDgMultiVertex3d, 4, 1, DGN_DRAWS_AND_EXPLODES)
// Shapes draw as one polygon (2D) or a one-face shell (3D, polyline in standard display without
// fill); fill type 1 while draw flag 0x8000 is set and fills show.
DGN_MULTIVERTEX_CLASS(OdDgShape2d, OdDgMultiVertex2d, 6, 0, DGN_DRAWS_AND_EXPLODES)
DGN_MULTIVERTEX_CLASS(OdDgShape3d, OdDgMultiVertex3d, 6, 1, DGN_DRAWS_AND_EXPLODES)
// Curves draw their stroke points at the context's curve deviation; their extents are the
// vertices 2 to n-3, and their calculated extents those of the drawn curve (the end vertices only
// steer it).
DGN_MULTIVERTEX_CLASS(OdDgCurve2d, OdDgMultiVertex2d, 11, 0, DGN_CURVE_MEMBERS)
DGN_MULTIVERTEX_CLASS(OdDgCurve3d, OdDgMultiVertex3d, 11, 1, DGN_CURVE_MEMBERS)
// Conics draw the points their curve was stroked into as one polyline, then their patterns.
DGN_MULTIVERTEX_CLASS(OdDgConic2d, OdDgMultiVertex2d, 13, 0, DGN_DRAWS)
DGN_MULTIVERTEX_CLASS(OdDgConic3d, OdDgMultiVertex3d, 13, 1, DGN_DRAWS)

// Point strings: one polyline while continuous (properties bit 15 clear), else a point mark (a
// circle of radius 0) per vertex.
class OdDgPointString2d : public OdDgMultiVertex2d {
    ODDG_RX_FAMILY(OdDgPointString2d, ELEM)
    DGN_ELEMENT_PAIR(22, 0)
    using OdDgMultiVertex2d::addVertex;
    void addVertex(const OdGePoint2d& p, const OdGeMatrix2d& rotation);
    OdGeMatrix2d getVertexRotation(OdUInt32 index) const;
    void setVertexRotation(OdUInt32 index, const OdGeMatrix2d& rotation);
    bool isContinuous() const { return !getPropertiesBit15(); }
    void setContinuous(bool on);
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    EPointString2D* pointsImpl() const { return static_cast<EPointString2D*>(impl()); }
};
typedef OdSmartPtr<OdDgPointString2d> OdDgPointString2dPtr;

class OdDgPointString3d : public OdDgMultiVertex3d {
    ODDG_RX_FAMILY(OdDgPointString3d, ELEM)
    DGN_ELEMENT_PAIR(22, 1)
    using OdDgMultiVertex3d::addVertex;
    void addVertex(const OdGePoint3d& p, const OdDgRotationQuaternion& rotation);
    OdDgRotationQuaternion getVertexRotation(OdUInt32 index) const;
    void setVertexRotation(OdUInt32 index, const OdDgRotationQuaternion& rotation);
    bool isContinuous() const { return !getPropertiesBit15(); }
    void setContinuous(bool on);
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    EPointString3D* pointsImpl() const { return static_cast<EPointString3D*>(impl()); }
};
typedef OdSmartPtr<OdDgPointString3d> OdDgPointString3dPtr;

#undef DGN_MULTIVERTEX_CLASS
#undef DGN_DRAWS
#undef DGN_DRAWS_AND_EXPLODES
#undef DGN_CURVE_MEMBERS
