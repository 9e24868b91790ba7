#pragma once
// One drawable as the bytes of one shape of a shape font: the drawable is drawn through the kit's
// vectorizer, its curves flattened by the simplifier, its points scaled so that the larger side
// of its extents is 127 units, and every polyline written as pen up (2), a move to its first
// point, pen down (1) and one displacement (8, dx, dy) per further point; the shape ends with
// pen up and 0, after an empty name and its terminating 0.
//
// A displacement wider than one byte is split into records of 127 (or -127) along one axis and an
// exact remainder, so the pen never drifts from the drawn point; scaled coordinates are held
// within +-kShapeCoordinateLimit (a point that is no number is 0), so no drawable, however far
// from its extents, writes more than a bounded number of records per point.

#include "cadkit/gi_drawable.h"
#include "cadkit/gi_vectorizer.h"
#include "cadkit/stream_buf.h"
#include "draw/context.h"

class OdDgShxExport {
public:
    static constexpr double kShapeCoordinateLimit = 32767.0;

    OdDgShxExport();
    ~OdDgShxExport();
    OdDgShxExport(const OdDgShxExport&) = delete;
    OdDgShxExport& operator=(const OdDgShxExport&) = delete;

    // Writes the shape of `drawable` to `output` (which is kept until the next export).
    void exportDrawable(const OdGiDrawable* drawable, OdStreamBuf* output);

    // The polylines and polygons of the simplifier (fewer than 2 points: nothing).
    void outputPolyline(OdInt32 count, const OdGePoint3d* points);
    // One displacement from the pen to the rounded, scaled point.
    void moveTo(const OdGePoint3d& point);

    double scale() const { return scale_; }

private:
    class Simplifier;
    void writeByte(OdUInt8 b);
    void displace(double x, double y);

    OdStaticRxObject<OdGiContextForDgDatabase> context_;
    OdGiBaseVectorizer vectorizer_;
    std::unique_ptr<Simplifier> simplifier_;
    OdStreamBufPtr output_;
    double penX_ = 0, penY_ = 0;
    double scale_ = 1.0;
};
