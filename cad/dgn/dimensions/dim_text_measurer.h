#pragma once
// Measuring dimension strings: a kit text style made from the dimension's text style record and
// font (by number, else the host's default font name) and the kit's text extents with the pen
// position; and the rounding helpers the layout and the formatting share.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/wide_string.h"
#include "text/font_table.h"
#include "text/text_style.h"

class OdDgDatabase;

// A measuring context on the caller's stack for one layout.
class OdDgDimTextMeasurer {
public:
    // Not ready (every measure false) without a database or draw context. A null textStyle takes
    // a transient record of the design's active settings (never added to its table).
    OdDgDimTextMeasurer(OdGiWorldDraw* drawContext, OdDgDatabase* database, const OdDgTextStyleTableRecord* textStyle,
                        OdUInt32 fontNumber, double widthFactor);
    ~OdDgDimTextMeasurer();
    OdDgDimTextMeasurer(const OdDgDimTextMeasurer&) = delete;
    OdDgDimTextMeasurer& operator=(const OdDgDimTextMeasurer&) = delete;

    // The string's box at that height: the glyph box, with the pen position after the last
    // character unless glyphsOnly. False (box untouched) when not ready, when the kit cannot
    // measure, or for a box that is not finite.
    bool measure(double height, const OdString& string, bool underline, OdGeExtents3d& box, double obliqueAngle,
                 bool glyphsOnly);
    // The maximum x of the measured box, or fallbackPerChar × the string length when measuring
    // fails.
    double width(double height, const OdString& string, bool underline, bool glyphsOnly, double fallbackPerChar);
    bool isReady() const { return ready_; }
    const OdGiTextStyle& textStyle() const { return style_; }

    // The same measuring with a kit style the caller prepared (its text size and flags are set
    // on a copy).
    static bool measureWith(OdGiContext* context, const OdGiTextStyle& style, double height, const OdString& string,
                            bool underline, OdGeExtents3d& box, double obliqueAngle, bool glyphsOnly);

private:
    OdGiTextStyle style_;
    OdGiContext* context_ = nullptr;
    bool ready_ = false;
};

namespace dgn::dimtext {

// A divisor of at most 1e-10 in magnitude (or not a number) counts as 1.
double safeDivisor(double divisor);

// The kit style of a dimension text: filled from the record (null: the design's active
// settings, transient), text size 1, width factor, the font by number or the host's default
// font name (TrueType by typeface with the record's bold and italic, others by file and big
// font), loaded against the database. False without a database.
bool prepareKitTextStyle(OdGiTextStyle& style, OdDgDatabase* database, const OdDgTextStyleTableRecord* textStyle,
                         OdUInt32 fontNumber, double widthFactor);
// The font of that number (else nothing) set on the kit style and loaded; false when the table
// has no such font.
bool setKitFontByNumber(OdGiTextStyle& style, OdDgDatabase* database, OdUInt32 fontNumber, bool bold, bool italic);
// The font record of that number, else of the host's default font name; null for neither.
OdDgFontTableRecordPtr findDimensionFont(OdDgDatabase* database, OdUInt32 fontNumber);
// The record's font on the kit style (not loaded): TrueType by typeface, others by file name. A
// name that carries a path gives its last part: a design names fonts, never files.
void setKitFont(OdGiTextStyle& style, const OdDgFontTableRecord* font, bool bold, bool italic);
// A transient record of the design's active text settings, kept per database for as long as
// its settings do not change; never added to the text style table. Null without a database.
OdDgTextStyleTableRecordPtr transientActiveStyle(OdDgDatabase* database);

// |value| rounded to the accuracy's step (whole units, 1/2 to 1/64, 1 to 8 decimals), a
// remainder of at least 0.5 rounding up; other codes leave it. The sign of value.
double roundToAccuracy(double value, OdInt32 accuracy);
// value truncated toward zero, moved one further from zero when its fraction reaches the code's
// threshold (0.5 for whole units, 0.75 to 0.9921875 for fractions, 0.95 to 0.999999995 for
// decimals); other codes: truncated only.
double truncateForAccuracy(double value, OdInt32 accuracy);
// The string length less 2 for every "%%".
OdInt32 countTextChars(const OdString& string);

// Accuracy code classes.
bool isDecimalAccuracy(OdInt32 accuracy);     // 128, 129, 130, 132, 136, 144, 160, 192
bool isFractionAccuracy(OdInt32 accuracy);    // 1, 2, 4, 8, 16, 32
bool isScientificAccuracy(OdInt32 accuracy);  // 64 to 71
// Digits after the point of a decimal code (1 to 8), 0 for others.
int decimalDigits(OdInt32 accuracy);

}  // namespace dgn::dimtext
