// Thumbnails of EXIF blocks: the thumbnail IFD of an EXIF-TIFF file, its baseline JPEG stream
// decoded with the JPEG codec, or its plain strips read through the TIFF strip reader.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "exif_pvt.h"
#include "io/fltr_scopes.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "jpeg_codec.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "tif_page_calls.h"
#include "xifread.h"

namespace {

// jpeg_if_offset of a thumbnail description without a JPEG stream.
constexpr uint32_t kNoJpeg = 0xFFFFFFFFu;
constexpr uint16_t kTagYCbCrSubSampling = 530;
// Passed together with the tag number above to TIF_IFD_tag_find, so the two must go on naming the
// same tag.
constexpr int32_t kSlotYCbCrSubSampling = 72;

// The state both codec callbacks receive as their user pointer for one JPEG decode. io, xif and
// resolution_choice are borrowed from the caller, while dib_info is owned: frame() replaces it and
// XIF_JPEG_thumbnail_decode deletes it. The sizes stay 0 until a baseline frame header has been
// accepted.
struct thumb_context {
    IO_context* io = nullptr;
    XIF_INFO* xif = nullptr;
    KR_memm_tag memory_tag = 0;
    PXDIB* dib_info = nullptr;
    std::vector<uint8_t> row_buffer;
    uint32_t row_size = 0;
    int32_t header_only = 0;
    const int32_t* resolution_choice = nullptr;
    int32_t h_max = 1, v_max = 1;
    int32_t width = 0, height = 0, components = 0;
};

// Reports one item under "EXIF". Kind 1 opens a group, 2 carries a value and 3 closes the group,
// so each call with 1 needs a later one with 3 for the same id. Only the group kinds set the
// item's last field to 1.
void exif_group(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value = nullptr,
                int32_t type = 0, int32_t count = 0) {
    IO_metad_item it{"EXIF", name, id, kind, value, type, count, kind != 2 ? 1 : 0};
    IO_metad_item_get(io, &it);
}

// Turns the SOF0 segment into the page. p holds the precision in byte 0, the height in bytes 1 and
// 2, the width in bytes 3 and 4 and the component count in byte 5, followed by three bytes for
// each component: a colour frame needs 6 + 3 * 3 = 15 bytes. The length test comes first, so p
// isn't read when the segment is empty.
int32_t frame(thumb_context* c, int32_t length, const uint8_t* p) {
    // A frame whose component table the segment does not hold was not checked against the stream
    // by the codec: it is refused before any page is made for it.
    if (length < 6 || p[5] == 0 || length < 6 + 3 * p[5])
        return XIF_ERR(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOF0, length);
    if (p[5] != 1 && p[5] != 3) return XIF_ERR(KR_E_NOT_IMPLEMENTED, p[5], 0);
    c->height = load_be16(p + 1);
    c->width = load_be16(p + 3);
    c->components = p[5];
    DIB_info_delete(c->dib_info);
    c->dib_info = nullptr;
    const bool colour = c->components > 1;
    // The page takes the main image's resolution unless the caller passed a choice that is not 0;
    // a null choice counts as 0.
    const XIF_IMAGE_INFO& source =
        c->resolution_choice && *c->resolution_choice ? c->xif->thumb_info : c->xif->main_info;
    const PXResolution res = XIF_image_resolution(source);
    if (DIB_info_create_equal_channels(&c->dib_info, c->width, c->height, colour ? PX_CS_RGB : PX_CS_GY, colour ? 3 : 1,
                                       8) != 0 ||
        !c->dib_info)
        return KR_error_check() ? KR_error_check() : XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    DIB_resolution_set(c->dib_info, &res);
    if (!c->header_only) {
        if (IO_DIB_create_ex(c->io, c->dib_info) != 0 || KR_error_check() != 0) return KR_error_check();
        IO_attribute_record_set(c->io, PX_PAGE_ATTR_RESOLUTION, &res);
    }
    return 0;
}

// A thumbnail's own EXIF block is reported inside the file's, then dropped.
void exif_app1(thumb_context* c, int32_t offset, int32_t length) {
    const uint16_t size = static_cast<uint16_t>(length);
    exif_group(c->io, "APP1", JPEG_MARKER_APP1, 1);
    exif_group(c->io, "APP1_DATASIZE", 60225, 2, &size, METAD_UINT16, 1);
    exif_group(c->io, "EXIF_HEADER", 59935, 2, "Exif", METAD_ASCII, 4);
    XIF_INFO* inner = XIF_info_create();
    if (inner) {
        // The inner TIFF header starts after the six bytes of "Exif" and its two zeros, and
        // XIF_read is given that position in the stream. The inner description is deleted at once,
        // so its values can't replace those of the file's own block in c->xif. The group is closed
        // below even if no description could be made.
        XIF_read(c->io, c->memory_tag, FMT_EXIF_JPEG, static_cast<uint32_t>(offset + 6), inner, 0);
        XIF_info_delete(inner);
    }
    exif_group(c->io, "APP1", JPEG_MARKER_APP1, 3);
}

// Called by the codec for segments while decode() steps through the markers, so the page exists
// before the first row arrives. A nonzero answer is the refusal of a frame: SOF0 goes to frame(),
// SOF1 to SOF3 are turned down here. Application and comment segments clear keep.
int32_t XIF_thumbnail_marker_callback(void* user, uint16_t marker, int32_t offset, int32_t length, const uint8_t* data,
                                      JpegDecoder* /*decoder*/, int32_t* keep) {
    auto* c = static_cast<thumb_context*>(user);
    if (!c) return XIF_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (length < 0 || (!data && length > 0)) return 0;
    if (marker == JPEG_MARKER_SOF0) return frame(c, length, data);
    if (marker >= JPEG_MARKER_SOF1 && marker <= JPEG_MARKER_SOF3)
        return XIF_ERR(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOF0, marker);
    if ((marker >= JPEG_MARKER_APP0 && marker <= JPEG_MARKER_APP15) || marker == JPEG_MARKER_COM) {
        // Comparing five bytes takes in the zero after "Exif", and a length above 6 leaves at
        // least one byte behind the six-byte prefix.
        if (marker == JPEG_MARKER_APP1 && length > 6 && std::memcmp(data, "Exif", 5) == 0) exif_app1(c, offset, length);
        if (keep) *keep = 0;
    }
    return 0;
}

int32_t emit_row(void* user, int32_t row, const uint8_t* bytes) {
    auto* c = static_cast<thumb_context*>(user);
    return IO_raster_set(c->io, bytes, row, c->row_size);
}

// Receives the codec's progress: the start sizes the buffer, each band turns decoded samples into
// page rows through emit_row, and the finish frees the buffer. A band that comes while the buffer
// is empty is skipped without an error.
int32_t XIF_thumbnail_rows_callback(int32_t code, void* user, JpegDecoder* d, JpegFrame* f) {
    auto* c = static_cast<thumb_context*>(user);
    if (!c) return XIF_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (code == JPEG_CODE_FRAME) return c->dib_info ? 0 : XIF_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
    if (code == JPEG_CODE_START) {
        if (!c->dib_info) return XIF_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
        if (f->component_count != 1 && f->component_count != 3)
            return XIF_ERR(KR_E_NOT_IMPLEMENTED, f->component_count, 0);
        // Only interleaved scans of every component are decoded (baseline thumbnails are).
        if (f->scan_component_count != f->component_count)
            return XIF_ERR(KR_E_NOT_IMPLEMENTED, f->scan_component_count, f->component_count);
        // The page was sized from the frame header, so a decoder output smaller than that could
        // not fill its rows.
        if (static_cast<int32_t>(d->out_width) < c->width || static_cast<int32_t>(d->out_height) < c->height)
            return XIF_ERR(KR_E_INVALID_FILE_HEADER, d->out_width, d->out_height);
        c->h_max = d->max_h;
        c->v_max = d->max_v;
        c->row_size = static_cast<uint32_t>(c->width) * static_cast<uint32_t>(f->component_count);
        // Computed in 64 bits. A width of 160 gives 160 * 4 * 2 + 24 = 1304 bytes, while row_size
        // for three components is 480. The extra 24 keep the buffer from being empty, which the
        // band step relies on.
        const uint64_t size = uint64_t{static_cast<uint32_t>(c->width)} * 4 * 2 + 24;
        try {
            c->row_buffer.assign(size, 0);
        } catch (...) {
            // An allocation failure becomes an error code here, so no exception unwinds through
            // the codec that made the call.
            return XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(size), 0);
        }
        return 0;
    }
    if (code == JPEG_CODE_FINISHED) {
        // Swapping with an empty vector releases the memory; clear() would keep the capacity.
        std::vector<uint8_t>().swap(c->row_buffer);
        return 0;
    }
    if (code != JPEG_CODE_BAND || c->row_buffer.empty()) return 0;
    const int32_t r = JPG_band_rows_8(d, f, c->width, c->height, false, c->row_buffer.data(), emit_row, c);
    // The band just used becomes the previous one for the next call, and its old partner is free
    // to be overwritten. This must follow JPG_band_rows_8, which reads the states as they stand,
    // and it happens even when that call failed.
    for (int i = 0; i < f->scan_component_count; ++i) std::swap(f->states[i].current, f->states[i].previous);
    return r;
}

bool is_table_marker(uint16_t m) {
    return m == JPEG_MARKER_DHT || m == JPEG_MARKER_DAC || m == JPEG_MARKER_DQT || m == JPEG_MARKER_DRI ||
           (m >= JPEG_MARKER_APP0 && m <= JPEG_MARKER_APP15) || m == JPEG_MARKER_COM;
}

// The next marker that is not a table or application segment; its segment handled.
int32_t next_frame_marker(JpegDecoder* d, uint16_t* marker) {
    for (;;) {
        const int32_t r = JPEG_decoder_marker_next(d, 0, marker);
        if (r != 0) return r;
        if (!is_table_marker(*marker)) return 0;
    }
}

// Accepts one marker order: SOI, tables, SOF0, tables, SOS, with the tables optional. Each step
// runs only while r is 0, so the first failure skips the rest but still reaches the delete of the
// decoder. The stream must already stand at the SOI marker.
int32_t decode(thumb_context* c) {
    JpegDecoder* d = nullptr;
    int32_t r = JPEG_decoder_create(&d, c->io, c, XIF_thumbnail_marker_callback, nullptr);
    if (r != 0) return r;
    uint16_t marker = 0;
    r = JPEG_decoder_marker_next(d, 0, &marker);
    if (r == 0 && marker != JPEG_MARKER_SOI) r = XIF_ERR(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOI, marker);
    if (r == 0) {
        const int32_t before = KR_err_count_get();
        r = next_frame_marker(d, &marker);
        // Only baseline thumbnails are decoded: whatever the codec says of another process (or of
        // arithmetic coding tables) is that the thumbnail is not one.
        const bool other_process =
            marker == JPEG_MARKER_DAC || (marker >= JPEG_MARKER_SOF1 && marker <= JPEG_MARKER_SOF15 &&
                                          marker != JPEG_MARKER_DHT && marker != JPEG_MARKER_JPG);
        // DHT, JPG and DAC have codes inside the SOF1 to SOF15 range, so the first two are
        // excluded and DAC is named by itself. A progressive thumbnail stops at SOF2 with the
        // callback's refusal; those records are dropped back to the earlier count, r returns to 0,
        // and the SOF0 test below records the single error that remains.
        if (r != 0 && other_process) {
            KR_err_records_drop_to(before);
            r = 0;
        }
    }
    if (r == 0 && marker != JPEG_MARKER_SOF0) r = XIF_ERR(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOF0, marker);
    if (r == 0) r = next_frame_marker(d, &marker);
    if (r == 0 && marker != JPEG_MARKER_SOS) r = XIF_ERR(KR_E_INVALID_FILE_HEADER, JPEG_MARKER_SOS, marker);
    if (r == 0 && !JPEG_decoder_segment_find(d, JPEG_MARKER_SOS))
        r = XIF_ERR(KR_E_CANT_READ_HEADER, JPEG_MARKER_SOS, IO_tell(c->io));
    if (r == 0 && !c->dib_info) r = XIF_ERR(KR_E_DIB_POINTER_NULL, 0, 0);
    if (r == 0) r = JPEG_decoder_decode(d, XIF_thumbnail_rows_callback);
    JPEG_decoder_delete(&d);
    // A failure that left no record is recorded here under its own code. Otherwise the error stack
    // decides, so an error recorded along the way fails the decode even when r is 0.
    return r != 0 && KR_error_check() == 0 ? XIF_ERR(r, 0, 0) : KR_error_check();
}

// Bits of a whole pixel, not of a sample: 24 is three samples of 8, 36 three of 12, 64 four of 16.
// A total of 16 is not taken, whether it is one deep sample or two of 8.
bool plain_bits(uint32_t total) {
    switch (total) {
        case 8:
        case 24:
        case 32:
        case 36:
        case 48:
        case 64: return true;
        default: return false;
    }
}

// Every sample of one depth, and the total their sum: the page is made for the first depth, and
// the strip readers size each row (or plane) from the depths the file names.
bool uniform_samples(const XIF_IMAGE_INFO& thumb) {
    if (!thumb.bits || thumb.samples == 0) return false;
    for (uint16_t i = 1; i < thumb.samples; ++i)
        if (thumb.bits[i] != thumb.bits[0]) return false;
    // Compared in 64 bits so the product can't wrap. Depths of 8, 12 and 4 add up to 24 like 8, 8
    // and 8, but the loop above has already refused them.
    return uint64_t{thumb.samples} * thumb.bits[0] == thumb.total_bits;
}

}  // namespace

// The decode works under a memory tag of its own, not the caller's.
int32_t XIF_JPEG_thumbnail_decode(IO_context* io, KR_memm_tag /*tag*/, const int32_t* resolution_choice, XIF_INFO* xif,
                                  const PXDIB* info) {
    if (!io || !xif) return XIF_ERR(KR_E_INVALID_POINTER, 0, 0);
    std::unique_ptr<thumb_context> c(new (std::nothrow) thumb_context);
    if (!c) return XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, sizeof(thumb_context), 0);
    c->io = io;
    c->xif = xif;
    c->memory_tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    c->resolution_choice = resolution_choice;
    if (info) DIB_info_copy(info, &c->dib_info);
    // JPEG segment lengths are big-endian even when the TIFF file around the stream is
    // little-endian.
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    const int32_t r = decode(c.get());
    DIB_info_delete(c->dib_info);
    // Frees everything under the tag, which is why the tag is unique to this call: with the
    // caller's tag, the caller's own blocks would go too.
    KR_memm_free_all(c->memory_tag, __FILE__, __LINE__);
    return r;
}

// Maps TIFF's photometric value and sample counts to a page colour space. 0 means failure, with an
// error recorded. YCbCr (6) answers RGB because the strip reader converts it.
int32_t XIF_thumbnail_colorspace_get(const XIF_IMAGE_INFO* thumb) {
    if (!thumb) {
        XIF_ERR(KR_E_INVALID_POINTER, 0, 0);
        return 0;
    }
    const int32_t s = thumb->samples, e = thumb->extra_samples, b = thumb->bits ? thumb->bits[0] : 0;
    const int32_t p = thumb->photometric;
    if (s == 1 && b == 1) return PX_CS_INDEXED;
    if (s - e == 1) {
        // One colour sample with black as zero (1) is grey at any depth above one bit. White as
        // zero (0) and 32803 are grey only above 8 bits; at 8 bits they come out as indexed, as a
        // palette image does.
        if (p == 1 || ((p == 0 || p == 32803) && b > 8)) return PX_CS_GY;
        return e > 0 ? (PX_CS_INDEXED | PX_CS_FLAG_EXTRA) : PX_CS_INDEXED;
    }
    switch (p) {
        case 2:
        case 6: return PX_CS_RGB;
        case 5: return e > 0 ? (PX_CS_CMYK | PX_CS_FLAG_EXTRA) : PX_CS_CMYK;
        case 8:
        case 9: return PX_CS_LAB;
        default:
            XIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, p, s, "Wrong PhotoInterpretation for multi-channel image.");
            return 0;
    }
}

// Reads uncompressed strips into a new page. The compression is not tested here but set to 1 in
// the description below, so the caller has to make sure of it, as plain_description does. The
// limits checked first matter later: the sample count bounds the bits array, and the header offset
// has to fit 32 bits.
int32_t XIF_thumbnail_uncompressed_read(IO_context* io, KR_memm_tag tag, XIF_IMAGE_INFO* thumb, TIF_IFD* ifd,
                                        int64_t header_offset, const PXDIB* info) {
    if (!io || !thumb || !info) return XIF_ERR(KR_E_INVALID_POINTER, 0, 0);
    if (!TIF_page_calls_present()) return XIF_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    if (!uniform_samples(*thumb) || thumb->samples > TIF_SAMPLES_MAX || !thumb->strip_offsets ||
        thumb->strip_count == 0 || thumb->rows_per_strip == 0 || header_offset < 0 || header_offset > UINT32_MAX)
        return XIF_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, thumb->samples, thumb->strip_count);
    int64_t h = 1, v = 1;
    if (thumb->photometric == 6 && ifd) {
        const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, kSlotYCbCrSubSampling, kTagYCbCrSubSampling);
        // Without the tag the chroma is sampled 2 x 2, TIFF's default.
        h = v = 2;
        if (e && TIF_entry_value(e, 0, &h) && TIF_entry_value(e, 1, &v)) {
            // Only 1, 2 and 4 are taken as factors; a pair such as 3 x 1 is read as not
            // subsampled.
            if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4)) h = v = 1;
        }
    }
    // The page description the strip readers take.
    int16_t bits[TIF_SAMPLES_MAX] = {};
    for (uint16_t i = 0; i < thumb->samples; ++i) bits[i] = static_cast<int16_t>(thumb->bits[i]);
    TIF_INFO t;
    TIF_info_init(&t);
    t.byte_order = thumb->byte_order ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II;
    t.base_offset = static_cast<uint32_t>(header_offset);
    t.width = thumb->width;
    t.height = thumb->height;
    t.samples = thumb->samples;
    // t borrows this local array and the strip tables of thumb, so it must not be used after this
    // call returns.
    t.bits_per_sample = bits;
    t.total_bits = static_cast<int16_t>(thumb->total_bits);
    t.color_bits = static_cast<int16_t>(thumb->total_bits);
    t.compression = 1;
    t.photometric = thumb->photometric;
    t.extra_count = 0;
    t.fill_order = 1;
    t.planar = thumb->planar == 2 ? 2 : 1;
    t.strip_offsets = thumb->strip_offsets;
    t.strip_byte_counts = thumb->strip_byte_counts;
    t.offset_count = static_cast<int32_t>(std::min<uint32_t>(thumb->strip_count, INT32_MAX));
    t.strip_count = t.offset_count;
    t.strips_per_plane =
        static_cast<int32_t>(t.planar == 2 ? std::max<uint32_t>(thumb->strips_per_plane, 1) : thumb->strip_count);
    // TIFF's default of 4294967295 rows, one strip for the whole image, becomes 2147483647 here; a
    // bare cast would make it -1.
    t.rows_per_strip = static_cast<int32_t>(std::min<uint32_t>(thumb->rows_per_strip, INT32_MAX));
    t.predictor = 1;
    PXDIB* target = nullptr;
    if (DIB_info_copy(info, &target) != 0 || !target) return KR_error_check();
    // Plain samples: the stream holds about a byte for every raster byte (subsampled chroma at
    // most a third of that).
    const int64_t ratio = thumb->photometric == 6 ? 3 : 1;
    // The budget is checked before the page is created, so a tiny file that claims 60000 x 60000
    // pixels is refused before memory is taken for them. The ratio of 3 covers the strongest
    // subsampling: a 4 x 4 block stores 16 + 2 = 18 bytes for 48 raster bytes, about 2.7 to 1.
    if (IO_raster_budget_check(target, IO_stream_length_get(io), ratio) == 0 && IO_DIB_create_ex(io, target) == 0 &&
        KR_error_check() == 0) {
        PXResolution res{};
        DIB_resolution_get(target, &res);
        IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
        if (thumb->photometric == 6) {
            TIF_ycbcr_plain_read(io, tag, &t, target, static_cast<int32_t>(h), static_cast<int32_t>(v));
        } else {
            TIF_strips_plain_read(io, tag, &t, target);
        }
    }
    DIB_info_delete(target);
    // The error stack is the result, since the strip readers' own returns are not looked at. An
    // error still on the stack from before the call would be returned as well.
    return KR_error_check();
}

namespace {

// Both images begin with a resolution of 72/1, and the stream offset with the value has_jpeg()
// takes as absent, since 0 has to be told apart from a description that was never filled.
XIF_INFO* info_create() {
    XIF_INFO* xif = XIF_info_create();
    if (!xif) return nullptr;
    for (XIF_IMAGE_INFO* i : {&xif->main_info, &xif->thumb_info}) {
        i->x_res_num = i->y_res_num = 72;
        i->x_res_den = i->y_res_den = 1;
        i->res_unit = 3;
    }
    xif->thumb_info.jpeg_if_offset = kNoJpeg;
    return xif;
}

// A reader may leave a missing stream offset at 0: no JPEG stream starts at the header.
bool has_jpeg(const XIF_IMAGE_INFO& thumb) { return thumb.jpeg_if_offset != kNoJpeg && thumb.jpeg_if_offset != 0; }

// The description of an uncompressed thumbnail the strip readers take; null (nothing recorded)
// when it is not one.
PXDIB* plain_description(const XIF_IMAGE_INFO& thumb) {
    const uint16_t p = thumb.photometric;
    // uniform_samples comes before any use of bits[0], because it is what rules out a null depth
    // table and a sample count of 0.
    if (thumb.width <= 0 || thumb.height <= 0 || !uniform_samples(thumb) || !plain_bits(thumb.total_bits) ||
        thumb.compression != 1 || (p != 1 && p != 2 && p != 5 && p != 6))
        return nullptr;
    const int32_t colorspace = XIF_thumbnail_colorspace_get(&thumb);
    PXDIB* info = nullptr;
    if (colorspace == 0 ||
        DIB_info_create_equal_channels(&info, thumb.width, thumb.height, colorspace, thumb.samples, thumb.bits[0]) != 0)
        return nullptr;
    const PXResolution res = XIF_image_resolution(thumb);
    if (info) DIB_resolution_set(info, &res);
    return info;
}

}  // namespace

// Entry for EXIF-TIFF files: reads the directories, then decodes the JPEG stream if there is one
// and otherwise tries plain strips. The guard and the tag scope are locals, so they end on every
// return, the early one included. Failures are gathered on the error stack and returned at the
// end, after xif is deleted.
int32_t XIF_thumbnail_read(IO_context* io, void* controls) {
    const fltr_position_guard position(io);
    const fltr_tag_scope memory;
    const KR_memm_tag tag = memory.tag;
    XIF_INFO* xif = info_create();
    if (!xif) return XIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 424, 0);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    const int64_t header_offset = 0;
    XIF_read(io, tag, FMT_EXIF_TIFF, static_cast<uint32_t>(header_offset), xif, 0);
    XIF_IMAGE_INFO& thumb = xif->thumb_info;
    // Without a thumbnail directory this error is added even if XIF_read recorded its own. With
    // one, an error from XIF_read skips the decode and is returned as it is.
    if (!xif->thumb_ifd) {
        XIF_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, 0, 0);
    } else if (KR_error_check() == 0) {
        if (!has_jpeg(thumb)) {
            fltr_info_scope info;
            info.info = plain_description(thumb);
            if (info.info && KR_error_check() == 0) {
                XIF_thumbnail_uncompressed_read(io, tag, &thumb, xif->thumb_ifd, header_offset, info.info);
            } else if (KR_error_check() == 0) {
                XIF_ERR(KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL, thumb.compression, thumb.total_bits);
            }
        } else {
            // The stored offset counts from the TIFF header, and the decoder starts wherever the
            // stream stands, so the seek has to come first.
            IO_seek(io, header_offset + thumb.jpeg_if_offset, OS_SEEK_BEGIN);
            const int32_t* choice = controls ? static_cast<const int32_t*>(controls) : nullptr;
            XIF_JPEG_thumbnail_decode(io, tag, choice, xif, nullptr);
        }
    }
    XIF_info_delete(xif);
    return KR_error_check();
}

// Answers 0 for no usable thumbnail, 1 for a JPEG stream the caller still has to decode, 2 when
// plain strips have already been read into a page, and -1 when that read failed. Only answer 1
// sets an offset, counted from the start of the stream: with the TIFF header at 12 and a stored
// offset of 500 it is 512. Null arguments give 0 with no error recorded.
int32_t XIF_JPEG_thumbnail_locate(IO_context* io, XIF_INFO* xif, int64_t* jpeg_offset) {
    if (!io || !xif || !jpeg_offset) return 0;
    *jpeg_offset = -1;
    XIF_IMAGE_INFO& thumb = xif->thumb_info;
    if (!xif->thumb_ifd) return 0;
    if (has_jpeg(thumb)) {
        *jpeg_offset = int64_t{xif->header_offset} + thumb.jpeg_if_offset;
        return 1;
    }
    // Missing strip tables are answered with 0 here; the read below would record an error for
    // missing offsets and turn the answer into -1.
    if (!thumb.strip_offsets || !thumb.strip_byte_counts || thumb.strip_count == 0) return 0;
    fltr_info_scope info;
    info.info = plain_description(thumb);
    if (!info.info) return 0;
    const fltr_tag_scope memory;
    XIF_thumbnail_uncompressed_read(io, memory.tag, &thumb, xif->thumb_ifd, xif->header_offset, info.info);
    // Kept apart from the answers 1 and 2 whatever the number of errors the read recorded.
    return KR_error_check() != 0 ? -1 : 2;
}
