#pragma once
// The public model classes: OdDgModel (a design model), OdDgSheetModel (a sheet model) and
// OdDgModelTable (the model table of a database), each an element over its one implementation
// (CDGModel, CDGModelsList); OdDgModelSheetDraw, the element that draws a sheet's decorations, and
// OdDgModelSheetPE, the protocol extension that may take its steps over. Getters read the
// implementation; setters run the write check first, so a model not open for write refuses them.

#include <functional>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "../elements/element_general.h"
#include "model_table.h"

class OdDgModel : public OdDgElement {
    ODDG_RX_FAMILY(OdDgModel, ELEM)

    // The implementation; 63 for an element whose implementation is no model's.
    CDGModel* modelImpl() const;

    // ---- identity ----
    OdUInt32 getModelNumber() const { return modelImpl()->getModelNumber(); }
    OdString getStorageName() const { return modelImpl()->getStorageName(); }
    OdString getName() const { return modelImpl()->getName(); }
    // 4 (eNotApplicable) for a read-only model; an empty name removes the stored one.
    void setName(const OdString& name);
    OdString getDescription() const { return modelImpl()->getDescription(); }
    void setDescription(const OdString& text);
    OdInt16 getModelType() const { return modelImpl()->getModelType(); }
    void setModelType(OdInt16 type);
    bool isSheet() const { return modelImpl()->isSheet(); }
    bool isThreeDimensional() const { return modelImpl()->isThreeDimensional(); }
    void setThreeDimensional(bool on);
    bool isReadOnly() const { return modelImpl()->isReadOnly(); }
    void setReadOnly(bool on);
    // The model's own colour when it uses one (model flag bit 4), else its database's colour 255
    // (the colour table's, the built-in palette's without one or outside a database).
    OdUInt32 getBackgroundColor() const;
    void setBackgroundColor(OdUInt32 color);
    OdGePoint3d getOriginPoint() const { return modelImpl()->getOriginPoint(); }
    void setOriginPoint(const OdGePoint3d& p);
    double getSolidScale() const { return modelImpl()->getSolidScale(); }
    double getLineStyleScale() const { return modelImpl()->getLineStyleScale(); }

    // ---- units ----
    dgn::UnitDefinition getMasterUnit() const { return modelImpl()->getMasterUnit(); }
    dgn::UnitDefinition getSubUnit() const { return modelImpl()->getSubUnit(); }
    dgn::UnitDefinition getStorageUnit() const { return modelImpl()->getStorageUnit(); }
    double getUorsPerStorageUnit() const { return modelImpl()->getUorsPerStorageUnit(); }
    OdResult setMasterUnit(const dgn::UnitDefinition& unit);
    OdResult setSubUnit(const dgn::UnitDefinition& unit);
    OdResult setStorageUnit(const dgn::UnitDefinition& unit, double uorsPerStorageUnit);
    OdInt32 getWorkingUnitLevel() const { return modelImpl()->getWorkingUnitLevel(); }
    OdResult setWorkingUnitLevel(OdInt32 level);
    double getConversionFactor(OdInt32 from, OdInt32 to) const { return modelImpl()->getConversionFactor(from, to); }
    double convertUorsToWorkingUnits(double v) const { return modelImpl()->convertUorsToWorkingUnits(v); }
    double convertWorkingUnitsToUors(double v) const { return modelImpl()->convertWorkingUnitsToUors(v); }
    OdGePoint3d convertPointWorkingUnitsToUors(const OdGePoint3d& p) const {
        return modelImpl()->convertPointWorkingUnitsToUors(p);
    }

    // ---- elements ----
    // Write check (4 for a read-only model), then the element joins the model (20 for none; see
    // CDGModel::addElement); its id.
    OdDgElementId addElement(OdDgElement* element);
    // Walks over the graphic and the control elements; the flags are not used.
    OdDgElementIteratorPtr createGraphicsElementIterator(bool atBeginning = true, bool skipDeleted = true) const;
    OdDgElementIteratorPtr createElementIterator(bool atBeginning = true, bool skipDeleted = true) const;
    // Multiplies every length of the model and its elements by f.
    OdResult scaleLengths(double f);

    // The union of the elements' valid extents: 0 (eOk), the box invalid when none is valid.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;

    // ---- drawing ----
    // Draws a sheet's border (and margin frame) through its sheet draw element when the model is
    // drawn on its own (not through a reference, not for a plot), then
    // the graphic elements: a 2D model by display value (the element's priority plus 1000
    // times its level's, ties in element order), a 3D model in element order. A cancel ends the
    // drawing; an element that throws is skipped and told to the failure sink. Always false.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
};
typedef OdSmartPtr<OdDgModel> OdDgModelPtr;

namespace dgn {

// One entry of a model's display order.
struct DisplayArrayItem {
    OdDbStub* id = nullptr;
    OdInt32 value = static_cast<OdInt32>(0x80000000u);
    // Among equal values, late items come after the others.
    bool late = false;
};
// Stable by (value, late); true when the array was in that order already.
bool sortDisplayArray(std::vector<DisplayArrayItem>& items);
// The display order of a 2D model's graphic elements (non-graphic ones are left out). In plot
// mode a display priority that a plot style laid over an element stands for the element's own.
std::vector<DisplayArrayItem> buildDisplayArray(const OdDgModel* model, bool plotMode = false);

// Told of each element the model drawing skipped because it threw, or because it did not open
// (element null then). The default sink warns through the kit with the element's handle, class
// and error. Per thread; answers the sink it replaced (an empty one restores the default).
using ElementDrawFailureSink =
    std::function<void(const OdDgElementId& id, const OdDgElement* element, const OdError& error)>;
ElementDrawFailureSink setElementDrawFailureSink(ElementDrawFailureSink sink);
// Said by an element's drawing that drew nothing because its kind has no drawing yet (a
// dimension without a proxy cell): the model drawing counts it among the kinds it did not draw.
void noteNothingDrawn();

// The plot-style step of a model's drawing under plot generation (standard display or hide), which
// the drawing area provides and the module installs: `apply` evaluates the draw's plot style table
// against the model's elements and answers whether it did, setting `plotMode` when a result
// changes the display order (a display priority, a reference attachment); `reset` drops the
// evaluations once the model is drawn. Neither while none is installed.
struct ModelPlotStyleStep {
    bool (*apply)(const OdDgModel* model, OdGiContext* context, bool& plotMode) = nullptr;
    void (*reset)(const OdDgModel* model) = nullptr;
};
void setModelPlotStyleStep(const ModelPlotStyleStep& step);

}  // namespace dgn

class OdDgSheetModel : public OdDgModel {
    ODDG_RX_FAMILY(OdDgSheetModel, ELEM)

    const dgn::SheetDefinition& getSheetDefinition() const { return modelImpl()->sheet(); }
    // Write check, then the definition to change.
    dgn::SheetDefinition& sheetForWrite();
    void setStandardPaperSize(int index) { sheetForWrite().setStandardPaperSize(index); }
    std::array<OdGePoint3d, 4> getSheetCorners() const { return getSheetDefinition().getSheetCorners(); }

    // The elements' extents widened to the sheet's corners: 35 (eInvalidExtents) when the box is
    // still invalid.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
};
typedef OdSmartPtr<OdDgSheetModel> OdDgSheetModelPtr;

// The implementation of the element that draws a sheet's decorations: a general element that
// holds the id of its sheet model and nothing else of its own.
class OdDgModelSheetDrawImpl : public CDGElementGeneral {
public:
    OdDgElementId sheetModelId;
};

// The drawable of a sheet model's border and margin frame, which the model's drawing makes once
// (model_draw.cpp). It lives in the database, owned by its model, but in none of the model's
// element lists, so no save writes it.
class OdDgModelSheetDraw : public OdDgElement {
    ODDG_RX_FAMILY(OdDgModelSheetDraw, ELEM)
    DGN_ELEMENT_PAIR(2, 11)

    OdDgElementId getModelId() const { return sheetImpl()->sheetModelId; }
    void setModelId(const OdDgElementId& id) { sheetImpl()->sheetModelId = id; }

    // With a model that opens: an OdDgModelSheetPE found on the model draws the background first;
    // then, when the border is shown, the border and, when margins show, the margin frame, each
    // the extension's when it says it drew it, else the model's own. Always true.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;

private:
    OdDgModelSheetDrawImpl* sheetImpl() const { return static_cast<OdDgModelSheetDrawImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgModelSheetDraw> OdDgModelSheetDrawPtr;

// A protocol extension a host may attach to the model class to draw a sheet's decorations its own
// way. Each step gets the model, the drawing and the corners (null when there are none); the
// border and margin steps answer whether they drew, so that the model's own drawing stays away.
class OdDgModelSheetPE : public OdRxObject {
    ODDG_RX_FAMILY(OdDgModelSheetPE, IFACE)

    virtual void drawSheetBackground(const OdDgModel* model, OdGiWorldDraw* draw,
                                     const OdArray<OdGePoint3d>* points) const;
    virtual bool drawSheetBorder(const OdDgModel* model, OdGiWorldDraw* draw, const OdArray<OdGePoint3d>* points) const;
    virtual bool drawSheetMargins(const OdDgModel* model, OdGiWorldDraw* draw,
                                  const OdArray<OdGePoint3d>* points) const;
};
typedef OdSmartPtr<OdDgModelSheetPE> OdDgModelSheetPEPtr;

class OdDgModelTable : public OdDgElement {
    ODDG_RX_FAMILY(OdDgModelTable, ELEM)

    CDGModelsList* models() const { return static_cast<CDGModelsList*>(impl()); }
    OdDgNonDBROCollection* collection() const { return models(); }
    const dgn::ElementIdList& memberIds() const { return models()->memberIds(); }

    // The first model with the number, by name (without regard to case; the null id for an empty
    // name); the null id when none.
    OdDgElementId getAt(OdUInt32 number) const;
    OdDgElementId getAt(const OdString& name) const { return models()->getAt(name); }
    // Whether a model the iteration visits has the id.
    bool has(const OdDgElementId& id) const;
    OdUInt32 countModels() const { return models()->countModels(); }
    // Over the members, erased ones passed over.
    OdDgElementIteratorPtr createIterator() const { return dgn::createElementIterator(&models()->memberIds()); }
    // Write check, then the model joins the table with a new number.
    void add(OdDgModel* model);
    // Write check, then "Model" ("Default Model") joins the table as its default model.
    OdDgModelPtr createDefaultModel(bool is3d);
};
typedef OdSmartPtr<OdDgModelTable> OdDgModelTablePtr;
