#pragma once
// A POSIX extended regular expression over UTF-16 text, compiled once per request and run over every
// page. Positions are counted in UTF-16 code units: each unit is handed to the matcher as one wide
// character, so a character outside the Basic Multilingual Plane occupies two positions.

#include <memory>
#include <string_view>
#include <vector>

#include "redact/core/text_document.h"

namespace redact {

// Indexes into the message table of regex_error_text.
enum regex_message : int {
  regex_ok = 0,
  regex_no_match = 1,
  regex_out_of_memory = 12,
  regex_unexpected = 15,
  regex_not_initialized = 16,
  regex_pattern_empty = 17,
};

// The message of a table index; "Unknown code" outside the table.
std::string_view regex_error_text(int index);

// Turns a matcher status code into a table index.
int map_regex_error(int code);

class wide_regex {
 public:
  wide_regex();
  ~wide_regex();
  wide_regex(const wide_regex&) = delete;
  wide_regex& operator=(const wide_regex&) = delete;

  // Compiles with POSIX extended syntax, case-sensitive, a line feed being an ordinary character.
  // Returns a table index: 0 when compiled.
  int compile(std::u16string_view pattern);
  bool compiled() const;

  // Appends (pos, length) of every non-empty match, left to right without overlap; after a match the
  // next search starts where it ended, as a new string, so "^" matches there again. An empty match
  // moves the start on by one unit. Returns a table index: 0 when the text was searched to the end.
  int find_all(std::u16string_view text, std::vector<text_match>& list) const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace redact
