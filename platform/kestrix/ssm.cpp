/*
 * Packs a byte image into a compact stream of literals, back references and raw runs behind a
 * fixed header. The packer walks the image once, looks up earlier positions through hash chains
 * and takes the longest match found; bytes without a match become a one-byte index into the shared
 * literal table or wait in a raw run. The first byte tells the codes apart: 0x00 to 0xBF literal,
 * 0xC0 to 0xDF short match, 0xE0 to 0xEF long match, 0xF0 to 0xFE raw run, 0xFF end. An unpacker
 * needs the same table in the same order.
 */
#include "platform/kestrix/ssm.h"

#include <algorithm>
#include <cstring>

namespace platform::kestrix {

const std::array<std::uint8_t, 192>& ssm_literals() {
    // The bytes most frequent in x86-64 code and data: 0x00..0xB3 and twelve opcode and prefix
    // bytes above them. The rest travel in raw runs.
    static const std::array<std::uint8_t, 192> table = [] {
        std::array<std::uint8_t, 192> t{};
        std::size_t n = 0;
        // 180 values here and 12 below fill the 192 places exactly.
        for (unsigned v = 0; v < 0xB4; ++v) t[n++] = static_cast<std::uint8_t>(v);
        for (unsigned v : {0xC0u, 0xC1u, 0xC3u, 0xC7u, 0xC8u, 0xD0u, 0xD8u, 0xE0u, 0xE8u, 0xE9u, 0xF0u, 0xFFu}) {
            t[n++] = static_cast<std::uint8_t>(v);
        }
        return t;
    }();
    return table;
}

namespace {

constexpr std::size_t kMaxShortLength = 10, kMaxShortDistance = 1024;
constexpr std::size_t kMaxLongLength = 67, kMaxLongDistance = 16384;
constexpr std::size_t kHashBits = 15;
constexpr std::size_t kChainLimit = 64;

// Different triples may share a hash; the byte comparison in ssm_pack sorts them out.
std::uint32_t hash3(const std::uint8_t* p) {
    return ((static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
}

void put_le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> ssm_pack(std::span<const std::uint8_t> image) {
    // The header holds the size in 32 bits. An empty result means this refusal, as even an empty
    // image yields a header and an end mark.
    if (image.size() > 0xFFFFFFFFu) return {};
    std::array<int, 256> literal_index;
    literal_index.fill(-1);
    const auto& table = ssm_literals();
    for (std::size_t i = 0; i < table.size(); ++i) literal_index[table[i]] = static_cast<int>(i);

    std::vector<std::uint8_t> out(kSsmHeaderSize, 0);
    std::memcpy(out.data(), "SSM", 4);
    put_le32(out, 20, static_cast<std::uint32_t>(image.size()));

    const std::uint8_t* data = image.data();
    const std::size_t size = image.size();
    std::vector<std::int64_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int64_t> previous(size, -1);
    std::vector<std::uint8_t> raw;
    auto flush_raw = [&] {
        for (std::size_t at = 0; at < raw.size(); at += 15) {
            const std::size_t n = std::min<std::size_t>(15, raw.size() - at);
            // Runs hold 1 to 15 bytes, so the code stays at or below 0xFE and cannot be taken for
            // the end mark.
            out.push_back(static_cast<std::uint8_t>(0xF0 + n - 1));
            out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                       raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        raw.clear();
    };
    auto insert = [&](std::size_t pos) {
        if (pos + 3 > size) return;
        const std::uint32_t h = hash3(data + pos);
        previous[pos] = head[h];
        head[h] = static_cast<std::int64_t>(pos);
    };

    std::size_t pos = 0;
    while (pos < size) {
        std::size_t best_length = 0, best_distance = 0;
        if (pos + 3 <= size) {
            std::int64_t candidate = head[hash3(data + pos)];
            const std::size_t limit = std::min(kMaxLongLength, size - pos);
            for (std::size_t chain = 0; candidate >= 0 && chain < kChainLimit; ++chain) {
                const std::size_t distance = pos - static_cast<std::size_t>(candidate);
                // Chains run from the newest position to the oldest, so all later candidates are
                // further away still.
                if (distance > kMaxLongDistance) break;
                std::size_t length = 0;
                while (length < limit && data[static_cast<std::size_t>(candidate) + length] == data[pos + length])
                    ++length;
                // Three bytes pay off in the two-byte form alone; the three-byte form starts at
                // length 4.
                const bool fits = length >= 4 || (length >= 3 && distance <= kMaxShortDistance);
                if (fits && length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == limit) break;
                }
                candidate = previous[static_cast<std::size_t>(candidate)];
            }
        }
        if (best_length >= 3) {
            flush_raw();
            if (best_length <= kMaxShortLength && best_distance <= kMaxShortDistance) {
                // Length 5 at distance 20 gives 0xC000 | 2 << 10 | 19 = 0xC813.
                const std::uint32_t w = 0xC000u | static_cast<std::uint32_t>(best_length - 3) << 10 |
                                        static_cast<std::uint32_t>(best_distance - 1);
                out.push_back(static_cast<std::uint8_t>(w >> 8));
                out.push_back(static_cast<std::uint8_t>(w));
            } else {
                const std::uint32_t d = static_cast<std::uint32_t>(best_distance - 1);
                // Length 20 at distance 300 gives 0xE401, then the low distance byte 0x2B.
                const std::uint32_t w = 0xE000u | static_cast<std::uint32_t>(best_length - 4) << 6 | (d >> 8);
                out.push_back(static_cast<std::uint8_t>(w >> 8));
                out.push_back(static_cast<std::uint8_t>(w));
                out.push_back(static_cast<std::uint8_t>(d));
            }
            // Positions inside the match are entered too, so later matches can start there.
            for (std::size_t i = 0; i < best_length; ++i) insert(pos + i);
            pos += best_length;
            continue;
        }
        const int literal = literal_index[data[pos]];
        if (literal >= 0) {
            flush_raw();
            out.push_back(static_cast<std::uint8_t>(literal));
        } else {
            raw.push_back(data[pos]);
        }
        insert(pos);
        ++pos;
    }
    flush_raw();
    out.push_back(0xFF);
    out.push_back(0xFF);
    return out;
}

}  // namespace platform::kestrix
