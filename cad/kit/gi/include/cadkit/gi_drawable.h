#pragma once
// Drawables and what they draw on: the context, world and viewport draw, world and viewport
// geometry, clip boundaries and the per-edge, per-face and per-vertex data of shells and meshes.
//
// Draw protocol (every sink: vectorizer, recorder, extents collector):
//  1. Traits start from the defaults (colours by level, null layer and line type, scale 1, weight
//     by level, thickness 0, fill never, flags 0, opaque) for a top-level drawable and from the
//     parent's current traits for a nested draw().
//  2. flags = setAttributes(traits); the traits object answers the class query for OdGiWorldDraw,
//     OdGiViewportDraw and OdGiSubEntityTraits with the sink. kDrawableIsInvisible (0x10) stops.
//  3. worldDraw; when it answers false, viewportDraw.
//  4. Afterwards, also when the drawable throws, every trait is put back and every transform and
//     clip it left pushed is popped; then the exception goes on.

#include "cadkit/array.h"
#include "cadkit/db_stub.h"
#include "cadkit/ge_arcs.h"
#include "cadkit/ge_basic.h"
#include "cadkit/ge_nurbs.h"
#include "cadkit/gi_color.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/gi_traits.h"
#include "cadkit/rx_overrule.h"

class OdGiWorldDraw;
class OdGiViewportDraw;
class OdGiContext;
class OdGsCache;

enum OdGiRegenType : int {
    eOdGiRegenTypeInvalid = 0,
    kOdGiStandardDisplay = 2,
    kOdGiHideOrShadeCommand = 3,
    kOdGiRenderCommand = 4,
    kOdGiForExplode = 5,
    kOdGiSaveWorldDrawForProxy = 6,
    kOdGiForExtents = 7,
};

enum OdGiDeviationType : int {
    kOdGiMaxDevForCircle = 0,
    kOdGiMaxDevForCurve = 1,
    kOdGiMaxDevForBoundary = 2,
    kOdGiMaxDevForIsoline = 3,
    kOdGiMaxDevForFacet = 4,
};

enum OdGiArcType : int { kOdGiArcSimple = 0, kOdGiArcSector = 1, kOdGiArcChord = 2 };

enum OdGiOrientationType : int { kOdGiClockwise = 0, kOdGiCounterClockwise = 1, kOdGiNoOrientation = 2 };

enum OdGiVisibility : OdUInt8 { kOdGiInvisible = 0, kOdGiVisible = 1, kOdGiSilhouette = 2 };

// A drawable: an element, a level, a line style, a view … Its own steps are the sub… members; the
// public ones run the drawable overrules first when overruling is on.
class OdGiDrawable : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    OdUInt32 setAttributes(OdGiDrawableTraits* traits) const;
    bool worldDraw(OdGiWorldDraw* worldDraw) const;
    void viewportDraw(OdGiViewportDraw* viewportDraw) const;

    // The drawable's own steps. Defaults: no flags, true (nothing more to draw), nothing.
    virtual OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const;
    virtual bool subWorldDraw(OdGiWorldDraw* worldDraw) const;
    virtual void subViewportDraw(OdGiViewportDraw* viewportDraw) const;

    virtual bool isPersistent() const { return false; }
    virtual OdDbStub* id() const { return nullptr; }
    virtual void setGsNode(OdGsCache* node) { gsNode_ = node; }
    virtual OdGsCache* gsNode() const { return gsNode_; }
    // eInvalidExtents (35) unless the drawable knows its extents.
    virtual OdResult getGeomExtents(OdGeExtents3d& extents) const;

private:
    OdGsCache* gsNode_ = nullptr;
};
typedef OdSmartPtr<OdGiDrawable> OdGiDrawablePtr;

// Drawable overrules: the three steps of a drawable, each forwarding to the next overrule and ending
// in the drawable's own step.
class OdGiDrawableOverrule : public OdRxOverrule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdUInt32 setAttributes(const OdGiDrawable* subject, OdGiDrawableTraits* traits);
    virtual bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* worldDraw);
    virtual void viewportDraw(const OdGiDrawable* subject, OdGiViewportDraw* viewportDraw);
};

// ---- shell and mesh data, as the callers fill them (every pointer may be null) ----

// Per edge, in face-list order (every loop's edges, holes included).
class OdGiEdgeData {
public:
    const OdUInt16* colors() const { return colors_; }
    void setColors(const OdUInt16* colors) { colors_ = colors; }
    const OdCmEntityColor* trueColors() const { return trueColors_; }
    void setTrueColors(const OdCmEntityColor* colors) { trueColors_ = colors; }
    OdDbStub* const* layerIds() const { return layers_; }
    void setLayers(OdDbStub* const* ids) { layers_ = ids; }
    OdDbStub* const* linetypeIds() const { return linetypes_; }
    void setLinetypes(OdDbStub* const* ids) { linetypes_ = ids; }
    const OdInt32* selectionMarkers() const { return markers_; }
    void setSelectionMarkers(const OdInt32* markers) { markers_ = markers; }
    const OdUInt8* visibility() const { return visibility_; }
    void setVisibility(const OdUInt8* visibility) { visibility_ = visibility; }

private:
    const OdUInt16* colors_ = nullptr;
    const OdCmEntityColor* trueColors_ = nullptr;
    OdDbStub* const* layers_ = nullptr;
    OdDbStub* const* linetypes_ = nullptr;
    const OdInt32* markers_ = nullptr;
    const OdUInt8* visibility_ = nullptr;
};

// Per face (a negative count in the face list is a hole of the face before, not a face).
class OdGiFaceData {
public:
    const OdUInt16* colors() const { return colors_; }
    void setColors(const OdUInt16* colors) { colors_ = colors; }
    const OdCmEntityColor* trueColors() const { return trueColors_; }
    void setTrueColors(const OdCmEntityColor* colors) { trueColors_ = colors; }
    OdDbStub* const* layerIds() const { return layers_; }
    void setLayers(OdDbStub* const* ids) { layers_ = ids; }
    const OdInt32* selectionMarkers() const { return markers_; }
    void setSelectionMarkers(const OdInt32* markers) { markers_ = markers; }
    const OdGeVector3d* normals() const { return normals_; }
    void setNormals(const OdGeVector3d* normals) { normals_ = normals; }
    const OdUInt8* visibility() const { return visibility_; }
    void setVisibility(const OdUInt8* visibility) { visibility_ = visibility; }
    OdDbStub* const* materials() const { return materials_; }
    void setMaterials(OdDbStub* const* ids) { materials_ = ids; }
    const OdCmTransparency* transparency() const { return transparency_; }
    void setTransparency(const OdCmTransparency* values) { transparency_ = values; }

private:
    const OdUInt16* colors_ = nullptr;
    const OdCmEntityColor* trueColors_ = nullptr;
    OdDbStub* const* layers_ = nullptr;
    const OdInt32* markers_ = nullptr;
    const OdGeVector3d* normals_ = nullptr;
    const OdUInt8* visibility_ = nullptr;
    OdDbStub* const* materials_ = nullptr;
    const OdCmTransparency* transparency_ = nullptr;
};

class OdGiVertexData {
public:
    const OdGeVector3d* normals() const { return normals_; }
    void setNormals(const OdGeVector3d* normals) { normals_ = normals; }
    const OdCmEntityColor* trueColors() const { return trueColors_; }
    void setTrueColors(const OdCmEntityColor* colors) { trueColors_ = colors; }
    OdGiOrientationType orientationFlag() const { return orientation_; }
    void setOrientationFlag(OdGiOrientationType orientation) { orientation_ = orientation; }

private:
    const OdGeVector3d* normals_ = nullptr;
    const OdCmEntityColor* trueColors_ = nullptr;
    OdGiOrientationType orientation_ = kOdGiNoOrientation;
};

// A clip pushed on geometry: a polygon in clip-plane coordinates (holes arrive bridged into one
// polygon: fill even-odd) with optional front and back depths.
struct OdGiClipBoundary {
    OdGeVector3d m_vNormal = OdGeVector3d::kZAxis;
    OdGePoint3d m_ptPoint;
    OdArray<OdGePoint2d> m_Points;
    OdGeMatrix3d m_xToClipSpace;           // model → clip plane
    OdGeMatrix3d m_xInverseBlockRefXForm;  // clip plane → model coordinates current at the push
    double m_dFrontClipZ = 0.0;
    double m_dBackClipZ = 0.0;
    bool m_bClippingFront = false;
    bool m_bClippingBack = false;
    bool m_bDrawBoundary = false;
};

// ---- geometry ----

class OdGiGeometry : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void polyline(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr,
                          OdInt32 baseSubEntMarker = -1) = 0;
    virtual void polygon(OdInt32 numVertices, const OdGePoint3d* vertexList) = 0;
    virtual void circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal) = 0;
    virtual void circle(const OdGePoint3d& firstPoint, const OdGePoint3d& secondPoint,
                        const OdGePoint3d& thirdPoint) = 0;
    virtual void circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                             const OdGeVector3d& startVector, double sweepAngle,
                             OdGiArcType arcType = kOdGiArcSimple) = 0;
    virtual void circularArc(const OdGePoint3d& firstPoint, const OdGePoint3d& secondPoint,
                             const OdGePoint3d& thirdPoint, OdGiArcType arcType = kOdGiArcSimple) = 0;
    // endPointOverrides: two points replacing the arc's start and end, or null.
    virtual void ellipArc(const OdGeEllipArc3d& ellipArc, const OdGePoint3d* endPointOverrides = nullptr,
                          OdGiArcType arcType = kOdGiArcSimple) = 0;
    virtual void nurbs(const OdGeNurbCurve3d& nurbsCurve) = 0;
    // faceList: per face its vertex count, then the indices; a negative count is a hole of the
    // face before.
    virtual void shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                       const OdInt32* faceList, const OdGiEdgeData* edgeData = nullptr,
                       const OdGiFaceData* faceData = nullptr, const OdGiVertexData* vertexData = nullptr) = 0;
    virtual void mesh(OdInt32 numRows, OdInt32 numColumns, const OdGePoint3d* vertexList,
                      const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
                      const OdGiVertexData* vertexData = nullptr) = 0;
    virtual void text(const OdGePoint3d& position, const OdGeVector3d& normal, const OdGeVector3d& direction,
                      double height, double width, double oblique, const OdString& msg) = 0;
    // length -1: up to the terminator. raw: no "%%" codes.
    virtual void text(const OdGePoint3d& position, const OdGeVector3d& normal, const OdGeVector3d& direction,
                      const OdChar* msg, OdInt32 length, bool raw, const OdGiTextStyle* textStyle) = 0;
    virtual void xline(const OdGePoint3d& firstPoint, const OdGePoint3d& secondPoint) = 0;
    virtual void ray(const OdGePoint3d& basePoint, const OdGePoint3d& throughPoint) = 0;
    virtual void draw(const OdGiDrawable* drawable) = 0;

    // Composed onto the current transform.
    virtual void pushModelTransform(const OdGeVector3d& normal) = 0;
    virtual void pushModelTransform(const OdGeMatrix3d& xMat) = 0;
    virtual void popModelTransform() = 0;
    virtual OdGeMatrix3d getModelToWorldTransform() const = 0;
    virtual OdGeMatrix3d getWorldToModelTransform() const = 0;

    virtual void pushClipBoundary(OdGiClipBoundary* boundary) = 0;
    virtual void popClipBoundary() = 0;

    virtual void image(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                       const OdGiRasterImage* image, const OdGePoint2d* uvBoundary, OdUInt32 numBoundPts,
                       bool transparency = false, double brightness = 50.0, double contrast = 50.0,
                       double fade = 0.0) = 0;
    virtual void setExtents(const OdGePoint3d* newExtents) = 0;
};

class OdGiWorldGeometry : public OdGiGeometry {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;
};

class OdGiViewportGeometry : public OdGiWorldGeometry {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void polylineEye(OdUInt32 numVertices, const OdGePoint3d* vertexList) = 0;
    virtual void polygonEye(OdUInt32 numVertices, const OdGePoint3d* vertexList) = 0;
    virtual void polylineDc(OdUInt32 numVertices, const OdGePoint3d* vertexList) = 0;
    virtual void polygonDc(OdUInt32 numVertices, const OdGePoint3d* vertexList) = 0;
    virtual void rasterImageDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                               const OdGiRasterImage* image, const OdGePoint2d* uvBoundary, OdUInt32 numBoundPts,
                               bool transparency = false, double brightness = 50.0, double contrast = 50.0,
                               double fade = 0.0) = 0;
    virtual void ownerDrawDc(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                             const OdRxObject* ownerDraw, bool dcAligned = true, bool allowClipping = false) = 0;
};

// ---- context ----

class OdGiContext : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    enum PlotStyleType { kPsNone = 0, kPsByColor = 1, kPsByName = 2 };
    enum LineWeightStyle { kPointLineWeight = 0, kLineCapStyle = 1, kLineJoinStyle = 2 };

    virtual OdDbBaseDatabase* database() const = 0;
    // Default: the id's loaded object as a drawable, or null.
    virtual OdGiDrawablePtr openDrawable(OdDbStub* drawableId);
    virtual void getDefaultTextStyle(OdGiTextStyle& textStyle);
    // The text's box in its own plane; endPos the pen after the last character. Laid out by the
    // fonts layer; OdError(eNotImplementedYet) when none is linked.
    virtual void textExtents(const OdGiTextStyle& textStyle, const OdChar* text, int length, OdUInt32 flags,
                             OdGePoint3d& min, OdGePoint3d& max, OdGePoint3d* endPos = nullptr);
    virtual bool isPlotGeneration() const { return false; }
    virtual PlotStyleType plotStyleType() const { return kPsNone; }
    virtual void plotStyleAt(int penNumber, OdPsPlotStyleData& data) const;
    virtual void plotStyleById(OdDbStub* plotStyleNameId, OdPsPlotStyleData& data) const;
    virtual OdDbStub* materialByName(const OdString& name) const {
        (void)name;
        return nullptr;
    }
    virtual OdUInt32 lineWeightConfiguration(LineWeightStyle kind) const {
        (void)kind;
        return 0;
    }
    virtual OdColorRef paletteBackground() const { return ODRGB(255, 255, 255); }
    // Rises whenever layers were switched for a part of a drawing (a layer's state may then differ
    // from what it was at its first use); a recorder tells a layer again after it rose. 0 for a
    // drawing whose layers never change.
    virtual OdUInt64 layerStateGeneration() const { return 0; }
};
typedef OdSmartPtr<OdGiContext> OdGiContextPtr;

// A context over one database that stores the plot-generation flag and the palette background.
class OdGiDefaultContext : public OdGiContext {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    OdDbBaseDatabase* database() const override { return database_; }
    void setDatabase(OdDbBaseDatabase* db) { database_ = db; }
    bool isPlotGeneration() const override { return plotGeneration_; }
    void setPlotGeneration(bool on) { plotGeneration_ = on; }
    OdColorRef paletteBackground() const override { return background_; }
    void setPaletteBackground(OdColorRef color) { background_ = color; }

private:
    OdDbBaseDatabase* database_ = nullptr;
    bool plotGeneration_ = false;
    OdColorRef background_ = ODRGB(255, 255, 255);
};
typedef OdSmartPtr<OdGiDefaultContext> OdGiDefaultContextPtr;

namespace cadkit::detail {
// Installed by the fonts layer: measures text for OdGiContext::textExtents.
typedef void (*TextMeasurer)(OdGiContext* context, const OdGiTextStyle& style, const OdChar* text, int length,
                             OdUInt32 flags, OdGePoint3d& min, OdGePoint3d& max, OdGePoint3d* endPos);
void setTextMeasurer(TextMeasurer measurer);
}  // namespace cadkit::detail

// ---- world and viewport draw ----

class OdGiWorldDraw : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdGiWorldGeometry& geometry() const = 0;
    virtual OdGiWorldGeometry& rawGeometry() const { return geometry(); }
    virtual OdGiSubEntityTraits& subEntityTraits() const = 0;
    virtual OdGiContext* context() const = 0;
    virtual OdGiRegenType regenType() const = 0;
    // True once the device's cancel flag is set (the conversion's time-out).
    virtual bool regenAbort() const = 0;
    // The largest deviation allowed for curves of that kind near the point: finite and above 0.
    virtual double deviation(OdGiDeviationType type, const OdGePoint3d& point) const = 0;
    virtual bool isDragging() const { return false; }
    virtual OdUInt32 numberOfIsolines() const { return 4; }
};

// The view a viewport draw draws into: transforms between model, eye and world coordinates and the
// camera. Eye coordinates: origin at the target, z toward the camera.
class OdGiViewport : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdGeMatrix3d getModelToEyeTransform() const = 0;
    virtual OdGeMatrix3d getEyeToModelTransform() const = 0;
    virtual OdGeMatrix3d getWorldToEyeTransform() const = 0;
    virtual OdGeMatrix3d getEyeToWorldTransform() const = 0;
    virtual bool isPerspective() const = 0;
    virtual OdGePoint3d getCameraLocation() const = 0;
    virtual OdGePoint3d getCameraTarget() const = 0;
    virtual OdGeVector3d getCameraUpVector() const = 0;
    virtual OdGeVector3d viewDir() const { return getCameraLocation() - getCameraTarget(); }
    virtual OdDbStub* viewportObjectId() const = 0;
    virtual bool getFrontAndBackClipValues(bool& clipFront, bool& clipBack, double& front, double& back) const = 0;
    // Device units per drawing unit at the point.
    virtual void getNumPixelsInUnitSquare(const OdGePoint3d& point, OdGePoint2d& pixelArea,
                                          bool includePerspective = true) const = 0;
};

class OdGiViewportDraw : public OdGiWorldDraw {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    OdGiViewportGeometry& geometry() const override = 0;
    virtual OdGiViewport& viewport() const = 0;
    virtual OdUInt32 sequenceNumber() const { return 0; }
};
