// The public mesh classes: open and close, access, copies, extents, drawing and explode.

#include "geometry/meshes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "draw/context.h"
#include "draw/material_mapping.h"
#include "elements/element_record.h"
#include "geometry/support.h"
#include "tables/level.h"

using namespace dgn::mesh;
using dgn::geo::warnElement;

namespace {

// std::isfinite turns down NaN and both infinities, so a single bad coordinate rejects the whole
// point. The draws below use this to decide which cells and faces to leave out.
bool finitePoint(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Every access to the arrays starts here, so a mesh whose components changed is reloaded before it
// is read or edited. The cast is unchecked: Impl has to be the implementation class of the mesh's
// kind, or a base of it.
template <class Impl>
Impl* loaded(const OdDgMesh* mesh) {
    // The load's result is dropped on purpose. A load that fails leaves the arrays empty, so
    // callers see a mesh with a count of 0 instead of an error.
    auto* impl = static_cast<Impl*>(mesh->impl());
    (void)impl->ensureLoaded();
    return impl;
}

// Shared by the index checks of clouds, lists and grids, so that they all raise the same
// eInvalidInput.
void outOfRange() { throw OdError(eInvalidInput, OdString(u"index past the mesh")); }

// A mesh's faces are a surface: drawn for a picture they are filled (each in its face colour, the
// visible edges over them), whatever fill type the attribute step left, which is back when the
// draw ends. An explode or an extents calculation takes the traits as they are.
class FilledFaces {
public:
    // The fill type is read before anything is changed, because the destructor has to put back
    // what the caller had set. This relies on traits_ being declared before fill_, since members
    // are initialised in that order.
    explicit FilledFaces(OdGiWorldDraw* draw) : traits_(draw->subEntityTraits()), fill_(traits_.fillType()) {
        const OdGiRegenType regen = draw->regenType();
        // When the traits already fill always, nothing is set, and so nothing is put back either.
        change_ = fill_ != kOdGiFillAlways && regen != kOdGiForExplode && regen != kOdGiForExtents;
        if (change_) traits_.setFillType(kOdGiFillAlways);
    }
    // Runs on every way out of the drawing scope, exceptions included. The guard therefore has to
    // be a named local declared before the geometry call; a temporary would restore the fill type
    // at once.
    ~FilledFaces() {
        if (change_) traits_.setFillType(fill_);
    }
    // Not copyable, as a second copy would restore the fill type a second time, and possibly too
    // early.
    FilledFaces(const FilledFaces&) = delete;
    FilledFaces& operator=(const FilledFaces&) = delete;

private:
    OdGiSubEntityTraits& traits_;
    OdGiFillType fill_;
    bool change_ = false;
};

}  // namespace

// ---- every kind ----

OdUInt32 OdDgMesh::getCount() const { return loaded<EMeshHeader>(this)->count(); }

// Unlike doClose, this calls store whether or not modified is set, and an OdError from it reaches
// the caller.
void OdDgMesh::storeArrays() {
    checkWriteAndRecord(this);
    meshImpl()->store();
}

OdResult OdDgMesh::doOpen(int) {
    if (meshImpl()->arraysLoaded) return eOk;
    return meshImpl()->ensureLoaded();
}

// Only a changed mesh that is open for writing is stored. A failed store is reported as a warning
// and the close still answers eOk, so the result says nothing about whether the arrays reached the
// matrices.
OdResult OdDgMesh::doClose() {
    if (!meshImpl()->modified || !isWriteEnabled()) return eOk;
    // A close runs where nothing may throw (the release of the last reference).
    try {
        meshImpl()->store();
    } catch (const OdError& e) {
        warnElement(this, ("its arrays could not be stored (" + std::to_string(int(e.code())) + ")").c_str());
    }
    return eOk;
}

// Copies the components and the arrays as well, because the source may hold edits that its
// matrices do not have yet.
OdRxObjectPtr OdDgMesh::clone() const {
    OdDgElementPtr copy = dgn::copyWithComponents(this);
    auto* to = static_cast<EMeshHeader*>(copy->impl());
    const EMeshHeader* from = loaded<EMeshHeader>(this);
    to->copyArraysFrom(*from);
    // Adding components clears this flag. Without setting it again, the next access would reload
    // from the matrices and lose the arrays just copied.
    to->arraysLoaded = true;
    // Edits still waiting in the source wait in the copy too, and are written when the copy
    // closes.
    to->modified = from->modified;
    return OdRxObjectPtr(copy.get());
}

OdDgElementPtr OdDgMesh::convertTo2d() const { return convertTo(false); }
OdDgElementPtr OdDgMesh::convertTo3d() const { return convertTo(true); }

// Builds the twin in three steps: the header record through a converting filer, then copies of the
// components, then the arrays. The arrays are stored at the end so that the twin's matrices match
// its new dimension.
OdDgElementPtr OdDgMesh::convertTo(bool threeD) const {
    const EMeshHeader* from = loaded<EMeshHeader>(this);
    // No copy is made here: the caller gets the source itself, so editing the result edits this
    // mesh.
    if (from->is3d() == threeD) return OdDgElementPtr(const_cast<OdDgMesh*>(this));
    OdDgElementPtr twin = OdDgElement::cast(isA()->create().get());
    if (!twin) throw OdError_NotThatKindOfClass(isA()->name(), OdString(u"OdDgElement"));
    dgn::geo::convertRecord(this, twin.get(), threeD ? OdDgFiler::k2dTo3dFiler : OdDgFiler::k3dTo2dFiler);
    auto* to = static_cast<EMeshHeader*>(twin->impl());
    // The copy's components are copies: the source's own coordinates never change.
    for (OdDgElementIteratorPtr it = from->newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead))
            to->addComponent(dgn::copyWithComponents(c.get()).get());
    // Has to follow the addComponent loop, which clears arraysLoaded; the flag is set again so
    // that the copied arrays are the ones that count.
    to->copyArraysFrom(*from);
    to->arraysLoaded = true;
    // Flattening comes before the store, so the matrices are written from coordinates whose z is
    // already 0.
    if (!threeD) to->flattenArrays();
    to->store();
    return twin;
}

OdResult OdDgMesh::doGetGeomExtents(OdGeExtents3d& extents) const {
    // A fresh box replaces whatever the caller's box held instead of growing it, and the caller's
    // box stays as it was if the calculation throws.
    OdGeExtents3d box;
    loaded<EMeshHeader>(this)->extents(box);
    extents = box;
    return eOk;
}

// The write check and undo record come before the load and the change. The work itself is done by
// the kind's own transformBy.
OdResult OdDgMesh::doTransformBy(const OdGeMatrix3d& xform) {
    checkWriteAndRecord(this);
    return loaded<EMeshHeader>(this)->transformBy(xform);
}

// The points are added exactly as given, so callers pass a closed ring with the first point
// repeated at the end: 4 points for a triangle, 5 for a quad.
void OdDgMesh::appendShape(OdRxObjectPtrArray& out, const OdGePoint3d* points, int count) const {
    OdDgShape3dPtr shape = OdDgShape3d::createObject();
    shape->setColorIndex(getColorIndex());
    shape->setLevelEntryId(getLevelEntryId());
    shape->setLineStyleEntryId(getLineStyleEntryId());
    shape->setLineWeight(getLineWeight());
    shape->setElementClass(getElementClass());
    for (int i = 0; i < count; ++i) shape->addVertex(points[i]);
    out.append(OdRxObjectPtr(shape.get()));
}

// ---- point clouds ----

EMeshHeader_PointCloud* OdDgMeshPointCloud::cloud() const { return loaded<EMeshHeader_PointCloud>(this); }
OdGePoint3d OdDgMeshPointCloud::getPoint(OdUInt32 index) const {
    const auto& points = cloud()->points;
    if (index >= points.size()) outOfRange();
    return points[index];
}
void OdDgMeshPointCloud::addPoint(const OdGePoint3d& point) {
    checkWriteAndRecord(this);
    // cloud() loads pending arrays before the point is added. Adding to arrays that were not
    // loaded yet would let a later load overwrite the new point.
    cloud()->points.push_back(point);
    // Without this flag doClose would skip the store and the edit would never reach the matrices.
    // The other edits that change arrays directly set it for the same reason.
    meshImpl()->modified = true;
}
void OdDgMeshPointCloud::setPoints(const OdGePoint3dArray& points) {
    checkWriteAndRecord(this);
    cloud()->points.assign(points.begin(), points.end());
    meshImpl()->modified = true;
}
bool OdDgMeshPointCloud::subWorldDraw(OdGiWorldDraw*) const { return true; }
OdResult OdDgMeshPointCloud::doExplodeToElements(OdRxObjectPtrArray&) const { return eCannotExplodeEntity; }

// ---- triangle and quad lists ----

EMeshHeader_Cells<3>* OdDgMeshTriangleList::list() const { return loaded<EMeshHeader_Cells<3>>(this); }
EMeshHeader_Cells<4>* OdDgMeshQuadList::list() const { return loaded<EMeshHeader_Cells<4>>(this); }

namespace {
// N is both the corner count and the size of the caller's array, so the copy fills it exactly.
// Nothing is written to corners when the index is refused.
template <int N, class Mesh>
void getCell(const Mesh* mesh, OdUInt32 index, OdGePoint3d (&corners)[N]) {
    const auto& cells = mesh->list()->cells;
    if (index >= cells.size()) outOfRange();
    std::copy(cells[index].begin(), cells[index].end(), corners);
}
// The order matters: write check first, then list(), which loads pending cells, then the append,
// and the modified flag last.
template <int N, class Mesh>
void addCell(Mesh* mesh, const OdGePoint3d (&corners)[N]) {
    OdDgElement::checkWriteAndRecord(mesh);
    std::array<OdGePoint3d, N> cell;
    std::copy(corners, corners + N, cell.begin());
    mesh->list()->cells.push_back(cell);
    mesh->meshImpl()->modified = true;
}
// Each cell a closed polygon; cells with a corner that is no finite number are left out.
template <int N>
bool drawCells(const OdDgMesh* mesh, const std::vector<std::array<OdGePoint3d, N>>& cells, OdGiWorldDraw* draw) {
    if (cells.empty()) return true;
    const FilledFaces filled(draw);
    bool nonFinite = false;
    for (const auto& cell : cells) {
        OdGePoint3d ring[N + 1];
        std::copy(cell.begin(), cell.end(), ring);
        // The first corner is repeated to close the polygon, which is why the ring has N + 1
        // points.
        ring[N] = cell[0];
        if (!std::all_of(cell.begin(), cell.end(), finitePoint)) {
            nonFinite = true;
            continue;
        }
        draw->geometry().polygon(N + 1, ring);
    }
    // Warned once after the loop, however many cells were left out.
    if (nonFinite) dgn::geo::warnNonFinite(mesh);
    return true;
}
}  // namespace

void OdDgMeshTriangleList::getTriangle(OdUInt32 index, OdGePoint3d (&corners)[3]) const {
    getCell<3>(this, index, corners);
}
void OdDgMeshTriangleList::addTriangle(const OdGePoint3d (&corners)[3]) { addCell<3>(this, corners); }
bool OdDgMeshTriangleList::subWorldDraw(OdGiWorldDraw* draw) const { return drawCells<3>(this, list()->cells, draw); }
OdResult OdDgMeshTriangleList::doExplodeToElements(OdRxObjectPtrArray& out) const {
    for (const auto& t : list()->cells) {
        // The first corner comes again at the end, since appendShape does not close the ring
        // itself.
        const OdGePoint3d ring[4] = {t[0], t[1], t[2], t[0]};
        appendShape(out, ring, 4);
    }
    return eOk;
}

void OdDgMeshQuadList::getQuad(OdUInt32 index, OdGePoint3d (&corners)[4]) const { getCell<4>(this, index, corners); }
void OdDgMeshQuadList::addQuad(const OdGePoint3d (&corners)[4]) { addCell<4>(this, corners); }
bool OdDgMeshQuadList::subWorldDraw(OdGiWorldDraw* draw) const { return drawCells<4>(this, list()->cells, draw); }
OdResult OdDgMeshQuadList::doExplodeToElements(OdRxObjectPtrArray& out) const {
    for (const auto& q : list()->cells) {
        const OdGePoint3d ring[5] = {q[0], q[1], q[2], q[3], q[0]};
        appendShape(out, ring, 5);
    }
    return eOk;
}

// ---- grids ----

EMeshHeader_TriangleGrid* OdDgMeshGrid::grid() const { return loaded<EMeshHeader_TriangleGrid>(this); }
// A negative count is raised to 0 before the cast; otherwise -1 would become 4294967295 and the
// column check in getGridPoint would let almost anything through.
OdUInt32 OdDgMeshGrid::getColumnCount() const { return static_cast<OdUInt32>(std::max(grid()->columnCount, 0)); }
OdGePoint3d OdDgMeshGrid::getGridPoint(OdUInt32 row, OdUInt32 column) const {
    const EMeshHeader_TriangleGrid* g = grid();
    if (row >= g->rows.size() || column >= getColumnCount()) outOfRange();
    // Rows may be shorter than the column count. With 4 columns and a row of 3 points, column 3
    // gives eInvalidIndex here, while column 4 was already refused above as eInvalidInput.
    if (column >= g->rows[row].size()) throw OdError(eInvalidIndex);
    return g->rows[row][column];
}
void OdDgMeshGrid::setRows(const Rows& rows) {
    checkWriteAndRecord(this);
    // All lengths are checked before the grid is touched, so a refused call leaves the old rows in
    // place. rows[0] is read only inside the loop, so an empty set of rows is accepted and empties
    // the grid.
    for (const auto& r : rows)
        if (r.size() != rows[0].size()) throw OdError(eInvalidInput, OdString(u"grid rows of different lengths"));
    EMeshHeader_TriangleGrid* g = grid();
    g->rows = rows;
    // Kept in step with the rows, because columnMajor's users and getColumnCount work from this
    // number and not from the row lengths.
    g->columnCount = rows.empty() ? 0 : static_cast<OdInt32>(rows[0].size());
    meshImpl()->modified = true;
}

namespace {

// The grid's cells (column by column, P(r, c) at c x R + r) whose corners are all finite; a
// warning when some were not.
struct GridCells {
    // Empty for a grid without rows or columns; rows and columns then stay 0 and eachCell visits
    // nothing.
    std::vector<OdGePoint3d> vertices;
    OdInt32 rows = 0, columns = 0;
    // Lets eachCell skip the test of every cell in the usual case where all points are finite.
    bool allFinite = true;
    explicit GridCells(const OdDgMeshGrid* mesh) {
        const EMeshHeader_TriangleGrid* g = mesh->grid();
        vertices = g->columnMajor();
        if (vertices.empty()) return;
        rows = static_cast<OdInt32>(g->rows.size());
        columns = g->columnCount;
        allFinite = std::all_of(vertices.begin(), vertices.end(), finitePoint);
        if (!allFinite) dgn::geo::warnNonFinite(mesh);
    }
    // v is the cell's lowest position. Adding 1 goes to the next row and adding rows goes to the
    // next column, so with 3 rows the cell at v = 4 has the corners 4, 7, 8 and 5.
    bool cellFinite(OdInt32 v) const {
        return finitePoint(vertices[std::size_t(v)]) && finitePoint(vertices[std::size_t(v + rows)]) &&
               finitePoint(vertices[std::size_t(v + rows + 1)]) && finitePoint(vertices[std::size_t(v + 1)]);
    }
    // Calls visit with the position of each usable cell's first corner. The last row and last
    // column start no cell: 3 rows by 4 columns give 2 x 3 = 6 cells, and a grid of one row gives
    // none.
    template <class Visit>
    void eachCell(Visit visit) const {
        for (OdInt32 c = 0; c + 1 < columns; ++c)
            for (OdInt32 r = 0; r + 1 < rows; ++r) {
                // The same numbering as columnMajor: with 3 rows, column 1 and row 1 give 1 x 3 +
                // 1 = 4.
                const OdInt32 v = c * rows + r;
                if (allFinite || cellFinite(v)) visit(v);
            }
    }
};

}  // namespace

bool OdDgMeshTriangleGrid::subWorldDraw(OdGiWorldDraw* draw) const {
    const GridCells g(this);
    if (g.vertices.empty()) return true;
    std::vector<OdInt32> faces;
    const OdInt32 R = g.rows;
    // Each face is a corner count followed by its positions, and the two triangles share the
    // diagonal from v to v + R + 1. With R = 3 and v = 4 the cell adds 3, 4, 7, 8 and 3, 4, 8, 5.
    g.eachCell([&](OdInt32 v) { faces.insert(faces.end(), {3, v, v + R, v + R + 1, 3, v, v + R + 1, v + 1}); });
    const FilledFaces filled(draw);
    draw->geometry().shell(static_cast<OdInt32>(g.vertices.size()), g.vertices.data(),
                           static_cast<OdInt32>(faces.size()), faces.empty() ? nullptr : faces.data());
    return true;
}

OdResult OdDgMeshTriangleGrid::doExplodeToElements(OdRxObjectPtrArray& out) const {
    const GridCells g(this);
    // Only a grid without points is refused. One with a single row or column has points but no
    // cells, so it answers eOk and appends nothing.
    if (g.vertices.empty()) return eCannotExplodeEntity;
    const OdInt32 R = g.rows;
    const auto& V = g.vertices;
    // Splits each cell along the same diagonal as the drawing, so the shapes match the triangles
    // on screen.
    g.eachCell([&](OdInt32 v) {
        const OdGePoint3d a[4] = {V[std::size_t(v)], V[std::size_t(v + R)], V[std::size_t(v + R + 1)],
                                  V[std::size_t(v)]};
        appendShape(out, a, 4);
        const OdGePoint3d b[4] = {V[std::size_t(v)], V[std::size_t(v + R + 1)], V[std::size_t(v + 1)],
                                  V[std::size_t(v)]};
        appendShape(out, b, 4);
    });
    return eOk;
}

bool OdDgMeshQuadGrid::subWorldDraw(OdGiWorldDraw* draw) const {
    const GridCells g(this);
    if (g.vertices.empty()) return true;
    const FilledFaces filled(draw);
    if (g.allFinite) {
        // The vertices run column by column, so each grid column is handed over as one row of the
        // kit mesh. That is why columns comes before rows.
        draw->geometry().mesh(g.columns, g.rows, g.vertices.data());
        return true;
    }
    // A kit mesh cannot leave a cell out: the finite cells go as one shell.
    std::vector<OdInt32> faces;
    const OdInt32 R = g.rows;
    // The full vertex array is passed along with these faces, so positions need no renumbering.
    // Points that are not finite stay in the array, but no face names them.
    g.eachCell([&](OdInt32 v) { faces.insert(faces.end(), {4, v, v + R, v + R + 1, v + 1}); });
    if (!faces.empty())
        draw->geometry().shell(static_cast<OdInt32>(g.vertices.size()), g.vertices.data(),
                               static_cast<OdInt32>(faces.size()), faces.data());
    return true;
}

OdResult OdDgMeshQuadGrid::doExplodeToElements(OdRxObjectPtrArray& out) const {
    const GridCells g(this);
    if (g.vertices.empty()) return eCannotExplodeEntity;
    const OdInt32 R = g.rows;
    const auto& V = g.vertices;
    g.eachCell([&](OdInt32 v) {
        // Goes round the cell and back to its start; v + 1 before v + R + 1 would give a crossed
        // shape.
        const OdGePoint3d q[5] = {V[std::size_t(v)], V[std::size_t(v + R)], V[std::size_t(v + R + 1)],
                                  V[std::size_t(v + 1)], V[std::size_t(v)]};
        appendShape(out, q, 5);
    });
    return eOk;
}

// ---- face loops ----

EMeshHeader_FaceLoops* OdDgMeshFaceLoops::loops() const { return loaded<EMeshHeader_FaceLoops>(this); }
OdUInt32 OdDgMeshFaceLoops::getNumFaces() const { return loops()->count(); }
OdUInt32 OdDgMeshFaceLoops::getPointsNumber() const { return static_cast<OdUInt32>(loops()->points.size()); }
OdGePoint3d OdDgMeshFaceLoops::getPoint(OdUInt32 position) const { return loops()->getPoint(position); }
void OdDgMeshFaceLoops::getFace(OdUInt32 face, VertexData& out) const { loops()->getFace(face, out); }
OdUInt32 OdDgMeshFaceLoops::addPoint(const OdGePoint3d& point) {
    checkWriteAndRecord(this);
    return loops()->addPoint(point);
}
OdUInt32 OdDgMeshFaceLoops::addFace(const VertexData& vertices) {
    checkWriteAndRecord(this);
    return loops()->addFace(vertices, getColorIndex());
}
void OdDgMeshFaceLoops::setFace(OdUInt32 face, const VertexData& vertices) {
    checkWriteAndRecord(this);
    loops()->setFace(face, vertices, getColorIndex());
}
bool OdDgMeshFaceLoops::getUseColorTable() const { return loops()->useColorTable; }
bool OdDgMeshFaceLoops::getUseDoubleColors() const { return loops()->useDoubleColors; }
bool OdDgMeshFaceLoops::getUseNormals() const { return loops()->useNormals; }

// Switching on a mesh without colour loops gives it a table of one entry, the element's colour,
// and a loop for every face that names entry 1 at each vertex. A face 1, 2, -3 gets the loop 1, 1,
// 1. Existing loops are kept as they are, and switching off changes only the flag.
void OdDgMeshFaceLoops::setUseColorTable(bool on) {
    checkWriteAndRecord(this);
    EMeshHeader_FaceLoops* m = loops();
    m->useColorTable = on;
    m->modified = true;
    if (!on || !m->colorIndexLoops.empty()) return;
    m->useDoubleColors = false;
    m->colorTable.assign(1, getColorIndex());
    m->colorIndexLoops.clear();
    for (const auto& l : m->vertexLoops) m->colorIndexLoops.emplace_back(l.size(), 1);
}

// Works like setUseColorTable with a table of its own. Building the first loops here turns the
// colour table off, as building that one turns this off.
void OdDgMeshFaceLoops::setUseDoubleColors(bool on) {
    checkWriteAndRecord(this);
    EMeshHeader_FaceLoops* m = loops();
    m->useDoubleColors = on;
    m->modified = true;
    if (!on || !m->doubleColorIndexLoops.empty()) return;
    m->useColorTable = false;
    // The no-colour entry: faces take the element's colour when drawn.
    m->doubleColors.assign(1, OdGePoint3d(-1, -1, -1));
    m->doubleColorIndexLoops.clear();
    for (const auto& l : m->vertexLoops) m->doubleColorIndexLoops.emplace_back(l.size(), 1);
}

void OdDgMeshFaceLoops::setUseNormals(bool on) {
    checkWriteAndRecord(this);
    EMeshHeader_FaceLoops* m = loops();
    m->useNormals = on;
    m->modified = true;
    if (!on || !m->normalIndexLoops.empty()) return;
    m->normals.resize(m->normals.size() + m->points.size(), OdGeVector3d(0, 0, 1));
    for (const auto& l : m->vertexLoops) {
        std::vector<OdInt32> n(l.size());
        // Normal loops hold plain 1-based positions, so the sign that marks a hidden edge is
        // removed. On a mesh that had no normals, vertices 5 and -5 both name normal 5, one of the
        // upward defaults added above.
        std::transform(l.begin(), l.end(), n.begin(), [](OdInt32 v) { return v < 0 ? -v : v; });
        m->normalIndexLoops.push_back(std::move(n));
    }
}

namespace {

OdCmEntityColor trueColorOf(double r, double g, double b) {
    // Clamping comes before the cast, which drops the fraction: 0.5 gives 127, 1.2 gives 255 and
    // -0.1 gives 0.
    auto byte = [](double v) { return static_cast<OdUInt8>(std::clamp(v * 255.0, 0.0, 255.0)); };
    OdCmEntityColor c;
    c.setRGB(byte(r), byte(g), byte(b));
    return c;
}

// The face colours of the drawn faces: by the colour table through the drawing context (each
// table entry resolved once), else by the double colours, each component clamped to 0-255; the
// no-colour entry (all three below 0) and entries the context cannot resolve take the element's
// colour. Empty when the mesh has no colour for every
// face.
std::vector<OdCmEntityColor> faceColors(const OdDgMeshFaceLoops* mesh, const EMeshHeader_FaceLoops& m,
                                        const std::vector<OdUInt32>& faces, OdGiWorldDraw* draw) {
    std::vector<OdCmEntityColor> out;
    // The fallback colour is read from the current traits, so they must already carry the
    // element's own colour when this is called.
    const OdCmEntityColor own = draw->subEntityTraits().trueColor();
    const std::size_t n = m.vertexLoops.size();
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(draw);
    // The loop count has to equal the face count, so that every face number in faces is a valid
    // index into the loops. Without a drawing context the table cannot be resolved, and the double
    // colours are tried instead.
    if (!m.colorTable.empty() && m.colorIndexLoops.size() == n && context) {
        OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::cast(mesh->getLevelId().openElement(OdDg::kForRead).get());
        std::map<std::size_t, OdCmEntityColor> resolved;
        out.reserve(faces.size());
        for (OdUInt32 f : faces) {
            const auto& loop = m.colorIndexLoops[f];
            if (loop.empty()) throw OdError(eInvalidIndex);
            // The loop's first value picks the colour, as a 1-based entry: 3 means index 2. A
            // value of 0 or less falls back to the first entry, and so does one past the table.
            // The subtraction is done in 64 bits so that the smallest 32-bit value cannot
            // overflow.
            std::size_t e = std::size_t(std::max<OdInt64>(0, OdInt64(loop[0]) - 1));
            if (e >= m.colorTable.size()) e = 0;
            auto it = resolved.find(e);
            if (it == resolved.end()) {
                OdCmEntityColor c = own;
                // c is set back to the element's colour on failure, since the call may have
                // written to it.
                if (!context->getColor(m.colorTable[e], c, level, true)) c = own;
                it = resolved.emplace(e, c).first;
            }
            out.push_back(it->second);
        }
        return out;
    }
    if (!m.doubleColors.empty() && m.doubleColorIndexLoops.size() == n) {
        out.reserve(faces.size());
        for (OdUInt32 f : faces) {
            const auto& loop = m.doubleColorIndexLoops[f];
            if (loop.empty()) throw OdError(eInvalidIndex);
            std::size_t e = std::size_t(std::max<OdInt64>(0, OdInt64(loop[0]) - 1));
            if (e >= m.doubleColors.size()) e = 0;
            const OdGePoint3d& c = m.doubleColors[e];
            // All three components have to be negative to mean no colour. With only one or two
            // below 0 the colour is used and those components are clamped to 0.
            if (c.x < 0 && c.y < 0 && c.z < 0)
                out.push_back(own);
            else
                out.push_back(trueColorOf(c.x, c.y, c.z));
        }
    }
    return out;
}

}  // namespace

bool OdDgMeshFaceLoops::subWorldDraw(OdGiWorldDraw* draw) const {
    const EMeshHeader_FaceLoops& m = *loops();
    dgn::drawing::setTextureMapperAtCentre(draw, this);
    std::vector<OdInt32> list;
    std::vector<OdUInt32> faces;
    // list holds a count and then 0-based positions for each face, while faces holds the matching
    // face numbers in the mesh. The two must stay in step, as edges and colours are looked up
    // through faces: if face 1 of three is dropped, faces is 0, 2.
    OdUInt32 dropped = m.shellFaceList(list, &faces);
    // Faces through a vertex that is no finite number go too.
    if (!std::all_of(m.points.begin(), m.points.end(), finitePoint)) {
        std::vector<OdInt32> kept;
        std::vector<OdUInt32> keptFaces;
        // at jumps from one count to the next while f counts the faces. In the list 3, 0, 1, 2, 4,
        // ... the first face starts at 0 and the second at 0 + 3 + 1 = 4.
        for (std::size_t at = 0, f = 0; at < list.size(); at += std::size_t(list[at]) + 1, ++f) {
            const bool good = std::all_of(list.begin() + std::ptrdiff_t(at + 1),
                                          list.begin() + std::ptrdiff_t(at + 1 + std::size_t(list[at])),
                                          [&](OdInt32 v) { return finitePoint(m.points[std::size_t(v)]); });
            if (!good) {
                ++dropped;
                continue;
            }
            kept.insert(kept.end(), list.begin() + std::ptrdiff_t(at),
                        list.begin() + std::ptrdiff_t(at + 1 + std::size_t(list[at])));
            keptFaces.push_back(faces[f]);
        }
        list.swap(kept);
        faces.swap(keptFaces);
    }
    if (dropped)
        warnElement(this,
                    "faces naming a vertex the mesh does not have, or one that is no finite number, were left out");
    if (faces.empty()) return true;
    std::vector<OdUInt8> visibility;
    visibility.reserve(list.size());
    // One flag for each edge in the order of the shell's faces, without the counts. It reads the
    // original loops because only they keep the sign: 1, -2, 3 gives visible, invisible, visible.
    for (OdUInt32 f : faces)
        for (OdInt32 v : m.vertexLoops[f]) visibility.push_back(v < 1 ? kOdGiInvisible : kOdGiVisible);
    OdGiEdgeData edges;
    edges.setVisibility(visibility.data());
    // Taken after the last face was dropped, so there is one colour for each face that is drawn.
    const std::vector<OdCmEntityColor> colors = faceColors(this, m, faces, draw);
    OdGiFaceData faceData;
    if (!colors.empty()) faceData.setTrueColors(colors.data());
    const FilledFaces filled(draw);
    // Edge and face data point into visibility and colors, so both vectors have to live until this
    // call ends. Without face colours a null is passed, and the faces take the colour of the
    // traits.
    draw->geometry().shell(static_cast<OdInt32>(m.points.size()), m.points.data(), static_cast<OdInt32>(list.size()),
                           list.data(), &edges, colors.empty() ? nullptr : &faceData);
    return true;
}

OdResult OdDgMeshFaceLoops::doExplodeToElements(OdRxObjectPtrArray& out) const {
    const EMeshHeader_FaceLoops& m = *loops();
    std::vector<OdGePoint3d> ring;
    for (const auto& loop : m.vertexLoops) {
        // A loop of one or two vertices encloses nothing and gives no shape.
        if (loop.size() < 3) continue;
        ring.clear();
        for (OdInt32 v : loop)
            ring.push_back(m.getPoint(static_cast<OdUInt32>(std::llabs(static_cast<OdInt64>(v)) - 1)));
        // Closes the ring only when it is still open. A loop of three separate points becomes
        // four, while one that already ends where it began gets no doubled point.
        if (ring.front().distanceTo(ring.back()) > 1e-10) ring.push_back(ring.front());
        appendShape(out, ring.data(), static_cast<int>(ring.size()));
    }
    return eOk;
}
