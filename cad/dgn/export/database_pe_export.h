#pragma once
// The DGN database as the kit's exporters see it: layouts are models, the views a device shows
// are DGN views, the page set-up is the database's. The module installs this object as the
// database's protocol extension in place of the one of the database area, whose operations need
// the drawing context and the device set-up above it.

#include "database/database_pe.h"

namespace dgn {

class OdDgDatabaseExportPE : public OdDgDatabasePE {
public:
    static OdDgDatabaseExportPE* instance();

    OdGiDefaultContextPtr createGiContext(OdDbBaseDatabase* db) const override;
    // For each named view that is the layout id, or every one when the layout id is the active
    // model's: its name, then its box's maximum and minimum (a camera view, which has no box,
    // gives the empty box: maximum -1e20, minimum 1e20).
    void putNamedViewInfo(OdDbBaseDatabase* db, OdDbStub* layoutId, OdArray<OdString>& names,
                          OdArray<OdGePoint3d>& points) override;
    // A DGN text iterator with the style's code page and fonts (none without a style).
    OdBaseTextIteratorPtr createTextIterator(OdDbBaseDatabase* db, const OdChar* text, int length, bool raw,
                                             const OdGiTextStyle* style) const override;
    // The main view of the active model through the first visible view of its view group (a top
    // view fitted to the model when it has none); the device given comes back.
    OdGsDevicePtr setupActiveLayoutViews(OdGsDevice* device, OdGiContext* context) override;
    // A view id (from getNextViewForActiveLayout or findLayoutView), a model id (a model without
    // a visible view) or null (the active model).
    OdGsDevicePtr setupLayoutView(OdGsDevice* device, OdGiContext* context, OdDbStub* layoutId) override;
    // The visible views of the active model's view group in order; for a model without a visible
    // view, the model itself once, so that it still prints on a page.
    OdDbStub* getNextViewForActiveLayout(OdGiContext* context, OdDbStub* previousId) override;
    void applyLayoutSettings(OdGsDCRect& clipBox, OdGsDevice* device, OdDbBaseDatabase* db) override;
    void zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice* device, OdDbBaseDatabase* db, bool noMargin) override;
    // In plot generation, the table the database's formatter text names, found by the host
    // services (kind 0), loaded by the context; nothing for an empty name or one not found.
    void loadPlotStyleTableForActiveLayout(OdGiDefaultContext* context, OdDbBaseDatabase* db) override;
    // Walks over the level table and the model table; each object opened for read.
    OdRxIteratorPtr layers(OdDbBaseDatabase* db) const override;
    OdRxIteratorPtr layouts(OdDbBaseDatabase* db) const override;
    // The model itself; for a reference attachment the model that holds it (the last model up
    // its owners; null when its owner is none); anything else has no layout.
    OdRxObjectPtr layoutOfObject(OdDbStub* objectId) override;
    // The summary information's creation and last-saved times; the zero stamp without them.
    OdTimeStamp getCreationTime(OdDbBaseDatabase* db) override;
    OdTimeStamp getUpdateTime(OdDbBaseDatabase* db) override;
    OdUnitsFormatter& getUnitsFormatter(OdDbBaseDatabase* db) override;
    OdRxObjectPtr currentLayout(OdDbBaseDatabase* db) override;
    void setCurrentLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr getLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr currentSpaceLayout(OdDbBaseDatabase* db) override { return currentLayout(db); }
    OdDbStub* findLayoutView(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdUInt32 getUnitsCode(OdDbBaseDatabase* db) const override;
    bool getLinetypePattern(OdDbStub* linetypeId, OdGiLinetype& linetype) override;
    // The text style record of that id fills the kit's style; false when the table has none.
    bool getTextStyleById(OdDbBaseDatabase* db, OdDbStub* textStyleId, OdGiTextStyle& style) override;
    OdRxObjectPtr openObject(OdDbStub* id) override;
    OdCodePageId getDatabaseCodePage(OdDbBaseDatabase* db) override;

protected:
    OdDgDatabaseExportPE() = default;
};

// The kit's code page of a system ANSI code page; 0 for one it has none for.
OdCodePageId codePageOfAnsi(unsigned ansiCodePage);

}  // namespace dgn
