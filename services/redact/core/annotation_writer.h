#pragma once
// The annotation file: one line of XML with a filled redaction annotation per rectangle, positioned
// in page units and as fractions of the page size.

#include <string>
#include <string_view>

#include "redact/core/text_document.h"

namespace redact {

// A double as "%g" writes it in the C locale: six significant digits, no trailing zeros.
std::string format_number(double value);

// The whole file text. Pages are written when they have a box list, redactions, a width, a height
// and a 32-bit page number; others are left out.
std::string annotation_xml(const text_document& document);

// Writes annotation_xml(document) to dest, complete or not at all; the folder of dest is made when
// missing. Failure: output_xml, with error_detail describing the cause for the log.
outcome write_annotations(const text_document& document, const std::string& dest, std::string& error_detail);

}  // namespace redact
