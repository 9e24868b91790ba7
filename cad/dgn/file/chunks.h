#pragma once
// Chunks: each stream of a V8 design file held in memory as one named byte array. Zip chunks keep
// a fixed number of leading bytes as stored and inflate the rest; element chunks index their
// element records; X-attribute chunks hold the X-attribute sets of their element chunk.

#include <unordered_map>

#include "ole2_storage.h"
#include "xattribute_set.h"

class OdDgChunk : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgChunk, IFACE)
};

class OdDgBaseChunk;
typedef OdSmartPtr<OdDgBaseChunk> OdDgBaseChunkPtr;

class OdDgBaseChunk : public OdDgChunk {
public:
    ODDG_RX_FAMILY(OdDgBaseChunk, IFACE)
    virtual OdString getName() const { return name_; }
    virtual void setName(const OdString& name) { name_ = name; }
    virtual const OdUInt8* data() const { return data_.getPtr(); }
    virtual OdUInt32 size() const { return static_cast<OdUInt32>(data_.size()); }
    // Grows the data to offset + n when shorter, then reads n bytes from the stream at offset.
    virtual void readFrom(OdUInt32 offset, OdStreamBuf* stream, OdUInt32 n);
    // Grows the data to offset + n when shorter, then copies n bytes from source when given.
    virtual OdResult setBytes(OdUInt32 offset, const void* source, OdUInt32 n);
    // The whole stream into the data; a null stream throws OdError(eInvalidInput), a stream that
    // cannot deliver all of its bytes throws from the stream.
    virtual OdResult load(OdDgOle2Stream* stream);
    // Writes the chunk's stored form to the stream; a null stream is OdError(eInvalidInput).
    virtual OdResult save(OdDgOle2Stream* stream);
    virtual void setPartner(OdDgBaseChunk* chunk) { partner_ = chunk; }
    virtual OdDgBaseChunkPtr partner() const { return partner_; }
    // Sets the data length; new bytes are 0.
    virtual OdResult resize(OdUInt32 n);

    // What the last load returned (eOk before any).
    OdResult loadResult() const { return loadResult_; }

protected:
    explicit OdDgBaseChunk(const OdString& name = OdString()) : name_(name) {}
    OdString name_;
    OdBinaryData data_;
    OdDgBaseChunkPtr partner_;
    OdResult loadResult_ = eOk;
};

// Chunks inflate to at most this many bytes; a larger one loads as eOutOfMemory, kept as stored.
constexpr OdUInt32 kDgnMaxInflatedChunk = 64u * 1024 * 1024;

class OdDgZipChunk : public OdDgBaseChunk {
public:
    ODDG_RX_FAMILY(OdDgZipChunk, IFACE)
    static OdSmartPtr<OdDgZipChunk> createObject(const OdString& name, OdUInt32 headerLength);
    OdUInt32 headerLength() const { return headerLength_; }
    // Stored bytes, then the part after the header inflated; a zlib failure (or more than
    // kDgnMaxInflatedChunk bytes) answers eOutOfMemory and leaves the stored bytes.
    OdResult load(OdDgOle2Stream* stream) override;
    // The header bytes as they are, then one zlib stream of the rest (nothing more for data no
    // longer than the header; a chunk shorter than its header is written as its data). When
    // deflation fails only the header is written and the answer is eOutOfMemory. A chunk whose
    // load did not inflate is written back as it was stored.
    OdResult save(OdDgOle2Stream* stream) override;

protected:
    OdDgZipChunk(const OdString& name, OdUInt32 headerLength) : OdDgBaseChunk(name), headerLength_(headerLength) {}
    OdUInt32 headerLength_;
};

class OdDgElementChunk : public OdDgZipChunk {
public:
    ODDG_RX_FAMILY(OdDgElementChunk, IFACE)
    static OdSmartPtr<OdDgElementChunk> createObject(const OdString& name);
    // The zip load, then the record index.
    OdResult load(OdDgOle2Stream* stream) override;
    // The record count stored at offset 0 (0 for a chunk shorter than 4 bytes).
    OdUInt32 storedCount() const;
    const OdArray<OdUInt32>& recordOffsets() const { return index_; }
    OdUInt32 numRecords() const { return static_cast<OdUInt32>(index_.size()); }
    // Rebuilds the index from the data: records from offset 16, each 4 + 2W bytes long (W the u32
    // at its offset 8), as many as the stored count names while each starts with a zero word and
    // ends within the data.
    void buildIndex();
    // The 16-byte header of an empty chunk at offset 0: count 0, format 2, the chunk's number
    // (the decimal digits after the name's first character, 0 when there are none), count 0. A
    // number past 32 bits is OdError(eInvalidInput): it would be stored as another chunk's.
    void initializeHeader();
    // Appends `recordCount` whole element records (bytes back to back, as dgn::writeRecord lays
    // them out) and hands `sets` to the partner X-attribute chunk. An empty chunk first gets its
    // header (initializeHeader). The counts at 0 and 12 grow by recordCount and the index by the
    // walk. Records that do not walk exactly to the end of `bytes` as the load walks them (each
    // starting with a zero word), a count that disagrees, or a chunk whose last record does not
    // end its data throw OdError(eInvalidInput) and leave the chunk unchanged; so do sets without
    // a partner X-attribute chunk (OdError(eNullObjectPointer)).
    void appendRecords(const OdUInt8* bytes, OdUInt32 size, OdUInt32 recordCount,
                       const OdArray<OdDgXAttributeSetPtr>& sets);

protected:
    explicit OdDgElementChunk(const OdString& name) : OdDgZipChunk(name, 16) {}
    OdArray<OdUInt32> index_;
};
typedef OdSmartPtr<OdDgElementChunk> OdDgElementChunkPtr;

class OdDgXAttributeChunk : public OdDgZipChunk {
public:
    ODDG_RX_FAMILY(OdDgXAttributeChunk, IFACE)
    static OdSmartPtr<OdDgXAttributeChunk> createObject(const OdString& name);
    // The zip load, then the sets; data that ends inside a set throws.
    OdResult load(OdDgOle2Stream* stream) override;
    // The data rebuilt from the sets (count, 2, 0, count, then each set followed by the word 1),
    // then the zip save; with no sets exactly the 16 header bytes.
    OdResult save(OdDgOle2Stream* stream) override;
    OdDgXAttributeSetPtr findSet(OdUInt64 elementHandle) const;
    void addSet(OdDgXAttributeSet* set);
    const OdArray<OdDgXAttributeSetPtr>& sets() const { return sets_; }
    OdUInt32 version = 2;
    OdUInt32 reserved = 0;
    OdUInt32 countAgain = 0;

protected:
    explicit OdDgXAttributeChunk(const OdString& name) : OdDgZipChunk(name, 16) {}
    OdArray<OdDgXAttributeSetPtr> sets_;
    std::unordered_map<OdUInt64, OdUInt32> byHandle_;
};
typedef OdSmartPtr<OdDgXAttributeChunk> OdDgXAttributeChunkPtr;

class OdCmColorBase;
// The chunk writer's colour order: by the 32-bit colour value, unsigned.
bool isColorValueLess(const OdCmColorBase& a, const OdCmColorBase& b);

// An empty chunk of the class its stream name calls for, in an ordinary block or in an
// X-attribute block.
OdDgBaseChunkPtr createChunkFor(const OdString& name);
OdDgBaseChunkPtr createXAttributeChunkFor(const OdString& name);
