#include "dimensions/dim_text_measurer.h"

OdDgDimTextMeasurer::OdDgDimTextMeasurer(OdGiWorldDraw*, OdDgDatabase*, const OdDgTextStyleTableRecord*, OdUInt32,
                                         double) {}
OdDgDimTextMeasurer::~OdDgDimTextMeasurer() = default;
bool OdDgDimTextMeasurer::measure(double, const OdString&, bool, OdGeExtents3d&, double, bool) { return false; }
double OdDgDimTextMeasurer::width(double, const OdString& string, bool, bool, double fallbackPerChar) {
    return string.getLength() * fallbackPerChar;
}
bool OdDgDimTextMeasurer::measureWith(OdGiContext*, const OdGiTextStyle&, double, const OdString&, bool,
                                      OdGeExtents3d&, double, bool) {
    return false;
}

namespace dgn::dimtext {
double safeDivisor(double divisor) { return divisor; }
bool prepareKitTextStyle(OdGiTextStyle&, OdDgDatabase*, const OdDgTextStyleTableRecord*, OdUInt32, double) {
    return false;
}
bool setKitFontByNumber(OdGiTextStyle&, OdDgDatabase*, OdUInt32, bool, bool) { return false; }
OdDgTextStyleTableRecordPtr transientActiveStyle(OdDgDatabase*) { return OdDgTextStyleTableRecordPtr(); }
double roundToAccuracy(double value, OdInt32) { return value; }
double truncateForAccuracy(double value, OdInt32) { return value; }
OdInt32 countTextChars(const OdString& string) { return string.getLength(); }
bool isDecimalAccuracy(OdInt32) { return false; }
bool isFractionAccuracy(OdInt32) { return false; }
bool isScientificAccuracy(OdInt32) { return false; }
int decimalDigits(OdInt32) { return 0; }
}  // namespace dgn::dimtext
