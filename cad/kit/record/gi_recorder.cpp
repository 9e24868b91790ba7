/*
 * Plays the part of a drawing surface for OdGi drawables and writes what they do to a log of
 * records. GiRecorder::draw enters Impl::run, which logs a "draw" record, asks the drawable for
 * its attributes, lets it draw through the Draw facet and closes with "end". The facets share one
 * Impl: trait setters store into v_ and log, geometry calls log their arguments, and pushes and
 * pops keep a transform stack and a clip count. Setting a layer, line type or material can also
 * open that object and log its properties; a line type with symbols makes later curves run those
 * symbols as nested drawables. A Record reference lasts only until another record is added, so
 * code here finishes a record first or finds it again by index.
 */
#include "cadkit/gi_recorder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "cadkit/db_extensions.h"

namespace cadkit::record {

namespace {

// n must not be negative, as the cast in reserve would turn it into a huge size. Callers run
// checkPoints first or pass a fixed 2.
std::vector<std::vector<double>> pointList(OdInt64 n, const OdGePoint3d* pts) {
    std::vector<std::vector<double>> out;
    out.reserve(static_cast<std::size_t>(n));
    for (OdInt64 i = 0; i < n; ++i) out.push_back({pts[i].x, pts[i].y, pts[i].z});
    return out;
}

// A count of zero passes even with a null pointer, so an empty primitive is recorded and not
// refused. OdInt64 takes the signed and the unsigned 32-bit counts of the callers without a change
// of sign, and the void pointer lets face lists be checked the same way as points.
void checkPoints(OdInt64 n, const void* pts) {
    if (n < 0 || (n > 0 && !pts)) throw OdError(eInvalidInput, OD_T("negative vertex count or no vertices"));
}

// A null object, or one without a class, gives an empty string, which className turns into "?".
std::string classWordOrEmpty(const OdRxObject* o) {
    if (!o || !o->isA()) return std::string();
    return o->isA()->name().toUtf8();
}

// A name made of letters, digits, '_' and ':' is written as a bare word; one with a space, say,
// becomes a string value, and an empty one the string "?".
Value className(const OdRxObject* o) {
    const std::string name = classWordOrEmpty(o);
    bool plain = !name.empty();
    // The cast matters: std::isalnum is undefined for negative values, and UTF-8 bytes above 0x7F
    // are negative where char is signed.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) plain = false;
    return plain ? Value::word(name) : Value::string(OdString::fromUtf8(name.empty() ? "?" : name));
}

// Scan lines may be padded to an alignment; a claimed size beyond the row's need by more than
// this is not believed.
constexpr std::uint64_t kMaxScanLinePadding = 256;
// Curves are walked for their symbols a degree at a time (the walk's length is then within 2e-5
// of the arc's), in 8 to kMaxCurveSteps steps, however wide a sweep a file states.
constexpr double kTurn = 6.283185307179586;
constexpr std::size_t kMaxCurveSteps = 4096;
// A sweep of 0.01 radians is 0.57 degrees, rounds up to 1 and is raised to 8; 100 radians is about
// 5730 degrees and is cut to 4096. The sign is dropped, so both directions get the same count. A
// sweep that is not finite must leave before the cast, since NaN has no integer value; the 0 it
// gives tells placeSymbolsAlong to walk nothing.
std::size_t arcSteps(double sweep) {
    if (!std::isfinite(sweep)) return 0;
    const double steps = std::ceil(std::fabs(sweep) * 360.0 / kTurn);
    return static_cast<std::size_t>(std::clamp(steps, 8.0, double(kMaxCurveSteps)));
}

// The image as RGBA rows, top row first, or empty when it is empty, too large, of a depth without
// a reading or with scan lines of a size it cannot have (scan lines are counted from the bottom;
// 24 and 32 bits are B, G, R(, A); 1, 4 and 8 bits index the palette, whose entries are 0x00BBGGRR).
std::vector<std::uint8_t> imageRgba(const OdGiRasterImage* image) {
    const std::uint64_t w = image->pixelWidth(), h = image->pixelHeight();
    const std::uint32_t depth = image->colorDepth();
    // Each side is at most 2^32, so the division keeps w * h * 4 from wrapping.
    if (w == 0 || h == 0 || w > RecorderOptions::kMaxImagePixelBytes / 4 / h) return {};
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return {};
    // The stated size sets the length of the line buffer, and the pixel reads below stay inside it
    // only because it covers at least the row's need.
    const std::uint64_t lineSize = image->scanLineSize();
    // Bits are rounded up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes, at 24
    // bits (240 + 7) / 8 = 30.
    const std::uint64_t need = (w * depth + 7) / 8;
    if (lineSize < need || lineSize > need + kMaxScanLinePadding) return {};
    std::vector<std::uint8_t> out(w * h * 4);
    std::vector<OdUInt8> line(lineSize);
    for (std::uint64_t y = 0; y < h; ++y) {
        image->scanLines(line.data(), static_cast<OdUInt32>(h - 1 - y), 1);
        std::uint8_t* o = out.data() + y * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, o += 4) {
            if (depth >= 24) {
                const OdUInt8* p = line.data() + x * (depth / 8);
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                o[3] = depth == 32 ? p[3] : 255;
            } else {
                const std::uint64_t bit = x * depth;
                // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 2
                // starts at bit 8, so byte 1 is shifted by 8 - 4 - 0 = 4 for its high half; pixel
                // 3 starts at bit 12 and the shift is 8 - 4 - 4 = 0 for the low half. The mask
                // then drops the neighbours' bits.
                const unsigned index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                // An index past the end of the palette reads as opaque black.
                const OdColorRef c = index < image->numColors() ? image->color(index) : 0;
                o[0] = c & 0xFF;
                o[1] = (c >> 8) & 0xFF;
                o[2] = (c >> 16) & 0xFF;
                o[3] = 255;
            }
        }
    }
    return out;
}

// FNV-1a over the image's scan lines; "-" when the image is too large to read here.
Value imageDigest(const OdGiRasterImage* image) {
    const OdUInt64 lineSize = image->scanLineSize();
    const OdUInt64 height = image->pixelHeight();
    // Images with no rows or with empty scan lines also give "-"; the upper limit is 256 MiB of
    // scan line data.
    if (lineSize == 0 || height == 0 || lineSize * height > (OdUInt64(256) << 20)) return Value::word("-");
    std::vector<OdUInt8> line(lineSize);
    OdUInt64 h = 1469598103934665603ull;
    for (OdUInt32 y = 0; y < height; ++y) {
        image->scanLines(line.data(), y, 1);
        // Whole scan lines go in, padding included, so two images with equal pixels can still
        // differ in digest when their padding differs.
        for (OdUInt8 b : line) h = (h ^ b) * 1099511628211ull;
    }
    return Value::hex(h);
}

// Default layer and line-type traits, filled by the resource's setAttributes.
class LayerTraits : public OdStaticRxObject<OdGiLayerTraits> {
public:
    void setColor(const OdCmEntityColor& c) override { color_ = c; }
    OdCmEntityColor color() const override { return color_; }
    void setLineweight(OdDb_LineWeight w) override { weight_ = w; }
    OdDb_LineWeight lineweight() const override { return weight_; }
    void setLinetype(OdDbStub* id) override { linetype_ = id; }
    OdDbStub* linetype() const override { return linetype_; }
    // Accepted and dropped: the "layer" record has no field for a plot style.
    void setPlotStyleName(OdDbPlotStyleNameType, OdDbStub*) override {}
    void setTransparency(const OdCmTransparency& t) override { transparency_ = t; }
    OdCmTransparency transparency() const override { return transparency_; }

    // A layer that leaves a setter uncalled is recorded with these starting values: white, the
    // default line weight and no line type.
    OdCmEntityColor color_{OdCmEntityColor(255, 255, 255)};
    OdDb_LineWeight weight_ = kLnWtByLwDefault;
    OdDbStub* linetype_ = nullptr;
    OdCmTransparency transparency_;
};

// Keeps what a line type's setAttributes hands over until resolveLinetype reads dashes_ and
// length_ back.
class LinetypeTraits : public OdStaticRxObject<OdGiLinetypeTraits> {
public:
    void setDashes(const OdArray<OdGiLinetypeDashData>& d) override { dashes_ = d; }
    OdArray<OdGiLinetypeDashData> dashes() const override { return dashes_; }
    void setPatternLength(double l) override { length_ = l; }
    double patternLength() const override { return length_; }

    OdArray<OdGiLinetypeDashData> dashes_;
    double length_ = 0.0;
};

}  // namespace

// Fills in a record the caller has just added as "set" or "get", so both kinds share one layout.
// With no mapper the record holds just the words "mapper" and "null".
void mapperRecord(Record& r, const OdGiMapper* m) {
    r.add(Value::word("mapper"));
    if (!m) {
        r.add(Value::word("null"));
        return;
    }
    r.put("projection", Value::integer(m->projection))
        .put("tiling", Value::tuple({double(m->uTiling), double(m->vTiling)}))
        .put("auto", Value::integer(m->autoTransform))
        .put("m", Value::matrix(m->transform));
}

// Holds the log, the current traits and the facets as plain members. The facets refer back to this
// object, so it must stay at one address for its whole life; GiRecorder keeps it behind a pointer.
class GiRecorder::Impl {
public:
    Impl(OdGiContext* context, const RecorderOptions& options);

    // ---- the facets the drawable sees; each answers the class queries for the others ----
    OdRxObject* facetFor(const OdRxClass* cls);

    // Setters store the value in v_ and log a "set" record; getters return the stored value and
    // log a "get" record when recordQueries is on. The values belong to the drawable now being
    // drawn, because run() saves v_ before it and puts it back after.
    class Traits : public OdStaticRxObject<OdGiSubEntityTraits> {
    public:
        explicit Traits(Impl& r) : r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;
        void setTrueColor(const OdCmEntityColor& c) override {
            r_.v_.trueColor = c;
            r_.set("trueColor", Value::color(c));
        }
        OdCmEntityColor trueColor() const override {
            r_.get("trueColor", Value::color(r_.v_.trueColor));
            return r_.v_.trueColor;
        }
        void setSecondaryTrueColor(const OdCmEntityColor& c) override {
            r_.v_.secondaryTrueColor = c;
            r_.set("secondaryTrueColor", Value::color(c));
        }
        OdCmEntityColor secondaryTrueColor() const override {
            r_.get("secondaryTrueColor", Value::color(r_.v_.secondaryTrueColor));
            return r_.v_.secondaryTrueColor;
        }
        void setLayer(OdDbStub* id) override {
            // Done first, so that the layer's own line stands in the log ahead of the "set" record
            // naming its handle.
            r_.resolveLayer(id);
            r_.v_.layer = id;
            r_.set("layer", Value::handle(id));
        }
        OdDbStub* layer() const override {
            r_.get("layer", Value::handle(r_.v_.layer));
            return r_.v_.layer;
        }
        void setLineType(OdDbStub* id) override {
            // Opening the line type here is also what fills symbolPatterns_, so the next curve
            // already knows which symbols to place.
            r_.resolveLinetype(id);
            r_.v_.lineType = id;
            r_.set("lineType", Value::handle(id));
        }
        OdDbStub* lineType() const override {
            r_.get("lineType", Value::handle(r_.v_.lineType));
            return r_.v_.lineType;
        }
        void setLineTypeScale(double s) override {
            r_.v_.lineTypeScale = s;
            r_.set("lineTypeScale", Value::real(s));
        }
        double lineTypeScale() const override {
            r_.get("lineTypeScale", Value::real(r_.v_.lineTypeScale));
            return r_.v_.lineTypeScale;
        }
        void setLineWeight(OdDb_LineWeight w) override {
            r_.v_.lineWeight = w;
            r_.set("lineWeight", Value::integer(w));
        }
        OdDb_LineWeight lineWeight() const override {
            r_.get("lineWeight", Value::integer(r_.v_.lineWeight));
            return r_.v_.lineWeight;
        }
        void setThickness(double t) override {
            r_.v_.thickness = t;
            r_.set("thickness", Value::real(t));
        }
        double thickness() const override {
            r_.get("thickness", Value::real(r_.v_.thickness));
            return r_.v_.thickness;
        }
        void setFillType(OdGiFillType f) override {
            r_.v_.fillType = f;
            r_.set("fillType", Value::integer(f));
        }
        OdGiFillType fillType() const override {
            r_.get("fillType", Value::integer(r_.v_.fillType));
            return r_.v_.fillType;
        }
        void setDrawFlags(OdUInt32 f) override {
            r_.v_.drawFlags = f;
            r_.set("drawFlags", Value::hex(f));
        }
        OdUInt32 drawFlags() const override {
            r_.get("drawFlags", Value::hex(r_.v_.drawFlags));
            return r_.v_.drawFlags;
        }
        void setMaterial(OdDbStub* id) override {
            r_.v_.material = id;
            r_.set("material", Value::handle(id));
            // The "set" record has been written by now, so the material's line and its channel
            // records come after it, unlike the order for layers and line types.
            r_.resolveMaterial(id);
        }
        OdDbStub* material() const override {
            r_.get("material", Value::handle(r_.v_.material));
            return r_.v_.material;
        }
        // A mapper has several fields, so the record is built by mapperRecord and not by set().
        // The mapper is copied into v_, and the caller's object is not needed after the call.
        void setMapper(const OdGiMapper* m) override {
            if (m)
                r_.v_.mapper = *m;
            else
                r_.v_.mapper.reset();
            mapperRecord(r_.log_.add(r_.depth_, "set"), m);
        }
        const OdGiMapper* mapper() const override {
            // The pointer leads into v_, so it is good only until the mapper is set again or run()
            // puts the saved traits back.
            const OdGiMapper* m = r_.v_.mapper ? &*r_.v_.mapper : nullptr;
            if (r_.options_.recordQueries) mapperRecord(r_.log_.add(r_.depth_, "get"), m);
            return m;
        }
        void setTransparency(const OdCmTransparency& t) override {
            r_.v_.transparency = t;
            r_.set("transparency", Value::transparency(t));
        }
        OdCmTransparency transparency() const override {
            r_.get("transparency", Value::transparency(r_.v_.transparency));
            return r_.v_.transparency;
        }
        void setPlotStyleName(OdDbPlotStyleNameType type, OdDbStub* id) override {
            r_.v_.plotStyleNameType = type;
            r_.v_.plotStyleNameId = id;
            if (r_.suppressed()) return;
            r_.log_.add(r_.depth_, "set")
                .add(Value::word("plotStyleName"))
                .add(Value::integer(type))
                .add(Value::handle(id));
        }
        OdDbPlotStyleNameType plotStyleNameType() const override {
            r_.get("plotStyleNameType", Value::integer(r_.v_.plotStyleNameType));
            return r_.v_.plotStyleNameType;
        }
        OdDbStub* plotStyleNameId() const override {
            r_.get("plotStyleNameId", Value::handle(r_.v_.plotStyleNameId));
            return r_.v_.plotStyleNameId;
        }
        void setLineStyleModifiers(const void* m) override {
            r_.v_.lineStyleModifiers = m;
            // Just the presence of the pointer is logged. The pointer itself is stored unread and
            // handed back by the getter.
            r_.set("lineStyleModifiers", Value::word(m ? "present" : "null"));
        }
        const void* lineStyleModifiers() const override {
            r_.get("lineStyleModifiers", Value::word(r_.v_.lineStyleModifiers ? "present" : "null"));
            return r_.v_.lineStyleModifiers;
        }

    private:
        Impl& r_;
    };

    // Logs primitives with their arguments as given: the model transform is not applied to the
    // points, which stay in the coordinates the drawable used. Polylines, circles, arcs, ellipses
    // and NURBS curves go on to place the symbols of the current line type, and do so after their
    // own record is complete, because symbols add records.
    class Geometry : public OdStaticRxObject<OdGiViewportGeometry> {
    public:
        explicit Geometry(Impl& r) : r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;

        void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal, OdInt32 marker) override {
            checkPoints(n, pts);
            r_.geom("polyline")
                .put("n", Value::integer(n))
                .put("normal", normal ? Value::vector(*normal) : Value::word("-"))
                .put("marker", Value::integer(marker));
            // Nothing has been logged since geom(), so the last record is still the polyline's.
            // Placing symbols before this loop would send the points to a symbol's record.
            for (OdInt32 i = 0; i < n; ++i) r_.log_.records().back().add(Value::point(pts[i]));
            r_.placeSymbols(n, pts);
        }
        void polygon(OdInt32 n, const OdGePoint3d* pts) override { r_.points("polygon", n, pts); }
        void circle(const OdGePoint3d& c, double radius, const OdGeVector3d& normal) override {
            r_.geom("circle")
                .put("center", Value::point(c))
                .put("radius", Value::real(radius))
                .put("normal", Value::vector(normal));
            // A full circle names no start direction, so a perpendicular of the normal serves; it
            // decides where along the circle the dash pattern begins.
            r_.placeSymbolsAlongArc(c, radius, normal, normal.perpVector(), kTurn);
        }
        void circle(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3) override {
            r_.geom("circle3p").add(Value::point(p1)).add(Value::point(p2)).add(Value::point(p3));
            // Saves building the arc when the current line type has no symbols.
            if (!r_.linetypePlacesSymbols()) return;
            try {
                OdGeCircArc3d arc;
                arc.set(p1, p2, p3);
                // The pattern begins at the first of the three points and runs a full turn.
                r_.placeSymbolsAlongArc(arc.center(), arc.radius(), arc.normal(), p1 - arc.center(), kTurn);
            } catch (const OdError&) {
                // Points in a row bound no circle: nothing to place symbols along.
            }
        }
        void circularArc(const OdGePoint3d& c, double radius, const OdGeVector3d& normal, const OdGeVector3d& start,
                         double sweep, OdGiArcType type) override {
            r_.geom("circularArc")
                .put("center", Value::point(c))
                .put("radius", Value::real(radius))
                .put("normal", Value::vector(normal))
                .put("start", Value::vector(start))
                .put("sweep", Value::real(sweep))
                .put("type", Value::integer(type));
            r_.placeSymbolsAlongArc(c, radius, normal, start, sweep);
        }
        void circularArc(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                         OdGiArcType type) override {
            r_.geom("circularArc3p")
                .add(Value::point(p1))
                .add(Value::point(p2))
                .add(Value::point(p3))
                .put("type", Value::integer(type));
            if (!r_.linetypePlacesSymbols()) return;
            try {
                OdGeCircArc3d arc;
                arc.set(p1, p2, p3);
                // The start vector and the difference of the end angles turn the three-point form
                // into the centre form that placeSymbolsAlongArc takes.
                r_.placeSymbolsAlongArc(arc.center(), arc.radius(), arc.normal(), arc.startPoint() - arc.center(),
                                        arc.endAng() - arc.startAng());
            } catch (const OdError&) {
                // Points in a row bound no arc.
            }
        }
        void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* ends, OdGiArcType type) override {
            r_.geom("ellipArc")
                .put("center", Value::point(arc.center()))
                .put("major", Value::vector(arc.majorAxis() * arc.majorRadius()))
                .put("minor", Value::vector(arc.minorAxis() * arc.minorRadius()))
                .put("start", Value::real(arc.startAng()))
                .put("end", Value::real(arc.endAng()))
                .put("ends", ends ? Value::tuples(pointList(2, ends)) : Value::word("-"))
                .put("type", Value::integer(type));
            // Steps are even in the ellipse's parameter and not in length. That does not upset the
            // symbols, because placeSymbols measures the walked segments itself. Angles that are
            // not finite give 0 steps and so no walk.
            r_.placeSymbolsAlong(arc.startAng(), arc.endAng(), arcSteps(arc.endAng() - arc.startAng()),
                                 [&](double t) { return arc.evalPoint(t); });
        }
        void nurbs(const OdGeNurbCurve3d& c) override {
            std::vector<std::vector<double>> poles;
            std::vector<double> weights;
            for (int i = 0; i < c.numControlPoints(); ++i) {
                const OdGePoint3d p = c.controlPointAt(i);
                poles.push_back({p.x, p.y, p.z});
                // Weights are read for rational curves only; for the others the list stays empty
                // and is logged as "-".
                if (c.isRational()) weights.push_back(c.weightAt(i));
            }
            const OdGeKnotVector k = c.knots();
            std::vector<double> knots;
            for (int i = 0; i < k.length(); ++i) knots.push_back(k[i]);
            r_.geom("nurbs")
                .put("degree", Value::integer(c.degree()))
                .put("periodic", Value::flag(c.isPeriodic()))
                .put("knots", Value::tuple(std::move(knots)))
                .put("poles", poles.empty() ? Value::word("-") : Value::tuples(std::move(poles)))
                .put("weights", weights.empty() ? Value::word("-") : Value::tuple(std::move(weights)));
            // The curve is recorded whatever its count of control points, but with fewer than two
            // there is no walk along it.
            if (c.numControlPoints() < 2) return;
            // 32 steps for each control point: 10 points give 320, and from 128 points on the
            // count stays at kMaxCurveSteps.
            const std::size_t steps = std::min<std::size_t>(kMaxCurveSteps, 32 * std::size_t(c.numControlPoints()));
            r_.placeSymbolsAlong(c.startParam(), c.endParam(), steps, [&](double t) { return c.evalPoint(t); });
        }
        void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
                   const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override;
        void mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
                  const OdGiFaceData* faces, const OdGiVertexData* vertices) override;
        void text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir, double height,
                  double width, double oblique, const OdString& msg) override {
            r_.geom("text")
                .put("pos", Value::point(pos))
                .put("normal", Value::vector(normal))
                .put("dir", Value::vector(dir))
                .put("height", Value::real(height))
                .put("width", Value::real(width))
                .put("oblique", Value::real(oblique))
                .add(Value::string(msg));
        }
        void text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir, const OdChar* msg,
                  OdInt32 length, bool raw, const OdGiTextStyle* style) override;
        void xline(const OdGePoint3d& p1, const OdGePoint3d& p2) override {
            r_.geom("xline").add(Value::point(p1)).add(Value::point(p2));
        }
        void ray(const OdGePoint3d& p1, const OdGePoint3d& p2) override {
            r_.geom("ray").add(Value::point(p1)).add(Value::point(p2));
        }
        // A child starts from the traits in force now, not from the defaults, and its changes are
        // undone when it ends. Null is skipped here, while GiRecorder::draw refuses it with an
        // error.
        void draw(const OdGiDrawable* d) override {
            if (d) r_.run(d, false);
        }
        // The record carries both the derived matrix and the normal it came from, which tells it
        // apart from a push of a plain matrix.
        void pushModelTransform(const OdGeVector3d& normal) override {
            const OdGeMatrix3d m = OdGeMatrix3d::planeToWorld(normal);
            r_.pushTransform(m).put("normal", Value::vector(normal));
        }
        void pushModelTransform(const OdGeMatrix3d& m) override { r_.pushTransform(m); }
        void popModelTransform() override { r_.popTransform(); }
        // Entries are composed when pushed, so the top one alone is the full model to world
        // transform.
        OdGeMatrix3d getModelToWorldTransform() const override {
            return r_.transforms_.empty() ? OdGeMatrix3d::kIdentity : r_.transforms_.back();
        }
        // A transform that flattens space has no inverse; the identity is returned then, so a
        // drawable's query does not end the drawing.
        OdGeMatrix3d getWorldToModelTransform() const override {
            try {
                return getModelToWorldTransform().inverse();
            } catch (const OdError&) {
                return OdGeMatrix3d::kIdentity;
            }
        }
        void pushClipBoundary(OdGiClipBoundary* b) override;
        void popClipBoundary() override;
        void image(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdGiRasterImage* img,
                   const OdGePoint2d* boundary, OdUInt32 n, bool transparent, double brightness, double contrast,
                   double fade) override {
            r_.image("image", origin, u, v, img, boundary, n, transparent, brightness, contrast, fade);
        }
        // Two points are read from ext, so the array must hold at least two.
        void setExtents(const OdGePoint3d* ext) override {
            if (!ext) throw OdError(eInvalidInput);
            r_.geom("extents").add(Value::tuples(pointList(2, ext)));
        }
        void polylineEye(OdUInt32 n, const OdGePoint3d* pts) override { r_.points("polylineEye", n, pts); }
        void polygonEye(OdUInt32 n, const OdGePoint3d* pts) override { r_.points("polygonEye", n, pts); }
        void polylineDc(OdUInt32 n, const OdGePoint3d* pts) override { r_.points("polylineDc", n, pts); }
        void polygonDc(OdUInt32 n, const OdGePoint3d* pts) override { r_.points("polygonDc", n, pts); }
        void rasterImageDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                           const OdGiRasterImage* img, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                           double brightness, double contrast, double fade) override {
            r_.image("rasterImageDc", origin, u, v, img, boundary, n, transparent, brightness, contrast, fade);
        }
        // Of the object passed in, the class name is all that is logged; it is not called to draw.
        void ownerDrawDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdRxObject* od,
                         bool dcAligned, bool allowClipping) override {
            r_.geom("ownerDrawDc")
                .put("origin", Value::point(origin))
                .put("u", Value::vector(u))
                .put("v", Value::vector(v))
                .put("class", className(od))
                .put("dcAligned", Value::flag(dcAligned))
                .put("allowClipping", Value::flag(allowClipping));
        }

    private:
        Impl& r_;
    };

    class Viewport : public OdStaticRxObject<ViewViewport> {
    public:
        explicit Viewport(Impl& r) : OdStaticRxObject<ViewViewport>(r.options_.view, r.geometry_), r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;

    private:
        Impl& r_;
    };

    // The object handed to worldDraw and viewportDraw. It holds no state of its own and leads the
    // drawable to the other facets and to the options.
    class Draw : public OdStaticRxObject<OdGiViewportDraw> {
    public:
        explicit Draw(Impl& r) : r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;
        OdGiViewportGeometry& geometry() const override { return r_.geometry_; }
        OdGiSubEntityTraits& subEntityTraits() const override { return r_.traits_; }
        OdGiContext* context() const override { return r_.context_; }
        OdGiRegenType regenType() const override { return r_.options_.regenType; }
        // The recorder does not test this flag itself, so cancelling depends on drawables asking.
        // Relaxed order is enough because just the flag's own value matters, not other memory
        // written before it. Without a flag the answer is false.
        bool regenAbort() const override {
            return r_.options_.cancelFlag && r_.options_.cancelFlag->load(std::memory_order_relaxed);
        }
        // One value for all deviation types and points. Zero, negative, infinite or NaN settings
        // are replaced by 0.01, so a drawable that divides its curves by this value gets a usable
        // one.
        double deviation(OdGiDeviationType, const OdGePoint3d&) const override {
            const double d = r_.options_.deviation;
            return std::isfinite(d) && d > 0 ? d : 0.01;
        }
        OdGiViewport& viewport() const override { return r_.viewport_; }

    private:
        Impl& r_;
    };

    // A text style's attribute step hands its style here: recorded as the style's font line.
    class TextStyle : public OdStaticRxObject<OdGiTextStyleTraits> {
    public:
        explicit TextStyle(Impl& r) : r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;
        // The returned number is not needed; the call is made for the "font" record that a style
        // not met before leaves in the log.
        void setTextStyle(const OdGiTextStyle& style) override { r_.fontIndex(style); }

    private:
        Impl& r_;
    };

    // A viewport object's attribute step (a view's) hands its settings here: each a "set" record.
    class ViewportTraits : public OdStaticRxObject<OdGiViewportTraits> {
    public:
        explicit ViewportTraits(Impl& r) : r_(r) {}
        OdRxObject* queryX(const OdRxClass* cls) const override;
        // These settings go straight to the log and are not kept in v_, so there is nothing to
        // restore after the viewport object is done.
        void setBackground(OdDbStub* id) override { r_.set("background", Value::handle(id)); }
        void setVisualStyle(OdDbStub* id) override { r_.set("visualStyle", Value::handle(id)); }
        void setRenderMode(int mode) override { r_.set("renderMode", Value::integer(mode)); }
        void setAmbientLightColor(const OdCmEntityColor& c) override { r_.set("ambientLightColor", Value::color(c)); }
        void setBrightness(double b) override { r_.set("brightness", Value::real(b)); }
        void setContrast(double c) override { r_.set("contrast", Value::real(c)); }

    private:
        Impl& r_;
    };

    // A light's attribute step hands its settings here, each a "set" record: the distant light's
    // facet, and one that answers for the point, spot and standard light traits.
    template <class Base>
    class LightSettings : public OdStaticRxObject<Base> {
    public:
        explicit LightSettings(Impl& r) : r_(r) {}
        // The light's own trait class is asked first; other classes go to the shared lookup, so a
        // light facet leads to the same siblings as the rest.
        OdRxObject* queryX(const OdRxClass* cls) const override {
            if (OdRxObject* self = Base::queryX(cls)) return self;
            return r_.facetFor(cls);
        }
        void setOn(bool on) override { r_.set("lightOn", Value::flag(on)); }
        void setLightColor(const OdCmEntityColor& c) override { r_.set("lightColor", Value::color(c)); }
        void setIntensity(double v) override { r_.set("lightIntensity", Value::real(v)); }
        // Flattened to four numbers in the order on (1 or 0), type, map size, softness.
        void setShadowParameters(const OdGiShadowParameters& p) override {
            r_.set("lightShadow", Value::tuple({p.shadowsOn ? 1.0 : 0.0, double(p.shadowType), double(p.shadowMapSize),
                                                double(p.shadowMapSoftness)}));
        }

    protected:
        Impl& r_;
    };
    class DistantLightTraits : public LightSettings<OdGiDistantLightTraits> {
    public:
        using LightSettings::LightSettings;
        void setLightDirection(const OdGeVector3d& d) override { r_.set("lightDirection", Value::vector(d)); }
        void setIsSunlight(bool on) override { r_.set("lightSun", Value::flag(on)); }
    };
    class SpotLightTraits : public LightSettings<OdGiSpotLightTraits> {
    public:
        using LightSettings::LightSettings;
        void setPosition(const OdGePoint3d& p) override { r_.set("lightPosition", Value::point(p)); }
        void setAttenuation(const OdGiLightAttenuation& a) override {
            r_.set("lightAttenuation",
                   Value::tuple({double(a.attenuationType), a.useLimits ? 1.0 : 0.0, a.startLimit, a.endLimit}));
        }
        void setTargetLocation(const OdGePoint3d& p) override { r_.set("lightTarget", Value::point(p)); }
        // The pair is logged as given, with no check of which angle is larger, and reported as
        // accepted.
        bool setHotspotAndFalloff(double hotspot, double falloff) override {
            r_.set("lightCone", Value::tuple({hotspot, falloff}));
            return true;
        }
    };

    // ---- recording ----
    bool suppressed() const { return false; }
    void set(const char* trait, Value v) { log_.add(depth_, "set").add(Value::word(trait)).add(std::move(v)); }
    void get(const char* trait, Value v) {
        if (options_.recordQueries) log_.add(depth_, "get").add(Value::word(trait)).add(std::move(v));
    }
    Record& geom(const char* name) { return log_.add(depth_, name); }
    // The check runs before the record is added, so a refused call leaves no half-filled record
    // behind. The 64-bit count serves callers with signed and unsigned 32-bit counts.
    void points(const char* name, OdInt64 n, const OdGePoint3d* pts) {
        checkPoints(n, pts);
        Record& r = geom(name).put("n", Value::integer(n));
        for (OdInt64 i = 0; i < n; ++i) r.add(Value::point(pts[i]));
    }
    void image(const char* name, const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
               const OdGiRasterImage* img, const OdGePoint2d* boundary, OdUInt32 n, bool transparent, double brightness,
               double contrast, double fade);
    // The new matrix goes on the right, so it acts on a point before those pushed earlier. The log
    // gets m alone, not the product, so a reader of the log has to compose the pushes again. The
    // record is returned for callers to add fields.
    Record& pushTransform(const OdGeMatrix3d& m) {
        const OdGeMatrix3d current = transforms_.empty() ? OdGeMatrix3d::kIdentity : transforms_.back();
        transforms_.push_back(current * m);
        return log_.add(depth_, "pushTransform").put("m", Value::matrix(m));
    }
    // A drawable can take back only what it pushed itself. If three transforms are on the stack
    // when run() starts it, transformBase_ is 3, and a pop with three left changes nothing and
    // logs a "warn" record. Without the limit a child could remove its parent's transform.
    void popTransform() {
        if (transforms_.size() <= transformBase_) {
            log_.add(depth_, "warn").add(Value::word("popTransform")).add(Value::word("nothing-pushed"));
            return;
        }
        transforms_.pop_back();
        log_.add(depth_, "popTransform");
    }
    void shellData(Record& r, std::size_t nEdges, std::size_t nFaces, std::size_t nVertices, const OdGiEdgeData* edges,
                   const OdGiFaceData* faces, const OdGiVertexData* vertices);
    void resolveLayer(OdDbStub* id);
    void resolveMaterial(OdDbStub* id);
    void resolveLinetype(OdDbStub* id);
    // The symbols of the current line type drawn along a polyline, each where its dash begins.
    void placeSymbols(OdInt64 n, const OdGePoint3d* pts);
    // The same along a curve, walked as `count` + 1 points at even steps of its parameter from
    // `from` to `to`: only when the current line type places symbols, so plain curves cost nothing.
    template <class Eval>
    void placeSymbolsAlong(double from, double to, std::size_t count, Eval eval);
    // symbolPatterns_ is filled by resolveLinetype alone, which does nothing unless
    // resolveResources is on, so without that option no symbols are placed. It is also false while
    // a symbol is being drawn.
    bool linetypePlacesSymbols() const { return !placingSymbols_ && symbolPatterns_.count(v_.lineType) != 0; }
    // A circular arc from `start` (any length, across the normal) turned by `sweep` about the normal.
    void placeSymbolsAlongArc(const OdGePoint3d& c, double radius, const OdGeVector3d& normal,
                              const OdGeVector3d& start, double sweep) {
        if (!linetypePlacesSymbols()) return;
        const double n = normal.length(), s = start.length();
        // Written as negated comparisons so that NaN lengths are turned away along with zero ones,
        // before the divisions below.
        if (!(n > 0) || !(s > 0) || !std::isfinite(radius)) return;
        // Two unit vectors that span the arc's plane. With normal (0, 0, 2) and start (3, 0, 0), u
        // is (1, 0, 0) and v is (0, 1, 0): t = 0 gives the start point, and a positive sweep turns
        // counterclockwise as seen from the tip of the normal.
        const OdGeVector3d u = start / s, v = (normal / n).crossProduct(u);
        placeSymbolsAlong(0.0, sweep, arcSteps(sweep),
                          [&](double t) { return c + u * (radius * std::cos(t)) + v * (radius * std::sin(t)); });
    }
    int fontIndex(const OdGiTextStyle& style);

    // The draw protocol.
    void run(const OdGiDrawable* d, bool topLevel);

    OdGiContext* context_;
    RecorderOptions options_;
    GiLog log_;
    int depth_ = 0;
    // Traits in force for the current drawable. Geometry calls read the line type and its scale
    // from here when they place symbols.
    TraitValues v_;
    std::vector<OdGeMatrix3d> transforms_;  // composed model → world
    std::size_t transformBase_ = 0;         // transforms the drawing drawable may pop down to
    // Clip boundaries are just counted; their contents live in the log. clipBase_ limits pops as
    // transformBase_ does for transforms.
    std::size_t clips_ = 0;
    std::size_t clipBase_ = 0;
    // Kept for the recorder's whole life, so a line type or material is opened and described once,
    // and a later change to it is not told.
    std::set<const OdDbStub*> linetypesSeen_, materialsSeen_;
    // Line types whose dashes carry symbols: each symbol's dash with where that dash begins in the
    // pattern, and the pattern's length.
    struct PlacedSymbol {
        OdGiLinetypeDashData dash;
        // In pattern units, before the line type scale is applied.
        double at = 0.0;
    };
    struct SymbolPattern {
        // Sum of the absolute dash lengths, worked out by resolveLinetype from the dashes and not
        // taken from the length the line type states.
        double length = 0.0;
        std::vector<PlacedSymbol> symbols;
    };
    std::map<const OdDbStub*, SymbolPattern> symbolPatterns_;
    // Guards against symbols within symbols: a symbol's own lines would otherwise place symbols
    // again, without end for a line type whose symbol uses it.
    bool placingSymbols_ = false;
    // The context's layer-state generation at which a layer was last told, and the layer last
    // told under each handle: a log names layers by handle, which layers of two databases can
    // share.
    std::map<const OdDbStub*, OdUInt64> layersTold_;
    std::map<OdUInt64, const OdDbStub*> layerOfHandle_;
    // A font's number in the log is its position here plus one. Entries must not be removed or
    // reordered, or numbers already written would name other fonts.
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string, bool, bool, int, int, bool>> fonts_;

    // The facets must stay declared after the state above. Members are constructed in declaration
    // order, and the Viewport constructor reads options_.view.
    Traits traits_;
    Geometry geometry_;
    Viewport viewport_;
    Draw draw_;
    TextStyle textStyle_;
    ViewportTraits viewportTraits_;
    DistantLightTraits distantLightTraits_;
    SpotLightTraits spotLightTraits_;
};

GiRecorder::Impl::Impl(OdGiContext* context, const RecorderOptions& options)
    : context_(context),
      options_(options),
      traits_(*this),
      geometry_(*this),
      viewport_(*this),
      draw_(*this),
      textStyle_(*this),
      viewportTraits_(*this),
      distantLightTraits_(*this),
      spotLightTraits_(*this) {}

// Finds the first facet whose class is, or derives from, the one asked for. A base class shared by
// several facets therefore goes to the earliest in this order, with Draw ahead of the rest, so
// moving a line can change the answer to such a query. Null or an unrelated class gives null.
OdRxObject* GiRecorder::Impl::facetFor(const OdRxClass* cls) {
    if (!cls) return nullptr;
    auto is = [cls](OdRxClass* c) { return c && c->isDerivedFrom(cls); };
    if (is(OdGiViewportDraw::desc())) return &draw_;
    if (is(OdGiSubEntityTraits::desc())) return &traits_;
    if (is(OdGiViewportGeometry::desc())) return &geometry_;
    if (is(OdGiViewport::desc())) return &viewport_;
    if (is(OdGiTextStyleTraits::desc())) return &textStyle_;
    if (is(OdGiViewportTraits::desc())) return &viewportTraits_;
    if (is(OdGiDistantLightTraits::desc())) return &distantLightTraits_;
    if (is(OdGiSpotLightTraits::desc())) return &spotLightTraits_;
    return nullptr;
}

// Tries the facet's own class chain first, then its siblings, so from one facet a drawable can
// reach the others. The queryX methods below follow the same two steps.
OdRxObject* GiRecorder::Impl::Traits::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiSubEntityTraits::queryX(cls)) return self;
    return r_.facetFor(cls);
}
OdRxObject* GiRecorder::Impl::Geometry::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiViewportGeometry::queryX(cls)) return self;
    return r_.facetFor(cls);
}
OdRxObject* GiRecorder::Impl::Viewport::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiViewport::queryX(cls)) return self;
    return r_.facetFor(cls);
}
OdRxObject* GiRecorder::Impl::Draw::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiViewportDraw::queryX(cls)) return self;
    return r_.facetFor(cls);
}
OdRxObject* GiRecorder::Impl::ViewportTraits::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiViewportTraits::queryX(cls)) return self;
    return r_.facetFor(cls);
}
OdRxObject* GiRecorder::Impl::TextStyle::queryX(const OdRxClass* cls) const {
    if (OdRxObject* self = OdGiTextStyleTraits::queryX(cls)) return self;
    return r_.facetFor(cls);
}

void GiRecorder::Impl::Geometry::shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize,
                                       const OdInt32* faceList, const OdGiEdgeData* edges, const OdGiFaceData* faces,
                                       const OdGiVertexData* vertices) {
    checkPoints(nv, verts);
    checkPoints(faceListSize, faceList);
    // Walk the face list first: counts must stay inside it.
    std::size_t nEdges = 0, nFaces = 0;
    // The list holds loops of a count followed by that many indices. For 4, 0, 1, 2, 3, -3, 4, 5,
    // 6 the walk stops at 0 and 5 and ends at 9, giving 7 edges and 1 face. These counts later
    // decide how many entries are read from the edge and face data, and a bad list throws before
    // anything is logged.
    for (OdInt64 i = 0; i < faceListSize;) {
        const OdInt64 count = faceList[i];
        // Widened to 64 bits first, because the smallest 32-bit value has no positive counterpart
        // in 32 bits.
        const OdInt64 n = std::llabs(count);
        // A count of 0 is refused as well as one that reaches past the end of the list.
        if (n == 0 || i + 1 + n > faceListSize)
            throw OdError(eInvalidInput, OD_T("shell face list runs past its size"));
        nEdges += static_cast<std::size_t>(n);
        // A negative count marks a hole: it adds edges but no face of its own, so it uses up no
        // entry of the face data.
        if (count > 0) ++nFaces;
        i += 1 + n;
    }
    Record& r = r_.geom("shell").put("nv", Value::integer(nv));
    r.put("verts", nv ? Value::tuples(pointList(nv, verts)) : Value::word("-"));
    // Value::tuple takes doubles, which hold 32-bit integers exactly. With an empty list a null
    // pointer is fine here, as the range has no elements.
    std::vector<double> fl(faceList, faceList + faceListSize);
    r.put("faces", Value::tuple(std::move(fl)));
    // r may still be used because nothing has been logged since geom(); shellData must add fields
    // to r and no new records.
    r_.shellData(r, nEdges, nFaces, static_cast<std::size_t>(nv), edges, faces, vertices);
}

void GiRecorder::Impl::Geometry::mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
                                      const OdGiFaceData* faces, const OdGiVertexData* vertices) {
    if (rows < 0 || cols < 0) throw OdError(eInvalidInput, OD_T("negative mesh size"));
    // Widened before the multiplication, since rows * cols can exceed 32 bits.
    const OdInt64 nv = OdInt64(rows) * cols;
    checkPoints(nv, verts);
    Record& r = r_.geom("mesh").put("rows", Value::integer(rows)).put("cols", Value::integer(cols));
    r.put("verts", nv ? Value::tuples(pointList(nv, verts)) : Value::word("-"));
    // Edges along the rows, then edges across them: 3 rows of 4 points give 3 * 3 + 2 * 4 = 17
    // edges and 2 * 3 = 6 faces. The test for zero keeps rows - 1 or cols - 1 from going to -1 and
    // wrapping to a huge unsigned count.
    const std::size_t nEdges = rows && cols ? std::size_t(rows) * (cols - 1) + std::size_t(rows - 1) * cols : 0;
    const std::size_t nFaces = rows && cols ? std::size_t(rows - 1) * (cols - 1) : 0;
    r_.shellData(r, nEdges, nFaces, static_cast<std::size_t>(nv), edges, faces, vertices);
}

namespace {

// Null data means the attribute was not given, and the key is then left out of the record.
// Otherwise data must hold at least n entries, since its real size is not known here.
template <class T, class F>
void putArray(Record& r, const char* key, const T* data, std::size_t n, F toValue) {
    if (!data) return;
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(toValue(data[i]));
    r.put(key, Value::tuple(std::move(out)));
}

// The same for values written as words, such as colours and handles, which do not fit a tuple of
// doubles.
template <class T, class F>
void putWords(Record& r, const char* key, const T* data, std::size_t n, F toWord) {
    if (!data) return;
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(toWord(data[i]));
    r.put(key, Value::list(std::move(out)));
}

std::string colorWord(const OdCmEntityColor& c) { return Value::color(c).text(); }
std::string handleWord(const OdDbStub* id) { return Value::handle(id).text(); }

// Null leaves the key out, while data given for a count of zero is logged as "-", so the two cases
// can be told apart in the log.
void putVectors(Record& r, const char* key, const OdGeVector3d* data, std::size_t n) {
    if (!data) return;
    std::vector<std::vector<double>> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({data[i].x, data[i].y, data[i].z});
    r.put(key, n ? Value::tuples(std::move(out)) : Value::word("-"));
}

}  // namespace

// Appends per-edge, per-face and per-vertex attributes to the shell's or mesh's record. The counts
// come from the caller's own walk of the geometry, and the arrays must be at least that long. All
// three data pointers may be null.
void GiRecorder::Impl::shellData(Record& r, std::size_t nEdges, std::size_t nFaces, std::size_t nVertices,
                                 const OdGiEdgeData* e, const OdGiFaceData* f, const OdGiVertexData* v) {
    if (e) {
        putArray(r, "edgeColors", e->colors(), nEdges, [](OdUInt16 c) { return double(c); });
        putWords(r, "edgeTrueColors", e->trueColors(), nEdges, colorWord);
        putWords(r, "edgeLayers", e->layerIds(), nEdges, handleWord);
        putWords(r, "edgeLinetypes", e->linetypeIds(), nEdges, handleWord);
        putArray(r, "edgeMarkers", e->selectionMarkers(), nEdges, [](OdInt32 m) { return double(m); });
        putArray(r, "edgeVisibility", e->visibility(), nEdges, [](OdUInt8 b) { return double(b); });
    }
    if (f) {
        putArray(r, "faceColors", f->colors(), nFaces, [](OdUInt16 c) { return double(c); });
        putWords(r, "faceTrueColors", f->trueColors(), nFaces, colorWord);
        putWords(r, "faceLayers", f->layerIds(), nFaces, handleWord);
        putArray(r, "faceMarkers", f->selectionMarkers(), nFaces, [](OdInt32 m) { return double(m); });
        putVectors(r, "faceNormals", f->normals(), nFaces);
        putArray(r, "faceVisibility", f->visibility(), nFaces, [](OdUInt8 b) { return double(b); });
        putWords(r, "faceMaterials", f->materials(), nFaces, handleWord);
        putWords(r, "faceTransparency", f->transparency(), nFaces,
                 [](const OdCmTransparency& t) { return Value::transparency(t).text(); });
    }
    if (v) {
        putVectors(r, "vertexNormals", v->normals(), nVertices);
        putWords(r, "vertexTrueColors", v->trueColors(), nVertices, colorWord);
        // Added whenever vertex data is given, even when it has no normals.
        r.put("orientation", Value::integer(v->orientationFlag()));
    }
}

void GiRecorder::Impl::image(const char* name, const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                             const OdGiRasterImage* img, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                             double brightness, double contrast, double fade) {
    // Both checks come before the record is added, so a refused image leaves nothing in the log.
    if (!img) throw OdError(eInvalidInput, OD_T("no image"));
    if (n > 0 && !boundary) throw OdError(eInvalidInput, OD_T("no image boundary points"));
    // r is used down to the last field, so nothing between may add a record; that is why the
    // warning about pixels is put off to the end.
    Record& r = geom(name)
                    .put("origin", Value::point(origin))
                    .put("u", Value::vector(u))
                    .put("v", Value::vector(v))
                    .put("width", Value::integer(img->pixelWidth()))
                    .put("height", Value::integer(img->pixelHeight()))
                    .put("depth", Value::integer(img->colorDepth()))
                    .put("digest", imageDigest(img));
    // Turns true when pixels were asked for and the image has a size, yet imageRgba gave nothing
    // because of its size limit, depth or scan line length. An image with zero width or height has
    // no pixels to miss and gets no warning.
    bool pixelsLeftOut = false;
    if (options_.imagePixels) {
        const std::vector<std::uint8_t> rgba = imageRgba(img);
        if (!rgba.empty()) r.put("pixels", Value::word(encodePixels(rgba.data(), rgba.size())));
        pixelsLeftOut = rgba.empty() && img->pixelWidth() && img->pixelHeight();
    }
    if (n) {
        std::vector<std::vector<double>> pts;
        pts.reserve(n);
        for (OdUInt32 i = 0; i < n; ++i) pts.push_back({boundary[i].x, boundary[i].y});
        r.put("boundary", Value::tuples(std::move(pts)));
    } else {
        r.put("boundary", Value::word("-"));
    }
    r.put("transparent", Value::flag(transparent))
        .put("brightness", Value::real(brightness))
        .put("contrast", Value::real(contrast))
        .put("fade", Value::real(fade));
    // After the image's record, which a new record may move.
    if (pixelsLeftOut) log_.add(depth_, "warn").add(Value::word("imagePixels")).add(Value::word("left-out"));
}

void GiRecorder::Impl::Geometry::text(const OdGePoint3d& pos, const OdGeVector3d& normal, const OdGeVector3d& dir,
                                      const OdChar* msg, OdInt32 length, bool raw, const OdGiTextStyle* style) {
    // A length of -1 means the text ends at its null character. Null text is accepted only with
    // length 0 and is then recorded as an empty string.
    if (length < -1 || (!msg && length != 0)) throw OdError(eInvalidInput, OD_T("bad text length"));
    const OdString text = !msg ? OdString() : length == -1 ? OdString(msg) : OdString(msg, length);
    // Must come before the text's record: a style not met before adds a "font" record, which would
    // leave r pointing at a record that may have moved.
    const int font = style ? r_.fontIndex(*style) : 0;
    Record& r = r_.geom("text")
                    .put("pos", Value::point(pos))
                    .put("normal", Value::vector(normal))
                    .put("dir", Value::vector(dir))
                    .put("raw", Value::flag(raw));
    if (style) {
        r.put("font", Value::integer(font))
            .put("size", Value::real(style->textSize()))
            .put("xscale", Value::real(style->xScale()))
            .put("oblique", Value::real(style->obliquingAngle()))
            .put("tracking", Value::real(style->trackingPercent()))
            .put("flags", Value::hex(style->flags()));
    } else {
        // With no style the size, scale and other style fields are left out too, not filled with
        // defaults.
        r.put("font", Value::word("-"));
    }
    r.add(Value::string(text));
}

// Gives equal fonts one number, counted from 1 in order of first use. The eight properties in the
// key decide equality; text size, width scale and slant are not among them, so two styles that
// differ just in size share a number, and the size is logged with each text.
int GiRecorder::Impl::fontIndex(const OdGiTextStyle& s) {
    auto key = std::make_tuple(std::u16string(s.typeface().c_str()), std::u16string(s.fileName().c_str()),
                               std::u16string(s.bigFontFileName().c_str()), s.isBold(), s.isItalic(), s.charset(),
                               s.pitchAndFamily(), s.isShape());
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == key) return static_cast<int>(i + 1);
    fonts_.push_back(key);
    const int n = static_cast<int>(fonts_.size());
    // The number is given out even when resources are not described, so "text" records carry font
    // numbers either way.
    if (options_.resolveResources) {
        Record& r = log_.add(depth_, "font")
                        .put("n", Value::integer(n))
                        .put("typeface", Value::string(s.typeface()))
                        .put("file", Value::string(s.fileName()))
                        .put("bigfont", Value::string(s.bigFontFileName()))
                        .put("bold", Value::flag(s.isBold()))
                        .put("italic", Value::flag(s.isItalic()))
                        .put("charset", Value::integer(s.charset()))
                        .put("pitch", Value::integer(s.pitchAndFamily()))
                        .put("shape", Value::flag(s.isShape()));
        // Lets the caller of the recorder append its own fields to the font's record.
        if (options_.describeFont) options_.describeFont(s, r);
    }
    return n;
}

void GiRecorder::Impl::Geometry::pushClipBoundary(OdGiClipBoundary* b) {
    // Checked before clips_ is raised, so a refused push leaves the count as it was.
    if (!b) throw OdError(eInvalidInput, OD_T("no clip boundary"));
    std::vector<std::vector<double>> pts;
    pts.reserve(static_cast<std::size_t>(b->m_Points.length()));
    for (int i = 0; i < b->m_Points.length(); ++i) pts.push_back({b->m_Points[i].x, b->m_Points[i].y});
    ++r_.clips_;
    // Boundary points are logged in two dimensions together with the matrix to clip space. Nothing
    // is clipped here: geometry that follows is recorded in full.
    r_.log_.add(r_.depth_, "pushClip")
        .put("normal", Value::vector(b->m_vNormal))
        .put("point", Value::point(b->m_ptPoint))
        .put("points", pts.empty() ? Value::word("-") : Value::tuples(std::move(pts)))
        .put("toClip", Value::matrix(b->m_xToClipSpace))
        .put("inverse", Value::matrix(b->m_xInverseBlockRefXForm))
        .put("front", Value::real(b->m_dFrontClipZ))
        .put("back", Value::real(b->m_dBackClipZ))
        .put("clipFront", Value::flag(b->m_bClippingFront))
        .put("clipBack", Value::flag(b->m_bClippingBack))
        .put("drawBoundary", Value::flag(b->m_bDrawBoundary));
}

// Works like popTransform: a drawable cannot take back a clip pushed by its parent, and trying
// logs a "warn" record.
void GiRecorder::Impl::Geometry::popClipBoundary() {
    if (r_.clips_ <= r_.clipBase_) {
        r_.log_.add(r_.depth_, "warn").add(Value::word("popClip")).add(Value::word("nothing-pushed"));
        return;
    }
    --r_.clips_;
    r_.log_.add(r_.depth_, "popClip");
}

// Logs a "layer" record with the layer's name and properties, then describes its line type. A
// layer is told again when the context's layer state generation has changed or when its handle was
// last used for another layer.
void GiRecorder::Impl::resolveLayer(OdDbStub* id) {
    if (!options_.resolveResources || !id) return;
    // Without a context the generation stays 0, and the layer is logged as missing further down.
    const OdUInt64 generation = context_ ? context_->layerStateGeneration() : 0;
    const OdUInt64 handle = OdUInt64(id->handle);
    const auto told = layersTold_.find(id);
    const auto named = layerOfHandle_.find(handle);
    // Suppose layers A and B of two databases share a handle. A is told, then B, which puts B in
    // layerOfHandle_; when A is set again its generation still matches, but the handle now stands
    // for B, so A is told once more and the log's latest line for that handle is right.
    if (told != layersTold_.end() && told->second == generation && named != layerOfHandle_.end() && named->second == id)
        return;
    // Both maps are written before the layer is opened, so one that cannot be opened is also
    // reported once per generation and not on every use.
    layersTold_[id] = generation;
    layerOfHandle_[handle] = id;
    Record& r = log_.add(depth_, "layer").put("h", Value::handle(id));
    OdGiDrawablePtr layer = context_ ? context_->openDrawable(id) : OdGiDrawablePtr();
    if (layer.isNull()) {
        r.put("missing", Value::flag(true));
        return;
    }
    // The position is kept in place of the reference, which stops being good once setAttributes
    // adds records.
    const std::size_t index = log_.records().size() - 1;
    GiLog::Hold hold(log_);  // filled in below
    LayerTraits traits;
    const OdUInt32 flags = layer->setAttributes(&traits);
    OdString name;
    // The layer's name is not part of its traits, so it is asked of the layer's protocol
    // extension. If there is none, the name is logged empty.
    OdRxObjectPtr pe(layer->queryX(OdDbBaseLayerPE::desc()), cadkit::kAttach);
    if (auto* layerPe = static_cast<OdDbBaseLayerPE*>(pe.get())) name = layerPe->name(layer.get());
    Record& line = log_.records()[index];  // the setAttributes call may have added records
    line.put("name", Value::string(name))
        .put("color", Value::color(traits.color_))
        .put("lw", Value::integer(traits.weight_))
        .put("linetype", Value::handle(traits.linetype_))
        .put("transparency", Value::transparency(traits.transparency_))
        .put("off", Value::flag(flags & kLayerOff))
        .put("frozen", Value::flag(flags & kLayerFrozen))
        .put("plottable", Value::flag(flags & kLayerPlottable));
    // Comes last because it may add a "linetype" record, after which the reference line must not
    // be used.
    resolveLinetype(traits.linetype_);
}

namespace {
// A material's attribute step, each setter one "set" record below the material's line.
class MaterialTraits : public OdStaticRxObject<OdGiMaterialTraits> {
public:
    // depth is the level for the records made here, one deeper than the material's own line. The
    // log is held by reference and must outlive this object, which resolveMaterial keeps on its
    // stack.
    MaterialTraits(GiLog& log, int depth) : log_(log), depth_(depth) {}
    void setChannelFlags(OdUInt32 f) override { set("channels").add(Value::hex(f)); }
    void setAmbient(const OdGiMaterialColor& c) override { color(set("ambient"), c); }
    void setDiffuse(const OdGiMaterialColor& c, const OdGiMaterialMap& m) override { map(color(set("diffuse"), c), m); }
    void setSpecular(const OdGiMaterialColor& c, const OdGiMaterialMap& m, double gloss) override {
        map(color(set("specular"), c), m).put("gloss", Value::real(gloss));
    }
    void setOpacity(double o, const OdGiMaterialMap& m) override { map(set("opacity").add(Value::real(o)), m); }
    void setReflection(const OdGiMaterialMap& m) override { map(set("reflection"), m); }
    void setRefraction(double i, const OdGiMaterialMap& m) override { map(set("refraction").add(Value::real(i)), m); }
    void setTranslucence(double v) override { set("translucence").add(Value::real(v)); }
    void setSelfIllumination(double v) override { set("selfIllumination").add(Value::real(v)); }
    void setBump(const OdGiMaterialMap& m) override { map(set("bump"), m); }

private:
    // Adds a record and returns it, so color() and map() can append to it in one chain. Neither
    // adds a record, which keeps the reference good to the end of the chain.
    Record& set(const char* channel) {
        return log_.add(depth_, "set").add(Value::word(std::string("material.") + channel));
    }
    // The colour is written only when the method is not 0; method and factor are written in both
    // cases.
    static Record& color(Record& r, const OdGiMaterialColor& c) {
        r.put("method", Value::integer(c.method)).put("factor", Value::real(c.factor));
        if (c.method) r.put("color", Value::color(c.color));
        return r;
    }
    // A map with source 0 and no texture data adds nothing. Texture data itself is not logged,
    // just its length.
    static Record& map(Record& r, const OdGiMaterialMap& m) {
        if (m.source == 0 && m.textureData.isEmpty()) return r;
        r.put("source", Value::integer(m.source)).put("file", Value::string(m.fileName));
        r.put("blend", Value::real(m.blendFactor)).put("tiling", Value::tuple({double(m.uTiling), double(m.vTiling)}));
        r.put("m", Value::matrix(m.transform));
        if (!m.textureData.isEmpty()) r.put("texture", Value::integer(m.textureData.getLength()));
        return r;
    }
    GiLog& log_;
    int depth_;
};
}  // namespace

void GiRecorder::Impl::resolveMaterial(OdDbStub* id) {
    // The insert is also the test for a first visit, so a material that cannot be opened is
    // reported as missing once.
    if (!options_.resolveResources || !id || !materialsSeen_.insert(id).second) return;
    Record& r = log_.add(depth_, "material").put("h", Value::handle(id));
    OdGiDrawablePtr material = context_ ? context_->openDrawable(id) : OdGiDrawablePtr();
    if (material.isNull()) {
        r.put("missing", Value::flag(true));
        return;
    }
    // The material's line is already complete, so no index is needed: the channel records simply
    // follow it one level deeper.
    MaterialTraits traits(log_, depth_ + 1);
    material->setAttributes(&traits);
}

// Logs a line type once and, if its dashes carry symbols, keeps their layout in symbolPatterns_
// for placeSymbols. A line type that is missing or has no symbols gets no entry there, which is
// how later calls know there is nothing to place.
void GiRecorder::Impl::resolveLinetype(OdDbStub* id) {
    if (!options_.resolveResources || !id || !linetypesSeen_.insert(id).second) return;
    Record& r = log_.add(depth_, "linetype").put("h", Value::handle(id));
    OdGiDrawablePtr lt = context_ ? context_->openDrawable(id) : OdGiDrawablePtr();
    if (lt.isNull()) {
        r.put("missing", Value::flag(true));
        return;
    }
    const std::size_t index = log_.records().size() - 1;
    GiLog::Hold hold(log_);  // filled in below
    LinetypeTraits traits;
    const OdUInt32 flags = lt->setAttributes(&traits);
    std::vector<double> dashes;
    SymbolPattern pattern;
    for (int i = 0; i < traits.dashes_.length(); ++i) {
        const OdGiLinetypeDashData& d = traits.dashes_[i];
        dashes.push_back(d.length);
        // The offset is taken before this dash's own length is added. With dashes 0.5, -0.2 and
        // -0.1, where the second carries a symbol, the symbol begins at 0.5 and the pattern ends
        // up 0.8 long. Gaps are negative, hence the absolute value in the sum.
        if (d.symbolId) pattern.symbols.push_back({d, pattern.length});
        pattern.length += std::fabs(d.length);
    }
    // Looked up again by index, since setAttributes may have added records in between.
    Record& filled = log_.records()[index];
    filled.put("flags", Value::hex(flags))
        .put("length", Value::real(traits.length_))
        .put("dashes", Value::tuple(std::move(dashes)));
    if (pattern.symbols.empty()) return;
    filled.put("symbols", Value::integer(static_cast<std::int64_t>(pattern.symbols.size())));
    // Done last, after the count of symbols has been logged, because the move empties pattern.
    symbolPatterns_[id] = std::move(pattern);
}

// Walks the points as one continuous line and draws a symbol wherever its dash begins, carrying
// the pattern across vertices. Needs a context to open the symbols and at least two points to have
// a direction.
void GiRecorder::Impl::placeSymbols(OdInt64 n, const OdGePoint3d* pts) {
    if (placingSymbols_ || n < 2 || !context_) return;
    const auto it = symbolPatterns_.find(v_.lineType);
    if (it == symbolPatterns_.end()) return;
    // Stays good while symbols are drawn: they may add other line types to the map, which does not
    // move existing entries, and linetypesSeen_ keeps this one from being written again.
    const SymbolPattern& pattern = it->second;
    // A scale that is zero, negative or not finite counts as 1.
    const double k = std::isfinite(v_.lineTypeScale) && v_.lineTypeScale > 0 ? v_.lineTypeScale : 1.0;
    const double period = pattern.length * k;
    // A pattern of zero length would divide by zero below and never move on.
    if (!std::isfinite(period) || !(period > 0)) return;
    // A pattern far finer than the line would place symbols without end; such a line keeps its
    // dashes and gets this many symbols at most.
    constexpr std::size_t kMaxSymbols = 10000;
    std::size_t placed = 0;
    placingSymbols_ = true;
    // Clears the flag on each way out, including the early return at the limit and an exception
    // from a symbol. Were it left set, no later line would get symbols.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{placingSymbols_};
    double start = 0.0;  // the line's length before this segment
    for (OdInt64 i = 0; i + 1 < n; ++i) {
        const OdGeVector3d step = pts[i + 1] - pts[i];
        const double length = step.length();
        // Repeated points have no direction and add no length, so they are stepped over; a segment
        // whose length is not finite is left out in the same way.
        if (!std::isfinite(length) || !(length > 0)) continue;
        // Taken in the XY plane alone: a rise in z moves the symbol but does not tilt it.
        const double angle = std::atan2(step.y, step.x);
        for (const PlacedSymbol& s : pattern.symbols) {
            // The first repeat of the pattern whose symbol is not before this segment. Take a
            // period of 10, a symbol at 4, scale 1 and a line from x = 0 over 7 to 20. The first
            // segment gets repeat 0, at 4. For the second, start is 7 and ceil((7 - 4) / 10) is 1,
            // so the symbol falls 10 + 4 - 7 = 7 into it, at x = 14.
            const double first = std::ceil((start - s.at * k) / period);
            for (double m = std::max(first, 0.0);; m += 1.0) {
                const double along = m * period + s.at * k - start;
                // A symbol exactly at the end of a segment is left to the next one, where it falls
                // at 0, so a shared vertex does not get it twice. At the very end of the line it
                // is not drawn.
                if (!(along < length)) break;
                // Counted before the symbol is opened, so symbols that cannot be opened use up the
                // limit too, and the loop stays bounded. The warning is logged once, since the
                // method returns with it.
                if (++placed > kMaxSymbols) {
                    log_.add(depth_, "warn")
                        .add(Value::word("symbols"))
                        .put("max", Value::integer(static_cast<std::int64_t>(kMaxSymbols)));
                    return;
                }
                const OdGiDrawablePtr symbol = context_->openDrawable(s.dash.symbolId);
                if (symbol.isNull()) continue;
                const OdGePoint3d at = pts[i] + step * (along / length);
                // Read from right to left: the symbol is scaled, turned by its own rotation,
                // shifted by its offset, turned to the segment's direction and moved to its place.
                // The offset thus follows the line: on a segment going up in y, a symbolX of 2 at
                // scale 1 moves the symbol 2 up.
                const OdGeMatrix3d m3 =
                    OdGeMatrix3d::translation(at.asVector()) * OdGeMatrix3d::rotation(angle, OdGeVector3d::kZAxis) *
                    OdGeMatrix3d::translation(OdGeVector3d(s.dash.symbolX * k, s.dash.symbolY * k, 0)) *
                    OdGeMatrix3d::rotation(s.dash.symbolRotation, OdGeVector3d::kZAxis) *
                    OdGeMatrix3d::scaling(s.dash.symbolScale * k);
                pushTransform(m3);
                // Run as a nested drawable, so the symbol inherits the line's traits and its own
                // changes are undone. The push and pop around it show in the log as a pair.
                run(symbol.get(), false);
                popTransform();
            }
        }
        start += length;
    }
}

// Turns a curve into points and hands them to placeSymbols. eval maps a parameter to a point and
// is not called when there is nothing to place.
template <class Eval>
void GiRecorder::Impl::placeSymbolsAlong(double from, double to, std::size_t count, Eval eval) {
    if (!linetypePlacesSymbols() || !std::isfinite(from) || !std::isfinite(to) || count == 0) return;
    std::vector<OdGePoint3d> points;
    points.reserve(count + 1);
    // count steps need count + 1 points; the last has i equal to count, so the walk reaches the
    // end of the curve.
    for (std::size_t i = 0; i <= count; ++i) points.push_back(eval(from + (to - from) * double(i) / double(count)));
    placeSymbols(static_cast<OdInt64>(points.size()), points.data());
}

// Draws one drawable between a "draw" and an "end" record, at one level deeper. Traits, transforms
// and clips are put back afterwards, whether the drawable returns or throws. The putting back is
// not logged as "set" records, so a reader of the log has to restore traits at "end" as well. With
// topLevel the drawable starts from default traits, otherwise from its parent's.
void GiRecorder::Impl::run(const OdGiDrawable* d, bool topLevel) {
    const TraitValues saved = v_;
    const std::size_t savedTransformBase = transformBase_, savedClipBase = clipBase_;
    const std::size_t transforms = transforms_.size(), clips = clips_;
    if (topLevel) v_ = TraitValues();
    // From here on, pops stop at the depth found on entry, so whatever is left above it belongs to
    // this drawable.
    transformBase_ = transforms;
    clipBase_ = clips;
    log_.add(depth_, "draw").add(className(d)).put("h", Value::handle(d->id()));
    const std::size_t index = log_.records().size() - 1;
    ++depth_;
    // Used on both the normal and the failing path, so an "end" record closes the "draw" even
    // after an exception. Pushes the drawable did not take back are reported and then removed. The
    // differences cannot go below zero, because the pop methods refuse to go under the bases set
    // above.
    auto restore = [&] {
        const std::size_t leftTransforms = transforms_.size() - transforms;
        const std::size_t leftClips = clips_ - clips;
        if (leftTransforms || leftClips)
            log_.add(depth_, "warn")
                .add(Value::word("unbalanced"))
                .put("transforms", Value::integer(static_cast<std::int64_t>(leftTransforms)))
                .put("clips", Value::integer(static_cast<std::int64_t>(leftClips)));
        transforms_.resize(transforms);
        clips_ = clips;
        transformBase_ = savedTransformBase;
        clipBase_ = savedClipBase;
        v_ = saved;
        // Lowered between the two kinds of record: the warning belongs inside the drawable, while
        // "end" stands at the level of its "draw".
        --depth_;
        log_.add(depth_, "end");
    };
    try {
        OdUInt32 flags = 0;
        {
            GiLog::Hold hold(log_);  // the flags go on the "draw" record
            // Attributes come before drawing, so the traits set here are already in v_ for the
            // geometry. Records made by the call follow the "draw" record, which is then found by
            // index to receive the flags.
            flags = d->setAttributes(&traits_);
            log_.records()[index].put("flags", Value::hex(flags));
        }
        // worldDraw returning false means the drawable wants a view-dependent pass, so only then
        // is viewportDraw called. An invisible drawable gets neither call but still leaves its
        // attributes in the log.
        if (!(flags & kDrawableIsInvisible) && !d->worldDraw(&draw_)) d->viewportDraw(&draw_);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---- ViewViewport ----

OdGeMatrix3d ViewViewport::getModelToEyeTransform() const {
    // The right-hand matrix acts first: model to world, then world to eye. It follows the
    // transform stack, so the answer changes as drawables push and pop.
    return getWorldToEyeTransform() * geometry_.getModelToWorldTransform();
}
OdGeMatrix3d ViewViewport::getEyeToModelTransform() const {
    return geometry_.getWorldToModelTransform() * getEyeToWorldTransform();
}
// Derived by inverting the eye to world transform, so the two agree; if that has no inverse, the
// identity is returned.
OdGeMatrix3d ViewViewport::getWorldToEyeTransform() const {
    try {
        return getEyeToWorldTransform().inverse();
    } catch (const OdError&) {
        return OdGeMatrix3d::kIdentity;
    }
}
// When the view cannot give its transform, the eye axes are taken as the world's, moved to the
// view's target.
OdGeMatrix3d ViewViewport::getEyeToWorldTransform() const {
    try {
        return view_.eyeToWorld();
    } catch (const OdError&) {
        return OdGeMatrix3d::translation(view_.target.asVector());
    }
}
// Reports that there is no front or back clipping, with the outputs set to defined values so a
// caller that ignores the result reads no leftovers.
bool ViewViewport::getFrontAndBackClipValues(bool& clipFront, bool& clipBack, double& front, double& back) const {
    clipFront = clipBack = false;
    front = back = 0.0;
    return false;
}
// The same density for both axes and at all points, so perspective does not enter into it.
void ViewViewport::getNumPixelsInUnitSquare(const OdGePoint3d&, OdGePoint2d& area, bool) const {
    area = OdGePoint2d(view_.pixelsPerUnit, view_.pixelsPerUnit);
}

// ---- GiRecorder ----

GiRecorder::GiRecorder(OdGiContext* context, const RecorderOptions& options)
    : impl_(std::make_unique<Impl>(context, options)) {}
GiRecorder::~GiRecorder() = default;

// Default traits are taken only at depth 0. A call made while another drawable is being drawn
// counts as nested and keeps the traits around it.
void GiRecorder::draw(const OdGiDrawable* drawable) {
    if (!drawable) throw OdError(eInvalidInput, OD_T("no drawable"));
    impl_->run(drawable, impl_->depth_ == 0);
}

// Turns an OdError into an "error" record and a cancel into a "cancel" record. By then run() has
// closed the open draws, so the record stands at the caller's level. Other exceptions pass
// through.
bool GiRecorder::drawCatching(const OdGiDrawable* drawable) {
    try {
        draw(drawable);
    } catch (const OdError& e) {
        impl_->log_.add(impl_->depth_, "error")
            .put("code", Value::integer(e.code()))
            .put("description", Value::string(e.description()));
    } catch (const OdEdCancel&) {
        impl_->log_.add(impl_->depth_, "cancel");
        return false;
    }
    // Reached after an error as well: false means cancelled and nothing else, so a caller going
    // through many drawables can carry on past one that failed.
    return true;
}

GiLog& GiRecorder::log() { return impl_->log_; }
const GiLog& GiRecorder::log() const { return impl_->log_; }
OdGiViewportDraw& GiRecorder::viewportDraw() { return impl_->draw_; }
OdGiSubEntityTraits& GiRecorder::subEntityTraits() { return impl_->traits_; }
// Between top-level draws these are the values from before the draw, or those set through
// subEntityTraits(), since run() restores them; a drawable's own values show only while it is
// being drawn.
const TraitValues& GiRecorder::traits() const { return impl_->v_; }
int GiRecorder::transformDepth() const { return static_cast<int>(impl_->transforms_.size()); }
int GiRecorder::clipDepth() const { return static_cast<int>(impl_->clips_); }

}  // namespace cadkit::record
