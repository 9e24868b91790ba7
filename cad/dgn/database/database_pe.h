#pragma once
// What the kit's exporters and font services learn of a DGN database without knowing its format:
// its host application services and the file it was read from. The layout, view and plot
// operations come with the model and view families; until then each says it is not implemented.

#include "cadkit/db_extensions.h"

class OdDgDatabasePE : public OdDbBaseDatabasePE {
public:
    // The one object, registered on OdDgDatabase; it lives until the program ends. Once the
    // module installs the export road's object (before any database is made), that one.
    static OdDgDatabasePE* instance();
    static void install(OdDgDatabasePE* implementation);

    // Each takes an OdDgDatabase: any other object is 63 (OdError_NotThatKindOfClass naming both
    // classes), a null one 20 (eNullObjectPointer).
    OdDbBaseHostAppServices* appServices(OdDbBaseDatabase* db) const override;
    OdString getFilename(OdDbBaseDatabase* db) const override;

    // Not built yet: each throws OdError(eNotImplementedYet) naming the operation.
    OdGiDefaultContextPtr createGiContext(OdDbBaseDatabase* db) const override;
    void putNamedViewInfo(OdDbBaseDatabase* db, OdDbStub* layoutId, OdArray<OdString>& names,
                          OdArray<OdGePoint3d>& points) override;
    OdGsDevicePtr setupActiveLayoutViews(OdGsDevice* device, OdGiContext* context) override;
    OdGsDevicePtr setupLayoutView(OdGsDevice* device, OdGiContext* context, OdDbStub* layoutId) override;
    OdDbStub* getNextViewForActiveLayout(OdGiContext* context, OdDbStub* previousId) override;
    void applyLayoutSettings(OdGsDCRect& clipBox, OdGsDevice* device, OdDbBaseDatabase* db) override;
    void zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice* device, OdDbBaseDatabase* db, bool noMargin) override;
    void loadPlotStyleTableForActiveLayout(OdGiDefaultContext* context, OdDbBaseDatabase* db) override;
    OdRxIteratorPtr layers(OdDbBaseDatabase* db) const override;
    OdRxObjectPtr currentLayout(OdDbBaseDatabase* db) override;
    void setCurrentLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxIteratorPtr layouts(OdDbBaseDatabase* db) const override;
    OdRxObjectPtr getLayout(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr layoutOfObject(OdDbStub* objectId) override;
    OdDbStub* findLayoutView(OdDbBaseDatabase* db, const OdString& layoutName) override;
    OdRxObjectPtr currentSpaceLayout(OdDbBaseDatabase* db) override;
    OdTimeStamp getCreationTime(OdDbBaseDatabase* db) override;
    OdTimeStamp getUpdateTime(OdDbBaseDatabase* db) override;
    OdUInt32 getUnitsCode(OdDbBaseDatabase* db) const override;
    OdUnitsFormatter& getUnitsFormatter(OdDbBaseDatabase* db) override;
    bool getLinetypePattern(OdDbStub* linetypeId, OdGiLinetype& linetype) override;
    bool getTextStyleById(OdDbBaseDatabase* db, OdDbStub* textStyleId, OdGiTextStyle& style) override;
    OdRxObjectPtr openObject(OdDbStub* id) override;
    OdCodePageId getDatabaseCodePage(OdDbBaseDatabase* db) override;

protected:
    OdDgDatabasePE() = default;
};
