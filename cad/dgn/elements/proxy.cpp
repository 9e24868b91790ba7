#include "proxy.h"

namespace {
template <class Impl>
const Impl& implOf(const OdDgElement* element) {
    return static_cast<const Impl&>(*element->impl());
}
}  // namespace

void OdDgProxyElement::getData(OdBinaryData& out) const { out = implOf<CDGElementUnknown>(this).rawBody(); }

void OdDgComplexProxyElement::getData(OdBinaryData& out) const {
    out = implOf<CDGElementComplexUnknown>(this).rawBody();
}

namespace dgn {
const OdBinaryData* rawBodyOf(const OdDgElement* element) {
    if (!element) return nullptr;
    if (const auto* simple = dynamic_cast<const CDGElementUnknown*>(element->impl())) return &simple->rawBody();
    if (const auto* complex = dynamic_cast<const CDGElementComplexUnknown*>(element->impl()))
        return &complex->rawBody();
    return nullptr;
}
}  // namespace dgn
