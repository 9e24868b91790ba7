// The DICOM reader filter (dcm_read.h): the data set and its pixel attributes, the page's
// description, the filter's header read, read and page count with the file state they share.
#include "dcm_read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dcm_waveform.h"
#include "encoding.h"
#include "file_header.h"
#include "fragment_stream.h"
#include "image_dataset.h"
#include "io/io_budget.h"
#include "med_contrast.h"
#include "med_core.h"
#include "model/raster_limits.h"
#include "tagutils.h"

namespace med {

namespace {

// Tags are written group first, so 0x7FE00010 is group 7FE0, element 0010. The code takes them
// apart with a shift by 16 and a mask of 0xFFFF.
constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr uint32_t kGroupLength = 0x00020000u;
constexpr uint32_t kTransferSyntaxUid = 0x00020010u;
// An upper bound on the loop in DCM_read_file_meta: a header without a group length that never
// leaves group 0002 still ends after ten elements.
constexpr uint32_t kMetaElementsMax = 10;
constexpr uint32_t kUndefined = DCM_UNDEFINED_LENGTH;
// Frame counts above this are no page number's; kTooManyFrames stands for any of them.
constexpr uint32_t kMostFrames = 0x7FFFFFFFu;
// It must stay above kMostFrames, because DCM_read_image_params refuses a count by comparing it
// with kMostFrames and not with this value.
constexpr uint32_t kTooManyFrames = 0xFFFFFFFFu;

// The file meta elements a part-10 header must hold.
constexpr uint32_t kRequiredMeta[] = {0x00020000u, 0x00020001u, 0x00020002u, 0x00020003u, 0x00020010u, 0x00020012u};

// These ids have their samples read straight from the stream. The rest go through a codec in
// DCM_read_pixels, and neither the length check against Pixel Data nor the byte order switch in
// DCM_filter_read applies to them.
bool native_syntax(uint32_t ts_id) { return ts_id == 2 || ts_id == 3 || ts_id == 4; }

// Measures by seeking to the end and then puts the stream back where it was, or at the start when
// the position could not be told. The result is handed on unchecked, so a caller that compares
// against it has to allow for a negative value, as DCM_read_file_meta does.
int64_t stream_length(IO_context* io) {
    const int64_t here = p_IO_tell(io);
    const int64_t end = p_IO_seek(io, 0, 2);
    p_IO_seek(io, here < 0 ? 0 : here, 0);
    return end;
}

// ---- the attribute mapping -------------------------------------------------------------------

struct entry_range {
    // A half-open run [first, end) of list indexes. Entries nested below the siblings lie inside
    // the run too, which is why the level is carried along to filter them out.
    uint32_t first;
    uint32_t end;
    uint16_t level;
};

// The siblings of the entry at index: the run of its level inside its parent.
entry_range siblings_of(const ElemList& list, uint32_t index) {
    // The list is flat, and nesting shows only in each entry's level, so the parent's bounds are
    // the nearest entries of a lower level on either side. With levels 0, 0, 1, 1, 0 and index 3,
    // first moves back to 2 and end stops at 4. For an entry at level 0 the run is the whole list.
    const uint16_t level = list.entries[index].level;
    uint32_t first = index;
    while (first > 0 && list.entries[first - 1].level >= level) --first;
    uint32_t end = index + 1;
    while (end < list.count && list.entries[end].level >= level) ++end;
    return {first, end, level};
}

// The level test keeps an element nested inside a sibling sequence from being taken for the
// sibling itself. The first match wins, and the pointer goes into the list's own entries, so it
// must not be kept across a change to the list.
const DCM_DE* find_in(const ElemList& list, const entry_range& range, uint32_t tag) {
    for (uint32_t i = range.first; i < range.end; ++i) {
        const DCM_DE& e = list.entries[i];
        if (e.level == range.level && e.tag == tag) return &e;
    }
    return nullptr;
}

// Ignores nesting and takes the first match in list order. It serves only as the fallback of
// DCM_read_image_params, when the siblings of the pixel data gave neither rows nor columns.
const DCM_DE* find_anywhere(const ElemList& list, uint32_t tag) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.entries[i].tag == tag) return &list.entries[i];
    }
    return nullptr;
}

// A missing value or one shorter than two bytes reads as 0. The bytes are copied as they lie, so
// the value must already be in the machine's byte order; memcpy also spares it any need to be
// aligned.
uint16_t u16_of(const DCM_DE& e) {
    const uint8_t* v = DCM_DE_value(e);
    uint16_t out = 0;
    if (v && e.length >= 2) std::memcpy(&out, v, 2);
    return out;
}

// The value as text, cut at 64 characters.
void text_of(const DCM_DE& e, char (&text)[65]) {
    // Element values carry a length and need not end in a null, so the text is copied and ended
    // here. An absent value or an undefined length gives an empty string, which the number parsers
    // then read as 0.
    const uint8_t* v = DCM_DE_value(e);
    const uint32_t n = v && e.length != kUndefined ? (e.length < 64 ? e.length : 64) : 0;
    if (n) std::memcpy(text, v, n);
    text[n] = 0;
}

// Two decimal values "a\b" (the first and the one after the last backslash).
void pair_of(const DCM_DE& e, double* first, double* last, bool* had_separator) {
    // "0.5\0.25" gives 0.5 and 0.25 with the separator set, "0.5" gives 0.5 twice without it, and
    // "1\2\3" gives 1 and 3.
    char text[65];
    text_of(e, text);
    *first = std::strtod(text, nullptr);
    const char* back = std::strrchr(text, '\\');
    *had_separator = back != nullptr;
    *last = back ? std::strtod(back + 1, nullptr) : *first;
    // strtod accepts words such as "inf" and "nan" and turns an overflow into infinity. Both
    // become 0 here, so later arithmetic meets finite numbers only.
    if (!std::isfinite(*first)) *first = 0;
    if (!std::isfinite(*last)) *last = 0;
}

// Pixel Spacing (kind 2, millimetres) or Pixel Aspect Ratio (kind 1): "vertical\horizontal".
void spacing_set(dcm_image_params* r, const DCM_DE& e, int32_t kind) {
    double first = 0, last = 0;
    bool separated = false;
    pair_of(e, &first, &last, &separated);
    // A single value sets only the horizontal spacing. With the vertical one left at 0,
    // DCM_read_DIB_info_make gives the page no resolution, since it asks for both to be nonzero. A
    // negative number on either side clears both.
    r->vertical_spacing = separated ? first : 0;
    r->horizontal_spacing = last;
    if (first < 0 || last < 0) r->vertical_spacing = r->horizontal_spacing = 0;
    r->spacing_kind = kind;
}

// Moves one element into the record, the data set or both. Frame count and padding go to the data
// set alone, so later code asks DCM_DS_frames_get for the count; photometric goes to both, and the
// bits are copied over afterwards by DCM_read_image_params.
void apply_attribute(DCM_DS* ds, dcm_image_params* r, const DCM_DE& e) {
    switch (e.tag) {
        case 0x00280120u: DCM_DS_padding_set(ds, 1, static_cast<int16_t>(u16_of(e)), 64); break;
        // Only the low byte is kept: a value of 0x0103 counts as 3 samples.
        case 0x00280002u: r->samples_per_pixel = u16_of(e) & 0xFF; break;
        case 0x00280004u: {
            char text[65];
            text_of(e, text);
            uint32_t code = 0;
            DCM_util_photometric_from_name(text, &code);
            r->photometric = static_cast<int32_t>(code);
            DCM_DS_photometric_set(ds, code);
            break;
        }
        case 0x00280006u: r->planar_configuration = static_cast<int16_t>(u16_of(e)); break;
        case 0x00280008u: {
            char text[65];
            text_of(e, text);
            // A count past what a page number holds is kept as such, to be refused with the attributes.
            const long long frames = std::strtoll(text, nullptr, 10);
            // strtoll stops at its largest value on overflow, so an overlong digit string also
            // ends up above kMostFrames. "3000000000" becomes kTooManyFrames, "12" stays 12, and
            // "-2" or text without digits becomes 0, which the readers take as one frame.
            DCM_DS_frames_set(ds, frames > kMostFrames ? kTooManyFrames
                                  : frames > 0         ? static_cast<uint32_t>(frames)
                                                       : 0);
            break;
        }
        case 0x00280010u: r->rows = u16_of(e); break;
        case 0x00280011u: r->columns = u16_of(e); break;
        case 0x00280100u:
            r->bits_allocated = u16_of(e);
            // Keeps the width the file gave. bits_allocated is overwritten in DCM_read_data_set
            // with what the data set holds after its defaults, while DCM_read_burns_32 still asks
            // for this one.
            r->sample_width = static_cast<int16_t>(r->bits_allocated);
            break;
        case 0x00280101u: r->bits_stored = u16_of(e); break;
        case 0x00280102u: r->high_bit = u16_of(e); break;
        case 0x00280103u: r->pixel_representation = u16_of(e); break;
        case 0x00280030u: spacing_set(r, e, 2); break;
        case 0x00280034u:
            // The aspect ratio only stands in for a spacing.
            if (r->vertical_spacing == 0 && r->horizontal_spacing == 0) spacing_set(r, e, 1);
            break;
        default: break;
    }
}

// The order matters for the last two: Pixel Spacing (0028,0030) has to be applied before Pixel
// Aspect Ratio (0028,0034), which is taken only while both spacings are still 0.
constexpr uint32_t kMappedTags[] = {0x00280120u, 0x00280002u, 0x00280004u, 0x00280006u, 0x00280008u,
                                    0x00280010u, 0x00280011u, 0x00280100u, 0x00280101u, 0x00280102u,
                                    0x00280103u, 0x00280030u, 0x00280034u};

// Stream bytes one native frame takes (bits for one-bit samples), or -1 when the layout cannot be
// decoded.
int64_t native_frame_bytes(const dcm_image_params& r) {
    // Worked out in 64 bits, as 65535 rows by 65535 columns already pass a signed 32-bit value. A
    // 512 by 512 page with 16 bits allocated gives 524288, and 12 bits allocated give the same,
    // since widths of 9 to 16 count as two bytes.
    const int64_t rows = r.rows, columns = r.columns;
    if (r.samples_per_pixel == 1) {
        // This case returns bits and not bytes. The caller rounds up to bytes after multiplying by
        // the frames, because rounding each frame by itself would ask for too much.
        if (r.bits_stored == 1) return rows * columns;
        const int32_t width = r.bits_allocated;
        if (width == 8) return rows * columns;
        if (width >= 9 && width <= 16) return rows * columns * 2;
        if (width == 32) return rows * columns * 4;
        return -1;
    }
    if (r.samples_per_pixel == 3) {
        if (r.bits_allocated != 8) return -1;
        // In these two interpretations a pair of pixels shares its two colour samples: four bytes
        // for two pixels, so two per pixel in place of three.
        if (r.photometric == 9 || r.photometric == 10) return rows * columns * 2;
        return rows * columns * 3;
    }
    return -1;
}

}  // namespace

void DCM_image_params_init(dcm_image_params* r) {
    *r = dcm_image_params{};
    // Neither 0 nor 1, so a record no element has touched can be told from an unsigned one. Code
    // that needs the sign tests for exactly 1, and 99 therefore counts as unsigned.
    r->pixel_representation = 99;
    r->detection = {999, 0, 0, 0, 0};
    r->spacing_kind = 1;
}

// Needs record->detection.ts_id to be settled beforehand, since the list is parsed by that syntax.
// The elements go to the data set's list, the stream positions of frames, pixels and document to
// the record.
int32_t DCM_DS_parse(IO_context* io, DCM_DS* ds, const dcm_controls* controls, dcm_image_params* record) {
    if (!DCM_DS_is_valid(ds) || !record) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    dcm_parse_params params{};
    params.ts_id = static_cast<uint32_t>(record->detection.ts_id);
    params.concatenate = controls && controls->load_concat_repeated_de ? 1 : 0;
    params.keep_pixel_data = controls && controls->load_save_pixdata_tag ? 1 : 0;
    uint32_t group_lengths = 0;
    int64_t frames = 0, pixels = 0, document = 0;
    ElemList* list = DCM_DS_list_get(ds, 1);
    DCM_list_parse(io, list, &params, &group_lengths, &frames, &pixels, &document);
    ds->group_lengths = group_lengths;
    record->frames_position = frames;
    record->pixel_position = pixels;
    record->document_position = document;
    // A position of 0 stands for not found. An embedded document counts only when there is no
    // pixel data, and the syntax is then replaced in both the record and the data set, because
    // later code asks either of them.
    if (pixels == 0 && document != 0) {
        record->detection.ts_id = static_cast<int32_t>(DCM_TS_DOCUMENT);
        DCM_DS_TS_id_set(ds, DCM_TS_DOCUMENT);
    }
    DCM_DS_cache_refresh(ds);
    return error_count();
}

// Reads the group 0002 header and leaves the stream at the first element of the data set, where
// DCM_DS_parse goes on. Its result is the error count, and *out is written even on failure, with
// whatever was known by then.
int32_t DCM_read_file_meta(IO_context* io, DCM_DS* ds, dcm_detect_info* out) {
    dcm_detect_info info = out ? *out : dcm_detect_info{999, 0, 0, 0, 0};
    // The file meta group is little endian by the standard, whatever byte order the transfer
    // syntax sets for the data set after it.
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    p_IO_seek(io, 0, 0);
    // Holds any value of up to 254 bytes with room for the null written behind it. Longer values
    // get a buffer of their own, and each way out of the loop after that has to free it when value
    // no longer points here.
    uint8_t scratch[256] = {};
    p_IO_read(io, scratch, 128);
    DCM_DS_preamble_store(ds, scratch, 128);
    // 132 is the 128-byte preamble and the 4-byte prefix. The seek is repeated after the explicit
    // VR check so that the loop starts at the first element wherever that check left the stream.
    p_IO_seek(io, 132, 0);
    const int32_t explicit_vr = dcm_detect_elements_check(io, 1, 3, 0);
    p_IO_seek(io, 132, 0);
    const int64_t end = stream_length(io);

    uint32_t group_length = 0, sum = 0, previous_element = 0, required = 0;
    bool have_group_length = false;
    for (uint32_t n = 0; n < kMetaElementsMax && error_count() == 0; ++n) {
        uint32_t tag = 0, length = 0, used = 0;
        uint16_t vr = DCM_VR_NONE;
        const int64_t header_at = p_IO_tell(io);
        if (DCM_element_header_read(io, explicit_vr, &tag, &vr, &length, &used) != 1) {
            MED_ERR(22050, length, used);
            break;
        }
        if ((tag >> 16) != 0x0002) {
            // The group has ended before the stated length was used up. Given a group length, the
            // six required elements must have been seen by now; a header without one is not held
            // to this.
            if (have_group_length && required != std::size(kRequiredMeta)) MED_ERR(22006, tag >> 16, tag & 0xFFFF);
            // The element just read already belongs to the data set, so the stream goes back to
            // its header for the parse to meet it again.
            p_IO_seek(io, header_at, 0);
            break;
        }
        const uint32_t element = tag & 0xFFFF;
        // Elements must come in rising order within the group. The first has nothing to be
        // compared with, hence the test of n.
        if (n > 0 && element < previous_element) {
            MED_ERR(22053, previous_element, element);
            break;
        }
        previous_element = element;
        for (uint32_t t : kRequiredMeta) required += t == tag;
        // An undefined length, or one the stream cannot hold, is never sized.
        if (length == kUndefined) {
            MED_ERR(22052, 0, length);
            break;
        }
        const int64_t value_at = p_IO_tell(io);
        // Compared in 64 bits and before anything is allocated, so a length near 4 GB neither
        // wraps nor reserves memory for bytes that are not there. The test is skipped when the
        // stream's length could not be told.
        if (end >= 0 && int64_t{length} > end - value_at) {
            MED_ERR(22036, int64_t{length} + 2, 0);
            break;
        }
        uint8_t* value = scratch;
        if (length > 254) {
            if (!DCM_element_plausible(tag, vr, length)) {
                MED_ERR(22036, int64_t{length} + 2, 0);
                break;
            }
            // The length is widened before the 2 is added, so the sum cannot wrap to a tiny
            // buffer.
            value = static_cast<uint8_t*>(DCM_DS_buffer_alloc(ds, uint64_t{length} + 2));
            if (!value) {
                MED_ERR(22051, 0, int64_t{length} + 2);
                break;
            }
        }
        int32_t vm = 0;
        uint32_t consumed = 0;
        if (DCM_element_value_read(io, tag, length, vr, value, &vm, &consumed) != 1) {
            MED_ERR(22052, 0, length);
            if (value != scratch) DCM_DS_buffer_free(ds, value);
            break;
        }
        // The transfer syntax UID is read below as a C string, and it need not bring its own null.
        value[length] = 0;
        // Counts header and value bytes of what follows the group length element, which is itself
        // left out because the flag is set only further down. An element with an 8-byte header and
        // a 20-byte value adds 28.
        if (have_group_length) sum += used + length;
        if (tag == kGroupLength) {
            if (length >= 4) std::memcpy(&group_length, value, 4);
            have_group_length = true;
            sum = 0;
        } else {
            if (DCM_DS_part10_set(ds, DCM_part10_channel_of_tag(tag), value, length) != 0) {
                MED_ERR(22037, tag, 0);
                if (value != scratch) DCM_DS_buffer_free(ds, value);
                break;
            }
            if (tag == kTransferSyntaxUid) {
                int32_t id = 0;
                DCM_util_UID_to_id(reinterpret_cast<const char*>(value), &id, 0, nullptr);
                dcm_ts_encoding encoding{};
                // An unknown UID leaves info as the caller passed it in. If that holds no syntax
                // either, ts_id is still 0 after the loop and the header is refused.
                if (id && DCM_util_TS_encoding_get(id, nullptr, nullptr, &encoding)) {
                    info.vr_mode = encoding.vr_mode;
                    info.byte_order = encoding.byte_order;
                    info.ts_id = encoding.ts_id;
                }
            }
        }
        if (value != scratch) DCM_DS_buffer_free(ds, value);
        // With a group length of 56 and two elements of 28 bytes each, the loop ends after the
        // second without reading into the data set. The tag test keeps a stated length of 0 from
        // ending it on the group length element itself.
        if (have_group_length && sum >= group_length && tag != kGroupLength) break;
    }
    if (error_count() == 0) {
        info.kind = DCM_KIND_PART10;
        info.preamble = 1;
        // 2 and 16 name the element that is lacking: group 0002, element 0010, the transfer
        // syntax.
        if (info.ts_id == 0) MED_ERR(22006, 2, 16);
    }
    if (out) *out = info;
    return error_count();
}

// Goes from detection through the file meta and the parse to the mapped attributes, each step
// relying on what the one before left in the record. A failure returns the error count at once,
// leaving the record partly filled.
int32_t DCM_read_data_set(IO_context* io, DCM_DS* ds, uint32_t, dcm_image_params* record,
                          const dcm_controls* controls) {
    const int32_t detected = DCM_detect(io, nullptr, 0, &record->detection);
    if (error_count() != 0) return error_count();
    // 9998 stands for no syntax asked for. Another value is heeded only for a raw stream, which
    // names no syntax of its own, and only when its VR mode and byte order agree with what was
    // detected; a part-10 file keeps the one in its header.
    const int32_t load_syntax = controls ? controls->load_syntax : 9998;
    if (load_syntax != 9998 && record->detection.kind == DCM_KIND_RAW) {
        dcm_ts_encoding encoding{};
        if (DCM_util_TS_encoding_get(load_syntax, nullptr, nullptr, &encoding) &&
            encoding.vr_mode == record->detection.vr_mode && encoding.byte_order == record->detection.byte_order) {
            record->detection.ts_id = load_syntax;
        } else {
            MED_ERR_TEXT(-2061, load_syntax, 0, "Can't load image selected LoadSyntax using.");
            return error_count();
        }
    }
    if (!detected) {
        MED_ERR_TEXT(-2052, 0, 0, "Can't read header");
        return error_count();
    }
    uint32_t part10 = 0;
    if (record->detection.kind == DCM_KIND_PART10) {
        if (DCM_read_file_meta(io, ds, &record->detection) != 0) return error_count();
        part10 = 1;
    } else {
        // Without a file meta header the data set begins at the first byte. In the other branch
        // the stream already stands behind the header.
        p_IO_seek(io, 0, 0);
    }
    DCM_DS_part10_flag_set(ds, part10);
    // Has to precede the mapping, as DCM_read_image_params takes the syntax from the data set to
    // decide whether the pixel length can be checked.
    DCM_DS_TS_id_set(ds, static_cast<uint32_t>(record->detection.ts_id));
    if (DCM_DS_parse(io, ds, controls, record) != 0) return error_count();
    if (!(controls && controls->load_save_pixdata_tag)) DCM_read_image_params(ds, record);
    if (error_count() != 0) return error_count();
    // Applied after the file's own elements are mapped. The bits, samples and photometric are then
    // read back, so that the record agrees with the data set.
    DCM_DS_defaults_apply(ds);
    if (!DCM_DS_is_valid(ds)) return static_cast<int32_t>(MED_ERR(22035, 0, 0));
    int16_t allocated = 0, stored = 0, high = 0, samples = 0;
    DCM_DS_bits_get(ds, &allocated, &stored, &high, &samples);
    record->bits_allocated = static_cast<uint16_t>(allocated);
    record->bits_stored = static_cast<uint16_t>(stored);
    record->high_bit = static_cast<uint16_t>(high);
    record->samples_per_pixel = static_cast<uint16_t>(samples);
    if (controls && controls->load_save_pixdata_tag) {
        // The pixel data stays an element of the data set and nothing was mapped: the page is the
        // placeholder without raster, whatever samples the data set's own elements announce (the
        // rows and columns that would go with them were never taken).
        record->samples_per_pixel = 0;
    } else if (record->samples_per_pixel == 0 && record->pixel_position != 0) {
        // No Samples per Pixel beside the pixel data: told by the bits.
        record->samples_per_pixel = record->bits_stored == 0 ? 0 : record->bits_stored == 24 ? 3 : 1;
    }
    record->photometric = static_cast<int32_t>(DCM_DS_photometric_get(ds));
    return error_count();
}

// Maps the attributes that stand beside the pixel data and refuses those that contradict each
// other or the length of the pixel data. No elements, or no pixel data, is not an error here: the
// record is left as it was.
int32_t DCM_read_image_params(DCM_DS* ds, dcm_image_params* r) {
    ElemList* list = DCM_DS_list_get(ds, 1);
    if (!list || list->count == 0) return error_count();
    int64_t pixel = -1;
    // Pixel data at the top level is preferred to any nested inside a sequence, such as a small
    // preview. The second loop runs only when the first found none.
    for (uint32_t i = 0; i < list->count && pixel < 0; ++i)
        if (list->entries[i].tag == kPixelData && list->entries[i].level == 0) pixel = i;
    for (uint32_t i = 0; i < list->count && pixel < 0; ++i)
        if (list->entries[i].tag == kPixelData) pixel = i;
    if (pixel < 0) return error_count();
    const entry_range range = siblings_of(*list, static_cast<uint32_t>(pixel));
    r->pixel_length = list->entries[pixel].length;
    for (uint32_t tag : kMappedTags)
        if (const DCM_DE* e = find_in(*list, range, tag)) apply_attribute(ds, r, *e);
    // Neither rows nor columns stood beside the pixel data, so the attributes are taken from
    // wherever they first occur. If just one of the two is 0, the siblings' values stand.
    if (r->rows == 0 && r->columns == 0) {
        for (uint32_t tag : kMappedTags)
            if (const DCM_DE* e = find_anywhere(*list, tag)) apply_attribute(ds, r, *e);
    }
    DCM_DS_bits_set(ds, static_cast<int16_t>(r->bits_allocated), static_cast<int16_t>(r->bits_stored),
                    static_cast<int16_t>(r->high_bit), static_cast<int16_t>(r->samples_per_pixel));

    // The attributes must describe a raster the pixel data can hold before any page is made.
    if (DCM_DS_frames_get(ds) > kMostFrames) return static_cast<int32_t>(MED_ERR(22011, DCM_DS_frames_get(ds), 0));
    // 12 bits stored in 16 with high bit 11 pass. 16 stored in 12 is refused, and so is high bit
    // 16 in 16, since bits count from 0. With nothing allocated, nothing may be stored either.
    if (r->bits_stored > r->bits_allocated || (r->bits_allocated > 0 && r->high_bit >= r->bits_allocated))
        return static_cast<int32_t>(MED_ERR(22011, r->bits_stored, r->bits_allocated));
    const uint32_t ts_id = DCM_DS_TS_id_get(ds);
    // Only native samples have a length that follows from the layout; the length of compressed
    // data says nothing about the raster.
    if (native_syntax(ts_id) && r->rows > 0 && r->columns > 0) {
        uint32_t frames = DCM_DS_frames_get(ds);
        if (frames == 0) frames = 1;
        const int64_t frame = native_frame_bytes(*r);
        if (frame < 0) return static_cast<int32_t>(MED_ERR(22011, r->samples_per_pixel, r->bits_allocated));
        // A product that overflows comes back negative and is refused below. Ten frames of 524288
        // bytes need 5242880.
        int64_t all = px_checked_mul(frame, int64_t{frames});
        // One-bit samples run on from frame to frame: the frames' bits in whole bytes.
        if (r->bits_stored == 1 && all >= 0) all = (all + 7) / 8;
        // The pixel data may be longer than the frames need, as with a padding byte, but never
        // shorter. For one-bit samples, two frames of 3 by 3 make 18 bits, which round up to 3
        // bytes.
        if (all < 0 || r->pixel_length == kUndefined || all > int64_t{r->pixel_length})
            return static_cast<int32_t>(MED_ERR(22011, all, r->pixel_length));
    }
    return error_count();
}

int32_t DCM_read_DIB_info_make(const dcm_image_params* r, PXDIB** out, uint32_t) {
    *out = nullptr;
    // 0 means no colour space was found, as with 2 or 4 samples per pixel, and is refused further
    // down.
    int32_t colorspace = 0;
    switch (r->samples_per_pixel) {
        case 0: colorspace = PX_COLORSPACE_GY; break;
        case 1:
            // Photometric 3 is palette colour. Up to 8 bits stored it stays indexed; 12 bits
            // stored become RGB. Grey of 8 bits is made indexed too when LOAD_USE_8x8_LUT is set
            // to 0, and other single-sample pages are grey.
            colorspace = (r->photometric == 3 && r->bits_stored <= 8) ||
                                 (r->bits_stored == 8 && dcm_filter_control("LOAD_USE_8x8_LUT", 1) == 0)
                             ? PX_COLORSPACE_INDEXED
                         : r->photometric == 3 ? PX_COLORSPACE_RGB
                                               : PX_COLORSPACE_GY;
            break;
        case 3: colorspace = PX_COLORSPACE_RGB; break;
        default: break;
    }
    // A page without samples still needs a description, so it becomes 100 by 100 in one 8-bit grey
    // channel. DCM_read_pixels fills such a page with an empty bitmap.
    const bool placeholder = r->samples_per_pixel == 0;
    const int64_t width = placeholder ? 100 : r->columns;
    const int64_t height = placeholder ? 100 : r->rows;
    // Palette colour deeper than a palette holds becomes 8-bit RGB.
    const bool palette_rgb = colorspace == PX_COLORSPACE_RGB && r->samples_per_pixel == 1;
    const int64_t channels = placeholder ? 1 : palette_rgb ? 3 : r->samples_per_pixel;
    const int64_t depth = placeholder || palette_rgb ? 8 : r->bits_stored;
    if (width <= 0 || height <= 0 || depth <= 0 || colorspace == 0)
        return static_cast<int32_t>(MED_ERR(22011, r->samples_per_pixel, r->bits_stored));
    if (p_DIB_info_create_equal_channels(out, width, height, colorspace, channels, depth) != 0 || !*out) {
        if (error_count() == 0) MED_ERR(22011, width, height);
        return error_count();
    }
    // The numerators of 0 mean no resolution. They stay in place unless both spacings are usable.
    PXResolution resolution{0, 1, 0, 1, 1};
    if (r->horizontal_spacing != 0 && r->vertical_spacing != 0) {
        // Spacings in millimetres give pixels per metre; a denominator that is not a positive
        // 32-bit value (a spacing a file may name) gives no resolution.
        const double scale = r->spacing_kind == 2 ? 100000.0 : 1.0;
        // A pixel spacing of 0.5 mm gives the denominator 50000, and 100000000 / 50000 is 2000
        // pixels per metre. An aspect ratio is not scaled, so a part below 1 truncates to 0 and
        // gives no resolution. The range is tested before the cast, as casting a double that does
        // not fit an int32_t is undefined.
        const double x = std::trunc(r->horizontal_spacing * scale), y = std::trunc(r->vertical_spacing * scale);
        if (x >= 1 && y >= 1 && x <= INT32_MAX && y <= INT32_MAX) {
            const int32_t numerator = r->spacing_kind == 2 ? 100000000 : 1000;
            resolution = {numerator, static_cast<int32_t>(x), numerator, static_cast<int32_t>(y),
                          r->spacing_kind == 2 ? 2 : 1};
        }
    }
    p_DIB_resolution_set(*out, &resolution);
    // Starts the palette as a grey ramp, entry 5 being {5, 5, 5}. DCM_filter_read calls
    // med_palette_fill on it before the pixels are read. The limit of 256 entries also keeps the
    // one-byte index from wrapping.
    if (colorspace == PX_COLORSPACE_INDEXED && depth <= 8) {
        p_DIB_palette_alloc(*out);
        // As many entries as the depth gives (2^depth; the size is in bytes).
        const int64_t entries = std::min<int64_t>(p_DIB_palette_size_get(*out) / 4, 256);
        if (PXRGBQuad* p = p_DIB_palette_pointer_get(*out)) {
            for (int64_t i = 0; i < entries; ++i) {
                const auto v = static_cast<uint8_t>(i);
                p[i] = PXRGBQuad{v, v, v, 0};
            }
        }
    }
    return error_count();
}

// Checks the page and its layout, then hands the work to the reader for that layout. The order of
// the tests matters: the later ones rely on the earlier ones having sent documents, placeholders
// and compressed data elsewhere.
int32_t DCM_read_pixels(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                        const dcm_image_params* r, PXDIB* info, uint32_t page) {
    const uint32_t ts_id = static_cast<uint32_t>(r->detection.ts_id);
    if (ts_id == DCM_TS_DOCUMENT) return DCM_read_document(io, ds, mem_tag, r, page);
    const uint32_t frames = DCM_DS_frames_get(ds);
    // Pages count from 1, and a data set that states no frames has one. Documents have left by
    // now, since their pages are not frames.
    if (page > (frames ? frames : 1)) return static_cast<int32_t>(MED_ERR(22060, page, frames));
    if (r->samples_per_pixel == 0) {
        p_IO_empty_DIB_create(io, info);
        return error_count();
    }
    // The raster is checked against the same bound as every reader's before a page is made (the
    // native layout has already been checked against the Pixel Data it reads).
    const int64_t row = p_IO_raster_size_get(info);
    // An unusable row size and a product that overflows both end as a negative number, so one test
    // below covers them.
    const int64_t bytes = row > 0 ? px_checked_mul(row, p_DIB_height_get(info)) : -1;
    if (bytes < 0 || bytes > PX_RASTER_BYTES_MAX)
        return static_cast<int32_t>(MED_ERR_TEXT(-2051, bytes, stream_length(io), "Can't read pixel data"));
    if (!native_syntax(ts_id)) {
        uint32_t codec = 0;
        if (DCM_TS_read_props(ts_id, nullptr, nullptr, nullptr, &codec) != 0) return error_count();
        // Encapsulated frames: the fragments of the page's frame to the codec's decoder.
        if (codec == DCM_CODEC_JPEG || codec == DCM_CODEC_JPEG2000 || codec == DCM_CODEC_RLE)
            return DCM_read_encapsulated(io, ds, mem_tag, controls, r, info, page, codec);
        return static_cast<int32_t>(MED_ERR_TEXT(-200, ts_id, 0, "Not implemented"));
    }
    // The shared colour samples lie between the brightness samples, and the reader called for
    // these two interpretations is not used for separate planes.
    if (r->samples_per_pixel == 3 && (r->photometric == 9 || r->photometric == 10) && r->planar_configuration == 1) {
        return static_cast<int32_t>(MED_ERR_TEXT(-2469, r->photometric, 0,
                                                 "Planar configuration is incompatible with such photometric "
                                                 "interpretation"));
    }
    if (r->samples_per_pixel != 1 && r->samples_per_pixel != 3)
        return static_cast<int32_t>(MED_ERR(22013, 0, r->photometric));
    // The irreversible and reversible colour transforms belong to JPEG 2000 data alone.
    if (r->samples_per_pixel == 3 && (r->photometric == 11 || r->photometric == 12))
        return static_cast<int32_t>(MED_ERR(22013, 0, r->photometric));
    // The bitmap is created only after the refusals above, so a layout that cannot be read leaves
    // no page begun. The native readers below then fill it.
    if (p_IO_DIB_create_ex(io, info) != 0 || error_count() != 0) return error_count();
    // Must come before the single-sample branch, which would read these palette indexes as grey
    // levels.
    if (r->samples_per_pixel == 1 && r->photometric == 3 && r->bits_stored > 8)
        return DCM_read_native_palette16(io, ds, mem_tag, controls, r, info, page);
    if (r->samples_per_pixel == 1) {
        return r->bits_stored == 1 ? DCM_read_native_1bit(io, ds, mem_tag, controls, r, info, page)
                                   : DCM_read_native_grey(io, ds, mem_tag, controls, r, info, page);
    }
    if (r->photometric == 9 || r->photometric == 10)
        return DCM_read_native_YBR422(io, ds, mem_tag, controls, r, info, page);
    return DCM_read_native_RGB(io, ds, mem_tag, controls, r, info, page);
}

// Tells whether the window and rescale are worked into the samples of a 32-bit grey page.
// after_pixels asks the same question to drop those elements, so both must give one answer. 32
// bits stored qualify, 16 stored in 32 do not.
bool DCM_read_burns_32(const dcm_image_params* r, const dcm_controls* controls) {
    return controls && controls->load_apply_lut_for_32g != 0 && r->samples_per_pixel == 1 && r->sample_width == 32 &&
           r->bits_stored > 16 && (r->photometric == 1 || r->photometric == 2);
}

// Hands the data set to the page by pointer. Once this has succeeded, DCM_filter_read no longer
// frees it.
int32_t DCM_read_page_attributes_set(IO_context* io, DCM_DS* ds, const dcm_image_params* r, PXDIB* info) {
    p_IO_attribute_set(io, PX_PAGE_ATTR_INFO_TYPE, kDicomFormat);
    p_IO_attribute_set(io, PX_PAGE_ATTR_INFO_MEM_TAG, DCM_DS_mem_tag_get(ds));
    p_IO_attribute_set(io, PX_PAGE_ATTR_INFO, static_cast<int64_t>(reinterpret_cast<intptr_t>(ds)));
    p_IO_attribute_set(io, PX_PAGE_ATTR_SIGNED, r->pixel_representation == 1 ? 1 : 0);
    PXResolution resolution{0, 1, 0, 1, 1};
    if (info) p_DIB_resolution_get(info, &resolution);
    // Passes the address of a local variable, which is good only until this function returns.
    p_IO_attribute_set(io, PX_PAGE_ATTR_RESOLUTION, static_cast<int64_t>(reinterpret_cast<intptr_t>(&resolution)));
    return error_count();
}

// ---- the file state ------------------------------------------------------------------------------

dcm_file_state* DCM_file_state_create() {
    // The state is allocated under a tag of its own and remembers it, so that
    // DCM_file_state_release can free it long after the call that made it has cleaned up its own
    // tag.
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* state = static_cast<dcm_file_state*>(p_KR_memm_alloc(tag, sizeof(dcm_file_state), __FILE__, __LINE__));
    if (!state) {
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    // Clearing leaves ds null, and filled_state_of reports such a state as holding nothing until
    // the page count stores a data set in it.
    std::memset(state, 0, sizeof(*state));
    state->size = DCM_FILE_STATE_SIZE;
    state->signature = DCM_FILE_STATE_SIGNATURE;
    state->mem_tag = tag;
    return state;
}

namespace {

dcm_file_state* state_of(fltrm_file_state* state) {
    // Size and signature are both compared before the block is used as this filter's own. Null or
    // a foreign block gives null, which callers treat as having no state.
    auto* s = reinterpret_cast<dcm_file_state*>(state);
    if (!s || s->size != DCM_FILE_STATE_SIZE || s->signature != DCM_FILE_STATE_SIGNATURE) return nullptr;
    return s;
}

dcm_file_state* filled_state_of(fltrm_file_state* state) {
    dcm_file_state* s = state_of(state);
    return s && s->ds ? s : nullptr;
}

const dcm_controls* controls_of(void* controls) {
    return controls ? static_cast<const dcm_controls*>(controls) : &kDcmControlDefaults;
}

// Removes the first match at the top level only; the same tag inside a sequence is left alone. It
// returns straight after the removal, because the indexes behind it have shifted.
void remove_top_level(DCM_DS* ds, uint32_t tag) {
    ElemList* list = DCM_DS_list_get(ds, 1);
    for (uint32_t i = 0; list && i < list->count; ++i) {
        if (list->entries[i].tag == tag && list->entries[i].level == 0) {
            DCM_list_move_index(list, i);
            DCM_list_remove_current(list);
            return;
        }
    }
}

// The data set after the page's samples were delivered: a burnt 32-bit page no longer has the
// window, rescale or sign it was burnt with, and the image pixel module describes the page as it
// was delivered (depth, channels, colours, sign).
void after_pixels(DCM_DS* ds, const dcm_controls* controls, dcm_image_params* record, PXDIB* info) {
    if (DCM_read_burns_32(record, controls)) {
        // Left in place, the window and rescale would be applied a second time to samples that
        // already carry them.
        for (uint32_t tag : {0x00281050u, 0x00281051u, 0x00281052u, 0x00281053u}) remove_top_level(ds, tag);
        record->pixel_representation = 0;
    }
    // A depth without a layout of its own (2 to 7, 17 to 31 bits) keeps the file's description.
    if (!DCM_bits_from_depth(p_DIB_bit_depth_get(info), nullptr)) return;
    DCM_DS_pixel_module_update(ds, info, nullptr);
    // The description carries no sign: the page's comes from the record.
    const uint16_t representation = record->pixel_representation == 1 ? 1 : 0;
    // Written after the pixel module update, so that the record's sign is the one that stands. The
    // start value of 99 is written as 0.
    iMED_DCM_DS_DE_insert(ds, 0x00280103u, DCM_VR_US, &representation, 2);
}

// The display contrast of a loaded 8-bit MONOCHROME page, which works on the image itself: the
// file's window or VOI LUT, else, with LOAD_USE_AUTO_WL_FOR_8G, the window of the page's range.
// Deeper pages get theirs while their samples are read (the 16-bit table, the 32-bit burn).
void grey8_contrast_apply(IO_context* io, const dcm_image_params* r, const dcm_controls* controls, PXDIB* info) {
    // Samples of 2 to 7 bits sit in bytes and take the same 8-bit table.
    const int64_t depth = p_DIB_bit_depth_get(info);
    // Limited to grey pages of 2 to 8 bits. One-bit pages have no range to window, and photometric
    // codes other than 1 and 2 are not MONOCHROME.
    if (r->samples_per_pixel != 1 || (r->photometric != 1 && r->photometric != 2) || depth < 2 || depth > 8) return;
    HIORRA image = DCM_load_image_of(io);
    // If the load's image does not have the depth the page was described with, it is left as it
    // is.
    if (!image || p_ORb_bit_depth_get(image) != depth) return;
    med_voi_apply(image, nullptr, controls->load_use_auto_wl_for_8g != 0, false, nullptr);
}

}  // namespace

int32_t DCM_file_state_release(fltrm_file_state* state) {
    dcm_file_state* s = state_of(state);
    // A null or foreign state counts as released, with no error.
    if (!s) return 0;
    if (s->ds) DCM_DS_free(s->ds);
    // The data set goes first, while the pointer to it can still be read. The last call frees the
    // block that holds the state itself, so s must not be used after it.
    s->ds = nullptr;
    s->signature = 0;
    p_KR_memm_free_all(s->mem_tag, __FILE__, __LINE__);
    return 0;
}

// The component binds no such name at init: the core's function is found by name here.
HIORRA DCM_load_image_of(IO_context* io) {
    // Null means that the core offers no such function or has no image for this stream, and
    // grey8_contrast_apply then leaves out the contrast.
    comm_direct_fn direct = nullptr;
    if (!p_iPX_comm_entry_request || p_iPX_comm_entry_request("CORE.IO_load_image_get", &direct) != 0 || !direct)
        return nullptr;
    return static_cast<HIORRA>(reinterpret_cast<void* (*)(IO_context*)>(direct)(io));
}

// ---- the filter ----------------------------------------------------------------------------------

int32_t DCM_filter_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                               fltrm_file_state* state) {
    // Cleared before anything can fail, since the cleanup at the end deletes whatever *info holds.
    if (info) *info = nullptr;
    const int64_t kept = p_IO_tell(io);
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    dcm_image_params record;
    DCM_image_params_init(&record);
    DCM_DS* own = nullptr;
    DCM_DS* ds = nullptr;
    bool waveform_refused = false;
    // With a state filled by the page count, the file is not parsed again. The data set is only
    // borrowed then: own stays null, so the state's copy is not freed here.
    if (dcm_file_state* s = filled_state_of(state)) {
        ds = s->ds;
        record = s->params;
    } else {
        own = ds = DCM_DS_new();
        if (!ds) {
            MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
        } else {
            DCM_read_data_set(io, ds, tag, &record, controls_of(controls));
        }
    }
    if (error_count() == 0) {
        const uint32_t ts_id = static_cast<uint32_t>(record.detection.ts_id);
        const uint32_t page_asked = page > 0 ? static_cast<uint32_t>(page) : 1;
        if (ts_id == DCM_TS_DOCUMENT) {
            // The document's own filter describes its pages.
            if (p_iPX_comm_comp_check("PDF") == 1)
                DCM_read_document_header(io, info, &record, page_asked, compression);
            else
                MED_ERR_TEXT(-3700, 0, 0, "PDF component is required to decode this image");
        } else if (record.bits_allocated == 0 && DCM_waveform_items(ds) >= 0) {
            // The size of the drawing the read makes; a page past the items ends the read at once.
            DCM_waveform_DIB_info_make(ds, page_asked, info);
            // A refused waveform page keeps the error it recorded; the general "Can't read header"
            // is added for other failures only.
            waveform_refused = error_count() != 0;
        } else if (DCM_read_DIB_info_make(&record, info, page_asked) == 0) {
            uint32_t codec = 0;
            // A syntax that cannot be written may still be read. When the pixel data is kept as an
            // element, the error of the write lookup is cleared and the codec is taken from the
            // read lookup instead.
            if (DCM_TS_write_props(ts_id, nullptr, nullptr, nullptr, &codec) != 0 &&
                controls_of(controls)->load_save_pixdata_tag) {
                p_KR_error_clear();
                DCM_TS_read_props(ts_id, nullptr, nullptr, nullptr, &codec);
            }
            if (compression) *compression = static_cast<int32_t>(codec);
        }
    }
    if (own) DCM_DS_free(own);
    // On failure the caller gets no description, and the stream is back where it stood, so another
    // attempt can start from the same place.
    if (error_count() != 0) {
        if (info && *info) {
            p_DIB_info_delete(*info);
            *info = nullptr;
        }
        if (!waveform_refused) MED_ERR_TEXT(-2052, 0, 0, "Can't read header");
        p_IO_seek(io, kept < 0 ? 0 : kept, 0);
    }
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    return error_count();
}

int32_t DCM_filter_read(IO_context* io, void* controls_block, int32_t page_asked, int32_t, fltrm_file_state* state) {
    const dcm_controls* controls = controls_of(controls_block);
    // Page 1 also stands for no choice, and so gives way to the page number in the controls. Asked
    // for 1 with 5 in the controls reads page 5, asked for 3 reads 3, and 0 or less reads 1.
    const uint32_t page =
        static_cast<uint32_t>(page_asked == 1 ? (controls->load_page_number > 0 ? controls->load_page_number : 1)
                                              : (page_asked > 0 ? page_asked : 1));
    const int64_t kept = p_IO_tell(io);
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    dcm_image_params record;
    DCM_image_params_init(&record);
    DCM_DS* ds = nullptr;
    if (dcm_file_state* s = filled_state_of(state)) {
        // The page takes its data set along and after_pixels changes it, so the state keeps its
        // own and each page gets a duplicate.
        ds = DCM_DS_duplicate(s->ds);
        record = s->params;
        if (!ds) MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    } else {
        ds = DCM_DS_new();
        if (!ds) {
            MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
        } else {
            DCM_read_data_set(io, ds, tag, &record, controls);
        }
    }
    // With a file state nothing has been read from this stream yet, so its byte order has to be
    // set from the syntax before samples are read.
    if (error_count() == 0 && native_syntax(static_cast<uint32_t>(record.detection.ts_id))) {
        uint32_t big_endian = 0;
        DCM_TS_write_props(static_cast<uint32_t>(record.detection.ts_id), nullptr, &big_endian, nullptr, nullptr);
        p_IO_byte_order_set(io, big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    }
    // A waveform object is drawn as a vector page in place of pixels.
    bool waveform = false;
    // No bits allocated means no pixels to read. Embedded documents have none either and are kept
    // out, as they go through DCM_read_pixels.
    if (error_count() == 0 && record.bits_allocated == 0 &&
        record.detection.ts_id != static_cast<int32_t>(DCM_TS_DOCUMENT))
        waveform = DCM_read_waveform(io, controls, filled_state_of(state), ds, page) == 1;
    PXDIB* info = nullptr;
    if (!waveform) {
        // The order is fixed: the description first, then its palette, then the pixels that are
        // read by it, and last the data set brought into line with them. The placeholder skips
        // that last step, having no samples to describe.
        if (error_count() == 0) DCM_read_DIB_info_make(&record, &info, page);
        if (error_count() == 0 && info) med_palette_fill(ds, &record, info);
        if (error_count() == 0) DCM_read_pixels(io, ds, tag, controls, &record, info, page);
        if (error_count() == 0 && info && record.samples_per_pixel != 0) after_pixels(ds, controls, &record, info);
    }
    // Tells who owns the data set. Until it is set, this function frees ds; afterwards the page
    // has it, even if the contrast step below records an error.
    bool handed = false;
    if (error_count() == 0) {
        if (DCM_read_page_attributes_set(io, ds, &record, info) == 0) handed = true;
    }
    // Runs after the attributes are set, because med_voi_apply is given the image alone and no
    // data set.
    if (handed && info && !waveform) grey8_contrast_apply(io, &record, controls, info);
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    if (error_count() != 0) p_IO_seek(io, kept < 0 ? 0 : kept, 0);
    if (!handed && ds) DCM_DS_free(ds);
    if (info) p_DIB_info_delete(info);
    return error_count();
}

// Counts the pages and, given a slot, keeps the parsed data set there so that the header read and
// the page reads need not parse the file again.
int32_t DCM_filter_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** slot) {
    if (pages) *pages = 0;
    dcm_detect_info probe{};
    // A stream that is not DICOM returns 0 with a count of 0, and neither the slot nor a data set
    // is touched.
    if (!DCM_detect(io, nullptr, 0, &probe)) return 0;
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    dcm_image_params record;
    DCM_image_params_init(&record);
    DCM_DS* ds = DCM_DS_new();
    if (!ds) {
        MED_ERR_TEXT(-1000, 0, 0, "Global memory has been depleted");
    } else {
        DCM_read_data_set(io, ds, tag, &record, controls_of(controls));
    }
    if (error_count() == 0) {
        const uint32_t frames = DCM_DS_frames_get(ds);
        if (pages) *pages = frames ? frames : 1;
        if (record.detection.ts_id == static_cast<int32_t>(DCM_TS_DOCUMENT))
            DCM_read_document_page_count(io, &record, pages);
    }
    // A waveform object has a page per multiplex group and keeps no file state.
    if (const int64_t groups = error_count() == 0 ? DCM_waveform_items(ds) : -1; groups >= 0) {
        // The count may be 0. Having no file state, the later calls parse a waveform object
        // afresh, so the data set is freed here.
        if (pages) *pages = static_cast<uint32_t>(groups);
        DCM_DS_free(ds);
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return error_count();
    }
    if (slot) {
        // A valid state from an earlier call is used again; otherwise a new one takes its place in
        // the slot, or null if memory ran out.
        dcm_file_state* s = state_of(*slot);
        if (!s) {
            s = DCM_file_state_create();
            if (!s) MED_ERR_TEXT(-1000, 0, DCM_FILE_STATE_SIZE, "Global memory has been depleted");
            *slot = reinterpret_cast<fltrm_file_state*>(s);
        }
        // Only a complete read is stored. After an error a new state stays in the slot without a
        // data set, and readers fall back to parsing the file.
        if (s && error_count() == 0) {
            if (s->ds) DCM_DS_free(s->ds);
            s->ds = ds;
            s->params = record;
            // The state owns the data set from here on; without this line the cleanup below would
            // free it under the state.
            ds = nullptr;
        }
    }
    if (ds) DCM_DS_free(ds);
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    return error_count();
}

}  // namespace med

namespace med {

namespace {

// A local copy of the DICOM filter's controls with the syntax and page asked for; null when it
// cannot be made (recorded).
void* load_controls(uint32_t syntax, uint32_t page) {
    // The caller owns the block and deletes it after the load. When a value cannot be set, it is
    // deleted here, so a half-filled copy is never returned.
    void* block = nullptr;
    if (p_ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, kDicomFormat, &block) != 0 || !block) return nullptr;
    if (p_ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, kDicomFormat, "LOAD_SYNTAX", syntax, 4, block) != 0 ||
        p_ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, kDicomFormat, "LOAD_PAGENUMBER", page, 4, block) != 0) {
        p_ORb_fltrm_local_ctrl_delete(block);
        return nullptr;
    }
    return block;
}

// Whether the named file holds DICOM, told by the filter's own detection on a stream of the
// instance's default context.
bool file_is_dicom(const char* name) {
    IO_context io{};
    if (!name || p_IO_inst_lookup(&io) != 0) return false;
    bool accepted = false;
    if (p_IO_open(&io, name, OS_ACCESS_READ) >= 0) {
        accepted = DCM_filter_detect(&io, nullptr, 0) == 1;
        p_IO_close(&io);
    }
    // Pairs with the lookup, not with the open, so it is needed even when the file could not be
    // opened. Closing comes before it.
    p_IO_inst_cleanup(&io);
    return accepted;
}

}  // namespace

// The format is named (48) rather than detected, so no other format's detection is switched
// off: loads running at the same time keep theirs.
int32_t DCM_load_file(const char* name, HIORRA* out, uint32_t syntax, uint32_t page) {
    // The result of this function is the error count, so errors left from earlier calls must not
    // be counted in it.
    p_KR_error_clear();
    if (out) *out = nullptr;
    if (!file_is_dicom(name)) {
        // Drops whatever the detection recorded, leaving the caller the one error about the
        // format.
        p_KR_error_clear();
        MED_ERR_TEXT(-2010, 0, 0, "Could not detect the format of this file");
        return error_count();
    }
    void* controls = load_controls(syntax, page);
    // Without controls nothing is loaded: *out stays null and the error recorded while making them
    // is returned.
    if (controls) {
        p_iPX_load_file_param(kDicomFormat, name, 1, out, nullptr, controls);
        p_ORb_fltrm_local_ctrl_delete(controls);
    }
    return error_count();
}

// Unlike DCM_load_file this makes no detection of its own beforehand; a stream that is not DICOM
// is left to the load itself to refuse.
int32_t DCM_load_FD(int64_t handle, uint32_t offset, HIORRA* out, uint32_t syntax, int32_t page) {
    p_KR_error_clear();
    if (out) *out = nullptr;
    // A page of 0 or less becomes 1 in the controls, while the load call below is still given the
    // number as it came.
    void* controls = load_controls(syntax, page > 0 ? static_cast<uint32_t>(page) : 1);
    if (controls) {
        p_iPX_load_FD_param(kDicomFormat, handle, offset, page, 0, out, nullptr, controls, nullptr);
        p_ORb_fltrm_local_ctrl_delete(controls);
    }
    return error_count();
}

}  // namespace med
