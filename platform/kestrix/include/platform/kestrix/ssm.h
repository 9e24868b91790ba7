#pragma once
// The "SSM" packed-module format: a 28-byte header ("SSM" 0, unpacked size at 20) and a token
// stream of literals (through a fixed 192-byte table), raw runs and back-references, ended by
// 0xFF 0xFF. The literal table is our own: modules packed elsewhere do not unpack with it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::kestrix {

constexpr std::size_t kSsmHeaderSize = 28;

// The byte each literal token 0x00..0xBF stands for.
const std::array<std::uint8_t, 192>& ssm_literals();

// Packs `image`; images over 4 GiB - 1 cannot be described by the header and give an empty result.
std::vector<std::uint8_t> ssm_pack(std::span<const std::uint8_t> image);

}  // namespace platform::kestrix
