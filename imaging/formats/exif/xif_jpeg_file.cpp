// EXIF-JPEG files: the save through the JFIF writer's EXIF mode, and the metadata update, which
// copies the source's JPEG stream with a new EXIF APP1 and keeps the source's thumbnail.
#include <algorithm>
#include <cstring>

#include "exif_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_budget.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "io/load_callbacks.h"
#include "jfif_calls.h"
#include "jfif_controls.h"
#include "model/image_holder.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "xif_file.h"
#include "xifwrite.h"

namespace {

constexpr const char* kThumbnailOutside = "The EXIF thumbnail lies outside the file";

const XIF_CONTROLS& controls_of(const void* given) {
    return given ? *static_cast<const XIF_CONTROLS*>(given) : XIF_JPEG_control_defaults();
}

// The JFIF controls of an EXIF-JPEG write or update; the number that could not be set.
int32_t jfif_controls_set(fltr_local_controls& block, const XIF_CONTROLS& x) {
    return !block.set("CALLER_ID", FMT_EXIF_JPEG) + !block.set("LOAD_SAVE_DCT", x.load_save_dct) +
           !block.set("SAVE_JFIF_IN_EXIF", x.save_jfif_segment);
}

// A thumbnail that cannot be kept does not stop the update: it is dropped with a warning, and
// the records of the failed attempt are taken back.
void thumbnail_drop(JpgConvertContext* context, int32_t records) {
    KR_err_records_drop_to(records);
    if (context->thumbnail_data) KR_MEMM_FREE(context->tag, context->thumbnail_data);
    context->thumbnail_data = nullptr;
    context->thumbnail_size = 0;
    context->has_thumbnail = 0;
    KR_WARN(KR_E_READ_ERROR_OCCURRED_WHILE_LOADING, 0, 0, kThumbnailOutside);
}

// What the APP1 segment leaves for a thumbnail once the source's directories are written back: the
// "Exif" lead, the TIFF header, each directory with its out-of-line values, and room for the
// entries the writer sets itself (resolution, positioning, the thumbnail's place and length).
constexpr int64_t kWriterEntriesRoom = 512;
int64_t thumbnail_room(const XIF_INFO* xif) {
    int64_t used = XIF_APP1_HEADER_OFFSET + 8 + kWriterEntriesRoom;
    for (const TIF_IFD* ifd : {xif->ifd0, xif->exif_ifd, xif->interop_ifd, xif->gps_ifd, xif->thumb_ifd}) {
        uint64_t bytes = 0;
        if (ifd) TIF_IFD_disk_size(ifd, &bytes);
        used += static_cast<int64_t>(std::min<uint64_t>(bytes, XIF_APP1_PAYLOAD_MAX));
    }
    return int64_t{XIF_APP1_PAYLOAD_MAX} - used;
}

// The JPEG thumbnail of the EXIF block into the context, byte for byte. Offset and length come
// from the file: the thumbnail must lie inside it before anything is allocated for it, else it is
// dropped. A thumbnail of no bytes is none.
int32_t jpeg_thumbnail_keep(IO_context* src, const XIF_INFO* xif, JpgConvertContext* context) {
    const XIF_IMAGE_INFO& thumb = xif->thumb_info;
    const uint32_t length = thumb.jpeg_if_length;
    if (length == 0) return 0;
    const int32_t records = KR_err_count_get();
    const int64_t offset = int64_t{xif->header_offset} + thumb.jpeg_if_offset;
    const int64_t size = IO_stream_length_get(src);
    // It must also fit the APP1 segment it is written back into, beside the directories.
    if (size < 0 || offset + int64_t{length} > size || int64_t{length} > thumbnail_room(xif)) {
        thumbnail_drop(context, records);
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(KR_MEMM_ALLOC(context->tag, length));
    if (!bytes) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, length, 0);
    context->thumbnail_data = bytes;
    context->thumbnail_size = length;
    context->thumbnail_compressed = 1;
    IO_seek(src, offset, OS_SEEK_BEGIN);
    if (IO_read(src, bytes, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        thumbnail_drop(context, records);
        return 0;
    }
    context->has_thumbnail = 1;
    return 0;
}

// An uncompressed thumbnail decoded by the thumbnail entry and kept as a bitmap.
int32_t bitmap_thumbnail_keep(IO_context* src, const XIF_INFO* xif, void* block, JpgConvertContext* context) {
    // The source's load callbacks are borrowed for the thumbnail's page only.
    void* const load_user = src->load_user;
    void* const raster_user = src->raster_set_user;
    void* const attribute_user = src->attribute_set_user;
    px_image_holder image;
    load_CB_data data;
    ORr_load_CB_data_init(&data, reinterpret_cast<void**>(&image.h));
    IO_load_CB_data_attach(src, &data);
    IO_seek(src, 0, OS_SEEK_BEGIN);
    const int32_t records = KR_err_count_get();
    JPG_thumbnail_read(src, block, 0, 0);
    // The load is finished before the page is read: rows it never received are cleared then.
    ORr_load_CB_data_done(&data);
    // One the reader refuses or reads short (any record, a warning too) is dropped like one outside
    // the file, and so is one too big for the APP1 segment beside the directories.
    const bool refused = KR_err_count_get() > records;
    if (refused) thumbnail_drop(context, records);
    if (!refused && image.h) {
        const int64_t size = JPG_convert_DIB_buffer_create(image.h, context);
        if (size < 0 && KR_error_check() == 0) KR_ERR(static_cast<int32_t>(size), 0, 0);
        if (size > thumbnail_room(xif)) {
            thumbnail_drop(context, records);
        } else if (size > 0 && context->thumbnail_data) {
            context->has_thumbnail = 1;
            context->thumbnail_compressed = 0;
        }
    }
    src->load_user = load_user;
    src->raster_set_user = raster_user;
    src->attribute_set_user = attribute_user;
    return KR_error_check();
}

}  // namespace

int32_t XIF_JPEG_file_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t compression,
                            fltrm_file_state* state) {
    const XIF_CONTROLS& x = controls_of(controls);
    fltr_local_controls block(FMT_JPG);
    if (block.status() != 0 || !block.get()) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    // The thumbnail size is not handed on: the JFIF writer reads it from this filter's own settings.
    int32_t failures = jfif_controls_set(block, x);
    failures += !block.set("EXIF_THUMBNAIL_COMPRESSED", x.thumbnail_compressed);
    failures += !block.set("EXIF_SAVE_THUMBNAIL", x.save_thumbnail);
    if (failures != 0) return failures;
    return ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, page, count, compression, state, block.get());
}

int32_t XIF_JPEG_metad_update(IO_context* source, IO_context* destination, void* controls, int32_t argument) {
    if (!source || !destination) return KR_FAIL(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    // Without the JFIF family (jfif_calls.h) no JPEG stream can be read or copied.
    if (!JPG_calls_present()) return KR_FAIL(KR_E_NOT_IMPLEMENTED, 0, 0);
    const XIF_CONTROLS& x = controls_of(controls);
    JpgConvertContext* context = nullptr;
    if (JPG_convert_context_create(&context) != 0 || !context)
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    {
        // The source is read for its header and thumbnail only: nothing of it goes to the
        // application. The destination's items pass through the transform's callbacks, which hand
        // the kept thumbnail back when the EXIF writer asks for it.
        const fltr_metad_callbacks_scope source_callbacks(source);
        const fltr_metad_callbacks_scope destination_callbacks(destination);
        source_callbacks.install(context, nullptr, nullptr, nullptr);
        JPG_convert_callbacks_keep(context, destination_callbacks.user(), destination_callbacks.set(),
                                   destination_callbacks.add(), destination_callbacks.get());
        destination_callbacks.install(context, JPG_convert_metad_query, JPG_convert_metad_forward, nullptr);

        fltr_local_controls block(FMT_JPG);
        if (block.status() != 0 || !block.get()) {
            KR_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
        } else if (jfif_controls_set(block, x) == 0) {
            JpgReadContext* header = nullptr;
            IO_seek(source, 0, OS_SEEK_BEGIN);
            JPG_read_header(source, static_cast<const JfifControlBlock*>(block.get()), &header);
            const XIF_INFO* xif = KR_error_check() == 0 ? JPG_read_exif_get(header) : nullptr;
            if (xif && xif->thumb_ifd) {
                const XIF_IMAGE_INFO& thumb = xif->thumb_info;
                if (thumb.jpeg_if_offset != 0 && thumb.jpeg_if_offset != 0xFFFFFFFFu)
                    jpeg_thumbnail_keep(source, xif, context);
                else if (thumb.strip_offsets && thumb.strip_count > 0)
                    bitmap_thumbnail_keep(source, xif, block.get(), context);
            }
            JPG_read_context_delete(header);
            if (KR_error_check() == 0) {
                if (context->has_thumbnail)
                    block.set("EXIF_THUMBNAIL_COMPRESSED", context->thumbnail_compressed ? 1 : 0);
                else
                    block.set("EXIF_SAVE_THUMBNAIL", 0);
            }
            if (KR_error_check() == 0) {
                IO_seek(source, 0, OS_SEEK_BEGIN);
                JPG_metad_update(source, destination, block.get(), argument);
            }
        }
    }
    JPG_convert_context_delete(context);
    return KR_error_check();
}
