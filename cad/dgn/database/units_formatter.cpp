#include "database/units_formatter.h"

#include "tables/cm_color.h"

namespace {
constexpr int kLinearPrecision = 4;
constexpr int kAnglePrecision = 0;
constexpr int kDropTrailingZeros = 8;
}  // namespace

OdString OdDgUnitsFormatterImpl::formatColor(const OdCmColorBase&) const { return OdString(); }

OdSharedPtr<OdCmColorBase> OdDgUnitsFormatterImpl::parseColor(const OdString&) const {
    return OdSharedPtr<OdCmColorBase>(new OdDgCmColor());
}

OdString OdDgUnitsFormatterImpl::formatLinear(double value) const {
    return cadkit::formatDecimal(value, kLinearPrecision, kDropTrailingZeros);
}

double OdDgUnitsFormatterImpl::parseLinear(const OdString& text) const { return cadkit::parseDecimal(text); }

OdString OdDgUnitsFormatterImpl::formatAngle(double radians) const {
    return cadkit::formatDegrees(radians, kAnglePrecision, kDropTrailingZeros);
}

double OdDgUnitsFormatterImpl::parseAngle(const OdString& text) const { return cadkit::parseDegrees(text); }
