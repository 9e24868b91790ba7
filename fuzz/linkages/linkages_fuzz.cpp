// Stored linkages or an X-attribute on outside bytes. The first byte picks the road: even, the rest
// is a raw linkage area split as an element splits it, each linkage (header word first) for the
// creator of its primary id; odd, the next four bytes are a handler id and the rest the
// X-attribute's data for its class.
// What must hold: no crash, no read outside the record, no allocation past what it holds (or the
// 64 MiB cap of compressed text); a linkage once written reads again as the same class and writes
// the same bytes, an X-attribute as soon as it is read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn_module.h"
#include "dgn/dgn.h"
#include "elements/element_general.h"
#include "platform/common/byte_order.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

// The block an element stores for the object, added under its own primary id.
OdBinaryData storedFor(OdDgAttributeLinkage* linkage) {
    OdDgElementPtr element = OdDgLine2d::createObject();
    element->addLinkage(linkage->getPrimaryId(), linkage);
    return dgn::generalImpl(element)->linkageMap().entries().at(0).bytes;
}

// The object made from a block, stored again; null when the element refuses the block its header
// asks for (a proxy of fewer than 4 bytes).
struct Round {
    OdDgAttributeLinkagePtr object;
    OdBinaryData stored;
};
bool round(const OdUInt8* block, OdUInt32 length, OdUInt16 key, Round* out) {
    out->object = dgn::makeLinkage(key, block, length);
    try {
        out->stored = storedFor(out->object);
    } catch (const OdError&) {
        return false;
    }
    return true;
}

// A block the element did not write itself may be shorter than the size its header rounds to (a
// scaled size of 0 takes the rest of the area); once written, it is in the form every later write
// gives: the same class and the same bytes.
void linkage(const OdUInt8* block, OdUInt32 length, OdUInt16 key) {
    Round first, second, third;
    if (!round(block, length, key, &first)) return;
    std::vector<uint8_t> copy(first.stored.begin(), first.stored.end());
    if (!round(copy.data(), static_cast<OdUInt32>(copy.size()), LinkageMap::keyOf(load_le32(copy.data())), &second))
        std::abort();
    copy.assign(second.stored.begin(), second.stored.end());
    if (!round(copy.data(), static_cast<OdUInt32>(copy.size()), LinkageMap::keyOf(load_le32(copy.data())), &third))
        std::abort();
    if (third.object->isA() != second.object->isA()) std::abort();
    if (dgn::firstDifference(second.stored, third.stored) >= 0) std::abort();
}

// The linkages of a raw linkage area as an element keeps them: each one whole, as long as its
// header word says; each on an exact-size copy, so that a read past it is one past the allocation.
void linkageArea(const std::vector<uint8_t>& area) {
    LinkageMap map;
    map.setRawData(area.data(), area.size());
    for (const LinkageMap::Entry& e : map.entries()) {
        std::vector<uint8_t> block(e.bytes.begin(), e.bytes.end());
        linkage(block.data(), static_cast<OdUInt32>(block.size()), e.key);
    }
}

void xattribute(OdUInt32 handler, const std::vector<uint8_t>& data) {
    OdDgXAttributeSet::Record record;
    record.handlerId = handler;
    record.xAttrData.resize(static_cast<int>(data.size()));
    for (size_t i = 0; i < data.size(); ++i) record.xAttrData[static_cast<int>(i)] = data[i];
    OdDgXAttributePtr first = dgn::makeXAttribute(record);
    record.xAttrData = first->getData();
    OdDgXAttributePtr again = dgn::makeXAttribute(record);
    if (again->isA() != first->isA()) std::abort();
    if (dgn::firstDifference(record.xAttrData, again->getData()) >= 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        linkageArea(std::vector<uint8_t>(data + 1, data + size));
        return 0;
    }
    if (size < 5) return 0;
    xattribute(load_le32(data + 1), std::vector<uint8_t>(data + 5, data + size));
    return 0;
}
