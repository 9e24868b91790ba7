#include "svgpolish/watermarks/watermarker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace svgpolish::watermarks {
namespace {

// The leading number of an attribute value, read the way the C library's string-to-number
// conversion reads it (leading blanks skipped, longest numeric prefix), but without the locale.
// No number, or one that is not finite, reads as 0 so that no "inf" or "nan" reaches the output.
double leadingNumber(const XMLCh* value) {
    const std::string text = toUtf8(value);
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string::npos) return 0;
    if (text[pos] == '+') {
        ++pos;
        if (pos < text.size() && text[pos] == '-') return 0;
    }
    double result = 0;
    const std::from_chars_result read =
        std::from_chars(text.data() + pos, text.data() + text.size(), result, std::chars_format::general);
    if (read.ec != std::errc() || !std::isfinite(result)) return 0;
    return result;
}

}  // namespace

const rapidjson::Value* stringMember(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return nullptr;
    return &it->value;
}

const rapidjson::Value* numberMember(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsNumber()) return nullptr;
    return &it->value;
}

std::string_view stringView(const rapidjson::Value& stringValue) {
    return {stringValue.GetString(), stringValue.GetStringLength()};
}

XString toXmlText(std::string_view utf8) {
    XString text = toX(utf8);
    std::erase_if(
        text, [](XMLCh c) { return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF; });
    return text;
}

Watermarker::~Watermarker() = default;

void Watermarker::parseOptions(const rapidjson::Value& options) {
    if (const rapidjson::Value* v = stringMember(options, "horizontalAlign")) {
        const std::string_view s = stringView(*v);
        if (s == "left") {
            horizontalAlign_ = HorizontalAlign::Left;
        } else if (s == "center") {
            horizontalAlign_ = HorizontalAlign::Center;
        } else if (s == "right") {
            horizontalAlign_ = HorizontalAlign::Right;
        } else {
            throw std::invalid_argument("Invalid watermark horizontalAlign value.");
        }
    }
    if (const rapidjson::Value* v = stringMember(options, "verticalAlign")) {
        const std::string_view s = stringView(*v);
        if (s == "top") {
            verticalAlign_ = VerticalAlign::Top;
        } else if (s == "middle") {
            verticalAlign_ = VerticalAlign::Middle;
        } else if (s == "bottom") {
            verticalAlign_ = VerticalAlign::Bottom;
        } else {
            throw std::invalid_argument("Invalid watermark verticalAlign value.");
        }
    }
    if (const rapidjson::Value* v = numberMember(options, "opacity")) {
        const double opacity = v->GetDouble();
        if (opacity < 0 || opacity > 1) throw std::invalid_argument("Invalid watermark opacity value.");
        opacity_ = opacity;
    }
}

void Watermarker::apply(xercesc::DOMElement* root) {
    root_ = root;
    if (!root_) throw std::invalid_argument("Invalid svg document element.");
    document_ = root_->getOwnerDocument();
    if (!document_) throw std::invalid_argument("Invalid svg document.");
}

double Watermarker::horizontalPercent() const {
    switch (horizontalAlign_) {
        case HorizontalAlign::Center: return 50;
        case HorizontalAlign::Right: return 100;
        default: return 0;
    }
}

double Watermarker::verticalPercent() const {
    switch (verticalAlign_) {
        case VerticalAlign::Middle: return 50;
        case VerticalAlign::Bottom: return 100;
        default: return 0;
    }
}

std::string Watermarker::formatNumber(double value, std::string_view suffix) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string out = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    out += suffix;
    return out;
}

double Watermarker::pageWidth() const { return leadingNumber(root_->getAttribute(u"width")); }

double Watermarker::pageHeight() const { return leadingNumber(root_->getAttribute(u"height")); }

Watermarker::Rect Watermarker::pageInset() const {
    const double w = pageWidth();
    const double h = pageHeight();
    const double m = std::sqrt((0.005 * w) * (0.005 * w) + (0.005 * h) * (0.005 * h));
    return {m, m, w - 2 * m, h - 2 * m};
}

xercesc::DOMElement* Watermarker::createSvgElement(xercesc::DOMElement* parent, const std::optional<std::string>& x,
                                                   const std::optional<std::string>& y,
                                                   const std::optional<std::string>& width,
                                                   const std::optional<std::string>& height,
                                                   bool overflowVisible) const {
    xercesc::DOMElement* svg = document_->createElement(u"svg");
    if (x) setAttribute(svg, u"x", *x);
    if (y) setAttribute(svg, u"y", *y);
    if (width) setAttribute(svg, u"width", *width);
    if (height) setAttribute(svg, u"height", *height);
    if (overflowVisible) setAttribute(svg, u"overflow", "visible");
    parent->appendChild(svg);
    return svg;
}

std::string Watermarker::aspectRatioValue(int kind) const {
    if (kind != 1 && kind != 2) return "none";
    std::string value;
    switch (horizontalAlign_) {
        case HorizontalAlign::Left: value = "xMin"; break;
        case HorizontalAlign::Right: value = "xMax"; break;
        default: value = "xMid"; break;
    }
    switch (verticalAlign_) {
        case VerticalAlign::Top: value += "YMin"; break;
        case VerticalAlign::Bottom: value += "YMax"; break;
        default: value += "YMid"; break;
    }
    value += kind == 1 ? " meet" : " slice";
    return value;
}

void Watermarker::setOpacity(xercesc::DOMElement* element) const {
    if (opacity_ < 1) setAttribute(element, u"opacity", formatNumber(opacity_));
}

void Watermarker::setAttribute(xercesc::DOMElement* element, const XMLCh* name, std::string_view utf8Value) const {
    element->setAttribute(name, toXmlText(utf8Value).c_str());
}

}  // namespace svgpolish::watermarks
