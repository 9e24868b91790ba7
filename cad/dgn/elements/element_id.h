#pragma once
// Element ids: a reference to an id record (the kit's OdDbStub) in a database's handle map, the
// flag bits the DGN code keeps in the records, redirection between records, and the stub factory
// every DGN handle map makes and frees its records with.

#include "cadkit/db_stub.h"
#include "cadkit/rx_object.h"

class OdDgElement;
class OdDgDatabase;
typedef OdSmartPtr<OdDgElement> OdDgElementPtr;

namespace OdDg {
// How an element is opened. Notify implies write, write implies read.
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
}  // namespace OdDg

namespace dgn::stubflags {
constexpr OdUInt32 kErased = 0x2;
constexpr OdUInt32 kRedirected = 0x100;
// An extension of the first kind comes first in the chain.
constexpr OdUInt32 kFirstExtension = 0x10000;
// An extension holding another record: the target of a redirection.
constexpr OdUInt32 kRecordExtension = 0x20000;
// The only extension sits in the extension link itself (no chain).
constexpr OdUInt32 kInlineExtension = 0x800000;
// The record's object is gone (an open found none, or it was dropped).
constexpr OdUInt32 kNoObject = 0x10000000;
// The object slot holds an object that is asked for its element interface.
constexpr OdUInt32 kForeignObject = 0x20000000;
constexpr OdUInt32 kForeignObject2 = 0x80000000;
constexpr OdUInt32 kModelLoaded = 0x40000000;
}  // namespace dgn::stubflags

// One node of a record's extension chain.
struct OdDgStubExtension {
    void* value = nullptr;
    OdDgStubExtension* next = nullptr;
};

class OdDgElementId {
public:
    OdDgElementId() = default;
    OdDgElementId(OdDbStub* record) : record_(record) {}

    bool isNull() const { return record_ == nullptr; }
    bool isNotNull() const { return record_ != nullptr; }
    // The null id counts as erased; so does a record that is erased or whose object is gone.
    bool isErased() const;
    // Records of one database compare by identity; across databases their redirection targets do.
    bool compare(const OdDgElementId& other) const;
    bool isNotEqual(const OdDgElementId& other) const { return !compare(other); }
    bool operator==(const OdDgElementId& other) const { return compare(other); }
    bool operator!=(const OdDgElementId& other) const { return !compare(other); }

    OdDgDatabase* database() const;
    OdRxObject* databaseObject() const;
    // The handle of the resolved record; 0 for the null id and for a redirection without target.
    const OdDbHandle& getHandle() const;

    // The element in `mode`, or null when it cannot be opened (null id, erased without
    // `openErased`, no object, or an open the element or its object overrule refused).
    OdDgElementPtr openElement(OdDg::OpenMode mode = OdDg::kForRead, bool openErased = false) const;
    // The same, throwing 21 for the null id, 89 when erased elements were to be opened, else 88.
    OdDgElementPtr openElementOrThrow(OdDg::OpenMode mode = OdDg::kForRead, bool openErased = false) const;

    // Lets go of an object that someone else still holds (the record stops holding it; an element
    // whose id this is forgets its id and database). A record that is its object's only holder
    // keeps it.
    void detachObject() const;
    // Marks the object gone, then detaches it.
    void dropObject() const;
    // Makes `element` the record's object and the record the element's id.
    void bindObject(OdDgElement* element) const;

    OdDbStub* stub() const { return record_; }
    operator OdDbStub*() const { return record_; }

    static const OdDgElementId kNull;

private:
    OdDbStub* record_ = nullptr;
};

namespace dgn {

// The record a redirected record stands for (itself when not redirected); null when a redirected
// record has no target extension.
OdDbStub* resolveRecord(OdDbStub* record);
// Redirects `record` to `target`: the target kept inline in the extension link, or in a chain
// node behind an extension of the first kind when `behindFirstExtension`.
void setRedirection(OdDbStub* record, OdDbStub* target, bool behindFirstExtension = false);
// Frees a record's extension chain (an inline extension is no chain) and clears its flags.
void freeExtensions(OdDbStub* record);

}  // namespace dgn

// The records of DGN databases: freeing one first detaches an element whose id it is, so that an
// element that outlives its database forgets both, then frees the extension chain.
class OdDgStubFactory : public OdDbStubFactory {
public:
    OdDbStub* createStub(OdDbHandle handle, OdDbBaseDatabase* db) override;
    void freeStub(OdDbStub* stub) override;
};
