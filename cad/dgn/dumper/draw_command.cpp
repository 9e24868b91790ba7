// dgn-inspect draw: a model drawn through the recorder as a device draws it, written as a drawing
// log or rendered to SVG, PNG or PDF in the same run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/gs_device.h"
#include "cadkit/path_policy.h"
#include "cadkit/render.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "draw/context.h"
#include "export/layout_helper.h"
#include "export/model_view_setup.h"
#include "models/model_classes.h"
#include "tables/color_table.h"
#include "views/view.h"
#include "views/view_group.h"

namespace dgn::inspect {
namespace {

OdStaticRxObject<OdDgHostAppServices> gDrawServices;

OdUInt32 rgbOfWord(OdUInt32 word) {
    const OdCmEntityColor c = dgn::entityColorOfWord(word);
    return (OdUInt32(c.red()) << 16) | (OdUInt32(c.green()) << 8) | c.blue();
}

// The view whose display flags the drawing follows (whether fills show, for one): the first view
// of the model's view group, else of the first view group that has a view; null when none.
OdDgViewPtr displayView(OdDgDatabase* db, const OdDgModel* model) {
    OdDgViewGroupTablePtr groups = db->getViewGroupTable();
    if (!groups) return OdDgViewPtr();
    OdDgViewPtr fallback;
    for (OdDbStub* stub : groups->memberIds()) {
        const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(OdDgElementId(stub).openElement().get());
        if (!group) continue;
        const OdDgElementIteratorPtr it = group->createIterator();
        if (it->isDone()) continue;
        const OdDgViewPtr view = OdDgView::queryPtr(it->currentId().openElement().get());
        if (!view) continue;
        if (group->getModelId() == model->elementId()) return view;
        if (!fallback) fallback = view;
    }
    return fallback;
}

// A top view of the model's extents with a 5 % margin on an A4 page turned to the drawing's
// shape, the database's palette (white fixed up against a white background) and the model's
// background. False when the model has no valid extents (the renderer then fits the log).
bool modelView(OdDgDatabase* db, const OdDgModel* model, cadkit::record::LogView& view) {
    OdGeExtents3d box;
    if (model->getGeomExtents(box) != eOk || !box.isValidExtents()) return false;
    // Damaged ranges can put the box where no camera distance is a number apart from its target:
    // the renderer then fits the drawing itself.
    for (const OdGePoint3d& p : {box.minPoint(), box.maxPoint()})
        if (!(std::fabs(p.x) < 1e100 && std::fabs(p.y) < 1e100 && std::fabs(p.z) < 1e100)) return false;
    dgn::ColorPalette palette = dgn::getColorPalette(db);
    dgn::fixupColorPalette(palette);
    view.palette.clear();
    for (OdUInt32 word : palette) view.palette.push_back(rgbOfWord(word));
    view.background = rgbOfWord(model->getBackgroundColor());
    const OdGePoint3d c = box.center();
    view.target = c;
    view.position = c + OdGeVector3d::kZAxis * std::max(1.0, std::fabs(c.z));
    view.up = OdGeVector3d::kYAxis;
    double w = box.maxPoint().x - box.minPoint().x, h = box.maxPoint().y - box.minPoint().y;
    const double side = std::max(std::max(w, h), 1e-9);
    w = std::max(w, side * 1e-3) * 1.1;
    h = std::max(h, side * 1e-3) * 1.1;
    const bool landscape = w > h;
    view.pageWidth = landscape ? 842 : 595;
    view.pageHeight = landscape ? 595 : 842;
    // The field takes the page's shape, so that the drawing keeps its own.
    const double pageAspect = view.pageWidth / view.pageHeight;
    if (w / h > pageAspect)
        h = w / pageAspect;
    else
        w = h * pageAspect;
    view.fieldWidth = w;
    view.fieldHeight = h;
    view.rect[0] = 0;
    view.rect[1] = 0;
    view.rect[2] = view.pageWidth;
    view.rect[3] = view.pageHeight;
    return true;
}

// What draws, in the order the export's device draws its views: null for the model's own drawing,
// else a reference attachment that the export's set-up took into a view of its own (a 2D model's,
// under the model for those ordered before it, over it for the others). The drawing keeps its own
// camera; only the layers are the export's. A set-up that fails leaves the model drawing alone,
// told in a warning.
std::vector<OdDgElementId> exportLayers(OdDgDatabase* db, const OdDgModel& model, OdGiContextForDgDatabase& context) {
    const OdGsDevicePtr scratch = cadkit::gs::createDevice(cadkit::gs::Output::log);
    std::vector<OdDgElementId> layers;
    try {
        const dgn::ModelViewSetup setup = dgn::setupDeviceForModelView(
            model.elementId(), dgn::firstVisibleViewOfModel(db, model.elementId()), scratch.get(), &context);
        for (int i = 0; i < scratch->numViews(); ++i) {
            const OdGsView* view = scratch->viewAt(i);
            if (view == setup.mainView.get())
                layers.push_back(OdDgElementId());
            else if (dgn::isReferenceView(*view))
                layers.push_back(OdDgElementId(view->clientViewInfo().viewportObjectId));
        }
    } catch (const OdError& e) {
        cadkit::warning(OdString(u"the model's views were not set up (") + e.description() +
                        OdString(u"): the model is drawn alone"));
        layers.clear();
    }
    if (std::find(layers.begin(), layers.end(), OdDgElementId()) == layers.end()) layers.push_back(OdDgElementId());
    return layers;
}

// One record as a line of a log.
std::string recordLine(cadkit::record::Record&& record) {
    cadkit::record::GiLog one;
    one.records().push_back(std::move(record));
    std::string text = one.toText();
    return text.substr(text.find('\n') + 1);
}

}  // namespace

int draw(const Args& args) {
    if (args.size() < 3 || args.size() > 4) return 1;
    const std::string& option = args[0];
    const std::string& out = args[1];
    bool asLog = false;
    cadkit::render::Format format = cadkit::render::Format::svg;
    if (option == "--log")
        asLog = true;
    else if (option == "--svg")
        format = cadkit::render::Format::svg;
    else if (option == "--png")
        format = cadkit::render::Format::png;
    else if (option == "--pdf")
        format = cadkit::render::Format::pdf;
    else
        return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[2], gDrawServices, db)) return code;
    // Drawing looks for files too (material maps): the design's folder stays the one root.
    cadkit::FileAccessScope scope({std::filesystem::absolute(args[2]).parent_path().string()});
    const OdDgModelPtr model = findModel(db.get(), args.size() == 4 ? args[3] : std::string());
    if (!model) {
        std::fprintf(stderr, "dgn-inspect: %s: no model %s\n", args[2].c_str(),
                     args.size() == 4 ? args[3].c_str() : "to draw");
        return 2;
    }

    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    const OdDgViewPtr shown = displayView(db.get(), model.get());
    if (shown) context.setView(shown.get());
    cadkit::record::LogView view;
    const bool hasView = modelView(db.get(), model.get(), view);
    cadkit::record::RecorderOptions options;
    // Pictures carry their pixels to the renderers, as a device's drawing does.
    options.imagePixels = !asLog;
    if (hasView) static_cast<cadkit::record::LogCamera&>(options.view) = view;

    std::ofstream file;
    std::vector<cadkit::record::Record> records;
    std::function<void(cadkit::record::Record &&)> sink;
    if (asLog) {
        file.open(out, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "dgn-inspect: cannot write %s\n", out.c_str());
            return 2;
        }
        file << cadkit::record::GiLog::kHeader << '\n';
        // The log goes to the file as it is made, so that a large drawing is never held whole.
        sink = [&file](cadkit::record::Record&& r) { file << recordLine(std::move(r)); };
    } else {
        sink = [&records](cadkit::record::Record&& r) { records.push_back(std::move(r)); };
    }
    if (hasView) sink(cadkit::record::viewRecord(view));

    // An element that throws is told in the log as a device tells it, and the next one draws.
    int failures = 0;
    cadkit::record::GiRecorder* drawing = nullptr;
    const dgn::ElementDrawFailureSink previous =
        dgn::setElementDrawFailureSink([&](const OdDgElementId& id, const OdDgElement*, const OdError& e) {
            ++failures;
            if (!drawing) return;
            char handle[32];
            std::snprintf(handle, sizeof handle, "%llX", static_cast<unsigned long long>(OdUInt64(id.getHandle())));
            drawing->log()
                .add(1, "error")
                .put("code", cadkit::record::Value::integer(e.code()))
                .put("description", cadkit::record::Value::string(e.description()))
                .put("h", cadkit::record::Value::word(handle));
        });
    // The model draws only inside its view's clip polygon, as on a device; so do the attachments
    // in views of their own, which take the clips of the model's.
    OdGiClipBoundary clip;
    const bool clipped = shown && dgn::viewClipBoundary(*shown, clip);
    bool finished = true;
    for (const OdDgElementId& layer : exportLayers(db.get(), *model, context)) {
        cadkit::record::RecorderOptions layerOptions = options;
        OdDgElementPtr drawable(model.get());
        if (!layer.isNull()) {
            // An attachment in a view of its own draws where that view is the viewport.
            layerOptions.view.viewportObjectId = static_cast<OdDbStub*>(layer);
            drawable = layer.openElement();
            if (!drawable) continue;
        }
        cadkit::record::GiRecorder recorder(&context, layerOptions);
        recorder.log().streamTo(sink);
        drawing = &recorder;
        if (clipped) recorder.viewportDraw().geometry().pushClipBoundary(&clip);
        finished = recorder.drawCatching(drawable.get());
        if (clipped) recorder.viewportDraw().geometry().popClipBoundary();
        drawing = nullptr;
        recorder.log().flush();
        if (!finished) break;
    }
    dgn::setElementDrawFailureSink(previous);
    context.setDatabase(nullptr);

    if (asLog) {
        if (!file.flush()) {
            std::fprintf(stderr, "dgn-inspect: cannot write %s\n", out.c_str());
            return 2;
        }
    } else {
        if (const int rc = writeRenderedPicture(records, format, out)) return rc;
    }
    std::printf("model number=%u name=\"%s\" drawn%s%s", model->getModelNumber(), model->getName().toUtf8().c_str(),
                finished ? "" : " cancelled", failures ? "" : "\n");
    if (failures) std::printf(" errors=%d\n", failures);
    if (db->isPartiallyLoaded()) std::printf("partial\n");
    return readStatus(db.get());
}

int writeRenderedPicture(const std::vector<cadkit::record::Record>& records, cadkit::render::Format format,
                         const std::string& out) {
    std::string bytes;
    try {
        cadkit::render::RenderOptions renderOptions;
        renderOptions.warning = [](const std::string& w) { std::fprintf(stderr, "dgn-inspect: %s\n", w.c_str()); };
        bytes = cadkit::render::renderRecords(records, format, renderOptions);
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: the drawing did not render: %s\n", e.description().toUtf8().c_str());
        return 3;
    }
    std::ofstream picture(out, std::ios::binary | std::ios::trunc);
    if (!picture.write(bytes.data(), std::streamsize(bytes.size())) || !picture.flush()) {
        std::fprintf(stderr, "dgn-inspect: cannot write %s\n", out.c_str());
        return 2;
    }
    return 0;
}

}  // namespace dgn::inspect
