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
    // Walks over the level table and the model table; each object opened for read.
    OdRxIteratorPtr layers(OdDbBaseDatabase* db) const override;
    OdRxIteratorPtr layouts(OdDbBaseDatabase* db) const override;
    // The model itself; anything else has no layout.
    OdRxObjectPtr layoutOfObject(OdDbStub* objectId) override;
    OdUnitsFormatter& getUnitsFormatter(OdDbBaseDatabase* db) override;
    OdRxObjectPtr currentLayout(OdDbBaseDatabase* db) override;
    void setCurrentLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr getLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr currentSpaceLayout(OdDbBaseDatabase* db) override { return currentLayout(db); }
    OdDbStub* findLayoutView(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdUInt32 getUnitsCode(OdDbBaseDatabase* db) const override;
    bool getLinetypePattern(OdDbStub* linetypeId, OdGiLinetype& linetype) override;
    OdRxObjectPtr openObject(OdDbStub* id) override;
    OdCodePageId getDatabaseCodePage(OdDbBaseDatabase* db) override;

protected:
    OdDgDatabaseExportPE() = default;
};

// The kit's code page of a system ANSI code page; 0 for one it has none for.
OdCodePageId codePageOfAnsi(unsigned ansiCodePage);

}  // namespace dgn
