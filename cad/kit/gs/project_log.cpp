// A view that needs its geometry (perspective, front or back clips): the recorded records through
// the vectorizer, cut in eye space and projected onto the page.

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/log_drawable.h"
#include "cadkit/log_vectorizer.h"
#include "device_log.h"

namespace cadkit::gs::detail {

namespace {

using record::GiLog;
using record::Record;

// Device deviation: curves flattened to a quarter of a page unit at the target.
constexpr double kDeviceDeviation = 0.25;
// How far beside a perspective view its geometry is kept, in half fields from its centre: the
// page's own clip cuts the rest.
constexpr double kFieldsKept = 3;

class ProjectingWriter : public vect::LogWriter {
public:
    ProjectingWriter(GiLog& out, const OdGiBaseVectorizer& vect, const Projection& p, const OdGeVector3d& offset)
        : LogWriter(out, vect), p_(p), offset_(offset) {
        setPlacing(true);
        // Every depth limit as a z in its own space: the view's in eye space, its clip
        // boundary's in clip space.
        if (const double hi = p.nearLimit(); !std::isinf(hi)) limits_.push_back({p.worldToEye, hi, true});
        if (const double lo = p.farLimit(); !std::isinf(lo)) limits_.push_back({p.worldToEye, lo, false});
        if (p.perspective && p.halfWidth > 0 && p.halfHeight > 0) {
            // The sides of the camera's pyramid, a few fields wide: what lies near the camera
            // plane out to the side would land unboundedly far from the page. A point's place on
            // the target plane is x·d / (d − z), so each side is a plane in eye space.
            const double d = p.distance, rx = kFieldsKept * p.halfWidth, ry = kFieldsKept * p.halfHeight;
            for (const auto& [axis, sign, reach] :
                 {std::tuple{0, 1.0, rx}, std::tuple{0, -1.0, rx}, std::tuple{1, 1.0, ry}, std::tuple{1, -1.0, ry}}) {
                OdGeMatrix3d side;  // its z: sign·d·x (or y) + reach·z − reach·d, kept at 0 or below
                side.entry[2][0] = axis == 0 ? sign * d : 0;
                side.entry[2][1] = axis == 1 ? sign * d : 0;
                side.entry[2][2] = reach;
                side.entry[2][3] = -reach * d;
                limits_.push_back({side * p.worldToEye, 0, true});
            }
        }
        if (p.clipSpaceFront) limits_.push_back({p.worldToClip, p.clipSpaceFrontZ, true});
        if (p.clipSpaceBack) limits_.push_back({p.worldToClip, p.clipSpaceBackZ, false});
    }

    // While a text draws its glyphs are kept whole: its insertion point decided.
    bool wholeText = false;

    double eyeZ(const OdGePoint3d& world) const { return OdGePoint3d(world).transformBy(p_.worldToEye).z; }
    bool keeps(const OdGePoint3d& world) const { return p_.keeps(world); }

    void polylineOut(OdInt32 n, const OdGePoint3d* pts) override {
        if (wholeText || n < 2) return LogWriter::polylineOut(n, pts);
        // Each segment cut to the slab between the far and near limits; runs that stay joined go
        // out as one polyline.
        std::vector<OdGePoint3d> run;
        auto flush = [&] {
            if (run.size() >= 2) LogWriter::polylineOut(OdInt32(run.size()), run.data());
            run.clear();
        };
        for (OdInt32 i = 0; i + 1 < n; ++i) {
            OdGePoint3d a = pts[i], b = pts[i + 1];
            if (!cut(a, b)) {
                flush();
                continue;
            }
            if (!run.empty() && !(run.back() == a)) flush();
            if (run.empty()) run.push_back(a);
            run.push_back(b);
            if (!(b == pts[i + 1])) flush();
        }
        flush();
    }
    void polygonOut(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal) override {
        if (wholeText) return LogWriter::polygonOut(n, pts, normal);
        std::vector<OdGePoint3d> poly(pts, pts + std::max<OdInt32>(n, 0));
        clipPolygon(poly);
        if (poly.size() >= 3) LogWriter::polygonOut(OdInt32(poly.size()), poly.data(), normal);
    }
    void faceOut(OdInt32 n, const OdInt32* idx, const OdInt32* edges, const OdGeVector3d* normal) override {
        if (wholeText || n != 3) return LogWriter::faceOut(n, idx, edges, normal);
        const OdGePoint3d* v = vertexDataList();
        if (keeps(v[idx[0]]) && keeps(v[idx[1]]) && keeps(v[idx[2]])) return LogWriter::faceOut(n, idx, edges, normal);
        // A triangle the clips cross goes out as the polygon left of it.
        std::vector<OdGePoint3d> poly = {v[idx[0]], v[idx[1]], v[idx[2]]};
        clipPolygon(poly);
        if (poly.size() >= 3) LogWriter::polygonOut(OdInt32(poly.size()), poly.data(), normal);
    }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
        if (vertices && vertices->trueColors()) {
            // A gradient goes on whole: kept when all its vertices are.
            for (OdInt32 i = 0; i < nv; ++i)
                if (!keeps(verts[i])) return;
        }
        LogWriter::shell(nv, verts, faceListSize, faceList, edges, faces, vertices);
    }
    void rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                     const OdGiRasterImage* image, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                     double brightness, double contrast, double fade) override {
        if (!keeps(origin) || !keeps(origin + u) || !keeps(origin + v)) return;
        LogWriter::rasterImage(origin, u, v, image, boundary, n, transparent, brightness, contrast, fade);
    }

protected:
    OdGePoint3d place(const OdGePoint3d& world) const override {
        OdGePoint3d eye = OdGePoint3d(world).transformBy(p_.worldToEye);
        // A point of a kept text or clip behind the camera is held at the near limit.
        if (p_.perspective && eye.z > p_.nearLimit()) eye.z = p_.nearLimit();
        OdGePoint3d page = p_.deviceToPage(p_.eyeToDevice(eye));
        page.z = 0;
        return page + offset_;
    }

private:
    struct Limit {
        OdGeMatrix3d toSpace;
        double bound;
        bool upper;  // inside: z <= bound; else z >= bound
        double z(const OdGePoint3d& world) const { return OdGePoint3d(world).transformBy(toSpace).z; }
    };

    // The segment cut to every limit; false when nothing of it is left.
    bool cut(OdGePoint3d& a, OdGePoint3d& b) const {
        double t0 = 0, t1 = 1;
        for (const Limit& l : limits_) {
            const double za = l.z(a), dz = l.z(b) - za;
            const double f = l.upper ? l.bound - za : za - l.bound;  // ≥ 0 at a
            const double g = l.upper ? -dz : dz;                     // its change along the segment
            if (g == 0) {
                if (f < 0) return false;
                continue;
            }
            const double t = -f / g;
            if (g > 0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
        if (t0 > t1) return false;
        const OdGePoint3d a0 = a;
        const OdGeVector3d d = b - a0;
        if (t0 > 0) a = a0 + d * t0;
        if (t1 < 1) b = a0 + d * t1;
        return true;
    }
    // Sutherland–Hodgman against every limit.
    void clipPolygon(std::vector<OdGePoint3d>& poly) const {
        for (const Limit& l : limits_) {
            if (poly.empty()) return;
            auto in = [&](double z) { return l.upper ? z <= l.bound : z >= l.bound; };
            std::vector<OdGePoint3d> out;
            for (std::size_t i = 0; i < poly.size(); ++i) {
                const OdGePoint3d& a = poly[i];
                const OdGePoint3d& b = poly[(i + 1) % poly.size()];
                const double za = l.z(a), zb = l.z(b);
                if (in(za)) out.push_back(a);
                if (in(za) != in(zb)) out.push_back(a + (b - a) * ((l.bound - za) / (zb - za)));
            }
            poly = std::move(out);
        }
    }

    const Projection& p_;
    OdGeVector3d offset_;
    std::vector<Limit> limits_;
};

class ProjectingVectorizer : public vect::LogVectorizer {
public:
    ProjectingWriter* projecting = nullptr;
    GiLog* out = nullptr;
    const std::function<void(const std::string&)>* warn = nullptr;

    // Draws a top-level or nested drawable. One that fails is taken back out of the page with
    // whatever it wrote and told once, and the drawing goes on: one element never costs the page.
    void drawOrLeaveOut(const OdGiDrawable* d, bool nested) {
        const std::size_t mark = out->records().size();
        // The faces a nested drawable leaves out are told with it, not with its parent.
        vect::LogWriter::FacesLeftOut parents = std::move(projecting->facesLeftOut());
        projecting->facesLeftOut() = {};
        const OdDbStub* id = d->id();
        const std::string element = "element h=" + (id ? id->handle.ascii().toUtf8() : std::string("-"));
        try {
            if (nested)
                drawNestedInPlace(d);
            else
                draw(d);
            if (const auto& left = projecting->facesLeftOut(); left.count > 0)
                tell(element + ": " + std::to_string(left.count) + (left.count == 1 ? " face" : " faces") +
                     " of it not drawn: " + left.why);
        } catch (const OdError& e) {
            out->records().resize(mark);
            tell(element + " was not drawn: " + bare(e));
        }
        projecting->facesLeftOut() = std::move(parents);
    }

protected:
    void drawNestedDrawable(const OdGiDrawable* d) override {
        if (d) drawOrLeaveOut(d, true);
    }

    void textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text, OdInt32 length,
                 bool raw) override {
        const OdGePoint3d origin = OdGePoint3d(0, 0, 0).transformBy(toWorld);
        if (!projecting->keeps(origin)) return;
        projecting->wholeText = true;
        try {
            LogVectorizer::textOut(toWorld, style, text, length, raw);
        } catch (...) {
            projecting->wholeText = false;
            throw;
        }
        projecting->wholeText = false;
    }

private:
    // An error's text without the words of its code.
    static std::string bare(const OdError& e) {
        std::string why = e.description().toUtf8();
        const std::string prefix = cadkit::messageText(e.code()).toUtf8() + ": ";
        if (why.starts_with(prefix)) why.erase(0, prefix.size());
        return why;
    }
    void tell(const std::string& what) {
        if (warn && *warn && told_.insert(what).second) (*warn)(what);
    }

    std::set<std::string> told_;
};

}  // namespace

std::vector<Record> projectedRecords(std::vector<Record> records, const Projection& projection,
                                     const OdGeVector3d& offset, const std::function<void(const std::string&)>& warn) {
    auto log = std::make_shared<GiLog>();
    log->records() = std::move(records);
    const record::LogDrawable drawing(log);
    GiLog out;
    // Each layer and line-type line goes out before the drawable it stood before or in, not all at
    // the top: a "set layer" takes the line told last before it, and a handle told twice (two
    // designs' layers, or a layer whose state changes on the way) must keep its first state for the
    // drawables between.
    const std::vector<Record>& in = log->records();
    std::size_t told = 0;
    auto tellUpTo = [&](std::size_t until) {
        for (; told < until; ++told) {
            const Record& r = in[told];
            if (r.name != "layer" && r.name != "linetype") continue;
            Record copy = r;
            copy.depth = 0;
            out.records().push_back(std::move(copy));
        }
    };
    // A line inside a top-level drawable goes out before all of it: what the drawable writes is the
    // vectorizer's, with no place in it that stands for the line's.
    std::vector<std::size_t> ends, open;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].name == "draw") open.push_back(i);
        if (in[i].name != "end" || open.empty()) continue;
        if (in[open.back()].depth == 0) ends.push_back(i + 1);
        open.pop_back();
    }
    const std::vector<const OdGiDrawable*> drawables = drawing.drawables();
    // A log read otherwise than counted here keeps every line first, as it had them before.
    if (ends.size() != drawables.size()) ends.assign(drawables.size(), in.size());
    ProjectingVectorizer vect;
    ProjectingWriter writer(out, vect, projection, offset);
    vect.writer = &writer;
    vect.projecting = &writer;
    vect.out = &out;
    vect.warn = &warn;
    vect.setContext(drawing.context());
    // Drawing units that a quarter page unit spans at the target.
    const double scale = std::max(std::fabs(projection.ax), std::fabs(projection.ay));
    vect.setDeviation(scale > 0 ? kDeviceDeviation / scale : 0.01);
    writer.setDrawContext(&vect);
    vect.setOutput(&writer);
    for (std::size_t k = 0; k < drawables.size(); ++k) {
        tellUpTo(ends[k]);
        vect.drawOrLeaveOut(drawables[k], false);
    }
    tellUpTo(in.size());
    return std::move(out.records());
}

}  // namespace cadkit::gs::detail
