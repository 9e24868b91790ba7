// Exported functions of the filter API that the other I/O export files do not hold: format and
// save lists, page editing, size calculations, the metadata callbacks and the numbered image
// controls. Each runs under the API read lock and returns what its routine returns.
#include <pxcore/pxio.h>

#include "filter_api.h"
#include "io_exchange.h"
#include "legacy_controls.h"
#include "model/dib_info.h"
#include "runtime/frame.h"
#include "save_roads.h"

namespace {

// Entry points that hand their arguments to an internal routine inside px_frame::run; with the
// routine form the lambda's value becomes the exported result, so each lambda has to return a
// status. The two calls that take a bitmap header first turn it into a PXDIB through header_info,
// then use the same routine as their _ex twins, which get the PXDIB from the caller. The save size
// calls share one calculation, and only the memory form gives it a buffer.
constexpr px_frame::options kLocked{.lock_mode = px_frame::lock::read, .form = px_frame::result::routine};

// A DIB information record made from a 40-byte bitmap header for the length of one call.
class header_info {
public:
    // A null header is no failure here: the status stays 0 and get() answers null. Callers that
    // need a record must test both.
    explicit header_info(const void* header) {
        if (header) status_ = DIB_info_create_from_YTDIB(&info_, static_cast<const YTDIB*>(header));
    }
    // Runs on every way out of the calling lambda, after the routine's result has been computed,
    // so the record outlives its use. A record left behind by a failed creation is released too.
    ~header_info() {
        if (info_) DIB_info_delete(info_);
    }
    // The object owns its record; a copy would delete the same one a second time.
    header_info(const header_info&) = delete;
    header_info& operator=(const header_info&) = delete;
    PXDIB* get() const { return info_; }
    int32_t status() const { return status_; }

private:
    PXDIB* info_ = nullptr;
    int32_t status_ = 0;
};

}  // namespace

extern "C" {

PX_status PX_fltr_formatlist_sort(uint32_t* formats, int32_t count) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_formatlist_sort(formats, count); });
}

PX_status PX_fltr_compressionlist_get(const void* bitmap_header, uint32_t format, int32_t* codes, int32_t capacity,
                                      int32_t* count) {
    return px_frame::run(kLocked, [&] {
        // Tested before the conversion, since header_info would take a null header as success with
        // no record.
        if (!bitmap_header) return px_frame::null_handle(__FILE__, __LINE__);
        header_info info(bitmap_header);
        // A creation code goes back as it is. If there is no record although the status is 0, the
        // thread's error count is the answer.
        if (info.status() != 0 || !info.get()) return info.status() ? info.status() : KR_error_check();
        return iPX_fltr_compressionlist_get(info.get(), format, codes, capacity, count);
    });
}

// The record stays the caller's: nothing here deletes it, unlike the one header_info makes in the
// form above.
PX_status PX_fltr_compressionlist_get_ex(PXDIB* info, uint32_t format, int32_t* codes, int32_t capacity,
                                         int32_t* count) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_compressionlist_get(info, format, codes, capacity, count); });
}

PX_status PX_fltr_savelist_get(const void* bitmap_header, const uint32_t* formats, int32_t format_count,
                               uint32_t* words, int32_t capacity, int32_t* count) {
    return px_frame::run(kLocked, [&] {
        // Unlike the compression list, a null header is not refused here: the status is 0, so the
        // routine is called with a null record and its answer is returned.
        header_info info(bitmap_header);
        if (info.status() != 0) return info.status();
        return iPX_fltr_savelist_get(info.get(), formats, format_count, words, capacity, count);
    });
}

PX_status PX_fltr_savelist_get_ex(PXDIB* info, const uint32_t* formats, int32_t format_count, uint32_t* words,
                                  int32_t capacity, int32_t* count) {
    return px_frame::run(kLocked,
                         [&] { return iPX_fltr_savelist_get(info, formats, format_count, words, capacity, count); });
}

PX_status PX_image_savelist_get(HIORRA image, const uint32_t* formats, int32_t format_count, uint32_t* words,
                                int32_t capacity, int32_t* count) {
    return px_frame::run(kLocked,
                         [&] { return iPX_image_savelist_get(image, formats, format_count, words, capacity, count); });
}

PX_status PX_fltr_pagedelete_file(const char* name, uint32_t format, int32_t first, int32_t number) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_pagedelete_file(name, format, first, number); });
}

PX_status PX_fltr_pagedelete_file_W(const PX_wchar* name, uint32_t format, int32_t first, int32_t number) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_pagedelete_file_W(name, format, first, number); });
}

PX_status PX_fltr_pageswap_file(const char* name, uint32_t format, int32_t page, int32_t other) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_pageswap_file(name, format, page, other); });
}

PX_status PX_fltr_pageswap_file_W(const PX_wchar* name, uint32_t format, int32_t page, int32_t other) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_pageswap_file_W(name, format, page, other); });
}

// With no buffer involved, the address is null and the initial size and capacity are 0.
PX_status PX_fltr_save_file_size_calc(HIORRA image, int32_t count, uint32_t format_word, int64_t* size) {
    return px_frame::run(kLocked, [&] {
        return iPX_save_size_calc_param(image, nullptr, 0, 0, count, format_word, size, nullptr, nullptr);
    });
}

// Makes the same call as the file form, so the same image, count and format word lead to the same
// calculation. No handle is taken.
PX_status PX_fltr_save_FD_size_calc(HIORRA image, int32_t count, uint32_t format_word, int64_t* size) {
    return px_frame::run(kLocked, [&] {
        return iPX_save_size_calc_param(image, nullptr, 0, 0, count, format_word, size, nullptr, nullptr);
    });
}

// The only size form that passes on a buffer, with its initial size and its capacity, so the
// calculation can take them into account.
PX_status PX_fltr_save_mem_size_calc(HIORRA image, void* address, int64_t initial, int64_t capacity, int32_t count,
                                     uint32_t format_word, int64_t* size) {
    return px_frame::run(kLocked, [&] {
        return iPX_save_size_calc_param(image, address, initial, capacity, count, format_word, size, nullptr, nullptr);
    });
}

// One user pointer is registered together with all three callbacks. The order is set, add, get,
// and the three share one type, so the compiler would not notice a swap.
PX_status PX_fltr_metad_callback_set(void* user, PX_metad_item_fn item_set, PX_metad_item_fn item_add,
                                     PX_metad_item_fn item_get) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_metad_callback_set(user, item_set, item_add, item_get); });
}

// Hands back the values through pointers, in the same order as the setter takes them.
PX_status PX_fltr_metad_callback_get(void** user, PX_metad_item_fn* item_set, PX_metad_item_fn* item_add,
                                     PX_metad_item_fn* item_get) {
    return px_frame::run(kLocked, [&] { return iPX_fltr_metad_callback_get(user, item_set, item_add, item_get); });
}

PX_status PX_image_control_set(uint32_t id, uint64_t value) {
    return px_frame::run(kLocked, [&] { return iPX_image_control_set(id, value); });
}

// The buffer is untyped and no size goes with it, so the caller must provide the room that the
// control with this id needs.
PX_status PX_image_control_get(uint32_t id, void* buffer) {
    return px_frame::run(kLocked, [&] { return iPX_image_control_get(id, buffer); });
}

}  // extern "C"
