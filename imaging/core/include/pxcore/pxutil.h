// Library information, memory, matrices of doubles and resolution numbers.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

// Library information.
// Writes the library's version text into buffer (which must hold it and its terminator) and
// returns the number of characters written; nothing is written without a buffer.
PX_API int32_t PX_util_version_get(char* buffer);
PX_API PX_status PX_version_numbers(int32_t* major, int32_t* minor, int32_t* update);
PX_API const char* PX_version_compile_date(void);

// Memory. The callback is stored for the caller and never called by the library.
typedef void (*PX_mem_callback)(void);
PX_API PX_status PX_mem_CB_register(PX_mem_callback callback, void* value1, void* value2);
PX_API KR_memm_tag KR_memm_unique_tag_get(const char* file, int32_t line);
PX_API void* KR_memm_alloc(KR_memm_tag tag, uint64_t size, const char* file, int32_t line);

// Matrices of doubles, stored row by row.
typedef struct PX_double_matrix_s* PX_double_matrix;
PX_API PX_status PX_double_matrix_create(int64_t rows, int64_t columns, PX_double_matrix* matrix);
PX_API PX_status PX_double_matrix_create_values(int64_t rows, int64_t columns, const double* values,
                                                PX_double_matrix* matrix);
PX_API void PX_double_matrix_delete(PX_double_matrix matrix);
PX_API int64_t PX_double_matrix_column_count_get(PX_double_matrix matrix);
PX_API int64_t PX_double_matrix_row_count_get(PX_double_matrix matrix);
PX_API PX_status PX_double_matrix_item_get(PX_double_matrix matrix, int64_t row, int64_t column, double* value);
PX_API PX_status PX_double_matrix_item_set(PX_double_matrix matrix, int64_t row, int64_t column, double value);

// Resolution numbers: pixels per metre to dots per inch and back, rounded.
PX_API int32_t PX_convert_PPM_to_DPI(int32_t pixels_per_metre);
PX_API int32_t PX_convert_DPI_to_PPM(int32_t dots_per_inch);

PX_EXTERN_C_END
