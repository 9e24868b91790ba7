// Log replay: follows the log's state through LogState and hands the canvas flattened geometry in
// page space.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>

#include "cadkit/config.h"
#include "cadkit/ge_arcs.h"
#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_replay.h"
#include "cadkit/log_drawable.h"
#include "cadkit/render.h"
#include "cadkit/text_layout.h"
#include "cadkit/truetype_font.h"
#include "canvas.h"

namespace cadkit::render::detail {

using record::GiLogReader;
using record::LogState;
using record::LogView;
using record::Record;
using record::Value;

void Warnings::once(const std::string& text) {
    if (!told_.insert(text).second) return;
    if (sink_ && *sink_) (*sink_)(text);
}

void Warnings::unknownRecord(const std::string& name) {
    if (std::find(unknown_.begin(), unknown_.end(), name) != unknown_.end()) return;
    if (unknown_.size() < kUnknownNamed)
        unknown_.push_back(name);
    else
        moreUnknown_ = true;
}

void Warnings::flush() {
    if (unknown_.empty()) return;
    std::string text = "records";
    for (std::size_t i = 0; i < unknown_.size(); ++i) text += (i ? ", \"" : " \"") + unknown_[i] + '"';
    once(text + (moreUnknown_ ? " and others" : "") + " are not drawn");
}

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeviation = 0.25;   // device units (pixels, or points) a flattened curve may stray
constexpr double kModelRange = 1e15;  // larger coordinates are left out
// So are points this many device units (pixels, or points) from the page: cairo keeps
// coordinates in 24.8 fixed point, which ends near 8e6.
constexpr double kDeviceRange = 4e6;
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
constexpr std::uint64_t kMaxImageBytes = std::uint64_t(64) << 20;
// Views beyond this many are refused: each is a page that replays the whole log. Where every view
// is drawn, so are views that would replay more than kMaxReplayBytes of log in all.
constexpr std::size_t kMaxViews = 1000;
constexpr std::uint64_t kMaxReplayBytes = std::uint64_t(1) << 30;
// Faces of a shell filled by one fill: the cost of a fill grows faster than its path.
constexpr std::size_t kFaceBatch = 4096;

// Thrown for geometry beyond the drawable range: the primitive is left out, with a warning.
struct OutOfRange {};

[[noreturn]] void bad(const std::string& what) { throw OdError(eInvalidInput, OdString::fromUtf8(what)); }

// Twice the area a ring encloses, positive counter-clockwise.
double signedArea(const std::vector<Pt>& ring) {
    double a = 0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Pt& p = ring[i];
        const Pt& q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

// Whether a ring bounds a convex region (turning one way, once around; repeated points aside):
// then the non-zero rule and the even-odd rule fill the same.
bool convex(const std::vector<Pt>& ring) {
    const std::size_t n = ring.size();
    if (n <= 3) return true;
    int turn = 0, xFlips = 0, yFlips = 0;
    double lastDx = 0, lastDy = 0, firstDx = 0, firstDy = 0;
    Pt previous{0, 0};
    bool havePrevious = false;
    auto sign = [](double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    for (std::size_t i = 0; i <= n; ++i) {
        const Pt& a = ring[i % n];
        const Pt& b = ring[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        if (dx == 0 && dy == 0) continue;
        if (havePrevious) {
            const int s = sign(previous.x * dy - previous.y * dx);
            if (s != 0) {
                if (turn != 0 && s != turn) return false;
                turn = s;
            }
        }
        if (i < n) {
            if (dx != 0) {
                if (lastDx != 0 && sign(dx) != sign(lastDx)) ++xFlips;
                if (firstDx == 0) firstDx = dx;
                lastDx = dx;
            }
            if (dy != 0) {
                if (lastDy != 0 && sign(dy) != sign(lastDy)) ++yFlips;
                if (firstDy == 0) firstDy = dy;
                lastDy = dy;
            }
        }
        previous = {dx, dy};
        havePrevious = true;
    }
    // The flips around the end, back to the first edge.
    if (firstDx != 0 && sign(firstDx) != sign(lastDx)) ++xFlips;
    if (firstDy != 0 && sign(firstDy) != sign(lastDy)) ++yFlips;
    return xFlips <= 2 && yFlips <= 2;
}

// The part of a ring where `sign` times the x (or y) coordinate is at most `limit`.
std::vector<Pt> cutRing(const std::vector<Pt>& ring, bool alongX, double sign, double limit) {
    std::vector<Pt> out;
    const std::size_t n = ring.size();
    out.reserve(n + 1);
    auto along = [&](const Pt& p) { return sign * (alongX ? p.x : p.y); };
    for (std::size_t i = 0; i < n; ++i) {
        const Pt& a = ring[i];
        const Pt& b = ring[(i + 1) % n];
        const bool aIn = along(a) <= limit, bIn = along(b) <= limit;
        if (aIn) out.push_back(a);
        if (aIn == bIn) continue;
        // Where the edge crosses the line. Halves keep the differences of coordinates near the
        // largest double finite; the crossing lies between a and b, so it is finite too.
        const double t = (limit / 2 - along(a) / 2) / (along(b) / 2 - along(a) / 2);
        const double other = alongX ? 2 * (a.y / 2 + t * (b.y / 2 - a.y / 2)) : 2 * (a.x / 2 + t * (b.x / 2 - a.x / 2));
        out.push_back(alongX ? Pt{sign * limit, other} : Pt{other, sign * limit});
    }
    return out;
}

// The part of a ring of finite points within the box [x0, x1] x [y0, y1]. Cut one side at a
// time, the ring keeps, inside the box, the area it encloses by either fill rule.
std::vector<Pt> cutToBox(std::vector<Pt> ring, double x0, double y0, double x1, double y1) {
    if (ring.size() >= 3) ring = cutRing(ring, true, 1, x1);
    if (ring.size() >= 3) ring = cutRing(ring, true, -1, -x0);
    if (ring.size() >= 3) ring = cutRing(ring, false, 1, y1);
    if (ring.size() >= 3) ring = cutRing(ring, false, -1, -y0);
    return ring;
}

bool sameColor(const Rgba& a, const Rgba& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

OdGePoint3d checked(const OdGePoint3d& p) {
    if (!finite(p)) bad("a coordinate is not finite");
    if (std::fabs(p.x) > kModelRange || std::fabs(p.y) > kModelRange || std::fabs(p.z) > kModelRange)
        throw OutOfRange();
    return p;
}

const Value& field(const Record& r, const char* key) {
    const Value* v = r.find(key);
    if (!v) bad("\"" + r.name + "\" needs " + key);
    return *v;
}
OdGePoint3d pointField(const Record& r, const char* key) { return checked(field(r, key).asPoint()); }
OdGeVector3d vectorField(const Record& r, const char* key) {
    const OdGePoint3d p = pointField(r, key);
    return OdGeVector3d(p.x, p.y, p.z);
}
double realField(const Record& r, const char* key) {
    const double d = field(r, key).asReal();
    if (!std::isfinite(d)) bad(std::string(key) + " is not finite");
    return d;
}
std::int64_t intField(const Record& r, const char* key) { return field(r, key).asInteger(); }
bool hasWord(const Value& v, const char* word) { return v.kind() == Value::Kind::word && v.text() == word; }

std::vector<OdGePoint3d> tuplePoints(const Value& v) {
    std::vector<OdGePoint3d> out;
    if (hasWord(v, "-")) return out;
    const record::TupleList t = v.asTuples();
    out.reserve(t.size());
    for (const auto one : t) {
        if (one.size() < 2 || one.size() > 3) bad("a point has 2 or 3 coordinates");
        out.push_back(OdGePoint3d(one[0], one[1], one.size() == 3 ? one[2] : 0.0));
        if (!finite(out.back())) bad("a coordinate is not finite");
    }
    return out;
}

// The bare point values of a record, checked against its count.
std::vector<OdGePoint3d> countedPoints(const Record& r) {
    const std::int64_t n = intField(r, "n");
    std::vector<OdGePoint3d> pts;
    for (const auto& f : r.fields) {
        if (!f.key.empty()) continue;
        if (std::int64_t(pts.size()) >= n) bad("\"" + r.name + "\" holds more points than n=" + std::to_string(n));
        pts.push_back(f.value.asPoint());
        if (!finite(pts.back())) bad("a coordinate is not finite");
    }
    if (std::int64_t(pts.size()) != n)
        bad("\"" + r.name + "\" n=" + std::to_string(n) + " holds " + std::to_string(pts.size()) + " points");
    return pts;
}

std::vector<double> numberList(const Value& v) {
    if (hasWord(v, "-")) return {};
    const record::TupleList t = v.asTuples();
    if (t.size() != 1) bad("a list of numbers is one tuple");
    for (double d : t[0])
        if (!std::isfinite(d)) bad("a number is not finite");
    return std::vector<double>(t[0].begin(), t[0].end());
}

Rgba rgbOf(std::uint32_t rgb, double alpha) {
    return Rgba{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// One page: the view's transforms and what else it sets.
struct Page {
    OdGeMatrix3d eyeToDevice;
    OdGeMatrix3d worldToDevice;
    double width = 595, height = 842;
    Rgba background{1, 1, 1, 1};
    const std::vector<std::uint32_t>* palette = nullptr;
    double lineWeightScale = 1, linetypeScale = 1;
    std::vector<std::uint64_t> frozen;
    std::vector<Pt> outputRect;  // empty: the whole page
    std::size_t line = 1;        // of the view record; 1 for a fitted page
    // A view with "own=1" draws only the records from its line up to the next view's; the others
    // (and a fitted page) draw the whole log.
    std::size_t firstLine = 0, endLine = SIZE_MAX;
};

Page pageOf(const LogView& v) {
    Page p;
    p.width = v.pageWidth;
    p.height = v.pageHeight;
    const double rw = v.rect[2] - v.rect[0], rh = v.rect[3] - v.rect[1];
    const double x0 = v.rect[0] + rw * v.viewportMin.x, x1 = v.rect[0] + rw * v.viewportMax.x;
    const double y0 = v.rect[1] + rh * v.viewportMin.y, y1 = v.rect[1] + rh * v.viewportMax.y;
    if (!(v.fieldWidth > 0) || !(v.fieldHeight > 0)) bad("the view's field is empty");
    const double s = std::min(std::fabs(x1 - x0) / v.fieldWidth, std::fabs(y1 - y0) / v.fieldHeight);
    OdGeMatrix3d m;
    m.entry[0][0] = m.entry[1][1] = m.entry[2][2] = s;
    m.entry[0][3] = (x0 + x1) / 2;
    m.entry[1][3] = (y0 + y1) / 2;
    p.eyeToDevice = m;
    p.worldToDevice = m * v.eyeToWorld().inverse();
    p.background = rgbOf(v.background, 1);
    if (!v.palette.empty()) p.palette = &v.palette;
    p.lineWeightScale = v.lineWeightScale;
    p.linetypeScale = v.linetypeScale;
    p.frozen = v.frozenLayers;
    p.outputRect = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return p;
}

// Collects the extents of what is drawn, for fitting a log without a view.
class BoundsCanvas : public Canvas {
public:
    void beginPage(double, double, const Rgba&) override {}
    void endPage() override {}
    void setClip(const std::vector<Rings>&) override {}
    void stroke(const Path& path, const Stroke&) override { add(path.rings); }
    void fill(const Rings& rings, const Rgba&, FillRule) override { add(rings); }
    void colorTriangles(const std::vector<ColorTriangle>& ts) override {
        for (const auto& t : ts)
            for (const Pt& p : t.p) add(p);
    }
    bool image(const Image& im) override {
        for (double x : {0.0, double(im.width)})
            for (double y : {0.0, double(im.height)})
                add(Pt{im.m[0] * x + im.m[2] * y + im.m[4], im.m[1] * x + im.m[3] * y + im.m[5]});
        return true;
    }
    void glyphs(const GlyphRun& run) override {
        for (const GlyphDraw& g : run.glyphs) {
            const GlyphBox box = g.font->glyphBox(g.code);
            if (!box.hasInk()) continue;
            for (double x : {box.inkMin.x, box.inkMax.x})
                for (double y : {box.inkMin.y, box.inkMax.y})
                    add(Pt{g.m[0] * x + g.m[2] * y + g.m[4], g.m[1] * x + g.m[3] * y + g.m[5]});
        }
    }
    bool empty() const { return !(x0 <= x1); }
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

private:
    void add(const Rings& rings) {
        for (const auto& ring : rings)
            for (const Pt& p : ring) add(p);
    }
    void add(const Pt& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

class Replayer {
public:
    // `range`: how far from the page's origin a point may lie.
    // `deviation`: how far, in page units, a flattened curve may stray.
    // `fitting`: a pass that only measures the drawing for a fitted page.
    Replayer(Canvas& canvas, Warnings& warnings, const Page& page, double minWidth, double range, double deviation,
             bool fitting)
        : canvas_(canvas),
          warnings_(warnings),
          page_(page),
          minWidth_(minWidth),
          range_(range),
          deviation_(deviation),
          fitting_(fitting) {}

    void apply(const Record& r);

private:
    std::vector<std::string> drawables_;  // the handle of the drawable open at each depth
    OdGeMatrix3d modelToDevice() const { return page_.worldToDevice * state_.modelToWorld(); }
    static Pt project(const OdGeMatrix3d& m, const OdGePoint3d& p) {
        return Pt{m.entry[0][0] * p.x + m.entry[0][1] * p.y + m.entry[0][2] * p.z + m.entry[0][3],
                  m.entry[1][0] * p.x + m.entry[1][1] * p.y + m.entry[1][2] * p.z + m.entry[1][3]};
    }
    Pt map(const OdGeMatrix3d& m, const OdGePoint3d& p) const {
        const Pt q = project(m, p);
        if (!(std::fabs(q.x) <= range_) || !(std::fabs(q.y) <= range_)) throw OutOfRange();
        return q;
    }
    Pt device(const OdGePoint3d& p) const { return map(modelToDevice(), checked(p)); }
    std::vector<Pt> device(const std::vector<OdGePoint3d>& pts) const {
        const OdGeMatrix3d m = modelToDevice();
        std::vector<Pt> out;
        out.reserve(pts.size());
        for (const auto& p : pts) out.push_back(map(m, checked(p)));
        return out;
    }
    // Page units a drawing unit spans (the largest stretch of the model-to-page transform).
    double scale() const {
        const OdGeMatrix3d m = modelToDevice();
        double s = 0;
        for (int c = 0; c < 3; ++c) s = std::max(s, std::hypot(m.entry[0][c], m.entry[1][c]));
        return s;
    }

    bool visible() const {
        if (!state_.layerVisible()) return false;
        return std::find(page_.frozen.begin(), page_.frozen.end(), state_.layer()) == page_.frozen.end();
    }
    // The colour on the page, or false for no colour (method none).
    bool color(const OdCmEntityColor& c, Rgba& out) const;
    bool strokeStyle(Stroke& s) const;
    bool fillsClosed() const { return state_.traits().fillType == 1; }
    bool fillColor(Rgba& out) const {
        return color(state_.traits().drawFlags & 0x8000 ? state_.effectiveSecondaryColor() : state_.effectiveColor(),
                     out);
    }
    void syncClip();
    // A closed outline: filled at fill type 1 (in the secondary colour under 0x8000, then
    // outlined in the primary), else outlined.
    void closedShape(std::vector<Pt> pts);
    void openLine(std::vector<Pt> pts);
    std::vector<Pt> ellipse(const OdGePoint3d& c, const OdGeVector3d& major, const OdGeVector3d& minor, double t0,
                            double sweep) const;
    void arcShape(const OdGePoint3d& c, const OdGeVector3d& major, const OdGeVector3d& minor, double t0, double sweep,
                  std::int64_t type, const std::vector<OdGePoint3d>* ends = nullptr);
    void circleThrough(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3, bool whole,
                       std::int64_t type);
    void nurbs(const Record& r);
    void shell(const Record& r, const std::vector<OdGePoint3d>& verts, const std::vector<std::int64_t>& faces);
    void image(const Record& r);
    void infiniteLine(const Record& r, bool both);
    void fontLine(const Record& r);
    void noteSubstitute(const OdGiTextStyle& style);
    void text(const Record& r);
    void geometry(const Record& r);

    Canvas& canvas_;
    Warnings& warnings_;
    const Page& page_;
    double minWidth_;
    double range_;
    double deviation_;
    bool fitting_;
    LogState state_;
    std::vector<Rings> clips_;  // one per pushed clip; empty rings clip nothing, an empty ring hides all
    bool clipDirty_ = true;
    // The log's font lines by number, as text styles (resolved at their first text).
    std::map<std::int64_t, OdGiTextStyle> fonts_;
};

bool Replayer::color(const OdCmEntityColor& c, Rgba& out) const {
    const double alpha = state_.effectiveAlpha() / 255.0;
    switch (c.colorMethod()) {
        case OdCmEntityColor::kByColor: out = rgbOf(c.color() & 0xFFFFFF, alpha); return true;
        case OdCmEntityColor::kNone: return false;
        case OdCmEntityColor::kByDgnIndex: {
            const unsigned index = c.colorIndex();
            if (page_.palette && index < page_.palette->size()) {
                out = rgbOf((*page_.palette)[index], alpha);
            } else {
                warnings_.once(page_.palette ? "colour indexes beyond the palette are drawn black"
                                             : "index colours are drawn black: the log has no palette");
                out = Rgba{0, 0, 0, alpha};
            }
            return true;
        }
        default: out = rgbOf(0xFFFFFF, alpha); return true;
    }
}

bool Replayer::strokeStyle(Stroke& s) const {
    if (!color(state_.effectiveColor(), s.color)) return false;
    // Widths and dashes beyond ten page diagonals look no different, and stay printable.
    const double longest = 10 * std::hypot(page_.width, page_.height);
    s.width = std::max(minWidth_, state_.effectiveLineWeight() * kPointsPerHundredthMm * page_.lineWeightScale);
    if (!std::isfinite(s.width)) s.width = minWidth_;
    s.width = std::min(s.width, longest);
    s.dashes.clear();
    s.dashOffset = 0;
    const std::vector<double>* dashes = state_.effectiveDashes();
    if (!dashes) return true;
    const double k = state_.traits().lineTypeScale * page_.linetypeScale * scale();
    // Alternate on and off lengths, starting with on.
    std::vector<double> pattern;
    bool firstOff = false, lastOn = false;
    for (double d : *dashes) {
        const bool on = d >= 0;
        const double len = std::min(std::fabs(d * k), longest);
        if (!std::isfinite(len)) return true;
        if (pattern.empty()) {
            firstOff = !on;
            pattern.push_back(len);
        } else if (on == lastOn) {
            pattern.back() += len;
        } else {
            pattern.push_back(len);
        }
        lastOn = on;
    }
    if (pattern.empty()) return true;
    double offset = 0;
    if (firstOff) {  // begin inside the pattern, at its first gap
        double total = 0;
        for (double d : pattern) total += d;
        std::rotate(pattern.begin(), pattern.begin() + 1, pattern.end());
        offset = total - pattern.back();
    }
    if (pattern.size() % 2) {  // on … on: the last on runs into the first
        if (pattern.size() == 1) return firstOff ? false : true;
        offset += pattern.back();
        pattern.front() += pattern.back();
        pattern.pop_back();
    }
    double total = 0;
    for (double d : pattern) total += d;
    // A pattern finer than a tenth of a point reads as a continuous line.
    if (!(total >= 0.1)) return true;
    s.dashes = std::move(pattern);
    s.dashOffset = offset;
    return true;
}

void Replayer::syncClip() {
    if (!clipDirty_) return;
    std::vector<Rings> all;
    if (!page_.outputRect.empty()) all.push_back({page_.outputRect});
    for (const auto& c : clips_)
        if (!c.empty()) all.push_back(c);
    canvas_.setClip(all);
    clipDirty_ = false;
}

void Replayer::openLine(std::vector<Pt> pts) {
    Stroke s;
    if (pts.size() < 2 || !strokeStyle(s)) return;
    syncClip();
    canvas_.stroke(Path{{std::move(pts)}, false}, s);
}

void Replayer::closedShape(std::vector<Pt> pts) {
    if (pts.size() < 2) return;
    syncClip();
    Rgba fill;
    const bool filled = fillsClosed() && fillColor(fill);
    if (filled) canvas_.fill({pts}, fill, FillRule::evenOdd);
    Stroke s;
    if ((!filled || (state_.traits().drawFlags & 0x8000)) && strokeStyle(s))
        canvas_.stroke(Path{{std::move(pts)}, true}, s);
}

std::vector<Pt> Replayer::ellipse(const OdGePoint3d& c, const OdGeVector3d& major, const OdGeVector3d& minor, double t0,
                                  double sweep) const {
    const double r = std::max(major.length(), minor.length()) * scale();
    const int n = ge::segmentCount(sweep, r, deviation_);
    const OdGeMatrix3d m = modelToDevice();
    checked(c);
    std::vector<Pt> pts;
    pts.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = t0 + sweep * i / n;
        pts.push_back(map(m, c + major * std::cos(t) + minor * std::sin(t)));
    }
    return pts;
}

void Replayer::arcShape(const OdGePoint3d& c, const OdGeVector3d& major, const OdGeVector3d& minor, double t0,
                        double sweep, std::int64_t type, const std::vector<OdGePoint3d>* ends) {
    std::vector<Pt> pts = ellipse(c, major, minor, t0, sweep);
    if (ends && ends->size() == 2) {
        pts.front() = device((*ends)[0]);
        pts.back() = device((*ends)[1]);
    }
    const bool whole = std::fabs(sweep) >= 2 * kPi - 1e-12;
    if (whole) {
        pts.pop_back();
        closedShape(std::move(pts));
    } else if (type == 1) {
        pts.push_back(device(c));
        closedShape(std::move(pts));
    } else if (type == 2) {
        closedShape(std::move(pts));
    } else {
        openLine(std::move(pts));
    }
}

void Replayer::circleThrough(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3, bool whole,
                             std::int64_t type) {
    const OdGeVector3d a = p2 - p1, b = p3 - p1;
    const OdGeVector3d n = a.crossProduct(b);
    const double n2 = n.dotProduct(n);
    if (!(n2 > 1e-300)) {  // in a line: draw through them
        if (whole)
            openLine(device(std::vector<OdGePoint3d>{p1, p2, p3}));
        else
            openLine(device(std::vector<OdGePoint3d>{p1, p3}));
        return;
    }
    const OdGeVector3d toCenter =
        (n.crossProduct(a) * b.dotProduct(b) + b.crossProduct(n) * a.dotProduct(a)) / (2 * n2);
    const OdGePoint3d c = p1 + toCenter;
    const OdGeVector3d x = p1 - c;
    const double radius = x.length();
    OdGeVector3d unitN = n / std::sqrt(n2);
    const OdGeVector3d y = unitN.crossProduct(x);
    if (whole) {
        arcShape(c, x, y, 0, 2 * kPi, 0);
        return;
    }
    auto angle = [&](const OdGePoint3d& p) {
        const OdGeVector3d v = p - c;
        double t = std::atan2(v.dotProduct(y) / radius, v.dotProduct(x) / radius);
        return t < 0 ? t + 2 * kPi : t;
    };
    arcShape(c, x, y, 0, angle(p3), type);
}

void Replayer::nurbs(const Record& r) {
    const std::int64_t degree = intField(r, "degree");
    const std::vector<double> knots = numberList(field(r, "knots"));
    const std::vector<OdGePoint3d> poles = tuplePoints(field(r, "poles"));
    const std::vector<double> weights = numberList(field(r, "weights"));
    if (degree < 1 || degree > 64) bad("a curve's degree is 1 to 64");
    if (poles.size() < std::size_t(degree) + 1 || knots.size() != poles.size() + std::size_t(degree) + 1)
        bad("a curve has " + std::to_string(poles.size()) + " poles and " + std::to_string(knots.size()) +
            " knots at degree " + std::to_string(degree));
    if (!weights.empty() && weights.size() != poles.size()) bad("a curve has a weight per pole");
    OdArray<double> k, w;
    for (double d : knots) k.append(d);
    for (double d : weights) w.append(d);
    OdArray<OdGePoint3d> p;
    for (const auto& q : poles) p.append(checked(q));
    OdGeNurbCurve3d curve;
    curve.set(int(degree), OdGeKnotVector(k), p, w, intField(r, "periodic") != 0);
    const double s = scale();
    OdArray<OdGePoint3d> samples;
    curve.getSamplePoints(s > 0 ? deviation_ / s : 1.0, samples);
    std::vector<OdGePoint3d> pts(samples.begin(), samples.end());
    openLine(device(pts));
}

void Replayer::shell(const Record& r, const std::vector<OdGePoint3d>& verts, const std::vector<std::int64_t>& faces) {
    // Faces: a count then indices; a negative count is a hole of the face before.
    struct Face {
        std::vector<std::vector<std::size_t>> rings;
    };
    std::vector<Face> list;
    std::size_t edgeCount = 0, faceCount = 0;
    for (std::size_t i = 0; i < faces.size();) {
        const std::int64_t count = faces[i];
        const std::uint64_t n = count < 0 ? std::uint64_t(-count) : std::uint64_t(count);
        if (n == 0 || n > faces.size() - i - 1) bad("a face runs past the face list");
        std::vector<std::size_t> ring;
        ring.reserve(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::int64_t v = faces[i + 1 + j];
            if (v < 0 || std::uint64_t(v) >= verts.size())
                bad("a face names vertex " + std::to_string(v) + " of " + std::to_string(verts.size()));
            ring.push_back(std::size_t(v));
        }
        if (count > 0 || list.empty()) {
            list.push_back(Face{});
            ++faceCount;
        }
        list.back().rings.push_back(std::move(ring));
        edgeCount += n;
        i += 1 + n;
    }
    auto words = [&](const char* key, std::size_t expected) -> const std::vector<std::string>* {
        const Value* v = r.find(key);
        if (!v) return nullptr;
        const auto& l = v->asList();
        if (l.size() != expected)
            bad(std::string(key) + " has " + std::to_string(l.size()) + " entries, not " + std::to_string(expected));
        return &l;
    };
    const Value* visValue = r.find("edgeVisibility");
    const std::vector<double> visibility = visValue ? numberList(*visValue) : std::vector<double>();
    if (visValue && visibility.size() != edgeCount) bad("edgeVisibility does not match the edges");
    const auto* edgeColors = words("edgeTrueColors", edgeCount);
    const auto* faceColors = words("faceTrueColors", faceCount);
    const auto* vertexColors = words("vertexTrueColors", verts.size());

    const std::vector<Pt> dev = device(verts);
    auto colorWord = [&](const std::string& w, Rgba& out, const Rgba& otherwise) {
        const OdCmEntityColor c = Value::word(w).asColor();
        const auto m = c.colorMethod();
        // None draws nothing: a face or an edge of no colour is left out, a vertex is clear.
        if (m == OdCmEntityColor::kByColor || m == OdCmEntityColor::kByDgnIndex || m == OdCmEntityColor::kNone)
            return color(c, out);
        out = otherwise;
        return true;
    };
    syncClip();
    Rgba fill;
    if (fillsClosed() && fillColor(fill)) {
        std::vector<ColorTriangle> triangles;
        std::vector<Rgba> vc;
        if (vertexColors) {
            vc.resize(verts.size());
            for (std::size_t i = 0; i < verts.size(); ++i)
                if (!colorWord((*vertexColors)[i], vc[i], fill)) vc[i] = Rgba{0, 0, 0, 0};
        }
        // Convex faces of one colour are filled together, a batch at a time, by the non-zero rule
        // with every ring turned counter-clockwise. So their union is painted once: no seam of
        // half-covered pixels shows along the edges they share (a hidden edge stays hidden), and
        // faces that overlap on the page do not cancel out as they would even-odd.
        Rings batch;
        Rgba batchColor;
        std::size_t inBatch = 0;
        auto flushFaces = [&] {
            if (inBatch) canvas_.fill(batch, batchColor, FillRule::nonZero);
            batch.clear();
            inBatch = 0;
        };
        const std::string* lastWord = nullptr;
        bool lastDrawn = true;
        Rgba lastColor = fill;
        for (std::size_t f = 0; f < list.size(); ++f) {
            const auto& outer = list[f].rings.front();
            if (vertexColors) {  // a fan over the outer ring
                for (std::size_t j = 1; j + 1 < outer.size(); ++j)
                    triangles.push_back(ColorTriangle{{dev[outer[0]], dev[outer[j]], dev[outer[j + 1]]},
                                                      {vc[outer[0]], vc[outer[j]], vc[outer[j + 1]]}});
                continue;
            }
            Rgba c = fill;
            if (faceColors) {
                // Neighbouring faces mostly share a colour: a word is read once for a run of them.
                const std::string& w = (*faceColors)[f];
                if (!lastWord || w != *lastWord) {
                    lastDrawn = colorWord(w, lastColor, fill);
                    lastWord = &w;
                }
                if (!lastDrawn) continue;
                c = lastColor;
            }
            if (inBatch && (inBatch == kFaceBatch || !sameColor(c, batchColor))) flushFaces();
            batchColor = c;
            batch.emplace_back();
            std::vector<Pt>& ring = batch.back();
            ring.reserve(outer.size());
            for (std::size_t v : outer) ring.push_back(dev[v]);
            if (list[f].rings.size() == 1 && convex(ring)) {
                if (signedArea(ring) < 0) std::reverse(ring.begin(), ring.end());
                ++inBatch;
                continue;
            }
            // A face with holes, or one that is not convex (it may cross itself), is filled on
            // its own, even-odd.
            Rings rings(1);
            rings[0].swap(ring);
            batch.pop_back();
            flushFaces();
            for (std::size_t k = 1; k < list[f].rings.size(); ++k) {
                rings.emplace_back();
                for (std::size_t v : list[f].rings[k]) rings.back().push_back(dev[v]);
            }
            canvas_.fill(rings, c, FillRule::evenOdd);
        }
        flushFaces();
        if (!triangles.empty()) canvas_.colorTriangles(triangles);
    }
    Stroke s;
    if (!strokeStyle(s)) return;
    // Visible edges, grouped by colour.
    std::map<std::string, Path> byColor;
    std::size_t e = 0;
    for (const Face& face : list)
        for (const auto& ring : face.rings)
            for (std::size_t j = 0; j < ring.size(); ++j, ++e) {
                if (!visibility.empty() && visibility[e] == 0) continue;
                const std::string key = edgeColors ? (*edgeColors)[e] : std::string();
                byColor[key].rings.push_back({dev[ring[j]], dev[ring[(j + 1) % ring.size()]]});
            }
    for (auto& [key, path] : byColor) {
        Stroke edge = s;
        if (!key.empty() && !colorWord(key, edge.color, s.color)) continue;
        canvas_.stroke(path, edge);
    }
}

void Replayer::image(const Record& r) {
    const OdGePoint3d origin = pointField(r, "origin");
    const OdGeVector3d u = vectorField(r, "u"), v = vectorField(r, "v");
    const std::int64_t w = intField(r, "width"), h = intField(r, "height");
    if (w < 0 || h < 0) bad("an image has a negative size");
    if (w == 0 || h == 0) return;
    std::vector<Pt> boundary;
    const Value& b = field(r, "boundary");
    for (const auto& p : tuplePoints(b)) boundary.push_back(device(origin + u * p.x + v * p.y));
    if (boundary.size() == 2)
        boundary = {boundary[0], device(origin + u * tuplePoints(b)[1].x + v * tuplePoints(b)[0].y), boundary[1],
                    device(origin + u * tuplePoints(b)[0].x + v * tuplePoints(b)[1].y)};
    const Pt o = device(origin), ou = device(origin + u * double(w)), ov = device(origin + v * double(h)),
             ouv = device(origin + u * double(w) + v * double(h));
    const Value* pixels = r.find("pixels");
    if (!pixels) {
        warnings_.once("images without pixels in the log are drawn as a frame with a cross");
        openLine({o, ou, ouv, ov, o, ouv});
        openLine({ou, ov});
        return;
    }
    // Each side is bounded first, so that the product cannot wrap.
    constexpr std::int64_t kMaxPixels = std::int64_t(kMaxImageBytes / 4);
    if (w > kMaxPixels || h > kMaxPixels || w * h > kMaxPixels) bad("an image holds more than 64 MiB of pixels");
    if (pixels->kind() != Value::Kind::word) bad("pixels are a word");
    const std::vector<std::uint8_t> rgba = record::decodePixels(pixels->text(), std::size_t(w * h * 4));
    Image im;
    im.width = int(w);
    im.height = int(h);
    im.rgba = rgba.data();
    const Pt du = device(origin + u), dv = device(origin + v);
    im.m[0] = du.x - o.x;
    im.m[1] = du.y - o.y;
    im.m[2] = -(dv.x - o.x);
    im.m[3] = -(dv.y - o.y);
    im.m[4] = ov.x;
    im.m[5] = ov.y;
    if (boundary.size() >= 3) {
        clips_.push_back({boundary});
        clipDirty_ = true;
    }
    syncClip();
    const bool drawn = canvas_.image(im);
    if (boundary.size() >= 3) {
        clips_.pop_back();
        clipDirty_ = true;
    }
    if (!drawn) {
        warnings_.once("images the drawing surface cannot hold are drawn as a frame with a cross");
        openLine({o, ou, ouv, ov, o, ouv});
        openLine({ou, ov});
    }
}

void Replayer::infiniteLine(const Record& r, bool both) {
    const OdGePoint3d* p[2];
    OdGePoint3d pts[2];
    for (int i = 0; i < 2; ++i) {
        const Value* v = r.bare(std::size_t(i));
        if (!v) bad("\"" + r.name + "\" needs two points");
        pts[i] = v->asPoint();
        p[i] = &pts[i];
    }
    const Pt a = device(*p[0]), b = device(*p[1]);
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) return;
    const double reach = std::hypot(page_.width, page_.height) + std::hypot(a.x, a.y);
    const Pt d{(b.x - a.x) / len * reach, (b.y - a.y) / len * reach};
    openLine({both ? Pt{a.x - d.x, a.y - d.y} : a, Pt{a.x + d.x, a.y + d.y}});
}

void Replayer::fontLine(const Record& r) { fonts_[intField(r, "n")] = fontLineStyle(r); }

namespace {

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return lowered(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

// A font the log names but this machine lacks (a drawing's own resource fonts are registered only
// in the program that read the drawing) ends with a TrueType stand-in: say so, once a font.
void Replayer::noteSubstitute(const OdGiTextStyle& style) {
    const auto* found = dynamic_cast<const TrueTypeFont*>(style.getFont());
    if (!found) return;
    const std::string typeface = style.typeface().toUtf8(), file = style.fileName().toUtf8();
    if (typeface.empty() && file.empty()) return;
    if (!typeface.empty() && lowered(typeface) == lowered(found->family())) return;
    if (!file.empty() && stem(file) == stem(found->path())) return;
    // A substitution the settings name is the user's own choice, not a lack.
    const auto& chosen = config().fonts.substitutions;
    if (chosen.count("*") || (!typeface.empty() && chosen.count(typeface))) return;
    warnings_.once("font \"" + (typeface.empty() ? file : typeface) +
                   "\" is not available here: its texts are drawn with " + found->family());
}

// Collects a layout's glyphs on the page into runs of a bounded size.
class PageText : public TextSink {
public:
    static constexpr std::size_t kRunGlyphs = 4096;
    PageText(Canvas& canvas, GlyphRun& run, const double (&a)[6], double range, bool& outOfRange,
             std::vector<std::pair<Pt, Pt>>& lines)
        : canvas_(canvas), run_(run), a_(a), range_(range), outOfRange_(outOfRange), lines_(lines) {}
    void glyph(const PlacedGlyph& g) override {
        GlyphDraw d;
        d.font = g.font;
        d.code = g.code;
        d.m[0] = a_[0] * g.m[0] + a_[2] * g.m[1];
        d.m[1] = a_[1] * g.m[0] + a_[3] * g.m[1];
        d.m[2] = a_[0] * g.m[2] + a_[2] * g.m[3];
        d.m[3] = a_[1] * g.m[2] + a_[3] * g.m[3];
        d.m[4] = a_[0] * g.m[4] + a_[2] * g.m[5] + a_[4];
        d.m[5] = a_[1] * g.m[4] + a_[3] * g.m[5] + a_[5];
        for (double v : d.m)
            if (!std::isfinite(v)) return;
        if (!(std::fabs(d.m[4]) <= range_) || !(std::fabs(d.m[5]) <= range_)) {
            outOfRange_ = true;
            return;
        }
        run_.glyphs.push_back(d);
        if (run_.glyphs.size() == kRunGlyphs) flush();
    }
    void line(const OdGePoint2d& from, const OdGePoint2d& to) override { lines_.push_back({page(from), page(to)}); }
    void flush() {
        if (!run_.glyphs.empty()) canvas_.glyphs(run_);
        run_.glyphs.clear();
    }

private:
    Pt page(const OdGePoint2d& p) const {
        return Pt{a_[0] * p.x + a_[2] * p.y + a_[4], a_[1] * p.x + a_[3] * p.y + a_[5]};
    }
    Canvas& canvas_;
    GlyphRun& run_;
    const double (&a_)[6];
    double range_;
    bool& outOfRange_;
    std::vector<std::pair<Pt, Pt>>& lines_;
};

void Replayer::text(const Record& r) {
    OdGiTextStyle style;
    style.setTextSize(1.0);
    bool raw = false;
    const Value* font = r.find("font");
    if (font && font->kind() == Value::Kind::integer) {
        auto it = fonts_.find(font->asInteger());
        if (it == fonts_.end())
            bad("text names font " + std::to_string(font->asInteger()) + ", which no font line gives");
        if (!it->second.getFont()) {
            it->second.loadStyleRec(nullptr);
            noteSubstitute(it->second);
        }
        style = it->second;
    }
    if (r.find("size")) {
        style.setTextSize(realField(r, "size"));
        style.setXScale(realField(r, "xscale"));
        style.setObliquingAngle(realField(r, "oblique"));
        style.setTrackingPercent(realField(r, "tracking"));
        const std::uint64_t flags = field(r, "flags").asHex();
        style.setUpsideDown(flags & OdGiTextStyle::kUpsideDown);
        style.setVertical(flags & OdGiTextStyle::kVertical);
        style.setUnderlined(flags & OdGiTextStyle::kUnderlined);
        style.setOverlined(flags & OdGiTextStyle::kOverlined);
        style.setBackward(flags & OdGiTextStyle::kBackward);
    } else if (r.find("height")) {  // the plain form: height, width factor, obliquing
        style.setTextSize(realField(r, "height"));
        const double width = realField(r, "width");
        style.setXScale(width > 0 ? width : 1.0);
        style.setObliquingAngle(realField(r, "oblique"));
        raw = true;
    }
    if (const Value* v = r.find("raw")) raw = v->asInteger() != 0;
    const Value* string = r.bare(0);
    if (!string || string->kind() != Value::Kind::string) bad("\"text\" needs its string");
    const OdString& chars = string->asString();
    if (chars.isEmpty() || !(style.textSize() > 0)) return;

    const OdGePoint3d pos = pointField(r, "pos");
    OdGeVector3d z = vectorField(r, "normal"), x = vectorField(r, "dir");
    if (!(z.length() > 0)) z = OdGeVector3d::kZAxis;
    z.normalize();
    x -= z * x.dotProduct(z);
    if (!(x.length() > 1e-12 * std::max(1.0, vectorField(r, "dir").length()))) bad("a text's direction is zero");
    x.normalize();
    const OdGeVector3d y = z.crossProduct(x);
    const Pt o = device(pos), ex = device(pos + x), ey = device(pos + y);
    const double a[6] = {ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y};

    const TextLayout layout(style);
    GlyphRun run;
    const OdFont::GlyphFill fill = layout.font() ? layout.font()->glyphFill() : OdFont::GlyphFill::none;
    run.filled = fillsClosed() && fill != OdFont::GlyphFill::none;
    run.evenOdd = fill == OdFont::GlyphFill::evenOdd;
    if (!color(state_.effectiveColor(), run.color)) return;
    strokeStyle(run.stroke);
    run.deviation = deviation_;
    syncClip();
    bool outOfRange = false;
    std::vector<std::pair<Pt, Pt>> lines;
    PageText page(canvas_, run, a, range_, outOfRange, lines);
    layout.run(chars.c_str(), chars.getLength(), raw, &page);
    page.flush();
    for (const auto& [from, to] : lines) openLine({from, to});
    if (outOfRange) warnings_.once("geometry beyond the drawable range is left out");
}

void Replayer::geometry(const Record& r) {
    const std::string& n = r.name;
    if (n == "polyline" || n == "polylineEye" || n == "polylineDc" || n == "polygon" || n == "polygonEye" ||
        n == "polygonDc") {
        const std::vector<OdGePoint3d> pts = countedPoints(r);
        std::vector<Pt> dev;
        if (n.ends_with("Eye") || n.ends_with("Dc")) {
            const OdGeMatrix3d m = n.ends_with("Eye") ? page_.eyeToDevice : OdGeMatrix3d();
            for (const auto& p : pts) dev.push_back(map(m, checked(p)));
        } else {
            dev = device(pts);
        }
        if (n.starts_with("polygon"))
            closedShape(std::move(dev));
        else
            openLine(std::move(dev));
    } else if (n == "circle") {
        const OdGePoint3d c = pointField(r, "center");
        const double radius = realField(r, "radius");
        OdGeVector3d normal = vectorField(r, "normal");
        try {
            normal.normalize();
        } catch (const OdError&) {
            bad("a circle's normal is zero");
        }
        OdGeVector3d x = normal.perpVector();
        x.normalize();
        arcShape(c, x * radius, normal.crossProduct(x) * radius, 0, 2 * kPi, 0);
    } else if (n == "circle3p" || n == "circularArc3p") {
        OdGePoint3d p[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const Value* v = r.bare(i);
            if (!v) bad("\"" + n + "\" needs three points");
            p[i] = checked(v->asPoint());
        }
        circleThrough(p[0], p[1], p[2], n == "circle3p", n == "circle3p" ? 0 : intField(r, "type"));
    } else if (n == "circularArc") {
        const OdGePoint3d c = pointField(r, "center");
        const double radius = realField(r, "radius");
        OdGeVector3d normal = vectorField(r, "normal"), start = vectorField(r, "start");
        try {
            normal.normalize();
            start.normalize();
        } catch (const OdError&) {
            bad("an arc's normal or start is zero");
        }
        arcShape(c, start * radius, normal.crossProduct(start) * radius, 0, realField(r, "sweep"), intField(r, "type"));
    } else if (n == "ellipArc") {
        const OdGePoint3d c = pointField(r, "center");
        const OdGeVector3d major = vectorField(r, "major"), minor = vectorField(r, "minor");
        const double t0 = realField(r, "start");
        double t1 = realField(r, "end");
        if (t1 < t0) t1 += 2 * kPi * std::ceil((t0 - t1) / (2 * kPi));
        const std::vector<OdGePoint3d> ends = tuplePoints(field(r, "ends"));
        arcShape(c, major, minor, t0, std::min(t1 - t0, 2 * kPi), intField(r, "type"), &ends);
    } else if (n == "nurbs") {
        nurbs(r);
    } else if (n == "shell" || n == "mesh") {
        const std::vector<OdGePoint3d> verts = tuplePoints(field(r, "verts"));
        std::vector<std::int64_t> faces;
        if (n == "shell") {
            if (intField(r, "nv") != std::int64_t(verts.size())) bad("\"shell\" nv does not match its vertices");
            for (double d : numberList(field(r, "faces"))) {
                if (d != std::nearbyint(d) || std::fabs(d) > 1e15) bad("a face list holds a non-integer");
                faces.push_back(std::int64_t(d));
            }
        } else {
            const std::int64_t rows = intField(r, "rows"), cols = intField(r, "cols");
            if (rows < 0 || cols < 0 || (cols && rows > std::int64_t(verts.size()) / cols) ||
                rows * cols != std::int64_t(verts.size()))
                bad("\"mesh\" rows x cols does not match its vertices");
            for (std::int64_t i = 0; i + 1 < rows; ++i)
                for (std::int64_t j = 0; j + 1 < cols; ++j)
                    faces.insert(faces.end(),
                                 {4, i * cols + j, i * cols + j + 1, (i + 1) * cols + j + 1, (i + 1) * cols + j});
        }
        shell(r, verts, faces);
    } else if (n == "xline" || n == "ray") {
        infiniteLine(r, n == "xline");
    } else if (n == "image" || n == "rasterImageDc") {
        image(r);
    } else if (n == "ownerDrawDc") {
        const OdGePoint3d o = pointField(r, "origin");
        const OdGeVector3d u = vectorField(r, "u"), v = vectorField(r, "v");
        closedShape(device(std::vector<OdGePoint3d>{o, o + u, o + u + v, o + v}));
        // The kit's OLE item handler never runs its object: it paints the rectangle crossed out.
        const Value* cls = r.find("class");
        if (cls && hasWord(*cls, "OdOleItemHandler")) {
            openLine(device(std::vector<OdGePoint3d>{o, o + u + v}));
            openLine(device(std::vector<OdGePoint3d>{o + u, o + v}));
        }
    } else if (n == "text") {
        text(r);
    } else {
        warnings_.unknownRecord(n);
    }
}

bool isGeometry(const std::string& n) {
    static constexpr const char* kNames[] = {"polyline",      "polygon",    "circle",     "circle3p",  "circularArc",
                                             "circularArc3p", "ellipArc",   "nurbs",      "shell",     "mesh",
                                             "text",          "xline",      "ray",        "image",     "rasterImageDc",
                                             "polylineEye",   "polygonEye", "polylineDc", "polygonDc", "ownerDrawDc"};
    for (const char* k : kNames)
        if (n == k) return true;
    return false;
}

bool isRecordedOnly(const std::string& n) {
    static constexpr const char* kNames[] = {
        "draw",     "end",     "set",  "get",   "layer",  "linetype", "font", "pushTransform", "popTransform",
        "pushClip", "popClip", "warn", "error", "cancel", "extents",  "view", "material"};
    for (const char* k : kNames)
        if (n == k) return true;
    return false;
}

std::string reason(const OdError& e);

void Replayer::apply(const Record& r) {
    if (r.name == "draw") {
        // The drawable each depth is in, for naming what is left out.
        const Value* h = r.find("h");
        drawables_.resize(std::size_t(std::max(r.depth, 0)));
        drawables_.push_back(h ? h->text() : std::string("-"));
    }
    if (r.name == "pushClip") {
        Rings rings;
        const Value* points = r.find("points");
        const Value* inverse = r.find("inverse");
        if (points && !hasWord(*points, "-")) {
            const OdGeMatrix3d m = modelToDevice() * (inverse ? inverse->asMatrix() : OdGeMatrix3d());
            // A clip takes effect on the page only, so a ring reaching far beyond it clips as its
            // part within the page and as far again around it: cairo's pictures hide everything
            // under a clip with a point some 1e5 pixels away, and nothing beyond the drawable
            // range can be drawn anyway.
            const double around = std::max(page_.width, page_.height);
            const double x0 = std::max(-range_, -around), x1 = std::min(range_, page_.width + around);
            const double y0 = std::max(-range_, -around), y1 = std::min(range_, page_.height + around);
            std::vector<Pt> ring;
            bool beyond = false;
            for (const auto& p : tuplePoints(*points)) {
                const Pt q = project(m, OdGePoint3d(p.x, p.y, 0));
                if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                    warnings_.once("geometry beyond the drawable range is left out");
                    ring.clear();
                    break;
                }
                beyond = beyond || !(q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1);
                ring.push_back(q);
            }
            if (ring.size() >= 3) {
                if (beyond) ring = cutToBox(std::move(ring), x0, y0, x1, y1);
                // No part left: the clip encloses nothing and hides everything (an empty ring,
                // where no ring at all would clip nothing).
                if (ring.size() < 3) ring.clear();
                rings.push_back(std::move(ring));
            }
        }
        state_.apply(r);
        clips_.push_back(std::move(rings));
        clipDirty_ = true;
        return;
    }
    if (isRecordedOnly(r.name)) {
        if (r.name == "font") fontLine(r);
        state_.apply(r);
        if (clips_.size() != std::size_t(state_.clipDepth())) {
            clips_.resize(std::size_t(state_.clipDepth()));
            clipDirty_ = true;
        }
        return;
    }
    if (!isGeometry(r.name)) {
        warnings_.unknownRecord(r.name);
        return;
    }
    if (!visible()) {
        warnings_.once("geometry on layers that are off or frozen is not drawn");
        return;
    }
    // A fitted page spans the drawing: lines without end and what is placed on the page or in the
    // eye's frame do not count.
    if (fitting_ && (r.name == "xline" || r.name == "ray" || r.name.ends_with("Dc") || r.name.ends_with("Eye")) &&
        r.name != "ownerDrawDc" && r.name != "rasterImageDc")
        return;
    try {
        geometry(r);
    } catch (const OutOfRange&) {
        warnings_.once("geometry beyond the drawable range is left out");
    } catch (const OdError& e) {
        if (!warnings_.leavesOutFailing()) throw;
        const std::size_t owner = std::min(std::size_t(r.depth), drawables_.size());
        warnings_.once("element h=" + (owner > 0 ? drawables_[owner - 1] : std::string("-")) +
                       " was not drawn: " + reason(e));
    }
}

// What was wrong, without the "Invalid input: " the wrapping error says again.
std::string reason(const OdError& e) {
    std::string what = e.description().toUtf8();
    const std::string prefix = cadkit::messageText(eInvalidInput).toUtf8() + ": ";
    if (e.code() == eInvalidInput && what.starts_with(prefix)) what.erase(0, prefix.size());
    return what;
}

[[noreturn]] void atLine(std::size_t line, const OdError& e) {
    const std::string what = reason(e);
    throw OdError(eInvalidInput, OdString::fromUtf8("drawing log line " + std::to_string(line) + ": " + what));
}

// Calls f(record, line) for each record of the log, in order; a bad line of a text is
// OdError(eInvalidInput) naming it.
template <typename F>
void forEachRecord(const LogSource& log, F&& f) {
    if (log.records) {
        std::size_t line = 2;
        for (const Record& r : *log.records) f(r, line++);
        return;
    }
    if (log.first) {
        f(*log.first, 2);
        std::size_t line = 3;
        (*log.rest)([&](const Record& r) { f(r, line++); });
        return;
    }
    GiLogReader reader(log.text);
    Record r;
    while (reader.next(r)) f(r, reader.line());
}

void replayPage(const LogSource& log, Canvas& canvas, Warnings& warnings, const Page& page, double minWidth,
                double range, double deviation, bool fitting = false) {
    Replayer replayer(canvas, warnings, page, minWidth, range, deviation, fitting);
    forEachRecord(log, [&](const Record& r, std::size_t line) {
        if (line < page.firstLine || line >= page.endLine) return;
        try {
            replayer.apply(r);
        } catch (const OdError& e) {
            atLine(line, e);
        }
    });
}

// Calls f(view record, line) for each top-level "view" record. Of a text only the lines starting
// "view " are parsed here (the replay reads and checks every line).
template <typename F>
void forEachView(const LogSource& log, F&& f) {
    if (log.records) {
        std::size_t line = 2;
        for (const Record& r : *log.records) {
            if (r.depth == 0 && r.name == "view") f(r, line);
            ++line;
        }
        return;
    }
    if (log.first) {
        // Made while it is drawn: its views are made again with every pass, so only the first
        // record counts as one (the log's only view).
        if (log.first->depth == 0 && log.first->name == "view") f(*log.first, 2);
        return;
    }
    const GiLogReader header(log.text);  // checks the first line
    (void)header;
    const std::string_view text = log.text;
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view s = text.substr(at, nl - at);
        if (line > 1 && s.starts_with("view ")) {
            Record record;
            try {
                record = record::parseRecord(s, line);
            } catch (const OdError& e) {
                if (e.description().toUtf8().find("drawing log line") != std::string::npos) throw;
                atLine(line, e);
            }
            f(record, line);
        }
        at = nl + 1;
        ++line;
    }
}

// What a page replays of the log, for bounding the work of a page per view: the text's bytes, or
// as many for its records as their text would take at about this many a record.
constexpr std::uint64_t kRecordBytes = 64;
std::uint64_t replayBytes(const LogSource& log) {
    // A log made while it is drawn has one view, and so one page.
    if (log.first) return 0;
    return log.records ? log.records->size() * kRecordBytes : log.text.size();
}

}  // namespace

void glyphRings(const GlyphDraw& g, double deviation, Rings& rings, bool& closed) {
    const double k = std::max(std::hypot(g.m[0], g.m[1]), std::hypot(g.m[2], g.m[3]));
    GlyphOutline outline;
    g.font->glyphOutline(g.code, k > 0 ? deviation / k : 0, outline);
    closed = outline.closed;
    rings.clear();
    rings.reserve(outline.rings.size());
    for (const auto& ring : outline.rings) {
        rings.emplace_back();
        rings.back().reserve(ring.size());
        for (const OdGePoint2d& p : ring)
            rings.back().push_back(Pt{g.m[0] * p.x + g.m[2] * p.y + g.m[4], g.m[1] * p.x + g.m[3] * p.y + g.m[5]});
    }
}

void strokeGlyphs(Canvas& canvas, const GlyphRun& run) {
    Rings rings;
    bool closed = false;
    for (const GlyphDraw& g : run.glyphs) {
        glyphRings(g, run.deviation, rings, closed);
        if (!rings.empty()) canvas.stroke(Path{rings, closed}, run.stroke);
    }
}

void replay(const LogSource& log, Canvas& canvas, Warnings& warnings, double minWidth, bool firstOnly,
            const std::function<void(const PageSize&)>& checkPage, double unitsPerPoint) {
    std::deque<LogView> views;  // pages point into their palettes
    std::vector<Page> pages;
    forEachView(log, [&](const Record& record, std::size_t line) {
        try {
            if (views.size() == kMaxViews) bad("a log holds at most " + std::to_string(kMaxViews) + " views");
            if (!firstOnly && (views.size() + 1) * replayBytes(log) > kMaxReplayBytes)
                bad("a page per view would replay more than 1 GiB of this log");
            views.push_back(record::parseView(record));
            const LogView& v = views.back();
            if (!(v.pageWidth > 0) || !(v.pageHeight > 0)) bad("the page is empty");
            checkPage(PageSize{v.pageWidth, v.pageHeight});
            if (!pages.empty() && pages.back().firstLine > 0) pages.back().endLine = line;
            pages.push_back(pageOf(v));
            pages.back().line = line;
            if (const Value* own = record.find("own"); own && own->asInteger() != 0) pages.back().firstLine = line;
        } catch (const OdError& e) {
            if (e.description().toUtf8().find("drawing log line") != std::string::npos) throw;
            atLine(line, e);
        }
    });
    if (pages.empty()) {
        Page fitted;
        try {
            checkPage(PageSize{fitted.width, fitted.height});
        } catch (const OdError& e) {
            // No line holds the page: it is fitted to the drawing for want of a view.
            throw OdError(
                eInvalidInput,
                OdString::fromUtf8("drawing log line 1 (no view; a page fitted to the drawing): " + reason(e)));
        }
        const double margin = 0.05;
        double s = 1, cx = 0, cy = 0;
        // Measured with curves flattened in drawing units; where the page enlarges the drawing,
        // measured again with them flattened as finely as the page draws them, since a coarse
        // chord falls inside its curve (a circle of radius 0.5 measures as a triangle).
        for (double deviation = kDeviation;;) {
            BoundsCanvas bounds;
            replayPage(log, bounds, warnings, fitted, 0, kModelRange, deviation, true);
            if (bounds.empty()) break;
            const double w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
            const double sx = w > 0 ? fitted.width * (1 - 2 * margin) / w : INFINITY;
            const double sy = h > 0 ? fitted.height * (1 - 2 * margin) / h : INFINITY;
            s = std::min(sx, sy);
            if (!std::isfinite(s)) s = 1;
            cx = (bounds.x0 + bounds.x1) / 2;
            cy = (bounds.y0 + bounds.y1) / 2;
            if (deviation < kDeviation || s <= 1) break;
            deviation = kDeviation / s;
        }
        OdGeMatrix3d m;
        m.entry[0][0] = m.entry[1][1] = m.entry[2][2] = s;
        m.entry[0][3] = fitted.width / 2 - s * cx;
        m.entry[1][3] = fitted.height / 2 - s * cy;
        fitted.eyeToDevice = m;
        fitted.worldToDevice = m;
        pages.push_back(fitted);
    } else if (firstOnly && pages.size() > 1) {
        warnings.once("only the first of " + std::to_string(pages.size()) + " views is drawn; PDF holds every view");
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        // The surface a page needs (up to 16384 pixels a side) may be more than the process can
        // have: that failure names the view's line too.
        try {
            canvas.beginPage(p.width, p.height, p.background);
        } catch (const OdError& e) {
            atLine(p.line, e);
        }
        // A quarter of a device unit, and never coarser than the quarter point of the SVG and PDF of
        // the same log, so that a coarse bitmap still lands on their curves.
        replayPage(log, canvas, warnings, p, minWidth, kDeviceRange / unitsPerPoint,
                   kDeviation / std::max(1.0, unitsPerPoint));
        try {
            canvas.endPage();
        } catch (const OdError& e) {
            atLine(p.line, e);
        }
        if (firstOnly) break;
    }
    warnings.flush();
}

}  // namespace cadkit::render::detail
