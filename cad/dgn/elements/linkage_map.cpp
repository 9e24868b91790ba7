#include "linkage_map.h"

#include <algorithm>

#include "linkages.h"
#include "platform/common/byte_order.h"

OdUInt16 LinkageMap::keyOf(OdUInt32 headerWord) {
    OdDgAttributeLinkageHeader header;
    header.setWord(headerWord);
    return header.getPrimaryId();
}

OdUInt32 LinkageMap::sizeOf(OdUInt32 headerWord) {
    OdDgAttributeLinkageHeader header;
    header.setWord(headerWord);
    return header.getLinkageSize();
}

namespace {
// Walks an area; `take` sees each whole linkage. Answers how the walk ended.
template <class Take>
LinkageMap::Parse walk(const OdUInt8* bytes, OdUInt64 length, Take take) {
    if (!bytes || length == 0) return LinkageMap::Parse::kWhole;
    OdUInt64 at = 0;
    while (length - at >= 4) {
        const OdUInt32 word = load_le32(bytes + at);
        OdUInt64 n = LinkageMap::sizeOf(word);
        // A scaled size of 0 takes what is left.
        if (n == 0 && (word & 0x5000u) == 0x5000u) n = length - at;
        if (n < 4 || n > length - at) return LinkageMap::Parse::kMalformed;
        take(bytes + at, static_cast<OdUInt32>(n));
        at += n;
    }
    return at == length ? LinkageMap::Parse::kWhole : LinkageMap::Parse::kShortTail;
}
}  // namespace

LinkageMap::Parse LinkageMap::check(const OdUInt8* bytes, OdUInt64 length) {
    return walk(bytes, length, [](const OdUInt8*, OdUInt32) {});
}

LinkageMap::Parse LinkageMap::setRawData(const OdUInt8* bytes, OdUInt64 length) {
    entries_.clear();
    return walk(bytes, length, [this](const OdUInt8* p, OdUInt32 n) {
        OdBinaryData block;
        block.resize(n);
        std::copy(p, p + n, block.asArrayPtr());
        add(block);
    });
}

void LinkageMap::getRawData(OdBinaryData& out, bool clearModified) {
    out.clear();
    for (Entry& e : entries_) {
        if (clearModified && e.bytes.size() >= 4 && (load_le32(e.bytes.getPtr()) & 0x2000u)) {
            OdUInt8* p = e.bytes.asArrayPtr();
            store_le32(p, load_le32(p) & ~0x2000u);
        }
        out.append(e.bytes);
    }
}

namespace {
OdBinaryData checkedBlock(const OdUInt8* bytes, OdUInt32 length) {
    if (!bytes || length < 4) throw OdError(eInvalidInput);
    const OdUInt32 word = load_le32(bytes);
    OdUInt32 n = LinkageMap::sizeOf(word);
    if (n != length) throw OdError(eInvalidInput);
    OdBinaryData block;
    block.resize(length);
    std::copy(bytes, bytes + length, block.asArrayPtr());
    return block;
}
}  // namespace

namespace {
// A block whose scaled size is 0 takes the rest of the area: it must stay the last one written, or
// it would swallow the linkages after it when the record is read again.
bool takesTheRest(OdUInt32 headerWord) {
    return LinkageMap::sizeOf(headerWord) == 0 && (headerWord & 0x5000u) == 0x5000u;
}
bool takesTheRest(const OdBinaryData& bytes) { return takesTheRest(load_le32(bytes.getPtr())); }
}  // namespace

void LinkageMap::add(OdBinaryData bytes) {
    const OdUInt16 key = keyOf(load_le32(bytes.getPtr()));
    if (takesTheRest(bytes)) {
        entries_.push_back(Entry{key, bytes});
        return;
    }
    auto end = entries_.end();
    if (!entries_.empty() && takesTheRest(entries_.back().bytes)) --end;
    const auto at = std::upper_bound(entries_.begin(), end, key, [](OdUInt16 k, const Entry& e) { return k < e.key; });
    entries_.insert(at, Entry{key, bytes});
}

void LinkageMap::insertRaw(const OdUInt8* bytes, OdUInt32 length) { add(checkedBlock(bytes, length)); }

void LinkageMap::replaceRaw(std::size_t index, const OdUInt8* bytes, OdUInt32 length) {
    if (index >= entries_.size()) throw OdError(eInvalidIndex);
    if (takesTheRest(entries_[index].bytes) && bytes && length >= 4 && takesTheRest(load_le32(bytes)) &&
        keyOf(load_le32(bytes)) == entries_[index].key) {
        // Still the block that takes the rest, whatever its length: it keeps its place, the last.
        OdBinaryData block;
        block.resize(length);
        std::copy(bytes, bytes + length, block.asArrayPtr());
        entries_[index].bytes = std::move(block);
        return;
    }
    OdBinaryData block = checkedBlock(bytes, length);
    const bool samePlace =
        keyOf(load_le32(block.getPtr())) == entries_[index].key && !takesTheRest(entries_[index].bytes);
    if (samePlace) {
        entries_[index].bytes = std::move(block);
        return;
    }
    // A block of its own size no longer takes the rest, and one of another id belongs elsewhere:
    // left where the old one stood, it would be read back in another place than it was written
    // from, and the record would save differently each time.
    erase(index);
    add(std::move(block));
}

void LinkageMap::erase(std::size_t index) {
    if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(index));
}

void LinkageMap::erase(std::size_t first, std::size_t last) {
    last = std::min(last, entries_.size());
    if (first < last)
        entries_.erase(entries_.begin() + static_cast<long>(first), entries_.begin() + static_cast<long>(last));
}

bool LinkageMap::endsInRest() const { return !entries_.empty() && takesTheRest(entries_.back().bytes); }

std::pair<std::size_t, std::size_t> LinkageMap::equalRange(OdUInt16 key) const {
    // The entries are in key order up to a block that takes the rest, which stays last whatever
    // its key: the search covers those before it, and the block joins the range of its key when
    // it follows that range (or no other entry has the key).
    const std::size_t sorted = entries_.size() - (endsInRest() ? 1 : 0);
    const auto range = std::equal_range(entries_.begin(), entries_.begin() + static_cast<long>(sorted), Entry{key, {}},
                                        [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::size_t first = static_cast<std::size_t>(range.first - entries_.begin());
    std::size_t last = static_cast<std::size_t>(range.second - entries_.begin());
    if (sorted < entries_.size() && entries_.back().key == key && (first == last || last == sorted)) {
        if (first == last) first = sorted;
        last = entries_.size();
    }
    return {first, last};
}

std::size_t LinkageMap::eraseKey(OdUInt16 key) {
    const auto [first, last] = equalRange(key);
    erase(first, last);
    std::size_t gone = last - first;
    // A block of the key that takes the rest after entries of other keys, outside the range.
    if (endsInRest() && entries_.back().key == key) {
        entries_.pop_back();
        ++gone;
    }
    return gone;
}

std::size_t LinkageMap::findString(OdUInt32 stringId) const {
    const auto isString = [&](std::size_t i) {
        const OdBinaryData& b = entries_[i].bytes;
        return b.size() >= 8 && load_le32(b.getPtr() + 4) == stringId;
    };
    const auto [first, last] = equalRange(dgn::linkageids::kString);
    for (std::size_t i = first; i < last; ++i)
        if (isString(i)) return i;
    // A string linkage that takes the rest after entries of other keys, outside the range.
    const std::size_t tail = entries_.size() - 1;
    if (endsInRest() && last <= tail && entries_[tail].key == dgn::linkageids::kString && isString(tail)) return tail;
    return entries_.size();
}
