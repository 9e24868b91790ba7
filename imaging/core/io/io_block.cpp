// The block buffer over an I/O context.
#include "io_block.h"

#include <algorithm>

#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

bool reading(const IOb_buffer* b) { return b->mode == IOB_MODE_READ; }

// Reads a window of the stream starting at start into the buffer; false when nothing came.
bool load_window(IOb_buffer* b, int64_t start) {
    const int64_t want = std::clamp<int64_t>(b->end - start, 0, b->size);
    IO_seek(b->context, start, OS_SEEK_BEGIN);
    const int32_t got = want > 0 ? IO_read(b->context, b->buffer, static_cast<int32_t>(want)) : 0;
    b->position = start;
    b->offset = 0;
    b->available = std::max(got, 0);
    return got > 0;
}

// Write mode: writes the pending bytes, or hands them to the writer's flush callback.
int32_t flush(IOb_buffer* b) {
    if (b->flush_cb) return b->flush_cb(b, b->flush_user) ? 1 : 0;
    const int64_t pending = static_cast<int64_t>(b->size) - b->available;
    int32_t written = 0;
    if (pending > 0) written = IO_write(b->context, b->buffer, static_cast<int32_t>(pending));
    b->offset = 0;
    b->available = b->size;
    return written == std::max<int64_t>(pending, 0) ? 1 : 0;
}

// Read mode: makes at least count bytes available at the offset, refilling from the position.
bool need(IOb_buffer* b, int64_t count) {
    if (b->available >= count) return true;
    if (b->position > b->end - count) return false;
    return IOb_fill(b) && b->available >= count;
}

uint16_t word_of(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// Offsets come from file fields: a sum that would overflow saturates instead.
int64_t add_saturated(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

void consume(IOb_buffer* b, int64_t n) {
    b->offset += n;
    b->position += n;
    b->available -= n;
}

}  // namespace

int32_t IOb_init(IO_context* context, KR_memm_tag tag, IOb_buffer* b, uint32_t size, int16_t mode) {
    if (!b) return KR_FAIL(-401, 0, 0);
    std::memset(b, 0, sizeof(*b));
    b->context = context;
    b->byte_order = context ? static_cast<int32_t>(context->byte_order) : 0;
    b->tag = static_cast<int32_t>(tag);
    b->size = size;
    b->mode = mode;
    if (!context) return KR_FAIL(-401, 0, 1);
    if (mode == IOB_MODE_READ && context->read_buffer) {
        // The context's own read buffer is given up while the block buffer works.
        const int64_t logical = IO_buffered_logical_position(context);
        IO_read_buffer_release(context);
        IO_seek(context, logical, OS_SEEK_BEGIN);
        b->had_read_buffer = 1;
    }
    b->buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, size));
    if (!b->buffer) {
        KR_ERR(-1000, size, static_cast<int64_t>(tag));
        return KR_error_check();
    }
    if (mode == IOB_MODE_READ) {
        b->position = IO_tell(context);
        b->end = IO_seek(context, 0, OS_SEEK_END);
        IO_seek(context, b->position, OS_SEEK_BEGIN);
        b->available = 0;
    } else if (mode == IOB_MODE_WRITE) {
        b->position = IO_tell(context);
        b->available = size;
    } else {
        KR_ERR(-1000, size, mode);
        return KR_error_check();
    }
    b->offset = 0;
    return 0;
}

int32_t IOb_done(IOb_buffer* b) {
    if (!b) return 0;
    if (b->buffer) {
        if (b->mode == IOB_MODE_READ) {
            // The stream continues after the last byte the reader took.
            IO_seek(b->context, b->position, OS_SEEK_BEGIN);
            if (b->had_read_buffer) IO_buffered_set(b->context);
        } else if (b->mode == IOB_MODE_WRITE) {
            flush(b);
        } else {
            KR_ERR(-1000, b->size, b->mode);
        }
        KR_memm_free(static_cast<KR_memm_tag>(b->tag), b->buffer, __FILE__, __LINE__);
    }
    b->buffer = nullptr;
    b->available = 0;
    b->offset = 0;
    return KR_error_check();
}

int64_t IOb_tell64(IOb_buffer* b) {
    if (reading(b)) return b->position;
    return IO_tell(b->context) + b->offset;
}

uint32_t IOb_tell(IOb_buffer* b) { return static_cast<uint32_t>(IOb_tell64(b)); }

int32_t IOb_fill(IOb_buffer* b) {
    if (!reading(b) || !b->buffer) return 0;
    IO_context* c = b->context;
    if (c->read_buffer && c->read_buffer_fill > c->read_buffer_pos) {
        const int64_t logical = IO_buffered_logical_position(c);
        c->read_buffer_pos = c->read_buffer_fill = 0;
        IO_seek(c, logical, OS_SEEK_BEGIN);
    }
    if (b->position > b->end) {
        // The old window no longer lies at the position: nothing is available.
        b->offset = 0;
        b->available = 0;
        KR_ERR(-2453, b->position, b->end);
        return 0;
    }
    return load_window(b, b->position) ? 1 : 0;
}

int64_t IOb_seek(IOb_buffer* b, int32_t offset, int32_t origin) { return IOb_seek64(b, offset, origin); }

int64_t IOb_seek64(IOb_buffer* b, int64_t offset, int32_t origin) {
    if (reading(b)) {
        int64_t target = 0;
        switch (origin) {
            case OS_SEEK_CURRENT: {
                const int64_t place = add_saturated(b->offset, offset);
                if (place >= 0 && place <= b->available) {
                    b->position += offset;
                    b->available = b->offset + b->available - place;
                    b->offset = place;
                    return b->position;
                }
                b->position = std::max<int64_t>(add_saturated(b->position, offset), 0);
                IOb_fill(b);
                return b->position;
            }
            case OS_SEEK_BEGIN: target = offset; break;
            case OS_SEEK_END: target = add_saturated(b->end - 1, offset == INT64_MIN ? INT64_MAX : -offset); break;
            default: return b->position;
        }
        // The last byte is the furthest target: a read-mode position never reaches the end.
        target = std::max<int64_t>(std::min(target, b->end - 1), 0);
        const int64_t place = b->offset + target - b->position;
        if (place >= 0 && place <= b->available) {
            b->available = b->offset + b->available - place;
            b->offset = place;
            b->position = target;
            return target;
        }
        b->position = target;
        IOb_fill(b);
        return target;
    }
    int64_t target = offset;
    if (origin == OS_SEEK_CURRENT) {
        target = add_saturated(b->position, offset);
    } else if (origin == OS_SEEK_END) {
        KR_ERR(-200, 0, 2);
    } else if (origin != OS_SEEK_BEGIN) {
        KR_ERR(-1, 0, origin);
    }
    target = std::max<int64_t>(target, 0);
    const int64_t place = add_saturated(b->offset, target - b->position);
    if (place >= 0 && place <= static_cast<int64_t>(b->size)) {
        b->offset = place;
        b->available = static_cast<int64_t>(b->size) - place;
    } else {
        flush(b);
        IO_seek(b->context, target, OS_SEEK_BEGIN);
        IO_read(b->context, b->buffer, static_cast<int32_t>(b->size));
        IO_seek(b->context, target, OS_SEEK_BEGIN);
        b->offset = 0;
        b->available = b->size;
    }
    b->position = target;
    return target;
}

// ---- reading -----------------------------------------------------------------------------------------

int32_t IOb_byte_read_refill(IOb_buffer* b, uint8_t* out) {
    if (!reading(b) || !out || !need(b, 1)) return 0;
    *out = b->buffer[b->offset];
    consume(b, 1);
    return 1;
}

int32_t IOb_word_read_refill(IOb_buffer* b, uint16_t* out) {
    if (!reading(b) || !out || !need(b, 2)) return 0;
    *out = word_of(b->buffer + b->offset, b->context->byte_order == 1);
    consume(b, 2);
    return 1;
}

int32_t IOb_dword_read_refill(IOb_buffer* b, uint32_t* out) {
    if (!reading(b) || !out || !need(b, 4)) return 0;
    const uint8_t* p = b->buffer + b->offset;
    *out = b->context->byte_order == 1 ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    consume(b, 4);
    return 1;
}

int32_t IOb_byte2_read(IOb_buffer* b, uint8_t* out) {
    if (!reading(b) || !out || !need(b, 2)) return 0;
    out[0] = b->buffer[b->offset];
    out[1] = b->buffer[b->offset + 1];
    consume(b, 2);
    return 1;
}

int32_t IOb_byte2_peek(IOb_buffer* b, uint8_t* out) {
    if (!reading(b) || !out || !need(b, 2)) return 0;
    out[0] = b->buffer[b->offset];
    out[1] = b->buffer[b->offset + 1];
    return 1;
}

int32_t IOb_read(IOb_buffer* b, void* destination, uint32_t count) {
    if (!reading(b) || (!destination && count)) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (count <= b->available) {
        if (count) std::memcpy(out, b->buffer + b->offset, count);
        consume(b, count);
        return 1;
    }
    const int64_t from_buffer = std::max<int64_t>(b->available, 0);
    if (from_buffer) std::memcpy(out, b->buffer + b->offset, static_cast<size_t>(from_buffer));
    // The rest goes straight from the stream into the destination, never past the stream's end
    // (a memory stream would otherwise take the seek there as new data).
    const int64_t from = b->position + from_buffer;
    const int64_t rest = std::clamp<int64_t>(b->end - from, 0, static_cast<int64_t>(count) - from_buffer);
    int32_t got = 0;
    if (rest > 0) {
        IO_seek(b->context, from, OS_SEEK_BEGIN);
        got = std::max(IO_read(b->context, out + from_buffer, static_cast<int32_t>(std::min<int64_t>(rest, INT32_MAX))),
                       0);
    }
    b->offset = 0;
    b->available = 0;
    b->position += from_buffer + got;
    return from_buffer + got == static_cast<int64_t>(count) ? 1 : 0;
}

const uint8_t* IOb_read_get(IOb_buffer* b, uint32_t count) {
    if (!reading(b)) return nullptr;
    if (count > b->available && (b->end < b->position + count || b->size < count || !IOb_fill(b))) return nullptr;
    if (count > b->available) return nullptr;
    const uint8_t* p = b->buffer + b->offset;
    consume(b, count);
    return p;
}

const uint8_t* IOb_peek_get(IOb_buffer* b, uint32_t count) {
    if (!reading(b)) return nullptr;
    if (count > b->available && (b->end < b->position + count || b->size < count || !IOb_fill(b))) return nullptr;
    if (count > b->available) return nullptr;
    return b->buffer + b->offset;
}

const uint8_t* IOb_read_get_ex(IOb_buffer* b, uint32_t count, uint32_t* got) {
    if (got) *got = 0;
    if (!reading(b)) return nullptr;
    if (count <= b->available) {
        if (got) *got = count;
        return b->buffer + b->offset;
    }
    if (b->position >= b->end || !IOb_fill(b)) return nullptr;
    if (got) *got = static_cast<uint32_t>(std::min<int64_t>(count, b->available));
    return b->buffer + b->offset;
}

int32_t IOb_find(IOb_buffer* b, const void* bytes, uint32_t length, int32_t direction) {
    if (!reading(b) || !bytes || length == 0 || length > b->size) return 0;
    const auto* pattern = static_cast<const uint8_t*>(bytes);
    const int64_t start = b->position;
    if (direction == 0) {
        while (b->position + length <= b->end) {
            if (b->available < length && !IOb_fill(b)) break;
            if (b->available < length) break;
            // Candidates for the first byte inside the window, then a full compare.
            const uint8_t* window = b->buffer + b->offset;
            const int64_t span = b->available - length + 1;
            const void* hit = std::memchr(window, pattern[0], static_cast<size_t>(span));
            if (!hit) {
                consume(b, span);
                continue;
            }
            const int64_t at = static_cast<const uint8_t*>(hit) - window;
            consume(b, at);
            if (std::memcmp(b->buffer + b->offset, pattern, length) == 0) return 1;
            consume(b, 1);
        }
    } else {
        for (int64_t p = std::min<int64_t>(start, b->end - length); p >= 0; --p) {
            const int64_t window_start = b->position - b->offset;
            const int64_t window_valid = b->offset + b->available;
            if (p < window_start || p + length > window_start + window_valid) {
                // A window that ends just after the candidate, so that stepping back stays in it.
                if (!load_window(b, std::max<int64_t>(p + length - b->size, 0))) break;
                const int64_t move = p - b->position;
                b->offset += move;
                b->available -= move;
                b->position = p;
            } else {
                const int64_t move = p - b->position;
                b->offset += move;
                b->available -= move;
                b->position = p;
            }
            if (std::memcmp(b->buffer + b->offset, pattern, length) == 0) return 1;
        }
    }
    load_window(b, start);
    b->position = start;
    return 0;
}

// ---- writing -------------------------------------------------------------------------------------------

void IOb_flush_done(IOb_buffer* b) {
    b->offset = 0;
    b->available = b->size;
}

int32_t IOb_write_flush_for(IOb_buffer* b, uint32_t count) {
    if (b->mode != IOB_MODE_WRITE || count > b->size) return 0;
    return flush(b) && b->available >= count ? 1 : 0;
}

int32_t IOb_write(IOb_buffer* b, const void* source, uint32_t count) {
    if (b->mode != IOB_MODE_WRITE || count > b->size || (!source && count)) return 0;
    if (count > b->available) {
        if (b->write_block || !flush(b) || count > b->available) return 0;
    }
    if (count) std::memcpy(b->buffer + b->offset, source, count);
    b->offset += count;
    b->available -= count;
    b->position += count;
    return 1;
}

int32_t IOb_byte2_write(IOb_buffer* b, const uint8_t* bytes) { return IOb_write(b, bytes, 2); }

int32_t IOb_write_all(IOb_buffer* b, const void* source, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(source);
    while (count > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(count, b->size));
        if (piece == 0 || !IOb_write(b, p, piece)) return 0;
        p += piece;
        count -= piece;
    }
    return 1;
}

uint8_t* IOb_write_get(IOb_buffer* b, uint32_t count) {
    if (b->mode != IOB_MODE_WRITE || count > b->size) return nullptr;
    if (count > b->available) {
        if (b->write_block || !flush(b) || count > b->available) return nullptr;
    }
    uint8_t* p = b->buffer + b->offset;
    b->offset += count;
    b->available -= count;
    b->position += count;
    return p;
}

int32_t IOb_flush(IOb_buffer* b, IOb_flush_fn callback, void* user) {
    const int32_t ok = b->mode == IOB_MODE_WRITE ? flush(b) : 0;
    b->flush_cb = callback;
    b->flush_user = user;
    return ok;
}

int32_t IOb_write_block_start(IOb_buffer* b) {
    if (b->mode == IOB_MODE_WRITE) flush(b);
    b->write_block = 1;
    return 0;
}

int64_t IOb_write_block_end(IOb_buffer* b) {
    b->write_block = 0;
    return static_cast<int64_t>(b->size) - b->available;
}

uint8_t* IOb_block_get(IOb_buffer* b, int64_t offset) {
    if (!b->buffer || offset < 0 || offset >= static_cast<int64_t>(b->size)) return nullptr;
    return b->buffer + offset;
}

uint32_t IOb_buffer_size_get(IOb_buffer* b) { return b->size; }
