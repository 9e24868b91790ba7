// One stored linkage or X-attribute on outside bytes. The first byte picks the road: even, the
// rest is one linkage (header word first) for the creator of its primary id; odd, the next four
// bytes are a handler id and the rest the X-attribute's data for its class.
// What must hold: no crash, no read outside the record, no allocation past what it holds (or the
// 64 MiB cap of compressed text); an object written back reads again as one that writes the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cadkit/rx_init.h"
#include "dgn/dgn.h"
#include "elements/element_general.h"
#include "platform/common/byte_order.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cadkit::initialize();
    cadkit::registerStaticModules(dgn::kStaticModules);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    std::atexit([] {
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    });
    return 0;
}

namespace {

// The block an element stores for the object, added under its own primary id.
OdBinaryData storedFor(OdDgAttributeLinkage* linkage) {
    OdDgElementPtr element = OdDgLine2d::createObject();
    element->addLinkage(linkage->getPrimaryId(), linkage);
    return dgn::generalImpl(element)->linkageMap().entries().at(0).bytes;
}

void linkage(const std::vector<uint8_t>& block) {
    const OdUInt16 key = block.size() >= 4 ? LinkageMap::keyOf(load_le32(block.data())) : 0;
    OdDgAttributeLinkagePtr first = dgn::makeLinkage(key, block.data(), static_cast<OdUInt32>(block.size()));
    OdBinaryData written;
    try {
        written = storedFor(first);
    } catch (const OdError&) {
        return;  // a header that fits no block (a proxy of fewer than 4 bytes) is refused, not stored
    }
    std::vector<uint8_t> copy(written.begin(), written.end());
    OdDgAttributeLinkagePtr again =
        dgn::makeLinkage(LinkageMap::keyOf(load_le32(copy.data())), copy.data(), static_cast<OdUInt32>(copy.size()));
    if (again->isA() != first->isA()) std::abort();
    const OdBinaryData rewritten = storedFor(again);
    if (dgn::firstDifference(written, rewritten) >= 0) std::abort();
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
        // An exact-size copy, so that a read past the record is one past the allocation.
        linkage(std::vector<uint8_t>(data + 1, data + size));
        return 0;
    }
    if (size < 5) return 0;
    xattribute(load_le32(data + 1), std::vector<uint8_t>(data + 5, data + size));
    return 0;
}
