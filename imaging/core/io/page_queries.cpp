// Page information, page counts and tile counts over the three streams.
#include "page_queries.h"

#include <string>

#include "fltrm_manager.h"
#include "io_context.h"
#include "load_roads.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/os_platform.h"

namespace {

// Where a query reads from.
struct source {
    // with_stream picks the input by testing address first, then name, and otherwise uses the
    // handle. A query sets just one of the three, and the defaults of the others keep them out of
    // the choice.
    const char* name = nullptr;  // a named file
    int64_t handle = -1;         // or an open handle (with offset)
    // Counted from the handle's current position, not from the start of the file.
    int64_t offset = 0;
    const void* address = nullptr;  // or a memory block
    int64_t size = 0;
};

// Fills a context for a query (header only, no attribute callback), opens the stream, runs body
// and restores a handle's position. false when the stream could not be opened (-2030 for a named
// file or handle).
template <class Body>
void with_stream(const source& s, Body&& body) {
    // No result is returned. When the stream cannot be set up, body does not run, and callers
    // learn of it from the error count and from outputs they cleared beforehand.
    IO_context_scope io;
    if (io.status() != 0) {
        KR_ERR(-1005, io.status(), 0);
        return;
    }
    io->attribute_set_cb = nullptr;
    io->header_only = 1;
    if (s.address) {
        // The cast only fits the stream interface. The block stays the caller's and has to remain
        // valid until body returns.
        IO_mem_IO_set(io.get(), const_cast<void*>(s.address), s.size, s.size);
        body(io.get());
        return;
    }
    if (s.name) {
        io->file_name = s.name;
        if (IO_open(io.get(), s.name, OS_ACCESS_READ) < 0) {
            KR_ERR(-2030, 0, 0);
            return;
        }
        // Requested only after a successful open, so a failed one leaves nothing to close, while
        // the early return below still closes the file.
        io.close_on_exit();
        if (IO_buffered_set(io.get()) != 0) return;
        body(io.get());
        return;
    }
    // The handle belongs to the caller, so unlike the named file it is not marked for closing.
    io->handle = s.handle;
    // A seek of 0 from the current position reads that position. With the handle at 100 and an
    // offset of 20, body starts at 120 and the last line of this function returns the handle to
    // 100.
    const int64_t saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
    if (saved < 0 || IO_seek(io.get(), s.offset, OS_SEEK_CURRENT) < 0) {
        KR_ERR(-2030, 0, 0);
        return;
    }
    if (IO_buffered_set(io.get()) == 0) body(io.get());
    // Runs whether or not body did. The position is then restored with an absolute seek, so it
    // does not matter how far the filter read.
    IO_read_buffer_release(io.get());
    if (io->seek_cb) io->seek_cb(s.handle, saved, OS_SEEK_BEGIN);
}

// The format to query: the caller's (checked), or the detected one; 0 and -2010 recorded.
uint32_t format_for(IO_context* io, uint32_t format) {
    // A format named by the caller skips detection. After a failed detection the value is forced
    // back to 0, so nothing the detector may have written is used.
    if (format == 0) {
        int32_t position = -1;
        if (!ORb_fltrm_filter_detect(io, &position, &format)) format = 0;
    }
    // A detected format goes through the same check as a given one. The returned 0 tells the query
    // to stop, with the error already recorded.
    if (format == 0 || !ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, format)) {
        KR_ERR(-2010, 0, format);
        return 0;
    }
    return format;
}

// A missing filter or function reported (not recorded) by the dispatch is recorded here.
void record_dispatch(int32_t rc, uint32_t format) {
    // Adds an error only for these two codes and only when the count is still zero, so a failure
    // that the filter has recorded itself is not reported twice.
    if ((rc == -510 || rc == -511) && KR_error_check() == 0) KR_ERR(rc, format, 0);
}

// Runs the header-read function and passes its results on. The outputs are cleared before the
// stream is opened, so a query that fails early leaves zeros and null rather than old values.
int32_t info_query(const source& s, uint32_t format, int32_t page, fltrm_file_state* state, uint32_t* out_format,
                   int32_t* out_compression, PXDIB** out_info, void* controls) {
    if (out_format) *out_format = 0;
    if (out_compression) *out_compression = 0;
    if (out_info) *out_info = nullptr;
    // Held in a local because the filter may create the description and still fail; the caller
    // receives it only once the whole query is known to have succeeded.
    PXDIB* info = nullptr;
    with_stream(s, [&](IO_context* io) {
        const uint32_t id = format_for(io, format);
        if (id == 0) return;
        int32_t compression = 0;
        const int32_t rc =
            ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, id, io, &info, &compression, page, state, controls);
        record_dispatch(rc, id);
        // A zero rc is not enough: a filter can return it and still have recorded an error.
        if (rc != 0 || KR_error_check() != 0) return;
        if (out_format) *out_format = id;
        // A PDF page's compression says nothing about its pages' rasters.
        if (out_compression) *out_compression = id == 56 ? 0 : compression;
    });
    // Decided after the stream has been released, so an error recorded during that step also keeps
    // the description from the caller.
    if (info && out_info && KR_error_check() == 0) {
        *out_info = info;
    } else if (info) {
        // Reached after a failure, and also when the caller passed no out_info; either way the
        // description has no other owner.
        DIB_info_delete(info);
    }
    return KR_error_check();
}

// The state pointer goes straight to the filter, and null means that the caller wants no state
// kept.
int32_t page_count_query(const source& s, uint32_t format, uint32_t* count, fltrm_file_state** state) {
    if (count) *count = 0;
    if (state) *state = nullptr;
    with_stream(s, [&](IO_context* io) {
        const uint32_t id = format_for(io, format);
        if (id == 0) return;
        uint32_t pages = 0;
        const int32_t rc = ORb_fltrm_PAGECOUNT_call(FLTRM_KIND_FORMAT, id, io, &pages, state);
        record_dispatch(rc, id);
        // Stored whatever rc was, so the return value has to be checked before the count is used.
        if (count) *count = pages;
    });
    return KR_error_check();
}

int32_t tile_count_query(const source& s, uint32_t format, int32_t page, uint32_t* across, uint32_t* down,
                         fltrm_file_state* state, void* controls) {
    if (across) *across = 0;
    if (down) *down = 0;
    with_stream(s, [&](IO_context* io) {
        const uint32_t id = format_for(io, format);
        if (id == 0) return;
        // Locals keep a partial answer away from the caller: across and down stay 0 unless the
        // filter returns 0.
        uint32_t a = 0, d = 0;
        const int32_t rc = ORb_fltrm_TILECOUNT_call_param(FLTRM_KIND_FORMAT, id, io, page, &a, &d, state, controls);
        record_dispatch(rc, id);
        if (rc != 0) return;
        if (across) *across = a;
        if (down) *down = d;
    });
    return KR_error_check();
}

// false when the filter has no geometry function or the read failed; nothing is recorded then
// for the missing function.
bool tile_geometry_query(const source& s, uint32_t format, int32_t page, int64_t geometry[6], fltrm_file_state* state,
                         void* controls) {
    // Unlike the other queries this one does not pass rc to record_dispatch, so a caller can try
    // for a geometry and fall back without an error left behind. Failures to open the stream or
    // settle the format are still recorded. The geometry array is not cleared, so its contents
    // count only when the result is true.
    bool answered = false;
    with_stream(s, [&](IO_context* io) {
        const uint32_t id = format_for(io, format);
        if (id == 0) return;
        answered = ORb_fltrm_TILEGEOMETRY_call_param(FLTRM_KIND_FORMAT, id, io, page, geometry, state, controls) == 0 &&
                   KR_error_check() == 0;
    });
    return answered;
}

// A wide name as UTF-8, or its handle opened with the wide-name call (-2030 recorded on failure).
template <class ByName, class ByHandle>
int32_t wide(const PX_wchar* name, ByName&& by_name, ByHandle&& by_handle) {
    // The comma expression records the error first and then returns the count that includes it.
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    std::string utf8;
    // The name road is preferred; the handle road serves only names for which the conversion to
    // UTF-8 fails.
    if (IO_name_from_utf16(name, &utf8)) return by_name(utf8.c_str());
    OS_file handle = OS_INVALID_FILE;
    if (OS_open_check_W(name, OS_ACCESS_READ, &handle) != 0 || handle == OS_INVALID_FILE) return KR_error_check();
    // The result is dropped because the queries return the thread's error count, which is read
    // again below once the file is closed.
    by_handle(handle);
    // Closed here because the handle queries leave a handle open for its owner, which in this case
    // is this function.
    OS_file_close(handle);
    return KR_error_check();
}

}  // namespace

int32_t iPX_info_get_param(uint32_t format, const char* name, int32_t page, fltrm_file_state* state,
                           uint32_t* out_format, int32_t* out_compression, PXDIB** out_info, void* controls) {
    // Needed before the source is filled: with a null name, with_stream would take the query for a
    // handle query on -1.
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    source s;
    s.name = name;
    return info_query(s, format, page, state, out_format, out_compression, out_info, controls);
}

int32_t iPX_info_get_FD_param(uint32_t format, int64_t handle, int64_t offset, int32_t page, fltrm_file_state* state,
                              uint32_t* out_format, int32_t* out_compression, PXDIB** out_info, void* controls) {
    // Name and address stay null, which selects the handle branch. The handle is not examined
    // here; if seeking on it fails, with_stream records -2030.
    source s;
    s.handle = handle;
    s.offset = offset;
    return info_query(s, format, page, state, out_format, out_compression, out_info, controls);
}

int32_t iPX_info_get_mem_param(uint32_t format, const void* address, int64_t size, int32_t page,
                               fltrm_file_state* state, uint32_t* out_format, int32_t* out_compression,
                               PXDIB** out_info, void* controls) {
    // A null address would otherwise be taken for a handle query. The size is passed on as given.
    if (!address) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL"), KR_error_check());
    source s;
    s.address = address;
    s.size = size;
    return info_query(s, format, page, state, out_format, out_compression, out_info, controls);
}

// There is no format parameter, so both roads pass 0 and the format is detected.
int32_t iPX_info_get_W_param(const PX_wchar* name, int32_t page, fltrm_file_state* state, uint32_t* out_format,
                             int32_t* out_compression, PXDIB** out_info, void* controls) {
    return wide(
        name,
        [&](const char* utf8) {
            return iPX_info_get_param(0, utf8, page, state, out_format, out_compression, out_info, controls);
        },
        [&](OS_file handle) {
            // The file has just been opened for this call, so offset 0 reads from its start.
            iPX_info_get_FD_param(0, handle, 0, page, state, out_format, out_compression, out_info, controls);
        });
}

int32_t iPX_info_header_from(PXDIB* info, YTDIB* header) {
    // Returns 0 without recording an error, unlike the null checks of the queries above.
    if (!info || !header) return 0;
    return DIB_old_core_compatible_YT_DIB_init(info, header);
}

int32_t iPX_page_count_get(uint32_t format, const char* name, uint32_t* count, fltrm_file_state** state) {
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    source s;
    s.name = name;
    return page_count_query(s, format, count, state);
}

int32_t iPX_page_count_get_FD_format(uint32_t format, int64_t handle, int64_t offset, uint32_t* count,
                                     fltrm_file_state** state) {
    source s;
    s.handle = handle;
    s.offset = offset;
    return page_count_query(s, format, count, state);
}

int32_t iPX_page_count_get_mem(const void* address, int64_t size, uint32_t* count, fltrm_file_state** state) {
    if (!address) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL"), KR_error_check());
    source s;
    s.address = address;
    s.size = size;
    // Format 0: a memory block's page count always goes through detection.
    return page_count_query(s, 0, count, state);
}

// Passes the caller's format down both roads, where the wide page description query always detects
// it.
int32_t iPX_page_count_get_W(uint32_t format, const PX_wchar* name, uint32_t* count, fltrm_file_state** state) {
    return wide(
        name, [&](const char* utf8) { return iPX_page_count_get(format, utf8, count, state); },
        [&](OS_file handle) { iPX_page_count_get_FD_format(format, handle, 0, count, state); });
}

int32_t iPX_tile_count_get(const char* name, int32_t page, uint32_t* across, uint32_t* down, fltrm_file_state* state) {
    if (!name) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL"), KR_error_check());
    source s;
    s.name = name;
    // This form takes neither a format nor a control block, so the format is detected and the
    // filter gets null controls.
    return tile_count_query(s, 0, page, across, down, state, nullptr);
}

// The format comes last here, whereas the page count and description queries take it first; 0 asks
// for detection.
int32_t iPX_tile_count_get_FD_param(int64_t handle, int64_t offset, int32_t page, uint32_t* across, uint32_t* down,
                                    fltrm_file_state* state, void* controls, uint32_t format) {
    source s;
    s.handle = handle;
    s.offset = offset;
    return tile_count_query(s, format, page, across, down, state, controls);
}

int32_t iPX_tile_count_get_mem_param(const void* address, int64_t size, int32_t page, uint32_t* across, uint32_t* down,
                                     fltrm_file_state* state, void* controls, uint32_t format) {
    if (!address) return (KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL"), KR_error_check());
    source s;
    s.address = address;
    s.size = size;
    return tile_count_query(s, format, page, across, down, state, controls);
}

bool ORr_tile_geometry_get_FD(uint32_t format, int64_t handle, int64_t offset, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state) {
    source s;
    s.handle = handle;
    s.offset = offset;
    // A true result is the only sign that geometry was filled; no control block can be given on
    // this road.
    return tile_geometry_query(s, format, page, geometry, state, nullptr);
}

bool ORr_tile_geometry_get_mem(uint32_t format, const void* address, int64_t size, int32_t page, int64_t geometry[6],
                               fltrm_file_state* state) {
    // Answers false with nothing recorded, unlike the other memory forms, which record -3380 for a
    // null address.
    if (!address) return false;
    source s;
    s.address = address;
    s.size = size;
    return tile_geometry_query(s, format, page, geometry, state, nullptr);
}

int32_t iPX_tile_count_get_W(const PX_wchar* name, int32_t page, uint32_t* across, uint32_t* down,
                             fltrm_file_state* state) {
    return wide(
        name, [&](const char* utf8) { return iPX_tile_count_get(utf8, page, across, down, state); },
        [&](OS_file handle) { iPX_tile_count_get_FD_param(handle, 0, page, across, down, state, nullptr, 0); });
}
