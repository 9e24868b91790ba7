// Exported functions of the vector page, multi-page image and multi-page file families.
#include <pxcore/pxmpi.h>

#include <cstring>
#include <string>

#include "io/load_roads.h"
#include "mpi.h"
#include "platform/text/text.h"
#include "px_dib.h"
#include "px_page.h"
#include "runtime/frame.h"
#include "vector_page.h"

namespace {

using px_frame::lock;
using px_frame::result;

// Clears the error record first and takes no lock; for calls whose status should speak of this
// call alone.
constexpr px_frame::options kCounted{true, lock::none, result::error_count};
// Leaves the error record as found. Errors recorded before the call stay readable after it, so a
// status counted from the record can also reflect them.
constexpr px_frame::options kUncleared{false, lock::none, result::error_count};
// Clears the record and holds the read lock while the routine runs; used by the file operations
// further down.
constexpr px_frame::options kLocked{true, lock::read, result::error_count};
// Holds the read lock but keeps errors recorded earlier; used by PX_mpi_delete and
// PX_mpf_page_get.
constexpr px_frame::options kLockedUncleared{false, lock::read, result::error_count};

// The null test comes first, so the live check is made only on a real pointer. A pointer that is
// not a live dib_info object gives false just as null does.
bool dib_info_live(const PXDIB* info) { return info && KR_live_check(info, KR_object_kind::dib_info); }

// A UTF-16 name as UTF-8; records -3440 when it has no UTF-8 form (the operation is not called).
bool utf8_name(const PX_wchar* name, std::string* out) {
    // A null name is refused with its own code, -3380, apart from the -3440 of a name that cannot
    // be converted. Either way the caller sees false and skips the operation.
    if (!name) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to file name is NULL");
        return false;
    }
    if (IO_name_from_utf16(name, out)) return true;
    KR_ERR(-3440, 0, 0);
    return false;
}

}  // namespace

// ---- vector pages ------------------------------------------------------------------------------

PX_status PX_vector_page_create(const PXDIB* info, HIORRA* image) {
    // The record is cleared by hand because the two checks below report before run is reached.
    // When run clears it again, nothing is lost, as a failed check has already returned.
    KR_error_clear();
    if (!dib_info_live(info)) return px_frame::null_handle(__FILE__, __LINE__);
    if (!image) return px_frame::null_output(__FILE__, __LINE__);
    return px_frame::run(kCounted, [&] { return ORb_vector_page_create(info, image); });
}

// The lambda returns nothing, so a failure shows only through the error record. The value goes
// through a local, which lets data be null: the lookup still runs and its errors still count.
PX_status PX_vector_data_get(HIORRA image, void** data) {
    return px_frame::run(kUncleared, [&] {
        void* value = ORb_vector_data_get(image);
        if (data) *data = value;
    });
}

PX_status PX_vector_data_to_dib(HIORRA image, HIORRA* raster) {
    // Three refusals are made in a fixed order before the conversion: null image, null output,
    // then a handle that page_of does not resolve, which is recorded as -3060. With both arguments
    // null, the image is the one reported.
    KR_error_clear();
    if (!image) return px_frame::null_handle(__FILE__, __LINE__);
    if (!raster) return px_frame::null_output(__FILE__, __LINE__);
    if (!page_of(image)) {
        KR_err_record_set(__FILE__, __LINE__, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    return px_frame::run(kCounted, [&] { return ORb_vector_data_to_dib(image, raster); });
}

// The three tests return the answer itself, not a status. They bypass run, so this level neither
// clears the error record nor takes a lock.
int32_t PX_image_is_PDF(HIORRA image) { return iPX_image_is_PDF(image); }
int32_t PX_image_is_CAD(HIORRA image) { return iPX_image_is_CAD(image); }
int32_t PX_image_is_XPS(HIORRA image) { return iPX_image_is_XPS(image); }

// ---- multi-page images -------------------------------------------------------------------------

PX_status PX_mpi_create(HMPI* mpi, uint32_t page_count) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_create(mpi, page_count); });
}
// Deletes under the read lock and without clearing, so errors from the work before a cleanup call
// are still there afterwards.
PX_status PX_mpi_delete(HMPI mpi) {
    return px_frame::run(kLockedUncleared, [&] { return iPX_mpi_delete(mpi); });
}
PX_status PX_mpi_CB_set(HMPI mpi, void* private_data, PX_mpi_callback callback, uint32_t* id) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_CB_set(mpi, private_data, callback, id); });
}
PX_status PX_mpi_CB_get(HMPI mpi, uint32_t id, void** private_data, PX_mpi_callback* callback) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_CB_get(mpi, id, private_data, callback); });
}
PX_status PX_mpi_CB_reset(HMPI mpi, uint32_t id) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_CB_reset(mpi, id); });
}
PX_status PX_mpi_CB_reset_all(HMPI mpi) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_CB_reset_all(mpi); });
}
// Returns the yes or no answer directly, outside run, like the PX_image_is tests.
int32_t PX_mpi_is_valid(HMPI mpi) { return iPX_mpi_is_valid(mpi); }
// Reading the count keeps earlier errors; setting it below starts from a cleared record. The page
// getter and setter are split the same way.
PX_status PX_mpi_page_count_get(HMPI mpi, uint32_t* count) {
    return px_frame::run(kUncleared, [&] { return iPX_mpi_page_count_get(mpi, count); });
}
PX_status PX_mpi_page_count_set(HMPI mpi, uint32_t count) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_page_count_set(mpi, count); });
}
PX_status PX_mpi_page_get(HMPI mpi, uint32_t index, HIORRA* image) {
    return px_frame::run(kUncleared, [&] { return iPX_mpi_page_get(mpi, index, image); });
}
PX_status PX_mpi_page_set(HMPI mpi, uint32_t index, HIORRA image) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_page_set(mpi, index, image); });
}
PX_status PX_mpi_page_delete(HMPI mpi, uint32_t first, uint32_t count) {
    return px_frame::run(kCounted, [&] { return iPX_mpi_page_delete(mpi, first, count); });
}
int32_t PX_mpi_page_is_valid(HMPI mpi, uint32_t index) { return iPX_mpi_page_is_valid(mpi, index); }

// ---- multi-page files --------------------------------------------------------------------------

PX_status PX_mpi_file_open(const char* name, HMPI mpi, uint32_t format, int32_t mode) {
    return px_frame::run(kLocked, [&] { return iPX_mpi_file_open(name, mpi, format, mode); });
}
PX_status PX_mpi_file_open_W(const PX_wchar* name, HMPI mpi, uint32_t format, int32_t mode) {
    // The name is converted inside the lambda because run clears the record first: an error
    // recorded before run would be wiped and the failure would look like success.
    return px_frame::run(kLocked, [&] {
        std::string utf8;
        // The converted name lives until the lambda ends, so the c_str pointer is valid for the
        // duration of the open call only. The call's return value is dropped; the status comes
        // from the error record.
        if (utf8_name(name, &utf8)) iPX_mpi_file_open(utf8.c_str(), mpi, format, mode);
    });
}
PX_status PX_mpi_file_save(const char* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3, uint32_t format,
                           int32_t value4) {
    return px_frame::run(kLocked, [&] { return iPX_mpi_file_save(name, mpi, value1, value2, value3, format, value4); });
}
PX_status PX_mpi_file_save_W(const PX_wchar* name, HMPI mpi, int32_t value1, int32_t value2, int32_t value3,
                             uint32_t format, int32_t value4) {
    // Follows the same pattern as PX_mpi_file_open_W: a name that fails to convert leaves its
    // error in the record and the save is not attempted.
    return px_frame::run(kLocked, [&] {
        std::string utf8;
        if (utf8_name(name, &utf8)) iPX_mpi_file_save(utf8.c_str(), mpi, value1, value2, value3, format, value4);
    });
}
PX_status PX_mpi_close(HMPI mpi) {
    return px_frame::run(kLocked, [&] { return iPX_mpi_close(mpi); });
}
PX_status PX_mpi_info_get(HMPI mpi, int32_t type, void* buffer, uint64_t length) {
    return px_frame::run(kUncleared, [&] { return iPX_mpi_info_get(mpi, type, buffer, length); });
}
PX_status PX_mpi_info_get_W(HMPI mpi, int32_t type, void* buffer, uint64_t length) {
    // Only the file name and its size depend on the character width, so the other types go to the
    // narrow function unchanged.
    if (type != PX_MPI_INFO_FILE_NAME && type != PX_MPI_INFO_FILE_NAME_SIZE)
        return PX_mpi_info_get(mpi, type, buffer, length);
    // The stored UTF-8 name as UTF-16: type 7 its size in bytes with the terminator, type 2 the
    // name cut to the buffer (length in bytes) and terminated.
    return px_frame::run(kUncleared, [&] {
        return mpi_locked_call(mpi, [&](mpi_image* m) {
            // A null buffer records no error of its own; the result is whatever the record already
            // holds.
            if (!buffer) return KR_error_check();
            // An image without a file name is treated as having an empty one: the size query then
            // gives 2 bytes, for the terminator alone, and the name query writes just a
            // terminator.
            const std::string_view utf8 = m->file_name ? std::string_view(m->file_name) : std::string_view();
            auto wide = platform::text::utf8_to_utf16(utf8);
            if (!wide) {
                KR_ERR(-1000, 2, static_cast<int64_t>(m->file_name_size));
                return KR_error_check();
            }
            if (type == PX_MPI_INFO_FILE_NAME_SIZE) {
                // The size counts UTF-16 units plus one for the terminator: a name of 8 units
                // gives (8 + 1) * 2 = 18. It is stored as a 64-bit value through memcpy, so the
                // buffer needs no particular alignment for it.
                const uint64_t bytes = (wide->size() + 1) * sizeof(char16_t);
                std::memcpy(buffer, &bytes, sizeof(bytes));
            } else if (length >= sizeof(char16_t)) {
                // One unit is kept back for the terminator: a length of 10 bytes holds 5 units, so
                // at most 4 come from the name. The branch condition matters, because with a
                // length below 2 the unsigned subtraction would wrap to a huge count. A length of
                // exactly 2 yields an empty string.
                const uint64_t units = std::min<uint64_t>(wide->size(), length / sizeof(char16_t) - 1);
                auto* out = static_cast<char16_t*>(buffer);
                std::memcpy(out, wide->data(), units * sizeof(char16_t));
                out[units] = u'\0';
            }
            return KR_error_check();
        });
    });
}

PX_status PX_mpf_page_count_get(HMPI mpi, uint32_t* count) {
    return px_frame::run(kUncleared, [&] { return iPX_mpf_page_count_get(mpi, count); });
}
PX_status PX_mpf_info_get(HMPI mpi, uint32_t* format) {
    return px_frame::run(kUncleared, [&] { return iPX_mpf_info_get(mpi, format); });
}
// The header arrives untyped and is cast to YTDIB, so the caller must pass a pointer to that type.
PX_status PX_mpf_page_info_get(HMPI mpi, uint32_t page, int32_t* compression, void* header) {
    return px_frame::run(kLocked,
                         [&] { return iPX_mpf_page_info_get(mpi, page, compression, static_cast<YTDIB*>(header)); });
}
PX_status PX_mpf_page_info_get_ex(HMPI mpi, uint32_t page, int32_t* compression, PXDIB** info) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_page_info_get_ex(mpi, page, compression, info); });
}
PX_status PX_mpf_tile_count_get(HMPI mpi, uint32_t page, uint32_t* across, uint32_t* down) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_tile_count_get(mpi, page, across, down); });
}
PX_status PX_mpf_page_load(HMPI mpi, uint32_t first, uint32_t count) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_page_load(mpi, first, count); });
}
// Unlike PX_mpf_page_load, this does not clear the record, so errors from loading remain visible
// when the page is fetched.
PX_status PX_mpf_page_get(HMPI mpi, uint32_t page, HIORRA* image) {
    return px_frame::run(kLockedUncleared, [&] { return iPX_mpf_page_get(mpi, page, image); });
}
// Runs without the read lock and without clearing, whereas loading, saving, deleting and swapping
// pages use both.
PX_status PX_mpf_page_unload(HMPI mpi, uint32_t first, uint32_t count) {
    return px_frame::run(kUncleared, [&] { return iPX_mpf_page_unload(mpi, first, count); });
}
PX_status PX_mpf_page_save(HMPI mpi, uint32_t first, uint32_t count, uint32_t compression, int32_t replace) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_page_save(mpi, first, count, compression, replace); });
}
PX_status PX_mpf_page_delete(HMPI mpi, uint32_t first, uint32_t count) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_page_delete(mpi, first, count); });
}
PX_status PX_mpf_page_swap(HMPI mpi, uint32_t page, uint32_t other) {
    return px_frame::run(kLocked, [&] { return iPX_mpf_page_swap(mpi, page, other); });
}
