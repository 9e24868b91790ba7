#pragma once
// Drawing devices, views and models: what the export road and the CAD service draw a database
// through. A device holds views, each a camera onto a part of the output rectangle; `update`
// draws every view's drawables again (nothing is cached) through the recorder and hands the log
// to the device's output (the log itself, SVG, PDF or a bitmap).
//
// Projection: the field at the target maps onto the view's viewport (a part of the unit square),
// which maps linearly onto the device's output rectangle: x 0 → min x, 1 → max x, y likewise, so
// a reversed rectangle turns the picture. SVG and PDF devices work in points, y up from the page's
// lower left; the bitmap device in pixels, y down from the top left (the caller hands it
// (0, height, width, 0)). A perspective view sees a frustum that is d·36/lens wide at the target
// (d the camera's distance to it), its aspect the field's. Front and back clips cut polylines,
// polygons and shells in eye space; texts and images are kept or dropped whole.
//
// Devices, views and their cancel flags belong to one conversion: nothing here is shared between
// threads or kept process-wide.

#include <atomic>
#include <string>

#include "cadkit/db_stub.h"
#include "cadkit/gi_color.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/gi_traits.h"
#include "cadkit/rx_module.h"

class OdGsDevice;
class OdGsView;
class OdGsModel;

// A device rectangle in device units, 32-bit.
struct OdGsDCRect {
    OdGsDCRect() = default;
    OdGsDCRect(OdInt32 xMin, OdInt32 xMax, OdInt32 yMin, OdInt32 yMax) : m_min{xMin, yMin}, m_max{xMax, yMax} {}
    struct Point {
        OdInt32 x = 0, y = 0;
    };
    Point m_min, m_max;
    bool operator==(const OdGsDCRect& o) const {
        return m_min.x == o.m_min.x && m_min.y == o.m_min.y && m_max.x == o.m_max.x && m_max.y == o.m_max.y;
    }
};

struct OdGsClientViewInfo {
    OdInt32 viewportId = -1;
    OdInt32 acadWindowId = -1;
    OdDbStub* viewportObjectId = nullptr;  // opened through the context; its setAttributes gets viewport traits
    OdUInt32 viewportFlags = 0;
};

// What a device keeps of a drawable between updates: nothing. Every update draws again.
class OdGsCache : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdGsModel* model() const { return nullptr; }
};

// The drawables a view shows come with a model, which is told of changes to them; it only counts.
class OdGsModel : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    typedef OdGiDrawablePtr (*OpenDrawableFn)(OdDbStub* id);

    void onAdded(OdGiDrawable* added, OdGiDrawable* parent);
    void onModified(OdGiDrawable* modified, OdGiDrawable* parent);
    void onErased(OdGiDrawable* erased, OdGiDrawable* parent);
    void setOpenDrawableFn(OpenDrawableFn fn) { openDrawableFn_ = fn; }
    OpenDrawableFn openDrawableFn() const { return openDrawableFn_; }

    int numAdded() const { return added_.load(); }
    int numModified() const { return modified_.load(); }
    int numErased() const { return erased_.load(); }

private:
    std::atomic<int> added_{0}, modified_{0}, erased_{0};
    OpenDrawableFn openDrawableFn_ = nullptr;
};
typedef OdSmartPtr<OdGsModel> OdGsModelPtr;

class OdGsView : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    enum Projection { kParallel = 0, kPerspective = 1 };
    enum RenderMode {
        k2DOptimized = 0,
        kWireframe = 1,
        kHiddenLine = 2,
        kFlatShaded = 3,
        kGouraudShaded = 4,
        kFlatShadedWithWireframe = 5,
        kGouraudShadedWithWireframe = 6,
    };

    virtual OdGsDevice* device() const = 0;
    virtual const OdGsClientViewInfo& clientViewInfo() const = 0;

    // OdError(eInvalidInput) for a camera that is not finite, sits on its target, looks along its
    // up vector, or a field that is not finite and above 0.
    virtual void setView(const OdGePoint3d& position, const OdGePoint3d& target, const OdGeVector3d& upVector,
                         double fieldWidth, double fieldHeight, Projection projection = kParallel) = 0;
    virtual OdGePoint3d position() const = 0;
    virtual OdGePoint3d target() const = 0;
    virtual OdGeVector3d upVector() const = 0;
    virtual double fieldWidth() const = 0;
    virtual double fieldHeight() const = 0;
    virtual bool isPerspective() const = 0;
    // Millimetres of a 36 mm wide film; OdError(eInvalidInput) unless finite and above 0.
    virtual void setLensLength(double lensLength) = 0;
    virtual double lensLength() const = 0;

    // A part of the unit square; OdError(eInvalidInput) unless finite, in [0, 1] and not empty.
    virtual void setViewport(const OdGePoint2d& lowerLeft, const OdGePoint2d& upperRight) = 0;
    virtual void getViewport(OdGePoint2d& lowerLeft, OdGePoint2d& upperRight) const = 0;

    // Eye-space distances along the view direction from the target (front nearer the camera).
    virtual void setFrontClip(double distance) = 0;
    virtual double frontClip() const = 0;
    virtual void setBackClip(double distance) = 0;
    virtual double backClip() const = 0;
    virtual void setEnableFrontClip(bool enable) = 0;
    virtual bool isFrontClipped() const = 0;
    virtual void setEnableBackClip(bool enable) = 0;
    virtual bool isBackClipped() const = 0;
    // Recorded: the 3D clipping a viewport object asks for (the DGN clip volume).
    virtual void setViewport3dClipping(bool enable) = 0;
    virtual bool viewport3dClipping() const = 0;
    // The boundary of that clipping (copied; null removes it): while the clipping is on, the
    // view's drawing is clipped to the boundary's polygon, taken in its plane (points in clip
    // space, into which m_xToClipSpace takes model points); the depths are recorded only.
    virtual void setViewport3dClipBoundary(const OdGiClipBoundary* boundary) = 0;
    // Null without one.
    virtual const OdGiClipBoundary* viewport3dClipBoundary() const = 0;

    virtual RenderMode mode() const = 0;
    virtual void setMode(RenderMode mode) = 0;
    // Camera, lens, viewport, clips, mode, scales and frozen layers onto another view.
    virtual void viewParameters(OdGsView* destination) const = 0;

    virtual void setLineweightToDcScale(double scale) = 0;
    virtual double lineweightToDcScale() const = 0;
    virtual void setLinetypeScaleMultiplier(double multiplier) = 0;
    virtual double linetypeScaleMultiplier() const = 0;
    virtual void setAlternateLinetypeScaleMultiplier(double multiplier) = 0;
    virtual double linetypeAlternateScaleMultiplier() const = 0;

    // Contours in device units (counts[i] points each), taken even-odd; none: no clip region.
    virtual void setViewportClipRegion(int numContours, const int* numVertices, const OdGePoint2d* vertices) = 0;
    virtual void removeViewportClipRegion() = 0;

    virtual void freezeLayer(OdDbStub* layerId) = 0;
    virtual void thawLayer(OdDbStub* layerId) = 0;
    virtual void clearFrozenLayers() = 0;

    // World to device units of the device's output rectangle (parallel views; a perspective view
    // answers the affine part at the target).
    virtual OdGeMatrix3d worldToDeviceMatrix() const = 0;
    // Whether the world point lands inside the view's part of the output rectangle.
    virtual bool pointInView(const OdGePoint3d& point) const = 0;

    virtual void add(OdGiDrawable* drawable, OdGsModel* model) = 0;
    virtual bool erase(OdGiDrawable* drawable) = 0;
    virtual void eraseAll() = 0;
    virtual int numDrawables() const = 0;

    // Stored only.
    virtual void setTriStateOption(int value) = 0;
    virtual int triStateOption() const = 0;
};
typedef OdSmartPtr<OdGsView> OdGsViewPtr;

class OdGsDevice : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setUserGiContext(OdGiContext* context) = 0;
    virtual OdGiContext* userGiContext() const = 0;

    virtual OdGsViewPtr createView(const OdGsClientViewInfo* info = nullptr,
                                   bool enableLayerVisibilityPerView = false) = 0;
    virtual void addView(OdGsView* view) = 0;
    virtual void insertView(int index, OdGsView* view) = 0;
    virtual bool eraseView(OdGsView* view) = 0;
    virtual int numViews() const = 0;
    virtual OdGsView* viewAt(int index) = 0;

    virtual OdGsModelPtr createModel() = 0;
    virtual bool isModelCompatible(OdGsModel* model) const = 0;

    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    // Draws every view again. A cancel flag set before or during it ends it with OdEdCancel; an
    // output rectangle that is empty, more than 16384 units a side or over 256 MiB of surface is
    // OdError(eInvalidInput), before anything is allocated.
    virtual void update(OdGsDCRect* updatedRect = nullptr) = 0;
    // The output rectangle in device units (see the projection above).
    virtual void onSize(const OdGsDCRect& outputRect) = 0;
    virtual OdGsDCRect outputRect() const = 0;

    // 256 entries: the device palette that index colours take (fewer are padded with black).
    virtual bool setLogicalPalette(const OdColorRef* palette, int numColors) = 0;
    virtual const OdColorRef* getLogicalPalette(int& numColors) const = 0;
    virtual bool setBackgroundColor(OdColorRef color) = 0;
    virtual OdColorRef getBackgroundColor() = 0;

    // The conversion's time-out: regenAbort answers it, and update ends with OdEdCancel once set.
    virtual void setCancelFlag(const std::atomic<bool>* flag) = 0;
};
typedef OdSmartPtr<OdGsDevice> OdGsDevicePtr;

// "WinBitmap.txv": a module that makes devices.
class OdGsModule : public OdRxModule {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdGsDevicePtr createDevice();
    virtual OdGsDevicePtr createBitmapDevice();
    void initApp() override {}
    void uninitApp() override {}
};
typedef OdSmartPtr<OdGsModule> OdGsModulePtr;
