// One V8 element record on outside bytes: the element made for it (its class, or a proxy when
// none has the pair or only a proxy keeps every byte), read, written back and read again. Then
// the bytes as a run of records placed under the complex headers that claim them.
// What must hold: no crash, no read outside the record; a failure is an OdError; a record that
// reads writes out one that reads again and writes out the same bytes; its extents are found and
// it is drawn and exploded without a crash; no record nests deeper
// than 64 and no header holds more records than follow it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn_module.h"
#include "dgn/dgn.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

// The bytes as consecutive records (each 4 + 2 × its words to follow), up to the first that does
// not fit, placed under their complex headers.
void placeRun(const std::vector<uint8_t>& bytes) {
    std::vector<dgn::ComponentTreeRecord> records;
    std::size_t at = 0;
    while (bytes.size() - at >= 36) {
        const uint8_t* p = bytes.data() + at;
        const uint64_t words = p[8] | p[9] << 8 | p[10] << 16 | static_cast<uint64_t>(p[11]) << 24;
        const uint64_t length = 4 + 2 * words;
        if (length > bytes.size() - at) break;
        records.push_back({p, bytes.size() - at});
        at += length;
    }
    const std::vector<dgn::ComponentTreeEntry> tree = dgn::componentTree(records);
    if (tree.size() != records.size()) std::abort();
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree[i].depth > 64 || tree[i].found > tree.size() - 1 - i) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read past the record is one past the allocation.
    std::vector<uint8_t> copy(data, data + size);
    placeRun(copy);
    OdBinaryData first;
    try {
        OdDgElementPtr element = dgn::loadElementRecord(copy.data(), copy.size());
        OdDgAttributeLinkagePtrArray linkages;
        element->getLinkages(linkages);
        // The extents walk the element's own geometry (an ellipse's or arc's curve, a chain's
        // components): no crash on any value the record holds.
        OdGeExtents3d extents;
        element->getGeomExtents(extents);
        // Drawn: into the extents collector, and into the explode vectorizer (texts into their
        // glyphs, fills through their gradient linkages).
        if (const auto* graphics = dynamic_cast<const OdDgGraphicsElement*>(element.get()))
            graphics->calculateExtents(extents);
        OdRxObjectPtrArray parts;
        element->explodeToElements(parts);
        first = dgn::writeElementRecord(element);
    } catch (const OdError&) {
        return 0;
    }
    OdDgElementPtr again = dgn::loadElementRecord(first.getPtr(), first.size());
    const OdBinaryData second = dgn::writeElementRecord(again);
    if (dgn::firstDifference(first, second) >= 0) std::abort();
    return 0;
}
