/*
 * Turns an element's stored symbology, linkages and level into the traits the kit draws with.
 * setDrawAttributes runs the whole step: it opens the level, judges visibility, then sets colour,
 * fill, transparency, material, weight, line style and finally plot styles. The small getDraw
 * helpers pass raw element values to the drawing context, which resolves them against level, cell
 * and view. Order matters, because the resolved colour feeds the white material and the resolved
 * line style decides whether scale and modifiers apply. The mesh colour query is the one piece of
 * state shared between calls.
 */
#include "draw/attributes.h"
#include "draw/material_assignment.h"
#include "draw/plot_style.h"
#include "models/model_classes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "database/database_impl.h"
#include "database/materials_db.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/point_style_linkages.h"
#include "tables/color_table.h"

namespace dgn::drawing {
namespace {

// Gives the first linkage whose dynamic type is T, skipping those of other types, or null when
// there is none. The pointer is borrowed from the array, so it must not outlive the list it came
// from.
template <class T>
T* firstOf(const OdDgAttributeLinkagePtrArray& linkages) {
    for (const OdDgAttributeLinkagePtr& linkage : linkages)
        if (auto* typed = dynamic_cast<T*>(linkage.get())) return typed;
    return nullptr;
}

constexpr OdInt32 kTextType = 17;
constexpr OdInt32 kDimensionType = 33;
constexpr OdInt32 kTagType = 37;
constexpr OdInt32 kCellType = 2;

}  // namespace

bool getDrawColor(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                  const OdDgLevelTableRecordPtr& level, OdCmEntityColor& out) {
    return context && context->getColor(element.colorIndex(), out, level, true);
}

bool getDrawLineWeight(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                       const OdDgLevelTableRecordPtr& level, OdUInt32& out) {
    // The first true lets the view's weight switch apply, so a view with line weights off gives 0
    // here. The second allows level overrides, as in the colour and style helpers.
    return context && context->getLineWeight(static_cast<OdUInt32>(element.lineWeight()), out, level, true, true);
}

bool getDrawLineStyle(OdGiContextForDgDatabase* context, const CDGElementGeneral& element,
                      const OdDgLevelTableRecordPtr& level, OdUInt32& out) {
    return context && context->getLineStyle(static_cast<OdUInt32>(element.lineStyle()), out, level, true);
}

bool getDrawFillColor(const OdDgAttributeLinkagePtrArray& linkages, OdGiContextForDgDatabase* context,
                      const OdDgLevelTableRecordPtr& level, OdCmEntityColor& out, OdUInt8& defaultFill) {
    if (!context) return false;
    // Set before the linkage is looked for, so a caller sees 1 when there is no fill linkage. Fill
    // index 0 also leaves it at 1 even though the function returns true, and setDrawAttributes
    // then still considers the white material.
    defaultFill = 1;
    const OdDgFillColorLinkage* fill = firstOf<OdDgFillColorLinkage>(linkages);
    if (!fill) return false;
    const bool resolved = context->getColor(fill->getFillColor(), out, level, true);
    if (resolved && fill->getFillColor() != 0) defaultFill = 0;
    return resolved;
}

OdCmTransparency getDrawTransparency(const OdDgAttributeLinkagePtrArray& linkages) {
    const OdDgTransparencyLinkage* linkage = firstOf<OdDgTransparencyLinkage>(linkages);
    if (!linkage) return OdCmTransparency(OdUInt8(255));
    const double x = 1.0 - linkage->getTransparency();
    // Written as a negated comparison because NaN fails every ordered comparison: a plain x < 0.0
    // would let it through to the integer cast below. For ordinary input the cast truncates: a
    // transparency of 0.25 gives x = 0.75, then 191.25, so alpha 191.
    if (!(x >= 0.0)) return OdCmTransparency(OdUInt8(0));  // below 0, or no number at all
    if (x > 1.0) return OdCmTransparency(OdUInt8(255));
    return OdCmTransparency(static_cast<OdUInt8>(static_cast<int>(x * 255.0) & 0xFF));
}

// Judges the element's own state first, then the view's switches. Without a context or a view the
// switches are skipped, so a text, dimension or tag is then hidden by nothing but its range, its
// flag or its class.
bool isElementVisible(OdGiContextForDgDatabase* context, const CDGElementGeneral& element, OdUInt32 elementType) {
    bool visible = true;
    if (element.header().hasDisplayData()) {
        const OdInt64* range = element.header().displayData()->range;
        // One bound at either end of the 64-bit range is enough to hide the element, since such a
        // range was never filled in. An element without display data skips this test.
        for (int i = 0; i < 6; ++i)
            if (range[i] == std::numeric_limits<OdInt64>::min() || range[i] == std::numeric_limits<OdInt64>::max())
                visible = false;
    }
    if (element.invisibleFlag()) visible = false;
    const OdUInt32 cls = element.elementClass();
    if (cls == 5 || cls == 6) visible = false;
    if (!context || !context->getView() || !visible) return visible;
    const OdDgView* view = context->getView();
    const auto type = static_cast<OdInt32>(elementType);
    if (type == kTextType && view->getFastTextFlag()) return false;
    if (type == kDimensionType && !view->getDimensionsFlag()) return false;
    if (type == kTagType && !view->getTagsFlag()) return false;
    if (cls == 1 && !view->getPatternsFlag()) return false;
    // A construction-class cell stays while its closed-region value is clear; cells do not
    // cache one yet, so they stay.
    if (cls == 2 && !view->getConstructionsFlag() && type != kCellType) return false;
    return visible;
}

// Fills m and scale from the element's first modification linkage. The result tells whether m
// gained anything, so a linkage that holds a scale alone changes scale and still returns false;
// the caller must use scale either way.
bool computeLineStyleModifiers(const CDGElementGeneral& element, double& scale, OdGiDgLinetypeModifiers& m) {
    OdDgAttributeLinkagePtrArray linkages;
    element.getLinkagesById(dgn::linkageids::kLineStyleMod, linkages);
    const auto* mod = linkages.empty() ? nullptr : dynamic_cast<OdDgLineStyleModificationLinkage*>(linkages[0].get());
    if (!mod) return false;
    using F = OdGiDgLinetypeModifiers;
    bool any = false;
    // Has to come before the width block, which multiplies by the updated scale. With an owner
    // scale of 2 and a factor of 3, scale becomes 6, and a mode 2 start width of 0.5 is then
    // stored as 3.0.
    if (mod->getFlagBit0()) scale *= mod->getFactorBit0();
    if (mod->getFlagBit1()) {
        m.flags |= F::kDashScale;
        m.dashScale = mod->getFactorBit1();
        any = true;
    }
    if (mod->getFlagBit2()) {
        m.flags |= F::kGapScale;
        m.gapScale = mod->getFactorBit2();
        any = true;
    }
    if (const OdUInt32 width = mod->getMode34(); width != 0) {
        m.flags &= ~(F::kWidth | F::kEndWidth);
        if (width == 1) m.flags |= F::kWidth;
        if (width == 2) m.flags |= F::kWidth | F::kEndWidth;
        const bool trueWidth = mod->getFlagBit13();
        // Widths are multiplied by the line style scale in mode 2 alone, and not when they are
        // true widths. In the other cases the stored value goes through unchanged.
        const double factor = trueWidth ? 1.0 : width == 1 ? 1.0 : scale;
        m.startWidth = mod->getValueBit3() * factor;
        if (width == 2) m.endWidth = mod->getValueBit4() * factor;
        if (trueWidth) m.flags |= F::kTrueWidth;
        any = true;
    }
    // The three shift modes exclude one another, so each case clears the flags of the others
    // before setting its own. Mode 1 takes one stored value, mode 2 takes another as a fraction,
    // and mode 3 centres and needs no value. Other modes leave the flags as they came in.
    switch (mod->getMode57()) {
        case 1:
            m.flags = (m.flags & ~(F::kShiftFraction | F::kShiftCentered)) | F::kShift;
            m.shift = mod->getValueBit5();
            any = true;
            break;
        case 2:
            m.flags = (m.flags & ~F::kShiftCentered) | F::kShift | F::kShiftFraction;
            m.shift = mod->getValueBit6();
            any = true;
            break;
        case 3:
            m.flags = (m.flags & ~F::kShiftFraction) | F::kShift | F::kShiftCentered;
            any = true;
            break;
        default: break;
    }
    if (const OdUInt32 corner = mod->getMode3031(); corner != 0) {
        m.flags &= ~(F::kCornerMode1 | F::kCornerMode2);
        if (corner == 1) m.flags |= F::kCornerMode1;
        if (corner == 2) m.flags |= F::kCornerMode2;
        any = true;
    }
    return any;
}

// Climbs from owner to owner until something decides the scale. Reaching a model ends the climb
// with 1, and so does an owner that fails to open or a chain longer than 64 steps.
double ownerLineStyleScale(const OdDgElement* element) {
    if (!element || !element->isDatabaseResident()) return 1.0;
    // Owner chains are short (an element, its cells, a definition, the table); the bound keeps a
    // damaged chain that loops from running on.
    OdDgElementId owner = element->ownerId();
    for (int step = 0; step < 64 && owner.isNotNull(); ++step) {
        OdDgElementPtr e;
        try {
            e = owner.openElement(OdDg::kForRead);
        } catch (const OdError&) {
            return 1.0;  // an owner that does not open gives nothing
        }
        if (!e || dynamic_cast<const OdDgModel*>(e.get())) return 1.0;
        // A type 34 owner that offers a scale ends the search even if its value is unusable: zero,
        // negative, infinite or NaN becomes 1 rather than sending the climb further up. A type 34
        // owner without that interface is passed over.
        if (e->getElementType() == 34)
            if (const auto* source = dynamic_cast<const LineStyleScaleSource*>(e->impl())) {
                const double s = source->lineStyleDrawScale();
                return std::isfinite(s) && s > 0 ? s : 1.0;
            }
        owner = e->ownerId();
    }
    return 1.0;
}

namespace {
// Null until a query is installed, and whiteMaterialFor then treats meshes like other elements. A
// later call to the setter replaces the earlier query, and null removes it.
MeshColorSwitchQuery gMeshColorSwitches = nullptr;
}  // namespace

void setMeshColorSwitchQuery(MeshColorSwitchQuery query) { gMeshColorSwitches = query; }

OdDbStub* whiteMaterialFor(const OdDgGraphicsElement* element, const OdCmEntityColor& color) {
    OdDgDatabase* database = element ? element->database() : nullptr;
    if (!database || !color.isByDgnIndex()) return nullptr;
    const OdUInt32 type = element->getElementType();
    if (type == static_cast<OdUInt32>(kTextType) || type == static_cast<OdUInt32>(kCellType)) return nullptr;
    if (gMeshColorSwitches && gMeshColorSwitches(element)) return nullptr;
    const OdUInt16 index = color.colorIndex();
    // The range test must stay in front of the palette read, as an index above 255 has no palette
    // entry. White means all three channels at full, so the byte order of the word does not matter
    // to the comparison.
    if (index > 255 || dgn::getColorPalette(database)[index] != 0x00FFFFFFu) return nullptr;
    const OdDgDatabaseImpl* impl = database->impl();
    // Every design has it once it is loaded or made, whether or not it holds materials of its
    // own: a device that shades draws white elements white rather than tinted.
    if (!impl || !impl->whiteMaterial || !impl->whiteMaterial->isDatabaseResident()) return nullptr;
    return impl->whiteMaterial->elementId().stub();
}

// The return value says whether the element type can carry a material, not whether one was found.
// materialId is written on success alone, so the caller must set it to null first and test it
// afterwards.
int findElementMaterial(const OdDgAttributeLinkagePtrArray& linkages, const OdDgGraphicsElement* element,
                        const OdCmEntityColor& color, bool skipColorFallback, OdDbStub*& materialId) {
    static constexpr OdUInt32 kCarriers[] = {2, 6, 13, 14, 15, 17, 18, 19, 23, 24, 105};
    if (!element) return 0;
    const OdUInt32 type = element->getElementType();
    if (std::find(std::begin(kCarriers), std::end(kCarriers), type) == std::end(kCarriers)) return 0;
    OdDgDatabase* database = element->database();
    if (!database) return 1;
    // Only the first internal linkage counts, whether or not its record is a material.
    if (const OdDgInternalMaterialLinkage* linkage = firstOf<OdDgInternalMaterialLinkage>(linkages)) {
        const OdDgElementId id = database->findElementId(linkage->getMaterialId());
        const OdDgElementPtr record = id.openElement(OdDg::kForRead);
        // An id that opens nothing, or opens a record of another class, does not end the search:
        // control falls through to the linkages that give a material by name.
        if (record && dgn::isKindOfNamed(record.get(), u"OdDgMaterialTableRecord")) {
            materialId = id.stub();
            return 1;
        }
    }
    if (const auto* impl = dynamic_cast<const CDGElementGeneral*>(element->impl())) {
        OdDgAttributeLinkagePtrArray named;
        impl->getLinkagesById(dgn::linkageids::kMaterial, named);
        for (const OdDgAttributeLinkagePtr& linkage : named) {
            const auto* byName = dynamic_cast<const OdDgMaterialLinkage*>(linkage.get());
            // Entries that are of another class, have no name or name a material the database does
            // not know are skipped, so a later linkage can still supply the material.
            if (!byName || byName->getMaterialName().isEmpty()) continue;
            const OdDgElementId id = findMaterialByName(database, byName->getMaterialName());
            if (!id.isNull()) {
                materialId = id.stub();
                return 1;
            }
        }
    }
    if (!skipColorFallback)
        if (OdDbStub* white = whiteMaterialFor(element, color)) materialId = white;
    return 1;
}

OdUInt32 setDrawAttributes(const OdDgGraphicsElement* element, OdGiDrawableTraits* traits) {
    OdUInt32 result = kDrawableIsAnEntity;
    const auto* impl = dynamic_cast<const CDGElementGeneral*>(element->impl());
    // Without the general implementation there is no symbology to read, so the element is reported
    // as a plain, visible entity with its traits untouched.
    if (!impl) return result;
    OdGiContextForDgDatabase* context = getDgGiContext(traits);
    OdSmartPtr<OdGiSubEntityTraits> sub = OdSmartPtr<OdGiSubEntityTraits>::query(traits);

    const OdDgElementId levelId = impl->levelId();
    OdDgLevelTableRecordPtr level;
    if (!levelId.isNull()) level = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());

    const OdUInt32 type = element->getElementType();
    if (!isElementVisible(context, *impl, type)) result |= kDrawableIsInvisible;
    // Visibility is settled before this exit, so a caller whose traits object offers no sub-entity
    // interface still gets a correct invisible flag.
    if (sub.isNull()) return result;

    sub->setLayer(levelId.stub());
    // Stays black when the context cannot resolve a colour. The trait is then left alone, but the
    // same variable still goes on to the material steps below.
    OdCmEntityColor color(0, 0, 0);
    if (getDrawColor(context, *impl, level, color)) sub->setTrueColor(color);

    OdDgAttributeLinkagePtrArray displayLinkages;
    impl->getLinkagesById(dgn::linkageids::kFill, displayLinkages);
    OdCmEntityColor fill(0, 0, 0);
    OdUInt8 defaultFill = 1;
    if (getDrawFillColor(displayLinkages, context, level, fill, defaultFill)) {
        sub->setDrawFlags(sub->drawFlags() | OdGiSubEntityTraits::kDrawSecondaryFill);
        sub->setSecondaryTrueColor(fill);
    }
    sub->setTransparency(getDrawTransparency(displayLinkages));
    // The design's assignments by level and colour come before the white material, which
    // only a white element without a coloured fill gets.
    OdDbStub* material = nullptr;
    // The colour fallback is skipped here so that the assignment by level and colour can come
    // between the element's own material and the white one. The order is own linkage, then
    // assignment, then white material.
    if (findElementMaterial(displayLinkages, element, color, true, material) && !material) {
        material = assignedMaterial(*impl, level, element->database());
        if (!material && defaultFill) material = whiteMaterialFor(element, color);
    }
    if (material) sub->setMaterial(material);

    // Weights 0-31 of the plain context go to the kit as they are, read as hundredths of a mm.
    OdUInt32 weight = 0;
    if (getDrawLineWeight(context, *impl, level, weight)) sub->setLineWeight(static_cast<OdDb_LineWeight>(weight));

    OdUInt32 style = 0;
    // The style's record draws its dashes; continuous (0) stays the null line type.
    if (getDrawLineStyle(context, *impl, level, style)) {
        // Without a database the line type trait is left as it was, while the scale and thickness
        // below are still set.
        if (OdDgDatabase* db = element->database())
            sub->setLineType(style ? db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, style).stub()
                                   : nullptr);
    }
    // Built-in styles (up to 7) draw at scale 1 whatever the owner says.
    double scale = style > 7 ? ownerLineStyleScale(element) : 1.0;
    // The modifiers live in the element because the traits are handed their address, which a local
    // variable could not keep valid after the return. They are reset on every draw, so values from
    // an earlier draw do not linger when the linkage is gone.
    OdGiDgLinetypeModifiers& modifiers = element->drawModifiers();
    modifiers = OdGiDgLinetypeModifiers();
    if (style > 7 && computeLineStyleModifiers(*impl, scale, modifiers)) sub->setLineStyleModifiers(&modifiers);
    if (style <= 7) scale = 1.0;
    sub->setLineTypeScale(scale);
    sub->setThickness(impl->thickness());
    // Runs last, since it works on the traits set above and takes the flags gathered so far,
    // returning the final ones. A null context makes the cast null and skips the step.
    if (auto* plot = dynamic_cast<OdGiContextForDgDatabaseToPlotStyleSupport*>(context);
        plot && plot->plotStylesEnabled())
        result = plotstyle::applyPlotStyleAttributes(element, plot, level, *sub, result);
    return result;
}

}  // namespace dgn::drawing

// Answers from the range stored with the element instead of computing it from geometry. A null
// element, or one without the general implementation, reports invalid extents and leaves the
// output alone.
OdResult OdDgGraphicsElementPE::getExtents(const OdDgElement* element, OdGeExtents3d& extents) const {
    const auto* impl = element ? dynamic_cast<const CDGElementGeneral*>(element->impl()) : nullptr;
    if (!impl) return eInvalidExtents;
    return impl->storedRange(extents);
}
