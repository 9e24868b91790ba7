/*
 * Provides the in-memory filers an element is written to and read back from while it is cloned,
 * and gathers the references met during the writing. Ids are stored as raw stub addresses, and the
 * two filer kinds differ in which id writes also queue the target or mark its pair in the id
 * mapping. After the writing, clonePendingReferences clones the queued elements through that same
 * mapping. A reading filer shares the mapping of the filer it is made from but starts with an
 * empty queue.
 */
#include "clone_filers.h"

#include <cstdint>
#include <cstring>

#include "cadkit/stream_bytes.h"

#include "../elements/element.h"
#include "element_clone.h"

using namespace dgn::mapflags;

namespace dgn::clone {
namespace {

// What both filers share; `Base` is the public class the filer answers for.
template <class Base, int kKind>
class CloneFiler : public Base {
public:
    void init(OdDgIdMapping* map, OdStreamBuf* stream) {
        map_ = map;
        this->stream_ = stream;
        // A null map is allowed: there is then no database, and references are neither queued nor
        // marked.
        this->database_ = map ? map->sourceDb() : nullptr;
    }

    int filerType() const override { return kKind; }
    void setFile(OdDgFile*) override { throw OdError(eNotApplicable); }
    OdDgFile* file() const override { return nullptr; }

    // Reals go through as they are: a copy keeps every bit.
    double readDouble() override {
        const OdUInt64 bits = cadkit::readLe64(this->stream_);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    void writeDouble(double value) override {
        OdUInt64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        writeRaw(bits);
    }
    OdDbHandle readHandle() override { return OdDbHandle(cadkit::readLe64(this->stream_)); }
    void writeHandle(OdDbHandle handle) override { writeRaw(static_cast<OdUInt64>(handle)); }

    OdDbStub* readSoftOwnerId() override { return readId(); }
    OdDbStub* readHardOwnerId() override { return readId(); }
    OdDbStub* readSoftPointerId() override { return readId(); }
    OdDbStub* readHardPointerId() override { return readId(); }
    void writeSoftPointerId(OdDbStub* id) override { storeId(id); }

    void rewindPending() override { next_ = 0; }
    bool nextPendingId(OdDgElementId& id) override {
        // Ids stay in the queue after they are handed out, so a rewind walks them all again. The
        // position is an index, which stays valid when the vector grows during a walk.
        if (next_ >= pending_.size()) return false;
        id = OdDgElementId(pending_[next_++]);
        return true;
    }
    OdDgIdMapping* idMapping() const override { return map_.get(); }
    void clonePendingReferences() override {
        rewindPending();
        OdDgElementId id;
        while (nextPendingId(id)) {
            OdRxObjectPtr object = id.stub() ? id.stub()->object : OdRxObjectPtr();
            OdDgElementPtr element = id.openElement(OdDg::kForRead);
            if (!element) {
                // An id that does not open is skipped, unless its stub holds an object that is not
                // an element; that one throws.
                if (object && !OdDgElement::queryPtr(object.get())) throw OdError(eNotThatKindOfClass);
                continue;
            }
            // Dereferencing map_ holds because ids are queued only after a check that the map
            // exists.
            if (kKind == OdDgFiler::kWblockCloneFiler)
                wblockCloneElement(element.get(), *map_);
            else
                deepCloneElement(element.get(), *map_);
        }
    }

protected:
    void writeRaw(OdUInt64 v) {
        OdUInt8 b[8];
        // Lowest byte first, to match readLe64: 0x0102 is written as 02 01 and six zero bytes.
        for (int i = 0; i < 8; ++i) b[i] = static_cast<OdUInt8>(v >> (8 * i));
        this->writeBytes(b, 8);
    }
    OdDbStub* readId() {
        // The value is an address in this process, so the bytes mean something only while the
        // stubs live. No translation to the copy's id happens here.
        return reinterpret_cast<OdDbStub*>(static_cast<std::uintptr_t>(cadkit::readLe64(this->stream_)));
    }
    void storeId(OdDbStub* id) { writeRaw(static_cast<OdUInt64>(reinterpret_cast<std::uintptr_t>(id))); }
    void queue(OdDbStub* id) { pending_.push_back(id); }

    // Follows a reference: queued unless its copy is known, then the pair marked handled.
    void follow(OdDbStub* id) {
        if (!id || !map_) return;
        OdDgIdPair pair{OdDgElementId(id)};
        // A pair can be in the map with a null value, so presence alone does not prove a copy. An
        // id without a copy is queued even if marked; one with a copy is only marked, or left
        // alone when it already is.
        if (!map_->compute(pair) || pair.value.isNull())
            queue(id);
        else if (pair.isOwnerXlated)
            return;
        pair.isOwnerXlated = true;
        map_->assign(pair);
    }
    // Records a reference without following it.
    void record(OdDbStub* id) {
        if (!id || !map_) return;
        OdDgIdPair pair{OdDgElementId(id)};
        // The result is ignored on purpose: an id the map does not know still gets a marked pair,
        // with no copy made for it.
        map_->compute(pair);
        if (pair.isOwnerXlated) return;
        pair.isOwnerXlated = true;
        map_->assign(pair);
    }

    OdDgIdMappingPtr map_;
    std::vector<OdDbStub*> pending_;
    std::size_t next_ = 0;
};

// Owner references pull their targets into the copy; hard and soft pointers are stored but not
// followed.
class DeepCloneFilerImpl : public CloneFiler<OdDgDeepCloneFiler, OdDgFiler::kDeepCloneFiler> {
public:
    void writeSoftOwnerId(OdDbStub* id) override {
        storeId(id);
        follow(id);
    }
    void writeHardOwnerId(OdDbStub* id) override {
        storeId(id);
        follow(id);
    }
    void writeHardPointerId(OdDbStub* id) override { storeId(id); }
};

class WblockCloneFilerImpl : public CloneFiler<OdDgWblockCloneFiler, OdDgFiler::kWblockCloneFiler> {
public:
    void writeSoftOwnerId(OdDbStub* id) override {
        storeId(id);
        record(id);
    }
    // The two hard writes hand a reference over and take no room in the record.
    void writeHardOwnerId(OdDbStub* id) override { follow(id); }
    void writeHardPointerId(OdDbStub* id) override {
        if (!id || !map_) return;
        OdDgIdPair pair{OdDgElementId(id)};
        if (map_->compute(pair) && pair.value.isNotNull()) return;
        queue(id);
        // Entered with the owner mark as it was found, so a later owner write of the same id can
        // still set it.
        map_->assign(pair);
    }
};

template <class Impl>
OdSmartPtr<Impl> make(OdDgIdMapping* map, OdStreamBuf* stream) {
    OdSmartPtr<Impl> filer(new OdRxObjectImpl<Impl>(), cadkit::kAttach);
    filer->init(map, stream);
    return filer;
}

}  // namespace

OdDgDeepCloneFilerPtr createDeepCloneFiler(OdDgIdMapping* map) {
    return OdDgDeepCloneFilerPtr(make<DeepCloneFilerImpl>(map, OdMemoryStream::createNew(256)).get());
}

OdDgWblockCloneFilerPtr createWblockCloneFiler(OdDgIdMapping* map) {
    return OdDgWblockCloneFilerPtr(make<WblockCloneFilerImpl>(map, OdMemoryStream::createNew(256)).get());
}

OdDgFileFilerPtr readingFilerFor(const OdDgDeepCloneFiler* filer, OdStreamBuf* stream) {
    // The kind must match the writer's, because the two kinds treat the same id writes
    // differently.
    if (filer->filerType() == OdDgFiler::kWblockCloneFiler)
        return OdDgFileFilerPtr(make<WblockCloneFilerImpl>(filer->idMapping(), stream).get());
    return OdDgFileFilerPtr(make<DeepCloneFilerImpl>(filer->idMapping(), stream).get());
}

OdBinaryData filerBytes(OdDgDeepCloneFiler* filer) {
    OdBinaryData out;
    const OdUInt64 n = filer->length();
    // The array size and the read length are 32-bit; a length of 0x100000000 would be cut to 0 by
    // the casts below.
    if (n > 0xFFFFFFFFull) throw OdError(eInvalidInput);
    out.resize(static_cast<OdUInt32>(n));
    const OdUInt64 at = filer->tell();
    filer->seek(0, cadkit::kSeekBegin);
    if (n) filer->readBytes(out.asArrayPtr(), static_cast<OdUInt32>(n));
    // Puts the position back where the caller had it, so writing can go on after the bytes are
    // copied.
    filer->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
    return out;
}

}  // namespace dgn::clone
