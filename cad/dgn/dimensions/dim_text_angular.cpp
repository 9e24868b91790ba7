/*
 * Turns the angles and notes of a dimension into text blocks, measures them and draws them. An
 * object made by newAngularTextDraw goes through three steps in order: buildText reads the
 * settings of the dimension, layoutText makes the strings, boxes and offsets of one segment, and
 * drawText places these in a frame from makeFrame. The extents, width and height calls read what
 * the last layout left behind. A value or size that cannot be shown gives a warning at layout and
 * an emptied block, and the angle classes then draw nothing for that segment.
 */
#include "dimensions/dim_text_angular.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dimensions/dim_text_blocks.h"
#include "dimensions/dim_text_format.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"

namespace {

using dgn::dimtext::addBlock;
using dgn::dimtext::boxMax;
using dgn::dimtext::charString;
using dgn::dimtext::emptyPart;
using dgn::dimtext::fixedDecimals;
using dgn::dimtext::placesFinite;
using dgn::dimtext::pointPattern;
using dgn::dimtext::safeDivisor;
using dgn::dimtext::TextFrame;
using dgn::dimtext::warnTextLeftOut;

// Stacked tolerances of this magnitude or less count as zero when buildText decides whether they
// show a sign.
constexpr double kTiny = 1e-10;
constexpr double kPi = 3.141592653589793;
// Tolerances beyond this are no measure a drawing shows; their digits would only fill the line.
constexpr double kLargestTolerance = 1e200;
using dgn::dimtext::kLongestText;
using dgn::dimtext::makeFrame;

void warnValue(const OdDgDimension* dimension) { warnTextLeftOut(dimension, u"its value cannot be shown"); }
// The limit is written out in the message, so a change of kLongestText has to change this wording
// too.
void warnLength(const OdDgDimension* dimension) {
    warnTextLeftOut(dimension, u"its text is longer than 4096 characters");
}
void warnSize(const OdDgDimension* dimension) {
    warnTextLeftOut(dimension, u"its text has a size that is not a number");
}

// A box around the origin alone. Adding the one point gives it corners that can be read, with a
// width and height of 0, which extents without a point do not have.
OdGeExtents3d cornerBox() {
    OdGeExtents3d e;
    e.addPoint(OdGePoint3d(0, 0, 0));
    return e;
}

// The box runs from the origin, the lower left corner of a block, to (w, h). The callers test w
// and h for being finite, before or after the call.
OdGeExtents3d sizeBox(double w, double h) {
    OdGeExtents3d e;
    e.addPoint(OdGePoint3d(0, 0, 0));
    e.addPoint(OdGePoint3d(w, h, 0));
    return e;
}

// An angle block that takes no room and draws nothing.
void emptyAngle(OdDgDimAngularTextPart& part) {
    // The empty string is more than a cleared value: drawText of the simple and the equal
    // tolerance classes tests it to skip the whole text, frame included.
    part.text = OdString();
    part.box = cornerBox();
}

// "%.*f" without the locale, halves away from zero: a drawing reads the same wherever it is
// converted, and as the linear values do.
std::string fixed(double v, int decimals) { return fixedDecimals(v, decimals); }

// The trimming of a written number: trailing zeros after the point (unless kept), an empty
// string made "0", a final point dropped, and, with `leading`, the "0" before the point (unless
// kept).
std::string trimmed(std::string s, bool leadingZero, bool trailingZeros, bool leading) {
    // The search for a point protects whole numbers: 12.500 becomes 12.5, but 100 must not shrink
    // to 1.
    if (!trailingZeros && s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0') s.pop_back();
    if (s.empty()) s = "0";
    // 30.000 has become 30. by now and ends as 30. The point has to go before the leading zero is
    // looked at, or 0. would lose its zero and leave a lone point.
    if (s.back() == '.') s.pop_back();
    if (s.empty()) s = "0";
    // 0.5 becomes .5 here, while a plain 0 stays because it has no point. A negative value such as
    // -0.5 starts with its sign and keeps the zero.
    if (leading && !leadingZero && s.size() > 1 && s[0] == '0' && s.find('.') != std::string::npos) s.erase(0, 1);
    return s;
}

// A whole number of degrees or minutes, at least two digits wide with leadingZero. A negative
// angle of less than one degree keeps its sign on the zero degree part: the text must not read as
// the positive angle.
std::string wholePart(double v, bool negative, bool leadingZero) {
    v += 0.0;  // -0 writes as 0
    std::string s = fixed(v, 0);
    // The callers pass a truncated number of degrees, so comparing with exactly 0 is enough. For
    // -0.5 degrees v is 0 and the text becomes -0, with the 30 minutes following it unsigned.
    if (negative && v == 0.0) s = "-0";
    // Pads 5 to 05, and leaves 12 as it is.
    if (leadingZero && s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s;
}

// The far corner of the angle block at offset, never short of the offset itself: what the
// tolerance classes measure for the angle alone.
OdGePoint3d angleFarCorner(const OdGePoint3d& offset, const OdDgDimAngularTextPart& part) {
    // With an offset of (0, 1) and a block 10 by 2 the corner is (10, 3): the offset counts as
    // part of the size.
    const OdGePoint3d m = boxMax(part.box);
    return OdGePoint3d(std::max(offset.x, offset.x + m.x), std::max(offset.y, offset.y + m.y), 0);
}

// What the tolerance classes read from the dimension.
struct ToleranceSettings {
    // Null when the dimension has no tolerance option or one of another class. Both buildText
    // methods and toleranceBlock test for that and fall back to zero values or to the text
    // symbology.
    OdSmartPtr<OdDgDimOptionTolerance> option;
    OdDgDimValueFormat format;
    OdDgDimTextSymbology symbology;
    OdDgTextStyleTableRecordPtr textStyle;
};

// Shared first step of the two tolerance classes. It fills the angle block and the text object
// directly and returns the rest, which the caller uses for its tolerance blocks.
ToleranceSettings readTolerance(OdDgDimTextDraw& text, OdDgDimAngularTextPart& anglePart,
                                const OdDgDimension* dimension, const EDimension* implementation) {
    ToleranceSettings s;
    OdDgDimOptionPtr o = dimension->getOption(1);
    // The cast gives null for an option of another class, so such an option is treated like a
    // missing one instead of raising an error.
    s.option = OdSmartPtr<OdDgDimOptionTolerance>(dynamic_cast<OdDgDimOptionTolerance*>(o.get()));
    // The false leaves the text style of the angle block unset. Both callers set it themselves
    // from the style returned here, so the style is looked up once.
    dgn::dimtext::readAngleSettings(text, anglePart, dimension, implementation, false);
    dimension->getValueFormat(s.format);
    OdDgDimTextSymbology::clear(s.symbology);
    dimension->getTextSymbology(s.symbology);
    s.textStyle = dgn::dimtext::dimensionTextStyle(dimension);
    return s;
}

// A tolerance block: the value in neutral units, the angle's accuracy (whole units for degrees
// and minutes, the dimension's override first), the option's font and sizes.
void toleranceBlock(OdDgDimTextPart& part, const OdDgDimension* dimension, const ToleranceSettings& s, bool showSign,
                    OdInt32 sign) {
    part.unitsMode = 0;
    part.masterUnit = OdDgDimTextUnit();
    part.subUnit = OdDgDimTextUnit();
    part.leadingZero = dimension->getFlagBit3();
    part.trailingZeros = dimension->getFlagBit4();
    part.decimalComma = false;
    part.underline = dimension->getFlagBit18();
    part.showSign = showSign;
    part.sign = sign;
    part.thousandsMode = 0;
    // The flag has the opposite sense: fractions are stacked while bit 20 is clear.
    part.fractionAsStack = !dimension->getFlagBit20();
    part.stackType = static_cast<OdInt32>(s.symbology.stackedFractionType());
    part.stackAlignment = static_cast<OdInt32>(s.symbology.stackedFractionAlignment());
    part.stackScale = dimension->getTextPartScale();
    part.blankBeforeLabel = !s.format.noBlankBeforeLabel();
    const OdDgDimOptionTolerance* t = s.option.get();
    // Font 0 in the option names no font and falls back to the symbology. The two sizes below have
    // no such fallback: while the option exists its height and width are taken as they are, also
    // when they are 0.
    part.fontNumber = t && t->getFont() != 0 ? static_cast<OdUInt32>(t->getFont()) : s.symbology.fontNumber;
    part.textHeight = t ? t->getTextHeight() : s.symbology.height;
    part.textWidth = t ? t->getTextWidth() : s.symbology.width;
    // Three sources, the later one winning: the stored primary accuracy, then 0 when the angle is
    // written in degrees and minutes without seconds, then the override. The override is already
    // in the coded form, so it does not pass through angleAccuracy. A stored 2 gives 130; without
    // seconds it becomes 0; an override of 129 replaces either.
    OdInt32 accuracy = dgn::dimtext::angleAccuracy(s.format.primaryAccuracy());
    if (s.format.angleDms() && s.format.angleOmitSeconds()) accuracy = 0;
    OdUInt32 override = 0;
    if (dimension->getAccuracyOverride(override)) accuracy = static_cast<OdInt32>(override);
    part.accuracy = accuracy;
    part.keepDenominator = dimension->getInfoLinkageFlag();
    if (!s.textStyle.isNull()) {
        // The settings are const here, so a local pointer is passed on. It refers to the same
        // style record; the record itself is not copied.
        OdDgTextStyleTableRecordPtr copy = s.textStyle;
        part.setTextStyle(copy);
    }
}

// The sign does not matter and the limit itself is excluded. A value that is not a number or
// infinite fails the first test.
bool usableTolerance(double v) { return std::isfinite(v) && std::fabs(v) < kLargestTolerance; }

}  // namespace

namespace dgn::dimtext {

// Builds the frame in which drawText places its blocks. On false the warning has already been
// given and f must not be used; the drawText methods here then return true without drawing.
bool makeFrame(const OdDgDimTextDraw& text, const OdDgDimension* dimension, const OdGePoint3d& origin,
               const OdGeVector3d& direction, const OdGeVector3d& normal, TextFrame& f) {
    f = startFrame(origin, direction, normal);
    // Position and rotation are tested before orientFrame uses them, which also keeps the two
    // warnings apart: a bad position here, a bad size below.
    if (!startFinite(f) || !std::isfinite(text.textRotation())) {
        warnTextLeftOut(dimension, u"its text position is not a number");
        return false;
    }
    if (orientFrame(text, f)) return true;
    warnSize(dimension);
    return false;
}

// Turns the stored number of decimals into the accuracy code that the text blocks carry. Only the
// low byte counts, read as signed: 0x102 is read as 2 and gives 130, while 0xFF is -1 and falls to
// the default. The default also serves a stored 4.
OdInt32 angleAccuracy(OdUInt32 storedAccuracy) {
    switch (static_cast<signed char>(storedAccuracy & 0xFFu)) {
        case 0: return 0;
        case 1: return 129;
        case 2: return 130;
        case 3: return 132;
        case 5: return 144;
        case 6: return 160;
        // Seven and eight decimals, which a drawing may store as well.
        case 7: return 192;
        case 8: return 128;
        default: return 136;
    }
}

// The inverse of angleAccuracy: a stored 0 to 8 comes back as the same number of decimals, with
// 136 and unknown codes read as 4. The codes do not grow with the decimals (128 stands for eight,
// 129 for one), so they must not be compared by size. A new code has to be added to both switches.
int angleDecimals(OdInt32 accuracy) {
    switch (accuracy) {
        case 0: return 0;
        case 129: return 1;
        case 130: return 2;
        case 132: return 3;
        case 144: return 5;
        case 160: return 6;
        case 192: return 7;
        case 128: return 8;
        default: return 4;
    }
}

// The order of the tests decides when several settings are on: radians win over centesimal, and
// centesimal wins over degrees with minutes. Omitting the seconds has an effect only while the
// minutes format is on.
OdInt32 angleFormatOf(const OdDgDimValueFormat& format, bool centesimal) {
    if (format.angleInRadians()) return kAngleRadians;
    if (centesimal) return kAngleCentesimal;
    if (format.angleDms()) return format.angleOmitSeconds() ? kAngleDegreesMinutes : kAngleDegreesMinutesSeconds;
    return kAngleDegrees;
}

// Writes the angle in the given format, or returns an empty string when it has no finite value;
// layoutAngularText takes the empty string as the failure. The formats with one number return from
// the switch, the two with minutes go on below it.
std::string formatAngle(double radians, OdInt32 formatMode, OdInt32 accuracy, bool leadingZero, bool trailingZeros) {
    const int n = angleDecimals(accuracy);
    const double d = radians * 180.0 / kPi;
    // Both are tested because a finite angle in radians can still overflow when it is multiplied
    // by 180.
    if (!std::isfinite(radians) || !std::isfinite(d)) return std::string();
    switch (formatMode) {
        // One centesimal unit is 0.9 degrees, so a right angle of 90 degrees becomes 100 and is
        // written as 100g.
        case kAngleCentesimal: return trimmed(fixed(d / 0.9, n), leadingZero, trailingZeros, true) + "g";
        case kAngleRadians: return trimmed(fixed(radians, n), leadingZero, trailingZeros, true) + "r";
        case kAngleDegreesMinutes:
        case kAngleDegreesMinutesSeconds: break;
        // The characters %%d are the control code for the degree sign. layoutAngularText relies on
        // this spelling when it counts characters. An unknown format mode is written as decimal
        // degrees as well.
        default: return trimmed(fixed(d, n), leadingZero, trailingZeros, true) + "%%d";
    }
    // The sign is kept apart because truncating -0.5 leaves a zero, from which the sign could no
    // longer be told with a comparison.
    const bool negative = d < 0;
    const double t = std::trunc(d);
    // The next whole degree away from zero, used when the minutes carry over: from 12 to 13, and
    // from -12 to -13.
    const double further = negative ? t - 1 : t + 1;
    // The absolute value makes minutes and seconds positive for negative angles too; the sign is
    // written on the degrees alone.
    const double m = std::fabs(d - t) * 60;
    if (formatMode == kAngleDegreesMinutes) {
        double minutes = truncateForAccuracy(m, accuracy);
        double degrees = t;
        // When truncateForAccuracy brings the minutes up to 60 they carry into the degrees, so
        // that 29 degrees and 60 minutes are written as 30 degrees and 0 minutes.
        if (minutes >= 60) {
            minutes -= 60;
            degrees = further;
        }
        return wholePart(degrees, negative, leadingZero) + "%%d" + wholePart(minutes, false, leadingZero) + "'";
    }
    const double m0 = std::trunc(m);
    double s = (m - m0) * 60;
    double minutes = m0;
    // The adjusted seconds serve for the test only; s keeps its full value, and fixed brings it to
    // n decimals at the end.
    if (truncateForAccuracy(s, accuracy) >= 60) {
        // The seconds lie just below 60 here, so the plain difference would be slightly negative
        // and could be written with a minus sign. With 59.99999 the rest is 0.00001, which reads
        // as 0 at two decimals.
        s = std::fabs(s - 60);
        minutes = m0 + 1;
    }
    double degrees = t;
    // The second carry has to come after the first, since that one may have just made the minutes
    // 60. 29 degrees 59 minutes 59.99999 seconds, with the seconds taken as 60, passes through
    // both carries and ends as 30 degrees, 0 minutes and 0 seconds.
    if (minutes >= 60) {
        minutes -= 60;
        degrees = further;
    }
    // The last argument keeps the zero of seconds below one, so 0.5 is not cut to .5 whatever the
    // leading zero setting; that setting pads the degrees and minutes to two digits instead. An
    // angle of -0.5 degrees gives -0%%d30'0" without padding.
    return wholePart(degrees, negative, leadingZero) + "%%d" + wholePart(minutes, false, leadingZero) + "'" +
           trimmed(fixed(s, n), leadingZero, trailingZeros, false) + "\"";
}

// Copies what the dimension says about its angle text into the text object and the block. The
// pattern is not set here: it depends on the segment and comes with layoutText. With withStyle
// false the caller has to set the text style itself.
void readAngleSettings(OdDgDimTextDraw& text, OdDgDimAngularTextPart& part, const OdDgDimension* dimension,
                       const EDimension* implementation, bool withStyle) {
    readSegmentTextRotation(text, dimension);
    // Without an implementation object the text shows no arc.
    text.setTextArc(implementation && implementation->showTextArc());
    OdDgDimValueFormat format;
    dimension->getValueFormat(format);
    OdDgDimTextSymbology symbology;
    OdDgDimTextSymbology::clear(symbology);
    dimension->getTextSymbology(symbology);
    part.formatMode = angleFormatOf(format, dimension->getFlagBit28());
    // The primary accuracy; the label line class replaces it with the secondary one after this
    // call.
    part.accuracy = angleAccuracy(format.primaryAccuracy());
    part.fontNumber = static_cast<OdInt32>(symbology.fontNumber);
    part.textHeight = symbology.height;
    part.textWidth = symbology.width;
    part.trailingZeros = dimension->getFlagBit4();
    part.leadingZero = dimension->getFlagBit3();
    part.underline = dimension->getFlagBit18();
    if (withStyle) {
        OdDgTextStyleTableRecordPtr style = dimensionTextStyle(dimension);
        part.setTextStyle(style);
    }
}

// Fills text and box of a block whose settings and pattern are already set. On false the warning
// has been given and the block emptied, so the caller has just its own further blocks to empty.
bool layoutAngularText(OdDgDimAngularTextPart& part, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                       double radians) {
    if (!std::isfinite(part.textHeight) || !std::isfinite(part.textWidth)) {
        warnSize(dimension);
        emptyAngle(part);
        return false;
    }
    // The asterisk in the pattern marks where the value goes.
    const int star = part.pattern.find(OdChar('*'));
    if (star < 0) {
        // A text of the user's own in place of the value: as it stands, not measured.
        if (part.pattern.getLength() > kLongestText) {
            warnLength(dimension);
            emptyAngle(part);
            return false;
        }
        part.text = part.pattern;
        // The width is the number of characters times the character width: three characters 2 wide
        // and 3 high give a box of 6 by 3.
        part.box = sizeBox(part.text.getLength() * part.textWidth, part.textHeight);
        return true;
    }
    const std::string value =
        formatAngle(radians, part.formatMode, part.accuracy, part.leadingZero, part.trailingZeros);
    if (value.empty()) {
        warnValue(dimension);
        emptyAngle(part);
        return false;
    }
    // Just the first asterisk is replaced; further ones stay in the text as characters. The
    // pattern R* with an angle of 45 degrees becomes R45%%d.
    part.text = part.pattern.left(star) + OdString::fromUtf8(value) + part.pattern.mid(star + 1);
    // The length is tested after the value is inserted, since pattern and value may exceed the
    // limit together.
    if (part.text.getLength() > kLongestText) {
        warnLength(dimension);
        emptyAngle(part);
        return false;
    }
    OdInt32 count = part.text.getLength();
    // The three characters of the degree code show as one sign, so 45%%d counts as 3 characters
    // and not 5. The count matters when the measurer fails and the width has to be estimated.
    if (part.text.find(u"%%d") >= 0) count -= 2;
    // The last argument is the width factor. The height was tested for being finite but may still
    // be 0, hence safeDivisor.
    OdDgDimTextMeasurer measurer(drawContext, dimension->database(), part.textStyle.get(),
                                 static_cast<OdUInt32>(part.fontNumber), part.textWidth / safeDivisor(part.textHeight));
    OdGeExtents3d measured;
    // Adding the minimum repeats the gap before the first character after the last one, so the
    // text sits evenly in its box: measured from 0.25 to 5, it gets a width of 5.25.
    const double width = measurer.measure(part.textHeight, part.text, part.underline, measured, 0.0, false)
                             ? measured.maxPoint().x + measured.minPoint().x
                             : count * part.textWidth;
    part.box = sizeBox(width, part.textHeight);
    // Finite sizes can still multiply or measure to a width that is not, so the result is tested
    // once more and the box just set is emptied again.
    if (std::isfinite(width)) return true;
    warnSize(dimension);
    emptyAngle(part);
    return false;
}

// Lays out a note as it stands: an asterisk is not replaced and a degree code is not counted as
// one sign. The box starts without size and gets its real one in the last step, so an early return
// has to clear just the text.
void layoutNoteText(OdDgDimNoteTextPart& part, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                    const OdString& text) {
    part.text = text;
    part.box = cornerBox();
    // An empty note is no error and gives no warning.
    if (text.isEmpty()) return;
    if (text.getLength() > kLongestText) {
        warnLength(dimension);
        part.text = OdString();
        return;
    }
    if (!std::isfinite(part.textHeight) || !std::isfinite(part.textWidth)) {
        warnSize(dimension);
        part.text = OdString();
        return;
    }
    OdDgDimTextMeasurer measurer(drawContext, dimension->database(), part.textStyle.get(), part.fontNumber,
                                 part.textWidth / safeDivisor(part.textHeight));
    OdGeExtents3d measured;
    const double width = measurer.measure(part.textHeight, text, part.underline, measured, 0.0, false)
                             ? measured.maxPoint().x + measured.minPoint().x
                             : text.getLength() * part.textWidth;
    if (!std::isfinite(width)) {
        warnSize(dimension);
        part.text = OdString();
        return;
    }
    part.box = sizeBox(width, part.textHeight);
}

// The object is made with new and not kept here, so it belongs to the caller. A kind outside this
// list gives null, which the caller has to test for.
OdDgDimTextDraw* newAngularTextDraw(OdUInt32 kind) {
    switch (kind) {
        case kDimTextSimpleAngular: return new OdDgDimSimpleAngularTextImpl;
        case kDimTextAngularEqualTolerance: return new OdDgDimAngularEqualToleranceTextImpl;
        case kDimTextAngularStackTolerance: return new OdDgDimAngularStackToleranceTextImpl;
        case kDimTextLabelLineAngular: return new OdDgDimLabelLineAngularTextImpl;
        case kDimTextNote: return new OdDgDimNoteTextImpl;
        default: return nullptr;
    }
}

}  // namespace dgn::dimtext

// ---- an angle alone, and the angle of a label line ----

OdDgDimSimpleAngularTextImpl::~OdDgDimSimpleAngularTextImpl() = default;

void OdDgDimSimpleAngularTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    dgn::dimtext::readAngleSettings(*this, anglePart, dimension, implementation, true);
}

// Returns true even when the angle was left out; the emptied text is what tells drawText. The
// block's box then has no size, so the extents stay readable.
bool OdDgDimSimpleAngularTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                              OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex, double) {
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    anglePart.pattern = pointPattern(point, {patternText()});
    dgn::dimtext::layoutAngularText(anglePart, dimension, drawContext, value);
    return true;
}

bool OdDgDimSimpleAngularTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                            const OdGePoint3d& origin, const OdGeVector3d& direction,
                                            const OdGeVector3d& normal) {
    // A text left out at layout (it always has characters otherwise) draws no frame either.
    if (anglePart.text.isEmpty()) return true;
    TextFrame f;
    // A frame that cannot be made has already given its warning, so true is returned and just this
    // text is missing.
    if (!makeFrame(*this, dimension, origin, direction, normal, f)) return true;
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f,
                             [&] { anglePart.draw(dimension, drawContext, f.origin, f.x, f.normal); });
    return true;
}

OdGeExtents3d& OdDgDimSimpleAngularTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = anglePart.box;
    return extents;
}

// The base class has to run first: it writes the primary accuracy, which the last line then
// replaces. In the other order the secondary accuracy would be lost.
void OdDgDimLabelLineAngularTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    OdDgDimSimpleAngularTextImpl::buildText(dimension, implementation);
    OdDgDimValueFormat format;
    dimension->getValueFormat(format);
    anglePart.accuracy = dgn::dimtext::angleAccuracy(format.secondaryAccuracy());
}

// ---- a note ----

OdDgDimNoteTextImpl::~OdDgDimNoteTextImpl() = default;

void OdDgDimNoteTextImpl::buildText(const OdDgDimension* dimension, const EDimension*) {
    dgn::dimtext::readSegmentTextRotation(*this, dimension);
    // A note has no arc, whatever the implementation object says, unlike the angle texts.
    setTextArc(false);
    OdDgDimTextSymbology symbology;
    OdDgDimTextSymbology::clear(symbology);
    dimension->getTextSymbology(symbology);
    notePart.colour = static_cast<OdInt32>(symbology.colour);
    notePart.reservedWord = 0;
    notePart.underline = dimension->getFlagBit18();
    notePart.fontNumber = symbology.fontNumber;
    notePart.textHeight = symbology.height;
    notePart.textWidth = symbology.width;
    OdDgTextStyleTableRecordPtr style = dgn::dimtext::dimensionTextStyle(dimension);
    notePart.setTextStyle(style);
}

bool OdDgDimNoteTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*, OdGiWorldDraw* drawContext,
                                     double, OdUInt32 segmentIndex, double) {
    // An index past the last point is refused before the point is read. This is the one case where
    // the layout returns false; a note too long or without a finite size still returns true with
    // an empty text.
    if (segmentIndex >= dimension->getPointCount()) {
        // The caller may still ask for the sizes: an empty note takes no room.
        notePart.text = OdString();
        notePart.box = cornerBox();
        return false;
    }
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    // A point without a primary text gives an empty note, not an asterisk pattern.
    dgn::dimtext::layoutNoteText(notePart, dimension, drawContext,
                                 point.hasPrimaryText() ? point.primaryText() : OdString());
    return true;
}

bool OdDgDimNoteTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                   const OdGePoint3d& origin, const OdGeVector3d& direction,
                                   const OdGeVector3d& normal) {
    TextFrame f;
    if (!makeFrame(*this, dimension, origin, direction, normal, f)) return true;
    // A note is drawn without drawFramed, so it sets the symbology itself and has to put it back
    // after drawing.
    applyTextSymbology(dimension, drawContext, f.origin);
    dgn::dimtext::drawNoteText(notePart, dimension, drawContext, f.origin, f.x, f.normal);
    restoreSymbology(drawContext);
    return true;
}

OdGeExtents3d& OdDgDimNoteTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = notePart.box;
    return extents;
}

// ---- an angle and one plus-minus tolerance ----

OdDgDimAngularEqualToleranceTextImpl::~OdDgDimAngularEqualToleranceTextImpl() = default;

// Reads the settings that hold for all segments. The upper value of the option serves for both
// directions, as the text shows one number behind a plus-minus sign; without the option the
// tolerance and the gap are 0.
void OdDgDimAngularEqualToleranceTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    ToleranceSettings s = readTolerance(*this, anglePart, dimension, implementation);
    const OdDgDimOptionTolerance* t = s.option.get();
    tolerance = t ? t->getUpperValue() : 0.0;
    horizontalGap = t ? t->getFirstSpacing() : 0.0;
    toleranceBlock(tolerancePart, dimension, s, false, 1);
    tolerancePart.prefix = dgn::dimtext::plusMinusPrefix(t);
    tolerancePart.suffix = dgn::dimtext::toleranceSuffixChar(t);
    OdDgTextStyleTableRecordPtr style = s.textStyle;
    anglePart.setTextStyle(style);
    // The copy has to be taken last, when prefix, suffix and style are set. layoutText starts from
    // it for every segment.
    builtTolerance_ = tolerancePart;
}

bool OdDgDimAngularEqualToleranceTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                      OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                      double) {
    // Layout writes into the block, and emptyPart may have cleared it for an earlier segment.
    // Starting again from the built copy keeps one segment from changing the next.
    tolerancePart = builtTolerance_;
    angleOffset = toleranceOffset = OdGePoint3d(0, 0, 0);
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    anglePart.pattern = pointPattern(point, {0});
    tolerancePart.pattern = pointPattern(point, {1, 2});
    // Tested before anything is laid out. Both blocks are emptied, so the extents have no size and
    // drawText stops at the empty angle text.
    if (!usableTolerance(tolerance) || !std::isfinite(horizontalGap)) {
        warnValue(dimension);
        emptyAngle(anglePart);
        emptyPart(tolerancePart);
        return true;
    }
    // The angle has given its warning and emptied itself, so the tolerance block is all that is
    // left to empty.
    if (!dgn::dimtext::layoutAngularText(anglePart, dimension, drawContext, value)) {
        emptyPart(tolerancePart);
        return true;
    }
    tolerancePart.layout(dimension, drawContext, tolerance, false);
    // The two centred on each other across the text.
    const OdGePoint3d a = boxMax(anglePart.box);
    const double t = boxMax(tolerancePart.getExtents()).y;
    // The lower block is moved up by half the difference. With an angle 10 wide and 4 high, a
    // tolerance 2 high and a gap of 1, H is 4, the angle stays at (0, 0) and the tolerance goes to
    // (11, 1).
    const double H = std::max(a.y, t);
    angleOffset = OdGePoint3d(0, (H - a.y) / 2, 0);
    toleranceOffset = OdGePoint3d(a.x + horizontalGap, (H - t) / 2, 0);
    return true;
}

bool OdDgDimAngularEqualToleranceTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                    const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                    const OdGeVector3d& normal) {
    if (anglePart.text.isEmpty()) return true;  // left out at layout
    TextFrame f;
    if (!makeFrame(*this, dimension, origin, direction, normal, f)) return true;
    // Finite sizes may still add up to an offset that is not finite, so the places are tested
    // before the first block is drawn.
    if (!placesFinite(dimension, {angleOffset, toleranceOffset})) return true;
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        anglePart.draw(dimension, drawContext, f.at(angleOffset), f.x, f.normal);
        tolerancePart.draw(dimension, drawContext, f.at(toleranceOffset), f.x, f.normal);
    });
    return true;
}

OdGeExtents3d& OdDgDimAngularEqualToleranceTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addBlock(extents, angleOffset, boxMax(anglePart.box));
    addBlock(extents, toleranceOffset, boxMax(tolerancePart.getExtents()));
    return extents;
}

// With valueOnly the tolerance is left out and the angle block alone is measured; otherwise the
// base class answers.
double OdDgDimAngularEqualToleranceTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return angleFarCorner(angleOffset, anglePart).x;
}

// The lift of the angle counts: an angle 2 high beside a tolerance 4 high stands at 1, and its
// height is given as 3.
double OdDgDimAngularEqualToleranceTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return angleFarCorner(angleOffset, anglePart).y;
}

// ---- an angle and a stack of two tolerances ----

OdDgDimAngularStackToleranceTextImpl::~OdDgDimAngularStackToleranceTextImpl() = default;

void OdDgDimAngularStackToleranceTextImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    ToleranceSettings s = readTolerance(*this, anglePart, dimension, implementation);
    const OdDgDimOptionTolerance* t = s.option.get();
    // Has to come before the two blocks are built, as their signs depend on the tolerances it
    // reads.
    dgn::dimtext::readStackedTolerance(*this, t);
    // Without the option a zero tolerance shows no sign: no flag asks for it.
    const bool signOfZero = t && t->getTreatZeroAsValue();
    // A zero tolerance gets a sign only when the option treats zero as a value. The last argument
    // is the direction of the block, 1 for the upper and -1 for the lower.
    toleranceBlock(upperPart, dimension, s, std::fabs(upperTolerance) > kTiny || signOfZero, 1);
    toleranceBlock(lowerPart, dimension, s, std::fabs(lowerTolerance) > kTiny || signOfZero, -1);
    // Prefix and suffix stand once beside the whole stack and are drawn as characters of their
    // own, so the two blocks must not carry them as well.
    upperPart.prefix = upperPart.suffix = lowerPart.prefix = lowerPart.suffix = OdString();
    toleranceHeight = t ? t->getTextHeight() : s.symbology.height;
    // Character width over height, 0.8 for a width of 4 and a height of 5. Layout and extents use
    // widthFactor, drawing uses symbologyWidthFactor_; both start with the same value, and a
    // change to one alone would make the drawn characters differ from the room kept for them.
    symbologyWidthFactor_ = s.symbology.width / safeDivisor(s.symbology.height);
    widthFactor = symbologyWidthFactor_;
    // The option's font 0 names none: the characters take the symbology's, as the tolerance
    // blocks do.
    characterFont_ = t && t->getFont() != 0 ? static_cast<OdUInt32>(t->getFont()) : s.symbology.fontNumber;
    underline_ = dimension->getFlagBit18();
    textStyle = s.textStyle;
    OdDgTextStyleTableRecordPtr style = s.textStyle;
    anglePart.setTextStyle(style);
    // Taken after every setting of the two blocks is made, because layoutText begins each segment
    // with these copies.
    builtUpper_ = upperPart;
    builtLower_ = lowerPart;
}

bool OdDgDimAngularStackToleranceTextImpl::layoutText(const OdDgDimension* dimension, const EDimension*,
                                                      OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                                      double) {
    upperPart = builtUpper_;
    lowerPart = builtLower_;
    angleOffset = prefixOffset = upperOffset = lowerOffset = suffixOffset = OdGePoint3d(0, 0, 0);
    // Cleared for each layout, or one segment left out would hide those after it.
    blank_ = false;
    DimensionPointRecord point;
    dimension->getDimPoint(point, segmentIndex);
    anglePart.pattern = pointPattern(point, {0});
    upperPart.pattern = pointPattern(point, {1});
    lowerPart.pattern = pointPattern(point, {2});
    const double c = stackHeight();
    // The product is tested too, since two finite factors can overflow and it becomes the width of
    // the prefix and suffix.
    if (!usableTolerance(upperTolerance) || !usableTolerance(lowerTolerance) || !std::isfinite(horizontalGap) ||
        !std::isfinite(c) || !std::isfinite(c * widthFactor)) {
        warnValue(dimension);
        emptyAngle(anglePart);
        emptyPart(upperPart);
        emptyPart(lowerPart);
        // The emptied blocks are not enough here: prefix and suffix belong to the whole object and
        // keep their characters, so this flag tells drawText and getExtents to leave them out.
        blank_ = true;
        return true;
    }
    if (!dgn::dimtext::layoutAngularText(anglePart, dimension, drawContext, value)) {
        emptyPart(upperPart);
        emptyPart(lowerPart);
        blank_ = true;
        return true;
    }
    upperPart.layout(dimension, drawContext, upperTolerance, false);
    // The lower tolerance is handed over negated: a value of 0.02 is laid out as -0.02.
    lowerPart.layout(dimension, drawContext, -lowerTolerance, false);

    // Room for one character; without a prefix the stack starts right after the gap.
    const double prefixWidth = tolerancePrefix.isEmpty() ? 0.0 : c * widthFactor;
    const OdGePoint3d a = boxMax(anglePart.box);
    const double prefixX = a.x + horizontalGap;
    const double stackX = prefixX + prefixWidth;
    // The suffix follows the wider of the two tolerances, so it clears both.
    const double suffixX = stackX + std::max(boxMax(upperPart.getExtents()).x, boxMax(lowerPart.getExtents()).x);
    const double h = a.y, g = verticalGap, T = toleranceHeight;
    // Half the height of the stack, which is two tolerance heights and the gap between them. With
    // an angle 2 high, tolerances of 1.5 and a gap of 1, u is 2 and exceeds 1: the angle is lifted
    // by 1, the lower tolerance spans 0 to 1.5 and the upper 2.5 to 4, so both middles lie at 2.
    const double u = g / 2 + T;
    if (u > h / 2) {
        // The stack is taller than the angle: the angle is lifted to the stack's middle.
        angleOffset = OdGePoint3d(0, u - h / 2, 0);
        prefixOffset = OdGePoint3d(prefixX, 0, 0);
        upperOffset = OdGePoint3d(stackX, T + g, 0);
        lowerOffset = OdGePoint3d(stackX, 0, 0);
        suffixOffset = OdGePoint3d(suffixX, 0, 0);
    } else {
        // The angle is at least as tall and stays at the origin, the stack is centred on it. With
        // an angle 10 high, tolerances of 2 and a gap of 1, u is 2.5: the lower tolerance spans
        // 2.5 to 4.5 and the upper 5.5 to 7.5, around the middle at 5. Prefix and suffix start at
        // the foot of the stack, 2.5.
        prefixOffset = OdGePoint3d(prefixX, h / 2 - u, 0);
        upperOffset = OdGePoint3d(stackX, h / 2 + g / 2, 0);
        lowerOffset = OdGePoint3d(stackX, h / 2 - g / 2 - T, 0);
        suffixOffset = OdGePoint3d(suffixX, h / 2 - u, 0);
    }
    return true;
}

namespace {

// One prefix or suffix character of the stack: a block of its own whose one string stands at
// the block's origin, as tall and as wide as the stack asks.
void drawCharacter(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& at,
                   const OdGeVector3d& x, const OdGeVector3d& normal, const OdString& text, OdUInt32 font,
                   double height, double charWidth, const OdDgTextStyleTableRecordPtr& style, bool underline) {
    if (text.isEmpty()) return;
    OdDgDimTextPart part = dgn::dimtext::singleStringPart(text, font, height, charWidth, style, underline);
    // This block does not go through layout, so its boxes are set by hand: the string fills the
    // main box, and the fraction and trailing boxes get no size so that they take no room.
    part.mainBox = sizeBox(part.textWidth, part.textHeight);
    part.numeratorBox = part.denominatorBox = part.trailingBox = cornerBox();
    part.draw(dimension, drawContext, at, x, normal);
}

}  // namespace

bool OdDgDimAngularStackToleranceTextImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                                    const OdGePoint3d& origin, const OdGeVector3d& direction,
                                                    const OdGeVector3d& normal) {
    // A text left out at layout draws nothing, its prefix, suffix and frame neither.
    if (blank_) return true;
    TextFrame f;
    if (!makeFrame(*this, dimension, origin, direction, normal, f)) return true;
    // One offset that is not finite leaves out the whole text, so no part of it appears without
    // the rest.
    if (!placesFinite(dimension, {angleOffset, prefixOffset, upperOffset, lowerOffset, suffixOffset})) return true;
    dgn::dimtext::drawFramed(*this, dimension, drawContext, f, [&] {
        anglePart.draw(dimension, drawContext, f.at(angleOffset), f.x, f.normal);
        upperPart.draw(dimension, drawContext, f.at(upperOffset), f.x, f.normal);
        lowerPart.draw(dimension, drawContext, f.at(lowerOffset), f.x, f.normal);
        // The same height that layoutText used to reserve the room for the prefix.
        const double c = stackHeight();
        drawCharacter(dimension, drawContext, f.at(prefixOffset), f.x, f.normal, tolerancePrefix, characterFont_, c,
                      c * symbologyWidthFactor_, textStyle, underline_);
        drawCharacter(dimension, drawContext, f.at(suffixOffset), f.x, f.normal, toleranceSuffix, characterFont_, c,
                      c * symbologyWidthFactor_, textStyle, underline_);
    });
    return true;
}

OdGeExtents3d& OdDgDimAngularStackToleranceTextImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = OdGeExtents3d();
    addBlock(extents, angleOffset, boxMax(anglePart.box));
    addBlock(extents, upperOffset, boxMax(upperPart.getExtents()));
    addBlock(extents, lowerOffset, boxMax(lowerPart.getExtents()));
    const double c = stackHeight();
    // The three blocks above are empty and at the origin in this case, so the extents are already
    // valid without a size. Going on would add the room of a prefix and suffix that are not drawn.
    if (blank_) return extents;
    // The suffix adds its width here and not in layoutText, since nothing is placed after it.
    if (!tolerancePrefix.isEmpty()) addBlock(extents, prefixOffset, OdGePoint3d(c * widthFactor, c, 0));
    if (!toleranceSuffix.isEmpty()) addBlock(extents, suffixOffset, OdGePoint3d(c * widthFactor, c, 0));
    return extents;
}

// As in the equal tolerance class, valueOnly measures the angle without stack, prefix and suffix.
double OdDgDimAngularStackToleranceTextImpl::getWidth(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getWidth(false, a, b);
    return angleFarCorner(angleOffset, anglePart).x;
}

// Includes the lift that layoutText gives an angle smaller than its stack: 2 high and lifted by 1
// gives 3.
double OdDgDimAngularStackToleranceTextImpl::getHeight(bool valueOnly, OdUInt32 a, OdUInt32 b) const {
    if (!valueOnly) return OdDgDimTextDraw::getHeight(false, a, b);
    return angleFarCorner(angleOffset, anglePart).y;
}
