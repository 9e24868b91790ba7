#include "export/conversions.h"

#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "cadkit/gs_device.h"
#include "cadkit/path_policy.h"
#include "draw/context.h"
#include "export/layout_settings.h"
#include "export/model_view_setup.h"
#include "models/model_classes.h"
#include "tables/color_table.h"
#include "views/view.h"
#include "views/view_group.h"

namespace dgn {
namespace {

thread_local std::vector<std::string>* tWarnings = nullptr;

// The warnings of one conversion on this thread, for as long as it runs.
class WarningCapture {
public:
    explicit WarningCapture(std::vector<std::string>& into) : previous_(tWarnings) { tWarnings = &into; }
    ~WarningCapture() { tWarnings = previous_; }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

private:
    std::vector<std::string>* previous_;
};

enum class Kind { svg, pdf, raster };

OdColorRef colorRef(OdUInt32 word) {
    const OdCmEntityColor c = entityColorOfWord(word);
    return ODRGB(c.red(), c.green(), c.blue());
}

// The model at that place in the model table.
OdDgElementId modelAt(OdDgDatabase& db, int index) {
    const OdDgModelTablePtr table = db.getModelTable();
    int i = 0;
    if (table)
        for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance(), ++i)
            if (i == index) return it->currentId();
    throw ModelIndexError(OdString(u"the design has no model ") + OdString::fromUtf8(std::to_string(index)));
}

// Whether a view shows part of one of the boxes: a box turned into the view's axes meets the
// view's box across the page (and along its depth where the view clips it). A camera view, or a
// view box that is no number, is taken to show what it looks at.
bool viewShowsAny(const OdDgView& view, const std::vector<OdGeExtents3d>& boxes) {
    if (view.getUseCameraFlag()) return true;
    const OdGeExtents3d field = view.getExtents();
    const OdGeMatrix3d toView = view.getRotation();
    if (!field.isValidExtents()) return true;
    const bool depth = view.getFrontClipFlag() || view.getBackClipFlag();
    const OdGePoint3d flo = field.minPoint(), fhi = field.maxPoint();
    for (const OdGeExtents3d& box : boxes) {
        OdGeExtents3d turned;
        const OdGePoint3d lo = box.minPoint(), hi = box.maxPoint();
        for (int i = 0; i < 8; ++i)
            turned.addPoint(
                OdGePoint3d(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z).transformBy(toView));
        const OdGePoint3d tlo = turned.minPoint(), thi = turned.maxPoint();
        if (!(tlo.x <= fhi.x && thi.x >= flo.x && tlo.y <= fhi.y && thi.y >= flo.y)) continue;
        if (depth && !(tlo.z <= fhi.z && thi.z >= flo.z)) continue;
        return true;
    }
    return boxes.empty();
}

// When no visible view of the model shows any of its elements, the views are put out of sight
// (in this conversion's own copy of the design), so that the model is drawn as a top view fitted
// to its extents, as a model without a visible view is; true when it did so.
bool hideViewsShowingNothing(OdDgDatabase& db, const OdDgModel& model) {
    const OdDgViewGroupTablePtr groups = db.getViewGroupTable();
    if (!groups) return false;
    std::vector<OdDgViewPtr> visible;
    for (OdDbStub* stub : groups->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(stub).openElement().get());
        if (!group || group->getModelId() != model.elementId()) continue;
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance())
            if (const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement().get()))
                if (view->getVisibleFlag()) visible.push_back(view);
    }
    if (visible.empty()) return false;
    const std::vector<OdGeExtents3d> boxes = elementBoxes(model);
    for (const OdDgViewPtr& view : visible)
        if (viewShowsAny(*view, boxes)) return false;
    for (const OdDgViewPtr& view : visible)
        if (const OdDgViewPtr writable = OdDgView::queryPtr(view->elementId().openElement(OdDg::kForWrite).get()))
            writable->setVisibleFlag(false);
    return true;
}

OdDgDatabasePtr readDesign(const std::string& path) {
    OdDgDatabasePtr db = MyDgHostAppServices::instance().createDatabase(0);
    db->readFile(OdString::fromUtf8(path));
    return db;
}

ConversionResult convert(Kind kind, const std::string& given, const ConversionOptions& options) {
    ConversionResult result;
    WarningCapture capture(result.warnings);
    const std::filesystem::path path = std::filesystem::absolute(given);
    // The design's own folder is the one place names from the design may lead to.
    cadkit::FileAccessScope scope({path.parent_path().string()});
    OdDgDatabasePtr db = readDesign(path.string());
    result.partial = db->isPartiallyLoaded();
    result.repaired = db->recordsRepaired() != 0;
    for (const OdString& s : db->streamsLeftOut()) result.streamsLeftOut.push_back(s.toUtf8());

    OdDgElementId modelId;
    try {
        modelId = options.modelIndex >= 0 ? modelAt(*db, options.modelIndex) : activeOrDefaultModel(*db);
    } catch (const ModelIndexError& e) {
        // The model may be among what a partial load left out: that is the design's failure, not
        // the caller's.
        if (!result.partial) throw;
        throw OdError(eInvalidInput, e.description() + OdString(u" read: the design was read in part"));
    }
    if (modelId.isNull()) throw OdError(eNullObjectId, OdString(u"the design has no model to draw"));
    if (db->getActiveModelId() != modelId) db->setActiveModelId(modelId);
    const OdDgModelPtr model = OdDgModel::queryPtr(modelId.openElementOrThrow().get());
    if (model.isNull()) throw OdError(eNullObjectId, OdString(u"the design has no model to draw"));

    ColorPalette palette = getColorPalette(db.get());
    fixupColorPalette(palette);
    OdColorRef colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = colorRef(palette[std::size_t(i)]);
    colors[255] = colorRef(model->getBackgroundColor());

    OdGiContextForDgDatabaseToExportPtr context = OdGiContextForDgDatabaseToExport::createObject();
    context->setDatabase(db.get());
    // A page is a plot only under a plot style table, in every format: a plot without one would
    // leave out of the SVG what the PNG and PDF show (a sheet's frame).
    context->setPlotGeneration(false);
    if (!options.plotStyleFile.empty()) {
        if (context->loadPlotStyleTable(OdString::fromUtf8(options.plotStyleFile)))
            context->setPlotGeneration(true);  // plot styles act on plots only
        else
            cadkit::warning(OdString::fromUtf8("the plot style table " + options.plotStyleFile +
                                               " was not loaded: the page is drawn without it"));
    }

    double paperW = 0, paperH = 0;
    db->getPaperSize(paperW, paperH);
    cadkit::gs::ExportOptions o;
    o.palette = colors;
    o.background = colors[255];
    o.cancelFlag = options.cancelFlag;
    o.pageWidth = paperW * kPointsPerMm;
    o.pageHeight = paperH * kPointsPerMm;
    // Pixels: the paper at 96 per inch, or its longer side at the size asked for.
    const double longer = std::max(o.pageWidth, o.pageHeight);
    const double scale = options.size > 0 && longer > 0 ? options.size / longer : 96.0 / 72.0;
    const double pw = std::round(o.pageWidth * scale), ph = std::round(o.pageHeight * scale);
    if (!(pw >= 1 && ph >= 1 && pw <= double(cadkit::gs::kMaxSide) && ph <= double(cadkit::gs::kMaxSide)) ||
        !(o.pageWidth >= 1 && o.pageHeight >= 1 && o.pageWidth <= double(cadkit::gs::kMaxSide) &&
          o.pageHeight <= double(cadkit::gs::kMaxSide)))
        throw OdError(eInvalidInput, OdString(u"the paper is too large or too small for the drawing devices"));
    o.pixelWidth = int(pw);
    o.pixelHeight = int(ph);
    // A model shown through no view is fitted to its extents; a view keeps its own field under
    // the page set-up.
    if (hideViewsShowingNothing(*db, *model))
        cadkit::warning(
            OdString(u"no visible view shows any of the model's elements: the model is drawn as a top "
                     u"view fitted to its extents"));
    const OdDgElementId viewId = firstVisibleViewOfModel(db.get(), modelId);
    if (viewId.isNull()) {
        o.zoomToExtents = true;
    } else {
        // A view whose camera or box is no usable one is replaced by the fitted top view: asked
        // of the view alone, so that the model is set up (its extents measured, its clip read)
        // only for the export itself.
        o.zoomToExtents = !viewCameraUsable(viewId);
    }
    if (viewId.isNull())
        if (const OdDgViewPtr shown = OdDgView::queryPtr(firstViewOfModel(db.get(), modelId).openElement().get()))
            context->setView(shown.get());

    try {
        switch (kind) {
            case Kind::svg: result.bytes = cadkit::gs::exportSvg(db.get(), context.get(), o); break;
            case Kind::pdf: result.bytes = cadkit::gs::exportPdf(db.get(), context.get(), o); break;
            case Kind::raster: result.bytes = cadkit::gs::exportRaster(db.get(), context.get(), o); break;
        }
    } catch (...) {
        context->setDatabase(nullptr);
        throw;
    }
    context->setDatabase(nullptr);
    return result;
}

}  // namespace

MyDgHostAppServices& MyDgHostAppServices::instance() {
    static OdStaticRxObject<MyDgHostAppServices> services;
    return services;
}

OdString MyDgHostAppServices::locateFile(const OdString& fileName, OdDgDatabase* database, int kind) {
    OdString found = OdDgHostAppServices::locateFile(fileName, database, kind);
    if (!found.isEmpty() || (kind != 4 && kind != 5) || fileName.isEmpty() || !database) return found;
    // The design's folder, joined with the name's last component: a reference or raster moved
    // with its design.
    const std::filesystem::path design(database->getFilename().toUtf8());
    const std::string candidate =
        (design.parent_path() / cadkit::PathPolicy::lastComponent(fileName).toUtf8()).string();
    return OdString::fromUtf8(cadkit::PathPolicy::resolve(OdString::fromUtf8(candidate)));
}

ConversionResult convert_dgn_to_svg(const std::string& path, const ConversionOptions& options) {
    return convert(Kind::svg, path, options);
}
ConversionResult convert_dgn_to_pdf(const std::string& path, const ConversionOptions& options) {
    return convert(Kind::pdf, path, options);
}
ConversionResult convert_dgn_to_raster(const std::string& path, const ConversionOptions& options) {
    return convert(Kind::raster, path, options);
}

unsigned countDesignModels(const std::string& given) {
    std::vector<std::string> ignored;
    WarningCapture capture(ignored);
    const std::filesystem::path path = std::filesystem::absolute(given);
    cadkit::FileAccessScope scope({path.parent_path().string()});
    OdDgDatabasePtr db = readDesign(path.string());
    unsigned n = 0;
    if (const OdDgModelTablePtr table = db->getModelTable())
        for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) ++n;
    return n;
}

void installConversionWarnings() {
    static std::once_flag once;
    std::call_once(once, [] {
        cadkit::setWarningSink([](const OdString& text) {
            if (tWarnings) tWarnings->push_back(text.toUtf8());
        });
    });
}

}  // namespace dgn
