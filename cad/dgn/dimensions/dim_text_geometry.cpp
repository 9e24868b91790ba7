/*
 * Draws one dimension string as separate pieces of geometry around the kit's own text, and
 * prepares the style and lengths those pieces need. setUpBlockStyle fills a kit style and a
 * DgnTextParameters, which drawString takes together with the placement. drawString stores the
 * database, level and draw context in members; the draw helpers use that context untested, so they
 * are to be reached through it. It draws the box, then the lines, then the text, then the symbols.
 * The apply methods save a trait before changing it, and restoreTraits puts the changed ones back
 * between the pieces and at the end.
 */
#include "dimensions/dim_text_geometry.h"

#include <cmath>

#include "cadkit/errors.h"
#include "database/database.h"
#include "dimensions/dim_text_measurer.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "tables/level.h"
#include "text/font_table.h"
#include "text/drawing/text_drawing.h"

namespace {

// Serves both as an angle tolerance in radians for slantAdjusted and as the smallest factor that
// modelFactor accepts.
constexpr double kTol = 1e-10;
constexpr double kHalfPi = 1.5707963267948966;

// A null id or an element that does not open gives a null record, which the apply methods hand on
// to the context as no level. An element that opens but is of another class throws.
OdDgLevelTableRecordPtr openLevel(const OdDgElementId& levelId) {
    if (levelId.isNull()) return OdDgLevelTableRecordPtr();
    OdDgElementPtr e = levelId.openElement(OdDg::kForRead);
    if (!e) return OdDgLevelTableRecordPtr();
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::cast(e.get());
    if (!level) throw OdError_NotThatKindOfClass(e->isA(), OdDgLevelTableRecord::desc());
    return level;
}

using dgn::dimtext::finite;

// A slanted text's vertical lengths grow by 1 / cos of the slant (not at a right angle, where
// that is no number).
double slantAdjusted(double d, const DgnTextParameters& p) {
    // At a slant of 60 degrees the cosine is 0.5, so a length of 2 becomes 4.
    if (p.slanted && std::fabs(p.slantAngle - kHalfPi) > kTol) return d / std::cos(p.slantAngle);
    return d;
}

}  // namespace

// One bad coordinate rejects the whole set, so a caller draws the complete outline or none of it.
// A count of 0 gives true.
bool dgn::dimtext::allFinite(const OdGePoint3d* points, int count) {
    for (int i = 0; i < count; ++i)
        if (!finite(points[i])) return false;
    return true;
}

// A dimension without the option leaves the members as they are, which on a new object means a
// drawn circle and stroke. Call this before drawString, since drawSymbols reads
// diameterAsGeometry_ at the time it draws. An option of an unexpected class throws before any
// member is changed.
void OdDgDimTextGeometryDraw::initFromDimension(const OdDgDimension* dimension) {
    if (!dimension) return;
    OdDgDimOptionPtr option = dimension->getOption(7);
    if (!option) return;
    const auto* symbol = dynamic_cast<const OdDgDimOptionDiameterSymbol*>(option.get());
    if (!symbol) throw OdError_NotThatKindOfClass(option->isA(), OdDgDimOptionDiameterSymbol::desc());
    diameterAsGeometry_ = false;
    diameterChar_ = symbol->getChar();
    diameterFont_ = static_cast<OdUInt32>(symbol->getFont());
}

// The old colour is saved ahead of the first change, so several calls in a row still restore to
// the colour found at the start. colorChanged_ is set only when the context resolves the index;
// otherwise the trait keeps its value. applyLineWeight and applyLineStyle follow the same pattern.
void OdDgDimTextGeometryDraw::applyColorIndex(OdUInt32 colour) {
    if (!drawContext_) return;
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    if (!colorSaved_) {
        savedColor_ = traits.trueColor();
        colorSaved_ = true;
    }
    OdDgLevelTableRecordPtr level = openLevel(levelId_);
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(drawContext_);
    if (!context) return;
    OdCmEntityColor resolved(OdCmEntityColor::kByColor);
    if (context->getColor(colour, resolved, level, true)) {
        traits.setTrueColor(resolved);
        colorChanged_ = true;
    }
}

void OdDgDimTextGeometryDraw::applyLineWeight(OdUInt32 weight) {
    if (!drawContext_) return;
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    if (!weightSaved_) {
        savedWeight_ = static_cast<OdUInt32>(traits.lineWeight());
        weightSaved_ = true;
    }
    OdDgLevelTableRecordPtr level = openLevel(levelId_);
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(drawContext_);
    if (!context) return;
    OdUInt32 resolved = 0;
    if (context->getLineWeight(weight, resolved, level, false, true)) {
        traits.setLineWeight(static_cast<OdDb_LineWeight>(resolved));
        weightChanged_ = true;
    }
}

void OdDgDimTextGeometryDraw::applyLineStyle(OdUInt32 style) {
    if (!drawContext_) return;
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    if (!styleSaved_) {
        savedLineStyle_ = traits.lineType();
        styleSaved_ = true;
    }
    OdDgLevelTableRecordPtr level = openLevel(levelId_);
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(drawContext_);
    if (!context) return;
    // The context turns the DGN style into a number, but the trait takes an id, so a second
    // look-up in the line style table follows. If either fails, the method leaves before
    // setLineType and the line style in force stays.
    OdUInt32 number = 0;
    if (!context->getLineStyle(style, number, level, true)) return;
    // Continuous (0) is the null line type; another number needs its record.
    OdDbStub* id = nullptr;
    if (number != 0) {
        if (!database_) return;
        id = database_->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, number).stub();
        if (!id) return;
    }
    traits.setLineType(id);
    styleChanged_ = true;
}

// Needs both flags of a trait: changed says that this object set it, saved that there is a value
// to go back to. The changed flags are then cleared, while the saved values stay for the next
// piece of the string.
void OdDgDimTextGeometryDraw::restoreTraits() {
    if (!drawContext_) return;
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    if (styleChanged_ && styleSaved_) traits.setLineType(savedLineStyle_);
    if (weightChanged_ && weightSaved_) traits.setLineWeight(static_cast<OdDb_LineWeight>(savedWeight_));
    if (fillChanged_ && fillSaved_) traits.setFillType(static_cast<OdGiFillType>(savedFill_));
    if (colorChanged_ && colorSaved_) traits.setTrueColor(savedColor_);
    styleChanged_ = weightChanged_ = fillChanged_ = colorChanged_ = false;
}

void OdDgDimTextGeometryDraw::drawBackground(const OdGePoint3d& position, const OdGeVector3d& xDirection,
                                             const OdGeVector3d& yDirection, double width, double height,
                                             const DgnTextParameters& p) {
    const double mx = p.backgroundMarginX;
    const double my = slantAdjusted(p.backgroundMarginY, p);
    const double H = slantAdjusted(height, p);
    // The corner moves out by one margin and the sides grow by two. With a width of 10, a height
    // of 2, margins of 1 and 0.5 and no slant, the box starts at -1 and -0.5 and measures 12 by 3.
    // The fifth point repeats the first, which closes the border polyline.
    const OdGePoint3d P0 = position - xDirection * mx - yDirection * my;
    const double W = width + 2 * mx, V = H + 2 * my;
    OdGePoint3d outline[5] = {P0, P0 + xDirection * W, P0 + xDirection * W + yDirection * V, P0 + yDirection * V, P0};
    if (!dgn::dimtext::allFinite(outline, 5)) return;
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    applyColorIndex(p.backgroundFillColor);
    if (!fillSaved_) {
        savedFill_ = static_cast<OdUInt32>(traits.fillType());
        fillSaved_ = true;
    }
    traits.setFillType(kOdGiFillAlways);
    drawContext_->geometry().polygon(5, outline);
    // Put back by hand, because this method does not set fillChanged_ and so cannot count on
    // restoreTraits for the fill.
    traits.setFillType(static_cast<OdGiFillType>(savedFill_));
    applyColorIndex(p.backgroundBorderColor);
    applyLineWeight(p.backgroundBorderWeight);
    applyLineStyle(p.backgroundBorderStyle);
    drawContext_->geometry().polyline(5, outline);
    restoreTraits();
}

// The line lies below the position by the offset, against yDirection, and runs the full laid-out
// width. Without symbology of its own it takes the traits in force at the call.
void OdDgDimTextGeometryDraw::drawUnderline(const OdGePoint3d& position, const OdGeVector3d& xDirection,
                                            const OdGeVector3d& yDirection, double width, const DgnTextParameters& p) {
    const double d = slantAdjusted(p.underlineOffset, p);
    const OdGePoint3d start = position - yDirection * d;
    OdGePoint3d line[2] = {start, start + xDirection * width};
    if (!dgn::dimtext::allFinite(line, 2)) return;
    if (p.ownUnderlineSymbology) {
        applyColorIndex(p.underlineColor);
        applyLineWeight(p.underlineWeight);
        applyLineStyle(p.underlineStyle);
    }
    drawContext_->geometry().polyline(2, line);
    restoreTraits();
}

void OdDgDimTextGeometryDraw::drawOverline(const OdGePoint3d& position, const OdGeVector3d& xDirection,
                                           const OdGeVector3d& yDirection, double width, double height,
                                           const DgnTextParameters& p) {
    // The offset counts from the top of the text, so the height is added before the slant is taken
    // into account. An offset of 0.5 over a height of 2 gives 2.5, or 5 at a slant of 60 degrees.
    const double d = slantAdjusted(p.overlineOffset + height, p);
    const OdGePoint3d start = position + yDirection * d;
    OdGePoint3d line[2] = {start, start + xDirection * width};
    if (!dgn::dimtext::allFinite(line, 2)) return;
    if (p.ownOverlineSymbology) {
        applyColorIndex(p.overlineColor);
        applyLineWeight(p.overlineWeight);
        applyLineStyle(p.overlineStyle);
    }
    drawContext_->geometry().polyline(2, line);
    restoreTraits();
}

void OdDgDimTextGeometryDraw::drawSymbolText(const OdGePoint3d& position, const OdGeVector3d& xDirection,
                                             const OdGeVector3d& normal, const OdGiTextStyle& kitTextStyle) {
    // A copy, so that the symbol's font does not reach the caller's style. setKitFontByNumber
    // changes nothing when the design has no font of that number, and the character is then drawn
    // in the text's own font.
    OdGiTextStyle style = kitTextStyle;
    dgn::dimtext::setKitFontByNumber(style, database_, diameterFont_, style.isBold(), style.isItalic());
    const OdChar text[2] = {static_cast<OdChar>(diameterChar_), 0};
    drawContext_->geometry().text(position, normal, xDirection, text, 1, true, &style);
}

// Finds each blank by measuring the string up to it and up to one character further; the
// difference is the blank's width. The string must therefore be the replaced one that was drawn,
// in the same style.
void OdDgDimTextGeometryDraw::drawSymbols(int kind, const OdArray<OdUInt32>& positions, const OdString& string,
                                          const OdGePoint3d& position, const OdGeVector3d& xDirection,
                                          const OdGeVector3d& yDirection, const OdGeVector3d& normal, double charWidth,
                                          double height, const OdGiTextStyle& kitTextStyle) {
    OdGiContext* context = drawContext_->context();
    // drawString saved the fill type and puts it back after the symbols.
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    const auto widthOf = [&](OdUInt32 count) {
        if (count == 0) return 0.0;
        OdGeExtents3d box;
        const OdString head = string.left(static_cast<int>(count));
        // The last argument makes the end point count as well as the glyphs. A blank leaves no
        // mark, so without it a blank at the end of the head would add no width. A failed
        // measurement counts as 0.
        if (!OdDgDimTextMeasurer::measureWith(context, kitTextStyle, charWidth, head, kitTextStyle.isUnderlined(), box,
                                              0.0, false))
            return 0.0;
        return box.maxPoint().x;
    };
    for (OdUInt32 i : positions) {
        // A position past the end is skipped, so i + 1 never asks for more characters than the
        // string has.
        if (i >= static_cast<OdUInt32>(string.getLength())) continue;
        double a = widthOf(i);
        const double b = widthOf(i + 1) - a;
        // With no width before it, the symbol moves left by a fifth of its blank: a blank of width
        // 1 then starts at -0.2 and has its centre at 0.3.
        if (a == 0.0) a = -b * 0.2;
        const OdGePoint3d C = position + xDirection * (a + b * 0.5) + yDirection * (height * 0.5);
        // The narrower side of the blank's cell sets the size, less a tenth. For a = 4, b = 1 and
        // a height of 2 the centre is 4.5 along and 1 up, s is 0.9 and the circle's radius 0.45.
        const double s = std::min(b, height) * 0.9;
        if (kind == 0 && !diameterAsGeometry_) {
            // The option's character starts at the blank's left edge, level with the text
            // position, whereas the drawn symbols are centred in the cell.
            const OdGePoint3d at = position + xDirection * a;
            if (finite(at)) {
                traits.setFillType(kOdGiFillAlways);
                drawSymbolText(at, xDirection, normal, kitTextStyle);
            }
            continue;
        }
        if (!finite(C) || !std::isfinite(s)) continue;
        // The string's glyphs are filled; a symbol's circle and square are outlines, or the
        // diameter sign would show as a dot under its stroke.
        traits.setFillType(kOdGiFillNever);
        const OdGeVector3d hx = xDirection * (s * 0.5), hy = yDirection * (s * 0.5);
        if (kind == 0) {
            drawContext_->geometry().circle(C, s * 0.5, normal);
            // Runs between opposite corners of the square around the circle, so its ends stand out
            // beyond the circle.
            OdGePoint3d stroke[2] = {C - hx - hy, C + hx + hy};
            drawContext_->geometry().polyline(2, stroke);
        } else {
            OdGePoint3d square[5] = {C - hx - hy, C + hx - hy, C + hx + hy, C - hx + hy, C - hx - hy};
            drawContext_->geometry().polyline(5, square);
        }
    }
}

// Returns before touching any state when there is no draw context or when the position, a
// direction or a size is not finite. The caller's kitTextStyle is changed: vertical, underline and
// overline are switched off and stay off after the call.
void OdDgDimTextGeometryDraw::drawString(OdDgDatabase* database, const OdDgElementId& levelId,
                                         OdGiWorldDraw* drawContext, const OdGePoint3d& position,
                                         const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                                         const OdGeVector3d& normal, OdUInt32 colorIndex, bool applyColor, double width,
                                         double charWidth, double height, OdGiTextStyle& kitTextStyle,
                                         const OdString& string, const DgnTextParameters& parameters) {
    if (!drawContext) return;
    if (!finite(position) || !finite(xDirection) || !finite(yDirection) || !finite(normal) || !std::isfinite(width) ||
        !std::isfinite(charWidth) || !std::isfinite(height))
        return;
    database_ = database;
    levelId_ = levelId;
    drawContext_ = drawContext;
    kitTextStyle.setVertical(false);
    colorChanged_ = styleChanged_ = weightChanged_ = fillChanged_ = false;

    if (applyColor) applyColorIndex(colorIndex);
    applyLineStyle(0);
    // The filled box goes out first, or it would be drawn over the lines and the text.
    if (parameters.backgroundBox) drawBackground(position, xDirection, yDirection, width, height, parameters);
    // Under- and overline are geometry of their own, with their own symbology.
    kitTextStyle.setUnderlined(false);
    if (parameters.underline) drawUnderline(position, xDirection, yDirection, width, parameters);
    kitTextStyle.setOverlined(false);
    if (parameters.overline) drawOverline(position, xDirection, yDirection, width, height, parameters);
    if (parameters.extraLineSelector1 == 2 && parameters.extraLineSelector2 == 2) {
        // Struck through at half the height.
        const OdGePoint3d start = position + yDirection * (height * 0.5);
        OdGePoint3d line[2] = {start, start + xDirection * width};
        if (dgn::dimtext::allFinite(line, 2)) drawContext_->geometry().polyline(2, line);
    }
    // The box and the lines end in restoreTraits, which also takes away the string's colour and
    // line style. Both are applied again so that the text looks the same whichever decorations
    // were drawn.
    if (applyColor) applyColorIndex(colorIndex);
    applyLineStyle(0);
    OdGiSubEntityTraits& traits = drawContext_->subEntityTraits();
    if (!fillSaved_) {
        savedFill_ = static_cast<OdUInt32>(traits.fillType());
        fillSaved_ = true;
    }
    traits.setFillType(kOdGiFillAlways);
    // Marks the fill for the final restoreTraits. drawSymbols switches the fill type without
    // putting it back and relies on this.
    fillChanged_ = true;

    // Each "%%c" and each U+25A1 becomes one blank with its symbol drawn over it; a diameter's
    // position counts the string after the earlier codes were replaced.
    OdArray<OdUInt32> diameters, squares;
    std::u16string shown;
    shown.reserve(static_cast<std::size_t>(string.getLength()));
    const OdChar* s = string.c_str();
    const int n = string.getLength();
    for (int i = 0; i < n; ++i) {
        // The test i + 2 < n keeps the look-ahead inside the string, and i += 2 with the loop's
        // own step passes over all three characters. "A%%c%%C" becomes "A" and two blanks, with
        // diameters at 1 and 2. In "%%%c" the first sign stays as text and the diameter is at 1.
        if (s[i] == u'%' && i + 2 < n && s[i + 1] == u'%' && (s[i + 2] == u'c' || s[i + 2] == u'C')) {
            diameters.push_back(static_cast<OdUInt32>(shown.size()));
            shown.push_back(u' ');
            i += 2;
        } else if (s[i] == 9633) {
            squares.push_back(static_cast<OdUInt32>(shown.size()));
            shown.push_back(u' ');
        } else {
            shown.push_back(s[i]);
        }
    }
    const OdString replaced(shown.c_str(), static_cast<int>(shown.size()));
    drawContext_->geometry().text(position, normal, xDirection, replaced.c_str(), replaced.getLength(), false,
                                  &kitTextStyle);
    if (!diameters.isEmpty())
        drawSymbols(0, diameters, replaced, position, xDirection, yDirection, normal, charWidth, height, kitTextStyle);
    if (!squares.isEmpty())
        drawSymbols(1, squares, replaced, position, xDirection, yDirection, normal, charWidth, height, kitTextStyle);
    restoreTraits();
}

namespace dgn::dimtext {

// A missing database, a null id or a model that does not open gives 1, so the style's lengths are
// then used as stored.
double modelFactor(OdDgDatabase* database, const OdDgElementId& modelId) {
    if (!database || modelId.isNull()) return 1.0;
    OdDgModelPtr model = OdDgModel::cast(modelId.openElement(OdDg::kForRead).get());
    OdDgModelPtr first = OdDgModel::cast(database->getDefaultModelId().openElement(OdDg::kForRead).get());
    if (!model || !first) return 1.0;
    const double u = first->convertWorkingUnitsToUors(1.0);
    const dgn::UnitDefinition mt = model->getMasterUnit(), mf = first->getMasterUnit();
    // With 10000 storage units to the working unit, a model ratio of 1/1000 and a default model
    // ratio of 1/1, the factor is 10000 * 0.001 * 1 = 10.
    const double f = u * (mt.numerator / safeDivisor(mt.denominator)) * (mf.denominator / safeDivisor(mf.numerator));
    // A factor of 0 would collapse the margins and offsets, so it falls back to 1, as does one
    // that overflowed.
    return std::isfinite(f) && std::fabs(f) > kTol ? f : 1.0;
}

// The underline flag is not read from the style: setUpBlockStyle has already set it from its
// argument, and it must survive this call.
void applyStyleDecorations(const OdDgTextStyleTableRecord* s, DgnTextParameters& p, const OdDgElementId& modelId) {
    if (!s) return;
    // The factor applies to this call's copies of the lengths; the record is not changed.
    const double f = modelFactor(s->database(), modelId);
    p.overline = s->getOverlineFlag();
    p.styleFlagAfterOverline1 = s->getSlantFlag();
    p.styleFlagAfterOverline2 = s->getBoldFlag();
    p.backgroundBox = s->getBackgroundFlag();
    p.backgroundFillColor = s->getBackgroundFillColor();
    p.backgroundBorderColor = s->getBackgroundBorderColor();
    p.backgroundBorderWeight = s->getBackgroundBorderLineWeight();
    p.backgroundBorderStyle = s->getBackgroundBorderLineStyle();
    const OdGeVector2d margins = s->getBackgroundBorderOffset();
    p.backgroundMarginX = margins.x * f;
    p.backgroundMarginY = margins.y * f;
    p.underlineOffset = s->getUnderlineOffset() * f;
    p.ownUnderlineSymbology = s->getUnderlineStyleFlag();
    p.underlineColor = s->getUnderlineColor();
    p.underlineWeight = s->getUnderlineLineWeight();
    p.underlineStyle = s->getUnderlineLineStyle();
    p.overlineOffset = s->getOverlineOffset() * f;
    p.ownOverlineSymbology = s->getOverlineStyleFlag();
    p.overlineColor = s->getOverlineColor();
    p.overlineWeight = s->getOverlineLineWeight();
    p.overlineStyle = s->getOverlineLineStyle();
}

bool setUpBlockStyle(const OdDgDimension* dimension, const OdDgTextStyleTableRecord* textStyle, OdUInt32 fontNumber,
                     double height, double charWidth, bool underline, OdGiTextStyle& kitStyle,
                     DgnTextParameters& parameters) {
    OdDgDatabase* database = dimension ? dimension->database() : nullptr;
    // Reset ahead of the database test, so that a false return still leaves the parameters
    // defined, with only the underline taken over.
    parameters = DgnTextParameters();
    parameters.underline = underline;
    if (!database) return false;
    OdDgTextStyleTableRecordPtr active;
    const OdDgTextStyleTableRecord* record = textStyle;
    if (!record) {
        // active holds the reference that keeps the record alive while the plain pointer is in
        // use.
        active = transientActiveStyle(database);
        record = active.get();
    }
    OdDgFontTableRecordPtr font = findDimensionFont(database, fontNumber);
    if (record) record->fillGiTextStyle(kitStyle);
    // These follow fillGiTextStyle because the block's own size, width and underline win over the
    // style's. A character width of 3 at a height of 2 gives a scale of 1.5; a height of 0 is
    // divided as 1.
    kitStyle.setTextSize(height);
    kitStyle.setXScale(charWidth / safeDivisor(height));
    kitStyle.setUnderlined(underline);
    if (font) setKitFont(kitStyle, font.get(), record && record->getBoldFlag(), record && record->getSlantFlag());
    dgn::text::loadKeptFonts(kitStyle, database);
    // Tests textStyle and not record: a block without a style of its own takes its kit style from
    // the active settings, but no box, overline or line symbology.
    if (textStyle) {
        OdDgElementId model = dimension->ownerId();
        if (model.isNull()) model = database->getActiveModelId();
        applyStyleDecorations(textStyle, parameters, model);
    }
    return true;
}

}  // namespace dgn::dimtext
