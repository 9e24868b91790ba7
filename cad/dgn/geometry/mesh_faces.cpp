// Face-loop meshes: their load and store, the face records, the colour tables' compaction and the
// shell face list that drawing takes.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/meshes.h"

using namespace dgn::mesh;

namespace {

// Used here only with an empty list of integers, to remove the set stored under a tag.
SetLayout loopLayout(OdInt32 tag) { return {tag, 1, 1, true, -1, 0, 2, 2, 1, 1}; }

// Layout of a table of doubles: the number of values in an entry, and the tag of the loops that
// point into it.
SetLayout tableLayout(OdInt32 tag, OdInt32 values, OdInt32 indexedBy, OdUInt32 widthCode) {
    return {tag, values, 1, true, 0, indexedBy, 1, widthCode, 0, 0};
}

std::vector<OdGePoint3d> pointsOf(const std::vector<double>& v) {
    std::vector<OdGePoint3d> out;
    out.reserve(v.size() / 3);
    // One or two values left over at the end are dropped: 7 values give 2 points.
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) out.emplace_back(v[i], v[i + 1], v[i + 2]);
    return out;
}

// A per-face list (one table position a face) as loops as long as the faces' vertex loops.
bool perFaceLoops(const std::vector<OdInt32>& perFace, const Loops& vertexLoops, Loops& out) {
    // More entries than faces means the list does not belong to this mesh, which the caller
    // answers with kNotThisMesh. Too few throws instead, but only when a face that has vertices
    // lacks its entry; empty faces need none.
    if (perFace.size() > vertexLoops.size()) return false;
    out.assign(vertexLoops.size(), {});
    for (std::size_t f = 0; f < vertexLoops.size(); ++f) {
        if (vertexLoops[f].empty()) continue;
        if (f >= perFace.size()) throw OdError(eInvalidIndex);
        // The face's one position is repeated for each vertex, so a face of 4 vertices with entry
        // 3 becomes 3, 3, 3, 3 and getFace can read it like a stored per-vertex loop.
        out[f].assign(vertexLoops[f].size(), perFace[f]);
    }
    return true;
}

// The loop values that point past the table, and the table kept to what the loops use.
template <class T>
void compact(std::vector<T>& table, Loops& loops) {
    // Marks for each table entry: -1 unused, 0 used, and later its new position. With the table A,
    // B, C and a loop 3, 1, 3 the marks go from 0, -1, 0 to 0, -1, 1; the table becomes A, C and
    // the loop 2, 1, 2.
    std::vector<OdInt32> renumbered(table.size(), -1);
    for (const auto& l : loops)
        for (OdInt32 v : l) {
            // Loop values count from 1, so 0 and negative values are refused too. Every value is
            // checked in this first pass, before the table or a loop changes, so a throw leaves
            // both as they were.
            if (v < 1 || std::size_t(v) > table.size()) throw OdError(eInvalidIndex);
            renumbered[std::size_t(v - 1)] = 0;
        }
    std::vector<T> kept;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (renumbered[i] == 0) {
            renumbered[i] = static_cast<OdInt32>(kept.size());
            kept.push_back(table[i]);
        }
    // Needs no check of its own: the first pass marked each entry that a loop names, so none of
    // the positions read here is still -1.
    for (auto& l : loops)
        for (OdInt32& v : l) v = renumbered[std::size_t(v - 1)] + 1;
    table = std::move(kept);
}

const std::vector<OdInt32>& loopAt(const Loops& loops, OdUInt32 face) {
    if (face >= loops.size()) throw OdError(eInvalidIndex);
    return loops[face];
}

}  // namespace

void EMeshHeader_FaceLoops::clearArrays() {
    points.clear();
    vertexLoops.clear();
    colorIndexLoops.clear();
    doubleColorIndexLoops.clear();
    normalIndexLoops.clear();
    paramIndexLoops.clear();
    colorTable.clear();
    doubleColors.clear();
    normals.clear();
    params.clear();
    useColorTable = useDoubleColors = useNormals = useParams = false;
}

void EMeshHeader_FaceLoops::copyArraysFrom(const EMeshHeader& other) {
    // The cast is unchecked, so the caller must pass a face-loop mesh.
    const auto& o = static_cast<const EMeshHeader_FaceLoops&>(other);
    points = o.points;
    vertexLoops = o.vertexLoops;
    colorIndexLoops = o.colorIndexLoops;
    doubleColorIndexLoops = o.doubleColorIndexLoops;
    normalIndexLoops = o.normalIndexLoops;
    paramIndexLoops = o.paramIndexLoops;
    colorTable = o.colorTable;
    doubleColors = o.doubleColors;
    normals = o.normals;
    params = o.params;
    useColorTable = o.useColorTable;
    useDoubleColors = o.useDoubleColors;
    useNormals = o.useNormals;
    useParams = o.useParams;
}

// Fills the arrays from the matrices and sets a use flag only once both the table and its loops
// have been read. An answer of kNotThisMesh can come part way, with the arrays read up to then
// still filled.
OdResult EMeshHeader_FaceLoops::loadArrays() {
    clearArrays();
    // Neither coordinates nor vertex loops: a mesh of no faces (an emptied mesh stores neither).
    Rows rows;
    const bool coordinates = readRows(kCoordinates, 1, rows);
    points.reserve(rows.size());
    for (const auto& r : rows) {
        if (r.size() != 1) return kNotThisMesh;
        points.push_back(r[0]);
    }
    // Read before the colours and normals because perFaceLoops shapes its result after the vertex
    // loops.
    const bool loops = readIndexLoops(kVertexLoops, vertexLoops);
    if (coordinates != loops) return kNotThisMesh;

    std::vector<OdInt32> table;
    if (readIntegerTable(kColorTable, table)) {
        colorTable.assign(table.begin(), table.end());
        // Loops with a position for each vertex are tried first; without them a list with one
        // position a face is spread over the vertices. A colour table with neither is refused.
        if (!readIndexLoops(kColorTableLoops, colorIndexLoops)) {
            std::vector<OdInt32> perFace;
            if (!readIntegerTable(kFaceColors, perFace) || !perFaceLoops(perFace, vertexLoops, colorIndexLoops))
                return kNotThisMesh;
        }
        useColorTable = true;
    }
    std::vector<double> values;
    if (readPointTable(kDoubleColors, 3, values)) {
        doubleColors = pointsOf(values);
        // Double colours have no per-face form to fall back on, so a table without loops is
        // refused.
        if (!readIndexLoops(kDoubleColorLoops, doubleColorIndexLoops)) return kNotThisMesh;
        useDoubleColors = true;
    }
    Rows normalRows;
    if (readRows(kNormals, 3, normalRows)) {
        for (const auto& r : normalRows) {
            if (r.size() != 1) return kNotThisMesh;
            normals.emplace_back(r[0].x, r[0].y, r[0].z);
        }
        if (!readIndexLoops(kNormalLoops, normalIndexLoops)) {
            std::vector<OdInt32> perFace;
            if (!readIntegerTable(kFaceNormals, perFace) || !perFaceLoops(perFace, vertexLoops, normalIndexLoops))
                return kNotThisMesh;
        }
        useNormals = true;
    }
    if (readPointTable(kParams, 2, values)) {
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) params.emplace_back(values[i], values[i + 1]);
        if (!readIndexLoops(kParamLoops, paramIndexLoops)) return kNotThisMesh;
        useParams = true;
    }
    return eOk;
}

// Writes the arrays back to their matrices. It also changes the mesh in memory: the two colour
// tables are compacted, so a table position obtained from findColorIndex or findDoubleColor
// earlier may no longer hold.
void EMeshHeader_FaceLoops::storeArrays() {
    writeIndexLoops(vertexLoops, kVertexLoops);
    Rows rows;
    rows.reserve(points.size());
    for (const OdGePoint3d& p : points) rows.push_back({p});
    writeRows(rows, kCoordinates, 1);
    // A set out of use goes with its matrices, so that it does not come back on the next load.
    const std::vector<OdInt32> none;
    if (!useColorTable)
        for (OdInt32 tag : {kColorTableLoops, kColorTable, kFaceColors}) writeIntegers(loopLayout(tag), none);
    if (!useDoubleColors)
        for (OdInt32 tag : {kDoubleColorLoops, kDoubleColors}) writeIntegers(loopLayout(tag), none);
    if (!useNormals)
        for (OdInt32 tag : {kNormalLoops, kNormals, kFaceNormals}) writeIntegers(loopLayout(tag), none);
    if (!useParams)
        for (OdInt32 tag : {kParamLoops, kParams}) writeIntegers(loopLayout(tag), none);
    if (useColorTable) {
        // Must come before the loops are written, since it renumbers them to match the shortened
        // table.
        compactColorTable();
        writeIndexLoops(colorIndexLoops, kColorTableLoops);
        std::vector<OdInt32> table(colorTable.begin(), colorTable.end());
        SetLayout layout = {kColorTable, 1, 1, true, 0, kColorTableLoops, 2, 2, 1, 1};
        writeIntegers(layout, table);
    }
    if (useDoubleColors) {
        compactDoubleColors();
        writeIndexLoops(doubleColorIndexLoops, kDoubleColorLoops);
        std::vector<double> values;
        for (const OdGePoint3d& c : doubleColors) values.insert(values.end(), {c.x, c.y, c.z});
        writeDoubles(tableLayout(kDoubleColors, 3, kDoubleColorLoops, 3), kPoint3dCapacity, values);
    }
    if (useNormals) {
        // Normals are written without compaction. Their loops may hold negative values, which
        // stand for a reversed normal and which compact refuses, and setFace relies on normal i
        // belonging to point i.
        writeIndexLoops(normalIndexLoops, kNormalLoops);
        Rows n;
        n.reserve(normals.size());
        for (const OdGeVector3d& v : normals) n.push_back({OdGePoint3d(v.x, v.y, v.z)});
        writeRows(n, kNormals, 1);
    }
    if (useParams) {
        writeIndexLoops(paramIndexLoops, kParamLoops);
        std::vector<double> values;
        for (const OdGePoint2d& p : params) values.insert(values.end(), {p.x, p.y});
        writeDoubles(tableLayout(kParams, 2, kParamLoops, 2), kPoint2dCapacity, values);
    }
}

void EMeshHeader_FaceLoops::flattenArrays() {
    for (OdGePoint3d& p : points) p.z = 0;
}
void EMeshHeader_FaceLoops::extents(OdGeExtents3d& box) const {
    // Points with a NaN or infinite coordinate are left out, so that one of them cannot spoil the
    // box.
    for (const OdGePoint3d& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) box.addPoint(p);
}
OdResult EMeshHeader_FaceLoops::scaleBy(double factor) {
    for (OdGePoint3d& p : points) p = OdGePoint3d(p.x * factor, p.y * factor, p.z * factor);
    return CDGComplexGeneral::scaleBy(factor);
}
OdResult EMeshHeader_FaceLoops::transformBy(const OdGeMatrix3d& xform) {
    for (OdGePoint3d& p : points) p.transformBy(xform);
    return CDGComplexGeneral::transformBy(xform);
}

// Turns one face's loops into vertex records by looking up each table in use. A set that is out of
// use, or whose loop for this face is empty, leaves its fields in the records untouched.
void EMeshHeader_FaceLoops::getFace(OdUInt32 face, std::vector<OdDgMeshFaceVertex>& out) const {
    if (face >= vertexLoops.size()) throw OdError(eInvalidInput, OdString(u"no such face"));
    static const std::vector<OdInt32> none;
    const auto& colors = useColorTable ? loopAt(colorIndexLoops, face) : none;
    const auto& doubles = useDoubleColors ? loopAt(doubleColorIndexLoops, face) : none;
    const auto& norms = useNormals ? loopAt(normalIndexLoops, face) : none;
    const auto& pars = useParams ? loopAt(paramIndexLoops, face) : none;
    const auto& loop = vertexLoops[face];
    out.resize(loop.size());
    // Turns a loop value that counts from 1 into a table position, ignoring its sign: -3 gives
    // position 2 in a table of 5. A value of 0, one past the table and a loop shorter than the
    // vertex loop all throw. The absolute value is taken in 64 bits because the lowest 32-bit
    // integer has no positive counterpart.
    auto entry = [](const auto& loopValues, std::size_t j, std::size_t tableSize) {
        if (j >= loopValues.size()) throw OdError(eInvalidIndex);
        const OdInt64 v = std::llabs(static_cast<OdInt64>(loopValues[j]));
        if (v < 1 || std::size_t(v) > tableSize) throw OdError(eInvalidIndex);
        return std::size_t(v - 1);
    };
    for (std::size_t j = 0; j < loop.size(); ++j) {
        OdDgMeshFaceVertex& r = out[j];
        const OdInt32 v = loop[j];
        // The sign carries visibility: 5 is the visible vertex 4, -5 the hidden vertex 4.
        r.visible = v >= 1;
        r.vertexIndex = v >= 1 ? v - 1 : -v - 1;
        if (!colors.empty()) r.colorIndex = colorTable[entry(colors, j, colorTable.size())];
        if (!doubles.empty()) r.doubleColor = doubleColors[entry(doubles, j, doubleColors.size())];
        if (!norms.empty()) {
            r.normal = normals[entry(norms, j, normals.size())];
            // A negative loop value uses the same table entry with its direction reversed.
            if (norms[j] < 0) r.normal = -r.normal;
        }
        if (!pars.empty()) r.param = params[entry(pars, j, params.size())];
    }
}

void EMeshHeader_FaceLoops::setFace(OdUInt32 face, const std::vector<OdDgMeshFaceVertex>& vertices,
                                    OdUInt32 elementColor) {
    if (face >= vertexLoops.size()) throw OdError(eInvalidInput, OdString(u"no such face"));
    modified = true;
    // Position of the element's colour in the table, or -1. The colour is added further down only
    // when a vertex without a colour of its own calls for it.
    OdInt32 own = findColorIndex(elementColor);
    OdInt32 noColor = -1;
    const std::size_t n = vertices.size();
    vertexLoops[face].resize(n);
    // Kept as long as the vertex loop, because the checked at(j) further down needs a place for
    // each vertex.
    if (face < normalIndexLoops.size()) normalIndexLoops[face].resize(n);
    if (face < paramIndexLoops.size()) paramIndexLoops[face].resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        const OdDgMeshFaceVertex& r = vertices[j];
        // One is added before the sign is applied, as 0 could not carry one: vertex 0 is stored as
        // 1 when visible and -1 when hidden.
        vertexLoops[face][j] = r.visible ? r.vertexIndex + 1 : -(r.vertexIndex + 1);
        if (!colorIndexLoops.empty()) {
            auto& loop = colorIndexLoops.at(face);
            loop.resize(n);
            // A colour with its top bit set, such as 0xFFFFFFFF, means that the vertex has none;
            // it takes the element's colour.
            if (static_cast<OdInt32>(r.colorIndex) < 0) {
                if (own < 0) {
                    own = static_cast<OdInt32>(colorTable.size());
                    colorTable.push_back(elementColor);
                }
                loop[j] = own + 1;
            } else {
                OdInt32 at = findColorIndex(r.colorIndex);
                if (at < 0) {
                    at = static_cast<OdInt32>(colorTable.size());
                    colorTable.push_back(r.colorIndex);
                }
                loop[j] = at + 1;
            }
        }
        if (!doubleColorIndexLoops.empty()) {
            auto& loop = doubleColorIndexLoops.at(face);
            loop.resize(n);
            const OdGePoint3d& c = r.doubleColor;
            // A component outside 0 to 1, such as 1.5, means no colour. All such vertices share
            // one table entry of -1, -1, -1, which is looked up or added at the first of them.
            if (c.x < 0 || c.x > 1 || c.y < 0 || c.y > 1 || c.z < 0 || c.z > 1) {
                if (noColor < 0) {
                    noColor = findDoubleColor(OdGePoint3d(-1, -1, -1));
                    if (noColor < 0) {
                        noColor = static_cast<OdInt32>(doubleColors.size());
                        doubleColors.emplace_back(-1, -1, -1);
                    }
                }
                loop[j] = noColor + 1;
            } else {
                OdInt32 at = findDoubleColor(c);
                if (at < 0) {
                    at = static_cast<OdInt32>(doubleColors.size());
                    doubleColors.push_back(c);
                }
                loop[j] = at + 1;
            }
        }
        // Normals and params are kept by point, not by face corner: vertex 4 writes normals[4] and
        // the loop value 5. Another face whose loop names the same entry therefore sees the new
        // normal as well, and the last write wins.
        const std::size_t i = static_cast<std::size_t>(std::llabs(static_cast<OdInt64>(r.vertexIndex)));
        if (i < normals.size()) {
            normals[i] = r.normal;
            normalIndexLoops.at(face).at(j) = static_cast<OdInt32>(i + 1);
        }
        if (i < params.size()) {
            params[i] = r.param;
            paramIndexLoops.at(face).at(j) = static_cast<OdInt32>(i + 1);
        }
    }
}

OdUInt32 EMeshHeader_FaceLoops::addFace(const std::vector<OdDgMeshFaceVertex>& vertices, OdUInt32 elementColor) {
    // Taken before the new loop goes in, so it is the position of the new face.
    const OdUInt32 n = count();
    modified = true;
    vertexLoops.emplace_back();
    // Only sets in use get a loop for the new face. This has to precede setFace, which reaches
    // these loops by face number and decides by whether they are empty, not by the use flags.
    if (useColorTable) colorIndexLoops.resize(n + 1);
    if (useDoubleColors) doubleColorIndexLoops.resize(n + 1);
    if (useNormals) normalIndexLoops.resize(n + 1);
    if (useParams) paramIndexLoops.resize(n + 1);
    setFace(n, vertices, elementColor);
    return n;
}

OdUInt32 EMeshHeader_FaceLoops::addPoint(const OdGePoint3d& point) {
    modified = true;
    points.push_back(point);
    // Normals and params grow along with the points because setFace looks them up by point number.
    // The new normal points along +Z until a face sets it.
    if (!normals.empty() || useNormals) normals.emplace_back(0, 0, 1);
    if (!params.empty() || useParams) params.emplace_back(0, 0);
    return static_cast<OdUInt32>(points.size() - 1);
}

OdGePoint3d EMeshHeader_FaceLoops::getPoint(OdUInt32 position) const {
    if (position >= points.size()) throw OdError(eInvalidInput, OdString(u"no such point"));
    return points[position];
}

// Answers a position from 0, or -1 when the colour is absent; loops store that position plus 1.
OdInt32 EMeshHeader_FaceLoops::findColorIndex(OdUInt32 color) const {
    const auto it = std::find(colorTable.begin(), colorTable.end(), color);
    return it == colorTable.end() ? -1 : static_cast<OdInt32>(it - colorTable.begin());
}

OdInt32 EMeshHeader_FaceLoops::findDoubleColor(const OdGePoint3d& c) const {
    for (std::size_t i = 0; i < doubleColors.size(); ++i) {
        const OdGePoint3d& d = doubleColors[i];
        // Each component may differ by up to 1e-10, so 0.5 and 0.50000000005 count as one colour.
        // The first match wins.
        if (std::fabs(d.x - c.x) <= 1e-10 && std::fabs(d.y - c.y) <= 1e-10 && std::fabs(d.z - c.z) <= 1e-10)
            return static_cast<OdInt32>(i);
    }
    return -1;
}

void EMeshHeader_FaceLoops::compactColorTable() { compact(colorTable, colorIndexLoops); }
void EMeshHeader_FaceLoops::compactDoubleColors() { compact(doubleColors, doubleColorIndexLoops); }

// Appends each usable face as its vertex count followed by vertex positions from 0, and answers
// how many faces were dropped. With 4 points, the loop 1, -2, 3 adds 3, 0, 1, 2: the visibility
// signs are lost. The list is not cleared first.
OdUInt32 EMeshHeader_FaceLoops::shellFaceList(std::vector<OdInt32>& list, std::vector<OdUInt32>* faces) const {
    OdUInt32 dropped = 0;
    const OdInt64 n = static_cast<OdInt64>(points.size());
    for (std::size_t f = 0; f < vertexLoops.size(); ++f) {
        const auto& loop = vertexLoops[f];
        // Empty faces are skipped without being counted as dropped.
        if (loop.empty()) continue;
        bool good = true;
        for (OdInt32 v : loop) {
            const OdInt64 at = std::llabs(static_cast<OdInt64>(v)) - 1;
            // One vertex that is 0 or past the points drops the whole face: with 4 points, a loop
            // holding 9 adds nothing to the list.
            if (at < 0 || at >= n) good = false;
        }
        if (!good) {
            ++dropped;
            continue;
        }
        list.push_back(static_cast<OdInt32>(loop.size()));
        for (OdInt32 v : loop) list.push_back(static_cast<OdInt32>(std::llabs(static_cast<OdInt64>(v)) - 1));
        // Skipped and dropped faces shift the numbering, so this records which mesh face each
        // listed one came from: if face 0 is empty and face 1 is usable, the first entry is 1.
        if (faces) faces->push_back(static_cast<OdUInt32>(f));
    }
    return dropped;
}
