// The drawing of a model: its graphic elements in display order through the world draw.

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "../elements/gradient_cache.h"
#include "../elements/proxy.h"
#include "../elements/text_node.h"
#include "../tables/level.h"
#include "../tables/named_groups.h"
#include "model_classes.h"

namespace dgn {
namespace {

void warnSkipped(const OdDgElementId& id, const OdDgElement* element, const OdError& error) {
    char text[96];
    std::snprintf(text, sizeof text, "element h=%llX ", static_cast<unsigned long long>(OdUInt64(id.getHandle())));
    const std::string kind = element ? element->isA()->name().toUtf8() : std::string("not opened");
    cadkit::warning(OdString::fromUtf8(std::string(text) + "(" + kind + ") was not drawn: error " +
                                       std::to_string(error.code()) + " " + error.description().toUtf8()));
}

thread_local ElementDrawFailureSink tFailureSink;

void reportFailure(const OdDgElementId& id, const OdDgElement* element, const OdError& error) {
    if (tFailureSink)
        tFailureSink(id, element, error);
    else
        warnSkipped(id, element, error);
}

// The display priority of a level by entry id, looked up once a build.
class LevelPriorities {
public:
    explicit LevelPriorities(OdRxObject* database) : hooks_(databaseHooks(database)) {}
    OdInt32 of(OdUInt32 entryId) {
        const auto found = cache_.find(entryId);
        if (found != cache_.end()) return found->second;
        OdInt32 priority = 0;
        if (hooks_) {
            try {
                const OdDgElementId id = hooks_->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, entryId);
                if (!id.isNull()) {
                    const OdDgElementPtr level = id.openElement(OdDg::kForRead);
                    if (const auto* record = dynamic_cast<const OdDgLevelTableRecord*>(level.get()))
                        priority = record->getPriority();
                }
            } catch (const OdError&) {
                // A level that does not open counts 0.
            }
        }
        cache_.emplace(entryId, priority);
        return priority;
    }

private:
    OdDgDatabaseHooks* hooks_;
    std::map<OdUInt32, OdInt32> cache_;
};

// Set by an element's drawing that drew nothing, for the element being drawn on this thread.
thread_local bool tNothingDrawn = false;

// The elements of one model drawing that drew nothing because their kind has no drawing yet
// (proxies keep only their stored bytes, point clouds only their points), counted
// by kind and told once each.
class SkippedKinds {
public:
    void note(const OdDgElement* element) {
        if (!dynamic_cast<const OdDgGraphicsElement*>(element)) return;
        // Dimensions read and list their whole record but have no drawing yet: all their kinds
        // count as one.
        std::string name = element->isA()->name().toUtf8();
        bool dimension = false;
        for (const OdRxClass* c = element->isA(); c && !dimension; c = c->myParent())
            dimension = c->name() == OdString(u"OdDgDimension");
        // A point cloud holds its points but draws none of them.
        if (dimension) {
            // A dimension drawn from its proxy cell drew.
            if (!tNothingDrawn) return;
            name = "OdDgDimension";
        } else if ((!rawBodyOf(element) && name != "OdDgMeshPointCloud") || name == "OdDgSectionClip")
            // A section clip keeps its own data raw but draws its box from its X-attributes.
            return;
        // The 2D and 3D classes of a kind count together.
        if (name.size() > 2 &&
            (name.compare(name.size() - 2, 2, "2d") == 0 || name.compare(name.size() - 2, 2, "3d") == 0))
            name.resize(name.size() - 2);
        for (auto& [kind, count] : counts_)
            if (kind == name) {
                ++count;
                return;
            }
        counts_.emplace_back(name, 1);
    }
    ~SkippedKinds() {
        for (const auto& [kind, count] : counts_)
            cadkit::warning(OdString::fromUtf8("not drawn: " + std::to_string(count) + " " + kindWords(kind, count)));
    }

private:
    // "B-spline curves" for OdDgBSplineCurve; the class name for kinds not listed.
    static std::string kindWords(const std::string& name, OdUInt64 count) {
        struct Words {
            const char* stem;
            const char* one;
            const char* many;
        };
        static const Words kWords[] = {
            {"OdDgBSplineCurve", "B-spline curve", "B-spline curves"},
            {"OdDgBSplineSurface", "B-spline surface", "B-spline surfaces"},
            {"OdDgConic", "conic", "conics"},
            {"OdDgMultiline", "multiline", "multilines"},
            {"OdDgSharedCellReference", "shared cell reference", "shared cell references"},
            {"OdDgTagElement", "tag", "tags"},
            {"OdDgDimension", "dimension", "dimensions"},
            {"OdDgMeshPointCloud", "point cloud", "point clouds"},
            {"OdDgComplexProxyElement", "unknown complex element", "unknown complex elements"},
            {"OdDgProxyElement", "unknown element", "unknown elements"},
        };
        for (const Words& w : kWords)
            if (name == w.stem) return count == 1 ? w.one : w.many;
        return "elements of class " + name;
    }
    std::vector<std::pair<std::string, OdUInt64>> counts_;
};

// Draws one element; false when the drawing was cancelled.
bool drawOne(OdGiWorldDraw* draw, const OdDgElementId& id, SkippedKinds& skipped) {
    OdDgElementPtr element;
    try {
        element = id.openElement(OdDg::kForRead);
        if (!element) return true;
        tNothingDrawn = false;
        draw->geometry().draw(element.get());
        skipped.note(element.get());
    } catch (const OdEdCancel&) {
        return false;
    } catch (const OdError& e) {
        reportFailure(id, element.get(), e);
    } catch (const std::bad_alloc&) {
        // One element's drawing that runs out of memory costs that element, not the drawing.
        reportFailure(id, element.get(), OdError(eOutOfMemory));
    } catch (const std::exception& e) {
        // Nor does any other failure of one element's drawing.
        reportFailure(id, element.get(), OdError(eInvalidInput, OdString::fromUtf8(e.what())));
    }
    return true;
}

// The model's sheet draw element, made at the first drawing that needs it: entered into the
// database, owned by the model and pointing back to it, its id kept in the model. Null for a model
// outside a database, which has no element to draw its frame.
OdDgElementPtr sheetDrawElementOf(const OdDgModel* model, CDGModel* data) {
    OdDgElementPtr element;
    if (data->sheetDrawElement.isNotNull()) {
        try {
            element = data->sheetDrawElement.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            // An element that no longer opens is made again.
        }
    }
    if (OdDgModelSheetDraw::queryPtr(element.get())) return element;
    const OdDgElementId modelId = model->elementId();
    OdDgDatabaseHooks* hooks = databaseHooks(data->database());
    if (modelId.isNull() || !hooks) return OdDgElementPtr();
    OdDgModelSheetDrawPtr made = OdDgModelSheetDraw::createObject();
    made->setModelId(modelId);
    OdUInt64 handle = 0;
    data->sheetDrawElement = hooks->enterObject(made.get(), handle);
    made->impl()->setOwnerId(modelId);
    return OdDgElementPtr(made.get());
}

// The frame of a sheet model drawn on its own (not through a reference, not for a plot), drawn by
// its sheet draw element. False when the drawing was cancelled; a frame that fails otherwise is
// told to the failure sink and the elements still draw.
bool drawSheetFrame(const OdDgModel* model, OdGiWorldDraw* draw) {
    CDGModel* data = model->modelImpl();
    if (!data->isSheet() || !data->referencePath.empty() || !draw->context() || draw->context()->isPlotGeneration())
        return true;
    OdDgElementPtr element;
    try {
        element = sheetDrawElementOf(model, data);
        if (element) draw->geometry().draw(element.get());
    } catch (const OdEdCancel&) {
        return false;
    } catch (const OdError& e) {
        reportFailure(data->sheetDrawElement, element.get(), e);
    }
    return true;
}

// The model's reference attachments (control elements of type 100), drawn after its graphic
// elements; their own drawing decides what they show.
bool drawAttachments(const OdDgModel* model, OdGiWorldDraw* draw, SkippedKinds& skipped) {
    for (OdDbStub* stub : model->modelImpl()->controlIds) {
        if (draw->regenAbort()) break;
        const OdDgElementId id(stub);
        OdDgElementPtr element;
        try {
            element = id.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            // A control element that does not open is no attachment to draw.
        }
        if (!element || element->getElementType() != static_cast<OdUInt32>(record::kReferenceAttachmentType)) continue;
        if (!drawOne(draw, id, skipped)) return false;
    }
    return true;
}

// The model's raster attachments (type 90), drawn before its graphic elements so that linework
// stays on top of the pictures; control elements always, graphic ones when the graphic loop
// passes them over (the 2D display list holds graphics elements only).
bool drawRasterAttachments(const OdDgModel* model, OdGiWorldDraw* draw, SkippedKinds& skipped, bool graphicToo) {
    for (const ElementIdList* list : {&model->modelImpl()->controlIds, &model->modelImpl()->graphicIds}) {
        if (list == &model->modelImpl()->graphicIds && !graphicToo) break;
        for (OdDbStub* stub : *list) {
            if (draw->regenAbort()) return true;
            const OdDgElementId id(stub);
            OdDgElementPtr element;
            try {
                element = id.openElement(OdDg::kForRead);
            } catch (const OdError&) {
                // A control element that does not open is no attachment to draw.
            }
            if (!element || element->getElementType() != 90u) continue;
            if (!drawOne(draw, id, skipped)) return false;
        }
    }
    return true;
}

ModelPlotStyleStep gPlotStyleStep;

// The evaluations of the draw's plot style on the model's elements while the model draws.
class PlotStyleScope {
public:
    PlotStyleScope(const OdDgModel* model, OdGiWorldDraw* draw) {
        OdGiContext* context = draw->context();
        const OdGiRegenType regen = draw->regenType();
        if (!gPlotStyleStep.apply || !context || !context->isPlotGeneration() ||
            (regen != kOdGiStandardDisplay && regen != kOdGiHideOrShadeCommand))
            return;
        if (gPlotStyleStep.apply(model, context, plotMode_)) model_ = model;
    }
    bool plotMode() const { return model_ && plotMode_; }
    ~PlotStyleScope() {
        if (model_ && gPlotStyleStep.reset) gPlotStyleStep.reset(model_);
    }
    PlotStyleScope(const PlotStyleScope&) = delete;
    PlotStyleScope& operator=(const PlotStyleScope&) = delete;

private:
    const OdDgModel* model_ = nullptr;
    bool plotMode_ = false;
};

}  // namespace

void setModelPlotStyleStep(const ModelPlotStyleStep& step) { gPlotStyleStep = step; }

ElementDrawFailureSink setElementDrawFailureSink(ElementDrawFailureSink sink) {
    ElementDrawFailureSink old = std::move(tFailureSink);
    tFailureSink = std::move(sink);
    return old;
}

void noteNothingDrawn() { tNothingDrawn = true; }

bool sortDisplayArray(std::vector<DisplayArrayItem>& items) {
    const auto before = [](const DisplayArrayItem& a, const DisplayArrayItem& b) {
        return a.value != b.value ? a.value < b.value : (!a.late && b.late);
    };
    if (std::is_sorted(items.begin(), items.end(), before)) return true;
    std::stable_sort(items.begin(), items.end(), before);
    return false;
}

std::vector<DisplayArrayItem> buildDisplayArray(const OdDgModel* model, bool plotMode) {
    std::vector<DisplayArrayItem> items;
    LevelPriorities levels(model->impl()->database());
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        const OdDgElementId id = it->currentId();
        try {
            const OdDgElementPtr element = id.openElement(OdDg::kForRead);
            const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(element.get());
            if (!graphic) continue;
            OdInt32 priority = graphic->getPriority();
            if (plotMode)
                if (const DrawOverride* o = graphic->impl()->topDrawOverride();
                    o && o->symbology.isSet(OdDgSymbologyOverride::kDisplayPriority))
                    priority = o->symbology.displayPriority;
            const OdInt64 value = OdInt64(priority) + 1000 * OdInt64(levels.of(graphic->getLevelEntryId()));
            DisplayArrayItem item;
            item.id = static_cast<OdDbStub*>(id);
            item.value = static_cast<OdInt32>(std::clamp<OdInt64>(value, INT32_MIN, INT32_MAX));
            items.push_back(item);
        } catch (const OdError&) {
            // An element that does not open is drawn (and reported) where it stands.
            DisplayArrayItem item;
            item.id = static_cast<OdDbStub*>(id);
            item.value = 0;
            items.push_back(item);
        }
    }
    sortDisplayArray(items);
    return items;
}

}  // namespace dgn

bool OdDgModel::subWorldDraw(OdGiWorldDraw* draw) const {
    const dgn::PlotStyleScope plotStyles(this, draw);
    if (!dgn::drawSheetFrame(this, draw)) return false;
    dgn::SkippedKinds skipped;
    const dgn::GradientBudgetScope fills;
    // A reference that shows one named group of this model: only the group's members are drawn.
    OdDgElementPtr group;
    if (const OdUInt64 handle = modelImpl()->namedGroupFilter)
        if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(impl()->database()))
            group = hooks->elementIdForHandle(handle).openElement();
    const auto shownByGroup = [&](const OdDgElementId& id) {
        return !group || dgn::namedGroupHasMember(group.get(), OdUInt64(id.getHandle()));
    };
    if (!dgn::drawRasterAttachments(this, draw, skipped, !isThreeDimensional())) return false;
    if (isThreeDimensional()) {
        for (OdDgElementIteratorPtr it = createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            if (draw->regenAbort()) break;
            if (!shownByGroup(it->currentId())) continue;
            if (!dgn::drawOne(draw, it->currentId(), skipped)) return false;
        }
        dgn::drawAttachments(this, draw, skipped);
        return false;
    }
    for (const dgn::DisplayArrayItem& item : dgn::buildDisplayArray(this, plotStyles.plotMode())) {
        if (draw->regenAbort()) break;
        if (!item.id || !shownByGroup(OdDgElementId(item.id))) continue;
        if (!dgn::drawOne(draw, OdDgElementId(item.id), skipped)) return false;
    }
    dgn::drawAttachments(this, draw, skipped);
    return false;
}

// ---- sheet decorations ----

void CDGModel::getSheetCorners(OdArray<OdGePoint3d>& points) const {
    const std::array<OdGePoint3d, 4> corners = sheet_.getSheetCorners();
    points.resize(4);
    for (OdUInt32 i = 0; i < 4; ++i) points[i] = corners[i];
}

void CDGModel::getPrintableAreaCorners(OdArray<OdGePoint3d>& points) const {
    if (points.size() < 4) throw OdError(eInvalidIndex);
    const std::array<OdGePoint3d, 4> inner =
        sheet_.getPrintableAreaCorners({points[0], points[1], points[2], points[3]});
    for (OdUInt32 i = 0; i < 4; ++i) points[i] = inner[i];
}

namespace {

void drawSheetOutline(const CDGModel& model, OdGiWorldDraw* draw, const OdArray<OdGePoint3d>& points,
                      OdUInt32 lineStyle) {
    if (points.size() <= 3) return;
    std::vector<OdGePoint3d> closed(points.begin(), points.end());
    closed.push_back(points[0]);
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    traits.setTrueColor(OdCmEntityColor(74, 74, 74));
    traits.setLineWeight(static_cast<OdDb_LineWeight>(0));
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(model.database()))
        traits.setLineType(hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, lineStyle).stub());
    draw->geometry().polyline(static_cast<OdInt32>(closed.size()), closed.data(), nullptr, -1);
}

}  // namespace

void CDGModel::drawSheetBorder(OdGiWorldDraw* draw, const OdArray<OdGePoint3d>& points) const {
    drawSheetOutline(*this, draw, points, 0);
}

void CDGModel::drawSheetMargins(OdGiWorldDraw* draw, const OdArray<OdGePoint3d>& points) const {
    drawSheetOutline(*this, draw, points, 2);
}

void OdDgModelSheetPE::drawSheetBackground(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>*) const {}

bool OdDgModelSheetPE::drawSheetBorder(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>*) const {
    return false;
}

bool OdDgModelSheetPE::drawSheetMargins(const OdDgModel*, OdGiWorldDraw*, const OdArray<OdGePoint3d>*) const {
    return false;
}

bool OdDgModelSheetDraw::subWorldDraw(OdGiWorldDraw* draw) const {
    const OdDgElementId id = getModelId();
    if (id.isNull()) return true;
    OdDgModelPtr model;
    try {
        model = OdDgModel::queryPtr(id.openElement(OdDg::kForRead).get());
    } catch (const OdError&) {
        // A model that does not open has no decorations to draw.
    }
    if (!model) return true;
    const CDGModel* data = model->modelImpl();
    const OdDgModelSheetPEPtr extension = OdDgModelSheetPE::queryPtr(model.get());
    OdArray<OdGePoint3d> points;
    data->getSheetCorners(points);
    const OdArray<OdGePoint3d>* given = points.empty() ? nullptr : &points;
    if (extension) extension->drawSheetBackground(model.get(), draw, given);
    if (!data->showsSheetBorder()) return true;
    if (!extension || !extension->drawSheetBorder(model.get(), draw, given)) data->drawSheetBorder(draw, points);
    if (data->showsSheetMargins()) {
        data->getPrintableAreaCorners(points);
        if (!extension || !extension->drawSheetMargins(model.get(), draw, given)) data->drawSheetMargins(draw, points);
    }
    return true;
}
