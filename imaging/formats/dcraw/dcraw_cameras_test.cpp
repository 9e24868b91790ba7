// The per-camera routines on states set up by hand: the camera table lookup by model and by code,
// make and model normalisation, the colour-filter patterns, Panasonic geometry, the PowerShot 600
// white balance, and the container readers' small cases (Fuji header, MRW without a size block,
// Leaf back types, the Nikon probe, time stamps, Canon white-balance pairs).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "ciff_testing.h"
#include "dcraw_pvt.h"
#include "io/io_testing.h"

namespace {

using bytes = std::vector<uint8_t>;
using ciff_testing::put16;
using ciff_testing::put32;

// Owns the state and deletes it when the scope ends, also after a failed expectation. Do not copy
// it: both copies would delete the same state.
struct state_scope {
    DCRaw_state* s = DCRaw_state_create();
    ~state_scope() { DCRaw_state_delete(s); }
};

// A stream over bytes, in a byte order.
struct stream {
    // Declared before io, so it is built first and destroyed last; the pointer given to io in the
    // constructor stays valid for as long as io exists.
    bytes data;
    IO_context_scope io;
    explicit stream(bytes b, bool big = true) : data(std::move(b)) {
        IO_mem_IO_set(io.get(), data.data(), static_cast<int64_t>(data.size()), static_cast<int64_t>(data.size()));
        IO_byte_order_set(io.get(), big ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    }
    IO_context* get() { return io.get(); }
};

// The states have only a model and no camera code, which sends camera_table_lookup down its search
// by name.
TEST(DcrawCameras, LookupByModelFillsTheRowsValues) {
    struct row_case {
        const char* model;
        int32_t code, bits;
        int64_t width, raw_width;
        int32_t top, left, white;
        uint32_t filters;
    };
    // A 0 means the value is expected to stay unset after the lookup. The white levels are the
    // full range of the depth: 1023 for 10 bits, 4095 for 12.
    const row_case kCases[] = {
        {"powershot g2", 117, 10, 2312, 2376, 6, 12, 1023, 0x94949494},  // case does not count
        {"D1X", 58, 12, 4024, 0, 0, 0, 4095, 0x16161616},
        {"E-330", 21, 12, 3250, 0, 0, 0, 4095, 0x94949494},
        {"FinePixS2Pro", 351, 12, 0, 0, 0, 0, 4095, 0x61616161},
    };
    for (const row_case& c : kCases) {
        SCOPED_TRACE(c.model);
        state_scope st;
        dc_text_set(st.s->model, sizeof st.s->model, c.model);
        for (double& m : st.s->pre_multipliers) m = 1.0;
        EXPECT_GE(camera_table_lookup(st.s), 0);
        EXPECT_EQ(st.s->camera_code, c.code);
        EXPECT_EQ(st.s->bits_per_sample, c.bits);
        EXPECT_EQ(st.s->width, c.width);
        EXPECT_EQ(st.s->raw_width, c.raw_width);
        EXPECT_EQ(st.s->top_margin, c.top);
        EXPECT_EQ(st.s->left_margin, c.left);
        EXPECT_EQ(st.s->white_level, c.white);
        EXPECT_EQ(st.s->cfa_filters, c.filters);
    }
    state_scope g2;
    dc_text_set(g2.s->model, sizeof g2.s->model, "PowerShot G2");
    // The lookup copies a row's multiplier only over exactly 1.0, so without this the two checks
    // below would not see the row's values.
    for (double& m : g2.s->pre_multipliers) m = 1.0;
    camera_table_lookup(g2.s);
    EXPECT_DOUBLE_EQ(g2.s->pre_multipliers[0], 1.965);
    EXPECT_DOUBLE_EQ(g2.s->pre_multipliers[2], 1.208);

    state_scope s2pro;  // a known black level for 351, 501 and 504
    dc_text_set(s2pro.s->model, sizeof s2pro.s->model, "FinePixS2Pro");
    camera_table_lookup(s2pro.s);
    EXPECT_EQ(s2pro.s->black_present, 1);
    EXPECT_EQ(s2pro.s->black_sums[0], 128);
}

// A non-zero code switches the lookup to the search by code, where the model is an output instead
// of the key.
TEST(DcrawCameras, LookupByCodeTakesTheFirstRowAndItsModel) {
    state_scope st;
    st.s->camera_code = 102;
    st.s->raw_width = 3596;
    st.s->raw_height = 2360;
    EXPECT_GE(camera_table_lookup(st.s), 0);
    // The first row with code 102 names the camera, so moving rows that share this code in the
    // table can break this check.
    EXPECT_STREQ(st.s->model, "EOS 20Da");
    // The visible size is the raw size set above, since this path takes no size from the row.
    EXPECT_EQ(st.s->width, 3596);
    EXPECT_EQ(st.s->height, 2360);
    // Hundredths of an exposure step: 25 over 100 stands for 0.25.
    EXPECT_EQ(st.s->baseline_exposure.numerator, 25);

    // No row matches, yet the white level is still worked out from the depth: 2^12 - 1 = 4095.
    state_scope none;
    dc_text_set(none.s->model, sizeof none.s->model, "No Such Camera");
    none.s->bits_per_sample = 12;
    EXPECT_EQ(camera_table_lookup(none.s), -1);
    EXPECT_EQ(none.s->white_level, 4095);
}

// Runs both steps in the order they depend on: full_name_build joins the make and model that
// make_model_normalize leaves.
TEST(DcrawCameras, MakeAndModelAreNormalised) {
    struct names {
        const char *make, *model, *make_after, *model_after, *full_name;
    };
    // The first case goes through each step: the make is cut to a listed name, the trailing blanks
    // go, then "NIKON " is taken off the model. OLYMPUS is not a listed make, so its case passes
    // through unchanged.
    const names kNames[] = {
        {"NIKON CORPORATION", "NIKON D70   ", "NIKON", "D70", "NIKON D70"},
        // The makes are found as written: "KODAK" is not "Kodak".
        {"EASTMAN KODAK COMPANY", "KODAK DCS760C", "EASTMAN KODAK COMPANY", "KODAK DCS760C",
         "EASTMAN KODAK COMPANY KODAK DCS760C"},
        {"Eastman Kodak Company", "DCS Pro 14n", "Kodak", "DCS Pro 14n", "Kodak DCS Pro 14n"},
        {"Canon", "Canon EOS 10D", "Canon", "EOS 10D", "Canon EOS 10D"},
        {"OLYMPUS", "E-1", "OLYMPUS", "E-1", "OLYMPUS E-1"},
    };
    for (const names& n : kNames) {
        SCOPED_TRACE(n.model);
        state_scope st;
        dc_text_set(st.s->make, sizeof st.s->make, n.make);
        dc_text_set(st.s->model, sizeof st.s->model, n.model);
        make_model_normalize(st.s);
        EXPECT_STREQ(st.s->make, n.make_after);
        EXPECT_STREQ(st.s->model, n.model_after);
        // The state's full name is still empty at this point, which is why it gets built from the
        // two parts.
        full_name_build(st.s);
        EXPECT_STREQ(st.s->full_name, n.full_name);
    }
}

TEST(DcrawCameras, FilterWordsGiveTheirPatterns) {
    struct pattern_case {
        uint32_t word;
        int16_t rows;
        int32_t colors;
        std::vector<int32_t> codes;
    };
    // The words cover the shortest and the tallest patterns, with 4 and 16 codes, both colour
    // counts, and a word that has no pattern.
    const pattern_case kCases[] = {
        {0x94949494, 2, 3, {0, 1, 1, 2}},
        {0x61616161, 2, 3, {1, 0, 2, 1}},
        {0x16161617, 2, 3, {0, 3, 1, 2}},
        {0xB4B4B4B4, 2, 4, {1, 4, 5, 3}},
        {0x1B4E4B1E, 8, 4, {3, 5, 4, 1, 5, 3, 1, 4, 3, 5, 1, 4, 5, 3, 4, 1}},
        {0x12345678, 0, 3, {}},  // outside the table: the pattern stays cleared
    };
    for (const pattern_case& c : kCases) {
        SCOPED_TRACE(c.word);
        state_scope st;
        st.s->cfa_filters = c.word;
        // Starting from 3 shows both effects: the four-colour words must raise the count, and the
        // unknown word must leave it alone.
        st.s->colors = 3;
        // Goes through full_name_build because it clears the old pattern before calling
        // cfa_pattern_set.
        full_name_build(st.s);
        EXPECT_EQ(st.s->cfa_pattern_rows, c.rows);
        EXPECT_EQ(st.s->colors, c.colors);
        // The count worked out from the pattern has to agree with the table's, also for
        // 0x16161617, whose four different codes still count as 3 colours. A cleared pattern gives
        // 0.
        EXPECT_EQ(DCRaw_colors_from_pattern(st.s), c.rows ? c.colors : 0);
        for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(st.s->cfa_colors[i], c.codes[i]) << i;
    }
}

// Calls the geometry routine directly, so the states need no camera code, only the raw size.
TEST(DcrawCameras, PanasonicWidthsGiveTheirGeometry) {
    struct geometry {
        int64_t raw_width, raw_height, width, height;
        int32_t top, left;
    };
    // 3690 shows the margin chosen by the reduced height, 2763 - 3 = 2760. 4330 ignores its raw
    // height. 3130 is cropped because 2400 is above 2326. 3304 and 3880 keep their full height.
    const geometry kCases[] = {
        {3690, 2763, 3672, 2760, 15, 3}, {4330, 2400, 4248, 2390, 14, 3}, {3130, 2400, 3096, 2326, 13, 4},
        {3304, 2480, 3288, 2480, 0, 0},  {3880, 2200, 3858, 2200, 0, 6},
    };
    for (const geometry& g : kCases) {
        SCOPED_TRACE(g.raw_width);
        state_scope st;
        st.s->raw_width = g.raw_width;
        st.s->raw_height = g.raw_height;
        panasonic_geometry_set(st.s);
        EXPECT_EQ(st.s->width, g.width);
        EXPECT_EQ(st.s->height, g.height);
        EXPECT_EQ(st.s->top_margin, g.top);
        EXPECT_EQ(st.s->left_margin, g.left);
    }
}

// Covers the two ways of picking rows: one row alone outside the table, and a mix of two
// neighbours inside it.
TEST(DcrawCameras, PowerShot600WhiteBalanceInterpolatesItsRows) {
    state_scope low, mid;
    canon_600_fixed_wb(500, low.s);  // below the first row: that row alone
    EXPECT_DOUBLE_EQ(low.s->pre_multipliers[0], 1.0 / 358);
    canon_600_fixed_wb(900, mid.s);  // between 731 and 1119: f = 0.4356
    // Done in float and then widened, as the routine does, so that both sides carry the same
    // rounding. The mixed divisor is about 392.6.
    const double f = static_cast<double>(static_cast<float>(900 - 731) / static_cast<float>(1119 - 731));
    EXPECT_NEAR(f, 0.4356, 1e-4);
    EXPECT_NEAR(mid.s->pre_multipliers[0], 1.0 / (f * 396 + (1 - f) * 390), 1e-12);
}

TEST(DcrawContainers, FujiHeaderSizesAndLayout) {
    // The header's directory offset at the stream position, then entries of tag, length, data.
    bytes b;
    // The offset 4 points just behind itself, where the number of entries, 3, follows.
    put32(b, 4, true);
    put32(b, 3, true);
    // Height comes before width in the data of this entry, as the raw size checked below shows.
    put16(b, 0x100, true), put16(b, 4, true), put16(b, 2000, true), put16(b, 4300, true);
    put16(b, 0x121, true), put16(b, 4, true), put16(b, 1400, true), put16(b, 4284, true);
    // An entry with a single data byte; its top bit is what the layout of 1 is expected from.
    put16(b, 0x130, true), put16(b, 1, true), b.push_back(0x80);
    stream in(b);
    state_scope st;
    fuji_header_parse(in.get(), st.s);
    EXPECT_EQ(st.s->raw_height, 2000);
    EXPECT_EQ(st.s->raw_width, 4300);
    EXPECT_EQ(st.s->fuji_layout, 1);
    // With layout 1 the stored height of 1400 is doubled.
    EXPECT_EQ(st.s->height, 2800);
    // The stored width of 4284 is expected to grow by 3 before it is halved, giving 2143 and not
    // 2142.
    EXPECT_EQ(st.s->width, 4287 / 2);
}

TEST(DcrawContainers, MinoltaBlocksWithoutASizeBlockLeaveNoRawSize) {
    bytes b = {0, 'M', 'R', 'M'};
    // The length 20 covers the one block that follows: 8 bytes of tag and length plus 12 of data.
    put32(b, 20, true);
    b.insert(b.end(), {0, 'W', 'B', 'G'});
    put32(b, 12, true);
    // Four bytes stand ahead of the four levels, which makes up the block's 12 bytes.
    b.insert(b.end(), {0, 0, 0, 0});
    for (uint32_t v : {400, 256, 256, 300}) put16(b, v, true);
    // The stream starts little-endian although the data is big-endian, so the parser has to switch
    // the order itself and put it back afterwards.
    stream in(b, false);
    state_scope st;
    // A leftover value, so the 0 expected below proves that the parser writes the raw size even
    // without a size block.
    st.s->raw_width = 99;
    minolta_header_parse(in.get(), st.s, 0);
    EXPECT_EQ(st.s->raw_width, 0);
    EXPECT_EQ(st.s->raw_height, 0);
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[0], 400);
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[3], 256);  // k XOR k/2: 2 -> 3
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[2], 300);
    // Starts at a value that the getter must replace, so the check cannot pass on an untouched
    // variable.
    uint32_t order = 9;
    IO_byte_order_get(in.get(), &order);
    EXPECT_EQ(order, IO_BYTE_ORDER_II) << "the caller's byte order is restored";
}

TEST(DcrawContainers, LeafBackTypesPickTheirCameraCode) {
    // Builds one record: marker, a zero word, the name in a field of 40 zero-padded bytes, the
    // data length and the data. A name must fit in the 40 bytes, since the copy does not check.
    auto record = [](const std::string& name, const std::string& data) {
        bytes r;
        put32(r, 0x504B5453, true);
        put32(r, 0, true);
        bytes n(40, 0);
        std::copy(name.begin(), name.end(), n.begin());
        r.insert(r.end(), n.begin(), n.end());
        put32(r, static_cast<uint32_t>(data.size()), true);
        r.insert(r.end(), data.begin(), data.end());
        return r;
    };
    struct back {
        const char* digits;
        int32_t code;
    };
    // "18" is a type without a camera code, so the code stays 0. "x5y" expects the digit to be
    // found between other characters.
    for (const back& b : {back{"9", 601}, back{"18", 0}, back{"x5y", 553}, back{"4", 610}}) {
        SCOPED_TRACE(b.digits);
        stream in(record("ShootObj_back_type", b.digits));
        state_scope st;
        DCRaw_leaf_params leaf{0, -1, 0};
        pkts_records_parse(in.get(), st.s, 0, static_cast<int64_t>(in.data.size()), &leaf);
        EXPECT_EQ(st.s->camera_code, b.code);
    }
    // The expected scales are 200 / 100 for red and 200 / 400 for blue; the leading 0 must not
    // spoil them.
    bytes both = record("NeutObj_neutrals", "0 100 200 400 ");
    const bytes mosaic = record("CaptProf_mosaic_pattern", "0 0 1 0 ");
    // Two records back to back in a single call, so the parser must step over the first by its
    // length to reach the second.
    both.insert(both.end(), mosaic.begin(), mosaic.end());
    stream in(both);
    state_scope st;
    DCRaw_leaf_params leaf{0, -1, 0};
    pkts_records_parse(in.get(), st.s, 0, static_cast<int64_t>(in.data.size()), &leaf);
    EXPECT_DOUBLE_EQ(st.s->red_scale, 2.0);
    EXPECT_DOUBLE_EQ(st.s->blue_scale, 0.5);
    EXPECT_EQ(leaf.mosaic, 2 ^ 1);  // byte 2k is "1" for k = 2: 2 XOR 2 / 2
}

TEST(DcrawContainers, NikonProbeChoosesThePackedLoaderForAD100WithZeroBytes) {
    bytes sensor(512, 0x11);
    // Clears every sixteenth byte from 15 to 255, 16 in all, which is the pattern the probe looks
    // for; the rest of the buffer is non-zero.
    for (size_t i = 15; i < 256; i += 16) sensor[i] = 0;
    stream in(sensor);
    state_scope st;
    st.s->camera_code = 55;
    st.s->compression = 34713;
    st.s->width = 3034;
    nikon_compression_probe(in.get(), st.s);
    EXPECT_EQ(st.s->loader_code, 4);
    // Choosing this loader also corrects the size: the width grows from 3034 to 3037 and the raw
    // width becomes 3040.
    EXPECT_EQ(st.s->width, 3037);
    EXPECT_EQ(st.s->raw_width, 3040);

    // The same compression value with another camera code must lead to a different loader.
    state_scope other;
    other.s->camera_code = 63;
    other.s->compression = 34713;
    nikon_compression_probe(in.get(), other.s);
    EXPECT_EQ(other.s->loader_code, 5);
}

// A Sony private block: a directory enciphered with the maker's stream cipher, found through the
// first directory's block tags, deciphered and read with its offsets counted from the file.
TEST(DcrawContainers, SonyPrivateBlockIsDecipheredAndRead) {
    bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // The offsets in this test are fixed by hand. The directory starts at 8, the make is at 100,
    // the levels at 112 and the block at 128; each resize below pads the file up to the next of
    // them.
    const uint32_t block_at = 128, key = 0x12345678;
    // Each entry is tag, type, count and value. The block's offset, length and key are three
    // separate entries, and the length of 32 must match the padded block.
    const std::array<std::array<uint32_t, 4>, 5> outer = {
        {{271, 2, 5, 100}, {0x7200, 4, 1, block_at}, {0x7201, 4, 1, 32}, {0x7221, 4, 1, key}, {0x7303, 3, 4, 0}}};
    put16(file, outer.size(), false);
    for (const auto& e : outer) {
        put16(file, e[0], false), put16(file, e[1], false), put32(file, e[2], false);
        // Four 16-bit levels need 8 bytes, more than the 4 an entry holds, so their offset is
        // written here instead of the table's value.
        if (e[0] == 0x7303) {
            // Four levels out of line: green, red, blue, second green.
            put32(file, 112, false);
        } else {
            put32(file, e[3], false);
        }
    }
    put32(file, 0, false);
    // The directory ends at byte 74: 8 of header, 2 of count, 5 * 12 of entries and 4 for the next
    // offset.
    file.resize(100, 0);
    for (char c : std::string("SONY")) file.push_back(static_cast<uint8_t>(c));
    // Besides padding, this supplies the zero byte that completes the make's count of 5.
    file.resize(112, 0);
    for (uint32_t v : {256, 512, 128, 256}) put16(file, v, false);
    file.resize(block_at, 0);
    // The block: a directory at its start with red and blue scales in line.
    bytes block;
    // Two entries take 2 + 24 + 4 = 30 bytes; the padding to 32 makes eight whole words for the
    // cipher.
    put16(block, 2, false);
    put16(block, 17, false), put16(block, 3, false), put32(block, 1, false), put32(block, 512, false);
    put16(block, 18, false), put16(block, 3, false), put32(block, 1, false), put32(block, 128, false);
    put32(block, 0, false);
    block.resize(32, 0);
    std::vector<uint32_t> words(8);
    // The cipher works on big-endian words although the file is little-endian, so the block is
    // loaded and written back in that order.
    for (size_t i = 0; i < 8; ++i) words[i] = load_be32(block.data() + 4 * i);
    DCRaw_sony_pad pad{};
    sony_stream_decrypt(&pad, words.data(), 8, 1, key);  // the cipher is its own inverse
    for (size_t i = 0; i < 8; ++i) append_be32(file, words[i]);
    stream in(file, false);
    state_scope st;
    EXPECT_EQ(DCRaw_tiff_parse(in.get(), st.s, 8, 0), 0);
    // The levels are stored as green, red, blue, green and must come out with red first.
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[0], 512);
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[1], 256);
    EXPECT_DOUBLE_EQ(st.s->camera_multipliers[2], 128);
    // 512 / 256 for red and 128 / 256 for blue.
    EXPECT_DOUBLE_EQ(st.s->red_scale, 2.0);
    EXPECT_DOUBLE_EQ(st.s->blue_scale, 0.5);

    // The key stream itself, worked out apart from this code from the pad's recurrences (big-endian words of a
    // zero block deciphered with this key).
    std::vector<uint32_t> zero(4, 0);
    // A new zeroed pad, so the expected words do not depend on what the run above left in the
    // first one.
    DCRaw_sony_pad fresh{};
    sony_stream_decrypt(&fresh, zero.data(), 4, 1, key);
    EXPECT_EQ(zero, (std::vector<uint32_t>{0x14c5e9bb, 0xa232dc7d, 0x9139894e, 0xa0f2c8af}));
}

TEST(DcrawContainers, TimeStampsAndWhiteBalancePairs) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The time zone is pinned to UTC above, so the expected texts do not depend on the machine
    // that runs the test.
    state_scope st;
    timestamp_text_set(st.s, 0);
    EXPECT_STREQ(st.s->timestamp, "1970:01:01 00:00:00");
    timestamp_text_set(st.s, 1700000000);
    EXPECT_STREQ(st.s->timestamp, "2023:11:14 22:13:20");

    // The masks are applied in turn to successive words: the first and third use 0x0410, the
    // second and fourth 0x45F3. Unmasked, the words are 0, 300, 600 and 200, so blue is 600 / 200
    // = 3.
    const uint16_t masks[2] = {0x0410, 0x45F3};
    bytes b;
    // The first word equals its mask (x1 = 0): red stays; blue = x2 / y2 (flag clear).
    for (uint32_t v : {0x0410u, 0x45F3u ^ 300u, 0x0410u ^ 600u, 0x45F3u ^ 200u}) put16(b, v, true);
    stream in(b);
    state_scope wb;
    // Set beforehand to a value the data cannot produce, to show that a zero first word leaves red
    // as it was.
    wb.s->red_scale = 7;
    EXPECT_EQ(canon_wb_pair_read(in.get(), wb.s, 1, 0, masks), 0);
    EXPECT_DOUBLE_EQ(wb.s->red_scale, 7);
    EXPECT_DOUBLE_EQ(wb.s->blue_scale, 3.0);
    // Clears the error state, so that the code checked next belongs to the second read. The first
    // read used all 8 bytes, so this one starts at the end of the stream.
    KR_error_clear();
    EXPECT_EQ(canon_wb_pair_read(in.get(), wb.s, 1, 0, masks), KR_E_CANT_READ_FILE) << "past the end";
    // Leaves no pending error behind for the tests that run after this one.
    KR_error_clear();
}

}  // namespace
