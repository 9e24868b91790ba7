// Scrubbing: only the elements and attributes the viewer expects stay, and no link leaves the
// document.

#include "dom_walk.h"
#include "svg_document_processor.h"
#include "svgpolish/common/xml_text.h"

#include <ostream>

using namespace xercesc;

namespace svgpolish {

void SvgDocumentProcessor::scrubAttributes(DOMElement* e) {
    DOMNamedNodeMap* attributes = e->getAttributes();
    // Taken first so that removing one attribute cannot make the walk skip the next.
    std::vector<DOMAttr*> all;
    all.reserve(attributes->getLength());
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) all.push_back(static_cast<DOMAttr*>(attributes->item(i)));
    // Names match whole and case-sensitively, prefix included. An xlink:href that is on the list
    // must still start with "#" or "data:", so "#a" stays while "b.svg#a" and an empty value go.
    for (DOMAttr* attr : all) {
        const std::u16string_view name(attr->getName());
        const std::u16string_view value(attr->getValue());
        if (!attributeWhiteList_.contains(name)) {
            err_ << "Scrub SVG: Attribute not in approved white list. " << toUtf8(attr->getName()) << '='
                 << toUtf8(attr->getValue());
            // Removal only detaches the node; the document still owns it, so the pointers left in
            // the list stay valid.
            e->removeAttributeNode(attr);
        } else if (name == u"xlink:href" && !value.starts_with(u"#") && !value.starts_with(u"data:")) {
            err_ << "Scrub SVG: Attribute xlink:href has external reference. " << toUtf8(attr->getName()) << '='
                 << toUtf8(attr->getValue());
            e->removeAttributeNode(attr);
        }
    }
}

void SvgDocumentProcessor::scrubElement(DOMElement* root) {
    walkElements(root, [&](DOMElement* e) {
        DOMNode* parent = e->getParentNode();
        // The parent test spares the top element, whose parent is the document node or null: it
        // stays even when unlisted, and its attributes are still scrubbed.
        if (!elementWhiteList_.contains(std::u16string_view(e->getTagName())) && parent &&
            parent->getNodeType() == DOMNode::ELEMENT_NODE) {
            err_ << "Scrub SVG: Element not in approved white list. " << toUtf8(e->getTagName()) << '='
                 << toUtf8(e->getTextContent());
            // The whole subtree goes with e, listed descendants included, so the message is built
            // first and scrubAttributes is not called for e.
            parent->removeChild(e);
            return false;
        }
        scrubAttributes(e);
        return true;
    });
    err_.flush();
}

}  // namespace svgpolish
