// Link sets: the tree joined from the node X-attributes and written back only when changed.

#include <set>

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
    loaded_ = false;
    nodes.clear();
    savedNodes.clear();
    return OdDgApplicationDataImpl::readData(filer);
}

void OdDgLinkSetImpl::load() const {
    if (loaded_) return;
    loaded_ = true;
    OdDgXAttributePtrArray list;
    getXAttributesByHandler(kLinkNodeHandler, list);
    std::vector<OdDgLinkNodeEntry> entries;
    for (const OdDgXAttributePtr& x : list) {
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
        OdDgLinkNodePtr copy;
        n->clone(copy);
        savedNodes.push_back(copy);
    }
}

bool OdDgLinkSetImpl::changed() const {
    if (!loaded_) return false;
    if (name != savedName || nodes.size() != savedNodes.size()) return true;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!savedNodes[i]->isEqual(nodes[i])) return true;
    return false;
}

void OdDgLinkSetImpl::save() {
    struct Out {
        OdDgLinkNodeRecord record;
        OdUInt32 id;
    };
    std::vector<Out> out;
    OdDgLinkNodePtr root(new OdDgFolderLinkNode);
    root->setName(name);
    out.push_back({{root, 0, {}}, 1});
    // Breadth first: the queue holds positions in out of folders still to number.
    std::vector<size_t> queue;
    std::set<const OdDgLinkNode*> seen;
    OdUInt32 next = 2;
    auto place = [&](size_t parent, const OdDgLinkNodePtr& node) {
        if (!node || !seen.insert(node.get()).second) return;  // a node met again is written once
        out.push_back({{node, static_cast<OdInt32>(out[parent].id), {}}, next});
        out[parent].record.childIds.push_back(next++);
        if (node->getType() == OdDgLinkNode::kFolder) queue.push_back(out.size() - 1);
    };
    for (const OdDgLinkNodePtr& n : nodes) place(0, n);
    for (size_t q = 0; q < queue.size(); ++q) {
        const auto* folder = static_cast<const OdDgFolderLinkNode*>(out[queue[q]].record.node.get());
        for (OdUInt32 j = 0; j < folder->getChildCount(); ++j) place(queue[q], folder->getChild(j));
    }
    removeXAttributes(kLinkNodeHandler);
    for (const Out& o : out) {
        OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
        x->setXAttrId(o.id);
        x->setXmlString(dgn::linkNodeToXml(o.record));
        addXAttribute(kLinkNodeHandler, x.get());
    }
}

void OdDgLinkSetImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    if (changed()) save();
    OdDgApplicationDataImpl::prepareHeaderForWrite(linkageOffset, recordSize);
}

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
