// How raster attachments and their frames draw and measure: the framed test, the placement, the
// clip boundary, the bitonal colours, the extents; a frame finds its attachment through an index
// of its model.
//
// Several clip components combine as the union of their areas within the image; masks (which
// need a clip) take their union out of it. The boundary goes to the geometry in the kit's u/v
// units: pixels from the origin along u and v, y up from the bottom row as the components store it.

#include <cmath>
#include <cstdio>
#include <map>

#include "cadkit/ge_polygons.h"
#include "cadkit/path_policy.h"
#include "cadkit/gi_vectorizer.h"
#include "raster/raster_classes.h"
#include "../database/database.h"
#include "../database/database_impl.h"
#include "../draw/context.h"
#include "../models/model_classes.h"
#include "../views/view.h"

namespace {

using cadkit::ge::Contour;
using cadkit::ge::Contours;
using cadkit::ge::PolygonClipper;

OdGeVector3d turned(const OdGeVector3d& a, bool left) {
    return left ? OdGeVector3d(-a.y, a.x, a.z) : OdGeVector3d(a.y, -a.x, a.z);
}

bool finitePoint(const OdGePoint2d& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= cadkit::ge::kMaxCoordinate &&
           std::fabs(p.y) <= cadkit::ge::kMaxCoordinate;
}

// The region of one stored boundary, outer contours anticlockwise; empty for fewer than three
// usable points.
Contours regionOf(const PolygonClipper& clipper, const std::vector<OdGePoint2d>& points) {
    Contour c;
    for (const OdGePoint2d& p : points)
        if (finitePoint(p)) c.points.push_back(p);
    if (c.points.size() < 3) return {};
    try {
        return clipper.simplified({c});
    } catch (const OdError&) {
        return {};
    }
}

Contours unionOf(const PolygonClipper& clipper, const std::vector<Contours>& parts) {
    Contours all;
    for (const Contours& part : parts) all.insert(all.end(), part.begin(), part.end());
    if (all.empty()) return {};
    // Outer contours anticlockwise and holes clockwise: the non-zero rule of the simplification
    // gives the union.
    return clipper.simplified(all);
}

// The attachment's frame index of one model: frame handle to attachment, rebuilt when the
// model's element lists change.
class FrameIndex : public OdRxObject {
public:
    struct Entry {
        OdUInt64 graphicGeneration = ~OdUInt64(0), controlGeneration = ~OdUInt64(0);
        std::map<OdUInt64, OdDbStub*> attachmentByFrame;
    };
    std::map<const void*, Entry> byModel;
};

const OdString kFrameIndexKey(u"dgn.rasterFrameIndex");

void indexList(const dgn::ElementIdList& ids, std::map<OdUInt64, OdDbStub*>& out) {
    for (OdDbStub* stub : ids) {
        const OdDgElementId id(stub);
        OdDgElementPtr e;
        try {
            e = id.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            continue;
        }
        if (!e || e->getElementType() != static_cast<OdUInt32>(dgn::raster::kAttachmentType)) continue;
        const auto* a = OdDgRasterAttachmentHeader::queryPtr(e.get()).get();
        if (!a) continue;
        const OdDgElementId frame = a->getRasterFrameId();
        if (!frame.isNull()) out.emplace(OdUInt64(frame.getHandle()), stub);
    }
}

OdDgElementId attachmentOfFrame(const OdDgRasterFrame* frame) {
    OdDgDatabase* db = OdDgDatabase::cast(static_cast<OdRxObject*>(frame->impl()->database())).get();
    if (!db || !db->impl()) return OdDgElementId();
    // The frame's model: the first owner up the chain that is a model.
    OdDgModelPtr model;
    OdDgElementId owner = frame->ownerId();
    for (int depth = 0; depth < 64 && !owner.isNull(); ++depth) {
        OdDgElementPtr e;
        try {
            e = owner.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            break;
        }
        if (!e) break;
        model = OdDgModel::queryPtr(e.get());
        if (model) break;
        owner = e->ownerId();
    }
    if (!model) return OdDgElementId();
    auto& map = db->impl()->objectMap;
    auto found = map.find(kFrameIndexKey);
    if (found == map.end() || !dynamic_cast<FrameIndex*>(found->second.get()))
        found =
            map.insert_or_assign(kFrameIndexKey, OdRxObjectPtr(OdRxObjectImpl<FrameIndex>::createObject().get())).first;
    auto* index = static_cast<FrameIndex*>(found->second.get());
    const CDGModel* data = model->modelImpl();
    FrameIndex::Entry& entry = index->byModel[data];
    if (entry.graphicGeneration != data->graphicIds.generation() ||
        entry.controlGeneration != data->controlIds.generation()) {
        entry.attachmentByFrame.clear();
        indexList(data->graphicIds, entry.attachmentByFrame);
        indexList(data->controlIds, entry.attachmentByFrame);
        entry.graphicGeneration = data->graphicIds.generation();
        entry.controlGeneration = data->controlIds.generation();
    }
    const auto at = entry.attachmentByFrame.find(OdUInt64(frame->elementId().getHandle()));
    return at == entry.attachmentByFrame.end() ? OdDgElementId() : OdDgElementId(at->second);
}

// What one drawing of an attachment is given: the frame's view-independent property stands in
// for the attachment's own when a frame draws it.
struct DrawParameters {
    bool fromFrame = false;
    bool viewIndependent = false;
};

void drawAttachment(const OdDgRasterAttachmentHeader* a, OdGiViewportDraw* draw, const DrawParameters& p) {
    if (!p.fromFrame && a->isFramed()) return;
    const auto* context = dynamic_cast<OdGiContextForDgDatabase*>(draw->context());
    if (const OdDgView* view = context ? context->getView() : nullptr) {
        const OdUInt16 index = view->getIndex();
        if (index < 8 && !a->isShownInView(index + 1u)) return;
    }
    const OdGiRasterImagePtr image = a->getImage();
    if (!image) return;
    OdGePoint3d origin;
    OdGeVector3d u, v;
    a->getPlacement(origin, u, v);
    if (p.viewIndependent) {
        const OdGeMatrix3d eyeToWorld = draw->viewport().getEyeToWorldTransform();
        u = eyeToWorld * u;
        v = eyeToWorld * v;
    }
    const OdGiRasterImage* drawn = image.get();
    OdGiBitonalRasterTransformer bitonal;
    const bool transparent = a->getTransparent();
    if (image->numColors() == 2) {
        OdUInt32 fg = a->getForegroundColor(), bg = a->getBackgroundColor();
        if (a->getInvert()) std::swap(fg, bg);
        bitonal.setOriginal(image.get());
        bitonal.setColors(fg, bg, transparent);
        drawn = &bitonal;
    }
    std::vector<OdGePoint2d> boundary;
    const ERasterReference* raster = a->rasterImpl();
    if (a->getClipEnabled() && !raster->cutClipTold && raster->hasCutClip()) {
        raster->cutClipTold = true;
        char text[128];
        std::snprintf(text, sizeof text,
                      "raster attachment h=%llX has a clip whose point count passes its record: it clips nothing",
                      static_cast<unsigned long long>(OdUInt64(a->elementId().getHandle())));
        cadkit::warning(OdString::fromUtf8(text));
    }
    if (a->getClipEnabled()) {
        boundary = a->clipBoundary(image->pixelWidth(), image->pixelHeight());
        // The masks cover all that the clip shows.
        if (boundary.size() == 1) return;
    }
    draw->geometry().image(origin, u, v, drawn, boundary.empty() ? nullptr : boundary.data(),
                           static_cast<OdUInt32>(boundary.size()), transparent, 50.0, 50.0, 0.0);
}

OdResult attachmentExtents(const OdDgRasterAttachmentHeader* a, OdGeExtents3d& extents, bool fromFrame) {
    if (!fromFrame && a->isFramed()) return eOk;
    OdGePoint3d origin;
    OdGeVector3d u, v;
    a->getPlacement(origin, u, v);
    const OdGiRasterImagePtr image = a->getImage();
    if (!image) {
        extents = OdGeExtents3d(origin, origin);
        return eOk;
    }
    const OdGeVector3d U = u * double(image->pixelWidth()), V = v * double(image->pixelHeight());
    OdGeExtents3d box;
    for (const OdGePoint3d& q : {origin, origin + U, origin + V, origin + U + V}) box.addPoint(q);
    extents = box;
    return eOk;
}

}  // namespace

bool OdDgRasterAttachmentHeader::isFramed() const { return !getDrawIfFramed() && !getRasterFrameId().isNull(); }

void OdDgRasterAttachmentHeader::getPlacement(OdGePoint3d& origin, OdGeVector3d& u, OdGeVector3d& v) const {
    const dgn::raster::GeoFields g = geo();
    origin = g.origin;
    u = g.u;
    v = g.v;
    double sx = 1.0, sy = 1.0;
    if (const OdGiRasterImagePtr image = getImage()) {
        sx = g.extent.x / double(image->pixelWidth());
        sy = g.extent.y / double(image->pixelHeight());
    }
    // A zero extent would leave the vectors without length; they keep the unit step then.
    if (!(std::fabs(sx) > 0.0) || !std::isfinite(sx)) sx = 1.0;
    if (!(std::fabs(sy) > 0.0) || !std::isfinite(sy)) sy = 1.0;
    if (u.length() <= 1e-10) u = v.length() > 1e-10 ? turned(v * (sx / sy), false) : OdGeVector3d(sx, 0, 0);
    if (v.length() <= 1e-10) v = turned(u * (sy / sx), true);
}

std::vector<OdGePoint2d> OdDgRasterAttachmentHeader::clipBoundary(OdUInt32 width, OdUInt32 height, double* area) const {
    if (area) *area = 0.0;
    const ERasterReference* raster = rasterImpl();
    const auto clips = raster->clipComponents(false);
    if (clips.empty() || width == 0 || height == 0) return {};
    PolygonClipper clipper;
    const Contours rect = {Contour{{{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}}}};
    std::vector<Contours> parts;
    for (const OdDgElementPtr& e : clips) {
        const Contours r = regionOf(clipper, static_cast<const ERasterRefCompClip*>(e->impl())->boundary);
        if (!r.empty()) parts.push_back(r);
    }
    Contours shown;
    try {
        shown = clipper.intersection(rect, unionOf(clipper, parts));
        // A clip that misses the image shows all of it.
        if (shown.empty()) shown = rect;
        std::vector<Contours> masks;
        for (const OdDgElementPtr& e : raster->clipComponents(true)) {
            const Contours r = regionOf(clipper, static_cast<const ERasterRefCompClip*>(e->impl())->boundary);
            if (!r.empty()) masks.push_back(r);
        }
        if (!masks.empty()) shown = clipper.difference(shown, unionOf(clipper, masks));
    } catch (const OdError&) {
        shown = rect;
    }
    std::vector<OdGePoint2d> out;
    for (const Contour& c : shown) {
        if (c.points.empty()) continue;
        out.insert(out.end(), c.points.begin(), c.points.end());
        out.push_back(c.points.front());
        out.push_back(out.front());
    }
    if (area) *area = cadkit::ge::regionArea(shown);
    // Everything masked: nothing of the image shows; a boundary of one point says so.
    if (out.empty()) out.push_back(OdGePoint2d(0, 0));
    return out;
}

OdUInt32 OdDgRasterAttachmentHeader::subSetAttributes(OdGiDrawableTraits* traits) const {
    if (isFramed()) return 0;
    if (auto* sub = dynamic_cast<OdGiSubEntityTraits*>(traits)) sub->setLayer(nullptr);
    return 1;
}

bool OdDgRasterAttachmentHeader::subWorldDraw(OdGiWorldDraw*) const { return false; }

void OdDgRasterAttachmentHeader::subViewportDraw(OdGiViewportDraw* draw) const {
    drawAttachment(this, draw, DrawParameters{false, getViewIndependent()});
}

OdResult OdDgRasterAttachmentHeader::doGetGeomExtents(OdGeExtents3d& extents) const {
    return attachmentExtents(this, extents, false);
}

// ---- the frame ----

OdDgElementId OdDgRasterFrame::getRasterAttachmentId() const {
    OdDgRasterFrameImpl* f = frameImpl();
    // A frame read alone, outside a database (a records listing), has no model to find its
    // attachment in: nothing is wrong with it yet, and the search waits for a database.
    if (!f->attachmentResolved && !impl()->database()) return OdDgElementId();
    if (!f->attachmentResolved) {
        f->attachment = static_cast<OdDbStub*>(attachmentOfFrame(this));
        f->attachmentResolved = true;
        if (!f->attachment) {
            char text[96];
            std::snprintf(text, sizeof text, "raster frame h=%llX names no raster attachment",
                          static_cast<unsigned long long>(OdUInt64(elementId().getHandle())));
            cadkit::warning(OdString::fromUtf8(text));
        }
    }
    return OdDgElementId(f->attachment);
}

bool OdDgRasterFrame::subWorldDraw(OdGiWorldDraw*) const { return false; }

void OdDgRasterFrame::subViewportDraw(OdGiViewportDraw* draw) const {
    const OdDgElementId id = getRasterAttachmentId();
    OdDgRasterAttachmentHeaderPtr a;
    if (!id.isNull()) a = OdDgRasterAttachmentHeader::cast(id.openElement(OdDg::kForRead).get());
    if (a) {
        // The frame's own view-independent property (bit 12 of its properties) stands for the
        // attachment's.
        const bool viewIndependent = (frameImpl()->header().getProperties() & 0x1000u) != 0;
        drawAttachment(a.get(), draw, DrawParameters{true, viewIndependent});
        return;
    }
    // No attachment names the frame: its outline with a cross, from its first 2D value (a
    // width and height) placed by its transformation, so that the missing picture shows.
    const OdDgRasterFrameImpl* f = frameImpl();
    const OdGePoint2d size = f->firstValue();
    if (!(std::isfinite(size.x) && std::isfinite(size.y)) || (size.x == 0 && size.y == 0)) return;
    const OdGeMatrix3d m = f->transformation();
    const OdGePoint3d c[4] = {m * OdGePoint3d(0, 0, 0), m * OdGePoint3d(size.x, 0, 0),
                              m * OdGePoint3d(size.x, size.y, 0), m * OdGePoint3d(0, size.y, 0)};
    const OdGePoint3d outline[6] = {c[0], c[1], c[2], c[3], c[0], c[2]};
    draw->geometry().polyline(6, outline);
    const OdGePoint3d other[2] = {c[1], c[3]};
    draw->geometry().polyline(2, other);
}

OdResult OdDgRasterFrame::doGetGeomExtents(OdGeExtents3d& extents) const {
    const OdDgElementId id = getRasterAttachmentId();
    if (id.isNull()) return eInvalidExtents;
    const OdDgRasterAttachmentHeaderPtr a = OdDgRasterAttachmentHeader::cast(id.openElement(OdDg::kForRead).get());
    if (!a) return eInvalidExtents;
    return attachmentExtents(a.get(), extents, true);
}
