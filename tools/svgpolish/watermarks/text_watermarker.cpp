#include "svgpolish/watermarks/text_watermarker.h"

#include "svgpolish/common/xml_text.h"

#include <xercesc/dom/DOMText.hpp>

#include <stdexcept>
#include <vector>

namespace svgpolish::watermarks {
namespace {

// Tabs become spaces; line feeds stay and separate the lines; the other control characters
// (backspaces, form feeds, carriage returns and those XML cannot carry) and the non-characters
// U+FFFE and U+FFFF (which XML cannot carry either) are dropped, so that a text made of them alone
// counts as empty.
std::string cleanText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\t') {
            out += ' ';
        } else if (raw.substr(i, 3) == "\xEF\xBF\xBE" || raw.substr(i, 3) == "\xEF\xBF\xBF") {
            i += 2;
        } else if (c == '\n' || static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

// "#" and at least six more characters, of which the first seven after the "#" are all upper-case
// hexadecimal digits.
bool isValidColor(std::string_view color) {
    if (color.size() < 7 || color[0] != '#') return false;
    const std::string_view digits = color.substr(1, 7);
    return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// Each line ends at a line feed; what follows the last line feed is one more line when not empty.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

TextWatermarker::~TextWatermarker() = default;

void TextWatermarker::parseOptions(const rapidjson::Value& options) {
    Watermarker::parseOptions(options);
    if (const rapidjson::Value* v = stringMember(options, "text")) text_ = cleanText(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "color")) {
        if (!isValidColor(stringView(*v))) throw std::invalid_argument("Invalid watermark color value.");
        color_ = std::string(stringView(*v));
    }
    if (const rapidjson::Value* v = stringMember(options, "fontFamily")) fontFamily_ = std::string(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "fontSize")) fontSize_ = std::string(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "fontWeight")) fontWeight_ = std::string(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "fontStyle")) fontStyle_ = std::string(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "textDecoration")) {
        textDecoration_ = std::string(stringView(*v));
    }
}

void TextWatermarker::requireText() const {
    if (text_.empty()) throw std::invalid_argument("No text provided for watermark.");
}

void TextWatermarker::apply(xercesc::DOMElement* root) {
    Watermarker::apply(root);
    requireText();
    xercesc::DOMElement* anchor = createAnchor(createPageArea());
    setTextStyle(buildText(anchor));
}

xercesc::DOMElement* TextWatermarker::createPageArea() {
    const Rect inset = pageInset();
    return createSvgElement(root_, formatNumber(inset.x), formatNumber(inset.y), formatNumber(inset.width),
                            formatNumber(inset.height), /*overflowVisible=*/false);
}

xercesc::DOMElement* TextWatermarker::createAnchor(xercesc::DOMElement* pageArea) {
    return createSvgElement(pageArea, formatNumber(horizontalPercent(), "%"), formatNumber(verticalPercent(), "%"),
                            std::nullopt, std::nullopt, /*overflowVisible=*/true);
}

xercesc::DOMElement* TextWatermarker::buildText(xercesc::DOMElement* container) {
    xercesc::DOMElement* text = document_->createElement(u"text");
    switch (horizontalAlign_) {
        case HorizontalAlign::Left: setAttribute(text, u"text-anchor", "start"); break;
        case HorizontalAlign::Right: setAttribute(text, u"text-anchor", "end"); break;
        default: setAttribute(text, u"text-anchor", "middle"); break;
    }

    const std::vector<std::string_view> lines = splitLines(text_);
    const double n = static_cast<double>(lines.size());
    // The first baseline: one em below the anchor at the top, the block of lines (one em apart)
    // centred on it in the middle, the last baseline 0.3em above it at the bottom.
    double firstOffset = 1;
    switch (verticalAlign_) {
        case VerticalAlign::Middle: firstOffset = 0.749 - n * 0.491; break;
        case VerticalAlign::Bottom: firstOffset = -((n - 1) + 0.3); break;
        default: break;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        xercesc::DOMElement* tspan = document_->createElement(u"tspan");
        setAttribute(tspan, u"x", "0");
        setAttribute(tspan, u"dy", formatNumber(i == 0 ? firstOffset : 1, "em"));
        tspan->appendChild(document_->createTextNode(toXmlText(lines[i]).c_str()));
        text->appendChild(tspan);
    }
    container->appendChild(text);
    return text;
}

void TextWatermarker::setTextStyle(xercesc::DOMElement* text) const {
    if (!color_.empty()) setAttribute(text, u"fill", color_);
    if (!fontFamily_.empty()) setAttribute(text, u"font-family", fontFamily_);
    if (!fontSize_.empty()) setAttribute(text, u"font-size", fontSize_);
    if (fontWeight_ == "bold") setAttribute(text, u"font-weight", "bold");
    if (fontStyle_ == "italic") setAttribute(text, u"font-style", "italic");
    if (textDecoration_ == "underline") setAttribute(text, u"text-decoration", "underline");
    setOpacity(text);
}

}  // namespace svgpolish::watermarks
