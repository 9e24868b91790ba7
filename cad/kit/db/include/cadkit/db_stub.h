#pragma once
// Id records: the stub behind every DGN element id, its factory, and the map from handles to
// stubs that each database keeps. A database and its map are used from one thread at a time.

#include <cstddef>
#include <unordered_map>

#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

// A database as the kit sees it: any runtime object (the DGN database derives from OdRxObject).
typedef OdRxObject OdDbBaseDatabase;

// A 64-bit object handle; 0 is the null handle.
class OdDbHandle {
public:
    OdDbHandle() noexcept = default;
    OdDbHandle(OdUInt64 value) noexcept : value_(value) {}

    operator OdUInt64() const noexcept { return value_; }
    bool isNull() const noexcept { return value_ == 0; }
    // Upper-case hexadecimal without leading zeros ("0" for the null handle).
    OdString ascii() const;

private:
    OdUInt64 value_ = 0;
};

// The record behind an id. The flag bits and the extension link belong to the code that uses the
// ids (the DGN database); the kit stores them and never frees the link.
class OdDbStub {
public:
    OdDbStub(OdDbHandle h, OdDbBaseDatabase* db) : handle(h), database(db) {}
    virtual ~OdDbStub() = default;
    OdDbStub(const OdDbStub&) = delete;
    OdDbStub& operator=(const OdDbStub&) = delete;

    OdUInt32 flags = 0;
    void* extension = nullptr;
    OdDbHandle handle;
    OdRxObjectPtr object;  // the object once loaded; released with the stub
    OdDbStub* owner = nullptr;
    OdDbBaseDatabase* database = nullptr;
};

// Makes and frees stubs; a database may hand the map its own, larger records.
class OdDbStubFactory {
public:
    virtual ~OdDbStubFactory() = default;
    virtual OdDbStub* createStub(OdDbHandle handle, OdDbBaseDatabase* db);
    virtual void freeStub(OdDbStub* stub);
};

namespace cadkit {

class HandleMap {
public:
    explicit HandleMap(OdDbStubFactory& factory) : factory_(factory) {}
    ~HandleMap() { clear(); }
    HandleMap(const HandleMap&) = delete;
    HandleMap& operator=(const HandleMap&) = delete;

    // The stub of a handle; null for the null handle and for handles not in the map.
    OdDbStub* find(OdDbHandle handle) const;
    // A new stub through the factory: the null handle is OdError(eInvalidInput) (5), a handle
    // already present OdError(eDuplicateKey) (15).
    OdDbStub* create(OdDbHandle handle, OdDbBaseDatabase* db);
    // One above the largest handle given out so far, by create or by this call (1 in an empty
    // map); the handle counts as given out. OdError(eInvalidInput) once the handles are used up.
    OdDbHandle nextHandle();
    // Frees every stub through the factory and starts the handles again.
    void clear();

    std::size_t size() const { return stubs_.size(); }

private:
    OdDbStubFactory& factory_;
    std::unordered_map<OdUInt64, OdDbStub*> stubs_;
    OdUInt64 largest_ = 0;
};

}  // namespace cadkit
