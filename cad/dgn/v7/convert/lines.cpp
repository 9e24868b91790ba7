// Lines (3), line strings (4), shapes (6), curves (11), conics (13) and point strings (22).

#include <vector>

#include "geometry/elements.h"
#include "geometry/quaternion.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

// Two or three longs per vertex, and for a point string four orientation longs each.
OdUInt64 pointBytes(bool threeD) { return threeD ? 12 : 8; }

// The vertex linkage adds its fractions (of 32767) to the vertices when it counts as many.
void addFractions(CIsffRawElement& record, std::vector<OdGePoint3d>& points) {
    auto* link = dynamic_cast<CVertexAttrib*>(findLinkage(record.attributes, kVertexLinkage));
    // Nothing is added unless the linkage names exactly as many vertices as were read, so
    // fractions meant for another vertex list are left out. The array's own size is checked too,
    // because vertexCount alone does not show how many fractions there are to index.
    if (!link || link->vertexCount != OdInt16(points.size()) || std::size_t(link->fractions.size()) < points.size())
        return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CVertexFraction& f = link->fractions[int(i)];
        // The floating-point divisor keeps the fraction: 16384 adds about 0.5 and 32767 a full
        // unit. In 2D z is changed as well, but it is dropped when the 2D vertices are made.
        points[i].x += f.x / 32767.0;
        points[i].y += f.y / 32767.0;
        points[i].z += f.z / 32767.0;
    }
}

// The design's dimension picks the class, because the 2D elements take OdGePoint2d vertices; z is
// lost there. An empty vector gives an element without vertices.
template <class Element2d, class Element3d>
OdDgElementPtr multiVertex(const std::vector<OdGePoint3d>& points, bool threeD) {
    if (threeD) {
        OdSmartPtr<Element3d> e = Element3d::createObject();
        for (const OdGePoint3d& p : points) e->addVertex(p);
        return e;
    }
    OdSmartPtr<Element2d> e = Element2d::createObject();
    for (const OdGePoint3d& p : points) e->addVertex(OdGePoint2d(p.x, p.y));
    return e;
}

}  // namespace

// Reads the body strictly in order: a count word, the vertices, then the orientations of a point
// string. A type outside the family gives a null pointer.
OdDgElementPtr convertLinear(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*,
                             bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    const int type = record.getType();
    std::vector<OdGePoint3d> points;
    // A line has no count word: its body starts with the points, and points[0] and points[1] below
    // rely on this 2.
    int count = 2;
    if (type != 3) {
        // Taken as signed 16 bits, so a stored 0xFFFF claims -1 vertices, not 65535.
        const int claimed = OdInt16(in.readWord());
        // The size passed is a vertex's whole share of the body: 8 bytes in a 2D line string, 12 +
        // 16 = 28 in a 3D point string. The result must not be negative, since the cast for
        // resize() would make it a huge size.
        count = body.bounded(claimed, pointBytes(threeD) + (type == 22 ? 16 : 0), context, record, "vertex");
    }
    points.resize(std::size_t(count));
    for (OdGePoint3d& p : points) in.readPoint(p);
    // The orientations follow the last vertex instead of alternating with the vertices, hence the
    // second loop with one orientation() call per vertex. This branch returns before addFractions,
    // so a point string keeps its coordinates as read.
    if (type == 22) {
        // In 2D the four longs are the rotation's [0][0], [0][1], [1][0], [1][1]; in 3D a
        // quaternion in reverse order. Both stay the plain integers.
        OdInt32 o[4];
        const auto orientation = [&in, &o] {
            for (OdInt32& v : o) in.readLong(v);
        };
        if (threeD) {
            OdDgPointString3dPtr e = OdDgPointString3d::createObject();
            for (std::size_t i = 0; i < points.size(); ++i) {
                orientation();
                e->addVertex(points[i], OdDgRotationQuaternion(o[3], o[2], o[1], o[0]));
            }
            return e;
        }
        OdDgPointString2dPtr e = OdDgPointString2d::createObject();
        for (std::size_t i = 0; i < points.size(); ++i) {
            orientation();
            OdGeMatrix2d m;
            m[0][0] = o[0], m[0][1] = o[1], m[1][0] = o[2], m[1][1] = o[3];
            e->addVertex(OdGePoint2d(points[i].x, points[i].y), m);
        }
        return e;
    }
    // Must precede the switch, whose branches pass the coordinates on to the new element.
    addFractions(raw, points);
    switch (type) {
        case 3:
            if (threeD) {
                OdDgLine3dPtr line = OdDgLine3d::createObject();
                line->setStartPoint(points[0]);
                line->setEndPoint(points[1]);
                return line;
            } else {
                OdDgLine2dPtr line = OdDgLine2d::createObject();
                line->setStartPoint(OdGePoint2d(points[0].x, points[0].y));
                line->setEndPoint(OdGePoint2d(points[1].x, points[1].y));
                return line;
            }
        case 4: return multiVertex<OdDgLineString2d, OdDgLineString3d>(points, threeD);
        case 6: return multiVertex<OdDgShape2d, OdDgShape3d>(points, threeD);
        case 11: return multiVertex<OdDgCurve2d, OdDgCurve3d>(points, threeD);
        case 13: return multiVertex<OdDgConic2d, OdDgConic3d>(points, threeD);
        default: return OdDgElementPtr();
    }
}

}  // namespace dgn7
