// Exported library information, memory, matrix and resolution functions.
#include <pxcore/pxutil.h>

#include <cstdio>

#include "frame.h"
#include "kr_memm.h"
#include "live_objects.h"
#include "px_matrix.h"
#include "px_util.h"

namespace {

PXMatrix* live_matrix(PX_double_matrix m) {
    return KR_live_check(m, KR_object_kind::double_matrix) ? reinterpret_cast<PXMatrix*>(m) : nullptr;
}

PX_double_matrix hand_out(PXMatrix* m) {
    if (m && !KR_live_insert(m, KR_object_kind::double_matrix)) {
        PXMatrix::destroy(m);
        KR_ERR(-1000, 0, 0);
        m = nullptr;
    }
    return reinterpret_cast<PX_double_matrix>(m);
}

// A null matrix is refused like a null handle; one that is not a live matrix gets -3060.
int32_t matrix_refused(PX_double_matrix m) {
    if (!m) return px_frame::null_handle(__FILE__, __LINE__);
    KR_ERR(-3060, 0, 0);
    return KR_error_check();
}

}  // namespace

extern "C" {

int32_t PX_util_version_get(char* buffer) {
    if (!buffer) return 0;
    // The buffer must hold the text; its length is fixed, well under 64 characters.
    const int n = std::snprintf(buffer, 64, "Pixorra %s %s version:%d.%02d.%03d, %s", "DLL-32", "Sunvane",
                                PX_VERSION_MAJOR, PX_VERSION_MINOR, PX_VERSION_UPDATE, "NEW_DSPL_API");
    return n < 0 ? 0 : n;
}

PX_status PX_version_numbers(int32_t* major, int32_t* minor, int32_t* update) {
    return px_frame::run({}, [&] { iPX_version_numbers(major, minor, update); });
}

const char* PX_version_compile_date(void) {
    KR_error_clear();
    return iPX_version_compile_date();
}

PX_status PX_mem_CB_register(PX_mem_callback callback, void* value1, void* value2) {
    return px_frame::run({}, [&] { KR_memm_callback_register(callback, value1, value2); });
}

PX_status PX_double_matrix_create(int64_t rows, int64_t columns, PX_double_matrix* matrix) {
    px_frame::run({}, [&] {
        if (!matrix) {
            px_frame::null_output(__FILE__, __LINE__);
            return;
        }
        *matrix = hand_out(PXMatrix::create_from_values(rows, columns, nullptr));
    });
    return 0;
}

PX_status PX_double_matrix_create_values(int64_t rows, int64_t columns, const double* values,
                                         PX_double_matrix* matrix) {
    KR_error_clear();
    if (!matrix) return px_frame::null_output(__FILE__, __LINE__);
    return px_frame::run({.clear = false},
                         [&] { *matrix = hand_out(PXMatrix::create_from_values(rows, columns, values)); });
}

void PX_double_matrix_delete(PX_double_matrix matrix) {
    KR_error_clear();
    px_frame::detail::guarded([&] {
        if (PXMatrix* m = live_matrix(matrix)) {
            KR_live_erase(m);
            PXMatrix::destroy(m);
        }
    });
}

int64_t PX_double_matrix_column_count_get(PX_double_matrix matrix) {
    KR_error_clear();
    const PXMatrix* m = live_matrix(matrix);
    return m ? m->column_count_get() : 0;
}

int64_t PX_double_matrix_row_count_get(PX_double_matrix matrix) {
    KR_error_clear();
    const PXMatrix* m = live_matrix(matrix);
    return m ? m->row_count_get() : 0;
}

PX_status PX_double_matrix_item_get(PX_double_matrix matrix, int64_t row, int64_t column, double* value) {
    KR_error_clear();
    const PXMatrix* m = live_matrix(matrix);
    if (!m) return matrix_refused(matrix);
    if (!value) return px_frame::null_output(__FILE__, __LINE__);
    return px_frame::run({.clear = false}, [&] { *value = m->item_get(row, column); });
}

PX_status PX_double_matrix_item_set(PX_double_matrix matrix, int64_t row, int64_t column, double value) {
    KR_error_clear();
    PXMatrix* m = live_matrix(matrix);
    if (!m) return matrix_refused(matrix);
    return px_frame::run({.clear = false}, [&] { m->item_set(row, column, value); });
}

int32_t PX_convert_PPM_to_DPI(int32_t pixels_per_metre) { return iPX_convert_PPM_to_DPI(pixels_per_metre); }

int32_t PX_convert_DPI_to_PPM(int32_t dots_per_inch) { return iPX_convert_DPI_to_PPM(dots_per_inch); }

}  // extern "C"
