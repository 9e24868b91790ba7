#pragma once
// The id map of a clone: for every source element id the id of its copy, with two flags per
// pair. The pair lives in the source id's record (its flag word); the copy's id is kept by the
// map beside it, because the record's bit 17 already marks a redirection target in this system.
// One id belongs to at most one map at a time, and a map clears what it set when it goes.

#include <unordered_map>
#include <vector>

#include "../classes/rx_family.h"
#include "cadkit/wide_string.h"
#include "../elements/element_id.h"

class OdDgDatabase;

namespace dgn::mapflags {
constexpr OdUInt32 kListed = 0x01000000;
constexpr OdUInt32 kMapped = 0x02000000;
constexpr OdUInt32 kOwnerTranslated = 0x04000000;
constexpr OdUInt32 kCloned = 0x08000000;
constexpr OdUInt32 kAll = kListed | kMapped | kOwnerTranslated | kCloned;
}  // namespace dgn::mapflags

// One pair: the source id (key), its copy (value) and the two flags.
struct OdDgIdPair {
    OdDgIdPair() = default;
    explicit OdDgIdPair(const OdDgElementId& k, const OdDgElementId& v = OdDgElementId(), bool c = false,
                        bool o = false)
        : key(k), value(v), isCloned(c), isOwnerXlated(o) {}
    OdDgElementId key;
    OdDgElementId value;
    bool isCloned = false;
    bool isOwnerXlated = false;
};

// A table record a copy named, as the destination gives it: merged with a record of the same
// name, or cloned into the destination's table. Its number in the source and in the destination;
// a line style definition, which has none, by its handles.
struct OdDgPlacedRecord {
    OdString table;
    OdString name;
    OdUInt64 from = 0;
    OdUInt64 to = 0;
    bool merged = false;
};

class OdDgIdMappingIter;
typedef OdSmartPtr<OdDgIdMappingIter> OdDgIdMappingIterPtr;

class OdDgIdMapping : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgIdMapping, OWN)
    // 21 for a null key.
    virtual void assign(const OdDgIdPair& pair) = 0;
    // Fills the pair of its key; false when the key is not mapped.
    virtual bool compute(OdDgIdPair& pair) const = 0;
    virtual bool del(const OdDgElementId& key) = 0;
    virtual OdDgIdMappingIterPtr newIterator() = 0;
    // The source database while none is set.
    virtual OdDgDatabase* destinationDb() const = 0;
    virtual void setDestinationDb(OdDgDatabase* db) = 0;
    virtual OdDgDatabase* sourceDb() const = 0;
    virtual int cloneContext() const = 0;
    virtual int duplicateRecordMode() const = 0;
};
typedef OdSmartPtr<OdDgIdMapping> OdDgIdMappingPtr;

class OdDgIdMappingIter : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgIdMappingIter, IFACE)
    virtual void start() = 0;
    virtual bool getMap(OdDgIdPair& pair) = 0;
    // 145 past the end.
    virtual void next() = 0;
    virtual bool done() = 0;
};

class OdDgIdMappingImpl : public OdDgIdMapping {
public:
    ODDG_RX_FAMILY(OdDgIdMappingImpl, COUNTED)
    OdDgIdMappingImpl() = default;
    ~OdDgIdMappingImpl() override;

    void assign(const OdDgIdPair& pair) override;
    bool compute(OdDgIdPair& pair) const override;
    bool del(const OdDgElementId& key) override;
    OdDgIdMappingIterPtr newIterator() override;
    OdDgDatabase* destinationDb() const override;
    void setDestinationDb(OdDgDatabase* db) override;
    OdDgDatabase* sourceDb() const override;
    int cloneContext() const override { return cloneContext_; }
    int duplicateRecordMode() const override { return duplicateRecordMode_; }

    // What the driver binds once: the source database (holding it), the clone context, the kind.
    void setSourceDb(OdDgDatabase* db);
    void setCloneContext(int context) { cloneContext_ = context; }
    void setDuplicateRecordMode(int mode) { duplicateRecordMode_ = mode; }
    int cloneKind() const { return cloneKind_; }
    void setCloneKind(int kind) { cloneKind_ = kind; }

    const std::vector<OdDbStub*>& records() const { return records_; }
    // The table records the translation placed, in order of first use.
    std::vector<OdDgPlacedRecord>& placedRecords() { return placed_; }

private:
    int cloneContext_ = 8;
    int duplicateRecordMode_ = 1;
    int cloneKind_ = 0;
    // Held so that the records listed below outlive the map.
    OdRxObjectPtr source_;
    OdRxObjectPtr destination_;
    std::vector<OdDbStub*> records_;
    std::unordered_map<OdDbStub*, OdDbStub*> values_;
    std::vector<OdDgPlacedRecord> placed_;
};
typedef OdSmartPtr<OdDgIdMappingImpl> OdDgIdMappingImplPtr;

class OdDgIdMappingIterImpl : public OdDgIdMappingIter {
public:
    ODDG_RX_FAMILY(OdDgIdMappingIterImpl, IFACE)
    explicit OdDgIdMappingIterImpl(OdDgIdMappingImpl* map) : map_(map) {}
    void start() override;
    bool getMap(OdDgIdPair& pair) override;
    void next() override;
    bool done() override;

private:
    void settle();
    OdSmartPtr<OdDgIdMappingImpl> map_;
    std::size_t at_ = 0;
    OdDbStub* current_ = nullptr;
};
