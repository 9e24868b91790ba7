// The attribute step under a plot style: an element's symbology resolved again through the
// evaluation the model left on it, the context's overrides and the table's weight map, recorded in
// an internal plot style whose id the traits carry to the element's components.

#include <algorithm>
#include <cstdint>

#include "draw/attributes.h"
#include "draw/plot_style.h"
#include "linkages/linkage_classes.h"
#include "tables/color_table.h"

namespace dgn::plotstyle {
namespace {

using O = OdDgSymbologyOverride;
using Style = OdDgInternalPlotStyleImpl;

template <class T>
T* firstOf(const OdDgAttributeLinkagePtrArray& linkages) {
    for (const OdDgAttributeLinkagePtr& linkage : linkages)
        if (auto* typed = dynamic_cast<T*>(linkage.get())) return typed;
    return nullptr;
}

OdCmEntityColor greyed(OdDgDatabase* database, OdCmEntityColor color) {
    if (color.isByDgnIndex()) color = dgn::getTrueColorForIndex(database, color.colorIndex());
    const int grey = (30 * color.red() + 59 * color.green() + 11 * color.blue()) / 100;
    return OdCmEntityColor(static_cast<OdUInt8>(grey), static_cast<OdUInt8>(grey), static_cast<OdUInt8>(grey));
}

bool drawColor(OdGiContextForDgDatabaseToPlotStyleSupport* ctx, const CDGElementGeneral& e,
               const OdDgLevelTableRecordPtr& level, const O& o, bool has, Style& style, OdCmEntityColor& out) {
    bool grey = ctx->getColorOverrideFlag() && ctx->getColorOverride().mode == 2;
    if (has && getPlotStyleLineColor(out, grey, o)) {
        style.setColor(o.lineColor);
        return true;
    }
    const bool result = ctx->getColor(e.colorIndex(), out, level, true);
    if (grey) {
        style.setColor({2, 0, 0});
        if (result) out = greyed(ctx->getDatabase(), out);
    }
    return result;
}

// The weight in the kit's hundredths of a millimetre.
bool drawWeight(OdGiContextForDgDatabaseToPlotStyleSupport* ctx, const CDGElementGeneral& e,
                const OdDgLevelTableRecordPtr& level, const O& o, bool has, Style& style, OdUInt32& out) {
    const auto own = static_cast<OdUInt32>(e.lineWeight());
    bool width = false, result = false;
    OdUInt32 number = own;
    if (has && o.isSet(O::kWeight)) {
        style.setLineWeight(o.weight);
        if (o.weight.mode == 0) {
            number = static_cast<OdUInt32>(o.weight.number);
            // The override's number goes through the context like the element's own, so the
            // export context maps it to the kit's weights.
            result = ctx->getLineWeight(number, out, level, true, false);
        } else {
            width = true;
            out = static_cast<OdUInt32>((o.weight.mode == 1 ? o.weight.width : o.weight.width * 25.4) * 100.0 + 0.5);
            result = true;
        }
    } else if (ctx->getLineWeightOverrideFlag() && ctx->getLineWeightOverride().mode != 0) {
        const auto& w = ctx->getLineWeightOverride();
        style.setWeightRecord({w.width, w.mode == 1 ? 0 : 1});
        return ctx->getLineWeight(own, out, level, true, true);
    } else {
        result = ctx->getLineWeight(own, out, level, true, true);
        // The table's weight map is by DGN weight number: the resolution before any mapping.
        OdUInt32 resolved = own;
        if (ctx->OdGiContextForDgDatabaseToPlotStyleSupport::getLineWeight(own, resolved, level, false, true))
            number = resolved;
    }
    if (!width)
        if (const OdDgPsPlotStyle* table = dynamic_cast<const OdDgPsPlotStyle*>(ctx->getPlotStyleTable().get())) {
            double mm = 0.0;
            OdUInt32 value = 0;
            if (table->getWeight(number, false, mm, value)) {
                style.setWeightRecord({mm, static_cast<OdInt32>(value)});
                // The table's own width for this weight number (mode 1 in inches).
                out = static_cast<OdUInt32>((value == 1 ? mm * 25.4 : mm) * 100.0 + 0.5);
                result = true;
            }
        }
    return result;
}

}  // namespace

OdUInt32 applyPlotStyleAttributes(const OdDgGraphicsElement* element, OdGiContextForDgDatabaseToPlotStyleSupport* ctx,
                                  const OdDgLevelTableRecordPtr& level, OdGiSubEntityTraits& traits, OdUInt32 flags) {
    const auto* e = dynamic_cast<const CDGElementGeneral*>(element->impl());
    if (!e || !ctx) return flags;
    OdDgDatabase* database = element->database();
    const dgn::DrawOverride* top = element->impl()->topDrawOverride();
    const bool has = top && !element->impl()->noDrawOverride();
    const O o = has ? top->symbology : O();
    OdDgInternalPlotStylePtr stylePtr = OdDgInternalPlotStyle::create();
    Style& style = stylePtr->style();

    if (has && o.isSet(O::kExclude)) flags |= kDrawableIsInvisible;

    OdCmEntityColor color(0, 0, 0);
    const bool resolvedColor = drawColor(ctx, *e, level, o, has, style, color);
    if (resolvedColor) traits.setTrueColor(color);

    OdUInt32 weight = 0;
    if (drawWeight(ctx, *e, level, o, has, style, weight)) traits.setLineWeight(static_cast<OdDb_LineWeight>(weight));

    OdUInt32 lineStyle = 0;
    double scale = 1.0;
    if (has && getPlotStyleLineStyle(lineStyle, scale, o, database)) {
        style.setLineStyle(o.getLineStyle());
        if (database)
            traits.setLineType(
                lineStyle ? database->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, lineStyle).stub()
                          : nullptr);
        traits.setLineTypeScale(lineStyle > 7 ? scale : 1.0);
    } else if (ctx->getLineStyleOverrideFlag() && ctx->getLineStyleOverrideId() > 7) {
        traits.setLineTypeScale(ctx->getLineStyleOverrideScale());
    }

    OdDgAttributeLinkagePtrArray linkages;
    e->getLinkagesById(dgn::linkageids::kFill, linkages);
    if (has && (o.isSet(O::kFillColor) || o.isSet(O::kFillMode) || o.isSet(O::kFillStyle))) {
        // The fill of the element, its line colour when the plot style fills it without a colour.
        OdCmEntityColor fill(0, 0, 0);
        bool found = false;
        if (const OdDgFillColorLinkage* linkage = firstOf<OdDgFillColorLinkage>(linkages))
            found = ctx->getColor(linkage->getFillColor(), fill, level, true);
        if (o.isSet(O::kFillMode) || o.isSet(O::kFillStyle)) fill = color, found = true;
        const bool filled = o.isSet(O::kFillMode) ? o.fillMode == 1 : found;
        if (o.isSet(O::kFillStyle) || filled) {
            getPlotStyleFillColor(fill, database, o);
            if (filled) {
                traits.setDrawFlags(traits.drawFlags() | OdGiSubEntityTraits::kDrawSecondaryFill);
                traits.setSecondaryTrueColor(fill);
            }
        }
    }
    if (has && o.isSet(O::kTransparency)) {
        const double x = 1.0 - o.transparency / 100.0;
        traits.setTransparency(OdCmTransparency(static_cast<OdUInt8>(x <= 0 ? 0 : x >= 1 ? 255 : int(x * 255.0))));
    }
    if (has && o.isSet(O::kScreening)) style.setScreening(o.screening);
    if (has && o.isSet(O::kFillStyle)) style.setFillStyle(o.fillStyle);
    if (has && o.isSet(O::kEndStyle)) style.setEndStyle(o.endStyle);
    if (has && o.isSet(O::kJoinStyle)) style.setJoinStyle(o.joinStyle);
    if (has && top->textSubstituted) style.setText(top->substitutedText);

    // What the style and the context's overrides give the pen: a cell's width reaches its
    // components this way, whose own resolution keeps their weights. The colour resolved above
    // already holds the same overrides.
    OdPsPlotStyleData pen;
    applyPlotStyleOverrides(ctx, &style, true, pen);
    if (!resolvedColor && (pen.colorPolicy() & kPlotStyleDataHasColor)) traits.setTrueColor(pen.color());
    // A hostile table's width (huge, or no number past the test above) is held to what a weight
    // in hundredths can count.
    if (pen.lineweight() >= 0.0)
        traits.setLineWeight(static_cast<OdDb_LineWeight>(
            static_cast<OdInt32>(std::min(pen.lineweight() * 100.0 + 0.5, double(INT32_MAX)))));

    if (OdDgPSTContainer* container = plotStyleContainer(database))
        traits.setPlotStyleName(kPlotStyleNameById, container->getPlotStyleId(stylePtr.get()).stub());
    return flags;
}

}  // namespace dgn::plotstyle
