#pragma once
// Turns each match into redaction rectangles: one per run of consecutive characters that stay on one
// line, built from the per-character boxes of the page.

#include <cstdint>
#include <vector>

#include "redact/core/text_document.h"

namespace redact {

// Characters of a match that have no box on their page (the page's box list is shorter than its
// text, or an entry is not four numbers). They are left out of the rectangles.
struct missing_boxes {
    std::size_t page_index = 0;
    std::size_t matches = 0;     // matches with at least one such character
    std::size_t characters = 0;  // such characters in all
};

// Fills page.redactions from page.matches; pages without a box list or without matches get none.
// Returns one record per page where characters were left out.
std::vector<missing_boxes> build_redactions(text_document& document);

// The rectangles of one page, appended to page.redactions; returns the characters left out, and
// counts the affected matches into matches_affected.
std::size_t page_redactions(text_page& page, std::size_t& matches_affected);

}  // namespace redact
