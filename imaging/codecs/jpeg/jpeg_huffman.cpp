// Huffman codes longer than the 11-bit lookup, the byte-at-a-time fill, and the start and restart
// of the bit reader.
#include "jpeg_bits.h"

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t JPEG_bits_decode_slow(JpegBitReader& r, const JpegHuffmanTable* t) {
    int32_t len = 12;
    int32_t code = static_cast<int32_t>(r.reg >> (64 - len));
    while (len <= 16 && t->last_code[len] < code) {
        ++len;
        code = static_cast<int32_t>(r.reg >> (64 - len));
    }
    if (len > 16) {
        // No code of the table begins with these bits: corrupt data. Take 16 bits and symbol 0
        // so that decoding moves on (and runs out of data rather than looping).
        r.damaged = 1;
        JPEG_bits_consume(r, 16);
        return 0;
    }
    int32_t index = t->first_index[len] + (code - t->first_code[len]);
    if (index < 0 || index > 255) index = t->first_index[len];
    JPEG_bits_consume(r, len);
    return t->values[index];
}

void JPEG_bits_fill_careful(JpegBitReader& r) {
    IOb_buffer* b = r.buffer;
    if (r.bits < 0) return;  // only once the data ran out, when stop is set
    while (r.bits <= 56 && !r.stop) {
        const uint8_t* p;
        int64_t held = b->available;
        if (held >= 2) {
            p = b->buffer + b->offset;
        } else {
            uint32_t got = 0;
            p = IOb_read_get_ex(b, 2, &got);
            held = got;
            if (!p || got == 0) {
                r.stop = 1;  // the data ends here
                break;
            }
        }
        const uint8_t c = p[0];
        int32_t n = 1;
        if (c == 0xFF) {
            // 0xFF as the last byte of the data, or a marker: nothing more is loaded.
            if (held < 2 || p[1] != 0x00) {
                r.stop = 1;
                break;
            }
            n = 2;
        }
        r.reg |= uint64_t{c} << (56 - r.bits);
        r.bits += 8;
        b->offset += n;
        b->position += n;
        b->available -= n;
    }
}

namespace {

// Consumes restart markers at the read position, resetting after each.
void restart_markers_skip(IOb_buffer* b, JpegResetFn reset_cb, void* user) {
    uint8_t two[2];
    while (IOb_byte2_peek(b, two) && two[0] == 0xFF && two[1] >= 0xD0 && two[1] <= 0xD7) {
        IOb_byte2_read(b, two);
        if (reset_cb) reset_cb(user);
    }
}

void register_restart(JpegBitReader& r) {
    r.reg = 0;
    r.bits = 0;
    r.stop = 0;
    JPEG_bits_fill(r);
}

}  // namespace

void JPEG_bits_damage_report(const JpegBitReader& r) {
    if (r.damaged) KR_WARN(KR_E_COMPRESSION_ERROR, 0, 0, "Corrupt JPEG data");
}

void JPEG_bits_start(JpegBitReader& r, IOb_buffer* b, JpegResetFn reset_cb, void* user) {
    r.buffer = b;
    r.damaged = 0;
    r.next_restart = 0;
    r.ran_out = 0;
    restart_markers_skip(b, reset_cb, user);
    register_restart(r);
}

void JPEG_bits_restart(JpegBitReader& r, int32_t interval, int32_t* counter, JpegResetFn reset_cb, void* user) {
    if (interval <= 0) return;
    if (*counter == interval) {
        IOb_buffer* b = r.buffer;
        bool found = false;
        uint8_t two[2];
        if (IOb_byte2_peek(b, two) && two[0] == 0xFF && two[1] >= 0xD0 && two[1] <= 0xD7) {
            IOb_byte2_read(b, two);
            found = true;
        } else if (const uint8_t* p = IOb_peek_get(b, 50)) {
            for (uint32_t i = 0; i <= 48; ++i) {
                if (p[i] == 0xFF && p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7) {
                    two[1] = p[i + 1];
                    IOb_read_get(b, i + 2);
                    found = true;
                    break;
                }
            }
            r.damaged = 1;  // the interval's data did not end at its marker
        } else {
            r.damaged = 1;
        }
        if (found) {
            // Markers count 0..7 round; another number means intervals were lost or damaged.
            if (two[1] - 0xD0 != r.next_restart) r.damaged = 1;
            r.next_restart = (two[1] - 0xD0 + 1) & 7;
            if (r.bits < 0) r.ran_out = 1;
            restart_markers_skip(b, reset_cb, user);
            register_restart(r);
            if (reset_cb) reset_cb(user);
            *counter = 0;
        }
    }
    ++*counter;
}
