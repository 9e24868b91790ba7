#include "file/blocks.h"

#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "cadkit/config.h"
#include "file/cf_writer.h"
#include "file/load_budget.h"

namespace {
template <class T>
OdDgBaseBlockPtr make(const OdString& name) {
    return OdDgBaseBlockPtr(new OdRxObjectImpl<T>(name), cadkit::kAttach);
}

bool is(const OdString& name, const char16_t* text) { return name == OdString(text); }

// The storages a save is inside, for the messages of its failures ("Dgn-Md/#000000/Dgn^G").
thread_local std::vector<OdString> tSavePath;

struct SavePathEntry {
    explicit SavePathEntry(const OdString& name) { tSavePath.push_back(name); }
    ~SavePathEntry() { tSavePath.pop_back(); }
    SavePathEntry(const SavePathEntry&) = delete;
    SavePathEntry& operator=(const SavePathEntry&) = delete;
};

OdString entryPath(const OdString& name) {
    OdString path;
    for (const OdString& storage : tSavePath) path += storage + OdString(u"/");
    return path + name;
}

// "<what> "<entry>"", then the compound file's own step when it named one.
[[noreturn]] void saveFailed(const char* what, const OdString& entry, const OdString& detail = OdString()) {
    OdString text = OdString::fromUtf8(what) + OdString(u" \"") + entry + OdString(u"\"");
    const char* step = cfLastWriteStep();
    if (!detail.isEmpty())
        text += OdString(u": ") + detail;
    else if (*step)
        text += OdString(u": ") + OdString::fromUtf8(step);
    throw OdError(eFileWriteError, text);
}

OdInt64 nowSeconds() { return static_cast<OdInt64>(std::time(nullptr)); }
}  // namespace

OdDgBaseBlockPtr OdDgBaseBlock::createObject(const OdString& name) { return make<OdDgBaseBlock>(name); }

OdDgBaseBlockPtr createBlockFor(const OdString& name) {
    if (!name.isEmpty() && name.c_str()[0] == u'#') return make<OdDgModelBlock>(name);
    if (is(name, u"Dgn^Nm") || is(name, u"Dgn^G") || is(name, u"Dgn^C")) return make<OdDgElementBlock>(name);
    if (is(name, u"Dgn^NmA") || is(name, u"Dgn^GA") || is(name, u"Dgn^CA")) return make<OdDgXAttributeBlock>(name);
    return make<OdDgBaseBlock>(name);
}

OdDgBaseBlockPtr OdDgBaseBlock::getBlockAt(OdUInt32 index) const {
    if (index >= static_cast<OdUInt32>(blocks_.size())) throw OdError(eInvalidIndex);
    return blocks_[index];
}

OdDgBaseBlockPtr OdDgBaseBlock::findBlock(const OdString& name) const {
    for (const OdDgBaseBlockPtr& b : blocks_)
        if (b->getName() == name) return b;
    return OdDgBaseBlockPtr();
}

OdDgBaseChunkPtr OdDgBaseBlock::getChunkAt(OdUInt32 index) const {
    if (index >= static_cast<OdUInt32>(chunks_.size())) throw OdError(eInvalidIndex);
    return chunks_[index];
}

OdDgBaseChunkPtr OdDgBaseBlock::findChunk(const OdString& name) const {
    for (const OdDgBaseChunkPtr& c : chunks_)
        if (c->getName() == name) return c;
    return OdDgBaseChunkPtr();
}

void OdDgBaseBlock::addBlock(OdDgBaseBlock* block) {
    if (!block) throw OdError(eNullObjectPointer);
    blocks_.append(OdDgBaseBlockPtr(block));
}

void OdDgBaseBlock::addChunk(OdDgBaseChunk* chunk) {
    if (!chunk) throw OdError(eNullObjectPointer);
    chunks_.append(OdDgBaseChunkPtr(chunk));
}

bool OdDgBaseBlock::budgetSpent(OdDgOle2Stream* stream) {
    const dgn::LoadBudget* budget = dgn::LoadBudgetScope::current();
    if (!budget || !budget->exhausted()) return false;
    unread_.append(stream->name());
    return true;
}

void OdDgBaseBlock::loadChunk(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eNullObjectPointer);
    if (budgetSpent(stream)) return;
    OdDgBaseChunkPtr chunk;
    OdResult rc = eOk;
    try {
        chunk = createChunkFor(stream->name());
        rc = chunk->load(stream);
    } catch (const OdError& e) {
        // The load's budget refused this stream: it and every later one are left out. Memory the
        // allocator refused ends the whole load; anything else only loses this stream.
        if (e.code() == eOutOfMemory && !budgetSpent(stream)) throw;
        return;
    }
    const OdString name = chunk->getName();
    if (rc != eOk && (is(name, u"Dgn~Mh") || is(name, u"Dgn~Mix"))) return;
    addChunk(chunk);
}

void OdDgXAttributeBlock::loadChunk(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eNullObjectPointer);
    if (budgetSpent(stream)) return;
    OdDgBaseChunkPtr chunk = createXAttributeChunkFor(stream->name());
    try {
        chunk->load(stream);
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory && budgetSpent(stream)) return;
        throw;
    }
    addChunk(chunk);
}

// The loader works by C++ type, not by class descriptor: it reads containers whether or not the
// DGN module has registered the classes (the fuzz targets load without it). A storage's streams
// load before its sub-storages, so that the small streams that describe the design (the file
// header, the summaries, a model's header) are read before a load's budget can run out on the
// element storages; each array keeps the listing order.
void OdDgBaseBlock::load(OdDgOle2Storage* storage) {
    if (!storage) throw OdError(eNullObjectPointer);
    for (const bool streams : {true, false}) {
        OdRxIteratorPtr it = storage->newIterator();
        for (; !it->done(); it->next()) {
            const auto* listing = dynamic_cast<const OdDgOle2StoragePortableIterator*>(it.get());
            const CfEntryInfo* entry = listing ? listing->current() : nullptr;
            if (entry && (entry->kind == 1) != streams) continue;
            OdRxObjectPtr child = it->object();
            if (!child) {
                // An entry that cannot be opened (a damaged chain): skipped like an unreadable
                // stream, except where an unreadable X-attribute chunk ends the load.
                if (dynamic_cast<const OdDgXAttributeBlock*>(this)) throw OdError(eInvalidInput);
                if (entry) unread_.append(dgn::fromU16(entry->name));
                continue;
            }
            if (OdDgOle2StoragePtr sub = dynamic_cast<OdDgOle2Storage*>(child.get())) {
                if (streams && !entry) continue;
                OdDgBaseBlockPtr block = createBlockFor(sub->name());
                child = nullptr;
                block->load(sub);
                addBlock(block);
            } else if (OdDgOle2StreamPtr stream = dynamic_cast<OdDgOle2Stream*>(child.get())) {
                if (!streams && !entry) continue;
                child = nullptr;
                loadChunk(stream);
            } else {
                throw OdError_NotThatKindOfClass(child->isA(), OdDgOle2Storage::desc());
            }
        }
    }
}

void OdDgBaseBlock::save(OdDgOle2Storage* storage) {
    if (!storage) throw OdError(eNullObjectPointer);
    for (const OdDgBaseBlockPtr& block : blocks_) {
        const OdString name = block->getName();
        OdDgOle2StoragePtr sub = storage->createStorage(name);
        if (!sub) saveFailed("creating the storage", entryPath(name));
        {
            SavePathEntry inside(name);
            block->save(sub);
        }
        sub = nullptr;  // released before the next one: the file frees closed entries' handles
        storage->setElementTimes(name, nowSeconds(), nowSeconds(), nowSeconds());
    }
    for (const OdDgBaseChunkPtr& chunk : chunks_) {
        const OdString name = chunk->getName();
        OdDgOle2StreamPtr stream = storage->createStream(name);
        if (!stream) saveFailed("creating the stream", entryPath(name));
        OdResult rc = eOk;
        try {
            rc = chunk->save(stream);
        } catch (const OdError& e) {
            saveFailed("writing the stream", entryPath(name), e.description());
        } catch (const std::bad_alloc&) {
            saveFailed("writing the stream", entryPath(name), cadkit::messageText(eOutOfMemory));
        }
        // A chunk left with only its header would load as damaged: the save fails instead.
        if (rc != eOk) saveFailed("compressing the stream", entryPath(name), cadkit::messageText(rc));
    }
}

OdDgElementChunkPtr OdDgElementBlock::newChunk() {
    if (!xattributes_) throw OdError(eNullObjectPointer);
    OdString name;
    name.format(u"$%u", static_cast<unsigned>(numChunks() + 1));
    OdDgElementChunkPtr chunk = OdDgElementChunk::createObject(name);
    OdDgXAttributeChunkPtr partner = OdDgXAttributeChunk::createObject(name);
    addChunk(chunk);
    xattributes_->addChunk(partner);
    chunk->setPartner(partner);
    return chunk;
}

namespace {
// Element chunks stay below these, so that no single inflate or deflate grows without bound; an
// element is never split, so one that alone exceeds them gets a chunk of its own.
constexpr OdUInt32 kChunkRecordLimit = 1000;
constexpr OdUInt32 kChunkByteLimit = 0x80000;
// A chunk found at the end of the block is taken up again only below this many records.
constexpr OdUInt32 kChunkReuseLimit = 900;
}  // namespace

void OdDgElementBlock::addElements(OdDgElementRecordSource& source) {
    OdDgElementChunkPtr chunk;
    if (!chunks_.isEmpty()) {
        chunk = dynamic_cast<OdDgElementChunk*>(chunks_.last().get());
        if (!chunk) throw OdError(eInvalidInput);
        if (chunk->numRecords() >= kChunkReuseLimit) chunk = nullptr;
    }
    OdBinaryData records;
    OdArray<OdDgXAttributeSetPtr> sets;
    for (; !source.done(); source.step()) {
        records.clear();
        sets.clear();
        const OdUInt32 n = source.writeCurrent(records, sets);
        const OdUInt32 bytes = static_cast<OdUInt32>(records.size());
        // The element goes into the current chunk only while that stays below both limits.
        if (chunk && chunk->numRecords() != 0 &&
            (static_cast<OdUInt64>(chunk->numRecords()) + n >= kChunkRecordLimit ||
             static_cast<OdUInt64>(chunk->size()) + bytes >= kChunkByteLimit))
            chunk = nullptr;
        if (!chunk) chunk = newChunk();
        chunk->appendRecords(records.getPtr(), bytes, n, sets);
    }
}

OdUInt32 OdDgBaseBlock::numElements() const {
    OdUInt32 n = 0;
    for (const OdDgBaseBlockPtr& b : blocks_) n += b->numElements();
    for (const OdDgBaseChunkPtr& c : chunks_)
        if (const auto* e = dynamic_cast<const OdDgElementChunk*>(c.get())) n += e->numRecords();
    return n;
}

OdSmartPtr<OdDgFile> OdDgFile::openStorage(OdDgOle2Storage* root, const OdString& name) {
    return openStorage(root, name, cadkit::config().containerBudget);
}

OdSmartPtr<OdDgFile> OdDgFile::openStorage(OdDgOle2Storage* root, const OdString& name, OdUInt64 limit) {
    if (!root) return OdSmartPtr<OdDgFile>();
    dgn::LoadBudget budget(limit);
    dgn::LoadBudgetScope scope(budget);
    OdSmartPtr<OdDgFile> file;
    try {
        file = OdSmartPtr<OdDgFile>(new OdRxObjectImpl<OdDgFile>(name), cadkit::kAttach);
        file->load(root);
    } catch (const std::bad_alloc&) {
        // Memory the budget allowed but the system did not have: the container's error, like a
        // refusal of the budget, never an abort of the process.
        throw OdError(eOutOfMemory);
    }
    OdDgBaseChunkPtr header = file->findChunk(OdString(u"Dgn~H"));
    if (header && header->loadResult() != eOk) throw OdError(eInvalidInput);
    return file;
}

OdSmartPtr<OdDgFile> OdDgFile::create(const OdString& path) {
    return OdSmartPtr<OdDgFile>(new OdRxObjectImpl<OdDgFile>(path), cadkit::kAttach);
}

namespace {
// An upper bound of the bytes the saved tree takes: data (a deflated chunk grows by at most a
// little over a thousandth), a directory entry per child, and an allocation-table word per sector.
OdUInt64 savedBytesBound(const OdDgBaseBlock& block) {
    OdUInt64 n = 128;
    for (OdUInt32 i = 0; i < block.numBlocks(); ++i) n += savedBytesBound(*block.getBlockAt(i));
    for (OdUInt32 i = 0; i < block.numChunks(); ++i) {
        const OdUInt64 size = block.getChunkAt(i)->size();
        n += 128 + size + size / 500 + 64;
    }
    return n + n / 64;
}

// Writes the tree into a created root and closes it; any failure drops the file unwritten.
void saveInto(OdDgFile& file, OdDgOle2StoragePtr root, const OdString& target) {
    auto* impl = static_cast<OdDgOle2StoragePortableImpl*>(root.get());
    try {
        tSavePath.clear();
        file.save(root);
        root->flush();
        root->setElementTimes(OdString(), nowSeconds(), nowSeconds(), nowSeconds());
    } catch (...) {
        impl->discardFile();
        throw;
    }
    if (impl->closeFile() != cfOk) saveFailed("closing the file", target);
}
}  // namespace

OdUInt32 dgnSaveSectorSize(OdUInt64 boundBytes) { return boundBytes >= kDgnLargeSaveBytes ? 4096 : 512; }

OdUInt64 dgnSavedBytesBound(const OdDgBaseBlock& block) { return savedBytesBound(block); }

void OdDgFile::saveToStream(OdStreamBuf* stream) {
    if (!stream) throw OdError(eNullObjectPointer);
    const OdString target(u"the stream");
    OdDgOle2StoragePtr root =
        OdDgOle2StoragePortableImpl::createOnStream(stream, dgnSaveSectorSize(savedBytesBound(*this)));
    if (!root) saveFailed("creating the file", target);
    saveInto(*this, root, target);
}

void OdDgFile::saveToPath(const OdString& path) {
    const OdString target = path.isEmpty() ? name_ : path;
    if (target.isEmpty()) throw OdError(eFileWriteError, OdString(u"creating the file: no path"));
    OdDgOle2StoragePtr root =
        OdDgOle2StoragePortableImpl::createFile(target, dgnSaveSectorSize(savedBytesBound(*this)));
    if (!root) saveFailed("creating the file", target);
    saveInto(*this, root, target);
}

OdSmartPtr<OdDgFile> OdDgFile::open(const OdString& path) {
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openFile(path);
    if (!root) return OdSmartPtr<OdDgFile>();
    return openStorage(root, path);
}
