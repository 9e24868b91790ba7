#pragma once
// A model of a DGN database: its stored data (data format word, raw settings and the 500-byte
// model header record), units and working units, the sheet definition, its linkages, and the ids
// of its elements, view groups and named views, with the model header stream ("Dgn~Mh") read
// from and written to bytes. CDGModel is the implementation behind the public OdDgModel and
// OdDgSheetModel (model_classes.h).

#include <array>
#include <functional>
#include <vector>

#include "../elements/element.h"
#include "../elements/element_iterator.h"
#include "../elements/linkage_map.h"
#include "sheet.h"
#include "units.h"

class OdGiWorldDraw;

namespace dgn {

// The table entry data the model index carries for a model, unchanged.
struct ModelTableEntryData {
    OdInt32 a = 0;
    OdInt32 b = 0;
    std::vector<OdUInt16> words;
};

// Milliseconds since 1970-01-01 (universal time); replaceable so that writes can be compared.
using ModelClock = std::function<double()>;
double currentTimeMillis();

class CDGModel : public OdDgElementImpl {
public:
    static constexpr OdUInt32 kRawSettingsSize = 4092;
    static constexpr OdUInt32 kHeaderRecordSize = 500;
    static constexpr OdUInt32 kModelDataSize = 4 + kRawSettingsSize + kHeaderRecordSize;  // 4596
    static constexpr OdUInt16 kModelElementType = 66;

    CDGModel();

    // ---- identity ----
    OdUInt32 getModelNumber() const { return number_; }
    void setModelNumber(OdUInt32 n) { number_ = n; }
    // "#" and the number in six or more lower-case hexadecimal digits.
    OdString getStorageName() const;
    // Exactly '#' and six characters: hexadecimal digits (any other character counts as 0)
    // become the number; any other name leaves it.
    void setNumberFromStorageName(const OdString& name);

    OdString getName() const { return getStringLinkage(1); }
    void setName(const OdString& name) { setStringLinkage(1, name); }
    OdString getDescription() const { return getStringLinkage(2); }
    void setDescription(const OdString& text) { setStringLinkage(2, text); }

    OdInt16 getModelType() const;
    void setModelType(OdInt16 type);
    bool isSheet() const { return getModelType() == 1; }
    OdUInt32 modelFlags() const;
    void setModelFlags(OdUInt32 flags);
    bool isThreeDimensional() const { return (modelFlags() & 1u) != 0; }
    void setThreeDimensional(bool on) { setFlag(1u, on); }
    bool isReadOnly() const { return (modelFlags() & 4u) != 0; }
    void setReadOnly(bool on) { setFlag(4u, on); }
    bool getIndexFlag() const { return (modelFlags() & 8u) != 0; }
    void setIndexFlag(bool on) { setFlag(8u, on); }
    bool tableEntryFlag = false;
    double getTimeStamp() const;
    void setTimeStamp(double ms);
    OdInt16 getIndexWord() const;
    void setIndexWord(OdInt16 word);
    OdUInt64 savedElementHandle = 0x6677889900112233ull;
    ModelTableEntryData tableEntryData;
    // When model flag bit 4 is set the model's own colour, else `databaseBackground`.
    OdUInt32 getBackgroundColor(OdUInt32 databaseBackground) const;
    void setBackgroundColor(OdUInt32 color);

    // ---- geometry of the header ----
    OdGePoint3d getOriginPoint() const { return point(116); }
    void setOriginPoint(const OdGePoint3d& p) { setPoint(116, p); }
    OdGePoint3d getSecondPoint() const { return point(268); }
    void setSecondPoint(const OdGePoint3d& p) { setPoint(268, p); }
    double getSolidScale() const;
    double getLineStyleScale() const;
    // Low x, y, z then high x, y, z in UORs; an empty range is the largest int64 low and the
    // smallest high.
    std::array<OdInt64, 6> getRange() const;
    // The range from an extents box in working units: an invalid box (any minimum above its
    // maximum) stores the empty range; each coordinate saturates at the int64 limits.
    void setRangeFromExtents(const OdGePoint3d& low, const OdGePoint3d& high);

    // ---- units ----
    UnitDefinition getMasterUnit() const { return master_; }
    UnitDefinition getSubUnit() const { return sub_; }
    UnitDefinition getStorageUnit() const { return storage_; }
    double getUorsPerStorageUnit() const { return uorsPerStorage_; }
    // 5 (eInvalidInput) when a numerator, denominator or the UORs are 0 (or the name is empty for
    // the master and sub-unit): nothing changed. A negative value stores those before it, then 5.
    OdResult setMasterUnit(const UnitDefinition& unit);
    OdResult setSubUnit(const UnitDefinition& unit);
    OdResult setStorageUnit(const UnitDefinition& unit, double uorsPerStorageUnit);
    OdInt32 getWorkingUnitLevel() const { return level_; }
    // Rescales the model's lengths by the factor from the current level to the new one.
    OdResult setWorkingUnitLevel(OdInt32 level);
    // A length in units of `from` times the factor is that length in units of `to`; 1 for equal
    // or unknown levels.
    double getConversionFactor(OdInt32 from, OdInt32 to) const;
    double getWorkingUnitFactor() const { return getConversionFactor(level_, kUors); }
    double convertUorsToWorkingUnits(double v) const { return v * getConversionFactor(kUors, level_); }
    double convertWorkingUnitsToUors(double v) const { return v * getConversionFactor(level_, kUors); }
    OdGePoint3d convertPointWorkingUnitsToUors(const OdGePoint3d& p) const;
    // Scales each element of the four id lists (graphic, control, view groups, named views) by f,
    // then multiplies the model's own lengths (origin, second point, sheet lengths) by f. Nothing
    // for f = 1.
    OdResult scaleLengths(double f);

    // ---- sheet ----
    SheetDefinition& sheet() { return sheet_; }
    const SheetDefinition& sheet() const { return sheet_; }
    // The paper's four corners; then, from those corners in `points`, the printable area's
    // (28, eInvalidIndex, for fewer than four points).
    void getSheetCorners(OdArray<OdGePoint3d>& points) const;
    void getPrintableAreaCorners(OdArray<OdGePoint3d>& points) const;
    bool showsSheetBorder() const { return sheet_.isBorderShown(); }
    bool showsSheetMargins() const { return sheet_.showsSheetMargins(); }
    // The outline through the points, closed, in grey (74, 74, 74) of weight 0 with the database's
    // line style 0 (the border) or 2 (the margin frame); nothing for three points or fewer.
    void drawSheetBorder(OdGiWorldDraw* draw, const OdArray<OdGePoint3d>& points) const;
    void drawSheetMargins(OdGiWorldDraw* draw, const OdArray<OdGePoint3d>& points) const;
    // The element that draws a sheet model's decorations (OdDgModelSheetDraw), made by the first
    // drawing of the sheet; null until then. It is none of the model's elements: a save leaves it.
    OdDgElementId sheetDrawElement;

    // ---- linkages ----
    LinkageMap& linkages() { return linkages_; }
    const LinkageMap& linkages() const { return linkages_; }
    // The text of the first string linkage with the id; empty when none.
    OdString getStringLinkage(OdUInt32 stringId) const;
    // A non-empty text replaces the first string linkage of the id or adds one; an empty one
    // removes every string linkage of the id.
    void setStringLinkage(OdUInt32 stringId, const OdString& text);

    // ---- the header stream ----
    // The model data and linkage run of a "Dgn~Mh" stream. 5 (eInvalidInput) for no block,
    // 46 (eEndOfFile) for one shorter than the 4596 bytes of model data; nothing changes then.
    // Linkages are taken where the element header frames them, as far as the block holds them.
    OdResult readModelFromChunk(const OdUInt8* block, OdUInt64 length);
    // Prepares the header (units packed, time stamps from the clock, sheet and unit linkages) and
    // answers the 4596 bytes of model data and then the linkages. Format word 0 stores 1.
    OdBinaryData writeModel(OdInt32 formatWord = 1);
    void setClock(ModelClock clock) { clock_ = std::move(clock); }

    const OdUInt8* rawSettings() const { return settings_.data(); }
    const OdUInt8* headerRecord() const { return record_.data(); }
    // The two raster flags of the raw settings (bytes 0 and 4) cleared.
    void clearRasterFlags();
    OdInt32 dataFormatWord = 0;

    // ---- element, view group and named view ids ----
    // The model's graphic and non-graphic (control) elements in file order, the view groups that
    // show it and its named views.
    ElementIdList graphicIds, controlIds, viewGroupIds, namedViewIds;
    // Each graphic element opened for read and its own walk run.
    void visitContents() override;
    OdUInt32 graphicElementCount() const { return static_cast<OdUInt32>(graphicIds.size()); }
    OdUInt32 controlElementCount() const { return static_cast<OdUInt32>(controlIds.size()); }
    // The second half of OdDgModel::addElement: the element (not null) enters the model's
    // database when it has no id (40 for one of another database, 187 for one owned elsewhere), its
    // id joins the graphic or the control list and the model becomes its owner. An element of type
    // 90 first clears the raster flags. An element made here joins the list its class calls
    // for; one a load reads joins the list of the block it was stored in, so that a save puts
    // it back there.
    enum class List { byClass, graphic, control };
    OdDgElementId addElement(OdDgElement* element, OdDgElement* model, List list = List::byClass);
    OdDgElementIteratorPtr createGraphicsElementIterator() const { return createElementIterator(&graphicIds); }
    OdDgElementIteratorPtr createControlElementIterator() const { return createElementIterator(&controlIds); }
    OdDgElementIteratorPtr createViewGroupIterator() const { return createElementIterator(&viewGroupIds); }
    OdDgElementIteratorPtr createNamedViewIterator() const { return createElementIterator(&namedViewIds); }
    void addViewGroup(const OdDgElementId& id) { viewGroupIds.append(id.stub()); }
    void addNamedView(const OdDgElementId& id) { namedViewIds.append(id.stub()); }
    // The first entry naming the same element goes; nothing when none does.
    void removeViewGroup(const OdDgElementId& id) { viewGroupIds.removeFirst(id.stub()); }
    void removeNamedView(const OdDgElementId& id) { namedViewIds.removeFirst(id.stub()); }

    // The union of the valid extents of the graphic elements, then of the control elements that
    // are graphics elements or reference attachments (type 100); the extents element's own when
    // `useExtentsElement` is set and it opens. Invalid (minimum above maximum) when none is valid.
    OdGeExtents3d elementExtents() const;

    // ---- fields the plot styles and reference attachments set ----
    bool optionFlag = true;
    OdInt32 optionValue = -1;
    double effectiveLineStyleScale = 1.0;
    OdRxObject* referencingDatabase = nullptr;
    bool referenceSkip = true;
    // While a reference attachment shows one named group of this model: that group's handle (0:
    // no filter); the drawing then leaves out every element the group does not name.
    OdUInt64 namedGroupFilter = 0;
    bool useExtentsElement = false;
    OdDgElementId extentsElement;
    OdInt32 referenceNestingValue = -1;
    std::vector<OdUInt32> referencePath;
    bool referenceFlag = false;
    // Every entry i of the reference path has i + entry at least the path's length (so an empty
    // path is complete).
    bool isReferencePathComplete() const;

private:
    void setFlag(OdUInt32 bit, bool on) { setModelFlags(on ? modelFlags() | bit : modelFlags() & ~bit); }
    OdGePoint3d point(OdUInt32 at) const;
    void setPoint(OdUInt32 at, const OdGePoint3d& p);
    double real(OdUInt32 at) const;
    void setReal(OdUInt32 at, double v);
    OdResult setDisplayUnit(UnitDefinition& into, const UnitDefinition& unit, OdInt32 unitLevel);
    void unpackUnits();
    void packUnits();
    void writeSheetLinkages();
    void replaceLinkage(OdUInt16 id, const OdBinaryData& block);
    void takeSheetLinkages();
    // The model's own lengths: origin, second point, then the sheet's.
    using OwnLengths = std::array<double, 14>;
    OwnLengths ownLengths() const;
    void setOwnLengths(const OwnLengths& v);

    OdUInt32 number_ = 0;
    std::vector<OdUInt8> settings_;
    std::vector<OdUInt8> record_;
    OdInt32 level_ = kUors;
    UnitDefinition master_, sub_, storage_;
    double uorsPerStorage_ = 10000.0;
    SheetDefinition sheet_;
    // The last change of working units: its levels, the factor a change back takes while the
    // units stay, and the model's own lengths before and after it. A change back over lengths
    // nothing changed since gives them as they were, where a product with the inverse factor
    // would move them an ulp or two.
    struct UnitStep {
        bool valid = false;
        OdInt32 from = 0, to = 0;
        double back = 1.0;
        OwnLengths before{}, after{};
    };
    UnitStep lastUnitStep_;
    OdString linkage47_;
    LinkageMap linkages_;
    ModelClock clock_ = currentTimeMillis;
};

}  // namespace dgn

// The one implementation class of the public models, under the name the class table gives.
using dgn::CDGModel;
