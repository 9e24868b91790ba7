#include "svgpolish/watermarks/image_watermarker.h"

#include "svgpolish/common/base64.h"
#include "svgpolish/common/media_type.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace svgpolish::watermarks {
namespace {
// Enough bytes to tell every raster signature we know.
constexpr std::size_t kSignatureBytes = 16;
}  // namespace

ImageWatermarker::~ImageWatermarker() = default;

void ImageWatermarker::parseOptions(const rapidjson::Value& options) {
    Watermarker::parseOptions(options);
    if (const rapidjson::Value* v = stringMember(options, "src")) sourcePath_ = std::string(stringView(*v));
    if (const rapidjson::Value* v = stringMember(options, "autoSize")) {
        const std::string_view s = stringView(*v);
        if (s == "fit") {
            autoSize_ = AutoSize::Fit;
        } else if (s == "fill") {
            autoSize_ = AutoSize::Fill;
        } else if (s == "stretch") {
            autoSize_ = AutoSize::Stretch;
        } else {
            throw std::invalid_argument("Invalid watermark autoSize value.");
        }
    }
    if (const rapidjson::Value* v = numberMember(options, "scale")) {
        const double scale = v->GetDouble();
        if (scale < 0 || scale > 1) throw std::invalid_argument("Invalid watermark image scale value.");
        scale_ = scale;
    }
}

double ImageWatermarker::horizontalPercent() const {
    switch (horizontalAlign_) {
        case HorizontalAlign::Center: return (1 - scale_) * 100 * 0.5;
        case HorizontalAlign::Right: return (1 - scale_) * 100;
        default: return 0;
    }
}

double ImageWatermarker::verticalPercent() const {
    switch (verticalAlign_) {
        case VerticalAlign::Middle: return (1 - scale_) * 100 * 0.5;
        case VerticalAlign::Bottom: return (1 - scale_) * 100;
        default: return 0;
    }
}

void ImageWatermarker::apply(xercesc::DOMElement* root) {
    Watermarker::apply(root);

    xercesc::DOMElement* image = nullptr;
    if (autoSize_ != AutoSize::None) {
        horizontalAlign_ = HorizontalAlign::Center;
        verticalAlign_ = VerticalAlign::Middle;
        image = document_->createElement(u"image");
        setAttribute(image, u"width", formatNumber(100, "%"));
        setAttribute(image, u"height", formatNumber(100, "%"));
        root_->appendChild(image);
        const int kind = autoSize_ == AutoSize::Fit ? 1 : autoSize_ == AutoSize::Fill ? 2 : 0;
        setAttribute(image, u"preserveAspectRatio", aspectRatioValue(kind));
    } else {
        const Rect inset = pageInset();
        xercesc::DOMElement* box = createSvgElement(root_, formatNumber(inset.x), formatNumber(inset.y),
                                                    formatNumber(inset.width), formatNumber(inset.height),
                                                    /*overflowVisible=*/true);
        image = document_->createElement(u"image");
        setAttribute(image, u"x", formatNumber(horizontalPercent(), "%"));
        setAttribute(image, u"y", formatNumber(verticalPercent(), "%"));
        setAttribute(image, u"width", formatNumber(scale_ * 100, "%"));
        setAttribute(image, u"height", formatNumber(scale_ * 100, "%"));
        box->appendChild(image);
        setAttribute(image, u"preserveAspectRatio", aspectRatioValue(1));
    }

    readSource();
    // Only a raster image is embedded, with its own media type: the source path comes from outside,
    // and any other file's bytes would otherwise be copied into the page.
    const std::string_view mediaType = sniffImageMediaType(imageBytes_);
    if (mediaType.empty()) throw std::invalid_argument("Invalid watermark image src.");
    imageBase64_ = base64Encode(imageBytes_);
    setAttribute(image, u"xlink:href", "data:" + std::string(mediaType) + ";base64," + imageBase64_);

    setOpacity(image);
}

void ImageWatermarker::readSource() {
    // Only plain files: opening a pipe can block for ever, and a device can be read without end.
    std::error_code ec;
    if (sourcePath_.empty() || !std::filesystem::is_regular_file(sourcePath_, ec)) {
        throw std::invalid_argument("Invalid watermark image src.");
    }
    std::ifstream in(sourcePath_, std::ios::binary);
    if (!in) throw std::invalid_argument("Invalid watermark image src.");

    // Look at the signature before reading the rest.
    imageBytes_.assign(kSignatureBytes, 0);
    in.read(reinterpret_cast<char*>(imageBytes_.data()), static_cast<std::streamsize>(imageBytes_.size()));
    imageBytes_.resize(static_cast<std::size_t>(in.gcount()));
    if (sniffImageMediaType(imageBytes_).empty()) throw std::invalid_argument("Invalid watermark image src.");
    char chunk[65536];
    while (in && (in.read(chunk, sizeof chunk), in.gcount() > 0)) {
        imageBytes_.insert(imageBytes_.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) throw std::invalid_argument("Invalid watermark image src.");
}

}  // namespace svgpolish::watermarks
