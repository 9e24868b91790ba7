#pragma once
// The linkage store of an element or model: every user-data linkage in its file form (header word
// first), one shared buffer per linkage, ordered by primary id with equal ids in the order added.

#include <vector>

#include "cadkit/array.h"
#include "../file/filer.h"

class LinkageMap {
public:
    struct Entry {
        OdUInt16 key = 0;
        // The whole linkage, header word included; shared with every copy handed out.
        OdBinaryData bytes;
    };
    // What a parse of a raw linkage area found.
    enum class Parse {
        kWhole,      // every byte belongs to a linkage
        kShortTail,  // fewer than 4 bytes were left after the last linkage
        kMalformed,  // a linkage runs past the area or is shorter than its header word
    };

    // The key of a header word: its primary id when it is a user-data header, else 0.
    static OdUInt16 keyOf(OdUInt32 headerWord);
    // The size a header word gives (word or exponent form, 8 for other headers).
    static OdUInt32 sizeOf(OdUInt32 headerWord);
    // How a raw area splits, without touching any map.
    static Parse check(const OdUInt8* bytes, OdUInt64 length);

    // Replaces the content by the linkages of a raw area. A linkage that runs past the end (or is
    // shorter than its header word) ends the split, as do fewer than 4 remaining bytes; what
    // follows is not kept here, and the answer says why the split ended.
    Parse setRawData(const OdUInt8* bytes, OdUInt64 length);
    // All linkages one after another, in key order; with clearModified, bit 13 of each header word
    // is cleared in the stored buffer as well as in the output.
    void getRawData(OdBinaryData& out, bool clearModified);

    // Adds one linkage in file form after the entries of its key. 5 (OdError) when the bytes are
    // null or their length differs from the size the header word gives; the map is unchanged.
    void insertRaw(const OdUInt8* bytes, OdUInt32 length);
    // Gives entry `index` new bytes (same checks, but a block that takes the rest of the area may
    // give way to another of its key, of any length). They keep its place when they have its key
    // and take the rest as it did or not at all; else they go where insertRaw puts them, so that
    // the map stays in the order a read of its raw data gives.
    void replaceRaw(std::size_t index, const OdUInt8* bytes, OdUInt32 length);
    void erase(std::size_t index);
    void erase(std::size_t first, std::size_t last);
    // Removes every entry of the key; answers how many went.
    std::size_t eraseKey(OdUInt16 key);
    void clear() { entries_.clear(); }

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The entries of one key: [first, last) positions. A block that takes the rest of the area
    // stays last whatever its key: it is in its key's range when that range ends before it.
    std::pair<std::size_t, std::size_t> equalRange(OdUInt16 key) const;
    // The position of the first string linkage (22226) with that string id; size() when none.
    std::size_t findString(OdUInt32 stringId) const;

private:
    void add(OdBinaryData bytes);
    // The last entry is a block that takes the rest of the area.
    bool endsInRest() const;
    std::vector<Entry> entries_;
};
