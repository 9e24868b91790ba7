/*
 * Measures dimension strings through the kit's text extents and holds the font, style and number
 * helpers that go with them. A measurer prepares one kit style when it is made, and each
 * measurement sets its height on a copy of that style. The font helpers and transientActiveStyle
 * also serve the drawing code, so that measured and drawn text choose their fonts by the same
 * steps. The accuracy functions at the end work on integer codes alone and share no state with the
 * measurer.
 */
#include "dimensions/dim_text_measurer.h"

#include <cmath>
#include <vector>

#include "cadkit/errors.h"
#include "database/database.h"
#include "database/database_impl.h"
#include "elements/element.h"
#include "text/font_table.h"
#include "text/drawing/text_drawing.h"

namespace {

constexpr double kTol = 1e-10;

bool finitePoint(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A font record's name as a name: a record that carries a path gives its last part, so that a
// design cannot steer the font look-up to a file of its choosing.
OdString fontName(const OdDgFontTableRecord* font) {
    const OdString name = font->getName();
    int cut = -1;
    for (int i = 0; i < name.getLength(); ++i)
        if (name[i] == u'/' || name[i] == u'\\') cut = i;
    // A name that ends in a separator gives an empty string; one without a separator is returned
    // whole.
    return cut < 0 ? name : name.mid(cut + 1);
}

}  // namespace

// The number is tried first and the host's default font name second, so null still has to be
// expected when neither finds a record. setKitFontByNumber has no second choice and returns false
// instead.
OdDgFontTableRecordPtr dgn::dimtext::findDimensionFont(OdDgDatabase* database, OdUInt32 fontNumber) {
    if (!database) return OdDgFontTableRecordPtr();
    OdDgFontTablePtr fonts = database->getFontTable(OdDg::kForRead);
    if (!fonts) return OdDgFontTableRecordPtr();
    OdDgFontTableRecordPtr font = fonts->getRecordByNumber(fontNumber);
    if (!font && database->hostAppServices())
        font = fonts->getRecordByName(database->hostAppServices()->defaultFontName());
    return font;
}

void dgn::dimtext::setKitFont(OdGiTextStyle& style, const OdDgFontTableRecord* font, bool bold, bool italic) {
    if (!font) return;
    const OdString name = fontName(font);
    if (font->getType() == dgn::kFontTypeTrueType) {
        style.setFont(name, bold, italic, 0, 0);
        // Clears file names that fillGiTextStyle or an earlier font may have left, so that the
        // style names the TrueType font alone.
        style.setFileName(OdString());
        style.setBigFontFileName(OdString());
    } else {
        // Other font types lose bold and italic, and their name doubles as the file name. The big
        // font file stays as the style had it.
        style.setFont(name, false, false, 0, 0);
        style.setFileName(name);
    }
}

// Gives 1 for NaN and for values within 1e-10 of zero, so 3 / safeDivisor(0) is 3. Negative
// divisors beyond that keep their sign.
double dgn::dimtext::safeDivisor(double divisor) {
    return std::isnan(divisor) || std::fabs(divisor) <= kTol ? 1.0 : divisor;
}

// The result is the cached record itself, which later calls on the same thread hand out again, so
// callers should only read it.
OdDgTextStyleTableRecordPtr dgn::dimtext::transientActiveStyle(OdDgDatabase* database) {
    if (!database) return OdDgTextStyleTableRecordPtr();
    // The calling thread's records, one a database, made again when the design's settings move on
    // (or another database took the address). None is ever added to a table.
    struct Entry {
        OdDgDatabase* db;
        OdUInt64 serial, settings;
        OdDgTextStyleTableRecordPtr record;
    };
    thread_local std::vector<Entry> cache;
    const OdUInt64 serial = database->impl() ? database->impl()->serial : 0;
    const OdUInt64 settings = dgn::settingsGeneration();
    for (Entry& e : cache)
        if (e.db == database && e.serial == serial && e.settings == settings) return e.record;
    OdDgTextStyleTablePtr table = database->getTextStyleTable(OdDg::kForRead);
    if (!table) return OdDgTextStyleTableRecordPtr();
    OdDgTextStyleTableRecordPtr record = table->createActiveStyle();
    // Active settings may name a parent style the design does not hold: the active style then
    // stands on its own values, rather than every dimension text of the design failing.
    if (record && record->getParentTextStyleId() != 0 &&
        database->recordByEntryId(OdDgDatabaseHooks::EntryTable::kTextStyles, record->getParentTextStyleId()).isNull())
        dgn::textStyleImpl(record.get())->data.ParentTextStyleId = 0;
    // Outdated entries of this database go first, which keeps the list at one entry a database. At
    // eight entries the front one, the oldest made, gives way; a hit does not move an entry back.
    std::erase_if(cache, [&](const Entry& e) { return e.db == database; });
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back(Entry{database, serial, settings, record});
    return record;
}

bool dgn::dimtext::setKitFontByNumber(OdGiTextStyle& style, OdDgDatabase* database, OdUInt32 fontNumber, bool bold,
                                      bool italic) {
    if (!database) return false;
    OdDgFontTablePtr fonts = database->getFontTable(OdDg::kForRead);
    OdDgFontTableRecordPtr font = fonts ? fonts->getRecordByNumber(fontNumber) : OdDgFontTableRecordPtr();
    if (!font) return false;
    dgn::dimtext::setKitFont(style, font.get(), bold, italic);
    dgn::text::loadKeptFonts(style, database);
    return true;
}

bool dgn::dimtext::prepareKitTextStyle(OdGiTextStyle& style, OdDgDatabase* database,
                                       const OdDgTextStyleTableRecord* textStyle, OdUInt32 fontNumber,
                                       double widthFactor) {
    if (!database) return false;
    OdDgTextStyleTableRecordPtr active;
    if (!textStyle) {
        active = transientActiveStyle(database);
        textStyle = active.get();
    }
    OdDgFontTableRecordPtr font = findDimensionFont(database, fontNumber);
    if (textStyle) textStyle->fillGiTextStyle(style);
    // Only a starting size: measureWith sets the real height on its copy.
    style.setTextSize(1.0);
    style.setXScale(std::isfinite(widthFactor) ? widthFactor : 1.0);
    // The slant flag goes to setKitFont as italic, and an angle left by fillGiTextStyle would
    // slant a TrueType font a second time.
    if (textStyle && textStyle->getSlantFlag()) style.setObliquingAngle(0.0);
    if (font)
        dgn::dimtext::setKitFont(style, font.get(), textStyle && textStyle->getBoldFlag(),
                                 textStyle && textStyle->getSlantFlag());
    dgn::text::loadKeptFonts(style, database);
    return true;
}

OdDgDimTextMeasurer::OdDgDimTextMeasurer(OdGiWorldDraw* drawContext, OdDgDatabase* database,
                                         const OdDgTextStyleTableRecord* textStyle, OdUInt32 fontNumber,
                                         double widthFactor) {
    if (!database || !drawContext) return;
    context_ = drawContext->context();
    ready_ = dgn::dimtext::prepareKitTextStyle(style_, database, textStyle, fontNumber, widthFactor);
}

OdDgDimTextMeasurer::~OdDgDimTextMeasurer() = default;

// Works on a copy of the style, and writes box only on success, so a false return leaves the
// caller's box as it was.
bool OdDgDimTextMeasurer::measureWith(OdGiContext* context, const OdGiTextStyle& kitStyle, double height,
                                      const OdString& string, bool underline, OdGeExtents3d& box, double obliqueAngle,
                                      bool glyphsOnly) {
    if (!context) return false;
    OdGiTextStyle style = kitStyle;
    style.setUnderlined(underline);
    style.setTextSize(height);
    // With these three off the text runs along positive x from the origin, which callers need when
    // they read the largest x as the width.
    style.setVertical(false);
    style.setBackward(false);
    style.setUpsideDown(false);
    // An angle of 0 keeps the style's own angle; it does not force upright text.
    if (std::fabs(obliqueAngle) > kTol) style.setObliquingAngle(obliqueAngle);
    OdGePoint3d min, max, end;
    try {
        context->textExtents(style, string.c_str(), string.getLength(), 0, min, max, &end);
    } catch (const OdError&) {
        return false;
    }
    OdGeExtents3d measured;
    if (finitePoint(min) && finitePoint(max)) {
        measured.addPoint(min);
        measured.addPoint(max);
    }
    if (!glyphsOnly) {
        if (!measured.isValidExtents()) measured = OdGeExtents3d();
        // The end point brings in trailing blanks. If the glyphs of "12 " reach x = 2 and the end
        // point is at 3, the box reaches 3, but only 2 with glyphsOnly. A string of blanks can get
        // its box from this point alone.
        if (finitePoint(end)) measured.addPoint(end);
    }
    if (!measured.isValidExtents() || !finitePoint(measured.minPoint()) || !finitePoint(measured.maxPoint()))
        return false;
    box = measured;
    return true;
}

bool OdDgDimTextMeasurer::measure(double height, const OdString& string, bool underline, OdGeExtents3d& box,
                                  double obliqueAngle, bool glyphsOnly) {
    if (!ready_ || !context_) return false;
    return measureWith(context_, style_, height, string, underline, box, obliqueAngle, glyphsOnly);
}

double OdDgDimTextMeasurer::width(double height, const OdString& string, bool underline, bool glyphsOnly,
                                  double fallbackPerChar) {
    OdGeExtents3d box;
    if (measure(height, string, underline, box, 0.0, glyphsOnly)) return box.maxPoint().x;
    // Five characters at 0.8 each give 4.0 when measuring fails. Codes such as "%%c" count here
    // with their full length.
    return string.getLength() * fallbackPerChar;
}

namespace dgn::dimtext {

namespace {
// Step counts of the rounding and thresholds of the truncation, by code.
struct AccuracyRow {
    OdInt32 code;
    double steps;
    double threshold;
};
// Each threshold is 1 - 0.5 / steps, the point from which a fraction rounds up to the next whole:
// 4 steps give 0.875, 10 steps 0.95. Keep the two columns in step when a row changes.
constexpr AccuracyRow kAccuracy[] = {
    {0, 1.0, 0.5},        {1, 2.0, 0.75},        {2, 4.0, 0.875},       {4, 8.0, 0.9375},       {8, 16.0, 0.96875},
    {16, 32.0, 0.984375}, {32, 64.0, 0.9921875}, {129, 1e1, 0.95},      {130, 1e2, 0.995},      {132, 1e3, 0.9995},
    {136, 1e4, 0.99995},  {144, 1e5, 0.999995},  {160, 1e6, 0.9999995}, {192, 1e7, 0.99999995}, {128, 1e8, 0.999999995},
};
const AccuracyRow* accuracyRow(OdInt32 code) {
    for (const AccuracyRow& row : kAccuracy)
        if (row.code == code) return &row;
    return nullptr;
}
}  // namespace

double roundToAccuracy(double value, OdInt32 accuracy) {
    const AccuracyRow* row = accuracyRow(accuracy);
    if (!row || !std::isfinite(value)) return value;
    const double a = std::fabs(value) * row->steps;
    double r = std::floor(a);
    if (a - r >= 0.5) r += 1.0;
    r /= row->steps;
    return value < 0 ? -r : r;
}

// Gives the whole part that fits the rounded value. At code 129, 2.94 gives 2, but 2.96 gives 3,
// because its fraction would round to a full unit; -2.96 gives -3.
double truncateForAccuracy(double value, OdInt32 accuracy) {
    const double t = std::trunc(value);
    const AccuracyRow* row = accuracyRow(accuracy);
    if (!row || !std::isfinite(value)) return t;
    if (std::fabs(value - t) >= row->threshold) return value >= 0 ? t + 1.0 : t - 1.0;
    return t;
}

// Takes two off for each "%%" and leaves the letter after it, so "%%c50" counts 3. Stepping past
// the pair keeps a sign from being used twice: "%%%" counts 1.
OdInt32 countTextChars(const OdString& string) {
    OdInt32 count = string.getLength();
    for (int i = 0; i + 1 < string.getLength();) {
        if (string[i] == u'%' && string[i + 1] == u'%') {
            count -= 2;
            i += 2;
        } else {
            ++i;
        }
    }
    return count;
}

bool isDecimalAccuracy(OdInt32 accuracy) { return decimalDigits(accuracy) > 0; }

bool isFractionAccuracy(OdInt32 accuracy) {
    return accuracy == 1 || accuracy == 2 || accuracy == 4 || accuracy == 8 || accuracy == 16 || accuracy == 32;
}

// These codes have no row in kAccuracy, so roundToAccuracy returns their values unrounded.
bool isScientificAccuracy(OdInt32 accuracy) { return accuracy >= 64 && accuracy <= 71; }

// The digits must agree with the table's steps, 10 to the power of the digits. Whole-number,
// fraction and scientific codes give 0, which isDecimalAccuracy reads as not decimal.
int decimalDigits(OdInt32 accuracy) {
    switch (accuracy) {
        case 129: return 1;
        case 130: return 2;
        case 132: return 3;
        case 136: return 4;
        case 144: return 5;
        case 160: return 6;
        case 192: return 7;
        case 128: return 8;
        default: return 0;
    }
}

}  // namespace dgn::dimtext
