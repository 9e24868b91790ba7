/*
 * Moves an element's design links between its X-attributes and a tree in memory. Reading collects
 * the link-node attributes that parse as flat entries, each with its attribute id, and joinLinkSet
 * turns the list into a named tree. Writing runs the other way: linkTreeRecords flattens the tree
 * into numbered records, and each becomes one attribute. The OdDgElement overloads find the
 * general implementation and forward to these.
 */
#include "link_tree.h"

#include "elements/element_general.h"
#include "link_xml.h"

namespace dgn::links {

ElementLinks readElementLinks(const CDGElementGeneral& element) {
    OdDgXAttributePtrArray list;
    element.getXAttributesByHandler(kLinkNodeHandler, list);
    std::vector<OdDgLinkNodeEntry> entries;
    for (const OdDgXAttributePtr& x : list) {
        OdDgLinkNodeEntry e;
        e.attributeId = x->getXAttrId();
        // A skipped attribute's id is missing from the join, so a folder that lists it simply
        // lacks that child.
        if (readLinkNodeAttribute(x.get(), e.record)) entries.push_back(std::move(e));
    }
    const OdDgLinkSetTree tree = dgn::joinLinkSet(entries);
    ElementLinks out;
    out.found = tree.loaded;
    out.rootName = tree.name;
    out.links = tree.nodes;
    return out;
}

ElementLinks readElementLinks(const OdDgElement* element) {
    const CDGElementGeneral* general = element ? dgn::generalImpl(element) : nullptr;
    return general ? readElementLinks(*general) : ElementLinks();
}

void writeElementLinks(CDGElementGeneral& element, const std::vector<OdDgLinkNodePtr>& links,
                       const OdString& rootName) {
    // Removed before the empty check and before adding, since the new ids start again at 1 and
    // would repeat old ones.
    element.removeXAttributes(kLinkNodeHandler);
    if (links.empty()) return;
    for (const OdDgLinkNodeEntry& e : dgn::linkTreeRecords(rootName, links))
        element.addXAttribute(kLinkNodeHandler, makeLinkNodeAttribute(e.attributeId, e.record).get());
}

void writeElementLinks(OdDgElement* element, const std::vector<OdDgLinkNodePtr>& links, const OdString& rootName) {
    if (!element) return;
    CDGElementGeneral* general = dgn::generalImpl(element);
    if (!general) throw OdError(eNotApplicable);
    element->assertWriteEnabled();
    writeElementLinks(*general, links, rootName);
}

std::vector<OdDgLinkNodePtr> cloneLinks(const std::vector<OdDgLinkNodePtr>& links) {
    std::vector<OdDgLinkNodePtr> out;
    out.reserve(links.size());
    for (const OdDgLinkNodePtr& n : links) {
        OdDgLinkNodePtr copy;
        if (n) n->clone(copy);
        out.push_back(copy);
    }
    return out;
}

bool linksEqual(const std::vector<OdDgLinkNodePtr>& a, const std::vector<OdDgLinkNodePtr>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            // At least one side is empty here, so the pointers match only when both are.
            if (a[i].get() != b[i].get()) return false;
            continue;
        }
        if (!a[i]->isEqual(b[i])) return false;
    }
    return true;
}

}  // namespace dgn::links
