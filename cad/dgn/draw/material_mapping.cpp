/*
 * Turns the material id carried by the draw's traits into a texture mapper set on those same
 * traits. texturingMaterial decides whether this draw needs a texture, and setTextureMapper builds
 * the mapper from the surface frame passed in and the unit ratios of the element's model.
 * setTextureMapperAtCentre chains the two with a world-axis frame, while faceUAxis and
 * extentsCentre supply parts of a frame. The traits are written last, once the material has
 * yielded a mapper.
 */
#include "draw/material_mapping.h"

#include <cmath>

#include "database/database.h"
#include "elements/element_general.h"
#include "models/model_classes.h"

namespace dgn::drawing {

namespace {

// The unit factors of the map units: the master unit's and the sub-unit's ratios; 1 and 10
// without a model.
void unitRatios(const OdDgElement* element, double& master, double& sub) {
    // Set before the early returns, so a missing element, model id or model still leaves both
    // outputs defined.
    master = 1, sub = 10;
    if (!element) return;
    OdDgElementId modelId;
    if (const auto* general = dynamic_cast<const CDGElementGeneral*>(element->impl()))
        modelId = OdDgElementId(general->modelId);
    if (modelId.isNull())
        if (OdDgDatabase* db = element->database()) modelId = db->getActiveModelId();
    if (modelId.isNull()) return;
    const OdDgElementPtr opened = modelId.openElement(OdDg::kForRead);
    if (!opened) return;
    const OdDgModelPtr model = OdDgModel::cast(opened.get());
    // Both ratios are replaced together or not at all: a sub-unit of 12/1 beside a master unit of
    // 1/0 leaves 1 and 10, never a mix of model and default values.
    const UnitDefinition m = model->modelImpl()->getMasterUnit(), s = model->modelImpl()->getSubUnit();
    // A unit without a ratio measures nothing: the map keeps the scale of no model.
    if (m.denominator != 0 && s.denominator != 0)
        master = m.numerator / m.denominator, sub = s.numerator / s.denominator;
}

}  // namespace

OdDgMaterialTableRecordPtr texturingMaterial(OdGiWorldDraw* draw, bool skipStandardDisplay) {
    if (!draw) return OdDgMaterialTableRecordPtr();
    const OdGiRegenType regen = draw->regenType();
    // Tested before the material is opened, so draws that only measure or explode skip that cost.
    if (regen == kOdGiForExtents || regen == kOdGiForExplode) return OdDgMaterialTableRecordPtr();
    if (skipStandardDisplay && regen == kOdGiStandardDisplay) return OdDgMaterialTableRecordPtr();
    OdDbStub* id = draw->subEntityTraits().material();
    if (!id) return OdDgMaterialTableRecordPtr();
    const OdDgElementPtr element = OdDgElementId(id).openElement(OdDg::kForRead);
    auto* material = dynamic_cast<OdDgMaterialTableRecord*>(element.get());
    if (!material || !material->material() || !material->material()->hasActiveMap())
        return OdDgMaterialTableRecordPtr();
    return OdDgMaterialTableRecordPtr(material);
}

bool setTextureMapper(OdGiWorldDraw* draw, const OdDgMaterialTableRecord& material, const OdDgElement* element,
                      const OdGePoint3d& origin, const OdGePoint3d& point, const OdGeVector3d& xAxis,
                      const OdGeVector3d& yAxis, const OdGeVector3d& normal) {
    const OdDgMaterialTableRecordImpl* m = material.material();
    if (!draw || !m) return false;
    // The mapper places the texture by the projection the map settings give (a layered map's
    // first layer's): fetched first, so that the mapper is the same whether or not anything asked
    // for the material's traits before.
    const OdDgMaterialPatternPtr pattern = m->getPatternMap();
    dgn::MaterialMapSettings settings;
    m->getMapSettings(settings, pattern && pattern->isImageMap(), false);
    double master = 1, sub = 10;
    unitRatios(element, master, sub);
    OdGiMapper mapper;
    if (!m->getMapper(origin, point, xAxis, yAxis, normal, master, sub, mapper)) return false;
    draw->subEntityTraits().setMapper(&mapper);
    return true;
}

// The vector runs from the second vertex to the first: (3,0,0) and (1,0,0) differ by (2,0,0),
// which gives (1,0,0). The length test also keeps the division away from zero.
OdGeVector3d faceUAxis(const OdGePoint3d& first, const OdGePoint3d& second, const OdGeVector3d& normal) {
    OdGeVector3d u = first - second;
    const double l = u.length();
    u = l > 1e-10 ? u / l : OdGeVector3d(1, 0, 0);
    const bool isNormal =
        std::fabs(u.x - normal.x) <= 1e-10 && std::fabs(u.y - normal.y) <= 1e-10 && std::fabs(u.z - normal.z) <= 1e-10;
    return isNormal ? OdGeVector3d(1, 0, 0) : u;
}

// A null element, a failed extents call and an invalid box all end at the origin, so callers
// cannot tell these from a box really centred there.
OdGePoint3d extentsCentre(const OdDgElement* element) {
    OdGeExtents3d box;
    if (element && element->getGeomExtents(box) == eOk && box.isValidExtents()) return box.center();
    return OdGePoint3d(0, 0, 0);
}

bool setTextureMapperAtCentre(OdGiWorldDraw* draw, const OdDgElement* element) {
    const OdDgMaterialTableRecordPtr material = texturingMaterial(draw);
    if (!material) return false;
    const OdGePoint3d c = extentsCentre(element);
    return setTextureMapper(draw, *material, element, c, c, OdGeVector3d(1, 0, 0), OdGeVector3d(0, 1, 0),
                            OdGeVector3d(0, 0, 1));
}

}  // namespace dgn::drawing
