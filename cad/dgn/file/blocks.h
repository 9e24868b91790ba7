#pragma once
// Blocks: each storage of a V8 design file held in memory, with its sub-blocks and chunks in the
// compound file's listing order. The class of a block and of each chunk follows its name.

#include "chunks.h"

// What OdDgElementBlock::addElements takes: the elements to store, one at a time, so that the file
// layer needs nothing of the element classes.
class OdDgElementRecordSource {
public:
    virtual ~OdDgElementRecordSource() = default;
    virtual bool done() const = 0;
    // The current element's records appended to `records` (one per component too) and its
    // X-attribute sets appended to `sets`; answers the number of records written.
    virtual OdUInt32 writeCurrent(OdBinaryData& records, OdArray<OdDgXAttributeSetPtr>& sets) = 0;
    virtual void step() = 0;
};

class OdDgBlock : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgBlock, IFACE)
};

class OdDgBaseBlock;
typedef OdSmartPtr<OdDgBaseBlock> OdDgBaseBlockPtr;

class OdDgBaseBlock : public OdDgBlock {
public:
    ODDG_RX_FAMILY(OdDgBaseBlock, IFACE)
    static OdDgBaseBlockPtr createObject(const OdString& name);

    virtual OdString getName() const { return name_; }
    virtual void setName(const OdString& name) { name_ = name; }
    virtual OdUInt32 numBlocks() const { return static_cast<OdUInt32>(blocks_.size()); }
    // An index at or past the count throws OdError(eInvalidIndex).
    virtual OdDgBaseBlockPtr getBlockAt(OdUInt32 index) const;
    // The first sub-block of exactly this name (case counts), or null.
    virtual OdDgBaseBlockPtr findBlock(const OdString& name) const;
    virtual OdUInt32 numChunks() const { return static_cast<OdUInt32>(chunks_.size()); }
    virtual OdDgBaseChunkPtr getChunkAt(OdUInt32 index) const;
    virtual OdDgBaseChunkPtr findChunk(const OdString& name) const;
    // Null throws OdError(eNullObjectPointer).
    virtual void addBlock(OdDgBaseBlock* block);
    virtual void addChunk(OdDgBaseChunk* chunk);
    // A chunk for the stream by its name, loaded and appended. A stream that cannot be made into a
    // chunk is skipped; a "Dgn~Mh" or "Dgn~Mix" that does not inflate counts as absent.
    virtual void loadChunk(OdDgOle2Stream* stream);
    // The storage's children in listing order: storages as blocks (recursively), streams as chunks.
    virtual void load(OdDgOle2Storage* storage);
    // Sub-blocks first (each into a new storage of its name), then the chunks (each into a new
    // stream of its name). Null throws OdError(eNullObjectPointer); a storage or stream that
    // cannot be created, or a chunk that cannot be written, throws OdError naming it.
    virtual void save(OdDgOle2Storage* storage);
    // Element records under the block: its element chunks' and its sub-blocks'.
    virtual OdUInt32 numElements() const;
    // The streams of the storage that were not read: entries that do not open, and every stream
    // met once the load's budget is spent. They are not among the chunks.
    const OdArray<OdString>& unreadStreams() const { return unread_; }

protected:
    explicit OdDgBaseBlock(const OdString& name = OdString()) : name_(name) {}
    OdArray<OdDgBaseBlockPtr> blocks_;
    OdArray<OdDgBaseChunkPtr> chunks_;
    OdString name_;
    OdArray<OdString> unread_;
    // True (the stream listed as unread) when the load's budget is spent.
    bool budgetSpent(OdDgOle2Stream* stream);
};

class OdDgModelBlock : public OdDgBaseBlock {
public:
    ODDG_RX_FAMILY(OdDgModelBlock, IFACE)

protected:
    using OdDgBaseBlock::OdDgBaseBlock;
};

class OdDgXAttributeBlock : public OdDgBaseBlock {
public:
    ODDG_RX_FAMILY(OdDgXAttributeBlock, IFACE)
    // X-attribute chunk classes; a stream that cannot be loaded ends the whole load (it throws).
    void loadChunk(OdDgOle2Stream* stream) override;

protected:
    using OdDgBaseBlock::OdDgBaseBlock;
};
typedef OdSmartPtr<OdDgXAttributeBlock> OdDgXAttributeBlockPtr;

class OdDgElementBlock : public OdDgBaseBlock {
public:
    ODDG_RX_FAMILY(OdDgElementBlock, IFACE)
    // The block holding the X-attribute chunks of this block's element chunks.
    void setXAttributeBlock(OdDgXAttributeBlock* block) { xattributes_ = block; }
    OdDgXAttributeBlockPtr xAttributeBlock() const { return xattributes_; }
    // The next element chunk, "$n" (n = chunk count + 1), appended with its X-attribute partner
    // of the same name in the X-attribute block (which must be set, else
    // OdError(eNullObjectPointer)).
    virtual OdDgElementChunkPtr newChunk();
    // The source's elements into element chunks of fewer than 1000 records and below 512 KiB of
    // data each; the last chunk takes more only while it holds fewer than 900 records.
    virtual void addElements(OdDgElementRecordSource& source);

protected:
    using OdDgBaseBlock::OdDgBaseBlock;
    OdDgXAttributeBlockPtr xattributes_;
};

class OdDgFile : public OdDgBaseBlock {
public:
    ODDG_RX_FAMILY(OdDgFile, IFACE)
    // The block tree of a V8 design file; null when the file is no compound file (the caller then
    // tries it as a V7 design file). A "Dgn~H" that does not inflate throws OdError(eInvalidInput),
    // as does a damaged X-attribute chunk.
    static OdSmartPtr<OdDgFile> open(const OdString& path);
    // The same over an opened root storage (named `name`). The load holds at most `budget` bytes
    // (cadkit::Config::containerBudget unless given); past it, the streams not yet read are left
    // out (unreadStreams) and the load goes on without them.
    static OdSmartPtr<OdDgFile> openStorage(OdDgOle2Storage* root, const OdString& name);
    static OdSmartPtr<OdDgFile> openStorage(OdDgOle2Storage* root, const OdString& name, OdUInt64 budget);
    // A file block named by the path, with an empty tree.
    static OdSmartPtr<OdDgFile> create(const OdString& path);
    // The tree as a new compound file into the stream, or at the path (empty: the file's own
    // name). Every failure throws OdError (eFileWriteError, or eOutOfMemory) whose description
    // names the step that failed and the entry ("creating the stream "Dgn^Nm/$1": ..."); a save
    // to a path leaves no file behind and an existing file at the path untouched, while a stream
    // that failed holds what was written before. The path goes through the kit's path policy
    // for writing, and a link at the path is refused. A tree whose bound (dgnSavedBytesBound)
    // reaches kDgnLargeSaveBytes is saved with 4096-byte sectors, any other with 512-byte ones.
    virtual void saveToStream(OdStreamBuf* stream);
    virtual void saveToPath(const OdString& path);

protected:
    using OdDgBaseBlock::OdDgBaseBlock;
};
typedef OdSmartPtr<OdDgFile> OdDgFilePtr;

// Saves whose bound reaches this many bytes use 4096-byte sectors (version 4): a file of 512-byte
// sectors ends at 2 GiB, and the bound leaves room below that.
constexpr OdUInt64 kDgnLargeSaveBytes = 1ull << 30;
// The sector size a save of at most `boundBytes` bytes uses: 512 below kDgnLargeSaveBytes, else 4096.
OdUInt32 dgnSaveSectorSize(OdUInt64 boundBytes);
// An upper bound of the bytes the block's tree takes in a compound file.
OdUInt64 dgnSavedBytesBound(const OdDgBaseBlock& block);

// An empty block of the class its storage name calls for.
OdDgBaseBlockPtr createBlockFor(const OdString& name);
