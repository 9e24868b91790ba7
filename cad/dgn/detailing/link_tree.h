#pragma once
// An element's design links: the tree of link nodes that the element keeps as one link-node
// X-attribute (handler 0x56F50000) per node. The root X-attribute is a folder that stands for the
// tree; its children are the element's top-level links. Reading joins the nodes into folders by
// their ids; writing numbers them again from the root's 1, breadth first.
//
// This is what a detailing symbol (or any element) uses to hold links: read them after a load or
// a copy, keep copies to compare, and write them back only when they changed.

#include <vector>

#include "cells/link_nodes.h"

class CDGElementGeneral;
class OdDgElement;

namespace dgn::links {

constexpr OdUInt32 kLinkNodeHandler = 0x56F50000u;

// What an element's link-node X-attributes carry.
struct ElementLinks {
    // False when no X-attribute holds a root (a node with a parent id below 10000): the element
    // has no link tree, and links is empty.
    bool found = false;
    OdString rootName;
    // The top-level links; the nodes are the ones read, folders with their children attached.
    std::vector<OdDgLinkNodePtr> links;
};

// A fresh read each call: nothing is appended to an earlier result. Ids that cycle or repeat
// attach a node once; folders nested deeper than dgn::kMaxLinkDepth keep no children (a warning
// says so); X-attributes that are no XML or hold no node are passed over.
ElementLinks readElementLinks(const CDGElementGeneral& element);
ElementLinks readElementLinks(const OdDgElement* element);

// Replaces every link-node X-attribute of the element by the records of the tree (root 1 named
// rootName, the links 2, 3, ..., folders' children after them breadth first). An empty list
// leaves no link-node X-attribute at all.
void writeElementLinks(CDGElementGeneral& element, const std::vector<OdDgLinkNodePtr>& links,
                       const OdString& rootName = OdString());
void writeElementLinks(OdDgElement* element, const std::vector<OdDgLinkNodePtr>& links,
                       const OdString& rootName = OdString());

// Deep copies: no node is shared between the lists (an empty pointer stays empty).
std::vector<OdDgLinkNodePtr> cloneLinks(const std::vector<OdDgLinkNodePtr>& links);
// Same count and each link isEqual the one at the same place (two empty lists are equal).
bool linksEqual(const std::vector<OdDgLinkNodePtr>& a, const std::vector<OdDgLinkNodePtr>& b);

}  // namespace dgn::links
