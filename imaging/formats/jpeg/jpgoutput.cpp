// The JFIF writer: the page converted to a layout the JPEG encoder takes (grey, RGB, CMYK, at 8
// bits; 12-bit grey and RGB when lossy 12-bit saving is allowed), the segments of the schedule
// (JFIF APP0 with its raw thumbnail, the JFXX thumbnail, EXIF and XMP APP1, FlashPix and ICC APP2,
// Photoshop APP13, Adobe APP14 for CMYK, the application's other APPn, COM) placed right after SOI
// through the encoder's marker callback, then the frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "io/save_callbacks.h"
#include "io/save_roads.h"
#include "jfif_filter.h"
#include "jpeg_encoder.h"
#include "jpgoutput_pvt.h"
#include "model/dib_exchange.h"
#include "model/dib_info.h"
#include "model/image_holder.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr int32_t kIccChunk = 32000;
// The schedule's private code for the JFXX thumbnail (an APP0 after the JFIF one).
constexpr uint16_t kJfxxEntry = 1;

constexpr int64_t kSegmentBodyMax = JPG_SEGMENT_BODY_MAX;
// Raw thumbnail pixels: at most what fits the APP0 body after its 14-byte header and 2 spare bytes.
constexpr int64_t kRawThumbnailMax = 65518;
constexpr const char* kSegmentTooBig = "JPEG segment data size is greater than 65535 bytes";

}  // namespace

int32_t JPG_write_layouts(const PXDIB* source, void* controls, int32_t, IO_context*, PXRasterFormatConverter** out) {
    const auto* c = static_cast<const JfifControlBlock*>(controls);
    FC_layout chosen[6];
    int64_t n = 0;
    if (c && c->save_for_thumbnail) {
        chosen[n++] = {PX_CS_RGB, 8};
    } else {
        chosen[n++] = {PX_CS_GY, 8};
        chosen[n++] = {PX_CS_RGB, 8};
        const int32_t save_type = c ? c->save_type : 0;
        if (save_type == JPEG_SAVE_LOSSLESS) chosen[n++] = {PX_CS_GY, 16};
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_lossy12bpcsaving) {
            chosen[n++] = {PX_CS_RGB, 12};
            chosen[n++] = {PX_CS_GY, 12};
        }
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_cmyk) chosen[n++] = {PX_CS_CMYK, 8};
        if (save_type == JPEG_SAVE_SEQUENTIAL && c && c->save_allow_rgba)
            chosen[n++] = {PX_CS_RGB | PX_CS_FLAG_ALPHA, 8};
    }
    return FC_layouts_choose(source, chosen, n, out);
}

namespace {

// Offers one numeric field to the save metadata callback; an answer of any integer type replaces
// it, clamped to the field's range.
void offer_number(IO_context* io, KR_memm_tag tag, const char* name, int32_t id, int32_t type, uint32_t* field) {
    const uint8_t b = static_cast<uint8_t>(*field);
    const uint16_t w = static_cast<uint16_t>(*field);
    void* value = nullptr;
    int32_t answered_type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, "JFIF", name, id, 2, type == METAD_UINT8 ? static_cast<const void*>(&b) : &w,
                                  type, 1, 0, &value, &answered_type, &count, &size, &answer);
    if (!answer || !value) {
        if (value) KR_MEMM_FREE(tag, value);
        return;
    }
    int64_t v = -1;
    metad_value_integer(answered_type, value, count, size, &v);
    KR_MEMM_FREE(tag, value);
    // A negative answer is no value for an unsigned field: the offered one stays.
    if (v < 0) return;
    const int64_t top = type == METAD_UINT8 ? 255 : 65535;
    *field = static_cast<uint32_t>(std::min(v, top));
}

// The bytes of a thumbnail image as the APP0 body carries them: rows top row first, each pixel red,
// green, blue, as every JFIF reader takes them. The image is exported as a bitmap block, which
// gives every layout as 24-bit colour or as indices into a colour table (both stored blue first).
int32_t thumbnail_pixels(HIORRA thumb, uint32_t width, uint32_t height, uint8_t* out) {
    PXDIBExportOptions options{};
    int64_t size = 0;
    if (iPX_image_DIB_export_size_calc(thumb, &size, &options) != 0 || size < 40) return KR_error_check();
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (iPX_image_DIB_export(thumb, block.data(), size, &options) != 0) return KR_error_check();
    const uint8_t* d = block.data();
    const auto le32 = [&](size_t at) {
        return static_cast<int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24);
    };
    const int32_t header = le32(0), w = le32(4), h = le32(8), bits = d[14] | d[15] << 8;
    const int32_t used = le32(32);
    const int64_t rows = h < 0 ? -int64_t{h} : h;
    if (w != static_cast<int64_t>(width) || rows != static_cast<int64_t>(height) || header < 40 || header > size)
        return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, width, height);
    const int64_t colours = bits <= 8 ? (used > 0 && used <= (1 << bits) ? used : int64_t{1} << bits) : 0;
    const int64_t stride = (int64_t{w} * bits + 31) / 32 * 4;
    const int64_t start = header + colours * 4;
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || start + stride * rows > size)
        return KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, bits, size);
    uint8_t* o = out;
    for (int64_t r = 0; r < rows; ++r) {
        // Stored rows run bottom-up unless the height is negative.
        const uint8_t* row = d + start + stride * (h < 0 ? r : rows - 1 - r);
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t* px = nullptr;
            if (bits == 24 || bits == 32) {
                px = row + x * (bits / 8);
            } else {
                const int64_t bit = x * bits;
                const int32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                px = d + header + 4 * std::min<int64_t>(index, colours - 1);
            }
            *o++ = px[2];
            *o++ = px[1];
            *o++ = px[0];
        }
    }
    return 0;
}

}  // namespace

// The JFIF APP0 body: identifier, version 1.2, density from the page's resolution (96 x 96 when it
// gives none), and the raw thumbnail when one is asked for; a metadata update, which has no page,
// takes the source's segment's values and thumbnail instead. Each field is offered to the save
// metadata callback first. 0 or the failure's code.
int32_t JPG_write_jfif_segment(JpgWriteContext* w, KR_memm_tag tag, std::vector<uint8_t>* body) {
    const JfifControlBlock* c = w->controls;
    const bool raw = c->save_thumbnail && !c->thumbnail_compressed;
    uint32_t tw = raw ? c->thumbnail_width : 0, th = raw ? c->thumbnail_height : 0;
    PXResolution r{};
    IO_attribute_get(w->io, PX_PAGE_ATTR_RESOLUTION, &r);
    uint32_t units = 0;
    int64_t x = 0, y = 0;
    const auto ratio = [](uint32_t n, uint32_t d) { return d ? double(n) / d : 0.0; };
    const auto round_ = [](double v) { return static_cast<int64_t>(std::floor(v + 0.5)); };
    const double xr = ratio(r.x_numerator, r.x_denominator), yr = ratio(r.y_numerator, r.y_denominator);
    switch (r.unit) {
        case 1:
            if (r.x_numerator && r.y_numerator && yr > 0) {
                y = 10000;
                x = round_(10000 * xr / yr);
            }
            break;
        case 2:
            units = 1;
            x = round_(xr * 0.0254);
            y = round_(yr * 0.0254);
            break;
        case 3:
            units = 1;
            x = round_(xr);
            y = round_(yr);
            break;
        case 4:
            units = 2;
            x = round_(xr);
            y = round_(yr);
            break;
        case 5:
            units = 1;
            x = round_(xr / 10);
            y = round_(yr / 10);
            break;
        case 6:
            units = 1;
            x = round_(xr * 2.54) / 10;
            y = round_(yr * 2.54) / 10;
            break;
        default: break;
    }
    if (x == 0) x = y = 96;
    const auto clamp16 = [](int64_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); };
    uint32_t version = 0x0102, xd = clamp16(x), yd = clamp16(y);
    const uint8_t* kept_thumbnail = nullptr;
    if (const std::vector<uint8_t>& kept = w->kept_jfif; w->update) {
        tw = th = 0;
        if (kept.size() >= 14) {
            version = load_be16(&kept[5]);
            units = kept[7];
            xd = load_be16(&kept[8]);
            yd = load_be16(&kept[10]);
            const size_t bytes = size_t{kept[12]} * kept[13] * 3;
            if (bytes > 0 && kept.size() >= 14 + bytes) {
                tw = kept[12];
                th = kept[13];
                kept_thumbnail = &kept[14];
            }
        }
    }
    if (const JpgWriteMetadata& m = w->metadata; m.jfif) {
        // The values the application's items carried stand for the computed ones.
        if (m.has_version) version = m.version;
        if (m.has_units) units = m.units;
        if (m.has_x_density) xd = m.x_density;
        if (m.has_y_density) yd = m.y_density;
    }
    char id[5] = {'J', 'F', 'I', 'F', 0};
    {
        void* value = nullptr;
        int32_t type = 0, count = 0, answer = 0;
        uint32_t size = 0;
        ORr_IO_metad_item_convert_set(w->io, tag, "JFIF", "JFIF_HEADER", 200, 2, id, METAD_ASCII, 5, 0, &value, &type,
                                      &count, &size, &answer);
        if (answer && value) {
            std::memset(id, 0, sizeof id);
            std::memcpy(id, value,
                        std::min<size_t>({size_t{5}, size_t{size}, static_cast<size_t>(std::max(count, 0))}));
        }
        if (value) KR_MEMM_FREE(tag, value);
    }
    offer_number(w->io, tag, "Version", 201, METAD_UINT16, &version);
    offer_number(w->io, tag, "ResolutionUnits", 202, METAD_UINT8, &units);
    offer_number(w->io, tag, "ResolutionX", 203, METAD_UINT16, &xd);
    offer_number(w->io, tag, "ResolutionY", 204, METAD_UINT16, &yd);
    if (raw && !w->update) {
        // The fields are one byte each: a larger size cannot be described, only wrapped.
        if (tw > 255 || th > 255)
            return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, tw, th, "JPEG thumbnail width and height must be at most 255");
        offer_number(w->io, tag, "ThumbnailWidth", 205, METAD_UINT8, &tw);
        offer_number(w->io, tag, "ThumbnailHeight", 206, METAD_UINT8, &th);
    }
    const int64_t pixels = int64_t{tw} * th * 3;
    if (pixels > kRawThumbnailMax) return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, 0xFFFF, pixels + 16, kSegmentTooBig);
    body->assign(static_cast<size_t>(14 + pixels), 0);
    uint8_t* b = body->data();
    std::memcpy(b, id, 5);
    store_be16(b + 5, static_cast<uint16_t>(version));
    b[7] = static_cast<uint8_t>(units);
    store_be16(b + 8, static_cast<uint16_t>(xd));
    store_be16(b + 10, static_cast<uint16_t>(yd));
    b[12] = static_cast<uint8_t>(tw);
    b[13] = static_cast<uint8_t>(th);
    if (pixels == 0) return 0;
    if (kept_thumbnail) {
        std::memcpy(b + 14, kept_thumbnail, static_cast<size_t>(pixels));
        return 0;
    }
    // The application may hand over the thumbnail itself, as a bitmap block; else the page is
    // resized to the thumbnail's size.
    px_image_holder thumb;
    IO_metad_item given{"JFIF", "InterchangeData", 64999, 2, nullptr, METAD_UNDEFINED, 0, 0};
    if (IO_metad_item_set(w->io, &given) && given.value && given.count > 0) {
        if (iPX_image_DIB_import(given.value, given.count, &thumb.h) != 0 || !thumb.h) return KR_error_check();
    } else if (IO_save_image_resized_get_simple(w->io, &thumb.h, tw, th) != 0 || !thumb.h) {
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, tw, th);
    }
    return thumbnail_pixels(thumb.h, tw, th, b + 14);
}

// The JFXX APP0 body: "JFXX", extension code 0x10 and a whole JPEG stream of the page resized to
// the thumbnail size, saved with the filter's settings as a thumbnail (RGB, no segments of its
// own). 0 or the failure's code.
int32_t JPG_write_jfxx_segment(JpgWriteContext* w, std::vector<uint8_t>* body) {
    const uint32_t tw = w->controls->thumbnail_width, th = w->controls->thumbnail_height;
    // Even a flat picture costs a few bits every 256 pixels: past 2^24 pixels no stream fits the
    // segment, so such a size is refused before the page is resized into memory for it.
    if (tw > 65535 || th > 65535 || uint64_t{tw} * th > (uint64_t{1} << 24))
        return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, tw, th, kSegmentTooBig);
    px_image_holder thumb;
    if (IO_save_image_resized_get_simple(w->io, &thumb.h, tw, th) != 0 || !thumb.h)
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, tw, th);
    void* block = nullptr;
    if (ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, FMT_JPG, &block) != 0 || !block)
        return KR_FAIL_TEXT(KR_E_GLOBAL_MEMORY_DEPLETED, w->tag, 6, "JFXX segment creation: Can't allocate buffer");
    struct block_holder {
        void* p;
        ~block_holder() { ORb_fltrm_local_ctrl_delete(p); }
    } held{block};
    auto* c = static_cast<JfifControlBlock*>(block);
    c->caller_id = JPG_CALLER_JFIF;
    c->save_thumbnail = 0;
    c->save_for_thumbnail = 1;
    const uint32_t word = FLTR_format_word_make(FMT_JPG, FLTR_COMPRESSION_JPEG);
    int64_t size = 0;
    if (iPX_save_size_calc_param(thumb.h, nullptr, 0, 0, 1, word, &size, c, nullptr) != 0) return KR_error_check();
    if (size + 6 > kSegmentBodyMax) return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, 0xFFFF, size + 6, kSegmentTooBig);
    body->assign(static_cast<size_t>(6 + size), 0);
    std::memcpy(body->data(), "JFXX", 5);
    (*body)[5] = 0x10;
    int64_t written = 0;
    if (iPX_save_mem_param(thumb.h, body->data() + 6, 0, size, 1, 1, word, &written, nullptr, c) != 0)
        return KR_error_check();
    body->resize(static_cast<size_t>(6 + written));
    return 0;
}

// Builds the segment schedule: the ICC profile the save chain hands over (else the page's own) cut
// into 32000-byte chunks, then the markers in the order their segments stand after SOI.
int32_t JPG_write_schedule(IO_context* io, JpgWriteContext* w) {
    const void* bytes = nullptr;
    int64_t length = 0;
    if (!IO_ICC_set(io, &bytes, &length) || !bytes || length <= 0) {
        bytes = nullptr;
        length = 0;
        // No profile from the application: the page's own profile, when it has one.
        CPH* own = nullptr;
        void* exported = nullptr;
        uint32_t size = 0;
        if (IO_ICC_output_profile_get(io, &own) == 0 && own &&
            ORr_cph_profile_export(own, w->tag, &exported, &size) == 0 && exported && size > 0) {
            bytes = exported;
            length = size;
        }
    }
    if (bytes && length > 0) {
        const int64_t chunks = (length + kIccChunk - 1) / kIccChunk;
        if (chunks > 255) {
            // The chunk count is one byte: such a profile cannot be embedded whole.
            KR_WARN(KR_E_CANT_WRITE_FILE, length, chunks, "ICC profile too large for JPEG segments; not embedded");
        } else {
            w->icc = static_cast<const uint8_t*>(bytes);
            w->icc_size = length;
            w->icc_chunks = static_cast<int32_t>(chunks);
            // A profile given for the file replaces the one a metadata update would keep.
            w->kept_icc.clear();
        }
    }
    const bool exif = w->controls->caller_id == JPG_CALLER_EXIF_JPEG;
    const JpgWriteMetadata& m = w->metadata;
    std::vector<uint16_t>& s = w->schedule;
    s.clear();
    if (!exif || w->controls->save_jfif_in_exif == 1) {
        s.push_back(JPEG_MARKER_APP0);
        // An update makes no thumbnail (it has no pixels): it keeps the source's.
        const bool jfxx =
            w->update ? !w->kept_jfxx.empty() : w->controls->save_thumbnail && w->controls->thumbnail_compressed;
        if (jfxx) s.push_back(kJfxxEntry);
    }
    // The EXIF APP1: always for EXIF-JPEG, for JFIF when the items carried an EXIF block.
    if (exif || !m.exif.empty()) s.push_back(JPEG_MARKER_APP1);
    if (!m.xmp.empty()) s.push_back(JPEG_MARKER_APP1);
    if (exif) s.insert(s.end(), m.flashpix.size(), JPEG_MARKER_APP2);
    s.insert(s.end(), static_cast<size_t>(w->icc_chunks) + w->kept_icc.size(), JPEG_MARKER_APP2);
    s.push_back(JPEG_MARKER_APP13);
    for (uint16_t marker = JPEG_MARKER_APP1; marker <= JPEG_MARKER_APP15; ++marker) s.push_back(marker);
    s.push_back(JPEG_MARKER_COM);
    w->next = 0;
    w->schedule_built = true;
    return 0;
}

namespace {

// The next body one schedule entry yields, or none (an empty vector). An entry may yield several
// bodies in turn (ICC chunks, raw bodies of one marker); the walk moves on once it yields none.
int32_t entry_body(JpgWriteContext* w, KR_memm_tag tag, uint16_t m, uint16_t* marker, std::vector<uint8_t>* out) {
    JpgWriteMetadata& md = w->metadata;
    const JfifControlBlock* c = w->controls;
    const bool exif = c->caller_id == JPG_CALLER_EXIF_JPEG;
    *marker = m == kJfxxEntry ? JPEG_MARKER_APP0 : m;
    out->clear();
    if (m == kJfxxEntry || m == JPEG_MARKER_APP0) {
        if (exif && c->save_jfif_in_exif != 1) return 0;
        if (m == kJfxxEntry && w->update) {
            out->swap(w->kept_jfxx);
            w->kept_jfxx.clear();
            return 0;
        }
        if (m == kJfxxEntry && !(c->save_thumbnail && c->thumbnail_compressed)) return 0;
        // A JFIF update of a source without a JFIF segment adds none unless the items give one.
        if (m == JPEG_MARKER_APP0 && w->update && !exif && w->kept_jfif.empty() && !md.jfif) return 0;
        return m == kJfxxEntry ? JPG_write_jfxx_segment(w, out) : JPG_write_jfif_segment(w, tag, out);
    }
    if (m == JPEG_MARKER_APP1) {
        if (!md.exif.empty()) {
            out->swap(md.exif);
            md.exif.clear();
            md.exif.shrink_to_fit();
        } else if (md.xmp.size() >= JPG_XMP_HEADER_SIZE &&
                   std::memcmp(md.xmp.data(), JPG_XMP_NAMESPACE, JPG_XMP_HEADER_SIZE) == 0) {
            out->swap(md.xmp);
            md.xmp.clear();
            md.xmp.shrink_to_fit();
        }
        return 0;
    }
    if (m == JPEG_MARKER_APP2) {
        if (exif && md.flashpix_next < md.flashpix.size()) {
            out->swap(md.flashpix[md.flashpix_next++]);
            return 0;
        }
        if (w->icc_written < w->icc_chunks) {
            const int64_t at = int64_t{w->icc_written} * kIccChunk;
            const auto n = static_cast<size_t>(std::min<int64_t>(kIccChunk, w->icc_size - at));
            out->resize(14 + n);
            std::memcpy(out->data(), "ICC_PROFILE", 12);
            (*out)[12] = static_cast<uint8_t>(w->icc_written + 1);
            (*out)[13] = static_cast<uint8_t>(w->icc_chunks);
            std::memcpy(out->data() + 14, w->icc + at, n);
            ++w->icc_written;
            return 0;
        }
        if (!w->kept_icc.empty()) {
            out->swap(w->kept_icc.front());
            w->kept_icc.pop_front();
        }
        return 0;
    }
    if (m == JPEG_MARKER_APP13) {
        if (md.photoshop.empty()) return 0;
        // "Photoshop 3.0" with its zero byte, then the resource block.
        const int64_t size = 14 + static_cast<int64_t>(md.photoshop.size());
        if (size > 65528) {
            md.photoshop.clear();
            return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, 0xFFF9, size, kSegmentTooBig);
        }
        out->assign(reinterpret_cast<const uint8_t*>("Photoshop 3.0"),
                    reinterpret_cast<const uint8_t*>("Photoshop 3.0") + 14);
        out->insert(out->end(), md.photoshop.begin(), md.photoshop.end());
        md.photoshop.clear();
        md.photoshop.shrink_to_fit();
        return 0;
    }
    if (m == JPEG_MARKER_APP14) {
        static const uint8_t kAdobe[12] = {'A', 'd', 'o', 'b', 'e', 0, 0x64, 0x80, 0, 0, 0, 2};
        if (w->colorspace == PX_CS_CMYK) {
            out->assign(kAdobe, kAdobe + 12);
        } else if (!w->kept_adobe.empty()) {
            out->swap(w->kept_adobe);
            w->kept_adobe.clear();
        }
        return 0;
    }
    if ((m >= JPEG_MARKER_APP0 + 3 && m <= JPEG_MARKER_APP0 + 12) || m == JPEG_MARKER_APP15) {
        auto& list = md.raw[m - JPEG_MARKER_APP0];
        if (!list.empty()) {
            out->swap(list.front());
            list.pop_front();
        }
        return 0;
    }
    if (m == JPEG_MARKER_COM && md.has_comment) {
        out->assign(md.comment.begin(), md.comment.end());
        md.has_comment = false;
    }
    return 0;
}

}  // namespace

// Hands the encoder the next scheduled segment body, or none once the schedule is exhausted.
int32_t JPG_write_marker_callback(void* user, uint16_t, const uint8_t*, int32_t, JpegEncoder* e, uint16_t* out_marker,
                                  uint8_t** out_payload, int32_t* out_length) {
    auto* w = static_cast<JpgWriteContext*>(user);
    if (!w) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (!w->schedule_built) return 0;
    std::vector<uint8_t> bytes;
    while (w->next < w->schedule.size()) {
        const uint16_t entry = w->schedule[w->next];
        uint16_t marker = 0;
        if (const int32_t r = entry_body(w, e->tag, entry, &marker, &bytes); r != 0) return r;
        // Entries that hand out one body at most move on at once; the others stay while they yield.
        const bool repeats = entry == JPEG_MARKER_APP2 || entry == JPEG_MARKER_COM ||
                             (entry >= JPEG_MARKER_APP0 + 3 && entry <= JPEG_MARKER_APP0 + 12) ||
                             entry == JPEG_MARKER_APP15;
        if (!repeats || bytes.empty()) ++w->next;
        if (bytes.empty()) continue;
        if (static_cast<int64_t>(bytes.size()) > kSegmentBodyMax)
            return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, 0xFFFF, static_cast<int64_t>(bytes.size()) + 2, kSegmentTooBig);
        auto* p = static_cast<uint8_t*>(KR_MEMM_ALLOC(e->tag, bytes.size()));
        if (!p) return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, e->tag, static_cast<int64_t>(bytes.size()));
        std::memcpy(p, bytes.data(), bytes.size());
        *out_marker = marker;
        *out_payload = p;
        *out_length = static_cast<int32_t>(bytes.size());
        return 0;
    }
    return 0;
}

int32_t JPG_write_rows_callback(int32_t event, void* user, JpegEncoder*, JpegEncFrame* f) {
    auto* w = static_cast<JpgWriteContext*>(user);
    if (!w) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    if (event == JPEG_ENC_CODE_INFO) {
        if (!w->info) return KR_FAIL(KR_E_DIB_POINTER_NULL, 0, 0);
        if (w->channels != 1 && w->channels != 3 && w->channels != 4)
            return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, DIB_bit_depth_get(w->info), 0);
        if (w->depth > 12 && w->controls->save_type != JPEG_SAVE_LOSSLESS)
            return KR_FAIL(KR_E_INVALID_BIT_COUNT_FUNCTION, DIB_bit_depth_get(w->info), 0);
        f->image.width = static_cast<int32_t>(std::min<int64_t>(w->width, 0x7FFFFFFF));
        f->image.height = static_cast<int32_t>(std::min<int64_t>(w->height, 0x7FFFFFFF));
        f->image.channels = w->channels;
        f->image.depth = w->depth;
        f->image.cmyk = w->colorspace == PX_CS_CMYK;
        return 0;
    }
    const size_t bytes = static_cast<size_t>(w->width) * w->channels * (w->depth > 8 ? 2 : 1);
    if (w->own_rows.empty()) w->own_rows.assign(f->rows, f->rows + std::max(f->rows_per_call, 0));
    // Rows that stay where they lie until the next call are read by the encoder in place.
    const bool in_place = IO_raster_rows_in_place(w->io) && w->own_rows.size() == static_cast<size_t>(f->rows_per_call);
    for (int32_t i = 0; i < f->rows_per_call && f->first_row + i < w->height; ++i) {
        void* row = nullptr;
        if (IO_raster_convert_get(w->io, f->first_row + i, &row) != 0 || !row)
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, f->first_row + i, 0);
        if (in_place) {
            f->rows[i] = static_cast<uint8_t*>(row);
            continue;
        }
        if (static_cast<size_t>(i) < w->own_rows.size()) f->rows[i] = w->own_rows[static_cast<size_t>(i)];
        std::memcpy(f->rows[i], row, bytes);
    }
    return 0;
}

int32_t JPG_write_image(IO_context* io, JfifControlBlock* controls, const PXDIB* info, KR_memm_tag tag) {
    JpgWriteContext w{};
    w.tag = tag;
    w.io = io;
    w.info = info;
    w.controls = controls;
    w.colorspace = DIB_colorspace_get(info) & ~PX_CS_FLAG_ALPHA;
    w.channels = static_cast<int32_t>(DIB_channel_count_get(info));
    w.depth = static_cast<int32_t>(DIB_channel_depth_get(info, 0));
    w.width = DIB_width_get(info);
    w.height = DIB_height_get(info);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    // The segments come from the application's items; a thumbnail saved for a segment has none.
    if (!controls->save_for_thumbnail && JPG_write_metadata_collect(io, &w) != 0) return KR_error_check();
    JpegEncoder* e = nullptr;
    int32_t r = JPEG_encoder_create_ex(&e, io, &w, JPG_write_marker_callback, controls);
    if (r == 0 && controls->caller_id == JPG_CALLER_EXIF_JPEG) {
        // FlashPix-ready output: 4:2:2 sampling with a restart marker every 4 MCUs.
        int32_t ready = 0;
        if (ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, JPG_CALLER_EXIF_JPEG, "FLASHPIX_READY", 0, nullptr, nullptr, &ready,
                               sizeof ready) == 0 &&
            ready != 0) {
            e->restart_interval = 4;
            e->decimation_type = 1;
        }
    }
    if (r == 0 && !controls->save_for_thumbnail) r = JPG_write_schedule(io, &w);
    if (r == 0) r = JPEG_encoder_encode(e, JPG_write_rows_callback);
    if (e) JPEG_encoder_delete(&e);
    return r;
}

int32_t JPG_fltr_write(IO_context* io, void* controls, int32_t, int32_t, int32_t argument, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    const JPG_controls_or_defaults block(controls);
    JfifControlBlock& c = *block;
    fltr_info_scope converted;
    if (IO_DIB_convert_get_ex(io, &converted.info, JPG_write_layouts, &c, argument, 0) != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    if (argument == 17) c.save_type = JPEG_SAVE_PROGRESSIVE;
    JPG_write_image(io, &c, converted.info, t.tag);
    return KR_error_check();
}
