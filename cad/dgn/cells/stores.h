#pragma once
// Blocks of bytes kept for an application: store headers (type 39) carry a signature, the
// block's size and checksum and its first 1460 bytes; store components (38) carry the rest in
// chunks of 1460 bytes. A cell keeps its B-rep data in store components of its own, the first of
// which (chunk index 0) carries the store words itself.
//
// Store header body: store word, signature, application word, checksum, whole size, size carried
// (32 bits each), then the carried bytes. Store component body: size-or-count, chunk index; when
// the index is 0 five more words (signature, application word, checksum, whole size, own size);
// then the data, then every byte up to the end of the element (kept). Sizes keep their full 32
// bits, and every size and count is checked against the bytes left before anything is read.
//
// Application data (type 66) carries a 16-bit signature and an opaque block: every byte after it.

#include "../elements/complex.h"

namespace dgn {

constexpr OdUInt32 kStoreSignature = 0x64537472;   // 'dStr'
constexpr OdUInt32 kBRepApplication = 0x42526570;  // 'BRep'
constexpr OdUInt32 kStoreChunk = 1460;

// XOR of the bytes as little-endian 32-bit words, then of the 1 to 3 bytes left as a
// little-endian number. 0 for no bytes.
OdUInt32 storeChecksum(const OdUInt8* bytes, OdUInt64 count);
inline OdUInt32 storeChecksum(const OdBinaryData& b) { return storeChecksum(b.getPtr(), b.size()); }

}  // namespace dgn

class EDgnStoreComponent : public CDGElementGeneral {
public:
    EDgnStoreComponent();
    OdResult readData(OdDgFiler* filer) override;
    // The own length first (size-or-count, or own size for chunk 0); chunk 0 without a
    // checksum gets the data's, but one read without goes back without while nothing changed it.
    void writeData(OdDgFiler* filer) const override;
    void dropStoredForms() override { checksumAsStored_ = false; }

    // The data becomes a copy of the bytes; an odd count leaves one zero pad byte after them.
    void setComponentData(const OdUInt8* bytes, OdUInt32 count);
    // The component of a B-rep stream: chunk 0 with the store words and the whole stream.
    void makeBRepStore(const OdBinaryData& stream);

    // The setters the V7 reader converts its DgnStore records through, in its words: data size
    // is the size-or-count word, the form flag the chunk index (0: the long form with the store
    // words), second and third the signature and application word, fifth the own size, long
    // data size the whole size.
    void setDataSize(OdUInt32 v) { sizeOrCount = v; }
    void setFormFlag(OdUInt32 v) { chunkIndex = v; }
    void setSecondValue(OdUInt32 v) { storeSignature = v; }
    void setThirdValue(OdUInt32 v) { applicationWord = v; }
    void setFifthValue(OdUInt32 v) { ownSize = v; }
    void setLongDataSize(OdUInt32 v) { dataSize = v; }
    void setChecksum(OdUInt32 v) { checksum = v; }

    mutable OdUInt32 sizeOrCount = 0;
    OdUInt32 chunkIndex = 0;
    OdUInt32 storeSignature = 0, applicationWord = 0;
    mutable OdUInt32 checksum = 0;
    OdUInt32 dataSize = 0;
    mutable OdUInt32 ownSize = 0;
    OdBinaryData data;
    OdBinaryData trailingBytes;

private:
    bool checksumAsStored_ = false;
};

class OdDgDgnStoreHeaderImpl : public CDGComplexGeneral {
public:
    OdDgDgnStoreHeaderImpl();
    OdResult readData(OdDgFiler* filer) override;
    // As read while the block is unchanged; a replaced block is split into components first.
    void writeData(OdDgFiler* filer) const override;

    // The whole block: the header's chunk and its components' in chunk order (once).
    const OdBinaryData& getData();
    OdUInt64 getDataSize() { return getData().size(); }
    // Replaces the block; it is split again when the header is written.
    void setData(const OdBinaryData& block);
    // Splitting now: the old store components erased, new ones of 1460 bytes added after the
    // header's own chunk, the words set from the block. Done by writing when modified.
    void splitBlock();

    OdInt32 storeWord = 0;
    OdUInt32 storeSignature = dgn::kStoreSignature;
    OdUInt32 applicationWord = dgn::kBRepApplication;
    OdUInt32 checksum = 0;
    OdUInt32 dataSize = 0;
    OdUInt32 firstChunkSize = dgn::kStoreChunk;
    OdBinaryData block;
    OdBinaryData tail;
    bool assembled = false;
    bool modified = false;
};

class OdDgApplicationDataImpl : public CDGElementGeneral {
public:
    OdDgApplicationDataImpl();
    // A body shorter than the signature is kept as read, with a warning, and written back.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdUInt16 getApplicationSignature() const { return signature_; }
    void setApplicationSignature(OdUInt16 signature) { signature_ = signature; }
    const OdBinaryData& getApplicationBlock() const { return block_; }
    void setApplicationBlock(const OdBinaryData& block) { block_ = block; }

private:
    OdUInt16 signature_ = 0;
    OdBinaryData block_;
    bool short_ = false;
};
