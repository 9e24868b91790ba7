// GIF code streams through the library's load road (PX_load_mem's in-process form), against a
// model of the decoder's rules written the plain way (a table of strings, one code and one bit of
// input at a time): encoders' streams with a clear code when the table fills and without one
// (the full table kept, its last entry used), the entry being made, codes beyond it (the page
// fails), clear and end codes anywhere, streams cut short, every code size, indices masked to the
// colour table's depth, interlaced rows, and pictures large enough for the decoder's window to
// move and grow. The warnings of a page that loads are the model's too: a code size below 2, data
// that end before the last pixel, indices past the colour table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "io/load_roads.h"
#include "lzw_testing.h"
#include "model/pixel_access.h"
#include "runtime/kr_err.h"

namespace {

using namespace lzw_test;

// Codes of data as a GIF encoder writes them, with a table of 4096 entries.
std::vector<int> encode(const std::vector<uint8_t>& data, int m, bool clear_when_full) {
    return model_encode(data, 1 << m, 4096, clear_when_full);
}

// Codes packed least significant bit first, each as wide as the decoder reads it then.
std::vector<uint8_t> pack(const std::vector<int>& codes, int m) { return gif_code_stream(codes, m); }

struct picture {
    int width = 0, height = 0;
    int table_bits = 8;  // the global table's size, s + 1
    int m = 8;           // the minimum code size
    bool interlaced = false;
    int block = 255;  // sub-block size; 0 for sizes that vary
};

// A one-image GIF around the code bytes; blocks_kept receives how many code bytes lie in whole
// sub-blocks before `cut` (the file's length, when it is cut short).
std::vector<uint8_t> gif_file(const picture& p, const std::vector<uint8_t>& code, size_t cut = SIZE_MAX,
                              size_t* bytes_kept = nullptr) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&](int v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    u16(p.width);
    u16(p.height);
    f.push_back(static_cast<uint8_t>(0xF0 | (p.table_bits - 1)));
    f.push_back(0);
    f.push_back(0);
    for (int i = 0; i < (1 << p.table_bits); ++i) {
        f.push_back(static_cast<uint8_t>(i));
        f.push_back(static_cast<uint8_t>(i * 3));
        f.push_back(static_cast<uint8_t>(255 - i));
    }
    f.push_back(0x2C);
    u16(0);
    u16(0);
    u16(p.width);
    u16(p.height);
    f.push_back(p.interlaced ? 0x40 : 0);
    f.push_back(static_cast<uint8_t>(p.m));
    std::mt19937 rng(static_cast<uint32_t>(code.size()));
    size_t kept = 0;
    for (size_t at = 0; at < code.size();) {
        const size_t n = std::min(code.size() - at, static_cast<size_t>(p.block ? p.block : 1 + rng() % 255));
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), code.begin() + static_cast<ptrdiff_t>(at), code.begin() + static_cast<ptrdiff_t>(at + n));
        if (f.size() <= cut) kept = at + n;
        at += n;
    }
    f.push_back(0);
    f.push_back(0x3B);
    if (cut < f.size()) f.resize(cut);
    if (bytes_kept) *bytes_kept = kept;
    return f;
}

// The model: rows in display order, or failed for a code beyond the next entry; and the warnings
// a page that loads records, in order: a minimum code size below 2 (-2391), data that end before
// the last pixel (-2650, unless the code size explains it), indices past the colour table (-2051).
struct model_image {
    bool failed = false;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<int64_t> warnings;
};

model_image model_decode(const picture& p, const std::vector<uint8_t>& code) {
    const int roots = 1 << p.m;
    const size_t size = static_cast<size_t>(p.width) * p.height;
    std::vector<std::vector<uint8_t>> strings(4096);
    std::vector<bool> usable(4096);
    auto reset = [&] {
        for (int i = 0; i < 4096; ++i) {
            usable[i] = i < roots;
            strings[i] = {static_cast<uint8_t>(i)};
        }
    };
    reset();
    model_image r;
    std::vector<uint8_t> out;
    size_t bit = 0;
    int width = p.m + 1, next = roots + 2, prev = -1;
    std::vector<uint8_t> prev_string;
    bool prev_usable = false;
    while (out.size() < size) {
        if (bit + static_cast<size_t>(width) > code.size() * 8) break;
        int c = 0;
        for (int k = 0; k < width; ++k, ++bit) c |= ((code[bit / 8] >> (bit % 8)) & 1) << k;
        if (c == roots) {
            reset();
            width = p.m + 1, next = roots + 2, prev = -1;
            continue;
        }
        if (c == roots + 1) break;
        if (c > next) {
            r.failed = true;
            return r;
        }
        if (prev < 0) {
            out.push_back(static_cast<uint8_t>(c));
            prev = c;
            prev_string = {static_cast<uint8_t>(c)};
            prev_usable = c < roots;
            continue;
        }
        std::vector<uint8_t> s;
        if (c == next) {
            if (!prev_usable) break;
            s = prev_string;
            s.push_back(prev_string[0]);
        } else {
            if (!usable[c]) break;
            s = strings[c];
        }
        out.insert(out.end(), s.begin(), s.end());
        if (next < 4096) {
            strings[next] = prev_string;
            strings[next].push_back(s[0]);
            usable[next] = prev_usable;
            ++next;
            if (next >= (1 << width) && width < 12) ++width;
        }
        prev = c;
        prev_string = s;
        prev_usable = true;
    }
    if (p.m < 2) r.warnings.push_back(-2391);
    if (out.size() < size && p.m >= 2) r.warnings.push_back(-2650);
    if (!out.empty() && *std::max_element(out.begin(), out.begin() + static_cast<ptrdiff_t>(std::min(
                                                                         size, out.size()))) >= (1 << p.table_bits))
        r.warnings.push_back(-2051);
    out.resize(size, 0);
    const int depth = p.table_bits == 1 ? 1 : p.table_bits <= 4 ? 4 : 8;
    const uint8_t mask = static_cast<uint8_t>(depth == 8 ? 0xFF : (1 << depth) - 1);
    for (uint8_t& b : out) b &= mask;
    std::vector<int> order;
    if (p.interlaced) {
        for (int start : {0, 4, 2, 1})
            for (int y = start; y < p.height; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
                order.push_back(y);
    } else {
        for (int y = 0; y < p.height; ++y) order.push_back(y);
    }
    r.rows.assign(static_cast<size_t>(p.height), {});
    for (size_t k = 0; k < order.size(); ++k)
        r.rows[static_cast<size_t>(order[k])].assign(out.begin() + static_cast<ptrdiff_t>(k * p.width),
                                                     out.begin() + static_cast<ptrdiff_t>((k + 1) * p.width));
    return r;
}

class GifDecode : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        ASSERT_EQ(attach_component(), 0);
    }
    void TearDown() override { KR_error_clear(); }

    // The page's rows as the library loads them; empty when the load fails. `warnings` receives the
    // codes of the warnings recorded.
    static std::vector<std::vector<uint8_t>> loaded_rows(const std::vector<uint8_t>& file,
                                                         std::vector<int64_t>* warnings = nullptr) {
        KR_error_clear();
        HIORRA image = nullptr;
        std::vector<std::vector<uint8_t>> rows;
        if (iPX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image, nullptr) != 0 || !image) {
            if (image) iPX_image_delete(image);
            return rows;
        }
        int64_t w = 0, h = 0, bits = 0;
        iPX_image_dimensions_get(image, &w, &h, &bits);
        for (int64_t y = 0; y < h; ++y) {
            std::vector<uint8_t> row(static_cast<size_t>(w) + 64);
            iPX_DIB_raster_get_ex(image, y, row.data(), 2, 1);
            row.resize(static_cast<size_t>(w));
            rows.push_back(std::move(row));
        }
        iPX_image_delete(image);
        for (int32_t i = 0, n = KR_err_count_get(); warnings && i < n; ++i) {
            int64_t code = 0;
            int32_t level = 0;
            KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0);
            if (level == 1) warnings->push_back(code);
        }
        return rows;
    }

    // The library's page is the model's, or both fail.
    static void expect_model(const picture& p, const std::vector<uint8_t>& code, size_t cut = SIZE_MAX) {
        size_t kept = code.size();
        const std::vector<uint8_t> file = gif_file(p, code, cut, &kept);
        const model_image expected = model_decode(p, std::vector<uint8_t>(code.begin(), code.begin() + kept));
        std::vector<int64_t> warnings;
        const auto ours = loaded_rows(file, &warnings);
        if (expected.failed) {
            EXPECT_TRUE(ours.empty()) << "a code beyond the next entry loads";
            return;
        }
        EXPECT_EQ(warnings, expected.warnings);
        ASSERT_EQ(ours.size(), expected.rows.size());
        for (size_t y = 0; y < ours.size(); ++y) ASSERT_EQ(ours[y], expected.rows[y]) << "row " << y;
    }
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n, int spread) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % static_cast<uint32_t>(spread));
    return v;
}

// Encoders' streams give back the encoder's pixels, with and without a clear code at a full table.
TEST_F(GifDecode, EncodedPicturesComeBackWhole) {
    std::mt19937 rng(7);
    for (const bool clear_when_full : {true, false}) {
        for (const int spread : {2, 5, 256}) {
            SCOPED_TRACE(std::string(clear_when_full ? "clear when full" : "full table kept") + ", " +
                         std::to_string(spread) + " values");
            picture p;
            p.width = 257, p.height = 301, p.block = 0;
            const std::vector<uint8_t> pixels = random_bytes(rng, size_t{257} * 301, spread);
            const std::vector<int> codes = encode(pixels, 8, clear_when_full);
            if (!clear_when_full && spread == 2) {
                // The kept table's last entry is named after the table filled.
                EXPECT_NE(std::find(codes.begin(), codes.end(), 4095), codes.end());
            }
            const auto rows = loaded_rows(gif_file(p, pack(codes, 8)));
            ASSERT_EQ(rows.size(), size_t{301});
            for (int y = 0; y < 301; ++y)
                ASSERT_TRUE(std::equal(rows[y].begin(), rows[y].end(), pixels.begin() + y * 257)) << "row " << y;
            expect_model(p, pack(codes, 8));
        }
    }
}

TEST_F(GifDecode, DamagedStreamsDecodeAsThePlainRulesSay) {
    std::mt19937 rng(11);
    const int m = 8, clear = 256, end = 257;
    picture p;
    p.width = 96, p.height = 80;
    const std::vector<int> plain = encode(random_bytes(rng, 96 * 80, 3), m, true);
    // Literals until the table is full (its last entry two of them), then more literals and that
    // entry.
    std::vector<int> full_table = {clear};
    for (int i = 0; i < 3839 + 40; ++i) full_table.push_back(static_cast<int>(rng() % 256));
    full_table.insert(full_table.end(), {4095, 65, 66, 4095, 4094, end});
    struct stream_case {
        const char* what;
        std::vector<int> codes;
    };
    const stream_case cases[] = {
        {"an encoder's codes", plain},
        {"one long run", encode(std::vector<uint8_t>(96 * 80, 7), m, true)},
        {"a code beyond the next free entry", with(plain, 600, {1000})},
        {"a full table kept, its last entry named long after it was made", full_table},
        {"the entry being made, right after a clear", {clear, 65, 258, 259, 260, 261, end}},
        {"an undefined first code", with(plain, 1, {258, 66, 67})},
        {"an undefined first code, then the entry being made", with(plain, 1, {258, 258})},
        {"an undefined first code, then a string and the entry hanging from it", with(plain, 1, {258, 66, 258, 259})},
        {"clear codes in a row and in the middle", with(with(plain, 500, {clear, clear, 66}), 800, {clear})},
        {"a clear code right after the first code", with(plain, 2, {clear})},
        {"the end code first", with(plain, 1, {end})},
        {"codes after the end code", with(plain, 300, {end, 65, 66, 67})},
        {"the end code as a string", with(plain, 400, {end}, 1)},
        {"the clear code as a string", with(plain, 400, {clear}, 1)},
        {"no clear code first", std::vector<int>(plain.begin() + 1, plain.end())},
        {"cut short", std::vector<int>(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(plain.size() / 3))},
        {"no end code", std::vector<int>(plain.begin(), plain.end() - 1)},
    };
    for (const bool interlaced : {false, true}) {
        for (const stream_case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (interlaced ? ", interlaced" : ""));
            p.interlaced = interlaced;
            expect_model(p, pack(c.codes, m));
        }
    }
    // The file cut inside a sub-block: that block is left out; cut before any block: nothing is
    // decoded.
    const std::vector<uint8_t> code = pack(plain, m);
    const size_t whole = gif_file(p, code).size();
    for (const size_t cut : {whole / 2, whole / 2 + 1, whole - 3, size_t{13 + 768 + 11}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expect_model(p, code, cut);
    }
}

// Every code size (0 and 1 read as they stand, with a warning), tables smaller than the indices the
// codes give (masked to the page's depth, with a warning), odd widths and heights, sub-blocks of
// every size.
TEST_F(GifDecode, CodeSizesAndDepths) {
    std::mt19937 rng(13);
    for (int m = 0; m <= 8; ++m) {
        for (const int table_bits : {1, 4, 8}) {
            SCOPED_TRACE("code size " + std::to_string(m) + ", table of " + std::to_string(1 << table_bits));
            picture p;
            p.m = m, p.table_bits = table_bits, p.width = 37 + m, p.height = 23, p.block = 0;
            const std::vector<uint8_t> pixels = random_bytes(rng, static_cast<size_t>(p.width) * p.height, 1 << m);
            std::vector<int> codes = encode(pixels, m, m > 4);
            expect_model(p, pack(codes, m));
            // A first code that names no string yet: its value still lands in the row.
            codes.insert(codes.begin() + 1, (1 << m) + 2);
            expect_model(p, pack(codes, m));
        }
    }
}

// Streams of random codes (literals, strings, the entry being made, codes beyond the table,
// clear and end codes), as a fuzzer would make them.
TEST_F(GifDecode, RandomCodesDecodeAsThePlainRulesSay) {
    std::mt19937 rng(23);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int m = 2 + static_cast<int>(rng() % 7), roots = 1 << m;
        std::vector<int> codes = {roots};
        int next = roots + 2;
        const int count = 200 + static_cast<int>(rng() % 6000);
        for (int i = 0; i < count; ++i) {
            const uint32_t kind = rng() % 1000;
            int code = 0;
            if (kind < 300) {
                code = static_cast<int>(rng() % static_cast<uint32_t>(roots));
            } else if (kind < 985) {
                code = roots + 2 + static_cast<int>(rng() % static_cast<uint32_t>(std::max(1, next - roots - 1)));
            } else if (kind < 990) {
                code = static_cast<int>(rng() % 4096);
            } else if (kind < 998) {
                code = roots;
            } else {
                code = roots + 1;
            }
            codes.push_back(code);
            next = code == roots ? roots + 2 : std::min(next + 1, 4096);
        }
        picture p;
        p.m = m, p.width = 64 + static_cast<int>(rng() % 200), p.height = 50, p.block = 0;
        p.interlaced = (round & 3) == 0;
        expect_model(p, pack(codes, m));
    }
}

// Strings long enough to fill the decoder's window many times over: each a byte longer than the
// one before, every byte a random one (an entry named right after it is made, then a literal),
// until the table is full; then the full table's longest strings without a clear code, then a
// clear code and literals.
TEST_F(GifDecode, LongStringsAndAFullTableMoveTheWindow) {
    const int clear = 256;
    std::mt19937 rng(17);
    std::vector<int> codes = {clear, static_cast<int>(rng() % 256)};
    int next = 258;
    while (next < 4095) {
        codes.push_back(static_cast<int>(rng() % 256));  // makes the previous string and this byte
        ++next;
        codes.push_back(next - 1);  // that entry
        ++next;
    }
    for (int i = 0; i < 6000; ++i) codes.push_back(3000 + static_cast<int>(rng() % 1096));
    codes.push_back(clear);
    for (int i = 0; i < 20000; ++i) codes.push_back(static_cast<int>(rng() % 256));
    picture p;
    p.width = 3001, p.height = 4000;
    expect_model(p, pack(codes, 8));
}

}  // namespace
