#pragma once
// Where each record of an element chunk stands among complex elements: a complex header's
// element count says how many of the records after it are its descendants (its components and
// theirs). Built in one pass without recursion, whatever the counts claim.

#include <vector>

#include "cadkit/types.h"

namespace dgn {

struct ComponentTreeRecord {
    const OdUInt8* bytes = nullptr;
    OdUInt64 available = 0;  // bytes from `bytes` to the end of the chunk
};

struct ComponentTreeEntry {
    OdUInt32 depth = 0;   // 0 for a record no header holds
    bool header = false;  // a complex header that holds the records after it
    OdUInt32 stated = 0;  // the element count its record states
    OdUInt64 found = 0;   // the records found below it
    int error = 0;        // 5: a header that repeats the id of a header holding it, or one
                          // nested deeper than 64 (it holds nothing then)
};

// One entry per record, in order. A header holds the records its count covers, but no more than
// its own header holds and the chunk has; a record that cannot be read holds nothing.
std::vector<ComponentTreeEntry> componentTree(const std::vector<ComponentTreeRecord>& records);

}  // namespace dgn
