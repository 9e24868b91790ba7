// ASCII base-85 encoding as the PostScript and PDF ASCII85Decode filters read it: each group of
// four bytes, a big-endian number, becomes five digits '!' to 'u', most significant first; four
// zero bytes become 'z'; a last group of n < 4 bytes (zero padded) becomes its first n + 1 digits;
// the data ends with "~>".
#pragma once

#include <cstdint>
#include <string>

// Encodes a stream of bytes piece by piece. Text goes to `out`; a lone CR follows whenever the
// text of the current piece has reached 60 characters, the count restarting with every piece.
class Ascii85Encoder {
public:
    explicit Ascii85Encoder(std::string* out) : out_(out) {}
    // The bytes of one piece (a row, or a whole buffer).
    void piece(const uint8_t* bytes, int64_t n);
    // The partial group and "~>".
    void finish();

private:
    void group(const uint8_t g[4], int digits);
    std::string* out_;
    uint8_t carry_[4] = {};
    int carried_ = 0;
    int64_t line_ = 0;
};
