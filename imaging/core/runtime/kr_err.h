// Per-thread error stacks and the process-wide error manager. Every failure inside the library
// is reported by pushing a record on the calling thread's stack; nothing is thrown across the
// library's boundary.
#pragma once

#include <pxcore/pxerror.h>

#include <cstdint>

// Pushes a record. Returns the code on success; -1 with no manager; -3020 when the thread's stack
// could not be created; -1000 when the record could not be stored in full.
int64_t KR_err_record_set(const char* file, int32_t line, int64_t code, int32_t level, int64_t value1, int64_t value2,
                          const char* text);
// 1 when cleared (or the manager is not initialised yet); 0 with no manager or no stack.
int32_t KR_error_clear();
// 0 when cleared; -1 no manager; -3020 no stack.
int32_t KR_err_stack_clear();
// Error (level-0) count since the last clear; 0 with no manager; -1 no stack.
int32_t KR_error_check();
// Level 0: the error count; other levels: records of that level on the stack.
int32_t KR_err_error_check(int32_t level);
// Records of every level.
int32_t KR_err_count_get();
int32_t KR_err_record_get(uint32_t index, char* file, uint32_t file_size, int32_t* line, int64_t* code, int32_t* level,
                          int64_t* value1, int64_t* value2, char* text, uint32_t text_size);
int32_t KR_err_error_get(int32_t level, int32_t n, char* file, uint32_t file_size, int32_t* line, int64_t* code,
                         int64_t* value1, int64_t* value2, char* text, uint32_t text_size);
int32_t KR_err_record_remove(uint32_t index);
// Takes back what a step recorded, the errors it counted included: the newest records go until
// `count` records remain (KR_err_count_get before the step) ...
void KR_err_records_drop_to(int32_t count);
// ... or until the error count is back to `errors` (KR_error_check before the step).
void KR_err_errors_drop_to(int32_t errors);
// Sets the errors on the stack aside, their records kept in place, so that a step after a failed
// one (the next page of a file) runs as on a clean stack; taking them back adds them to what the
// step counted. A clear drops what was set aside with the records.
void KR_err_errors_set_aside();
void KR_err_errors_take_back();
int32_t KR_err_callback_set(void* user_data, KR_err_record_fn record_cb, KR_err_clear_fn clear_cb);
int32_t KR_err_callback_get(void** user_data, KR_err_record_fn* record_cb, KR_err_clear_fn* clear_cb);
// 1 and the table text of code at level 0 or 1; else 0 and an empty text.
int32_t KR_err_descr_get(int64_t code, int32_t level, char* buffer, uint32_t buffer_size);
int32_t KR_errmngr_callback_set(void* user_data, KR_errmngr_record_fn record_cb, KR_errmngr_clear_fn clear_cb);
int32_t KR_errmngr_callback_get(void** user_data, KR_errmngr_record_fn* record_cb, KR_errmngr_clear_fn* clear_cb);
// 0 created, 1 failed (nothing left behind).
int32_t KR_err_manager_init();
// 1 when every block and lock was released cleanly.
int32_t KR_err_manager_done();
// 1 when the thread's stack was found and freed. The start-up thread's stack is kept.
int32_t KR_err_thread_detach(uint32_t thread_id);

// Reporting helpers: record with this source file and line.
#define KR_ERR(code, value1, value2) KR_err_record_set(__FILE__, __LINE__, (code), 0, (value1), (value2), nullptr)
#define KR_ERR_TEXT(code, value1, value2, text) \
    KR_err_record_set(__FILE__, __LINE__, (code), 0, (value1), (value2), (text))
#define KR_WARN(code, value1, value2, text) KR_err_record_set(__FILE__, __LINE__, (code), 1, (value1), (value2), (text))
// Record an error and give what a routine returns for it: the recorded code (or the manager's own
// failure code when the record could not be stored), as the int32_t every filter routine returns.
#define KR_FAIL(code, value1, value2) static_cast<int32_t>(KR_ERR((code), (value1), (value2)))
#define KR_FAIL_TEXT(code, value1, value2, text) static_cast<int32_t>(KR_ERR_TEXT((code), (value1), (value2), (text)))
