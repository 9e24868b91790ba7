#include "export/layout_settings.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "cadkit/gs_device.h"
#include "cadkit/path_policy.h"
#include "export/model_view_setup.h"
#include "models/model_classes.h"
#include "views/view.h"

namespace dgn {
namespace {

constexpr double k = kPointsPerMm;

bool finitePoint(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

OdInt32 toInt(double v) {
    // Truncated toward zero; what no 32-bit value holds stops at the ends of the range.
    if (!(v == v)) return 0;
    return OdInt32(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

struct Ranges {
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    bool empty() const { return !(u1 > u0) && !(v1 > v0); }
};

// The points projected on the view plane of a camera.
Ranges project(const std::vector<OdGePoint3d>& points, const OdGePoint3d& position, const OdGePoint3d& target,
               const OdGeVector3d& up, OdGeVector3d& xAxis) {
    xAxis = (target - position).crossProduct(up).normal();
    Ranges r;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const OdGeVector3d d = points[i] - position;
        const double u = d.dotProduct(xAxis), v = d.dotProduct(up);
        if (i == 0) {
            r.u0 = r.u1 = u;
            r.v0 = r.v1 = v;
        } else {
            r.u0 = std::min(r.u0, u), r.u1 = std::max(r.u1, u);
            r.v0 = std::min(r.v0, v), r.v1 = std::max(r.v1, v);
        }
    }
    return r;
}

std::vector<OdGePoint3d> corners(const OdGeExtents3d& box) {
    std::vector<OdGePoint3d> out;
    const OdGePoint3d lo = box.minPoint(), hi = box.maxPoint();
    for (int i = 0; i < 8; ++i) out.emplace_back(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
    return out;
}

// Moves target and position by the centre of the ranges along the view plane's axes.
void moveToCentre(const Ranges& r, const OdGeVector3d& xAxis, const OdGeVector3d& up, OdGePoint3d& target,
                  OdGePoint3d& position) {
    const double cu = (r.u0 + r.u1) / 2, cv = (r.v0 + r.v1) / 2;
    OdGePoint3d t = target + xAxis * cu + up * cv;
    OdGePoint3d p = position + xAxis * cu + up * cv;
    double d = p.distanceTo(t);
    if (std::fabs(d) <= 1e-7) {
        t.z -= 1;
        d = p.distanceTo(t);
    }
    const double reach = t.asVector().length();
    if (reach > 1 && std::fabs(d / reach) <= 1e-7 && d > 0) {
        const double f = reach / d;
        p = OdGePoint3d(p.x * f, p.y * f, p.z * f);
    }
    target = t;
    position = p;
}

bool usableField(double w, double h) { return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0; }

// Steps 6, 7 and 10 of the page set-up for one view: its camera and field by plot type (the
// model's extents or sheet for the fits, the scale otherwise), the field taking the printable
// area's shape unless fitted, then the camera set with its target kept on the plane of the old
// one. With `aspect` the field is widened to that shape at last: the view of a page after the
// first is printed where the first one is. The field set is given back.
void placeView(OdGsView& view, const OdDgModel* model, int plotType, double s, bool fit, double PW, double PH,
               const double* aspect, double& FW, double& FH) {
    if (plotType == 2 && (!model || !model->isSheet())) plotType = 1;
    OdGePoint3d target = view.target(), position = view.position();
    const OdGeVector3d up = view.upVector();
    const OdGePoint3d referenceTarget = target;
    OdGeVector3d eye = position - target;
    FW = view.fieldWidth(), FH = view.fieldHeight();
    if (plotType == 0) {
        FW /= s;
        FH /= s;
    } else if (plotType == 1 || plotType == 2) {
        std::vector<OdGePoint3d> points;
        if (plotType == 1 && model) {
            OdGeExtents3d box;
            if (fittedExtents(*model, box)) points = corners(box);
        } else if (plotType == 2) {
            const OdDgSheetModelPtr sheet = OdDgSheetModel::queryPtr(model);
            if (sheet.isNull()) throw OdError_NotThatKindOfClass(model->isA(), OdDgSheetModel::desc());
            for (const OdGePoint3d& p : sheet->getSheetCorners()) points.push_back(p);
        }
        if (!points.empty()) {
            OdGeVector3d xAxis;
            const Ranges r = project(points, position, target, up, xAxis);
            if (!r.empty()) {
                double nw, nh;
                if (plotType == 1) {
                    nw = 1.05 * (r.u1 - r.u0);
                    nh = 1.05 * (r.v1 - r.v0);
                } else {
                    Ranges a = project({points[0], points[1]}, position, target, up, xAxis);
                    Ranges b = project({points[0], points[3]}, position, target, up, xAxis);
                    nw = std::hypot(a.u1 - a.u0, a.v1 - a.v0);
                    nh = std::hypot(b.u1 - b.u0, b.v1 - b.v0);
                }
                // A sheet or box of no width on one axis keeps the view's field there.
                if (!(nw > 0)) nw = FW;
                if (!(nh > 0)) nh = FH;
                moveToCentre(r, xAxis, up, target, position);
                eye = position - target;
                FW = nw;
                FH = nh;
            }
        }
    }
    if (!usableField(FW, FH)) FW = view.fieldWidth(), FH = view.fieldHeight();
    // The field widened on one axis to a shape (width over height).
    const auto widenTo = [&FW, &FH](double shape) {
        if (FW / FH < shape)
            FW = FH * shape;
        else
            FH = FW / shape;
    };
    // The field takes the printable area's shape, so that filling the area does not stretch the
    // drawing.
    if (!fit && PW > 0 && PH > 0) widenTo(PW / PH);
    if (aspect && *aspect > 0 && std::isfinite(*aspect) && usableField(FW, FH)) widenTo(*aspect);

    // 10. The camera, its target kept on the plane of the old one.
    if (finitePoint(target) && finitePoint(position) && !eye.isZeroLength()) {
        const OdGeVector3d n = eye.normal();
        const OdGePoint3d onPlane = target - n * (target - referenceTarget).dotProduct(n);
        view.setView(onPlane + eye, onPlane, up, FW, FH,
                     view.isPerspective() ? OdGsView::kPerspective : OdGsView::kParallel);
    }
}

// The model a device view shows through its DGN view; null when it names none.
OdDgModelPtr modelOfView(const OdGsView& view) {
    const OdDgElementId objectId(view.clientViewInfo().viewportObjectId);
    if (objectId.isNull()) return OdDgModelPtr();
    const OdDgViewPtr dgView = OdDgView::queryPtr(objectId.openElement().get());
    if (dgView.isNull()) return OdDgModelPtr();
    return OdDgModel::queryPtr(dgView->getModelId().openElement().get());
}

// The views of the device that are no reference attachment's: a page's main view each.
std::vector<OdGsView*> mainViews(OdGsDevice& device) {
    std::vector<OdGsView*> views;
    for (int i = 0; i < device.numViews(); ++i)
        if (!isReferenceView(*device.viewAt(i))) views.push_back(device.viewAt(i));
    return views;
}

}  // namespace

OdDgElementId activeOrDefaultModel(OdDgDatabase& db) {
    OdDgElementId id = db.getActiveModelId();
    if (id.isNull()) id = db.getDefaultModelId();
    return id;
}

void applyLayoutSettings(OdGsDCRect& clipBox, OdGsDevice& device, OdDgDatabase& db) {
    if (device.numViews() < 1) throw OdError(eInvalidInput, OdString(u"a page set-up needs a view on the device"));
    // 1. The device view that shows a DGN view of a model.
    OdGsView* view = nullptr;
    OdGsView* fallback = nullptr;
    OdDgViewPtr dgView;
    OdDgModelPtr model;
    for (int i = 0; i < device.numViews(); ++i) {
        view = device.viewAt(i);
        // A reference attachment's view follows the view it shows over.
        if (isReferenceView(*view)) continue;
        fallback = view;
        OdDgElementId objectId(view->clientViewInfo().viewportObjectId);
        if (objectId.isNull()) continue;
        const OdDgElementPtr element = objectId.openElement();
        if (element.isNull()) continue;
        dgView = OdDgView::queryPtr(element.get());
        if (dgView.isNull()) continue;
        model = OdDgModel::queryPtr(dgView->getModelId().openElement().get());
        break;
    }
    if (dgView.isNull()) view = fallback ? fallback : device.viewAt(device.numViews() - 1);
    const std::vector<OdGsView*> following = referenceViewsOver(device, *view);
    // The other pages' main views (a PDF's further open views) and theirs, taken before any moves.
    std::vector<std::pair<OdGsView*, std::vector<OdGsView*>>> otherPages;
    for (OdGsView* other : mainViews(device))
        if (other != view) otherPages.emplace_back(other, referenceViewsOver(device, *other));
    if (model.isNull()) {
        // No view shows a model: the fits measure the model the device draws, the active one.
        model = OdDgModel::queryPtr(activeOrDefaultModel(db).openElement().get());
    }

    // 2. The page set-up.
    int plotType = db.getPlotType();
    if (plotType == 2 && (model.isNull() || !model->isSheet())) plotType = 1;
    const bool fit = plotType == 1 || plotType == 2;
    bool centred = db.getPlotOptionFlag();
    double ox = 0, oy = 0, T = 0, B = 0, L = 0, R = 0, W = 0, H = 0;
    db.getPlotOrigin(ox, oy);
    db.getMargins(T, B, L, R);
    db.getPaperSize(W, H);
    const int rotation = db.getPlotRotation();

    // 3. Margins and origin turned with the paper.
    if (rotation == 1) {
        const double t = T;
        T = R, R = B, B = L, L = t;
        std::swap(ox, oy);
    } else if (rotation == 2) {
        std::swap(T, B);
        std::swap(L, R);
    } else if (rotation == 3) {
        const double t = T;
        T = L, L = B, B = R, R = t;
        std::swap(ox, oy);
    }

    // 4. Scale.
    double s = 1.0;
    if (db.getUseStandardScale()) {
        s = db.getStandardScale();
    } else {
        double num = 1.0, den = 1.0;
        db.getCustomScale(num, den);
        s = num / den;
    }
    if (!(std::fabs(s) > 1e-10) || !std::isfinite(s)) s = 1.0;

    // 5. Printable area.
    const double m = W - R, t = H - T;
    const double PW = m - L, PH = t - B;
    const OdGsDCRect printable(toInt(L * k), toInt(W * k - R * k), toInt(B * k), toInt(H * k - T * k));

    // 6, 7, 10. The camera and field by plot type; a fit is centred.
    if (fit) centred = true;
    double FW = 0, FH = 0;
    placeView(*view, model.get(), plotType, s, fit, PW, PH, nullptr, FW, FH);

    // 11. Printed size.
    double fx = PW / FW, fy = PH / FH;
    if (fit) fx = fy = std::min(fx, fy);
    const double PWd = fx * FW, PHd = fy * FH;

    // 12, 13. The printed area on the paper, in millimetres with y up: against the top left of
    // the printable area (codes 1 and 2: its bottom right), moved by the plot origin, and by half
    // the room left when centred, towards the middle.
    const bool turned = rotation == 1 || rotation == 2;
    const double sx = centred ? (PW - PWd) * 0.5 : 0.0, sy = centred ? (PH - PHd) * 0.5 : 0.0;
    double c, m2, o, t2;
    if (turned) {
        m2 = W - R - sx - ox;
        c = m2 - PWd;
        o = B + sy + oy;
        t2 = o + PHd;
    } else {
        c = L + sx + ox;
        m2 = c + PWd;
        t2 = H - T - sy - oy;
        o = t2 - PHd;
    }

    // 14. The clip rectangle: the printed area in whole points, measured from its anchored corner,
    // within the printable area.
    OdGsDCRect clip;
    if (turned) {
        clip.m_max.x = toInt(m2 * k);
        clip.m_max.y = toInt(t2 * k);
        clip.m_min.x = toInt(clip.m_max.x - PWd * k);
        clip.m_min.y = toInt(clip.m_max.y - PHd * k);
    } else {
        clip.m_min.x = toInt(c * k);
        clip.m_min.y = toInt(o * k);
        clip.m_max.x = toInt(PWd * k + clip.m_min.x);
        clip.m_max.y = toInt(PHd * k + clip.m_min.y);
    }
    clip.m_min.x = std::max(clip.m_min.x, printable.m_min.x);
    clip.m_min.y = std::max(clip.m_min.y, printable.m_min.y);
    clip.m_max.x = std::min(clip.m_max.x, printable.m_max.x);
    clip.m_max.y = std::min(clip.m_max.y, printable.m_max.y);
    if (clip.m_max.x <= clip.m_min.x || clip.m_max.y <= clip.m_min.y) clip = printable;  // moved off the paper

    // 15.
    view->setViewport(OdGePoint2d(0, 0), OdGePoint2d(1, 1));

    // 16. The device's output rectangle; codes 2 and 3 turn it by exchanging its corners.
    const OdInt32 xa = toInt(c * k), xb = toInt(m2 * k);
    const OdInt32 ya = toInt(o * k), yb = toInt(t2 * k);
    OdGsDCRect out = rotation == 2 || rotation == 3 ? OdGsDCRect(xb, xa, yb, ya) : OdGsDCRect(xa, xb, ya, yb);

    auto* ours = dynamic_cast<cadkit::gs::Device*>(&device);
    double lineweightScale = 0;
    if (ours && ours->output() == cadkit::gs::Output::bitmap) {
        // The paper fills the bitmap's page, y down from its top.
        const OdGsDCRect page = device.outputRect();
        const double pw = std::fabs(double(page.m_max.x) - page.m_min.x);
        const double ph = std::fabs(double(page.m_max.y) - page.m_min.y);
        const double px = W > 0 ? pw / (W * k) : 1, py = H > 0 ? ph / (H * k) : 1;
        auto toPixels = [&](const OdGsDCRect& r) {
            return OdGsDCRect(toInt(r.m_min.x * px), toInt(r.m_max.x * px), toInt(ph - r.m_min.y * py),
                              toInt(ph - r.m_max.y * py));
        };
        out = toPixels(out);
        clip = toPixels(clip);
        lineweightScale = std::min(px, py);
        view->setLineweightToDcScale(lineweightScale);
    }
    followMainView(*view, following);

    // The pages after the first are printed where the first one is: each main view placed by the
    // same plot type and scale, its field widened to the printed area's shape so that it is not
    // stretched onto it, and its attachments' views following it. A page that cannot be placed
    // keeps its view, told in a warning.
    const double printedShape = PWd / PHd;
    for (const auto& [page, pageFollowing] : otherPages) {
        try {
            OdDgModelPtr pageModel = modelOfView(*page);
            if (pageModel.isNull()) pageModel = model;
            double pageW = 0, pageH = 0;
            placeView(*page, pageModel.get(), plotType, s, fit, PW, PH, &printedShape, pageW, pageH);
        } catch (const OdError& e) {
            cadkit::warning(OdString(u"a page's view was not placed on the paper: ") + e.description());
            continue;
        }
        page->setViewport(OdGePoint2d(0, 0), OdGePoint2d(1, 1));
        if (lineweightScale > 0) page->setLineweightToDcScale(lineweightScale);
        followMainView(*page, pageFollowing);
    }
    device.onSize(out);
    clipBox = clip;
}

std::vector<OdGeExtents3d> elementBoxes(const OdDgModel& model) {
    std::vector<OdGeExtents3d> boxes;
    for (OdDgElementIteratorPtr it = model.createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdGeExtents3d box;
        try {
            const OdDgElementPtr element = it->currentId().openElement();
            if (!element || element->getGeomExtents(box) != eOk || !box.isValidExtents()) continue;
        } catch (const OdError&) {
            continue;
        }
        if (finitePoint(box.minPoint()) && finitePoint(box.maxPoint())) boxes.push_back(box);
    }
    return boxes;
}

namespace {

// Beyond this a coordinate can be drawn by no renderer: the fit leaves it out as they do.
constexpr double kDrawableRange = 1e15;

bool withinRange(const OdGeExtents3d& box) {
    for (const OdGePoint3d& p : {box.minPoint(), box.maxPoint()})
        if (!(std::fabs(p.x) <= kDrawableRange && std::fabs(p.y) <= kDrawableRange && std::fabs(p.z) <= kDrawableRange))
            return false;
    return true;
}

}  // namespace

namespace {

// The extents measured within one exporter call, by model.
struct MeasuredExtents : cadkit::gs::ExportCallStore {
    struct Measure {
        OdDbStub* model;
        OdResult result;
        OdGeExtents3d box;
    };
    std::vector<Measure> measures;
};

}  // namespace

OdResult modelExtents(const OdDgModel& model, OdGeExtents3d& box) {
    std::unique_ptr<cadkit::gs::ExportCallStore>* slot = cadkit::gs::exportCallStore();
    OdDbStub* const id = static_cast<OdDbStub*>(model.elementId());
    if (!slot || !id) return model.getGeomExtents(box);
    if (!*slot) *slot = std::make_unique<MeasuredExtents>();
    auto* measured = dynamic_cast<MeasuredExtents*>(slot->get());
    if (!measured) return model.getGeomExtents(box);
    for (const MeasuredExtents::Measure& m : measured->measures)
        if (m.model == id) {
            box = m.box;
            return m.result;
        }
    const OdResult result = model.getGeomExtents(box);
    measured->measures.push_back({id, result, box});
    return result;
}

bool fittedExtents(const OdDgModel& model, OdGeExtents3d& box) {
    if (modelExtents(model, box) == eOk && box.isValidExtents() && withinRange(box)) return true;
    OdGeExtents3d kept;
    for (const OdGeExtents3d& b : elementBoxes(model))
        if (withinRange(b)) kept.addExt(b);
    if (kept.isValidExtents()) {
        box = kept;
        return true;
    }
    return modelExtents(model, box) == eOk && box.isValidExtents() && finitePoint(box.minPoint()) &&
           finitePoint(box.maxPoint());
}

void zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice& device, OdDgDatabase& db, bool noMargin) {
    device.onSize(outputRect);
    const OdDgElementId modelId = activeOrDefaultModel(db);
    if (modelId.isNull()) throw OdError(eNullObjectId);
    const OdDgModelPtr model = OdDgModel::queryPtr(modelId.openElementOrThrow().get());
    if (model.isNull()) throw OdError(eNullObjectId);
    if (device.numViews() < 1) return;
    // Every view that is no reference attachment's is a page's main view (a PDF's open views each
    // have one): each is fitted, its attachments' views following it. Their followers are taken
    // before any moves.
    std::vector<std::pair<OdGsView*, std::vector<OdGsView*>>> pages;
    for (OdGsView* view : mainViews(device)) pages.emplace_back(view, referenceViewsOver(device, *view));
    if (pages.empty()) pages.emplace_back(device.viewAt(device.numViews() - 1), std::vector<OdGsView*>());
    OdGeExtents3d box;
    if (!fittedExtents(*model, box)) return;  // nothing to fit: the views stay as they were set up
    const std::vector<OdGePoint3d> points = corners(box);
    // The field takes the rectangle's shape, so that the drawing is not stretched onto it.
    const double rw = std::fabs(double(outputRect.m_max.x) - outputRect.m_min.x);
    const double rh = std::fabs(double(outputRect.m_max.y) - outputRect.m_min.y);
    const double g = noMargin ? 1.0 : 1.1;
    for (const auto& [view, following] : pages) {
        const OdGePoint3d position = view->position(), target = view->target();
        const OdGeVector3d up = view->upVector();
        OdGeVector3d xAxis;
        const Ranges r = project(points, position, target, up, xAxis);
        const double cu = (r.u0 + r.u1) / 2, cv = (r.v0 + r.v1) / 2;
        const OdGeVector3d shift = xAxis * cu + up * cv;
        double w = g * (r.u1 - r.u0), h = g * (r.v1 - r.v0);
        if (!(w > 0) && !(h > 0)) w = h = 1;
        if (rw > 0 && rh > 0) {
            const double aspect = rw / rh;
            if (!(w > 0) || w < h * aspect)
                w = h * aspect;
            else
                h = w / aspect;
        }
        if (!usableField(w, h)) continue;
        view->setView(position + shift, target + shift, up, w, h,
                      view->isPerspective() ? OdGsView::kPerspective : OdGsView::kParallel);
        followMainView(*view, following);
    }
}

}  // namespace dgn
