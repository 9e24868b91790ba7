#pragma once
// Searches the text of every page with one pattern and records the matches on the pages.

#include <chrono>
#include <string_view>

#include "redact/core/text_document.h"

namespace redact {

// pattern is UTF-8. Pages without text are passed over; in each page text a line feed is searched
// as a blank (one byte for one, so no position moves). Failures: pattern not UTF-8 (regex_encoding),
// pattern empty or invalid, a page text not UTF-8, matching failed (regex, with the matcher's text).
// A pattern whose matcher would need more than max_matcher_bytes is refused before compiling
// (regex, "Regex pattern is too large"); a search still running at `deadline` ends with a regex
// failure "Regex search exceeded its time budget".
outcome search_pages(text_document& document, std::string_view pattern,
                     std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace redact
