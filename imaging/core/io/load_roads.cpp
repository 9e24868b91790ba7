// The load roads of a named file, an open handle and a memory block.
#include "load_roads.h"

#include <atomic>
#include <cstring>

#include "fltrm_manager.h"
#include "io_context.h"
#include "load_callbacks.h"
#include "load_options.h"
#include "model/page_load_hooks.h"
#include "model/px_page.h"
#include "page_queries.h"
#include "platform/text/text.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "tile_stitch.h"

namespace {

const IO_page_hooks kPageHooks = {page_load_create,      page_load_valid,         page_load_dib_get,
                                  page_load_run_row_set, page_load_attribute_set, page_load_vector_extra_data_set};

// Tile formats whose whole page the named-file and handle roads stitch when STITCH_TILES asks
// for it (the other stitch-control formats stitch by themselves in READ).
bool stitched_on_load(uint32_t format) {
    return format == 16 || format == 26 || format == 40 || format == 106 || format == 108;
}

// The STITCH_TILES control of the caller's block, or of the stored controls.
int32_t stitch_control(uint32_t format, void* controls) {
    int32_t value = 0;
    int32_t type = 0, size = 0;
    if (controls) {
        ORb_fltrm_local_ctrl_get(FLTRM_KIND_FORMAT, format, "STITCH_TILES", 0, &type, &size, &value, sizeof(value),
                                 controls);
    } else {
        ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, "STITCH_TILES", 0, &type, &size, &value, sizeof(value));
    }
    return value;
}

// From the page's layout: more than one tile, or one tile larger than the page. A page in strips or
// in one tile of its own size reads whole as it is.
bool stitch_wanted_from(const int64_t geometry[6]) {
    if (geometry[2] <= 0 || geometry[3] <= 0) return false;
    if (geometry[0] * geometry[1] > 1) return true;
    return geometry[2] > geometry[4] || geometry[3] > geometry[5];
}

}  // namespace

namespace {

// The decision for either source: the filter's geometry in one directory read, else (a filter
// without it) the tile count and, for a single tile, the page's two descriptions. The queries
// report nothing, the load reports the page; a filter that cannot answer them is not a tiled page,
// the plain READ decides.
template <class Geometry, class Count, class CutFromOneTile>
bool stitch_wanted_by(Geometry&& geometry_get, Count&& count_get, CutFromOneTile&& cut_from_one_tile) {
    const int32_t records = KR_err_count_get();
    const IO_reports_hold quiet;
    int64_t geometry[6] = {};
    bool wanted = false;
    if (geometry_get(geometry)) {
        wanted = stitch_wanted_from(geometry);
    } else {
        KR_err_records_drop_to(records);
        uint32_t across = 0, down = 0;
        count_get(&across, &down);
        const uint64_t tiles = static_cast<uint64_t>(across) * down;
        wanted = tiles > 1 || (tiles == 1 && cut_from_one_tile());
    }
    KR_err_records_drop_to(records);
    return wanted;
}

}  // namespace

bool ORr_stitch_wanted(IO_context* io, uint32_t format, int32_t page, fltrm_file_state* state, void* controls) {
    if (!stitched_on_load(format) || !io->seek_cb || stitch_control(format, controls) == 0) return false;
    const int64_t logical = IO_tell(io);
    const int64_t physical = io->seek_cb(io->handle, 0, OS_SEEK_CURRENT);
    if (logical < 0 || physical < 0 || io->seek_cb(io->handle, logical, OS_SEEK_BEGIN) < 0) return false;
    const int64_t handle = io->handle;
    const bool wanted = stitch_wanted_by(
        [&](int64_t geometry[6]) { return ORr_tile_geometry_get_FD(format, handle, 0, page, geometry, state); },
        [&](uint32_t* across, uint32_t* down) {
            ORr_tile_count_unstitched_get(format, handle, 0, page, across, down, state);
        },
        [&] { return ORr_page_cut_from_one_tile(format, handle, 0, page, state); });
    io->seek_cb(io->handle, physical, OS_SEEK_BEGIN);
    return wanted;
}

bool ORr_stitch_wanted_mem(const void* address, int64_t size, uint32_t format, int32_t page, fltrm_file_state* state,
                           void* controls) {
    if (!stitched_on_load(format) || stitch_control(format, controls) == 0) return false;
    return stitch_wanted_by(
        [&](int64_t geometry[6]) { return ORr_tile_geometry_get_mem(format, address, size, page, geometry, state); },
        [&](uint32_t* across, uint32_t* down) {
            ORr_tile_count_unstitched_get_mem(format, address, size, page, across, down, state);
        },
        [&] { return ORr_page_cut_from_one_tile_mem(format, address, size, page, state); });
}

HIORRA ORr_stitch_page(IO_context* io, uint32_t format, int32_t page, fltrm_file_state* state) {
    const int64_t logical = IO_tell(io);
    IO_read_buffer_release(io);
    io->seek_cb(io->handle, logical, OS_SEEK_BEGIN);
    HIORRA stitched = nullptr;
    iPX_load_tiles_stitch_FD_param(io->handle, 0, page, nullptr, &stitched, state, format);
    return stitched;
}

namespace {

// The stitched page as the load's image: as it is, or handed through the load's own callbacks when
// load options or a status callback watch the rows (its tiles were loaded without them), which
// then make the image in the load's slot.
HIORRA stitched_result(IO_context* io, const load_CB_data& data, HIORRA stitched, HIORRA* slot) {
    if (!stitched) return nullptr;
    if (!data.status_cb && io->DIB_create_cb != ORr_load_opt_DIB_create_CB &&
        io->runends_DIB_create_cb != ORr_load_opt_runends_DIB_create_CB)
        return stitched;
    if (KR_error_check() == 0) ORr_stitched_page_deliver(io, stitched);
    iPX_image_delete(stitched);
    return *slot;
}

// Hands the image over when no error is pending, else deletes it; the error count.
int32_t finish(HIORRA image, HIORRA* out) {
    // A reader asked for by format that did not take the data made no page and recorded nothing:
    // the load failed all the same.
    if (!image && KR_error_check() == 0) KR_ERR(KR_E_NO_RASTER_IMAGE_FOUND_FILE, 0, 0);
    const int32_t errors = KR_error_check();
    if (errors != 0) {
        if (image) iPX_image_delete(image);
        *out = nullptr;
    } else {
        *out = image;
    }
    return errors;
}

// Detection when the format is 0; records -2010 (second value 0) when nothing recognises the data.
uint32_t detect_or_record(IO_context* io, uint32_t format) {
    if (format != 0) return format;
    int32_t position = -1;
    uint32_t found = 0;
    if (!ORb_fltrm_filter_detect(io, &position, &found) || found == 0) {
        KR_ERR(-2010, 0, 0);
        return 0;
    }
    return found;
}

std::atomic<const IO_camera_raw_hooks*> g_camera_raw_hooks{nullptr};

bool camera_raw_format(uint32_t format) { return format == 104 || format == 108 || format == 114; }

// The camera RAW processing of one read: begun before READ, ended once the load callbacks have
// finished the page (rows that never arrived are cleared by then).
struct camera_raw_pass {
    const IO_camera_raw_hooks* hooks = nullptr;
    void* record = nullptr;
    IO_context* io = nullptr;

    void begin(IO_context* context, uint32_t format, void* controls) {
        hooks = camera_raw_format(format) ? g_camera_raw_hooks.load() : nullptr;
        io = context;
        record = hooks ? hooks->begin(io, format, controls) : nullptr;
    }
    void end(HIORRA image) {
        if (record) hooks->end(io, record, image);
        record = nullptr;
    }
};

// READ by format id; a missing filter or READ function (reported, not recorded, by the dispatch)
// is recorded here. Camera RAW pages go through the family's colour processing (ended by the
// caller after the load callbacks are done).
void read_page(uint32_t format, IO_context* io, int32_t page, int32_t tile, fltrm_file_state* state, void* controls,
               camera_raw_pass* raw) {
    raw->begin(io, format, controls);
    const int32_t rc = ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, format, io, page, tile, state, controls);
    if ((rc == -510 || rc == -511) && KR_error_check() == 0) KR_ERR(rc, format, 0);
}

}  // namespace

void IO_camera_raw_hooks_set(const IO_camera_raw_hooks* hooks) { g_camera_raw_hooks.store(hooks); }
const IO_camera_raw_hooks* IO_camera_raw_hooks_get() { return g_camera_raw_hooks.load(); }

void IO_page_hooks_ensure() {
    if (!IO_page_hooks_get()) IO_page_hooks_set(&kPageHooks);
}

bool IO_name_from_utf16(const PX_wchar* name, std::string* out) {
    if (!name || !out) return false;
    size_t n = 0;
    while (name[n]) ++n;
    auto converted = platform::text::utf16_to_utf8(std::u16string_view(name, n));
    if (!converted) return false;
    *out = std::move(*converted);
    return true;
}

bool ORr_format_has_stitch_control(uint32_t format) {
    switch (format) {
        case 16:
        case 26:
        case 40:
        case 100:
        case 101:
        case 103:
        case 106:
        case 108: return true;
        default: return false;
    }
}

// ---- named file ------------------------------------------------------------------------------------

int32_t iPX_load_file_param(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                            void* controls) {
    if (!name) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL");
        return KR_error_check();
    }
    if (!out) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
        return KR_error_check();
    }
    *out = nullptr;
    IO_page_hooks_ensure();
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        if (io.status() != 0) {
            KR_ERR(-1005, io.status(), 0);
            return KR_error_check();
        }
        if (IO_buffered_set(io.get()) != 0) return KR_error_check();
        load_CB_data data;
        camera_raw_pass raw;
        ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image));
        IO_load_CB_data_attach(io.get(), &data);
        ORr_load_options_install(&data, io.get());
        io->file_name = name;
        if (IO_open(io.get(), name, OS_ACCESS_READ) < 0) {
            KR_ERR(-2030, 0, 0);
        } else {
            io.close_on_exit();
            uint32_t id = detect_or_record(io.get(), format);
            if (id != 0 && !ORb_fltrm_filter_check(FLTRM_KIND_FORMAT, id)) {
                KR_ERR(-2010, 0, id);
                id = 0;
            }
            if (id != 0 && KR_error_check() == 0) {
                if (ORr_stitch_wanted(io.get(), id, page, state, controls)) {
                    image = stitched_result(io.get(), data, ORr_stitch_page(io.get(), id, page, state), &image);
                } else {
                    read_page(id, io.get(), page, 1, state, controls, &raw);
                }
            }
        }
        ORr_load_CB_data_done(&data);
        raw.end(image);
    }
    return finish(image, out);
}

int32_t iPX_load_file(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state) {
    return iPX_load_file_param(format, name, page, out, state, nullptr);
}

int32_t iPX_load_file_param_UTF8(uint32_t format, const char* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                                 void* controls) {
    // Narrow names are UTF-8 already: the named-file road takes every UTF-8 name as it is.
    return iPX_load_file_param(format, name, page, out, state, controls);
}

int32_t iPX_load_file_param_W(uint32_t format, const PX_wchar* name, int32_t page, HIORRA* out, fltrm_file_state* state,
                              void* controls) {
    if (!name) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL");
        return KR_error_check();
    }
    std::string utf8;
    if (IO_name_from_utf16(name, &utf8)) return iPX_load_file_param(format, utf8.c_str(), page, out, state, controls);
    if (!out) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
        return KR_error_check();
    }
    *out = nullptr;
    OS_file handle = OS_INVALID_FILE;
    if (OS_open_check_W(name, OS_ACCESS_READ, &handle) != 0 || handle == OS_INVALID_FILE) return KR_error_check();
    iPX_load_FD_param(format, handle, 0, page, 1, out, state, controls);
    OS_file_close(handle);
    return KR_error_check();
}

// ---- handle ---------------------------------------------------------------------------------------------

int32_t iPX_load_FD_param(uint32_t format, int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* out,
                          fltrm_file_state* state, void* controls, const IO_load_options* options) {
    if (!out) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
        return KR_error_check();
    }
    *out = nullptr;
    IO_page_hooks_ensure();
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        if (io.status() != 0) {
            KR_ERR(-1005, io.status(), 0);
            return KR_error_check();
        }
        io->handle = handle;
        const int64_t saved = IO_seek(io.get(), 0, OS_SEEK_CURRENT);
        if (saved < 0 || IO_seek(io.get(), offset, OS_SEEK_CURRENT) < 0) {
            KR_ERR(-2030, 0, 0);
            return KR_error_check();
        }
        if (IO_buffered_set(io.get()) != 0) return KR_error_check();
        load_CB_data data;
        camera_raw_pass raw;
        ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image));
        IO_load_CB_data_attach(io.get(), &data);
        ORr_load_options_install(&data, io.get());
        if (options) IO_load_options_set(io.get(), options);
        const uint32_t id = detect_or_record(io.get(), format);
        if (id != 0 && KR_error_check() == 0) {
            if (ORr_stitch_wanted(io.get(), id, page, state, controls)) {
                image = stitched_result(io.get(), data, ORr_stitch_page(io.get(), id, page, state), &image);
            } else {
                read_page(id, io.get(), page, tile, state, controls, &raw);
            }
        }
        ORr_load_CB_data_done(&data);
        raw.end(image);
        IO_read_buffer_release(io.get());
        if (io->seek_cb) io->seek_cb(handle, saved, OS_SEEK_BEGIN);
    }
    return finish(image, out);
}

int32_t iPX_load_FD(int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* out, fltrm_file_state* state) {
    return iPX_load_FD_param(0, handle, offset, page, tile, out, state, nullptr);
}

// ---- memory ---------------------------------------------------------------------------------------------

int32_t iPX_load_mem_param(uint32_t format, const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* out,
                           fltrm_file_state* state, void* controls, const IO_load_options* options) {
    if (!address) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to raw image data is NULL");
        return KR_error_check();
    }
    if (!out) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
        return KR_error_check();
    }
    *out = nullptr;
    IO_page_hooks_ensure();
    HIORRA image = nullptr;
    {
        IO_context_scope io;
        if (io.status() != 0) {
            KR_ERR(-1005, io.status(), 0);
            return KR_error_check();
        }
        // Loads only read: the block is never written through this stream.
        IO_mem_IO_set(io.get(), const_cast<void*>(address), size, size);
        load_CB_data data;
        camera_raw_pass raw;
        ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image));
        IO_load_CB_data_attach(io.get(), &data);
        ORr_load_options_install(&data, io.get());
        if (options) IO_load_options_set(io.get(), options);
        const uint32_t id = detect_or_record(io.get(), format);
        if (id != 0 && KR_error_check() == 0) {
            if (ORr_stitch_wanted_mem(address, size, id, page, state, controls)) {
                HIORRA stitched = nullptr;
                iPX_load_tiles_stitch_mem_param(address, size, page, nullptr, &stitched, state, id);
                image = stitched_result(io.get(), data, stitched, &image);
            } else {
                read_page(id, io.get(), page, tile, state, controls, &raw);
            }
        }
        ORr_load_CB_data_done(&data);
        raw.end(image);
    }
    return finish(image, out);
}

int32_t iPX_load_mem(const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* out,
                     fltrm_file_state* state) {
    return iPX_load_mem_param(0, address, size, page, tile, out, state, nullptr);
}
