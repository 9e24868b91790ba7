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

// The same encoding made piece by piece, for data read in chunks: each call appends the text of
// the whole groups of three bytes seen so far to out (any string of char-sized or wider units),
// finish() the padded rest.
class Base64StreamEncoder {
public:
    template <class Text>
    void append(std::span<const uint8_t> bytes, Text& out) {
        char buffer[4 * 1024];
        while (!bytes.empty()) {
            const size_t used = encodeSome(bytes, buffer, sizeof buffer);
            bytes = bytes.subspan(used);
            out.append(buffer, buffer + written_);
        }
    }
    template <class Text>
    void finish(Text& out) {
        char buffer[4];
        out.append(buffer, buffer + finishInto(buffer));
    }

private:
    // Takes bytes while whole groups fit into buffer; answers how many bytes it took and leaves the
    // count of characters in written_.
    size_t encodeSome(std::span<const uint8_t> bytes, char* buffer, size_t capacity);
    size_t finishInto(char* buffer);

    uint8_t pending_[2] = {0, 0};
    size_t pendingCount_ = 0;
    size_t written_ = 0;
};

// Strict: standard alphabet, '=' padding only at the end, no whitespace. nullopt on anything else.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace svgpolish
