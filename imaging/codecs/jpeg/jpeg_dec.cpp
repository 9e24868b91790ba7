// The JPEG decoder object: creation, markers and their segments, the table, frame and scan
// headers, clone and delete. The decode driver is in jpeg_dec_driver.cpp.
#include <algorithm>
#include <cstring>

#include "io/io_budget.h"
#include "io/io_context.h"
#include "jpeg_codec.h"
#include "platform/common/byte_order.h"
#include "runtime/dt_array.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// End of stream and a read error look the same to the caller: both give false.
bool read_byte(IO_context* s, uint8_t* out) { return IO_read(s, out, 1) == 1; }

// A null result is passed on, so each caller has to test it before use.
void* alloc_zero(JpegDecoder* d, uint64_t size) {
    void* p = KR_MEMM_ALLOC(d->tag, size);
    if (p) std::memset(p, 0, size);
    return p;
}

int32_t header_error(const char* text) { return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, 0, 0, text); }

// Meant for a >= 0 and b > 0: 17 over 8 is 24 / 8 = 3, and 16 over 8 is 23 / 8 = 2.
int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

// Weighs the memory a frame header asks for against the bytes the stream could hold for it, before
// anything of that size is allocated. It works on the raw segment, ahead of
// JPEG_decoder_sof_parse, so it can't rely on the checks made there.
int32_t JPEG_frame_budget_check(JpegDecoder* d, uint16_t marker, const uint8_t* p, int32_t length) {
    // Fields the frame parse refuses are left to it.
    if (!p || length < 6 || length < 6 + 3 * p[5] || p[5] == 0) return 0;
    const int64_t precision = p[0], lines = load_be16(p + 1), samples = load_be16(p + 3), nf = p[5];
    int64_t hmax = 1, vmax = 1;
    // A lone component counts as 1x1 whatever its header says, in step with
    // JPEG_decoder_sof_parse, which sets its factors to 1.
    for (int64_t i = 0; i < nf; ++i) {
        hmax = std::max<int64_t>(hmax, nf == 1 ? 1 : p[7 + 3 * i] >> 4);
        vmax = std::max<int64_t>(vmax, nf == 1 ? 1 : p[7 + 3 * i] & 15);
    }
    // Each block of each component (each sample in a lossless frame) costs at least one bit.
    int64_t units = 0;
    for (int64_t i = 0; i < nf; ++i) {
        // Factors are not validated yet, so they are held to 1..4 here; the parse refuses the
        // others later.
        const int64_t h = nf == 1 ? 1 : std::clamp<int64_t>(p[7 + 3 * i] >> 4, 1, 4);
        const int64_t v = nf == 1 ? 1 : std::clamp<int64_t>(p[7 + 3 * i] & 15, 1, 4);
        // For 100x50 with factors 2x2, 1x1, 1x1 the first component has 13 * 7 = 91 blocks and the
        // others, at 50x25, have 7 * 4 = 28 each. That makes 147 units, or at least 19 bytes of
        // scan data.
        const int64_t width = ceil_div(samples * h, hmax), height = ceil_div(lines * v, vmax);
        units += marker == JPEG_MARKER_SOF3 ? width * height : ceil_div(width, 8) * ceil_div(height, 8);
    }
    const int64_t sample_bytes = precision > 8 ? 2 : 1;
    int64_t memory = samples * lines * nf * sample_bytes;
    // A progressive frame keeps all its coefficients until the last scan, 128 bytes a block: 147
    // blocks add 18816 bytes to the 15000 of the samples.
    if (marker == JPEG_MARKER_SOF2) memory += units * 64 * static_cast<int64_t>(sizeof(int16_t));
    return IO_alloc_budget_check(memory, ceil_div(units, 8), IO_stream_length_get(d->stream),
                                 JPEG_FRAME_MEMORY_CEILING);
}

// ---- segments -----------------------------------------------------------------------------------

int32_t JPEG_segment_create(KR_memm_tag tag, JpegSegment** out) {
    // On success the caller owns a segment with no data and with offset and length at -1, the
    // length meaning that nothing has been read. On an allocation failure *out is null.
    if (!out) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    auto* s = static_cast<JpegSegment*>(KR_MEMM_ALLOC(tag, sizeof(JpegSegment)));
    if (!s) {
        *out = nullptr;
        return KR_FAIL_TEXT(KR_E_GLOBAL_MEMORY_DEPLETED, tag, 24, "JPEG DECODER: Can not allocate segment");
    }
    *s = JpegSegment{0, -1, -1, nullptr};
    *out = s;
    return 0;
}

// Accepts null and an already cleared pointer, so error paths can call it without a test. The tag
// must be the one the segment and its data were allocated with.
int32_t JPEG_segment_delete(KR_memm_tag tag, JpegSegment** segment) {
    if (!segment || !*segment) return 0;
    if ((*segment)->data) KR_MEMM_FREE(tag, (*segment)->data);
    KR_MEMM_FREE(tag, *segment);
    *segment = nullptr;
    return 0;
}

// The result still belongs to the decoder and dies when another segment with the same marker is
// stored. As segment_store keeps one segment per marker, the first match is the only one.
JpegSegment* JPEG_decoder_segment_find(JpegDecoder* d, uint16_t marker) {
    if (!d || !d->segments) return nullptr;
    int32_t count = 0;
    DT_array_count_get(d->segments, &count);
    for (int32_t i = 0; i < count; ++i) {
        void* item = nullptr;
        if (DT_array_item_get(d->segments, i, &item) == 0 && item && static_cast<JpegSegment*>(item)->marker == marker)
            return static_cast<JpegSegment*>(item);
    }
    return nullptr;
}

namespace {

// Keeps the last segment of each marker: a second one takes the place of the first. On success the
// array owns s; on failure the caller still does and must delete it.
int32_t segment_store(JpegDecoder* d, JpegSegment* s) {
    int32_t count = 0;
    DT_array_count_get(d->segments, &count);
    for (int32_t i = 0; i < count; ++i) {
        void* item = nullptr;
        if (DT_array_item_get(d->segments, i, &item) == 0 && item &&
            static_cast<JpegSegment*>(item)->marker == s->marker) {
            auto* old = static_cast<JpegSegment*>(item);
            // The delete clears only the local copy of the pointer. The array slot holds the freed
            // address until the next call overwrites it, so nothing may come between the two.
            JPEG_segment_delete(d->tag, &old);
            DT_array_item_set(d->segments, i, s);
            return 0;
        }
    }
    if (DT_array_add(d->segments, s, nullptr) != 0) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, d->tag, sizeof(void*));
    return 0;
}

// Reads L - 2 data bytes into the segment. A short read leaves the segment empty (a warning).
int32_t segment_read(JpegDecoder* d, JpegSegment* s, uint16_t length) {
    // The length field has been read by now, so this is the position of the first data byte.
    s->offset = static_cast<int32_t>(IO_tell(d->stream));
    const int32_t n = length - 2;
    // A length of 2 is a valid empty segment: length 0 without data, unlike the -1 of a failed
    // read.
    if (n <= 0) {
        s->length = 0;
        return 0;
    }
    auto* data = static_cast<uint8_t*>(alloc_zero(d, static_cast<uint64_t>(n)));
    if (!data) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, n, d->tag);
    if (IO_read(d->stream, data, n) != n) {
        KR_MEMM_FREE(d->tag, data);
        KR_WARN(KR_E_CANT_READ_HEADER, length, 0, "Unexpected end of file");
        // The -1 makes JPEG_decoder_marker_handle drop the segment yet return success, so a
        // truncated file ends with a warning and not an error.
        s->length = -1;
        return 0;
    }
    s->data = data;
    s->length = n;
    return 0;
}

}  // namespace

// ---- markers --------------------------------------------------------------------------------------

uint16_t JPEG_marker_read(IO_context* stream) {
    // A stream that ends while a marker is sought is reported as an end of image, so callers need
    // no separate case for truncation.
    auto fail = [] {
        KR_WARN(KR_E_CANT_READ_HEADER, 0, 0, "Error reading segment marker");
        return static_cast<uint16_t>(JPEG_MARKER_EOI);
    };
    uint8_t w[2];
    if (IO_read(stream, w, 2) != 2) return fail();
    // The usual case, a marker right where it is expected. FF FF is fill and FF 00 is a stuffed
    // data byte, so both go on to the search.
    if (w[0] == 0xFF && w[1] != 0x00 && w[1] != 0xFF) return static_cast<uint16_t>(0xFF00 | w[1]);
    // Bytes other than 0xFF fill before a marker: data a scan did not account for, or garbage
    // between segments. The marker is still found; the damage is reported.
    int64_t extraneous = w[0] != 0xFF ? 1 : 0;
    uint8_t c = w[1];
    const auto found = [&](uint8_t n) {
        if (extraneous > 0)
            KR_WARN(KR_E_COMPRESSION_ERROR, extraneous, 0xFF00 | n,
                    "Corrupt JPEG data: extraneous bytes before marker");
        return static_cast<uint16_t>(0xFF00 | n);
    };
    // The bytes 12 34 FF D8 give FFD8 with two extraneous bytes reported. FF FF D8 gives FFD8 with
    // none, because repeated FF bytes are legal fill and are not counted.
    for (;;) {
        while (c != 0xFF) {
            ++extraneous;
            if (!read_byte(stream, &c)) return fail();
        }
        uint8_t n = 0;
        if (!read_byte(stream, &n)) return fail();
        while (n == 0xFF)
            if (!read_byte(stream, &n)) return fail();
        if (n != 0x00) return found(n);
        extraneous += 1;  // the stuffed 0xFF
        // The zero goes back into the search as an ordinary byte and is counted there, so a
        // stuffed pair adds two to the count.
        c = n;
    }
}

// Expects the stream just past the marker. Reads or skips one segment, applies the tables that
// must take effect at once, offers it to the callback and stores it. Scan data after an SOS header
// is left in the stream.
int32_t JPEG_decoder_marker_handle(JpegDecoder* d, uint16_t marker, int32_t skip) {
    // These markers stand alone with no length field; reading one would swallow the first two
    // bytes of what follows. The callback gets -1 for offset and length, and its keep answer has
    // no effect.
    if (marker == 0xFF01 || (marker >= JPEG_MARKER_RST0 && marker <= JPEG_MARKER_EOI)) {
        if (!skip && d->marker_cb) {
            int32_t keep = 1;
            const int32_t r = d->marker_cb(d->user, marker, -1, -1, nullptr, d, &keep);
            if (r != 0) return r;
        }
        return 0;
    }
    // The refusals come before skip is looked at, so such a stream fails even when its segments
    // are only being passed over.
    if (marker == JPEG_MARKER_DAC)
        return KR_FAIL_TEXT(KR_E_NOT_IMPLEMENTED, 65484, 0, "JPEG arithmetic coding is not supported.");
    if (marker == JPEG_MARKER_SOF5 || marker == JPEG_MARKER_SOF7 ||
        (marker >= JPEG_MARKER_SOF9 && marker <= JPEG_MARKER_SOF11) ||
        (marker >= JPEG_MARKER_SOF13 && marker <= JPEG_MARKER_SOF15) || marker == JPEG_MARKER_DHP)
        return KR_FAIL(KR_E_NOT_IMPLEMENTED, marker, 0);

    uint8_t lw[2];
    if (IO_read(d->stream, lw, 2) != 2) {
        KR_WARN(KR_E_CANT_READ_HEADER, 0, 0, "Unexpected end of file");
        return 0;
    }
    const uint16_t length = load_be16(lw);
    // The length counts its own two bytes. A smaller value would make the data size negative and
    // the seek below would go backwards.
    if (length < 2) return KR_FAIL(KR_E_INVALID_FILE_HEADER, marker, length);
    const bool kept_kind = (marker >= JPEG_MARKER_SOF0 && marker <= JPEG_MARKER_DHT) ||
                           (marker >= JPEG_MARKER_SOS && marker <= JPEG_MARKER_DRI) ||
                           (marker >= JPEG_MARKER_APP0 && marker <= JPEG_MARKER_APP15) || marker == JPEG_MARKER_COM;
    if (!kept_kind || skip) {
        IO_seek(d->stream, length - 2, 1);
        return 0;
    }

    JpegSegment* s = nullptr;
    int32_t r = JPEG_segment_create(d->tag, &s);
    if (r != 0) return r;
    s->marker = marker;
    r = segment_read(d, s, length);
    if (r != 0 || s->length < 0) {
        JPEG_segment_delete(d->tag, &s);
        return r;
    }
    // The check has to precede the parse, because parsing SOF2 allocates the coefficient buffers.
    if (marker >= JPEG_MARKER_SOF0 && marker <= JPEG_MARKER_SOF3)
        r = JPEG_frame_budget_check(d, marker, s->data, s->length);
    // Tables are taken over as they arrive: a file may redefine them between scans, and
    // segment_store keeps only the last segment of each marker.
    if (r == 0 && (marker == JPEG_MARKER_SOF2 || marker == JPEG_MARKER_DHT || marker == JPEG_MARKER_DQT))
        r = JPEG_decoder_segment_parse(d, s);
    int32_t keep = 1;
    // The callback runs after the parse, so clearing keep drops the stored segment but not the
    // tables it has set. The data pointer is then freed below, so a callback that wants the bytes
    // later must copy them.
    if (r == 0 && d->marker_cb) r = d->marker_cb(d->user, marker, s->offset, s->length, s->data, d, &keep);
    if (r == 0 && keep) {
        r = segment_store(d, s);
        // The array owns the segment now. All other ways out, including keep = 0 with a result of
        // 0, reach the delete below.
        if (r == 0) return 0;
    }
    JPEG_segment_delete(d->tag, &s);
    return r;
}

// The marker is handed out even when handling it failed, so the caller can tell which one the
// error belongs to.
int32_t JPEG_decoder_marker_next(JpegDecoder* d, int32_t skip, uint16_t* marker) {
    if (!d || !marker) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    const uint16_t m = JPEG_marker_read(d->stream);
    const int32_t r = JPEG_decoder_marker_handle(d, m, skip);
    *marker = m;
    return r;
}

// ---- tables -------------------------------------------------------------------------------------

int32_t JPEG_huffman_table_build(JpegHuffmanTable* t, const uint8_t* counts, const uint8_t* values, bool ac) {
    // Builds canonical codes, then three tables indexed by the next 11 bits of the stream, each
    // made from the one before: symbol lookup, symbol with its extra bits, and pairs of symbols.
    // Clearing everything first matters, since a zero entry means "not available" in the last two.
    std::memset(t, 0, sizeof(*t));
    std::memcpy(t->counts, counts, 16);
    int32_t total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (total > 256) return KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, total, 0);
    for (int i = 0; i < total; ++i) t->values[i] = values[i];
    // Codes count up within a length and are doubled when moving to the next. With counts 0, 1, 5
    // the 2-bit code is 0 and the 3-bit codes run from (0 + 1) * 2 = 2 to 6.
    int32_t code = 0;
    int32_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int32_t n = counts[len - 1];
        if (n) {
            t->first_index[len] = static_cast<int16_t>(k);
            t->first_code[len] = code;
            code += n;
            k += n;
            t->last_code[len] = code - 1;
            // A code may not reach 2^len: such counts describe no prefix code.
            if (code > (1 << len)) return KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, len, code);
        } else {
            t->first_index[len] = static_cast<int16_t>(k);
            t->first_code[len] = code;
            // No code is as small as -1, so a comparison against this length can't match.
            t->last_code[len] = -1;
        }
        code <<= 1;
    }
    t->last_code[17] = -1;
    // 0xFF marks bit patterns that start no code of 11 bits or fewer; those codes need the
    // first_code and last_code arrays.
    std::memset(t->lookup, 0xFF, sizeof(t->lookup));
    k = 0;
    code = 0;
    for (int len = 1; len <= 11; ++len) {
        for (int i = 0; i < counts[len - 1]; ++i, ++k, ++code) {
            // A short code owns every index that begins with it: the 3-bit code 2 fills 256
            // entries from 512 to 767. The check against 2^len above keeps these ranges inside the
            // 2048 entries.
            const int32_t start = code << (11 - len);
            const int32_t fill = 1 << (11 - len);
            for (int j = 0; j < fill; ++j) {
                t->lookup[start + j] = static_cast<uint8_t>(len);
                t->lookup_symbol[start + j] = t->values[k];
            }
        }
        code <<= 1;
    }
    for (int look = 0; look < 2048; ++look) {
        const int32_t len = t->lookup[look];
        if (len == 0xFF) continue;
        const int32_t symbol = t->lookup_symbol[look];
        const int32_t size = symbol & 15;
        // When the extra bits reach past the 11 that are known, the entry stays zero and can't be
        // used. A usable entry has a code length of at least 1, so its low byte is never zero.
        if (len + size > 11) continue;
        int32_t value = 0;
        if (size) {
            const int32_t v = (look >> (11 - len - size)) & ((1 << size) - 1);
            // Extra bits whose top bit is 0 stand for negative values: with size 3, the bits 010
            // give 2 - 8 + 1 = -5, while 101 stays 5.
            value = v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
        }
        // The end of block carries a run of 64: it takes any position past the block's end.
        const uint32_t run = symbol == 0 ? 64 | JPEG_FAST_END_OF_BLOCK >> 8 : static_cast<uint32_t>(symbol >> 4);
        // Packs the bits used into the low byte, the run and the end-of-block flag into the
        // second, and the value into the upper 16 bits in two's complement.
        t->fast[look] = static_cast<uint32_t>(len + size) | run << 8 | static_cast<uint32_t>(value) << 16;
    }
    // Only the sequential AC loop reads symbol pairs; DC tables leave them unbuilt.
    if (!ac) return 0;
    for (int look = 0; look < 2048; ++look) {
        const uint32_t first = t->fast[look];
        const uint32_t used = first & 0xFF;
        if (used == 0) continue;
        // Starts as a pair with no second symbol: the low half is the first entry, bits 32 to 39
        // repeat its bit count, the step count in bits 40 to 47 is zero and the top 16 bits repeat
        // its value.
        uint64_t e = uint64_t{first} | uint64_t{used} << 32 | uint64_t{first >> 16} << 48;
        // A second symbol decoded from what follows the first in the 11 bits (the bits shifted in
        // below them are not data, so its code and extra bits must end before them).
        const uint32_t second = t->fast[(look << used) & 2047];
        const uint32_t used2 = second & 0xFF;
        // Nothing in the block follows an end of block, so such a symbol is not paired.
        if (!(first & JPEG_FAST_END_OF_BLOCK) && used2 != 0 && used + used2 <= 11) {
            // A coefficient moves the position by its run of zeros plus one. An end of block gets
            // 64 with the top bit set, which no ordinary step count of 1 to 16 can equal.
            const uint32_t steps = second & JPEG_FAST_END_OF_BLOCK ? 64 | 0x80 : 1 + ((second >> 8) & 0x7F);
            // The low byte now covers both symbols while bits 32 to 39 still hold the first alone:
            // codes using 4 and 5 bits give 9 and 4.
            e = (e & 0xFFFFFFFFFFFFFF00u) | (used + used2);
            e = (e & 0x0000FFFFFFFFFFFFu) | uint64_t{steps} << 40 | uint64_t{second >> 16} << 48;
        }
        t->pair[look] = e;
    }
    return 0;
}

namespace {

// Tables are collected locally and installed only when the whole segment parsed, so a damaged one
// leaves the decoder's tables as they were. Entries stay in the order of the file.
int32_t dqt_parse(JpegDecoder* d, const uint8_t* p, int32_t n) {
    int32_t* tables[4] = {};
    int32_t result = 0;
    int32_t pos = 0;
    // A table takes at least 65 bytes with its descriptor, so a shorter tail is ignored without an
    // error.
    while (n - pos > 64) {
        const uint8_t pt = p[pos++];
        const int32_t tq = pt & 15, pq = pt >> 4;
        if (tq > 3) {
            result = KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_DESCRIPTOR, tq, 0);
            break;
        }
        if (pq > 1) {
            result = KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_PRECISION, pq, 0);
            break;
        }
        const int32_t need = pq ? 128 : 64;
        // Can fail only for 16-bit entries: the loop condition has already assured the 64 bytes of
        // an 8-bit table.
        if (n - pos < need) {
            result = KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_DESCRIPTOR, tq, n - pos);
            break;
        }
        auto* t = static_cast<int32_t*>(KR_MEMM_ALLOC(d->tag, 64 * sizeof(int32_t)));
        if (!t) {
            result = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 256, d->tag);
            break;
        }
        for (int i = 0; i < 64; ++i) t[i] = pq ? load_be16(p + pos + 2 * i) : p[pos + i];
        pos += need;
        // When a segment defines the same table twice the later one wins; dht_parse refuses that
        // case.
        if (tables[tq]) KR_MEMM_FREE(d->tag, tables[tq]);
        tables[tq] = t;
    }
    for (int i = 0; i < 4; ++i) {
        if (!tables[i]) continue;
        if (result != 0) {
            KR_MEMM_FREE(d->tag, tables[i]);
            continue;
        }
        if (d->quant[i]) KR_MEMM_FREE(d->tag, d->quant[i]);
        d->quant[i] = tables[i];
        // Back to the value set at creation, since the table behind this slot has changed.
        d->prepared[i] = -1;
        // The count is the highest index plus one, not the number of tables: table 2 alone gives
        // 3, with slots 0 and 1 still null.
        if (static_cast<uint32_t>(i) + 1 > d->quant_count) d->quant_count = i + 1;
    }
    return result;
}

// Works like dqt_parse: all tables of the segment are built first and replace the old ones only if
// every one is valid.
int32_t dht_parse(JpegDecoder* d, const uint8_t* p, int32_t n) {
    JpegHuffmanTable* tables[8] = {};  // 0..3 DC, 4..7 AC
    int32_t result = 0;
    int32_t pos = 0;
    while (pos < n) {
        const uint8_t tc = p[pos++];
        // The high four bits give the class, 0 for DC and 1 for AC, and the low four the index 0
        // to 3. A descriptor of 17 is AC table 1 and goes to slot 5.
        if (!((tc <= 3) || (tc >= 16 && tc <= 19))) {
            result = KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE_DESCRIPTOR, tc, 0);
            break;
        }
        const int32_t slot = tc >= 16 ? 4 + (tc - 16) : tc;
        if (tables[slot]) {
            result = KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, tc, 0);
            break;
        }
        if (n - pos < 16) {
            result = KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, tc, n - pos);
            break;
        }
        int32_t total = 0;
        for (int i = 0; i < 16; ++i) total += p[pos + i];
        if (total > 256) {
            result = KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, total, 0);
            break;
        }
        if (n - pos - 16 < total) {
            result = KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, total, n - pos - 16);
            break;
        }
        auto* t = static_cast<JpegHuffmanTable*>(KR_MEMM_ALLOC(d->tag, sizeof(JpegHuffmanTable)));
        if (!t) {
            result = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, sizeof(JpegHuffmanTable), d->tag);
            break;
        }
        // Entered before the build, so that the loop at the end frees the table if the build
        // fails.
        tables[slot] = t;
        result = JPEG_huffman_table_build(t, p + pos, p + pos + 16, slot >= 4);
        if (result != 0) break;
        pos += 16 + total;
    }
    for (int i = 0; i < 8; ++i) {
        if (!tables[i]) continue;
        if (result != 0) {
            KR_MEMM_FREE(d->tag, tables[i]);
            continue;
        }
        JpegHuffmanTable** target = i < 4 ? &d->dc[i] : &d->ac[i - 4];
        // Scan components hold plain pointers to these tables. After a DHT segment the scan header
        // has to be parsed again before those pointers are used.
        if (*target) KR_MEMM_FREE(d->tag, *target);
        *target = tables[i];
        uint32_t& count = i < 4 ? d->dc_count : d->ac_count;
        const uint32_t index = static_cast<uint32_t>(i < 4 ? i : i - 4);
        if (index + 1 > count) count = index + 1;
    }
    return result;
}

}  // namespace

// A segment whose data was never read is passed over with success. An empty one goes on to its
// parser with length 0.
int32_t JPEG_decoder_segment_parse(JpegDecoder* d, JpegSegment* s) {
    if (!s->data && s->length != 0) return 0;
    switch (s->marker) {
        case JPEG_MARKER_DQT: return dqt_parse(d, s->data, s->length);
        case JPEG_MARKER_DHT: return dht_parse(d, s->data, s->length);
        case JPEG_MARKER_SOF2: {
            JpegFrame frame{};
            JpegFrameComponent comps[JPEG_MAX_COMPONENTS];
            frame.components = comps;
            // Has to be set before the header parse, which picks the allowed precisions by
            // process. The frame and its components live on the stack here and serve only to size
            // the coefficient buffers.
            d->process = JPEG_PROCESS_PROGRESSIVE;
            int32_t r = JPEG_decoder_sof_parse(d, s, &frame);
            if (r == 0) r = JPEG_decoder_coefficient_buffers_create(d, &frame);
            return r;
        }
        default: return 0;
    }
}

// For a caller that has already read the descriptor byte. Values below 16 mean 8-bit entries, 65
// bytes in all; others read 129, and dqt_parse then rejects a descriptor it can't accept.
int32_t JPEG_decoder_segment_alloc(JpegDecoder* d, IO_context* stream, uint8_t table_byte) {
    if (!d || !stream) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    const int32_t size = table_byte < 16 ? 65 : 129;
    uint8_t buf[129];
    buf[0] = table_byte;
    const int32_t got = IO_read(stream, buf + 1, size - 1);
    if (got != size - 1) return KR_FAIL(KR_E_CANT_READ_HEADER, got, 64);
    return dqt_parse(d, buf, size);
}

// The index has the form of a DHT descriptor, 0 to 3 for DC and 16 to 19 for AC. The segment is
// put together in a local buffer so that dht_parse does the validation and the replacement.
int32_t JPEG_decoder_huffman_table_set(JpegDecoder* d, IO_context* stream, int32_t index) {
    if (!d || !stream) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (!((index >= 0 && index <= 3) || (index >= 16 && index <= 19)))
        return KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE_DESCRIPTOR, index, 0);
    uint8_t buf[1 + 16 + 256];
    buf[0] = static_cast<uint8_t>(index);
    const int32_t got = IO_read(stream, buf + 1, 16);
    if (got != 16) return KR_FAIL(KR_E_CANT_READ_HEADER, got, 16);
    int32_t total = 0;
    for (int i = 0; i < 16; ++i) total += buf[1 + i];
    // Must come before the next read, as the buffer has room for 256 values only.
    if (total > 256) return KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE, total, 0);
    const int32_t got2 = IO_read(stream, buf + 17, total);
    if (got2 != total) return KR_FAIL(KR_E_CANT_READ_HEADER, got2, total);
    return dht_parse(d, buf, 17 + total);
}

// ---- frame and scan headers ---------------------------------------------------------------------

int32_t JPEG_decoder_sof_parse(JpegDecoder* d, const JpegSegment* s, JpegFrame* f) {
    // The caller provides f->components with room for JPEG_MAX_COMPONENTS entries and sets
    // d->process first. On an error some components may be filled in already, while the size,
    // precision and count of f are untouched.
    const uint8_t* p = s->data;
    if (!p || s->length < 6) return header_error("Valid JPEG frame header is not present");
    int32_t precision = p[0];
    const int32_t lines = load_be16(p + 1);
    const int32_t samples = load_be16(p + 3);
    const int32_t nf = p[5];
    if (nf < 1 || nf > JPEG_MAX_COMPONENTS || s->length < 6 + 3 * nf)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, nf, s->length, "Unsupported number of JPEG components");
    if (d->process != JPEG_PROCESS_LOSSLESS && precision == 16) {
        KR_WARN(KR_E_4750, 16, 16, "Precision of 16 is not allowed in JPEG Lossy, reading as 8");
        precision = 8;
    }
    const bool precision_ok =
        d->process == JPEG_PROCESS_LOSSLESS ? (precision >= 2 && precision <= 16) : (precision == 8 || precision == 12);
    if (!precision_ok) return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, precision, 0, "Unsupported JPEG sample precision");
    // The standard lets a line count of zero mean that the height follows after the first scan;
    // that form is refused here.
    if (lines == 0 || samples == 0)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, samples, lines, "JPEG image has no size");
    for (int i = 0; i < nf; ++i) {
        const uint8_t* c = p + 6 + 3 * i;
        JpegFrameComponent& fc = f->components[i];
        fc.id = c[0];
        fc.h = c[1] >> 4;
        fc.v = c[1] & 15;
        fc.tq = c[2];
        if (fc.h == 0 || fc.v == 0) return KR_FAIL(KR_E_COMPRESSION_ERROR, fc.h, fc.v);
        if (fc.h > 4 || fc.v > 4)
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, fc.h, fc.v, "Unsupported JPEG sampling factors");
        if (fc.tq > 3) return KR_FAIL(KR_E_INVALID_QUANTIZATION_TABLE_DESCRIPTOR, fc.tq, 0);
        // One component has nothing to be subsampled against, so a grey image marked 2x2 is
        // decoded as 1x1. The range checks above still apply to the factors in the file.
        if (nf == 1) fc.h = fc.v = 1;
    }
    f->precision = precision;
    f->lines = lines;
    f->samples_per_line = samples;
    f->component_count = nf;
    return 0;
}

// Fills the scan part of a frame that JPEG_decoder_sof_parse has completed, and links each scan
// component to its frame entry and Huffman tables. The tables must be loaded beforehand, because
// their pointers are taken here.
int32_t JPEG_decoder_sos_parse(JpegDecoder* d, const JpegSegment* s, JpegFrame* f, int32_t process) {
    if (!s || s->marker != JPEG_MARKER_SOS || !f || !f->states)
        return KR_FAIL(KR_E_INCOMING_PARAMETER_INVALID_4880, 0, 0);
    const uint8_t* p = s->data;
    if (!p || s->length < 1) return header_error("Valid JPEG frame header is not present");
    const int32_t ns = p[0];
    if (ns < 1 || ns > JPEG_MAX_COMPONENTS || ns > f->component_count || s->length < 1 + 2 * ns + 3)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, ns, f->component_count, "Invalid JPEG scan header");
    const int32_t nf = f->component_count;
    int32_t min_scan = 256, min_frame = 256;
    for (int i = 0; i < ns; ++i) min_scan = std::min<int32_t>(min_scan, p[1 + 2 * i]);
    for (int i = 0; i < nf; ++i) min_frame = std::min(min_frame, f->components[i].id);
    int32_t blocks = 0;
    for (int i = 0; i < ns; ++i) {
        JpegScanComponent& sc = f->scan_components[i];
        sc.selector = p[1 + 2 * i];
        sc.td = p[2 + 2 * i] >> 4;
        sc.ta = p[2 + 2 * i] & 15;
        if (sc.td > 3 || sc.ta > 3) return KR_FAIL(KR_E_INVALID_HUFFMAN_TABLE_DESCRIPTOR, sc.td, sc.ta);
        int32_t match = -1;
        for (int j = 0; j < nf && match < 0; ++j) {
            // When the scan names all components, identifiers are compared by their distance from
            // the lowest, so a scan using 0, 1, 2 matches a frame using 1, 2, 3. A partial scan
            // has no such reference and needs exact matches.
            const bool same = ns == nf ? (sc.selector - min_scan == f->components[j].id - min_frame)
                                       : sc.selector == f->components[j].id;
            if (same) match = j;
        }
        if (match < 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, nf);
        // Entries below i were filled by earlier rounds, so this compares only against components
        // of the same scan.
        for (int k = 0; k < i; ++k)
            if (f->states[k].frame_index == match)
                return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, i, nf, "JPEG scan names a component twice");
        JpegComponent& c = f->states[i];
        c = JpegComponent{};
        c.frame_index = match;
        // A missing table gives a null pointer and no error, because not every scan needs both
        // kinds: a progressive DC scan uses no AC table.
        c.dc_table = static_cast<uint32_t>(sc.td) < d->dc_count ? d->dc[sc.td] : nullptr;
        c.ac_table = static_cast<uint32_t>(sc.ta) < d->ac_count ? d->ac[sc.ta] : nullptr;
        c.h = f->components[match].h;
        c.v = f->components[match].v;
        c.quant_index = f->components[match].tq;
        blocks += c.h * c.v;
    }
    // The standard allows ten blocks in an interleaved unit; factors 2x2, 1x1, 1x1 make 4 + 1 + 1
    // = 6. A scan of one component is not interleaved and is exempt.
    if (ns > 1 && blocks > 10)
        return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, blocks, 10, "Too many blocks in a JPEG MCU");
    const uint8_t* q = p + 1 + 2 * ns;
    f->scan_component_count = ns;
    f->scan_component_count_copy = ns;
    f->ss = q[0];
    f->se = q[1];
    f->ah = q[2] >> 4;
    f->al = q[2] & 15;
    if (process == JPEG_PROCESS_PROGRESSIVE) {
        const bool dc = f->ss == 0;
        // A DC scan must cover position 0 alone, and an AC scan must have a single component: 1 to
        // 5 with one component passes, 0 to 5 does not.
        const bool ok = f->se <= 63 && f->ss <= f->se && (dc ? f->se == 0 : ns == 1) && f->ah <= 13 && f->al <= 13;
        if (!ok)
            return KR_FAIL_TEXT(KR_E_INVALID_FILE_HEADER, f->ss, f->se, "Invalid progressive JPEG scan parameters");
    }
    int32_t max_h = 0, max_v = 0;
    if (process == JPEG_PROCESS_LOSSLESS) {
        for (int i = 0; i < ns; ++i) {
            max_h = std::max(max_h, f->states[i].h);
            max_v = std::max(max_v, f->states[i].v);
        }
    } else {
        // Taken over the whole frame, since a scan may leave out the largest component: a 1x1
        // component scanned alone in a 2x2 frame is still half the size each way.
        for (int i = 0; i < nf; ++i) {
            max_h = std::max(max_h, f->components[i].h);
            max_v = std::max(max_v, f->components[i].v);
        }
    }
    if (ns == 1) {
        JpegComponent& c = f->states[0];
        if (process == JPEG_PROCESS_PROGRESSIVE) {
            // A component at the frame's maximum becomes 1 of 1, one block per unit. A smaller one
            // keeps its factors, such as 1 of 2, so its ratio to the full size is not lost.
            if (c.h == max_h) c.h = max_h = 1;
            if (c.v == max_v) c.v = max_v = 1;
        } else if (process == JPEG_PROCESS_LOSSLESS && (c.h > 1 || c.v > 1)) {
            c.h = c.v = 1;
            max_h = max_v = 1;
        }
        // A sequential scan of one component of several keeps the frame's factors: the scan
        // walks that component's own block grid (JPEG_decoder_sequential_scan).
    }
    if (max_h == 0 || max_v == 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, max_h, max_v);
    d->max_h = static_cast<uint8_t>(max_h);
    d->max_v = static_cast<uint8_t>(max_v);
    return 0;
}

// ---- object -------------------------------------------------------------------------------------

void JPEG_decoder_data_short(JpegDecoder* d, int64_t row, const char* text, bool force) {
    // Negative rows are raised to 0, because -1 in short_row means that no data was missing.
    row = std::max<int64_t>(row, 0);
    const bool first = d->short_row < 0;
    if (first || row < d->short_row) d->short_row = row;
    // short_row ends up as the lowest row reported, but the warning appears only for the first
    // report unless force is set, so one break doesn't flood the log.
    if (first || force) KR_WARN(KR_E_CANT_READ_PIXEL_DATA, row, d->out_height, text);
}

// The stream is borrowed and is not closed by the delete. *out stays null unless everything
// succeeded.
int32_t JPEG_decoder_create(JpegDecoder** out, IO_context* stream, void* user, JpegMarkerCallback marker_cb,
                            const JfifControlBlock* controls) {
    if (!out) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    *out = nullptr;
    // Every allocation of the decoder carries this tag, which lets JPEG_decoder_delete release
    // them together.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* d = static_cast<JpegDecoder*>(KR_MEMM_ALLOC(tag, sizeof(JpegDecoder)));
    if (!d) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, tag, sizeof(JpegDecoder));
    std::memset(static_cast<void*>(d), 0, sizeof(JpegDecoder));
    d->tag = tag;
    d->marker_cb = marker_cb;
    d->stream = stream;
    d->user = user;
    d->process = JPEG_PROCESS_NONE;
    d->coef_owned = 1;
    d->short_row = -1;
    for (int i = 0; i < 4; ++i) d->prepared[i] = -1;
    if (stream) IO_byte_order_set(stream, IO_BYTE_ORDER_MM);
    int32_t r = DT_array_create(tag, &d->segments, 100, 0, nullptr);
    int32_t v = 0;
    // Each step runs only while r is 0, so the first failure skips the rest and is the one
    // returned.
    if (r == 0 && (r = JPG_control_value_get(controls, "OLD_LOSSLESS_READ", &v)) == 0)
        d->old_lossless_read = static_cast<uint32_t>(v);
    // The inverse transforms exist for 1, 1/2, 1/4 and 1/8 only; any other denominator, such as 3,
    // falls back to full size.
    if (r == 0 && (r = JPG_control_value_get(controls, "LOAD_SCALE_DENOM", &v)) == 0)
        d->scale_denom = (v == 1 || v == 2 || v == 4 || v == 8) ? static_cast<uint32_t>(v) : 1;
    if (r == 0 && (r = JPG_control_value_get(controls, "CALLER_ID", &v)) == 0) d->caller_id = static_cast<uint32_t>(v);
    if (r == 0 && (r = JPG_control_value_get(controls, "LOAD_SAVE_DCT", &v)) == 0) d->raw_mode = v != 0;
    if (r != 0) {
        JPEG_decoder_delete(&d);
        // Failures always leave as negative numbers, even if a helper returned a positive code.
        return r < 0 ? r : -1000;
    }
    *out = d;
    return 0;
}

// Copies the tables and segments but shares the stream and the coefficient buffers, so the source
// has to outlive the clone. Scale and raw mode come from the controls given here, not from the
// source.
int32_t JPEG_decoder_clone(JpegDecoder* src, JpegDecoder** out, void* user, JpegMarkerCallback marker_cb,
                           const JfifControlBlock* controls) {
    if (!src || !out) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    *out = nullptr;
    JpegDecoder* d = nullptr;
    int32_t r = JPEG_decoder_create(&d, src->stream, user, marker_cb, controls);
    if (r != 0) return r;
    d->restart_preset = src->restart_preset;
    d->old_lossless_read = src->old_lossless_read;
    d->process = src->process;
    d->coef = src->coef;
    d->coef_count = src->coef_count;
    // Keeps JPEG_decoder_delete from freeing buffers that belong to the source.
    d->coef_owned = 0;
    for (int i = 0; i < 4 && r == 0; ++i) {
        if (src->quant[i]) {
            d->quant[i] = static_cast<int32_t*>(KR_MEMM_ALLOC(d->tag, 64 * sizeof(int32_t)));
            if (!d->quant[i])
                r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, d->tag, 256);
            else
                std::memcpy(d->quant[i], src->quant[i], 64 * sizeof(int32_t));
        }
        for (int k = 0; k < 2 && r == 0; ++k) {
            JpegHuffmanTable* s = k ? src->ac[i] : src->dc[i];
            if (!s) continue;
            auto* t = static_cast<JpegHuffmanTable*>(KR_MEMM_ALLOC(d->tag, sizeof(JpegHuffmanTable)));
            if (!t)
                r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, d->tag, sizeof(JpegHuffmanTable));
            else {
                std::memcpy(t, s, sizeof(*t));
                (k ? d->ac[i] : d->dc[i]) = t;
            }
        }
    }
    d->quant_count = src->quant_count;
    d->dc_count = src->dc_count;
    d->ac_count = src->ac_count;
    int32_t count = 0;
    DT_array_count_get(src->segments, &count);
    for (int32_t i = 0; i < count && r == 0; ++i) {
        void* item = nullptr;
        DT_array_item_get(src->segments, i, &item);
        auto* s = static_cast<JpegSegment*>(item);
        if (!s) continue;
        JpegSegment* c = nullptr;
        r = JPEG_segment_create(d->tag, &c);
        if (r != 0) break;
        *c = *s;
        // The structure copy above also copied the source's data pointer. It has to go before any
        // path that deletes c, or the source's bytes would be freed.
        c->data = nullptr;
        if (s->data && s->length > 0) {
            c->data = static_cast<uint8_t*>(KR_MEMM_ALLOC(d->tag, static_cast<uint64_t>(s->length)));
            if (!c->data) {
                r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, d->tag, s->length);
                // Not yet in the array, so the decoder's delete below would not find it.
                JPEG_segment_delete(d->tag, &c);
                break;
            }
            std::memcpy(c->data, s->data, static_cast<size_t>(s->length));
        }
        if (DT_array_add(d->segments, c, nullptr) != 0) {
            r = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, d->tag, sizeof(void*));
            JPEG_segment_delete(d->tag, &c);
        }
    }
    if (r != 0) {
        // Releases whatever was copied so far; entries not reached are still null from the
        // creation.
        JPEG_decoder_delete(&d);
        return r;
    }
    *out = d;
    return 0;
}

// Unlike JPEG_segment_delete, this reports a null pointer as an error. It also serves half-built
// decoders from a failed create or clone, hence the test for the segment array.
int32_t JPEG_decoder_delete(JpegDecoder** dp) {
    if (!dp || !*dp) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    JpegDecoder* d = *dp;
    // Saved first, because the structure is wiped and freed before the tag is used for the last
    // time.
    const KR_memm_tag tag = d->tag;
    if (d->segments) {
        int32_t count = 0;
        DT_array_count_get(d->segments, &count);
        for (int32_t i = 0; i < count; ++i) {
            void* item = nullptr;
            DT_array_item_get(d->segments, i, &item);
            auto* s = static_cast<JpegSegment*>(item);
            JPEG_segment_delete(tag, &s);
        }
        DT_array_destroy(d->segments);
    }
    if (d->coef_owned) JPEG_decoder_coefficient_buffers_free(d);
    std::memset(static_cast<void*>(d), 0, sizeof(JpegDecoder));
    KR_MEMM_FREE(tag, d);
    // Sweeps up what is still allocated under the tag, such as the quantization and Huffman
    // tables, which are not freed one by one.
    KR_memm_free_all(tag, __FILE__, __LINE__);
    *dp = nullptr;
    return 0;
}
