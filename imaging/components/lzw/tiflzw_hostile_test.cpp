// Hostile code streams through the TIFF strip decoder, against a model of the decoder's rules
// written the plain way (a string table walked code by code, one byte of input at a time): codes
// beyond the next free entry, the entry being made (KwKwK), a full table, clear codes anywhere,
// the end code and codes after it, streams cut short, in both bit orders. Two strips are read
// back to back, so where the first one leaves the stream shows in the rows of the second. The
// page's one warning is the model's too: the first strip whose codes are damaged (a code beyond
// the entry being made, a string that hangs from no entry) before the strip's last row, or that
// ends before it, named with the row the damage was met in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "lzw_testing.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

struct TIF_INFO;

namespace {

using namespace lzw_test;

using decode_fn = int32_t (*)(IO_context*, TIF_INFO*, KR_memm_tag, PXDIB*, uint32_t, int32_t, int32_t, int32_t, int32_t,
                              int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*, uint32_t*, int32_t);

constexpr int kClear = 256, kEnd = 257;
constexpr size_t kRefill = 8192;  // the decoder's input buffer: its end limits the look past a full strip

// Codes of data as a TIFF encoder writes them, without clear codes after the first when asked:
// the table fills and its last entry is then made again and again.
std::vector<int> encode(const std::vector<uint8_t>& data, bool clear_when_full) {
    return lzw_test::model_encode(data, kClear, 4094, clear_when_full);
}

// The model: one strip from `at`, at most size bytes; the bytes produced, where the stream is
// left, and the bytes produced when the first damaged code was met (npos: none).
struct model_strip {
    std::vector<uint8_t> out;
    size_t end = 0;
    size_t damaged_at = std::string::npos;
};

model_strip model_decode(const std::vector<uint8_t>& in, size_t at, size_t size) {
    model_strip r;
    const bool old_style = at + 2 <= in.size() && ((in[at] | (in[at + 1] << 8)) & 0x1FF) == 0x100;
    std::vector<int> prefix(4096), length(4096);
    std::vector<uint8_t> first(4096), last(4096);
    auto reset = [&] {
        for (int i = 0; i < 4096; ++i) {
            prefix[i] = i < 256 ? -2 : -1;  // -2 a single byte, -1 undefined
            first[i] = last[i] = static_cast<uint8_t>(i);
            length[i] = i < 256 ? 1 : 0;
        }
    };
    auto string_of = [&](int code) {
        std::vector<uint8_t> s;
        for (int c = code; c >= 0; c = prefix[c]) s.insert(s.begin(), last[c]);
        return s;
    };
    reset();
    size_t pos = at;
    uint32_t acc = 0;
    int bits = 0, width = 9, next = 258, prev = -1;
    std::vector<uint8_t>& out = r.out;
    while (out.size() < size) {
        bool ended = false;
        while (bits < width) {
            if (pos >= in.size()) {
                ended = true;
                break;
            }
            const uint8_t b = in[pos++];
            if (old_style) {
                acc |= uint32_t{b} << bits;
            } else {
                acc = (acc << 8) | b;
            }
            bits += 8;
        }
        if (ended) break;
        int code = 0;
        if (old_style) {
            code = static_cast<int>(acc & ((1u << width) - 1));
            acc >>= width;
        } else {
            code = static_cast<int>((acc >> (bits - width)) & ((1u << width) - 1));
        }
        bits -= width;
        if (code == kEnd) break;
        if (code == kClear) {
            reset();
            width = 9, next = 258, prev = -1;
            continue;
        }
        auto damaged = [&] { r.damaged_at = std::min(r.damaged_at, out.size()); };
        if (prev < 0) {
            if (code > kEnd) damaged();
            out.push_back(static_cast<uint8_t>(code));
            prev = code;
            continue;
        }
        const bool absent = prefix[code] == -1;
        if (absent && code != next) damaged();
        const int source = absent ? prev : code;
        if (length[source] == 0) {
            damaged();
            break;
        }
        std::vector<uint8_t> s = string_of(source);
        const uint8_t head = s[0];
        if (absent) s.push_back(head);
        s.resize(std::min(s.size(), size - out.size()));
        out.insert(out.end(), s.begin(), s.end());
        const int chained = length[prev];
        prefix[next] = prev;
        first[next] = first[prev];
        last[next] = head;
        length[next] = (next == prev || chained == 0 || chained >= 4096) ? 0 : chained + 1;
        if (next < 4095) {
            ++next;
            const int grow = old_style ? (1 << width) : (1 << width) - 1;
            if (next >= grow && width < 12) ++width;
        }
        prev = code;
    }
    // A full strip takes the end code that follows it, when the input buffer holds its bytes.
    const size_t buffer_end =
        std::min(in.size(), at + std::max<size_t>(1, (pos - at + kRefill - 1) / kRefill) * kRefill);
    if (out.size() == size && buffer_end >= pos + 2) {
        size_t p = pos;
        uint32_t a = acc;
        int n = bits;
        while (n < width) {
            a = old_style ? (a | uint32_t{in[p++]} << n) : ((a << 8) | in[p++]);
            n += 8;
        }
        const uint32_t code = old_style ? (a & ((1u << width) - 1)) : ((a >> (n - width)) & ((1u << width) - 1));
        if (code == kEnd) pos = p;
    }
    r.end = pos;
    return r;
}

class LzwHostile : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        comm_direct_fn direct = nullptr;
        ASSERT_EQ(attach_component(), 0);
        ASSERT_EQ(iPX_comm_entry_request("LZW.TIF_Proc_LZW_Comp", &direct), 0);
        decode = reinterpret_cast<decode_fn>(direct);
    }
    void TearDown() override { KR_error_clear(); }

    // Rows of a grey page of two strips read back to back from the stream; `warnings` receives the
    // warnings recorded (code, row, strip).
    std::vector<std::vector<uint8_t>> component_rows(std::vector<uint8_t> stream, int32_t* errors,
                                                     std::vector<std::vector<int64_t>>* warnings = nullptr) {
        const size_t length = stream.size();
        stream.resize(length + 16, 0);
        IO_context io{};
        IO_context_defaults_set(&io);
        IO_mem_IO_set(&io, stream.data(), static_cast<int64_t>(stream.size()), static_cast<int64_t>(length));
        std::map<int64_t, std::vector<uint8_t>> rows;
        io.raster_set_cb = [](void* user, const void* row, int64_t index, int64_t bytes) -> int32_t {
            const auto* p = static_cast<const uint8_t*>(row);
            (*static_cast<std::map<int64_t, std::vector<uint8_t>>*>(user))[index].assign(p, p + bytes);
            return 0;
        };
        io.raster_set_user = &rows;
        PXDIB* dib = nullptr;
        DIB_info_create_equal_channels(&dib, kWidth, 2 * strip_rows, 2, 1, 8);
        int16_t bps[1] = {8};
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        KR_error_clear();
        *errors = decode(&io, nullptr, tag, dib, 0, 1, 1, 1, 1, bps, 1, 0, strip_rows, 2, 2, nullptr, nullptr, 0);
        for (int32_t i = 0, n = KR_err_count_get(); warnings && i < n; ++i) {
            int64_t code = 0, row = 0, strip = 0;
            int32_t level = 0;
            KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &row, &strip, nullptr, 0);
            if (level == 1) warnings->push_back({code, row, strip});
        }
        KR_memm_free_all(tag, __FILE__, __LINE__);
        IO_inst_cleanup(&io);
        DIB_info_delete(dib);
        std::vector<std::vector<uint8_t>> out;
        for (auto& [index, row] : rows) {
            EXPECT_EQ(index, static_cast<int64_t>(out.size()));
            out.push_back(std::vector<uint8_t>(row.begin(), row.begin() + std::min<size_t>(row.size(), kWidth)));
        }
        return out;
    }

    // The rows the model gives: each strip's bytes in whole rows (the rest of a row zero), one after
    // the other; and the warning of the first strip damaged within the rows it gives the page.
    std::vector<std::vector<uint8_t>> model_rows(const std::vector<uint8_t>& stream,
                                                 std::vector<std::vector<int64_t>>* warnings) const {
        std::vector<std::vector<uint8_t>> rows;
        size_t at = 0;
        for (int s = 0; s < 2 && rows.size() < 2 * strip_rows; ++s) {
            const model_strip m = model_decode(stream, at, kWidth * strip_rows);
            at = m.end;
            const size_t wanted = std::min(strip_rows, 2 * strip_rows - rows.size()) * kWidth;
            const size_t damage = std::min({m.damaged_at, m.out.size(), wanted});
            if (warnings->empty() && damage < wanted) {
                warnings->push_back({-2650, static_cast<int64_t>(rows.size() + damage / kWidth), s});
            }
            for (size_t i = 0; i < m.out.size() && rows.size() < 2 * strip_rows; i += kWidth) {
                std::vector<uint8_t> row(kWidth, 0);
                std::copy(m.out.begin() + static_cast<ptrdiff_t>(i),
                          m.out.begin() + static_cast<ptrdiff_t>(std::min(m.out.size(), i + kWidth)), row.begin());
                rows.push_back(row);
            }
        }
        return rows;
    }

    // The component's rows are the model's, and no error is recorded: damage never fails a strip,
    // it is told in one warning.
    void expect_model_rows(const std::vector<uint8_t>& stream) {
        int32_t errors = -1;
        std::vector<std::vector<int64_t>> warned, expected_warnings;
        const auto ours = component_rows(stream, &errors, &warned);
        EXPECT_EQ(errors, 0);
        const auto expected = model_rows(stream, &expected_warnings);
        EXPECT_EQ(warned, expected_warnings);
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t r = 0; r < ours.size(); ++r) ASSERT_EQ(ours[r], expected[r]) << "row " << r;
    }

    static constexpr size_t kWidth = 96;
    // Rows a strip: taller strips let the decoder's unchecked run reach a full table.
    size_t strip_rows = 80;
    decode_fn decode = nullptr;
};

TEST_F(LzwHostile, DamagedStreamsDecodeAsThePlainRulesSay) {
    std::mt19937 rng(11);
    auto bytes = [&](size_t n, int spread) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng() % spread);
        return v;
    };
    for (const size_t rows : {80, 240}) {
        strip_rows = rows;
        SCOPED_TRACE("strips of " + std::to_string(rows) + " rows");
        const std::vector<uint8_t> smooth = bytes(kWidth * strip_rows, 3);
        const std::vector<uint8_t> noisy = bytes(kWidth * strip_rows * 2, 256);
        const std::vector<uint8_t> runs(kWidth * strip_rows, 7);  // one long run: KwKwK codes all the way
        const std::vector<int> plain = encode(smooth, true);
        // A strip whose string table fills: the last entry is remade with every code after that.
        std::vector<int> full = encode(noisy, false);
        // The encoder's codes stay below 4094, so the stream never names the last entry itself;
        // the decoder's table is full from code 3839 on (one entry a code after the first).
        const int full_at = 4000;
        EXPECT_GT(full.size(), size_t{4100});
        struct stream_case {
            const char* what;
            std::vector<int> codes;
        };
        const stream_case cases[] = {
            {"an encoder's codes", plain},
            {"one long run", encode(runs, true)},
            // Its long strings, ordinary and the entry being made, cut by the strip's end.
            {"one long run past the strip's end", encode(std::vector<uint8_t>(kWidth * strip_rows * 2, 7), true)},
            {"a full table", full},
            {"a full table, its last entry used right after it is remade", with(full, full_at + 1, {4095, 4095, 4095})},
            {"a full table, its last entry remade from itself, then a string and that entry",
             with(full, full_at + 1, {4095, 4095, 65, 4095, 66})},
            {"a code beyond the next free entry", with(plain, 600, {1000})},
            {"a code beyond the next free entry, then its own entry", with(plain, 600, {601 + 258, 601 + 258})},
            {"a code beyond the next free entry, then a string", with(plain, 600, {2000, 65, 66})},
            {"the entry being made, right after a clear", {kClear, 65, 258, 259, 260, 261, kEnd}},
            {"an undefined first code", with(plain, 1, {300, 66, 67})},
            {"an undefined first code, then the entry being made", with(plain, 1, {300, 258})},
            {"clear codes in a row and in the middle", with(with(plain, 500, {kClear, kClear, 66}), 800, {kClear})},
            {"a clear code right after the first code", with(plain, 2, {kClear})},
            {"the end code first", with(plain, 1, {kEnd})},
            {"codes after the end code", with(plain, 300, {kEnd, 65, 66, 67})},
            {"the end code as a string", with(plain, 400, {kEnd}, 1)},
            {"the clear code as a string", with(plain, 400, {kClear}, 1)},
            {"cut short", std::vector<int>(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(plain.size() / 3))},
            {"no end code", std::vector<int>(plain.begin(), plain.end() - 1)},
            {"the first strip ends within a row", with(plain, 1000, {kEnd})},
        };
        for (const bool old_style : {false, true}) {
            for (const stream_case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (old_style ? ", least significant bit first" : ""));
                // Two strips back to back: the first one hostile, the second an encoder's.
                std::vector<uint8_t> stream = code_stream(c.codes, old_style);
                const std::vector<uint8_t> second = code_stream(encode(bytes(kWidth * strip_rows, 5), true), old_style);
                stream.insert(stream.end(), second.begin(), second.end());
                expect_model_rows(stream);
            }
        }
    }
}

// Streams of random codes (literals, strings, codes beyond the table, clear and end codes), as
// a fuzzer would make them.
TEST_F(LzwHostile, RandomCodesDecodeAsThePlainRulesSay) {
    std::mt19937 rng(23);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> codes = {kClear};
        int next = 258;
        const int count = 200 + static_cast<int>(rng() % 4000);
        for (int i = 0; i < count; ++i) {
            const uint32_t kind = rng() % 1000;
            int code = 0;
            if (kind < 300) {
                code = static_cast<int>(rng() % 256);
            } else if (kind < 960) {
                code = 258 + static_cast<int>(rng() % std::max(1, next - 258 + 1));  // defined, or the next
            } else if (kind < 990) {
                code = static_cast<int>(rng() % 4096);
            } else if (kind < 998) {
                code = kClear;
            } else {
                code = kEnd;
            }
            codes.push_back(code);
            next = code == kClear ? 258 : std::min(next + 1, 4095);
        }
        const bool old_style = (round & 1) != 0;
        const std::vector<uint8_t> stream = code_stream(codes, old_style);
        expect_model_rows(stream);
    }
}

}  // namespace
