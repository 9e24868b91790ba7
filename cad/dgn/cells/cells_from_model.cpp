// Cells filled from the graphics of a model: copies placed by the fill's transform, shared cell
// instances expanded into nested cells with their symbology on the copies, reference attachments
// expanded one level into nested cells filled from the referenced models.

#include "cells/cells_from_model.h"

#include <algorithm>
#include <cmath>

#include "cadkit/errors.h"
#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "elements/element_general.h"
#include "geometry/chains.h"
#include "geometry/support.h"
#include "text/text_element.h"

namespace dgn::cells {

namespace {

constexpr OdUInt32 kRasterFrameType = 94, kSharedCellInstanceType = 35;
constexpr OdUInt32 kLevelFromInstance = 256, kColorByCell = 0xFFFFFFFEu;
constexpr OdInt32 kStyleByCell = 0x7FFFFFFE, kWeightByCell = -2;
// How deep instances inside definitions are expanded before the rest is dropped.
constexpr int kMaxExpansionDepth = 64;

AttachmentReader gAttachmentReader = nullptr;
CopyTranslatorMaker gCopyTranslatorMaker = nullptr;

// The translator from the model's database into the cell's, or none when both are one.
std::unique_ptr<CopyTranslator> translatorFor(OdDgDatabase* source, OdDgDatabase* destination) {
    if (!gCopyTranslatorMaker || !source || !destination || source == destination) return nullptr;
    return gCopyTranslatorMaker(source, destination);
}

// The symbology an instance gives the copies of its definition's elements, and which of it it
// forces (the instance flag bits).
struct InstanceSymbology {
    OdUInt16 flags = 0;
    OdUInt32 level = 0, color = 0, elementClass = 0;
    OdInt32 style = 0, weight = 0;
};

InstanceSymbology symbologyOf(const OdDgSharedCellReference* instance) {
    using namespace dgn::shcells;
    InstanceSymbology s;
    s.flags = static_cast<OdUInt16>((instance->getOverrideLevel() ? kOverrideLevel : 0) |
                                    (instance->getOverrideColor() ? kOverrideColor : 0) |
                                    (instance->getOverrideLineStyle() ? kOverrideStyle : 0) |
                                    (instance->getOverrideLineWeight() ? kOverrideWeight : 0) |
                                    (instance->getOverrideClass() ? kOverrideClass : 0));
    s.level = instance->getLevelEntryId();
    s.color = instance->getColorIndex();
    s.elementClass = instance->getElementClass();
    s.style = instance->getLineStyleEntryId();
    s.weight = instance->getLineWeight();
    return s;
}

// The instance's values onto a copy where the instance forces them or the copy takes them from
// the instance (by cell, or level entry 256).
void applySymbology(OdDgGraphicsElement* copy, const InstanceSymbology& s) {
    using namespace dgn::shcells;
    if ((s.flags & kOverrideLevel) || copy->getLevelEntryId() == kLevelFromInstance) copy->setLevelEntryId(s.level);
    if ((s.flags & kOverrideColor) || copy->getColorIndex() == kColorByCell) copy->setColorIndex(s.color);
    if ((s.flags & kOverrideStyle) || copy->getLineStyleEntryId() == kStyleByCell) copy->setLineStyleEntryId(s.style);
    if ((s.flags & kOverrideWeight) || copy->getLineWeight() == kWeightByCell) copy->setLineWeight(s.weight);
    if (s.flags & kOverrideClass) copy->setElementClass(s.elementClass);
}

// An instance met inside a definition takes the outer instance's values as any element of it
// would, and keeps the outer instance's forcing (as the drawing of nested instances does).
InstanceSymbology innerSymbology(const OdDgSharedCellReference* inner, const InstanceSymbology& outer) {
    using namespace dgn::shcells;
    InstanceSymbology s = symbologyOf(inner);
    if ((outer.flags & kOverrideLevel) || s.level == kLevelFromInstance) s.level = outer.level;
    if ((outer.flags & kOverrideColor) || s.color == kColorByCell) s.color = outer.color;
    if ((outer.flags & kOverrideStyle) || s.style == kStyleByCell) s.style = outer.style;
    if ((outer.flags & kOverrideWeight) || s.weight == kWeightByCell) s.weight = outer.weight;
    if (outer.flags & kOverrideClass) s.elementClass = outer.elementClass;
    s.flags = static_cast<OdUInt16>(s.flags | outer.flags);
    return s;
}

bool isCell(const OdDgElement* e) { return e && dynamic_cast<const ECell*>(e->impl()) != nullptr; }

// The copy in the cell's dimension (itself when it has it already).
OdDgElementPtr inDimension(const OdDgElementPtr& copy, bool threeD) {
    if (isCell(copy.get())) return dgn::convertCell(copy.get(), threeD);
    if (auto* t = OdDgText2d::queryPtr(copy.get()).get(); t && threeD) return OdDgElementPtr(t->convertTo3d().get());
    if (auto* t = OdDgText3d::queryPtr(copy.get()).get(); t && !threeD) return OdDgElementPtr(t->convertTo2d().get());
    return dgn::convertedComponent(copy, threeD);
}

void addTo(OdDgElement* cell, OdDgElement* component) {
    if (auto* def = OdDgSharedCellDefinition::queryPtr(cell).get()) return def->add(component);
    if (auto* c3 = OdDgCellHeader3d::queryPtr(cell).get()) return c3->addComponent(component);
    OdDgCellHeader2d::cast(cell)->addComponent(component);
}

OdDgGraphicsElementPtr newCell(bool threeD) {
    return threeD ? OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject())
                  : OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject());
}

int componentCount(const OdDgElement* cell) {
    const auto* c = dynamic_cast<const CDGComplexGeneral*>(cell->impl());
    int n = 0;
    for (OdDgElementIteratorPtr it = c->newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) ++n;
    return n;
}

// The model the element lives in, through its owners (nested cells), or null.
OdDgModelPtr owningModel(const OdDgElement* e) {
    OdDgElementId owner = e->ownerId();
    for (int depth = 0; depth <= kMaxExpansionDepth && !owner.isNull(); ++depth) {
        OdDgElementPtr o = owner.openElement(OdDg::kForRead);
        if (!o) return OdDgModelPtr();
        if (OdDgModelPtr m = OdDgModel::queryPtr(o.get())) return m;
        owner = o->ownerId();
    }
    return OdDgModelPtr();
}

// The reference-expansion byte of a database, set to 0 for as long as the scope lives and then
// put back as it was, whichever way the scope is left.
class ExpansionPaused {
public:
    explicit ExpansionPaused(OdDgDatabaseHooks* hooks) : hooks_(hooks) {
        if (hooks_) {
            saved_ = hooks_->referenceExpansion;
            hooks_->referenceExpansion = 0;
        }
    }
    ~ExpansionPaused() {
        if (hooks_) hooks_->referenceExpansion = saved_;
    }
    ExpansionPaused(const ExpansionPaused&) = delete;
    ExpansionPaused& operator=(const ExpansionPaused&) = delete;

private:
    OdDgDatabaseHooks* hooks_;
    OdUInt8 saved_ = 1;
};

class Filler {
public:
    // `destination` is the cell's database, which the copies' references are translated into.
    Filler(const FillOptions& options, double b, OdDgDatabase* source, OdDgDatabase* destination)
        : options_(options), b_(b), destination_(destination), translator_(translatorFor(source, destination)) {}

    // Copies of the model's graphics and expansions of its instances (and, when asked, of its
    // attachments) into `cell`, placed by `placement`: the number of components added.
    int fill(OdDgElement* cell, const OdDgModel* model, const OdGeMatrix3d& placement, bool attachments) {
        int added = 0;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            if (!e || !e->isDatabaseResident() || e->getElementType() == kRasterFrameType) continue;
            const CDGElementGeneral* general = dgn::generalImpl(e.get());
            if (dynamic_cast<const OdDgGraphicsElement*>(e.get()) && general && general->invisibleFlag()) continue;
            if (e->getElementType() == kSharedCellInstanceType) {
                const auto* instance = OdDgSharedCellReference::queryPtr(e.get()).get();
                if (!instance) continue;
                std::vector<OdDbStub*> chain;
                added += expandInstance(cell, instance, symbologyOf(instance), placement, chain) ? 1 : 0;
                continue;
            }
            addCopy(cell, e.get(), placement, nullptr);
            ++added;
        }
        if (attachments && gAttachmentReader) {
            for (OdDgElementIteratorPtr it = model->modelImpl()->createControlElementIterator(); !it->isDone();
                 it->advance()) {
                OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
                if (e && expandAttachment(cell, e.get(), placement)) ++added;
            }
        }
        return added;
    }

private:
    // A copy of one element, with the instance's symbology when it comes from a definition, in the
    // cell's dimension and placed, added to `target`.
    void addCopy(OdDgElement* target, const OdDgElement* source, const OdGeMatrix3d& placement,
                 const InstanceSymbology* symbology) {
        OdDgElementPtr copy = copyModelElement(source);
        if (symbology)
            if (auto* g = dynamic_cast<OdDgGraphicsElement*>(copy.get())) applySymbology(g, *symbology);
        // After the instance's values, which are the source's numbers too.
        if (translator_) translator_->translate(copy.get());
        copy = inDimension(copy, options_.threeD);
        const OdResult rc = copy->transformBy(placement);
        if (rc != eOk) throw OdError(rc);
        addTo(target, copy.get());
    }

    // A nested cell named after the instance's definition, holding its elements placed by the
    // instance (instances inside it expanded likewise); false when nothing was added.
    bool expandInstance(OdDgElement* target, const OdDgSharedCellReference* instance,
                        const InstanceSymbology& symbology, const OdGeMatrix3d& placement,
                        std::vector<OdDbStub*>& chain) {
        OdDgElementPtr def = instance->getDefinition().openElement(OdDg::kForRead);
        const auto* definition = OdDgSharedCellDefinition::queryPtr(def.get()).get();
        if (!definition) {
            dgn::geo::warnElement(instance, "shared cell instance names no definition: left out");
            return false;
        }
        if (std::find(chain.begin(), chain.end(), def->elementId().stub()) != chain.end() ||
            static_cast<int>(chain.size()) >= kMaxExpansionDepth) {
            dgn::geo::warnElement(instance,
                                  "shared cell instance reaches its own definition or nests too deep: left out");
            return false;
        }
        chain.push_back(def->elementId().stub());
        struct Pop {
            std::vector<OdDbStub*>& c;
            ~Pop() { c.pop_back(); }
        } pop{chain};
        OdDgGraphicsElementPtr nested = newCell(options_.threeD);
        if (auto* c3 = OdDgCellHeader3d::queryPtr(nested.get()).get())
            c3->setName(definition->getName());
        else
            OdDgCellHeader2d::cast(nested.get())->setName(definition->getName());
        const OdGeMatrix3d placed = placement * instance->instImpl()->placement();
        for (OdDgElementIteratorPtr it = definition->createIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
            if (!c) continue;
            if (const auto* inner = OdDgSharedCellReference::queryPtr(c.get()).get()) {
                expandInstance(nested.get(), inner, innerSymbology(inner, symbology), placed, chain);
                continue;
            }
            addCopy(nested.get(), c.get(), placed, &symbology);
        }
        if (options_.eraseEmptyNestedCells && componentCount(nested.get()) == 0) return false;
        addTo(target, nested.get());
        return true;
    }

    // A nested cell filled from the attachment's model (its own attachments not expanded), placed
    // by the attachment; false when the element is no attachment or nothing was added.
    bool expandAttachment(OdDgElement* target, const OdDgElement* element, const OdGeMatrix3d& placement) {
        AttachmentPlacement a;
        if (!gAttachmentReader(element, a) || a.model.isNull() || !a.model->database()) return false;
        const double u = a.model->convertWorkingUnitsToUors(1.0) / b_;
        if (!std::isfinite(u) || u == 0.0) return false;
        const double f = a.model->getConversionFactor(dgn::kUors, a.model->getWorkingUnitLevel());
        OdGeMatrix3d t = OdGeMatrix3d::translation(-(a.refOrigin.asVector() * f / u));
        if (std::fabs(a.scale) > 1e-10) t = OdGeMatrix3d::scaling(a.scale) * t;
        t = a.rotation * t;
        t = OdGeMatrix3d::translation(a.masterOrigin.asVector() / u) * t;
        t = OdGeMatrix3d::scaling(u) * t;
        OdDgGraphicsElementPtr nested = OdDgCellHeader3d::createObject();
        int added = 0;
        {
            ExpansionPaused paused(a.model->database());
            FillOptions inner = options_;
            inner.threeD = true;
            Filler filler(inner, b_, a.model->database(), destination_);
            added = filler.fill(nested.get(), a.model.get(),
                                placementFor({a.model->getOriginPoint(), a.model->convertUorsToWorkingUnits(1.0), b_,
                                              OdGeMatrix3d(), OdGePoint3d()}),
                                false);
        }
        if (added == 0) return false;
        OdDgElementPtr placed = inDimension(OdDgElementPtr(nested.get()), options_.threeD);
        const OdResult rc = placed->transformBy(placement * t);
        if (rc != eOk) throw OdError(rc);
        addTo(target, placed.get());
        return true;
    }

    FillOptions options_;
    double b_;
    OdDgDatabase* destination_;
    std::unique_ptr<CopyTranslator> translator_;
};

}  // namespace

OdDgElementPtr copyModelElement(const OdDgElement* source) { return copyDeep(source); }

void setAttachmentReader(AttachmentReader reader) { gAttachmentReader = reader; }

void setCopyTranslatorMaker(CopyTranslatorMaker maker) { gCopyTranslatorMaker = maker; }

OdGeMatrix3d placementFor(const FillFactors& f) {
    return OdGeMatrix3d::translation(f.cellOrigin.asVector()) * f.cellMatrix * OdGeMatrix3d::scaling(f.b) *
           OdGeMatrix3d::scaling(f.n) * OdGeMatrix3d::translation(-f.globalOrigin.asVector());
}

int fillCellFromModel(OdDgGraphicsElement* cell, const OdDgModel* model, const FillOptions& options) {
    OdDgElement::checkWriteAndRecord(cell);
    if (!cell->isDatabaseResident() || !model || !model->database()) return 0;
    FillFactors factors;
    factors.globalOrigin = model->getOriginPoint();
    factors.n = model->convertUorsToWorkingUnits(1.0);
    // A definition belongs to no model: its elements keep the model's working units.
    const bool definition = OdDgSharedCellDefinition::queryPtr(cell).get() != nullptr;
    if (OdDgModelPtr own = definition ? OdDgModelPtr() : owningModel(cell))
        factors.b = own->convertWorkingUnitsToUors(1.0);
    if (definition) {
    } else if (const auto* c3 = OdDgCellHeader3d::queryPtr(cell).get()) {
        factors.cellMatrix = c3->getTransformation();
        factors.cellOrigin = c3->getOrigin();
    } else {
        const auto* c2 = OdDgCellHeader2d::cast(cell).get();
        const OdGeMatrix2d m = c2->getTransformation();
        const double r = std::max(std::hypot(m.entry[0][0], m.entry[1][0]), std::hypot(m.entry[0][1], m.entry[1][1]));
        OdGeMatrix3d f;
        f[0][0] = m.entry[0][0];
        f[0][1] = m.entry[0][1];
        f[1][0] = m.entry[1][0];
        f[1][1] = m.entry[1][1];
        f[2][2] = r;
        factors.cellMatrix = f;
        factors.cellOrigin = OdGePoint3d(c2->getOrigin().x, c2->getOrigin().y, 0.0);
    }
    OdDgDatabaseHooks* hooks = model->database();
    Filler filler(options, factors.b, model->database(), cell->database());
    return filler.fill(cell, model, placementFor(factors), !hooks || hooks->referenceExpansion != 0);
}

}  // namespace dgn::cells

// ---- the public members ----

bool OdDgCellHeader2d::fillFromModel(const OdDgModel* model) {
    return dgn::cells::fillCellFromModel(this, model, {false, true}) > 0;
}

bool OdDgCellHeader3d::fillFromModel(const OdDgModel* model) {
    return dgn::cells::fillCellFromModel(this, model, {true, true}) > 0;
}

bool OdDgSharedCellDefinition::fillFromModel(const OdDgModel* model) {
    return dgn::cells::fillCellFromModel(this, model, {true, true}) > 0;
}

bool OdDgCellHeader3d::addModelContents(const OdDgModel* model) {
    OdDgElement::checkWriteAndRecord(this);
    if (!isDatabaseResident() || (model && !model->database()))
        throw OdError(eNotInDatabase, OdString(u"a cell filled from a model needs both in a database"));
    if (!model) return false;
    return dgn::cells::fillCellFromModel(this, model, {true, false}) > 0;
}
