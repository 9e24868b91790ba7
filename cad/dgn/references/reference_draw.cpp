// The drawing and the extents of reference attachments. An attachment draws the model it shows
// into the same draw, under the reference transform and its clip, with the levels its level masks
// (and the overrides of the attachments around it) switch off hidden for that drawing only. The
// drawing path of the request stops a model already being drawn from being drawn again, and no
// path grows past the request's depth cap; both say so once a request.

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/rx_module.h"
#include "references/reference_classes.h"
#include "references/reference_clip.h"
#include "references/reference_dwg.h"
#include "../tables/named_groups.h"
#include "references/reference_levels.h"
#include "references/reference_resolve.h"
#include "../draw/context.h"
#include "../draw/extents.h"
#include "../elements/text_node.h"
#include "../elements/geometry_helpers.h"
#include "../linkages/linkage_classes.h"
#include "../tables/color_table.h"
#include "../views/level_mask.h"

namespace dgn::refs {
namespace {

OdGeMatrix3d translation(const OdGeVector3d& v) {
    OdGeMatrix3d m;
    m.setToTranslation(v);
    return m;
}

OdDgModelPtr hostModelOf(const OdDgReferenceAttachmentHeader* attachment) {
    const OdDgElementPtr owner = attachment->ownerId().openElement(OdDg::kForRead);
    return OdDgModel::queryPtr(owner.get());
}

std::string handleText(const OdDgElement* element) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX",
                  static_cast<unsigned long long>(OdUInt64(element->elementId().getHandle())));
    return text;
}

OdUInt64 handleOf(const OdDgElement* element) { return OdUInt64(element->elementId().getHandle()); }

// The object of the view the draw draws into (an attachment's own view names the attachment);
// null when the draw tells none.
OdDbStub* viewportObjectOf(OdGiWorldDraw* draw) {
    if (!draw) return nullptr;
    const OdRxObjectPtr facet(draw->queryX(OdGiViewportDraw::desc()), cadkit::kAttach);
    const auto* viewportDraw = dynamic_cast<const OdGiViewportDraw*>(facet.get());
    return viewportDraw ? viewportDraw->viewport().viewportObjectId() : nullptr;
}

// Levels of the attached design switched off for the time of one attachment's drawing, switched
// back on when it ends. The design is the request's own copy, so no other drawing sees them.
class HiddenLevelScope {
public:
    explicit HiddenLevelScope(OdGiWorldDraw* draw)
        : context_(draw ? dynamic_cast<OdGiContextForDgDatabase*>(draw->context()) : nullptr) {}
    HiddenLevelScope(const HiddenLevelScope&) = delete;
    HiddenLevelScope& operator=(const HiddenLevelScope&) = delete;
    ~HiddenLevelScope() {
        if (context_ && !hidden_.empty()) context_->levelsSwitched();
        for (const OdDgElementId& id : hidden_) {
            try {
                const OdDgLevelTableRecordPtr level =
                    OdDgLevelTableRecord::queryPtr(id.openElement(OdDg::kForWrite).get());
                if (level) level->setIsDisplayedFlag(true);
            } catch (const OdError&) {
                // A level that no longer opens has nothing to show again.
            }
        }
    }
    void apply(const OdDgLevelMask* mask, OdDgDatabase* attached) {
        if (!mask || !attached) return;
        const OdDgLevelTablePtr table = attached->getLevelTable(OdDg::kForRead);
        if (!table) return;
        for (OdDbStub* stub : table->recordIds()) {
            const OdDgElementId id(stub);
            try {
                const OdDgLevelTableRecordPtr level =
                    OdDgLevelTableRecord::queryPtr(id.openElement(OdDg::kForRead).get());
                if (!level || !level->getIsDisplayedFlag() || mask->getLevelVisibility(level->getLevelEntryId()))
                    continue;
                const OdDgLevelTableRecordPtr writable =
                    OdDgLevelTableRecord::queryPtr(id.openElement(OdDg::kForWrite).get());
                if (!writable) continue;
                writable->setIsDisplayedFlag(false);
                hidden_.push_back(id);
                if (context_) context_->levelsSwitched();
            } catch (const OdError&) {
                // A level that does not open stays as it is.
            }
        }
    }

private:
    OdGiContextForDgDatabase* context_;
    std::vector<OdDgElementId> hidden_;
};

// The first level mask among the element's components for the view number.
OdDgLevelMaskPtr levelMaskOf(const OdDgElementIteratorPtr& it, OdUInt16 view) {
    for (; it && !it->isDone(); it->advance()) {
        const OdDgLevelMaskPtr mask = OdDgLevelMask::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (mask && mask->getViewIndex() == view) return mask;
    }
    return OdDgLevelMaskPtr();
}

OdUInt16 viewNumberOf(OdGiWorldDraw* draw) {
    const auto* context = draw ? dynamic_cast<OdGiContextForDgDatabase*>(draw->context()) : nullptr;
    const OdDgView* view = context ? context->getView() : nullptr;
    return view ? view->getIndex() : 0;
}

// What the attachments around this one say of it: an override whose path leads from one of them
// to this attachment may switch its display and carries level masks for it.
struct OuterOverrides {
    bool displayGiven = false;
    bool displayed = false;
    std::vector<OdDgLevelMaskPtr> masks;
    // The level tables the outer designs keep for those overrides, outermost first.
    std::vector<OdDgLevelTablePtr> tables;
};

OuterOverrides outerOverrides(const std::vector<DrawStep>& path, const OdDgReferenceAttachmentHeader* attachment,
                              OdUInt16 view) {
    OuterOverrides out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        std::vector<OdUInt64> handles;
        for (std::size_t j = i + 1; j < path.size(); ++j) handles.push_back(handleOf(path[j].attachment));
        handles.push_back(handleOf(attachment));
        const OdUInt64 found = findReferenceOverride(handles, path[i].attachment);
        if (!found) continue;
        OdDgDatabase* db = path[i].attachment->database();
        if (!db) continue;
        const OdDgReferenceOverridePtr override = OdDgReferenceOverride::queryPtr(
            db->elementIdForHandle(OdDbHandle(found)).openElement(OdDg::kForRead).get());
        if (!override) continue;
        if (override->overrideImpl()->overridesDisplay()) {
            out.displayGiven = true;
            out.displayed = override->overrideImpl()->displayValue();
        }
        if (OdDgLevelMaskPtr mask = levelMaskOf(override->createIterator(), view)) out.masks.push_back(mask);
        if (OdDgLevelTablePtr table = keptLevelTable(db, found)) out.tables.push_back(table);
    }
    return out;
}

// The handle of the model's first named group of that name (exact); 0 for none.
OdUInt64 namedGroupOf(const OdDgModel* model, const OdString& name) {
    for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance()) {
        const OdDgNamedGroupHeaderPtr group =
            OdDgNamedGroupHeader::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (group && group->getName() == name) return OdUInt64(it->currentId().getHandle());
    }
    return 0;
}

// Pops what it pushed on every way out.
class PathEntry {
public:
    PathEntry(std::vector<DrawStep>& path, const DrawStep& step) : path_(path) { path_.push_back(step); }
    ~PathEntry() { path_.pop_back(); }
    PathEntry(const PathEntry&) = delete;
    PathEntry& operator=(const PathEntry&) = delete;

private:
    std::vector<DrawStep>& path_;
};

class NestingScope {
public:
    NestingScope(CDGModel* attached, const CDGModel* host, OdUInt16 nestDepth) : model_(attached) {
        saved_ = model_->referencePath;
        savedScale_ = model_->effectiveLineStyleScale;
        model_->referencePath = host->referencePath;
        model_->referencePath.push_back(nestDepth);
    }
    ~NestingScope() {
        model_->referencePath = saved_;
        model_->effectiveLineStyleScale = savedScale_;
        model_->referenceNestingValue = -1;
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    CDGModel* model_;
    std::vector<OdUInt32> saved_;
    double savedScale_;
};

// The checks before an attachment's model is drawn or measured: false (with one warning a
// request) when it must not be.
bool mayEnter(const OdDgReferenceAttachmentHeader* attachment, const CDGModel* host, const CDGModel* attached,
              const std::vector<DrawStep>& path) {
    OdDgDatabase* db = attachment->database();
    const std::string who = "reference attachment h=" + handleText(attachment);
    bool onPath = attached == host;
    for (const DrawStep& s : path) onPath = onPath || s.model == attached || s.host == attached;
    if (onPath) {
        if (firstTimeInRequest(db, "cycle:" + who))
            cadkit::warning(OdString::fromUtf8(who + " shows a model already being drawn: not drawn again"));
        return false;
    }
    if (path.size() >= referenceLimits().depth) {
        if (firstTimeInRequest(db, "depth"))
            cadkit::warning(OdString::fromUtf8("reference attachments nested deeper than " +
                                               std::to_string(referenceLimits().depth) + " are not drawn"));
        return false;
    }
    return host->isReferencePathComplete();
}

// The line style scale the attached model's elements draw with.
double lineStyleScale(const OdDgReferenceAttachmentHeader* attachment, const OdDgModel* host,
                      const OdDgModel* attached) {
    double m = host->modelImpl()->referencePath.empty() ? host->getLineStyleScale()
                                                        : host->modelImpl()->effectiveLineStyleScale;
    double l = attached->getLineStyleScale();
    if (attachment->getDrawFlags() & drawbits::kScaleLineStylesByModel) {
        if (std::fabs(l) <= 1e-10) l = 1.0;
        const double s = attachment->getScale();
        return s > 0 ? l / s : l;
    }
    switch (attachment->getLineStyleScaleMode()) {
        case 1: return 1.0;
        case 2: return l * m;
        case 3: return l;
        default: return m;
    }
}

// The palette of the attached design as the attachment shows it: its colour table (the built-in
// palette without one), washed out towards each colour's brightest channel and then darkened by
// the percentages of the first double array of number 9 with two values; percentages outside
// [0, 101) leave the palette as it is.
ColorPalette shownPalette(const OdDgReferenceAttachmentHeader* attachment, OdDgDatabase* attached) {
    ColorPalette palette = getColorPalette(attached);
    OdDgAttributeLinkagePtrArray linkages;
    attachment->getLinkagesById(dgn::linkageids::kDoubleArray, linkages);
    for (const OdDgAttributeLinkagePtr& l : linkages) {
        const auto* doubles = dynamic_cast<const OdDgDoubleArrayLinkage*>(l.get());
        if (!doubles || doubles->getNumber() != 9 || doubles->getValueCount() != 2) continue;
        const double dv = doubles->getValue(0), wv = doubles->getValue(1);
        if (!(dv >= 0 && dv < 101 && wv >= 0 && wv < 101)) break;
        const int d = static_cast<int>(dv), w = static_cast<int>(wv);
        if (!d && !w) break;
        for (OdUInt32& word : palette) {
            int c[3] = {int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF)};
            const int top = std::max({c[0], c[1], c[2]});
            for (int& v : c) {
                if (w) v += (top - v) * w / 100;
                if (d) v = v * (100 - d) / 100;
            }
            word = OdUInt32(c[0]) | OdUInt32(c[1]) << 8 | OdUInt32(c[2]) << 16;
        }
        break;
    }
    return palette;
}

// Pops the palette it pushed.
class PaletteScope {
public:
    PaletteScope(OdGiWorldDraw* draw, const OdDgReferenceAttachmentHeader* attachment, OdDgDatabase* attached)
        : context_(draw ? dynamic_cast<OdGiContextForDgDatabase*>(draw->context()) : nullptr) {
        if (context_) context_->pushReferencePalette(shownPalette(attachment, attached));
    }
    ~PaletteScope() {
        if (context_) context_->popReferencePalette();
    }
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    OdGiContextForDgDatabase* context_;
};

// Pushes the transform into the host and the clip (when there is one); pops both on every way out.
class PlacedScope {
public:
    PlacedScope(OdGiGeometry& geometry, const OdGeMatrix3d& m, OdGiClipBoundary* clip)
        : geometry_(geometry), clipped_(clip != nullptr) {
        geometry_.pushModelTransform(m);
        if (clip) geometry_.pushClipBoundary(clip);
    }
    ~PlacedScope() {
        if (clipped_) geometry_.popClipBoundary();
        geometry_.popModelTransform();
    }
    PlacedScope(const PlacedScope&) = delete;
    PlacedScope& operator=(const PlacedScope&) = delete;

private:
    OdGiGeometry& geometry_;
    bool clipped_;
};

// The model the attachment shows, or null; a DWG module that offers no DWG databases is warned
// of (once a request) instead of failing the page.
OdDgModelPtr referencedModelQuietly(const OdDgReferenceAttachmentHeader* attachment) {
    try {
        return attachment->getReferencedModel();
    } catch (const OdError& e) {
        if (e.code() != eNotThatKindOfClass) throw;
        return OdDgModelPtr();
    }
}

// The DWG module while a DWG attachment draws or measures; unloaded after.
class DwgModuleUse {
public:
    DwgModuleUse() : module_(cadkit::dynamicLinker().loadModule(OdString(kDwgModuleName), true)) {}
    ~DwgModuleUse() {
        if (!module_) return;
        // The module goes with its last load: the reference to it first.
        module_ = OdRxModulePtr();
        cadkit::dynamicLinker().unloadModule(OdString(kDwgModuleName));
    }
    DwgModuleUse(const DwgModuleUse&) = delete;
    DwgModuleUse& operator=(const DwgModuleUse&) = delete;
    OdDwgDbModule* get() const { return dynamic_cast<OdDwgDbModule*>(module_.get()); }

private:
    OdRxModulePtr module_;
};

// Attached DWG coordinates to host coordinates: the units code's size in metres (or what the
// module says for code 3) into the host's working units, times the stored scale, without the
// conversion of the reference origin a design attachment has.
OdGeMatrix3d dwgTransform(const OdDgReferenceAttachmentHeader* attachment, const OdDgModel* host, OdDwgDbModule* module,
                          OdRxObject* dwg) {
    double f = unitsToMeters(attachment->getUnits());
    if (attachment->getUnits() == 3) f = module->dwgUnitScale(attachment->database(), dwg, f);
    f *= host->getConversionFactor(dgn::kMetres, host->getWorkingUnitLevel());
    OdGeMatrix3d scaling;
    scaling.setToScaling(f * attachment->getScale());
    return translation(attachment->getMasterOrigin().asVector()) * attachment->getRotation() * scaling *
           translation(-attachment->getReferenceOrigin().asVector());
}

// A DWG attachment: drawn by the module under its transform and clip, when the module is there
// and read the file.
void drawDwgAttachment(const OdDgReferenceAttachmentHeader* attachment, const OdDgModel* host, OdGiWorldDraw* draw) {
    if (attachment->getHideWhenNestedFlag() && !host->modelImpl()->referencePath.empty()) return;
    if (!host->modelImpl()->isReferencePathComplete()) return;
    const Resolution found = resolveAttachment(attachment);
    if (!found.dwg) return;
    const DwgModuleUse use;
    OdDwgDbModule* module = use.get();
    if (!module) return;
    const OdGeMatrix3d m = dwgTransform(attachment, host, module, found.dwg.get());
    OdGiClipBoundary clip;
    const bool clipped =
        buildReferenceClipBoundary(attachment, m, clip, nullptr,
                                   dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, attachment->getMasterOrigin())) ==
        ClipOutcome::clipped;
    const PlacedScope placed(draw->geometry(), m, clipped ? &clip : nullptr);
    module->drawDwg(attachment->database(), found.dwg.get(), draw);
}

OdGeExtents3d dwgAttachmentExtents(const OdDgReferenceAttachmentHeader* attachment, const OdDgModel* host) {
    const Resolution found = resolveAttachment(attachment);
    if (!found.dwg || !host) return OdGeExtents3d();
    const DwgModuleUse use;
    OdDwgDbModule* module = use.get();
    if (!module) return OdGeExtents3d();
    OdGeExtents3d box = module->dwgExtents(found.dwg.get());
    if (box.isValidExtents()) box.transformBy(dwgTransform(attachment, host, module, found.dwg.get()));
    return box;
}

}  // namespace

OdUInt64 findReferenceOverride(const std::vector<OdUInt64>& path, const OdDgElement* element) {
    const auto* attachment = dynamic_cast<const OdDgReferenceAttachmentHeader*>(element);
    if (path.empty() || !attachment) return 0;
    for (OdDgElementIteratorPtr it = attachment->createIterator(); !it->isDone(); it->advance()) {
        try {
            const OdDgReferenceOverridePtr o =
                OdDgReferenceOverride::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
            if (o && o->getReferencePath() == path) return handleOf(o.get());
        } catch (const OdError&) {
            // A component that does not open names no override.
        }
    }
    return 0;
}

}  // namespace dgn::refs

using namespace dgn::refs;

double OdDgReferenceAttachmentHeader::getEffectiveScale() const {
    const OdDgModelPtr host = hostModelOf(this);
    const OdDgModelPtr attached = getReferencedModel();
    if (!host || !attached) throw OdError(eNotApplicable);
    const OdInt32 k = getScaleInMetresFlag()         ? dgn::kMetres
                      : getScaleInStorageUnitsFlag() ? dgn::kStorageUnits
                                                     : dgn::kUors;
    double s = attached->getConversionFactor(attached->getWorkingUnitLevel(), k) *
               host->getConversionFactor(k, host->getWorkingUnitLevel());
    const double stored = getScale();
    if (std::fabs(stored) > 1e-10) s *= stored;
    return s;
}

OdGeMatrix3d OdDgReferenceAttachmentHeader::referenceTransform() const {
    const OdDgModelPtr attached = getReferencedModel();
    const double f = attached ? attached->getConversionFactor(dgn::kUors, attached->getWorkingUnitLevel()) : 1.0;
    OdGeMatrix3d scaling;
    scaling.setToScaling(getEffectiveScale());
    const OdGePoint3d ref = getReferenceOrigin();
    return translation(getMasterOrigin().asVector()) * getRotation() * scaling *
           translation(OdGeVector3d(-f * ref.x, -f * ref.y, -f * ref.z));
}

bool OdDgReferenceAttachmentHeader::subWorldDraw(OdGiWorldDraw* draw) const {
    const OdDgModelPtr host = hostModelOf(this);
    const bool topLevel = !host || host->modelImpl()->referencePath.empty();
    // An attachment that a device set-up took into a view of its own draws in that view alone:
    // where its model draws it, it is passed over.
    if (topLevel && host && refImpl()->layoutMark && host->modelImpl()->referenceSkip &&
        viewportObjectOf(draw) != static_cast<OdDbStub*>(elementId()))
        return true;
    OdDgDatabase* db = database();
    std::vector<DrawStep>* path = drawPathOf(db);
    if (!path) return !topLevel || getDisplayedFlag();
    const OuterOverrides outer = outerOverrides(*path, this, viewNumberOf(draw));
    const bool displayed = outer.displayGiven ? outer.displayed : getDisplayedFlag();
    if (!displayed) return !topLevel;
    if (!host) return true;
    if (getHideWhenNestedFlag() && !topLevel) return true;

    const OdDgModelPtr attached = referencedModelQuietly(this);
    if (!attached) {
        drawDwgAttachment(this, host.get(), draw);
        return true;
    }
    CDGModel* attachedData = attached->modelImpl();
    if (!mayEnter(this, host->modelImpl(), attachedData, *path)) return true;

    OdGeMatrix3d reference;
    try {
        reference = referenceTransform();
    } catch (const OdError&) {
        return true;
    }
    OdGiClipBoundary clip;
    std::string why;
    const ClipOutcome outcome = buildReferenceClipBoundary(
        this, reference, clip, &why, dgn::getDrawDeviation(draw, kOdGiMaxDevForCurve, getMasterOrigin()));
    if (refImpl()->clipPointsCut() && firstTimeInRequest(db, "clip:" + handleText(this)))
        cadkit::warning(OdString::fromUtf8("reference attachment h=" + handleText(this) +
                                           " has more clip points than its record holds: drawn unclipped"));
    if (outcome == ClipOutcome::failed && firstTimeInRequest(db, "clip:" + handleText(this)))
        cadkit::warning(
            OdString::fromUtf8("reference attachment h=" + handleText(this) + " has " + why + ": drawn unclipped"));

    // Everything below is undone in reverse order on every way out.
    const PathEntry entry(*path, DrawStep{this, attachedData, host->modelImpl()});
    const NestingScope nesting(attachedData, host->modelImpl(), getNestDepth());
    attachedData->effectiveLineStyleScale = lineStyleScale(this, host.get(), attached.get());
    OdDgDatabase* attachedDb = attached->database();
    // The attached levels take the settings of the host's copies first, then the masks switch
    // them; undone in the reverse order.
    LevelRedirection redirection(draw);
    HiddenLevelScope levels(draw);
    // Levels are switched only in a design loaded for the request: a model of the host's own
    // design shares its level records with the host's elements, whose layers the drawing has
    // already told.
    if (attachedDb != db) {
        // What an outer design keeps for this attachment through its override comes before the
        // attachment's own table: a level already redirected keeps its first redirection.
        for (const OdDgLevelTablePtr& table : outer.tables) redirection.apply(table.get(), attachedDb);
        redirection.apply(findReferenceLevelTable().get(), attachedDb);
        levels.apply(levelMaskOf(createIterator(), viewNumberOf(draw)).get(), attachedDb);
        for (const OdDgLevelMaskPtr& mask : outer.masks) levels.apply(mask.get(), attachedDb);
    }

    const PaletteScope palette(draw, this, attachedDb);

    OdGiGeometry& geometry = draw->geometry();
    const PlacedScope placed(geometry, reference, outcome == ClipOutcome::clipped ? &clip : nullptr);
    const bool savedSkip = attachedData->referenceSkip;
    const OdUInt64 savedGroup = attachedData->namedGroupFilter;
    attachedData->referenceSkip = false;
    // An attachment of a design's default model may show one named group of it alone.
    if (getModelName().isEmpty() && !getNamedGroupName().isEmpty())
        if (const OdUInt64 group = namedGroupOf(attached.get(), getNamedGroupName()))
            attachedData->namedGroupFilter = group;
    struct Restore {
        CDGModel* m;
        bool skip;
        OdUInt64 group;
        ~Restore() {
            m->referenceSkip = skip;
            m->namedGroupFilter = group;
        }
    } restore{attachedData, savedSkip, savedGroup};
    geometry.draw(attached.get());
    return true;
}

OdResult OdDgReferenceAttachmentHeader::calculateExtents(OdGeExtents3d& extents) const {
    if (!getDisplayedFlag()) return eOk;
    OdGeExtents3d box;
    const OdDgModelPtr host = hostModelOf(this);
    const OdDgModelPtr attached = referencedModelQuietly(this);
    std::vector<DrawStep>* path = drawPathOf(database());
    if (!attached) box = dwgAttachmentExtents(this, host.get());
    if (host && attached && path && mayEnter(this, host->modelImpl(), attached->modelImpl(), *path)) {
        CDGModel* attachedData = attached->modelImpl();
        try {
            const OdGeMatrix3d reference = referenceTransform();
            {
                const PathEntry entry(*path, DrawStep{this, attachedData, host->modelImpl()});
                const NestingScope nesting(attachedData, host->modelImpl(), getNestDepth());
                box = attachedData->elementExtents();
            }
            if (box.isValidExtents()) {
                box.transformBy(reference);
                // Clip-aware: the placed box is cut to the clip polygon's box (which a clip of
                // masks alone leaves as it is).
                const OdGePoint3dArray polygon = clipPolygonInHost(this);
                if (polygon.length() > 3) {
                    OdGeExtents3d cut;
                    for (const OdGePoint3d& p : polygon) cut.addPoint(p);
                    const OdGePoint3d lo(std::max(box.minPoint().x, cut.minPoint().x),
                                         std::max(box.minPoint().y, cut.minPoint().y), box.minPoint().z);
                    const OdGePoint3d hi(std::min(box.maxPoint().x, cut.maxPoint().x),
                                         std::min(box.maxPoint().y, cut.maxPoint().y), box.maxPoint().z);
                    box.set(lo, hi);
                }
            }
        } catch (const OdError&) {
            box = OdGeExtents3d();
        }
    }
    extents = box.isValidExtents() ? box : OdGeExtents3d();
    return eOk;
}

OdResult OdDgReferenceAttachmentHeader::calculateViewExtents(const OdDgElementId& viewId,
                                                             OdGeExtents3d& extents) const {
    OdDgViewPtr view;
    if (!viewId.isNull()) {
        const OdDgElementPtr element = viewId.openElement(OdDg::kForRead);
        if (element) view = OdDgView::cast(element.get());
    }
    OdDgDatabase* db = database();
    std::vector<DrawStep>* path = drawPathOf(db);
    const OdUInt16 viewNumber = view ? view->getIndex() : 0;
    const OuterOverrides outer = path ? outerOverrides(*path, this, viewNumber) : OuterOverrides();
    if (!(outer.displayGiven ? outer.displayed : getDisplayedFlag())) return eOk;
    const OdDgModelPtr host = hostModelOf(this);
    const OdDgModelPtr attached = referencedModelQuietly(this);
    const auto plain = [&] {
        OdGeExtents3d box;
        calculateExtents(box);
        extents = box;
        return box.isValidExtents() ? eOk : eInvalidExtents;
    };
    if (!view || !host || !attached || !path) return plain();
    if (getHideWhenNestedFlag() && !host->modelImpl()->referencePath.empty()) return eOk;
    CDGModel* attachedData = attached->modelImpl();
    if (!mayEnter(this, host->modelImpl(), attachedData, *path)) return plain();

    // The levels the view does not show of the attached design: its own level masks for the
    // view's number and those of the attachments around it.
    std::vector<OdDgLevelMaskPtr> masks = outer.masks;
    if (OdDgLevelMaskPtr mask = levelMaskOf(createIterator(), viewNumber)) masks.push_back(mask);
    const auto shown = [&](const OdDgGraphicsElement* e) {
        if (!dgn::drawing::isVisibleInView(e, OdDgElementId())) return false;
        for (const OdDgLevelMaskPtr& m : masks)
            if (!m->getLevelVisibility(e->getLevelEntryId())) return false;
        return true;
    };
    OdGeExtents3d box;
    try {
        const OdGeMatrix3d reference = referenceTransform();
        {
            const PathEntry entry(*path, DrawStep{this, attachedData, host->modelImpl()});
            const NestingScope nesting(attachedData, host->modelImpl(), getNestDepth());
            LevelRedirection redirection(nullptr);
            if (attached->database() != db) redirection.apply(findReferenceLevelTable().get(), attached->database());
            for (OdDgElementIteratorPtr it = attachedData->createGraphicsElementIterator(); !it->isDone();
                 it->advance()) {
                const OdDgGraphicsElementPtr e = OdDgGraphicsElement::queryPtr(it->currentId().openElement().get());
                OdGeExtents3d one;
                if (e && shown(e.get()) && e->calculateExtents(one) == eOk) box.addExt(one);
            }
            if (attachedData->isReferencePathComplete())
                for (OdDgElementIteratorPtr it = attachedData->createControlElementIterator(); !it->isDone();
                     it->advance()) {
                    const OdDgReferenceAttachmentHeaderPtr nested =
                        OdDgReferenceAttachmentHeader::queryPtr(it->currentId().openElement().get());
                    OdGeExtents3d one;
                    if (nested && nested->calculateViewExtents(viewId, one) == eOk && one.isValidExtents())
                        box.addExt(one);
                }
        }
        if (box.isValidExtents()) box.transformBy(reference);
    } catch (const OdError&) {
        box = OdGeExtents3d();
    }
    // Clip-aware unless the clip masks only: cut to the clip polygon's box, 35 when nothing is left.
    const OdGePoint3dArray polygon = clipPolygonInHost(this);
    const bool clipped = polygon.length() > 3 && (getClipPointCount() == 0 || getClipPoint(0).x <= kClipSeparator);
    if (clipped && box.isValidExtents()) {
        OdGeExtents3d cut;
        for (const OdGePoint3d& p : polygon) cut.addPoint(p);
        const OdGePoint3d lo(std::max(box.minPoint().x, cut.minPoint().x), std::max(box.minPoint().y, cut.minPoint().y),
                             box.minPoint().z);
        const OdGePoint3d hi(std::min(box.maxPoint().x, cut.maxPoint().x), std::min(box.maxPoint().y, cut.maxPoint().y),
                             box.maxPoint().z);
        box.set(lo, hi);
    }
    if (box.isValidExtents()) {
        extents = box;
        return eOk;
    }
    if (clipped) {
        extents = OdGeExtents3d();
        return eInvalidExtents;
    }
    return eOk;
}

OdResult OdDgReferenceAttachmentHeader::doGetGeomExtents(OdGeExtents3d& extents) const {
    OdGeExtents3d box;
    calculateExtents(box);
    extents = box;
    return box.isValidExtents() ? eOk : eInvalidExtents;
}
