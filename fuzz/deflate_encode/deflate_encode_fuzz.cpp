// pxcore's Deflate encoder on outside bytes. The first byte picks the level (0..9), the window
// bits (13..15), the source (memory, or rows of a width the second byte gives) and the symbol
// buffer size (small blocks or the usual ones); the rest is compressed. What must hold: the
// encoder succeeds, zlib inflates its output back to exactly the input, a row source keeps the
// input's Adler-32, and the encoder kept for a second stream writes it as a fresh one does.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "deflate.h"
#include "deflate_encode.h"
#include "io/io_context.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/lib_startup.h"

namespace {

struct rows_of {
    const uint8_t* data;
};

void row_from_input(DeflateSource* source, uint64_t row, uint8_t* destination, uint32_t row_bytes) {
    const auto* r = static_cast<const rows_of*>(source->user_context);
    std::memcpy(destination, r->data + row * row_bytes, row_bytes);
}

// A memory block compressed into sink by an open encoder (attached to sink first unless it is
// already); the stream's bytes, or abort on failure. The encoder is left finished.
std::vector<uint8_t> compress_into(DeflateStream& ds, bool attach, const uint8_t* data, size_t length) {
    std::vector<uint8_t> sink(length + length / 4 + 4096);
    IO_context_scope io;
    if (IO_mem_IO_set(io.get(), sink.data(), static_cast<int64_t>(sink.size()), 0) != 1) std::abort();
    if (attach && DEFLATE_encoder_restart(&ds, io.get()) != 0) std::abort();
    DeflateSource source;
    DEFLATE_source_init(&source, 0, 0, 0, 0, 0, nullptr, nullptr, data, length);
    ds.source = &source;
    if (DEFLATE_compress(&ds, nullptr) != 0 || DEFLATE_encoder_finish(&ds) != 0) std::abort();
    return std::vector<uint8_t>(sink.begin(), sink.begin() + IO_tell(io.get()));
}

// zlib's inflation of a raw stream, or abort when it fails or ends elsewhere than at the end.
std::vector<uint8_t> zlib_inflate(const std::vector<uint8_t>& z, int window_bits, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    z_stream s{};
    if (inflateInit2(&s, -window_bits) != Z_OK) std::abort();
    s.next_in = const_cast<uint8_t*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&s, Z_FINISH);
    if (rc != Z_STREAM_END || s.avail_in != 0) std::abort();
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    KR_error_clear();
    const uint8_t pick = data[0];
    const int32_t level = (pick & 15) % 10;
    const int32_t window_bits = 13 + ((pick >> 4) & 3) % 3;
    const bool rows = (pick & 0x40) != 0;
    const uint32_t buffer_size = (pick & 0x80) ? 64 + data[1] : 16384;
    const uint32_t row_bytes = 1 + data[1] * 3u;
    const uint8_t* input = data + 2;
    size_t length = size - 2;
    if (rows) length -= length % row_bytes;

    std::vector<uint8_t> sink(length + length / 4 + 4096);
    IO_context_scope io;
    if (IO_mem_IO_set(io.get(), sink.data(), static_cast<int64_t>(sink.size()), 0) != 1) std::abort();
    DeflateStream ds{};
    if (DEFLATE_stream_open(&ds, io.get(), DEFLATE_MODE_ENCODER, level, window_bits, buffer_size, 5) != 0) std::abort();
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    rows_of maker{input};
    DeflateSource source;
    if (rows) {
        DEFLATE_source_init(&source, tag, row_bytes, 1 + data[1] % 4, length / row_bytes, 0, &maker, row_from_input,
                            nullptr, 0);
    } else {
        DEFLATE_source_init(&source, tag, 0, 0, 0, 0, nullptr, nullptr, length ? input : data, length);
    }
    ds.source = &source;
    uint32_t crc = 0xFFFFFFFFu;
    int64_t status = DEFLATE_compress(&ds, &crc);
    status += DEFLATE_encoder_finish(&ds);
    const uint32_t adler = source.adler;
    DEFLATE_source_free(&source);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (status != 0) std::abort();
    // The same encoder kept for a second stream (the input's last two thirds) writes what a fresh
    // one writes.
    const uint8_t* tail = input + length / 3;
    const size_t tail_length = length - length / 3;
    const std::vector<uint8_t> kept = compress_into(ds, true, length ? tail : data, tail_length);
    if (DEFLATE_stream_close(&ds) != 0) std::abort();
    {
        std::vector<uint8_t> scratch(16);
        IO_context_scope fresh_io;
        if (IO_mem_IO_set(fresh_io.get(), scratch.data(), static_cast<int64_t>(scratch.size()), 0) != 1) std::abort();
        DeflateStream fresh{};
        if (DEFLATE_stream_open(&fresh, fresh_io.get(), DEFLATE_MODE_ENCODER, level, window_bits, buffer_size, 5) != 0)
            std::abort();
        const std::vector<uint8_t> expected = compress_into(fresh, true, length ? tail : data, tail_length);
        if (DEFLATE_stream_close(&fresh) != 0 || kept != expected) std::abort();
    }

    const std::vector<uint8_t> z(sink.begin(), sink.begin() + IO_tell(io.get()));
    if ((crc ^ 0xFFFFFFFFu) != DEFLATE_crc32(z.data(), z.size())) std::abort();
    const std::vector<uint8_t> back = zlib_inflate(z, window_bits, length);
    if (back.size() != length || (length && std::memcmp(back.data(), input, length) != 0)) std::abort();
    if (rows && adler != adler32(1, input, static_cast<uInt>(length))) std::abort();
    return 0;
}
