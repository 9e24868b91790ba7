/*
 * Draws the mark at the end of a dimension line as a built-in shape, a font character or a shared
 * cell. drawTerminator takes colour, weight and style from option 11 and the form from option 2,
 * then draws the shape itself or hands over to the symbol or cell function. Traits and line style
 * scale are shared drawing state, so scope objects put them back on return or exception. A cell is
 * placed by one matrix, then either drawn at once or, during an explode, passed on as a new
 * reference element. Sizes or positions that are not finite draw nothing.
 */
#include "dimensions/dim_terminators.h"

#include <algorithm>
#include <cmath>

#include "cells/cells.h"
#include "cells/shared_cells.h"
#include "database/database.h"
#include "dimensions/dim_draw_scopes.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_measurer.h"
#include "draw/context.h"
#include "drawing/explode.h"
#include "text/font_table.h"
#include "text/text_style.h"

namespace dgn::dimdraw {

namespace {

constexpr double kTol = 1e-10;
constexpr OdUInt32 kPolygonFillFlag = 0x8000;

// Needed beside the tolerance tests: a comparison with NaN is false, so fabs(v) <= kTol alone
// would let NaN through.
bool finite(double v) { return std::isfinite(v); }
bool finite(const OdGePoint3d& p) { return finite(p.x) && finite(p.y) && finite(p.z); }
bool finite(const OdGeVector3d& v) { return finite(v.x) && finite(v.y) && finite(v.z); }

// Gives a unit vector, so (3, 4, 0) becomes (0.6, 0.8, 0). A vector that is too short, or whose
// length overflows, gives the fallback, which must itself be a unit vector because it is returned
// unchanged.
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    const double n = v.length();
    return n <= kTol || !finite(n) ? fallback : v / n;
}

// v turned by +pi/2 about the (unit) normal.
OdGeVector3d quarterTurn(const OdGeVector3d& v, const OdGeVector3d& normal) {
    // Exact on the axes: the part along the normal stays, the rest turns.
    return normal * normal.dotProduct(v) + normal.crossProduct(v);
}

// Every trait a terminator may change, put back however the drawing ends: the fill type always,
// draw flags and secondary colour after a fill, colour, weight and style while their override
// took part.
class TerminatorTraits {
public:
    // Takes a copy of the traits as they are now, so it must be constructed before the first
    // change to them.
    explicit TerminatorTraits(OdGiSubEntityTraits& t)
        : traits_(t),
          color_(t.trueColor()),
          secondary_(t.secondaryTrueColor()),
          lineType_(t.lineType()),
          weight_(t.lineWeight()),
          fill_(t.fillType()),
          drawFlags_(t.drawFlags()) {}
    // The fill type goes back unconditionally because drawTerminator always sets it. The rest
    // depends on the flags, so traits that were not overridden are not written again.
    ~TerminatorTraits() {
        traits_.setFillType(fill_);
        if (color) traits_.setTrueColor(color_);
        if (weight) traits_.setLineWeight(weight_);
        if (style) traits_.setLineType(lineType_);
        if (filled) {
            traits_.setDrawFlags(drawFlags_);
            traits_.setSecondaryTrueColor(secondary_);
        }
    }
    TerminatorTraits(const TerminatorTraits&) = delete;
    TerminatorTraits& operator=(const TerminatorTraits&) = delete;
    // Raised by the drawing code when it changes the matching trait. A change made without raising
    // its flag would stay in force after the terminator.
    bool color = false, weight = false, style = false, filled = false;

private:
    OdGiSubEntityTraits& traits_;
    OdCmEntityColor color_, secondary_;
    OdDbStub* lineType_;
    OdDb_LineWeight weight_;
    OdGiFillType fill_;
    OdUInt32 drawFlags_;
};

// Filled in the colour the outline takes.
void fillInCurrentColor(OdGiSubEntityTraits& traits, TerminatorTraits& kept) {
    // Call this only after the symbology has been applied, since the fill copies the colour in
    // force at that moment. The flag is raised first, so the traits are put back even if a later
    // call throws.
    kept.filled = true;
    traits.setFillType(kOdGiFillAlways);
    traits.setDrawFlags(traits.drawFlags() | kPolygonFillFlag);
    traits.setSecondaryTrueColor(traits.trueColor());
}

// The definition's line style scale while it draws as a terminator.
class DrawScaleScope {
public:
    // The scale can be set through a const pointer, so it is state on the shared definition that
    // other uses of the cell would see; hence the restore. A null definition makes the scope do
    // nothing.
    DrawScaleScope(const ESharedCellDef* def, double scale) : def_(def), kept_(def ? def->drawScale() : 1.0) {
        if (def_) def_->setDrawScale(scale);
    }
    ~DrawScaleScope() {
        if (def_) def_->setDrawScale(kept_);
    }
    DrawScaleScope(const DrawScaleScope&) = delete;
    DrawScaleScope& operator=(const DrawScaleScope&) = delete;

private:
    const ESharedCellDef* def_;
    double kept_;
};

}  // namespace

// Reads bits 14 and 15 of the flag word, folding 3 into 1 so that the result is 0, 1 or 2. A flag
// word of 0xC000 gives 3 and so 1, while 0x8000 gives 2.
OdUInt32 arrowheadStyle(const OdDgDimension* d) {
    const OdUInt32 bits = (d->dimension()->getFlagWord() >> 14) & 3u;
    return bits == 3 ? (bits & 1u) : bits;
}

// The point is the tip of the mark, and the direction leads from the tip along the body. Neither
// vector needs unit length. Sizes may be negative: a negative width puts the arrow's body on the
// other side of the point, while the circles use the absolute height.
void drawTerminator(const OdDgDimension* d, OdGiWorldDraw* draw, OdUInt32 kind, const OdGePoint3d& point,
                    const OdGeVector3d& direction, double termWidth, double termHeight, const OdGeVector3d& normal) {
    if (kind < kTermArrow || kind > kTermDot) return;
    // A terminator without a size has nothing to draw, and a cell fitted to it nothing to scale by.
    if (!finite(termWidth) || !finite(termHeight) || std::fabs(termWidth) <= kTol || std::fabs(termHeight) <= kTol)
        return;
    if (!finite(point) || !finite(direction) || !finite(normal)) return;

    // Also passed to the cell drawing below, so a cell gets the dimension's own colour when option
    // 11 does not override it.
    OdUInt32 color = d->getColorIndex();
    OdUInt32 weight = 0, style = 0;
    bool useColor = false, useWeight = false, useStyle = false;
    if (const OdDgDimOptionPtr o = d->getOption(11))
        if (const auto* symbology = dynamic_cast<const OdDgDimOptionTerminatorSymbology*>(o.get())) {
            useColor = symbology->getUseColor();
            useWeight = symbology->getUseWeight();
            useStyle = symbology->getUseStyle();
            if (useColor) color = static_cast<OdUInt32>(symbology->getColor());
            weight = static_cast<OdUInt32>(symbology->getWeight());
            style = static_cast<OdUInt32>(symbology->getStyle());
        }

    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // Must come before the symbology and the fill type are changed, or the changed values would be
    // the ones put back.
    TerminatorTraits kept(traits);
    if (useColor || useWeight || useStyle) {
        dimtext::applyDimTextSymbology(draw, d->getLevelId(), d->database(), color, weight, style, useColor, useWeight,
                                       useStyle);
        kept.color = useColor;
        kept.weight = useWeight;
        kept.style = useStyle;
    }
    // Clears any fill inherited from the caller, so open and closed arrows and the origin circle
    // stay outlines. The filled shapes switch it on again.
    traits.setFillType(kOdGiFillNever);

    const OdGeVector3d dir = unitOr(direction, OdGeVector3d::kXAxis);
    const OdGeVector3d n = unitOr(normal, OdGeVector3d::kZAxis);
    const OdDgDimOptionTerminators* terminators = nullptr;
    // Held for the whole function because the raw terminators pointer refers to the object it
    // owns. An option 2 of the wrong class throws, whereas an option 11 of the wrong class is
    // simply ignored.
    const OdDgDimOptionPtr option = d->getOption(2);
    if (option) {
        terminators = dynamic_cast<const OdDgDimOptionTerminators*>(option.get());
        if (!terminators)
            throw OdError_NotThatKindOfClass(option->isA()->name(), OdString(u"OdDgDimOptionTerminators"));
    }
    const auto which = static_cast<OdDgDimOptionTerminators::Which>(kind - 1);
    // Without option 2 the form is built-in, so the branches below that use terminators are
    // reached only when it is not null.
    const OdUInt32 form = terminators ? terminators->getKind(which) : kTermBuiltIn;
    if (form == kTermSymbol) {
        drawTerminatorSymbol(d, draw, terminators->getFont(which), terminators->getChar(which), point, direction,
                             termWidth, termHeight, normal);
        return;
    }
    if (form == kTermCell || form == kTermScaledCell) {
        // A scale of 1 tells the placement to fit the cell to the terminator's size. A scaled cell
        // whose stored scale is 1 is therefore fitted as well.
        const double scale = form == kTermScaledCell ? terminators->getCellScale() : 1.0;
        drawTerminatorCell(d, draw, terminators->getCellHandle(which), point, direction, termWidth, termHeight, normal,
                           scale, terminators->getArrowKind() == kTermCell, color);
        return;
    }
    if (form != kTermBuiltIn) return;  // the fields hold 0-7: the others have no shape

    OdGiGeometry& g = draw->geometry();
    switch (kind) {
        case kTermArrow: {
            // With the point at the origin, direction +x, normal +z, width 2 and height 1, the
            // side vector is +y and the barbs are (2, 0.5) and (2, -0.5).
            const OdGeVector3d perp = quarterTurn(dir, n);
            const OdGePoint3d a = point + dir * termWidth + perp * (termHeight / 2);
            const OdGePoint3d b = point + dir * termWidth - perp * (termHeight / 2);
            const OdUInt32 head = arrowheadStyle(d);
            if (head == kArrowOpen) {
                const OdGePoint3d pts[3] = {a, point, b};
                g.polyline(3, pts);
            } else if (head == kArrowClosed) {
                // The first barb is repeated at the end, because a polyline does not close itself.
                const OdGePoint3d pts[4] = {a, point, b, a};
                g.polyline(4, pts);
            } else {
                fillInCurrentColor(traits, kept);
                const OdGePoint3d pts[4] = {a, point, b, a};
                g.polygon(4, pts);
            }
            break;
        }
        case kTermStroke: {
            // The stroke is centred on the point: with direction +x, width 2 and height 1 it runs
            // from (-1, -0.5) to (1, 0.5) around it.
            const OdGeVector3d s = unitOr(quarterTurn(dir, n), OdGeVector3d::kYAxis);
            const OdGePoint3d pts[2] = {point - dir * (termWidth / 2) - s * (termHeight / 2),
                                        point + dir * (termWidth / 2) + s * (termHeight / 2)};
            g.polyline(2, pts);
            break;
        }
        // The height is the diameter; the width plays no part beyond having to be non-zero.
        case kTermOrigin: g.circle(point, std::fabs(termHeight) / 2, n); break;
        case kTermDot:
            fillInCurrentColor(traits, kept);
            g.circle(point, std::fabs(termHeight) / 2, n);
            break;
        default: break;
    }
}

// Draws one character centred on the point, its box as wide and high as the terminator. The active
// text style gives the starting values, then size, width factor and font are replaced in that
// order.
void drawTerminatorSymbol(const OdDgDimension* d, OdGiWorldDraw* draw, OdUInt32 fontNumber, OdUInt16 code,
                          const OdGePoint3d& point, const OdGeVector3d& direction, double termWidth, double termHeight,
                          const OdGeVector3d& normal) {
    // Only the height is tested for zero, because it is the divisor of the width factor.
    if (!finite(termWidth) || !finite(termHeight) || std::fabs(termHeight) <= kTol) return;
    OdDgDatabase* db = d->database();
    OdGiTextStyle style;
    if (const OdDgTextStyleTableRecordPtr active = dimtext::transientActiveStyle(db)) active->fillGiTextStyle(style);
    style.setTextSize(termHeight);
    // Width 3 and height 2 give a factor of 1.5. A zero or negative ratio falls back to 1.
    const double ratio = termWidth / termHeight;
    style.setXScale(ratio > 0 ? ratio : 1.0);
    if (!dimtext::setKitFontByNumber(style, db, fontNumber, false, false) && db) style.loadStyleRec(db);
    const OdGeVector3d dir = unitOr(direction, OdGeVector3d::kXAxis);
    const OdGeVector3d n = unitOr(normal, OdGeVector3d::kZAxis);
    // The text runs against the direction, so its up vector is turned from -dir. With direction
    // +x, width 2 and height 1, up is -y and the text starts at (1, 0.5), running back to x = -1
    // across the point.
    const OdGeVector3d up = quarterTurn(-dir, n);
    const OdGePoint3d origin = point - up * (termHeight / 2) + dir * (termWidth / 2);
    const OdChar text[2] = {static_cast<OdChar>(code), 0};
    draw->geometry().text(origin, n, -dir, text, 1, false, &style);
}

// Maps the definition's coordinates to the drawing: scale along each axis, turn so that its x axis
// runs against the direction, then move. The definition's origin lands on the point, wherever its
// box lies.
OdGeMatrix3d terminatorCellPlacement(const OdGeExtents3d& ext, const OdGePoint3d& point, const OdGeVector3d& direction,
                                     double termWidth, double termHeight, const OdGeVector3d& normal, double scale,
                                     double unitScale) {
    const OdGeVector3d dir = unitOr(direction, OdGeVector3d::kXAxis);
    const OdGeVector3d n = unitOr(normal, OdGeVector3d::kZAxis);
    const OdGeVector3d x = -dir, y = quarterTurn(-dir, n);
    // An empty box (nothing to fit) scales by 1, as a flat axis does.
    const OdGeVector3d size = ext.isValidExtents() ? ext.maxPoint() - ext.minPoint() : OdGeVector3d();
    // Avoids dividing by the extent of a flat axis. A box 4 wide fitted to width 2 gives 0.5.
    const auto fit = [](double length, double extent) {
        return std::fabs(extent) <= kTol || !finite(extent) ? 1.0 : length / extent;
    };
    double sx = 1.0, sy = 1.0, s = 1.0;
    if (std::fabs(scale - 1.0) <= kTol) {
        sx = fit(termWidth, size.x);
        sy = fit(termHeight, size.y);
    } else {
        // The option's scale applies to the definition in UORs: the drawing is in working units.
        sx = sy = s = scale * unitScale;
    }
    // Depth has no size of its own, so it is fitted to the smaller of width and height: sizes 2
    // and 1 with depth 4 give 0.25. A flat definition keeps 1, whatever the option's scale.
    const double sz = std::fabs(size.z) <= kTol || !finite(size.z) ? 1.0 : std::min(termWidth, termHeight) / size.z * s;
    OdGeMatrix3d frame;
    frame.setCoordSystem(OdGePoint3d::kOrigin, x * sx, y * sy, n * sz);
    return OdGeMatrix3d::translation(point.asVector()) * frame;
}

void drawTerminatorCell(const OdDgDimension* d, OdGiWorldDraw* draw, OdUInt64 cellHandle, const OdGePoint3d& point,
                        const OdGeVector3d& direction, double termWidth, double termHeight, const OdGeVector3d& normal,
                        double scale, bool arrowCell, OdUInt32 color) {
    OdDgDatabase* db = d->database();
    if (!db || !db->getSharedCellDefinitionTable(OdDg::kForRead)) return;
    const OdDgElementId id = db->findElementId(cellHandle);
    if (id.isNull()) return;
    const OdDgElementPtr e = id.openElement(OdDg::kForRead);
    // Other element types are passed over silently, but an element of type 34 that is not a shared
    // cell definition throws just below.
    if (!e || e->getElementType() != 34) return;
    const auto* def = dynamic_cast<const OdDgSharedCellDefinition*>(e.get());
    if (!def) throw OdError_NotThatKindOfClass(e->isA()->name(), OdString(u"OdDgSharedCellDefinition"));
    if (!finite(scale)) return;

    OdGeExtents3d ext;
    def->getGeomExtents(ext);
    // A definition outside every model has no drawn extents of its own: its components' box.
    if (!ext.isValidExtents())
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(def->impl()))
            ext = getComponentExtents(*complex);
    const OdGeMatrix3d m = terminatorCellPlacement(ext, point, direction, termWidth, termHeight, normal, scale,
                                                   proxyCellScale(*d->dimension()));
    // A placement that takes the definition past the finite numbers draws nothing.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!finite(m[i][j])) return;
    // Finite matrix entries can still overflow when multiplied by large coordinates, so the eight
    // corners are tried as well. The bits of c pick the corner: 5 means high x, low y, high z.
    if (ext.isValidExtents())
        for (int c = 0; c < 8; ++c) {
            const OdGePoint3d& lo = ext.minPoint();
            const OdGePoint3d& hi = ext.maxPoint();
            if (!finite(m * OdGePoint3d(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z))) return;
        }

    EDimension* impl = d->dimension();
    if (!impl->isExploding()) {
        // The definition's by-cell parts take the terminator's colour; an arrow cell forces it.
        const ByCellScope byCell(color != symbology::kColorByCell ? draw : nullptr, color, symbology::kWeightByCell,
                                 symbology::kStyleByCell);
        const TraitsScope traits(draw->subEntityTraits());
        const auto* cellDef = dynamic_cast<const ESharedCellDef*>(def->impl());
        double longest = 0;
        // The columns of the matrix are the scaled axes, so the longest is the largest
        // enlargement. Its inverse keeps line styles from growing with the cell: lengths 4, 4 and
        // 1 give 0.25.
        for (int c = 0; c < 3; ++c) longest = std::max(longest, OdGeVector3d(m[0][c], m[1][c], m[2][c]).length());
        const DrawScaleScope scaleScope(cellDef, longest > kTol ? 1.0 / longest : 1.0);
        // The colour is always filled in, but the flag that forces it is set only for an arrow
        // cell.
        shcells::Overrides forced;
        forced.color = color;
        forced.levelEntryId = d->getLevelEntryId();
        if (arrowCell) forced.flags = shcells::kOverrideColor;
        const shcells::OverridesInForce overrides(forced);
        // The definition is drawn in its own coordinates, so the matrix must be in force during
        // the draw call. The scopes then unwind in reverse order on return.
        const TransformScope transform(draw->geometry(), m);
        draw->geometry().draw(def);
        return;
    }
    // With any other kind of drawer there is nowhere to put the reference, so the cell is left
    // out.
    auto* drawer = dynamic_cast<OdGiDrawDimensionDgnElementForExplode*>(impl->explodeDrawer());
    if (!drawer) return;
    OdDgSharedCellReferencePtr ref = OdDgSharedCellReference::createObject();
    ref->setDefinitionName(def->getName());
    ref->setTransformation(m);
    ref->setOverrideColor(arrowCell);
    ref->setOrigin(point);
    drawer->addElement(ref, false);
    // After the drawer's traits: the reference keeps the terminator's own colour index and the
    // dimension's level, as the drawn cell showed them.
    ref->setLevelEntryId(d->getLevelEntryId());
    ref->setColorIndex(color);
}

}  // namespace dgn::dimdraw
