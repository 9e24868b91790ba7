/*
 * Writes an image page as a new DICOM object, or adds it as a further frame to the object a stream
 * already holds. DCM_filter_write settles the transfer syntax, has the raster converted and calls
 * write_object, which counts the frames present and turns to write_new_object or append_frame.
 * Pixels then leave through DCM_write_native or, for encapsulated syntaxes, DCM_write_fragment.
 * The steps share the global error record: most go ahead while error_count() is 0 and return that
 * count, so an error left over from earlier work stops a write.
 */
#include "dcm_write.h"

#include <cstdio>
#include <cstring>

#include "dcm_read.h"
#include "encoding.h"
#include "file_header.h"
#include "image_dataset.h"
#include "med_color.h"
#include "med_core.h"
#include "rle_encode.h"
#include "tagutils.h"

namespace med {

namespace {

// The error count once a record has been made.
int32_t count_after(int64_t) { return error_count(); }

// Tags are held as group << 16 | element, the form get_tag returns, so (7FE0,0010) is 0x7FE00010.
constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr uint32_t kNumberOfFrames = 0x00280008u;
constexpr uint32_t kPlanarConfiguration = 0x00280006u;
constexpr uint32_t kPhotometric = 0x00280004u;
constexpr uint32_t kSmallest = 0x00280106u;
constexpr uint32_t kLargest = 0x00280107u;
constexpr uint32_t kRescaleIntercept = 0x00281052u;
constexpr uint32_t kRescaleSlope = 0x00281053u;
constexpr uint32_t kModalityLutSequence = 0x00283000u;
constexpr uint32_t kMetaVersion = 0x00020001u;
constexpr uint32_t kTransferSyntaxUid = 0x00020010u;
constexpr uint32_t kJpegFormat = 21;
constexpr int32_t kRleSyntax = 522;
constexpr uint32_t kJpeg2000Format = 100;
constexpr const char* kCantWrite = "Can't write file";
constexpr const char* kNoMemory = "Global memory has been depleted";
constexpr const char* kBadFormat = "Invalid image format";

// Bytes to the stream; a short write records -2393 once.
bool put(IO_context* io, const void* bytes, int64_t count) {
    // Nothing to write counts as success. On a short write the code is recorded just when the
    // record is still empty, so that the first cause stays the one reported.
    if (count <= 0) return true;
    if (p_IO_write(io, bytes, static_cast<int32_t>(count)) == count) return true;
    if (error_count() == 0) MED_ERR_TEXT(-2393, p_IO_tell(io), count, kCantWrite);
    return false;
}
// Places the bytes one by one, so neither the host's byte order nor the alignment of the target
// matters: 0x7FE0 becomes E0 7F in little-endian and 7F E0 in big-endian order.
void set16(uint8_t* at, uint32_t v, bool big) {
    at[big ? 1 : 0] = static_cast<uint8_t>(v);
    at[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
}
// For big-endian order the lowest byte goes to at[3] and the highest to at[0]; little-endian is
// the other way round. get32 is the inverse.
void set32(uint8_t* at, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) at[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{at[big ? 3 - i : i]} << (8 * i);
    return v;
}
// A tag is two 16-bit numbers, each swapped by itself. The little-endian bytes E0 7F 10 00 give
// 0x7FE00010, whereas get32 would read them as 0x00107FE0.
uint32_t get_tag(const uint8_t* at, bool big) {
    const uint32_t g = big ? (uint32_t{at[0]} << 8 | at[1]) : (uint32_t{at[1]} << 8 | at[0]);
    const uint32_t e = big ? (uint32_t{at[2]} << 8 | at[3]) : (uint32_t{at[3]} << 8 | at[2]);
    return g << 16 | e;
}

// Little-endian is the answer if the query leaves order as it was.
bool big_order(IO_context* io) {
    uint32_t order = IO_BYTE_ORDER_II;
    p_IO_byte_order_get(io, &order);
    return order == IO_BYTE_ORDER_MM;
}

// Among the syntax ids, 2 to 4 are treated as uncompressed: they accept 32-bit grey and palettes,
// and their colour goes out pixel by pixel.
bool native_syntax(int32_t ts) { return ts >= 2 && ts <= 4; }

// An allocation under a tag, freed with the scope.
class buffer {
public:
    // data() stays null for a size of 0 or less and for a failed allocation, so a user has to test
    // it before writing to it.
    buffer(uint32_t tag, int64_t size) : tag_(tag) {
        if (size > 0)
            data_ = static_cast<uint8_t*>(p_KR_memm_alloc(tag, static_cast<uint64_t>(size), __FILE__, __LINE__));
    }
    // Frees under the tag it was allocated with. This has to happen before the tag's memory is
    // released as a whole, which is why DCM_write_native keeps its buffer in an inner block.
    ~buffer() {
        if (data_) p_KR_memm_free(tag_, data_, __FILE__, __LINE__);
    }
    // A copy would free the same memory a second time.
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint32_t tag_;
    uint8_t* data_ = nullptr;
};

// A local copy of a filter's controls, deleted with the scope.
class local_controls {
public:
    // A failed creation leaves block_ null. set and get_value then return false and the destructor
    // does nothing, so callers may chain calls and check once.
    explicit local_controls(uint32_t format) : format_(format) {
        if (p_ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, format, &block_) != 0) block_ = nullptr;
    }
    ~local_controls() {
        if (block_) p_ORb_fltrm_local_ctrl_delete(block_);
    }
    local_controls(const local_controls&) = delete;
    local_controls& operator=(const local_controls&) = delete;
    void* get() const { return block_; }
    // size is the width of the control's value in bytes. Four is the usual one, but WAVELET_FILTER
    // is passed with 8.
    bool set(const char* name, uint64_t value, uint32_t size = 4) {
        return block_ && p_ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, format_, name, value, size, block_) == 0;
    }
    bool get_value(const char* name, void* out, int64_t size) {
        int32_t type = 0, got = 0;
        return block_ &&
               p_ORb_fltrm_local_ctrl_get(FLTRM_KIND_FORMAT, format_, name, 0, &type, &got, out, size, block_) == 0;
    }

private:
    uint32_t format_;
    void* block_ = nullptr;
};

// The layouts the syntax accepts, handed to the core's conversion.
int32_t layouts_choose(const PXDIB* source, void* params, int32_t, PXRasterFormatConverter** out) {
    // Called back from p_IO_DIB_convert_get with the controls of this write as params. save_syntax
    // must therefore be settled before the conversion starts. A null converter together with a
    // recorded error refuses the image.
    const int32_t ts = static_cast<const dcm_controls*>(params)->save_syntax;
    const bool lossy = ts == 5 || ts == 6;
    const bool grey12 = ts != 9996;
    const bool grey16 = !lossy && ts != 9996;
    // RLE keeps 32-bit grey in four segments a sample; the JPEG syntaxes hold 16 bits at most,
    // and a deeper grey image is refused rather than cut to its high 16 bits.
    const bool grey32 = native_syntax(ts) || ts == kRleSyntax;
    // Checked before the list is built, since the core would otherwise pick the nearest layout on
    // offer. A 32-bit grey image thus passes for syntaxes 2 to 4 and RLE and gives -2112 for the
    // others.
    if (!grey32 && p_DIB_channel_count_get(source) == 1 && p_DIB_channel_depth_get(source, 0) > 16) {
        *out = nullptr;
        return count_after(
            MED_ERR_TEXT(-2112, p_DIB_bit_depth_get(source), ts, "Invalid bitcount (depth) for this format"));
    }
    // Palette images are left out for the lossy syntaxes: a sample changed by the coding would be
    // another index and so a quite different colour.
    const bool indexed = native_syntax(ts) || !(lossy || ts == 9996 || ts == 158);
    // At most 12 entries are filled: 8-bit grey, eight depths from 9 to 16, 32-bit grey, the
    // palette layout and the 8-bit layout of kind 1.
    PixStruct* list[16] = {};
    int32_t n = 0;
    list[n++] = p_ORb_PixStruct_create(2, 8);
    for (int64_t d = 9; d <= 16; ++d) {
        // For syntax 5 or 6 the depths 9 to 12 go in and 13 to 16 do not. For 12 all eight go in,
        // and for 9996 none.
        if ((d <= 12 && grey12) || (d > 12 && grey16)) list[n++] = p_ORb_PixStruct_create(2, d);
    }
    if (grey32) list[n++] = p_ORb_PixStruct_create(2, 32);
    if (indexed) list[n++] = p_ORb_PixStruct_create(3, 8);
    list[n++] = p_ORb_PixStruct_create(1, 8);
    // If one description could not be made, no converter is asked for: a shorter list might lead
    // to a conversion that loses depth.
    bool made = true;
    for (int32_t i = 0; i < n; ++i) made = made && list[i] != nullptr;
    *out = made ? p_ORb_FC_GetConversionParamsForSaving(source, list, n) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
        if (list[i]) p_ORb_PixStruct_delete(list[i]);
    }
    if (!*out && error_count() == 0)
        MED_ERR_TEXT(-2112, p_DIB_bit_depth_get(source), 0, "Invalid bitcount (depth) for this format");
    return error_count();
}

// Accepts a state by its size, its signature and the presence of a data set. With null the callers
// fall back on reading the object from the stream.
dcm_file_state* valid_state(fltrm_file_state* state) {
    auto* s = reinterpret_cast<dcm_file_state*>(state);
    if (!s || s->size != DCM_FILE_STATE_SIZE || s->signature != DCM_FILE_STATE_SIGNATURE || !s->ds) return nullptr;
    return s;
}

// Every top-level element of tag removed.
void remove_everywhere(ElemList* list, uint32_t tag, bool top_level_only) {
    // Runs from the end, so that removing an entry does not shift those still to be looked at, and
    // compares i with the count again because removals shrink the list. With top_level_only false,
    // elements inside sequence items go as well.
    for (uint32_t i = list->count; i-- > 0;) {
        if (i < list->count && list->entries[i].tag == tag && (!top_level_only || list->entries[i].level == 0)) {
            DCM_list_move_index(list, i);
            DCM_list_remove_current(list);
        }
    }
}

// Looks at entries of every level, so an element nested in a sequence item counts too.
bool has_element(const ElemList* list, uint32_t tag) {
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].tag == tag) return true;
    }
    return false;
}

// The smallest and largest sample of the converted grey rows.
bool grey_range(IO_context* io, const PXDIB* info, int64_t* low, int64_t* high) {
    // Works on the converted rows, so the values found are those the file will hold. low and high
    // have a meaning just when the result is true.
    const int64_t width = p_DIB_width_get(info), height = p_DIB_height_get(info);
    const int64_t depth = p_DIB_bit_depth_get(info);
    int32_t is_signed = 0;
    p_DIB_is_signed_get(info, &is_signed);
    bool any = false;
    for (int64_t y = 0; y < height; ++y) {
        void* row = nullptr;
        // A row that cannot be fetched ends the search, and the caller then leaves both elements
        // as they are.
        if (p_IO_raster_convert_get(io, y, &row) != 0 || !row) return false;
        const auto* b = static_cast<const uint8_t*>(row);
        for (int64_t x = 0; x < width; ++x) {
            int64_t v = 0;
            if (depth <= 8) {
                v = b[x];
            } else if (depth <= 16) {
                uint16_t w;
                std::memcpy(&w, b + 2 * x, 2);
                // The bits 0xFFFE are -2 in a signed image and 65534 in an unsigned one, which
                // decides whether they are the smallest or the largest value.
                v = is_signed ? int64_t{static_cast<int16_t>(w)} : int64_t{w};
            } else {
                uint32_t w;
                std::memcpy(&w, b + 4 * x, 4);
                v = is_signed ? int64_t{static_cast<int32_t>(w)} : int64_t{w};
            }
            // The first sample sets both ends whatever they held before, so no starting limits are
            // needed.
            if (!any || v < *low) *low = v;
            if (!any || v > *high) *high = v;
            any = true;
        }
    }
    // False for an image without pixels, where there is no smallest or largest value.
    return any;
}

// Brings the pixel-related elements of copy into line with the raster that will be written. It
// changes copy, while image_ds serves for looking things up. It has to run before the data set is
// written, as nothing here reaches the stream by itself.
int32_t write_pixel_values(IO_context* io, const dcm_controls* c, const PXDIB* info, DCM_DS* copy, DCM_DS* image_ds) {
    const int32_t colorspace = p_DIB_colorspace_get(info) & 0xFF;
    const int64_t depth = p_DIB_bit_depth_get(info);
    if (colorspace != 1) {
        int64_t low = 0, high = 0;
        if ((c->save_smallest || c->save_largest) && grey_range(io, info, &low, &high)) {
            // Samples of more than 16 bits need the 4-byte UL, the others fit the 2-byte US. The
            // VR, the size and the variable passed have to agree, so all three follow from wide.
            const bool wide = depth > 16;
            const uint16_t vr = wide ? DCM_VR_UL : DCM_VR_US;
            const uint32_t size = wide ? 4 : 2;
            const uint32_t l32 = static_cast<uint32_t>(low), h32 = static_cast<uint32_t>(high);
            const uint16_t l16 = static_cast<uint16_t>(low), h16 = static_cast<uint16_t>(high);
            if (c->save_smallest &&
                iMED_DCM_DS_DE_insert(copy, kSmallest, vr, wide ? static_cast<const void*>(&l32) : &l16, size) != 0)
                return error_count();
            if (c->save_largest &&
                iMED_DCM_DS_DE_insert(copy, kLargest, vr, wide ? static_cast<const void*>(&h32) : &h16, size) != 0)
                return error_count();
        }
        // A Modality LUT and the rescale pair are alternatives in DICOM. Where the image's data
        // set has the LUT, intercept and slope are taken out of the copy at every level, so that a
        // reader does not meet both.
        if (depth <= 16 && has_element(&image_ds->main, kModalityLutSequence)) {
            remove_everywhere(&copy->main, kRescaleIntercept, false);
            remove_everywhere(&copy->main, kRescaleSlope, false);
        }
    }
    // With LOAD_SAVE_PIXDATA_TAG the data set's own Pixel Data goes out, so its pixel module must
    // stay the one that describes it.
    if (!p_IO_DIB_is_empty(io) && !c->load_save_pixdata_tag) {
        if (DCM_DS_pixel_module_update(copy, info, c) != 0) return error_count();
        DCM_DS_palette_store(copy, info);
        // Native colour rows are always written pixel by pixel, whatever SAVE_PLANARCONFIG asked.
        if (native_syntax(c->save_syntax) && copy->samples_per_pixel == 3) {
            const uint16_t zero = 0;
            iMED_DCM_DS_DE_insert(copy, kPlanarConfiguration, DCM_VR_US, &zero, 2);
        }
        // The stored frame goes out: its photometric describes it.
        if (copy->stored_photometric != 0) {
            char name[32] = {};
            DCM_util_photometric_name_get(copy->stored_photometric, name, sizeof(name) - 1);
            uint32_t length = static_cast<uint32_t>(std::strlen(name));
            // DICOM values have an even length, and text of this VR is padded with a space: "RGB"
            // goes out as the four bytes "RGB ". The size passed above leaves room for the text's
            // closing zero.
            if (length & 1u) name[length++] = ' ';
            if (iMED_DCM_DS_DE_insert(copy, kPhotometric, DCM_VR_CS, name, length) != 0) return error_count();
            DCM_DS_photometric_set(copy, copy->stored_photometric);
        }
    }
    return error_count();
}

// Whether the page goes out as the frame it was read from: the image's data set keeps that frame
// and the rows the page holds are still the ones it was given.
bool stored_frame_fits(IO_context* io, const DCM_DS* ds, const PXDIB* info) {
    // The cheap comparisons come first: without a stored frame, or with another size or depth, no
    // row has to be converted. Only 24-bit rows are compared, which is why a row is 3 ×
    // stored_width bytes below.
    if (!ds->stored_frame || p_IO_DIB_is_empty(io) || p_DIB_bit_depth_get(info) != 24 ||
        p_DIB_width_get(info) != ds->stored_width || p_DIB_height_get(info) != ds->stored_height)
        return false;
    // Each row's hash goes into the next, so the order of the rows counts as well as their
    // content. One changed pixel makes the result differ from stored_rows_hash, and the page is
    // then written from its rows.
    uint64_t hash = 0;
    for (int64_t y = 0; y < ds->stored_height; ++y) {
        void* converted = nullptr;
        if (p_IO_raster_convert_get(io, y, &converted) != 0 || !converted) return false;
        hash = DCM_rows_hash(hash, static_cast<const uint8_t*>(converted), 3 * ds->stored_width);
    }
    return hash == ds->stored_rows_hash;
}

// The Pixel Data element's header with the given value length.
int32_t pixel_header_put(IO_context* io, uint16_t vr, uint32_t length, bool explicit_vr) {
    // Explicit VR takes 12 bytes: tag 4, VR code 2, two zero bytes, length 4. Implicit VR takes 8:
    // tag 4, length 4. append_frame relies on these two sizes to step back from the pixels to the
    // header.
    const bool big = big_order(io);
    uint8_t header[12];
    set16(header, 0x7FE0, big);
    set16(header + 2, 0x0010, big);
    int32_t n = 8;
    if (explicit_vr) {
        const dcm_vr_row& row = DCM_util_VR_row(vr);
        header[4] = static_cast<uint8_t>(row.code[0]);
        header[5] = static_cast<uint8_t>(row.code[1]);
        header[6] = header[7] = 0;
        set32(header + 8, length, big);
        n = 12;
    } else {
        set32(header + 4, length, big);
    }
    put(io, header, n);
    return error_count();
}

// Bytes of one row of the converted raster as DICOM stores it; 0 for a depth without a layout.
int64_t row_bytes(const PXDIB* info) {
    // Depths of 9 to 16 bits take two bytes a sample, so 512 samples of 12 bits make 1024 bytes.
    // Callers treat the 0 for other depths, such as 1 bit, as an error.
    const int64_t depth = p_DIB_bit_depth_get(info), width = p_DIB_width_get(info);
    if (depth == 8) return width;
    if (depth >= 9 && depth <= 16) return 2 * width;
    if (depth == 24) return 3 * width;
    if (depth == 32) return 4 * width;
    return 0;
}

// The (7FE0,0000) element written just before the Pixel Data header at header, if any, set to the
// bytes from header to end.
void pixel_group_length_patch(IO_context* io, int64_t header, int64_t end, bool explicit_vr) {
    // The group length element is 12 bytes long in both forms: tag 4, VR and short length 4, value
    // 4, or tag 4, length 4, value 4. It therefore starts at header - 12 with its value at header
    // - 4. A header nearer to the start has no room for one in front.
    if (header < 12) return;
    const bool big = big_order(io);
    uint8_t before[12] = {};
    // The stream is put back here on every way out, so the caller can go on from where it was.
    const int64_t here = p_IO_tell(io);
    if (p_IO_seek(io, header - 12, 0) < 0 || p_IO_read(io, before, 12) != 12) {
        p_IO_seek(io, here, 0);
        return;
    }
    // The 12 bytes may belong to some other element. Unless the tag fits and the form is that of a
    // 4-byte value, they are left untouched.
    const bool shaped = get_tag(before, big) == 0x7FE00000u &&
                        (explicit_vr ? before[4] == 'U' && before[5] == 'L' : get32(before + 4, big) == 4);
    if (shaped && end - header <= 0xFFFFFFFFll) {
        uint8_t value[4];
        set32(value, static_cast<uint32_t>(end - header), big);
        if (p_IO_seek(io, header - 4, 0) >= 0) put(io, value, 4);
    }
    p_IO_seek(io, here, 0);
}

int32_t write_encapsulated_start(IO_context* io) {
    // Pixel Data OB of undefined length, then an empty Basic Offset Table.
    const uint8_t header[20] = {0xE0, 0x7F, 0x10, 0x00, 'O',  'B',  0,    0,    0xFF, 0xFF,
                                0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00};
    // The bytes are spelled out in little-endian order because encapsulated pixel data has no
    // other form in DICOM: the Pixel Data tag with undefined length, then an item of length 0. The
    // frame's own item follows from DCM_write_fragment.
    put(io, header, sizeof(header));
    return error_count();
}

// Writes a complete object with one frame: Part 10 header if asked for, data set, then pixel data.
// The elements are changed in a duplicate, so saving leaves the image's own data set as it was.
int32_t write_new_object(IO_context* io, uint32_t tag, dcm_controls* c, const PXDIB* info, DCM_DS* ds,
                         uint32_t explicit_vr, uint32_t big_endian, uint32_t encapsulated) {
    if (c->save_as_part10 && DCM_write_part10_header(io, ds, static_cast<uint32_t>(c->save_syntax), tag) != 0)
        return error_count();
    // Has to come after the Part 10 header, which switches the stream to little-endian, and before
    // the data set, whose syntax may be big-endian.
    p_IO_byte_order_set(io, big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    DCM_DS* copy = DCM_DS_duplicate(ds);
    if (!copy) return count_after(MED_ERR_TEXT(-1000, 0, 0, kNoMemory));
    // Pixel data from the image's own rows unless the caller asked for the data set's element.
    const bool own_pixels = c->load_save_pixdata_tag == 0;
    // Decided before the data set is written, because the photometric that goes into it depends on
    // whether the stored frame or the converted rows will follow.
    const bool stored = own_pixels && !encapsulated && stored_frame_fits(io, ds, info);
    if (stored) copy->stored_photometric = ds->stored_photometric;
    // The pixel module update works on the copy before the data set goes out.
    DCM_write_data_set(io, c, info, copy);
    // Without own pixels the Pixel Data element has already gone out with the data set, and a
    // second one must not follow.
    if (error_count() == 0 && own_pixels) {
        // Remembers where the Pixel Data element begins: for an encapsulated frame the group
        // length can be filled in once the compressed size is known.
        const int64_t header = p_IO_tell(io);
        if (encapsulated) {
            if (write_encapsulated_start(io) == 0) DCM_write_fragment(io, copy, tag, c, info);
            if (error_count() == 0 && c->save_group_lengths)
                pixel_group_length_patch(io, header, p_IO_tell(io), explicit_vr != 0);
        } else {
            uint16_t vr = DCM_VR_NONE;
            ElemList* list = &copy->main;
            for (uint32_t i = 0; i < list->count; ++i) {
                if (list->entries[i].tag == kPixelData && list->entries[i].level == 0) vr = list->entries[i].vr;
            }
            // Keeps the VR of the data set's own top-level Pixel Data if it is OB or OW. Otherwise
            // samples of more than 8 bits make it OW and smaller ones OB.
            if (vr != DCM_VR_OB && vr != DCM_VR_OW) vr = p_DIB_bits_per_channel_get(info) > 8 ? DCM_VR_OW : DCM_VR_OB;
            if (stored) {
                // An odd frame is padded to an even length: 999 bytes are announced as 1000 and
                // followed by one zero.
                const int64_t size = ds->stored_frame_size;
                const uint8_t pad = 0;
                if (pixel_header_put(io, vr, static_cast<uint32_t>(size + (size & 1)), explicit_vr != 0) == 0 &&
                    put(io, ds->stored_frame, size) && (size & 1))
                    put(io, &pad, 1);
            } else if (DCM_write_pixel_header(io, vr, info, 1, explicit_vr != 0, false) == 0) {
                DCM_write_native(io, copy, info, big_endian != 0, 0);
            }
        }
    }
    DCM_DS_free(copy);
    return error_count();
}

// The frame count as it is rewritten in place: the value keeps its length (12 as this writer
// writes it), so a count that does not fit is refused rather than written over what follows.
bool frames_text(uint32_t value_length, uint32_t frames, char* text) {
    // A length of 12 and 10 frames give "10" and ten spaces. A length of 2 holds 99 frames but not
    // 100, which is refused. The limit of 16 is the size of the caller's buffer. No closing zero
    // is added, as exactly value_length bytes are written.
    if (value_length == 0 || value_length > 16) return false;
    char digits[16] = {};
    const int n = std::snprintf(digits, sizeof(digits), "%u", frames);
    if (n <= 0 || static_cast<uint32_t>(n) > value_length) return false;
    std::memset(text, ' ', value_length);
    std::memcpy(text, digits, static_cast<size_t>(n));
    return true;
}

// Adds one frame to the object in the stream without rewriting the rest. All checks come before
// the first written byte, so a refused page leaves the object as it was. After that come the
// frame, the header's length, the group length and last the frame count.
int32_t append_frame(IO_context* io, uint32_t tag, dcm_controls* c, const PXDIB* info, DCM_DS* ds, uint32_t frames,
                     int32_t page, fltrm_file_state* state, uint32_t explicit_vr, uint32_t big_endian,
                     uint32_t encapsulated) {
    // Page 0 leaves the place open. Any other number has to be the next one: with 3 frames in the
    // file that is 4.
    if (page != 0 && static_cast<int64_t>(page) != int64_t{frames} + 1)
        return count_after(MED_ERR_TEXT(-2006, page, frames, "The specified page is outside the valid range"));
    if (c->load_save_pixdata_tag)
        return count_after(MED_ERR_TEXT(-401, 0, 0, "LOAD_SAVE_PIXDATA_TAG mode is not supported for page appending."));
    // With a valid state the data set is borrowed from it. Otherwise one is read here and also
    // held in own, which alone decides what is freed at the end.
    dcm_file_state* s = valid_state(state);
    DCM_DS* existing = nullptr;
    DCM_DS* own = nullptr;
    dcm_image_params record;
    DCM_image_params_init(&record);
    if (s) {
        existing = s->ds;
        record = s->params;
    } else {
        own = existing = DCM_DS_new();
        if (!existing) return count_after(MED_ERR_TEXT(-1000, 0, 0, kNoMemory));
        // The object the stream holds begins at its start, as the page count found it.
        p_IO_seek(io, 0, 0);
        // Besides the elements this fills record with the positions of the pixel data and of the
        // frame count, on which all the writing below depends.
        DCM_read_data_set(io, existing, tag, &record, c);
    }
    PXDIB* existing_info = nullptr;
    DCM_DS* rewritten = nullptr;
    DCM_DS* fragment_ds = ds;
    if (error_count() == 0) DCM_read_DIB_info_make(&record, &existing_info, 1);
    if (error_count() == 0) {
        // One set of elements describes all frames, so the new one has to match in its pixel
        // attributes. For encapsulated data a mismatch gets a second try with the pixel module
        // brought into line with the converted raster. If that matches, the encoder is given the
        // same adjusted data set.
        bool equal = DCM_DS_pixel_attributes_equal(ds, existing, info, existing_info) != 0;
        if (!equal && encapsulated) {
            rewritten = DCM_DS_duplicate(ds);
            if (rewritten && DCM_DS_pixel_module_update(rewritten, info, c) == 0) {
                equal = DCM_DS_pixel_attributes_equal(rewritten, existing, info, existing_info) != 0;
                fragment_ds = rewritten;
            }
        }
        if (error_count() == 0 && !equal) MED_ERR_TEXT(-2110, 0, 0, kBadFormat);
    }
    // A file has a single transfer syntax for all its frames, so the new one cannot be coded in
    // another.
    if (error_count() == 0 && DCM_DS_TS_id_get(existing) != static_cast<uint32_t>(c->save_syntax))
        MED_ERR(22015, c->save_syntax, DCM_DS_TS_id_get(existing));
    // The Number of Frames value, found in the existing data set for its length.
    uint32_t frames_length = 0;
    if (error_count() == 0) {
        ElemList* list = &existing->main;
        for (uint32_t i = 0; i < list->count; ++i) {
            if (list->entries[i].tag == kNumberOfFrames && list->entries[i].level == 0)
                frames_length = list->entries[i].length;
        }
        // The count is rewritten in place. An object without a Number of Frames value has no bytes
        // for it, and inserting the element would mean moving everything behind it.
        if (record.frames_position == 0 || frames_length == 0) MED_ERR_TEXT(-2110, 0, 1, kBadFormat);
    }
    const int64_t end = p_IO_seek(io, 0, 2);
    int64_t write_at = 0;
    if (error_count() == 0) {
        p_IO_byte_order_set(io, big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
        if (encapsulated) {
            // Past the offset table (which must be empty) and the frames' items, each frame one
            // fragment; what follows must be the closing delimiter at the end of the stream.
            int64_t at = record.pixel_position;
            uint8_t item[8];
            // Encapsulated data is little-endian, hence the false here and below.
            // record.pixel_position is where the offset table's item begins.
            bool ok = p_IO_seek(io, at, 0) >= 0 && p_IO_read(io, item, 8) == 8 && get_tag(item, false) == DCM_TAG_ITEM;
            // A filled offset table would need an entry for the new frame, and there is no room to
            // add one.
            if (ok && get32(item + 4, false) != 0) {
                MED_ERR(22017, get32(item + 4, false), 0);
                ok = false;
            }
            at += 8;
            // Steps from item to item by their lengths. An undefined length or an item that
            // reaches past the end of the stream stops the walk, after which the later steps are
            // skipped because ok is false.
            for (uint32_t f = 0; ok && f < frames; ++f) {
                ok = p_IO_seek(io, at, 0) >= 0 && p_IO_read(io, item, 8) == 8 && get_tag(item, false) == DCM_TAG_ITEM;
                const uint32_t length = ok ? get32(item + 4, false) : 0;
                ok = ok && length != DCM_UNDEFINED_LENGTH && at + 8 + int64_t{length} <= end;
                at += 8 + int64_t{length};
            }
            // This also catches frames split into several fragments: with two frames in three
            // items, a third item stands here instead of the delimiter. The new frame then starts
            // at the delimiter and overwrites it, and DCM_write_fragment puts a new one behind it.
            ok = ok && p_IO_seek(io, at, 0) >= 0 && p_IO_read(io, item, 8) == 8 &&
                 get_tag(item, false) == DCM_TAG_SEQUENCE_DELIMITATION && at + 8 == end;
            if (!ok && error_count() == 0) MED_ERR_TEXT(-2110, at, end, kBadFormat);
            write_at = at;
        } else {
            const int64_t frame = row_bytes(info) * p_DIB_height_get(info);
            const int64_t data = frame * frames;
            // Nothing may follow the pixel data, which this frame would overwrite.
            if (frame <= 0 || (end != record.pixel_position + data && end != record.pixel_position + data + 1))
                MED_ERR_TEXT(-2110, record.pixel_position + data, end, kBadFormat);
            // Right behind the last sample, thus over a padding byte if there is one, since
            // uncompressed frames follow each other without gaps.
            write_at = record.pixel_position + data;
        }
    }
    char count_text[16];
    // The text is made before anything is written, so a count with too many digits still leaves
    // the object untouched.
    if (error_count() == 0 && !frames_text(frames_length, frames + 1, count_text))
        MED_ERR_TEXT(-2110, record.frames_position, frames_length, kBadFormat);
    if (error_count() == 0) {
        // The frame first; the lengths and the frame count that announce it once it is out.
        const int64_t header = record.pixel_position - (explicit_vr ? 12 : 8);
        // The header is written again below with a new length. Its VR code is read first so that
        // OB stays OB; anything else becomes OW.
        uint8_t vr_code[2] = {'O', 'W'};
        if (!encapsulated && explicit_vr && (p_IO_seek(io, header + 4, 0) < 0 || p_IO_read(io, vr_code, 2) != 2))
            MED_ERR_TEXT(-2110, header, 0, kBadFormat);
        if (error_count() == 0 && p_IO_seek(io, write_at, 0) < 0) MED_ERR_TEXT(-2393, write_at, 0, kCantWrite);
        if (error_count() == 0) {
            if (encapsulated) {
                DCM_write_fragment(io, fragment_ds, tag, c, info);
            } else {
                // The last argument is the number of pixel bytes already in front, which decides
                // about padding. Behind a first frame of 999 bytes a second one makes 1998, so
                // none is added.
                DCM_write_native(io, ds, info, big_endian != 0, write_at - record.pixel_position);
            }
        }
        // Taken now, because rewriting the header moves the stream back and the group length needs
        // the end of the new data.
        const int64_t data_end = p_IO_tell(io);
        if (error_count() == 0 && !encapsulated) {
            const uint16_t vr = vr_code[0] == 'O' && vr_code[1] == 'B' ? DCM_VR_OB : DCM_VR_OW;
            if (p_IO_seek(io, header, 0) < 0) MED_ERR_TEXT(-2393, header, 0, kCantWrite);
            // The length covers the old frames and the new one. It fills the same 8 or 12 bytes as
            // before, so no pixel moves.
            if (error_count() == 0) DCM_write_pixel_header(io, vr, info, frames + 1, explicit_vr != 0, false);
        }
        if (error_count() == 0 && c->save_group_lengths)
            pixel_group_length_patch(io, header, data_end, explicit_vr != 0);
        // Comes last: until these bytes are written, the object still announces its old number of
        // frames.
        if (error_count() == 0 && p_IO_seek(io, record.frames_position, 0) >= 0) put(io, count_text, frames_length);
        p_IO_seek(io, 0, 2);
    }
    // write_object takes the number of frames from the state when there is one, so it has to be
    // raised here for the next page added through the same state.
    if (error_count() == 0 && s) DCM_DS_frames_set(s->ds, frames + 1);
    if (existing_info) p_DIB_info_delete(existing_info);
    if (rewritten) DCM_DS_free(rewritten);
    // A data set borrowed from the state stays with the state; just the one read here is freed.
    if (own) DCM_DS_free(own);
    return error_count();
}

// Checks that the image carries a DICOM data set and decides between a new object and a further
// frame. start is where the caller's stream stood, and a new object is written from there.
int32_t write_object(IO_context* io, uint32_t tag, dcm_controls* c, const PXDIB* info, int32_t page, int64_t start,
                     fltrm_file_state* state) {
    int32_t type = 0;
    p_IO_attribute_get(io, 10, &type);
    if (type != 48) return count_after(MED_ERR(22021, 0, type));
    void* record = nullptr;
    p_IO_attribute_get(io, 12, &record);
    auto* ds = static_cast<DCM_DS*>(record);
    if (!DCM_DS_is_valid(ds))
        return count_after(MED_ERR(22020, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(record))));
    uint32_t explicit_vr = 0, big_endian = 0, encapsulated = 0, codec = 0;
    // Some syntaxes can be read but not written. With LOAD_SAVE_PIXDATA_TAG the pixel element is
    // passed on without being encoded, so the properties for reading are enough, and the first
    // error is cleared before they are asked for.
    if (DCM_TS_write_props(static_cast<uint32_t>(c->save_syntax), &explicit_vr, &big_endian, &encapsulated, &codec) !=
        0) {
        if (!c->load_save_pixdata_tag) return error_count();
        p_KR_error_clear();
        if (DCM_TS_read_props(static_cast<uint32_t>(c->save_syntax), &explicit_vr, &big_endian, &encapsulated,
                              &codec) != 0)
            return error_count();
    }
    uint32_t frames = 0;
    // A state already knows the number of frames. Without one the object is looked for in the
    // stream, which moves it, so it has to go back to start before anything is written.
    if (dcm_file_state* s = valid_state(state)) {
        frames = DCM_DS_frames_get(s->ds);
    } else {
        DCM_filter_page_count(io, c, &frames, nullptr);
        p_IO_seek(io, start, 0);
    }
    if (error_count() != 0) return error_count();
    if (frames == 0) {
        // Bytes after the start that are not DICOM (a file of another format kept for adding a
        // page) would be left behind the new object: refused rather than a corrupt file.
        const int64_t end = p_IO_seek(io, 0, 2);
        p_IO_seek(io, start, 0);
        if (end > start) return count_after(MED_ERR_TEXT(-2110, start, end, kBadFormat));
        return write_new_object(io, tag, c, info, ds, explicit_vr, big_endian, encapsulated);
    }
    return append_frame(io, tag, c, info, ds, frames, page, state, explicit_vr, big_endian, encapsulated);
}

// The preamble as it goes out: one the caller set, or a read one of zeros or a TIFF header;
// anything else a file brought along is not passed on.
void preamble_of(DCM_DS* ds, uint8_t* out) {
    std::memset(out, 0, 128);
    const uint8_t* p = ds->preamble;
    if (!p) return;
    bool zeros = true;
    for (int i = 0; i < 128 && zeros; ++i) zeros = p[i] == 0;
    // The first four bytes of a TIFF file in its two byte orders: "II" with 42 in little-endian,
    // "MM" with 42 in big-endian. Such a preamble lets one file be opened both as TIFF and as
    // DICOM.
    const bool tiff = (p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                      (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42);
    if (ds->preamble_from_caller || zeros || tiff) std::memcpy(out, p, 128);
}

}  // namespace

// Writes the 128-byte preamble, "DICM" and the file meta elements. This part is little-endian in
// every DICOM file, so the stream is left in that order and the caller has to set the data set's
// own order afterwards.
int32_t DCM_write_part10_header(IO_context* io, DCM_DS* ds, uint32_t ts_id, uint32_t mem_tag) {
    if (!DCM_DS_is_valid(ds)) return count_after(MED_ERR(22035, 0, 0));
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint8_t head[132];
    preamble_of(ds, head);
    std::memcpy(head + 128, "DICM", 4);
    // A header cut short is an error: the file would not be DICOM.
    if (!put(io, head, 132)) return error_count();
    // The elements are gathered in a list of their own, so the additions below do not show in the
    // data set's file meta.
    ElemList meta{};
    if (DCM_list_create(&meta, mem_tag) != 0) return error_count();
    if (ds->file_meta_present && ds->file_meta.count > 0) DCM_list_copy(&meta, &ds->file_meta);
    // The version is required in every header: a file meta list made without one gets it too.
    if (error_count() == 0 && !has_element(&meta, kMetaVersion)) {
        const uint8_t version[2] = {0x00, 0x01};
        meta.current = 0;
        DCM_list_insert_value(&meta, kMetaVersion, DCM_VR_OB, version, 2);
    }
    char uid[65] = {};
    // The syntax comes from ts_id rather than from the copied elements, as a file read in one
    // syntax may be written in another.
    DCM_util_id_to_UID(static_cast<int32_t>(ts_id), uid, sizeof(uid));
    uint32_t length = static_cast<uint32_t>(std::strlen(uid));
    // A UID of 17 characters such as 1.2.840.10008.1.2 is written with 18 bytes. uid starts as all
    // zeros, so the byte behind the text is there to be used.
    if (length & 1u) ++length;  // the zero after the text pads it
    meta.current = 0;
    if (error_count() == 0) DCM_list_insert_value(&meta, kTransferSyntaxUid, DCM_VR_UI, uid, length);
    const dcm_write_params params{3, 0, 0, 1};
    if (error_count() == 0) DCM_list_write(io, &meta, &params);
    DCM_list_release(&meta);
    return error_count();
}

// Brings copy into line with the page, drops repeated elements and writes the rest. It changes
// copy, so callers pass a duplicate of the image's data set. For pixels that come from the raster,
// the caller writes the Pixel Data element afterwards.
int32_t DCM_write_data_set(IO_context* io, const dcm_controls* c, const PXDIB* info, DCM_DS* copy) {
    ElemList* list = &copy->main;
    if (!c->load_save_pixdata_tag) {
        int32_t found = 0;
        DCM_list_find(list, 1, kNumberOfFrames, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
        // A new object has one frame, whatever the data set it came from had. The value is padded
        // to 12 characters so that append_frame can later put a longer count in the same place. An
        // object without the element does not get one here.
        if (found) DCM_list_curr_data_set(list, "1           ", 12);
    }
    if (error_count() != 0) return error_count();
    void* record = nullptr;
    p_IO_attribute_get(io, 12, &record);
    // The image's own data set is preferred for looking up what it was read with; copy stands in
    // when the stream carries no valid one.
    auto* image_ds = DCM_DS_is_valid(static_cast<DCM_DS*>(record)) ? static_cast<DCM_DS*>(record) : copy;
    if (write_pixel_values(io, c, info, copy, image_ds) != 0) return error_count();
    for (uint32_t i = 1; i < list->count;) {
        const DCM_DE& a = list->entries[i - 1];
        const DCM_DE& b = list->entries[i];
        // Neighbours with the same tag and level are repeats, and the first one stays. Group FFFE
        // is left out because items and their delimiters may well follow each other with equal
        // tags. After a removal i stays put, so a third copy is compared with the first as well.
        if (b.tag == a.tag && b.level == a.level && (b.tag >> 16) != 0xFFFE) {
            DCM_list_move_index(list, i);
            if (DCM_list_remove_current(list) != 0)
                return count_after(MED_ERR_TEXT(-1005, b.tag, 0, "An internal error has occurred"));
            continue;
        }
        ++i;
    }
    return DCM_DS_write(io, c, copy, static_cast<uint32_t>(c->save_group_lengths));
}

// Writes the header for frames uncompressed frames, or one of undefined length when asked or when
// there is no raster to measure.
int32_t DCM_write_pixel_header(IO_context* io, uint16_t vr, const PXDIB* info, uint32_t frames, bool explicit_vr,
                               bool undefined) {
    uint32_t length = DCM_UNDEFINED_LENGTH;
    if (!undefined && !p_IO_DIB_is_empty(io)) {
        const int64_t row = row_bytes(info);
        if (row == 0) return count_after(MED_ERR(22055, 0, p_DIB_bit_depth_get(info)));
        // Calculated in 64 bits so that the limit can be checked: a 512 × 512 frame of 16 bits is
        // 524288 bytes, and 8192 such frames make 2 to the power of 32, which is refused with
        // 22055.
        int64_t total = row * p_DIB_height_get(info) * int64_t{frames};
        // Announces the padding byte DCM_write_native adds after an odd total. Both have to round
        // in the same way.
        total += total & 1;
        // A length the element cannot carry would make the file unreadable.
        if (total >= int64_t{DCM_UNDEFINED_LENGTH})
            return count_after(MED_ERR(22055, total, p_DIB_bit_depth_get(info)));
        length = static_cast<uint32_t>(total);
    }
    return pixel_header_put(io, vr, length, explicit_vr);
}

// Writes the rows of one uncompressed frame from the current position. before is the number of
// pixel bytes already in front of it within the element, 0 for a new object.
int32_t DCM_write_native(IO_context* io, DCM_DS* ds, const PXDIB* info, bool big_endian, int64_t before) {
    if (p_IO_DIB_is_empty(io)) return error_count();
    const int64_t depth = p_DIB_bit_depth_get(info);
    const int64_t width = p_DIB_width_get(info), height = p_DIB_height_get(info);
    const int64_t bytes = row_bytes(info);
    if (bytes == 0) return count_after(MED_ERR(22055, 0, depth));
    uint32_t photometric = DCM_DS_photometric_get(ds);
    // For 8 the colour rows are converted to YBR below, and 9 and 10 are handled in the same way.
    // Just the local value changes.
    if (photometric == 9 || photometric == 10) photometric = 8;
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    {
        buffer row(tag, bytes);
        if (!row.data()) {
            MED_ERR(22024, bytes, tag);
        } else {
            IOb_buffer writer{};
            // Five rows, but at least 65536 bytes: rows of 1024 bytes use the minimum, rows of
            // 30000 get 150000.
            const int64_t size = 5 * bytes < 65536 ? 65536 : 5 * bytes;
            if (p_IOb_init(io, tag, &writer, static_cast<uint32_t>(size), IOB_MODE_WRITE) == 0) {
                // The writer's own position is the base for the padding and for the final check.
                const int64_t first = writer.position;
                for (int64_t y = 0; y < height; ++y) {
                    void* converted = nullptr;
                    // Leaving the loop early needs no message of its own, since the check after
                    // the loop finds the missing rows.
                    if (p_IO_raster_convert_get(io, y, &converted) != 0 || !converted) break;
                    const auto* src = static_cast<const uint8_t*>(converted);
                    uint8_t* out = row.data();
                    if (depth >= 9 && depth <= 16) {
                        for (int64_t x = 0; x < width; ++x) {
                            uint16_t v;
                            std::memcpy(&v, src + 2 * x, 2);
                            // Samples are put in the file's byte order in the separate row buffer,
                            // so the converted raster is not altered. The same goes for the colour
                            // conversion below.
                            set16(out + 2 * x, v, big_endian);
                        }
                    } else if (depth == 32) {
                        for (int64_t x = 0; x < width; ++x) {
                            uint32_t v;
                            std::memcpy(&v, src + 4 * x, 4);
                            set32(out + 4 * x, v, big_endian);
                        }
                    } else {
                        std::memcpy(out, src, static_cast<size_t>(bytes));
                        if (depth == 24 && photometric == 8) med_rgb_to_ybr(out, width);
                    }
                    if (p_IOb_write(&writer, out, static_cast<uint32_t>(bytes)) == 0) break;
                }
                // The padding follows the parity of the whole element, not of this frame: with 999
                // bytes in front, a frame of 999 needs none, while the same frame on its own gets
                // one zero.
                if (((before + writer.position - first) & 1) != 0) p_IOb_byte_write(&writer, 0);
                // Read before the writer is closed. Closing hands over what is still buffered, and
                // the stream's own position can be compared with it after that.
                const int64_t end = writer.position;
                const int64_t expected = first + bytes * height + ((before + bytes * height) & 1);
                p_IOb_done(&writer);
                // Two conditions are covered: rows that were not delivered, where end falls short
                // of expected, and bytes that did not reach the stream, where its position falls
                // short of end.
                if (error_count() == 0 && (end != expected || p_IO_tell(io) < end))
                    MED_ERR_TEXT(-2393, end, p_IO_tell(io), kCantWrite);
            }
        }
    }
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    return error_count();
}

namespace {

// Lets the JPEG filter write straight into the stream, behind the item header DCM_write_fragment
// has put there. The settings go into a local block, which is deleted on return.
int32_t jpeg_fragment(IO_context* io, const dcm_controls* c, const PXDIB* info, bool lossless) {
    local_controls jpeg(kJpegFormat);
    // An error the filter has recorded itself is returned as it is; a code is added just when
    // there is none, so a failure does not come back as 0.
    if (!jpeg.get()) return error_count() ? error_count() : count_after(MED_ERR(-1005, kJpegFormat, 0));
    bool ok = jpeg.set("QUALITY", static_cast<uint32_t>(c->save_jpg_quality)) &&
              jpeg.set("SAVE_TYPE", lossless ? 1 : 0) && jpeg.set("CALLER_ID", 48);
    // A 9-to-12-bit frame in JPEG Extended keeps its precision rather than being cut to 8 bits.
    if (ok && !lossless && p_DIB_channel_depth_get(info, 0) > 8) ok = jpeg.set("SAVE_ALLOW_LOSSY12BPCSAVING", 1);
    if (!ok) return error_count() ? error_count() : count_after(MED_ERR(-1005, kJpegFormat, 1));
    // The outcome is taken from the error record below, not from the call's result.
    p_ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, kJpegFormat, io, 1, 1, static_cast<int32_t>(DCM_CODEC_JPEG),
                                 nullptr, jpeg.get());
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    return error_count();
}

// Syntax 157 is written with wavelet filter 0 and no byte limit, 158 with filter 1.
// DCM_filter_write uses the same pairing the other way round.
int32_t jpeg2000_fragment(IO_context* io, int32_t syntax) {
    // The codec is a component of its own, so it has to be attached before its format's controls
    // are created.
    if (p_iPX_comm_comp_attach("JPEG2K") != 0)
        return count_after(MED_ERR_TEXT(-3700, 0, 0, "JPEG2K component is required to encode this image"));
    local_controls j2k(kJpeg2000Format);
    bool ok = j2k.get() != nullptr;
    if (ok && syntax == 157) ok = j2k.set("RATE_BYTES", 0);
    ok = ok && j2k.set("WAVELET_FILTER", syntax == 157 ? 0 : 1, 8) && j2k.set("FILE_FORMAT", 0);
    if (!ok) return error_count() ? error_count() : count_after(MED_ERR(-1005, kJpeg2000Format, 0));
    p_ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, kJpeg2000Format, io, 1, 1, static_cast<int32_t>(DCM_CODEC_JPEG2000),
                                 nullptr, j2k.get());
    p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
    return error_count();
}

}  // namespace

// Writes one frame as a single item and closes the sequence. The compressed size is not known
// beforehand, so the item goes out with length 0 and is patched once the codec has finished. The
// frame has to be the last thing in the stream, as its end is taken to be the stream's end.
int32_t DCM_write_fragment(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* c, const PXDIB* info) {
    const int64_t item = p_IO_tell(io);
    const uint8_t header[8] = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0};
    if (!put(io, header, 8)) return error_count();
    const int64_t data = item + 8;
    // 5 and 6 are lossy JPEG and 12 and 22 lossless, 157 and 158 JPEG 2000, 522 RLE. Any other
    // syntax has no encoder here and gives 22015.
    switch (c->save_syntax) {
        case 5:
        case 6: jpeg_fragment(io, c, info, false); break;
        case 12:
        case 22: jpeg_fragment(io, c, info, true); break;
        case 157:
        case 158: jpeg2000_fragment(io, c->save_syntax); break;
        case 522: DCM_RLE_frame_encode(io, ds, mem_tag, info); break;
        default: MED_ERR(22015, 0, c->save_syntax); break;
    }
    if (error_count() != 0) return error_count();
    // The codec may leave the stream somewhere else, so the end is looked up rather than taken
    // from the current position.
    p_IO_seek(io, 0, 2);
    int64_t end = p_IO_tell(io);
    // Items have to be of even length: 1001 compressed bytes get a zero behind them and are
    // announced as 1002.
    if (((end - data) & 1) != 0) {
        const uint8_t zero = 0;
        if (!put(io, &zero, 1)) return error_count();
        ++end;
    }
    // The largest 32-bit value means an undefined length, so an item has to stay below it.
    if (end - data >= int64_t{DCM_UNDEFINED_LENGTH}) return count_after(MED_ERR(22015, end - data, 0));
    uint8_t length[4];
    set32(length, static_cast<uint32_t>(end - data), false);
    // The length stands 4 bytes into the item, after its tag. The stream then returns to the end,
    // where the delimiter belongs.
    if (p_IO_seek(io, item + 4, 0) < 0 || !put(io, length, 4) || p_IO_seek(io, end, 0) < 0) {
        if (error_count() == 0) MED_ERR_TEXT(-2393, item, end, kCantWrite);
        return error_count();
    }
    const uint8_t delimiter[8] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    // The sequence delimiter follows each frame at once, so the file is complete after every page.
    // append_frame looks for exactly these 8 bytes at the end and starts the next item over them.
    put(io, delimiter, 8);
    return error_count();
}

// The filter's entry for writing a page. It turns the requested compression into a transfer
// syntax, has the raster converted to a layout that syntax takes, and hands over to write_object.
int32_t DCM_filter_write(IO_context* io, void* controls, int32_t page, int32_t, int32_t compression,
                         fltrm_file_state* state) {
    int32_t type = 0;
    p_IO_attribute_get(io, 10, &type);
    if (type != 48) return count_after(MED_ERR(22021, type, 0));
    const int64_t start = p_IO_tell(io);
    // The caller's block is only read: the syntax chosen here is this write's.
    dcm_controls c = controls ? *static_cast<const dcm_controls*>(controls) : kDcmControlDefaults;
    // 6 stands for JPEG, 7 for RLE and 25 for JPEG 2000, each replacing the syntax from the
    // controls. 0 keeps that one, and any other value is refused with -2080. For the two JPEG
    // families the filter's own settings tell the lossless variant from the lossy one.
    if (compression == 6) {
        local_controls jpeg(kJpegFormat);
        int32_t save_type = 0;
        if (!jpeg.get() || !jpeg.get_value("SAVE_TYPE", &save_type, 4)) {
            if (error_count() == 0) MED_ERR(-1005, kJpegFormat, 0);
        }
        // The same pairing as in jpeg_fragment: save type 1 is lossless and leads to syntax 12,
        // anything else to 5.
        c.save_syntax = save_type == 1 ? 12 : 5;
    } else if (compression == 7) {
        c.save_syntax = 522;
    } else if (compression == 25) {
        local_controls j2k(kJpeg2000Format);
        // Eight bytes wide, matching the size passed for this control, and zero until it has been
        // filled.
        uint64_t wavelet = 0;
        if (!j2k.get() || !j2k.get_value("WAVELET_FILTER", &wavelet, 8)) {
            if (error_count() == 0) MED_ERR(-1005, kJpeg2000Format, 0);
        }
        c.save_syntax = wavelet != 0 ? 158 : 157;
    } else if (compression != 0) {
        MED_ERR_TEXT(-2080, compression, 0, "Invalid compression");
    }
    if (error_count() != 0) return error_count();
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    PXDIB* info = nullptr;
    // layouts_choose is handed c and reads save_syntax from it, so the choice above had to come
    // first. The depth corrections below have to wait for the result.
    if (p_IO_DIB_convert_get(io, &info, layouts_choose, &c, compression) != 0 || !info) {
        if (error_count() == 0) MED_ERR_TEXT(-2112, 0, 0, "Invalid bitcount (depth) for this format");
    } else {
        const int64_t first = p_DIB_channel_depth_get(info, 0);
        // 5 holds 8-bit samples and 6 deeper ones, so the converted depth decides: 12-bit grey
        // asked for as 5 goes out as 6, and 8-bit asked for as 6 as 5. For 9996 just 8-bit layouts
        // were offered, so it can become 5 without a look at the depth.
        if (c.save_syntax == 5 && first > 8) c.save_syntax = 6;
        if (c.save_syntax == 6 && first <= 8) c.save_syntax = 5;
        if (c.save_syntax == 9996) c.save_syntax = 5;
        write_object(io, tag, &c, info, page, start, state);
    }
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    // After an error the stream goes back to where the caller had it. A start that could not be
    // determined is negative and becomes 0.
    if (error_count() != 0) p_IO_seek(io, start < 0 ? 0 : start, 0);
    if (info) p_DIB_info_delete(info);
    return error_count();
}

namespace {

// Makes a control block for the DICOM filter from the arguments of the two save functions. The
// caller owns the block and has to delete it; null means that it could not be made or that a
// setting was refused.
void* save_controls(int32_t syntax, uint32_t group_lengths, uint32_t part10, uint32_t planar, uint32_t smallest_largest,
                    uint32_t quality) {
    void* block = nullptr;
    if (p_ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, kDicomFormat, &block) != 0 || !block) return nullptr;
    const struct {
        const char* name;
        uint64_t value;
    } settings[] = {{"SAVE_SYNTAX", static_cast<uint32_t>(syntax)},
                    {"SAVE_GROUPLENGTHS", group_lengths},
                    {"SAVE_ASPART10", part10},
                    {"SAVE_PLANARCONFIG", planar},
                    {"SAVE_SMALLEST", smallest_largest},
                    {"SAVE_LARGEST", smallest_largest},
                    {"SAVE_JPGQUALITY", quality}};
    for (const auto& s : settings) {
        if (p_ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, kDicomFormat, s.name, s.value, 4, block) != 0) {
            // One refused setting gives up the whole block, since a file saved with part of the
            // settings would not be what was asked for.
            p_ORb_fltrm_local_ctrl_delete(block);
            return nullptr;
        }
    }
    return block;
}

}  // namespace

int32_t DCM_save_file(const char* name, HIORRA image, int32_t syntax, uint32_t group_lengths, uint32_t part10,
                      uint32_t planar, uint32_t smallest_largest, uint32_t quality, uint32_t) {
    // Cleared first, so that the count returned belongs to this save. An invalid image returns 0
    // as well, without a file being written, so 0 by itself does not tell that there is one.
    p_KR_error_clear();
    if (!p_iPX_image_is_valid(image)) return 0;
    void* block = save_controls(syntax, group_lengths, part10, planar, smallest_largest, quality);
    if (block) {
        p_iPX_save_file_param(image, name, kDicomFormat, nullptr, 1, 1, block);
        // The save has finished with the block when it returns, whatever its outcome, so it is
        // deleted on both ways.
        p_ORb_fltrm_local_ctrl_delete(block);
    }
    return error_count();
}

// The same as DCM_save_file for an open file handle: the errors are cleared, the block is made,
// used for one save and deleted, and the error count is returned.
int32_t DCM_save_FD(int64_t handle, HIORRA image, int32_t syntax, uint32_t group_lengths, uint32_t part10,
                    uint32_t planar, uint32_t smallest_largest, uint32_t quality, uint32_t) {
    p_KR_error_clear();
    if (!p_iPX_image_is_valid(image)) return 0;
    void* block = save_controls(syntax, group_lengths, part10, planar, smallest_largest, quality);
    if (block) {
        p_iPX_save_FD_param(image, handle, 0, 0, kDicomFormat, nullptr, block);
        p_ORb_fltrm_local_ctrl_delete(block);
    }
    return error_count();
}

}  // namespace med
