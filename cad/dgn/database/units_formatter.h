#pragma once
// The units formatter every DGN database holds: fixed settings, whatever the database says.
// Lengths are decimal with 4 decimals and trailing zeros dropped; angles whole decimal degrees.
// Colours have no text form: formatColor gives an empty string and parseColor the default colour
// whatever the text.

#include "cadkit/db_extensions.h"
#include "cadkit/gi_color.h"

class OdDgDatabase;

class OdDgUnitsFormatter : public OdUnitsFormatter {};

class OdDgUnitsFormatterImpl : public OdDgUnitsFormatter {
public:
    explicit OdDgUnitsFormatterImpl(OdDgDatabase* database = nullptr) : database_(database) {}

    OdString formatColor(const OdCmColorBase& color) const override;
    // A new default OdDgCmColor, whatever the text says.
    OdSharedPtr<OdCmColorBase> parseColor(const OdString& text) const override;
    OdString formatLinear(double value) const override;
    // OdError(eInvalidInput) for anything but a decimal number.
    double parseLinear(const OdString& text) const override;
    OdString formatAngle(double radians) const override;
    // Decimal degrees to radians; OdError(eInvalidInput) otherwise.
    double parseAngle(const OdString& text) const override;

    OdDgDatabase* database() const { return database_; }
    void bind(OdDgDatabase* database) { database_ = database; }

private:
    OdDgDatabase* database_;
};
