// Exported error-stack functions. None of them empties the stack on entry (they read, count, add
// to or clear it themselves) and none takes the API lock.
#include <pxcore/pxerror.h>

#include "kr_err.h"

extern "C" {

int32_t PX_error_get(int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code, int64_t* value1,
                     int64_t* value2) {
    return KR_err_error_get(0, n, file, file_size, line, code, value1, value2, nullptr, 0);
}

int64_t PX_error_set(const char* file, int32_t line, int64_t code, int64_t value1, int64_t value2) {
    return KR_err_record_set(file, line, code, 0, value1, value2, nullptr);
}

int32_t PX_error_check(void) { return KR_err_error_check(0); }

int32_t PX_error_clear(void) { return KR_err_stack_clear(); }

// One function under two names: both empty the whole stack.
int32_t PX_warning_clear(void) __attribute__((alias("PX_error_clear")));

int32_t PX_warning_get(int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code, int64_t* value1,
                       int64_t* value2, char* text, uint32_t text_size) {
    return KR_err_error_get(1, n, file, file_size, line, code, value1, value2, text, text_size);
}

int64_t PX_warning_set(const char* file, int32_t line, int64_t code, int64_t value1, int64_t value2, const char* text) {
    return KR_err_record_set(file, line, code, 1, value1, value2, text);
}

int32_t PX_warning_check(void) { return KR_err_error_check(1); }

int32_t PX_err_count_get(void) { return KR_err_count_get(); }

int32_t PX_err_record_get(uint32_t index, char* file, uint32_t file_size, int32_t* line, int64_t* code, int32_t* level,
                          int64_t* value1, int64_t* value2, char* text, uint32_t text_size) {
    return KR_err_record_get(index, file, file_size, line, code, level, value1, value2, text, text_size);
}

int64_t PX_err_error_set(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
                         const char* text) {
    return KR_err_record_set(file, line, code, level, value1, value2, text);
}

int32_t PX_err_stack_clear(void) { return KR_error_clear(); }

int32_t PX_err_error_check(int32_t level) { return KR_err_error_check(level); }

int32_t PX_err_error_get(int32_t level, int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code,
                         int64_t* value1, int64_t* value2, char* text, uint32_t text_size) {
    return KR_err_error_get(level, n, file, file_size, line, code, value1, value2, text, text_size);
}

int32_t PX_err_callback_set(void* user_data, KR_err_record_fn record_cb, KR_err_clear_fn clear_cb) {
    return KR_err_callback_set(user_data, record_cb, clear_cb);
}

int32_t PX_err_callback_get(void** user_data, KR_err_record_fn* record_cb, KR_err_clear_fn* clear_cb) {
    return KR_err_callback_get(user_data, record_cb, clear_cb);
}

int32_t PX_errmngr_callback_set(void* user_data, KR_errmngr_record_fn record_cb, KR_errmngr_clear_fn clear_cb) {
    return KR_errmngr_callback_set(user_data, record_cb, clear_cb);
}

int32_t PX_errmngr_callback_get(void** user_data, KR_errmngr_record_fn* record_cb, KR_errmngr_clear_fn* clear_cb) {
    return KR_errmngr_callback_get(user_data, record_cb, clear_cb);
}

}  // extern "C"
