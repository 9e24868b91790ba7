/*
 * Cuts a run of headless records into single ones, gives each back its four leading bytes as zeros
 * and hands it to the record loader, adding what comes back to the cell. The offset moves on only
 * after a record has been handled, so a warning names the byte where the failing record starts.
 */
#include "symbols/symbol_elements.h"

#include <vector>

#include "cadkit/path_policy.h"
#include "elements/complex.h"
#include "database/design_load.h"

namespace dgn {

namespace {

void tellDropped(const char* why, std::size_t at) {
    cadkit::warning(OdString::fromUtf8(std::string("point symbol data: ") + why + " at byte " + std::to_string(at) +
                                       ", the rest is dropped"));
}

}  // namespace

std::size_t addV8SymbolElements(OdDgElement* cell, const OdBinaryData& data) {
    auto* complex = cell ? dynamic_cast<CDGComplexGeneral*>(cell->impl()) : nullptr;
    const detail::RecordLoader loadElementRecord = detail::recordLoader();
    if (!complex || !loadElementRecord) return 0;
    const std::size_t size = static_cast<std::size_t>(data.size());
    const OdUInt8* bytes = data.getPtr();
    std::size_t at = 0, added = 0;
    // The header's word count sits in bytes 4 to 7 of what is left (8 to 11 of a whole record).
    constexpr std::size_t kHeader = 8;
    while (at < size) {
        const std::size_t rest = size - at;
        if (rest < kHeader) {
            tellDropped("a record too short for its header", at);
            break;
        }
        const OdUInt8* p = bytes + at;
        const std::size_t w =
            std::size_t(p[4]) | std::size_t(p[5]) << 8 | std::size_t(p[6]) << 16 | std::size_t(p[7]) << 24;
        if (w == 0) {
            tellDropped("a record of 0 words", at);
            break;
        }
        // Dividing the rest avoids an overflow that 2 * w could have where size_t is 32 bits. With
        // 21 bytes left, 10 words pass and 11 do not.
        if (w > rest / 2) {
            tellDropped("a record longer than the data", at);
            break;
        }
        std::vector<OdUInt8> record(4 + 2 * w, 0);
        std::copy(p, p + 2 * w, record.begin() + 4);
        try {
            const OdDgElementPtr element = loadElementRecord(record.data(), record.size());
            if (element) {
                complex->addComponent(element.get());
                ++added;
            }
        } catch (const OdError&) {
            tellDropped("a record that cannot be read", at);
            break;
        }
        // At least two bytes are consumed here, since w is not 0, so the loop ends. A record that
        // gave no element is stepped over without being counted.
        at += 2 * w;
    }
    return added;
}

}  // namespace dgn
