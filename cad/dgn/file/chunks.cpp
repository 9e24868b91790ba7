/*
 * Moves named chunks of a DGN file between OLE2 streams and memory. The base class keeps raw
 * bytes, the zip layer above it inflates on load and deflates on save past a plain header, and two
 * further layers parse the inflated bytes into a record index or a list of attribute sets. Each
 * load calls the layer below first and stops parsing if that reports failure. Memory is charged to
 * the load budget before it is allocated. The factory functions near the end pick the class from
 * the chunk's name.
 */
#include "file/chunks.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cadkit/gi_color.h"
#include "cadkit/stream_bytes.h"
#include "file/load_budget.h"
#include "file/zlib_stream.h"
#include "platform/common/byte_order.h"

// Grows the buffer when the range passes its end but never shrinks it, so a caller replacing the
// whole content must clear it first. The sum is taken in 64 bits because offset 0xFFFFFFFF plus 1
// would wrap to 0 in 32; the limit is the largest size an int can hold.
void OdDgBaseChunk::readFrom(OdUInt32 offset, OdStreamBuf* stream, OdUInt32 n) {
    if (static_cast<OdUInt64>(offset) + n > 0x7FFFFFFFu) throw OdError(eInvalidInput);
    if (static_cast<OdUInt64>(data_.size()) < static_cast<OdUInt64>(offset) + n)
        data_.resize(static_cast<int>(offset + n));
    if (n) stream->getBytes(data_.asArrayPtr() + offset, n);
}

// Same range rule as readFrom, but reported by return code instead of an exception. A null source
// still grows the buffer and copies nothing.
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
    // Charged ahead of the resize, so a budget that refuses the size by throwing does so before
    // the memory is taken.
    dgn::chargeLoad(n);
    data_.resize(static_cast<int>(n));
    if (n) stream->read(data_.asArrayPtr(), n);
    loadResult_ = eOk;
    return eOk;
}

OdResult OdDgBaseChunk::save(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eInvalidInput);
    if (!data_.isEmpty()) stream->write(data_.getPtr(), static_cast<OdUInt32>(data_.size()));
    return eOk;
}

OdSmartPtr<OdDgZipChunk> OdDgZipChunk::createObject(const OdString& name, OdUInt32 headerLength) {
    return OdSmartPtr<OdDgZipChunk>(new OdRxObjectImpl<OdDgZipChunk>(name, headerLength), cadkit::kAttach);
}

// On a failed inflate the stored bytes stay in data_ and loadResult_ records it; save relies on
// that pair to write them back without deflating them a second time.
OdResult OdDgZipChunk::load(OdDgOle2Stream* stream) {
    OdDgBaseChunk::load(stream);
    // Nothing follows the header, so there is nothing to inflate: with a 20-byte header, 20 stored
    // bytes or fewer are kept as they are.
    if (static_cast<OdUInt32>(data_.size()) <= headerLength_) return loadResult_ = eOk;
    const OdUInt8* inflatedBytes = nullptr;
    size_t inflatedLength = 0;
    std::unique_ptr<OdUInt8[]> own;
    if (!dgn::inflateZlib(data_.getPtr() + headerLength_, data_.size() - headerLength_, kDgnMaxInflatedChunk,
                          &inflatedBytes, &inflatedLength, &own))
        return loadResult_ = eOutOfMemory;
    // The inflated data replaces the stored bytes: its exact size charged before it is allocated,
    // the stored bytes given back once they are gone.
    const OdUInt32 stored = static_cast<OdUInt32>(data_.size());
    // With a 20-byte header, 120 stored bytes whose last 100 inflate to 500 give a length of 520.
    // Both buffers exist during the copy, so 640 bytes are on the budget until the stored 120 are
    // released.
    const uint64_t length = headerLength_ + static_cast<uint64_t>(inflatedLength);
    dgn::chargeLoad(length);
    OdBinaryData inflated;
    inflated.resize(static_cast<int>(length));
    std::memcpy(inflated.asArrayPtr(), data_.getPtr(), headerLength_);
    if (inflatedLength) std::memcpy(inflated.asArrayPtr() + headerLength_, inflatedBytes, inflatedLength);
    data_ = std::move(inflated);
    dgn::releaseLoad(stored);
    return loadResult_ = eOk;
}

OdResult OdDgZipChunk::save(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eInvalidInput);
    // A chunk that did not inflate holds its stored bytes: they go back as they came.
    if (loadResult_ != eOk) return OdDgBaseChunk::save(stream);
    const OdUInt32 size = static_cast<OdUInt32>(data_.size());
    // A chunk shorter than its header keeps what it has: its header is all its data.
    const OdUInt32 header = std::min(headerLength_, size);
    if (header) stream->write(data_.getPtr(), header);
    if (size <= headerLength_) return eOk;
    OdBinaryData packed;
    try {
        packed = dgn::deflateZlib(data_.getPtr() + headerLength_, size - headerLength_);
    } catch (const std::bad_alloc&) {
        return eOutOfMemory;
    }
    // A zlib stream has a header and checksum even for little input, so an empty result can only
    // mean failure.
    if (packed.isEmpty()) return eOutOfMemory;
    stream->write(packed.getPtr(), static_cast<OdUInt32>(packed.size()));
    return eOk;
}

OdSmartPtr<OdDgElementChunk> OdDgElementChunk::createObject(const OdString& name) {
    return OdSmartPtr<OdDgElementChunk>(new OdRxObjectImpl<OdDgElementChunk>(name), cadkit::kAttach);
}

OdUInt32 OdDgElementChunk::storedCount() const { return data_.size() >= 4 ? load_le32(data_.getPtr()) : 0; }

// Walks the records from the end of the 16-byte header and notes where each starts. A record that
// does not fit or does not start with a zero word ends the walk without an error, so the index may
// hold fewer entries than the stored count.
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
        // The word at 8 counts 16-bit units after the first 4 bytes: a value of 10 gives 24 bytes,
        // so a record at 16 is followed by one at 40.
        const OdUInt64 length = 4 + 2 * static_cast<OdUInt64>(load_le32(p + offset + 8));
        if (offset + length > size) break;
        index_.append(static_cast<OdUInt32>(offset));
        offset += length;
    }
}

// Takes the number from the name after its first character: "$12" gives 12, a bare "$" gives 0 and
// "$-5" throws. Parsing ends before any byte is written, so a bad name leaves the data untouched.
void OdDgElementChunk::initializeHeader() {
    // Digits as a string-to-long conversion takes them: leading white space, a sign, then digits.
    const OdChar* p = name_.isEmpty() ? nullptr : name_.c_str() + 1;
    OdUInt64 number = 0;
    if (p) {
        while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
        const bool negative = *p == u'-';
        if (*p == u'+' || *p == u'-') ++p;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            number = number * 10 + static_cast<OdUInt64>(*p - u'0');
            // Tested after each digit, so the 64-bit accumulator cannot overflow however long the
            // digits run.
            if (number > 0xFFFFFFFFu) throw OdError(eInvalidInput);
        }
        if (negative && number != 0) throw OdError(eInvalidInput);
    }
    OdUInt8 header[16];
    store_le32(header, 0);
    store_le32(header + 4, 2);
    store_le32(header + 8, static_cast<OdUInt32>(number));
    store_le32(header + 12, 0);
    setBytes(0, header, sizeof header);
}

// Checks everything before changing anything: the new records, the end of the present data, the
// total size, the partner and the sets. Bytes, both header counts, the index and the partner's
// sets then change together.
void OdDgElementChunk::appendRecords(const OdUInt8* bytes, OdUInt32 size, OdUInt32 recordCount,
                                     const OdArray<OdDgXAttributeSetPtr>& sets) {
    if (size && !bytes) throw OdError(eInvalidInput);
    // The walk first, so that records that do not add up leave the chunk as it was.
    OdArray<OdUInt32> offsets;
    // 4 is the shortest length the formula below can give, so size / 4 bounds the reservation
    // whatever recordCount claims.
    offsets.reserve(std::min<OdUInt32>(recordCount, size / 4));
    OdUInt64 at = 0;
    while (at < size) {
        // As the load walks: a record starts with a zero word and holds its length at 8.
        if (at + 12 > size || load_le32(bytes + at) != 0) throw OdError(eInvalidInput);
        const OdUInt64 length = 4 + 2 * static_cast<OdUInt64>(load_le32(bytes + at + 8));
        if (at + length > size) throw OdError(eInvalidInput);
        offsets.append(static_cast<OdUInt32>(at));
        at += length;
    }
    if (static_cast<OdUInt32>(offsets.size()) != recordCount) throw OdError(eInvalidInput);
    // The new records start where the last indexed record ends (at the header for an empty chunk).
    const bool empty = data_.isEmpty();
    const OdUInt64 start = empty ? 16 : data_.size();
    if (!empty) {
        // Data must end exactly where the last indexed record does. One 24-byte record at 16 ends
        // at 40, so data_ must hold 40 bytes, and a new record at offset 0 of the input is indexed
        // at 40. If the load's walk stopped early, the ends differ and the append is refused.
        const OdUInt64 end =
            index_.isEmpty()
                ? 16
                : index_.last() + 4 + 2 * static_cast<OdUInt64>(load_le32(data_.getPtr() + index_.last() + 8));
        if (data_.size() < 16 || end != start) throw OdError(eInvalidInput);
    }
    // The same limit as in setBytes, tested here because its result is not looked at below.
    if (start + size > 0x7FFFFFFFu) throw OdError(eInvalidInput);
    const OdUInt32 count = (empty ? 0 : load_le32(data_.getPtr())) + recordCount;
    const OdUInt32 countAgain = (empty ? 0 : load_le32(data_.getPtr() + 12)) + recordCount;
    OdDgXAttributeChunk* partnerChunk = dynamic_cast<OdDgXAttributeChunk*>(partner_.get());
    if (!sets.isEmpty() && !partnerChunk) throw OdError(eNullObjectPointer);
    // addSet throws on null, which would otherwise happen after the records were already written.
    for (const OdDgXAttributeSetPtr& set : sets)
        if (!set) throw OdError(eNullObjectPointer);
    if (empty) initializeHeader();
    setBytes(static_cast<OdUInt32>(start), bytes, size);
    store_le32(data_.asArrayPtr(), count);
    store_le32(data_.asArrayPtr() + 12, countAgain);
    for (OdUInt32 offset : offsets) index_.append(static_cast<OdUInt32>(start + offset));
    for (const OdDgXAttributeSetPtr& set : sets) partnerChunk->addSet(set);
}

OdResult OdDgElementChunk::load(OdDgOle2Stream* stream) {
    // Cleared before loading, so a load that fails or throws leaves no offsets pointing into
    // replaced bytes.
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
        OdDgXAttributeSetPtr set = OdDgXAttributeSet::create();
        set->readFrom(in);
        addSet(set);
        // Steps over the word that save writes as 1 after each set; skipping it would misalign the
        // next set.
        cadkit::readLe32(in);
    }
    return eOk;
}

// Rebuilds data_ from sets_, so direct edits to the bytes are lost here. The header is written
// from the set count and fixed values, not from the fields that load filled.
OdResult OdDgXAttributeChunk::save(OdDgOle2Stream* stream) {
    if (!stream) throw OdError(eInvalidInput);
    OdSmartPtr<OdMemoryStream> out = OdMemoryStream::createNew(4096);
    const OdUInt32 count = static_cast<OdUInt32>(sets_.size());
    cadkit::writeLe32(out, count);
    cadkit::writeLe32(out, 2);
    cadkit::writeLe32(out, 0);
    cadkit::writeLe32(out, count);
    for (const OdDgXAttributeSetPtr& set : sets_) {
        set->writeTo(out);
        cadkit::writeLe32(out, 1);
    }
    const OdUInt64 length = out->length();
    if (length > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    // readFrom only grows the buffer, so without this a shorter result would keep the tail of the
    // old bytes.
    data_.clear();
    out->rewind();
    readFrom(0, out, static_cast<OdUInt32>(length));
    return OdDgZipChunk::save(stream);
}

// Gives a null pointer when no set has the handle.
OdDgXAttributeSetPtr OdDgXAttributeChunk::findSet(OdUInt64 elementHandle) const {
    auto it = byHandle_.find(elementHandle);
    return it == byHandle_.end() ? OdDgXAttributeSetPtr() : sets_[it->second];
}

void OdDgXAttributeChunk::addSet(OdDgXAttributeSet* set) {
    if (!set) throw OdError(eNullObjectPointer);
    sets_.append(OdDgXAttributeSetPtr(set));
    // The map holds positions in sets_, so removing or reordering sets would break it. When a
    // handle repeats, the later set is the one found, though both stay in sets_ and are saved. The
    // key is read now; changing the set's handle afterwards does not move it.
    byHandle_[set->elementHandle] = static_cast<OdUInt32>(sets_.size() - 1);
}

// Names that match no case get the base chunk, whose bytes pass through load and save unchanged.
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

// Orders by the color() value alone, so colors that share it count as equivalent in a sort or
// ordered container.
bool isColorValueLess(const OdCmColorBase& a, const OdCmColorBase& b) { return a.color() < b.color(); }
