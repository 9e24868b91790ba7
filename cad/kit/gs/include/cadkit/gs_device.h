#pragma once
// The kit's devices (gs.h) and exporters. One implementation serves four outputs:
//
//   RecordingDevice  the drawing log itself: per view a "view" header, the viewport object's
//                    attributes, then every drawable as the recorder saw it
//   SvgDevice        SVG in points (y up), every view on one page
//   PdfDevice        PDF in points (y up), one page per view; a view whose viewport flags have
//                    bit 0 set (an overlay) draws on the page of the view it last took its
//                    parameters from (viewParameters), in the device's order of views
//   BitmapDevice     PNG in pixels (y down), every view on one surface
//
// The view header is the renderers' "view" record (gi_log.h) with the view's clips and lens:
//   view 0 camera pos=… target=… up=… field=(w,h) parallel viewport=… rect=… page=… background=…
//     lwscale=… ltscale=… frozen=[…] palette=[…] lens=50 front=- back=- clip3d=0 mode=0 region=-
// (front/back: the distance when that clip is on, else "-"; region: the clip region's contours
// as tuples of device points, "-" for none).

#include <memory>
#include <string>

#include "cadkit/gi_log.h"
#include "cadkit/gs.h"

#include "cadkit/db_stub.h"

namespace cadkit::gs {

enum class Output { log, svg, pdf, bitmap };

// A device rectangle may be at most this many units a side, and a surface (width × height × 4
// bytes) at most kMaxSurfaceBytes.
constexpr OdInt64 kMaxSide = 16384;
constexpr OdUInt64 kMaxSurfaceBytes = OdUInt64(256) << 20;

// The device of that output. Its page (the surface the output rectangle lies on) is the bounds of
// the rectangle from (0, 0) unless setPageSize gives another.
OdGsDevicePtr createDevice(Output output);

// Our additions to a kit device (every device here is one).
class Device : public OdGsDevice {
public:
    virtual Output output() const = 0;
    // Points (SVG, PDF) or pixels (bitmap); 0 × 0 (the default) takes the rectangle's bounds.
    virtual void setPageSize(double width, double height) = 0;
    // What the last update gave: log text, SVG, PDF or PNG bytes. Empty before one.
    virtual const std::string& result() const = 0;
    // The view of this device whose parameters the view last took (viewParameters), whose page
    // an overlay is drawn on; null for none, or for a view of another device.
    virtual const OdGsView* parametersSource(const OdGsView& view) const = 0;
};

// The four devices by name.
struct RecordingDevice {
    static OdGsDevicePtr createObject() { return createDevice(Output::log); }
};
struct SvgDevice {
    static OdGsDevicePtr createObject() { return createDevice(Output::svg); }
};
struct PdfDevice {
    static OdGsDevicePtr createObject() { return createDevice(Output::pdf); }
};
struct BitmapDevice {
    static OdGsDevicePtr createObject() { return createDevice(Output::bitmap); }
};

// Where a world point lands on the view's device, in its units: false when the view's clips (or,
// in perspective, the camera plane) cut it away.
bool projectPoint(const OdGsView& view, const OdGePoint3d& world, OdGePoint3d& device);

// The view's parameters as its header records them (rectangle in device units).
record::LogView logViewOf(const OdGsView& view, int index);

// Exporters: a database drawn through its OdDbBaseDatabasePE onto a fresh device; the bytes of the
// output come back. The sequence (with the service's context, or createGiContext when null):
//   1. device palette (256 entries, 255 the background) and background colour;
//   2. setupActiveLayoutViews(device, context); PDF instead walks getNextViewForActiveLayout from
//      null and sets up each view with setupLayoutView (one page each);
//   3. applyLayoutSettings(clip, device, db): clip starts as the page rectangle and the views then
//      map onto what it gives;
//   4. onSize(clip), then zoomToExtents(clip, device, db, noMargin) when zoomToExtents is asked;
//   5. onSize(clip), update, the result.
// SVG text keeps the renderer's glyph symbols (one symbol per glyph, used from a group with a
// style attribute), the form the SVG post-processor turns into an embedded font.
struct ExportOptions {
    double pageWidth = 595, pageHeight = 842;  // points (SVG, PDF)
    int pixelWidth = 793, pixelHeight = 1123;  // pixels (bitmap)
    OdColorRef background = ODRGB(255, 255, 255);
    const OdColorRef* palette = nullptr;  // 256 entries; null: black, entry 255 the background
    bool zoomToExtents = true;
    bool noMargin = false;
    const std::atomic<bool>* cancelFlag = nullptr;
};
std::string exportSvg(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& options = ExportOptions());
std::string exportPdf(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& options = ExportOptions());
std::string exportRaster(OdDbBaseDatabase* db, OdGiContext* context, const ExportOptions& options = ExportOptions());

// What one exporter call keeps for its later steps. The exporter changes nothing of the database
// between setting up the views and zooming them, so what a database extension measured in one
// step (a model's extents) holds for the next. Each call has a store of its own, dropped before
// the drawing; outside those steps on this thread there is none, and each of the kit's separate
// calls measures afresh.
class ExportCallStore {
public:
    virtual ~ExportCallStore() = default;
};
// The slot of the calling thread's exporter call, which the extension fills; null outside one.
std::unique_ptr<ExportCallStore>* exportCallStore();

// zoomToExtents' margin: the extents fill the output rectangle less this fraction on each side
// (none with noMargin).
constexpr double kZoomMargin = 0.05;
// Fits a view to world extents (parallel, seen from its camera's direction), keeping the output
// rectangle's aspect; `margin` a fraction of each side. Empty extents leave the view as it is.
void zoomViewToExtents(OdGsView& view, const OdGeExtents3d& worldExtents, double margin);

}  // namespace cadkit::gs
