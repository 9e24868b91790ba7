// The Deflate encoder: its output inflated by zlib, libdeflate and our own decoder, at every level
// and window size, from memory and row sources; and every stream the same, byte for byte, as the
// encoder wrote it when the table of digests below was taken.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "deflate.h"
#include "deflate_encode.h"
#include "io/io_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

namespace {

using bytes = std::vector<uint8_t>;

// What one run of deflate_bytes gives back. status adds up the codes of DEFLATE_compress and
// DEFLATE_stream_close, or holds the code of a failed open, in which case out stays empty.
struct encoded {
    int64_t status = 0;
    bytes out;
    // DEFLATE_compress folds output bytes into this value without inverting it, so it has to start
    // at all ones, and a test must XOR it with 0xFFFFFFFF before comparing it with a finished
    // CRC-32.
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t adler = 1;
};

// Travels through DeflateSource::user_context to row_from_data. It holds a pointer, so both the
// maker and the bytes behind it must outlive the source.
struct row_maker {
    const bytes* data;
    uint32_t row_bytes;
};

// The offset is worked out in 64 bits because row is a uint64_t. A whole row is copied without a
// length check, so the data must hold (row + 1) * row_bytes bytes.
void row_from_data(DeflateSource* source, uint64_t row, uint8_t* destination, uint32_t row_bytes) {
    const auto* m = static_cast<const row_maker*>(source->user_context);
    std::memcpy(destination, m->data->data() + row * row_bytes, row_bytes);
}

// Compresses data; row_bytes > 0 pulls it as rows (data.size() must be a multiple).
encoded deflate_bytes(const bytes& data, int32_t level, int32_t window_bits = 15, uint32_t row_bytes = 0,
                      uint32_t buffer_size = 16384, int32_t hash_bits = 5) {
    encoded r;
    // Room for data that does not compress. A literal costs at most 9 bits in the fixed code, so
    // noise grows by about an eighth; a quarter more covers that and the block headers, and the
    // 1024 bytes cover tiny or empty input.
    bytes sink(data.size() + data.size() / 4 + 1024);
    IO_context_scope io;
    EXPECT_EQ(IO_mem_IO_set(io.get(), sink.data(), static_cast<int64_t>(sink.size()), 0), 1);
    DeflateStream ds{};
    r.status = DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, window_bits, buffer_size, hash_bits);
    // Refused parameters end here, with the code of the open in status. The stream is closed on
    // this path too.
    if (r.status != 0) {
        DEFLATE_stream_close(&ds);
        return r;
    }
    DeflateSource source;
    row_maker maker{&data, row_bytes};
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // The row count is a whole-number division, so bytes after the last full row would be left out
    // of the stream and the comparison with the input would fail.
    if (row_bytes) {
        DEFLATE_source_init(&source, tag, row_bytes, 200, data.size() / row_bytes, 0, &maker, row_from_data, nullptr,
                            0);
    } else {
        // The buffer pointer is what selects a memory source, and an empty vector may return null
        // from data(). Passing some non-null address keeps an empty input from being taken for a
        // row source.
        DEFLATE_source_init(&source, tag, 0, 0, 0, 0, nullptr, nullptr,
                            data.empty() ? static_cast<const void*>("") : data.data(), data.size());
    }
    ds.source = &source;
    r.status = DEFLATE_compress(&ds, &r.crc);
    // The last block may still be in the block buffer, so a write can fail here after a clean
    // compress. Adding the codes keeps either failure visible.
    r.status += DEFLATE_stream_close(&ds);
    r.adler = source.adler;
    DEFLATE_source_free(&source);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    // The position in the sink is the length of the stream only after the close has written out
    // the block buffer. Taken earlier it would cut off the tail.
    r.out.assign(sink.begin(), sink.begin() + IO_tell(io.get()));
    return r;
}

// Our own decoder over a raw stream.
bytes inflate_ours(const bytes& z, int32_t window_bits, int64_t* status) {
    // Read cursor over the compressed bytes. It lives on this frame and is reached through
    // input_user, so it must stay in scope until the stream is closed.
    struct feed {
        const bytes* z;
        size_t at;
    } f{&z, 0};
    DeflateStream ds{};
    ds.input_size = 32768;
    ds.input_user = &f;
    // Hands out at most capacity bytes and moves the cursor on; at the end of the input it returns
    // 0. With 70000 bytes and a capacity of 32768 the calls give 32768, 32768, 4464, then 0.
    ds.input_cb = [](DeflateStream* s, uint8_t* buffer, uint32_t capacity) -> uint32_t {
        auto* m = static_cast<feed*>(s->input_user);
        const size_t n = std::min<size_t>(capacity, m->z->size() - m->at);
        if (n) std::memcpy(buffer, m->z->data() + m->at, n);
        m->at += n;
        return static_cast<uint32_t>(n);
    };
    bytes out;
    *status = DEFLATE_stream_open(&ds, nullptr, DEFLATE_MODE_DECODER, 0, window_bits, 16384, 0);
    // The loop takes a change of ds.mode away from the decoder mode as the end of the stream, so
    // the blocks are inflated and drained in turns until that happens or a status is set.
    while (*status == 0 && ds.mode == DEFLATE_MODE_DECODER) {
        uint32_t available = 0;
        *status = DEFLATE_inflate_blocks(&ds, 65536, &available);
        if (*status != 0) break;
        const size_t at = out.size();
        // Takes no more than the 65536 bytes asked for, even if more are available; what is left
        // stays for a later turn.
        const uint32_t n = std::min<uint32_t>(available, 65536);
        out.resize(at + n);
        if (DEFLATE_read(&ds, out.data() + at, n) != 0) *status = -1;
        // No bytes, no error and no end of stream would make this loop run forever, as a stream
        // cut short could. It is turned into status -2, while -1 marks a failed read.
        if (n == 0 && ds.mode == DEFLATE_MODE_DECODER) *status = -2;
    }
    DEFLATE_stream_close(&ds);
    return out;
}

// One seeded generator feeds the words, the noise, the runs and the grain of the image in that
// order. Adding, removing or moving a draw changes the samples built after it, and with them the
// golden digests. The map also fixes the order in which tests visit the samples.
std::map<std::string, bytes> samples() {
    std::mt19937 rng(11);
    std::map<std::string, bytes> d;
    d["empty"] = {};
    d["one"] = {'x'};
    const char* words[] = {"pixel ", "row ", "filter ", "deflate ", "window ", "\x01\x02\x03"};
    bytes text;
    while (text.size() < 120000) {
        const char* w = words[rng() % 6];
        // strlen works for the binary entry as well, because none of its bytes is zero. The loop
        // tests the size before adding, so the text can end a few bytes past 120000.
        text.insert(text.end(), w, w + std::strlen(w));
    }
    d["text"] = text;
    bytes noise(70000);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    d["random"] = noise;
    bytes runs;
    while (runs.size() < 90000) runs.insert(runs.end(), 1 + rng() % 600, static_cast<uint8_t>(rng() % 4));
    d["runs"] = runs;
    // Repeats 40000 bytes apart: beyond every window, so only nearer matches may be used.
    bytes far(noise.begin(), noise.begin() + 40000);
    // Three equal copies, 120000 bytes in all. The distance of 40000 is more than the 32768 a
    // 15-bit window spans.
    for (int i = 0; i < 2; ++i) far.insert(far.end(), noise.begin(), noise.begin() + 40000);
    d["far"] = far;
    // A small grey gradient image: rows that resemble their neighbours.
    bytes image;
    for (int y = 0; y < 300; ++y) {
        // The sum passes 255 and wraps in the cast: at x = 399, y = 299 it is 1496 / 4 = 374,
        // stored as 118 plus a grain of 0 to 2. The image therefore has sharp edges as well as
        // smooth slopes.
        for (int x = 0; x < 400; ++x) image.push_back(static_cast<uint8_t>((x * 3 + y) / 4 + (rng() % 3)));
    }
    d["image"] = image;
    // All zero: matches of the longest length, one after another.
    d["zeros"] = bytes(150000, 0);
    // A 300-byte pattern repeated: every match runs into the 258-byte limit, and the pattern's
    // ends meet it at every offset.
    bytes pattern(noise.begin(), noise.begin() + 300);
    // Each piece starts one noise byte later than the one before, so from the second piece on, its
    // first 299 bytes repeat what lies 299 bytes back. A repeat of 299 cannot be one match: it has
    // to be split, for example into 258 and 41.
    for (int i = 0; i < 200; ++i) pattern.insert(pattern.end(), noise.begin() + i, noise.begin() + 300 + i);
    d["max_lengths"] = pattern;
    // Repeats just inside the largest window, over more than 64 KiB: the farthest distances.
    bytes wide(noise.begin(), noise.begin() + 32700);
    // Four copies make 130800 bytes. A distance of 32700 fits a window of 32768 but not one of
    // 16384, so these repeats can be matched at window bits 15 and not at 13 or 14.
    for (int i = 0; i < 3; ++i) wide.insert(wide.end(), noise.begin(), noise.begin() + 32700);
    d["window_edge"] = wide;
    return d;
}

// Rows of a photo-like RGB picture as a PNG writer hands them over (filter byte 0, then smooth
// colours with grain, in steps of 4 as real pictures often repeat values).
bytes photo_rows(int width, int height) {
    std::mt19937 rng(7);
    std::normal_distribution<float> grain(0.0f, 3.0f);
    bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / width, fy = static_cast<float>(y) / height;
            const float base[3] = {120 + 80 * std::sin(6.1f * fx + 2.3f * std::sin(4.0f * fy)),
                                   110 + 70 * std::cos(5.3f * fy + 1.7f * std::sin(7.0f * fx)),
                                   100 + 90 * std::sin(3.7f * (fx + fy)) * std::cos(9.0f * fx)};
            for (float b : base) {
                // Rounds to a multiple of 4 and then clamps to a byte: 121.3 / 4 = 30.325 becomes
                // 30 and is stored as 120. The clamp is needed because the third colour's base
                // goes down to about 10 and the grain can push it below zero.
                const float v = std::round((b + grain(rng)) / 4) * 4;
                rows.push_back(static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v))));
            }
        }
    }
    return rows;
}

// Text with English-like word frequencies (a word's chance falls with its rank) and line breaks.
bytes prose(size_t size) {
    const char* words[] = {"the",    "of",    "and",     "to",       "a",        "in",      "is",     "that",
                           "for",    "it",    "as",      "with",     "was",      "on",      "be",     "by",
                           "image",  "row",   "colour",  "profile",  "document", "server",  "page",   "window",
                           "stream", "block", "encoder", "distance", "length",   "literal", "symbol", "table"};
    std::mt19937 rng(5);
    bytes text;
    int column = 0;
    while (text.size() < size) {
        // The quotient falls as r grows: r = 0 gives 33, cut to rank 31; r = 470 gives 2, so rank
        // 2 to 4; r = 999 gives 0, so rank 0 to 2. Low ranks cover most values of r and are drawn
        // far more often.
        const uint32_t r = rng() % 1000;
        const size_t rank = std::min<size_t>(31, static_cast<size_t>(1000.0 / (r + 30)) + (rng() % 3));
        // 7 and 32 share no factor, so the 32 ranks land on different places of the table and the
        // frequent ones are not all neighbours. Rank 2 picks index 14 or 15, \"be\" or \"by\".
        const std::string w = words[(rank * 7 + rng() % 2) % 32];
        text.insert(text.end(), w.begin(), w.end());
        column += static_cast<int>(w.size()) + 1;
        // The count starts again once it passes 72, whichever character is written. One time in
        // five that is a full stop instead of a line break, so some lines run on to twice the
        // usual length.
        if (column > 72) {
            text.push_back(rng() % 5 ? '\n' : '.');
            column = 0;
        } else {
            text.push_back(rng() % 11 ? ' ' : ',');
        }
    }
    return text;
}

// Recorded errors outlive a test, and some tests here provoke them on purpose. Clearing before and
// after lets a test end with KR_error_check() == 0 without seeing what a neighbour left behind.
class DeflateEncode : public ::testing::Test {
protected:
    void SetUp() override { KR_error_clear(); }
    void TearDown() override { KR_error_clear(); }
};

// Ten samples at ten levels and three windows make 300 streams. Our decoder checks them inside the
// loop; the files are also collected in a directory so that a single python3 process can check
// them all with zlib afterwards.
TEST_F(DeflateEncode, ZlibAndOurDecoderInflateEveryLevelAndWindow) {
    io_test::temp_dir dir;
    const bool have_python = io_test::tool_available("python3");
    std::ofstream list(dir.file("list.txt"));
    int written = 0;
    for (const auto& [name, data] : samples()) {
        io_test::write_file(dir.file(name + ".raw"), data);
        for (int32_t level = 0; level <= 9; ++level) {
            for (int32_t window = 13; window <= 15; ++window) {
                const encoded e = deflate_bytes(data, level, window);
                ASSERT_EQ(e.status, 0) << name << " level " << level << " window " << window;
                // The checksum covers the compressed bytes, not the input. The XOR finishes the
                // running value so that it can be compared with the one-shot function.
                EXPECT_EQ(e.crc ^ 0xFFFFFFFFu, DEFLATE_crc32(e.out.data(), e.out.size())) << name;
                int64_t status = 0;
                const bytes back = inflate_ours(e.out, window, &status);
                ASSERT_EQ(status, 0) << name << " level " << level << " window " << window;
                ASSERT_TRUE(back == data) << name << " level " << level << " window " << window;
                // The excluded inputs need not shrink: noise has no useful repeats, the repeats of
                // \"far\" are out of reach of all three windows, and those of \"window_edge\" can
                // be reached only with window 15. Inputs of 0 and 1 bytes are dropped by the size
                // test, as block overhead outweighs them.
                if (level > 0 && data.size() > 1000 && name != "random" && name != "far" && name != "window_edge") {
                    EXPECT_LT(e.out.size(), data.size()) << name << " level " << level;
                }
                // The repeats just inside the largest window are found at every level.
                if (name == "window_edge" && window == 15 && level > 0) {
                    // Only the first of the four copies has to be sent as literals: 32700 bytes at
                    // no more than 9 bits are about 36800 bytes, well below half of 130800. If the
                    // matches were missed, the output would be about as large as the input.
                    EXPECT_LT(e.out.size(), data.size() / 2) << "level " << level;
                }
                const std::string z = name + "_" + std::to_string(level) + "_" + std::to_string(window) + ".z";
                io_test::write_file(dir.file(z), e.out);
                // The script splits each line at blanks into three fields, so a sample's name must
                // not contain one.
                list << z << ' ' << name << ".raw " << window << '\n';
                ++written;
            }
        }
    }
    // The script opens this list while the test is still running, so the buffered lines have to be
    // on disk first.
    list.close();
    EXPECT_EQ(KR_error_check(), 0);
    // The skip comes after the loop, so the checks with our own decoder have run even on a machine
    // without python3.
    if (!have_python) GTEST_SKIP() << "python3 is not installed";
    // The negative window size makes zlib expect a raw stream without header or Adler-32. Beside
    // equal bytes, the script wants eof set and no unused data, so a missing final block or extra
    // bytes behind the stream count as mismatches too.
    const std::string script = R"PY(
import os, sys, zlib
d = sys.argv[1]
bad = 0
for line in open(os.path.join(d, 'list.txt')):
    z, raw, w = line.split()
    data = open(os.path.join(d, z), 'rb').read()
    o = zlib.decompressobj(-int(w))
    try:
        out = o.decompress(data) + o.flush()
        ok = out == open(os.path.join(d, raw), 'rb').read() and o.eof and not o.unused_data
    except zlib.error as e:
        ok = False
    if not ok:
        print('mismatch', z)
        bad += 1
sys.exit(1 if bad else 0)
)PY";
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before the interpreter is started on it.
    std::ofstream(dir.file("check.py")) << script;
    EXPECT_EQ(std::system(("python3 '" + dir.file("check.py") + "' '" + dir.file("") + "'").c_str()), 0);
    // Guards against a check that passes because too little was written: 10 samples times 30
    // combinations must give 300 files.
    EXPECT_EQ(written, static_cast<int>(samples().size()) * 30);
}

// Level 6 against zlib's level 6 (through python3) on realistic data: within 2% of its size,
// and the output inflates back. The checksums of the input agree with zlib's too.
TEST_F(DeflateEncode, Level6StaysWithinTwoPercentOfZlibsSize) {
    if (!io_test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    io_test::temp_dir dir;
    const std::map<std::string, bytes> inputs = {{"photo", photo_rows(700, 400)}, {"prose", prose(600000)}};
    for (const auto& [name, data] : inputs) {
        const encoded e = deflate_bytes(data, 6);
        ASSERT_EQ(e.status, 0) << name;
        io_test::write_file(dir.file(name + ".raw"), data);
        io_test::write_file(dir.file(name + ".z"), e.out);
        // Prints zlib's size when ours inflates back to the input, else nothing.
        const std::string script = dir.file("size.py");
        // Python's -15 stands for a raw stream with the largest window on both sides, so neither
        // size includes a wrapper and the two can be compared directly. The assert comes before
        // the print, so a wrong round trip leaves the pipe empty.
        std::ofstream(script) << "import sys, zlib\n"
                                 "raw = open(sys.argv[1], 'rb').read()\n"
                                 "ours = open(sys.argv[2], 'rb').read()\n"
                                 "assert zlib.decompress(ours, -15) == raw\n"
                                 "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
                                 "print(len(c.compress(raw) + c.flush()), zlib.crc32(raw), zlib.adler32(raw))\n";
        const std::string command =
            "python3 '" + script + "' '" + dir.file(name + ".raw") + "' '" + dir.file(name + ".z") + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        long zlib_size = 0;
        unsigned long crc = 0, adler = 0;
        // An empty pipe makes fscanf return EOF, not 3, which is how a failure inside the script
        // reaches the assertion below.
        const int got = std::fscanf(pipe, "%ld %lu %lu", &zlib_size, &crc, &adler);
        ::pclose(pipe);
        ASSERT_EQ(got, 3) << name << ": zlib did not inflate our output back to the input";
        // These checksums are of the uncompressed input. The one-shot CRC function already returns
        // the finished value, so no XOR is needed here, unlike for the running value in encoded.
        EXPECT_EQ(DEFLATE_crc32(data.data(), data.size()), crc) << name;
        EXPECT_EQ(DEFLATE_adler32(1, data.data(), data.size()), adler) << name;
        // If zlib needs 100000 bytes, up to 102000 are accepted. There is no lower limit, so a
        // smaller output passes.
        EXPECT_LE(static_cast<double>(e.out.size()), 1.02 * static_cast<double>(zlib_size))
            << name << ": ours " << e.out.size() << " bytes, zlib " << zlib_size;
    }
}

// The same bytes go through both kinds of source and must give the same stream, which shows that
// the way rows are cut has no influence on matches or block ends.
TEST_F(DeflateEncode, RowSourceMatchesMemorySourceAndKeepsAdler) {
    const bytes image = samples()["image"];
    // Rows of 400 bytes, rows the window's end cuts at varying places (1201), and rows wider than
    // the window (40000).
    for (uint32_t row_bytes : {400u, 1201u, 40000u}) {
        // Trims the 120000 bytes of the image to whole rows, as deflate_bytes requires: 300 rows
        // of 400, 99 rows of 1201 (118899 bytes) and 3 rows of 40000.
        const bytes data(image.begin(), image.begin() + (image.size() / row_bytes) * row_bytes);
        for (int32_t level : {0, 1, 6, 9}) {
            const encoded rows = deflate_bytes(data, level, 15, row_bytes);
            const encoded memory = deflate_bytes(data, level, 15, 0);
            ASSERT_EQ(rows.status, 0);
            EXPECT_EQ(rows.out, memory.out) << level << ' ' << row_bytes;
            // The row source sums the rows as it pulls them, so equality also shows that each row
            // was pulled once and in order. A row pulled twice or left out would change the value
            // even if the stream happened to be right.
            EXPECT_EQ(rows.adler, DEFLATE_adler32(1, data.data(), data.size())) << level << ' ' << row_bytes;
        }
    }
}

// One encoder kept over many streams, each into its own memory: every stream is the one a fresh
// encoder writes, whatever came before (the same data again, a longer stream that slid the window,
// the end of a larger one).
TEST_F(DeflateEncode, KeptEncoderWritesWhatAFreshOneWrites) {
    std::map<std::string, bytes> d = samples();
    const bytes photo = photo_rows(300, 120);
    // The order matters. The second \"text\" meets tables and a window filled by identical data,
    // so an entry left in use would find matches reaching into the stream before, which a decoder
    // starting afresh cannot resolve. Short and long streams alternate to vary how full the window
    // is left.
    const std::vector<bytes> streams = {d["text"],
                                        d["text"],
                                        d["image"],
                                        d["window_edge"],
                                        d["one"],
                                        d["runs"],
                                        photo,
                                        d["zeros"],
                                        d["max_lengths"],
                                        bytes(d["window_edge"].begin() + 70000, d["window_edge"].end()),
                                        photo};
    for (int32_t level : {0, 1, 4, 6, 9}) {
        for (int32_t window : {13, 15}) {
            // Declared outside the stream loop so that one encoder serves all of the streams: the
            // first is opened, the others restart it. For each level and window a new encoder is
            // made.
            DeflateStream ds{};
            for (size_t k = 0; k < streams.size(); ++k) {
                const bytes& data = streams[k];
                bytes sink(data.size() + data.size() / 4 + 1024);
                IO_context_scope io;
                ASSERT_EQ(IO_mem_IO_set(io.get(), sink.data(), static_cast<int64_t>(sink.size()), 0), 1);
                const int64_t opened =
                    k == 0 ? DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, window, 16384, 5)
                           : DEFLATE_encoder_restart(&ds, io.get());
                ASSERT_EQ(opened, 0) << level << ' ' << window << ' ' << k;
                DeflateSource source;
                // Tag 0 is enough because a memory source allocates no batch. The source is local
                // to this turn, so ds.source has to be set again for each stream.
                DEFLATE_source_init(&source, 0, 0, 0, 0, 0, nullptr, nullptr, data.data(), data.size());
                ds.source = &source;
                uint32_t crc = 0xFFFFFFFFu;
                ASSERT_EQ(DEFLATE_compress(&ds, &crc), 0);
                // Must come before IO_tell, since it writes out the block buffer, and before the
                // end of this turn, since io and sink are destroyed there and the encoder has to
                // let go of them first.
                ASSERT_EQ(DEFLATE_encoder_finish(&ds), 0);
                const bytes out(sink.begin(), sink.begin() + IO_tell(io.get()));
                const encoded fresh = deflate_bytes(data, level, window);
                ASSERT_EQ(fresh.status, 0);
                EXPECT_EQ(out, fresh.out) << "level " << level << " window " << window << " stream " << k;
                EXPECT_EQ(crc, fresh.crc) << "level " << level << " window " << window << " stream " << k;
            }
            // At this point the encoder has been finished and has no output attached; closing it
            // must still succeed and leave no error.
            EXPECT_EQ(DEFLATE_stream_close(&ds), 0);
        }
    }
    EXPECT_EQ(KR_error_check(), 0);
}

// An output whose first write fails and whose later writes succeed: the bytes that arrived.
struct flaky_sink {
    bytes data;
    int64_t position = 0;
    int32_t writes = 0;
};

// The handle is the sink's address carried in an integer. Returning 0 for a positive count is the
// simulated failure; from the second call on, the whole count is taken.
int32_t flaky_write(int64_t handle, const void* buffer, int32_t count) {
    auto* f = reinterpret_cast<flaky_sink*>(handle);
    if (f->writes++ == 0) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    f->data.insert(f->data.end(), p, p + count);
    f->position += count;
    return count;
}

// Ignores the offset and origin and reports how many bytes were taken. A caller can learn the
// position but cannot move it, so the sink only grows at its end.
int64_t flaky_seek(int64_t handle, int64_t, int32_t) { return reinterpret_cast<flaky_sink*>(handle)->position; }

// An output that takes fewer bytes than the stream has is a write error (-2071), whichever block
// it cuts (an earlier one, the last one still in the block buffer, its last byte), when the
// stream is closed and when a kept encoder finishes it; the kept encoder writes its next stream
// whole. A block lost while later ones are written is an error too.
TEST_F(DeflateEncode, ShortOutputIsAWriteError) {
    const bytes photo = photo_rows(300, 120);
    // The returned status may be a sum of several codes, so it can't be compared with -2071
    // directly. The error records are searched for that code instead.
    const auto write_error_recorded = [] {
        const std::vector<io_test::record> r = io_test::records();
        return std::any_of(r.begin(), r.end(), [](const io_test::record& x) { return x.code == -2071; });
    };
    // One level for each way of writing a block: 0 stored, 1 fixed Huffman, 6 dynamic.
    for (int32_t level : {0, 1, 6}) {
        const encoded whole = deflate_bytes(photo, level);
        ASSERT_EQ(whole.status, 0);
        const int64_t size = static_cast<int64_t>(whole.out.size());
        for (const bool kept : {false, true}) {
            // room: a memory block of that many bytes, or (0) an output whose first write fails.
            for (const int64_t room : {int64_t{3}, size / 3, size - 1, int64_t{0}}) {
                SCOPED_TRACE("level " + std::to_string(level) + (kept ? " kept" : " closed") + " room " +
                             std::to_string(room) + " of " + std::to_string(size));
                // Without this a -2071 recorded by the case before would satisfy the check of this
                // one.
                KR_error_clear();
                bytes sink(static_cast<size_t>(room));
                flaky_sink flaky;
                IO_context_scope io;
                if (room > 0) {
                    ASSERT_EQ(IO_mem_IO_set(io.get(), sink.data(), room, 0), 1);
                } else {
                    io.get()->write_cb = flaky_write;
                    io.get()->seek_cb = flaky_seek;
                    io.get()->handle = reinterpret_cast<int64_t>(&flaky);
                }
                DeflateStream ds{};
                ASSERT_EQ(DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, 15, 16384, 5), 0);
                DeflateSource source;
                DEFLATE_source_init(&source, 0, 0, 0, 0, 0, nullptr, nullptr, photo.data(), photo.size());
                ds.source = &source;
                int64_t status = DEFLATE_compress(&ds, nullptr);
                // Depending on where the output ends, the failure shows up during the compress or
                // only in this final write, so the two codes are added and just the sum is tested.
                status += kept ? DEFLATE_encoder_finish(&ds) : DEFLATE_stream_close(&ds);
                EXPECT_NE(status, 0);
                EXPECT_TRUE(write_error_recorded());
                if (room == 0) {
                    // Confirms that this case does what it is for: blocks were still written after
                    // the first one was lost, and the later successes did not hide the loss.
                    EXPECT_GT(flaky.writes, 1);
                }
                if (kept) {
                    KR_error_clear();
                    bytes again(photo.size() + 1024);
                    IO_context_scope next;
                    ASSERT_EQ(IO_mem_IO_set(next.get(), again.data(), static_cast<int64_t>(again.size()), 0), 1);
                    ASSERT_EQ(DEFLATE_encoder_restart(&ds, next.get()), 0);
                    // The source is attached again without a new DEFLATE_source_init, so equality
                    // with whole.out also needs DEFLATE_compress to read it from its first byte
                    // and not from where the failed run stopped.
                    ds.source = &source;
                    EXPECT_EQ(DEFLATE_compress(&ds, nullptr), 0);
                    EXPECT_EQ(DEFLATE_encoder_finish(&ds), 0);
                    EXPECT_EQ(bytes(again.begin(), again.begin() + IO_tell(next.get())), whole.out);
                    EXPECT_EQ(DEFLATE_stream_close(&ds), 0);
                }
            }
        }
    }
}

// ---- the golden table ------------------------------------------------------------------------------

uint64_t digest(const bytes& b) {
    uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    for (uint8_t c : b) h = (h ^ c) * 0x100000001B3ull;
    return h ^ b.size();
}

// Inflates a raw stream through zlib and through libdeflate; both must give back data exactly.
void expect_peers_inflate(const bytes& z, int32_t window_bits, const bytes& data, const std::string& what) {
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, -window_bits), Z_OK);
    // The extra byte lets a stream that produces too much show up in the output counts, and gives
    // empty data a real buffer to point to.
    bytes out(data.size() + 1);
    zs.next_in = const_cast<uint8_t*>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    // Input and output are both complete, so one call must reach the end of the stream. avail_in
    // == 0 then also rules out bytes behind the final block.
    const int rc = inflate(&zs, Z_FINISH);
    const bool zlib_ok = rc == Z_STREAM_END && zs.total_out == data.size() && zs.avail_in == 0 &&
                         std::equal(data.begin(), data.end(), out.begin());
    inflateEnd(&zs);
    EXPECT_TRUE(zlib_ok) << what << ": zlib " << rc;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ASSERT_NE(d, nullptr);
    size_t in_used = 0, out_size = 0;
    // The extended form reports how much input was used, which is needed to notice trailing bytes.
    // libdeflate takes no window size, so window_bits matters to zlib alone.
    const libdeflate_result lr =
        libdeflate_deflate_decompress_ex(d, z.data(), z.size(), out.data(), out.size(), &in_used, &out_size);
    libdeflate_free_decompressor(d);
    EXPECT_TRUE(lr == LIBDEFLATE_SUCCESS && in_used == z.size() && out_size == data.size() &&
                std::equal(data.begin(), data.end(), out.begin()))
        << what << ": libdeflate " << lr;
}

// The inputs of the golden table: every kind of data the encoder's paths tell apart.
std::vector<std::pair<std::string, bytes>> golden_inputs() {
    std::vector<std::pair<std::string, bytes>> in;
    // Moving is fine because the map returned by samples() is a temporary that lives until the
    // loop ends. Inputs keep the map's name order, which the combined digests depend on.
    for (auto& [name, data] : samples()) in.emplace_back(name, std::move(data));
    in.emplace_back("prose", prose(300000));
    in.emplace_back("photo", photo_rows(500, 300));
    // Noisy rows as the TIFF benchmarks' page has them: 5 bits of noise over gradients.
    bytes noisy;
    std::mt19937 rng(5);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 600; ++x) {
            // One noise value is shared by the three bytes of a pixel, added to the first two and
            // XORed into the third. At x = 300, y = 100 each gradient is 127, so n = 5 gives 132,
            // 132 and 122. A row is 600 * 3 = 1800 bytes.
            const uint32_t n = rng() & 31;
            noisy.push_back(static_cast<uint8_t>((x * 255 / 600 + n) & 0xFF));
            noisy.push_back(static_cast<uint8_t>((y * 255 / 200 + n) & 0xFF));
            noisy.push_back(static_cast<uint8_t>(((x + y) * 255 / 800) ^ n));
        }
    }
    in.emplace_back("noisy_rows", noisy);
    bytes random(300000);
    // Continues the generator used for the noisy rows, so a change to their size or draws changes
    // this input and its digests too.
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    in.emplace_back("random_large", random);
    in.emplace_back("run_64k", bytes(65536, 0xA5));
    // 16 MiB of one byte value slide the window hundreds of times. It is over the size limit in
    // the golden test, so it runs under the first setting only.
    in.emplace_back("run_16m", bytes(16u << 20, 0x3C));
    return in;
}

// The encoder's settings as its callers use them: the PNG image data and the TIFF strips (window
// 15, 16384 symbols a block), the PNG text chunks (window 13), the PSD channels (65536 symbols),
// and the smaller windows and hash tables.
struct golden_setting {
    const char* name;
    int32_t window_bits;
    uint32_t buffer_size;
    int32_t hash_bits;
};
// The first entry is special: it gets a digest for each input, and it must equal the default
// arguments of deflate_bytes, because the pass with vector code off uses those defaults and
// compares with its digests.
constexpr golden_setting kGoldenSettings[] = {
    {"w15", 15, 16384, 5}, {"w13", 13, 16384, 5}, {"w14", 14, 16384, 5}, {"b65536", 15, 65536, 5},
    {"b64", 15, 64, 5},    {"h3", 15, 16384, 3},  {"h4", 15, 16384, 4},
};

using level_digests = std::array<uint64_t, 10>;

// Digests of the streams at levels 0..9: per input under the first setting, and for each other
// setting one over all inputs (each stream's digest in turn).
const std::map<std::string, level_digests> kGolden = {
    {"all b64",
     {0x86BBF2AF10CDAA25ull, 0x71D1C8D48B4CE0FEull, 0xE96543FDC612F9B5ull, 0x70BD3B4AC7F94522ull, 0x90F1879E963136E9ull,
      0x2C51596038BEE817ull, 0xBDB33F96AF5904B8ull, 0xEADE514D6F03E0CFull, 0x914274F2B85A3785ull,
      0xDE4A673C04D79D29ull}},
    {"all b65536",
     {0x0000000000000000ull, 0x500100F95AEE342Full, 0x9553775926FDB6FDull, 0x83B7DE9B0219A64Eull, 0xE46436A2D4704CDCull,
      0x7256C870912FDD1Cull, 0x032EED2A2591F89Full, 0xA1D5EEBE10CD25CDull, 0x2D3BA2CA348DA57Dull,
      0x1CC64EA55497E244ull}},
    {"all h3",
     {0x9EFC069CB5F9D08Eull, 0x95D597B1B534E147ull, 0x23590B15D094F9D5ull, 0x76A3F5B1598725AAull, 0xE784738D127C6F7Dull,
      0x63F524D032DB35EFull, 0xEE78C83D767C4F53ull, 0xD64F7EA8C6522C7Dull, 0x71C2F7A5C5B63F4Aull,
      0xA2F359029874F4B2ull}},
    {"all h4",
     {0x9EFC069CB5F9D08Eull, 0xAD56F846DBB483C2ull, 0x921641056974D29Aull, 0xF5483B9AE572D37Aull, 0x79F9AA6144526B1Full,
      0xA658D1EDBE620547ull, 0x84BD42D217502B17ull, 0xFAAAF7C112ABCB14ull, 0x2F49DBE1AB1D944Full,
      0xA2F359029874F4B2ull}},
    {"all w13",
     {0x9EFC069CB5F9D08Eull, 0xF2C60BDFDD56123Aull, 0x21271B77F476A1D8ull, 0x5C4656AFB795949Eull, 0xD0C8E7763E01B2EEull,
      0xFEA6EF9C7FDDAE7Cull, 0xC652CC4C83FF50A5ull, 0x19068722D832AC1Full, 0x58FBE89DF96F586Bull,
      0xB176C8CBF5727720ull}},
    {"all w14",
     {0x9EFC069CB5F9D08Eull, 0x713643CAD6266F7Cull, 0x767B945AF6985733ull, 0x45174C920573202Cull, 0xC668372CF59D7B59ull,
      0x4212CE31606E4CD8ull, 0xF6E9EEDF44C95BC2ull, 0x3E99EE11E4C5D676ull, 0x64D7A67F765B9870ull,
      0xC28CE9B5CB95422Eull}},
    {"empty",
     {0xDB1DA3AEAA761267ull, 0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull,
      0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull, 0x0835EE07B4EE5314ull,
      0x0835EE07B4EE5314ull}},
    {"far",
     {0x33D07E190E83512Cull, 0xCFEA1D77919018ABull, 0xCFEA1D77919018ABull, 0xCFEA1D77919018ABull, 0xCFEA1D77919018ABull,
      0xDD6FC067689F19F1ull, 0xDD6FC067689F19F1ull, 0xDD6FC067689F19F1ull, 0xDD6FC067689F19F1ull,
      0xDD6FC067689F19F1ull}},
    {"image",
     {0xD30C48579F50BD76ull, 0x38AC52280F85731Dull, 0x2D75E8912C2396DAull, 0xEAC8EA1794F2CCE8ull, 0xEAC8EA1794F2CCE8ull,
      0x84161CEC2D119A3Eull, 0x84161CEC2D119A3Eull, 0x84161CEC2D119A3Eull, 0x84161CEC2D119A3Eull,
      0x84161CEC2D119A3Eull}},
    {"max_lengths",
     {0xA7887D9E985CB599ull, 0xF20E3349B1197233ull, 0x0489D4CEBCAEC514ull, 0x0609921A3A39F0FCull, 0x0609921A3A39F0FCull,
      0x482C6B7938D07D59ull, 0x482C6B7938D07D59ull, 0x482C6B7938D07D59ull, 0x482C6B7938D07D59ull,
      0x482C6B7938D07D59ull}},
    {"noisy_rows",
     {0x251E2B4EFC73D877ull, 0x2EFBC5718EF33865ull, 0xCBCD44845CF04B91ull, 0x0DBA8EEE76421A36ull, 0x0DBA8EEE76421A36ull,
      0x2256028ABECE6D22ull, 0x2256028ABECE6D22ull, 0x2256028ABECE6D22ull, 0x2256028ABECE6D22ull,
      0x2256028ABECE6D22ull}},
    {"one",
     {0x184803F4965AB770ull, 0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull,
      0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull, 0x66D0851A6F36A3D9ull,
      0x66D0851A6F36A3D9ull}},
    {"photo",
     {0x4FFD2193BC364771ull, 0x80B7202D1AADECE2ull, 0xEF743DEBCE8540C7ull, 0x90CE5E4B06A93032ull, 0x90CE5E4B06A93032ull,
      0x3F21EAA490030553ull, 0x3F21EAA490030553ull, 0x3F21EAA490030553ull, 0x3F21EAA490030553ull,
      0x3F21EAA490030553ull}},
    {"prose",
     {0xFF8770DC0FBC1D9Full, 0x68FFC3032CE6456Dull, 0x9076621E1D4C2285ull, 0xC58FE40ED0CD1FE4ull, 0xE8BFE0A6D8F23589ull,
      0xAF6B4809EB6DBD66ull, 0x6AFA3460DB3BC8C6ull, 0x7DD630536A35E142ull, 0x945A36F6BFA72E59ull,
      0x945A36F6BFA72E59ull}},
    {"random",
     {0x2B7778CB2575E189ull, 0xBCEAC52BEF00FD42ull, 0xBCEAC52BEF00FD42ull, 0xBCEAC52BEF00FD42ull, 0xBCEAC52BEF00FD42ull,
      0xC481B09E458C6CDDull, 0xC481B09E458C6CDDull, 0xC481B09E458C6CDDull, 0xC481B09E458C6CDDull,
      0xC481B09E458C6CDDull}},
    {"random_large",
     {0x972EA491E8A5B37Dull, 0x02E48C970CBFB25Dull, 0x02E48C970CBFB25Dull, 0x02E48C970CBFB25Dull, 0x02E48C970CBFB25Dull,
      0xE00960B6DFFB790Eull, 0xE00960B6DFFB790Eull, 0xE00960B6DFFB790Eull, 0xE00960B6DFFB790Eull,
      0xE00960B6DFFB790Eull}},
    {"run_16m",
     {0xF616C2F1346816A3ull, 0x942BC428417506A0ull, 0x942BC428417506A0ull, 0xB0C90E7454074CCAull, 0xB0C90E7454074CCAull,
      0x5B2E69E562315D5Eull, 0x5B2E69E562315D5Eull, 0x5B2E69E562315D5Eull, 0x5B2E69E562315D5Eull,
      0x5B2E69E562315D5Eull}},
    {"run_64k",
     {0x565FA1F623201B90ull, 0x63AB4B84EBF1CFFBull, 0x63AB4B84EBF1CFFBull, 0xB94A54024C4DD7C5ull, 0xB94A54024C4DD7C5ull,
      0xE0EC5C569990C5DAull, 0xE0EC5C569990C5DAull, 0xE0EC5C569990C5DAull, 0xE0EC5C569990C5DAull,
      0xE0EC5C569990C5DAull}},
    {"runs",
     {0x5CD23D4480929CB0ull, 0x680249E383AE2A4Aull, 0x2EB5FADE496C819Aull, 0x3E809C2F2967421Eull, 0xD04B913C747C44E7ull,
      0x4F302E5162A62A00ull, 0x6451A5A5F5E18F05ull, 0xC821C00492F9915Bull, 0x249CD3C32BB5A9ADull,
      0x98F1939F7AC9BB3Aull}},
    {"text",
     {0x319644E09AB4D2B8ull, 0x5D30BD4202F28629ull, 0x1A2F2A2EF21FD3FEull, 0x5C959273E5609854ull, 0x133359912F8F6A45ull,
      0xF09765BEFFCA52B9ull, 0xD576C13E5D4DE2ABull, 0xC4512A24B25F04E6ull, 0xFF40F975B1EDBC26ull,
      0xFF40F975B1EDBC26ull}},
    {"window_edge",
     {0xA38C7A0D16A66E60ull, 0x286D77390C505562ull, 0x286D77390C505562ull, 0x7F7DA24EAB9585B0ull, 0x7F7DA24EAB9585B0ull,
      0xD4FC8D990799DC08ull, 0xD4FC8D990799DC08ull, 0xD4FC8D990799DC08ull, 0xD4FC8D990799DC08ull,
      0xD4FC8D990799DC08ull}},
    {"zeros",
     {0x1DA3BCE3E9AC0105ull, 0xE2E6AA0D20D5109Eull, 0xE2E6AA0D20D5109Eull, 0x0E3B4808F4F50807ull, 0x0E3B4808F4F50807ull,
      0x28CFAD9F4E004CBCull, 0x28CFAD9F4E004CBCull, 0x28CFAD9F4E004CBCull, 0x28CFAD9F4E004CBCull,
      0x28CFAD9F4E004CBCull}},
};

// Writes a row in the syntax of kGolden so that it can be pasted there. One value needs at most 24
// characters with separator and terminator, which fits the buffer of 32.
std::string table_row(const std::string& name, const level_digests& d) {
    std::string row = "    {\"" + name + "\", {";
    for (int i = 0; i < 10; ++i) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%s0x%016llXull", i ? ", " : "", static_cast<unsigned long long>(d[i]));
        row += hex;
    }
    return row + "}},\n";
}

// Every stream the encoder writes, at every level and setting, is the one it wrote when the table
// was taken, and zlib, libdeflate and our decoder all inflate it back to the input. On a mismatch
// the table as the encoder now writes it is printed.
TEST_F(DeflateEncode, StreamsMatchTheGoldenDigestsAndInflateEverywhere) {
    std::map<std::string, level_digests> got;
    const auto inputs = golden_inputs();
    for (const golden_setting& g : kGoldenSettings) {
        // Compares addresses, so the loop variable has to stay a reference; a copy would never be
        // the first entry.
        const bool first = &g == &kGoldenSettings[0];
        level_digests combined{};
        for (const auto& [name, data] : inputs) {
            if (data.size() > (1u << 20) && !first) continue;  // the long run under the callers' setting alone
            for (int32_t level = 0; level <= 9; ++level) {
                // A skipped level leaves its combined value at 0, which is why the \"all b65536\"
                // row starts with a zero.
                if (level == 0 && g.buffer_size > 16384) continue;  // a stored block holds at most 16384 bytes
                const std::string what = name + " " + g.name + " level " + std::to_string(level);
                const encoded e = deflate_bytes(data, level, g.window_bits, 0, g.buffer_size, g.hash_bits);
                ASSERT_EQ(e.status, 0) << what;
                const uint64_t d = digest(e.out);
                if (first) got[name][level] = d;
                // Rows pulled through the callback give the same stream.
                const uint32_t row_bytes = name == "photo" ? 1501 : name == "noisy_rows" ? 1800 : 0;
                // The row length must divide the input: photo rows are 1 + 3 * 500 = 1501 bytes
                // and noisy rows 1800. Other inputs have 0 here and are compressed from memory
                // alone.
                if (row_bytes) {
                    EXPECT_EQ(
                        digest(deflate_bytes(data, level, g.window_bits, row_bytes, g.buffer_size, g.hash_bits).out), d)
                        << what << " from rows";
                }
                // Multiplying after each XOR makes the result depend on the order of the inputs,
                // so adding or moving one changes the combined rows of all settings it runs under.
                combined[level] = (combined[level] ^ d) * 0x100000001B3ull;
                int64_t status = 0;
                const bytes back = inflate_ours(e.out, g.window_bits, &status);
                EXPECT_EQ(status, 0) << what;
                EXPECT_TRUE(back == data) << what << ": our decoder";
                expect_peers_inflate(e.out, g.window_bits, data, what);
            }
        }
        if (!first) got[std::string("all ") + g.name] = combined;
    }
    // With vector code off the encoder takes its other loops, and writes the same streams.
    const bool started_here = settings_globals_init() == 0;
    ASSERT_EQ(ORr_MMX_usage_set(0), 0);
    // Makes sure the switch took effect. Otherwise the loop below would run the vector code a
    // second time and prove nothing.
    EXPECT_FALSE(ORr_vector_code_on());
    for (const auto& [name, data] : inputs) {
        for (int32_t level : {1, 6, 9}) {
            // Compared with the digests of this run, not with kGolden, so the two code paths are
            // held to each other even while the table is out of date.
            EXPECT_EQ(digest(deflate_bytes(data, level).out), got[name][level])
                << name << " level " << level << " with vector code off";
        }
    }
    // The switch applies beyond this test, so it is turned on again for those that follow. The
    // settings are shut down only if this test was the one to start them.
    ORr_MMX_usage_set(1);
    if (started_here) settings_globals_done();
    std::string table;
    // 16 inputs and 6 combined settings make 22 rows. got is a map, so the rows are printed in key
    // order, the order kGolden is written in.
    bool same = got.size() == kGolden.size();
    for (const auto& [name, d] : got) {
        const auto it = kGolden.find(name);
        EXPECT_TRUE(it != kGolden.end() && it->second == d) << name;
        same = same && it != kGolden.end() && it->second == d;
        table += table_row(name, d);
    }
    if (!same) std::printf("The digests as the encoder now writes them:\n%s", table.c_str());
    EXPECT_EQ(KR_error_check(), 0);
}

// The rows of the PngSuite's pictures (their image data inflated by zlib), as the PNG writer would
// compress them again, at every level: the digest over all of them per level, and every stream
// read back by zlib, libdeflate and our decoder.
TEST_F(DeflateEncode, PngSuiteRowsMatchTheGoldenDigestsAndInflateEverywhere) {
    const std::filesystem::path dir = "/work/shared/testdata/pngsuite";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << dir << " is not there";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    // A directory iterator gives no fixed order, and the combined digest depends on the order of
    // the files.
    std::sort(files.begin(), files.end());
    level_digests combined{};
    int32_t pictures = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes idat;
        // Starts behind the 8-byte PNG signature. A chunk has 12 bytes besides its data (length,
        // type, CRC), and the condition makes sure that they are there before the length is read.
        for (size_t at = 8; at + 12 <= file.size();) {
            const uint32_t length =
                uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
            // Written as a subtraction so that a huge length cannot overflow; the loop condition
            // keeps the right side from going below zero. In a file of 100 bytes with at = 33, any
            // length above 55 ends the walk.
            if (length > file.size() - at - 12) break;
            if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
                // A PNG may split its image data over several IDAT chunks at arbitrary bytes, so
                // they are joined before inflating.
                idat.insert(idat.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            }
            at += 12 + length;
        }
        // The pictures whose image data zlib refuses (the damaged ones) have no rows.
        bytes rows(1 << 16);
        z_stream zs{};
        // The test for empty data comes first, so inflateInit is not called then and no inflateEnd
        // is owed.
        if (idat.empty() || inflateInit(&zs) != Z_OK) continue;
        zs.next_in = idat.data();
        zs.avail_in = static_cast<uInt>(idat.size());
        int rc = Z_OK;
        while (rc == Z_OK) {
            // Doubles the buffer when it is full, 65536 to 131072 and so on. The pointer below is
            // worked out anew each time because resize may move the bytes. Input that ends early
            // makes inflate return a code other than Z_OK, which ends the loop.
            if (zs.total_out == rows.size()) rows.resize(rows.size() * 2);
            zs.next_out = rows.data() + zs.total_out;
            zs.avail_out = static_cast<uInt>(rows.size() - zs.total_out);
            rc = inflate(&zs, Z_NO_FLUSH);
        }
        rows.resize(zs.total_out);
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) continue;
        ++pictures;
        for (int32_t level = 0; level <= 9; ++level) {
            const std::string what = path.filename().string() + " level " + std::to_string(level);
            const encoded e = deflate_bytes(rows, level);
            ASSERT_EQ(e.status, 0) << what;
            combined[level] = (combined[level] ^ digest(e.out)) * 0x100000001B3ull;
            int64_t status = 0;
            EXPECT_TRUE(inflate_ours(e.out, 15, &status) == rows && status == 0) << what << ": our decoder";
            expect_peers_inflate(e.out, 15, rows, what);
        }
    }
    // With no usable picture the loop above would have checked nothing, so that is reported as a
    // failure of its own.
    ASSERT_GT(pictures, 0) << "no PngSuite picture's rows";
    // The digests cover every picture zlib accepted, so they hold for one set of files: adding or
    // removing a picture changes all ten values.
    const level_digests expected = {0x02135085CEB17949ull, 0xCB9B28E003E44889ull, 0x78483E78FB64E6E4ull,
                                    0x8FCD9B15663BE110ull, 0xC355BAC2C87E718Bull, 0x01870A3B1CF744B6ull,
                                    0x26EA76B7C50F900Full, 0x57282559694A38A5ull, 0x791437E7E7F6572Aull,
                                    0x959BBE7436BC6463ull};
    EXPECT_EQ(combined, expected) << pictures << " pictures; the digests as the encoder now writes them:\n"
                                  << table_row("pngsuite", combined);
}

TEST_F(DeflateEncode, RefusesBadParameters) {
    const bytes data(100, 'a');
    struct bad_case {
        int32_t window;
        uint32_t buffer;
        int32_t level;
    };
    // Three window sizes outside 13..15, a stored-block level with more than 16384 symbols a
    // block, and a block of 8 symbols, which is too small; 64 is accepted in the golden settings.
    for (const bad_case c : {bad_case{12, 16384, 6}, {16, 16384, 6}, {9, 16384, 6}, {15, 32768, 0}, {15, 8, 6}}) {
        KR_error_clear();
        const encoded e = deflate_bytes(data, c.level, c.window, 0, c.buffer);
        EXPECT_LT(e.status, 0) << c.window << ' ' << c.buffer;
    }
    // Levels outside 0..9 compress as level 3.
    KR_error_clear();
    EXPECT_EQ(deflate_bytes(data, 42).out, deflate_bytes(data, 3).out);
}

TEST_F(DeflateEncode, CodeLengthsAreLimitedAndComplete) {
    struct length_case {
        std::vector<int32_t> frequencies;
        int32_t max_length;
        int64_t status;
    };
    // Fibonacci frequencies give the deepest Huffman tree: 30 symbols would need codes of up to 29
    // bits. Both limits used below, 7 and 15, therefore force the lengths to be shortened.
    std::vector<int32_t> fibonacci{1, 1};
    while (fibonacci.size() < 30)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    // Four equal frequencies make a complete code of 2-bit lengths. 288 equal ones are more than
    // the 256 codes of 8 bits, so lengths have to be mixed, for example 224 of 8 bits and 64 of 9:
    // 224/256 + 64/512 = 1.
    const std::vector<length_case> cases = {
        {{0, 0, 0}, 15, -2080}, {{0, 5, 0}, 15, 0}, {{3, 3, 3, 3}, 15, 0},
        {fibonacci, 7, 0},      {fibonacci, 15, 0}, {std::vector<int32_t>(288, 1), 15, 0},
    };
    for (const auto& c : cases) {
        KR_error_clear();
        std::vector<DeflateCodeEntry> e(c.frequencies.size());
        ASSERT_EQ(
            DEFLATE_code_lengths_build(0, c.frequencies.data(), static_cast<int32_t>(e.size()), e.data(), c.max_length),
            c.status);
        if (c.status != 0) continue;
        // Sum of 2^-length over the symbols in use. It is 1 when no code is left over and none
        // overlaps. The terms are powers of two, so the sum is exact in a double.
        double kraft = 0;
        int used = 0;
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_LE(e[i].length, c.max_length);
            EXPECT_EQ(e[i].length > 0, c.frequencies[i] > 0) << i;
            if (e[i].length) {
                kraft += 1.0 / (1 << e[i].length);
                ++used;
            }
        }
        // A complete code (one symbol alone takes one of the two codes of length 1).
        EXPECT_DOUBLE_EQ(kraft, used == 1 ? 0.5 : 1.0);
        // Canonical: codes of one length are consecutive in symbol order.
        std::vector<int> last(16, -1);
        // last keeps the previous code of each length, -1 for none yet. Its 16 entries cover
        // lengths up to 15, the largest limit among the cases, so a larger one needs a larger
        // vector.
        for (size_t i = 0; i < e.size(); ++i) {
            if (!e[i].length) continue;
            if (last[e[i].length] >= 0) {
                EXPECT_EQ(e[i].code, last[e[i].length] + 1);
            }
            last[e[i].length] = e[i].code;
        }
    }
}

}  // namespace
