#pragma once
// A raster file drawn over the page as an `image` element with an inline data URI, either in a
// box of `scale` times the page area pushed to the aligned side, or covering the whole page.

#include "svgpolish/watermarks/watermarker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svgpolish::watermarks {

enum class AutoSize { None = 0, Fit = 1, Fill = 2, Stretch = 3 };

class ImageWatermarker : public Watermarker {
public:
    ~ImageWatermarker() override;

    // Common members, then "src", "autoSize" and "scale".
    void parseOptions(const rapidjson::Value& options) override;

    // Throws std::invalid_argument "Invalid watermark image src." when the source cannot be read or
    // is not a raster image.
    void apply(xercesc::DOMElement* root) override;

    // Position of the image box's left or top edge that centres it or sets it flush right or bottom.
    double horizontalPercent() const override;
    double verticalPercent() const override;

    const std::string& sourcePath() const { return sourcePath_; }
    AutoSize autoSize() const { return autoSize_; }
    double scale() const { return scale_; }

private:
    void readSource();

    std::string sourcePath_;
    AutoSize autoSize_ = AutoSize::None;
    double scale_ = 0.25;
    std::vector<uint8_t> imageBytes_;
    std::string imageBase64_;
};

}  // namespace svgpolish::watermarks
