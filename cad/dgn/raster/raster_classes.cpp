// The public raster attachment over its implementation: texts, placement and render settings,
// clips, the frame link and the erase step.

#include "raster/raster_classes.h"

#include "../database/database.h"
#include "../linkages/dependency_linkages.h"

namespace {

// Connects the public raster attachment to its ERasterReference, which keeps the texts and flags,
// and to the component elements that hold placement, rendering and clips. Getters copy a
// component's fields through valueOf and fall back to defaults, so reading creates nothing. Geo
// and render setters go through change, which checks write access, creates missing components and
// edits the one it opened. The frame is not stored as a field: it is found by walking the
// dependency linkages, and both relinking and erasing rely on that same search.
template <class Impl>
Impl* implOf(const OdDgElement* element) {
    // A mismatch throws instead of returning null, so callers use the result without testing it.
    auto* impl = dynamic_cast<Impl*>(element->impl());
    if (!impl) throw OdError(eNotThatKindOfClass);
    return impl;
}

template <class Fields, class Comp>
Fields valueOf(const ERasterReference* raster, OdInt16 kind) {
    // The open component stays held by e until its fields are copied out. A missing component, or
    // one whose implementation is of another class, yields a default-constructed Fields.
    const OdDgElementPtr e = raster->openComponent(kind);
    if (const auto* comp = e ? dynamic_cast<const Comp*>(e->impl()) : nullptr) return static_cast<const Fields&>(*comp);
    return Fields();
}

// The database an element's handles resolve in.
OdDgDatabase* databaseOf(const OdDgElement* element) {
    // Null for an element that is in no database. The pointer is borrowed, not owned by the
    // caller.
    return OdDgDatabase::cast(static_cast<OdRxObject*>(element->impl()->database())).get();
}

// The frames an element-id dependency names: the first handle that resolves to a type 94 element.
OdDgElementId frameNamedBy(OdDgDatabase* db, const OdDgDepLinkageElementId* link) {
    // A null link is normal input: callers pass the result of queryPtr straight in, and it is null
    // for a dependency linkage of another kind.
    if (!db || !link) return OdDgElementId();
    for (OdUInt32 i = 0; i < link->getRootCount(); ++i) {
        const OdDgElementId id = db->findElementId(link->getRoot(i));
        if (id.isNull()) continue;
        try {
            const OdDgElementPtr e = id.openElement(OdDg::kForRead);
            // The type is tested on the opened element because a handle may name an element of any
            // type. With roots naming a line, frame A and frame B, the result is frame A.
            if (e && e->getElementType() == static_cast<OdUInt32>(dgn::raster::kFrameType)) return id;
        } catch (const OdError&) {
            // A handle whose element does not open names no frame.
        }
    }
    return OdDgElementId();
}

}  // namespace

ERasterReference* OdDgRasterAttachmentHeader::rasterImpl() const { return implOf<ERasterReference>(this); }
ERasterRefComp* OdDgRasterAttachmentComponent::componentImpl() const { return implOf<ERasterRefComp>(this); }
OdDgRasterFrameImpl* OdDgRasterFrame::frameImpl() const { return implOf<OdDgRasterFrameImpl>(this); }

// Returns a copy, so changing it does not alter the design. Each call opens the component again.
dgn::raster::GeoFields OdDgRasterAttachmentHeader::geo() const {
    return valueOf<dgn::raster::GeoFields, ERasterRefCompGeo>(rasterImpl(), dgn::raster::kGeo);
}

dgn::raster::RenderFields OdDgRasterAttachmentHeader::render() const {
    return valueOf<dgn::raster::RenderFields, ERasterRefCompRendering>(rasterImpl(), dgn::raster::kRender);
}

// The shared path of the geo and render setters. The edit is passed in as a callable, so the write
// check and the creation of components happen in one place.
template <class Comp, class Change>
void OdDgRasterAttachmentHeader::change(OdInt16 kind, Change&& change) {
    assertWriteEnabled();
    ERasterReference* raster = rasterImpl();
    // Has to come before the open: on an attachment without the component, openComponent would
    // otherwise find nothing to edit.
    raster->ensureDefaultComponents();
    const OdDgElementPtr e = raster->openComponent(kind, true);
    // If the component cannot be had or is of another class, the edit is skipped without an error.
    if (auto* comp = e ? dynamic_cast<Comp*>(e->impl()) : nullptr) change(*comp);
}

void OdDgRasterAttachmentHeader::setFileName(const OdString& name) {
    assertWriteEnabled();
    rasterImpl()->setText3(name);
}

void OdDgRasterAttachmentHeader::setAlternateFileName(const OdString& name) {
    assertWriteEnabled();
    rasterImpl()->setText31(name);
}

void OdDgRasterAttachmentHeader::setTextValue4(const OdString& text) {
    assertWriteEnabled();
    rasterImpl()->setStringLinkage(dgn::raster::kTextValue4, text);
}

void OdDgRasterAttachmentHeader::setTextValue2(const OdString& text) {
    assertWriteEnabled();
    rasterImpl()->setStringLinkage(dgn::raster::kTextValue2, text);
}

void OdDgRasterAttachmentHeader::setOrigin(const OdGePoint3d& origin) {
    change<ERasterRefCompGeo>(dgn::raster::kGeo, [&](ERasterRefCompGeo& g) { g.origin = origin; });
}

void OdDgRasterAttachmentHeader::setExtent(double width, double height) {
    change<ERasterRefCompGeo>(dgn::raster::kGeo, [&](ERasterRefCompGeo& g) { g.extent = OdGePoint2d(width, height); });
}

// Writes two components: the placement goes to geo, then the rotated flag derived from it goes to
// render.
void OdDgRasterAttachmentHeader::setOrientation(const OdGePoint3d& origin, const OdGeVector3d& u,
                                                const OdGeVector3d& v) {
    change<ERasterRefCompGeo>(dgn::raster::kGeo, [&](ERasterRefCompGeo& g) {
        g.origin = origin;
        g.u = u;
        g.v = v;
    });
    // The comparisons are exact. Pixel vectors (0.5, 0, 0) and (0, 0.5, 0) clear the rotated flag,
    // while a mirrored u of (-0.5, 0, 0) or a y part of 1e-12 in u sets it.
    const bool upright = u.x > 0 && u.y == 0 && u.z == 0 && v.x == 0 && v.y > 0 && v.z == 0;
    setRotated(!upright);
}

// Each use defines one setter that changes a single bit of the render flags through change, so it
// too creates a missing render component.
#define DGN_RASTER_RENDER_FLAG(SETTER, BIT)                                                               \
    void OdDgRasterAttachmentHeader::SETTER(bool on) {                                                    \
        change<ERasterRefCompRendering>(dgn::raster::kRender,                                             \
                                        [&](ERasterRefCompRendering& r) { r.setFlag(BIT, on ? 1 : 0); }); \
    }
DGN_RASTER_RENDER_FLAG(setTransparent, dgn::raster::renderbits::kTransparent)
DGN_RASTER_RENDER_FLAG(setRotated, dgn::raster::renderbits::kRotated)
DGN_RASTER_RENDER_FLAG(setClipEnabled, dgn::raster::renderbits::kClipEnabled)
DGN_RASTER_RENDER_FLAG(setInvert, dgn::raster::renderbits::kInvert)
#undef DGN_RASTER_RENDER_FLAG

bool OdDgRasterAttachmentHeader::isShownInView(OdUInt32 viewNumber) const {
    // The range is tested first because viewNumber - 1 would wrap for 0. This method counts views
    // from 1 and setShownInView from 0, so what setShownInView(2, true) stores is read with
    // isShownInView(3).
    return viewNumber >= 1 && viewNumber <= 8 && render().getViewFlag(viewNumber - 1);
}

void OdDgRasterAttachmentHeader::setShownInView(OdUInt32 index, bool on) {
    change<ERasterRefCompRendering>(dgn::raster::kRender,
                                    [&](ERasterRefCompRendering& r) { r.setViewFlag(index, on ? 1 : 0); });
}

OdUInt32 OdDgRasterAttachmentHeader::getDisplayPlane() const {
    // An attachment without a render component reports plane 1, whatever the default flags hold.
    if (!hasRenderComponent()) return 1;
    return (render().flags & dgn::raster::renderbits::kPlaneMask) >> dgn::raster::renderbits::kPlaneShift;
}

void OdDgRasterAttachmentHeader::setDisplayPlane(OdUInt32 plane) {
    change<ERasterRefCompRendering>(dgn::raster::kRender, [&](ERasterRefCompRendering& r) {
        // Clears the plane bits before putting in the new ones, leaving the other flags as they
        // were. Only the low two bits of plane count, so 5 is stored as 1.
        r.flags = (r.flags & ~dgn::raster::renderbits::kPlaneMask) | (plane & 3u)
                                                                         << dgn::raster::renderbits::kPlaneShift;
    });
}

void OdDgRasterAttachmentHeader::setForegroundColor(OdUInt32 color) {
    // Keeps the three color bytes and drops the top one: 0xFF102030 is stored as 0x102030.
    change<ERasterRefCompRendering>(dgn::raster::kRender,
                                    [&](ERasterRefCompRendering& r) { r.foreground = color & 0xFFFFFFu; });
}

void OdDgRasterAttachmentHeader::setBackgroundColor(OdUInt32 color) {
    change<ERasterRefCompRendering>(dgn::raster::kRender,
                                    [&](ERasterRefCompRendering& r) { r.background = color & 0xFFFFFFu; });
}

void OdDgRasterAttachmentHeader::setDrawIfFramed(bool on) {
    assertWriteEnabled();
    rasterImpl()->drawIfFramed = on;
}

// The index counts clips alone, masks having their own numbering. An index past the end gives an
// empty list, not an error.
std::vector<OdGePoint2d> OdDgRasterAttachmentHeader::getClipBoundary(OdUInt32 index) const {
    const auto clips = rasterImpl()->clipComponents(false);
    if (index >= clips.size()) return {};
    return implOf<ERasterRefCompClip>(clips[index].get())->boundary;
}

std::vector<OdGePoint2d> OdDgRasterAttachmentHeader::getMaskBoundary(OdUInt32 index) const {
    const auto masks = rasterImpl()->clipComponents(true);
    if (index >= masks.size()) return {};
    return implOf<ERasterRefCompClip>(masks[index].get())->boundary;
}

// Clips and masks are both made as the Clip component class and differ in clipFlags alone. The
// points are stored as given, and the clip-enabled flag is not touched here.
void OdDgRasterAttachmentHeader::addClip(const std::vector<OdGePoint2d>& points, bool mask) {
    assertWriteEnabled();
    OdDgElementPtr clip = OdDgRasterAttachmentComponentClip::createObject();
    auto* impl = implOf<ERasterRefCompClip>(clip.get());
    impl->boundary = points;
    impl->clipFlags = mask ? 1 : 0;
    addComponent(clip.get());
}

OdDgElementId OdDgRasterAttachmentHeader::addComponent(OdDgElement* component) {
    assertWriteEnabled();
    return rasterImpl()->addComponent(component);
}

OdDgElementIteratorPtr OdDgRasterAttachmentHeader::createIterator(bool atBeginning, bool skipErased) const {
    return rasterImpl()->newComponentIterator(atBeginning, skipErased);
}

OdDgElementId OdDgRasterAttachmentHeader::getRasterFrameId() const {
    OdDgAttributeLinkagePtrArray links;
    getLinkagesById(dgn::linkageids::kDependency, links);
    OdDgDatabase* db = databaseOf(this);
    for (int i = 0; i < links.size(); ++i) {
        const OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::queryPtr(links[i].get());
        // A linkage that names no frame is passed over, so the first one that does decides the
        // result.
        const OdDgElementId frame = frameNamedBy(db, link.get());
        if (!frame.isNull()) return frame;
    }
    return OdDgElementId();
}

// Unlinks first and then links, so a null id just detaches the frame. The old frame element itself
// is not erased.
void OdDgRasterAttachmentHeader::setRasterFrameId(const OdDgElementId& frameId) {
    assertWriteEnabled();
    OdDgAttributeLinkagePtrArray links, kept;
    getLinkagesById(dgn::linkageids::kDependency, links);
    OdDgDatabase* db = databaseOf(this);
    bool removed = false;
    for (int i = 0; i < links.size(); ++i) {
        if (!removed) {
            const OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::queryPtr(links[i].get());
            // The matching linkage is dropped whole, with all its roots. One whose frame no longer
            // opens does not count as a match and is kept. Once removed is set, later linkages are
            // kept without being examined.
            if (!frameNamedBy(db, link.get()).isNull()) {
                removed = true;
                continue;
            }
        }
        kept.append(links[i]);
    }
    CDGElementGeneral* general = rasterImpl();
    // An empty list means the frame link was the only dependency or there was none, so the whole
    // id is cleared instead of being set to nothing.
    if (kept.isEmpty())
        general->removeLinkagesById(dgn::linkageids::kDependency);
    else
        general->setLinkagesById(dgn::linkageids::kDependency, kept);
    if (frameId.isNull()) return;
    OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
    link->setCopyOption(1);
    link->setAppId(dgn::raster::kFrameLinkAppId);
    link->setAppValue(1);
    link->addRoot(OdUInt64(frameId.getHandle()));
    general->addLinkage(dgn::linkageids::kDependency, link.get());
}

// The base class goes first, and its failure is returned before the frame is touched. With erasing
// false the frame is left alone too, so restoring the attachment does not bring its frame back.
OdResult OdDgRasterAttachmentHeader::doErase(bool erasing) {
    const OdResult r = OdDgElement::doErase(erasing);
    if (r != eOk || !erasing || !databaseOf(this)) return r;
    // The frame goes with the attachment: a frame left behind would draw nothing but its cross.
    const OdDgElementId frame = getRasterFrameId();
    if (frame.isNull()) return eOk;
    try {
        // The try covers both the open and the erase, so an OdError from either leaves the result
        // at eOk.
        if (const OdDgElementPtr f = frame.openElement(OdDg::kForWrite)) f->erase(true);
    } catch (const OdError&) {
        // A frame that cannot be opened stays; the attachment is erased all the same.
    }
    return eOk;
}
