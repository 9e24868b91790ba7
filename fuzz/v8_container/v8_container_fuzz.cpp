// The V8 container loader on outside bytes: the whole block and chunk tree (inflating zip chunks,
// indexing element records, reading X-attribute sets) from a compound file in memory.
// What must hold: no crash, no hang; a load fails only with OdError.
#include <cstdint>
#include <vector>

#include "cadkit/rx_init.h"
#include "dgn/dgn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cadkit::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    auto stream = OdFlatMemStream::createNew(copy.data(), copy.size());
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openOnStream(stream);
    if (!root) return 0;
    try {
        OdDgFilePtr file = OdDgFile::openStorage(root, OdString(u"fuzz.dgn"));
        root = nullptr;
        file->numElements();
    } catch (const OdError&) {
    }
    return 0;
}
