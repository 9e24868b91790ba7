// Scopes a filter entry holds while it reads or writes: a memory tag freed at the end, the stream
// put back where the entry began when it failed, a page description deleted at the end, writes
// sent for a while into a buffer of the caller's or only counted.
#pragma once

#include <cstdint>
#include <type_traits>

#include "io/fltrm_manager.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

// A unique memory tag freed when the scope ends.
struct fltr_tag_scope {
    KR_memm_tag tag;
    fltr_tag_scope() : tag(KR_memm_unique_tag_get(__FILE__, __LINE__)) {}
    ~fltr_tag_scope() { KR_memm_free_all(tag, __FILE__, __LINE__); }
    fltr_tag_scope(const fltr_tag_scope&) = delete;
    fltr_tag_scope& operator=(const fltr_tag_scope&) = delete;
};

// A numeric setting of a format filter's own controls; 0 when the filter has no such setting.
inline uint32_t fltr_control_get(uint32_t format, const char* name) {
    uint32_t value = 0;
    int32_t type = 0, size = 0;
    if (ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, &type, &size, &value, sizeof value) != 0) return 0;
    return value;
}

// A local copy of one format filter's controls, deleted with the scope. Every setting's result is
// added to status(); set() answers whether that one took. Signed values and enumerators are handed
// on as their 32-bit pattern, the size every setting is given.
class fltr_local_controls {
public:
    explicit fltr_local_controls(uint32_t format) : format_(format) {
        status_ = ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, format, &block_);
        if (status_ == 0 && !block_) status_ = -1000;
    }
    ~fltr_local_controls() { ORb_fltrm_local_ctrl_delete(block_); }
    fltr_local_controls(const fltr_local_controls&) = delete;
    fltr_local_controls& operator=(const fltr_local_controls&) = delete;

    template <class T>
    bool set(const char* name, T value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        if (!block_) return false;
        uint64_t v = 0;
        if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>)
            v = value;
        else
            v = static_cast<uint32_t>(value);
        const int32_t r = ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, format_, name, v, 4, block_);
        status_ += r;
        return r == 0;
    }
    // 0 when the copy was made and every setting took.
    int32_t status() const { return status_; }
    void* get() const { return block_; }

private:
    uint32_t format_;
    void* block_ = nullptr;
    int32_t status_ = 0;
};

// The metadata callbacks of a stream (or of the calling thread, when no stream is given), as they
// were when the scope began: replaced for a while with install(), given back whatever happens.
class fltr_metad_callbacks_scope {
public:
    explicit fltr_metad_callbacks_scope(IO_context* io = nullptr) : io_(io) {
        if (io_)
            IO_inst_metad_callback_get(io_, &user_, &set_, &add_, &get_);
        else
            iPX_fltr_metad_callback_get(&user_, &set_, &add_, &get_);
    }
    ~fltr_metad_callbacks_scope() { install(user_, set_, add_, get_); }
    fltr_metad_callbacks_scope(const fltr_metad_callbacks_scope&) = delete;
    fltr_metad_callbacks_scope& operator=(const fltr_metad_callbacks_scope&) = delete;

    void install(void* user, IO_metad_item_fn set, IO_metad_item_fn add, IO_metad_item_fn get) const {
        if (io_)
            IO_inst_metad_callback_set(io_, user, set, add, get);
        else
            iPX_fltr_metad_callback_set(user, set, add, get);
    }
    // The callbacks the scope gives back.
    void* user() const { return user_; }
    IO_metad_item_fn set() const { return set_; }
    IO_metad_item_fn add() const { return add_; }
    IO_metad_item_fn get() const { return get_; }

private:
    IO_context* io_;
    void* user_ = nullptr;
    IO_metad_item_fn set_ = nullptr, add_ = nullptr, get_ = nullptr;
};

// Puts the stream back where a filter entry began when the entry fails (an error was recorded).
class fltr_position_guard {
public:
    explicit fltr_position_guard(IO_context* io) : io_(io), start_(IO_tell(io)) {}
    ~fltr_position_guard() {
        if (KR_error_check() != 0) IO_seek(io_, start_, OS_SEEK_BEGIN);
    }
    fltr_position_guard(const fltr_position_guard&) = delete;
    fltr_position_guard& operator=(const fltr_position_guard&) = delete;

private:
    IO_context* io_;
    int64_t start_;
};

// Deletes a page description when the scope ends.
struct fltr_info_scope {
    PXDIB* info = nullptr;
    ~fltr_info_scope() { DIB_info_delete(info); }
};

// Sends the stream's writes, for the scope's life, into a buffer of the caller's or nowhere (only
// counted), from position 0; the stream's own memory, mode, byte order and position come back
// when the scope ends, whatever happened in between.
class io_memory_redirect {
public:
    explicit io_memory_redirect(IO_context* io)
        : io_(io),
          position_(IO_tell(io)),
          handle_(io->handle),
          count_only_(io->count_only),
          no_store_(io->no_store),
          mem_size_(io->mem_size),
          mem_base_(io->mem_base),
          mem_high_(io->mem_high),
          mem_block_size_(io->mem_block_size),
          byte_order_(io->byte_order) {}
    ~io_memory_redirect() {
        io_->handle = handle_;
        io_->count_only = count_only_;
        io_->no_store = no_store_;
        io_->mem_size = mem_size_;
        io_->mem_base = mem_base_;
        io_->mem_high = mem_high_;
        io_->mem_block_size = mem_block_size_;
        io_->byte_order = byte_order_;
        if (position_ >= 0) IO_seek(io_, position_, OS_SEEK_BEGIN);
    }
    io_memory_redirect(const io_memory_redirect&) = delete;
    io_memory_redirect& operator=(const io_memory_redirect&) = delete;

    // Writes are only counted: written() grows, nothing is stored.
    void count_only() {
        io_->count_only = 1;
        io_->no_store = 0;
        IO_mem_IO_set(io_, nullptr, 0, 0);
    }
    // Writes go into buffer, at most capacity bytes (memory writes stop there). False when the
    // stream took no buffer.
    bool into(void* buffer, int64_t capacity) {
        io_->count_only = 0;
        io_->no_store = 0;
        return buffer && capacity > 0 && IO_mem_IO_set(io_, buffer, capacity, 0) == 1;
    }
    // Reads come from the size bytes at data, from position 0. False when the stream took no block.
    bool from(const void* data, int64_t size) {
        io_->count_only = 0;
        io_->no_store = 0;
        return data && size > 0 && IO_mem_IO_set(io_, const_cast<void*>(data), size, size) == 1;
    }
    // The length of what was written (or counted) since.
    int64_t written() const { return IO_mem_file_size_get(io_); }

private:
    IO_context* io_;
    int64_t position_;
    int64_t handle_;
    uint32_t count_only_, no_store_;
    int64_t mem_size_;
    uint8_t* mem_base_;
    int64_t mem_high_, mem_block_size_;
    uint32_t byte_order_;
};

// The header read of a single-page reader: describe (a callable taking the read buffer, of `size`
// bytes, at the stream's position and answering the page description or null) runs under a fresh
// memory tag; the description goes to *info only when nothing failed, and the stream goes back
// where it was when something did. The error count.
template <class Describe>
int32_t fltr_header_read(IO_context* io, PXDIB** info, uint32_t size, Describe describe) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PXDIB* described = nullptr;
    {
        IOb_scope b(io, t.tag, size, IOB_MODE_READ);
        if (b.status() != 0) return KR_error_check();
        described = describe(b.get());
    }
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}
