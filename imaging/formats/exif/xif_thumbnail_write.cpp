// The EXIF thumbnail writer: IFD1, the thumbnail image and its data (a JPEG stream or one strip).
#include "exif_pvt.h"
#include "runtime/kr_err_codes.h"
#include "xifwrite.h"

int32_t XIF_thumbnail_IFD_build(IO_context*, KR_memm_tag, int32_t, XIF_CONTROLS*, int32_t, XIF_INFO*, int32_t*) {
    return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
}

int32_t XIF_thumbnail_data_write(IO_context*, KR_memm_tag, XIF_CONTROLS*, const PXDIB*, int32_t, XIF_INFO*,
                                 uint32_t*) {
    return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
}

int32_t XIF_thumbnail_strips_write(IO_context*, KR_memm_tag, XIF_CONTROLS*, const PXDIB*, int32_t, uint32_t,
                                   XIF_IMAGE_INFO*, int32_t, HIORRA) {
    return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
}

int32_t XIF_JPEG_write(IO_context*, KR_memm_tag, XIF_CONTROLS*, HIORRA, XIF_INFO*, int32_t) {
    return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
}
