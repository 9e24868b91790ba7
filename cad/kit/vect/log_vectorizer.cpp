/*
 * Writes what a vectorizer draws as log records: each drawable becomes a "draw" and "end" pair
 * with its geometry between them. Before a geometry record goes out, sync() compares the
 * vectorizer's clips and traits with what the log already says and writes the differences, so the
 * records only make sense read in order. begin() and end() must be paired, as they grow and shrink
 * the per-drawable stacks that sync() relies on. Shells and meshes go through the base simplifier,
 * whose faceOut() calls gather triangles for writeShell(), while images, owner draws and shells
 * with vertex colours pass through a formatting recorder.
 */
#include "cadkit/log_vectorizer.h"

#include <algorithm>

#include "cadkit/errors.h"

namespace cadkit::vect {

using record::GiLog;
using record::Record;
using record::TraitValues;
using record::Value;

namespace {

bool sameClip(const OdGiClipBoundary& a, const OdGiClipBoundary& b) {
    // Equal lengths are settled first, so the loop can index b by a's length.
    if (a.m_Points.length() != b.m_Points.length()) return false;
    for (int i = 0; i < a.m_Points.length(); ++i)
        if (a.m_Points[i].x != b.m_Points[i].x || a.m_Points[i].y != b.m_Points[i].y) return false;
    // Zero tolerances make this an exact comparison: a clip that moved by the smallest amount is
    // written anew.
    return a.m_xInverseBlockRefXForm.isEqualTo(b.m_xInverseBlockRefXForm, OdGeTol(0, 0)) &&
           a.m_xToClipSpace.isEqualTo(b.m_xToClipSpace, OdGeTol(0, 0)) && a.m_vNormal == b.m_vNormal &&
           a.m_dFrontClipZ == b.m_dFrontClipZ && a.m_dBackClipZ == b.m_dBackClipZ &&
           a.m_bClippingFront == b.m_bClippingFront && a.m_bClippingBack == b.m_bClippingBack;
}

}  // namespace

// The bottom entry stands for the level outside any drawable. begin() knows a top-level drawable
// by a size of 1, and sync() reads written_.back(), so the stack must not become empty.
LogWriter::LogWriter(GiLog& out, const OdGiBaseVectorizer& vect) : out_(out), vect_(vect) { written_.emplace_back(); }

void LogWriter::begin(const OdGiDrawable* d, OdUInt32 flags) {
    const std::string name = d->isA() ? d->isA()->name().toUtf8() : std::string("OdGiDrawable");
    out_.add(depth(), "draw").add(Value::word(name)).put("h", Value::handle(d->id())).put("flags", Value::hex(flags));
    // A nested drawable starts from its parent's traits, a top-level one from the defaults.
    written_.push_back(written_.size() == 1 ? TraitValues() : written_.back());
    // Clips up to this count were pushed by outer drawables. With two open here and a third pushed
    // inside, end() cuts clips_ back to two and writes no popClip.
    clipBase_.push_back(clips_.size());
}
void LogWriter::end() {
    // This uncovers the parent's traits as last written before the nested drawable, which is the
    // state the log returns to after "end".
    written_.pop_back();
    // The log's "end" pops what the drawable pushed.
    clips_.resize(clipBase_.back());
    clipBase_.pop_back();
    out_.add(depth(), "end");
}

void LogWriter::polylineOut(OdInt32 n, const OdGePoint3d* pts) {
    // Comes before the record, because the geometry is read under the clips and traits the log has
    // set by then.
    sync();
    Record& r = out_.add(depth(), "polyline")
                    .put("n", Value::integer(n))
                    .put("normal", Value::word("-"))
                    .put("marker", Value::integer(-1));
    for (OdInt32 i = 0; i < n; ++i) r.add(Value::point(place(pts[i])));
}
void LogWriter::polygonOut(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) {
    sync();
    Record& r = out_.add(depth(), "polygon").put("n", Value::integer(n));
    for (OdInt32 i = 0; i < n; ++i) r.add(Value::point(place(pts[i])));
}
// Called by the base shell() and mesh() for each triangle. It only gathers; writeShell() writes,
// so that a whole shell becomes one record.
void LogWriter::faceOut(OdInt32 n, const OdInt32* idx, const OdInt32* edges, const OdGeVector3d*) {
    if (n != 3) return;
    for (int k = 0; k < 3; ++k) {
        // The corner is copied out because the simplifier's vertex list is gone once shell() or
        // mesh() returns.
        verts_.push_back(vertexDataList()[idx[k]]);
        const OdGiVertexData* vd = vertexData();
        // A vertex added by triangulation has an index of shellVertices_ or more and no colour in
        // the caller's array. Skipping it leaves vertexColors_ shorter than verts_, which
        // writeShell() checks.
        if (vd && vd->trueColors() && idx[k] < shellVertices_) vertexColors_.push_back(vd->trueColors()[idx[k]]);
        // A side inside the face stays invisible; a side on the face's edge is drawn as the
        // edge was.
        const bool visible = edges[k] >= 0 && (!edgeVisibility_ || edgeVisibility_[edges[k]] != kOdGiInvisible);
        // One flag per side, side k starting at corner k. With no edge visibility given, edges of
        // {0, 1, -1} give 1, 1, 0.
        visibility_.push_back(visible ? 1 : 0);
    }
    // One colour per triangle, so a face cut into several triangles repeats its colour for each.
    if (faceColors_) triangleColors_.push_back(faceColors_[currentFace()]);
}
void LogWriter::shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
                      const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) {
    if (vertices && vertices->trueColors()) {
        // A gradient blends across each face as drawn: triangles of it would blend otherwise.
        sync();
        // A negative nv gives an empty copy here instead of a reversed range; nv itself is passed
        // on unchanged.
        std::vector<OdGePoint3d> placed(verts, verts + std::max<OdInt32>(nv, 0));
        for (OdGePoint3d& p : placed) p = place(p);
        formatter_.viewportDraw().geometry().shell(nv, placed.data(), faceListSize, faceList, edges, faces, vertices);
        takeFormatted();
        return;
    }
    // The edge and face arrays have to be noted before the base call, since faceOut() is given
    // only indices into them. If the base throws, the triangles gathered so far stay unwritten and
    // the next startShell() drops them.
    startShell(nv, edges, faces);
    OdGiGeometrySimplifier::shell(nv, verts, faceListSize, faceList, edges, faces, vertices);
    writeShell();
}
// Returning from here lets the base shell() go on with the next face. The failures are counted and
// only the first one's reason is kept.
void LogWriter::faceNotTriangulated(const OdError& error) {
    std::string why = error.description().toUtf8();
    // A face that spent the triangulator's whole budget goes on as the shell's error: a shell of
    // many such faces would otherwise take as many budgets.
    if (why.find("too complex") != std::string::npos) throw error;
    // The reason is kept without the error code's general message when the description opens with
    // it.
    const std::string prefix = cadkit::messageText(error.code()).toUtf8() + ": ";
    if (why.starts_with(prefix)) why.erase(0, prefix.size());
    if (leftOut_.count++ == 0) leftOut_.why = std::move(why);
}
void LogWriter::mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
                     const OdGiFaceData* faces, const OdGiVertexData* vertices) {
    startShell(rows * cols, edges, faces);
    OdGiGeometrySimplifier::mesh(rows, cols, verts, edges, faces, vertices);
    writeShell();
}

void LogWriter::rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                            const OdGiRasterImage* image, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                            double brightness, double contrast, double fade) {
    sync();
    // Placed as its frame: the origin and the ends of its two sides.
    const OdGePoint3d o = place(origin);
    // Subtracting the placed origin turns each placed end back into a side vector. If place()
    // shifts by (10, 0, 0), origin (1, 1, 0) and u (5, 0, 0) give (16, 1, 0) - (11, 1, 0), which
    // is still (5, 0, 0).
    formatter_.viewportDraw().geometry().image(o, place(origin + u) - o, place(origin + v) - o, image, boundary, n,
                                               transparent, brightness, contrast, fade);
    takeFormatted();
}

void LogWriter::ownerDraw(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdRxObject* od,
                          bool dcAligned, bool allowClipping) {
    sync();
    // An owner draw (an OLE frame) stays one record placed by its frame, for the renderer to paint.
    const OdGePoint3d o = place(origin);
    formatter_.viewportDraw().geometry().ownerDrawDc(o, place(origin + u) - o, place(origin + v) - o, od, dcAligned,
                                                     allowClipping);
    takeFormatted();
}

// The records the formatting recorder wrote, moved to this drawable's level.
void LogWriter::takeFormatted() {
    for (Record& r : formatter_.log().records()) {
        r.depth = depth();
        out_.records().push_back(std::move(r));
    }
    // Without this the next call would append the same, already moved-from records again.
    formatter_.log().records().clear();
}
record::RecorderOptions LogWriter::formatterOptions() {
    record::RecorderOptions o;
    o.resolveResources = false;
    o.imagePixels = true;
    return o;
}

void LogWriter::startShell(OdInt32 nv, const OdGiEdgeData* edges, const OdGiFaceData* faces) {
    verts_.clear();
    visibility_.clear();
    vertexColors_.clear();
    triangleColors_.clear();
    // Kept so that faceOut() can tell the caller's vertices from those added during triangulation.
    shellVertices_ = nv;
    // Both pointers borrow the caller's arrays and are good only during the shell() or mesh() call
    // that set them.
    edgeVisibility_ = edges ? edges->visibility() : nullptr;
    faceColors_ = faces ? faces->trueColors() : nullptr;
}
// The triangles as one shell, each with its own three vertices.
void LogWriter::writeShell() {
    // Without triangles there is no record, and no clips or traits are written for it either.
    if (verts_.empty()) return;
    sync();
    std::vector<std::vector<double>> v;
    std::vector<double> faces, visible(visibility_.begin(), visibility_.end());
    // Vertices are not shared, so the face list just counts up: the second triangle starts at i =
    // 3 and adds {3, 3, 4, 5}. The visibility flags follow the same order, three to a triangle.
    for (std::size_t i = 0; i < verts_.size(); ++i) {
        const OdGePoint3d p = place(verts_[i]);
        v.push_back({p.x, p.y, p.z});
        if (i % 3 == 0) faces.insert(faces.end(), {3, double(i), double(i + 1), double(i + 2)});
    }
    Record& r = out_.add(depth(), "shell")
                    .put("nv", Value::integer(std::int64_t(verts_.size())))
                    .put("verts", Value::tuples(std::move(v)))
                    .put("faces", Value::tuple(std::move(faces)))
                    .put("edgeVisibility", Value::tuple(std::move(visible)));
    auto words = [](const std::vector<OdCmEntityColor>& colors) {
        std::vector<std::string> w;
        for (const OdCmEntityColor& c : colors) w.push_back(Value::color(c).text());
        return Value::list(std::move(w));
    };
    if (!triangleColors_.empty()) r.put("faceTrueColors", words(triangleColors_));
    // Colours are written only when each corner has one, since they are matched to the vertices by
    // position.
    if (vertexColors_.size() == verts_.size()) r.put("vertexTrueColors", words(vertexColors_));
}

// pushClip and popClip records until the log's clips are the vectorizer's.
void LogWriter::syncClips() {
    const std::vector<OdGiClipBoundary>& want = vect_.clipStack();
    // The common start of both stacks stays open. With A, B in the log and A, C wanted, keep is 1,
    // so B is popped and C pushed.
    std::size_t keep = 0;
    while (keep < clips_.size() && keep < want.size() && sameClip(clips_[keep], want[keep])) ++keep;
    // Only what this drawable pushed can be popped here.
    keep = std::max(keep, clipBase_.empty() ? std::size_t(0) : clipBase_.back());
    for (; clips_.size() > keep; clips_.pop_back()) out_.add(depth(), "popClip");
    for (std::size_t i = clips_.size(); i < want.size(); ++i) {
        const OdGiClipBoundary& b = want[i];
        std::vector<std::vector<double>> pts;
        for (int k = 0; k < b.m_Points.length(); ++k) {
            // Without placing, the points go out as they are, together with their matrices. With
            // placing, they are written already transformed, and the matrices below become
            // identity so that a reader does not transform them twice.
            if (!placing_) {
                pts.push_back({b.m_Points[k].x, b.m_Points[k].y});
                continue;
            }
            // The boundary's point in world terms, then where it is placed.
            const OdGePoint3d p =
                place(OdGePoint3d(b.m_Points[k].x, b.m_Points[k].y, 0).transformBy(b.m_xInverseBlockRefXForm));
            pts.push_back({p.x, p.y});
        }
        out_.add(depth(), "pushClip")
            .put("normal", Value::vector(b.m_vNormal))
            .put("point", Value::point(b.m_ptPoint))
            .put("points", pts.empty() ? Value::word("-") : Value::tuples(std::move(pts)))
            .put("toClip", Value::matrix(placing_ ? OdGeMatrix3d() : b.m_xToClipSpace))
            .put("inverse", Value::matrix(placing_ ? OdGeMatrix3d() : b.m_xInverseBlockRefXForm))
            .put("front", Value::real(b.m_dFrontClipZ))
            .put("back", Value::real(b.m_dBackClipZ))
            .put("clipFront", Value::flag(b.m_bClippingFront))
            .put("clipBack", Value::flag(b.m_bClippingBack))
            .put("drawBoundary", Value::flag(b.m_bDrawBoundary));
        // The unplaced boundary is stored, because sameClip() compares it with the vectorizer's
        // own unplaced ones.
        clips_.push_back(b);
    }
}

// "set" records for every trait that differs from what the log says now.
void LogWriter::sync() {
    syncClips();
    const TraitValues& want = vect_.traits();
    // The entry of the innermost open drawable, held by reference so that the last line updates it
    // in place.
    TraitValues& have = written_.back();
    auto set = [&](const char* trait, Value v) { out_.add(depth(), "set").add(Value::word(trait)).add(std::move(v)); };
    if (!(want.trueColor == have.trueColor)) set("trueColor", Value::color(want.trueColor));
    if (!(want.secondaryTrueColor == have.secondaryTrueColor))
        set("secondaryTrueColor", Value::color(want.secondaryTrueColor));
    if (want.layer != have.layer) set("layer", Value::handle(want.layer));
    if (want.lineType != have.lineType) set("lineType", Value::handle(want.lineType));
    if (want.lineTypeScale != have.lineTypeScale) set("lineTypeScale", Value::real(want.lineTypeScale));
    if (want.lineWeight != have.lineWeight) set("lineWeight", Value::integer(want.lineWeight));
    if (want.thickness != have.thickness) set("thickness", Value::real(want.thickness));
    if (want.fillType != have.fillType) set("fillType", Value::integer(want.fillType));
    if (want.drawFlags != have.drawFlags) set("drawFlags", Value::hex(want.drawFlags));
    if (want.material != have.material) set("material", Value::handle(want.material));
    // An empty mapper is a change like any other and is recorded through a null pointer.
    if (want.mapper != have.mapper)
        record::mapperRecord(out_.add(depth(), "set"), want.mapper ? &*want.mapper : nullptr);
    if (!(want.transparency == have.transparency)) set("transparency", Value::transparency(want.transparency));
    // From here the log and the vectorizer agree, so a second sync() without changes writes no
    // trait records.
    have = want;
}

}  // namespace cadkit::vect
