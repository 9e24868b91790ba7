/*
 * Turns a character code of a resource font into strokes or a filled shell, and into the advance
 * to the next character. Both drawing entry points wrap their target in a Sink and share draw(),
 * which finds the character's table position, scales its words and sends the result to the sink.
 * Filled characters are built by filled(), sorted into outer loops and holes, and kept in cache_
 * under cacheLock_. draw() and find() read the descriptor without that lock, so assignDescriptor()
 * has to be finished before other threads use the font.
 */
#include "text/rsc_font.h"

#include <cmath>

#include "cadkit/errors.h"
#include "cadkit/ge_linear.h"
#include "cadkit/gi_drawable.h"

// Where a character goes: a conveyor or a world draw's geometry.
class OdRscFont::Sink {
public:
    virtual ~Sink() = default;
    // The points stand in a vector local to the caller, so a sink must not keep the pointer after
    // the call.
    virtual void polyline(OdInt32 n, const OdGePoint3d* points) = 0;
    virtual void shell(const RscFilledGlyph& glyph) = 0;
};

namespace {

const OdGeVector3d kNormal(0, 0, 1);

// A null geometry is allowed: the character is then worked out for its advance alone.
class ToConveyor : public OdRscFont::Sink {
public:
    explicit ToConveyor(OdGiConveyorGeometry* g) : g_(g) {}
    void polyline(OdInt32 n, const OdGePoint3d* points) override {
        if (g_) g_->polyline(n, points, &kNormal, -1);
    }
    void shell(const RscFilledGlyph& glyph) override {
        if (g_)
            g_->shell(OdInt32(glyph.vertices.size()), glyph.vertices.data(), OdInt32(glyph.faces.size()),
                      glyph.faces.data());
    }

private:
    OdGiConveyorGeometry* g_;
};

class ToWorld : public OdRscFont::Sink {
public:
    explicit ToWorld(OdGiWorldGeometry& g) : g_(g) {}
    void polyline(OdInt32 n, const OdGePoint3d* points) override { g_.polyline(n, points, &kNormal, -1); }
    // drawGlyphToContext() draws with filling off, so draw() sends no shell to this sink.
    void shell(const RscFilledGlyph&) override {}

private:
    OdGiWorldGeometry& g_;
};

// Calls `run` with the points of each stroke run, placed.
template <class Run>
void forEachRun(const std::vector<OdInt16>& words, double s, double dx, double dy, Run run) {
    std::vector<OdGePoint3d> points;
    // A run is a non-zero lead word, a point count n and n pairs of x and y; a zero in the lead
    // place is skipped by itself. The words 1, 0, 0, 1, 4, ... are a run without points, a skipped
    // zero, and a run of four points in the next eight words.
    for (std::size_t i = 0; i < words.size();) {
        if (words[i] == 0) {
            ++i;
            continue;
        }
        // The reader refuses runs that end past their words; a descriptor made otherwise is
        // checked here too.
        if (i + 1 >= words.size()) throw OdError_InvalidIndex();
        const OdInt16 n = words[i + 1];
        // The check above guarantees two words from i on, so the unsigned subtraction cannot wrap.
        // A negative n is caught before its cast would make it huge.
        if (n < 0 || std::size_t(n) * 2 > words.size() - i - 2) throw OdError_InvalidIndex();
        points.clear();
        for (OdInt16 k = 0; k < n; ++k) {
            const std::size_t at = i + 2 + 2 * std::size_t(k);
            // The offsets are added after scaling, so callers give them in drawn units, not in
            // glyph units.
            points.emplace_back(words[at] * s + dx, words[at + 1] * s + dy, 0.0);
        }
        run(points);
        i += 2 + std::size_t(n) * 2;
    }
}

struct Loop {
    std::vector<OdGePoint2d> points;  // closed: the last equals the first
    // The box starts inside out, so the first point sets both corners.
    OdGePoint2d min{1e20, 1e20}, max{-1e20, -1e20};
    std::size_t countAt = 0;  // where its count stands in the face list
};

// A point lies in a loop when a segment from it to a point beyond the loop's box crosses an odd
// number of the loop's edges; a crossing at the point itself does not count.
bool pointIn(const OdGePoint2d& p, const Loop& loop) {
    // The far end lies right of and above the loop's box, hence outside the loop whatever its
    // shape.
    const OdGeLineSeg2d ray(p, OdGePoint2d(loop.max.x + 1, loop.max.y + 0.5));
    int crossings = 0;
    for (std::size_t i = 0; i + 1 < loop.points.size(); ++i) {
        OdGePoint2d at;
        if (!ray.intersectWith(OdGeLineSeg2d(loop.points[i], loop.points[i + 1]), at)) continue;
        if (at.distanceTo(p) <= 1e-10) continue;
        ++crossings;
    }
    return crossings % 2 == 1;
}

bool loopIn(const Loop& a, const Loop& b) {
    // The box test spares the costlier point tests for a pair that cannot be nested.
    if (a.min.x < b.min.x || a.min.y < b.min.y || a.max.x > b.max.x || a.max.y > b.max.y) return false;
    for (const OdGePoint2d& p : a.points)
        if (!pointIn(p, b)) return false;
    return true;
}

// Loops inside an odd number of others are holes (negative counts); the first loop stays outer.
// Past a work budget (about 2^26 point tests) every loop stays outer rather than running on.
void classifyHoles(RscFilledGlyph& g) {
    std::vector<Loop> loops;
    std::size_t totalPoints = 0;
    for (std::size_t i = 0; i < g.faces.size();) {
        const std::size_t count = std::size_t(std::abs(g.faces[i]));
        Loop loop;
        loop.countAt = i;
        for (std::size_t k = 0; k < count; ++k) {
            const OdGePoint3d& v = g.vertices[std::size_t(g.faces[i + 1 + k])];
            const OdGePoint2d p(v.x, v.y);
            loop.points.push_back(p);
            loop.min = OdGePoint2d(std::min(loop.min.x, p.x), std::min(loop.min.y, p.y));
            loop.max = OdGePoint2d(std::max(loop.max.x, p.x), std::max(loop.max.y, p.y));
        }
        // filled() takes a gap of up to 1e-5 as closed, so a loop may still lack its last edge
        // here. It is added to this copy only; the face list stays as it is.
        if (!loop.points.empty() && loop.points.back().distanceTo(loop.points.front()) > 1e-10)
            loop.points.push_back(loop.points.front());
        totalPoints += loop.points.size();
        loops.push_back(std::move(loop));
        i += 1 + count;
    }
    // Each pair of loops can cost a test of every point of the first, hence loops times points.
    // Doubles keep the product from overflowing: 1000 loops with 100000 points give 1e8, over the
    // limit of 67108864.
    if (double(loops.size()) * double(totalPoints) > double(1 << 26)) return;
    // For three nested loops the holders are 0, 1 and 2: outer, hole, outer again.
    for (std::size_t a = 0; a < loops.size(); ++a) {
        int holders = 0;
        for (std::size_t b = 0; b < loops.size(); ++b)
            if (a != b && loopIn(loops[a], loops[b])) ++holders;
        if (holders % 2 == 1) g.faces[loops[a].countAt] = -g.faces[loops[a].countAt];
    }
    // A first loop that lies inside a later one was negated above and is turned back here.
    if (!g.faces.empty() && g.faces[0] < 0) g.faces[0] = -g.faces[0];
}

// Glyph coordinates are in units of the cell size; a character stands the ascent high.
double scaleOf(const RscFontDescriptor& d) {
    // Ascent 80 and cell size 100 give 0.8, so a glyph coordinate of 80 is drawn at 64. With
    // either at zero, glyph units are drawn unscaled.
    return (d.ascent != 0 && d.cellSize != 0) ? double(d.ascent) / d.cellSize : 1.0;
}

}  // namespace

OdResult OdRscFont::assignDescriptor(const RscFontDescriptor& descriptor) {
    std::lock_guard<std::mutex> hold(cacheLock_);
    descriptor_ = descriptor;
    // Cached characters hold points already scaled for the previous descriptor.
    cache_.clear();
    glyphsChanged();
    const double ascent = descriptor.ascent, cell = descriptor.cellSize, full = descriptor.fullHeight;
    // Ascent 0, cell size 100 and full height 120 give 100 above the baseline and 20 below.
    height_ = ascent != 0 ? ascent : (cell != 0 ? cell : full);
    depth_ = full - height_;
    return eOk;
}

// Returns an index that serves the glyph table and the vectors alike. If a code occurs twice the
// first entry wins, and entries past characterCount are not seen.
int OdRscFont::find(OdInt16 code) const {
    if (!descriptor_.glyphs) return -1;
    const auto& glyphs = *descriptor_.glyphs;
    const std::size_t n = std::min<std::size_t>(glyphs.size(), descriptor_.characterCount);
    for (std::size_t i = 0; i < n; ++i)
        if (glyphs[i].code == code) return int(i);
    return -1;
}

bool OdRscFont::containsCharacter(OdUInt32 code) const { return find(OdInt16(code)) >= 0; }

void OdRscFont::listCharacterCodes(OdArray<OdUInt32>& codes) const {
    codes.clear();
    if (!descriptor_.glyphs) return;
    const std::size_t n = std::min<std::size_t>(descriptor_.glyphs->size(), descriptor_.characterCount);
    // Stored codes are signed; going through OdUInt16 lists a stored -1 as 65535 and not as
    // 4294967295.
    for (std::size_t i = 0; i < n; ++i) codes.push_back(OdUInt16((*descriptor_.glyphs)[i].code));
}

// The scale and offsets are not in the key because one descriptor fixes them for a given code and
// direction. A caller passing others would get the points of whoever came first.
const RscFilledGlyph& OdRscFont::filled(int position, double s, double dx, double dy, bool vertical) {
    // Vertical text places the points otherwise, so it has entries of its own.
    const auto key = std::make_pair(OdUInt16((*descriptor_.glyphs)[std::size_t(position)].code), vertical);
    // Held while the character is built, so a second thread waits and then finds the entry.
    std::lock_guard<std::mutex> hold(cacheLock_);
    const auto it = cache_.find(key);
    // Map entries do not move when others are added, so the reference holds until
    // assignDescriptor() clears the cache.
    if (it != cache_.end()) return it->second;
    RscFilledGlyph g;
    const std::vector<OdInt16>& words = (*descriptor_.vectors)[std::size_t(position)].words;
    forEachRun(words, s, dx, dy, [&](const std::vector<OdGePoint3d>& points) {
        // A run without points has no loop to fill: it adds none.
        if (points.empty()) return;
        g.faces.push_back(OdInt32(points.size()));
        for (const OdGePoint3d& p : points) {
            g.faces.push_back(OdInt32(g.vertices.size()));
            g.vertices.push_back(p);
        }
        // One open run marks the whole character, and draw() then sends all its runs as polylines.
        if (points.front().distanceTo(points.back()) > 1e-5) g.open = true;
    });
    if (!g.open) classifyHoles(g);
    return cache_.emplace(key, std::move(g)).first->second;
}

OdResult OdRscFont::draw(OdUInt32 requested, OdGePoint2d& advance, Sink& sink, const OdTextProperties* properties,
                         bool fill) {
    const RscFontDescriptor& d = descriptor_;
    const bool vertical = properties && properties->isVerticalText();
    const double spacing = properties ? properties->spacingFactor : 1.0;
    const double s = scaleOf(d);
    const double h = d.ascent != 0 ? d.ascent : d.fullHeight;
    const double w0 = d.defaultWidth != 0 ? d.defaultWidth : d.cellSize;
    const OdInt16 code = OdInt16(requested);
    int position = find(code);
    if (position < 0) {
        const double w1 = d.missingAdvance != 0 ? d.missingAdvance : w0;
        // Set before anything can return. Horizontally it is scaled and spaced; the vertical step
        // is the plain height, without the spacing factor.
        advance = vertical ? OdGePoint2d(0, -h) : OdGePoint2d(w1 * s * spacing, 0);
        // A missing null or space leaves its gap and is not replaced by the default character.
        if (code == 0 || code == 32) return eOk;
        position = find(d.defaultCharacter);
        if (position < 0) return eOk;
    }
    const double w = (*d.glyphs)[std::size_t(position)].width;
    const double dx = vertical ? (d.cellSize - w) * 0.5 * s : 0.0;
    const double dy = vertical ? -h : 0.0;
    // The conditional yields a temporary, which the reference keeps alive to the end of the
    // function. A position without vectors gives an empty list and draws nothing.
    const std::vector<OdInt16>& words = d.vectors && std::size_t(position) < d.vectors->size()
                                            ? (*d.vectors)[std::size_t(position)].words
                                            : std::vector<OdInt16>();
    if (fill && d.isFilled()) {
        const RscFilledGlyph& g = filled(position, s, dx, dy, vertical);
        if (g.open) {
            for (std::size_t i = 0; i < g.faces.size();) {
                const std::size_t count = std::size_t(std::abs(g.faces[i]));
                std::vector<OdGePoint3d> points;
                for (std::size_t k = 0; k < count; ++k) points.push_back(g.vertices[std::size_t(g.faces[i + 1 + k])]);
                sink.polyline(OdInt32(points.size()), points.data());
                i += 1 + count;
            }
        } else if (!g.faces.empty()) {
            sink.shell(g);
        }
    } else {
        // A run without points draws nothing (an empty polyline is no geometry a device can take).
        forEachRun(words, s, dx, dy, [&](const std::vector<OdGePoint3d>& points) {
            if (!points.empty()) sink.polyline(OdInt32(points.size()), points.data());
        });
    }
    advance = vertical ? OdGePoint2d(0, -h) : OdGePoint2d(w * s * spacing, 0);
    return eOk;
}

OdResult OdRscFont::drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                        const OdTextProperties* properties) {
    ToConveyor sink(geometry);
    return draw(code, advance, sink, properties, true);
}

OdResult OdRscFont::drawGlyphToContext(OdUInt32 code, OdGePoint2d& advance, OdGiWorldDraw* worldDraw,
                                       const OdTextProperties* properties) {
    if (!worldDraw) return drawGlyphToGeometry(code, advance, nullptr, properties);
    ToWorld sink(worldDraw->geometry());
    return draw(code, advance, sink, properties, false);
}

const RscFilledGlyph* OdRscFont::filledGlyph(OdUInt32 code) {
    if (!descriptor_.isFilled()) return nullptr;
    int position = find(OdInt16(code));
    if (position < 0) position = find(descriptor_.defaultCharacter);
    if (position < 0) return nullptr;
    // The same scale and offsets as horizontal drawing, so this shares its cache entries with
    // draw().
    return &filled(position, scaleOf(descriptor_), 0, 0, false);
}

OdSmartPtr<OdRscFont> OdRscFont::create() {
    return OdSmartPtr<OdRscFont>(new OdRxObjectImpl<OdRscFont>(), cadkit::kAttach);
}

void registerOdRscFont() { OdRscFont::registerClass(); }
