#include "svgpolish/watermarks/diagonal_text_watermarker.h"

#include <cmath>

namespace svgpolish::watermarks {

DiagonalTextWatermarker::~DiagonalTextWatermarker() = default;

void DiagonalTextWatermarker::parseOptions(const rapidjson::Value& options) {
    TextWatermarker::parseOptions(options);
    if (const rapidjson::Value* v = stringMember(options, "slope")) {
        const std::string_view s = stringView(*v);
        if (s == "up") slope_ = Slope::Up;
        if (s == "down") slope_ = Slope::Down;
    }
}

double DiagonalTextWatermarker::rotationDegrees(double width, double height, Slope slope) {
    // The pi of 3.1415926 is part of the established output: pages watermarked before carry the
    // same angle.
    double degrees = std::atan(height / width) * -180 / 3.1415926;
    // A page with neither width nor height has no diagonal; draw the text level rather than
    // writing "nan" into the transform.
    if (std::isnan(degrees)) degrees = 0;
    return slope == Slope::Down ? -degrees : degrees;
}

void DiagonalTextWatermarker::apply(xercesc::DOMElement* root) {
    Watermarker::apply(root);
    requireText();
    xercesc::DOMElement* pageArea = createPageArea();
    horizontalAlign_ = HorizontalAlign::Center;
    verticalAlign_ = VerticalAlign::Middle;
    xercesc::DOMElement* text = buildText(createAnchor(pageArea));
    setAttribute(text, u"transform",
                 "rotate(" + formatNumber(rotationDegrees(pageWidth(), pageHeight(), slope_)) + ")");
    setTextStyle(text);
}

}  // namespace svgpolish::watermarks
