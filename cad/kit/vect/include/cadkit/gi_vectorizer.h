#pragma once
// The vectorizer: a world and viewport draw that runs the draw protocol of gi_drawable.h and hands
// every primitive, in world coordinates, to an output conveyor; the simplifier, a conveyor that
// flattens curves and triangulates shells and meshes; the extents collector; and the two-colour
// image a bitonal raster draws as.
//
//   OdGiBaseVectorizer vect;
//   vect.setContext(context);
//   MySimplifier out;            // derives from OdGiGeometrySimplifier
//   out.setDrawContext(&vect);
//   vect.setOutput(&out);
//   vect.draw(drawable);
//
// Circles and arcs stay circular under a uniformly scaled orthogonal transform and become
// elliptical arcs under any other; world text becomes its glyphs (one shell per closed glyph,
// polylines for stroked fonts, lines for under- and overlines) as the fonts layer lays it out; clip
// boundaries are stacked for the caller to read, not applied. Nothing here is process-wide: one
// vectorizer per conversion and thread.

#include <memory>
#include <vector>

#include "cadkit/font.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/gi_recorder.h"

// What a conveyor stage may ask of the draw it serves.
class OdGiConveyorContext {
public:
    virtual ~OdGiConveyorContext() = default;
    // May be null.
    virtual OdGiContext* giContext() const = 0;
    // The traits geometry now draws with.
    virtual OdGiSubEntityTraits& subEntityTraits() const = 0;
    // The drawable being drawn (null between drawables).
    virtual const OdGiDrawable* currentDrawable() const = 0;
    virtual OdGiRegenType regenType() const = 0;
    // World units; finite and above 0.
    virtual double worldDeviation(OdGiDeviationType type, const OdGePoint3d& point) const = 0;
};

class OdGiBaseVectorizer : public OdGiConveyorContext {
public:
    // Vectorizer flags: stored for the callers that set them, without effect here.
    enum VectorizerFlags : OdUInt32 { kSuppressViewportDraw = 2, kDrawInvisibleEnts = 4, kDrawLayerOff = 8 };

    OdGiBaseVectorizer();
    ~OdGiBaseVectorizer() override;
    OdGiBaseVectorizer(const OdGiBaseVectorizer&) = delete;
    OdGiBaseVectorizer& operator=(const OdGiBaseVectorizer&) = delete;

    void setContext(OdGiContext* context);
    // Where world geometry goes (null: nowhere).
    void setOutput(OdGiConveyorGeometry* output);
    OdGiConveyorGeometry* output() const;
    void setRegenType(OdGiRegenType type);
    // World units; a value that is not finite and above 0 reads as 0.01.
    void setDeviation(double deviation);
    // The camera viewport draws see (a top view unless set).
    void setView(const cadkit::record::View& view);
    void setVectorizerFlags(OdUInt32 flags);
    OdUInt32 vectorizerFlags() const;

    // Draws a top-level drawable (traits from the defaults) or, while one draws, a nested one. An
    // exception goes on after traits, transforms and clips are put back.
    void draw(const OdGiDrawable* drawable);

    // The draw a drawable gets.
    OdGiViewportDraw& viewportDraw();
    const cadkit::record::TraitValues& traits() const;
    OdGeMatrix3d modelToWorld() const;
    int transformDepth() const;
    // The clips now pushed, outermost first, their matrices between the clip plane and the world
    // (the model transform current at each push folded in).
    const std::vector<OdGiClipBoundary>& clipStack() const;
    // Transforms and clips that drawables left pushed and the protocol popped for them.
    int unbalancedPops() const;

    // ---- OdGiConveyorContext ----
    OdGiContext* giContext() const override;
    OdGiSubEntityTraits& subEntityTraits() const override;
    const OdGiDrawable* currentDrawable() const override;
    OdGiRegenType regenType() const override;
    double worldDeviation(OdGiDeviationType type, const OdGePoint3d& point) const override;

    class Impl;

protected:
    // World text: by default its glyphs go to the output. `toWorld` maps the text plane (x along
    // the text, y up, drawing units, origin at the insertion point) to world coordinates.
    virtual void textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text, OdInt32 length,
                         bool raw);
    // Around each drawable: once its setAttributes has answered `flags` (not called when that
    // throws), and once it is done and its traits, transforms and clips are put back (also when it
    // throws). Nothing by default.
    virtual void beginDrawable(const OdGiDrawable* drawable, OdUInt32 flags);
    virtual void endDrawable(const OdGiDrawable* drawable);
    // A drawable a drawing one hands to its geometry's draw: by default drawn in place
    // (drawNestedInPlace). A derived vectorizer may take it instead (an explode keeps an element
    // whole rather than its primitives).
    virtual void drawNestedDrawable(const OdGiDrawable* drawable);
    // The nested draw of the protocol: the drawable's own traits, transforms and clips on top of
    // those in force, all put back afterwards.
    void drawNestedInPlace(const OdGiDrawable* drawable);

private:
    std::unique_ptr<Impl> impl_;
};

// A conveyor that reduces geometry to polylines, polygons and triangles. Curves are flattened at
// the draw context's deviation; circles, sectors and chords become polygons, open arcs and curves
// polylines; shells are triangulated face by face with their holes and meshes cell by cell, each
// triangle going to faceOut with the face list's edge index under each side (−1 for a diagonal
// inside the face). Text, images and owner draws are dropped unless a derived class takes them.
class OdGiGeometrySimplifier : public OdGiConveyorGeometry {
public:
    void setDrawContext(OdGiConveyorContext* context) { context_ = context; }
    OdGiConveyorContext* drawContext() const { return context_; }
    // The vertices faceOut and triangleOut indices refer to (shell and mesh set them).
    void setVertexData(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGiVertexData* vertexData = nullptr);
    OdInt32 numVertices() const { return numVertices_; }
    const OdGePoint3d* vertexDataList() const { return vertices_; }
    const OdGiVertexData* vertexData() const { return vertexData_; }
    // The face (counted in the face list, holes not counted) the triangles now come from.
    OdInt32 currentFace() const { return face_; }

    // ---- what comes out ----
    virtual void polylineOut(OdInt32 numPoints, const OdGePoint3d* points);
    virtual void polygonOut(OdInt32 numPoints, const OdGePoint3d* points, const OdGeVector3d* normal = nullptr);
    // By default hands the triangle to triangleOut.
    virtual void faceOut(OdInt32 numVertices, const OdInt32* vertexIndices, const OdInt32* edgeIndices,
                         const OdGeVector3d* normal);
    virtual void triangleOut(const OdInt32* vertexIndices, const OdGeVector3d* normal);
    // A shell's face the triangulator refuses: by default the error goes on, and the shell with
    // it; a simplifier that leaves the face out alone returns.
    virtual void faceNotTriangulated(const OdError& error);

    // ---- OdGiConveyorGeometry ----
    void polyline(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr,
                  OdInt32 baseSubEntMarker = -1) override;
    void polygon(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr) override;
    void shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
               const OdGiVertexData* vertexData = nullptr) override;
    void circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                const OdGeVector3d* extrusion = nullptr) override;
    void circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                  const OdGeVector3d* extrusion = nullptr) override;
    void circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                     const OdGeVector3d& startVector, double sweepAngle, OdGiArcType arcType = kOdGiArcSimple,
                     const OdGeVector3d* extrusion = nullptr) override;
    void circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                       OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* extrusion = nullptr) override;
    void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* endPointOverrides = nullptr,
                  OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* extrusion = nullptr) override;
    void nurbs(const OdGeNurbCurve3d& curve) override;
    void mesh(OdInt32 numRows, OdInt32 numColumns, const OdGePoint3d* vertexList,
              const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
              const OdGiVertexData* vertexData = nullptr) override;

protected:
    double deviation(OdGiDeviationType type, const OdGePoint3d& point) const;
    // Points of an arc (closed: the curve ends where it starts) with the arc type applied.
    void arcOut(const OdArray<OdGePoint3d>& points, const OdGePoint3d& center, OdGiArcType type, bool full);

private:
    OdGiConveyorContext* context_ = nullptr;
    OdInt32 numVertices_ = 0;
    const OdGePoint3d* vertices_ = nullptr;
    const OdGiVertexData* vertexData_ = nullptr;
    OdInt32 face_ = -1;
};

// The extents of what is drawn, in world coordinates, for regeneration type 7: arcs and ellipses
// by their true bounds, curves by their flattened points, text by its layout box, setExtents boxes
// by the box of their eight transformed corners, images and owner draws by their frames.
class OdGiFastExtCalc : public OdGiBaseVectorizer {
public:
    OdGiFastExtCalc();
    ~OdGiFastExtCalc() override;

    const OdGeExtents3d& extents() const;
    void resetExtents();

    class Sink;

protected:
    void textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text, OdInt32 length,
                 bool raw) override;

private:
    std::unique_ptr<Sink> sink_;
};

// A bitonal image as it draws: 32-bit pixels (blue, green, red, alpha), the foreground where the
// original is set and the background elsewhere, the background clear when transparent. A pixel of
// the original is set when its bit is 1 (1 bit), its index is not 0 (4 and 8 bits) or its colour
// is not black (24 and 32 bits).
class OdGiBitonalRasterTransformer : public OdGiRasterImage {
public:
    // The original must outlive the transformer.
    void setOriginal(const OdGiRasterImage* original) { original_ = original; }
    // Colours as 0x00BBGGRR.
    void setColors(OdColorRef foreground, OdColorRef background, bool transparentBackground);

    OdUInt32 pixelWidth() const override;
    OdUInt32 pixelHeight() const override;
    OdUInt32 colorDepth() const override { return 32; }
    OdUInt32 numColors() const override { return 0; }
    OdColorRef color(OdUInt32) const override { return 0; }
    OdUInt32 paletteDataSize() const override { return 0; }
    void paletteData(OdUInt8*) const override {}
    OdUInt32 scanLineSize() const override { return pixelWidth() * 4; }
    void scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines = 1) const override;
    TransparencyMode transparencyMode() const override { return transparent_ ? kTransparency8Bit : kTransparencyOff; }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

private:
    const OdGiRasterImage* original_ = nullptr;
    OdColorRef foreground_ = 0, background_ = 0xFFFFFF;
    bool transparent_ = false;
};
