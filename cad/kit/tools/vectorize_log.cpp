#include "vectorize_log.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cadkit/gi_vectorizer.h"
#include "cadkit/log_drawable.h"

namespace cadkit::tools {

namespace {

using record::GiLog;
using record::Record;
using record::TraitValues;
using record::Value;

// Writes what the simplifier gives as log records, nested as the drawables were, each primitive
// preceded by "set" records for the traits that differ from what the log already says.
class LogWriter : public OdGiGeometrySimplifier {
public:
    LogWriter(GiLog& out, const OdGiBaseVectorizer& vect) : out_(out), vect_(vect) { written_.emplace_back(); }

    void begin(const OdGiDrawable* d, OdUInt32 flags) {
        const std::string name = d->isA() ? d->isA()->name().toUtf8() : std::string("OdGiDrawable");
        out_.add(depth(), "draw")
            .add(Value::word(name))
            .put("h", Value::handle(d->id()))
            .put("flags", Value::hex(flags));
        // A nested drawable starts from its parent's traits, a top-level one from the defaults.
        written_.push_back(written_.size() == 1 ? TraitValues() : written_.back());
        clipBase_.push_back(clips_.size());
    }
    void end() {
        written_.pop_back();
        // The log's "end" pops what the drawable pushed.
        clips_.resize(clipBase_.back());
        clipBase_.pop_back();
        out_.add(depth(), "end");
    }

    void polylineOut(OdInt32 n, const OdGePoint3d* pts) override {
        sync();
        Record& r = out_.add(depth(), "polyline")
                        .put("n", Value::integer(n))
                        .put("normal", Value::word("-"))
                        .put("marker", Value::integer(-1));
        for (OdInt32 i = 0; i < n; ++i) r.add(Value::point(pts[i]));
    }
    void polygonOut(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override {
        sync();
        Record& r = out_.add(depth(), "polygon").put("n", Value::integer(n));
        for (OdInt32 i = 0; i < n; ++i) r.add(Value::point(pts[i]));
    }
    void faceOut(OdInt32 n, const OdInt32* idx, const OdInt32* edges, const OdGeVector3d*) override {
        if (n != 3) return;
        for (int k = 0; k < 3; ++k) {
            verts_.push_back(vertexDataList()[idx[k]]);
            const OdGiVertexData* vd = vertexData();
            if (vd && vd->trueColors() && idx[k] < shellVertices_) vertexColors_.push_back(vd->trueColors()[idx[k]]);
            // A side inside the face stays invisible; a side on the face's edge is drawn as the
            // edge was.
            const bool visible = edges[k] >= 0 && (!edgeVisibility_ || edgeVisibility_[edges[k]] != kOdGiInvisible);
            visibility_.push_back(visible ? 1 : 0);
        }
        if (faceColors_) triangleColors_.push_back(faceColors_[currentFace()]);
    }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
        if (vertices && vertices->trueColors()) {
            // A gradient blends across each face as drawn: triangles of it would blend otherwise.
            sync();
            formatter_.viewportDraw().geometry().shell(nv, verts, faceListSize, faceList, edges, faces, vertices);
            takeFormatted();
            return;
        }
        startShell(nv, edges, faces);
        OdGiGeometrySimplifier::shell(nv, verts, faceListSize, faceList, edges, faces, vertices);
        writeShell();
    }
    void mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
              const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
        startShell(rows * cols, edges, faces);
        OdGiGeometrySimplifier::mesh(rows, cols, verts, edges, faces, vertices);
        writeShell();
    }

    void rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                     const OdGiRasterImage* image, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                     double brightness, double contrast, double fade) override {
        sync();
        formatter_.viewportDraw().geometry().image(origin, u, v, image, boundary, n, transparent, brightness, contrast,
                                                   fade);
        takeFormatted();
    }

private:
    // The records the formatting recorder wrote, moved to this drawable's level.
    void takeFormatted() {
        for (Record& r : formatter_.log().records()) {
            r.depth = depth();
            out_.records().push_back(std::move(r));
        }
        formatter_.log().records().clear();
    }
    static record::RecorderOptions formatterOptions() {
        record::RecorderOptions o;
        o.resolveResources = false;
        o.imagePixels = true;
        return o;
    }

    int depth() const { return static_cast<int>(written_.size()) - 1; }

    void startShell(OdInt32 nv, const OdGiEdgeData* edges, const OdGiFaceData* faces) {
        verts_.clear();
        visibility_.clear();
        vertexColors_.clear();
        triangleColors_.clear();
        shellVertices_ = nv;
        edgeVisibility_ = edges ? edges->visibility() : nullptr;
        faceColors_ = faces ? faces->trueColors() : nullptr;
    }
    // The triangles as one shell, each with its own three vertices.
    void writeShell() {
        if (verts_.empty()) return;
        sync();
        std::vector<std::vector<double>> v;
        std::vector<double> faces, visible(visibility_.begin(), visibility_.end());
        for (std::size_t i = 0; i < verts_.size(); ++i) {
            v.push_back({verts_[i].x, verts_[i].y, verts_[i].z});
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
        if (vertexColors_.size() == verts_.size()) r.put("vertexTrueColors", words(vertexColors_));
    }

    static bool sameClip(const OdGiClipBoundary& a, const OdGiClipBoundary& b) {
        if (a.m_Points.length() != b.m_Points.length()) return false;
        for (int i = 0; i < a.m_Points.length(); ++i)
            if (a.m_Points[i].x != b.m_Points[i].x || a.m_Points[i].y != b.m_Points[i].y) return false;
        return a.m_xInverseBlockRefXForm.isEqualTo(b.m_xInverseBlockRefXForm, OdGeTol(0, 0)) &&
               a.m_xToClipSpace.isEqualTo(b.m_xToClipSpace, OdGeTol(0, 0)) && a.m_vNormal == b.m_vNormal &&
               a.m_dFrontClipZ == b.m_dFrontClipZ && a.m_dBackClipZ == b.m_dBackClipZ &&
               a.m_bClippingFront == b.m_bClippingFront && a.m_bClippingBack == b.m_bClippingBack;
    }
    // pushClip and popClip records until the log's clips are the vectorizer's.
    void syncClips() {
        const std::vector<OdGiClipBoundary>& want = vect_.clipStack();
        std::size_t keep = 0;
        while (keep < clips_.size() && keep < want.size() && sameClip(clips_[keep], want[keep])) ++keep;
        // Only what this drawable pushed can be popped here.
        keep = std::max(keep, clipBase_.empty() ? std::size_t(0) : clipBase_.back());
        for (; clips_.size() > keep; clips_.pop_back()) out_.add(depth(), "popClip");
        for (std::size_t i = clips_.size(); i < want.size(); ++i) {
            const OdGiClipBoundary& b = want[i];
            std::vector<std::vector<double>> pts;
            for (int k = 0; k < b.m_Points.length(); ++k) pts.push_back({b.m_Points[k].x, b.m_Points[k].y});
            out_.add(depth(), "pushClip")
                .put("normal", Value::vector(b.m_vNormal))
                .put("point", Value::point(b.m_ptPoint))
                .put("points", pts.empty() ? Value::word("-") : Value::tuples(std::move(pts)))
                .put("toClip", Value::matrix(b.m_xToClipSpace))
                .put("inverse", Value::matrix(b.m_xInverseBlockRefXForm))
                .put("front", Value::real(b.m_dFrontClipZ))
                .put("back", Value::real(b.m_dBackClipZ))
                .put("clipFront", Value::flag(b.m_bClippingFront))
                .put("clipBack", Value::flag(b.m_bClippingBack))
                .put("drawBoundary", Value::flag(b.m_bDrawBoundary));
            clips_.push_back(b);
        }
    }

    // "set" records for every trait that differs from what the log says now.
    void sync() {
        syncClips();
        const TraitValues& want = vect_.traits();
        TraitValues& have = written_.back();
        auto set = [&](const char* trait, Value v) {
            out_.add(depth(), "set").add(Value::word(trait)).add(std::move(v));
        };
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
        if (!(want.transparency == have.transparency)) set("transparency", Value::transparency(want.transparency));
        have = want;
    }

    GiLog& out_;
    const OdGiBaseVectorizer& vect_;
    // Writes the records of what goes out as it is (gradient shells, images) in the log's form.
    record::GiRecorder formatter_{nullptr, formatterOptions()};
    std::vector<TraitValues> written_;     // what the log says, per nesting level
    std::vector<OdGiClipBoundary> clips_;  // the clips the log has pushed
    std::vector<std::size_t> clipBase_;    // clips_ at each drawable's start
    std::vector<OdGePoint3d> verts_;
    std::vector<OdUInt8> visibility_;
    std::vector<OdCmEntityColor> vertexColors_, triangleColors_;
    OdInt32 shellVertices_ = 0;
    const OdUInt8* edgeVisibility_ = nullptr;
    const OdCmEntityColor* faceColors_ = nullptr;
};

class WritingVectorizer : public OdGiBaseVectorizer {
public:
    LogWriter* writer = nullptr;

protected:
    void beginDrawable(const OdGiDrawable* d, OdUInt32 flags) override { writer->begin(d, flags); }
    void endDrawable(const OdGiDrawable*) override { writer->end(); }
};

}  // namespace

std::string vectorizeLog(const std::string& logText, double deviation) {
    auto log = std::make_shared<const GiLog>(GiLog::fromText(logText));
    const record::LogDrawable drawing(log);
    GiLog out;
    // Views, layer and line-type lines first, so that pages and by-level traits come out as in
    // the original.
    for (const Record& r : log->records())
        if (r.name == "view" || r.name == "layer" || r.name == "linetype") {
            Record copy = r;
            copy.depth = 0;
            out.records().push_back(std::move(copy));
        }
    WritingVectorizer vect;
    LogWriter writer(out, vect);
    vect.writer = &writer;
    vect.setContext(drawing.context());
    vect.setDeviation(deviation);
    writer.setDrawContext(&vect);
    vect.setOutput(&writer);
    for (const OdGiDrawable* d : drawing.drawables()) vect.draw(d);
    return out.toText();
}

OdGeExtents3d logExtents(const std::string& logText) {
    auto log = std::make_shared<const GiLog>(GiLog::fromText(logText));
    const record::LogDrawable drawing(log);
    OdGiFastExtCalc calc;
    calc.setContext(drawing.context());
    for (const OdGiDrawable* d : drawing.drawables()) calc.draw(d);
    return calc.extents();
}

}  // namespace cadkit::tools
