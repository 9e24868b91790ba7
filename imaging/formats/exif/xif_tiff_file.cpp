// EXIF-TIFF files: the save (structure, then the image strips), the layout choice, the metadata
// update, and the conversions between the EXIF image description and TIF_INFO.
#include "xif_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "exif_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "runtime/kr_err_codes.h"
#include "runtime/px_util.h"
#include "tif_page_calls.h"
#include "xifwrite.h"

namespace {

constexpr const char* kTiled = "Metadata updating is not supported for tiled TIFF images.";

// Entries of the source's page 1 that say how its copied strips decode: the rebuilt IFD0 must say
// the same, or the pixels read differently. YCbCr subsampling and positioning, a predictor and the
// JPEG tables replace the built ones; the colour profile is kept unless the application gave one.
// A JPEG page keeps its own photometric value too: the reader may take its streams as another
// colour model than the one the file names.
void decoding_tags_carry(KR_memm_tag tag, TIF_IFD* source, TIF_IFD** ifd0, bool jpeg) {
    // A tag the source does not have leaves the built entry as it is.
    static const uint16_t kReplace[] = {266, 292, 293, 317, 338, 339, 340, 341, 347, 512,
                                        515, 517, 518, 529, 530, 531, 532, 332, 333};
    const auto copy = [&](const TIF_ENTRY* e) {
        // The size is worked out in 64 bits, so a huge count cannot wrap, and is refused beyond 32
        // bits because the entry setter takes a 32-bit length. These checks come before the
        // removal below: an unusable source entry must not cost IFD0 the entry it already has.
        const int32_t unit = TIF_type_size_get(e->type);
        const uint64_t bytes = uint64_t{e->count} * static_cast<uint64_t>(unit);
        if (!e->value || unit <= 0 || e->count == 0 || bytes > UINT32_MAX) return;
        TIF_IFD_entry_remove(*ifd0, e->tag);
        TIF_IFD_entry_set(tag, ifd0, 0, e->tag, e->type, e->count, reinterpret_cast<const void*>(e->value),
                          static_cast<uint32_t>(bytes));
    };
    for (uint16_t number : kReplace)
        if (const TIF_ENTRY* e = TIF_IFD_tag_find(source, 0, number)) copy(e);
    if (jpeg)
        if (const TIF_ENTRY* e = TIF_IFD_tag_find(source, 0, 262)) copy(e);
    // Without the entry the source's chroma is halved both ways, not the built entry's one way.
    if (TIF_IFD_tag_find(*ifd0, 0, 530) && !TIF_IFD_tag_find(source, 0, 530)) {
        const uint16_t halved[2] = {2, 2};
        TIF_IFD_entry_remove(*ifd0, 530);
        TIF_IFD_entry_set(tag, ifd0, 0, 530, TIF_SHORT, 2, halved, 4);
    }
    // Runs only when the built IFD0 has no profile, so one that is already there wins over the
    // source's.
    if (!TIF_IFD_tag_find(*ifd0, 0, 34675))
        if (const TIF_ENTRY* e = TIF_IFD_tag_find(source, 0, 34675)) copy(e);
}

// Whether page `page` is an EXIF thumbnail directory rather than an image page: a JPEG stream
// named by JPEGInterchangeFormat and neither strips nor tiles. The update writes no thumbnail.
bool jpeg_thumbnail_page(IO_context* source, KR_memm_tag tag, uint32_t order, int32_t page) {
    // The count taken before the probe lets the records it adds be dropped without touching
    // earlier ones.
    const int32_t before = KR_err_count_get();
    TIF_IFD* ifd = TIF_page_IFD_read(source, tag, page);
    bool thumbnail = false;
    if (ifd) {
        // A page that also has strips or tiles is an image page and must be copied. One that
        // cannot be read counts as no thumbnail, so it reaches the copy.
        thumbnail = TIF_IFD_tag_find(ifd, 0, TIF_TAG_JPEG_IF) && !TIF_IFD_tag_find(ifd, 0, TIF_TAG_STRIP_OFFSETS) &&
                    !TIF_IFD_tag_find(ifd, 0, TIF_TAG_TILE_OFFSETS);
    }
    if (ifd) TIF_IFD_delete(tag, ifd);
    // The page copy that follows reports what is wrong with a page that cannot be read.
    KR_err_records_drop_to(before);
    IO_byte_order_set(source, order);
    return thumbnail;
}

}  // namespace

// ---- the layout choice -------------------------------------------------------------------------------

int32_t XIF_TIFF_pixel_layouts_get(const PXDIB* source, void*, int32_t compression, IO_context* io,
                                   PXRasterFormatConverter** out) {
    if (out) *out = nullptr;
    const int64_t bits = source ? DIB_bit_depth_get(source) : 0;
    // Pairs of colour space and bits per channel that the compression can store; the converter is
    // chosen from these.
    std::vector<std::pair<int32_t, int64_t>> list;
    switch (compression) {
        case 0:
        case 8:
        case 14:
            list = {{PX_CS_INDEXED, 8}, {PX_CS_GY, 8},   {PX_CS_RGB, 8},  {PX_CS_CMYK, 8},
                    {PX_CS_GY, 16},     {PX_CS_RGB, 12}, {PX_CS_RGB, 16}, {PX_CS_CMYK, 16}};
            break;
        case 6:
            // With a save type of 1 the list has 16-bit grey and no 12-bit layouts; with other
            // types it is the reverse.
            if (fltr_control_get(FMT_JPG, "SAVE_TYPE") == 1) {
                list = {{PX_CS_GY, 8}, {PX_CS_RGB, 8}, {PX_CS_GY, 16}};
            } else {
                list = {{PX_CS_GY, 8}, {PX_CS_RGB, 8}, {PX_CS_GY, 12}, {PX_CS_RGB, 12}};
            }
            break;
        default:
            XIFW_ERR(KR_E_INVALID_COMPRESSION_2080, 0, 0);
            return XIFW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    }
    std::vector<PixStruct*> layouts;
    for (const auto& [space, depth] : list) {
        // A layout that cannot be created is left out here, and the size comparison below then
        // refuses the whole list, so no converter is chosen from a partial one.
        if (PixStruct* p = ORb_PixStruct_create(space, depth)) layouts.push_back(p);
    }
    void* profile = nullptr;
    if (io) IO_attribute_get(io, PX_PAGE_ATTR_PROFILE, &profile);
    PXRasterFormatConverter* converter =
        layouts.size() == list.size() && source
            ? ORb_FC_GetConversionParamsForSavingWithICC(source, layouts.data(), static_cast<int64_t>(layouts.size()),
                                                         profile, 1)
            : nullptr;
    // The layouts are released whether or not a converter came of them; they belong to this
    // function.
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) ORb_PixStruct_delete(*it);
    if (!converter) return XIFW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, bits, 0);
    // A caller without an out pointer learns only whether a conversion exists, so the converter is
    // deleted instead of leaking. With one, ownership passes to the caller.
    if (out) {
        *out = converter;
    } else {
        ORb_RCI_delete(converter);
    }
    return KR_error_check();
}

// ---- the save ------------------------------------------------------------------------------------------

int32_t XIF_TIFF_file_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    if (!io) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    // Without the TIFF family (tif_page_calls.h) no EXIF-TIFF structure can be made or read.
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    // Kept so that a failed save can put the stream back where it found it.
    const int64_t start = IO_tell(io);
    fltr_tag_scope t;
    // The structure writer may switch the thumbnail off for this image: the filter's block stays.
    XIF_CONTROLS c = controls ? *static_cast<const XIF_CONTROLS*>(controls) : XIF_TIFF_control_defaults();
    PXDIB* dib = nullptr;
    if (IO_DIB_convert_get_ex(io, &dib, XIF_TIFF_pixel_layouts_get, &c, compression, 0) == 0 && dib) {
        if (XIF_INFO* xif = XIF_info_create()) {
            xif->image_data = 1;
            // Offsets count from the start of the file here, as no segment header stands before
            // the TIFF header.
            xif->header_offset = 0;
            int32_t more = 1;
            // The result is not looked at here: failures are read from the error state at the end,
            // after the record and the description have been released.
            XIF_TIFF_structure_write(io, t.tag, XIF_FORMAT_EXIF_TIFF, &c, dib, compression, xif, 1, nullptr, &more);
            XIF_info_delete(xif);
        } else {
            XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
        }
    } else if (KR_error_check() == 0) {
        XIFW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
    }
    DIB_info_delete(dib);
    if (KR_error_check() != 0) IO_seek(io, start, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t XIF_TIFF_strips_write(IO_context* io, KR_memm_tag tag, const PXDIB* dib, int32_t compression, XIF_INFO* xif) {
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    // A local copy, so the fill order set below does not reach the filter's own controls.
    TiffControlBlock c = TIF_controls_current();
    // IFD0 names no fill order: the strips keep the natural one.
    c.fill_order = 1;
    XIF_IMAGE_INFO& m = xif->main_info;
    TIF_INFO info;
    // info gets strip arrays of its own but borrows the sample depths from m, which is why the end
    // of this function frees the two arrays and not the whole structure.
    if (XIF_image_info_to_TIF_INFO(&info, &m, xif->byte_order, tag) != 0) return KR_error_check();
    info.base_offset = xif->header_offset;
    info.fill_order = 1;
    switch (compression) {
        case 0:
        case 8:
        case 14: TIF_raster_write(io, tag, &info, &c, dib, DIB_palette_pointer_get(dib), compression); break;
        case 6: {
            TIF_compression_set(&info, &c, dib, nullptr, 6);
            // The compression value may have been changed for JPEG, so it is handed back to the
            // description that IFD0 is made from.
            m.compression = info.compression;
            // Saved because writing a JPEG stream may switch the byte order; it is put back after
            // the loop, which every break also reaches.
            uint32_t order = IO_BYTE_ORDER_II;
            IO_byte_order_get(io, &order);
            TIF_JPEG_POSITIONS p{};
            // Chroma is halved across and kept in full down the page.
            p.subsampling_h = 2;
            p.subsampling_v = 1;
            for (int32_t s = 0; s < info.strip_count && KR_error_check() == 0; ++s) {
                const int64_t at = IO_tell(io);
                const int64_t offset = at - info.base_offset;
                // Checked before the strip is written, since an offset that cannot be stored in
                // the table would make the strip unreachable.
                if (TIF_strip_offset_check(static_cast<uint64_t>(offset)) != 0) break;
                if (TIF_JPEG_strip_write(io, dib, &info, s, -1, &p) != 0) break;
                const int64_t count = IO_tell(io) - at;
                // Byte counts are stored in 32 bits: 4294967296 would be cut to 0 in the cast
                // below.
                if (count >= (int64_t{1} << 32)) {
                    XIFW_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, count, 0, TIFW_TOO_BIG_COUNT);
                    break;
                }
                info.strip_offsets[s] = static_cast<uint32_t>(offset);
                info.strip_byte_counts[s] = static_cast<uint32_t>(count);
            }
            IO_byte_order_set(io, order);
            break;
        }
        default: break;
    }
    // The caller's tables are filled only after success, so a failed write does not leave them
    // half new.
    if (KR_error_check() == 0 && m.strip_offsets && m.strip_byte_counts) {
        std::memcpy(m.strip_offsets, info.strip_offsets, sizeof(uint32_t) * m.strip_count);
        std::memcpy(m.strip_byte_counts, info.strip_byte_counts, sizeof(uint32_t) * m.strip_count);
    }
    XIF_TIF_INFO_strips_free(&info, tag);
    return KR_error_check();
}

// ---- the metadata update -------------------------------------------------------------------------------

int32_t XIF_TIFF_metad_update(IO_context* source, IO_context* destination, void* controls, int32_t) {
    if (!source || !destination) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    fltr_tag_scope t;
    // The source's report callback is off while it is read.
    const fltr_metad_callbacks_scope quiet(source);
    quiet.install(quiet.user(), quiet.set(), quiet.add(), nullptr);
    TiffControlBlock tc = TIF_controls_current();
    tc.caller_id = XIF_FORMAT_EXIF_TIFF;
    uint32_t pages = 0;
    fltrm_file_state* state = nullptr;
    IO_seek(source, 0, OS_SEEK_BEGIN);
    TIF_page_count(source, &tc, &pages, &state);
    // Only the page count is wanted, so the file state is released at once.
    if (state) TIF_file_state_release(state);
    if (KR_error_check() != 0) return KR_error_check();
    if (pages == 0) return XIFW_ERR_TEXT(KR_E_CANT_READ_FILE, 0, 0, "Can't read file");

    PXRGBQuad palette[256] = {};
    TIF_INFO info;
    // Must come before the first use of finish, which frees whatever info holds.
    TIF_info_init(&info);
    PXDIB* dib = nullptr;
    XIF_INFO* xif = nullptr;
    // Every exit from here on goes through this, success included: it releases what has been made
    // so far and returns the error state, so a failure must be recorded before it is called.
    const auto finish = [&] {
        if (xif) XIF_info_delete(xif);
        DIB_info_delete(dib);
        TIF_info_free(t.tag, &info, nullptr);
        return KR_error_check();
    };
    IO_seek(source, 0, OS_SEEK_BEGIN);
    if (TIF_info_from_IFD(source, t.tag, &tc, &info, palette, 1, nullptr) != 0 || !info.ifd) {
        // Adds an error only when the reader left none, so a more exact one stays first.
        if (KR_error_check() == 0) XIFW_ERR_TEXT(KR_E_CANT_READ_FILE, 1, 0, "Can't read file");
        return finish();
    }
    if (info.tiled) {
        XIFW_ERR_TEXT(KR_E_NOT_IMPLEMENTED, 1, 0, kTiled);
        return finish();
    }
    if (TIF_extra_channels_set(t.tag, &tc, &info, palette, &dib) != 0 || !dib) return finish();

    // Page 1's strips as the file lists them.
    const TIF_ENTRY* offsets_entry = TIF_IFD_tag_find(info.ifd, TIF_SLOT_STRIP_OFFSETS, 273);
    const TIF_ENTRY* counts_entry = TIF_IFD_tag_find(info.ifd, TIF_SLOT_STRIP_BYTE_COUNTS, 279);
    const uint32_t strips = offsets_entry ? offsets_entry->count : 0;
    // The counts entry may be longer than the offsets entry but not shorter, as each strip needs
    // both values. The upper limit also bounds the vectors allocated below, whose size comes from
    // the file.
    if (strips == 0 || strips > XIF_STRIPS_MAX || !counts_entry || counts_entry->count < strips) {
        XIFW_ERR_TEXT(KR_E_TIFF_CANT_READ_TAG_DATA, strips, 0, "Unsupported Strip offsets tag value.");
        return finish();
    }
    std::vector<uint32_t> old_offsets(strips), old_counts(strips);
    const uint32_t unread =
        TIF_strip_table_get(offsets_entry, counts_entry, strips, old_offsets.data(), old_counts.data());
    // Anything but the full number of strips stops the update here, while the destination is still
    // untouched.
    if (unread != strips) {
        XIFW_ERR_TEXT(KR_E_CANT_READ_FILE, unread, 0, "Can't read file");
        return finish();
    }

    xif = XIF_info_create();
    if (!xif) {
        XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
        return finish();
    }
    xif->header_offset = 0;
    xif->byte_order = info.byte_order;
    xif->image_data = 1;
    if (XIF_image_info_from_TIF_INFO(&info, xif) != 0) return finish();
    XIF_IMAGE_INFO& m = xif->main_info;
    // The strips are copied as the file lists them, so the number of listed offsets replaces the
    // count taken from info.
    m.strip_count = strips;
    // IFD0 always says inches.
    XIF_resolution_per_inch(&m.x_res_num, &m.x_res_den, static_cast<int32_t>(m.res_unit));
    // Both axes are converted from the source's unit, so m.res_unit must not be changed before
    // this call.
    XIF_resolution_per_inch(&m.y_res_num, &m.y_res_den, static_cast<int32_t>(m.res_unit));

    // The copy keeps the source's byte order: raw strips of 16-bit samples stay right.
    const uint32_t order = info.byte_order;
    // The first IFD stands at offset 8, right behind the 8-byte header; the layout below starts
    // from the same place.
    if (!TIF_header_put(destination, order, 8)) {
        XIFW_ERR(KR_E_CANT_WRITE_HEADER, 0, 8);
        return finish();
    }

    // No thumbnail: the update carries none.
    XIF_CONTROLS xc = controls ? *static_cast<const XIF_CONTROLS*>(controls) : XIF_TIFF_control_defaults();
    xc.save_thumbnail = 0;
    int32_t more = 1;
    const int32_t compression = TIF_compression_map(&info);
    if (XIF_IFDs_build(destination, t.tag, XIF_FORMAT_EXIF_TIFF, &xc, dib, compression, xif, nullptr, &more) != 0)
        return finish();
    const bool jpeg = info.compression == 6 || info.compression == 7;
    // Has to follow the build, whose entries it replaces, and precede the layout, because the
    // number and size of the entries decide where everything behind them goes.
    decoding_tags_carry(xif->memory_tag, info.ifd, &xif->ifd0, jpeg);
    // An old-style JPEG page's stream and tables move with its strips.
    std::vector<TIF_OLD_JPEG_BLOCK> jpeg_blocks;
    if (info.compression == 6) jpeg_blocks = TIF_old_jpeg_blocks(source, info.ifd, old_offsets);
    TIF_old_jpeg_places_hold(xif->memory_tag, &xif->ifd0, jpeg_blocks);
    if (KR_error_check() != 0) return finish();
    IO_byte_order_set(destination, order);
    // The layout fixes the places and the end of the structure. The IFDs are written later, once
    // the strips' new offsets are known.
    IO_seek(destination, 8, OS_SEEK_BEGIN);
    if (XIF_IFDs_layout(destination, t.tag, xif) != 0) return finish();

    // Page 1's strips behind the structure, then its IFDs with their new places.
    IO_seek(destination, static_cast<uint32_t>(xif->ifd_end), OS_SEEK_BEGIN);
    if (!m.strip_offsets || !m.strip_byte_counts) {
        XIFW_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
        return finish();
    }
    // Page 1's IFDs, ahead of the strips, are built from the caller's metadata: they come on top of
    // the end the source's own size allows.
    int64_t budget = TIF_copy_budget(source) + std::max<int64_t>(int64_t{xif->ifd_end} - 8, 0);
    // Blocks and values the source's pages share are copied once, as the TIFF filter's update does.
    TIF_COPY_SHARES shares;
    if (TIF_strips_copy(source, destination, old_offsets.data(), old_counts.data(), strips, m.strip_offsets,
                        m.strip_byte_counts, info.compression, &budget, &shares) != 0 ||
        TIF_old_jpeg_blocks_copy(source, destination, xif->memory_tag, &xif->ifd0, jpeg_blocks, &budget, &shares) != 0)
        return finish();
    // The end of the copied data. Writing the IFDs moves the position back to the front, and
    // further pages must be appended here.
    const int64_t after = IO_tell(destination);
    xif->ifd0->next_ifd_offset = 0;
    if (XIF_IFDs_write(destination, t.tag, 0, xif) != 0) return finish();

    // Every further page, in order, chained from IFD0.
    int64_t link = int64_t{xif->ifd0_offset} + 2 + 12 * int64_t{xif->ifd0->count};
    // link is the position of IFD0's next-IFD field, behind the 2-byte entry count and the 12-byte
    // entries: with IFD0 at 8 and 13 entries it is 8 + 2 + 156 = 166.
    IO_seek(destination, after, OS_SEEK_BEGIN);
    for (uint32_t page = 2; page <= pages && KR_error_check() == 0; ++page) {
        // Only page 2 is tested. Skipping it leaves link alone, so page 3, if there is one, is
        // chained directly from IFD0.
        if (page == 2 && jpeg_thumbnail_page(source, t.tag, order, 2)) continue;
        IO_byte_order_set(destination, order);
        // link, budget and shares go in by address and carry over from page to page: the chain
        // goes on from the last page copied, and one budget covers the whole file.
        TIF_page_copy(source, destination, t.tag, order, static_cast<int32_t>(page), nullptr, &link, &budget, &shares);
    }
    return finish();
}

// ---- conversions ---------------------------------------------------------------------------------------

int32_t XIF_image_info_to_TIF_INFO(TIF_INFO* info, const XIF_IMAGE_INFO* image, uint32_t byte_order, KR_memm_tag tag) {
    if (!info || !image) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    TIF_info_init(info);
    info->byte_order = byte_order;
    info->compression = image->compression;
    info->width = image->width;
    info->height = image->height;
    info->samples = image->samples;
    // Borrowed, not copied: info must not outlive the image description, and must not be released
    // in a way that frees this array.
    info->bits_per_sample = reinterpret_cast<int16_t*>(image->bits);
    info->total_bits = static_cast<int16_t>(image->total_bits);
    info->planar = static_cast<int16_t>(image->planar);
    info->photometric = image->photometric;
    // Limited before the cast, because a value such as 0xFFFFFFFF would otherwise turn negative.
    info->rows_per_strip = static_cast<int32_t>(std::min<uint32_t>(image->rows_per_strip, INT32_MAX));
    info->strip_count = static_cast<int32_t>(std::min<uint32_t>(image->strip_count, INT32_MAX));
    info->offset_count = info->strip_count;
    info->strips_per_plane = image->strips_per_plane
                                 ? static_cast<int32_t>(std::min<uint32_t>(image->strips_per_plane, INT32_MAX))
                                 : info->strip_count;
    info->predictor = static_cast<int16_t>(image->predictor);
    // Without a usable strip count no arrays are made, and the strip pointers stay as the
    // initialisation left them.
    if (image->strip_count == 0 || image->strip_count > XIF_STRIPS_MAX) return KR_error_check();
    const uint64_t bytes = uint64_t{image->strip_count} * sizeof(uint32_t);
    info->strip_offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, bytes));
    info->strip_byte_counts = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, bytes));
    if (!info->strip_offsets || !info->strip_byte_counts) {
        // One of the two allocations may have succeeded, and this releases whichever is there.
        XIF_TIF_INFO_strips_free(info, tag);
        return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(bytes), 0);
    }
    if (image->strip_offsets) {
        std::memcpy(info->strip_offsets, image->strip_offsets, bytes);
    } else {
        // Places not known yet start as 0 instead of whatever the allocation held.
        std::memset(info->strip_offsets, 0, bytes);
    }
    if (image->strip_byte_counts) {
        std::memcpy(info->strip_byte_counts, image->strip_byte_counts, bytes);
    } else {
        std::memset(info->strip_byte_counts, 0, bytes);
    }
    return KR_error_check();
}

void XIF_TIF_INFO_strips_free(TIF_INFO* info, KR_memm_tag tag) {
    if (!info) return;
    if (info->strip_offsets) KR_MEMM_FREE(tag, info->strip_offsets);
    if (info->strip_byte_counts) KR_MEMM_FREE(tag, info->strip_byte_counts);
    // Cleared so that a second call, or a later full release, finds nothing to free.
    info->strip_offsets = nullptr;
    info->strip_byte_counts = nullptr;
}

int32_t XIF_image_info_from_TIF_INFO(const TIF_INFO* info, XIF_INFO* xif) {
    if (!info || !xif) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    XIF_IMAGE_INFO& m = xif->main_info;
    // Negative values become 0; a plain cast would turn -1 into 4294967295.
    const auto u = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
    m.x_res_num = u(info->resolution.x_numerator);
    m.x_res_den = u(info->resolution.x_denominator);
    m.y_res_num = u(info->resolution.y_numerator);
    m.y_res_den = u(info->resolution.y_denominator);
    m.res_unit = u(info->resolution.unit);
    m.width = info->width;
    m.height = info->height;
    xif->pixel_x = static_cast<uint64_t>(std::max<int64_t>(info->width, 0));
    xif->pixel_y = static_cast<uint64_t>(std::max<int64_t>(info->height, 0));
    m.planar = static_cast<uint16_t>(info->planar);
    m.photometric = static_cast<uint16_t>(info->photometric);
    m.samples = info->samples;
    const KR_memm_tag tag = xif->memory_tag;
    if (m.bits) KR_MEMM_FREE(tag, m.bits);
    // Cleared at once, so neither a page without samples nor a failed allocation leaves the freed
    // array in the record.
    m.bits = nullptr;
    if (info->samples > 0 && info->bits_per_sample) {
        // The record gets its own copy, unlike the conversion the other way, so either side can be
        // released first.
        m.bits = static_cast<uint16_t*>(KR_MEMM_ALLOC(tag, sizeof(uint16_t) * info->samples));
        if (!m.bits) return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(2 * info->samples), 0);
        for (uint16_t i = 0; i < info->samples; ++i) m.bits[i] = static_cast<uint16_t>(info->bits_per_sample[i]);
    }
    m.total_bits = static_cast<uint16_t>(info->total_bits);
    m.rows_per_strip = u(info->rows_per_strip);
    // Only the numbers are taken over; the source's strip offsets and byte counts are not copied.
    m.strip_count = u(info->strip_count);
    m.strips_per_plane = u(info->strips_per_plane);
    m.plane_stride = m.strips_per_plane;
    m.compression = info->compression;
    // Values below 1 are raised to 1, so a source with 0 here is described with predictor 1.
    m.predictor = static_cast<uint32_t>(std::max<int16_t>(info->predictor, 1));
    return KR_error_check();
}
