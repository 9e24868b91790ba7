/*
 * Gives access to the undecoded bodies of raw-bodied elements and reads such bytes from a filer.
 */
#include "proxy.h"

namespace {
template <class Impl>
const Impl& implOf(const OdDgElement* element) {
    // Unchecked cast: Impl must be the implementation the element was built with.
    return static_cast<const Impl&>(*element->impl());
}
}  // namespace

void OdDgProxyElement::getData(OdBinaryData& out) const { out = implOf<CDGElementUnknown>(this).rawBody(); }

void OdDgComplexProxyElement::getData(OdBinaryData& out) const {
    out = implOf<CDGElementComplexUnknown>(this).rawBody();
}

namespace dgn {
OdBinaryData readRestOfWindow(OdDgFiler* filer) {
    const OdUInt64 length = filer->length();
    // Length 100 at position 36 leaves 64 bytes; a position past the end leaves 0 instead of
    // wrapping around.
    const OdUInt64 position = filer->tell();
    // The window's own length bounds what is allocated.
    const OdUInt64 left = length > position ? length - position : 0;
    // The casts below would cut a larger count to 32 bits.
    if (left > 0xFFFFFFFFull) throw OdError(eInvalidInput);
    OdBinaryData bytes;
    bytes.resize(static_cast<OdUInt32>(left), 0);
    if (left) filer->readBytes(bytes.asArrayPtr(), static_cast<OdUInt32>(left));
    return bytes;
}

const OdBinaryData* rawBodyOf(const OdDgElement* element) {
    if (!element) return nullptr;
    if (const auto* simple = dynamic_cast<const CDGElementUnknown*>(element->impl())) return &simple->rawBody();
    if (const auto* complex = dynamic_cast<const CDGElementComplexUnknown*>(element->impl()))
        return &complex->rawBody();
    return nullptr;
}
}  // namespace dgn
