/*
 * Writes handles as hexadecimal text and maps each handle to its stub. Stubs are made and freed
 * through the factory, and clear() empties the map. largest_ follows the highest handle stored or
 * given out, so nextHandle() stays above them all.
 */
#include "cadkit/db_stub.h"

#include <limits>
#include <new>

#include "cadkit/errors.h"

OdString OdDbHandle::ascii() const {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    // Sixteen digits at most; the loop stores the lowest first, 0x1A5 as 5, A, 1.
    OdChar text[17];
    int n = 0;
    OdUInt64 v = value_;
    do {
        text[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    OdString s;
    for (int i = n - 1; i >= 0; --i) s += text[i];
    return s;
}

OdDbStub* OdDbStubFactory::createStub(OdDbHandle handle, OdDbBaseDatabase* db) { return new OdDbStub(handle, db); }

void OdDbStubFactory::freeStub(OdDbStub* stub) { delete stub; }

namespace cadkit {

OdDbStub* HandleMap::find(OdDbHandle handle) const {
    if (handle.isNull()) return nullptr;
    const auto it = stubs_.find(handle);
    return it == stubs_.end() ? nullptr : it->second;
}

OdDbStub* HandleMap::create(OdDbHandle handle, OdDbBaseDatabase* db) {
    if (handle.isNull()) throw OdError(eInvalidInput);
    if (stubs_.count(handle)) throw OdError(eDuplicateKey);
    OdDbStub* stub = factory_.createStub(handle, db);
    if (!stub) throw OdError(eOutOfMemory);
    try {
        stubs_.emplace(handle, stub);
    } catch (...) {
        // The map did not take the stub, so it would leak.
        factory_.freeStub(stub);
        throw;
    }
    if (handle > largest_) largest_ = handle;
    return stub;
}

OdDbHandle HandleMap::nextHandle() {
    if (largest_ == std::numeric_limits<OdUInt64>::max()) throw OdError(eInvalidInput);
    return OdDbHandle(++largest_);
}

void HandleMap::clear() {
    // Moved out first, so the map is already empty while stubs are freed.
    auto stubs = std::move(stubs_);
    stubs_.clear();
    largest_ = 0;
    for (auto& entry : stubs) factory_.freeStub(entry.second);
}

}  // namespace cadkit
