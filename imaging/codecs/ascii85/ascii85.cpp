// ASCII base-85 encoding.
#include "ascii85.h"

// finish passes 2 to 4 digits for its zero-padded rest; even when all zero, that rest must not
// become 'z', which decodes to four bytes.
void Ascii85Encoder::group(const uint8_t g[4], int digits) {
    uint32_t v = (uint32_t{g[0]} << 24) | (uint32_t{g[1]} << 16) | (uint32_t{g[2]} << 8) | g[3];
    if (digits == 5 && v == 0) {
        out_->push_back('z');
        ++line_;
    } else {
        char d[5];
        for (int i = 4; i >= 0; --i) {
            d[i] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out_->append(d, static_cast<size_t>(digits));
        line_ += digits;
    }
    // Checked only after a whole group, so a line can reach 64 characters: 59 plus 5.
    if (line_ >= 60) {
        out_->push_back('\r');
        line_ = 0;
    }
}

void Ascii85Encoder::piece(const uint8_t* bytes, int64_t n) {
    // carried_ is kept: up to 3 bytes of the previous piece open the next group.
    line_ = 0;
    for (int64_t i = 0; i < n; ++i) {
        carry_[carried_++] = bytes[i];
        if (carried_ == 4) {
            group(carry_, 5);
            carried_ = 0;
        }
    }
}

void Ascii85Encoder::finish() {
    if (carried_ > 0) {
        for (int i = carried_; i < 4; ++i) carry_[i] = 0;
        group(carry_, carried_ + 1);
        carried_ = 0;
    }
    out_->append("~>\r");
}
