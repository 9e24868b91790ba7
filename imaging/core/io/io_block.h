// The block buffer over an I/O context: the shared byte reader and writer of every codec. In read
// mode it holds a window of the stream and hands out bytes, 16- and 32-bit values and pointers
// into the window without a stream call per item; every read is bounds-checked against the
// window and the stream's end and reports the end only through its 0 or null result. In write
// mode it collects output and writes it in large pieces, optionally through a flush callback of
// the writer's own (a compressor), and can hold a write block in memory for patching.
//
// The record is made by the caller (usually on its stack) and filled by IOb_init; IOb_scope ends
// it on every path.
#pragma once

#include <cstdint>
#include <cstring>

#include "io_context.h"

struct IOb_buffer;
// Write mode: called instead of writing the buffer to the stream. It must empty the buffer
// (IOb_flush_done) and return non-zero on success.
using IOb_flush_fn = int32_t (*)(IOb_buffer* buffer, void* user);

constexpr int16_t IOB_MODE_READ = 1;
constexpr int16_t IOB_MODE_WRITE = 2;

struct IOb_buffer {
    IO_context* context;
    int32_t byte_order;  // 0 little-endian, 1 big-endian (from the context at IOb_init)
    int16_t mode;
    int32_t write_block;
    int32_t tag;
    uint32_t size;
    int64_t position;   // stream position of the next byte to read or write, as the caller sees it
    int64_t offset;     // index in the buffer of the next byte to read, or of the next free byte
    int64_t available;  // read: unread bytes after offset; write: free bytes
    int64_t end;        // read: the stream's length, measured at IOb_init
    uint8_t* buffer;
    IOb_flush_fn flush_cb;
    void* flush_user;
    int32_t had_read_buffer;  // the context's own read buffer was given up at IOb_init
};

int32_t IOb_init(IO_context* context, KR_memm_tag tag, IOb_buffer* b, uint32_t size, int16_t mode);
int32_t IOb_done(IOb_buffer* b);
uint32_t IOb_tell(IOb_buffer* b);
int64_t IOb_tell64(IOb_buffer* b);
int64_t IOb_seek(IOb_buffer* b, int32_t offset, int32_t origin);
int64_t IOb_seek64(IOb_buffer* b, int64_t offset, int32_t origin);
int32_t IOb_fill(IOb_buffer* b);

int32_t IOb_read(IOb_buffer* b, void* destination, uint32_t count);
int32_t IOb_byte2_read(IOb_buffer* b, uint8_t* out);
int32_t IOb_byte2_peek(IOb_buffer* b, uint8_t* out);
const uint8_t* IOb_read_get(IOb_buffer* b, uint32_t count);
const uint8_t* IOb_peek_get(IOb_buffer* b, uint32_t count);
const uint8_t* IOb_read_get_ex(IOb_buffer* b, uint32_t count, uint32_t* got);
int32_t IOb_find(IOb_buffer* b, const void* bytes, uint32_t length, int32_t direction);

int32_t IOb_write(IOb_buffer* b, const void* source, uint32_t count);
int32_t IOb_byte2_write(IOb_buffer* b, const uint8_t* bytes);
uint8_t* IOb_write_get(IOb_buffer* b, uint32_t count);
int32_t IOb_flush(IOb_buffer* b, IOb_flush_fn callback, void* user);
// For flush callbacks: the pending bytes (size - available from the start) and emptying.
void IOb_flush_done(IOb_buffer* b);
int32_t IOb_write_block_start(IOb_buffer* b);
int64_t IOb_write_block_end(IOb_buffer* b);
uint8_t* IOb_block_get(IOb_buffer* b, int64_t offset);
uint32_t IOb_buffer_size_get(IOb_buffer* b);

// Slow paths of the inline item operations below.
int32_t IOb_byte_read_refill(IOb_buffer* b, uint8_t* out);
int32_t IOb_word_read_refill(IOb_buffer* b, uint16_t* out);
int32_t IOb_dword_read_refill(IOb_buffer* b, uint32_t* out);
int32_t IOb_write_flush_for(IOb_buffer* b, uint32_t count);

// ---- hot item operations -----------------------------------------------------------------------------

inline int32_t IOb_byte_read(IOb_buffer* b, uint8_t* out) {
    if (b->available >= 1 && b->mode == IOB_MODE_READ) {
        *out = b->buffer[b->offset++];
        ++b->position;
        --b->available;
        return 1;
    }
    return IOb_byte_read_refill(b, out);
}

// Converted by the context's current byte order, read at every call.
inline int32_t IOb_word_read(IOb_buffer* b, uint16_t* out) {
    if (b->available >= 2 && b->mode == IOB_MODE_READ) {
        const uint8_t* p = b->buffer + b->offset;
        *out = b->context->byte_order == 1 ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                           : static_cast<uint16_t>(p[1] << 8 | p[0]);
        b->offset += 2;
        b->position += 2;
        b->available -= 2;
        return 1;
    }
    return IOb_word_read_refill(b, out);
}

inline int32_t IOb_dword_read(IOb_buffer* b, uint32_t* out) {
    if (b->available >= 4 && b->mode == IOB_MODE_READ) {
        const uint8_t* p = b->buffer + b->offset;
        *out = b->context->byte_order == 1 ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                                           : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        b->offset += 4;
        b->position += 4;
        b->available -= 4;
        return 1;
    }
    return IOb_dword_read_refill(b, out);
}

inline int32_t IOb_byte_write(IOb_buffer* b, uint8_t value) {
    if (b->mode != IOB_MODE_WRITE) return 0;
    if (b->available < 1 && !IOb_write_flush_for(b, 1)) return 0;
    b->buffer[b->offset++] = value;
    --b->available;
    ++b->position;
    return 1;
}

// In the record's byte order.
inline int32_t IOb_word_write(IOb_buffer* b, uint16_t value) {
    if (b->mode != IOB_MODE_WRITE) return 0;
    if (b->available < 2 && !IOb_write_flush_for(b, 2)) return 0;
    uint8_t* p = b->buffer + b->offset;
    if (b->byte_order == 1) {
        p[0] = static_cast<uint8_t>(value >> 8);
        p[1] = static_cast<uint8_t>(value);
    } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }
    b->offset += 2;
    b->available -= 2;
    b->position += 2;
    return 1;
}

inline int32_t IOb_dword_write(IOb_buffer* b, uint32_t value) {
    if (b->mode != IOB_MODE_WRITE) return 0;
    if (b->available < 4 && !IOb_write_flush_for(b, 4)) return 0;
    uint8_t* p = b->buffer + b->offset;
    for (int i = 0; i < 4; ++i) {
        const int shift = b->byte_order == 1 ? 8 * (3 - i) : 8 * i;
        p[i] = static_cast<uint8_t>(value >> shift);
    }
    b->offset += 4;
    b->available -= 4;
    b->position += 4;
    return 1;
}

// Writes count bytes in pieces the buffer can hold (IOb_write takes at most its size at once).
// False on a failed write.
inline bool IOb_write_all(IOb_buffer* b, const void* source, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(source);
    while (count > 0) {
        const uint32_t piece = static_cast<uint32_t>(count < b->size ? count : b->size);
        if (piece == 0 || !IOb_write(b, p, piece)) return false;
        p += piece;
        count -= piece;
    }
    return true;
}

// Ends the record (IOb_done) when the scope ends, unless done() was called.
class IOb_scope {
public:
    IOb_scope(IO_context* context, KR_memm_tag tag, uint32_t size, int16_t mode)
        : status_(IOb_init(context, tag, &record_, size, mode)) {}
    ~IOb_scope() {
        if (!finished_) IOb_done(&record_);
    }
    IOb_scope(const IOb_scope&) = delete;
    IOb_scope& operator=(const IOb_scope&) = delete;

    IOb_buffer* get() { return &record_; }
    int32_t status() const { return status_; }
    int32_t done() {
        finished_ = true;
        return IOb_done(&record_);
    }

private:
    IOb_buffer record_{};
    int32_t status_;
    bool finished_ = false;
};
