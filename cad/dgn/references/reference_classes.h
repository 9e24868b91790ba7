#pragma once
// The public classes of the references area, declared here from their rows of the class table
// and defined in rx_classes.cpp, reference_draw.cpp and reference_resolve.cpp:
//
//   OdDgReferenceAttachmentHeader      an attachment (type 100): another design's model (or another
//                                      model of this one) placed, scaled, clipped and drawn
//   OdDgReferenceOrder                 the ordered handles of a model's attachments (66/33)
//   OdDgReferenceOverride              how a nested attachment shows (108)
//   OdDgReferenceAttachClipBoundaryPE  present on the attachment class: its clip applies
//   OdDwgDbModule                      what DWG attachments ask of the "TG_DwgDb" module (reference_dwg.h)
//
// Every setter runs the write check first (62 unless open for write).

#include "cadkit/gi_drawable.h"
#include "reference_copy.h"
#include "reference_dwg.h"
#include "reference_element.h"
#include "../database/database.h"
#include "../models/model_classes.h"
#include "../tables/level.h"

class OdDgReferenceAttachmentHeader : public OdDgElement {
    ODDG_RX_FAMILY(OdDgReferenceAttachmentHeader, ELEM)
    DGN_ELEMENT_PAIR(100, 0)

    CDGReferenceElement* refImpl() const;

    // ---- texts ----
    OdString getFileName() const { return refImpl()->text(dgn::refs::kFileName); }
    void setFileName(const OdString& name);
    OdString getFullFileName() const { return refImpl()->text(dgn::refs::kFullFileName); }
    void setFullFileName(const OdString& name);
    OdString getModelName() const { return refImpl()->text(dgn::refs::kModelName); }
    void setModelName(const OdString& name);
    OdString getFallbackModelName() const { return refImpl()->text(dgn::refs::kFallbackModelName); }
    OdString getLogicalName() const { return refImpl()->text(dgn::refs::kLogicalName); }
    void setLogicalName(const OdString& name);
    OdString getDescription() const { return refImpl()->text(dgn::refs::kDescription); }
    void setDescription(const OdString& text);
    OdString getNamedGroupName() const { return refImpl()->text(dgn::refs::kNamedGroupName); }
    // The text of string id 3 (empty without one).
    OdString getStringLinkageText3() const { return refImpl()->getStringLinkageText3(); }

    // ---- placement ----
    OdGePoint3d getMasterOrigin() const { return refImpl()->masterOrigin; }
    void setMasterOrigin(const OdGePoint3d& p);
    OdGePoint3d getReferenceOrigin() const { return refImpl()->referenceOrigin; }
    void setReferenceOrigin(const OdGePoint3d& p);
    OdGeMatrix3d getRotation() const { return refImpl()->rotationMatrix(); }
    void setRotation(const OdGeMatrix3d& m);
    double getScale() const { return refImpl()->scale; }
    // A scale at or below 0 keeps the old one.
    void setScale(double scale);
    OdUInt16 getNestDepth() const { return refImpl()->nestDepth; }
    void setNestDepth(OdUInt16 depth);
    OdInt32 getDisplayPriority() const { return refImpl()->displayPriority; }
    // The units code of the attached model (0 none).
    OdUInt32 getUnits() const { return dgn::refs::unitsFromWord(refImpl()->unitsWord); }

    // ---- flags ----
    OdUInt32 getAttachmentFlags() const { return refImpl()->attachmentFlags; }
    OdUInt32 getDrawFlags() const { return refImpl()->drawFlags; }
    bool getDisplayedFlag() const { return !refImpl()->isHidden(); }
    void setDisplayedFlag(bool on);
    bool getHideWhenNestedFlag() const { return (getDrawFlags() & dgn::refs::drawbits::kHideWhenNested) != 0; }
    bool getScaleInMetresFlag() const { return (getDrawFlags() & dgn::refs::drawbits::kScaleInMetres) != 0; }
    bool getScaleInStorageUnitsFlag() const {
        return (getDrawFlags() & dgn::refs::drawbits::kScaleInStorageUnits) != 0;
    }
    OdUInt32 getLineStyleScaleMode() const { return getDrawFlags() >> 30; }
    // One bit of the draw flag word.
    void setDrawFlag(OdUInt32 bit, bool on);

    // ---- clip points ----
    OdUInt32 getClipPointCount() const { return static_cast<OdUInt32>(refImpl()->clipPoints.size()); }
    // 28 past the count.
    OdGePoint2d getClipPoint(OdUInt32 index) const { return refImpl()->clipPoint(index); }
    // 65536 or more, and 0, change nothing.
    void setClipPointCount(OdUInt32 count);
    void setClipPoint(OdUInt32 index, const OdGePoint2d& point);

    // ---- what it shows ----
    // The database the attachment shows (this one for a model of this design or no file name),
    // or null when it cannot be had; never an error. Per request it is loaded once.
    OdDgDatabasePtr getReferencedDatabase() const;
    // The model shown: the named model, else the fallback model, else the default one; null
    // without a database.
    OdDgModelPtr getReferencedModel() const;
    // The factor from lengths of the attached model to lengths of the host, in their working
    // units; 4 (OdError) without a host or an attached model.
    double getEffectiveScale() const;
    // Attached model coordinates to host coordinates.
    OdGeMatrix3d referenceTransform() const;

    // ---- its level table ----
    // The level table the host design keeps for the attachment's levels: the one recorded for it
    // (or read with it, its owner handle the attachment's), else an ownerless one named after its
    // file name and fallback model, else a new one holding copies of the attached design's levels
    // in their order. Mode 1 makes an empty one when there is nothing to copy; mode 0 then answers
    // null. The table adds nothing to the host's view masks.
    OdDgLevelTablePtr getReferenceLevelTable(int mode = 0) const;
    // The same without making one.
    OdDgLevelTablePtr findReferenceLevelTable() const;

    // ---- copies ----
    // A new attachment with copies of the record and of every component, in order.
    OdRxObjectPtr clone() const override;
    // Its level record, its line style and its components, then its level table when the host
    // has one for it already (none is made).
    void collectReferences(dgn::refs::ReferenceCollector& collector) const;
    // The layer of its level (none on level 0); answers 1.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;

    // Adds a level mask or an override as a component (the complex element's add).
    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;

    // ---- drawing and extents ----
    // Draws the attached model placed, clipped and overridden; false only for an undisplayed
    // attachment of a model drawn directly.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The attached model's extents placed by the attachment and cut to its clip; 0, the box left
    // empty when nothing can be measured; the caller's box untouched when not displayed.
    OdResult calculateExtents(OdGeExtents3d& extents) const;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    // As the view of that id shows it: the caller's box untouched (0) when not displayed (an outer
    // override deciding) or hidden while nested; else the attached model's elements less the
    // levels this attachment's level mask for the view's number (and the masks of the
    // attachments around it) hide, its own attachments as that view shows them, placed and cut to
    // the clip: 0, or 35 with an empty box when a clip leaves nothing. Without a view (or a model
    // to measure) the plain extents, 0 or 35. A view id naming another kind is OdError 63.
    OdResult calculateViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const;
};
typedef OdSmartPtr<OdDgReferenceAttachmentHeader> OdDgReferenceAttachmentHeaderPtr;

class OdDgReferenceOrder : public OdDgElement {
    ODDG_RX_FAMILY(OdDgReferenceOrder, ELEM)
    DGN_ELEMENT_PAIR(66, 33)

    OdDgReferenceOrderImpl* orderImpl() const;
    OdInt32 getOrderValue() const { return orderImpl()->orderValue; }
    void setOrderValue(OdInt32 value);
    OdUInt32 getNumberOfReferences() const { return orderImpl()->count(); }
    OdUInt64 getReferenceAt(OdUInt32 index) const { return orderImpl()->handleAt(index); }
    void setReferenceAt(OdUInt32 index, OdUInt64 handle);
    void insertReferenceAt(OdInt32 index, OdUInt64 handle);
    void removeReferenceAt(OdUInt32 index);
};
typedef OdSmartPtr<OdDgReferenceOrder> OdDgReferenceOrderPtr;

class OdDgReferenceOverride : public OdDgElement {
    ODDG_RX_FAMILY(OdDgReferenceOverride, ELEM)
    DGN_ELEMENT_PAIR(108, 0)

    OdDgReferenceOverrideImpl* overrideImpl() const;
    const std::vector<OdUInt64>& getReferencePath() const { return overrideImpl()->referencePath; }
    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;
};
typedef OdSmartPtr<OdDgReferenceOverride> OdDgReferenceOverridePtr;

class OdDgReferenceAttachClipBoundaryPE : public OdRxObject {
    ODDG_RX_FAMILY(OdDgReferenceAttachClipBoundaryPE, STATIC)
};

namespace dgn::refs {

// The handle of the first override among the attachment's components whose path is `path`
// exactly; 0 for an empty path, no attachment or no match.
OdUInt64 findReferenceOverride(const std::vector<OdUInt64>& path, const OdDgElement* element);

}  // namespace dgn::refs
