// The PackBits coders as pictures store rows: the encoder's runs and literals, the decoders held to
// their source and destination, and every row decoding back to itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pict_pvt.h"

namespace {

using bytes = std::vector<uint8_t>;

// The encoder takes no capacity, so the buffer is first made as large as PICT_pack_bound allows
// and then cut to the count returned. The encoding runs while resize's argument is evaluated, so
// it still writes into the full-sized vector.
bytes pack(const bytes& in) {
    bytes out(static_cast<size_t>(PICT_pack_bound(static_cast<int64_t>(in.size()))));
    out.resize(static_cast<size_t>(PICT_pack_bytes(in.data(), static_cast<int64_t>(in.size()), out.data())));
    return out;
}

// The step of 7 is odd, so values repeat only after 256 bytes and neighbours differ; the encoder
// finds no run in such a row.
bytes distinct(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

TEST(PictPackBits, RunsOfThreeOrMoreAndLiterals) {
    // Eight equal bytes give the count 257 - 8 = 249, which is 0xF9.
    EXPECT_EQ(pack(bytes(8, 0x42)), (bytes{0xF9, 0x42}));
    bytes eight = distinct(8);
    bytes expected = eight;
    expected.insert(expected.begin(), 0x07);
    EXPECT_EQ(pack(eight), expected);
    // A row ending in a run ends with that run's two bytes.
    bytes tail = distinct(6);
    tail.insert(tail.end(), 5, 0x99);
    const bytes coded = pack(tail);
    ASSERT_GE(coded.size(), 2u);
    // Five equal bytes give 257 - 5 = 252, which is 0xFC.
    EXPECT_EQ(coded[coded.size() - 2], 0xFC);
    EXPECT_EQ(coded.back(), 0x99);
    // Pairs stay in literals.
    EXPECT_EQ(pack(bytes{1, 1, 2, 2, 3, 3, 4, 4}), (bytes{0x07, 1, 1, 2, 2, 3, 3, 4, 4}));
    // 300 distinct bytes: literals of 128, 128 and 44.
    const bytes long_row = pack(distinct(300));
    // Three count bytes and 300 data bytes. A full literal takes 129 bytes, so the counts stand at
    // 0, 129 and 258, and the last one is 44 - 1 = 43.
    ASSERT_EQ(long_row.size(), 303u);
    EXPECT_EQ(long_row[0], 127);
    EXPECT_EQ(long_row[129], 127);
    EXPECT_EQ(long_row[258], 43);
    // Runs are cut at 128.
    EXPECT_EQ(pack(bytes(300, 0)), (bytes{0x81, 0, 0x81, 0, 0xD5, 0}));
}

TEST(PictPackBits, EveryRowDecodesBackWithinTheBound) {
    // The fixed seed gives the same 400 rows on every run, so a failing trial can be repeated.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 400; ++trial) {
        bytes row(8 + rng() % 700);
        const int runs = static_cast<int>(rng() % 4);
        // With runs at 0 a byte takes any value; 1 to 3 limit it to 2, 4 or 6 values, so runs and
        // literals mix.
        for (auto& b : row) b = static_cast<uint8_t>(runs == 0 ? rng() : rng() % (runs * 2));
        const bytes coded = pack(row);
        EXPECT_LE(static_cast<int64_t>(coded.size()), PICT_pack_bound(static_cast<int64_t>(row.size())));
        bytes back(row.size() + 16, 0xEE);
        // The decoder is told the row's size, not the buffer's, so the 0xEE just behind the row
        // must survive.
        const int64_t n = PICT_unpack_bytes(coded.data(), static_cast<int64_t>(coded.size()), back.data(),
                                            static_cast<int64_t>(row.size()));
        ASSERT_EQ(n, static_cast<int64_t>(row.size()));
        EXPECT_TRUE(std::equal(row.begin(), row.end(), back.begin()));
        EXPECT_EQ(back[row.size()], 0xEE) << "nothing written past the destination";
    }
}

TEST(PictPackBits, DecodersStopAtEitherEnd) {
    struct decode_case {
        const char* what;
        bytes in;
        int64_t out_size;
        bool words;
        bytes expected;
    };
    // In the third case 0x80 is consumed alone, then 0x00 is a count that copies one byte, 9. 0xFD
    // asks for four words, 8 bytes, and the limit of 3 cuts it inside a pair.
    const decode_case cases[] = {
        {"a run longer than the destination", {0x81, 7}, 5, false, {7, 7, 7, 7, 7}},
        {"a literal past the source", {0x05, 1, 2}, 8, false, {1, 2}},
        {"128 is nothing", {0x80, 0x00, 9}, 4, false, {9}},
        {"a lone count byte", {0x03}, 4, false, {}},
        {"word runs repeat pairs", {0xFE, 1, 2}, 8, true, {1, 2, 1, 2, 1, 2}},
        {"word literals", {0x01, 1, 2, 3, 4}, 8, true, {1, 2, 3, 4}},
        {"a word run cut by the destination", {0xFD, 5, 6}, 3, true, {5, 6, 5}},
        {"two bytes are no word packet", {0x00, 1}, 8, true, {}},
    };
    for (const decode_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes out(static_cast<size_t>(c.out_size) + 4, 0xEE);
        const auto decode = c.words ? PICT_unpack_words : PICT_unpack_bytes;
        const int64_t n = decode(c.in.data(), static_cast<int64_t>(c.in.size()), out.data(), c.out_size);
        EXPECT_EQ(bytes(out.begin(), out.begin() + n), c.expected);
        EXPECT_EQ(out[static_cast<size_t>(c.out_size)], 0xEE);
    }
}

}  // namespace
