/*
 * Answers the drawing kit's questions about a design (its layouts, views, layers, text styles,
 * times and code page) from DGN elements, with a model standing for a layout. Databases and
 * drawing contexts arrive as the kit's base types and are narrowed to the DGN classes first, with
 * an error on null or on another class. To draw, a caller can make a context with createGiContext,
 * walk the ids that getNextViewForActiveLayout gives and hand each to setupLayoutView, which takes
 * a model's id as well as a view's. The methods here keep no position of their own: the place in
 * such a walk is the id the caller passes back, and the active model is read from the database
 * again at each step.
 */
#include "export/database_pe_export.h"

#include "cadkit/gi_text_style.h"
#include "draw/context.h"
#include "database/database_impl.h"
#include "database/design_load.h"
#include "database/units_formatter.h"
#include "references/reference_classes.h"
#include "text/text_iterator.h"
#include "elements/element_iterator.h"
#include "tables/level.h"
#include "export/layout_settings.h"
#include "export/model_view_setup.h"
#include "models/model_classes.h"
#include "views/view_group.h"

namespace dgn {
namespace {

// The two failures stay apart: a null pointer is eNullObjectPointer, while a database of another
// kind gives an error naming both its class and the one wanted. Methods that need no DGN data
// still call this for the check alone.
OdDgDatabasePtr databaseOf(OdDbBaseDatabase* db) {
    if (!db) throw OdError(eNullObjectPointer, OdString(u"no database"));
    OdDgDatabasePtr database = OdDgDatabase::queryPtr(db);
    if (database.isNull()) throw OdError_NotThatKindOfClass(db->isA(), OdDgDatabase::desc());
    return database;
}

// The cast gives null both for a null context and for one of another class, so the null test
// inside the branch picks the error and keeps isA() off a null pointer. A context that passes has
// a database, which is why callers dereference getDatabase() without a test.
OdGiContextForDgDatabase* dgnContext(OdGiContext* context) {
    auto* dg = dynamic_cast<OdGiContextForDgDatabase*>(context);
    if (!dg) {
        if (!context) throw OdError(eNullObjectPointer, OdString(u"no drawing context"));
        throw OdError_NotThatKindOfClass(context->isA(), OdGiContextForDgDatabase::desc());
    }
    if (!dg->getDatabase()) throw OdError(eNullObjectPointer, OdString(u"the drawing context has no database"));
    return dg;
}

// The visible views of the view group that shows the model: the design-file header's when it
// shows the model, else the first of the model's in the view group table.
std::vector<OdDgElementId> visibleViews(OdDgDatabase* db, const OdDgElementId& modelId) {
    // An empty list means that the model has no visible view at all; getNextViewForActiveLayout
    // relies on this to tell a model drawn without a view from the end of the views.
    std::vector<OdDgElementId> views;
    const OdDgElementId first = firstVisibleViewOfModel(db, modelId);
    if (first.isNull()) return views;
    const OdDgViewPtr view = OdDgView::queryPtr(first.openElement().get());
    const OdDgViewGroupPtr group =
        view ? OdDgViewGroup::queryPtr(view->ownerId().openElement().get()) : OdDgViewGroupPtr();
    // A view whose owner is no view group has no siblings to look for, so it stands alone.
    if (group.isNull()) return {first};
    for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance()) {
        const OdDgViewPtr v = OdDgView::queryPtr(it->currentId().openElement().get());
        if (v && v->getVisibleFlag()) views.push_back(v->elementId());
    }
    // Keeps the list from being empty once a first visible view was found, even if the walk over
    // its group yields none.
    if (views.empty()) views.push_back(first);
    return views;
}

OdGsDevicePtr setUp(OdGsDevice* device, OdGiContextForDgDatabase* context, const OdDgElementId& modelId,
                    const OdDgElementId& viewId) {
    // Without a view the context keeps the one it holds, whose display flags (fills, for one)
    // the drawing then follows.
    if (!viewId.isNull())
        if (const OdDgViewPtr view = OdDgView::queryPtr(viewId.openElement().get())) context->setView(view.get());
    // The device handed back is the one in the set-up's result, so callers should draw with the
    // returned pointer and not assume it is the one they passed in.
    return setupDeviceForModelView(modelId, viewId, device, context).device;
}

// Names are compared whole, and the first match in table order wins when two models share a name.
// No table or no match gives a null id.
OdDgElementId modelNamed(OdDgDatabase& db, const OdString& name) {
    const OdDgModelTablePtr table = db.getModelTable();
    if (!table) return OdDgElementId();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        const OdDgModelPtr model = OdDgModel::queryPtr(it->currentId().openElement().get());
        if (model && model->getName() == name) return model->elementId();
    }
    return OdDgElementId();
}

// The kit's iterator over a DGN walk; it holds what owns the walked list.
class ElementIteratorWrapper : public OdRxIterator {
public:
    // The owner is held because a walk may run over a list inside it, as layers() does with the
    // table's record ids. It is declared before the walk, so members are destroyed in the order
    // walk, then owner.
    ElementIteratorWrapper(OdDgElementPtr owner, OdDgElementIteratorPtr walk)
        : owner_(std::move(owner)), walk_(std::move(walk)) {}
    bool done() const override { return walk_.isNull() || walk_->isDone(); }
    // True means that there is an object to read after the step. With two elements the first call
    // gives true and the second false; further calls stay false without advancing the walk.
    bool next() override {
        if (done()) return false;
        walk_->advance(true, true);
        return !walk_->isDone();
    }
    OdRxObjectPtr object() const override {
        return done() ? OdRxObjectPtr() : OdRxObjectPtr(walk_->currentId().openElement().get());
    }

private:
    OdDgElementPtr owner_;
    OdDgElementIteratorPtr walk_;
};

// The new object's first reference passes to the returned pointer, without a second one being
// added. A null walk makes an iterator that is done from the start, so callers get an empty
// sequence instead of a null pointer.
OdRxIteratorPtr wrap(OdDgElementPtr owner, OdDgElementIteratorPtr walk) {
    return OdRxIteratorPtr(new OdRxObjectImpl<ElementIteratorWrapper>(std::move(owner), std::move(walk)),
                           cadkit::kAttach);
}

}  // namespace

OdDgDatabaseExportPE* OdDgDatabaseExportPE::instance() {
    static OdStaticRxObject<OdDgDatabaseExportPE> object;
    return &object;
}

// The database is set here because the set-up methods refuse a context that has none. The returned
// pointer takes its own reference, which keeps the context alive when the local one goes.
OdGiDefaultContextPtr OdDgDatabaseExportPE::createGiContext(OdDbBaseDatabase* db) const {
    const OdDgDatabasePtr database = databaseOf(db);
    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
    if (context.isNull()) throw OdError(eNotApplicable, OdString(u"OdGiContextForDgDatabaseToExport"));
    context->setDatabase(database.get());
    return OdGiDefaultContextPtr(context.get());
}

OdGsDevicePtr OdDgDatabaseExportPE::setupActiveLayoutViews(OdGsDevice* device, OdGiContext* context) {
    OdGiContextForDgDatabase* dg = dgnContext(context);
    OdDgDatabase& db = *dg->getDatabase();
    const OdDgElementId modelId = activeOrDefaultModel(db);
    return setUp(device, dg, modelId, firstVisibleViewOfModel(&db, modelId));
}

// Three kinds of id are taken: null draws the active or default model without a view, a model's id
// draws that model without a view, and a view's id draws through that view whether or not it is
// flagged visible. An object of another class is an error.
OdGsDevicePtr OdDgDatabaseExportPE::setupLayoutView(OdGsDevice* device, OdGiContext* context, OdDbStub* layoutId) {
    OdGiContextForDgDatabase* dg = dgnContext(context);
    OdDgDatabase& db = *dg->getDatabase();
    const OdDgElementId id(layoutId);
    if (id.isNull()) return setUp(device, dg, activeOrDefaultModel(db), OdDgElementId());
    const OdDgElementPtr object = id.openElementOrThrow();
    if (OdDgModel::queryPtr(object.get())) return setUp(device, dg, id, OdDgElementId());
    const OdDgViewPtr view = OdDgView::queryPtr(object.get());
    if (view.isNull()) throw OdError_NotThatKindOfClass(object->isA(), OdDgView::desc());
    OdDgElementId modelId = view->getModelId();
    // A view that names no model is drawn over the active or default one.
    if (modelId.isNull()) modelId = activeOrDefaultModel(db);
    return setUp(device, dg, modelId, id);
}

// The list is built anew on each call and the previous id is looked up in it. With views A, B, C:
// null gives A, A gives B, B gives C, and C or an id not in the list gives null, which ends the
// walk.
OdDbStub* OdDgDatabaseExportPE::getNextViewForActiveLayout(OdGiContext* context, OdDbStub* previousId) {
    OdGiContextForDgDatabase* dg = dgnContext(context);
    OdDgDatabase& db = *dg->getDatabase();
    const OdDgElementId modelId = activeOrDefaultModel(db);
    if (modelId.isNull()) return nullptr;
    const std::vector<OdDgElementId> views = visibleViews(&db, modelId);
    // A model without a visible view still gets one page: the first call gives the model's own id,
    // which setupLayoutView accepts, and the next call gives null.
    if (views.empty()) return previousId ? nullptr : static_cast<OdDbStub*>(modelId);
    if (!previousId) return views.front();
    for (std::size_t i = 0; i + 1 < views.size(); ++i)
        if (views[i] == OdDgElementId(previousId)) return views[i + 1];
    return nullptr;
}

void OdDgDatabaseExportPE::applyLayoutSettings(OdGsDCRect& clipBox, OdGsDevice* device, OdDbBaseDatabase* db) {
    if (!device) throw OdError(eNullObjectPointer, OdString(u"no device"));
    // The dgn:: prefix is needed: inside this method the bare name would find the member and hide
    // the free function. The same holds for zoomToExtents below.
    dgn::applyLayoutSettings(clipBox, *device, *databaseOf(db));
}

void OdDgDatabaseExportPE::zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice* device, OdDbBaseDatabase* db,
                                         bool noMargin) {
    if (!device) throw OdError(eNullObjectPointer, OdString(u"no device"));
    dgn::zoomToExtents(outputRect, *device, *databaseOf(db), noMargin);
}

// Only an active model that is set counts here; there is no fall back to the default model, as
// there is in the set-up methods. The answer can thus be null for a design that still draws.
OdRxObjectPtr OdDgDatabaseExportPE::currentLayout(OdDbBaseDatabase* db) {
    const OdDgElementId id = databaseOf(db)->getActiveModelId();
    return id.isNull() ? OdRxObjectPtr() : OdRxObjectPtr(id.openElement().get());
}

void OdDgDatabaseExportPE::setCurrentLayout(OdDbBaseDatabase* db, const OdString& layoutName) {
    const OdDgDatabasePtr database = databaseOf(db);
    database->setActiveModelId(modelNamed(*database, layoutName));
}

OdRxObjectPtr OdDgDatabaseExportPE::getLayout(OdDbBaseDatabase* db, const OdString& layoutName) {
    const OdDgElementId id = modelNamed(*databaseOf(db), layoutName);
    return id.isNull() ? OdRxObjectPtr() : OdRxObjectPtr(id.openElement().get());
}

OdDbStub* OdDgDatabaseExportPE::findLayoutView(OdDbBaseDatabase* db, const OdString& layoutName) {
    const OdDgDatabasePtr database = databaseOf(db);
    const OdDgViewGroupTablePtr groups = database->getViewGroupTable();
    OdDbStub* answer = nullptr;
    if (!groups) return answer;
    // The last matching group with a visible view answers.
    for (OdDbStub* stub : groups->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(stub).openElement().get());
        if (!group) continue;
        const OdDgModelPtr model = OdDgModel::queryPtr(group->getModelId().openElement().get());
        if (!model || model->getName() != layoutName) continue;
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance()) {
            const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement().get());
            if (view && view->getVisibleFlag()) {
                answer = view->elementId();
                // Leaves only the walk over this group's views, so a later group can replace the
                // answer. If one group has visible views V1 and V2 and a later one V3, the answer
                // is V3; if the later one has none visible, it stays V1.
                break;
            }
        }
    }
    return answer;
}

OdRxIteratorPtr OdDgDatabaseExportPE::layers(OdDbBaseDatabase* db) const {
    const OdDgLevelTablePtr table = databaseOf(db)->getLevelTable();
    if (!table) return wrap(OdDgElementPtr(), OdDgElementIteratorPtr());
    // The walk gets a pointer to the table's own id list, so the table goes along as owner and
    // must outlive the walk.
    return wrap(OdDgElementPtr(table.get()), createElementIterator(&table->recordIds()));
}

OdRxIteratorPtr OdDgDatabaseExportPE::layouts(OdDbBaseDatabase* db) const {
    const OdDgModelTablePtr table = databaseOf(db)->getModelTable();
    if (!table) return wrap(OdDgElementPtr(), OdDgElementIteratorPtr());
    return wrap(OdDgElementPtr(table.get()), table->createIterator());
}

// A model is its own layout and a reference attachment belongs to the outermost model above it;
// objects of other classes give null.
OdRxObjectPtr OdDgDatabaseExportPE::layoutOfObject(OdDbStub* objectId) {
    const OdDgElementPtr object = OdDgElementId(objectId).openElement();
    if (const OdDgModelPtr model = OdDgModel::queryPtr(object.get())) return OdRxObjectPtr(model.get());
    if (OdDgReferenceAttachmentHeader::queryPtr(object.get()).isNull()) return OdRxObjectPtr();
    // Up the owners while they are models: the last model reached is the layout (the model table
    // above it is none). A chain that loops is cut at the depth components nest to.
    OdRxObjectPtr layout;
    // For an attachment in model B that is itself owned by model A, the first turn sets the layout
    // to B and the second to A; the third finds the model table as owner and stops, so A is
    // returned. An attachment whose direct owner is no model gives null.
    OdDgElementPtr current = object;
    for (int depth = 0; current && depth < 64; ++depth) {
        const OdDgElementId ownerId = current->ownerId();
        const OdDgElementPtr owner = ownerId.isNull() ? OdDgElementPtr() : ownerId.openElement();
        if (owner.isNull() || OdDgModel::queryPtr(owner.get()).isNull()) break;
        layout = OdRxObjectPtr(owner.get());
        current = owner;
    }
    return layout;
}

namespace {
OdTimeStamp summaryTime(OdDbBaseDatabase* db, OdUInt32 property) {
    const OdDgDatabasePtr database = databaseOf(db);
    const dgn::PropertyMap& properties = database->impl()->summaryProperties;
    const auto it = properties.find(property);
    // Zero and negative values count as no time, which also keeps a negative number from turning
    // into a huge unsigned one in the cast below. The caller then gets a default time stamp.
    if (it == properties.end() || it->second.integer <= 0) return OdTimeStamp();
    return OdTimeStamp::fromFileTime(static_cast<OdUInt64>(it->second.integer));
}
}  // namespace

OdTimeStamp OdDgDatabaseExportPE::getCreationTime(OdDbBaseDatabase* db) { return summaryTime(db, kPropCreated); }
OdTimeStamp OdDgDatabaseExportPE::getUpdateTime(OdDbBaseDatabase* db) { return summaryTime(db, kPropLastSaved); }

// Appends to both arrays without clearing them. Each view adds one name and two points, upper
// corner first: if the arrays came in empty, name i goes with points 2i (upper) and 2i + 1
// (lower).
void OdDgDatabaseExportPE::putNamedViewInfo(OdDbBaseDatabase* db, OdDbStub* layoutId, OdArray<OdString>& names,
                                            OdArray<OdGePoint3d>& points) {
    const OdDgDatabasePtr database = databaseOf(db);
    const OdDgNamedViewTablePtr table = database->getNamedViewTable();
    if (!table) return;
    // The id may be the active model's, which lists all the named views, or one named view's,
    // which lists that view alone. The null test keeps a null id from matching a design without an
    // active model.
    const bool all = !database->getActiveModelId().isNull() && database->getActiveModelId() == OdDgElementId(layoutId);
    for (OdDbStub* stub : table->memberIds()) {
        const OdDgElementId id(stub);
        if (id.isErased()) continue;
        const OdDgElementPtr element = id.openElement();
        if (element.isNull()) continue;
        const OdDgViewPtr view = OdDgView::cast(element.get());
        if (!all && id != OdDgElementId(layoutId)) continue;
        // A camera view keeps these values, a box turned inside out with its lower corner at 1e20
        // and its upper at -1e20, so its entry still has two points and the arrays stay in step.
        OdGePoint3d lo(1e20, 1e20, 1e20), hi(-1e20, -1e20, -1e20);
        if (!view->getUseCameraFlag()) {
            const OdGeExtents3d box = view->getExtents();
            lo = box.minPoint();
            hi = box.maxPoint();
        }
        names.push_back(view->getName());
        points.push_back(hi);
        points.push_back(lo);
    }
}

OdBaseTextIteratorPtr OdDgDatabaseExportPE::createTextIterator(OdDbBaseDatabase* db, const OdChar* text, int length,
                                                               bool raw, const OdGiTextStyle* style) const {
    // Called only for its errors on a null or foreign database; the iterator itself is built from
    // the text and style alone.
    databaseOf(db);
    const OdCodePageId codePage = style ? style->getCodePage() : OdCodePageId(0);
    return OdBaseTextIteratorPtr(
        new OdRxObjectImpl<OdDgTextIteratorImpl>(text, length, raw, codePage, style ? style->getFont() : nullptr,
                                                 style ? style->getBigFont() : nullptr),
        cadkit::kAttach);
}

// The context is checked here and not through dgnContext, which would also demand that it has a
// database; this method takes the database from its own argument.
void OdDgDatabaseExportPE::loadPlotStyleTableForActiveLayout(OdGiDefaultContext* context, OdDbBaseDatabase* db) {
    auto* dg = dynamic_cast<OdGiContextForDgDatabase*>(context);
    if (!dg) {
        if (!context) throw OdError(eNullObjectPointer, OdString(u"no drawing context"));
        throw OdError_NotThatKindOfClass(context->isA(), OdGiContextForDgDatabase::desc());
    }
    const OdDgDatabasePtr database = databaseOf(db);
    // Outside a plot nothing is loaded, so plot generation must be switched on before this call.
    // The argument checks come first and throw in either case.
    if (!dg->isPlotGeneration()) return;
    const OdString name = database->getFormatterText();
    OdDgHostAppServices* services = database->hostAppServices();
    if (name.isEmpty() || !services) return;
    const OdString found = services->locateFile(name, nullptr, 0);
    if (!found.isEmpty()) dg->loadPlotStyleTable(found);
}

bool OdDgDatabaseExportPE::getTextStyleById(OdDbBaseDatabase* db, OdDbStub* textStyleId, OdGiTextStyle& style) {
    const OdDgTextStyleTablePtr table = databaseOf(db)->getTextStyleTable();
    if (!table || !textStyleId) return false;
    // The id is searched for among the table's records instead of being opened directly, so an id
    // from elsewhere in the design gives false. On false the caller's style is left as it was.
    for (OdDbStub* stub : table->recordIds()) {
        if (stub != textStyleId) continue;
        const OdDgElementPtr element = OdDgElementId(stub).openElement();
        // A damaged table may hold a record of another class.
        const OdSmartPtr<OdDgTextStyleTableRecord> record =
            element.isNull() || !element->isKindOf(OdDgTextStyleTableRecord::desc())
                ? nullptr
                : OdDgTextStyleTableRecord::cast(element.get());
        if (record.isNull()) return false;
        record->fillGiTextStyle(style);
        return true;
    }
    return false;
}

OdUnitsFormatter& OdDgDatabaseExportPE::getUnitsFormatter(OdDbBaseDatabase* db) {
    return databaseOf(db)->getUnitsFormatter();
}

OdUInt32 OdDgDatabaseExportPE::getUnitsCode(OdDbBaseDatabase* db) const { return databaseOf(db)->getUnitsCode(); }

bool OdDgDatabaseExportPE::getLinetypePattern(OdDbStub*, OdGiLinetype& linetype) {
    // DGN line styles are drawn by the DGN side, never handed to the kit as dashes.
    linetype.setFlags(linetype.flags() & ~OdUInt32(OdGiLinetype::kPatternLengthSet | OdGiLinetype::kScaledToFit));
    // The pattern is emptied although the answer is false, so dashes left in the caller's object
    // from an earlier line type do not survive the call.
    linetype.setPatternLength(0);
    linetype.removeDashes();
    return false;
}

OdRxObjectPtr OdDgDatabaseExportPE::openObject(OdDbStub* id) {
    const OdDgElementId element(id);
    return element.isNull() ? OdRxObjectPtr() : OdRxObjectPtr(element.openElement().get());
}

// Maps an ANSI code page number to the kit's own code: 1252 gives 30. A number without a row, such
// as 1258, gives 0.
OdCodePageId codePageOfAnsi(unsigned ansi) {
    struct Row {
        unsigned ansi;
        int kit;
    };
    static constexpr Row rows[] = {{874, 37},  {932, 38},  {936, 39},  {949, 40},  {950, 41},  {1200, 43}, {1250, 28},
                                   {1251, 29}, {1252, 30}, {1253, 32}, {1254, 33}, {1255, 34}, {1256, 35}, {1257, 36}};
    for (const Row& r : rows)
        if (r.ansi == ansi) return OdCodePageId(r.kit);
    return OdCodePageId(0);
}

OdCodePageId OdDgDatabaseExportPE::getDatabaseCodePage(OdDbBaseDatabase* db) {
    databaseOf(db);
    // The system's ANSI code page on this platform is the western one.
    return codePageOfAnsi(1252);
}

}  // namespace dgn
