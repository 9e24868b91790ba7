/*
 * Turns one drawable into shape bytes in a single pass. exportDrawable resets the pen and fixes
 * the scale before it draws, because the vectorizer feeds the simplifier, which calls back into
 * outputPolyline while the drawing runs. Each point then goes through displace, which compares it
 * with the stored pen position and writes the difference. The pen, the scale and the output stream
 * are shared state of the exporter, so one object serves one export at a time.
 */
#include "symbols/shx_export.h"

#include <cmath>

#include "elements/element.h"

namespace {

constexpr OdUInt8 kPenDown = 1, kPenUp = 2, kDisplacement = 8;
constexpr double kShapeSize = 127.0;

// Halves go away from zero; a value that is no number is 0; the result is held within the limit.
double roundCoordinate(double q) {
    // This test has to precede the clamp: fmin and fmax return the other operand for a NaN, so it
    // would come out as 32767 instead of 0.
    if (std::isnan(q)) return 0;
    q = std::fmax(-OdDgShxExport::kShapeCoordinateLimit, std::fmin(OdDgShxExport::kShapeCoordinateLimit, q));
    const double t = std::trunc(q);
    if (q > 0 && q - t >= 0.5) return t + 1;
    if (q <= 0 && std::fabs(q - t) >= 0.5) return t - 1;
    return t;
}

}  // namespace

// Both outputs of the simplifier lead to the shape's polylines.
class OdDgShxExport::Simplifier : public OdGiGeometrySimplifier {
public:
    explicit Simplifier(OdDgShxExport& owner) : owner_(owner) {}
    void polylineOut(OdInt32 n, const OdGePoint3d* points) override { owner_.outputPolyline(n, points); }
    void polygonOut(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d*) override {
        // A polygon closes on its first point.
        if (n < 2) return;
        std::vector<OdGePoint3d> ring(points, points + n);
        ring.push_back(points[0]);
        owner_.outputPolyline(OdInt32(ring.size()), ring.data());
    }

private:
    OdDgShxExport& owner_;
};

// The simplifier keeps a reference to this exporter, so the exporter must stay at one address; its
// copy operations are deleted.
OdDgShxExport::OdDgShxExport() : simplifier_(std::make_unique<Simplifier>(*this)) {
    vectorizer_.setVectorizerFlags(OdGiBaseVectorizer::kSuppressViewportDraw | OdGiBaseVectorizer::kDrawInvisibleEnts |
                                   OdGiBaseVectorizer::kDrawLayerOff);
    vectorizer_.setContext(&context_);
    simplifier_->setDrawContext(&vectorizer_);
    vectorizer_.setOutput(simplifier_.get());
}

// Defined here because the unique_ptr needs the complete Simplifier to delete it, and the header
// only declares that class.
OdDgShxExport::~OdDgShxExport() = default;

void OdDgShxExport::writeByte(OdUInt8 b) {
    if (output_) output_->putByte(b);
}

void OdDgShxExport::exportDrawable(const OdGiDrawable* drawable, OdStreamBuf* output) {
    output_ = output;
    penX_ = penY_ = 0;
    scale_ = 1.0;
    if (!drawable) throw OdError(eInvalidInput);
    OdGeExtents3d box;
    if (drawable->getGeomExtents(box) == eOk) {
        const double dx = box.maxPoint().x - box.minPoint().x, dy = box.maxPoint().y - box.minPoint().y;
        if ((std::fabs(dx) > 1e-10 || std::fabs(dy) > 1e-10) && std::isfinite(dx) && std::isfinite(dy))
            scale_ = kShapeSize / (dx > dy ? dx : dy);
        // Extents with a negative larger side, or a quotient that overflows, fall back to 1, so
        // the coordinates are never mirrored or infinite.
        if (!std::isfinite(scale_) || scale_ <= 0) scale_ = 1.0;
    }
    writeByte(0);  // the shape's empty name
    const auto* element = dynamic_cast<const OdDgElement*>(drawable);
    context_.setDatabase(element ? element->database() : nullptr);
    vectorizer_.draw(drawable);
    writeByte(kPenUp);
    writeByte(0);
}

void OdDgShxExport::displace(double x, double y) {
    const double X = roundCoordinate(scale_ * x), Y = roundCoordinate(scale_ * y);
    // The difference is taken between rounded positions, so rounding errors do not add up: scaled
    // x values 0.4, 0.8 and 1.2 round to 0, 1 and 1 and give steps 0, 1 and 0.
    long dx = long(X - penX_), dy = long(Y - penY_);
    // Whole records along one axis while a difference does not fit a byte, then the exact rest.
    while (dx > 127) writeByte(kDisplacement), writeByte(127), writeByte(0), dx -= 127;
    while (dx < -128) writeByte(kDisplacement), writeByte(OdUInt8(-127)), writeByte(0), dx += 127;
    while (dy > 127) writeByte(kDisplacement), writeByte(0), writeByte(127), dy -= 127;
    while (dy < -128) writeByte(kDisplacement), writeByte(0), writeByte(OdUInt8(-127)), dy += 127;
    // Both rests now lie in -128 to 127. A step of (300, 5) has written (127, 0) twice and ends
    // with (46, 5).
    writeByte(kDisplacement);
    writeByte(OdUInt8(dx & 0xFF));
    writeByte(OdUInt8(dy & 0xFF));
    penX_ = X;
    penY_ = Y;
}

void OdDgShxExport::moveTo(const OdGePoint3d& point) { displace(point.x, point.y); }

void OdDgShxExport::outputPolyline(OdInt32 count, const OdGePoint3d* points) {
    if (count < 2 || !points) return;
    writeByte(kPenUp);
    moveTo(points[0]);
    writeByte(kPenDown);
    for (OdInt32 i = 1; i < count; ++i) displace(points[i].x, points[i].y);
}
