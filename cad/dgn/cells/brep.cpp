// B-rep bodies of cells: where a cell keeps its body bytes, the modeler that reads them, the
// body's scale and placement, the consistency test of feature solids and the body step of the 3D
// cell draw.

#include "cells/brep.h"

#include <atomic>
#include <cmath>

#include "cadkit/path_policy.h"
#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/gi_vectorizer.h"
#include "cadkit/rx_module.h"
#include "cells/cells.h"
#include "draw/material_mapping.h"
#include "cells/stores.h"
#include "database/database.h"
#include "draw/context.h"
#include "draw/extents.h"
#include "elements/text_node.h"
#include "linkages/dependency_linkages.h"
#include "linkages/linkage_classes.h"
#include "models/model_classes.h"
#include "views/view.h"

namespace {

constexpr OdUInt32 kStreamPage = 2048;
// A dependency linkage names a body's store when it has this application id and value.
constexpr OdUInt16 kBodyDependencyApp = 10000;
constexpr OdUInt16 kBodyDependencyValue = 3;
// A model whose body extent is unset takes the largest 32-bit value.
constexpr double kUnsetBodyExtent = 4294967295.0;
// The share of the element's size by which a body's bounds may stray.
constexpr double kConsistencyTolerance = 0.1;
// The answers of the body data query beside 0 and 4: a source that was found empty, none found.
constexpr OdResult kEmptySource = static_cast<OdResult>(8);
constexpr OdResult kNoSource = eKeyNotFound;

const CDGElementGeneral* generalOf(const OdDgElement* e) {
    return e ? dynamic_cast<const CDGElementGeneral*>(e->impl()) : nullptr;
}
ECell* cell3dOf(const OdDgElement* e) {
    auto* cell = e ? dynamic_cast<ECell*>(e->impl()) : nullptr;
    return cell && cell->threeD() && e->getElementType() == 2 ? cell : nullptr;
}

// Whether the object is of the named class (a class the library may not have built yet is none).
bool isOfClass(const OdRxObject* object, const char16_t* name) {
    if (!object) return false;
    const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(name));
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    return cls && object->isA() && object->isA()->isDerivedFrom(cls);
}

// The bytes a store element holds: a store header's block when it holds all it says it has; a
// tag definition set's first store entry (tag definition sets hold none in this library yet).
// Empty otherwise.
OdBinaryData storeData(const OdDgElement* element) {
    if (!element) return OdBinaryData();
    if (auto* header = dynamic_cast<OdDgDgnStoreHeaderImpl*>(element->impl())) {
        const OdBinaryData& block = header->getData();
        // A header read with a stored size above the bytes found has lost part of its body: none.
        // (A block replaced since states its size only once it is written.)
        if (!header->modified && header->dataSize > static_cast<OdUInt32>(block.size())) return OdBinaryData();
        return block;
    }
    return OdBinaryData();
}
bool isStoreElement(const OdDgElement* element) {
    return element && (dynamic_cast<const OdDgDgnStoreHeaderImpl*>(element->impl()) ||
                       isOfClass(element, u"OdDgTagDefinitionSet"));
}

// The element ids of the roots of the element's body dependencies, in stored order.
std::vector<OdDgElementId> bodyDependencyRoots(const OdDgElement* element) {
    std::vector<OdDgElementId> roots;
    OdDgDatabase* db = element ? element->database() : nullptr;
    if (!db) return roots;
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkagesById(dgn::linkageids::kDependency, linkages);
    for (int i = 0; i < linkages.length(); ++i) {
        const OdDgDepLinkageElementIdPtr dep = OdDgDepLinkageElementId::queryPtr(linkages[i].get());
        if (!dep || dep->getAppId() != kBodyDependencyApp || dep->getAppValue() != kBodyDependencyValue ||
            dep->getRootCount() != 1)
            continue;
        roots.push_back(db->findElementId(dep->getRoot(0)));
    }
    return roots;
}

// The cell's own body bytes: its store components joined, when it holds a body record and its
// stores are whole: the first chunk there, every store component read, and no more bytes stated
// than were found.
OdBinaryData embeddedBody(const OdDgElement* element) {
    ECell* cell = cell3dOf(element);
    if (!cell || cell->getEmbeddedDataKind() != dgn::cellkind::kBRep) return OdBinaryData();
    OdUInt32 stated = 0;
    bool first = false, chunks = false;
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        const auto* store = dynamic_cast<const EDgnStoreComponent*>(c->impl());
        // A store component that did not read (kept as a proxy) leaves a hole in the body.
        if (!store && c->getElementType() == 38) return OdBinaryData();
        if (!store) continue;
        chunks = true;
        if (store->chunkIndex == 0) {
            first = true;
            stated = std::max(stated, store->dataSize);
        }
    }
    if (chunks && !first) return OdBinaryData();
    const OdBinaryData& data = cell->getEmbeddedData();
    if (stated > static_cast<OdUInt32>(data.size())) return OdBinaryData();
    return data;
}

void writeAll(OdStreamBuf* out, const OdBinaryData& data) {
    if (out && !data.isEmpty()) out->putBytes(data.getPtr(), data.size());
}

// The model the element lies in (its outermost owner), else its database's active model.
OdDgModelPtr modelOf(const OdDgElement* element) {
    if (!element) return OdDgModelPtr();
    OdDgElementId owner = element->ownerId();
    for (int depth = 0; owner.isNotNull() && depth <= dgn::kMaxComponentDepth; ++depth) {
        const OdDgElementPtr e = owner.openElement(OdDg::kForRead);
        if (!e) break;
        if (const OdDgModelPtr model = OdDgModel::queryPtr(e.get())) return model;
        owner = e->ownerId();
    }
    if (OdDgDatabase* db = element->database()) {
        const OdDgElementId active = db->getActiveModelId();
        if (active.isNotNull()) return OdDgModel::queryPtr(active.openElement(OdDg::kForRead).get());
    }
    return OdDgModelPtr();
}

// The value of the element's first B-rep linkage; 0 without one.
double brepLinkageValue(const OdDgElement* element) {
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkages(linkages);
    for (int i = 0; i < linkages.length(); ++i) {
        const OdDgAttributeLinkagePtr linkage = OdDgAttributeLinkage::cast(linkages[i].get());
        if (!linkage || linkage->getPrimaryId() != dgn::linkageids::kBrep) continue;
        if (const OdDgBrepLinkagePtr brep = OdDgBrepLinkage::queryPtr(linkage.get())) return brep->getC();
        const OdBinaryData data = linkage->getData();
        return data.size() >= 12 ? dgn::storedReal(data.getPtr() + 4) : 0.0;
    }
    return 0.0;
}

bool isValid(const OdGeExtents3d& e) {
    return e.maxPoint().x >= e.minPoint().x && e.maxPoint().y >= e.minPoint().y && e.maxPoint().z >= e.minPoint().z;
}

// Whether a graphics element lies below the cell, depth first through nested 3D cells.
bool hasGraphicLeaf(const CDGComplexGeneral* cell, int depth) {
    if (depth > dgn::kMaxComponentDepth) return false;
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (const ECell* nested = cell3dOf(c.get())) {
            if (hasGraphicLeaf(nested, depth + 1)) return true;
        } else if (dynamic_cast<const OdDgGraphicsElement*>(c.get())) {
            return true;
        }
    }
    return false;
}

// Set while a B-rep element's own extents are measured: its drawing then shows its components,
// so the body is compared with its wireframe, and the measure cannot start itself again.
thread_local int gMeasuringOwnExtents = 0;

// One warning per reason and process.
std::atomic<bool> gWarnedNoModeler{false}, gWarnedNoBody{false}, gWarnedUnread{false}, gWarnedStray{false};
void warnOnce(std::atomic<bool>& flag, const char16_t* text) {
    if (!flag.exchange(true)) cadkit::warning(OdString(text));
}

OdMemoryStreamPtr newStream() { return OdMemoryStream::createNew(kStreamPage); }

// The factory's read from the rewound stream; a factory that throws has read nothing usable.
OdResult readBodies(OdDgModelerGeometryCreator* creator, OdStreamBuf* stream, OdDgModelerGeometryPtrArray& bodies) {
    stream->rewind();
    try {
        return creator->readBodies(bodies, stream);
    } catch (...) {
        bodies.clear();
        return eInvalidInput;
    }
}

// The bodies as one drawable, for the kit's extents collector.
class BodiesDrawable : public OdStaticRxObject<OdGiDrawable> {
public:
    explicit BodiesDrawable(const OdDgModelerGeometryPtrArray& bodies) : bodies_(bodies) {}
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        for (int i = 0; i < bodies_.length(); ++i)
            if (bodies_[i]) bodies_[i]->drawBody(draw);
        return true;
    }

private:
    const OdDgModelerGeometryPtrArray& bodies_;
};

}  // namespace

namespace dgn {

Modeler::Modeler() {
    const OdString moduleName(u"TG_ModelerGeometry");
    module_ = cadkit::dynamicLinker().loadModule(moduleName, true);
    if (!module_) return;
    try {
        const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(u"OdDgModelerGeometryCreator"));
        if (!entry) return;
        const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
        if (!cls)
            throw OdError_NotThatKindOfClass(entry->isA() ? entry->isA()->name() : OdString(u"(unknown)"),
                                             OdString(u"OdRxClass"));
        const OdRxObjectPtr instance = cls->create();
        if (instance) creator_ = OdDgModelerGeometryCreator::cast(instance.get());
    } catch (...) {
        release();
        throw;
    }
}

Modeler::~Modeler() { release(); }

void Modeler::release() {
    creator_ = nullptr;
    if (!module_) return;
    const OdString name = module_->moduleName();
    module_ = nullptr;
    cadkit::dynamicLinker().unloadModule(name);
}

OdDgModelerGeometryPtr createBodyFromData(const OdBinaryData& data) {
    Modeler modeler;
    if (!modeler.creator() || data.isEmpty()) return OdDgModelerGeometryPtr();
    const OdMemoryStreamPtr stream = newStream();
    writeAll(stream.get(), data);
    OdDgModelerGeometryPtrArray bodies;
    readBodies(modeler.creator(), stream.get(), bodies);
    return bodies.isEmpty() ? OdDgModelerGeometryPtr() : bodies[0];
}

OdDgModelerGeometryPtr getElementBody(const OdDgElement* element) {
    switch (OdDgBRepEntityPE::instance()->getBrepType(element)) {
        case OdDgBRepEntityPE::kSmartSolid:
        case OdDgBRepEntityPE::kSmartSurface: {
            const ECell* cell = cell3dOf(element);
            if (!cell) return OdDgModelerGeometryPtr();
            const OdInt32 kind = cell->getEmbeddedBRepValue();
            if (kind != 0 && kind != 1) return OdDgModelerGeometryPtr();
            const OdBinaryData data = embeddedBody(element);
            return data.isEmpty() ? OdDgModelerGeometryPtr() : createBodyFromData(data);
        }
        case OdDgBRepEntityPE::kFeatureSolid:
            for (const OdDgElementId& id : bodyDependencyRoots(element)) {
                const OdBinaryData data = storeData(id.openElement(OdDg::kForRead).get());
                if (!data.isEmpty()) return createBodyFromData(data);
            }
            return OdDgModelerGeometryPtr();
        default: return OdDgModelerGeometryPtr();
    }
}

bool extentsAlmostEqual(const OdGeExtents3d& a, const OdGeExtents3d& b, double factor) {
    auto at = [](const OdGePoint3d& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    for (int axis = 0; axis < 3; ++axis) {
        const double allowed = factor * (at(a.maxPoint(), axis) - at(a.minPoint(), axis));
        if (!(std::fabs(at(a.maxPoint(), axis) - at(b.maxPoint(), axis)) <= allowed) ||
            !(std::fabs(at(a.minPoint(), axis) - at(b.minPoint(), axis)) <= allowed))
            return false;
    }
    return true;
}

void forgetBodyWarnings() {
    for (std::atomic<bool>* flag : {&gWarnedNoModeler, &gWarnedNoBody, &gWarnedUnread, &gWarnedStray})
        flag->store(false);
}

double reciprocalWorkingUnitFactor(const OdDgElement* element) {
    const OdDgModelPtr model = modelOf(element);
    if (!model) return 1.0;
    const double f = model->convertUorsToWorkingUnits(1.0);
    return f != 0 && std::isfinite(f) ? 1.0 / f : 1.0;
}

OdGeMatrix3d bodyPlacement(const OdDgElement* cell, double scale) {
    const ECell* impl = cell3dOf(cell);
    if (!impl) return OdGeMatrix3d::scaling(scale);
    return OdGeMatrix3d::translation(impl->origin.asVector()) * impl->getTransformation() *
           OdGeMatrix3d::scaling(scale);
}

BodyStep runCellBodyStep(const OdDgElement* cell, OdGiWorldDraw* draw) {
    BodyStep step;
    const OdDgBRepEntityPE* pe = OdDgBRepEntityPE::queryPtr(cell).get();
    if (!pe || !draw || pe->getBrepType(cell) == OdDgBRepEntityPE::kNoBody) return step;
    // While the cell's own extents are measured for the body test, it shows its wireframe.
    if (gMeasuringOwnExtents > 0) return step;
    ECell* impl = cell3dOf(cell);
    if (!impl) return step;
    // A cell with nothing to show below it ends its draw, unless it says it holds a body: cells
    // here keep no word for that, but one whose wireframe is being made from its body does.
    const auto* solid = dynamic_cast<const ECell3D*>(impl);
    const bool makingWires = solid && solid->getWireDrawFlag() != 0;
    if (!makingWires && !hasGraphicLeaf(impl, 0)) {
        step.endDraw = true;
        step.drawComponents = false;
        return step;
    }

    const OdMemoryStreamPtr stream = newStream();
    const OdResult data = pe->getBRepData(cell, stream.get());
    stream->rewind();
    const OdInt32 embeddedKind = impl->getEmbeddedBRepValue();
    if (data != eOk || stream->length() == 0 || (embeddedKind != 0 && embeddedKind != 1)) {
        warnOnce(gWarnedNoBody,
                 u"B-rep cells without body data (or of an unknown body kind) are drawn as their "
                 u"stored wireframe");
        return step;
    }
    Modeler modeler;
    if (!modeler.creator()) {
        warnOnce(gWarnedNoModeler,
                 u"B-rep cells are drawn as their stored wireframe: the modeler module "
                 u"\"TG_ModelerGeometry\" is not available");
        return step;
    }
    const double scale = pe->getBodyScale(cell, reciprocalWorkingUnitFactor(cell));
    const OdGeMatrix3d placement = bodyPlacement(cell, scale);
    const auto* context = dynamic_cast<const OdGiContextForDgDatabase*>(draw->context());
    const OdDgView* view = context ? context->getView() : nullptr;
    if (!pe->isBodyConsistent(cell, placement, view)) {
        warnOnce(gWarnedStray,
                 u"B-rep bodies that disagree with their cell's extents are drawn as the stored "
                 u"wireframe");
        return step;
    }
    OdDgModelerGeometryPtrArray bodies;
    if (readBodies(modeler.creator(), stream.get(), bodies) != eOk) {
        warnOnce(gWarnedUnread, u"B-rep bodies the modeler cannot read are drawn as their stored wireframe");
        return step;
    }
    // The bodies are handed to drawing: the components are not drawn, even when none was read.
    step.drawComponents = false;
    draw->geometry().pushModelTransform(placement);
    try {
        dgn::drawing::setTextureMapperAtCentre(draw, cell);
        for (int i = 0; i < bodies.length(); ++i) {
            if (!bodies[i]) continue;
            bodies[i]->drawBody(draw);
            step.bodyDrawn = true;
        }
    } catch (...) {
        draw->geometry().popModelTransform();
        throw;
    }
    draw->geometry().popModelTransform();
    return step;
}

}  // namespace dgn

// ---- the protocol extension ----

int OdDgBRepEntityPE::getBrepType(const OdDgElement* element) const {
    const CDGElementGeneral* impl = generalOf(element);
    return impl ? dgn::getBRepKind(*impl) : kNoBody;
}

OdUInt32 OdDgBRepEntityPE::getBodyFormat(const OdDgElement* element) const {
    const OdDgModelerGeometryPtr body = dgn::getElementBody(element);
    if (!body) return 0;
    OdUInt32 format = 0;
    body->getFormat(format);
    return format;
}

OdResult OdDgBRepEntityPE::getBRepData(const OdDgElement* element, OdStreamBuf* out) const {
    const int kind = getBrepType(element);
    if (kind == kNoBody) return eNotApplicable;
    if (kind < kSmartSolid || kind > kFeatureSolid) return eOk;
    // 1: the store elements the body dependencies name.
    OdResult answer = kNoSource;
    for (const OdDgElementId& id : bodyDependencyRoots(element)) {
        const OdBinaryData data = storeData(id.openElement(OdDg::kForRead).get());
        if (!data.isEmpty()) {
            writeAll(out, data);
            return eOk;
        }
        answer = kEmptySource;
        break;
    }
    // 2: store elements among the components.
    if (const auto* complex = element ? dynamic_cast<const CDGComplexGeneral*>(element->impl()) : nullptr) {
        for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone();
             it->advance(true, true)) {
            const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
            if (!isStoreElement(c.get())) continue;
            const OdBinaryData data = storeData(c.get());
            if (!data.isEmpty()) {
                writeAll(out, data);
                return eOk;
            }
            answer = kEmptySource;
        }
    }
    // 3: the cell's own store components.
    const OdBinaryData data = embeddedBody(element);
    if (!data.isEmpty()) {
        writeAll(out, data);
        return eOk;
    }
    return cell3dOf(element) ? kEmptySource : answer;
}

OdResult OdDgBRepEntityPE::writeBody(const OdDgElement* element, OdUInt32 format, OdStreamBuf* out) const {
    const OdDgModelerGeometryPtr body = dgn::getElementBody(element);
    OdUInt32 own = 0;
    if (body) body->getFormat(own);
    if (own != format) return eNotImplementedYet;
    if (!body) return eInvalidInput;
    return body->writeBody(out, format);
}

OdResult OdDgBRepEntityPE::setBody(OdDgElement* cell, const OdBinaryData& data) const {
    ECell* impl = cell3dOf(cell);
    if (!impl || data.isEmpty()) return eInvalidInput;
    cell->assertWriteEnabled();
    OdDgBrepLinkagePtr linkage = OdDgBrepLinkage::createObject();
    linkage->setA(4);
    linkage->setB(0);
    linkage->setC(0.0);
    cell->addLinkage(dgn::linkageids::kBrep, linkage.get());
    impl->setStringLinkage(1, OdString(u"Smart Solid"));
    const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(u"OdDgDgnStoreComponent"));
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    if (!cls) throw OdError(eNotInitializedYet, OdString(u"OdDgDgnStoreComponent"));
    const OdDgElementPtr store = OdDgElement::cast(cls->create().get());
    dynamic_cast<EDgnStoreComponent&>(*store->impl()).makeBRepStore(data);
    impl->addComponent(store.get());
    impl->detectEmbeddedDataKind();
    impl->setEmbeddedDataKind(impl->getEmbeddedDataKind());
    return eOk;
}

double OdDgBRepEntityPE::getBodyScale(const OdDgElement* element, double factor) const {
    if (!element) return 1.0;
    const double value = brepLinkageValue(element);
    double scale = value > 0 ? value : 1.0;
    if (element->database()) {
        if (const OdDgModelPtr model = modelOf(element)) {
            double extent = model->getSolidScale();
            if (!(extent > 0)) extent = kUnsetBodyExtent;
            scale *= extent / 1000.0 * factor;
        }
    }
    return scale;
}

bool OdDgBRepEntityPE::isBodyConsistent(const OdDgElement* element, const OdGeMatrix3d& placement,
                                        const OdDgView* view) const {
    if (getBrepType(element) != kFeatureSolid || gMeasuringOwnExtents > 0) return true;
    dgn::Modeler modeler;
    if (!modeler.creator()) return true;
    const OdMemoryStreamPtr stream = newStream();
    if (getBRepData(element, stream.get()) != eOk) return true;
    // What the factory read before a failure is measured all the same.
    OdDgModelerGeometryPtrArray bodies;
    readBodies(modeler.creator(), stream.get(), bodies);
    const BodiesDrawable drawable(bodies);
    OdGiFastExtCalc collector;
    collector.draw(&drawable);
    OdGeExtents3d body = collector.extents();
    if (!isValid(body)) return true;
    body.transformBy(placement);
    // The element's own extents, as its components show them: drawn afresh (kept extents may be
    // the body's own), in the view when there is one, read as it stands (drawing never changes a
    // view).
    OdGeExtents3d own;
    const auto* graphics = dynamic_cast<const OdDgGraphicsElement*>(element);
    if (!graphics) return true;
    ++gMeasuringOwnExtents;
    try {
        dgn::drawing::drawElementExtents(graphics, view ? view->elementId() : OdDgElementId(), own);
    } catch (...) {
        --gMeasuringOwnExtents;
        throw;
    }
    --gMeasuringOwnExtents;
    if (!isValid(own)) return true;
    return dgn::extentsAlmostEqual(own, body, kConsistencyTolerance);
}
