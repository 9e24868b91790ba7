// The calling thread's error stack: reading, adding, counting and clearing error records, and
// the record callbacks. None of these functions empties the stack on entry except
// PX_err_stack_clear, PX_error_clear and PX_warning_clear, whose job that is.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

// Called after a record was pushed on the installing thread's stack.
typedef void (*KR_err_record_fn)(void* user_data, uint32_t index, int32_t line, int64_t code, int32_t level,
                                 int64_t value1, int64_t value2, const char* file, const char* text);
// Called when the installing thread's stack is cleared, with the number of records it held.
typedef void (*KR_err_clear_fn)(void* user_data, uint32_t count);
// Process-wide forms: the same, with the id of the thread whose stack changed.
typedef void (*KR_errmngr_record_fn)(void* user_data, uint32_t thread_id, uint32_t index, int32_t line, int64_t code,
                                     int32_t level, int64_t value1, int64_t value2, const char* file, const char* text);
typedef void (*KR_errmngr_clear_fn)(void* user_data, uint32_t thread_id, uint32_t count);

// Level-0 (error) records.
PX_API int32_t PX_error_get(int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code, int64_t* value1,
                            int64_t* value2);
PX_API int64_t PX_error_set(const char* file, int32_t line, int64_t code, int64_t value1, int64_t value2);
PX_API int32_t PX_error_check(void);
PX_API int32_t PX_error_clear(void);

// Level-1 (warning) records.
PX_API int32_t PX_warning_get(int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code, int64_t* value1,
                              int64_t* value2, char* text, uint32_t text_size);
PX_API int64_t PX_warning_set(const char* file, int32_t line, int64_t code, int64_t value1, int64_t value2,
                              const char* text);
PX_API int32_t PX_warning_check(void);
// The same function as PX_error_clear: it empties the whole stack, warnings and errors alike.
PX_API int32_t PX_warning_clear(void);

// Records of any level.
PX_API int32_t PX_err_count_get(void);
PX_API int32_t PX_err_record_get(uint32_t index, char* file, uint32_t file_size, int32_t* line, int64_t* code,
                                 int32_t* level, int64_t* value1, int64_t* value2, char* text, uint32_t text_size);
PX_API int64_t PX_err_error_set(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1,
                                int64_t value2, const char* text);
// 1 when the stack was cleared, 0 when it could not be.
PX_API int32_t PX_err_stack_clear(void);
PX_API int32_t PX_err_error_check(int32_t level);
PX_API int32_t PX_err_error_get(int32_t level, int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code,
                                int64_t* value1, int64_t* value2, char* text, uint32_t text_size);
PX_API int32_t PX_err_callback_set(void* user_data, KR_err_record_fn record_cb, KR_err_clear_fn clear_cb);
PX_API int32_t PX_err_callback_get(void** user_data, KR_err_record_fn* record_cb, KR_err_clear_fn* clear_cb);
PX_API int32_t PX_errmngr_callback_set(void* user_data, KR_errmngr_record_fn record_cb, KR_errmngr_clear_fn clear_cb);
PX_API int32_t PX_errmngr_callback_get(void** user_data, KR_errmngr_record_fn* record_cb,
                                       KR_errmngr_clear_fn* clear_cb);

PX_EXTERN_C_END
