// The Deflate decoder against zlib (through python3's zlib module) and hand-made streams.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "deflate.h"
#include "runtime/settings.h"
#include "io/io_testing.h"
#include "runtime/kr_err.h"

namespace {

using bytes = std::vector<uint8_t>;

struct memory_source {
    const uint8_t* p;
    size_t left;
    size_t piece;  // at most this many bytes per callback
};

uint32_t source_feed(DeflateStream* s, uint8_t* buffer, uint32_t capacity) {
    auto* m = static_cast<memory_source*>(s->input_user);
    const size_t n = std::min({static_cast<size_t>(capacity), m->left, m->piece});
    if (n) std::memcpy(buffer, m->p, n);
    m->p += n;
    m->left -= n;
    return static_cast<uint32_t>(n);
}

struct inflate_result {
    int64_t status = 0;  // 0 complete, 1 input ended, negative error
    bytes out;
    bool closed = false;
};

// Decodes a raw Deflate stream, taking pieces of `step` bytes as a PNG reader takes rows. With
// `direct`, the first that many bytes are decoded at once into a buffer of exactly that size
// (straight into it on a fresh stream), the rest in pieces. The input comes through the callback
// `piece` bytes at a time, or with `memory` read in place (`piece` bytes at a time). A copy of the
// input exactly its size: reading past it shows under ASan.
inflate_result inflate_all(const bytes& in, int32_t window_bits = 15, uint32_t step = 4096, size_t piece = 1 << 20,
                           uint32_t input_size = 32768, uint32_t direct = 0, bool memory = false) {
    inflate_result r;
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(in.size(), 1)]);
    if (!in.empty()) std::memcpy(exact.get(), in.data(), in.size());
    memory_source src{exact.get(), in.size(), piece};
    DeflateStream ds{};
    if (memory) {
        ds.input_memory = exact.get();
        ds.input_memory_size = in.size();
        ds.input_memory_piece = static_cast<uint32_t>(std::min<size_t>(piece, DEFLATE_MEMORY_PIECE));
    } else {
        ds.input_size = input_size;
        ds.input_cb = source_feed;
        ds.input_user = &src;
    }
    r.status = DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, window_bits, 16384, 0);
    if (r.status != 0) return r;
    if (direct > 0) {
        // Exactly the capacity: writing past it shows under ASan.
        std::vector<uint8_t> first(direct);
        uint32_t produced = 0;
        r.status = DEFLATE_inflate_into(&ds, first.data(), direct, &produced);
        EXPECT_LE(produced, direct);
        r.out.assign(first.begin(), first.begin() + std::min(produced, direct));
        if (r.status != 0) {
            DEFLATE_stream_close(&ds);
            return r;
        }
    }
    while (ds.mode == DEFLATE_MODE_DECODER) {
        uint32_t available = 0;
        r.status = DEFLATE_inflate_blocks(&ds, step, &available);
        if (r.status != 0) break;
        const uint32_t n = std::min(available, step);
        const size_t at = r.out.size();
        r.out.resize(at + n);
        EXPECT_EQ(DEFLATE_read(&ds, r.out.data() + at, n), 0);
        if (n == 0 && ds.mode == DEFLATE_MODE_DECODER) break;
    }
    if (r.status == 1 && ds.mode == DEFLATE_MODE_DECODER) {
        // The input ended with fewer bytes waiting than a piece: what was decoded still comes out.
        std::vector<uint8_t> rest(1 << 16);
        uint32_t produced = 0;
        EXPECT_EQ(DEFLATE_inflate_into(&ds, rest.data(), static_cast<uint32_t>(rest.size()), &produced), 1);
        r.out.insert(r.out.end(), rest.begin(), rest.begin() + produced);
    }
    r.closed = ds.mode == DEFLATE_MODE_CLOSED;
    DEFLATE_stream_close(&ds);
    return r;
}

// LSB-first bit writer for hand-made streams.
struct bit_writer {
    bytes out;
    uint32_t bits = 0;
    int count = 0;
    void put(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bits |= ((v >> i) & 1u) << count;
            if (++count == 8) {
                out.push_back(static_cast<uint8_t>(bits));
                bits = 0;
                count = 0;
            }
        }
    }
    // A fixed-code Huffman code, sent most significant bit first.
    void code(uint32_t c, int n) {
        for (int i = n - 1; i >= 0; --i) put((c >> i) & 1, 1);
    }
    void literal(uint32_t v) { v < 144 ? code(0x30 + v, 8) : code(0x190 + v - 144, 9); }
    void end_of_block() { code(0, 7); }
    bytes finish() {
        if (count) out.push_back(static_cast<uint8_t>(bits));
        count = 0;
        return out;
    }
};

class Inflate : public ::testing::Test {
protected:
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

TEST_F(Inflate, AgreesWithZlibOnEveryLevelAndStrategy) {
    io_test::temp_dir dir;
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    // Each case: original data and its raw Deflate stream as zlib makes it.
    const std::string script = R"PY(
import os, random, sys, zlib
out = sys.argv[1]
rng = random.Random(7)
words = [b'pixel', b'row', b'filter', b'deflate', b'\x00\x00\x00', b'\xff' * 7]
data = {
  'empty': b'',
  'one': b'x',
  'text': b' '.join(rng.choice(words) for _ in range(20000)),
  'random': bytes(rng.getrandbits(8) for _ in range(70000)),
  'runs': b''.join(bytes([rng.randrange(4)]) * rng.randrange(1, 600) for _ in range(800)),
  'far': bytes(rng.getrandbits(8) for _ in range(40000)) * 3,
  # every short match distance, with lengths up to the longest match
  'periods': b''.join(bytes(rng.getrandbits(8) for _ in range(p)) * rng.randrange(1, 120)
                      for p in list(range(1, 21)) * 20),
  # skewed literals: codes up to 15 bits long
  'skewed': bytes(min(255, int(rng.expovariate(0.04))) for _ in range(150000)),
}
cases = []
for name, d in data.items():
  for level in (0, 1, 6, 9):
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE):
      c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
      z = c.compress(d) + c.flush()
      tag = '%s_%d_%d' % (name, level, strategy)
      open(os.path.join(out, tag + '.raw'), 'wb').write(d)
      open(os.path.join(out, tag + '.z'), 'wb').write(z)
# Blocks of each type in turn: short pieces take the fixed codes, long ones tables of their own,
# random ones are stored; a fixed block after a dynamic one must not reuse its tables.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
raw, z = b'', b''
for i in range(24):
  piece = [b'fixed%d' % i, data['text'][i * 3000:i * 3000 + 6000], data['random'][i * 900:i * 900 + 900]][i % 3]
  raw += piece
  z += c.compress(piece) + c.flush(zlib.Z_FULL_FLUSH)
z += c.flush()
open(os.path.join(out, 'mixed_blocks.raw'), 'wb').write(raw)
open(os.path.join(out, 'mixed_blocks.z'), 'wb').write(z)
for name, d in data.items():
  for wbits in (9, 12):
    c = zlib.compressobj(6, zlib.DEFLATED, -wbits)
    z = c.compress(d) + c.flush()
    tag = '%s_w%d' % (name, wbits)
    open(os.path.join(out, tag + '.raw'), 'wb').write(d)
    open(os.path.join(out, tag + '.z'), 'wb').write(z)
)PY";
    const std::string py = dir.file("make.py");
    std::ofstream(py) << script;
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + dir.file("") + "'").c_str()), 0);
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file(""))) {
        if (entry.path().extension() != ".z") continue;
        const std::string stem = entry.path().stem().string();
        const bytes z = io_test::read_file(entry.path().string());
        const bytes raw = io_test::read_file((entry.path().parent_path() / (stem + ".raw")).string());
        int32_t window = 15;
        if (stem.find("_w9") != std::string::npos) window = 9;
        if (stem.find("_w12") != std::string::npos) window = 12;
        // Large and small pieces, input handed over in large and tiny callbacks; the whole output
        // at once into a buffer of its exact size, and half of it at once with the rest in pieces.
        const auto size = static_cast<uint32_t>(raw.size());
        // The same with the input read in place, in one piece and in small ones.
        const struct {
            uint32_t step;
            size_t piece;
            uint32_t direct;
            bool memory;
        } ways[] = {{65536, 1 << 20, 0, false},
                    {7, 3, 0, false},
                    {1000, 1, 0, false},
                    {4096, 1 << 20, size, false},
                    {4096, 5, size, false},
                    {777, 1 << 20, size / 2 + 1, false},
                    {65536, 1 << 30, 0, true},
                    {333, 17, 0, true},
                    {4096, 1 << 30, size, true},
                    {4096, 9, size, true},
                    {777, 1 << 30, size / 2 + 1, true}};
        for (const auto& w : ways) {
            const inflate_result r = inflate_all(z, window, w.step, w.piece, 32768, w.direct, w.memory);
            ASSERT_EQ(r.status, 0) << stem << " step " << w.step << " direct " << w.direct << " memory " << w.memory;
            ASSERT_TRUE(r.out == raw) << stem << " step " << w.step << " direct " << w.direct << " memory " << w.memory
                                      << " got " << r.out.size() << " of " << raw.size();
            EXPECT_TRUE(r.closed) << stem;
        }
        ++cases;
    }
    EXPECT_GE(cases, 100);
    EXPECT_EQ(KR_error_check(), 0);
}

TEST_F(Inflate, HandMadeStreams) {
    // An empty final stored block decodes to nothing and closes the stream.
    {
        const inflate_result r = inflate_all({0x01, 0x00, 0x00, 0xFF, 0xFF});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.empty());
        EXPECT_TRUE(r.closed);
    }
    // Distance 1, length 258: one byte repeated (fixed code: literal 'a', length 285, distance 0).
    {
        bit_writer w;
        w.put(1, 1);
        w.put(1, 2);
        w.literal('a');
        w.code(0xC5, 8);  // 285
        w.code(0, 5);     // distance code 0: 1
        w.end_of_block();
        const inflate_result r = inflate_all(w.finish());
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.out, bytes(259, 'a'));
    }
    // A stored block longer than one call's room comes out whole over several calls.
    {
        bytes stream;
        bytes expected;
        std::mt19937 rng(3);
        for (int block = 0; block < 5; ++block) {
            const uint16_t len = 65535;
            stream.push_back(block == 4 ? 1 : 0);
            stream.push_back(len & 0xFF);
            stream.push_back(len >> 8);
            stream.push_back(static_cast<uint8_t>(~len & 0xFF));
            stream.push_back(static_cast<uint8_t>(~len >> 8));
            for (int i = 0; i < len; ++i) {
                const auto b = static_cast<uint8_t>(rng());
                stream.push_back(b);
                expected.push_back(b);
            }
        }
        const inflate_result r = inflate_all(stream, 15, 100000, 5000);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == expected);
    }
}

TEST_F(Inflate, DamagedStreamsAreRefused) {
    struct damage_case {
        const char* what;
        bytes stream;
        int64_t status;
        int64_t code;  // recorded, 0 none
    };
    bit_writer type3;
    type3.put(1, 1);
    type3.put(3, 2);
    bit_writer before_start;  // a match with nothing decoded before it
    before_start.put(1, 1);
    before_start.put(1, 2);
    before_start.code(0x01, 7);  // 257: length 3
    before_start.code(0, 5);     // distance 1
    before_start.end_of_block();
    bit_writer beyond_window;  // 600 literals, then distance 513 with a 512-byte window
    beyond_window.put(1, 1);
    beyond_window.put(1, 2);
    for (int i = 0; i < 600; ++i) beyond_window.literal('b');
    beyond_window.code(0x01, 7);
    beyond_window.code(18, 5);  // distance 513..768
    beyond_window.put(0, 8);
    beyond_window.end_of_block();
    bit_writer bad_distance;  // distance symbol 30
    bad_distance.put(1, 1);
    bad_distance.put(1, 2);
    bad_distance.literal('c');
    bad_distance.code(0x01, 7);
    bad_distance.code(30, 5);
    bad_distance.end_of_block();
    bit_writer over;  // a dynamic block whose code-length code is over-subscribed (19 codes of 1 bit)
    over.put(1, 1);
    over.put(2, 2);
    over.put(0, 5);
    over.put(0, 5);
    over.put(15, 4);
    for (int i = 0; i < 19; ++i) over.put(1, 3);
    // The same faults with more data behind them: found inside the fast loop, which needs 16 bytes
    // of input ahead.
    auto trailing = [](bit_writer w) {
        for (int i = 0; i < 200; ++i) w.literal('t');
        w.end_of_block();
        return w.finish();
    };
    bit_writer before_start_mid;
    before_start_mid.put(1, 1);
    before_start_mid.put(1, 2);
    for (int i = 0; i < 40; ++i) before_start_mid.literal('a');
    before_start_mid.code(0x01, 7);
    before_start_mid.code(12, 5);  // distance 65..96 with 40 bytes decoded
    before_start_mid.put(0, 5);
    bit_writer beyond_window_mid;
    beyond_window_mid.put(1, 1);
    beyond_window_mid.put(1, 2);
    for (int i = 0; i < 600; ++i) beyond_window_mid.literal('b');
    beyond_window_mid.code(0x01, 7);
    beyond_window_mid.code(18, 5);
    beyond_window_mid.put(0, 8);
    bit_writer bad_distance_mid;
    bad_distance_mid.put(1, 1);
    bad_distance_mid.put(1, 2);
    for (int i = 0; i < 40; ++i) bad_distance_mid.literal('c');
    bad_distance_mid.code(0x01, 7);
    bad_distance_mid.code(31, 5);
    bit_writer cut;  // literals and no end of block
    cut.put(1, 1);
    cut.put(1, 2);
    for (int i = 0; i < 10; ++i) cut.literal('d');
    const damage_case cases[] = {
        {"reserved block type", type3.finish(), -400, -400},
        {"before the first byte", before_start.finish(), -400, -400},
        {"beyond the window", beyond_window.finish(), -400, -400},
        {"distance symbol 30", bad_distance.finish(), -400, -400},
        {"stored LEN/NLEN", {0x01, 0x05, 0x00, 0x00, 0x00}, -2080, -2080},
        {"cut short", cut.finish(), 1, 0},
        {"empty input", {}, 1, 0},
        {"over-subscribed", over.finish(), -400, -400},
        {"before the first byte, mid-stream", trailing(before_start_mid), -400, -400},
        {"beyond the window, mid-stream", trailing(beyond_window_mid), -400, -400},
        {"distance symbol 31, mid-stream", trailing(bad_distance_mid), -400, -400},
    };
    for (const damage_case& c : cases) {
        // In pieces through the stream's buffer, and straight into a large destination; input
        // through the callback and read in place.
        for (const uint32_t direct : {0u, 1u << 16})
            for (const bool memory : {false, true}) {
                KR_error_clear();
                const int32_t window = std::string(c.what).rfind("beyond the window", 0) == 0 ? 9 : 15;
                const inflate_result r = inflate_all(c.stream, window, 4096, 1 << 20, 32768, direct, memory);
                EXPECT_EQ(r.status, c.status) << c.what << " direct " << direct << " memory " << memory;
                if (c.code) {
                    ASSERT_GE(KR_err_count_get(), 1) << c.what;
                    int64_t code = 0;
                    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
                    EXPECT_EQ(code, c.code) << c.what;
                } else {
                    EXPECT_EQ(KR_err_count_get(), 0) << c.what;
                }
            }
    }
}

TEST_F(Inflate, ACutStreamGivesEveryByteZlibGives) {
    // Streams cut at many points, each decoded straight into a buffer larger than the whole output:
    // the bytes handed out before the input ended must be exactly those python3's zlib gives for
    // the same cut input (every symbol whose bits all arrived, none decoded from bits that did
    // not). Literal pairs, matches and stored blocks all meet the cut in the careful step.
    io_test::temp_dir dir;
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string script = R"PY(
import random, struct, sys, zlib
rng = random.Random(5)
words = [b'pixel', b'row', b'e', b'at', b'filter', b' ', b'\n']
data = {
  'text': b''.join(rng.choice(words) for _ in range(3000)),
  'skewed': bytes(min(255, int(rng.expovariate(0.05))) for _ in range(12000)),
  'runs': b''.join(bytes([rng.randrange(3)]) * rng.randrange(1, 40) for _ in range(600)),
  'mixed': bytes(rng.getrandbits(8) for _ in range(3000)) + b'abcabc' * 500,
}
with open(sys.argv[1], 'wb') as out:
  for name, d in sorted(data.items()):
    for level, strategy in ((6, zlib.Z_DEFAULT_STRATEGY), (1, zlib.Z_FIXED), (0, zlib.Z_DEFAULT_STRATEGY)):
      c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
      z = c.compress(d) + c.flush()
      for cut in sorted(set(rng.randrange(1, len(z)) for _ in range(40))):
        part = zlib.decompressobj(-15).decompress(z[:cut])
        out.write(struct.pack('<II', cut, len(part)) + z[:cut] + part)
)PY";
    const std::string py = dir.file("cut.py");
    std::ofstream(py) << script;
    const std::string cases_file = dir.file("cases.bin");
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + cases_file + "'").c_str()), 0);
    const bytes all = io_test::read_file(cases_file);
    size_t at = 0;
    int cases = 0;
    while (at + 8 <= all.size()) {
        uint32_t cut = 0, expected_size = 0;
        std::memcpy(&cut, all.data() + at, 4);
        std::memcpy(&expected_size, all.data() + at + 4, 4);
        at += 8;
        ASSERT_LE(at + cut + expected_size, all.size());
        const bytes z(all.begin() + static_cast<std::ptrdiff_t>(at),
                      all.begin() + static_cast<std::ptrdiff_t>(at + cut));
        const bytes expected(all.begin() + static_cast<std::ptrdiff_t>(at + cut),
                             all.begin() + static_cast<std::ptrdiff_t>(at + cut + expected_size));
        at += cut + expected_size;
        for (const size_t piece : {size_t{1} << 20, size_t{7}})
            for (const bool memory : {false, true}) {
                const inflate_result r = inflate_all(z, 15, 4096, piece, 32768, 1u << 17, memory);
                EXPECT_EQ(r.status, 1) << "cut " << cut << " piece " << piece << " memory " << memory;
                EXPECT_TRUE(r.out == expected) << "cut " << cut << " piece " << piece << " memory " << memory << ": "
                                               << r.out.size() << " bytes, zlib " << expected.size();
            }
        ++cases;
    }
    EXPECT_GE(cases, 200);
    EXPECT_EQ(KR_err_count_get(), 0);
}

TEST_F(Inflate, StoredBlocksCutAtEveryPoint) {
    // Stored blocks (empty ones from flushes among them), cut after every byte: each way of taking
    // the input and the output hands out exactly the bytes python3's zlib gives for the same cut.
    io_test::temp_dir dir;
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    const std::string script = R"PY(
import random, sys, zlib
rng = random.Random(11)
c = zlib.compressobj(0, zlib.DEFLATED, -15)
z = b''
for n, flush in ((37, zlib.Z_FULL_FLUSH), (1, zlib.Z_SYNC_FLUSH), (300, zlib.Z_FULL_FLUSH), (0, zlib.Z_SYNC_FLUSH)):
  z += c.compress(bytes(rng.getrandbits(8) for _ in range(n))) + c.flush(flush)
z += c.compress(bytes(rng.getrandbits(8) for _ in range(90))) + c.flush()
open(sys.argv[1], 'wb').write(z)
for cut in range(len(z) + 1):
  open('%s.%d' % (sys.argv[1], cut), 'wb').write(zlib.decompressobj(-15).decompress(z[:cut]))
)PY";
    const std::string py = dir.file("stored.py");
    std::ofstream(py) << script;
    const std::string base = dir.file("stored.z");
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + base + "'").c_str()), 0);
    const bytes z = io_test::read_file(base);
    ASSERT_GT(z.size(), 440u);
    for (size_t cut = 0; cut <= z.size(); ++cut) {
        const bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
        const bytes expected = io_test::read_file(base + "." + std::to_string(cut));
        const int64_t status = cut == z.size() ? 0 : 1;
        const struct {
            size_t piece;
            uint32_t direct;
            bool memory;
        } ways[] = {{1 << 20, 0, false}, {3, 0, false}, {1 << 20, 1024, false},
                    {1 << 30, 0, true},  {5, 0, true},  {1 << 30, 1024, true}};
        for (const auto& w : ways) {
            const inflate_result r = inflate_all(part, 15, 100, w.piece, 32768, w.direct, w.memory);
            EXPECT_EQ(r.status, status) << "cut " << cut << " piece " << w.piece << " memory " << w.memory;
            EXPECT_TRUE(r.out == expected)
                << "cut " << cut << " piece " << w.piece << " direct " << w.direct << " memory " << w.memory << ": "
                << r.out.size() << " bytes, zlib " << expected.size();
        }
    }
    // The whole stream into a buffer of exactly its output's size, and one byte too small (the
    // last byte then comes through the stream's own buffer).
    const bytes whole = io_test::read_file(base + "." + std::to_string(z.size()));
    const auto size = static_cast<uint32_t>(whole.size());
    for (const bool memory : {false, true})
        for (const uint32_t direct : {size, size - 1, 300u}) {
            const inflate_result r = inflate_all(z, 15, 7, 1 << 20, 32768, direct, memory);
            EXPECT_EQ(r.status, 0) << "direct " << direct << " memory " << memory;
            EXPECT_TRUE(r.out == whole) << "direct " << direct << " memory " << memory;
            EXPECT_TRUE(r.closed);
        }
    // NLEN that is not LEN's complement, in the second block: refused once the first block's bytes
    // are out.
    bytes damaged = z;
    const size_t second = 5 + 37;  // the first block's header and data
    ASSERT_EQ(damaged[second + 1] ^ damaged[second + 3], 0xFF);
    damaged[second + 3] ^= 0x10;
    for (const bool memory : {false, true})
        for (const uint32_t direct : {0u, 1024u}) {
            KR_error_clear();
            const inflate_result r = inflate_all(damaged, 15, 4096, 1 << 20, 32768, direct, memory);
            EXPECT_EQ(r.status, -2080) << "memory " << memory << " direct " << direct;
            EXPECT_LE(r.out.size(), 37u);
        }
    KR_error_clear();
}

TEST_F(Inflate, ReadingMoreThanIsWaitingIsRefused) {
    const bytes stored = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    memory_source src{stored.data(), stored.size(), 1 << 20};
    DeflateStream ds{};
    ds.input_cb = source_feed;
    ds.input_user = &src;
    ASSERT_EQ(DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0), 0);
    uint32_t available = 0;
    ASSERT_EQ(DEFLATE_inflate_blocks(&ds, 2, &available), 0);
    EXPECT_EQ(available, 3u);
    // Wanted not more than is waiting: nothing decoded, the count reported.
    EXPECT_EQ(DEFLATE_inflate_blocks(&ds, 1, &available), 0);
    EXPECT_EQ(available, 3u);
    uint8_t out[4] = {};
    EXPECT_EQ(DEFLATE_read(&ds, out, 4), -1005);
    EXPECT_EQ(DEFLATE_read(&ds, out, 3), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    EXPECT_EQ(ds.mode, DEFLATE_MODE_CLOSED);
    EXPECT_EQ(DEFLATE_stream_close(&ds), 0);
}

TEST_F(Inflate, WithoutACallbackTheStreamEndsAfterTheLastByteUsed) {
    // A stored block and a fixed block, then bytes that belong to the caller.
    bit_writer fixed;
    fixed.put(1, 1);
    fixed.put(1, 2);
    fixed.literal('z');
    fixed.end_of_block();
    bytes file = {0x00, 0x02, 0x00, 0xFD, 0xFF, 'x', 'y'};
    const bytes tail = fixed.finish();
    file.insert(file.end(), tail.begin(), tail.end());
    const size_t used = file.size();
    file.insert(file.end(), {'T', 'A', 'I', 'L'});
    IO_context_scope io;
    ASSERT_EQ(
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size())), 1);
    DeflateStream ds{};
    ds.input_size = static_cast<uint32_t>(file.size());  // the caller's whole buffer: more than the stream
    ASSERT_EQ(DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_DECODER, 0, 15, 16384, 0), 0);
    uint32_t available = 0;
    ASSERT_EQ(DEFLATE_inflate_blocks(&ds, 3, &available), 0);
    ASSERT_EQ(available, 3u);
    uint8_t out[3];
    ASSERT_EQ(DEFLATE_read(&ds, out, 3), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "xyz");
    EXPECT_EQ(ds.mode, DEFLATE_MODE_CLOSED);
    EXPECT_EQ(IO_tell(io.get()), static_cast<int64_t>(used));
}

TEST_F(Inflate, Checksums) {
    const std::string text = "123456789";
    EXPECT_EQ(DEFLATE_crc32(text.data(), text.size()), 0xCBF43926u);
    EXPECT_EQ(DEFLATE_adler32(1, text.data(), text.size()), 0x091E01DEu);
    EXPECT_EQ(DEFLATE_adler32(1, nullptr, 0), 1u);
    // Long runs of 0xFF exercise the deferred modulo.
    const bytes ones(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ones) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(DEFLATE_adler32(1, ones.data(), ones.size()), b << 16 | a);
}

// Runs body under each instruction set this processor has (the portable fallback among them), so
// every compiled form of the vector checksums is checked, then restores the run-time choice.
template <typename F>
void for_each_supported_target(F body) {
    for (int64_t targets = hwy::SupportedTargets(); targets != 0; targets &= targets - 1) {
        const int64_t target = targets & -targets;
        SCOPED_TRACE(hwy::TargetName(target));
        hwy::SetSupportedTargetsForTest(target);
        body();
    }
    hwy::SetSupportedTargetsForTest(0);
}

// A check under every instruction set with the vector switch on, then once with it off.
template <typename F>
void vectors_on_and_off(F check) {
    for_each_supported_target([&] { check("vectors on"); });
    const bool started_here = settings_globals_init() == 0;
    ASSERT_EQ(ORr_MMX_usage_set(0), 0);
    EXPECT_FALSE(ORr_vector_code_on());
    check("vectors off");
    ORr_MMX_usage_set(1);
    if (started_here) settings_globals_done();
}

// The lengths, starts into the data and running values a checksum is tried at.
struct checksum_cases {
    std::vector<size_t> offsets, lengths;
    std::vector<uint32_t> starts;
};

// fn against its definition over noise and all-0xFF data (the largest sums) at every case, under
// every instruction set and then with the vector switch off.
template <typename Fn, typename Definition>
void checksum_agrees_with_definition(size_t size, unsigned seed, const checksum_cases& cases, Fn fn,
                                     Definition definition) {
    std::mt19937 rng(seed);
    bytes noise(size);
    for (auto& v : noise) v = static_cast<uint8_t>(rng());
    const bytes ones(size, 0xFF);
    vectors_on_and_off([&](const char* what) {
        for (const bytes* src : {static_cast<const bytes*>(&noise), &ones}) {
            for (size_t offset : cases.offsets) {
                for (size_t n : cases.lengths) {
                    for (uint32_t start : cases.starts) {
                        EXPECT_EQ(fn(start, src->data() + offset, n), definition(start, src->data() + offset, n))
                            << what << " length " << n << " offset " << offset << " start " << start;
                    }
                }
            }
        }
    });
}

// The vector form against the definition, byte by byte: lengths around the vector sizes and the
// 256-vector runs, unaligned starts, from a running value as well as 1.
TEST_F(Inflate, Adler32AgreesWithTheDefinitionWithVectorsOnAndOff) {
    auto definition = [](uint32_t start, const uint8_t* p, size_t n) {
        uint32_t a = start & 0xFFFF, b = start >> 16;
        for (size_t i = 0; i < n; ++i) {
            a = (a + p[i]) % 65521;
            b = (b + a) % 65521;
        }
        return b << 16 | a;
    };
    checksum_agrees_with_definition(
        70003, 3,
        {{0, 1, 3},
         {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000, 5552, 5553, 16383, 16384, 16385, 65536, 70000},
         {1u, 0xFFF0FFF0u}},
        [](uint32_t start, const uint8_t* p, size_t n) { return DEFLATE_adler32(start, p, n); }, definition);
}

// CRC-32 against its bit-by-bit definition: lengths around the 16-, 64- and 256-byte folds, unaligned
// starts and running registers.
TEST_F(Inflate, Crc32AgreesWithTheDefinitionWithVectorsOnAndOff) {
    auto definition = [](uint32_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return crc;
    };
    checksum_agrees_with_definition(
        70007, 5,
        {{0, 1, 7},
         {0,   1,   15,  16,  17,  63,  64,  65,  79,   80,   127,   128,  129,
          143, 255, 256, 257, 319, 320, 335, 511, 1000, 4097, 65536, 70000},
         {0xFFFFFFFFu, 0u, 0x1234ABCDu}},
        [](uint32_t crc, const uint8_t* p, size_t n) { return DEFLATE_crc32_update(crc, p, n); }, definition);
}

// The bytes after the final block (a zlib trailer) are kept when the stream closes, whether the
// data ends inside the register's bytes or the input buffer's, input by callback or in memory.
TEST_F(Inflate, TheBytesAfterTheDataAreKept) {
    bit_writer fixed;
    fixed.put(1, 1);
    fixed.put(1, 2);
    for (char c : std::string("after")) fixed.literal(static_cast<uint8_t>(c));
    fixed.end_of_block();
    const bytes data = fixed.finish();
    const bytes stored = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    for (const bytes* stream : {&data, &stored}) {
        for (size_t tail_size : {0, 2, 4, 8, 20}) {
            for (bool memory : {false, true}) {
                bytes in = *stream;
                for (size_t i = 0; i < tail_size; ++i) in.push_back(static_cast<uint8_t>(0xA0 + i));
                memory_source src{in.data(), in.size(), 1 << 20};
                DeflateStream ds{};
                if (memory) {
                    ds.input_memory = in.data();
                    ds.input_memory_size = in.size();
                } else {
                    ds.input_cb = source_feed;
                    ds.input_user = &src;
                }
                ASSERT_EQ(DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, 15, 16384, 0), 0);
                uint8_t out[16];
                uint32_t produced = 0;
                EXPECT_EQ(DEFLATE_inflate_into(&ds, out, sizeof(out), &produced), 0);
                EXPECT_EQ(ds.mode, DEFLATE_MODE_CLOSED);
                const size_t kept = std::min<size_t>(tail_size, 8);
                ASSERT_EQ(ds.after_end_count, static_cast<int32_t>(kept)) << tail_size << " " << memory;
                for (size_t i = 0; i < kept; ++i) EXPECT_EQ(ds.after_end[i], 0xA0 + i) << i;
            }
        }
    }
}

}  // namespace
