/*
 * Forwards the public model, sheet and table calls to the implementation object behind each
 * element, which holds the data. A model call reaches it through modelImpl(), which checks the
 * class at run time, while the table uses the unchecked cast in models(). Changing calls run a
 * write check before they touch the implementation. Renaming, describing and adding elements also
 * refuse a read-only model; the other setters do not look at that flag.
 */
#include "model_classes.h"

#include "../tables/color_table.h"
#include "../tables/table.h"
#include "cadkit/rx_dictionary.h"

// The include below expands its class table through this macro, so the definition has to come
// first.
#define DGN_DEFINE_IN_MDL(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "../classes/class_table_define.h"

namespace {

// The write check, then 4 for a read-only model.
void checkWritable(const OdDgModel* model) {
    // Runs first, so a model not open for write fails here before its read-only flag is looked at.
    OdDgElement::checkWriteAndRecord(model);
    if (model->isReadOnly()) throw OdError(eNotApplicable);
}

}  // namespace

// ---- OdDgModel ----

CDGModel* OdDgModel::modelImpl() const {
    auto* model = dynamic_cast<CDGModel*>(impl());
    // A null implementation ends up here too, since dynamic_cast passes null through.
    if (!model)
        throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(u"(unknown)"), OdString(u"OdDgModel"));
    return model;
}

void OdDgModel::setName(const OdString& name) {
    checkWritable(this);
    modelImpl()->setName(name);
}

void OdDgModel::setDescription(const OdString& text) {
    checkWritable(this);
    modelImpl()->setDescription(text);
}

void OdDgModel::setModelType(OdInt16 type) {
    assertWriteEnabled();
    modelImpl()->setModelType(type);
}

void OdDgModel::setThreeDimensional(bool on) {
    assertWriteEnabled();
    modelImpl()->setThreeDimensional(on);
}

// Uses the plain write check because checkWritable would refuse the very call that clears the flag
// on a read-only model.
void OdDgModel::setReadOnly(bool on) {
    assertWriteEnabled();
    modelImpl()->setReadOnly(on);
}

void OdDgModel::setBackgroundColor(OdUInt32 color) {
    assertWriteEnabled();
    modelImpl()->setBackgroundColor(color);
}

void OdDgModel::setOriginPoint(const OdGePoint3d& p) {
    assertWriteEnabled();
    modelImpl()->setOriginPoint(p);
}

OdResult OdDgModel::setMasterUnit(const dgn::UnitDefinition& unit) {
    assertWriteEnabled();
    return modelImpl()->setMasterUnit(unit);
}

OdResult OdDgModel::setSubUnit(const dgn::UnitDefinition& unit) {
    assertWriteEnabled();
    return modelImpl()->setSubUnit(unit);
}

OdResult OdDgModel::setStorageUnit(const dgn::UnitDefinition& unit, double uorsPerStorageUnit) {
    assertWriteEnabled();
    return modelImpl()->setStorageUnit(unit, uorsPerStorageUnit);
}

OdResult OdDgModel::setWorkingUnitLevel(OdInt32 level) {
    assertWriteEnabled();
    return modelImpl()->setWorkingUnitLevel(level);
}

OdDgElementId OdDgModel::addElement(OdDgElement* element) {
    checkWritable(this);
    return modelImpl()->addElement(element, this);
}

OdDgElementIteratorPtr OdDgModel::createGraphicsElementIterator(bool, bool) const {
    return modelImpl()->createGraphicsElementIterator();
}

OdDgElementIteratorPtr OdDgModel::createElementIterator(bool, bool) const {
    return modelImpl()->createControlElementIterator();
}

OdResult OdDgModel::scaleLengths(double f) {
    assertWriteEnabled();
    return modelImpl()->scaleLengths(f);
}

OdResult OdDgModel::doGetGeomExtents(OdGeExtents3d& extents) const {
    extents = modelImpl()->elementExtents();
    return eOk;
}

// ---- OdDgSheetModel ----

dgn::SheetDefinition& OdDgSheetModel::sheetForWrite() {
    // Checked once, when the reference is handed out; later changes made through a kept reference
    // are not checked again.
    assertWriteEnabled();
    return modelImpl()->sheet();
}

OdResult OdDgSheetModel::doGetGeomExtents(OdGeExtents3d& extents) const {
    extents = modelImpl()->elementExtents();
    // Paper corners at x 10 and 10.594 give a sheet without elements a box spanning those values.
    for (const OdGePoint3d& corner : getSheetCorners()) extents.addPoint(corner);
    return extents.isValidExtents() ? eOk : eInvalidExtents;
}

// ---- OdDgModelTable ----

OdDgElementId OdDgModelTable::getAt(OdUInt32 number) const {
    const OdDgModelPtr m = models()->findModelByNumber(number);
    return m ? m->elementId() : OdDgElementId();
}

bool OdDgModelTable::has(const OdDgElementId& id) const {
    // Without this, a listed model that has no id yet would match a null id.
    if (id.isNull()) return false;
    for (const OdDgModelPtr& m : models()->models())
        if (m->elementId() == id) return true;
    return false;
}

void OdDgModelTable::add(OdDgModel* model) {
    assertWriteEnabled();
    models()->add(OdDgModelPtr(model));
}

OdDgModelPtr OdDgModelTable::createDefaultModel(bool is3d) {
    assertWriteEnabled();
    return models()->createDefaultModel(is3d);
}

OdUInt32 OdDgModel::getBackgroundColor() const {
    // The colour 255 fallback is looked up on every call, even when the model then answers with
    // its own colour.
    return modelImpl()->getBackgroundColor(dgn::getColorRGB(modelImpl()->database(), 255));
}
