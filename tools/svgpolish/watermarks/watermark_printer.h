#pragma once
// Creates one watermark object per entry of the options file and draws them in file order. Every
// entry is parsed before anything is drawn, so a bad value anywhere leaves the document untouched.

#include "svgpolish/watermarks/watermarker.h"
#include "svgpolish/watermarks/watermarker_options.h"

#include <memory>
#include <string_view>
#include <vector>

namespace svgpolish::watermarks {

// A new watermark object for "text", "diagonalText" or "image"; nullptr for any other type.
std::unique_ptr<Watermarker> createWatermarker(std::string_view type);

class WatermarkPrinter {
public:
    explicit WatermarkPrinter(std::unique_ptr<WatermarkerOptions> options);
    WatermarkPrinter(const WatermarkPrinter&) = delete;
    WatermarkPrinter& operator=(const WatermarkPrinter&) = delete;
    virtual ~WatermarkPrinter();

    // Creates and configures the watermark objects. Entries that are not objects with a string
    // "type" are skipped; an unknown type throws std::invalid_argument.
    void parse();

    // Draws every watermark, in file order, under `root` (which may be null: the first watermark
    // then reports the missing document element).
    void apply(xercesc::DOMElement* root);

    const std::vector<std::unique_ptr<Watermarker>>& watermarkers() const { return watermarkers_; }

private:
    std::unique_ptr<WatermarkerOptions> options_;
    std::vector<std::unique_ptr<Watermarker>> watermarkers_;
};

}  // namespace svgpolish::watermarks
