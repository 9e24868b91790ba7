#pragma once
// Shared cells: a definition (type 34) holds geometry once, in the database's definition table;
// an instance (type 35) places it by origin and transformation, names its definition, and may
// force its level, colour, class, weight and style onto the definition's elements.
//
// Records after the display header (and a definition's element count), little-endian, 3D only:
//   definition: byte, byte, 16-bit word (kept), range low and high (3 doubles each), the
//     transformation (nine doubles row by row), origin (3 doubles): 148 bytes;
//   instance: 32-bit word (kept), flags (16), class map (16), range, transformation, origin:
//     152 bytes.
// A shorter body is kept as read (with a warning) and written back unchanged; bytes after the
// fields are kept too.
//
// Drawing never opens an element for write: an instance's overrides reach the definition's
// elements through their traits, restored after each element, and an inner instance sees the
// flags of the instance that draws its definition. A definition that reaches itself, or a chain
// deeper than 64 instances, stops there with one warning a drawing.

#include <vector>

#include "cadkit/gi_drawable.h"
#include "../draw/line_style_scale.h"
#include "../elements/complex.h"
#include "../elements/element_iterator.h"
#include "../elements/text_node.h"

namespace dgn::shcells {

// Instance flag bits.
constexpr OdUInt16 kOverrideLevel = 0x01, kFlagBit1 = 0x02, kOverrideClass = 0x04, kOverrideColor = 0x08,
                   kOverrideWeight = 0x10, kOverrideStyle = 0x20, kFlagBit6 = 0x40;

// The symbology an instance forces onto the elements of its definition while it draws them.
struct Overrides {
    OdUInt16 flags = 0;  // the instance flag bits above
    OdUInt32 levelEntryId = 0;
    OdUInt32 color = 0;
    OdUInt32 elementClass = 0;
    OdInt32 lineWeight = 0;
    OdInt32 lineStyle = 0;
    bool any() const {
        return (flags & (kOverrideLevel | kOverrideClass | kOverrideColor | kOverrideWeight | kOverrideStyle)) != 0;
    }
};

// The level entry id that takes the instance's level even without the level flag.
constexpr OdUInt32 kLevelFromInstance = 64;

}  // namespace dgn::shcells

class OdDgModel;

class ESharedCellDef : public CDGComplexGeneral, public dgn::drawing::LineStyleScaleSource {
public:
    ESharedCellDef();
    OdResult readData(OdDgFiler* filer) override;
    // The range is the components' box in the definition's own coordinates.
    void writeData(OdDgFiler* filer) const override;
    // A definition keeps its size: the table's unit scale says what its geometry carries.
    OdResult scaleBy(double) override { return eOk; }
    bool acceptsClass(const OdRxClass* cls) const override;
    // A change to the definition or to anything below it passes the write check, which forgets
    // what was drawn: the definition is no longer as read.
    void forgetDrawn() override;
    // Whether the definition holds what its records held: read, and nothing below it changed
    // since. The class maps its instances read stand for it only then.
    bool asRead() const { return asRead_; }

    OdUInt8 definitionByte1 = 0, definitionByte2 = 0;
    OdUInt16 definitionShort = 1;
    mutable OdGePoint3d rangeLow{1e20, 1e20, 1e20}, rangeHigh{-1e20, -1e20, -1e20};
    OdGeMatrix3d transformation;
    OdGePoint3d origin;
    OdBinaryData tail;
    bool shortBody() const { return short_; }

    // Drawing state, never written: while the definition draws for an instance, the line style
    // scale its elements take (1 otherwise) and the model of the outermost instance drawing it.
    double drawScale() const { return drawScale_; }
    void setDrawScale(double scale) const { drawScale_ = scale; }
    OdDbStub* currentModelId() const { return currentModelId_; }
    void setCurrentModelId(OdDbStub* id) const { currentModelId_ = id; }
    double lineStyleDrawScale() const override { return drawScale_; }

    // The display lists of a 2D definition: the graphic elements in display order (priority,
    // then their level's priority times 1000; equal values keep component order), drawn with
    // the instance's overrides, then the other elements, drawn as they are. Built before a draw
    // when stale or when the components changed; while the components already stand in that
    // order (and always in 3D) the definition draws in component order instead.
    void refreshDisplayLists(OdDgDatabase* db) const;
    mutable std::vector<OdDbStub*> displayList, displayListLast;
    mutable bool displayListStale = true, drawInElementOrder = true;

private:
    bool short_ = false;
    bool asRead_ = false;
    mutable double drawScale_ = 1.0;
    mutable OdDbStub* currentModelId_ = nullptr;
    mutable std::vector<OdDbStub*> listedComponents_;  // the components the lists were built from
};

class ESharedCellInst : public CDGElementGeneral {
public:
    ESharedCellInst();
    OdResult readData(OdDgFiler* filer) override;
    // The class map recomputed and, when the definition is found, its range written.
    void writeData(OdDgFiler* filer) const override;
    // Origin and matrix scale by the factor (the definition stays as it is); 1 changes nothing.
    OdResult scaleBy(double factor) override;
    // Origin through the matrix, the matrix's linear part composed onto the transformation.
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    // The definition: the cached one while its name still matches, else the first element-id
    // dependency (22224) naming a definition of that name, else the table's by name (any case).
    // The null id when none is found. `self` is the instance's element.
    OdDgElementId findDefinition(const OdDgElement* self) const;
    // Bit c for the instance's class and each class its definition holds (nested cells and
    // instances add theirs, to 64 levels, a definition met again below itself adds nothing).
    OdUInt16 computeClassMap(const OdDgElement* self) const;
    // The class map read goes back as stored while nothing changed the instance and its
    // definition is as read.
    void dropStoredForms() override { classMapAsStored_ = false; }
    OdGeMatrix3d placement() const;  // translation(origin) x transformation
    dgn::shcells::Overrides ownOverrides() const;

    OdUInt32 instanceValue = 0;
    OdUInt16 instanceFlags = 0;
    mutable OdUInt16 classMap = 1;
    mutable OdGePoint3d rangeLow{1e20, 1e20, 1e20}, rangeHigh{-1e20, -1e20, -1e20};
    OdGeMatrix3d transformation;
    OdGePoint3d origin;
    OdBinaryData tail;
    mutable OdDbStub* definitionId = nullptr;
    // While a definition draws this instance: the model of the outermost instance (drawing
    // state, never written).
    mutable OdDbStub* inheritedModelId = nullptr;
    bool shortBody() const { return short_; }

private:
    bool short_ = false;
    bool classMapAsStored_ = false;
};

class OdDgSharedCellDefinition : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgSharedCellDefinition, ELEM)
    DGN_ELEMENT_PAIR(34, 0)
    // A deep copy: the record, then a copy of every component.
    OdRxObjectPtr clone() const override;
    // Every element in component order with the overrides of the instance being drawn.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    // Copies of the graphic components, in order.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // The union of the components' extents: 0, or 35 without any.
    OdResult calculateExtents(OdGeExtents3d& extents) const override;
    OdString getName() const;
    void setName(const OdString& name);
    OdGePoint3d getOrigin() const;
    void setOrigin(const OdGePoint3d& origin);
    OdGeMatrix3d getTransformation() const;
    void setTransformation(const OdGeMatrix3d& m);
    void set3d(bool on);
    void add(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;
    // Copies of the model's graphics as elements, in the model's working units, expansions as 3D
    // cells (cells_from_model.h): true when elements were added. Write check first.
    bool fillFromModel(const OdDgModel* model);
    ESharedCellDef* defImpl() const { return static_cast<ESharedCellDef*>(impl()); }
};
typedef OdSmartPtr<OdDgSharedCellDefinition> OdDgSharedCellDefinitionPtr;

class OdDgSharedCellReference : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgSharedCellReference, ELEM)
    DGN_ELEMENT_PAIR(35, 0)
    // The definition under the placement, by-cell symbology pushed and the overrides in force;
    // a view-independent instance (properties bit 12) draws in the viewport draw (false here)
    // except for extents.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // Facing the view: the view's rotation between the placement and the definition.
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    // One cell (3D for a 3D instance) holding copies of the definition's elements with the
    // instance's symbology where they take it by cell or the instance forces it, placed by the
    // instance; nothing without a definition. 0 either way.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // What it draws, so that a model's extents (and the page fitted to them) take it in.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override { return calculateExtents(extents); }
    // An ordinary 2D (3D) cell, in no database, in the instance's colour, weight, style, class
    // and level, its origin the centre of the instance's extents, holding the explode's cell
    // converted to that dimension; the sharing is dropped. Empty without a definition.
    OdDgElementPtr convertTo2d() const;
    OdDgElementPtr convertTo3d() const;
    OdGePoint3d getOrigin() const;
    void setOrigin(const OdGePoint3d& origin);
    OdGeMatrix3d getTransformation() const;
    // The translation is dropped: the origin places the instance.
    void setTransformation(const OdGeMatrix3d& m);
    OdString getDefinitionName() const;
    void setDefinitionName(const OdString& name);
    OdDgElementId getDefinition() const;
    OdUInt16 getClassMap() const;
    void setClassMap(OdUInt16 map);
    bool getOverrideLevel() const;
    void setOverrideLevel(bool on);
    bool getOverrideClass() const;
    void setOverrideClass(bool on);
    bool getOverrideColor() const;
    void setOverrideColor(bool on);
    bool getOverrideLineStyle() const;
    void setOverrideLineStyle(bool on);
    bool getOverrideLineWeight() const;
    void setOverrideLineWeight(bool on);
    void setFlagBit1(bool on);
    void setFlagBit6(bool on);
    ESharedCellInst* instImpl() const { return static_cast<ESharedCellInst*>(impl()); }
};
typedef OdSmartPtr<OdDgSharedCellReference> OdDgSharedCellReferencePtr;

namespace dgn::shcells {
// The definition's elements drawn through the geometry, each with the overrides in force (the
// ones the instance being drawn pushed; none outside an instance's draw). Stops on abort.
void drawDefinition(const OdDgSharedCellDefinition* definition, OdGiWorldDraw* draw, OdGiGeometry& geometry);
// The definitions of the database's table with their names, in table order (a load's pass and
// the dumper use it).
std::vector<OdDgElementId> definitionIds(OdDgDatabase* db);
// The overrides in force for the definitions drawn while the scope lives, as an instance's own
// draw pushes them (a dimension's terminator cell forces its colour this way).
class OverridesInForce {
public:
    explicit OverridesInForce(const Overrides& overrides);
    ~OverridesInForce();
    OverridesInForce(const OverridesInForce&) = delete;
    OverridesInForce& operator=(const OverridesInForce&) = delete;
};
}  // namespace dgn::shcells
