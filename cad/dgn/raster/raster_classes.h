#pragma once
// The public classes of the raster area, declared here from their rows of the class table and
// defined in rx_classes.cpp, raster_classes.cpp, raster_draw.cpp and raster_clip.cpp:
//
//   OdDgRasterAttachmentHeader           an image file placed on a model (type 90)
//   OdDgRasterAttachmentComponent...     its components (type 91, the kind as subtype)
//   OdDgRasterFrame                      the element that draws an attachment in its place (94)
//   OdDgRasterClipXAttribute             a frame's clip boundaries (handler 0x570B0000)
//
// Setters run the write check first (62 unless open for write). Getters never change the design:
// an attachment without geo or render component reads their defaults; setters, scaling and
// transforms create the missing components.

#include <vector>

#include "cadkit/gi_drawable.h"
#include "raster_attachment.h"
#include "raster_header.h"
#include "ole_frame.h"
#include "../elements/text_node.h"
#include "../elements/xattributes.h"

class OdDgRasterAttachmentHeader : public OdDgElement {
    ODDG_RX_FAMILY(OdDgRasterAttachmentHeader, ELEM)
    DGN_ELEMENT_PAIR(90, 0)

    ERasterReference* rasterImpl() const;

    // ---- texts ----
    OdString getFileName() const { return rasterImpl()->keptText3(); }
    void setFileName(const OdString& name);
    OdString getAlternateFileName() const { return rasterImpl()->keptText31(); }
    void setAlternateFileName(const OdString& name);
    OdString getTextValue4() const { return rasterImpl()->getStringLinkage(dgn::raster::kTextValue4); }
    void setTextValue4(const OdString& text);
    OdString getTextValue2() const { return rasterImpl()->getStringLinkage(dgn::raster::kTextValue2); }
    void setTextValue2(const OdString& text);

    // ---- placement (geo component) ----
    OdGePoint3d getOrigin() const { return geo().origin; }
    void setOrigin(const OdGePoint3d& origin);
    OdGeVector3d getUVector() const { return geo().u; }
    OdGeVector3d getVVector() const { return geo().v; }
    double getExtentX() const { return geo().extent.x; }
    double getExtentY() const { return geo().extent.y; }
    void setExtent(double width, double height);
    // Origin and pixel vectors; the rotated flag set unless u runs along +X and v along +Y.
    void setOrientation(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v);

    // ---- render component ----
    bool getTransparent() const { return render().flag(dgn::raster::renderbits::kTransparent); }
    void setTransparent(bool on);
    bool getRotated() const { return render().flag(dgn::raster::renderbits::kRotated); }
    void setRotated(bool on);
    bool getClipEnabled() const { return render().flag(dgn::raster::renderbits::kClipEnabled); }
    void setClipEnabled(bool on);
    bool getInvert() const { return render().flag(dgn::raster::renderbits::kInvert); }
    void setInvert(bool on);
    // View numbers 1 to 8; any other is false.
    bool isShownInView(OdUInt32 viewNumber) const;
    // Index 0 to 7; others change nothing.
    void setShownInView(OdUInt32 index, bool on);
    OdUInt32 getDisplayPlane() const;
    void setDisplayPlane(OdUInt32 plane);
    OdInt32 getDisplayPriority() const { return render().displayPriority; }
    // Words with red in the low byte.
    OdUInt32 getForegroundColor() const { return render().foreground; }
    void setForegroundColor(OdUInt32 color);
    OdUInt32 getBackgroundColor() const { return render().background; }
    void setBackgroundColor(OdUInt32 color);
    bool hasRenderComponent() const { return !rasterImpl()->openComponent(dgn::raster::kRender).isNull(); }

    // ---- clips (boundaries in pixels, y up from the bottom row) ----
    OdUInt32 clipCount() const { return static_cast<OdUInt32>(rasterImpl()->clipComponents(false).size()); }
    OdUInt32 maskCount() const { return static_cast<OdUInt32>(rasterImpl()->clipComponents(true).size()); }
    std::vector<OdGePoint2d> getClipBoundary(OdUInt32 index) const;
    std::vector<OdGePoint2d> getMaskBoundary(OdUInt32 index) const;
    // A clip component of those points added (mask or clip).
    void addClip(const std::vector<OdGePoint2d>& points, bool mask);

    // ---- the frame ----
    // The first element of type 94 an element-id dependency linkage names; null without one.
    OdDgElementId getRasterFrameId() const;
    // The frame link replaced: the first element-id dependency naming a frame goes, other
    // dependency linkages stay in their order; a frame id adds a new link (application id 10011).
    void setRasterFrameId(const OdDgElementId& frameId);
    bool getDrawIfFramed() const { return rasterImpl()->drawIfFramed; }
    void setDrawIfFramed(bool on);
    bool getViewIndependent() const { return rasterImpl()->viewIndependent; }

    // ---- image and drawing (raster_image.cpp, raster_draw.cpp) ----
    // The image, loaded on first use (once: a failed load is not tried again); null when it
    // cannot be had.
    OdGiRasterImagePtr getImage() const;
    // The path the image came from, or why there is none ("" before the first load).
    std::string imagePath() const { return rasterImpl()->holder.path; }
    std::string imageReason() const { return rasterImpl()->holder.reason; }
    // Origin and pixel vectors as drawn: stored pixel vectors of no length come from the extent
    // and the image size.
    void getPlacement(OdGePoint3d& origin, OdGeVector3d& u, OdGeVector3d& v) const;
    // The boundary handed to the geometry (pixel coordinates, y down from the top row): the clip
    // area less the masks as closed loops joined through the first point; empty when the image is
    // not clipped. The area in square pixels goes to `area` when given.
    std::vector<OdGePoint2d> clipBoundary(OdUInt32 width, OdUInt32 height, double* area = nullptr) const;
    // Framed: a frame names it and it may not draw itself.
    bool isFramed() const;

    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;

    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    // Erasing the attachment erases its frame.
    OdResult doErase(bool erasing) override;

private:
    // The component or one holding the defaults.
    dgn::raster::GeoFields geo() const;
    dgn::raster::RenderFields render() const;
    // Opens the component for write (creating it when missing) and hands it to `change`.
    template <class Comp, class Change>
    void change(OdInt16 kind, Change&& change);
};
typedef OdSmartPtr<OdDgRasterAttachmentHeader> OdDgRasterAttachmentHeaderPtr;

class OdDgRasterAttachmentComponent : public OdDgElement {
    ODDG_RX_FAMILY(OdDgRasterAttachmentComponent, ABST)
    ERasterRefComp* componentImpl() const;
    OdInt16 getKind() const { return componentImpl()->subtype(); }
};

#define DGN_RASTER_COMPONENT(N, S)                   \
    class N : public OdDgRasterAttachmentComponent { \
        ODDG_RX_FAMILY(N, ELEM)                      \
        DGN_ELEMENT_PAIR(91, S)                      \
    };                                               \
    typedef OdSmartPtr<N> N##Ptr;
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentBinary, 1)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentContinuous, 2)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentRGB, 3)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentClip, 4)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentColorTable, 5)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentGeo, 7)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentRender, 8)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentTransparency, 9)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentRGBTransparency, 10)
DGN_RASTER_COMPONENT(OdDgRasterAttachmentComponentMask, 11)
#undef DGN_RASTER_COMPONENT

class OdDgRasterFrame : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgRasterFrame, ELEM)
    DGN_ELEMENT_PAIR(94, 0)

    OdDgRasterFrameImpl* frameImpl() const;
    // The attachment naming this frame in its model (the frame's owner chain up to the model),
    // through the model's frame index; null when none does.
    OdDgElementId getRasterAttachmentId() const;

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The attachment drawn in the frame's place; without one the frame's outline with a cross.
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    // The attachment's extents; 35 (box untouched) without one.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
};
typedef OdSmartPtr<OdDgRasterFrame> OdDgRasterFramePtr;

// One clip of a frame's raster clip X-attribute.
struct OdDgRasterClipEntry {
    OdUInt32 id = 0;
    // A shape or a complex shape with its components; null when the payload did not decode.
    OdDgElementPtr boundary;
    bool mask = false;
    OdInt32 value = 192;
};

// The clip records: a count, then per clip a 56-byte header and a zlib stream of the boundary's
// element records. Data read and not changed since is written back as it came.
class OdDgRasterClipXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgRasterClipXAttribute, COUNTED)

    void setData(const OdBinaryData& data) override;
    OdBinaryData getData() const override;
    void readData(const OdBinaryData& data) override { setData(data); }
    void writeData(OdBinaryData& data) const override { data = getData(); }

    OdUInt32 getClipCount() const { return static_cast<OdUInt32>(entries_.size()); }
    // 28 (OdError) past the count.
    OdDgRasterClipEntry getClip(OdUInt32 index) const;
    void setClip(OdUInt32 index, const OdDgRasterClipEntry& entry);
    // A new shape of the points; id from the counter, value 192.
    void addShapeClip2d(const std::vector<OdGePoint2d>& points, bool mask);
    // The entry's id or the counter, whichever is larger; value 192 for 0.
    void addClip(const OdDgRasterClipEntry& entry);
    // The first entry of that id, unless it is the first of the list.
    void removeClip(OdUInt32 id);

    // What reading left out: records past what the data holds, payloads over the cap or damaged.
    OdUInt32 refusedRecords() const { return refused_; }

private:
    std::vector<OdDgRasterClipEntry> entries_;
    OdUInt32 counter_ = 0;
    OdUInt32 refused_ = 0;
    bool changed_ = false;
};
typedef OdSmartPtr<OdDgRasterClipXAttribute> OdDgRasterClipXAttributePtr;

namespace dgn::raster {
// Inflated clip payloads stop at this many bytes.
constexpr std::size_t kMaxClipPayload = std::size_t(64) << 20;
// The first raster clip X-attribute of a frame, or null.
OdDgRasterClipXAttributePtr frameClip(const OdDgRasterFrame* frame);
}  // namespace dgn::raster
