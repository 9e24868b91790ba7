#pragma once
// Depth-first walks over the elements of a DOM tree without recursion, so that deeply nested
// documents cannot exhaust the stack.

#include <xercesc/dom/DOMElement.hpp>

#include <string_view>
#include <vector>

namespace svgpolish {

inline bool isNamed(const xercesc::DOMElement* e, std::u16string_view name) {
    return std::u16string_view(e->getTagName()) == name;
}

// Element navigation through the plain node links: the library's own element traversal goes
// through dynamic casts and costs several times as much on large pages.
inline xercesc::DOMElement* asElement(xercesc::DOMNode* n) {
    return n && n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE ? static_cast<xercesc::DOMElement*>(n) : nullptr;
}

inline xercesc::DOMElement* nextElement(xercesc::DOMNode* n) {
    for (n = n->getNextSibling(); n; n = n->getNextSibling())
        if (n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) return static_cast<xercesc::DOMElement*>(n);
    return nullptr;
}

inline xercesc::DOMElement* firstElement(xercesc::DOMNode* parent) {
    xercesc::DOMNode* n = parent->getFirstChild();
    return !n || n->getNodeType() == xercesc::DOMNode::ELEMENT_NODE ? static_cast<xercesc::DOMElement*>(n)
                                                                    : nextElement(n);
}

inline size_t elementChildCount(xercesc::DOMNode* parent) {
    size_t count = 0;
    for (xercesc::DOMElement* c = firstElement(parent); c; c = nextElement(c)) ++count;
    return count;
}

// Calls visit(element) for root and every element below it, an element before its children and
// children in document order. visit may change the element's own children; it returns whether
// the walk goes on into the element's (then current) element children.
template <class Visit>
void walkElements(xercesc::DOMElement* root, Visit&& visit) {
    std::vector<xercesc::DOMElement*> stack{root};
    std::vector<xercesc::DOMElement*> children;
    while (!stack.empty()) {
        xercesc::DOMElement* e = stack.back();
        stack.pop_back();
        if (!visit(e)) continue;
        children.clear();
        for (xercesc::DOMElement* c = firstElement(e); c; c = nextElement(c)) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

}  // namespace svgpolish
