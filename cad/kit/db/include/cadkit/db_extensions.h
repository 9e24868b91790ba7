#pragma once
// The interfaces through which the kit's exporters and the CAD service see a database without
// knowing its format: database, layout and layer protocol extensions (the DGN module registers its
// implementations on its database, model and level classes), the line-type description and the
// units formatter. Every operation is the implementer's; types of the drawing and device layers
// are only named here.

#include "cadkit/array.h"
#include "cadkit/code_page_id.h"
#include "cadkit/db_stub.h"
#include "cadkit/errors.h"
#include "cadkit/ge_basic.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/shared_ptr.h"
#include "cadkit/time_stamp.h"

class OdDbBaseHostAppServices;
class OdGiContext;
class OdGiDefaultContext;
class OdGiTextStyle;
class OdGsDevice;
struct OdGsDCRect;
class OdCmColorBase;
typedef OdSmartPtr<OdGiDefaultContext> OdGiDefaultContextPtr;
typedef OdSmartPtr<OdGsDevice> OdGsDevicePtr;

// A line type as a list of dashes (positive: drawn, negative: gap, 0: a dot).
class OdGiLinetypeDash {
public:
    double length = 0.0;
};

class OdGiLinetype {
public:
    enum Flags : OdUInt32 {
        kScaledToFit = 2,
        kPatternLengthSet = 4,  // patternLength() holds the pattern's length
    };

    OdUInt32 flags() const { return flags_; }
    void setFlags(OdUInt32 flags) { flags_ = flags; }
    double patternLength() const { return patternLength_; }
    void setPatternLength(double length) { patternLength_ = length; }
    int numDashes() const { return dashes_.length(); }
    const OdArray<OdGiLinetypeDash>& dashes() const { return dashes_; }
    void setDashes(const OdArray<OdGiLinetypeDash>& dashes) { dashes_ = dashes; }
    void removeDashes() { dashes_.clear(); }

private:
    OdUInt32 flags_ = 0;
    double patternLength_ = 0.0;
    OdArray<OdGiLinetypeDash> dashes_;
};

// Turns distances, angles and colours into text and back for a database.
class OdUnitsFormatter {
public:
    virtual ~OdUnitsFormatter() = default;
    virtual OdString formatColor(const OdCmColorBase& color) const = 0;
    virtual OdSharedPtr<OdCmColorBase> parseColor(const OdString& text) const = 0;
    virtual OdString formatLinear(double value) const = 0;
    virtual double parseLinear(const OdString& text) const = 0;
    virtual OdString formatAngle(double radians) const = 0;
    virtual double parseAngle(const OdString& text) const = 0;
};

namespace cadkit {
// Decimal text of a length: `precision` decimals; zeroSuppression 4 drops a leading zero ("0.5"
// → ".5"), 8 trailing zeros and a bare point. C locale always.
OdString formatDecimal(double value, int precision, int zeroSuppression);
// An angle in radians as decimal degrees, with the same rules.
OdString formatDegrees(double radians, int precision, int zeroSuppression);
// A decimal number (surrounding white space allowed); OdError(eInvalidInput) for anything else.
double parseDecimal(const OdString& text);
// Decimal degrees (an optional trailing "d" or "°") to radians; OdError(eInvalidInput) otherwise.
double parseDegrees(const OdString& text);
}  // namespace cadkit

// What a text iterator says of the character it last gave.
struct OdCharacterProperties {
    bool bUnderlined = false;
    bool bOverlined = false;
    bool bLastChar = false;
    bool bInBigFont = false;
};

// Walks a text string character by character after its control codes are read (the fonts layer's
// OdMTextIterator; a DGN text iterator reads DGN's codes). nextChar answers one code point, or 0 at
// the end.
class OdBaseTextIterator : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdUInt32 nextChar() = 0;
    virtual const OdCharacterProperties& currProperties() const = 0;
    // Where in the string the next character starts.
    virtual const OdChar* currPos() const = 0;
};
typedef OdSmartPtr<OdBaseTextIterator> OdBaseTextIteratorPtr;

class OdDbBaseDatabasePE : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdDbBaseHostAppServices* appServices(OdDbBaseDatabase* db) const = 0;
    virtual OdString getFilename(OdDbBaseDatabase* db) const = 0;
    virtual OdGiDefaultContextPtr createGiContext(OdDbBaseDatabase* db) const = 0;
    // For each named view of the layout: its name, then its extents' maximum and minimum points.
    virtual void putNamedViewInfo(OdDbBaseDatabase* db, OdDbStub* layoutId, OdArray<OdString>& names,
                                  OdArray<OdGePoint3d>& points) = 0;
    virtual OdGsDevicePtr setupActiveLayoutViews(OdGsDevice* device, OdGiContext* context) = 0;
    virtual OdGsDevicePtr setupLayoutView(OdGsDevice* device, OdGiContext* context, OdDbStub* layoutId) = 0;
    // The view after previousId (null: the first) of the active layout; null at the end.
    virtual OdDbStub* getNextViewForActiveLayout(OdGiContext* context, OdDbStub* previousId) = 0;
    virtual void applyLayoutSettings(OdGsDCRect& clipBox, OdGsDevice* device, OdDbBaseDatabase* db) = 0;
    virtual void zoomToExtents(const OdGsDCRect& outputRect, OdGsDevice* device, OdDbBaseDatabase* db,
                               bool noMargin) = 0;
    virtual void loadPlotStyleTableForActiveLayout(OdGiDefaultContext* context, OdDbBaseDatabase* db) = 0;
    virtual OdRxIteratorPtr layers(OdDbBaseDatabase* db) const = 0;
    virtual OdRxObjectPtr currentLayout(OdDbBaseDatabase* db) = 0;
    virtual void setCurrentLayout(OdDbBaseDatabase* db, const OdString& layoutName) = 0;
    virtual OdRxIteratorPtr layouts(OdDbBaseDatabase* db) const = 0;
    virtual OdRxObjectPtr getLayout(OdDbBaseDatabase* db, const OdString& layoutName) = 0;
    virtual OdRxObjectPtr layoutOfObject(OdDbStub* objectId) = 0;
    virtual OdDbStub* findLayoutView(OdDbBaseDatabase* db, const OdString& layoutName) = 0;
    virtual OdRxObjectPtr currentSpaceLayout(OdDbBaseDatabase* db) = 0;
    virtual OdTimeStamp getCreationTime(OdDbBaseDatabase* db) = 0;
    virtual OdTimeStamp getUpdateTime(OdDbBaseDatabase* db) = 0;
    virtual OdUInt32 getUnitsCode(OdDbBaseDatabase* db) const = 0;
    virtual OdUnitsFormatter& getUnitsFormatter(OdDbBaseDatabase* db) = 0;
    virtual bool getLinetypePattern(OdDbStub* linetypeId, OdGiLinetype& linetype) = 0;
    virtual bool getTextStyleById(OdDbBaseDatabase* db, OdDbStub* textStyleId, OdGiTextStyle& style) = 0;
    virtual OdRxObjectPtr openObject(OdDbStub* id) = 0;
    virtual OdCodePageId getDatabaseCodePage(OdDbBaseDatabase* db) = 0;
    // The iterator that reads the database's text codes; null (the default) reads them as the
    // fonts layer's OdMTextIterator does.
    virtual OdBaseTextIteratorPtr createTextIterator(OdDbBaseDatabase* db, const OdChar* text, int length, bool raw,
                                                     const OdGiTextStyle* style) const {
        (void)db, (void)text, (void)length, (void)raw, (void)style;
        return OdBaseTextIteratorPtr();
    }
};
typedef OdSmartPtr<OdDbBaseDatabasePE> OdDbBaseDatabasePEPtr;

// A layout (a DGN model): name, paper and plot settings. Lengths in millimetres.
class OdDbBaseLayoutPE : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdString name(const OdRxObject* layout) = 0;
    virtual bool isModelLayout(const OdRxObject* layout) = 0;
    virtual bool printLineweights(const OdRxObject* layout) = 0;
    virtual bool showPlotStyles(const OdRxObject* layout) = 0;
    virtual OdString paperName(const OdRxObject* layout) = 0;
    virtual void getPaperSize(const OdRxObject* layout, double& width, double& height) = 0;
    virtual int plotRotation(const OdRxObject* layout) = 0;
    virtual double getTopMargin(const OdRxObject* layout) = 0;
    virtual double getRightMargin(const OdRxObject* layout) = 0;
    virtual double getBottomMargin(const OdRxObject* layout) = 0;
    virtual double getLeftMargin(const OdRxObject* layout) = 0;
    virtual OdDbStub* drawableBlockId(const OdRxObject* layout) = 0;
    virtual bool hasOverallViewport(const OdRxObject* layout) = 0;
    virtual OdResult getGeomExtents(const OdRxObject* layout, OdGeExtents3d& extents) = 0;
    virtual bool useStandardScale(const OdRxObject* layout) = 0;
    virtual void getStdScale(const OdRxObject* layout, double& scale) = 0;
    virtual void getCustomPrintScale(const OdRxObject* layout, double& numerator, double& denominator) = 0;
    virtual int plotType(const OdRxObject* layout) = 0;
    virtual OdString plotViewName(const OdRxObject* layout) = 0;
    virtual void getPlotWindowArea(const OdRxObject* layout, double& xMin, double& yMin, double& xMax,
                                   double& yMax) = 0;
    virtual void getPlotOrigin(const OdRxObject* layout, double& x, double& y) = 0;
    virtual void getPlotPaperSize(const OdRxObject* layout, double& width, double& height) = 0;
    virtual int plotPaperUnits(const OdRxObject* layout) = 0;
    virtual OdDbStub* layoutBlockId(const OdRxObject* layout) = 0;
    virtual bool layoutFlag(const OdRxObject* layout) = 0;
    virtual bool hasValidExtents(const OdRxObject* layout) = 0;
};
typedef OdSmartPtr<OdDbBaseLayoutPE> OdDbBaseLayoutPEPtr;

// A layer (a DGN level): name, visibility and line type.
class OdDbBaseLayerPE : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual OdString name(const OdRxObject* layer) = 0;
    virtual bool isOff(const OdRxObject* layer) = 0;
    virtual bool isFrozen(const OdRxObject* layer) = 0;
    virtual void setIsOff(OdRxObject* layer, bool off) = 0;
    virtual void setIsFrozen(OdRxObject* layer, bool frozen) = 0;
    virtual bool getLinetypePattern(const OdRxObject* layer, OdGiLinetype& linetype) = 0;
};
typedef OdSmartPtr<OdDbBaseLayerPE> OdDbBaseLayerPEPtr;
