#include "file/chunks.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cadkit/stream_bytes.h"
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

// Inflates one zlib stream, growing the output as it comes, up to kDgnMaxInflatedChunk bytes.
bool inflateBytes(const OdUInt8* in, size_t inLength, std::vector<OdUInt8>* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inLength);
    out->resize(std::min<size_t>(std::max<size_t>(inLength * 4, 256), kDgnMaxInflatedChunk));
    size_t produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == out->size()) {
            if (out->size() >= kDgnMaxInflatedChunk) {
                rc = Z_MEM_ERROR;
                break;
            }
            out->resize(std::min<size_t>(out->size() * 2, kDgnMaxInflatedChunk));
        }
        z.next_out = out->data() + produced;
        z.avail_out = static_cast<uInt>(out->size() - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = out->size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // input ended early
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
    out->resize(produced);
    return true;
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
    std::vector<OdUInt8> inflated;
    if (!inflateBytes(data_.getPtr() + headerLength_, data_.size() - headerLength_, &inflated))
        return loadResult_ = eOutOfMemory;
    data_.resize(headerLength_ + static_cast<OdUInt32>(inflated.size()));
    if (!inflated.empty()) std::memcpy(data_.asArrayPtr() + headerLength_, inflated.data(), inflated.size());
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
    index_.reserve(static_cast<OdUInt32>(std::min<OdUInt64>(count, size / 12)));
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
    sets_.reserve(static_cast<OdUInt32>(std::min<OdUInt64>(count, (in->length() - in->tell()) / 32)));
    for (OdUInt32 i = 0; i < count; ++i) {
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
