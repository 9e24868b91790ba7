#pragma once
// Searches the text of every page with one pattern and records the matches on the pages.

#include <string_view>

#include "redact/core/text_document.h"

namespace redact {

// pattern is UTF-8. Pages without text are passed over; in each page text a line feed is searched
// as a blank (one byte for one, so no position moves). Failures: pattern not UTF-8 (regex_encoding),
// pattern empty or invalid, a page text not UTF-8, matching failed (regex, with the matcher's text).
outcome search_pages(text_document& document, std::string_view pattern);

}  // namespace redact
