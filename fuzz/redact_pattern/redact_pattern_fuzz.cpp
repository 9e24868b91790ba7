// A client's search pattern through Blackliner's search: the matcher-size estimate, the compile and
// the search of a short page with a time budget. Whatever the pattern, the search ends with matches
// in order inside the text or with a failure the service can answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "redact/core/page_search.h"
#include "redact/core/wide_regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    const std::string_view pattern(reinterpret_cast<const char*>(data), size);
    redact::text_document document;
    redact::text_page page;
    page.text = "SSN 123-45-6789, aab abab \xC3\xA9t\xC3\xA9 xyzzy aaaaaaaaaaaaaaaa";
    document.pages.push_back(page);
    const auto units = platform::text::utf8_to_utf16(*page.text);
    const auto failure =
        redact::search_pages(document, pattern, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    if (failure) {
        if (failure->message.empty()) std::abort();
        return 0;
    }
    std::int64_t end = 0;
    for (const auto& m : document.pages[0].matches) {
        if (m.pos < end || m.length < 1 ||
            m.pos + static_cast<std::int64_t>(m.length) > static_cast<std::int64_t>(units->size()))
            std::abort();
        end = m.pos + m.length;
    }
    return 0;
}
