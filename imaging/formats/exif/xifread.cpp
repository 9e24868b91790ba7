// The EXIF reader: the block's header, its IFDs, the image descriptions and the report.
#include "xifread.h"

namespace {
int32_t xif_pending() {
    return static_cast<int32_t>(KR_err_record_set(XIF_SOURCE, __LINE__, -200, 0, 0, 0, nullptr));
}
}  // namespace

XIF_INFO* XIF_info_create() { return nullptr; }
void XIF_info_delete(XIF_INFO*) {}
int32_t XIF_read(IO_context*, KR_memm_tag, int32_t, uint32_t, XIF_INFO*, int32_t) { return xif_pending(); }
int32_t XIF_image_info_from_IFD(TIF_IFD*, KR_memm_tag, XIF_IMAGE_INFO*) { return xif_pending(); }
int32_t XIF_metad_report(IO_context*, KR_memm_tag, int32_t, XIF_INFO*) { return 0; }
int32_t XIF_thumbnail_is_supported(TIF_IFD*, int32_t* supported) {
    if (supported) *supported = 0;
    return xif_pending();
}
void XIF_orientation_set(IO_context*, TIF_IFD*) {}
int32_t XIF_makernote_read(IO_context*, KR_memm_tag, uint32_t, TIF_IFD*, XIF_MAKERNOTE*) { return xif_pending(); }
void XIF_makernote_detect(const uint8_t*, uint32_t, uint32_t, XIF_MAKERNOTE* m) {
    if (m) m->kind = 0;
}
int32_t XIF_makernote_IFD_check(const uint8_t*, uint32_t, int32_t, uint32_t, int32_t) { return 0; }
int32_t XIF_TIFF_header_check(const uint8_t*, uint32_t, uint32_t*, uint32_t*) { return 0; }
int32_t XIF_makernote_misplaced_drop(TIF_IFD*, uint32_t, uint32_t) { return 0; }
const TIF_TAG_SLOT XIF_EXIF_TAG_SLOTS[XIF_EXIF_ROWS] = {};
const TIF_TAG_SLOT XIF_GPS_TAG_SLOTS[XIF_GPS_ROWS] = {};
const TIF_TAG_SLOT XIF_INTEROP_TAG_SLOTS[XIF_INTEROP_ROWS] = {};
const TIF_TAG_SLOT XIF_MAKERNOTE_TAG_SLOTS[XIF_MAKERNOTE_ROWS] = {};
const TIF_TAG_NAME XIF_EXIF_TAG_NAMES[XIF_EXIF_ROWS] = {};
const TIF_TAG_NAME XIF_GPS_TAG_NAMES[XIF_GPS_ROWS] = {};
const TIF_TAG_NAME XIF_INTEROP_TAG_NAMES[XIF_INTEROP_ROWS] = {};
const TIF_TAG_NAME XIF_MAKERNOTE_TAG_NAMES[XIF_MAKERNOTE_ROWS] = {};
