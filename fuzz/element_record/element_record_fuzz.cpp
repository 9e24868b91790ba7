// One V8 element record on outside bytes: the element made for it (its class, or a proxy when
// none has the pair or only a proxy keeps every byte), read, written back and read again.
// What must hold: no crash, no read outside the record; a failure is an OdError; a record that
// reads writes out one that reads again and writes out the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cadkit/rx_init.h"
#include "dgn/dgn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cadkit::initialize();
    cadkit::registerStaticModules(dgn::kStaticModules);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    // The module goes before the kit's classes and the objects it attached to them.
    std::atexit([] {
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the record is one past the allocation.
    std::vector<uint8_t> copy(data, data + size);
    OdBinaryData first;
    try {
        OdDgElementPtr element = dgn::loadElementRecord(copy.data(), copy.size());
        OdDgAttributeLinkagePtrArray linkages;
        element->getLinkages(linkages);
        first = dgn::writeElementRecord(element);
    } catch (const OdError&) {
        return 0;
    }
    OdDgElementPtr again = dgn::loadElementRecord(first.getPtr(), first.size());
    const OdBinaryData second = dgn::writeElementRecord(again);
    if (dgn::firstDifference(first, second) >= 0) std::abort();
    return 0;
}
