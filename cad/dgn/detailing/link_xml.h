#pragma once
// One link-node X-attribute (handler 0x56F50000) and the record its "DgnLinkNode" XML carries:
// the node, its parent's attribute id and, for a folder, its children's attribute ids. The
// X-attribute keeps its text as read, so a record nobody changed is written back as it came.

#include "cells/link_nodes.h"
#include "linkages/xml_xattributes.h"

namespace dgn::links {

// The record of an X-attribute, read into a fresh record: false when the X-attribute is no
// link-node X-attribute, its text is no XML (or longer than the cap, with a warning), or it holds
// no complete node ("Name", "ParentAttrID" and "Handler").
bool readLinkNodeAttribute(const OdDgXAttribute* xattribute, OdDgLinkNodeRecord& out);

// A new link-node X-attribute with the attribute id and the record's XML.
OdDgDgnLinkNodeXAttributePtr makeLinkNodeAttribute(OdUInt32 attributeId, const OdDgLinkNodeRecord& record);

}  // namespace dgn::links
