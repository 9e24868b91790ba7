#include "gradient_triangulator.h"

#include "cadkit/errors.h"

OdDgGradientTriangulator::OdDgGradientTriangulator(double tolerance, OdGePoint3dArray& vertices, OdIntArray& faceList,
                                                   const OdGeExtents3d&)
    : tolerance_(tolerance),
      vertices_(vertices),
      faceList_(faceList),
      context_(std::make_unique<OdGiBaseVectorizer>()) {
    setDrawContext(context_.get());
    vertices_.clear();
    faceList_.clear();
    if (!(std::abs(tolerance) > 1e-10)) throw OdError(eInvalidInput);
}

OdDgGradientTriangulator::~OdDgGradientTriangulator() = default;

void OdDgGradientTriangulator::triangleOut(const OdInt32*, const OdGeVector3d*) {}
OdInt32 OdDgGradientTriangulator::outputVertex(OdInt32) { return 0; }
OdInt32 OdDgGradientTriangulator::edgeMidpoint(OdInt32, OdInt32) { return 0; }
void OdDgGradientTriangulator::emit(const std::array<OdInt32, 3>&) {}

namespace dgn {

bool collectFillBoundary(const OdDgGradientFillLinkage*, const OdDgElement*, const OdGiWorldDraw*, OdGePoint3dArray&,
                         OdIntArray&, OdGeExtents3d&, bool&) {
    return false;
}

bool buildGradientFillShell(const OdDgGradientFillLinkage*, const OdDgElement*, const OdGiWorldDraw*, double&, double,
                            OdGePoint3dArray&, OdIntArray&, OdUInt8Array&, OdCmEntityColorArray&, bool&, bool) {
    return false;
}

}  // namespace dgn
