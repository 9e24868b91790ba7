// Scopes a filter entry holds while it reads or writes: a memory tag freed at the end, the stream
// put back where the entry began when it failed, a page description deleted at the end.
#pragma once

#include <cstdint>

#include "io/io_context.h"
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
