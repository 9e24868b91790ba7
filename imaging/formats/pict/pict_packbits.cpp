// PackBits as pictures store rows: the byte coder both ways, and the decoder over 16-bit units
// that 16-bit pixel maps use.
#include <algorithm>
#include <cstring>

#include "pict_pvt.h"

namespace {

// unit: 1 for bytes, 2 for words. A count byte needs at least one unit after it to mean anything.
int64_t unpack(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size, int64_t unit) {
    int64_t i = 0, o = 0;
    while (in_size - i >= 1 + unit && o < out_size) {
        const uint8_t n = in[i++];
        if (n < 128) {
            const int64_t k = std::min({(int64_t{n} + 1) * unit, in_size - i, out_size - o});
            std::memcpy(out + o, in + i, static_cast<size_t>(k));
            i += (int64_t{n} + 1) * unit;
            o += k;
        } else if (n > 128) {
            const int64_t k = std::min((257 - int64_t{n}) * unit, out_size - o);
            if (unit == 1) {
                std::memset(out + o, in[i], static_cast<size_t>(k));
            } else {
                for (int64_t j = 0; j < k; ++j) out[o + j] = in[i + (j & 1)];
            }
            i += unit;
            o += k;
        }
    }
    return o;
}

uint8_t* literal(const uint8_t* from, int64_t m, uint8_t* out) {
    *out++ = static_cast<uint8_t>(m - 1);
    std::memcpy(out, from, static_cast<size_t>(m));
    return out + m;
}

}  // namespace

int64_t PICT_unpack_bytes(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size) {
    return unpack(in, in_size, out, out_size, 1);
}

int64_t PICT_unpack_words(const uint8_t* in, int64_t in_size, uint8_t* out, int64_t out_size) {
    return unpack(in, in_size, out, out_size, 2);
}

int64_t PICT_pack_bytes(const uint8_t* in, int64_t n, uint8_t* out) {
    uint8_t* const start = out;
    int64_t o = 0;  // where the pending literal starts
    int64_t k = 2;
    while (k < n) {
        if (k > o + 129) {
            // No run within reach of the literal: 128 bytes go as they are.
            out = literal(in + o, 128, out);
            o += 128;
            k = o + 2;
            continue;
        }
        if (in[k - 2] == in[k - 1] && in[k - 1] == in[k]) {
            if (k - 2 > o) out = literal(in + o, k - 2 - o, out);
            const int64_t run_start = k - 2;
            int64_t end = k + 1;
            while (end < n && end - run_start < 128 && in[end] == in[run_start]) ++end;
            *out++ = static_cast<uint8_t>(257 - (end - run_start));
            *out++ = in[run_start];
            o = end;
            k = o + 2;
            continue;
        }
        ++k;
    }
    while (o < n) {
        const int64_t m = std::min<int64_t>(n - o, 128);
        out = literal(in + o, m, out);
        o += m;
    }
    return out - start;
}
