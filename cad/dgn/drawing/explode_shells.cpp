// Shells and mesh grids as explode results: small planar shells as shapes, shells of more
// vertices than a mesh holds split into chunks, the rest as face-loop meshes.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "drawing/explode.h"

using dgn::explode::FaceLoopMesh;
using dgn::explode::FaceLoopVertex;
using dgn::explode::kMaxMeshVertices;

namespace dgn::explode {
// The sink explode.cpp keeps.
FaceLoopMeshSink& faceLoopMeshSinkRef();
}  // namespace dgn::explode

// Turns shells and row-and-column grids into shapes or face-loop meshes. `shell` passes straight
// to `shellToElements`, which chooses between a shape, `splitShell` for an oversized vertex list,
// and `shellToMesh`; the chunks of a split mostly go back through the same choice. `shellToMesh`
// keeps a ShellState on its stack, points `shell_` at it and runs the base class's shell, whose
// triangles come back through `faceOut` and are written into that state. Face lists pass through
// `loopsOf` before a vertex is read, so a malformed one ends in eInvalidInput.
struct OdGiDrawDgnElementForExplode::ShellState {
    FaceLoopMesh mesh;
    // The vertices the shell itself came with. The triangulation can append points of its own
    // after them, and those have no entry in vertexData, so faceOut compares against this count.
    OdInt32 numVertices = 0;
    // Borrowed from the caller of shellToMesh, like vertexData, and null when the shell has no
    // such data.
    const OdGiEdgeData* edges = nullptr;
    const OdGiVertexData* vertexData = nullptr;
    // The boundary sides of the shell's loops, each as (lower, higher) vertex index, sorted.
    std::vector<std::pair<OdInt32, OdInt32>> boundary;

    // Sides have no direction here: (5, 2) is looked up as (2, 5). The binary search needs
    // `boundary` in order, which is why shellToMesh sorts it before the first triangle arrives.
    bool isBoundary(OdInt32 a, OdInt32 b) const {
        const std::pair<OdInt32, OdInt32> side(std::min(a, b), std::max(a, b));
        return std::binary_search(boundary.begin(), boundary.end(), side);
    }
};

namespace {

// One loop takes abs(count) + 1 entries of the face list: the count at `offset`, then its vertex
// indices.
struct Loop {
    OdInt32 offset;  // of its count in the face list
    OdInt32 count;   // signed: a negative count is a hole
};

// The loops of a face list, checked against the list's size and the vertex count.
std::vector<Loop> loopsOf(OdInt32 numVertices, const OdGePoint3d* vertices, OdInt32 faceListSize,
                          const OdInt32* faceList) {
    // A null pointer is accepted where its size is zero. An empty face list gives no loops and no
    // error.
    if (numVertices < 0 || faceListSize < 0 || (numVertices > 0 && !vertices) || (faceListSize > 0 && !faceList))
        throw OdError(eInvalidInput, OD_T("shell with a negative size or no data"));
    std::vector<Loop> loops;
    // The arithmetic is 64-bit so that neither negating the lowest 32-bit count nor adding i + 1 +
    // n can overflow before the size check. For {3, 0, 1, 2, -3, 3, 4, 5} the loops found are
    // offset 0 with count 3 and offset 4 with count -3.
    for (OdInt64 i = 0; i < faceListSize;) {
        const OdInt64 count = faceList[i];
        const OdInt64 n = count < 0 ? -count : count;
        // A zero count is refused as well. {4, 0, 1} fails here, since 0 + 1 + 4 is more than its
        // size of 3.
        if (n == 0 || i + 1 + n > faceListSize)
            throw OdError(eInvalidInput, OD_T("shell face list runs past its size"));
        // With each index checked here, the code that walks the loops later can index the vertex
        // list without tests of its own.
        for (OdInt64 k = 1; k <= n; ++k)
            if (faceList[i + k] < 0 || faceList[i + k] >= numVertices)
                throw OdError(eInvalidInput, OD_T("shell face names a vertex it does not have"));
        // Narrowing loses nothing: the offset and the size of the count are both below
        // faceListSize by now.
        loops.push_back({OdInt32(i), OdInt32(count)});
        i += 1 + n;
    }
    return loops;
}

// The Newell normal of a loop (not normalised; zero for a degenerate one).
OdGeVector3d loopNormal(const OdGePoint3d* v, const OdInt32* idx, OdInt32 n) {
    // Adds a term for each side, the closing one included, so concave loops work too. The result
    // is twice as long as the loop's area: the unit square (0,0), (1,0), (1,1), (0,1) gives (0, 0,
    // 2), all of it from the side (1,1) to (0,1).
    OdGeVector3d normal(0, 0, 0);
    for (OdInt32 i = 0; i < n; ++i) {
        const OdGePoint3d& a = v[idx[i]];
        const OdGePoint3d& b = v[idx[(i + 1) % n]];
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    return normal;
}

// Whether the loop's vertices from `from` on lie within 1e-6 of the plane through its first
// vertex.
bool loopIsPlanar(const OdGePoint3d* v, const OdInt32* idx, OdInt32 n, OdInt32 from, OdInt32 to) {
    // `to` is exclusive. The normal is taken over the whole loop even when just one vertex is to
    // be tested, so that vertex also tilts the plane it is measured against.
    OdGeVector3d normal = loopNormal(v, idx, n);
    const double length = normal.length();
    // Both this test and the one in the loop are written as negated comparisons so that NaN
    // coordinates count as not planar. A loop without area has no plane and fails too.
    if (!(length > 0) || !std::isfinite(length)) return false;
    normal = normal / length;
    // For the square (0,0,0), (1,0,0), (1,1,0) with a fourth corner (0,1,0.5) the normal is (0.5,
    // -0.5, 2) before scaling and the corner lies about 0.24 off the plane: not planar. With a
    // height of 5e-7 the distance is 2.5e-7, which passes.
    for (OdInt32 i = from; i < to; ++i)
        if (!(std::fabs((v[idx[i]] - v[idx[0]]).dotProduct(normal)) <= 1e-6)) return false;
    return true;
}

}  // namespace

void OdGiDrawDgnElementForExplode::shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                         const OdInt32* faceList, const OdGiEdgeData* edgeData,
                                         const OdGiFaceData* faceData, const OdGiVertexData* vertexData) {
    shellToElements(numVertices, vertexList, faceListSize, faceList, edgeData, faceData, vertexData);
}

void OdGiDrawDgnElementForExplode::shellToElements(OdInt32 numVertices, const OdGePoint3d* vertexList,
                                                   OdInt32 faceListSize, const OdInt32* faceList,
                                                   const OdGiEdgeData* edgeData, const OdGiFaceData* faceData,
                                                   const OdGiVertexData* vertexData) {
    const std::vector<Loop> loops = loopsOf(numVertices, vertexList, faceListSize, faceList);
    // Reached with an empty face list: nothing is made and nothing fails.
    if (loops.empty()) return;
    // Five entries have room for at most one face of three or more corners. Edge or face data
    // rules the shape out, because makeShape is given points and nothing else.
    if (faceListSize <= 5 && !edgeData && !faceData) {
        const OdInt32 n = std::abs(loops[0].count);
        const OdInt32* idx = faceList + 1;
        // Fewer than three corners enclose no area, so they make nothing.
        if (n < 3) return;
        // Three points are flat by nature, so just the fourth corner is tested. A bent
        // quadrilateral ends here without a result; it does not go on to the mesh below.
        if (n >= 4 && !loopIsPlanar(vertexList, idx, n, 3, 4)) return;
        std::vector<OdGePoint3d> points;
        for (OdInt32 i = 0; i < n; ++i) points.push_back(vertexList[idx[i]]);
        // `false` keeps addElement from placing the shape by the model transform in force.
        addElement(makeShape(n, points.data()), false);
        return;
    }
    // A one-loop face of any size is a shape while it is flat: the mesh family that would take it
    // is not built, and a shape draws the same.
    if (loops.size() == 1 && loops[0].count > 0 && !edgeData && !faceData && loops[0].count <= kMaxMeshVertices) {
        const OdInt32 n = loops[0].count;
        const OdInt32* idx = faceList + 1;
        // Unlike the bent quadrilateral above, a larger face that is not flat falls through to the
        // split or the mesh.
        if (loopIsPlanar(vertexList, idx, n, 1, n)) {
            std::vector<OdGePoint3d> points;
            points.reserve(std::size_t(n));
            for (OdInt32 i = 0; i < n; ++i) points.push_back(vertexList[idx[i]]);
            addElement(makeShape(n, points.data()), false);
            return;
        }
    }
    // The length of the vertex list decides, not how many vertices the faces use: a list of 40,000
    // with six in use still goes to splitShell.
    if (numVertices > kMaxMeshVertices) {
        splitShell(numVertices, vertexList, faceListSize, faceList, edgeData, faceData, vertexData);
        return;
    }
    shellToMesh(numVertices, vertexList, faceListSize, faceList, edgeData, faceData, vertexData);
}

void OdGiDrawDgnElementForExplode::splitShell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                              const OdInt32* faceList, const OdGiEdgeData* edgeData,
                                              const OdGiFaceData* faceData, const OdGiVertexData* vertexData) {
    const std::vector<Loop> loops = loopsOf(numVertices, vertexList, faceListSize, faceList);
    for (const Loop& l : loops)
        if (l.count < 0) return;  // holes cannot be told from their faces across chunks
    // Faces in order, a chunk's vertex counts adding up to less than a mesh holds; a face that
    // alone reaches the limit makes a chunk of its own.
    std::vector<std::pair<std::size_t, std::size_t>> chunks;  // [first, last) loop
    std::size_t first = 0;
    OdInt64 sum = 0;
    for (std::size_t f = 0; f < loops.size(); ++f) {
        // `f > first` keeps a chunk from being empty when one face alone passes the limit. Face
        // sizes {3, 40000, 3, 3} give the chunks [0,1), [1,2) and [2,4).
        if (f > first && sum + loops[f].count > kMaxMeshVertices) {
            chunks.emplace_back(first, f);
            first = f;
            sum = 0;
        }
        sum += loops[f].count;
    }
    // The last chunk is still open when the loop ends. It has at least one face, since
    // shellToElements returns early on an empty list.
    chunks.emplace_back(first, loops.size());

    // Edge and face numbers of each loop in the whole list.
    std::vector<OdInt32> firstEdge(loops.size());
    // A running sum of the sides: loops of 4, 4 and 3 start at edges 0, 4 and 8. `e` has to
    // advance before `f`, or it would add the next loop's count. The sum relies on positive
    // counts, which the return above ensures.
    for (std::size_t f = 0, e = 0; f < loops.size(); e += std::size_t(loops[f].count), ++f) firstEdge[f] = OdInt32(e);

    // -1 marks a vertex the current chunk has not met yet. One array serves all chunks, so each
    // chunk has to take its marks back.
    std::vector<OdInt32> renumbered(std::size_t(numVertices), -1);
    for (const auto& [from, to] : chunks) {
        std::vector<OdInt32> used;  // old vertex of each new one
        std::vector<OdInt32> faces;
        for (std::size_t f = from; f < to; ++f) {
            faces.push_back(loops[f].count);
            for (OdInt32 k = 1; k <= loops[f].count; ++k) {
                const OdInt32 v = faceList[loops[f].offset + k];
                // The first meeting gives a vertex the next free number. Faces 7 8 9 and 9 8 3
                // become 0 1 2 and 2 1 3, with `used` holding {7, 8, 9, 3}. A vertex that two
                // chunks share is copied into both.
                if (renumbered[std::size_t(v)] < 0) {
                    renumbered[std::size_t(v)] = OdInt32(used.size());
                    used.push_back(v);
                }
                faces.push_back(renumbered[std::size_t(v)]);
            }
        }
        std::vector<OdGePoint3d> points(used.size());
        for (std::size_t i = 0; i < used.size(); ++i) points[i] = vertexList[used[i]];

        // Edge data of the chunk's edges, face data of its faces, vertex data of its vertices.
        OdGiEdgeData edges;
        // These arrays live until the end of the chunk's pass, so the pointers set from them hold
        // through the shellToMesh or shellToElements call below.
        std::vector<OdUInt16> edgeColors;
        std::vector<OdCmEntityColor> edgeTrueColors;
        std::vector<OdUInt8> edgeVisibility;
        std::vector<OdDbStub*> edgeLayers, edgeLinetypes;
        std::vector<OdInt32> edgeMarkers;
        if (edgeData) {
            for (std::size_t f = from; f < to; ++f)
                for (OdInt32 k = 0; k < loops[f].count; ++k) {
                    // Edge data is numbered by side across the whole face list, not by vertex.
                    const OdInt32 e = firstEdge[f] + k;
                    if (edgeData->colors()) edgeColors.push_back(edgeData->colors()[e]);
                    if (edgeData->trueColors()) edgeTrueColors.push_back(edgeData->trueColors()[e]);
                    if (edgeData->visibility()) edgeVisibility.push_back(edgeData->visibility()[e]);
                    if (edgeData->layerIds()) edgeLayers.push_back(edgeData->layerIds()[e]);
                    if (edgeData->linetypeIds()) edgeLinetypes.push_back(edgeData->linetypeIds()[e]);
                    if (edgeData->selectionMarkers()) edgeMarkers.push_back(edgeData->selectionMarkers()[e]);
                }
            // The pointers are taken after the filling loop because a push_back can move the
            // array. Attributes the shell did not have stay unset.
            if (edgeData->colors()) edges.setColors(edgeColors.data());
            if (edgeData->trueColors()) edges.setTrueColors(edgeTrueColors.data());
            if (edgeData->visibility()) edges.setVisibility(edgeVisibility.data());
            if (edgeData->layerIds()) edges.setLayers(edgeLayers.data());
            if (edgeData->linetypeIds()) edges.setLinetypes(edgeLinetypes.data());
            if (edgeData->selectionMarkers()) edges.setSelectionMarkers(edgeMarkers.data());
        }
        OdGiFaceData facesData;
        std::vector<OdUInt16> faceColors;
        std::vector<OdCmEntityColor> faceTrueColors;
        std::vector<OdDbStub*> faceLayers, faceMaterials;
        std::vector<OdInt32> faceMarkers;
        std::vector<OdGeVector3d> faceNormals;
        std::vector<OdUInt8> faceVisibility;
        std::vector<OdCmTransparency> faceTransparency;
        if (faceData) {
            // The loop number serves as the face number, which holds because shells with holes
            // have already returned.
            for (std::size_t f = from; f < to; ++f) {
                if (faceData->colors()) faceColors.push_back(faceData->colors()[f]);
                if (faceData->trueColors()) faceTrueColors.push_back(faceData->trueColors()[f]);
                if (faceData->layerIds()) faceLayers.push_back(faceData->layerIds()[f]);
                if (faceData->selectionMarkers()) faceMarkers.push_back(faceData->selectionMarkers()[f]);
                if (faceData->normals()) faceNormals.push_back(faceData->normals()[f]);
                if (faceData->visibility()) faceVisibility.push_back(faceData->visibility()[f]);
                if (faceData->materials()) faceMaterials.push_back(faceData->materials()[f]);
                if (faceData->transparency()) faceTransparency.push_back(faceData->transparency()[f]);
            }
            if (faceData->colors()) facesData.setColors(faceColors.data());
            if (faceData->trueColors()) facesData.setTrueColors(faceTrueColors.data());
            if (faceData->layerIds()) facesData.setLayers(faceLayers.data());
            if (faceData->selectionMarkers()) facesData.setSelectionMarkers(faceMarkers.data());
            if (faceData->normals()) facesData.setNormals(faceNormals.data());
            if (faceData->visibility()) facesData.setVisibility(faceVisibility.data());
            if (faceData->materials()) facesData.setMaterials(faceMaterials.data());
            if (faceData->transparency()) facesData.setTransparency(faceTransparency.data());
        }
        OdGiVertexData verticesData;
        std::vector<OdGeVector3d> vertexNormals;
        std::vector<OdCmEntityColor> vertexColors;
        if (vertexData) {
            // Filled in the order of `used`, so entry i belongs to points[i].
            for (OdInt32 v : used) {
                if (vertexData->normals()) vertexNormals.push_back(vertexData->normals()[v]);
                if (vertexData->trueColors()) vertexColors.push_back(vertexData->trueColors()[v]);
            }
            if (vertexData->normals()) verticesData.setNormals(vertexNormals.data());
            if (vertexData->trueColors()) verticesData.setTrueColors(vertexColors.data());
            verticesData.setOrientationFlag(vertexData->orientationFlag());
        }
        // Undoes this chunk's marks alone, so the cost follows the chunk and not the full vertex
        // list. Without it the next chunk would reuse numbers that index this chunk's points.
        for (OdInt32 v : used) renumbered[std::size_t(v)] = -1;

        const OdInt32 n = OdInt32(points.size());
        const OdInt32 size = OdInt32(faces.size());
        // Missing data stays null and is not passed as an empty object: shellToElements makes
        // shapes only when edge and face data are null.
        const OdGiEdgeData* e = edgeData ? &edges : nullptr;
        const OdGiFaceData* fd = faceData ? &facesData : nullptr;
        const OdGiVertexData* vd = vertexData ? &verticesData : nullptr;
        // A chunk of one oversized face would split again without end: it goes to the mesh as it is.
        if (n > kMaxMeshVertices)
            shellToMesh(n, points.data(), size, faces.data(), e, fd, vd);
        else
            shellToElements(n, points.data(), size, faces.data(), e, fd, vd);
    }
}

void OdGiDrawDgnElementForExplode::shellToMesh(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                                               const OdInt32* faceList, const OdGiEdgeData* edgeData,
                                               const OdGiFaceData* faceData, const OdGiVertexData* vertexData) {
    const std::vector<Loop> loops = loopsOf(numVertices, vertexList, faceListSize, faceList);
    ShellState state;
    state.numVertices = numVertices;
    state.edges = edgeData;
    state.vertexData = vertexData;
    // The shell's vertices keep their indices; faceOut appends further points behind them.
    state.mesh.vertices.assign(vertexList, vertexList + numVertices);
    // Colour indices win over true colours, and at most one of the two flags is set. faceOut
    // counts on colorIndexLoops to mean that edge data with colours exists.
    if (edgeData && edgeData->colors())
        state.mesh.colorIndexLoops = true;
    else if ((edgeData && edgeData->trueColors()) || (vertexData && vertexData->trueColors()))
        state.mesh.trueColorLoops = true;
    if (vertexData && vertexData->normals()) state.mesh.normalLoops = true;
    for (const Loop& l : loops) {
        const OdInt32 n = std::abs(l.count);
        const OdInt32* idx = faceList + l.offset + 1;
        auto side = [&](OdInt32 a, OdInt32 b) { state.boundary.emplace_back(std::min(a, b), std::max(a, b)); };
        for (OdInt32 i = 0; i + 1 < n; ++i) side(idx[i], idx[i + 1]);
        side(idx[n - 1], idx[0]);
        // A loop that repeats its first point under another index also gets the side from its
        // first to its last but one vertex. With vertices 0 to 4 and 4 lying on 0, that adds (0,
        // 3), so a triangle naming 0 in place of 4 still finds its boundary.
        if (n > 2 && vertexList[idx[n - 1]].distanceTo(vertexList[idx[0]]) <= 1e-10) side(idx[0], idx[n - 2]);
    }
    std::sort(state.boundary.begin(), state.boundary.end());
    // A side shared by two faces was entered twice.
    state.boundary.erase(std::unique(state.boundary.begin(), state.boundary.end()), state.boundary.end());

    // Clears `shell_` when the block is left, by an exception too; otherwise it would keep
    // pointing at a dead stack object. It sets null and does not restore an earlier value.
    struct Live {
        ShellState*& slot;
        Live(ShellState*& s, ShellState* state) : slot(s) { slot = state; }
        ~Live() { slot = nullptr; }
    };
    {
        Live live(shell_, &state);
        // The qualified call reaches the base triangulation. An unqualified one would come back to
        // this class's `shell` and recurse.
        OdGiGeometrySimplifier::shell(numVertices, vertexList, faceListSize, faceList, edgeData, faceData, vertexData);
    }
    addFaceLoopMesh(std::move(state.mesh));
}

void OdGiDrawDgnElementForExplode::faceOut(OdInt32 numVertices, const OdInt32* vertexIndices,
                                           const OdInt32* edgeIndices, const OdGeVector3d* normal) {
    // Without a shell under way the face takes the base class's ordinary path.
    ShellState* s = shell_;
    if (!s) {
        OdGiGeometrySimplifier::faceOut(numVertices, vertexIndices, edgeIndices, normal);
        return;
    }
    // Points the triangulation added for a self-crossing face come after the shell's own.
    const OdGePoint3d* all = vertexDataList();
    for (OdInt32 i = 0; i < numVertices; ++i) {
        const OdInt32 v = vertexIndices[i];
        // The parameter hides the member function of the same name, hence the qualified call; it
        // counts the added points as well. For a shell of 5 vertices whose triangle names 6, the
        // loop below copies points 5 and 6, keeping the numbering without gaps.
        if (v < 0 || v >= OdGiGeometrySimplifier::numVertices())
            throw OdError(eInvalidInput, OD_T("shell triangle names a vertex it does not have"));
        while (OdInt32(s->mesh.vertices.size()) <= v) s->mesh.vertices.push_back(all[s->mesh.vertices.size()]);
    }
    std::vector<FaceLoopVertex> face;
    face.reserve(std::size_t(numVertices));
    for (OdInt32 i = 0; i < numVertices; ++i) {
        FaceLoopVertex r;
        const OdInt32 v = vertexIndices[i], next = vertexIndices[(i + 1) % numVertices];
        // Negative means that the side has no entry in the edge data, so the lookups below are
        // skipped for it.
        const OdInt32 edge = edgeIndices ? edgeIndices[i] : -1;
        r.vertexIndex = v;
        const bool hidden =
            edge >= 0 && s->edges && s->edges->visibility() && s->edges->visibility()[edge] == kOdGiInvisible;
        // Sides that the triangulation drew across a face are not in `boundary` and come out
        // hidden. A boundary side is hidden when the edge data says so.
        r.visibleEdge = s->isBoundary(v, next) && !hidden ? 1 : 0;
        const bool own = v < s->numVertices;
        if (s->mesh.colorIndexLoops) {
            if (edge >= 0) r.colorIndex = s->edges->colors()[edge];
        } else if (s->mesh.trueColorLoops) {
            const OdCmEntityColor* color = nullptr;
            // Edge true colours shut the vertex colours out: where they exist, a side without an
            // edge keeps its default colour and does not fall back to its vertex.
            if (s->edges && s->edges->trueColors()) {
                if (edge >= 0) color = &s->edges->trueColors()[edge];
            } else if (own && s->vertexData && s->vertexData->trueColors()) {
                color = &s->vertexData->trueColors()[v];
            }
            if (color) {
                // Components go from 0..255 to 0..1: 51 becomes 0.2.
                r.red = color->red() / 255.0;
                r.green = color->green() / 255.0;
                r.blue = color->blue() / 255.0;
            }
        }
        if (own && s->vertexData && s->vertexData->normals()) r.normal = s->vertexData->normals()[v];
        face.push_back(r);
    }
    s->mesh.faces.push_back(std::move(face));
}

void OdGiDrawDgnElementForExplode::mesh(OdInt32 numRows, OdInt32 numColumns, const OdGePoint3d* vertexList,
                                        const OdGiEdgeData*, const OdGiFaceData*, const OdGiVertexData*) {
    // A negative size is an error, while a grid too large or too thin is quietly skipped. Both
    // skips come before the null check, so such a grid may lack vertices.
    if (numRows < 0 || numColumns < 0) throw OdError(eInvalidInput, OD_T("negative mesh size"));
    if (numRows > kMaxMeshVertices || numColumns > kMaxMeshVertices) return;
    if (numRows < 2 || numColumns < 2) return;  // no cell to make a face of
    if (!vertexList) throw OdError(eInvalidInput, OD_T("mesh without vertices"));
    FaceLoopMesh m;
    m.vertices.assign(vertexList, vertexList + std::size_t(numRows) * std::size_t(numColumns));
    m.faces.reserve(std::size_t(numRows - 1) * std::size_t(numColumns - 1));
    auto at = [&](OdInt32 r, OdInt32 c) { return r * numColumns + c; };
    for (OdInt32 r = 1; r < numRows; ++r)
        for (OdInt32 c = 1; c < numColumns; ++c) {
            std::vector<FaceLoopVertex> face(5);
            // The first corner is repeated to close the loop. In a grid of 2 rows and 3 columns
            // the cells are 0 1 4 3 0 and 1 2 5 4 1.
            const OdInt32 idx[5] = {at(r - 1, c - 1), at(r - 1, c), at(r, c), at(r, c - 1), at(r - 1, c - 1)};
            for (int k = 0; k < 5; ++k) face[std::size_t(k)].vertexIndex = idx[k];
            m.faces.push_back(std::move(face));
        }
    addFaceLoopMesh(std::move(m));
}

void OdGiDrawDgnElementForExplode::addFaceLoopMesh(FaceLoopMesh&& mesh) {
    // A sink that is set takes the mesh in place of an element, so the explode's results then hold
    // nothing for it.
    if (const dgn::explode::FaceLoopMeshSink& sink = dgn::explode::faceLoopMeshSinkRef()) {
        sink(mesh);
        return;
    }
    addElement(dgn::explode::makeFaceLoopMeshElement(mesh), false);
}
