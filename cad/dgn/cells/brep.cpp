#include "cells/brep.h"

#include "cells/cells.h"

int OdDgBRepEntityPE::getBrepType(const OdDgElement* element) const {
    const auto* impl = element ? dynamic_cast<const CDGElementGeneral*>(element->impl()) : nullptr;
    return impl ? dgn::getBRepKind(*impl) : kNoBody;
}

OdUInt32 OdDgBRepEntityPE::getBodyFormat(const OdDgElement*) const { return 0; }
OdResult OdDgBRepEntityPE::getBRepData(const OdDgElement* element, OdStreamBuf*) const {
    return getBrepType(element) == kNoBody ? OdResult(4) : OdResult(26);
}
OdResult OdDgBRepEntityPE::writeBody(const OdDgElement*, OdUInt32, OdStreamBuf*) const { return OdResult(5); }
OdResult OdDgBRepEntityPE::setBody(OdDgElement*, const OdBinaryData&) const { return OdResult(5); }
double OdDgBRepEntityPE::getBodyScale(const OdDgElement*, double) const { return 1.0; }
bool OdDgBRepEntityPE::isBodyConsistent(const OdDgElement*, const OdGeMatrix3d&, const OdDgView*) const { return true; }
OdResult OdDgBRepEntityPE::createSmartSolid(OdDgElement*, OdStreamBuf*) const { return OdResult(5); }

namespace dgn {

OdDgModelerGeometryCreatorPtr findModeler(OdRxObjectPtr&) { return OdDgModelerGeometryCreatorPtr(); }
OdDgModelerGeometryPtr createBodyFromData(const OdBinaryData&) { return OdDgModelerGeometryPtr(); }
OdDgModelerGeometryPtr getElementBody(const OdDgElement*) { return OdDgModelerGeometryPtr(); }
BodyStep runCellBodyStep(const OdDgElement*, OdGiWorldDraw*) { return BodyStep(); }

}  // namespace dgn
