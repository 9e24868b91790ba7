// The EXIF reader: the block's TIFF header, IFD0 with the EXIF, interoperability and GPS IFDs,
// the thumbnail IFD, the image descriptions, and the report as nested "IFD" groups. Offsets come
// from the block: each IFD is read at most once (a pointer back at an IFD already read is passed
// over), values are cut to what the stream holds, and sub-IFDs are followed to a bounded depth.
#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tif_ifd_metadata.h"
#include "xifread.h"

namespace {

void group(IO_context* io, int32_t format, int32_t id, int32_t kind) {
    IO_metad_item it{TIF_metad_owner(format), "IFD", id, kind, nullptr, 0, 0, 1};
    IO_metad_item_get(io, &it);
}

bool entry_value(TIF_IFD* ifd, int32_t slot, uint16_t tag, int64_t* out) {
    return TIF_entry_first_value(TIF_IFD_tag_find(ifd, slot, tag), out);
}

// The rational of a RATIONAL entry (numerator, denominator), if present.
bool rational_value(TIF_IFD* ifd, int32_t slot, uint16_t tag, uint32_t* num, uint32_t* den) {
    const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, tag);
    if (!e || !e->value || e->count < 1 || (e->type != TIF_RATIONAL && e->type != TIF_SRATIONAL)) return false;
    const auto* v = reinterpret_cast<const uint32_t*>(e->value);
    *num = v[0];
    *den = v[1];
    return true;
}

// A SHORT array widened to 32 bits under tag, or a LONG array used where it is; null otherwise.
// owned: whether the result was allocated here. -1000 is recorded when the copy cannot be had.
uint32_t* strip_array(TIF_IFD* ifd, int32_t slot, uint16_t tag, KR_memm_tag mem, uint32_t* count, uint8_t* owned) {
    *owned = 0;
    *count = 0;
    const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, tag);
    if (!e || !e->value || e->count == 0) return nullptr;
    if (e->type == TIF_LONG) {
        *count = e->count;
        return reinterpret_cast<uint32_t*>(e->value);
    }
    if (e->type != TIF_SHORT) return nullptr;
    auto* wide = static_cast<uint32_t*>(KR_MEMM_ALLOC(mem, uint64_t{e->count} * 4));
    if (!wide) {
        XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, mem, int64_t{e->count} * 4);
        return nullptr;
    }
    const auto* narrow = reinterpret_cast<const uint16_t*>(e->value);
    for (uint32_t i = 0; i < e->count; ++i) wide[i] = narrow[i];
    *count = e->count;
    *owned = 1;
    return wide;
}

void image_info_free(KR_memm_tag tag, XIF_IMAGE_INFO* ii) {
    if (ii->offsets_owned && ii->strip_offsets) KR_MEMM_FREE(tag, ii->strip_offsets);
    if (ii->counts_owned && ii->strip_byte_counts) KR_MEMM_FREE(tag, ii->strip_byte_counts);
    if (ii->bits) KR_MEMM_FREE(tag, ii->bits);
    ii->strip_offsets = ii->strip_byte_counts = nullptr;
    ii->bits = nullptr;
    ii->offsets_owned = ii->counts_owned = 0;
}

// Offsets of the IFDs one block read has taken in: a pointer back at one of them reads nothing.
struct visited_ifds {
    uint32_t offsets[5];
    int32_t count = 0;
    bool add(uint32_t offset) {
        if (!fresh(offset)) return false;
        if (count < 5) offsets[count++] = offset;
        return true;
    }
    // False, and said, for an offset already taken in.
    bool fresh(uint32_t offset) const {
        for (int32_t i = 0; i < count; ++i)
            if (offsets[i] == offset) {
                XIF_WARN(KR_E_CANT_READ_HEADER, offset, 0, "IFD offset points at an IFD already read - skipped.");
                return false;
            }
        return true;
    }
};

// One IFD of the block at the stream position. A directory that names more entries than a block
// holds is passed over by the IFD read without a record: the block is damaged, which is said.
void ifd_read(IO_context* io, KR_memm_tag tag, uint32_t base, const TIF_TAG_SLOT* table, int32_t rows, TIF_IFD** out,
              int32_t* end, uint32_t limit = TIF_ENTRY_LIMIT) {
    const int64_t at = IO_tell(io);
    const int32_t errors = KR_error_check();
    TIF_IFD_read_ex(io, tag, base, table, rows, out, end, limit);
    if (!*out && KR_error_check() == errors)
        XIF_WARN(KR_E_CANT_READ_HEADER, at - base, limit, "IFD entry count is too big, skipping this IFD");
}

// In a TIFF file the directory after IFD0 may be the next page rather than a thumbnail: it is a
// thumbnail when it holds a JPEG stream, when NewSubfileType calls it a reduced image, or, without
// NewSubfileType or PageNumber, when it is smaller than the page both ways.
bool thumbnail_directory(TIF_IFD* ifd, TIF_IFD* page) {
    int64_t v = 0;
    if (entry_value(ifd, TIF_SLOT_JPEG_IF, 513, &v) && v > 0) return true;
    if (entry_value(ifd, TIF_SLOT_NEW_SUBFILE_TYPE, 254, &v)) return (v & 1) != 0;
    if (TIF_IFD_tag_find(ifd, TIF_SLOT_PAGE_NUMBER, 297)) return false;
    int64_t w = 0, h = 0, page_w = 0, page_h = 0;
    if (!entry_value(ifd, TIF_SLOT_IMAGE_WIDTH, 256, &w) || !entry_value(ifd, TIF_SLOT_IMAGE_LENGTH, 257, &h) ||
        !entry_value(page, TIF_SLOT_IMAGE_WIDTH, 256, &page_w) ||
        !entry_value(page, TIF_SLOT_IMAGE_LENGTH, 257, &page_h))
        return false;
    return w < page_w && h < page_h;
}

bool seek_to(IO_context* io, uint32_t header, uint32_t offset) {
    return IO_seek(io, int64_t{header} + offset, OS_SEEK_BEGIN) >= 0;
}

// The EXIF IFD at exif_offset (the MakerNote's offset scanned from it first) and the
// interoperability IFD it points at, offsets from base, each read at most once; end as the IFD
// reads report it (may be null). False once an error beyond base_errors was recorded.
bool exif_ifds_read(IO_context* io, KR_memm_tag tag, uint32_t base, uint32_t exif_offset, visited_ifds& visited,
                    int32_t base_errors, TIF_IFD** exif_ifd, uint32_t* makernote_offset, TIF_IFD** interop_ifd,
                    uint32_t* interop_offset, int32_t* end) {
    const auto failed = [&] { return KR_error_check() > base_errors; };
    if (visited.add(exif_offset) && seek_to(io, base, exif_offset)) {
        TIF_IFD_tag_value_scan(io, XIF_TAG_MAKERNOTE, makernote_offset);
        if (seek_to(io, base, exif_offset)) ifd_read(io, tag, base, XIF_EXIF_TAG_SLOTS, XIF_EXIF_ROWS, exif_ifd, end);
        if (failed()) return false;
    }
    int64_t v = 0;
    // An EXIF IFD pointer inside the EXIF IFD is followed nowhere; one back at an IFD already
    // read is a loop, said as the others are.
    if (entry_value(*exif_ifd, 0, XIF_TAG_EXIF_IFD, &v)) visited.fresh(static_cast<uint32_t>(v));
    if (entry_value(*exif_ifd, XIF_SLOT_INTEROP_IFD, XIF_TAG_INTEROP_IFD, &v)) {
        *interop_offset = static_cast<uint32_t>(v);
        if (visited.add(*interop_offset) && seek_to(io, base, *interop_offset)) {
            ifd_read(io, tag, base, XIF_INTEROP_TAG_SLOTS, XIF_INTEROP_ROWS, interop_ifd, end, XIF_INTEROP_ENTRY_LIMIT);
            if (failed()) return false;
        }
    }
    return true;
}

}  // namespace

XIF_INFO* XIF_info_create() {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* info = static_cast<XIF_INFO*>(KR_MEMM_ALLOC(tag, sizeof(XIF_INFO)));
    if (!info) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    std::memset(info, 0, sizeof(XIF_INFO));
    info->memory_tag = tag;
    return info;
}

void XIF_info_delete(XIF_INFO* info) {
    if (!info) return;
    const KR_memm_tag tag = info->memory_tag;
    image_info_free(tag, &info->main_info);
    image_info_free(tag, &info->thumb_info);
    TIF_IFD** ifds[] = {&info->ifd0,         &info->exif_ifd,  &info->interop_ifd,
                        &info->gps_ifd,      &info->thumb_ifd, &info->makernote.header_ifd,
                        &info->makernote.ifd};
    for (TIF_IFD** ifd : ifds) {
        TIF_IFD_delete(tag, *ifd);
        *ifd = nullptr;
    }
    // Everything else of the record (and the record itself) went under its tag.
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

int32_t XIF_image_info_from_IFD(TIF_IFD* ifd, KR_memm_tag tag, XIF_IMAGE_INFO* ii) {
    if (!ifd || !ii) return XIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    int64_t v = 0;
    const auto dimension = [&](int32_t slot, uint16_t number, int64_t* out) {
        const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, slot, number);
        if (!TIF_entry_first_value(e, &v)) return;
        *out = e->type == TIF_LONG ? std::llabs(static_cast<int64_t>(static_cast<int32_t>(v))) : v;
    };
    dimension(TIF_SLOT_IMAGE_WIDTH, 256, &ii->width);
    dimension(TIF_SLOT_IMAGE_LENGTH, 257, &ii->height);

    // A 16-bit field: a LONG value that wraps to 0 takes the default like a stored 0 (no empty bits array).
    ii->samples = 3;
    if (entry_value(ifd, TIF_SLOT_SAMPLES_PER_PIXEL, 277, &v) && static_cast<uint16_t>(v) != 0) {
        ii->samples = static_cast<uint16_t>(v);
    }
    if (ii->bits) KR_MEMM_FREE(tag, ii->bits);
    ii->bits = static_cast<uint16_t*>(KR_MEMM_ALLOC(tag, uint64_t{ii->samples} * 2));
    if (!ii->bits) return XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, int64_t{ii->samples} * 2);
    const TIF_ENTRY* bits = TIF_IFD_tag_find(ifd, TIF_SLOT_BITS_PER_SAMPLE, 258);
    ii->bits[0] = TIF_entry_value(bits, 0, &v) ? static_cast<uint16_t>(v) : 8;
    for (uint32_t i = 1; i < ii->samples; ++i) {
        ii->bits[i] = TIF_entry_value(bits, i, &v) && v != 0 ? static_cast<uint16_t>(v) : ii->bits[0];
    }
    if (entry_value(ifd, TIF_SLOT_PHOTOMETRIC, 262, &v)) ii->photometric = static_cast<uint16_t>(v);
    ii->planar = entry_value(ifd, TIF_SLOT_PLANAR, 284, &v) ? static_cast<uint16_t>(v) : 1;
    uint32_t total = 0;
    for (uint32_t i = 0; i < ii->samples; ++i) total += ii->bits[i];
    ii->total_bits = static_cast<uint16_t>(total);
    const auto photometric = static_cast<int16_t>(ii->photometric);
    if (photometric < 0 || photometric > 8) ii->photometric = 2;

    int64_t unit = 2;
    entry_value(ifd, TIF_SLOT_RESOLUTION_UNIT, 296, &unit);
    ii->res_unit = unit == 1 ? 1 : unit == 3 ? 4 : 3;
    ii->x_res_num = ii->y_res_num = 72;
    ii->x_res_den = ii->y_res_den = 1;
    rational_value(ifd, TIF_SLOT_X_RESOLUTION, 282, &ii->x_res_num, &ii->x_res_den);
    rational_value(ifd, TIF_SLOT_Y_RESOLUTION, 283, &ii->y_res_num, &ii->y_res_den);
    if (ii->x_res_den == 0) ii->x_res_den = 1;
    if (ii->y_res_den == 0) ii->y_res_den = 1;

    if (ii->offsets_owned) KR_MEMM_FREE(tag, ii->strip_offsets);
    ii->strip_offsets = strip_array(ifd, TIF_SLOT_STRIP_OFFSETS, 273, tag, &ii->strip_count, &ii->offsets_owned);
    if (KR_error_check()) return KR_error_check();

    const int64_t height = std::max<int64_t>(ii->height, 0);
    const TIF_ENTRY* rows = TIF_IFD_tag_find(ifd, TIF_SLOT_ROWS_PER_STRIP, 278);
    if (!rows) {
        ii->rows_per_strip = static_cast<uint32_t>(std::min<int64_t>(height, UINT32_MAX));
    } else {
        int64_t per = TIF_entry_first_value(rows, &v) ? v : 1;
        per = std::max<int64_t>(per, height / std::max<uint32_t>(ii->strip_count, 1));
        per = std::min(per, height);
        ii->rows_per_strip = static_cast<uint32_t>(std::clamp<int64_t>(per, 0, UINT32_MAX));
    }

    if (ii->counts_owned) KR_MEMM_FREE(tag, ii->strip_byte_counts);
    uint32_t counts = 0;
    ii->strip_byte_counts = strip_array(ifd, TIF_SLOT_STRIP_BYTE_COUNTS, 279, tag, &counts, &ii->counts_owned);
    if (KR_error_check()) return KR_error_check();
    if (ii->strip_byte_counts && counts != ii->strip_count) {
        if (ii->counts_owned) KR_MEMM_FREE(tag, ii->strip_byte_counts);
        ii->strip_byte_counts = nullptr;
        ii->counts_owned = 0;
    }

    ii->strips_per_plane = ii->strip_count;
    ii->plane_stride = 0;
    if (ii->planar == 2) {
        ii->strips_per_plane = std::max<uint32_t>(ii->strip_count / std::max<uint16_t>(ii->samples, 1), 1);
        ii->plane_stride = ii->strips_per_plane;
    }
    if (entry_value(ifd, TIF_SLOT_COMPRESSION, 259, &v)) ii->compression = static_cast<uint16_t>(v);
    if (entry_value(ifd, TIF_SLOT_JPEG_IF, 513, &v)) ii->jpeg_if_offset = static_cast<uint32_t>(v);
    if (entry_value(ifd, XIF_TIFF_SLOT_JPEG_IF_LENGTH, 514, &v)) ii->jpeg_if_length = static_cast<uint32_t>(v);
    return KR_error_check();
}

int32_t XIF_thumbnail_is_supported(TIF_IFD* ifd, int32_t* supported) {
    if (supported) *supported = 0;
    if (!ifd || !supported) return XIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    int64_t v = 0;
    uint32_t samples = entry_value(ifd, TIF_SLOT_SAMPLES_PER_PIXEL, 277, &v) && v > 0 ? static_cast<uint32_t>(v) : 1;
    samples = std::min<uint32_t>(samples, 0xFFFF);
    const TIF_ENTRY* bits = TIF_IFD_tag_find(ifd, TIF_SLOT_BITS_PER_SAMPLE, 258);
    const uint32_t first = TIF_entry_value(bits, 0, &v) ? static_cast<uint32_t>(v) : 1;
    uint64_t sum = first;
    for (uint32_t i = 1; i < samples; ++i)
        sum += TIF_entry_value(bits, i, &v) && v != 0 ? static_cast<uint64_t>(v) : first;
    const int64_t compression = entry_value(ifd, TIF_SLOT_COMPRESSION, 259, &v) ? v : 1;
    const int64_t photometric = entry_value(ifd, TIF_SLOT_PHOTOMETRIC, 262, &v) ? v : 2;
    const bool compression_ok = compression == 1 || compression == 5 || compression == 8;
    const bool photometric_ok = photometric == 1 || photometric == 2 || photometric == 5 || photometric == 6;
    const bool bits_ok = sum == 8 || sum == 24 || sum == 32 || sum == 36 || sum == 64;
    *supported = compression_ok && photometric_ok && bits_ok ? 1 : 0;
    return KR_error_check();
}

void XIF_orientation_set(IO_context* io, TIF_IFD* ifd) {
    int64_t v = 0;
    if (io && entry_value(ifd, TIF_SLOT_ORIENTATION, XIF_TAG_ORIENTATION, &v)) {
        IO_attribute_set(io, PX_PAGE_ATTR_ORIENTATION, v);
    }
}

PXResolution XIF_image_resolution(const XIF_IMAGE_INFO& i) {
    PXResolution r{static_cast<int32_t>(i.x_res_num), static_cast<int32_t>(i.x_res_den),
                   static_cast<int32_t>(i.y_res_num), static_cast<int32_t>(i.y_res_den),
                   static_cast<int32_t>(i.res_unit)};
    if (r.x_denominator <= 0 || r.x_numerator < 0 || r.y_denominator <= 0 || r.y_numerator < 0) r = {72, 1, 72, 1, 3};
    return r;
}

void XIF_resolution_get(const XIF_INFO* info, PXResolution* out) {
    if (info && out) *out = XIF_image_resolution(info->main_info);
}

uint64_t XIF_pixel_width_get(const XIF_INFO* info) { return info ? info->pixel_x : 0; }

int64_t XIF_data_end_get(const XIF_INFO* info) { return info ? std::max<int64_t>(info->ifd_end, 0) : 0; }

void XIF_main_orientation_set(IO_context* io, const XIF_INFO* info) {
    if (info && info->ifd0) XIF_orientation_set(io, info->ifd0);
}

namespace {

// The EXIF IFD's group (with the interoperability and maker-note groups inside it) and the GPS
// group, inside the caller's group "IFD" 0.
void exif_groups_report(IO_context* io, KR_memm_tag tag, int32_t format, TIF_IFD* exif, TIF_IFD* interop,
                        TIF_IFD* makernote_header, TIF_IFD* makernote, TIF_IFD* gps) {
    // A maker note taken out of an EXIF IFD that held nothing else still has its group.
    if (exif && (exif->count > 0 || makernote_header)) {
        group(io, format, XIF_TAG_EXIF_IFD, 1);
        TIF_IFD_plain_metad_report(io, tag, format, exif, XIF_EXIF_TAG_NAMES, XIF_EXIF_ROWS);
        if (interop && interop->count > 0) {
            group(io, format, XIF_TAG_INTEROP_IFD, 1);
            TIF_IFD_plain_metad_report(io, tag, format, interop, XIF_INTEROP_TAG_NAMES, XIF_INTEROP_ROWS);
            group(io, format, XIF_TAG_INTEROP_IFD, 3);
        }
        if (makernote_header) {
            group(io, format, XIF_TAG_MAKERNOTE, 1);
            TIF_IFD_plain_metad_report(io, tag, format, makernote_header, XIF_MAKERNOTE_TAG_NAMES, XIF_MAKERNOTE_ROWS);
            if (makernote) {
                group(io, format, XIF_GROUP_MAKERNOTE_IFD, 1);
                TIF_IFD_plain_metad_report(io, tag, format, makernote, nullptr, 0);
                group(io, format, XIF_GROUP_MAKERNOTE_IFD, 3);
            }
            group(io, format, XIF_TAG_MAKERNOTE, 3);
        }
        group(io, format, XIF_TAG_EXIF_IFD, 3);
    }
    if (gps && gps->count > 0) {
        group(io, format, XIF_TAG_GPS_IFD, 1);
        TIF_IFD_plain_metad_report(io, tag, format, gps, XIF_GPS_TAG_NAMES, XIF_GPS_ROWS);
        group(io, format, XIF_TAG_GPS_IFD, 3);
    }
}

}  // namespace

int32_t XIF_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, XIF_INFO* info) {
    if (!io || !info || !info->ifd0) return 0;
    group(io, format, 0, 1);
    TIF_IFD_metad_report(io, tag, format, info->ifd0, TIF_TIFF_TAG_NAMES, 171, nullptr);
    exif_groups_report(io, tag, format, info->exif_ifd, info->interop_ifd, info->makernote.header_ifd,
                       info->makernote.ifd, info->gps_ifd);
    group(io, format, 0, 3);
    if (info->thumb_ifd) {
        group(io, format, XIF_GROUP_THUMBNAIL, 1);
        TIF_IFD_plain_metad_report(io, tag, format, info->thumb_ifd, TIF_TIFF_TAG_NAMES, 171);
        group(io, format, XIF_GROUP_THUMBNAIL, 3);
    }
    return 0;
}

int32_t XIF_TIFF_metad_report(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    if (!io || !info) return 0;
    exif_groups_report(io, tag, XIF_FORMAT_EXIF_TIFF, info->exif_ifd, info->interop_ifd, info->makernote_header_ifd,
                       info->makernote_ifd, info->gps_ifd);
    return 0;
}

int32_t XIF_TIFF_IFDs_read(IO_context* io, KR_memm_tag tag, TIF_INFO* info) {
    if (!io || !info) return XIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    const int32_t base_errors = KR_error_check();
    const auto failed = [&] { return KR_error_check() > base_errors; };
    const int64_t saved = IO_tell(io);
    const uint32_t base = info->base_offset;
    TIF_IFD* page = info->ifd_root ? info->ifd_root : info->ifd;
    visited_ifds visited;
    visited.add(info->first_ifd_offset);
    XIF_MAKERNOTE makernote{};
    int64_t v = 0;
    const auto done = [&] {
        IO_seek(io, saved, OS_SEEK_BEGIN);
        return KR_error_check();
    };
    if (entry_value(page, XIF_TIFF_SLOT_EXIF_IFD, XIF_TAG_EXIF_IFD, &v)) {
        uint32_t interop = 0;
        if (!exif_ifds_read(io, tag, base, static_cast<uint32_t>(v), visited, base_errors, &info->exif_ifd,
                            &makernote.offset, &info->interop_ifd, &interop, nullptr))
            return done();
    }
    if (entry_value(page, XIF_TIFF_SLOT_GPS_IFD, XIF_TAG_GPS_IFD, &v)) {
        const auto gps = static_cast<uint32_t>(v);
        if (visited.add(gps) && seek_to(io, base, gps)) {
            ifd_read(io, tag, base, XIF_GPS_TAG_SLOTS, XIF_GPS_ROWS, &info->gps_ifd, nullptr);
            if (failed()) return done();
        }
    }
    XIF_makernote_read(io, tag, base, info->exif_ifd, &makernote);
    info->makernote_header_ifd = makernote.header_ifd;
    info->makernote_ifd = makernote.ifd;
    if (failed()) return done();

    // The second IFD of the chain: a thumbnail, kept when the library can decode it.
    uint16_t count = 0;
    uint32_t link = 0;
    if (!seek_to(io, base, info->first_ifd_offset) || IO_word_read(io, &count) != 2 ||
        IO_seek(io, int64_t{count} * 12, OS_SEEK_CURRENT) < 0 || IO_dword_read(io, &link) != 4) {
        XIF_ERR(KR_E_CANT_READ_HEADER, info->first_ifd_offset, count);
        return done();
    }
    if (link != 0 && visited.add(link) && seek_to(io, base, link)) {
        info->ifd1_offset = link;
        TIF_IFD_read(io, tag, base, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &info->ifd1, nullptr);
        if (failed()) return done();
        int32_t supported = 0;
        if (info->ifd1 && (!thumbnail_directory(info->ifd1, page) ||
                           XIF_thumbnail_is_supported(info->ifd1, &supported) != base_errors || supported == 0)) {
            TIF_IFD_delete(tag, info->ifd1);
            info->ifd1 = nullptr;
            info->ifd1_offset = 0;
        }
    }
    return done();
}

namespace {

// Steps after the header: IFD0, the EXIF and interoperability IFDs, GPS, the thumbnail IFD and
// the maker note; the first error ends them.
void ifds_read(IO_context* io, KR_memm_tag tag, int32_t format, XIF_INFO* info, int32_t thumbnail_test,
               int32_t base_errors) {
    const uint32_t h = info->header_offset;
    const auto failed = [&] { return KR_error_check() > base_errors; };
    visited_ifds visited;
    visited.add(info->ifd0_offset);
    if (!seek_to(io, h, info->ifd0_offset)) {
        XIF_ERR(KR_E_CANT_READ_HEADER, info->ifd0_offset, 0);
        return;
    }
    ifd_read(io, tag, h, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &info->ifd0, &info->ifd_end);
    if (failed() || !info->ifd0) return;
    XIF_image_info_from_IFD(info->ifd0, tag, &info->main_info);
    if (failed()) return;

    int64_t v = 0;
    if (entry_value(info->ifd0, XIF_TIFF_SLOT_EXIF_IFD, XIF_TAG_EXIF_IFD, &v)) {
        info->exif_offset = static_cast<uint32_t>(v);
        if (!exif_ifds_read(io, tag, h, info->exif_offset, visited, base_errors, &info->exif_ifd,
                            &info->makernote.offset, &info->interop_ifd, &info->interop_offset, &info->ifd_end))
            return;
        const auto dimension = [&](int32_t slot, uint16_t number, int64_t fallback) -> uint64_t {
            uint64_t value = 0;
            uint32_t copied = 0;
            if (TIF_IFD_tag_val_return(info->exif_ifd, slot, number, &value, sizeof value, &copied) && copied > 0)
                return value;
            return static_cast<uint64_t>(fallback);
        };
        info->pixel_x = dimension(XIF_SLOT_PIXEL_X, XIF_TAG_PIXEL_X, info->main_info.width);
        info->pixel_y = dimension(XIF_SLOT_PIXEL_Y, XIF_TAG_PIXEL_Y, info->main_info.height);
    }
    // A block of IFD0 alone (an orientation tag set on a picture that had no EXIF) is valid: no
    // word about the EXIF IFD it does not have.

    if (entry_value(info->ifd0, XIF_TIFF_SLOT_GPS_IFD, XIF_TAG_GPS_IFD, &v)) {
        info->gps_offset = static_cast<uint32_t>(v);
        if (visited.add(info->gps_offset) && seek_to(io, h, info->gps_offset)) {
            ifd_read(io, tag, h, XIF_GPS_TAG_SLOTS, XIF_GPS_ROWS, &info->gps_ifd, &info->ifd_end);
            if (failed()) return;
        }
    }

    if (info->thumb_offset != 0 && !visited.add(info->thumb_offset)) info->thumb_offset = 0;
    if (info->thumb_offset != 0) {
        if (!seek_to(io, h, info->thumb_offset)) {
            XIF_ERR(KR_E_CANT_READ_HEADER, info->thumb_offset, 0);
            return;
        }
        ifd_read(io, tag, h, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &info->thumb_ifd, &info->ifd_end);
        if (failed()) return;
        // An EXIF-TIFF file's next page is no thumbnail (in an APP1 block IFD1 always is one).
        if (format == XIF_FORMAT_EXIF_TIFF && info->thumb_ifd && !thumbnail_directory(info->thumb_ifd, info->ifd0)) {
            TIF_IFD_delete(tag, info->thumb_ifd);
            info->thumb_ifd = nullptr;
            info->thumb_offset = 0;
        }
        int32_t keep = 1;
        if (thumbnail_test && info->thumb_ifd) {
            if (XIF_thumbnail_is_supported(info->thumb_ifd, &keep) > base_errors || keep == 0) {
                // A thumbnail the library cannot decode is dropped without a word.
                KR_err_errors_drop_to(base_errors);
                TIF_IFD_delete(tag, info->thumb_ifd);
                info->thumb_ifd = nullptr;
                info->thumb_offset = 0;
                keep = 0;
            }
        }
        if (keep && info->thumb_ifd) {
            XIF_image_info_from_IFD(info->thumb_ifd, tag, &info->thumb_info);
            if (failed()) return;
        }
    }
    XIF_makernote_read(io, tag, h, info->exif_ifd, &info->makernote);
}

}  // namespace

int32_t XIF_read(IO_context* io, KR_memm_tag tag, int32_t format, uint32_t header_offset, XIF_INFO* info,
                 int32_t thumbnail_test) {
    if (!io || !info) return XIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    const int32_t base_errors = KR_error_check();
    const int64_t saved_position = IO_tell(io);
    uint32_t saved_order = 0;
    IO_byte_order_get(io, &saved_order);

    info->header_offset = header_offset;
    IO_seek(io, header_offset, OS_SEEK_BEGIN);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint16_t mark = 0;
    if (IO_word_read(io, &mark) != 2) {
        XIF_ERR(KR_E_CANT_READ_HEADER, 0, 0);
    } else {
        ORr_IO_metad_item_convert_get(io, tag, TIF_metad_owner(format), "TIF_HEADER", XIF_ITEM_TIF_HEADER, 2, &mark,
                                      METAD_UINT16, 1, 1);
        if (mark == 0x4949 || mark == 0x4D4D) {
            info->byte_order = mark == 0x4D4D ? 1 : 0;
            IO_byte_order_set(io, mark == 0x4D4D ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
        } else {
            XIF_ERR(KR_E_CANT_READ_HEADER, mark, 0);
        }
    }
    if (KR_error_check() == base_errors) {
        info->main_info.byte_order = info->thumb_info.byte_order = info->byte_order;
        uint16_t version = 0;
        uint32_t first = 0;
        if (IO_word_read(io, &version) != 2 || IO_dword_read(io, &first) != 4) {
            XIF_ERR(KR_E_CANT_READ_HEADER, 6, 0);
        } else {
            info->ifd0_offset = first;
        }
    }
    if (KR_error_check() == base_errors) {
        // The thumbnail IFD is the next-IFD link of IFD0.
        uint16_t count = 0;
        if (!seek_to(io, header_offset, info->ifd0_offset) || IO_word_read(io, &count) != 2) {
            XIF_WARN(KR_E_CANT_READ_HEADER, info->ifd0_offset, 0, "Can't read Exif IFD 0");
        } else {
            uint32_t link = 0;
            if (IO_seek(io, int64_t{count} * 12, OS_SEEK_CURRENT) < 0 || IO_dword_read(io, &link) != 4) {
                XIF_WARN(KR_E_CANT_READ_HEADER, count, 0, "Error reading Thumbnail IFD offset");
                link = 0;
            }
            info->thumb_offset = link;
        }
        ifds_read(io, tag, format, info, thumbnail_test, base_errors);
        if (info->ifd0 && KR_error_check() == base_errors) XIF_metad_report(io, tag, format, info);
    }
    IO_seek(io, saved_position, OS_SEEK_BEGIN);
    IO_byte_order_set(io, saved_order);
    return KR_error_check();
}
