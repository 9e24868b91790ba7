// The sensor-data loaders over streams packed here from known samples: each layout gives the
// samples back, interlaced layouts deliver every row once, and damaged streams are recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "dcraw_decode.h"
#include "dcraw_testing.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"

namespace {

using grid = std::vector<std::vector<uint16_t>>;

// Rows the loader delivered, by index, and the order they came in.
struct captured {
    // Keyed by row index, so a row delivered twice overwrites its first copy here and shows up
    // only in order.
    std::map<int64_t, std::vector<uint16_t>> rows;
    std::vector<int64_t> order;
};

// Copies the samples out during the call, so nothing depends on the loader keeping its row buffer
// afterwards. bytes is a byte count and the samples are 16 bits wide, hence bytes / 2. Returning 0
// reports success and lets the loader go on.
int32_t capture_row(void* user, const void* row, int64_t index, int64_t bytes) {
    auto* c = static_cast<captured*>(user);
    const auto* p = static_cast<const uint16_t*>(row);
    c->rows[index].assign(p, p + bytes / 2);
    c->order.push_back(index);
    return 0;
}

// Values 0 .. 2^bits - 1 that change along rows and columns, every bit used somewhere.
grid pattern(int64_t height, int64_t width, int32_t bits) {
    // The mask keeps each value within the sample depth: row 1, column 2 gives 977 + 262 + 2 =
    // 1241, which stays 1241 at 12 bits and becomes 217 at 10 bits.
    grid g(static_cast<size_t>(height), std::vector<uint16_t>(static_cast<size_t>(width)));
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            g[y][x] = static_cast<uint16_t>((y * 977 + x * 131 + (x * y) % 7) & ((1 << bits) - 1));
    return g;
}

// Bits written most significant first.
struct bit_writer {
    // Only whole bytes reach out; acc holds the n bits still pending, and n is below 8 between
    // calls. Call flush before using out, or the last partial byte is lost.
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int32_t n = 0;
    void put(uint32_t value, int32_t bits) {
        // Bits of value above the given width are ignored. Fields may straddle bytes, as nothing
        // is aligned between calls.
        for (int32_t i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    // Pads the last byte with zero bits; on a byte boundary n is 0 and nothing is added.
    void flush() {
        while (n) put(0, 1);
    }
};

// The canonical codes of a table of 16 counts and its symbols: code and length per symbol.
struct huff_codes {
    std::map<int32_t, std::pair<uint32_t, int32_t>> of;
    // Codes of one length are consecutive, and the running code doubles with each step in length.
    // The first 16 bytes count the codes of lengths 1 to 16, and the symbols follow from index 16.
    // emplace keeps the first code when a symbol is listed twice, so the shorter one is used.
    explicit huff_codes(const std::vector<uint8_t>& table) {
        uint32_t code = 0;
        size_t k = 16;
        for (int32_t len = 1; len <= 16; ++len, code <<= 1)
            for (int32_t i = 0; i < table[len - 1]; ++i, ++code) of.emplace(table[k++], std::make_pair(code, len));
    }
    // Writes the code for the bit length of |d|, then that many bits of the difference. A negative
    // d is stored as d + 2^len - 1, so its top bit is 0: 5 becomes 101 and -5 becomes 010, both
    // with length 3. Zero is the code alone. The table must hold the length as a symbol, otherwise
    // at() throws.
    void diff(bit_writer& w, int32_t d) const {
        int32_t len = 0;
        for (int32_t a = d < 0 ? -d : d; a; a >>= 1) ++len;
        const auto& c = of.at(len);
        w.put(c.first, c.second);
        if (len) w.put(static_cast<uint32_t>(d < 0 ? d + (1 << len) - 1 : d), len);
    }
};

struct run_result {
    captured rows;
    int32_t errors = 0;
    std::vector<int64_t> codes;
};

// Runs one loader over an in-memory stream. bytes is taken by value, which gives the stream a
// writable buffer that lives as long as the call. s is changed: it receives a new memory tag and
// loses its tone curve at the end.
run_result run(std::vector<uint8_t> bytes, DCRaw_state& s, const std::function<int64_t(const dc_load&)>& loader,
               bool big_endian = false) {
    run_result r;
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), bytes.data(), static_cast<int64_t>(bytes.size()), static_cast<int64_t>(bytes.size()));
    IO_byte_order_set(io.get(), big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    io->raster_set_cb = capture_row;
    io->raster_set_user = &r.rows;
    PXDIB* info = nullptr;
    // The sample size is 16 whatever s.bits_per_sample says, in line with the uint16_t rows
    // capture_row reads.
    DIB_info_create_equal_channels(&info, s.width, s.height, PX_CS_GY, 1, 16);
    s.memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    loader({io.get(), s.memory_tag, info, &s});
    // The error state has to be read before the KR_error_clear below wipes it.
    r.errors = KR_error_check();
    for (int32_t i = 0, n = KR_err_count_get(); i < n; ++i) {
        int64_t code = 0, v1 = 0, v2 = 0;
        int32_t line = 0, level = 0;
        char file[64], text[128];
        KR_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &line, &code, &level, &v1, &v2, text,
                          sizeof text);
        r.codes.push_back(code);
    }
    KR_memm_free_all(s.memory_tag, __FILE__, __LINE__);
    // The blocks under the tag are gone now, so the caller's state must not keep a pointer to one.
    s.tone_curve = nullptr;
    s.tone_curve_entries = 0;
    DIB_info_delete(info);
    KR_error_clear();
    return r;
}

// Value-initialised, so the margins are 0 and the active area equals the raw area; fields not set
// here stay zero until the test sets them.
DCRaw_state geometry(int64_t width, int64_t height, int32_t bits, int32_t code) {
    DCRaw_state s{};
    s.width = s.raw_width = width;
    s.height = s.raw_height = height;
    s.bits_per_sample = bits;
    s.camera_code = code;
    s.cfa_pattern_rows = s.cfa_pattern_cols = 2;
    return s;
}

// A failed ASSERT leaves only this helper, so the calling test carries on with its next case.
void expect_rows(const run_result& r, const grid& g) {
    ASSERT_EQ(r.errors, 0);
    ASSERT_EQ(r.rows.rows.size(), g.size());
    for (size_t y = 0; y < g.size(); ++y) {
        const auto& got = r.rows.rows.at(static_cast<int64_t>(y));
        // A delivered row may be longer than the expected one; only the expected columns are
        // compared.
        ASSERT_GE(got.size(), g[y].size());
        for (size_t x = 0; x < g[y].size(); ++x) ASSERT_EQ(got[x], g[y][x]) << "row " << y << " column " << x;
    }
}

// ---- fixed layouts ------------------------------------------------------------------------------------

struct layout_case {
    const char* name;
    int64_t width, height;
    int32_t bits, code;
    std::function<std::vector<uint8_t>(const grid&)> pack;
    std::function<int64_t(const dc_load&)> loader;
    bool big_endian;
};

// Rows are not aligned: 9 samples of 12 bits take 108 bits, so the second row starts in the middle
// of byte 13. Eight zero bytes follow the data for a reader that fetches ahead.
std::vector<uint8_t> msb_fields(const grid& g, int32_t bits) {
    bit_writer w;
    for (const auto& row : g)
        for (uint16_t v : row) w.put(v, bits);
    w.flush();
    for (int i = 0; i < 8; ++i) w.out.push_back(0);
    return w.out;
}

std::vector<uint8_t> olympus_12(const grid& g) {
    std::vector<uint8_t> out;
    for (const auto& row : g) {
        // A 40-sample row is 64 bytes: 20 pairs of 3 bytes make 60, a filler goes in at offsets
        // 15, 31 and 47, and the resize below supplies the last byte.
        const size_t start = out.size(), stored = row.size() * 16 / 10;
        for (size_t x = 0; x + 1 < row.size(); x += 2) {
            // The filler is nonzero, so a loader that took it for sample data would give wrong
            // values.
            if ((out.size() - start) % 16 == 15) out.push_back(0xEE);
            out.push_back(static_cast<uint8_t>(row[x]));
            out.push_back(static_cast<uint8_t>(row[x] >> 8 | (row[x + 1] & 15) << 4));
            out.push_back(static_cast<uint8_t>(row[x + 1] >> 4));
        }
        out.resize(start + stored, 0);
    }
    return out;
}

// Two samples share three bytes, low bits first: 0xABC and 0xDEF become BC FA DE. The pair loop
// drops a last odd sample, so the width must be even.
std::vector<uint8_t> sony_12(const grid& g) {
    std::vector<uint8_t> out;
    for (const auto& row : g)
        for (size_t x = 0; x + 1 < row.size(); x += 2) {
            out.push_back(static_cast<uint8_t>(row[x]));
            out.push_back(static_cast<uint8_t>(row[x] >> 8 | (row[x + 1] & 15) << 4));
            out.push_back(static_cast<uint8_t>(row[x + 1] >> 4));
        }
    return out;
}

// Little-endian words with the sample moved up by shift: 0xABC with shift 4 is 0xABC0, stored as
// C0 AB.
std::vector<uint8_t> words_high(const grid& g, int32_t shift) {
    std::vector<uint8_t> out;
    for (const auto& row : g)
        for (uint16_t v : row) {
            const uint16_t w = static_cast<uint16_t>(v << shift);
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        }
    return out;
}

using dcraw_testing::canon_a5;

TEST(DcrawLoaders, FixedLayoutsGiveTheirSamplesBack) {
    const layout_case cases[] = {
        {"unpacked 12 in high bits", 6, 4, 12, 1, [](const grid& g) { return words_high(g, 4); },
         [](const dc_load& l) { return DCRAW_unpacked_16_load_raw(l, 4); }, false},
        {"unpacked 16, odd width", 7, 3, 16, 361, [](const grid& g) { return words_high(g, 0); },
         [](const dc_load& l) { return DCRAW_unpacked_16_load_raw(l, 0); }, false},
        {"Olympus 12 with fillers", 40, 3, 12, 7, olympus_12, olympus_packed_12_load_raw, false},
        {"Nikon 12 most significant first", 10, 5, 12, 53, [](const grid& g) { return msb_fields(g, 12); },
         nikon_load_raw, true},
        {"Nikon 12, odd width: fields across bytes", 9, 5, 12, 53, [](const grid& g) { return msb_fields(g, 12); },
         nikon_load_raw, true},
        {"Canon A5 10-bit groups", 16, 3, 10, 145, canon_a5, canon_a5_load_raw, false},
        {"Sony 12-bit pairs", 8, 3, 12, 504, sony_12, sony_arw_blocks_raw, false},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own state, because run and the loader may change it.
        DCRaw_state s = geometry(c.width, c.height, c.bits, c.code);
        const grid g = pattern(c.height, c.width, c.bits);
        expect_rows(run(c.pack(g), s, c.loader, c.big_endian), g);
    }
}

TEST(DcrawLoaders, InterlacedLayoutsDeliverEveryRowOnceEvenRowsFirst) {
    struct interlaced_case {
        const char* model;
        int64_t height;
        std::vector<int64_t> order;
    };
    const interlaced_case cases[] = {
        {"E5700", 4, {0, 2, 1, 3}},
        {"E5700", 5, {0, 2, 4, 1, 3}},
        {"E5700", 1, {0}},
    };
    for (const interlaced_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height));
        DCRaw_state s = geometry(6, c.height, 12, 59);
        std::strcpy(s.model, c.model);
        // Stored even rows first, then odd rows, read on without a break.
        const grid g = pattern(c.height, 6, 12);
        grid stored;
        for (int64_t y = 0; y < c.height; y += 2) stored.push_back(g[y]);
        for (int64_t y = 1; y < c.height; y += 2) stored.push_back(g[y]);
        const run_result r = run(msb_fields(stored, 12), s, nikon_load_raw, true);
        expect_rows(r, g);
        // Compared as well as the rows, since a repeated row would go unnoticed in the map.
        EXPECT_EQ(r.rows.order, c.order);
    }
}

TEST(DcrawLoaders, OlympusCSeriesReadsTwoFields) {
    const int64_t w = 8, h = 5;
    DCRaw_state s = geometry(w, h, 12, 4);
    const grid g = pattern(h, w, 12);
    grid even, odd;
    for (int64_t y = 0; y < h; ++y) (y % 2 ? odd : even).push_back(g[y]);
    // Half the rows at 12 bits take 3 * w * h / 4 bytes, rounded up to a multiple of 2048. Here 30
    // becomes 2048, which leaves ample room for the three even rows of 12 bytes, and the odd rows
    // start at that offset.
    const int64_t field = ((3 * w * h / 4) + 2047) / 2048 * 2048;
    std::vector<uint8_t> bytes = msb_fields(even, 12);
    bytes.resize(static_cast<size_t>(field), 0);
    const std::vector<uint8_t> second = msb_fields(odd, 12);
    bytes.insert(bytes.end(), second.begin(), second.end());
    const run_result r = run(bytes, s, olympus_cseries_load_raw);
    expect_rows(r, g);
    EXPECT_EQ(r.rows.order, (std::vector<int64_t>{0, 2, 4, 1, 3}));
}

TEST(DcrawLoaders, CanonPowerShot600RowsComeTwoApart) {
    DCRaw_state s = geometry(854, 5, 10, 111);
    // 1120 bytes hold 896 ten-bit samples, enough for the width of 854. The samples are all zero
    // because only the row order is checked.
    std::vector<uint8_t> bytes(1120 * 5, 0);
    const run_result r = run(bytes, s, canon_600_load_raw);
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.rows.order, (std::vector<int64_t>{0, 2, 4, 1, 3}));
}

// ---- Huffman-coded layouts -------------------------------------------------------------------------

// Differences of each row against the row-start and horizontal predictors the coded loaders use.
std::vector<int32_t> predicted_diffs(const grid& g) {
    // The first two columns are predicted from the same column two rows up, the others from two
    // columns to the left, so a sample is compared with one at the same place in the 2 by 2
    // pattern. Predictors start at 0: row 0 holds 0, 131, 262 and gives the differences 0, 131,
    // 262.
    std::vector<int32_t> d;
    int32_t vpred[2][2] = {}, hpred[2] = {};
    for (size_t y = 0; y < g.size(); ++y)
        for (size_t x = 0; x < g[y].size(); ++x) {
            const int32_t v = g[y][x];
            if (x < 2) {
                d.push_back(v - vpred[y & 1][x]);
                vpred[y & 1][x] = v;
                hpred[x] = v;
            } else {
                d.push_back(v - hpred[x & 1]);
                hpred[x & 1] = v;
            }
        }
    return d;
}

TEST(DcrawLoaders, HuffmanCodedLayoutsGiveTheirSamplesBack) {
    // At 12 bits no difference exceeds 4095 in size, so its length is at most 12, the largest
    // symbol in both tables below.
    const grid g = pattern(6, 10, 12);
    const std::vector<int32_t> diffs = predicted_diffs(g);
    {
        SCOPED_TRACE("Pentax");
        const huff_codes codes(
            {0, 2, 3, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 3, 4, 2, 5, 1, 6, 0, 7, 8, 9, 10, 11, 12});
        bit_writer w;
        for (int32_t d : diffs) codes.diff(w, d);
        w.flush();
        w.out.resize(w.out.size() + 8, 0);
        DCRaw_state s = geometry(10, 6, 12, 455);
        expect_rows(run(w.out, s, pentax_huffman_load_raw), g);
    }
    {
        SCOPED_TRACE("Nikon tree 0, no maker note");
        // Symbol 0 appears twice, with a 5-bit and a 10-bit code; the writer uses the 5-bit one,
        // 11110.
        const huff_codes codes(
            {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12, 0});
        bit_writer w;
        for (int32_t d : diffs) codes.diff(w, d);
        w.flush();
        w.out.resize(w.out.size() + 8, 0);
        DCRaw_state s = geometry(10, 6, 12, 53);
        s.loader_code = 5;
        expect_rows(run(w.out, s, nikon_huffman_load_raw), g);
    }
}

TEST(DcrawLoaders, TreesNeedingMoreThanThePoolFailTheLoad) {
    auto pool = std::make_unique<dc_huff_pool>();
    std::vector<uint8_t> many(16, 0);
    // Lengths 11 to 16 claim 255 codes each, 1530 in all.
    for (int i = 10; i < 16; ++i) many[i] = 255;
    KR_error_clear();
    EXPECT_EQ(huff_tree_build(pool.get(), many.data(), static_cast<int32_t>(many.size())), KR_E_INVALID_FILE_HEADER);
    KR_error_clear();
    // A count that leaves nodes without a symbol makes them leaves of 0: no bits, difference 0.
    const std::vector<uint8_t> sparse = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    // One 2-bit code, 00, carries symbol 4; 01, 10 and 11 have none. The pool is reused straight
    // after a failed build, so the result must not depend on what that build left behind.
    EXPECT_EQ(huff_tree_build(pool.get(), sparse.data(), static_cast<int32_t>(sparse.size())), 0);
}

// ---- damaged streams ---------------------------------------------------------------------------------

TEST(DcrawLoaders, CutSensorDataIsRecordedNotDelivered) {
    struct cut_case {
        const char* name;
        std::function<int64_t(const dc_load&)> loader;
        int32_t code, bits;
    };
    const cut_case cases[] = {
        {"unpacked", [](const dc_load& l) { return DCRAW_unpacked_16_load_raw(l, 4); }, 1, 12},
        {"Olympus 12", olympus_packed_12_load_raw, 7, 12},
        {"Nikon 12", nikon_load_raw, 53, 12},
        {"Pentax coded", pentax_huffman_load_raw, 455, 12},
        {"Sony 12", sony_arw_blocks_raw, 504, 12},
        {"Olympus coded", olympus_compressed_load_raw, 12, 12},
        {"Panasonic blocks", panasonic_block_load_raw, 257, 12},
        {"Kodak bytes", kodak_easy_load_raw, 151, 8},
        {"Sony columns", sony_arw_raw, 503, 12},
        {"Kodak runs", kodak_compressed_load_raw, 174, 12},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        // An uncompressed 64 by 32 frame needs 3072 bytes at 12 bits and 2048 at 8 bits, far more
        // than the 100 supplied.
        DCRaw_state s = geometry(64, 32, c.bits, c.code);
        s.loader_code = 6;
        // Any positive error code passes; the particular code is not compared, as the loaders may
        // fail at different points.
        const run_result r = run(std::vector<uint8_t>(100, 0x5A), s, c.loader);
        EXPECT_GT(r.errors, 0);
    }
}

}  // namespace
