// Exported functions of loading, saving, page queries, stitched tile loads, thumbnails, headerless
// data, caller-callback saves and writer options.
#include <pxcore/pxfile.h>

#include <string>

#include "fltrm_manager.h"
#include "io_context.h"
#include "load_roads.h"
#include "load_variants.h"
#include "model/dib_info.h"
#include "page_queries.h"
#include "runtime/frame.h"
#include "runtime/os_platform.h"
#include "save_adapters.h"
#include "save_roads.h"
#include "tile_stitch.h"

namespace {

constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read};

bool block_to_options(const PX_tile_block* block, IO_load_options* options) {
    if (!block) return false;
    options->stitch[0] = block->first_tile;
    options->stitch[1] = block->tiles_across;
    options->stitch[2] = block->tiles_down;
    return true;
}

// The description as a Windows header (when asked), the record deleted.
void header_out(PXDIB* info, void* header) {
    if (info && header) iPX_info_header_from(info, static_cast<YTDIB*>(header));
    if (info) DIB_info_delete(info);
}

}  // namespace

extern "C" {

// ---- loading --------------------------------------------------------------------------------------

PX_status PX_load_file(const char* name, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_file(0, name, 1, image, nullptr); });
}

PX_status PX_fltr_load_file(const char* name, int32_t page, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_file(0, name, page, image, nullptr); });
}

PX_status PX_fltr_load_file_W(const PX_wchar* name, int32_t page, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_file_param_W(0, name, page, image, nullptr, nullptr); });
}

PX_status PX_fltr_load_file_format(uint32_t format, const char* name, int32_t page, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_file(format, name, page, image, nullptr); });
}

PX_status PX_fltr_load_file_format_W(uint32_t format, const PX_wchar* name, int32_t page, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_file_param_W(format, name, page, image, nullptr, nullptr); });
}

PX_status PX_load_FD(int64_t handle, int64_t offset, int32_t page, int32_t tile, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_FD(handle, offset, page, tile, image, nullptr); });
}

PX_status PX_fltr_load_FD_format(uint32_t format, int64_t handle, int64_t offset, int32_t page, int32_t tile,
                                 HIORRA* image) {
    return px_frame::run(kLocked,
                         [&] { iPX_load_FD_param(format, handle, offset, page, tile, image, nullptr, nullptr); });
}

PX_status PX_load_mem(const void* address, int64_t size, int32_t page, int32_t tile, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_mem(address, size, page, tile, image, nullptr); });
}

PX_status PX_load_tiles_stitch(const char* name, int32_t page, const PX_tile_block* block, HIORRA* image) {
    return px_frame::run(kLocked, [&] {
        IO_load_options options{};
        iPX_load_tiles_stitch(name, page, block_to_options(block, &options) ? &options : nullptr, image);
    });
}

PX_status PX_load_tiles_stitch_W(const PX_wchar* name, int32_t page, const PX_tile_block* block, HIORRA* image) {
    return px_frame::run(kLocked, [&] {
        IO_load_options options{};
        iPX_load_tiles_stitch_W(name, page, block_to_options(block, &options) ? &options : nullptr, image);
    });
}

PX_status PX_load_tiles_stitch_FD(int64_t handle, int64_t offset, int32_t page, const PX_tile_block* block,
                                  HIORRA* image) {
    return px_frame::run(kLocked, [&] {
        IO_load_options options{};
        iPX_load_tiles_stitch_FD_param(handle, offset, page, block_to_options(block, &options) ? &options : nullptr,
                                       image, nullptr, 0);
    });
}

PX_status PX_load_tiles_stitch_mem(const void* address, int64_t size, int32_t page, const PX_tile_block* block,
                                   HIORRA* image) {
    return px_frame::run(kLocked, [&] {
        IO_load_options options{};
        iPX_load_tiles_stitch_mem(address, size, page, block_to_options(block, &options) ? &options : nullptr, image);
    });
}

// ---- saving ---------------------------------------------------------------------------------------

PX_status PX_save_file(HIORRA image, const char* name, uint32_t format_word) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked, [&] { iPX_save_file(image, name, format_word, nullptr, 0, 0); });
}

PX_status PX_fltr_save_file(HIORRA image, const char* name, uint32_t format_word, int32_t page, int32_t overwrite) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked, [&] { iPX_save_file(image, name, format_word, nullptr, page, overwrite); });
}

PX_status PX_fltr_save_file_W(HIORRA image, const PX_wchar* name, uint32_t format_word, int32_t page,
                              int32_t overwrite) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked,
                         [&] { iPX_save_file_param_W(image, name, format_word, nullptr, page, overwrite, nullptr); });
}

PX_status PX_save_FD(HIORRA image, int64_t handle, int32_t page, int32_t count, uint32_t format_word) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked, [&] { iPX_save_FD(image, handle, page, count, format_word, nullptr); });
}

PX_status PX_save_mem(HIORRA image, void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                      uint32_t format_word, int64_t* size) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(
        kLocked, [&] { iPX_save_mem(image, address, initial, capacity, page, count, format_word, size, nullptr); });
}

PX_status PX_fltr_save_mem(HIORRA image, void* address, int64_t initial, int64_t capacity, uint32_t format_word,
                           int32_t page, int32_t /*unused*/, int64_t* size) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked,
                         [&] { iPX_save_mem(image, address, initial, capacity, page, 0, format_word, size, nullptr); });
}

PX_status PX_save_file_size_calc(HIORRA image, uint32_t format_word, int64_t* size) {
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    return px_frame::run(kLocked, [&] { iPX_save_file_size_calc(image, format_word, size); });
}

// ---- page queries -----------------------------------------------------------------------------------

PX_status PX_info_get(const char* name, uint32_t* format, int32_t* compression, void* header) {
    return px_frame::run(kLocked, [&] {
        if (!compression && !header) {
            // Only the format is asked: detection alone, no header read.
            if (format) *format = 0;
            if (!name) return;
            IO_context_scope io;
            if (io.status() != 0 || IO_open(io.get(), name, OS_ACCESS_READ) < 0) return;
            io.close_on_exit();
            IO_buffered_set(io.get());
            int32_t position = -1;
            uint32_t found = 0;
            if (ORb_fltrm_filter_detect(io.get(), &position, &found) && format) *format = found;
            return;
        }
        PXDIB* info = nullptr;
        iPX_info_get_param(0, name, 1, nullptr, format, compression, header ? &info : nullptr, nullptr);
        header_out(info, header);
    });
}

PX_status PX_info_get_ex(const char* name, int32_t page, uint32_t* format, int32_t* compression, PXDIB** info) {
    return px_frame::run(kLocked,
                         [&] { iPX_info_get_param(0, name, page, nullptr, format, compression, info, nullptr); });
}

PX_status PX_info_get_FD(int64_t handle, int64_t offset, int32_t page, uint32_t* format, int32_t* compression,
                         void* header) {
    return px_frame::run(kLocked, [&] {
        PXDIB* info = nullptr;
        iPX_info_get_FD_param(0, handle, offset, page, nullptr, format, compression, header ? &info : nullptr, nullptr);
        header_out(info, header);
    });
}

PX_status PX_info_get_FD_ex(int64_t handle, int64_t offset, int32_t page, uint32_t* format, int32_t* compression,
                            PXDIB** info) {
    return px_frame::run(
        kLocked, [&] { iPX_info_get_FD_param(0, handle, offset, page, nullptr, format, compression, info, nullptr); });
}

PX_status PX_info_get_mem(const void* address, int64_t size, int32_t page, uint32_t* format, int32_t* compression,
                          void* header) {
    return px_frame::run(kLocked, [&] {
        PXDIB* info = nullptr;
        iPX_info_get_mem_param(0, address, size, page, nullptr, format, compression, header ? &info : nullptr, nullptr);
        header_out(info, header);
    });
}

PX_status PX_info_get_mem_ex(const void* address, int64_t size, int32_t page, uint32_t* format, int32_t* compression,
                             PXDIB** info) {
    return px_frame::run(
        kLocked, [&] { iPX_info_get_mem_param(0, address, size, page, nullptr, format, compression, info, nullptr); });
}

PX_status PX_fltr_pageinfo_get(const char* name, int32_t page, uint32_t* format, int32_t* compression, void* header) {
    return px_frame::run(kLocked, [&] {
        PXDIB* info = nullptr;
        iPX_info_get_param(0, name, page, nullptr, format, compression, header ? &info : nullptr, nullptr);
        header_out(info, header);
    });
}

PX_status PX_fltr_pageinfo_get_ex(const char* name, int32_t page, uint32_t* format, int32_t* compression,
                                  PXDIB** info) {
    return px_frame::run(kLocked,
                         [&] { iPX_info_get_param(0, name, page, nullptr, format, compression, info, nullptr); });
}

PX_status PX_fltr_pageinfo_get_ex_W(const PX_wchar* name, int32_t page, uint32_t* format, int32_t* compression,
                                    PXDIB** info) {
    return px_frame::run(kLocked,
                         [&] { iPX_info_get_W_param(name, page, nullptr, format, compression, info, nullptr); });
}

PX_status PX_page_count_get(const char* name, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get(0, name, count, nullptr); });
}

PX_status PX_page_count_get_FD(int64_t handle, int64_t offset, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get_FD_format(0, handle, offset, count, nullptr); });
}

PX_status PX_page_count_get_mem(const void* address, int64_t size, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get_mem(address, size, count, nullptr); });
}

PX_status PX_fltr_pagecount_file_format(uint32_t format, const char* name, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get(format, name, count, nullptr); });
}

PX_status PX_fltr_pagecount_file_format_W(uint32_t format, const PX_wchar* name, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get_W(format, name, count, nullptr); });
}

PX_status PX_fltr_pagecount_FD_format(uint32_t format, int64_t handle, int64_t offset, uint32_t* count) {
    return px_frame::run(kLocked, [&] { iPX_page_count_get_FD_format(format, handle, offset, count, nullptr); });
}

PX_status PX_tile_count_get(const char* name, int32_t page, uint32_t* across, uint32_t* down) {
    return px_frame::run(kLocked, [&] { iPX_tile_count_get(name, page, across, down, nullptr); });
}

PX_status PX_tile_count_get_W(const PX_wchar* name, int32_t page, uint32_t* across, uint32_t* down) {
    return px_frame::run(kLocked, [&] { iPX_tile_count_get_W(name, page, across, down, nullptr); });
}

PX_status PX_tile_count_get_FD(int64_t handle, int64_t offset, int32_t page, uint32_t* across, uint32_t* down) {
    return px_frame::run(kLocked,
                         [&] { iPX_tile_count_get_FD_param(handle, offset, page, across, down, nullptr, nullptr, 0); });
}

PX_status PX_tile_count_get_mem(const void* address, int64_t size, int32_t page, uint32_t* across, uint32_t* down) {
    return px_frame::run(kLocked,
                         [&] { iPX_tile_count_get_mem_param(address, size, page, across, down, nullptr, nullptr, 0); });
}

}  // extern "C"

// ---- saves fed by callbacks, writer options ------------------------------------------------------------

extern "C" {

PX_status PX_save_FD_CB(int64_t handle, int32_t page, int32_t count, uint32_t format_word, PX_save_row_fn row,
                        PX_save_header_fn header, void* user) {
    return px_frame::run(kLocked, [&] {
        iPX_save_CB(handle, nullptr, 0, 0, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(header), user, 0, nullptr);
    });
}

PX_status PX_save_FD_CB_ex(int64_t handle, int32_t page, int32_t count, uint32_t format_word, PX_save_row_fn row,
                           PX_save_info_fn info, void* user) {
    return px_frame::run(kLocked, [&] {
        iPX_save_CB(handle, nullptr, 0, 0, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(info), user, 1, nullptr);
    });
}

PX_status PX_save_FD_CB_direct(int64_t handle, int32_t page, int32_t count, uint32_t format_word,
                               PX_save_direct_row_fn row, PX_save_header_fn header, void* user) {
    return px_frame::run(kLocked, [&] {
        iPX_save_CB(handle, nullptr, 0, 0, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(header), user, 2, nullptr);
    });
}

PX_status PX_save_mem_CB(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                         uint32_t format_word, PX_save_row_fn row, PX_save_header_fn header, void* user,
                         int64_t* size) {
    return px_frame::run(kLocked, [&] {
        if (!address) {
            KR_ERR_TEXT(-3380, 0, 0, "Pointer to output memory block is NULL");
            return;
        }
        iPX_save_CB(0, address, initial, capacity, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(header), user, 0, size);
    });
}

PX_status PX_save_mem_CB_ex(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                            uint32_t format_word, PX_save_row_fn row, PX_save_info_fn info, void* user, int64_t* size) {
    return px_frame::run(kLocked, [&] {
        if (!address) {
            KR_ERR_TEXT(-3380, 0, 0, "Pointer to output memory block is NULL");
            return;
        }
        iPX_save_CB(0, address, initial, capacity, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(info), user, 1, size);
    });
}

PX_status PX_save_mem_CB_direct(void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                                uint32_t format_word, PX_save_direct_row_fn row, PX_save_header_fn header, void* user,
                                int64_t* size) {
    return px_frame::run(kLocked, [&] {
        if (!address) {
            KR_ERR_TEXT(-3380, 0, 0, "Pointer to output memory block is NULL");
            return;
        }
        iPX_save_CB(0, address, initial, capacity, page, count, format_word, reinterpret_cast<void*>(row),
                    reinterpret_cast<void*>(header), user, 2, size);
    });
}

PX_status PX_save_thumbnail_set(int32_t flag, int64_t width, int64_t height) {
    return px_frame::run({}, [&] {
        struct names {
            uint32_t format;
            const char* flag;
            const char* width;
            const char* height;
        };
        const names writers[] = {{21, "SAVE_THUMBNAIL", "THUMBNAIL_WIDTH", "THUMBNAIL_HEIGHT"},
                                 {39, "THUMB_FLAG", "THUMB_WIDTH", "THUMB_HEIGHT"},
                                 {36, "SAVE_THUMBNAIL", "THUMBNAIL_WIDTH", "THUMBNAIL_HEIGHT"},
                                 {112, "SAVE_THUMBNAIL", "THUMBNAIL_WIDTH", "THUMBNAIL_HEIGHT"}};
        for (const names& n : writers) {
            ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, n.format, n.flag, static_cast<uint32_t>(flag), 4);
            ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, n.format, n.width, static_cast<uint64_t>(width), 8);
            ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, n.format, n.height, static_cast<uint64_t>(height), 8);
        }
    });
}

PX_status PX_save_JPEG_quality_set(int32_t quality) {
    return px_frame::run({.form = px_frame::result::routine}, [&] {
        ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 21, "QUALITY", static_cast<uint32_t>(quality), 4);
        return 0;
    });
}

PX_status PX_save_JPEG_quality_get(int32_t* quality) {
    return px_frame::run({.form = px_frame::result::routine}, [&] {
        if (!quality) return 0;
        int32_t type = 0, size = 0;
        return ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, 21, "QUALITY", 0, &type, &size, quality, 4);
    });
}

}  // extern "C"

// ---- thumbnails, headerless data, metadata update --------------------------------------------------------

extern "C" {

PX_status PX_load_thumbnail(const char* name, HIORRA* image, int64_t argument) {
    return px_frame::run(kLocked, [&] { iPX_load_thumbnail_param(name, image, argument, nullptr); });
}

PX_status PX_load_thumbnail_W(const PX_wchar* name, HIORRA* image, int64_t argument) {
    return px_frame::run(kLocked, [&] {
        if (!name) {
            KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name if NULL");
            return;
        }
        std::string utf8;
        if (!IO_name_from_utf16(name, &utf8)) {
            KR_ERR(-2030, 0, 0);
            return;
        }
        iPX_load_thumbnail_param(utf8.c_str(), image, argument, nullptr);
    });
}

PX_status PX_load_thumbnail_FD(int64_t handle, int64_t offset, HIORRA* image, int64_t argument) {
    return px_frame::run(kLocked, [&] { iPX_load_thumbnail_FD(handle, offset, image, argument); });
}

PX_status PX_load_thumbnail_mem(const void* address, int64_t size, HIORRA* image, int64_t argument) {
    return px_frame::run(kLocked, [&] { iPX_load_thumbnail_mem(address, size, image, argument); });
}

PX_status PX_load_raw_file(const char* name, int64_t offset, int64_t width, int64_t height, int32_t bits,
                           int32_t fill_order, int32_t raw_type, HIORRA* image) {
    return px_frame::run(kLocked,
                         [&] { iPX_load_raw_file(name, offset, width, height, bits, fill_order, raw_type, image); });
}

PX_status PX_load_raw_FD(int64_t handle, int64_t width, int64_t height, int32_t bits, int32_t fill_order,
                         int32_t raw_type, HIORRA* image) {
    return px_frame::run(kLocked, [&] { iPX_load_raw_FD(handle, width, height, bits, fill_order, raw_type, image); });
}

PX_status PX_load_raw_mem(const void* address, int64_t size, int64_t width, int64_t height, int32_t bits,
                          int32_t fill_order, int32_t raw_type, HIORRA* image) {
    return px_frame::run(kLocked,
                         [&] { iPX_load_raw_mem(address, size, width, height, bits, fill_order, raw_type, image); });
}

PX_status PX_load_CCITT_FD(int64_t handle, int64_t width, int64_t height, int32_t ccitt_type, int32_t fill_order,
                           HIORRA* image) {
    return px_frame::run({}, [&] { iPX_load_CCITT_FD(handle, width, height, ccitt_type, fill_order, image); });
}

PX_status PX_load_CCITT_mem(const void* address, int64_t size, int64_t width, int64_t height, int32_t ccitt_type,
                            int32_t fill_order, HIORRA* image) {
    return px_frame::run({}, [&] { iPX_load_CCITT_mem(address, size, width, height, ccitt_type, fill_order, image); });
}

PX_status PX_fltr_metad_update_file(const char* source, const char* destination, uint32_t format_word,
                                    int32_t argument) {
    return px_frame::run(kLocked, [&] { iPX_metad_update_file(source, destination, format_word, argument); });
}

PX_status PX_fltr_metad_update_file_W(const PX_wchar* source, const PX_wchar* destination, uint32_t format_word,
                                      int32_t argument) {
    return px_frame::run(kLocked, [&] {
        std::string from, to;
        if (!source || !destination) {
            KR_ERR(-3380, 0, 0);
            return;
        }
        if (!IO_name_from_utf16(source, &from) || !IO_name_from_utf16(destination, &to)) {
            KR_ERR(-3440, 0, 0);
            return;
        }
        iPX_metad_update_file(from.c_str(), to.c_str(), format_word, argument);
    });
}

}  // extern "C"
