/*
 * Implements the base stream and two in-memory streams. The base class builds its small operations
 * on the virtual getBytes, putBytes, seek, tell and length, so a concrete stream supplies those
 * and gets single-byte access, rewinding and range copying from them. Seeks in both memory streams
 * go through seekTarget, which refuses a target outside the contents. That keeps the position at
 * or below the length, and the subtractions in the bounds checks rely on it. A read that would
 * pass the end throws before the caller's buffer or the position changes.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "cadkit/rx_init.h"
#include "cadkit/stream_buf.h"

namespace {
OdRxClass* gStreamBufClass = nullptr;

const cadkit::detail::LayerClass kStreamClasses[] = {
    {u"OdStreamBuf", &gStreamBufClass, &OdRxObject::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The bool exists for its initializer, which hands the table over while the program's static
// objects are set up; nothing here reads the value.
[[maybe_unused]] const bool gStreamClassesAdded = cadkit::detail::addLayerClasses(kStreamClasses);

// Bytes copied per step of copyDataTo.
constexpr OdUInt32 kCopyChunk = 64 * 1024;
}  // namespace

OdRxClass* OdStreamBuf::desc() { return gStreamBufClass; }
OdRxClass* OdStreamBuf::isA() const { return gStreamBufClass; }

OdString OdStreamBuf::fileName() { return OdString(); }
bool OdStreamBuf::isEof() { return tell() >= length(); }

OdUInt8 OdStreamBuf::getByte() {
    OdUInt8 value = 0;
    getBytes(&value, 1);
    return value;
}

void OdStreamBuf::putByte(OdUInt8 value) { putBytes(&value, 1); }
void OdStreamBuf::rewind() { seek(0, cadkit::kSeekBegin); }
OdUInt32 OdStreamBuf::getShareMode() { return 0; }

// Copies [sourceStart, sourceEnd) to wherever the destination stands; an end of 0 stands for the
// source's length. The range is checked before the seek, so a refused range leaves both positions
// alone. Afterwards this stream stands at the range's end: 10 to 1010 moves 1000 bytes and leaves
// it at 1010.
void OdStreamBuf::copyDataTo(OdStreamBuf* destination, OdUInt64 sourceStart, OdUInt64 sourceEnd) {
    if (!destination || destination == this) throw OdError(eInvalidInput);
    const OdUInt64 end = sourceEnd == 0 ? length() : sourceEnd;
    if (sourceStart > end || end > length()) throw OdError(eEndOfFile);
    seek(static_cast<OdInt64>(sourceStart), cadkit::kSeekBegin);
    // Sized to the range when that is smaller than a step: 1000 bytes for a range of 1000. A range
    // of 70000 takes steps of 65536 and 4464 through the same buffer.
    std::vector<OdUInt8> chunk(static_cast<std::size_t>(std::min<OdUInt64>(end - sourceStart, kCopyChunk)));
    for (OdUInt64 at = sourceStart; at < end;) {
        const auto n = static_cast<OdUInt32>(std::min<OdUInt64>(end - at, kCopyChunk));
        getBytes(chunk.data(), n);
        destination->putBytes(chunk.data(), n);
        at += n;
    }
}

namespace cadkit::detail {

// Works out the absolute position without changing any state, so a caller that assigns the result
// keeps its old position when this throws. With length 70000, -2 from the end gives 69998, while
// +1 from the end is refused.
OdUInt64 seekTarget(OdUInt64 position, OdUInt64 length, OdInt64 offset, SeekOrigin origin) {
    OdUInt64 base;
    switch (origin) {
        case kSeekBegin: base = 0; break;
        case kSeekCurrent: base = position; break;
        case kSeekEnd: base = length; break;
        default: throw OdError(eInvalidInput);
    }
    if (offset < 0) {
        // Negating the smallest 64-bit value would overflow, so its magnitude is built in unsigned
        // arithmetic as the largest value plus one.
        const OdUInt64 back = offset == std::numeric_limits<OdInt64>::min()
                                  ? static_cast<OdUInt64>(std::numeric_limits<OdInt64>::max()) + 1
                                  : static_cast<OdUInt64>(-offset);
        if (back > base) throw OdError(eEndOfFile);
        return base - back;
    }
    // The offset is compared with the room left rather than added first, so no sum can wrap.
    if (base > length || static_cast<OdUInt64>(offset) > length - base) throw OdError(eEndOfFile);
    return base + static_cast<OdUInt64>(offset);
}

}  // namespace cadkit::detail

// Memory stream

OdMemoryStream::OdMemoryStream(OdUInt32 pageSize) : pageSize_(pageSize) {}

OdMemoryStreamPtr OdMemoryStream::createNew(OdUInt32 pageSize) {
    if (pageSize == 0) throw OdError(eInvalidInput);
    return OdMemoryStreamPtr(new OdRxObjectImpl<OdMemoryStream>(pageSize), cadkit::kAttach);
}

OdUInt64 OdMemoryStream::seek(OdInt64 offset, cadkit::SeekOrigin origin) {
    position_ = cadkit::detail::seekTarget(position_, length_, offset, origin);
    return position_;
}

void OdMemoryStream::getBytes(void* buffer, OdUInt32 count) {
    if (count > length_ - position_) throw OdError(eEndOfFile);
    auto* out = static_cast<OdUInt8*>(buffer);
    OdUInt64 at = position_;
    for (OdUInt32 left = count; left > 0;) {
        const std::size_t page = static_cast<std::size_t>(at / pageSize_);
        const OdUInt32 within = static_cast<OdUInt32>(at % pageSize_);
        const OdUInt32 n = std::min(left, pageSize_ - within);
        std::memcpy(out, pages_[page].data() + within, n);
        out += n;
        at += n;
        left -= n;
    }
    position_ = at;
}

void OdMemoryStream::putBytes(const void* data, OdUInt32 count) {
    if (count == 0) return;
    // With 256-byte pages, 10 bytes at position 250 end at 260 and need (260 + 255) / 256 = 2
    // pages. The loop below then copies 6 bytes to the end of page 0 and 4 to the start of page 1.
    const OdUInt64 end = position_ + count;
    // Pages first, so that a failed allocation leaves the stream as it was.
    const std::size_t needed = static_cast<std::size_t>((end + pageSize_ - 1) / pageSize_);
    try {
        while (pages_.size() < needed) pages_.emplace_back(pageSize_);
    } catch (const std::bad_alloc&) {
        pages_.resize(static_cast<std::size_t>((length_ + pageSize_ - 1) / pageSize_));
        throw OdError(eOutOfMemory);
    }
    const auto* in = static_cast<const OdUInt8*>(data);
    OdUInt64 at = position_;
    for (OdUInt32 left = count; left > 0;) {
        const std::size_t page = static_cast<std::size_t>(at / pageSize_);
        const OdUInt32 within = static_cast<OdUInt32>(at % pageSize_);
        const OdUInt32 n = std::min(left, pageSize_ - within);
        std::memcpy(pages_[page].data() + within, in, n);
        in += n;
        at += n;
        left -= n;
    }
    position_ = end;
    length_ = std::max(length_, end);
}

// Pages wholly past the position are released. At 1500 with 256-byte pages, 6 pages stay and the
// last is partly used.
void OdMemoryStream::truncate() {
    length_ = position_;
    pages_.resize(static_cast<std::size_t>((length_ + pageSize_ - 1) / pageSize_));
}

// Flat stream

OdFlatMemStream::OdFlatMemStream(void* buffer, OdUInt64 size, OdUInt64 position)
    : buffer_(static_cast<OdUInt8*>(buffer)), size_(size), position_(position) {}

// The buffer stays the caller's and must outlive the stream. It may be null for size 0, which is
// why the copies below skip a count of 0.
OdFlatMemStreamPtr OdFlatMemStream::createNew(void* buffer, OdUInt64 size, OdUInt64 position) {
    if ((!buffer && size != 0) || position > size) throw OdError(eInvalidInput);
    return OdFlatMemStreamPtr(new OdRxObjectImpl<OdFlatMemStream>(buffer, size, position), cadkit::kAttach);
}

OdUInt64 OdFlatMemStream::seek(OdInt64 offset, cadkit::SeekOrigin origin) {
    position_ = cadkit::detail::seekTarget(position_, size_, offset, origin);
    return position_;
}

void OdFlatMemStream::getBytes(void* buffer, OdUInt32 count) {
    if (count > size_ - position_) throw OdError(eEndOfFile);
    if (count) std::memcpy(buffer, buffer_ + position_, count);
    position_ += count;
}

void OdFlatMemStream::putBytes(const void* data, OdUInt32 count) {
    if (count > size_ - position_) throw OdError(eEndOfFile);
    if (count) std::memcpy(buffer_ + position_, data, count);
    position_ += count;
}

void OdFlatMemStream::truncate() { throw OdError(eNotApplicable); }
