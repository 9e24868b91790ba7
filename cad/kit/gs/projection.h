#pragma once
// A view's projection onto its device: world → eye → (perspective) → unit viewport → output
// rectangle → page. Shared by the devices, the views' own queries and the projecting replay.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_log.h"

namespace cadkit::gs::detail {

struct Projection {
    OdGeMatrix3d worldToEye;
    bool perspective = false;
    double distance = 1;  // camera to target
    // Half the field's width and height on the target plane.
    double halfWidth = 0.5, halfHeight = 0.5;
    // Device = a·(x, y) + b, with x, y the eye point on the target plane.
    double ax = 1, bx = 0, ay = 1, by = 0;
    bool clipFront = false, clipBack = false;
    double front = 0, back = 0;
    // A 3D clip boundary's own front and back depths: z in its clip space, kept where
    // back <= z <= front.
    OdGeMatrix3d worldToClip;
    bool clipSpaceFront = false, clipSpaceBack = false;
    double clipSpaceFrontZ = 0, clipSpaceBackZ = 0;
    // Page from device: y flipped about pageHeight for a bitmap (pixels, y down).
    bool flipY = false;
    double pageHeight = 0;

    // False where a point must be cut away: beyond the front or back clip, or (in perspective)
    // not in front of the camera.
    bool inside(double eyeZ) const;
    // Whether any point passes: clips that leave nothing answer false.
    bool anythingPasses() const;
    // The nearest eye z drawn, and the farthest (±infinity when unbounded).
    double nearLimit() const;
    double farLimit() const;
    OdGePoint3d eyeToDevice(const OdGePoint3d& eye) const;
    OdGePoint3d deviceToPage(const OdGePoint3d& device) const;
    OdGePoint3d worldToPage(const OdGePoint3d& world) const {
        return deviceToPage(eyeToDevice(OdGePoint3d(world).transformBy(worldToEye)));
    }
    // The affine map from world to device (a perspective view's at the target plane).
    OdGeMatrix3d worldToDevice() const;
    OdGeMatrix3d worldToPage() const;
    // Whether a world point lies within every depth limit, the view's and its clip boundary's.
    bool keeps(const OdGePoint3d& world) const;
    // Whether the projection needs the geometry itself (perspective, front or back clips).
    bool needsGeometry() const { return perspective || clipFront || clipBack || clipSpaceFront || clipSpaceBack; }
};

// `rect` xmin, ymin, xmax, ymax in device units; `lens` millimetres.
Projection makeProjection(const record::LogView& view, double lens, bool clipFront, double front, bool clipBack,
                          double back, bool flipY, double pageHeight);

}  // namespace cadkit::gs::detail
