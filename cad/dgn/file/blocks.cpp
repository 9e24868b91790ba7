#include "file/blocks.h"

#include <new>

#include "cadkit/config.h"
#include "file/load_budget.h"

namespace {
template <class T>
OdDgBaseBlockPtr make(const OdString& name) {
    return OdDgBaseBlockPtr(new OdRxObjectImpl<T>(name), cadkit::kAttach);
}

bool is(const OdString& name, const char16_t* text) { return name == OdString(text); }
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

OdSmartPtr<OdDgFile> OdDgFile::open(const OdString& path) {
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openFile(path);
    if (!root) return OdSmartPtr<OdDgFile>();
    return openStorage(root, path);
}
