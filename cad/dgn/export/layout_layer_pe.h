#pragma once
// The kit's layout and layer questions answered for DGN: every model is a layout that reports the
// page set-up of its database, every level a layer whose off and frozen states are its flags.

#include "cadkit/db_extensions.h"

namespace dgn {

class OdDgBaseLayoutPEImpl : public OdDbBaseLayoutPE {
public:
    static OdDgBaseLayoutPEImpl* instance();

    // Each takes an OdDgModel (OdError_NotThatKindOfClass for another object; rows 1, 12, 14 and
    // 24 need one); null, or a model outside a database, answers the new database's defaults.
    OdString name(const OdRxObject* layout) override;
    bool isModelLayout(const OdRxObject*) override { return true; }
    bool printLineweights(const OdRxObject* layout) override;
    bool showPlotStyles(const OdRxObject* layout) override;
    OdString paperName(const OdRxObject* layout) override;
    void getPaperSize(const OdRxObject* layout, double& width, double& height) override;
    int plotRotation(const OdRxObject* layout) override;
    double getTopMargin(const OdRxObject* layout) override;
    double getRightMargin(const OdRxObject* layout) override;
    double getBottomMargin(const OdRxObject* layout) override;
    double getLeftMargin(const OdRxObject* layout) override;
    OdDbStub* drawableBlockId(const OdRxObject* layout) override;
    bool hasOverallViewport(const OdRxObject*) override { return true; }
    OdResult getGeomExtents(const OdRxObject* layout, OdGeExtents3d& extents) override;
    bool useStandardScale(const OdRxObject* layout) override;
    void getStdScale(const OdRxObject* layout, double& scale) override;
    void getCustomPrintScale(const OdRxObject* layout, double& numerator, double& denominator) override;
    int plotType(const OdRxObject* layout) override;
    OdString plotViewName(const OdRxObject*) override { return OdString(); }
    void getPlotWindowArea(const OdRxObject* layout, double& xMin, double& yMin, double& xMax, double& yMax) override;
    void getPlotOrigin(const OdRxObject* layout, double& x, double& y) override;
    void getPlotPaperSize(const OdRxObject* layout, double& width, double& height) override {
        getPaperSize(layout, width, height);
    }
    int plotPaperUnits(const OdRxObject* layout) override { return plotType(layout); }
    OdDbStub* layoutBlockId(const OdRxObject* layout) override { return drawableBlockId(layout); }
    bool layoutFlag(const OdRxObject* layout) override;
    // The model's stored range, in working units, is not inverted on any axis.
    bool hasValidExtents(const OdRxObject* layout) override;

protected:
    OdDgBaseLayoutPEImpl() = default;
};

class OdDgBaseLayerPEImpl : public OdDbBaseLayerPE {
public:
    static OdDgBaseLayerPEImpl* instance();

    // Each takes an OdDgLevelTableRecord (OdError_NotThatKindOfClass for another object); null
    // answers empty, false, or does nothing.
    OdString name(const OdRxObject* layer) override;
    bool isOff(const OdRxObject* layer) override;
    bool isFrozen(const OdRxObject* layer) override;
    // A level open for read is opened for write for the change and closed again, which tells
    // its change.
    void setIsOff(OdRxObject* layer, bool off) override;
    void setIsFrozen(OdRxObject* layer, bool frozen) override;
    bool getLinetypePattern(const OdRxObject* layer, OdGiLinetype& linetype) override;

protected:
    OdDgBaseLayerPEImpl() = default;
};

}  // namespace dgn
