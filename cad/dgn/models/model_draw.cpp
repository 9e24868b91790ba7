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
// (stand-ins and proxies keep only their stored bytes, point clouds only their points), counted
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
        } else if (!rawBodyOf(element) && name != "OdDgMeshPointCloud")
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

// A sheet's border and, when shown, its margin frame: closed polylines in grey (74, 74, 74) of
// weight 0, drawn before the elements. A transient drawable, so that the frame's traits end with it
// and nothing joins the database while it draws.
class SheetFrame : public OdGiDrawable {
public:
    explicit SheetFrame(const SheetDefinition& sheet) : sheet_(sheet) {}
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
    bool subWorldDraw(OdGiWorldDraw* draw) const override {
        const std::array<OdGePoint3d, 4> corners = sheet_.getSheetCorners();
        outline(draw, corners);
        if (sheet_.showsSheetMargins()) outline(draw, sheet_.getPrintableAreaCorners(corners));
        return true;
    }

private:
    static void outline(OdGiWorldDraw* draw, const std::array<OdGePoint3d, 4>& corners) {
        const OdGePoint3d closed[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
        draw->subEntityTraits().setTrueColor(OdCmEntityColor(74, 74, 74));
        draw->subEntityTraits().setLineWeight(static_cast<OdDb_LineWeight>(0));
        draw->geometry().polyline(5, closed, nullptr, -1);
    }
    const SheetDefinition& sheet_;
};

// The frame of a sheet model drawn on its own (not through a reference, not for a plot).
void drawSheetFrame(const OdDgModel* model, OdGiWorldDraw* draw) {
    const CDGModel* data = model->modelImpl();
    if (!data->isSheet() || !data->referencePath.empty() || !draw->context() || draw->context()->isPlotGeneration())
        return;
    if (!data->sheet().isBorderShown()) return;
    const SheetFrame frame(data->sheet());
    draw->geometry().draw(&frame);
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
    dgn::drawSheetFrame(this, draw);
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
