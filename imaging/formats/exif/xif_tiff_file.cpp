// EXIF-TIFF files: the save (structure, then the image strips), the layout choice, the metadata
// update, and the conversions between the EXIF image description and TIF_INFO.
#include "xif_file.h"

#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

int32_t XIF_TIFF_file_write(IO_context*, void*, int32_t, int32_t, int32_t, fltrm_file_state*) {
    KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
int32_t XIF_TIFF_pixel_layouts_get(const PXDIB*, void*, int32_t, IO_context*, PXRasterFormatConverter** out) {
    if (out) *out = nullptr;
    return static_cast<int32_t>(KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr));
}
int32_t XIF_TIFF_metad_update(IO_context*, IO_context*, void*, int32_t) {
    KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
int32_t XIF_image_info_to_TIF_INFO(TIF_INFO*, const XIF_IMAGE_INFO*, uint32_t, KR_memm_tag) {
    return static_cast<int32_t>(KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr));
}
void XIF_TIF_INFO_strips_free(TIF_INFO*, KR_memm_tag) {}
int32_t XIF_image_info_from_TIF_INFO(const TIF_INFO*, XIF_INFO*) {
    return static_cast<int32_t>(KR_err_record_set("xifwrite", __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr));
}
