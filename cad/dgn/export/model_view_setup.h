#pragma once
// A model made ready for one of the kit's devices: the main view that shows the model as a DGN
// view element shows it (camera or view box, depth clips, the view's first level mask), or, for
// a model shown through no view, a top view fitted to the model's extents. A section clip that
// the view names as its clip volume crops the main view to its box.

#include <vector>

#include "cadkit/gs.h"
#include "../draw/context.h"
#include "../models/model_classes.h"
#include "../views/level_mask.h"

namespace dgn {

// What one set-up decided; the page set-up and the conversions read it.
struct ModelViewSetup {
    OdGsDevicePtr device;
    OdGsViewPtr mainView;
    // The view's camera could not be used (no view, a camera that is no number, a degenerate
    // window or an empty view box): the main view looks down on the model's extents and is to be
    // zoomed to them.
    bool fitted = false;
    // The section clip the view names as its clip volume (null for none): with a crop flag set
    // its box clips the main view.
    OdDgElementId sectionClip;
    // The views of the model's reference attachments (a 2D model's, without a section clip or
    // plot styles), in the device's order; each shows its attachment over or under the main view
    // with the main view's camera and clips.
    std::vector<OdGsViewPtr> referenceViews;
};

// The viewport flag of a reference attachment's view: a devices that puts views on pages of their
// own draws it on the page of the view whose parameters it took.
constexpr OdUInt32 kReferenceViewFlag = 1;

// Whether the view's camera (or view box) places the main view, as setupDeviceForModelView
// takes it; false where that set-up would fit a top view (ModelViewSetup::fitted). Errors as
// for the view id there.
bool viewCameraUsable(const OdDgElementId& viewId);

bool isReferenceView(const OdGsView& view);

// The reference views that show over the main view: those of the device with its camera (on the
// kit's devices, those that took their parameters from it). Taken
// before the main view changes, they take its parameters again after it with followMainView
// (each keeping its render mode).
std::vector<OdGsView*> referenceViewsOver(OdGsDevice& device, const OdGsView& main);
void followMainView(const OdGsView& main, const std::vector<OdGsView*>& views);

// Adds the main view of the model (id) shown through the view (id; null for none) to the device,
// with the drawing context on the device. Errors: 21 for a null model id, 88 for an erased one,
// OdError_NotThatKindOfClass for an element that is no model or no view. The levels the view's
// mask hides are frozen on the main view and listed in `hidden`, which belongs to this set-up
// alone (a fresh list when null).
ModelViewSetup setupDeviceForModelView(const OdDgElementId& modelId, const OdDgElementId& viewId, OdGsDevice* device,
                                       OdGiContextForDgDatabase* context, HiddenLevels* hidden = nullptr);

// The lens length of a camera window (x min, y min, x max, y max) at focal length f, and the part
// of the device's unit square the window's off-centre position leaves the view; a degenerate
// window answers 50 and the whole square.
double cameraLensLength(const double window[4], double focalLength);
void cameraViewport(const double window[4], OdGePoint2d& lowerLeft, OdGePoint2d& upperRight);

// The view the model is shown through: the first visible view of the design-file header's view
// group when it shows the model, else of the first view group of the model in the view group
// table; null when the model has none.
OdDgElementId firstVisibleViewOfModel(OdDgDatabase* db, const OdDgElementId& modelId);

// The first view of the model's view group, visible or not (whose display flags a drawing without
// a visible view follows); null without one.
OdDgElementId firstViewOfModel(OdDgDatabase* db, const OdDgElementId& modelId);

}  // namespace dgn
