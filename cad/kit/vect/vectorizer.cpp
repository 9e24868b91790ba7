/*
 * Runs drawables through their draw protocol and passes the model-space primitives they emit to a
 * conveyor output in world coordinates. One implementation object holds the shared state (traits,
 * transform stack, clip stack, view), and the traits, geometry, viewport and draw facets are thin
 * fronts on it that can be queried for one another. A draw saves that state, lets the drawable set
 * its traits and then emit geometry, which is mapped through the top of the transform stack, and
 * finally puts the state back, also when an exception passes through. Text takes a longer path: it
 * is laid out in its own plane, and a sink maps the glyphs to the world for the same output. The
 * output, context and view are set beforehand; with no output set, geometry is dropped.
 */
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/gi_vectorizer.h"
#include "cadkit/text_layout.h"

using cadkit::record::TraitValues;

namespace {

// The count is 64 bits wide so that signed counts, unsigned counts and the row-by-column product
// of a mesh all arrive without wrapping. A null pointer passes when the count is zero. Callers run
// this before sizing a vector by the count, since a negative one would turn into a huge size
// there.
void checkPoints(OdInt64 n, const void* pts) {
    if (n < 0 || (n > 0 && !pts)) throw OdError(eInvalidInput, OD_T("negative vertex count or no vertices"));
}

// Two radius vectors at right angles in the plane of the normal, the first along `start`.
void radiusVectors(const OdGeVector3d& normal, const OdGeVector3d& start, double radius, OdGeVector3d& u,
                   OdGeVector3d& v) {
    OdGeVector3d n = normal;
    // A zero normal would not survive normalizing, so the Z axis stands in for it.
    if (n.isZeroLength()) n = OdGeVector3d::kZAxis;
    n.normalize();
    // Taking away the part of `start` along the normal leaves its projection on the plane. With
    // normal (0,0,1), start (3,0,4) and radius 2, the dot product is 4, u becomes (3,0,0) and then
    // (2,0,0), and v is (0,2,0).
    u = start - n * start.dotProduct(n);
    // A start that is zero or parallel to the normal leaves nothing after the projection, so a
    // perpendicular is picked instead.
    if (u.isZeroLength()) u = n.perpVector();
    u = u.normal() * radius;
    v = n.crossProduct(u);
}

}  // namespace

class OdGiBaseVectorizer::Impl {
public:
    explicit Impl(OdGiBaseVectorizer& owner)
        : owner_(owner), traits_(*this), geometry_(*this), viewport_(*this), draw_(*this) {}

    OdRxObject* facetFor(const OdRxClass* cls);

    // Holds no values of its own: setters and getters work on the shared trait values, which lets
    // run() save and restore the traits by copying one struct.
    class Traits : public OdStaticRxObject<OdGiSubEntityTraits> {
    public:
        explicit Traits(Impl& v) : v_(v) {}
        OdRxObject* queryX(const OdRxClass* cls) const override {
            // The facet's own interfaces are tried first, then its siblings through facetFor, so a
            // drawable holding one facet can reach the others.
            if (OdRxObject* self = OdGiSubEntityTraits::queryX(cls)) return self;
            return v_.facetFor(cls);
        }
        void setTrueColor(const OdCmEntityColor& c) override { t().trueColor = c; }
        OdCmEntityColor trueColor() const override { return t().trueColor; }
        void setSecondaryTrueColor(const OdCmEntityColor& c) override { t().secondaryTrueColor = c; }
        OdCmEntityColor secondaryTrueColor() const override { return t().secondaryTrueColor; }
        void setLayer(OdDbStub* id) override { t().layer = id; }
        OdDbStub* layer() const override { return t().layer; }
        void setLineType(OdDbStub* id) override { t().lineType = id; }
        OdDbStub* lineType() const override { return t().lineType; }
        void setLineTypeScale(double s) override { t().lineTypeScale = s; }
        double lineTypeScale() const override { return t().lineTypeScale; }
        void setLineWeight(OdDb_LineWeight w) override { t().lineWeight = w; }
        OdDb_LineWeight lineWeight() const override { return t().lineWeight; }
        void setThickness(double th) override { t().thickness = th; }
        double thickness() const override { return t().thickness; }
        void setFillType(OdGiFillType f) override { t().fillType = f; }
        OdGiFillType fillType() const override { return t().fillType; }
        void setDrawFlags(OdUInt32 f) override { t().drawFlags = f; }
        OdUInt32 drawFlags() const override { return t().drawFlags; }
        void setMaterial(OdDbStub* id) override { t().material = id; }
        OdDbStub* material() const override { return t().material; }
        // Copies the mapper, so the caller's object need not outlive the call; null clears it.
        void setMapper(const OdGiMapper* m) override {
            if (m)
                t().mapper = *m;
            else
                t().mapper.reset();
        }
        // Points into the current trait values, so what it shows changes or goes away with the
        // next setMapper, or when run() puts the saved traits back.
        const OdGiMapper* mapper() const override { return t().mapper ? &*t().mapper : nullptr; }
        void setTransparency(const OdCmTransparency& tr) override { t().transparency = tr; }
        OdCmTransparency transparency() const override { return t().transparency; }
        void setPlotStyleName(OdDbPlotStyleNameType type, OdDbStub* id) override {
            t().plotStyleNameType = type;
            t().plotStyleNameId = id;
        }
        OdDbPlotStyleNameType plotStyleNameType() const override { return t().plotStyleNameType; }
        OdDbStub* plotStyleNameId() const override { return t().plotStyleNameId; }
        // Only the pointer is kept, so whatever it points to must stay alive as long as the traits
        // may be read.
        void setLineStyleModifiers(const void* m) override { t().lineStyleModifiers = m; }
        const void* lineStyleModifiers() const override { return t().lineStyleModifiers; }

    private:
        TraitValues& t() const { return v_.traits_values_; }
        Impl& v_;
    };

    // Maps model coordinates through the current transform and hands the result to the output.
    // Where a method checks its arguments it does so before looking for an output, so bad input
    // throws even when nothing would be drawn.
    class Geometry : public OdStaticRxObject<OdGiViewportGeometry> {
    public:
        explicit Geometry(Impl& v) : v_(v) {}
        OdRxObject* queryX(const OdRxClass* cls) const override {
            if (OdRxObject* self = OdGiViewportGeometry::queryX(cls)) return self;
            return v_.facetFor(cls);
        }
        void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal, OdInt32 marker) override {
            checkPoints(n, pts);
            const std::vector<OdGePoint3d> w = v_.world(n, pts);
            const OdGeVector3d wn = normal ? v_.worldVector(*normal) : OdGeVector3d();
            if (auto* o = v_.output_) o->polyline(n, w.data(), normal ? &wn : nullptr, marker);
        }
        void polygon(OdInt32 n, const OdGePoint3d* pts) override {
            checkPoints(n, pts);
            const std::vector<OdGePoint3d> w = v_.world(n, pts);
            if (auto* o = v_.output_) o->polygon(n, w.data(), nullptr);
        }
        void circle(const OdGePoint3d& c, double r, const OdGeVector3d& normal) override {
            OdGeVector3d u, v;
            // Any start direction in the plane will do, since the whole circle is drawn.
            radiusVectors(normal, normal.perpVector(), r, u, v);
            v_.arc(c, u, v, 0, 2 * M_PI, kOdGiArcSimple, true);
        }
        void circle(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3) override {
            OdGeCircArc3d a;
            a.set(p1, p2, p3);
            circle(a.center(), a.radius(), a.normal());
        }
        void circularArc(const OdGePoint3d& c, double r, const OdGeVector3d& normal, const OdGeVector3d& start,
                         double sweep, OdGiArcType type) override {
            OdGeVector3d u, v;
            // The caller's start vector need be neither of unit length nor exactly in the plane;
            // only its projection's direction counts.
            radiusVectors(normal, start, r, u, v);
            v_.arc(c, u, v, 0, sweep, type, false);
        }
        void circularArc(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                         OdGiArcType type) override {
            OdGeCircArc3d a;
            a.set(p1, p2, p3);
            OdGeVector3d u, v;
            radiusVectors(a.normal(), a.refVec(), a.radius(), u, v);
            v_.arc(a.center(), u, v, a.startAng(), a.endAng(), type, false);
        }
        void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* ends, OdGiArcType type) override {
            const OdGeMatrix3d& m = v_.current();
            OdGeEllipArc3d w;
            // The axes are mapped at full length, so the new radii are simply the lengths of the
            // images. A major radius of 3 along x under a doubling of x gives the vector (6,0,0)
            // and the radius 6.
            w.set(m * arc.center(), m * (arc.majorAxis() * arc.majorRadius()),
                  m * (arc.minorAxis() * arc.minorRadius()), (m * (arc.majorAxis() * arc.majorRadius())).length(),
                  (m * (arc.minorAxis() * arc.minorRadius())).length(), arc.startAng(), arc.endAng());
            // A shear or unequal scale can leave the mapped axes no longer at right angles, which
            // an ellipse's axes have to be.
            w.orthogonalizeAxes();
            OdGePoint3d we[2];
            if (ends) we[0] = m * ends[0], we[1] = m * ends[1];
            if (auto* o = v_.output_) o->ellipArc(w, ends ? we : nullptr, type, nullptr);
        }
        void nurbs(const OdGeNurbCurve3d& c) override {
            OdArray<OdGePoint3d> poles;
            OdArray<double> weights;
            for (int i = 0; i < c.numControlPoints(); ++i) {
                // Mapping the control points of a NURBS curve by an affine transform maps the
                // whole curve, so degree, knots and weights carry over as they are. For a
                // non-rational curve the weight array stays empty.
                poles.append(v_.current() * c.controlPointAt(i));
                if (c.isRational()) weights.append(c.weightAt(i));
            }
            const OdGeNurbCurve3d w(c.degree(), c.knots(), poles, weights, c.isPeriodic());
            if (auto* o = v_.output_) o->nurbs(w);
        }
        void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
                   const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
            checkPoints(nv, verts);
            checkPoints(faceListSize, faceList);
            const std::vector<OdGePoint3d> w = v_.world(nv, verts);
            if (auto* o = v_.output_) o->shell(nv, w.data(), faceListSize, faceList, edges, faces, vertices);
        }
        void mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
                  const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
            // The signs are tested one by one because two negatives would give a positive product:
            // -2 by -3 looks like 6 vertices.
            if (rows < 0 || cols < 0) throw OdError(eInvalidInput, OD_T("negative mesh size"));
            // Widened before multiplying: 50000 by 50000 is 2,500,000,000, more than a 32-bit
            // signed integer holds.
            const OdInt64 nv = OdInt64(rows) * cols;
            checkPoints(nv, verts);
            const std::vector<OdGePoint3d> w = v_.world(nv, verts);
            if (auto* o = v_.output_) o->mesh(rows, cols, w.data(), edges, faces, vertices);
        }
        void text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir, double height,
                  double width, double oblique, const OdString& msg) override {
            OdGiTextStyle style;
            // The context's default style supplies what the arguments don't, such as the font, so
            // it has to be fetched before the size, width and angle overwrite their fields.
            if (OdGiContext* c = v_.context_) c->getDefaultTextStyle(style);
            style.setTextSize(height);
            style.setXScale(width > 0 ? width : 1.0);
            style.setObliquingAngle(oblique);
            v_.text(pos, normal, dir, msg.c_str(), msg.getLength(), true, style);
        }
        void text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir, const OdChar* msg,
                  OdInt32 length, bool raw, const OdGiTextStyle* style) override {
            // A length of -1 is let through to the layout, but not with a null message; null is
            // accepted only with length 0, which draws nothing.
            if (length < -1 || (!msg && length != 0)) throw OdError(eInvalidInput, OD_T("bad text length"));
            OdGiTextStyle s;
            if (style)
                s = *style;
            else if (OdGiContext* c = v_.context_)
                c->getDefaultTextStyle(s);
            v_.text(pos, normal, dir, msg, length, raw, s);
        }
        void xline(const OdGePoint3d& p1, const OdGePoint3d& p2) override { v_.line(p1, p2); }
        void ray(const OdGePoint3d& p1, const OdGePoint3d& p2) override { v_.line(p1, p2); }
        void draw(const OdGiDrawable* d) override {
            // Goes by way of the owner, which by default leads back into run() as a nested draw.
            // Null is ignored here, whereas the owner's draw() throws on it.
            if (d) v_.owner_.drawNestedDrawable(d);
        }
        void pushModelTransform(const OdGeVector3d& normal) override {
            pushModelTransform(OdGeMatrix3d::planeToWorld(normal));
        }
        // Each entry is the full model-to-world product, so the top alone is enough to map a
        // point, and the matrix pushed last acts on it first. After a move by 10 in x and then a
        // scale by 2, the point x = 1 becomes 2 and then 12.
        void pushModelTransform(const OdGeMatrix3d& m) override { v_.transforms_.push_back(v_.current() * m); }
        void popModelTransform() override {
            // A drawable can pop only what was pushed since its run began; further pops do
            // nothing, which keeps the caller's transforms in place.
            if (v_.transforms_.size() > v_.transformBase_) v_.transforms_.pop_back();
        }
        OdGeMatrix3d getModelToWorldTransform() const override { return v_.current(); }
        OdGeMatrix3d getWorldToModelTransform() const override {
            try {
                return v_.current().inverse();
            } catch (const OdError&) {
                // A transform that cannot be inverted, such as one that flattens space, yields the
                // identity instead of an exception in the middle of a drawable's code.
                return OdGeMatrix3d::kIdentity;
            }
        }
        void pushClipBoundary(OdGiClipBoundary* b) override {
            if (!b) throw OdError(eInvalidInput, OD_T("no clip boundary"));
            // Kept in world terms: the clip plane maps to the world through the transform current now.
            OdGiClipBoundary w = *b;
            w.m_xInverseBlockRefXForm = v_.current() * b->m_xInverseBlockRefXForm;
            // Read from right to left: a world point is first taken back to model space and from
            // there to clip space.
            w.m_xToClipSpace = b->m_xToClipSpace * getWorldToModelTransform();
            v_.clips_.push_back(std::move(w));
        }
        void popClipBoundary() override {
            // Stops at the running drawable's base, as popModelTransform does.
            if (v_.clips_.size() > v_.clipBase_) v_.clips_.pop_back();
        }
        void image(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdGiRasterImage* img,
                   const OdGePoint2d* boundary, OdUInt32 n, bool transparent, double brightness, double contrast,
                   double fade) override {
            if (!img) throw OdError(eInvalidInput, OD_T("no image"));
            const OdGeMatrix3d& m = v_.current();
            if (auto* o = v_.output_)
                o->rasterImage(m * origin, m * u, m * v, img, boundary, n, transparent, brightness, contrast, fade);
        }
        void setExtents(const OdGePoint3d* ext) override {
            if (!ext) throw OdError(eInvalidInput);
            OdGeExtents3d box;
            box.addPoint(ext[0]);
            box.addPoint(ext[1]);
            // Mapping the two corners alone is not enough. The box from (0,0,0) to (2,1,0) turned
            // 90 degrees about Z has its corners at (0,0,0) and (-1,2,0), which are not a minimum
            // and a maximum; the enclosing box runs from (-1,0,0) to (0,2,0).
            box.transformBy(v_.current());
            const OdGePoint3d w[2] = {box.minPoint(), box.maxPoint()};
            if (auto* o = v_.output_) o->setExtents(w);
        }
        // Eye geometry goes to the world through the view; device geometry has no world place
        // without a device, and goes on unchanged.
        void polylineEye(OdUInt32 n, const OdGePoint3d* pts) override { v_.eye(n, pts, false); }
        void polygonEye(OdUInt32 n, const OdGePoint3d* pts) override { v_.eye(n, pts, true); }
        void polylineDc(OdUInt32 n, const OdGePoint3d* pts) override {
            checkPoints(n, pts);
            if (auto* o = v_.output_) o->polyline(OdInt32(n), pts);
        }
        void polygonDc(OdUInt32 n, const OdGePoint3d* pts) override {
            checkPoints(n, pts);
            if (auto* o = v_.output_) o->polygon(OdInt32(n), pts);
        }
        void rasterImageDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                           const OdGiRasterImage* img, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                           double brightness, double contrast, double fade) override {
            if (!img) throw OdError(eInvalidInput, OD_T("no image"));
            if (auto* o = v_.output_)
                o->rasterImage(origin, u, v, img, boundary, n, transparent, brightness, contrast, fade);
        }
        void ownerDrawDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdRxObject* od,
                         bool dcAligned, bool allowClipping) override {
            if (auto* o = v_.output_) o->ownerDraw(origin, u, v, od, dcAligned, allowClipping);
        }

    private:
        Impl& v_;
    };

    class Viewport : public OdStaticRxObject<cadkit::record::ViewViewport> {
    public:
        explicit Viewport(Impl& v) : OdStaticRxObject<cadkit::record::ViewViewport>(v.view_, v.geometry_), v_(v) {}
        OdRxObject* queryX(const OdRxClass* cls) const override {
            if (OdRxObject* self = OdGiViewport::queryX(cls)) return self;
            return v_.facetFor(cls);
        }

    private:
        Impl& v_;
    };

    // The object handed to both worldDraw and viewportDraw. It gives out references to the shared
    // facets, so traits set through it govern the geometry that follows.
    class Draw : public OdStaticRxObject<OdGiViewportDraw> {
    public:
        explicit Draw(Impl& v) : v_(v) {}
        OdRxObject* queryX(const OdRxClass* cls) const override {
            if (OdRxObject* self = OdGiViewportDraw::queryX(cls)) return self;
            return v_.facetFor(cls);
        }
        OdGiViewportGeometry& geometry() const override { return v_.geometry_; }
        OdGiSubEntityTraits& subEntityTraits() const override { return v_.traits_; }
        OdGiContext* context() const override { return v_.context_; }
        OdGiRegenType regenType() const override { return v_.regenType_; }
        bool regenAbort() const override { return false; }
        // The draw's deviation is in model units: the world deviation over the transform's scale.
        double deviation(OdGiDeviationType type, const OdGePoint3d& p) const override {
            const double s = v_.current().scale();
            const double d = v_.worldDeviation(type, p);
            // With a world deviation of 0.01 under a scale of 4, the model deviation is 0.0025. A
            // zero or non-finite scale, or a quotient that overflows or sinks to zero, falls back
            // to the world value, so the result is always positive.
            return std::isfinite(s) && s > 0 && std::isfinite(d / s) && d / s > 0 ? d / s : d;
        }
        OdGiViewport& viewport() const override { return v_.viewport_; }

    private:
        Impl& v_;
    };

    // The reference may point into the stack, so it holds only until the next push or pop; copy
    // the matrix if drawing can happen in between.
    const OdGeMatrix3d& current() const { return transforms_.empty() ? OdGeMatrix3d::kIdentity : transforms_.back(); }
    // The count must already have been checked by checkPoints.
    std::vector<OdGePoint3d> world(OdInt64 n, const OdGePoint3d* pts) const {
        std::vector<OdGePoint3d> w(static_cast<std::size_t>(n));
        const OdGeMatrix3d& m = current();
        for (OdInt64 i = 0; i < n; ++i) w[std::size_t(i)] = m * pts[i];
        return w;
    }
    OdGeVector3d worldVector(const OdGeVector3d& v) const { return current() * v; }
    OdGeMatrix3d eyeToWorld() const { return viewport_.getEyeToWorldTransform(); }
    // The setter stores any value, so the filter sits here: zero, negative, infinite and NaN
    // deviations become 0.01.
    double worldDeviation() const { return std::isfinite(deviation_) && deviation_ > 0 ? deviation_ : 0.01; }

    // An arc c + u cos t + v sin t (u, v at right angles, model units) for t in [t0, t0 + sweep].
    void arc(const OdGePoint3d& c, const OdGeVector3d& u, const OdGeVector3d& v, double t0, double sweep,
             OdGiArcType type, bool full) {
        auto* o = output_;
        if (!o) return;
        const OdGeMatrix3d& m = current();
        const OdGePoint3d wc = m * c;
        const OdGeVector3d wu = m * u, wv = m * v;
        // A circle stays a circle only under a rotation, move, mirror or uniform scale; any other
        // transform sends it on as an ellipse below.
        if (m.isUniScaledOrtho()) {
            const double r = wu.length();
            // Taken from the mapped radius vectors instead of mapping a normal, so the sweep still
            // runs from wu towards wv after a mirror. Mirroring x turns (1,0,0) and (0,1,0) into
            // (-1,0,0) and (0,1,0), and the normal comes out as (0,0,-1).
            OdGeVector3d n = wu.crossProduct(wv);
            if (n.isZeroLength()) n = OdGeVector3d::kZAxis;
            n.normalize();
            if (full) {
                o->circle(wc, r, n, nullptr);
            } else {
                // The output wants a direction where the arc begins, so t0 is folded into it: at
                // t0 = pi/2 the arc starts along wv.
                OdGeVector3d start = wu * std::cos(t0) + wv * std::sin(t0);
                // With a zero radius there is no direction to normalize, and the zero vector goes
                // on as it is.
                if (!start.isZeroLength()) start.normalize();
                o->circularArc(wc, r, n, start, sweep, type, nullptr);
            }
            return;
        }
        OdGeEllipArc3d e;
        // The ellipse takes an end angle, not a sweep, hence the sum; a full circle ignores the
        // sweep and closes after 2 pi.
        e.set(wc, wu, wv, wu.length(), wv.length(), t0, full ? t0 + 2 * M_PI : t0 + sweep);
        // Doubling x turns the perpendicular pair (1,1,0) and (-1,1,0) into (2,1,0) and (-2,1,0),
        // whose dot product is -3, so the axes must be made perpendicular again.
        e.orthogonalizeAxes();
        o->ellipArc(e, nullptr, full ? kOdGiArcSimple : type, nullptr);
    }
    void line(const OdGePoint3d& a, const OdGePoint3d& b) {
        const OdGePoint3d p[2] = {a, b};
        // Sent through the geometry facet so that the current transform is applied there, once.
        geometry_.polyline(2, p, nullptr, -1);
    }
    void eye(OdUInt32 n, const OdGePoint3d* pts, bool closed) {
        checkPoints(n, pts);
        // The view alone places eye geometry; the model transform stack plays no part.
        const OdGeMatrix3d m = eyeToWorld();
        std::vector<OdGePoint3d> w(n);
        for (OdUInt32 i = 0; i < n; ++i) w[i] = m * pts[i];
        if (!output_) return;
        if (closed)
            output_->polygon(OdInt32(n), w.data());
        else
            output_->polyline(OdInt32(n), w.data());
    }
    void text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir, const OdChar* msg,
              OdInt32 length, bool raw, const OdGiTextStyle& style) {
        // Written as a negated comparison so that a NaN text size is dropped along with zero and
        // negative ones.
        if (!msg || length == 0 || !(style.textSize() > 0)) return;
        OdGeVector3d z = normal.isZeroLength() ? OdGeVector3d::kZAxis : normal.normal();
        // Makes the baseline direction perpendicular to the normal. A direction that is zero or
        // along the normal leaves no baseline, and that throws, whereas a zero normal is replaced
        // by Z.
        OdGeVector3d x = dir - z * dir.dotProduct(z);
        if (x.isZeroLength()) throw OdError(eInvalidInput, OD_T("a text's direction is zero"));
        x.normalize();
        const OdGeVector3d y = z.crossProduct(x);
        OdGeMatrix3d plane;
        plane.setCoordSystem(pos, x, y, z);
        // The plane matrix takes text coordinates, x along the baseline, to the model, and the
        // current transform takes them on to the world.
        owner_.textOut(current() * plane, style, msg, length, raw);
    }

    // The draw protocol.
    void run(const OdGiDrawable* d, bool topLevel) {
        // Everything that restore puts back is captured before the drawable gets control. Nested
        // runs each keep their own copies in these locals, so the C++ call stack serves as the
        // stack of saved states.
        const TraitValues saved = traits_values_;
        const std::size_t savedTransformBase = transformBase_, savedClipBase = clipBase_;
        const std::size_t transforms = transforms_.size(), clips = clips_.size();
        const OdGiDrawable* savedDrawable = drawable_;
        // A top-level drawable starts from default traits; a nested one inherits those its parent
        // has set so far.
        if (topLevel) traits_values_ = TraitValues();
        // Raising the bases to the present stack sizes bars the drawable from popping entries that
        // belong to its callers.
        transformBase_ = transforms;
        clipBase_ = clips;
        drawable_ = d;
        bool begun = false;
        auto restore = [&] {
            // Pops stop at the base, so a size that differs here means pushes left open. A run
            // adds at most one to the count, however many entries remain.
            if (transforms_.size() != transforms || clips_.size() != clips) ++unbalanced_;
            transforms_.resize(transforms);
            clips_.resize(clips);
            transformBase_ = savedTransformBase;
            clipBase_ = savedClipBase;
            traits_values_ = saved;
            drawable_ = savedDrawable;
            --depth_;
            // Called only if beginDrawable returned, which keeps the two paired. It comes after
            // the restoring, so currentDrawable() and traits() already give the parent's values
            // inside it.
            if (begun) owner_.endDrawable(d);
        };
        ++depth_;
        try {
            // The attributes come first because they both fill the traits and return the flags, so
            // beginDrawable can already see the traits.
            const OdUInt32 flags = d->setAttributes(&traits_);
            owner_.beginDrawable(d, flags);
            begun = true;
            // An invisible drawable still gets its begin and end calls but emits nothing. When
            // worldDraw returns true the drawable is finished; false asks for the
            // viewport-dependent pass.
            if (!(flags & kDrawableIsInvisible) && !d->worldDraw(&draw_)) d->viewportDraw(&draw_);
        } catch (...) {
            restore();
            throw;
        }
        // Kept outside the try block so that an exception from endDrawable cannot make restore run
        // a second time.
        restore();
    }

    OdGiBaseVectorizer& owner_;
    OdGiContext* context_ = nullptr;
    // Not owned, and null is allowed; the caller keeps it alive while drawing.
    OdGiConveyorGeometry* output_ = nullptr;
    OdGiRegenType regenType_ = kOdGiStandardDisplay;
    double deviation_ = 0.01;
    cadkit::record::View view_;
    OdUInt32 flags_ = 0;
    // Number of runs in progress; zero tells draw() that its drawable is a top-level one.
    int depth_ = 0;
    int unbalanced_ = 0;
    const OdGiDrawable* drawable_ = nullptr;
    TraitValues traits_values_;
    std::vector<OdGeMatrix3d> transforms_;
    std::size_t transformBase_ = 0;
    std::vector<OdGiClipBoundary> clips_;
    std::size_t clipBase_ = 0;

    // These four must stay below the state they use: members are built in order of declaration,
    // and the viewport's constructor is handed view_ and geometry_, which have to exist by then.
    Traits traits_;
    Geometry geometry_;
    Viewport viewport_;
    Draw draw_;

    // One tolerance serves all deviation types and places, so both arguments are ignored.
    double worldDeviation(OdGiDeviationType, const OdGePoint3d&) const { return worldDeviation(); }
};

OdRxObject* OdGiBaseVectorizer::Impl::facetFor(const OdRxClass* cls) {
    if (!cls) return nullptr;
    // Asks whether the facet's class derives from the wanted one, so a request for a base class is
    // met too. The first match wins: a request for OdRxObject, which all four share, gives the
    // draw facet. The null test covers a class without a descriptor.
    auto is = [cls](OdRxClass* c) { return c && c->isDerivedFrom(cls); };
    if (is(OdGiViewportDraw::desc())) return &draw_;
    if (is(OdGiSubEntityTraits::desc())) return &traits_;
    if (is(OdGiViewportGeometry::desc())) return &geometry_;
    if (is(OdGiViewport::desc())) return &viewport_;
    return nullptr;
}

OdGiBaseVectorizer::OdGiBaseVectorizer() : impl_(std::make_unique<Impl>(*this)) {}
// Defined here because unique_ptr needs the complete Impl type to destroy it.
OdGiBaseVectorizer::~OdGiBaseVectorizer() = default;

void OdGiBaseVectorizer::setContext(OdGiContext* context) { impl_->context_ = context; }
void OdGiBaseVectorizer::setOutput(OdGiConveyorGeometry* output) { impl_->output_ = output; }
OdGiConveyorGeometry* OdGiBaseVectorizer::output() const { return impl_->output_; }
void OdGiBaseVectorizer::setRegenType(OdGiRegenType type) { impl_->regenType_ = type; }
void OdGiBaseVectorizer::setDeviation(double deviation) { impl_->deviation_ = deviation; }
void OdGiBaseVectorizer::setView(const cadkit::record::View& view) { impl_->view_ = view; }
void OdGiBaseVectorizer::setVectorizerFlags(OdUInt32 flags) { impl_->flags_ = flags; }
OdUInt32 OdGiBaseVectorizer::vectorizerFlags() const { return impl_->flags_; }

void OdGiBaseVectorizer::draw(const OdGiDrawable* drawable) {
    if (!drawable) throw OdError(eInvalidInput, OD_T("no drawable"));
    // A draw() made while another drawable is being drawn counts as nested, so it inherits the
    // traits in force instead of resetting them.
    impl_->run(drawable, impl_->depth_ == 0);
}

OdGiViewportDraw& OdGiBaseVectorizer::viewportDraw() { return impl_->draw_; }
const TraitValues& OdGiBaseVectorizer::traits() const { return impl_->traits_values_; }
OdGeMatrix3d OdGiBaseVectorizer::modelToWorld() const { return impl_->current(); }
int OdGiBaseVectorizer::transformDepth() const { return static_cast<int>(impl_->transforms_.size()); }
// A live reference, not a snapshot: its contents change as drawing goes on, so copy what must
// outlast the current primitive.
const std::vector<OdGiClipBoundary>& OdGiBaseVectorizer::clipStack() const { return impl_->clips_; }
int OdGiBaseVectorizer::unbalancedPops() const { return impl_->unbalanced_; }

OdGiContext* OdGiBaseVectorizer::giContext() const { return impl_->context_; }
OdGiSubEntityTraits& OdGiBaseVectorizer::subEntityTraits() const { return impl_->traits_; }
const OdGiDrawable* OdGiBaseVectorizer::currentDrawable() const { return impl_->drawable_; }
OdGiRegenType OdGiBaseVectorizer::regenType() const { return impl_->regenType_; }
double OdGiBaseVectorizer::worldDeviation(OdGiDeviationType type, const OdGePoint3d& point) const {
    return impl_->worldDeviation(type, point);
}

void OdGiBaseVectorizer::beginDrawable(const OdGiDrawable*, OdUInt32) {}
void OdGiBaseVectorizer::endDrawable(const OdGiDrawable*) {}
void OdGiBaseVectorizer::drawNestedDrawable(const OdGiDrawable* drawable) { drawNestedInPlace(drawable); }
// Always runs as nested, so the drawable keeps the current traits even when no other run is in
// progress.
void OdGiBaseVectorizer::drawNestedInPlace(const OdGiDrawable* drawable) {
    if (drawable) impl_->run(drawable, false);
}

namespace {

// Glyphs from font units onto the output in world coordinates.
class GlyphsToWorld : public cadkit::TextSink, public OdGiConveyorGeometry {
public:
    // `filled`: the text fills (fill type 1), so its glyphs' edges are not drawn.
    GlyphsToWorld(OdGiConveyorGeometry& out, const OdGeMatrix3d& toWorld, double deviation, bool filled)
        : out_(out), toWorld_(toWorld), deviation_(deviation), filled_(filled) {}

    // Sets glyph_ and then lets the font draw into this same object, whose polyline, polygon and
    // shell map the points through glyph_. The assignment must therefore come before the font
    // call.
    void glyph(const cadkit::PlacedGlyph& g) override {
        if (!g.font) return;
        // Text plane from font units: x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5.
        OdGeMatrix3d plane;
        plane[0][0] = g.m[0], plane[0][1] = g.m[2], plane[0][3] = g.m[4];
        plane[1][0] = g.m[1], plane[1][1] = g.m[3], plane[1][3] = g.m[5];
        // The glyph's placement acts first, then the text's. With g.m = {2,0,0,2,5,0}, the font
        // point (1,1) lands at (7,2) in the text plane before it goes to the world.
        glyph_ = toWorld_ * plane;
        const double s = glyph_.scale();
        OdTextProperties props;
        props.setFillGlyphs(true);
        // The font works in its own units, so the world tolerance is divided by the whole scale:
        // 0.01 at scale 0.5 gives 0.02. A zero scale or an overflowing quotient gives 0.
        props.deviation = s > 0 && std::isfinite(deviation_ / s) ? deviation_ / s : 0;
        // The font has to be given somewhere to write its advance, but the value is not used, as
        // the placement already came with the glyph.
        OdGePoint2d advance;
        g.font->drawGlyphToGeometry(g.code, advance, this, &props);
    }
    void line(const OdGePoint2d& from, const OdGePoint2d& to) override {
        // These points are already in the text plane, so they go through toWorld_ and not through
        // the matrix of the last glyph.
        const OdGePoint3d p[2] = {toWorld_ * OdGePoint3d(from.x, from.y, 0), toWorld_ * OdGePoint3d(to.x, to.y, 0)};
        out_.polyline(2, p);
    }

    void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*, OdInt32 marker) override {
        const std::vector<OdGePoint3d> w = map(n, pts);
        out_.polyline(n, w.data(), nullptr, marker);
    }
    void polygon(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override {
        const std::vector<OdGePoint3d> w = map(n, pts);
        out_.polygon(n, w.data());
    }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override {
        const std::vector<OdGePoint3d> w = map(nv, verts);
        // Both locals are declared outside the branch because `edges` may point to them, and they
        // must live until the output's shell call returns.
        OdGiEdgeData hidden;
        std::vector<OdUInt8> invisible;
        if (filled_ && !edges) {
            // The list holds a vertex count followed by that many indices, and a face has as many
            // edges as vertices. A negative count is taken by its size. For 4,0,1,2,3,-3,4,5,6 the
            // loop stops at positions 0 and 5 and ends at 9, having added 4 + 3 = 7 flags.
            for (OdInt32 i = 0; i < faceListSize; i += 1 + std::abs(faceList[i]))
                invisible.insert(invisible.end(), std::size_t(std::abs(faceList[i])), kOdGiInvisible);
            hidden.setVisibility(invisible.data());
            edges = &hidden;
        }
        out_.shell(nv, w.data(), faceListSize, faceList, edges, faces, vertices);
    }

private:
    std::vector<OdGePoint3d> map(OdInt32 n, const OdGePoint3d* pts) const {
        // A negative count gives an empty vector instead of a huge size, and the loop below then
        // does not run.
        std::vector<OdGePoint3d> w(std::size_t(std::max(n, 0)));
        for (OdInt32 i = 0; i < n; ++i) w[std::size_t(i)] = glyph_ * pts[i];
        return w;
    }
    OdGiConveyorGeometry& out_;
    OdGeMatrix3d toWorld_, glyph_;
    double deviation_;
    bool filled_;
};

}  // namespace

void OdGiBaseVectorizer::textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text,
                                 OdInt32 length, bool raw) {
    if (!impl_->output_) return;
    // Without a context the layout gets no database and has just the style to go by.
    const cadkit::TextLayout layout(style, impl_->context_ ? impl_->context_->database() : nullptr);
    // The fill type and deviation are read once here and hold for the whole string. The sink lives
    // on the stack, so it serves this one layout run.
    GlyphsToWorld sink(*impl_->output_, toWorld, impl_->worldDeviation(),
                       impl_->traits_values_.fillType == kOdGiFillAlways);
    layout.run(text, length, raw, &sink);
}
