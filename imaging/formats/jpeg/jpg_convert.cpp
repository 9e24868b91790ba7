// The lossless transform's conversion, its context and metadata callbacks.
#include "jpg_convert.h"

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t JPG_convert_file(const char*, const char*, int32_t, int32_t, int32_t) {
    KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
int32_t JPG_convert_context_create(JpgConvertContext** out) {
    if (out) *out = nullptr;
    return static_cast<int32_t>(KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr));
}
void JPG_convert_context_delete(JpgConvertContext*) {}
int64_t JPG_convert_DIB_buffer_create(HIORRA, JpgConvertContext*) { return KR_E_NOT_IMPLEMENTED; }
int32_t JPG_convert_metad_query(void*, IO_metad_item*) { return 0; }
int32_t JPG_convert_metad_forward(void*, IO_metad_item*) { return 0; }
int32_t JPG_convert_metad_report(void*, IO_metad_item*) { return 0; }
