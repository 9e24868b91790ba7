// The font base class, the layer's classes, and what every font draws through.

#include "cadkit/font.h"

#include <algorithm>
#include <limits>

#include "cadkit/errors.h"
#include "cadkit/rx_init.h"
#include "cadkit/text_layout.h"
#include "font_detail.h"
#include "platform/fs/fs.h"

namespace {
OdRxClass* gFontClass = nullptr;
OdRxClass* gMTextIteratorClass = nullptr;

const cadkit::detail::LayerClass kFontClasses[] = {
    {u"OdFont", &gFontClass, &OdRxObject::desc, nullptr},
    {u"OdMTextIterator", &gMTextIteratorClass, &OdBaseTextIterator::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
[[maybe_unused]] const bool gFontClassesAdded = cadkit::detail::addLayerClasses(kFontClasses);

// Whether the point lies inside the ring (crossings of a ray to the right).
bool inside(const OdGePoint2d& p, const std::vector<OdGePoint2d>& ring) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const OdGePoint2d &a = ring[i], &b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

double area(const std::vector<OdGePoint2d>& ring) {
    double a = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        a += (ring[j].x - ring[i].x) * (ring[j].y + ring[i].y);
    return a / 2;
}

// Collects what a glyph draws into an outline.
class Collector : public OdGiConveyorGeometry {
public:
    explicit Collector(cadkit::GlyphOutline& out) : out_(out) {}
    void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*, OdInt32) override { add(n, pts, nullptr); }
    void polygon(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override {
        add(n, pts, nullptr);
        out_.closed = true;
    }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 size, const OdInt32* faces, const OdGiEdgeData*,
               const OdGiFaceData*, const OdGiVertexData*) override {
        out_.closed = true;
        for (OdInt32 i = 0; i < size;) {
            const OdInt32 count = faces[i] < 0 ? -faces[i] : faces[i];
            if (count <= 0 || count > size - i - 1) return;
            out_.rings.emplace_back();
            for (OdInt32 j = 0; j < count; ++j) {
                const OdInt32 v = faces[i + 1 + j];
                if (v >= 0 && v < nv) out_.rings.back().push_back(OdGePoint2d(verts[v].x, verts[v].y));
            }
            i += 1 + count;
        }
    }

private:
    void add(OdInt32 n, const OdGePoint3d* pts, const void*) {
        out_.rings.emplace_back();
        for (OdInt32 i = 0; i < n; ++i) out_.rings.back().push_back(OdGePoint2d(pts[i].x, pts[i].y));
    }
    cadkit::GlyphOutline& out_;
};

// Hands glyph geometry to a world draw's geometry.
class OntoWorld : public OdGiConveyorGeometry {
public:
    explicit OntoWorld(OdGiWorldGeometry& g) : g_(g) {}
    void polyline(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal, OdInt32 marker) override {
        g_.polyline(n, pts, normal, marker);
    }
    void polygon(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d*) override { g_.polygon(n, pts); }
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 size, const OdInt32* faces, const OdGiEdgeData* e,
               const OdGiFaceData* f, const OdGiVertexData* v) override {
        g_.shell(nv, verts, size, faces, e, f, v);
    }

private:
    OdGiWorldGeometry& g_;
};

}  // namespace

namespace {
// Serials start at 1: 0 names no font.
std::atomic<std::uint64_t> gNextGlyphSerial{1};
std::uint64_t newGlyphSerial() { return gNextGlyphSerial.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

OdFont::OdFont() : serial_(newGlyphSerial()) {}
OdFont::OdFont(const OdFont& other) : OdRxObject(other), serial_(newGlyphSerial()) {}
OdFont& OdFont::operator=(const OdFont& other) {
    OdRxObject::operator=(other);
    glyphsChanged();
    return *this;
}
void OdFont::glyphsChanged() { serial_.store(newGlyphSerial(), std::memory_order_release); }

OdRxClass* OdFont::desc() { return gFontClass; }
OdRxClass* OdFont::isA() const { return gFontClass; }
OdRxClass* OdMTextIterator::desc() { return gMTextIteratorClass; }
OdRxClass* OdMTextIterator::isA() const { return gMTextIteratorClass; }

OdResult OdFont::drawGlyphToContext(OdUInt32 code, OdGePoint2d& advance, OdGiWorldDraw* worldDraw,
                                    const OdTextProperties* properties) {
    if (!worldDraw) return drawGlyphToGeometry(code, advance, nullptr, properties);
    OdTextProperties p = properties ? *properties : OdTextProperties();
    p.setFillGlyphs(worldDraw->subEntityTraits().fillType() == kOdGiFillAlways);
    OntoWorld onto(worldDraw->geometry());
    return drawGlyphToGeometry(code, advance, &onto, &p);
}

void OdFont::glyphOutline(OdUInt32 code, double deviation, cadkit::GlyphOutline& outline) {
    outline = cadkit::GlyphOutline();
    OdTextProperties p;
    p.deviation = deviation;
    Collector collect(outline);
    drawGlyphToGeometry(code, outline.advance, &collect, &p);
}

cadkit::GlyphBox OdFont::glyphBox(OdUInt32 code) {
    cadkit::GlyphOutline outline;
    glyphOutline(code, getHeight() / 1000, outline);
    cadkit::GlyphBox box;
    box.advance = outline.advance;
    for (const auto& ring : outline.rings)
        for (const OdGePoint2d& p : ring) {
            if (!box.hasInk()) {
                box.inkMin = box.inkMax = p;
                continue;
            }
            box.inkMin = OdGePoint2d(std::min(box.inkMin.x, p.x), std::min(box.inkMin.y, p.y));
            box.inkMax = OdGePoint2d(std::max(box.inkMax.x, p.x), std::max(box.inkMax.y, p.y));
        }
    return box;
}

namespace cadkit::detail {

bool readFontFile(const std::string& path, std::uint64_t limit, std::string& bytes, FileTrust) {
    auto fd = platform::fs::open_regular_file(path, platform::fs::access::read);
    if (!fd) {
        bytes = "cannot be opened (" + platform::describe(fd.err()) + ")";
        return false;
    }
    const auto size = platform::fs::file_size(fd->get());
    if (!size) {
        bytes = "its size cannot be read";
        return false;
    }
    if (*size > limit) {
        bytes = "larger than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    std::string data(std::size_t(*size), '\0');
    const auto got = platform::fs::read_at(fd->get(), 0, data.data(), data.size());
    if (!got || *got != data.size()) {
        bytes = "cannot be read";
        return false;
    }
    bytes = std::move(data);
    return true;
}

void emitOutline(const GlyphOutline& outline, OdGiConveyorGeometry& geometry, bool fill) {
    if (!(fill && outline.closed)) {
        std::vector<OdGePoint3d> pts;
        for (const auto& ring : outline.rings) {
            pts.clear();
            for (const OdGePoint2d& p : ring) pts.push_back(OdGePoint3d(p.x, p.y, 0));
            if (outline.closed && !ring.empty()) pts.push_back(pts.front());
            if (pts.size() >= 2) geometry.polyline(OdInt32(pts.size()), pts.data());
        }
        return;
    }
    // A ring inside an odd number of others is a hole of the smallest ring holding it.
    const std::size_t n = outline.rings.size();
    std::vector<int> depth(n, 0), parent(n, -1);
    std::vector<double> size(n);
    for (std::size_t i = 0; i < n; ++i) size[i] = std::fabs(area(outline.rings[i]));
    for (std::size_t i = 0; i < n; ++i) {
        if (outline.rings[i].empty()) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || outline.rings[j].size() < 3 || size[j] < size[i]) continue;
            if (!inside(outline.rings[i].front(), outline.rings[j])) continue;
            ++depth[i];
            if (parent[i] < 0 || size[j] < size[std::size_t(parent[i])]) parent[i] = int(j);
        }
    }
    std::vector<OdGePoint3d> verts;
    std::vector<OdInt32> faces;
    std::vector<OdInt32> first(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        first[i] = OdInt32(verts.size());
        for (const OdGePoint2d& p : outline.rings[i]) verts.push_back(OdGePoint3d(p.x, p.y, 0));
    }
    auto put = [&](std::size_t i, bool hole) {
        const OdInt32 count = OdInt32(outline.rings[i].size());
        faces.push_back(hole ? -count : count);
        for (OdInt32 k = 0; k < count; ++k) faces.push_back(first[i] + k);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (outline.rings[i].size() < 3 || depth[i] % 2) continue;
        put(i, false);
        for (std::size_t h = 0; h < n; ++h)
            if (outline.rings[h].size() >= 3 && depth[h] % 2 && parent[h] == int(i)) put(h, true);
    }
    if (!faces.empty()) geometry.shell(OdInt32(verts.size()), verts.data(), OdInt32(faces.size()), faces.data());
}

}  // namespace cadkit::detail

// ---- the conveyor's calls a glyph never makes: ignored unless a conveyor takes them ----

void OdGiConveyorGeometry::circle(const OdGePoint3d&, double, const OdGeVector3d&, const OdGeVector3d*) {}
void OdGiConveyorGeometry::circle3p(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&, const OdGeVector3d*) {}
void OdGiConveyorGeometry::circularArc(const OdGePoint3d&, double, const OdGeVector3d&, const OdGeVector3d&, double,
                                       OdGiArcType, const OdGeVector3d*) {}
void OdGiConveyorGeometry::circularArc3p(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&, OdGiArcType,
                                         const OdGeVector3d*) {}
void OdGiConveyorGeometry::ellipArc(const OdGeEllipArc3d&, const OdGePoint3d*, OdGiArcType, const OdGeVector3d*) {}
void OdGiConveyorGeometry::nurbs(const OdGeNurbCurve3d&) {}
void OdGiConveyorGeometry::mesh(OdInt32, OdInt32, const OdGePoint3d*, const OdGiEdgeData*, const OdGiFaceData*,
                                const OdGiVertexData*) {}
void OdGiConveyorGeometry::text(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, const OdChar*, OdInt32,
                                bool, const OdGiTextStyle*) {}
void OdGiConveyorGeometry::rasterImage(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&,
                                       const OdGiRasterImage*, const OdGePoint2d*, OdUInt32, bool, double, double,
                                       double) {}
void OdGiConveyorGeometry::ownerDraw(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, const OdRxObject*,
                                     bool, bool) {}
void OdGiConveyorGeometry::setExtents(const OdGePoint3d*) {}
