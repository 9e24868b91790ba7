/*
 * Answers layout queries from a model's database and layer queries from a level's own flags.
 * Incoming objects are cast by modelOf or levelOf, which pass null through and throw on a wrong
 * type; getGeomExtents does its own, wider cast. Page set-up getters go on through setupOf to the
 * database and fall back to fixed defaults when there is none, so two models of one database give
 * the same page set-up. The two layer setters are the ones that write, and both go through
 * changeLevel. Neither singleton holds state of its own.
 */
#include "export/layout_layer_pe.h"

#include "database/database.h"
#include "models/model_classes.h"
#include "tables/level.h"

namespace dgn {
namespace {

const OdDgModel* modelOf(const OdRxObject* layout) {
    if (!layout) return nullptr;
    const OdDgModel* model = dynamic_cast<const OdDgModel*>(layout);
    if (!model) throw OdError_NotThatKindOfClass(layout->isA(), OdDgModel::desc());
    return model;
}

// For answers that have no default, such as a name or an element id: null is an error here, while
// setupOf turns it into defaults.
const OdDgModel& requiredModel(const OdRxObject* layout) {
    const OdDgModel* model = modelOf(layout);
    if (!model) throw OdError(eNullObjectPointer, OdString(u"no layout"));
    return *model;
}

// The page set-up's database of the layout; null without a layout or database.
OdDgDatabase* setupOf(const OdRxObject* layout) {
    const OdDgModel* model = modelOf(layout);
    return model ? model->database() : nullptr;
}

void margins(const OdRxObject* layout, double& top, double& bottom, double& left, double& right) {
    // Defaults go in first, so the four values are set even without a database. On the default 210
    // by 297 paper they leave 210 - 7.5 - 7.5 = 195 by 297 - 20 - 20 = 257. All four parameters
    // are doubles, so a swapped order at a call would still compile.
    top = 20.0, bottom = 20.0, left = 7.5, right = 7.5;
    if (OdDgDatabase* db = setupOf(layout)) db->getMargins(top, bottom, left, right);
}

OdDgLevelTableRecord* levelOf(const OdRxObject* layer) {
    if (!layer) return nullptr;
    // Const is cast away so that getters and setters can share this lookup; the getters put the
    // result back into a const pointer and must not write through it.
    auto* level = dynamic_cast<OdDgLevelTableRecord*>(const_cast<OdRxObject*>(layer));
    if (!level) throw OdError_NotThatKindOfClass(layer->isA(), OdDgLevelTableRecord::desc());
    return level;
}

// Runs the change on the level open for write: a level open for read is upgraded for the change
// and closed again, which notifies its change and leaves it open for read.
template <class F>
void changeLevel(OdDgLevelTableRecord* level, F&& change) {
    // A level already open for write is changed in place and stays open; no notification is sent
    // from here in that case.
    if (level->isWriteEnabled()) return change(*level);
    level->upgradeToWrite();
    change(*level);
    level->notifyModified();
}

bool clearLinetype(OdGiLinetype& linetype) {
    // Only these two bits are cleared; the other flags keep their values. The constant false
    // becomes getLinetypePattern's answer.
    linetype.setFlags(linetype.flags() & ~OdUInt32(OdGiLinetype::kPatternLengthSet | OdGiLinetype::kScaledToFit));
    linetype.setPatternLength(0);
    linetype.removeDashes();
    return false;
}

}  // namespace

OdDgBaseLayoutPEImpl* OdDgBaseLayoutPEImpl::instance() {
    // Built on the first call and kept in static storage, so callers must not delete the pointer.
    static OdStaticRxObject<OdDgBaseLayoutPEImpl> object;
    return &object;
}

OdString OdDgBaseLayoutPEImpl::name(const OdRxObject* layout) { return requiredModel(layout).getName(); }
bool OdDgBaseLayoutPEImpl::printLineweights(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    return db ? db->getPrintLineweights() : false;
}
bool OdDgBaseLayoutPEImpl::showPlotStyles(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    return db ? db->getShowPlotStyles() : false;
}
OdString OdDgBaseLayoutPEImpl::paperName(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    // Names the same sheet as the 210 by 297 default in getPaperSize; change the two together.
    return db ? db->getPaperName() : OdString(u"ISO_A4_(210.00_x_297.00_MM)");
}
void OdDgBaseLayoutPEImpl::getPaperSize(const OdRxObject* layout, double& width, double& height) {
    width = 210.0, height = 297.0;
    if (OdDgDatabase* db = setupOf(layout)) db->getPaperSize(width, height);
}
int OdDgBaseLayoutPEImpl::plotRotation(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    // With code 0 applyLayoutSettings leaves margins and origin unturned.
    return db ? db->getPlotRotation() : 0;
}
double OdDgBaseLayoutPEImpl::getTopMargin(const OdRxObject* layout) {
    double t, b, l, r;
    margins(layout, t, b, l, r);
    return t;
}
double OdDgBaseLayoutPEImpl::getRightMargin(const OdRxObject* layout) {
    double t, b, l, r;
    margins(layout, t, b, l, r);
    return r;
}
double OdDgBaseLayoutPEImpl::getBottomMargin(const OdRxObject* layout) {
    double t, b, l, r;
    margins(layout, t, b, l, r);
    return b;
}
double OdDgBaseLayoutPEImpl::getLeftMargin(const OdRxObject* layout) {
    double t, b, l, r;
    margins(layout, t, b, l, r);
    return l;
}
OdDbStub* OdDgBaseLayoutPEImpl::drawableBlockId(const OdRxObject* layout) { return requiredModel(layout).elementId(); }
OdResult OdDgBaseLayoutPEImpl::getGeomExtents(const OdRxObject* layout, OdGeExtents3d& extents) {
    // Casts to the element type rather than the model, so any element is measured. The cast gives
    // null for a null layout too, hence the separate test that picks the error.
    const auto* element = dynamic_cast<const OdDgElement*>(layout);
    if (!element) {
        if (!layout) throw OdError(eNullObjectPointer, OdString(u"no layout"));
        throw OdError_NotThatKindOfClass(layout->isA(), OdDgElement::desc());
    }
    return element->getGeomExtents(extents);
}
bool OdDgBaseLayoutPEImpl::useStandardScale(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    // True sends a caller to getStdScale, whose default of 1.0 equals the custom default of 1.0 /
    // 1.0, so either path gives the same scale.
    return db ? db->getUseStandardScale() : true;
}
void OdDgBaseLayoutPEImpl::getStdScale(const OdRxObject* layout, double& scale) {
    scale = 1.0;
    if (OdDgDatabase* db = setupOf(layout)) scale = db->getStandardScale();
}
void OdDgBaseLayoutPEImpl::getCustomPrintScale(const OdRxObject* layout, double& numerator, double& denominator) {
    numerator = denominator = 1.0;
    if (OdDgDatabase* db = setupOf(layout)) db->getCustomScale(numerator, denominator);
}
int OdDgBaseLayoutPEImpl::plotType(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    return db ? db->getPlotType() : 0;
}
void OdDgBaseLayoutPEImpl::getPlotWindowArea(const OdRxObject* layout, double& xMin, double& yMin, double& xMax,
                                             double& yMax) {
    xMin = yMin = 0.0, xMax = yMax = 100.0;
    if (OdDgDatabase* db = setupOf(layout)) db->getPlotWindow(xMin, yMin, xMax, yMax);
}
void OdDgBaseLayoutPEImpl::getPlotOrigin(const OdRxObject* layout, double& x, double& y) {
    x = y = 0.0;
    if (OdDgDatabase* db = setupOf(layout)) db->getPlotOrigin(x, y);
}
bool OdDgBaseLayoutPEImpl::layoutFlag(const OdRxObject* layout) {
    OdDgDatabase* db = setupOf(layout);
    return db ? db->getLayoutFlag() : false;
}
bool OdDgBaseLayoutPEImpl::hasValidExtents(const OdRxObject* layout) {
    const OdDgModel* model = modelOf(layout);
    if (!model) return false;
    // Entries 0 to 2 are the minima and 3 to 5 the maxima, so axis i compares i + 3 with i.
    const std::array<OdInt64, 6> range = model->modelImpl()->getRange();
    const double f = model->convertUorsToWorkingUnits(1.0);
    for (int i = 0; i < 3; ++i)
        if (!(double(range[std::size_t(i + 3)]) * f >= double(range[std::size_t(i)]) * f)) return false;
    return true;
}

OdDgBaseLayerPEImpl* OdDgBaseLayerPEImpl::instance() {
    static OdStaticRxObject<OdDgBaseLayerPEImpl> object;
    return &object;
}

OdString OdDgBaseLayerPEImpl::name(const OdRxObject* layer) {
    const OdDgLevelTableRecord* level = levelOf(layer);
    return level ? level->getName() : OdString();
}
bool OdDgBaseLayerPEImpl::isOff(const OdRxObject* layer) {
    const OdDgLevelTableRecord* level = levelOf(layer);
    // The level stores "displayed", the opposite of "off", so the flag is inverted here and again
    // in setIsOff; the two must stay in step. Null counts as on.
    return level ? !level->getIsDisplayedFlag() : false;
}
bool OdDgBaseLayerPEImpl::isFrozen(const OdRxObject* layer) {
    const OdDgLevelTableRecord* level = levelOf(layer);
    return level ? level->getIsFrozenFlag() : false;
}
void OdDgBaseLayerPEImpl::setIsOff(OdRxObject* layer, bool off) {
    if (OdDgLevelTableRecord* level = levelOf(layer))
        changeLevel(level, [&](OdDgLevelTableRecord& l) { l.setIsDisplayedFlag(!off); });
}
void OdDgBaseLayerPEImpl::setIsFrozen(OdRxObject* layer, bool frozen) {
    if (OdDgLevelTableRecord* level = levelOf(layer))
        changeLevel(level, [&](OdDgLevelTableRecord& l) { l.setIsFrozenFlag(frozen); });
}
bool OdDgBaseLayerPEImpl::getLinetypePattern(const OdRxObject* layer, OdGiLinetype& linetype) {
    // Null leaves the caller's linetype untouched, while a level has it emptied. Both return
    // false, so the result does not tell them apart.
    if (!levelOf(layer)) return false;
    return clearLinetype(linetype);
}

}  // namespace dgn
