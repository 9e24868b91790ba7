/*
 * Lays out and draws dimension text that shows one measured value in two unit systems, the primary
 * above a separator line at y = 0 and the secondary below it. The calls go in the order buildText,
 * layoutText, then drawText or getExtents: buildText turns the dimension's options into parts and
 * keeps built copies, layoutText formats them for one segment and sets the block origins, and the
 * last two read those places. Each tolerance class first runs the simple class's buildText and
 * then derives its further parts from the two value parts. Text with numbers that are not finite
 * is left out of the drawing and measures as an empty box.
 */
#include "dimensions/dim_text_double_unit.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dimensions/dim_text_blocks.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"

namespace dgn::dimtext {

namespace {

// One switch for the whole process, off at the start. It is read during layout, so a change
// reaches a text only when it is laid out again.
std::atomic<bool> gSecondaryTolerancesTakeRatio{false};

}  // namespace

// Relaxed order is enough because the flag guards no other data. Change it between layouts, since
// the upper and the lower tolerance each read it for themselves.
void setSecondaryTolerancesTakeRatio(bool on) { gSecondaryTolerancesTakeRatio.store(on, std::memory_order_relaxed); }
bool secondaryTolerancesTakeRatio() { return gSecondaryTolerancesTakeRatio.load(std::memory_order_relaxed); }

}  // namespace dgn::dimtext

namespace {

using dgn::dimtext::addBox;
using dgn::dimtext::addPart;
using dgn::dimtext::boxMax;
using dgn::dimtext::charString;
using dgn::dimtext::countTextChars;
using dgn::dimtext::drawSingle;
using dgn::dimtext::emptyPart;
using dgn::dimtext::giveStyle;
using dgn::dimtext::kTiny;
using dgn::dimtext::option;
using dgn::dimtext::placesFinite;
using dgn::dimtext::pointPattern;
using dgn::dimtext::safeDivisor;
using dgn::dimtext::TextFrame;
using dgn::dimtext::usableNumber;
using dgn::dimtext::warnTextLeftOut;

// The tolerance part's accuracy: the value format's, replaced by the override the dimension
// reports.
OdInt32 toleranceAccuracy(const OdDgDimension* d, const OdDgDimValueFormat& format, bool secondary) {
    // The code holds the format's accuracy before the override call, so it stays in force if that
    // call writes nothing.
    OdUInt32 code = secondary ? format.secondaryAccuracy() : format.primaryAccuracy();
    if (secondary)
        d->getSecondaryAccuracyOverride(code);
    else
        d->getAccuracyOverride(code);
    return static_cast<OdInt32>(code);
}

// Units whose factors are numbers a part can be formatted with.
bool usableUnits(const OdDgDimTextPart& part) {
    // The quotient is tested and not the two numbers alone, because a large numerator over a small
    // denominator can pass the limit although both are finite.
    return usableNumber(part.masterUnit.numerator / safeDivisor(part.masterUnit.denominator)) &&
           usableNumber(part.subUnit.numerator / safeDivisor(part.subUnit.denominator));
}

// Whether a laid-out text can be measured: the symbols' places and the text sizes, the places
// given and the parts' boxes all finite. The box would drop a point that is no number without a
// word and give the size of the pieces that happen to be numbers; such a text is left out when
// drawn, so it takes no room.
bool measurable(const OdDgDimSimpleDoubleUnitTextImpl& t, std::initializer_list<OdGePoint3d> places,
                std::initializer_list<const OdDgDimTextPart*> parts) {
    // The text sizes are tested on their own because the symbol boxes are computed from them: a
    // NaN width would spoil a box whose origin is a good number.
    if (!std::isfinite(t.textWidth) || !std::isfinite(t.textHeight)) return false;
    if (!dgn::dimtext::finite(t.prefixSymbolOrigin) || !dgn::dimtext::finite(t.suffixSymbolOrigin)) return false;
    for (const OdGePoint3d& p : places)
        if (!dgn::dimtext::finite(p)) return false;
    for (const OdDgDimTextPart* part : parts)
        if (!dgn::dimtext::finite(boxMax(*part))) return false;
    return true;
}

// The extents as added up, or the empty box at the origin for a text that cannot be measured.
OdGeExtents3d& measured(OdGeExtents3d& extents, bool ok) {
    // Gives back the caller's own object, so getExtents can return the result directly.
    if (!ok) extents = OdGeExtents3d(OdGePoint3d(0, 0, 0), OdGePoint3d(0, 0, 0));
    return extents;
}

// What the tolerance classes read again after the simple build.
struct ToleranceOptions {
    // Holds the option by smart pointer. The buildText methods take a raw pointer from it, which
    // is good only while this struct lives.
    OdSmartPtr<OdDgDimOptionTolerance> tolerance;
    OdDgDimTextSymbology symbology;
    OdDgDimValueFormat format;
};
// The symbology is cleared before it is read, so a field that the dimension does not write has a
// defined value.
ToleranceOptions readToleranceOptions(const OdDgDimension* d) {
    ToleranceOptions s;
    s.tolerance = option<OdDgDimOptionTolerance>(d, 1);
    OdDgDimTextSymbology::clear(s.symbology);
    d->getTextSymbology(s.symbology);
    s.format = OdDgDimValueFormat();
    d->getValueFormat(s.format);
    return s;
}

// What a copy of a value part changes to become a tolerance part of its unit system: its
// accuracy and keep-the-denominator flag, and the tolerance option's font (when it names one) and
// sizes (as they are).
void toleranceOverrides(OdDgDimTextPart& part, const OdDgDimension* d, const ToleranceOptions& s, bool secondary) {
    // Accuracy and the denominator flag are set even without a tolerance option; only font and
    // sizes depend on it. Without the option the part keeps the font and sizes of the value it was
    // copied from.
    part.accuracy = toleranceAccuracy(d, s.format, secondary);
    part.keepDenominator = secondary ? d->getSecondaryToleranceInfoLinkageFlag() : d->getInfoLinkageFlag();
    if (!s.tolerance) return;
    // Font 0 counts as no font named here, so the value's font stays.
    if (s.tolerance->getFont() != 0) part.fontNumber = static_cast<OdUInt32>(s.tolerance->getFont());
    part.textHeight = s.tolerance->getTextHeight();
    part.textWidth = s.tolerance->getTextWidth();
}

}  // namespace

// ---- the two values ----

OdDgDimSimpleDoubleUnitTextImpl::~OdDgDimSimpleDoubleUnitTextImpl() = default;

// Reads what does not depend on a segment, so that one built text can be laid out for several
// segments. The tolerance classes call this first and then copy or change primaryPart and
// secondaryPart, so both have to be complete when it returns.
void OdDgDimSimpleDoubleUnitTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    dgn::dimtext::readSegmentTextRotation(*this, dimension);
    setTextArc(implementation && implementation->showTextArc());
    const auto prefixSuffix = option<OdDgDimOptionPrefixSuffix>(dimension, 8);
    const auto primaryAlt = option<OdDgDimOptionPrimaryAltFormat>(dimension, 13);
    const auto secondaryAlt = option<OdDgDimOptionSecondaryAltFormat>(dimension, 15);
    OdDgDimTextSymbology symbology;
    OdDgDimTextSymbology::clear(symbology);
    dimension->getTextSymbology(symbology);
    OdDgDimValueFormat format;
    dimension->getValueFormat(format);
    // Kept for layoutText, which multiplies the measured value by it through scaledValue.
    valueScale = dimension->getValueScale();

    // Each unit system gets its own units and ratio. The ratio is needed again in layout, for the
    // alternative-format threshold and for converting tolerances.
    const dgn::dimtext::EffectiveUnits primary = dgn::dimtext::effectiveUnits(dimension, false);
    primaryUnitRatio = primary.unitRatio;
    dgn::dimtext::valueSettings(primaryPart, dimension, format, symbology, primary, false);
    const dgn::dimtext::EffectiveUnits secondary = dgn::dimtext::effectiveUnits(dimension, true);
    secondaryUnitRatio = secondary.unitRatio;
    dgn::dimtext::valueSettings(secondaryPart, dimension, format, symbology, secondary, true);

    // The second pair of characters goes round the primary value, the third round the secondary.
    if (prefixSuffix) {
        primaryPart.prefix = charString(prefixSuffix->getCharacter(3));
        primaryPart.suffix = charString(prefixSuffix->getCharacter(4));
        secondaryPart.prefix = charString(prefixSuffix->getCharacter(5));
        secondaryPart.suffix = charString(prefixSuffix->getCharacter(6));
    }
    OdDgDimSizes sizes;
    dimension->getSizes(sizes);
    textLift = sizes.textLift;
    textHeight = symbology.height;
    textWidth = symbology.width;
    // The symbols are strings of their own, drawn once for both rows.
    prefixSymbol = suffixSymbol = OdString();
    // Without an implementation both symbols stay empty; they then take no width and draw nothing.
    if (implementation) {
        prefixSymbol = dgn::dimtext::symbolText(implementation->getPrefixSymbolCode());
        suffixSymbol = dgn::dimtext::symbolText(implementation->getSuffixSymbolCode());
    }
    // The alternative-format rules are only stored here. Which format applies depends on the
    // value, so layoutSlots applies them.
    primaryAltRule = dgn::dimtext::altFormatRule(primaryAlt.get(), dimension->getAltInfoLinkageFlag());
    secondaryAltRule = dgn::dimtext::altFormatRule(secondaryAlt.get(), dimension->getSecondaryAltInfoLinkageFlag());
    textStyle = dgn::dimtext::dimensionTextStyle(dimension);
    giveStyle(textStyle, {&primaryPart, &secondaryPart});

    // The symbology's font and sizes are kept apart from the parts, because the symbols and the
    // tall tolerance characters are drawn as single strings without a part of this class.
    symbologyFont_ = symbology.fontNumber;
    symbologyWidth_ = symbology.width;
    symbologyHeight_ = symbology.height;
    underline_ = dimension->getFlagBit18();
    // Layout changes the working parts: it writes patterns, may switch the format and may empty
    // them. These copies are what each layout starts from, so they have to be taken last. A
    // derived class that changes the value parts afterwards must take them again.
    builtPrimary_ = primaryPart;
    builtSecondary_ = secondaryPart;
}

double OdDgDimSimpleDoubleUnitTextImpl::secondaryTolerance(double stored) const {
    return dgn::dimtext::secondaryTolerancesTakeRatio() ? secondaryUnitRatio * stored : stored;
}

// The room kept free left of both rows. Each block origin is moved right by it, so one character
// of width 1.5 starts the rows at x = 1.5 at the earliest.
double OdDgDimSimpleDoubleUnitTextImpl::prefixWidth() const {
    return prefixSymbol.isEmpty() ? 0.0 : countTextChars(prefixSymbol) * textWidth;
}

// Formats the slots of one segment. A slot names the working part, its built copy, the unit
// system, the value to show (w), the value tested against the alternative-format threshold (t) and
// one or two text numbers of the dimension point, where -1 means no second text. The origins are
// not touched; the caller computes them from the boxes this leaves behind.
void OdDgDimSimpleDoubleUnitTextImpl::layoutSlots(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                  OdUInt32 segmentIndex, std::initializer_list<Slot> slots) {
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    bool leftOut = false;
    for (const Slot& s : slots) {
        *s.part = *s.built;
        // A part that cannot be formatted is emptied and the loop goes on, so the other parts
        // still appear. Its boxes are zero, so the arithmetic that follows sees a width of 0 and
        // not a leftover from an earlier segment.
        if (!usableNumber(s.w) || !usableUnits(*s.part)) {
            emptyPart(*s.part);
            leftOut = true;
            continue;
        }
        // Each unit system's rule, by the part's test value against the threshold in its units.
        const OdDgDimAltFormatRule& rule = s.secondary ? secondaryAltRule : primaryAltRule;
        // The rule has to be applied before layout, since it can change the format that layout
        // uses.
        rule.applyTo(*s.part, s.t, s.secondary ? secondaryUnitRatio : primaryUnitRatio);
        s.part->pattern = s.otherText < 0 ? pointPattern(point, {s.text}) : pointPattern(point, {s.text, s.otherText});
        s.part->layout(dimension, drawContext, s.w, false);
    }
    // Warns once after the loop, however many parts were emptied.
    if (leftOut) warnTextLeftOut(dimension, u"a value or unit of it cannot be shown");
    prefixSymbolShown = !prefixSymbol.isEmpty();
    suffixSymbolShown = !suffixSymbol.isEmpty();
}

// W is the width of the wider row without symbols. With W = 17, a prefix width of 1.5 and a text
// height of 2, the prefix symbol stands at (0, -1), the suffix symbol at (18.5, -1), and the line
// runs from x = 1.5 to 18.5. The symbols reach from -1 to 1 and so straddle the line. Call it
// after the row widths are known.
void OdDgDimSimpleDoubleUnitTextImpl::placeSymbolsAndLine(double W) {
    const double P = prefixWidth();
    prefixSymbolOrigin = OdGePoint3d(0, -textHeight / 2, 0);
    suffixSymbolOrigin = OdGePoint3d(W + P, -textHeight / 2, 0);
    lineStart = OdGePoint3d(P, 0, 0);
    lineEnd = OdGePoint3d(W + P, 0, 0);
}

void OdDgDimSimpleDoubleUnitTextImpl::addSymbols(OdGeExtents3d& extents) const {
    // An empty symbol is skipped entirely, because even a box of no width would add its origin to
    // the extents.
    if (!prefixSymbol.isEmpty())
        addBox(extents, prefixSymbolOrigin, countTextChars(prefixSymbol) * textWidth, textHeight);
    if (!suffixSymbol.isEmpty())
        addBox(extents, suffixSymbolOrigin, countTextChars(suffixSymbol) * textWidth, textHeight);
}

// Centres the narrower row under or over the wider one. With row widths 10 and 6, a prefix width
// of 1.5, a lift of 1 and a text height of 2, the primary stands at (1.5, 1) and the secondary at
// (3.5, -3). The secondary's origin is its lower edge, hence the text height on top of the lift.
bool OdDgDimSimpleDoubleUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                 OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                 double scale) {
    // Both rows get the same number; each part turns it into its own units when it is laid out.
    const double v = dgn::dimtext::scaledValue(value, scale, valueScale);
    layoutSlots(
        dimension, drawContext, segmentIndex,
        {{&primaryPart, &builtPrimary_, false, v, v, 0, -1}, {&secondaryPart, &builtSecondary_, true, v, v, 3, -1}});
    const double Wp = boxMax(primaryPart).x, Ws = boxMax(secondaryPart).x, W = std::max(Wp, Ws);
    const double P = prefixWidth(), L = textLift, H = textHeight;
    primaryOrigin = OdGePoint3d((W - Wp) / 2 + P, L, 0);
    secondaryOrigin = OdGePoint3d((W - Ws) / 2 + P, -L - H, 0);
    placeSymbolsAndLine(W);
    return true;
}

// The common drawing path of the four classes. The numbers are checked before drawFramed starts,
// because a return after the symbology is applied would skip putting it back, and a late failure
// would leave half a text. It returns true also when the text is left out, so the result does not
// tell whether anything was drawn.
bool OdDgDimSimpleDoubleUnitTextImpl::drawDoubleUnit(
    const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
    const OdGeVector3d& direction, const OdGeVector3d& normal,
    std::initializer_list<std::pair<const OdDgDimTextPart*, const OdGePoint3d*>> parts,
    std::initializer_list<Single> toleranceChars, double charHeight, OdUInt32 charFont) {
    TextFrame f;
    if (!dgn::dimtext::drawFrame(*this, dimension, origin, direction, normal, f)) return true;
    // The places are passed one at a time and the first bad one returns, so a text gives a single
    // warning.
    for (const auto& p : parts)
        if (!placesFinite(dimension, {*p.second})) return true;
    for (const Single& s : toleranceChars)
        if (!placesFinite(dimension, {*s.origin})) return true;
    if (!placesFinite(dimension, {prefixSymbolOrigin, suffixSymbolOrigin})) return true;
    // The width is tested as well as the height, because the product or the quotient can overflow
    // when the height itself is good. Classes without tall characters pass height 0, which passes
    // as long as the symbology's sizes are finite.
    if (!usableNumber(charHeight) || !usableNumber(charHeight * symbologyWidth_ / safeDivisor(symbologyHeight_))) {
        warnTextLeftOut(dimension, u"its tolerance characters have a size that is not a number");
        return true;
    }
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        for (const auto& p : parts) p.first->draw(dimension, drawContext, f.at(*p.second), f.x, f.normal);
        // Keeps the proportions of the dimension's text: with text 1.5 wide and 2 high, characters
        // 2.5 high become 1.875 wide.
        const double charWidth = charHeight * symbologyWidth_ / safeDivisor(symbologyHeight_);
        // An empty string is passed on too; drawSingle returns without drawing it.
        for (const Single& s : toleranceChars)
            drawSingle(dimension, drawContext, f, *s.origin, *s.text, charFont, charHeight, charWidth, textStyle,
                       underline_);
        // The symbols in the dimension's text font and size.
        drawSingle(dimension, drawContext, f, prefixSymbolOrigin, prefixSymbol, symbologyFont_, symbologyHeight_,
                   symbologyWidth_, textStyle, underline_);
        drawSingle(dimension, drawContext, f, suffixSymbolOrigin, suffixSymbol, symbologyFont_, symbologyHeight_,
                   symbologyWidth_, textStyle, underline_);
    });
    return true;
}

bool OdDgDimSimpleDoubleUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                               const OdGePoint3d& origin, const OdGeVector3d& direction,
                                               const OdGeVector3d& normal) {
    // No tall tolerance characters here, so the list is empty and its height and font are 0.
    return drawDoubleUnit(dimension, drawContext, origin, direction, normal,
                          {{&primaryPart, &primaryOrigin}, {&secondaryPart, &secondaryOrigin}}, {}, 0.0, 0);
}

OdGeExtents3d& OdDgDimSimpleDoubleUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    // Starts from fresh extents, so whatever the caller's object held before does not widen the
    // result.
    extents = OdGeExtents3d();
    addPart(extents, primaryOrigin, primaryPart);
    addPart(extents, secondaryOrigin, secondaryPart);
    addSymbols(extents);
    return measured(extents, measurable(*this, {primaryOrigin, secondaryOrigin}, {&primaryPart, &secondaryPart}));
}

// Takes the line set by placeSymbolsAndLine into the caller's axes. The axes are used as given and
// not made unit, so their length scales the line. Both points are written even when the result is
// false.
bool OdDgDimSimpleDoubleUnitTextImpl::getUnitSeparatorLine(const OdGePoint3d& origin, const OdGeVector3d& xDirection,
                                                           const OdGeVector3d& yDirection, OdGePoint3d& start,
                                                           OdGePoint3d& end) const {
    start = origin + xDirection * lineStart.x + yDirection * lineStart.y;
    end = origin + xDirection * lineEnd.x + yDirection * lineEnd.y;
    // The kind routines draw what they get: a line with an end that is no number is none.
    return dgn::dimtext::finite(start) && dgn::dimtext::finite(end);
}

// ---- each value with one plus-minus tolerance ----

OdDgDimEqualToleranceDoubleUnitTextImpl::~OdDgDimEqualToleranceDoubleUnitTextImpl() = default;

// The tolerance parts begin as copies of the finished value parts and so inherit units, style and
// underline; then only what differs is replaced. This is why the base build has to come first.
void OdDgDimEqualToleranceDoubleUnitTextImpl::buildText(const OdDgDimension* dimension,
                                                        const EDimension* implementation) {
    OdDgDimSimpleDoubleUnitTextImpl::buildText(dimension, implementation);
    const ToleranceOptions s = readToleranceOptions(dimension);
    primaryTolerancePart = primaryPart;
    secondaryTolerancePart = secondaryPart;
    toleranceOverrides(primaryTolerancePart, dimension, s, false);
    toleranceOverrides(secondaryTolerancePart, dimension, s, true);
    const OdDgDimOptionTolerance* tol = s.tolerance.get();
    // The suffix symbol is drawn by itself, right of both rows.
    const OdString prefix = dgn::dimtext::plusMinusPrefix(tol);
    const OdString suffix = dgn::dimtext::toleranceSuffixChar(tol);
    // Replaces the value's own prefix and suffix that came with the copy; otherwise they would
    // show again around the tolerance.
    primaryTolerancePart.prefix = secondaryTolerancePart.prefix = prefix;
    primaryTolerancePart.suffix = secondaryTolerancePart.suffix = suffix;
    // Only the upper value is read, since this text shows one number for both directions. Without
    // the option the tolerance and the gap are 0.
    tolerance = tol ? tol->getUpperValue() : 0.0;
    horizontalGap = tol ? tol->getFirstSpacing() : 0.0;
    giveStyle(dgn::dimtext::dimensionTextStyle(dimension), {&primaryTolerancePart, &secondaryTolerancePart});
    // The value parts are unchanged since the base build, so only the two new parts need built
    // copies.
    builtPrimaryTolerance_ = primaryTolerancePart;
    builtSecondaryTolerance_ = secondaryTolerancePart;
}

bool OdDgDimEqualToleranceDoubleUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                         OdGiWorldDraw* drawContext, double value,
                                                         OdUInt32 segmentIndex, double scale) {
    const double v = dgn::dimtext::scaledValue(value, scale, valueScale);
    // The tolerances are converted here and not in buildText, so the switch for the secondary
    // ratio takes effect at each layout.
    const double tp = primaryUnitRatio * tolerance, ts = secondaryTolerance(tolerance);
    // Texts 0 to 2 of the point belong to the primary row and 3 to 5 to the secondary. A tolerance
    // uses its first text (1 or 4) if the point has it, then the second (2 or 5), and otherwise
    // the plain pattern.
    layoutSlots(dimension, drawContext, segmentIndex,
                {{&primaryPart, &builtPrimary_, false, v, v, 0, -1},
                 {&primaryTolerancePart, &builtPrimaryTolerance_, false, tp, tp, 1, 2},
                 {&secondaryPart, &builtSecondary_, true, v, v, 3, -1},
                 {&secondaryTolerancePart, &builtSecondaryTolerance_, true, ts, ts, 4, 5}});
    const OdGePoint3d p = boxMax(primaryPart), pt = boxMax(primaryTolerancePart);
    const OdGePoint3d s = boxMax(secondaryPart), st = boxMax(secondaryTolerancePart);
    const double G = horizontalGap, P = prefixWidth(), L = textLift, H = textHeight;
    // A row is value, gap and tolerance side by side. With a gap of 1, a primary of 10 and 6 and a
    // secondary of 8 and 4, the rows are 17 and 13 wide and W is 17. The primary then starts at 0
    // with its tolerance at 11, and the secondary at 2 with its tolerance also at 11, each plus
    // the prefix width.
    const double A = G + p.x + pt.x, B = G + s.x + st.x, W = std::max(A, B);
    const double Mp = std::max(p.y, pt.y), Ms = std::max(s.y, st.y);
    // In the primary row the lower block is centred on the higher one: heights 2 and 1 with a lift
    // of 1 put the value at y = 1 and the tolerance at y = 1.5.
    primaryOrigin = OdGePoint3d((W - A) / 2 + P, (Mp - p.y) / 2 + L, 0);
    primaryToleranceOrigin = OdGePoint3d(primaryOrigin.x + p.x + G, (Mp - pt.y) / 2 + L, 0);
    secondaryOrigin = OdGePoint3d((W - B) / 2 + P, -L - H - (Ms - s.y) / 2, 0);
    secondaryToleranceOrigin = OdGePoint3d(secondaryOrigin.x + s.x + G, -L - H - (Ms - st.y) / 2, 0);
    placeSymbolsAndLine(W);
    return true;
}

bool OdDgDimEqualToleranceDoubleUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                       const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                       const OdGeVector3d& normal) {
    return drawDoubleUnit(dimension, drawContext, origin, direction, normal,
                          {{&primaryPart, &primaryOrigin},
                           {&primaryTolerancePart, &primaryToleranceOrigin},
                           {&secondaryPart, &secondaryOrigin},
                           {&secondaryTolerancePart, &secondaryToleranceOrigin}},
                          {}, 0.0, 0);
}

// The part and place lists here have to match those in drawText and the origins set in layoutText;
// a block missing from them would be drawn outside the reported extents.
OdGeExtents3d& OdDgDimEqualToleranceDoubleUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addPart(extents, primaryOrigin, primaryPart);
    addPart(extents, primaryToleranceOrigin, primaryTolerancePart);
    addPart(extents, secondaryOrigin, secondaryPart);
    addPart(extents, secondaryToleranceOrigin, secondaryTolerancePart);
    addSymbols(extents);
    return measured(
        extents, measurable(*this, {primaryOrigin, primaryToleranceOrigin, secondaryOrigin, secondaryToleranceOrigin},
                            {&primaryPart, &primaryTolerancePart, &secondaryPart, &secondaryTolerancePart}));
}

namespace {

// The box of the two values and the prefix symbol, the size the tolerance classes give for the
// values alone.
OdGeExtents3d valuesBox(const OdDgDimSimpleDoubleUnitTextImpl& t) {
    // Tolerances and the suffix symbol are left out of the box, but the places are those of the
    // full layout, including the shift that centres each row with its tolerance.
    OdGeExtents3d e;
    addPart(e, t.primaryOrigin, t.primaryPart);
    addPart(e, t.secondaryOrigin, t.secondaryPart);
    if (!t.prefixSymbol.isEmpty())
        addBox(e, t.prefixSymbolOrigin, countTextChars(t.prefixSymbol) * t.textWidth, t.textHeight);
    // measured returns a reference to the local e; returning by value copies it before e is
    // destroyed.
    return measured(e, measurable(t, {t.primaryOrigin, t.secondaryOrigin}, {&t.primaryPart, &t.secondaryPart}));
}

}  // namespace

// The value-only width is the maximum x measured from the text's origin, so the prefix width and
// the centring shift are part of it. The full width is left to the base class.
double OdDgDimEqualToleranceDoubleUnitTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return valuesBox(*this).maxPoint().x;
}

// As with the width, the value-only result is the maximum corner: a primary row at y = 1 with
// height 2 gives 3.
double OdDgDimEqualToleranceDoubleUnitTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return valuesBox(*this).maxPoint().y;
}

// ---- each value with a stack of two tolerances ----

OdDgDimStackToleranceDoubleUnitTextImpl::~OdDgDimStackToleranceDoubleUnitTextImpl() = default;

// Makes an upper and a lower part for each unit system. Unlike the single plus-minus tolerance,
// the parts carry no prefix or suffix; the tolerance option's characters become separate tall
// strings that span the whole stack and are drawn once per row.
void OdDgDimStackToleranceDoubleUnitTextImpl::buildText(const OdDgDimension* dimension,
                                                        const EDimension* implementation) {
    OdDgDimSimpleDoubleUnitTextImpl::buildText(dimension, implementation);
    const ToleranceOptions s = readToleranceOptions(dimension);
    primaryUpperPart = primaryLowerPart = primaryPart;
    secondaryUpperPart = secondaryLowerPart = secondaryPart;
    // Clears the characters copied from the value parts, which belong around the value and not
    // around each tolerance.
    for (OdDgDimTextPart* part : {&primaryUpperPart, &primaryLowerPart, &secondaryUpperPart, &secondaryLowerPart})
        part->prefix = part->suffix = OdString();
    toleranceOverrides(primaryUpperPart, dimension, s, false);
    toleranceOverrides(primaryLowerPart, dimension, s, false);
    toleranceOverrides(secondaryUpperPart, dimension, s, true);
    toleranceOverrides(secondaryLowerPart, dimension, s, true);
    const OdDgDimOptionTolerance* tol = s.tolerance.get();
    // Without the option the stack falls back to the height of the dimension's text, the same size
    // its copied parts keep.
    toleranceHeight = tol ? tol->getTextHeight() : textHeight;
    tolerancePrefix = dgn::dimtext::tolerancePrefixChar(tol);
    toleranceSuffix = dgn::dimtext::toleranceSuffixChar(tol);
    upperTolerance = tol ? tol->getUpperValue() : 0.0;
    lowerTolerance = tol ? tol->getLowerValue() : 0.0;
    horizontalGap = tol ? tol->getFirstSpacing() : 0.0;
    verticalGap = tol ? tol->getSecondSpacing() : 0.0;
    // Without the option its show-sign-of-zero setting reads as false: a zero shows no sign.
    const bool signOfZero = tol && tol->getTreatZeroAsValue();
    for (OdDgDimTextPart* part : {&primaryUpperPart, &secondaryUpperPart}) {
        // A tolerance within 1e-10 of zero shows its sign only if the option treats zero as a
        // value; otherwise the sign is switched off. The upper and the lower tolerance are tested
        // separately, so one may show a sign while the other does not.
        part->showSign = std::fabs(upperTolerance) > kTiny || signOfZero;
        part->sign = 1;
    }
    for (OdDgDimTextPart* part : {&primaryLowerPart, &secondaryLowerPart}) {
        part->showSign = std::fabs(lowerTolerance) > kTiny || signOfZero;
        part->sign = -1;
    }
    // The tall characters take the option's font, also font 0; the symbols the symbology's.
    toleranceFont_ = tol ? static_cast<OdUInt32>(tol->getFont()) : s.symbology.fontNumber;
    giveStyle(dgn::dimtext::dimensionTextStyle(dimension),
              {&primaryUpperPart, &primaryLowerPart, &secondaryUpperPart, &secondaryLowerPart});
    // Taken after the signs, overrides and styles are set, because layoutSlots starts from these
    // copies and would lose later changes.
    builtPrimaryUpper_ = primaryUpperPart;
    builtPrimaryLower_ = primaryLowerPart;
    builtSecondaryUpper_ = secondaryUpperPart;
    builtSecondaryLower_ = secondaryLowerPart;
}

// Scales the character width with the stack height, by the same proportion drawDoubleUnit uses, so
// that the room reserved in layout agrees with what is drawn.
double OdDgDimStackToleranceDoubleUnitTextImpl::tallWidth() const {
    return stackHeight() * textWidth / safeDivisor(textHeight);
}

bool OdDgDimStackToleranceDoubleUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                         OdGiWorldDraw* drawContext, double value,
                                                         OdUInt32 segmentIndex, double scale) {
    const double v = dgn::dimtext::scaledValue(value, scale, valueScale);
    const double up = primaryUnitRatio * upperTolerance, lp = primaryUnitRatio * lowerTolerance;
    const double us = secondaryTolerance(upperTolerance), ls = secondaryTolerance(lowerTolerance);
    // The lower parts show the negated tolerance but are tested against the threshold with the
    // stored sign: a lower value of 0.1 at ratio 1 is shown from -0.1 and tested as 0.1. Each
    // tolerance has its own text number, so there is no second choice.
    layoutSlots(dimension, drawContext, segmentIndex,
                {{&primaryPart, &builtPrimary_, false, v, v, 0, -1},
                 {&primaryUpperPart, &builtPrimaryUpper_, false, up, up, 1, -1},
                 {&primaryLowerPart, &builtPrimaryLower_, false, -lp, lp, 2, -1},
                 {&secondaryPart, &builtSecondary_, true, v, v, 3, -1},
                 {&secondaryUpperPart, &builtSecondaryUpper_, true, us, us, 4, -1},
                 {&secondaryLowerPart, &builtSecondaryLower_, true, -ls, ls, 5, -1}});
    const double G = horizontalGap, V = verticalGap, th = toleranceHeight, c = stackHeight();
    const double P = prefixWidth(), L = textLift, H = textHeight;
    // A missing tall character takes no room, so the stack or the row's end moves left by its
    // width.
    const double p = tolerancePrefix.isEmpty() ? 0.0 : tallWidth();
    const double q = toleranceSuffix.isEmpty() ? 0.0 : tallWidth();
    const OdGePoint3d vp = boxMax(primaryPart), vs = boxMax(secondaryPart);
    // Both tolerances of a stack start at the same x, and the wider one decides where the suffix
    // character stands.
    const double Tp = std::max(boxMax(primaryUpperPart).x, boxMax(primaryLowerPart).x);
    const double Ts = std::max(boxMax(secondaryUpperPart).x, boxMax(secondaryLowerPart).x);
    const double A = G + vp.x + p + Tp + q, B = G + vs.x + p + Ts + q, W = std::max(A, B);
    // Half the height of the stack, made of two tolerance rows and the gap between them. With
    // tolerance height 1 and gap 0.5 it is 1.25, so a value 2 high is lower than the stack and one
    // 4 high is higher.
    const double R = th + V / 2;

    // Each row is centred in W by its full width, which includes the gap, the tall characters and
    // the stack. Value width 10, gap 1, no characters and a stack 4 wide make 15; if that is also
    // W, the value starts at the prefix width and the stack 11 further right.
    const double xp = (W - A) / 2 + P, xs = (W - B) / 2 + P;
    const double xpStack = xp + vp.x + G + p, xsStack = xs + vs.x + G + p;
    // With lift 1, tolerance height 1, gap 0.5 and a value 2 high, the stack reaches from y = 1 to
    // 3.5 and the value starts at 1.25, so both have their middle at 2.25. When the two heights
    // are equal, both branches give the same primary places.
    if (R > vp.y / 2) {
        // The stack is taller: its lower edge on L, the value centred on it.
        primaryOrigin = OdGePoint3d(xp, L + th + (V - vp.y) / 2, 0);
        primaryTolerancePrefixOrigin = OdGePoint3d(xp + vp.x + G, L, 0);
        primaryUpperOrigin = OdGePoint3d(xpStack, L + th + V, 0);
        primaryLowerOrigin = OdGePoint3d(xpStack, L, 0);
        primaryToleranceSuffixOrigin = OdGePoint3d(xpStack + Tp, L, 0);
    } else {
        // C is the middle of the value. A value 4 high with lift 1 has it at 3; for a half stack
        // of 1.25 the lower tolerance and the tall characters then start at 1.75 and the upper
        // tolerance at 3.25.
        const double C = L + vp.y / 2;
        primaryOrigin = OdGePoint3d(xp, L, 0);
        primaryTolerancePrefixOrigin = OdGePoint3d(xp + vp.x + G, C - R, 0);
        primaryUpperOrigin = OdGePoint3d(xpStack, C + V / 2, 0);
        primaryLowerOrigin = OdGePoint3d(xpStack, C - V / 2 - th, 0);
        primaryToleranceSuffixOrigin = OdGePoint3d(xpStack + Tp, C - R, 0);
    }
    // Decided separately from the primary row, because the two values can have boxes of different
    // heights and so take different branches.
    if (R > vs.y / 2) {
        // The stack is taller: its upper edge on -L, the value centred on it.
        secondaryOrigin = OdGePoint3d(xs, -L - H - th - (V - vs.y) / 2, 0);
        secondaryTolerancePrefixOrigin = OdGePoint3d(xs + vs.x + G, -L - c, 0);
        secondaryUpperOrigin = OdGePoint3d(xsStack, -L - th, 0);
        secondaryLowerOrigin = OdGePoint3d(xsStack, -L - c, 0);
        secondaryToleranceSuffixOrigin = OdGePoint3d(xsStack + Ts, -L - c, 0);
    } else {
        // The middle lies below the separator line here. With lift 1 and a value 4 high it is at
        // -3, which puts the lower tolerance at -4.25 and the upper one at -2.75 for the same
        // stack.
        const double C = -L - vs.y / 2;
        secondaryOrigin = OdGePoint3d(xs, -L - H, 0);
        secondaryTolerancePrefixOrigin = OdGePoint3d(xs + vs.x + G, C - R, 0);
        secondaryUpperOrigin = OdGePoint3d(xsStack, C + V / 2, 0);
        secondaryLowerOrigin = OdGePoint3d(xsStack, C - V / 2 - th, 0);
        secondaryToleranceSuffixOrigin = OdGePoint3d(xsStack + Ts, C - R, 0);
    }
    // Comes last because the line and the suffix symbol need the width of the wider row.
    placeSymbolsAndLine(W);
    return true;
}

bool OdDgDimStackToleranceDoubleUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                       const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                       const OdGeVector3d& normal) {
    // The tall characters share one height and one font, so they are passed as a list of places
    // and strings. Each string appears twice, once for each unit system.
    return drawDoubleUnit(dimension, drawContext, origin, direction, normal,
                          {{&primaryPart, &primaryOrigin},
                           {&primaryUpperPart, &primaryUpperOrigin},
                           {&primaryLowerPart, &primaryLowerOrigin},
                           {&secondaryPart, &secondaryOrigin},
                           {&secondaryUpperPart, &secondaryUpperOrigin},
                           {&secondaryLowerPart, &secondaryLowerOrigin}},
                          {{&primaryTolerancePrefixOrigin, &tolerancePrefix},
                           {&secondaryTolerancePrefixOrigin, &tolerancePrefix},
                           {&primaryToleranceSuffixOrigin, &toleranceSuffix},
                           {&secondaryToleranceSuffixOrigin, &toleranceSuffix}},
                          stackHeight(), toleranceFont_);
}

OdGeExtents3d& OdDgDimStackToleranceDoubleUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addPart(extents, primaryOrigin, primaryPart);
    addPart(extents, primaryUpperOrigin, primaryUpperPart);
    addPart(extents, primaryLowerOrigin, primaryLowerPart);
    addPart(extents, secondaryOrigin, secondaryPart);
    addPart(extents, secondaryUpperOrigin, secondaryUpperPart);
    addPart(extents, secondaryLowerOrigin, secondaryLowerPart);
    // Computed once and used for the four character boxes. The pair is also put among the places
    // to be checked, so a size that is not finite makes the text unmeasurable even when both
    // characters are empty.
    const double c = stackHeight(), w = tallWidth();
    const bool ok = measurable(
        *this,
        {OdGePoint3d(w, c, 0), primaryOrigin, primaryUpperOrigin, primaryLowerOrigin, primaryTolerancePrefixOrigin,
         primaryToleranceSuffixOrigin, secondaryOrigin, secondaryUpperOrigin, secondaryLowerOrigin,
         secondaryTolerancePrefixOrigin, secondaryToleranceSuffixOrigin},
        {&primaryPart, &primaryUpperPart, &primaryLowerPart, &secondaryPart, &secondaryUpperPart, &secondaryLowerPart});
    // The strings are the same for both rows, so one test covers the primary and the secondary
    // character.
    if (!tolerancePrefix.isEmpty()) {
        addBox(extents, primaryTolerancePrefixOrigin, w, c);
        addBox(extents, secondaryTolerancePrefixOrigin, w, c);
    }
    if (!toleranceSuffix.isEmpty()) {
        addBox(extents, primaryToleranceSuffixOrigin, w, c);
        addBox(extents, secondaryToleranceSuffixOrigin, w, c);
    }
    addSymbols(extents);
    return measured(extents, ok);
}

// The value-only width comes from the values and the prefix symbol as they stand next to the
// stack, so it still holds the shift that centres the whole row.
double OdDgDimStackToleranceDoubleUnitTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return valuesBox(*this).maxPoint().x;
}

double OdDgDimStackToleranceDoubleUnitTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return valuesBox(*this).maxPoint().y;
}

// ---- the limits of each unit system ----

OdDgDimLimitToleranceDoubleUnitTextImpl::~OdDgDimLimitToleranceDoubleUnitTextImpl() = default;

// Reuses the two value parts for the upper limits and adds a lower part for each unit system. The
// tolerance overrides are not applied, so both limits keep the accuracy, font and sizes of the
// value.
void OdDgDimLimitToleranceDoubleUnitTextImpl::buildText(const OdDgDimension* dimension,
                                                        const EDimension* implementation) {
    OdDgDimSimpleDoubleUnitTextImpl::buildText(dimension, implementation);
    const ToleranceOptions s = readToleranceOptions(dimension);
    // Cleared before the lower parts are copied, so that one assignment clears the characters for
    // all four limits.
    primaryPart.prefix = primaryPart.suffix = secondaryPart.prefix = secondaryPart.suffix = OdString();
    primaryLowerPart = primaryPart;
    secondaryLowerPart = secondaryPart;
    // The raw pointer depends on s, which lives until the end of the method.
    const OdDgDimOptionTolerance* tol = s.tolerance.get();
    upperTolerance = tol ? tol->getUpperValue() : 0.0;
    lowerTolerance = tol ? tol->getLowerValue() : 0.0;
    verticalGap = tol ? tol->getSecondSpacing() : 0.0;
    giveStyle(dgn::dimtext::dimensionTextStyle(dimension), {&primaryLowerPart, &secondaryLowerPart});
    // The base build has already stored copies that still carry the prefix and suffix. Without
    // storing them again, layoutSlots would bring these characters back at the next layout.
    builtPrimary_ = primaryPart;
    builtSecondary_ = secondaryPart;
    builtPrimaryLower_ = primaryLowerPart;
    builtSecondaryLower_ = secondaryLowerPart;
}

bool OdDgDimLimitToleranceDoubleUnitTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                         OdGiWorldDraw* drawContext, double value,
                                                         OdUInt32 segmentIndex, double scale) {
    const double v = dgn::dimtext::scaledValue(value, scale, valueScale);
    // The tolerances are added to the value before formatting, so each part shows a finished
    // limit. A value of 10 with tolerances 0.2 and 0.1 at ratio 1 gives 10.2 and 9.9. The lower
    // tolerance is subtracted, so a negative one raises the lower limit.
    const double pu = v + primaryUnitRatio * upperTolerance, pl = v - primaryUnitRatio * lowerTolerance;
    const double su = v + secondaryTolerance(upperTolerance), sl = v - secondaryTolerance(lowerTolerance);
    // The limits serve as their own test values, so the two limits of one system can fall on
    // different sides of the alternative-format threshold and be formatted differently.
    layoutSlots(dimension, drawContext, segmentIndex,
                {{&primaryPart, &builtPrimary_, false, pu, pu, 0, -1},
                 {&primaryLowerPart, &builtPrimaryLower_, false, pl, pl, 1, 2},
                 {&secondaryPart, &builtSecondary_, true, su, su, 3, -1},
                 {&secondaryLowerPart, &builtSecondaryLower_, true, sl, sl, 4, 5}});
    // The two limits of a system share one left edge; the pair is centred as a block by the width
    // of its wider limit.
    const double Sp = std::max(boxMax(primaryPart).x, boxMax(primaryLowerPart).x);
    const double Ss = std::max(boxMax(secondaryPart).x, boxMax(secondaryLowerPart).x);
    const double W = std::max(Sp, Ss), V = verticalGap;
    const double P = prefixWidth(), L = textLift, H = textHeight;
    // The rows are spaced by the text height and not by the measured boxes. With lift 1, text
    // height 2 and gap 0.5, the primary limits stand at y = 3.5 and 1 and the secondary ones at -3
    // and -5.5, which leaves the gap of 0.5 within each pair.
    primaryOrigin = OdGePoint3d((W - Sp) / 2 + P, L + H + V, 0);
    primaryLowerOrigin = OdGePoint3d(primaryOrigin.x, L, 0);
    secondaryOrigin = OdGePoint3d((W - Ss) / 2 + P, -L - H, 0);
    secondaryLowerOrigin = OdGePoint3d(secondaryOrigin.x, -L - 2 * H - V, 0);
    placeSymbolsAndLine(W);
    return true;
}

bool OdDgDimLimitToleranceDoubleUnitTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                       const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                       const OdGeVector3d& normal) {
    // The tolerances are already part of the limits, so there are no tall characters to pass.
    return drawDoubleUnit(dimension, drawContext, origin, direction, normal,
                          {{&primaryPart, &primaryOrigin},
                           {&primaryLowerPart, &primaryLowerOrigin},
                           {&secondaryPart, &secondaryOrigin},
                           {&secondaryLowerPart, &secondaryLowerOrigin}},
                          {}, 0.0, 0);
}

OdGeExtents3d& OdDgDimLimitToleranceDoubleUnitTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addPart(extents, primaryOrigin, primaryPart);
    addPart(extents, primaryLowerOrigin, primaryLowerPart);
    addPart(extents, secondaryOrigin, secondaryPart);
    addPart(extents, secondaryLowerOrigin, secondaryLowerPart);
    addSymbols(extents);
    // The extents are added up first and judged afterwards; a place or box that is not finite
    // replaces the whole sum by the empty box.
    return measured(extents,
                    measurable(*this, {primaryOrigin, primaryLowerOrigin, secondaryOrigin, secondaryLowerOrigin},
                               {&primaryPart, &primaryLowerPart, &secondaryPart, &secondaryLowerPart}));
}
