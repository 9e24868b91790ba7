/*
 * Walks the records once with a stack of the headers still open, whose size gives each record's
 * depth. A complex header is pushed with the index of its last descendant and popped once the walk
 * passes it. Ranges are clipped to the enclosing one, so checking the top suffices.
 */
#include "elements/component_tree.h"

#include <algorithm>

#include "elements/element.h"
#include "elements/element_record.h"

namespace dgn {

namespace {

OdUInt64 le64(const OdUInt8* p) {
    OdUInt64 v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The top byte is widened first because a promoted int shifted by 24 could reach the sign bit.
OdUInt32 le32(const OdUInt8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<OdUInt32>(p[3]) << 24; }

struct Open {
    OdUInt64 last;    // index of the last record it holds
    OdUInt64 handle;  // its element id (0 when none)
};

}  // namespace

std::vector<ComponentTreeEntry> componentTree(const std::vector<ComponentTreeRecord>& records) {
    std::vector<ComponentTreeEntry> out(records.size());
    std::vector<Open> open;  // the headers holding the current record, outermost first
    const OdUInt64 lastIndex = records.empty() ? 0 : records.size() - 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        while (!open.empty() && open.back().last < i) open.pop_back();
        ComponentTreeEntry& e = out[i];
        e.depth = static_cast<OdUInt32>(open.size());
        RecordFacts f;
        try {
            f = inspectRecord(records[i].bytes, records[i].available);
        } catch (const OdError&) {
            continue;
        }
        if (!f.complex) continue;
        e.stated = le32(records[i].bytes + f.fixedSize - 4);
        const OdUInt64 handle = le64(records[i].bytes + 20);
        // Id 0 means none, so nested headers without an id are not repeats.
        const bool repeats =
            handle != 0 && std::any_of(open.begin(), open.end(), [&](const Open& o) { return o.handle == handle; });
        if (repeats || open.size() >= static_cast<std::size_t>(kMaxComponentDepth)) {
            e.error = eInvalidInput;
            continue;
        }
        // With 10 records, a header at 2 stating 5 reaches 7; inside one ending at 3 it is cut to
        // 3, so found is 1.
        OdUInt64 last = std::min<OdUInt64>(i + static_cast<OdUInt64>(e.stated), lastIndex);
        if (!open.empty()) last = std::min(last, open.back().last);
        e.header = true;
        e.found = last - i;
        if (e.found) open.push_back({last, handle});
    }
    return out;
}

}  // namespace dgn
