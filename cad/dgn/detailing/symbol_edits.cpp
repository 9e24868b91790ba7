// Moving and turning detailing symbols, and the markers' variants that keep their leader.

#include "detailing/symbol_edits.h"

#include <cmath>

#include "detailing/marker_frame.h"
#include "geometry/elements.h"

namespace dgn::detailing {

namespace {
using Busy = SymbolBusy;

// Null both for a symbol without a cell and for a cell of the other dimension, so the steps below
// treat the two alike: they do nothing, and those with a result answer eOk.
ECell* cellOfDimension(OdDgDetailingSymbolImpl& s, bool threeD) {
    ECell* cell = s.owner();
    return cell && cell->threeD() == threeD ? cell : nullptr;
}

// The 2D translation sits in column 2 and goes to column 3 here. The z row and column keep what a
// new OdGeMatrix3d holds.
OdGeMatrix3d lift(const OdGeMatrix2d& m) {
    OdGeMatrix3d out;
    out[0][0] = m[0][0], out[0][1] = m[0][1], out[0][3] = m[0][2];
    out[1][0] = m[1][0], out[1][1] = m[1][1], out[1][3] = m[1][2];
    return out;
}

// What a marker keeps while its cell moves.
struct Kept {
    // Points are held as read before the move. A null leader means there is none to put back, and
    // start and end count only when hasLine is set.
    OdDgElementId leader, line;
    std::vector<OdGePoint3d> vertices;
    bool hasLine = false;
    OdGePoint3d start, end;
};

// Must run before the cell moves, since the move carries the components along and their old points
// would be lost.
Kept keep(OdDgDetailingSymbolImpl& s, bool threeD) {
    Kept k;
    s.findComponents(false, false);
    const std::vector<OdDgElementId>& roles = s.componentIds();
    // The role list can be shorter than the leader's index, so its size is checked before it is
    // read.
    if (roles.size() > arrowrole::kLeader) k.leader = roles[arrowrole::kLeader];
    if (k.leader.isNotNull()) {
        if (OdDgElementPtr e = k.leader.openElement(OdDg::kForWrite)) {
            // The cast's result is dropped on purpose: it is there to raise the class error while
            // nothing has moved yet.
            if (threeD)
                OdDgLineString3d::cast(e.get());
            else
                OdDgLineString2d::cast(e.get());
            LeaderString leader(k.leader, OdDg::kForRead);
            const OdUInt32 n = leader.count();
            k.vertices.reserve(n);
            for (OdUInt32 i = 0; i < n; ++i) k.vertices.push_back(leader.at(i));
        } else {
            // A leader that cannot be opened is forgotten, so that putBack does not try to write
            // to it.
            k.leader = OdDgElementId();
        }
    }
    if (s.getSymbolType() == kDetailMarker && roles.size() > detailrole::kLine) k.line = roles[detailrole::kLine];
    if (k.line.isNotNull()) {
        if (OdDgElementPtr e = k.line.openElement(OdDg::kForWrite)) {
            if (threeD)
                OdDgLine3d::cast(e.get());
            else
                OdDgLine2d::cast(e.get());
            linePoints(e.get(), k.start, k.end);
            k.hasLine = true;
        }
    }
    return k;
}

// Must run after the cell has moved, because the points are projected onto the marker plane as the
// cell now has it. With a 3D origin moved from (0, 0, 0) to (0, 0, 1), a vertex kept at (6, 5, 3)
// goes back to (6, 5, 1).
void putBack(OdDgDetailingSymbolImpl& s, const Kept& k) {
    ECell* cell = s.owner();
    if (!cell) return;
    auto place = [&](const OdGePoint3d& p) { return projectOntoMarkerPlane(*cell, p); };
    if (k.leader.isNotNull()) {
        LeaderString leader(k.leader, OdDg::kForWrite);
        const OdUInt32 n = leader.count();
        // Bounded by both counts, so neither the leader nor the kept list is read past its end.
        for (OdUInt32 i = 0; i < n && i < k.vertices.size(); ++i) leader.set(i, place(k.vertices[i]));
    }
    if (k.hasLine)
        if (OdDgElementPtr line = k.line.openElement(OdDg::kForWrite))
            setLinePoints(line.get(), cell->threeD(), place(k.start), place(k.end));
    // Marked even when there was no leader or line to restore, unlike a plain symbol's move, which
    // marks only when the components were never found.
    s.setNeedsRelayout(true);
}
}  // namespace

// Columns are measured because they are the images of the axes; the translation column is left
// out. A turn by 60 degrees scaled by 2 has the first column (1, 1.732), of length sqrt(1 + 3) =
// 2.
double matrixScale(const OdGeMatrix3d& m, bool threeD) {
    double s = 0.0;
    const int rows = threeD ? 3 : 2;
    for (int c = 0; c < rows; ++c) {
        double sum = 0.0;
        for (int r = 0; r < rows; ++r) sum += m[r][c] * m[r][c];
        const double l = std::sqrt(sum);
        if (!(l <= s)) s = l;
    }
    return s;
}

void setSymbolOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& origin, bool threeD) {
    ECell* cell = cellOfDimension(symbol, threeD);
    if (!cell) return;
    Busy busy(symbol);
    // The move is relative: from (1, 1) to (3, 4) the cell and its components shift by (2, 3). In
    // 2D the z difference is dropped, so the cell keeps its own z.
    OdGeVector3d d = origin - cell->origin;
    if (!threeD) d.z = 0.0;
    DetailingComponentAccess access(&symbol);
    // The qualified name calls the ECell version directly, with no virtual dispatch to an
    // override.
    cell->ECell::transformBy(OdGeMatrix3d::translation(d));
    if (!symbol.componentsFound()) symbol.setNeedsRelayout(true);
}

OdResult setSymbolTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix2d& m, bool apply) {
    ECell* cell = cellOfDimension(symbol, false);
    if (!cell) return eOk;
    Busy busy(symbol);
    DetailingComponentAccess access(&symbol);
    const OdResult r = cell->setTransformation2d(m, apply);
    // Judged from the matrix and not from the result, so a refused all-zero 2x2 part, of scale 0,
    // still marks the symbol.
    if (matrixScale(lift(m), false) != 1.0) symbol.setNeedsRelayout(true);
    return r;
}

OdResult setSymbolTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix3d& m, bool apply) {
    ECell* cell = cellOfDimension(symbol, true);
    if (!cell) return eOk;
    Busy busy(symbol);
    DetailingComponentAccess access(&symbol);
    const OdResult r = cell->setTransformation(m, apply);
    if (matrixScale(m, true) != 1.0) symbol.setNeedsRelayout(true);
    return r;
}

void setMarkerOrigin(OdDgDetailingSymbolImpl& symbol, const OdGePoint3d& origin, bool threeD) {
    if (!cellOfDimension(symbol, threeD)) return;
    // Comes after the dimension check, as the casts in keep would raise an error for a marker of
    // the other dimension.
    const Kept k = keep(symbol, threeD);
    setSymbolOrigin(symbol, origin, threeD);
    // setSymbolOrigin has put the busy flag back on return, so putBack needs a guard of its own
    // while it writes the leader and line.
    Busy busy(symbol);
    putBack(symbol, k);
}

OdResult setMarkerTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix2d& m, bool apply) {
    if (!cellOfDimension(symbol, false)) return eOk;
    const Kept k = keep(symbol, false);
    const OdResult r = setSymbolTransformation(symbol, m, apply);
    Busy busy(symbol);
    // Runs whatever the result was. After a refusal the old points are simply written back,
    // projected onto the plane the cell still has.
    putBack(symbol, k);
    return r;
}

OdResult setMarkerTransformation(OdDgDetailingSymbolImpl& symbol, const OdGeMatrix3d& m, bool apply) {
    if (!cellOfDimension(symbol, true)) return eOk;
    const Kept k = keep(symbol, true);
    const OdResult r = setSymbolTransformation(symbol, m, apply);
    Busy busy(symbol);
    putBack(symbol, k);
    return r;
}

}  // namespace dgn::detailing

namespace {
// The two overloads let one macro body take either dimension's point; a 2D point gets z 0.
OdGePoint3d point3(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0.0); }
const OdGePoint3d& point3(const OdGePoint3d& p) { return p; }
}  // namespace

// Title texts and section markers move as symbols; arrow and detail markers keep their leader.
#define DGN_EDIT_DEFINITIONS(C, THREE_D, ORIGIN, TRANSFORMATION)                    \
    void C::setOrigin(const SymbolPoint& origin) {                                  \
        assertWriteEnabled();                                                       \
        dgn::detailing::ORIGIN(*symbolImpl(), point3(origin), THREE_D);             \
    }                                                                               \
    OdResult C::setTransformation(const SymbolMatrix& transformation) {             \
        assertWriteEnabled();                                                       \
        return dgn::detailing::TRANSFORMATION(*symbolImpl(), transformation, true); \
    }
// The matrix type picks the 2D or 3D overload of the transformation step, but the flag for
// setOrigin is given by hand. It must match the class, or cellOfDimension answers null and the
// move silently does nothing.
DGN_EDIT_DEFINITIONS(OdDgTitleText2d, false, setSymbolOrigin, setSymbolTransformation)
DGN_EDIT_DEFINITIONS(OdDgTitleText3d, true, setSymbolOrigin, setSymbolTransformation)
DGN_EDIT_DEFINITIONS(OdDgSectionMarker2d, false, setSymbolOrigin, setSymbolTransformation)
DGN_EDIT_DEFINITIONS(OdDgSectionMarker3d, true, setSymbolOrigin, setSymbolTransformation)
DGN_EDIT_DEFINITIONS(OdDgArrowMarker2d, false, setMarkerOrigin, setMarkerTransformation)
DGN_EDIT_DEFINITIONS(OdDgArrowMarker3d, true, setMarkerOrigin, setMarkerTransformation)
DGN_EDIT_DEFINITIONS(OdDgDetailMarker2d, false, setMarkerOrigin, setMarkerTransformation)
DGN_EDIT_DEFINITIONS(OdDgDetailMarker3d, true, setMarkerOrigin, setMarkerTransformation)
#undef DGN_EDIT_DEFINITIONS
