#include "file/chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "cadkit/stream_bytes.h"
#include "file/load_budget.h"
#include "platform/common/byte_order.h"

namespace {
OdRxClass* gChunk = nullptr;
OdRxClass* gBaseChunk = nullptr;
OdRxClass* gZipChunk = nullptr;
OdRxClass* gElementChunk = nullptr;
OdRxClass* gXAttributeChunk = nullptr;

OdRxClass* chunkDesc() { return OdDgChunk::desc(); }
OdRxClass* baseDesc() { return OdDgBaseChunk::desc(); }
OdRxClass* zipDesc() { return OdDgZipChunk::desc(); }

const cadkit::detail::LayerClass kClasses[] = {
    {u"OdDgChunk", &gChunk, &OdRxObject::desc, nullptr},
    {u"OdDgBaseChunk", &gBaseChunk, &chunkDesc, nullptr},
    {u"OdDgZipChunk", &gZipChunk, &baseDesc, nullptr},
    {u"OdDgElementChunk", &gElementChunk, &zipDesc, nullptr},
    {u"OdDgXAttributeChunk", &gXAttributeChunk, &zipDesc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
[[maybe_unused]] const bool gClassesAdded = cadkit::detail::addLayerClasses(kClasses);

// One zlib inflater, ended however its user is left.
struct Inflater {
    z_stream z{};
    bool ready = false;
    Inflater(const OdUInt8* in, size_t inLength) {
        ready = inflateInit(&z) == Z_OK;
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(inLength);
    }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// The inflated length of one zlib stream, counted through a small window that keeps nothing, so
// that the whole output is charged and allocated once at its exact size; false for a damaged or
// cut stream and for one that inflates past `most` bytes, as soon as that shows.
bool inflatedLength(const OdUInt8* in, size_t inLength, size_t most, size_t* length) {
    Inflater inflater(in, inLength);
    if (!inflater.ready) return false;
    z_stream& z = inflater.z;
    OdUInt8 window[64 * 1024];
    size_t produced = 0;
    for (;;) {
        z.next_out = window;
        z.avail_out = sizeof window;
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced += sizeof window - z.avail_out;
        if (produced > most) return false;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_out != 0) return false;  // input ended early
        if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    *length = produced;
    return true;
}

// Inflates the stream into exactly `length` bytes, the length inflatedLength counted.
bool inflateInto(const OdUInt8* in, size_t inLength, OdUInt8* out, size_t length) {
    Inflater inflater(in, inLength);
    if (!inflater.ready) return false;
    z_stream& z = inflater.z;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(length);
    // A zero-length window still lets zlib read the stream's end.
    OdUInt8 spare = 0;
    if (length == 0) {
        z.next_out = &spare;
        z.avail_out = 1;
    }
    return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == length;
}
}  // namespace

ODDG_DEFINE_CLASS(OdDgChunk, gChunk)
ODDG_DEFINE_CLASS(OdDgBaseChunk, gBaseChunk)
ODDG_DEFINE_CLASS(OdDgZipChunk, gZipChunk)
ODDG_DEFINE_CLASS(OdDgElementChunk, gElementChunk)
ODDG_DEFINE_CLASS(OdDgXAttributeChunk, gXAttributeChunk)

void OdDgBaseChunk::readFrom(OdUInt32 offset, OdStreamBuf* stream, OdUInt32 n) {
    if (static_cast<OdUInt64>(offset) + n > 0x7FFFFFFFu) throw OdError(eInvalidInput);
    if (static_cast<OdUInt64>(data_.size()) < static_cast<OdUInt64>(offset) + n)
        data_.resize(static_cast<int>(offset + n));
    if (n) stream->getBytes(data_.asArrayPtr() + offset, n);
}

OdResult OdDgBaseChunk::setBytes(OdUInt32 offset, const void* source, OdUInt32 n) {
    if (static_cast<OdUInt64>(offset) + n > 0x7FFFFFFFu) return eInvalidInput;
    if (static_cast<OdUInt64>(data_.size()) < static_cast<OdUInt64>(offset) + n)
        data_.resize(static_cast<int>(offset + n));
    if (source && n) std::memcpy(data_.asArrayPtr() + offset, source, n);
    return eOk;
}

OdResult OdDgBaseChunk::resize(OdUInt32 n) {
    if (n > 0x7FFFFFFFu) return eOutOfMemory;
    data_.resize(static_cast<int>(n), 0);
    return eOk;
}

OdResult OdDgBaseChunk::load(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eInvalidInput);
    const OdUInt32 n = stream->size();
    if (n > 0x7FFFFFFFu) throw OdError(eInvalidInput);
    dgn::chargeLoad(n);
    data_.resize(static_cast<int>(n));
    if (n) stream->read(data_.asArrayPtr(), n);
    loadResult_ = eOk;
    return eOk;
}

OdSmartPtr<OdDgZipChunk> OdDgZipChunk::createObject(const OdString& name, OdUInt32 headerLength) {
    return OdSmartPtr<OdDgZipChunk>(new OdRxObjectImpl<OdDgZipChunk>(name, headerLength), cadkit::kAttach);
}

OdResult OdDgZipChunk::load(OdDgOle2Stream* stream) {
    OdDgBaseChunk::load(stream);
    if (static_cast<OdUInt32>(data_.size()) <= headerLength_) return loadResult_ = eOk;
    const OdUInt8* zipped = data_.getPtr() + headerLength_;
    const size_t zippedLength = data_.size() - headerLength_;
    size_t length = 0;
    if (!inflatedLength(zipped, zippedLength, kDgnMaxInflatedChunk, &length)) return loadResult_ = eOutOfMemory;
    // The inflated data replaces the stored bytes: charged before it is allocated, the stored
    // bytes given back once they are gone.
    const OdUInt32 stored = static_cast<OdUInt32>(data_.size());
    dgn::chargeLoad(headerLength_ + static_cast<OdUInt64>(length));
    OdBinaryData inflated;
    inflated.resize(static_cast<int>(headerLength_ + length));
    std::memcpy(inflated.asArrayPtr(), data_.getPtr(), headerLength_);
    if (!inflateInto(zipped, zippedLength, inflated.asArrayPtr() + headerLength_, length)) {
        dgn::releaseLoad(headerLength_ + static_cast<OdUInt64>(length));
        return loadResult_ = eOutOfMemory;
    }
    data_ = std::move(inflated);
    dgn::releaseLoad(stored);
    return loadResult_ = eOk;
}

OdSmartPtr<OdDgElementChunk> OdDgElementChunk::createObject(const OdString& name) {
    return OdSmartPtr<OdDgElementChunk>(new OdRxObjectImpl<OdDgElementChunk>(name), cadkit::kAttach);
}

OdUInt32 OdDgElementChunk::storedCount() const { return data_.size() >= 4 ? load_le32(data_.getPtr()) : 0; }

void OdDgElementChunk::buildIndex() {
    index_.clear();
    const OdUInt32 count = storedCount();
    const OdUInt64 size = data_.size();
    if (size <= 3 || count == 0) return;
    const OdUInt8* p = data_.getPtr();
    // Each record takes at least 12 bytes, so the bytes bound what the count may reserve.
    const OdUInt32 most = static_cast<OdUInt32>(std::min<OdUInt64>(count, size / 12));
    dgn::chargeLoad(static_cast<OdUInt64>(most) * sizeof(OdUInt32));
    index_.reserve(most);
    OdUInt64 offset = 16;
    for (OdUInt32 i = 0; i < count; ++i) {
        if (offset + 12 > size) break;
        if (load_le32(p + offset) != 0) break;
        const OdUInt64 length = 4 + 2 * static_cast<OdUInt64>(load_le32(p + offset + 8));
        if (offset + length > size) break;
        index_.append(static_cast<OdUInt32>(offset));
        offset += length;
    }
}

OdResult OdDgElementChunk::load(OdDgOle2Stream* stream) {
    index_.clear();
    OdResult rc = OdDgZipChunk::load(stream);
    if (rc == eOk) buildIndex();
    return rc;
}

OdSmartPtr<OdDgXAttributeChunk> OdDgXAttributeChunk::createObject(const OdString& name) {
    return OdSmartPtr<OdDgXAttributeChunk>(new OdRxObjectImpl<OdDgXAttributeChunk>(name), cadkit::kAttach);
}

OdResult OdDgXAttributeChunk::load(OdDgOle2Stream* stream) {
    sets_.clear();
    byHandle_.clear();
    OdResult rc = OdDgZipChunk::load(stream);
    if (rc != eOk) return rc;
    OdSmartPtr<OdFlatMemStream> in = OdFlatMemStream::createNew(data_.asArrayPtr(), data_.size());
    const OdUInt32 count = cadkit::readLe32(in);
    version = cadkit::readLe32(in);
    reserved = cadkit::readLe32(in);
    countAgain = cadkit::readLe32(in);
    // A set with its trailing word takes at least 32 bytes.
    const OdUInt32 most = static_cast<OdUInt32>(std::min<OdUInt64>(count, (in->length() - in->tell()) / 32));
    dgn::chargeLoad(static_cast<OdUInt64>(most) * sizeof(OdDgXAttributeSetPtr));
    sets_.reserve(most);
    for (OdUInt32 i = 0; i < count; ++i) {
        dgn::chargeLoad(sizeof(OdDgXAttributeSet));
        OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
        set->readFrom(in);
        addSet(set);
        cadkit::readLe32(in);
    }
    return eOk;
}

OdDgXAttributeSetPtr OdDgXAttributeChunk::findSet(OdUInt64 elementHandle) const {
    auto it = byHandle_.find(elementHandle);
    return it == byHandle_.end() ? OdDgXAttributeSetPtr() : sets_[it->second];
}

void OdDgXAttributeChunk::addSet(OdDgXAttributeSet* set) {
    if (!set) throw OdError(eNullObjectPointer);
    sets_.append(OdDgXAttributeSetPtr(set));
    byHandle_[set->elementHandle] = static_cast<OdUInt32>(sets_.size() - 1);
}

OdDgBaseChunkPtr createChunkFor(const OdString& name) {
    if (name == OdString(u"Dgn~H")) return OdDgZipChunk::createObject(name, 20);
    if (name == OdString(u"Dgn~Mf") || name == OdString(u"Dgn~Mh") || name == OdString(u"Dgn~Mix"))
        return OdDgZipChunk::createObject(name, 0);
    if (!name.isEmpty() && name.c_str()[0] == u'$') return OdDgElementChunk::createObject(name);
    return OdDgBaseChunkPtr(new OdRxObjectImpl<OdDgBaseChunk>(name), cadkit::kAttach);
}

OdDgBaseChunkPtr createXAttributeChunkFor(const OdString& name) {
    if (!name.isEmpty() && name.c_str()[0] == u'$') return OdDgXAttributeChunk::createObject(name);
    return OdDgBaseChunkPtr(new OdRxObjectImpl<OdDgBaseChunk>(name), cadkit::kAttach);
}
