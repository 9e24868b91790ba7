#pragma once
// Shortening of SVG path data: no blank around command letters, one blank between numbers the
// source kept apart, none between numbers that touched there ("1-2"), fractions cut (not rounded)
// to two digits. Read with the shared path tokenizer.

#include <functional>
#include <string>
#include <string_view>

namespace svgpolish {

// Called once for every character the rewriter does not know, with that character (one UTF-8
// sequence). The character is dropped and counts as a separator.
using UnknownPathCharacter = std::function<void(std::string_view character)>;

std::string compactPathText(std::string_view d, const UnknownPathCharacter& onUnknown);

}  // namespace svgpolish
