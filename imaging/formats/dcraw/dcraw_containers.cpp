// The makers' own containers read straight into the decoding state: the Canon CRW heap, the Fuji
// header directory, the Minolta MRW blocks, the Leaf "PKTS" records, the Imacon header held in
// TIFF tags, the direct scan of a directory for one tag, and the Nikon compression probe.
// Recursive walks stop at a fixed depth, children must lie inside their parent, and block walks
// must move forward, so that no file makes a walk loop.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <ctime>

#include "dcraw_dir.h"
#include "io/io_budget.h"

namespace {

// Offsets built from file fields are summed in 64 bits and may pass the 32-bit range; they
// saturate here instead of wrapping to an unrelated, possibly negative offset.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A heap or record that does not lie inside its parent, or lies too deep: a warning, not read.
int32_t bad_heap(int64_t start, int64_t length) {
    // Returns what dcraw_record returns, so a caller can pass it on as its own result or, as
    // pkts_records_parse does, add it to a sum.
    return dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, start, length, "Invalid heap skipped");
}

}  // namespace

// Reads four 16-bit words from the current position: one pair for red, one for blue. The words are
// XORed with m alternately, so an all-zero m leaves them as stored. A flag picks which word of its
// pair is the divisor: with red_flag 1 and blue_flag 0, the words 512, 1024, 600, 400 give red
// 1024/512 = 2.0 and blue 600/400 = 1.5. A zero divisor leaves that scale at its earlier value.
int32_t canon_wb_pair_read(IO_context* io, DCRaw_state* s, int32_t red_flag, int32_t blue_flag, const uint16_t m[2]) {
    bool ok = true;
    const uint16_t x1 = dc_get2(io, &ok) ^ m[0], y1 = dc_get2(io, &ok) ^ m[1];
    const uint16_t x2 = dc_get2(io, &ok) ^ m[0], y2 = dc_get2(io, &ok) ^ m[1];
    // Checked before either scale is written, so a short read leaves both untouched.
    if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, 8, 0);
    if (red_flag) {
        if (x1) s->red_scale = static_cast<double>(y1) / x1;
    } else if (y1) {
        s->red_scale = static_cast<double>(x1) / y1;
    }
    if (blue_flag) {
        if (x2) s->blue_scale = static_cast<double>(y2) / x2;
    } else if (y2) {
        s->blue_scale = static_cast<double>(x2) / y2;
    }
    return 0;
}

// Reads an 8 x 8 table of packed 10- or 12-bit values at the current position. A header with other
// size words is taken as no table and returns 0 without an error; a matching header with another
// depth is an error. Entries are stored as they are decoded, so a read that fails midway leaves
// the earlier cells filled.
int32_t crw_calibration_read(IO_context* io, DCRaw_state* s, const uint16_t m[2]) {
    bool ok = true;
    dc_get2(io, &ok);
    const uint32_t sizes = dc_get4(io, &ok);
    if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, 6, 0);
    if (sizes != 0x00080008 || dc_get4(io, &ok) != 0 || !ok) return 0;
    const uint16_t depth = dc_get2(io, &ok);
    if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, 2, 0);
    if (depth != 10 && depth != 12) return DCRAW_ERR(KR_E_INVALID_IMAGE_FORMAT, depth, 0);
    uint32_t bits = 0;
    int32_t held = 0, mask = 0;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            // Tops the bit store up by one 16-bit word when fewer than depth bits are left. At
            // depth 10 the first value takes 10 of 16 bits and leaves 6, so the second loads a
            // word and leaves 12. The store peaks at 24 unread bits for either depth, so 32 bits
            // suffice; used bits simply shift out at the top.
            while (held < depth) {
                const uint16_t w = dc_get2(io, &ok);
                if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, 2, row * 8 + col);
                bits = bits << 16 | static_cast<uint16_t>(w ^ m[mask]);
                // The two masks alternate per word read, not per value, so this toggle belongs
                // inside the refill loop.
                mask ^= 1;
                held += 16;
            }
            held -= depth;
            const uint32_t v = (bits >> held) & ((1u << depth) - 1);
            // Scales both depths to 14 bits: a 10-bit value moves up by 4, a 12-bit one by 2, so
            // 1023 becomes 16368.
            s->white_calibration[row][col] = static_cast<uint16_t>(v << (14 - depth));
        }
    }
    return 0;
}

void timestamp_text_set(DCRaw_state* s, int64_t seconds) {
    // The value is taken as a signed 32-bit count of seconds: 0x80000000 and above land before
    // 1970. That range also keeps the year at four digits, from 1901 to 2038.
    const time_t t = static_cast<time_t>(static_cast<int32_t>(seconds));
    struct tm local {};
    // The text is in the process's local time zone, so it depends on the machine's setting. If the
    // conversion fails, the earlier timestamp stays.
    if (!localtime_r(&t, &local)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    dc_text_set(s->timestamp, sizeof s->timestamp, text);
}

namespace {

bool models_in(const char* model, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [model](const char* n) { return dc_same(model, n); });
}

// One record of a CRW heap; false ends the walk of this heap.
void crw_record(IO_context* io, DCRaw_state* s, uint16_t type, uint32_t length, int64_t P, int64_t S, int64_t L,
                int32_t* w, const uint16_t masks[2]) {
    bool ok = true;
    const char* model = s->model;
    // Seeks to a pair and reads it with red as second/first and blue as first/second. The result
    // is dropped: a failed read is recorded by canon_wb_pair_read and the heap walk goes on.
    auto pair_at = [&](int64_t at) {
        if (dc_seek(io, at)) canon_wb_pair_read(io, s, 1, 0, masks);
    };
    // P is the record's absolute data position, and S and L bound the heap it belongs to. *w is an
    // index shared by the records of one heap: 0x102A sets it, 0x102C and 0x10A9 may change it,
    // and 0x0032, 0x10A9 and 0x1030 choose by it, so the records must be handled in table order.
    switch (type) {
        case 0x080A: {
            if (!dc_seek(io, P) || !dc_text_read(io, s->make, sizeof s->make)) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, P, 64);
                break;
            }
            // The model text follows the make's terminating zero, so its position depends on the
            // length of the make just read.
            if (!dc_seek(io, P + static_cast<int64_t>(std::strlen(s->make)) + 1) ||
                !dc_text_read(io, s->model, sizeof s->model))
                DCRAW_ERR(KR_E_CANT_READ_FILE, P, 64);
            break;
        }
        case 0x102A: {
            if (!dc_seek(io, P + 14)) break;
            const uint16_t v = dc_get2(io, &ok);
            if (!ok) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, P + 14, 2);
                break;
            }
            *w = v;
            // These models number the index differently, so it is mapped before later records use
            // it: 8 becomes 2 and 9 becomes 8, while 10 or more falls back to 0.
            if (models_in(model, {"Canon EOS DIGITAL REBEL", "Canon EOS Kiss Digital", "Canon EOS 300D DIGITAL"})) {
                static const int8_t kMap[10] = {0, 1, 3, 4, 5, 6, 0, 0, 2, 8};
                *w = v < 10 ? kMap[v] : 0;
            }
            break;
        }
        case 0x102C: {
            if (models_in(model, {"Canon PowerShot G1", "Canon PowerShot Pro90 IS"})) {
                if (!dc_seek(io, P + 120)) break;
                uint16_t v[4];
                for (uint16_t& x : v) x = dc_get2(io, &ok);
                if (!ok) {
                    DCRAW_ERR(KR_E_CANT_READ_FILE, P + 120, 8);
                    break;
                }
                // The four words arrive in the order of multipliers 2, 3, 0, 1. They are stored
                // after the whole group was read, so a short read changes none.
                s->camera_multipliers[2] = v[0];
                s->camera_multipliers[3] = v[1];
                s->camera_multipliers[0] = v[2];
                s->camera_multipliers[1] = v[3];
                break;
            }
            if (!dc_seek(io, P + 100)) break;
            const uint32_t v = dc_get4(io, &ok);
            if (!ok) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, P + 100, 4);
                break;
            }
            // A zero first long with index 6 means there is no pair to read here, except on the
            // G2. The index then becomes 15, which is what lets a later 0x1030 record of this heap
            // load its calibration table. Otherwise the pair is read from the same place, and
            // pair_at seeks back because the peek moved the position.
            if (dc_same(model, "Canon PowerShot G2") || *w != 6 || v != 0)
                pair_at(P + 100);
            else
                *w = 15;
            break;
        }
        case 0x0032: {
            static const int8_t kG6[18] = {0, 1, 2, 9, 4, 3, 6, 7, 8, 9, 10, 0, 0, 0, 7, 0, 0, 8};
            static const int8_t kOther[6] = {1, 2, 3, 4, 5, 1};
            // Each branch picks one 8-byte set by index. For the G6 group an index of 3 maps to
            // set 9, so the pair is at P + 96 + 72 = P + 168. An index outside the map, such as
            // the initial -1, takes set 0; the Pro1 clamps it instead. The last branch applies
            // when no red scale has been set yet, so it does not override an earlier record.
            if (dc_same(model, "Canon EOS D30"))
                pair_at(P + 72);
            else if (models_in(model, {"Canon PowerShot G6", "Canon PowerShot S60", "Canon PowerShot S70"}))
                pair_at(P + 96 + 8 * (*w >= 0 && *w < 18 ? kG6[*w] : 0));
            else if (dc_same(model, "Canon PowerShot Pro1"))
                pair_at(P + 96 + 8 * std::clamp(*w, 0, 17));
            else if (models_in(model, {"Canon PowerShot G1", "Canon PowerShot Pro90 IS"}))
                break;
            else if (s->red_scale == 0)
                pair_at(P + 80 + 8 * (*w >= 0 && *w <= 5 ? kOther[*w] : 0));
            break;
        }
        case 0x10A9: {
            if (dc_same(model, "Canon EOS 10D")) {
                static const int8_t kMap[10] = {0, 1, 3, 4, 5, 6, 7, 0, 2, 8};
                *w = *w >= 0 && *w < 10 ? kMap[*w] : 0;
            }
            // Sets of four words start 2 bytes in. On the 10D an index of 4 maps to 5, so the set
            // is at P + 42; an index still at -1 reads set 0. The product is formed in 64 bits
            // because the index can be any 16-bit value.
            if (!dc_seek(io, P + 2 + 8 * int64_t{std::max(*w, 0)})) break;
            uint16_t v[4];
            for (uint16_t& x : v) x = dc_get2(io, &ok);
            if (!ok) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, P, 8);
                break;
            }
            // Here red is first/second and blue is fourth/third, the reverse of what pair_at
            // computes, so this record cannot go through it.
            v[0] ^= masks[0], v[1] ^= masks[1], v[2] ^= masks[0], v[3] ^= masks[1];
            if (v[1]) s->red_scale = static_cast<double>(v[0]) / v[1];
            if (v[2]) s->blue_scale = static_cast<double>(v[3]) / v[2];
            break;
        }
        case 0x1030:
            if (*w >= 15 && dc_seek(io, P)) crw_calibration_read(io, s, masks);
            break;
        case 0x1031: {
            if (!dc_seek(io, P + 2)) break;
            const uint16_t rw = dc_get2(io, &ok), rh = dc_get2(io, &ok);
            if (!ok) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, P + 2, 4);
                break;
            }
            s->raw_width = rw;
            s->raw_height = rh;
            break;
        }
        case 0x180E:
        case 0x1810:
        case 0x1835: {
            const int64_t at = type == 0x1810 ? P + 12 : P;
            uint32_t v = 0;
            if (dc_seek(io, at)) v = dc_get4(io, &ok);
            if (!ok || at < 0) {
                DCRAW_ERR(KR_E_CANT_READ_FILE, at, 4);
                break;
            }
            if (type == 0x180E) timestamp_text_set(s, v);
            if (type == 0x1835) s->decoder_table = static_cast<int32_t>(v);
            break;
        }
        // For this type and the two below, the record's length field holds the value itself, so
        // nothing is read at P.
        case 0x580E: timestamp_text_set(s, length); break;
        case 0x5813:
        case 0x5814: {
            float f = 0;
            // Copies the bits, since the field holds a float's bit pattern; a cast would convert
            // the integer's value instead.
            std::memcpy(&f, &length, 4);
            (type == 0x5813 ? s->flash_used : s->canon_ev) = f;
            break;
        }
        default:
            if ((type >> 8) == 0x28 || (type >> 8) == 0x30) {
                // A sub-heap must lie strictly inside this one.
                const bool inside = P >= S && length > 0 && P + length <= S + L && !(P == S && length == L);
                // A sub-heap equal to its parent would parse itself again, so it is refused along
                // with one reaching outside. The depth in the state counts open levels across the
                // recursion, so the increment and decrement around the call must stay paired.
                if (!inside || s->depth >= DCRAW_DEPTH_MAX) {
                    bad_heap(P, length);
                    break;
                }
                ++s->depth;
                crw_heap_parse(io, s, P, length);
                --s->depth;
            }
            break;
    }
}

}  // namespace

// Walks one heap of L bytes at S, calling crw_record for each entry. The heap's last four bytes
// give the offset of its record table, counted from S; the table is a 16-bit count followed by
// 10-byte records. crw_record calls back here for sub-heaps.
int32_t crw_heap_parse(IO_context* io, DCRaw_state* s, int64_t S, int64_t L) {
    static const uint16_t kG6Masks[2] = {0x0410, 0x45F3};
    static const uint16_t kNoMasks[2] = {0, 0};
    // The masks are fixed from the model known on entry, so the model has to be read before the
    // heap holding the white balance is entered.
    const bool masked = models_in(
        s->model, {"Canon PowerShot G6", "Canon PowerShot S60", "Canon PowerShot S70", "Canon PowerShot Pro1"});
    const uint16_t* masks = masked ? kG6Masks : kNoMasks;
    // Local to this heap: each sub-heap starts again at -1 and hands nothing back to its parent.
    int32_t w = -1;
    bool ok = true;
    if (L < 4 || !dc_seek(io, S + L - 4)) return DCRAW_ERR(KR_E_CANT_READ_FILE, S, L);
    const uint32_t T = dc_get4(io, &ok);
    if (!ok || T > L - 4 || !dc_seek(io, S + T)) return DCRAW_ERR(KR_E_CANT_READ_FILE, S + L - 4, 4);
    const uint16_t n = dc_get2(io, &ok);
    // With L = 500 and a table at 440, five records end at 440 + 2 + 50 = 492 and pass; six would
    // end at 502, and the whole heap is skipped.
    if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, S + T, 2);
    // The record table must fit before the heap's end.
    if (int64_t{T} + 2 + 10 * int64_t{n} > L) return bad_heap(S, L);
    for (uint32_t k = 0; k < n; ++k) {
        const int64_t record = S + T + 2 + 10 * int64_t{k};
        // Handling a record moves the stream, so each record is sought by its own computed
        // position.
        if (!dc_seek(io, record)) break;
        const uint16_t type = dc_get2(io, &ok);
        const uint32_t length = dc_get4(io, &ok), offset = dc_get4(io, &ok);
        if (!ok) return DCRAW_ERR(KR_E_CANT_READ_FILE, record, 10);
        crw_record(io, s, type, length, S + offset, S, L, &w, masks);
    }
    // Runs after the walk, because the index and the scales may come from records in any order.
    if (w == 0 && dc_same(s->model, "Canon EOS D30")) {
        s->red_scale = s->blue_scale = 0;
        s->camera_multipliers[0] = s->camera_multipliers[2] = 0;
    }
    return 0;
}

// Reads a directory whose offset stands at the current position. Entries are a 16-bit tag, a
// 16-bit length and the data, packed one after another, so the next entry is found by the length
// and not by a fixed stride. An unreadable directory leaves a warning and returns 0.
int32_t fuji_header_parse(IO_context* io, DCRaw_state* s) {
    bool ok = true;
    const uint32_t dir = dc_get4(io, &ok);
    uint32_t entries = 0;
    if (ok && dc_seek(io, dir)) entries = dc_get4(io, &ok);
    if (!ok || entries >= DCRAW_ENTRIES_MAX) {
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, dir, entries, "Directory not read");
        return 0;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint16_t tag = dc_get2(io, &ok), length = dc_get2(io, &ok);
        if (!ok) break;
        const int64_t Q = IO_tell(io);
        if (tag == 0x100) {
            s->raw_height = dc_get2(io, &ok);
            s->raw_width = dc_get2(io, &ok);
        } else if (tag == 0x121) {
            s->height = dc_get2(io, &ok);
            s->width = dc_get2(io, &ok);
            if (s->width == 4284) s->width = 4287;
        } else if (tag == 0x130) {
            uint8_t b = 0;
            IO_read(io, &b, 1);
            s->fuji_layout = b >> 7;
        } else if (tag == 0x2FF0) {
            static const int kOrder[4] = {1, 0, 3, 2};
            // The first word goes to multiplier 1, the next to 0, then 3 and 2.
            for (int k : kOrder) s->camera_multipliers[k] = dc_get2(io, &ok);
        }
        // Skips from the data's start, whatever the branches read, so unknown tags and partly read
        // ones are passed alike.
        if (!dc_seek(io, Q + length)) break;
    }
    // Applied after the loop, since the layout flag and the size come from separate entries in
    // either order. A size of 4288 x 2848 becomes 2144 wide and 5696 high.
    if (s->fuji_layout > 0) {
        s->height *= 2;
        s->width /= 2;
    }
    return 0;
}

int32_t minolta_header_parse(IO_context* io, DCRaw_state* s, int64_t A) {
    const dc_order_keeper keep(io);
    uint8_t head[4];
    if (!dc_seek(io, A) || IO_read(io, head, 4) != 4) return 0;
    // The fourth signature byte selects the byte order, and it must be set before the length that
    // follows is read.
    IO_byte_order_set(io, head[3] == 'I' ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    bool ok = true;
    const uint32_t N = dc_get4(io, &ok);
    if (!ok) return 0;
    // N counts the bytes after the 8-byte header, so the blocks run from A + 8 up to this
    // position.
    const int64_t end = A + int64_t{N} + 8;
    int64_t height = 0, width = 0;
    int64_t at = IO_tell(io);
    while (at < end && at + 8 <= end && dc_seek(io, at)) {
        uint8_t name[4];
        if (IO_read(io, name, 4) != 4) break;
        // Loaded as big-endian from raw bytes, so the comparison with the constants below does not
        // depend on the stream's byte order.
        const uint32_t block = load_be32(name);
        const uint32_t length = dc_get4(io, &ok);
        if (!ok) break;
        const int64_t Q = at + 8;
        if (block == 0x00505244) {
            if (dc_seek(io, Q + 8)) {
                height = dc_get2(io, &ok);
                width = dc_get2(io, &ok);
            }
        } else if (block == 0x00545457) {
            // An embedded TIFF structure: its offsets count from the block's data, not from the
            // file's start, so Q is kept as the base and passed to the TIFF parser. The 16-bit
            // word between the order mark and the directory offset is read just to step over it.
            s->base_offset = clamp32(Q);
            uint8_t mark[2];
            if (dc_seek(io, Q) && IO_read(io, mark, 2) == 2) {
                s->byte_order_mark = load_le16(mark);
                IO_byte_order_set(io, s->byte_order_mark == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
                dc_get2(io, &ok);
                const uint32_t O = dc_get4(io, &ok);
                if (ok) DCRaw_tiff_parse(io, s, Q + O, Q);
            }
            // The sensor data starts right after the last block. This is set after the TIFF parse,
            // so it replaces any offset found there.
            s->data_offset = clamp32(end);
        } else if (block == 0x00574247) {
            if (dc_seek(io, Q + 4)) {
                const bool a200 = std::strstr(s->model, "A200") != nullptr;
                // The index runs 0, 1, 3, 2 for the four words, and 3, 2, 0, 1 when the model
                // contains A200.
                for (int k = 0; k < 4; ++k) s->camera_multipliers[k ^ (k >> 1) ^ (a200 ? 3 : 0)] = dc_get2(io, &ok);
            }
        }
        // Blocks move forward: a length that would step back ends the walk.
        if (static_cast<int32_t>(length) < 0) {
            bad_heap(at, static_cast<int32_t>(length));
            break;
        }
        at = Q + int64_t{length};
    }
    // Stored after the walk so that the embedded TIFF cannot override them; both become 0 when no
    // size block was read.
    s->raw_height = height;
    s->raw_width = width;
    return 0;
}

// Walks the records between A and end and descends into their data. A record is a 52-byte header
// (a 4-byte mark, 4 skipped bytes, a 40-byte name, a 4-byte length) followed by its data. Returns
// the sum of the results of the warnings raised on the way.
int32_t pkts_records_parse(IO_context* io, DCRaw_state* s, int64_t A, int64_t end, DCRaw_leaf_params* leaf) {
    static const int16_t kBackTypes[18] = {0,   0, 0,   0,   610, 553, 551, 552, 0,
                                           601, 0, 602, 603, 604, 605, 606, 607, 608};
    int32_t sum = 0;
    bool ok = true;
    if (s->depth >= DCRAW_DEPTH_MAX) return bad_heap(A, end - A);
    ++s->depth;
    int64_t at = A;
    // Joins all digits and ignores other characters: "-90" gives 90 and "1 2" gives 12. It
    // saturates at INT32_MAX and cannot be negative, which is why the table lookup below tests
    // just the upper bound.
    auto digits_of = [](const char* text, int64_t n) {
        int64_t v = 0;
        for (int64_t i = 0; i < n; ++i) {
            if (text[i] >= '0' && text[i] <= '9') v = std::min<int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
        }
        return static_cast<int32_t>(v);
    };
    while (at + 52 <= end && dc_seek(io, at)) {
        const uint32_t tag = dc_get4(io, &ok);
        if (!ok || tag != 0x504B5453) break;
        dc_get4(io, &ok);
        char name[41] = {};
        if (IO_read(io, name, 40) != 40) break;
        const uint32_t D = dc_get4(io, &ok);
        const int64_t Q = at + 52;
        // A record must lie inside its parent.
        if (!ok || int64_t{D} > end - Q) {
            sum += bad_heap(Q, D);
            break;
        }
        // At most 256 bytes are used; the buffer is zeroed and one larger, so a short read or
        // unfilled tail adds no digits.
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(D, 256));
        char data[257] = {};
        if (std::strcmp(name, "ShootObj_back_type") == 0 || std::strcmp(name, "CaptProf_number_of_planes") == 0 ||
            std::strcmp(name, "CaptProf_raw_data_rotation") == 0 || std::strcmp(name, "CaptProf_mosaic_pattern") == 0 ||
            std::strcmp(name, "NeutObj_neutrals") == 0) {
            IO_read(io, data, std::strcmp(name, "NeutObj_neutrals") == 0 ? std::min(n, 40) : n);
        }
        if (std::strcmp(name, "ShootObj_back_type") == 0) {
            const int32_t b = digits_of(data, n);
            // A code of 9 selects 601 and 12 selects 603; a code of 18 or more leaves the camera
            // code as it was.
            if (b < 18) s->camera_code = kBackTypes[b];
        } else if (std::strcmp(name, "NeutObj_neutrals") == 0) {
            int64_t u[4] = {};
            int count = 0;
            for (int i = 0; i < 40 && count < 4;) {
                if (data[i] >= '0' && data[i] <= '9') {
                    int64_t v = 0;
                    while (i < 40 && data[i] >= '0' && data[i] <= '9')
                        v = std::min<int64_t>(v * 10 + (data[i++] - '0'), INT32_MAX);
                    u[count++] = v;
                } else {
                    ++i;
                }
            }
            // Needs the second and fourth numbers as divisors; with fewer than four numbers the
            // last stays 0 and the scales are kept. "100 50 100 80" gives red 100/50 = 2.0 and
            // blue 100/80 = 1.25.
            if (u[1] && u[3]) {
                s->red_scale = static_cast<double>(u[2]) / u[1];
                s->blue_scale = static_cast<double>(u[2]) / u[3];
            }
        } else if (std::strcmp(name, "CaptProf_number_of_planes") == 0) {
            leaf->planes = digits_of(data, n);
        } else if (std::strcmp(name, "CaptProf_raw_data_rotation") == 0) {
            leaf->rotation = digits_of(data, n);
        } else if (std::strcmp(name, "CaptProf_mosaic_pattern") == 0 && D >= 8) {
            for (int k = 0; k < 4; ++k) {
                // The four flags sit at every other character. A '1' at flags 0 to 3 stores 0, 1,
                // 3 or 2; "0 0 1 0" stores 3, and with several set the last one wins.
                if (data[2 * k] == '1') leaf->mosaic = k ^ (k >> 1);
            }
        } else if (std::strcmp(name, "JPEG_preview_data") == 0) {
            s->thumbnail_offset = clamp32(Q);
        }
        // Any record long enough for a header is tried as a container, whatever its name. Data
        // that does not begin with the mark ends the inner walk at once, without a warning.
        if (D >= 52) sum += pkts_records_parse(io, s, Q, Q + D, leaf);
        at = Q + D;
    }
    // All breaks in the loop lead here, so the depth is restored; a return added inside the loop
    // would leave it raised.
    --s->depth;
    return sum;
}

// Chooses loader 5 or 4. Compression 34713 means loader 5, except on camera 55, where the data
// decides: any nonzero byte at positions 15, 31, up to 255 selects loader 5. If all sixteen are
// zero, or the 256 bytes cannot be read, loader 4 is chosen.
void nikon_compression_probe(IO_context* io, DCRaw_state* s) {
    if (s->compression == 34713) {
        if (s->camera_code != 55) {
            s->loader_code = 5;
            return;
        }
        uint8_t b[256] = {};
        if (dc_seek(io, s->data_offset) && IO_read(io, b, 256) == 256) {
            for (int i = 15; i < 256; i += 16) {
                if (b[i]) {
                    s->loader_code = 5;
                    return;
                }
            }
        }
    }
    s->loader_code = 4;
    if (s->camera_code == 55 && s->compression == 34713) {
        // The raw width is taken from the width before it grows: 3000 gives a raw width of 3006
        // and a width of 3003, so the order matters.
        s->raw_width = s->width + 6;
        s->width += 3;
    }
}

// Scans one directory of 12-byte entries and returns the value field of the first match as one
// 32-bit number in the stream's byte order. The entry's type is not considered, so the caller must
// know whether the field is a value or an offset. A result of 0 can also mean not found or
// unreadable; the count tells them apart when it is nonzero. The stream position is left moved.
uint32_t ifd_tag_value_find(IO_context* io, int64_t dir_offset, uint16_t tag, uint32_t* count) {
    if (count) *count = 0;
    if (!dc_seek(io, dir_offset)) return 0;
    bool ok = true;
    const uint16_t n = dc_get2(io, &ok);
    for (uint32_t i = 0; ok && i < n && i < DCRAW_ENTRIES_MAX; ++i) {
        const uint16_t t = dc_get2(io, &ok);
        dc_get2(io, &ok);
        const uint32_t c = dc_get4(io, &ok), v = dc_get4(io, &ok);
        if (ok && t == tag) {
            if (count) *count = c;
            return v;
        }
    }
    return 0;
}

// The same lookup for callers in the middle of another read: the position is put back afterwards.
uint32_t ifd_tag_value_peek(IO_context* io, int64_t dir_offset, uint16_t tag) {
    const int64_t saved = IO_tell(io);
    const uint32_t v = ifd_tag_value_find(io, dir_offset, tag);
    dc_seek(io, saved);
    return v;
}

int32_t imacon_tags_apply(DCRaw_state* s, TIF_IFD* ifd, IO_context* io, int64_t dir_offset, int64_t min_width,
                          int64_t min_height) {
    const TIF_ENTRY* header = TIF_IFD_tag_find(ifd, 0, 46279);
    const TIF_ENTRY* data = TIF_IFD_tag_find(ifd, 0, 46275);
    if (!header || !data || header->count == 0 || data->count == 0) return 0;
    // Without both tags the state is left untouched; from here on the old geometry is dropped, so
    // a header that cannot be parsed leaves zeros for the size test at the end.
    s->height = s->width = s->raw_height = s->raw_width = 0;
    uint32_t count = 0;
    s->data_offset = clamp32(ifd_tag_value_find(io, dir_offset, 46275, &count));
    s->data_length = clamp32(count);
    // The header's bytes: in line when they fit the value field, else at their offset.
    const int64_t length = IO_stream_length_get(io);
    const uint32_t at = ifd_tag_value_find(io, dir_offset, 46279);
    const int64_t n = std::min<int64_t>(header->count, 4096);
    uint8_t bytes[4096] = {};
    int32_t got = 0;
    if (n > 0 && at < length && dc_seek(io, at)) got = IO_read(io, bytes, static_cast<int32_t>(n));
    if (got > 0) {
        IO_context_scope mem;
        IO_mem_IO_set(mem.get(), bytes, got, got);
        uint32_t order = 0;
        IO_byte_order_get(io, &order);
        // The header's numbers follow the file's byte order, so the in-memory stream has to be
        // given the same one.
        IO_byte_order_set(mem.get(), order);
        imacon_header_parse(mem.get(), s);
    }
    // The result must exceed both minimum sides: a width equal to min_width is refused. The
    // refusal clears the data offset and all four sizes.
    if (s->width == 0 || s->height == 0 || min_width >= s->width || min_height >= s->height) {
        s->data_offset = 0;
        s->height = s->width = s->raw_height = s->raw_width = 0;
    }
    return 0;
}

int32_t imacon_header_parse(IO_context* mem, DCRaw_state* s) {
    bool ok = true;
    if (!dc_seek(mem, 78)) return 0;
    const uint32_t rw = dc_get4(mem, &ok), rh = dc_get4(mem, &ok);
    if (!ok) return 0;
    // A side of 100000 or more is not stored. The caller has cleared the sizes, so it stays 0 and
    // the parse stops before anything else is set.
    if (rw < 100000) s->raw_width = rw;
    if (rh < 100000) s->raw_height = rh;
    if (s->raw_width < 1 || s->raw_height < 1) return 0;
    // Four longs follow in the order left, right, top, bottom, and the low three bits of each
    // count. A raw width of 5000 with left 3 and right 5 gives 4992. The reads must keep this
    // order, since each one advances the stream.
    s->left_margin = static_cast<int32_t>(dc_get4(mem, &ok) & 7);
    s->width = s->raw_width - (dc_get4(mem, &ok) & 7) - s->left_margin;
    s->top_margin = static_cast<int32_t>(dc_get4(mem, &ok) & 7);
    s->height = s->raw_height - (dc_get4(mem, &ok) & 7) - s->top_margin;
    // This raw width has a fixed geometry that replaces the computed one.
    if (s->raw_width == 7262) {
        s->height = 5444;
        s->width = 7244;
        s->left_margin = 7;
    }
    IO_seek(mem, 52, OS_SEEK_CURRENT);
    for (int k = 0; k < 3; ++k) {
        const uint32_t bits = dc_get4(mem, &ok);
        float f = 0;
        std::memcpy(&f, &bits, 4);
        s->camera_multipliers[k] = f;
    }
    IO_seek(mem, 114, OS_SEEK_CURRENT);
    const uint16_t v = dc_get2(mem, &ok);
    // Swaps the sides when the data holds exactly six bytes per pixel and the word gives an odd
    // number of quarter turns: 128 >> 7 is 1 and swaps, 256 >> 7 is 2 and does not. It relies on
    // data_length, which the caller set beforehand.
    if (s->height * s->width * 6 == s->data_length && (v >> 7) * 90 % 180 == 90) std::swap(s->height, s->width);
    s->camera_code = 611;
    std::strcpy(s->make, "Imacon");
    // Whole megapixels, rounded down: 7244 x 5444 is 39436336 pixels, so the model reads "Ixpress
    // 39-Mp". The full name is built from it next.
    std::snprintf(s->model, sizeof s->model, "Ixpress %lld-Mp", static_cast<long long>(s->width * s->height / 1000000));
    std::snprintf(s->full_name, sizeof s->full_name, "%s %s", s->make, s->model);
    s->samples_per_pixel = 1;
    s->bits_per_sample = 16;
    s->read_flags[0] = s->read_flags[2] = 1;
    // An odd left margin starts the picture one column later in the mosaic, so the colours of each
    // row trade places and the other pattern applies.
    s->cfa_filters = (s->left_margin & 1) ? 0x61616161 : 0x94949494;
    s->compression = 0;
    return 0;
}
