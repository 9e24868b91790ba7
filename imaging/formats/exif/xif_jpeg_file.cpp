// EXIF-JPEG files: the save through the JFIF writer's EXIF mode, and the metadata update.
#include "xif_file.h"

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t XIF_JPEG_file_write(IO_context*, void*, int32_t, int32_t, int32_t, fltrm_file_state*) {
    KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
int32_t XIF_JPEG_metad_update(IO_context*, IO_context*, void*, int32_t) {
    KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
