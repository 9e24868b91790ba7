// Exported functions of the I/O subsystem: file callbacks, filter information, detection switches
// and detection.
#include <pxcore/pxio.h>

#include "fltrm_manager.h"
#include "io_context.h"
#include "io_exchange.h"
#include "runtime/frame.h"
#include "runtime/os_platform.h"

namespace {

// Used with lambdas that return nothing, so the status comes from the frame and not from the body.
constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read};
// Used with lambdas that return a value, which becomes the export's own result: the 1 for an
// unknown format in PX_fltr_info_get reaches the caller this way.
constexpr px_frame::options kLockedRoutine{.lock_mode = px_frame::lock::read, .form = px_frame::result::routine};

// Detects from a context whose stream is set; the format is 0 when nothing recognises it.
void detect(IO_context* io, uint32_t* format) {
    int32_t position = -1;
    uint32_t found = 0;
    // A failed detection resets found, so nothing the call may have stored there gets out as a
    // format.
    if (!ORb_fltrm_filter_detect(io, &position, &found)) found = 0;
    if (format) *format = found;
}

}  // namespace

// Takes no lock itself; the export below calls it under the read lock. A filter matches when it
// has every bit of mask, so mask 6 skips a filter whose capabilities are 4, and mask 0 matches
// each filter.
int32_t iPX_fltr_formatlist_get(uint32_t mask, uint32_t* formats, int32_t capacity, int32_t* count) {
    int32_t matches = 0;
    const int32_t n = ORb_fltrm_filter_count_get();
    for (int32_t i = 0; i < n; ++i) {
        const fltrm_filter* f = fltrm_filter_find(FLTRM_KIND_INDEX, static_cast<uint32_t>(i), nullptr);
        if (!f || (f->capabilities & mask) != mask) continue;
        // Matches past capacity are still counted but not stored. With 58 matches and capacity 2,
        // two formats are written and count becomes 58, so a caller can ask with null formats
        // first and size its array from count.
        if (formats && matches < capacity) formats[matches] = f->format;
        ++matches;
    }
    if (count) *count = matches;
    return 0;
}

extern "C" {

PX_status PX_file_IO_register(PX_file_read_fn read, PX_file_write_fn write, PX_file_seek_fn seek) {
    return px_frame::run({}, [&] { iPX_file_IO_register(read, write, seek); });
}

// The short name comes before the long name here, while ORb_fltrm_filter_info_get takes the long
// one first; keep the swap when touching either argument list. An unknown format gives 1 and
// leaves no error record.
PX_status PX_fltr_info_get(uint32_t format, uint32_t* capabilities, char* short_name, int32_t short_size,
                           char* long_name, int32_t long_size, char* extensions, int32_t extensions_size) {
    return px_frame::run(kLockedRoutine, [&] {
        return ORb_fltrm_filter_info_get(FLTRM_KIND_FORMAT, format, capabilities, long_name, long_size, short_name,
                                         short_size, extensions, extensions_size)
                   ? 0
                   : 1;
    });
}

PX_status PX_fltr_formatlist_get(uint32_t mask, uint32_t* formats, int32_t capacity, int32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_fltr_formatlist_get(mask, formats, capacity, count); });
}

// Unlike PX_fltr_info_get, a failed lookup goes through KR_FAIL with code -1 and the format as its
// value.
PX_status PX_fltr_detect_get(uint32_t format, int32_t* detect_on, int32_t* priority) {
    return px_frame::run(kLockedRoutine, [&] {
        if (ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, format, detect_on, priority)) return 0;
        return KR_FAIL(-1, format, 0);
    });
}

// Sets the switch and the priority together; PX_load_auto_detect_set changes the switch alone.
PX_status PX_fltr_detect_set(uint32_t format, int32_t detect_on, int32_t priority) {
    return px_frame::run(kLockedRoutine, [&] {
        if (ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, format, detect_on, priority)) return 0;
        return KR_FAIL(-1, format, 0);
    });
}

// The filter's setter takes both values at once, so the current priority is read first and written
// back unchanged. The setter's value is returned as it is, nonzero on success, whereas
// PX_fltr_detect_set turns success into 0.
int32_t PX_load_auto_detect_set(uint32_t format, int32_t detect_on) {
    return px_frame::run(kLockedRoutine, [&] {
        int32_t priority = 0;
        ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, format, nullptr, &priority);
        return ORb_fltrm_filter_detect_set(FLTRM_KIND_FORMAT, format, detect_on, priority);
    });
}

// Returns 0 whatever the lookup yields, so the answer is only in detect_on.
int32_t PX_load_auto_detect_get(uint32_t format, int32_t* detect_on) {
    return px_frame::run(kLockedRoutine, [&] {
        ORb_fltrm_filter_detect_get(FLTRM_KIND_FORMAT, format, detect_on, nullptr);
        return 0;
    });
}

PX_status PX_fltr_detect_file(const char* name, uint32_t* format) {
    return px_frame::run(kLocked, [&] {
        // Cleared before the open, so a file that cannot be opened also reports format 0.
        if (format) *format = 0;
        IO_context_scope io;
        if (IO_open(io.get(), name, OS_ACCESS_READ) < 0) return;
        // Asked for only once the open has succeeded; the early return above has no stream to
        // close.
        io.close_on_exit();
        IO_buffered_set(io.get());
        detect(io.get(), format);
    });
}

PX_status PX_fltr_detect_file_W(const PX_wchar* name, uint32_t* format) {
    return px_frame::run(kLocked, [&] {
        if (format) *format = 0;
        // The wide name is opened directly by the platform layer, so this function owns the handle
        // and must close it itself.
        const OS_file handle = OS_open_W(name, OS_ACCESS_READ);
        if (handle == OS_INVALID_FILE) return;
        {
            // The inner block ends the context's life before OS_file_close, so the context never
            // outlives the handle it refers to.
            IO_context_scope io;
            io->handle = handle;
            detect(io.get(), format);
        }
        OS_file_close(handle);
    });
}

// The handle stays the caller's: it is not closed here, and its file position is put back after
// detection. The offset counts from the start of the file, so an image embedded at byte 512 is
// tested with offset 512.
PX_status PX_fltr_detect_FD(int64_t handle, int64_t offset, uint32_t* format) {
    return px_frame::run(kLocked, [&] {
        if (format) *format = 0;
        IO_context_scope io;
        io->handle = handle;
        // Must come before the seek to offset, or the caller's position is lost.
        const int64_t saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
        IO_seek(io.get(), offset, OS_SEEK_BEGIN);
        detect(io.get(), format);
        // A negative position means the query failed, so there is nothing to go back to.
        if (saved >= 0) IO_seek(io.get(), saved, OS_SEEK_BEGIN);
    });
}

PX_status PX_fltr_detect_mem(const void* address, int64_t size, uint32_t* format) {
    return px_frame::run(kLocked, [&] {
        if (format) *format = 0;
        IO_context_scope io;
        // Detection only reads: the block is never written through this stream.
        if (!IO_mem_IO_set(io.get(), const_cast<void*>(address), size, size)) return;
        detect(io.get(), format);
    });
}

PX_status PX_fltr_ctrl_list(uint32_t format, int64_t* count, void* names, int64_t names_size) {
    return px_frame::run(kLockedRoutine,
                         [&] { return ORb_fltrm_ctrl_list(FLTRM_KIND_FORMAT, format, count, names, names_size); });
}

PX_status PX_fltr_ctrl_get(uint32_t format, const char* name, int64_t selector, int32_t* type, int32_t* size,
                           void* buffer, int64_t buffer_size) {
    return px_frame::run(kLockedRoutine, [&] {
        return ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, name, selector, type, size, buffer, buffer_size);
    });
}

// The value travels as one 64-bit word. For text controls iPX_image_control_set passes an address
// in it with the length including the NUL as size, and for plain numbers it passes size 0.
PX_status PX_fltr_ctrl_set(uint32_t format, const char* name, uint64_t value, uint32_t size) {
    return px_frame::run(kLockedRoutine,
                         [&] { return ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, format, name, value, size); });
}

// The second argument is accepted and ignored.
PX_status PX_fltr_raster_plane_callback_set(PX_raster_plane_fn callback, void* /*unused*/) {
    return px_frame::run(kLockedRoutine, [&] { return IO_inst_raster_plane_CB_set(callback); });
}

PX_status PX_fltr_raster_plane_callback_get(PX_raster_plane_fn* callback, void* /*unused*/) {
    return px_frame::run(kLockedRoutine, [&] { return IO_inst_raster_plane_CB_get(callback); });
}

PX_status PX_fltr_ICC_callback_set(void* user, PX_ICC_found_fn found, PX_ICC_set_fn set, void* /*unused*/) {
    return px_frame::run(kLockedRoutine, [&] { return IO_inst_ICC_CB_set(user, found, set); });
}

// All four pointers are handed on, although the setter ignores its fourth argument.
PX_status PX_fltr_ICC_callback_get(void** user, PX_ICC_found_fn* found, PX_ICC_set_fn* set, void** fourth) {
    return px_frame::run(kLockedRoutine, [&] { return IO_inst_ICC_CB_get(user, found, set, fourth); });
}

// Runs without asking for the read lock, but still returns the routine's own value.
PX_status PX_load_tag_CB_register(PX_tag_set_fn callback, void* user) {
    return px_frame::run({.form = px_frame::result::routine}, [&] { return IO_inst_load_tag_CB_set(callback, user); });
}

PX_status PX_save_tag_CB_register(PX_tag_get_fn tag_get, PX_tag_user_fn user_tag, void* user) {
    return px_frame::run({}, [&] { IO_inst_save_tag_CB_set(tag_get, user_tag, user); });
}

}  // extern "C"
