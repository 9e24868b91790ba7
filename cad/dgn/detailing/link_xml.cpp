/*
 * Converts between one X-attribute and one link-node record, leaving the XML itself to
 * parseLinkNodeXml and linkNodeToXml.
 */
#include "link_xml.h"

namespace dgn::links {

bool readLinkNodeAttribute(const OdDgXAttribute* xattribute, OdDgLinkNodeRecord& out) {
    // Cleared first, so a failed read leaves no node or child ids from an earlier call.
    out = OdDgLinkNodeRecord();
    const auto* x = dynamic_cast<const OdDgDgnLinkNodeXAttribute*>(xattribute);
    if (!x) return false;
    OdDgLinkNodeRecord fresh;
    if (!dgn::parseLinkNodeXml(x->getXmlString(), fresh) || !fresh.node) return false;
    out = std::move(fresh);
    return true;
}

OdDgDgnLinkNodeXAttributePtr makeLinkNodeAttribute(OdUInt32 attributeId, const OdDgLinkNodeRecord& record) {
    OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
    x->setXAttrId(attributeId);
    x->setXmlString(dgn::linkNodeToXml(record));
    return x;
}

}  // namespace dgn::links
