/*
 * Draws a dimension, or breaks it into elements, by looking up its exact class in a table that
 * gives the implementation cast, the kind routine and a mode. A proxy cell is tried first; the
 * kind routine runs only when that reports nothing drawn. Exploding sends the same drawing through
 * a collecting drawer, with a flag on the implementation that makes proxy cells give out their
 * elements. Scope objects hold the state changed during a draw, so their order of declaration
 * matters. Kit errors end here as a warning about the one dimension.
 */
#include "dimensions/dimension_drawing.h"

#include "dimensions/dim_angular.h"
#include "dimensions/dim_center_mark.h"
#include "dimensions/dim_linear.h"
#include "dimensions/dim_note.h"
#include "dimensions/dim_ordinate.h"
#include "dimensions/dim_radial.h"

#include <cmath>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "dimensions/dim_draw_scopes.h"
#include "draw/context.h"
#include "drawing/explode.h"
#include "draw/plot_style.h"
#include "linkages/dependency_linkages.h"
#include "models/model_classes.h"

namespace dgn::dimdraw {

namespace {

// Upper-case hex without leading zeros: handle 0x01A3 gives "1A3". A 64-bit handle needs at most
// 16 digits and the terminator, so 32 characters suffice.
std::string handleText(const OdDgElement* e) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())));
    return text;
}

void warn(const OdDgElement* e, const std::string& what) { warnDimension(e, what); }

// ---- kind routines ----

using KindRoutine = bool (*)(const OdDgDimension*, EDimension*, OdGiWorldDraw*, int);
// Inside the unnamed namespace the plain name finds this constant, while the qualified name finds
// the function declared in dimdraw. The pointer type makes a routine whose signature differs fail
// to compile here.
constexpr KindRoutine drawLinear = &dimdraw::drawLinear;
constexpr KindRoutine drawStackedLocation = &dimdraw::drawStackedLocation;
constexpr KindRoutine drawAngular = &dimdraw::drawAngular;
constexpr KindRoutine drawRadial = &dimdraw::drawRadial;
constexpr KindRoutine drawDiameterParallel = &dimdraw::drawDiameterParallel;
constexpr KindRoutine drawDiameterPerpendicular = &dimdraw::drawDiameterPerpendicular;
constexpr KindRoutine drawCenterMark = &dimdraw::drawCenterMark;
constexpr KindRoutine drawOrdinate = &dimdraw::drawOrdinate;
constexpr KindRoutine drawNote = &dimdraw::drawNote;
constexpr KindRoutine drawLabelLine = &dimdraw::drawLabelLine;

// Null when the element's implementation is not an Impl; drawDimension turns that into an error
// naming the expected class.
template <class Impl>
EDimension* castImpl(const OdDgDimension* d) {
    return dynamic_cast<Impl*>(d->impl());
}

// Each class, the cast of its element's implementation, its kind routine and the routine's mode
// (-1 where it takes none).
struct KindEntry {
    // Kept as a function, not its result, so the class descriptor is asked for at lookup and not
    // while statics are being initialised.
    OdRxClass* (*desc)();
    EDimension* (*impl)(const OdDgDimension*);
    KindRoutine routine;
    int mode;
    // Used only in the error text when the cast fails.
    const char* implName;
};
// The cast and the printed name both come from I, so they cannot drift apart.
#define DGN_DIM_ENTRY(N, I, R, M) \
    { &N::desc, &castImpl<I>, R, M, #I }
// Row order has no meaning, since rows are matched by exact class. Kinds that share a routine are
// told apart by the mode: drawRadial gets 1 for the radius classes and 0 for the diameter classes.
// A new dimension class needs its own row, or drawDimension warns and draws nothing for it.
const KindEntry kKinds[] = {
    DGN_DIM_ENTRY(OdDgDimSizeArrow, EDimSizeArrow, drawLinear, 0),
    DGN_DIM_ENTRY(OdDgDimSizeStroke, EDimSizeStroke, drawLinear, 0),
    DGN_DIM_ENTRY(OdDgDimCustomLinear, EDimCustomLinear, drawLinear, 0),
    DGN_DIM_ENTRY(OdDgDimSingleLocation, EDimSingleLocation, drawLinear, 1),
    DGN_DIM_ENTRY(OdDgDimStackedLocation, EDimStackedLocation, drawStackedLocation, -1),
    DGN_DIM_ENTRY(OdDgDimAngleSize, EDimAngleSize, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimArcSize, EDimArcSize, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimAngleLocation, EDimAngleLocation, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimArcLocation, EDimArcLocation, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimAngleLines, EDimAngleLines, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimAngleAxisX, EDimAngleAxisX, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimAngleAxisY, EDimAngleAxisY, drawAngular, -1),
    DGN_DIM_ENTRY(OdDgDimRadius, EDimRadius, drawRadial, 1),
    DGN_DIM_ENTRY(OdDgDimRadiusExtended, EDimRadiusExtended, drawRadial, 1),
    DGN_DIM_ENTRY(OdDgDimDiameter, EDimDiameter, drawRadial, 0),
    DGN_DIM_ENTRY(OdDgDimDiameterExtended, EDimDiameterExtended, drawRadial, 0),
    DGN_DIM_ENTRY(OdDgDimDiameterParallel, EDimDiameterParallel, drawDiameterParallel, -1),
    DGN_DIM_ENTRY(OdDgDimDiameterPerpendicular, EDimDiameterPerpendicular, drawDiameterPerpendicular, -1),
    DGN_DIM_ENTRY(OdDgDimOrdinate, EDimOrdinate, drawOrdinate, -1),
    DGN_DIM_ENTRY(OdDgDimCenter, EDimCenter, drawCenterMark, -1),
    DGN_DIM_ENTRY(OdDgDimNote, EDimNote, drawNote, -1),
    DGN_DIM_ENTRY(OdDgDimLabelLine, EDimLabelLine, drawLabelLine, -1),
};
#undef DGN_DIM_ENTRY

// Compares descriptors for identity and does not walk up to base classes, so a class derived from
// a listed one gives null unless it has a row itself.
const KindEntry* entryFor(const OdDgDimension* d) {
    const OdRxClass* cls = d->isA();
    for (const KindEntry& k : kKinds)
        if (k.desc() == cls) return &k;
    return nullptr;
}

// ---- the proxy cell ----

// The definitions being drawn as proxy cells on this thread, outermost first: a definition that
// holds a dimension whose proxy cell is that definition again is not entered twice.
thread_local std::vector<const void*> tProxyPath;
// Bounds a chain of definitions that are all different, which the identity test alone would let
// grow: with 64 on the path, the next one is refused.
constexpr std::size_t kMaxProxyDepth = 64;

// Puts a definition on the path for the life of the scope. The caller must ask entered() before
// drawing, because a refused scope still constructs normally.
class ProxyPathScope {
public:
    explicit ProxyPathScope(const void* definition) {
        // Identity is the address of the implementation object, so the same definition opened
        // through another pointer to that object is recognised.
        for (const void* d : tProxyPath)
            if (d == definition) return;
        if (tProxyPath.size() >= kMaxProxyDepth) return;
        tProxyPath.push_back(definition);
        entered_ = true;
    }
    ~ProxyPathScope() {
        // A refused scope pushed nothing and must pop nothing, or it would remove an outer
        // definition. Scopes nest, so the last entry is this scope's own.
        if (entered_) tProxyPath.pop_back();
    }
    bool entered() const { return entered_; }
    ProxyPathScope(const ProxyPathScope&) = delete;
    ProxyPathScope& operator=(const ProxyPathScope&) = delete;

private:
    bool entered_ = false;
};

// The definition's drawing state while the proxy cell draws: its line style scale and model.
class DefinitionScope {
public:
    // The old scale and model are read in the initialisers, before the body overwrites them, so
    // nested scopes restore in turn. A null definition makes the whole scope do nothing. The
    // setters work through a const pointer, which lets a definition opened for read carry this
    // state.
    DefinitionScope(const ESharedCellDef* def, double scale, OdDbStub* model)
        : def_(def), scale_(def ? def->drawScale() : 1.0), model_(def ? def->currentModelId() : nullptr) {
        if (!def_) return;
        def_->setDrawScale(scale);
        def_->setCurrentModelId(model);
    }
    ~DefinitionScope() {
        if (!def_) return;
        def_->setDrawScale(scale_);
        def_->setCurrentModelId(model_);
    }
    DefinitionScope(const DefinitionScope&) = delete;
    DefinitionScope& operator=(const DefinitionScope&) = delete;

private:
    const ESharedCellDef* def_;
    double scale_;
    OdDbStub* model_;
};

bool finite(double v) { return std::isfinite(v); }

// The model that owns the dimension, or null; OdError 63 for an owner that is no model.
OdDgModelPtr ownerModel(const EDimension* impl) {
    // A dimension with no owner, or whose owner does not open, has no model and still draws; only
    // an owner of another class is an error.
    const OdDgElementId owner = impl->ownerId();
    if (owner.isNull()) return OdDgModelPtr();
    const OdDgElementPtr o = owner.openElement(OdDg::kForRead);
    if (!o) return OdDgModelPtr();
    OdDgModelPtr model = OdDgModel::queryPtr(o.get());
    if (!model) throw OdError_NotThatKindOfClass(o->isA()->name(), OdString(u"OdDgModel"));
    return model;
}

// Places and draws one definition. The model and the placement, which can both throw, are worked
// out before the traits, definition state or transform are touched. The scopes unwind in reverse
// order, the transform first and the path entry last.
void drawDefinition(const OdDgDimension* d, EDimension* impl, const OdDgSharedCellDefinition* def,
                    const OdDgDimOptionProxyCell& option, OdGiWorldDraw* draw) {
    const ProxyPathScope path(def->impl());
    if (!path.entered()) {
        warn(d, "a proxy cell that reaches itself: not drawn again");
        return;
    }
    const OdDgModelPtr model = ownerModel(impl);
    const OdGeMatrix3d placement = proxyCellPlacement(d, option);
    const TraitsScope traits(draw->subEntityTraits());
    const auto* cellDef = dynamic_cast<const ESharedCellDef*>(def->impl());
    // The definition's line styles follow the placement's scale, as an instance's do.
    const double s = placement.scale();
    // The inverse of the placement's scale: a placement of 0.001 gives 1000. A scale that is zero,
    // tiny, negative or not finite falls back to 1, which avoids a division that would blow up.
    const DefinitionScope state(cellDef, s > 1e-10 && finite(s) ? 1.0 / s : 1.0,
                                model ? model->elementId().stub() : nullptr);
    // The definition's by-cell elements take the dimension's colour. A dimension that took a
    // style after its cell was made shows the style's line symbology there: the cell cannot tell
    // its extension lines from its other lines, and the extension line colour and weight are
    // what a style gives the lines of every point; where the style gives none the dimension's
    // own stand.
    OdUInt32 color = impl->colorIndex(), weight = symbology::kWeightByCell;
    if (impl->proxyCellRestyled()) {
        // The triple holds style, weight and colour in that order, and 0 means not given. With (0,
        // 3, 5) the cell gets colour 5 and weight 3; with (0, 0, 5) it gets colour 5 and the
        // weight stays by-cell.
        const WordTriple& alt = impl->record().altSymbology;
        if (alt.third != 0) color = alt.third;
        if (alt.second != 0) weight = alt.second;
    }
    // A dimension whose own colour is by-cell has no value to offer the cell's by-cell elements,
    // so no draw is passed on.
    const bool byCell = cellDef && color != symbology::kColorByCell;
    const ByCellScope colour(byCell ? draw : nullptr, color, weight, symbology::kStyleByCell);
    const TransformScope transform(draw->geometry(), placement);
    if (!impl->isExploding()) {
        draw->geometry().draw(def);
        return;
    }
    // An explode gives the definition's elements, placed, not the definition.
    for (OdDgElementIteratorPtr it = def->createIterator(); !it->isDone(); it->advance())
        if (const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) draw->geometry().draw(c.get());
}

}  // namespace

// The rightmost factor acts first: a point p goes to m * (R p + O), so the origin is scaled along
// with the cell. With m = 0.001, no rotation and O = (1000, 0, 0), the point (500, 0, 0) lands at
// (1.5, 0, 0).
OdGeMatrix3d proxyCellPlacement(const OdDgDimension* d, const OdDgDimOptionProxyCell& option) {
    const double m = proxyCellScale(*d->dimension());
    // A scale of 0 would collapse the whole cell into one point, so it is refused along with
    // infinities and NaN.
    if (!finite(m) || m == 0.0) throw OdError(eInvalidInput, OdString(u"the model's units give no finite scale"));
    OdGeMatrix3d r;
    // Only the upper-left 3x3 part is filled; the rest keeps the identity the matrix starts with.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = option.getRotation(i, j);
            if (!finite(r[i][j])) throw OdError(eInvalidInput, OdString(u"a proxy cell rotation that is not finite"));
        }
    const OdGePoint3d o = option.getOrigin();
    if (!finite(o.x) || !finite(o.y) || !finite(o.z))
        throw OdError(eInvalidInput, OdString(u"a proxy cell origin that is not finite"));
    return OdGeMatrix3d::scaling(m) * OdGeMatrix3d::translation(o.asVector()) * r;
}

// False sends drawDimension on to the kind routine. An exception does not: it ends the drawing of
// this dimension, without a fallback.
bool drawProxyCell(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw) {
    OdDgDatabase* db = d->database();
    // A dimension outside a database keeps its flag, since the roots cannot be looked up there and
    // nothing has been learnt about the cell.
    if (!impl->proxyCellValid() || !db) return false;
    const OdDgDimOptionPtr option = d->getOption(18);
    if (!option) {
        // Clearing the flag spares later draws the same search.
        impl->setProxyCellValid(false);
        return false;
    }
    const auto* cell = dynamic_cast<const OdDgDimOptionProxyCell*>(option.get());
    if (!cell) throw OdError_NotThatKindOfClass(option->isA()->name(), OdString(u"OdDgDimOptionProxyCell"));
    OdDgAttributeLinkagePtrArray linkages;
    d->getLinkagesById(linkageids::kDependency, linkages);
    for (const OdDgAttributeLinkagePtr& l : linkages) {
        const auto* dep = dynamic_cast<const OdDgDepLinkageElementId*>(l.get());
        // Other dependencies may share the linkage id, so those of another class, another value or
        // without roots are passed over.
        if (!dep || dep->getAppValue() != 7 || dep->getRootCount() == 0) continue;
        for (OdUInt32 j = 0; j < dep->getRootCount(); ++j) {
            const OdDgElementId id = db->findElementId(dep->getRoot(j));
            if (id.isNull()) continue;
            // Drawing reads: the definition is never opened for write.
            const OdDgElementPtr e = id.openElement(OdDg::kForRead);
            // The type is tested before the cast: a root of another type is skipped and the search
            // goes on, while a type 34 element of the wrong class is an error.
            if (!e || e->getElementType() != 34) continue;
            const auto* def = dynamic_cast<const OdDgSharedCellDefinition*>(e.get());
            if (!def) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"OdDgSharedCellDefinition"));
            drawDefinition(d, impl, def, *cell, draw);
            // The first matching definition ends the search. The result is true even if
            // drawDefinition refused to enter it again, so the kind routine does not draw in its
            // place.
            return true;
        }
    }
    // No root led to a definition, so the flag was stale.
    impl->setProxyCellValid(false);
    return false;
}

bool drawDimension(const OdDgDimension* d, OdGiWorldDraw* draw) {
    try {
        const KindEntry* kind = entryFor(d);
        if (!kind) throw OdError_NotThatKindOfClass(d->isA()->name(), OdString(u"OdDgDimension"));
        EDimension* impl = kind->impl(d);
        if (!impl) throw OdError_NotThatKindOfClass(d->isA()->name(), OdString::fromUtf8(kind->implName));
        // Named, so that it lasts until the return and covers both the proxy cell and the kind
        // routine.
        const OdDgContextSymbologyFix fix(draw->subEntityTraits(), false);
        if (drawProxyCell(d, impl, draw)) return true;
        return kind->routine(d, impl, draw, kind->mode);
    } catch (const OdError& e) {
        // One dimension that cannot be drawn costs that dimension, not the drawing.
        warn(d, "not drawn: " + e.description().toUtf8());
        // The same result as a drawn proxy cell, so the caller goes on as usual. Only OdError is
        // caught; other exceptions pass through.
        return true;
    }
}

// Runs the dimension's drawing into a collecting drawer and appends what it gathers to the array.
OdResult explodeDimension(const OdDgDimension* d, OdRxObjectPtrArray& elements) {
    OdStaticRxObject<OdGiDrawDimensionDgnElementForExplode> drawer;
    drawer.setTextNode(OdDgElementPtr());
    EDimension* impl = d->dimension();
    // Resets the implementation on every way out, exceptions included. It is declared after the
    // drawer and so is destroyed before it, which keeps the implementation from holding a pointer
    // to a dead stack object.
    struct ExplodeScope {
        EDimension* impl;
        OdGiDrawDimensionDgnElementForExplode& drawer;
        ~ExplodeScope() {
            impl->setExploding(false);
            impl->setExplodeDrawer(nullptr);
            drawer.setTextNode(OdDgElementPtr());
        }
    } const scope{impl, drawer};
    impl->setExploding(true);
    impl->setExplodeDrawer(&drawer);
    OdResult rc = eCannotExplodeEntity;
    // Elements the caller already had in the array are left alone: with 2 there and 3 added, the
    // loop below visits indexes 2 to 4.
    const OdUInt32 first = elements.size();
    try {
        rc = drawer.explode(d, elements);
        // Outside the cell nothing gives a by-cell colour its value: the exploded elements take
        // the dimension's colour, as they showed it when the dimension drew them.
        const OdUInt32 color = impl->colorIndex();
        // A dimension that is itself by-cell has no colour to hand on, so its elements stay
        // by-cell.
        if (color != symbology::kColorByCell)
            for (OdUInt32 i = first; i < static_cast<OdUInt32>(elements.size()); ++i)
                if (CDGElementGeneral* e = generalImpl(OdDgElement::cast(elements[i].get()).get()))
                    if (e->colorIndex() == symbology::kColorByCell) e->setColorIndex(color);
    } catch (const OdError& e) {
        warn(d, "not exploded: " + e.description().toUtf8());
        rc = eCannotExplodeEntity;
    }
    return rc;
}

void drawAltSymbologyLine(const OdDgDimension* d, OdGiWorldDraw* draw, const OdGePoint3d& from, const OdGePoint3d& to,
                          bool takeAlternate) {
    // A 0 in any part means the dimension has no alternate there, and the line keeps the current
    // trait.
    const WordTriple& alt = d->dimension()->record().altSymbology;
    const OdUInt32 style = alt.first, weight = alt.second, color = alt.third;
    const bool useColor = takeAlternate && color != 0, useWeight = takeAlternate && weight != 0,
               useStyle = takeAlternate && style != 0;
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // Read before any change below, so the restore at the end gives back what the caller had set.
    const OdCmEntityColor keptColor = traits.trueColor();
    OdDbStub* const keptStyle = traits.lineType();
    const OdDb_LineWeight keptWeight = traits.lineWeight();
    // The context and the level are fetched only when some part takes effect. A dimension without
    // a level passes a null level on.
    if (useColor || useWeight || useStyle) {
        OdGiContextForDgDatabase* context = getDgGiContext(draw);
        const OdDgElementId levelId = d->getLevelId();
        OdDgLevelTableRecordPtr level;
        if (!levelId.isNull()) level = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());
        OdCmEntityColor c;
        if (useColor && context && context->getColor(color, c, level, true)) traits.setTrueColor(c);
        OdUInt32 w = 0;
        if (useWeight && context && context->getLineWeight(weight, w, level, true, true))
            traits.setLineWeight(static_cast<OdDb_LineWeight>(w));
        OdUInt32 s = 0;
        // The resolved style is an entry id that must become a record of the dimension's database;
        // without a database the line type stays. An id of 0 sets a null line type.
        if (useStyle && context && context->getLineStyle(style, s, level, true))
            if (OdDgDatabase* db = d->database())
                traits.setLineType(s ? db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, s).stub()
                                     : nullptr);
    }
    const OdGePoint3d points[2] = {from, to};
    draw->geometry().polyline(2, points);
    // Restoring goes by what was asked for, not by what was resolved: if the context failed, this
    // sets the value that is already there.
    if (useColor) traits.setTrueColor(keptColor);
    if (useWeight) traits.setLineWeight(keptWeight);
    if (useStyle) traits.setLineType(keptStyle);
}

namespace {
// Holds no state, so one const instance can serve all callers. Drawing calls are forwarded, and
// the two table lookups are answered here from the dimension's database.
class Service : public DimensionDrawService {
public:
    bool drawDimension(const OdDgDimension* d, OdGiWorldDraw* draw) const override {
        // The qualification is needed: the plain name would find this member and call it again
        // without end.
        return dimdraw::drawDimension(d, draw);
    }
    OdResult explodeDimension(const OdDgDimension* d, OdRxObjectPtrArray& elements) const override {
        return dimdraw::explodeDimension(d, elements);
    }
    void drawAltSymbologyLine(const OdDgDimension* d, OdGiWorldDraw* draw, const OdGePoint3d& from,
                              const OdGePoint3d& to, bool takeAlternate) const override {
        dimdraw::drawAltSymbologyLine(d, draw, from, to, takeAlternate);
    }
    OdDgElementId dimStyleByEntryId(const OdDgDimension* d, OdUInt32 entryId) const override {
        OdDgDatabase* db = d->database();
        if (!db) return OdDgElementId();
        const OdDgDimStyleTablePtr table = db->getDimStyleTable(OdDg::kForRead);
        return table ? table->getAt(entryId) : OdDgElementId();
    }
    OdDgElementId sharedCellByName(const OdDgDimension* d, const OdString& name) const override {
        OdDgDatabase* db = d->database();
        // An empty name is answered with the null id without opening the table.
        if (!db || name.isEmpty()) return OdDgElementId();
        const OdDgSharedCellDefinitionTablePtr table = db->getSharedCellDefinitionTable(OdDg::kForRead);
        return table ? table->getAt(name) : OdDgElementId();
    }
};
}  // namespace

const DimensionDrawService& drawingService() {
    // Built on the first call and kept until the program ends, so its address can be held by
    // whoever installs it.
    static const Service service;
    return service;
}

void warnDimension(const OdDgElement* dimension, const std::string& what) {
    cadkit::warning(OdString::fromUtf8("dimension h=" + handleText(dimension) + " (" +
                                       dimension->isA()->name().toUtf8() + "): " + what));
}

// With 3 segments and 2 items past them the message ends "2 text items keyed past its 3 segments
// not drawn". Null arguments and a count of 0 give no warning.
void warnTextItemsPastSegments(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segments) {
    if (!dimension || !implementation) return;
    const OdUInt32 past = implementation->getTextItemCountPast(segments);
    if (past == 0) return;
    warnDimension(dimension, std::to_string(past) + (past == 1 ? " text item" : " text items") + " keyed past its " +
                                 std::to_string(segments) + (segments == 1 ? " segment" : " segments") + " not drawn");
}

}  // namespace dgn::dimdraw
