// Maker notes of camera files: white balance, black levels, offsets and previews that each maker
// keeps in a directory of its own layout inside the EXIF directory. Every value is read at its
// position in the stream and checked against the tag's count and the table it indexes.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "dcraw_dir.h"

namespace {

// Four 16-bit values of a tag's data from byte `at` (false when they do not fit its count).
bool four_words(const dc_dir& d, const TIF_ENTRY* e, int64_t at, uint16_t out[4]) {
    // The count is widened to 64 bits before the multiplication, so a huge count cannot wrap and
    // pass the range test. For a 16-bit type with count 4 there are 8 bytes: `at` 0 fits and `at`
    // 2 is refused. A failed read may leave `out` partly filled, so callers use it only when the
    // result is true.
    const int64_t bytes = int64_t{e->count} * TIF_type_size_get(e->type);
    if (at < 0 || at + 8 > bytes || !dc_seek(d.io, d.value_position(e) + at)) return false;
    bool ok = true;
    for (int i = 0; i < 4; ++i) out[i] = dc_get2(d.io, &ok);
    return ok;
}

// The value of an entry found by reading the directory's entries in the raw (0 when absent).
uint32_t raw_entry(const dc_dir& d, uint16_t number) { return ifd_tag_value_peek(d.io, d.position, number); }

// Tag 4 gives the white balance setting and tag 41 the table of multipliers. The setting picks a
// 32-byte entry after an 8-byte head, and nothing is stored unless all four values were read.
void canon_g9_white_balance(const dc_dir& d, DCRaw_state* s) {
    int64_t w = 0;
    if (const TIF_ENTRY* e = d.find(4); e && e->count >= 27 && e->count <= 34)
        w = (d.value(e, 6) << 16) | d.value(e, 7);
    // Words 6 and 7 form one 32-bit number, so a non-zero word 6 puts it beyond the digit table
    // and entry 0 is used. The same happens when tag 4 is absent or has another length.
    const TIF_ENTRY* e = d.find(41);
    if (!e) return;
    static const char kDigits[] = "012347800000005896";
    // The string maps settings 0 to 17 to entry numbers, one digit each. Setting 5 gives '7',
    // entry 7, so the values start at byte 8 + 32 * 7 = 232 and the tag needs a count of at least
    // 248.
    const int32_t entry = w >= 0 && w <= 17 ? kDigits[w] - '0' : 0;
    const int64_t at = 8 + 32 * int64_t{entry};
    if (at + 16 > e->count || !dc_seek(d.io, d.value_position(e) + at)) return;
    bool ok = true;
    uint32_t v[4];
    for (uint32_t& x : v) x = dc_get4(d.io, &ok);
    if (!ok) return;
    // The table holds its first two values in the opposite order to the state's, so slots 1 and 0
    // are crossed here.
    s->camera_multipliers[1] = v[0];
    s->camera_multipliers[0] = v[1];
    s->camera_multipliers[2] = v[2];
    s->camera_multipliers[3] = v[3];
}

// Tag 151: the Nikon colour balance. The enciphered kinds need the maker's two 256-byte tables;
// without them the balance of those files is left alone.
int32_t nikon_color_balance(const dc_dir& d, const TIF_ENTRY* e, DCRaw_state* s) {
    IO_context* io = d.io;
    bool ok = true;
    // Offsets are bytes from the start of the tag's data. A word that does not fit the count reads
    // as 0, which becomes a scale of 0 rather than an error.
    auto word_at = [&](int64_t at) -> double {
        if (at + 2 > e->count || !dc_seek(io, d.value_position(e) + at)) return 0;
        return dc_get2(io, &ok);
    };
    // Here each scale is a single word in 1/256 units: 384 gives 1.5. The two models below store a
    // pair of words per colour and need a quotient.
    if (dc_same(s->model, "NIKON D100 ")) {
        s->red_scale = word_at(72) / 256.0;
        s->blue_scale = word_at(74) / 256.0;
        return 0;
    }
    // A zero or out-of-range divisor gives 0, so there is no division by zero. Words 512 and 256
    // give 2.0.
    auto ratio = [&](int64_t a, int64_t b) {
        const double y = word_at(b);
        return y != 0 ? word_at(a) / y : 0.0;
    };
    if (dc_same(s->model, "NIKON D2H")) {
        s->red_scale = ratio(10, 12);
        s->blue_scale = ratio(16, 14);
        return 0;
    }
    if (dc_starts(s->model, "NIKON D70")) {
        s->red_scale = ratio(20, 22);
        s->blue_scale = ratio(24, 26);
        return 0;
    }
    char version[5] = {};
    if (e->count < 4 || !dc_seek(io, d.value_position(e)) || IO_read(io, version, 4) != 4) return 0;
    // The four characters are read as hexadecimal digits, first one highest, and any other
    // character counts as 0: "0205" becomes 0x205. Only 0x200 to 0x2FF goes on to the length
    // check.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = version[i];
        const int digit = c >= '0' && c <= '9'
                              ? c - '0'
                              : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0));
        v = v << 4 | static_cast<uint32_t>(digit);
    }
    if (v < 0x200 || v > 0x2FF) return 0;
    const int64_t start = v == 0x205 ? 4 : 284;
    if (start > e->count) return DCRAW_ERR(KR_E_CANT_READ_FILE, start, e->count);
    // The block stays enciphered: the cipher tables are not part of this library (README.md).
    return 0;
}

// Up to 16 levels fill a pattern of two rows: 4 values make it 2 by 2, 16 make it 2 by 8. A single
// value gives a 1 by 1 pattern, one level for the whole image.
void black_levels_16(const dc_dir& d, const TIF_ENTRY* e, DCRaw_state* s) {
    const uint32_t n = std::min<uint32_t>(e->count, 16);
    for (uint32_t i = 0; i < n; ++i) s->black_sums[i] = d.value(e, i) & 0xFFFF;
    s->black_present = 1;
    if (n < 2) {
        s->black_pattern_rows = s->black_pattern_cols = 1;
    } else {
        s->black_pattern_rows = 2;
        s->black_pattern_cols = static_cast<int16_t>(n / 2);
    }
}

// The order of the blocks matters: several tags write the same scales and multipliers, and the
// last one present wins. Tag 16385, for example, replaces scales taken from tag 12, 151 or 513.
void directory_apply(const dc_dir& d, DCRaw_state* s) {
    IO_context* io = d.io;
    if (const TIF_ENTRY* e = d.find(12); e && e->count >= 2) {
        s->red_scale = d.rational(e, 0);
        s->blue_scale = d.rational(e, 1);
    }
    if (dc_same(s->model, "Canon PowerShot G9")) canon_g9_white_balance(d, s);
    if (const TIF_ENTRY* e = d.find(129);
        e && (dc_same(s->model, "Canon EOS-1D") || dc_same(s->model, "Canon EOS-1DS")))
        s->data_offset = static_cast<int32_t>(d.value(e) & 0x7FFFFFFF);
    // The directory's own position is kept, not a value of either tag, and is limited to what 32
    // signed bits can hold.
    if (d.find(140) || d.find(150))
        s->maker_note_offset = static_cast<int32_t>(std::min<int64_t>(d.position, INT32_MAX));
    // The serial is folded into a number, stopping at a zero byte or after 64 characters. A
    // character that is no digit adds its code modulo 10: "12A" gives 125, since 'A' is 65. Long
    // serials wrap modulo 2^32.
    if (const TIF_ENTRY* e = d.find(29); e && dc_seek(io, d.value_position(e))) {
        uint32_t serial = 0;
        for (uint32_t i = 0; i < std::min<uint32_t>(e->count, 64); ++i) {
            uint8_t c = 0;
            if (IO_read(io, &c, 1) != 1 || c == 0) break;
            serial = serial * 10 + (c >= '0' && c <= '9' ? c - '0' : c % 10);
        }
        s->serial = serial;
    }
    // The exact size of 2560 identifies this block and guarantees that bytes 1248 to 1251 lie
    // inside it. They are big-endian whatever the stream's current byte order, hence the raw read.
    if (const TIF_ENTRY* e = d.find(20); e && e->type == TIF_UNDEFINED && e->count == 2560) {
        uint8_t b[4];
        if (dc_seek(io, d.value_position(e) + 1248) && IO_read(io, b, 4) == 4) {
            s->red_scale = load_be16(b) / 256.0;
            s->blue_scale = load_be16(b + 2) / 256.0;
        }
    }
    if (const TIF_ENTRY* e = d.find(151)) nikon_color_balance(d, e, s);
    // The mask clears the top bit, so the signed offset cannot become negative.
    if (d.find(256)) s->thumbnail_offset = static_cast<int32_t>(raw_entry(d, 256) & 0x7FFFFFFF);
    if (const TIF_ENTRY* e = d.find(512); e && (dc_starts(s->make, "PENTAX") || dc_starts(s->make, "SAMSUNG")))
        black_levels_16(d, e, s);
    if (const TIF_ENTRY* e = d.find(4114)) {
        uint16_t v[4];
        if (e->type == TIF_SHORT && e->count == 4 && four_words(d, e, 0, v)) {
            black_pattern_2x2_set(v, s);
        } else if (dc_same(s->make, "OLYMPUS")) {
            s->black_sums[0] = d.value(e);
            s->black_pattern_rows = s->black_pattern_cols = 1;
            s->black_present = 1;
        }
    }
    if (const TIF_ENTRY* e = d.find(4119)) s->red_scale = static_cast<double>(d.value(e)) / 256.0;
    if (const TIF_ENTRY* e = d.find(4120)) s->blue_scale = static_cast<double>(d.value(e)) / 256.0;
    if (const TIF_ENTRY* e = d.find(256); e && dc_same(s->make, "OLYMPUS") && e->count >= 2) {
        s->camera_multipliers[0] = static_cast<double>(d.value(e, 0)) / 256.0;
        s->camera_multipliers[2] = static_cast<double>(d.value(e, 1)) / 256.0;
    }
    if (const TIF_ENTRY* e = d.find(513)) {
        uint16_t v[4];
        if (e->type == TIF_SHORT && e->count == 4 && four_words(d, e, 0, v)) {
            for (int i = 0; i < 4; ++i) s->camera_multipliers[i] = v[i];
            // Both scales are relative to the second value; when that is zero they keep what
            // earlier tags gave.
            if (v[1]) {
                s->red_scale = static_cast<double>(v[0]) / v[1];
                s->blue_scale = static_cast<double>(v[3]) / v[1];
            }
        }
    }
    if (const TIF_ENTRY* e = d.find(16385)) {
        // The count tells the layouts apart, but `start` is in bytes: 582 values put the balance
        // at byte 50 and the sRAW multipliers at byte 80. Each group is checked separately, so one
        // can be taken without the other.
        const int64_t start = e->count == 582 ? 50 : (e->count == 653 ? 68 : 126);
        uint16_t wb[4], sraw[4];
        if (four_words(d, e, start, wb)) {
            static const int kOrder[4] = {0, 1, 3, 2};  // red, green, second green, blue
            for (int i = 0; i < 4; ++i) s->camera_multipliers[kOrder[i]] = wb[i];
            if (wb[1]) {
                s->red_scale = static_cast<double>(wb[0]) / wb[1];
                s->blue_scale = static_cast<double>(wb[3]) / wb[1];
            }
        }
        if (four_words(d, e, start + 30, sraw)) {
            for (int i = 0; i < 4; ++i) s->sraw_multipliers[i] = sraw[i];
        }
    }
    // For this make the block runs even when tag 256 has already given an offset, and replaces it.
    // Tag 136 is preferred; with neither 136 nor 129 present the offset becomes 0.
    if (s->thumbnail_offset == 0 || dc_same(s->make, "KONICA MINOLTA")) {
        char mlt[5] = {};
        const TIF_ENTRY* e = d.find(0);
        if (e && e->count >= 4 && dc_seek(io, d.value_position(e)) && IO_read(io, mlt, 4) == 4 &&
            dc_same(mlt, "MLT0")) {
            const TIF_ENTRY* preview = d.find(136);
            s->thumbnail_offset = static_cast<int32_t>(
                (preview ? static_cast<uint32_t>(d.value(preview)) : raw_entry(d, 129)) & 0x7FFFFFFF);
        }
    }
}

}  // namespace

// The opening bytes at `m` decide where the directory starts and what its offsets count from; an
// unrecognised opening means the directory starts at `m` itself. The result is how far
// KR_error_check() moved during the call, so errors recorded earlier do not count against this
// note.
int32_t DCRaw_makernote_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* s, int64_t m) {
    const dc_order_keeper keep(io);
    const int32_t before = KR_error_check();
    char head[10] = {};
    if (!dc_seek(io, m) || IO_read(io, head, 10) != 10) return DCRAW_ERR(KR_E_CANT_READ_FILE, m, 10);
    int64_t dir = m, base = 0;
    s->maker_note_base = 0;
    // The compared lengths include the terminating zero, so "OLYMP" below cannot match a note that
    // begins with "OLYMPUS".
    if (std::memcmp(head, "Nikon", 6) == 0) {
        uint8_t mark[2];
        bool ok = dc_seek(io, m + 10) && IO_read(io, mark, 2) == 2;
        if (ok) IO_byte_order_set(io, load_le16(mark) == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
        // This steps over the two bytes after the order mark. The byte order must be set before
        // the offset that follows is read. With an offset of 8 the directory starts at m + 18.
        if (ok) dc_get2(io, &ok);
        const uint32_t first = ok ? dc_get4(io, &ok) : 0;
        if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, m + 10, 8);
        base = m + 10;
        s->maker_note_base = static_cast<int32_t>(std::min<int64_t>(base, INT32_MAX));
        s->maker_note_byte_order = load_le16(mark);
        dir = base + first;
    } else if (std::memcmp(head, "OLYMPUS", 8) == 0) {
        uint8_t mark[2];
        // The ten bytes of `head` have been consumed, so the mark is read from m + 10 without a
        // seek.
        bool ok = IO_read(io, mark, 2) == 2;
        if (ok) IO_byte_order_set(io, load_le16(mark) == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
        if (ok) dc_get2(io, &ok);
        // The callee takes its base from the stream position, so the stream must stand exactly at
        // m + 12. directory_apply is not run for this kind of note.
        if (ok && dc_seek(io, m + 12)) DCRaw_olympus_makernote_parse(io, tag, s);
        return KR_error_check() - before;
    } else if (std::memcmp(head, "OLYMP", 6) == 0) {
        dir = m + 8;
    } else if (std::memcmp(head, "AOC", 4) == 0 || std::memcmp(head, "QVC", 4) == 0) {
        dir = m + 6;
    }
    const dc_dir d(io, tag, dir, base);
    if (d.ok()) directory_apply(d, s);
    return KR_error_check() - before;
}

// Must be entered with the stream 12 bytes past the start of the note, where its top directory
// begins; offsets then count from that start. White balance and black levels come from the
// sub-directory that tag 0x2040 points to, and a missing directory or tag leaves the state as it
// was.
int32_t DCRaw_olympus_makernote_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* s) {
    const dc_order_keeper keep(io);
    const int64_t first_byte = IO_tell(io) - 12;
    const dc_dir top(io, tag, IO_tell(io), first_byte);
    if (top.ok()) {
        if (const TIF_ENTRY* e = top.find(0x2040)) {
            const dc_dir sub(io, tag, first_byte + top.field(e), first_byte);
            if (sub.ok()) {
                if (const TIF_ENTRY* wb = sub.find(256); wb && wb->count >= 2) {
                    s->red_scale = static_cast<double>(sub.value(wb, 0)) / 256.0;
                    s->blue_scale = static_cast<double>(sub.value(wb, 1)) / 256.0;
                }
                if (const TIF_ENTRY* bl = sub.find(1536); bl && bl->count >= 4) {
                    uint16_t v[4];
                    for (uint32_t i = 0; i < 4; ++i) v[i] = static_cast<uint16_t>(sub.value(bl, i));
                    black_pattern_2x2_set(v, s);
                }
            }
        }
    }
    // The stream is left at the start of the note, whichever directories were found.
    dc_seek(io, first_byte);
    return 0;
}
