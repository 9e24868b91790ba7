// The I/O context's streams: file (optionally read through a buffer), memory and count-only.
#include "io_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <type_traits>

#include "io_instance.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "load_callbacks.h"
#include "save_callbacks.h"
#include "runtime/os_platform.h"

namespace {

// Non-null base of a count-only stream. Nothing is ever read from or written to it: the
// count-only flag is tested before any copy.
uint8_t g_count_only_marker;

// A non-null base selects the memory path in read, write, seek and tell. The count-only marker
// also satisfies this, although there is no data behind it.
bool memory_mode(const IO_context* c) { return c->mem_base != nullptr; }
// Both parts are needed: IO_inst_lookup clears the pointer of a copied context but leaves the
// size, so a size alone does not mean that there is a buffer.
bool buffered(const IO_context* c) { return c->read_buffer && c->read_buffer_size > 0; }

// mem_high is the end of the data in a memory stream. Seeks and tells call this as well as writes,
// so moving is enough to lengthen the data: with 10 bytes in a block of 64, a seek to 30 makes the
// length 30.
void raise_high_water(IO_context* c) {
    if (c->mem_high < c->handle) c->mem_high = c->handle;
}

// Drops the unread bytes but does not move the callbacks back over them; a caller that wants to
// continue from the logical position must seek there.
void empty_buffer(IO_context* c) {
    c->read_buffer_pos = 0;
    c->read_buffer_fill = 0;
}

// Called where the stream may move without this record noticing, such as a write or a new file.
// The next callback_position then asks the seek callback again.
void forget_callback_position(IO_context* c) { c->callback_position_known = 0; }

// Remembers where a callback left the stream (a negative result: not known).
int64_t learn_callback_position(IO_context* c, int64_t position) {
    c->callback_position_known = position >= 0 ? 1 : 0;
    c->callback_position = position;
    // The handle is stored with the position, so that a context given another handle does not use
    // the old file's position.
    c->callback_position_handle = c->handle;
    return position;
}

// Where the callbacks stand: remembered for this handle, or asked once.
int64_t callback_position(IO_context* c) {
    // An unknown position is not remembered, so a callback that failed is asked again the next
    // time.
    if (c->callback_position_known && c->callback_position_handle == c->handle) return c->callback_position;
    return learn_callback_position(c, c->seek_cb ? c->seek_cb(c->handle, 0, OS_SEEK_CURRENT) : -1);
}

// A seek through the callbacks, its result remembered.
int64_t callback_seek(IO_context* c, int64_t offset, int32_t origin) {
    if (!c->seek_cb) return learn_callback_position(c, -1);
    return learn_callback_position(c, c->seek_cb(c->handle, offset, origin));
}

// Copies what is unread, then refills by whole buffers until the request is met or the callback
// delivers nothing. With 10 bytes unread, a 16-byte buffer and a request for 25: 10 are copied, 16
// fetched, 15 of them copied, and 1 stays unread. At the end of the stream or on an error the
// result is the shorter count copied so far.
int32_t buffered_read(IO_context* c, void* buffer, int32_t count) {
    // A negative count becomes 0, and a count of 0 leaves at the first test in the loop without
    // calling the callback.
    int64_t rest = std::max<int32_t>(count, 0);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    for (;;) {
        const int64_t unread = c->read_buffer_fill - c->read_buffer_pos;
        if (rest <= unread) {
            if (rest > 0) std::memcpy(out + total, c->read_buffer + c->read_buffer_pos, static_cast<size_t>(rest));
            c->read_buffer_pos += rest;
            return static_cast<int32_t>(total + rest);
        }
        if (unread > 0) {
            std::memcpy(out + total, c->read_buffer + c->read_buffer_pos, static_cast<size_t>(unread));
            total += unread;
            rest -= unread;
        }
        // Refill with one callback call of a whole buffer.
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(c->read_buffer_size, INT32_MAX));
        const int32_t got = c->read_cb ? c->read_cb(c->handle, c->read_buffer, want) : 0;
        // The position is moved on by the bytes received, which spares a seek call after each
        // refill. After a failed read nobody knows where the stream stands, so it is forgotten. If
        // it was not known before, the flag stays 0 and the sum is not used.
        if (got < 0 || c->callback_position_handle != c->handle)
            forget_callback_position(c);
        else
            c->callback_position += got;
        c->read_buffer_pos = 0;
        // A failed read counts as an empty buffer; a negative fill would spoil the unread count of
        // the next call.
        c->read_buffer_fill = std::max(got, 0);
        // A short but positive read goes round again, so a callback that delivers in small pieces
        // still fills the request.
        if (rest == 0 || got <= 0) return static_cast<int32_t>(total);
    }
}

// The callbacks stand at the end of the buffered bytes, so the buffer covers p - fill up to p.
// With p 4096, fill 1024 and read_buffer_pos 100, it covers 3072 to 4095 and the caller stands at
// 3172. A seek that stays inside moves only read_buffer_pos; any other empties the buffer and goes
// through the callback.
int64_t buffered_seek(IO_context* c, int64_t offset, int32_t origin) {
    const int64_t p = callback_position(c);
    const int64_t fill = c->read_buffer_fill;
    const int64_t logical = p - fill + c->read_buffer_pos;
    switch (origin) {
        case OS_SEEK_BEGIN: {
            offset = std::max<int64_t>(offset, 0);
            // In the example above, a target of 3200 gives 1024 - (4096 - 3200) = 128. An unknown
            // p of -1 cannot pass, since offset is at least 0 here. The first buffered byte itself
            // is left to the callback.
            if (fill > 0 && p - fill < offset && offset < p) {
                c->read_buffer_pos = fill - (p - offset);
                return offset;
            }
            empty_buffer(c);
            return callback_seek(c, offset, OS_SEEK_BEGIN);
        }
        case OS_SEEK_CURRENT: {
            // An offset of 0 is a question for the position, so the buffer is kept.
            if (offset == 0) return logical;
            const int64_t unread = fill - c->read_buffer_pos;
            if ((offset > 0 && offset < unread) || (offset < 0 && -offset < c->read_buffer_pos)) {
                c->read_buffer_pos += offset;
                return logical + offset;
            }
            empty_buffer(c);
            if (!c->seek_cb) return -1;
            // Two steps, because the callbacks are ahead of the caller by the unread bytes. From p
            // 4096 and logical 3172, an offset of 2000 must lead to 5172; applied directly it
            // would lead to 6096. logical was worked out before the buffer was emptied.
            callback_seek(c, logical, OS_SEEK_BEGIN);
            return callback_seek(c, offset, OS_SEEK_CURRENT);
        }
        case OS_SEEK_END: empty_buffer(c); return callback_seek(c, offset, OS_SEEK_END);
        default: return 0;
    }
}

template <class T>
T swap_if(T value, bool big_endian) {
    // big_endian is the order in the stream. Bytes are swapped only when it differs from the
    // host's, so one function serves reading and writing: on a little-endian host 0x0102 becomes
    // 0x0201 for a big-endian stream, and back again.
    const bool host_big = std::endian::native == std::endian::big;
    if (big_endian == host_big) return value;
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(value));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(value));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
    return value;
}

// Reads the value's bytes as they are stored, then converts whatever the variable holds: a short
// read leaves the caller's old bytes in the rest, and the count says so.
template <class T>
int32_t typed_read(IO_context* c, T* value, bool big_endian) {
    if (!value) return 0;
    const int32_t n = IO_read(c, value, sizeof(T));
    *value = swap_if(*value, big_endian);
    return n;
}

template <class T>
int32_t typed_write(IO_context* c, const T* value, bool big_endian) {
    if (!value) return 0;
    // Converted in a copy, so the caller's value keeps the host's order.
    const T v = swap_if(*value, big_endian);
    return IO_write(c, &v, sizeof(T));
}

}  // namespace

// ---- defaults ------------------------------------------------------------------------------------

void IO_context_defaults_set(IO_context* c) {
    if (!c) return;
    // Leaves every pointer null and every flag 0, so the context starts outside memory mode and
    // without a read buffer. Nothing the record held before is released; that must be done first.
    std::memset(c, 0, sizeof(*c));
    c->tiles_across = 1;
    c->tiles_down = 1;
    c->tile_width = 64;
    c->tile_height = 64;
    c->create_cb = OS_file_create_A;
    // Opening goes through IO_file_open and not straight to the OS function, so that a read
    // accepts regular files only.
    c->open_cb = IO_file_open;
    c->close_cb = OS_file_close;
    c->seek_cb = OS_file_seek;
    c->read_cb = OS_file_read;
    c->write_cb = OS_file_write;
    c->size_change_cb = OS_file_size_set;
    c->byte_order = IO_BYTE_ORDER_II;
    // Must come after the memset, which would wipe the callbacks again.
    IO_default_load_callbacks_install(c);
    IO_default_save_callbacks_install(c);
}

// The context gets a tag of its own and is itself allocated under it. Its read buffer uses the
// same tag, so IO_inst_context_free releases both with one call.
IO_context* IO_inst_context_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* c = static_cast<IO_context*>(KR_MEMM_ALLOC(tag, sizeof(IO_context)));
    if (!c) {
        KR_ERR(-1000, static_cast<int64_t>(sizeof(IO_context)), 0);
        return nullptr;
    }
    IO_context_defaults_set(c);
    // Set after the defaults, which zero the whole record.
    c->tag = tag;
    return c;
}

void IO_inst_context_free(IO_context* c) {
    if (!c) return;
    // The context is part of the memory released here, so the pointer must not be used afterwards.
    KR_memm_free_all(c->tag, __FILE__, __LINE__);
}

// Copies the instance's default context, callbacks and settings included, and then clears what
// must have a single owner. On failure it returns non-zero and leaves the destination untouched,
// so the caller has to fill it, as IO_context_scope does.
int32_t IO_inst_lookup(IO_context* destination) {
    if (!destination) return -1;
    void* data = nullptr;
    const int32_t rc = IO_inst_data_lookup(IO_INST_SLOT_CONTEXT, &data);
    if (rc != 0 || !data) return rc != 0 ? rc : -1;
    std::memcpy(destination, data, sizeof(IO_context));
    // The default context owns nothing a load or save may release; make sure no copy does either.
    destination->tile_info = nullptr;
    destination->saved_info = nullptr;
    destination->raster_converter = nullptr;
    destination->file_profile = nullptr;
    destination->colour_converter = nullptr;
    destination->icc_converter = nullptr;
    destination->row_buffer = destination->packed_buffer = destination->tile_row_buffer = nullptr;
    destination->runs_buffer = nullptr;
    destination->read_buffer = nullptr;
    destination->read_buffer_pos = destination->read_buffer_fill = 0;
    destination->callback_position_known = 0;
    destination->load_options = nullptr;
    return 0;
}

// Changes the instance's default context, so the functions reach contexts copied from it later;
// copies made before keep their own. A null argument puts the OS function back and clears its user
// flag.
int32_t iPX_file_IO_register(IO_read_fn read, IO_write_fn write, IO_seek_fn seek) {
    void* data = nullptr;
    if (IO_inst_data_lookup(IO_INST_SLOT_CONTEXT, &data) == 0 && data) {
        auto* c = static_cast<IO_context*>(data);
        c->read_cb = read ? read : OS_file_read;
        c->user_read = read ? 1 : 0;
        c->write_cb = write ? write : OS_file_write;
        c->user_write = write ? 1 : 0;
        c->seek_cb = seek ? seek : OS_file_seek;
        c->user_seek = seek ? 1 : 0;
        // With size 0 the new callbacks are called directly, without read-ahead, until
        // IO_buffered_set reads the setting again.
        c->read_buffer_size = 0;
    }
    return KR_error_check();
}

// ---- opening and memory --------------------------------------------------------------------------

int32_t IO_buffered_set(IO_context* c) {
    if (!c) return 0;
    // The callbacks may have been used directly until now, so a remembered position could be out
    // of date.
    forget_callback_position(c);
    uint32_t size = 0;
    // Without the setting the context simply stays as it was; this is not an error.
    if (!IO_control_item_read("IO.BUFFER_SIZE", &size, sizeof(size))) return 0;
    c->read_buffer_size = size;
    if (size == 0 || c->read_buffer) return 0;
    c->read_buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(c->tag, size));
    empty_buffer(c);
    if (!c->read_buffer) {
        // Keeps size and pointer in agreement: reads then go to the callback directly.
        c->read_buffer_size = 0;
        KR_ERR(-1000, size, 0);
        return KR_error_check();
    }
    return 0;
}

// Write access goes straight to the OS function. A read open accepts only regular files: a pipe,
// device or directory gives OS_INVALID_FILE like a missing file.
int64_t IO_file_open(const char* name, uint32_t access) {
    if (access & OS_ACCESS_WRITE) return OS_file_open_A(name, access);
    if (!name || !*name) return OS_INVALID_FILE;
    int fd = -1;
    do {
        // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before its type
        // could be checked. A call interrupted by a signal is repeated.
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OS_INVALID_FILE;
    struct stat st {};
    // fstat asks about the open descriptor and not the name, so the answer concerns the file
    // actually opened, even if the name has been given to another since. F_SETFL with 0 then
    // removes O_NONBLOCK for the reads to come. If any step fails, the descriptor is closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return OS_INVALID_FILE;
    }
    return fd;
}

int64_t IO_open(IO_context* c, const char* name, uint32_t access) {
    if (!c || !c->open_cb) return -1;
    c->handle = c->open_cb(name, access);
    empty_buffer(c);
    // The system reuses handle numbers, so a new file can have the old one's handle. Comparing
    // handles would not notice that; the position must be forgotten explicitly.
    forget_callback_position(c);
    return c->handle;
}

int64_t IO_create(IO_context* c, const char* name) {
    if (!c || !c->create_cb) return -1;
    c->handle = c->create_cb(name);
    empty_buffer(c);
    forget_callback_position(c);
    return c->handle;
}

int32_t IO_close(IO_context* c) {
    // A memory stream has no file to close: its handle field holds the position, which must not
    // reach close_cb.
    if (!c || !c->close_cb || memory_mode(c)) return 0;
    forget_callback_position(c);
    return c->close_cb(c->handle);
}

// Tries, in this order, a real block, a count-only stream and a no-store stream; if none applies,
// the context leaves memory mode with handle -1. Only a real block returns 1, so 0 also comes from
// the two counting kinds. The block stays the caller's and must last as long as the stream is
// used.
int32_t IO_mem_IO_set(IO_context* c, void* base, int64_t size, int64_t data_length) {
    if (!c) return 0;
    const int64_t length = std::clamp<int64_t>(data_length, 0, IO_MEM_SIZE_MAX);
    if (base && size > 0 && !c->no_store) {
        c->mem_base = static_cast<uint8_t*>(base);
        c->mem_size = std::min(size, IO_MEM_SIZE_MAX);
        c->mem_block_size = c->mem_size;
        c->handle = 0;
        // The data cannot be longer than its block: a length of 100 with a block of 64 gives 64.
        c->mem_high = std::min(length, c->mem_size);
        return 1;
    }
    if (c->count_only) {
        c->mem_base = &g_count_only_marker;
        // There is no block to run out of, so writes are counted up to the largest size allowed.
        c->mem_size = IO_MEM_SIZE_MAX;
        c->mem_block_size = 0;
        c->handle = 0;
        c->mem_high = 0;
        return 0;
    }
    if (c->no_store) {
        c->mem_base = base ? static_cast<uint8_t*>(base) : &g_count_only_marker;
        c->mem_size = IO_MEM_SIZE_MAX;
        // mem_size lets writes be counted past the block, while mem_block_size keeps the block's
        // real size, which IO_read uses as its limit. Without a block it is 0 and reads deliver
        // nothing.
        c->mem_block_size = base ? std::clamp<int64_t>(size, 0, IO_MEM_SIZE_MAX) : 0;
        c->handle = 0;
        c->mem_high = length;
        return 0;
    }
    c->handle = -1;
    c->mem_base = nullptr;
    c->mem_size = 0;
    c->mem_block_size = 0;
    c->mem_high = 0;
    return 0;
}

// For a count-only stream this is the length the output would have reached.
int64_t IO_mem_file_size_get(IO_context* c) { return c ? c->mem_high : 0; }

int32_t IO_get_file_name(IO_context* c, const char** name) {
    if (!c || !c->file_name) return 0;
    // name may be null when the caller only wants to know whether there is a file name.
    if (name) *name = c->file_name;
    return 1;
}

// ---- reading and writing -------------------------------------------------------------------------

int32_t IO_read(IO_context* c, void* buffer, int32_t count) {
    if (!c) return 0;
    if (memory_mode(c)) {
        // A count-only stream has no bytes to hand out, and the position stays where it is.
        if (c->count_only || count <= 0 || !buffer) return 0;
        // Reads end at the end of the data (the high-water mark), not of the block: bytes of the
        // block that were never written are not data, and reading them must not make the data
        // look longer (a writer that reads back before patching would grow the saved length).
        int64_t n = std::clamp<int64_t>(std::min(c->mem_size, c->mem_high) - c->handle, 0, count);
        // A no-store stream counts writes past the block it was given; reads stay inside it.
        if (c->no_store) n = std::clamp<int64_t>(c->mem_block_size - c->handle, 0, n);
        if (n > 0) std::memcpy(buffer, c->mem_base + c->handle, static_cast<size_t>(n));
        c->handle += n;
        raise_high_water(c);
        return static_cast<int32_t>(n);
    }
    if (buffered(c)) return buffered_read(c, buffer, count);
    return c->read_cb ? c->read_cb(c->handle, buffer, count) : 0;
}

int32_t IO_write(IO_context* c, const void* buffer, int32_t count) {
    if (!c) return 0;
    if (memory_mode(c)) {
        if (count <= 0) return 0;
        // Cut off at the end of the block: at position 60 of 64, a write of 10 stores 4 and
        // returns 4. No error is recorded on this path, so the caller must compare the counts.
        const int64_t n = std::clamp<int64_t>(c->mem_size - c->handle, 0, count);
        if (!c->count_only && !c->no_store && n > 0 && buffer) {
            std::memcpy(c->mem_base + c->handle, buffer, static_cast<size_t>(n));
        }
        // The position and the length also advance when nothing is stored; that is how the
        // counting streams measure output.
        c->handle += n;
        raise_high_water(c);
        return static_cast<int32_t>(n);
    }
    forget_callback_position(c);
    const int32_t written = c->write_cb ? c->write_cb(c->handle, buffer, count) : 0;
    // The short count is recorded and also returned, so callers that need the whole write must
    // still check the result.
    if (written != count) KR_ERR(-2393, count, written);
    return written;
}

int64_t IO_seek(IO_context* c, int64_t offset, int32_t origin) {
    if (!c) return -1;
    if (memory_mode(c)) {
        int64_t target = 0;
        switch (origin) {
            case OS_SEEK_BEGIN: target = offset; break;
            case OS_SEEK_CURRENT: target = c->handle + offset; break;
            // Counts from the end of the data, not of the block.
            case OS_SEEK_END: target = c->mem_high + offset; break;
            default: return -1;
        }
        // A target past the block stops at its end, while one before the start fails with -1 and
        // leaves the position unchanged.
        target = std::min(target, c->mem_size);
        if (target < 0) return -1;
        c->handle = target;
        raise_high_water(c);
        return target;
    }
    if (buffered(c)) return buffered_seek(c, offset, origin);
    return c->seek_cb ? c->seek_cb(c->handle, offset, origin) : -1;
}

int64_t IO_tell(IO_context* c) {
    if (!c) return -1;
    if (memory_mode(c)) {
        c->handle = std::min(c->handle, c->mem_size);
        if (c->handle < 0) return -1;
        raise_high_water(c);
        return c->handle;
    }
    if (!c->seek_cb) return -1;
    if (!buffered(c)) return c->seek_cb(c->handle, 0, OS_SEEK_CURRENT);
    const int64_t p = callback_position(c);
    // A failure is passed on as it is; subtracting the unread bytes would turn it into another
    // number.
    if (p < 0) return p;
    // The callbacks are ahead by what has not been handed out: at 4096 with 924 bytes unread, the
    // caller stands at 3172.
    return p - (c->read_buffer_fill - c->read_buffer_pos);
}

int32_t IO_size_change(IO_context* c, int64_t new_size) {
    if (!c) return -1;
    if (memory_mode(c)) {
        // A memory stream cannot grow beyond the block it was given.
        if (new_size < 0 || new_size > c->mem_size) return -1;
        // The data ends at new_size: a longer end is filled with zeros as a file's would be, and a
        // position past a shorter end comes back to it, or the next tell would make the data long
        // again.
        if (new_size > c->mem_high && !c->count_only && !c->no_store) {
            std::memset(c->mem_base + c->mem_high, 0, static_cast<size_t>(new_size - c->mem_high));
        }
        c->mem_high = new_size;
        c->handle = std::min(c->handle, new_size);
        return 0;
    }
    forget_callback_position(c);
    return c->size_change_cb ? c->size_change_cb(c->handle, new_size) : -1;
}

// The caller's position in a callback stream, without the bytes read ahead. Unlike IO_tell, it
// answers -1 for a memory stream.
int64_t IO_buffered_logical_position(IO_context* c) {
    if (!c || memory_mode(c) || !c->seek_cb) return -1;
    const int64_t p = buffered(c) ? callback_position(c) : c->seek_cb(c->handle, 0, OS_SEEK_CURRENT);
    return p - (c->read_buffer_fill - c->read_buffer_pos);
}

// Does not move the stream back over the unread bytes. With 924 of them the file stays 924 bytes
// ahead of the caller, so whoever continues directly must ask for the logical position first and
// seek there.
void IO_read_buffer_release(IO_context* c) {
    if (!c) return;
    if (c->read_buffer) KR_MEMM_FREE(c->tag, c->read_buffer);
    c->read_buffer = nullptr;
    c->read_buffer_size = 0;
    empty_buffer(c);
    // Without a buffer the callbacks are used directly, by the context and by others.
    forget_callback_position(c);
}

// ---- byte order and typed values -------------------------------------------------------------------

int32_t IO_byte_order_set(IO_context* c, uint32_t order) {
    // The order is unsigned, so one comparison rejects everything but the two known values; the
    // old order then stays.
    if (!c || order > IO_BYTE_ORDER_MM) return 0;
    c->byte_order = order;
    return 1;
}

int32_t IO_byte_order_get(IO_context* c, uint32_t* order) {
    if (c && order) *order = c->byte_order;
    return 1;
}

int32_t IO_byte_read(IO_context* c, uint8_t* value) { return IO_read(c, value, 1); }
int32_t IO_byte_write(IO_context* c, const uint8_t* value) { return IO_write(c, value, 1); }

// The ii forms are little-endian and the mm forms big-endian, whatever the context's order. The
// result is a byte count, so a whole value is 2, 4 or 8; a dword cut off by the end of the data
// can return 3, which is not zero and yet not a success.
int32_t IO_ii_word_read(IO_context* c, uint16_t* v) { return typed_read(c, v, false); }
int32_t IO_mm_word_read(IO_context* c, uint16_t* v) { return typed_read(c, v, true); }
int32_t IO_ii_dword_read(IO_context* c, uint32_t* v) { return typed_read(c, v, false); }
int32_t IO_mm_dword_read(IO_context* c, uint32_t* v) { return typed_read(c, v, true); }
int32_t IO_ii_qword_read(IO_context* c, uint64_t* v) { return typed_read(c, v, false); }
int32_t IO_mm_qword_read(IO_context* c, uint64_t* v) { return typed_read(c, v, true); }
int32_t IO_ii_word_write(IO_context* c, const uint16_t* v) { return typed_write(c, v, false); }
int32_t IO_mm_word_write(IO_context* c, const uint16_t* v) { return typed_write(c, v, true); }
int32_t IO_ii_dword_write(IO_context* c, const uint32_t* v) { return typed_write(c, v, false); }
int32_t IO_mm_dword_write(IO_context* c, const uint32_t* v) { return typed_write(c, v, true); }
int32_t IO_ii_qword_write(IO_context* c, const uint64_t* v) { return typed_write(c, v, false); }
int32_t IO_mm_qword_write(IO_context* c, const uint64_t* v) { return typed_write(c, v, true); }

// These forms follow the context's order at the time of the call. The test of c comes before its
// order is read; with a null context IO_read then returns 0.
int32_t IO_word_read(IO_context* c, uint16_t* v) { return typed_read(c, v, c && c->byte_order == 1); }
int32_t IO_word_write(IO_context* c, const uint16_t* v) { return typed_write(c, v, c && c->byte_order == 1); }
int32_t IO_dword_read(IO_context* c, uint32_t* v) { return typed_read(c, v, c && c->byte_order == 1); }
int32_t IO_dword_write(IO_context* c, const uint32_t* v) { return typed_write(c, v, c && c->byte_order == 1); }
int32_t IO_qword_read(IO_context* c, uint64_t* v) { return typed_read(c, v, c && c->byte_order == 1); }
int32_t IO_qword_write(IO_context* c, const uint64_t* v) { return typed_write(c, v, c && c->byte_order == 1); }

// ---- scope ---------------------------------------------------------------------------------------------

namespace {
// One count per thread, so a hold affects only the contexts made on its own thread.
thread_local int32_t g_reports_held = 0;
}  // namespace

// Holds are counted and can be nested: reports return when the last one ends. Each must end on the
// thread that made it.
IO_reports_hold::IO_reports_hold() { ++g_reports_held; }
IO_reports_hold::~IO_reports_hold() { --g_reports_held; }

IO_context_scope::IO_context_scope() {
    status_ = IO_inst_lookup(&context_);
    // Without an instance context the scope still gets a usable one with the OS file functions;
    // status_ keeps the reason.
    if (status_ != 0) IO_context_defaults_set(&context_);
    // Checked once, at construction, and applied to this copy alone: a scope made before the hold
    // keeps its callbacks, and one made during it stays without them after the hold has ended.
    if (g_reports_held > 0) {
        context_.metad_item_get_cb = nullptr;
        context_.icc_found_cb = nullptr;
        context_.load_tag_cb = nullptr;
    }
}

IO_context_scope::~IO_context_scope() {
    // Closing needs the context's handle and close callback, so it comes before the cleanup. For a
    // memory stream IO_close does nothing.
    if (close_) IO_close(&context_);
    IO_inst_cleanup(&context_);
}
