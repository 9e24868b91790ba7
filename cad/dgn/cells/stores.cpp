#include "cells/stores.h"

#include <algorithm>
#include <vector>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "geometry/support.h"

using dgn::geo::bytesLeft;

namespace {

// `count` bytes from the filer, refused (OdError 5) when the window holds fewer.
OdBinaryData readBounded(OdDgFiler* filer, OdUInt64 count) {
    if (count > bytesLeft(filer)) throw OdError(eInvalidInput, OdString(u"store size past the element's bytes"));
    OdBinaryData out;
    if (count) {
        out.resize(static_cast<OdUInt32>(count));
        filer->readBytes(out.asArrayPtr(), static_cast<OdUInt32>(count));
    }
    return out;
}

OdUInt32 readWord(OdDgFiler* filer) { return static_cast<OdUInt32>(filer->readInt32()); }
void writeWord(OdDgFiler* filer, OdUInt32 v) { filer->writeInt32(static_cast<OdInt32>(v)); }
void writeBlock(OdDgFiler* filer, const OdUInt8* bytes, OdUInt32 count) {
    if (count) filer->writeBytes(bytes, count);
}

OdDgElementPtr newStoreComponent() {
    OdRxObjectPtr cls = cadkit::classDictionary()->getAt(OdString(u"OdDgDgnStoreComponent"));
    const auto* desc = dynamic_cast<const OdRxClass*>(cls.get());
    if (!desc) throw OdError(eNotInitializedYet, OdString(u"OdDgDgnStoreComponent"));
    return OdDgElement::cast(desc->create().get());
}

}  // namespace

namespace dgn {

OdUInt32 storeChecksum(const OdUInt8* bytes, OdUInt64 count) {
    OdUInt32 sum = 0;
    const OdUInt64 words = count / 4;
    for (OdUInt64 i = 0; i < words; ++i) {
        const OdUInt8* p = bytes + 4 * i;
        sum ^= OdUInt32(p[0]) | OdUInt32(p[1]) << 8 | OdUInt32(p[2]) << 16 | OdUInt32(p[3]) << 24;
    }
    OdUInt32 rest = 0;
    for (OdUInt64 i = count; i > 4 * words; --i) rest = rest << 8 | bytes[i - 1];
    return sum ^ rest;
}

}  // namespace dgn

// ---- store components ----

EDgnStoreComponent::EDgnStoreComponent() { header().type = 38; }

OdResult EDgnStoreComponent::readData(OdDgFiler* filer) {
    checksumAsStored_ = false;
    if (bytesLeft(filer) < 8) throw OdError(eInvalidInput, OdString(u"store component shorter than its words"));
    sizeOrCount = readWord(filer);
    chunkIndex = readWord(filer);
    OdUInt64 own = sizeOrCount;
    if (chunkIndex == 0) {
        if (bytesLeft(filer) < 20) throw OdError(eInvalidInput, OdString(u"store component shorter than its words"));
        storeSignature = readWord(filer);
        applicationWord = readWord(filer);
        checksum = readWord(filer);
        dataSize = readWord(filer);
        ownSize = readWord(filer);
        checksumAsStored_ = true;
        own = ownSize;
    }
    data = readBounded(filer, own);
    trailingBytes = dgn::readRestOfWindow(filer);
    return eOk;
}

void EDgnStoreComponent::writeData(OdDgFiler* filer) const {
    if (chunkIndex != 0) {
        sizeOrCount = data.size();
    } else {
        ownSize = data.size();
        if (checksum == 0 && !checksumAsStored_) checksum = dgn::storeChecksum(data);
    }
    writeWord(filer, sizeOrCount);
    writeWord(filer, chunkIndex);
    if (chunkIndex == 0)
        for (const OdUInt32 w : {storeSignature, applicationWord, checksum, dataSize, ownSize}) writeWord(filer, w);
    writeBlock(filer, data.getPtr(), data.size());
    writeBlock(filer, trailingBytes.getPtr(), trailingBytes.size());
}

void EDgnStoreComponent::setComponentData(const OdUInt8* bytes, OdUInt32 count) {
    OdBinaryData copy;
    copy.resize(count, 0);
    if (count) std::copy(bytes, bytes + count, copy.asArrayPtr());
    data = copy;
    checksumAsStored_ = false;
    trailingBytes.clear();
    if (count % 2) trailingBytes.resize(1, 0);
}

void EDgnStoreComponent::makeBRepStore(const OdBinaryData& stream) {
    setComponentData(stream.getPtr(), stream.size());
    sizeOrCount = chunkIndex = 0;
    storeSignature = dgn::kStoreSignature;
    applicationWord = dgn::kBRepApplication;
    checksum = 0;
    dataSize = ownSize = stream.size();
}

// ---- store headers ----

OdDgDgnStoreHeaderImpl::OdDgDgnStoreHeaderImpl() {
    header().type = 39;
    header().level = 28;
}

OdResult OdDgDgnStoreHeaderImpl::readData(OdDgFiler* filer) {
    if (bytesLeft(filer) < 24) throw OdError(eInvalidInput, OdString(u"store header shorter than its words"));
    storeWord = filer->readInt32();
    storeSignature = readWord(filer);
    applicationWord = readWord(filer);
    checksum = readWord(filer);
    dataSize = readWord(filer);
    firstChunkSize = readWord(filer);
    block = readBounded(filer, firstChunkSize);
    tail = dgn::readRestOfWindow(filer);
    assembled = modified = false;
    return eOk;
}

void OdDgDgnStoreHeaderImpl::writeData(OdDgFiler* filer) const {
    // Writing a replaced block lays out its components anew: the header's own record is the
    // only place the split can happen before the components are written after it.
    if (modified) const_cast<OdDgDgnStoreHeaderImpl*>(this)->splitBlock();
    filer->writeInt32(storeWord);
    for (const OdUInt32 w : {storeSignature, applicationWord, checksum, dataSize, firstChunkSize}) writeWord(filer, w);
    const OdUInt32 own = std::min<OdUInt32>(firstChunkSize, block.size());
    writeBlock(filer, block.getPtr(), own);
    // A header read with fewer bytes than it says is written with what it holds; the words
    // keep telling the stored size.
    writeBlock(filer, tail.getPtr(), tail.size());
}

const OdBinaryData& OdDgDgnStoreHeaderImpl::getData() {
    if (assembled || modified) return block;
    assembled = true;
    std::vector<std::pair<OdUInt32, OdBinaryData>> chunks;
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (const auto* store = c ? dynamic_cast<const EDgnStoreComponent*>(c->impl()) : nullptr)
            chunks.emplace_back(store->chunkIndex, store->data);
    }
    // Components in any order but 1, 2, 3 ... are joined by their index, with a warning.
    OdUInt32 previous = 0;
    bool warned = false;
    for (const auto& chunk : chunks) {
        if (!warned && chunk.first != previous + 1) {
            cadkit::warning(OdString(u"store chunks missing, repeated or out of order: joined by their index"));
            warned = true;
        }
        previous = chunk.first;
    }
    std::stable_sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& chunk : chunks) block.append(chunk.second);
    if (!warned && static_cast<OdUInt32>(block.size()) != dataSize)
        cadkit::warning(OdString(u"store block shorter or longer than its stored size"));
    return block;
}

void OdDgDgnStoreHeaderImpl::setData(const OdBinaryData& replacement) {
    block = replacement;
    assembled = true;
    modified = true;
}

void OdDgDgnStoreHeaderImpl::splitBlock() {
    std::vector<OdDgElementId> old;
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (c && c->getElementType() == 38) old.push_back(it->currentId());
    }
    for (const OdDgElementId& id : old)
        if (OdDgElementPtr c = id.openElement(OdDg::kForWrite)) c->erase(true);
    const OdUInt32 n = block.size();
    const OdUInt32 k = (n + dgn::kStoreChunk - 1) / dgn::kStoreChunk;
    for (OdUInt32 i = 1; i < k; ++i) {
        OdDgElementPtr component = newStoreComponent();
        auto* store = dynamic_cast<EDgnStoreComponent*>(component->impl());
        const OdUInt32 at = i * dgn::kStoreChunk, length = std::min(dgn::kStoreChunk, n - at);
        store->chunkIndex = i;
        store->sizeOrCount = length;
        store->setComponentData(block.getPtr() + at, length);
        addComponent(component.get());
    }
    checksum = dgn::storeChecksum(block);
    dataSize = n;
    firstChunkSize = std::min(n, dgn::kStoreChunk);
    modified = false;
}

// ---- application data ----

OdDgApplicationDataImpl::OdDgApplicationDataImpl() {
    header().type = 66;
    header().level = 20;
    header().flags &= static_cast<OdUInt16>(~0x0400u);
}

OdResult OdDgApplicationDataImpl::readData(OdDgFiler* filer) {
    short_ = bytesLeft(filer) < 2;
    if (short_) {
        cadkit::warning(OdString(u"application data shorter than its signature: kept as read"));
        signature_ = 0;
    } else {
        signature_ = static_cast<OdUInt16>(filer->readInt16());
    }
    block_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void OdDgApplicationDataImpl::writeData(OdDgFiler* filer) const {
    if (!short_) filer->writeInt16(static_cast<OdInt16>(signature_));
    writeBlock(filer, block_.getPtr(), block_.size());
}
