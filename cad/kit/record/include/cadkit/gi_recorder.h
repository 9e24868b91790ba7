#pragma once
// The recording sink: world and viewport draw, both geometries and the traits, appending one log
// record per call, in call order and in the model coordinates passed. It runs the draw protocol of
// gi_drawable.h and is the world draw of every device and the sink of element goldens:
//
//   cadkit::record::GiRecorder rec(context);
//   rec.draw(element);
//   std::string golden = rec.log().toText();
//
// Records (see gi_log.h for the value syntax):
//   draw <class> h=<handle> flags=0x…   … end      a drawable; "end" restores traits and stacks
//   set <trait> <value>                         every setter call, also a repeated value
//   get <trait> <value>                         a query, only with Options::recordQueries
//   layer / linetype / font                     a resource's first use, with resolveResources
//   polyline, polygon, circle, circle3p, circularArc, circularArc3p, ellipArc, nurbs, shell, mesh,
//   text, xline, ray, image, polylineEye, polygonEye, polylineDc, polygonDc, rasterImageDc,
//   ownerDrawDc, extents                        geometry
//   pushTransform m=(16) / popTransform, pushClip … / popClip
//   warn unbalanced transforms=N clips=N         what a drawable left pushed (popped for it)
//   warn <what>                                  other misuse that was ignored
//   error code=N description="…" / cancel       from drawCatching, as a device reports
//
// One recorder draws on one thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "cadkit/gi_drawable.h"
#include "cadkit/gi_log.h"

namespace cadkit::record {

struct View : LogCamera {
    OdDbStub* viewportObjectId = nullptr;
    // Device units per drawing unit, for getNumPixelsInUnitSquare (the device that draws sets it).
    double pixelsPerUnit = 1.0;
};

// The viewport a sink's draw answers for a view: eye and world through the camera, model through
// the geometry's current transform; no front or back clip. The view and geometry must outlive it.
class ViewViewport : public OdGiViewport {
public:
    ViewViewport(const View& view, const OdGiGeometry& geometry) : view_(view), geometry_(geometry) {}
    OdGeMatrix3d getModelToEyeTransform() const override;
    OdGeMatrix3d getEyeToModelTransform() const override;
    OdGeMatrix3d getWorldToEyeTransform() const override;
    // A camera that cannot give one (on its target, looking along its up vector) is taken as a
    // shift to the target.
    OdGeMatrix3d getEyeToWorldTransform() const override;
    bool isPerspective() const override { return view_.perspective; }
    OdGePoint3d getCameraLocation() const override { return view_.position; }
    OdGePoint3d getCameraTarget() const override { return view_.target; }
    OdGeVector3d getCameraUpVector() const override { return view_.up; }
    OdDbStub* viewportObjectId() const override { return view_.viewportObjectId; }
    bool getFrontAndBackClipValues(bool& clipFront, bool& clipBack, double& front, double& back) const override;
    void getNumPixelsInUnitSquare(const OdGePoint3d& point, OdGePoint2d& pixelArea,
                                  bool includePerspective = true) const override;

private:
    const View& view_;
    const OdGiGeometry& geometry_;
};

struct RecorderOptions {
    OdGiRegenType regenType = kOdGiStandardDisplay;
    // Drawing units; a value that is not finite and above 0 reads as 0.01.
    double deviation = 0.01;
    View view;  // a top view unless given
    // Adds a layer, linetype or font line at a resource's first use, so a log renders without
    // the database.
    bool resolveResources = true;
    // Records trait queries as "get" records.
    bool recordQueries = false;
    // The device's cancel flag (the service's time-out): regenAbort() answers it.
    const std::atomic<bool>* cancelFlag = nullptr;
    // Puts an image's pixels into its record ("pixels=rgba:…", see encodePixels) up to
    // kMaxImagePixelBytes of RGBA, so that renderers draw them; goldens keep only the digest. An
    // image whose pixels are left out (too large, or a depth or scan line size without a reading)
    // is followed by "warn imagePixels left-out".
    bool imagePixels = false;
    static constexpr std::uint64_t kMaxImagePixelBytes = std::uint64_t(64) << 20;
    // Adds what the font resolution gave to a font line (the fonts layer installs it).
    std::function<void(const OdGiTextStyle& style, Record& fontLine)> describeFont;
};

// The traits a drawable draws with.
struct TraitValues {
    OdCmEntityColor trueColor;  // by level
    OdCmEntityColor secondaryTrueColor;
    OdDbStub* layer = nullptr;
    OdDbStub* lineType = nullptr;
    double lineTypeScale = 1.0;
    OdDb_LineWeight lineWeight = kLnWtByLayer;
    double thickness = 0.0;
    OdGiFillType fillType = kOdGiFillNever;
    OdUInt32 drawFlags = 0;
    OdDbStub* material = nullptr;
    std::optional<OdGiMapper> mapper;
    OdCmTransparency transparency;  // opaque
    OdDbPlotStyleNameType plotStyleNameType = kPlotStyleNameByLayer;
    OdDbStub* plotStyleNameId = nullptr;
    const void* lineStyleModifiers = nullptr;
};

// The mapper's values after the word "mapper" ("projection=51 tiling=(1,1) auto=2 m=(16
// entries)"), or "mapper null".
void mapperRecord(Record& r, const OdGiMapper* m);

class GiRecorder {
public:
    explicit GiRecorder(OdGiContext* context, const RecorderOptions& options = RecorderOptions());
    ~GiRecorder();
    GiRecorder(const GiRecorder&) = delete;
    GiRecorder& operator=(const GiRecorder&) = delete;

    // Draws a top-level drawable: traits from the defaults. An exception goes on after the state
    // is restored.
    void draw(const OdGiDrawable* drawable);
    // As a device draws: an OdError becomes an "error" record and drawing goes on (true); an
    // OdEdCancel a "cancel" record and false (the device ends its update).
    bool drawCatching(const OdGiDrawable* drawable);

    GiLog& log();
    const GiLog& log() const;

    OdGiViewportDraw& viewportDraw();
    OdGiSubEntityTraits& subEntityTraits();
    const TraitValues& traits() const;
    // Transforms and clips now pushed (for tests and devices).
    int transformDepth() const;
    int clipDepth() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace cadkit::record
