#include "redact/core/search_regex.h"

#include "redact/core/annotation_writer.h"
#include "redact/core/page_search.h"
#include "redact/core/redactions.h"
#include "redact/core/text_document.h"

namespace redact {

outcome run_search_regex(const std::string& src, const std::string& dest, std::string_view regex,
                         const log_sink& log) {
  text_document document;
  if (auto f = load_text_document(src, document)) return f;
  if (auto f = search_pages(document, regex)) return f;

  for (const auto& m : build_redactions(document)) {
    if (!log) break;
    log(log_level::warning, "page index " + std::to_string(m.page_index) + ": " + std::to_string(m.characters) +
                                " matched characters of " + std::to_string(m.matches) +
                                " matches have no box and are not redacted");
  }

  std::string detail;
  if (auto f = write_annotations(document, dest, detail)) {
    if (log) log(log_level::error, "cannot write " + dest + ": " + detail);
    return f;
  }
  return std::nullopt;
}

}  // namespace redact
