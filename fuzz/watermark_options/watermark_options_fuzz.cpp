// Svgpolish's watermark options file, read and drawn onto a letter page the way the program's
// watermark step does it. Whatever the options hold, a run that reports success must leave a page
// that still serialises and parses back as XML.

#include <sys/mman.h>
#include <unistd.h>

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "svgpolish/watermarks/watermark_step.h"
#include "svgpolish/watermarks/watermarker_options.h"

namespace {

constexpr std::string_view kPage =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"612\" "
    "height=\"792\" viewBox=\"0 0 612 792\"><rect stroke=\"none\" fill=\"#FFFFFF\" height=\"792\" "
    "width=\"612\" y=\"0\" x=\"0\"/><g id=\"surface1\"/></svg>";

std::unique_ptr<xercesc::XercesDOMParser> parse(std::string_view text) {
    auto parser = std::make_unique<xercesc::XercesDOMParser>();
    parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser->setDoNamespaces(false);
    parser->setLoadExternalDTD(false);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "page.svg");
    parser->parse(source);
    return parser;
}

// The page as the program saves it: US-ASCII with character references, UTF-8 where those cannot
// stand. Empty when neither can be written.
std::string serialize(xercesc::DOMDocument* doc) {
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<xercesc::DOMLSSerializer, void (*)(xercesc::DOMLSSerializer*)> writer(
        impl->createLSSerializer(), [](xercesc::DOMLSSerializer* w) { w->release(); });
    std::unique_ptr<xercesc::DOMLSOutput, void (*)(xercesc::DOMLSOutput*)> output(
        impl->createLSOutput(), [](xercesc::DOMLSOutput* o) { o->release(); });
    xercesc::MemBufFormatTarget target;
    output->setByteStream(&target);
    for (const char16_t* encoding : {u"US-ASCII", u"UTF-8"}) {
        target.reset();
        output->setEncoding(encoding);
        if (writer->write(doc, output.get()))
            return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    }
    return {};
}

// The image an "image" watermark can name: a 1x1 grey PNG kept in memory and open on a fixed
// descriptor, so that a seed reaches the embedding with "src": "/proc/self/fd/1000" and no file is
// left anywhere.
constexpr int kImageFd = 1000;
constexpr std::uint8_t kImage[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                                   0x00, 0x3a, 0x7e, 0x9b, 0x55, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9c, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xcd, 0x72, 0xb6, 0x00,
                                   0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xercesc::XMLPlatformUtils::Initialize();
    const int fd = ::memfd_create("watermark-image", MFD_CLOEXEC);
    if (fd >= 0 && ::write(fd, kImage, sizeof kImage) == static_cast<ssize_t>(sizeof kImage)) ::dup2(fd, kImageFd);
    if (fd >= 0) ::close(fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The options reach the program as a file.
    const int fd = ::memfd_create("watermark-options-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    try {
        svgpolish::watermarks::WatermarkerOptions options;
        options.load(path);
        for (std::size_t i = 0; i < options.count(); ++i) (void)options.at(i);
    } catch (const std::invalid_argument&) {
    }

    const auto page = parse(kPage);
    std::ostringstream err;
    if (svgpolish::watermarks::applyWatermarkFile(page->getDocument(), path, err) == 0) {
        const std::string saved = serialize(page->getDocument());
        if (saved.empty()) std::abort();
        const auto reread = parse(saved);
        if (reread->getErrorCount() != 0 || !reread->getDocument()->getDocumentElement()) std::abort();
    }
    ::close(fd);
    return 0;
}
