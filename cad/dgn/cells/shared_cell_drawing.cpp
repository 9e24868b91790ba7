// The public shared cell classes: accessors, copies, drawing of instances and definitions, and
// the explode of an instance into a cell.

#include <algorithm>
#include <cmath>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "cells/cells.h"
#include "cells/shared_cells.h"
#include "cells/tags.h"
#include "database/database.h"
#include "draw/context.h"
#include "draw/plot_style.h"
#include "elements/element_record.h"
#include "geometry/support.h"
#include "models/model_classes.h"

namespace {

using dgn::shcells::Overrides;

// Gives a writable reference even from a const element, which is how the const draw methods below
// reach the definition's draw scale and model. An element with another kind of implementation
// throws here instead of being read as a definition.
ESharedCellDef& defOf(const OdDgElement* e) {
    auto* d = dynamic_cast<ESharedCellDef*>(e->impl());
    if (!d) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"ESharedCellDef"));
    return *d;
}
ESharedCellInst& instOf(const OdDgElement* e) {
    auto* i = dynamic_cast<ESharedCellInst*>(e->impl());
    if (!i) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"ESharedCellInst"));
    return *i;
}

// What the drawing of shared cells on this thread holds: the definitions being drawn (outermost
// first), the overrides each instance pushed, and the element a definition is drawing with them.
struct DrawState {
    // PathScope works on this list to find a definition met again below itself; while it is empty
    // no shared cell is being drawn on this thread.
    std::vector<const void*> path;
    // One entry for each instance whose definition is being drawn; drawDefinition applies the last
    // one to the elements it draws, so the innermost instance decides.
    std::vector<Overrides> overrides;
    struct Target {
        const OdDgElement* element;
        Overrides overrides;
    };
    // Filled only while an OverriddenElement runs its world or viewport draw. effectiveOverrides
    // compares the last entry with the instance that asks, so overrides reach just the element
    // they were meant for.
    std::vector<Target> targets;
    bool warned = false;
};
thread_local DrawState tState;

// The instance's symbology as it draws: its own, or, while a definition draws it with the
// overrides of an enclosing instance, those overrides' values where they force them, and their
// flags in place of its own.
Overrides effectiveOverrides(const OdDgElement* self, const ESharedCellInst& inst) {
    Overrides o = inst.ownOverrides();
    // The outer overrides count only if this very element is the one being drawn with them; an
    // instance drawn directly, or from further inside another element, keeps its own.
    if (tState.targets.empty() || tState.targets.back().element != self) return o;
    const Overrides& outer = tState.targets.back().overrides;
    using namespace dgn::shcells;
    // A level taken from the instance follows the outer instance even without the level flag, as
    // otherwise it would name no level of its own.
    if ((outer.flags & kOverrideLevel) || o.levelEntryId == kLevelFromInstance) o.levelEntryId = outer.levelEntryId;
    if (outer.flags & kOverrideColor) o.color = outer.color;
    if (outer.flags & kOverrideClass) o.elementClass = outer.elementClass;
    if (outer.flags & kOverrideWeight) o.lineWeight = outer.lineWeight;
    if (outer.flags & kOverrideStyle) o.lineStyle = outer.lineStyle;
    // The outer flags replace the instance's own except bits 1 and 6. Say the inner instance
    // overrides weight and the outer one only colour: the colour becomes the outer one, the inner
    // weight still serves as the by-cell weight, but it is no longer forced on the inner
    // definition's elements because its flag is gone.
    o.flags = static_cast<OdUInt16>((o.flags & (kFlagBit1 | kFlagBit6)) | (outer.flags & ~(kFlagBit1 | kFlagBit6)));
    return o;
}

// A definition's element drawn with the overrides in force: its own attribute step, then the
// forced values on the traits. The element itself is not touched.
class OverriddenElement : public OdGiDrawable {
public:
    OverriddenElement(const OdDgElement* element, const Overrides& overrides)
        : element_(element), overrides_(overrides) {}
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override {
        // The element's own attributes have to be set first: in the other order they would
        // overwrite the forced values.
        const OdUInt32 flags = element_->setAttributes(traits);
        apply(traits);
        return flags;
    }
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        // If the element is itself an instance, its draw ends up in effectiveOverrides, which
        // finds these overrides through the target pushed here. The scope pops it even when the
        // draw throws.
        const Scope scope(element_, overrides_);
        return element_->worldDraw(draw);
    }
    void subViewportDraw(OdGiViewportDraw* draw) const override {
        const Scope scope(element_, overrides_);
        element_->viewportDraw(draw);
    }
    bool isPersistent() const override { return element_->isPersistent(); }
    OdDbStub* id() const override { return element_->id(); }

private:
    struct Scope {
        Scope(const OdDgElement* e, const Overrides& o) { tState.targets.push_back({e, o}); }
        ~Scope() { tState.targets.pop_back(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    void apply(OdGiDrawableTraits* traits) const {
        using namespace dgn::shcells;
        const CDGElementGeneral* g = dgn::generalImpl(element_);
        OdSmartPtr<OdGiSubEntityTraits> sub = OdSmartPtr<OdGiSubEntityTraits>::query(traits);
        OdGiContextForDgDatabase* context = dgn::getDgGiContext(traits);
        OdDgDatabase* db = element_->database();
        // Elements that are not graphics, and traits without the sub-entity interface, keep what
        // their own attribute step set.
        if (!g || sub.isNull() || !dynamic_cast<const OdDgGraphicsElement*>(element_)) return;
        const Overrides& o = overrides_;
        const bool level = (o.flags & kOverrideLevel) || g->levelEntryId() == kLevelFromInstance;
        OdDgElementId levelId = g->levelId();
        if (level && db) {
            // An entry id that matches no level record leaves the layer alone, and levelId stays
            // the element's own level for the lookups below.
            const OdDgElementId forced = db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, o.levelEntryId);
            if (forced.isNotNull()) {
                levelId = forced;
                sub->setLayer(levelId.stub());
            }
        }
        // Colour, weight and style are resolved by the context, so without one the layer is all
        // that can be forced.
        if (!context) return;
        OdDgLevelTableRecordPtr record;
        if (levelId.isNotNull()) record = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());
        const bool color = (o.flags & kOverrideColor) != 0, weight = (o.flags & kOverrideWeight) != 0,
                   style = (o.flags & kOverrideStyle) != 0;
        // A new level changes what the element's by-level values resolve to.
        OdCmEntityColor c(0, 0, 0);
        // Runs for a forced colour or for a new level. With the level alone forced, the element's
        // own index is looked up again against the new level's record, so a by-level element takes
        // that level's colour. If the lookup fails, the colour from the attribute step stands.
        if ((color || level) && context->getColor(color ? o.color : g->colorIndex(), c, record, true))
            sub->setTrueColor(c);
        OdUInt32 w = 0;
        if ((weight || level) && context->getLineWeight(static_cast<OdUInt32>(weight ? o.lineWeight : g->lineWeight()),
                                                        w, record, true, true))
            sub->setLineWeight(static_cast<OdDb_LineWeight>(w));
        OdUInt32 s = 0;
        if ((style || level) && db &&
            context->getLineStyle(static_cast<OdUInt32>(style ? o.lineStyle : g->lineStyle()), s, record, true))
            // Continuous (0) stays the null line type, as in the attribute step.
            sub->setLineType(s ? db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, s).stub() : nullptr);
    }

    const OdDgElement* element_;
    // Held as a copy because a nested instance pushes onto the thread's overrides while this
    // element draws, and a growing vector would invalidate a reference to its last entry.
    Overrides overrides_;
};

// The definition's place on the thread's path while it draws; a definition met again below
// itself, or past 64 levels, is not entered, and one warning a drawing says so.
class PathScope {
public:
    // `quiet` for the extents' draw: the drawing that follows says it.
    PathScope(const OdDgElement* instance, const void* definition, bool quiet) : step_(chain(), definition) {
        // A quiet refusal returns before the warned mark is set, so the extents' draw does not use
        // up the one warning.
        if (step_.entry() == dgn::CellPathStep::kEntered || tState.warned || quiet) return;
        tState.warned = true;
        dgn::geo::warnElement(instance, step_.entry() == dgn::CellPathStep::kTooDeep
                                            ? "shared cells nested deeper than 64 levels: the deeper ones are not drawn"
                                            : "a shared cell definition that reaches itself: drawn once");
    }
    bool entered() const { return step_.entry() == dgn::CellPathStep::kEntered; }

private:
    static std::vector<const void*>& chain() {
        // An empty path means an outermost drawing is starting, so the warning is allowed again.
        // This runs before the step is made, while the list still shows whether anything encloses
        // it.
        if (tState.path.empty()) tState.warned = false;
        return tState.path;
    }
    dgn::CellPathStep step_;
};

// Pairs the push with its pop in the destructor, so that an early return or an exception in the
// middle of a draw cannot leave the matrix on the geometry's stack.
class TransformScope {
public:
    TransformScope(OdGiGeometry& geometry, const OdGeMatrix3d& m) : geometry_(geometry) {
        geometry_.pushModelTransform(m);
    }
    ~TransformScope() { geometry_.popModelTransform(); }
    TransformScope(const TransformScope&) = delete;
    TransformScope& operator=(const TransformScope&) = delete;

private:
    OdGiGeometry& geometry_;
};

// Must live for as long as the definition draws: drawDefinition reads the last entry anew for each
// element, and nested instances push and pop above it.
class OverrideScope {
public:
    explicit OverrideScope(const Overrides& o) { tState.overrides.push_back(o); }
    ~OverrideScope() { tState.overrides.pop_back(); }
    OverrideScope(const OverrideScope&) = delete;
    OverrideScope& operator=(const OverrideScope&) = delete;
};

// The model an element lies in, up its owner chain; null for an element of a shared cell
// definition (or of none).
OdDbStub* modelOf(const OdDgElement* element) {
    OdDgElementId owner = element->ownerId();
    // The bound of 64 steps ends the walk even if the owners form a loop.
    for (int step = 0; step < 64 && owner.isNotNull(); ++step) {
        OdDgElementPtr e = owner.openElement(OdDg::kForRead);
        // Type 34 is a shared cell definition. An instance inside one has no model of its own
        // here, and drawInstance then falls back on the model handed down by drawDefinition.
        if (!e || e->getElementType() == 34) return nullptr;
        if (dynamic_cast<const OdDgModel*>(e.get())) return owner.stub();
        owner = e->ownerId();
    }
    return nullptr;
}

// The line style scale of the definition's elements while an instance draws it. Its placement
// takes the definition's UORs into the model's working units, and the drawing scales a style's
// lengths by the placement: the model's UORs per working unit undo that unit step, so that the
// style's lengths follow the instance's own scale as its geometry does. Outside a model the
// instance's scale is undone as well: 1 over the longest axis of the placement.
double instanceDrawScale(OdDbStub* modelId, const OdGeMatrix3d& placement) {
    const OdDgElementPtr e = OdDgElementId(modelId).openElement(OdDg::kForRead);
    if (const auto* model = dynamic_cast<const OdDgModel*>(e.get())) {
        // For example, at 10000 UORs per working unit an instance of scale 2 has placement axes
        // 0.0002 long. Inside the model the result is 10000, and 0.0002 * 10000 = 2 keeps the
        // instance's scale; outside a model it is 1 / 0.0002 = 5000, and the product is 1.
        const double uors = model->modelImpl()->getWorkingUnitFactor();
        if (std::isfinite(uors) && uors > 0) return uors;
    }
    double longest = 0;
    // The columns of the matrix are the images of the three axes, so the largest length is the
    // largest stretch. If that is zero or infinite the scale falls back to 1.
    for (int c = 0; c < 3; ++c)
        longest = std::max(longest, OdGeVector3d(placement[0][c], placement[1][c], placement[2][c]).length());
    return std::isfinite(longest) && longest > 0 ? 1.0 / longest : 1.0;
}

// The definition's drawing state for one instance's world draw, put back however it ends.
class DefinitionStateScope {
public:
    // The old values are taken in the initializers, before the body replaces them. The state sits
    // on the definition, which its instances share, so one left behind would leak this instance's
    // scale and model into the next draw.
    DefinitionStateScope(const ESharedCellDef& def, double scale, OdDbStub* modelId)
        : def_(def), scale_(def.drawScale()), modelId_(def.currentModelId()) {
        def_.setDrawScale(scale);
        def_.setCurrentModelId(modelId);
    }
    ~DefinitionStateScope() {
        def_.setDrawScale(scale_);
        def_.setCurrentModelId(modelId_);
    }
    DefinitionStateScope(const DefinitionStateScope&) = delete;
    DefinitionStateScope& operator=(const DefinitionStateScope&) = delete;

private:
    const ESharedCellDef& def_;
    double scale_;
    OdDbStub* modelId_;
};

// Both draws of an instance: by-cell symbology and the overrides pushed, `placement` pushed, the
// definition drawn; the world draw also pushes the instance's clip and gives the definition the
// instance's model and line style scale. Every push popped on every way out.
void drawInstance(const OdDgSharedCellReference* self, OdGiWorldDraw* draw, OdGiGeometry& geometry,
                  const OdGeMatrix3d& placement, bool worldDraw) {
    // The order of the declarations below is the order of the pushes, and the destructors undo
    // them backwards: definition state, overrides, path, placement, by-cell values, then the clip.
    // Moving a declaration changes what it encloses.
    const ESharedCellInst& inst = instOf(self);
    const dgn::cells::SymbologyFix fix(draw->subEntityTraits());
    const OdDgContextSymbologyFix plotStyle(draw->subEntityTraits(), false);
    // The instance's boundary clip, in the definition's UORs, which its placement maps.
    struct ClipScope {
        // The clip is pushed before the placement matrix because the call gets the transformation
        // and origin itself; under the pushed matrix it would be placed twice. At 10000 UORs per
        // master unit, the clip point (50000, 0), turned a quarter and moved by (10000, 20000), is
        // (10000, 70000), and an instance at (20, 0) puts it at (21, 7).
        OdGiGeometry& geometry;
        bool pushed;
        ~ClipScope() {
            if (pushed) geometry.popClipBoundary();
        }
    } const clip{geometry, worldDraw && dgn::pushBoundaryClip(inst, 1.0, inst.transformation, inst.origin, geometry)};
    const Overrides o = effectiveOverrides(self, inst);
    // These are the values by-cell elements take, whether or not an override flag is set; the
    // flags matter only for the forcing done in OverriddenElement.
    const dgn::ByCellScope byCell(draw, o.color, static_cast<OdUInt32>(o.lineWeight),
                                  static_cast<OdUInt32>(o.lineStyle));
    const TransformScope transform(geometry, placement);
    OdDgElementPtr def = inst.findDefinition(self).openElement(OdDg::kForRead);
    // An instance without a definition draws nothing, and the scopes made so far undo their pushes
    // on the way out.
    if (!def) return;
    const PathScope path(self, def->impl(), draw->regenType() == kOdGiForExtents);
    if (!path.entered()) return;
    const OverrideScope pushed(o);
    const ESharedCellDef& d = defOf(def.get());
    OdDbStub* modelId = nullptr;
    double scale = d.drawScale();
    if (worldDraw) {
        modelId = modelOf(self);
        // An instance nested in a definition gets null from modelOf and uses the model
        // drawDefinition lent it, so the outermost instance's model reaches every depth.
        if (!modelId) modelId = inst.inheritedModelId;
        scale = instanceDrawScale(modelId, placement);
    } else {
        // The viewport draw passes the definition's present scale and model back to it, so the
        // scope below changes nothing in that case.
        modelId = d.currentModelId();
    }
    const DefinitionStateScope state(d, scale, modelId);
    // This leads to the definition's own subWorldDraw or subViewportDraw and from there to
    // drawDefinition, which picks up the overrides from the thread's state, as the draw interface
    // has no argument to carry them.
    geometry.draw(def.get());
}

// Property bit 12 makes an instance face the view: subWorldDraw then declines and subViewportDraw
// places it by the eye's axes. An element without the general implementation counts as not having
// the bit.
bool viewIndependent(const OdDgElement* e) {
    const CDGElementGeneral* g = dgn::generalImpl(e);
    return g && g->propertiesBit(12);
}

// A zero vector has no direction, so the fallback is returned and nothing is divided by zero; (0,
// 0, 2) gives (0, 0, 1).
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    const double n = v.length();
    return n > 0 ? v / n : fallback;
}

}  // namespace

namespace dgn::shcells {

// Puts overrides on the same stack that drawInstance uses, for a caller that draws elements
// without it. Such objects must end in the reverse order of their making, since the destructor
// pops whatever is last.
OverridesInForce::OverridesInForce(const Overrides& overrides) { tState.overrides.push_back(overrides); }
OverridesInForce::~OverridesInForce() { tState.overrides.pop_back(); }

void drawDefinition(const OdDgSharedCellDefinition* definition, OdGiWorldDraw* draw, OdGiGeometry& geometry) {
    const ESharedCellDef& def = defOf(definition);
    // Only a 2D definition is brought up to date here, as the display lists are used only on the
    // 2D path at the end of this function.
    if (!def.is3d()) def.refreshDisplayLists(definition->database());
    const auto drawOne = [&](const OdDgElementId& id, bool withOverrides) {
        OdDgElementPtr c = id.openElement(OdDg::kForRead);
        if (!c) return;
        // A tag among the definition's elements knows it is drawn by a shared cell, until its
        // draw ends however it ends.
        struct TagScope {
            // The kept value is read before the flag is changed on the line after the struct, so
            // nested draws put back what their enclosing draw had set and the flag ends as it
            // began.
            bool& flag;
            bool kept;
            ~TagScope() { flag = kept; }
        } const tag{dgn::tags::inSharedCellDraw(), dgn::tags::inSharedCellDraw()};
        dgn::tags::inSharedCellDraw() = c->getElementType() == 37;
        // An instance among them draws in the model of the instance that draws this definition.
        class InheritedModelScope {
        public:
            // For an element that is not an instance the pointer is null and the scope does
            // nothing. For an instance, the model comes from the state drawInstance set on this
            // definition, which is how it passes from one nesting level to the next.
            InheritedModelScope(const ESharedCellInst* inner, OdDbStub* model)
                : inner_(inner), kept_(inner ? inner->inheritedModelId : nullptr) {
                if (inner_) inner_->inheritedModelId = model;
            }
            ~InheritedModelScope() {
                if (inner_) inner_->inheritedModelId = kept_;
            }
            InheritedModelScope(const InheritedModelScope&) = delete;
            InheritedModelScope& operator=(const InheritedModelScope&) = delete;

        private:
            const ESharedCellInst* inner_;
            OdDbStub* kept_;
        } const inherited(dynamic_cast<const ESharedCellInst*>(c->impl()), def.currentModelId());
        // The overrides are empty when the definition is drawn on its own, outside any instance;
        // its elements then draw directly with their own symbology.
        if (!withOverrides || tState.overrides.empty()) {
            geometry.draw(c.get());
            return;
        }
        // The wrapper lives on the stack and holds a bare pointer to the element, so both it and c
        // have to outlast the draw call.
        OdStaticRxObject<OverriddenElement> wrapped(c.get(), tState.overrides.back());
        geometry.draw(&wrapped);
    };
    // Elements go out in stored order here, each with overrides. Otherwise the two display lists
    // set the order, and the elements of the last list are drawn after the rest and without
    // overrides. Both ways check for an abort between elements.
    if (def.is3d() || def.drawInElementOrder) {
        for (OdDgElementIteratorPtr it = def.newComponentIterator(true, true); !it->isDone() && !draw->regenAbort();
             it->advance(true, true))
            drawOne(it->currentId(), true);
        return;
    }
    for (OdDbStub* id : def.displayList) {
        if (draw->regenAbort()) return;
        drawOne(OdDgElementId(id), true);
    }
    for (OdDbStub* id : def.displayListLast) {
        if (draw->regenAbort()) return;
        drawOne(OdDgElementId(id), false);
    }
}

}  // namespace dgn::shcells

// ---- definition ----

OdRxObjectPtr OdDgSharedCellDefinition::clone() const {
    OdDgElementPtr copy = OdDgElement::cast(isA()->create().get());
    // The header data and linkages travel through a record written and read with the copy filer;
    // the two calls must use the same filer kind. The components are then added one at a time as
    // copies, and those that cannot be opened are left out.
    const OdBinaryData record = dgn::writeElementRecord(this, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    ESharedCellDef& to = defOf(copy.get());
    for (OdDgElementIteratorPtr it = defOf(this).newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (c) to.addComponent(dgn::cells::copyDeep(c.get()).get());
    }
    return OdRxObjectPtr(copy.get());
}

bool OdDgSharedCellDefinition::subWorldDraw(OdGiWorldDraw* draw) const {
    dgn::shcells::drawDefinition(this, draw, draw->geometry());
    return true;
}
void OdDgSharedCellDefinition::subViewportDraw(OdGiViewportDraw* draw) const {
    dgn::shcells::drawDefinition(this, draw, draw->geometry());
}

OdResult OdDgSharedCellDefinition::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    // The copies come out in the definition's own coordinates and symbology, with no placement or
    // overrides; an instance's explode adds those. Components that are not graphics are skipped,
    // and an empty definition still gives eOk.
    for (OdDgElementIteratorPtr it = defOf(this).newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (c && dynamic_cast<const OdDgGraphicsElement*>(c.get()))
            entitySet.append(OdRxObjectPtr(dgn::cells::copyDeep(c.get()).get()));
    }
    return eOk;
}

OdResult OdDgSharedCellDefinition::calculateExtents(OdGeExtents3d& extents) const {
    // The argument is overwritten even when the result is eInvalidExtents, as for a definition
    // with nothing to measure, so callers must check the result before using it.
    extents = dgn::getComponentExtents(defOf(this));
    return extents.isValidExtents() ? eOk : eInvalidExtents;
}

// String linkage 1 holds the name here, and the name of the wanted definition in an instance.
OdString OdDgSharedCellDefinition::getName() const { return defOf(this).getStringLinkage(1); }
void OdDgSharedCellDefinition::setName(const OdString& name) {
    assertWriteEnabled();
    defOf(this).setStringLinkage(1, name);
}
OdGePoint3d OdDgSharedCellDefinition::getOrigin() const { return defOf(this).origin; }
void OdDgSharedCellDefinition::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    defOf(this).origin = origin;
}
OdGeMatrix3d OdDgSharedCellDefinition::getTransformation() const { return defOf(this).transformation; }
void OdDgSharedCellDefinition::setTransformation(const OdGeMatrix3d& m) {
    assertWriteEnabled();
    // The matrix is stored whole, translation included, unlike an instance's, which drops it.
    defOf(this).transformation = m;
}
void OdDgSharedCellDefinition::set3d(bool on) {
    assertWriteEnabled();
    defOf(this).set3d(on);
}
void OdDgSharedCellDefinition::add(OdDgElement* component) {
    assertWriteEnabled();
    defOf(this).addComponent(component);
}
OdDgElementIteratorPtr OdDgSharedCellDefinition::createIterator(bool atBeginning, bool skipErased) const {
    return defOf(this).newComponentIterator(atBeginning, skipErased);
}

// ---- instance ----

bool OdDgSharedCellReference::subWorldDraw(OdGiWorldDraw* draw) const {
    // Returning false asks for the viewport draw instead. Extents are computed without a view, so
    // for them even a facing instance is drawn here with its ordinary placement.
    if (viewIndependent(this) && draw->regenType() != kOdGiForExtents) return false;
    drawInstance(this, draw, draw->geometry(), instOf(this).placement(), true);
    return true;
}

void OdDgSharedCellReference::subViewportDraw(OdGiViewportDraw* draw) const {
    const ESharedCellInst& inst = instOf(this);
    // The eye's axes in world coordinates: the definition's x and y lie in the screen.
    const OdGeMatrix3d eye = draw->viewport().getEyeToWorldTransform();
    // The columns of the eye matrix are the screen's axes in world coordinates. They are brought
    // to unit length so that a scale in the view matrix does not resize the cell.
    OdGeVector3d x(eye[0][0], eye[1][0], eye[2][0]), y(eye[0][1], eye[1][1], eye[2][1]),
        z(eye[0][2], eye[1][2], eye[2][2]);
    x = unitOr(x, OdGeVector3d::kXAxis);
    y = unitOr(y, OdGeVector3d::kYAxis);
    z = unitOr(z, OdGeVector3d::kZAxis);
    OdGeMatrix3d rotation;
    rotation.setCoordSystem(OdGePoint3d::kOrigin, x, y, z);
    OdGeMatrix3d linear = inst.transformation;
    // The origin alone supplies the translation; an offset left in the matrix would be turned with
    // the view and shift the cell.
    for (int r = 0; r < 3; ++r) linear[r][3] = 0;
    // Facing the view, the instance draws no clip.
    drawInstance(this, draw, draw->geometry(), OdGeMatrix3d::translation(inst.origin.asVector()) * rotation * linear,
                 false);
}

OdResult OdDgSharedCellReference::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    using namespace dgn::shcells;
    const ESharedCellInst& inst = instOf(this);
    OdDgElementPtr def = inst.findDefinition(this).openElement(OdDg::kForRead);
    // A missing definition is no error: nothing is appended, and convertInstance relies on this to
    // return an empty cell.
    if (!def) return eOk;
    const bool threeD = inst.is3d();
    OdDgGraphicsElementPtr cell = threeD ? OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject())
                                         : OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject());
    cell->setElementClass(getElementClass());
    cell->setColorIndex(getColorIndex());
    cell->setLineWeight(getLineWeight());
    cell->setLineStyleEntryId(getLineStyleEntryId());
    const OdUInt16 f = inst.instanceFlags;
    for (OdDgElementIteratorPtr it = defOf(def.get()).newComponentIterator(true, true); !it->isDone();
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        // The changes below are made to a copy, so the definition's elements, shared by its other
        // instances, stay as they are.
        OdDgElementPtr copy = dgn::cells::copyDeep(c.get());
        auto* part = dynamic_cast<OdDgGraphicsElement*>(copy.get());
        // A component that is not graphics ends the explode with an exception; entitySet is
        // untouched by then, as the cell is appended only at the end.
        if (!part) throw OdError_NotThatKindOfClass(copy->isA()->name(), OdString(u"OdDgGraphicsElement"));
        // By-cell values are replaced by the instance's even without a flag, other values only
        // with one. With an instance weight of 5, a component of weight -2 (by cell) becomes 5,
        // while one of weight 3 stays 3 unless the weight override is set. Level and class follow
        // their flags alone.
        if (part->getColorIndex() == dgn::symbology::kColorByCell || (f & kOverrideColor))
            part->setColorIndex(getColorIndex());
        if (static_cast<OdUInt32>(part->getLineStyleEntryId()) == dgn::symbology::kStyleByCell || (f & kOverrideStyle))
            part->setLineStyleEntryId(getLineStyleEntryId());
        if (part->getLineWeight() == -2 || (f & kOverrideWeight)) part->setLineWeight(getLineWeight());
        if (f & kOverrideLevel) part->setLevelEntryId(getLevelEntryId());
        if (f & kOverrideClass) part->setElementClass(getElementClass());
        if (threeD)
            OdDgCellHeader3d::cast(cell.get())->addComponent(part);
        else
            OdDgCellHeader2d::cast(cell.get())->addComponent(part);
    }
    // The parts go in with the definition's coordinates, and one transform of the finished cell
    // places them all. Only this cell is appended, not its parts.
    cell->transformBy(inst.placement());
    entitySet.append(OdRxObjectPtr(cell.get()));
    return eOk;
}

namespace {
OdDgElementPtr convertInstance(const OdDgSharedCellReference* self, bool threeD) {
    OdDgGraphicsElementPtr cell = threeD ? OdDgGraphicsElementPtr(OdDgCellHeader3d::createObject())
                                         : OdDgGraphicsElementPtr(OdDgCellHeader2d::createObject());
    cell->setColorIndex(self->getColorIndex());
    cell->setLineWeight(self->getLineWeight());
    cell->setLineStyleEntryId(self->getLineStyleEntryId());
    cell->setElementClass(self->getElementClass());
    cell->setLevelEntryId(self->getLevelEntryId());
    OdGeExtents3d box;
    // Without valid extents, as for an instance with no definition, the cell keeps the origin it
    // was created with.
    if (self->calculateExtents(box) == eOk && box.isValidExtents()) {
        // The middle of the box: extents of 0..10 by 0..14 give (5, 7), and the same box doubled
        // and placed at (0, 60) gives (10, 74).
        const OdGePoint3d centre = box.minPoint() + (box.maxPoint() - box.minPoint()) * 0.5;
        if (threeD)
            OdDgCellHeader3d::cast(cell.get())->setOrigin(centre);
        else
            OdDgCellHeader2d::cast(cell.get())->setOrigin(OdGePoint2d(centre.x, centre.y));
    }
    OdRxObjectPtrArray parts;
    // A failed explode still returns the cell, with its symbology and origin but no components,
    // never null.
    if (self->explodeToElements(parts) != eOk) return OdDgElementPtr(cell.get());
    for (const OdRxObjectPtr& part : parts) {
        const auto* e = dynamic_cast<const OdDgElement*>(part.get());
        if (!e) continue;
        // The explode gives a cell of the instance's own dimension, which may differ from the one
        // asked for, so it is converted before it is added. The result is a cell nested in the new
        // cell.
        OdDgElementPtr converted = dgn::convertCell(e, threeD);
        if (threeD)
            OdDgCellHeader3d::cast(cell.get())->addComponent(converted.get());
        else
            OdDgCellHeader2d::cast(cell.get())->addComponent(converted.get());
    }
    return OdDgElementPtr(cell.get());
}
}  // namespace

OdDgElementPtr OdDgSharedCellReference::convertTo2d() const { return convertInstance(this, false); }
OdDgElementPtr OdDgSharedCellReference::convertTo3d() const { return convertInstance(this, true); }

OdGePoint3d OdDgSharedCellReference::getOrigin() const { return instOf(this).origin; }
void OdDgSharedCellReference::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    instOf(this).origin = origin;
}
OdGeMatrix3d OdDgSharedCellReference::getTransformation() const { return instOf(this).transformation; }
void OdDgSharedCellReference::setTransformation(const OdGeMatrix3d& m) {
    assertWriteEnabled();
    OdGeMatrix3d linear = m;
    // The translation column is cleared because the position is kept in the origin: a matrix that
    // also moves by (3, 4, 0) loses that move, and setOrigin has to supply it.
    for (int r = 0; r < 3; ++r) linear[r][3] = 0;
    instOf(this).transformation = linear;
}
OdString OdDgSharedCellReference::getDefinitionName() const { return instOf(this).getStringLinkage(1); }
void OdDgSharedCellReference::setDefinitionName(const OdString& name) {
    assertWriteEnabled();
    instOf(this).setStringLinkage(1, name);
}
// The definition is looked up at each call, and the id is null when none is found.
OdDgElementId OdDgSharedCellReference::getDefinition() const { return instOf(this).findDefinition(this); }
OdUInt16 OdDgSharedCellReference::getClassMap() const { return instOf(this).classMap; }
void OdDgSharedCellReference::setClassMap(OdUInt16 map) { instOf(this).classMap = map; }

// Each use makes a getter and a setter for one flag and leaves the other bits alone: with a BIT of
// 0x4, flags of 0x3 become 0x7 when turned on and 0x3 again when turned off. The cast is needed
// because the bit operations widen to int.
#define DGN_INSTANCE_FLAG(GET, SET, BIT)                                                            \
    bool OdDgSharedCellReference::GET() const { return (instOf(this).instanceFlags & (BIT)) != 0; } \
    void OdDgSharedCellReference::SET(bool on) {                                                    \
        assertWriteEnabled();                                                                       \
        OdUInt16& f = instOf(this).instanceFlags;                                                   \
        f = static_cast<OdUInt16>(on ? f | (BIT) : f & ~(BIT));                                     \
    }
// These flags make the instance's values replace those of the definition's elements, both in
// drawing and in the explode.
DGN_INSTANCE_FLAG(getOverrideLevel, setOverrideLevel, dgn::shcells::kOverrideLevel)
DGN_INSTANCE_FLAG(getOverrideClass, setOverrideClass, dgn::shcells::kOverrideClass)
DGN_INSTANCE_FLAG(getOverrideColor, setOverrideColor, dgn::shcells::kOverrideColor)
DGN_INSTANCE_FLAG(getOverrideLineStyle, setOverrideLineStyle, dgn::shcells::kOverrideStyle)
DGN_INSTANCE_FLAG(getOverrideLineWeight, setOverrideLineWeight, dgn::shcells::kOverrideWeight)
#undef DGN_INSTANCE_FLAG

void OdDgSharedCellReference::setFlagBit1(bool on) {
    // Bits 1 and 6 stay the instance's own when an enclosing instance's flags replace the rest in
    // effectiveOverrides.
    assertWriteEnabled();
    OdUInt16& f = instOf(this).instanceFlags;
    f = static_cast<OdUInt16>(on ? f | dgn::shcells::kFlagBit1 : f & ~dgn::shcells::kFlagBit1);
}
void OdDgSharedCellReference::setFlagBit6(bool on) {
    assertWriteEnabled();
    OdUInt16& f = instOf(this).instanceFlags;
    f = static_cast<OdUInt16>(on ? f | dgn::shcells::kFlagBit6 : f & ~dgn::shcells::kFlagBit6);
}
