#pragma once
// One or more lines of text over the page, placed by the alignment: a `text` element with one
// `tspan` per line inside two nested `svg` elements, the outer one the page area and the inner one
// the anchor point, so that the page's user units and percentages do the arithmetic.

#include "svgpolish/watermarks/watermarker.h"

#include <string>

namespace svgpolish::watermarks {

class TextWatermarker : public Watermarker {
public:
    ~TextWatermarker() override;

    // Common members, then "text", "color" and the font members.
    void parseOptions(const rapidjson::Value& options) override;

    // Throws std::invalid_argument "No text provided for watermark." when the text is empty.
    void apply(xercesc::DOMElement* root) override;

    const std::string& text() const { return text_; }
    const std::string& color() const { return color_; }

protected:
    // The outer `svg` covering the page area under the root.
    xercesc::DOMElement* createPageArea();
    // The inner `svg` whose origin is the anchor point for the current alignment.
    xercesc::DOMElement* createAnchor(xercesc::DOMElement* pageArea);
    // The `text` element with its lines, appended to `container`.
    xercesc::DOMElement* buildText(xercesc::DOMElement* container);
    // Colour, font, decoration and opacity of the text.
    void setTextStyle(xercesc::DOMElement* text) const;

    void requireText() const;

private:
    std::string text_;
    std::string color_;
    std::string fontFamily_;
    std::string fontSize_;
    std::string fontWeight_;
    std::string fontStyle_;
    std::string textDecoration_;
};

}  // namespace svgpolish::watermarks
