#pragma once
// Text centred on the page and turned along the page diagonal.

#include "svgpolish/watermarks/text_watermarker.h"

namespace svgpolish::watermarks {

enum class Slope { Up = 0, Down = 1 };

class DiagonalTextWatermarker : public TextWatermarker {
public:
    ~DiagonalTextWatermarker() override;

    // Text members, then "slope": "up" or "down"; any other value leaves the slope as it is.
    void parseOptions(const rapidjson::Value& options) override;

    void apply(xercesc::DOMElement* root) override;

    Slope slope() const { return slope_; }

    // Rotation in degrees for a page of `width` by `height`: along the diagonal, rising to the
    // right for slope up.
    static double rotationDegrees(double width, double height, Slope slope);

private:
    Slope slope_ = Slope::Up;
};

}  // namespace svgpolish::watermarks
