// The Deflate encoder: hash-chain match finding (greedy at levels 1..4, lazy at 5..9), stored,
// fixed and dynamic Huffman blocks.
//
// The match finder hashes four bytes, so every candidate on a chain is very likely a match of at
// least four bytes and the chains stay short on noisy data; a candidate is measured only when it
// agrees at its first four bytes and at the four bytes ending where it would beat the best match
// so far. Symbols are kept as one 32-bit word each and written through a 64-bit bit buffer into a
// staging area, with a length's code and extra bits (and a distance's) joined into one write.
#include "deflate_encode.h"

#include <algorithm>
#include <cstring>

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/settings.h"

namespace {

// good: a previous match this long cuts the lazy search's chain to a quarter; lazy: no lazy
// search after a match this long (levels 1..4: matches longer than this are not hashed inside);
// nice: a match this long ends the search; chain: candidates looked at per search.
struct LevelParams {
    int32_t good;
    int32_t lazy;
    int32_t nice;
    int32_t chain;
};

constexpr LevelParams kLevels[10] = {
    {0, 0, 0, 0},    {4, 4, 8, 4},     {4, 5, 16, 8},     {4, 258, 32, 32},     {4, 258, 16, 64},
    {8, 16, 32, 32}, {8, 16, 128, 96}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables {
    uint8_t length_code[256];  // length - 3 -> code - 257
    // Distance -> code: at distance - 1 for distances 1..256, at 256 + ((distance - 1) >> 7) for
    // 257..32768.
    uint8_t distance_code[512];
    uint8_t reverse[256];  // bit order of a byte reversed
    constexpr Tables() : length_code{}, distance_code{}, reverse{} {
        for (int c = 0; c < 29; ++c) {
            const int last = c == 27 ? 257 : c == 28 ? 258 : kLengthBase[c] + (1 << kLengthExtra[c]) - 1;
            for (int l = kLengthBase[c]; l <= last && l <= 258; ++l) length_code[l - 3] = static_cast<uint8_t>(c);
        }
        for (int c = 0; c < 30; ++c) {
            for (int d = kDistBase[c]; d < kDistBase[c] + (1 << kDistExtra[c]); ++d) {
                if (d <= 256) distance_code[d - 1] = static_cast<uint8_t>(c);
                if (d > 256 && d <= 32768) distance_code[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(c);
            }
        }
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
            reverse[i] = static_cast<uint8_t>(r);
        }
    }
};
constexpr Tables kTables;

// One load from an index chosen without a branch: near and far distances come mixed.
inline int32_t distance_code_of(uint32_t distance) {
    const uint32_t d = distance - 1;
    return kTables.distance_code[d < 256 ? d : 256 + (d >> 7)];
}

inline uint16_t bit_reverse(uint32_t code, int32_t length) {
    const uint32_t r = (uint32_t{kTables.reverse[code & 0xFF]} << 8) | kTables.reverse[(code >> 8) & 0xFF];
    return static_cast<uint16_t>(r >> (16 - length));
}

constexpr uint16_t kNoPosition = 0xFFFF;
// Bytes kept ahead of the position while the source has more: the longest match and the bytes a
// lazy step and the hash look at beyond it.
constexpr int32_t kMinLookahead = 258 + 4;
// A three-byte match this far back costs more than its literals.
constexpr int32_t kTooFar = 4096;
constexpr uint32_t kMatchFlag = 0x80000000u;
constexpr uint32_t kHash3Bits = 14;
// The staging area for output bytes goes to the block buffer whenever it holds this many.
constexpr uint32_t kStagingFlush = 16384;
constexpr uint32_t kStagingSize = kStagingFlush + 1024;

}  // namespace

struct DeflateEncoder {
    int32_t level;
    LevelParams params;
    int32_t dynamic;
    int32_t window_size;
    int32_t window_mask;
    uint8_t* window;     // 2W + 8 bytes
    int32_t position;    // index into the window
    int64_t window_end;  // valid bytes in the window
    int64_t end_offset;  // source offset of the window's end
    uint32_t hash_shift;
    uint32_t hash_mask;
    uint16_t* head;
    // The chain slots, stored when a position is hashed: its candidate (prev) and the candidate
    // two links down (skip); a search follows the chain's even and odd candidates as two
    // independent series of loads. For text, whose chains are long, also the candidate four
    // links down (far, the skip of the candidate's prev), and a search follows four series;
    // noisy pictures, whose chains are short, gain more from the smaller table.
    uint16_t* prev;
    uint16_t* skip;
    int32_t four_links;  // far is kept: the stream's first bytes are text
    uint16_t* head3;     // the latest position of each three-byte hash (no chains)
    // Lazy matching: the match found at the position before, waiting for the next one's.
    int32_t match_available;
    int32_t prev_length;
    int32_t prev_distance;
    uint32_t* symbols;  // literal byte, or kMatchFlag | distance << 8 | (length - 3)
    uint32_t symbols_max;
    uint32_t fill;
    int32_t litlen_freq[288];
    int32_t distance_freq[32];
    int32_t final_block;
    uint64_t bits;  // output bits, least significant first
    int32_t bit_count;
    uint8_t* staging;  // kStagingSize + 8 bytes
    uint32_t staged;
    int64_t write_errors;
    uint32_t block_buffer_size;  // of the block buffer over io, for a restart
};

// ---- opening ---------------------------------------------------------------------------------------

int64_t DEFLATE_encoder_open(DeflateStream* s, IO_context* io, int32_t level, int32_t window_bits, uint32_t buffer_size,
                             int32_t hash_bits) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    s->mode = DEFLATE_MODE_ENCODER;
    s->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    if (window_bits < 13 || window_bits > 15) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, window_bits, 0);
    if (level < 0 || level > 9) level = 3;
    if (hash_bits < 3 || hash_bits > 5) hash_bits = 5;
    // Room for a match and the end of the block; a stored block must fit the 16-bit LEN field.
    if (buffer_size < 64 || (level == 0 && buffer_size > 16384) || buffer_size > (1u << 24)) {
        return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, buffer_size, level);
    }
    if (!io) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 1);
    const int32_t rc = IOb_init(io, s->tag, &s->iob, 4 * buffer_size, IOB_MODE_WRITE);
    if (rc != 0) return rc;
    s->iob_open = 1;

    int64_t result = 0;
    auto* e = static_cast<DeflateEncoder*>(KR_MEMM_ALLOC(s->tag, sizeof(DeflateEncoder)));
    if (!e) return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(sizeof(DeflateEncoder)));
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
    s->encoder = e;
    e->level = level;
    e->block_buffer_size = 4 * buffer_size;
    e->params = kLevels[level];
    e->dynamic = level > 4;
    e->window_size = 1 << window_bits;
    e->window_mask = e->window_size - 1;
    // The lazy levels keep four heads per 2^(3s) asked for: on noisy data nearly every candidate a
    // smaller table gives is another string of the same hash, each a load from the window and the
    // chain. The greedy levels look at few candidates and gain less than the larger table costs.
    const uint32_t hb = 3 * static_cast<uint32_t>(hash_bits) + (level > 4 ? 2 : 0);
    e->hash_shift = 32 - hb;
    e->hash_mask = (1u << hb) - 1;
    // A block is written whole into the block buffer (4 x buffer_size bytes), and a symbol takes at
    // most 31 bits under the fixed code, which a block never exceeds.
    e->symbols_max = std::min<uint32_t>(buffer_size, (4 * buffer_size - 64) * 8 / 31);
    s->window_size = e->window_size;

    const uint64_t window_bytes = 2ull * e->window_size + 8;
    const uint64_t head_bytes = 2ull * (e->hash_mask + 1);
    const uint64_t link_bytes = 6ull * e->window_size;
    const uint64_t symbol_bytes = 4ull * e->symbols_max;
    auto allocate = [&](uint64_t bytes) {
        void* p = KR_MEMM_ALLOC(s->tag, bytes);
        if (!p) result += KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->tag, static_cast<int64_t>(bytes));
        return p;
    };
    e->window = static_cast<uint8_t*>(allocate(window_bytes));
    if (e->window) std::memset(e->window, 0, window_bytes);
    // The hash tables in one block, in this order: the match finder reaches them all from its start.
    // The far slots come last, after the three-byte heads, so that the others lie in a stream
    // without them as they would in a block of their own.
    e->head = static_cast<uint16_t*>(allocate(head_bytes + link_bytes + (2u << kHash3Bits)));
    e->prev = e->head ? e->head + (e->hash_mask + 1) : nullptr;
    e->skip = e->prev ? e->prev + e->window_size : nullptr;
    e->head3 = e->prev ? e->prev + 2 * e->window_size : nullptr;
    // A chain slot is written when its position is hashed, before any search reads it (what a
    // stream that kept no far slots left there is never followed); the slots are set once only so
    // that no stream slides bytes nobody wrote.
    if (e->prev) std::memset(e->prev, 0xFF, link_bytes + (2u << kHash3Bits));
    e->symbols = static_cast<uint32_t*>(allocate(symbol_bytes));
    e->staging = static_cast<uint8_t*>(allocate(kStagingSize + 8));
    if (result != 0) s->encoder = nullptr;
    return result;
}

int64_t DEFLATE_encoder_finish(DeflateStream* s) {
    if (!s || s->mode != DEFLATE_MODE_ENCODER) return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 0);
    if (!s->iob_open) return 0;
    s->iob_open = 0;
    // The stream's last block is still in the block buffer: a short write of it loses the end of
    // the stream. The buffer itself stays for the next stream, detached from io.
    IOb_buffer* b = &s->iob;
    const int64_t pending = static_cast<int64_t>(b->size) - b->available;
    const int32_t written = IOb_flush(b, nullptr, nullptr);
    b->context = nullptr;
    b->mode = 0;
    b->available = 0;
    if (!written) return KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, pending, 2);
    return 0;
}

int64_t DEFLATE_encoder_restart(DeflateStream* s, IO_context* io) {
    if (!s || s->mode != DEFLATE_MODE_ENCODER || !s->encoder || !io)
        return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 0);
    if (s->iob_open) {
        const int64_t rc = DEFLATE_encoder_finish(s);
        if (rc != 0) return rc;
    }
    IOb_buffer* b = &s->iob;
    if (!b->buffer) {
        const int32_t rc = IOb_init(io, s->tag, b, s->encoder->block_buffer_size, IOB_MODE_WRITE);
        if (rc != 0) return rc;
    } else {
        // The kept block buffer, empty at io's position, as IOb_init leaves a new one.
        b->context = io;
        b->byte_order = static_cast<int32_t>(io->byte_order);
        b->mode = IOB_MODE_WRITE;
        b->write_block = 0;
        b->position = IO_tell(io);
        b->offset = 0;
        b->available = b->size;
        b->flush_cb = nullptr;
        b->flush_user = nullptr;
    }
    s->iob_open = 1;
    s->source = nullptr;
    return 0;
}

// ---- bits ------------------------------------------------------------------------------------------

namespace {

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline void staging_flush(DeflateStream* s, DeflateEncoder* e) {
    if (e->staged && !IOb_write(&s->iob, e->staging, e->staged)) ++e->write_errors;
    e->staged = 0;
}

// Adds n bits (value least significant first); at most 56 - 7 bits between two bits_drain calls.
inline void bits_add(DeflateEncoder* e, uint64_t value, int32_t n) {
    e->bits |= value << e->bit_count;
    e->bit_count += n;
}

// Moves the whole bytes of the bit buffer to the staging area.
inline void bits_drain(DeflateEncoder* e) {
    store64(e->staging + e->staged, e->bits);
    e->staged += static_cast<uint32_t>(e->bit_count >> 3);
    e->bits >>= e->bit_count & 56;
    e->bit_count &= 7;
}

inline void bits_put(DeflateStream* s, DeflateEncoder* e, uint32_t value, int32_t n) {
    bits_add(e, value, n);
    bits_drain(e);
    if (e->staged >= kStagingFlush) staging_flush(s, e);
}

// Pads to a byte boundary and writes every whole byte.
void bits_align(DeflateStream* s, DeflateEncoder* e) {
    bits_add(e, 0, (8 - (e->bit_count & 7)) & 7);
    bits_drain(e);
    e->bits = 0;
    e->bit_count = 0;
    staging_flush(s, e);
}

// ---- the window and match finding -------------------------------------------------------------------

void window_fill(DeflateStream* s, DeflateEncoder* e) {
    DeflateSource* src = s->source;
    const int32_t W = e->window_size;
    if (e->window_end == 0) {
        DEFLATE_source_seek(src, 0);
        const uint64_t n = DEFLATE_source_read(src, e->window, std::min<uint64_t>(2ull * W, src->total));
        e->window_end = static_cast<int64_t>(n);
        e->end_offset = static_cast<int64_t>(n);
        // kNoPosition is all ones in both bytes: a byte fill, which runs at memory speed.
        static_assert(kNoPosition == 0xFFFF);
        std::memset(e->head, 0xFF, sizeof(uint16_t) * (e->hash_mask + 1));
        std::memset(e->head3, 0xFF, sizeof(uint16_t) << kHash3Bits);
        return;
    }
    if (static_cast<uint64_t>(e->end_offset) >= src->total) return;
    if (e->window_end != 2 * W) return;
    e->position -= W;
    // x - W (modulo 2^16) is below kNoPosition - W exactly for the positions in the window's upper
    // half; the others (the lower half and kNoPosition itself) become kNoPosition. In the widest
    // vectors the machine has where vector code is on, else (and for what they leave) eight
    // entries at a time: every table holds a multiple of eight.
    const bool vectors = ORr_vector_code_on();
    const auto slide = [W, vectors](uint16_t* v, uint32_t n) {
        using lanes = uint16_t __attribute__((vector_size(16)));
        const auto w = static_cast<uint16_t>(W);
        const auto limit = static_cast<uint16_t>(kNoPosition - W);
        const uint32_t done = vectors ? static_cast<uint32_t>(DEFLATE_slide_vectors(v, n, w)) : 0;
        for (uint32_t i = done; i < n; i += 8) {
            lanes x;
            std::memcpy(&x, v + i, sizeof x);
            const lanes y = x - w;
            x = y | reinterpret_cast<lanes>(y >= limit);
            std::memcpy(v + i, &x, sizeof x);
        }
    };
    slide(e->head, e->hash_mask + 1);
    slide(e->prev, 2u * static_cast<uint32_t>(W));
    slide(e->head3, 1u << kHash3Bits);
    if (e->four_links) slide(e->head3 + (1u << kHash3Bits), static_cast<uint32_t>(W));
    std::memcpy(e->window, e->window + W, static_cast<size_t>(W));
    DEFLATE_source_seek(src, static_cast<uint64_t>(e->end_offset));
    const uint64_t n = DEFLATE_source_read(src, e->window + W, static_cast<uint64_t>(W));
    if (n == static_cast<uint64_t>(W)) {
        e->end_offset += W;
    } else {
        e->window_end = W + static_cast<int64_t>(n);
        e->end_offset = static_cast<int64_t>(src->total);
    }
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

struct Match {
    int32_t length;
    int32_t distance;
};

// The match finder's tables and constants, copied out of the encoder for its loops: kept in a
// local, they stay in registers across the stores of symbols and counts, which the compiler must
// otherwise assume may change the encoder's fields. HeadBits and WindowBits, where not 0, fix the
// sizes at compile time (the settings most callers use): the tables are then constant offsets
// from one register, and the masks and shifts constants.
template <int HeadBits, int WindowBits, int Links = 2>
struct Finder {
    static constexpr bool kFourLinks = Links == 4;
    const uint8_t* window;
    uint16_t* tables;  // head, prev, skip, head3, far, one after the other
    uint32_t head_entries;
    int32_t window_size;

    uint32_t heads() const { return HeadBits ? 1u << HeadBits : head_entries; }
    int32_t size() const { return WindowBits ? 1 << WindowBits : window_size; }
    int32_t mask() const { return size() - 1; }
    uint32_t shift() const { return HeadBits ? 32 - HeadBits : 32 - static_cast<uint32_t>(__builtin_ctz(heads())); }
    uint16_t* head() const { return tables; }
    uint16_t* prev() const { return tables + heads(); }
    uint16_t* skip() const { return prev() + size(); }
    uint16_t* far() const { return head3() + (1u << kHash3Bits); }
    uint16_t* head3() const { return skip() + size(); }
};

template <class F>
inline F finder_of(const DeflateEncoder* e) {
    return {e->window, e->head, e->hash_mask + 1, e->window_size};
}

// Both hashes of a position from one load of its four bytes (it must have four bytes ahead of it).
struct Hashes {
    uint32_t h;
    uint32_t h3;
};
template <class F>
inline Hashes hashes_at(const F& f, int32_t p) {
    const uint32_t v = load32(f.window + p);
    return {(v * 0x9E3779B1u) >> f.shift(), ((v << 8) * 0x9E3779B1u) >> (32 - kHash3Bits)};
}

// Makes p (whose hashes are hs) the head of its chain; the former head. *candidate3 receives the
// former latest position of p's three-byte hash.
template <class F>
inline uint32_t hash_insert(const F& f, int32_t p, Hashes hs, uint32_t* candidate3 = nullptr) {
    const uint32_t h = hs.h;
    const uint32_t candidate = f.head()[h];
    // A candidate out of the window may have had its slot taken by a later position: what it
    // gives is then never followed, as a search stops at that candidate first.
    if constexpr (F::kFourLinks) {
        const uint32_t q = f.prev()[candidate & f.mask()];
        f.prev()[p & f.mask()] = static_cast<uint16_t>(candidate);
        f.skip()[p & f.mask()] = static_cast<uint16_t>(q);
        f.far()[p & f.mask()] = f.skip()[q & f.mask()];
    } else {
        f.prev()[p & f.mask()] = static_cast<uint16_t>(candidate);
        f.skip()[p & f.mask()] = f.prev()[candidate & f.mask()];
    }
    f.head()[h] = static_cast<uint16_t>(p);
    const uint32_t h3 = hs.h3;
    if (candidate3) *candidate3 = f.head3()[h3];
    f.head3()[h3] = static_cast<uint16_t>(p);
    return candidate;
}

// Whether a chain candidate may be followed from the position: one comparison refuses an empty
// slot (kNoPosition lies above every position), a candidate at or after the position, and one a
// window or more back, whose chain slot would be the position's own.
template <class F>
inline bool in_window(const F& f, int32_t position, uint32_t candidate) {
    return static_cast<uint32_t>(position) - 1 - candidate < static_cast<uint32_t>(f.size() - 1);
}

// A three-byte match at the position from its three-byte hash, where no longer one was found: one
// candidate, near enough for the match to pay. Joined: both tests are made and joined without a
// branch, for a lazy level's picture data, whose candidates are near or far at random; text's come
// in long runs of either, which the branch predicts, and the greedy levels ran faster with it.
template <bool Joined, class F>
inline Match match3(const F& f, int32_t position, uint32_t candidate) {
    // Positions lie below kNoPosition, so an empty slot, like a candidate at or after the
    // position, wraps to a distance past kTooFar: one unsigned comparison refuses them all.
    const uint32_t distance = static_cast<uint32_t>(position) - candidate;
    if constexpr (!Joined) {
        if (distance - 1 >= uint32_t{kTooFar}) return {0, 0};
        const uint32_t a = load32(f.window + position) & 0xFFFFFF, b = load32(f.window + candidate) & 0xFFFFFF;
        return a == b ? Match{3, static_cast<int32_t>(distance)} : Match{0, 0};
    }
    // The bytes are read even for a refused candidate; the mask keeps an empty slot's read inside
    // the window of the smaller sizes (every position lies below twice the window).
    const uint32_t a = load32(f.window + position) & 0xFFFFFF;
    const uint32_t b = load32(f.window + (candidate & static_cast<uint32_t>(2 * f.size() - 1))) & 0xFFFFFF;
    const bool found = (distance - 1 < uint32_t{kTooFar}) & (a == b);
    return {found ? 3 : 0, found ? static_cast<int32_t>(distance) : 0};
}

// Starts the loads a search at the position of these hashes begins with: its heads, and its first
// candidate's bytes and links (the head read now may yet change; it serves as a guess).
template <class F>
inline void prefetch_search(const F& f, Hashes hs) {
    const uint32_t c = f.head()[hs.h];
    __builtin_prefetch(f.window + f.head3()[hs.h3]);
    __builtin_prefetch(f.window + c);
    __builtin_prefetch(f.prev() + (c & static_cast<uint32_t>(f.mask())));
    __builtin_prefetch(f.skip() + (c & static_cast<uint32_t>(f.mask())));
    if constexpr (F::kFourLinks) __builtin_prefetch(f.far() + (c & static_cast<uint32_t>(f.mask())));
}

// Hashes the positions [from, to) that have four bytes ahead of them.
template <class F>
inline void hash_insert_range(const F& f, int64_t window_end, int32_t from, int32_t to) {
    to = static_cast<int32_t>(std::min<int64_t>(to, window_end - 3));
    for (int32_t p = from; p < to; ++p) hash_insert(f, p, hashes_at(f, p));
}

// The longest match longer than best at position along the chain that begins at candidate; length
// 0 when none is longer. Position needs four bytes ahead of it.
template <class F>
inline Match longest_match(const F& f, int64_t window_end, int32_t position, uint32_t candidate, int32_t best,
                           int32_t chain, int32_t nice) {
    Match m{0, 0};
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(window_end - position, 258));
    if (best >= limit) return m;
    if (nice > limit) nice = limit;
    const uint8_t* window = f.window;
    const uint8_t* here = window + position;
    const uint32_t first = load32(here);
    int32_t tail = std::max(best, 3) - 3;  // the four bytes ending where a longer match must agree
    uint32_t tail_bytes = load32(here + tail);
    const int32_t mask = f.mask();
    // Measures the candidate at c; whether the search ends there, with a match of nice bytes.
    const auto measure = [&](uint32_t c) {
        const uint8_t* there = window + c;
        if (load32(there + tail) != tail_bytes || load32(there) != first) return false;
        int32_t n = 4;
        for (;;) {
            if (n + 8 > limit) {
                while (n < limit && here[n] == there[n]) ++n;
                break;
            }
            const uint64_t x = load64(here + n) ^ load64(there + n);
            if (x) {
                n += __builtin_ctzll(x) >> 3;
                break;
            }
            n += 8;
        }
        if (n <= best) return false;
        best = n;
        m = {n, position - static_cast<int32_t>(c)};
        if (n >= nice) return true;
        tail = n - 3;
        tail_bytes = load32(here + tail);
        return false;
    };
    if constexpr (F::kFourLinks) {
        // Four series, each candidate in a register of its own for the whole walk: each one's far
        // slot gives the candidate four steps on, so each load waits on the one four steps back.
        uint32_t s0 = candidate, s1 = f.prev()[candidate & mask], s2 = f.skip()[candidate & mask];
        uint32_t s3 = f.skip()[s1 & mask];
        const auto step = [&](uint32_t& slot) {
            const uint32_t c = slot;
            if (!in_window(f, position, c)) return false;
            const uint32_t after = f.far()[c & mask];
            if (measure(c) || --chain <= 0) return false;
            slot = after;
            return true;
        };
        while (step(s0) && step(s1) && step(s2) && step(s3)) {
        }
    } else {
        // The candidate after this one; the one after that comes from this one's skip slot, so
        // the load of each candidate waits on the one two steps back.
        uint32_t following = f.prev()[candidate & mask];
        while (in_window(f, position, candidate)) {
            const uint32_t after = f.skip()[candidate & mask];
            if (measure(candidate) || --chain <= 0) break;
            candidate = following;
            following = after;
        }
    }
    return m;
}

inline void emit_literal(DeflateEncoder* e, uint8_t byte) {
    e->symbols[e->fill++] = byte;
    ++e->litlen_freq[byte];
}

inline void emit_match(DeflateEncoder* e, int32_t length, int32_t distance) {
    e->symbols[e->fill++] = kMatchFlag | static_cast<uint32_t>(distance) << 8 | static_cast<uint32_t>(length - 3);
    ++e->litlen_freq[257 + kTables.length_code[length - 3]];
    ++e->distance_freq[distance_code_of(static_cast<uint32_t>(distance))];
}

// Keeps kMinLookahead bytes ahead of the position while the source has more; the bytes ahead.
inline int64_t lookahead_keep(DeflateStream* s, DeflateEncoder* e) {
    int64_t lookahead = e->window_end - e->position;
    if (lookahead < kMinLookahead) {
        window_fill(s, e);
        lookahead = e->window_end - e->position;
    }
    return lookahead;
}

// Levels 1..4: the longest match at each position is taken as it is.
template <class F>
void lz77_greedy(DeflateStream* s, DeflateEncoder* e) {
    const LevelParams P = e->params;
    const F f = finder_of<F>(e);
    while (e->fill < e->symbols_max) {
        const int64_t lookahead = lookahead_keep(s, e);
        if (lookahead == 0) {
            e->final_block = 1;
            break;
        }
        const int32_t pos = e->position;
        Match m{0, 0};
        if (lookahead >= 4) {
            uint32_t candidate3 = kNoPosition;
            const uint32_t candidate = hash_insert(f, pos, hashes_at(f, pos), &candidate3);
            if (candidate != kNoPosition) m = longest_match(f, e->window_end, pos, candidate, 2, P.chain, P.nice);
            if (m.length < 3 || (m.length == 3 && m.distance > kTooFar)) m = match3<false>(f, pos, candidate3);
        }
        if (m.length >= 3) {
            emit_match(e, m.length, m.distance);
            if (m.length <= P.lazy) hash_insert_range(f, e->window_end, pos + 1, pos + m.length);
            e->position += m.length;
        } else {
            emit_literal(e, e->window[pos]);
            ++e->position;
        }
    }
}

// Levels 5..9: a match is held back one position and given up for a literal when the next
// position starts a longer one. Level, where not 0, fixes the level's limits at compile time.
template <class F, int Level>
void lz77_lazy(DeflateStream* s, DeflateEncoder* e) {
    const LevelParams P = Level ? kLevels[Level] : e->params;
    // The loop's state stays in registers; the record is brought up to date where the window
    // moves and at the end.
    int32_t pos = e->position;
    int32_t match_available = e->match_available;
    int32_t prev_length = e->prev_length;
    int32_t prev_distance = e->prev_distance;
    uint32_t fill = e->fill;
    int64_t window_end = e->window_end;
    uint32_t* const symbols = e->symbols;
    const uint8_t* const window = e->window;
    const uint32_t symbols_max = e->symbols_max;
    const F f = finder_of<F>(e);
    // The hashes of the next two positions, taken for their prefetches, and which positions
    // those are.
    Hashes next{0, 0}, after_next{0, 0};
    int32_t next_for = -1, after_next_for = -1;
    const auto literal = [&](uint8_t byte) {
        symbols[fill++] = byte;
        ++e->litlen_freq[byte];
    };
    while (fill < symbols_max) {
        int64_t lookahead = window_end - pos;
        if (lookahead < kMinLookahead) {
            e->position = pos;
            window_fill(s, e);
            pos = e->position;
            window_end = e->window_end;
            lookahead = window_end - pos;
            next_for = -1;
            after_next_for = -1;
        }
        if (lookahead == 0) {
            if (match_available) literal(window[pos - 1]);
            match_available = 0;
            e->final_block = 1;
            break;
        }
        Match m{0, 0};
        if (lookahead >= 4) {
            uint32_t candidate3 = kNoPosition;
            const uint32_t candidate = hash_insert(f, pos, next_for == pos ? next : hashes_at(f, pos), &candidate3);
            // The next positions are most often searched next: the head of the one after the next
            // is fetched now, and the next one's first candidate, from the head fetched a step
            // before, behind this position's search (the window has slack bytes past its end).
            next = after_next_for == pos + 1 ? after_next : hashes_at(f, pos + 1);
            next_for = pos + 1;
            after_next = hashes_at(f, pos + 2);
            after_next_for = pos + 2;
            __builtin_prefetch(f.head() + after_next.h);
            __builtin_prefetch(f.head3() + after_next.h3);
            prefetch_search(f, next);
            if (prev_length < P.lazy) {
                // A candidate out of the window ends the search before its walk: one test where a
                // test for an empty slot came before the walk's own, both at random on noisy data.
                if (in_window(f, pos, candidate)) {
                    // A shift rather than a choice: whether the match before is good comes at random.
                    const int32_t chain = P.chain >> (2 * static_cast<int32_t>(prev_length >= P.good));
                    m = longest_match(f, window_end, pos, candidate, std::max(prev_length, 2), std::max(chain, 1),
                                      P.nice);
                }
                if (m.length < 3 && prev_length < 3) m = match3<!F::kFourLinks>(f, pos, candidate3);
            }
        }
        if (prev_length >= 3 && m.length <= prev_length) {
            // The match that began one position back wins: this position is hashed already.
            const int32_t start = pos - 1;
            e->fill = fill;
            emit_match(e, prev_length, prev_distance);
            fill = e->fill;
            // The search after the match starts its loads before the positions inside it are hashed.
            if (start + prev_length + 4 <= window_end) {
                next = hashes_at(f, start + prev_length);
                next_for = start + prev_length;
                prefetch_search(f, next);
                after_next = hashes_at(f, start + prev_length + 1);
                after_next_for = start + prev_length + 1;
                __builtin_prefetch(f.head() + after_next.h);
                __builtin_prefetch(f.head3() + after_next.h3);
            }
            hash_insert_range(f, window_end, pos + 1, start + prev_length);
            pos = start + prev_length;
            match_available = 0;
            prev_length = 0;
            continue;
        }
        // The byte before goes out as a literal when a match was held for it, counted without a
        // branch: text gives a match, or none, there at random. The symbol buffer has room for it
        // either way, as this position has written nothing yet; with no match held, the byte read
        // is the position's own (the first position has none before it).
        const uint8_t before = window[pos - match_available];
        symbols[fill] = before;
        fill += static_cast<uint32_t>(match_available);
        e->litlen_freq[before] += match_available;
        match_available = 1;
        prev_length = m.length;
        prev_distance = m.distance;
        ++pos;
    }
    e->position = pos;
    e->match_available = match_available;
    e->prev_length = prev_length;
    e->prev_distance = prev_distance;
    e->fill = fill;
}

// ---- block writing ---------------------------------------------------------------------------------

struct Code {
    uint32_t bits;  // reversed, ready for least-significant-first output
    int32_t length;
};

void codes_from_entries(const DeflateCodeEntry* entries, int32_t count, Code* out) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = {entries[i].length ? bit_reverse(entries[i].code, entries[i].length) : 0u, entries[i].length};
    }
}

constexpr uint8_t fixed_litlen_length(int32_t i) { return i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8; }

int64_t block_write(DeflateStream* s, DeflateEncoder* e) {
    int64_t result = 0;
    DeflateCodeEntry lit[288] = {};
    DeflateCodeEntry dist[32] = {};
    Code litc[288];
    Code distc[32];
    bool dynamic = false;
    // Dynamic header parts.
    uint8_t rle[320];
    uint8_t rle_extra[320];
    int32_t rle_count = 0;
    DeflateCodeEntry cl[19] = {};
    int32_t hlit = 0, hdist = 0;

    if (e->dynamic) {
        result += DEFLATE_code_lengths_build(s->tag, e->litlen_freq, 288, lit, 15);
        bool any_distance = false;
        for (int32_t i = 0; i < 32; ++i) any_distance |= e->distance_freq[i] != 0;
        if (any_distance) result += DEFLATE_code_lengths_build(s->tag, e->distance_freq, 32, dist, 15);
        if (result != 0) return result;

        int32_t max_lit = 256, max_dist = 0;
        for (int32_t i = 257; i < 288; ++i)
            if (e->litlen_freq[i]) max_lit = i;
        for (int32_t i = 0; i < 32; ++i)
            if (e->distance_freq[i]) max_dist = i;
        hlit = max_lit + 1 - 257;
        hdist = max_dist;

        auto run_length = [&](const DeflateCodeEntry* entries, int32_t n) {
            for (int32_t i = 0; i < n;) {
                const int32_t l = entries[i].length;
                if (i < n - 3 && l == 0 && entries[i + 1].length == 0 && entries[i + 2].length == 0) {
                    int32_t run = 0;
                    while (i + run < n && run < 138 && entries[i + run].length == 0) ++run;
                    if (run >= 11) {
                        rle[rle_count] = 18;
                        rle_extra[rle_count++] = static_cast<uint8_t>(run - 11);
                    } else {
                        rle[rle_count] = 17;
                        rle_extra[rle_count++] = static_cast<uint8_t>(run - 3);
                    }
                    i += run;
                } else if (i > 0 && i < n - 3 && l == entries[i - 1].length && l == entries[i + 1].length &&
                           l == entries[i + 2].length) {
                    int32_t run = 0;
                    while (i + run < n && run < 6 && entries[i + run].length == l) ++run;
                    rle[rle_count] = 16;
                    rle_extra[rle_count++] = static_cast<uint8_t>(run - 3);
                    i += run;
                } else {
                    rle[rle_count] = static_cast<uint8_t>(l);
                    rle_extra[rle_count++] = 0;
                    ++i;
                }
            }
        };
        run_length(lit, hlit + 257);
        run_length(dist, hdist + 1);
        int32_t cl_freq[19] = {};
        for (int32_t i = 0; i < rle_count; ++i) ++cl_freq[rle[i]];
        result += DEFLATE_code_lengths_build(s->tag, cl_freq, 19, cl, 7);
        if (result != 0) return result;

        // Cost of the block under each code; the header counts for the dynamic one.
        int64_t fixed_cost = 0, dynamic_cost = 14 + 19 * 3;
        for (int32_t i = 0; i < 288; ++i) {
            fixed_cost += int64_t{e->litlen_freq[i]} * fixed_litlen_length(i);
            dynamic_cost += int64_t{e->litlen_freq[i]} * lit[i].length;
        }
        for (int32_t i = 0; i < 30; ++i) {
            fixed_cost += int64_t{e->distance_freq[i]} * 5;
            dynamic_cost += int64_t{e->distance_freq[i]} * dist[i].length;
        }
        for (int32_t i = 0; i < rle_count; ++i) {
            const int32_t extra = rle[i] == 16 ? 2 : rle[i] == 17 ? 3 : rle[i] == 18 ? 7 : 0;
            dynamic_cost += cl[rle[i]].length + extra;
        }
        dynamic = dynamic_cost < fixed_cost;
    }
    if (dynamic) {
        codes_from_entries(lit, 288, litc);
        codes_from_entries(dist, 32, distc);
    } else {
        for (int32_t i = 0; i < 288; ++i) {
            const DeflateCode& c = s->fixed_litlen[i];
            litc[i] = {bit_reverse(c.code, c.length), c.length};
        }
        for (int32_t i = 0; i < 32; ++i) distc[i] = {bit_reverse(static_cast<uint32_t>(i), 5), 5};
    }

    bits_put(s, e, static_cast<uint32_t>(e->final_block), 1);
    bits_put(s, e, dynamic ? 2u : 1u, 2);
    if (dynamic) {
        bits_put(s, e, static_cast<uint32_t>(hlit), 5);
        bits_put(s, e, static_cast<uint32_t>(hdist), 5);
        bits_put(s, e, 15, 4);
        for (uint8_t k : kCodeLengthOrder) bits_put(s, e, cl[k].length, 3);
        Code clc[19];
        codes_from_entries(cl, 19, clc);
        for (int32_t i = 0; i < rle_count; ++i) {
            bits_put(s, e, clc[rle[i]].bits, clc[rle[i]].length);
            if (rle[i] == 16)
                bits_put(s, e, rle_extra[i], 2);
            else if (rle[i] == 17)
                bits_put(s, e, rle_extra[i], 3);
            else if (rle[i] == 18)
                bits_put(s, e, rle_extra[i], 7);
        }
    }

    // Each length's code and extra bits as one write (at most 15 + 5 bits); a distance's code with
    // its extra bits likewise (at most 15 + 13).
    Code length_codes[256];
    for (int32_t l = 0; l < 256; ++l) {
        const int32_t lc = kTables.length_code[l];
        const Code& c = litc[257 + lc];
        const uint32_t extra = static_cast<uint32_t>(l + 3 - kLengthBase[lc]);
        length_codes[l] = {c.bits | extra << c.length, c.length + kLengthExtra[lc]};
    }
    const uint32_t* symbol = e->symbols;
    const uint32_t* const end = symbol + e->fill;
    uint64_t bits = e->bits;
    int32_t count = e->bit_count;
    uint8_t* staging = e->staging;
    uint32_t staged = e->staged;
    // The bit buffer is drained after each symbol, or each three literals: a literal takes at most
    // 15 bits and a match 48, and the buffer holds at most 7 bits after a drain. Three literals in
    // a row, most symbols of a picture, are joined before they go in, so that one shift and one
    // drain, which do not depend on a symbol's kind, serve all three.
    const auto drain = [&] {
        store64(staging + staged, bits);
        staged += static_cast<uint32_t>(count >> 3);
        bits >>= count & 56;
        count &= 7;
        if (staged >= kStagingFlush) {
            e->staged = staged;
            staging_flush(s, e);
            staged = 0;
        }
    };
    drain();
    while (symbol != end) {
        if (end - symbol >= 3 && ((symbol[0] | symbol[1] | symbol[2]) & kMatchFlag) == 0) {
            const Code& a = litc[symbol[0]];
            const Code& b = litc[symbol[1]];
            const Code& c = litc[symbol[2]];
            symbol += 3;
            bits |= (a.bits | uint64_t{b.bits} << a.length | uint64_t{c.bits} << (a.length + b.length)) << count;
            count += a.length + b.length + c.length;
            drain();
            continue;
        }
        const uint32_t v = *symbol++;
        if (!(v & kMatchFlag)) {
            const Code& c = litc[v];
            bits |= uint64_t{c.bits} << count;
            count += c.length;
        } else {
            const Code& lc = length_codes[v & 0xFF];
            const uint32_t distance = (v >> 8) & 0xFFFF;
            const int32_t dc = distance_code_of(distance);
            const Code& d = distc[dc];
            const uint64_t dbits = d.bits | uint64_t{distance - kDistBase[dc]} << d.length;
            bits |= uint64_t{lc.bits} << count;
            count += lc.length;
            bits |= dbits << count;
            count += d.length + kDistExtra[dc];
        }
        drain();
    }
    drain();
    e->bits = bits;
    e->bit_count = count;
    e->staged = staged;
    bits_put(s, e, litc[256].bits, litc[256].length);
    return result;
}

// A block is built whole in the block buffer: the one before it is written out first, and a
// short write of it counts against the stream.
void block_start(DeflateStream* s, DeflateEncoder* e) {
    IOb_buffer* b = &s->iob;
    if (!IOb_flush(b, b->flush_cb, b->flush_user)) ++e->write_errors;
    IOb_write_block_start(b);
}

int64_t fold_block(DeflateStream* s, uint32_t* crc) {
    const int64_t n = IOb_write_block_end(&s->iob);
    if (n > 0 && crc) {
        const uint8_t* p = IOb_block_get(&s->iob, 0);
        if (p) *crc = DEFLATE_crc32_update(*crc, p, static_cast<size_t>(n));
    }
    return n;
}

}  // namespace

// ---- compressing -----------------------------------------------------------------------------------

namespace {

// Whether bytes look like text: at least 15 in 16 of the first 4 KiB printable ASCII or white
// space (a picture's samples spread over every byte value).
int32_t text_like(const uint8_t* p, int64_t n) {
    n = std::min<int64_t>(n, 4096);
    int64_t printable = 0;
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        printable += (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
    }
    return n > 0 && printable * 16 >= n * 15;
}

// The lazy match finder for the encoder's settings: compiled for the writers' (window 15, the
// largest hash, the default level) and for any.
void lz77_lazy_for(DeflateStream* s, DeflateEncoder* e) {
    if (e->hash_mask != (1u << 17) - 1 || e->window_size != 1 << 15) {
        return e->four_links ? lz77_lazy<Finder<0, 0, 4>, 0>(s, e) : lz77_lazy<Finder<0, 0>, 0>(s, e);
    }
    if (e->level == 6)
        return e->four_links ? lz77_lazy<Finder<17, 15, 4>, 6>(s, e) : lz77_lazy<Finder<17, 15>, 6>(s, e);
    e->four_links ? lz77_lazy<Finder<17, 15, 4>, 0>(s, e) : lz77_lazy<Finder<17, 15>, 0>(s, e);
}

}  // namespace

int64_t DEFLATE_compress(DeflateStream* s, uint32_t* crc) {
    if (!s || s->mode != DEFLATE_MODE_ENCODER || !s->encoder || !s->source) {
        return KR_ERR(KR_E_INCOMING_PARAMETER_INVALID_401, 0, 0);
    }
    DeflateEncoder* e = s->encoder;
    DeflateSource* src = s->source;
    if (src->kind == DEFLATE_SOURCE_ROWS && src->total > 0 && (!src->batch || !src->row_cb)) {
        return KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, src->tag, int64_t{src->row_bytes} * src->rows_per_batch);
    }
    e->window_end = 0;
    e->position = 0;
    e->final_block = 0;
    e->match_available = 0;
    e->prev_length = 0;
    e->prev_distance = 0;
    e->bits = 0;
    e->bit_count = 0;
    e->staged = 0;
    e->write_errors = 0;
    DEFLATE_source_seek(src, 0);

    int64_t result = 0;
    if (e->level == 0) {
        const uint64_t room = IOb_buffer_size_get(&s->iob) - 6;
        do {
            const uint64_t left = src->total - static_cast<uint64_t>(src->position);
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, left));
            const int32_t final_block = n == left ? 1 : 0;
            block_start(s, e);
            // The block header (final bit, type 00) padded to its byte, then LEN and NLEN.
            const uint8_t head[5] = {static_cast<uint8_t>(final_block), static_cast<uint8_t>(n),
                                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                                     static_cast<uint8_t>(~n >> 8)};
            if (!IOb_write(&s->iob, head, 5)) ++e->write_errors;
            uint8_t* p = n ? IOb_write_get(&s->iob, n) : nullptr;
            if (n && !p)
                result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, n, 0);
            else if (n && DEFLATE_source_read(src, p, n) != n)
                result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, n, 1);
            if (e->write_errors) result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, e->write_errors, 0);
            fold_block(s, crc);
            if (final_block) break;
        } while (result == 0);
        return result;
    }
    // The chain layout for the stream, from its first bytes: text has long chains, which four
    // links walk faster; noisy pictures gain more from the smaller table of two.
    e->four_links = 0;
    if (e->level >= 5) {
        window_fill(s, e);
        e->four_links = text_like(e->window, e->window_end);
    }
    while (result == 0) {
        std::fill_n(e->litlen_freq, 288, 0);
        std::fill_n(e->distance_freq, 32, 0);
        e->fill = 0;
        if (e->level >= 5)
            lz77_lazy_for(s, e);
        else
            e->hash_mask == (1u << 15) - 1 && e->window_size == 1 << 15 ? lz77_greedy<Finder<15, 15>>(s, e)
                                                                        : lz77_greedy<Finder<0, 0>>(s, e);
        ++e->litlen_freq[256];
        block_start(s, e);
        result += block_write(s, e);
        if (e->final_block)
            bits_align(s, e);
        else
            staging_flush(s, e);
        if (e->write_errors) result += KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, e->write_errors, 0);
        fold_block(s, crc);
        if (e->final_block) break;
    }
    return result;
}
