#include "svgpolish/watermarks/image_watermarker.h"

#include "svgpolish/common/base64.h"
#include "svgpolish/common/media_type.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

    // Base64 text is plain ASCII: it goes to the DOM as it is, without the check for characters
    // XML cannot carry (which would copy it once more).
    image->setAttribute(u"xlink:href", readSourceAsDataUri().c_str());

    setOpacity(image);
}

XString ImageWatermarker::readSourceAsDataUri() const {
    // Only plain files, opened without blocking: opening a pipe can block for ever, and a device
    // can be read without end.
    if (sourcePath_.empty()) throw std::invalid_argument("Invalid watermark image src.");
    const int fd = ::open(sourcePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw std::invalid_argument("Invalid watermark image src.");
    const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw std::invalid_argument("Invalid watermark image src.");
    const auto tooLarge = [] {
        return std::invalid_argument("Watermark image src is larger than " + std::to_string(kMaxImageBytes) +
                                     " bytes.");
    };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) throw tooLarge();

    // Each chunk is encoded as soon as it is read, so that the image is never held whole beside
    // its text. Only a raster image is embedded, with its own media type: the source path comes
    // from outside, and any other file's bytes would otherwise be copied into the page.
    std::vector<uint8_t> chunk(std::size_t{1} << 16);
    std::uint64_t total = 0;
    Base64StreamEncoder encoder;
    XString uri;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::invalid_argument("Invalid watermark image src.");
        if (n == 0) break;
        if (total == 0) {
            // The signature is in the first chunk (a file that short is read whole at once).
            const std::string_view mediaType =
                sniffImageMediaType(std::span<const uint8_t>(chunk.data(), std::min<std::size_t>(n, kSignatureBytes)));
            if (mediaType.empty()) throw std::invalid_argument("Invalid watermark image src.");
            const std::string prefix = "data:" + std::string(mediaType) + ";base64,";
            uri.reserve(prefix.size() + (static_cast<std::size_t>(st.st_size) + 2) / 3 * 4 + 4);
            uri.append(prefix.begin(), prefix.end());
        }
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxImageBytes) throw tooLarge();  // it grew while being read
        encoder.append(std::span<const uint8_t>(chunk.data(), static_cast<std::size_t>(n)), uri);
    }
    if (total == 0) throw std::invalid_argument("Invalid watermark image src.");
    encoder.finish(uri);
    return uri;
}

}  // namespace svgpolish::watermarks
