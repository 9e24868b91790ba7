#pragma once
// The database's page set-up placed on a device: where on the paper the drawing is printed, at
// what scale and turned how, and the zoom of the model's view to its extents.

#include <vector>

#include "cadkit/gs.h"
#include "../database/database.h"
#include "../models/model_classes.h"

namespace dgn {

// Points per millimetre.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Fits the device's view that shows a DGN view (else its last view) to the paper of the page
// set-up: its camera and viewport are set, the device's output rectangle too, and `clip` receives
// the part of the paper the drawing is printed on. The device's other main views (the further
// pages of a PDF) are placed by the same plot type and scale, each field widened to the printed
// area's shape; every main view's attachments follow it. SVG and PDF devices take points; a bitmap
// device takes its pixels, the paper filling its page (y down), and its view's line weights are
// scaled by the pixels per point.
void applyLayoutSettings(OdGsDCRect& clip, OdGsDevice& device, OdDgDatabase& db);

// Sets the output rectangle and fits each of the device's main views (every view that is no
// reference attachment's: a PDF's pages) to the active model's extents, seen from its camera, its
// attachments following it, the field widened to the rectangle's shape so that the drawing keeps
// its own; with a margin of 10 % unless `noMargin`. 21 without an active model.
void zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice& device, OdDgDatabase& db, bool noMargin);

// The boxes of the model's graphic elements that have finite extents (those that do not open
// are left out: their drawing tells of them).
std::vector<OdGeExtents3d> elementBoxes(const OdDgModel& model);

// What a page fitted to the model spans: its extents, or, where an element reaches beyond any
// drawable range (a vertex at 1e300), the box of the elements that stay within it. False when
// there is no box to fit.
bool fittedExtents(const OdDgModel& model, OdGeExtents3d& box);

// The model's extents as getGeomExtents gives them. Within one of the kit's exporter calls they
// are measured once per model, however many of its steps (view set-up, page set-up, zoom) ask;
// each of the kit's separate calls outside one measures afresh.
OdResult modelExtents(const OdDgModel& model, OdGeExtents3d& box);

// The active model, else the default model; null without models.
OdDgElementId activeOrDefaultModel(OdDgDatabase& db);

}  // namespace dgn
