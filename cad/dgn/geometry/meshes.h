#pragma once
// Meshes (type 105, the subtype is the kind): a graphic complex header whose components are
// matrices, one per data set (matrix.h). Each kind keeps its geometry in arrays of its own and
// moves it between them and the matrices: loaded when the element is first opened (or used),
// stored when it closes after a change, or when asked.
//
//   1 face loops     points, faces as loops of 1-based vertex positions (negative: the edge to
//                    the next vertex is hidden), optional colours, normals and texture parameters
//   2 point cloud    points
//   3 triangle list  triangles of three points
//   4 quad list      quads of four points
//   5 triangle grid  rows of points, all as long as the first
//   6 quad grid      the same
//
// Header data after the element count: the kind (i32), then whatever follows it, kept. Data sets
// by matrix tag: 1 vertex loops, 2 coordinates, 3 normal loops, 4 normals, 5 parameter loops,
// 6 parameters, 7 double-colour loops, 8 double colours, 11 colour-table loops, 12 colour table,
// 23 and 27 per-face normal and colour-table positions (read only). A set's values run through
// its data components in order; an integer component holds at most 32518 values, a double one
// whole entries up to 16257 values (3 a entry) or 16258 (2 a entry). A set that becomes empty
// takes its matrix with it, so removed data does not come back on the next load.

#include <array>
#include <cstdint>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "matrix.h"
#include "../elements/text_node.h"

namespace dgn::mesh {

enum Tag : OdInt32 {
    kVertexLoops = 1,
    kCoordinates = 2,
    kNormalLoops = 3,
    kNormals = 4,
    kParamLoops = 5,
    kParams = 6,
    kDoubleColorLoops = 7,
    kDoubleColors = 8,
    kColorTableLoops = 11,
    kColorTable = 12,
    kFaceNormals = 23,
    kFaceColors = 27,
};

constexpr OdUInt32 kIntCapacity = 32518, kPoint3dCapacity = 16257, kPoint2dCapacity = 16258;
// What a load answers when the components do not form a mesh of the kind.
constexpr OdResult kNotThisMesh = static_cast<OdResult>(40);

typedef std::vector<std::vector<OdInt32>> Loops;
typedef std::vector<std::vector<OdGePoint3d>> Rows;

// How one data set is written: the header's fields and the data flags of its components.
struct SetLayout {
    OdInt32 tag;
    OdInt32 valuesPerEntry;
    OdInt32 entriesPerRow;
    bool setIndexMarker;
    OdInt32 indexMarker;
    OdInt32 indexedBy;
    OdUInt32 classCode, widthCode, secondaryCode, markerBit;
};

}  // namespace dgn::mesh

class EMeshHeader : public CDGComplexGeneral {
public:
    explicit EMeshHeader(OdInt32 kind);
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Clears arraysLoaded unless the store step adds it.
    OdDgElementId addComponent(OdDgElement* component) override;
    void componentsAdded() override { (void)ensureLoaded(); }

    // The kind's arrays from the components: 0, or 40 when they do not form a mesh of the kind.
    virtual OdResult loadArrays() = 0;
    // The kind's arrays into the components.
    virtual void storeArrays() = 0;
    // Every array of the kind emptied.
    virtual void clearArrays() = 0;
    virtual void copyArraysFrom(const EMeshHeader& other) = 0;
    // Every point's z set to 0.
    virtual void flattenArrays() = 0;
    virtual OdUInt32 count() const = 0;
    virtual void extents(OdGeExtents3d& box) const = 0;

    // Loads once the components changed: a load that fails leaves the arrays empty. Answers the
    // load's result, 0 when nothing was to load.
    OdResult ensureLoaded() const;
    // Stores while storingArrays keeps the added components from clearing arraysLoaded.
    void store();

    // ---- the data sets ----
    // The first matrix header with the tag (and indexedBy 0 when asked), open for reading; null
    // when there is none.
    OdDgMatrixHeaderPtr findSet(OdInt32 tag, bool indexedByZero = false) const;
    // Rows of `entriesPerRow` points (tag 2 or 4; class code 1 or 3 and width code 3 on every
    // component, else 5). Dangling rows are dropped. False without the set.
    bool readRows(OdInt32 tag, OdUInt32 classCode, dgn::mesh::Rows& rows) const;
    // Loops split at zeros, or every entriesPerRow values when that is above 1.
    bool readIndexLoops(OdInt32 tag, dgn::mesh::Loops& loops) const;
    bool readIntegerTable(OdInt32 tag, std::vector<OdInt32>& out) const;
    bool readPointTable(OdInt32 tag, int dimension, std::vector<double>& out) const;

    // Writes (or rewrites) the set: reuses its matrix and as many data components as it needs,
    // erases the rest; no values erase the matrix.
    void writeIntegers(const dgn::mesh::SetLayout& layout, const std::vector<OdInt32>& values);
    void writeDoubles(const dgn::mesh::SetLayout& layout, OdUInt32 capacity, const std::vector<double>& values);
    void writeIndexLoops(const dgn::mesh::Loops& loops, OdInt32 tag);
    // Rows of the first row's length; OdError 28 for a shorter row.
    void writeRows(const dgn::mesh::Rows& rows, OdInt32 tag, OdInt32 indexedBy);

    OdInt32 meshKind;
    mutable bool arraysLoaded = true;
    bool storingArrays = false;
    // The arrays changed since the last load or store.
    mutable bool modified = false;
    OdBinaryData tail;
};

class EMeshHeader_PointCloud : public EMeshHeader {
public:
    EMeshHeader_PointCloud() : EMeshHeader(2) {}
    OdResult loadArrays() override;
    void storeArrays() override;
    void clearArrays() override { points.clear(); }
    void copyArraysFrom(const EMeshHeader& other) override;
    void flattenArrays() override;
    OdUInt32 count() const override { return static_cast<OdUInt32>(points.size()); }
    void extents(OdGeExtents3d& box) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    std::vector<OdGePoint3d> points;
};

// Triangle and quad lists: N corners a cell.
template <int N>
class EMeshHeader_Cells : public EMeshHeader {
public:
    explicit EMeshHeader_Cells(OdInt32 kind) : EMeshHeader(kind) {}
    OdResult loadArrays() override;
    void storeArrays() override;
    void clearArrays() override { cells.clear(); }
    void copyArraysFrom(const EMeshHeader& other) override;
    void flattenArrays() override;
    OdUInt32 count() const override { return static_cast<OdUInt32>(cells.size()); }
    void extents(OdGeExtents3d& box) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    std::vector<std::array<OdGePoint3d, N>> cells;
};

class EMeshHeader_TriangleList : public EMeshHeader_Cells<3> {
public:
    EMeshHeader_TriangleList() : EMeshHeader_Cells<3>(3) {}
};
class EMeshHeader_QuadList : public EMeshHeader_Cells<4> {
public:
    EMeshHeader_QuadList() : EMeshHeader_Cells<4>(4) {}
};

class EMeshHeader_TriangleGrid : public EMeshHeader {
public:
    EMeshHeader_TriangleGrid() : EMeshHeader(5) {}
    OdResult loadArrays() override;
    void storeArrays() override;
    void clearArrays() override {
        rows.clear();
        columnCount = 0;
    }
    void copyArraysFrom(const EMeshHeader& other) override;
    void flattenArrays() override;
    OdUInt32 count() const override { return static_cast<OdUInt32>(rows.size()); }
    void extents(OdGeExtents3d& box) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
    // The grid's points column by column (P(r, c) at c x rows + r); empty for a grid of no rows
    // or no columns.
    std::vector<OdGePoint3d> columnMajor() const;
    dgn::mesh::Rows rows;
    OdInt32 columnCount = 0;

protected:
    explicit EMeshHeader_TriangleGrid(OdInt32 kind) : EMeshHeader(kind) {}
};

class EMeshHeader_QuadGrid : public EMeshHeader_TriangleGrid {
public:
    EMeshHeader_QuadGrid() : EMeshHeader_TriangleGrid(6) {}
};

// One vertex of a face, as getFace gives it and setFace takes it.
struct OdDgMeshFaceVertex {
    OdInt32 vertexIndex = 0;
    OdUInt32 colorIndex = 0xFFFFFFFFu;                  // none
    OdGePoint3d doubleColor = OdGePoint3d(-1, -1, -1);  // none
    OdGeVector3d normal = OdGeVector3d(0, 0, 1);
    OdGePoint2d param;
    bool visible = true;
};

class EMeshHeader_FaceLoops : public EMeshHeader {
public:
    EMeshHeader_FaceLoops() : EMeshHeader(1) {}
    OdResult loadArrays() override;
    void storeArrays() override;
    void clearArrays() override;
    void copyArraysFrom(const EMeshHeader& other) override;
    void flattenArrays() override;
    OdUInt32 count() const override { return static_cast<OdUInt32>(vertexLoops.size()); }
    void extents(OdGeExtents3d& box) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    // OdError 5 for a face index not below the count; 28 for a loop in use that misses the face
    // or names an entry outside its table.
    void getFace(OdUInt32 face, std::vector<OdDgMeshFaceVertex>& out) const;
    void setFace(OdUInt32 face, const std::vector<OdDgMeshFaceVertex>& vertices, OdUInt32 elementColor);
    OdUInt32 addFace(const std::vector<OdDgMeshFaceVertex>& vertices, OdUInt32 elementColor);
    OdUInt32 addPoint(const OdGePoint3d& point);
    // 5 for a position not below the point count.
    OdGePoint3d getPoint(OdUInt32 position) const;
    OdInt32 findColorIndex(OdUInt32 color) const;
    OdInt32 findDoubleColor(const OdGePoint3d& rgb) const;
    // Only the entries the loops use stay, in their order; the loops renumbered. 28 for a loop
    // value outside the table.
    void compactColorTable();
    void compactDoubleColors();
    // The faces whose every vertex is one of the points: count, then 0-based positions; the
    // number of faces left out.
    OdUInt32 shellFaceList(std::vector<OdInt32>& list, std::vector<OdUInt32>* faces = nullptr) const;

    std::vector<OdGePoint3d> points;
    dgn::mesh::Loops vertexLoops, colorIndexLoops, doubleColorIndexLoops, normalIndexLoops, paramIndexLoops;
    std::vector<OdUInt32> colorTable;
    std::vector<OdGePoint3d> doubleColors;
    std::vector<OdGeVector3d> normals;
    std::vector<OdGePoint2d> params;
    bool useColorTable = false, useDoubleColors = false, useNormals = false, useParams = false;
};

// ---- public classes ----

// What every mesh kind shares: the load on open, the store on a close after changes, counts,
// extents, copies and the 2D/3D copies.
class OdDgMesh : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgMesh, ABST)
    // Faces, points, triangles, quads or rows.
    OdUInt32 getCount() const;
    // The arrays into the matrix components now (write check first); a close after changes
    // does it too.
    void storeArrays();
    OdRxObjectPtr clone() const override;
    // The mesh in the other dimension: a copy whose coordinates are those of the source, z
    // dropped for 2D; the element itself when it has that dimension already.
    OdDgElementPtr convertTo2d() const;
    OdDgElementPtr convertTo3d() const;

    OdResult doOpen(int mode) override;
    OdResult doClose() override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    EMeshHeader* meshImpl() const { return static_cast<EMeshHeader*>(impl()); }

protected:
    OdDgElementPtr convertTo(bool threeD) const;
    // Each piece the explode makes takes the mesh's symbology.
    void appendShape(OdRxObjectPtrArray& out, const OdGePoint3d* points, int count) const;
};
typedef OdSmartPtr<OdDgMesh> OdDgMeshPtr;

class OdDgMeshFaceLoops : public OdDgMesh {
    ODDG_RX_FAMILY(OdDgMeshFaceLoops, ELEM)
    DGN_ELEMENT_PAIR(105, 1)
    typedef OdDgMeshFaceVertex FacePoint;
    typedef std::vector<FacePoint> VertexData;
    OdUInt32 getNumFaces() const;
    OdUInt32 getPointsNumber() const;
    OdGePoint3d getPoint(OdUInt32 position) const;
    void getFace(OdUInt32 face, VertexData& out) const;
    // The setters run the write check first.
    OdUInt32 addPoint(const OdGePoint3d& point);
    OdUInt32 addFace(const VertexData& vertices);
    void setFace(OdUInt32 face, const VertexData& vertices);
    bool getUseColorTable() const;
    bool getUseDoubleColors() const;
    bool getUseNormals() const;
    void setUseColorTable(bool on);
    void setUseDoubleColors(bool on);
    void setUseNormals(bool on);
    // One shell of the faces whose vertices are all points (the others left out, one warning a
    // drawing), with hidden edges and the face colours of their first vertex.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // A shape of every face of three vertices or more.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    EMeshHeader_FaceLoops* loops() const;
};
typedef OdSmartPtr<OdDgMeshFaceLoops> OdDgMeshFaceLoopsPtr;

class OdDgMeshPointCloud : public OdDgMesh {
    ODDG_RX_FAMILY(OdDgMeshPointCloud, ELEM)
    DGN_ELEMENT_PAIR(105, 2)
    // 5 for an index not below the count.
    OdGePoint3d getPoint(OdUInt32 index) const;
    void addPoint(const OdGePoint3d& point);
    void setPoints(const OdGePoint3dArray& points);
    // Nothing is drawn.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // 153: a cloud has nothing to explode into.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    EMeshHeader_PointCloud* cloud() const;
};
typedef OdSmartPtr<OdDgMeshPointCloud> OdDgMeshPointCloudPtr;

class OdDgMeshTriangleList : public OdDgMesh {
    ODDG_RX_FAMILY(OdDgMeshTriangleList, ELEM)
    DGN_ELEMENT_PAIR(105, 3)
    // 5 for an index not below the count.
    void getTriangle(OdUInt32 index, OdGePoint3d (&corners)[3]) const;
    void addTriangle(const OdGePoint3d (&corners)[3]);
    // A closed polygon a triangle.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    EMeshHeader_Cells<3>* list() const;
};
typedef OdSmartPtr<OdDgMeshTriangleList> OdDgMeshTriangleListPtr;

class OdDgMeshQuadList : public OdDgMesh {
    ODDG_RX_FAMILY(OdDgMeshQuadList, ELEM)
    DGN_ELEMENT_PAIR(105, 4)
    void getQuad(OdUInt32 index, OdGePoint3d (&corners)[4]) const;
    void addQuad(const OdGePoint3d (&corners)[4]);
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    EMeshHeader_Cells<4>* list() const;
};
typedef OdSmartPtr<OdDgMeshQuadList> OdDgMeshQuadListPtr;

// The two grids share their access.
class OdDgMeshGrid : public OdDgMesh {
public:
    // 5 for a row or column outside the grid, 28 for a row shorter than the column count.
    OdGePoint3d getGridPoint(OdUInt32 row, OdUInt32 column) const;
    OdUInt32 getColumnCount() const;
    // Rows all as long as the first (5 otherwise).
    void setRows(const dgn::mesh::Rows& rows);
    EMeshHeader_TriangleGrid* grid() const;
};

class OdDgMeshTriangleGrid : public OdDgMeshGrid {
    ODDG_RX_FAMILY(OdDgMeshTriangleGrid, ELEM)
    DGN_ELEMENT_PAIR(105, 5)
    // One shell of two triangles a cell.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // 153 for an empty grid.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
};
typedef OdSmartPtr<OdDgMeshTriangleGrid> OdDgMeshTriangleGridPtr;

class OdDgMeshQuadGrid : public OdDgMeshGrid {
    ODDG_RX_FAMILY(OdDgMeshQuadGrid, ELEM)
    DGN_ELEMENT_PAIR(105, 6)
    // One kit mesh of the grid's columns by its rows.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
};
typedef OdSmartPtr<OdDgMeshQuadGrid> OdDgMeshQuadGridPtr;
