#include "redact/core/wide_regex.h"

#include <locale.h>
#include <tre/tre.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

namespace redact {
namespace {

constexpr std::array<std::string_view, 18> kMessages = {
    "No error",
    "No match found",
    "Invalid regexp",
    "Unknown collating element",
    "Unknown character class name",
    "Trailing backslash",
    "Invalid back reference",
    R"("[]" imbalance)",
    R"x("\(\)" or "()" imbalance)x",
    R"("\{\}" or "{}" imbalance)",
    "Invalid content of {}",
    "Invalid use of range operator",
    "Out of memory",
    "Invalid use of repetition operators",
    "Regex matches empty string only and REG_NOEMPTY_ONLY was given",
    "Unexpected error code",
    "Regex pattern is not initialized",
    "Regex pattern is empty",
};

// Character classes ([[:alpha:]] and the like) are looked up through the calling thread's C locale.
// The plain "C" locale classifies ASCII only, so the compile and every match run under a UTF-8 ctype
// locale set for this thread alone; the process-wide locale is never touched. The locale is made once
// and kept for the life of the process.
locale_t unicode_ctype() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

class thread_ctype_scope {
 public:
  thread_ctype_scope() {
    if (locale_t loc = unicode_ctype()) previous_ = uselocale(loc);
  }
  ~thread_ctype_scope() {
    if (previous_) uselocale(previous_);
  }
  thread_ctype_scope(const thread_ctype_scope&) = delete;
  thread_ctype_scope& operator=(const thread_ctype_scope&) = delete;

 private:
  locale_t previous_ = nullptr;
};

std::wstring widen(std::u16string_view units) {
  std::wstring wide(units.size(), L'\0');
  for (std::size_t i = 0; i < units.size(); ++i) wide[i] = static_cast<wchar_t>(units[i]);
  return wide;
}

}  // namespace

std::string_view regex_error_text(int index) {
  if (index < 0 || index >= static_cast<int>(kMessages.size())) return "Unknown code";
  return kMessages[static_cast<std::size_t>(index)];
}

int map_regex_error(int code) {
  if (code >= 0 && code <= 13) return code;
  if (code == 15) return 14;
  return regex_unexpected;  // 14, anything above 15, and negative codes
}

struct wide_regex::impl {
  regex_t re{};
  bool compiled = false;

  ~impl() {
    if (compiled) tre_regfree(&re);
  }
};

wide_regex::wide_regex() : impl_(std::make_unique<impl>()) {}
wide_regex::~wide_regex() = default;

bool wide_regex::compiled() const { return impl_->compiled; }

int wide_regex::compile(std::u16string_view pattern) {
  if (impl_->compiled) {
    tre_regfree(&impl_->re);
    impl_->compiled = false;
  }
  if (pattern.empty()) return regex_pattern_empty;
  const std::wstring wide = widen(pattern);
  thread_ctype_scope ctype;
  const int rc = tre_regwncomp(&impl_->re, wide.data(), wide.size(), REG_EXTENDED);
  if (rc != REG_OK) return map_regex_error(rc);
  impl_->compiled = true;
  return regex_ok;
}

int wide_regex::find_all(std::u16string_view text, std::vector<text_match>& list) const {
  if (!impl_->compiled) return regex_not_initialized;
  // Match offsets are 32-bit; a longer text cannot be searched.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return regex_out_of_memory;
  const std::wstring wide = widen(text);
  const auto length = static_cast<std::int64_t>(wide.size());
  thread_ctype_scope ctype;
  std::int64_t start = 0;
  while (start < length) {
    regmatch_t match[1];
    const int rc = tre_regwnexec(&impl_->re, wide.data() + start, static_cast<std::size_t>(length - start), 1,
                                 match, 0);
    if (rc == REG_NOMATCH) return regex_ok;
    if (rc != REG_OK) return map_regex_error(rc);
    const std::int64_t so = match[0].rm_so;
    const std::int64_t eo = match[0].rm_eo;
    if (so < 0 || eo > length - start) return regex_unexpected;
    if (eo - so > 0) {
      list.push_back({static_cast<std::int32_t>(start + so), static_cast<std::int32_t>(eo - so)});
      start += eo;
    } else {
      start += so + 1;
    }
  }
  return regex_ok;
}

}  // namespace redact
