#pragma once
// Fonts as text layout and drawing see them: OdFont (TrueType faces, shape fonts and DGN's resource
// fonts derive from it), the properties a glyph is drawn with, and the geometry interface glyphs are
// drawn into. Glyph geometry is in font units with the pen at the origin, y up.

#include <atomic>
#include <cstdint>
#include <vector>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/rx_object.h"

// Geometry handed down a conveyor (the vectorizer's simplifier and outputs implement it). A glyph
// draws polylines, polygons and shells; the vectorizer hands on every kind below. The extrusion
// argument is always null. A conveyor that takes only glyph geometry leaves the rest to these
// defaults, which ignore it.
class OdGiConveyorGeometry {
public:
    virtual ~OdGiConveyorGeometry() = default;
    virtual void polyline(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr,
                          OdInt32 baseSubEntMarker = -1) = 0;
    virtual void polygon(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr) = 0;
    // faceList: per face its vertex count, then the indices; a negative count is a hole of the
    // face before.
    virtual void shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                       const OdInt32* faceList, const OdGiEdgeData* edgeData = nullptr,
                       const OdGiFaceData* faceData = nullptr, const OdGiVertexData* vertexData = nullptr) = 0;

    virtual void circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                        const OdGeVector3d* extrusion = nullptr);
    virtual void circle3p(const OdGePoint3d& firstPoint, const OdGePoint3d& secondPoint, const OdGePoint3d& thirdPoint,
                          const OdGeVector3d* extrusion = nullptr);
    virtual void circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                             const OdGeVector3d& startVector, double sweepAngle, OdGiArcType arcType = kOdGiArcSimple,
                             const OdGeVector3d* extrusion = nullptr);
    virtual void circularArc3p(const OdGePoint3d& firstPoint, const OdGePoint3d& secondPoint,
                               const OdGePoint3d& thirdPoint, OdGiArcType arcType = kOdGiArcSimple,
                               const OdGeVector3d* extrusion = nullptr);
    virtual void ellipArc(const OdGeEllipArc3d& ellipArc, const OdGePoint3d* endPointOverrides = nullptr,
                          OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* extrusion = nullptr);
    virtual void nurbs(const OdGeNurbCurve3d& nurbsCurve);
    virtual void mesh(OdInt32 numRows, OdInt32 numColumns, const OdGePoint3d* vertexList,
                      const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
                      const OdGiVertexData* vertexData = nullptr);
    virtual void text(const OdGePoint3d& position, const OdGeVector3d& normal, const OdGeVector3d& direction,
                      const OdChar* msg, OdInt32 length, bool raw, const OdGiTextStyle* textStyle);
    virtual void rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                             const OdGiRasterImage* image, const OdGePoint2d* uvBoundary, OdUInt32 numBoundPts,
                             bool transparency = false, double brightness = 50.0, double contrast = 50.0,
                             double fade = 0.0);
    virtual void ownerDraw(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                           const OdRxObject* ownerDraw, bool dcAligned = true, bool allowClipping = false);
    // Two corners of a box in world coordinates.
    virtual void setExtents(const OdGePoint3d* newExtents);
};

// How a glyph is drawn.
class OdTextProperties {
public:
    enum Flags : OdUInt32 {
        kVerticalText = 0x2,
        // Closed outlines come as one shell per glyph (fill type 1); else as polylines.
        kFillGlyphs = 0x10000,
    };
    OdUInt32 flags = 0;
    double spacingFactor = 1.0;
    // How far, in font units, a flattened outline may stray from its curves; 0 or less: a
    // thousandth of the font's height.
    double deviation = 0.0;

    bool isVerticalText() const { return flags & kVerticalText; }
    void setVerticalText(bool on) { flags = on ? (flags | kVerticalText) : (flags & ~OdUInt32(kVerticalText)); }
    bool fillsGlyphs() const { return flags & kFillGlyphs; }
    void setFillGlyphs(bool on) { flags = on ? (flags | kFillGlyphs) : (flags & ~OdUInt32(kFillGlyphs)); }
};

namespace cadkit {

// A glyph's outline in font units: rings, closed (filled, TrueType: non-zero winding as the font
// draws them) or open strokes (shape and resource fonts).
struct GlyphOutline {
    std::vector<std::vector<OdGePoint2d>> rings;
    bool closed = false;
    OdGePoint2d advance;  // where the pen goes after the glyph
};

// A glyph's step and ink box in font units; the box is empty (min above max) for a blank glyph.
struct GlyphBox {
    OdGePoint2d advance;
    OdGePoint2d inkMin{1, 1}, inkMax{0, 0};
    bool hasInk() const { return inkMin.x <= inkMax.x && inkMin.y <= inkMax.y; }
};

}  // namespace cadkit

class OdFont : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    enum Flags : OdUInt32 {
        kTrueType = 0x100,
        kResource = 0x200,
        kShape = 0x400,
    };

    virtual OdUInt32 flags() const = 0;
    // How a filled draw fills the font's closed glyphs: not at all (their outlines are stroked),
    // by the non-zero rule (TrueType outlines) or by the even-odd rule (a loop inside an odd
    // number of others is a hole).
    enum class GlyphFill { none, nonZero, evenOdd };
    virtual GlyphFill glyphFill() const { return (flags() & kTrueType) ? GlyphFill::nonZero : GlyphFill::none; }
    // Above the baseline (a TrueType face's capital height), below it, and their sum; font units.
    virtual double getAbove() const = 0;
    virtual double getBelow() const = 0;
    virtual double getHeight() const { return getAbove() + getBelow(); }

    // Draws the glyph with its origin at the pen; `advance` is where the pen goes. A code the font
    // lacks draws its missing glyph (or nothing) and still answers eOk.
    virtual OdResult drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                         const OdTextProperties* properties) = 0;
    // The same onto a world draw's geometry, fill taken from its traits' fill type.
    virtual OdResult drawGlyphToContext(OdUInt32 code, OdGePoint2d& advance, OdGiWorldDraw* worldDraw,
                                        const OdTextProperties* properties);
    virtual void listCharacterCodes(OdArray<OdUInt32>& codes) const = 0;
    virtual bool containsCharacter(OdUInt32 code) const = 0;

    // The glyph's outline flattened at `deviation` font units. Default: what drawGlyphToGeometry
    // draws, collected.
    virtual void glyphOutline(OdUInt32 code, double deviation, cadkit::GlyphOutline& outline);
    // The glyph's step and ink box. Default: from glyphOutline at a thousandth of the height.
    virtual cadkit::GlyphBox glyphBox(OdUInt32 code);

    // Names the font's glyphs as they stand, unique in the process: text layout keeps the steps
    // and boxes it scaled by it, so a font whose glyphs change must say so (glyphsChanged).
    std::uint64_t glyphSerial() const { return serial_.load(std::memory_order_acquire); }

protected:
    OdFont();
    // A copy has glyphs of its own to answer for: it takes a serial of its own.
    OdFont(const OdFont& other);
    OdFont& operator=(const OdFont& other);
    // The glyphs changed (a new descriptor): what layouts kept of the old ones is not used again.
    void glyphsChanged();

private:
    std::atomic<std::uint64_t> serial_;
};
typedef OdSmartPtr<OdFont> OdFontPtr;
