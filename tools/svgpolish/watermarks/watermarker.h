#pragma once
// Base of every watermark kind: the members common to all kinds (alignment, opacity), the target
// document, and the placement helpers. Watermarks are appended at the end of the root `svg`
// element, so they lie above the page content, and are placed in the root's user units and in
// percentages so that they follow whatever size the page has.

#include "svgpolish/common/xml_text.h"

#include <rapidjson/document.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace svgpolish::watermarks {

enum class HorizontalAlign { Left = 1, Center = 2, Right = 3 };
enum class VerticalAlign { Top = 1, Middle = 2, Bottom = 3 };

class Watermarker {
public:
    Watermarker() = default;
    Watermarker(const Watermarker&) = delete;
    Watermarker& operator=(const Watermarker&) = delete;
    virtual ~Watermarker();

    // Reads "horizontalAlign", "verticalAlign" and "opacity"; std::invalid_argument on a bad value.
    virtual void parseOptions(const rapidjson::Value& options);

    // Draws the watermark under `root`. The base stores the root and its document and throws
    // std::invalid_argument when there is none; every kind calls it first.
    virtual void apply(xercesc::DOMElement* root);

    // Anchor position in percent of the page area: 0, 50 or 100 by the alignment.
    virtual double horizontalPercent() const;
    virtual double verticalPercent() const;

    HorizontalAlign horizontalAlign() const { return horizontalAlign_; }
    VerticalAlign verticalAlign() const { return verticalAlign_; }
    double opacity() const { return opacity_; }

    // A number as an output stream writes a double by default (six significant digits, no
    // trailing zeros), followed by `suffix`. Locale-independent.
    static std::string formatNumber(double value, std::string_view suffix = {});

protected:
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    // The root's "width" and "height" as numbers (the leading numeric part; 0 when there is none).
    double pageWidth() const;
    double pageHeight() const;

    // The page less a margin of half a percent of its diagonal on every side.
    Rect pageInset() const;

    // A new `svg` element appended as the last child of `parent`, with those of x, y, width and
    // height that are given, and "overflow" "visible" when asked.
    xercesc::DOMElement* createSvgElement(xercesc::DOMElement* parent, const std::optional<std::string>& x,
                                          const std::optional<std::string>& y, const std::optional<std::string>& width,
                                          const std::optional<std::string>& height, bool overflowVisible) const;

    // "xMidYMid meet" style value for the current alignment: kind 1 "meet", kind 2 "slice", any
    // other kind "none".
    std::string aspectRatioValue(int kind) const;

    // Sets "opacity" when the opacity is below 1.
    void setOpacity(xercesc::DOMElement* element) const;

    void setAttribute(xercesc::DOMElement* element, const XMLCh* name, std::string_view utf8Value) const;

    xercesc::DOMElement* root_ = nullptr;
    xercesc::DOMDocument* document_ = nullptr;
    HorizontalAlign horizontalAlign_ = HorizontalAlign::Center;
    VerticalAlign verticalAlign_ = VerticalAlign::Middle;
    double opacity_ = 1.0;
};

// The string value of member `name` of `object`, or nullptr when it is absent or not a string.
// The first occurrence of a repeated name counts.
const rapidjson::Value* stringMember(const rapidjson::Value& object, const char* name);
// The same for a number (integer or real).
const rapidjson::Value* numberMember(const rapidjson::Value& object, const char* name);

std::string_view stringView(const rapidjson::Value& stringValue);

// UTF-8 option text as DOM text, less the characters that XML 1.0 cannot carry (the C0 controls
// other than tab, line feed and carriage return, U+FFFE and U+FFFF), which would make the saved
// page unreadable or stop the serializer.
XString toXmlText(std::string_view utf8);

}  // namespace svgpolish::watermarks
