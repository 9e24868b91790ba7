/*
 * Runs the whole watermark step and turns exceptions into a message and an exit status. Options
 * are loaded and parsed in full before the first watermark touches the document.
 */
#include "svgpolish/watermarks/watermark_step.h"

#include "svgpolish/common/xml_text.h"
#include "svgpolish/watermarks/watermark_printer.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <exception>
#include <iostream>
#include <memory>

namespace svgpolish::watermarks {
namespace {
constexpr int kFailure = 2;

// Compares the qualified tag name, so a prefixed root such as "svg:svg" is refused as well.
xercesc::DOMElement* svgRoot(xercesc::DOMDocument* doc) {
    if (!doc) return nullptr;
    xercesc::DOMElement* root = doc->getDocumentElement();
    if (!root || !xercesc::XMLString::equals(root->getTagName(), u"svg")) return nullptr;
    return root;
}
}  // namespace

int applyWatermarkFile(xercesc::DOMDocument* doc, const std::string& optionsFile, std::ostream& err) {
    try {
        auto options = std::make_unique<WatermarkerOptions>();
        options->load(optionsFile);
        WatermarkPrinter printer(std::move(options));
        // A null root is no error yet: bad options are reported first, and a file without
        // watermarks succeeds on any document.
        xercesc::DOMElement* root = svgRoot(doc);
        printer.parse();
        printer.apply(root);
        return 0;
    } catch (const std::exception& e) {
        err << "Error applying watermark: " << std::endl << e.what() << std::endl;
    } catch (const xercesc::XMLException& e) {
        err << "Error applying watermark: " << toUtf8(e.getMessage()) << std::endl;
    } catch (const xercesc::DOMException& e) {
        // The DOM's own exception type is not an XMLException; it is reported the same way.
        err << "Error applying watermark: " << toUtf8(e.getMessage()) << std::endl;
    }
    return kFailure;
}

int applyWatermarkFile(xercesc::DOMDocument* doc, const std::string& optionsFile) {
    return applyWatermarkFile(doc, optionsFile, std::cerr);
}

}  // namespace svgpolish::watermarks
