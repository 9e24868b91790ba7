// The lossless transform's coefficient operations: transpose, mirrors, replicas, quantization tables.
#include "jpg_convert.h"

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t JPG_coef_transform(HIORRA*, int32_t, int32_t, int32_t, uint8_t*, int32_t, JpgConvertContext*) {
    return static_cast<int32_t>(KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr));
}
int32_t JPG_coef_transpose(HIORRA*, uint8_t*, int32_t) { return KR_E_NOT_IMPLEMENTED; }
int32_t JPG_coef_mirror_h(HIORRA*, int32_t, const uint8_t*, int32_t) { return KR_E_NOT_IMPLEMENTED; }
int32_t JPG_coef_mirror_v(HIORRA, int32_t, const uint8_t*, int32_t) { return KR_E_NOT_IMPLEMENTED; }
int32_t JPG_coef_replicas_restore(HIORRA, const uint8_t*, int32_t) { return KR_E_NOT_IMPLEMENTED; }
void JPG_quant_table_transpose(uint8_t*) {}
