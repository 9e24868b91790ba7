#pragma once
// A raster file drawn over the page as an `image` element with an inline data URI, either in a
// box of `scale` times the page area pushed to the aligned side, or covering the whole page.

#include "svgpolish/common/xml_text.h"
#include "svgpolish/watermarks/watermarker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svgpolish::watermarks {

enum class AutoSize { None = 0, Fit = 1, Fill = 2, Stretch = 3 };

class ImageWatermarker : public Watermarker {
public:
    // The largest image embedded, far above any real watermark; a larger `src` is refused before
    // it is read.
    static constexpr std::uint64_t kMaxImageBytes = std::uint64_t{32} << 20;

    ~ImageWatermarker() override;

    // Common members, then "src", "autoSize" and "scale".
    void parseOptions(const rapidjson::Value& options) override;

    // Throws std::invalid_argument "Invalid watermark image src." when the source cannot be read or
    // is not a raster image, and "Watermark image src is larger than 33554432 bytes." beyond the cap.
    void apply(xercesc::DOMElement* root) override;

    // Position of the image box's left or top edge that centres it or sets it flush right or bottom.
    double horizontalPercent() const override;
    double verticalPercent() const override;

    const std::string& sourcePath() const { return sourcePath_; }
    AutoSize autoSize() const { return autoSize_; }
    double scale() const { return scale_; }

private:
    // The source as a data URI in the DOM's text form, encoded while it is read.
    XString readSourceAsDataUri() const;

    std::string sourcePath_;
    AutoSize autoSize_ = AutoSize::None;
    double scale_ = 0.25;
};

}  // namespace svgpolish::watermarks
