// The face-loop mesh elements an explode makes of the shells and mesh grids it receives.

#include <array>
#include <cstdlib>
#include <map>

#include "drawing/explode.h"
#include "geometry/meshes.h"

namespace dgn::explode {

// Turns a face-loop mesh into an element: the points are copied over, and each face becomes
// parallel loops of 1-based indices into the point, colour and normal tables. A bad vertex index
// throws before the arrays are stored.
OdDgElementPtr makeFaceLoopMeshElement(const FaceLoopMesh& mesh) {
    OdDgMeshFaceLoopsPtr element = OdDgMeshFaceLoops::createObject();
    auto* m = static_cast<EMeshHeader_FaceLoops*>(element->impl());
    m->points.assign(mesh.vertices.begin(), mesh.vertices.end());
    m->useColorTable = mesh.colorIndexLoops;
    // Colour indices win when both flags are set, so at most one colour table is filled.
    m->useDoubleColors = !mesh.colorIndexLoops && mesh.trueColorLoops;
    m->useNormals = mesh.normalLoops;
    // Normals share the points' indices; a point that no face names keeps +Z.
    if (m->useNormals) m->normals.assign(m->points.size(), OdGeVector3d(0, 0, 1));
    // Table entries found by their exact values: the explode's colours come from whole bytes, so
    // equal colours are equal doubles, and a shell of many vertex colours stays linear.
    std::map<OdUInt32, OdInt32> colorAt;
    std::map<std::array<double, 3>, OdInt32> doubleAt;
    m->vertexLoops.reserve(mesh.faces.size());
    for (const std::vector<FaceLoopVertex>& face : mesh.faces) {
        std::vector<OdInt32> loop, colors, doubles, normals;
        loop.reserve(face.size());
        for (const FaceLoopVertex& v : face) {
            if (v.vertexIndex < 0 || std::size_t(v.vertexIndex) >= m->points.size())
                throw OdError(eInvalidInput, OD_T("mesh face names a vertex it does not have"));
            // The sign carries edge visibility, which index 0 could not show: vertex 0 gives 1
            // when visible, -1 when hidden.
            loop.push_back(v.visibleEdge ? v.vertexIndex + 1 : -(v.vertexIndex + 1));
            if (m->useColorTable) {
                // The table's size is the place a new colour would take; a known colour keeps its
                // own. Indices 5, 9, 5 give the table 5, 9 and the loop 1, 2, 1.
                const auto [it, added] = colorAt.emplace(OdUInt32(v.colorIndex), OdInt32(m->colorTable.size()));
                if (added) m->colorTable.push_back(OdUInt32(v.colorIndex));
                colors.push_back(it->second + 1);
            }
            if (m->useDoubleColors) {
                const std::array<double, 3> key = {v.red, v.green, v.blue};
                const auto [it, added] = doubleAt.emplace(key, OdInt32(m->doubleColors.size()));
                if (added) m->doubleColors.emplace_back(v.red, v.green, v.blue);
                doubles.push_back(it->second + 1);
            }
            if (m->useNormals) {
                // One normal per point: where faces share a vertex, the last one written wins.
                m->normals[std::size_t(v.vertexIndex)] = v.normal;
                normals.push_back(v.vertexIndex + 1);
            }
        }
        m->vertexLoops.push_back(std::move(loop));
        // Added even for an empty face, so each list in use stays in step with vertexLoops.
        if (m->useColorTable) m->colorIndexLoops.push_back(std::move(colors));
        if (m->useDoubleColors) m->doubleColorIndexLoops.push_back(std::move(doubles));
        if (m->useNormals) m->normalIndexLoops.push_back(std::move(normals));
    }
    m->modified = true;
    element->storeArrays();
    return OdDgElementPtr(element.get());
}

}  // namespace dgn::explode
