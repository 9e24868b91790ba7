// The metadata of a TIFF page as items for the context's metadata callback: the root group, the
// header's byte-order mark, the page's IFD through the metadata layer's IFD report (and an
// EXIF-TIFF page's EXIF groups from the EXIF family), then every tag through the tag-set road.
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "runtime/kr_err.h"
#include "tif_metadata.h"
#include "xif_calls.h"

namespace {

constexpr int32_t kTifHeaderId = 59936;

}  // namespace

int32_t TIF_metad_report(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info) {
    const int32_t format = controls && controls->caller_id == TIF_CALLER_EXIF_TIFF ? TIF_CALLER_EXIF_TIFF : 40;
    const char* owner = TIF_metad_owner(format);
    const auto item = [&](const char* name, int32_t id, int32_t kind, const void* value = nullptr, int32_t type = 0,
                          int32_t count = 0) {
        return ORr_IO_metad_item_convert_get(io, tag, owner, name, id, kind, value, type, count, kind == 2 ? 0 : 1);
    };
    item(owner, format, 1);
    const uint16_t mark = info->byte_order_mark;
    item("TIF_HEADER", kTifHeaderId, 2, &mark, METAD_UINT16, 1);
    TIF_IFD* ifd = info->ifd;
    if (ifd) {
        item("IFD", 0, 1);
        TIF_IFD_metad_report(io, tag, format, ifd, TIF_TIFF_TAG_NAMES, 171, info);
        if (format == TIF_CALLER_EXIF_TIFF && XIF_TIFF_metad_report) XIF_TIFF_metad_report(io, tag, info);
        item("IFD", 0, 3);
        if (format == TIF_CALLER_EXIF_TIFF && info->ifd1) {
            item("IFD", 1, 1);
            TIF_IFD_plain_metad_report(io, tag, format, info->ifd1, TIF_TIFF_TAG_NAMES, 171);
            item("IFD", 1, 3);
        }
    }
    item(owner, format, 3);
    TIF_IFD_tags_set(io, ifd);
    return KR_error_check();
}
