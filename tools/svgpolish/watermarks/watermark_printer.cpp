/*
 * Turns the entries of an options file into watermark objects and draws them. The type string
 * selects the class, and the printer owns both the options and the objects made from them. Parsing
 * has to come before applying: without it the list is empty and nothing is drawn.
 */
#include "svgpolish/watermarks/watermark_printer.h"

#include "svgpolish/watermarks/diagonal_text_watermarker.h"
#include "svgpolish/watermarks/image_watermarker.h"
#include "svgpolish/watermarks/text_watermarker.h"

#include <stdexcept>

namespace svgpolish::watermarks {

std::unique_ptr<Watermarker> createWatermarker(std::string_view type) {
    if (type == "text") return std::make_unique<TextWatermarker>();
    if (type == "diagonalText") return std::make_unique<DiagonalTextWatermarker>();
    if (type == "image") return std::make_unique<ImageWatermarker>();
    return nullptr;
}

// The pointer must not be null, since parse() dereferences it unchecked.
WatermarkPrinter::WatermarkPrinter(std::unique_ptr<WatermarkerOptions> options) : options_(std::move(options)) {}

WatermarkPrinter::~WatermarkPrinter() {
    // The watermarks go from the last to the first, then the options they were read from.
    while (!watermarkers_.empty()) watermarkers_.pop_back();
}

// Appends to the list, so a second call would add every watermark again.
void WatermarkPrinter::parse() {
    const std::size_t n = options_->count();
    for (std::size_t i = 0; i < n; ++i) {
        const rapidjson::Value& entry = options_->at(i);
        const rapidjson::Value* type = stringMember(entry, "type");
        if (!type) continue;
        std::unique_ptr<Watermarker> watermarker = createWatermarker(stringView(*type));
        if (!watermarker) throw std::invalid_argument("Unrecognized watermark type.");
        // Stored before its options are read, so if parseOptions() throws, the list already owns
        // the object.
        watermarkers_.push_back(std::move(watermarker));
        watermarkers_.back()->parseOptions(entry);
    }
}

void WatermarkPrinter::apply(xercesc::DOMElement* root) {
    for (const auto& watermarker : watermarkers_) watermarker->apply(root);
}

}  // namespace svgpolish::watermarks
