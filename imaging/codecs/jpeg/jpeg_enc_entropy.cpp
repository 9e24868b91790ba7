// The encoder's Huffman coding of quantized blocks (sequential scans) and the bit writer's move of
// its staged bytes into the block buffer with 0xFF stuffing.
#include <cpuid.h>

#include <cstring>
#include <utility>

#include "jpeg_enc_pvt.h"
#include "runtime/kr_memm.h"

namespace {

// 1 in each byte of x that is 0xFF (the top bit of that byte), exactly.
inline uint64_t ff_bytes(uint64_t x) {
    const uint64_t inverted = ~x;
    return (inverted - 0x0101010101010101ull) & x & 0x8080808080808080ull;
}

// The bit length of a magnitude up to 2^16, 0 for 0: the bit length of 2a + 1, less one.
[[gnu::always_inline]] inline uint32_t magnitude_bits(uint32_t a) {
    return static_cast<uint32_t>(__builtin_clz(2 * a + 1)) ^ 31u;
}

// A value's code of s bits after the code of its symbol (at most 16 + 16 bits): the value itself
// when positive, else value - 1 in its low s bits, which is value - 1 + 2^s; that 2^s is the code
// plus one shifted, so no mask is needed. t is the value's sign (0 or -1).
[[gnu::always_inline]] inline uint32_t with_extra(uint32_t code, int32_t v, int32_t t, uint32_t s) {
    return ((code - static_cast<uint32_t>(t)) << s) + static_cast<uint32_t>(v + t);
}

}  // namespace

void BitWriter::drain() {
    const uint8_t* p = stage;
    const uint8_t* const end = out;
    out = stage;
    if (p == end) return;
    // Every byte stuffed at worst; the staging area is far smaller than the block buffer.
    const auto worst = static_cast<uint32_t>(2 * (end - p));
    if (iob->mode != IOB_MODE_WRITE) {
        ++failed;
        return;
    }
    if (iob->available < worst && !IOb_write_flush_for(iob, worst)) ++failed;
    if (iob->available < worst) {
        ++failed;
        return;
    }
    uint8_t* d = iob->buffer + iob->offset;
    uint8_t* const start = d;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (!ff_bytes(word)) {
            std::memcpy(d, &word, 8);
            d += 8;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            *d++ = p[i];
            if (p[i] == 0xFF) *d++ = 0;
        }
    }
    for (; p < end; ++p) {
        *d++ = *p;
        if (*p == 0xFF) *d++ = 0;
    }
    const int64_t n = d - start;
    iob->offset += n;
    iob->available -= n;
    iob->position += n;
}

namespace {

// The steps of BitWriter::append apart: a code into the register, and the register's whole
// bytes out.
[[gnu::always_inline]] inline void gather(uint64_t& acc, uint32_t& bits, uint32_t code, uint32_t n) {
    acc = (acc << n) | code;
    bits += n;
}

[[gnu::always_inline]] inline void store(uint64_t acc, uint32_t& bits, uint8_t*& out) {
    const uint64_t be = __builtin_bswap64(acc << (63 - bits) << 1);
    std::memcpy(out, &be, 8);
    out += bits >> 3;
    bits &= 7;
}

// The symbols of one block: the DC difference's category and sign, then for each non-zero AC
// coefficient (found from the mask's bits; the zeros before it are its run) a ZRL for each 16 of
// its run and its own symbol, then the end of block unless coefficient 63 ends it. t is a value's
// sign (0 or -1), s its category; value(k) gives AC coefficient k, asked in rising order.
template <class Value, class Dc, class Zrl, class Ac, class Eob>
[[gnu::always_inline]] inline void walk(EncComponent& c, int16_t first, uint64_t nonzero, Value value, Dc dc, Zrl zrl,
                                        Ac ac, Eob eob) {
    const int32_t diff = static_cast<int16_t>(first - c.dc_predictor);
    c.dc_predictor = first;
    const int32_t t = diff >> 31;
    dc(diff, t, magnitude_bits(static_cast<uint32_t>((diff ^ t) - t)));
    int32_t previous = 0;
    while (nonzero) {
        const int32_t k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int32_t run = k - previous - 1;
        previous = k;
        if (run >= 16) [[unlikely]] {
            zrl(run >> 4);
            run &= 15;
        }
        const int32_t v = value(k);
        const int32_t u = v >> 31;
        ac(run, k, v, u, magnitude_bits(static_cast<uint32_t>((v ^ u) - u)));
    }
    if (previous < 63) eob();
}

// The code and extra bits of each symbol go out as one append of at most 16 + 16 bits; the
// tables hold each code within its length already.
// Pairs: two AC codes share one store, which the register holds when each takes at most 28 bits
// (8-bit frames: codes of 16 bits, categories up to 11): 7 pending + 2 x 28 < 64.
// code(run, k, v, t, s) gives an AC coefficient's code with its extra bits and their length.
template <bool kPairs, class Value, class Code>
[[gnu::always_inline]] inline void emit(BitWriter& w, EncComponent& c, int16_t first, uint64_t nonzero, Value value,
                                        Code code) {
    if (w.out >= w.stage + BitWriter::kStage) w.drain();
    uint64_t acc = w.acc;
    uint32_t bits = w.bits;
    uint8_t* out = w.out;
    const JpegHuffmanCode* const dc = c.dc;
    const JpegHuffmanCode* const ac = c.ac;
    bool held = false;  // a code gathered and not stored yet
    walk(
        c, first, nonzero, value,
        [&](int32_t diff, int32_t t, uint32_t s) {
            gather(acc, bits, with_extra(dc[s].code, diff, t, s), static_cast<uint32_t>(dc[s].length) + s);
            store(acc, bits, out);
        },
        [&](int32_t count) {
            for (int32_t i = 0; i < count; ++i) {
                gather(acc, bits, ac[0xF0].code, static_cast<uint32_t>(ac[0xF0].length));
                store(acc, bits, out);
            }
        },
        [&](int32_t run, int32_t k, int32_t v, int32_t t, uint32_t s) {
            const auto [bits_of_code, length] = code(run, k, v, t, s);
            gather(acc, bits, bits_of_code, length);
            if (!kPairs || held) {
                store(acc, bits, out);
                held = false;
            } else {
                held = true;
            }
        },
        [&] { gather(acc, bits, ac[0].code, static_cast<uint32_t>(ac[0].length)); });
    store(acc, bits, out);
    w.acc = acc;
    w.bits = bits;
    w.out = out;
}

// The code of a symbol from the component's table, its extra bits from the value.
struct TableCode {
    const JpegHuffmanCode* ac;
    [[gnu::always_inline]] std::pair<uint32_t, uint32_t> operator()(int32_t run, int32_t, int32_t v, int32_t t,
                                                                    uint32_t s) const {
        const JpegHuffmanCode& h = ac[run * 16 + static_cast<int32_t>(s)];
        return {with_extra(h.code, v, t, s), static_cast<uint32_t>(h.length) + s};
    }
};

// emit of a block that brings its sizes and extra bits: no value is looked at.
template <bool kPairs>
[[gnu::always_inline]] inline void emit_sized(BitWriter& w, EncComponent& c, const EncBlock& b) {
    emit<kPairs>(
        w, c, b.q[0], b.nonzero, [](int32_t) { return 0; },
        [&](int32_t run, int32_t k, int32_t, int32_t, uint32_t) {
            const EncSizedCode& h = c.ac_sized[run * 16 + b.size[k]];
            return std::pair<uint32_t, uint32_t>{h.code | b.extra[k], h.length};
        });
}

// A chunk: the next chunk's address and the bytes used (header included), then records of an
// eight-byte mask, the DC and the non-zero AC coefficients, two bytes each.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr size_t kChunkHeader = 16;
constexpr size_t kRecordMax = 8 + 2 * 64;

uint8_t* chunk_next(const uint8_t* chunk) {
    uint8_t* next;
    std::memcpy(&next, chunk, sizeof next);
    return next;
}

size_t chunk_used(const uint8_t* chunk) {
    size_t used;
    std::memcpy(&used, chunk + 8, sizeof used);
    return used;
}

}  // namespace

void JPEG_enc_block_emit(BitWriter& w, EncComponent& c, const int16_t* q, uint64_t nonzero) {
    const auto value = [q](int32_t k) { return static_cast<int32_t>(q[k]); };
    if (w.narrow)
        emit<true>(w, c, q[0], nonzero, value, TableCode{c.ac});
    else
        emit<false>(w, c, q[0], nonzero, value, TableCode{c.ac});
}

namespace {

void emit_sized_plain(BitWriter& w, EncComponent& c, const EncBlock& b) {
    if (w.narrow)
        emit_sized<true>(w, c, b);
    else
        emit_sized<false>(w, c, b);
}

// The same compiled for processors with BMI2 and LZCNT, whose shifts by a register's count take
// one instruction without the flags (a symbol takes three such shifts).
[[gnu::target("bmi2,lzcnt")]] void emit_sized_bmi2(BitWriter& w, EncComponent& c, const EncBlock& b) {
    if (w.narrow)
        emit_sized<true>(w, c, b);
    else
        emit_sized<false>(w, c, b);
}

using EmitSized = void (*)(BitWriter&, EncComponent&, const EncBlock&);
const EmitSized emit_sized_best = [] {
    __builtin_cpu_init();
    // LZCNT: bit 5 of ECX in the extended leaf 0x80000001.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool lzcnt = __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5));
    return __builtin_cpu_supports("bmi2") && lzcnt ? &emit_sized_bmi2 : &emit_sized_plain;
}();

}  // namespace

void JPEG_enc_block_emit_sized(BitWriter& w, EncComponent& c, const EncBlock& b) { emit_sized_best(w, c, b); }

void JPEG_enc_block_count_sized(JpegHuffmanStats& dc, JpegHuffmanStats& ac, EncComponent& c, const EncBlock& b) {
    walk(
        c, b.q[0], b.nonzero, [](int32_t) { return 0; }, [&](int32_t, int32_t, uint32_t s) { ++dc.freq[s]; },
        [&](int32_t count) { ac.freq[0xF0] += count; },
        [&](int32_t run, int32_t k, int32_t, int32_t, uint32_t) { ++ac.freq[run * 16 + b.size[k]]; },
        [&] { ++ac.freq[0]; });
}

void JPEG_enc_block_store(EncBlockStore& s, const int16_t* q, uint64_t nonzero) {
    if (s.failed) return;
    if (!s.chunk || s.at + kRecordMax > kChunkBytes) {
        uint8_t* next = nullptr;
        if (s.allocated + static_cast<int64_t>(kChunkBytes) <= s.limit)
            next = static_cast<uint8_t*>(KR_MEMM_ALLOC(s.tag, kChunkBytes));
        if (!next) {
            JPEG_enc_block_store_free(s);
            s.failed = true;
            return;
        }
        s.allocated += static_cast<int64_t>(kChunkBytes);
        std::memset(next, 0, kChunkHeader);
        if (s.chunk) {
            std::memcpy(s.chunk, &next, sizeof next);
            std::memcpy(s.chunk + 8, &s.at, sizeof s.at);
        } else {
            s.first = next;
        }
        s.chunk = next;
        s.at = kChunkHeader;
    }
    uint8_t* p = s.chunk + s.at;
    std::memcpy(p, &nonzero, 8);
    std::memcpy(p + 8, q, 2);
    size_t n = 10;
    for (uint64_t m = nonzero; m; m &= m - 1, n += 2) std::memcpy(p + n, q + __builtin_ctzll(m), 2);
    s.at += n;
    std::memcpy(s.chunk + 8, &s.at, sizeof s.at);
}

void JPEG_enc_block_store_free(EncBlockStore& s) {
    for (uint8_t* c = s.first; c;) {
        uint8_t* next = chunk_next(c);
        KR_MEMM_FREE(s.tag, c);
        c = next;
    }
    s.first = s.chunk = nullptr;
    s.at = 0;
    s.allocated = 0;
}

void JPEG_enc_block_store_rewind(EncBlockStore& s) {
    s.chunk = s.first;
    s.at = kChunkHeader;
}

void JPEG_enc_block_emit_stored(BitWriter& w, EncComponent& c, EncBlockStore& s) {
    // The coding pass asks for exactly the blocks the statistics pass stored.
    if (s.at >= chunk_used(s.chunk)) {
        s.chunk = chunk_next(s.chunk);
        s.at = kChunkHeader;
    }
    const uint8_t* p = s.chunk + s.at;
    uint64_t nonzero;
    int16_t first;
    std::memcpy(&nonzero, p, 8);
    std::memcpy(&first, p + 8, 2);
    const uint8_t* values = p + 10;
    s.at += 10 + 2 * static_cast<size_t>(__builtin_popcountll(nonzero));
    const auto value = [&values](int32_t) {
        int16_t v;
        std::memcpy(&v, values, 2);
        values += 2;
        return static_cast<int32_t>(v);
    };
    if (w.narrow)
        emit<true>(w, c, first, nonzero, value, TableCode{c.ac});
    else
        emit<false>(w, c, first, nonzero, value, TableCode{c.ac});
}

void JPEG_enc_block_count(JpegHuffmanStats& dc, JpegHuffmanStats& ac, EncComponent& c, const int16_t* q,
                          uint64_t nonzero) {
    walk(
        c, q[0], nonzero, [q](int32_t k) { return static_cast<int32_t>(q[k]); },
        [&](int32_t, int32_t, uint32_t s) { ++dc.freq[s]; }, [&](int32_t count) { ac.freq[0xF0] += count; },
        [&](int32_t run, int32_t, int32_t, int32_t, uint32_t s) { ++ac.freq[run * 16 + static_cast<int32_t>(s)]; },
        [&] { ++ac.freq[0]; });
}
