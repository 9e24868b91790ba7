/*
 * Connects a Gs device with a DGN model: it shares one Gs model per database among helpers,
 * prepares the device's views before drawing and turns a view's clip elements into clip regions.
 * The helper's init takes the database from the device's context, joins or creates the shared Gs
 * model and then registers the reactor, through which later element changes reach that model or,
 * without one, invalidate the device. In update the first view leads and the others copy it. Both
 * clip paths start from viewClipLoops: update rounds its loops to pixels for the device, while
 * viewClipBoundary joins them into one ring in world coordinates.
 */
#include "export/layout_helper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "cells/planar_region.h"
#include "detailing/section_clip.h"
#include "draw/context.h"
#include "references/reference_resolve.h"
#include "views/view.h"

#define DGN_DEFINE_IN_EXP(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"

namespace dgn {
namespace {

// The database's share of one Gs model among its helpers, kept as its Gs node.
class LayoutCache : public OdGsCache {
public:
    explicit LayoutCache(OdGsModelPtr model) : gsModel(std::move(model)) {}
    OdGsModel* model() const override { return gsModel.get(); }
    OdGsModelPtr gsModel;
    // Number of helpers holding gsModel through this node. The helper that makes the node sets it
    // to 1, and the one that brings it back to 0 deletes the node.
    std::atomic<OdUInt32> userCount{0};
};
using LayoutCacheObject = OdStaticRxObject<LayoutCache>;

// Null both for a database without a node and for one whose node is of another type. The init
// method asks gsNode() again to tell the two apart, so that a node of another type is left in
// place.
LayoutCacheObject* cacheOf(OdDgDatabase* db) { return db ? dynamic_cast<LayoutCacheObject*>(db->gsNode()) : nullptr; }

// Serves the events below and is also the function the shared Gs model gets for opening its
// drawables by id.
OdGiDrawablePtr openDrawableById(OdDbStub* id) {
    const OdDgElementPtr element = OdDgElementId(id).openElement(OdDg::kForRead, false);
    return element.isNull() ? OdGiDrawablePtr() : OdGiDrawablePtr(element.get());
}

OdGiDrawablePtr ownerOf(const OdDgElement* element) {
    const OdDgElementId owner = element ? element->ownerId() : OdDgElementId();
    return owner.isNull() ? OdGiDrawablePtr() : openDrawableById(owner);
}

struct Box {
    // Starts inside out, so the first point sets both corners and a box without points is not
    // valid. A NaN coordinate loses both comparisons and leaves the box as it was.
    OdGePoint3d lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    void add(const OdGePoint3d& p) {
        lo = OdGePoint3d(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = OdGePoint3d(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    bool valid() const { return hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z; }
};

// The pixel corner of p farthest from (or nearest to) the centre, ties to the earlier corner.
OdGePoint3d snapToCorner(const OdGePoint3d& p, const OdGePoint2d& centre, bool farthest) {
    // For p = (3.2, 7.6) and a centre at the origin the corners are (4, 8), (4, 7), (3, 7) and (3,
    // 8): the farthest is (4, 8), the nearest (3, 7). Whole coordinates make all four the same,
    // and the point stays where it is.
    const double ux = std::ceil(p.x), dx = std::floor(p.x), uy = std::ceil(p.y), dy = std::floor(p.y);
    const OdGePoint2d corners[4] = {{ux, uy}, {ux, dy}, {dx, dy}, {dx, uy}};
    int best = 0;
    double bestDistance = 0;
    for (int i = 0; i < 4; ++i) {
        const double d = std::hypot(corners[i].x - centre.x, corners[i].y - centre.y);
        if (i == 0 || (farthest ? d > bestDistance : d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return OdGePoint3d(corners[best].x, corners[best].y, p.z);
}

// Device units as the kit's 32-bit device points take them: truncated, and within their range.
double toDeviceUnit(double v) {
    // Tested before the clamp, which would hand a NaN on. Infinity therefore gives 0 and not the
    // limit. Truncation goes towards zero: -3.7 becomes -3.
    if (!std::isfinite(v)) return 0;
    return std::trunc(std::clamp(v, -2147483647.0, 2147483647.0));
}

// Transforms one loop to device space, snaps its points relative to the centre of their box and
// appends them to the region. With countEmpty a loop without points still gets a count of 0, so
// the boundary keeps the first place in the counts; an empty mask adds nothing.
void appendLoop(const std::vector<OdGePoint3d>& world, const OdGeMatrix3d& worldToDevice, bool farthest,
                DeviceClipRegion& region, bool countEmpty) {
    std::vector<OdGePoint3d> device;
    device.reserve(world.size());
    Box box;
    for (OdGePoint3d p : world) {
        p.transformBy(worldToDevice);
        device.push_back(p);
        box.add(p);
    }
    if (box.valid() && !device.empty()) {
        const OdGePoint2d centre((box.lo.x + box.hi.x) / 2, (box.lo.y + box.hi.y) / 2);
        for (OdGePoint3d& p : device) p = snapToCorner(p, centre, farthest);
    }
    for (const OdGePoint3d& p : device) region.vertices.emplace_back(toDeviceUnit(p.x), toDeviceUnit(p.y));
    if (countEmpty || !device.empty()) region.counts.push_back(static_cast<int>(device.size()));
}

}  // namespace

// The boundary snaps outwards and the mask inwards, so a pixel that a corner only partly covers
// stays on the drawn side. Vertices of both loops lie in one run, split by the counts: a boundary
// of four points and a mask of three give counts {4, 3} and seven vertices.
DeviceClipRegion deviceClipRegion(const std::vector<OdGePoint3d>& boundary, const std::vector<OdGePoint3d>& mask,
                                  const OdGeMatrix3d& worldToDevice) {
    DeviceClipRegion region;
    appendLoop(boundary, worldToDevice, true, region, true);
    appendLoop(mask, worldToDevice, false, region, false);
    return region;
}

namespace {

// The first outline of a clip element, or none when it has no usable one. An element that is no
// closed outline, or whose outline has fewer than three points or a point that is no number,
// clips nothing: it is told and left out, the view draws on.
std::vector<OdGePoint3d> clipOutline(const OdDgElement* element, const char* role) {
    std::vector<OdGePoint3d> loop;
    try {
        PlanarRegionBuilder builder;
        builder.collectElement(element, 0, false, false);
        if (builder.count() > 0)
            for (const OdGePoint3d& p : builder[0].points) loop.push_back(p);
    } catch (const OdError&) {
        loop.clear();
    }
    bool usable = loop.size() >= 3;
    for (const OdGePoint3d& p : loop) usable = usable && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    if (usable) return loop;
    // Role and handle together form the key below, so an element that serves as both boundary and
    // mask is told once for each role.
    char handle[32];
    std::snprintf(handle, sizeof handle, "%llX",
                  static_cast<unsigned long long>(OdUInt64(element->elementId().getHandle())));
    // Every set-up and update of the request meets the same element: it is told once.
    if (refs::firstTimeInRequest(element->database(), std::string("view clip:") + role + handle))
        cadkit::warning(OdString::fromUtf8(std::string("the view's ") + role + " clip element " + handle +
                                           " has no closed outline of three or more points: it clips nothing"));
    return {};
}

// A closed square (five points) reaching r device units to each side of the point.
std::vector<OdGePoint3d> squareAround(const OdGePoint3d& point, const OdGeMatrix3d& worldToDevice, double r) {
    std::vector<OdGePoint3d> square;
    OdGePoint3d c = point;
    c.transformBy(worldToDevice);
    // The corners are laid out in device space and carried back to world space, so the matrix must
    // be invertible. With the identity matrix, r counts in world units.
    const OdGeMatrix3d back = worldToDevice.inverse();
    for (const OdGePoint2d& d :
         {OdGePoint2d(c.x - r, c.y - r), OdGePoint2d(c.x + r, c.y - r), OdGePoint2d(c.x + r, c.y + r),
          OdGePoint2d(c.x - r, c.y + r), OdGePoint2d(c.x - r, c.y - r)}) {
        OdGePoint3d p(d.x, d.y, 0);
        p.transformBy(back);
        square.push_back(p);
    }
    return square;
}

}  // namespace

// Kind 1 means usable outlines in world coordinates, kind 2 a section clip, for which no loops are
// returned. Slot 0 is the boundary and slot 1 the mask. A null id or an element that does not open
// is passed over.
ViewClipLoops viewClipLoops(const OdDgView& view, const OdGeMatrix3d& worldToDevice) {
    ViewClipLoops loops;
    const OdDgElementId ids[2] = {view.getPrimaryClipElementId(), view.getSecondaryClipElementId()};
    std::vector<OdGePoint3d> found[2];
    for (int k = 0; k < 2; ++k) {
        if (ids[k].isNull()) continue;
        const OdDgElementPtr element = ids[k].openElement(OdDg::kForRead, false);
        if (element.isNull()) continue;
        if (!OdDgSectionClip::queryPtr(element.get()).isNull()) {
            // A section clip wins in either slot: found second, it overrides an outline already
            // read; found first, it makes the test below skip the other element's outline.
            loops.kind = 2;
            continue;
        }
        if (loops.kind == 2 || OdDgGraphicsElement::queryPtr(element.get()).isNull()) continue;
        found[k] = clipOutline(element.get(), k == 0 ? "boundary" : "mask");
        if (!found[k].empty()) loops.kind = 1;
    }
    if (loops.kind != 1) return ViewClipLoops{loops.kind, {}, {}};
    loops.boundary = std::move(found[0]);
    loops.mask = std::move(found[1]);
    if (loops.boundary.empty() && !loops.mask.empty()) {
        // Only a mask: it cuts its hole into a square reaching far past any device.
        loops.boundary = squareAround(loops.mask.front(), worldToDevice, 1e6);
        // Tells viewClipBoundary that the boundary is made up and may be replaced by a larger one.
        loops.aroundMask = true;
    }
    return loops;
}

// Returns false and leaves the caller's boundary untouched when the view's clip flag is off or
// there are no outlines to clip by.
bool viewClipBoundary(const OdDgView& view, OdGiClipBoundary& boundary) {
    if (!view.getClipElementsFlag()) return false;
    ViewClipLoops loops = viewClipLoops(view, OdGeMatrix3d::kIdentity);
    if (loops.kind != 1) return false;
    if (loops.aroundMask) {
        // Without a device the square's million units are world units, which a large model
        // reaches past: the square then reaches twice as far as the model's farthest corner.
        OdGeExtents3d box;
        // A model that does not open or has no extents leaves the box empty, and the reach then
        // stays at its default.
        try {
            const OdDgModelPtr model = OdDgModel::queryPtr(view.getModelId().openElement().get());
            if (!model || model->getGeomExtents(box) != eOk) box = OdGeExtents3d();
        } catch (const OdError&) {
            box = OdGeExtents3d();
        }
        double reach = 1e6;
        if (box.isValidExtents())
            for (const OdGePoint3d& corner : {box.minPoint(), box.maxPoint()}) {
                // With the mask's first point at the origin, a corner at (3000000, 500000) gives
                // 6000000, which replaces the default; one at (400000, 0) gives 800000, which does
                // not. The two corners suffice because they hold the extremes of x and y.
                const double d = 2 * std::max(std::fabs(corner.x - loops.mask.front().x),
                                              std::fabs(corner.y - loops.mask.front().y));
                if (std::isfinite(d) && d < 1e14) reach = std::max(reach, d);
            }
        loops.boundary = squareAround(loops.mask.front(), OdGeMatrix3d::kIdentity, reach);
    }
    // Clipped across the model's plane: the boundary's outline seen from above, the mask cut out
    // of it. A clip is one ring taken even-odd, so the mask follows the closed boundary and the
    // ring returns to the boundary's start: the bridge there and back cancels out.
    boundary = OdGiClipBoundary();
    // Repeats the first point only where the loop does not already end on it, as the five-point
    // square does. Reads front() and back(), so the loop must not be empty; kind 1 guarantees that
    // for the boundary.
    auto closedLoop = [&](const std::vector<OdGePoint3d>& loop) {
        for (const OdGePoint3d& p : loop) boundary.m_Points.push_back(OdGePoint2d(p.x, p.y));
        if (loop.front().x != loop.back().x || loop.front().y != loop.back().y)
            boundary.m_Points.push_back(OdGePoint2d(loop.front().x, loop.front().y));
    };
    closedLoop(loops.boundary);
    if (!loops.mask.empty()) {
        closedLoop(loops.mask);
        // For a boundary A B C D and a mask P Q R the ring reads A B C D A P Q R P A, with the
        // bridge running from A to P and back.
        boundary.m_Points.push_back(OdGePoint2d(loops.boundary.front().x, loops.boundary.front().y));
    }
    boundary.m_xToClipSpace = OdGeMatrix3d::kIdentity;
    boundary.m_xInverseBlockRefXForm = OdGeMatrix3d::kIdentity;
    return true;
}

// ---- the helper ----

OdGsDeviceForDgModelPtr OdDgGsModelLayoutHelperImpl::create(OdGsDevice* device, const OdDgElementId& modelId) {
    // The smart pointer takes over the reference the new object starts with. It owns the helper
    // before init runs, so an exception there frees it.
    OdSmartPtr<OdDgGsModelLayoutHelperImpl> helper(new OdRxObjectImpl<OdDgGsModelLayoutHelperImpl>(), cadkit::kAttach);
    helper->init(device, modelId);
    return OdGsDeviceForDgModelPtr(helper.get());
}

OdDgGsModelLayoutHelperImpl::OdDgGsModelLayoutHelperImpl() : reactor_(*this) {}

OdDgGsModelLayoutHelperImpl::~OdDgGsModelLayoutHelperImpl() {
    // The reactor refers to this helper and must leave the database first; detach clears
    // database_, after which it could no longer be removed.
    if (database_) database_->removeReactor(&reactor_);
    detach();
}

// May be called again. The same database keeps its reactor and Gs model and only device and model
// id change; another database first gives up both. Throws without a device or when the device's
// context is not a DGN one.
void OdDgGsModelLayoutHelperImpl::init(OdGsDevice* device, const OdDgElementId& modelId) {
    if (!device) throw OdError(eNullObjectPointer, OdString(u"no device for the model"));
    OdGiContext* given = device->userGiContext();
    auto* context = dynamic_cast<OdGiContextForDgDatabase*>(given);
    if (!context)
        throw OdError_NotThatKindOfClass(given && given->isA() ? given->isA()->name() : OdString(u"(no context)"),
                                         OdString(u"OdGiContextForDgDatabase"));
    OdDgDatabase* db = context->getDatabase();
    if (database_ && database_ != db) {
        database_->removeReactor(&reactor_);
        // Has to run while database_ is still set, since the shared node is looked up there.
        releaseGsModel();
        database_ = nullptr;
    }
    if (device != device_.get()) device_ = OdGsDevicePtr(device);
    modelId_ = modelId;
    if (!db || database_ == db) return;
    database_ = db;
    // A compatible shared model is joined and counted. An incompatible one, or a node of another
    // type, leaves gsModel_ null, and changes then invalidate the whole device.
    if (context->layoutCache()) {
        if (LayoutCacheObject* cache = cacheOf(db)) {
            if (cache->gsModel && device_->isModelCompatible(cache->gsModel.get())) {
                ++cache->userCount;
                gsModel_ = cache->gsModel;
            }
        } else if (!db->gsNode()) {
            if (OdGsModelPtr model = device_->createModel()) {
                auto* made = new LayoutCacheObject(model);
                made->userCount = 1;
                model->setOpenDrawableFn(&openDrawableById);
                db->setGsNode(made);
                gsModel_ = model;
            }
        }
    }
    db->addReactor(&reactor_);
}

void OdDgGsModelLayoutHelperImpl::releaseGsModel() {
    if (gsModel_.isNull()) return;
    // Counts down only if the database's node still holds this helper's Gs model. With two helpers
    // the first release leaves the count at 1 and the node in place; the second reaches 0.
    if (LayoutCacheObject* cache = cacheOf(database_); cache && cache->gsModel.get() == gsModel_.get()) {
        if (--cache->userCount == 0) {
            // The node is taken off the database before it is deleted, so the database is not left
            // with a dangling pointer.
            database_->setGsNode(nullptr);
            delete cache;
        }
    }
    gsModel_ = OdGsModelPtr();
}

// Afterwards update throws, activeView returns null and the element events do nothing. The reactor
// is not removed here; the destructor does that beforehand.
void OdDgGsModelLayoutHelperImpl::detach() {
    device_ = OdGsDevicePtr();
    modelId_ = OdDgElementId();
    activeViewIndex_ = 0;
    releaseGsModel();
    database_ = nullptr;
}

bool OdDgGsModelLayoutHelperImpl::findViewIndex(const OdGsView* view, OdUInt32& index) const {
    if (!view || device_.isNull()) return false;
    for (int i = 0; i < device_->numViews(); ++i)
        if (device_->viewAt(i) == view) {
            index = static_cast<OdUInt32>(i);
            return true;
        }
    return false;
}

OdGsViewPtr OdDgGsModelLayoutHelperImpl::activeView() const {
    // The stored index is checked against the present number of views, which may have shrunk since
    // it was set.
    if (device_.isNull() || activeViewIndex_ >= static_cast<OdUInt32>(device_->numViews())) return OdGsViewPtr();
    return OdGsViewPtr(device_->viewAt(static_cast<int>(activeViewIndex_)));
}

// For a null view or one of another device it throws and the active view stays as it was.
void OdDgGsModelLayoutHelperImpl::makeViewActive(OdGsView* view) {
    OdUInt32 index = 0;
    if (!findViewIndex(view, index))
        throw OdError(eInvalidInput, OdString(u"the view is not one of the model device's"));
    activeViewIndex_ = index;
}

bool OdDgGsModelLayoutHelperImpl::setActiveViewportByPoint(const OdGePoint2d& p) {
    if (device_.isNull()) return false;
    const OdGsDCRect r = device_->outputRect();
    for (int i = 0; i < device_->numViews(); ++i) {
        OdGsView* view = device_->viewAt(i);
        OdGePoint2d lo, hi;
        view->getViewport(lo, hi);
        // The viewport's part of the output rectangle, whichever way the rectangle runs.
        const double x0 = r.m_min.x + lo.x * (r.m_max.x - r.m_min.x), x1 = r.m_min.x + hi.x * (r.m_max.x - r.m_min.x);
        const double y0 = r.m_min.y + lo.y * (r.m_max.y - r.m_min.y), y1 = r.m_min.y + hi.y * (r.m_max.y - r.m_min.y);
        // Edges count as inside, and the first view in device order wins where viewports overlap.
        // For a rectangle running from y 600 to 0, a viewport from 0 to 0.5 covers 600 to 300,
        // hence the min and max. A point outside every viewport changes nothing.
        if (p.x >= std::min(x0, x1) && p.x <= std::max(x0, x1) && p.y >= std::min(y0, y1) && p.y <= std::max(y0, y1)) {
            makeViewActive(view);
            return true;
        }
    }
    return false;
}

void OdDgGsModelLayoutHelperImpl::update(OdGsDCRect* updatedRect) {
    if (device_.isNull()) throw OdError(eNullObjectPointer, OdString(u"the model device's database went away"));
    const int n = device_->numViews();
    OdGsViewPtr first = n > 0 ? OdGsViewPtr(device_->viewAt(0)) : OdGsViewPtr();
    DeviceClipRegion clip;
    if (first) {
        const auto* context = dynamic_cast<const OdGiContextForDgDatabase*>(device_->userGiContext());
        const OdDgView* dgView = context ? context->getView() : nullptr;
        if (dgView && dgView->getClipElementsFlag() &&
            (!dgView->getPrimaryClipElementId().isNull() || !dgView->getSecondaryClipElementId().isNull())) {
            const OdGeMatrix3d toDevice = first->worldToDeviceMatrix();
            const ViewClipLoops loops = viewClipLoops(*dgView, toDevice);
            // The region is worked out once, from the first view's matrix, and given to all views
            // below. A section clip leaves it empty, so no region is set for it.
            if (loops.kind == 1) clip = deviceClipRegion(loops.boundary, loops.mask, toDevice);
        }
    }
    for (int i = 0; i < n; ++i) {
        OdGsView* view = device_->viewAt(i);
        if (i > 0) {
            // Saved around the copy so that the view keeps its own render mode while taking over
            // the first view's parameters.
            const OdGsView::RenderMode mode = view->mode();
            first->viewParameters(view);
            view->setMode(mode);
        }
        OdGePoint2d lo, hi;
        view->getViewport(lo, hi);
        // A scale the device cannot take (a field of millions of units on a full viewport) leaves
        // the view's own.
        const double scale = view->fieldWidth() / (hi.x - lo.x) / 7.2;
        // A field 720 wide gives 100 on a full viewport and 200 on one of half the width. A
        // viewport without width gives infinity or NaN, and both fail this test.
        if (scale > 0 && scale <= 1e6) view->setLinetypeScaleMultiplier(scale);
        view->setAlternateLinetypeScaleMultiplier(1.0);
        if (!clip.counts.empty())
            view->setViewportClipRegion(static_cast<int>(clip.counts.size()), clip.counts.data(), clip.vertices.data());
    }
    // Comes last, so that the device draws with the parameters, scales and clip just set.
    device_->update(updatedRect);
}

// ---- the database's events ----

void OdDgGsModelLayoutHelperImpl::Reactor::elementAppended(const OdDgDatabase*, const OdDgElement* element) {
    // The owner's smart pointer lasts until the call ends, which keeps the owner open while the Gs
    // model uses it. An element without an owner passes null.
    if (helper_.gsModel_)
        helper_.gsModel_->onAdded(const_cast<OdDgElement*>(element), ownerOf(element).get());
    else if (helper_.device_)
        helper_.device_->invalidate();
}

void OdDgGsModelLayoutHelperImpl::Reactor::elementModified(const OdDgDatabase*, const OdDgElement* element) {
    if (helper_.gsModel_)
        helper_.gsModel_->onModified(const_cast<OdDgElement*>(element), ownerOf(element).get());
    else if (helper_.device_)
        helper_.device_->invalidate();
}

void OdDgGsModelLayoutHelperImpl::Reactor::elementErased(const OdDgDatabase*, const OdDgElement* element,
                                                         bool erasing) {
    if (helper_.gsModel_) {
        auto* e = const_cast<OdDgElement*>(element);
        // The event also comes when an erasure is undone; the element is then reported to the Gs
        // model as added.
        if (erasing)
            helper_.gsModel_->onErased(e, ownerOf(element).get());
        else
            helper_.gsModel_->onAdded(e, ownerOf(element).get());
    } else if (helper_.device_) {
        helper_.device_->invalidate();
    }
}

}  // namespace dgn
