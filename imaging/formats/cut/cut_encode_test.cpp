// The CUT line encoder: the packets it chooses for short lines, runs longer than a packet holds,
// and lines of every kind decoded back to themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cut_pvt.h"

namespace {

using line = std::vector<uint8_t>;

// The encoder takes no buffer size, so out must first hold the full CUT_line_room; the second
// resize trims it to the returned length, end byte included.
line encoded(const line& in) {
    line out(static_cast<size_t>(CUT_line_room(static_cast<int64_t>(in.size()))));
    out.resize(static_cast<size_t>(CUT_line_encode(in.data(), static_cast<int64_t>(in.size()), out.data())));
    return out;
}

// The codes decoded as a reader takes them.
line decoded(const line& codes) {
    line out;
    for (size_t i = 0; i < codes.size();) {
        const uint8_t c = codes[i++];
        if ((c & CUT_COUNT_MASK) == 0) break;
        // A run of 0x83, 3 gives three 3s. Nothing is clamped in either branch, so codes must hold
        // whole packets, as the encoder writes them.
        if (c & CUT_RUN) {
            out.insert(out.end(), c & CUT_COUNT_MASK, codes[i++]);
        } else {
            out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(i),
                       codes.begin() + static_cast<std::ptrdiff_t>(i + c));
            i += c;
        }
    }
    return out;
}

TEST(CutEncode, PacketsOfShortLines) {
    struct packet_case {
        const char* what;
        line in, out;
    };
    // A run starts only with two equal bytes and at least three left in the line. In {1, 7, 7} two
    // are left at the first 7, so both become literals, while {7, 7, 1} would start with 0x82, 7.
    const packet_case cases[] = {
        {"a literal before three equal bytes", {1, 2, 3, 3, 3}, {0x02, 1, 2, 0x83, 3, 0}},
        {"the last byte is a literal of its own", {4, 5}, {0x01, 4, 0x01, 5, 0}},
        {"a pair at the end is not a run", {1, 7, 7}, {0x01, 1, 0x01, 7, 0x01, 7, 0}},
        {"a lone pair inside a literal", {1, 2, 2, 3, 4}, {0x04, 1, 2, 2, 3, 0x01, 4, 0}},
        {"a run at the start", {9, 9, 9, 9, 1}, {0x84, 9, 0x01, 1, 0}},
        {"one byte", {6}, {0x01, 6, 0}},
    };
    for (const packet_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encoded(c.in), c.out);
    }
    // 300 equal bytes: runs of 127, 127 and 46.
    EXPECT_EQ(encoded(line(300, 0x42)), (line{0xFF, 0x42, 0xFF, 0x42, 0xAE, 0x42, 0}));
}

TEST(CutEncode, LinesDecodeBackWithinTheirRoom) {
    std::mt19937 random(5);
    // 126 to 128 straddle CUT_PACKET_MAX, and 32768 is CUT_SIZE_MAX.
    for (int n : {1, 2, 3, 126, 127, 128, 255, 1000, 32768}) {
        for (int kind = 0; kind < 4; ++kind) {
            line in(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                // Noise, pairs, short runs and long runs.
                const uint32_t r = random();
                // The cast keeps the low byte, and neighbouring pairs still differ after it wraps.
                // Kind 3 has runs of 200, which split into packets of 127 and 73.
                in[static_cast<size_t>(i)] = static_cast<uint8_t>(kind == 0   ? r
                                                                  : kind == 1 ? (i / 2) * 7
                                                                  : kind == 2 ? (i / 3) % 4
                                                                              : (i / 200));
            }
            const line codes = encoded(in);
            EXPECT_LE(static_cast<int64_t>(codes.size()), CUT_line_room(n));
            // decoded() also stops when the codes run out, so a missing end byte would show only
            // here.
            EXPECT_EQ(codes.back(), 0);
            EXPECT_EQ(decoded(codes), in) << n << " bytes, kind " << kind;
        }
    }
}

}  // namespace
