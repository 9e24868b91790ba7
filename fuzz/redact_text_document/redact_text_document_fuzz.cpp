// Blackliner's extracted-text reader over the JSON another service wrote, followed by the rest of
// the search pipeline on what it read: the search of every page, the rectangles built from the
// per-character boxes (which the file may give too few of, or malformed), and the annotation text.
// The input is the file itself; its size picks one of a few patterns so that the seeds stay plain
// JSON.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "redact/core/annotation_writer.h"
#include "redact/core/page_search.h"
#include "redact/core/redactions.h"
#include "redact/core/text_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    redact::text_document document;
    if (redact::parse_text_document(json, document)) {
        if (!document.pages.empty()) std::abort();  // a failed read leaves no pages behind
        return 0;
    }

    static constexpr std::string_view kPatterns[] = {"[[:alnum:]]+", ".", "^.|.$", "x*"};
    if (redact::search_pages(document, kPatterns[size % std::size(kPatterns)])) return 0;
    for (const redact::text_page& page : document.pages) {
        std::int64_t end = 0;
        for (const redact::text_match& m : page.matches) {
            if (m.length <= 0 || m.pos < end) std::abort();  // ascending, non-empty, no overlap
            end = static_cast<std::int64_t>(m.pos) + m.length;
        }
    }
    (void)redact::build_redactions(document);
    (void)redact::annotation_xml(document);
    return 0;
}
