#pragma once
// The model device: a kit device that knows the DGN model it shows. The layout helper wraps the
// device that draws (every device operation goes on to it), remembers the model and which of the
// device's views is active, keeps the kit's Gs model of its database in step with the database's
// element events (it is a database reactor), and before each update gives every further view the
// first view's camera, sets each view's line-style scale from its field and clips every view to
// the first view's clip polygons.
//
// Helpers of one database whose drawing context asks for the layout cache share one Gs model,
// kept as the database's Gs node with the count of its users; the last helper to go takes it
// away again.

#include <atomic>
#include <vector>

#include "cadkit/gs.h"
#include "../classes/rx_family.h"
#include "../database/database.h"

class OdGiContextForDgDatabase;

class OdGsDeviceForDgModel : public OdGsDevice {
    ODDG_RX_FAMILY(OdGsDeviceForDgModel, IFACE)
    // The model shown; the null id once its database went away.
    virtual OdDgElementId layoutId() const = 0;
    // The device's view at the active index; null when there is none there.
    virtual OdGsViewPtr activeView() const = 0;
    // OdError(eInvalidInput) for a view that is not one of the device's; the active view stays.
    virtual void makeViewActive(OdGsView* view) = 0;
    // The first view whose part of the output rectangle holds the device point becomes active;
    // false when no view holds it.
    virtual bool setActiveViewportByPoint(const OdGePoint2d& devicePoint) = 0;
    // The device that draws.
    virtual OdGsDevice* underlyingDevice() const = 0;
};
typedef OdSmartPtr<OdGsDeviceForDgModel> OdGsDeviceForDgModelPtr;

namespace dgn {

// A view's clip in device units: the boundary loop, then the mask loop when there is one.
struct DeviceClipRegion {
    std::vector<int> counts;
    std::vector<OdGePoint2d> vertices;
};

// The loops of a view's clip elements (world points) onto the device: every point transformed,
// a boundary point moved to the corner of its pixel farthest from the centre of the boundary's
// box, a mask point to the one nearest the mask's centre (ties keep the earlier corner of (up,
// up), (up, down), (down, down), (down, up)), then truncated to whole device units. The boundary
// counts also when it is empty; the mask only when it has points.
DeviceClipRegion deviceClipRegion(const std::vector<OdGePoint3d>& boundary, const std::vector<OdGePoint3d>& mask,
                                  const OdGeMatrix3d& worldToDevice);

// The clip polygons of a view's clip elements (world points): kind 0 (none), 1 (the loops), 2 (a
// section clip is involved). The boundary is the primary element's first outline; with only a
// mask, a square reaching 1,000,000 device units round the mask's first point. A clip element
// without a closed outline of three or more finite points is told as a warning and clips nothing.
struct ViewClipLoops {
    int kind = 0;
    std::vector<OdGePoint3d> boundary, mask;
    // The boundary is the square round the mask (there is no primary element's outline).
    bool aroundMask = false;
};
ViewClipLoops viewClipLoops(const OdDgView& view, const OdGeMatrix3d& worldToDevice);

// The boundary of a view's clip elements as a clip boundary across the model's plane, the mask
// cut out of it; with only a mask, the square round it reaches past the view's model as well.
// False when the view's clip elements are off or give no usable boundary (the view then draws
// unclipped).
bool viewClipBoundary(const OdDgView& view, OdGiClipBoundary& boundary);

class OdDgGsModelLayoutHelperImpl : public OdGsDeviceForDgModel {
public:
    // The helper over the device for the model: OdError_NotThatKindOfClass when the device's
    // drawing context is no DGN drawing context (no helper is made).
    static OdGsDeviceForDgModelPtr create(OdGsDevice* device, const OdDgElementId& modelId);

    OdDgGsModelLayoutHelperImpl();
    ~OdDgGsModelLayoutHelperImpl() override;
    OdDgGsModelLayoutHelperImpl(const OdDgGsModelLayoutHelperImpl&) = delete;
    OdDgGsModelLayoutHelperImpl& operator=(const OdDgGsModelLayoutHelperImpl&) = delete;

    // Takes the device (when it is another one) and the model, binds to the database of the
    // device's drawing context and joins its reactors; with the context's layout cache the
    // database's Gs model is shared (made when there is none and the device can make one).
    void init(OdGsDevice* device, const OdDgElementId& modelId);

    OdDgElementId layoutId() const override { return modelId_; }
    OdGsViewPtr activeView() const override;
    void makeViewActive(OdGsView* view) override;
    bool setActiveViewportByPoint(const OdGePoint2d& devicePoint) override;
    OdGsDevice* underlyingDevice() const override { return device_.get(); }
    // The view's place among the device's views, by identity; false when it is none of them.
    bool findViewIndex(const OdGsView* view, OdUInt32& index) const;
    OdUInt32 activeViewIndex() const { return activeViewIndex_; }
    // The shared Gs model; null without the layout cache or when the device made none.
    OdGsModel* gsModel() const { return gsModel_.get(); }
    OdDgDatabase* database() const { return database_; }

    // ---- the device's operations, passed on ----
    void setUserGiContext(OdGiContext* context) override { device_->setUserGiContext(context); }
    OdGiContext* userGiContext() const override { return device_->userGiContext(); }
    OdGsViewPtr createView(const OdGsClientViewInfo* info = nullptr,
                           bool enableLayerVisibilityPerView = false) override {
        return device_->createView(info, enableLayerVisibilityPerView);
    }
    void addView(OdGsView* view) override { device_->addView(view); }
    void insertView(int index, OdGsView* view) override { device_->insertView(index, view); }
    bool eraseView(OdGsView* view) override { return device_->eraseView(view); }
    int numViews() const override { return device_->numViews(); }
    OdGsView* viewAt(int index) override { return device_->viewAt(index); }
    OdGsModelPtr createModel() override { return device_->createModel(); }
    bool isModelCompatible(OdGsModel* model) const override { return device_->isModelCompatible(model); }
    void invalidate() override { device_->invalidate(); }
    bool isValid() const override { return device_->isValid(); }
    // The first view's camera onto every further view (each keeps its render mode), each view's
    // line-style scale from its field, the first view's clip region onto every view; then the
    // device's update.
    void update(OdGsDCRect* updatedRect = nullptr) override;
    void onSize(const OdGsDCRect& outputRect) override { device_->onSize(outputRect); }
    OdGsDCRect outputRect() const override { return device_->outputRect(); }
    bool setLogicalPalette(const OdColorRef* palette, int numColors) override {
        return device_->setLogicalPalette(palette, numColors);
    }
    const OdColorRef* getLogicalPalette(int& numColors) const override { return device_->getLogicalPalette(numColors); }
    bool setBackgroundColor(OdColorRef color) override { return device_->setBackgroundColor(color); }
    OdColorRef getBackgroundColor() override { return device_->getBackgroundColor(); }
    void setCancelFlag(const std::atomic<bool>* flag) override { device_->setCancelFlag(flag); }

private:
    // The database's events: to the Gs model when there is one, else the device is invalidated.
    class Reactor : public OdDgDatabaseReactor {
    public:
        explicit Reactor(OdDgGsModelLayoutHelperImpl& helper) : helper_(helper) {}
        void elementAppended(const OdDgDatabase*, const OdDgElement* element) override;
        void elementModified(const OdDgDatabase*, const OdDgElement* element) override;
        void elementErased(const OdDgDatabase*, const OdDgElement* element, bool erasing) override;
        void goodbye(const OdDgDatabase*) override { helper_.detach(); }

    private:
        OdDgGsModelLayoutHelperImpl& helper_;
    };
    // The database is gone (or the helper goes): the device, the model and the Gs model are
    // let go, the shared cache loses a user and goes with its last.
    void detach();
    void releaseGsModel();

    OdStaticRxObject<Reactor> reactor_;
    OdDgDatabase* database_ = nullptr;
    OdGsDevicePtr device_;
    OdDgElementId modelId_;
    OdUInt32 activeViewIndex_ = 0;
    OdGsModelPtr gsModel_;
};

}  // namespace dgn
