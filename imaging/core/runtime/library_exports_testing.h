#pragma once
// The entry points of the finished libpxcore.so that the load, save, thumbnail, metadata and batch tests
// call, looked up by their exported names; a test uses those it needs.

#include <pxcore/pxcore.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/shared_library_testing.h"

namespace pxcore_testing {

struct pxcore_exports {
    shared_library lib;
#define PXCORE_TESTING_EXPORT(name) decltype(&::name) name = lib.get<decltype(::name)>(#name)
    PXCORE_TESTING_EXPORT(PX_load_file);
    PXCORE_TESTING_EXPORT(PX_load_thumbnail);
    PXCORE_TESTING_EXPORT(PX_load_thumbnail_mem);
    PXCORE_TESTING_EXPORT(PX_load_mem_CB_ex);
    PXCORE_TESTING_EXPORT(PX_info_get_mem);
    PXCORE_TESTING_EXPORT(PX_save_file);
    PXCORE_TESTING_EXPORT(PX_image_delete);
    PXCORE_TESTING_EXPORT(PX_image_dimensions_get);
    PXCORE_TESTING_EXPORT(PX_image_DIB_raster_pntr_get);
    PXCORE_TESTING_EXPORT(PX_fltr_ctrl_set);
    PXCORE_TESTING_EXPORT(PX_fltr_ctrl_get);
    PXCORE_TESTING_EXPORT(PX_gctrl_item_set);
    PXCORE_TESTING_EXPORT(PX_fltr_metad_callback_set);
    PXCORE_TESTING_EXPORT(PX_fltr_metad_callback_get);
    PXCORE_TESTING_EXPORT(PX_fltr_ICC_callback_set);
    PXCORE_TESTING_EXPORT(PX_fltr_metad_update_file);
    PXCORE_TESTING_EXPORT(PX_save_tag_CB_register);
    PXCORE_TESTING_EXPORT(PX_image_batch_convert);
    PXCORE_TESTING_EXPORT(PX_image_convert);
    PXCORE_TESTING_EXPORT(PX_batch_CB_register);
    PXCORE_TESTING_EXPORT(PX_err_count_get);
    PXCORE_TESTING_EXPORT(PX_err_record_get);
#undef PXCORE_TESTING_EXPORT

    // The library opened and every entry point above found.
    bool ok() const {
        return lib.handle && PX_load_file && PX_load_thumbnail && PX_load_thumbnail_mem && PX_load_mem_CB_ex &&
               PX_info_get_mem && PX_save_file && PX_image_delete && PX_image_dimensions_get &&
               PX_image_DIB_raster_pntr_get && PX_fltr_ctrl_set && PX_fltr_ctrl_get && PX_gctrl_item_set &&
               PX_fltr_metad_callback_set && PX_fltr_metad_callback_get && PX_fltr_ICC_callback_set &&
               PX_fltr_metad_update_file && PX_save_tag_CB_register && PX_image_batch_convert && PX_image_convert &&
               PX_batch_CB_register && PX_err_count_get && PX_err_record_get;
    }

    // One record of the calling thread's error stack.
    struct error_record {
        std::string file;
        int32_t line = 0;
        int64_t code = 0;
        int32_t level = 0;
        int64_t value1 = 0, value2 = 0;
        std::string text;
    };

    // The records on the calling thread's error stack, oldest first.
    std::vector<error_record> error_records() const {
        std::vector<error_record> out;
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            char file[256] = {}, text[512] = {};
            error_record r;
            PX_err_record_get(static_cast<uint32_t>(i), file, sizeof file, &r.line, &r.code, &r.level, &r.value1,
                              &r.value2, text, sizeof text);
            r.file = file;
            r.text = text;
            out.push_back(r);
        }
        return out;
    }

    // The codes on the calling thread's error stack, oldest first.
    std::vector<int64_t> error_codes() const {
        std::vector<int64_t> out;
        for (const error_record& r : error_records()) out.push_back(r.code);
        return out;
    }

    // Loads `src` and saves it to `dest` in the format word's format; the save's status (or the
    // load's when it failed) and, if asked, the error stack the two left.
    int32_t convert(const std::string& src, const std::string& dest, uint32_t word,
                    std::vector<error_record>* records = nullptr) const {
        HIORRA image = nullptr;
        int32_t status = PX_load_file(src.c_str(), &image);
        if (status == 0) status = PX_save_file(image, dest.c_str(), word);
        if (records) *records = error_records();
        if (image) PX_image_delete(image);
        return status;
    }

    // Loads `src`, takes the error stack the load left, and saves the page to `dest` in the format
    // word's format; the load's status, or the save's when the load succeeded.
    int32_t load_then_save(const std::string& src, const std::string& dest, uint32_t word,
                           std::vector<error_record>* load_records) const {
        HIORRA image = nullptr;
        int32_t status = PX_load_file(src.c_str(), &image);
        *load_records = error_records();
        if (status == 0) status = PX_save_file(image, dest.c_str(), word);
        if (image) PX_image_delete(image);
        return status;
    }

    // The rows of a page of whole bytes per sample as they lie in memory, and its dimensions; empty
    // when a row cannot be reached.
    std::vector<uint8_t> pixels_of(HIORRA image, int64_t* width, int64_t* height, int64_t* bits) const {
        PX_image_dimensions_get(image, width, height, bits);
        std::vector<uint8_t> out;
        for (int64_t y = 0; y < *height; ++y) {
            void* row = nullptr;
            if (PX_image_DIB_raster_pntr_get(image, y, &row) != 0 || !row) return {};
            const auto* p = static_cast<const uint8_t*>(row);
            out.insert(out.end(), p, p + *width * (*bits / 8));
        }
        return out;
    }
};

// Bytes of one metadata value of a type, for programs that reach the library only by its exported
// names (the others call its own metad_value_size); 1 for the byte-sized and unknown types.
inline int32_t exported_metad_value_size(int32_t type) {
    switch (type) {
        case PX_METAD_INT16:
        case PX_METAD_UINT16: return 2;
        case PX_METAD_INT32:
        case PX_METAD_UINT32:
        case PX_METAD_BOOL:
        case PX_METAD_FLOAT: return 4;
        case PX_METAD_RATIONAL_UINT32:
        case PX_METAD_RATIONAL_INT32:
        case PX_METAD_DOUBLE:
        case PX_METAD_INT64:
        case PX_METAD_UINT64: return 8;
        default: return 1;
    }
}

}  // namespace pxcore_testing
