// Link sets: the tree joined from the node X-attributes and written back only when changed.

#include "cells/templates.h"
#include "linkages/xml_xattributes.h"

namespace {
constexpr OdUInt32 kLinkNodeHandler = 0x56F50000u;
}  // namespace

OdDgLinkSetImpl::OdDgLinkSetImpl() {
    setApplicationSignature(0x5842);
    setApplicationBlock(OdBinaryData{1, 0, 0, 0, 0, 0});
}

OdResult OdDgLinkSetImpl::readData(OdDgFiler* filer) {
    // Dropping the flag makes the next load() rebuild the tree from the attributes just read;
    // until then changed() answers false.
    loaded_ = false;
    nodes.clear();
    savedNodes.clear();
    return OdDgApplicationDataImpl::readData(filer);
}

void OdDgLinkSetImpl::load() const {
    if (loaded_) return;
    // Set before the tree is built, so a later load() returns at once and edits made to name and
    // nodes are not overwritten.
    loaded_ = true;
    OdDgXAttributePtrArray list;
    getXAttributesByHandler(kLinkNodeHandler, list);
    std::vector<OdDgLinkNodeEntry> entries;
    for (const OdDgXAttributePtr& x : list) {
        // Attributes of another class, XML that does not parse and records without a node are
        // skipped, so none of them reaches the tree.
        const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
        if (!xml) continue;
        OdDgLinkNodeEntry e;
        e.attributeId = x->getXAttrId();
        if (dgn::parseLinkNodeXml(xml->getXmlString(), e.record) && e.record.node) entries.push_back(e);
    }
    const OdDgLinkSetTree tree = dgn::joinLinkSet(entries);
    name = savedName = tree.name;
    nodes = tree.nodes;
    savedNodes.clear();
    for (const OdDgLinkNodePtr& n : nodes) {
        // The saved list holds clones because getNode() hands out the live nodes; with shared
        // pointers an edited node would be compared with itself and the edit missed.
        OdDgLinkNodePtr copy;
        n->clone(copy);
        savedNodes.push_back(copy);
    }
}

bool OdDgLinkSetImpl::changed() const {
    // The OdDgLinkSet methods load before they read or edit, so an unloaded set holds no edits of
    // theirs and its stored attributes stay as they are.
    if (!loaded_) return false;
    // The size test also keeps savedNodes[i] in the loop below within range.
    if (name != savedName || nodes.size() != savedNodes.size()) return true;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!savedNodes[i]->isEqual(nodes[i])) return true;
    return false;
}

void OdDgLinkSetImpl::save() {
    const std::vector<OdDgLinkNodeEntry> out = dgn::linkTreeRecords(name, nodes);
    // The old node attributes go first; otherwise the record of a deleted node would remain beside
    // the new ones.
    removeXAttributes(kLinkNodeHandler);
    for (const OdDgLinkNodeEntry& o : out) {
        OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
        x->setXAttrId(o.attributeId);
        x->setXmlString(dgn::linkNodeToXml(o.record));
        addXAttribute(kLinkNodeHandler, x.get());
    }
}

void OdDgLinkSetImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    if (changed()) save();
    OdDgApplicationDataImpl::prepareHeaderForWrite(linkageOffset, recordSize);
}

// The comma operator runs load() first and then yields the name.
OdString OdDgLinkSet::getName() const { return (links()->load(), links()->name); }
void OdDgLinkSet::setName(const OdString& name) {
    assertWriteEnabled();
    links()->load();
    links()->name = name;
}
OdUInt32 OdDgLinkSet::getNodeCount() const {
    links()->load();
    return static_cast<OdUInt32>(links()->nodes.size());
}
OdDgLinkNodePtr OdDgLinkSet::getNode(OdUInt32 index) const {
    links()->load();
    if (index >= links()->nodes.size()) throw OdError(eInvalidIndex);
    return links()->nodes[index];
}
void OdDgLinkSet::addNode(const OdDgLinkNodePtr& node) {
    assertWriteEnabled();
    links()->load();
    links()->nodes.push_back(node);
}
void OdDgLinkSet::deleteNode(OdUInt32 index) {
    assertWriteEnabled();
    links()->load();
    if (index >= links()->nodes.size()) throw OdError(eInvalidIndex);
    links()->nodes.erase(links()->nodes.begin() + index);
}
