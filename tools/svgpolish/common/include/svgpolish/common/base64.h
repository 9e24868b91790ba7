#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svgpolish {

// Standard alphabet with '=' padding and no line breaks, as data URIs carry it.
std::string base64Encode(std::span<const uint8_t> bytes);

// Strict: standard alphabet, '=' padding only at the end, no whitespace. nullopt on anything else.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace svgpolish
